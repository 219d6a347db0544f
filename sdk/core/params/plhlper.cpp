/*
 * Keeps a camera's sensor and its image pipeline in step: exposure, gain, bit depth, black level,
 * cooling and defect repair. A setting is checked, put into the current pipeline and then sent to
 * the device, while automatic exposure travels the other way through a static relay whose context
 * is the helper. One pipeline slot exists per bit depth; a change of size or depth reads what must
 * survive, retires the old pipeline, creates the new one and, for a depth change, starts it. Where
 * both are needed, the device sequence lock is taken before exposureLock, and the defect lists
 * have a lock of their own.
 */
#include "sdk/core/params/plhlper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/registry/registry.h"
#include "sdk/core/base_impl.h"
#include "sdk/pipeline/dark_field.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

// Auto-exposure and rounding hooks of the pipeline, used when it has them.
template <class P>
uint32_t RoundExpo(P* p) {
  // The requires-expression tests at compile time whether the pipeline type has its own rounding;
  // if it does, the fallback below is not built.
  if constexpr (requires { P::RoundExpoTime(p); }) {
    return P::RoundExpoTime(p);
  } else {
    // Whole flicker periods (light flickers at twice the mains frequency)
    // while auto exposure is off and the model has anti-flicker.
    const uint32_t t = p->settings.exposureTime;
    if (!p->antiFlicker || p->settings.aeEnable || p->settings.flickerMode >= 2) return t;
    // Half a mains period in microseconds: 1/120 s for mode 0 (60 Hz), 1/100 s for mode 1 (50 Hz).
    const uint32_t period = p->settings.flickerMode == 0 ? 8333 : 10000;
    // Less than one period cannot be a whole multiple, so short times pass unchanged instead of
    // being stretched.
    if (t < period) return t;
    // Rounds to the nearest multiple. With a period of 10000, 24000 gives 2 periods and 26000
    // gives 3; if expMax is 28000, the resulting 30000 steps back to 20000.
    const uint32_t n = (t + period / 2) / period;
    uint32_t r = n * period;
    if (r > p->expMax) r -= period;
    return r < p->expMin ? p->expMin : r;
  }
}

template <class P>
void AutoExposure(P* p, void* raw, const RECT* rect) {
  if constexpr (requires { P::AutoExposureStep(p, raw, rect); }) P::AutoExposureStep(p, raw, rect);
}

RegionRect ToRegion(const RoiRect& r) { return RegionRect{r.left, r.bottom, r.right, r.top}; }

