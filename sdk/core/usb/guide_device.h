#pragma once
// The stand-alone ST4 guide device: a USB HID device (vendor 0x10C4,
// product 0x82CD) pulsed with output report 3 and asked for its state with
// input report 5. On Linux it is reached through hidraw; the simulated one
// of sim/sim_guide.h stands in for tests (VEXOLAR_SIM lists "82cd").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr uint16_t kGuideVendorId = 0x10C4;
inline constexpr uint16_t kGuideProductId = 0x82CD;
inline constexpr uint8_t kGuidePulseReportId = 3;  // 4 bytes out
inline constexpr uint8_t kGuideStateReportId = 5;  // 2 bytes in
// The longest pulse a report carries (16-bit milliseconds); longer ones
// are cut to it rather than wrapped.
inline constexpr uint32_t kGuideMaxPulseMs = 0xFFFF;

class GuideDevice {
 public:
  virtual ~GuideDevice() = default;
  // Sends an output report (first byte its id); true when all of it went.
  virtual bool WriteReport(const uint8_t* report, size_t size) = 0;
  // Fetches an input report (report[0] holds the id on entry).
  virtual bool GetInputReport(uint8_t* report, size_t size) = 0;
};

// The pulse report for direction 0..4 (north, south, east, west, stop);
// false for any other direction.
bool MakeGuidePulseReport(uint32_t direction, uint32_t durationMs, uint8_t report[4]);

// Whether a hidraw uevent text names the guide device ("HID_ID=bus:vendor:
// product", eight hex digits each for vendor and product).
bool UeventIsGuideDevice(const std::string& uevent);

// The first guide device among the hidraw nodes listed under `sysClassDir`
// (e.g. /sys/class/hidraw), opened from `devDir` and confirmed with
// HIDIOCGRAWINFO. Only the first match is tried; null when it is absent or
// cannot be opened.
std::unique_ptr<GuideDevice> OpenHidrawGuide(const std::string& sysClassDir, const std::string& devDir);

// The attached guide device: hidraw first, then the simulated one.
std::unique_ptr<GuideDevice> OpenGuideDevice();
