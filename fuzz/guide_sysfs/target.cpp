// The guide device's lookup in sysfs: node names and uevent texts from the
// input, laid out as /sys/class/hidraw is, with regular files where /dev
// would have the nodes (so no real device is ever opened, and none can be
// confirmed: the lookup must come back empty). The uevent check takes only
// a text with a HID_ID line, and the pulse report must hold the direction
// and the duration cut to 16 bits.
//
// Input: records separated by 0xFF bytes, each a node name suffix (up to
// the first 0xFE) and its uevent text; the first byte picks a pulse.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/core/usb/guide_device.h"

namespace fs = std::filesystem;

namespace {

// Whether some line starts with "HID_ID=" (a text the check takes must
// have one).
bool HasIdLine(const std::string& text) {
  return text.rfind("HID_ID=", 0) == 0 || text.find("\nHID_ID=") != std::string::npos;
}

const fs::path& Root() {
  static const fs::path root = fs::temp_directory_path() / ("fuzz_guide_" + std::to_string(::getpid()));
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  uint8_t report[4] = {};
  const uint32_t direction = data[0] % 6;
  const uint32_t duration = uint32_t(data[0]) * 0x3F1u;
  if (MakeGuidePulseReport(direction, duration, report) != (direction <= 4)) std::abort();
  if (direction <= 4) {
    const uint32_t ms = duration > kGuideMaxPulseMs ? kGuideMaxPulseMs : duration;
    if (report[0] != kGuidePulseReportId || report[1] != 0x82 + direction || report[2] != (ms & 0xFF) ||
        report[3] != (ms >> 8))
      std::abort();
  }

  std::error_code ec;
  fs::remove_all(Root(), ec);
  const fs::path sys = Root() / "sys", dev = Root() / "dev";
  fs::create_directories(sys, ec);
  fs::create_directories(dev, ec);
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t at = 0;
  for (int node = 0; node < 8 && at <= input.size(); ++node) {
    size_t end = input.find('\xFF', at);
    if (end == std::string::npos) end = input.size();
    const std::string record = input.substr(at, end - at);
    at = end + 1;
    const size_t split = record.find('\xFE');
    std::string suffix = split == std::string::npos ? std::to_string(node) : record.substr(0, split);
    const std::string text = split == std::string::npos ? record : record.substr(split + 1);
    if (UeventIsGuideDevice(text) && !HasIdLine(text)) std::abort();
    // A name sysfs could hold: no separators, no dots alone, not too long.
    for (char& c : suffix)
      if (c == '/' || c == '\0') c = '_';
    if (suffix.size() > 32) suffix.resize(32);
    const std::string name = "hidraw" + suffix;
    if (name == "hidraw." || name == "hidraw..") continue;
    fs::create_directories(sys / name / "device", ec);
    std::ofstream(sys / name / "device" / "uevent", std::ios::binary) << text;
    std::ofstream(dev / name, std::ios::binary) << "not a device";
  }
  if (OpenHidrawGuide(sys.string(), dev.string())) std::abort();
  if (OpenHidrawGuide((Root() / "missing").string(), dev.string())) std::abort();
  return 0;
}
