// The live frame's timers and the status texts they keep up to date.
#include <wx/power.h>

#include <filesystem>

#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/engine/live_status.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/win/utf16.h"

namespace {

// Routes each timer id of a live session to its step and builds the status pane texts those steps
// show. OnTimer is the entry. StatusTick refreshes the frame rate, the video pane and the exposure
// countdown from engine counters, the batch and trigger state and the free disk space.
// StartExposureCountdown sets the tick and length that ShowExposureCountdown later reads, so it
// has to run before a countdown can appear. Progress bars are touched only through StatusBarFor,
// which yields null unless this frame is the active document.
std::string Word(const char* key) { return lirrak_string(key); }

RecordingWords Words() { return {Word("ids_time"), Word("ids_frame"), Word("ids_file"), Word("ids_free")}; }

// Shifting by 20 turns bytes into MiB: 5,368,709,120 bytes give 5120. The cap stays one below
// 0xFFFFFFFF because freeSpaceMb uses that value for "not read yet". A folder that cannot be
// queried counts as 0 free, without an exception.
uint32_t FreeMiB(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::space_info s = std::filesystem::space(folder, ec);
  return ec ? 0 : static_cast<uint32_t>(std::min<uint64_t>(s.available >> 20, 0xFFFFFFFEu));
}

// The main status bar while `frame` is the active document window: only
// that window's countdown may show there.
CMFCStatusBarMoreClick* StatusBarFor(const wxWindow* frame) {
  FrameHost* main = FrameHost::Instance();
  if (!main || !main->StatusBar() || main->ActiveDocument() != frame) return nullptr;
  return main->StatusBar();
}

}  // namespace

void LiveSession::OnTimer(int id) {
  switch (id) {
    case kTimerTimeLapse:
      TimeLapseStep();
      break;
    case kTimerKeepAwake:
      KeepAwake();
      break;
    case kTimerSeek:
      FollowSeek();
      break;
    case kTimerStatus:
      StatusTick();
      break;
    case kTimerTemperature:
      UpdateTemperatureStatus();
      break;
    case kTimerBatch:
      OnBatchTimer();
      break;
    default:
      break;
  }
}

void LiveSession::KeepAwake() {
  // The system stays awake while the source runs; the screen too only with
  // Settings/ScreenSaver on, which the preferences may change meanwhile. The
  // desktop may refuse the request (no session bus), which leaves the screen
  // to its own settings.
  // Only a picture that runs (previewing, paused or recording) keeps the
  // system awake: an ended file or a stopped camera gives it back.
  if (!captureHandle || (!framix_fPreviewing(captureHandle) && !framix_fCapturing(captureHandle))) {
    // Dropping the blocker is what ends the request; it lasts as long as the object does.
    keepAwake_.reset();
    return;
  }
  // Without application services the screen is kept on as well.
  const bool screen = !TheAppServices() || TheAppServices()->Settings().screenSaver != 0;
  // The timer comes here again and again, so a blocker of the right kind is kept. Only a changed
  // setting goes on to release the old one and request the other kind.
  if (keepAwake_ && keepAwakeScreen_ == screen) return;
  keepAwake_.reset();
  keepAwakeScreen_ = screen;
  keepAwake_ = std::make_unique<wxPowerResourceBlocker>(screen ? wxPOWER_RESOURCE_SCREEN : wxPOWER_RESOURCE_SYSTEM,
                                                        wxString::FromUTF8(lirrak_string("ids_video")));
}

void LiveSession::FollowSeek() {
  // While the user drags the slider, the playback position must not pull it back.
  if (seekDragging || !frame_.seekSlider.GetHandle()) return;
  int64_t duration = 0;
  // A source that cannot seek or has no length leaves the slider alone; the test also keeps the
  // division below from dividing by zero.
  if (!framix_get_seek(captureHandle, &duration) || duration <= 0) return;
  // The slider runs in percent: position 30 of duration 120 sets 25. Multiplying before dividing
  // keeps the integer result from dropping to 0.
  frame_.seekSlider.SetValue(static_cast<int>(framix_get_pos(captureHandle) * 100 / duration));
}

