/*
 * Turns mouse and key input on an image view into work on the current layer: the creating tools
 * place new shapes click by click, the select tool picks and drags existing ones. The process-wide
 * g_toolId decides which static tool object GetCurrentTool hands out, so the registered views
 * share those objects and their half-placed shape, pending. A creating press passes the client,
 * document and image-bounds checks, then Create and AddShapeToCurrentLayer; later presses go to
 * Continue until Finish clears pending. The layer owns a shape from its first click, so pending is
 * borrowed and must be cleared before or when that shape goes away.
 */
#include "app/layers/engine/drawing_tools.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/line2_shape.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/text_scalebar_shapes.h"

namespace {

// Borrowed pointers: a host has to unregister before it is destroyed, since FindToolHost calls
// Window() on the entries.
std::vector<ToolHost*> g_hosts;
int32_t g_toolId = kToolNone;

// Right and bottom are exclusive: in a client area of 0 to 800, x = 799 is inside and x = 800 is
// not.
bool InClient(ToolHost& view, POINT p) {
  const RECT c = view.ClientRect();
  return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom;
}

// The document of the view when it has a current layer.
LayerDocument* CurrentDocument(WindowHandle view) {
  // Callers use currentLayer without a further test, so a document without one is reported as no
  // document at all.
  LayerDocument* d = FindLayerDocument(view);
  return d && d->currentLayer ? d : nullptr;
}

// Needs a non-null document. Without a selection object there is no mapping to apply and the
// client point is returned unchanged.
POINT ToImage(LayerDocument* d, POINT client) {
  return d->selection ? d->selection->ClientToImage(client) : client;
}

int32_t PlacingCursor() {
  switch (LayerDefaults.cursor) {
    case 1: return kCursorPointMark;
    case 2: return kCursorEmpty;
    default: return kCursorCross;
  }
}

// Orders the corners so that a drag in any direction gives a proper rectangle: from (50, 90) back
// to (10, 40) yields {10, 40, 50, 90}.
RECT NormalizedBand(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Zero width or height already counts as empty, so a press and release on one spot selects nothing
// by band.
bool IsEmptyBand(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Only the outline of a band changes on screen: four thin strips.
void InvalidateBandOutline(ToolHost& view, const RECT& r) {
  if (IsEmptyBand(r)) return;
  // The strips reach from one pixel before an edge to two after it, to cover the line and its
  // neighbours: for top = 10 this one spans y from 9 to 12.
  view.InvalidateClient(RECT{r.left - 1, r.top - 1, r.right + 2, r.top + 2});
  view.InvalidateClient(RECT{r.left - 1, r.bottom - 1, r.right + 2, r.bottom + 2});
  view.InvalidateClient(RECT{r.left - 1, r.top - 1, r.left + 2, r.bottom + 2});
  view.InvalidateClient(RECT{r.right - 1, r.top - 1, r.right + 2, r.bottom + 2});
}

// ---------------------------------------------------------------------------
// Creating tools.

class CreatingTool : public CTool {
 public:
  void OnMouseMove(ToolHost& view, uint32_t keyFlags, POINT point) override {
    if (checksClient_ && !InClient(view, point)) return;
    LayerDocument* d = CurrentDocument(view.Window());
    if (!d) return;
    // Outside the image the pending shape is not tracked, so it keeps the last position it had
    // inside.
    if (!IsPointInImage(point, view.Window())) {
      view.SetCursor(kCursorArrow);
      return;
    }
    view.SetCursor(PlacingCursor());
    if (pending) pending->TrackPlacement(ToImage(d, point));
  }

  void OnLButtonDown(ToolHost& view, uint32_t keyFlags, POINT point) override {
    if (!InClient(view, point)) return;
    // Create may depend on g_toolId, so a tool can refuse an id it has no shape for before
    // anything is built.
    if (!Accepts(g_toolId)) return;
    LayerDocument* d = CurrentDocument(view.Window());
    if (!d) return;
    if (!IsPointInImage(point, view.Window())) {
      view.SetCursor(kCursorArrow);
      view.Beep();
      return;
    }
    const POINT image = ToImage(d, point);
    if (!pending) {
      std::unique_ptr<Shape> shape = Create(image);
      if (!shape) return;
      // Set before the add, so whatever AddShape or CallModified triggers already sees which
      // window is placing.
      ToolPlacingWindow = view.Window();
      pending = AddShapeToCurrentLayer(view.Window(), std::move(shape));
      if (pending && d->selection) d->selection->SelectShape(pending, true, false);
      Started(view, point, image);
      return;
    }
    Continue(view, point, image);
  }

 protected:
  // With checksClient false, OnMouseMove skips the client test and tracks as far as the image
  // bounds reach; presses still have to land in the client area.
  explicit CreatingTool(bool checksClient = true) : checksClient_(checksClient) {}
  virtual bool Accepts(int32_t toolId) const { return true; }
  virtual std::unique_ptr<Shape> Create(POINT image) = 0;
  virtual void Started(ToolHost& view, POINT client, POINT image) {}
  // A further click: by default the shape takes another point and says
  // whether it needs more.
  virtual void Continue(ToolHost& view, POINT client, POINT image) {
    // Held in a local because Finish clears pending while MarkModified still needs the shape.
    Shape* s = pending;
    if (s->AddPlacementPoint(image)) {
      s->MarkModified();
      return;
    }
    // Comes before MarkModified, so code run by that notification finds this tool idle.
    Finish();
    s->MarkModified();
  }
  // Ends the placement without touching the shape, which stays in its layer. Use it for
  // completion; a cancel must also remove the shape.
  void Finish() {
    ToolPlacingWindow = 0;
    pending = nullptr;
  }

 private:
  bool checksClient_;
};

// A point is complete at its first click, so this tool bypasses CreatingTool and leaves pending
// and ToolPlacingWindow alone.
class PointTool : public CTool {
 public:
  void OnMouseMove(ToolHost& view, uint32_t, POINT point) override {
    if (!InClient(view, point) || !CurrentDocument(view.Window())) return;
    view.SetCursor(IsPointInImage(point, view.Window()) ? PlacingCursor() : kCursorArrow);
  }
  void OnLButtonDown(ToolHost& view, uint32_t, POINT point) override {
    if (!InClient(view, point)) return;
    LayerDocument* d = CurrentDocument(view.Window());
    if (!d) return;
    if (!IsPointInImage(point, view.Window())) {
      view.SetCursor(kCursorArrow);
      view.Beep();
      return;
    }
    Shape* s = AddShapeToCurrentLayer(view.Window(), std::make_unique<PointShape>(ToImage(d, point)));
    if (s && d->selection) d->selection->SelectShape(s, true, false);
  }
};

// Three points is the fallback: an id other than kToolAngle4 starts a three-point angle. The
// clicks that follow run through the inherited Continue.
class AngleTool : public CreatingTool {
 protected:
  std::unique_ptr<Shape> Create(POINT image) override {
    return std::make_unique<Angle>(g_toolId == kToolAngle4 ? kAngleFourPoint : kAngleThreePoint, image);
  }
};

class Line2Tool : public CreatingTool {
 public:
  // The two-line tools track points beyond the client area too.
  Line2Tool() : CreatingTool(false) {}

 protected:
  std::unique_ptr<Shape> Create(POINT image) override {
    // kToolParallel has no test of its own below and relies on this initial value.
    int32_t subtype = kLine2Parallel;
    if (g_toolId == kToolVertical4) subtype = kLine2VerticalFour;
    if (g_toolId == kToolVertical3) subtype = kLine2VerticalThree;
    if (g_toolId == kToolTwoParallels) subtype = kLine2TwoParallels;
    return std::make_unique<Line2>(subtype, image);
  }
};

// Picks the circle kind from the tool id at the first click. kToolCircleCentre has no case and
// keeps the preset centre-and-radius kind; the further points come through the inherited Continue,
// which stops when AddPlacementPoint returns false.
class CircleTool : public CreatingTool {
 protected:
  std::unique_ptr<Shape> Create(POINT image) override {
    int32_t subtype = kCircleCentreRadius;
    switch (g_toolId) {
      case kToolArc: subtype = kCircleArc; break;
      case kToolCircle2: subtype = kCircleTwoPoints; break;
      case kToolCircle3: subtype = kCircleThreePoints; break;
      case kToolAnnulus: subtype = kCircleAnnulus; break;
      case kToolTwoCircles3: subtype = kCircleTwoThreePoints; break;
      case kToolTwoCirclesCentre: subtype = kCircleTwoCentreRadius; break;
      default: break;
    }
    return std::make_unique<Circle>(subtype, image);
  }
};

class Line3pTool : public CreatingTool {
 protected:
  std::unique_ptr<Shape> Create(POINT image) override { return std::make_unique<RectShape>(kRectThreePoint, image); }
};

// The -1 for an unknown id doubles as the refusal signal that RectTool::Accepts tests, so no real
// subtype may be negative.
int32_t RectSubtypeOf(int32_t toolId) {
  switch (toolId) {
    case kToolLine: return kRectLine;
    case kToolRectangle: return kRectRectangle;
    case kToolEllipse: return kRectEllipse;
    case kToolVerticalLine: return kRectVertical;
    case kToolHorizontalLine: return kRectHorizontal;
    case kToolArrow: return kRectArrow;
    default: return -1;
  }
}

class RectTool : public CreatingTool {
 protected:
  bool Accepts(int32_t toolId) const override { return RectSubtypeOf(toolId) >= 0; }
  std::unique_ptr<Shape> Create(POINT image) override {
    return std::make_unique<RectShape>(RectSubtypeOf(g_toolId), image);
  }
  // The second corner is where the last move put it.
  void Continue(ToolHost&, POINT, POINT) override {
    // The click point is ignored; two clicks complete the shape, with TrackPlacement having set
    // the second corner in between.
    Shape* s = pending;
    Finish();
    s->MarkModified();
  }
};

// The first click anchors the text, the second fixes its other end and opens the property editor,
// whose outcome decides whether the shape stays.
class TextTool : public CreatingTool {
 protected:
  std::unique_ptr<Shape> Create(POINT image) override { return std::make_unique<TextShape>(image); }
  void Continue(ToolHost&, POINT, POINT image) override {
    auto* text = static_cast<TextShape*>(pending);
    text->TrackPlacement(image);
    text->MarkModified();
    // Placement ends before the editor opens, so a mouse move handled while it is up no longer
    // drags the text.
    Finish();
    // A text left empty or an editor cancelled leaves nothing behind.
    const bool kept = text->EditProperties() && !text->text.empty();
    if (!kept && text->layer) text->layer->RemoveShape(text);
  }
};

// Places polygons and curves point by point until a right click ends them. For polygons and click
// curves the last entry of points is a floating one that follows the mouse; a click pins it and
// appends a new one. A freehand curve has no floating point and grows while the button is held.
class PolyTool : public CreatingTool {
 public:
  // In client coordinates, to recognise a repeated event on the same spot. ForgetPolyLastClick
  // sets it to (-1, -1), which lies outside a client area starting at 0, 0.
  POINT lastClick{0, 0};

  void OnMouseMove(ToolHost& view, uint32_t keyFlags, POINT point) override {
    if (!InClient(view, point)) return;
    LayerDocument* d = CurrentDocument(view.Window());
    if (!d) return;
    if (!IsPointInImage(point, view.Window())) {
      view.SetCursor(kCursorArrow);
      return;
    }
    view.SetCursor(PlacingCursor());
    // A move reported at the click position itself would pull the floating point back onto the
    // vertex just set, or add a duplicate to a freehand curve.
    if (!pending || point == lastClick) return;
    const POINT image = ToImage(d, point);
    if (pending->type != kTypeCurveDrag) {
      pending->TrackPlacement(image);
      return;
    }
    // A freehand curve follows the held button, in one or more strokes.
    if (view.IsPrimaryButtonDown() && pending->AddPlacementPoint(image)) {
      lastClick = point;
      pending->MarkModified();
    }
  }

  void OnRButtonDown(ToolHost& view, uint32_t keyFlags, POINT point) override {
    if (!InClient(view, point)) return;
    // With nothing being placed, a right click on a handle of the one selected polygon deletes
    // that vertex; otherwise the shared handler deselects and returns to the select tool.
    if (!pending) {
      LayerDocument* d = CurrentDocument(view.Window());
      LayerSelection* sel = d ? d->selection.get() : nullptr;
      if (sel && sel->selected.size() == 1 && sel->selected[0]->GetKind() == kKindPolygon) {
        auto* poly = static_cast<Poly*>(sel->selected[0]);
        const int32_t h = poly->HandleFromPoint(ToImage(d, point), sel->handlesShown != 0);
        if (h > 0) {
          poly->DeleteVertex(h);
          return;
        }
      }
      CTool::OnRButtonDown(view, keyFlags, point);
      return;
    }
    ToolPlacingWindow = 0;
    auto* poly = static_cast<Poly*>(pending);
    pending = nullptr;
    // The count includes the floating point, so at least three set vertices are needed: A, B and
    // the floating point make 3 and the shape is removed, while A, B, C and the floating point
    // make 4 and leave a triangle.
    if (poly->points.size() < 4) {
      if (poly->layer) poly->layer->RemoveShape(poly);
      return;
    }
    poly->points.pop_back();
    // The point list was edited directly, so the bounds must be refreshed before the notifications
    // that follow let others read them.
    poly->RecomputeBounds();
    poly->MarkModified();
    poly->NotifyChanged(kNotifyGeometry);
  }

 protected:
  // The click position is not used here; Started adds it once the shape is in its layer.
  std::unique_ptr<Shape> Create(POINT) override {
    const int32_t type = g_toolId == kToolCurveDrag ? kTypeCurveDrag
                         : g_toolId == kToolCurveClick ? kTypeCurveClick
                                                       : kTypePolygon;
    return Poly::NewForPlacement(type);
  }
  void Started(ToolHost&, POINT client, POINT image) override {
    lastClick = client;
    auto* poly = static_cast<Poly*>(pending);
    poly->AddPlacementPoint(image);
    poly->MarkModified();
    // Polygons and click curves drag a floating point one pixel to the right.
    if (poly->type != kTypeCurveDrag) poly->AddPlacementPoint(POINT{image.x + 1, image.y});
  }
  void Continue(ToolHost&, POINT client, POINT image) override {
    // The second press of a double click lands where the first one did.
    if (client == lastClick) return;
    auto* poly = static_cast<Poly*>(pending);
    if (poly->type == kTypeCurveDrag) {
      if (poly->AddPlacementPoint(image)) {
        lastClick = client;
        poly->MarkModified();
      }
      return;
    }
    // A click at image (40, 30) moves the floating point there, making it a vertex, and then
    // appends (41, 30) as the next floating point.
    poly->TrackPlacement(image);
    lastClick = client;
    poly->AddPlacementPoint(POINT{image.x + 1, image.y});
    poly->MarkModified();
  }
};

// ---------------------------------------------------------------------------
// Select tool.

enum DragState { kDragNone = 0, kDragBand = 1, kDragMove = 2, kDragHandle = 3, kDragPart = 4, kDragLabel = 5 };

// The press chooses one DragState, moves apply it step by step and the release ends it. A press is
// tried against the handles of a single selected shape, then shapes, then labels, and falls back
// to a selection band.
class SelectTool : public CTool {
 public:
  int32_t buttonDown = 0;
  int32_t bandShown = 0;
  int32_t drag = kDragNone;
  int32_t handle = 0;
  int32_t labelPart = 0;
  // Image coordinates, whereas bandStart and bandEnd are client coordinates, because the band is
  // painted and invalidated on the window.
  POINT lastImage{};
  POINT bandStart{};
  POINT bandEnd{};
  // Modifier keys as they were at the press. MoveHandle gets these, so pressing or releasing a key
  // during the drag changes nothing.
  uint32_t downKeys = 0;

  void OnLButtonDown(ToolHost& view, uint32_t keyFlags, POINT point) override {
    if (!InClient(view, point)) return;
    LayerDocument* d = CurrentDocument(view.Window());
    if (!d || !d->selection) return;
    LayerSelection* sel = d->selection.get();
    const POINT image = ToImage(d, point);
    drag = kDragNone;
    handle = 0;
    bool done = false;
    if (sel->selected.size() == 1) {
      handle = sel->selected[0]->HandleFromPoint(image, sel->handlesShown != 0);
      if (handle != 0) {
        drag = kDragHandle;
        sel->selected[0]->BeginHandleDrag(handle, keyFlags);
        done = true;
      }
    }
    if (!done) {
      if (Shape* hit = HitTestCurrentLayer(view.Window(), image)) {
        // Ctrl picks a part; a shape without parts is taken whole.
        if ((keyFlags & kMouseKeyControl) && sel->SelectShapePart(hit, image) >= 0) {
          drag = kDragPart;
        } else {
          drag = kDragMove;
          // A shape that is already selected leaves the selection as it is, so dragging one member
          // of a multiple selection moves the whole group.
          if (!sel->Contains(hit)) sel->SelectShape(hit, true, (keyFlags & kMouseKeyShift) != 0);
        }
      } else {
        int32_t part = 0;
        if (Shape* labelled = d->currentLayer->FindLabelAt(point, part)) {
          labelPart = part;
          drag = kDragLabel;
          if (!sel->Contains(labelled)) sel->SelectShape(labelled, true, false);
        }
      }
      if (drag == kDragNone) {
        // Pressing on empty space clears the selection, unless Shift is held to keep it.
        if (!(keyFlags & kMouseKeyShift)) sel->SelectShape(nullptr, true, false);
        drag = kDragBand;
      }
    }
    lastImage = image;
    bandStart = bandEnd = point;
    buttonDown = 1;
    downKeys = keyFlags;
    view.CaptureMouse();
  }

  void OnMouseMove(ToolHost& view, uint32_t keyFlags, POINT point) override {
    if (!InClient(view, point)) return;
    LayerDocument* d = CurrentDocument(view.Window());
    if (!d || !d->selection) return;
    LayerSelection* sel = d->selection.get();
    const POINT image = ToImage(d, point);
    // Hovering tests in the same order as OnLButtonDown, so the cursor foretells what a press
    // would grab. Change both together.
    if (!buttonDown) {
      if (sel->selected.size() == 1) {
        const int32_t h = sel->selected[0]->HandleFromPoint(image, sel->handlesShown != 0);
        if (h != 0) {
          view.SetCursor(sel->selected[0]->GetHandleCursor(h));
          return;
        }
      }
      int32_t part = 0;
      if (HitTestCurrentLayer(view.Window(), image))
        view.SetCursor(kCursorMoveShape);
      else if (d->currentLayer->FindLabelAt(point, part))
        view.SetCursor(kCursorMoveLabel);
      else
        view.SetCursor(kCursorArrow);
      return;
    }
    // The step since the last handled move, not since the press: from (100, 50) to (103, 48) gives
    // (3, -2). Moves outside the client area return early without updating lastImage, so the next
    // one inside covers the gap.
    const POINT offset{image.x - lastImage.x, image.y - lastImage.y};
    switch (drag) {
      case kDragBand: {
        // No inverting drawing here: the band is drawn by the paint pass and
        // only its old and new outlines are repainted.
        const RECT before = NormalizedBand(bandStart, bandEnd);
        // Uses point because bandEnd still holds the previous position until the end of this
        // method.
        const RECT after = NormalizedBand(bandStart, point);
        bandShown = 1;
        InvalidateBandOutline(view, before);
        InvalidateBandOutline(view, after);
        break;
      }
      case kDragMove:
        MoveSelection(view.Window(), offset);
        view.SetCursor(kCursorMoveShape);
        break;
      case kDragPart:
        if (sel->selectedPart >= 0 && !sel->selected.empty()) sel->selected[0]->MovePart(sel->selectedPart, offset);
        view.SetCursor(kCursorMoveShape);
        break;
      case kDragLabel:
        if ((offset.x != 0 || offset.y != 0) && sel->selected.size() == 1) sel->selected[0]->MoveLabel(offset, labelPart);
        view.SetCursor(kCursorMoveLabel);
        break;
      case kDragHandle:
        if (handle != 0) {
          // Iterates over a copy, since moving a handle can notify other code that changes the
          // selection; for the same reason emptiness is tested again afterwards.
          const std::vector<Shape*> shapes = sel->selected;
          for (Shape* s : shapes) s->MoveHandle(handle, image, downKeys);
          if (!sel->selected.empty()) view.SetCursor(sel->selected[0]->GetHandleCursor(handle));
        }
        break;
      default:
        break;
    }
    lastImage = image;
    bandEnd = point;
  }

  // Also called by CancelToolShapes with no button held, so it has to cope with kDragNone and with
  // a missing document.
  void OnLButtonUp(ToolHost& view) override {
    LayerDocument* d = FindLayerDocument(view.Window());
    if (drag == kDragBand) {
      const RECT band = NormalizedBand(bandStart, bandEnd);
      // Cleared before the outline is invalidated, so the repaint gets false from BandToDraw and
      // erases the band.
      bandShown = 0;
      InvalidateBandOutline(view, band);
      if (d && d->currentLayer && !IsEmptyBand(band)) d->currentLayer->SelectInRect(band);
    } else if (drag >= kDragMove) {
      // The comparison relies on the order of DragState: handle, part and label drags have values
      // above kDragMove and are covered too.
      view.InvalidateAll();
    }
    g_toolId = kToolSelect;
    drag = kDragNone;
    buttonDown = 0;
    view.ReleaseMouse();
  }

  // Tells the paint pass what to draw. bandShown is set by the first move, so a press alone shows
  // no band.
  bool BandToDraw(RECT& band) const override {
    if (!bandShown || drag != kDragBand) return false;
    band = NormalizedBand(bandStart, bandEnd);
    return !IsEmptyBand(band);
  }
};

CTool g_plainTool;
SelectTool g_selectTool;
PointTool g_pointTool;
AngleTool g_angleTool;
RectTool g_rectTool;
PolyTool g_polyTool;
TextTool g_textTool;
Line2Tool g_line2Tool;
CircleTool g_circleTool;
Line3pTool g_line3pTool;

// The cancel and forget functions find pending shapes by walking this table, so a new tool must be
// added here as well as to GetCurrentTool.
CTool* const kAllTools[] = {&g_plainTool, &g_selectTool, &g_pointTool, &g_angleTool, &g_rectTool,
                            &g_polyTool,  &g_textTool,   &g_line2Tool, &g_circleTool, &g_line3pTool};

}  // namespace

// ---------------------------------------------------------------------------
// Hosts and the process-wide tool state.

void RegisterToolHost(ToolHost* host) {
  // Null and already registered hosts are ignored, so repeated registration is harmless.
  if (host && std::find(g_hosts.begin(), g_hosts.end(), host) == g_hosts.end()) g_hosts.push_back(host);
}

void UnregisterToolHost(ToolHost* host) { g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), host), g_hosts.end()); }

