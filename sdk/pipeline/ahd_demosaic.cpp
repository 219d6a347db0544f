// Adaptive homogeneity-directed demosaic (method 3) with one pass of median
// refinement. Two candidates are interpolated, one along rows and one along
// columns; each pixel takes the candidate that is more homogeneous around it
// in BT.601 luma/chroma, then the colour differences are smoothed by
// medians.
//
// The steps run as one sweep down the frame, each a few rows behind the one
// it reads from, so the candidates and their luma/chroma live in a ring of
// rows that stays in cache instead of in whole-frame images. Rows inside the
// ring are planar (blue, green, red or Y, Cb, Cr planes one after the other)
// so that every step is a straight loop over columns. Each step computes
// exactly what it would over the whole frame: same integer arithmetic, the
// same double-precision luma/chroma (no contraction into fused multiplies),
// the same choice and medians, in the same order where order matters.
// The column loops carry `#pragma GCC ivdep`: the rows they read and write
// never overlap, which the compiler cannot prove for rows of one buffer.
#include "sdk/pipeline/ahd_demosaic.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"
#include "sdk/pipeline/x86_intrinsics.h"

// The loops it marks carry no dependence from one column to the next: GCC
// is told so; clang (the fuzz build) vectorises them or not on its own.
#if defined(__clang__)
#define CX_IVDEP
#else
#define CX_IVDEP _Pragma("GCC ivdep")
#endif

namespace ahd {

// BT.601 studio-range weights of luma and chroma on the 8-bit scale, one set
// for the plain loop, the double vector step and the single-precision steps
// (`full` is red's weight in Cr and blue's in Cb).
struct YccWeights {
  double yr, yg, yb, cbr, cbg, full, crg, crb;
};
constexpr YccWeights kYcc{0.2567882352941176, 0.5041294117647058, 0.09790588235294118, 0.1482235294117647,
                          0.2909921568627451, 0.4392156862745098, 0.36778823529411764, 0.07142745098039215};
namespace {

template <class T>
inline T ClampSample(int64_t v, int32_t maxv) {
  return static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v));
}

inline int32_t Clamp(int32_t v, int32_t maxv) { return std::min(std::max(v, 0), maxv); }

// -1 at the green columns of a row whose green columns have this parity, 0
// at the others; Pick takes a where the mask is set, b elsewhere. (Masks
// rather than branches keep the column loops straight.)
inline int32_t GreenMask(int32_t c, int32_t parity) { return ((c ^ parity) & 1) - 1; }
inline int32_t Pick(int32_t mask, int32_t a, int32_t b) { return (a & mask) | (b & ~mask); }

// Rows of the candidates and of their luma/chroma kept at once: a pass of
// the sweep writes the candidates of its newest row and chooses from those
// of the row four above it, and reads the luma/chroma of three rows, the
// newest of which it has just written. No more rows than these, so that
// the rings take as little of the cache as they can (a ring row is read
// by its index modulo the ring, once a row). The homogeneity maps' rings
// (bytes) keep kRingRows.
constexpr int32_t kCandRows = 5;
constexpr int32_t kYccRows = 3;
constexpr int32_t kRingRows = 8;
// Rows of the halved and quartered colour differences that the vector
// colour steps read (see DiffColumns): the three around the row coloured.
constexpr int32_t kDiffRows = 3;
inline size_t RoundToLine(size_t bytes) { return (bytes + 63) & ~size_t{63}; }
// Bytes of one candidate's ring of them, in whole cache lines (they follow
// the candidate's ring in its buffer).
inline size_t DiffRingBytes(size_t width) { return RoundToLine(kDiffRows * 2 * width * sizeof(int16_t)); }
// The median pass takes a pixel's refined left neighbour and refined row
// above, so along a row it is a chain. It runs on groups of rows, one
// row a vector lane, each lane two columns behind the lane above it: at step
// t lane j refines column t - 2j of row r0 + j, whose neighbours above were
// refined by lane j - 1 in the three steps before. The group's chosen rows
// are kept skewed that way (entry j of step t holds column t - 2j of lane
// j's row; entry `lanes` is the row below the group), so each step loads
// whole vectors; its refined samples come out skewed the same way. The
// number of lanes is the width of the path's registers (more would spill):
// the result does not depend on it.
constexpr int32_t kMostLanes = 16;
// Steps of the refined rows the single sweep of 16 lanes keeps at once: a
// block of 16 is put out once its last step is refined, and the last block
// (which may start before the one put out last) once the steps end, at
// most 31 steps on.
constexpr int64_t kRefinedRing = 64;
// Steps a skewed buffer holds: every column of the last lane, and the loads
// three steps ahead; and at least the ring of refined steps.
inline int64_t SkewSteps(int32_t width) {
  return std::max<int64_t>(static_cast<int64_t>(width) + 2 * kMostLanes + 8, kRefinedRing);
}

// Everything taking or giving lane vectors is inlined into the sweep of one
// vector path, so no call passes them; the warning about how a call would
// pass them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// Vectors of N int32 lanes: loads and stores of N samples, and the shift
// that moves lane j - 1 into lane j and a new value into lane 0. (Written
// per width: the vector builtins do not take template-dependent types.)
// Narrowing and widening go through 16 bits: the direct conversion between
// 8 and 32 bits is built one byte at a time. On x86 the widening of the
// AVX2 and AVX-512 lanes (and the narrowing of the AVX-512 ones) is the one
// instruction, as its builtin: GCC builds the generic conversions from
// halves and insertions. A builtin is checked where it ends up, and only
// the sweeps of those paths take those lanes.
// GCC's one-instruction builtins are GCC's own; clang builds the same
// instructions from the generic conversions, so it takes those.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define CX_AHD_X86_BUILTINS 1
#else
#define CX_AHD_X86_BUILTINS 0
#endif
// A two-source shuffle by constant lane indices (0 to 2N - 1, a's lanes
// first): GCC and clang spell it differently.
#if defined(__clang__)
#define CX_AHD_SHUFFLE(I, a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define CX_AHD_SHUFFLE(I, a, b, ...) __builtin_shuffle(a, b, I{__VA_ARGS__})
#endif
#if CX_AHD_X86_BUILTINS
typedef char V16qi __attribute__((vector_size(16)));
typedef short V8hi __attribute__((vector_size(16)));
typedef short V16hi __attribute__((vector_size(32)));
typedef int V16si __attribute__((vector_size(64)));
#endif
template <class I, class B, class H>
[[gnu::always_inline]] inline I Widen(const uint8_t* p) {
#if CX_AHD_X86_BUILTINS
  if constexpr (sizeof(I) == 32) {
    V16qi v = {};
    std::memcpy(&v, p, 8);
    return reinterpret_cast<I>(__builtin_ia32_pmovzxbd256(v));
  }
  if constexpr (sizeof(I) == 64) {
    V16qi v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<I>(__builtin_ia32_pmovzxbd512_mask(v, V16si{}, 0xFFFF));
  }
#endif
  B v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(__builtin_convertvector(v, H), I);
}
template <class I, class H>
[[gnu::always_inline]] inline I Widen(const uint16_t* p) {
#if CX_AHD_X86_BUILTINS
  if constexpr (sizeof(I) == 32) {
    V8hi v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<I>(__builtin_ia32_pmovzxwd256(v));
  }
  if constexpr (sizeof(I) == 64) {
    V16hi v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<I>(__builtin_ia32_pmovzxwd512_mask(v, V16si{}, 0xFFFF));
  }
#endif
  H v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, I);
}
template <class I, class B, class H>
[[gnu::always_inline]] inline void Narrow(uint8_t* p, I v) {
#if CX_AHD_X86_BUILTINS
  if constexpr (sizeof(I) == 64) {
    const V16qi t = __builtin_ia32_pmovdb512_mask(reinterpret_cast<V16si>(v), V16qi{}, 0xFFFF);
    std::memcpy(p, &t, sizeof t);
    return;
  }
#endif
  const B t = __builtin_convertvector(__builtin_convertvector(v, H), B);
  std::memcpy(p, &t, sizeof t);
}
template <class I, class H>
[[gnu::always_inline]] inline void Narrow(uint16_t* p, I v) {
#if CX_AHD_X86_BUILTINS
  if constexpr (sizeof(I) == 64) {
    const V16hi t = __builtin_ia32_pmovdw512_mask(reinterpret_cast<V16si>(v), V16hi{}, 0xFFFF);
    std::memcpy(p, &t, sizeof t);
    return;
  }
#endif
  const H t = __builtin_convertvector(v, H);
  std::memcpy(p, &t, sizeof t);
}
#define CX_AHD_LANES(N, ...)                                                                   \
  struct Lanes##N {                                                                            \
    static constexpr int32_t kCount = N;                                                       \
    static constexpr bool kAvx2 = N == 8;                                                      \
    typedef int32_t E;                                                                         \
    typedef int32_t I __attribute__((vector_size(N * 4)));                                     \
    typedef uint8_t B __attribute__((vector_size(N)));                                         \
    typedef uint16_t H __attribute__((vector_size(N * 2)));                                    \
    [[gnu::always_inline]] static I Load(const uint8_t* p) { return Widen<I, B, H>(p); }      \
    [[gnu::always_inline]] static I Load(const uint16_t* p) { return Widen<I, H>(p); }        \
    [[gnu::always_inline]] static void Store(uint8_t* p, I v) { Narrow<I, B, H>(p, v); }      \
    [[gnu::always_inline]] static void Store(uint16_t* p, I v) { Narrow<I, H>(p, v); }        \
    [[gnu::always_inline]] static I FromAbove(I prev, I first) {                               \
      return CX_AHD_SHUFFLE(I, prev, first, __VA_ARGS__);                                   \
    }                                                                                          \
  };
CX_AHD_LANES(16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)
CX_AHD_LANES(8, 8, 0, 1, 2, 3, 4, 5, 6)
CX_AHD_LANES(4, 4, 0, 1, 2)
#undef CX_AHD_LANES
// Sixteen int16 lanes in the registers of the AVX2 path: twice the rows of a
// group per instruction than with int32 lanes. The median pass's sums stay
// within -2 max to 4 max, and a step's column within the frame's width plus
// twice the lanes, so samples up to 13 bits and frames narrower than
// kShortLanesWidth fit them.
struct Short16 {
  static constexpr int32_t kCount = 16;
  static constexpr bool kAvx2 = true;
  typedef int16_t E;
  typedef int16_t I __attribute__((vector_size(32)));
  typedef uint8_t B __attribute__((vector_size(16)));
  typedef uint16_t H __attribute__((vector_size(32)));
  [[gnu::always_inline]] static I Load(const uint8_t* p) {
#if CX_AHD_X86_BUILTINS
    // The one-instruction widening, as its builtin: GCC builds the generic
    // conversion from two halves and an insertion. The builtin is checked
    // where it ends up, and only the AVX2 and AVX-512 sweeps take these
    // lanes.
    typedef char C __attribute__((vector_size(16)));
    C v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<I>(__builtin_ia32_pmovzxbw256(v));
#else
    B v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, I);
#endif
  }
  [[gnu::always_inline]] static I Load(const uint16_t* p) {
    H v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, I);
  }
  // The samples stored lie within the sample range, so on x86 the halves
  // are packed with unsigned saturation (the generic truncation masks,
  // packs and permutes).
  [[gnu::always_inline]] static void Store(uint8_t* p, I v) {
#if CX_AHD_X86_BUILTINS
    V8hi lo, hi;
    std::memcpy(&lo, &v, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&v) + sizeof lo, sizeof hi);
    const V16qi t = __builtin_ia32_packuswb128(lo, hi);
#else
    const B t = __builtin_convertvector(v, B);
#endif
    std::memcpy(p, &t, sizeof t);
  }
  [[gnu::always_inline]] static void Store(uint16_t* p, I v) {
    const H t = __builtin_convertvector(v, H);
    std::memcpy(p, &t, sizeof t);
  }
  [[gnu::always_inline]] static I Load(const int16_t* p) {
    I v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] static void Store(int16_t* p, I v) { std::memcpy(p, &v, sizeof v); }
  [[gnu::always_inline]] static I FromAbove(I prev, I first) {
#if CX_AHD_X86_BUILTINS
    // Three instructions, as their builtins: first's lane 0 to the top of
    // its low half, that half below prev's low half, and the pair shifted
    // by one lane into each half of the result (GCC builds the generic
    // shuffle from seven).
    typedef long long Q __attribute__((vector_size(32)));
    const Q top = __builtin_ia32_pslldqi256(reinterpret_cast<Q>(first), 14 * 8);
    const Q below = __builtin_ia32_permti256(top, reinterpret_cast<Q>(prev), 0x20);
    return reinterpret_cast<I>(__builtin_ia32_palignr256(reinterpret_cast<Q>(prev), below, 14 * 8));
#else
    return CX_AHD_SHUFFLE(I, prev, first, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
#endif
  }
  // FromAbove with lane 0 read from *at (the 7 samples before it and the 8
  // after are read too, and lie in the same row). Loaded so that *at is
  // the top lane of the low half, where FromAbove first puts it: two
  // instructions, one of them taking the load.
  [[gnu::always_inline]] static I FromAboveAt(I prev, const int16_t* at) {
#if CX_AHD_X86_BUILTINS
    typedef long long Q __attribute__((vector_size(32)));
    Q row;
    std::memcpy(&row, at - 7, sizeof row);
    const Q below = __builtin_ia32_permti256(reinterpret_cast<Q>(prev), row, 0x02);
    return reinterpret_cast<I>(__builtin_ia32_palignr256(reinterpret_cast<Q>(prev), below, 14 * 8));
#else
    return FromAbove(prev, I{} + *at);
#endif
  }
};
// The same lanes in the AVX-512 sweep, whose own row loops stay: its
// registers of sixteen int32 lanes take two 256-bit halves' time anyway.
// (There the generic shuffle is one two-source permutation.)
struct Short16Wide : Short16 {
  static constexpr bool kAvx2 = false;
  [[gnu::always_inline]] static I FromAbove(I prev, I first) {
    return CX_AHD_SHUFFLE(I, prev, first, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  }
  [[gnu::always_inline]] static I FromAboveAt(I prev, const int16_t* at) { return FromAbove(prev, I{} + *at); }
};
// Thirty-two int16 lanes for the row steps before the median pass on the
// AVX-512 path (its registers of 32 int16 need AVX-512BW, which that path
// requires).
struct Short32 {
  static constexpr int32_t kCount = 32;
  typedef int16_t E;
  typedef int16_t I __attribute__((vector_size(64)));
  typedef uint8_t B __attribute__((vector_size(32)));
  typedef uint16_t H __attribute__((vector_size(64)));
  [[gnu::always_inline]] static I Load(const uint8_t* p) {
#if CX_AHD_X86_BUILTINS
    // As in Short16.
    typedef char C __attribute__((vector_size(32)));
    C v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<I>(__builtin_ia32_pmovzxbw512_mask(v, I{}, static_cast<uint32_t>(-1)));
#else
    B v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, I);
#endif
  }
  [[gnu::always_inline]] static I Load(const uint16_t* p) {
    H v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, I);
  }
  [[gnu::always_inline]] static void Store(uint8_t* p, I v) {
#if CX_AHD_X86_BUILTINS
    // The one-instruction narrowing (truncating), as in Load.
    typedef char C __attribute__((vector_size(32)));
    const C t = __builtin_ia32_pmovwb512_mask(v, C{}, ~0u);
#else
    const B t = __builtin_convertvector(v, B);
#endif
    std::memcpy(p, &t, sizeof t);
  }
  [[gnu::always_inline]] static void Store(uint16_t* p, I v) {
    const H t = __builtin_convertvector(v, H);
    std::memcpy(p, &t, sizeof t);
  }
  [[gnu::always_inline]] static I Load(const int16_t* p) {
    I v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] static void Store(int16_t* p, I v) { std::memcpy(p, &v, sizeof v); }
};
constexpr int32_t kShortLanesMax = 0x1FFF;
constexpr int32_t kShortLanesWidth = 16384;

template <class L>
[[gnu::always_inline]] inline L Min(L a, L b) {
  return a < b ? a : b;
}
template <class L>
[[gnu::always_inline]] inline L Max(L a, L b) {
  return a < b ? b : a;
}
// v / 2 rounded toward zero, as the integer division; written out because
// the division of a split vector is built lane by lane.
template <class L>
[[gnu::always_inline]] inline L Half(L v) {
  constexpr int kSign = static_cast<int>(sizeof(v[0]) * 8 - 1);
  return (v - (v >> kSign)) >> 1;
}
// v / 4 rounded toward zero, likewise, for v no lower than half the lanes'
// negative range (-2^14 in int16 lanes, which the differences of two samples
// of at most 14 bits respect): there the top two bits are 3 for a negative v
// and 0 otherwise, the amount to add.
template <class L>
[[gnu::always_inline]] inline L Quarter(L v) {
  using E = std::remove_reference_t<decltype(v[0])>;
  typedef std::make_unsigned_t<E> U __attribute__((vector_size(sizeof(L))));
  constexpr int kTop = static_cast<int>(sizeof(E) * 8 - 2);
  return (v + reinterpret_cast<L>(reinterpret_cast<U>(v) >> kTop)) >> 2;
}

// A frame being processed and where its rows live.
template <class T>
struct Frame {
  int32_t phase = 0, width = 0, height = 0, maxv = 0;
  const T* raw = nullptr;
  T* out = nullptr;
  int32_t step = 3;
  int64_t stride = 0;
  T* cand[2] = {nullptr, nullptr};  // 0 row-wise, 1 column-wise; rings of planar rows
  T* yc[2] = {nullptr, nullptr};    // their Y, Cb, Cr; rings of planar rows
  int16_t* diff[2] = {nullptr, nullptr};  // their halved and quartered colour differences; rings
  uint8_t* hom[2] = {nullptr, nullptr};  // homogeneity maps: rings of rows
  int32_t homRows = 0;        // rows a map's ring holds
  T* chosen = nullptr;        // one chosen row: 3 planes of width
  T* pick = nullptr;          // the choice's sums down the columns: width bytes at least
  T* skew = nullptr;          // the group's chosen rows, skewed: 3 planes of SkewSteps x (lanes + 1)
  T* refined = nullptr;       // its refined rows, skewed: 3 planes of SkewSteps x lanes
  T* above = nullptr;         // the refined row above the group: 3 planes of SkewSteps
  // Its colour differences to green, red then blue, for the sweeps whose
  // median pass reads them (see AboveDiff): 2 rows of kDiffLead + steps.
  int16_t* aboveDiffs = nullptr;
  int64_t steps = 0;          // steps the skewed buffers hold
  int64_t base = 0;           // the step their first entry holds
  // The refined rows' steps: a plane holds refinedSteps of them, from
  // `base` on, or the latest ones in a ring (refinedMask + 1 = refinedSteps,
  // a power of two; -1 where they are not a ring).
  int64_t refinedSteps = 0;
  int64_t refinedMask = -1;
  int32_t lanes = 0;          // rows of a median group
  T* group = nullptr;         // the single-thread sweep's chosen rows of a group of 16 (GroupRow)

  // Plane p of frame row r in candidate k's ring, or in its luma/chroma's.
  T* Cand(int k, int32_t r, int32_t p) const {
    return cand[k] + (static_cast<int64_t>(r % kCandRows) * 3 + p) * width;
  }
  T* Ycc(int k, int32_t r, int32_t p) const {
    return yc[k] + (static_cast<int64_t>(r % kYccRows) * 3 + p) * width;
  }
  // Row r of candidate k's colour differences halved (kind 0) or quartered
  // (kind 1).
  int16_t* Diff(int k, int32_t r, int kind) const {
    return diff[k] + (static_cast<int64_t>(r % kDiffRows) * 2 + kind) * width;
  }
  T* Chosen(int32_t p) const { return chosen + static_cast<int64_t>(p) * width; }
  T* Skew(int32_t p, int64_t t) const { return skew + (p * steps + t - base) * (lanes + 1); }
  T* Refined(int32_t p, int64_t t) const {
    return refined + (p * refinedSteps + ((t - base) & refinedMask)) * lanes;
  }
  T& AboveAt(int32_t p, int64_t t) const { return above[p * steps + t - base]; }
  // Colour difference j (red - green, blue - green) of the row above at
  // step t; kDiffLead entries before the first step stay in the row, so a
  // step's vector load of the 16 around its entry does.
  static constexpr int64_t kDiffLead = 8;
  static int64_t AboveDiffsBytes(int64_t steps) { return 2 * (kDiffLead + steps) * sizeof(int16_t) + 64; }
  int16_t* AboveDiff(int j, int64_t t) const { return aboveDiffs + j * (kDiffLead + steps) + kDiffLead + t - base; }
  // Chosen rows of a group, unskewed: each lane's three planes of width
  // with room on both sides for the blocks of the transposition.
  static int64_t GroupLane(int32_t width) { return 3 * static_cast<int64_t>(width) + 96; }
  static int64_t GroupBytes(int32_t width) { return ((kMostLanes + 1) * GroupLane(width) + 128) * sizeof(T); }
  T* GroupRow(int32_t lane) const { return group + 32 + lane * GroupLane(width); }
  uint8_t* HomRow(int k, int32_t r) const { return hom[k] + static_cast<int64_t>(r % homRows) * width; }
  // Colour of the red or blue sites of row r, and the parity of its green
  // columns.
  int32_t RowColour(int32_t r) const {
    const int32_t even = BayerColourAt(phase, r, 0);
    return even == 1 ? BayerColourAt(phase, r, 1) : even;
  }
  int32_t GreenParity(int32_t r) const { return BayerColourAt(phase, r, 0) == 1 ? 0 : 1; }
};

