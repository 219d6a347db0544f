// The image pipeline as one kernel. It repeats the CPU pipeline's integer
// arithmetic exactly, so its pixels equal the CPU path's for the stages it
// carries (see OclPipeline in ocl_pipeline.h): depth clamp, white-balance
// gains, raw table, bilinear demosaic, colour matrix with hue and
// saturation, tone table, histogram, levels, the fixed tone curve, reduction
// to 8 bits, mirror, flip and negative. The one-push white-balance sums are
// taken on the raw sites before their gains.
//
// One work item runs a band of whole rows (`bandRows` rows from
// get_global_id(0) * bandRows) and writes RGBA bytes straight into the
// output buffer, rows `pitch` bytes apart. Whole rows keep the per-pixel
// work free of index arithmetic on a CPU device, where a work item per pixel
// costs more in scheduling than the pixel itself.
//
// Built with -DBIT_DEPTH=<bits> -DT_MAX=<largest sample> and one of
// -DBAYER_GBRG, -DBAYER_RGGB, -DBAYER_BGGR, -DBAYER_GRBG; optionally
// -DCL_KHR_INT64_BASE_ATOMICS, -DHAVE_FP64, -DLOCAL_HIST (the histogram is
// counted in the work group's local memory, 16 * (T_MAX + 1) bytes, and
// added to the global counts once per group) and -DSOLE_ITEM (work groups
// of one item: the local counts need no atomics).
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

// What the raw stages need, fixed for a frame.
typedef struct {
  __global const sample_t* gain[3];  // per colour (blue, green, red), or null without gains
  __global const sample_t* lut;      // raw table, or null
  int clampOn;
} RawStages;

// A raw sample of colour k after the raw stages.
inline int Raw(int v, int k, const RawStages* s) {
  if (s->clampOn) v = min(v, T_MAX);
  if (s->gain[0]) v = s->gain[k][v];
  if (s->lut) v = s->lut[v];
  return v;
}

