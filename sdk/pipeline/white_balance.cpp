// White balance in the raw domain: gain tables from the white-balance gains
// and the model's presets, applied to each Bayer site by its colour; and the
// one-push measurement of the white-balance rectangle with its result.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "sdk/pipeline/colour_temperature.h"
#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/kernels.h"
#include "sdk/pipeline/pipeline_store.h"
#include "sdk/pipeline/stages.h"

// Gains are taken relative to the smallest product, so that channel maps to itself and the others
// are only raised. Products 256, 128, 192 give ratios 2, 1, 1.5: at 8 bits a sample of 100 becomes
// 200, 100 or 150, and a red 200 stops at 255.
template <class T>
void BuildGainTables(const int32_t products[3], T* red, T* green, T* blue, int32_t bits, size_t entries) {
  const int64_t max = (int64_t{1} << bits) - 1;
  T* tables[3] = {red, green, blue};
  const int32_t m = std::min({products[0], products[1], products[2]});
  for (int c = 0; c < 3; ++c) {
    // One product below 1 makes all three tables the identity, as there is no usable smallest gain
    // to divide by.
    if (m < 1) {
      for (size_t v = 0; v < entries; ++v) tables[c][v] = static_cast<T>(std::min<int64_t>(v, max));
      continue;
    }
    const double ratio = static_cast<double>(products[c]) / m;
    for (size_t v = 0; v < entries; ++v) {
      const double g = static_cast<double>(v) * ratio;
      tables[c][v] = static_cast<T>(g >= static_cast<double>(max) ? max : static_cast<int64_t>(g));
    }
  }
}

// Works in place, and a sample is used directly as a table index, so the tables need an entry for
// whatever value the raw data can hold. An unknown phase leaves the data unchanged.
template <class T>
void ApplyRawWhiteBalance(int32_t phase, const T* red, const T* green, const T* blue, int32_t width,
                          int32_t height, T* raw) {
  if (phase < 0 || phase > 3) return;
  // By colour index of the Bayer layout: 0 blue, 1 green, 2 red.
  const T* byColour[3] = {blue, green, red};
  bool wide = false;
  if constexpr (sizeof(T) == 1) wide = ActiveKernels() >= KernelSet::Avx512Vbmi;
  for (int32_t r = 0; r < height; ++r) {
    T* row = raw + static_cast<int64_t>(r) * width;
    // A Bayer row alternates between two colours, so the colours of its first two columns settle
    // the tables for the whole row.
    const T* even = byColour[BayerColourAt(phase, r, 0)];
    const T* odd = byColour[BayerColourAt(phase, r, 1)];
    if constexpr (sizeof(T) == 1) {
      if (wide) {
        kernels::LookupAlternateBytesAvx512(row, width, even, odd);
        continue;
      }
    }
    int32_t c = 0;
    for (; c + 1 < width; c += 2) {
      row[c] = even[row[c]];
      row[c + 1] = odd[row[c + 1]];
    }
    // An odd width leaves one last sample, which sits in an even column.
    if (c < width) row[c] = even[row[c]];
  }
}

template void BuildGainTables<uint8_t>(const int32_t*, uint8_t*, uint8_t*, uint8_t*, int32_t, size_t);
template void BuildGainTables<uint16_t>(const int32_t*, uint16_t*, uint16_t*, uint16_t*, int32_t, size_t);
template void ApplyRawWhiteBalance<uint8_t>(int32_t, const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t,
                                            uint8_t*);
template void ApplyRawWhiteBalance<uint16_t>(int32_t, const uint16_t*, const uint16_t*, const uint16_t*, int32_t,
                                             int32_t, uint16_t*);

