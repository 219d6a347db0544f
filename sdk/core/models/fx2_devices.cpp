/*
 * Programs the sensors of three FX2 camera models through register writes and reads their frames
 * from the bulk pipe. A shared base brings the device up and sizes the reads, while each model
 * class writes its own window, clock, exposure and gain. Exposure is sent as a number of rows, so
 * it depends on the speed and, for the second and third model, on the mode, width and blanking
 * saved by the last window write. Register sequences run under the recursive sequence lock; where
 * the device lock is needed too, it is taken second.
 */
#include "sdk/core/models/fx2_devices.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "sdk/core/models/fx2_raw_tables.h"
#include "sdk/core/models/fx2_sensor.h"
#include "sdk/pipeline/image_pipeline.h"

namespace fx2 {

namespace {

// Integer division truncates toward zero, so negative values need their own branch to keep
// rounding downward: DownTo(5, 4) is 4 and DownTo(-5, 4) is -8. UpTo mirrors this, giving 8 and
// -4.
int32_t DownTo(int32_t v, int32_t d) { return v >= 0 ? v / d * d : -((-v + d - 1) / d * d); }
int32_t UpTo(int32_t v, int32_t d) { return v >= 0 ? (v + d - 1) / d * d : -(-v / d * d); }

}  // namespace

const std::array<uint8_t, 256> kVarnARawLut = kVarnARawTable;
const std::array<uint8_t, 256> kVarnBRawLut = kVarnBRawTable;
const std::array<uint8_t, 256> kVarnCRawLut = kVarnCRawTable;

// Widens a region to a grid: low edges round down and high edges up, so the requested pixels
// inside the frame stay covered. Rows go in steps of 2, columns in steps of the divisor. With
// divisor 6, columns 100 to 200 become 96 to 204. The clamp comes last to keep the result inside
// the frame.
RegionRect AlignRegion(const RegionRect& r, int32_t divisor, int32_t frameWidth, int32_t frameHeight) {
  if (RegionIsEmpty(r)) return r;
  divisor = std::max<int32_t>(1, divisor);
  RegionRect a;
  a.bottom = std::clamp<int32_t>(DownTo(r.bottom, 2), 0, frameHeight);
  a.top = std::clamp<int32_t>(UpTo(r.top, 2), 0, frameHeight);
  a.left = std::clamp<int32_t>(DownTo(r.left, divisor), 0, frameWidth);
  a.right = std::clamp<int32_t>(UpTo(r.right, divisor), 0, frameWidth);
  return a;
}

// Speeds above 5 use the last row, and modes 1 and 2 share the second pair of blankings. Speed 3
// in mode 1 gives clock 0x8000 with blankings 549 and 250.
VarnBTiming VarnBTimingFor(uint32_t speed, uint32_t mode) {
  struct Row {
    uint16_t clock, h0, v0, h12, v12;
  };
  static const Row kRows[6] = {{0x8002, 899, 100, 349, 150},  {0x8001, 1299, 150, 449, 200},
                               {0x8001, 899, 100, 349, 150},  {0x8000, 1299, 200, 549, 250},
                               {0x8000, 1099, 150, 449, 200}, {0x8000, 899, 100, 349, 150}};
  const Row& row = kRows[std::min<uint32_t>(speed, 5)];
  return mode == 0 ? VarnBTiming{row.clock, row.h0, row.v0} : VarnBTiming{row.clock, row.h12, row.v12};
}

// Skip matters only in the reduced modes, where it changes the address mode and shortens the
// blanking, from 1860 to 640 in mode 1. The start offsets and the factor (sensor pixels per output
// pixel) are the same for bin and skip.
VarnCMode VarnCModeFor(uint32_t mode, bool skip) {
  switch (mode) {
    case 0: return {54, 16, 1, 0x0000, 468};
    case 1: return {66, 32, 2, static_cast<uint16_t>(skip ? 0x0001 : 0x0011), static_cast<uint16_t>(skip ? 640 : 1860)};
    default:
      return {66, 32, 4, static_cast<uint16_t>(skip ? 0x0003 : 0x0033), static_cast<uint16_t>(skip ? 500 : 1680)};
  }
}

}  // namespace fx2