// Candidate row r: the output's border values at the ring columns (and on
// ring rows everywhere), green along rows and along columns inside.
template <class T>
[[gnu::always_inline]] inline void GreenRow(const Frame<T>& f, int32_t r, int32_t from = 2) {
  const int32_t w = f.width;
  const T* border = f.out + r * f.stride;
  auto seed = [&](int32_t c) {
    const T* s = border + static_cast<int64_t>(c) * f.step;
    for (int k = 0; k < 2; ++k)
      for (int p = 0; p < 3; ++p) f.Cand(k, r, p)[c] = s[p];
  };
  if (r < 2 || r >= f.height - 2) {
    for (int32_t c = 1; c < w - 1; ++c) seed(c);
    return;
  }
  seed(1);
  seed(w - 2);
  const T* __restrict p = f.raw + static_cast<int64_t>(r) * w;
  const int64_t wl = w;
  T* __restrict gh = f.Cand(0, r, 1);
  T* __restrict gv = f.Cand(1, r, 1);
  const int32_t parity = f.GreenParity(r);
  const int32_t maxv = f.maxv;
  CX_IVDEP
  for (int32_t c = from; c < w - 2; ++c) {
    const int32_t h = (p[c - 1] >> 1) + (p[c + 1] >> 1) + (p[c] >> 1) - (p[c - 2] >> 2) - (p[c + 2] >> 2);
    const int32_t v =
        (p[c - wl] >> 1) + (p[c + wl] >> 1) + (p[c] >> 1) - (p[c - 2 * wl] >> 2) - (p[c + 2 * wl] >> 2);
    const int32_t green = GreenMask(c, parity);
    gh[c] = static_cast<T>(Pick(green, p[c], Clamp(h, maxv)));
    gv[c] = static_cast<T>(Pick(green, p[c], Clamp(v, maxv)));
  }
}

// Red and blue of interior row r in both candidates, each from its own
// greens of rows r - 1 to r + 1.
template <class T>
[[gnu::always_inline]] inline void ColourRow(const Frame<T>& f, int32_t r, int32_t from = 2) {
  const int32_t w = f.width;
  const T* __restrict p = f.raw + static_cast<int64_t>(r) * w;
  const T* __restrict pu = p - w;
  const T* __restrict pd = p + w;
  const int32_t rowC = f.RowColour(r);
  const int32_t parity = f.GreenParity(r);
  const int32_t maxv = f.maxv;
  for (int k = 0; k < 2; ++k) {
    const T* __restrict g = f.Cand(k, r, 1);
    const T* __restrict gu = f.Cand(k, r - 1, 1);
    const T* __restrict gd = f.Cand(k, r + 1, 1);
    T* __restrict xs = f.Cand(k, r, rowC);
    T* __restrict ys = f.Cand(k, r, 2 - rowC);
    CX_IVDEP
    for (int32_t c = from; c < w - 2; ++c) {
      const int32_t own = p[c];
      // Green site: the row colour from the row neighbours, the column
      // colour from the column neighbours.
      const int32_t x = own + (p[c - 1] - g[c - 1]) / 2 + (p[c + 1] - g[c + 1]) / 2;
      const int32_t y = own + (pu[c] - gu[c]) / 2 + (pd[c] - gd[c]) / 2;
      // Red or blue site: the other colour from the diagonals.
      const int32_t o = g[c] + (pu[c - 1] - gu[c - 1]) / 4 + (pu[c + 1] - gu[c + 1]) / 4 +
                        (pd[c - 1] - gd[c - 1]) / 4 + (pd[c + 1] - gd[c + 1]) / 4;
      const int32_t green = GreenMask(c, parity);
      xs[c] = static_cast<T>(Pick(green, Clamp(x, maxv), own));
      ys[c] = static_cast<T>(Clamp(Pick(green, y, o), maxv));
    }
  }
}

// GreenRow and ColourRow on int16 lanes, R::kCount columns a step; the
// columns left over go to the scalar loops. Every intermediate lies within
// -max to 2 max, so samples up to 14 bits fit. (Left to the compiler, the
// loops run in int32 lanes and spill.) A step starts at an even column, so
// the green columns are the same lanes in every step.
template <class R>
[[gnu::always_inline]] inline typename R::I GreenLanes(int32_t parity) {
  typename R::I m = {};
  for (int32_t j = 0; j < R::kCount; ++j) m[j] = static_cast<typename R::E>(GreenMask(j, parity));
  return m;
}
template <class L>
[[gnu::always_inline]] inline L ClampLanes(L v, L maxv) {
  const L zero = {};
  return Min(Max(v, zero), maxv);
}
// Calls step(c) for columns c = 2, 2 + kCount, ... of the interior (2 to
// width - 3) while whole steps fit, then once more for the last step that
// fits from an even column (the steps take the green columns as the same
// lanes), over columns done already: a step's results depend only on its
// columns, so they come out the same, and the plain loop over the rest cost
// more. Returns the first column no step reached.
template <class R, class Step>
[[gnu::always_inline]] inline int32_t LaneSteps(int32_t width, const Step& step) {
  int32_t c = 2;
  for (; c + R::kCount <= width - 2; c += R::kCount) step(c);
  const int32_t last = (width - 2 - R::kCount) & ~1;
  if (c < width - 2 && last >= 2) {
    step(last);
    c = last + R::kCount;
  }
  return c;
}
// Every colour a vector colour step interpolates adds halved or quartered
// differences between the raw sample and a candidate's green at the
// neighbouring red and blue sites (rounded toward zero, as the plain loop
// divides). Each of those is read by three rows, so each row's are made
// once, with its greens: columns 1 to width - 2 of row r, kind 0 halved,
// kind 1 quartered. (At green sites the difference is 0.) Here columns
// from to to - 1, one by one.
template <class T>
[[gnu::always_inline]] inline void DiffColumns(const Frame<T>& f, int32_t r, int32_t from, int32_t to) {
  const T* p = f.raw + static_cast<int64_t>(r) * f.width;
  for (int k = 0; k < 2; ++k) {
    const T* g = f.Cand(k, r, 1);
    int16_t* half = f.Diff(k, r, 0);
    int16_t* quarter = f.Diff(k, r, 1);
    for (int32_t c = from; c < to; ++c) {
      const int32_t d = p[c] - g[c];
      half[c] = static_cast<int16_t>(d / 2);
      quarter[c] = static_cast<int16_t>(d / 4);
    }
  }
}
// GreenRow and its colour differences on int16 lanes.
template <class R, class T>
[[gnu::always_inline]] inline void GreenRowLanes(const Frame<T>& f, int32_t r) {
  using I = typename R::I;
  const int32_t w = f.width;
  if (r < 2 || r >= f.height - 2) {
    GreenRow(f, r);
    return DiffColumns(f, r, 1, w - 1);
  }
  const T* __restrict p = f.raw + static_cast<int64_t>(r) * w;
  const int64_t wl = w;
  T* __restrict gh = f.Cand(0, r, 1);
  T* __restrict gv = f.Cand(1, r, 1);
  int16_t* __restrict half[2] = {f.Diff(0, r, 0), f.Diff(1, r, 0)};
  int16_t* __restrict quarter[2] = {f.Diff(0, r, 1), f.Diff(1, r, 1)};
  const I green = GreenLanes<R>(f.GreenParity(r));
  const I maxv = I{} + static_cast<typename R::E>(f.maxv);
  // The raw row the next row's greens first read, asked for into the
  // second-level cache a row ahead: read from memory as it is needed, it
  // stalls this loop.
  const T* const ahead = f.raw + static_cast<int64_t>(std::min(r + 3, f.height - 1)) * w;
  auto step = [&](int32_t c) __attribute__((always_inline)) {
    __builtin_prefetch(ahead + c, 0, 2);
    const I own = R::Load(p + c);
    const I h = (R::Load(p + c - 1) >> 1) + (R::Load(p + c + 1) >> 1) + (own >> 1) - (R::Load(p + c - 2) >> 2) -
                (R::Load(p + c + 2) >> 2);
    const I v = (R::Load(p + c - wl) >> 1) + (R::Load(p + c + wl) >> 1) + (own >> 1) -
                (R::Load(p + c - 2 * wl) >> 2) - (R::Load(p + c + 2 * wl) >> 2);
    const I g[2] = {(own & green) | (ClampLanes(h, maxv) & ~green), (own & green) | (ClampLanes(v, maxv) & ~green)};
    R::Store(gh + c, g[0]);
    R::Store(gv + c, g[1]);
    for (int k = 0; k < 2; ++k) {
      const I d = own - g[k];
      R::Store(half[k] + c, Half(d));
      R::Store(quarter[k] + c, Quarter(d));
    }
  };
  const int32_t c = LaneSteps<R>(w, step);
  GreenRow(f, r, c);
  DiffColumns(f, r, 1, 2);
  DiffColumns(f, r, c, w - 1);
}
template <class R, class T>
[[gnu::always_inline]] inline void ColourRowLanes(const Frame<T>& f, int32_t r) {
  using I = typename R::I;
  const int32_t w = f.width;
  const T* __restrict p = f.raw + static_cast<int64_t>(r) * w;
  const int32_t rowC = f.RowColour(r);
  const I green = GreenLanes<R>(f.GreenParity(r));
  const I maxv = I{} + static_cast<typename R::E>(f.maxv);
  const T* g[2];
  const int16_t* half[2];
  const int16_t* halfUp[2];
  const int16_t* halfDown[2];
  const int16_t* quarterUp[2];
  const int16_t* quarterDown[2];
  T* xs[2];
  T* ys[2];
  for (int k = 0; k < 2; ++k) {
    g[k] = f.Cand(k, r, 1);
    half[k] = f.Diff(k, r, 0);
    halfUp[k] = f.Diff(k, r - 1, 0);
    halfDown[k] = f.Diff(k, r + 1, 0);
    quarterUp[k] = f.Diff(k, r - 1, 1);
    quarterDown[k] = f.Diff(k, r + 1, 1);
    xs[k] = f.Cand(k, r, rowC);
    ys[k] = f.Cand(k, r, 2 - rowC);
  }
  auto step = [&](int32_t c) __attribute__((always_inline)) {
    const I own = R::Load(p + c);
    I x[2], y[2];
    for (int k = 0; k < 2; ++k) {
      // Green site: the row colour from the row neighbours, the column
      // colour from the column neighbours; red or blue site: the other
      // colour from the diagonals.
      const I xk = own + R::Load(half[k] + c - 1) + R::Load(half[k] + c + 1);
      const I yk = own + R::Load(halfUp[k] + c) + R::Load(halfDown[k] + c);
      const I o = R::Load(g[k] + c) + R::Load(quarterUp[k] + c - 1) + R::Load(quarterUp[k] + c + 1) +
                  R::Load(quarterDown[k] + c - 1) + R::Load(quarterDown[k] + c + 1);
      x[k] = (ClampLanes(xk, maxv) & green) | (own & ~green);
      y[k] = ClampLanes((yk & green) | (o & ~green), maxv);
    }
    for (int k = 0; k < 2; ++k) {
      R::Store(xs[k] + c, x[k]);
      R::Store(ys[k] + c, y[k]);
    }
  };
  ColourRow(f, r, LaneSteps<R>(w, step));
}

// The lanes of the row steps on the path V's sweep runs: int16 lanes on the
// vector paths up to 14-bit samples, the scalar loops otherwise.
template <class V>
constexpr int32_t kRowLanes = V::kAvx2 ? 16 : (V::kCount == 16 ? 32 : 0);
constexpr int32_t kRowLanesMax = 0x3FFF;
template <class V, class T>
[[gnu::always_inline]] inline void Green(const Frame<T>& f, int32_t r) {
  if constexpr (kRowLanes<V> == 16) {
    if (f.maxv <= kRowLanesMax) return GreenRowLanes<Short16>(f, r);
  } else if constexpr (kRowLanes<V> == 32) {
    if (f.maxv <= kRowLanesMax) return GreenRowLanes<Short32>(f, r);
  }
  GreenRow(f, r);
}
template <class V, class T>
[[gnu::always_inline]] inline void Colour(const Frame<T>& f, int32_t r) {
  if constexpr (kRowLanes<V> == 16) {
    if (f.maxv <= kRowLanesMax) return ColourRowLanes<Short16>(f, r);
  } else if constexpr (kRowLanes<V> == 32) {
    if (f.maxv <= kRowLanesMax) return ColourRowLanes<Short32>(f, r);
  }
  ColourRow(f, r);
}

// Planes of one candidate row and of its luma/chroma.
template <class T>
struct LumaChromaPlanes {
  const T* blue;
  const T* green;
  const T* red;
  T* y;
  T* cb;
  T* cr;
};

// Y, Cb, Cr of columns from to to - 1, as RgbToYCbCr computes them: double
// products summed left to right, clamped to 0 .. max and truncated.
template <class T>
[[gnu::always_inline]] inline void LumaChromaSpan(const LumaChromaPlanes<T>& q, int32_t from, int32_t to,
                                                  int32_t maxv) {
  const double kk = static_cast<double>(maxv / 255);
  const double y0 = 16.0 * kk, c0 = 128.0 * kk;
  const double top = maxv;
  const T* __restrict bs = q.blue;
  const T* __restrict gs = q.green;
  const T* __restrict rs = q.red;
  T* __restrict ys = q.y;
  T* __restrict cbs = q.cb;
  T* __restrict crs = q.cr;
  auto store = [top](double v) { return static_cast<T>(static_cast<int32_t>(std::max(0.0, std::min(v, top)))); };
  CX_IVDEP
  for (int32_t c = from; c < to; ++c) {
    const double R = rs[c], G = gs[c], B = bs[c];
    ys[c] = store(y0 + kYcc.yr * R + kYcc.yg * G + kYcc.yb * B);
    cbs[c] = store(c0 - kYcc.cbr * R - kYcc.cbg * G + kYcc.full * B);
    crs[c] = store(c0 + kYcc.full * R - kYcc.crg * G - kYcc.crb * B);
  }
}

// Planes of row r of candidate k and of its luma/chroma.
template <class T>
LumaChromaPlanes<T> RowPlanes(const Frame<T>& f, int k, int32_t r) {
  return {f.Cand(k, r, 0), f.Cand(k, r, 1), f.Cand(k, r, 2),
          f.Ycc(k, r, 0),   f.Ycc(k, r, 1),   f.Ycc(k, r, 2)};
}

// Greys (red = green = blue) are where the single-precision estimate cannot
// tell: their chroma is the offset to within the double roundings, and
// their luma lands on whole numbers at some levels. Their samples are looked
// up instead, per depth, 64 bits a level: in the low word luma (16 bits) and
// offset - Cb and offset - Cr (0 or 1) in the bytes above, the form the
// vector steps gather; in the high word Cb and Cr themselves, so that a
// pixel fixed alone takes its three samples with shifts only. Every depth
// the single-precision spans take (up to 14 bits) is made on first use.
class GreyLevels {
 public:
  static const uint64_t* For(int32_t maxv) {
    static const GreyLevels levels;
    return levels.table_.data() + levels.start_[Bits(maxv)];
  }

 private:
  static int32_t Bits(int32_t maxv) { return 32 - __builtin_clz(static_cast<uint32_t>(maxv)); }
  GreyLevels() {
    for (int32_t bits = 1; bits <= 14; ++bits) {
      const int32_t maxv = (1 << bits) - 1;
      start_[bits] = table_.size();
      const int32_t c0 = 128 * (maxv / 255);
      for (int32_t v = 0; v <= maxv; ++v) {
        int32_t s[3];
        const LumaChromaPlanes<int32_t> q{&v, &v, &v, &s[0], &s[1], &s[2]};
        LumaChromaSpan(q, 0, 1, maxv);
        const uint32_t gathered = static_cast<uint32_t>(s[0] | (c0 - s[1]) << 16 | (c0 - s[2]) << 24);
        table_.push_back(gathered | static_cast<uint64_t>(s[1]) << 32 | static_cast<uint64_t>(s[2]) << 48);
      }
    }
  }
  std::vector<uint64_t> table_;
  size_t start_[15] = {};
};

#if defined(__x86_64__) || defined(__i386__)
// LumaChromaSpan on the AVX2 path, eight pixels at a time: the same double
// products and sums in the same order. (Left to the compiler, the loop runs
// 32 pixels at a time to fill byte stores and spills most of its doubles.)
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i WidenEight(const T* p) {
  if constexpr (sizeof(T) == 1) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  } else {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
}
// Clamped and truncated as the scalar store: max(0, min(v, top)).
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i ClampEight(__m256d zero, __m256d top,
                                                                                __m256d v) {
  return _mm256_cvttpd_epi32(_mm256_max_pd(zero, _mm256_min_pd(v, top)));
}
// Eight samples from two halves of four int32 within the sample range.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PutEight(T* d, __m128i lo, __m128i hi) {
  const __m128i h = _mm_packus_epi32(lo, hi);
  if constexpr (sizeof(T) == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(h, h));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), h);
  }
}
// Columns c to c + 7 in double, eight at a time.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void EightInDouble(const LumaChromaPlanes<T>& q,
                                                                                int32_t c, int32_t maxv) {
  const double kk = static_cast<double>(maxv / 255);
  const __m256d vy0 = _mm256_set1_pd(16.0 * kk), vc0 = _mm256_set1_pd(128.0 * kk);
  const __m256d vtop = _mm256_set1_pd(maxv), vzero = _mm256_setzero_pd();
  const __m256d kYR = _mm256_set1_pd(kYcc.yr), kYG = _mm256_set1_pd(kYcc.yg),
                kYB = _mm256_set1_pd(kYcc.yb), kBR = _mm256_set1_pd(kYcc.cbr),
                kBG = _mm256_set1_pd(kYcc.cbg), kBB = _mm256_set1_pd(kYcc.full),
                kRG = _mm256_set1_pd(kYcc.crg), kRB = _mm256_set1_pd(kYcc.crb);
  const __m256i ri = WidenEight(q.red + c), gi = WidenEight(q.green + c), bi = WidenEight(q.blue + c);
  __m128i y[2], cb[2], cr[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i rh = half ? _mm256_extracti128_si256(ri, 1) : _mm256_castsi256_si128(ri);
    const __m128i gh = half ? _mm256_extracti128_si256(gi, 1) : _mm256_castsi256_si128(gi);
    const __m128i bh = half ? _mm256_extracti128_si256(bi, 1) : _mm256_castsi256_si128(bi);
    const __m256d R = _mm256_cvtepi32_pd(rh), G = _mm256_cvtepi32_pd(gh), B = _mm256_cvtepi32_pd(bh);
    y[half] = ClampEight(vzero, vtop, _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(vy0, _mm256_mul_pd(kYR, R)), _mm256_mul_pd(kYG, G)), _mm256_mul_pd(kYB, B)));
    cb[half] = ClampEight(vzero, vtop, _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(vc0, _mm256_mul_pd(kBR, R)), _mm256_mul_pd(kBG, G)), _mm256_mul_pd(kBB, B)));
    cr[half] = ClampEight(vzero, vtop, _mm256_sub_pd(
        _mm256_sub_pd(_mm256_add_pd(vc0, _mm256_mul_pd(kBB, R)), _mm256_mul_pd(kRG, G)), _mm256_mul_pd(kRB, B)));
  }
  PutEight(q.y + c, y[0], y[1]);
  PutEight(q.cb + c, cb[0], cb[1]);
  PutEight(q.cr + c, cr[0], cr[1]);
}
template <class T>
__attribute__((target("avx2"))) void LumaChromaSpanAvx2(const LumaChromaPlanes<T>& q, int32_t from, int32_t to,
                                                        int32_t maxv) {
  int32_t c = from;
  for (; c + 8 <= to; c += 8) EightInDouble(q, c, maxv);
  LumaChromaSpan(q, c, to, maxv);
}

// The same results from single-precision fused multiply-adds, with the
// double computation redone only where the single one cannot tell. With
// max = 2^n - 1 (n at most 14) and m = 2^(n-23): every partial sum of either
// computation lies within +-2^n, so each of the three roundings of the
// fused chain is at most 2^(n-25); the coefficients rounded to single
// precision differ from the double ones by at most 0.75 * 2^-25 summed over
// one chain (0.47 for Y, 0.75 for Cb, 0.5 for Cr, in units of 2^-25), which
// for samples below 2^n adds at most 0.75 * 2^(n-25); the double chain's
// six roundings add less than 2^(n-50). So the single result lies within
// 3.75 * 2^(n-25) + 2^(n-50) < m of the double result D.
// The chain starts from the offset plus m (still exact in a float: the
// offset is a whole number at most 2^(n-1), so the sum needs at most 23
// significant bits), so its result V lies within m of D + m. Where V
// truncates to t and its fraction V - t (exact) is at least 2m, D lies
// strictly between t and t + 1: it truncates to t.
// The studio ranges keep every D of an in-range colour below 240/255 max,
// so the top clamp never applies; a negative V has a fraction below 0 and
// is redone, so the clamp at 0 needs no test either. The fractions of the
// three values are non-negative floats where they pass, which compare as
// their bits do as integers: their least is taken and tested on the integer
// ports, once a step. Greys, whose chroma is the offset give or take the
// double roundings, are near a whole number (where one is not, its sample
// is right as any other's); the near ones take their samples from
// GreyLevels, one by one, or gathered at once where most of a step is near
// (as in flat or clipped grey areas). The other pixels within 2m above a
// whole number (a chance of about 2^(n-22) a value: under one in ten
// thousand 8-bit colours, about 0.1 % at 12 bits) are redone one by one in
// double. (The margin is as narrow as the chains' errors allow:
// every value redone costs as much as a whole step.)
constexpr int32_t kSingleMax = 0x3FFF;
// (A product by the power of two rather than ldexp, which is a library call
// once a row, and gives the same exact value.)
inline float SingleMargin(int32_t maxv) { return static_cast<float>(maxv + 1) * 0x1p-23f; }

