// Auto exposure: brightness of the AE rectangle of each raw frame, moved
// toward the target by the exposure time first and the analog gain second,
// and the rounding of manual exposure times to whole mains-flicker periods.
#include "sdk/pipeline/auto_exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "sdk/pipeline/debug_log.h"
#include "sdk/pipeline/defect_pixels.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

// Brightness above this counts as saturated.
constexpr int32_t kSaturated = 230;

bool ClipToFrame(int32_t width, int32_t height, const RECT& in, RECT& r) {
  r.left = std::max<LONG>(in.left, 0);
  r.top = std::max<LONG>(in.top, 0);
  r.right = std::min<LONG>(in.right, width - 1);
  r.bottom = std::min<LONG>(in.bottom, height - 1);
  return r.right > r.left && r.bottom > r.top;
}

// The camera's three channel sums follow the frame's samples, unaligned.
void ReadSums(const void* after, int64_t sums[3]) { std::memcpy(sums, after, 3 * sizeof(int64_t)); }

// trunc() of a weighted sum as a 64-bit value; sums from the camera are
// outside data, so a value beyond the 64-bit range saturates instead of
// being undefined.
int64_t TruncToInt64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int64_t WeightedSums(const int64_t s[3]) {
  return TruncToInt64(0.299 * static_cast<double>(s[0]) + 0.587 * static_cast<double>(s[1]) +
                      0.114 * static_cast<double>(s[2]));
}

// A 64-bit prediction as the unsigned 32-bit time the sensor takes.
uint32_t ToTime(int64_t v) {
  if (v < 0) return 0;
  if (v > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

template <class T>
T ClampTo(T v, T lo, T hi) {
  // Limits from outside may cross; the lower one wins then.
  return v > hi ? (hi < lo ? lo : hi) : (v < lo ? lo : v);
}

}  // namespace

int32_t GetAverageIntensityByte(int32_t width, int32_t height, const RECT& rect, int32_t sumBits, bool useSums,
                                const uint8_t* frame) {
  RECT r;
  if (!frame || width <= 0 || height <= 0 || !ClipToFrame(width, height, rect, r)) return -1;
  const uint64_t area = static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
  uint64_t value = 0;
  if (useSums) {
    int64_t s[3];
    ReadSums(frame + static_cast<int64_t>(width) * height, s);
    vx::DebugLog("GetAverageIntensityByte %lld, %lld, %lld\n", static_cast<long long>(s[0]),
                 static_cast<long long>(s[1]), static_cast<long long>(s[2]));
    if (sumBits > 8) {
      const int64_t div = int64_t{1} << std::min(sumBits - 8, 62);
      for (int64_t& v : s) v /= div;
    }
    value = static_cast<uint32_t>(WeightedSums(s));
  } else {
    // A whole-frame rectangle of a large sensor passes 2^32 at full
    // brightness, so the sum is kept in 64 bits.
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint8_t* row = frame + static_cast<int64_t>(height - 1 - y) * width;
      uint32_t rowSum = 0;
      for (int32_t x = r.left; x < r.right; ++x) rowSum += row[x];
      value += rowSum;
    }
  }
  return static_cast<int32_t>(std::min<uint64_t>(value / area, 255));
}

int32_t GetAverageIntensityUshort(int32_t width, int32_t height, const RECT& rect, int32_t sampleBits,
                                  bool useSums, const uint16_t* frame) {
  RECT r;
  if (!frame || width <= 0 || height <= 0 || !ClipToFrame(width, height, rect, r)) return -1;
  const int64_t area = static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
  int64_t value = 0;
  if (useSums) {
    int64_t s[3];
    ReadSums(frame + static_cast<int64_t>(width) * height, s);
    vx::DebugLog("GetAverageIntensityUshort %lld, %lld, %lld\n", static_cast<long long>(s[0]),
                 static_cast<long long>(s[1]), static_cast<long long>(s[2]));
    value = WeightedSums(s);
  } else {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint16_t* row = frame + static_cast<int64_t>(height - 1 - y) * width;
      for (int32_t x = r.left; x < r.right; ++x) value += row[x];
    }
  }
  value /= area;
  if (sampleBits > 8) value /= int64_t{1} << std::min(sampleBits - 8, 62);
  vx::DebugLog("GetAverageIntensityUshort = %lld\n", static_cast<long long>(value));
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255));
}

// ---- the exposure loop ----

