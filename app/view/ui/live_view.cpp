// The live view: the engine's notices, the live zoom, full screen and the
// painting of the engine's latest frame.
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/services/app_lists.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_tools_view.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/view_process_commands.h"
#include "platform/lirrak/lirrak.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "app/controls/fit_zoom.h"
#include "platform/win/win_types.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

}  // namespace

// The engine's painter: its latest frame (RGB rows, top first) stretched into
// the destination rectangle of the view's device context. Only the part of
// the rectangle the device context can show is built: at 400 % the whole
// stretched frame of a large sensor is hundreds of megabytes, made again for
// every frame, and the program stops answering.
void PaintFramixFrame(void* dcPointer, const RECT* dest, const FramixFrameView* frame) {
  auto* dc = static_cast<wxDC*>(dcPointer);
  if (!dc || !dest || !frame || !frame->rgb || frame->width <= 0 || frame->height <= 0) return;
  const int dw = dest->right - dest->left, dh = dest->bottom - dest->top;
  if (dw <= 0 || dh <= 0) return;
  if (frame->stride != frame->width * 3) return;
  wxCoord cx = 0, cy = 0, cw = 0, ch = 0;
  dc->GetClippingBox(&cx, &cy, &cw, &ch);
  if (cw <= 0 || ch <= 0) {
    const wxSize size = dc->GetSize();
    cx = dc->DeviceToLogicalX(0);
    cy = dc->DeviceToLogicalY(0);
    cw = size.x;
    ch = size.y;
  }
  const int x0 = std::max<int>(dest->left, cx), y0 = std::max<int>(dest->top, cy);
  const int x1 = std::min<int>(dest->right, cx + cw), y1 = std::min<int>(dest->bottom, cy + ch);
  if (x1 <= x0 || y1 <= y0) return;
  if (dw == frame->width && dh == frame->height && x0 == dest->left && y0 == dest->top && x1 == dest->right &&
      y1 == dest->bottom) {
    // Shown at its own size: the engine's packed rows are borrowed, not copied.
    wxImage image(frame->width, frame->height, const_cast<uint8_t*>(frame->rgb), true);
    const wxBitmap bitmap(image, 24);
    if (bitmap.IsOk()) dc->DrawBitmap(bitmap, dest->left, dest->top, false);
    return;
  }
  // Nearest pixel: destination column x shows frame column x * width / dw,
  // the same whichever part of the rectangle is drawn.
  const int vw = x1 - x0, vh = y1 - y0;
  std::vector<int> columns(vw);
  for (int i = 0; i < vw; ++i)
    columns[i] = static_cast<int>(static_cast<int64_t>(x0 - dest->left + i) * frame->width / dw) * 3;
  wxImage image(vw, vh, false);
  uint8_t* out = image.GetData();
  for (int j = 0; j < vh; ++j) {
    const int sy = static_cast<int>(static_cast<int64_t>(y0 - dest->top + j) * frame->height / dh);
    const uint8_t* row = frame->rgb + static_cast<size_t>(sy) * frame->stride;
    for (int i = 0; i < vw; ++i, out += 3) std::memcpy(out, row + columns[i], 3);
  }
  const wxBitmap bitmap(image, 24);
  if (bitmap.IsOk()) dc->DrawBitmap(bitmap, x0, y0, false);
}

bool LiveSession::DrawLiveFrame(wxDC& dc, const RECT& dest) {
  if (!captureHandle) return false;
  const LiveGeometry& g = TheLiveGeometry();
  return framix_draw_gdi(captureHandle, &dc, &dest, g.Width(), g.Height()) != 0;
}

// ------------------------------------------------------------------ live zoom

int32_t CScopeView::LiveZoomedWidth() const {
  const LiveGeometry& g = TheLiveGeometry();
  return zoomDen > 0 ? MulDiv(g.Width(), zoomNum, zoomDen) : 0;
}

int32_t CScopeView::LiveZoomedHeight() const {
  const LiveGeometry& g = TheLiveGeometry();
  return zoomDen > 0 ? MulDiv(g.Height(), zoomNum, zoomDen) : 0;
}

