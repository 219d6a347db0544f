// Plain driver for the fuzz targets: feeds every file of the given folders
// (or the given files) to LLVMFuzzerTestOneInput once, so that the committed
// seed corpus runs as an ordinary test and a fixed crash stays fixed.
//
// It takes libFuzzer's limit flags (fuzz/limits.txt) and holds every input to
// them as libFuzzer does: -rss_limit_mb is watched by a thread that ends the
// run once the peak resident size passes it, -malloc_limit_mb refuses any
// single allocation above it, and -timeout ends the run when one input takes
// longer. A seed that needs more than the fuzzer would give it fails here as
// it would there.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

size_t g_mallocLimit = 0;  // bytes; 0 = none
unsigned g_timeout = 0;    // seconds per input; 0 = none
char g_current[4096] = "(empty input)";

// A sanitizer owns malloc; there only C++ allocations are checked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CX_REPLAY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CX_REPLAY_SANITIZED 1
#endif

// As libFuzzer's -rss_limit_mb: the peak resident size, looked at often.
void WatchResidentSize(unsigned long limitMb) {
  std::thread([limitMb] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rusage u{};
      if (getrusage(RUSAGE_SELF, &u) == 0 && static_cast<unsigned long>(u.ru_maxrss) / 1024 > limitMb) {
        std::fprintf(stderr, "replay: out of memory, resident size %ld MB exceeds -rss_limit_mb (%lu MB): %s\n",
                     u.ru_maxrss / 1024, limitMb, g_current);
        std::fflush(stderr);
        _exit(72);
      }
    }
  }).detach();
}

void OnAlarm(int) {
  // Only async-signal-safe calls here.
  static const char kHead[] = "replay: timeout, one input ran longer than the limit: ";
  ssize_t ignored = write(STDERR_FILENO, kHead, sizeof(kHead) - 1);
  ignored = write(STDERR_FILENO, g_current, std::strlen(g_current));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(70);
}

[[noreturn]] void OverLimit(size_t n) {
  std::fprintf(stderr, "replay: out of memory, one allocation of %zu bytes exceeds -malloc_limit_mb (%zu MB): %s\n", n,
               g_mallocLimit >> 20, g_current);
  std::fflush(stderr);
  _exit(71);
}

bool FlagValue(const char* arg, const char* name, unsigned long* value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  char* end = nullptr;
  *value = std::strtoul(arg + n + 1, &end, 10);
  return end && *end == '\0';
}

int RunFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::snprintf(g_current, sizeof g_current, "%s", p.c_str());
  if (g_timeout) alarm(g_timeout);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (g_timeout) alarm(0);
  return 1;
}

}  // namespace

// The per-allocation limit. Without a sanitizer, malloc itself is wrapped
// (glibc lets a program interpose it and exports its own allocator as
// __libc_*), which covers the readers' C allocations (packed DIBs, codecs)
// too. A sanitizer owns malloc, so there only C++ allocations are checked.
#if !defined(CX_REPLAY_SANITIZED) && defined(__GLIBC__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  if (g_mallocLimit && n > g_mallocLimit) OverLimit(n);
  return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
  if (g_mallocLimit && n && count > g_mallocLimit / n) OverLimit(count * n);
  return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
  if (g_mallocLimit && n > g_mallocLimit) OverLimit(n);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

void* operator new(size_t n) {
  if (g_mallocLimit && n > g_mallocLimit) OverLimit(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (g_mallocLimit && n > g_mallocLimit) OverLimit(n);
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    unsigned long v = 0;
    if (FlagValue(argv[i], "-rss_limit_mb", &v)) {
      if (v) WatchResidentSize(v);
    } else if (FlagValue(argv[i], "-malloc_limit_mb", &v)) {
      g_mallocLimit = static_cast<size_t>(v) << 20;
    } else if (FlagValue(argv[i], "-timeout", &v)) {
      g_timeout = static_cast<unsigned>(v);
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "replay: unknown flag %s\n", argv[i]);
      return 2;
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  if (g_timeout) signal(SIGALRM, OnAlarm);

  int count = 0;
  for (const auto& p : inputs) {
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) count += RunFile(e.path());
    } else if (std::filesystem::is_regular_file(p)) {
      count += RunFile(p);
    }
  }
  // An empty input is always worth one run.
  std::snprintf(g_current, sizeof g_current, "(empty input)");
  if (g_timeout) alarm(g_timeout);
  LLVMFuzzerTestOneInput(nullptr, 0);
  if (g_timeout) alarm(0);
  std::printf("replayed %d inputs\n", count);
  return 0;
}