namespace {

// Model constants.
constexpr uint32_t kVarnAFrameRates[3] = {15, 26, 50};
constexpr uint32_t kVarnBFrameRates[3] = {11, 30, 43};
constexpr uint32_t kVarnCFrameRates[3] = {5, 18, 60};

const VexolarHelperDefaults kVarnADefaults = {
    140, 2000000, 44000, 100, 300, 100, 350000, 300, {0, 0, 0},
    {1.97787, -0.895394, -0.0824724, -0.411348, 1.77948, -0.368129, -0.0926084, -1.29428, 2.38689},
    fx2::kVarnARawLut.data(), nullptr};
const VexolarHelperDefaults kVarnBDefaults = {
    244, 2000000, 94000, 100, 500, 100, 350000, 500, {115, 100, 122},
    {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206, -0.059892, -0.868386, 1.928278},
    fx2::kVarnBRawLut.data(), nullptr};
const VexolarHelperDefaults kVarnCDefaults = {
    294, 2000000, 70000, 100, 300, 100, 350000, 300, {0, 0, 0},
    {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448},
    fx2::kVarnCRawLut.data(), nullptr};

constexpr uint8_t kBulkPipe = 2;
constexpr uint8_t kSensorBits = 8;
constexpr uint8_t kCurveAllowed = 1;

// Saturates instead of wrapping: a size register computed as 0 - 1 becomes 0, not 0xFFFF, and
// 70000 becomes 65535.
uint16_t Lo16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }

// The window a region stands for in a mode: the region itself, or the
// whole frame of the mode for an all-zero region.
struct Window {
  int32_t left, bottom, width, height;
};
// An inverted or zero-width region also falls back to the whole frame here, whereas
// ReadWindowedFrame rejects it as a failed grab.
Window WindowOf(const RegionRect& r, const BaseImpl::ResolutionEntry& mode) {
  if (RegionIsEmpty(r) || r.right <= r.left || r.top <= r.bottom)
    return {0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)};
  return {r.left, r.bottom, r.right - r.left, r.top - r.bottom};
}

}  // namespace

const VexolarModelInfo CVarnA::kModelInfo = {0x140700, 0, 3.6f, 3, kVarnAFrameRates};
const VexolarModelInfo CVarnB::kModelInfo = {0x300A00, 1, 3.2f, 3, kVarnBFrameRates};
const VexolarModelInfo CVarnC::kModelInfo = {0x4CEF20, 1, 2.2f, 3, kVarnCFrameRates};

// ---------------------------------------------------------------------------
// Shared FX2 part

CFx2Device::CFx2Device(uint32_t transferSize, const CameraModelRecord* model, const char* id)
    : CEzusbCmos(transferSize, kBulkPipe, model, id) {}

void CFx2Device::Wait(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Stops at the first step that fails. A negative driver state is an error, 0 means the driver
// still has to be set up and enabled, and a positive state skips that part. The ready flag is set
// only after the last step has succeeded.
bool CFx2Device::ModelReadySequence() {
  if (!Open()) return false;
  if (!bSelfCheck()) return false;
  const int32_t state = QueryDriverState();
  if (state < 0) return false;
  if (state == 0) {
    DriverSetup();
    Wait(30);
    DriverEnable();
  }
  if (!SetStreamControl(kStreamInit)) return false;
  if (!SetStreamControl(kStreamStop) || !SetStreamControl(kStreamInit)) return false;
  ready.store(1);
  return true;
}

// In trigger mode the next frame may come at any time, so the wait is unlimited. Otherwise the
// longest exposure, converted from microseconds to milliseconds, gets 3 seconds on top: a maximum
// of 2000000 gives 5000 ms.
uint32_t CFx2Device::ReadTimeout(const PLHlperBase& h) const {
  return triggerMode.load() ? kInfiniteTimeout : h.expoRange.max / 1000 + 3000;
}

// Counts one byte per pixel, so roi must be the window the sensor is really sending. A 640 x 480
// region asks for 307200 bytes, yet the packet size still follows the full width.
int32_t CFx2Device::ReadWindowedFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                                      const StopProbe& stop, const PLHlperBase& h) {
  // Widened before multiplying, so a large size cannot wrap in 32 bits and slip under the buffer
  // check below.
  uint64_t bytes = static_cast<uint64_t>(width) * height;
  if (roi && !RegionIsEmpty(*roi)) {
    if (roi->right <= roi->left || roi->top <= roi->bottom) return kGrabFailed;
    bytes = static_cast<uint64_t>(roi->right - roi->left) * static_cast<uint64_t>(roi->top - roi->bottom);
  }
  // The frame lands in a raw buffer of the model's size: nothing larger is
  // ever asked of the pipe.
  if (bytes == 0 || bytes > h.rawBufferSize || !frame.data) return kGrabFailed;
  return ReadPackets(frame.data, stop, width * 128, static_cast<uint32_t>(bytes), ReadTimeout(h));
}

