// Tone and colour stages: the tone table (contrast, brightness, gamma), the
// colour tables (hue, saturation and the colour matrix in 14-bit fixed
// point), the level tables, the fixed tone curve, mirror and flip.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "sdk/pipeline/kernels.h"
#include "sdk/pipeline/stages.h"

namespace {

// The source of the fixed curve at every depth: 8-bit lookups read it directly and MakeCurve
// interpolates between its entries. Its values must not fall from one entry to the next, or the
// deeper curves fall too.
constexpr uint8_t kCurve8[256] = {
    0,   0,   1,   1,   3,   4,   6,   8,   10,  12,  14,  16,  19,  21,  23,  25,  27,  29,  31,  33,  35,  38,
    40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,  63,  65,  67,  69,  71,  73,  75,  76,  78,  80,
    82,  84,  85,  87,  89,  91,  92,  94,  96,  97,  99,  101, 102, 104, 106, 107, 109, 110, 112, 114, 115, 117,
    118, 120, 121, 123, 124, 126, 127, 129, 130, 131, 133, 134, 136, 137, 138, 140, 141, 143, 144, 145, 147, 148,
    149, 150, 152, 153, 154, 156, 157, 158, 159, 161, 162, 163, 164, 165, 166, 168, 169, 170, 171, 172, 173, 174,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197,
    198, 199, 200, 200, 201, 202, 203, 204, 205, 206, 206, 207, 208, 209, 210, 211, 211, 212, 213, 214, 214, 215,
    216, 217, 217, 218, 219, 220, 220, 221, 222, 222, 223, 224, 224, 225, 226, 226, 227, 227, 228, 229, 229, 230,
    230, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239, 240, 240, 241, 241,
    241, 242, 242, 243, 243, 243, 244, 244, 245, 245, 245, 246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249,
    249, 249, 250, 250, 250, 250, 251, 251, 251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253, 253, 254,
    254, 254, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255};

// The 8-bit curve on a finer grid: linear between its points, scaled to the
// depth. Entry i * 2^(b-8) lands within one step of Curve_8[i] once shifted
// back, the curve never falls, and it runs from 0 to 2^b - 1.
std::vector<uint16_t> MakeCurve(int32_t bits) {
  const size_t n = size_t{1} << bits;
  const double top = static_cast<double>(n - 1);
  std::vector<uint16_t> c(n);
  for (size_t j = 0; j < n; ++j) {
    const double x = static_cast<double>(j) * 255.0 / top;
    // Capping i at 254 keeps entry i + 1 inside the table. The last j gives x = 255, hence i = 254
    // and f = 1, which lands exactly on the last entry.
    const size_t i = std::min<size_t>(static_cast<size_t>(x), 254);
    const double f = x - static_cast<double>(i);
    const double y = kCurve8[i] + (kCurve8[i + 1] - kCurve8[i]) * f;
    // Traced for 10 bits, j = 512: x is 127.62, y lies between entries 193 and 194 at 193.62, and
    // scaling by 1023 / 255 and rounding stores 777, which is 194 after a shift by 2.
    c[j] = static_cast<uint16_t>(std::min(top, std::floor(y * top / 255.0 + 0.5)));
  }
  return c;
}

int32_t CurveDepth(int32_t bits) {
  // Depths without a curve of their own, such as 9 or 11, fall to the 16-bit curve.
  return (bits == 8 || bits == 10 || bits == 12 || bits == 14) ? bits : 16;
}

// A value of the depth: above max becomes max, below 0 becomes 0, anything
// between is truncated toward zero.
inline int32_t ClampSample(double v, int32_t max) {
  if (v >= static_cast<double>(max)) return max;
  if (v <= 0.0) return 0;
  return static_cast<int32_t>(v);
}

// Tone table of `bits` (entries 0 .. 2^bits - 1): gamma of brightness of
// contrast, optionally through the fixed curve of that depth.
std::vector<uint16_t> ToneValues(int32_t bits, int32_t contrast, int32_t brightness, int32_t gamma, bool curve) {
  const int32_t n = 1 << bits;
  const int32_t max = n - 1;
  std::vector<int32_t> t1(n), t2(n), t3(n);
  const double half = static_cast<double>(n) * contrast / 2.0;
  // Contrast moves the pivot of a small slope. At 8 bits, contrast 0 leaves samples unchanged once
  // clamped, while contrast 10 puts the pivot at 1280 and takes 100 to 95.
  for (int32_t i = 0; i < n; ++i) t1[i] = ClampSample(i + (i - half) / 255.0, max);
  if (brightness <= 0) {
    for (int32_t i = 0; i < n; ++i) {
      // Darkening scales in proportion to the sample: at 8 bits, brightness -50 takes 200 down by
      // 78 to 122. Brightness 0 also comes this way and changes nothing.
      const int64_t q = static_cast<int64_t>(i) * 2 * brightness / 255;  // C division truncates toward zero
      t2[i] = ClampSample(static_cast<double>(i + q), max);
    }
  } else {
    // Brightening is a gain of 255 / (255 - 2 * brightness): 50 gives about 1.645 and takes 100 to
    // 164. The divisor is positive only up to brightness 127.
    const double k = 255.0 / (255.0 - 2.0 * brightness) - 1.0;
    for (int32_t i = 0; i < n; ++i) t2[i] = ClampSample(i + k * i, max);
  }
  const double e = gamma / 100.0;
  // The exponent works on the sample as a fraction of max, so both ends keep their place for a
  // positive gamma. At 8 bits, gamma 50 lifts 64 to 127; values above 100 darken.
  for (int32_t k = 0; k < n; ++k) t3[k] = ClampSample(max * std::pow(static_cast<double>(k) / max, e), max);
  const uint16_t* c = curve ? ToneCurveFor(bits) : nullptr;
  std::vector<uint16_t> out(n);
  for (int32_t i = 0; i < n; ++i) {
    // The inner lookup runs first: contrast, then brightness, then gamma. Each step was clamped to
    // 0 .. max, which is what keeps its result a valid index into the next.
    const int32_t v = t3[t2[t1[i]]];
    out[i] = c ? c[v] : static_cast<uint16_t>(v);
  }
  return out;
}

// The built part of a table and, past it, the last value: samples above the
// depth (from a caller's demosaic, say) still find an entry of the depth.
template <class T>
void StoreTable(std::vector<T>& table, const std::vector<uint16_t>& values) {
  // The table keeps its size and is filled in place, so it must have been sized beforehand; an
  // empty one stays empty. With 12-bit values in a 65,536-entry table, entries from 4,096 on
  // repeat entry 4,095.
  const size_t n = std::min(values.size(), table.size());
  for (size_t i = 0; i < n; ++i) table[i] = static_cast<T>(values[i]);
  const T last = n ? table[n - 1] : T{0};
  for (size_t i = n; i < table.size(); ++i) table[i] = last;
}

// Maps the sample type to the matching table set. The two sets have different types, so the choice
// has to be made at compile time; an ordinary if would not compile.
template <class T>
PipelineTables<T>& TablesOf(ImagePipeline* p) {
  if constexpr (sizeof(T) == 1) {
    return p->tables8;
  } else {
    return p->tables16;
  }
}
// The same choice for the stages, which hold the pipeline as const and can therefore not alter the
// tables.
template <class T>
const PipelineTables<T>& TablesOf(const ImagePipeline* p) {
  if constexpr (sizeof(T) == 1) {
    return p->tables8;
  } else {
    return p->tables16;
  }
}

// The builders take the table lock only while the OpenCL path reads the
// tables under it.
template <class F>
void UnderTableLock(ImagePipeline* p, F&& f) {
  if (p->oclActive) {
    std::lock_guard<std::mutex> lock(p->tableLock);
    f();
  } else {
    f();
  }
}

// Stores v * k[i] for each sample value v, so the colour stage adds three lookups per output
// instead of multiplying. Entry 1 is the coefficient itself, and ApplyColorStage reads it back for
// its wide kernel.
template <class T>
void BuildColorTablesTyped(ImagePipeline* p, const int32_t k[9]) {
  PipelineTables<T>& t = TablesOf<T>(p);
  const size_t n = p->sixteenBit ? 65536 : 256;
  for (int i = 0; i < 9; ++i) {
    auto& prod = t.product[i];
    // Resizing only on a change of size keeps the storage, and pointers into it, through later
    // rebuilds.
    if (prod.size() != n) prod.resize(n);
    for (size_t v = 0; v < n; ++v) prod[v] = static_cast<typename std::decay_t<decltype(prod)>::value_type>(v) * k[i];
  }
}

// Who applies the tone decides where the table goes. Without the camera's processing it is stored
// here, without the fixed curve. With it, 8-bit samples send the table to the camera alone, and
// deeper samples both store and send it.
template <class T>
void BuildToneTyped(ImagePipeline* p) {
  const PipelineSettings& s = p->settings;
  const bool curve = p->cameraIsp && p->curveAllowed;
  if (!p->cameraIsp) {
    const std::vector<uint16_t> v = ToneValues(p->sampleBits, s.contrast, s.brightness, s.gamma, false);
    UnderTableLock(p, [&] {
      StoreTable(TablesOf<T>(p).tone, v);
      // Set inside the same locked section as the table, so a reader holding the lock never sees
      // the mark without the new values. Slot 0 stands for tone, 1 for colour and 2 for levels.
      p->oclChanged[0] = 1;
    });
    return;
  }
  if (p->sampleBits == 8) {
    // The camera applies the table at its sensor's depth; ours stays as is.
    const int32_t bits = std::clamp<int32_t>(p->sensorBits, 8, 16);
    const std::vector<uint16_t> v = ToneValues(bits, s.contrast, s.brightness, s.gamma, curve);
    // The callback gets a bare pointer with no length: the table has 2^bits entries and is freed
    // when this function returns, so the pointer must not be kept.
    if (p->ispSetLut) p->ispSetLut(v.data(), p->ispContext);
    return;
  }
  const std::vector<uint16_t> v = ToneValues(p->sampleBits, s.contrast, s.brightness, s.gamma, curve);
  UnderTableLock(p, [&] {
    StoreTable(TablesOf<T>(p).tone, v);
    p->oclChanged[0] = 1;
  });
  // Called after the table lock is released, so the callback does not run under it.
  if (p->ispSetLut) p->ispSetLut(v.data(), p->ispContext);
}

// Builds the four level tables from limits given on the 8-bit scale. With low 16 and high 235 at
// 12 bits, the base is 256 and the scale 255 / 219, so sample 2016 becomes 1760 * 1.164 = 2049.
template <class T>
void BuildLevelTyped(ImagePipeline* p) {
  const PipelineSettings& s = p->settings;
  const int32_t bits = p->sampleBits;
  const int32_t max = (1 << bits) - 1;
  PipelineTables<T>& t = TablesOf<T>(p);
  // The size of the first table is used for all four, so they must be equally long; none is
  // resized here.
  const size_t n = t.level[0].size();
  std::vector<T> tmp[4];
  for (int ch = 0; ch < 4; ++ch) {
    int32_t low = s.levelLow[ch], high = s.levelHigh[ch];
    // The setters keep low < high; a block written past them still must not
    // divide by an empty or reversed range.
    if (low >= high) {
      low = 0;
      high = 255;
    }
    const double scale = 255.0 / (high - low);
    const int32_t base = low << (bits - 8);
    tmp[ch].resize(n);
    for (size_t i = 0; i < n; ++i) {
      const int32_t d = std::max(static_cast<int32_t>(i) - base, 0);
      // Samples at or below the base give 0. Those past the upper limit, including table entries
      // beyond the depth, are held at max.
      tmp[ch][i] = static_cast<T>(ClampSample(d * scale, max));
    }
  }
  UnderTableLock(p, [&] {
    // The values were computed into tmp beforehand, so the lock is held for the copy alone.
    for (int ch = 0; ch < 4; ++ch) std::memcpy(t.level[ch].data(), tmp[ch].data(), n * sizeof(T));
    p->oclChanged[2] = 1;
  });
}

// Branch-free: the products of a strong matrix land on both sides of the
// range pixel by pixel, which a branch would mispredict.
template <class T, class V>
inline T ClampInt(V v, int32_t max) {
  // The clamp happens in the wide type and the narrowing comes last; the other way round, 300
  // would wrap to 44 in a byte.
  return static_cast<T>(std::min<V>(std::max<V>(v, 0), max));
}

}  // namespace