// The weights and offsets of the single-precision chains, and the bits of
// 2m, below which a fraction is too near a whole number. The weights are
// multiplied by `scale`, a power of two, for samples that come scaled up by
// its inverse: the products stay the same, exactly. F: the path's vector of
// floats, I: the same bits as integers. (Set with the vector extensions
// rather than the paths' own intrinsics, so that one form serves both.)
template <class F, class I>
struct SingleWeights {
  F y0, c0, kYR, kYG, kYB, kBR, kBG, kBB, kRG, kRB;
  I near;
  SingleWeights(int32_t maxv, float scale) {
    const float kk = static_cast<float>(maxv / 255), m = SingleMargin(maxv);
    auto all = [](float v) { return F{} + v; };
    y0 = all(16.0f * kk + m);
    c0 = all(128.0f * kk + m);
    kYR = all(static_cast<float>(kYcc.yr) * scale);
    kYG = all(static_cast<float>(kYcc.yg) * scale);
    kYB = all(static_cast<float>(kYcc.yb) * scale);
    kBR = all(static_cast<float>(kYcc.cbr) * scale);
    kBG = all(static_cast<float>(kYcc.cbg) * scale);
    kBB = all(static_cast<float>(kYcc.full) * scale);
    kRG = all(static_cast<float>(kYcc.crg) * scale);
    kRB = all(static_cast<float>(kYcc.crb) * scale);
    near = reinterpret_cast<I>(all(2.0f * m));
  }
};
// Eight lanes on the AVX2 path (sixteen on the AVX-512 one, below).
typedef float FloatEight __attribute__((vector_size(32)));
typedef long long WordsEight __attribute__((vector_size(32)));
using SingleWeights8 = SingleWeights<FloatEight, WordsEight>;
// A step's columns from c of the three planes, as two halves of int32
// vectors laid out so that packing the halves' results together puts the
// columns in order. (Spelled out per width: a vector type as a template
// argument loses its alignment attribute.)
// On AVX2 a step is sixteen columns. 16-bit samples are interleaved with
// zeros within the 128-bit lanes (columns 0-3 and 8-11, then 4-7 and
// 12-15), which leaves each in the high half of its int32: 2^16 times the
// sample, which the weights scaled by 2^-16 take back exactly (samples of
// 14 bits at most stay positive). Bytes are widened eight at a time
// (columns 0-7, then 8-15).
struct StepInts {
  __m256i r[2], g[2], b[2];
};
template <class T>
constexpr float kStepScale = sizeof(T) == 1 ? 1.0f : 0x1p-16f;
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void SixteenInts(const T* p, __m256i* half) {
  if constexpr (sizeof(T) == 1) {
    half[0] = WidenEight(p);
    half[1] = WidenEight(p + 8);
  } else {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    half[0] = _mm256_unpacklo_epi16(_mm256_setzero_si256(), v);
    half[1] = _mm256_unpackhi_epi16(_mm256_setzero_si256(), v);
  }
}
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline StepInts LoadStep(const LumaChromaPlanes<T>& q,
                                                                               int32_t c) {
  StepInts s;
  SixteenInts(q.red + c, s.r);
  SixteenInts(q.green + c, s.g);
  SixteenInts(q.blue + c, s.b);
  return s;
}
// A mask of the step's lanes from two halves of lane masks: packed to
// words, whose two bytes give two bits a lane. 16-bit halves pack in column
// order; byte halves (columns 0-7, then 8-15) in the order 0-3, 8-11, 4-7,
// 12-15.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline uint32_t StepMask(__m256i a, __m256i b) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi32(a, b)));
}
// The column within its step of the lowest lane of a nonzero mask.
template <class T>
[[gnu::always_inline]] inline intptr_t LaneColumn(uint32_t mask) {
  const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(mask));
  if constexpr (sizeof(T) == 2) {
    return bit >> 1;
  } else {
    static constexpr int8_t kColumn[32] = {0, 0, 1, 1, 2, 2, 3, 3, 8,  8,  9,  9,  10, 10, 11, 11,
                                           4, 4, 5, 5, 6, 6, 7, 7, 12, 12, 13, 13, 14, 14, 15, 15};
    return kColumn[bit];
  }
}
// Truncated samples of one half of a step and the least fraction of each
// pixel's three values, as integer bits.
struct SingleEight {
  __m256i y, cb, cr, low;
};
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Truncated(__m256 v, __m256i& frac) {
  const __m256i t = _mm256_cvttps_epi32(v);
  frac = _mm256_castps_si256(_mm256_sub_ps(v, _mm256_cvtepi32_ps(t)));
  return t;
}
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline SingleEight LumaChromaEight(
    __m256i ri, __m256i gi, __m256i bi, const SingleWeights8& k) {
  const __m256 R = _mm256_cvtepi32_ps(ri), G = _mm256_cvtepi32_ps(gi), B = _mm256_cvtepi32_ps(bi);
  const __m256 y = _mm256_fmadd_ps(k.kYB, B, _mm256_fmadd_ps(k.kYG, G, _mm256_fmadd_ps(k.kYR, R, k.y0)));
  const __m256 cb = _mm256_fmadd_ps(k.kBB, B, _mm256_fnmadd_ps(k.kBG, G, _mm256_fnmadd_ps(k.kBR, R, k.c0)));
  const __m256 cr = _mm256_fnmadd_ps(k.kRB, B, _mm256_fnmadd_ps(k.kRG, G, _mm256_fmadd_ps(k.kBB, R, k.c0)));
  SingleEight s;
  __m256i fy, fb, fr;
  s.y = Truncated(y, fy);
  s.cb = Truncated(cb, fb);
  s.cr = Truncated(cr, fr);
  s.low = _mm256_min_epi32(_mm256_min_epi32(fy, fb), fr);
  return s;
}
// A near grey's samples from its table entry: luma in the low word, Cb and
// Cr in the two high words.
template <class T>
[[gnu::always_inline]] inline void PutGrey(const LumaChromaPlanes<T>& q, intptr_t j, uint64_t g) {
  q.y[j] = static_cast<T>(g & 0xFFFF);
  q.cb[j] = static_cast<T>((g >> 32) & 0xFFFF);
  q.cr[j] = static_cast<T>(g >> 48);
}
// A step's samples from its two halves, each eight int32 within the sample
// range (or near lanes, redone afterwards). 16-bit halves pack in column
// order; bytes pack within 128-bit lanes, two planes together, and one
// permutation puts the columns in order, the planes in the two halves of
// the register.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PutSixteen(const LumaChromaPlanes<T>& q,
                                                                             int32_t c, const SingleEight& a,
                                                                             const SingleEight& b) {
  const __m256i y = _mm256_packus_epi32(a.y, b.y), cb = _mm256_packus_epi32(a.cb, b.cb),
                cr = _mm256_packus_epi32(a.cr, b.cr);
  if constexpr (sizeof(T) == 1) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i ycb = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y, cb), order);
    const __m256i crs = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(cr, cr), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q.y + c), _mm256_castsi256_si128(ycb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q.cb + c), _mm256_extracti128_si256(ycb, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q.cr + c), _mm256_castsi256_si128(crs));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.y + c), y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.cb + c), cb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.cr + c), cr);
  }
}
// One step: the samples of the sixteen columns from c put, and their near
// columns back as a mask.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline uint32_t SingleStep(const LumaChromaPlanes<T>& q,
                                                                                     int32_t c,
                                                                                     const SingleWeights8& k) {
  const StepInts in = LoadStep(q, c);
  const SingleEight a = LumaChromaEight(in.r[0], in.g[0], in.b[0], k),
                    b = LumaChromaEight(in.r[1], in.g[1], in.b[1], k);
  PutSixteen(q, c, a, b);
  return StepMask(_mm256_cmpgt_epi32(k.near, a.low), _mm256_cmpgt_epi32(k.near, b.low));
}
// The near greys of half a step take their samples from the table, gathered
// at once (the low words of its entries); their lanes come back as a
// vector mask.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i GreysEight(__m256i ri, __m256i gi, __m256i bi,
                                                                                SingleEight& s, __m256i near,
                                                                                const uint64_t* greys,
                                                                                int32_t offset) {
  const __m256i grey = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(ri, gi), _mm256_cmpeq_epi32(gi, bi)),
                                        _mm256_cmpgt_epi32(near, s.low));
  const __m256i level = sizeof(T) == 1 ? ri : _mm256_srli_epi32(ri, 16);
  const __m256i o = _mm256_set1_epi32(offset);
  const __m256i g =
      _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(greys), level, grey, 8);
  s.y = _mm256_blendv_epi8(s.y, _mm256_and_si256(g, _mm256_set1_epi32(0xFFFF)), grey);
  s.cb = _mm256_blendv_epi8(
      s.cb, _mm256_sub_epi32(o, _mm256_and_si256(_mm256_srli_epi32(g, 16), _mm256_set1_epi32(1))), grey);
  s.cr = _mm256_blendv_epi8(s.cr, _mm256_sub_epi32(o, _mm256_srli_epi32(g, 24)), grey);
  return grey;
}
// Steps with near lanes, noted as a row goes and put right after each
// block of steps: in a typical frame about a quarter of the steps have
// some, scattered at random, so a branch on them in the step would be
// mispredicted at that rate; noting a step costs two stores instead, and
// the later loop over the noted steps is predictable.
constexpr int32_t kNearBlock = 64;
struct NearSteps {
  int32_t col[kNearBlock];
  uint32_t lanes[kNearBlock];
  intptr_t count = 0;
  [[gnu::always_inline]] void Note(int32_t c, uint32_t near) {
    col[count] = c;
    lanes[count] = near;
    count += near != 0;
  }
};
// The noted steps of a block, lane by lane: near greys from the table,
// the other near lanes by one(column); steps with more than eight bits of
// near lanes by mostly(column, bits). column(bits) is the column offset of
// the lowest bit, and a lane has kBits bits.
template <int kBits, class T, class Column, class Mostly, class One>
[[gnu::always_inline]] inline void FixNotedLanes(const LumaChromaPlanes<T>& q, const NearSteps& noted,
                                                 const uint64_t* greys, const Column& column,
                                                 const Mostly& mostly, const One& one) {
  for (intptr_t i = 0; i < noted.count; ++i) {
    const intptr_t c = noted.col[i];
    uint32_t lanes = noted.lanes[i];
    if (__builtin_popcount(lanes) > 8) {
      mostly(c, lanes);
      continue;
    }
    do {
      const intptr_t j = c + column(lanes);
      for (int b = 0; b < kBits; ++b) lanes &= lanes - 1;
      const uint32_t v = q.red[j];
      if (v == q.green[j] && v == q.blue[j]) {
        PutGrey(q, j, greys[v]);
      } else {
        one(j);
      }
    } while (lanes != 0);
  }
}
// One pixel in double, out of line: the fix loop meets one rarely, and its
// constants would crowd the loop's registers.
template <class T>
[[gnu::noinline]] void OneInDouble(const LumaChromaPlanes<T>& q, int32_t j, int32_t maxv) {
  LumaChromaSpan(q, j, j + 1, maxv);
}
// A noted step whose lanes are mostly near (as in flat or clipped grey
// areas): taken again with its near greys gathered, then the other near
// lanes in double. Out of line, as it is rare.
template <class T>
[[gnu::noinline]] __attribute__((target("avx2,fma"))) void FixMostlyNearStep(const LumaChromaPlanes<T>& q,
                                                                             int32_t c, uint32_t near,
                                                                             const SingleWeights8& k,
                                                                             const uint64_t* greys,
                                                                             int32_t maxv) {
  const StepInts in = LoadStep(q, c);
  const int32_t offset = 128 * (maxv / 255);
  SingleEight a = LumaChromaEight(in.r[0], in.g[0], in.b[0], k), b = LumaChromaEight(in.r[1], in.g[1], in.b[1], k);
  near &= ~StepMask(GreysEight<T>(in.r[0], in.g[0], in.b[0], a, k.near, greys, offset),
                    GreysEight<T>(in.r[1], in.g[1], in.b[1], b, k.near, greys, offset));
  PutSixteen(q, c, a, b);
  for (; near != 0; near &= near - 1) {
    const intptr_t j = c + LaneColumn<T>(near);
    near &= near - 1;
    OneInDouble(q, static_cast<int32_t>(j), maxv);
  }
}
// The noted steps of a block, after their samples were put: most have a
// near grey or two, which take their samples from the table (the high
// words of its entries), and seldom another near lane, done in double. Out
// of line, so that the steps' constants do not crowd the plane pointers.
template <class T>
[[gnu::noinline]] __attribute__((target("avx2,fma"))) void FixNoted(const LumaChromaPlanes<T>& planes,
                                                                    const NearSteps& noted,
                                                                    const SingleWeights8& k,
                                                                    const uint64_t* greys, int32_t maxv) {
  const LumaChromaPlanes<T> q = planes;
  // Two bits a lane; more than eight is more than four of the sixteen lanes.
  FixNotedLanes<2>(
      q, noted, greys, [](uint32_t lanes) { return LaneColumn<T>(lanes); },
      [&](intptr_t c, uint32_t lanes) { FixMostlyNearStep(q, static_cast<int32_t>(c), lanes, k, greys, maxv); },
      [&](intptr_t j) { OneInDouble(q, static_cast<int32_t>(j), maxv); });
}
// Spans of sixteen columns or more, in steps of sixteen; the last step ends
// at the span's end, over columns the one before may have put already
// (their near lanes are the same, and are put right again). Shorter spans
// take the double loop.
template <class T>
__attribute__((target("avx2,fma"))) void LumaChromaSpanSingle8(const LumaChromaPlanes<T>& planes, int32_t from,
                                                               int32_t to, int32_t maxv) {
  if (to - from < 16) return LumaChromaSpan(planes, from, to, maxv);
  // A copy of the plane pointers of our own, which no sample store can
  // change: those of the caller's would be read again after every store.
  const LumaChromaPlanes<T> q = planes;
  const SingleWeights8 k(maxv, kStepScale<T>);
  const uint64_t* const greys = GreyLevels::For(maxv);
  const int32_t last = to - 16;
  int32_t c = from;
  while (c <= last) {
    NearSteps noted;
    const int32_t stop = std::min(last, c + 16 * (kNearBlock - 1));
    for (; c <= stop; c += 16) noted.Note(c, SingleStep(q, c, k));
    if (noted.count != 0) FixNoted(q, noted, k, greys, maxv);
  }
  if (c < to) {
    NearSteps noted;
    noted.Note(last, SingleStep(q, last, k));
    if (noted.count != 0) FixNoted(q, noted, k, greys, maxv);
  }
}

#define CX_AHD_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,fma")))
// The same on the AVX-512 path, sixteen pixels a vector and thirty-two a
// step, the weights scaled as on AVX2.
typedef float FloatSixteen __attribute__((vector_size(64)));
typedef long long WordsSixteen __attribute__((vector_size(64)));
using SingleWeights16 = SingleWeights<FloatSixteen, WordsSixteen>;
// Here a step is thirty-two columns. 16-bit samples are interleaved with
// zeros as on AVX2, in the high halves of their int32: the first half holds
// columns 0-3, 8-11, 16-19 and 24-27, the second the four after each. Bytes
// are widened sixteen at a time (columns 0-15, then 16-31).
struct StepInts16 {
  __m512i r[2], g[2], b[2];
};
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline void ThirtyTwoInts(const T* p, __m512i* half) {
  if constexpr (sizeof(T) == 1) {
    half[0] = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    half[1] = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
  } else {
    const __m512i v = _mm512_loadu_si512(p);
    half[0] = _mm512_unpacklo_epi16(_mm512_setzero_si512(), v);
    half[1] = _mm512_unpackhi_epi16(_mm512_setzero_si512(), v);
  }
}
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline StepInts16 LoadThirtyTwo(const LumaChromaPlanes<T>& q, int32_t c) {
  StepInts16 s;
  ThirtyTwoInts(q.red + c, s.r);
  ThirtyTwoInts(q.green + c, s.g);
  ThirtyTwoInts(q.blue + c, s.b);
  return s;
}
// The column within its step of the lowest lane of a nonzero mask whose
// low sixteen bits are the first half's lanes: bytes' lanes are their
// columns, 16-bit samples' lanes go in fours as the halves hold them.
template <class T>
[[gnu::always_inline]] inline intptr_t LaneColumn32(uint32_t mask) {
  const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(mask));
  if constexpr (sizeof(T) == 1) {
    return bit;
  } else {
    static constexpr int8_t kColumn[32] = {0, 1, 2,  3,  8,  9,  10, 11, 16, 17, 18, 19, 24, 25, 26, 27,
                                           4, 5, 6,  7,  12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31};
    return kColumn[bit];
  }
}
// Truncated samples of one half of a step, and its near lanes.
struct SingleSixteen {
  __m512i y, cb, cr;
  __mmask16 near;
};
// The fraction straight from the value, reduced by its truncation (the
// same exact difference; a zero fraction may come out as -0, whose bits
// are as near as +0's).
[[gnu::always_inline]] CX_AHD_AVX512 inline __m512i Truncated(__m512 v, __m512i& frac) {
  frac = _mm512_castps_si512(_mm512_reduce_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  return _mm512_cvttps_epi32(v);
}
[[gnu::always_inline]] CX_AHD_AVX512 inline SingleSixteen LumaChromaSixteen(__m512i ri, __m512i gi, __m512i bi,
                                                                           const SingleWeights16& k) {
  const __m512 R = _mm512_cvtepi32_ps(ri), G = _mm512_cvtepi32_ps(gi), B = _mm512_cvtepi32_ps(bi);
  const __m512 y = _mm512_fmadd_ps(k.kYB, B, _mm512_fmadd_ps(k.kYG, G, _mm512_fmadd_ps(k.kYR, R, k.y0)));
  const __m512 cb = _mm512_fmadd_ps(k.kBB, B, _mm512_fnmadd_ps(k.kBG, G, _mm512_fnmadd_ps(k.kBR, R, k.c0)));
  const __m512 cr = _mm512_fnmadd_ps(k.kRB, B, _mm512_fnmadd_ps(k.kRG, G, _mm512_fmadd_ps(k.kBB, R, k.c0)));
  SingleSixteen s;
  __m512i fy, fb, fr;
  s.y = Truncated(y, fy);
  s.cb = Truncated(cb, fb);
  s.cr = Truncated(cr, fr);
  s.near = _mm512_cmplt_epi32_mask(_mm512_min_epi32(_mm512_min_epi32(fy, fb), fr), k.near);
  return s;
}
// Thirty-two samples of columns c to c + 31 from the two halves, each
// sixteen int32 within the sample range (or near lanes, redone
// afterwards). 16-bit halves pack in column order; bytes pack within
// 128-bit lanes, two planes together, and one permutation puts the
// columns in order, the planes in the two halves of the register.
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline void PutThirtyTwo(const LumaChromaPlanes<T>& q, int32_t c,
                                                             const SingleSixteen& a, const SingleSixteen& b) {
  const __m512i y = _mm512_packus_epi32(a.y, b.y), cb = _mm512_packus_epi32(a.cb, b.cb),
                cr = _mm512_packus_epi32(a.cr, b.cr);
  if constexpr (sizeof(T) == 1) {
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m512i ycb = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(y, cb));
    const __m512i crs = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(cr, cr));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.y + c), _mm512_castsi512_si256(ycb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.cb + c), _mm512_extracti64x4_epi64(ycb, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.cr + c), _mm512_castsi512_si256(crs));
  } else {
    _mm512_storeu_si512(q.y + c, y);
    _mm512_storeu_si512(q.cb + c, cb);
    _mm512_storeu_si512(q.cr + c, cr);
  }
}
// One step: the samples of the thirty-two columns from c put, and their
// near lanes back as bits (the first half's in the low sixteen).
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline uint32_t SingleStep32(const LumaChromaPlanes<T>& q, int32_t c,
                                                                 const SingleWeights16& k) {
  const StepInts16 in = LoadThirtyTwo(q, c);
  const SingleSixteen a = LumaChromaSixteen(in.r[0], in.g[0], in.b[0], k),
                      b = LumaChromaSixteen(in.r[1], in.g[1], in.b[1], k);
  PutThirtyTwo(q, c, a, b);
  return _cvtmask32_u32(_mm512_kunpackw(b.near, a.near));
}
// The near greys of half a step take their samples from the table,
// gathered at once, as on AVX2; their lanes come back as bits.
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline __mmask16 GreysSixteen(__m512i ri, __m512i gi, __m512i bi,
                                                                  SingleSixteen& s, const uint64_t* greys,
                                                                  __m512i offset) {
  const __mmask16 grey = _mm512_mask_cmpeq_epi32_mask(_mm512_mask_cmpeq_epi32_mask(s.near, ri, gi), gi, bi);
  const __m512i level = sizeof(T) == 1 ? ri : _mm512_srli_epi32(ri, 16);
  const __m512i g = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), grey, level, greys, 8);
  s.y = _mm512_mask_and_epi32(s.y, grey, g, _mm512_set1_epi32(0xFFFF));
  s.cb = _mm512_mask_sub_epi32(s.cb, grey, offset, _mm512_and_si512(_mm512_srli_epi32(g, 16), _mm512_set1_epi32(1)));
  s.cr = _mm512_mask_sub_epi32(s.cr, grey, offset, _mm512_srli_epi32(g, 24));
  return grey;
}
// One pixel in double, out of line as on AVX2, but in the instruction set
// of its callers: the plain form, run straight after their wide vectors,
// would pay for the switch at every call.
template <class T>
[[gnu::noinline]] CX_AHD_AVX512 void OneInDoubleAvx512(const LumaChromaPlanes<T>& q, int32_t j, int32_t maxv) {
  LumaChromaSpan(q, j, j + 1, maxv);
}
// A noted step whose lanes are mostly near: taken again with its near
// greys gathered, then the other near lanes in double. Out of line, as on
// AVX2; it makes its own weights, so that the span's stay in registers.
template <class T>
[[gnu::noinline]] CX_AHD_AVX512 void FixMostlyNearThirtyTwo(const LumaChromaPlanes<T>& q, int32_t c,
                                                            uint32_t near, const uint64_t* greys, int32_t maxv) {
  const SingleWeights16 k(maxv, kStepScale<T>);
  const StepInts16 in = LoadThirtyTwo(q, c);
  const __m512i offset = _mm512_set1_epi32(128 * (maxv / 255));
  SingleSixteen a = LumaChromaSixteen(in.r[0], in.g[0], in.b[0], k),
                b = LumaChromaSixteen(in.r[1], in.g[1], in.b[1], k);
  const __mmask16 ga = GreysSixteen<T>(in.r[0], in.g[0], in.b[0], a, greys, offset),
                  gb = GreysSixteen<T>(in.r[1], in.g[1], in.b[1], b, greys, offset);
  near &= ~_cvtmask32_u32(_mm512_kunpackw(gb, ga));
  PutThirtyTwo(q, c, a, b);
  for (; near != 0; near &= near - 1) OneInDoubleAvx512(q, static_cast<int32_t>(c + LaneColumn32<T>(near)), maxv);
}
// The noted steps of a block, after their samples were put: near greys
// from the table's high words, seldom another near lane in double, the
// mostly near steps gathered. Out of line, as on AVX2. The rare calls take
// the caller's plane pointers, so that the copy's stay in registers.
template <class T>
[[gnu::noinline]] CX_AHD_AVX512 void FixNotedThirtyTwo(const LumaChromaPlanes<T>& planes, const NearSteps& noted,
                                                       const uint64_t* greys, int32_t maxv) {
  const LumaChromaPlanes<T> q = planes;
  FixNotedLanes<1>(
      q, noted, greys, [](uint32_t lanes) { return LaneColumn32<T>(lanes); },
      [&](intptr_t c, uint32_t lanes) { FixMostlyNearThirtyTwo(planes, static_cast<int32_t>(c), lanes, greys, maxv); },
      [&](intptr_t j) { OneInDoubleAvx512(planes, static_cast<int32_t>(j), maxv); });
}
// Spans of thirty-two columns or more, in steps of thirty-two; the last
// step ends at the span's end, as on AVX2. Shorter spans take the AVX2
// span.
template <class T>
CX_AHD_AVX512 void LumaChromaSpanSingle16(const LumaChromaPlanes<T>& planes, int32_t from, int32_t to,
                                          int32_t maxv) {
  if (to - from < 32) return LumaChromaSpanSingle8(planes, from, to, maxv);
  // Our own copy of the plane pointers, as in LumaChromaSpanSingle8.
  const LumaChromaPlanes<T> q = planes;
  const uint64_t* const greys = GreyLevels::For(maxv);
  const int32_t last = to - 32;
  int32_t c = from;
  while (c <= last) {
    // The weights made afresh for each block: kept over the fix's call,
    // they would be taken from memory at every step.
    const SingleWeights16 k(maxv, kStepScale<T>);
    NearSteps noted;
    const int32_t stop = std::min(last, c + 32 * (kNearBlock - 1));
    for (; c <= stop; c += 32) noted.Note(c, SingleStep32(q, c, k));
    if (noted.count != 0) FixNotedThirtyTwo(q, noted, greys, maxv);
  }
  if (c < to) {
    const SingleWeights16 k(maxv, kStepScale<T>);
    NearSteps noted;
    noted.Note(last, SingleStep32(q, last, k));
    if (noted.count != 0) FixNotedThirtyTwo(q, noted, greys, maxv);
  }
}
#undef CX_AHD_AVX512

