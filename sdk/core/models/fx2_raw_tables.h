#pragma once
// The raw tone tables of the FX2 models: what the 8-bit pipeline applies to
// raw samples while the raw-table stage is on, straightening the response
// of the model's converter. Monotone, 0 -> 0, 255 -> 255, within 5 of the
// identity. Header-only, so that the simulated cameras answer with the
// response these tables straighten without linking the models.
#include <array>
#include <cstdint>

namespace fx2 {

namespace raw_tables {

// A tone table from its first sixteen entries and the entries at 64, 128
// and 192, straight lines in between (ending at 255 -> 255). Straight lines
// between monotone anchors keep the table monotone.
constexpr std::array<uint8_t, 256> MakeLut(const std::array<uint8_t, 16>& first, uint8_t at64, uint8_t at128,
                                           uint8_t at192) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 16; ++i) t[i] = first[i];
  const int xs[5] = {15, 64, 128, 192, 255};
  const int ys[5] = {first[15], at64, at128, at192, 255};
  for (int k = 0; k < 4; ++k) {
    const int x0 = xs[k], x1 = xs[k + 1], y0 = ys[k], y1 = ys[k + 1];
    for (int x = x0; x <= x1; ++x) {
      const int num = (y1 - y0) * (x - x0);
      const int den = x1 - x0;
      t[x] = static_cast<uint8_t>(y0 + (2 * num + den) / (2 * den));
    }
  }
  return t;
}

constexpr bool WithinFive(const std::array<uint8_t, 256>& t) {
  for (int i = 0; i < 256; ++i) {
    if (t[i] > i + 5 || t[i] + 5 < i) return false;
    if (i && t[i] < t[i - 1]) return false;
  }
  return t[0] == 0 && t[255] == 255;
}

}  // namespace raw_tables

inline constexpr std::array<uint8_t, 256> kVarnARawTable =
    raw_tables::MakeLut({0, 0, 1, 1, 2, 2, 2, 3, 3, 5, 6, 7, 9, 10, 10, 11}, 64, 127, 188);
inline constexpr std::array<uint8_t, 256> kVarnBRawTable =
    raw_tables::MakeLut({0, 0, 1, 1, 2, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}, 67, 132, 192);
inline constexpr std::array<uint8_t, 256> kVarnCRawTable =
    raw_tables::MakeLut({0, 0, 1, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 66, 131, 190);
static_assert(raw_tables::WithinFive(kVarnARawTable) && raw_tables::WithinFive(kVarnBRawTable) &&
              raw_tables::WithinFive(kVarnCRawTable));

}  // namespace fx2
