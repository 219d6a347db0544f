/*
 * Lets tests drive BaseImpl with no hardware: a test builds a record with MakeFakeModel,
 * constructs a FakeCamera on it, then sets public fields that decide what the hooks answer and
 * reads others that record the calls. GrabOneFrame stamps a running number into the raw buffer and
 * ProcessRawFrame carries those four bytes to the output, so an image can be traced back to its
 * raw frame. CaptureStill writes a marker holding the resolution index instead. Fields the grab
 * thread may touch while a test runs are atomics; the plain ones have no such protection and
 * should be set before another thread can read them.
 */
#pragma once
// A camera model for tests of the camera core: no device, frames made up on
// the grab thread at a fixed period, every model hook observable.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "sdk/core/base_impl.h"

namespace cxtest {

// The sizes shrink by the factor in the last column: 64 / 4 = 16 and 48 / 4 = 12 for the third
// entry. The order matters, because MakeFakeModel copies the entries by position and the
// constructor passes this same table to BaseImpl, so an index must mean one size in both places.
inline const BaseImpl::ResolutionEntry kFakeResolutions[3] = {
    {64, 48, 1, 1}, {32, 24, 1, 2}, {16, 12, 1, 4}};

// The record starts zeroed, so a field not assigned here reads as zero. The constructor takes a
// pointer, so a caller has to keep the returned record in a variable of its own.
inline CameraModelRecord MakeFakeModel(uint32_t flags = 0, uint32_t stillCount = 2) {
  CameraModelRecord r{};
  r.name = u"FakeCam";
  // The flag is added to whatever the caller passes, so even the default of 0 gives a record that
  // carries it.
  r.flags = flags | VEXOLAR_FLAG_NO_CPU_SPINNER;
  r.maxSpeed = 2;
  r.previewCount = 3;
  r.stillCount = stillCount;
  // Copying from the table keeps both descriptions of the sizes in step. The bound has to agree
  // with previewCount and with the table's length.
  for (int i = 0; i < 3; ++i) {
    r.res[i][0] = kFakeResolutions[i].width;
    r.res[i][1] = kFakeResolutions[i].height;
  }
  return r;
}

// Slots the tests rely on keep state in the fields below; the others answer a constant, and are
// overridden so that the class can be instantiated.
class FakeCamera : public BaseImpl {
 public:
  // What GrabOneFrame answers: 1 frames at the period, or a fixed code.
  std::atomic<int> grabResult{1};
  // Read afresh for each frame, so a new period counts from the next wait and does not shorten one
  // already running.
  std::atomic<int> framePeriodMs{5};
  // Incremented before use, so the first frame carries 1. Interrupted or failing grabs leave it
  // alone.
  std::atomic<uint32_t> framesMade{0};
  std::atomic<int> openDeviceResult{1};
  std::atomic<int> stillResult{1};
  std::atomic<int> triggerMode{0};
  std::atomic<int> outputFormat{0};
  // Zero leaves the frame counter visible. To ask for black, store 0x1000000, since a bare 0 means
  // that no colour is chosen; 0x10000FF gives B = 255 with G and R at 0.
  std::atomic<uint32_t> firstPixel{0};
  std::atomic<int> deviceOpens{0};
  std::atomic<int> switchCalls{0};
  std::atomic<uint16_t> lastLedPeriod{0};
  RoiRect roi{};
  std::atomic<int> roiPending{0};
  // GetExposureRange hands out the address of this array, so a later change to an element shows
  // through a pointer fetched earlier. That pointer lives only as long as the camera.
  uint32_t exposure[3] = {100, 1000000, 10000};
  double vignetAmount = 0;
  double vignetMid = 0.125;
  // Optional flag owned by the test. The destructor writes through it, so it must outlive the
  // camera.
  std::atomic<bool>* destroyed = nullptr;

