// The live frame: how a source reaches a frame, opens, starts and ends.
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_tools_view.h"

#include <wx/aui/tabmdi.h>
#include <wx/power.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/layers/engine/layer_document.h"
#include "app/services/capture_settings.h"
#include "app/services/app_lists.h"
#include "app/services/sdk_libraries.h"
#include "app/services/developer_settings.h"
#include "app/services/sdk_pipeline.h"
#include "app/controls/frame_bars.h"
#include "app/controls/frame_hooks.h"
#include "app/view/engine/live_status.h"
#include "app/view/engine/network_still.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/video_device_dialogs.h"
#include "platform/jorvane/jorvane.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"

namespace {

// The lirrak table hands back UTF-8 bytes for a key, so the conversion has to be explicit; a plain
// wxString constructor would read them in the current locale's encoding.
wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The file part of a path (after the last slash or backslash).
std::u16string FilePart(const char16_t* path) {
  std::u16string p = path ? std::u16string(path) : std::u16string();
  // Either separator ends the folder part, whichever comes last: "C:\clips/run.avi" gives
  // "run.avi". A path with no separator comes back whole, one that ends in a separator gives an
  // empty text, and a null path was already turned into an empty one.
  const size_t cut = p.find_last_of(u"/\\");
  return cut == std::u16string::npos ? p : p.substr(cut + 1);
}

}  // namespace

bool liveFullScreen = false;

// One geometry serves the whole process rather than one per session. ReadSourceSizes and
// UpdatePixelSize fill it when a source starts, and SetSourceTitle(false) resets it when a source
// stops, so its sizes and calibration belong to whichever source wrote them last.
LiveGeometry& TheLiveGeometry() {
  static LiveGeometry geometry;
  return geometry;
}

// Entries of this shared table may be unset. Callers here test an entry before they call it, as
// the dark-field progress handler does, and the time-lapse rule falls back to mode 0 without one.
LiveHooks& TheLiveHooks() {
  static LiveHooks hooks;
  return hooks;
}

namespace {
// Null until SetSt4DialogToggle is called; the ID_ST4_TEST command stays disabled while it is
// null.
St4DialogToggle g_st4Toggle = nullptr;
}  // namespace

void SetSt4DialogToggle(St4DialogToggle toggle) { g_st4Toggle = toggle; }
St4DialogToggle TheSt4DialogToggle() { return g_st4Toggle; }

TriggerPanelState& TheTriggerPanel() {
  static TriggerPanelState state;
  return state;
}

bool SequenceSavesToDisk() { return TheCaptureSettings().sequenceMode != 0; }

namespace {
uint32_t (*g_tickSource)() = nullptr;
}  // namespace

// A source set here replaces the clock for every caller of TickCount; passing null brings the
// monotonic clock back.
void SetTickCountSource(uint32_t (*source)()) { g_tickSource = source; }

// Milliseconds cut to 32 bits, so the count wraps to 0 after about 49.7 days. Compare two readings
// by unsigned subtraction, which stays right across the wrap: from 4294967290 to 5 is 11 ms.
// Comparing them with < would go wrong there.
uint32_t TickCount() {
  if (g_tickSource) return g_tickSource();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The seconds are widened to 64 bits before the multiplication so that it cannot overflow on a
  // long uptime. For example 5 s and 250000000 ns give 5000 + 250 = 5250.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void PostCameraInterfaceEvent(void* context, int value) {
  // The camera SDK's grab thread: only the handle is touched, and only to
  // post; a frame that is gone simply gets nothing.
  const auto handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(context));
  // The value passes through uint32_t so that a negative one is not sign-extended into the wider
  // message word. The handler in Bind reverses it: -4 travels as 0xFFFFFFFC and reaches DeviceHook
  // as -4 again.
  if (IsWindowHandleAlive(handle))
    PostWindowMessage(handle, WM_CAMERA_INTERFACE_EVENT, static_cast<uintptr_t>(static_cast<uint32_t>(value)), 0);
}

LiveSession::LiveSession(CScopeFrame& frame) : frame_(frame) {
  // Automatic saves (trigger frames before any options were chosen) go to
  // the Auto settings' capture folder, by default the one in Documents
  // where the user looks for them.
  captureFolder = LiveCaptureBaseFolder("Auto");
}

LiveSession::~LiveSession() {
  // The timer handlers capture this session, so the timers are silenced before anything they might
  // use is taken apart.
  for (auto& timer : timers_)
    if (timer) timer->Stop();
  // A window closed in full screen gives the screen back first: the flag
  // would hold captures and time-lapse off in every later live window, and
  // the borderless window would stay over the desktop.
  LeaveFullScreen(true);
  // The engine's capture ends before the id and name it was opened with are freed. StopCapture
  // also reads source.kind to decide how the camera is released, so the source must still be
  // intact here.
  if (captureHandle) StopCapture();
  FreeWideText(source.id);
  FreeWideText(source.name);
  source.id = source.name = nullptr;
}

CScopeView& LiveSession::View() { return frame_.view; }
int32_t LiveSession::ViewKind() const { return frame_.kind; }
bool LiveSession::Astronomy() const { return FrameHost::Instance() && FrameHost::Instance()->IsAstronomy(); }

// Ids run from 0 to 69 and others are ignored. The timer and its event binding are made together
// on first use, so starting the same id again changes the period without adding a second handler.
// timerStarted remembers that a timer was started at some time; StopTimer leaves it set.
void LiveSession::StartTimer(int id, int periodMs) {
  if (id < 0 || id >= 70) return;
  if (!timers_[id]) {
    timers_[id] = std::make_unique<wxTimer>(&frame_, 20000 + id);
    frame_.Bind(wxEVT_TIMER, [this, id](wxTimerEvent&) { OnTimer(id); }, 20000 + id);
  }
  timers_[id]->Start(periodMs);
  timerStarted[id] = true;
}

