#pragma once
// The browser's file operations without windows: file lists as the desktop
// passes them (text/uri-list, x-special/gnome-copied-files), the names of
// copies and links, copying and moving into a folder with a question on
// conflicts and progress, symbolic links, and the desktop's trash.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Drop effects as the clipboard and drops carry them.
enum BrowseEffect : int { kEffectNone = 0, kEffectCopy = 1, kEffectMove = 2, kEffectLink = 4 };

// "file://" URI of an absolute path, every byte outside the unreserved set
// and '/' percent-encoded.
std::string FileUriOf(const std::string& path);
// The local path of a "file://" URI (empty or "localhost" host), decoded;
// nullopt for any other scheme or host, a relative path, a bad escape or an
// escaped NUL or line break.
std::optional<std::string> PathOfFileUri(const std::string& uri);

// text/uri-list: one URI per line, CR LF separated; lines starting with '#'
// are comments. Parsing refuses the whole list when any entry is not a
// local file URI, so nothing half-understood is acted upon; an empty list
// is refused too.
std::string MakeUriList(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> ParseUriList(const std::string& text);

// x-special/gnome-copied-files: "copy" or "cut", then one URI per line.
struct CopiedFiles {
  bool cut = false;
  std::vector<std::string> paths;
};
std::string MakeCopiedFiles(bool cut, const std::vector<std::string>& paths);
std::optional<CopiedFiles> ParseCopiedFiles(const std::string& text);

// Where a copy of `source` goes in `folder`: the same name, unless that is
// the source itself (copying into its own folder), which gives
// "name (copy).ext", "name (copy 2).ext", ... whichever is free.
std::string CopyDestination(const std::string& folder, const std::string& source);
// The name of a new link to `source` in `folder`: "Link to <name>", with
// " (2)", " (3)", ... before the extension while that is taken.
std::string LinkDestination(const std::string& folder, const std::string& source);

// What the user answers when a destination exists.
enum class ConflictAnswer { kReplace, kSkip, kCancel };

struct TransferHooks {
  // Asked for each destination that exists (never the source itself).
  std::function<ConflictAnswer(const std::string& destination)> conflict;
  // Progress: files done, files in all; false cancels before the next file.
  std::function<bool(size_t done, size_t total)> progress;
};

struct TransferResult {
  size_t done = 0;     // files copied, moved or linked
  size_t skipped = 0;  // by the user or a move onto itself
  std::vector<std::string> failed;  // "path: reason"
  bool cancelled = false;
};

// Copies (kEffectCopy), moves (kEffectMove) or links (kEffectLink) the
// files into `folder`. A copy is written beside its destination and renamed
// over it, so an existing file is replaced only by a whole copy. A move
// renames within a file system; across file systems it copies and removes
// the source only after the copy succeeded. A move onto itself does
// nothing. Sources that are not regular files or links are refused.
TransferResult TransferFiles(const std::vector<std::string>& files, const std::string& folder, int effect,
                             const TransferHooks& hooks);

// Moves a file to the desktop's trash (through GIO, loaded at run time);
// false with an English reason when it could not.
bool MoveToTrash(const std::string& path, std::string* error);
// Deletes a file for good; false with a reason.
bool DeletePermanently(const std::string& path, std::string* error);

// What the clipboard holds for the browser: the desktop's copied-files
// record and a plain URI list, each when present and well formed.
struct ClipboardFiles {
  std::optional<CopiedFiles> copied;
  std::optional<std::vector<std::string>> uris;
};
struct PastePlan {
  int effect = kEffectNone;
  std::vector<std::string> paths;
};
// One rule for enabling Paste / Paste Shortcut and for what they do. Paste:
// files marked as cut move, files marked as copied or a plain URI list
// copy. Paste Shortcut: only files marked as copied, linked.
std::optional<PastePlan> PlanPaste(const ClipboardFiles& clip, bool shortcut);

// The effect of a drop from the keys held: from this view only a link, with
// Alt or Ctrl+Shift, else none; from elsewhere Ctrl+Shift or Alt link, Ctrl
// copies, otherwise a move.
int DropEffectForKeys(bool fromThisView, bool ctrl, bool shift, bool alt);