void CScopeView::SetLiveZoom(int32_t den, int32_t num, bool fit) {
  if (den <= 0 || num <= 0) return;
  LiveGeometry& g = TheLiveGeometry();
  const int32_t w = g.Width(), h = g.Height();
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  POINT centre{w / 2, h / 2};
  if (!fit && zoomNum > 0 && zoomDen > 0) {
    RECT r;
    GetImageRect(&r);
    const POINT s = ScrollPosition();
    centre.x = MulDiv(cw / 2 + s.x - r.left, zoomDen, zoomNum);
    centre.y = MulDiv(ch / 2 + s.y - r.top, zoomDen, zoomNum);
  }
  zoomNum = num;
  zoomDen = den;
  liveZoomDen = den;
  liveZoomNum = num;
  g.zoomDen = den;
  g.zoomNum = num;
  const int32_t zw = MulDiv(w, num, den), zh = MulDiv(h, num, den);
  const POINT target{cw < zw ? std::max(0, MulDiv(centre.x, num, den) - cw / 2) : 0,
                     ch < zh ? std::max(0, MulDiv(centre.y, num, den) - ch / 2) : 0};
  SetScrollRate(1, 1);
  SetVirtualSize(zw, zh);
  if (!fit) ScrollToPosition(target);
  SendImageOrigin(ImageOrigin());
  Refresh();
  if (wxWindow* f = FrameWindow()) PostWindowMessage(f, WM_VIEW_ZOOM, uintptr_t(num), intptr_t(den));
}

// ------------------------------------------------------------------ engine messages

void LiveSession::OnEnginePipeline(uintptr_t wp, intptr_t lp) {
  ++pipelineNotices;
  if (source.kind == kSourceSdkCamera) {
    if (wp == 1) {
      framix_pipeline_ocl(captureHandle, wp, lp);
      View().Refresh(true);
    }
    exposureStartTick = TickCount();
    ShowExposureCountdown();
    // The exposure this frame came with, for a capture the camera cannot
    // answer for (it restarts).
    CameraExposureUs();
  }
  OnTriggerFrame();
  // The frame is in the engine's display buffer: paint it. A view that is
  // not on screen lets the engine go on without painting.
  CScopeView& view = View();
  // A profile window that follows this view's line shows the new frame.
  RefreshLineProfile(view);
  if (view.IsShownOnScreen()) {
    view.Refresh(false);
  } else {
    framix_frame_ack(captureHandle);
  }
}

void LiveSession::OnEngineVideoSize(uintptr_t wp, intptr_t lp) {
  LiveGeometry& g = TheLiveGeometry();
  CScopeView& view = View();
  if (wp || lp) {
    int w = 0, h = 0;
    if (FAILED(framix_video_size(captureHandle, &w, &h))) return;
    if (w == g.videoSize[0] && h == g.videoSize[1]) return;
    // Frames of the camera's own ROI: the full frame and the ROI stay as
    // they are, so that Defaults can still take the ROI back.
    if (g.roiActive && w == g.roiSize[0] && h == g.roiSize[1]) return;
    if (source.kind == kSourceSdkCamera && camera)
      g.roiSupported = SUCCEEDED(static_cast<IVexolar*>(camera)->get_Roi(nullptr, nullptr, nullptr, nullptr)) ? 1 : 0;
    if (view.reticleKind != 0 && g.Width() > 0 && g.Height() > 0) {
      view.reticleCenter[0] = MulDiv(view.reticleCenter[0], w, g.Width());
      view.reticleCenter[1] = MulDiv(view.reticleCenter[1], h, g.Height());
    }
    g.videoSize[0] = w;
    g.videoSize[1] = h;
    g.roiActive = 0;
    g.roiOrigin[0] = g.roiOrigin[1] = g.roiSize[0] = g.roiSize[1] = 0;
    view.liveZoomDen = view.liveZoomNum = 0;
  }
  const int32_t W = g.Width(), H = g.Height();
  if (view.kind == kViewLive && W > 0 && H > 0 && !PointInFrame(view.reticleCenter, W, H)) {
    // A centre the new size leaves outside: the saved one, else none.
    int32_t saved[2] = {-1, -1};
    KeepReticleCentreInFrame(view.reticleCenter, ReadSavedReticleCentre(saved) ? saved : nullptr, W, H);
  }
  view.greyRect[0] = static_cast<float>(W / 3);
  view.greyRect[1] = static_cast<float>(H / 3);
  view.greyRect[2] = static_cast<float>(W - W / 3);
  view.greyRect[3] = static_cast<float>(H - H / 3);
  if (view.greyDialog) view.greyDialog->Destroy();
  view.greyDialog = nullptr;
  view.greyHandle = -1;
  view.ClampSelection(W, H);
  SetBusy(false, kBusySizeChange);
  SetBusy(IsRecording(), kBusyRecording);
  // Shapes drawn on frames of the old size do not belong to the new ones:
  // the layers start empty, bounded by the new frame, in its calibration.
  if (!Astronomy() && view.layers) {
    ClearLayerDocument(view.layers.get());
    view.layers->imageBounds = RECT{0, 0, W, H};
    NotifyLayerChange(view.layers.get(), kLayerCodeImageBounds, &view.layers->imageBounds);
    UpdateLayerCalibration();
  }
  SetBusy(framix_fBroadcasting(captureHandle) != 0, kBusyBroadcast);
  int sw = 0, sh = 0;
  if (SUCCEEDED(framix_stillimage_size(captureHandle, &sw, &sh))) g.stillSize[0] = sw, g.stillSize[1] = sh;
  PostWindowMessage(&frame_, WM_ENGINE_VIDEO_SIZE, 0, 0);
  if (W <= 0 || H <= 0) return;
  if (view.liveZoomDen > 0 && view.liveZoomNum > 0) {
    view.SetLiveZoom(view.liveZoomDen, view.liveZoomNum, false);
  } else {
    const ZoomFraction z = ComputeFitZoom(&view, W, H, false);
    view.SetLiveZoom(static_cast<int32_t>(z.denominator), static_cast<int32_t>(z.numerator), true);
  }
  SetStatusPane(kPaneLiveVideoSize, wxString::Format("%d %s %d", W, Text("ids_mul"), H));
}

