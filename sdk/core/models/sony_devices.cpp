/*
 * Runs two FX3 cameras: it works out line lengths, frame timing and gain codes, writes them to the
 * sensor or the FPGA, and reads frames. The shared state is lineLength_, which depends on speed,
 * link and bit depth, and for TrelkB also on the mode. Exposure is counted in lines, so after any
 * change to these WriteLineLength has to run before the exposure is sent again. Opening a camera
 * stores the mode first, then programs the mode registers, line length and exposure, and lets the
 * sensor run last.
 */
#include "sdk/core/models/sony_devices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "sdk/core/usb/vendor_requests.h"
#include "sdk/pipeline/image_pipeline.h"

namespace sony {

namespace {

constexpr uint32_t kExpoMin = 244;
constexpr uint32_t kExpoMax = 2000000;

// Splits an exposure into frame length and shutter start so that their difference is the exposed
// lines. Short exposures keep the minimum frame and move the start: 100 lines in a frame of 1920
// give {1920, 1820}. Longer ones stretch the frame and keep the start at 10: 3000 lines give
// {3010, 10}.
FrameTiming Timing(uint32_t lines, uint32_t minFrame) {
  lines = std::max<uint32_t>(lines, 1);
  if (lines < minFrame - 10) return {minFrame, minFrame - lines};
  // The frame length is sent as 17 bits, so it stops at 0x1FFFF; 0x1FFF5 is the first count for
  // which lines + 10 reaches that.
  return {lines >= 0x1FFF5 ? 0x1FFFFu : lines + 10, 10};
}

}  // namespace

// At mode 0 and line length 4200, 10000 us is 270000 / (4200 / 2.46) = 158 lines, which Timing
// turns into {1920, 1762}. A line length of 0 is taken as 1 to avoid dividing by zero.
FrameTiming TrelkAExposure(uint32_t us, uint32_t lineLength, uint32_t mode) {
  const double t = std::clamp(us, kExpoMin, kExpoMax);
  const double k = mode == 0 ? 27.0 : 30.5;
  const double lines = std::trunc(t * k / (std::max<uint32_t>(lineLength, 1) / 2.46));
  return Timing(static_cast<uint32_t>(std::min(lines, 4e9)), mode == 0 ? 1920 : 1780);
}

// At mode 0 and line length 2160, 10000 us is 360000 / 3240 = 111 lines, giving {3120, 3009}.
FrameTiming TrelkBExposure(uint32_t us, uint32_t lineLength, uint32_t mode) {
  const double t = std::clamp(us, kExpoMin, kExpoMax);
  const double lines = std::trunc(t * 36.0 / (std::max<uint32_t>(lineLength, 1) * 3.0 * 0.5));
  return Timing(static_cast<uint32_t>(std::min(lines, 4e9)), mode == 0 ? 3120 : 2275);
}

// The code is the gain in tenths of a decibel, cut to a whole number: 100 % is 0, 200 % is 60 and
// the upper limit of 5000 % is 339.
uint16_t TrelkAGain(uint16_t percent) {
  const double g = std::clamp<uint16_t>(percent, 100, 5000);
  return static_cast<uint16_t>(std::trunc(std::log10(g / 100.0) * 20.0 * 10.0));
}

// The code c stands for a gain of 2048 / (2048 - c): 100 % is 0, 200 % is 1024 and 5000 % is 2048
// - 40 = 2008. The clamp to at least 100 keeps the divisor above zero and the subtraction from
// wrapping.
uint16_t TrelkBGain(uint16_t percent) {
  const uint32_t g = std::clamp<uint16_t>(percent, 100, 5000);
  return static_cast<uint16_t>(2048 - 204800 / g);
}

// Bit depth matters only at speed 2 on the slow link: 2800 * 4 = 11200 for high depth against 1400
// * 4 = 5600 otherwise. Speeds above 2 use the shortest line.
uint32_t TrelkALineLength(uint32_t speed, bool slowLink, bool highBitDepth) {
  uint32_t v;
  switch (speed) {
    case 0: v = 4200; break;
    case 1: v = 2800; break;
    case 2: v = slowLink && highBitDepth ? 2800 : 1400; break;
    default: v = 1400; break;
  }
  return slowLink ? v * 4 : v;
}

// The columns are fast link mode 0, fast link mode 1, slow link mode 0 and slow link mode 1. Speed
// 1 on the slow link in mode 1 gives 960, doubled to 1920 at high bit depth. Speeds above 2 have
// no row and start from 880 in either mode.
uint32_t TrelkBLineLength(uint32_t speed, bool slowLink, uint32_t mode, bool highBitDepth) {
  static const uint32_t kTable[3][4] = {
      {2160, 720, 5000, 1360}, {1400, 460, 3500, 960}, {1080, 360, 2500, 680}};
  uint32_t v = 880;
  if (speed < 3) v = kTable[speed][(slowLink ? 2 : 0) + (mode ? 1 : 0)];
  return slowLink && highBitDepth ? v * 2 : v;
}

}  // namespace sony

