#include "app/layers/ui/unit_menu.h"

#include <wx/menu.h>

#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/unit_table.h"
#include "app/services/menu_text.h"
#include "app/controls/menu_loader.h"
#include "app/resources/menus/frame_menus.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

// The short text shown beside a unit's name: its symbol, else the
// abbreviation it is stored under.
std::string ShortText(const UnitSlot& u) {
  const std::string symbol = UnitText(u.symbol);
  return symbol.empty() ? UnitText(u.abbreviation) : symbol;
}

}  // namespace

std::vector<UnitMenuEntry> UnitMenuEntries() {
  std::vector<UnitMenuEntry> out;
  // Unit names are the user's: shown as typed ('&' no mnemonic, no control
  // characters), and a name that shows nothing gives way to the unit's
  // short text, so no entry is ever empty.
  const UnitSlot& pixel = UnitTable.slots[0];
  out.push_back({ID_UNIT_FIRST, MenuTextOfName(UnitText(pixel.name), ShortText(pixel))});
  for (int slot = 1; slot < kUnitSlotCount; ++slot) {
    const UnitSlot& u = UnitTable.slots[slot];
    if (!u.used) continue;
    out.push_back({ID_UNIT_FIRST + slot, MenuTextOfName(UnitText(u.name) + " (" + ShortText(u) + ")", "")});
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
  for (const UnitSlot& u : UnitTable.slots)
    out.push_back(UnitSlotText{UnitText(u.name), ShortText(u), u.used != 0});
  return out;
}

int CurrentUnitIndex() { return UnitTable.current; }