ToolHost* FindToolHost(WindowHandle window) {
  for (ToolHost* h : g_hosts)
    if (h->Window() == window) return h;
  return nullptr;
}

int32_t CurrentToolId() { return g_toolId; }
void SetCurrentToolId(int32_t id) { g_toolId = id; }
void ForgetPolyLastClick() { g_polyTool.lastClick = POINT{-1, -1}; }
POINT PolyLastClick() { return g_polyTool.lastClick; }

// An unlisted id gets the plain tool, which places nothing but still has the shared right-click
// and key handling.
CTool* GetCurrentTool() {
  switch (g_toolId) {
    case kToolSelect: return &g_selectTool;
    case kToolPoint: return &g_pointTool;
    case kToolAngle3: case kToolAngle4: return &g_angleTool;
    case kToolLine: case kToolRectangle: case kToolEllipse: case kToolVerticalLine: case kToolHorizontalLine:
    case kToolArrow:
      return &g_rectTool;
    case kToolPolygon: case kToolCurveDrag: case kToolCurveClick: return &g_polyTool;
    case kToolText: return &g_textTool;
    case kToolParallel: case kToolVertical4: case kToolVertical3: case kToolTwoParallels: return &g_line2Tool;
    case kToolArc: case kToolCircleCentre: case kToolCircle2: case kToolCircle3: case kToolAnnulus:
    case kToolTwoCircles3: case kToolTwoCirclesCentre:
      return &g_circleTool;
    case kToolLine3: return &g_line3pTool;
    default: return &g_plainTool;
  }
}