// The same with the gain table of the site's colour chosen by the caller.
inline int RawStage(int v, __global const sample_t* gain, __global const sample_t* lut, int clampOn) {
  if (clampOn) v = min(v, T_MAX);
  if (gain) v = gain[v];
  if (lut) v = lut[v];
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

#ifdef LOCAL_HIST
typedef __local uint hist_t;
#ifdef SOLE_ITEM
#define COUNT(at) (*(at) += 1u)
#else
#define COUNT(at) atomic_inc(at)
#endif
#else
typedef __global uint hist_t;
#define COUNT(at) atomic_inc(at)
#endif

// The stages after the demosaic for one pixel (px: blue, green, red), and
// its RGBA bytes at (ox, oy) of the output.
inline void Finish(int px0, int px1, int px2, const Params* p, __global const sample_t* tables,
                   __global const int* prod, hist_t* hist, __global uchar* row) {
  if (p->extra & X_MATRIX) {
    // The products of the colour matrix: entry 1 of each product table is
    // its coefficient in 2^-14 units.
    const long b = px0, g = px1, r = px2;
    const long ro = ((long)prod[0] * r + (long)prod[TN] * g + (long)prod[2 * TN] * b) >> 14;
    const long go = ((long)prod[3 * TN] * r + (long)prod[4 * TN] * g + (long)prod[5 * TN] * b) >> 14;
    const long bo = ((long)prod[6 * TN] * r + (long)prod[7 * TN] * g + (long)prod[8 * TN] * b) >> 14;
    px0 = (int)clamp(bo, 0L, (long)T_MAX);
    px1 = (int)clamp(go, 0L, (long)T_MAX);
    px2 = (int)clamp(ro, 0L, (long)T_MAX);
  }
  if (p->extra & X_TONE) {
    px0 = tables[REGION_TONE + px0];
    px1 = tables[REGION_TONE + px1];
    px2 = tables[REGION_TONE + px2];
  }
  if (p->histogram) {
#ifdef HAVE_FP64
    const double luma = (0.299 * (double)px2 + 0.587 * (double)px1) + 0.114 * (double)px0;
    const int yv = (int)luma;
#else
    const int yv = (299 * px2 + 587 * px1 + 114 * px0) / 1000;
#endif
    COUNT(hist + min(px2, T_MAX));
    COUNT(hist + TN + min(px1, T_MAX));
    COUNT(hist + 2 * TN + min(px0, T_MAX));
    COUNT(hist + 3 * TN + min(yv, T_MAX));
  }
  if (p->levels) {
    px0 = tables[REGION_LEVEL + px0];
    px1 = tables[REGION_LEVEL + TN + px1];
    px2 = tables[REGION_LEVEL + 2 * TN + px2];
  }
  if (p->extra & X_CURVE) {
    px0 = tables[REGION_CURVE + px0];
    px1 = tables[REGION_CURVE + px1];
    px2 = tables[REGION_CURVE + px2];
  }
#if BIT_DEPTH > 8
  int b8 = (px0 >> (BIT_DEPTH - 8)) & 0xFF, g8 = (px1 >> (BIT_DEPTH - 8)) & 0xFF, r8 = (px2 >> (BIT_DEPTH - 8)) & 0xFF;
#else
  int b8 = px0, g8 = px1, r8 = px2;
#endif
  if (p->negative) {
    b8 = 255 - b8;
    g8 = 255 - g8;
    r8 = 255 - r8;
  }
  vstore4((uchar4)((uchar)r8, (uchar)g8, (uchar)b8, (uchar)255), 0, row);
}

// A pixel within two samples of an edge: each missing colour is the mean of
// its neighbours inside the frame.
inline void EdgePixel(__global const sample_t* raw, int width, int height, int phase, const RawStages* s, int x,
                      int y, int* out) {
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
      sum[col] += Raw(raw[rr * width + cc], col, s);
      cnt[col] += 1;
    }
  }
  out[0] = out[1] = out[2] = 0;
  out[k] = Raw(raw[y * width + x], k, s);
  for (int ch = 0; ch < 3; ++ch)
    if (ch != k && cnt[ch] != 0) out[ch] = min(sum[ch] / cnt[ch], T_MAX);
}