namespace {

constexpr uint32_t kTrelkAFrameRates[2] = {25, 30};
constexpr uint32_t kTrelkBFrameRates[2] = {7, 30};
constexpr uint8_t kBulkPipe = 1;
constexpr uint8_t kCurveAllowed = 1;
constexpr uint32_t kBayerPhase = 3;

const VexolarHelperDefaults kTrelkADefaults = {
    244, 2000000, 94000, 100, 5000, 100, 350000, 500, {454, 256, 450},
    {1.279319, -0.320761, 0.041442, -0.277759, 1.428, -0.150241, 0.122248, -0.650094, 1.527846}, nullptr, nullptr};
const VexolarHelperDefaults kTrelkBDefaults = {
    244, 2000000, 94000, 100, 5000, 100, 350000, 500, {518, 256, 410},
    {1.381781, -0.413124, 0.031342, -0.166946, 1.249711, -0.082765, 0.103121, -0.615071, 1.51195}, nullptr, nullptr};

// TrelkA's sensor set-up: the first eight registers in the sensor's order,
// then ascending.
constexpr uint16_t kTrelkAInit[70][2] = {
    {0x3012, 0x0E}, {0x3013, 0x01}, {0x309D, 0x82}, {0x309F, 0x01}, {0x30B3, 0x91}, {0x3021, 0x00},
    {0x3024, 0x00}, {0x3027, 0x00}, {0x3030, 0x77}, {0x3031, 0x00}, {0x3032, 0x01}, {0x3033, 0x00},
    {0x3034, 0x00}, {0x3035, 0x00}, {0x3036, 0x00}, {0x3037, 0x00}, {0x3038, 0x00}, {0x3039, 0x00},
    {0x3040, 0x00}, {0x3041, 0x00}, {0x3042, 0x00}, {0x3043, 0x00}, {0x3048, 0x00}, {0x304C, 0x01},
    {0x3050, 0x01}, {0x3054, 0x1D}, {0x3055, 0x00}, {0x3080, 0x00}, {0x3081, 0x00}, {0x308B, 0x00},
    {0x3101, 0x00}, {0x3107, 0x00}, {0x3108, 0x00}, {0x3109, 0x00}, {0x310A, 0x00}, {0x310B, 0x00},
    {0x3115, 0x00}, {0x3117, 0x00}, {0x3118, 0x00}, {0x3119, 0x00}, {0x311A, 0x00}, {0x3132, 0x00},
    {0x3200, 0x00}, {0x3201, 0x00}, {0x3202, 0x00}, {0x3203, 0x00}, {0x3260, 0x00}, {0x3261, 0x00},
    {0x3262, 0x00}, {0x3300, 0x01}, {0x3301, 0x00}, {0x3302, 0x00}, {0x3303, 0x00}, {0x3304, 0x00},
    {0x3305, 0x00}, {0x3306, 0x00}, {0x3307, 0x00}, {0x3310, 0x00}, {0x3311, 0x00}, {0x3320, 0x00},
    {0x3321, 0x00}, {0x3329, 0x00}, {0x332A, 0xFF}, {0x332B, 0xFF}, {0x332C, 0xFF}, {0x332D, 0xFF},
    {0x332E, 0xFF}, {0x332F, 0xFF}, {0x333C, 0x01}, {0x333D, 0x03}};

// TrelkB's register list (step 2) and table (step 3).
constexpr uint16_t kTrelkBList[32][2] = {
    {0x04D, 0x10}, {0x054, 0x04}, {0x057, 0x24}, {0x210, 0x0A}, {0x211, 0x00}, {0x212, 0x31}, {0x213, 0x01},
    {0x21C, 0x64}, {0x21D, 0x00}, {0x21E, 0xEF}, {0x21F, 0x00}, {0x222, 0x30}, {0x223, 0x01}, {0x313, 0x10},
    {0x366, 0x01}, {0x371, 0x01}, {0x528, 0x0F}, {0x529, 0x0F}, {0x52C, 0x1F}, {0x52D, 0x01}, {0x52E, 0x04},
    {0x534, 0x10}, {0x57A, 0x0B}, {0x57B, 0x00}, {0x57D, 0x0A}, {0x57E, 0x00}, {0x582, 0x07}, {0x617, 0x10},
    {0x650, 0x00}, {0x65C, 0x07}, {0x700, 0x19}, {0x701, 0x19}};

// Emits a fixed series of 47 register writes through the given callable, so the list itself needs
// no device. The loop bounds are inclusive, and 0x0CD is left out between the last range and the
// final write.
template <class F>
void TrelkBTable(F&& write) {
  for (uint16_t r : {0x006, 0x007, 0x01A}) write(r, 0x00);
  for (uint16_t r : {0x026, 0x027, 0x028}) write(r, 0x74);
  write(0x07E, 0x20);
  write(0x07F, 0x01);
  for (uint16_t r = 0x080; r <= 0x087; ++r) write(r, 0x00);
  for (uint16_t r = 0x095; r <= 0x09C; ++r) write(r, 0x00);
  for (uint16_t r = 0x0B7; r <= 0x0CC; ++r) write(r, 0x00);
  write(0x0CE, 0x0E);
}

// Byte n of v, counted from the lowest: 0x1FFFF splits into 0xFF, 0xFF and 0x01 for n = 0, 1 and
// 2.
uint8_t Byte(uint32_t v, int n) { return static_cast<uint8_t>(v >> (8 * n)); }

}  // namespace

