#pragma once
// The document tabs in groups: the layout of the groups, a new group with
// the active tab, the active tab moved to the next or previous group, and
// the Window menu's commands for them.
#include <vector>

#include "app/shell/engine/tab_groups.h"

class CMainFrame;
class wxAuiNotebook;
class wxAuiTabCtrl;

// The tab rows of the document notebook that hold tabs, ordered left to
// right, top to bottom.
std::vector<wxAuiTabCtrl*> TabGroups(wxAuiNotebook* notebook);
// Where the active document's tab stands among the groups.
TabGroupLayout ActiveTabGroupLayout(const CMainFrame& main);
// A new group below (horizontal) or to the right (vertical) holding the
// active tab; false when the rule does not allow it now.
bool NewTabGroup(CMainFrame& main, bool vertical);
// The active tab into the next (+1) or previous (-1) group; false when there
// is none.
bool MoveActiveTabToGroup(CMainFrame& main, int step);
// Commands 31435..31438 with their enable rule.
void BindTabGroupCommands(CMainFrame& main);
// The notebook's rows of tabs shown to screen readers as page tab lists;
// a tab's menu action shows the frame's tab menu below the tab.
void ExposeDocumentTabs(CMainFrame& main);