namespace {

// The length of the first table is used for all three, so they must be equally long. Identity is
// asked for as products 1, 1, 1, which makes every ratio 1.
template <class T>
void GainTablesOf(ImagePipeline* p, PipelineTables<T>& t, const int32_t products[3], bool identity) {
  const size_t n = t.gain[0].size();
  const int32_t one[3] = {1, 1, 1};
  BuildGainTables(identity ? one : products, t.gain[0].data(), t.gain[1].data(), t.gain[2].data(), p->sampleBits, n);
}

template <class T>
void MeasureTyped(ImagePipeline* p, const T* raw, const RegionRect* region) {
  int32_t width = p->frameWidth, height = p->frameHeight;
  int32_t L = p->awbRectPx.left, T0 = p->awbRectPx.top, R = p->awbRectPx.right, B = p->awbRectPx.bottom;
  if (region) {
    // The region counts rows from the first raw row (the image's bottom);
    // the rectangle counts them from the top.
    const int32_t rl = region->left, rr = region->right;
    // With a frame height of 1000, a region top of 800 and bottom of 200 become rows 200 and 800
    // from the top. A rectangle from row 300 to 500 then turns into 100 to 300 inside the region.
    const int32_t rt = p->frameHeight - region->top, rb = p->frameHeight - region->bottom;
    // A rectangle that is not wholly inside the region is not measured, and the current balance
    // stays.
    if (L < rl || R > rr || T0 < rt || B > rb) return;
    L -= rl;
    R -= rl;
    T0 -= rt;
    B -= rt;
    width = rr - rl;
    height = rb - rt;
  }
  L = std::max(L, 0);
  T0 = std::max(T0, 0);
  R = std::min(R, width - 1);
  B = std::min(B, height - 1);
  // Leaving here keeps the previous gains; an empty rectangle would otherwise count as a neutral
  // measurement.
  if (R <= L || B <= T0) return;
  double sum[3] = {0, 0, 0};  // blue, green, red
  uint32_t count[3] = {0, 0, 0};
  if (p->cameraIsp) {
    // The camera appends its own sums of the rectangle after the pixels.
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(raw) + static_cast<int64_t>(width) * height * sizeof(T);
    int64_t s[3];
    // The sums are copied out because the address after the pixels need not be aligned for 64-bit
    // reads.
    std::memcpy(s, tail + 24, sizeof s);
    // One count serves the three channels: the gains depend on ratios of means, where a common
    // count cancels.
    const uint32_t n = static_cast<uint32_t>((B - T0) * (R - L));
    ImagePipeline::ComputeWhiteBalance(p, static_cast<double>(s[0]), static_cast<double>(s[1]),
                                       static_cast<double>(s[2]), n, n, n);
    return;
  }
  const int32_t phase = p->bayerPhase & 3;
  for (int32_t y = T0; y < B; ++y) {
    // Raw rows are stored bottom first, so y counted from the top is turned round: at height 600,
    // y 0 reads memory row 599. The Bayer colour must be looked up with that memory row, not with
    // y.
    const int32_t memRow = height - 1 - y;
    const T* row = raw + static_cast<int64_t>(memRow) * width;
    for (int32_t x = L; x < R; ++x) {
      const int32_t kind = BayerColourAt(phase, memRow, x);
      sum[kind] += static_cast<double>(row[x]);
      ++count[kind];
    }
  }
  // A very small rectangle can miss a colour. Its mean is then 0 / 0, which GainsFromSums turns
  // into neutral gains.
  ImagePipeline::ComputeWhiteBalance(p, sum[2], sum[1], sum[0], count[2], count[1], count[0]);
}

}  // namespace

// Must run after a change to wbGain or appliedGain, since the tables hold their product. Only the
// ratios count, so gains on a scale of 128 and of 256 both work.
void ImagePipeline::UpdateWhiteBalance(ImagePipeline* p) {
  if (!p) return;
  int32_t prod[3];
  for (int c = 0; c < 3; ++c) prod[c] = p->appliedGain[c] * p->wbGain[c];
  const bool neutral = prod[0] == prod[1] && prod[1] == prod[2];
  // Takes no lock itself; with OpenCL active the caller holds tableLock over both the rebuild and
  // the changed flag.
  auto build = [&](bool identity) {
    if (p->sixteenBit) {
      GainTablesOf(p, p->tables16, prod, identity);
    } else {
      GainTablesOf(p, p->tables8, prod, identity);
    }
  };
  if (neutral) {
    p->gainsActive = 0;
    // Without OpenCL the CPU stage skips the tables while they are neutral;
    // the OpenCL path always uploads them, so they must say so.
    if (p->oclActive) {
      std::lock_guard<std::mutex> lock(p->tableLock);
      build(true);
      p->oclChanged[3] = 1;
    }
    // The camera is told about neutral gains too, or it would go on applying the previous ones.
    if (p->cameraIsp && p->ispSetWb) {
      const int32_t unity[3] = {256, 256, 256};
      p->ispSetWb(unity, p->ispContext);
    }
    return;
  }
  if (p->oclActive) {
    std::lock_guard<std::mutex> lock(p->tableLock);
    build(false);
    p->oclChanged[3] = 1;
  } else {
    build(false);
  }
  // Raised after the tables are filled, so the flag does not announce gains that are still being
  // built.
  p->gainsActive = 1;
  if (p->cameraIsp && p->ispSetWb) {
    // For the camera 256 means a gain of 1. Products 32768, 16384, 24576 are sent as 512, 256,
    // 384.
    int32_t g[3] = {256, 256, 256};
    const int32_t m = std::min({prod[0], prod[1], prod[2]});
    if (m > 0) {
      bool over = false;
      for (int c = 0; c < 3; ++c) {
        const int64_t v = int64_t{256} * prod[c] / m;
        over = over || v > 65535;
        g[c] = static_cast<int32_t>(v);
      }
      // One gain above 16 bits resets all three, because limiting just that channel would change
      // the colour balance.
      if (over) g[0] = g[1] = g[2] = 256;
    }
    p->ispSetWb(g, p->ispContext);
  }
}

void ImagePipeline::MeasureWhiteBalance(ImagePipeline* p, const void* raw, const RegionRect* region) {
  if (!p || !raw) return;
  if (p->sixteenBit) {
    MeasureTyped(p, static_cast<const uint16_t*>(raw), region);
  } else {
    MeasureTyped(p, static_cast<const uint8_t*>(raw), region);
  }
}

