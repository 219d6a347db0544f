// The widget functions are looked up at run time: the GTK build carries no
// GTK headers of its own.
#include "platform/ui/list_rows.h"

#include <wx/listbox.h>

#ifdef __WXGTK__
#include <dlfcn.h>

#include <type_traits>
#endif

namespace cxui {

#ifdef __WXGTK__
namespace {

// The toolkit writes its own rectangle straight through this pointer, so the four ints must keep
// this order and size.
struct Rectangle {
  int x, y, width, height;
};

struct Gtk {
  void* (*pathNew)() = nullptr;
  void (*pathAppend)(void*, int) = nullptr;
  void (*pathFree)(void*) = nullptr;
  void (*backgroundArea)(void*, void*, void*, Rectangle*) = nullptr;
  void (*binToWidget)(void*, int, int, int*, int*) = nullptr;
  int (*translate)(void*, void*, int, int, int*, int*) = nullptr;
  int (*realized)(void*) = nullptr;
  // dlsym gives null for a name it cannot find; one missing function makes ListBoxRowRect answer
  // false instead of calling through null.
  bool ok() const {
    return pathNew && pathAppend && pathFree && backgroundArea && binToWidget && translate && realized;
  }
};

// Looks the functions up once, on the first call, among the libraries already loaded in the
// process; later calls get the same table.
const Gtk& TheGtk() {
  static const Gtk gtk = [] {
    Gtk g;
    const auto find = [](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(RTLD_DEFAULT, name));
    };
    find(g.pathNew, "gtk_tree_path_new");
    find(g.pathAppend, "gtk_tree_path_append_index");
    find(g.pathFree, "gtk_tree_path_free");
    find(g.backgroundArea, "gtk_tree_view_get_background_area");
    find(g.binToWidget, "gtk_tree_view_convert_bin_window_to_widget_coords");
    find(g.translate, "gtk_widget_translate_coordinates");
    find(g.realized, "gtk_widget_get_realized");
    return g;
  }();
  return gtk;
}

}  // namespace

bool ListBoxRowRect(const wxListBox& list, int row, wxRect* rect) {
  const Gtk& gtk = TheGtk();
  if (!rect || row < 0 || row >= int(list.GetCount()) || !gtk.ok()) return false;
  void* tree = list.m_treeview;
  void* outer = list.m_widget;
  if (!tree || !outer || !gtk.realized(tree)) return false;
  // A path with a single index names a top-level row. The path belongs to the caller, hence the
  // free right after the area is read.
  void* path = gtk.pathNew();
  gtk.pathAppend(path, row);
  Rectangle area{0, 0, 0, 0};
  gtk.backgroundArea(tree, path, nullptr, &area);
  gtk.pathFree(path);
  if (area.height <= 0) return false;
  // Goes from the tree's scrolled inner window to the tree widget, then to the outer widget, then
  // adds the list's position: y 40 in the tree, 1 further in the outer widget and a list at 10
  // give 51.
  int x = 0, y = 0, outerX = 0, outerY = 0;
  gtk.binToWidget(tree, area.x, area.y, &x, &y);
  if (!gtk.translate(tree, outer, x, y, &outerX, &outerY)) return false;
  const wxPoint at = list.GetPosition();
  *rect = wxRect(at.x + outerX, at.y + outerY, area.width, area.height);
  return true;
}
#else
bool ListBoxRowRect(const wxListBox&, int, wxRect*) { return false; }
#endif

}  // namespace cxui
