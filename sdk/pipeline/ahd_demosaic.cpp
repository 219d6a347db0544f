// Adaptive homogeneity-directed demosaic (method 3) with one pass of median
// refinement. Two candidates are interpolated, one along rows and one along
// columns; each pixel takes the candidate that is more homogeneous around it
// in BT.601 luma/chroma, then the colour differences are smoothed by
// medians. The work images belong to the pipeline and are reused.
//
// Work image layout here: three samples a pixel (blue, green, red, or Y, Cb,
// Cr), rows of exactly 3 * width samples for the frame being processed.
#include "sdk/pipeline/ahd_demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace ahd {
namespace {

template <class T>
inline T ClampSample(int64_t v, int32_t maxv) {
  return static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v));
}

inline int64_t Sq(int64_t v) { return v * v; }

}  // namespace

// BT.601 studio-range luma/chroma of one pixel, scaled to the sample depth.
template <class T>
void RgbToYCbCr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, int32_t sampleBits) {
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  const double kk = static_cast<double>(maxv / 255);
  const double R = red, G = green, B = blue;
  const double Y = 16.0 * kk + 0.2567882352941176 * R + 0.5041294117647058 * G + 0.09790588235294118 * B;
  const double Cb = 128.0 * kk - 0.1482235294117647 * R - 0.2909921568627451 * G + 0.4392156862745098 * B;
  const double Cr = 128.0 * kk + 0.4392156862745098 * R - 0.36778823529411764 * G - 0.07142745098039215 * B;
  auto store = [maxv](double v) -> T {
    if (v > maxv) return static_cast<T>(maxv);
    if (v < 0) return 0;
    return static_cast<T>(v);
  };
  *y = store(Y);
  *cb = store(Cb);
  *cr = store(Cr);
}

// Green of both candidates, then red and blue of each with its own greens.
// The output's ring (the border pass) seeds the candidates' ring, which the
// second sweep reads next to the interior.
template <class T>
void AhdCandidates(int32_t phase, int32_t width, int32_t height, const T* raw, T* candH, T* candV,
                   int32_t sampleBits, const T* border, int32_t step, int64_t stride) {
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  const int64_t w = width;
  const int64_t ws = 3 * w;
  auto seed = [&](int32_t r, int32_t c) {
    const T* b = border + r * stride + static_cast<int64_t>(c) * step;
    T* h = candH + r * ws + 3 * c;
    T* v = candV + r * ws + 3 * c;
    for (int i = 0; i < 3; ++i) h[i] = v[i] = b[i];
  };
  for (int32_t r = 0; r < height; ++r) {
    if (r < 2 || r >= height - 2) {
      for (int32_t c = 0; c < width; ++c) seed(r, c);
    } else {
      seed(r, 0);
      seed(r, 1);
      seed(r, width - 2);
      seed(r, width - 1);
    }
  }
  if (std::min(width, height) < 5) return;

  for (int32_t r = 2; r < height - 2; ++r) {
    const T* p = raw + r * w;
    T* h = candH + r * ws;
    T* v = candV + r * ws;
    for (int32_t c = 2; c < width - 2; ++c) {
      if (BayerColourAt(phase, r, c) == 1) {
        h[3 * c + 1] = v[3 * c + 1] = p[c];
        continue;
      }
      const int32_t gh = (p[c - 1] >> 1) + (p[c + 1] >> 1) + (p[c] >> 1) - (p[c - 2] >> 2) - (p[c + 2] >> 2);
      const int32_t gv = (p[c - w] >> 1) + (p[c + w] >> 1) + (p[c] >> 1) - (p[c - 2 * w] >> 2) - (p[c + 2 * w] >> 2);
      h[3 * c + 1] = ClampSample<T>(gh, maxv);
      v[3 * c + 1] = ClampSample<T>(gv, maxv);
    }
  }

  for (T* cand : {candH, candV}) {
    for (int32_t r = 2; r < height - 2; ++r) {
      const T* p = raw + r * w;
      T* o = cand + r * ws;
      for (int32_t c = 2; c < width - 2; ++c) {
        const int32_t k = BayerColourAt(phase, r, c);
        T* px = o + 3 * c;
        auto C = [&](int32_t dy, int32_t dx) -> int32_t { return px[dy * ws + 3 * dx + 1]; };
        auto P = [&](int32_t dy, int32_t dx) -> int32_t { return p[dy * w + c + dx]; };
        if (k == 1) {
          const int32_t x = BayerColourAt(phase, r, c + 1);
          const int32_t g = P(0, 0);
          px[x] = ClampSample<T>(g + (P(0, -1) - C(0, -1)) / 2 + (P(0, 1) - C(0, 1)) / 2, maxv);
          px[2 - x] = ClampSample<T>(g + (P(-1, 0) - C(-1, 0)) / 2 + (P(1, 0) - C(1, 0)) / 2, maxv);
        } else {
          const int32_t d = (P(-1, -1) - C(-1, -1)) / 4 + (P(-1, 1) - C(-1, 1)) / 4 + (P(1, -1) - C(1, -1)) / 4 +
                            (P(1, 1) - C(1, 1)) / 4;
          px[2 - k] = ClampSample<T>(C(0, 0) + d, maxv);
          px[k] = static_cast<T>(P(0, 0));
        }
      }
    }
  }
}

