#pragma once
// The recent-file list in the File menu: its entries stand where the
// "Recent File" placeholder stands, numbered, named relative to the current
// folder and cut to the display length; with an empty list the placeholder
// shows its own text, disabled.
#include <wx/string.h>

#include <string>

#include "app/services/app_documents.h"

class wxMenuBar;

// The commands of the entries (the first is the placeholder's).
inline constexpr int ID_FILE_MRU_FIRST = 57616;
inline constexpr int ID_FILE_MRU_LAST = 57631;

class RecentFileMenu {
 public:
  // Remembers the bar and its placeholder's (translated) text.
  void Attach(wxMenuBar* bar);
  // Shows the list as it is now; nothing without a bar or a placeholder.
  void Update(const CRecentFileListEx& list, const std::string& currentDir);
  // The index of a command among the entries, -1 when it is none.
  static int EntryIndex(int command);

 private:
  wxMenuBar* bar_ = nullptr;
  wxString placeholder_;
};
