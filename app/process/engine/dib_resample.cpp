#include "app/process/engine/dib_resample.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <climits>
#include <vector>

namespace cx::process::resample {

namespace {

// ---------------------------------------------------------------------------
// Sources: how a sample (column, memory row) reads as channel values.

// 8-bit image whose colour table is the identity grey ramp: the index is the
// grey value, and the nearest entry of a grey value is that value.
struct GreySource {
  static constexpr int kChannels = 1;
  const DibAccess& a;
  void Get(size_t col, size_t row, float* out) const { out[0] = a.MemoryRow(row)[col]; }
};

struct BgrSource {
  static constexpr int kChannels = 3;
  const DibAccess& a;
  void Get(size_t col, size_t row, float* out) const {
    const uint8_t* p = a.MemoryRow(row) + col * 3;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
};

// 1, 4 or 8 bits through the colour table; an index past the table reads
// black.
struct IndexedSource {
  static constexpr int kChannels = 3;
  const DibAccess& a;
  std::array<std::array<float, 3>, 256> colours{};

  explicit IndexedSource(const DibAccess& access) : a(access) {
    for (size_t i = 0; i < 256; ++i) {
      const RGBQUAD q = a.Colour(i);
      colours[i] = {float(q.rgbBlue), float(q.rgbGreen), float(q.rgbRed)};
    }
  }
  void Get(size_t col, size_t row, float* out) const {
    const auto& c = colours[GetIndex(a.MemoryRow(row), col, a.bitCount)];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
};

inline uint8_t ClampTruncate(float v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return uint8_t(int(v));
}

// ---------------------------------------------------------------------------
// Destinations: how channel values become a stored pixel.

struct GreyTarget {
  void Put(uint8_t* row, size_t j, const float* v) { row[j] = ClampTruncate(v[0]); }
};

struct BgrTarget {
  void Put(uint8_t* row, size_t j, const float* v) {
    row[j * 3] = ClampTruncate(v[0]);
    row[j * 3 + 1] = ClampTruncate(v[1]);
    row[j * 3 + 2] = ClampTruncate(v[2]);
  }
};

// Maps the colour to the nearest entry; neighbouring pixels often share a
// colour, so the last few answers are remembered.
struct IndexedTarget {
  const DibPalette& palette;
  int bits;
  static constexpr size_t kSlots = 4096;
  std::vector<uint32_t> keys = std::vector<uint32_t>(kSlots, 0xFFFFFFFFu);
  std::vector<uint32_t> values = std::vector<uint32_t>(kSlots, 0);