// A value read from outside as a finite double inside [lo, hi] (NaN -> def).
double FiniteIn(double v, double lo, double hi, double def) {
  // Infinities take the default too, not the nearer bound.
  if (!std::isfinite(v)) return def;
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// `groups` is built from the member registryPath because `path` has been moved from by then;
// registryPath must stay declared before `groups`, as members are initialised in declaration
// order.
PLHlperBase::PLHlperBase(std::string path, uint32_t sw, uint32_t sh, uint8_t wb, uint8_t curve, uint32_t fl,
                         uint32_t resCount, uint16_t maxSp, uint32_t rawSize, uint8_t bits)
    : registryPath(std::move(path)),
      wbMode(wb),
      curveAllowed(curve),
      sensorBits(bits),
      flags(fl),
      rawBufferSize(rawSize),
      resolutionCount(resCount),
      sensorWidth(sw),
      sensorHeight(sh),
      maxSpeed(maxSp),
      groups(registryPath, wb) {
  tecOn = (flags & 0x20000) ? 1 : 0;
  skipMode = (flags & 0x20) ? 1 : 0;
  // Fixes the table at one list per resolution; LoadCameraBlob accepts a decoded set only if it
  // has the same size.
  defectLists.resize(resolutionCount);
  ClearDefectLists();
}

// The pipelines hold this object as the context of their callbacks, so they are shut down before
// anything else is released.
PLHlperBase::~PLHlperBase() {
  RetirePipeline(false);
  RetirePipeline(true);
  ClearDefectLists();
  // 0x430000 joins the three bits tested below (0x400000, 0x20000, 0x10000), so no key is created
  // for a model with nothing to store.
  if ((flags & 0x430000) && !registryPath.empty()) {
    if (auto key = reg::Key::Create(registryPath)) {
      if (flags & 0x10000) key->SetDword("Fan", fanSpeed);
      if (flags & 0x20000) {
        key->SetDword("TEC", tecOn);
        key->SetDword("TECTarget", static_cast<uint32_t>(tecTarget));
      }
      if (flags & 0x400000) key->SetDword("BlackLevel", blackLevel);
    }
  }
}

// ---------------------------------------------------------------------------
// Exposure and gain

void PLHlperBase::NotifyExposure() {
  if (expoChangedFn) expoChangedFn(expoChangedContext);
}

// sensorExpoTime is the last time sent, and an equal value is skipped unless forced. Both locks
// are recursive, so methods already holding them can call this.
void PLHlperBase::SendRoundedExposure(bool force) {
  PipelineRef p = Pipeline();
  if (!p) return;
  std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
  std::lock_guard<std::recursive_mutex> lock(exposureLock);
  const uint32_t r = RoundExpo(p.get());
  if (force || r != sensorExpoTime) {
    sensorExpoTime = r;
    SendExpoTime(r);
  }
}

bool PLHlperBase::ResendRoundedExposure() {
  // The grab thread's automatic step writes the sensor time under these
  // locks too.
  std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
  std::lock_guard<std::recursive_mutex> lock(exposureLock);
  // The value is read before and after under the same locks, so a change made by another thread is
  // not reported as this call's.
  const uint32_t before = sensorExpoTime;
  SendRoundedExposure(false);
  return sensorExpoTime != before;
}

// Notifies even when the rounded time was unchanged and nothing was sent, unlike callers that test
// ResendRoundedExposure.
void PLHlperBase::ReapplyExposure(bool force) {
  SendRoundedExposure(force);
  NotifyExposure();
}

HRESULT PLHlperBase::PutExpoTime(uint32_t us) {
  if (us < expoRange.min || us > expoRange.max) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  {
    // The pipeline's value and its sensor write are one step under the
    // sequence lock, which the grab thread's automatic step holds too: an
    // automatic change cannot land between them and leave the sensor with
    // a value the pipeline no longer has.
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    if (!ImagePipeline::SetExpoTime(p, us)) return E_FAIL;
    {
      std::lock_guard<std::recursive_mutex> lock(exposureLock);
      // The requested time, not the rounded one, is remembered for the mode the camera is in.
      if (InTriggerMode())
        triggerModeTime = us;
      else
        videoModeTime = us;
    }
    SendRoundedExposure(false);
  }
  // Comes after the block, so the callback runs once this method has released its locks.
  NotifyExposure();
  return S_OK;
}

HRESULT PLHlperBase::PutExpoAGain(uint16_t percent) {
  // Zero is refused on its own account, since a model whose range starts at 0 would otherwise let
  // it through.
  if (percent < gainRange.min || percent > gainRange.max || percent == 0) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  {
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    if (!ImagePipeline::SetExpoAGain(p, percent)) return E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(exposureLock);
    if (percent != sensorGain) {
      sensorGain = percent;
      SendGain(percent);
    }
  }
  NotifyExposure();
  return S_OK;
}

// The sensor's half of an automatic step: the time is taken from the pipeline's settings, the gain
// from the argument. Each is sent only if it differs from the last one sent, and one notification
// covers both.
void PLHlperBase::OnExposureChanged(uint16_t gain) {
  // The gain comes from the automatic-exposure step: kept inside the model's
  // range, so a zero never reaches the gain conversion.
  gain = Clamp<uint16_t>(gain, std::max<uint16_t>(1, gainRange.min), std::max<uint16_t>(1, gainRange.max));
  {
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    std::lock_guard<std::recursive_mutex> lock(exposureLock);
    SendRoundedExposure(false);
    if (gain != sensorGain) {
      sensorGain = gain;
      SendGain(gain);
    }
  }
  NotifyExposure();
}

// A plain function pointer cannot carry an object, so PutAutoExpoEnable registers this relay
// together with `this`.
void PLHlperBase::OnAutoExposure(uint16_t gain, void* helper) {
  if (helper) static_cast<PLHlperBase*>(helper)->OnExposureChanged(gain);
}

// Sends time and gain without comparing them to the last values sent; StartPipeline uses it to
// bring the sensor to the new pipeline's settings. Listeners are told after each of the two.
void PLHlperBase::SendExposureAndGain() {
  PipelineRef p = Pipeline();
  if (!p) return;
  {
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    std::lock_guard<std::recursive_mutex> lock(exposureLock);
    SendRoundedExposure(true);
  }
  NotifyExposure();
  {
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    std::lock_guard<std::recursive_mutex> lock(exposureLock);
    uint16_t g = Clamp<uint16_t>(p->settings.gain, std::max<uint16_t>(1, gainRange.min),
                                 std::max<uint16_t>(1, gainRange.max));
    sensorGain = g;
    SendGain(g);
  }
  NotifyExposure();
}

HRESULT PLHlperBase::PutAutoExpoEnable(int32_t on) {
  PipelineRef p = Pipeline();
  if (!p) return E_UNEXPECTED;
  ImagePipeline::SetAutoExposure(p, on, &PLHlperBase::OnAutoExposure, this);
  // The fallback rounding applies only while automatic exposure is off, so the switch alone can
  // change the sensor time: 24000 in mode 1 becomes 20000 when it is turned off.
  if (flags & 0x1) {
    if (ResendRoundedExposure()) NotifyExposure();
  }
  return S_OK;
}

HRESULT PLHlperBase::PutHZ(uint32_t mode) {
  if (mode >= 3) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  // A missing pipeline, a model without anti-flicker and an unchanged mode all count as success
  // with nothing to do.
  if (!p || !p->antiFlicker || p->settings.flickerMode == static_cast<int32_t>(mode)) return S_OK;
  {
    // The change object lives only for this block, so it is gone before the new time goes to the
    // sensor.
    ImagePipeline::SettingsChange change(p);
    p->settings.flickerMode = static_cast<int32_t>(mode);
  }
  // With automatic exposure on, the fallback rounding ignores the mode, so there is nothing to
  // resend.
  if (!p->settings.aeEnable) {
    if (ResendRoundedExposure()) NotifyExposure();
  }
  return S_OK;
}

// Zero means no limit. The limits are stored even without a pipeline, because CreatePipeline calls
// this again with the stored values.
void PLHlperBase::PutMaxAutoExpoTimeAGain(uint32_t time, uint16_t gain) {
  maxAutoExpoTime = time ? std::min(time, expoRange.max) : 0;
  maxAutoExpoGain = gain ? std::min(gain, gainRange.max) : 0;
  PipelineRef p = Pipeline();
  if (!p) return;
  std::lock_guard<std::mutex> lock(p->settingsLock);
  if (maxAutoExpoTime) {
    // Within one pipeline the ceiling only comes down: with aeExpMax at 5000, a limit of 9000
    // leaves 5000. A limit at or below aeExpMin is not applied, which keeps the range from
    // collapsing.
    const uint32_t t = std::min(maxAutoExpoTime, p->aeExpMax);
    if (t > p->aeExpMin) p->aeExpMax = t;
  }
  if (maxAutoExpoGain) {
    const uint16_t g = std::min(maxAutoExpoGain, p->aeGainMax);
    if (g > p->aeGainMin) p->aeGainMax = g;
  }
}

// ---------------------------------------------------------------------------
// Pipeline lifetime

PipelineRef PLHlperBase::Pipeline() const {
  // The reference is made under the swap lock, so it cannot meet a slot that is being replaced.
  // The 8-bit pipeline is preferred if both slots are filled.
  std::lock_guard<std::mutex> lock(pipelineSwap_);
  return PipelineRef(pipeline8_ ? pipeline8_ : pipeline16_);
}

PipelineRef PLHlperBase::Pipeline8() const {
  std::lock_guard<std::mutex> lock(pipelineSwap_);
  return PipelineRef(pipeline8_);
}

PipelineRef PLHlperBase::Pipeline16() const {
  std::lock_guard<std::mutex> lock(pipelineSwap_);
  return PipelineRef(pipeline16_);
}

// Emptying the slot first means that new callers find no pipeline while the old one shuts down. It
// is also called for a depth that has none, and Shutdown then gets null. The pipeline is freed
// through the owner's deleter when its last owner lets go.
void PLHlperBase::RetirePipeline(bool sixteen) {
  std::shared_ptr<ImagePipeline> gone;
  {
    std::lock_guard<std::mutex> lock(pipelineSwap_);
    gone.swap(sixteen ? pipeline16_ : pipeline8_);
  }
  // Out of the swap lock: the shutdown waits for a frame in progress.
  ImagePipeline::Shutdown(gone.get());
}

bool PLHlperBase::IsHighBitDepth() const {
  PipelineRef p = Pipeline();
  if (!(flags & 0xF000) || !p || !p->highBitDepth) return false;
  // The grab thread asks before every frame while a caller's thread may load
  // a parameter group or switch the depth; the setters write the option bits
  // under the settings lock. Never called with that lock held.
  std::lock_guard<std::mutex> lock(p->settingsLock);
  return (p->settings.optionBits & kOptionHighBitDepth) != 0;
}

void PLHlperBase::CreatePipeline(bool deep, const PipelineSettings* settings, uint32_t previewDemosaic,
                                 uint32_t stillDemosaic) {
  // A request for 16 bits falls back to 8 on a model with none of the 0xF000 bits.
  const bool sixteen = (flags & 0xF000) && deep;
  GainRange gr{std::max<uint16_t>(1, gainRange.min), std::max<uint16_t>(1, gainRange.max),
               Clamp<uint16_t>(gainRange.def, std::max<uint16_t>(1, gainRange.min), std::max<uint16_t>(1, gainRange.max))};
  ExposureRange er{expoRange.min, expoRange.max, Clamp(expoRange.def, expoRange.min, expoRange.max)};
  // Settings from outside (a parameter group, a copy of another pipeline)
  // are sanitised first: no NaN or zero gain goes further.
  PipelineSettings clean{};
  if (settings) {
    // The caller's settings are copied, not altered. For example, a gain of 0 becomes the range
    // minimum (at least 1) and a NaN mid-point becomes 0.125.
    clean = *settings;
    clean.gain = Clamp<uint16_t>(clean.gain, gr.min, gr.max);
    clean.exposureTime = Clamp(clean.exposureTime, er.min, er.max);
    clean.vignetteAmount = FiniteIn(clean.vignetteAmount, -100.0, 100.0, 0.0);
    clean.vignetteMidPoint = FiniteIn(clean.vignetteMidPoint, 0.0, 0.25, 0.125);
    clean.flickerMode = Clamp<int32_t>(clean.flickerMode, 0, 2);
  }
  // Points at the locals gr, er and clean and at registryPath's text; the first three exist only
  // until this method returns.
  PipelineCreateArgs a;
  a.rawKind = static_cast<int32_t>(rawKind);
  a.resolutionIndex = static_cast<int32_t>(resolutionIndex);
  // Until SetResolution has given a size, frameWidth and frameHeight are 0 and the full sensor
  // size is used.
  a.outputWidth = static_cast<int32_t>(frameWidth ? imageWidth : sensorWidth);
  a.outputHeight = static_cast<int32_t>(frameHeight ? imageHeight : sensorHeight);
  a.frameWidth = static_cast<int32_t>(frameWidth ? frameWidth : sensorWidth);
  a.frameHeight = static_cast<int32_t>(frameHeight ? frameHeight : sensorHeight);
  a.sensorWidth = static_cast<int32_t>(sensorWidth);
  a.sensorHeight = static_cast<int32_t>(sensorHeight);
  a.registryPath = registryPath.empty() ? nullptr : registryPath.c_str();
  a.gainRange = &gr;
  a.exposureRange = &er;
  a.perResolutionExposure = perResolutionExposure;
  a.settings = settings ? &clean : nullptr;
  a.sensorBits = sensorBits;
  a.tempTintMode = wbMode;
  a.colour = (flags & 0x10) ? 0 : 1;
  a.antiFlicker = (flags & 0x1) ? 1 : 0;
  a.highBitDepth = (flags & 0xF000) ? 1 : 0;
  a.defaultHighBitDepth = defaultHighBitDepth;
  a.bitDepthKey30 = static_cast<uint8_t>(QueryFlag40());
  a.cameraIsp = (flags & 0x40000) ? 1 : 0;
  a.curveAllowed = curveAllowed;
  a.workersAllowed = parallelWorkers;
  a.outputFormat = static_cast<int32_t>(outputFormat);
  ImagePipeline* made = ImagePipeline::Create(sixteen ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
  // If Create yields null, the slot holds a null pointer and Pipeline() finds nothing in it. The
  // owner also keeps `made` alive for the rest of this method, even if another thread retires the
  // slot.
  std::shared_ptr<ImagePipeline> owner(made, &ImagePipeline::Free);
  {
    std::lock_guard<std::mutex> lock(pipelineSwap_);
    (sixteen ? pipeline16_ : pipeline8_) = owner;
  }
  ImagePipeline* p = made;
  if (!p) return;
  PutMaxAutoExpoTimeAGain(maxAutoExpoTime, maxAutoExpoGain);
  p->histogramDataCallback = histogramDataFn;
  p->histogramDataContext = histogramDataContext;
  // One-push results come back through the one-shot relays, which pass
  // them on only while a request is waiting.
  p->tempTintResult = &PLHlperBase::OnTempTintResult;
  p->tempTintResultContext = this;
  p->gainResult = &PLHlperBase::OnWhiteBalanceGainResult;
  p->gainResultContext = this;
  // Values outside 1 to 3 leave the pipeline's own choice; SetResolution passes 0 for that
  // purpose.
  if (previewDemosaic >= 1 && previewDemosaic <= 3) p->videoDemosaic = static_cast<int32_t>(previewDemosaic);
  if (stillDemosaic >= 1 && stillDemosaic <= 3) p->stillDemosaic = static_cast<int32_t>(stillDemosaic);
  if (demosaicFn) {
    p->demosaicCallback = demosaicFn;
    p->demosaicContext = demosaicContext;
  }
  // Both look the pipeline up through Pipeline(), so they must run after the slot has been filled.
  ApplyWhiteBalancePreset();
  ApplyColorMatrix();
  if (!sixteen && rawLut8) ImagePipeline::SetRawLut(p, rawLut8);
  if (sixteen && rawLut16) ImagePipeline::SetRawLut(p, rawLut16);
}

void PLHlperBase::SetResolution(uint32_t index, uint32_t width, uint32_t height, uint32_t phase) {
  // Has to be asked first: the answer comes from the pipeline that is retired below.
  const bool deep = IsHighBitDepth();
  bayerPhase = phase;
  resolutionIndex = index;
  frameWidth = imageWidth = width;
  frameHeight = imageHeight = height;
  PipelineSettings copy{};
  bool haveCopy = false, levelsOnly = false;
  uint8_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  if (PipelineRef p = Pipeline()) {
    // Without a registry path the whole settings are carried over. With one, only the level range
    // is, and Create gets the path and no settings. The reference ends with this block, before the
    // pipelines are retired.
    if (registryPath.empty()) {
      ImagePipeline::GetSettings(p, &copy);
      haveCopy = true;
    } else {
      std::memcpy(low, p->settings.levelLow, 4);
      std::memcpy(high, p->settings.levelHigh, 4);
      levelsOnly = true;
    }
  }
  RetirePipeline(false);
  RetirePipeline(true);
  // The new pipeline is only created here; StartPipeline must follow to start it and to write the
  // device.
  CreatePipeline(deep, haveCopy ? &copy : nullptr, 0, 0);
  PipelineRef p = Pipeline();
  if (p && levelsOnly) ImagePipeline::SetLevelRange(p, low, high);
  if (p && (flags & 0x180000) && !registryPath.empty()) {
    // A restart keeps the exposure of the mode the camera is in: the
    // trigger-mode time while triggering, else the video-mode time.
    uint32_t t = 0;
    // Without a key the read fails and the new pipeline keeps its own time.
    if (ReadModeExpoTime(InTriggerMode() != 0, &t) == S_OK) ImagePipeline::SetExpoTime(p, t);
  }
}

void PLHlperBase::StartPipeline() {
  PipelineRef p = Pipeline();
  if (p) {
    ImagePipeline::Start(p, sharedTexture);
    p->bayerPhase = static_cast<int32_t>(bayerPhase);
    // A new pipeline does not know the relay yet; enabling again registers OnAutoExposure with
    // this helper.
    if (p->settings.aeEnable) PutAutoExpoEnable(1);
    if (flags & 0x40000)
      ImagePipeline::AttachCameraIsp(p, &PLHlperBase::IspSetMatrixRelay, &PLHlperBase::IspSetWBRelay,
                                     &PLHlperBase::IspSetLutRelay, this);
  }
  SendExposureAndGain();
  // Also makes this resolution's list the current one, which GrabAndRepairFrame uses.
  ClipDefectList(DefectRow(resolutionIndex), imageWidth, imageHeight);
  if (flags & 0x400000) PutRawBlackLevel(blackLevel);
  // The cooler is driven only if both bits are set, the same test as in PutTecEnable.
  const bool cooler = (flags & 0x20000) && (flags & 0x80);
  if (cooler && tecTarget >= -300 && tecTarget <= 300) SendTecTarget(tecTarget);
  // On a cooler model a stored speed of 0 also clears tecOn (see PutFanSpeed), so the cooler is
  // then sent as off below.
  if (flags & 0x10000) PutFanSpeed(fanSpeed);
  if (cooler) {
    if (tecOn && fanSpeed == 0) PutFanSpeed(maxFanSpeed);
    SendTecEnable(tecOn);
  }
  if (flags & 0x40000) {
    SendAWBRect();
    SendAERect();
  }
}

// ---------------------------------------------------------------------------
// On-camera image processor

void PLHlperBase::IspSetMatrixRelay(const double* matrix, void* helper) {
  if (helper && matrix) static_cast<PLHlperBase*>(helper)->IspSetMatrix(matrix);
}

void PLHlperBase::IspSetWBRelay(const int32_t* gains, void* helper) {
  if (helper && gains) static_cast<PLHlperBase*>(helper)->IspSetWB(gains);
}

void PLHlperBase::IspSetLutRelay(const uint16_t* table, void* helper) {
  // The table has one entry per raw value: 4096 for a 12-bit sensor.
  if (helper && table) static_cast<PLHlperBase*>(helper)->IspSetLut(table, 1u << static_cast<PLHlperBase*>(helper)->sensorBits);
}

namespace {

// A rectangle of the pipeline (output pixels, counted from the top) as the
// processor takes it: raw-frame pixels relative to the sensor window, whose
// rows count from the bottom. False when it reaches outside the window.
bool IspRectangle(const ImagePipeline* p, const RECT& out, const RegionRect& roi, uint32_t frameHeight,
                  uint16_t* x, uint16_t* w, uint16_t* y, uint16_t* h) {
  // The lower bound of 1 keeps the divisions below defined, and 64-bit values keep the products
  // from overflowing.
  const int64_t ow = std::max<int32_t>(1, p->outputWidth), oh = std::max<int32_t>(1, p->outputHeight);
  const int64_t rw = p->frameWidth, rh = p->frameHeight;
  const int64_t left = out.left * rw / ow, right = out.right * rw / ow;
  const int64_t top = out.top * rh / oh, bottom = out.bottom * rh / oh;
  const int64_t H = frameHeight;
  // roi counts rows from the bottom, so H - roi.top is the window's upper edge counted from the
  // top. With H = 1000, a window from 100 to 900 and a rectangle from row 200 to 400, the test
  // compares 200 with 100 and 400 with 900; y becomes 900 - 400 = 500 and h 200.
  if (left < roi.left || right > roi.right || top < H - roi.top || bottom > H - roi.bottom) return false;
  if (right < left || bottom < top) return false;
  auto u16 = [](int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); };
  *x = u16(left - roi.left);
  *w = u16(right - left);
  // The sensor sends the window's bottom row first: the rectangle's first
  // row is its bottom edge, counted up from the window's bottom edge (a
  // count from the window's top edge would wrap below zero).
  *y = u16((H - roi.bottom) - bottom);
  *h = u16(bottom - top);
  return true;
}

}  // namespace

void PLHlperBase::SendAWBRect() {
  PipelineRef p = Pipeline();
  RegionRect roi{};
  GetSensorRoi(&roi);
  // An empty region stands for the whole frame.
  if (RegionIsEmpty(roi))
    roi = RegionRect{0, 0, static_cast<int32_t>(frameWidth), static_cast<int32_t>(frameHeight)};
  uint16_t x = 0, w = 0, y = 0, h = 0;
  // A rectangle reaching outside the window is not sent, so the camera keeps what it had. Without
  // a pipeline, four zeros are sent.
  if (p && !IspRectangle(p, p->awbRectPx, roi, frameHeight, &x, &w, &y, &h)) return;
  IspSetAWBRect(x, w, y, h);
}

// Same path as SendAWBRect, but with the pipeline's exposure rectangle.
void PLHlperBase::SendAERect() {
  PipelineRef p = Pipeline();
  RegionRect roi{};
  GetSensorRoi(&roi);
  if (RegionIsEmpty(roi))
    roi = RegionRect{0, 0, static_cast<int32_t>(frameWidth), static_cast<int32_t>(frameHeight)};
  uint16_t x = 0, w = 0, y = 0, h = 0;
  if (p && !IspRectangle(p, p->aeRectPx, roi, frameHeight, &x, &w, &y, &h)) return;
  IspSetAERect(x, w, y, h);
}

void PLHlperBase::SwitchBitDepth(bool deep) {
  if (!(flags & 0xF000)) return;
  PipelineRef p = Pipeline();
  if (p && p->highBitDepth) {
    // The option bit is set before the rebuild, because RebuildPipeline copies these settings into
    // the new pipeline and IsHighBitDepth reads the bit there.
    ImagePipeline::SettingsChange change(p);
    if (deep)
      p->settings.optionBits |= kOptionHighBitDepth;
    else
      p->settings.optionBits &= ~kOptionHighBitDepth;
  }
  if (Pipeline8() && deep) {
    RebuildPipeline(true);
    OnBitDepthChanged(true);
  } else if (Pipeline16() && !deep) {
    RebuildPipeline(false);
    OnBitDepthChanged(false);
  } else {
    return;
  }
  // The number the sensor expects depends on the depth, so the stored level is converted and sent
  // again.
  if (flags & 0x400000) PutRawBlackLevel(blackLevel);
}

void PLHlperBase::RebuildPipeline(bool to16) {
  PipelineRef src = to16 ? Pipeline8() : Pipeline16();
  PipelineRef dst = to16 ? Pipeline16() : Pipeline8();
  // Does nothing without a source or when the target depth already has a pipeline, so a repeated
  // call cannot replace a running one.
  if (!src || dst) return;
  const int32_t marker = src->aeMarker;
  PipelineSettings s{};
  // Everything that must survive is read here, before the source is retired.
  ImagePipeline::GetSettings(src, &s);
  const int32_t preview = src->videoDemosaic, still = src->stillDemosaic;
  // The dark-field image and its switch belong to the camera, not to the
  // bit depth: they move into the new pipeline.
  int dfcWidth = 0, dfcHeight = 0;
  uint8_t* dfcImage = src->dfc ? src->dfc->TakeData(&dfcWidth, &dfcHeight) : nullptr;
  const bool dfcOn = src->dfc && src->dfc->Enabled();
  RetirePipeline(!to16);
  CreatePipeline(to16, &s, static_cast<uint32_t>(preview), static_cast<uint32_t>(still));
  StartPipeline();
  PipelineRef made = Pipeline();
  if (made && made->dfc) {
    // A successful SetData takes the buffer over, hence the null; otherwise it is still ours and
    // is freed below. free accepts null.
    if (dfcImage && made->dfc->SetData(dfcImage, dfcWidth, dfcHeight)) dfcImage = nullptr;
    made->dfc->SetEnabled(dfcOn);
  }
  std::free(dfcImage);
  InstallHistogramRequest();
  if (PipelineRef p = Pipeline()) {
    // The pipeline has been started by now, so the marker is written between frames.
    std::lock_guard frame(p->frameLock);
    p->aeMarker = marker;
  }
}

// ---------------------------------------------------------------------------
// Frames

int32_t PLHlperBase::GrabAndRepairFrame(RawFrameNode& frame, const CEzusb::StopProbe& stop) {
  GetFrameRoi(frame);
  frame.hasRoi = !frame.roi.IsZero();
  RegionRect rect{};
  const RegionRect* rp = nullptr;
  // rp stays null for a full frame; ReadFrame, the repair and the exposure step all receive that
  // same null.
  if (frame.hasRoi && !frame.area.IsZero()) {
    rect = ToRegion(frame.area);
    rp = &rect;
  }
  // The depth is fixed before the read and the pipeline is then chosen by it, so a switch during
  // the read cannot hand the frame to a pipeline of the other depth. If that pipeline is gone,
  // repair and automatic exposure are skipped.
  if (flags & 0xF000) frame.sample16 = IsHighBitDepth() ? 1 : 0;
  const int32_t r = ReadFrame(frame, frameWidth, frameHeight, rp, stop, 1);
  if (r != 1) return r;
  PipelineRef p = frame.sample16 ? Pipeline16() : Pipeline8();
  {
    // Held over the repair: the list must not be switched or cleared
    // underneath it.
    std::lock_guard<std::mutex> lock(defectLock);
    if (currentDefectCount && currentDefects && p)
      ImagePipeline::RepairDefectPixels(p, static_cast<int32_t>(currentDefectCount), currentDefects,
                                        static_cast<int32_t>(imageWidth), static_cast<int32_t>(imageHeight),
                                        frame.data, rp);
  }
  // Triggered frames are repaired but do not drive automatic exposure.
  if (InTriggerMode()) return 1;
  if (p) {
    RECT topDown{};
    if (rp) {
      topDown.left = rp->left;
      // Turns rows counted from the bottom into rows from the top: in a 1000-row frame, top 900
      // and bottom 100 become 100 and 900.
      topDown.top = static_cast<LONG>(frameHeight) - rp->top;
      topDown.right = rp->right;
      topDown.bottom = static_cast<LONG>(frameHeight) - rp->bottom;
    }
    // The step and the sensor writes it reports run as one sequence, so a
    // caller's exposure or gain write never interleaves with them.
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    AutoExposure(p.get(), frame.data, rp ? &topDown : nullptr);
  }
  return 1;
}

// Reads one frame into a buffer of its own, repairs it and delivers it raw or processed. A
// negative code is ReadFrame's own, -1 for no memory or a frame larger than the raw buffer, or -2
// when the stop probe ended the wait.
StillResult PLHlperBase::SnapStill(void* output, void* rawCopy, bool raw, const CEzusb::StopProbe& stop,
                                   uint32_t fw, uint32_t fh, uint32_t iw, uint32_t ih, uint32_t index) {
  StillResult res{0, 0};
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[rawBufferSize ? rawBufferSize : 1]);
  if (!buf) {
    res.code = -1;
    return res;
  }
  const bool deep = IsHighBitDepth();
  res.sample16 = deep ? 1 : 0;
  RawFrameNode node{};
  node.buffer = node.data = buf.get();
  node.sample16 = res.sample16;
  int32_t r = 0;
  // A result of 0 means no frame yet: it tries again until a frame, an error or the stop probe
  // ends the loop.
  for (;;) {
    r = ReadFrame(node, fw, fh, nullptr, stop, 0);
    if (r < 0) {
      res.code = r;
      return res;
    }
    if (r > 0) break;
    if (stop && stop()) {
      res.code = -2;
      return res;
    }
  }
  res.code = r;
  const uint32_t row = DefectRow(index);
  PipelineRef p = deep ? Pipeline16() : Pipeline8();
  {
    // The still's own list; the preview keeps its current list, so the
    // frames after a still at another size are repaired at their own places.
    std::lock_guard<std::mutex> lock(defectLock);
    DefectList* l = ClipListLocked(row, iw, ih);
    if (l && p && l->count > 0 && !l->pixels.empty())
      ImagePipeline::RepairDefectPixels(p, l->count, l->pixels.data(), static_cast<int32_t>(iw),
                                        static_cast<int32_t>(ih), buf.get(), nullptr);
  }
  // Computed in 64 bits so that large sizes do not wrap: 2000 x 1000 at 16 bits is 4000000 bytes.
  const uint64_t rawBytes = static_cast<uint64_t>(iw) * ih * BitsPerRawPixel(deep) / 8;
  if (rawBytes > rawBufferSize) {
    res.code = -1;
    return res;
  }
  if (raw) {
    if (output) std::memcpy(output, buf.get(), rawBytes);
    res.code = 1;
    return res;
  }
  // The caller's copy holds the whole frame at the depth it was read with.
  if (rawCopy) std::memcpy(rawCopy, buf.get(), rawBytes);
  if (p && ImagePipeline::ProcessStill(p, buf.get(), output, static_cast<int32_t>(fw), static_cast<int32_t>(fh),
                                       static_cast<int32_t>(iw), static_cast<int32_t>(ih)))
    res.code = 1;
  return res;
}