// Softens repeated timeouts: a failed grab becomes kGrabNone when timeoutResetUsed was set before
// the read and is still set after it, unless the device has been removed. A failure outside such a
// streak reaches the caller as kGrabFailed.
int32_t CFx2Device::ReadPackets(uint8_t* dest, const StopProbe& stop, uint32_t packet, uint32_t bytes,
                                uint32_t timeoutMs) {
  const bool inTimeoutStreak = timeoutResetUsed != 0;
  const int32_t r = GrabFrame(dest, stop, packet, bytes, timeoutMs);
  if (r == kGrabFailed && inTimeoutStreak && timeoutResetUsed && !removed.load()) return kGrabNone;
  return r;
}

void CFx2Device::MarkRegionForReapply() {
  std::lock_guard<std::mutex> lock(deviceLock);
  if (!RegionIsEmpty(pendingRegion) || !RegionIsEmpty(deviceRegion)) regionChanged = 1;
}

// Decides whether a switch has to touch the sensor. In an unchanged mode, a return to preview is
// needed only after a still window was programmed, and a still only when a region crops the
// preview, since stills take the full frame.
bool CFx2Device::SwitchNeeded(unsigned index, int forStill) {
  if (index > 2) return false;
  if (index != modeIndex_) return true;
  if (!forStill) return stillWindow_;
  // The device lock is not recursive, so callers must not hold it here.
  std::lock_guard<std::mutex> lock(deviceLock);
  return !RegionIsEmpty(deviceRegion);
}

// ---------------------------------------------------------------------------
// VarnA

CVarnA::CVarnA(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
    : CFx2Device(0x50000, model, id),
      helper_(this, keyPath, eSizeVarnA::kResolutions[0].width, eSizeVarnA::kResolutions[0].height, wbMode,
              kCurveAllowed, model ? model->flags : 0u, 3u, static_cast<uint16_t>(model ? model->maxSpeed : 1u),
              kModelInfo.rawBufferSize, kSensorBits) {
  vximpl::FinishHelperConstruction(helper_, kVarnADefaults);
}

// Steps register 0D through 0009, 0029 and 0008 with pauses, then writes the common table and two
// values chosen by mode. F0 is 1 for the entries from 06 to 4D and returns to 0 before C8, so the
// table order has to stay.
void CVarnA::SensorStartUp(uint32_t mode) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0xF0, 0x0000);
  Write(0x0D, 0x0009);
  Wait(50);
  Write(0x0D, 0x0029);
  Wait(50);
  Write(0x0D, 0x0008);
  Wait(100);
  static const uint16_t kInit[][2] = {{0x30, 0x0400}, {0x5F, 0x0000}, {0xF0, 0x0001}, {0x06, 0x0010},
                                      {0x3A, 0x0600}, {0x9B, 0x1602}, {0x4C, 0x0001}, {0x4D, 0x0001},
                                      {0xF0, 0x0000}, {0xC8, 0x9F0B}};
  for (const auto& w : kInit) Write(w[0], w[1]);
  static const uint16_t kMode[3][2] = {{0x0000, 0x0184}, {0x000C, 0x0404}, {0x0030, 0x0544}};
  const auto& m = kMode[std::min<uint32_t>(mode, 2)];
  Write(0xF0, 0x0000);
  Write(0x01, 0x0008);
  Write(0x03, 0x0400);
  Write(0x04, 0x0500);
  Write(0x20, m[0]);
  Write(0x05, m[1]);
}

bool CVarnA::ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  modeIndex_ = index;
  // A quarter of the frame per packet at each of the three sizes.
  readChunk_ = r.height == 1024 ? r.width << 8 : r.height == 512 ? r.width << 7 : r.width << 6;
  frameSize_ = r.width * r.height;
  helper_.SetResolution(index, r.width, r.height, 0);
  SensorStartUp(index);
  // Forced, because the level equals the stored speed and the call would otherwise return before
  // selecting the clock.
  ApplySpeed(helper_.speed, true);
  Wait(400);
  SetStreamControl(kStreamStart);
  return true;
}