void LiveSession::StopTimer(int id) {
  if (id >= 0 && id < 70 && timers_[id]) timers_[id]->Stop();
}

// The bits form a mask of independent reasons, so ending one leaves the others in force: with 0x5
// set, clearing 0x4 leaves 0x1. The main frame gets the same change, which keeps its view of the
// camera in step with busy_.
void LiveSession::SetBusy(bool on, uint32_t bits) {
  if (on)
    busy_ |= bits;
  else
    busy_ &= ~bits;
  if (FrameHost* main = FrameHost::Instance()) main->SetCameraBusy(on, bits);
}

void LiveSession::CloseLiveToolWindows() {
  DestroyToolWindows();
  // Cross-hair and circle modes measure a still picture only.
  CScopeView& view = View();
  if (view.mouseMode >= 3 && view.mouseMode <= 5) view.mouseMode = 0;
}

void LiveSession::DestroyToolWindows() {
  CScopeView& view = View();
  // Destroy may put off the deletion of a top-level window until the event loop is idle, so the
  // pointer is cleared at once and nobody reaches a dialog that is on its way out.
  if (view.greyDialog) view.greyDialog->Destroy();
  view.greyDialog = nullptr;
  view.greyHandle = -1;
  // A busy dialog keeps its pointer, handle and image size together, because code further up the
  // call stack may still be using it. The ST4 dialog below follows the same rule.
  if (!view.calibDialogBusy) {
    if (view.calibDialog) view.calibDialog->Destroy();
    view.calibDialog = nullptr;
    view.calibHandle = -1;
    view.calibImageSize[0] = view.calibImageSize[1] = 0;
  }
  if (!view.st4DialogBusy) {
    if (view.st4Dialog) view.st4Dialog->Destroy();
    view.st4Dialog = nullptr;
  }
}

// Takes ownership of the entry on every path. A refused entry is freed whole, while an accepted
// one gives its id and name to source and only the emptied struct is freed. The tool windows are
// closed before the state test, so they go even when the running picture stays.
void LiveSession::OnOpenCamera(CaptureDeviceEntry* entry) {
  if (!entry) return;
  CloseLiveToolWindows();
  if (captureHandle) {
    const int state = framix_get_state(captureHandle);
    // A capture in state 0 or 3 may be replaced; in any other state the new camera is refused.
    if (state != 0 && state != 3) {
      // Busy: the running picture stays.
      FreeCaptureDeviceRecord(entry);
      return;
    }
    // The old camera must be stopped while source.kind still describes it, since ReleaseCamera
    // chooses by that kind. Overwriting source first would release the wrong way or not at all.
    StopCapture();
  }
  FreeWideText(source.id);
  FreeWideText(source.name);
  source.id = entry->id;
  source.name = entry->name;
  source.kind = entry->kind;
  // The texts now belong to source, so just the struct itself is freed; freeing them along with it
  // would leave source with dangling pointers.
  std::free(entry);
  // The start is posted rather than called, so this handler returns before StartSource opens the
  // device.
  PostWindowMessage(&frame_, WM_START_SOURCE, 0, 0);
}

void LiveSession::OnOpenVideo(char16_t* path, bool stream) { AdoptSource(path, stream ? kSourceUrl : kSourceVideoFile); }

void LiveSession::OnOpenBroadcast(char16_t* address) { AdoptSource(address, kSourceBroadcast); }

// Shared by files, streams and broadcasts, and takes ownership of id. Unlike OnOpenCamera it does
// not look at the engine's state: a running source is stopped and replaced. A null id changes
// nothing, not even the tool windows.
void LiveSession::AdoptSource(char16_t* id, int32_t kind) {
  if (!id) return;
  CloseLiveToolWindows();
  // A frame that already had a source gives it back first.
  if (captureHandle) StopCapture();
  FreeWideText(source.id);
  FreeWideText(source.name);
  source.id = id;
  // The name is a second copy of the id instead of the same pointer, because the two are freed
  // separately; sharing one buffer would free it twice.
  source.name = DupWideText(id);
  source.kind = kind;
  PostWindowMessage(&frame_, WM_START_SOURCE, 0, 0);
}

// The pointer is a counted interface for an SDK camera, so that kind alone gets a Release; for
// other kinds it is just dropped. The known exposure goes too, as it described the camera being
// let go.
void LiveSession::ReleaseCamera() {
  // The engine owns the camera object; the frame only lets go of it.
  if (source.kind == kSourceSdkCamera && camera) static_cast<IVexolar*>(camera)->Release();
  camera = nullptr;
  knownExposureUs.reset();
}

void LiveSession::DetachCameraBar() {
  // The camera side bar clears its own busy word at the attach.
  busy_ = 0;
  if (FrameHost* main = FrameHost::Instance()) main->AttachCamera(0, nullptr, 0, 0, nullptr);
}

