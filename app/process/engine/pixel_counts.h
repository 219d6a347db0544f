#pragma once
// Counting loops shared by the histogram functions: colour-table indices of
// indexed rows, and one byte of every pixel of 24-bit rows. Several partial
// histograms are kept so that runs of equal values do not stall on one
// counter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "app/process/engine/dib_access.h"

namespace cx::process {

// An image holds at most kMaxDibPixels (2^31) pixels, so 32-bit partial
// counters cannot overflow; they are folded into the 64-bit counts at the end.
static_assert(kMaxDibPixels <= 0xFFFFFFFFu);
inline void AddParts(const uint32_t part[4][256], uint64_t counts[256]) {
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v) counts[v] += part[k][v];
}

// Counts of single bytes in eight 32-bit tables, used in turn so that runs
// of one value do not wait on one counter. An image has at most
// kMaxDibPixels (2^31) pixels, so no table can overflow. Each increment is a
// load and a store of a counter; on noisy pictures, whose counters are spread
// over many cache lines, the first-level cache takes about one such store a
// cycle, and that, not the arithmetic, bounds these loops. 32-bit counters
// need no folding pass and no operand-size prefix, and measure a little
// faster than 16-bit ones. Each table is padded by a cache line so that the
// entries of one value in different tables are never 4 KB apart, where a
// load from one could be taken for depending on a store to the other.
struct ByteCounts {
  static constexpr size_t kStride = 256 + 16;
  alignas(64) uint32_t table[8][kStride];
  ByteCounts() { std::memset(table, 0, sizeof table); }

  // Counts p[0], p[kStep], ... (n bytes): kStep 1 for rows of bytes, 3 for
  // one channel of 24-bit pixels.
  template <size_t kStep = 1>
  void Row(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      ++table[0][p[kStep * i]];
      ++table[1][p[kStep * (i + 1)]];
      ++table[2][p[kStep * (i + 2)]];
      ++table[3][p[kStep * (i + 3)]];
      ++table[4][p[kStep * (i + 4)]];
      ++table[5][p[kStep * (i + 5)]];
      ++table[6][p[kStep * (i + 6)]];
      ++table[7][p[kStep * (i + 7)]];
    }
    for (; i < n; ++i) ++table[i & 7][p[kStep * i]];
  }

  // Counts n bytes of p and of q (kStep apart as in Row), taking the two in
  // turn: two rows far apart in the image are two streams from memory that
  // the processor fetches side by side, so fewer counts wait on a row still
  // on its way.
  template <size_t kStep = 1>
  void TwoRows(const uint8_t* p, const uint8_t* q, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++table[0][p[kStep * i]];
      ++table[1][q[kStep * i]];
      ++table[2][p[kStep * (i + 1)]];
      ++table[3][q[kStep * (i + 1)]];
      ++table[4][p[kStep * (i + 2)]];
      ++table[5][q[kStep * (i + 2)]];
      ++table[6][p[kStep * (i + 3)]];
      ++table[7][q[kStep * (i + 3)]];
    }
    for (; i < n; ++i) {
      ++table[0][p[kStep * i]];
      ++table[1][q[kStep * i]];
    }
  }

  // Adds what was counted to counts.
  void AddTo(uint64_t counts[256]) const {
    for (int k = 0; k < 8; ++k)
      for (int v = 0; v < 256; ++v) counts[v] += table[k][v];
  }
};

// Counts neighbouring bytes as pairs, one count for two bytes, in a table
// of 65536 byte-wide counters: 64 KB, about what the first-level cache
// holds, so that even on noisy pictures, whose pairs spread over the whole
// table, most counts hit it, and the processor's rate of about one counter
// store a cycle then covers two bytes. A counter that wraps past 255 carries
// 256 of each of its two bytes into the wide counts at once, which seldom
// happens. Four like pairs in a row (a flat stretch, or two levels taking
// turns) are one count of four, so that they do not wait on one another's
// store. Each pair adds to the
// counts of both of its bytes at the end. The table is kept per thread so
// that it is not allocated and faulted in again on every call; one count at
// a time per thread.
class PairCounts {
 public:
  PairCounts() {
    thread_local std::unique_ptr<uint8_t[]> kept;
    if (!kept) kept.reset(new (std::nothrow) uint8_t[65536]);
    pair_ = kept.get();
    if (pair_) std::memset(pair_, 0, 65536);
  }
  PairCounts(const PairCounts&) = delete;
  PairCounts& operator=(const PairCounts&) = delete;

