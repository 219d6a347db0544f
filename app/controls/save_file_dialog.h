#pragma once
// The save-file dialog every export runs: it gives the name the save will
// really write (the dialog's default extension added by the caller's rule)
// and asks before that file is replaced, with the question of Save As. The
// toolkit's own overwrite check sees only the typed name, so "run2" would
// replace run2.xlsx without a word; it is not used.
#include <wx/string.h>

#include <string>
#include <vector>

class wxWindow;

struct SaveFileRequest {
  wxString title;
  wxString proposedName;
  wxString wildcard;
  // The default extension with its dot (".xlsx").
  std::string extension;
  // Names ending in one of these (any case) are written as typed; others get
  // the default extension. Empty: any name with an extension is written as
  // typed, and only a name without one gets the default extension.
  std::vector<std::string> keptExtensions;
  // The default extension is added only while this filter (0-based) is the
  // chosen one; -1: whatever filter is chosen.
  int extensionFilter = -1;
};

// The path a save of `typed` writes when filter `filterIndex` (0-based) is
// the chosen one.
std::string SaveFileName(const std::string& typed, const SaveFileRequest& request, int filterIndex);

// Asks whether the existing file `path` may be replaced (warning, Yes/No);
// true on Yes. Save As asks the same.
bool ConfirmReplaceFile(wxWindow* parent, const std::string& path, const wxString& caption);

// Runs the save dialog for `request`. A name of an existing file is
// confirmed first; No shows the dialog again with that name. The path to
// write, or empty when the user cancelled.
std::string AskSaveFile(wxWindow* parent, const SaveFileRequest& request);