// The raw buffer size must cover the largest mode at two bytes a sample plus the 4-byte trailer,
// or ReadSonyFrame refuses the frame. TrelkA needs 2048 * 1536 * 2 + 4 = 6291460 bytes and TrelkB
// 24000004.
const VexolarModelInfo CTrelkA::kModelInfo = {6296576, 0, 2.5f, 2, kTrelkAFrameRates};
const VexolarModelInfo CTrelkB::kModelInfo = {24009024, 0, 1.85f, 2, kTrelkBFrameRates};

// ---------------------------------------------------------------------------
// Shared part

CEzusbSony::CEzusbSony(uint32_t transferSize, const CameraModelRecord* model, const char* id)
    : CEzusb(transferSize, kBulkPipe, model, id) {}

// A device without a model record counts as slow, which selects the longer line lengths.
bool CEzusbSony::SlowLink() const { return !(modelRecord && (modelRecord->flags & 0x40)); }

void CEzusbSony::Wait(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Outside trigger mode this is 2000 + 3000 = 5000 ms. The 2000000 repeats kExpoMax and has to
// follow it if the longest exposure changes.
uint32_t CEzusbSony::ReadTimeout() const { return triggerMode.load() ? kInfiniteTimeout : 2000000 / 1000 + 3000; }

int32_t CEzusbSony::ReadSonyFrame(RawFrameNode& frame, uint32_t width, uint32_t height, uint32_t packet,
                                  uint32_t rawBufferSize, const StopProbe& stop) {
  // Computed in 64 bits so that a large width and height cannot wrap and slip under the buffer
  // check.
  const uint64_t bytes = uint64_t(width) * height * (frame.sample16 ? 2 : 1) + 4;
  // The frame lands in a raw buffer of the model's size: nothing larger is
  // ever asked of the pipe.
  if (width == 0 || height == 0 || bytes > rawBufferSize || !frame.data) return kGrabFailed;
  return GrabFrame(frame.data, stop, packet, static_cast<uint32_t>(bytes), ReadTimeout());
}

// WriteLineLength asks the helper for the bit depth and does not see `deep`, so the helper must
// already hold the new depth when this is called.
void CEzusbSony::ModelOnBitDepthChanged(bool deep) {
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    bFX2WriteSonyBitdepth(deep ? 1 : 0);
    WriteLineLength();
  }
  // Comes after the new line length is stored, because ModelSendExpoTime converts microseconds to
  // lines with lineLength_. The sequence lock has been released by this point.
  Params().ReapplyExposure(true);
}

