// The image pipeline object: creation, settings, persistence and setters.
#include "sdk/pipeline/image_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "sdk/pipeline/colour_temperature.h"
#include "sdk/pipeline/dark_field.h"
#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/pipeline_store.h"

// Builds the pipeline object, keeps its settings in range, saves and reloads them, and has the
// lookup tables rebuilt from them; a small auto-reset event for the worker threads comes first.
// Create fills in defaults, then applies the caller's block or reads the store, and both ways end
// in RebuildTables. Colour and tone setters go through SetLook, which parks values until
// ApplyPendingLook moves them into the settings and rebuilds the tables concerned. Where frameLock
// and settingsLock are held together, frameLock is taken first. Destroy runs Shutdown, which stops
// the workers and saves, and then Free.
void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A flag and not a count: two calls before a Wait let one Wait through.
    signalled_ = true;
  }
  cv_.notify_one();
}

// Waits for the flag and clears it under the same lock, so one Set releases one waiter. A Set that
// came earlier is not lost, and the predicate sends a spurious wake-up back to sleep.
void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

namespace {

// Indexed by outputFormat, so the order must follow the kOutput constants. Create replaces a
// format outside 0..4 before looking here.
constexpr uint8_t kBytesPerPixel[5] = {3, 6, 4, 1, 2};

// Fills the gain, tone and level tables with identity, entry v holding v, so that a table no
// builder has written yet passes samples through unchanged.
template <class T>
void InitTables(PipelineTables<T>& t, size_t n) {
  for (auto& g : t.gain) {
    g.resize(n);
    for (size_t v = 0; v < n; ++v) g[v] = static_cast<T>(v);
  }
  t.tone.resize(n);
  for (size_t v = 0; v < n; ++v) t.tone[v] = static_cast<T>(v);
  for (auto& l : t.level) {
    l.resize(n);
    for (size_t v = 0; v < n; ++v) l[v] = static_cast<T>(v);
  }
}

// NaN and out-of-range doubles from outside become something the vignette
// arithmetic can divide by.
double ClampDouble(double v, double lo, double hi, double fallback) {
  if (std::isnan(v)) return fallback;
  return std::clamp(v, lo, hi);
}

// Turns a settings rectangle, in units of kRectScale, into frame pixels. On a frame 1920 wide,
// half of kRectScale gives 960, and the full scale gives 1920, which is held to 1919. Swapped
// edges are put in order. The frame must be at least one pixel each way, or the clamp bounds would
// cross.
void PixelRectFromBlock(const int32_t* block, int32_t frameWidth, int32_t frameHeight, RECT& r) {
  auto x = [&](int32_t v) { return std::clamp(MulDiv(v, frameWidth, kRectScale), 0, frameWidth - 1); };
  auto y = [&](int32_t v) { return std::clamp(MulDiv(v, frameHeight, kRectScale), 0, frameHeight - 1); };
  r.left = x(block[0]);
  r.top = y(block[1]);
  r.right = x(block[2]);
  r.bottom = y(block[3]);
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
}

// The way back from frame pixels to kRectScale units. It divides by the frame size, which Create
// guarantees to be above zero.
void BlockFromPixelRect(const RECT& r, int32_t frameWidth, int32_t frameHeight, int32_t* block) {
  block[0] = MulDiv(r.left, kRectScale, frameWidth);
  block[1] = MulDiv(r.top, kRectScale, frameHeight);
  block[2] = MulDiv(r.right, kRectScale, frameWidth);
  block[3] = MulDiv(r.bottom, kRectScale, frameHeight);
}

// A channel whose low end is not below its high end, such as 200 and 200, is opened to 0..255; the
// other channels keep their ranges.
void ClampLevels(PipelineSettings& s) {
  for (int ch = 0; ch < 4; ++ch) {
    if (s.levelLow[ch] >= s.levelHigh[ch]) {
      s.levelLow[ch] = 0;
      s.levelHigh[ch] = 255;
    }
  }
}

// Shared by RestoreSettings and SaveSettings so both use the same name. With per-resolution
// exposure and index 2 it is "ExposureTime2".
std::string ExposureValueName(const ImagePipeline* p) {
  if (p->perResolutionExposure) return "ExposureTime" + std::to_string(p->resolutionIndex);
  return "ExposureTime";
}

}  // namespace

