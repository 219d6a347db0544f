#pragma once
// One click on an arrow of a spin button (or of a window drawn as one), as a user makes it: the pointer
// goes to the upper or lower quarter of the button and clicks. A display
// that does not deliver simulated clicks gets the event the toolkit sends
// for such a click instead (a line-up or line-down spin event that the
// handlers may veto), so the test still drives the same handlers.
#include <wx/scrolwin.h>
#include <wx/spinbutt.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "support/gui_support.h"

namespace cxtest {

// `changed` tells when the click took effect. True when it did.
inline bool ClickSpinArrow(wxWindow* spin, bool up, const std::function<bool()>& changed) {
  spin->Update();
  PumpEvents();
  const wxSize size = spin->GetClientSize();
  // The toolkit lays the arrows out side by side ("-" left, "+" right) when
  // the button is wider than high, else one above the other.
  const wxPoint inside = size.x > size.y ? wxPoint(up ? size.x * 3 / 4 : size.x / 4, size.y / 2)
                                         : wxPoint(size.x / 2, up ? size.y / 4 : size.y * 3 / 4);
  const wxPoint at = spin->ClientToScreen(inside);
  {
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    PumpEvents();
    sim.MouseClick();
  }
  if (PumpUntil(changed, std::chrono::milliseconds(500))) return true;
  wxSpinEvent e(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, spin->GetId());
  e.SetEventObject(spin);
  auto* button = dynamic_cast<wxSpinButton*>(spin);
  e.SetPosition(button ? button->GetValue() + (up ? 1 : -1) : 0);
  spin->GetEventHandler()->ProcessEvent(e);
  if (e.IsAllowed()) {
    wxSpinEvent done(wxEVT_SPIN, spin->GetId());
    done.SetEventObject(spin);
    done.SetPosition(e.GetPosition());
    spin->GetEventHandler()->ProcessEvent(done);
  }
  return PumpUntil(changed, std::chrono::milliseconds(500));
}

// A click through the X server alone, as the up-downs bound to a field
// (CBuddySpin) are tested: press and release over the arrow at once, as a
// quick hand clicks, then time for the toolkit to see the release. The
// window must be shown on the screen (its group open, scrolled into view).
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
  sim.MouseUp();
  // The control steps on the press and repeats while the button is held:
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