// Whether the processor has the fused multiply-adds the single-precision
// spans use.
inline bool HasFma() {
  static const bool has = __builtin_cpu_supports("fma");
  return has;
}
#endif

// Luma/chroma of columns from to to - 1 on the path V's sweep runs: single
// precision with its doubles where needed up to 14-bit samples, else the
// AVX2 double span or the plain one.
template <class V, class T>
[[gnu::always_inline]] inline void LumaChromaOnPath(const LumaChromaPlanes<T>& q, int32_t from, int32_t to,
                                                    int32_t maxv) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (V::kAvx2 || kRowLanes<V> == 32) {
    if (maxv <= kSingleMax && HasFma()) {
      if constexpr (kRowLanes<V> == 32) return LumaChromaSpanSingle16(q, from, to, maxv);
      return LumaChromaSpanSingle8(q, from, to, maxv);
    }
    if constexpr (V::kAvx2) return LumaChromaSpanAvx2(q, from, to, maxv);
  }
#endif
  LumaChromaSpan(q, from, to, maxv);
}
template <class V, class T>
[[gnu::always_inline]] inline void LumaChroma(const Frame<T>& f, int32_t r) {
  for (int k = 0; k < 2; ++k) LumaChromaOnPath<V>(RowPlanes(f, k, r), 1, f.width - 1, f.maxv);
}

// Homogeneity counts of interior row r. Squared chroma distances reach
// 2 * max^2: 32-bit integers hold them up to 15-bit samples, doubles
// (exactly) above. The chroma threshold's root is taken in double
// precision (Root::Double), or in single precision where that gives the
// same floor. Root::Single: below 2^22 such an m is exact in a float, the
// root of a square is exact, and the root of k^2 - 1 (k below 2^11) lies
// 1/(2k) > 2^-12 below k, more than half a float's spacing there (2^-14),
// so it never rounds up to k. Root::Corrected, up to 14-bit samples (m
// below 2^29): FloorRoot. Squared distances of 12-bit samples need that
// one; a double root cost as much as the rest of the count there.
enum class Root { Double, Single, Corrected };
// The single root is exact further, up to 2^24: such an m is still exact in
// a float, and below k = 2^12 the root of k^2 - 1 lies more than 1/(2k)
// >= 2^-13 below k, while half the float spacing just below k is at most
// 2^-13. The vector steps of Root::Corrected take it for every group of
// thresholds up to there: 12-bit colours in range never get further apart
// (the farthest chroma pair, green and magenta, is under 0.9 * 2^24 apart
// squared at 12 bits), deeper ones often do.
constexpr int32_t kSingleRootMax = 1 << 24;
template <class T, class Dist, Root kRoot = Root::Double>
[[gnu::always_inline]] inline void HomogeneityRow(const Frame<T>& f, int32_t r, int32_t from = 2) {
  // [candidate][row above, this row, row below][Y, Cb, Cr]
  const T* q[2][3][3];
  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 3; ++d)
      for (int p = 0; p < 3; ++p) q[k][d][p] = f.Ycc(k, r - 1 + d, p);
  uint8_t* hom[2] = {f.HomRow(0, r), f.HomRow(1, r)};
  for (int32_t c : {0, 1, f.width - 2, f.width - 1}) hom[0][c] = hom[1][c] = 0;
  auto sq = [](int32_t d) { return static_cast<Dist>(d) * static_cast<Dist>(d); };
  const int32_t w = f.width;
