/*
 * Moves or splits off the active document's tab between the notebook's tab rows for the menu
 * commands, and works out how those rows stand. Both commands first build a TabGroupLayout and put
 * it through TabGroupCommandState, the same check that enables their menu items. The rows are read
 * afresh from the notebook's children on every call, so no row pointer is kept from one command to
 * the next. A split is left to the notebook itself, while a move is done by hand on the two tab
 * controls and finished with the steps in NotebookSteps.
 */
#include "app/shell/ui/main_frame_tabs.h"

#include <wx/aui/auibook.h>

#include <algorithm>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "platform/ui/accessible_aui.h"

namespace {

// The notebook keeps the steps of moving a tab between its rows to itself
// (they run when a tab is dragged onto another row). Pointers to those
// members, taken through a subclass, let the same steps run here on the
// notebook the frame made.
struct NotebookSteps : wxAuiNotebook {
  // Naming the member through NotebookSteps satisfies protected access, while the pointer's type
  // still belongs to wxAuiNotebook. It therefore applies to a plain notebook without a cast, and
  // no NotebookSteps object is needed.
  static void RemoveEmptyRows(wxAuiNotebook& nb) { (nb.*(&NotebookSteps::RemoveEmptyTabFrames))(); }
  static void Resize(wxAuiNotebook& nb) { (nb.*(&NotebookSteps::DoSizing))(); }
  static void UpdateHint(wxAuiNotebook& nb) { (nb.*(&NotebookSteps::UpdateHintWindowSize))(); }
  static void Select(wxAuiNotebook& nb, wxWindow* page) {
    // The selection is set anew even when the index stays the same: the
    // page's new row must show it as active.
    nb.*(&NotebookSteps::m_curPage) = -1;
    (nb.*(&NotebookSteps::SetSelectionToWindow))(page);
  }
};

// Writes index only on a match; callers preset it to -1 and test the returned pointer.
wxAuiTabCtrl* GroupOf(const std::vector<wxAuiTabCtrl*>& groups, wxWindow* page, int* index) {
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups[i]->GetIdxFromWindow(page) != wxNOT_FOUND) {
      if (index) *index = static_cast<int>(i);
      return groups[i];
    }
  return nullptr;
}

}  // namespace

std::vector<wxAuiTabCtrl*> TabGroups(wxAuiNotebook* notebook) {
  std::vector<wxAuiTabCtrl*> out;
  if (!notebook) return out;
  for (wxWindow* child : notebook->GetChildren())
    if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child); tabs && tabs->IsShown() && tabs->GetPageCount() > 0)
      out.push_back(tabs);
  // Height decides first, then the left edge: rows at (200,0), (0,300) and (0,0) come out as
  // (0,0), (200,0), (0,300). Next and previous mean neighbours in this order.
  std::sort(out.begin(), out.end(), [](wxAuiTabCtrl* a, wxAuiTabCtrl* b) {
    const wxPoint pa = a->GetPosition(), pb = b->GetPosition();
    return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
  });
  return out;
}

TabGroupLayout ActiveTabGroupLayout(const CMainFrame& main) {
  TabGroupLayout layout;
  MdiDocumentFrame* active = main.ActiveDocument();
  const std::vector<wxAuiTabCtrl*> groups = TabGroups(main.GetNotebook());
  layout.groups = groups.size();
  if (!active) return layout;
  int index = -1;
  if (wxAuiTabCtrl* group = GroupOf(groups, active, &index)) {
    layout.activeGroup = index;
    layout.tabsInActive = group->GetPageCount();
  }
  // After the sort the first two rows are the topmost ones, so equal heights mean they stand
  // beside each other. Further rows are not looked at.
  if (groups.size() > 1) layout.sideBySide = groups[0]->GetPosition().y == groups[1]->GetPosition().y;
  return layout;
}

