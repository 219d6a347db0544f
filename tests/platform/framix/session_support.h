#pragma once
// Shared pieces of the capture-session tests: a poster that records what
// the engine posts, waiting with a deadline, and a scratch folder.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framix/framix.h"
#include "support/wait_scale.h"

namespace framixtest {

inline constexpr uintptr_t kFrameWindow = 11;
inline constexpr uintptr_t kViewWindow = 12;
inline constexpr uintptr_t kMainWindow = 13;
inline constexpr UINT kMsgStill = 2125;

struct Posted {
  uintptr_t window;
  UINT message;
  uintptr_t wParam;
  intptr_t lParam;
};

class PostLog {
 public:
  static PostLog& Get() {
    static PostLog log;
    return log;
  }
  static bool Poster(uintptr_t window, UINT message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(Get().mutex_);
    Get().posts_.push_back({window, message, wParam, lParam});
    return true;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    posts_.clear();
  }
  std::vector<Posted> All() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  size_t Count(UINT message, uintptr_t window = 0) {
    size_t n = 0;
    for (const auto& p : All()) n += p.message == message && (!window || p.window == window);
    return n;
  }
  bool Has(UINT message, uintptr_t wParam, intptr_t lParam) {
    for (const auto& p : All()) {
      if (p.message == message && p.wParam == wParam && p.lParam == lParam) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Posted> posts_;
};

// Polls `done` until it holds or `bound` passes.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The same for `seconds` of an ordinary build: the bound only guards
// against a hang, and a sanitizer build (a camera starting on a loaded
// machine under the thread checker took longer than 10 s) gets as many
// times longer as its other waits.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  return WaitFor(done, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 * cxtest::kWaitScale)));
}

inline std::filesystem::path MakeTempDir(const char* stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  char* made = ::mkdtemp(tmpl.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

// A 24-bit bottom-up DIB of w x h (header and rows), as the application
// allocates it for framix_grabber.
inline std::vector<uint8_t> MakeDib(int w, int h) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> block(40 + stride * size_t(h));
  BITMAPINFOHEADER hdr{};
  hdr.biSize = 40;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biPlanes = 1;
  hdr.biBitCount = 24;
  std::memcpy(block.data(), &hdr, sizeof hdr);
  return block;
}

}  // namespace framixtest
