#pragma once
// VexolarImpl<Device, eSize>: joins the camera core (BaseImpl), a model's
// device class (a CEzusb descendant holding its PLHlper<Device>) and the
// model's resolution table into one camera class. It carries the IVexolar
// slot bodies shared by every model (image settings, options, device
// operations, secondary interfaces) and all model hooks; a model class
// derives from it and replaces only what its sensor needs.
//
// What a device class provides (besides what PLHlper<Device> asks of it):
//   static const VexolarModelInfo kModelInfo;
//   Device(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);
//       keyPath is empty for a camera that keeps no settings;
//   PLHlper<Device>& Helper();
//   bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
//       the model's part of the open at a preview index: SetResolution,
//       sensor start-up and the rest of its sequence; the template has run
//       the readiness sequence before and runs StartPipeline after it;
// and optionally:
//   bool ModelReadySequence();   replaces the template's readiness sequence
//   void ModelSensorStop();      the sensor request before the device closes
//   void ModelSwitchResolution(unsigned index, int forStill);
//   HRESULT ModelFpgaVersion(char* buffer16);  models without an FPGA answer E_NOTIMPL
// eSize is a type with `static constexpr BaseImpl::ResolutionEntry kResolutions[]`.
//
// Sensor sequences run under the device's sequence lock (CEzusb::
// SequenceLock), whichever thread starts them, so a sequence from the
// caller's thread and one from the grab thread never interleave. That lock
// is never held while the streaming threads are joined.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "include/vexolar.h"
#include "sdk/core/base_impl.h"
#include "sdk/core/params/plhlper.h"
#include "sdk/core/usb/ezusb.h"
#include "sdk/pipeline/dark_field.h"
#include "sdk/pipeline/image_pipeline.h"

// Per-model constants the template needs beyond the model record and the
// helper's ranges and defaults.
struct VexolarModelInfo {
  uint32_t rawBufferSize;        // a little above the largest raw frame at 2 bytes a sample
  uint32_t defaultPreviewIndex;  // preview index before the registry is read
  float pixelSize;               // micrometres at binning ratio 1
  uint32_t frameRateCount;       // entries of frameRates
  const uint32_t* frameRates;    // nominal frames per second per preview index
};

// The model's defaults for its parameter helper (the helper's constructor
// steps after PLHlperBase's own).
struct VexolarHelperDefaults {
  uint32_t expoMin, expoMax, expoDef;  // microseconds
  uint16_t gainMin, gainMax, gainDef;  // percent
  uint32_t aeMaxTime;                  // automatic-exposure limits
  uint16_t aeMaxGain;
  int32_t wbPresetGains[3];            // 256 = 1.0; zeros: no preset
  double colorMatrix[9];               // row-major; zeros: none
  const void* rawLut8;                 // 256-entry raw tone table or null
  const void* rawLut16;
};

namespace vximpl {

// FourCC of a Bayer phase 0..3 ("GBRG", "RGGB", "BGGR", "GRBG"; anything
// else reads as "GRBG"), first letter in the lowest byte.
uint32_t PhaseFourCC(int32_t phase);

// The helper's defaults, the persisted mode times, speed and bin/skip value,
// and the first pipeline (resolution 0).
void FinishHelperConstruction(PLHlperBase& helper, const VexolarHelperDefaults& d);

// Readiness sequence of the template: Open, self check, stream control 1, 0,
// 1, then `ready`; stops at the first failing step.
bool ReadySequence(CEzusb& dev);

// Region hand-off between the transport's region records and a frame. The
// records are touched only under the device lock; the device class's adjust
// and apply steps run outside it.
void GetFrameRoi(CEzusb& dev, RawFrameNode& frame);
void RestorePendingRegion(CEzusb& dev);
void GetSensorRoi(CEzusb& dev, RegionRect* out);

// "%hu.%hu" of the FPGA version register (high byte, low byte).
HRESULT FormatFpgaVersion(CEzusb& dev, char* buffer16);

// The stage flag byte becomes mask | 0x40 when 0x40 was set, else mask & 0x3F.
HRESULT SetStageMask(PLHlperBase& helper, uint32_t mask);
HRESULT SetStageBit(PLHlperBase& helper, uint8_t bit, bool on);

// The pipeline's exposure time as set (not rounded), read under the
// settings lock: other threads write it while a still is taken.
uint32_t PipelineExposure(ImagePipeline* p);

// The speed persisted as "FrameRate" for a persisting camera.
void WriteFrameRateValue(const std::string& keyPath, uint32_t speed);
void WriteSkipValue(const std::string& keyPath, uint32_t skip);

// The on-camera image processor's rectangles from the pipeline.
void SendAWBRect(PLHlperBase& helper);
void SendAERect(PLHlperBase& helper);

// Nominal frame rate at a preview index; indices past the table take its
// last entry.
uint32_t FrameRateAt(const VexolarModelInfo& info, unsigned index);

// A camera id as the transport takes it (ASCII).
std::string NarrowId(const char16_t* id);

}  // namespace vximpl

template <class Device, class eSize>
class VexolarImpl : public BaseImpl {
 public:
  VexolarImpl(const char16_t* id, const char16_t* registryBase, uint8_t wbMode, const CameraModelRecord* model)
      : BaseImpl(Device::kModelInfo.rawBufferSize, Device::kModelInfo.defaultPreviewIndex, model, registryBase,
                 model->name, eSize::kResolutions) {
    // A throw here unwinds the BaseImpl part; the factory turns it into null.
    device_ = std::make_unique<Device>(model, vximpl::NarrowId(id).c_str(), Persist() ? RegistryKey() : std::string(),
                                       wbMode);
  }

  ~VexolarImpl() override {
    // Close stops first; this only guards the hooks against a destroyed
    // device part should threads still exist.
    if (HasThreads()) StopThreads();
    device_.reset();
  }

  Device* device() const { return device_.get(); }
  Device& Dev() { return *device_; }
  PLHlperBase& Helper() { return device_->Helper(); }
  PipelineRef Pipe() { return Helper().Pipeline(); }
  // The dark-field part lives in the pipeline: the hold keeps both.
  std::shared_ptr<IDfcBaseImpl> Dfc() {
    PipelineRef p = Pipe();
    return p ? std::shared_ptr<IDfcBaseImpl>(p.shared(), p->dfc) : nullptr;
  }
  uint32_t Flags() const { return Model()->flags; }
  bool Mono() const { return (Flags() & VEXOLAR_FLAG_MONO) != 0; }
  std::recursive_mutex& SequenceLock() { return device_->SequenceLock(); }
  bool BlobRead() const { return blobRead_.load(); }

