#pragma once
// CEzusb: the per-camera USB transport. Opens the camera, sends the vendor
// control requests, reads raw frames from the bulk-in pipe with four reads in
// flight, recovers from transfer errors and closes the device. Every model's
// device class derives from it (CEzusb -> CEzusbCmos -> the model).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/hresult.h"
#include "sdk/core/usb/usb_backend.h"
#include "sdk/core/usb/vendor_requests.h"

struct CameraModelRecord;  // the model table's description of a model

// Region rectangle (left, bottom, right, top in pixels of the current
// resolution, rows counted from the first row the sensor sends, bottom <
// top; all zero = the whole frame): the pipeline declares it beside the
// defect repair; the same layout is declared here while that header is not
// part of the tree.
#if __has_include("sdk/pipeline/defect_pixels.h")
#include "sdk/pipeline/defect_pixels.h"
#else
struct RegionRect {
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t top;
};
static_assert(sizeof(RegionRect) == 16);
#endif

inline bool RegionIsEmpty(const RegionRect& r) { return r.left == 0 && r.bottom == 0 && r.right == 0 && r.top == 0; }
inline bool RegionEquals(const RegionRect& a, const RegionRect& b) {
  return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

// The 10-byte control request record.
#pragma pack(push, 1)
struct UsbControlRequest {
  uint8_t direction = 0;  // 0 host to device, nonzero device to host
  uint8_t type = 2;       // 0 standard, 1 class, 2 vendor
  uint8_t recipient = 0;  // 0 device (low 5 bits used)
  uint8_t reserved1 = 0;
  uint8_t request = 0;
  uint8_t reserved2 = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};
#pragma pack(pop)
static_assert(sizeof(UsbControlRequest) == 10);

// bmRequestType of the setup packet for a request record.
constexpr uint8_t SetupRequestType(const UsbControlRequest& r) {
  return static_cast<uint8_t>((r.direction ? 0x80 : 0) | (r.type == 1 ? 0x20 : r.type == 2 ? 0x40 : 0) |
                              (r.recipient & 0x1F));
}

// What GrabFrame hands to OnGrabPacket for every completed read.
struct GrabPacketContext {
  uint8_t* dest = nullptr;           // the frame buffer
  uint32_t nReaded = 0;              // packets already copied
  uint32_t nCount = 0;               // packets per frame
  uint32_t nPacket = 0;              // size of a full packet
  uint32_t nLast = 0;                // size of the last packet
  const uint32_t* bytesReturned = nullptr;  // bytes returned per slot [4]
};

// GrabFrame results.
enum : int32_t {
  kGrabFrame = 1,
  kGrabNone = 0,
  kGrabFailed = -1,
  kGrabStopped = -2,
  kGrabRemoved = -3,
  kGrabRecoverable = -4,
};

constexpr uint32_t kInfiniteTimeout = 0xFFFFFFFFu;

class CEzusb {
 public:
  // Polled while GrabFrame waits: true once the camera asks the read to end.
  using StopProbe = std::function<bool()>;

  CEzusb(uint32_t transferSize, uint8_t pipeNumber, const CameraModelRecord* modelRecord, const char* id);
  virtual ~CEzusb();
  CEzusb(const CEzusb&) = delete;
  CEzusb& operator=(const CEzusb&) = delete;

  // --- virtual operations, in the order of the device class table --------
  virtual void DeviceHook(uint32_t value) {}
  virtual HRESULT GetTemperature(int16_t* value) { return E_NOTIMPL; }
  virtual HRESULT PutTemperature(int16_t value) { return E_NOTIMPL; }
  virtual uint32_t VersionQuery() { return 0; }
  virtual uint32_t FieldCount() { return 1; }
  virtual bool RestartOnSpeedChange() { return false; }
  virtual void GrabStart() {}
  virtual RegionRect AdjustRegion(const RegionRect& current) { return RegionRect{0, 0, 0, 0}; }
  virtual void ApplyDeviceRegion(const RegionRect& device) {}
  virtual void RegionChanged() {}
  // The on-camera image processor (isp_requests.cpp): S_OK when the (last)
  // register write was acknowledged, else E_FAIL.
  virtual HRESULT IspEnWB(uint32_t on);
  virtual HRESULT IspSetWB(const int32_t gains[3]);
  virtual HRESULT IspEnMatrix(uint32_t on);
  virtual HRESULT IspSetMatrix(const double matrix[9]);
  virtual HRESULT IspSetAWBRect(uint16_t x, uint16_t w, uint16_t y, uint16_t h);
  virtual HRESULT IspSetAERect(uint16_t x, uint16_t w, uint16_t y, uint16_t h);
  // Uploads a table of 2^bits entries (bits 10..16).
  virtual HRESULT IspSetLut(const uint16_t* table, uint32_t bits);
  virtual HRESULT DeviceTrigger(uint16_t count) { return E_NOTIMPL; }
  virtual void ModelOptionHook(uint32_t option, int32_t value) {}
  virtual bool OnGrabPacket(GrabPacketContext& ctx, unsigned slot);

  // --- opening and closing ------------------------------------------------
  bool OpenHandle();
  bool Open();
  void Close();
  void StopAndClose();
  bool IsOpen() const;

  // --- control requests ---------------------------------------------------
  // One control transfer; `returned` (may be null) gets the bytes moved.
  bool VendorOrClassRequest(const UsbControlRequest& request, void* data, uint32_t length,
                            uint32_t* returned);

  // --- frames ---------------------------------------------------------------
  // Reads one frame of F bytes in packets of P bytes (N = F / P + 1 packets,
  // the last F mod P long, a zero-length one when F is a multiple of P).
  // Results kGrabFrame .. kGrabRecoverable. Never returns with a read in
  // flight whose buffer could be reused: a read that cannot be reaped keeps
  // its slot busy until it is.
  int32_t GrabFrame(uint8_t* dest, const StopProbe& stop, uint32_t packetSize, uint32_t frameBytes,
                    uint32_t timeoutMs);
  void AbortPipe();
  void ResetPipe();
  bool IsDeviceRemoved(UsbStatus status);
  bool CanRecover(UsbStatus status);

  // --- regions (under the device lock) -------------------------------------
  void ClearRegion();
  bool SetPendingRegion(const RegionRect& region);
  RegionRect PendingRegion();

  // --- driver controls (no kernel driver here: the WinUSB answers) ---------
  int32_t QueryDriverState() { return 1; }
  void DriverSetup() {}
  void DriverEnable() {}

  // --- vendor requests ------------------------------------------------------
  bool bSelfCheck();
  bool bFX2WriteFPGAV2(uint16_t reg, uint16_t data);
  bool bFX2WriteSonyBitdepth(uint16_t flag);
  bool bFX2WriteSonyMode(uint16_t mode);
  bool bFX3WriteSonySPI(uint16_t reg, uint8_t data);
  bool bFX3WriteSonyI2C(uint16_t reg, uint8_t data);
  bool bFX3ReadSonyI2C(uint16_t reg, uint8_t* value);
  bool bFX2WriteSensor(uint16_t reg, uint16_t data);
  bool bFX2WriteFPGAObscure(uint16_t reg, uint16_t data);
  bool bFX3DMAClear();
  bool ReadFpgaRegister(uint16_t reg, uint16_t* value);
  bool ReadSensorRegister(uint16_t reg, uint16_t* value);
  bool SelectSensorClock(uint16_t index);
  bool SetStreamControl(uint8_t code);
  bool QueryEndOfStream();
  HRESULT ReadFwVersionText(char* buffer16);
  HRESULT ReadHwVersionText(char* buffer16);
  // Reads the camera parameter blob into `dest` (kParameterBlobMax bytes);
  // the byte count, or 0 on failure.
  uint32_t ReadParameterBlob(uint8_t* dest);
  int32_t ReadEeprom(uint16_t address, uint8_t* buffer, uint32_t length);
  int32_t WriteEeprom(uint16_t address, const uint8_t* buffer, uint32_t length);
  int32_t ReadUart(uint8_t* buffer, uint32_t length);
  int32_t WriteUart(const uint8_t* buffer, uint32_t length);
  HRESULT ST4Guide(uint32_t direction, uint32_t durationMs);
  int32_t ST4GuideState();
  HRESULT PutLedState(uint16_t led, uint16_t state, uint16_t period);

  // The request code of a sensor register read and write (CEzusbCmos
  // overrides them; the FX2 default is 0x0A / 0x0B).
  virtual uint8_t SensorReadRequest() { return kReqRegisterRead; }
  virtual uint8_t SensorWriteRequest() { return kReqRegisterWrite; }

  // The serialised register sequences of this device: a sensor sequence
  // (exposure, gain, speed, window) is written under this lock, so one
  // started on the caller's thread and one on the grab thread never
  // interleave on the wire.
  std::recursive_mutex& SequenceLock() { return sequenceLock_; }

  // --- transport state ------------------------------------------------------
  const CameraModelRecord* modelRecord = nullptr;
  uint32_t transferSize = 0;
  uint8_t pipeNumber = 0;
  std::string deviceId;
  std::atomic<uint8_t> removed{0};
  std::atomic<uint8_t> triggerMode{0};
  std::atomic<uint8_t> recoveryEnabled{0};
  std::chrono::steady_clock::time_point lastRecoveryTick{};
  std::atomic<uint8_t> ready{0};
  uint8_t timeoutResetUsed = 0;
  uint16_t requestMask = 0;
  uint8_t kernelDriver = 0;
  uint8_t regionChanged = 0;        // under the device lock
  RegionRect pendingRegion{0, 0, 0, 0};  // under the device lock
  RegionRect currentRegion{0, 0, 0, 0};  // under the device lock
  RegionRect deviceRegion{0, 0, 0, 0};   // under the device lock
  int32_t retryBudget = 5;
  std::mutex deviceLock;

  uint8_t BulkPipeId() const { return static_cast<uint8_t>(pipeNumber | 0x80); }
  // The mask word that masked requests combine wValue and wIndex with.
  uint16_t MaskWord() const { return DeriveMaskWord(requestMask); }

 protected:
  // A write answered by one acknowledgement byte (8 = done).
  enum class AckError { Quiet, Always, Closed };
  bool MaskedWrite(uint8_t request, uint16_t value, uint16_t index, const char* name, AckError mode);
  bool SimpleIn(uint8_t request, uint16_t value, uint16_t index, void* data, uint32_t length,
                uint32_t* returned);
  bool SimpleOut(uint8_t request, uint16_t value, uint16_t index, const void* data, uint32_t length,
                 uint32_t* returned);
  HRESULT ReadVersionText(uint8_t request, char* buffer16);

 private:
  // Waits until every busy slot's read has completed (at most `timeoutMs`);
  // true when none is left in flight.
  bool ReapSlots(uint32_t timeoutMs);
  void FreeBuffers();

  // Control requests take a reference under deviceMutex_, so a Close on
  // another thread never frees the device under a running request.
  std::shared_ptr<UsbDevice> Device();
  std::shared_ptr<UsbDevice> device_;
  std::mutex deviceMutex_;
  std::unique_ptr<uint8_t[]> buffers_[UsbDevice::kSlots];
  bool slotBusy_[UsbDevice::kSlots] = {};
  uint32_t slotBytes_[UsbDevice::kSlots] = {};
  std::recursive_mutex sequenceLock_;
};

// The CMOS device classes: the sensor register request codes are virtual.
class CEzusbCmos : public CEzusb {
 public:
  using CEzusb::CEzusb;
  uint8_t SensorReadRequest() override { return kReqRegisterRead; }
  uint8_t SensorWriteRequest() override { return kReqRegisterWrite; }
};
