#pragma once
// Where a list box draws one of its rows. The toolkit gives the rows the
// height its theme and font ask for, which the program cannot know in
// advance; windows that stand something beside a row ask for it here.
#include <wx/gdicmn.h>

class wxListBox;

namespace cxui {

// The rectangle of row `row` in the list's parent's client coordinates
// (scrolled rows lie above or below the list). False when the row does not
// exist or the toolkit has not laid the rows out yet.
bool ListBoxRowRect(const wxListBox& list, int row, wxRect* rect);

}  // namespace cxui