// Luma/chroma of both candidates; the ring next to the interior is
// converted too, since the thresholds and counts read it.
template <class T>
void AhdLumaChroma(const T* candH, const T* candV, int32_t width, int32_t height, T* ycH, T* ycV,
                   int32_t sampleBits) {
  const int64_t ws = 3 * static_cast<int64_t>(width);
  for (int32_t r = 1; r < height - 1; ++r) {
    for (int32_t c = 1; c < width - 1; ++c) {
      const int64_t i = r * ws + 3 * c;
      RgbToYCbCr<T>(candH[i + 2], candH[i + 1], candH[i], &ycH[i], &ycH[i + 1], &ycH[i + 2], sampleBits);
      RgbToYCbCr<T>(candV[i + 2], candV[i + 1], candV[i], &ycV[i], &ycV[i + 1], &ycV[i + 2], sampleBits);
    }
  }
}

// Per interior pixel: the luma and chroma distances up to which a neighbour
// counts as alike (the smaller of the two candidates' spreads along their
// own direction). The chroma threshold can pass the largest sample value, so
// its map is 32-bit.
template <class T>
void AhdThresholds(const T* ycH, const T* ycV, int32_t width, int32_t height, T* epsLuma, uint32_t* epsChroma) {
  const int64_t w = width;
  const int64_t ws = 3 * w;
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      const T* h = ycH + r * ws + 3 * c;
      const T* v = ycV + r * ws + 3 * c;
      auto dl = [](const T* a, const T* b) { return std::abs(int32_t{a[0]} - int32_t{b[0]}); };
      auto dc = [](const T* a, const T* b) {
        return Sq(int64_t{a[1]} - int64_t{b[1]}) + Sq(int64_t{a[2]} - int64_t{b[2]});
      };
      const int32_t lumaV = std::max(dl(v - ws, v), dl(v + ws, v));
      const int32_t lumaH = std::max(dl(h - 3, h), dl(h + 3, h));
      const int64_t chromaV = std::max(dc(v - ws, v), dc(v + ws, v));
      const int64_t chromaH = std::max(dc(h - 3, h), dc(h + 3, h));
      const int64_t i = r * w + c;
      epsLuma[i] = static_cast<T>(std::min(lumaV, lumaH));
      epsChroma[i] = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(std::min(chromaV, chromaH)))));
    }
  }
}

