// engine-run-all <engine> ...: dispatches to the engine's subcommand (every
// one of them; engine-run itself runs EDF and hands the others over here).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_run.h"

namespace {

struct Entry {
  const char* name;
  engine_run::Subcommand run;
  const char* usage;
};

// Both the dispatch in main and the usage line walk this table, so a row here is enough to make a
// subcommand reachable and listed.
const Entry kSubcommands[] = {
    {"edf", engine_run::RunEdf, "edf --method M [--align A] -o OUT IN..."},
    {"count", engine_run::RunCount, "count [--method N] IN"},
    {"align", engine_run::RunAlign, "align -o OUT REF MOVING"},
    {"hdr", engine_run::RunHdr, "hdr -o OUT IN..."},
    {"stitch", engine_run::RunStitch, "stitch -o OUT IN..."},
    {"stack", engine_run::RunStack, "stack -o OUT VIDEO"},
    {"planet", engine_run::RunPlanet, "planet -o OUT IN..."},
    {"deepsky", engine_run::RunDeepSky, "deepsky -o OUT IN..."},
};

// Each entry adds a trailing ";" and pop_back removes the last one. The result is Fail's status 2.
int Usage() {
  std::string text = "usage:";
  for (const Entry& e : kSubcommands) text += std::string(" engine-run ") + e.usage + ";";
  text.pop_back();
  return engine_run::Fail(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Entry& e : kSubcommands) {
    // With no arguments after the name both iterators are equal and the subcommand gets an empty
    // vector.
    if (std::strcmp(argv[1], e.name) == 0) return e.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  return Usage();
}
