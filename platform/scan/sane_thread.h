#pragma once
// The one thread that talks to SANE. SANE is not made for calls from several
// threads, and a device may stop answering: every call runs here, in order,
// and the caller waits at most a given time. A call that overstays is left to
// finish on its own; the caller's answer is "timed out", and what the call
// captured must therefore be owned by the call itself (values, shared
// pointers), never the caller's locals.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace scan {

class SaneThread {
 public:
  // The process's one SANE thread (started on first use, never stopped).
  static SaneThread& Get();

  // Queues `task` without waiting.
  void Post(std::function<void()> task);

  // Runs `task` and waits for its result at most `timeout`; nullopt when it
  // did not finish in time.
  template <class T>
  std::optional<T> Call(std::function<T()> task, std::chrono::milliseconds timeout) {
    struct Shared {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<T> result;
    };
    auto shared = std::make_shared<Shared>();
    Post([shared, task = std::move(task)] {
      T value = task();
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(value);
      shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, timeout, [&] { return shared->result.has_value(); });
    return std::move(shared->result);
  }

  // Waits until everything queued so far has run; false on timeout.
  bool Drain(std::chrono::milliseconds timeout);

 private:
  SaneThread();
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::thread thread_;
};

}  // namespace scan
