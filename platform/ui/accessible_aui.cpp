#include "platform/ui/accessible_aui.h"

#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/accessible.h"
#include "platform/ui/accessible_lists.h"

namespace cxui {

namespace {

// The part of a tool that the mouse's click on its arrow hits: as wide as
// the art's drop-down, at the tool's right end.
wxRect ArrowRect(wxAuiToolBar* bar, const wxRect& tool) {
  const int width = std::min(tool.width, bar->GetArtProvider()->GetElementSize(wxAUI_TBART_DROPDOWN_SIZE));
  return wxRect(tool.GetRight() + 1 - width, tool.y, width, tool.height);
}

// A toolbar's buttons keep their object while their tool keeps its id; a
// tool's arrow is a button of its own.
struct ToolbarTools {
  wxAuiToolBar* bar = nullptr;
  MenuButtonName menuName;
  std::map<std::pair<int, bool>, int> ids;  // (tool id, arrow) -> button id
  std::map<int, std::pair<int, bool>> keys;

  int IdOf(int tool, bool arrow) {
    auto [it, added] = ids.emplace(std::make_pair(tool, arrow), static_cast<int>(ids.size()) + 1);
    if (added) keys[it->second] = it->first;
    return it->second;
  }

  std::vector<AccessibleButton> Buttons() {
    std::vector<AccessibleButton> out;
    for (size_t i = 0; i < bar->GetToolCount(); ++i) {
      const wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
      // Separators, spacers, labels and controls (which have their window)
      // are of other kinds.
      const int kind = item ? item->GetKind() : wxITEM_SEPARATOR;
      if ((kind != wxITEM_NORMAL && kind != wxITEM_CHECK && kind != wxITEM_RADIO) || !item->IsActive() ||
          item->GetSizerItem() == nullptr)
        continue;
      // A tool that does not fit is in the overflow menu, not on the bar.
      if (!bar->GetToolFitsByIndex(static_cast<int>(i))) continue;
      AccessibleButton b;
      b.id = IdOf(item->GetId(), false);
      b.name = item->GetShortHelp().empty() ? item->GetLabel() : item->GetShortHelp();
      b.rect = bar->GetToolRect(item->GetId());
      b.enabled = (item->GetState() & wxAUI_BUTTON_STATE_DISABLED) == 0;
      b.toggle = item->GetKind() == wxITEM_CHECK || item->GetKind() == wxITEM_RADIO;
      b.checked = b.toggle && (item->GetState() & wxAUI_BUTTON_STATE_CHECKED) != 0;
      if (!item->HasDropDown() || b.rect.IsEmpty()) {
        out.push_back(b);
        continue;
      }
      AccessibleButton arrow;
      arrow.id = IdOf(item->GetId(), true);
      arrow.name = menuName ? menuName(b.name) : b.name;
      arrow.rect = ArrowRect(bar, b.rect);
      arrow.enabled = b.enabled;
      arrow.menu = true;
      b.rect.width -= arrow.rect.width;
      out.push_back(b);
      out.push_back(arrow);
    }
    return out;
  }

  void Press(int id) {
    auto key = keys.find(id);
    if (key == keys.end()) return;
    const auto [tool, arrow] = key->second;
    const wxAuiToolBarItem* item = bar->FindTool(tool);
    if (!item || (item->GetState() & wxAUI_BUTTON_STATE_DISABLED)) return;
    if (arrow) {
      if (item->HasDropDown()) PressArrow(tool);
      return;
    }
    wxCommandEvent event(wxEVT_TOOL, tool);
    event.SetEventObject(bar);
    if (item->GetKind() == wxITEM_CHECK || item->GetKind() == wxITEM_RADIO) {
      // A radio tool that is down stays down, as under the mouse.
      const bool down = item->GetKind() == wxITEM_RADIO || !bar->GetToolToggled(tool);
      bar->ToggleTool(tool, down);
      bar->Refresh(false);
      event.SetInt(down);
    }
    bar->GetEventHandler()->ProcessEvent(event);
  }