void CVarnA::ModelSensorStop() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0xF0, 0x0000);
  Write(0x0D, 0x0001);
}

int32_t CVarnA::ModelReadFrame(RawFrameNode& frame, uint32_t, uint32_t, const RegionRect*, const StopProbe& stop,
                               uint32_t) {
  // The whole frame of the mode always; a region is cut in software.
  if (frameSize_ == 0 || frameSize_ > helper_.rawBufferSize || !frame.data) return kGrabFailed;
  return ReadPackets(frame.data, stop, readChunk_, frameSize_, ReadTimeout(helper_));
}

void CVarnA::ApplySpeed(uint16_t level, bool force) {
  level = std::min<uint16_t>(level, helper_.maxSpeed);
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    if (!force && level == helper_.speed) return;
    // Stored before the exposure is applied again, since ModelSendExpoTime converts microseconds
    // to rows with this value.
    helper_.speed = level;
    // Clock select of the bridge: index 2 for the slow clock, 3 for the fast.
    SelectSensorClock(level == 0 ? 2 : 3);
  }
  helper_.ReapplyExposure(true);
}

HRESULT CVarnA::ModelPutSpeed(uint16_t level) {
  ApplySpeed(level, false);
  return S_OK;
}

HRESULT CVarnA::ModelSendExpoTime(uint32_t us) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0xF0, 0x0000);
  Write(0x09, fx2::VarnAExposureRows(us, helper_.speed));
  return S_OK;
}

HRESULT CVarnA::ModelSendGain(uint16_t percent) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const auto regs = fx2::VarnAGainRegisters(percent);
  Write(0xF0, 0x0000);
  for (int i = 0; i < 4; ++i) Write(static_cast<uint16_t>(0x2B + i), regs[i]);
  return S_OK;
}

// ---------------------------------------------------------------------------
// VarnB

CVarnB::CVarnB(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
    : CFx2Device(0x40000, model, id),
      helper_(this, keyPath, eSizeVarnB::kResolutions[0].width, eSizeVarnB::kResolutions[0].height, wbMode,
              kCurveAllowed, model ? model->flags : 0u, 3u, static_cast<uint16_t>(model ? model->maxSpeed : 5u),
              kModelInfo.rawBufferSize, kSensorBits) {
  vximpl::FinishHelperConstruction(helper_, kVarnBDefaults);
}

void CVarnB::SensorStartUp() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0x0A, 0x8000);
  Write(0x0D, 0x0001);
  Wait(10);
  Write(0x0D, 0x0000);
  Wait(10);
  static const uint16_t kInit[][2] = {{0x01, 0x0015}, {0x02, 0x0021}, {0x20, 0x0000},
                                      {0x1E, 0x8040}, {0x4E, 0x0030}, {0x49, 0x0000}};
  for (const auto& w : kInit) Write(w[0], w[1]);
}

bool CVarnB::ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  modeIndex_ = index;
  stillWindow_ = false;
  helper_.SetResolution(index, r.width, r.height, 0);
  SensorStartUp();
  // The window hand-off programmes the window, the clock and the blankings
  // of the current speed.
  vximpl::RestorePendingRegion(*this);
  return true;
}

void CVarnB::ModelSensorStop() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0x0D, 0x0001);
}

// Works in output pixels of the current mode. In mode 2 a left edge of 100 becomes 96, which
// ApplyDeviceRegion turns into sensor column 3 x 96 + 36 = 324.
RegionRect CVarnB::AdjustRegion(const RegionRect& current) {
  const uint32_t mode = std::min<uint32_t>(modeIndex_, 2);
  static const int32_t kDivisor[3] = {1, 2, 6};
  const auto& res = eSizeVarnB::kResolutions[mode];
  return fx2::AlignRegion(current, kDivisor[mode], static_cast<int32_t>(res.width), static_cast<int32_t>(res.height));
}

