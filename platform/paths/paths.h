#pragma once
// Where things live on disk: the XDG base folders, the executable's own
// folder, per-application user folders, and the atomic file write every save
// goes through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace paths {

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, or their defaults
// (~/.config, ~/.local/share, ~/.cache) when unset or not absolute.
std::filesystem::path ConfigHome();
std::filesystem::path DataHome();
std::filesystem::path CacheHome();

// The user's documents folder: $XDG_DOCUMENTS_DIR when it is absolute, else
// the XDG_DOCUMENTS_DIR entry of ConfigHome()/user-dirs.dirs ("$HOME/..." or
// an absolute path), else ~/Documents. Not created here.
std::filesystem::path DocumentsDir();
// The documents folder a user-dirs.dirs file names: its last well-formed
// XDG_DOCUMENTS_DIR entry ("$HOME/...", "$HOME" or an absolute path in
// double quotes, backslash escapes), relative to `home`; nullopt when the
// file names none. The file is a shell fragment anyone may have edited.
std::optional<std::filesystem::path> DocumentsDirFromUserDirs(std::string_view text,
                                                              const std::filesystem::path& home);

// The running executable's full path and folder (from /proc/self/exe);
// nullopt when it cannot be read.
std::optional<std::filesystem::path> ExecutablePath();
std::optional<std::filesystem::path> ExecutableDir();

// The user's local application-data folder for a company and application:
// DataHome()/<company>/<application>, created on demand when `create`.
std::filesystem::path UserDataDir(const std::string& company, const std::string& application, bool create = true);

// The mode a new file gets: 0666 less the process's umask (0644 under the
// usual umask 022).
mode_t NewFileMode();

// Writes `size` bytes to `target` through a temporary file in the same folder
// that is flushed and renamed over the target, so a failed write leaves the
// old file untouched. Returns false (and an English reason in `error`) on
// failure; the temporary file is removed then.
bool AtomicWriteFile(const std::filesystem::path& target, const void* data, size_t size, std::string* error = nullptr);

// For writers that produce the file themselves (libraries that want a path):
// a unique temporary path beside `target`; call CommitTempFile to rename it
// over the target, or DiscardTempFile to remove it. A commit that fails
// removes the temporary file and leaves the target as it was.
std::filesystem::path MakeTempPathBeside(const std::filesystem::path& target);
// The commit gives the file the mode of the file it replaces, or the usual
// mode of a new file (NewFileMode), before the rename: a writer that made its
// temporary file private does not make the saved file private.
bool CommitTempFile(const std::filesystem::path& temp, const std::filesystem::path& target, std::string* error = nullptr);
void DiscardTempFile(const std::filesystem::path& temp);

}  // namespace paths