// Callers check captureHandle first. The order matters: end a guide pulse, close its window,
// detach the panes, release the camera, then stop the engine. The title comes last and also resets
// the shared geometry and a running time-lapse.
void LiveSession::StopCapture() {
  // A guide pulse must not outlive the camera: an ST4 window kept open by
  // its warning box would otherwise send its stop too late.
  CScopeView& view = View();
  if (view.st4Dialog && source.kind == kSourceSdkCamera && camera) {
    void* guide = nullptr;
    // The guide interface is asked for on the spot and released straight after the stop, so this
    // adds no lasting reference to the camera. A camera without the interface skips the step.
    if (SUCCEEDED(static_cast<IVexolar*>(camera)->QueryInterface(IID_IVexolarST4, &guide)) && guide) {
      static_cast<IVexolarST4*>(guide)->PlusGuide(4, 0);
      static_cast<IVexolarST4*>(guide)->Release();
    }
  }
  // The window is not the view's child (it may outlive the view while its
  // box shows), so it goes here with the camera.
  if (view.st4Dialog && !view.st4DialogBusy) {
    view.st4Dialog->Destroy();
    view.st4Dialog = nullptr;
  }
  // The panes let go of the camera (its histogram callback cleared) while
  // the frame still holds it.
  DetachCameraBar();
  ReleaseCamera();
  framix_stop(captureHandle);
  captureHandle = 0;
  SetSourceTitle(false);
}

// Does more than set a title. Opening also starts the keep-awake timer, and closing clears the
// capture-busy state, ends a time-lapse and resets the geometry, so both calls belong to the start
// and stop sequence.
void LiveSession::SetSourceTitle(bool opened) {
  CScopeView& view = View();
  if (opened) {
    view.liveZoomDen = view.liveZoomNum = 0;
    // Without an id there is nothing to name, so the title, status pane and keep-awake timer are
    // left as they were.
    if (!source.id) return;
    // A file shows its name without the folder; other kinds show the device name, or the id when
    // there is no name. With "/home/clips/run.avi" the text in brackets is "run.avi".
    sourceTitle = source.kind == kSourceVideoFile ? FilePart(source.id)
                                                  : std::u16string(source.name ? source.name : source.id);
    const wxString text =
        wxString::Format("%s [%s]", Text("ids_video"), wxString::FromUTF8(Utf8FromWide(sourceTitle)));
    if (frame_.layoutReady) {
      frame_.SetTitle(text);
      view.SetLabel(text);
    }
    SetStatusPane(kPaneVideo, wxString::FromUTF8(Utf8FromWide(sourceTitle)));
    StartTimer(kTimerKeepAwake, 10000);
    KeepAwake();
    return;
  }
  if (frame_.layoutReady) {
    frame_.SetTitle(Text("ids_video"));
    view.SetLabel(Text("ids_video"));
  }
  sourceTitle.clear();
  captureBusy = 0;
  // The time-lapse timer would otherwise go on asking for frames from a source that has ended.
  if (timeLapseRunning) {
    StopTimer(kTimerTimeLapse);
    timeLapseRunning = 0;
  }
  TheLiveGeometry().Reset();
}

// Runs from the posted WM_START_SOURCE, after any earlier capture was stopped. It opens the
// handle, starts the engine, collects what the camera offers, attaches the panes and then reads
// the sizes. A failed start undoes the opening and sets captureHandle back to 0, which the later
// steps test.
void LiveSession::StartSource() {
  const WindowHandle frameHandle = GetWindowHandle(&frame_);
  const WindowHandle viewHandle = GetWindowHandle(&View());
  // A file is opened by its path alone, while devices, streams and broadcasts pass the whole
  // source record. With no id the device call is skipped and no handle is made.
  if (source.kind == kSourceVideoFile)
    captureHandle = framix_file(frameHandle, viewHandle, source.id);
  else if (source.id)
    captureHandle = framix_device(frameHandle, viewHandle, &source, nullptr, nullptr, nullptr);
  if (captureHandle) {
    SetSourceTitle(true);
    int32_t trigger = 0, stillMatch = 0;
    fbsDevice = 0;
    netStills = 0;
    // Just this kind has its trigger and still match looked up; for the others both reach
    // framix_start as 0.
    if (source.kind == kSourceVideoDevice) LookupWdmCamera(source.id, &trigger, &stillMatch, &fbsDevice);
    const HRESULT result = framix_start(captureHandle, frameHandle, WM_ENGINE_STILL, trigger, stillMatch);
    if (result < 0) {
      // Everything acquired goes back in the order of a stop, then the main
      // frame closes this frame and says why.
      DetachCameraBar();
      ReleaseCamera();
      framix_stop(captureHandle);
      captureHandle = 0;
      if (FrameHost* main = FrameHost::Instance()) {
        // The message outlives this call, so it carries its own heap copy of the title. Once
        // posted, the copy is the receiver's to free; if the post fails it is freed here, or it
        // would leak.
        char16_t* name = DupWideText(sourceTitle);
        if (name && !PostWindowMessage(main, WM_VIDEO_OPEN_FAILED, reinterpret_cast<uintptr_t>(name), result))
          FreeWideText(name);
      }
    } else {
      camera = framix_get_interface(captureHandle, nullptr);
      if (source.kind == kSourceSdkCamera && camera) {
        auto* cam = static_cast<IVexolar*>(camera);
        // The null arguments ask whether the call succeeds, not for the values: a camera that
        // answers is taken to support a region of interest.
        if (SUCCEEDED(cam->get_Roi(nullptr, nullptr, nullptr, nullptr))) TheLiveGeometry().roiSupported = 1;
        // The developer settings' processing stages apply from the first
        // frame: the camera's interface exists only once it has started.
        PushProcessFlags(captureHandle, source.kind, pipelineFlags);
        IVexolarInternalInternal* internal = nullptr;
        if (SUCCEEDED(cam->QueryInterface(IID_IVexolarInternalInternal, reinterpret_cast<void**>(&internal))) &&
            internal) {
          internal->put_ErrorCallback(&PostCameraInterfaceEvent,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(frameHandle)));
          internal->EnableErrorRecovery(-4);
          // The record is copied by value, so its flags can still be read after the internal
          // interface is released. hasModelRecord tells a real record from the default one, and
          // the ST4 command tests it before the flags.
          const CameraModelRecord* record = nullptr;
          if (SUCCEEDED(internal->get_ModelRecord(&record)) && record) {
            modelRecord = *record;
            hasModelRecord = true;
          }
          internal->Release();
        }
        int16_t temperature = 0;
        // The comparison is with S_OK rather than SUCCEEDED, so a success code such as S_FALSE
        // does not count as a reading. A camera without a temperature gets no polling timer.
        if (cam->get_Temperature(&temperature) == S_OK) StartTimer(kTimerTemperature, 2000);
        if (Astronomy()) cam->put_HZ(2);
      }
      if (source.kind == kSourceNetworkCamera && camera) {
        // Whether the network camera takes stills itself.
        NetCameraRecord record{};
        // The entry can be null when the library does not provide it. The chained tests then give
        // 0, so the frame treats the camera as one that takes no stills itself.
        const auto getInst = SdkEntry<decltype(&Jorvane_get_Inst)>(TheSdkLibraries().jorvane, kJorvaneGetInstIndex);
        netStills = getInst && getInst(&record, static_cast<HJorvane>(camera)) && (record.flags & NETCAM_FLAG_STILL);
      }
      // The camera side bar and (astronomy) the histogram pane take it.
      if (FrameHost* main = FrameHost::Instance())
        main->AttachCamera(captureHandle,
                           source.kind == kSourceSdkCamera || source.kind == kSourceNetworkCamera ? camera : nullptr,
                           source.kind, fbsDevice, &modelRecord);
    }
  }
  // Tested again because a failed start has cleared the handle in the meantime.
  if (captureHandle) {
    // The sizes come first, since UpdatePixelSize derives the calibration from the maximum and
    // current video size.
    ReadSourceSizes();
    UpdatePixelSize();
    if (frame_.seekSlider.GetHandle()) {
      frame_.seekSlider.SetRange(0, 100);
      frame_.seekSlider.Show();
      StartTimer(kTimerSeek, 1000);
    }
    StartTimer(kTimerStatus, 1000);
    // The picture runs from now on: the screen stays on without waiting
    // for the first keep-awake tick.
    KeepAwake();
  }
  if (frame_.seekSlider.GetHandle()) frame_.RecalcLayout();
  PostWindowMessage(&View(), WM_RELOAD_GRID, 0, 0);
}

