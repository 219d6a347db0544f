#pragma once
// Shows a folder in the desktop's file manager. The folder goes to the
// desktop's opener (xdg-open) as one argument of its own, started directly
// with an argument array: no shell ever reads the path, so blanks, quotes,
// semicolons or "$(...)" in a folder name are only characters of the name.
#include <string>

// True when the opener was started for an existing folder; false for an
// empty path, a path that is not a folder, or an opener that cannot start.
// The opener runs on its own; its end is collected by the event loop.
bool OpenFolderInFileManager(const std::string& folder);