// Levels above the helper's maximum are lowered to it, and a level equal to the current one
// returns S_OK without touching the wire. The speed is stored before WriteLineLength because that
// method reads it from the helper.
HRESULT CEzusbSony::ModelPutSpeed(uint16_t level) {
  PLHlperBase& h = Params();
  level = std::min(level, h.maxSpeed);
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    if (level == h.speed) return S_OK;
    h.speed = level;
    WriteLineLength();
  }
  h.ReapplyExposure(true);
  return S_OK;
}

// ---------------------------------------------------------------------------
// TrelkA

CTrelkA::CTrelkA(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
    : CEzusbSony(524288, model, id),
      helper_(this, keyPath, eSizeTrelkA::kResolutions[0].width, eSizeTrelkA::kResolutions[0].height, wbMode,
              kCurveAllowed, model ? model->flags : 0u, 2u, static_cast<uint16_t>(model ? model->maxSpeed : 2u),
              kModelInfo.rawBufferSize, uint8_t{14}) {
  vximpl::FinishHelperConstruction(helper_, kTrelkADefaults);
}

// Brings the sensor from power-up to running in the mode held in modeIndex_. Returns false, with
// no register written, if the sensor does not identify itself in time.
bool CTrelkA::SensorStart() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  // The sensor answers 0x23, 0x01 once it is up.
  bool up = false;
  // Makes up to 67 tries 30 ms apart, about two seconds. A failed read counts as not up yet and is
  // tried again.
  for (int waited = 0; waited <= 2000 && !up; waited += 30) {
    uint8_t a = 0, b = 0;
    up = bFX3ReadSonyI2C(0x3484, &a) && bFX3ReadSonyI2C(0x3485, &b) && a == 0x23 && b == 0x01;
    if (!up) Wait(30);
  }
  if (!up) return false;
  const bool m0 = modeIndex_ == 0;
  bFX2WriteSonyMode(m0 ? 0 : 1);
  Wait(10);
  // The same write and wait make up ModelSensorStop, so the set-up starts from the state a stop
  // leaves.
  I2c(0x3003, 1);
  Wait(10);
  I2c(0x3061, m0 ? 0xB1 : 0xA1);
  I2c(0x3062, 0);
  I2c(0x316C, m0 ? 0x2C : 0x20);
  I2c(0x316D, 0x09);
  I2c(0x3170, 0x61);
  I2c(0x3171, m0 ? 0x2C : 0x20);
  Wait(10);
  for (const auto& w : kTrelkAInit) I2c(w[0], static_cast<uint8_t>(w[1]));
  bFX2WriteSonyBitdepth(helper_.IsHighBitDepth() ? 1 : 0);
  static const uint16_t kRun[10][2] = {{0x3000, 1}, {0x3005, 3},    {0x3009, 1},    {0x3007, 2}, {0x300A, 0},
                                       {0x300B, 0}, {0x3130, 0x89}, {0x31EB, 0x80}, {0x3010, 1}, {0x3049, 0x0A}};
  for (const auto& w : kRun) I2c(w[0], static_cast<uint8_t>(w[1]));
  // Must precede ReapplyExposure, which depends on the line length stored here. Both lock the
  // sequence again or lead to code that does, which works because the mutex is recursive.
  WriteLineLength();
  helper_.ReapplyExposure(true);
  // kRun began by setting this register to 1, so the line length and exposure above are written
  // before it returns to 0.
  I2c(0x3000, 0);
  Wait(25);
  // The two values differ only in bit 0x40, which is held set for 3 ms and then cleared.
  I2c(0x3044, 0xF6);
  Wait(3);
  I2c(0x3044, 0xB6);
  Wait(3);
  I2c(0x3002, 0);
  return true;
}

// The byte writes sit between 0x3001 = 1 and 0x3001 = 0, as in ModelSendExpoTime and
// ModelSendGain; a further byte of the value belongs inside that bracket. Two bytes are enough,
// since the largest value is 4200 * 4 = 16800.
void CTrelkA::WriteLineLength() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  lineLength_ = sony::TrelkALineLength(helper_.speed, SlowLink(), helper_.IsHighBitDepth());
  I2c(0x3001, 1);
  I2c(0x301B, Byte(lineLength_, 0));
  I2c(0x301C, Byte(lineLength_, 1));
  I2c(0x3001, 0);
}

bool CTrelkA::ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  // Set before SensorStart, which picks its register values by mode, and before any exposure is
  // worked out.
  modeIndex_ = index;
  helper_.SetResolution(index, r.width, r.height, kBayerPhase);
  return SensorStart();
}

