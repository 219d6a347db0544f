#pragma once
// Finds the texts a window shows cut off: a button, label, check box, radio
// button, group box or combo box narrower or lower than the text it shows,
// or a status-bar pane narrower than its text.
//
// What a text needs is measured with the control's own font (the mnemonic
// '&' shown as the underline it is, "&&" as one '&'; a text of several lines
// line by line). What it has is the part of the control that its parents
// leave visible: a control reaching past its panel's edge is cut there too,
// except along an axis the panel scrolls. The toolkit's own padding around
// a text (a button's frame, a check box's mark, a combo box's arrow) is
// taken from a twin of the control made at its natural size with the same
// font, style and picture. Labels that shorten their text with an ellipsis
// by design, and texts of controls that are not shown, are left out.
//
// A property grid's labels must fit its label column and its values its
// value column, as the grid itself measures them. A report list's column
// titles and cells must fit their columns (the list shortens a cell that
// does not with an ellipsis).
#include <string>
#include <vector>

class wxWindow;
class wxStatusBar;
class wxListCtrl;

namespace cxtest {

struct CutText {
  std::string where;  // window names from the walked window down, "/"-joined
  std::string kind;   // "button", "label", "check box", ..., "status pane"
  std::string text;
  char axis = 'x';  // 'x' too narrow, 'y' too low
  int need = 0;     // pixels the text needs
  int have = 0;     // pixels it has
};

std::string Describe(const CutText& cut);
std::string Describe(const std::vector<CutText>& cuts);

// Every cut text of the shown controls under `root` (root itself included
// when it is such a control). `root` need not be shown itself: a dialog
// laid out but not yet on screen is measured as it would show.
std::vector<CutText> CutTexts(wxWindow* root);

// The cut titles and cells of a report list: every row (a virtual list's
// texts as it asks for them) against its column's width.
std::vector<CutText> CutListTexts(wxListCtrl* list);

// The panes of a status bar whose text does not fit: the pane's field less
// the toolkit's text margins, less the picture a pane draws before its text
// (`iconWidth`, 0 for none, by pane index).
std::vector<CutText> CutStatusPanes(wxStatusBar* bar, const std::vector<int>& iconWidth = {});

}  // namespace cxtest
