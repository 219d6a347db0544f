#pragma once
// The mouse of an image view, without windows: which mouse mode the view is
// in, what a press, a move and a release do in it, the image selection with
// its eight handles, the hand (pan) tracker, the cross cursor of measure
// mode, the mode and tool commands with their enable and check rules, and
// cancelling every pending mouse action.
//
// Nothing is drawn here: the rubber bands, the cross cursor and the handles
// are drawn by the view's paint pass, and the chain asks for small
// repaints of what changed. Client points are window client coordinates;
// view points add the scroll position. UI thread only.
#include <cstdint>

#include "app/layers/engine/drawing_tools.h"
#include "platform/win/win_types.h"

class LayerDocument;

// Mouse modes.
inline constexpr int32_t kMouseTrack = 0;
inline constexpr int32_t kMouseImageSelect = 1;
inline constexpr int32_t kMouseMeasure = 2;
// 3 to 5 place the astronomy reticles (crosshairs, circle, circle with hole).
inline bool IsReticleMouseMode(int32_t mode) { return mode >= 3 && mode <= 5; }

// `flags` bits the mouse owns.
inline constexpr uint32_t kMouseSelectionShown = 0x1;
inline constexpr uint32_t kMouseSelectionDragging = 0x2;

// Cursors of the view (tool cursors in drawing_tools.h).
inline constexpr int32_t kCursorHandClosed = 143;
inline constexpr int32_t kCursorHandOpen = 145;
// Drawing the split line of a count, and sampling a count's colours.
inline constexpr int32_t kCursorSplitPen = 490;
inline constexpr int32_t kCursorEyedropper = 491;

// Commands.
inline constexpr int kCmdTrack = 30775;
inline constexpr int kCmdImageSelect = 30774;
inline constexpr int kCmdSelectAll = 30778;
inline constexpr int kCmdSelectNone = 30777;
inline constexpr int kCmdObjectSelect = 30864;
inline constexpr int kCmdScaleBar = 31439;
inline constexpr int kGroupAngle = 30849;
inline constexpr int kGroupVertical = 30944;
inline constexpr int kGroupCircle = 30927;
inline constexpr int kGroupTwoCircles = 30947;

// The command of each tool id (index = tool id).
extern const int kToolCommands[kToolCount];
// The tool id of a tool command, -1 for any other command.
int32_t ToolIdOfCommand(int command);

// ---------------------------------------------------------------------------
// Rectangles with handles.

// Handle of rectangle r (view coordinates) under view point p: 1..8
// clockwise from the top-left corner, 0 inside (move), -1 none. A box of a
// handle is its centre +- half with the right and bottom edges excluded.
// A rectangle that covers the whole image rectangle cannot be moved, nor one
// of a live frame's full size (`fullFrame`); a press within 3 pixels inside
// an edge is no move either.
int32_t HitTestRectHandles(POINT p, const RECT& r, const RECT& image, int32_t half, bool fullFrame);
// The cursor of a handle: the four-way cross for 0, else the sizing arrow.
int32_t RectHandleCursor(int32_t handle);
// Moves a float rectangle (left, top, right, bottom) inside a w x h picture;
// false when nothing moved.
bool MoveFloatRect(float dx, float dy, float r[4], float w, float h);
// Moves the edges of `handle` by the delta, clamped to the picture; edges
// that pass the opposite ones swap, and the handle becomes its mirror.
bool ResizeFloatRect(float dx, float dy, int32_t& handle, float r[4], float w, float h);
// As ResizeFloatRect, but the rectangle never flips and keeps at least
// `minW` x `minH`: a moved left edge stays `minW` left of the right one, and
// so on. The handle never changes.
bool ResizeFloatRectMin(float dx, float dy, int32_t handle, float r[4], float w, float h, float minW = 48,
                        float minH = 32);

// What lies over a live picture and takes a press before the mouse mode: the
// calibration line, then the grey-calibration, white-balance, exposure and
// ROI rectangles, in that order (the first hit wins).
enum class LiveObject : int32_t { None, CalibrationLine, Grey, WhiteBalance, Exposure, Roi };
struct LiveObjectsInView {
  // The calibration line's ends in view points, when its dialog is open.
  bool calibration = false;
  POINT calibEnds[2] = {{0, 0}, {0, 0}};
  int32_t calibEndHalf = 6;
  // The rectangles in view points (null: not shown) and whether each covers
  // the whole live frame (such a rectangle resizes but never moves).
  const RECT* rects[4] = {nullptr, nullptr, nullptr, nullptr};  // grey, white balance, exposure, ROI
  bool fullFrame[4] = {false, false, false, false};
  int32_t rectHalf = 5;
};
struct LiveObjectHit {
  LiveObject object = LiveObject::None;
  // Calibration line: 0 first end, 1 second end, 2 whole line; rectangles:
  // their handle (0 move, 1..8).
  int32_t handle = -1;
  int32_t cursor = 0;
};
LiveObjectHit HitTestLiveObjects(POINT view, const LiveObjectsInView& objects, const RECT& image);

// The rectangle between a and b, normalized and cut to the image rectangle;
// false when empty.
bool NormalizeDragRect(POINT a, POINT b, const RECT& image, RECT& out);
// A view rectangle as image pixels; false when empty.
bool SelectionFromViewRect(const RECT& view, const RECT& image, int32_t zoomNum, int32_t zoomDen, float out[4]);
// Scroll position of the hand tracker after the pointer moved by `movement`.
POINT HandScroll(POINT scroll, POINT movement, bool hasHorizontalBar, bool hasVerticalBar);

