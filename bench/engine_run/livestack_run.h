#pragma once
// Shared by `engine-run planet` and `engine-run deepsky`: feeds image files to
// the live-stacking engine as frames, in order (average mode, alignment on),
// each pushed only after the previous one was answered so none is dropped,
// and writes the last stack.
#include <string>
#include <vector>

namespace engine_run {

int RunLiveStack(const std::vector<std::string>& args, int type, const char* name);

}  // namespace engine_run
