// The browser's command table: what each command does and when it is
// enabled or checked.
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/utils.h>

#include <map>

#include "app/controls/frame_host.h"
#include "app/view/engine/browse_file_ops.h"
#include "app/view/ui/browse_clipboard.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/view_edf_commands.h"

namespace {

// Decides which browser commands are available and carries them out. CommandState reads the
// context's items, the view state and the clipboard to set the enabled and checked flags, while
// RunCommand changes that same state or passes the work to the view's other methods. Stitch and
// HDR jobs come from a table shared by the whole program, which SetBrowseJobRunner fills; until a
// command has a runner there, it stays disabled and running it does nothing.
std::map<int, BrowseJobRunner>& JobRunners() {
  static std::map<int, BrowseJobRunner> runners;
  return runners;
}

// Looks up with find, because operator[] would insert an empty runner for every id merely asked
// about. An entry holding an empty runner counts as none.
bool HasJobRunner(int id) {
  const auto found = JobRunners().find(id);
  return found != JobRunners().end() && found->second;
}

}  // namespace

// A second call for the same command replaces its runner, and an empty runner turns the command
// off again.
void SetBrowseJobRunner(int command, BrowseJobRunner runner) { JobRunners()[command] = std::move(runner); }

// The result tells whether the id belongs to this view, not whether it can run: false means an
// unknown id or a view without a context, with both flags cleared.
bool CBrowseView::CommandState(int id, bool& enabled, bool& checked) const {
  enabled = false;
  checked = false;
  if (!state_.context) return false;
  const BrowseItemList& items = state_.context->Items();
  const size_t selected = BrowseSelectedCount(items);
  const bool complete = state_.context->PassComplete() && !state_.context->Folder().empty();
  switch (id) {
    case ID_BROWSE_OPEN:
    case ID_BROWSE_CUT:
    case ID_BROWSE_COPY:
    case ID_BROWSE_DELETE:
    case ID_BROWSE_SELECT_NONE:
      enabled = selected > 0;
      return true;
    case ID_BROWSE_PASTE:
    case ID_BROWSE_PASTE_SHORTCUT:
      // Reads the clipboard on each query, so the state follows what other programs put there. The
      // same plan test guards Paste itself.
      enabled = !state_.context->Folder().empty() &&
                PlanPaste(ReadClipboardFiles(), id == ID_BROWSE_PASTE_SHORTCUT).has_value();
      return true;
    case ID_BROWSE_SORT_NAME:
    case ID_BROWSE_SORT_TYPE:
    case ID_BROWSE_SORT_SIZE:
    case ID_BROWSE_SORT_WIDTH:
    case ID_BROWSE_SORT_HEIGHT:
      enabled = complete;
      // The sort ids must stay consecutive and in the order of the sort keys: the name id gives
      // key 0, and an id two above it gives key 2.
      checked = state_.sortKey == id - ID_BROWSE_SORT_NAME;
      return true;
    case ID_BROWSE_ASCENDING:
    case ID_BROWSE_DESCENDING:
      enabled = complete;
      // Compares two booleans so that one line serves both ids: with descending false, the
      // ascending id gives false == false and is checked.
      checked = state_.descending == (id == ID_BROWSE_DESCENDING);
      return true;
    case ID_BROWSE_LARGE:
    case ID_BROWSE_SMALL:
      enabled = true;
      checked = state_.large == (id == ID_BROWSE_LARGE);
      return true;
    case ID_BROWSE_REFRESH:
    case ID_BROWSE_CLEAR_CACHE:
    case ID_BROWSE_SELECT_ALL:
      enabled = true;
      return true;
    case ID_BROWSE_PROPERTIES:
      enabled = selected == 1;
      return true;
    case ID_BROWSE_STITCH:
    case ID_BROWSE_HDR:
      // The selected pictures, or all of them when none is selected.
      enabled = HasJobRunner(id) && BrowseJobEnabled(items);
      return true;
    case ID_BROWSE_EDF:
      enabled = BrowseJobEnabled(items);
      return true;
    default:
      return false;
  }
}