  // False when the table could not be had (then nothing may be added).
  bool Ready() const { return pair_ != nullptr; }

  // Counts n bytes of p: eight at a time as four pairs, the rest one by one.
  // Each pair is loaded on its own: loads are cheaper here than the shifts
  // that would take it out of the eight bytes.
  void Add(const uint8_t* p, size_t n) {
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
      uint64_t v;
      std::memcpy(&v, p + x, 8);
      if (v == ((v >> 16) | (v << 48))) {
        Count(v & 0xFFFF, 4);
      } else {
        Count(PairAt(p + x), 1);
        Count(PairAt(p + x + 2), 1);
        Count(PairAt(p + x + 4), 1);
        Count(PairAt(p + x + 6), 1);
      }
    }
    for (; x < n; ++x) ++wide_[p[x]];
  }

  // Adds what was counted to counts.
  void AddTo(uint64_t counts[256]) const {
    // Counters are little-endian pairs: the first byte is the low half.
    // first[] adds 256 counters of at most 255 each.
    uint32_t first[256] = {};
    for (size_t second = 0; second < 256; ++second) {
      const uint8_t* line = pair_ + 256 * second;
      uint32_t sum = 0;
      for (size_t v = 0; v < 256; ++v) {
        first[v] += line[v];
        sum += line[v];
      }
      counts[second] += sum;
    }
    for (int v = 0; v < 256; ++v) counts[v] += first[v] + wide_[v];
  }

 private:
  static uint64_t PairAt(const uint8_t* p) {
    uint16_t pair;
    std::memcpy(&pair, p, 2);
    return pair;
  }

  void Count(uint64_t pair, uint8_t n) {
    if (__builtin_expect(__builtin_add_overflow(pair_[pair], n, &pair_[pair]), 0)) {
      wide_[pair & 0xFF] += 256;
      wide_[pair >> 8] += 256;
    }
  }

  uint8_t* pair_ = nullptr;
  uint64_t wide_[256] = {};
};

// Adds every byte of the pixels of 8-bit rows, through PairCounts; false
// (nothing added) when its table cannot be had.
inline bool CountBytePairs(const DibAccess& a, uint64_t counts[256]) {
  PairCounts pairs;
  if (!pairs.Ready()) return false;
  for (size_t row = 0; row < a.height; ++row) pairs.Add(a.MemoryRow(row), a.width);
  pairs.AddTo(counts);
  return true;
}

// Whether an image of `pixels` pixels should be counted in pairs: from 2^18
// pixels on the pairs save more than clearing and folding the table costs.
inline bool UsePairCounts(size_t pixels) { return pixels >= (size_t(1) << 18); }

// Whether the neighbouring pairs of 8-bit rows are varied enough to be
// counted in pairs. Where only two levels occur (noise of one level), four
// counters take all counts and each count waits on the store of the one
// before; one by one, in eight tables, they do not. Judged on up to
// 32 loads of eight bytes in each of up to 8 rows spread over the image:
// flat loads aside (counted at once), at most three in four may hold a pair
// twice, which loads of noise on three levels or more do less often.
inline bool PairsVaried(const DibAccess& a) {
  const size_t rows = std::min<size_t>(a.height, 8), words = std::min<size_t>(a.width / 8, 32);
  size_t mixed = 0, repeated = 0;
  for (size_t k = 0; k < rows; ++k) {
    const uint8_t* p = a.MemoryRow(k * a.height / rows) + (a.width - 8 * words) / 2;
    for (size_t w = 0; w < words; ++w) {
      uint64_t v;
      std::memcpy(&v, p + 8 * w, 8);
      if (v == ((v >> 16) | (v << 48))) continue;
      ++mixed;
      const uint16_t k0 = uint16_t(v), k1 = uint16_t(v >> 16), k2 = uint16_t(v >> 32), k3 = uint16_t(v >> 48);
      repeated += size_t(k0 == k1 || k0 == k2 || k0 == k3 || k1 == k2 || k1 == k3 || k2 == k3);
    }
  }
  return repeated * 4 <= mixed * 3;
}

