// What test processes that scan through SANE's test backend need from the
// process itself.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cerrno>
#include <filesystem>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace cxtest {

void KeepSaneTestBackendLoaded() {
  static const bool done = [] {
    void* sane = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (sane && dlinfo(sane, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
      const auto backend = fs::path(map->l_name).parent_path() / "sane" / "libsane-test.so.1";
      dlopen(backend.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    return true;
  }();
  (void)done;
}

}  // namespace cxtest

// SANE's test backend switches its reader thread to asynchronous
// cancellation, and its sane_read cancels and joins that thread at the end of
// every picture, often while the thread is still unwinding out of its own
// exit or freeing its buffer. A cancel that lands inside malloc leaves the
// allocator's lock taken; the thread's exit then waits on that lock for ever,
// and so does the join: the SANE thread stays in sane_read for the rest of the
// process, and every later call to it times out. A loaded machine widens the
// window enough to hit it every few dozen runs.
//
// Test processes that load the backend keep cancellation deferred: the reader
// still stops at its next write or sleep, where stopping is safe. The
// executable exports this definition (see tests/CMakeLists.txt), so it comes
// before the C library's for the backends SANE loads.
extern "C" int pthread_setcanceltype(int type, int* oldtype) {
  using SetCancelType = int (*)(int, int*);
  static const auto next = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  if (type != PTHREAD_CANCEL_DEFERRED && type != PTHREAD_CANCEL_ASYNCHRONOUS) return EINVAL;
  if (!next) return ENOSYS;
  return next(PTHREAD_CANCEL_DEFERRED, oldtype);
}
