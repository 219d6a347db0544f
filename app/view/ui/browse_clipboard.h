#pragma once
// File lists on the desktop's clipboard as the browser reads and writes
// them: text/uri-list plus x-special/gnome-copied-files (copy or cut). What
// other programs put there is parsed strictly (local file URIs only).
#include <string>
#include <vector>

#include "app/view/engine/browse_file_ops.h"

// What the clipboard holds now; empty members when it holds no file list.
ClipboardFiles ReadClipboardFiles();
// Puts the files on the clipboard, marked as copied or cut; false when the
// clipboard could not be opened.
bool WriteClipboardFiles(const std::vector<std::string>& paths, bool cut);
// Empties the clipboard (after a cut was pasted).
void ClearClipboardFiles();
