#pragma once
// The unit commands of the main frame (microscopy edition): the unit list
// of the menus (app/layers/ui/unit_menu.h) and its option commands.
#include "app/layers/ui/unit_menu.h"

class CMainFrame;

// The main frame's side (microscopy edition): the unit commands set the
// current unit, the option commands open the option sheet at their page,
// and WM_UNITS_CHANGED refills the unit box (WPARAM 17) or selects the
// current unit again, and rebuilds the menu bar's unit list.
void BindUnitCommands(CMainFrame& frame);
