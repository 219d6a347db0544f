#include "sdk/core/cpu_spinner.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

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
  // One descriptor for the thread's life; the times are read once every few
  // slices (the kernel advances them in ticks of several slices) and the
  // load measured over the last samples applies to every slice between.
  vx::SystemTimesReader reader;
  std::vector<vx::SystemTimes> ring(vx::kSpinnerSamples);
  size_t next = 0;
  size_t filled = 0;
  int slice = 0;
  bool yield = false;
  Spinner& s = *spinner;
  while (s.count.load(std::memory_order_relaxed) != 0) {
    if (slice++ % vx::kSpinnerSampleSlices == 0) {
      vx::SystemTimes now{};
      if (reader.Read(&now)) {
        ring[next] = now;
        next = (next + 1) % ring.size();
        if (filled < ring.size()) ++filled;
        if (filled == ring.size()) {
          const vx::SystemTimes& newest = ring[(next + ring.size() - 1) % ring.size()];
          const vx::SystemTimes& oldest = ring[next];
          yield = vx::SpinnerLoad(newest.kernel - oldest.kernel, newest.user - oldest.user,
                                  newest.idle - oldest.idle) >= 18;
        }
      }
    }
    SpinOneMillisecond(yield);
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

bool ParseSystemTimes(const char* text, size_t size, SystemTimes* out) {
  // The first line of the text, terminated for sscanf.
  char line[256];
  size_t n = 0;
  while (n < size && n + 1 < sizeof line && text[n] != '\n' && text[n] != '\0') {
    line[n] = text[n];
    ++n;
  }
  line[n] = '\0';
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  const int got = std::sscanf(line, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                              &iowait, &irq, &softirq, &steal);
  if (got < 4) return false;
  out->idle = static_cast<int64_t>(idle + iowait);
  out->user = static_cast<int64_t>(user + nice);
  out->kernel = static_cast<int64_t>(system + irq + softirq + steal) + out->idle;
  return true;
}

SystemTimesReader::SystemTimesReader(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}

SystemTimesReader::~SystemTimesReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SystemTimesReader::Read(SystemTimes* out) {
  if (fd_ < 0) return false;
  char text[256];
  const ssize_t n = ::pread(fd_, text, sizeof text, 0);
  if (n <= 0) return false;
  return ParseSystemTimes(text, static_cast<size_t>(n), out);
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
