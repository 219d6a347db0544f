/*
 * Blocks threads on one mutex and condition variable shared by all events. Set raises a flag under
 * the lock and wakes the waiters, each of which rescans its own list; Wait is WaitAny with a
 * single event.
 */
#include "sdk/core/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex& EventMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& EventCv() {
  static std::condition_variable cv;
  return cv;
}

}  // namespace

VexolarEvent::VexolarEvent(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void VexolarEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(EventMutex());
    set_ = true;
  }
  // Waiters for different events share this variable, so waking just one could pick a thread whose
  // events are all unset.
  EventCv().notify_all();
}

void VexolarEvent::Reset() {
  std::lock_guard<std::mutex> lock(EventMutex());
  set_ = false;
}

bool VexolarEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(EventMutex());
  return set_;
}

bool VexolarEvent::Wait(int timeoutMs) {
  VexolarEvent* self = this;
  return WaitAny(&self, 1, timeoutMs) == 0;
}

int VexolarEvent::WaitAny(VexolarEvent* const* events, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(EventMutex());
  auto firstSet = [&]() -> int {
    for (size_t i = 0; i < count; ++i) {
      if (events[i] && events[i]->set_) return static_cast<int>(i);
    }
    return -1;
  };
  int index = -1;
  if (timeoutMs < 0) {
    EventCv().wait(lock, [&] { return (index = firstSet()) >= 0; });
  } else {
    EventCv().wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return (index = firstSet()) >= 0; });
  }
  // The lock is still held, so one waiter alone consumes an auto-reset event.
  if (index >= 0 && !events[index]->manualReset_) events[index]->set_ = false;
  return index;
}