// Calls f(p, q, x, n) for pixels x .. x + n - 1 (n at most `stretch`) of row
// y of the first half of the image (p) and row y of the second (q), along
// the rows, and f(p, nullptr, x, n) for the last row of an odd height. Two
// rows far apart are two streams from memory that the processor fetches
// side by side, so fewer counts wait on a row still on its way. p and q are
// the rows' starts.
template <class F>
void ForRowPairs(const DibAccess& a, size_t stretch, F&& f) {
  const size_t half = a.height / 2;
  for (size_t row = 0; row < half; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    const uint8_t* q = a.MemoryRow(row + half);
    for (size_t x = 0; x < a.width; x += stretch) f(p, q, x, std::min(stretch, a.width - x));
  }
  if (a.height & 1) {
    const uint8_t* p = a.MemoryRow(a.height - 1);
    const uint8_t* none = nullptr;
    for (size_t x = 0; x < a.width; x += stretch) f(p, none, x, std::min(stretch, a.width - x));
  }
}

// Adds the colour-table index of every pixel (1, 4 or 8 bits) to counts.
inline void CountIndices(const DibAccess& a, uint64_t counts[256]) {
  if (a.bitCount == 8 && UsePairCounts(a.width * a.height) && PairsVaried(a) && CountBytePairs(a, counts))
    return;
  if (a.bitCount == 8) {
    ByteCounts part;
    ForRowPairs(a, a.width, [&](const uint8_t* p, const uint8_t* q, size_t, size_t n) {
      if (q) part.TwoRows(p, q, n);
      else part.Row(p, n);
    });
    part.AddTo(counts);
    return;
  }
  uint32_t part[4][256];
  std::memset(part, 0, sizeof part);
  for (size_t row = 0; row < a.height; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    const size_t w = a.width;
    if (a.bitCount == 4) {
      const size_t whole = w / 2;
      for (size_t i = 0; i < whole; ++i) {
        ++part[0][p[i] >> 4];
        ++part[1][p[i] & 0x0F];
      }
      if (w & 1) ++part[0][p[whole] >> 4];
    } else {
      const size_t whole = w / 8;
      uint64_t ones = 0;
      for (size_t i = 0; i < whole; ++i) ones += uint64_t(__builtin_popcount(p[i]));
      const size_t rest = w & 7;
      if (rest) ones += uint64_t(__builtin_popcount(p[whole] >> (8 - rest)));
      counts[1] += ones;
      counts[0] += w - ones;
    }
  }
  AddParts(part, counts);
}

// Adds byte `offset` (0 blue, 1 green, 2 red) of every 24-bit pixel.
inline void CountChannel24(const DibAccess& a, int offset, uint64_t counts[256]) {
  ByteCounts part;
  ForRowPairs(a, a.width, [&](const uint8_t* p, const uint8_t* q, size_t, size_t n) {
    if (q) part.TwoRows<3>(p + offset, q + offset, n);
    else part.Row<3>(p + offset, n);
  });
  part.AddTo(counts);
}

// Adds level(blue, green, red) (0..255) of every 24-bit pixel. `level`
// should be a function object the compiler can inline (a lambda rather than
// a function pointer, which would cost a call per pixel).
template <class Level>
void CountLevels24(const DibAccess& a, const Level& level, uint64_t counts[256]) {
  uint32_t part[4][256];
  std::memset(part, 0, sizeof part);
  for (size_t row = 0; row < a.height; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    size_t x = 0;
    for (; x + 4 <= a.width; x += 4, p += 12) {
      ++part[0][level(p[0], p[1], p[2])];
      ++part[1][level(p[3], p[4], p[5])];
      ++part[2][level(p[6], p[7], p[8])];
      ++part[3][level(p[9], p[10], p[11])];
    }
    for (; x < a.width; ++x, p += 3) ++part[0][level(p[0], p[1], p[2])];
  }
  AddParts(part, counts);
}

// Stores a 64-bit count in a 32-bit bin, saturating.
inline int32_t SaturatedCount(uint64_t v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(v); }

}  // namespace cx::process