  // The model must not be null, since its name is read here. The first argument follows the
  // largest table entry: 64 * 48 * 2 = 6144, plus 48 makes 6192, so a larger entry in
  // kFakeResolutions needs a matching change.
  explicit FakeCamera(const CameraModelRecord* model, const char16_t* registryBase = nullptr)
      : BaseImpl(64 * 48 * 2 + 48, 0, model, registryBase, model->name, kFakeResolutions) {}
  // This body runs before the BaseImpl destructor, so a true flag means that destruction has
  // begun, not that the base class has finished its own teardown.
  ~FakeCamera() override {
    if (destroyed) destroyed->store(true);
  }

  void GrabThreadBody() override {
    // In any state other than 3 the body returns at once and no frame is grabbed.
    if (StateWord() == 3) GrabLoop();
  }
  const uint32_t* GetExposureRange() override { return exposure; }
  void InstallEventRelays() override {}
  int IsTriggerMode() override { return triggerMode.load(); }
  int GetOutputFormat() override { return outputFormat.load(); }
  // Any nonzero argument counts as the deep format, not just 1.
  uint16_t GetRawBits(int sample16) override { return sample16 ? 16 : 8; }
  uint32_t GetRawFourCC(int, int) override { return 0x47425247; }
  int GrabOneFrame(RawFrameNode* node, VexolarEvent* interrupt) override {
    // The wait is both the frame clock and the way out. If the event fires first, the grab ends
    // with -2 and no frame is counted; if the time runs out, a frame is made. A plain sleep would
    // hold up an interrupt for the whole period, which hurts when a test sets a long one.
    if (interrupt->Wait(framePeriodMs.load())) return -2;
    int r = grabResult.load();
    // Checked after the wait, so failing grabs are paced like good ones and do not spin. The
    // buffer and framesMade stay untouched.
    if (r != 1) return r;
    uint32_t n = ++framesMade;
    // Only the first four bytes are written; the rest of the node keeps what it held. Using memcpy
    // avoids assuming that the buffer is aligned for a uint32_t.
    std::memcpy(node->data, &n, sizeof n);
    return 1;
  }
  void PreprocessRaw(void*, int, int, int) override {}
  // Sizes and rectangle are ignored and just four bytes reach the output, so a test can rely on
  // the start of the image but not on later pixels.
  void ProcessRawFrame(void* data, int, void* output, const RECT*) override {
    std::memcpy(output, data, sizeof(uint32_t));
    // A chosen colour in the first pixel (B, G, R in the low three bytes;
    // bit 24 says one is chosen) instead of the frame counter's bytes.
    const uint32_t colour = firstPixel.load();
    // Must follow the copy above, which would otherwise overwrite the colour. With 0x1030201 the
    // shifts by 0, 8 and 16 write 1, 2 and 3, while the fourth byte still comes from the frame
    // counter.
    if (colour & 0x1000000u)
      for (int i = 0; i < 3; ++i) static_cast<uint8_t*>(output)[i] = static_cast<uint8_t>(colour >> (8 * i));
  }
  void GetRoiRect(RoiRect* out) override { *out = roi; }
  // Answers 1 only when the rectangle differs from the stored one: setting a new rectangle twice
  // in a row gives 1 and then 0.
  int SetRoiRect(const RoiRect& rect) override {
    if (rect == roi) return 0;
    roi = rect;
    return 1;
  }
  int IsRoiPending() override { return roiPending.load(); }
  // Stored as given and answered again by IsRoiPending, so a test can preset the value or read
  // what the base class left there.
  void SetRoiPending(int p) override { roiPending.store(p); }
  void SendIspRects() override {}
  void ApplyRoi() override {}
  void RestoreAfterStill() override {}
  int OpenDevice(unsigned) override {
    // Counted before the result is chosen, so deviceOpens holds attempts, including those that
    // openDeviceResult makes fail.
    ++deviceOpens;
    return openDeviceResult.load();
  }
  // The arguments are dropped: a test can see that a switch was asked for, but not which one.
  void SwitchResolution(unsigned, int) override { ++switchCalls; }
  void SetSharedTexture(const SharedTextureRecord*) override {}
  void UploadRawFrame(const void*, void*, int, int) override {}
  void* GetGpuBuffer(int) override { return nullptr; }
  uint8_t ProcessGpuFrame(void*, const RoiRect*) override { return 0; }
  StillResult CaptureStill(void* image, void*, int, VexolarEvent*, int, int, int, int, unsigned index) override {
    // Index 2 gives 0x5002. Preview numbers start at 1 and reach this range only after 0x5000 =
    // 20480 frames, about 102 seconds at the default 5 ms period, so short tests can tell a still
    // from a preview frame.
    uint32_t marker = 0x5000 + index;
    std::memcpy(image, &marker, sizeof marker);
    // The marker is already written by now, even when stillResult is set to a failure code. The
    // event is not waited on, so a still completes at once.
    return {stillResult.load(), 0};
  }