const uint8_t* ToneCurve8() { return kCurve8; }

// The first call builds the tables of all depths, whichever one is asked for. Later calls only
// read them, from any thread, and the returned pointer stays valid until static destruction.
const uint16_t* ToneCurveFor(int32_t bits) {
  static const std::vector<uint16_t> c8(kCurve8, kCurve8 + 256);
  static const std::vector<uint16_t> c10 = MakeCurve(10);
  static const std::vector<uint16_t> c12 = MakeCurve(12);
  static const std::vector<uint16_t> c14 = MakeCurve(14);
  static const std::vector<uint16_t> c16 = MakeCurve(16);
  switch (CurveDepth(bits)) {
    case 8: return c8.data();
    case 10: return c10.data();
    case 12: return c12.data();
    case 14: return c14.data();
    default: return c16.data();
  }
}

// Follows the same depth mapping as ToneCurveFor, so the count always fits the pointer returned
// for the same bits.
size_t ToneCurveEntries(int32_t bits) { return size_t{1} << CurveDepth(bits); }

namespace {
// The curve of a depth already reduced to bytes, one entry per entry of the
// curve, made on first use; and, where it fits, the same table in the parts
// the wide kernel takes (checked entry by entry when made).
struct CurveByteTable {
  std::vector<uint8_t> bytes;
  // parts[0] holds the first byte of each group of entries; parts[1] to parts[3] hold the offsets
  // within the group at which the byte has risen by 1, 2 and 3.
  uint8_t parts[4][256] = {};
  // True only when the parts reproduce every entry of bytes; until then the wide kernel must not
  // be used.
  bool split = false;
};

const CurveByteTable& CurveBytes(int32_t bits) {
  // Indexed by depth, with slots 8 to 16 in use. One flag per depth lets a table be built once, on
  // demand, without building the others, and the static array keeps returned references valid.
  static CurveByteTable tables[17];
  static std::once_flag made[17];
  const int32_t b = std::clamp(bits, 8, 16);
  std::call_once(made[b], [b] {
    CurveByteTable& t = tables[b];
    const uint16_t* c = ToneCurveFor(b);
    const size_t n = ToneCurveEntries(b);
    t.bytes.resize(n);
    for (size_t i = 0; i < n; ++i) t.bytes[i] = static_cast<uint8_t>(c[i] >> (b - 8));
    // Entries h << s .. ((h + 1) << s) - 1 as the first of them plus up to
    // three steps up at the first entries that reach each next value.
    const int32_t s = b - 8;
    const size_t run = size_t{1} << s;
    // Depths that borrow the 16-bit curve have 65,536 entries rather than 256 groups of run. They
    // leave with split false and are served by the plain table.
    if (n != 256 * run) return;
    for (size_t h = 0; h < 256; ++h) {
      const uint8_t first = t.bytes[h * run];
      t.parts[0][h] = first;
      for (int k = 1; k <= 3; ++k) {
        size_t lo = 0;
        while (lo < run && t.bytes[h * run + lo] < first + k) ++lo;
        // At 10 bits a group has 4 entries; group 10 holds 14, 14, 15, 15, so its parts are 14, 2,
        // 4, 4, and 4 means not reached. At 16 bits an unreached step would be 256 and is capped
        // to 255, which offset 255 does meet; the check below catches this and leaves split false.
        t.parts[k][h] = static_cast<uint8_t>(std::min<size_t>(lo, 255));
      }
    }
    bool same = true;
    for (size_t v = 0; v < n && same; ++v) {
      const size_t h = v >> s, lo = v & (run - 1);
      int32_t e = t.parts[0][h];
      // Rebuilds the byte as the group's first value plus one for each threshold the offset has
      // reached: value 43 at 10 bits is group 10, offset 3, giving 14 + 1 = 15.
      for (int k = 1; k <= 3; ++k) e += lo >= t.parts[k][h] ? 1 : 0;
      same = e == t.bytes[v];
    }
    t.split = same;
  });
  return tables[b];
}
}  // namespace

