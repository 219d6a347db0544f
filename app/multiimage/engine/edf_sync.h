#pragma once
// A small auto-reset event: Set wakes one waiter (or the next one to wait)
// and the event clears itself as that waiter passes. The EDF engine's job
// protocol and its pyramid workers are written in these terms.
#include <condition_variable>
#include <mutex>

class EdfEvent {
 public:
  explicit EdfEvent(bool initiallySet = false) : set_(initiallySet) {}
  void Set() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      set_ = true;
    }
    cv_.notify_one();
  }
  // Whether a Wait would pass now; clears nothing.
  bool IsSet() {
    std::lock_guard<std::mutex> hold(mutex_);
    return set_;
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};