// One group button stands for several tool ids: 30849 matches both kToolAngle3 and kToolAngle4. An
// unlisted button matches none.
bool IsToolInGroup(int32_t groupButton, int32_t toolId) {
  switch (groupButton) {
    case 30849: return toolId == kToolAngle3 || toolId == kToolAngle4;
    case 30944: return toolId == kToolVertical4 || toolId == kToolVertical3;
    case 30927: return toolId == kToolCircleCentre || toolId == kToolCircle2 || toolId == kToolCircle3;
    case 30947: return toolId == kToolTwoCircles3 || toolId == kToolTwoCirclesCentre;
    default: return false;
  }
}

// Compares addresses without dereferencing the shape, so it can be called while the shape is being
// destroyed.
void ForgetToolShape(const Shape* shape) {
  if (!shape) return;
  for (CTool* t : kAllTools) {
    if (t->pending == shape) {
      t->pending = nullptr;
      ToolPlacingWindow = 0;
    }
  }
}

bool IsAnyToolPlacing() {
  for (CTool* t : kAllTools)
    if (t->pending) return true;
  return false;
}

// Removes the half-placed shapes that belong to this document, leaving those of other documents
// pending, then ends a select drag and returns to the select tool.
void CancelToolShapes(LayerDocument* document) {
  if (!document) return;
  for (CTool* t : kAllTools) {
    Shape* s = t->pending;
    // The shape stays in the layer it was begun in, which need not be the
    // current one any more (or there may be none).
    if (!s || !s->layer) continue;
    const bool ours = std::any_of(document->layers.begin(), document->layers.end(),
                                  [s](const std::unique_ptr<CLayer>& l) { return l.get() == s->layer; });
    if (!ours) continue;
    // Cleared before RemoveShape deletes the shape, so code called during the removal does not
    // meet a dying pointer.
    t->pending = nullptr;
    ToolPlacingWindow = 0;
    s->layer->RemoveShape(s);
  }
  // Runs even when no shape was pending. The ordinary release resets the drag and the mouse
  // capture as well as the tool id; without a registered host the id alone is reset.
  if (ToolHost* host = FindToolHost(document->owner)) g_selectTool.OnLButtonUp(*host);
  else g_toolId = kToolSelect;
}

