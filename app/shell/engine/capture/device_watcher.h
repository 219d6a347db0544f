#pragma once
// Watches for capture devices coming and going: the maker's cameras through
// libusb hotplug (its vendor id only), video devices through a udev monitor
// of the video4linux subsystem. Each event calls the callback on the
// watcher's own thread, so the callback must only copy and post (the main
// frame posts itself its device-change message and debounces there).
//
// The event codes are the device-change codes the main frame's debounce
// expects: an arrival starts its arrival timer, a removal its series of
// re-enumerations.
#include <cstdint>
#include <functional>
#include <memory>

enum class DeviceChange : uint32_t {
  NodesChanged = 0x0007,     // something changed, not known what
  Arrival = 0x8000,          // a device arrived
  RemoveComplete = 0x8004,   // a device is gone
};

// The maker's USB vendor id (as the camera SDK's udev rule names it).
inline constexpr uint16_t kCameraUsbVendorId = 0x0547;

class DeviceWatcher {
 public:
  using Callback = std::function<void(DeviceChange)>;

  DeviceWatcher();
  ~DeviceWatcher();  // stops
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Starts watching; false when already running or when neither source can
  // be watched on this system (no udev netlink and no libusb hotplug). A
  // source that cannot be watched is left out; the other still runs.
  bool Start(Callback callback);
  // Stops and waits for the watcher's threads (they wake at once). After it
  // returns the callback is never called again. Safe when not running.
  void Stop();

  bool Running() const;
  bool WatchingUsb() const;    // libusb hotplug is active
  bool WatchingVideo() const;  // the udev monitor is active

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
