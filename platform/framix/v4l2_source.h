#pragma once
// Inside the engine: video devices as a frame source, over the VideoDevice
// layer (v4l2_device.h).
#include <memory>
#include <string>

#include "platform/framix/source.h"
#include "platform/framix/v4l2_device.h"

namespace framix {

std::unique_ptr<FrameSource> MakeV4l2Source(std::unique_ptr<VideoDevice> device);
std::unique_ptr<FrameSource> MakeV4l2Source(const std::string& devicePath);

// The pixel formats the engine converts (others are not offered).
bool IsConvertibleFourcc(uint32_t fourcc);

}  // namespace framix