CX_IVDEP
  for (int32_t c = from; c < w - 2; ++c) {
    // Luma differences and squared chroma distances of each candidate to
    // its neighbours left, right, above and below.
    int32_t luma[2][4];
    Dist chroma[2][4];
    for (int k = 0; k < 2; ++k) {
      const int32_t y0 = q[k][1][0][c], cb0 = q[k][1][1][c], cr0 = q[k][1][2][c];
      const int32_t row[4] = {1, 1, 0, 2};
      const int32_t col[4] = {c - 1, c + 1, c, c};
      for (int i = 0; i < 4; ++i) {
        const T* const* n = q[k][row[i]];
        luma[k][i] = std::abs(n[0][col[i]] - y0);
        chroma[k][i] = sq(n[1][col[i]] - cb0) + sq(n[2][col[i]] - cr0);
      }
    }
    // Thresholds: the smaller of the candidates' spreads along their own
    // direction (the row-wise one is 0, the column-wise one 1); the chroma
    // one is floor(sqrt()) of the squared distance, which is below 2^34, so
    // its root fits 32 bits and truncation is floor.
    const int32_t el = std::min(std::max(luma[1][2], luma[1][3]), std::max(luma[0][0], luma[0][1]));
    const Dist m = std::min(std::max(chroma[1][2], chroma[1][3]), std::max(chroma[0][0], chroma[0][1]));
    Dist ec;
    if constexpr (kRoot == Root::Single) {
      ec = static_cast<Dist>(static_cast<int32_t>(std::sqrt(static_cast<float>(m))));
    } else if constexpr (kRoot == Root::Corrected) {
      ec = static_cast<Dist>(FloorRoot(m));
    } else {
      ec = static_cast<Dist>(static_cast<int32_t>(std::sqrt(static_cast<double>(m))));
    }
    const Dist ec2 = ec * ec;
    // The pixel itself and each alike neighbour (a sum: order is free).
    for (int k = 0; k < 2; ++k) {
      int32_t n = 1;
      for (int i = 0; i < 4; ++i) n += (luma[k][i] <= el) & (chroma[k][i] <= ec2);
      hom[k][c] = static_cast<uint8_t>(n);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// HomogeneityRow on the AVX2 path up to 14-bit samples, sixteen pixels at a
// time: differences and luma in int16 lanes (they lie within +-max), each
// squared chroma distance as one multiply-add of the two differences into
// int32 (below 2^30), the root and its square in int32; the columns left
// over by the scalar loop. The two int32 halves are the pixels 0-3, 8-11
// and 4-7, 12-15 that unpacking within 128-bit lanes gives, and the
// saturating pack of the two puts them back in order.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i WidenSixteen(const T* p) {
  if constexpr (sizeof(T) == 1) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
}
template <Root kRoot>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i RootSquared(__m256i m) {
  __m256i ec = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(m)));
  if constexpr (kRoot == Root::Corrected) {
    // FloorRoot: one step down where e^2 > m, one up where (e+1)^2 <= m.
    ec = _mm256_add_epi32(ec, _mm256_cmpgt_epi32(_mm256_mullo_epi32(ec, ec), m));
    const __m256i up = _mm256_sub_epi32(ec, _mm256_set1_epi32(-1));
    ec = _mm256_add_epi32(up, _mm256_cmpgt_epi32(_mm256_mullo_epi32(up, up), m));
  }
  return _mm256_mullo_epi32(ec, ec);
}
// Hide a value from the optimiser at this point: it stays in the register
// it is in, what is computed before is done by here, and nothing computed
// from it before is taken for the same after (so that samples are loaded
// again where that is cheaper than keeping them).
template <class I>
[[gnu::always_inline]] inline void Opaque(I& v) {
  asm("" : "+r"(v));
}
// The same for vectors, all at once.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void OpaqueWords(__m256i& a, __m256i& b) {
  asm("" : "+x"(a), "+x"(b));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void OpaqueWords(__m256i& a, __m256i& b, __m256i& c) {
  asm("" : "+x"(a), "+x"(b), "+x"(c));
}
// A step reads, for each candidate, three planes of the row above, the row
// itself and the row below: six pointers to plane 0 at the step's column,
// the other planes `plane` and twice `plane` bytes on, which the addressing
// adds for free. (Eighteen plane pointers did not fit in the registers and
// were read back from the stack at every step.) Returns `plane`; `out` gets
// the two count rows at the column.
template <class T>
[[gnu::always_inline]] inline intptr_t HomogeneityRows(const Frame<T>& f, int32_t r, int32_t c,
                                                       const char* (&rows)[2][3], uint8_t* (&out)[2]) {
  // (Spelt out: set in loops, the pointers were kept in memory.)
  auto at = [&](int k, int32_t d) { return reinterpret_cast<const char*>(f.Ycc(k, r + d, 0) + c); };
  rows[0][0] = at(0, -1), rows[0][1] = at(0, 0), rows[0][2] = at(0, 1);
  rows[1][0] = at(1, -1), rows[1][1] = at(1, 0), rows[1][2] = at(1, 1);
  out[0] = f.HomRow(0, r) + c, out[1] = f.HomRow(1, r) + c;
  return reinterpret_cast<const char*>(f.Ycc(0, r, 1)) - reinterpret_cast<const char*>(f.Ycc(0, r, 0));
}
// The same pointers `columns` columns of T on. (Spelt out: stepped in a
// loop, the pointers were kept in memory.)
template <class T>
[[gnu::always_inline]] inline void StepHomogeneityRows(const char* (&rows)[2][3], uint8_t* (&out)[2],
                                                       int32_t columns) {
  const int32_t bytes = columns * static_cast<int32_t>(sizeof(T));
  rows[0][0] += bytes, rows[0][1] += bytes, rows[0][2] += bytes;
  rows[1][0] += bytes, rows[1][1] += bytes, rows[1][2] += bytes;
  out[0] += columns, out[1] += columns;
}
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i PlaneOf(const char* row, intptr_t plane,
                                                                             int32_t p) {
  return WidenSixteen(reinterpret_cast<const T*>(row + p * plane));
}
// The luma and chroma of sixteen pixels of one candidate.
struct CentreWords {
  __m256i y, cb, cr;
};
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline CentreWords CentreOf(const char* row, intptr_t plane) {
  return {PlaneOf<T>(row, plane, 0), PlaneOf<T>(row, plane, 1), PlaneOf<T>(row, plane, 2)};
}
// Luma and squared chroma distances of the sixteen pixels ctr to their
// neighbours in `row`, `off` columns over. (The differences are taken as
// centre less neighbour: the sign goes in the absolute value and the
// squares, and the neighbour can be read by the subtraction itself.)
struct NeighbourWords {
  __m256i luma, lo, hi;
};
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline NeighbourWords NeighbourOf(const CentreWords& ctr,
                                                                                        const char* row,
                                                                                        intptr_t plane,
                                                                                        int32_t off) {
  row += off * static_cast<int32_t>(sizeof(T));
  const __m256i dy = _mm256_sub_epi16(ctr.y, PlaneOf<T>(row, plane, 0));
  const __m256i db = _mm256_sub_epi16(ctr.cb, PlaneOf<T>(row, plane, 1));
  const __m256i dr = _mm256_sub_epi16(ctr.cr, PlaneOf<T>(row, plane, 2));
  const __m256i l = _mm256_unpacklo_epi16(db, dr), h = _mm256_unpackhi_epi16(db, dr);
  return {_mm256_abs_epi16(dy), _mm256_madd_epi16(l, l), _mm256_madd_epi16(h, h)};
}
// -1 in the words of the pixels whose neighbour d is alike them (within
// the thresholds in luma and in chroma), 0 elsewhere; t holds the
// thresholds plus 1 so that d is the compares' second operand, which can
// be read from memory where d had to be set aside.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Alike(const NeighbourWords& d,
                                                                           const NeighbourWords& t) {
  const __m256i near = _mm256_packs_epi32(_mm256_cmpgt_epi32(t.lo, d.lo), _mm256_cmpgt_epi32(t.hi, d.hi));
  return _mm256_and_si256(_mm256_cmpgt_epi16(t.luma, d.luma), near);
}
// Sixteen pixels at the column of `rows` ([candidate][above, itself,
// below]) as above, their counts to `out`. The neighbours that set the
// thresholds (the column-wise candidate's above and below, the row-wise
// one's left and right) are kept for the counts; the other four are taken
// as they are counted, so that fewer values live at once in the sixteen
// registers, and the kept ones are counted first, so that they no longer
// take registers while the others are found. The centre samples are loaded
// once for the thresholds and again for the counts.
template <class T, Root kRoot>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void HomogeneityWords(const char* (&rows)[2][3],
                                                                                  intptr_t plane,
                                                                                  uint8_t* const (&out)[2]) {
  // The centre samples are held in registers (left alone, the compiler
  // loads them again for every neighbour they are taken from).
  CentreWords ctr1 = CentreOf<T>(rows[1][1], plane);
  OpaqueWords(ctr1.y, ctr1.cb, ctr1.cr);
  const NeighbourWords above1 = NeighbourOf<T>(ctr1, rows[1][0], plane, 0);
  const NeighbourWords below1 = NeighbourOf<T>(ctr1, rows[1][2], plane, 0);
  CentreWords ctr0 = CentreOf<T>(rows[0][1], plane);
  OpaqueWords(ctr0.y, ctr0.cb, ctr0.cr);
  const NeighbourWords left0 = NeighbourOf<T>(ctr0, rows[0][1], plane, -1);
  const NeighbourWords right0 = NeighbourOf<T>(ctr0, rows[0][1], plane, 1);
  const __m256i el = _mm256_min_epi16(_mm256_max_epi16(above1.luma, below1.luma),
                                      _mm256_max_epi16(left0.luma, right0.luma));
  const __m256i mlo = _mm256_min_epi32(_mm256_max_epi32(above1.lo, below1.lo), _mm256_max_epi32(left0.lo, right0.lo));
  const __m256i mhi = _mm256_min_epi32(_mm256_max_epi32(above1.hi, below1.hi), _mm256_max_epi32(left0.hi, right0.hi));
  __m256i ec2lo, ec2hi;
  const __m256i over = _mm256_cmpgt_epi32(_mm256_max_epi32(mlo, mhi), _mm256_set1_epi32(kSingleRootMax));
  if (kRoot == Root::Single || _mm256_testz_si256(over, over)) {
    ec2lo = RootSquared<Root::Single>(mlo);
    ec2hi = RootSquared<Root::Single>(mhi);
  } else {
    ec2lo = RootSquared<kRoot>(mlo);
    ec2hi = RootSquared<kRoot>(mhi);
  }
  // Thresholds below 2^15 - 1 and 2^31 - 1: one more fits.
  const __m256i one = _mm256_set1_epi16(1);
  const NeighbourWords t = {_mm256_add_epi16(el, one), _mm256_sub_epi32(ec2lo, _mm256_set1_epi32(-1)),
                            _mm256_sub_epi32(ec2hi, _mm256_set1_epi32(-1))};
  // The pixel itself and each alike neighbour: 1 less the -1s of those.
  __m256i s0 = _mm256_add_epi16(Alike(left0, t), Alike(right0, t));
  __m256i s1 = _mm256_add_epi16(Alike(above1, t), Alike(below1, t));
  OpaqueWords(s0, s1);
  Opaque(rows[0][1]);
  Opaque(rows[1][1]);
  CentreWords again0 = CentreOf<T>(rows[0][1], plane);
  OpaqueWords(again0.y, again0.cb, again0.cr);
  s0 = _mm256_add_epi16(s0, Alike(NeighbourOf<T>(again0, rows[0][0], plane, 0), t));
  s0 = _mm256_add_epi16(s0, Alike(NeighbourOf<T>(again0, rows[0][2], plane, 0), t));
  CentreWords again1 = CentreOf<T>(rows[1][1], plane);
  OpaqueWords(again1.y, again1.cb, again1.cr);
  s1 = _mm256_add_epi16(s1, Alike(NeighbourOf<T>(again1, rows[1][1], plane, -1), t));
  s1 = _mm256_add_epi16(s1, Alike(NeighbourOf<T>(again1, rows[1][1], plane, 1), t));
  // Both counts by one pack: its 64-bit quarters are n0's low, n1's low,
  // n0's high and n1's high eight.
  const __m256i n = _mm256_packus_epi16(_mm256_sub_epi16(one, s0), _mm256_sub_epi16(one, s1));
  const __m256i bytes = _mm256_permute4x64_epi64(n, 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0]), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1]), _mm256_extracti128_si256(bytes, 1));
}
// Thirty-two pixels of 8-bit samples at the column of `rows` in byte lanes:
// luma differences as absolute differences of bytes (the larger less the
// smaller); chroma differences in int16, each by one multiply-add of the
// unpacked pair (centre, neighbour) with (1, -1), squared in uint16 (255^2
// < 2^16: the low half of the product is the square) and the two squares
// added with saturation. A saturated sum stands for every sum from 2^16 - 1
// up, so the threshold m, a min of maxes of sums, is exact where it is
// below 2^16 - 1; then floor(sqrt(m)) is at most 255, its square at most
// 255^2 < 2^16 - 1, and comparing a saturated sum with it gives what the
// exact sum would. (Chroma of colours in range never get that far apart,
// the farthest pair being green and magenta at under 2^16 * 0.9 squared:
// the test is a guard, and where it finds some m not below 2^16 - 1,
// nothing is stored and false is returned, for the int32 sums to take
// over.) The roots are taken in int32 lanes, exact as Root::Single says (m
// < 2^22). A distance is over its threshold where the saturating
// subtraction of the threshold leaves something; the signed packs keep
// zero and non-zero apart. The unpacks of bytes into words and of words
// into int32 work within 128-bit lanes; the packs undo them, so the counts
// come out in column order. The neighbours are taken in the order the word
// steps take them, so that fewer values live at once.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i LoadBytes(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// The luma and chroma bytes of thirty-two pixels of one candidate.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline CentreWords CentreBytesOf(const char* row,
                                                                                       intptr_t plane) {
  return {LoadBytes(row), LoadBytes(row + plane), LoadBytes(row + 2 * plane)};
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i RootSquaredWords(__m256i m) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(m, zero))));
  const __m256i hi = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(m, zero))));
  const __m256i ec = _mm256_packus_epi32(lo, hi);
  return _mm256_mullo_epi16(ec, ec);
}
// Luma distances and squared chroma distances (in the words of the two
// unpacks) of thirty-two pixels to a neighbour.
struct NeighbourBytes {
  __m256i luma, lo, hi;
};
[[gnu::always_inline]] __attribute__((target("avx2"))) inline NeighbourBytes NeighbourBytesOf(const CentreWords& ctr,
                                                                                              const char* row,
                                                                                              intptr_t plane,
                                                                                              int32_t off) {
  row += off;
  const __m256i y = LoadBytes(row);
  const __m256i luma = _mm256_sub_epi8(_mm256_max_epu8(ctr.y, y), _mm256_min_epu8(ctr.y, y));
  const __m256i less = _mm256_set1_epi16(static_cast<int16_t>(0xFF01));  // bytes 1, -1
  const __m256i cb = LoadBytes(row + plane), cr = LoadBytes(row + 2 * plane);
  const __m256i bl = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(ctr.cb, cb), less);
  const __m256i bh = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(ctr.cb, cb), less);
  const __m256i rl = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(ctr.cr, cr), less);
  const __m256i rh = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(ctr.cr, cr), less);
  return {luma, _mm256_adds_epu16(_mm256_mullo_epi16(bl, bl), _mm256_mullo_epi16(rl, rl)),
          _mm256_adds_epu16(_mm256_mullo_epi16(bh, bh), _mm256_mullo_epi16(rh, rh))};
}
// -1 in the bytes of the pixels whose neighbour d is alike them (within the
// thresholds t), 0 elsewhere.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i AlikeBytes(const NeighbourBytes& d,
                                                                                const NeighbourBytes& t) {
  const __m256i far = _mm256_packs_epi16(_mm256_subs_epu16(d.lo, t.lo), _mm256_subs_epu16(d.hi, t.hi));
  const __m256i unlike = _mm256_or_si256(_mm256_subs_epu8(d.luma, t.luma), far);
  return _mm256_cmpeq_epi8(unlike, _mm256_setzero_si256());
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline bool HomogeneityBytes(const char* (&rows)[2][3],
                                                                                  intptr_t plane,
                                                                                  uint8_t* const (&out)[2]) {
  const CentreWords ctr1 = CentreBytesOf(rows[1][1], plane);
  const NeighbourBytes above1 = NeighbourBytesOf(ctr1, rows[1][0], plane, 0);
  const NeighbourBytes below1 = NeighbourBytesOf(ctr1, rows[1][2], plane, 0);
  const CentreWords ctr0 = CentreBytesOf(rows[0][1], plane);
  const NeighbourBytes left0 = NeighbourBytesOf(ctr0, rows[0][1], plane, -1);
  const NeighbourBytes right0 = NeighbourBytesOf(ctr0, rows[0][1], plane, 1);
  const __m256i mlo = _mm256_min_epu16(_mm256_max_epu16(above1.lo, below1.lo), _mm256_max_epu16(left0.lo, right0.lo));
  const __m256i mhi = _mm256_min_epu16(_mm256_max_epu16(above1.hi, below1.hi), _mm256_max_epu16(left0.hi, right0.hi));
  const __m256i top = _mm256_cmpeq_epi16(_mm256_max_epu16(mlo, mhi), _mm256_set1_epi16(-1));
  if (__builtin_expect(!_mm256_testz_si256(top, top), 0)) return false;
  const NeighbourBytes t = {
      _mm256_min_epu8(_mm256_max_epu8(above1.luma, below1.luma), _mm256_max_epu8(left0.luma, right0.luma)),
      RootSquaredWords(mlo), RootSquaredWords(mhi)};
  // The pixel itself and each alike neighbour: 1 less the -1s of those.
  __m256i s0 = _mm256_add_epi8(AlikeBytes(left0, t), AlikeBytes(right0, t));
  __m256i s1 = _mm256_add_epi8(AlikeBytes(above1, t), AlikeBytes(below1, t));
  OpaqueWords(s0, s1);
  Opaque(rows[0][1]);
  Opaque(rows[1][1]);
  CentreWords again0 = CentreBytesOf(rows[0][1], plane);
  OpaqueWords(again0.y, again0.cb, again0.cr);
  s0 = _mm256_add_epi8(s0, AlikeBytes(NeighbourBytesOf(again0, rows[0][0], plane, 0), t));
  s0 = _mm256_add_epi8(s0, AlikeBytes(NeighbourBytesOf(again0, rows[0][2], plane, 0), t));
  CentreWords again1 = CentreBytesOf(rows[1][1], plane);
  OpaqueWords(again1.y, again1.cb, again1.cr);
  s1 = _mm256_add_epi8(s1, AlikeBytes(NeighbourBytesOf(again1, rows[1][1], plane, -1), t));
  s1 = _mm256_add_epi8(s1, AlikeBytes(NeighbourBytesOf(again1, rows[1][1], plane, 1), t));
  const __m256i one = _mm256_set1_epi8(1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0]), _mm256_sub_epi8(one, s0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1]), _mm256_sub_epi8(one, s1));
  return true;
}
// Sixteen pixels at a time from column c of interior row r for as long as
// they end before `end`; returns the column it stopped at.
template <class T, Root kRoot>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline int32_t HomogeneityWordsRun(const Frame<T>& f,
                                                                                        int32_t r, int32_t c,
                                                                                        int32_t end) {
  const char* rows[2][3];
  uint8_t* out[2];
  const intptr_t plane = HomogeneityRows(f, r, c, rows, out);
  const int32_t steps = c + 16 <= end ? (end - c) / 16 : 0;
  for (int32_t i = 0; i < steps; ++i) {
    HomogeneityWords<T, kRoot>(rows, plane, out);
    StepHomogeneityRows<T>(rows, out, 16);
  }
  return c + 16 * steps;
}
// The same on its own, for the rare groups the 8-bit loop cannot count in
// bytes (inlined there, it took that loop's registers) and for the last
// step of a row.
template <class T, Root kRoot>
__attribute__((target("avx2"), noinline)) void HomogeneityWordsAside(const Frame<T>& f, int32_t r, int32_t c,
                                                                           int32_t end) {
  HomogeneityWordsRun<T, kRoot>(f, r, c, end);
}
template <class T, Root kRoot>
__attribute__((target("avx2"))) void HomogeneityRowAvx2(const Frame<T>& f, int32_t r) {
  static_assert(kRoot != Root::Double, "the double root stays with the scalar loop");
  const int32_t w = f.width;
  int32_t c = 2;
  if constexpr (sizeof(T) == 1) {
    const char* rows[2][3];
    uint8_t* out[2];
    const intptr_t plane = HomogeneityRows(f, r, c, rows, out);
    for (; c + 32 <= w - 2; c += 32) {
      if (__builtin_expect(!HomogeneityBytes(rows, plane, out), 0)) HomogeneityWordsAside<T, kRoot>(f, r, c, c + 32);
      StepHomogeneityRows<T>(rows, out, 32);
    }
  }
  c = HomogeneityWordsRun<T, kRoot>(f, r, c, w - 2);
  // The columns left: one more step that ends at the last interior column,
  // over some done already (which come out the same), rather than the
  // plain loop, which took an eighth of the time on 1920 columns.
  if (c < w - 2 && w - 2 - 16 >= 2) {
    HomogeneityWordsAside<T, kRoot>(f, r, w - 2 - 16, w - 2);
    c = w - 2;
  }
  HomogeneityRow<T, int32_t, kRoot>(f, r, c);
}
// The same on the AVX-512 path, thirty-two pixels at a time; the int32
// halves are ordered within each 128-bit lane as on AVX2.
#define CX_AHD_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline __m512i WidenThirtyTwo(const T* p) {
  if constexpr (sizeof(T) == 1) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  } else {
    return _mm512_loadu_si512(p);
  }
}
template <Root kRoot>
[[gnu::always_inline]] CX_AHD_AVX512 inline __m512i RootSquared512(__m512i m) {
  __m512i ec = _mm512_cvttps_epi32(_mm512_sqrt_ps(_mm512_cvtepi32_ps(m)));
  if constexpr (kRoot == Root::Corrected) {
    const __m512i one = _mm512_set1_epi32(1);
    ec = _mm512_mask_sub_epi32(ec, _mm512_cmpgt_epi32_mask(_mm512_mullo_epi32(ec, ec), m), ec, one);
    const __m512i up = _mm512_add_epi32(ec, one);
    ec = _mm512_mask_sub_epi32(up, _mm512_cmpgt_epi32_mask(_mm512_mullo_epi32(up, up), m), up, one);
  }
  return _mm512_mullo_epi32(ec, ec);
}
// A neighbour of thirty-two pixels from column c, as NeighbourOf on AVX2.
struct NeighbourWords512 {
  __m512i luma, lo, hi;
};
template <class T>
[[gnu::always_inline]] CX_AHD_AVX512 inline NeighbourWords512 NeighbourOf512(const T* const (&q)[3][3], int32_t c,
                                                                            int32_t row, int32_t off) {
  const T* const* n = q[row];
  const __m512i dy = _mm512_sub_epi16(WidenThirtyTwo(n[0] + c + off), WidenThirtyTwo(q[1][0] + c));
  const __m512i db = _mm512_sub_epi16(WidenThirtyTwo(n[1] + c + off), WidenThirtyTwo(q[1][1] + c));
  const __m512i dr = _mm512_sub_epi16(WidenThirtyTwo(n[2] + c + off), WidenThirtyTwo(q[1][2] + c));
  const __m512i l = _mm512_unpacklo_epi16(db, dr), h = _mm512_unpackhi_epi16(db, dr);
  return {_mm512_abs_epi16(dy), _mm512_madd_epi16(l, l), _mm512_madd_epi16(h, h)};
}
// -1 in the words of the pixels whose neighbour d is unlike them (further
// than the thresholds t in luma or in chroma), 0 elsewhere.
[[gnu::always_inline]] CX_AHD_AVX512 inline __m512i Unlike512(const NeighbourWords512& d,
                                                             const NeighbourWords512& t) {
  const __m512i far = _mm512_packs_epi32(_mm512_movm_epi32(_mm512_cmpgt_epi32_mask(d.lo, t.lo)),
                                         _mm512_movm_epi32(_mm512_cmpgt_epi32_mask(d.hi, t.hi)));
  return _mm512_or_si512(_mm512_movm_epi16(_mm512_cmpgt_epi16_mask(d.luma, t.luma)), far);
}
// Thirty-two pixels from column c as above, the neighbours taken as on
// AVX2.
template <class T, Root kRoot>
[[gnu::always_inline]] CX_AHD_AVX512 inline void HomogeneityWords512(const T* const (&q)[2][3][3],
                                                                    uint8_t* const (&hom)[2], int32_t c) {
  const NeighbourWords512 left0 = NeighbourOf512(q[0], c, 1, -1), right0 = NeighbourOf512(q[0], c, 1, 1);
  const NeighbourWords512 above1 = NeighbourOf512(q[1], c, 0, 0), below1 = NeighbourOf512(q[1], c, 2, 0);
  const __m512i el = _mm512_min_epi16(_mm512_max_epi16(above1.luma, below1.luma),
                                      _mm512_max_epi16(left0.luma, right0.luma));
  const __m512i mlo = _mm512_min_epi32(_mm512_max_epi32(above1.lo, below1.lo), _mm512_max_epi32(left0.lo, right0.lo));
  const __m512i mhi = _mm512_min_epi32(_mm512_max_epi32(above1.hi, below1.hi), _mm512_max_epi32(left0.hi, right0.hi));
  __m512i ec2lo, ec2hi;
  const __mmask16 over = _mm512_cmpgt_epi32_mask(mlo, _mm512_set1_epi32(kSingleRootMax)) |
                         _mm512_cmpgt_epi32_mask(mhi, _mm512_set1_epi32(kSingleRootMax));
  if (kRoot == Root::Single || over == 0) {
    ec2lo = RootSquared512<Root::Single>(mlo);
    ec2hi = RootSquared512<Root::Single>(mhi);
  } else {
    ec2lo = RootSquared512<kRoot>(mlo);
    ec2hi = RootSquared512<kRoot>(mhi);
  }
  const NeighbourWords512 t = {el, ec2lo, ec2hi};
  const __m512i five = _mm512_set1_epi16(5);
  __m512i n0 = _mm512_add_epi16(five, _mm512_add_epi16(Unlike512(left0, t), Unlike512(right0, t)));
  n0 = _mm512_add_epi16(n0, Unlike512(NeighbourOf512(q[0], c, 0, 0), t));
  n0 = _mm512_add_epi16(n0, Unlike512(NeighbourOf512(q[0], c, 2, 0), t));
  __m512i n1 = _mm512_add_epi16(five, _mm512_add_epi16(Unlike512(above1, t), Unlike512(below1, t)));
  n1 = _mm512_add_epi16(n1, Unlike512(NeighbourOf512(q[1], c, 1, -1), t));
  n1 = _mm512_add_epi16(n1, Unlike512(NeighbourOf512(q[1], c, 1, 1), t));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(hom[0] + c), _mm512_cvtepi16_epi8(n0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(hom[1] + c), _mm512_cvtepi16_epi8(n1));
}
// Sixty-four pixels of 8-bit samples from column c in byte lanes, as
// HomogeneityBytes does on AVX2.
[[gnu::always_inline]] CX_AHD_AVX512 inline __m512i RootSquaredWords512(__m512i m) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo = _mm512_cvttps_epi32(_mm512_sqrt_ps(_mm512_cvtepi32_ps(_mm512_unpacklo_epi16(m, zero))));
  const __m512i hi = _mm512_cvttps_epi32(_mm512_sqrt_ps(_mm512_cvtepi32_ps(_mm512_unpackhi_epi16(m, zero))));
  const __m512i ec = _mm512_packus_epi32(lo, hi);
  return _mm512_mullo_epi16(ec, ec);
}
struct ChromaWords512 {
  __m512i lo, hi;
};
[[gnu::always_inline]] CX_AHD_AVX512 inline ChromaWords512 SquaredWords512(__m512i cb, __m512i cr,
                                                                          const ChromaWords512& cb0,
                                                                          const ChromaWords512& cr0) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i bl = _mm512_sub_epi16(_mm512_unpacklo_epi8(cb, zero), cb0.lo);
  const __m512i bh = _mm512_sub_epi16(_mm512_unpackhi_epi8(cb, zero), cb0.hi);
  const __m512i rl = _mm512_sub_epi16(_mm512_unpacklo_epi8(cr, zero), cr0.lo);
  const __m512i rh = _mm512_sub_epi16(_mm512_unpackhi_epi8(cr, zero), cr0.hi);
  return {_mm512_adds_epu16(_mm512_mullo_epi16(bl, bl), _mm512_mullo_epi16(rl, rl)),
          _mm512_adds_epu16(_mm512_mullo_epi16(bh, bh), _mm512_mullo_epi16(rh, rh))};
}
[[gnu::always_inline]] CX_AHD_AVX512 inline bool HomogeneityBytes512(const uint8_t* const (&q)[2][3][3],
                                                                    uint8_t* const (&hom)[2], int32_t c) {
  const int32_t row[4] = {1, 1, 0, 2};
  const int32_t off[4] = {-1, 1, 0, 0};
  const __m512i zero = _mm512_setzero_si512();
  __m512i luma[2][4];
  ChromaWords512 chroma[2][4];
  for (int k = 0; k < 2; ++k) {
    const __m512i y0 = _mm512_loadu_si512(q[k][1][0] + c), cb = _mm512_loadu_si512(q[k][1][1] + c),
                  cr = _mm512_loadu_si512(q[k][1][2] + c);
    const ChromaWords512 cb0 = {_mm512_unpacklo_epi8(cb, zero), _mm512_unpackhi_epi8(cb, zero)};
    const ChromaWords512 cr0 = {_mm512_unpacklo_epi8(cr, zero), _mm512_unpackhi_epi8(cr, zero)};
    for (int i = 0; i < 4; ++i) {
      const uint8_t* const* n = q[k][row[i]];
      const __m512i y = _mm512_loadu_si512(n[0] + c + off[i]);
      luma[k][i] = _mm512_sub_epi8(_mm512_max_epu8(y, y0), _mm512_min_epu8(y, y0));
      chroma[k][i] =
          SquaredWords512(_mm512_loadu_si512(n[1] + c + off[i]), _mm512_loadu_si512(n[2] + c + off[i]), cb0, cr0);
    }
  }
  const __m512i mlo = _mm512_min_epu16(_mm512_max_epu16(chroma[1][2].lo, chroma[1][3].lo),
                                      _mm512_max_epu16(chroma[0][0].lo, chroma[0][1].lo));
  const __m512i mhi = _mm512_min_epu16(_mm512_max_epu16(chroma[1][2].hi, chroma[1][3].hi),
                                      _mm512_max_epu16(chroma[0][0].hi, chroma[0][1].hi));
  if (__builtin_expect(_mm512_cmpeq_epi16_mask(_mm512_max_epu16(mlo, mhi), _mm512_set1_epi16(-1)) != 0, 0))
    return false;
  const __m512i el = _mm512_min_epu8(_mm512_max_epu8(luma[1][2], luma[1][3]), _mm512_max_epu8(luma[0][0], luma[0][1]));
  const __m512i ec2lo = RootSquaredWords512(mlo), ec2hi = RootSquaredWords512(mhi);
  const __m512i one = _mm512_set1_epi8(1);
  for (int k = 0; k < 2; ++k) {
    __m512i n = one;
    for (int i = 0; i < 4; ++i) {
      const __m512i far = _mm512_packs_epi16(_mm512_subs_epu16(chroma[k][i].lo, ec2lo),
                                             _mm512_subs_epu16(chroma[k][i].hi, ec2hi));
      const __m512i unlike = _mm512_or_si512(_mm512_subs_epu8(luma[k][i], el), far);
      n = _mm512_mask_add_epi8(n, _mm512_testn_epi8_mask(unlike, unlike), n, one);
    }
    _mm512_storeu_si512(hom[k] + c, n);
  }
  return true;
}
template <class T, Root kRoot>
CX_AHD_AVX512 void HomogeneityRowAvx512(const Frame<T>& f, int32_t r) {
  static_assert(kRoot != Root::Double, "the double root stays with the scalar loop");
  const T* q[2][3][3];
  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 3; ++d)
      for (int p = 0; p < 3; ++p) q[k][d][p] = f.Ycc(k, r - 1 + d, p);
  uint8_t* const hom[2] = {f.HomRow(0, r), f.HomRow(1, r)};
  const int32_t w = f.width;
  int32_t c = 2;
  if constexpr (sizeof(T) == 1) {
    for (; c + 64 <= w - 2; c += 64) {
      if (!HomogeneityBytes512(q, hom, c)) {
        HomogeneityWords512<T, kRoot>(q, hom, c);
        HomogeneityWords512<T, kRoot>(q, hom, c + 32);
      }
    }
  }
  for (; c + 32 <= w - 2; c += 32) HomogeneityWords512<T, kRoot>(q, hom, c);
  // The columns left: one more step that ends at the last interior column,
  // over some done already (which come out the same), where the row has
  // room for it, rather than the plain loop.
  if (c < w - 2 && w - 2 - 32 >= 2) {
    HomogeneityWords512<T, kRoot>(q, hom, w - 2 - 32);
    c = w - 2;
  }
  HomogeneityRow<T, int32_t, kRoot>(f, r, c);
}
#undef CX_AHD_AVX512
#endif

// HomogeneityRow for the sample depth, on the path V's sweep runs.
template <class V, class T>
[[gnu::always_inline]] inline void Homogeneity(const Frame<T>& f, int32_t r) {
  if (sizeof(T) == 1 || f.maxv <= 0x3FF) {
    // 2 * 1023^2 < 2^22
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (V::kAvx2) return HomogeneityRowAvx2<T, Root::Single>(f, r);
    if constexpr (kRowLanes<V> == 32) return HomogeneityRowAvx512<T, Root::Single>(f, r);
#endif
    HomogeneityRow<T, int32_t, Root::Single>(f, r);
  } else if (f.maxv <= 0x3FFF) {
    // 2 * 16383^2 < 2^29
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (V::kAvx2) return HomogeneityRowAvx2<T, Root::Corrected>(f, r);
    if constexpr (kRowLanes<V> == 32) return HomogeneityRowAvx512<T, Root::Corrected>(f, r);
#endif
    HomogeneityRow<T, int32_t, Root::Corrected>(f, r);
  } else if (f.maxv <= 0x7FFF) {
    HomogeneityRow<T, int32_t>(f, r);
  } else {
    HomogeneityRow<T, double>(f, r);
  }
}

// Interior columns of one row from the candidate with the larger 3x3
// homogeneity sum (the column-wise one on a tie), into blue, green and red
// planes of int32. `homH`/`homV` point at the row in maps `w` entries wide;
// candidate samples lie `kPixel` apart in their planes.
template <int kPixel, class T>
[[gnu::always_inline]] inline void ChooseRow(const uint8_t* homH, const uint8_t* homV, int64_t w,
                                             const T* const candH[3], const T* const candV[3], int32_t width,
                                             int32_t* const dst[3]) {
  const uint8_t* __restrict hu = homH - w;
  const uint8_t* __restrict hm = homH;
  const uint8_t* __restrict hd = homH + w;
  const uint8_t* __restrict vu = homV - w;
  const uint8_t* __restrict vm = homV;
  const uint8_t* __restrict vd = homV + w;
  for (int p = 0; p < 3; ++p) {
    const T* __restrict ch = candH[p];
    const T* __restrict cv = candV[p];
    int32_t* __restrict o = dst[p];
    CX_IVDEP
    for (int32_t c = 2; c < width - 2; ++c) {
      const int32_t sh = hu[c - 1] + hu[c] + hu[c + 1] + hm[c - 1] + hm[c] + hm[c + 1] + hd[c - 1] + hd[c] + hd[c + 1];
      const int32_t sv = vu[c - 1] + vu[c] + vu[c + 1] + vm[c - 1] + vm[c] + vm[c + 1] + vd[c - 1] + vd[c] + vd[c + 1];
      o[c] = Pick(-static_cast<int32_t>(sv >= sh), cv[c * kPixel], ch[c * kPixel]);
    }
  }
}

// Rows 1 and h - 2 count 0 in the 3x3 sums of the rows next to them (the
// two columns at each side are cleared with each interior row).
template <class T>
inline void ClearHomRow(const Frame<T>& f, int32_t r) {
  std::memset(f.HomRow(0, r), 0, static_cast<size_t>(f.width));
  std::memset(f.HomRow(1, r), 0, static_cast<size_t>(f.width));
}

// Interior columns of row r from the candidate with the larger 3x3
// homogeneity sum (the column-wise one on a tie), as ChooseRow, into the
// chosen row. The comparison is taken as the sign of one sum of
// differences: first the column-wise counts less the row-wise ones down
// each column of the three rows (a count is 0 to 5, so a column's lies
// within +-15), kept as bytes where the choice would go; then each pixel
// adds three of them (within +-45) and takes its three samples by the
// sign, as a mask of whole samples.
template <class T>
[[gnu::always_inline]] inline void ChooseSweepRow(const Frame<T>& f, int32_t r) {
  const uint8_t* __restrict hu = f.HomRow(0, r - 1);
  const uint8_t* __restrict hm = f.HomRow(0, r);
  const uint8_t* __restrict hd = f.HomRow(0, r + 1);
  const uint8_t* __restrict vu = f.HomRow(1, r - 1);
  const uint8_t* __restrict vm = f.HomRow(1, r);
  const uint8_t* __restrict vd = f.HomRow(1, r + 1);
  int8_t* __restrict down = reinterpret_cast<int8_t*>(f.pick);
  for (int32_t c = 1; c < f.width - 1; ++c)
    down[c] = static_cast<int8_t>(static_cast<uint8_t>(vu[c] + vm[c] + vd[c] - hu[c] - hm[c] - hd[c]));
  const T* __restrict h0 = f.Cand(0, r, 0);
  const T* __restrict h1 = f.Cand(0, r, 1);
  const T* __restrict h2 = f.Cand(0, r, 2);
  const T* __restrict v0 = f.Cand(1, r, 0);
  const T* __restrict v1 = f.Cand(1, r, 1);
  const T* __restrict v2 = f.Cand(1, r, 2);
  T* __restrict o0 = f.Chosen(0);
  T* __restrict o1 = f.Chosen(1);
  T* __restrict o2 = f.Chosen(2);
  // Both samples are loaded and the choice masks them: a conditional load
  // stays a branch a pixel unless the path has masked loads.
  CX_IVDEP
  for (int32_t c = 2; c < f.width - 2; ++c) {
    const int8_t sum = static_cast<int8_t>(down[c - 1] + down[c] + down[c + 1]);
    const T m = static_cast<T>(~static_cast<std::make_signed_t<T>>(sum >> 7));
    o0[c] = static_cast<T>((v0[c] & m) | (h0[c] & static_cast<T>(~m)));
    o1[c] = static_cast<T>((v1[c] & m) | (h1[c] & static_cast<T>(~m)));
    o2[c] = static_cast<T>((v2[c] & m) | (h2[c] & static_cast<T>(~m)));
  }
}