void LiveSession::OnEngineState(uintptr_t wp, intptr_t lp) {
  SetBusy(IsRecording(), kBusyRecording);
  SetBusy(framix_fBroadcasting(captureHandle) != 0, kBusyBroadcast);
  if (wp == kFramixRecordingLimit && batchActive && !IsRecording()) BatchContinuation();
  if (wp == kFramixRecordingFailed) {
    // The recording stopped because a frame could not be written (the disk
    // is full, the file or its folder was removed): the user is told now
    // instead of finding a short file, or none, later. A batch ends with
    // it: its next recordings would go the same way.
    if (batchActive && !IsRecording()) EndBatch();
    ReportJobFailure("ids_corvalux_video_recordfail", MB_ICONERROR);
  }
  if (wp == kFramixSourceEnded && lp == 129) {
    // The device went away: the session ends here, nothing waits for a
    // camera that will not answer.
    StopCapture();
    View().Refresh();
  }
}

namespace {

// WM_ENGINE_CAPTURE's notice that a triggered frame came in, and the model
// flags of the camera families that take triggers and of those that
// re-trigger without a new request.
constexpr uintptr_t kEngineTriggerDone = 7;
constexpr uint32_t kModelTriggerFamilies = 0x380000;
constexpr uint32_t kModelRetriggerWithoutRequest = 0x200000;

}  // namespace

void LiveSession::OnEngineCapture(uintptr_t wp, intptr_t lp) {
  if ((ViewKind() != 1 && ViewKind() != 2) || !captureHandle) return;
  // A network camera's changed parameter (id, new value) goes to the
  // camera side bar's panels; -1 is the engine's own request.
  if (source.kind == kSourceNetworkCamera && static_cast<intptr_t>(wp) != -1) {
    if (FrameHost* main = FrameHost::Instance())
      main->OnNetParaChanged(static_cast<int32_t>(wp), static_cast<int32_t>(lp));
    return;
  }
  const TriggerPanelState& trigger = TheTriggerPanel();
  if (wp == kEngineTriggerDone && trigger.mode == 1 && source.kind == kSourceSdkCamera && camera && hasModelRecord &&
      (modelRecord.flags & kModelTriggerFamilies)) {
    // A software-triggered frame is in: ask for the next one as the
    // sequence and the camera family want.
    bool again = false;
    switch (trigger.state) {
      case 1: again = true; break;
      case 2:
      case 3: again = (modelRecord.flags & kModelRetriggerWithoutRequest) != 0; break;
      case 4: again = trigger.framesTaken < trigger.framesOrdered; break;
      default: break;
    }
    if (again) static_cast<IVexolar*>(camera)->Trigger(1);
    return;
  }
  framix_notify(captureHandle, wp, lp);
}

