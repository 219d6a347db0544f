#pragma once
// A stand-in for the desktop's opener (xdg-open) for window tests: a small
// script first on PATH that writes the arguments it was started with, one a
// line after their count, to a file the test reads. Restores PATH when it
// goes. Gui tests only (it pumps events while it waits).
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/gui_support.h"
#include "support/test_env.h"

namespace cxtest {

class FakeOpener {
 public:
  FakeOpener() : dir_(MakeScratchDir("opener")), out_(dir_ / "args.txt") {
    const std::filesystem::path script = dir_ / "xdg-open";
    {
      std::ofstream s(script);
      s << "#!/bin/sh\n"
           "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\"\n"
           "mv \"$0.tmp\" '" << out_.string() << "'\n";
    }
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // The arguments of the next start (waited for a while), or nullopt when
  // the opener was not started.
  std::optional<std::vector<std::string>> Arguments(int waitMs = 3000) {
    if (!PumpUntil([&] { return std::filesystem::exists(out_); }, std::chrono::milliseconds(waitMs)))
      return std::nullopt;
    std::ifstream in(out_);
    std::string line;
    std::getline(in, line);
    const int count = std::atoi(line.c_str());
    std::vector<std::string> args;
    for (int i = 0; i < count && std::getline(in, line); ++i) args.push_back(line);
    in.close();
    std::filesystem::remove(out_);
    return args;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path out_;
  std::string oldPath_;
};

}  // namespace cxtest
