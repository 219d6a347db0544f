#pragma once
// The buttons that the docking library draws inside one window, shown to
// screen readers one by one (see AccessibleButton): a toolbar's tools and
// the buttons in the captions of docked panes.
#include <wx/string.h>

#include <functional>

class wxAuiManager;
class wxAuiPaneInfo;
class wxAuiToolBar;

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

}  // namespace cxui