  // The event the toolbar sends for a left click on the arrow; a menu
  // opened by its handler shows under the tool.
  void PressArrow(int tool) {
    const wxRect rect = bar->GetToolRect(tool);
    wxAuiToolBarEvent event(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, tool);
    event.SetEventObject(bar);
    event.SetToolId(tool);
    event.SetDropDownClicked(true);
    event.SetItemRect(rect);
    const wxRect arrow = ArrowRect(bar, rect);
    event.SetClickPoint(wxPoint(arrow.x + arrow.width / 2, arrow.y + arrow.height / 2));
    bar->GetEventHandler()->ProcessEvent(event);
  }
};

// The manager's layout parts: where it drew each pane's buttons.
struct ManagerParts : wxAuiManager {
  static const wxAuiDockUIPartArray& Of(const wxAuiManager& manager) { return manager.*(&ManagerParts::m_uiParts); }
};

// Pane buttons keep their object while their pane keeps its name.
struct PaneButtons {
  wxAuiManager* manager = nullptr;
  PaneButtonName name;
  std::map<std::pair<wxString, int>, int> ids;
  std::map<int, std::pair<wxString, int>> keys;

  int IdOf(const wxString& pane, int button) {
    auto [it, added] = ids.emplace(std::make_pair(pane, button), static_cast<int>(ids.size()) + 1);
    if (added) keys[it->second] = it->first;
    return it->second;
  }

  std::vector<AccessibleButton> Buttons() {
    std::vector<AccessibleButton> out;
    const wxAuiDockUIPartArray& parts = ManagerParts::Of(*manager);
    for (size_t i = 0; i < parts.GetCount(); ++i) {
      const wxAuiDockUIPart& part = parts.Item(i);
      if (part.type != wxAuiDockUIPart::typePaneButton || !part.pane || !part.pane->IsShown()) continue;
      AccessibleButton b;
      b.id = IdOf(part.pane->name, part.button);
      b.name = name ? name(*part.pane, part.button) : wxString();
      b.rect = part.rect;
      out.push_back(b);
    }
    return out;
  }

  void Press(int id) {
    auto key = keys.find(id);
    if (key == keys.end()) return;
    wxAuiPaneInfo& pane = manager->GetPane(key->second.first);
    wxWindow* frame = manager->GetManagedWindow();
    if (!pane.IsOk() || !frame) return;
    wxAuiManagerEvent event(wxEVT_AUI_PANE_BUTTON);
    event.SetManager(manager);
    event.SetPane(&pane);
    event.SetButton(key->second.second);
    // The managed window's handlers first (the manager is one of them), as
    // for the mouse.
    if (!frame->GetEventHandler()->ProcessEvent(event)) manager->ProcessEvent(event);
  }
};

// The rows of a notebook's tabs, each shown as it is found.
struct NotebookTabs {
  wxAuiNotebook* notebook = nullptr;
  TabMenu menu;
  std::set<wxAuiTabCtrl*> rows;

  // A tab is known by its page while the page lives.
  static std::string KeyOf(const wxWindow* page) {
    char key[32];
    std::snprintf(key, sizeof key, "%p", static_cast<const void*>(page));
    return key;
  }

  static std::vector<AccessibleItem> Items(wxAuiTabCtrl* row) {
    std::vector<AccessibleItem> out;
    for (size_t i = 0; i < row->GetPageCount(); ++i) {
      const wxAuiNotebookPage& page = row->GetPage(i);
      if (!page.window) continue;
      AccessibleItem item;
      item.key = KeyOf(page.window);
      item.name = page.caption;
      item.selected = page.active;
      item.rect = page.rect;
      out.push_back(std::move(item));
    }
    return out;
  }

