#pragma once
// The length-unit menu: the entries of the layer library's unit table
// (commands 31162 + slot, the current one checked), then the unit and angle
// options. Used by the main frame's Options menu and by the ruler and status
// pane popups of the image windows.
#include <functional>
#include <string>
#include <vector>

#include "app/controls/frame_bar_tables.h"

class wxMenu;
class wxWindow;
class CMainFrame;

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

// The measurement windows' library hands its dialogs over here: the option
// sheet at a page (0 general, 1 length units, 2 angle unit) and the
// magnification dialog. Commands whose dialog is not handed over stay
// disabled.
struct MeasureCommandHooks {
  std::function<void(int page)> showOptions;
  std::function<void(wxWindow* parent)> magnification;
};
void SetMeasureCommandHooks(MeasureCommandHooks hooks);
const MeasureCommandHooks& GetMeasureCommandHooks();

// The main frame's side (microscopy edition): the unit commands set the
// current unit, the option commands open the option sheet at their page,
// and WM_UNITS_CHANGED refills the unit box (WPARAM 17) or selects the
// current unit again, and rebuilds the menu bar's unit list.
void BindUnitCommands(CMainFrame& frame);
