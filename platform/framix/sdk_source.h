#pragma once
// Inside the engine: SDK cameras as a frame source. The camera runs in pull
// mode: its delivery thread only signals, the session's thread pulls the
// newest 24-bit frame (older ones are dropped by the SDK's real-time mode).
#include <memory>
#include <string>

#include "include/vexolar.h"
#include "platform/framix/source.h"

namespace framix {

// The SDK exports the engine uses, taken from the loaded library (or, in
// tests, from the statically linked one).
struct SdkApi {
  HVexolar (*open)(const char16_t* id) = nullptr;
  void (*deBayer)(uint32_t fourcc, int width, int height, const void* input, void* output, uint8_t bits) = nullptr;
};

// How a camera opened by the engine balances its colours. Each edition's
// side bar offers one kind of white-balance panel, and a camera in the other
// mode refuses that panel's calls: the astronomy edition's panel moves red,
// green and blue gains, the microscopy edition's colour temperature and tint.
enum class SdkWhiteBalance { TempTint, RgbGains };

std::unique_ptr<FrameSource> MakeSdkSource(const SdkApi& api, std::u16string id,
                                           SdkWhiteBalance whiteBalance = SdkWhiteBalance::TempTint);

}  // namespace framix