// ---------------------------------------------------------------------------
// Image settings forwarded to the pipeline

HRESULT PLHlperBase::PutVignetEnable(int32_t on) {
  PipelineRef p = Pipeline();
  if (!p) return E_UNEXPECTED;
  // The frame in progress reads the switch and the tables band by band.
  std::lock_guard frame(p->frameLock);
  p->settings.vignetteEnable = on;
  // The table is built for the output size and only when switching on, still under the frame lock,
  // so no frame sees the switch without its table.
  if (on) ImagePipeline::BuildVignetteTable(p, p->outputWidth, p->outputHeight);
  return S_OK;
}

HRESULT PLHlperBase::PutWhiteBalanceGain(const int32_t gains[3]) {
  // Gains and temperature/tint exclude each other: one of this method and PutTempTint always
  // answers E_NOTIMPL for a given wbMode.
  if (wbMode) return E_NOTIMPL;
  if (!gains) return E_POINTER;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  // Gains beyond +-127 are pulled to the limit, whereas PutTempTint refuses values outside its
  // range.
  const int32_t g[3] = {Clamp(gains[0], -127, 127), Clamp(gains[1], -127, 127), Clamp(gains[2], -127, 127)};
  if (!p->colour) return E_INVALIDARG;
  return ImagePipeline::SetWhiteBalanceGain(p, g) ? S_OK : E_INVALIDARG;
}

