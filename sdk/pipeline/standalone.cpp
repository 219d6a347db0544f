/*
 * Turns one raw frame into 24-bit B,G,R pixels and measures how strongly brightness varies in the
 * middle of an image, with no camera or pipeline object involved. The exported C functions at the
 * end are thin: the conversion export picks its route by four-character code, YUV first, then
 * grey, and anything else as a Bayer mosaic. The YUV route and the brightness measure read lookup
 * tables that are built once and then shared read-only, so calls keep no state between them.
 */
#include "sdk/pipeline/standalone.h"

#include <cstring>
#include <new>
#include <vector>

#include "include/vexolar.h"
#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace vx {

namespace {

// Filled during static initialisation, before any export can run, and never
// changed afterwards: every conversion may read them from any thread.
struct Tables {
  YuvTables yuv;
  LumaTables luma;
  Tables() {
    InitYuvTables(yuv);
    InitLumaTables(luma);
  }
};
// A function-local static is built by whichever caller comes first, so a static initialiser in
// another source file that needs the tables earlier than kTablesAtLoad still finds them filled.
const Tables& AllTables() {
  static const Tables tables;
  return tables;
}
// Forces the tables to be built while the library loads.
[[maybe_unused]] const Tables& kTablesAtLoad = AllTables();

int64_t RgbStride(int32_t width) { return DibStride(width, 24); }

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

const YuvTables& GetYuvTables() { return AllTables().yuv; }
const LumaTables& GetLumaTables() { return AllTables().luma; }

void InitYuvTables(YuvTables& t) {
  // Single precision, truncated toward zero, as the camera's integer tables.
  for (int i = 0; i < 256; ++i) {
    // Entries below 16 are negative (0 gives -18) and 235 gives 254, so a sum built from these
    // tables must be clamped before it is stored as a byte.
    t.luma[i] = static_cast<int32_t>(static_cast<float>(i - 16) * 1.164f);
    t.cb391[i] = static_cast<int32_t>(static_cast<float>(i - 128) * 0.391f);
    t.cr813[i] = static_cast<int32_t>(static_cast<float>(i - 128) * 0.813f);
    t.cr1596[i] = static_cast<int32_t>(static_cast<float>(i - 128) * 1.596f);
    t.cb2018[i] = static_cast<int32_t>(static_cast<float>(i - 128) * 2.018f);
  }
}

void InitLumaTables(LumaTables& t) {
  for (int i = 0; i < 256; ++i) {
    t.red[i] = i * 0.299;
    t.green[i] = i * 0.587;
    t.blue[i] = i * 0.114;
    // Each weight is truncated on its own, so the three bytes for white are 76, 149 and 29 and add
    // up to 254, not 255.
    t.redByte[i] = static_cast<uint8_t>(t.red[i]);
    t.greenByte[i] = static_cast<uint8_t>(t.green[i]);
    t.blueByte[i] = static_cast<uint8_t>(t.blue[i]);
  }
}

int32_t PhaseOfFourcc(uint32_t fourcc) {
  switch (fourcc) {
    case kFourccRGGB: return kPhaseRGGB;
    case kFourccBGGR: return kPhaseBGGR;
    case kFourccGRBG: return kPhaseGRBG;
    // No code is rejected here: an unknown one is demosaiced as GBRG.
    default: return kPhaseGBRG;
  }
}

void Yuv422ToRgb24(const uint8_t* input, uint8_t* output, int32_t width, int32_t height) {
  if (!input || !output || width <= 0 || height <= 0) return;
  const YuvTables& t = GetYuvTables();
  // A group is 4 bytes in and 6 bytes out for two pixels, counted over the whole frame and not per
  // row. With 3 x 3 pixels there are 4 groups, so the ninth pixel is not written.
  const int64_t groups = (static_cast<int64_t>(width) * height) / 2;
  for (int64_t g = 0; g < groups; ++g) {
    const uint8_t* s = input + 4 * g;
    uint8_t* d = output + 6 * g;
    const int32_t cb = s[0], cr = s[2];
    for (int k = 0; k < 2; ++k) {
      // Both pixels of a group share cb and cr. At the neutral chroma 128 the four chroma entries
      // are 0, and all three outputs equal the luma entry.
      const int32_t l = t.luma[s[1 + 2 * k]];
      d[3 * k + 0] = Clamp255(l + t.cb2018[cb]);
      d[3 * k + 1] = Clamp255(l - (t.cb391[cb] + t.cr813[cr]));
      d[3 * k + 2] = Clamp255(l + t.cr1596[cr]);
    }
  }
}

void DeBayerToRgb24(uint32_t fourcc, int32_t width, int32_t height, const void* input, uint8_t* output,
                    int32_t bits) {
  if (!input || !output || width <= 0 || height <= 0) return;
  const int32_t phase = PhaseOfFourcc(fourcc);
  const int64_t stride = RgbStride(width);
  if (bits == 8) {
    DemosaicBilinear(phase, width, height, static_cast<const uint8_t*>(input), output, 8, 3);
    return;
  }
  if (bits < 9 || bits > 16) return;
  // An allocation failure is caught here so that no std::bad_alloc leaves through the C export.
  try {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // The kernels read whole samples; a caller's buffer need not be aligned.
    std::vector<uint16_t> aligned;
    const auto* raw = static_cast<const uint16_t*>(input);
    if (reinterpret_cast<uintptr_t>(input) % alignof(uint16_t) != 0) {
      aligned.resize(static_cast<size_t>(pixels));
      std::memcpy(aligned.data(), input, static_cast<size_t>(pixels) * 2);
      raw = aligned.data();
    }
    // A row holds as many samples as the output row has bytes, padding included, so the shift to 8
    // bits can treat the whole image as one run of stride * height.
    std::vector<uint16_t> work(static_cast<size_t>(stride * height));
    DemosaicBilinear(phase, width, height, raw, work.data(), bits, 3);
    ShiftTo8Bit(work.data(), output, stride * height, bits);
  } catch (const std::bad_alloc&) {
    // No working image: the output stays as it was.
  }
}

void GreyToRgb24(int32_t width, int32_t height, const void* input, uint8_t* output, int32_t bits) {
  if (!input || !output || width <= 0 || height <= 0 || bits > 16) return;
  const int64_t stride = RgbStride(width);
  const auto* in = static_cast<const uint8_t*>(input);
  if (bits <= 8) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* s = in + static_cast<int64_t>(y) * width;
      uint8_t* d = output + y * stride;
      for (int32_t x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    }
    return;
  }
  const int32_t shift = bits - 8;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = in + static_cast<int64_t>(y) * width * 2;
    uint8_t* d = output + y * stride;
    for (int32_t x = 0; x < width; ++x) {
      uint16_t v;
      // Copying the two bytes reads the sample at any address, so this path needs no aligned copy
      // of the input.
      std::memcpy(&v, s + 2 * x, 2);
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<uint8_t>(v >> shift);
    }
  }
}

