#pragma once
// A click on an arrow of an up-down as the mouse gives it: the pointer moved
// over the arrow and the left button pressed and released there, through
// the X server, so the toolkit's own button handling runs.
#include <wx/scrolwin.h>
#include <wx/uiaction.h>

#include <algorithm>

#include "app/shell/ui/buddy_spin.h"
#include "support/gui_support.h"

namespace cxtest {

// The window must be shown on the screen (its group open, scrolled into
// view). Waits for the toolkit to have handled the release.
inline void ClickSpinArrow(wxWindow* spin, bool up) {
  spin->GetParent()->Update();
  PumpEvents();
  const wxSize size = spin->GetSize();
  // Two arrows side by side ("-" left of "+", as GTK's own spin button
  // has them) when the up-down is wider than high; else one above the
  // other, up on top.
  const wxPoint inside = size.x >= size.y ? wxPoint(up ? size.x - size.x / 4 - 1 : size.x / 4, size.y / 2)
                                          : wxPoint(size.x / 2, up ? size.y / 4 : size.y - size.y / 4 - 1);
  const wxPoint at = spin->ClientToScreen(inside);
  wxUIActionSimulator sim;
  sim.MouseMove(at);
  PumpEvents();
  sim.MouseDown();
  PumpEvents();
  sim.MouseUp();
  // The toolkit steps on the press and repeats while the button is held:
  // give it time to see the release before anything is read.
  PumpUntil([] { return false; }, std::chrono::milliseconds(150));
}

// Scrolls a scrolled window (the camera side bar) so that `control` lies
// inside its visible part.
inline void ScrollToShow(wxScrolledWindow* pane, wxWindow* control) {
  const wxPoint at = pane->ScreenToClient(control->GetScreenPosition());
  if (at.y >= 0 && at.y + control->GetSize().y <= pane->GetClientSize().y) return;
  int unitX = 0, unitY = 0;
  pane->GetScrollPixelsPerUnit(&unitX, &unitY);
  pane->Scroll(-1, std::max(0, pane->GetViewStart().y + (at.y - 10) / std::max(1, unitY)));
  pane->Update();
  PumpEvents();
}

}  // namespace cxtest