// Fills the shared geometry from the engine: the largest and current video size, then the same for
// stills. The largest sizes are the reference that the calibration and the fallback binning ratios
// are computed against.
void LiveSession::ReadSourceSizes() {
  LiveGeometry& g = TheLiveGeometry();
  const auto largest = [](VideoFormatCaps* list, int n, int32_t out[2]) {
    // Both sides come from a single record and are not mixed from several. With 1920x1080 followed
    // by 1280x1440, the second is taller and replaces the first, so the result is 1280x1440 and
    // not 1920x1440.
    int32_t w = 0, h = 0;
    // A record replaces the running size when either side is larger.
    for (int i = 0; i < n; ++i)
      if (list[i].width > w || list[i].height > h) w = list[i].width, h = list[i].height;
    out[0] = w;
    out[1] = h;
  };
  VideoFormatCaps* list = nullptr;
  const int n = framix_get_capability(captureHandle, &list);
  int w = 0, h = 0;
  // A size read from the engine describes a whole picture, so an earlier region of interest no
  // longer applies.
  const auto clearRoi = [&] {
    g.roiActive = 0;
    g.roiSize[0] = g.roiSize[1] = g.roiOrigin[0] = g.roiOrigin[1] = 0;
  };
  if (n > 0 && list) {
    largest(list, n, g.maxSize);
    framix_free_capability(list);
    frame_.topRuler.Refresh();
    frame_.leftRuler.Refresh();
    if (SUCCEEDED(framix_video_size(captureHandle, &w, &h))) {
      g.videoSize[0] = w, g.videoSize[1] = h;
      clearRoi();
    }
  } else {
    // With no list of formats the current size also counts as the largest. The ratio between them
    // is then 1 and the calibration is the magnification's value unscaled.
    framix_free_capability(list);
    if (SUCCEEDED(framix_video_size(captureHandle, &w, &h))) {
      g.maxSize[0] = g.videoSize[0] = w;
      g.maxSize[1] = g.videoSize[1] = h;
      clearRoi();
    }
  }
  list = nullptr;
  const int stills = framix_get_stillimage_capability(captureHandle, &list);
  if (stills > 0 && list) largest(list, stills, g.maxStillSize);
  framix_free_capability(list);
  if (SUCCEEDED(framix_stillimage_size(captureHandle, &w, &h))) g.stillSize[0] = w, g.stillSize[1] = h;
  PushScale();
  // This goes to the view, whose handler passes the message on to OnEngineVideoSize. The frame
  // answers the same message number with its own handler, which refreshes the rulers and the
  // scale.
  PostWindowMessage(&View(), WM_ENGINE_VIDEO_SIZE, 0, 0);
}

// The magnification's value counts pixels per metre at the largest size. It is taken as 0, meaning
// uncalibrated, unless both sizes are known and the value is positive.
void LiveSession::UpdatePixelSize() {
  LiveGeometry& g = TheLiveGeometry();
  const double value = TheAppLists().CurrentMagnificationValue();
  g.pixelsPerMetre =
      g.maxSize[0] > 0 && g.maxSize[1] > 0 && g.videoSize[0] > 0 && g.videoSize[1] > 0 && value > 0 ? value : 0;
  // Scales the value to the width in use. At 1000000 pixels per metre, a 2000-pixel video from a
  // 4000-pixel maximum gives 2000 * 1000000 / 4000 = 500000. The test for a zero maximum avoids a
  // division by zero.
  const double calibration = g.maxSize[0] > 0 ? g.videoSize[0] * g.pixelsPerMetre / g.maxSize[0] : 0;
  frame_.SetRulerCalibration(calibration);
  PushScale();
  UpdateLayerCalibration();
}

