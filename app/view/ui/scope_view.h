#pragma once
// CScopeView: the one view of every document window. It shows a still image
// (kind 0), a live camera or stream (1), a playing video (2) or a SER video
// (3). There is no document object: the view owns its image, a scaled
// display cache, its registration with the undo service and its place in
// the list of open views.
//
// Like the frame embeds it by value, the view is constructed first and its
// window made afterwards with Create (two-phase construction). Coordinates:
// a "view point" is a client point plus the scroll position; image pixels
// are (view point - image rectangle origin) * zoomDen / zoomNum. UI thread
// only.
#include <wx/scrolwin.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/view/engine/view_model.h"
#include "platform/win/dib.h"
#include "platform/win/win_types.h"

class CScopeFrame;
class LayerDocument;
class ScopeMouseHost;
class ViewMouse;
class OpenViewList;
struct SaveOptions;
struct ViewCountState;

// Messages the view sends to its frame (the frame relays them to the
// rulers).
inline constexpr unsigned WM_IMAGE_ORIGIN = 1224;     // wParam x, lParam y
inline constexpr unsigned WM_CURSOR_POSITION = 1225;  // wParam, lParam: cursor in screen coordinates
inline constexpr unsigned WM_VIEW_ZOOM = 1226;        // wParam num, lParam den
inline constexpr unsigned WM_CURSOR_SETTINGS_CHANGED = 1229;
// Ends every pending mouse action of the view and removes shapes being
// placed (the main frame sends it to all its windows).
inline constexpr unsigned WM_CANCEL_VIEW_MODES = 1144;

// Child id of the view window in its frame.
inline constexpr int kScopeViewChildId = 59651;

// Zoom commands of the view.
inline constexpr int ID_VIEW_BEST_FIT = 30779;
inline constexpr int ID_VIEW_ACTUAL_SIZE = 30780;
inline constexpr int ID_VIEW_ZOOM_IN = 30981;
inline constexpr int ID_VIEW_ZOOM_OUT = 30982;
inline constexpr int ID_ZOOM_FIT_KEY = 31425;  // Ctrl+0
inline constexpr int ID_ZOOM_100_KEY = 230;    // Ctrl+1
inline constexpr int ID_ZOOM_50_KEY = 31412;   // Ctrl+2
inline constexpr int ID_ZOOM_33_KEY = 31411;   // Ctrl+3
inline constexpr int ID_ZOOM_25_KEY = 31413;   // Ctrl+4
inline constexpr int ID_ZOOM_20_KEY = 31414;   // Ctrl+5
inline constexpr int ID_ZOOM_10 = 31384;
inline constexpr int ID_ZOOM_20 = 31385;
inline constexpr int ID_ZOOM_25 = 31176;
inline constexpr int ID_ZOOM_50 = 31177;
inline constexpr int ID_ZOOM_75 = 31178;
inline constexpr int ID_ZOOM_100 = 31179;
inline constexpr int ID_ZOOM_150 = 31180;
inline constexpr int ID_ZOOM_200 = 31181;
inline constexpr int ID_ZOOM_300 = 31182;
inline constexpr int ID_ZOOM_400 = 31183;
inline constexpr int ID_ZOOM_FIT_WIDTH = 31185;
inline constexpr int ID_ZOOM_FIT_HEIGHT = 31186;
inline constexpr int ID_ZOOM_FIT_WINDOW = 31187;

// Image > Resolution.
inline constexpr int ID_IMAGE_RESOLUTION = 30866;

// Status-bar panes the view fills.
inline constexpr int kPaneName = 149;
inline constexpr int kPaneZoom = 152;
inline constexpr int kPaneSize = 154;
inline constexpr int kPaneSelection = 156;
inline constexpr int kPaneResolution = 158;

// `flags` bits.
inline constexpr uint32_t kViewSelectionShown = 0x1;
inline constexpr uint32_t kViewSelectionDragging = 0x2;
inline constexpr uint32_t kViewNoLayersInFile = 0x4;
inline constexpr uint32_t kViewImageModified = 0x10000000;
inline constexpr uint32_t kViewLayersModified = 0x20000000;

// View kinds.
inline constexpr int32_t kViewImage = 0;
inline constexpr int32_t kViewLive = 1;
inline constexpr int32_t kViewPlayback = 2;
inline constexpr int32_t kViewSer = 3;

