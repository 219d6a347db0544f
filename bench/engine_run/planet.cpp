// engine-run planet -o OUT IN...: stacks the files on the planet path
// (whole-pixel FFT correlation against the running average).
#include "engine_run.h"
#include "livestack_run.h"

namespace engine_run {

int RunPlanet(const std::vector<std::string>& args) { return RunLiveStack(args, 1, "planet"); }

}  // namespace engine_run