double CalcClarityFactor(const void* image, int32_t bits, uint32_t width, uint32_t height) {
  if (!image || width < 5 || height < 5 || (bits != 8 && bits != 24 && bits != 32)) return 0.0;
  const LumaTables& t = GetLumaTables();
  // The side check above makes m and n at least 1, so the divisions below are defined. For 1920 x
  // 1080 the window is 384 x 216 pixels starting at (768, 432).
  const uint64_t m = width / 5, n = height / 5;
  const uint64_t x0 = (width - m) / 2, y0 = (height - n) / 2;
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const uint64_t bpp = static_cast<uint64_t>(bits) / 8;
  const auto* rows = static_cast<const uint8_t*>(image);
  auto value = [&](uint64_t x, uint64_t y) -> double {
    const uint8_t* p = rows + y * stride + x * bpp;
    if (bits == 8) return p[0];
    const double sum = (t.green[p[1]] + t.red[p[2]]) + t.blue[p[0]];
    return static_cast<double>(static_cast<int64_t>(sum));
  };
  double total = 0.0;
  for (uint64_t y = y0; y < y0 + n; ++y)
    for (uint64_t x = x0; x < x0 + m; ++x) total += value(x, y);
  // The mean needs a full pass before the deviations can be summed, so each window pixel is
  // evaluated twice. A flat window gives 0, and stronger detail gives a larger result.
  const double mean = total / static_cast<double>(m) / static_cast<double>(n);
  double squares = 0.0;
  for (uint64_t y = y0; y < y0 + n; ++y) {
    for (uint64_t x = x0; x < x0 + m; ++x) {
      const double d = value(x, y) - mean;
      squares += d * d;
    }
  }
  return squares / static_cast<double>(m) / static_cast<double>(n);
}

}  // namespace vx

extern "C" {

VEXOLAR_API void Vexolar_deBayer(uint32_t fourcc, int width, int height, const void* input, void* output,
                                 uint8_t bits) {
  if (!input || !output || width <= 0 || height <= 0) return;
  auto* out = static_cast<uint8_t*>(output);
  if (fourcc == vx::kFourccYuy2 || fourcc == vx::kFourccYuyv) {
    // This route takes no bit count: bits is ignored for YUV input.
    vx::Yuv422ToRgb24(static_cast<const uint8_t*>(input), out, width, height);
  } else if (fourcc == kFourccGrey) {
    vx::GreyToRgb24(width, height, input, out, bits);
  } else {
    vx::DeBayerToRgb24(fourcc, width, height, input, out, bits);
  }
}

VEXOLAR_API double Vexolar_calc_ClarityFactor(const void* image, int bits, unsigned width, unsigned height) {
  return vx::CalcClarityFactor(image, bits, width, height);
}

}  // extern "C"
