/*
 * Replaces the global operator new and delete so that allocations pass through Allocate, which
 * counts them on request and throws at the planned one. The state is per thread, so other threads
 * neither count nor fail.
 */
#include "alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t tFailAt = 0;  // 0: off
thread_local uint64_t tSeen = 0;
thread_local bool tFired = false;
thread_local bool tCounting = false;

void* Allocate(std::size_t size) {
  if (tFailAt || tCounting) {
    ++tSeen;
    if (tFailAt && tSeen == tFailAt) {
      // Cleared before the throw, so that allocations made while the error is handled succeed.
      tFailAt = 0;
      tFired = true;
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which would pass for a failure here.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace allocfail {

void FailNthAllocation(uint64_t n) {
  tSeen = 0;
  tFired = false;
  tFailAt = n;
}

bool Disarm() {
  tFailAt = 0;
  return tFired;
}

void StartCounting() {
  tSeen = 0;
  tCounting = true;
}

uint64_t Counted() {
  tCounting = false;
  return tSeen;
}

}  // namespace allocfail