// Columns first to last - 1 of output row r into the chosen row.
template <class T>
[[gnu::always_inline]] inline void LoadChosenColumns(const Frame<T>& f, int32_t r, int32_t first, int32_t last) {
  const T* __restrict s = f.out + r * f.stride;
  T* __restrict b = f.Chosen(0);
  T* __restrict g = f.Chosen(1);
  T* __restrict red = f.Chosen(2);
  const int64_t step = f.step;
  for (int32_t c = first; c < last; ++c) {
    const T* px = s + c * step;
    b[c] = px[0];
    g[c] = px[1];
    red[c] = px[2];
  }
}

// The chosen row (columns 1 to width - 2) into entry `lane` of the skewed
// rows.
template <class T>
[[gnu::always_inline]] inline void SkewChosenRow(const Frame<T>& f, int32_t lane) {
  for (int p = 0; p < 3; ++p) {
    const T* __restrict s = f.Chosen(p);
    T* __restrict d = f.Skew(p, 2 * lane) + lane;
    const int64_t entries = f.lanes + 1;
    for (int32_t c = 1; c < f.width - 1; ++c) d[c * entries] = s[c];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// A 16 x 16 block of samples transposed: row j of the block from s[j], its
// column i to d[i]. Bytes: four rounds of interleaving rows i and i + 8,
// each of which rotates a sample's row and column bits by one place. Words:
// the same three rounds on each 8 x 8 quarter, the two quarters of a row
// of quarters at once in the two halves of 256-bit registers (the
// interleaving works within halves).
[[gnu::always_inline]] inline void Transpose16(const uint8_t* const s[16], uint8_t* const d[16]) {
  __m128i a[16], c[16];
  for (int j = 0; j < 16; ++j) a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[j]));
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 8; ++i) {
      c[2 * i] = _mm_unpacklo_epi8(a[i], a[i + 8]);
      c[2 * i + 1] = _mm_unpackhi_epi8(a[i], a[i + 8]);
    }
    for (int i = 0; i < 16; ++i) a[i] = c[i];
  }
  for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d[i]), a[i]);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void Transpose16(const uint16_t* const s[16],
                                                                                uint16_t* const d[16]) {
  for (int bi = 0; bi < 2; ++bi) {
    __m256i a[8], c[8];
    for (int j = 0; j < 8; ++j) a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[8 * bi + j]));
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 4; ++i) {
        c[2 * i] = _mm256_unpacklo_epi16(a[i], a[i + 4]);
        c[2 * i + 1] = _mm256_unpackhi_epi16(a[i], a[i + 4]);
      }
      for (int i = 0; i < 8; ++i) a[i] = c[i];
    }
    for (int i = 0; i < 8; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d[i] + 8 * bi), _mm256_castsi256_si128(a[i]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d[8 + i] + 8 * bi), _mm256_extracti128_si256(a[i], 1));
    }
  }
}

// Sixteen rows d apart from row 0 at b, addressed from four bases and two
// distances (d and 3d, scaled by 1, 2 or 4 in the addresses). Written out,
// with the bases and 3d kept opaque: GCC would make the sixteen multiples
// of d once, and not fitting in the registers they would be read back from
// the stack one by one.
template <class T>
[[gnu::always_inline]] inline void SixteenRows(T* b, int64_t d, T* rows[16]) {
  int64_t d3 = 3 * d;
  T* b3 = b + d3;
  T* b8 = b + 8 * d;
  T* b11 = b8 + d3;
  __asm__("" : "+r"(d3), "+r"(b3), "+r"(b8), "+r"(b11));
  T* const at[16] = {b,      b + d,  b + 2 * d,  b + d3, b + 4 * d,  b3 + 2 * d,  b + 2 * d3,  b3 + 4 * d,
                     b8, b8 + d, b8 + 2 * d, b8 + d3, b8 + 4 * d, b11 + 2 * d, b8 + 2 * d3, b11 + 4 * d};
  for (int j = 0; j < 16; ++j) rows[j] = at[j];
}

// The group's chosen rows (GroupRow 0 to 16) into the skewed rows, as
// SkewChosenRow does row by row, for sweeps of 16 lanes: entries 0 to 15
// of 16 steps at a time by transposing blocks, entry 16 from 16 samples of
// its row at a time. Every entry of the steps the median pass reads is
// written; outside columns 1 to width - 2 of its row an entry holds
// whatever lay beside them, which no interior sample depends on (see
// MedianSteps). (A call of its own, once a group: only the sweeps with
// AVX2 take 16 lanes.)
template <class T>
__attribute__((target("avx2"))) void SkewGroup(const Frame<T>& f) {
  constexpr int32_t kLanes = 16;
  const int32_t w = f.width;
  const int64_t last = static_cast<int64_t>(w) - 2 + 2 * (kLanes - 1);  // the last step read
  // A step's entries follow one another, kLanes + 1 of them (the sweeps
  // that take this keep 16 lanes), so each block's destinations lie at
  // fixed distances from its first; the lanes' rows lie a lane apart,
  // less the two columns each lags. Both taken before any store: the
  // frame's fields would be read again after each.
  constexpr int64_t kEntries = kLanes + 1;
  const int64_t rowStep = f.GroupRow(1) - f.GroupRow(0) - 2;
  for (int p = 0; p < 3; ++p) {
    const T* const rows = f.GroupRow(0) + static_cast<int64_t>(p) * w;
    T* const steps = f.Skew(p, 0);
    for (int64_t t0 = 0;; t0 += kLanes) {
      t0 = std::min(t0, last + 1 - kLanes);
      const T* src[kLanes];
      T* dst[kLanes];
      if constexpr (sizeof(T) == 2) {
        // The steps at fixed offsets from the block's first.
        SixteenRows(rows + t0, rowStep, src);
        T* const d = steps + t0 * kEntries;
        #pragma GCC unroll 16
        for (int32_t i = 0; i < kLanes; ++i) dst[i] = d + i * kEntries;
      } else {
        // The bytes' transpose takes every vector register; GCC's own
        // stepping from row to row does better there.
        #pragma GCC unroll 16
        for (int32_t j = 0; j < kLanes; ++j) src[j] = rows + t0 + j * rowStep;
        #pragma GCC unroll 16
        for (int32_t i = 0; i < kLanes; ++i) dst[i] = steps + (t0 + i) * kEntries;
      }
      Transpose16(src, dst);
      if (t0 + kLanes > last) break;
    }
    // Entry 16: a vector of the row's samples at a time, each lane stored
    // from the register to its step.
    const T* __restrict s = f.GroupRow(kLanes) + static_cast<int64_t>(p) * w;
    T* __restrict d = f.Skew(p, 2 * kLanes) + kLanes;
    int32_t c = 1;
    for (; c + 16 <= w - 1; c += 16) {
      T* const at = d + c * kEntries;
#if defined(__clang__)
      // clang takes an extraction's lane only as a constant, before the
      // loop is unrolled; it makes the same extractions of the copy.
      T lane[16];
      std::memcpy(lane, s + c, sizeof lane);
      #pragma unroll
      for (int k = 0; k < 16; ++k) at[k * kEntries] = lane[k];
#else
      if constexpr (sizeof(T) == 2) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c));
        const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
        #pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
          at[k * kEntries] = static_cast<T>(_mm_extract_epi16(lo, k));
          at[(k + 8) * kEntries] = static_cast<T>(_mm_extract_epi16(hi, k));
        }
      } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
        #pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) at[k * kEntries] = static_cast<T>(_mm_extract_epi8(v, k));
      }
#endif
    }
    for (; c < w - 1; ++c) d[c * kEntries] = s[c];
  }
}

// Byte shuffles that interleave three planes of 16 bytes into 48 bytes of
// pixels, sample s of plane p to byte 3s + p (bytes of two-byte samples
// move in pairs): mask [v][p] makes 16-byte vector v from plane p, the
// bytes of the other planes zero.
struct Interleave3 {
  alignas(16) int8_t mask[3][3][16];
  constexpr explicit Interleave3(int bytes) : mask{} {
    for (int v = 0; v < 3; ++v)
      for (int m = 0; m < 16; ++m) {
        const int e = (16 * v + m) / bytes;  // the sample's place in the pixels
        for (int p = 0; p < 3; ++p)
          mask[v][p][m] = static_cast<int8_t>(e % 3 == p ? (e / 3) * bytes + m % bytes : -128);
      }
  }
};
constexpr Interleave3 kInterleave3[2] = {Interleave3(1), Interleave3(2)};

// 16 bytes of each plane (16 or 8 samples) as 48 bytes of three-sample
// pixels at d.
template <class T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PutPixels3(T* d, __m128i b, __m128i g,
                                                                               __m128i r) {
  const Interleave3& k = kInterleave3[sizeof(T) - 1];
  for (int v = 0; v < 3; ++v) {
    auto mask = [&](int p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(k.mask[v][p])); };
    const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mask(0)), _mm_shuffle_epi8(g, mask(1))),
                                   _mm_shuffle_epi8(r, mask(2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + v, o);
  }
}

// Steps t0 to t0 + 15 of the group's refined rows (rows r0 to r0 + count -
// 1) into the output's interior, for sweeps of 16 lanes: the block
// transposed back into 16 columns of each lane's row, then written as whole
// pixels. Lane j holds columns t0 - 2j to t0 - 2j + 15; those outside
// columns 2 to width - 3 (and lanes below the group) are not written. (A
// call of its own, once a block: only the sweeps with AVX2 take 16 lanes.)
template <class T>
__attribute__((target("avx2"))) void PutRefinedBlock(const Frame<T>& f, int32_t r0, int32_t count, int64_t t0) {
  constexpr int32_t kLanes = 16;
  const int32_t w = f.width;
  const int64_t step = f.step;
  // The block's first step's place in the ring: its steps follow it there
  // unless the ring turns within the block.
  const int64_t inRing = (t0 - f.base) & f.refinedMask;
  if (step == 3 && count == kLanes && t0 - 2 * (kLanes - 1) >= 2 && t0 + kLanes <= w - 2 &&
      (f.refinedMask < 0 || inRing + kLanes <= f.refinedMask + 1)) {
    // Every lane's 16 pixels lie inside: the block's 48 step vectors taken
    // in pixel order (step by step, blue, green, red) are three 16 x 16
    // blocks, and the transpose of block k is samples 16k to 16k + 15 of
    // each lane's 48, put straight into its row.
    T* const first = f.out + static_cast<int64_t>(r0) * f.stride + t0 * 3;
    // From lane j's first pixel to lane j + 1's.
    const int64_t down = f.stride - 2 * 3;
    for (int32_t j = 0; j < kLanes; ++j) {
      // As below: the output rows' lines asked for 2 KB ahead.
      const char* ahead = reinterpret_cast<const char*>(first + j * down) + 2048;
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(ahead + 64, 1);
    }
    // The steps at fixed distances from the first's blue (the other
    // planes a plane further on).
    const T* const blue = f.Refined(0, t0);
    const int64_t plane = f.Refined(1, t0) - blue;
    // Unrolled, so that which step and plane each vector is stays a
    // constant.
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      const T* src[kLanes];
      T* dst[kLanes];
      #pragma GCC unroll 16
      for (int32_t i = 0; i < kLanes; ++i) {
        const int e = 16 * k + i;
        src[i] = blue + (e / 3) * kLanes + (e % 3) * plane;
      }
      SixteenRows(first + 16 * k, down, dst);
      Transpose16(src, dst);
    }
    return;
  }
  alignas(16) T block[3][kLanes][kLanes];
  for (int p = 0; p < 3; ++p) {
    const T* src[kLanes];
    T* dst[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) src[i] = f.Refined(p, t0 + i);
    for (int32_t j = 0; j < kLanes; ++j) dst[j] = block[p][j];
    Transpose16(src, dst);
  }
  for (int32_t j = 0; j < count; ++j) {
    const int64_t c0 = t0 - 2 * j;  // the column of the lane's first entry
    T* __restrict px = f.out + static_cast<int64_t>(r0 + j) * f.stride + c0 * step;
    if (step == 3 && c0 >= 2 && c0 + kLanes <= w - 2) {
      constexpr int32_t kPer = 16 / static_cast<int32_t>(sizeof(T));  // samples in 16 bytes
      // The output rows are written once, from memory, 16 of them at a
      // time: their lines asked for (as written) 2 KB ahead of this
      // block, which covers at most 96 bytes of each.
      const char* ahead = reinterpret_cast<const char*>(px) + 2048;
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(ahead + 64, 1);
      for (int32_t i = 0; i < kLanes; i += kPer) {
        auto at = [&](int p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&block[p][j][i])); };
        PutPixels3(px + 3 * i, at(0), at(1), at(2));
      }
      continue;
    }
    const int32_t i0 = static_cast<int32_t>(std::clamp<int64_t>(2 - c0, 0, kLanes));
    const int32_t i1 = static_cast<int32_t>(std::clamp<int64_t>(w - 2 - c0, i0, kLanes));
    for (int32_t i = i0; i < i1; ++i) {
      px[i * step] = block[0][j][i];
      px[i * step + 1] = block[1][j][i];
      px[i * step + 2] = block[2][j][i];
    }
  }
}
#endif

// Rows r0 to r0 + count - 1 (count <= lanes) of the median pass. Skewed
// entries 0 to count hold the chosen rows r0 to r0 + count, `above` the
// refined row r0 - 1, all with the output's border samples in columns 1 and
// width - 2. Every lane works on each step whether or not its column lies
// inside the frame; outside the interior a lane passes its chosen samples
// on unchanged, which are the border samples at columns 1 and width - 2, so
// the lanes below and to the right see the same neighbours as the row-wise
// method. The order statistics are those of the row-wise method: with
// s1 <= ... <= s7 the seven neighbours known before the pixel and x its
// refined left neighbour, the 4th and 5th smallest of the eight add up to
// s4 + clamp(x, s3, s5); with t1 <= t2 <= t3 three axis values, the 2nd and
// 3rd of four add up to t2 + clamp(x, t1, t3).
//
// Steps first to end - 1 of the group. From the first step the lanes start as
// nothing before them was refined; from a later one (kResume) they take what the
// steps before left: the skewed entries before `first` hold the refined samples
// there (and the chosen ones at the border columns, which a lane outside
// the interior passes on), the row above the group its refined samples.
//
// After each step t, drain(t) may take the refined samples of the steps up
// to t (as a ring of refined rows needs before they are overwritten).
//
// kDiffs: the row above's colour differences are read from AboveDiff
// (made before the steps; of `above` only column 1 is read), which takes
// lane 0 of a step's corner above-right with a load instead of two loads,
// a subtraction and a broadcast.
template <class V, bool kResume, bool kDiffs = false, class T, class Drain>
[[gnu::always_inline]] inline void MedianSteps(const Frame<T>& frame, int64_t first, int64_t end, const Drain& drain) {
  // A copy of its own, which no call sees: the drain may call out, and the
  // fields of the frame it was given would be read again after each call.
  const Frame<T> f = frame;
  using Lanes = typename V::I;
  using E = typename V::E;
  constexpr int32_t kLanes = V::kCount;
  constexpr int kSign = static_cast<int>(sizeof(E) * 8 - 1);
  const int32_t w = f.width;
  // Set lane by lane: GCC takes the sum of a vector and a 16-bit scalar for
  // a read of an unset vector.
  Lanes lag, maxv, lastIn;
  for (int j = 0; j < kLanes; ++j) {
    lag[j] = static_cast<E>(2 * j);  // lane j is 2j columns behind lane 0
    maxv[j] = static_cast<E>(f.maxv);
    lastIn[j] = static_cast<E>(w - 3);
  }
  const Lanes zero = {};
  // Only colour differences to green (red, then blue: planes 2 and 0) take
  // part in the medians, so the neighbours are kept as those: above
  // (refined) and below (chosen) at column c, and the pair at c - 1, both
  // in order (low, high: the steps before ordered them as their pairs at
  // c + 1 and c);
  // the one above at c + 1 is the left neighbour's difference of lane
  // j - 1, those at c + 1 are loaded each step; the lane's own chosen
  // samples at c are kept whole or loaded again (see kCarry). Of its refined
  // left neighbour (its previous output) only the differences are kept.
  constexpr int kPlane[2] = {2, 0};
  Lanes cornerLo[2], cornerHi[2], axisLo[2], axisHi[2], x[2];
  // The AVX2 sweeps (16 vector registers, and loads that fold into the
  // arithmetic) take the samples at c + 1 where each colour uses them and
  // sum each colour's network as soon as it is done: fewer vectors live at
  // once, fewer spills. The others (the AVX-512 sweep with 32 registers;
  // the plain one, whose loads of bytes widen in several instructions)
  // load each once and sum both networks after them: they ran longer the
  // other way. The chosen samples at c are loaded again, but for the plain
  // sweep, which carries them from the step before (again as measured).
  constexpr bool kOnce = !V::kAvx2;
  constexpr bool kCarry = std::is_same_v<V, Lanes4>;
  Lanes m0[3];
  {
    Lanes left[3];
    Lanes whole[3][4];  // above at c - 1 and c, below at c - 1 and c
    for (int p = 0; p < 3; ++p) {
      // Lane j's refined left neighbour, and its row above at columns c - 1
      // and c: lane j - 1 two and three steps back. Before the first step
      // only lane 0's row above at column 1 is known.
      if constexpr (kResume) {
        left[p] = V::Load(f.Skew(p, first - 1));
        whole[p][0] = V::FromAbove(V::Load(f.Skew(p, first - 3)), zero + static_cast<E>(f.AboveAt(p, first - 1)));
        whole[p][1] = V::FromAbove(V::Load(f.Skew(p, first - 2)), zero + static_cast<E>(f.AboveAt(p, first)));
      } else {
        // The other lanes lie left of the frame for the two steps that read
        // this, so they pass their own samples on whatever it holds.
        left[p] = zero;
        whole[p][0] = zero;
        whole[p][1] = zero;
        whole[p][1][0] = static_cast<E>(f.AboveAt(p, 1));
      }
      if constexpr (kCarry) m0[p] = V::Load(f.Skew(p, first));
      whole[p][2] = V::Load(f.Skew(p, first + 1) + 1);
      whole[p][3] = V::Load(f.Skew(p, first + 2) + 1);
    }
    for (int j = 0; j < 2; ++j) {
      const int p = kPlane[j];
      const Lanes am = whole[p][0] - whole[1][0], dm = whole[p][2] - whole[1][2];
      cornerLo[j] = Min(am, dm);
      cornerHi[j] = Max(am, dm);
      const Lanes a0 = whole[p][1] - whole[1][1], d0 = whole[p][3] - whole[1][3];
      axisLo[j] = Min(a0, d0);
      axisHi[j] = Max(a0, d0);
      x[j] = left[p] - left[1];
    }
  }
  auto clampv = [&](Lanes v) { return Min(Max(v, zero), maxv); };
  // Step t; kEdge where some lane's column lies outside the interior.
  auto step = [&]<bool kEdge>(int64_t t) __attribute__((always_inline)) {
    // Per colour, as soon as its network is done, the two values the
    // samples take from it (so that little more than the state carried
    // from step to step stays in registers): the halved sum of the 4th and
    // 5th of its eight, and of the 2nd and 3rd of its four axis values.
    Lanes mid[2], axis[2];
    // The samples at c + 1 of the lane and of the one below.
    Lanes mp[3], dp[3], net[2][6];
    if constexpr (kOnce) {
      for (int p = 0; p < 3; ++p) {
        mp[p] = V::Load(f.Skew(p, t + 1));
        dp[p] = V::Load(f.Skew(p, t + 3) + 1);
      }
    }
    for (int j = 0; j < 2; ++j) {
      const int p = kPlane[j];
      Lanes ap;
      if constexpr (kDiffs) {
        ap = V::FromAboveAt(x[j], f.AboveDiff(j, t + 1));
      } else {
        ap = V::FromAbove(x[j], zero + static_cast<E>(static_cast<int32_t>(f.AboveAt(p, t + 1)) -
                                                      static_cast<int32_t>(f.AboveAt(1, t + 1))));
      }
      Lanes right, dpj;
      if constexpr (kOnce) {
        right = mp[p] - mp[1];
        dpj = dp[p] - dp[1];
      } else {
        right = V::Load(f.Skew(p, t + 1)) - V::Load(f.Skew(1, t + 1));
        dpj = V::Load(f.Skew(p, t + 3) + 1) - V::Load(f.Skew(1, t + 3) + 1);
      }
      // The axis three in order: above and below came ordered (the next
      // step's corner pair), the right one is put between them.
      const Lanes lo = axisLo[j], hi = axisHi[j];
      const Lanes up = Max(lo, right);
      const Lanes w1 = Min(lo, right);
      const Lanes w2 = Min(up, hi);
      const Lanes w3 = Max(up, hi);
      // The four corners in order: the pair at c - 1 came ordered, the pair
      // at c + 1 is ordered here (the next step's axis pair), then merged.
      const Lanes e1 = Min(ap, dpj), e2 = Max(ap, dpj);
      const Lanes k1 = Min(cornerLo[j], e1), kx = Max(cornerLo[j], e1);
      const Lanes ky = Min(cornerHi[j], e2), k4 = Max(cornerHi[j], e2);
      const Lanes k2 = Min(kx, ky), k3 = Max(kx, ky);
      // The n-th smallest of the seven is the least, over the ways of
      // taking n from the two ordered lists (i corners and n - i axis
      // values), of the larger of the i-th corner and the (n - i)-th axis
      // value: each such pair has n values at or below it, and the way
      // the n smallest split reaches it.
      const Lanes s3 = Min(Min(k3, w3), Min(Max(k1, w2), Max(k2, w1)));
      const Lanes s4 = Min(Min(k4, Max(k1, w3)), Min(Max(k2, w2), Max(k3, w1)));
      const Lanes s5 = Min(Min(Max(k2, w3), Max(k3, w2)), Max(k4, w1));
      cornerLo[j] = lo;
      cornerHi[j] = hi;
      axisLo[j] = e1;
      axisHi[j] = e2;
      // With x the refined left neighbour's: the 4th and 5th of the eight
      // add up to s4 + x limited to [s3, s5]. The axis values are green
      // less the colour: their 2nd and 3rd of four are the negated 2nd and
      // 3rd of the colour differences with x, and the halving rounds
      // toward zero on either side.
      if constexpr (kOnce) {
        const Lanes done[6] = {s3, s4, s5, w1, w2, w3};
        for (int k = 0; k < 6; ++k) net[j][k] = done[k];
      } else {
        mid[j] = Half(s4 + Max(s3, Min(x[j], s5)));
        axis[j] = Half(w2 + Min(w3, Max(x[j], w1)));
      }
    }
    if constexpr (kOnce) {
      for (int j = 0; j < 2; ++j) mid[j] = Half(net[j][1] + Max(net[j][0], Min(x[j], net[j][2])));
      for (int j = 0; j < 2; ++j) axis[j] = Half(net[j][4] + Min(net[j][5], Max(x[j], net[j][3])));
    }
    auto chosen = [&](int p) __attribute__((always_inline)) {
      if constexpr (kCarry) {
        return m0[p];
      } else {
        return V::Load(f.Skew(p, t));
      }
    };
    const Lanes g0 = chosen(1);
    const Lanes red = clampv(g0 + mid[0]);
    const Lanes blue = clampv(g0 + mid[1]);
    const Lanes green = clampv(Half(blue + red - axis[0] - axis[1]));
    Lanes left[3] = {blue, green, red};
    if constexpr (kEdge) {
      // -1 in the lanes whose column c lies outside [2, w - 3], from sign
      // bits (vector comparisons and selections of this width are built
      // lane by lane on the narrower paths).
      const Lanes c = static_cast<E>(t) - lag;
      const Lanes outside = ((c - 2) | (lastIn - c)) >> kSign;
      for (int p = 0; p < 3; ++p) left[p] = (left[p] & ~outside) | (chosen(p) & outside);
    }
    for (int p = 0; p < 3; ++p) V::Store(f.Refined(p, t), left[p]);
    for (int j = 0; j < 2; ++j) x[j] = left[kPlane[j]] - left[1];
    if constexpr (kCarry)
      for (int p = 0; p < 3; ++p) m0[p] = mp[p];
  };
  // Every lane's column lies inside from step 2 + 2 (lanes - 1) to w - 3.
  const int64_t inFirst = std::clamp<int64_t>(2 + 2 * (kLanes - 1), first, end);
  const int64_t inEnd = std::clamp<int64_t>(static_cast<int64_t>(w) - 2, inFirst, end);
  for (int part = 0; part < 3; ++part) {
    const int64_t from = part == 0 ? first : (part == 1 ? inFirst : inEnd);
    const int64_t to = part == 0 ? inFirst : (part == 1 ? inEnd : end);
    if (part == 1) {
      for (int64_t t = from; t < to; ++t) {
        step.template operator()<false>(t);
        drain(t);
      }
    } else {
      for (int64_t t = from; t < to; ++t) {
        step.template operator()<true>(t);
        drain(t);
      }
    }
  }
}