  // ---- shared helper bodies -----------------------------------------------
  bool RunReadySequence() {
    if constexpr (requires(Device& d) { d.ModelReadySequence(); }) {
      return device_->ModelReadySequence();
    } else {
      return vximpl::ReadySequence(*device_);
    }
  }

  void ReadBlobOnce() {
    if (blobRead_.exchange(true)) return;
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[kParameterBlobMax]());
    if (!blob) return;
    uint32_t n = device_->ReadParameterBlob(blob.get());
    if (n > kParameterBlobMax) n = kParameterBlobMax;
    if (n) Helper().LoadCameraBlob(blob.get(), n);
  }

  // Readiness sequence when not ready, then the one-time blob read.
  void OpenReady() {
    if (!device_->ready.load()) {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      if (!device_->ready.load()) RunReadySequence();
    }
    if (device_->ready.load()) ReadBlobOnce();
  }

  bool EnsureReady() {
    if (!device_->ready.load()) OpenReady();
    if (!device_->ready.load()) return false;
    PLHlperBase& h = Helper();
    if ((Flags() & VEXOLAR_FLAG_TEC) && (Flags() & VEXOLAR_FLAG_TEC_CONTROL) && h.tecTarget >= -300 &&
        h.tecTarget <= 300) {
      h.SendTecTarget(h.tecTarget);
    }
    h.PutFanSpeed(h.fanSpeed);
    h.PutTecEnable(h.tecOn);
    return true;
  }

  HRESULT ApplySpeed(uint32_t speed, int force) {
    (void)force;  // only a restart would use it, and no device class asks for one
    const uint32_t maxSpeed = Model()->maxSpeed;
    if (maxSpeed < 1) return E_UNEXPECTED;
    if (speed > maxSpeed) speed = maxSpeed;
    PLHlperBase& h = Helper();
    if (Persist()) vximpl::WriteFrameRateValue(h.registryPath, speed);
    if (speed != h.speed) {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      // The model's speed change stores the level, programmes the sensor's
      // timing and re-applies the exposure for it.
      h.PutSpeed(static_cast<uint16_t>(speed));
      h.speed = static_cast<uint16_t>(speed);
    }
    return S_OK;
  }

  // ---- IVexolar: exposure and gain (3.110) ----------------------------------
  HRESULT get_AutoExpoEnable(int* enable) override {
    if (!enable) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    *enable = p->settings.aeEnable;
    return S_OK;
  }
  HRESULT put_AutoExpoEnable(int enable) override { return Helper().PutAutoExpoEnable(enable ? 1 : 0); }
  HRESULT get_AutoExpoTarget(uint16_t* target) override {
    if (!target) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_FAIL;
    *target = p->settings.aeTarget;
    return S_OK;
  }
  HRESULT put_AutoExpoTarget(uint16_t target) override {
    const uint32_t t = target & 0xFFu;
    if (t < 16 || t > 220) return E_INVALIDARG;
    PipelineRef p = Pipe();
    if (!p || !ImagePipeline::SetAutoExpoTarget(p, static_cast<int32_t>(t))) return E_FAIL;
    return S_OK;
  }
  HRESULT get_ExpoTime(uint32_t* us) override {
    if (!us) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) {
      *us = Helper().expoRange.def;
      return E_UNEXPECTED;
    }
    // Auto exposure moves the value on the grab thread under this lock.
    std::lock_guard<std::mutex> lock(p->settingsLock);
    *us = p->settings.exposureTime;
    return S_OK;
  }
  HRESULT put_ExpoTime(uint32_t us) override { return Helper().PutExpoTime(us); }
  HRESULT get_ExpoAGain(uint16_t* percent) override {
    if (!percent) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) {
      *percent = Helper().gainRange.def;
      return E_UNEXPECTED;
    }
    std::lock_guard<std::mutex> lock(p->settingsLock);
    *percent = p->settings.gain;
    return S_OK;
  }
  HRESULT put_ExpoAGain(uint16_t percent) override { return Helper().PutExpoAGain(percent); }
  HRESULT put_MaxAutoExpoTimeAGain(uint32_t maxTime, uint16_t maxGain) override {
    Helper().PutMaxAutoExpoTimeAGain(maxTime, maxGain);
    return S_OK;
  }
  HRESULT get_ExpoTimeRounded(uint32_t* us) override {
    if (!us) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    // The time the sensor is given: the pipeline's one rounding rule (it
    // reads the settings under their lock itself).
    *us = ImagePipeline::RoundExpoTime(p);
    return S_OK;
  }
  HRESULT get_HighBitDepth(int* high) override {
    if (!high) return E_POINTER;
    *high = ((Flags() & VEXOLAR_FLAG_BITDEPTH_ANY) && Helper().IsHighBitDepth()) ? 1 : 0;
    return S_OK;
  }
  HRESULT get_ExpTimeRange(uint32_t* minUs, uint32_t* maxUs, uint32_t* defUs) override {
    const PLHlperBase& h = Helper();
    if (minUs) *minUs = h.expoRange.min;
    if (maxUs) *maxUs = h.expoRange.max;
    if (defUs) *defUs = h.expoRange.def;
    return S_OK;
  }
  HRESULT get_ExpoAGainRange(uint16_t* minGain, uint16_t* maxGain, uint16_t* defGain) override {
    const PLHlperBase& h = Helper();
    if (minGain) *minGain = h.gainRange.min;
    if (maxGain) *maxGain = h.gainRange.max;
    if (defGain) *defGain = h.gainRange.def;
    return S_OK;
  }

  // ---- IVexolar: white balance (3.110) --------------------------------------
  HRESULT AwbInit(VexolarWhiteBalanceCallback fn, void* ctx) override {
    if (!IsStarted()) return E_UNEXPECTED;
    SetWbGainCallback(fn, ctx);
    PLHlperBase& h = Helper();
    if (h.wbMode) return E_NOTIMPL;
    h.gainsResult.Set(reinterpret_cast<HelperGainsFn>(fn), ctx);
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    if (p->colour) p->awbPending.store(1);
    return S_OK;
  }
  HRESULT put_WhiteBalanceGain(int gains[3]) override {
    if (Mono()) return E_NOTIMPL;
    if (!gains) return E_POINTER;
    return Helper().PutWhiteBalanceGain(gains);
  }
  HRESULT get_WhiteBalanceGain(int gains[3]) override {
    if (Mono()) return E_NOTIMPL;
    if (!gains) return E_POINTER;
    if (Helper().wbMode) return E_NOTIMPL;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    if (p->colour) {
      for (int i = 0; i < 3; ++i) gains[i] = p->wbGain[i] - 128;
    }
    return S_OK;
  }
  HRESULT put_TempTint(int temp, int tint) override {
    if (Mono()) return E_NOTIMPL;
    if (!Helper().wbMode) return E_NOTIMPL;
    if (temp < 2000 || temp > 15000 || tint < 200 || tint > 2500) return E_INVALIDARG;
    return Helper().PutTempTint(static_cast<uint32_t>(temp), static_cast<uint32_t>(tint));
  }
  HRESULT get_TempTint(int* temp, int* tint) override {
    if (Mono()) return E_NOTIMPL;
    if (!temp && !tint) return E_POINTER;
    if (!Helper().wbMode) return E_NOTIMPL;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    if (temp) *temp = ImagePipeline::LookValue(p, ImagePipeline::kLookTemp);
    if (tint) *tint = ImagePipeline::LookValue(p, ImagePipeline::kLookTint);
    return S_OK;
  }
  HRESULT AwbOnePush(VexolarTempTintCallback fn, void* ctx) override {
    if (Mono()) return E_NOTIMPL;
    if (!IsStarted()) return E_UNEXPECTED;
    SetTempTintCallback(fn, ctx);
    PLHlperBase& h = Helper();
    if (!h.wbMode) return E_NOTIMPL;
    h.tempTintResult.Set(&TempTintAdapter, static_cast<VexolarImplCallback*>(this));
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    if (p->colour) p->awbPending.store(1);
    return S_OK;
  }

  // ---- IVexolar: colour and tone (3.110) ------------------------------------
  HRESULT put_Hue(int hue) override { return Mono() ? E_NOTIMPL : Helper().PutHue(hue); }
  HRESULT get_Hue(int* hue) override {
    if (Mono()) return E_NOTIMPL;
    if (!hue) return E_POINTER;
    return Helper().GetHue(hue);
  }
  HRESULT put_Saturation(int s) override { return Mono() ? E_NOTIMPL : Helper().PutSaturation(s); }
  HRESULT get_Saturation(int* s) override {
    if (Mono()) return E_NOTIMPL;
    if (!s) return E_POINTER;
    return Helper().GetSaturation(s);
  }
  HRESULT put_Brightness(int b) override { return Mono() ? E_NOTIMPL : Helper().PutBrightness(b); }
  HRESULT get_Brightness(int* b) override {
    if (Mono()) return E_NOTIMPL;
    if (!b) return E_POINTER;
    return Helper().GetBrightness(b);
  }
  HRESULT get_Contrast(int* contrast) override {
    if (!contrast) return E_POINTER;
    PipelineRef p = Pipe();
    *contrast = p ? ImagePipeline::LookValue(p, ImagePipeline::kLookContrast) : 0;
    return p ? S_OK : E_FAIL;
  }
  HRESULT put_Contrast(int contrast) override {
    if (contrast < -100 || contrast > 100) return E_INVALIDARG;
    PipelineRef p = Pipe();
    if (!p) return E_FAIL;
    int32_t v[ImagePipeline::kLookFields] = {};
    v[ImagePipeline::kLookContrast] = contrast;
    ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookContrast, v);
    return S_OK;
  }
  HRESULT get_Gamma(int* gamma) override {
    if (!gamma) return E_POINTER;
    PipelineRef p = Pipe();
    *gamma = p ? ImagePipeline::LookValue(p, ImagePipeline::kLookGamma) : 100;
    return p ? S_OK : E_FAIL;
  }
  HRESULT put_Gamma(int gamma) override { return Helper().PutGamma(gamma); }
  HRESULT put_LevelRange(uint16_t low[4], uint16_t high[4]) override {
    if (!low || !high) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    uint8_t lo[4], hi[4];
    for (int i = 0; i < 4; ++i) {
      lo[i] = static_cast<uint8_t>(low[i] & 0xFF);
      hi[i] = static_cast<uint8_t>(high[i] & 0xFF);
      // A channel whose range is empty or reversed would divide by zero or a
      // negative width in the level tables: it becomes the full range.
      if (lo[i] >= hi[i]) {
        lo[i] = 0;
        hi[i] = 255;
      }
    }
    ImagePipeline::SetLevelRange(p, lo, hi);
    return S_OK;
  }
  HRESULT get_LevelRange(uint16_t low[4], uint16_t high[4]) override {
    if (!low || !high) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    for (int i = 0; i < 4; ++i) {
      low[i] = p->settings.levelLow[i];
      high[i] = p->settings.levelHigh[i];
    }
    return S_OK;
  }
  HRESULT LevelRangeAuto() override {
    if (!IsStarted()) return E_UNEXPECTED;
    Helper().LevelRangeAuto();
    return S_OK;
  }
  HRESULT get_Chrome(int* grey) override {
    if (!grey) return E_POINTER;
    if (Mono()) {
      *grey = 1;
      return S_FALSE;
    }
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    *grey = p->settings.chrome;
    return S_OK;
  }
  HRESULT put_Chrome(int grey) override {
    if (Mono()) return E_NOTIMPL;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    if (p->colour) {
      ImagePipeline::SettingsChange change(p);
      p->settings.chrome = grey ? 1 : 0;
    }
    PLHlperBase& h = Helper();
    if (h.chromeChangedFn) {
      h.chromeChangedFn(h.chromeChangedContext);
    } else {
      OnChromeChanged();
    }
    return S_OK;
  }
  HRESULT put_Negative(int negative) override {
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    ImagePipeline::SettingsChange change(p);
    if (negative)
      p->settings.optionBits |= kOptionNegative;
    else
      p->settings.optionBits &= ~kOptionNegative;
    return S_OK;
  }
  HRESULT get_Negative(int* negative) override {
    if (!negative) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    *negative = (p->settings.optionBits & kOptionNegative) ? 1 : 0;
    return S_OK;
  }

  // ---- IVexolar: geometry, rectangles, marker (3.110) -----------------------
  HRESULT get_VFlip(int* flip) override { return GetMirror(kMirrorTopBottom, flip); }
  HRESULT put_VFlip(int flip) override { return PutMirror(kMirrorTopBottom, flip); }
  HRESULT get_HFlip(int* flip) override { return GetMirror(kMirrorLeftRight, flip); }
  HRESULT put_HFlip(int flip) override { return PutMirror(kMirrorLeftRight, flip); }
  HRESULT put_AuxRect(const RECT* rect) override {
    if (!rect) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    return ImagePipeline::SetAuxRect(p, rect) ? S_OK : E_INVALIDARG;
  }
  HRESULT get_AuxRect(RECT* rect) override { return get_AWBAuxRect(rect); }
  HRESULT put_AWBAuxRect(const RECT* rect) override {
    PipelineRef p = Pipe();
    if (!p) return E_INVALIDARG;
    if (!rect || !ImagePipeline::SetAWBRect(p, rect)) return E_INVALIDARG;
    if (Flags() & VEXOLAR_FLAG_ISP) vximpl::SendAWBRect(Helper());
    return S_OK;
  }
  HRESULT get_AWBAuxRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    return ImagePipeline::GetAWBRect(p, rect) ? S_OK : E_FAIL;
  }
  HRESULT put_AEAuxRect(const RECT* rect) override {
    PipelineRef p = Pipe();
    if (!p) return E_INVALIDARG;
    if (!rect || !ImagePipeline::SetAERect(p, rect)) return E_INVALIDARG;
    if (Flags() & VEXOLAR_FLAG_ISP) vximpl::SendAERect(Helper());
    return S_OK;
  }
  HRESULT get_AEAuxRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    return ImagePipeline::GetAERect(p, rect) ? S_OK : E_FAIL;
  }
  HRESULT put_ShowAEAuxRect(int show) override {
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    std::lock_guard frame(p->frameLock);
    p->aeMarker = show ? 1 : 0;
    return S_OK;
  }
  HRESULT get_ShowAEAuxRect(int* show) override {
    if (!show) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    *show = p->aeMarker;
    return S_OK;
  }

  // ---- IVexolar: vignette (3.110) --------------------------------------------
  HRESULT put_VignetEnable(int enable) override { return Helper().PutVignetEnable(enable ? 1 : 0); }
  HRESULT get_VignetEnable(int* enable) override {
    if (!enable) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    *enable = p->settings.vignetteEnable;
    return S_OK;
  }
  HRESULT put_VignetAmount(double amount) override {
    PipelineRef p = Pipe();
    // A value that is not a number never reaches the table arithmetic.
    if (!p || !std::isfinite(amount)) return E_FAIL;
    return ImagePipeline::SetVignette(p, amount, p->settings.vignetteMidPoint) ? S_OK : E_FAIL;
  }
  HRESULT get_VignetAmount(double* amount) override {
    if (!amount) return E_POINTER;
    PipelineRef p = Pipe();
    *amount = p ? p->settings.vignetteAmount : 0.0;
    return p ? S_OK : E_UNEXPECTED;
  }
  HRESULT put_VignetMidPoint(double mid) override {
    PipelineRef p = Pipe();
    if (!p || !std::isfinite(mid)) return E_FAIL;
    return ImagePipeline::SetVignette(p, p->settings.vignetteAmount, mid) ? S_OK : E_FAIL;
  }
  HRESULT get_VignetMidPoint(double* mid) override {
    if (!mid) return E_POINTER;
    PipelineRef p = Pipe();
    *mid = p ? p->settings.vignetteMidPoint : 0.125;
    return p ? S_OK : E_UNEXPECTED;
  }

  // ---- IVexolar: sensor modes (3.110) ----------------------------------------
  HRESULT put_Speed(uint16_t speed) override { return ApplySpeed(speed, 0); }
  HRESULT get_Speed(uint16_t* speed) override {
    if (Model()->maxSpeed < 1) return E_UNEXPECTED;
    if (!speed) return E_POINTER;
    *speed = Helper().speed;
    return S_OK;
  }
  HRESULT put_HZ(int hz) override {
    if (!(Flags() & VEXOLAR_FLAG_HZ)) return E_NOTIMPL;
    if (hz < 0) return E_INVALIDARG;
    return Helper().PutHZ(static_cast<uint32_t>(hz));
  }
  HRESULT get_HZ(int* hz) override {
    if (!(Flags() & VEXOLAR_FLAG_HZ)) return E_NOTIMPL;
    if (!hz) return E_POINTER;
    PipelineRef p = Pipe();
    *hz = (p && p->antiFlicker) ? p->settings.flickerMode : 2;
    return S_OK;
  }
  HRESULT put_Mode(int skip) override {
    if (!(Flags() & VEXOLAR_FLAG_BINSKIP)) return E_NOTIMPL;
    PLHlperBase& h = Helper();
    {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      h.PutMode(skip ? 1u : 0u);
    }
    if (Persist()) vximpl::WriteSkipValue(h.registryPath, h.skipMode);
    return S_OK;
  }
  HRESULT get_Mode(int* skip) override {
    if (!(Flags() & VEXOLAR_FLAG_BINSKIP)) return E_NOTIMPL;
    if (!skip) return E_POINTER;
    *skip = static_cast<int>(Helper().skipMode);
    return S_OK;
  }

  // ---- IVexolar: processing mode, histograms, demosaic (3.110) --------------
  HRESULT put_ProcessMode(int mode) override {
    if (mode != 0 && mode != 1) return E_INVALIDARG;
    PipelineRef p = Helper().Pipeline();
    if (!p) return E_UNEXPECTED;
    return vximpl::SetStageMask(Helper(), mode == 1 ? 1 : 0xFF);
  }
  HRESULT get_ProcessMode(int* mode) override {
    if (!mode) return E_POINTER;
    PipelineRef p = Helper().Pipeline();
    *mode = (p && (p->settings.stageMask & 0x3F) == 1) ? 1 : 0;
    return S_OK;
  }
  HRESULT GetHistogram(VexolarHistogramCallback fn, void* ctx) override {
    return GetHistogramEx(fn, ctx, HistogramMode() ? 3 : 1);
  }
  HRESULT put_HistogramCallback(VexolarHistogramDataCallback fn, void* ctx) override {
    PLHlperBase& h = Helper();
    h.histogramDataFn = reinterpret_cast<HelperHistogramDataFn>(fn);
    h.histogramDataContext = ctx;
    if (PipelineRef p = Pipe()) {
      // A frame reads the function and its context as a pair.
      std::lock_guard frame(p->frameLock);
      p->histogramDataCallback = h.histogramDataFn;
      p->histogramDataContext = ctx;
    }
    return S_OK;
  }
  HRESULT put_Demosaic(VexolarDemosaicCallback fn, void* ctx) override {
    PLHlperBase& h = Helper();
    h.demosaicFn = reinterpret_cast<HelperDemosaicFn>(fn);
    h.demosaicContext = ctx;
    if (PipelineRef p = Pipe()) {
      std::lock_guard frame(p->frameLock);
      p->demosaicCallback = h.demosaicFn;
      p->demosaicContext = ctx;
    }
    return S_OK;
  }

  // ---- IVexolar: options (3.111) ---------------------------------------------
  HRESULT put_Option(uint32_t option, int value) override;
  HRESULT get_Option(uint32_t option, int* value) override;

  // ---- IVexolar: cooling and temperature (3.112) -----------------------------
  HRESULT get_Temperature(int16_t* t) override {
    if (!(Flags() & VEXOLAR_FLAG_GETTEMPERATURE)) return E_NOTIMPL;
    if (!t) return E_POINTER;
    return device_->GetTemperature(t);
  }
  HRESULT put_Temperature(int16_t t) override {
    if (!(Flags() & VEXOLAR_FLAG_PUTTEMPERATURE)) return E_NOTIMPL;
    return device_->PutTemperature(t);
  }
  HRESULT get_FanSpeed(uint16_t* speed) override {
    if (!(Flags() & VEXOLAR_FLAG_FAN)) return E_NOTIMPL;
    if (!speed) return E_POINTER;
    *speed = (Helper().flags & VEXOLAR_FLAG_FAN) ? Helper().fanSpeed : 0;
    return S_OK;
  }
  HRESULT put_FanSpeed(int speed) override {
    if (!(Flags() & VEXOLAR_FLAG_FAN)) return E_NOTIMPL;
    Helper().PutFanSpeed(static_cast<uint16_t>(speed < 0 ? 0 : (speed > 0xFFFF ? 0xFFFF : speed)));
    return EnsureReady() ? S_OK : E_UNEXPECTED;
  }
  HRESULT get_TecEnable(int* enable) override {
    if (!(Flags() & VEXOLAR_FLAG_TEC)) return E_NOTIMPL;
    if (!enable) return E_POINTER;
    *enable = (Flags() & VEXOLAR_FLAG_TEC_CONTROL) ? static_cast<int>(Helper().tecOn) : 0;
    return S_OK;
  }
  HRESULT put_TecEnable(int enable) override {
    if (!(Flags() & VEXOLAR_FLAG_TEC)) return E_NOTIMPL;
    Helper().PutTecEnable(enable ? 1u : 0u);
    return EnsureReady() ? S_OK : E_UNEXPECTED;
  }
  HRESULT get_TecTarget(int* target) override {
    if (!(Flags() & VEXOLAR_FLAG_TEC)) return E_NOTIMPL;
    if (!target) return E_POINTER;
    *target = Helper().tecTarget;
    return S_OK;
  }
  HRESULT put_TecTarget(int target) override {
    if (!(Flags() & VEXOLAR_FLAG_TEC)) return E_NOTIMPL;
    if ((Flags() & VEXOLAR_FLAG_TEC_CONTROL) && target >= -300 && target <= 300) {
      Helper().tecTarget = target;
      Helper().SendTecTarget(target);
    }
    return EnsureReady() ? S_OK : E_UNEXPECTED;
  }
  HRESULT get_FanMaxSpeed() override {
    if (!(Flags() & VEXOLAR_FLAG_FAN)) return E_NOTIMPL;
    return static_cast<HRESULT>(Helper().maxFanSpeed);
  }

  // ---- IVexolar: device memory and ports (3.112) -----------------------------
  HRESULT read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override {
    if (!buffer) return E_POINTER;
    if (length == 0 || address > 0xFFFF) return E_INVALIDARG;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->ReadEeprom(static_cast<uint16_t>(address), buffer, length);
  }
  HRESULT write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override {
    if (!buffer) return E_POINTER;
    if (length == 0 || address > 0xFFFF) return E_INVALIDARG;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->WriteEeprom(static_cast<uint16_t>(address), buffer, length);
  }
  HRESULT read_UART(uint8_t* buffer, uint32_t length) override {
    if (!buffer) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->ReadUart(buffer, length & 0xFFFF);
  }
  HRESULT write_UART(const uint8_t* buffer, uint32_t length) override {
    if (!buffer) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->WriteUart(buffer, length & 0xFFFF);
  }
  HRESULT put_LEDState(uint16_t led, uint16_t state, uint16_t period) override {
    if (!EnsureReady()) return E_UNEXPECTED;
    return SUCCEEDED(device_->PutLedState(led, state, period)) ? S_OK : E_FAIL;
  }
  HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration) override {
    if (direction > 4 || (direction < 4 && duration == 0)) return E_INVALIDARG;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->ST4Guide(direction, duration);
  }
  HRESULT ST4PlusGuideState() override {
    if (!EnsureReady()) return 0;
    return device_->ST4GuideState() ? 1 : 0;
  }

  // ---- IVexolar: sensor description (3.112) ----------------------------------
  HRESULT get_Field() override { return static_cast<HRESULT>(device_->FieldCount()); }
  HRESULT get_PixelSize(unsigned index, float* x, float* y) override {
    if (index >= Model()->previewCount) return E_INVALIDARG;
    if (!x && !y) return E_POINTER;
    const ResolutionEntry& r = Resolutions()[index];
    const float v = r.ratioDenominator
                        ? Device::kModelInfo.pixelSize * static_cast<float>(r.ratioNumerator) /
                              static_cast<float>(r.ratioDenominator)
                        : Device::kModelInfo.pixelSize;
    if (x) *x = v;
    if (y) *y = v;
    return S_OK;
  }
  HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) override {
    const unsigned index = PreviewIndex();
    if (index < Model()->stillCount) {
      const ResolutionEntry& r = Resolutions()[index];
      if (Model()->res[index][0] != r.width || Model()->res[index][1] != r.height) return E_NOTIMPL;
    }
    if (fourcc) *fourcc = vximpl::PhaseFourCC(BayerPhase());
    if (bits) *bits = Helper().IsHighBitDepth() ? Helper().sensorBits : 8u;
    return S_OK;
  }
  HRESULT get_DefaultColorMatrix(double matrix[9]) override {
    if (!matrix) return E_POINTER;
    std::memcpy(matrix, Helper().colorMatrix, sizeof(double) * 9);
    return S_OK;
  }
  HRESULT get_ModelConstants(uint32_t gains[3]) override {
    if (!gains) return E_POINTER;
    for (int i = 0; i < 3; ++i) {
      const int32_t g = Helper().wbPresetGains[i];
      gains[i] = g > 0 ? static_cast<uint32_t>(g) : 0u;
    }
    return S_OK;
  }
  HRESULT get_OclActive() override {
    PipelineRef p = Pipe();
    return (p && p->oclActive) ? 1 : 0;
  }

  // ---- IVexolar: stream control (3.112) ---------------------------------------
  HRESULT put_eSize(unsigned index) override {
    if (index >= Model()->previewCount) return E_INVALIDARG;
    if (IsStarted() || HasThreads()) return E_UNEXPECTED;
    if (index != PreviewIndex()) device_->ClearRegion();
    return BaseImpl::put_eSize(index);
  }
  HRESULT Stop() override {
    if (OnOwnThread()) return RPC_E_WRONG_THREAD;
    StopThreads();
    ShutDownDevice();
    StopCore();
    return S_OK;
  }
  HRESULT Snap(uint32_t stillIndex) override {
    if (IsTriggerMode()) return E_UNEXPECTED;
    return BaseImpl::Snap(stillIndex);
  }
  HRESULT Trigger(uint16_t count) override {
    if ((Flags() & VEXOLAR_FLAG_TRIGGER_SINGLE) && count >= 2) return E_INVALIDARG;
    if (!IsStarted() || device_->triggerMode.load() == 0) return E_UNEXPECTED;
    return device_->DeviceTrigger(count);
  }
  HRESULT put_SharedTexture(const SharedTextureRecord* record) override {
    if (OnOwnThread()) return RPC_E_WRONG_THREAD;
    StoreSharedTexture(record);
    if (!IsStarted()) return S_OK;
    StopThreads();
    {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      SensorStop();
      device_->StopAndClose();
    }
    MarkStarted();
    return OpenCamera(true, false);
  }

  // ---- IVexolarSerialNumber / IVexolarVersion (3.112, 3.124) ------------------
  HRESULT get_SerialNumber(char serial[32]) override {
    if (!serial) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    if (!Helper().serialPresent) return E_FAIL;
    std::memcpy(serial, Helper().serial, 32);
    return S_OK;
  }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT get_FwVersion(char version[16]) override {
    if (!version) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->ReadFwVersionText(version);
  }
  HRESULT get_HwVersion(char version[16]) override {
    if (!version) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    return device_->ReadHwVersionText(version);
  }
  HRESULT get_ProductionDate(char* date) override {
    if (!date) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    if (!Helper().serialPresent) return E_FAIL;
    date[0] = '2';
    date[1] = '0';
    std::memcpy(date + 2, Helper().serial + 3, 6);
    date[8] = '\0';
    return S_OK;
  }
  HRESULT get_FpgaVersion(char version[16]) override {
    if (!version) return E_POINTER;
    if (!EnsureReady()) return E_UNEXPECTED;
    if constexpr (requires(Device& d, char* b) { d.ModelFpgaVersion(b); }) {
      return device_->ModelFpgaVersion(version);
    } else {
      return vximpl::FormatFpgaVersion(*device_, version);
    }
  }

  // ---- IVexolarInternal (3.110, 3.112) ----------------------------------------
  HRESULT get_MaxFrameRate() override { return get_MaxFrameRateAt(PreviewIndex()); }
  HRESULT get_MaxFrameRateAt(unsigned index) override {
    return static_cast<HRESULT>(vximpl::FrameRateAt(Device::kModelInfo, index));
  }
  HRESULT GetHistogramEx(VexolarHistogramCallback fn, void* ctx, int mode) override {
    if (!IsStarted()) return E_UNEXPECTED;
    PLHlperBase& h = Helper();
    h.histogramFn = reinterpret_cast<HelperHistogramFn>(fn);
    h.histogramContext = ctx;
    h.histogramMode = static_cast<uint32_t>(mode);
    h.InstallHistogramRequest();
    return S_OK;
  }
  HRESULT put_ModeExpoTime(int trigger, uint32_t us) override {
    if (!(Flags() & (VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_EXTERNAL))) return E_NOTIMPL;
    PLHlperBase& h = Helper();
    const bool t = trigger != 0;
    if (t)
      h.triggerModeTime = us;
    else
      h.videoModeTime = us;
    if ((device_->triggerMode.load() != 0) == t) h.PutExpoTime(us);
    h.WriteModeExpoTime(t, us);
    return S_OK;
  }
  HRESULT get_ModeExpoTime(int trigger, uint32_t* us) override {
    if (!us) return E_POINTER;
    if (!(Flags() & (VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_EXTERNAL))) return E_NOTIMPL;
    *us = trigger ? Helper().triggerModeTime : Helper().videoModeTime;
    return S_OK;
  }

  // ---- IVexolarProcessFlag (3.112) --------------------------------------------
  HRESULT put_ProcessFlag(int flag) override {
    return vximpl::SetStageMask(Helper(), static_cast<uint32_t>(flag));
  }
  HRESULT get_ProcessFlag(int* flag) override {
    if (!flag) return E_POINTER;
    PipelineRef p = Helper().Pipeline();
    *flag = p ? p->settings.stageMask : 0;
    return S_OK;
  }

  // ---- IVexolarPgt: the model's parameter groups ---------------------------------
  HRESULT get_Count() override { return static_cast<HRESULT>(Helper().groups.Count()); }
  HRESULT get_Product(char16_t product[32]) override {
    if (!product) return E_POINTER;
    Helper().groups.GetProduct(product);
    return S_OK;
  }
  HRESULT get_Group(unsigned index, ParameterGroupRecord* record) override {
    if (!record) return E_POINTER;
    *record = Helper().groups.GetRecord(index);
    return S_OK;
  }
  HRESULT Save(const char16_t* name) override {
    if (!name) return E_POINTER;
    // A name that does not fit the record's field with its terminator is
    // refused rather than cut: two long names must not end up equal.
    size_t n = 0;
    while (n < kPgtNameUnits && name[n]) ++n;
    if (n >= kPgtNameUnits) return E_INVALIDARG;
    return static_cast<HRESULT>(Helper().SaveGroup(name));
  }
  HRESULT Load(unsigned index) override;
  HRESULT Overwrite(unsigned index) override {
    PLHlperBase& h = Helper();
    ParameterGroupRecord r;
    h.BuildGroupRecord(&r);
    return static_cast<HRESULT>(h.groups.Overwrite(index, r));
  }
  HRESULT put_Groups(const ParameterGroupRecord* records, unsigned count) override {
    if (!records && count) return E_POINTER;
    return static_cast<HRESULT>(Helper().groups.ReplaceAll(records, count));
  }

  // ---- IVexolarInternalInternal (3.112) ---------------------------------------
  HRESULT EnableErrorRecovery(int code) override {
    if (code != -4) return E_INVALIDARG;
    device_->recoveryEnabled.store(1);
    return S_OK;
  }
  HRESULT DisableErrorRecovery(int code) override {
    if (code != -4) return E_INVALIDARG;
    device_->recoveryEnabled.store(0);
    return S_OK;
  }
  HRESULT DeviceHook(int value) override {
    device_->DeviceHook(static_cast<uint32_t>(value));
    return S_OK;
  }

  // ---- IDfc: the dark-field engine of the current pipeline ----------------------
  HRESULT get_Enable() override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    return d->Enabled() ? 1 : 0;
  }
  HRESULT get_HasData() override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    return d->HasData() ? 1 : 0;
  }
  // S_OK when a capture started; S_FALSE when the call ended a running one
  // (its image goes to the callback given here).
  HRESULT Capture(int frames, VexolarDfcCallback fn, void* ctx) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    const bool running = d->Capturing();
    if (!running && (frames < 1 || frames > kDfcMaxFrames)) return E_INVALIDARG;
    if (d->StartCapture(frames, fn, ctx)) return S_OK;
    return running ? S_FALSE : E_UNEXPECTED;
  }
  HRESULT put_Enable(int enable) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    d->SetEnabled(enable != 0);
    return S_OK;
  }
  // The engine takes a malloc'd buffer only when it accepts it; a refused
  // one stays the caller's.
  HRESULT put_Data(void* buffer, int width, int height) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    if (!buffer) return E_POINTER;
    if (width < 1 || height < 1 || width > kDfcMaxSide || height > kDfcMaxSide) return E_INVALIDARG;
    return d->SetData(static_cast<uint8_t*>(buffer), width, height) ? S_OK : E_OUTOFMEMORY;
  }
  // Ownership of the image (made with malloc) moves to the caller; S_FALSE
  // and a null buffer when there is none.
  HRESULT get_Data(void** buffer, int* width, int* height) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    if (!buffer) return E_POINTER;
    int w = 0, h = 0;
    *buffer = d->TakeData(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return *buffer ? S_OK : S_FALSE;
  }
  HRESULT DfcPutSize(int width, int height) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    d->SetSize(width, height);
    return S_OK;
  }
  HRESULT Export(const char* path) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    if (!path) return E_POINTER;
    return d->ExportBmp(path);
  }
  HRESULT Import(const char* path) override {
    std::shared_ptr<IDfcBaseImpl> d = Dfc();
    if (!d) return E_UNEXPECTED;
    if (!path) return E_POINTER;
    return d->ImportBmp(path);
  }

  // ---- IVexolarST4 (3.112) ------------------------------------------------------
  HRESULT PlusGuide(uint32_t direction, uint32_t duration) override { return device_->ST4Guide(direction, duration); }
  HRESULT PlusGuideState() override { return device_->ST4GuideState() ? S_OK : S_FALSE; }

  // ---- model hooks (136..159) -----------------------------------------------------
  void GrabThreadBody() override {
    if (StateWord() == 3) {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      device_->SetStreamControl(kStreamStart);
      device_->GrabStart();
    }
    GrabLoop();
  }
  const uint32_t* GetExposureRange() override {
    const PLHlperBase& h = Helper();
    exposureRange_[0] = h.expoRange.min;
    exposureRange_[1] = h.expoRange.max;
    exposureRange_[2] = h.expoRange.def;
    return exposureRange_;
  }
  void InstallEventRelays() override {
    if (PipelineRef p = Pipe()) {
      std::lock_guard frame(p->frameLock);
      p->aeMarker = 0;
    }
    PLHlperBase& h = Helper();
    h.expoChangedContext = static_cast<VexolarImplCallback*>(this);
    h.expoChangedFn = &ExpoRelay;
    h.chromeChangedContext = static_cast<VexolarImplCallback*>(this);
    h.chromeChangedFn = &ChromeRelay;
  }
  int IsTriggerMode() override { return device_->triggerMode.load(); }
  int GetOutputFormat() override { return static_cast<int>(Helper().outputFormat); }
  uint16_t GetRawBits(int sample16) override { return static_cast<uint16_t>(Helper().BitsPerRawPixel(sample16 != 0)); }
  uint32_t GetRawFourCC(int x, int y) override;
  int GrabOneFrame(RawFrameNode* node, VexolarEvent* interrupt) override {
    CEzusb::StopProbe stop = [this, interrupt] { return interrupt->IsSet() || StateWord() == 0; };
    return Helper().GrabAndRepairFrame(*node, stop);
  }
  void PreprocessRaw(void*, int, int, int) override {}
  void ProcessRawFrame(void* data, int sample16, void* output, const RECT* region) override;
  void GetRoiRect(RoiRect* out) override {
    const RegionRect r = device_->PendingRegion();
    *out = RoiRect{r.left, r.bottom, r.right, r.top};
  }
  int SetRoiRect(const RoiRect& rect) override {
    return device_->SetPendingRegion(RegionRect{rect.left, rect.bottom, rect.right, rect.top}) ? 1 : 0;
  }
  int IsRoiPending() override {
    std::lock_guard<std::mutex> lock(device_->deviceLock);
    return device_->regionChanged;
  }
  void SetRoiPending(int pending) override {
    std::lock_guard<std::mutex> lock(device_->deviceLock);
    device_->regionChanged = pending ? 1 : 0;
  }
  void SendIspRects() override {
    if (!(Flags() & VEXOLAR_FLAG_ISP)) return;
    vximpl::SendAWBRect(Helper());
    vximpl::SendAERect(Helper());
  }
  void ApplyRoi() override { device_->RegionChanged(); }
  void RestoreAfterStill() override {
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    vximpl::RestorePendingRegion(*device_);
  }
  int OpenDevice(unsigned previewIndex) override {
    OpenReady();
    if (!device_->ready.load()) return 0;
    if (previewIndex >= Model()->previewCount) return 0;
    {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      if (!device_->ModelOpen(previewIndex, Resolutions()[previewIndex])) return 0;
    }
    Helper().StartPipeline();
    return 1;
  }
  void SwitchResolution(unsigned index, int forStill) override {
    if constexpr (requires(Device& d) { d.ModelSwitchResolution(0u, 0); }) {
      std::lock_guard<std::recursive_mutex> seq(SequenceLock());
      device_->ModelSwitchResolution(index, forStill);
    }
  }
  void SetSharedTexture(const SharedTextureRecord* record) override { StoreSharedTexture(record); }
  void UploadRawFrame(const void* data, void* gpuBuffer, int width, int height) override {
    if (PipelineRef p = Pipe()) ImagePipeline::UploadOclRaw(p, gpuBuffer, data, width, height);
  }
  void* GetGpuBuffer(int index) override {
    PipelineRef p = Pipe();
    return p ? ImagePipeline::OclRawBuffer(p, index) : nullptr;
  }
  uint8_t ProcessGpuFrame(void* gpuBuffer, const RoiRect* rect) override {
    PipelineRef p = Pipe();
    if (!p || !rect) return 0;
    const RegionRect region{rect->left, rect->bottom, rect->right, rect->top};
    return ImagePipeline::ProcessFrameOcl(p, gpuBuffer, &region) ? 1 : 0;
  }
  StillResult CaptureStill(void* image, void* rawCopy, int rawOutput, VexolarEvent* event, int width, int height,
                           int width2, int height2, unsigned index) override {
    if (width <= 0 || height <= 0 || width2 <= 0 || height2 <= 0) return StillResult{-1, 0};
    CEzusb::StopProbe stop = [this, event] { return (event && event->IsSet()) || InterruptEvent()->IsSet(); };
    return Helper().SnapStill(image, rawCopy, rawOutput != 0, stop, static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height), static_cast<uint32_t>(width2),
                              static_cast<uint32_t>(height2), index);
  }

 protected:
  // Everything the device needs before the transport closes: fan and cooler
  // off (their stored values are kept for the next start), the sensor stop,
  // then the transport's stop and close.
  void ShutDownDevice() {
    PLHlperBase& h = Helper();
    if (Flags() & VEXOLAR_FLAG_FAN) h.SendFanSpeed(0);
    if ((Flags() & VEXOLAR_FLAG_TEC) && (Flags() & VEXOLAR_FLAG_TEC_CONTROL)) h.SendTecEnable(0);
    std::lock_guard<std::recursive_mutex> seq(SequenceLock());
    SensorStop();
    device_->StopAndClose();
  }
  void SensorStop() {
    if constexpr (requires(Device& d) { d.ModelSensorStop(); }) {
      if (device_->IsOpen()) device_->ModelSensorStop();
    }
  }
  int32_t BayerPhase() {
    PLHlperBase& h = Helper();
    PipelineRef p = h.Pipeline();
    return p ? p->bayerPhase : 0;
  }

 private:
  static void TempTintAdapter(uint32_t temp, uint32_t tint, void* context) {
    TempTintRelay(static_cast<int>(temp), static_cast<int>(tint), context);
  }
  void StoreSharedTexture(const SharedTextureRecord* record) {
    PLHlperBase& h = Helper();
    if (record)
      std::memcpy(h.sharedTexture, record, sizeof h.sharedTexture);
    else
      std::memset(h.sharedTexture, 0, sizeof h.sharedTexture);
  }
  HRESULT GetMirror(int32_t bit, int* flip) {
    if (!flip) return E_POINTER;
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    *flip = (p->settings.mirror & bit) ? 1 : 0;
    return S_OK;
  }
  HRESULT PutMirror(int32_t bit, int flip) {
    PipelineRef p = Pipe();
    if (!p) return E_UNEXPECTED;
    ImagePipeline::SettingsChange change(p);
    if (flip)
      p->settings.mirror |= bit;
    else
      p->settings.mirror &= ~bit;
    return S_OK;
  }
  HRESULT PutDemosaicOption(uint32_t option, int value);
  HRESULT GetDemosaicOption(uint32_t option, int* value);
  HRESULT PutTriggerMode(int value);
  HRESULT PutBitDepth(int value);

  std::unique_ptr<Device> device_;
  std::atomic<bool> blobRead_{false};
  uint32_t exposureRange_[3] = {0, 0, 0};
};

// The model factory: a camera object, or null when it cannot be built.
template <class Impl>
IVexolar* VexolarCreate(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                        const CameraModelRecord* model) {
  if (!id || !model) return nullptr;
  try {
    Impl* impl = new (std::nothrow) Impl(id, registryBase, wbMode, model);
    if (!impl) return nullptr;
    if (!impl->device()) {
      delete impl;
      return nullptr;
    }
    return static_cast<IVexolar*>(impl);
  } catch (...) {
    return nullptr;
  }
}

#include "sdk/core/models/vexolar_impl_inl.h"
