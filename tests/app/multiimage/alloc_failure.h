#pragma once
// Makes operator new fail on the calling thread: the n-th allocation from
// now on (n >= 1) throws std::bad_alloc, once. Lets a test reach the
// out-of-memory road of code whose containers allocate deep inside.
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace allocfail {

// OpenCV is not safe against std::bad_alloc at every point inside it: an
// allocation failing there can strand a matrix that the library itself
// holds a count of, which no caller can free. The runs with a failure
// planned are therefore left out of the leak check (only their allocations;
// every ordinary run stays checked).
class LeakCheckPause {
 public:
#if defined(__SANITIZE_ADDRESS__)
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
#endif
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
#if !defined(__SANITIZE_ADDRESS__)
  LeakCheckPause() {}  // user-provided: a guard object is never "unused"
#endif
};

void FailNthAllocation(uint64_t n);
// Stops failing; returns whether the planned failure happened.
bool Disarm();
// Allocations counted on this thread since the last Arm/Count reset.
void StartCounting();
uint64_t Counted();

}  // namespace allocfail
