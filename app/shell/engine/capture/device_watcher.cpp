/*
 * Runs up to two threads, one handling libusb hotplug events and one polling a udev monitor, and
 * passes what they see to a single callback. Start stores the callback before launching either
 * thread, because they read it without the mutex. Stop raises the stopping flag, wakes and joins
 * the threads and only then clears the callback. The mutex is held across those joins, so the
 * callback must not call the watcher's own methods.
 */
#include "app/shell/engine/capture/device_watcher.h"

#include <libudev.h>
#include <libusb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

struct DeviceWatcher::Impl {
  std::mutex mutex;  // guards start and stop
  Callback callback;
  std::atomic<bool> stopping{false};
  bool running = false;

  // libusb hotplug
  libusb_context* usb = nullptr;
  libusb_hotplug_callback_handle usbHandle = 0;
  bool usbRegistered = false;
  std::thread usbThread;

  // udev monitor
  udev* udevCtx = nullptr;
  udev_monitor* monitor = nullptr;
  int wakeFd = -1;  // eventfd that ends the udev thread's poll
  std::thread udevThread;

  void Notify(DeviceChange change) {
    if (stopping.load()) return;
    if (callback) callback(change);
  }

  static int LIBUSB_CALL OnUsb(libusb_context*, libusb_device*, libusb_hotplug_event event, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // Only arrival and departure are registered for, so anything else here is a departure.
    impl->Notify(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? DeviceChange::Arrival : DeviceChange::RemoveComplete);
    return 0;  // stay registered
  }

  bool StartUsb() {
    if (libusb_init(&usb) != 0) {
      usb = nullptr;
      return false;
    }
    // Without hotplug support or a registration the context is released and reset to null, which
    // is what makes StopUsb a no-op.
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) ||
        libusb_hotplug_register_callback(
            usb, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), kCameraUsbVendorId, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &Impl::OnUsb, this, &usbHandle) != LIBUSB_SUCCESS) {
      libusb_exit(usb);
      usb = nullptr;
      return false;
    }
    usbRegistered = true;
    // Hotplug callbacks run only while some thread handles libusb events, so without this loop
    // OnUsb would not be called.
    usbThread = std::thread([this] {
      while (!stopping.load()) {
        // A bounded wait as a second guard; Stop also interrupts it at once.
        timeval tv{1, 0};
        libusb_handle_events_timeout_completed(usb, &tv, nullptr);
      }
    });
    return true;
  }

  void StopUsb() {
    if (!usb) return;
    if (usbRegistered) libusb_hotplug_deregister_callback(usb, usbHandle);  // also wakes the event loop
    usbRegistered = false;
    libusb_interrupt_event_handler(usb);
    // The thread has to be joined before libusb_exit, as it uses the context until it ends.
    if (usbThread.joinable()) usbThread.join();
    libusb_exit(usb);
    usb = nullptr;
  }

  bool StartUdev() {
    udevCtx = udev_new();
    if (!udevCtx) return false;
    // The "udev" source delivers events after udev has processed them, unlike the raw "kernel"
    // one.
    monitor = udev_monitor_new_from_netlink(udevCtx, "udev");
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!monitor || wakeFd < 0 || udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
      CleanUdev();
      return false;
    }
    udevThread = std::thread([this] {
      const int fd = udev_monitor_get_fd(monitor);
      while (!stopping.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, 1000);
        if (r < 0 && errno != EINTR) break;
        // Nothing reads the eventfd, so once written it stays readable and ends the loop even if
        // the write came before this poll.
        if (fds[1].revents) break;
        if (r > 0 && (fds[0].revents & POLLIN)) {
          udev_device* dev = udev_monitor_receive_device(monitor);
          if (!dev) continue;
          const char* action = udev_device_get_action(dev);
          if (action && std::strcmp(action, "add") == 0) {
            Notify(DeviceChange::Arrival);
          } else if (action && std::strcmp(action, "remove") == 0) {
            Notify(DeviceChange::RemoveComplete);
          } else if (action && std::strcmp(action, "change") == 0) {
            Notify(DeviceChange::NodesChanged);
          }
          udev_device_unref(dev);
        }
      }
    });
    return true;
  }

  // Also runs when udev never started: wakeFd is then -1, the thread is not joinable and CleanUdev
  // skips the null members.
  void StopUdev() {
    if (wakeFd >= 0) {
      uint64_t one = 1;
      ssize_t n = ::write(wakeFd, &one, sizeof one);
      (void)n;
    }
    if (udevThread.joinable()) udevThread.join();
    CleanUdev();
  }

  void CleanUdev() {
    if (monitor) udev_monitor_unref(monitor);
    monitor = nullptr;
    if (udevCtx) udev_unref(udevCtx);
    udevCtx = nullptr;
    if (wakeFd >= 0) ::close(wakeFd);
    wakeFd = -1;
  }
};

DeviceWatcher::DeviceWatcher() : impl_(std::make_unique<Impl>()) {}

DeviceWatcher::~DeviceWatcher() { Stop(); }

bool DeviceWatcher::Start(Callback callback) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->running) return false;
  impl_->callback = std::move(callback);
  // Has to be cleared before the threads start; left set by an earlier Stop, it would end their
  // loops at once and make Notify drop events.
  impl_->stopping = false;
  bool video = impl_->StartUdev();
  bool usb = impl_->StartUsb();
  impl_->running = video || usb;
  if (!impl_->running) impl_->callback = nullptr;
  return impl_->running;
}

void DeviceWatcher::Stop() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->running) return;
  impl_->stopping = true;
  impl_->StopUdev();
  impl_->StopUsb();
  impl_->running = false;
  impl_->callback = nullptr;
}

bool DeviceWatcher::Running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

bool DeviceWatcher::WatchingUsb() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->usbRegistered;
}

bool DeviceWatcher::WatchingVideo() const {
  std::lock_guard lock(impl_->mutex);
  // CleanUdev resets this pointer, so it doubles as the flag for a started monitor.
  return impl_->monitor != nullptr;
}
