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

// Counts neighbouring bytes as pairs in one 65536-entry table: one count for
// two values, and as neighbours in a picture are mostly alike, the entries in
// use stay few. Each pair then adds to the counts of both of its bytes. The
// table (256 KB, kept per thread so that it is not allocated and faulted in
// again on every call) pays off on larger images. Holds up to 2^32 - 1 pairs
// of one kind, more than an image has pixels. One at a time per thread.
class PairCounts {
 public:
  PairCounts() {
    thread_local std::unique_ptr<uint32_t[]> kept;
    if (!kept) kept.reset(new (std::nothrow) uint32_t[65536]);
    pair_ = kept.get();
    if (pair_) std::memset(pair_, 0, 65536 * sizeof(uint32_t));
  }
  PairCounts(const PairCounts&) = delete;
  PairCounts& operator=(const PairCounts&) = delete;

  // False when the table could not be had (then nothing may be added).
  bool Ready() const { return pair_ != nullptr; }

  void Add(const uint8_t* p, size_t n) {
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
      uint64_t v;
      std::memcpy(&v, p + x, 8);
      ++pair_[v & 0xFFFF];
      ++pair_[(v >> 16) & 0xFFFF];
      ++pair_[(v >> 32) & 0xFFFF];
      ++pair_[v >> 48];
    }
    for (; x < n; ++x) ++single_[p[x]];
  }

  // Adds what was counted to counts.
  void AddTo(uint64_t counts[256]) const {
    for (size_t high = 0; high < 256; ++high) {
      const uint32_t* line = pair_ + 256 * high;
      uint64_t sum = 0;
      for (size_t low = 0; low < 256; ++low) {
        sum += line[low];
        counts[low] += line[low];
      }
      counts[high] += sum;
    }
    for (int v = 0; v < 256; ++v) counts[v] += single_[v];
  }

 private:
  static_assert(kMaxDibPixels <= 0xFFFFFFFFu);  // neither pairs nor singles overflow
  uint32_t* pair_ = nullptr;
  uint32_t single_[256] = {};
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

// Whether an image of `pixels` pixels in `bytes` bytes of rows should be
// counted in pairs: from 2^18 pixels on the table pays for its clearing and
// folding; past 16 MB of rows (more than most last-level caches hold) the
// rows stream from main memory, and on noisy pictures, whose pairs spread
// over the whole table, its misses then cost more than the pairs save.
inline bool UsePairCounts(size_t pixels, size_t bytes) {
  return pixels >= (size_t(1) << 18) && bytes <= (size_t(16) << 20);
}

// Whether neighbouring bytes of 8-bit rows are mostly alike (within 16 of
// each other), judged on the middle of up to 16 rows spread over the image.
// Only then do their pairs stay few enough for counting in pairs to pay: on
// noisy pictures they spread over the whole pair table, whose misses then
// cost more than one count a byte.
inline bool NeighboursAlike(const DibAccess& a) {
  const size_t rows = std::min<size_t>(a.height, 16), span = std::min<size_t>(a.width, 512);
  if (rows == 0 || span < 2) return false;
  size_t alike = 0;
  for (size_t k = 0; k < rows; ++k) {
    const uint8_t* p = a.MemoryRow(k * a.height / rows) + (a.width - span) / 2;
    for (size_t x = 1; x < span; ++x) alike += size_t(unsigned(p[x] - p[x - 1] + 16) <= 32u);
  }
  return alike * 2 >= rows * (span - 1);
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
  if (a.bitCount == 8 && UsePairCounts(a.width * a.height, a.PixelBytes()) && NeighboursAlike(a) &&
      CountBytePairs(a, counts))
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