// Drops a drag without selecting by band and without changing the tool id, unlike OnLButtonUp.
// BandToDraw has to be asked before the flags are cleared, as it returns false afterwards.
void AbandonToolDrag(ToolHost& view) {
  if (!g_selectTool.buttonDown) return;
  RECT band;
  if (g_selectTool.BandToDraw(band)) InvalidateBandOutline(view, band);
  g_selectTool.bandShown = 0;
  g_selectTool.drag = kDragNone;
  g_selectTool.buttonDown = 0;
  view.ReleaseMouse();
}

void CancelAllToolShapes() {
  // A cancel can delete shapes but never documents; the list is copied all
  // the same, as notifications run foreign code.
  const std::vector<LayerDocument*> documents = AllLayerDocuments();
  for (LayerDocument* d : documents) CancelToolShapes(d);
}

// ---------------------------------------------------------------------------
// Shared handlers.

void CTool::OnRButtonDown(ToolHost& view, uint32_t, POINT) {
  LayerDocument* d = CurrentDocument(view.Window());
  // A right click during placement discards the shape but keeps the tool, so a new one can be
  // started at once. Another right click, with nothing pending, deselects and leaves the tool.
  if (pending) {
    Shape* s = pending;
    pending = nullptr;
    ToolPlacingWindow = 0;
    if (d) d->currentLayer->RemoveShape(s);
    else if (s->layer) s->layer->RemoveShape(s);
    return;
  }
  if (d && d->selection) d->selection->SelectShape(nullptr, true, false);
  g_toolId = kToolSelect;
}

