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
// EdgePixel for a pixel whose rows above and below are inside the frame,
// without its loops and their tests: in a Bayer layout
// a green site has the two other colours beside it and above and below it,
// and any other site has green there and the third colour on its diagonals.
inline void EdgeColumn(__global const sample_t* raw, int width, int phase, const RawStages* s, int x, int y,
                       int* out) {
  __global const sample_t* r1 = raw + y * width;
  __global const sample_t* r0 = r1 - width;
  __global const sample_t* r2 = r1 + width;
  const int k = ColourAt(phase, y, x);
  const int kRow = ColourAt(phase, y, x ^ 1);  // the colour beside it
  const int kCol = ColourAt(phase, y ^ 1, x);  // ... above and below it
  const int kDiag = ColourAt(phase, y ^ 1, x ^ 1);
  const int left = x > 0, right = x + 1 < width;
  const int across = (left ? Raw(r1[x - 1], kRow, s) : 0) + (right ? Raw(r1[x + 1], kRow, s) : 0);
  const int n = left + right;
  const int upDown = Raw(r0[x], kCol, s) + Raw(r2[x], kCol, s);
  out[0] = out[1] = out[2] = 0;
  out[k] = Raw(r1[x], k, s);
  if (k == 1) {
    if (n) out[kRow] = min(across / n, T_MAX);
    out[kCol] = min(upDown / 2, T_MAX);
  } else {
    out[1] = min((across + upDown) / (n + 2), T_MAX);
    const int diag = (left ? Raw(r0[x - 1], kDiag, s) + Raw(r2[x - 1], kDiag, s) : 0) +
                     (right ? Raw(r0[x + 1], kDiag, s) + Raw(r2[x + 1], kDiag, s) : 0);
    if (n) out[kDiag] = min(diag / (2 * n), T_MAX);
  }
}

// Sixteen pixels at a time: vectors of the sample type, and sums in a type
// that holds four samples of the depth.
#if BIT_DEPTH > 8
typedef ushort16 svec;
#define CONVERT_S convert_ushort16
#else
typedef uchar16 svec;
#define CONVERT_S convert_uchar16
#endif
#if BIT_DEPTH <= 14
typedef ushort16 avec;
typedef short16 mvec;
#define CONVERT_A convert_ushort16
#else
typedef uint16 avec;
typedef int16 mvec;
#define CONVERT_A convert_uint16
#endif
// The lanes of odd columns: a vector starts at an even column.
#define ODD_LANES ((mvec)(0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1))

// Vectors at any sample or byte: a packed member is one whole unaligned
// load or store, where the runtime's vloadn/vstoren may go lane by lane.
typedef struct __attribute__((packed)) {
  svec v;
} SvecAt;
typedef struct __attribute__((packed)) {
  uint16 v;
} WordsAt;
typedef struct __attribute__((packed)) {
  int16 v;
} IntsAt;
#define LOAD_G(at) (((__global const SvecAt*)(at))->v)
#define LOAD_L(at) (((__local const SvecAt*)(at))->v)
#define STORE_L(at, x) (((__local SvecAt*)(at))->v = (x))

#if BIT_DEPTH > 8
#define TO8(v) (uchar)(((((uint)(v)) >> (BIT_DEPTH - 8)) & 0xFFu) ^ neg)
#else
#define TO8(v) (uchar)(((uint)(v)) ^ neg)
#endif

// Sixteen pixels as RGBA words (red in the low byte), the negative applied.
inline uint16 Pack16(svec r, svec g, svec b, uint negWord) {
#if BIT_DEPTH > 8
  const uint16 r8 = (convert_uint16(r) >> (BIT_DEPTH - 8)) & 0xFFu;
  const uint16 g8 = (convert_uint16(g) >> (BIT_DEPTH - 8)) & 0xFFu;
  const uint16 b8 = (convert_uint16(b) >> (BIT_DEPTH - 8)) & 0xFFu;
#else
  const uint16 r8 = convert_uint16(r), g8 = convert_uint16(g), b8 = convert_uint16(b);
#endif
  return (r8 | (g8 << 8) | (b8 << 16) | (uint16)0xFF000000u) ^ negWord;
}

