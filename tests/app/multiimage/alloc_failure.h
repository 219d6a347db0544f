#pragma once
// Makes operator new fail on the calling thread: the n-th allocation from
// now on (n >= 1) throws std::bad_alloc, once. Lets a test reach the
// out-of-memory road of code whose containers allocate deep inside.
#include <cstdint>

namespace allocfail {

void FailNthAllocation(uint64_t n);
// Stops failing; returns whether the planned failure happened.
bool Disarm();
// Allocations counted on this thread since the last Arm/Count reset.
void StartCounting();
uint64_t Counted();

}  // namespace allocfail