bool CTool::OnKeyDown(ToolHost& view, int32_t key, int32_t step, bool control) {
  LayerDocument* d = CurrentDocument(view.Window());
  switch (key) {
    case kToolKeyDelete:
      if (d) d->currentLayer->DeleteSelection(false, true);
      return true;
    case 'A':
      if (control && d) d->currentLayer->SelectAll();
      return false;
    case kToolKeyLeft: case kToolKeyUp: case kToolKeyRight: case kToolKeyDown: {
      if (step == 0) return false;
      POINT offset{0, 0};
      if (key == kToolKeyLeft) offset.x = -step;
      if (key == kToolKeyRight) offset.x = step;
      if (key == kToolKeyUp) offset.y = -step;
      if (key == kToolKeyDown) offset.y = step;
      // False when nothing is selected, so the caller can tell that the arrow key was not used. A
      // left arrow with step 5 moves by (-5, 0).
      return MoveSelection(view.Window(), offset);
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Helpers.

bool IsPointInImage(POINT client, WindowHandle view) {
  LayerDocument* d = CurrentDocument(view);
  if (!d) return false;
  const POINT p = ToImage(d, client);
  const RECT& b = d->imageBounds;
  // All four edges are inclusive, unlike InClient: with bounds {0, 0, 100, 80} the point (100, 80)
  // still counts as inside.
  return b.left <= p.x && p.x <= b.right && b.top <= p.y && p.y <= b.bottom;
}

Shape* AddShapeToCurrentLayer(WindowHandle view, std::unique_ptr<Shape> shape) {
  LayerDocument* d = CurrentDocument(view);
  // On this early return the unique_ptr destroys the unplaced shape. Otherwise the layer takes
  // ownership and the caller gets a borrowed pointer.
  if (!d || !shape) return nullptr;
  Shape* s = d->currentLayer->AddShape(std::move(shape));
  d->CallModified();
  return s;
}

Shape* HitTestCurrentLayer(WindowHandle view, POINT image) {
  LayerDocument* d = CurrentDocument(view);
  if (!d) return nullptr;
  // Walks the list from the back, so where shapes overlap the one later in the list wins.
  const auto& shapes = d->currentLayer->shapes;
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
    if ((*it)->HitTest(image)) return it->get();
  return nullptr;
}

bool MoveSelection(WindowHandle view, POINT offset) {
  LayerDocument* d = CurrentDocument(view);
  if (!d || !d->selection || d->selection->selected.empty()) return false;
  // Copied because Move can trigger notifications that alter the selection during the loop.
  const std::vector<Shape*> shapes = d->selection->selected;
  for (Shape* s : shapes) s->Move(offset);
  return true;
}

