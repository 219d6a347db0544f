// A thumbnail cache entry as found on disk: whatever its bytes, the reader
// gives either nothing or two thumbnails whose rows match their sizes, and
// the spot check of a subfolder holding it ends without a fault. The entry is
// read for the path and stamp it names itself, so the checks past them are
// reached.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/view/engine/thumb_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto stored = CacheEntryStoredPath(data, size);
  SourceStamp stamp;
  if (size >= kCacheTrailerBytes) {
    std::memcpy(&stamp.mtimeNs, data + size - 16, 8);
    std::memcpy(&stamp.size, data + size - 8, 8);
  }
  const auto thumbs = DecodeCacheEntry(data, size, stored ? *stored : std::string("/x.png"), stamp);
  if (thumbs) {
    if (thumbs->large.size() != DibStride(thumbs->largeWidth, 24) * uint64_t(thumbs->largeHeight)) std::abort();
    if (thumbs->small.size() != DibStride(thumbs->smallWidth, 24) * uint64_t(thumbs->smallHeight)) std::abort();
    if (thumbs->largeWidth < 1 || thumbs->largeWidth > 96 || thumbs->smallHeight < 1 || thumbs->smallHeight > 32)
      std::abort();
  }
  // The spot check over a subfolder holding just this entry.
  static const std::filesystem::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("fuzz_thumb_cache_" + std::to_string(::getpid()));
  }();
  std::error_code ec;
  std::filesystem::create_directories(root / "7f", ec);
  {
    std::ofstream out(root / "7f" / "00112233445566778899aabbccddee", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  ThumbCache(root).SpotCheck(0x7f);
  std::filesystem::remove_all(root, ec);
  return 0;
}
