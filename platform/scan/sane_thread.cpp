#include "platform/scan/sane_thread.h"

#include <new>

namespace scan {

SaneThread& SaneThread::Get() {
  // Never destroyed: at exit the thread may still sit in a device call, and
  // joining it there would hang the exit.
  static SaneThread* thread = new SaneThread;
  return *thread;
}

SaneThread::SaneThread() {
  thread_ = std::thread([this] { Loop(); });
  thread_.detach();
}

void SaneThread::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

bool SaneThread::Drain(std::chrono::milliseconds timeout) {
  return Call<bool>([] { return true; }, timeout).has_value();
}

void SaneThread::Loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::bad_alloc&) {
      // Memory ran out inside one call: that call goes unanswered (its
      // caller sees a timeout), the thread and the program carry on. A scan
      // catches its own and reports it as its failure.
    }
  }
}

}  // namespace scan
