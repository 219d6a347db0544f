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

std::unique_ptr<FrameSource> MakeSdkSource(const SdkApi& api, std::u16string id);

}  // namespace framix
