#pragma once
// The process-wide CPU spinner: while at least one camera streams on a machine
// with 8 or more logical processors, one idle-priority thread keeps a
// processor busy in 1 ms slices, yielding within each slice while the system
// load is 18 % or more.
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
}  // namespace vx