void ToneCurveTo8Bit(const uint16_t* image, uint8_t* output, int32_t width, int32_t rows, int64_t stride,
                     int32_t step, int32_t bits) {
  const CurveByteTable& table = CurveBytes(bits);
  const uint8_t* c = table.bytes.data();
  // Samples above the depth are limited to this last index; without that they would read past the
  // table.
  const uint16_t top = static_cast<uint16_t>(table.bytes.size() - 1);
  const int32_t shift = std::clamp(bits, 8, 16) - 8;
  const bool wide = table.split && ActiveKernels() >= KernelSet::Avx512Vbmi;
  for (int32_t r = 0; r < rows; ++r) {
    const uint16_t* in = image + r * stride;
    uint8_t* out = output + r * stride;
    if (step == 3) {
      const int64_t n = 3 * static_cast<int64_t>(width);
      // The kernel returns how many samples it has finished, and the scalar loop takes up the rest
      // from there, or the whole row when the kernel is not used.
      int64_t i = wide ? kernels::WordsThroughByteStepsAvx512(in, out, n, top, shift, table.parts) : 0;
      for (; i < n; ++i) out[i] = c[std::min(in[i], top)];
      for (int64_t i = n; i < stride; ++i) out[i] = static_cast<uint8_t>(in[i] >> shift);
      continue;
    }
    // The whole row is reduced first and the colour samples are overwritten afterwards. In the
    // other order the plain reduction would wipe out the curve.
    for (int64_t i = 0; i < stride; ++i) out[i] = static_cast<uint8_t>(in[i] >> shift);
    for (int32_t x = 0; x < width; ++x) {
      const int64_t i = static_cast<int64_t>(x) * step;
      for (int32_t ch = 0; ch < 3; ++ch) out[i + ch] = c[std::min(in[i + ch], top)];
    }
  }
}

