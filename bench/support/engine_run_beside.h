#pragma once
// Benchmarks that also drive the engine-run harness on files: where it
// lies (<bench build>/bench/engine-run), how it is run, and the processor
// clock both sides are timed with.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

// Seconds of processor time of the calling thread: both sides of a
// comparison run on this one thread, and a shared machine's load leaves the
// figure alone.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline std::string EngineRunPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "engine-run";
  return (std::filesystem::path(std::string(self, size_t(n))).parent_path().parent_path() / "bench" / "engine-run")
      .string();
}

// Runs a command; its exit status, and its standard output in `out` when
// asked for (its error output is dropped).
inline int RunCommand(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    if (out) out->append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
