/*
 * Loads two shared libraries and binds their functions into tables read by index. LoadSdkLibraries
 * runs LoadOne for each in turn and stops at the first failure; LoadOne opens only a path that
 * SdkLibraryPath accepts.
 */
#include "app/services/sdk_libraries.h"

#include <dlfcn.h>

namespace {

template <size_t N>
bool LoadOne(const std::filesystem::path& exeDir, const std::string& name, const char* const* names,
             SdkLibrary<N>& lib, std::string* missing) {
  auto path = SdkLibraryPath(exeDir, name);
  void* module = path ? dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!module) {
    if (missing) *missing = name;
    return false;
  }
  lib.module = module;
  // Slot i belongs to names[i], so reordering a name table shifts the index constants' meaning. An
  // absent symbol gives null without failing the load.
  for (size_t i = 0; i < N; ++i) lib.entries[i] = dlsym(module, names[i]);
  return true;
}

}  // namespace

SdkLibraries& TheSdkLibraries() {
  static SdkLibraries libs;
  return libs;
}

std::optional<std::filesystem::path> SdkLibraryPath(const std::filesystem::path& exeDir, const std::string& fileName) {
  // An embedded NUL would end the c_str() passed to dlopen early and name another file.
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
      fileName.find('\0') != std::string::npos || exeDir.empty() || !exeDir.is_absolute())
    return std::nullopt;
  return exeDir / fileName;
}

bool LoadSdkLibraries(const std::filesystem::path& exeDir, const std::string& vexolarName,
                      const std::string& jorvaneName, SdkLibraries& out, std::string* missing) {
  if (!LoadOne(exeDir, vexolarName, kVexolarEntryNames.data(), out.vexolar, missing)) return false;
  if (!LoadOne(exeDir, jorvaneName, kJorvaneEntryNames, out.jorvane, missing)) return false;
  out.jorvane.entries[kJorvaneGetInstBySnIndex] = nullptr;
  return true;
}
