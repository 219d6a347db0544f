#include "sdk/core/cpu_spinner.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/core/core_util.h"

namespace {

struct SystemTimes {
  int64_t kernel;  // idle included, as the system reports kernel time
  int64_t user;
  int64_t idle;
};

bool ReadSystemTimes(SystemTimes* out) {
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return false;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait, &irq,
                      &softirq, &steal);
  std::fclose(f);
  if (n < 4) return false;
  out->idle = static_cast<int64_t>(idle + iowait);
  out->user = static_cast<int64_t>(user + nice);
  out->kernel = static_cast<int64_t>(system + irq + softirq + steal) + out->idle;
  return true;
}

struct Spinner {
  std::mutex lock;
  std::atomic<int32_t> count{0};
  std::thread thread;
};

// Made on first use and freed by EndCpuSpinner when the library is unloaded,
// after its thread has ended. A static object would not do: at process exit
// it would be destroyed before the unload hook runs, while the thread may
// still use it. Guarded by g_spinnerMade.
std::mutex g_spinnerMade;
Spinner* g_spinner = nullptr;

// The spinner, made when `make` and none exists yet; else null when none.
Spinner* TheSpinner(bool make) {
  std::lock_guard<std::mutex> lock(g_spinnerMade);
  if (!g_spinner && make) g_spinner = new Spinner;
  return g_spinner;
}

void SpinOneMillisecond(bool yield) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start <= std::chrono::milliseconds(1)) {
    if (yield) sched_yield();
  }
}

void CpuSpinnerThread(Spinner* spinner) {
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  std::vector<SystemTimes> ring(50);
  size_t next = 0;
  size_t filled = 0;
  Spinner& s = *spinner;
  while (s.count.load(std::memory_order_relaxed) != 0) {
    SystemTimes now{};
    if (!ReadSystemTimes(&now)) {
      SpinOneMillisecond(false);
      continue;
    }
    ring[next] = now;
    next = (next + 1) % ring.size();
    if (filled < ring.size()) ++filled;
    if (filled == ring.size()) {
      const SystemTimes& newest = ring[(next + ring.size() - 1) % ring.size()];
      const SystemTimes& oldest = ring[next];
      int64_t load = vx::SpinnerLoad(newest.kernel - oldest.kernel, newest.user - oldest.user, newest.idle - oldest.idle);
      SpinOneMillisecond(load >= 18);
    } else {
      SpinOneMillisecond(false);
    }
  }
}

// At unload (or process exit) the thread must stop running the library's code
// before the library goes away, and the spinner must not outlive it.
__attribute__((destructor)) void EndSpinnerAtUnload() { vx::EndCpuSpinner(); }

}  // namespace

namespace vx {

int64_t SpinnerLoad(int64_t kernel, int64_t user, int64_t idle) {
  int64_t total = kernel + user;
  if (total <= 0) return 0;
  return (total - idle) * 100 / total;
}

bool CpuSpinnerRunning() {
  Spinner* s = TheSpinner(false);
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->lock);
  return s->thread.joinable();
}

void EndCpuSpinner() {
  Spinner* s = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_spinnerMade);
    std::swap(s, g_spinner);
  }
  if (!s) return;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    s->count.store(0);
    if (s->thread.joinable()) s->thread.join();
  }
  delete s;
}

}  // namespace vx

void UseCpuSpinner(bool use) {
  if (vx::LogicalProcessorCount() < 8) return;
  Spinner* spinner = TheSpinner(use);
  if (!spinner) return;
  Spinner& s = *spinner;
  std::lock_guard<std::mutex> lock(s.lock);
  if (use) {
    if (s.count.fetch_add(1) == 0) {
      try {
        s.thread = std::thread(CpuSpinnerThread, &s);
      } catch (const std::system_error&) {
        // Grabbing works without the spinner.
      }
    }
  } else {
    if (s.count.load() <= 0) return;
    if (s.count.fetch_sub(1) == 1 && s.thread.joinable()) s.thread.join();
  }
}
