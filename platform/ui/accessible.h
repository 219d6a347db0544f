#pragma once
// What a screen reader or a GUI robot hears of a window: its accessible name
// and role. The toolkit names its own buttons and labels by their text; a
// window drawn by us (a link, a picture-only button, a combo box whose
// label stands beside it) is named here. Without an accessibility toolkit
// these do nothing.
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace cxui {

enum class AccessibleRole { Link, PushButton, ComboBox };

void SetAccessibleName(wxWindow* window, const wxString& name);
void SetAccessibleRole(wxWindow* window, AccessibleRole role);
// The name as the accessibility toolkit reports it (empty without one).
wxString AccessibleName(wxWindow* window);

// A button that a window draws inside itself (a toolbar's tool, the close
// button of a pane's caption). The toolkit sees only the window, so each
// such button is shown to screen readers as an object of its own: a push
// button (a toggle button when it stays pressed), a child of the window,
// with its name, its place on the screen, its states and a "click" action.
// A button that only opens a menu (the arrow beside a tool) is a menu
// button, so a reader says that a menu follows.
struct AccessibleButton {
  int id = 0;              // the button's key while it exists
  wxString name;
  wxRect rect;             // in the window's client coordinates
  bool enabled = true;
  bool toggle = false;
  bool checked = false;
  bool menu = false;
};

struct AccessibleButtonSource {
  // The buttons as the window shows them now, in reading order.
  std::function<std::vector<AccessibleButton>()> buttons;
  // Does what a click on the button does. Called from the event loop after
  // the accessibility request has been answered (a modal dialog opened by
  // it must not hold the screen reader's call), only for a button that is
  // still there and enabled.
  std::function<void(int id)> press;
};

// Shows the window's buttons through the accessibility interface, replacing
// an earlier source; they go when the window goes. False without an
// accessibility toolkit.
bool SetAccessibleButtons(wxWindow* window, AccessibleButtonSource source);
// Reads the buttons again: new and vanished buttons, new names and states
// are announced to the screen reader. Cheap when nothing changed.
void UpdateAccessibleButtons(wxWindow* window);

// The items of a tree, a table, a list or a row of tabs that a window draws
// itself (a folder tree, a sheet of measurements, a grid of thumbnails, a
// notebook's tabs). The toolkit sees only the window, so the collection is
// shown to screen readers as an object of its own, a child of the window
// named `name`, whose children are the items: a tree's items with their
// names, levels and expanded, selected and focused states; a table's column
// headers and cells with their rows and columns; a list's items or a tab
// list's page tabs with their names and selected states, and the actions
// the source offers. A list or tab list tells its selected items as a
// selection. The items are read from the source when a screen reader first
// asks for them, and again on UpdateAccessibleItems; an item that has gone
// is defunct for whoever still holds it.
enum class AccessibleItemsRole { Tree, Table, List, PageTabList };

struct AccessibleItem {
  std::string key;        // the item's identity while it exists
  wxString name;
  int level = 0;          // a tree's item: 1 at the top, 2 below, ...
  int row = -1;           // a table's cell: its row (-1: a column header)
  int column = -1;        //   and its column
  bool header = false;    // a column header
  wxRect rect;            // in the window's client coordinates
  bool expandable = false;
  bool expanded = false;
  bool selected = false;
  bool focused = false;   // the item the keyboard is on (one at most)
};

struct AccessibleItemSource {
  AccessibleItemsRole role = AccessibleItemsRole::Tree;
  wxString name;
  // The items as the window shows them now, in reading order: a tree's
  // items as listed with their branches open; a table's headers, then its
  // cells row by row.
  std::function<std::vector<AccessibleItem>()> items;
  // A list's or a tab list's items: the names of the actions each item
  // offers ("click", "activate", "menu"), and what runs action `action` on
  // the item known by `key`. Called from the event loop after the request
  // has been answered (a menu or a dialog it opens must not hold the
  // screen reader's call), only for an item that is still there.
  std::vector<std::string> actions;
  std::function<void(const std::string& key, int action)> act;
};

// Shows the window's items, replacing an earlier source; they go when the
// window goes. False without an accessibility toolkit.
bool SetAccessibleItems(wxWindow* window, AccessibleItemSource source);
// Reads the items again (only once a screen reader has asked for them):
// new and vanished items, new names, states and the focused item are
// announced.
void UpdateAccessibleItems(wxWindow* window);

// Makes every kind of the toolkit's accessible objects answer as defunct
// once its widget has gone (a state set holding DEFUNCT, no children, no
// attributes): a screen reader that still holds the objects of a closed
// dialog and asks them again must not cost toolkit criticals. Kinds that
// appear later are guarded as windows leave the screen. Called once at
// start; does nothing without an accessibility toolkit.
void GuardToolkitAccessibility();

// The children of a window's accessible object as a screen reader finds
// them (the toolkit's own and the buttons above): the window's tests and
// tools look at the window through this.
struct AccessibleChild {
  wxString role;           // the toolkit's role name: "push button", ...
  wxString name;
  bool popup = false;      // says that it opens a menu
  wxRect extents;          // on the screen
  bool enabled = false;
  bool showing = false;
  bool checked = false;
  std::vector<wxString> actions;
};
std::vector<AccessibleChild> AccessibleChildren(wxWindow* window);
// Runs action `action` of child `index` as a screen reader would; false
// when the child refuses it (disabled, gone, no such action).
bool DoAccessibleAction(wxWindow* window, int index, int action);

}  // namespace cxui
