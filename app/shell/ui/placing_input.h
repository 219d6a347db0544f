#pragma once
// The window side of the placing-view input rule: which message class a wx
// input event stands for, and whether it is aimed outside the view in which
// a drawing tool is placing a shape. Mouse events on the frame's bars (tool
// and status bars) and on a top-level window's own area (sashes, pane
// captions) count as non-client input.
#include <wx/event.h>

#include "platform/win/win_types.h"

class wxWindow;

// The message number of a key or mouse event (see placing_view.h); 0 for
// every other event.
UINT InputMessageOfEvent(const wxEvent& event);

// The window an event is aimed at, or null.
wxWindow* EventWindow(const wxEvent& event);

// True when a placing view is set and the event is key or mouse input aimed
// at a window that is neither that view nor inside it.
bool IsInputOutsidePlacingView(const wxEvent& event);

// The placing view's window when it still exists, else null.
wxWindow* PlacingViewWindow();