void LiveSession::ReloadGrid() {
  if (ViewKind() != 1) return;
  ReloadLiveGridLines(View());
}

void LiveSession::SetExposureSize(uint32_t index, int still) {
  if (source.kind < kSourceSdkCamera || source.kind > kSourceVideoDevice) return;
  framix_set_esize(captureHandle, index, still);
  if (still) {
    int w = 0, h = 0;
    LiveGeometry& g = TheLiveGeometry();
    if (SUCCEEDED(framix_stillimage_size(captureHandle, &w, &h)) && (w != g.stillSize[0] || h != g.stillSize[1])) {
      g.stillSize[0] = w;
      g.stillSize[1] = h;
      PushScale();
    }
  }
  View().Refresh();
}

bool LiveSession::OnArrowKey(ArrowKey key, bool ctrl, bool shift) {
  if (!captureHandle || key == ArrowKey::kNone) return false;
  const ArrowStep step = ArrowKeyStep(key);
  switch (ChooseLiveArrowAction(key, ctrl, shift, framix_water_can(captureHandle) != 0,
                                framix_markergeo_can(captureHandle) != 0)) {
    case LiveArrowAction::kRotateWatermark:
      framix_water_rotate(captureHandle, WatermarkTurnForKey(key));
      break;
    case LiveArrowAction::kMoveMarker:
      framix_markergeo_move(captureHandle, step.dx, step.dy);
      break;
    case LiveArrowAction::kMoveWatermark:
      framix_water_move(captureHandle, step.dx, step.dy);
      break;
    default:
      return false;
  }
  View().Refresh(false);
  return true;
}

// ------------------------------------------------------------------ full screen

void LiveSession::ToggleFullScreen() {

  if (!fullScreenWindow_) {
    EnterFullScreen();
    return;
  }
  LeaveFullScreen(false);
}

void LiveSession::EnterFullScreen() {
  if (!captureHandle || fullScreenWindow_) return;
  CScopeView& view = View();
  FrameHost* main = FrameHost::Instance();
  // The tool windows bound to the picture do not follow it onto the screen.
  DestroyToolWindows();
  fullScreenZoomDen = TheLiveGeometry().zoomDen;
  fullScreenZoomNum = TheLiveGeometry().zoomNum;
  fullScreenScroll = view.ScrollPosition();
  liveFullScreen = true;
  // A frame of its own over the whole display of the main window.
  const int display = main ? wxDisplay::GetFromWindow(main) : 0;
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetGeometry();
  auto* top = new wxFrame(nullptr, wxID_ANY, wxString(), area.GetPosition(), area.GetSize(),
                          wxFRAME_NO_TASKBAR | wxBORDER_NONE);
  fullScreenWindow_ = top;
  view.Reparent(top);
  view.SetSize(0, 0, area.width, area.height);
  top->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // Closing the picture in full screen only leaves full screen.
    if (e.CanVeto()) e.Veto();
    CallAfterLeaveFullScreen();
  });
  top->Show();
  if (main) {
    main->ShowBarsForFullScreen(true);
    main->Hide();
  }
  // The whole picture on the screen: the window's share of it, above 100 %
  // for a picture smaller than the screen.
  view.ZoomToFit(kFitWindow);
}

void LiveSession::LeaveFullScreen(bool closing) {
  if (!fullScreenWindow_) return;
  CScopeView& view = View();
  FrameHost* main = FrameHost::Instance();
  liveFullScreen = false;
  wxWindow* top = fullScreenWindow_;
  fullScreenWindow_ = nullptr;
  view.Reparent(&frame_);
  if (!closing) {
    if (fullScreenZoomDen > 0 && fullScreenZoomNum > 0)
      view.SetLiveZoom(fullScreenZoomDen, fullScreenZoomNum, false);
    frame_.RecalcLayout();
  }
  // A main frame that is going itself (the program ends) is left alone.
  if (main && !main->IsBeingDeleted()) {
    main->Show();
    main->ShowBarsForFullScreen(false);
    main->Layout();
  }
  if (!closing) {
    view.ScrollToPosition(fullScreenScroll);
    fullScreenScroll = view.ScrollPosition();
  }
  top->Destroy();
}

void LiveSession::CallAfterLeaveFullScreen() {
  frame_.CallAfter([this] {
    if (fullScreenWindow_) ToggleFullScreen();
  });
}
