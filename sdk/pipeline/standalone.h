#pragma once
// Conversions that need no camera: one raw frame (Bayer mosaic of 8 to 16
// bits, packed YUV 4:2:2, or grey) to 24-bit B,G,R rows, and the clarity
// factor of an image (a focus aid). The exports Vexolar_deBayer and
// Vexolar_calc_ClarityFactor (include/vexolar.h) call these.
//
// Output rows of the Bayer and grey conversions have the bitmap stride
// ((width * 24 + 31) / 32) * 4 and follow the input's row order; the YUV
// conversion writes its pixels packed, without row padding.
#include <cstdint>

namespace vx {

// Four-character codes of the packed YUV 4:2:2 layouts (first letter in the
// lowest byte).
constexpr uint32_t kFourccYuy2 = 0x32595559;  // "YUY2"
constexpr uint32_t kFourccYuyv = 0x56595559;  // "YUYV"

// Process-wide lookup tables, filled once while the library loads.
struct YuvTables {
  int32_t luma[256];     // (i - 16) * 1.164
  int32_t cb391[256];    // (i - 128) * 0.391
  int32_t cr813[256];    // (i - 128) * 0.813
  int32_t cr1596[256];   // (i - 128) * 1.596
  int32_t cb2018[256];   // (i - 128) * 2.018
};
struct LumaTables {
  double red[256], green[256], blue[256];       // i * 0.299, 0.587, 0.114
  uint8_t redByte[256], greenByte[256], blueByte[256];  // the same, truncated
};
const YuvTables& GetYuvTables();
const LumaTables& GetLumaTables();
void InitYuvTables(YuvTables& t);
void InitLumaTables(LumaTables& t);

// Bayer phase of a four-character code: RGGB 1, BGGR 2, GRBG 3, anything
// else (GBRG among them) 0.
int32_t PhaseOfFourcc(uint32_t fourcc);

// Packed Cb, Y0, Cr, Y1 groups to pairs of B,G,R pixels: (width * height) / 2
// groups, written one after the other.
void Yuv422ToRgb24(const uint8_t* input, uint8_t* output, int32_t width, int32_t height);

// Bilinear demosaic into 24-bit rows: 8 bits straight, 9 to 16 bits through
// a 16-bit working image shifted down to 8 bits. Other bit counts, and a
// working image that cannot be allocated, leave the output untouched.
void DeBayerToRgb24(uint32_t fourcc, int32_t width, int32_t height, const void* input, uint8_t* output,
                    int32_t bits);

// Grey samples to 24-bit rows: up to 8 bits each byte is copied to B, G and
// R; 9 to 16 bits each sample is shifted right by (bits - 8) first.
void GreyToRgb24(int32_t width, int32_t height, const void* input, uint8_t* output, int32_t bits);

// Variance of the pixel values of the centred fifth of the image (8-, 24- or
// 32-bit rows at the bitmap stride); 0 for a null image, a side below 5 or
// any other bit count.
double CalcClarityFactor(const void* image, int32_t bits, uint32_t width, uint32_t height);

}  // namespace vx
