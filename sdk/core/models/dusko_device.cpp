#include "sdk/core/models/dusko_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/registry/registry.h"
#include "sdk/pipeline/image_pipeline.h"

namespace dusko {

uint32_t LineLength(uint32_t speed, bool deep) {
  static const uint32_t kBase[3] = {6800, 5100, 3400};
  const uint32_t ll = kBase[std::min<uint32_t>(speed, 2)];
  return deep ? 2 * ll : ll;
}

Exposure ExposureFor(uint32_t us, uint32_t lineLength, uint32_t height) {
  // One line takes lineLength / 66.5 microseconds.
  const double l = std::trunc(static_cast<double>(us) * 66.5 / std::max<uint32_t>(1, lineLength));
  const uint32_t lines = static_cast<uint32_t>(std::clamp(l, 1.0, 16777215.0));
  if (lines < height + 38) return {lines, height + 44 - lines, height + 45};
  return {lines, 7, lines + 8};
}

uint8_t GainCode(uint16_t percent) {
  // Below 100 % (never asked for: the range starts there) the code would
  // turn negative; 0 is the sensor's unity gain.
  if (percent <= 100) return 0;
  const double code = std::trunc(20.0 * std::log10(percent / 100.0) * 10.0 / 3.0);
  return static_cast<uint8_t>(std::clamp(code, 0.0, 255.0));
}

namespace {

int32_t DownTo4(int32_t v) { return v >= 0 ? v / 4 * 4 : -((-v + 3) / 4 * 4); }
int32_t UpTo4(int32_t v) { return v >= 0 ? (v + 3) / 4 * 4 : -(-v / 4 * 4); }

// Widens [lo, hi) to `least` inside [0, limit): towards the side with more
// room, as the sensor's smallest window needs.
void Widen(int32_t& lo, int32_t& hi, int32_t least, int32_t limit) {
  if (hi - lo >= least) return;
  if (lo < limit - hi)
    hi = lo + least;
  else
    lo = hi - least;
}

}  // namespace

RegionRect AdjustRegion(const RegionRect& r) {
  const int32_t W = static_cast<int32_t>(kWidth), H = static_cast<int32_t>(kHeight);
  if (RegionIsEmpty(r)) return RegionRect{0, 0, W, H};
  RegionRect a{DownTo4(r.left), DownTo4(r.bottom), UpTo4(r.right), UpTo4(r.top)};
  // A region from outside may reach past the frame; the sensor window never
  // does, and an empty or reversed one becomes the smallest window.
  a.left = std::clamp(a.left, 0, W);
  a.right = std::clamp(a.right, a.left, W);
  a.bottom = std::clamp(a.bottom, 0, H);
  a.top = std::clamp(a.top, a.bottom, H);
  Widen(a.left, a.right, 368, W);
  Widen(a.bottom, a.top, 304, H);
  return a;
}

}  // namespace dusko

