#pragma once
// The message queue a job thread posts into in the headless job tests:
// what was posted, in order, and a wait for one message. Window kGone is a
// window that no longer exists (its posts fail).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/ui/window_handle.h"

namespace cxtest {

struct Posted {
  WindowHandle window;
  UINT message;
  uintptr_t wParam;
};

struct PostedQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Posted> posted;
  bool Wait(UINT message) {
    std::unique_lock<std::mutex> hold(mutex);
    return cv.wait_for(hold, std::chrono::seconds(120), [&] {
      for (const Posted& p : posted)
        if (p.message == message) return true;
      return false;
    });
  }
  std::vector<Posted> Copy() {
    std::lock_guard<std::mutex> hold(mutex);
    return posted;
  }
};

// The queue the running test has installed.
inline PostedQueue* gQueue = nullptr;
inline constexpr WindowHandle kMain = 2, kProgress = 5, kGone = 9;

inline bool Post(WindowHandle window, UINT message, uintptr_t wParam, intptr_t) {
  if (window == kGone) return false;
  std::lock_guard<std::mutex> hold(gQueue->mutex);
  gQueue->posted.push_back({window, message, wParam});
  gQueue->cv.notify_all();
  return true;
}

}  // namespace cxtest