  // Stored without a range check, so the getter returns exactly what was put.
  HRESULT put_VignetAmount(double a) override { vignetAmount = a; return S_OK; }
  HRESULT get_VignetAmount(double* a) override { *a = vignetAmount; return S_OK; }
  HRESULT put_VignetMidPoint(double m) override { vignetMid = m; return S_OK; }
  HRESULT get_VignetMidPoint(double* m) override { *m = vignetMid; return S_OK; }
  // Only the period is recorded; the first two arguments are discarded.
  HRESULT put_LEDState(uint16_t, uint16_t, uint16_t period) override { lastLedPeriod = period; return S_OK; }
  HRESULT get_OclActive() override { return 0; }
  HRESULT DfcPutSize(int, int) override { return S_OK; }

  // Every other slot: not part of these tests.
  HRESULT LevelRangeAuto() override { return E_NOTIMPL; }
  // These stubs return an error without writing their out parameters, so a caller has to check the
  // result before it reads them.
  HRESULT GetHistogram(VexolarHistogramCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT get_AutoExpoEnable(int* enable) override { return E_NOTIMPL; }
  HRESULT put_AutoExpoEnable(int enable) override { return E_NOTIMPL; }
  HRESULT get_AutoExpoTarget(uint16_t* target) override { return E_NOTIMPL; }
  HRESULT put_AutoExpoTarget(uint16_t target) override { return E_NOTIMPL; }
  HRESULT AwbInit(VexolarWhiteBalanceCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_AuxRect(const RECT* rect) override { return E_NOTIMPL; }
  HRESULT get_AuxRect(RECT* rect) override { return E_NOTIMPL; }
  HRESULT put_ShowAEAuxRect(int show) override { return E_NOTIMPL; }
  HRESULT get_ShowAEAuxRect(int* show) override { return E_NOTIMPL; }
  HRESULT put_VignetEnable(int enable) override { return E_NOTIMPL; }
  HRESULT get_VignetEnable(int* enable) override { return E_NOTIMPL; }
  HRESULT put_WhiteBalanceGain(int gains[3]) override { return E_NOTIMPL; }
  HRESULT get_WhiteBalanceGain(int gains[3]) override { return E_NOTIMPL; }
  HRESULT put_Hue(int hue) override { return E_NOTIMPL; }
  HRESULT get_Hue(int* hue) override { return E_NOTIMPL; }
  HRESULT put_Saturation(int saturation) override { return E_NOTIMPL; }
  HRESULT get_Saturation(int* saturation) override { return E_NOTIMPL; }
  HRESULT put_Brightness(int brightness) override { return E_NOTIMPL; }
  HRESULT get_Brightness(int* brightness) override { return E_NOTIMPL; }
  HRESULT get_ExpoTime(uint32_t* us) override { return E_NOTIMPL; }
  HRESULT put_ExpoTime(uint32_t us) override { return E_NOTIMPL; }
  HRESULT get_ExpoAGain(uint16_t* percent) override { return E_NOTIMPL; }
  HRESULT put_ExpoAGain(uint16_t percent) override { return E_NOTIMPL; }
  HRESULT put_LevelRange(uint16_t low[4], uint16_t high[4]) override { return E_NOTIMPL; }
  HRESULT get_LevelRange(uint16_t low[4], uint16_t high[4]) override { return E_NOTIMPL; }
  HRESULT get_Contrast(int* contrast) override { return E_NOTIMPL; }
  HRESULT put_Contrast(int contrast) override { return E_NOTIMPL; }
  HRESULT get_Gamma(int* gamma) override { return E_NOTIMPL; }
  HRESULT put_Gamma(int gamma) override { return E_NOTIMPL; }
  HRESULT get_Chrome(int* grey) override { return E_NOTIMPL; }
  HRESULT put_Chrome(int grey) override { return E_NOTIMPL; }
  HRESULT get_VFlip(int* flip) override { return E_NOTIMPL; }
  HRESULT put_VFlip(int flip) override { return E_NOTIMPL; }
  HRESULT get_HFlip(int* flip) override { return E_NOTIMPL; }
  HRESULT put_HFlip(int flip) override { return E_NOTIMPL; }
  HRESULT put_Speed(uint16_t speed) override { return E_NOTIMPL; }
  HRESULT get_Speed(uint16_t* speed) override { return E_NOTIMPL; }
  HRESULT put_HZ(int hz) override { return E_NOTIMPL; }
  HRESULT get_HZ(int* hz) override { return E_NOTIMPL; }
  HRESULT put_Mode(int skip) override { return E_NOTIMPL; }
  HRESULT get_Mode(int* skip) override { return E_NOTIMPL; }
  // The exposure array reaches the base class only through GetExposureRange; changing it has no
  // effect on this slot.
  HRESULT get_ExpTimeRange(uint32_t* minUs, uint32_t* maxUs, uint32_t* defUs) override { return E_NOTIMPL; }
  HRESULT get_ExpoAGainRange(uint16_t* minGain, uint16_t* maxGain, uint16_t* defGain) override { return E_NOTIMPL; }
  HRESULT put_TempTint(int temp, int tint) override { return E_NOTIMPL; }
  HRESULT get_TempTint(int* temp, int* tint) override { return E_NOTIMPL; }
  HRESULT AwbOnePush(VexolarTempTintCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_AWBAuxRect(const RECT* rect) override { return E_NOTIMPL; }
  HRESULT get_AWBAuxRect(RECT* rect) override { return E_NOTIMPL; }
  HRESULT put_AEAuxRect(const RECT* rect) override { return E_NOTIMPL; }
  HRESULT get_AEAuxRect(RECT* rect) override { return E_NOTIMPL; }
  HRESULT put_MaxAutoExpoTimeAGain(uint32_t maxTime, uint16_t maxGain) override { return E_NOTIMPL; }
  HRESULT get_ExpoTimeRounded(uint32_t* us) override { return E_NOTIMPL; }
  HRESULT get_HighBitDepth(int* high) override { return E_NOTIMPL; }
  HRESULT get_Temperature(int16_t* temperature) override { return E_NOTIMPL; }
  HRESULT put_Temperature(int16_t temperature) override { return E_NOTIMPL; }
  HRESULT get_FanSpeed(uint16_t* speed) override { return E_NOTIMPL; }
  HRESULT put_FanSpeed(int speed) override { return E_NOTIMPL; }
  HRESULT get_TecEnable(int* enable) override { return E_NOTIMPL; }
  HRESULT put_TecEnable(int enable) override { return E_NOTIMPL; }
  HRESULT get_TecTarget(int* target) override { return E_NOTIMPL; }
  HRESULT put_TecTarget(int target) override { return E_NOTIMPL; }
  HRESULT get_Field() override { return E_NOTIMPL; }
  HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return E_NOTIMPL; }
  HRESULT get_FanMaxSpeed() override { return E_NOTIMPL; }
  // Setting triggerMode changes only what IsTriggerMode answers; a software trigger is still
  // refused here.
  HRESULT Trigger(uint16_t count) override { return E_NOTIMPL; }
  HRESULT put_ProcessMode(int mode) override { return E_NOTIMPL; }
  HRESULT get_ProcessMode(int* mode) override { return E_NOTIMPL; }
  HRESULT put_Negative(int negative) override { return E_NOTIMPL; }
  HRESULT get_Negative(int* negative) override { return E_NOTIMPL; }
  HRESULT read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT read_UART(uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT write_UART(const uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) override { return E_NOTIMPL; }
  HRESULT get_DefaultColorMatrix(double matrix[9]) override { return E_NOTIMPL; }
  HRESULT get_ModelConstants(uint32_t gains[3]) override { return E_NOTIMPL; }
  HRESULT put_HistogramCallback(VexolarHistogramDataCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_Demosaic(VexolarDemosaicCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration) override { return E_NOTIMPL; }
  HRESULT ST4PlusGuideState() override { return E_NOTIMPL; }
  HRESULT put_SharedTexture(const SharedTextureRecord* record) override { return E_NOTIMPL; }
  HRESULT get_SerialNumber(char serial[32]) override { return E_NOTIMPL; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT get_MaxFrameRate() override { return E_NOTIMPL; }
  HRESULT get_MaxFrameRateAt(unsigned index) override { return E_NOTIMPL; }
  HRESULT GetHistogramEx(VexolarHistogramCallback fn, void* ctx, int mode) override { return E_NOTIMPL; }
  HRESULT put_ModeExpoTime(int trigger, uint32_t us) override { return E_NOTIMPL; }
  HRESULT get_ModeExpoTime(int trigger, uint32_t* us) override { return E_NOTIMPL; }
  HRESULT put_ProcessFlag(int flag) override { return E_NOTIMPL; }
  HRESULT get_ProcessFlag(int* flag) override { return E_NOTIMPL; }
  // Counts travel in the return value, and E_NOTIMPL is negative as an HRESULT, so it cannot be
  // mistaken for a number of groups.
  HRESULT get_Count() override { return E_NOTIMPL; }
  HRESULT get_Product(char16_t product[32]) override { return E_NOTIMPL; }
  HRESULT get_Group(unsigned index, ParameterGroupRecord* record) override { return E_NOTIMPL; }
  HRESULT Save(const char16_t* name) override { return E_NOTIMPL; }
  HRESULT Load(unsigned index) override { return E_NOTIMPL; }
  HRESULT Overwrite(unsigned index) override { return E_NOTIMPL; }
  HRESULT put_Groups(const ParameterGroupRecord* records, unsigned count) override { return E_NOTIMPL; }
  HRESULT EnableErrorRecovery(int code) override { return E_NOTIMPL; }
  HRESULT DisableErrorRecovery(int code) override { return E_NOTIMPL; }
  HRESULT DeviceHook(int value) override { return E_NOTIMPL; }
  HRESULT get_Enable() override { return E_NOTIMPL; }
  HRESULT get_HasData() override { return E_NOTIMPL; }
  HRESULT Capture(int frames, VexolarDfcCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_Enable(int enable) override { return E_NOTIMPL; }
  HRESULT put_Data(void* buffer, int width, int height) override { return E_NOTIMPL; }
  HRESULT get_Data(void** buffer, int* width, int* height) override { return E_NOTIMPL; }
  HRESULT Export(const char* path) override { return E_NOTIMPL; }
  HRESULT Import(const char* path) override { return E_NOTIMPL; }
  HRESULT get_FwVersion(char version[16]) override { return E_NOTIMPL; }
  HRESULT get_HwVersion(char version[16]) override { return E_NOTIMPL; }
  HRESULT get_ProductionDate(char* date) override { return E_NOTIMPL; }
  HRESULT get_FpgaVersion(char version[16]) override { return E_NOTIMPL; }
  HRESULT PlusGuide(uint32_t direction, uint32_t duration) override { return E_NOTIMPL; }
  HRESULT PlusGuideState() override { return E_NOTIMPL; }
};

}  // namespace cxtest