// ---- builders ----

void ImagePipeline::BuildToneTable(ImagePipeline* p) {
  if (!p) return;
  // sixteenBit must agree with the sample type the stages are run with, since it decides which
  // table set is filled.
  if (p->sixteenBit) {
    BuildToneTyped<uint16_t>(p);
  } else {
    BuildToneTyped<uint8_t>(p);
  }
}

void ImagePipeline::BuildColorTables(ImagePipeline* p) {
  if (!p) return;
  const PipelineSettings& s = p->settings;
  const double theta = s.hue * 3.14159265358979323846 / 180.0;
  // 128 is neutral. With hue 0 it makes the matrix below the identity, while saturation 0 makes
  // all three rows 0.299, 0.587, 0.114, so each output becomes the grey value.
  const double sat = s.saturation / 128.0;
  const double co = std::cos(theta), si = std::sin(theta);
  const double h[9] = {
      0.299 + 0.701 * sat * co + 0.16774 * sat * si,   0.587 - 0.587 * sat * co + 0.329309 * sat * si,
      0.114 - 0.114 * sat * co - 0.497049 * sat * si,  0.299 - 0.299 * sat * co - 0.328113 * sat * si,
      0.587 + 0.413 * sat * co + 0.035467 * sat * si,  0.114 - 0.114 * sat * co + 0.292646 * sat * si,
      0.299 - 0.299 * sat * co + 1.249547 * sat * si,  0.587 - 0.587 * sat * co - 1.046339 * sat * si,
      0.114 + 0.886 * sat * co - 0.203207 * sat * si};
  // The unscaled matrix is kept as well, because the monochrome path of ApplyColorStage works with
  // it in floating point.
  std::memcpy(p->hsMatrix, h, sizeof h);
  int32_t k[9];
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 3; ++i) {
      double sum = 0.0;
      // The product puts the colour matrix nearest the pixel: it is applied first, hue and
      // saturation after it. Rows and columns run red, green, blue.
      for (int j = 0; j < 3; ++j) sum += h[3 * r + j] * p->colorMatrix[3 * j + i];
      // A matrix far outside any colour correction (entries beyond +-64)
      // would overflow the products of bright samples: hold it there.
      const double fixed = std::clamp(16384.0 * sum, -1048576.0, 1048576.0);
      // 16384 stands for 1.0. At the limit of 1048576, three products of an 8-bit sample add up to
      // about 802 million, which still fits a signed 32-bit sum.
      k[3 * r + i] = static_cast<int32_t>(fixed);
    }
  }
  // Matrix, products and change mark are replaced in one locked section, so the OpenCL path cannot
  // pick up a mixture of old and new coefficients.
  UnderTableLock(p, [&] {
    std::memcpy(p->ispMatrix, k, sizeof k);
    if (p->sixteenBit) {
      BuildColorTablesTyped<uint16_t>(p, k);
    } else {
      BuildColorTablesTyped<uint8_t>(p, k);
    }
    p->oclChanged[1] = 1;
  });
  if (p->cameraIsp && p->ispSetMatrix) {
    double m[9];
    // Converted back from the fixed-point values, so the camera gets the same limited and
    // truncated matrix that the tables hold.
    for (int i = 0; i < 9; ++i) m[i] = k[i] / 16384.0;
    p->ispSetMatrix(m, p->ispContext);
  }
}