bool NewTabGroup(CMainFrame& main, bool vertical) {
  const TabGroupCommands allowed = TabGroupCommandState(ActiveTabGroupLayout(main));
  if (!(vertical ? allowed.newVertical : allowed.newHorizontal)) return false;
  wxAuiNotebook* notebook = main.GetNotebook();
  const int page = notebook->GetPageIndex(main.ActiveDocument());
  if (page == wxNOT_FOUND) return false;
  notebook->Split(static_cast<size_t>(page), vertical ? wxRIGHT : wxBOTTOM);
  return true;
}

bool MoveActiveTabToGroup(CMainFrame& main, int step) {
  const TabGroupCommands allowed = TabGroupCommandState(ActiveTabGroupLayout(main));
  if (!(step > 0 ? allowed.moveNext : allowed.movePrevious)) return false;
  wxAuiNotebook* notebook = main.GetNotebook();
  wxWindow* page = main.ActiveDocument();
  const std::vector<wxAuiTabCtrl*> groups = TabGroups(notebook);
  int index = -1;
  wxAuiTabCtrl* from = GroupOf(groups, page, &index);
  if (!from) return false;
  // There is no bounds check here: the rule above has to refuse a step past either end. With index
  // 1 of three groups, a positive step gives groups[2], and any other step gives groups[0].
  wxAuiTabCtrl* to = groups[static_cast<size_t>(index + (step > 0 ? 1 : -1))];
  // The same steps as a tab dragged onto the other row.
  wxAuiNotebookPage info = from->GetPage(static_cast<size_t>(from->GetIdxFromWindow(page)));
  // The copied page info goes in as inactive; Select makes the tab active once it is in its new
  // row.
  info.active = false;
  from->RemovePage(page);
  const bool fromEmpty = from->GetPageCount() == 0;
  // The row has lost its active tab, so its first remaining one takes over and DoShowHide brings
  // up that page.
  if (!fromEmpty) {
    from->SetActivePage(static_cast<size_t>(0));
    from->DoShowHide();
    from->Refresh();
  }
  to->InsertPage(page, info, to->GetPageCount());
  // Goes before Resize so that the space is shared among the remaining rows only. Do not use from
  // after this step.
  if (fromEmpty) NotebookSteps::RemoveEmptyRows(*notebook);
  NotebookSteps::Resize(*notebook);
  to->DoShowHide();
  to->Refresh();
  NotebookSteps::Select(*notebook, page);
  NotebookSteps::UpdateHint(*notebook);
  return true;
}

void BindTabGroupCommands(CMainFrame& frame) {
  CMainFrame* main = &frame;
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) { NewTabGroup(*main, false); }, ID_NEW_HORIZONTAL_TAB_GROUP);
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) { NewTabGroup(*main, true); }, ID_NEW_VERTICAL_TAB_GROUP);
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) { MoveActiveTabToGroup(*main, 1); }, ID_MOVE_TO_NEXT_TAB_GROUP);
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) { MoveActiveTabToGroup(*main, -1); },
             ID_MOVE_TO_PREVIOUS_TAB_GROUP);
  // One handler serves the whole id range, so the four ids must stay consecutive with these two at
  // the ends. An id added between them would land in the default branch.
  main->Bind(wxEVT_UPDATE_UI, [main](wxUpdateUIEvent& e) {
    const TabGroupCommands c = TabGroupCommandState(ActiveTabGroupLayout(*main));
    switch (e.GetId()) {
      case ID_NEW_HORIZONTAL_TAB_GROUP: e.Enable(c.newHorizontal); break;
      case ID_NEW_VERTICAL_TAB_GROUP: e.Enable(c.newVertical); break;
      case ID_MOVE_TO_NEXT_TAB_GROUP: e.Enable(c.moveNext); break;
      default: e.Enable(c.movePrevious); break;
    }
  }, ID_NEW_HORIZONTAL_TAB_GROUP, ID_MOVE_TO_PREVIOUS_TAB_GROUP);
}

void ExposeDocumentTabs(CMainFrame& main) {
  CMainFrame* frame = &main;
  cxui::ExposeNotebookTabs(main.GetNotebook(),
                           [frame](wxWindow*, const wxPoint& screen) { frame->OnShowMDITabContextMenu(screen); });
}
