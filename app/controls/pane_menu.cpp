/*
 * Builds a pane's docking menu, shows it and applies the choice to the wxAuiManager. A right click
 * on the managed frame is matched to a caption by PaneCaptionAt, then ShowPaneMenu creates the
 * menu, lets the pane's client veto or change it, presents it, and passes the chosen id first to
 * RunPaneMenuCommand and then to the client. The presenter is one shared function object; while it
 * is empty, the wx popup is used.
 */
#include "app/controls/pane_menu.h"

#include <wx/aui/dockart.h>

#include "platform/lirrak/lirrak.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

PaneMenuPresenter& Presenter() {
  static PaneMenuPresenter presenter;
  return presenter;
}

int Present(wxWindow* owner, wxMenu& menu, const wxPoint& at) {
  if (Presenter()) return Presenter()(owner, menu, at);
  return owner->GetPopupMenuSelectionFromUser(menu, at);
}

// The pane client of a window: the window itself, or the pane it sits in.
PaneMenuClient* ClientOf(wxWindow* window) {
  for (wxWindow* w = window; w; w = w->GetParent()) {
    if (auto* client = dynamic_cast<PaneMenuClient*>(w)) return client;
    // The test comes after the cast, so a top-level window can itself be the client, but the
    // search never goes on into the window that owns it.
    if (w->IsTopLevel()) break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<wxMenu> CreatePaneMenu(const wxAuiPaneInfo& pane) {
  auto menu = std::make_unique<wxMenu>();
  menu->AppendCheckItem(ID_PANE_FLOATING, Text("ids_dockmenu_floating"));
  menu->AppendCheckItem(ID_PANE_DOCKING, Text("ids_dockmenu_docking"));
  menu->Append(ID_PANE_TABBED, Text("ids_dockmenu_tabbed"));
  menu->Append(ID_PANE_AUTOHIDE, Text("ids_dockmenu_autohide"));
  menu->Append(ID_PANE_HIDE, Text("ids_dockmenu_hide"));
  menu->Check(ID_PANE_FLOATING, pane.IsFloating());
  menu->Check(ID_PANE_DOCKING, !pane.IsFloating());
  menu->Enable(ID_PANE_FLOATING, pane.IsFloatable());
  menu->Enable(ID_PANE_DOCKING, pane.IsDockable());
  menu->Enable(ID_PANE_TABBED, false);
  menu->Enable(ID_PANE_AUTOHIDE, false);
  return menu;
}

bool RunPaneMenuCommand(wxAuiManager& manager, wxWindow* paneWindow, int id) {
  wxAuiPaneInfo& pane = manager.GetPane(paneWindow);
  if (!pane.IsOk()) return false;
  switch (id) {
    case ID_PANE_FLOATING:
      // The pane is already in the requested state, so the command counts as done and the layout
      // is not updated.
      if (pane.IsFloating()) return true;
      pane.Float();
      break;
    case ID_PANE_DOCKING:
      if (pane.IsDocked()) return true;
      pane.Dock();
      break;
    case ID_PANE_HIDE: pane.Hide(); break;
    default: return false;
  }
  // Float, Dock and Hide only change the pane's record; Update applies the change to the windows.
  manager.Update();
  return true;
}

bool ShowPaneMenu(wxWindow* paneWindow, wxWindow* owner, const wxPoint& at) {
  wxAuiManager* manager = paneWindow ? wxAuiManager::GetManager(paneWindow) : nullptr;
  if (!manager) return false;
  wxAuiPaneInfo& pane = manager->GetPane(paneWindow);
  if (!pane.IsOk()) return false;
  std::unique_ptr<wxMenu> menu = CreatePaneMenu(pane);
  PaneMenuClient* client = ClientOf(paneWindow);
  if (client && !client->OnBeforeShowPaneMenu(menu.get())) return false;
  const int chosen = Present(owner ? owner : paneWindow, *menu, at);
  // The result is ignored on purpose: an id the manager does not handle may be an entry the client
  // added, and the client receives it next.
  if (chosen != wxID_NONE) RunPaneMenuCommand(*manager, paneWindow, chosen);
  if (client) client->OnAfterPaneMenu(chosen);
  return true;
}

wxWindow* PaneCaptionAt(wxAuiManager& manager, const wxPoint& point) {
  wxAuiDockArt* art = manager.GetArtProvider();
  if (!art) return nullptr;
  const int caption = art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
  wxAuiPaneInfoArray& panes = manager.GetAllPanes();
  for (size_t i = 0; i < panes.GetCount(); ++i) {
    const wxAuiPaneInfo& p = panes.Item(i);
    if (!p.IsOk() || !p.IsShown() || p.IsFloating() || !p.HasCaption() || !p.window) continue;
    // The caption bar sits right above the pane's window, as wide as it.
    const wxRect r = p.window->GetRect();
    // For a window at y 100 and a caption size of 20, the bar covers y 80 to 99, so a point at y
    // 100 already belongs to the window.
    const wxRect bar(r.x, r.y - caption, r.width, caption);
    if (bar.Contains(point)) return p.window;
  }
  return nullptr;
}

void InstallPaneCaptionMenu(wxAuiManager& manager) {
  wxWindow* frame = manager.GetManagedWindow();
  if (!frame) return;
  // The handler holds the manager by reference, so the manager must outlive this binding.
  frame->Bind(wxEVT_RIGHT_DOWN, [&manager, frame](wxMouseEvent& e) {
    wxWindow* pane = PaneCaptionAt(manager, e.GetPosition());
    if (!pane) {
      // Clicks outside the captions are passed on to other handlers.
      e.Skip();
      return;
    }
    ShowPaneMenu(pane, frame, e.GetPosition());
  });
}

void SetPaneMenuPresenter(PaneMenuPresenter presenter) { Presenter() = std::move(presenter); }
