/*
 * Connects the main frame's menu commands to the shared unit table and to the option sheet hook. A
 * chosen unit goes to SetCurrentUnit, and the update handlers read UnitTable.current to set the
 * check marks. The menus are built once at binding and again at each WM_UNITS_CHANGED.
 */
#include "app/shell/ui/unit_commands.h"

#include <wx/menu.h>

#include "app/controls/frame_hooks.h"
#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/unit_table.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "platform/ui/window_message.h"

namespace {

void RebuildMenuBarUnits(CMainFrame& frame) {
  if (wxMenuBar* bar = frame.GetMenuBar())
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) RebuildUnitSubmenus(bar->GetMenu(i));
}

}  // namespace

void BindUnitCommands(CMainFrame& frame) {
  CMainFrame* main = &frame;
  RebuildMenuBarUnits(frame);
  BindWindowMessage(main, WM_UNITS_CHANGED, [main](uintptr_t wp, intptr_t) {
    main->FillUnitCombo(wp == static_cast<uintptr_t>(kLayerCodeUnitTable));
    RebuildMenuBarUnits(*main);
    return intptr_t(0);
  });
  const int first = CommandToWxId(ID_UNIT_FIRST), last = CommandToWxId(ID_UNIT_LAST);
  // Events carry wx ids, so the id is turned back into a command before ID_UNIT_FIRST is taken
  // off; what remains is the slot, 0 for the first unit.
  main->Bind(wxEVT_MENU, [](wxCommandEvent& e) { SetCurrentUnit(WxIdToCommand(e.GetId()) - ID_UNIT_FIRST); },
             first, last);
  main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) {
    e.Enable(true);
    e.Check(WxIdToCommand(e.GetId()) - ID_UNIT_FIRST == UnitTable.current);
  }, first, last);
  const struct {
    int command;
    int page;
  } options[] = {{ID_MEASUREMENT_OPTIONS, 0}, {ID_UNIT_CUSTOMIZE, 1}, {ID_ANGLE_UNIT, 2}};
  for (const auto& o : options) {
    main->Bind(wxEVT_MENU, [page = o.page](wxCommandEvent&) {
      if (GetMeasureCommandHooks().showOptions) GetMeasureCommandHooks().showOptions(page);
    }, CommandToWxId(o.command));
    main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(bool(GetMeasureCommandHooks().showOptions)); },
               CommandToWxId(o.command));
  }
}

