#pragma once
// What a screen reader or a GUI robot hears of a window: its accessible name
// and role. The toolkit names its own buttons and labels by their text; a
// window drawn by us (a link, a picture-only button, a combo box whose
// label stands beside it) is named here. Without an accessibility toolkit
// these do nothing.
#include <wx/string.h>

class wxWindow;

namespace cxui {

enum class AccessibleRole { Link, PushButton, ComboBox };

void SetAccessibleName(wxWindow* window, const wxString& name);
void SetAccessibleRole(wxWindow* window, AccessibleRole role);
// The name as the accessibility toolkit reports it (empty without one).
wxString AccessibleName(wxWindow* window);

}  // namespace cxui