// Output pixels are scaled by f and shifted by the start offsets; sizes are written as one less
// than the count. In mode 1, a 640 x 480 region at left 100, bottom 50 gives row start 2 x 50 + 20
// = 120, column start 232, height 959 and width 1279.
void CVarnB::ApplyDeviceRegion(const RegionRect& device) {
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    const uint32_t mode = std::min<uint32_t>(modeIndex_, 2);
    const Window w = WindowOf(device, eSizeVarnB::kResolutions[mode]);
    const int32_t f = static_cast<int32_t>(mode + 1);
    const int32_t rowStart = mode == 2 ? 22 : 20;
    const int32_t columnStart = mode == 2 ? 36 : 32;
    const uint16_t address = mode == 0 ? 0x0000 : mode == 1 ? 0x0011 : 0x0022;
    Write(0x01, Lo16(int64_t{f} * w.bottom + rowStart));
    Write(0x02, Lo16(int64_t{f} * w.left + columnStart));
    Write(0x03, Lo16(int64_t{f} * w.height - 1));
    Write(0x04, Lo16(int64_t{f} * w.width - 1));
    Write(0x22, address);
    Write(0x23, address);
    const fx2::VarnBTiming t = fx2::VarnBTimingFor(helper_.speed, mode);
    Write(0x0A, t.clock);
    Write(0x05, t.hblank);
    Write(0x06, t.vblank);
    hblank_ = t.hblank;
    windowWidth_ = Lo16(w.width);
  }
  // The row time may have changed with the new width, clock and blanking, so the row count for the
  // same exposure has to be computed again.
  helper_.ReapplyExposure(true);
}

// Full window for a still, at speed-0 timing whatever preview speed is set. Modes 0 and 1 read
// 2048 x 1536 sensor pixels; mode 2 reads 2040 x 1530, which divides evenly by its factor of 3
// into 680 x 510.
void CVarnB::ModeWindow(uint32_t mode) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  mode = std::min<uint32_t>(mode, 2);
  if (mode == 2) {
    Write(0x01, 0x0016);
    Write(0x02, 0x0024);
    Write(0x03, 0x05F9);
    Write(0x04, 0x07F7);
  } else {
    Write(0x01, 0x0014);
    Write(0x02, 0x0020);
    Write(0x03, 0x05FF);
    Write(0x04, 0x07FF);
  }
  const uint16_t address = mode == 0 ? 0x0000 : mode == 1 ? 0x0011 : 0x0022;
  Write(0x22, address);
  Write(0x23, address);
  const fx2::VarnBTiming t = fx2::VarnBTimingFor(0, mode);
  Write(0x0A, t.clock);
  Write(0x05, t.hblank);
  Write(0x06, t.vblank);
  hblank_ = t.hblank;
  windowWidth_ = static_cast<uint16_t>(eSizeVarnB::kResolutions[mode].width);
}

void CVarnB::ModelSwitchResolution(unsigned index, int forStill) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  if (!SwitchNeeded(index, forStill)) return;
  Wait(10);
  modeIndex_ = index;
  stillWindow_ = forStill != 0;
  if (forStill) {
    ModeWindow(index);
    Wait(5);
    if (PipelineRef p = helper_.Pipeline8()) {
      // Speed 0 is passed because ModeWindow wrote speed-0 timing; helper_.speed could give a row
      // count for the wrong clock. Without a pipeline, register 09 keeps its value.
      Write(0x09, fx2::VarnBExposureRows(vximpl::PipelineExposure(p), 0, index, windowWidth_, hblank_));
    }
    Write(0x0B, 0x0001);
  } else {
    // The preview window, clock and blankings come back with the next
    // frame's hand-off.
    std::lock_guard<std::mutex> lock(deviceLock);
    // Set even when no region is in use, unlike MarkRegionForReapply, because the still also
    // replaced the clock and blankings.
    regionChanged = 1;
  }
  Wait(20);
}

int32_t CVarnB::ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                               const StopProbe& stop, uint32_t) {
  return ReadWindowedFrame(frame, width, height, roi, stop, helper_);
}

HRESULT CVarnB::ModelPutSpeed(uint16_t level) {
  level = std::min<uint16_t>(level, helper_.maxSpeed);
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  if (level == helper_.speed) return S_OK;
  helper_.speed = level;
  // Clock and blankings go with the window: the next frame's hand-off
  // writes them, so a running stream never sees a half-changed timing.
  std::lock_guard<std::mutex> lock(deviceLock);
  regionChanged = 1;
  return S_OK;
}

HRESULT CVarnB::ModelSendExpoTime(uint32_t us) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0x09, fx2::VarnBExposureRows(us, helper_.speed, modeIndex_, windowWidth_, hblank_));
  return S_OK;
}