// Sizes, depth, ranges and table sizes are set before the settings are applied or restored,
// because those steps clamp to the ranges and write into the tables. Returns null for an empty
// frame or output and when memory runs out. The caller owns the result and ends it with Destroy,
// or with Shutdown and then Free.
ImagePipeline* ImagePipeline::Create(PipelineDepth depth, const PipelineCreateArgs& a) {
  if (a.outputWidth <= 0 || a.outputHeight <= 0) return nullptr;
  // A frame without pixels would divide by zero in every rectangle
  // conversion; refuse it like an empty output.
  if (a.frameWidth <= 0 || a.frameHeight <= 0) return nullptr;
  ImagePipeline* p = new (std::nothrow) ImagePipeline();
  if (!p) return nullptr;
  try {
    const bool deep = depth == PipelineDepth::Bits16;
    p->sixteenBit = deep;
    p->rawKind = a.rawKind;
    p->resolutionIndex = a.resolutionIndex;
    p->outputWidth = a.outputWidth;
    p->outputHeight = a.outputHeight;
    p->frameWidth = a.frameWidth;
    p->frameHeight = a.frameHeight;
    // The sensor is taken to be at least as large as the frame, whatever the caller reports.
    p->sensorWidth = std::max(a.sensorWidth, a.frameWidth);
    p->sensorHeight = std::max(a.sensorHeight, a.frameHeight);
    if (a.registryPath) p->registryPath = a.registryPath;
    p->perResolutionExposure = a.perResolutionExposure;
    p->sensorBits = a.sensorBits;
    p->tempTintMode = a.tempTintMode;
    p->colour = a.colour;
    p->antiFlicker = a.antiFlicker;
    p->bitDepthKey30 = a.bitDepthKey30;
    p->cameraIsp = a.cameraIsp;
    p->curveAllowed = a.curveAllowed;
    p->workersAllowed = a.workersAllowed;
    p->outputFormat = (a.outputFormat >= 0 && a.outputFormat <= 4) ? a.outputFormat : kOutputRgb24;
    p->bytesPerPixel = kBytesPerPixel[p->outputFormat];
    // Every table has one entry per sample value of the depth; a depth
    // outside 8..16 would index past them.
    p->sampleBits = deep ? static_cast<uint8_t>(std::clamp<int>(a.sensorBits, 8, 16)) : 8;
    p->highBitDepth = deep ? 1 : a.highBitDepth;
    p->settings.stageMask = kStageDefault;

    // The working image has three samples a pixel (four for RGB32), of the
    // pipeline's sample type. It is the caller's output only when that has
    // exactly this layout and size.
    p->workStep = p->outputFormat == kOutputRgb32 ? 4 : 3;
    const bool sameSize = a.frameWidth == a.outputWidth && a.frameHeight == a.outputHeight;
    p->workInOutput = sameSize && (deep ? p->outputFormat == kOutputRgb48
                                        : (p->outputFormat == kOutputRgb24 || p->outputFormat == kOutputRgb32));
    if (!p->workInOutput) {
      // The buffer takes the largest of three needs: the working image at frame size, the same at
      // output size, and the finished output image. The first two are counted in samples, hence
      // the doubling for 16-bit ones.
      const int64_t samples = std::max(DemosaicStride(a.frameWidth, p->workStep) * a.frameHeight,
                                       DemosaicStride(a.outputWidth, p->workStep) * a.outputHeight);
      const int64_t outBytes = DibStride(a.outputWidth, p->bytesPerPixel * 8) * a.outputHeight;
      p->resampleBuffer.resize(static_cast<size_t>(std::max(samples * (deep ? 2 : 1), outBytes)));
    }

    // Defaults.
    PipelineSettings& s = p->settings;
    s.vignetteAmount = 0.0;
    s.vignetteMidPoint = 0.125;
    const int32_t fw = a.frameWidth, fh = a.frameHeight;
    RECT centre;
    // The middle fifth of the frame: at 1920 wide it runs from 768 to 1152. RebuildTables replaces
    // both pixel rectangles with those of the settings block at the end of Create.
    centre.left = (2 * fw) / 5;
    centre.right = centre.left + fw / 5;
    centre.top = (2 * fh) / 5;
    centre.bottom = centre.top + fh / 5;
    p->aeRectPx = centre;
    p->awbRectPx = centre;
    s.hue = 0;
    s.saturation = 128;
    s.brightness = 0;
    s.contrast = 0;
    s.gamma = 100;
    s.mirror = 0;
    for (int ch = 0; ch < 4; ++ch) {
      s.levelLow[ch] = 0;
      s.levelHigh[ch] = 255;
    }
    s.aeTarget = 120;

    // Without a gain range the gain is pinned at 100, as minimum and maximum are equal.
    const GainRange g = a.gainRange ? *a.gainRange : GainRange{100, 100, 100};
    const ExposureRange e = a.exposureRange ? *a.exposureRange : ExposureRange{1, 1000000, 10000};
    s.gain = p->lastGain = p->gainDefault = g.def;
    // Sorted, because std::clamp needs its lower bound not above the upper one and later calls
    // pass these directly. The same holds for the exposure limits below.
    p->gainMin = p->aeGainMin = std::min(g.min, g.max);
    p->gainMax = p->aeGainMax = std::max(g.min, g.max);
    s.exposureTime = p->lastExposure = p->expDefault = e.def;
    p->expMin = p->aeExpMin = std::min(e.min, e.max);
    p->expMax = p->aeExpMax = std::max(e.min, e.max);

    s.wbTemp = 6503;
    s.wbTint = 1000;
    // The tables cover every value of the sample type and not just sampleBits, so a sample above
    // the depth still indexes inside them.
    const size_t n = deep ? 65536 : 256;
    if (deep) {
      InitTables(p->tables16, n);
    } else {
      InitTables(p->tables8, n);
    }
    for (auto& l : p->luma) l.resize(n);
    p->yuvTable.resize(n);
    // The three weights add up to 1, so equal red, green and blue give back their own value as
    // grey, apart from rounding. In yuvTable 16 maps to 0 and 235 to 254, and 0 gives -18: entries
    // can be negative.
    for (size_t v = 0; v < n; ++v) {
      p->luma[0][v] = 0.299 * static_cast<double>(v);
      p->luma[1][v] = 0.587 * static_cast<double>(v);
      p->luma[2][v] = 0.114 * static_cast<double>(v);
      p->yuvTable[v] = static_cast<int32_t>((static_cast<double>(v) - 16.0) * 1.164);
    }

    // One entry per frame pixel; the cast comes before the product so that it is computed in
    // size_t.
    p->vignetteDistance.resize(static_cast<size_t>(fw) * fh);
    // Half the frame diagonal, the largest distance from the centre. A 1600 x 1200 frame gives
    // 1000, and the extra entry makes room for radii 0 to 1000.
    const double half = std::sqrt(static_cast<double>(fw) * fw / 4.0 + static_cast<double>(fh) * fh / 4.0);
    p->vignetteGain.resize(static_cast<size_t>(std::lround(half)) + 1);
    s.flickerMode = 2;
    p->dfc = new IDfcBaseImpl();
    p->dfc->SetSize(a.outputWidth, a.outputHeight);

    // A caller's block takes the place of the stored values; the store is not read in that case.
    if (a.settings) {
      ApplySettings(p, a.settings);
    } else {
      // Must come before RestoreSettings, which takes the current bit as the default when the
      // store has no value.
      if (p->highBitDepth && a.defaultHighBitDepth && p->bitDepthKey30) s.optionBits |= kOptionHighBitDepth;
      RestoreSettings(p);
    }
  } catch (const std::bad_alloc&) {
    // The pipeline holds dfc by a plain pointer, so it has to be deleted while p still exists, as
    // in Free.
    delete p->dfc;
    delete p;
    return nullptr;
  }
  return p;
}