HRESULT PLHlperBase::PutTempTint(uint32_t temp, uint32_t tint) {
  if (!wbMode) return E_NOTIMPL;
  if (temp < 2000 || temp > 15000 || tint < 200 || tint > 2500) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  return ImagePipeline::SetTempTint(p, static_cast<int32_t>(temp), static_cast<int32_t>(tint)) ? S_OK : E_FAIL;
}

HRESULT PLHlperBase::PutHue(int32_t hue) {
  if (hue < -180 || hue > 180) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  // On a monochrome camera the call succeeds and changes nothing; saturation and brightness do the
  // same.
  if (!p->colour) return S_OK;
  int32_t v[ImagePipeline::kLookFields] = {};
  v[ImagePipeline::kLookHue] = hue;
  // The mask has just the hue's bit, and the other entries of v are zero fillers. The setters
  // below follow the same pattern.
  ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookHue, v);
  return S_OK;
}

HRESULT PLHlperBase::PutSaturation(int32_t saturation) {
  if (saturation < 0 || saturation > 255) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  if (!p->colour) return S_OK;
  int32_t v[ImagePipeline::kLookFields] = {};
  v[ImagePipeline::kLookSaturation] = saturation;
  ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookSaturation, v);
  return S_OK;
}

HRESULT PLHlperBase::PutBrightness(int32_t brightness) {
  if (brightness < -64 || brightness > 64) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  if (!p->colour) return S_OK;
  int32_t v[ImagePipeline::kLookFields] = {};
  v[ImagePipeline::kLookBrightness] = brightness;
  ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookBrightness, v);
  return S_OK;
}