namespace {

constexpr uint32_t kRates[1] = {16};
constexpr uint8_t kBulkPipe = 2;
constexpr uint32_t kTransferSize = 0x20000;
constexpr uint8_t kSensorBits = 12;
// The pipeline's per-bit-depth curve stage is not used on this model.
constexpr uint8_t kCurveAllowed = 0;
constexpr uint16_t kBlackLevelDefault = 48;  // 12-bit units
constexpr uint16_t kSensorReady = 0xB200;
constexpr uint32_t kBayerPhase = 1;  // RGGB at the origin

const VexolarHelperDefaults kDuskoADefaults = {
    105, 1000000000, 10000, 100, 5000, 100, 350000, 500, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, nullptr};

uint8_t Lo8(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

const VexolarModelInfo CDuskoA::kModelInfo = {0x3F5B00, 0, 2.9f, 1, kRates};

CDuskoA::CDuskoA(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
    : CEzusbCmos(kTransferSize, kBulkPipe, model, id),
      helper_(this, keyPath, dusko::kWidth, dusko::kHeight, wbMode, kCurveAllowed, model ? model->flags : 0u, 1u,
              static_cast<uint16_t>(model ? model->maxSpeed : 2u), kModelInfo.rawBufferSize, kSensorBits) {
  helper_.blackLevel = kBlackLevelDefault;
  if (!keyPath.empty()) {
    if (auto key = reg::Key::Open(keyPath)) {
      // A value from the store never exceeds what the sensor takes.
      if (auto v = key->GetDword("BlackLevel"))
        helper_.blackLevel = static_cast<uint16_t>(std::min<uint32_t>(*v, helper_.BlackLevelMax()));
    }
  }
  vximpl::FinishHelperConstruction(helper_, kDuskoADefaults);
  // The mosaic is RGGB whether or not the camera has streamed yet: the raw
  // format reads it from the pipeline before the first start too.
  helper_.bayerPhase = kBayerPhase;
  if (PipelineRef p = helper_.Pipeline()) p->bayerPhase = kBayerPhase;
}

void CDuskoA::Wait(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool CDuskoA::ModelReadySequence() {
  if (!Open()) return false;
  if (!bSelfCheck()) return false;
  ready.store(1);
  return true;
}

void CDuskoA::WaitForSensor() {
  uint16_t v = 0;
  for (int i = 0; i < 30; ++i) {
    uint16_t answer = 0;
    // A failed request keeps the previous value.
    if (ReadSensorRegister(0x301E, &answer)) v = answer;
    if (v == kSensorReady) return;
    Wait(30);
  }
}

void CDuskoA::SensorStartUp() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  WaitForSensor();
  Sensor(0x3003, 0x01);
  Wait(10);
  static const uint16_t kClock[][2] = {{0x305C, 0x18}, {0x305D, 0x00}, {0x305E, 0x20}, {0x305F, 0x01},
                                       {0x315E, 0x1A}, {0x3164, 0x1A}, {0x3480, 0x49}};
  for (const auto& w : kClock) Sensor(w[0], static_cast<uint8_t>(w[1]));
  Wait(10);
  static const uint16_t kInit[][2] = {
      {0x300F, 0x00}, {0x3010, 0x21}, {0x3012, 0x64}, {0x3016, 0x09}, {0x3070, 0x02}, {0x3071, 0x11},
      {0x309B, 0x10}, {0x309C, 0x22}, {0x30A2, 0x02}, {0x30A6, 0x20}, {0x30A8, 0x20}, {0x30AA, 0x20},
      {0x30AC, 0x20}, {0x30B0, 0x43}, {0x3119, 0x9E}, {0x311C, 0x1E}, {0x311E, 0x08}, {0x3128, 0x05},
      {0x313D, 0x83}, {0x3150, 0x03}, {0x317E, 0x00}, {0x32B8, 0x50}, {0x32B9, 0x10}, {0x32BA, 0x00},
      {0x32BB, 0x04}, {0x32C8, 0x50}, {0x32C9, 0x10}, {0x32CA, 0x00}, {0x32CB, 0x04}, {0x332C, 0xD3},
      {0x332D, 0x10}, {0x332E, 0x0D}, {0x3358, 0x06}, {0x3359, 0xE1}, {0x335A, 0x11}, {0x3360, 0x1E},
      {0x3361, 0x61}, {0x3362, 0x10}, {0x33B0, 0x50}, {0x33B2, 0x1A}, {0x33B3, 0x04}};
  for (const auto& w : kInit) Sensor(w[0], static_cast<uint8_t>(w[1]));
  static const uint16_t kMode[][2] = {{0x3005, 0x01}, {0x3046, 0x01}, {0x3007, 0x40}, {0x3009, 0x12},
                                      {0x3012, 0x64}, {0x3013, 0x00}, {0x300A, 0x00}, {0x300B, 0x00},
                                      {0x3129, 0x00}, {0x317C, 0x00}, {0x31EC, 0x0E}};
  for (const auto& w : kMode) Sensor(w[0], static_cast<uint8_t>(w[1]));
  Fpga(0x0200, helper_.IsHighBitDepth() ? 1 : 0);
  Window(dusko::kWidth, dusko::kHeight, 0, 0);
  Sensor(0x3000, 0x00);
  Wait(30);
  WriteExposure(10000);
  // One free-running burst lets the sensor settle, then the counter stops.
  Fpga(0x0A00, 0);
  Fpga(0x0A00, dusko::kFreeRun);
  Wait(600);
  Fpga(0x0A00, 0);
  Fpga(0x0A00, 0);
  // In trigger mode the count stays 0 until a trigger asks for frames.
  if (!triggerMode.load()) {
    Fpga(0x0A00, 0);
    Fpga(0x0A00, dusko::kFreeRun);
  }
}

bool CDuskoA::ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  helper_.SetResolution(index, r.width, r.height, kBayerPhase);
  SensorStartUp();
  return true;
}

void CDuskoA::ModelSensorStop() {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Fpga(0x0A00, 0);
  Fpga(0x0A00, 0);
  Sensor(0x3003, 0x01);
  Wait(10);
}

void CDuskoA::Window(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  frameHeight_ = h;
  Sensor(0x303C, Lo8(y + 8));
  Sensor(0x303D, static_cast<uint8_t>(((y + 8) >> 8) & 7));
  Sensor(0x303E, Lo8(h));
  Sensor(0x303F, static_cast<uint8_t>((h >> 8) & 7));
  Sensor(0x3040, Lo8(x + 12));
  Sensor(0x3041, static_cast<uint8_t>(((x + 12) >> 8) & 7));
  Sensor(0x3042, Lo8(w));
  Sensor(0x3043, static_cast<uint8_t>((w >> 8) & 7));
  Fpga(0x8200, static_cast<uint16_t>(w));
  Fpga(0x8400, static_cast<uint16_t>(h));
  Fpga(0x8600, 0);
  Fpga(0x8800, 0x0D);
  // Line length and exposure depend on the window height.
  ApplySpeed(helper_.speed, true);
}

void CDuskoA::ApplyDeviceRegion(const RegionRect& device) {
  RegionRect r = device;
  if (RegionIsEmpty(r)) r = RegionRect{0, 0, static_cast<int32_t>(dusko::kWidth), static_cast<int32_t>(dusko::kHeight)};
  // The adjusted region is inside the frame and at least the smallest
  // window; anything else would programme a window the frame reads do not
  // expect.
  if (r.right <= r.left || r.top <= r.bottom || r.left < 0 || r.bottom < 0) return;
  Window(static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.top - r.bottom),
         static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.bottom));
}