void ImagePipeline::Destroy(ImagePipeline* p) {
  Shutdown(p);
  Free(p);
}

// Ends the work but keeps the object for Free. The exclusive use lock comes before the frame lock.
// Pending look values are moved into the settings first, since SaveSettings writes from the
// settings and would miss them.
void ImagePipeline::Shutdown(ImagePipeline* p) {
  if (!p) return;
  // Wait for any frame, still or repair in progress on another thread.
  std::unique_lock<std::shared_mutex> use(p->useLock);
  std::lock_guard frame(p->frameLock);
  // Values still on their way to the store land before the last save (the
  // save flushes them). Not before the frame lock: a frame in progress may
  // hand it a one-push result. The store itself stays until the pipeline is
  // freed, for a caller that still holds the pipeline.
  ApplyPendingLook(p);  // kept with the rest below
  // Lowered before the events are set, so that a worker woken by its event can find the flag
  // already down.
  p->workersRunning = 0;
  for (uint32_t i = 0; i < p->workerCount; ++i) {
    if (p->startEvents[i]) p->startEvents[i]->Set();
    if (p->doneEvents[i]) p->doneEvents[i]->Set();
    if (p->workerThreads[i].joinable()) p->workerThreads[i].join();
  }
  // With the count at zero a second Shutdown has no threads left to join.
  p->workerCount = 0;
  SaveSettings(p);
  StopOcl(p);
}

// Shutdown has to come first: it joins the worker threads and saves, and nothing here does either.
void ImagePipeline::Free(ImagePipeline* p) {
  if (!p) return;
  p->lookStore.reset();
  delete p->dfc;
  delete p;
}

namespace {

// Rows are indexed by the kLook constants and repeat the limits in ApplySettings and
// RestoreSettings; change them together.
constexpr int32_t kLookRange[ImagePipeline::kLookFields][2] = {
    {2000, 15000}, {200, 2500}, {-180, 180}, {0, 255}, {-64, 64}, {-100, 100}, {20, 180}};

// Returns a reference so that one mapping serves reading and writing. Any field not listed lands
// on gamma, so a new field needs its own case.
int32_t& LookSetting(PipelineSettings& s, int field) {
  switch (field) {
    case ImagePipeline::kLookTemp: return s.wbTemp;
    case ImagePipeline::kLookTint: return s.wbTint;
    case ImagePipeline::kLookHue: return s.hue;
    case ImagePipeline::kLookSaturation: return s.saturation;
    case ImagePipeline::kLookBrightness: return s.brightness;
    case ImagePipeline::kLookContrast: return s.contrast;
    default: return s.gamma;
  }
}

}  // namespace

// Copies the settings as a caller should see them: pending look values overlay the stored ones,
// and the rectangles and gains are filled in from where the pipeline really keeps them.
int ImagePipeline::GetSettings(const ImagePipeline* p, PipelineSettings* out) {
  if (!p || !out) return 0;
  {
    // One consistent copy: the grab thread's exposure step and the colour
    // sliders write under this lock. Values a slider asked for during the
    // last frame count already.
    std::lock_guard<std::mutex> lock(p->settingsLock);
    *out = p->settings;
    for (int f = 0; f < kLookFields; ++f)
      if (p->pendingLookMask & (1u << f)) LookSetting(*out, f) = p->pendingLook[f];
  }
  // The rectangle setters change the pixel rectangles and leave the settings block alone, so the
  // block's fields are made afresh here.
  BlockFromPixelRect(p->aeRectPx, p->frameWidth, p->frameHeight, out->aeRect);
  BlockFromPixelRect(p->awbRectPx, p->frameWidth, p->frameHeight, out->awbRect);
  // Without temperature and tint these two fields carry the gains: red in the low 16 bits of
  // wbTemp, green in the high 16, blue in wbTint. Red 128 and green 130 pack to 8519808.
  // RebuildTables unpacks them when such a block is applied.
  if (!p->tempTintMode) {
    out->wbTemp = static_cast<int32_t>((static_cast<uint32_t>(p->wbGain[0]) & 0xFFFFu) |
                                       (static_cast<uint32_t>(p->wbGain[1]) << 16));
    out->wbTint = p->wbGain[2];
  }
  return 1;
}

