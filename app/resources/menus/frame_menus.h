#pragma once
// Menu resources of the main frame: the menu bars (128 microscopy, 129
// astronomy) and the popup menus of the toolbar buttons, the toolbar, the
// status bar and the document tabs. English labels with their mnemonics and
// accelerators; they are translated by label when loaded (lirrak_menu).
// No wx here; app/controls/menu_loader.h turns them into wx menus.
#include <string>
#include <vector>

struct MenuNode {
  enum Kind { Command, Check, Separator, Popup };
  Kind kind = Command;
  int id = 0;               // command id (0 for separators and popups)
  std::string label;        // "&Open...\tCtrl+O"
  std::vector<MenuNode> items;  // popups only
};

// The top-level entries of a menu resource: for a menu bar its popups; for
// a popup menu resource one popup whose items are the menu (the first
// submenu is what is shown). Empty for an unknown id.
const std::vector<MenuNode>& MenuResource(int resourceId);

// wx keeps command ids below 0x7fff; the standard commands of the 0xE000
// range (Open 57601, Save 57603, About 57664, ...) are carried as
// 0x6000 + (id - 0xE000). Everything that binds or finds such a command goes
// through these two.
constexpr int CommandToWxId(int command) {
  return command >= 0xE000 && command <= 0xEFFF ? 0x6000 + (command - 0xE000) : command;
}
constexpr int WxIdToCommand(int wxId) { return wxId >= 0x6000 && wxId <= 0x6FFF ? 0xE000 + (wxId - 0x6000) : wxId; }

// Every menu resource id this file defines.
std::vector<int> MenuResourceIds();