void ImagePipeline::BuildLevelTables(ImagePipeline* p) {
  if (!p) return;
  if (p->sixteenBit) {
    BuildLevelTyped<uint16_t>(p);
  } else {
    BuildLevelTyped<uint8_t>(p);
  }
}

// ---- stages ----

template <class T>
void ApplyColorStage(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                     int32_t chrome) {
  // Takes one of four routes: grey only when the camera has done the colour work, grey with tone
  // for monochrome, tone alone, or matrix followed by optional tone. Pixels are stored blue,
  // green, red, while the luma tables and the matrix are ordered red, green, blue.
  const PipelineSettings& s = p->settings;
  const PipelineTables<T>& t = TablesOf<T>(p);
  const int32_t max = static_cast<int32_t>(ImagePipeline::MaxSample(p));
  const double* lr = p->luma[0].data();
  const double* lg = p->luma[1].data();
  const double* lb = p->luma[2].data();
  const T* tone = t.tone.data();
  const bool mono = chrome != 0;
  if (p->cameraIsp) {
    // The camera did colour and tone; a monochrome image still wants grey.
    if (!mono) return;
    for (int32_t r = 0; r < rows; ++r) {
      T* px = image + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) {
        const T y = static_cast<T>(ClampSample(lr[px[2]] + lg[px[1]] + lb[px[0]], max));
        px[0] = px[1] = px[2] = y;
      }
    }
    return;
  }
  if (mono) {
    const bool neutral = s.hue == 0 && s.saturation == 128;
    const double h0 = p->hsMatrix[0], h1 = p->hsMatrix[1], h2 = p->hsMatrix[2];
    for (int32_t r = 0; r < rows; ++r) {
      T* px = image + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) {
        const double y = static_cast<double>(static_cast<int64_t>(lr[px[2]] + lg[px[1]] + lb[px[0]]));
        // The first matrix row sums to 1 for any hue and saturation, so grey stays grey up to
        // rounding. The neutral case skips the multiplication, where a rounding error could
        // truncate to one step lower.
        const int32_t v = neutral ? ClampSample(y, max) : ClampSample(y * h0 + y * h1 + y * h2, max);
        px[0] = px[1] = px[2] = tone[v];
      }
    }
    return;
  }
  const bool m = p->matrixOn || s.hue != 0 || s.saturation != 128;
  const bool tn = s.contrast != 0 || s.gamma != 100 || s.brightness != 0;
  // At neutral settings the tables would bring no intended change, so the image is left untouched.
  if (!m && !tn) return;
  if (!m) {
    if constexpr (sizeof(T) == 1) {
      if ((step == 3 || step == 4) && ActiveKernels() >= KernelSet::Avx512Vbmi) {
        for (int32_t r = 0; r < rows; ++r)
          kernels::LookupBytesAvx512(image + r * stride, static_cast<int64_t>(step) * width, tone, step);
        return;
      }
    }
    for (int32_t r = 0; r < rows; ++r) {
      T* px = image + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) {
        px[0] = tone[px[0]];
        px[1] = tone[px[1]];
        px[2] = tone[px[2]];
      }
    }
    return;
  }
  const auto* p0 = t.product[0].data();
  const auto* p1 = t.product[1].data();
  const auto* p2 = t.product[2].data();
  const auto* p3 = t.product[3].data();
  const auto* p4 = t.product[4].data();
  const auto* p5 = t.product[5].data();
  const auto* p6 = t.product[6].data();
  const auto* p7 = t.product[7].data();
  const auto* p8 = t.product[8].data();
  // The wide kernel multiplies by the coefficients the tables hold (entry 1
  // of each is the coefficient itself), so both give the same sums.
  const bool wide = step == 3 && ActiveKernels() >= KernelSet::Avx2 && t.product[8].size() > 1;
  int32_t k[9] = {};
  if (wide)
    for (int i = 0; i < 9; ++i) k[i] = static_cast<int32_t>(t.product[i][1]);
  for (int32_t r = 0; r < rows; ++r) {
    T* px = image + r * stride;
    int32_t x = 0;
    if (wide) {
      if constexpr (sizeof(T) == 1) {
        // Returns the number of pixels done from the left; the scalar loop below finishes the row
        // from x.
        x = kernels::ColourMatrixRow8Avx2(px, width, k);
      } else {
        x = kernels::ColourMatrixRow16Avx2(px, width, k, max);
      }
      // The kernel applies the matrix but not the tone, so the pixels it finished get their lookup
      // here. The remaining ones get theirs in the scalar loop.
      if (tn) {
        if constexpr (sizeof(T) == 1) {
          if (ActiveKernels() >= KernelSet::Avx512Vbmi) {
            kernels::LookupBytesAvx512(px, 3 * static_cast<int64_t>(x), tone, 3);
          } else {
            for (int32_t i = 0; i < 3 * x; ++i) px[i] = tone[px[i]];
          }
        } else {
          for (int32_t i = 0; i < 3 * x; ++i) px[i] = tone[px[i]];
        }
      }
      px += static_cast<int64_t>(x) * step;
    }
    for (; x < width; ++x, px += step) {
      // All three inputs are read before any output is written, as each output depends on all of
      // them and the pixel is changed in place.
      const T b = px[0], g = px[1], rr = px[2];
      // The shift removes the 14 fraction bits. A red of 200 with coefficient 24576 (1.5) and no
      // other share gives 300, held at 255 in 8 bits; negative sums become 0.
      T ro = ClampInt<T>((p0[rr] + p1[g] + p2[b]) >> 14, max);
      T go = ClampInt<T>((p3[rr] + p4[g] + p5[b]) >> 14, max);
      T bo = ClampInt<T>((p6[rr] + p7[g] + p8[b]) >> 14, max);
      px[0] = tn ? tone[bo] : bo;
      px[1] = tn ? tone[go] : go;
      px[2] = tn ? tone[ro] : ro;
    }
  }
}