  void Put(uint8_t* row, size_t j, const float* v) {
    const uint8_t b = ClampTruncate(v[0]), g = ClampTruncate(v[1]), r = ClampTruncate(v[2]);
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    const size_t slot = (key * 2654435761u) >> 20;
    if (keys[slot] != key) {
      keys[slot] = key;
      values[slot] = palette.NearestIndex(r, g, b);
    }
    SetIndex(row, j, bits, values[slot]);
  }
};

// ---------------------------------------------------------------------------
// Kernels.

// Integer part and fraction of a position, as the engine splits them.
struct Position {
  int64_t X, R;
  float fx, fy;
};

template <class Source>
void Bilinear(const Source& src, const Position& p, float* out) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  // The block moves back from the last column or row; a one-pixel-wide (or
  // high) image repeats its only column (row).
  const size_t c0 = size_t(std::max<int64_t>(0, std::min(p.X, W - 2)));
  const size_t r0 = size_t(std::max<int64_t>(0, std::min(p.R, H - 2)));
  const size_t c1 = std::min<size_t>(c0 + 1, size_t(W - 1));
  const size_t r1 = std::min<size_t>(r0 + 1, size_t(H - 1));
  const float w00 = (1 - p.fx) * (1 - p.fy);
  const float w10 = p.fx * (1 - p.fy);
  const float w01 = (1 - p.fx) * p.fy;
  const float w11 = p.fx * p.fy;
  constexpr int C = Source::kChannels;
  float s00[C], s10[C], s01[C], s11[C];
  src.Get(c0, r0, s00);
  src.Get(c1, r0, s10);
  src.Get(c0, r1, s01);
  src.Get(c1, r1, s11);
  for (int k = 0; k < C; ++k) out[k] = s00[k] * w00 + s10[k] * w10 + s01[k] * w01 + s11[k] * w11;
}

template <class Source>
void Bicubic(const Source& src, const Position& p, float* out) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  const float wx[4] = {Cubic(1 + p.fx), Cubic(p.fx), Cubic(1 - p.fx), Cubic(2 - p.fx)};
  const float wy[4] = {Cubic(1 + p.fy), Cubic(p.fy), Cubic(1 - p.fy), Cubic(2 - p.fy)};
  size_t cols[4];
  for (int n = 0; n < 4; ++n) cols[n] = size_t(std::clamp<int64_t>(p.X - 1 + n, 0, W - 1));
  constexpr int C = Source::kChannels;
  for (int k = 0; k < C; ++k) out[k] = 0;
  for (int m = 0; m < 4; ++m) {
    const size_t row = size_t(std::clamp<int64_t>(p.R - 1 + m, 0, H - 1));
    for (int n = 0; n < 4; ++n) {
      float v[C];
      src.Get(cols[n], row, v);
      const float w = wx[n] * wy[m];
      for (int k = 0; k < C; ++k) out[k] += v[k] * w;
    }
  }
}

template <class Source, class Target>
void RotateWith(const Source& src, Target& dst, const DibAccess& d, const RotateParams& p) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  const int64_t halfW = W / 2, halfH = H / 2;
  const int64_t halfW2 = int64_t(d.width) / 2, halfH2 = int64_t(d.height) / 2;
  const float c = p.cosine, s = p.sine;
  float v[Source::kChannels];
  for (size_t i = 0; i < d.height; ++i) {
    uint8_t* row = d.MemoryRow(i);
    const float dy = float(halfH2 - int64_t(i));
    for (size_t j = 0; j < d.width; ++j) {
      const float dx = float(int64_t(j) - halfW2);
      const float x = dx * c + dy * s + float(halfW);
      const float r = float(halfH) - (dy * c - dx * s);
      Position pos;
      pos.X = int64_t(x);
      pos.R = int64_t(r);
      if (pos.X < 0 || pos.X > W - 1 || pos.R < 0 || pos.R > H - 1) continue;
      pos.fx = x - float(pos.X);
      pos.fy = r - float(pos.R);
      if (p.bicubic) Bicubic(src, pos, v);
      else Bilinear(src, pos, v);
      dst.Put(row, j, v);
    }
  }
}

template <class Source, class Target>
void ScaleWith(const Source& src, Target& dst, const DibAccess& d, bool bicubic) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  const float kx = float(W) / float(d.width);
  const float ky = float(H) / float(d.height);
  float v[Source::kChannels];
  for (size_t i = 0; i < d.height; ++i) {
    uint8_t* row = d.MemoryRow(i);
    const float r = float(i) * ky;
    for (size_t j = 0; j < d.width; ++j) {
      const float x = float(j) * kx;
      Position pos;
      // Rounding can put the last position on the edge itself; it stays on
      // the last pixel.
      pos.X = std::min<int64_t>(int64_t(x), W - 1);
      pos.R = std::min<int64_t>(int64_t(r), H - 1);
      pos.fx = x - float(pos.X);
      pos.fy = r - float(pos.R);
      if (bicubic) Bicubic(src, pos, v);
      else Bilinear(src, pos, v);
      dst.Put(row, j, v);
    }
  }
}

// Scaling of grey (C = 1) and 24-bit (C = 3) images: the column and row
// halves of every position, fraction and weight depend on one coordinate
// only, so they are worked out once per column and once per row. The weights
// of a pixel are the same products of the same single-precision factors as
// in Bilinear and Bicubic above, summed in the same order.
struct Axis {
  std::vector<int64_t> at;     // sample indices, `taps` per position
  std::vector<float> weight;   // bilinear: 1 - f, f; bicubic: the four kernel values
};

Axis MakeAxis(size_t count, int64_t size, float step, bool bicubic) {
  const int taps = bicubic ? 4 : 2;
  Axis a;
  a.at.resize(count * size_t(taps));
  a.weight.resize(count * size_t(taps));
  for (size_t j = 0; j < count; ++j) {
    const float x = float(j) * step;
    const int64_t X = std::min<int64_t>(int64_t(x), size - 1);
    const float f = x - float(X);
    int64_t* at = &a.at[j * size_t(taps)];
    float* w = &a.weight[j * size_t(taps)];
    if (bicubic) {
      for (int n = 0; n < 4; ++n) at[n] = std::clamp<int64_t>(X - 1 + n, 0, size - 1);
      w[0] = Cubic(1 + f);
      w[1] = Cubic(f);
      w[2] = Cubic(1 - f);
      w[3] = Cubic(2 - f);
    } else {
      at[0] = std::max<int64_t>(0, std::min(X, size - 2));
      at[1] = std::min<int64_t>(at[0] + 1, size - 1);
      w[0] = 1 - f;
      w[1] = f;
    }
  }
  return a;
}