int ImagePipeline::AeNeedsRestart(ImagePipeline* p, int32_t m, bool gainAllowed) {
  const int32_t T = p->settings.aeTarget;
  const uint32_t E = p->settings.exposureTime;
  const int32_t G = p->settings.gain;
  if (p->aeState == 1) {
    if (p->s1 > T) return m > p->s1 ? 1 : 0;
    return m < p->s1 ? 1 : 0;
  }
  if (p->aeState != 2) return 0;
  if (T > p->s2 || T < p->s1 || m < p->s1 || m > p->s2) return 1;
  if (E == p->e1 && (!gainAllowed || G == p->g1) && std::abs(m - p->s1) > 2) return 1;
  if (E == p->e2 && (!gainAllowed || G == p->g2) && std::abs(m - p->s2) > 2) return 1;
  if (gainAllowed) {
    if (p->g1 > p->g2 || (p->g1 == p->g2 && p->e1 > p->e2)) return 1;
  } else if (p->e1 > p->e2) {
    return 1;
  }
  const int32_t d = std::abs(m - p->lastBrightness);
  if (d == 0) return m > kSaturated ? 1 : 0;
  // The caller has already settled brightness within 4 of the target, so
  // the distance is at least 5; guard anyway rather than divide by zero.
  const int32_t off = std::abs(m - T);
  if (off == 0) return 0;
  return static_cast<double>(d) / off < 0.1 ? 1 : 0;
}

void ImagePipeline::AePredict(ImagePipeline* p, uint32_t* newTime, uint16_t* newGain, bool gainAllowed) {
  const int64_t T = p->settings.aeTarget;
  int64_t e = 0, g = 0;
  if (p->aeState == 2) {
    const int64_t e1 = p->e1, e2 = p->e2, g1 = p->g1, g2 = p->g2, s1 = p->s1, s2 = p->s2;
    if (s2 > kSaturated) {
      e = e1 + (e2 - e1) / 4;
      g = (g2 + g1) / 2;
    } else if (s2 != s1) {
      // Long exposures times a brightness difference pass 2^31: the line
      // is computed in 64 bits.
      e = e2 + (e2 - e1) * (T - s2) / (s2 - s1);
      g = g2 + (g2 - g1) * (T - s2) / (s2 - s1);
    } else {
      e = e2;
      g = g2;
    }
  } else {
    double x = p->s1 > 0 ? static_cast<double>(T) / p->s1 : 10.0;
    x = std::clamp(x, 0.1, 10.0);
    e = static_cast<int64_t>(static_cast<double>(p->e1) * x);
    g = static_cast<int64_t>(static_cast<double>(p->g1) * x);
  }
  *newTime = ToTime(e);
  if (gainAllowed) *newGain = static_cast<uint16_t>(g);
}

template <class T>
void ImagePipeline::AutoExposureCore(ImagePipeline* p, const T* raw, const RECT* region) {
  RECT R;
  {
    // The rectangle is moved from the UI thread while frames are grabbed.
    std::lock_guard<std::mutex> lock(p->settingsLock);
    R = p->aeRectPx;
  }
  int32_t W = p->frameWidth, H = p->frameHeight;
  if (region) {
    if (R.left < region->left || R.right > region->right || R.top < region->top || R.bottom > region->bottom)
      return;
    R.left -= region->left;
    R.right -= region->left;
    R.top -= region->top;
    R.bottom -= region->top;
    W = region->right - region->left;
    H = region->bottom - region->top;
  }
  int32_t m = -1;
  switch (p->rawKind) {
    case kRawBayer:
      if constexpr (sizeof(T) == 1) {
        m = GetAverageIntensityByte(W, H, R, p->sensorBits, p->cameraIsp != 0, raw);
      } else {
        m = GetAverageIntensityUshort(W, H, R, p->sampleBits, p->cameraIsp != 0, raw);
      }
      break;
    case kRawYuv422:
      if constexpr (sizeof(T) == 1) m = YuvRectangleMean(W, H, R, raw, p->yuvTable.data());
      break;
    case kRawGrey8:
      if constexpr (sizeof(T) == 1) m = GreyRectangleMean(W, H, R, raw);
      break;
    default:
      return;
  }
  if (m < 0) return;

  std::lock_guard<std::mutex> lock(p->settingsLock);
  PipelineSettings& s = p->settings;
  // Switched off while this frame was measured: the time and gain now
  // belong to the user, who may already have set new ones.
  if (!s.aeEnable) return;
  const bool A = (s.optionBits & kOptionKeepGain) == 0;
  const int32_t target = s.aeTarget;
  auto saturationReset = [&] {
    s.exposureTime = p->expMin;
    if (A) s.gain = p->aeGainMin;
  };
  if (m > kSaturated && p->aeState == 0) {
    saturationReset();
    return;
  }
  if (s.exposureTime > p->expMax) {
    s.exposureTime = p->expMax;
    p->aeState = 0;
    return;
  }
  if (A && s.gain > p->aeGainMax) {
    s.gain = p->aeGainMax;
    p->aeState = 0;
    return;
  }
  ++p->aeFrameCount;
  if (m == 0) m = 1;
  if (p->aeFrameCount % 3 != 0) return;
  if (std::abs(m - target) < 5) {
    p->aeState = 0;
    return;
  }
  auto sample1 = [&] {
    p->s1 = m;
    p->e1 = s.exposureTime;
    if (A) p->g1 = s.gain;
  };
  auto sample2 = [&] {
    p->s2 = m;
    p->e2 = s.exposureTime;
    if (A) p->g2 = s.gain;
  };
  uint32_t E2 = s.exposureTime;
  uint16_t G2 = s.gain;
  switch (p->aeState) {
    case 0:
      sample1();
      p->aeState = 1;
      break;
    case 1:
      if (AeNeedsRestart(p, m, A)) {
        if (m > kSaturated) {
          saturationReset();
          p->aeState = 0;
        } else {
          sample1();
          AePredict(p, &E2, &G2, A);
        }
        return;
      }
      if (m < target) {
        if (p->s1 > target) {
          p->s2 = p->s1;
          p->e2 = p->e1;
          p->g2 = p->g1;
          p->aeState = 2;
          p->lastBrightness = m;
        }
        sample1();
      } else if (p->s1 < target) {
        sample2();
        p->aeState = 2;
        p->lastBrightness = m;
      } else {
        sample1();
      }
      break;
    default:
      if (AeNeedsRestart(p, m, A)) {
        if (m > kSaturated) {
          saturationReset();
          p->aeState = 0;
        } else {
          sample1();
          p->aeState = 1;
          AePredict(p, &E2, &G2, A);
        }
        return;
      }
      if (m < target) {
        sample1();
      } else {
        sample2();
      }
      p->lastBrightness = m;
      break;
  }
  AePredict(p, &E2, &G2, A);
  // Too dark: longer time first, then more gain; too bright: less gain
  // first, then a shorter time.
  if (m < target) {
    if (s.exposureTime < p->aeExpMax) {
      s.exposureTime = std::min(E2, p->aeExpMax);
    } else if (A && s.gain < p->aeGainMax) {
      s.gain = std::min(G2, p->aeGainMax);
    }
  } else {
    if (A && s.gain > p->aeGainMin) {
      s.gain = std::max(G2, p->aeGainMin);
    } else {
      s.exposureTime = E2;
    }
  }
  s.exposureTime = ClampTo(s.exposureTime, p->aeExpMin, p->aeExpMax);
  if (A) {
    s.gain = ClampTo(s.gain, p->aeGainMin, p->aeGainMax);
    // The gain rises only once the time is at its maximum.
    if (s.exposureTime < p->aeExpMax) s.gain = p->aeGainMin;
  }
}