// Works on a local copy, so all corrections are finished before the live settings change, and the
// caller's block stays as it was.
int ImagePipeline::ApplySettings(ImagePipeline* p, const PipelineSettings* in) {
  if (!p || !in) return 0;
  PipelineSettings s = *in;
  s.aeTarget = static_cast<uint8_t>(std::clamp<int>(s.aeTarget, 16, 220));
  if (p->colour) {
    s.hue = std::clamp(s.hue, -180, 180);
    s.saturation = std::clamp(s.saturation, 0, 255);
    s.brightness = std::clamp(s.brightness, -64, 64);
    // Clamped in this mode only. In the other one wbTemp holds two packed gains, and a limit of
    // 15000 would destroy them.
    if (p->tempTintMode) {
      s.wbTemp = std::clamp(s.wbTemp, 2000, 15000);
      s.wbTint = std::clamp(s.wbTint, 200, 2500);
    }
  } else {
    // A camera without colour gets fixed neutral values, whatever the block says.
    s.hue = 0;
    s.saturation = 128;
    s.brightness = 0;
    s.wbTemp = 6503;
    s.wbTint = 1000;
    s.chrome = 1;
  }
  s.contrast = std::clamp(s.contrast, -100, 100);
  s.gamma = std::clamp(s.gamma, 20, 180);
  // NaN would pass through std::clamp, so it is replaced by the default first.
  s.vignetteAmount = ClampDouble(s.vignetteAmount, -100.0, 100.0, 0.0);
  s.vignetteMidPoint = ClampDouble(s.vignetteMidPoint, 0.0, 0.25, 0.125);
  // A block from a parameter group or another model may carry values this
  // camera cannot run with: keep exposure and gain in the model's range (a
  // zero gain would reach the auto-exposure divisions), the level ranges
  // non-empty (the level tables divide by high - low) and a known flicker
  // mode.
  s.gain = std::clamp(s.gain, p->gainMin, p->gainMax);
  s.exposureTime = std::clamp(s.exposureTime, p->expMin, p->expMax);
  ClampLevels(s);
  if (s.flickerMode < 0 || s.flickerMode > 2) s.flickerMode = 2;
  s.reserved = 0;
  // A block applied while the camera streams lands between two frames; the
  // grab thread's exposure step reads it under its own lock.
  std::lock_guard frame(p->frameLock);
  {
    // Settings and the last gain and exposure change under one lock, so a reader holding it sees
    // them agree.
    std::lock_guard<std::mutex> lock(p->settingsLock);
    p->settings = s;
    p->pendingLookMask = 0;  // the block is the newer word
    p->lastGain = s.gain;
    p->lastExposure = s.exposureTime;
  }
  // Still under the frame lock, but after settingsLock is released. A block from outside may carry
  // packed gains, hence true.
  RebuildTables(p, true);
  return 1;
}

// Derives the pixel rectangles, gains and tables from the settings. It takes no lock itself, so
// with frames running the caller must hold frameLock. It overwrites the pixel rectangles, so the
// rectangles in the block must be current.
int ImagePipeline::RebuildTables(ImagePipeline* p, bool unpackGains) {
  if (!p) return 0;
  PixelRectFromBlock(p->settings.aeRect, p->frameWidth, p->frameHeight, p->aeRectPx);
  PixelRectFromBlock(p->settings.awbRect, p->frameWidth, p->frameHeight, p->awbRectPx);
  if (p->tempTintMode) {
    TempTintToIntGains(p->settings.wbTemp, p->settings.wbTint, p->wbGain);
  } else {
    // RestoreSettings passes false because it has read the gains straight into wbGain; unpacking
    // would overwrite them with bits of wbTemp.
    if (unpackGains) {
      p->wbGain[0] = p->settings.wbTemp & 0xFFFF;
      p->wbGain[1] = static_cast<int32_t>(static_cast<uint32_t>(p->settings.wbTemp) >> 16);
      p->wbGain[2] = p->settings.wbTint;
    }
    // Keeps each gain within 1..255: 0 becomes 1 and 300 becomes 255.
    for (int32_t& g : p->wbGain) {
      if (g <= 0) g = 1;
      if (g >= 256) g = 255;
    }
  }
  BuildLevelTables(p);
  UpdateWhiteBalance(p);
  BuildColorTables(p);
  BuildToneTable(p);
  if (p->settings.vignetteEnable) BuildVignetteTable(p, p->frameWidth, p->frameHeight);
  return 1;
}