// AboveDiff of steps 0 to end - 1, and its lead, from output row r (the
// refined row above the group, as `above` would hold it at columns 1 to
// width - 2; 0 outside them, where only lanes outside the interior read
// it).
template <class T>
[[gnu::always_inline]] inline void AboveDiffs(const Frame<T>& f, int32_t r, int64_t end) {
  const int32_t w = f.width;
  const T* __restrict row = f.out + static_cast<int64_t>(r) * f.stride;
  int16_t* __restrict dr = f.AboveDiff(0, 0);
  int16_t* __restrict db = f.AboveDiff(1, 0);
  for (int64_t t = -Frame<T>::kDiffLead; t < 1; ++t) dr[t] = db[t] = 0;
  for (int64_t t = w - 1; t < end; ++t) dr[t] = db[t] = 0;
  auto diffs = [&](const int64_t step) __attribute__((always_inline)) {
    CX_IVDEP
    for (int32_t c = 1; c < w - 1; ++c) {
      const T* px = row + c * step;
      dr[c] = static_cast<int16_t>(static_cast<int32_t>(px[2]) - px[1]);
      db[c] = static_cast<int16_t>(static_cast<int32_t>(px[0]) - px[1]);
    }
  };
  // Whole pixels of three samples, the usual case, as a constant stride.
  if (f.step == 3) {
    diffs(3);
  } else {
    diffs(f.step);
  }
}

template <class V, class T>
[[gnu::always_inline]] inline void MedianGroup(const Frame<T>& f, int32_t r0, int32_t count) {
  constexpr int32_t kLanes = V::kCount;
  const int32_t w = f.width;
  const int64_t end = static_cast<int64_t>(w - 2) + 2 * (kLanes - 1) + 1;
  // Back to rows: the interior of the group's rows into the output, its last
  // lane (columns 1 to width - 2) as the row above the next group.
#if defined(__x86_64__) || defined(__i386__)
  constexpr bool kByBlocks = kLanes == 16;
#else
  constexpr bool kByBlocks = false;
#endif
  if constexpr (kByBlocks) {
    // The refined rows in a ring: each block of 16 steps goes to the output
    // as soon as it is refined, and the last lane's sample of each step to
    // the row above the next group (the steps still to come read that row
    // only further on), so the refined rows stay in the nearest cache.
    Frame<T> g = f;
    g.refinedSteps = kRefinedRing;
    g.refinedMask = kRefinedRing - 1;
    g.lanes = kLanes;  // as it is: said here, so that the steps know it
    const int64_t last = static_cast<int64_t>(w) - 3 + 2 * (count - 1);  // the last step holding an output
    // The step that completes the next block to put out (one comparison a
    // step). Blocks start at multiples of 16 (steps 0 and 1 hold nothing
    // of the output, which a block leaves out as it does columns outside
    // the interior), so that each lies within one turn of the ring.
    int64_t due = kLanes - 1;
    // The 16-bit lanes read the row above's differences, made from the
    // output row above (the group's refined row once the group is done),
    // and of `above` only column 1 (a border sample): nothing to keep
    // for the next group.
    constexpr bool kDiffs = sizeof(typename V::E) == 2;
    auto drain = [&](int64_t t) __attribute__((always_inline)) {
      const int64_t c = t - 2 * (kLanes - 1);
      if (!kDiffs && c >= 1 && c <= w - 2)
        for (int p = 0; p < 3; ++p) g.AboveAt(p, c) = g.Refined(p, t)[kLanes - 1];
      if (t == due && due < last) {
#if defined(__x86_64__) || defined(__i386__)
        PutRefinedBlock(g, r0, count, due - (kLanes - 1));
#endif
        due += kLanes;
      }
    };
    if constexpr (kDiffs) {
      // Up to the last step's load, which reads 8 entries past the step
      // after it.
      AboveDiffs(g, r0 - 1, end + 1 + 8);
      for (int p = 0; p < 3; ++p) g.AboveAt(p, 1) = f.out[static_cast<int64_t>(r0 - 1) * f.stride + f.step + p];
    }
    MedianSteps<V, false, kDiffs>(g, 1, end, drain);
    // The last block, ending at the last step.
#if defined(__x86_64__) || defined(__i386__)
    PutRefinedBlock(g, r0, count, std::min(due - (kLanes - 1), std::max<int64_t>(2, last + 1 - kLanes)));
#endif
    return;
  }
  MedianSteps<V, false>(f, 1, end, [](int64_t) {});
  const int64_t step = f.step;
  for (int32_t j = 0; j < count; ++j) {
    T* __restrict row = f.out + (r0 + j) * f.stride;
    const T* __restrict rb = f.Refined(0, 2 * j) + j;
    const T* __restrict rg = f.Refined(1, 2 * j) + j;
    const T* __restrict rr = f.Refined(2, 2 * j) + j;
    for (int32_t c = 2; c < w - 2; ++c) {
      T* px = row + c * step;
      px[0] = rb[c * kLanes];
      px[1] = rg[c * kLanes];
      px[2] = rr[c * kLanes];
    }
  }
  for (int p = 0; p < 3; ++p) {
    const T* __restrict s = f.Refined(p, 2 * (kLanes - 1)) + (kLanes - 1);
    T* __restrict d = &f.AboveAt(p, 0);
    for (int32_t c = 1; c < w - 1; ++c) d[c] = s[c * kLanes];
  }
}

