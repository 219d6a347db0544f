/*
 * Rebuilds the recent-file entries in place, in the first menu of the bar that directly holds an
 * entry id. Attach has to run before the first Update, which destroys the placeholder item whose
 * text Attach saved. A rebuild leaves at least one entry id behind, and the next one finds its
 * place by it.
 */
#include "app/shell/ui/recent_file_menu.h"

#include <wx/menu.h>

#include "app/resources/menus/frame_menus.h"

namespace {

bool IsEntryId(int wxId) {
  const int command = WxIdToCommand(wxId);
  return command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST;
}

// The menu holding the entries (or the placeholder) and the position of the
// first one.
wxMenu* FindEntries(wxMenuBar* bar, size_t* position) {
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
    wxMenu* menu = bar->GetMenu(m);
    const wxMenuItemList& items = menu->GetMenuItems();
    size_t at = 0;
    for (const wxMenuItem* item : items) {
      if (IsEntryId(item->GetId())) {
        *position = at;
        return menu;
      }
      ++at;
    }
  }
  return nullptr;
}

}  // namespace

void RecentFileMenu::Attach(wxMenuBar* bar) {
  bar_ = bar;
  placeholder_.clear();
  if (!bar_) return;
  if (wxMenuItem* item = bar_->FindItem(CommandToWxId(ID_FILE_MRU_FIRST))) placeholder_ = item->GetItemLabel();
}

void RecentFileMenu::Update(const CRecentFileListEx& list, const std::string& currentDir) {
  if (!bar_) return;
  size_t position = 0;
  wxMenu* menu = FindEntries(bar_, &position);
  if (!menu) return;
  // Out with what stands there now, in with the list as it is.
  for (bool removed = true; removed;) {
    removed = false;
    for (wxMenuItem* item : menu->GetMenuItems())
      if (IsEntryId(item->GetId())) {
        // Destroying an item changes the list being walked, so the scan starts over; position
        // stays valid because nothing before it is removed.
        menu->Destroy(item);
        removed = true;
        break;
      }
  }
  int shown = 0;
  for (int i = 0; i < list.Size() && ID_FILE_MRU_FIRST + i <= ID_FILE_MRU_LAST; ++i) {
    // Ids follow shown, not i: for a, empty, b, the entry b gets 57617, so mapping an index back
    // must skip empties too.
    if (list[i].empty()) continue;
    menu->Insert(position + static_cast<size_t>(shown), CommandToWxId(ID_FILE_MRU_FIRST + shown),
                 wxString::FromUTF8(CRecentFileListEx::MenuLabel(shown, list[i], currentDir)));
    ++shown;
  }
  if (shown == 0) {
    menu->Insert(position, CommandToWxId(ID_FILE_MRU_FIRST), placeholder_);
    menu->Enable(CommandToWxId(ID_FILE_MRU_FIRST), false);
  }
}

int RecentFileMenu::EntryIndex(int command) {
  command = WxIdToCommand(command);
  return command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST ? command - ID_FILE_MRU_FIRST : -1;
}