// The calibration dialog as the view's line drags reach it (the dialog
// implements it; tests use a stand-in).
// The grey-calibration dialog as the rectangle's drags reach it: it measures
// the rectangle from then on (tests use a stand-in).
class IGreyRectSink {
 public:
  virtual ~IGreyRectSink() = default;
  virtual void SetMeasuredRect(const RECT& rect) = 0;
};

class ICalibrationLineSink {
 public:
  virtual ~ICalibrationLineSink() = default;
  virtual void SetMeasuredLine(const double line[4]) = 0;
  // The text written over the middle of the line.
  virtual std::string LineLabel() const { return {}; }
  // How the ends are drawn: 1 bars across the picture, 0 small squares.
  virtual int32_t LineEndStyle() const { return 0; }
};

// What the view asks of the window that holds it. The document frame
// implements it; a view without such a frame simply skips these.
class IScopeViewHost {
 public:
  virtual ~IScopeViewHost() = default;
  // Pixels per metre for both rulers (they repaint).
  virtual void SetRulerCalibration(double pixelsPerMetre) = 0;
  // Kinds 1 and 2: whether the frame has an open capture session, the size
  // of its picture, and painting it into `dest` (false: nothing painted).
  virtual bool HasCaptureSession() const { return false; }
  // Whether the engine previews or records now (not once a file has ended).
  virtual bool PictureRuns() const { return false; }
  virtual SIZE LiveFrameSize() const { return {0, 0}; }
  virtual bool DrawLiveFrame(wxDC& /*dc*/, const RECT& /*dest*/) { return false; }
};

// One manual grid line: 8 bytes as stored in the profile.
struct GridLine {
  int32_t vertical = 0;
  int32_t position = 0;
};
static_assert(sizeof(GridLine) == 8);

// Half the side of a selection handle square (HandleHalfSize) comes with
// the layer library's settings.

// The label font of measurements drawn into an exported picture.
struct ExportLabelFont {
  int32_t size = 20;   // 8..72
  int32_t weight = 1;  // 0 normal, 1 bold, 2 heavy
};

class CScopeView : public wxScrolledCanvas {
 public:
  // Constructs the view without its window; `frame` may be null.
  CScopeView(CScopeFrame* frame, int32_t kind);
  ~CScopeView() override;
  CScopeView(const CScopeView&) = delete;
  CScopeView& operator=(const CScopeView&) = delete;

  // Makes the window (child id 59651 by default) and runs the initial
  // update. `host` is asked for rulers and the capture session; may be null.
  bool Create(wxWindow* parent, wxWindowID id = kScopeViewChildId, IScopeViewHost* host = nullptr);
  void SetHost(IScopeViewHost* host) { host_ = host; }

  // ---- image installation
  // mode -1: no undo record; 0: first step labelled ids_open with the image
  // as its block; other: a step of that kind under `label`, no block. The
  // view takes the image.
  void SetImage(PackedDib* image, const std::string& label, int32_t mode);
  // Makes the view an untitled image window ("0001", ...). The view takes
  // the image; `layerBlock` (malloc'd) is freed. A zoom of 0 picks the
  // opening zoom. `captureInfo` may be null.
  void InitNewImage(PackedDib* image, void* layerBlock, int32_t zoomDen, int32_t zoomNum,
                    const SaveOptions* captureInfo, int32_t resolutionFlag, double resolution);
  // bit 0 geometry changed, bit 1 calibration changed.
  void OnImageChanged(uint32_t what);
  // Clamps a shown selection into the picture (kinds 0 and 3) or the live
  // frame of `width` x `height` (kinds 1 and 2); hides it when nothing is
  // left.
  void ClampSelection(int32_t width, int32_t height);
  void ReleaseImageState();
  void FreeDisplayCache();

  // ---- geometry
  void GetImageRect(RECT* out) const;
  bool IsPointInImage(POINT clientPoint) const;
  bool IsPointNearImage(POINT clientPoint) const;
  void GetSelectionViewRect(RECT* out) const;
  void SendImageOrigin(POINT origin);
  // Image origin in client coordinates: image rectangle's top-left minus the
  // scroll position.
  POINT ImageOrigin() const;
  POINT ScrollPosition() const;
  // Scrolls to a view position (clamped by the scroll bars).
  void ScrollToPosition(POINT position);
  // Every scroll (bars, keys, wheel, zoom) ends here: the image origin goes
  // to the rulers.
  void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
  SIZE ImageSize() const;
  bool HasContent() const;
  // Kinds 1 and 2: the engine previews or records (the live zoom steps and
  // Actual Size act only then).
  bool LivePictureRuns() const;

