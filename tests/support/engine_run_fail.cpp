// Tests that link engine-run's subcommands without its dispatcher: the
// dispatcher's one-line report, as its main prints it.
#include <cstdio>
#include <string>

namespace engine_run {
int Fail(const std::string& line) {
  std::fprintf(stderr, "engine-run: %s\n", line.c_str());
  return 2;
}
}  // namespace engine_run
