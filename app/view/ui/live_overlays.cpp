// The live view's overlay rectangles (auto exposure, white balance, ROI,
// grey calibration): kept in step with the camera, mirrored between the
// picture's and the sensor's orientation, drawn with their labels; and the
// ROI applied to the camera. UI thread only.
#include <wx/dc.h>

#include <algorithm>
#include <cmath>

#include "app/view/engine/overlay_edit.h"
#include "app/view/engine/roi_rect.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/controls/frame_hooks.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

FloatRect ToFloat(const float r[4]) { return {r[0], r[1], r[2], r[3]}; }
void FromFloat(const FloatRect& r, float out[4]) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right;
  out[3] = r.bottom;
}
FloatRect FromRect(const RECT& r) {
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
          static_cast<float>(r.bottom)};
}

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The session stays owned by the view's frame, so the pointer is only borrowed. It is null when
// the view has no frame or the frame has no live session, and callers test for that.
LiveSession* SessionOf(const CScopeView& view) { return view.frame ? view.frame->live.get() : nullptr; }

// The cast holds only because the source kind is checked first. The result is null for other
// sources as well as for a missing session or camera, so a null test is enough to choose the SDK
// path.
IVexolar* SdkCamera(const CScopeView& view) {
  LiveSession* live = SessionOf(view);
  return live && live->source.kind == kSourceSdkCamera ? static_cast<IVexolar*>(live->camera) : nullptr;
}

// Besides the kind of device this requires an open capture handle, so code behind this test can
// use the session and its handle without checking them again.
bool FbsDevice(const CScopeView& view) {
  LiveSession* live = SessionOf(view);
  return live && live->source.kind == kSourceVideoDevice && live->fbsDevice && live->captureHandle;
}


// The middle auxiliary rectangle of the region of interest, in the picture's
// coordinates: inside an active region they start at its origin.
FloatRect MiddleOfRoi(const FloatRect& roi) {
  const LiveGeometry& g = TheLiveGeometry();
  FloatRect m = MiddleAuxRect(roi);
  // The region must come in sensor coordinates here, because its origin is taken off the result.
  // With an origin of x = 400, a middle rectangle from 600 to 700 on the sensor becomes 200 to 300
  // in the picture.
  if (g.roiActive) {
    m.left -= float(g.roiOrigin[0]);
    m.right -= float(g.roiOrigin[0]);
    m.top -= float(g.roiOrigin[1]);
    m.bottom -= float(g.roiOrigin[1]);
  }
  return m;
}
}  // namespace

// Mirrors a rectangle within the current frame according to the flips the source reports. A flip
// that cannot be read counts as off, and a source of another kind leaves both off. Mirroring twice
// gives back the start, so the same call also turns sensor orientation into picture orientation,
// as RefreshAuxRects uses it. The ROI origin is not handled here.
void CScopeView::MapRectToSensor(const float in[4], float out[4]) const {
  bool h = false, v = false;
  if (IVexolar* camera = SdkCamera(*this)) {
    int flip = 0;
    if (SUCCEEDED(camera->get_HFlip(&flip))) h = flip != 0;
    flip = 0;
    if (SUCCEEDED(camera->get_VFlip(&flip))) v = flip != 0;
  } else if (FbsDevice(*this)) {
    int flip = 0;
    if (framix_get_fbs(SessionOf(*this)->captureHandle, 3, &flip) >= 0) h = flip != 0;
    flip = 0;
    if (framix_get_fbs(SessionOf(*this)->captureHandle, 4, &flip) >= 0) v = flip != 0;
  }
  const LiveGeometry& g = TheLiveGeometry();
  // The input is copied into a FloatRect before the output is written, so a caller may pass the
  // same array for both.
  FromFloat(MirrorRect(ToFloat(in), h, v, static_cast<float>(g.Width()), static_cast<float>(g.Height())), out);
}