  // ---- title, marks, status
  void UpdateTitle();
  bool IsLayersModified() const;
  wxString TitleText() const;
  // The text of a status pane (149, 152, 154, 156, 158) as the view shows it.
  wxString StatusPaneText(int paneId) const;
  // Writes the panes into the main frame's status bar when this view is the
  // current view.
  void UpdateStatusPanes();

  // ---- activation
  // Makes this the current view: undo pane, zoom box, status panes.
  void ActivateView();
  // ---- layers (microscopy edition)
  // The application's layer event callback passes the codes of this view's
  // document here; code 8 (current layer changed) moves the mouse mode.
  void OnLayerEvent(int32_t code);
  // Lays the labels of the current layer's shapes out again when the layer
  // document is dirty (before label hit tests and painting).
  void UpdateLabelLayout();
  // The layer selection takes the view's zoom and scroll offset.
  void SyncLayerSelection();
  // Paint step of the layers on a DC whose origin is the image's top-left.
  void PaintViewLayers(wxDC& dc);
  // 1 when any layer holds a shape (never in the astronomy edition).
  int HasMeasurementObjects() const;
  // The picture with the layers drawn in at 1:1 (mode 0 image export, 1
  // spreadsheet export): a new 24-bit block the caller frees, or null. The
  // calibration goes to `pixelsPerMetre` (0 when there is none). Without
  // `labelFont` and with shapes to draw, the export options are asked first
  // (null on Cancel).
  PackedDib* RenderWithLayers(double* pixelsPerMetre, int32_t mode, const ExportLabelFont* labelFont = nullptr);
  // The layer block of a capture (shapes shifted by (-a, -b)), malloc'd with
  // 1024 spare bytes, or null.
  void* BuildCaptureLayerBlob(int32_t a, int32_t b);

  // ---- mouse (view_mouse_events.cpp)
  // The mouse modes, the image selection and the tools' routing.
  ViewMouse* Mouse() const { return mouse_.get(); }
  // Finishes (commit 1) or abandons (0) the current mouse action.
  void EndMouseAction(POINT clientPoint, int32_t commit);
  void SelectTool(int32_t toolId);
  // Destroys the windows bound to the view (none are open yet).
  void CloseToolWindows();
  // Drags the picture out of the view (an image view's bitmap).
  void StartImageDragOut();
  // The live frame's drag-out: a token that asks it for a still or a frame.
  void StartLiveDragOut();
  // A double click in a full-screen live picture leaves full screen.
  void LeaveFullScreenOnDoubleClick();

  // ---- undo callbacks
  void* CopyImageBlock(uint64_t* size);
  int RestoreImageBlock(const void* block, uint64_t size);
  int RestoreUndoItem(const std::string& label, const void* block, uint64_t size, int32_t kind, int32_t xOffset,
                      int32_t yOffset, int32_t itemIndex);
  void RestoreSegmentationItem(int32_t kind, const int32_t* positions, int32_t count);

  // ---- zoom and scroll
  void SetZoom(int32_t num, int32_t den);
  void ZoomTo(int32_t percent);
  void ZoomToFit(int32_t code);
  void FitNewImage(const PackedDib* image);
  void OnZoomIn();
  void OnZoomOut();
  bool StepZoomUp();
  bool StepZoomDown();
  bool GetCenterImagePoint(POINT* out) const;
  void CenterOnImagePoint(POINT point);
  // Runs a zoom command (the ids above); false when the id is not one.
  bool RunZoomCommand(int id);
  bool IsZoomCommandEnabled(int id) const;

  // ---- live zoom (kinds 1 and 2): zoom of the live picture; both 0 in
  // the live pair means fit.
  void SetLiveZoom(int32_t den, int32_t num, bool fit);
  int32_t LiveZoomedWidth() const;
  int32_t LiveZoomedHeight() const;

