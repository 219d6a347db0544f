// The live frame's long jobs: time-lapse, recording, batch recording and
// broadcast. The engine records and broadcasts; the frame decides when and
// keeps the counts.
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/services/capture_settings.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/view/engine/live_status.h"
#include "app/view/engine/raw_capture.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

int32_t CaptureMode() { return TheLiveHooks().captureMode ? TheLiveHooks().captureMode() : 0; }

int32_t ProfileInt(const char* section, const char* name, int32_t def) {
  AppServices* app = TheAppServices();
  return app ? app->Profile().GetInt(section, name, def) : def;
}

std::string MadeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The base folder of a capture section: the profile's, else Documents and
// the application's name.
std::string BaseFolder(const char* section) {
  AppServices* app = TheAppServices();
  if (app) return GetCaptureBaseDirectory(app->Profile(), section, app->Config().appName);
  // Window tests: the profile the main frame was made with.
  const AppProfile profile = LiveWindowProfile();
  if (profile.IsSet()) return GetCaptureBaseDirectory(profile, section, "Corvalux");
  return MadeFolder((paths::DocumentsDir() / "Corvalux").string());
}

// The current target as the folder layouts use it (the target list may
// have changed it since start-up).
void RefreshTarget(CaptureSettings& s) {
  if (AppServices* app = TheAppServices()) s.target = SafeTargetFolder(app->Settings().target);
}

// The time-lapse settings: the astronomy edition's from the run's capture
// settings, the microscopy edition's as the time-lapse dialog stores them.
std::optional<LiveHooks::TimeLapseSettings> ProfileTimeLapseSettings(bool astronomy) {
  LiveHooks::TimeLapseSettings s;
  if (astronomy) {
    const CaptureSettings& c = TheCaptureSettings();
    s.folder = LiveImageBaseFolder();
    s.perFrame = c.everyFrame;
    s.limit = c.totalOn != 0;
    s.times = std::clamp(c.total, 1, 99999);
    s.interval = std::clamp(c.interval, 1, 3600);
  } else {
    s.folder = BaseFolder("Auto");
    s.perFrame = ProfileInt("Auto", "CaptureAll", 0);
    s.limit = ProfileInt("Auto", "Limit", 1) != 0;
    s.times = std::clamp(ProfileInt("Auto", "Times", 100), 1, 99999);
    s.interval = std::clamp(ProfileInt("Auto", "Slot", 6), 1, 3600);
  }
  return s;
}

// The next recording's file from the Record settings, asking for a name
// when the rename flag is on and the caller lets it ask.
std::optional<LiveHooks::RecordFile> ProfileRecordFile(bool ask) {
  const std::string folder = LiveRecordFolder();
  RecordRenamePrompt prompt;
  if (ask) {
    prompt = [](const std::string& proposed) -> std::optional<std::string> {
      CRecordRenameDlg dialog(FrameHost::Instance());
      dialog.name = proposed;
      if (dialog.ShowModal() != wxID_OK) return std::nullopt;
      return dialog.name;
    };
  }
  const std::optional<RecordFileName> name =
      MakeRecordFileName(TheCaptureSettings(), folder, std::time(nullptr), prompt);
  if (!name) return std::nullopt;
  LiveHooks::RecordFile file;
  file.path = WideFromUtf8(name->path);
  file.timeLimit = name->timeLimit;
  file.frameLimit = name->frameLimit;
  return file;
}

}  // namespace

std::string LiveCaptureBaseFolder(const char* section) { return BaseFolder(section); }

std::string LiveRecordFolder() {
  CaptureSettings& s = TheCaptureSettings();
  // The default base is taken once and kept for the run.
  if (s.recordPath.empty()) s.recordPath = BaseFolder("Record");
  RefreshTarget(s);
  return MadeFolder(AppendSubdirectory(s.recordPath, s.recordSubdir, s.target, LocalNow()));
}

std::string LiveImageBaseFolder() { return MadeFolder(BaseFolder("Autoastro")); }

std::string LiveImageFolder() {
  CaptureSettings& s = TheCaptureSettings();
  RefreshTarget(s);
  return MadeFolder(AppendSubdirectory(LiveImageBaseFolder(), s.astroSubdir, s.target, LocalNow()));
}