// Reads the rectangles back from the source and brings them into picture coordinates. For an SDK
// camera the order is fixed: read, replace those outside the ROI, take off the ROI origin, then
// mirror within the frame. A failed read keeps the rectangle the view already had.
void CScopeView::RefreshAuxRects() {
  const LiveGeometry& g = TheLiveGeometry();
  if (IVexolar* camera = SdkCamera(*this)) {
    RECT r{};
    if (SUCCEEDED(camera->get_AWBAuxRect(&r))) FromFloat(FromRect(r), awbRect);
    if (SUCCEEDED(camera->get_AEAuxRect(&r))) FromFloat(FromRect(r), aeRect);
    unsigned x = 0, y = 0, w = 0, h = 0;
    // Until the end of this branch roiRect holds the camera's region in sensor coordinates. The
    // inside tests and the two reset methods below depend on that; afterwards it is set to the
    // whole frame.
    if (SUCCEEDED(camera->get_Roi(&x, &y, &w, &h)))
      FromFloat({float(x), float(y), float(x + w), float(y + h)}, roiRect);
    if (g.roiActive) {
      if (!RectInside(ToFloat(awbRect), ToFloat(roiRect))) ResetAwbRect();
      if (!RectInside(ToFloat(aeRect), ToFloat(roiRect))) ResetAeRect();
      // Both rectangles are still in sensor coordinates at this point, including one just reset,
      // since the reset reads it back from the camera. With an origin of x = 400, a span of 500 to
      // 700 becomes 100 to 300.
      for (float* rect : {awbRect, aeRect}) {
        rect[0] -= float(g.roiOrigin[0]);
        rect[2] -= float(g.roiOrigin[0]);
        rect[1] -= float(g.roiOrigin[1]);
        rect[3] -= float(g.roiOrigin[1]);
      }
    }
    // Inside the picture the selection starts again as the full frame, from which the user drags
    // the next ROI.
    FromFloat({0, 0, float(g.Width()), float(g.Height())}, roiRect);
    MapRectToSensor(awbRect, awbRect);
    MapRectToSensor(aeRect, aeRect);
    return;
  }
  if (FbsDevice(*this)) {
    const float w = float(g.videoSize[0]), h = float(g.videoSize[1]);
    // The middle fifth of each side: for a 1920 x 1080 video that is 768, 432 to 1152, 648. It is
    // centred, so a flip of the video frame would not change it and it is stored without
    // mirroring.
    const FloatRect fallback{0.4f * w, 0.4f * h, 0.6f * w, 0.6f * h};
    int v[4] = {0, 0, 0, 0};
    bool read = true;
    // The first failed read stops the remaining ones, and the whole set is then given up for the
    // fallback.
    for (int i = 0; i < 4; ++i) read = read && framix_get_fbs(SessionOf(*this)->captureHandle, 113 + i, &v[i]) >= 0;
    // Ids 113..116 are left, right, top, bottom.
    const FloatRect device{float(v[0]), float(v[2]), float(v[1]), float(v[3])};
    // At least 48 x 32 and within the video. The right and bottom edges must be strictly below the
    // video size, so in a 1920 wide video a right edge of 1919 passes and 1920 does not.
    const bool sane = read && v[1] - v[0] >= 48 && v[3] - v[2] >= 32 && v[0] >= 0 && v[2] >= 0 &&
                      v[1] < g.videoSize[0] && v[3] < g.videoSize[1];
    if (!sane) {
      FromFloat(fallback, awbRect);
      return;
    }
    FromFloat(device, awbRect);
    MapRectToSensor(awbRect, awbRect);
  }
}