template <class T>
void ApplyLevelStage(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                     int32_t chrome) {
  const PipelineTables<T>& t = TablesOf<T>(p);
  const int32_t max = static_cast<int32_t>(ImagePipeline::MaxSample(p));
  // Monochrome images use the fourth level table on the weighted grey; colour images use tables 0
  // to 2 for blue, green and red.
  if (chrome) {
    const T* grey = t.level[3].data();
    const double* lr = p->luma[0].data();
    const double* lg = p->luma[1].data();
    const double* lb = p->luma[2].data();
    // Samples beyond the depth give a grey beyond it; the table has an entry
    // for every sample value, so clamping to its size is enough.
    const int32_t top = static_cast<int32_t>(t.level[3].size()) - 1;
    for (int32_t r = 0; r < rows; ++r) {
      T* px = image + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) {
        const int32_t y = std::min(static_cast<int32_t>(lr[px[2]] + lg[px[1]] + lb[px[0]]), top);
        px[0] = px[1] = px[2] = grey[y];
      }
    }
    (void)max;
    return;
  }
  const T* lb = t.level[0].data();
  const T* lg = t.level[1].data();
  const T* lr = t.level[2].data();
  for (int32_t r = 0; r < rows; ++r) {
    T* px = image + r * stride;
    for (int32_t x = 0; x < width; ++x, px += step) {
      px[0] = lb[px[0]];
      px[1] = lg[px[1]];
      px[2] = lr[px[2]];
    }
  }
}