// Reads the settings from the store, or takes defaults where a value or the whole store is absent,
// then rebuilds the tables.
int ImagePipeline::RestoreSettings(ImagePipeline* p) {
  if (!p) return 0;
  std::unique_ptr<PipelineStore> store;
  if (!p->registryPath.empty()) store = GetPipelineStoreOpener()(p->registryPath, false);
  // A stored value is clamped and a missing one gives the default: a target of 250 comes back as
  // 220, none at all as 120.
  auto readU = [&](const std::string& name, uint32_t def, uint32_t lo, uint32_t hi) -> uint32_t {
    std::optional<uint32_t> v = store ? store->GetDword(name) : std::nullopt;
    return v ? std::clamp(*v, lo, hi) : def;
  };
  // Stored values are unsigned, so they are turned back to signed before the clamp. 0xFFFFFFF6 is
  // -10; clamped unsigned, it would end at the upper limit.
  auto readS = [&](const std::string& name, int32_t def, int32_t lo, int32_t hi) -> int32_t {
    std::optional<uint32_t> v = store ? store->GetDword(name) : std::nullopt;
    return v ? std::clamp(static_cast<int32_t>(*v), lo, hi) : def;
  };
  PipelineSettings& s = p->settings;
  s.aeEnable = readS("AutoExposureEnable", p->tempTintMode ? 1 : 0, 0, 1);
  s.aeTarget = static_cast<uint8_t>(readU("AutoExposureTarget", 120, 16, 220));
  {
    // Both values are read before the lock is taken, so the lock is not held during store access.
    const uint32_t t = readU(ExposureValueName(p), p->expDefault, p->expMin, p->expMax);
    const uint16_t g = static_cast<uint16_t>(readU("ExposureAGain", p->gainDefault, p->gainMin, p->gainMax));
    std::lock_guard<std::mutex> lock(p->settingsLock);
    s.exposureTime = p->lastExposure = t;
    s.gain = p->lastGain = g;
  }
  if (p->colour) {
    if (p->tempTintMode) {
      s.wbTemp = static_cast<int32_t>(readU("WhiteBalanceTemp", 6503, 2000, 15000));
      s.wbTint = static_cast<int32_t>(readU("WhiteBalanceTint", 1000, 200, 2500));
    } else {
      // The store keeps gains as offsets: -127..127 plus 128 gives 1..255, and a missing value
      // gives 128. SaveSettings takes the 128 off again.
      p->wbGain[0] = readS("WBGainR", 0, -127, 127) + 128;
      p->wbGain[1] = readS("WBGainG", 0, -127, 127) + 128;
      p->wbGain[2] = readS("WBGainB", 0, -127, 127) + 128;
    }
    s.hue = readS("Hue", 0, -180, 180);
    s.saturation = readS("Saturation", 128, 0, 255);
    s.brightness = readS("Brightness", 0, -64, 64);
    s.chrome = readS("MonochromeEnable", 0, 0, 1);
  } else {
    s.wbTemp = 6503;
    s.wbTint = 1000;
    s.hue = 0;
    s.saturation = 128;
    s.brightness = 0;
    s.chrome = 1;
  }
  s.contrast = readS("Contrast", 0, -100, 100);
  s.gamma = readS("Gamma", 100, 20, 180);
  s.mirror = static_cast<int32_t>(readU("MirrorDirection", 0, 0, 5));
  static const char* const kAe[4] = {"AERectLeft", "AERectTop", "AERectRight", "AERectBottom"};
  static const char* const kAwb[4] = {"AWBRectLeft", "AWBRectTop", "AWBRectRight", "AWBRectBottom"};
  static const int32_t kRectDefault[4] = {4000000, 4000000, 6000000, 6000000};
  for (int i = 0; i < 4; ++i) s.aeRect[i] = readS(kAe[i], kRectDefault[i], 0, kRectScale);
  for (int i = 0; i < 4; ++i) s.awbRect[i] = readS(kAwb[i], kRectDefault[i], 0, kRectScale);
  if (p->antiFlicker) s.flickerMode = static_cast<int32_t>(readU("HZ50", static_cast<uint32_t>(s.flickerMode), 0, 2));
  auto bit = [&](const char* name, uint32_t mask) {
    // The current bit is the default, so a missing value leaves the option as Create set it.
    const uint32_t v = readU(name, (s.optionBits & mask) ? 1 : 0, 0, 1);
    s.optionBits = v ? (s.optionBits | mask) : (s.optionBits & ~mask);
  };
  bit("Negative", kOptionNegative);
  bit("AGain", kOptionKeepGain);
  if (p->highBitDepth) bit(p->bitDepthKey30 ? "BitDepth30" : "BitDepth20", kOptionHighBitDepth);
  RebuildTables(p, false);
  return 1;
}

// Writes the settings to the store under the names RestoreSettings reads. No path, or a store that
// cannot be opened, still returns 1. Level ranges and vignette values are not among those written.
int ImagePipeline::SaveSettings(ImagePipeline* p) {
  if (!p) return 0;
  if (p->registryPath.empty()) return 1;
  // A white-balance value still on its way would otherwise land after
  // these and undo them.
  std::call_once(p->lookStoreOnce, [p] { p->lookStore = std::make_unique<DeferredDwordWriter>(p->registryPath); });
  // The writer is created under the same once flag as in KeepWhiteBalance, so both use a single
  // one whichever runs first.
  if (p->lookStore) p->lookStore->Flush();
  std::unique_ptr<PipelineStore> store = GetPipelineStoreOpener()(p->registryPath, true);
  if (!store) return 1;
  // A caller's setter and the grab thread's exposure step change the values
  // on their own threads meanwhile: they are written from one copy, taken
  // under their lock.
  PipelineSettings s;
  {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    // Brings the block's rectangles up to date with the pixel ones, which the setters change,
    // before the copy is taken.
    BlockFromPixelRect(p->aeRectPx, p->frameWidth, p->frameHeight, p->settings.aeRect);
    BlockFromPixelRect(p->awbRectPx, p->frameWidth, p->frameHeight, p->settings.awbRect);
    s = p->settings;
  }
  // Negative values are stored as their 32-bit pattern, -10 as 0xFFFFFFF6, which readS in
  // RestoreSettings turns back.
  auto put = [&](const std::string& name, int64_t v) { store->SetDword(name, static_cast<uint32_t>(v)); };
  put("AutoExposureEnable", s.aeEnable);
  put("AutoExposureTarget", s.aeTarget);
  put(ExposureValueName(p), s.exposureTime);
  put("ExposureAGain", s.gain);
  if (p->colour) {
    if (p->tempTintMode) {
      put("WhiteBalanceTemp", s.wbTemp);
      put("WhiteBalanceTint", s.wbTint);
    } else {
      put("WBGainR", p->wbGain[0] - 128);
      put("WBGainG", p->wbGain[1] - 128);
      put("WBGainB", p->wbGain[2] - 128);
    }
    put("Hue", s.hue);
    put("Saturation", s.saturation);
    put("Brightness", s.brightness);
  }
  put("Contrast", s.contrast);
  put("Gamma", s.gamma);
  if (p->colour) put("MonochromeEnable", s.chrome);
  put("MirrorDirection", s.mirror);
  put("AERectLeft", s.aeRect[0]);
  put("AERectTop", s.aeRect[1]);
  put("AERectRight", s.aeRect[2]);
  put("AERectBottom", s.aeRect[3]);
  put("AWBRectLeft", s.awbRect[0]);
  put("AWBRectTop", s.awbRect[1]);
  put("AWBRectRight", s.awbRect[2]);
  put("AWBRectBottom", s.awbRect[3]);
  // Written under the same condition as it is read, so a camera without this feature leaves the
  // stored value alone.
  if (p->antiFlicker) put("HZ50", s.flickerMode);
  put("Negative", (s.optionBits & kOptionNegative) ? 1 : 0);
  put("AGain", (s.optionBits & kOptionKeepGain) ? 1 : 0);
  if (p->highBitDepth) put(p->bitDepthKey30 ? "BitDepth30" : "BitDepth20", (s.optionBits & kOptionHighBitDepth) ? 1 : 0);
  return 1;
}