#ifdef ROW_PASSES
// One row in passes over a row of the work item's own local memory (blue,
// green and red planes of `width` each): the demosaic, then each stage the
// frame asks for as a loop of its own, then the bytes. Loops without
// per-pixel switches are what a CPU device's compiler can vectorise.
inline void RowPasses(__global const sample_t* raw, int width, int height, int phase, const RawStages* s, int y,
                      const Params* p, __global const sample_t* tables, __global const int* prod, hist_t* hist,
                      __global uchar* orow, __local int* rowBuf) {
  __local int* B = rowBuf;
  __local int* G = rowBuf + width;
  __local int* R = rowBuf + 2 * width;
  const int edgeRow = y < 2 || y >= height - 2;
  const int inner0 = edgeRow ? width : min(2, width);
  const int inner1 = edgeRow ? width : max(inner0, width - 2);
  int px[3];
  for (int x = 0; x < inner0; ++x) {
    EdgePixel(raw, width, height, phase, s, x, y, px);
    B[x] = px[0];
    G[x] = px[1];
    R[x] = px[2];
  }
  for (int x = max(inner0, inner1); x < width; ++x) {
    EdgePixel(raw, width, height, phase, s, x, y, px);
    B[x] = px[0];
    G[x] = px[1];
    R[x] = px[2];
  }
  if (inner1 > inner0) {
    __global const sample_t* r1 = raw + y * width;
    __global const sample_t* r0 = r1 - width;
    __global const sample_t* r2 = r1 + width;
    const int kEven = ColourAt(phase, y, 0);
    const int kOdd = ColourAt(phase, y, 1);
    const int greenEven = kEven == 1;
    const int rowC = greenEven ? kOdd : kEven;  // the colour beside the greens of this row
    __local int* const PR = rowC == 2 ? R : B;   // its plane
    __local int* const PC = rowC == 2 ? B : R;   // the plane of the colour above and below them
    __global const sample_t* const gG = s->gain[1];
    __global const sample_t* const gR = s->gain[0] ? s->gain[rowC] : 0;
    __global const sample_t* const gC = s->gain[0] ? s->gain[2 - rowC] : 0;
    const int clampOn = s->clampOn;
    __global const sample_t* const lut = s->lut;
    const int plain = !clampOn && !gG && !lut;
#define RG(v) RawStage((v), gG, lut, clampOn)
#define RR(v) RawStage((v), gR, lut, clampOn)
#define RC(v) RawStage((v), gC, lut, clampOn)
#define GREEN_SITE(x, T)                                  \
  G[x] = (T##G(r1[x]) + T##G(r0[x - 1])) >> 1;             \
  PR[x] = (T##R(r1[x - 1]) + T##R(r1[x + 1])) >> 1;        \
  PC[x] = (T##C(r0[x]) + T##C(r2[x])) >> 1;
#define OTHER_SITE(x, T)                                                           \
  PR[x] = T##R(r1[x]);                                                            \
  G[x] = (T##G(r0[x]) + T##G(r2[x]) + T##G(r1[x - 1]) + T##G(r1[x + 1])) >> 2;     \
  PC[x] = (T##C(r0[x - 1]) + T##C(r0[x + 1]) + T##C(r2[x - 1]) + T##C(r2[x + 1])) >> 2;
    // Even columns are green where greenEven; inner0 is even.
    if (plain) {
#define PLR(v) (int)(v)
#define PLG(v) (int)(v)
#define PLC(v) (int)(v)
      if (greenEven) {
        for (int x = inner0; x < inner1; x += 2) { GREEN_SITE(x, PL) }
        for (int x = inner0 + 1; x < inner1; x += 2) { OTHER_SITE(x, PL) }
      } else {
        for (int x = inner0; x < inner1; x += 2) { OTHER_SITE(x, PL) }
        for (int x = inner0 + 1; x < inner1; x += 2) { GREEN_SITE(x, PL) }
      }
    } else if (!gG && !lut) {
      // Deep samples held to the depth, nothing else.
#define CLR(v) min((int)(v), T_MAX)
#define CLG(v) min((int)(v), T_MAX)
#define CLC(v) min((int)(v), T_MAX)
      if (greenEven) {
        for (int x = inner0; x < inner1; x += 2) { GREEN_SITE(x, CL) }
        for (int x = inner0 + 1; x < inner1; x += 2) { OTHER_SITE(x, CL) }
      } else {
        for (int x = inner0; x < inner1; x += 2) { OTHER_SITE(x, CL) }
        for (int x = inner0 + 1; x < inner1; x += 2) { GREEN_SITE(x, CL) }
      }
    } else {
      if (greenEven) {
        for (int x = inner0; x < inner1; x += 2) { GREEN_SITE(x, R) }
        for (int x = inner0 + 1; x < inner1; x += 2) { OTHER_SITE(x, R) }
      } else {
        for (int x = inner0; x < inner1; x += 2) { OTHER_SITE(x, R) }
        for (int x = inner0 + 1; x < inner1; x += 2) { GREEN_SITE(x, R) }
      }
    }
#undef RG
#undef RR
#undef RC
  }

  if (p->extra & X_MATRIX) {
    const long k0 = prod[0], k1 = prod[TN], k2 = prod[2 * TN], k3 = prod[3 * TN], k4 = prod[4 * TN],
               k5 = prod[5 * TN], k6 = prod[6 * TN], k7 = prod[7 * TN], k8 = prod[8 * TN];
    for (int x = 0; x < width; ++x) {
      const long b = B[x], g = G[x], r = R[x];
      R[x] = (int)clamp((k0 * r + k1 * g + k2 * b) >> 14, 0L, (long)T_MAX);
      G[x] = (int)clamp((k3 * r + k4 * g + k5 * b) >> 14, 0L, (long)T_MAX);
      B[x] = (int)clamp((k6 * r + k7 * g + k8 * b) >> 14, 0L, (long)T_MAX);
    }
  }
  if (p->extra & X_TONE) {
    __global const sample_t* t = tables + REGION_TONE;
    for (int x = 0; x < width; ++x) {
      B[x] = t[B[x]];
      G[x] = t[G[x]];
      R[x] = t[R[x]];
    }
  }
  if (p->histogram) {
    for (int x = 0; x < width; ++x) {
      const int b = B[x], g = G[x], r = R[x];
#ifdef HAVE_FP64
      const int yv = (int)((0.299 * (double)r + 0.587 * (double)g) + 0.114 * (double)b);
#else
      const int yv = (299 * r + 587 * g + 114 * b) / 1000;
#endif
      COUNT(hist + min(r, T_MAX));
      COUNT(hist + TN + min(g, T_MAX));
      COUNT(hist + 2 * TN + min(b, T_MAX));
      COUNT(hist + 3 * TN + min(yv, T_MAX));
    }
  }
  if (p->levels) {
    __global const sample_t* t = tables + REGION_LEVEL;
    for (int x = 0; x < width; ++x) {
      B[x] = t[B[x]];
      G[x] = t[TN + G[x]];
      R[x] = t[2 * TN + R[x]];
    }
  }
  if (p->extra & X_CURVE) {
    __global const sample_t* t = tables + REGION_CURVE;
    for (int x = 0; x < width; ++x) {
      B[x] = t[B[x]];
      G[x] = t[G[x]];
      R[x] = t[R[x]];
    }
  }
  const uint neg = p->negative ? 0xFFu : 0u;
#if BIT_DEPTH > 8
#define TO8(v) (uchar)(((((uint)(v)) >> (BIT_DEPTH - 8)) & 0xFFu) ^ neg)
#else
#define TO8(v) (uchar)(((uint)(v)) ^ neg)
#endif
  if (p->mirror) {
    for (int x = 0; x < width; ++x)
      vstore4((uchar4)(TO8(R[x]), TO8(G[x]), TO8(B[x]), (uchar)255), 0, orow + 4 * (width - 1 - x));
  } else {
    for (int x = 0; x < width; ++x) vstore4((uchar4)(TO8(R[x]), TO8(G[x]), TO8(B[x]), (uchar)255), 0, orow + 4 * x);
  }
#undef TO8
}
#endif

__kernel void ocl_pipeline(__global const sample_t* raw, const Params params, __global const sample_t* tables,
                           __global uchar* out, __global uint* stats, __local uint* localHist, int pitch,
                           int bandRows, __local int* rowBuf) {
  const Params p = params;
  const int width = p.rect[2] - p.rect[0];
  const int height = p.rect[3] - p.rect[1];
  const int y0 = (int)get_global_id(0) * bandRows;
  const int y1 = min(y0 + bandRows, height);
  int phase = PHASE;
  if (p.extra & X_ODD_COLUMN) phase ^= 1;
  if (p.extra & X_ODD_ROW) phase ^= 2;

#ifdef LOCAL_HIST
  hist_t* hist = localHist;
  if (p.histogram) {
    for (int i = (int)get_local_id(0); i < 4 * TN; i += (int)get_local_size(0)) hist[i] = 0u;
    barrier(CLK_LOCAL_MEM_FENCE);
  }
#else
  hist_t* hist = stats + 10;
#endif

  RawStages s;
  s.clampOn = (p.extra & X_CLAMP) != 0;
  s.lut = p.rawLut ? tables + REGION_RAW : 0;
  // Gain tables are stored red, green, blue.
  s.gain[0] = (p.extra & X_GAINS) ? tables + REGION_GAIN + 2 * TN : 0;
  s.gain[1] = (p.extra & X_GAINS) ? tables + REGION_GAIN + TN : 0;
  s.gain[2] = (p.extra & X_GAINS) ? tables + REGION_GAIN : 0;
  __global const int* prod = (__global const int*)((__global const uchar*)tables + REGION_PRODUCT_BYTES) + 1;

  ulong wbSum[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y) {
    __global const sample_t* r1 = raw + y * width;
    const int oy = p.flip ? height - 1 - y : y;
    __global uchar* orow = out + oy * pitch;

    if (p.whiteBalance && y >= p.wbRect[1] && y < p.wbRect[3]) {
      for (int x = p.wbRect[0]; x < p.wbRect[2]; ++x) {
        int v = r1[x];
        if (s.clampOn) v = min(v, T_MAX);
        wbSum[ColourAt(phase, y, x)] += (ulong)v;
      }
    }

#ifdef ROW_PASSES
    RowPasses(raw, width, height, phase, &s, y, &p, tables, prod, hist, orow, rowBuf);
    continue;
#endif
    const int edgeRow = y < 2 || y >= height - 2;
    const int inner0 = edgeRow ? width : min(2, width);
    const int inner1 = edgeRow ? width : max(inner0, width - 2);
    int px[3];
    for (int x = 0; x < inner0; ++x) {
      EdgePixel(raw, width, height, phase, &s, x, y, px);
      Finish(px[0], px[1], px[2], &p, tables, prod, hist, orow + 4 * (p.mirror ? width - 1 - x : x));
    }
    if (inner1 > inner0) {
      __global const sample_t* r0 = r1 - width;
      __global const sample_t* r2 = r1 + width;
      const int kEven = ColourAt(phase, y, 0);
      const int kOdd = ColourAt(phase, y, 1);
      const int greenEven = kEven == 1;
      const int rowC = greenEven ? kOdd : kEven;  // the colour beside the greens of this row
      const int colC = 2 - rowC;                  // the colour above and below them
      // Raw stages by the colour of the site.
      __global const sample_t* const gG = s.gain[1];
      __global const sample_t* const gR = s.gain[0] ? s.gain[rowC] : 0;
      __global const sample_t* const gC = s.gain[0] ? s.gain[colC] : 0;
      const int clampOn = s.clampOn;
      __global const sample_t* const lut = s.lut;
#define RG(v) RawStage((v), gG, lut, clampOn)
#define RR(v) RawStage((v), gR, lut, clampOn)
#define RC(v) RawStage((v), gC, lut, clampOn)
      // inner0 is even: the sites alternate from there in pairs.
      int x = inner0;
      for (; x < inner1; ++x) {
        int c[3];
        if (((x & 1) == 0) == greenEven) {
          c[1] = (RG(r1[x]) + RG(r0[x - 1])) >> 1;
          c[rowC] = (RR(r1[x - 1]) + RR(r1[x + 1])) >> 1;
          c[colC] = (RC(r0[x]) + RC(r2[x])) >> 1;
        } else {
          c[rowC] = RR(r1[x]);
          c[1] = (RG(r0[x]) + RG(r2[x]) + RG(r1[x - 1]) + RG(r1[x + 1])) >> 2;
          c[colC] = (RC(r0[x - 1]) + RC(r0[x + 1]) + RC(r2[x - 1]) + RC(r2[x + 1])) >> 2;
        }
        Finish(c[0], c[1], c[2], &p, tables, prod, hist, orow + 4 * (p.mirror ? width - 1 - x : x));
      }
#undef RG
#undef RR
#undef RC
    }
    for (int x = max(inner0, inner1); x < width; ++x) {
      EdgePixel(raw, width, height, phase, &s, x, y, px);
      Finish(px[0], px[1], px[2], &p, tables, prod, hist, orow + 4 * (p.mirror ? width - 1 - x : x));
    }
  }

  // Sums in the order red, green, blue.
  if (p.whiteBalance) {
    if (wbSum[2]) AddWide(stats, wbSum[2]);
    if (wbSum[1]) AddWide(stats + 2, wbSum[1]);
    if (wbSum[0]) AddWide(stats + 4, wbSum[0]);
  }
#ifdef LOCAL_HIST
  if (p.histogram) {
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int i = (int)get_local_id(0); i < 4 * TN; i += (int)get_local_size(0))
      if (hist[i]) atomic_add(stats + 10 + i, hist[i]);
  }
#endif
}
