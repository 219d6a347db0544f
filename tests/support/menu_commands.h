#pragma once
// The command items of the menu resources (app/resources/menus), walked
// depth first: what a test needs to go over every command a menu shows.
// No wx here.
#include <string>
#include <vector>

namespace cxtest {

struct MenuCommand {
  int resource = 0;  // 128, 129 (menu bars) or a popup menu's id
  int id = 0;        // the command id as the resource gives it (0xE000 range unmapped)
  std::string path;  // labels from the top, joined by " > " ("&File > &Open...\tCtrl+O")
  bool checkable = false;
};

// Every command item of `resourceId` in menu order (separators and submenu
// titles left out); empty for an unknown id.
std::vector<MenuCommand> MenuCommands(int resourceId);

// The ids of the popup menu resources (every resource but the two bars).
std::vector<int> PopupMenuResources();

}  // namespace cxtest
