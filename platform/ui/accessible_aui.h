#pragma once
// The buttons that the docking library draws inside one window, shown to
// screen readers one by one (see AccessibleButton): a toolbar's tools and
// the buttons in the captions of docked panes.
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

class wxAuiManager;
class wxAuiNotebook;
class wxAuiPaneInfo;
class wxAuiToolBar;
class wxWindow;

namespace cxui {

// Each tool of the toolbar that shows (not a separator, a label or a
// control, which has its window) is a button named by its tooltip (its
// label when it has none). Its click is the left click on the tool: a
// check tool toggles, then the tool's command goes to the toolbar's
// handlers as from the mouse.
//
// A tool with a drop-down arrow is two buttons, as the mouse sees it: the
// tool, then its arrow, a menu button named by `menuName` (the tool's
// name), whose click is the mouse's click on the arrow (the toolbar's
// drop-down event, which opens the tool's menu).
using MenuButtonName = std::function<wxString(const wxString& tool)>;
void ExposeToolbarTools(wxAuiToolBar* bar, MenuButtonName menuName = {});

// Each caption button of the manager's docked panes (close, pin, maximise)
// is a button of the managed window, named by `name` (pane, button id such
// as wxAUI_BUTTON_CLOSE). Its click goes through the manager's pane-button
// event, as the mouse's does.
using PaneButtonName = std::function<wxString(const wxAuiPaneInfo& pane, int button)>;
void ExposePaneButtons(wxAuiManager& manager, PaneButtonName name);

// Each row of the notebook's tabs (a group of tabs) is a page tab list whose
// page tabs are the row's tabs, named by their captions, the row's active
// one selected. A tab's "click" selects its page, as the mouse's click on
// the tab does; its "menu" selects it too and calls `menu` with the page
// and the point on the screen below the tab, where the tab's menu shows.
// Rows the notebook makes later (a new group) are found as they come.
using TabMenu = std::function<void(wxWindow* page, const wxPoint& screen)>;
void ExposeNotebookTabs(wxAuiNotebook* notebook, TabMenu menu);

}  // namespace cxui
