/*
 * Bounds how long a process may live on after its tests. A detached thread sleeps through the
 * limit; if the process still exists then, it writes a report built from /proc/self/task, has gdb
 * add the stacks, and ends the process. Reading /proc comes first because it needs no other
 * program.
 */
#include "support/exit_watch.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace cxtest {

namespace {

std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The state letter of /proc/<pid>/task/<tid>/stat (after the name, which
// may hold spaces and parentheses).
std::string StateOf(const std::string& stat) {
  // The last parenthesis ends the name: in "7 (a b) S 1" it is at index 6, so the letter is at 8.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "?" : stat.substr(close + 2, 1);
}

// Unset, non-numeric, zero and negative values all give 60 seconds.
std::chrono::seconds LimitFromEnvironment() {
  const char* text = std::getenv("CX_TEST_EXIT_LIMIT");
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::seconds(value > 0 ? value : 60);
}

// gdb's backtrace of every thread, bounded in time; nothing without gdb.
void WriteStacks() {
  const pid_t self = getpid();
  // Allowed to trace its parent where the kernel limits tracing to
  // descendants.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::string pid = std::to_string(self);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execlp("timeout", "timeout", "60", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "set pagination off",
           "-ex", "thread apply all bt 30", static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit keeps this copy of the test process from running its
    // exit handlers.
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    // The parent has to stay alive while gdb is attached to it.
    waitpid(child, &status, 0);
  }
}

}  // namespace

std::string DescribeThreads() {
  std::ostringstream out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string tid = task.path().filename().string();
    out << "  thread " << tid << " \"" << FirstLine(task.path() / "comm") << "\" state "
        << StateOf(FirstLine(task.path() / "stat")) << ", waits in " << FirstLine(task.path() / "wchan")
        << ", syscall " << FirstLine(task.path() / "syscall") << "\n";
  }
  return out.str();
}

void WatchProcessEnd(std::chrono::seconds limit) {
  // Zero, the declared default, means the environment decides.
  if (limit.count() <= 0) limit = LimitFromEnvironment();
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    std::fprintf(stderr,
                 "\nThe tests ended %lld s ago and the process is still running; it is ended as stuck.\n"
                 "Its threads:\n%s",
                 static_cast<long long>(limit.count()), DescribeThreads().c_str());
    std::fflush(stderr);
    WriteStacks();
    std::fflush(stderr);
    // Exit handlers are skipped, since one of them may be what hangs.
    _exit(kExitStuck);
  }).detach();
}

}  // namespace cxtest