// The whole method after the border pass, as one sweep: at pass i, row i
// gets its greens, row i - 1 its red and blue, row i - 2 its luma/chroma,
// row i - 3 its homogeneity counts, row i - 4 its choice; a group of rows
// gets its medians once the row below it is chosen. Each reads only rows
// that earlier steps have finished.
template <class V, class T>
[[gnu::always_inline]] inline void Sweep(const Frame<T>& f) {
  constexpr int32_t kLanes = V::kCount;
  const int32_t h = f.height;
  const int32_t w = f.width;
  auto interior = [h](int32_t r) { return r >= 2 && r < h - 2; };
  int32_t r0 = 2;  // first row of the group being gathered
  for (int32_t i = 1; i < h + 4; ++i) {
    if (i < h - 1) Green<V>(f, i);
    if (interior(i - 1)) Colour<V>(f, i - 1);
    if (i - 2 >= 1 && i - 2 < h - 1) LumaChroma<V>(f, i - 2);
    if (interior(i - 3)) {
      Homogeneity<V>(f, i - 3);
    } else if (i - 3 == 1 || i - 3 == h - 2) {
      ClearHomRow(f, i - 3);
    }
    // The chosen samples go to the group's skewed rows: the median pass
    // writes every interior output sample. Border samples come from the
    // output as the border pass left them.
    const int32_t rc = i - 4;
    if (rc == 1) {
      for (int p = 0; p < 3; ++p)
        for (int32_t c = 1; c < w - 1; ++c) f.AboveAt(p, c) = f.out[rc * f.stride + c * f.step + p];
      continue;
    }
    const int32_t lane = rc - r0;
    // With 16 lanes (and the group's rows at hand) the chosen row stays in
    // the group's rows until the group is complete, then goes to the skewed
    // rows by blocks; otherwise straight to the skewed rows.
#if defined(__x86_64__) || defined(__i386__)
    constexpr bool kByGroup = kLanes == 16;
#else
    constexpr bool kByGroup = false;
#endif
    Frame<T> g = f;
    if (kByGroup) g.chosen = f.GroupRow(lane);
    if (interior(rc)) {
      ChooseSweepRow(g, rc);
      LoadChosenColumns(g, rc, 1, 2);
      LoadChosenColumns(g, rc, w - 2, w - 1);
    } else if (rc == h - 2) {
      LoadChosenColumns(g, rc, 1, w - 1);
    } else {
      continue;
    }
    if (!kByGroup) SkewChosenRow(f, lane);
    if (lane == kLanes || rc == h - 2) {
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kByGroup) SkewGroup(f);
#endif
      MedianGroup<V>(f, r0, lane);
      if (rc < h - 2) {
        // The row below this group is the first of the next.
        if (kByGroup) {
          std::memcpy(f.GroupRow(0), f.GroupRow(kLanes), 3 * static_cast<size_t>(w) * sizeof(T));
        } else {
          for (int p = 0; p < 3; ++p)
            for (int32_t c = 1; c < w - 1; ++c) f.Skew(p, c)[0] = f.Skew(p, c + 2 * kLanes)[kLanes];
        }
        r0 = rc;
      }
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same sweep compiled for AVX2, taken when the processor has it (and the
// demosaic's vector limit allows it). The arithmetic is the same on every
// path: integer, or double without fused multiply-adds.
template <class T>
__attribute__((target("avx2"))) void SweepAvx2(Frame<T> f) {
  if (f.maxv <= kShortLanesMax && f.width < kShortLanesWidth) {
    f.lanes = Short16::kCount;
    Sweep<Short16>(f);
    return;
  }
  f.lanes = Lanes8::kCount;
  Sweep<Lanes8>(f);
}
// And for AVX-512 with full-width vectors (clang 14 knows no preferred
// width in the target attribute; its own attribute says the same).
#if defined(__clang__)
#define CX_AHD_AVX512_WIDE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"), min_vector_width(512)))
#else
#define CX_AHD_AVX512_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512")))
#endif
template <class T>
CX_AHD_AVX512_WIDE void SweepAvx512(
    Frame<T> f) {
  f.lanes = Lanes16::kCount;
  if (f.maxv <= kShortLanesMax && f.width < kShortLanesWidth) {
    Sweep<Short16Wide>(f);
    return;
  }
  Sweep<Lanes16>(f);
}
#endif

template <class T>
void SweepBaseline(Frame<T> f) {
  f.lanes = Lanes4::kCount;
  Sweep<Lanes4>(f);
}

// ---- The method shared by several threads ----
// The rows up to the choice need only a few rows around their own, so a
// thread sweeps a chunk of rows with rings of its own and leaves the chosen
// samples in the output. The median pass is a chain down and along the
// frame: a pixel needs its refined left neighbour and the refined row
// above. It runs as a wavefront: the steps of a group of rows are cut into
// column strips, and strip s of group g waits for strip s - 1 of group g
// and for strip s + 1 of group g - 1 (a group's lane 0 reads the row above
// up to one column ahead, its last lane lags 2 * (lanes - 1) columns). A
// piece of median work is a unit of kGroupsPerUnit groups of one strip:
// within a unit each group's part of the strip lies kGroupShift steps left
// of the one above it, which is as far ahead as a group reads the group
// above (the first and last strips reach the frame's ends). So unit u of
// strip s may start once strip s - 1 has finished unit u, strip s + 1 unit
// u - 1, and the chunks holding its rows and the row below are chosen.
// No thread owns a strip or a band: each takes the next piece that may
// start (a median piece first, as the wavefront is the longer chain; a
// chunk of rows when none may), so a thread the system puts aside holds up
// only the pieces behind its current one while the others go on with
// chunks and with the rest of the wavefront. A piece copies its window of
// the output into skewed buffers of the thread's own (the refined samples
// left of it, the chosen ones from it on), runs the steps, and writes its
// refined samples back in place: no other piece reads or writes those
// samples meanwhile, as strips are at least kMinStripSteps steps wide, and
// chunks write only rows no running median piece reads.
constexpr int32_t kGroupsPerUnit = 4;
constexpr int64_t kGroupShift = 2 * kMostLanes + 4;
constexpr int64_t kMinStripSteps = (kGroupsPerUnit - 1) * kGroupShift + 2 * kMostLanes + 8;
// More strips than threads, so that the wavefront has pieces to spare
// beside one held up; fewer would leave the others waiting on it sooner.
constexpr int32_t kStripsPerThread = 8;
// Rows of a chunk up to the choice: each chunk sweeps about four rows
// around its own again, so long enough for that to cost little, short
// enough to keep every thread busy to the end.
constexpr int32_t kChunkRows = 128;

// Bytes of one thread's buffers: rings of its band's rows, its chosen row,
// and a strip's skewed chosen, refined and above samples.
template <class T>
size_t ShareRingBytes(int64_t w) {
  return (2 * (kCandRows + kYccRows) * 3 * w) * sizeof(T) + 2 * kRingRows * w + 4 * w * sizeof(T) +
         2 * DiffRingBytes(static_cast<size_t>(w));
}
template <class T>
size_t ShareMedianBytes(int64_t steps) {
  return 3 * steps * ((kMostLanes + 1) + kMostLanes + 1) * sizeof(T);
}

// A thread's view of the shared frame on its own buffers.
template <class T>
Frame<T> ShareFrame(ImagePipeline* p, uint32_t thread) {
  const ImagePipeline::AhdShare& a = p->ahdShare;
  Frame<T> f;
  f.phase = a.phase;
  f.width = a.width;
  f.height = a.height;
  f.maxv = static_cast<int32_t>((1u << p->sampleBits) - 1u);
  f.raw = static_cast<const T*>(a.raw);
  f.out = static_cast<T*>(a.out);
  f.step = p->workStep;
  f.stride = a.stride;
  const int64_t w = a.width;
  uint8_t* b = p->ahdShare.threadWork[thread].data();
  for (int k = 0; k < 2; ++k) {
    f.diff[k] = reinterpret_cast<int16_t*>(b);
    b += DiffRingBytes(static_cast<size_t>(w));
  }
  for (int k = 0; k < 2; ++k) {
    f.cand[k] = reinterpret_cast<T*>(b);
    b += kCandRows * 3 * w * sizeof(T);
    f.yc[k] = reinterpret_cast<T*>(b);
    b += kYccRows * 3 * w * sizeof(T);
  }
  for (int k = 0; k < 2; ++k) {
    f.hom[k] = b;
    b += kRingRows * w;
  }
  f.homRows = kRingRows;
  f.chosen = reinterpret_cast<T*>(b);
  b += 3 * w * sizeof(T);
  f.pick = reinterpret_cast<T*>(b);
  b += w * sizeof(T);
  // Aligned for the samples of the skewed buffers.
  b = p->ahdShare.threadWork[thread].data() + ((b - p->ahdShare.threadWork[thread].data() + 63) & ~int64_t{63});
  f.steps = a.stripSteps;
  f.refinedSteps = f.steps;
  f.lanes = a.lanes;
  f.skew = reinterpret_cast<T*>(b);
  f.refined = f.skew + 3 * f.steps * (kMostLanes + 1);
  f.above = f.refined + 3 * f.steps * kMostLanes;
  return f;
}

#if defined(__x86_64__) || defined(__i386__)
// The interior of the chosen row (row r) into the output as whole
// three-sample pixels, 16 bytes of each plane at a time (the last ones
// overlapping the ones before). (A call of its own, once a row: only the
// sweeps with AVX2 take it.)
template <class T>
__attribute__((target("avx2"))) void PutChosenRow(const Frame<T>& f, int32_t r) {
  constexpr int32_t kPer = 16 / static_cast<int32_t>(sizeof(T));  // samples in 16 bytes
  const int32_t w = f.width;
  T* __restrict row = f.out + r * f.stride;
  auto at = [&](int p, int32_t c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.Chosen(p) + c)); };
  if (w - 4 < kPer) {
    for (int32_t c = 2; c < w - 2; ++c)
      for (int p = 0; p < 3; ++p) row[c * 3 + p] = f.Chosen(p)[c];
    return;
  }
  for (int32_t c = 2;; c += kPer) {
    c = std::min(c, w - 2 - kPer);
    PutPixels3(row + c * 3, at(0, c), at(1, c), at(2, c));
    if (c + kPer >= w - 2) break;
  }
}
#endif

// Chosen samples of interior rows a to b - 1 into the output, by the steps
// of the sweep over just the rows they read (up to five rows around).
template <class V, class T>
[[gnu::always_inline]] inline void ChosenBand(const Frame<T>& f, int32_t a, int32_t b) {
  const int32_t h = f.height;
  const int32_t w = f.width;
  a = std::max(a, 2);
  b = std::min(b, h - 2);
  if (a >= b) return;
  auto interior = [h](int32_t r) { return r >= 2 && r < h - 2; };
  for (int32_t i = a - 3; i <= b + 3; ++i) {
    if (i >= std::max(1, a - 3) && i <= std::min(h - 2, b + 2)) Green<V>(f, i);
    const int32_t rk = i - 1;
    if (interior(rk) && rk >= a - 2 && rk <= b + 1) Colour<V>(f, rk);
    const int32_t rl = i - 2;
    if (rl >= 1 && rl < h - 1 && rl >= a - 2 && rl <= b + 1) LumaChroma<V>(f, rl);
    const int32_t rh = i - 3;
    if (rh >= a - 1 && rh <= b) {
      if (interior(rh)) {
        Homogeneity<V>(f, rh);
      } else {
        ClearHomRow(f, rh);
      }
    }
    const int32_t rc = i - 4;
    if (rc >= a && rc < b) {
      ChooseSweepRow(f, rc);
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (V::kCount >= 8) {
        if (f.step == 3) {
          PutChosenRow(f, rc);
          continue;
        }
      }
#endif
      T* __restrict row = f.out + rc * f.stride;
      const T* __restrict cb = f.Chosen(0);
      const T* __restrict cg = f.Chosen(1);
      const T* __restrict cr = f.Chosen(2);
      const int64_t step = f.step;
      for (int32_t c = 2; c < w - 2; ++c) {
        T* px = row + c * step;
        px[0] = cb[c];
        px[1] = cg[c];
        px[2] = cr[c];
      }
    }
  }
}

// Steps first to end - 1 of the group of `count` rows from r0, on the
// output as the strips before left it.
template <class V, class T>
[[gnu::always_inline]] inline void MedianStrip(Frame<T> f, int32_t r0, int32_t count, int64_t first, int64_t end) {
  constexpr int32_t kLanes = V::kCount;
  const int32_t w = f.width;
  const int64_t step = f.step;
  f.base = first - 3;
  const int64_t last = end + 3;  // past the last step the loads reach
  // Lane j holds row r0 + j at column t - 2j; lane kLanes the row below the
  // group. Columns outside the frame and lanes below the group's rows hold
  // zeros: no sample inside the interior reads them. Copied a pixel at a
  // time into the three planes (the lanes of a step are neighbours there).
  const int64_t laneStride = kLanes + 1;
  const int64_t span = last - f.base;
  const int64_t plane = f.steps * laneStride;
  for (int32_t j = 0; j <= kLanes; ++j) {
    T* __restrict d = f.Skew(0, f.base) + j;
    if (j > count) {
      for (int64_t i = 0; i < span; ++i)
        for (int p = 0; p < 3; ++p) d[p * plane + i * laneStride] = T{0};
      continue;
    }
    // Steps whose column t - 2j lies in the frame.
    const int64_t lo = std::clamp<int64_t>(2 * j - f.base, 0, span);
    const int64_t hi = std::clamp<int64_t>(w + 2 * j - f.base, lo, span);
    for (int64_t i = 0; i < lo; ++i)
      for (int p = 0; p < 3; ++p) d[p * plane + i * laneStride] = T{0};
    const T* __restrict s = f.out + static_cast<int64_t>(r0 + j) * f.stride + (f.base + lo - 2 * j) * step;
    T* __restrict d0 = d + lo * laneStride;
    T* __restrict d1 = d0 + plane;
    T* __restrict d2 = d1 + plane;
    for (int64_t i = 0, n = hi - lo; i < n; ++i, s += step) {
      d0[i * laneStride] = s[0];
      d1[i * laneStride] = s[1];
      d2[i * laneStride] = s[2];
    }
    for (int64_t i = hi; i < span; ++i)
      for (int p = 0; p < 3; ++p) d[p * plane + i * laneStride] = T{0};
  }
  for (int p = 0; p < 3; ++p) {
    const T* above = f.out + static_cast<int64_t>(r0 - 1) * f.stride + p;
    for (int64_t t = f.base; t < last; ++t) f.AboveAt(p, t) = (t >= 0 && t < w) ? above[t * step] : T{0};
  }
  if (first <= 1) {
    MedianSteps<V, false>(f, first, end, [](int64_t) {});
  } else {
    MedianSteps<V, true>(f, first, end, [](int64_t) {});
  }
  const int64_t refinedPlane = f.steps * kLanes;
  for (int32_t j = 0; j < count; ++j) {
    const int64_t c0 = std::max<int64_t>(2, first - 2 * j);
    const int64_t c1 = std::min<int64_t>(w - 2, end - 2 * j);
    if (c0 >= c1) continue;
    T* __restrict px = f.out + static_cast<int64_t>(r0 + j) * f.stride + c0 * step;
    const T* __restrict r = f.Refined(0, c0 + 2 * j) + j;
    for (int64_t i = 0, n = c1 - c0; i < n; ++i, px += step) {
      px[0] = r[i * kLanes];
      px[1] = r[refinedPlane + i * kLanes];
      px[2] = r[2 * refinedPlane + i * kLanes];
    }
  }
}

// Unit u of strip s: its groups' steps within the strip.
template <class V, class T>
[[gnu::always_inline]] inline void MedianUnit(const Frame<T>& f, const ImagePipeline::AhdShare& a, int32_t s,
                                              int32_t u) {
  constexpr int32_t kLanes = V::kCount;
  const int32_t m = a.strips;
  const int64_t total = static_cast<int64_t>(a.width - 2) + 2 * (kLanes - 1);  // steps 1 to total
  for (int32_t k = 0; k < kGroupsPerUnit; ++k) {
    const int32_t g = u * kGroupsPerUnit + k;
    if (g >= a.groups) break;
    const int32_t r0 = 2 + g * kLanes;
    const int32_t count = std::min(kLanes, a.height - 2 - r0);
    const int64_t first = s == 0 ? 1 : 1 + total * s / m - k * kGroupShift;
    const int64_t end = s == m - 1 ? total + 1 : 1 + total * (s + 1) / m - k * kGroupShift;
    MedianStrip<V>(f, r0, count, first, end);
  }
}

// Leading chunks unit u reads: those of its groups' rows and of the row
// below them (rows from height - 2 on are the border's, there from the
// start).
inline int32_t ChunksForUnit(const ImagePipeline::AhdShare& a, int32_t u) {
  const int64_t below = std::min<int64_t>(2 + static_cast<int64_t>(u + 1) * kGroupsPerUnit * a.lanes, a.height - 3);
  return std::min<int32_t>(a.chunks, static_cast<int32_t>((below - 2) / a.chunkRows) + 1);
}

// A piece finished: the threads waiting for one look again.
inline void PieceDone(ImagePipeline::AhdShare& a) {
  a.progress.fetch_add(1, std::memory_order_release);
  a.progress.notify_all();
}

// Waits until a piece finishes after `seen` was read: a short spin (pieces
// are short), then a sleep on the counter.
inline void WaitForPiece(const std::atomic<uint32_t>& progress, uint32_t seen) {
  for (int spin = 0; spin < 256; ++spin) {
    if (progress.load(std::memory_order_acquire) != seen) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  progress.wait(seen, std::memory_order_acquire);
}

// The test hook: this piece is the one to hold up.
inline void HoldIfAsked(ImagePipeline::AhdShare& a, bool hold) {
  if (!hold) return;
  a.holds.fetch_add(1, std::memory_order_relaxed);
  std::this_thread::sleep_for(std::chrono::milliseconds(a.holdMilliseconds));
}

// Pieces for this thread until none is left to hand out. A claimed piece
// never waits: what it reads was finished before it was handed out, so the
// threads still waiting always have a running piece to wait for.
template <class V, class T>
[[gnu::always_inline]] inline void ShareWork(ImagePipeline* p, uint32_t thread) {
  constexpr int32_t kLanes = V::kCount;
  ImagePipeline::AhdShare& a = p->ahdShare;
  Frame<T> f = ShareFrame<T>(p, thread);
  f.lanes = kLanes;
  const int32_t m = a.strips;
  const int32_t units = a.units;
  const int32_t chunks = a.chunks;
  std::atomic<int32_t>* const done = a.stripDone.get();
  std::atomic<int32_t>* const next = a.stripNext.get();
  std::atomic<int32_t>* const chosen = a.chunkDone.get();
  int32_t ready = 0;  // leading chunks seen chosen
  for (;;) {
    const uint32_t seen = a.progress.load(std::memory_order_acquire);
    while (ready < chunks && chosen[ready].load(std::memory_order_acquire) != 0) ++ready;
    // The median piece that may start and comes first in the wavefront's
    // order (unit u of strip s can start s + 2u pieces after the first).
    bool left = false;  // median pieces not handed out
    int32_t bestS = -1, bestU = 0;
    for (int32_t s = 0; s < m; ++s) {
      const int32_t u = next[s].load(std::memory_order_relaxed);
      if (u >= units) continue;
      left = true;
      if (bestS >= 0 && s + 2 * u >= bestS + 2 * bestU) continue;
      if (ChunksForUnit(a, u) > ready) continue;
      if (done[s].load(std::memory_order_acquire) < u) continue;
      if (s > 0 && done[s - 1].load(std::memory_order_acquire) < u + 1) continue;
      if (u > 0 && s + 1 < m && done[s + 1].load(std::memory_order_acquire) < u) continue;
      bestS = s;
      bestU = u;
    }
    if (bestS >= 0) {
      int32_t u = bestU;
      // Another thread may have taken it since: then look again.
      if (!next[bestS].compare_exchange_strong(u, bestU + 1, std::memory_order_relaxed)) continue;
      HoldIfAsked(a, bestS == a.holdStrip && bestU == a.holdUnit);
      MedianUnit<V>(f, a, bestS, bestU);
      done[bestS].store(bestU + 1, std::memory_order_release);
      PieceDone(a);
      continue;
    }
    if (a.nextChunk.load(std::memory_order_relaxed) < chunks) {
      const int32_t c = a.nextChunk.fetch_add(1, std::memory_order_relaxed);
      if (c < chunks) {
        HoldIfAsked(a, c == a.holdChunk);
        const int32_t r = 2 + c * a.chunkRows;
        ChosenBand<V>(f, r, std::min(r + a.chunkRows, a.height - 2));
        chosen[c].store(1, std::memory_order_release);
        PieceDone(a);
        continue;
      }
    }
    if (!left) return;
    WaitForPiece(a.progress, seen);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The median pass takes int16 lanes where the samples and the width allow,
// as the single sweep does: on AVX2 twice the rows of a group per
// instruction (ShareBegin makes the groups 16 rows tall for them), on
// AVX-512 the same 16 rows in half the register.
inline bool ShortLanesFit(int32_t maxv, int32_t width) { return maxv <= kShortLanesMax && width < kShortLanesWidth; }
template <class T>
__attribute__((target("avx2"))) void ShareWorkAvx2(ImagePipeline* p, uint32_t thread) {
  if (p->ahdShare.shortLanes) return ShareWork<Short16, T>(p, thread);
  ShareWork<Lanes8, T>(p, thread);
}
template <class T>
CX_AHD_AVX512_WIDE void ShareWorkAvx512(
    ImagePipeline* p, uint32_t thread) {
  if (ShortLanesFit(static_cast<int32_t>((1u << p->sampleBits) - 1u), p->ahdShare.width))
    return ShareWork<Short16Wide, T>(p, thread);
  ShareWork<Lanes16, T>(p, thread);
}
#endif
template <class T>
void ShareWorkBaseline(ImagePipeline* p, uint32_t thread) {
  ShareWork<Lanes4, T>(p, thread);
}

template <class T>
void ShareRun(ImagePipeline* p, uint32_t thread) {
  const int32_t lanes = p->ahdShare.lanes;
#if defined(__x86_64__) || defined(__i386__)
  if (p->ahdShare.shortLanes || lanes == Lanes8::kCount) return ShareWorkAvx2<T>(p, thread);
  if (lanes == Lanes16::kCount) return ShareWorkAvx512<T>(p, thread);
#endif
  (void)lanes;
  ShareWorkBaseline<T>(p, thread);
}

template <class T>
bool ShareBegin(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const T* raw, T* out,
                int64_t stride, uint32_t threads) {
  if (std::min(width, height) < 5 || threads < 1 || threads > 4) return false;
  ImagePipeline::AhdShare& a = p->ahdShare;
  int32_t lanes = Lanes4::kCount;
  bool shortLanes = false;
#if defined(__x86_64__) || defined(__i386__)
  if (demosaic_detail::SimdInUse() >= kDemosaicSimdAvx512) {
    lanes = Lanes16::kCount;
  } else if (demosaic_detail::SimdInUse() >= kDemosaicSimdAvx2) {
    shortLanes = ShortLanesFit(static_cast<int32_t>((1u << p->sampleBits) - 1u), width);
    lanes = shortLanes ? Short16::kCount : Lanes8::kCount;
  }
#endif
  const int64_t total = static_cast<int64_t>(width - 2) + 2 * (lanes - 1);
  const int32_t strips = static_cast<int32_t>(
      std::clamp<int64_t>(total / kMinStripSteps, 1, static_cast<int64_t>(kStripsPerThread) * threads));
  const int64_t widest = (total + strips - 1) / strips + 1 + (kGroupsPerUnit - 1) * kGroupShift;
  const int64_t steps = widest + 6;
  const size_t bytes = ((ShareRingBytes<T>(width) + 63) & ~size_t{63}) + ShareMedianBytes<T>(steps);
  const int32_t chunks = (height - 4 + kChunkRows - 1) / kChunkRows;
  try {
    for (uint32_t i = 0; i < threads; ++i)
      if (a.threadWork[i].size() < bytes) a.threadWork[i].resize(bytes);
    if (a.stripCapacity < strips) {
      a.stripDone = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(strips));
      a.stripNext = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(strips));
      a.stripCapacity = strips;
    }
    if (a.chunkCapacity < chunks) {
      a.chunkDone = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(chunks));
      a.chunkCapacity = chunks;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Set before any thread starts (the start of its round orders them).
  for (int32_t s = 0; s < strips; ++s) {
    a.stripDone[s].store(0, std::memory_order_relaxed);
    a.stripNext[s].store(0, std::memory_order_relaxed);
  }
  for (int32_t c = 0; c < chunks; ++c) a.chunkDone[c].store(0, std::memory_order_relaxed);
  a.nextChunk.store(0, std::memory_order_relaxed);
  a.phase = phase;
  a.width = width;
  a.height = height;
  a.raw = raw;
  a.out = out;
  a.stride = stride;
  a.lanes = lanes;
  a.shortLanes = shortLanes;
  a.strips = strips;
  a.groups = (height - 4 + lanes - 1) / lanes;
  a.units = (a.groups + kGroupsPerUnit - 1) / kGroupsPerUnit;
  a.chunkRows = kChunkRows;
  a.chunks = chunks;
  a.threadBytes = bytes;
  a.stripSteps = steps;
  demosaic_detail::Border(phase, raw, out, width, height, p->sampleBits, p->workStep, stride);
  return true;
}

}  // namespace

// BT.601 studio-range luma/chroma of one pixel, scaled to the sample depth.
template <class T>
void RgbToYCbCr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, int32_t sampleBits) {
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  const double kk = static_cast<double>(maxv / 255);
  const double R = red, G = green, B = blue;
  const double Y = 16.0 * kk + kYcc.yr * R + kYcc.yg * G + kYcc.yb * B;
  const double Cb = 128.0 * kk - kYcc.cbr * R - kYcc.cbg * G + kYcc.full * B;
  const double Cr = 128.0 * kk + kYcc.full * R - kYcc.crg * G - kYcc.crb * B;
  auto store = [maxv](double v) -> T {
    if (v > maxv) return static_cast<T>(maxv);
    if (v < 0) return 0;
    return static_cast<T>(v);
  };
  *y = store(Y);
  *cb = store(Cb);
  *cr = store(Cr);
}

template <class T>
void LumaChromaPixels(const T* blue, const T* green, const T* red, int32_t n, T* y, T* cb, T* cr,
                      int32_t sampleBits) {
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  const LumaChromaPlanes<T> q{blue, green, red, y, cb, cr};
#if defined(__x86_64__) || defined(__i386__)
  if (demosaic_detail::SimdInUse() >= kDemosaicSimdAvx512) return LumaChromaOnPath<Short16Wide>(q, 0, n, maxv);
  if (demosaic_detail::SimdInUse() >= kDemosaicSimdAvx2) return LumaChromaOnPath<Short16>(q, 0, n, maxv);
#endif
  LumaChromaSpan(q, 0, n, maxv);
}

template <class T>
void AhdChoose(const T* candH, const T* candV, const uint8_t* homH, const uint8_t* homV, int32_t width,
               int32_t height, T* out, int32_t step, int64_t stride) {
  const int64_t w = width;
  if (std::min(width, height) < 5) return;
  std::vector<int32_t> row(static_cast<size_t>(3 * w));
  int32_t* const dst[3] = {row.data(), row.data() + w, row.data() + 2 * w};
  for (int32_t r = 2; r < height - 2; ++r) {
    const T* h[3] = {candH + r * w * 3, candH + r * w * 3 + 1, candH + r * w * 3 + 2};
    const T* v[3] = {candV + r * w * 3, candV + r * w * 3 + 1, candV + r * w * 3 + 2};
    ChooseRow<3>(homH + r * w, homV + r * w, w, h, v, width, dst);
    for (int32_t c = 2; c < width - 2; ++c)
      for (int p = 0; p < 3; ++p) out[r * stride + c * step + p] = static_cast<T>(dst[p][c]);
  }
}

template <class T>
void Run(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t step,
         int64_t stride, uint8_t* homH, uint8_t* homV) {
  const int32_t bits = p->sampleBits;
  demosaic_detail::Border(phase, raw, out, width, height, bits, step, stride);
  if (width <= 0 || height <= 0) return;
  // Made on the first frame for the sensor's width; a wider frame (which
  // the camera never delivers) grows them rather than overrunning them.
  const size_t w = static_cast<size_t>(std::max(width, std::max(p->sensorWidth, 0)));
  // The median pass's buffers: the chosen row (int32), the skewed chosen
  // rows and the row above the group; the skewed refined rows.
  auto medianBytes = [](size_t cols) {
    const size_t steps = static_cast<size_t>(SkewSteps(static_cast<int32_t>(cols)));
    return 3 * cols * sizeof(int32_t) + 3 * steps * (kMostLanes + 2) * sizeof(T) +
           static_cast<size_t>(Frame<T>::AboveDiffsBytes(static_cast<int64_t>(steps)));
  };
  // The skewed refined rows, then the group's chosen rows.
  auto refinedBytes = [](size_t cols) {
    return 3 * static_cast<size_t>(SkewSteps(static_cast<int32_t>(cols))) * kMostLanes * sizeof(T) +
           static_cast<size_t>(Frame<T>::GroupBytes(static_cast<int32_t>(cols)));
  };
  const size_t cols = static_cast<size_t>(width);
  // Each candidate's buffer: its ring, then its ring of colour differences.
  const size_t need[8] = {RoundToLine(kCandRows * 3 * w * sizeof(T)) + DiffRingBytes(w),
                          RoundToLine(kCandRows * 3 * w * sizeof(T)) + DiffRingBytes(w),
                          kYccRows * 3 * w * sizeof(T),  kYccRows * 3 * w * sizeof(T),
                          medianBytes(w),                refinedBytes(w),
                          kRingRows * w,                 kRingRows * w};
  const size_t used[8] = {RoundToLine(kCandRows * 3 * cols * sizeof(T)) + DiffRingBytes(cols),
                          RoundToLine(kCandRows * 3 * cols * sizeof(T)) + DiffRingBytes(cols),
                          kYccRows * 3 * cols * sizeof(T),  kYccRows * 3 * cols * sizeof(T),
                          medianBytes(cols),                refinedBytes(cols),
                          kRingRows * cols,                 kRingRows * cols};
  try {
    for (int i = 0; i < 8; ++i) {
      if (p->ahdWork[i].size() < used[i]) p->ahdWork[i].resize(need[i]);
    }
  } catch (const std::bad_alloc&) {
    // Without work buffers the frame still gets a colour image.
    for (auto& b : p->ahdWork) std::vector<uint8_t>().swap(b);
    demosaic_detail::Bilinear(phase, width, height, raw, out, bits, step, stride);
    return;
  }
  Frame<T> f;
  f.phase = phase;
  f.width = width;
  f.height = height;
  f.maxv = static_cast<int32_t>((1u << bits) - 1u);
  f.raw = raw;
  f.out = out;
  f.step = step;
  f.stride = stride;
  for (int k = 0; k < 2; ++k) {
    f.cand[k] = reinterpret_cast<T*>(p->ahdWork[k].data());
    f.diff[k] = reinterpret_cast<int16_t*>(p->ahdWork[k].data() + RoundToLine(kCandRows * 3 * cols * sizeof(T)));
    f.yc[k] = reinterpret_cast<T*>(p->ahdWork[2 + k].data());
    f.hom[k] = p->ahdWork[6 + k].data();
  }
  f.steps = SkewSteps(width);
  f.refinedSteps = f.steps;
  // The chosen row and its choice take 8 bytes a column at most of the 12
  // set aside.
  f.chosen = reinterpret_cast<T*>(p->ahdWork[4].data());
  f.pick = f.chosen + 3 * static_cast<int64_t>(width);
  f.skew = reinterpret_cast<T*>(p->ahdWork[4].data() + 3 * static_cast<int64_t>(width) * sizeof(int32_t));
  f.above = f.skew + 3 * f.steps * (kMostLanes + 1);
  f.aboveDiffs = reinterpret_cast<int16_t*>(
      (reinterpret_cast<uintptr_t>(f.above + 3 * f.steps) + 63) & ~static_cast<uintptr_t>(63));
  f.refined = reinterpret_cast<T*>(p->ahdWork[5].data());
  f.group = f.refined + 3 * f.steps * kMostLanes;
  f.homRows = kRingRows;
  if (homH && homV) {
    // Whole maps asked for: the sweep writes every row it counts, and the
    // rows it never reaches count 0.
    const size_t framePixels = static_cast<size_t>(width) * height;
    std::memset(homH, 0, framePixels);
    std::memset(homV, 0, framePixels);
    f.hom[0] = homH;
    f.hom[1] = homV;
    f.homRows = height;
  }
  if (std::min(width, height) < 5) return;
#if defined(__x86_64__) || defined(__i386__)
  if (demosaic_detail::SimdInUse() >= kDemosaicSimdAvx512) {
    SweepAvx512(f);
    return;
  }
  if (demosaic_detail::SimdInUse() >= kDemosaicSimdAvx2) {
    SweepAvx2(f);
    return;
  }
#endif
  SweepBaseline(f);
}

#define CX_AHD_INSTANTIATE(T)                                                                                \
  template void RgbToYCbCr<T>(int32_t, int32_t, int32_t, T*, T*, T*, int32_t);                               \
  template void LumaChromaPixels<T>(const T*, const T*, const T*, int32_t, T*, T*, T*, int32_t);             \
  template void AhdChoose<T>(const T*, const T*, const uint8_t*, const uint8_t*, int32_t, int32_t, T*,       \
                             int32_t, int64_t);                                                              \
  template void Run<T>(ImagePipeline*, int32_t, int32_t, int32_t, const T*, T*, int32_t, int64_t, uint8_t*,  \
                       uint8_t*);
CX_AHD_INSTANTIATE(uint8_t)
CX_AHD_INSTANTIATE(uint16_t)
#undef CX_AHD_INSTANTIATE

}  // namespace ahd

bool ImagePipeline::AhdShareBegin(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const void* raw,
                                  void* out, int64_t stride, uint32_t threads) {
  if (!p || !raw || !out || p->workStep < 3) return false;
  if (stride <= 0) stride = DemosaicStride(width, p->workStep);
  if (p->sixteenBit)
    return ahd::ShareBegin(p, phase, width, height, static_cast<const uint16_t*>(raw), static_cast<uint16_t*>(out),
                           stride, threads);
  return ahd::ShareBegin(p, phase, width, height, static_cast<const uint8_t*>(raw), static_cast<uint8_t*>(out),
                         stride, threads);
}

void ImagePipeline::AhdShareRun(ImagePipeline* p, uint32_t thread) {
  if (p->sixteenBit) {
    ahd::ShareRun<uint16_t>(p, thread);
  } else {
    ahd::ShareRun<uint8_t>(p, thread);
  }
}

void ImagePipeline::DemosaicAhd(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const void* raw,
                                void* out, int32_t step, int64_t stride) {
  if (!p || !raw || !out || step < 3) return;
  if (stride <= 0) stride = DemosaicStride(width, step);
  if (p->sixteenBit) {
    ahd::Run(p, phase, width, height, static_cast<const uint16_t*>(raw), static_cast<uint16_t*>(out), step, stride,
             nullptr, nullptr);
  } else {
    ahd::Run(p, phase, width, height, static_cast<const uint8_t*>(raw), static_cast<uint8_t*>(out), step, stride,
             nullptr, nullptr);
  }
}