template <class T>
void AhdHomogeneity(const T* ycH, const T* ycV, const T* epsLuma, const uint32_t* epsChroma, int32_t width,
                    int32_t height, uint8_t* homH, uint8_t* homV) {
  const int64_t w = width;
  const int64_t ws = 3 * w;
  std::memset(homH, 0, static_cast<size_t>(w * height));
  std::memset(homV, 0, static_cast<size_t>(w * height));
  const int64_t offs[4] = {ws, 3, -3, -ws};  // below, right, left, above
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      const int64_t i = r * w + c;
      const int32_t el = epsLuma[i];
      const int64_t ec = Sq(epsChroma[i]);
      auto count = [&](const T* yc) {
        const T* o = yc + r * ws + 3 * c;
        uint8_t n = 1;
        for (int64_t d : offs) {
          const T* q = o + d;
          if (std::abs(int32_t{q[0]} - int32_t{o[0]}) <= el &&
              Sq(int64_t{q[1]} - int64_t{o[1]}) + Sq(int64_t{q[2]} - int64_t{o[2]}) <= ec)
            ++n;
        }
        return n;
      };
      homH[i] = count(ycH);
      homV[i] = count(ycV);
    }
  }
}

// Each interior pixel from the candidate with the larger 3x3 homogeneity
// sum; ties go to the column-wise one.
template <class T>
void AhdChoose(const T* candH, const T* candV, const uint8_t* homH, const uint8_t* homV, int32_t width,
               int32_t height, T* out, int32_t step, int64_t stride) {
  const int64_t w = width;
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      int32_t sh = 0, sv = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        const int64_t row = (r + dy) * w + c;
        sh += homH[row - 1] + homH[row] + homH[row + 1];
        sv += homV[row - 1] + homV[row] + homV[row + 1];
      }
      const T* src = (sv >= sh ? candV : candH) + (r * w + c) * 3;
      T* px = out + r * stride + static_cast<int64_t>(c) * step;
      px[0] = src[0];
      px[1] = src[1];
      px[2] = src[2];
    }
  }
}

// One median pass in place, in row order: upper and left neighbours are
// already refined when a pixel is computed.
template <class T>
void MedianRefine(T* out, int32_t width, int32_t height, int32_t sampleBits, int32_t step, int64_t stride) {
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  const int64_t s = step;
  const int64_t ring[8] = {-stride - s, -stride, -stride + s, -s, s, stride - s, stride, stride + s};
  const int64_t axis[4] = {-stride, -s, s, stride};
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      T* px = out + r * stride + static_cast<int64_t>(c) * step;
      int32_t d[8];
      for (int ch : {2, 0}) {
        for (int i = 0; i < 8; ++i) d[i] = int32_t{px[ring[i] + ch]} - int32_t{px[ring[i] + 1]};
        std::sort(d, d + 8);
        px[ch] = ClampSample<T>(int32_t{px[1]} + (d[3] + d[4]) / 2, maxv);
      }
      int32_t m[2];
      for (int j = 0; j < 2; ++j) {
        const int ch = j == 0 ? 2 : 0;
        for (int i = 0; i < 4; ++i) d[i] = int32_t{px[axis[i] + 1]} - int32_t{px[axis[i] + ch]};
        std::sort(d, d + 4);
        m[j] = (d[1] + d[2]) / 2;
      }
      px[1] = ClampSample<T>((m[0] + int32_t{px[0]} + m[1] + int32_t{px[2]}) / 2, maxv);
    }
  }
}