// Puts the rectangle in the middle of the ROI, sends it and reads back what the camera took. The
// picture-relative value is needed for sending, while the value read back is in the camera's
// coordinates, which RefreshAuxRects then converts. Sources other than an SDK camera are left
// alone.
void CScopeView::ResetAwbRect() {
  IVexolar* camera = SdkCamera(*this);
  if (!camera) return;
  FromFloat(MiddleOfRoi(ToFloat(roiRect)), awbRect);
  SendAwbRect();
  RECT back{};
  if (SUCCEEDED(camera->get_AWBAuxRect(&back))) FromFloat(FromRect(back), awbRect);
}

void CScopeView::ResetAeRect() {
  IVexolar* camera = SdkCamera(*this);
  if (!camera) return;
  FromFloat(MiddleOfRoi(ToFloat(roiRect)), aeRect);
  SendAeRect();
  RECT back{};
  if (SUCCEEDED(camera->get_AEAuxRect(&back))) FromFloat(FromRect(back), aeRect);
}

// The reverse of the path in RefreshAuxRects: mirror within the frame first, then account for the
// ROI origin. The order matters because the mirror axis belongs to the frame. In a 1000 wide frame
// with a horizontal flip, 100 to 300 becomes 700 to 900 before the origin comes in.
void CScopeView::SendAwbRect() {
  const LiveGeometry& g = TheLiveGeometry();
  float sensor[4];
  MapRectToSensor(awbRect, sensor);
  const IntRect r = SensorAuxRect(sensor, g.roiActive != 0, g.roiOrigin[0], g.roiOrigin[1]);
  if (IVexolar* camera = SdkCamera(*this)) {
    const RECT rect{r.left, r.top, r.right, r.bottom};
    camera->put_AWBAuxRect(&rect);
  } else if (FbsDevice(*this) && FbsAuxRectAcceptable(r, g.videoSize[0], g.videoSize[1])) {
    const FramixHandle h = SessionOf(*this)->captureHandle;
    // The device takes four separate values in the order left, right, top, bottom, unlike the
    // order in a RECT. A rectangle that fails the test above is not sent at all, so none of the
    // four values changes.
    framix_put_fbs(h, 113, r.left);
    framix_put_fbs(h, 114, r.right);
    framix_put_fbs(h, 115, r.top);
    framix_put_fbs(h, 116, r.bottom);
  }
}

// Exposure has a path to an SDK camera only; for an FBS device nothing is sent, and GetOverlayRect
// offers no exposure rectangle there either.
void CScopeView::SendAeRect() {
  const LiveGeometry& g = TheLiveGeometry();
  float sensor[4];
  MapRectToSensor(aeRect, sensor);
  const IntRect r = SensorAuxRect(sensor, g.roiActive != 0, g.roiOrigin[0], g.roiOrigin[1]);
  if (IVexolar* camera = SdkCamera(*this)) {
    const RECT rect{r.left, r.top, r.right, r.bottom};
    camera->put_AEAuxRect(&rect);
  }
}

// The movement is in picture pixels and the line is bounded by the size of the still image or of
// the live frame. Without a picture the size stays 0 and nothing moves. The dialog is told at
// every step, so its figures follow the drag.
void CScopeView::MoveCalibrationLine(int part, double dx, double dy) {
  double w = 0, h = 0;
  if (kind == kViewImage || kind == kViewSer) {
    if (const PackedDib* dib = image) {
      w = dib->biWidth;
      // A DIB stored top-down has a negative height. It is converted to double before the sign
      // changes, so the negation cannot overflow.
      h = dib->biHeight < 0 ? -double(dib->biHeight) : double(dib->biHeight);
    }
  } else {
    const LiveGeometry& g = TheLiveGeometry();
    w = g.Width();
    h = g.Height();
  }
  if (w <= 0 || h <= 0) return;
  ::MoveCalibrationLine(calibLine, part, dx, dy, w, h);
  if (auto* sink = dynamic_cast<ICalibrationLineSink*>(calibDialog)) sink->SetMeasuredLine(calibLine);
  Refresh();
}