// ---- setters ----

int ImagePipeline::SetRawLut(ImagePipeline* p, const void* table) {
  if (!p) return 0;
  // With OpenCL active the pointer and its change flag are set under tableLock, so a reader
  // holding that lock sees both together. The table itself is not copied, so it has to stay valid
  // while the pipeline uses it.
  if (p->oclActive) {
    std::lock_guard<std::mutex> lock(p->tableLock);
    p->rawLut = table;
    p->oclChanged[4] = 1;
  } else {
    p->rawLut = table;
  }
  return 1;
}

int ImagePipeline::SetColorMatrix(ImagePipeline* p, const double* matrix) {
  if (!p || !matrix) return 0;
  std::lock_guard frame(p->frameLock);
  // An entry that is not finite falls back to the identity matrix: indexes 0, 4 and 8 are the
  // diagonal and become 1, the rest 0.
  for (int i = 0; i < 9; ++i) p->colorMatrix[i] = std::isfinite(matrix[i]) ? matrix[i] : (i % 4 == 0 ? 1.0 : 0.0);
  BuildColorTables(p);
  p->matrixOn = 1;
  return 1;
}

namespace {
// Checks a rectangle in output pixels. Empty or reversed ones are refused, and the right and
// bottom edges must be pixels inside the output: at 1920 wide, right may be at most 1919.
bool RectValid(const ImagePipeline* p, const RECT* r) {
  return r->left >= 0 && r->left < r->right && r->right < p->outputWidth && r->top >= 0 && r->top < r->bottom &&
         r->bottom < p->outputHeight;
}
// Scales output pixels to frame pixels, with the product in 64 bits so it cannot overflow. With an
// output of 1920 and a frame of 3840, 1000 becomes 2000.
RECT ToFrame(const ImagePipeline* p, const RECT& r) {
  auto sx = [&](int32_t v) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * p->frameWidth / p->outputWidth);
  };
  auto sy = [&](int32_t v) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * p->frameHeight / p->outputHeight);
  };
  return RECT{sx(r.left), sy(r.top), sx(r.right), sy(r.bottom)};
}
// The reverse of ToFrame. Both cut off fractions, so a rectangle may come back slightly smaller
// than it was set: with a frame of 960 and an output of 1920, 101 is stored as 50 and read as 100.
RECT ToOutput(const ImagePipeline* p, const RECT& r) {
  auto sx = [&](int32_t v) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * p->outputWidth / p->frameWidth);
  };
  auto sy = [&](int32_t v) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * p->outputHeight / p->frameHeight);
  };
  return RECT{sx(r.left), sy(r.top), sx(r.right), sy(r.bottom)};
}
}  // namespace

// Takes output pixels and stores frame pixels. A rectangle RectValid refuses changes nothing and
// returns 0.
int ImagePipeline::SetAERect(ImagePipeline* p, const RECT* rect) {
  if (!p || !rect || !RectValid(p, rect)) return 0;
  std::lock_guard frame(p->frameLock);
  std::lock_guard<std::mutex> grab(p->settingsLock);  // the exposure step reads it on the grab thread
  p->aeRectPx = ToFrame(p, *rect);
  return 1;
}

int ImagePipeline::SetAWBRect(ImagePipeline* p, const RECT* rect) {
  if (!p || !rect || !RectValid(p, rect)) return 0;
  std::lock_guard frame(p->frameLock);
  p->awbRectPx = ToFrame(p, *rect);
  return 1;
}

// Sets one rectangle for both exposure and white balance, under the locks SetAERect uses.
int ImagePipeline::SetAuxRect(ImagePipeline* p, const RECT* rect) {
  if (!p || !rect || !RectValid(p, rect)) return 0;
  std::lock_guard frame(p->frameLock);
  std::lock_guard<std::mutex> grab(p->settingsLock);
  p->aeRectPx = ToFrame(p, *rect);
  p->awbRectPx = p->aeRectPx;
  return 1;
}

int ImagePipeline::GetAERect(const ImagePipeline* p, RECT* rect) {
  if (!p || !rect) return 0;
  *rect = ToOutput(p, p->aeRectPx);
  return 1;
}

