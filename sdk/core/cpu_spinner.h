#pragma once
// The process-wide CPU spinner: while at least one camera streams on a machine
// with 8 or more logical processors, one idle-priority thread keeps a
// processor busy in 1 ms slices, yielding within each slice while the system
// load is 18 % or more.
#include <cstddef>
#include <cstdint>

// Takes (true) or drops (false) a reference.
void UseCpuSpinner(bool use);

namespace vx {
// Whether the spinner thread exists (for tests).
bool CpuSpinnerRunning();
// Ends the thread and frees the spinner; the library's unload hook. A later
// UseCpuSpinner starts afresh.
void EndCpuSpinner();
// Load in percent of a window of /proc/stat-style times, from the kernel
// (idle included), user and idle deltas; 0 when nothing advanced.
int64_t SpinnerLoad(int64_t kernel, int64_t user, int64_t idle);

// System times as the kernel counts them (clock ticks): kernel with idle
// included, user, idle.
struct SystemTimes {
  int64_t kernel = 0;
  int64_t user = 0;
  int64_t idle = 0;
};
// The first "cpu" line of /proc/stat's text; false when there is none.
bool ParseSystemTimes(const char* text, size_t size, SystemTimes* out);

// The kernel counts these times in ticks of 10 ms, so the spinner samples
// them once every kSpinnerSampleSlices slices of 1 ms, and measures the load
// over the last kSpinnerSamples samples (about 50 ms).
inline constexpr int kSpinnerSampleSlices = 10;
inline constexpr size_t kSpinnerSamples = 6;

// Reads system times through one descriptor kept open for its life (opened
// at construction, re-read from the start each time).
class SystemTimesReader {
 public:
  explicit SystemTimesReader(const char* path = "/proc/stat");
  ~SystemTimesReader();
  SystemTimesReader(const SystemTimesReader&) = delete;
  SystemTimesReader& operator=(const SystemTimesReader&) = delete;
  bool Open() const { return fd_ >= 0; }
  bool Read(SystemTimes* out);

 private:
  int fd_ = -1;
};
}  // namespace vx
