// The program: the application object under wx's entry point. Start-up
// failures have shown their message already and end with exit code 0.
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
#include "app/shell/ui/program_parts.h"
#include "app/shell/ui/scope_app.h"

int main(int argc, char** argv) {
  InstallProgramParts();
  wxApp::SetInstance(new CScopeApp);
  const int rc = wxEntry(argc, argv);
  return CScopeApp::StartupEnded() ? 0 : rc;
}
