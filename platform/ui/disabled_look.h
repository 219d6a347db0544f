#pragma once
// How a control shows that it is disabled once its text colour is our own.
// The toolkit dims a disabled control's text by itself, but a colour given
// to a window replaces the text colour of every state, so a themed control
// would look the same enabled and disabled. This gives such a control, and
// the parts the toolkit builds it from, the colour to draw its text in while
// it is disabled. Without the toolkit's styling this does nothing.
#include <wx/colour.h>

class wxWindow;

namespace cxui {

// `colour` becomes the text colour of `window` while it is disabled; an
// invalid colour gives the state back to the toolkit's theme. Calling again
// replaces the colour.
void SetDisabledTextColour(wxWindow* window, const wxColour& colour);

}  // namespace cxui
