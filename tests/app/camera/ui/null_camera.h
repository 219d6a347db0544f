/*
 * Supplies fixed answers for a whole camera interface, so that a window can be built and driven
 * with no device behind it. The class holds no data: a put_ call stores nothing, a get_ call has
 * nothing to give back, and no order of calls matters. Control goes from the window through an
 * IVexolar pointer to whichever override is most derived, so a test replaces single methods and
 * the rest fall through to the refusals here. Callbacks handed in are dropped, so no frame, event
 * or histogram ever comes back unless a derived class sends it.
 */
#pragma once
// A camera object for window tests: every operation of the camera interface
// answers E_NOTIMPL and leaves its outputs alone; a test derives from it and
// answers what it needs (model flags such as cooling or triggering that no
// simulated model has). Reference counting is a no-op: the test owns it.
#include "include/vexolar.h"

// The stand-in bodies ignore their arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace cxtest {

// Each method is marked override, so a signature that changes in IVexolar stops compiling here
// instead of quietly becoming a separate method that the window never calls. A derived test camera
// should use override too, for the same reason: a near match would leave the refusal below in
// force.
class NullCamera : public IVexolar {
 public:
  // Virtual, so a test may hold its derived camera through a NullCamera pointer and still have the
  // derived members destroyed.
  virtual ~NullCamera() = default;
  // The one refusal that writes its output. COM callers expect a null pointer beside
  // E_NOINTERFACE, and some test the pointer rather than the result. A null out is accepted, and
  // the requested id is not looked at, so even a request for the base interface is refused.
  HRESULT QueryInterface(const GUID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // The constant 1 means that no sequence of AddRef and Release reaches zero or deletes the
  // object. It can therefore live on the stack or as a fixture member, but it must outlive every
  // window that still holds its pointer. A test that wants to check for leaked references has to
  // override both methods with a real counter.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // E_NOTIMPL is a failure code, so FAILED() is true for it, here and in the methods below. A
  // caller that ignores the result of a getter keeps whatever its variable held before the call.
  HRESULT put_Size(int width, int height) override { return E_NOTIMPL; }
  HRESULT get_Size(int* width, int* height) override { return E_NOTIMPL; }
  HRESULT put_eSize(unsigned index) override { return E_NOTIMPL; }
  HRESULT get_eSize(unsigned* index) override { return E_NOTIMPL; }
  HRESULT LevelRangeAuto() override { return E_NOTIMPL; }
  HRESULT GetHistogram(VexolarHistogramCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_ExpoCallback(VexolarExpoCallback fn, void* ctx) override { return E_NOTIMPL; }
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
  HRESULT put_VignetAmount(double amount) override { return E_NOTIMPL; }
  HRESULT get_VignetAmount(double* amount) override { return E_NOTIMPL; }
  HRESULT put_VignetMidPoint(double mid) override { return E_NOTIMPL; }
  HRESULT get_VignetMidPoint(double* mid) override { return E_NOTIMPL; }
  // The 3 in the parameter is not enforced, since an array parameter is only a pointer in C++. An
  // override has to keep to three elements itself; the same goes for the arrays of 4 and 9 further
  // down.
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
  // There is no output pointer, so the HRESULT is all the caller receives. The usual 32-bit
  // E_NOTIMPL, 0x80004001, is negative when read as a signed number, so code that takes the result
  // for a quantity must check the sign before using it as a limit or a loop bound.
  HRESULT get_MaxSpeed() override { return E_NOTIMPL; }
  HRESULT put_HZ(int hz) override { return E_NOTIMPL; }
  HRESULT get_HZ(int* hz) override { return E_NOTIMPL; }
  HRESULT put_Mode(int skip) override { return E_NOTIMPL; }
  HRESULT get_Mode(int* skip) override { return E_NOTIMPL; }
  HRESULT put_ChromeCallback(VexolarChromeCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT get_ExpTimeRange(uint32_t* minUs, uint32_t* maxUs, uint32_t* defUs) override { return E_NOTIMPL; }
  HRESULT get_ExpoAGainRange(uint16_t* minGain, uint16_t* maxGain, uint16_t* defGain) override { return E_NOTIMPL; }
  // Also without an output pointer. A loop running from 0 up to this result, compared as signed
  // numbers, makes no pass at all; converted to unsigned first, the same result would be a huge
  // bound.
  HRESULT get_ResolutionNumber() override { return E_NOTIMPL; }
  HRESULT get_Resolution(unsigned index, int* width, int* height) override { return E_NOTIMPL; }
  HRESULT put_TempTint(int temp, int tint) override { return E_NOTIMPL; }
  HRESULT get_TempTint(int* temp, int* tint) override { return E_NOTIMPL; }
  HRESULT put_VignetAmountInt(int amount) override { return E_NOTIMPL; }
  HRESULT get_VignetAmountInt(int* amount) override { return E_NOTIMPL; }
  HRESULT put_VignetMidPointInt(int mid) override { return E_NOTIMPL; }
  HRESULT get_VignetMidPointInt(int* mid) override { return E_NOTIMPL; }
  HRESULT AwbOnePush(VexolarTempTintCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_AWBAuxRect(const RECT* rect) override { return E_NOTIMPL; }
  HRESULT get_AWBAuxRect(RECT* rect) override { return E_NOTIMPL; }
  HRESULT put_AEAuxRect(const RECT* rect) override { return E_NOTIMPL; }
  HRESULT get_AEAuxRect(RECT* rect) override { return E_NOTIMPL; }
  HRESULT get_MonoMode() override { return E_NOTIMPL; }
  HRESULT put_MaxAutoExpoTimeAGain(uint32_t maxTime, uint16_t maxGain) override { return E_NOTIMPL; }
  HRESULT get_ExpoTimeRounded(uint32_t* us) override { return E_NOTIMPL; }
  HRESULT get_MaxBitDepth() override { return E_NOTIMPL; }
  HRESULT get_HighBitDepth(int* high) override { return E_NOTIMPL; }
  HRESULT put_HighBitDepth(int high) override { return E_NOTIMPL; }
  HRESULT get_Temperature(int16_t* temperature) override { return E_NOTIMPL; }
  HRESULT put_Temperature(int16_t temperature) override { return E_NOTIMPL; }
  HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override { return E_NOTIMPL; }
  HRESULT get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) override { return E_NOTIMPL; }
  HRESULT get_FanSpeed(uint16_t* speed) override { return E_NOTIMPL; }
  HRESULT put_FanSpeed(int speed) override { return E_NOTIMPL; }
  HRESULT get_TecEnable(int* enable) override { return E_NOTIMPL; }
  HRESULT put_TecEnable(int enable) override { return E_NOTIMPL; }
  HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) override { return E_NOTIMPL; }
  HRESULT get_TecTarget(int* target) override { return E_NOTIMPL; }
  HRESULT put_TecTarget(int target) override { return E_NOTIMPL; }
  HRESULT get_Field() override { return E_NOTIMPL; }
  HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return E_NOTIMPL; }
  HRESULT get_FanMaxSpeed() override { return E_NOTIMPL; }
  HRESULT get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) override { return E_NOTIMPL; }
  // One method serves many settings, told apart by the option number. An override that answers a
  // few of them should pass the others on to NullCamera::put_Option, so that they remain refused
  // rather than appear to succeed. The getter below works the same way.
  HRESULT put_Option(uint32_t option, int value) override { return E_NOTIMPL; }
  HRESULT get_Option(uint32_t option, int* value) override { return E_NOTIMPL; }
  // None of the callbacks or contexts is kept, and the failure tells the window that no stream is
  // running. A derived camera that has to deliver events must save the function together with its
  // matching context here, because no later call supplies them again.
  HRESULT Start(VexolarDataCallback dataCallback, VexolarExtDataCallback extDataCallback, VexolarBufferCallback bufferCallback, void* callbackContext, VexolarEventCallback eventCallback, void* eventContext, void* window, uint32_t message, const SharedTextureRecord* sharedTexture, int startPaused) override { return E_NOTIMPL; }
  // Fails although nothing could have been started. Code that stops or closes a camera during
  // teardown thus meets an error result here and has to carry on regardless.
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT Snap(uint32_t stillIndex) override { return E_NOTIMPL; }
  HRESULT Trigger(uint16_t count) override { return E_NOTIMPL; }
  HRESULT Pause(int pause) override { return E_NOTIMPL; }
  HRESULT Flush() override { return E_NOTIMPL; }
  // The buffer, width and height are left as they were, so a caller must not draw from them after
  // this result.
  HRESULT PullImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width, unsigned* height) override { return E_NOTIMPL; }
  HRESULT PullStillImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width, unsigned* height) override { return E_NOTIMPL; }
  HRESULT PullImageSync(void* buffer, int32_t size, VexolarEvent* event) override { return E_NOTIMPL; }
  HRESULT SnapSync(void* buffer, int reserved, VexolarEvent* event) override { return E_NOTIMPL; }
  // The record is not filled in, so there is nothing to hand back through ReturnImage afterwards.
  HRESULT TakeImage(PullRecord* record) override { return E_NOTIMPL; }
  HRESULT TakeStillImage(PullRecord* record) override { return E_NOTIMPL; }
  HRESULT ReturnImage(PullRecord* record) override { return E_NOTIMPL; }
  HRESULT FreeStillImage(PullRecord* record) override { return E_NOTIMPL; }
  HRESULT put_RealTime(int realTime) override { return E_NOTIMPL; }
  HRESULT get_RealTime(int* realTime) override { return E_NOTIMPL; }
  HRESULT put_ProcessMode(int mode) override { return E_NOTIMPL; }
  HRESULT get_ProcessMode(int* mode) override { return E_NOTIMPL; }
  HRESULT put_RoiMode(int mode, int x, int y) override { return E_NOTIMPL; }
  HRESULT get_RoiMode(int* mode, int* x, int* y) override { return E_NOTIMPL; }
  HRESULT put_Negative(int negative) override { return E_NOTIMPL; }
  HRESULT get_Negative(int* negative) override { return E_NOTIMPL; }
  HRESULT put_LEDState(uint16_t led, uint16_t state, uint16_t period) override { return E_NOTIMPL; }
  HRESULT read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT read_UART(uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT write_UART(const uint8_t* buffer, uint32_t length) override { return E_NOTIMPL; }
  HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) override { return E_NOTIMPL; }
  HRESULT get_DefaultColorMatrix(double matrix[9]) override { return E_NOTIMPL; }
  HRESULT get_ModelConstants(uint32_t gains[3]) override { return E_NOTIMPL; }
  // A void method cannot report a refusal, so the caller gets no sign that its callback was
  // dropped.
  void put_RawCallback(VexolarRawCallback fn, void* ctx) override { }
  HRESULT put_HistogramCallback(VexolarHistogramDataCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT put_Demosaic(VexolarDemosaicCallback fn, void* ctx) override { return E_NOTIMPL; }
  HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration) override { return E_NOTIMPL; }
  HRESULT ST4PlusGuideState() override { return E_NOTIMPL; }
  // Returns nothing, like put_RawCallback, so the request is silently ignored.
  void put_NoFrameRateLimit(uint32_t noLimit) override { }
  HRESULT get_OclActive() override { return E_NOTIMPL; }
  HRESULT put_SharedTexture(const SharedTextureRecord* record) override { return E_NOTIMPL; }
  // Value-initialised, which makes the answer 0. E_NOTIMPL would not fit this type: cut down to
  // one byte, 0x80004001 becomes 0x01, which a caller would read as a non-zero answer instead of a
  // refusal.
  uint8_t ProcessPendingGpuFrame() override { return uint8_t(); }
};

}  // namespace cxtest

#pragma GCC diagnostic pop