int ImagePipeline::GetAWBRect(const ImagePipeline* p, RECT* rect) {
  if (!p || !rect) return 0;
  *rect = ToOutput(p, p->awbRectPx);
  return 1;
}

// The array has a slot for each look field, but SetLook reads just those named in the mask and
// clamps them, so no range check is needed here.
int ImagePipeline::SetContrastGamma(ImagePipeline* p, int32_t contrast, int32_t gamma) {
  if (!p) return 0;
  int32_t v[kLookFields] = {};
  v[kLookContrast] = contrast;
  v[kLookGamma] = gamma;
  SetLook(p, (1u << kLookContrast) | (1u << kLookGamma), v);
  return 1;
}

void ImagePipeline::SetLevelRange(ImagePipeline* p, const uint8_t* low, const uint8_t* high) {
  if (!p || !low || !high) return;
  std::lock_guard frame(p->frameLock);
  for (int ch = 0; ch < 4; ++ch) {
    // The rule of ClampLevels, tested on the caller's values: low must be below high, or the
    // channel is opened to 0..255.
    const bool ok = low[ch] < high[ch];
    p->settings.levelLow[ch] = ok ? low[ch] : 0;
    p->settings.levelHigh[ch] = ok ? high[ch] : 255;
  }
  BuildLevelTables(p);
}

int ImagePipeline::SetVignette(ImagePipeline* p, double amount, double midPoint) {
  if (!p) return 0;
  std::lock_guard frame(p->frameLock);
  // NaN keeps the present value here, where ApplySettings would go back to the default.
  p->settings.vignetteAmount = ClampDouble(amount, -100.0, 100.0, p->settings.vignetteAmount);
  p->settings.vignetteMidPoint = ClampDouble(midPoint, 0.0, 0.25, p->settings.vignetteMidPoint);
  // With the vignette off the numbers are just kept; RebuildTables uses them once it finds the
  // stage enabled.
  if (p->settings.vignetteEnable) BuildVignetteTable(p, p->frameWidth, p->frameHeight);
  return 1;
}

int ImagePipeline::SetTempTint(ImagePipeline* p, int32_t temp, int32_t tint) {
  if (!p) return 0;
  // Without colour there is nothing to set, and the call still counts as success.
  if (!p->colour) return 1;
  int32_t v[kLookFields] = {};
  // SetLook clamps as well, but the same numbers go straight to the store below and must be in
  // range there too.
  v[kLookTemp] = std::clamp(temp, 2000, 15000);
  v[kLookTint] = std::clamp(tint, 200, 2500);
  SetLook(p, (1u << kLookTemp) | (1u << kLookTint), v);
  KeepWhiteBalance(p, "WhiteBalanceTemp", v[kLookTemp]);
  KeepWhiteBalance(p, "WhiteBalanceTint", v[kLookTint]);
  return 1;
}

// Kept at once, but neither under the frame lock nor on the caller's
// thread: the store writes its file through to the disk, which may take
// longer than a slider step or a frame.
void ImagePipeline::KeepWhiteBalance(ImagePipeline* p, const char* name, int32_t value) {
  if (!p || p->registryPath.empty()) return;
  // Setters may arrive on several threads; the once flag makes sure a single writer is created.
  std::call_once(p->lookStoreOnce, [p] { p->lookStore = std::make_unique<DeferredDwordWriter>(p->registryPath); });
  p->lookStore->Write(name, static_cast<uint32_t>(value));
}

int ImagePipeline::SetWhiteBalanceGain(ImagePipeline* p, const int32_t* gains) {
  if (!p || !gains) return 0;
  if (!p->colour) return 1;
  int32_t g[3];
  {
    // The frame lock covers the gains and their tables and is released before the values go to the
    // store.
    std::lock_guard frame(p->frameLock);
    for (int i = 0; i < 3; ++i) {
      // The offset is what gets stored, and the gain in use is 128 more: -127 gives 1 and 127
      // gives 255.
      g[i] = std::clamp(gains[i], -127, 127);
      p->wbGain[i] = g[i] + 128;
    }
    UpdateWhiteBalance(p);
  }
  KeepWhiteBalance(p, "WBGainR", g[0]);
  KeepWhiteBalance(p, "WBGainG", g[1]);
  KeepWhiteBalance(p, "WBGainB", g[2]);
  return 1;
}

int ImagePipeline::SetHueSaturationBrightness(ImagePipeline* p, const int32_t* hsb) {
  if (!p || !hsb) return 0;
  if (!p->colour) return 1;
  int32_t v[kLookFields] = {};
  v[kLookHue] = hsb[0];
  v[kLookSaturation] = hsb[1];
  v[kLookBrightness] = hsb[2];
  SetLook(p, (1u << kLookHue) | (1u << kLookSaturation) | (1u << kLookBrightness), v);
  return 1;
}


// Parks the chosen values under settingsLock, then tries to put them into effect without waiting
// for a frame. Each field has one slot, so during a long frame a fast slider leaves just its
// latest value.
void ImagePipeline::SetLook(ImagePipeline* p, uint32_t fields, const int32_t* values) {
  if (!p || !values) return;
  {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    for (int f = 0; f < kLookFields; ++f) {
      if (!(fields & (1u << f))) continue;
      p->pendingLook[f] = std::clamp(values[f], kLookRange[f][0], kLookRange[f][1]);
      p->pendingLookMask |= 1u << f;
    }
  }
  // A frame in progress takes the values over before its successor; with
  // none running they land now, so a caller without a stream sees them in
  // the tables at once.
  std::unique_lock frame(p->frameLock, std::try_to_lock);
  // ApplyPendingLook rebuilds tables, so it runs only if the frame lock was obtained; otherwise
  // the values stay pending.
  if (frame.owns_lock()) ApplyPendingLook(p);
}

