// The objects over a picture that take the left button before the mouse
// mode: the calibration line of the calibration dialog (any view), and on a
// live view the grey-calibration rectangle and the camera's white-balance,
// exposure and ROI rectangles. A press grabs one, a move drags it, the
// release ends the drag. The white-balance and exposure rectangles reach the
// camera at every step; the ROI only when the ROI panel applies it. UI
// thread only.
#include <algorithm>
#include <cmath>

#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/placing_view.h"
#include "app/view/engine/live_tools.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_cursors.h"

namespace {

// The rectangle of an overlay kind in view points (the image rectangle's
// origin added), as it is drawn.
bool OverlayViewRect(const CScopeView& view, int kind, const RECT& image, RECT& out) {
  if (!view.GetOverlayViewRect(kind, &out)) return false;
  out.left += image.left;
  out.right += image.left;
  out.top += image.top;
  out.bottom += image.top;
  return true;
}

// Covers the whole live frame: such a rectangle resizes but never moves.
bool CoversFrame(const float r[4]) {
  const LiveGeometry& g = TheLiveGeometry();
  constexpr float kEpsilon = 1.1920929e-7f;
  return float(g.Width()) - (r[2] - r[0]) < kEpsilon && float(g.Height()) - (r[3] - r[1]) < kEpsilon;
}

struct ObjectsInView {
  LiveObjectsInView objects;
  RECT rects[4]{};
  RECT image{};
};

void CollectObjects(const CScopeView& view, ObjectsInView& o) {
  view.GetImageRect(&o.image);
  o.objects.rectHalf = std::max(1, view.FromDIP(5));
  o.objects.calibEndHalf = std::max(1, view.FromDIP(6));
  if (view.calibDialog) {
    o.objects.calibration = true;
    CalibrationLineEnds(view.calibLine, o.image, std::max(1, view.zoomNum), std::max(1, view.zoomDen),
                        o.objects.calibEnds);
  }
  if (view.kind != kViewLive) return;
  // Kinds as the overlays count them: 3 grey, 1 white balance, 0 exposure,
  // 2 ROI; tried in the order grey, white balance, exposure, ROI.
  const int kinds[4] = {3, 1, 0, 2};
  for (int i = 0; i < 4; ++i) {
    if (kinds[i] == 3 && !view.greyDialog) continue;
    if (kinds[i] == 2 && !TheLiveGeometry().roiSupported) continue;
    if (!OverlayViewRect(view, kinds[i], o.image, o.rects[i])) continue;
    o.objects.rects[i] = &o.rects[i];
    float r[4];
    view.GetOverlayRect(kinds[i], r);
    o.objects.fullFrame[i] = CoversFrame(r);
  }
}

LiveObjectHit HitObject(const CScopeView& view, POINT client) {
  ObjectsInView o;
  CollectObjects(view, o);
  const POINT s = view.ScrollPosition();
  return HitTestLiveObjects(POINT{client.x + s.x, client.y + s.y}, o.objects, o.image);
}

}  // namespace

bool CScopeView::PressLiveObject(POINT client) {
  awbHandle = aeHandle = roiHandle = calibHandle = -1;
  if (ToolPlacingWindow) return false;
  const LiveObjectHit hit = HitObject(*this, client);
  switch (hit.object) {
    case LiveObject::None: return false;
    case LiveObject::CalibrationLine: calibHandle = hit.handle; break;
    case LiveObject::Grey: greyHandle = hit.handle; break;
    case LiveObject::WhiteBalance: awbHandle = hit.handle; break;
    case LiveObject::Exposure: aeHandle = hit.handle; break;
    case LiveObject::Roi: roiHandle = hit.handle; break;
  }
  const POINT s = ScrollPosition();
  toolRect[0] = toolRect[1] = POINT{client.x + s.x, client.y + s.y};
  SetCursor(ViewCursor(hit.cursor));
  if (!HasCapture()) CaptureMouse();
  return true;
}

bool CScopeView::MoveLiveObject(POINT client) {
  if (!wxWindow::GetCapture()) {
    // Hover: the handle's cursor over an object near the picture.
    if (ToolPlacingWindow) return false;
    RECT image;
    GetImageRect(&image);
    const POINT s = ScrollPosition();
    if (!PointInRect(POINT{client.x + s.x, client.y + s.y}, image, HandleHalfSize)) return false;
    const LiveObjectHit hit = HitObject(*this, client);
    if (hit.object == LiveObject::None) return false;
    SetCursor(ViewCursor(hit.cursor));
    return true;
  }
  if (!HasCapture()) return false;
  if (calibHandle >= 0 && calibDialog) {
    DragCalibrationLine(client);
    return true;
  }
  if (greyHandle >= 0 && greyDialog) {
    DragGreyRect(client);
    return true;
  }
  if (awbHandle >= 0 || aeHandle >= 0 || roiHandle >= 0) {
    DragOverlayRect(client);
    return true;
  }
  return false;
}

