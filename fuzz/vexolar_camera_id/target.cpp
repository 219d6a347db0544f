// Camera ids come from callers and device lists: the parsers and the open
// path must take any text without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/core/model_table.h"

namespace {
std::vector<AttachedCamera> NoCameras() { return {}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetCameraLister(&NoCameras);
    // No factories: opening stops at the table look-up.
    RegisterModels();
    for (auto& e : g_modelTable) e.factory = nullptr;
    return true;
  }();
  (void)init;
  std::vector<char16_t> id(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) id[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  unsigned number = 0;
  uint16_t pid = 0;
  uint16_t vid = 0;
  ParseKernelId(id.data(), &number, &pid);
  ParseWinUsbId(id.data(), &vid, &pid);
  OpenCameraById(id.data());
  return 0;
}
