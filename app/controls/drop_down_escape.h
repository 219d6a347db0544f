#pragma once

class wxEvent;
class wxWindow;

// Escape pressed while the list of a drop-down (a combo box, a property
// grid's choice) is open must close that list and nothing else. Left to the
// dialog, Escape cancels it with the list still open, and the toolkit then
// closes the list while the half-destroyed combo box is asked to draw it.

// Closes every open drop-down list among `window` and its children; true
// when there was one.
bool CloseOpenDropDowns(wxWindow* window);

// For an application's event filter or a window's char hook: an Escape
// without modifiers while any drop-down list of the program is open closes
// the lists and is used up (true); any other event is left alone (false).
bool EscapeClosesOpenDropDowns(wxEvent& event);
