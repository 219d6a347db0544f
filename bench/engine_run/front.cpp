// engine-run <engine> ...: runs EDF itself and hands every other subcommand
// to engine-run-all beside it, with the same arguments. EDF is measured
// against a peer process whose start-up is part of its time; the other
// engines bring video, stitching and feature libraries, several hundred
// shared objects, that EDF never uses and only paid to load.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine_run.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "edf") == 0)
    return engine_run::RunEdf(std::vector<std::string>(argv + 2, argv + argc));
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return engine_run::Fail("cannot find engine-run-all: " + std::string(std::strerror(errno)));
  std::string all(self, size_t(n));
  all.resize(all.rfind('/') + 1);  // /proc/self/exe is an absolute path
  all += "engine-run-all";
  argv[0] = all.data();
  execv(all.c_str(), argv);
  return engine_run::Fail("cannot start " + all + ": " + std::strerror(errno));
}
