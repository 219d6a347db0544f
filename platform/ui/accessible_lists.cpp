#include "platform/ui/accessible_lists.h"

#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/accessible.h"

namespace cxui {

namespace {

// Reads the window's items again once the change in hand is over: a tree
// deleting its items, or a list in the middle of a new drawing, is asked
// nothing until then. Many changes in a row are read once.
void UpdateLater(wxWindow* window, const std::shared_ptr<bool>& pending) {
  if (*pending) return;
  *pending = true;
  // The window's queue drops the call when the window goes first.
  window->CallAfter([window, pending] {
    *pending = false;
    UpdateAccessibleItems(window);
  });
}

void AddTreeItems(wxTreeCtrl* tree, const wxTreeItemId& parent, const std::string& parentKey, int level,
                  const wxTreeItemId& focused, std::vector<AccessibleItem>& out) {
  wxTreeItemIdValue cookie;
  std::map<wxString, int> seen;
  for (wxTreeItemId id = tree->GetFirstChild(parent, cookie); id.IsOk(); id = tree->GetNextChild(parent, cookie)) {
    AccessibleItem item;
    item.name = tree->GetItemText(id);
    // Known by its text under its parent (and which of that text it is): a
    // folder read again, or with new siblings, keeps its object.
    const int same = seen[item.name]++;
    item.key = parentKey + "/" + item.name.utf8_string() + (same ? "\n" + std::to_string(same) : std::string());
    item.level = level;
    item.expandable = tree->ItemHasChildren(id);
    item.expanded = item.expandable && tree->IsExpanded(id);
    item.selected = tree->IsSelected(id);
    item.focused = focused.IsOk() && id == focused;
    wxRect rect;
    if (tree->GetBoundingRect(id, rect, true)) item.rect = rect;
    const std::string key = item.key;
    const bool open = item.expanded;
    out.push_back(std::move(item));
    if (open) AddTreeItems(tree, id, key, level + 1, focused, out);
  }
}

std::vector<AccessibleItem> TreeItems(wxTreeCtrl* tree) {
  std::vector<AccessibleItem> out;
  const wxTreeItemId root = tree->GetRootItem();
  if (!root.IsOk()) return out;
  const wxTreeItemId focused = tree->GetFocusedItem();
  if (tree->HasFlag(wxTR_HIDE_ROOT)) {
    AddTreeItems(tree, root, std::string(), 1, focused, out);
    return out;
  }
  AccessibleItem item;
  item.name = tree->GetItemText(root);
  item.key = item.name.utf8_string();
  item.level = 1;
  item.expandable = tree->ItemHasChildren(root);
  item.expanded = item.expandable && tree->IsExpanded(root);
  item.selected = tree->IsSelected(root);
  item.focused = focused.IsOk() && root == focused;
  wxRect rect;
  if (tree->GetBoundingRect(root, rect, true)) item.rect = rect;
  const std::string key = item.key;
  const bool open = item.expanded;
  out.push_back(std::move(item));
  if (open) AddTreeItems(tree, root, key, 2, focused, out);
  return out;
}

std::vector<AccessibleItem> ListCells(wxListCtrl* list) {
  std::vector<AccessibleItem> out;
  if (!list->InReportView()) return out;
  const int columns = list->GetColumnCount();
  int x = 0;
  for (int c = 0; c < columns; ++c) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
    list->GetColumn(c, column);
    AccessibleItem header;
    header.key = "h" + std::to_string(c);
    header.name = column.GetText();
    header.row = -1;
    header.column = c;
    header.header = true;
    const int width = list->GetColumnWidth(c);
    header.rect = wxRect(x, 0, width, 1);
    x += width;
    out.push_back(std::move(header));
  }
  const long focused = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  const long rows = list->GetItemCount();
  for (long r = 0; r < rows; ++r) {
    const bool selected = list->GetItemState(r, wxLIST_STATE_SELECTED) != 0;
    for (int c = 0; c < columns; ++c) {
      AccessibleItem cell;
      cell.key = std::to_string(r) + ":" + std::to_string(c);
      cell.name = list->GetItemText(r, c);
      cell.row = static_cast<int>(r);
      cell.column = c;
      cell.selected = selected;
      cell.focused = r == focused && c == 0;
      wxRect rect;
      if (list->GetSubItemRect(r, c, rect)) cell.rect = rect;
      out.push_back(std::move(cell));
    }
  }
  return out;
}

// Hands the window's items to the accessibility layer; the handler it
// returns re-reads them soon after any event it is bound to, and is bound to
// each new drawing of the window. Null when the layer cannot take the window.
std::function<void(wxEvent&)> Expose(wxWindow* window, AccessibleItemSource source) {
  if (!SetAccessibleItems(window, std::move(source))) return {};
  auto pending = std::make_shared<bool>(false);
  const auto later = [window, pending](wxEvent& event) {
    event.Skip();
    UpdateLater(window, pending);
  };
  window->Bind(wxEVT_PAINT, later);
  return later;
}

std::function<void(wxEvent&)> Expose(wxWindow* window, AccessibleItemsRole role, const wxString& name,
                                     std::function<std::vector<AccessibleItem>()> items) {
  AccessibleItemSource source;
  source.role = role;
  source.name = name;
  source.items = std::move(items);
  return Expose(window, std::move(source));
}

}  // namespace

void ExposeTreeItems(wxTreeCtrl* tree, const wxString& name) {
  if (!tree) return;
  const auto later = Expose(tree, AccessibleItemsRole::Tree, name, [tree] { return TreeItems(tree); });
  if (!later) return;
  for (const auto type : {wxEVT_TREE_ITEM_EXPANDED, wxEVT_TREE_ITEM_COLLAPSED, wxEVT_TREE_SEL_CHANGED,
                          wxEVT_TREE_DELETE_ITEM, wxEVT_TREE_END_LABEL_EDIT})
    tree->Bind(type, later);
  tree->Bind(wxEVT_SET_FOCUS, later);
  tree->Bind(wxEVT_KILL_FOCUS, later);
}

void ExposeListCells(wxListCtrl* list, const wxString& name) {
  if (!list) return;
  const auto later = Expose(list, AccessibleItemsRole::Table, name, [list] { return ListCells(list); });
  if (!later) return;
  for (const auto type : {wxEVT_LIST_INSERT_ITEM, wxEVT_LIST_DELETE_ITEM, wxEVT_LIST_DELETE_ALL_ITEMS,
                          wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED, wxEVT_LIST_ITEM_FOCUSED,
                          wxEVT_LIST_COL_END_DRAG})
    list->Bind(type, later);
  // The rows and the headers are drawn by windows inside the list: a new
  // drawing of either may show new content.
  for (wxWindow* part : list->GetChildren()) {
    part->Bind(wxEVT_PAINT, later);
    part->Bind(wxEVT_SET_FOCUS, later);
    part->Bind(wxEVT_KILL_FOCUS, later);
  }
}

void ExposeDrawnItems(wxWindow* window, AccessibleItemSource source) {
  if (window) Expose(window, std::move(source));
}

}  // namespace cxui