template <int C>
void ScaleBilinearRow(const uint8_t* r0, const uint8_t* r1, float ay0, float ay1, const int32_t* cols,
                      const float* ax, size_t width, uint8_t* out) {
  for (size_t j = 0; j < width; ++j) {
    const int32_t c0 = cols[2 * j], c1 = cols[2 * j + 1];
    const float ax0 = ax[2 * j], ax1 = ax[2 * j + 1];
    const float w00 = ax0 * ay0, w10 = ax1 * ay0, w01 = ax0 * ay1, w11 = ax1 * ay1;
    for (int k = 0; k < C; ++k) {
      const float v = float(r0[c0 + k]) * w00 + float(r0[c1 + k]) * w10 + float(r1[c0 + k]) * w01 +
                      float(r1[c1 + k]) * w11;
      out[j * C + k] = ClampTruncate(v);
    }
  }
}

template <int C>
void ScaleBicubicRow(const uint8_t* const* rows, const float* wy, const int32_t* cols, const float* wx,
                     size_t width, uint8_t* out) {
  for (size_t j = 0; j < width; ++j) {
    const int32_t* cj = cols + 4 * j;
    const float* wxj = wx + 4 * j;
    float sum[C] = {};
    for (int m = 0; m < 4; ++m)
      for (int n = 0; n < 4; ++n) {
        const float w = wxj[n] * wy[m];
        for (int k = 0; k < C; ++k) sum[k] += float(rows[m][cj[n] + k]) * w;
      }
    for (int k = 0; k < C; ++k) out[j * C + k] = ClampTruncate(sum[k]);
  }
}

template <int C>
void ScaleDirect(const DibAccess& s, const DibAccess& d, bool bicubic) {
  const int64_t W = int64_t(s.width), H = int64_t(s.height);
  const Axis columns = MakeAxis(d.width, W, float(W) / float(d.width), bicubic);
  const Axis rows = MakeAxis(d.height, H, float(H) / float(d.height), bicubic);
  // Byte offsets of the column samples (rows are at most 2^31 pixels wide
  // with 3 bytes each, which fits; larger images never get here).
  std::vector<int32_t> offsets(columns.at.size());
  for (size_t k = 0; k < offsets.size(); ++k) offsets[k] = int32_t(columns.at[k] * C);
  for (size_t i = 0; i < d.height; ++i) {
    uint8_t* out = d.MemoryRow(i);
    if (bicubic) {
      const uint8_t* r[4];
      for (int m = 0; m < 4; ++m) r[m] = s.MemoryRow(size_t(rows.at[i * 4 + size_t(m)]));
      ScaleBicubicRow<C>(r, &rows.weight[i * 4], offsets.data(), columns.weight.data(), d.width, out);
    } else {
      ScaleBilinearRow<C>(s.MemoryRow(size_t(rows.at[i * 2])), s.MemoryRow(size_t(rows.at[i * 2 + 1])),
                          rows.weight[i * 2], rows.weight[i * 2 + 1], offsets.data(), columns.weight.data(),
                          d.width, out);
    }
  }
}

bool IdentityGreyRamp(const DibAccess& a) {
  if (a.bitCount != 8 || a.paletteEntries != 256) return false;
  for (size_t i = 0; i < 256; ++i) {
    const RGBQUAD q = a.Colour(i);
    if (q.rgbBlue != i || q.rgbGreen != i || q.rgbRed != i) return false;
  }
  return true;
}

// Runs `job(source, target)` with the source and target that fit the image.
template <class Job>
void Dispatch(const DibAccess& s, const DibPalette* palette, Job job) {
  if (s.bitCount == 24) {
    BgrSource src{s};
    BgrTarget dst;
    job(src, dst);
  } else if (IdentityGreyRamp(s)) {
    GreySource src{s};
    GreyTarget dst;
    job(src, dst);
  } else if (palette) {
    IndexedSource src(s);
    IndexedTarget dst{*palette, s.bitCount};
    job(src, dst);
  }
}

}  // namespace

void Rotate(const DibAccess& s, const DibAccess& d, const DibPalette* palette, const RotateParams& p) {
  Dispatch(s, palette, [&](const auto& src, auto& dst) { RotateWith(src, dst, d, p); });
}

void Scale(const DibAccess& s, const DibAccess& d, const DibPalette* palette, bool bicubic) {
  if (s.width * 3 < size_t(INT32_MAX)) {
    if (s.bitCount == 24) return ScaleDirect<3>(s, d, bicubic);
    if (IdentityGreyRamp(s)) return ScaleDirect<1>(s, d, bicubic);
  }
  Dispatch(s, palette, [&](const auto& src, auto& dst) { ScaleWith(src, dst, d, bicubic); });
}

}  // namespace cx::process::resample
