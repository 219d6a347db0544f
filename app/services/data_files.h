#pragma once
// Data files that ship with the program and are named after its executable
// (corvalux -> corvalux.exml, corvalux.dis, corvalux.dye). An installation
// may keep them one folder up from the program (bin/../corvalux.dye) or
// beside it; the folder above wins when the file is there.
#include <filesystem>
#include <optional>
#include <string>

// The data file with the given extension (including its dot, ".dye") for the
// running executable: in the parent of the executable's folder when that
// path exists, else in the executable's folder whether or not it exists.
// nullopt only when the executable's own path cannot be read.
std::optional<std::filesystem::path> GetExeDataFilePath(const std::string& extension);

// The same for a given executable path: the executable's file name with its
// extension replaced (or, having none, extended) by `extension`.
std::filesystem::path GetExeDataFilePath(const std::filesystem::path& executable, const std::string& extension);
