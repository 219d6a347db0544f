// The parts of the program that live in the libraries above the
// application object, handed to it before start-up. The program and the
// tests that bring the whole program up call this once.
#include "app/shell/ui/program_parts.h"

#include <wx/app.h>

#include "app/analysis/ui/dye_list_dialog.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/capture_naming_dialogs.h"
#include "app/camera/ui/video_overlay_pages.h"
#include "app/camera/ui/histogram_pane.h"
#include "app/layers/engine/unit_table.h"
#include "app/measure/ui/measure_ui.h"
#include "app/multiimage/ui/edf_commands.h"
#include "app/multiimage/ui/multiimage_commands.h"
#include "app/multiimage/ui/mosaic_sheet.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/preferences_sheet.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/open_save_dialogs.h"

void InstallProgramParts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The image windows are the view library's; the application opens
  // files and computed images through them.
  InstallImageWindows();
  InstallLiveWindows();
  InstallHistogramPane();
  // Measurement options, calibration, magnification and resolution.
  InstallMeasurementUi();
  InstallCameraPane();
  // Capture naming: the Quick Save, Record and Capture pages, the
  // time-lapse dialog of the microscopy edition and the batch save's dialog.
  InstallCaptureNamingPages();
  // Setup > Video Overlay.
  InstallVideoOverlaySheet();
  TheLiveHooks().timeLapseSettings = [](bool astronomy) -> std::optional<LiveHooks::TimeLapseSettings> {
    LiveHooks::TimeLapseSettings s;
    if (astronomy) {
      // The astronomy edition starts from its stored values, without asking.
      const CaptureSettings& c = TheCaptureSettings();
      s.folder = LiveImageBaseFolder();
      s.perFrame = c.everyFrame;
      s.interval = c.interval;
      s.limit = c.totalOn != 0;
      s.times = c.total;
      return s;
    }
    const bool raw = TheLiveHooks().captureMode && TheLiveHooks().captureMode() == 1;
    CAutoDlg dialog(CMainFrame::Instance(), raw);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    s.folder = dialog.BasePath();
    s.perFrame = dialog.EveryFrame() ? 1 : 0;
    s.interval = dialog.Interval();
    s.limit = dialog.TotalOn();
    s.times = dialog.Total();
    return s;
  };
  SetBatchSaveFolderDialog([]() -> std::optional<std::string> {
    CBatchSaveDlg dialog(CMainFrame::Instance());
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.BasePath();
  });
  // Options > Edit Dye List.
  InstallDyeList();
  // Process > HDR and Image Stacking, and the stitching jobs' results.
  InstallMultiImageCommands();
  InstallEdfCommands();
  // Process > Mosaic.
  InstallMosaicSheet();
  // The folders pane and the thumbnail browser.
  InstallBrowser();
  // The File page's Config button for the own format: its options dialog,
  // whose values always become the defaults.
  SetOwnFormatOptionsDialog([](wxWindow* parent) {
    if (CScopeApp* app = CScopeApp::Instance()) {
      CZvqDlg dlg(parent, 1, app->Profile());
      dlg.ShowModal();
    }
  });
  // Rulers, grids and the unit pane measure in the current length unit.
  SetRulerUnitSource([] {
    const UnitSlot& unit = UnitTable.slots[UnitTable.current];
    if (UnitTable.current <= 0 || !unit.used) return RulerUnit{};
    const std::string symbol = UnitText(unit.symbol);
    return RulerUnit{false, unit.factor, UnitText(unit.name), symbol.empty() ? UnitText(unit.abbreviation) : symbol};
  });
}