HRESULT CVarnB::ModelSendGain(uint16_t percent) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const auto regs = fx2::VarnBGainRegisters(percent);
  for (int i = 0; i < 4; ++i) Write(static_cast<uint16_t>(0x2B + i), regs[i]);
  return S_OK;
}

// ---------------------------------------------------------------------------
// VarnC

CVarnC::CVarnC(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
    : CFx2Device(0x51000, model, id),
      // Five defect-list rows: full frame, then bin and skip of each reduced mode.
      helper_(this, keyPath, eSizeVarnC::kResolutions[0].width, eSizeVarnC::kResolutions[0].height, wbMode,
              kCurveAllowed, model ? model->flags : 0u, 5u, static_cast<uint16_t>(model ? model->maxSpeed : 6u),
              kModelInfo.rawBufferSize, kSensorBits) {
  vximpl::FinishHelperConstruction(helper_, kVarnCDefaults);
}

// Takes 0D to 1 and back to 0, then loads a first clock setting: 1001 and 0003 are what Clock
// would write for m = 16 and p = 4. ModelOpen then replaces it with the setting for the current
// speed.
void CVarnC::SensorStartUp() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0x0D, 0x0001);
  Wait(30);
  Write(0x0D, 0x0000);
  Wait(30);
  Write(0x10, 0x0051);
  Write(0x11, 0x1001);
  Write(0x12, 0x0003);
  Wait(30);
  Write(0x10, 0x0053);
  Wait(10);
  Write(0x49, 0x0000);
}

// Registers 03 and 04 count sensor pixels, so the output size is multiplied by the factor, while
// windowWidth_ keeps output pixels for the exposure calculation.
void CVarnC::ModeRegisters(uint32_t mode) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  mode = std::min<uint32_t>(mode, 2);
  const fx2::VarnCMode m = fx2::VarnCModeFor(mode, helper_.skipMode != 0);
  const auto& res = eSizeVarnC::kResolutions[mode];
  Write(0x01, m.rowStart);
  Write(0x02, m.columnStart);
  Write(0x03, Lo16(int64_t{m.factor} * res.height - 1));
  Write(0x04, Lo16(int64_t{m.factor} * res.width - 1));
  Write(0x22, m.addressMode);
  Write(0x23, m.addressMode);
  Write(0x05, m.hblank);
  hblank_ = m.hblank;
  windowWidth_ = res.width;
}

// Register 10 returns to 0051 before m and p change and gets 0053 only 30 ms later, which gives
// the new values time to settle. The high byte of 11 carries m, and 12 holds p - 1.
void CVarnC::Clock(uint32_t speed, uint32_t mode) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const fx2::VarnCClock k = fx2::VarnCPll(speed, mode);
  Write(0x10, 0x0051);
  Write(0x11, static_cast<uint16_t>(k.m * 256 + 1));
  Write(0x12, static_cast<uint16_t>(k.p - 1));
  Wait(30);
  Write(0x10, 0x0053);
}

bool CVarnC::ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    modeIndex_ = index;
    stillWindow_ = false;  // a still that failed left its window behind
    helper_.SetResolution(index, r.width, r.height, 0);
    SensorStartUp();
    ModeRegisters(index);
    Clock(helper_.speed, index);
  }
  helper_.ReapplyExposure(true);
  return true;
}

void CVarnC::ModelSensorStop() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0x0D, 0x0001);
  Wait(10);
  Write(0x0D, 0x0000);
}

// Column steps are twice the mode's factor. In mode 2 a left edge of 100 becomes 96, or sensor
// column 4 x 96 + 32 = 416.
RegionRect CVarnC::AdjustRegion(const RegionRect& current) {
  const uint32_t mode = std::min<uint32_t>(modeIndex_, 2);
  static const int32_t kDivisor[3] = {2, 4, 8};
  const auto& res = eSizeVarnC::kResolutions[mode];
  return fx2::AlignRegion(current, kDivisor[mode], static_cast<int32_t>(res.width), static_cast<int32_t>(res.height));
}

