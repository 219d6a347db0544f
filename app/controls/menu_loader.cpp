/*
 * Walks a tree of menu nodes and builds the matching wx menus. Both loaders fetch the tree by
 * resource id, fill their menus through the recursive AppendNodes, and call lirrak_menu once on
 * the finished result. Items carry ids mapped by CommandToWxId, so a lookup has to map its id the
 * same way, as FindMenuItemBelow does.
 */
#include "app/controls/menu_loader.h"

#include "app/resources/menus/frame_menus.h"
#include "platform/lirrak/lirrak.h"

namespace {

void AppendNodes(wxMenu* menu, const std::vector<MenuNode>& nodes) {
  for (const MenuNode& n : nodes) {
    switch (n.kind) {
      case MenuNode::Separator:
        menu->AppendSeparator();
        break;
      case MenuNode::Popup: {
        auto* sub = new wxMenu;
        AppendNodes(sub, n.items);
        menu->AppendSubMenu(sub, MenuLabelForWx(n.label));
        break;
      }
      case MenuNode::Check:
        menu->AppendCheckItem(CommandToWxId(n.id), MenuLabelForWx(n.label));
        break;
      case MenuNode::Command:
        menu->Append(CommandToWxId(n.id), MenuLabelForWx(n.label));
        break;
    }
  }
}

}  // namespace

wxString MenuLabelForWx(const std::string& label) {
  wxString out = wxString::FromUTF8(label);
  const int tab = out.Find('\t');
  if (tab == wxNOT_FOUND) return out;
  wxString accel = out.Mid(tab + 1);
  // The text after the first tab must match as a whole: "Zoom\tNumPad *" becomes
  // "Zoom\tKP_Multiply", while "Open\tCtrl+O" passes through unchanged.
  if (accel == "NumPad *") accel = "KP_Multiply";
  else if (accel == "NumPad /") accel = "KP_Divide";
  return out.Left(tab) + "\t" + accel;
}

wxMenuBar* LoadMenuBarResource(int resourceId) {
  const std::vector<MenuNode>& top = MenuResource(resourceId);
  if (top.empty()) return nullptr;
  auto* bar = new wxMenuBar;
  for (const MenuNode& n : top) {
    auto* menu = new wxMenu;
    AppendNodes(menu, n.items);
    bar->Append(menu, MenuLabelForWx(n.label));
  }
  lirrak_menu(bar);
  return bar;
}

wxMenu* LoadPopupMenuResource(int resourceId) {
  const std::vector<MenuNode>& top = MenuResource(resourceId);
  // Only the first top node is used, and it must be a Popup because its children become the
  // entries of the returned menu.
  if (top.empty() || top[0].kind != MenuNode::Popup) return nullptr;
  auto* menu = new wxMenu;
  AppendNodes(menu, top[0].items);
  lirrak_menu(menu);
  return menu;
}

wxMenuItem* FindMenuItemBelow(wxMenu* menu, int id) {
  if (!menu) return nullptr;
  return menu->FindItem(CommandToWxId(id));
}