void CTrelkA::ModelSensorStop() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  I2c(0x3003, 1);
  Wait(10);
}

int32_t CTrelkA::ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect*,
                                const StopProbe& stop, uint32_t) {
  // In the 2048-wide mode a packet of 256 eight-bit rows is 524288 bytes, the transfer size given
  // to the constructor. The region and flags play no part: the whole mode is read.
  return ReadSonyFrame(frame, width, height, width * 256, helper_.rawBufferSize, stop);
}

// Uses the line length last written, so it must run again whenever that changes. One register
// group takes the frame length minus one and the next the frame length itself: for 1920 lines
// these are 0x77F and 0x780, sent low byte first.
HRESULT CTrelkA::ModelSendExpoTime(uint32_t us) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const sony::FrameTiming t = sony::TrelkAExposure(us, lineLength_, modeIndex_);
  const uint32_t f1 = t.frameLength - 1;
  I2c(0x3001, 1);
  I2c(0x3103, Byte(f1, 0));
  I2c(0x3104, Byte(f1, 1));
  I2c(0x3105, Byte(f1, 2) & 1);
  I2c(0x3018, Byte(t.frameLength, 0));
  I2c(0x3019, Byte(t.frameLength, 1));
  I2c(0x301A, Byte(t.frameLength, 2) & 1);
  I2c(0x301E, Byte(t.shutterStart, 0));
  I2c(0x301F, Byte(t.shutterStart, 1));
  I2c(0x3020, Byte(t.shutterStart, 2) & 1);
  I2c(0x3001, 0);
  return S_OK;
}

HRESULT CTrelkA::ModelSendGain(uint16_t percent) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const uint16_t v = sony::TrelkAGain(percent);
  I2c(0x3001, 1);
  I2c(0x3014, Byte(v, 0));
  I2c(0x3015, Byte(v, 1));
  I2c(0x3001, 0);
  return S_OK;
}

// ---------------------------------------------------------------------------
// TrelkB

CTrelkB::CTrelkB(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
    : CEzusbSony(512000, model, id),
      helper_(this, keyPath, eSizeTrelkB::kResolutions[0].width, eSizeTrelkB::kResolutions[0].height, wbMode,
              kCurveAllowed, model ? model->flags : 0u, 2u, static_cast<uint16_t>(model ? model->maxSpeed : 2u),
              kModelInfo.rawBufferSize, uint8_t{12}) {
  vximpl::FinishHelperConstruction(helper_, kTrelkBDefaults);
}

// After the template's sequence, `ready` is withdrawn until the FPGA register 0xFFFF reads 0x1200.
// It is polled every 30 ms for about two seconds; on time-out the method returns false and `ready`
// stays 0.
bool CTrelkB::ModelReadySequence() {
  if (!vximpl::ReadySequence(*this)) return false;
  ready.store(0);
  for (int waited = 0; waited <= 2000; waited += 30) {
    uint16_t v = 0;
    if (ReadFpgaRegister(0xFFFF, &v) && v == 0x1200) {
      ready.store(1);
      return true;
    }
    Wait(30);
  }
  return false;
}

// Programs the registers for modeIndex_, which the caller must set first. It does not touch line
// length, exposure or bit depth, nor does it start the stream; ModelOpen and ModelSwitchResolution
// do that afterwards.
void CTrelkB::ModeSequence() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const bool m0 = modeIndex_ == 0;
  Spi(0x012, 0);
  Spi(0x003, m0 ? 0x00 : 0x33);
  Spi(0x004, m0 ? 0x00 : 0x89);
  Spi(0x005, m0 ? 0x07 : 0x4D);
  Spi(0x0B6, m0 ? 0x47 : 0x67);
  Spi(0x045, 0);
  Spi(0x352, 0x3C);
  Spi(0x353, 0);
  Spi(0x356, 0x3B);
  Spi(0x357, 0);
  for (const auto& w : kTrelkBList) Spi(w[0], static_cast<uint8_t>(w[1]));
  Wait(5);
  TrelkBTable([this](uint16_t r, uint8_t v) { Spi(r, v); });
  Wait(5);
  // The bridge learns the mode only after the sensor registers are in place, whereas TrelkA tells
  // it first.
  bFX2WriteSonyMode(static_cast<uint16_t>(modeIndex_));
  Wait(10);
}