// Sixteen pixels from column x on into the output row (mirrored: the
// row's end). The row may start at any byte.
inline void Store16(uint16 px, __global uchar* orow, int x, int width, int mirror) {
  if (mirror)
    ((__global WordsAt*)(orow + 4 * (width - 16 - x)))->v =
        shuffle(px, (uint16)(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  else
    ((__global WordsAt*)(orow + 4 * x))->v = px;
}

// The bytes of columns x0..x1-1 from the planes.
inline void OutputRange(__local const sample_t* R, __local const sample_t* G, __local const sample_t* B, int x0,
                        int x1, int width, int mirror, int negative, __global uchar* orow) {
  const uint neg = negative ? 0xFFu : 0u;
  int x = x0;
#ifdef __ENDIAN_LITTLE__
  const uint negWord = negative ? 0x00FFFFFFu : 0u;
  for (; x + 16 <= x1; x += 16) Store16(Pack16(LOAD_L(R + x), LOAD_L(G + x), LOAD_L(B + x), negWord), orow, x, width, mirror);
#endif
  for (; x < x1; ++x)
    vstore4((uchar4)(TO8(R[x]), TO8(G[x]), TO8(B[x]), (uchar)255), 0, orow + 4 * (mirror ? width - 1 - x : x));
}

// Columns inner0..inner1-1 (inner0 even, two samples from either edge) of
// row r1, between rows r0 and r2, into the planes of the row's colour beside
// its greens (PR), of green (G) and of the colour above and below its greens
// (PC); rowRed says PR is red. clampOn holds the samples to the depth first.
// `vectors` says that every sample is within the depth once held, so that
// four of them add up in an avec; otherwise each pixel goes on its own.
// With `orow` (no stage between the demosaic and the bytes) whole vectors go
// straight to the output row instead of the planes. Returns the first column
// the vectors did not take.
inline int DemosaicInner(__global const sample_t* r0, __global const sample_t* r1, __global const sample_t* r2,
                         int inner0, int inner1, int greenEven, int rowRed, int clampOn, int vectors,
                         __local sample_t* PR, __local sample_t* G, __local sample_t* PC, __global uchar* orow,
                         int width, int mirror, int negative) {
  int x = inner0;
  if (vectors) {
    const mvec green = greenEven ? ~ODD_LANES : ODD_LANES;
    const svec top = (svec)((sample_t)(clampOn ? T_MAX : (sample_t)~0));
    const uint negWord = negative ? 0x00FFFFFFu : 0u;
#define LD(row, dx) CONVERT_A(min(LOAD_G((row) + x + (dx)), top))
    for (; x + 16 <= inner1; x += 16) {
      const avec l0 = LD(r0, -1), c0 = LD(r0, 0), q0 = LD(r0, 1);
      const avec l1 = LD(r1, -1), c1 = LD(r1, 0), q1 = LD(r1, 1);
      const avec l2 = LD(r2, -1), c2 = LD(r2, 0), q2 = LD(r2, 1);
      const avec across = l1 + q1, upDown = c0 + c2;
      const svec g = CONVERT_S(select((avec)((upDown + across) >> 2), (avec)((c1 + l0) >> 1), green));
      const svec pr = CONVERT_S(select(c1, (avec)(across >> 1), green));
      const svec pc = CONVERT_S(select((avec)((l0 + q0 + l2 + q2) >> 2), (avec)(upDown >> 1), green));
#ifdef __ENDIAN_LITTLE__
      if (orow) {
        Store16(rowRed ? Pack16(pr, g, pc, negWord) : Pack16(pc, g, pr, negWord), orow, x, width, mirror);
        continue;
      }
#endif
      STORE_L(G + x, g);
      STORE_L(PR + x, pr);
      STORE_L(PC + x, pc);
    }
#undef LD
  }
  const int done = orow ? x : inner0;
#define SAMPLE(row, dx) (clampOn ? min((int)(row)[x + (dx)], T_MAX) : (int)(row)[x + (dx)])
  for (; x < inner1; ++x) {
    if (((x & 1) == 0) == greenEven) {
      G[x] = (sample_t)((SAMPLE(r1, 0) + SAMPLE(r0, -1)) >> 1);
      PR[x] = (sample_t)((SAMPLE(r1, -1) + SAMPLE(r1, 1)) >> 1);
      PC[x] = (sample_t)((SAMPLE(r0, 0) + SAMPLE(r2, 0)) >> 1);
    } else {
      PR[x] = (sample_t)SAMPLE(r1, 0);
      G[x] = (sample_t)((SAMPLE(r0, 0) + SAMPLE(r2, 0) + SAMPLE(r1, -1) + SAMPLE(r1, 1)) >> 2);
      PC[x] = (sample_t)((SAMPLE(r0, -1) + SAMPLE(r0, 1) + SAMPLE(r2, -1) + SAMPLE(r2, 1)) >> 2);
    }
  }
#undef SAMPLE
  return done;
}

// Raw rows after gains and raw table, each staged once for the three output
// rows that read it: three rows of the work item's own, a raw row in slot
// (row % 3). `end` is the first raw row not staged yet; over[slot] says a
// staged row holds a value above the depth (a table that gives one).
typedef struct {
  int end;
  int over[3];
} Staging;

inline int StageRow(__global const sample_t* src, int width, int phase, int row, const RawStages* s,
                    __global sample_t* dst) {
  __global const sample_t* const gEven = s->gain[0] ? s->gain[ColourAt(phase, row, 0)] : 0;
  __global const sample_t* const gOdd = s->gain[0] ? s->gain[ColourAt(phase, row, 1)] : 0;
  int over = 0;
  for (int x = 0; x < width; ++x) {
    const int v = RawStage(src[x], (x & 1) ? gOdd : gEven, s->lut, s->clampOn);
    over |= v > T_MAX;
    dst[x] = (sample_t)v;
  }
  return over;
}

// One row in passes over a row of the work item's own local memory (blue,
// green and red planes of `width` samples each, then the luma of the
// histogram): the demosaic, then each stage the frame asks for as a loop of
// its own, then the bytes. The demosaic's inner band, the luma and the bytes
// go sixteen pixels at a time; the table stages look up one value at a time.
// Without any stage between, the inner band goes straight to the bytes.
inline void RowPasses(__global const sample_t* raw, int width, int height, int phase, const RawStages* s, int y,
                      const Params* p, __global const sample_t* tables, __global const int* prod, hist_t* hist,
                      __global uchar* orow, __local sample_t* rowBuf, __global sample_t* stage, Staging* st) {
  __local sample_t* B = rowBuf;
  __local sample_t* G = rowBuf + width;
  __local sample_t* R = rowBuf + 2 * width;
  const int edgeRow = y < 2 || y >= height - 2;
  const int inner0 = edgeRow ? width : min(2, width);
  const int inner1 = edgeRow ? width : max(inner0, width - 2);
  const int direct = !(p->extra & (X_MATRIX | X_TONE | X_CURVE)) && !p->histogram && !p->levels;
  // Rows with both neighbour rows inside take EdgeColumn at every edge pixel.
  const int rowsInside = y >= 1 && y <= height - 2;
  int px[3];
  for (int x = 0; x < inner0; ++x) {
    if (!rowsInside)
      EdgePixel(raw, width, height, phase, s, x, y, px);
    else
      EdgeColumn(raw, width, phase, s, x, y, px);
    B[x] = (sample_t)px[0];
    G[x] = (sample_t)px[1];
    R[x] = (sample_t)px[2];
  }
  for (int x = max(inner0, inner1); x < width; ++x) {
    if (!rowsInside)
      EdgePixel(raw, width, height, phase, s, x, y, px);
    else
      EdgeColumn(raw, width, phase, s, x, y, px);
    B[x] = (sample_t)px[0];
    G[x] = (sample_t)px[1];
    R[x] = (sample_t)px[2];
  }
  // Columns done..width-1 still go from the planes to the bytes.
  int done = 0;
  if (inner1 > inner0) {
    const int kEven = ColourAt(phase, y, 0);
    const int kOdd = ColourAt(phase, y, 1);
    const int greenEven = kEven == 1;
    const int rowC = greenEven ? kOdd : kEven;  // the colour beside the greens of this row
    __local sample_t* const PR = rowC == 2 ? R : B;
    __local sample_t* const PC = rowC == 2 ? B : R;
    __global uchar* const straight = direct ? orow : 0;
    int vectorEnd;
    if (!s->gain[0] && !s->lut) {
      __global const sample_t* r1 = raw + y * width;
#if BIT_DEPTH == 8 || BIT_DEPTH == 16
      const int within = 1;  // no sample of the type exceeds the depth
#else
      const int within = s->clampOn;
#endif
      vectorEnd = DemosaicInner(r1 - width, r1, r1 + width, inner0, inner1, greenEven, rowC == 2, s->clampOn, within,
                                PR, G, PC, straight, width, p->mirror, p->negative);
    } else {
      for (int row = max(y - 1, st->end); row <= y + 1; ++row)
        st->over[row % 3] = StageRow(raw + row * width, width, phase, row, s, stage + (row % 3) * width);
      st->end = y + 2;
      const int over = st->over[0] | st->over[1] | st->over[2];
      vectorEnd = DemosaicInner(stage + ((y - 1) % 3) * width, stage + (y % 3) * width, stage + ((y + 1) % 3) * width,
                                inner0, inner1, greenEven, rowC == 2, 0, !over, PR, G, PC, straight, width, p->mirror,
                                p->negative);
    }
    if (direct) {
      OutputRange(R, G, B, 0, inner0, width, p->mirror, p->negative, orow);
      done = vectorEnd;
    }
  }

  if (p->extra & X_MATRIX) {
    const long k0 = prod[0], k1 = prod[TN], k2 = prod[2 * TN], k3 = prod[3 * TN], k4 = prod[4 * TN],
               k5 = prod[5 * TN], k6 = prod[6 * TN], k7 = prod[7 * TN], k8 = prod[8 * TN];
    for (int x = 0; x < width; ++x) {
      const long b = B[x], g = G[x], r = R[x];
      R[x] = (sample_t)clamp((k0 * r + k1 * g + k2 * b) >> 14, 0L, (long)T_MAX);
      G[x] = (sample_t)clamp((k3 * r + k4 * g + k5 * b) >> 14, 0L, (long)T_MAX);
      B[x] = (sample_t)clamp((k6 * r + k7 * g + k8 * b) >> 14, 0L, (long)T_MAX);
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
    // The luma of each pixel first, sixteen at a time, then the counts.
    __local int* Y = (__local int*)(rowBuf + ((3 * width + 3) & ~3));
    int x = 0;
#ifdef HAVE_FP64
    for (; x + 16 <= width; x += 16) {
      const double16 luma = (0.299 * convert_double16(LOAD_L(R + x)) + 0.587 * convert_double16(LOAD_L(G + x))) +
                            0.114 * convert_double16(LOAD_L(B + x));
      ((__local IntsAt*)(Y + x))->v = convert_int16(luma);
    }
#endif
    for (; x < width; ++x) {
      const int b = B[x], g = G[x], r = R[x];
#ifdef HAVE_FP64
      Y[x] = (int)((0.299 * (double)r + 0.587 * (double)g) + 0.114 * (double)b);
#else
      Y[x] = (299 * r + 587 * g + 114 * b) / 1000;
#endif
    }
    // Sixteen pixels' bins taken into registers before their counts: the
    // counts then never wait on a load from the planes.
    x = 0;
#define COUNT_LANE(i)                 \
  COUNT(hist + r.s##i);               \
  COUNT(hist + TN + g.s##i);          \
  COUNT(hist + 2 * TN + b.s##i);      \
  COUNT(hist + 3 * TN + yv.s##i);
    for (; x + 16 <= width; x += 16) {
      const int16 r = min(convert_int16(LOAD_L(R + x)), T_MAX);
      const int16 g = min(convert_int16(LOAD_L(G + x)), T_MAX);
      const int16 b = min(convert_int16(LOAD_L(B + x)), T_MAX);
      const int16 yv = min(((__local const IntsAt*)(Y + x))->v, T_MAX);
      COUNT_LANE(0) COUNT_LANE(1) COUNT_LANE(2) COUNT_LANE(3) COUNT_LANE(4) COUNT_LANE(5) COUNT_LANE(6)
      COUNT_LANE(7) COUNT_LANE(8) COUNT_LANE(9) COUNT_LANE(a) COUNT_LANE(b) COUNT_LANE(c) COUNT_LANE(d)
      COUNT_LANE(e) COUNT_LANE(f)
    }
#undef COUNT_LANE
    for (; x < width; ++x) {
      COUNT(hist + min((int)R[x], T_MAX));
      COUNT(hist + TN + min((int)G[x], T_MAX));
      COUNT(hist + 2 * TN + min((int)B[x], T_MAX));
      COUNT(hist + 3 * TN + min(Y[x], T_MAX));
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
  OutputRange(R, G, B, done, width, width, p->mirror, p->negative, orow);
}
#undef TO8
#endif

__kernel void ocl_pipeline(__global const sample_t* raw, const Params params, __global const sample_t* tables,
                           __global uchar* out, __global uint* stats, __local uint* localHist, int pitch,
                           int bandRows, __local sample_t* rowBuf, __global sample_t* stageRows) {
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
#ifdef ROW_PASSES
  __global sample_t* stage = stageRows + (size_t)get_global_id(0) * 3 * (size_t)width;
  Staging staging = {0, {0, 0, 0}};
#endif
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
    RowPasses(raw, width, height, phase, &s, y, &p, tables, prod, hist, orow, rowBuf, stage, &staging);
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
