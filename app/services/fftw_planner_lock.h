#pragma once
// FFTW's planner is one per process and not re-entrant: every creation and
// destruction of a plan, and the final fftwf_cleanup_threads, happens under
// this one lock, whichever engine (focus fusion, live stacking) makes the plan.
// Executing a plan needs no lock.
#include <mutex>

inline std::mutex& FftwPlannerLock() {
  static std::mutex lock;
  return lock;
}
