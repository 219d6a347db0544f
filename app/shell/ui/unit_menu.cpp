/*
 * Builds the unit list of the menus from the shared unit table and handles the commands chosen
 * from it. UnitMenuEntries turns slots into commands and texts, BuildUnitMenu writes them into a
 * popup, and RebuildUnitSubmenus finds the popups to refresh. BindUnitCommands ties this to the
 * main frame, so that a change notice rebuilds the lists. The option commands go through hooks
 * that can be set separately.
 */
#include "app/shell/ui/unit_menu.h"

#include <wx/menu.h>

#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/unit_table.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/controls/menu_loader.h"
#include "app/resources/menus/frame_menus.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

// A menu text treats a single ampersand as the mark of an access key, so "R&D" must be passed as
// "R&&D" to show as written.
std::string DoubleAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// The short text shown beside a unit's name: its symbol, else the
// abbreviation it is stored under.
std::string ShortText(const UnitSlot& u) {
  const std::string symbol = UnitText(u.symbol);
  return symbol.empty() ? UnitText(u.abbreviation) : symbol;
}

}  // namespace

std::vector<UnitMenuEntry> UnitMenuEntries() {
  std::vector<UnitMenuEntry> out;
  // Slot 0 is listed without a test of used and without a short text. The other commands keep
  // their slot number even when slots between them are free: with 1 and 3 in use, the offsets are
  // 0, 1 and 3.
  out.push_back({ID_UNIT_FIRST, DoubleAmpersands(UnitText(UnitTable.slots[0].name))});
  for (int slot = 1; slot < kUnitSlotCount; ++slot) {
    const UnitSlot& u = UnitTable.slots[slot];
    if (!u.used) continue;
    out.push_back({ID_UNIT_FIRST + slot,
                   DoubleAmpersands(UnitText(u.name) + " (" + ShortText(u) + ")")});
  }
  return out;
}

void BuildUnitMenu(wxMenu* popup) {
  if (!popup) return;
  while (popup->GetMenuItemCount() > 0) popup->Destroy(popup->FindItemByPosition(0));
  const std::vector<UnitMenuEntry> entries = UnitMenuEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    wxMenuItem* item = popup->AppendCheckItem(CommandToWxId(entries[i].command), wxString::FromUTF8(entries[i].text));
    item->Check(entries[i].command - ID_UNIT_FIRST == UnitTable.current);
    // Sets the first entry, slot 0, apart from the other units.
    if (i == 0) popup->AppendSeparator();
  }
  popup->AppendSeparator();
  popup->Append(CommandToWxId(ID_UNIT_CUSTOMIZE), wxString::FromUTF8(lirrak_string("ids_angle_customize_menu")));
  popup->AppendSeparator();
  popup->Append(CommandToWxId(ID_ANGLE_UNIT), wxString::FromUTF8(lirrak_string("ids_angle_unit_menu")));
}

int RebuildUnitSubmenus(wxMenu* menu) {
  if (!menu) return 0;
  int rebuilt = 0;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    wxMenu* sub = item->GetSubMenu();
    if (!sub) continue;
    // A unit list is recognised by the command of slot 0 among its direct items. BuildUnitMenu
    // puts that entry back each time, so the list is found again at the next rebuild. Other
    // submenus are searched in depth, and the result counts the lists rebuilt.
    if (sub->FindChildItem(CommandToWxId(ID_UNIT_FIRST))) {
      BuildUnitMenu(sub);
      ++rebuilt;
    } else {
      rebuilt += RebuildUnitSubmenus(sub);
    }
  }
  return rebuilt;
}

std::vector<UnitSlotText> UnitSlotTexts() {
  std::vector<UnitSlotText> out;
  // Unused slots are kept with their flag, so an index into the result is also the slot number.
  for (const UnitSlot& u : UnitTable.slots)
    out.push_back(UnitSlotText{UnitText(u.name), ShortText(u), u.used != 0});
  return out;
}

int CurrentUnitIndex() { return UnitTable.current; }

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
    // The page is copied into the handler, because the options table is gone when the event
    // arrives. The hook is read at that moment, so it may be set or replaced after binding.
    main->Bind(wxEVT_MENU, [page = o.page](wxCommandEvent&) {
      if (GetMeasureCommandHooks().showOptions) GetMeasureCommandHooks().showOptions(page);
    }, CommandToWxId(o.command));
    main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(bool(GetMeasureCommandHooks().showOptions)); },
               CommandToWxId(o.command));
  }
}

namespace {
MeasureCommandHooks& Hooks() {
  // Created at the first call, so the hooks exist whichever of the setter and the getter runs
  // first.
  static MeasureCommandHooks hooks;
  return hooks;
}
}  // namespace

void SetMeasureCommandHooks(MeasureCommandHooks hooks) { Hooks() = std::move(hooks); }
const MeasureCommandHooks& GetMeasureCommandHooks() { return Hooks(); }