// Decides which rectangles exist for the current source; drawing and hit testing both go through
// it. Kind 3 is returned without asking whether the grey dialog is open, so callers check that
// themselves. On false the output is untouched.
bool CScopeView::GetOverlayRect(int kind, float out[4]) const {
  const float* src = nullptr;
  if (kind == 3) {
    src = greyRect;
  } else if (SdkCamera(*this)) {
    if (kind == 0 && aeShown) src = aeRect;
    if (kind == 1 && awbShown) src = awbRect;
    if (kind == 2 && roiShown) src = roiRect;
  } else if (kind == 1 && awbShown && FbsDevice(*this)) {
    src = awbRect;
  }
  if (!src) return false;
  std::copy(src, src + 4, out);
  return true;
}

bool CScopeView::GetOverlayViewRect(int kind, RECT* out) const {
  float r[4];
  if (!GetOverlayRect(kind, r)) return false;
  const int num = std::max(1, zoomNum), den = std::max(1, zoomDen);
  // Truncates toward zero, so 101.5 at a zoom of 1/2 gives 50. The result is relative to the
  // image's corner, and callers add its position.
  const auto z = [&](float v) { return static_cast<LONG>(std::trunc(double(v) * num / den)); };
  *out = RECT{z(r[0]), z(r[1]), z(r[2]), z(r[3])};
  return true;
}

bool CScopeView::LiveOverlayShown() const {
  float r[4];
  return GetOverlayRect(0, r) || GetOverlayRect(1, r) || (TheLiveGeometry().roiSupported && GetOverlayRect(2, r));
}

