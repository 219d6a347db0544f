// The image pipeline as one kernel: one work item per output pixel. It
// repeats the CPU pipeline's integer arithmetic exactly, so its pixels equal
// the CPU path's for the stages it carries (see OclPipeline in
// ocl_pipeline.h): depth clamp, white-balance gains, raw table, bilinear
// demosaic, colour matrix with hue and saturation, tone table, histogram,
// levels, the fixed tone curve, reduction to 8 bits, mirror, flip and
// negative. The one-push
// white-balance sums are taken on the raw sites before their gains.
//
// Built with -DBIT_DEPTH=<bits> -DT_MAX=<largest sample> and one of
// -DBAYER_GBRG, -DBAYER_RGGB, -DBAYER_BGGR, -DBAYER_GRBG; optionally
// -DCL_KHR_INT64_BASE_ATOMICS and -DHAVE_FP64.
#pragma OPENCL FP_CONTRACT OFF

#ifdef HAVE_FP64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#endif
#ifdef CL_KHR_INT64_BASE_ATOMICS
#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable
#endif

#if BIT_DEPTH > 8
typedef ushort sample_t;
#else
typedef uchar sample_t;
#endif

#if defined(BAYER_GBRG)
#define PHASE 0
#elif defined(BAYER_RGGB)
#define PHASE 1
#elif defined(BAYER_BGGR)
#define PHASE 2
#else
#define PHASE 3
#endif

#define TN (T_MAX + 1)

// Table regions in entries of sample_t (one byte up to 8 bits, two above):
// the fixed tone curve, raw table, three gain tables (red, green, blue), tone table, three level
// tables (blue, green, red), then the colour products: nine tables of TN
// 32-bit entries.
#define REGION_CURVE 0
#define REGION_RAW (1 * TN)
#define REGION_GAIN (2 * TN)
#define REGION_TONE (5 * TN)
#define REGION_LEVEL (6 * TN)
#define REGION_PRODUCT_BYTES (9 * TN * (int)sizeof(sample_t))

// Extra stage bits of the parameter word at byte 32.
#define X_GAINS 1
#define X_ODD_COLUMN 2
#define X_ODD_ROW 4
#define X_MATRIX 8
#define X_TONE 16
#define X_CLAMP 32
#define X_CURVE 64

typedef struct {
  int rect[4];     // left, top, right, bottom of the output
  int wbRect[4];   // white-balance rectangle: columns left..right-1, memory rows top..bottom-1
  int extra;       // X_* bits
  int rawLut;
  int negative;
  int histogram;
  int whiteBalance;
  int levels;
  int mirror;
  int flip;
} Params;

// Colour of a Bayer site: 0 blue, 1 green, 2 red.
__constant int kColour[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

inline int ColourAt(int phase, int row, int col) { return kColour[(phase & 3) * 4 + (col & 1) * 2 + (row & 1)]; }

// A raw sample after the raw stages.
inline int RawAt(__global const sample_t* raw, __global const sample_t* tables, int width, int phase, int extra,
                 int rawLut, int x, int y) {
  int v = raw[y * width + x];
  if (extra & X_CLAMP) v = min(v, T_MAX);
  if (extra & X_GAINS) {
    const int k = ColourAt(phase, y, x);
    // Gain tables in the order red, green, blue.
    v = tables[REGION_GAIN + (2 - k) * TN + v];
  }
  if (rawLut) v = tables[REGION_RAW + v];
  return v;
}

inline void AddWide(__global uint* at, ulong v) {
#ifdef CL_KHR_INT64_BASE_ATOMICS
  atom_add((__global ulong*)at, v);
#else
  // Low word with its carry into the high word: an exact 64-bit sum.
  const uint lo = (uint)v;
  const uint old = atomic_add(at, lo);
  uint carry = (uint)(v >> 32);
  if (old + lo < old) carry += 1u;
  if (carry) atomic_add(at + 1, carry);
#endif
}

__kernel void ocl_pipeline(__global const sample_t* raw, __global const Params* params,
                           __global const sample_t* tables, __write_only image2d_t out, __global uint* stats) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const Params p = *params;
  const int width = p.rect[2] - p.rect[0];
  const int height = p.rect[3] - p.rect[1];
  if (x >= width || y >= height) return;
  int phase = PHASE;
  if (p.extra & X_ODD_COLUMN) phase ^= 1;
  if (p.extra & X_ODD_ROW) phase ^= 2;
  const int extra = p.extra;
  const int lut = p.rawLut;

  if (p.whiteBalance && x >= p.wbRect[0] && x < p.wbRect[2] && y >= p.wbRect[1] && y < p.wbRect[3]) {
    int v = raw[y * width + x];
    if (extra & X_CLAMP) v = min(v, T_MAX);
    const int k = ColourAt(phase, y, x);
    // Sums in the order red, green, blue.
    AddWide(stats + 2 * (2 - k), (ulong)v);
  }

#define R(xx, yy) RawAt(raw, tables, width, phase, extra, lut, (xx), (yy))
  int px[3];
  if (y < 2 || y >= height - 2 || x < 2 || x >= width - 2) {
    const int k = ColourAt(phase, y, x);
    int sum[3] = {0, 0, 0};
    int cnt[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
      const int rr = y + dy;
      if (rr < 0 || rr >= height) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const int cc = x + dx;
        if ((dy == 0 && dx == 0) || cc < 0 || cc >= width) continue;
        const int col = ColourAt(phase, rr, cc);
        if (col == k) continue;
        sum[col] += R(cc, rr);
        cnt[col] += 1;
      }
    }
    px[0] = px[1] = px[2] = 0;
    px[k] = R(x, y);
    for (int ch = 0; ch < 3; ++ch)
      if (ch != k && cnt[ch] != 0) px[ch] = min(sum[ch] / cnt[ch], T_MAX);
  } else {
    const int kEven = ColourAt(phase, y, 0);
    const int kOdd = ColourAt(phase, y, 1);
    const int greenEven = kEven == 1;
    const int rowC = greenEven ? kOdd : kEven;
    const int colC = 2 - rowC;
    const int green = ((x & 1) == 0) == greenEven;
    if (green) {
      px[1] = (R(x, y) + R(x - 1, y - 1)) >> 1;
      px[rowC] = (R(x - 1, y) + R(x + 1, y)) >> 1;
      px[colC] = (R(x, y - 1) + R(x, y + 1)) >> 1;
    } else {
      px[rowC] = R(x, y);
      px[1] = (R(x, y - 1) + R(x, y + 1) + R(x - 1, y) + R(x + 1, y)) >> 2;
      px[colC] = (R(x - 1, y - 1) + R(x + 1, y - 1) + R(x - 1, y + 1) + R(x + 1, y + 1)) >> 2;
    }
  }
