#pragma once
// The drawing tools: mouse and key input of an image view in measure mode
// turned into shapes of the view's LayerDocument. One tool selects and edits
// shapes; the others create shapes of one family each. A created shape goes
// into the current layer at once and the tool only remembers it as pending
// until its points are placed.
//
// The tools never touch a window: they talk to the view through ToolHost,
// which the window side implements (and tests fake). Points are view client
// coordinates; shapes get image pixels. UI thread only.
#include <cstdint>
#include <memory>

#include "app/layers/engine/gdi_types.h"
#include "platform/ui/window_handle.h"

class CLayer;
class LayerDocument;
class Shape;

// Key flags of mouse input (as the view passes them on).
inline constexpr uint32_t kMouseKeyShift = 4;
inline constexpr uint32_t kMouseKeyControl = 8;

// Keys the tools handle.
inline constexpr int32_t kToolKeyDelete = 0x2E;
inline constexpr int32_t kToolKeyLeft = 0x25;
inline constexpr int32_t kToolKeyUp = 0x26;
inline constexpr int32_t kToolKeyRight = 0x27;
inline constexpr int32_t kToolKeyDown = 0x28;

// Cursors the tools ask for (the handle cursors of shapes, HandleCursor,
// come on top of these).
inline constexpr int32_t kCursorArrow = 0;
inline constexpr int32_t kCursorCross = 32515;
inline constexpr int32_t kCursorMoveShape = 194;
inline constexpr int32_t kCursorEmpty = 272;
inline constexpr int32_t kCursorPointMark = 273;
inline constexpr int32_t kCursorMoveLabel = 536;

// Tool ids.
inline constexpr int32_t kToolNone = -1;
inline constexpr int32_t kToolSelect = 0;
inline constexpr int32_t kToolPoint = 1;
inline constexpr int32_t kToolAngle3 = 2;
inline constexpr int32_t kToolAngle4 = 3;
inline constexpr int32_t kToolLine = 4;
inline constexpr int32_t kToolRectangle = 5;
inline constexpr int32_t kToolEllipse = 6;
inline constexpr int32_t kToolPolygon = 7;
inline constexpr int32_t kToolText = 8;
inline constexpr int32_t kToolParallel = 9;
inline constexpr int32_t kToolVertical4 = 10;
inline constexpr int32_t kToolArc = 11;
inline constexpr int32_t kToolCircleCentre = 12;
inline constexpr int32_t kToolCircle2 = 13;
inline constexpr int32_t kToolCircle3 = 14;
inline constexpr int32_t kToolAnnulus = 15;
inline constexpr int32_t kToolVertical3 = 16;
inline constexpr int32_t kToolVerticalLine = 17;
inline constexpr int32_t kToolHorizontalLine = 18;
inline constexpr int32_t kToolTwoCircles3 = 19;
inline constexpr int32_t kToolTwoCirclesCentre = 20;
inline constexpr int32_t kToolTwoParallels = 21;
inline constexpr int32_t kToolCurveDrag = 22;
inline constexpr int32_t kToolCurveClick = 23;
inline constexpr int32_t kToolArrow = 24;
inline constexpr int32_t kToolLine3 = 25;
inline constexpr int32_t kToolCount = 26;

// What a tool needs of its view.
class ToolHost {
 public:
  virtual ~ToolHost() = default;
  virtual WindowHandle Window() const = 0;
  // The client area (left and top 0).
  virtual RECT ClientRect() const = 0;
  virtual void SetCursor(int32_t cursor) = 0;
  // The warning sound of a refused click.
  virtual void Beep() = 0;
  virtual void CaptureMouse() = 0;
  // Releases the capture when this view holds it.
  virtual void ReleaseMouse() = 0;
  virtual bool HasCapture() const = 0;
  // Repaints a part of the client area (client coordinates).
  virtual void InvalidateClient(const RECT& box) = 0;
  virtual void InvalidateAll() = 0;
  // The primary mouse button is held down now.
  virtual bool IsPrimaryButtonDown() const = 0;
};

// The host registered for a view window (the tools find the view of a
// document through it); null when none.
void RegisterToolHost(ToolHost* host);
void UnregisterToolHost(ToolHost* host);
ToolHost* FindToolHost(WindowHandle window);

class CTool {
 public:
  virtual ~CTool() = default;
  Shape* pending = nullptr;

  virtual void OnLButtonDown(ToolHost& view, uint32_t keyFlags, POINT point) {}
  virtual void OnLButtonUp(ToolHost& view) {}
  virtual void OnMouseMove(ToolHost& view, uint32_t keyFlags, POINT point) {}
  virtual void OnRButtonDown(ToolHost& view, uint32_t keyFlags, POINT point);
  // True when the key was consumed; `control` tells whether Ctrl is held.
  virtual bool OnKeyDown(ToolHost& view, int32_t key, int32_t step, bool control);
  // The rubber band to draw in the paint pass (client coordinates); false
  // when none is shown.
  virtual bool BandToDraw(RECT& band) const { return false; }
};

// The current tool id, -1 before any tool command.
int32_t CurrentToolId();
void SetCurrentToolId(int32_t id);
// The tool for the current id (the plain CTool for any other). Never null.
CTool* GetCurrentTool();
// The polygon tool forgets its last click (every tool command does this).
void ForgetPolyLastClick();
// The polygon tool's last click point (view client coordinates).
POINT PolyLastClick();

// The tool ids in the group of a toolbar drop-down button (0 when none):
// angles, vertical, circles, two circles.
bool IsToolInGroup(int32_t groupButton, int32_t toolId);

// A tool whose pending shape is `shape` forgets it (shape destructors).
void ForgetToolShape(const Shape* shape);
// Any tool has a shape being placed.
bool IsAnyToolPlacing();
// Removes the shapes being placed in the document's layers (current or not)
// and ends a select drag of its view (the tool id becomes 0).
void CancelToolShapes(LayerDocument* document);
// The same for every open document.
void CancelAllToolShapes();

// A select drag ends without applying anything (a lost capture).
void AbandonToolDrag(ToolHost& view);

// Helpers of the tools (each does nothing without a document with a
// current layer).
bool IsPointInImage(POINT client, WindowHandle view);
// Adds the shape to the current layer and calls the modified callback;
// the shape added, or null.
Shape* AddShapeToCurrentLayer(WindowHandle view, std::unique_ptr<Shape> shape);
Shape* HitTestCurrentLayer(WindowHandle view, POINT image);
bool MoveSelection(WindowHandle view, POINT offset);
