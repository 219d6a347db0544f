#pragma once
// Shows a folder in the desktop's file manager. The folder goes to the
// desktop's opener (xdg-open) as one argument of its own, started directly
// with an argument array: no shell ever reads the path, so blanks, quotes,
// semicolons or "$(...)" in a folder name are only characters of the name.
#include <string>

// True when the opener was started for an existing folder; false for an
// empty path, a path that is not a folder, or an opener that cannot start
// (none on PATH).
// The opener runs on its own; its end is collected by the event loop.
bool OpenFolderInFileManager(const std::string& folder);

// Opens a file with the desktop's default application for its type, the
// same way: the opener started directly with the absolute path as its one
// argument. False for a path that is not a regular file or an opener that
// cannot start.
bool OpenFileWithDefaultApplication(const std::string& file);