// Leaves the clock alone, since Clock sets it on a speed or mode change. In mode 1, a region at
// left 100, bottom 40 starts at row 2 x 40 + 66 = 146 and column 232.
void CVarnC::ApplyDeviceRegion(const RegionRect& device) {
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    const uint32_t mode = std::min<uint32_t>(modeIndex_, 2);
    const Window w = WindowOf(device, eSizeVarnC::kResolutions[mode]);
    const fx2::VarnCMode m = fx2::VarnCModeFor(mode, helper_.skipMode != 0);
    const int64_t f = m.factor;
    Write(0x01, Lo16(f * w.bottom + m.rowStart));
    Write(0x02, Lo16(f * w.left + m.columnStart));
    Write(0x03, Lo16(f * w.height - 1));
    Write(0x04, Lo16(f * w.width - 1));
    Write(0x22, m.addressMode);
    Write(0x23, m.addressMode);
    Write(0x05, m.hblank);
    hblank_ = m.hblank;
    windowWidth_ = static_cast<uint32_t>(w.width);
  }
  helper_.ReapplyExposure(true);
}

void CVarnC::ModelSwitchResolution(unsigned index, int forStill) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  if (!SwitchNeeded(index, forStill)) return;
  Wait(10);
  modeIndex_ = index;
  stillWindow_ = forStill != 0;
  ModeRegisters(index);
  if (forStill) {
    // Stills run at speed-0 timing.
    Clock(0, index);
    if (PipelineRef p = helper_.Pipeline8()) {
      Write(0x08, 0x0000);
      // Matches Clock(0, index) above. The preview speed in helper_.speed is untouched, so the
      // return to preview can restore it.
      Write(0x09, fx2::VarnCExposureRows(vximpl::PipelineExposure(p), 0, index, windowWidth_, hblank_));
    }
  } else {
    Clock(helper_.speed, index);
    helper_.ReapplyExposure(true);
    // The mode registers wrote the full window; a region in use is
    // programmed again by the next frame's hand-off, so the frame size the
    // reads expect always matches what the sensor sends.
    MarkRegionForReapply();
  }
  Write(0x0B, 0x0001);
}

int32_t CVarnC::ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                               const StopProbe& stop, uint32_t) {
  return ReadWindowedFrame(frame, width, height, roi, stop, helper_);
}

HRESULT CVarnC::ModelPutSpeed(uint16_t level) {
  level = std::min<uint16_t>(level, helper_.maxSpeed);
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    if (level == helper_.speed) return S_OK;
    helper_.speed = level;
    Clock(level, modeIndex_);
  }
  helper_.ReapplyExposure(true);
  return S_OK;
}

// Any non-zero mode selects skip. At full resolution only the flag is stored, and a later switch
// to a reduced mode picks it up through VarnCModeFor. Otherwise only the address mode and blanking
// are written, since bin and skip share the window registers.
HRESULT CVarnC::ModelPutMode(uint32_t mode) {
  const uint32_t skip = mode ? 1 : 0;
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    if (skip == (helper_.skipMode ? 1u : 0u)) return S_OK;
    helper_.skipMode = skip;
    const uint32_t index = helper_.resolutionIndex;
    if (index == 0) return S_OK;
    // The skip flag is already updated, so ModelDefectRow returns the row of the new choice.
    helper_.ClipDefectList(ModelDefectRow(index), helper_.imageWidth, helper_.imageHeight);
    const fx2::VarnCMode m = fx2::VarnCModeFor(std::min<uint32_t>(index, 2), skip != 0);
    Write(0x22, m.addressMode);
    Write(0x23, m.addressMode);
    Write(0x05, m.hblank);
    hblank_ = m.hblank;
  }
  helper_.ReapplyExposure(true);
  return S_OK;
}

// Each reduced mode has a bin row followed by a skip row: 1 and 2 for index 1, 3 and 4 for index
// 2. With row 0 for the full frame, that fills the five rows requested in the constructor.
uint32_t CVarnC::ModelDefectRow(uint32_t index) {
  if (index == 0) return 0;
  return helper_.skipMode ? 2 * index : 2 * index - 1;
}

HRESULT CVarnC::ModelSendExpoTime(uint32_t us) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Write(0x08, 0x0000);
  // Uses the speed, mode, width and blanking now in force, so a change to one of them calls for
  // sending the exposure again.
  Write(0x09, fx2::VarnCExposureRows(us, helper_.speed, modeIndex_, windowWidth_, hblank_));
  return S_OK;
}

HRESULT CVarnC::ModelSendGain(uint16_t percent) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const auto regs = fx2::VarnCGainRegisters(percent);
  for (int i = 0; i < 4; ++i) Write(static_cast<uint16_t>(0x2B + i), regs[i]);
  return S_OK;
}
