#pragma once
// A test process must end soon after its last test: one that stays (a
// thread joined at exit that never ends, a library's exit handler waiting)
// holds its ctest entry until the entry's timeout, and the run shows only
// "Timeout" for a suite whose every case passed. The watch turns that into
// a failure that says why: after `limit` it writes which threads are still
// there and what each waits in (their stacks when gdb is installed) to
// stderr, then ends the process with kExitStuck.
#include <chrono>
#include <string>

namespace cxtest {

inline constexpr int kExitStuck = 3;

// Call when the tests have run. `limit` defaults to CX_TEST_EXIT_LIMIT
// seconds from the environment, else 60.
void WatchProcessEnd(std::chrono::seconds limit = std::chrono::seconds(0));

// The stuck process's threads as the watch reports them: one line per
// thread with its id, name, state and what the kernel has it wait in.
std::string DescribeThreads();

}  // namespace cxtest