template <class T>
void ApplyToneCurve(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step) {
  // A byte can index all 256 entries directly, so this branch needs no limit; the deep branch has
  // to limit its index.
  if constexpr (sizeof(T) == 1) {
    const uint8_t* c = ToneCurve8();
    if ((step == 3 || step == 4) && ActiveKernels() >= KernelSet::Avx512Vbmi) {
      for (int32_t r = 0; r < rows; ++r)
        kernels::LookupBytesAvx512(image + r * stride, static_cast<int64_t>(step) * width, c, step);
      return;
    }
    if (step == 3) {
      // Every sample of the row alike: one flat run of lookups.
      for (int32_t r = 0; r < rows; ++r) {
        T* row = image + r * stride;
        for (int64_t i = 0; i < 3 * static_cast<int64_t>(width); ++i) row[i] = c[row[i]];
      }
      return;
    }
    for (int32_t r = 0; r < rows; ++r) {
      T* px = image + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) {
        px[0] = c[px[0]];
        px[1] = c[px[1]];
        px[2] = c[px[2]];
      }
    }
  } else {
    const uint16_t* c = ToneCurveFor(p->sampleBits);
    // The curve has one entry per value of its depth only.
    const uint16_t top = static_cast<uint16_t>(ToneCurveEntries(p->sampleBits) - 1);
    if (step == 3) {
      for (int32_t r = 0; r < rows; ++r) {
        T* row = image + r * stride;
        for (int64_t i = 0; i < 3 * static_cast<int64_t>(width); ++i) row[i] = c[std::min(row[i], top)];
      }
      return;
    }
    for (int32_t r = 0; r < rows; ++r) {
      T* px = image + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) {
        px[0] = c[std::min(px[0], top)];
        px[1] = c[std::min(px[1], top)];
        px[2] = c[std::min(px[2], top)];
      }
    }
  }
}