// Green stays at 256 and the others are set to match it. With equal applied gains, means of 50,
// 100 and 80 give red 512 and blue 320. The applied gains enter because UpdateWhiteBalance
// multiplies by them again.
void ImagePipeline::GainsFromSums(const ImagePipeline* p, double sumR, double sumG, double sumB, uint32_t countR,
                                  uint32_t countG, uint32_t countB, int32_t gains[3]) {
  gains[0] = gains[1] = gains[2] = 256;
  if (!p) return;
  const double eps = std::ldexp(1.0, -52);
  double mr = sumR / countR, mg = sumG / countG, mb = sumB / countB;
  // A black red or blue channel forces the red quotient up: with equal applied gains and a green
  // mean of 100 it is 2.56e14, out of range, so the gains stay neutral.
  if (mr <= eps || mb <= eps) mr = 1e-10;
  const double num = p->appliedGain[1] * mg;
  const double red = 256.0 * num / (p->appliedGain[0] * mr);
  const double blue = 256.0 * num / (p->appliedGain[2] * mb);
  // Zero, negative, infinite or undefined quotients (an empty channel) give
  // the neutral gains.
  auto positive = [](double v) { return v >= 1.0 && v < 2147483648.0; };
  if (positive(red) && positive(blue)) {
    gains[0] = static_cast<int32_t>(red);
    gains[2] = static_cast<int32_t>(blue);
  }
}

void ImagePipeline::ComputeWhiteBalance(ImagePipeline* p, double sumR, double sumG, double sumB, uint32_t countR,
                                        uint32_t countG, uint32_t countB) {
  if (!p) return;
  int32_t gains[3];
  GainsFromSums(p, sumR, sumG, sumB, countR, countG, countB, gains);
  ApplyWhiteBalanceResult(p, gains);
}

void ImagePipeline::ApplyWhiteBalanceResult(ImagePipeline* p, const int32_t* measured) {
  if (!p || !measured) return;
  int32_t g[3] = {measured[0], measured[1], measured[2]};
  if (p->tempTintMode) {
    int32_t temp = kWbTempNeutral, tint = kWbTintNeutral;
    // When the gains have no exact temperature and tint, the pair is limited to its range and the
    // gains are recomputed from it, so the stored settings and the gains agree.
    if (!GainsToTempTint(g, &temp, &tint)) {
      temp = std::clamp(temp, kWbTempMin, kWbTempMax);
      tint = std::clamp(tint, kWbTintMin, kWbTintMax);
      TempTintToIntGains(temp, tint, g);
    }
    for (int c = 0; c < 3; ++c) p->wbGain[c] = g[c];
    {
      // The measurement is newer than a slider value still waiting.
      std::lock_guard<std::mutex> lock(p->settingsLock);
      p->pendingLookMask &= ~((1u << kLookTemp) | (1u << kLookTint));
      p->settings.wbTemp = temp;
      p->settings.wbTint = tint;
    }
    UpdateWhiteBalance(p);
    KeepWhiteBalance(p, "WhiteBalanceTemp", temp);
    KeepWhiteBalance(p, "WhiteBalanceTint", tint);
    return;
  }
  if (g[0] == g[1] && g[1] == g[2]) {
    g[0] = g[1] = g[2] = 128;
  } else {
    // Measured gains are positive; a result handed in with none positive
    // has no strongest channel to scale by and counts as neutral.
    const int32_t m = std::max({g[0], g[1], g[2]});
    // The strongest channel becomes 128 and the others fall below it: 512, 256, 320 turn into 128,
    // 64, 80.
    for (int c = 0; c < 3; ++c) g[c] = m > 0 ? std::clamp(MulDiv(128, g[c], m), 0, 128) : 128;
  }
  for (int c = 0; c < 3; ++c) p->wbGain[c] = g[c];
  UpdateWhiteBalance(p);
  // Kept as offsets from 128, so neutral is 0 and a weakened channel is negative: 64 is kept as
  // -64.
  KeepWhiteBalance(p, "WBGainR", g[0] - 128);
  KeepWhiteBalance(p, "WBGainG", g[1] - 128);
  KeepWhiteBalance(p, "WBGainB", g[2] - 128);
}

// Reports the values now in force and measures nothing, so a measurement has to be applied before
// this call.
void ImagePipeline::ReportWhiteBalance(ImagePipeline* p) {
  if (!p) return;
  if (p->tempTintMode) {
    if (p->tempTintResult)
      p->tempTintResult(static_cast<uint32_t>(p->settings.wbTemp), static_cast<uint32_t>(p->settings.wbTint),
                        p->tempTintResultContext);
    return;
  }
  if (p->gainResult) {
    const int32_t g[3] = {p->wbGain[0] - 128, p->wbGain[1] - 128, p->wbGain[2] - 128};
    p->gainResult(g, p->gainResultContext);
  }
}