// ---------------------------------------------------------------------------
// The view.

// The view's fields the mouse works on (they live in the view).
struct ViewMouseFields {
  int32_t& mouseMode;
  uint32_t& flags;
  int32_t& hitHandle;
  float* selectionRect;  // 4
  POINT* toolRect;       // 2, view points
  int32_t& crossDrawn;
  POINT& crossPoint;
  POINT& dragPressPoint;
  int32_t& dragPending;
};

class ViewMouseHost : public ToolHost {
 public:
  virtual bool HasContent() const = 0;
  virtual bool IsAstronomy() const { return false; }
  // Kinds 0 and 3 (a still image); live and playback views are not.
  virtual bool IsImageView() const = 0;
  // The image rectangle in view coordinates.
  virtual RECT ImageRect() const = 0;
  virtual POINT ScrollPosition() const = 0;
  virtual int32_t ZoomNum() const = 0;
  virtual int32_t ZoomDen() const = 0;
  // The picture size in pixels (image or live frame).
  virtual SIZE PictureSize() const = 0;
  virtual bool HasScrollBar(bool horizontal) const = 0;
  virtual void ScrollTo(POINT viewPosition) = 0;
  // The cursor position for the rulers; (-1, -1) outside the image.
  virtual void SendCursorPosition(POINT client) = 0;
  virtual void UpdateLabelLayout() = 0;
  virtual LayerDocument* Layers() const = 0;
  // Some window of the program holds the mouse.
  virtual bool AnyCapture() const = 0;
  // The system drag distance.
  virtual SIZE DragDistance() const { return SIZE{4, 4}; }
  virtual void StartDragOut() {}
  // A live or playback view arms a drag-out of a still (Shift) or of a video
  // frame (Ctrl) when the engine can grab that kind now and no capture or
  // time-lapse is under way; true when it armed one (and remembered which).
  virtual bool ArmLiveDragOut(uint32_t keys) { return false; }
  // Cross cursor styles "horz" and "vert": -1 none, 0 one line, n two lines
  // n pixels either side.
  virtual int32_t CrossHorizontal() const { return -1; }
  virtual int32_t CrossVertical() const { return -1; }
  // Half size of the rectangle handles (5 at 96 dpi).
  virtual int32_t RectHandleHalf() const { return 5; }
  // The last mouse mode every new view starts in.
  virtual void StoreLastMouseMode(int32_t mode) = 0;
  // Objects on top of the picture that other parts of the program own
  // (count colour picking, the split line, the calibration line, grey and
  // overlay rectangles, reticles) get the mouse first; each answers whether
  // it took the event.
  virtual bool OverlayPress(uint32_t keys, POINT client) { return false; }
  virtual bool OverlayMove(uint32_t keys, POINT client) { return false; }
  virtual bool OverlayRelease(POINT client, bool commit) { return false; }
  // Another mouse mode or tool was chosen: the overlay's own mode (a
  // count's Split Objects) ends with it.
  virtual void EndOverlayModes() {}
  // The live picture's own objects (calibration line, grey-calibration and
  // camera rectangles): a press near the picture that grabs one, a move that
  // drags the grabbed one (or, with no capture anywhere, sets the hover
  // cursor over one) and the release that ends its drag. Each answers
  // whether it took the event.
  virtual bool LiveObjectPress(POINT /*client*/) { return false; }
  virtual bool LiveObjectMove(POINT /*client*/) { return false; }
  virtual bool LiveObjectRelease(POINT /*client*/, bool /*commit*/) { return false; }
  // The astronomy reticle's centre, in picture pixels, follows the mouse in
  // the reticle modes.
  virtual void SetReticleCentre(POINT /*picturePixel*/) {}
};

class ViewMouse {
 public:
  ViewMouse(ViewMouseHost& host, ViewMouseFields fields) : host_(host), f_(fields) {}

  void OnLButtonDown(uint32_t keys, POINT client);
  void OnMouseMove(uint32_t keys, POINT client);
  void OnLButtonUp(POINT client) { EndMouseAction(client, true); }
  // Finishes the current mouse action, or with commit false abandons it (a
  // lost capture, cancelling view modes).
  void EndMouseAction(POINT client, bool commit);
  void OnRButtonDown(uint32_t keys, POINT client);
  // Measure mode hands keys to the tool; true when consumed.
  bool OnKeyDown(int32_t key, int32_t step, bool control);
  // Every pending mouse action ends; shapes being placed are removed.
  void CancelViewModes();

  // Commands.
  void Track();
  void ImageSelect();
  void SelectTool(int32_t toolId);
  void SelectAll();
  void SelectNone();
  // Scale bar: at the centre of the client area.
  void AddScaleBar();
  // Runs a mode or tool command; false when `command` is none of them.
  bool RunCommand(int command);
  // Enable and check rules of the mode, tool, group and selection commands
  // (false for others).
  bool IsCommandEnabled(int command) const;
  bool IsCommandChecked(int command) const;
  bool IsMouseCommand(int command) const;

  // The hand tracker is running.
  bool IsPanning() const { return panning_; }
  // View point -> image pixel.
  POINT ToImage(POINT view) const;

 private:
  POINT ToView(POINT client) const;
  void InvalidateSelectionFrame(const RECT& viewRect);
  void MoveCross(POINT client);
  void HideCross();
  bool CancelPlacingFirst();
  RECT DragRect() const;

  ViewMouseHost& host_;
  ViewMouseFields f_;
  bool panning_ = false;
  POINT panLast_{};
};