// Unlike the three setters above, gamma is applied to monochrome cameras too.
HRESULT PLHlperBase::PutGamma(int32_t gamma) {
  if (gamma < 20 || gamma > 180) return E_INVALIDARG;
  PipelineRef p = Pipeline();
  if (!p) return E_FAIL;
  int32_t v[ImagePipeline::kLookFields] = {};
  v[ImagePipeline::kLookGamma] = gamma;
  ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookGamma, v);
  return S_OK;
}

// Without a pipeline the result is E_FAIL, but *out is still written, here with 0; GetSaturation
// uses 128.
HRESULT PLHlperBase::GetHue(int32_t* out) {
  if (!out) return E_POINTER;
  PipelineRef p = Pipeline();
  *out = p ? ImagePipeline::LookValue(p, ImagePipeline::kLookHue) : 0;
  return p ? S_OK : E_FAIL;
}

HRESULT PLHlperBase::GetSaturation(int32_t* out) {
  if (!out) return E_POINTER;
  PipelineRef p = Pipeline();
  *out = p ? ImagePipeline::LookValue(p, ImagePipeline::kLookSaturation) : 128;
  return p ? S_OK : E_FAIL;
}

HRESULT PLHlperBase::GetBrightness(int32_t* out) {
  if (!out) return E_POINTER;
  PipelineRef p = Pipeline();
  *out = p ? ImagePipeline::LookValue(p, ImagePipeline::kLookBrightness) : 0;
  return p ? S_OK : E_FAIL;
}

