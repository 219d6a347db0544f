#pragma once
// Inside the engine: video devices as a frame source, over the VideoDevice
// layer (v4l2_device.h).
#include <memory>
#include <string>

#include "platform/framix/source.h"
#include "platform/framix/v4l2_device.h"

namespace framix {

// With a device id, the device's control values are kept under it when the
// source closes and written back when it opens (devices forget them when
// unplugged).
std::unique_ptr<FrameSource> MakeV4l2Source(std::unique_ptr<VideoDevice> device, std::u16string deviceId = {});
std::unique_ptr<FrameSource> MakeV4l2Source(const std::string& devicePath, std::u16string deviceId = {});

// The pixel formats the engine converts (others are not offered).
bool IsConvertibleFourcc(uint32_t fourcc);

}  // namespace framix
