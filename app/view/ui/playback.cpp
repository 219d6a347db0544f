// The small commands of live and playback frames: Start/Pause, the seek
// slider of a playing file, overlays, and the folder of the current job.
#include <wx/utils.h>

#include <ctime>
#include <filesystem>

#include "app/controls/frame_hooks.h"
#include "app/services/capture_settings.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/ui/open_folder.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"

namespace {

void OpenFolder(const std::filesystem::path& folder) { OpenFolderInFileManager(folder.string()); }

}  // namespace

void LiveSession::OnStartPause() {
  const int state = framix_get_state(captureHandle);
  if (state == 1) {
    framix_set_state(captureHandle, 2);
    if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, WM_REFRESH_COMMAND_STATES, 1, 0);
    return;
  }
  // A file that ended plays again; a camera stream that ended does not.
  if (state == 2 || (state == 3 && source.kind == kSourceVideoFile)) framix_set_state(captureHandle, 1);
}

void LiveSession::OnSeekScroll(wxEventType type, int position) {
  if (source.kind != kSourceVideoFile) return;
  wxSlider& slider = frame_.seekSlider;
  const int current = slider.GetValue();
  int target = current;
  bool always = false;
  if (type == wxEVT_SCROLL_THUMBTRACK) {
    seekDragging = 1;
    return;
  }
  if (type == wxEVT_SCROLL_THUMBRELEASE) {
    seekDragging = 0;
    target = position;
    always = true;
  } else if (type == wxEVT_SCROLL_LINEUP) {
    target = current - 1;
  } else if (type == wxEVT_SCROLL_LINEDOWN) {
    target = current + 1;
  } else if (type == wxEVT_SCROLL_PAGEUP) {
    target = current - 10;
  } else if (type == wxEVT_SCROLL_PAGEDOWN) {
    target = current + 10;
  } else if (type == wxEVT_SCROLL_TOP) {
    target = 0;
  } else if (type == wxEVT_SCROLL_BOTTOM) {
    target = 100;
  } else if (type == wxEVT_SCROLL_CHANGED) {
    // The toolkit's own step already moved the thumb: seek to where it is.
    target = position;
    always = true;
  } else {
    return;
  }
  if (!always && target == current) return;
  slider.SetValue(target);
  int64_t duration = 0;
  if (framix_get_seek(captureHandle, &duration) && duration > 0)
    framix_set_pos(captureHandle, static_cast<int64_t>(target) * duration / 100);
}

void LiveSession::OnVideoOverlay(uintptr_t type) {
  if (!captureHandle) return;
  if (type == 1) {
    const MarkerGeoRecord record = marker_get_markergeo();
    framix_set_markergeo(captureHandle, &record);
  } else if (type == 2) {
    const MarkerTxtRecord record = marker_get_markertxt();
    framix_set_markertxt(captureHandle, &record);
  }
}

void LiveSession::OpenJobFolder() {
  if (timeLapseRunning) {
    // The pictures go into the day's subfolder of the capture folder.
    if (!captureFolder.empty()) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      OpenFolder(AppendDateDirectory(captureFolder, TheCaptureSettings().subdirKind, local));
    }
    return;
  }
  if (Astronomy() && batchActive) {
    // Between two recordings of a batch: the folder they go to.
    const std::string folder = LiveRecordFolder();
    if (!folder.empty()) OpenFolder(folder);
    return;
  }
  if (IsRecording()) {
    char16_t path[4096] = {};
    if (framix_filepath(captureHandle, path, 4096)) OpenFolder(std::filesystem::path(Utf8FromWide(path)).parent_path());
    return;
  }
  switch (source.kind) {
    case kSourceSdkCamera:
      frame_.GetEventHandler()->AddPendingEvent(wxCommandEvent(wxEVT_MENU, CommandToWxId(ID_VIEW_PROPERTIES)));
      break;
    case kSourceVideoDevice:
      frame_.GetEventHandler()->AddPendingEvent(wxCommandEvent(wxEVT_MENU, CommandToWxId(ID_DEVICE_DIALOG0)));
      break;
    case kSourceVideoFile:
      OpenFolder(std::filesystem::path(Utf8FromWide(source.id)).parent_path());
      break;
    default:
      break;
  }
}
