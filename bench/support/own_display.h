#pragma once
// Window benchmarks need an X display: without one, the benchmark runs
// itself again through tools/xvfb-exec.sh on a private Xvfb. Call first in
// main(); returns only when a display is there (or the re-run failed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

inline void RunOnOwnDisplay(int argc, char** argv, const char* sourceDir) {
  if (std::getenv("DISPLAY") || std::getenv("CX_BENCH_XVFB")) return;
  setenv("CX_BENCH_XVFB", "1", 1);
  std::vector<char*> args;
  std::string script = std::string(sourceDir) + "/tools/xvfb-exec.sh";
  args.push_back(script.data());
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(script.c_str(), args.data());
}

// The whole main() of a window benchmark: the display, the benchmarks
// registered in the program, then `atEnd` (the capture engine, say); the
// process leaves without tearing its windows down one by one.
inline void RunWindowBenchmarks(int argc, char** argv, const char* sourceDir, void (*atEnd)() = nullptr) {
  RunOnOwnDisplay(argc, argv, sourceDir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (atEnd) atEnd();
  _exit(0);
}
