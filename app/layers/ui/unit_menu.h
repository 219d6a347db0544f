#pragma once
// The length-unit menu: the entries of the layer library's unit table
// (commands 31162 + slot, the current one checked), then the unit and angle
// options. Used by the main frame's Options menu and by the ruler and status
// pane popups of the image windows; the main frame binds the commands
// (app/shell/ui/unit_commands.h).
#include <functional>
#include <string>
#include <vector>

#include "app/controls/frame_bar_tables.h"

class wxMenu;

inline constexpr int ID_UNIT_FIRST = 31162;
inline constexpr int ID_UNIT_LAST = 31173;
inline constexpr int ID_UNIT_CUSTOMIZE = 31175;
inline constexpr int ID_ANGLE_UNIT = 30232;
inline constexpr int ID_MEASUREMENT_OPTIONS = 30862;

// One menu entry of the unit list: its command and text.
struct UnitMenuEntry {
  int command;
  std::string text;
};
// The unit entries for the process-wide unit table: slot 0 by name, every
// used slot 1..11 as "name (symbol)" with "&" doubled.
std::vector<UnitMenuEntry> UnitMenuEntries();

// Empties `popup` and fills it with the unit entries, the current one
// checked, and the two option commands.
void BuildUnitMenu(wxMenu* popup);
// Rebuilds every submenu of `menu` (at any depth) that lists units, found
// by its pixel entry 31162. Returns how many were rebuilt.
int RebuildUnitSubmenus(wxMenu* menu);

// The unit combo box's view of the table.
std::vector<UnitSlotText> UnitSlotTexts();
int CurrentUnitIndex();
