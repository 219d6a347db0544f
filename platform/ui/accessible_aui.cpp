#include "platform/ui/accessible_aui.h"

#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>

#include <map>
#include <memory>
#include <utility>

#include "platform/ui/accessible.h"

namespace cxui {

namespace {

std::vector<AccessibleButton> ToolbarButtons(wxAuiToolBar* bar) {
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
    b.id = item->GetId();
    b.name = item->GetShortHelp().empty() ? item->GetLabel() : item->GetShortHelp();
    b.rect = bar->GetToolRect(item->GetId());
    b.enabled = (item->GetState() & wxAUI_BUTTON_STATE_DISABLED) == 0;
    b.toggle = item->GetKind() == wxITEM_CHECK || item->GetKind() == wxITEM_RADIO;
    b.checked = b.toggle && (item->GetState() & wxAUI_BUTTON_STATE_CHECKED) != 0;
    out.push_back(b);
  }
  return out;
}

void PressTool(wxAuiToolBar* bar, int id) {
  const wxAuiToolBarItem* item = bar->FindTool(id);
  if (!item || (item->GetState() & wxAUI_BUTTON_STATE_DISABLED)) return;
  wxCommandEvent event(wxEVT_TOOL, id);
  event.SetEventObject(bar);
  if (item->GetKind() == wxITEM_CHECK || item->GetKind() == wxITEM_RADIO) {
    // A radio tool that is down stays down, as under the mouse.
    const bool down = item->GetKind() == wxITEM_RADIO || !bar->GetToolToggled(id);
    bar->ToggleTool(id, down);
    bar->Refresh(false);
    event.SetInt(down);
  }
  bar->GetEventHandler()->ProcessEvent(event);
}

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

}  // namespace

void ExposeToolbarTools(wxAuiToolBar* bar) {
  if (!bar) return;
  AccessibleButtonSource source;
  source.buttons = [bar] { return ToolbarButtons(bar); };
  source.press = [bar](int id) { PressTool(bar, id); };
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

}  // namespace cxui
