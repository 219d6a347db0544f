#pragma once
// engine-run: runs one engine of the program on image files and writes its
// result. A bench harness, not a user feature. Each engine adds one file with
// its subcommand and one entry in the table of main.cpp.
#include <string>
#include <vector>

namespace engine_run {

// A subcommand gets the arguments after its name. It returns the exit
// status; on failure it has printed one line to stderr.
using Subcommand = int (*)(const std::vector<std::string>& args);

int Fail(const std::string& line);  // prints "engine-run: <line>", returns 2

int RunEdf(const std::vector<std::string>& args);
int RunCount(const std::vector<std::string>& args);
int RunAlign(const std::vector<std::string>& args);
int RunHdr(const std::vector<std::string>& args);
int RunStitch(const std::vector<std::string>& args);
int RunStack(const std::vector<std::string>& args);
int RunPlanet(const std::vector<std::string>& args);
int RunDeepSky(const std::vector<std::string>& args);

}  // namespace engine_run