template <class T>
void Run(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t step,
         int64_t stride) {
  const int32_t bits = p->sampleBits;
  demosaic_detail::Border(phase, raw, out, width, height, bits, step, stride);
  if (width <= 0 || height <= 0) return;
  // Sized by the sensor on the first frame; a larger frame (which the
  // camera never delivers) grows them rather than overrunning them.
  const size_t framePixels = static_cast<size_t>(width) * height;
  const size_t sensorPixels = static_cast<size_t>(std::max(p->sensorWidth, 0)) * std::max(p->sensorHeight, 0);
  const size_t bytesPerEntry[8] = {3 * sizeof(T), 3 * sizeof(T), 3 * sizeof(T), 3 * sizeof(T),
                                   sizeof(T),     sizeof(uint32_t), 1,           1};
  try {
    for (int i = 0; i < 8; ++i) {
      if (p->ahdWork[i].size() < framePixels * bytesPerEntry[i])
        p->ahdWork[i].resize(std::max(sensorPixels, framePixels) * bytesPerEntry[i]);
    }
  } catch (const std::bad_alloc&) {
    // Without work images the frame still gets a colour image.
    for (auto& b : p->ahdWork) std::vector<uint8_t>().swap(b);
    demosaic_detail::Bilinear(phase, width, height, raw, out, bits, step, stride);
    return;
  }
  T* candH = reinterpret_cast<T*>(p->ahdWork[0].data());
  T* candV = reinterpret_cast<T*>(p->ahdWork[1].data());
  T* ycH = reinterpret_cast<T*>(p->ahdWork[2].data());
  T* ycV = reinterpret_cast<T*>(p->ahdWork[3].data());
  T* epsLuma = reinterpret_cast<T*>(p->ahdWork[4].data());
  uint32_t* epsChroma = reinterpret_cast<uint32_t*>(p->ahdWork[5].data());
  uint8_t* homH = p->ahdWork[6].data();
  uint8_t* homV = p->ahdWork[7].data();
  if (std::min(width, height) < 4) return;
  AhdCandidates(phase, width, height, raw, candH, candV, bits, out, step, stride);
  AhdLumaChroma(candH, candV, width, height, ycH, ycV, bits);
  AhdThresholds(ycH, ycV, width, height, epsLuma, epsChroma);
  AhdHomogeneity(ycH, ycV, epsLuma, epsChroma, width, height, homH, homV);
  AhdChoose(candH, candV, homH, homV, width, height, out, step, stride);
  MedianRefine(out, width, height, bits, step, stride);
}

#define CX_AHD_INSTANTIATE(T)                                                                                  \
  template void RgbToYCbCr<T>(int32_t, int32_t, int32_t, T*, T*, T*, int32_t);                                 \
  template void AhdCandidates<T>(int32_t, int32_t, int32_t, const T*, T*, T*, int32_t, const T*, int32_t,      \
                                 int64_t);                                                                     \
  template void AhdLumaChroma<T>(const T*, const T*, int32_t, int32_t, T*, T*, int32_t);                       \
  template void AhdThresholds<T>(const T*, const T*, int32_t, int32_t, T*, uint32_t*);                         \
  template void AhdHomogeneity<T>(const T*, const T*, const T*, const uint32_t*, int32_t, int32_t, uint8_t*,   \
                                  uint8_t*);                                                                   \
  template void AhdChoose<T>(const T*, const T*, const uint8_t*, const uint8_t*, int32_t, int32_t, T*,         \
                             int32_t, int64_t);                                                                \
  template void MedianRefine<T>(T*, int32_t, int32_t, int32_t, int32_t, int64_t);
CX_AHD_INSTANTIATE(uint8_t)
CX_AHD_INSTANTIATE(uint16_t)
#undef CX_AHD_INSTANTIATE

}  // namespace ahd

void ImagePipeline::DemosaicAhd(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const void* raw,
                                void* out, int32_t step, int64_t stride) {
  if (!p || !raw || !out || step < 3) return;
  if (stride <= 0) stride = DemosaicStride(width, step);
  if (p->sixteenBit) {
    ahd::Run(p, phase, width, height, static_cast<const uint16_t*>(raw), static_cast<uint16_t*>(out), step, stride);
  } else {
    ahd::Run(p, phase, width, height, static_cast<const uint8_t*>(raw), static_cast<uint8_t*>(out), step, stride);
  }
}
