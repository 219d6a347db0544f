/*
 * Merges the real and simulated cameras into one list, opens a camera by its id, and formats debug
 * lines for a process-wide sink. An id is a position in enumeration order, recomputed on each
 * call, so ListUsbCameras, OpenUsbCamera and sim::Find must count alike: real cameras first, then
 * simulated ones not removed. After a camera is unplugged, an older id can therefore name a
 * different camera of the same product.
 */
#include "sdk/core/usb/usb_backend.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "sdk/core/usb/libusb_backend.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace {
std::atomic<UsbDebugSink> g_sink{nullptr};
}

const char* UsbStatusText(UsbStatus s) {
  switch (s) {
    case UsbStatus::Ok: return "ok";
    case UsbStatus::Timeout: return "timeout";
    case UsbStatus::Cancelled: return "cancelled";
    case UsbStatus::NoDevice: return "no device";
    case UsbStatus::Stall: return "stall";
    case UsbStatus::Overflow: return "overflow";
    case UsbStatus::Error: return "error";
  }
  return "?";
}

void SetUsbDebugSink(UsbDebugSink sink) { g_sink = sink; }

void UsbDebugPrintf(const char* fmt, ...) {
  // Loaded once, so the null test and the call use the same pointer even if another thread clears
  // the sink in between.
  UsbDebugSink sink = g_sink.load();
  if (!sink) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 511 characters and still terminated.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  sink(line);
}

// The outputs may be null and are written only once the whole id has been accepted.
bool ParseCameraId(const std::string& id, unsigned* number, uint16_t* productId) {
  // "%u-%04x": decimal device number, '-', one to four hexadecimal digits,
  // nothing after.
  size_t i = 0;
  unsigned long n = 0;
  if (id.empty() || id[0] < '0' || id[0] > '9') return false;
  while (i < id.size() && id[i] >= '0' && id[i] <= '9') {
    n = n * 10 + static_cast<unsigned>(id[i] - '0');
    // Tested after each digit, so a long run of digits cannot overflow n.
    if (n > 0xFFFF) return false;
    ++i;
  }
  if (i >= id.size() || id[i] != '-') return false;
  ++i;
  const size_t start = i;
  unsigned pid = 0;
  while (i < id.size() && i - start < 4) {
    char c = id[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    pid = pid * 16 + d;
    ++i;
  }
  // Also rejects a fifth hexadecimal digit: "0-12345" leaves the loop with one character unread.
  if (i == start || i != id.size()) return false;
  if (number) *number = static_cast<unsigned>(n);
  if (productId) *productId = static_cast<uint16_t>(pid);
  return true;
}

std::vector<UsbDeviceInfo> ListUsbCameras() {
  std::vector<UsbDeviceInfo> out;
  std::map<uint16_t, unsigned> perProduct;
  auto add = [&](uint16_t vid, uint16_t pid, bool simulated) {
    // A new product id starts at 0: products 1234, 5678, 1234 become 0-1234, 0-5678, 1-1234.
    unsigned& n = perProduct[pid];
    if (n >= 8) return;  // device numbers 0..7 per product id
    char id[32];
    std::snprintf(id, sizeof id, "%u-%04x", n, pid);
    ++n;
    out.push_back(UsbDeviceInfo{vid, pid, id, simulated});
  };
  for (const LibusbCamera& c : libusb_backend::List()) add(c.vendorId, c.productId, false);
  for (const auto& cam : sim::Cameras())
    if (!cam->Removed()) add(kCameraVendorId, cam->ProductId(), true);
  return out;
}

std::unique_ptr<UsbDevice> OpenUsbCamera(const std::string& id) {
  unsigned number = 0;
  uint16_t pid = 0;
  if (!ParseCameraId(id, &number, &pid)) return nullptr;
  // The device number counts the cameras of that product id in list order:
  // the real ones first, then the simulated ones.
  unsigned seen = 0;
  std::vector<LibusbCamera> real = libusb_backend::List();
  for (const LibusbCamera& c : real) {
    if (c.productId != pid) continue;
    // Compares before counting; the count then carries on into the simulated cameras.
    if (seen++ == number) return libusb_backend::Open(c);
  }
  for (const auto& cam : sim::Cameras()) {
    if (cam->ProductId() != pid || cam->Removed()) continue;
    if (seen++ == number) return sim::OpenDevice(cam);
  }
  return nullptr;
}

namespace sim {

std::shared_ptr<SimCamera> Find(const std::string& id) {
  unsigned number = 0;
  uint16_t pid = 0;
  if (!ParseCameraId(id, &number, &pid)) return nullptr;
  unsigned seen = 0;
  // Real cameras take the lower numbers. With two of this product attached, the first simulated
  // one is number 2, and numbers 0 and 1 find nothing here.
  for (const LibusbCamera& c : libusb_backend::List())
    if (c.productId == pid) ++seen;
  for (const auto& cam : Cameras()) {
    if (cam->ProductId() != pid || cam->Removed()) continue;
    if (seen++ == number) return cam;
  }
  return nullptr;
}

}  // namespace sim