bool CScopeView::ReleaseLiveObject(POINT client, bool commit) {
  const auto release = [this] {
    if (HasCapture()) ReleaseMouse();
  };
  if (calibDialog && calibHandle >= 0) {
    release();
    if (commit) DragCalibrationLine(client);
    calibHandle = -1;
    if (auto* sink = dynamic_cast<ICalibrationLineSink*>(calibDialog)) sink->SetMeasuredLine(calibLine);
    return true;
  }
  if (greyDialog && greyHandle >= 0) {
    release();
    if (commit) DragGreyRect(client);
    greyHandle = -1;
    return true;
  }
  if (awbHandle >= 0 || aeHandle >= 0 || roiHandle >= 0) {
    release();
    if (commit) DragOverlayRect(client);
    awbHandle = aeHandle = roiHandle = -1;
    return true;
  }
  return false;
}

namespace {
// The pointer's movement since the last step in picture pixels; false when
// it did not move (enough).
template <typename T>
bool DragDelta(CScopeView& view, POINT client, T& dx, T& dy) {
  const POINT s = view.ScrollPosition();
  const POINT p{client.x + s.x, client.y + s.y};
  const POINT d{p.x - view.toolRect[1].x, p.y - view.toolRect[1].y};
  view.toolRect[1] = p;
  if (d.x == 0 && d.y == 0) return false;
  const T scale = T(std::max(1, view.zoomDen)) / T(std::max(1, view.zoomNum));
  dx = T(d.x) * scale;
  dy = T(d.y) * scale;
  return !(std::fabs(dx) < T(0.01) && std::fabs(dy) < T(0.01));
}
}  // namespace

void CScopeView::DragOverlayRect(POINT client) {
  float dx = 0, dy = 0;
  if (!DragDelta(*this, client, dx, dy)) return;
  const LiveGeometry& g = TheLiveGeometry();
  const float w = float(g.Width()), h = float(g.Height());
  const bool sdk = frame && frame->live && frame->live->source.kind == kSourceSdkCamera;
  const auto step = [&](float* rect, int32_t& handle, bool keepSize) {
    if (handle == 0) return MoveFloatRect(dx, dy, rect, w, h);
    if (keepSize) return ResizeFloatRectMin(dx, dy, handle, rect, w, h);
    const int32_t old = handle;
    const bool changed = ResizeFloatRect(dx, dy, handle, rect, w, h);
    if (handle != old) SetCursor(ViewCursor(RectHandleCursor(handle)));
    return changed;
  };
  if (awbHandle >= 0) {
    // Only an SDK camera's white-balance rectangle may shrink and flip: a
    // device's stays at least 48 x 32.
    if (step(awbRect, awbHandle, !sdk)) SendAwbRect();
  } else if (aeHandle >= 0) {
    if (step(aeRect, aeHandle, false)) SendAeRect();
  } else if (roiHandle >= 0) {
    // The camera gets the ROI when the ROI panel applies it.
    step(roiRect, roiHandle, false);
  }
  Refresh();
}

void CScopeView::DragGreyRect(POINT client) {
  float dx = 0, dy = 0;
  if (!DragDelta(*this, client, dx, dy)) return;
  const LiveGeometry& g = TheLiveGeometry();
  const float w = float(g.Width()), h = float(g.Height());
  if (greyHandle == 0) {
    MoveFloatRect(dx, dy, greyRect, w, h);
  } else {
    const int32_t old = greyHandle;
    ResizeFloatRect(dx, dy, greyHandle, greyRect, w, h);
    if (greyHandle != old) SetCursor(ViewCursor(RectHandleCursor(greyHandle)));
  }
  if (auto* sink = dynamic_cast<IGreyRectSink*>(greyDialog)) {
    sink->SetMeasuredRect(RECT{LONG(greyRect[0]), LONG(greyRect[1]), LONG(greyRect[2]), LONG(greyRect[3])});
  }
  Refresh();
}

void CScopeView::DragCalibrationLine(POINT client) {
  double dx = 0, dy = 0;
  if (!DragDelta(*this, client, dx, dy)) return;
  MoveCalibrationLine(calibHandle, dx, dy);
}
