// engine-run deepsky -o OUT IN...: stacks the files on the deep-sky path
// (stars matched between frame and running average, homography warp).
#include "engine_run.h"
#include "livestack_run.h"

namespace engine_run {

int RunDeepSky(const std::vector<std::string>& args) { return RunLiveStack(args, 2, "deepsky"); }

}  // namespace engine_run