int ImagePipeline::AutoExposureStep(ImagePipeline* p, void* raw, const RECT* region) {
  if (!p || !raw) return 0;
  std::shared_lock<std::shared_mutex> use(p->useLock);
  int32_t before;
  {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    if (!p->settings.aeEnable) return 1;
    before = p->aeState;
  }
  if (p->sixteenBit) {
    AutoExposureCore(p, static_cast<const uint16_t*>(raw), region);
  } else {
    AutoExposureCore(p, static_cast<const uint8_t*>(raw), region);
  }
  PipelineExposureFn fn = nullptr;
  void* context = nullptr;
  uint16_t gain = 0;
  {
    // The comparison reads what the setters write, so it runs under the
    // lock; the callback writes the sensor and runs after it is released.
    std::lock_guard<std::mutex> lock(p->settingsLock);
    const PipelineSettings& s = p->settings;
    if (s.exposureTime != p->lastExposure || s.gain != p->lastGain) {
      p->aeFrameCount = 0;
      p->lastExposure = s.exposureTime;
      p->lastGain = s.gain;
      fn = p->exposureChanged;
      context = p->exposureContext;
      gain = s.gain;
    } else if (p->aeState == 0 && before != 0) {
      // Settled or reset: look at the very next frame.
      p->aeFrameCount = 2;
    }
  }
  if (fn) fn(gain, context);
  return 1;
}

uint32_t ImagePipeline::RoundExpoTime(ImagePipeline* p, uint32_t t) {
  if (!p) return t;
  int32_t aeOn, mode;
  {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    aeOn = p->settings.aeEnable;
    mode = p->settings.flickerMode;
  }
  if (!p->antiFlicker || aeOn || mode == 2) return t;
  // 60 Hz mains flickers at 120 Hz (8333.3 us), 50 Hz at 100 Hz (10000 us):
  // count in thirds of 25000 us so the 60 Hz periods stay exact. The
  // arithmetic is 64-bit so that very long times do not wrap.
  const uint64_t unit = mode == 1 ? 10000 : 25000;
  const uint64_t scale = mode == 1 ? 1 : 3;
  const uint64_t scaled = scale * t;
  uint64_t n = scaled / unit + (scaled % unit >= unit / 2 ? 1 : 0);
  if (n == 0) return static_cast<uint32_t>(unit / scale);
  // One period less when the nearest count is beyond the model's longest
  // time, but never none at all: a zero time would leave the sensor dark.
  if (n * unit / scale > p->expMax && n > 1) --n;
  return static_cast<uint32_t>(std::min<uint64_t>(n * unit / scale, UINT32_MAX));
}

uint32_t ImagePipeline::RoundExpoTime(ImagePipeline* p) {
  if (!p) return 0;
  uint32_t t;
  {
    std::lock_guard<std::mutex> lock(p->settingsLock);
    t = p->settings.exposureTime;
  }
  return RoundExpoTime(p, t);
}
