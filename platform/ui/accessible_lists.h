#pragma once
// The items of the toolkit's own drawn lists shown to screen readers (see
// AccessibleItem): a tree control's items and a report list's cells; and
// those of a window that draws its items itself.
#include <wx/string.h>

#include "platform/ui/accessible.h"

class wxListCtrl;
class wxTreeCtrl;
class wxWindow;

namespace cxui {

// The tree's items as listed with their branches open, each named by its
// text, at its level, expandable when it has children, with its expanded,
// selected and focused states. Read again after each change the tree
// makes known (an item opened, closed, selected or deleted, a new drawing).
void ExposeTreeItems(wxTreeCtrl* tree, const wxString& name);

// The report list as a table: the column titles as column headers, then
// each row's cells with their texts (a virtual list's are asked for), a
// row's cells selected with their row, the focused row's first cell
// focused. Read again after each new drawing of the list.
void ExposeListCells(wxListCtrl* list, const wxString& name);

// The items the window draws, as the source gives them, read again after
// each new drawing of the window (and when UpdateAccessibleItems is called).
void ExposeDrawnItems(wxWindow* window, AccessibleItemSource source);

}  // namespace cxui
