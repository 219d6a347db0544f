#pragma once
// The camera parameter blob (up to 8192 bytes kept in the camera): the
// per-resolution defect-pixel lists, bzip2-compressed, and the serial
// record. Decoding is strict: every length comes from the device and is
// checked against what remains before anything is read or allocated.
//
// Blob layout (little-endian):
//   0  uint32 N   end of the defect section (header included)
//   4  '2'        format byte
//   5  uint32 U   decompressed size of the defect section (<= 131072)
//   9  ...        the defect section compressed with bzip2 (N - 9 bytes)
//   N  32 bytes   serial record, present when N + 32 <= 8192
// Defect section: '2', uint16 list count, then per list an int32 count
// (0..2047) and runs {uint8 x high, uint8 y high, uint16 L, L y lows, L x
// lows}; x = x high * 255 + x low (the high part counts 255).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if __has_include("sdk/pipeline/defect_pixels.h")
#include "sdk/pipeline/defect_pixels.h"
#else
struct DefectPixel {
  int32_t x;
  int32_t y;
  int32_t usable;
};
static_assert(sizeof(DefectPixel) == 12);
#endif

constexpr uint32_t kBlobMaxSize = 8192;
constexpr uint32_t kDefectSectionMax = 0x20000;
constexpr int32_t kDefectListMax = 2047;
constexpr size_t kSerialSize = 32;

// One resolution's defect list, sorted by (y, x).
struct DefectList {
  uint8_t clipped = 0;  // ClipDefectList has run on it
  int32_t count = -1;   // -1: none was read
  std::vector<DefectPixel> pixels;
};

// Decodes the defect section of a blob. `blob` is the whole blob, `size`
// the bytes available. On success `lists` holds `resolutionCount` lists,
// each sorted; on failure it is left empty. Never reads beyond `size`.
bool DecodeDefectLists(const uint8_t* blob, size_t size, uint32_t resolutionCount, std::vector<DefectList>* lists);

// True when the 32 bytes form a valid serial text.
bool CheckSerial(const char* record);
// A new serial text (31 characters and a NUL): "KX", the local date and
// time as yyMMddHHmmss and 17 random upper-case hexadecimal digits.
void GenerateSerial(char* out32);

// Result of reading a blob as a whole.
struct CameraBlobContents {
  bool serialPresent = false;
  char serial[kSerialSize] = {};
  bool listsPresent = false;
  std::vector<DefectList> lists;  // resolutionCount entries when listsPresent
};
// The steps of LoadCameraBlob on their own (no helper state): the serial is
// taken when the header is valid, the lists only when all decode.
CameraBlobContents ParseCameraBlob(const uint8_t* blob, size_t size, uint32_t resolutionCount);

// Clips a list to an image: entries outside are moved to 0 and every entry
// within two pixels of an edge is marked not usable. Runs once per list.
void ClipDefectList(DefectList& list, int32_t width, int32_t height);

// Builds a blob (for tests, the simulated camera and the fuzz corpus): the
// lists are written as runs and compressed; `serial` (31 characters) or
// null for none.
std::vector<uint8_t> BuildCameraBlob(const std::vector<std::vector<DefectPixel>>& lists, const char* serial);
