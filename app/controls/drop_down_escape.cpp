#include "app/controls/drop_down_escape.h"

#include <wx/combo.h>
#include <wx/event.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <vector>

namespace {

void FindOpen(wxWindow* window, std::vector<wxComboCtrl*>& found) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* combo = dynamic_cast<wxComboCtrl*>(child); combo && combo->IsPopupShown()) found.push_back(combo);
    FindOpen(child, found);
  }
}

}  // namespace

bool CloseOpenDropDowns(wxWindow* window) {
  if (!window) return false;
  std::vector<wxComboCtrl*> open;
  FindOpen(window, open);
  for (wxComboCtrl* combo : open) combo->Dismiss();
  return !open.empty();
}

bool EscapeClosesOpenDropDowns(wxEvent& event) {
  if (event.GetEventType() != wxEVT_CHAR_HOOK) return false;
  auto& key = static_cast<wxKeyEvent&>(event);
  if (key.GetKeyCode() != WXK_ESCAPE || key.HasAnyModifiers()) return false;
  // The key may come from the open list itself (a window of its own) or
  // from the dialog under it, so every top-level window is looked through.
  bool closed = false;
  for (wxWindow* top : wxTopLevelWindows) closed |= CloseOpenDropDowns(top);
  return closed;
}