#undef R

  // Colour stage: the products of the colour matrix (entry 1 of each product
  // table is its coefficient in 2^-14 units), then the tone table.
  if (extra & X_MATRIX) {
    __global const int* prod = (__global const int*)((__global const uchar*)tables + REGION_PRODUCT_BYTES);
    long k[9];
    for (int i = 0; i < 9; ++i) k[i] = prod[i * TN + 1];
    const long b = px[0], g = px[1], r = px[2];
    const long ro = (k[0] * r + k[1] * g + k[2] * b) >> 14;
    const long go = (k[3] * r + k[4] * g + k[5] * b) >> 14;
    const long bo = (k[6] * r + k[7] * g + k[8] * b) >> 14;
    px[0] = (int)clamp(bo, 0L, (long)T_MAX);
    px[1] = (int)clamp(go, 0L, (long)T_MAX);
    px[2] = (int)clamp(ro, 0L, (long)T_MAX);
  }
  if (extra & X_TONE) {
    px[0] = tables[REGION_TONE + px[0]];
    px[1] = tables[REGION_TONE + px[1]];
    px[2] = tables[REGION_TONE + px[2]];
  }

  if (p.histogram) {
    __global uint* hist = stats + 10;
#ifdef HAVE_FP64
    const double luma = (0.299 * (double)px[2] + 0.587 * (double)px[1]) + 0.114 * (double)px[0];
    const int yv = (int)luma;
#else
    const int yv = (299 * px[2] + 587 * px[1] + 114 * px[0]) / 1000;
#endif
    atomic_inc(hist + min(px[2], T_MAX));
    atomic_inc(hist + TN + min(px[1], T_MAX));
    atomic_inc(hist + 2 * TN + min(px[0], T_MAX));
    atomic_inc(hist + 3 * TN + min(yv, T_MAX));
  }

  if (p.levels) {
    px[0] = tables[REGION_LEVEL + px[0]];
    px[1] = tables[REGION_LEVEL + TN + px[1]];
    px[2] = tables[REGION_LEVEL + 2 * TN + px[2]];
  }
  if (extra & X_CURVE) {
    px[0] = tables[REGION_CURVE + px[0]];
    px[1] = tables[REGION_CURVE + px[1]];
    px[2] = tables[REGION_CURVE + px[2]];
  }

#if BIT_DEPTH > 8
  const int shift = BIT_DEPTH - 8;
  int b8 = (px[0] >> shift) & 0xFF, g8 = (px[1] >> shift) & 0xFF, r8 = (px[2] >> shift) & 0xFF;
#else
  int b8 = px[0], g8 = px[1], r8 = px[2];
#endif
  if (p.negative) {
    b8 = 255 - b8;
    g8 = 255 - g8;
    r8 = 255 - r8;
  }
  const int ox = p.mirror ? width - 1 - x : x;
  const int oy = p.flip ? height - 1 - y : y;
  write_imagef(out, (int2)(ox, oy), (float4)((float)r8, (float)g8, (float)b8, 255.0f) / 255.0f);
}