  void Act(wxAuiTabCtrl* row, const std::string& key, int action) {
    wxWindow* page = nullptr;
    wxRect tab;
    for (size_t i = 0; i < row->GetPageCount() && !page; ++i)
      if (KeyOf(row->GetPage(i).window) == key) {
        page = row->GetPage(i).window;
        tab = row->GetPage(i).rect;
      }
    const int index = page ? notebook->GetPageIndex(page) : wxNOT_FOUND;
    if (index == wxNOT_FOUND) return;
    if (notebook->GetSelection() != index) notebook->SetSelection(static_cast<size_t>(index));
    if (action == 1 && menu) menu(page, row->ClientToScreen(tab.GetBottomLeft()));
  }

  // Shows the rows not shown yet.
  static void Find(const std::shared_ptr<NotebookTabs>& self) {
    for (wxWindow* child : self->notebook->GetChildren()) {
      auto* row = dynamic_cast<wxAuiTabCtrl*>(child);
      if (!row || !self->rows.insert(row).second) continue;
      std::weak_ptr<NotebookTabs> weak = self;
      AccessibleItemSource source;
      source.role = AccessibleItemsRole::PageTabList;
      source.items = [row] { return Items(row); };
      source.actions = {"click", "menu"};
      source.act = [weak, row](const std::string& key, int action) {
        if (auto tabs = weak.lock()) tabs->Act(row, key, action);
      };
      ExposeDrawnItems(row, std::move(source));
      row->Bind(wxEVT_DESTROY, [weak, row](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != row) return;
        if (auto tabs = weak.lock()) tabs->rows.erase(row);
      });
    }
  }
};

}  // namespace

void ExposeToolbarTools(wxAuiToolBar* bar, MenuButtonName menuName) {
  if (!bar) return;
  auto tools = std::make_shared<ToolbarTools>();
  tools->bar = bar;
  tools->menuName = std::move(menuName);
  AccessibleButtonSource source;
  source.buttons = [tools] { return tools->Buttons(); };
  source.press = [tools](int id) { tools->Press(id); };
  if (!SetAccessibleButtons(bar, std::move(source))) return;
  // Tools come, go, change state and move with each new drawing.
  bar->Bind(wxEVT_PAINT, [bar](wxPaintEvent& event) {
    event.Skip();
    UpdateAccessibleButtons(bar);
  });
}

void ExposePaneButtons(wxAuiManager& manager, PaneButtonName name) {
  wxWindow* frame = manager.GetManagedWindow();
  if (!frame) return;
  auto buttons = std::make_shared<PaneButtons>();
  buttons->manager = &manager;
  buttons->name = std::move(name);
  AccessibleButtonSource source;
  source.buttons = [buttons] { return buttons->Buttons(); };
  source.press = [buttons](int id) { buttons->Press(id); };
  if (!SetAccessibleButtons(frame, std::move(source))) return;
  // The manager draws its captions after each layout and each repaint.
  manager.Bind(wxEVT_AUI_RENDER, [frame](wxAuiManagerEvent& event) {
    event.Skip();
    UpdateAccessibleButtons(frame);
  });
}

void ExposeNotebookTabs(wxAuiNotebook* notebook, TabMenu menu) {
  if (!notebook) return;
  auto tabs = std::make_shared<NotebookTabs>();
  tabs->notebook = notebook;
  tabs->menu = std::move(menu);
  NotebookTabs::Find(tabs);
  // A row is made with the first page of a group; each row's window is
  // realised when it first shows.
  const auto find = [tabs](wxEvent& event) {
    event.Skip();
    NotebookTabs::Find(tabs);
  };
  for (const auto type : {wxEVT_AUINOTEBOOK_PAGE_CHANGED, wxEVT_AUINOTEBOOK_PAGE_CLOSED,
                          wxEVT_AUINOTEBOOK_END_DRAG, wxEVT_AUINOTEBOOK_DRAG_DONE})
    notebook->Bind(type, find);
  notebook->Bind(wxEVT_CREATE, [tabs](wxWindowCreateEvent& event) {
    event.Skip();
    if (dynamic_cast<wxAuiTabCtrl*>(event.GetEventObject())) NotebookTabs::Find(tabs);
  });
}

}  // namespace cxui