void PLHlperBase::InstallHistogramRequest() {
  PipelineRef p = Pipeline();
  if (!p) return;
  // The frame thread calls the function with its context: both change
  // between frames, never in the middle of one.
  std::lock_guard frame(p->frameLock);
  p->histogramCallback = histogramFn;
  p->histogramContext = histogramContext;
  p->histogramMode = histogramMode;
}

// Picks one level range for all channels from the current histogram by cutting off a share of
// about 0.006 at each end.
void PLHlperBase::LevelRangeAuto() {
  float t[4][256] = {};
  PipelineRef p = Pipeline();
  if (p) ImagePipeline::CopyHistogram(p, t[0], t[1], t[2], t[3]);
  uint8_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  // Tables grey, red, green, blue; low/high indices 0 blue, 1 green, 2 red, 3 grey.
  const int order[4] = {3, 2, 1, 0};  // blue, green, red, grey
  for (int k = 0; k < 4; ++k) {
    const float* h = t[order[k]];
    float s = 0;
    // Adds bins until taking the next one would move the sum further from 0.006. Bins 0.002,
    // 0.003, 0.004: 0.005 is nearer than 0.009, so it stops at i = 1 and low is 2. An empty
    // histogram never meets the test and keeps 0 and 255.
    for (int i = 0; i <= 254; ++i) {
      s += h[i];
      if (std::fabs(static_cast<double>(s) + h[i + 1] - 0.006) > std::fabs(static_cast<double>(s) - 0.006)) {
        low[k] = static_cast<uint8_t>(i + 1);
        break;
      }
    }
    s = 0;
    for (int i = 255; i >= 1; --i) {
      s += h[i];
      if (std::fabs(static_cast<double>(s) + h[i - 1] - 0.006) > std::fabs(static_cast<double>(s) - 0.006)) {
        high[k] = static_cast<uint8_t>(i - 1);
        break;
      }
    }
  }
  // The widest range of the four is used, so no channel is cut more than its own histogram
  // allowed.
  const uint8_t lo = std::min({low[0], low[1], low[2], low[3]});
  const uint8_t hi = std::max({high[0], high[1], high[2], high[3]});
  for (int k = 0; k < 4; ++k) {
    low[k] = lo;
    high[k] = hi;
  }
  if (p) ImagePipeline::SetLevelRange(p, low, high);  // a channel with low >= high becomes 0 / 255
}

