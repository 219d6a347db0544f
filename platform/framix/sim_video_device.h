#pragma once
// Inside the engine: a simulated video device, so the video-device paths run
// without hardware. FRAMIX_SIM_VIDEO lists profiles, comma-separated; each
// adds one device to the device list:
//   standard  every picture control, white balance (temperature, automatic,
//             red and blue balance), exposure with automatic mode, flips
//   nowb      the same without any white-balance control
//   autohue   the standard set plus an automatic hue, on when opened
// The picture (RGB24 at 640x480, 320x240 or 1280x720) follows the controls:
// a grey upper half over four colour bars, scaled by exposure and gain,
// then white balance, contrast, brightness, saturation, hue and gamma. Like
// a real camera the device forgets its settings when it is opened again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framix/device_list.h"
#include "platform/framix/v4l2_device.h"

namespace framix {

enum class SimVideoProfile { Standard, NoWhiteBalance, AutoHue };

std::optional<SimVideoProfile> SimVideoProfileFromName(std::string_view name);

// The devices FRAMIX_SIM_VIDEO asks for (none when it is unset).
std::vector<DeviceRecord> ListSimVideoDevices();

// The profile a simulated device's id names; nullopt for any other id.
std::optional<SimVideoProfile> SimVideoProfileFromId(std::u16string_view id);

std::unique_ptr<VideoDevice> MakeSimVideoDevice(SimVideoProfile profile);

// The scene's grey before any control (0..1 of full scale), for tests that
// measure the picture.
inline constexpr double kSimVideoSceneGrey = 0.4;

}  // namespace framix
