#pragma once
// The folders pane (pane 22): a folder tree, a back and forward history of
// the folders visited, the automatic-capture folder and the Browse button.
// Picking a folder makes it the process's current directory (kept from one
// run to the next) and shows it in the browser.
#include <wx/dirctrl.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <deque>
#include <functional>
#include <string>

#include "app/controls/themed_pane.h"

inline constexpr int ID_FOLDERS_BACK = 30207;
inline constexpr int ID_FOLDERS_FORWARD = 30208;
inline constexpr int ID_FOLDERS_AUTOSAVE = 30209;
inline constexpr int ID_FOLDERS_BROWSE = 30211;

// The history rules without windows: the newest back entry is the folder
// shown; Back moves it to the forward list; a folder picked by hand leaves
// the forward list alone.
class FolderHistory {
 public:
  void Visited(const std::string& folder) { back_.push_back(folder); }
  bool CanBack() const { return back_.size() >= 2; }
  bool CanForward() const { return !forward_.empty(); }
  // The folder to select for Back / Forward ("" when there is none); the
  // selection that follows records it again through Visited.
  std::string Back();
  std::string Forward();
  const std::deque<std::string>& BackList() const { return back_; }
  const std::deque<std::string>& ForwardList() const { return forward_; }

 private:
  std::deque<std::string> back_, forward_;
};

class CFoldersPane : public wxPanel, public ThemedPane {
 public:
  // `autoFolder` gives the automatic-capture folder; `openBrowser` opens
  // the browser window; `dblclickOpens` (Settings/DblclickFolders).
  CFoldersPane(wxWindow* parent, std::function<std::string()> autoFolder, std::function<bool()> openBrowser,
               bool dblclickOpens);
  ~CFoldersPane() override;

  // The tree in the visual style's text colour, on the style's panel
  // colour in the panel styles and on the desktop's window colour in the
  // others; at creation and after a change of style.
  void ApplyThemeColors() override;

  // The selected folder with a trailing '/'; "" when none.
  std::string GetSelectedFolder() const;
  // Selects a folder (expanding the tree to it); false when it is not there.
  bool SelectFolder(const std::string& folder);
  // The auto-save button's tooltip: "Browse" and the automatic-capture
  // folder as it is now. The pane renews it whenever a capture folder is
  // stored.
  wxString AutoSaveTooltip() const;
  const FolderHistory& History() const { return history_; }
  wxGenericDirCtrl* Tree() const { return tree_; }
  wxToolBar* ToolBar() const { return toolbar_; }

  // Called with the new folder whenever the selection changes.
  std::function<void(const std::string& folder)> onFolderChanged;

  static CFoldersPane* Instance() { return instance_; }

 private:
  void OnSelectionChanged();
  void OnCommand(wxCommandEvent& e);
  // Scrolls the tree to its top when the selected folder and every row
  // above it fit the pane.
  void ShowSelectionFromTop();
  void UpdateAutoSaveTooltip();

  wxToolBar* toolbar_ = nullptr;
  wxGenericDirCtrl* tree_ = nullptr;
  FolderHistory history_;
  std::function<std::string()> autoFolder_;
  std::function<bool()> openBrowser_;
  bool dblclickOpens_;
  // SelectFolder is moving the tree; the folder last handled.
  bool selecting_ = false;
  // The user scrolled or moved in the tree: a new size leaves it where it is.
  bool userMoved_ = false;
  std::string shown_;
  // Our listener of the stored capture folders.
  int baseListener_ = 0;
  static CFoldersPane* instance_;
};
