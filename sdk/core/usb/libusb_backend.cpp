/*
 * Finds cameras through libusb and opens one as a UsbDevice that does blocking control transfers
 * and asynchronous bulk reads kept in numbered slots. A read goes out through SubmitBulkRead, its
 * callback Done records the outcome while some thread handles libusb events, and TakeCompletion
 * hands that outcome over and frees the slot. No event thread is started here, so a caller waiting
 * for reads has to keep calling WaitEvents. The device's mutex guards the slot flags and results,
 * because Done may run on another thread than the one that submitted.
 */
#include "sdk/core/usb/libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace {

UsbStatus FromLibusb(int rc) {
  switch (rc) {
    case LIBUSB_SUCCESS: return UsbStatus::Ok;
    case LIBUSB_ERROR_TIMEOUT: return UsbStatus::Timeout;
    case LIBUSB_ERROR_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_ERROR_PIPE: return UsbStatus::Stall;
    case LIBUSB_ERROR_OVERFLOW: return UsbStatus::Overflow;
    case LIBUSB_ERROR_INTERRUPTED: return UsbStatus::Cancelled;
    default: return UsbStatus::Error;
  }
}

UsbStatus FromTransfer(libusb_transfer_status st) {
  switch (st) {
    case LIBUSB_TRANSFER_COMPLETED: return UsbStatus::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT: return UsbStatus::Timeout;
    case LIBUSB_TRANSFER_CANCELLED: return UsbStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_TRANSFER_STALL: return UsbStatus::Stall;
    case LIBUSB_TRANSFER_OVERFLOW: return UsbStatus::Overflow;
    default: return UsbStatus::Error;
  }
}

// One libusb context for the process, made on first use and kept.
libusb_context* Context() {
  // The initialiser runs once even when several threads arrive together. A failed start is kept as
  // null too, so List and Open then find nothing for the rest of the process.
  static libusb_context* ctx = [] {
    libusb_context* c = nullptr;
    if (libusb_init(&c) != LIBUSB_SUCCESS) return static_cast<libusb_context*>(nullptr);
    return c;
  }();
  return ctx;
}

class LibusbDevice final : public UsbDevice {
 public:
  LibusbDevice(libusb_device_handle* h, uint8_t bus, uint8_t address) : handle_(h), bus_(bus), address_(address) {
    for (auto& s : slots_) {
      // Zero isochronous packets, as the slots carry bulk reads only. A failed allocation leaves
      // null, and SubmitBulkRead refuses that slot.
      s.transfer = libusb_alloc_transfer(0);
      s.owner = this;
    }
  }

  ~LibusbDevice() override {
    // Every read still in flight is cancelled and its completion handled
    // before the transfers go away.
    CancelReads();
    // Cancelling is only a request: Done ends each read during event handling, so events are
    // pumped in steps of up to 50 ms, for about 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (AnyInFlight() && std::chrono::steady_clock::now() < deadline) WaitEvents(50);
    bool leak = AnyInFlight();
    for (auto& s : slots_)
      if (s.transfer && !(leak && s.inFlight)) libusb_free_transfer(s.transfer);
    libusb_release_interface(handle_, 0);
    if (!leak) libusb_close(handle_);
  }

