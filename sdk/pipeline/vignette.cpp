// Vignette correction: a cos^4 gain by distance from the image centre,
// applied to the studio-range luma of each pixel so its chroma stays.
#include <algorithm>
#include <cmath>

#include "sdk/pipeline/stages.h"

namespace {

// Past a quarter turn cos^4 falls back toward 1 and the gains would swing
// (and at the turn itself grow without bound): the angle stops just short
// of it, so gains only ever grow (or fall) toward the corners and stay
// finite.
const double kQuarterTurn = std::nextafter(1.57079632679489661923, 0.0);

// Distances are packed at width entries a row, while the image moves by stride and step counted in
// samples of T, so the two are stepped apart. Step must be at least 3; samples past the third are
// left as they are.
template <class T>
void ApplyTyped(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                const int32_t* distances, const double* gains, size_t gainEntries) {
  const double max = static_cast<double>(ImagePipeline::MaxSample(p));
  const size_t last = gainEntries - 1;
  // Fractions are cut, not rounded. The second test is written as a negation so that an undefined
  // value also gives 0 instead of reaching the cast.
  auto clamp = [max](double v) -> T {
    if (v >= max) return static_cast<T>(max);
    if (!(v > 0.0)) return 0;
    return static_cast<T>(v);
  };
  for (int32_t r = 0; r < rows; ++r) {
    T* px = image + r * stride;
    const int32_t* d = distances + static_cast<int64_t>(r) * width;
    for (int32_t x = 0; x < width; ++x, px += step) {
      // A distance past the end of the table takes the last gain, so the table may be shorter than
      // the longest distance.
      const double g = gains[std::min(static_cast<size_t>(d[x]), last)];
      const double B = px[0], G = px[1], R = px[2];
      // Each output is its own channel plus nearly the same amount, (g - 1) times luma plus 18.63,
      // which keeps the differences between channels. Grey 100 at gain 2 comes to about 218.6 in
      // all three and is stored as 218.
      const double kr = 0.29901792 * g, kg = 0.58697404 * g, kb = 0.11399476 * g, k0 = 18.6304 * g;
      const double bo = (kr - 0.29895) * R + (kg - 0.58701) * G + (kb + 0.88595) * B + k0 - 18.635;
      const double go = (kr - 0.299) * R + (kg + 0.41304) * G + (kb - 0.11403) * B + k0 - 18.639;
      const double ro = (kr + 0.70096) * R + (kg - 0.58701) * G + (kb - 0.11395) * B + k0 - 18.634;
      px[0] = clamp(bo);
      px[1] = clamp(go);
      px[2] = clamp(ro);
    }
  }
}

}  // namespace

template <class T>
void ApplyVignetteBand(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                       const int32_t* distances, const double* gains, size_t gainEntries) {
  // An empty gain table has to stop here: the last index is gainEntries - 1, which would wrap to a
  // huge number.
  if (!p || !image || !distances || !gains || gainEntries == 0) return;
  ApplyTyped(p, image, width, rows, stride, step, distances, gains, gainEntries);
}

template void ApplyVignetteBand<uint8_t>(const ImagePipeline*, uint8_t*, int32_t, int32_t, int64_t, int32_t,
                                         const int32_t*, const double*, size_t);
template void ApplyVignetteBand<uint16_t>(const ImagePipeline*, uint16_t*, int32_t, int32_t, int64_t, int32_t,
                                          const int32_t*, const double*, size_t);

void ImagePipeline::BuildVignetteTable(const ImagePipeline* p, int32_t width, int32_t height, int32_t* distances,
                                       double* gains, size_t gainEntries) {
  if (!p || !distances || !gains || width <= 0 || height <= 0) return;
  // The centre is a whole pixel: a width of 5 gives offsets 2 to -2, a width of 4 gives 2 to -1.
  const int32_t hw = width / 2, hh = height / 2;
  const int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t dy = hh - i / width;
    const int64_t dx = hw - i % width;
    distances[i] = static_cast<int32_t>(std::sqrt(static_cast<double>(dy * dy + dx * dx)));
  }
  // Half the diagonal, rounded to whole pixels: 640 by 480 gives 400. Even a 1 by 1 image gives 1,
  // so the division by R below is sound.
  const double R = static_cast<int64_t>(
      std::sqrt((0.5 * width) * (0.5 * width) + (0.5 * height) * (0.5 * height)) + 0.5);
  const double amount = p->settings.vignetteAmount;
  const double mid = p->settings.vignetteMidPoint;
  for (size_t i = 0; i < gainEntries; ++i) {
    // Entries up to R * mid keep angle 0 and thus gain 1. With R 400, mid 0.5 and amount 1, entry
    // 400 has the angle 0.5 and a gain of about 1.69.
    double theta = std::max(0.0, static_cast<double>(i) - R * mid) / R * amount;
    theta = std::clamp(theta, -kQuarterTurn, kQuarterTurn);
    const double c = std::cos(theta);
    const double c4 = c * c * c * c;
    // The cosine loses the sign of the angle, so the sign of amount decides between brightening
    // and darkening.
    gains[i] = amount >= 0 ? 1.0 / c4 : c4;
  }
}

void ImagePipeline::BuildVignetteTable(ImagePipeline* p, int32_t width, int32_t height) {
  if (!p) return;
  // The live tables are sized for the frame at creation; the frame is what
  // the stage corrects, whatever size the caller names.
  if (static_cast<int64_t>(width) * height != static_cast<int64_t>(p->vignetteDistance.size())) {
    width = p->frameWidth;
    height = p->frameHeight;
  }
  if (p->vignetteDistance.empty() || p->vignetteGain.empty()) return;
  BuildVignetteTable(p, width, height, p->vignetteDistance.data(), p->vignetteGain.data(), p->vignetteGain.size());
}

void ImagePipeline::ApplyVignette(ImagePipeline* p, void* image, int32_t width, int32_t rows, int64_t stride,
                                  int32_t firstRow) {
  if (!p || !image || p->vignetteDistance.empty() || p->vignetteGain.empty()) return;
  // A band reaching past the distance table is refused whole, before a pixel changes. The
  // distances start at firstRow, so bands of one frame share a single centre.
  if (static_cast<int64_t>(firstRow + rows) * width > static_cast<int64_t>(p->vignetteDistance.size())) return;
  const int32_t* d = p->vignetteDistance.data() + static_cast<int64_t>(firstRow) * width;
  if (p->sixteenBit) {
    ApplyVignetteBand(p, static_cast<uint16_t*>(image), width, rows, stride, p->workStep, d, p->vignetteGain.data(),
                      p->vignetteGain.size());
  } else {
    ApplyVignetteBand(p, static_cast<uint8_t*>(image), width, rows, stride, p->workStep, d, p->vignetteGain.data(),
                      p->vignetteGain.size());
  }
}