// A pending value wins over the setting, so a caller reads back what it has just set even while a
// frame is running. An unknown field gives 0.
int32_t ImagePipeline::LookValue(const ImagePipeline* p, LookField field) {
  if (!p || field < 0 || field >= kLookFields) return 0;
  std::lock_guard<std::mutex> lock(p->settingsLock);
  if (p->pendingLookMask & (1u << field)) return p->pendingLook[field];
  // The cast lets LookSetting serve a const pipeline; the reference is read and not written.
  return LookSetting(const_cast<PipelineSettings&>(p->settings), field);
}

// The caller must hold frameLock, since tables are rebuilt here. The mask is taken and cleared in
// one step under settingsLock, so a value set during the rebuild stays pending for the next call.
void ImagePipeline::ApplyPendingLook(ImagePipeline* p) {
  if (!p) return;
  uint32_t mask = 0, changed = 0;
  {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    mask = p->pendingLookMask;
    if (!mask) return;
    p->pendingLookMask = 0;
    for (int f = 0; f < kLookFields; ++f) {
      if (!(mask & (1u << f))) continue;
      int32_t& setting = LookSetting(p->settings, f);
      // Compared before the overwrite; the tone table is later rebuilt only for fields that really
      // changed.
      if (setting != p->pendingLook[f]) changed |= 1u << f;
      setting = p->pendingLook[f];
    }
  }
  // Brightness stands in both the colour and the tone group, so a change to it rebuilds both sets
  // of tables.
  constexpr uint32_t kWhite = (1u << kLookTemp) | (1u << kLookTint);
  constexpr uint32_t kColour = (1u << kLookHue) | (1u << kLookSaturation) | (1u << kLookBrightness);
  constexpr uint32_t kTone = (1u << kLookBrightness) | (1u << kLookContrast) | (1u << kLookGamma);
  // Tests the mask and not the change: SetWhiteBalanceGain alters wbGain without touching wbTemp
  // or wbTint, so setting the same temperature again must still recompute the gains.
  if (p->colour && (mask & kWhite)) {
    TempTintToIntGains(p->settings.wbTemp, p->settings.wbTint, p->wbGain);
    UpdateWhiteBalance(p);
  }
  if (p->colour && (mask & kColour)) BuildColorTables(p);
  // Setting contrast to the value it already has skips this rebuild.
  if (changed & kTone) BuildToneTable(p);
}

// The callback and its context are replaced under one lock, so a reader holding it cannot see one
// without the other. Both are replaced on disabling too, while the frame count and state restart
// only on enabling.
int ImagePipeline::SetAutoExposure(ImagePipeline* p, int32_t enable, PipelineExposureFn fn, void* context) {
  if (!p) return 0;
  std::lock_guard<std::mutex> lock(p->settingsLock);
  if (enable) {
    p->aeFrameCount = 2;
    p->aeState = 0;
  }
  p->settings.aeEnable = enable;
  p->exposureChanged = fn;
  p->exposureContext = context;
  return 1;
}

int ImagePipeline::SetAutoExpoTarget(ImagePipeline* p, int32_t target) {
  if (!p) return 0;
  const uint8_t t = static_cast<uint8_t>(std::clamp<int>(target & 0xFF, 16, 220));
  // Setting the target it already has does not restart the exposure state.
  if (t != p->settings.aeTarget) {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    p->aeFrameCount = 2;
    p->aeState = 0;
    p->settings.aeTarget = t;
  }
  return 1;
}

// Sets the time and the last exposure together, held to the model's range, and puts the exposure
// count and state back to 0. SetExpoAGain does the same for the gain.
int ImagePipeline::SetExpoTime(ImagePipeline* p, uint32_t microseconds) {
  if (!p) return 0;
  const uint32_t t = std::clamp(microseconds, p->expMin, p->expMax);
  std::lock_guard<std::mutex> lock(p->settingsLock);
  p->settings.exposureTime = p->lastExposure = t;
  p->aeFrameCount = 0;
  p->aeState = 0;
  return 1;
}

int ImagePipeline::SetExpoAGain(ImagePipeline* p, uint32_t gain) {
  if (!p) return 0;
  const uint16_t g = std::clamp(static_cast<uint16_t>(gain & 0xFFFF), p->gainMin, p->gainMax);
  std::lock_guard<std::mutex> lock(p->settingsLock);
  p->settings.gain = p->lastGain = g;
  p->aeFrameCount = 0;
  p->aeState = 0;
  return 1;
}

// All four buffers are required, each with room for 256 floats. One lock covers the four copies,
// and HistogramShares writes under it, so they belong to the same frame. After a mono frame they
// are equal.
int ImagePipeline::CopyHistogram(ImagePipeline* p, float* grey, float* red, float* green, float* blue) {
  if (!p || !grey || !red || !green || !blue) return 0;
  std::lock_guard<std::mutex> lock(p->histogramLock);
  std::memcpy(grey, p->histShares[0], sizeof(p->histShares[0]));
  std::memcpy(red, p->histShares[1], sizeof(p->histShares[1]));
  std::memcpy(green, p->histShares[2], sizeof(p->histShares[2]));
  std::memcpy(blue, p->histShares[3], sizeof(p->histShares[3]));
  return 1;
}

// The table builders live with their stages (tone_colour.cpp,
// white_balance.cpp, vignette.cpp).