// The first state that applies wins: a running time lapse, then an astronomy batch (recording or
// waiting), then a plain recording, and at last the source's title.
wxString LiveSession::VideoPaneText() {
  if (timeLapseRunning)
    return wxString::FromUTF8(TimeLapseStatusText(Word("ids_autocapture"), timeLapseRemaining, timeLapseTotal));
  // Tick counts are milliseconds, hence the division by 1000. The lambda leaves freeMiB to its
  // callers, which find the folder in different ways.
  const auto numbers = [&] {
    RecordingNumbers n;
    n.elapsedSeconds = (TickCount() - framix_lCapStartTime(captureHandle)) / 1000;
    n.timeLimitSeconds = framix_dwTimeLimit(captureHandle);
    n.frameLimit = framix_dwFrameLimit(captureHandle);
    n.frames = framix_dwFrameCount(captureHandle);
    n.fileKiB = framix_filesize(captureHandle);
    return n;
  };
  if (Astronomy() && batchActive) {
    // The recordings go below the Record section's folder: its drive's
    // free space is what the batch can still fill.
    if (freeSpaceMb == 0xFFFFFFFFu || (++freeSpacePoll % 2) == 0)
      freeSpaceMb = FreeMiB(LiveCaptureBaseFolder("Record"));
    if (IsRecording()) {
      RecordingNumbers n = numbers();
      n.freeMiB = freeSpaceMb;
      return wxString::FromUTF8(BatchRecordingStatusText(Word("ids_batchrecord"), batchDone, batchNumber, n, Words()));
    }
    const uint32_t waited = (TickCount() - batchWaitStart) / 1000;
    return wxString::FromUTF8(
        BatchWaitStatusText(Word("ids_batchrecord"), batchDone, batchNumber, waited, batchInterval, freeSpaceMb, Words()));
  }
  if (IsRecording()) {
    RecordingNumbers n = numbers();
    if (freeSpaceMb == 0xFFFFFFFFu || (++freeSpacePoll % 2) == 0) {
      char16_t path[4096] = {};
      // The free space is that of the drive holding the file being recorded. If the engine gives
      // no path, freeSpaceMb stays unknown and the next call tries again.
      if (framix_filepath(captureHandle, path, 4096)) {
        const std::filesystem::path file(Utf8FromWide(path));
        std::error_code ec;
        if (!Astronomy()) {
          const uint64_t size = std::filesystem::file_size(file, ec);
          if (!ec) n.fileKiB = size / 1024;
        }
        freeSpaceMb = FreeMiB(file.parent_path());
      }
    }
    // The "not read yet" marker must not reach the text as a huge number, so it shows as 0.
    n.freeMiB = freeSpaceMb == 0xFFFFFFFFu ? 0 : freeSpaceMb;
    return wxString::FromUTF8(RecordingStatusText(Word("ids_corvalux_preferences_record"), n, Words()));
  }
  return wxString::FromUTF8(Utf8FromWide(sourceTitle));
}

void LiveSession::StatusTick() {
  UpdateFrameRateStatus();
  SetStatusPane(kPaneVideo, VideoPaneText());
  // A long exposure delivers no frame for seconds: its countdown moves on
  // with the tick meanwhile.
  ShowExposureCountdown();
}

void LiveSession::UpdateFrameRateStatus() {
  const TriggerPanelState& trigger = TheTriggerPanel();
  // The measured rate is shown with no trigger mode, in the states below 2, and for mode 1 also in
  // states 2 and 3. Mode 1 in state 4 shows a count instead, and what remains, such as mode 2 in
  // state 2, empties the pane.
  if (trigger.mode == 0 || trigger.state < 2 || (trigger.mode == 1 && (trigger.state == 2 || trigger.state == 3))) {
    char16_t frames[32] = {}, rate[32] = {};
    framix_get_property(captureHandle, frames, rate);
    // Ends both texts within their buffers whatever the engine wrote, since the conversion reads
    // up to the terminator.
    frames[31] = rate[31] = 0;
    frameRateText = wxString::FromUTF8(
        FrameRateStatusText(Word("ids_framerate"), Utf8FromWide(rate), Word("ids_frame"), Utf8FromWide(frames)));
  } else if (trigger.mode == 1 && trigger.state == 4) {
    // A software trigger sequence counts its frames.
    frameRateText = wxString::Format("%s: %u / %u", wxString::FromUTF8(Word("ids_frame")), triggerFrameCount,
                                     triggerFrameTotal);
  } else {
    frameRateText.clear();
  }
  SetStatusPane(kPaneFrameRate, frameRateText);
}

