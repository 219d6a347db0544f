#pragma once
// The camera SDK and the network-camera SDK, loaded by file name from the
// executable's own folder (an absolute path, so neither the search path nor
// the working directory can substitute another library), with their entry
// points bound by name. A missing entry stays null; every caller tests it.
// No wx here.
#include <array>
#include <filesystem>
#include <optional>
#include <iterator>
#include <string>

#include "platform/jorvane/jorvane.h"

inline constexpr std::array<const char*, 9> kVexolarEntryNames = {
    "Vexolar_get_ExpoTime", "Vexolar_put_Negative", "Vexolar_get_Negative",
    "Vexolar_get_Option",   "Vexolar_put_Option",   "Vexolar_deBayer",
    "Vexolar_Trigger",      "Vexolar_put_Dbgview",  "Vexolar_get_Dbgview"};

// The network-camera SDK's entries are kJorvaneEntryNames of its header.
// "Jorvane_get_Inst_BySn" is looked up but its address is not kept.
inline constexpr size_t kJorvaneGetInstBySnIndex = 8;
// The entries the live window's network-camera stills use.
inline constexpr size_t kJorvaneGetInstIndex = 7;
inline constexpr size_t kJorvaneCaptureIndex = 20;

template <size_t N>
struct SdkLibrary {
  void* module = nullptr;
  std::array<void*, N> entries{};
  void* Entry(size_t i) const { return entries[i]; }
};

struct SdkLibraries {
  SdkLibrary<kVexolarEntryNames.size()> vexolar;
  SdkLibrary<std::size(kJorvaneEntryNames)> jorvane;
};

// The process-wide modules and entry points (null before loading).
SdkLibraries& TheSdkLibraries();

// The path a library file name stands for: a plain file name (no folder
// part, not "." or "..") in `exeDir`; nullopt for anything else, which is
// then reported as missing.
std::optional<std::filesystem::path> SdkLibraryPath(const std::filesystem::path& exeDir, const std::string& fileName);

// Loads both libraries and binds their entries. On failure returns false
// with the file name that could not be loaded in `missing` (the libraries
// loaded so far stay loaded; the process ends anyway).
bool LoadSdkLibraries(const std::filesystem::path& exeDir, const std::string& vexolarName,
                      const std::string& jorvaneName, SdkLibraries& out, std::string* missing);

// Looks a typed entry up: TheSdkLibraries().vexolar entry i as a function
// pointer of type F, or null.
template <typename F, size_t N>
F SdkEntry(const SdkLibrary<N>& lib, size_t i) {
  return reinterpret_cast<F>(lib.entries[i]);
}
