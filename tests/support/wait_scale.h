#pragma once
// Bounds of the waits for a camera's threads (first frames, stills). They
// only guard against a hang, so builds that run the pipeline several times
// slower (the sanitizers, which define CX_WAIT_SCALE) stretch them.
#include <chrono>

namespace cxtest {

#ifdef CX_WAIT_SCALE
inline constexpr int kWaitScale = CX_WAIT_SCALE;
#else
inline constexpr int kWaitScale = 1;
#endif
// The usual bound for a frame or a still of the simulated cameras.
inline constexpr std::chrono::milliseconds kFrameWait = std::chrono::seconds(10) * kWaitScale;
// A still at the sensor's full size, which the simulated camera renders
// from its scene: on a busy machine it takes many seconds.
inline constexpr std::chrono::milliseconds kStillWait = std::chrono::seconds(60) * kWaitScale;

}  // namespace cxtest