  // ---- overlay rectangles and region of interest of a live camera
  // (live_overlays.cpp). Kinds 0 AE, 1 AWB, 2 ROI, 3 grey calibration;
  // rectangles are left, top, right, bottom in frame pixels.
  void RefreshAuxRects();
  void MapRectToSensor(const float in[4], float out[4]) const;
  bool GetOverlayRect(int kind, float out[4]) const;
  bool GetOverlayViewRect(int kind, RECT* out) const;
  void DrawLiveOverlays(wxDC& dc, POINT origin);
  // An overlay rectangle of the camera is shown (the picture is then
  // composed off screen, the overlays above the selection).
  bool LiveOverlayShown() const;
  void ResetAwbRect();
  void ResetAeRect();
  // 1 makes roiRect the camera's ROI, 0 goes back to the full frame; false
  // when the camera refused it (nothing changed then).
  bool ApplyRoiSelection(int apply);
  void ResetLiveTools();
  // Hand the white-balance or exposure rectangle to the camera (or an fbs
  // device's engine) in sensor coordinates.
  void SendAwbRect();
  void SendAeRect();
  // Moves part 0, 1 or 2 (whole) of the calibration line inside the
  // picture and tells the calibration dialog.
  void MoveCalibrationLine(int part, double dx, double dy);

  // ---- drags of what lies over the picture (live_object_mouse.cpp): the
  // calibration line, the grey-calibration rectangle and the camera's
  // white-balance, exposure and ROI rectangles. Client points; each answers
  // whether it took the press, move or release.
  bool PressLiveObject(POINT client);
  bool MoveLiveObject(POINT client);
  bool ReleaseLiveObject(POINT client, bool commit);
  // One step of a drag, also with the release point.
  void DragOverlayRect(POINT client);
  void DragGreyRect(POINT client);
  void DragCalibrationLine(POINT client);

  // ---- calibration line and reticles (live_tools_view.cpp)
  // Puts calibLine across the middle of the visible picture and remembers
  // the picture size.
  void PlaceCalibrationLine();
  // The line over the picture while the calibration dialog is open; `d` is
  // the image rectangle.
  void DrawCalibrationLine(wxDC& dc, const RECT& d);
  // The squares at the line's ends in the small-marker end style (view
  // coordinates of their centres); false when none are drawn.
  bool CalibrationEndSquares(POINT centres[2]) const;
  void DrawReticleCrosshairs(wxDC& dc, const RECT& r);
  void DrawReticleCircle(wxDC& dc, const RECT& r);
  void DrawReticleCircleHole(wxDC& dc, const RECT& r);

  // ---- painting
  void OnDraw(wxDC& dc) override;
  bool NeedsBufferedPaint() const;
  void DrawSelectionRect(wxDC& dc);
  // How many times the display cache was built (tests watch rebuilds).
  uint64_t DisplayCacheBuilds() const { return cacheBuilds_; }

  // ---- process-wide view state
  static CScopeView* CurrentView();
  static void SetCurrentView(CScopeView* view);
  static int32_t LastMouseMode();
  static void SetLastMouseMode(int32_t mode);
  static uint32_t UntitledCounter();
  // Counts one more untitled window and gives its number.
  static uint32_t NextUntitledNumber();
  // The list of open image views (the application's when it runs).
  static OpenViewList& OpenViews();
  // Whether the microscopy edition runs (layers, layer selection).
  static void SetAstronomyEdition(bool astronomy);
  static bool IsAstronomyEdition();
  // Unit of the resolution status text (the measurement options set it).
  static void SetResolutionUnit(const ResolutionUnit& unit);
  // The resolution dialog (the measurement windows' library installs it):
  // asks a calibration starting from `current`; false when cancelled.
  using ResolutionDialogFn = std::function<bool(CScopeView& view, double current, double* result)>;
  static void SetResolutionDialog(ResolutionDialogFn dialog);

  // ---- calibration
  // Image > Resolution: the dialog, then the new calibration.
  void OnResolution();
  // Takes a new calibration (pixels per metre, 0 none): the image header,
  // the layers, the rulers; the image counts as modified.
  void SetCalibration(double pixelsPerMetre);
  // The view shows a count result (it holds the count's engine).
  bool HasCountEngine() const;