  UsbStatus Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                    uint16_t length, unsigned timeoutMs, uint32_t* transferred) override {
    if (transferred) *transferred = 0;
    int rc = libusb_control_transfer(handle_, requestType, request, value, index, data, length, timeoutMs);
    // A negative result is an error code, otherwise it is the byte count, so a transfer shorter
    // than length still returns Ok.
    if (rc < 0) return FromLibusb(rc);
    if (transferred) *transferred = static_cast<uint32_t>(rc);
    return UsbStatus::Ok;
  }

  // The buffer is borrowed and must stay valid until the read has completed, not just until this
  // call returns.
  UsbStatus SubmitBulkRead(unsigned slot, uint8_t endpoint, uint8_t* buffer, uint32_t length) override {
    if (slot >= kSlots || !slots_[slot].transfer) return UsbStatus::Error;
    Slot& s = slots_[slot];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A finished read that was not yet taken also blocks its slot, or the new read would
      // overwrite its result.
      if (s.inFlight || s.complete) return UsbStatus::Error;
      // Set before submitting, since Done may run before libusb_submit_transfer returns; set
      // afterwards, it would mark a finished read as in flight.
      s.inFlight = true;
      s.complete = false;
    }
    // The timeout of 0 means none: the read ends by data, an error or a cancel.
    libusb_fill_bulk_transfer(s.transfer, handle_, endpoint, buffer, static_cast<int>(length), &LibusbDevice::Done,
                              &s, 0);
    int rc = libusb_submit_transfer(s.transfer);
    if (rc != LIBUSB_SUCCESS) {
      std::lock_guard<std::mutex> lock(mutex_);
      s.inFlight = false;
      return FromLibusb(rc);
    }
    return UsbStatus::Ok;
  }

  void CancelReads() override {
    for (auto& s : slots_) {
      bool flying;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        flying = s.inFlight;
      }
      // A read that finishes just before this call makes the cancel fail, which is ignored; its
      // own result stands.
      if (flying) libusb_cancel_transfer(s.transfer);
    }
  }

  void WaitEvents(unsigned timeoutMs) override {
    // For example, 1500 ms becomes 1 s and 500000 us.
    timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    int completed = 0;
    libusb_handle_events_timeout_completed(Context(), &tv, &completed);
  }

  bool IsComplete(unsigned slot) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot < kSlots && slots_[slot].complete;
  }

  bool TakeCompletion(unsigned slot, UsbStatus* status, uint32_t* bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot >= kSlots || !slots_[slot].complete) return false;
    Slot& s = slots_[slot];
    // Makes the slot free for the next SubmitBulkRead, so a result can be taken once.
    s.complete = false;
    if (status) *status = s.status;
    if (bytes) *bytes = s.bytes;
    return true;
  }

  UsbStatus ClearHalt(uint8_t endpoint) override { return FromLibusb(libusb_clear_halt(handle_, endpoint)); }

  bool IsPresent() override {
    for (const LibusbCamera& c : libusb_backend::List())
      if (c.bus == bus_ && c.address == address_) return true;
    return false;
  }

 private:
  // A slot is idle, in flight, or complete and waiting to be taken; inFlight and complete are
  // never both set.
  struct Slot {
    libusb_transfer* transfer = nullptr;
    LibusbDevice* owner = nullptr;
    bool inFlight = false;
    bool complete = false;
    UsbStatus status = UsbStatus::Ok;
    uint32_t bytes = 0;
  };

  static void LIBUSB_CALL Done(libusb_transfer* t) {
    Slot* s = static_cast<Slot*>(t->user_data);
    std::lock_guard<std::mutex> lock(s->owner->mutex_);
    s->inFlight = false;
    s->complete = true;
    s->status = FromTransfer(t->status);
    // Stored whatever the status, so a cancelled read can still report the bytes that arrived.
    s->bytes = static_cast<uint32_t>(std::max(0, t->actual_length));
  }

  bool AnyInFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : slots_)
      if (s.inFlight) return true;
    return false;
  }

  libusb_device_handle* handle_;
  uint8_t bus_, address_;
  std::mutex mutex_;
  Slot slots_[kSlots];
};

}  // namespace

namespace libusb_backend {

std::vector<LibusbCamera> List() {
  std::vector<LibusbCamera> out;
  libusb_context* ctx = Context();
  if (!ctx) return out;
  libusb_device** list = nullptr;
  // On failure n is negative and list stays null, so the loop and the release are both skipped.
  ssize_t n = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
    if (d.idVendor != kCameraVendorId) continue;
    out.push_back(LibusbCamera{d.idVendor, d.idProduct, libusb_get_bus_number(list[i]),
                               libusb_get_device_address(list[i])});
  }
  if (list) libusb_free_device_list(list, 1);
  return out;
}

std::unique_ptr<UsbDevice> Open(const LibusbCamera& camera) {
  libusb_context* ctx = Context();
  if (!ctx) return nullptr;
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  libusb_device_handle* h = nullptr;
  for (ssize_t i = 0; i < n && !h; ++i) {
    if (libusb_get_bus_number(list[i]) != camera.bus || libusb_get_device_address(list[i]) != camera.address)
      continue;
    if (libusb_open(list[i], &h) != LIBUSB_SUCCESS) h = nullptr;
  }
  if (list) libusb_free_device_list(list, 1);
  if (!h) return nullptr;
  // Must precede the claim, which is when libusb detaches a kernel driver holding the interface.
  libusb_set_auto_detach_kernel_driver(h, 1);
  if (libusb_claim_interface(h, 0) != LIBUSB_SUCCESS) {
    libusb_close(h);
    return nullptr;
  }
  // From here the device owns the handle, and its destructor releases the interface.
  return std::make_unique<LibusbDevice>(h, camera.bus, camera.address);
}

}  // namespace libusb_backend