void LiveSession::UpdateLayerCalibration() {
  CScopeView& view = View();
  if (Astronomy() || !view.layers) return;
  const LiveGeometry& g = TheLiveGeometry();
  // The same formula as in UpdatePixelSize. The two must change together, or the rulers and the
  // layers would measure the same picture differently.
  const double calibration = g.maxSize[0] > 0 ? g.videoSize[0] * g.pixelsPerMetre / g.maxSize[0] : 0;
  view.layers->dirty = 1;
  view.layers->SetCalibration(calibration);
}

void LiveSession::PushScale() {
  // The scale bar of the preview and the stills and the tick spacing follow
  // the calibration in the current unit; the engine stamps them when the
  // overlay settings ask for it.
  if (!captureHandle) return;
  const LiveScaleInput in = CurrentLiveScaleInput();
  const LiveScaleBar bar = ComputeLiveScaleBar(in);
  const std::u16string live = WideFromUtf8(bar.liveLabel), still = WideFromUtf8(bar.stillLabel);
  // The magnification's name goes with or without a calibration: the
  // overlay tells which one is in use either way.
  std::u16string name;
  const MagnificationTable& table = TheAppLists().Magnification();
  if (table.current >= 0 && table.current < kMagnificationSlots)
    name = WideFromUtf8(MagnificationName(table.entries[table.current]));
  framix_set_tick(captureHandle, LiveTickSpacing(in));
  // An empty text is passed as null, so the engine gets no label instead of a blank one. The
  // pointers refer to local strings and are valid just for this call.
  framix_set_scale(captureHandle, bar.liveLength, live.empty() ? nullptr : live.c_str(), bar.stillLength,
                   still.empty() ? nullptr : still.c_str(), name.empty() ? nullptr : name.c_str());
}

// Returns a ratio as numerator and denominator. A started SDK camera reports its own; otherwise
// the largest and current widths stand in, unreduced, so 4000 and 2000 mean 2:1. Those widths are
// not checked for zero here, so test out[1] before dividing.
void LiveSession::GetLiveBinning(int32_t out[2]) const {
  const LiveGeometry& g = TheLiveGeometry();
  if (source.kind == kSourceSdkCamera && camera && captureHandle) {
    auto* cam = static_cast<IVexolar*>(camera);
    unsigned index = 0;
    int num = 0, den = 0;
    if (SUCCEEDED(cam->get_eSize(&index)) && SUCCEEDED(cam->get_ResolutionRatio(index, &num, &den)) && num > 0 &&
        den != 0) {
      out[0] = num;
      out[1] = den;
      return;
    }
  }
  out[0] = g.maxSize[0];
  out[1] = g.videoSize[0];
}

void LiveSession::GetStillBinning(int32_t out[2]) const {
  const LiveGeometry& g = TheLiveGeometry();
  if (source.kind == kSourceSdkCamera && camera && captureHandle) {
    // The ratio of the still resolution the camera takes now; no such
    // resolution (index -1) is refused by the camera.
    auto* cam = static_cast<IVexolar*>(camera);
    int index = -1;
    IVexolarStillImage* still = nullptr;
    if (SUCCEEDED(cam->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&still))) && still) {
      // The HRESULT doubles as a count: a negative value is an error and is treated as no
      // resolutions. The loop stops at the first entry that matches the current still size in both
      // width and height.
      const HRESULT n = still->get_StillResolutionNumber();
      for (int i = 0; i < static_cast<int>(n > 0 ? n : 0) && index < 0; ++i) {
        int w = 0, h = 0;
        if (SUCCEEDED(still->get_StillResolution(static_cast<unsigned>(i), &w, &h)) && w == g.stillSize[0] &&
            h == g.stillSize[1])
          index = i;
      }
      still->Release();
    }
    int num = 0, den = 0;
    if (SUCCEEDED(cam->get_ResolutionRatio(static_cast<unsigned>(index), &num, &den)) && num > 0 && den != 0) {
      out[0] = num;
      out[1] = den;
      return;
    }
  }
  out[0] = g.maxStillSize[0];
  out[1] = g.stillSize[0];
}

wxString LiveSession::VideoSizePaneText() const {
  const LiveGeometry& g = TheLiveGeometry();
  // Negative sizes are raised to 0 before the cast, since -1 as an unsigned number would show as
  // 4294967295.
  return wxString::FromUTF8(LiveVideoSizeStatusText(captureHandle != 0, static_cast<uint32_t>(std::max(0, g.Width())),
                                                    lirrak_string("ids_mul"),
                                                    static_cast<uint32_t>(std::max(0, g.Height()))));
}

wxString LiveResolutionPaneText() {
  const MagnificationTable& table = TheAppLists().Magnification();
  const int32_t i = table.current;
  // A magnification counts as chosen when the index lies within the table and its slot has a name;
  // an unnamed slot is shown like no choice at all, with a value of 0.
  const bool has = i >= 0 && i < kMagnificationSlots && table.entries[i].name[0] != 0;
  return wxString::FromUTF8(LiveResolutionStatusText(has, has ? MagnificationName(table.entries[i]) : std::string(),
                                                     has ? table.entries[i].value : 0.0, lirrak_string("ids_pixel")));
}

