// The one-line failure of every subcommand.
#include <cstdio>
#include <string>

#include "engine_run.h"

namespace engine_run {

int Fail(const std::string& line) {
  std::fprintf(stderr, "engine-run: %s\n", line.c_str());
  return 2;
}

}  // namespace engine_run
