/*
 * Translates wx key and mouse events into window message numbers and decides whether they are
 * aimed outside the view where a shape is being placed. InputMessageOfEvent picks the number,
 * using the event's window to choose between client and non-client mouse messages.
 * IsInputOutsidePlacingView then hands number, target and an ancestry test to the rule in
 * placing_view.h.
 */
#include "app/shell/ui/placing_input.h"

#include <wx/aui/auibar.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

#include "app/layers/engine/placing_view.h"
#include "platform/ui/window_message.h"

namespace {

// Bars and a top-level window's own surface play the part of the
// non-client area.
bool IsNonClientWindow(const wxWindow* w) {
  return w && (w->IsTopLevel() || dynamic_cast<const wxAuiToolBar*>(w) || dynamic_cast<const wxStatusBar*>(w) ||
               dynamic_cast<const wxToolBar*>(w));
}

UINT MouseMessage(const wxMouseEvent& e, bool nonClient) {
  const wxEventType t = e.GetEventType();
  struct Map {
    wxEventType type;
    UINT client;
    UINT nc;
  };
  // A table searched at run time, because wx event types are not compile-time constants and cannot
  // be switch labels.
  const Map map[] = {
      {wxEVT_MOTION, WM_MOUSEMOVE, WM_NCMOUSEMOVE},
      {wxEVT_LEFT_DOWN, WM_LBUTTONDOWN, WM_NCLBUTTONDOWN},
      {wxEVT_LEFT_UP, WM_LBUTTONUP, WM_NCLBUTTONUP},
      {wxEVT_LEFT_DCLICK, WM_LBUTTONDBLCLK, WM_NCLBUTTONDBLCLK},
      {wxEVT_RIGHT_DOWN, WM_RBUTTONDOWN, WM_NCRBUTTONDOWN},
      {wxEVT_RIGHT_UP, WM_RBUTTONUP, WM_NCRBUTTONUP},
      {wxEVT_RIGHT_DCLICK, WM_RBUTTONDBLCLK, WM_NCRBUTTONDBLCLK},
      {wxEVT_MIDDLE_DOWN, WM_MBUTTONDOWN, WM_NCMBUTTONDOWN},
      {wxEVT_MIDDLE_UP, WM_MBUTTONUP, WM_NCMBUTTONUP},
      {wxEVT_MIDDLE_DCLICK, WM_MBUTTONDBLCLK, WM_NCMBUTTONDBLCLK},
      {wxEVT_AUX1_DOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN},
      {wxEVT_AUX2_DOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN},
      {wxEVT_AUX1_UP, WM_XBUTTONUP, WM_XBUTTONUP},
      {wxEVT_AUX2_UP, WM_XBUTTONUP, WM_XBUTTONUP},
      {wxEVT_AUX1_DCLICK, WM_XBUTTONDBLCLK, WM_XBUTTONDBLCLK},
      {wxEVT_AUX2_DCLICK, WM_XBUTTONDBLCLK, WM_XBUTTONDBLCLK},
  };
  if (t == wxEVT_MOUSEWHEEL)
    // The horizontal wheel has a message of its own outside the range.
    return e.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL ? WM_MOUSEWHEEL : 0x020E;
  for (const Map& m : map)
    if (m.type == t) return nonClient ? m.nc : m.client;
  // Other mouse events, such as entering or leaving a window, have no number and so count as no
  // input.
  return 0;
}

}  // namespace

wxWindow* EventWindow(const wxEvent& event) { return dynamic_cast<wxWindow*>(event.GetEventObject()); }

UINT InputMessageOfEvent(const wxEvent& event) {
  const wxEventType t = event.GetEventType();
  // This type test is what makes the cast to wxKeyEvent below valid. Alt selects the SYS variant:
  // a key pressed with Alt held gives WM_SYSKEYDOWN, without it WM_KEYDOWN.
  if (t == wxEVT_KEY_DOWN || t == wxEVT_CHAR_HOOK || t == wxEVT_KEY_UP || t == wxEVT_CHAR) {
    const bool alt = static_cast<const wxKeyEvent&>(event).AltDown();
    if (t == wxEVT_KEY_UP) return alt ? WM_SYSKEYUP : WM_KEYUP;
    if (t == wxEVT_CHAR) return alt ? WM_SYSCHAR : WM_CHAR;
    return alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  }
  if (const auto* mouse = dynamic_cast<const wxMouseEvent*>(&event))
    return MouseMessage(*mouse, IsNonClientWindow(EventWindow(event)));
  return 0;
}

wxWindow* PlacingViewWindow() { return ToolPlacingView() ? WindowFromHandle(ToolPlacingView()) : nullptr; }

bool IsInputOutsidePlacingView(const wxEvent& event) {
  if (!ToolPlacingView()) return false;
  const UINT message = InputMessageOfEvent(event);
  wxWindow* target = EventWindow(event);
  // Events that are neither key nor mouse input, or that no window sent, are never reported as
  // outside.
  if (!message || !target) return false;
  // A view that has gone away holds nothing back.
  if (!PlacingViewWindow()) return false;
  return IsInputOutsidePlacingView(message, GetWindowHandle(target), [](WindowHandle w, WindowHandle ancestor) {
    // Children only: a dialog or frame owned by the view is a window of its own.
    for (wxWindow* p = WindowFromHandle(w); p; p = p->GetParent()) {
      // The walk starts at the target itself, so the view counts as inside. The comparison comes
      // before the top-level test, so an ancestor that is itself top-level still matches.
      if (GetWindowHandle(p) == ancestor) return true;
      if (p->IsTopLevel()) break;
    }
    return false;
  });
}