void PLHlperBase::ApplyWhiteBalancePreset() {
  PipelineRef p = Pipeline();
  // A first gain of 0 or less means that no preset has been given.
  if (wbPresetGains[0] <= 0 || !p) return;
  // With the preset off, 256 is written instead of returning early, so gains applied before do not
  // linger.
  for (int i = 0; i < 3; ++i) p->appliedGain[i] = wbPresetOn ? wbPresetGains[i] : 256;
  ImagePipeline::UpdateWhiteBalance(p);
}

void PLHlperBase::ApplyColorMatrix() {
  PipelineRef p = Pipeline();
  if (colorMatrix[0] <= 0 || !p) return;
  // The identity is sent when the matrix is off, which replaces one applied earlier.
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (colorMatrixOn) {
    std::memcpy(m, colorMatrix, sizeof m);
    for (int r = 0; r < 3; ++r) {
      const double s = m[3 * r + 1] + m[3 * r] + m[3 * r + 2];
      // Scales a row to a sum of 1, so equal inputs keep their value: 1.5, 0.3, 0.2 adds up to 2
      // and becomes 0.75, 0.15, 0.1. Sums within 0.01 of 1 stay as they are, and a zero or
      // non-finite sum is not divided by.
      if (std::fabs(s - 1) > 0.01 && std::isfinite(s) && s != 0)
        for (int c = 0; c < 3; ++c) m[3 * r + c] /= s;
    }
  }
  ImagePipeline::SetColorMatrix(p, m);
}

// ---------------------------------------------------------------------------
// Black level, fan, cooler

int PLHlperBase::SensorDepthShift() const {
  // Tested from the lowest bit up, so the smallest depth wins if several are set. The result is
  // the number of bits above 8, and with 0x2000 BlackLevelMax is 31 << 4 = 496.
  if (flags & 0x1000) return 2;
  if (flags & 0x2000) return 4;
  if (flags & 0x4000) return 6;
  if (flags & 0x8000) return 8;
  return 0;
}

uint32_t PLHlperBase::BlackLevelMax() const { return 31u << SensorDepthShift(); }

