#pragma once
// Inside the engine: network cameras as a frame source, through the
// network-camera SDK's push mode. Its thread only copies the newest frame
// and signals; the session's thread takes it.
#include <memory>
#include <string>

#include "platform/framix/source.h"
#include "platform/jorvane/jorvane.h"

namespace framix {

// The network-camera SDK exports the engine uses.
struct NetApi {
  HJorvane (*open)(const char16_t* id) = nullptr;
  HRESULT (*startPush)(HJorvane h, JorvaneFrameCallback fn, void* reserved, void* context) = nullptr;
  HRESULT (*stop)(HJorvane h) = nullptr;
};

std::unique_ptr<FrameSource> MakeNetSource(const NetApi& api, std::u16string id);

}  // namespace framix