template <class T>
void ApplyToneToGrey(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step) {
  const T* tone = TablesOf<T>(p).tone.data();
  for (int32_t r = 0; r < rows; ++r) {
    T* px = image + r * stride;
    // Reads only the third sample and writes the result to all three, so the pixels must already
    // be grey.
    for (int32_t x = 0; x < width; ++x, px += step) px[0] = px[1] = px[2] = tone[px[2]];
  }
}

template <class T>
void MirrorRows(T* image, int32_t width, int32_t rows, int64_t stride, int32_t step) {
  // A fourth sample is not moved and stays at its old position. In a row of 5 pixels, 0 swaps with
  // 4 and 1 with 3, and the middle one stays.
  const int32_t moved = std::min(step, 3);
  for (int32_t r = 0; r < rows; ++r) {
    T* row = image + r * stride;
    for (int32_t x = 0; x < width / 2; ++x) {
      T* a = row + static_cast<int64_t>(x) * step;
      T* b = row + static_cast<int64_t>(width - 1 - x) * step;
      for (int32_t c = 0; c < moved; ++c) std::swap(a[c], b[c]);
    }
  }
}

template <class T>
void FlipRows(T* image, int32_t rows, int64_t stride) {
  for (int32_t i = 0; i < rows / 2; ++i) {
    T* a = image + i * stride;
    T* b = image + (rows - 1 - i) * stride;
    // Swaps full strides, padding included, so the last row must also have `stride` samples behind
    // it. An odd middle row stays in place.
    std::swap_ranges(a, a + stride, b);
  }
}

// The template bodies are visible in this file alone, so other files can link only to the types
// instantiated here; a new sample type needs its own lines.
template void ApplyColorStage<uint8_t>(const ImagePipeline*, uint8_t*, int32_t, int32_t, int64_t, int32_t, int32_t);
template void ApplyColorStage<uint16_t>(const ImagePipeline*, uint16_t*, int32_t, int32_t, int64_t, int32_t, int32_t);
template void ApplyLevelStage<uint8_t>(const ImagePipeline*, uint8_t*, int32_t, int32_t, int64_t, int32_t, int32_t);
template void ApplyLevelStage<uint16_t>(const ImagePipeline*, uint16_t*, int32_t, int32_t, int64_t, int32_t, int32_t);
template void ApplyToneCurve<uint8_t>(const ImagePipeline*, uint8_t*, int32_t, int32_t, int64_t, int32_t);
template void ApplyToneCurve<uint16_t>(const ImagePipeline*, uint16_t*, int32_t, int32_t, int64_t, int32_t);
template void ApplyToneToGrey<uint8_t>(const ImagePipeline*, uint8_t*, int32_t, int32_t, int64_t, int32_t);
template void ApplyToneToGrey<uint16_t>(const ImagePipeline*, uint16_t*, int32_t, int32_t, int64_t, int32_t);
template void MirrorRows<uint8_t>(uint8_t*, int32_t, int32_t, int64_t, int32_t);
template void MirrorRows<uint16_t>(uint16_t*, int32_t, int32_t, int64_t, int32_t);
template void FlipRows<uint8_t>(uint8_t*, int32_t, int64_t);
template void FlipRows<uint16_t>(uint16_t*, int32_t, int64_t);