void CScopeView::DrawLiveOverlays(wxDC& dc, POINT origin) {
  const auto draw = [&](int kind, const wxColour& colour, const wxString& label) {
    RECT r;
    if (!GetOverlayViewRect(kind, &r)) return;
    r.left += origin.x;
    r.right += origin.x;
    r.top += origin.y;
    r.bottom += origin.y;
    dc.SetPen(wxPen(colour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Handles inverted so they show on any picture.
    const int s = HandleHalfSize;
    const LONG mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    const POINT points[8] = {{r.left, r.top},    {mx, r.top},       {r.right, r.top}, {r.right, my},
                             {r.right, r.bottom}, {mx, r.bottom}, {r.left, r.bottom}, {r.left, my}};
    const wxRasterOperationMode mode = dc.GetLogicalFunction();
    dc.SetLogicalFunction(wxINVERT);
    for (const POINT& p : points) dc.DrawRectangle(p.x - s, p.y - s, 2 * s + 1, 2 * s + 1);
    // The previous drawing mode has to come back before the label and the next rectangle, which
    // are drawn in their own colour.
    dc.SetLogicalFunction(mode);
    dc.SetTextForeground(colour);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize extent = dc.GetTextExtent(label);
    dc.DrawText(label, r.left, r.top - extent.y);
  };
  // COLORREF red is the low byte: white balance red, exposure green, ROI blue.
  if (SdkCamera(*this)) {
    draw(1, wxColour(255, 0, 0), Text("ids_whitebalance"));
    draw(0, wxColour(0, 255, 0), Text("ids_exposure"));
    const LiveGeometry& g = TheLiveGeometry();
    float r[4];
    if (g.roiSupported && GetOverlayRect(2, r)) {
      // Rounds up to an even number for the label: 100 stays 100, while 100.5 and 101.2 both give
      // 102.
      const auto even = [](float v) { return (static_cast<unsigned>(std::ceil(v)) + 1u) & ~1u; };
      draw(2, wxColour(0, 0, 255),
           wxString::Format("%s (%u%s%u)", Text("ids_roi"), even(r[2] - r[0]), Text("ids_mul"), even(r[3] - r[1])));
    }
  } else if (FbsDevice(*this)) {
    draw(1, wxColour(255, 0, 0), Text("ids_whitebalance"));
  }
  if (greyDialog) draw(3, wxColour(128, 128, 128), Text("ids_toolbar_gray"));
}

void CScopeView::ResetLiveTools() {
  if (greyDialog) greyDialog->Destroy();
  greyDialog = nullptr;
  greyHandle = -1;
  // A busy calibration dialog survives the reset together with its handle and image size; the grey
  // dialog is closed in either case.
  if (!calibDialogBusy) {
    if (calibDialog) calibDialog->Destroy();
    calibDialog = nullptr;
    calibHandle = -1;
    calibImageSize[0] = calibImageSize[1] = 0;
  }
  flags &= ~uint32_t(3);
  hitHandle = -1;
}

// With 0 the ROI is removed, otherwise the drawn rectangle is applied. False means there is no SDK
// camera, the selection is too small or the camera refused; true also covers the cases where
// nothing had to change.
bool CScopeView::ApplyRoiSelection(int apply) {
  IVexolar* camera = SdkCamera(*this);
  LiveSession* live = SessionOf(*this);
  if (!camera || !live) return false;
  LiveGeometry& g = TheLiveGeometry();
  // Taken before the geometry is overwritten below, since the shapes are later offset by the
  // difference between new and old origin.
  const POINT oldOrigin{g.roiActive ? g.roiOrigin[0] : 0, g.roiActive ? g.roiOrigin[1] : 0};
  const bool astronomy = FrameHost::Instance() && FrameHost::Instance()->IsAstronomy();
  // A hook, when set, takes the place of the direct camera call. Four zeros ask for the full
  // frame.
  const auto putRoi = [&](unsigned x, unsigned y, unsigned w, unsigned h) {
    return TheLiveHooks().putRoi ? TheLiveHooks().putRoi(camera, x, y, w, h) : camera->put_Roi(x, y, w, h);
  };
  POINT newOrigin{0, 0};
  if (apply == 0) {
    if (!g.roiActive) return true;
    // The camera goes first: a refusal leaves everything as it was.
    if (FAILED(putRoi(0, 0, 0, 0))) {
      ShowMessageBox(this, Text("ids_roifailed"), Text("ids_roi"), MB_OK | MB_ICONERROR);
      return false;
    }
    ResetLiveTools();
    g.roiActive = 0;
    g.roiOrigin[0] = g.roiOrigin[1] = g.roiSize[0] = g.roiSize[1] = 0;
  } else {
    int h = 0, v = 0;
    camera->get_HFlip(&h);
    camera->get_VFlip(&v);
    RoiGeometry geometry{g.videoSize[0], g.videoSize[1], g.roiActive != 0, g.roiOrigin[0], g.roiOrigin[1],
                         g.roiSize[0], g.roiSize[1]};
    const RoiRequest request = ComputeRoiRequest(ToFloat(roiRect), geometry, h != 0, v != 0);
    if (request.kind == RoiApplyKind::TooSmall) {
      ShowMessageBox(this, Text("ids_roitosmall"), Text("ids_roi"), MB_OK | MB_ICONERROR);
      return false;
    }
    unsigned cx = 0, cy = 0, cw = 0, ch = 0;
    // The camera already has this region, so the tools, the dark field and the shapes are kept and
    // only the view is redrawn.
    if (SUCCEEDED(camera->get_Roi(&cx, &cy, &cw, &ch)) && cx == request.x && cy == request.y && cw == request.width &&
        ch == request.height) {
      Refresh();
      return true;
    }
    // The camera goes first: a refusal leaves the view's ROI, the dark
    // field and the tools as they were.
    const HRESULT hr = request.fullFrame ? putRoi(0, 0, 0, 0) : putRoi(request.x, request.y, request.width, request.height);
    if (FAILED(hr)) {
      ShowMessageBox(this, Text("ids_roifailed"), Text("ids_roi"), MB_OK | MB_ICONERROR);
      return false;
    }
    ResetLiveTools();
    if (request.fullFrame) {
      g.roiActive = 0;
      g.roiOrigin[0] = g.roiOrigin[1] = g.roiSize[0] = g.roiSize[1] = 0;
    } else {
      g.roiActive = 1;
      g.roiOrigin[0] = static_cast<int32_t>(request.x);
      g.roiOrigin[1] = static_cast<int32_t>(request.y);
      g.roiSize[0] = static_cast<int32_t>(request.width);
      g.roiSize[1] = static_cast<int32_t>(request.height);
      newOrigin = POINT{g.roiOrigin[0], g.roiOrigin[1]};
    }
  }
  // The geometry has to be updated by now: the dark-field reset passes the new frame size to the
  // engine, and RefreshAuxRects uses the new ROI origin.
  live->ResetDarkField();
  RefreshAuxRects();
  if (!astronomy && layers) {
    layers->OffsetShapes(newOrigin.x - oldOrigin.x, newOrigin.y - oldOrigin.y);
    // The measurements are bounded by the new frame from now on.
    layers->imageBounds = RECT{0, 0, g.Width(), g.Height()};
    NotifyLayerChange(layers.get(), kLayerCodeImageBounds, &layers->imageBounds);
  }
  // Common end: grey rectangle in the middle third, scroll sizes and origin.
  const float w = float(g.Width()), hgt = float(g.Height());
  // For a 1200 x 900 frame this gives 400, 300 to 800, 600.
  greyRect[0] = w / 3;
  greyRect[1] = hgt / 3;
  greyRect[2] = 2 * w / 3;
  greyRect[3] = 2 * hgt / 3;
  SetVirtualSize(MulDiv(g.Width(), std::max(1, g.zoomNum), std::max(1, g.zoomDen)),
                 MulDiv(g.Height(), std::max(1, g.zoomNum), std::max(1, g.zoomDen)));
  SendImageOrigin(ImageOrigin());
  crossDrawn = 0;
  if (frame) {
    frame->topRuler.Refresh();
    frame->leftRuler.Refresh();
  }
  Refresh();
  return true;
}

void LiveSession::ResetDarkField() {
  // A stored dark field no longer fits the frame: the engine drops it and
  // the side bar's dark-field panel no longer offers it.
  const LiveGeometry& g = TheLiveGeometry();
  if (captureHandle) framix_dfc_reset(captureHandle, g.Width(), g.Height());
  if (TheLiveHooks().darkFieldReset) TheLiveHooks().darkFieldReset();
}

// The handlers keep a reference to the frame, so it must live as long as they are bound. In the
// overlay message the first value is show or hide and the second the kind: 0 exposure, 1 white
// balance, 2 ROI. An FBS device answers to white balance only.
void BindLiveOverlayMessages(CScopeFrame& frame) {
  // The side bar's groups switch the rectangles (through the main frame).
  BindWindowMessage(&frame, WM_CAMERA_OVERLAY, [&frame](uintptr_t wp, intptr_t lp) {
    LiveSession* live = frame.live.get();
    if (!live) return intptr_t(0);
    CScopeView& view = frame.view;
    const int32_t show = wp != 0 ? 1 : 0;
    if (live->source.kind == kSourceSdkCamera) {
      if (lp == 0) view.aeShown = show;
      if (lp == 1) view.awbShown = show;
      if (lp == 2) view.roiShown = show;
      view.Refresh();
    } else if (live->source.kind == kSourceVideoDevice && live->fbsDevice && lp == 1) {
      view.awbShown = show;
      view.Refresh();
    }
    return intptr_t(0);
  });
  // A flip changes how sensor coordinates map to the picture, so the rectangles are read and
  // mirrored again before the redraw.
  BindWindowMessage(&frame, WM_CAMERA_FLIP, [&frame](uintptr_t, intptr_t) {
    frame.view.RefreshAuxRects();
    frame.view.Refresh();
    return intptr_t(0);
  });
}
