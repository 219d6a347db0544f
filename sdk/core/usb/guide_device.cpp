// The ST4 guide device over hidraw.
#include "sdk/core/usb/guide_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "sdk/core/usb/sim/sim_guide.h"

namespace {

// Owns the descriptor it is given and closes it on destruction.
class HidrawGuide final : public GuideDevice {
 public:
  explicit HidrawGuide(int fd) : fd_(fd) {}
  ~HidrawGuide() override { ::close(fd_); }
  bool WriteReport(const uint8_t* report, size_t size) override {
    ssize_t n;
    do {
      n = ::write(fd_, report, size);
    } while (n < 0 && errno == EINTR);
    // Interrupted writes are repeated; a short write counts as failure.
    return n == static_cast<ssize_t>(size);
  }
  bool GetInputReport(uint8_t* report, size_t size) override {
    // The buffer size is encoded in the request number, and success returns a byte count, so any
    // non-negative result passes.
    return ::ioctl(fd_, HIDIOCGINPUT(size), report) >= 0;
  }

 private:
  int fd_;
};

// The number of a "hidrawN" name, for ordering; names without one last.
unsigned long NodeNumber(const std::string& name) {
  // Skips the six letters of "hidraw", so "hidraw10" gives 10. The clamp keeps substr from
  // throwing on shorter names.
  const std::string digits = name.substr(std::min<size_t>(name.size(), 6));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return ~0ul;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

}  // namespace

bool MakeGuidePulseReport(uint32_t direction, uint32_t durationMs, uint8_t report[4]) {
  if (direction > 4) return false;
  // Cut before the split into bytes: 70000 becomes 65535, where the low 16 bits alone would give
  // 4464.
  const uint32_t ms = std::min(durationMs, kGuideMaxPulseMs);
  report[0] = kGuidePulseReportId;
  report[1] = static_cast<uint8_t>(0x82 + direction);
  // Low byte first: 500 ms is 0x01F4, sent as F4 then 01.
  report[2] = static_cast<uint8_t>(ms & 0xFF);
  report[3] = static_cast<uint8_t>(ms >> 8);
  return true;
}

bool UeventIsGuideDevice(const std::string& uevent) {
  std::istringstream in(uevent);
  std::string line;
  while (std::getline(in, line)) {
    // The first HID_ID line decides. "HID_ID=0003:000010C4:000082CD" matches.
    if (line.rfind("HID_ID=", 0) != 0) continue;
    unsigned bus = 0;
    unsigned long vendor = 0, product = 0;
    char c1 = 0, c2 = 0;
    std::istringstream f(line.substr(7));
    f >> std::hex >> bus >> c1 >> vendor >> c2 >> product;
    return f && c1 == ':' && c2 == ':' && vendor == kGuideVendorId && product == kGuideProductId;
  }
  return false;
}

std::unique_ptr<GuideDevice> OpenHidrawGuide(const std::string& sysClassDir, const std::string& devDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> nodes;
  std::error_code ec;
  // A missing directory sets ec and yields no entries, so the result is null instead of an
  // exception.
  for (const fs::directory_entry& e : fs::directory_iterator(sysClassDir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("hidraw", 0) == 0) nodes.push_back(name);
  }
  // Sorted by number, so hidraw2 comes before hidraw10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return NodeNumber(a) != NodeNumber(b) ? NodeNumber(a) < NodeNumber(b) : a < b;
  });
  for (const std::string& name : nodes) {
    std::ifstream f(fs::path(sysClassDir) / name / "device" / "uevent");
    std::stringstream text;
    text << f.rdbuf();
    // An unreadable uevent leaves the text empty, which does not match.
    if (!UeventIsGuideDevice(text.str())) continue;
    const std::string path = (fs::path(devDir) / name).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    hidraw_devinfo info{};
    // The info fields are signed 16-bit, so 0x82CD arrives negative and would not match without
    // the cast.
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0 || static_cast<uint16_t>(info.vendor) != kGuideVendorId ||
        static_cast<uint16_t>(info.product) != kGuideProductId) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<HidrawGuide>(fd);
  }
  return nullptr;
}

std::unique_ptr<GuideDevice> OpenGuideDevice() {
  // The simulated device is also tried when a real one was found but could not be opened.
  if (auto dev = OpenHidrawGuide("/sys/class/hidraw", "/dev")) return dev;
  return sim::OpenGuide();
}