// ------------------------------------------------------------------ time-lapse

void LiveSession::StopTimeLapse() {
  StopTimer(kTimerTimeLapse);
  timeLapseRunning = 0;
  SetBusy(false, kBusyTimeLapse);
}

void LiveSession::OnTimeLapseCommand() {
  if (timeLapseRunning) {
    StopTimeLapse();
    return;
  }
  if (captureBusy || liveFullScreen || batchActive) return;
  const auto ask = TheLiveHooks().timeLapseSettings ? TheLiveHooks().timeLapseSettings : ProfileTimeLapseSettings;
  const std::optional<LiveHooks::TimeLapseSettings> s = ask(Astronomy());
  if (!s) return;
  captureFolder = s->folder;
  timeLapsePerFrame = s->perFrame ? 1 : 0;
  timeLapseInterval = std::max(1, s->interval);
  timeLapseTotal = timeLapseRemaining = s->limit ? s->times : kTimeLapseUnlimited;
  timeLapseSaved = 0;
  if (!timeLapsePerFrame) StartTimer(kTimerTimeLapse, timeLapseInterval * 1000);
  timeLapseRunning = 1;
  SetBusy(true, kBusyTimeLapse);
}

void LiveSession::TimeLapseStep() {
  if (!timeLapseRunning) return;
  const int32_t mode = CaptureMode();
  --timeLapseRemaining;
  if (timeLapseRemaining < 0 || !framix_can_grabber(captureHandle, mode)) {
    StopTimeLapse();
    return;
  }
  if (captureBusy) {
    // A still is on its way: this turn's picture is not taken, and the
    // count goes back so a limit of N still gives N pictures.
    ++timeLapseRemaining;
    return;
  }
  CaptureInfo info;
  PackedDib* image = GrabCurrentFrame(false, mode, &info, nullptr, true);
  SaveTimeLapseFrame(image, &info, mode);
  std::free(image);
}

void LiveSession::ReportJobFailure(const char* key, UINT icon) {
  if (FrameHost* main = FrameHost::Instance())
    ShowMessageBox(main, wxString::FromUTF8(lirrak_string(key)), main->TitleText(), icon);
}

bool LiveSession::SaveTimeLapseFrame(PackedDib* image, const CaptureInfo* info, int32_t mode) {
  const auto fail = [this] {
    StopTimeLapse();
    ReportJobFailure("ids_corvalux_video_autofail", MB_ICONINFORMATION);
    return false;
  };
  if (!image) return fail();
  std::string written;
  bool saved = false;
  const auto& naming = TheCaptureNaming();
  const bool fitsPicture = naming.quickSaveExt == "fit" || naming.quickSaveExt == "fits";
  if (mode != 0 || (Astronomy() && fitsPicture)) {
    // Raw frames (and, in the astronomy edition, pictures whose capture
    // extension is FITS) go through the raw writers: the image-file library
    // holds no sensor samples.
    saved = Astronomy() ? SaveRawFits(image, info, captureFolder, true) : SaveRawDng(image, info, captureFolder, true);
    written = lastSavedPath;
  } else {
    const CaptureRecordBytes record = CaptureRecordFromInfo(info);
    saved = SaveFrameWithCaptureName(image, &record, captureFolder, &written) != 0;
  }
  if (!saved) return fail();
  ++timeLapseSaved;
  lastSavedPath = written;
  // The last picture of a limited series ends it.
  if (timeLapseRemaining == 0) StopTimeLapse();
  return true;
}

// ------------------------------------------------------------------ recording