// Counterpart of ModelSensorStop: both write FPGA register 0x0A00 first and sensor register 0x000
// after it. Call it last, once mode, line length and exposure are set.
void CTrelkB::StreamOn() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  bFX2WriteFPGAV2(0x0A00, 1);
  Spi(0x000, 6);
  Wait(3);
  Spi(0x000, 4);
  Wait(20);
  Spi(0x001, 0x11);
}

void CTrelkB::WriteLineLength() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  lineLength_ = sony::TrelkBLineLength(helper_.speed, SlowLink(), modeIndex_, helper_.IsHighBitDepth());
  // The narrowing loses nothing, as the largest line length is 5000 * 2 = 10000.
  bFX2WriteFPGAV2(0x8000, static_cast<uint16_t>(lineLength_));
}

bool CTrelkB::ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    modeIndex_ = index;
    helper_.SetResolution(index, r.width, r.height, kBayerPhase);
    ModeSequence();
    WriteLineLength();
  }
  // Sent before StreamOn, so streaming begins with an exposure counted in the new line length. The
  // lock is released around this call and taken again for the last steps.
  helper_.ReapplyExposure(true);
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  bFX2WriteSonyBitdepth(helper_.IsHighBitDepth() ? 1 : 0);
  StreamOn();
  return true;
}

void CTrelkB::ModelSensorStop() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  bFX2WriteFPGAV2(0x0A00, 0);
  Spi(0x000, 3);
}

// Does nothing when the mode is already set or the index is not one of the two modes. Unlike
// ModelOpen, it leaves the helper's resolution as it is.
void CTrelkB::ModelSwitchResolution(unsigned index, int forStill) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  if (index == modeIndex_ || index > 1) return;
  modeIndex_ = index;
  bFX2WriteSonyBitdepth(helper_.IsHighBitDepth() ? 1 : 0);
  ModeSequence();
  WriteLineLength();
  if (forStill) {
    Wait(5);
    // The still keeps the exposure as set, not stepped to the mains flicker.
    PipelineRef p = helper_.Pipeline();
    // Without a pipeline to ask, the default exposure is sent. The call comes after
    // WriteLineLength because the line count depends on the new mode's line length.
    ModelSendExpoTime(p ? vximpl::PipelineExposure(p) : helper_.expoRange.def);
  } else {
    helper_.ReapplyExposure(true);
  }
  StreamOn();
}

// Packets are 128 eight-bit rows; at 4000 wide that is 512000 bytes, the constructor's transfer
// size. For a still, the second read's result is returned, so its failure fails the still even
// though the first frame arrived.
int32_t CTrelkB::ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect*,
                                const StopProbe& stop, uint32_t flags) {
  int32_t r = ReadSonyFrame(frame, width, height, width * 128, helper_.rawBufferSize, stop);
  // A still reads a second frame over the first: the first may have been
  // exposed partly before the mode switch.
  if (flags == 0 && r == kGrabFrame) r = ReadSonyFrame(frame, width, height, width * 128, helper_.rawBufferSize, stop);
  return r;
}

// Two bytes hold the shutter start, since it is at most 3119 (the minimum frame of 3120 less one
// line). The frame length can need 17 bits and goes to the FPGA as two words: 0x1FFFF becomes 1
// and 0xFFFF.
HRESULT CTrelkB::ModelSendExpoTime(uint32_t us) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const sony::FrameTiming t = sony::TrelkBExposure(us, lineLength_, modeIndex_);
  Spi(0x00B, Byte(t.shutterStart, 0));
  Spi(0x00C, Byte(t.shutterStart, 1));
  bFX2WriteFPGAV2(0x4000, static_cast<uint16_t>(t.frameLength >> 16));
  bFX2WriteFPGAV2(0x5000, static_cast<uint16_t>(t.frameLength & 0xFFFF));
  return S_OK;
}

// 200 % gives the code 1024 = 0x400, sent as 0x00 and then 0x04.
HRESULT CTrelkB::ModelSendGain(uint16_t percent) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const uint16_t v = sony::TrelkBGain(percent);
  Spi(0x009, Byte(v, 0));
  Spi(0x00A, Byte(v, 1));
  return S_OK;
}

IVexolar* CreateTrelkA(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                       const CameraModelRecord* model) {
  return VexolarCreate<ImplTrelkA>(id, registryBase, wbMode, model);
}

IVexolar* CreateTrelkB(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                       const CameraModelRecord* model) {
  return VexolarCreate<ImplTrelkB>(id, registryBase, wbMode, model);
}
