#include "app/process/engine/dib_resample.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
  Dispatch(s, palette, [&](const auto& src, auto& dst) { ScaleWith(src, dst, d, bicubic); });
}

}  // namespace cx::process::resample
