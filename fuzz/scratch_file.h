#pragma once
// For fuzz targets whose readers take paths: every input goes through one
// scratch file per process, named after the target and given its extension.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

// Writes the input to the scratch file; null when it could not be written.
inline const std::filesystem::path* WriteScratchFile(const char* name, const char* extension, const uint8_t* data,
                                                      size_t size) {
  static const std::filesystem::path path = [&] {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
           ("fuzz_" + std::string(name) + "_" + std::to_string(::getpid()) + extension);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  return written ? &path : nullptr;
}

}  // namespace fuzzing
