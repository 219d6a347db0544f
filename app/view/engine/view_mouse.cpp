/*
 * Turns mouse, key and command input on an image or live view into panning, selection edits,
 * reticle moves and calls to the current drawing tool. The free functions do the rectangle
 * geometry; ViewMouse decides who gets an event, reaches the window through host_ and keeps mode,
 * selection and drag state in f_. A press records what was hit and usually captures the mouse,
 * moves act on that record, and EndMouseAction commits or abandons it. Client points gain the
 * scroll position to become view points, then pass through the image rectangle and zoom to become
 * image pixels. Commands that switch mode first cancel half-placed shapes and overlay modes.
 */
#include "app/view/engine/view_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/view/engine/overlay_edit.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/shape.h"
#include "app/view/engine/view_model.h"

// The position in this table is the tool id, so the order must match the ids used elsewhere: 30852
// at index 1 selects tool 1. An entry left out at the end would become 0 and match command 0.
const int kToolCommands[kToolCount] = {30864, 30852, 30851, 30850, 31017, 30854, 30856, 30857, 30858,
                                       30925, 30924, 30932, 30928, 30930, 30931, 30933, 30934, 31020,
                                       31019, 31433, 31434, 30936, 31442, 31443, 31474, 31475};

int32_t ToolIdOfCommand(int command) {
  for (int32_t i = 0; i < kToolCount; ++i)
    if (kToolCommands[i] == command) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Rectangles with handles.

int32_t HitTestRectHandles(POINT p, const RECT& r, const RECT& image, int32_t half, bool fullFrame) {
  // Returns 1 to 8 for a handle, clockwise from the top left corner, 0 for the body and -1 for a
  // miss. Odd numbers are corners and even numbers are edge middles; the resize functions and
  // cursor choice depend on this numbering.
  const int32_t w = (r.right - r.left) / 2, ht = (r.bottom - r.top) / 2;
  const POINT centres[8] = {{r.left, r.top},      {r.left + w, r.top},    {r.right, r.top},
                            {r.right, r.top + ht}, {r.right, r.bottom},    {r.left + w, r.bottom},
                            {r.left, r.bottom},    {r.left, r.top + ht}};
  // Handles are tested before the body so they win where both overlap, and on a tiny rectangle the
  // lowest number wins. The box is half-open: a centre at 100 with half 4 accepts 96 to 103.
  for (int32_t i = 0; i < 8; ++i) {
    const POINT c = centres[i];
    if (p.x >= c.x - half && p.x < c.x + half && p.y >= c.y - half && p.y < c.y + half) return i + 1;
  }
  // A rectangle over the whole picture cannot be moved.
  if (r.right - r.left >= image.right - image.left && r.bottom - r.top >= image.bottom - image.top) return -1;
  // The body starts 3 pixels inside the frame, so a rectangle 6 pixels wide or less can only be
  // grabbed by its handles.
  if (!(p.x >= r.left + 3 && p.x < r.right - 3 && p.y >= r.top + 3 && p.y < r.bottom - 3)) return -1;
  // A full-frame object can still be resized by its handles, but its body does not take the press.
  return fullFrame ? -1 : 0;
}

int32_t RectHandleCursor(int32_t handle) {
  switch (handle) {
    // Opposite handles share a cursor because they drag along the same line.
    case 1: case 5: return kCursorSizeNWSE;
    case 2: case 6: return kCursorSizeNS;
    case 3: case 7: return kCursorSizeNESW;
    case 4: case 8: return kCursorSizeWE;
    default: return kCursorSizeAll;
  }
}

bool MoveFloatRect(float dx, float dy, float r[4], float w, float h) {
  if (w <= 0 || h <= 0) return false;
  // The shift is shortened instead of clamping each edge, so the size is kept: 10..50 moved by -20
  // moves by -10 and becomes 0..40.
  if (r[0] + dx < 0) dx = -r[0];
  else if (r[2] + dx > w) dx = w - r[2];
  if (r[1] + dy < 0) dy = -r[1];
  else if (r[3] + dy > h) dy = h - r[3];
  // Also false when the rectangle already rests against the border, which lets the caller skip the
  // repaint.
  if (dx == 0 && dy == 0) return false;
  r[0] += dx;
  r[2] += dx;
  r[1] += dy;
  r[3] += dy;
  return true;
}

bool ResizeFloatRect(float dx, float dy, int32_t& handle, float r[4], float w, float h) {
  if (w <= 0 || h <= 0) return false;
  // A corner handle sets one horizontal and one vertical flag, an edge handle just one; handle 0
  // sets none.
  const bool left = handle == 1 || handle == 7 || handle == 8;
  const bool right = handle == 3 || handle == 4 || handle == 5;
  const bool top = handle == 1 || handle == 2 || handle == 3;
  const bool bottom = handle == 5 || handle == 6 || handle == 7;
  if (left) r[0] = std::clamp(r[0] + dx, 0.0f, w);
  if (right) r[2] = std::clamp(r[2] + dx, 0.0f, w);
  if (top) r[1] = std::clamp(r[1] + dy, 0.0f, h);
  if (bottom) r[3] = std::clamp(r[3] + dy, 0.0f, h);
  // Dragging an edge past its opposite turns the rectangle over. With 10..50, handle 4 and dx -45,
  // the right edge lands on 5, the edges swap to 5..10 and the handle becomes 8.
  const bool flipX = r[0] > r[2], flipY = r[1] > r[3];
  if (flipX) std::swap(r[0], r[2]);
  if (flipY) std::swap(r[1], r[3]);
  // The handle follows the edge it was dragging to the other side.
  static const int32_t kMirrorX[9] = {0, 3, 2, 1, 8, 7, 6, 5, 4};
  static const int32_t kMirrorY[9] = {0, 7, 6, 5, 4, 3, 2, 1, 8};
  if (handle >= 1 && handle <= 8) {
    // The two mirrors combine: corner 1 crossing both ways becomes 3 and then 5, the opposite
    // corner.
    if (flipX) handle = kMirrorX[handle];
    if (flipY) handle = kMirrorY[handle];
  }
  // True even if clamping left every edge in place, unlike MoveFloatRect and ResizeFloatRectMin.
  return true;
}

bool ResizeFloatRectMin(float dx, float dy, int32_t handle, float r[4], float w, float h, float minW, float minH) {
  if (w <= 0 || h <= 0) return false;
  const bool left = handle == 1 || handle == 7 || handle == 8;
  const bool right = handle == 3 || handle == 4 || handle == 5;
  const bool top = handle == 1 || handle == 2 || handle == 3;
  const bool bottom = handle == 5 || handle == 6 || handle == 7;
  // Kept so the result can report whether any edge really moved.
  const float before[4] = {r[0], r[1], r[2], r[3]};
  // The dragged edge stops at the minimum size instead of crossing, so the handle never changes
  // and is passed by value. With 10..50, a minimum of 20 and the left edge dragged by +35, it
  // stops at 30, not 45.
  if (left) r[0] = std::min(std::clamp(r[0] + dx, 0.0f, w), r[2] - minW);
  if (right) r[2] = std::max(std::clamp(r[2] + dx, 0.0f, w), r[0] + minW);
  if (top) r[1] = std::min(std::clamp(r[1] + dy, 0.0f, h), r[3] - minH);
  if (bottom) r[3] = std::max(std::clamp(r[3] + dy, 0.0f, h), r[1] + minH);
  return !std::equal(r, r + 4, before);
}

LiveObjectHit HitTestLiveObjects(POINT p, const LiveObjectsInView& o, const RECT& image) {
  LiveObjectHit hit;
  // The calibration line is tested before the rectangles, and its two ends before its body,
  // because the ends also lie near the line.
  if (o.calibration) {
    for (int32_t end = 0; end < 2; ++end) {
      const POINT c = o.calibEnds[end];
      const int32_t h = o.calibEndHalf;
      if (p.x >= c.x - h && p.x < c.x + h && p.y >= c.y - h && p.y < c.y + h)
        return {LiveObject::CalibrationLine, end, kCursorSizeNWSE};
    }
    const LinePoint a{double(o.calibEnds[0].x), double(o.calibEnds[0].y)};
    const LinePoint b{double(o.calibEnds[1].x), double(o.calibEnds[1].y)};
    if (PointNearLine(LinePoint{double(p.x), double(p.y)}, a, b))
      return {LiveObject::CalibrationLine, 2, kCursorMoveShape};
  }
  static const LiveObject kKinds[4] = {LiveObject::Grey, LiveObject::WhiteBalance, LiveObject::Exposure,
                                       LiveObject::Roi};
  // The order of kKinds is the priority where rectangles overlap, and it must match the order of
  // o.rects and o.fullFrame.
  for (int i = 0; i < 4; ++i) {
    if (!o.rects[i]) continue;
    const int32_t h = HitTestRectHandles(p, *o.rects[i], image, o.rectHalf, o.fullFrame[i]);
    if (h >= 0) return {kKinds[i], h, RectHandleCursor(h)};
  }
  return hit;
}

bool NormalizeDragRect(POINT a, POINT b, const RECT& image, RECT& out) {
  // The corners may come in any order. The result is clipped to the image and written even when
  // false is returned, so it can then be empty or inverted.
  out = RECT{std::max(std::min(a.x, b.x), image.left), std::max(std::min(a.y, b.y), image.top),
             std::min(std::max(a.x, b.x), image.right), std::min(std::max(a.y, b.y), image.bottom)};
  return out.left < out.right && out.top < out.bottom;
}

bool SelectionFromViewRect(const RECT& v, const RECT& image, int32_t zoomNum, int32_t zoomDen, float out[4]) {
  if (zoomNum <= 0 || zoomDen <= 0) return false;
  // Edges round to whole image pixels, so a small band can vanish when magnified: at 8/1 a band
  // from 0 to 3 maps to 0 and 0, and the final test rejects it.
  out[0] = float(MulDiv(v.left - image.left, zoomDen, zoomNum));
  out[1] = float(MulDiv(v.top - image.top, zoomDen, zoomNum));
  out[2] = float(MulDiv(v.right - image.left, zoomDen, zoomNum));
  out[3] = float(MulDiv(v.bottom - image.top, zoomDen, zoomNum));
  return !(out[0] >= out[2] || out[3] <= out[1]);
}

POINT HandScroll(POINT scroll, POINT movement, bool hasHorizontalBar, bool hasVerticalBar) {
  // The picture follows the hand, so moving right by 10 lowers the scroll position by 10. An axis
  // without a bar stays at 0, and no upper limit is applied here.
  return POINT{hasHorizontalBar ? std::max(0, scroll.x - movement.x) : 0,
               hasVerticalBar ? std::max(0, scroll.y - movement.y) : 0};
}

// ---------------------------------------------------------------------------
// The view.

POINT ViewMouse::ToView(POINT client) const {
  // Adding the scroll position makes the point independent of scrolling, as the image rectangle
  // is.
  const POINT s = host_.ScrollPosition();
  return POINT{client.x + s.x, client.y + s.y};
}

POINT ViewMouse::ToImage(POINT view) const {
  const RECT image = host_.ImageRect();
  // The lower limit of 1 keeps MulDiv from dividing by zero.
  const int32_t num = std::max(1, host_.ZoomNum()), den = std::max(1, host_.ZoomDen());
  return POINT{MulDiv(view.x - image.left, den, num), MulDiv(view.y - image.top, den, num)};
}

RECT ViewMouse::DragRect() const {
  RECT r{};
  // The return value can be ignored because InvalidateSelectionFrame skips an empty or inverted
  // rectangle.
  NormalizeDragRect(f_.toolRect[0], f_.toolRect[1], host_.ImageRect(), r);
  return r;
}

// The frame of a selection or band and its handles: four strips.
void ViewMouse::InvalidateSelectionFrame(const RECT& v) {
  if (v.right <= v.left || v.bottom <= v.top) return;
  // The rectangle arrives in view coordinates, while the window is invalidated in client
  // coordinates, so the scroll position comes off again.
  const POINT s = host_.ScrollPosition();
  // The strips must cover the larger of the two handle sizes plus 2 pixels, or pieces of handles
  // would stay behind after a move.
  const int32_t m = std::max(host_.RectHandleHalf(), HandleHalfSize) + 2;
  const RECT c{v.left - s.x, v.top - s.y, v.right - s.x, v.bottom - s.y};
  host_.InvalidateClient(RECT{c.left - m, c.top - m, c.right + m, c.top + m});
  host_.InvalidateClient(RECT{c.left - m, c.bottom - m, c.right + m, c.bottom + m});
  host_.InvalidateClient(RECT{c.left - m, c.top - m, c.left + m, c.bottom + m});
  host_.InvalidateClient(RECT{c.right - m, c.top - m, c.right + m, c.bottom + m});
  // The handles at the edge middles lie on these strips too.
}

namespace {
// The lines of the cross cursor at client point p.
template <typename Fn>
void ForEachCrossLine(POINT p, const RECT& client, int32_t horz, int32_t vert, Fn fn) {
  // A distance of 0 means one line through the point, a positive one a pair at that distance on
  // either side, and a negative one none. Each strip is 3 pixels wide around its line: p.x 100
  // with vert 20 gives 79..82 and 119..122.
  if (vert == 0) fn(RECT{p.x - 1, 0, p.x + 2, client.bottom});
  if (vert > 0) {
    fn(RECT{p.x - vert - 1, 0, p.x - vert + 2, client.bottom});
    fn(RECT{p.x + vert - 1, 0, p.x + vert + 2, client.bottom});
  }
  if (horz == 0) fn(RECT{0, p.y - 1, client.right, p.y + 2});
  if (horz > 0) {
    fn(RECT{0, p.y - horz - 1, client.right, p.y - horz + 2});
    fn(RECT{0, p.y + horz - 1, client.right, p.y + horz + 2});
  }
}
}  // namespace

void ViewMouse::MoveCross(POINT client) {
  const int32_t horz = host_.CrossHorizontal(), vert = host_.CrossVertical();
  if (horz < 0 && vert < 0) return;
  const RECT c = host_.ClientRect();
  auto invalidate = [this](const RECT& r) { host_.InvalidateClient(r); };
  // The old lines are invalidated before crossPoint is overwritten; afterwards their position
  // would be lost and they would stay on screen.
  if (f_.crossDrawn) ForEachCrossLine(f_.crossPoint, c, horz, vert, invalidate);
  f_.crossDrawn = 1;
  f_.crossPoint = client;
  ForEachCrossLine(client, c, horz, vert, invalidate);
}

void ViewMouse::HideCross() {
  if (!f_.crossDrawn) return;
  // Clearing the flag also stops the next MoveCross from invalidating a position that no longer
  // shows a cross.
  f_.crossDrawn = 0;
  auto invalidate = [this](const RECT& r) { host_.InvalidateClient(r); };
  ForEachCrossLine(f_.crossPoint, host_.ClientRect(), host_.CrossHorizontal(), host_.CrossVertical(), invalidate);
}

void ViewMouse::OnLButtonDown(uint32_t keys, POINT client) {
  if (!host_.HasContent()) return;
  // Overlay modes get the press first; whatever they take reaches neither the tools nor the
  // selection.
  if (host_.OverlayPress(keys, client)) return;
  // Shift or Ctrl outside measure mode arms a drag-out of the picture; a
  // live view that cannot grab that kind now takes the press as usual.
  if (f_.mouseMode != kMouseMeasure && (keys & (kMouseKeyShift | kMouseKeyControl)) && !host_.AnyCapture() &&
      (host_.IsImageView() || host_.ArmLiveDragOut(keys))) {
    // Nothing is dragged yet. OnMouseMove starts the drag-out once the pointer has gone far
    // enough, and it needs the capture to do so.
    host_.CaptureMouse();
    f_.dragPending = 1;
    f_.dragPressPoint = client;
    return;
  }
  const POINT view = ToView(client);
  const RECT image = host_.ImageRect();
  if (host_.IsAstronomy() && IsReticleMouseMode(f_.mouseMode)) {
    // The reticle jumps to the press, also outside the picture, and follows
    // the drag.
    host_.CaptureMouse();
    host_.SetReticleCentre(ToImage(view));
    return;
  }
  // The widened test lets handles that stick out over the picture's border be pressed, while
  // starting a band or a pan needs a point truly inside.
  const bool near = PointInRect(view, image, HandleHalfSize);
  const bool inside = near && PointInRect(view, image);
  if (near && host_.LiveObjectPress(client)) return;
  auto claim = [&](int32_t cursor) {
    // Both corners start at the press. For a new band they are its two corners; for a handle drag
    // toolRect[1] serves as the last pointer position.
    f_.toolRect[0] = f_.toolRect[1] = view;
    host_.SetCursor(cursor);
    host_.CaptureMouse();
  };
  switch (f_.mouseMode) {
    case kMouseTrack:
      // Without a scroll bar there is nothing to pan, so the mouse is not captured.
      if (inside && (host_.HasScrollBar(true) || host_.HasScrollBar(false))) {
        panning_ = true;
        panLast_ = client;
        host_.SetCursor(kCursorHandClosed);
        host_.CaptureMouse();
      }
      return;
    case kMouseImageSelect: {
      // Reset first, so a press that misses every handle is treated as drawing a new band.
      f_.hitHandle = -1;
      if (f_.flags & kMouseSelectionShown) {
        const RECT sel = SelectionViewRect(f_.selectionRect, ViewZoom{host_.ZoomNum(), host_.ZoomDen()}, image);
        const int32_t h = HitTestRectHandles(view, sel, image, host_.RectHandleHalf(), false);
        // An existing selection is tested before the inside check, so its handles can be grabbed
        // even just outside the picture.
        if (h >= 0) {
          f_.hitHandle = h;
          claim(RectHandleCursor(h));
          return;
        }
      }
      if (inside) {
        claim(kCursorCross);
        f_.flags |= kMouseSelectionDragging;
      }
      return;
    }
    case kMouseMeasure: {
      if (CurrentToolId() == kToolSelect) host_.UpdateLabelLayout();
      LayerDocument* d = host_.Layers();
      if (!d) return;
      const int32_t tool = CurrentToolId();
      // Drawing needs a current layer, so the first existing one is chosen or a new one is added.
      // Tool 0 is left out and creates nothing.
      if (!d->currentLayer && tool >= 1 && tool < kToolCount) {
        if (d->LayerCount() > 0) d->SetCurrentLayer(0);
        else d->AddLayer(nullptr);
      }
      // Tested again because the block above may have changed the current layer.
      if (d->currentLayer) GetCurrentTool()->OnLButtonDown(host_, keys, client);
      return;
    }
    default:
      return;
  }
}

void ViewMouse::OnMouseMove(uint32_t keys, POINT client) {
  if (!host_.HasContent()) return;
  if (f_.dragPending) {
    if (!host_.HasCapture()) return;
    const SIZE d = host_.DragDistance();
    // Reaching the distance on either axis is enough: with 4 x 4, a move of (4, 0) starts the
    // drag.
    if (std::abs(client.x - f_.dragPressPoint.x) >= d.cx || std::abs(client.y - f_.dragPressPoint.y) >= d.cy) {
      // The flag and the capture go before StartDragOut, so the same press cannot start a second
      // drag.
      f_.dragPending = 0;
      host_.ReleaseMouse();
      host_.StartDragOut();
    }
    return;
  }
  const POINT view = ToView(client);
  const RECT image = host_.ImageRect();
  // The point (-1, -1) reports that the pointer is off the picture.
  host_.SendCursorPosition(PointInRect(view, image) ? client : POINT{-1, -1});
  // Outside the picture the move goes on to the handlers below, so the reticle keeps its last
  // centre until the pointer returns.
  if (host_.IsAstronomy() && IsReticleMouseMode(f_.mouseMode) && PointInRect(view, image)) {
    host_.SetCursor(kCursorCross);
    if (host_.HasCapture()) host_.SetReticleCentre(ToImage(view));
    return;
  }
  if (host_.OverlayMove(keys, client)) return;
  if (host_.LiveObjectMove(client)) return;
  if (panning_) {
    // Measured in client coordinates: scrolling shifts the view point under a still pointer, which
    // would feed the pan back into itself.
    const POINT movement{client.x - panLast_.x, client.y - panLast_.y};
    if (movement.x == 0 && movement.y == 0) return;
    panLast_ = client;
    host_.ScrollTo(HandScroll(host_.ScrollPosition(), movement, host_.HasScrollBar(true), host_.HasScrollBar(false)));
    return;
  }
  switch (f_.mouseMode) {
    case kMouseTrack:
      host_.SetCursor(kCursorHandOpen);
      return;
    case kMouseImageSelect: {
      const ViewZoom zoom{host_.ZoomNum(), host_.ZoomDen()};
      // Without capture this is only hovering, so just the cursor changes to show what a press
      // would grab.
      if (!host_.HasCapture()) {
        int32_t cursor = kCursorCross;
        if (f_.flags & kMouseSelectionShown) {
          const RECT sel = SelectionViewRect(f_.selectionRect, zoom, image);
          const int32_t h = HitTestRectHandles(view, sel, image, host_.RectHandleHalf(), false);
          if (h >= 0) cursor = RectHandleCursor(h);
        }
        host_.SetCursor(cursor);
        return;
      }
      if (f_.hitHandle < 0) {
        if (!(f_.flags & kMouseSelectionDragging)) return;
        // The old band must be read before toolRect[1] moves, as both frames need repainting.
        const RECT before = DragRect();
        f_.toolRect[1] = view;
        RECT after{};
        if (NormalizeDragRect(f_.toolRect[0], f_.toolRect[1], image, after)) {
          // The old selection goes while a new one is drawn.
          if (f_.flags & kMouseSelectionShown) {
            f_.flags &= ~kMouseSelectionShown;
            InvalidateSelectionFrame(SelectionViewRect(f_.selectionRect, zoom, image));
          }
          InvalidateSelectionFrame(before);
          InvalidateSelectionFrame(after);
        }
        return;
      }
      // Handle drags work with the step since the last move, so toolRect[1] advances each time.
      const POINT d{view.x - f_.toolRect[1].x, view.y - f_.toolRect[1].y};
      f_.toolRect[1] = view;
      if (d.x == 0 && d.y == 0) return;
      // Steps are converted to image pixels as floats: at 4/1 a 3 pixel move is 0.75. Keeping the
      // fraction lets slow drags add up instead of rounding away.
      const float scale = float(std::max(1, zoom.den)) / float(std::max(1, zoom.num));
      const float dx = float(d.x) * scale, dy = float(d.y) * scale;
      if (std::fabs(dx) < 0.01f && std::fabs(dy) < 0.01f) return;
      const SIZE pic = host_.PictureSize();
      const RECT before = SelectionViewRect(f_.selectionRect, zoom, image);
      bool changed = false;
      if (f_.hitHandle == 0) {
        changed = MoveFloatRect(dx, dy, f_.selectionRect, float(pic.cx), float(pic.cy));
      } else {
        const int32_t old = f_.hitHandle;
        changed = ResizeFloatRect(dx, dy, f_.hitHandle, f_.selectionRect, float(pic.cx), float(pic.cy));
        // ResizeFloatRect may have switched the handle when an edge crossed over, and the cursor
        // has to follow.
        if (f_.hitHandle != old) host_.SetCursor(RectHandleCursor(f_.hitHandle));
      }
      if (!changed) return;
      InvalidateSelectionFrame(before);
      InvalidateSelectionFrame(SelectionViewRect(f_.selectionRect, zoom, image));
      return;
    }
    case kMouseMeasure: {
      if (CurrentToolId() == kToolSelect) host_.UpdateLabelLayout();
      LayerDocument* d = host_.Layers();
      if (d) GetCurrentTool()->OnMouseMove(host_, keys, client);
      // The cross follows the pointer even when there are no layers for a tool to work on.
      MoveCross(client);
      return;
    }
    default:
      return;
  }
}

void ViewMouse::EndMouseAction(POINT client, bool commit) {
  // The owners are asked in turn and the first that held the action ends it; commit false abandons
  // it where that can be undone.
  if (host_.OverlayRelease(client, commit)) return;
  // The pointer never went far enough, so the press ends without a drag-out.
  if (f_.dragPending) {
    f_.dragPending = 0;
    host_.ReleaseMouse();
    return;
  }
  if (panning_) {
    panning_ = false;
    host_.ReleaseMouse();
    host_.SetCursor(kCursorHandOpen);
    return;
  }
  // The reticle was already moved during the drag, so there is nothing left to commit or take
  // back.
  if (IsReticleMouseMode(f_.mouseMode)) {
    host_.ReleaseMouse();
    return;
  }
  if (host_.LiveObjectRelease(client, commit)) return;
  if (f_.mouseMode == kMouseImageSelect) {
    host_.ReleaseMouse();
    if (f_.flags & kMouseSelectionDragging) {
      // Taken before the final point replaces toolRect[1], since this is the frame last drawn and
      // the one to erase.
      const RECT band = DragRect();
      if (commit) {
        f_.toolRect[1] = ToView(client);
        RECT r{};
        const RECT image = host_.ImageRect();
        float sel[4];
        if (NormalizeDragRect(f_.toolRect[0], f_.toolRect[1], image, r) &&
            SelectionFromViewRect(r, image, host_.ZoomNum(), host_.ZoomDen(), sel)) {
          // Copied only after both checks pass, so a plain click or a band that rounds to nothing
          // leaves the stored rectangle unchanged.
          std::copy(sel, sel + 4, f_.selectionRect);
          f_.flags |= kMouseSelectionShown;
          InvalidateSelectionFrame(r);
        }
      }
      // Done on cancel as well, otherwise the next move under capture would continue the old band.
      f_.flags &= ~kMouseSelectionDragging;
      InvalidateSelectionFrame(band);
    }
    f_.hitHandle = -1;
    return;
  }
  if (f_.mouseMode == kMouseMeasure && !host_.IsAstronomy()) {
    LayerDocument* d = host_.Layers();
    if (CurrentToolId() == kToolSelect) host_.UpdateLabelLayout();
    if (d && d->currentLayer) {
      // An abandoned drag must not reach OnLButtonUp, which would finish the shape.
      if (commit) GetCurrentTool()->OnLButtonUp(host_);
      else AbandonToolDrag(host_);
    }
  }
  host_.ReleaseMouse();
}

void ViewMouse::OnRButtonDown(uint32_t keys, POINT client) {
  if (f_.mouseMode == kMouseImageSelect) {
    if (f_.flags & kMouseSelectionShown) {
      // Only the flag is cleared; the coordinates stay and are needed for the repaint below.
      f_.flags &= ~kMouseSelectionShown;
      InvalidateSelectionFrame(
          SelectionViewRect(f_.selectionRect, ViewZoom{host_.ZoomNum(), host_.ZoomDen()}, host_.ImageRect()));
    }
    return;
  }
  if (f_.mouseMode != kMouseMeasure) return;
  LayerDocument* d = host_.Layers();
  // With a current layer the tool decides what a right press means; without one the press leaves
  // measure mode.
  if (d && d->currentLayer)
    GetCurrentTool()->OnRButtonDown(host_, keys, client);
  else
    Track();
}

bool ViewMouse::OnKeyDown(int32_t key, int32_t step, bool control) {
  if (f_.mouseMode != kMouseMeasure) return false;
  LayerDocument* d = host_.Layers();
  // Keys belong to a tool only while a layer is current; otherwise false reports them as unused.
  if (!d || !d->currentLayer) return false;
  return GetCurrentTool()->OnKeyDown(host_, key, step, control);
}

void ViewMouse::CancelViewModes() {
  CancelAllToolShapes();
  // With commit false the point is not turned into a selection, so its value does not matter
  // there.
  EndMouseAction(POINT{0, 0}, false);
}

// ---------------------------------------------------------------------------
// Commands.

// A shape half placed would stay half made under another mode or tool.
bool ViewMouse::CancelPlacingFirst() {
  if (!IsAnyToolPlacing()) return false;
  CancelAllToolShapes();
  return true;
}

void ViewMouse::Track() {
  if (!host_.HasContent() || f_.mouseMode == kMouseTrack) return;
  // Must come before the mode changes, while the half-placed shape still belongs to the active
  // tool.
  CancelPlacingFirst();
  host_.EndOverlayModes();
  f_.mouseMode = kMouseTrack;
  // Only measure mode moves the cross, so it would stay frozen on screen in another mode.
  HideCross();
  host_.StoreLastMouseMode(kMouseTrack);
  host_.InvalidateAll();
}

void ViewMouse::ImageSelect() {
  if (!host_.HasContent()) return;
  if (f_.mouseMode != kMouseImageSelect) {
    CancelPlacingFirst();
    host_.EndOverlayModes();
    f_.mouseMode = kMouseImageSelect;
    host_.StoreLastMouseMode(kMouseImageSelect);
    // Dropping the current layer makes SelectAll and the command states refer to the picture
    // selection instead of to shapes.
    if (!host_.IsAstronomy())
      if (LayerDocument* d = host_.Layers()) d->SetCurrentLayer(-1);
    HideCross();
    host_.InvalidateAll();
  }
  // Choosing Image Select again clears the selection.
  if (f_.flags & kMouseSelectionShown) {
    f_.flags &= ~kMouseSelectionShown;
    host_.InvalidateAll();
  }
}

void ViewMouse::SelectTool(int32_t toolId) {
  if (!host_.HasContent() || toolId < 0 || toolId >= kToolCount) return;
  LayerDocument* d = host_.Layers();
  // Selecting objects needs a layer to exist; the other tools can start without one, since a press
  // creates it.
  if (toolId == kToolSelect && (!d || d->LayerCount() == 0)) return;
  CancelPlacingFirst();
  host_.EndOverlayModes();
  f_.mouseMode = kMouseMeasure;
  ForgetPolyLastClick();
  host_.StoreLastMouseMode(kMouseMeasure);
  SetCurrentToolId(toolId);
  if (toolId == kToolSelect && d && !d->currentLayer) d->SetCurrentLayer(0);
}

void ViewMouse::SelectAll() {
  LayerDocument* d = host_.Layers();
  // With a current layer the command selects its shapes; in an astronomy view or without such a
  // layer it selects the whole picture.
  if (host_.IsAstronomy() || !d || !d->currentLayer) {
    if (!host_.HasContent()) return;
    const SIZE pic = host_.PictureSize();
    f_.selectionRect[0] = 0;
    f_.selectionRect[1] = 0;
    f_.selectionRect[2] = float(pic.cx);
    f_.selectionRect[3] = float(pic.cy);
    // Ends a band in progress, so releasing the button does not replace the full selection.
    f_.flags &= ~kMouseSelectionDragging;
    f_.flags |= kMouseSelectionShown;
    host_.InvalidateAll();
    return;
  }
  d->currentLayer->SelectAll();
}

void ViewMouse::SelectNone() {
  LayerDocument* d = host_.Layers();
  // Shapes and the picture selection are both cleared, whichever of them SelectAll would have
  // used.
  if (d && d->currentLayer && d->selection) d->selection->SelectShape(nullptr, true, false);
  if (f_.flags & kMouseSelectionShown) {
    f_.flags &= ~kMouseSelectionShown;
    host_.InvalidateAll();
  }
}

void ViewMouse::AddScaleBar() {
  LayerDocument* d = host_.Layers();
  if (host_.IsAstronomy() || !host_.HasContent() || !d) return;
  const RECT c = host_.ClientRect();
  // The bar is placed at the middle of the visible area, converted from client to view and then to
  // image pixels.
  const POINT view = ToView(POINT{(c.left + c.right) / 2, (c.top + c.bottom) / 2});
  d->AddScaleBar(ToImage(view));
  host_.InvalidateAll();
}

bool ViewMouse::IsMouseCommand(int command) const {
  switch (command) {
    case kCmdTrack: case kCmdImageSelect: case kCmdSelectAll: case kCmdSelectNone: case kCmdScaleBar:
    case kGroupAngle: case kGroupVertical: case kGroupCircle: case kGroupTwoCircles:
      return true;
    default:
      return ToolIdOfCommand(command) >= 0;
  }
}

bool ViewMouse::RunCommand(int command) {
  switch (command) {
    case kCmdTrack: Track(); return true;
    case kCmdImageSelect: ImageSelect(); return true;
    case kCmdSelectAll: SelectAll(); return true;
    case kCmdSelectNone: SelectNone(); return true;
    case kCmdScaleBar: AddScaleBar(); return true;
    default: break;
  }
  const int32_t tool = ToolIdOfCommand(command);
  if (tool < 0) return false;
  SelectTool(tool);
  return true;
}

bool ViewMouse::IsCommandEnabled(int command) const {
  const bool content = host_.HasContent();
  LayerDocument* d = host_.Layers();
  // The same condition SelectAll uses to choose between shapes and picture; the two must agree or
  // the command would be enabled for the wrong target.
  const bool layerMode = !host_.IsAstronomy() && d && d->currentLayer;
  switch (command) {
    case kCmdSelectAll:
      return layerMode ? d->currentLayer->ShapeCount() > 0 : content;
    case kCmdSelectNone:
      return layerMode ? d->currentLayer->ShapeCount() > 0 : (f_.flags & kMouseSelectionShown) != 0;
    case kCmdObjectSelect:
      // Any layer will do, current or not, because SelectTool makes the first one current when
      // needed.
      return content && d && d->LayerCount() > 0;
    case kCmdScaleBar:
      return content && !host_.IsAstronomy();
    default:
      return content && IsMouseCommand(command);
  }
}

bool ViewMouse::IsCommandChecked(int command) const {
  switch (command) {
    case kCmdTrack: return f_.mouseMode == kMouseTrack;
    case kCmdImageSelect: return f_.mouseMode == kMouseImageSelect;
    case kGroupAngle: case kGroupVertical: case kGroupCircle: case kGroupTwoCircles:
      // A group shows its tool pressed whatever the mouse mode.
      return host_.HasContent() && IsToolInGroup(command, CurrentToolId());
    default: {
      const int32_t tool = ToolIdOfCommand(command);
      // The tool id survives a change to another mouse mode, so the mode is tested too; otherwise
      // a tool would look active while panning.
      return tool >= 0 && f_.mouseMode == kMouseMeasure && CurrentToolId() == tool;
    }
  }
}
