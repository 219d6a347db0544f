#include "app/multiimage/ui/edf_commands.h"

#include <algorithm>
#include <cstdint>

#include "app/multiimage/ui/edf_progress_dialog.h"
#include "app/multiimage/ui/edf_wizard.h"
#include "app/view/ui/view_edf_commands.h"
#include "app/controls/frame_host.h"
#include "app/services/app_services.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

wxString Title() { return wxString::FromUTF8(lirrak_string("ids_toolbar_edf")); }

// The command is offered only with something to fuse; reached without (a
// key pressed or a button clicked before the window caught up with a
// change), it says what it needs instead of doing nothing.
void TellNothingToFuse(wxWindow* parent, const char* key) {
  ShowMessageBox(parent, wxString::FromUTF8(lirrak_string(key)), Title(), MB_OK | MB_ICONINFORMATION);
}

// Pixels per metre as the image header stores them: truncated, 0 when below
// 1 or past what the field holds.
int32_t PelsPerMetre(double value) {
  if (!(value >= 1.0) || value > double(INT32_MAX)) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

AppProfile EdfProfile() {
  if (AppServices* app = TheAppServices()) return app->Profile();
  if (FrameHost* main = FrameHost::Instance())
    return AppProfile(main->Settings().registryKey, main->Settings().profileName);
  return AppProfile();
}

void RunEdfOnOpenImages(wxWindow* parent, const std::vector<EdfOpenImage>& windows) {
  const std::vector<EdfOpenImage> candidates = EdfCandidates(windows);
  if (candidates.size() < 2) {
    TellNothingToFuse(parent, "ids_edf_needimages");
    return;
  }
  bool allCalibrated = true;
  std::vector<EdfSourceImage> pairs;
  for (const EdfOpenImage& c : candidates) {
    pairs.push_back({c.name, c.image});
    allCalibrated = allCalibrated && c.calibrated;
  }
  CEdfPropertySheet sheet(parent, Title(), 1, EdfProfile());
  sheet.selectPage->AddSourceImages(pairs);
  if (sheet.DoModal() != ID_WIZFINISH) return;
  CEDFProgessDlg progress(sheet.sources, sheet.method, sheet.alignment, &sheet.options, allCalibrated ? 1 : 0,
                          sheet.sourceNames);
  progress.DoModal();
}

void RunEdfOnLiveFrames(wxWindow* parent, std::function<PackedDib*()> grab, double pixelsPerMetre) {
  CEdfPropertySheet sheet(parent, Title(), 2, EdfProfile(), std::move(grab));
  if (sheet.DoModal() != ID_WIZFINISH) return;
  BITMAPINFOHEADER header = sheet.frameHeader;
  header.biSizeImage = static_cast<DWORD>(DibStride(header.biWidth, 24) * uint64_t(header.biHeight));
  header.biXPelsPerMeter = header.biYPelsPerMeter = PelsPerMetre(pixelsPerMetre);
  // The dialog frees the frames from here on, each once.
  CEDFProgessDlg progress(sheet.TakeFrames(), header, sheet.method, sheet.alignment, &sheet.options);
  progress.DoModal();
}

void RunEdfOnBrowserFiles(wxWindow* parent, std::function<std::vector<EdfBrowserEntry>()> list) {
  CEdfPropertySheet sheet(parent, Title(), 0, EdfProfile());
  if (sheet.DoModal() != ID_WIZFINISH) return;
  CEDFProgessDlg progress(sheet.method, sheet.alignment, &sheet.options, std::move(list));
  progress.DoModal();
}

void InstallEdfCommands() {
  EdfRunners runners;
  runners.onOpenImages = &RunEdfOnOpenImages;
  runners.onLiveFrames = &RunEdfOnLiveFrames;
  runners.onBrowserFiles = [](wxWindow* parent, const std::vector<EdfBrowserEntry>& list) {
    // The job takes the list as it is now. As the browser offers it: two or
    // more selected, or none selected of two or more; one selected is
    // neither, and fewer than two files is no job.
    const size_t selected = std::count_if(list.begin(), list.end(), [](const EdfBrowserEntry& e) { return e.selected; });
    const bool offered = selected >= 2 || (selected == 0 && list.size() >= 2);
    if (!offered || EdfBrowserFiles(list).size() < 2) {
      TellNothingToFuse(parent, "ids_edf_needfiles");
      return;
    }
    RunEdfOnBrowserFiles(parent, [list] { return list; });
  };
  RegisterEdfRunners(std::move(runners));
}
