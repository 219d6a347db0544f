#pragma once
// The parameter-group list image: a 16-byte version signature, the product
// text (32 UTF-16 units), the 400-byte group records and a CRC-32 trailer.
// The camera keeps its groups in the registry in this form and the
// application reads and writes its group files in the same form, so this
// codec keeps no state but the CRC table and links into both.
//
// Four older versions (records of 376, 384, 392 and 400 bytes in an older
// layout) are read and converted; only the current version is written.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/vexolar.h"

inline constexpr size_t kPgtSignatureSize = 16;
inline constexpr size_t kPgtProductUnits = 32;
inline constexpr size_t kPgtHeaderSize = 80;    // signature + product
inline constexpr size_t kPgtOverhead = 84;      // header + trailer
inline constexpr size_t kPgtNameUnits = 128;    // record name field, terminator included

// Results of ReadPgtImage.
enum : int {
  kPgtOk = 0,
  kPgtMalformed = -5,     // too short, unknown signature, partial record, CRC mismatch
  kPgtOtherProduct = -6,  // the image belongs to another model or white-balance mode
};

// Image versions, oldest first; kPgtCurrent is the one written.
enum PgtVersion : int { kPgtOldest = 0, kPgtSecond, kPgtThird, kPgtFourth, kPgtCurrent, kPgtVersionCount };

// The signature bytes of a version (in file order) and its record size.
const uint8_t* PgtSignature(PgtVersion version);
size_t PgtRecordSize(PgtVersion version);

// Fills the CRC-32 table once per process (safe from several threads).
void InitCrc32Table();
// Standard CRC-32 (reflected 0xEDB88320, preset and final complement): the
// CRC of zlib and PNG.
uint32_t Crc32(const void* data, size_t size);

// The image of `records` tagged with the product text (32 units, copied as
// they are). A malloc'ed buffer the caller frees; null when the allocation
// fails (`size` is then not written).
uint8_t* BuildPgtImage(const std::vector<ParameterGroupRecord>& records, const char16_t product[kPgtProductUnits],
                       size_t* size);

// Reads an image of any version. The product text must match `expected`
// (at most 32 units) unit for unit through its terminator. On success the
// list becomes the image's groups (older versions converted, every name
// terminated within its field) and the result is kPgtOk; on failure the
// list is left as it was.
int ReadPgtImage(const void* image, size_t size, const char16_t* expected, std::vector<ParameterGroupRecord>& list);