HRESULT PLHlperBase::PutRawBlackLevel(uint32_t v) {
  if (!(flags & 0x400000)) return E_NOTIMPL;
  if (v > BlackLevelMax()) return E_INVALIDARG;
  // Always kept at the sensor's full depth, whatever the current mode; in 8-bit mode with shift 4,
  // a stored 160 is sent as 10.
  blackLevel = static_cast<uint16_t>(v);
  const uint32_t sent = IsHighBitDepth() ? v : (v >> SensorDepthShift());
  return SendBlackLevel(sent);
}

HRESULT PLHlperBase::PutBlackLevel(int32_t v) {
  if (!(flags & 0x400000)) return E_NOTIMPL;
  if (v < 0) return E_INVALIDARG;
  // Widened before the shift, so a large argument cannot overflow and slip under the limit. In
  // 8-bit mode with shift 4, 10 becomes 160.
  uint64_t raw = static_cast<uint64_t>(v);
  if (!IsHighBitDepth()) raw <<= SensorDepthShift();
  if (raw > BlackLevelMax()) return E_INVALIDARG;
  return PutRawBlackLevel(static_cast<uint32_t>(raw));
}

// Answers from the stored level without asking the device, converted to the depth in use.
HRESULT PLHlperBase::GetBlackLevel(int32_t* out) {
  if (!(flags & 0x400000)) return E_NOTIMPL;
  if (!out) return E_POINTER;
  *out = IsHighBitDepth() ? blackLevel : (blackLevel >> SensorDepthShift());
  return S_OK;
}

HRESULT PLHlperBase::PutFanSpeed(uint16_t s) {
  if (!(flags & 0x10000)) return E_NOTIMPL;
  if (s > maxFanSpeed) return E_INVALIDARG;
  fanSpeed = s;
  // The cooler is switched off before the fan is told to stop, so it does not run without a fan.
  if (s == 0 && (flags & 0x20000) && (flags & 0x80)) {
    tecOn = 0;
    SendTecEnable(0);
  }
  return SendFanSpeed(s);
}

HRESULT PLHlperBase::PutTecEnable(uint32_t on) {
  if (!((flags & 0x20000) && (flags & 0x80))) return E_NOTIMPL;
  tecOn = on;
  // The fan is started before the cooler, the reverse of the order used for stopping.
  if (on && fanSpeed == 0) PutFanSpeed(maxFanSpeed);
  return SendTecEnable(on);
}

// ---------------------------------------------------------------------------
// Registry

HRESULT PLHlperBase::ReadModeExpoTime(bool trigger, uint32_t* out) {
  if (registryPath.empty()) return E_NOTIMPL;
  auto key = reg::Key::Open(registryPath);
  if (!key) return E_NOTIMPL;
  // A missing value gives the default, and the clamp covers a stored time outside the present
  // range.
  uint32_t v = key->GetDword(trigger ? "TriggerModeTime" : "VideoModeTime").value_or(expoRange.def);
  if (out) *out = Clamp(v, expoRange.min, expoRange.max);
  return S_OK;
}

HRESULT PLHlperBase::WriteModeExpoTime(bool trigger, uint32_t value) {
  if (registryPath.empty()) return E_NOTIMPL;
  auto key = reg::Key::Create(registryPath);
  if (!key) return E_NOTIMPL;
  key->SetDword(trigger ? "TriggerModeTime" : "VideoModeTime", value);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Camera blob

void PLHlperBase::ClearDefectListsLocked() {
  // The caller holds defectLock. currentDefects points into one of these lists, so it must be
  // reset together with them.
  for (DefectList& l : defectLists) {
    l.pixels.clear();
    l.count = -1;
    l.clipped = 0;
  }
  currentDefectCount = 0;
  currentDefects = nullptr;
}

void PLHlperBase::ClearDefectLists() {
  std::lock_guard<std::mutex> lock(defectLock);
  ClearDefectListsLocked();
}

void PLHlperBase::LoadCameraBlob(const uint8_t* blob, size_t size) {
  // Decoding needs no shared state and runs before the lock is taken, so a frame repair does not
  // wait for the decompression.
  CameraBlobContents c = ParseCameraBlob(blob, size, resolutionCount);
  std::lock_guard<std::mutex> lock(defectLock);
  // Also drops the current list, because the move below would leave its pointer dangling. Repairs
  // pause until ClipDefectList selects a list again.
  ClearDefectListsLocked();
  if (c.serialPresent) {
    std::memcpy(serial, c.serial, sizeof serial);
    serial[sizeof serial - 1] = '\0';
    serialPresent = 1;
  }
  if (c.listsPresent && c.lists.size() == defectLists.size()) defectLists = std::move(c.lists);
}

// The caller holds defectLock, and the returned pointer is good only while it does. The leading ::
// picks the free function over the member of the same name.
DefectList* PLHlperBase::ClipListLocked(uint32_t index, uint32_t width, uint32_t height) {
  if (index >= defectLists.size()) return nullptr;
  DefectList& l = defectLists[index];
  ::ClipDefectList(l, static_cast<int32_t>(width), static_cast<int32_t>(height));
  return &l;
}

// Besides clipping, this selects the list that later frames are repaired with; an index past the
// table or an unread list selects none.
void PLHlperBase::ClipDefectList(uint32_t index, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(defectLock);
  DefectList* l = ClipListLocked(index, width, height);
  currentDefectCount = l && l->count > 0 ? static_cast<uint32_t>(l->count) : 0;
  currentDefects = l && !l->pixels.empty() ? l->pixels.data() : nullptr;
}

// ---------------------------------------------------------------------------
// One-shot relays

void PLHlperBase::OnTempTintResult(uint32_t temp, uint32_t tint, void* helper) {
  if (!helper) return;
  auto* h = static_cast<PLHlperBase*>(helper);
  h->tempTintResult.CallOnce(temp, tint);
}

void PLHlperBase::OnWhiteBalanceGainResult(const int32_t* gains, void* helper) {
  if (!helper) return;
  auto* h = static_cast<PLHlperBase*>(helper);
  // CallOnce uses up the waiting request, so a later result does not reach the caller again.
  h->gainsResult.CallOnce(gains);
}
