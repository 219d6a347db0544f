#pragma once
// The libusb-1.0 backend: the attached cameras of the maker's vendor id and
// opened devices with asynchronous bulk reads.
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/core/usb/usb_backend.h"

struct LibusbCamera {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint8_t bus = 0;
  uint8_t address = 0;
};

namespace libusb_backend {
// Cameras of kCameraVendorId in the order libusb lists them; empty when
// libusb cannot start (no USB in a container, for instance).
std::vector<LibusbCamera> List();
// Opens the device at that bus and address, claims interface 0.
std::unique_ptr<UsbDevice> Open(const LibusbCamera& camera);
}  // namespace libusb_backend