void LiveSession::SetStatusPane(int paneId, const wxString& text) {
  FrameHost* main = FrameHost::Instance();
  if (!main || !main->StatusBar()) return;
  // The status bar is shared by all documents, so a live frame in the background must not
  // overwrite the text of the active one.
  if (main->ActiveDocument() != &frame_) return;
  main->StatusBar()->SetPaneText(paneId, text);
}

bool LiveSession::LiveLayoutShown() const {
  FrameHost* main = FrameHost::Instance();
  return main && main->StatusLayout() == kStatusLayoutLive;
}

// Connects messages and commands to this session. The handlers capture this, so the session has to
// last as long as the frame and the view can still deliver events. Pointers arriving in the
// message words of the open messages are handed over with their ownership.
void LiveSession::Bind() {
  CScopeFrame* f = &frame_;
  BindLiveOverlayMessages(frame_);
  BindWindowMessage(f, WM_OPEN_CAMERA, [this](uintptr_t wp, intptr_t) {
    OnOpenCamera(reinterpret_cast<CaptureDeviceEntry*>(wp));
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_OPEN_VIDEO, [this](uintptr_t wp, intptr_t lp) {
    OnOpenVideo(reinterpret_cast<char16_t*>(wp), lp != 0);
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_OPEN_BROADCAST, [this](uintptr_t wp, intptr_t) {
    OnOpenBroadcast(reinterpret_cast<char16_t*>(wp));
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_START_SOURCE, [this](uintptr_t, intptr_t) {
    StartSource();
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_CAMERA_INTERFACE_EVENT, [this](uintptr_t wp, intptr_t) {
    // The event was posted from another thread and may arrive after the source was stopped or
    // replaced, so the camera and its kind are checked again before the interface is used.
    if (camera && source.kind == kSourceSdkCamera) {
      IVexolarInternalInternal* internal = nullptr;
      if (SUCCEEDED(static_cast<IVexolar*>(camera)->QueryInterface(IID_IVexolarInternalInternal,
                                                                    reinterpret_cast<void**>(&internal))) &&
          internal) {
        internal->DeviceHook(static_cast<int>(static_cast<uint32_t>(wp)));
        internal->Release();
      }
    }
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_ENGINE_VIDEO_SIZE, [this](uintptr_t, intptr_t) {
    View().RefreshAuxRects();
    frame_.topRuler.Refresh();
    frame_.leftRuler.Refresh();
    View().Refresh();
    PushScale();
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_MAGNIFICATION_CHANGED, [this](uintptr_t, intptr_t) {
    UpdatePixelSize();
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_ENGINE_STILL, [this](uintptr_t, intptr_t) {
    OnEngineStill();
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_CAPTURED_FRAME, [this](uintptr_t wp, intptr_t) {
    OnCapturedFrame(reinterpret_cast<CapturedFrameBlock*>(wp));
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_DFC_PROGRESS, [](uintptr_t wp, intptr_t lp) {
    if (TheLiveHooks().darkFieldProgress)
      TheLiveHooks().darkFieldProgress(static_cast<uint32_t>(wp), static_cast<uint32_t>(lp));
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_CAMERA_RESOLUTION, [this](uintptr_t wp, intptr_t lp) {
    SetExposureSize(static_cast<uint32_t>(wp), lp ? 1 : 0);
    return intptr_t(0);
  });
  BindWindowMessage(f, WM_VIDEO_OVERLAY, [this](uintptr_t wp, intptr_t) {
    OnVideoOverlay(wp);
    return intptr_t(0);
  });

  // The view's engine messages.
  CScopeView* v = &View();
  BindWindowMessage(v, WM_ENGINE_PIPELINE, [this](uintptr_t wp, intptr_t lp) {
    OnEnginePipeline(wp, lp);
    return intptr_t(0);
  });
  BindWindowMessage(v, WM_ENGINE_VIDEO_SIZE, [this](uintptr_t wp, intptr_t lp) {
    OnEngineVideoSize(wp, lp);
    return intptr_t(0);
  });
  BindWindowMessage(v, WM_ENGINE_STATE, [this](uintptr_t wp, intptr_t lp) {
    OnEngineState(wp, lp);
    return intptr_t(0);
  });
  BindWindowMessage(v, WM_ENGINE_CAPTURE, [this](uintptr_t wp, intptr_t lp) {
    OnEngineCapture(wp, lp);
    return intptr_t(0);
  });
  BindWindowMessage(v, WM_RELOAD_GRID, [this](uintptr_t, intptr_t) {
    ReloadGrid();
    return intptr_t(0);
  });

  // Commands and their update rules.
  const auto command = [f](int id, std::function<void()> run, std::function<void(wxUpdateUIEvent&)> update) {
    f->Bind(wxEVT_MENU, [run](wxCommandEvent&) { run(); }, CommandToWxId(id));
    // A null rule leaves the command without an update handler, as for kPaneVideo. Both functions
    // are copied into the bound lambdas, so they outlive this call to Bind.
    if (update) f->Bind(wxEVT_UPDATE_UI, [update](wxUpdateUIEvent& e) { update(e); }, CommandToWxId(id));
  };
  command(ID_CAPTURE_IMAGE, [this] { CaptureImage(); }, [this](wxUpdateUIEvent& e) { e.Enable(CanCaptureImage()); });
  // EDF from the live picture: frames grabbed in the wizard, fused into a
  // window that keeps the magnification's calibration.
  command(ID_EDF, [this] { RunLiveEdf(); }, [this](wxUpdateUIEvent& e) { e.Enable(CanCaptureImage()); });
  // Stitch over frames snapped here; the open images' Stitch is the main
  // window's and does not apply while a live window is active.
  command(ID_LIVE_STITCH, [this] { RunLiveStitch(); }, [this](wxUpdateUIEvent& e) { e.Enable(CanStitch()); });
  command(ID_TIME_LAPSE, [this] { OnTimeLapseCommand(); }, [this](wxUpdateUIEvent& e) {
    const bool astro = Astronomy();
    // A running time-lapse keeps its command enabled whatever the other conditions say, so that it
    // can be stopped. The start conditions below apply only when none is running.
    if (timeLapseRunning) {
      e.Enable(true);
      CheckWhereCheckable(e, true);
      SetTextKeepingAccelerator(e, Text(astro ? "ids_helmyra_stopacapture" : "ids_corvalux_video_stoptimelapse"));
      return;
    }
    CheckWhereCheckable(e, false);
    SetTextKeepingAccelerator(e, Text(astro ? "ids_helmyra_startacapture" : "ids_corvalux_video_starttimelapse"));
    const int32_t mode = TheLiveHooks().captureMode ? TheLiveHooks().captureMode() : 0;
    e.Enable(!batchActive && !captureBusy && !liveFullScreen && framix_can_grabber(captureHandle, mode));
  });
  command(ID_RECORD, [this] { OnRecordCommand(); }, [this](wxUpdateUIEvent& e) {
    if (IsRecording()) {
      SetTextKeepingAccelerator(e, Text("ids_corvalux_video_stoprecord"));
      e.Enable(true);
      return;
    }
    SetTextKeepingAccelerator(e, Text("ids_corvalux_video_startrecord"));
    e.Enable(ViewKind() == 1 && !captureBusy && !timeLapseRunning && framix_fSource(captureHandle) &&
             !framix_fBroadcasting(captureHandle));
  });
  command(ID_BATCH_RECORD, [this] { OnBatchRecordCommand(); }, [this](wxUpdateUIEvent& e) {
    CheckWhereCheckable(e, batchActive != 0);
    e.Enable(batchActive || (ViewKind() == 1 && !captureBusy && !timeLapseRunning && framix_fSource(captureHandle) &&
                             !framix_fBroadcasting(captureHandle) && !IsRecording() &&
                             source.kind == kSourceSdkCamera));
  });
  command(ID_START_BROADCAST, [this] { ToggleBroadcast(); }, [this](wxUpdateUIEvent& e) {
    FrameHost* main = FrameHost::Instance();
    // A broadcast in progress keeps the command available even when a new one could not be
    // started; without the second test it could not be stopped from here.
    if (CanBroadcast() || framix_fBroadcasting(captureHandle)) {
      SetTextKeepingAccelerator(e, Text(framix_fBroadcasting(captureHandle) ? "ids_corvalux_video_stopbroadcast"
                                                                            : "ids_corvalux_video_startbroadcast"));
      e.Enable(main && main->ActiveDocument() == &frame_);
    } else {
      SetTextKeepingAccelerator(e, Text("ids_corvalux_video_startbroadcast"));
      e.Enable(false);
    }
  });
  command(ID_START_PAUSE, [this] { OnStartPause(); }, [this](wxUpdateUIEvent& e) {
    e.Enable(Astronomy() ? IsRecording() : (framix_fPreviewing(captureHandle) || IsRecording()));
    CheckWhereCheckable(e, framix_get_state(captureHandle) == 2);
  });
  command(ID_FULL_SCREEN, [this] { ToggleFullScreen(); },
          [this](wxUpdateUIEvent& e) { e.Enable((ViewKind() == 1 || ViewKind() == 2) && captureHandle); });
  command(ID_ST4_TEST, [this] {
    if (const St4DialogToggle toggle = TheSt4DialogToggle(); toggle && captureHandle) toggle(View(), captureHandle);
  }, [this](wxUpdateUIEvent& e) {
    e.Enable(TheSt4DialogToggle() && ViewKind() == 1 && captureHandle && source.kind == kSourceSdkCamera &&
             hasModelRecord && (modelRecord.flags & VEXOLAR_FLAG_ST4));
  });
  command(ID_VIEW_PROPERTIES, [this] {
    if (FrameHost* main = FrameHost::Instance()) framix_view_property(captureHandle, GetWindowHandle(main));
  }, [this](wxUpdateUIEvent& e) { e.Enable(framix_fSource(captureHandle) != 0); });
  for (int id : {ID_DEVICE_DIALOG0, ID_DEVICE_DIALOG1}) {
    command(id, [this, id] {
      if (!captureHandle) return;
      if (camera) {
        if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, WM_SHOW_PANE, 24, 0);
        return;
      }
      // The difference is used as the dialog's number, 0 or 1, so the two command ids have to stay
      // consecutive.
      ShowVideoDeviceDialog(&frame_, captureHandle, id - ID_DEVICE_DIALOG0);
      if (id == ID_DEVICE_DIALOG0) SetBusy(false, kBusyDeviceDialog);
    }, [this, id](wxUpdateUIEvent& e) {
      // The first dialog may be opened during a recording, the second may not.
      e.Enable(!camera && !captureBusy && !timeLapseRunning && captureHandle && framix_fDialog(captureHandle) &&
               (id == ID_DEVICE_DIALOG0 || !IsRecording()));
    });
  }
  command(ID_WATER_MOVE, [this] {
    if (FrameHost* main = FrameHost::Instance(); main && captureHandle)
      framix_water_movedlg(captureHandle, GetWindowHandle(main));
  }, [this](wxUpdateUIEvent& e) { e.Enable(framix_water_can(captureHandle) != 0); });
  command(ID_WATER_MOVE_ZERO, [this] {
    if (!captureHandle) return;
    // A move by nothing returns the present offset packed into 64 bits, the first coordinate in
    // the low half and the second in the high half. Moving by the negated halves brings it back to
    // zero: a low half of 0xFFFFFFF4 reads as -12 and becomes a move of +12.
    const int64_t p = framix_water_move(captureHandle, 0, 0);
    framix_water_move(captureHandle, -static_cast<int32_t>(p & 0xFFFFFFFF), -static_cast<int32_t>(p >> 32));
  }, [this](wxUpdateUIEvent& e) {
    e.Enable(captureHandle && framix_water_can(captureHandle) && framix_water_move(captureHandle, 0, 0) != 0);
  });
  command(ID_WATER_ROTATE, [this] {
    if (FrameHost* main = FrameHost::Instance(); main && captureHandle)
      framix_water_rotatedlg(captureHandle, GetWindowHandle(main));
  }, [this](wxUpdateUIEvent& e) { e.Enable(captureHandle && framix_water_can(captureHandle)); });
  command(ID_WATER_ROTATE_ZERO, [this] {
    // The inner call turns by nothing to read the present angle, and the outer one turns back by
    // that amount.
    if (captureHandle) framix_water_rotate(captureHandle, -framix_water_rotate(captureHandle, 0));
  }, [this](wxUpdateUIEvent& e) {
    e.Enable(framix_water_can(captureHandle) && framix_water_rotate(captureHandle, 0) != 0);
  });
  command(kPaneVideo, [this] { OpenJobFolder(); }, nullptr);
  // The frame-rate pane's text only: its double click is the main frame's.
  f->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.SetText(frameRateText); }, CommandToWxId(kPaneFrameRate));
  f->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.SetText(VideoSizePaneText()); },
          CommandToWxId(kPaneLiveVideoSize));
  f->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.SetText(LiveResolutionPaneText()); },
          CommandToWxId(kPaneLiveResolution));

  // The seek slider of a playing file.
  if (frame_.seekSlider.GetHandle()) {
    const auto scroll = [this](const wxEventTypeTag<wxScrollEvent>& tag) {
      // The tag is turned into its plain event type and captured by value, so OnSeekScroll can
      // tell a drag in progress from a release or a page step even though all of them share one
      // handler.
      const wxEventType type = tag;
      frame_.seekSlider.Bind(tag, [this, type](wxScrollEvent& e) { OnSeekScroll(type, e.GetPosition()); });
    };
    for (const auto* tag : {&wxEVT_SCROLL_LINEUP, &wxEVT_SCROLL_LINEDOWN, &wxEVT_SCROLL_PAGEUP, &wxEVT_SCROLL_PAGEDOWN,
                            &wxEVT_SCROLL_TOP, &wxEVT_SCROLL_BOTTOM, &wxEVT_SCROLL_THUMBTRACK,
                            &wxEVT_SCROLL_THUMBRELEASE, &wxEVT_SCROLL_CHANGED})
      scroll(*tag);
  }
}

// Registers the live windows with the rest of the program: the frame factory, the folder and job
// queries, access to the capture handle, and the engine's callbacks for messages and painting. Run
// it before a live frame is opened, since those parts reach the live code through these
// registrations.
void InstallLiveWindows() {
  RegisterLiveFrameFactory([](FrameHost* main, int32_t kind) -> MdiDocumentFrame* {
    CScopeFrame* frame = kind == kViewPlayback ? static_cast<CScopeFrame*>(new CPlaybackFrame)
                                               : static_cast<CScopeFrame*>(new CVideoFrame);
    // If the window cannot be created, the object is deleted directly and main->liveFrame keeps
    // its earlier value; it is set only once the frame exists.
    if (!frame->Create(main, Text("ids_video"))) {
      delete frame;
      return nullptr;
    }
    main->liveFrame = frame;
    return frame;
  });
  LiveFolderHooks folders;
  folders.recordFolder = &LiveRecordFolder;
  folders.imageFolder = &LiveImageFolder;
  folders.liveJob = [](wxWindow* window) {
    // A null window or a frame of another type fails the cast and counts as having no job.
    // Recording is tested first, so it is the one reported if a time-lapse is marked as running
    // too.
    auto* frame = dynamic_cast<CScopeFrame*>(window);
    if (!frame || !frame->live) return kLiveJobNone;
    if (frame->live->IsRecording()) return kLiveJobRecording;
    return frame->live->timeLapseRunning ? kLiveJobTimeLapse : kLiveJobNone;
  };
  RegisterLiveFolderHooks(std::move(folders));
  // The developer settings reach the live camera through its session.
  RegisterLiveSourceAccess(LiveSourceAccess{
      [](wxWindow* window) -> FramixHandle {
        // A window that is not a live frame, or has no session, yields 0, the same value as a
        // session with nothing open.
        auto* frame = dynamic_cast<CScopeFrame*>(window);
        return frame && frame->live ? frame->live->captureHandle : 0;
      },
      [](wxWindow* window) {
        auto* frame = dynamic_cast<CScopeFrame*>(window);
        return frame && frame->live ? static_cast<int>(frame->live->source.kind) : 0;
      }});
  // The engine knows its windows as plain numbers, the handles given to it in StartSource. This
  // turns them back into window handles, and the result tells the engine whether the message was
  // posted.
  framix_put_message_poster([](uintptr_t window, UINT message, uintptr_t wp, intptr_t lp) {
    return PostWindowMessage(static_cast<WindowHandle>(window), message, wp, lp);
  });
  framix_put_painter(
      [](void*, void* dc, const RECT* dest, const FramixFrameView* frame) { PaintFramixFrame(dc, dest, frame); },
      nullptr);
}
