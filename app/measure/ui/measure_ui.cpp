/*
 * Gives the measurement windows their shared profile, texts, message box and decimals, and plugs
 * those windows into the frame and the image views through callbacks. The magnification command
 * edits a copy in a modal dialog; on OK the table is written back, its index clamped, the file
 * saved and the listener told, in that order.
 */
#include "app/measure/ui/measure_ui.h"

#include <wx/app.h>

#include <algorithm>
#include <memory>

#include "app/layers/engine/layer_settings.h"
#include "app/measure/ui/calibrate_dialog.h"
#include "app/measure/ui/grey_dialog.h"
#include "app/measure/ui/magnification_dialog.h"
#include "app/measure/ui/measure_pane.h"
#include "app/measure/ui/option_sheet.h"
#include "app/measure/ui/resolution_dialog.h"
#include "app/services/app_lists.h"
#include "app/services/app_profile.h"
#include "app/controls/frame_hooks.h"
#include "app/services/app_services.h"
#include "app/layers/ui/unit_menu.h"
#include "app/view/ui/live_tools_view.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

std::unique_ptr<AppProfile>& TestProfile() {
  static std::unique_ptr<AppProfile> profile;
  return profile;
}

}  // namespace

// A running application's profile wins even over one set for tests. The fallback is made on first
// use.
const AppProfile& MeasureProfile() {
  if (AppServices* app = TheAppServices(); app && app->Profile().IsSet()) return app->Profile();
  if (!TestProfile()) TestProfile() = std::make_unique<AppProfile>("Nambrix\\Corvalux", "Corvalux");
  return *TestProfile();
}

// Replaces the stored object, so a reference to the earlier test profile must not be kept across
// this call.
void SetMeasureProfileForTests(const AppProfile& profile) { TestProfile() = std::make_unique<AppProfile>(profile); }

wxString MeasureText(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

int MeasureMessage(wxWindow* parent, const wxString& text, UINT style) {
  wxString title;
  if (FrameHost* main = FrameHost::Instance()) title = main->TitleText();
  if (title.empty() && wxTheApp) title = wxTheApp->GetAppDisplayName();
  return ShowMessageBox(parent, text, title, style);
}

// A stored 9 yields 6, the largest choice on the general page.
int MeasureDecimals() { return std::clamp(LayerDefaults.decimal, 0, 6); }

void RunMagnificationCommand(wxWindow* parent) {
  AppLists& lists = TheAppLists();
  CMagDlg dialog(parent, lists.Magnification());
  if (dialog.ShowModal() != wxID_OK) return;
  dialog.Editor().ApplyTo(&lists.Magnification());
  // The edited table may be shorter than the one the index was chosen in.
  ClampMagnificationIndex(&lists.Magnification());
  // An empty path means there is no file to write, so that failure stays silent.
  if (!lists.SaveMagnificationTable() && !lists.MagnificationPath().empty())
    MeasureMessage(parent, MeasureText("ids_mag_savefailed"), MB_ICONERROR);
  // Runs even after a failed save, because the table in memory has already changed.
  if (lists.onMagnificationChanged) lists.onMagnificationChanged();
}

void InstallMeasurementUi() {
  SetMeasureCommandHooks(MeasureCommandHooks{
      [](int page) { ShowMeasurementOptions(page); },
      [](wxWindow* parent) { RunMagnificationCommand(parent); }});
  InstallMeasurementPanes();
  CScopeView::SetResolutionDialog([](CScopeView& view, double current, double* result) {
    return RunResolutionDialog(&view, current, result);
  });
  // Calibrate and Gray Calibration of the views open these dialogs.
  SetCalibrationDialogOpener(
      [](CScopeView& view, const double line[4]) -> wxWindow* { return OpenViewCalibration(view, line); });
  SetGreyDialogOpener([](CScopeView& view, const RECT& rect, FramixHandle handle,
                         std::function<void()> onGone) -> wxWindow* {
    return CGreycalibrationDlg::Open(&view, rect, handle, std::move(onGone));
  });
}