  // ---- data (names shared by every part of the view)
  int32_t kind = 0;
  int64_t createdTime = 0;
  int32_t mouseMode = 0;
  uint32_t untitledNumber = 0;
  std::string path;  // UTF-8
  PackedDib* image = nullptr;
  // The view's layers; made with the window.
  std::unique_ptr<LayerDocument> layers;
  PackedDib* displayCache = nullptr;
  int32_t fileLocked = 0;
  std::shared_ptr<SaveOptions> captureInfo;  // made by the open and save code
  double resolution = 0.0;
  int32_t zvqCompress = 1;
  uint32_t flags = 0;
  int32_t zoomNum = 1;
  int32_t zoomDen = 1;
  int32_t liveZoomNum = 0;
  int32_t liveZoomDen = 0;
  int32_t hasFile = 0;
  int32_t fromCapture = 0;
  int32_t hitHandle = -1;
  float selectionRect[4] = {0, 0, 0, 0};
  POINT toolRect[2] = {{0, 0}, {0, 0}};
  int64_t printTime = 0;
  int32_t printPaused = 0;
  std::vector<GridLine> gridLines;
  // A live view writes its lines back only once it has read the stored
  // ones: a window closed before its source started keeps them intact.
  bool gridLinesReloaded = false;
  CScopeFrame* frame = nullptr;
  int32_t crossDrawn = 0;
  POINT crossPoint = {0, 0};
  POINT dragPressPoint = {0, 0};
  int32_t dragPending = 0;
  int32_t dragStill = 0;
  int32_t gridDrag = 0;
  POINT gridDragPos = {0, 0};
  int32_t gridDragVertical = 0;
  int32_t cropOffset[2] = {0, 0};
  int32_t awbShown = 0, awbHandle = -1;
  float awbRect[4] = {0, 0, 0, 0};
  int32_t aeShown = 0, aeHandle = -1;
  float aeRect[4] = {0, 0, 0, 0};
  int32_t roiShown = 0, roiHandle = -1;
  float roiRect[4] = {0, 0, 0, 0};
  int32_t calibImageSize[2] = {0, 0};
  int32_t calibDialogBusy = 0;
  wxWindow* calibDialog = nullptr;
  int32_t calibHandle = -1;
  double calibLine[4] = {0, 0, 0, 0};
  wxWindow* greyDialog = nullptr;
  int32_t greyHandle = -1;
  float greyRect[4] = {0, 0, 0, 0};
  int32_t st4DialogBusy = 0;
  wxWindow* st4Dialog = nullptr;
  int32_t reticleKind = 0;
  int32_t reticleCenter[2] = {-1, -1};
  // Counting state of a count result and its windows (view_count_state.h).
  std::unique_ptr<ViewCountState> count;

 protected:
  // The window that holds the view (the document frame), or the parent.
  wxWindow* FrameWindow() const;

 private:
  void BindEvents();
  void OnPaintEvent(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnSizeEvent(wxSizeEvent& event);
  void OnKeyDownEvent(wxKeyEvent& event);
  void OnKeyUpEvent(wxKeyEvent& event);
  // Which hand's Ctrl and Shift keys are down (the key events say only
  // that one is).
  void TrackModifierKey(const wxKeyEvent& event, bool down);
  // Ctrl/Shift+arrow with the calibration dialog open: one end of the line
  // moves a pixel. True when the key was taken.
  bool NudgeCalibrationEnd(const wxKeyEvent& event);
  // Ctrl/Shift+arrow over a live picture: the engine's marker or watermark
  // moves or turns. True when the key was taken.
  bool StepLiveOverlays(const wxKeyEvent& event);
  void OnMouseWheelEvent(wxMouseEvent& event);
  void OnMiddleDown(wxMouseEvent& event);
  void OnCommandEvent(wxCommandEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void AfterScroll();
  void UpdateScrollGeometry();
  void RegisterWithUndo();
  void MarkImageModified();
  ViewZoom Zoom() const { return ViewZoom{zoomNum, zoomDen}; }
  // The source to draw (image or the display cache, rebuilt when needed).
  const PackedDib* PaintSource();
  void PaintDirect(wxDC& dc);
  void PaintBuffered(wxDC& dc);
  void SendZoomToFrame();
  void BindMouseEvents();
  // The rubber band of the select tool and the cross cursor, on a DC
  // prepared for view coordinates.
  void PaintMouseOverlays(wxDC& dc);
  // Measure mode: the tool first; true when it took the key.
  bool PassKeyToTool(const wxKeyEvent& event);
  friend class ScopeMouseHost;

  IScopeViewHost* host_ = nullptr;
  static constexpr uint8_t kHeldShiftLeft = 1, kHeldShiftRight = 2, kHeldControlLeft = 4, kHeldControlRight = 8;
  uint8_t heldModifiers_ = 0;
  uint64_t cacheBuilds_ = 0;
  bool registered_ = false;
  POINT lastOrigin_ = {INT32_MIN, INT32_MIN};
  std::unique_ptr<ScopeMouseHost> mouseHost_;
  std::unique_ptr<ViewMouse> mouse_;
};

// Host callback of the processing dialogs: frees the display cache and
// repaints. Nothing for a null view.
void RefreshView(void* view);
// The layer library's change callback: sets the layers-modified bit.
void MarkLayersModified(CScopeView* view);