void CDuskoA::ApplySpeed(uint16_t level, bool force) {
  level = std::min<uint16_t>(level, 2);
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    if (!force && level == helper_.speed) return;
    helper_.speed = level;
    lineLength_ = dusko::LineLength(level, helper_.IsHighBitDepth());
    Fpga(0x8000, static_cast<uint16_t>(lineLength_));
  }
  helper_.ReapplyExposure(true);
}

HRESULT CDuskoA::ModelPutSpeed(uint16_t level) {
  ApplySpeed(level, false);
  return S_OK;
}

void CDuskoA::WriteExposure(uint32_t us) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  const dusko::Exposure e = dusko::ExposureFor(us, lineLength_, frameHeight_);
  Sensor(0x3001, 0x01);
  Sensor(0x3020, Lo8(e.shutter));
  Sensor(0x3021, Lo8(e.shutter >> 8));
  Sensor(0x3022, static_cast<uint8_t>((e.shutter >> 16) & 1));
  Fpga(0x4000, static_cast<uint16_t>(e.frameLength >> 16));
  Fpga(0x5000, static_cast<uint16_t>(e.frameLength & 0xFFFF));
  Sensor(0x3001, 0x00);
}

HRESULT CDuskoA::ModelSendExpoTime(uint32_t us) {
  WriteExposure(us);
  return S_OK;
}

HRESULT CDuskoA::ModelSendGain(uint16_t percent) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Sensor(0x3014, dusko::GainCode(percent));
  return S_OK;
}

HRESULT CDuskoA::ModelSendBlackLevel(uint32_t value) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  // The helper passes the value in the units of the current output; the
  // sensor takes 12-bit units.
  const uint32_t b = helper_.IsHighBitDepth() ? value : value * 16;
  Sensor(0x3001, 0x01);
  Sensor(0x300A, Lo8(b));
  Sensor(0x300B, static_cast<uint8_t>((b >> 8) & 1));
  Sensor(0x3001, 0x00);
  return S_OK;
}

void CDuskoA::ModelOnBitDepthChanged(bool deep) {
  {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    Fpga(0x0200, deep ? 1 : 0);
  }
  ApplySpeed(helper_.speed, true);
}

void CDuskoA::ModelOptionHook(uint32_t option, int32_t value) {
  if (option != VEXOLAR_OPTION_TRIGGER) return;
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Fpga(0x0A00, 0);
  Fpga(0x0A00, value ? 0 : dusko::kFreeRun);
  Wait(20);
  bFX3DMAClear();
  Wait(30);
}

HRESULT CDuskoA::DeviceTrigger(uint16_t count) {
  std::lock_guard<std::recursive_mutex> seq(SequenceLock());
  Fpga(0x0A00, 0);
  Fpga(0x0A00, count);
  return S_OK;
}

int32_t CDuskoA::ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                                const StopProbe& stop, uint32_t) {
  uint64_t bytes = static_cast<uint64_t>(width) * height;
  if (roi && !RegionIsEmpty(*roi)) {
    if (roi->right <= roi->left || roi->top <= roi->bottom) return kGrabFailed;
    bytes = static_cast<uint64_t>(roi->right - roi->left) * static_cast<uint64_t>(roi->top - roi->bottom);
  }
  if (frame.sample16) bytes *= 2;
  // The frame lands in a raw buffer of the model's size: nothing larger is
  // ever asked of the pipe.
  if (bytes == 0 || bytes > helper_.rawBufferSize || !frame.data) return kGrabFailed;
  // A triggered frame comes whenever the trigger does; the stop probe ends
  // the wait.
  const uint32_t timeout = triggerMode.load() ? kInfiniteTimeout : helper_.expoRange.max / 1000 + 3000;
  return GrabFrame(frame.data, stop, kTransferSize, static_cast<uint32_t>(bytes), timeout);
}

IVexolar* CreateDuskoA(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                       const CameraModelRecord* model) {
  return VexolarCreate<ImplDuskoA>(id, registryBase, wbMode, model);
}