void LiveSession::UpdateTemperatureStatus() {
  // The kind is tested before the cast below: camera is used as an IVexolar only for an SDK
  // camera.
  if (source.kind != kSourceSdkCamera || !camera) return;
  int16_t t = 0;
  // Comparing with S_OK also turns away success codes such as S_FALSE; the pane then keeps its
  // last reading.
  if (static_cast<IVexolar*>(camera)->get_Temperature(&t) != S_OK) return;
  const bool centigrade = !TheAppServices() || TheAppServices()->Settings().centigrade != 0;
  SetStatusPane(kPaneTemperature, wxString::FromUTF8(TemperatureStatusText(
                                      t, centigrade, Word(centigrade ? "ids_ucelsius" : "ids_ufahrenheit"))));
}

void LiveSession::StartExposureCountdown(uint32_t tenths) {
  if (source.kind == kSourceSdkCamera && camera) {
    const HRESULT field = static_cast<IVexolar*>(camera)->get_Field();
    // A failed call returns a negative HRESULT, which counts as one frame per exposure, just as 0
    // does.
    framesPerExposure = field > 0 ? field : 1;
    exposureTenths = tenths;
    exposureStartTick = TickCount();
  } else {
    exposureTenths = exposureStartTick = 0;
    framesPerExposure = 0;
  }
  // Only exposures of 3 seconds and more, 30 tenths, get a countdown. 20 tenths with one frame
  // give 20 and clear the pane; with two frames they give 40 and show it. Without an SDK camera
  // framesPerExposure is 0, so the product is 0 and the pane is cleared.
  if (uint64_t(tenths) * static_cast<uint32_t>(std::max(framesPerExposure, 0)) > 29) {
    ShowExposureCountdown();
  } else if (LiveLayoutShown()) {
    if (CMFCStatusBarMoreClick* bar = StatusBarFor(&frame_)) bar->EnablePaneProgressBar(kPaneExposure, 0);
    SetStatusPane(kPaneExposure, wxString());
  }
}

void LiveSession::ShowExposureCountdown() {
  const uint64_t total = uint64_t(exposureTenths) * static_cast<uint32_t>(std::max(framesPerExposure, 0));
  // The same limit as in StartExposureCountdown, needed here too because the status tick and the
  // engine's frame notice call this directly. It also keeps total from being 0 in the division
  // below.
  if (total < 30) return;
  // Milliseconds divided by 100 give tenths: 2500 ms are 25. The cap holds the countdown at its
  // end when the next frame is late.
  const uint32_t elapsed = std::min<uint32_t>(exposureTenths, (TickCount() - exposureStartTick) / 100);
  if (!LiveLayoutShown()) return;
  if (CMFCStatusBarMoreClick* bar = StatusBarFor(&frame_)) {
    // The bar is enabled once per countdown; later ticks only move it. Its range of 100 matches
    // the percentage set next.
    if (!bar->HasPaneProgressBar(kPaneExposure)) bar->EnablePaneProgressBar(kPaneExposure, 100);
    bar->SetPaneProgress(kPaneExposure, static_cast<int>(uint64_t(elapsed) * 100 / total));
  }
  SetStatusPane(kPaneExposure, wxString::Format("%s: %s", wxString::FromUTF8(Word("ids_exposure")),
                                                wxString::FromUTF8(ExposureCountdownText(elapsed, exposureTenths))));
}
