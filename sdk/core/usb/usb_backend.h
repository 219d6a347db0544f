#pragma once
// The USB layer under CEzusb: a device list and opened devices with
// synchronous control transfers and asynchronous bulk-in reads in four
// slots. Two backends implement it: libusb-1.0 for real cameras and the
// simulated camera of sim/ (VEXOLAR_SIM), so everything above runs
// unchanged against either.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Outcome of one transfer, independent of the backend.
enum class UsbStatus : int {
  Ok = 0,
  Timeout,    // no answer in time
  Cancelled,  // the read was cancelled (pipe abort, close)
  NoDevice,   // the device is gone
  Stall,      // the endpoint stalled
  Overflow,   // the device sent more than asked for
  Error,      // any other transfer failure
};

const char* UsbStatusText(UsbStatus s);

// The vendor id of the maker's cameras (the FX2 bridge's vendor).
constexpr uint16_t kCameraVendorId = 0x0547;

// One attached camera as enumeration sees it.
struct UsbDeviceInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // The id to open it with: "%u-%04x", the number of the camera among the
  // attached cameras of that product id (0..7) and the product id.
  std::string id;
  bool simulated = false;
};

// One opened device. Control transfers may come from any thread; the bulk
// slots belong to one reader thread at a time (the grab thread, or the
// thread that closes the device after the grab thread has ended).
class UsbDevice {
 public:
  static constexpr unsigned kSlots = 4;

  virtual ~UsbDevice() = default;

  // One control transfer on endpoint 0. `transferred` (may be null) gets the
  // bytes moved in the data stage.
  virtual UsbStatus Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                            uint8_t* data, uint16_t length, unsigned timeoutMs,
                            uint32_t* transferred) = 0;

  // Starts a read of `length` bytes from bulk-in `endpoint` (0x80 | n) into
  // `buffer` in `slot`. The buffer must stay valid until the slot's
  // completion has been taken.
  virtual UsbStatus SubmitBulkRead(unsigned slot, uint8_t endpoint, uint8_t* buffer,
                                   uint32_t length) = 0;
  // Asks every read in flight to end; each still completes (Cancelled, or
  // with its data when it finished first) and must be taken.
  virtual void CancelReads() = 0;
  // Lets completions happen for at most `timeoutMs`; returns earlier once a
  // completion has arrived.
  virtual void WaitEvents(unsigned timeoutMs) = 0;
  // True when the read submitted in `slot` has completed and not yet been
  // taken.
  virtual bool IsComplete(unsigned slot) = 0;
  // Takes the completion of `slot`: false when none is there.
  virtual bool TakeCompletion(unsigned slot, UsbStatus* status, uint32_t* bytes) = 0;
  // Clears a halt of the endpoint (the pipe reset).
  virtual UsbStatus ClearHalt(uint8_t endpoint) = 0;
  // Whether the device is still attached.
  virtual bool IsPresent() = 0;
};

// Every attached camera: the libusb ones first, then the simulated ones of
// VEXOLAR_SIM. Each call probes again.
std::vector<UsbDeviceInfo> ListUsbCameras();

// Opens a camera by its id ("%u-%04x"); null when no such camera is
// attached or it cannot be opened.
std::unique_ptr<UsbDevice> OpenUsbCamera(const std::string& id);

// Parses "%u-%04x"; false unless both numbers are there.
bool ParseCameraId(const std::string& id, unsigned* number, uint16_t* productId);

// Debug lines of the transport ("vexolar: ..."): written through the sink
// while one is set (the SDK core installs it while its debug switch is on).
using UsbDebugSink = void (*)(const char* line);
void SetUsbDebugSink(UsbDebugSink sink);
void UsbDebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