void LiveSession::OnRecordCommand() {
  // S_FALSE: no recording asked for (the user cancelled the file name).
  HRESULT started = S_FALSE;
  if (IsRecording()) {
    framix_stop_capture(captureHandle);
  } else if (captureHandle && ViewKind() == 1 && !captureBusy && !timeLapseRunning &&
             !framix_fBroadcasting(captureHandle)) {
    freeSpaceMb = 0xFFFFFFFFu;
    freeSpacePoll = 0;
    if (Astronomy()) {
      const auto make = TheLiveHooks().makeRecordFileName ? TheLiveHooks().makeRecordFileName : ProfileRecordFile;
      if (const std::optional<LiveHooks::RecordFile> file = make(true))
        started = framix_start_capture_astro(captureHandle, file->path.c_str(), file->timeLimit, file->frameLimit);
    } else {
      // The engine names the file from the Record settings (and asks).
      started = framix_start_capture_micro(captureHandle);
    }
  }
  SetBusy(IsRecording(), kBusyRecording);
  // A file that cannot be made (its folder is gone or takes no files) is
  // told at once; the Record command stays a start.
  if (FAILED(started)) ReportJobFailure("ids_corvalux_video_recordstartfail", MB_ICONERROR);
  if (batchActive && !IsRecording()) BatchContinuation();
}

void LiveSession::BatchContinuation() {
  ++batchDone;
  if (batchNumber > batchDone) {
    batchWaitStart = TickCount();
    StartTimer(kTimerBatch, static_cast<int>(batchInterval * 1000));
    return;
  }
  EndBatch();
}

void LiveSession::EndBatch() {
  StopTimer(kTimerBatch);
  batchActive = 0;
  batchInterval = batchWaitStart = 0;
  batchNumber = 0;
}

void LiveSession::OnBatchRecordCommand() {
  if (batchActive) {
    batchActive = 0;
    StopTimer(kTimerBatch);
    if (IsRecording()) {
      framix_stop_capture(captureHandle);
      SetBusy(IsRecording(), kBusyRecording);
    }
    return;
  }
  if (!captureHandle || ViewKind() != 1 || captureBusy || timeLapseRunning || framix_fBroadcasting(captureHandle) ||
      source.kind != kSourceSdkCamera)
    return;
  batchActive = 1;
  batchDone = 0;
  batchWaitStart = 0;
  batchNumber = ClampBatchNumber(static_cast<uint32_t>(ProfileInt("BatchRecord", "Number", 10)));
  batchInterval = ClampBatchInterval(static_cast<uint32_t>(ProfileInt("BatchRecord", "Inteval", 10)));
  StartBatchRecording();
}

void LiveSession::StartBatchRecording() {
  freeSpaceMb = 0xFFFFFFFFu;
  freeSpacePoll = 0;
  const auto make = TheLiveHooks().makeRecordFileName ? TheLiveHooks().makeRecordFileName : ProfileRecordFile;
  HRESULT started = S_FALSE;
  if (const std::optional<LiveHooks::RecordFile> file = make(false))
    started = framix_start_capture_astro(captureHandle, file->path.c_str(), file->timeLimit, file->frameLimit);
  SetBusy(IsRecording(), kBusyRecording);
  if (FAILED(started)) {
    // The rest of the batch would go where this one could not: it ends.
    EndBatch();
    ReportJobFailure("ids_corvalux_video_recordstartfail", MB_ICONERROR);
  }
}

void LiveSession::OnBatchTimer() {
  StopTimer(kTimerBatch);
  if (!batchActive || batchDone >= batchNumber) return;
  if (!captureHandle || ViewKind() != 1 || captureBusy || timeLapseRunning || IsRecording() ||
      framix_fBroadcasting(captureHandle) || source.kind != kSourceSdkCamera)
    return;
  StartBatchRecording();
}

// ------------------------------------------------------------------ broadcast

bool LiveSession::CanBroadcast() const {
  return frame_.kind == 1 && !captureBusy && !batchActive && !timeLapseRunning && framix_fSource(captureHandle) &&
         !framix_fCapturing(captureHandle) && (source.kind == kSourceSdkCamera || source.kind == kSourceVideoDevice);
}

void LiveSession::ToggleBroadcast() {
  if (!captureHandle) return;
  if (framix_fBroadcasting(captureHandle)) {
    wxBusyCursor wait;
    framix_stop_broadcast(captureHandle);
  } else {
    if (!CanBroadcast()) return;
    framix_start_broadcast(captureHandle);
  }
  SetBusy(framix_fBroadcasting(captureHandle) != 0, kBusyBroadcast);
}
