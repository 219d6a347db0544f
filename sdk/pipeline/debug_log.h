#pragma once
// The library-wide debug switch (Vexolar_put_Dbgview) and its "vexolar: "
// lines. They live in the pipeline, the lowest part of the library, so the
// pixel stages can write them as the camera core does.
#include <atomic>

namespace vx {

extern std::atomic<bool> g_debug;

// Writes one line beginning "vexolar: " to stderr while the debug switch is
// on; fmt is printf-style and should end with "\n".
void DebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vx
