#pragma once
// The stitching wizard's layout as the user sees it: which controls of the
// page shown its own buttons cover.
#include <wx/button.h>

#include <functional>
#include <string>
#include <vector>

#include "app/multiimage/ui/stitch_wizard.h"

// What of the current page the wizard's own buttons (those shown) cover,
// and which of them leave the dialog, in screen coordinates.
inline std::vector<std::string> StitchButtonOverlaps(CStitchPropertySheet* sheet) {
  std::vector<wxWindow*> buttons;
  for (wxWindow* b : {static_cast<wxWindow*>(sheet->BackButton()), static_cast<wxWindow*>(sheet->NextButton()),
                      static_cast<wxWindow*>(sheet->FinishButton()), sheet->FindWindow(wxID_CANCEL)})
    if (b && b->IsShown()) buttons.push_back(b);
  const auto rect = [](wxWindow* w) { return wxRect(w->GetScreenPosition(), w->GetSize()); };
  const auto name = [](wxWindow* w) {
    const wxString label = w->GetLabel();
    return (label.empty() ? w->GetName() : label).utf8_string() + " (" + std::to_string(w->GetId()) + ")";
  };
  std::vector<std::string> out;
  const wxRect client(sheet->ClientToScreen(wxPoint(0, 0)), sheet->GetClientSize());
  for (wxWindow* b : buttons)
    if (!client.Contains(rect(b))) out.push_back(name(b) + " leaves the dialog");
  std::function<void(wxWindow*)> visit = [&](wxWindow* parent) {
    for (wxWindow* c : parent->GetChildren()) {
      if (!c->IsShown() || c->IsTopLevel() || c->GetSize().x <= 0 || c->GetSize().y <= 0) continue;
      for (wxWindow* b : buttons)
        if (rect(c).Intersects(rect(b))) out.push_back(name(b) + " over " + name(c));
      visit(c);
    }
  };
  if (sheet->GetCurrentPage()) visit(sheet->GetCurrentPage());
  return out;
}
