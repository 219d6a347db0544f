// Plugs the browser into the main frame: the folders pane as pane 22, the
// main frame's Browse command, and the settings written at exit.
#include <wx/frame.h>

#include "app/resources/menus/frame_menus.h"
#include "app/services/app_services.h"
#include "app/services/capture_naming.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/folders_pane.h"
#include "platform/ui/window_message.h"

namespace {

std::string AutoSaveFolder() {
  AppServices* app = TheAppServices();
  if (!app) return {};
  return GetCaptureBaseDirectory(app->Profile(), "Auto", app->Config().appName);
}

}  // namespace

bool BrowseFolderInBrowser(const std::string& folder) {
  if (folder.empty()) return false;
  FrameHost* main = FrameHost::Instance();
  // The pane is made when first shown: show it before it selects.
  if (main && !main->IsPaneShown(kFoldersPaneId)) main->ShowPane(kFoldersPaneId);
  CFoldersPane* pane = CFoldersPane::Instance();
  if (!pane || !pane->SelectFolder(folder)) return false;
  if (!OpenBrowseFrame()) return false;
  AppServices* app = TheAppServices();
  if (main && app && app->Settings().autoFoldersPane) PostWindowMessage(main, WM_SHOW_PANE, kFoldersPaneId, 0);
  return true;
}

void InstallBrowser() {
  FrameHost::RegisterPaneFactory(kFoldersPaneId, [](wxWindow* parent) -> wxWindow* {
    AppServices* app = TheAppServices();
    const bool dblclick = app ? app->Settings().dblclickFolders != 0 : true;
    auto* pane = new CFoldersPane(parent, &AutoSaveFolder, &OpenBrowseFrame, dblclick);
    // The worker lives with the main window; it sleeps while no browser is open.
    InitBrowse();
    BrowseState& state = TheBrowseState();
    state.selectedFolder = [] {
      CFoldersPane* p = CFoldersPane::Instance();
      return p ? p->GetSelectedFolder() : std::string();
    };
    pane->onFolderChanged = [](const std::string&) {
      if (CBrowseView* view = TheBrowseState().view) PostWindowMessage(view, WM_CHANGE_CURRENT_FOLDER, 0, 0);
    };
    parent->Bind(wxEVT_MENU, [](wxCommandEvent&) {
      if (!OpenBrowseFrame()) return;
      // The browser lists the pane's folder: a pane closed meanwhile comes
      // back with the keyboard in it.
      FrameHost* main = FrameHost::Instance();
      if (main && TheBrowseState().frame && !main->IsPaneShown(kFoldersPaneId)) main->ShowPane(kFoldersPaneId);
    }, CommandToWxId(ID_BROWSE_COMMAND));
    parent->Bind(wxEVT_DESTROY, [parent](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == parent) SaveBrowseSettings();
      e.Skip();
    });
    // The folder of the last run, when the settings keep it.
    if (app && app->Profile().GetInt("Settings", "SaveCurrentDirectory", 1) != 0) {
      const std::string dir = app->Profile().GetString("titleext", "dir", "");
      if (!dir.empty()) pane->CallAfter([pane, dir] { pane->SelectFolder(dir); });
    }
    return pane;
  });
}
