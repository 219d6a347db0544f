#pragma once
// Inside the engine: the parameter layer of configured ("fbs") video
// devices, framix_put_fbs / framix_get_fbs (ids and ranges in framix.h).
#include <array>
#include <cstdint>

#include "platform/win/win_types.h"

namespace framix {

class Session;

// What the layer keeps of its own per session (UI thread).
struct FbsValues {
  int wbMode = -1;                       // -1: as the device's automatic switch says
  std::array<int, 4> rect{-1, -1, -1, -1};  // left, right, top, bottom; -1 never put
  // The first frame a one-push may judge: frames before it were taken
  // before the gains of the last one-push reached the device.
  uint64_t settledFrom = 0;
};

// Frames the device may still deliver from before a control change (its
// queued buffers and the one being converted).
inline constexpr uint64_t kFramesInFlight = 6;

int FbsGet(Session& session, int id, int* value);
int FbsPut(Session& session, int id, int value);

// The mean red, green and blue of `rect` (clipped to the frame) in a packed
// RGB frame; false when nothing of it lies inside.
bool MeanOfRect(const uint8_t* rgb, int width, int height, RECT rect, double mean[3]);

// The gain (a device value proportional to it, `current` now) that brings a
// channel measured at `channel` to the green level `green`, within
// [minimum, maximum]; false when the patch is too dark to judge.
bool OnePushGain(double channel, double green, int32_t current, int32_t minimum, int32_t maximum, int32_t* gain);

}  // namespace framix
