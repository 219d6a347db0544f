#pragma once
// The menu of a docking pane: a right click on a pane's caption, or inside
// a pane outside its list, offers Floating, Docking and Hide, the entries
// the dock manager can carry out (Tabbed Document and Auto Hide are listed
// as the classic menu lists them, but stay disabled: the manager has
// neither). A pane may rework the menu before it opens.
#include <wx/aui/framemanager.h>
#include <wx/menu.h>

#include <functional>

inline constexpr int ID_PANE_FLOATING = 32701;
inline constexpr int ID_PANE_DOCKING = 32702;
inline constexpr int ID_PANE_TABBED = 32703;
inline constexpr int ID_PANE_AUTOHIDE = 32704;
inline constexpr int ID_PANE_HIDE = 32705;

// A pane that reworks its docking menu before it opens; false keeps the
// menu closed.
class PaneMenuClient {
 public:
  virtual ~PaneMenuClient() = default;
  virtual bool OnBeforeShowPaneMenu(wxMenu* menu) = 0;
  // After the menu closed and the manager carried out its own entries:
  // the id chosen, wxID_NONE when nothing was. Entries the pane added are
  // its to carry out here.
  virtual void OnAfterPaneMenu(int /*chosen*/) {}
};

// The menu for one pane, in the dock manager's order, the current state
// (floating or docked) checked.
std::unique_ptr<wxMenu> CreatePaneMenu(const wxAuiPaneInfo& pane);

// Opens the menu of the pane that holds `paneWindow` at `at` (client point
// of `owner`) and carries out the choice. False when the window is no
// managed pane or its client kept the menu closed.
bool ShowPaneMenu(wxWindow* paneWindow, wxWindow* owner, const wxPoint& at);

// Carries out one entry of the menu on a pane; false for an entry the
// manager cannot do.
bool RunPaneMenuCommand(wxAuiManager& manager, wxWindow* paneWindow, int id);

// The docked, shown pane whose caption bar holds `point` (client point of
// the managed frame), or null.
wxWindow* PaneCaptionAt(wxAuiManager& manager, const wxPoint& point);

// Right clicks on the captions of the panes of `manager` open their menus.
void InstallPaneCaptionMenu(wxAuiManager& manager);

// How the menu is shown: the default pops it up and waits for a choice;
// tests record it and answer. The presenter returns the chosen id, or
// wxID_NONE. Passing an empty function restores the default.
using PaneMenuPresenter = std::function<int(wxWindow* owner, wxMenu& menu, const wxPoint& at)>;
void SetPaneMenuPresenter(PaneMenuPresenter presenter);