void CBrowseView::RunCommand(int id) {
  if (!state_.context) return;
  BrowseItemList& items = state_.context->Items();
  switch (id) {
    case ID_BROWSE_OPEN:
      for (const auto& it : items)
        if (it->selected) OpenItem(*it);
      break;
    case ID_BROWSE_CUT:
    case ID_BROWSE_COPY:
      CopySelection(id == ID_BROWSE_CUT);
      break;
    case ID_BROWSE_PASTE:
    case ID_BROWSE_PASTE_SHORTCUT:
      Paste(id == ID_BROWSE_PASTE_SHORTCUT);
      break;
    case ID_BROWSE_DELETE:
      DeleteSelection(wxGetKeyState(WXK_SHIFT));
      break;
    case ID_BROWSE_SORT_NAME:
    case ID_BROWSE_SORT_TYPE:
    case ID_BROWSE_SORT_SIZE:
    case ID_BROWSE_SORT_WIDTH:
    case ID_BROWSE_SORT_HEIGHT: {
      const int key = id - ID_BROWSE_SORT_NAME;
      // Choosing the current key again sorts only when the list has changed since the last choice
      // of a key; otherwise the order already fits.
      if (key != state_.sortKey || listChanged_) {
        state_.sortKey = key;
        Sort(key, state_.descending, true);
      }
      listChanged_ = false;
      break;
    }
    case ID_BROWSE_ASCENDING:
    case ID_BROWSE_DESCENDING: {
      const bool descending = id == ID_BROWSE_DESCENDING;
      // Leaves before any sorting when the direction stays the same. This branch doesn't touch
      // listChanged_, so a later choice of the current key can still sort.
      if (descending == state_.descending) break;
      state_.descending = descending;
      Sort(state_.sortKey, descending, false);
      break;
    }
    case ID_BROWSE_LARGE:
    case ID_BROWSE_SMALL:
      if (state_.large != (id == ID_BROWSE_LARGE)) {
        state_.large = id == ID_BROWSE_LARGE;
        LayoutItems();
      }
      break;
    case ID_BROWSE_REFRESH:
      Reload();
      break;
    case ID_BROWSE_CLEAR_CACHE:
      // The context may have no cache, and then there is nothing to clear.
      if (state_.context->Cache()) state_.context->Cache()->Clear();
      break;
    case ID_BROWSE_PROPERTIES:
      ShowProperties();
      break;
    case ID_BROWSE_SELECT_ALL:
    case ID_BROWSE_SELECT_NONE:
      // The comparison is true for select all and false for select none, so one loop sets or
      // clears every item.
      for (auto& it : items) it->selected = id == ID_BROWSE_SELECT_ALL;
      Refresh();
      break;
    case ID_BROWSE_STITCH:
    case ID_BROWSE_HDR: {
      if (!HasJobRunner(id)) break;
      std::vector<std::string> files = BrowseJobFileList(items);
      // A job needs at least two pictures. The count is taken again here from the list actually
      // handed over, since the enabled state may be older.
      if (files.size() < 2) break;
      // The job runs modally; a copy of the runner stays valid should the
      // table change meanwhile.
      const BrowseJobRunner run = JobRunners()[id];
      run(std::move(files));
      break;
    }
    case ID_BROWSE_EDF: {
      // The job takes the list as it is now: the grid may change or empty
      // while the wizard is open, and a list read later could hold fewer
      // than two files.
      std::vector<EdfBrowserEntry> list;
      // Every item goes in, selected or not, with its flag copied along, so the receiver can tell
      // the two apart.
      for (const auto& it : items) list.push_back({it->path, it->target, it->selected});
      if (const EdfRunners& run = TheEdfRunners(); run.onBrowserFiles) run.onBrowserFiles(FrameHost::Instance(), list);
      break;
    }
    default:
      break;
  }
}
