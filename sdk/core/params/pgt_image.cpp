// The parameter-group list image: build, check and read (all versions).
#include "sdk/core/params/pgt_image.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr uint8_t kSignatures[kPgtVersionCount][kPgtSignatureSize] = {
    {0x5e, 0x00, 0xdf, 0x46, 0x10, 0x5a, 0x6d, 0x49, 0xa8, 0xdb, 0x3d, 0x6e, 0xdc, 0x00, 0x74, 0x2d},
    {0x6a, 0xfc, 0x10, 0xb5, 0x35, 0xd2, 0xe2, 0x45, 0x85, 0xe4, 0xe5, 0xe5, 0xeb, 0x39, 0x7f, 0x15},
    {0x26, 0x26, 0xea, 0xf3, 0xa5, 0x2c, 0x00, 0x41, 0x88, 0xb4, 0x05, 0x33, 0x9a, 0xca, 0x7d, 0x57},
    {0x31, 0xff, 0xa4, 0xda, 0x3f, 0xf6, 0xd8, 0x4b, 0x80, 0x3f, 0x0a, 0xdd, 0xb3, 0x09, 0x14, 0x16},
    {0x03, 0x86, 0xa7, 0x33, 0x01, 0x4f, 0x53, 0x47, 0x8c, 0xff, 0x79, 0x82, 0xb7, 0x93, 0xb1, 0xaf},
};
constexpr size_t kRecordSizes[kPgtVersionCount] = {376, 384, 392, 400, 400};
static_assert(sizeof(ParameterGroupRecord) == 400);

uint32_t g_crcTable[256];
std::once_flag g_crcOnce;

uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// One stored record of `version` as a current record.
ParameterGroupRecord ConvertRecord(const uint8_t* src, PgtVersion version) {
  uint8_t out[sizeof(ParameterGroupRecord)] = {};
  if (version == kPgtCurrent) {
    std::memcpy(out, src, sizeof out);
  } else if (version == kPgtOldest) {
    // The oldest layout lacks the settings' flicker mode and option bits:
    // its speed, bin/skip and flicker bytes sit where those start now.
    std::memcpy(out, src, 368);
    out[376] = src[368];
    out[377] = src[369];
    out[378] = src[370];
  } else {
    // Fan, cooler, black level and mode times were added with the current
    // layout; what older records held there is not trusted.
    std::memcpy(out, src, 379);
  }
  ParameterGroupRecord r;
  std::memcpy(&r, out, sizeof r);
  // A name read from a file always ends inside its field, so no reader of
  // the list can run past it; a cut there takes a surrogate pair whole.
  if (r.name[kPgtNameUnits - 1] != 0 && r.name[kPgtNameUnits - 2] >= 0xD800 && r.name[kPgtNameUnits - 2] <= 0xDBFF)
    r.name[kPgtNameUnits - 2] = 0;
  r.name[kPgtNameUnits - 1] = 0;
  return r;
}

}  // namespace

const uint8_t* PgtSignature(PgtVersion version) {
  return version >= 0 && version < kPgtVersionCount ? kSignatures[version] : nullptr;
}

size_t PgtRecordSize(PgtVersion version) {
  return version >= 0 && version < kPgtVersionCount ? kRecordSizes[version] : 0;
}

void InitCrc32Table() {
  std::call_once(g_crcOnce, [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      g_crcTable[i] = c;
    }
  });
}

uint32_t Crc32(const void* data, size_t size) {
  InitCrc32Table();
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = g_crcTable[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
  return ~c;
}

uint8_t* BuildPgtImage(const std::vector<ParameterGroupRecord>& records, const char16_t product[kPgtProductUnits],
                       size_t* size) {
  const size_t n = records.size();
  if (n > (SIZE_MAX - kPgtOverhead) / sizeof(ParameterGroupRecord)) return nullptr;
  const size_t total = kPgtOverhead + sizeof(ParameterGroupRecord) * n;
  auto* image = static_cast<uint8_t*>(std::malloc(total));
  if (!image) return nullptr;
  std::memcpy(image, kSignatures[kPgtCurrent], kPgtSignatureSize);
  if (product) {
    std::memcpy(image + kPgtSignatureSize, product, kPgtProductUnits * sizeof(char16_t));
  } else {
    std::memset(image + kPgtSignatureSize, 0, kPgtProductUnits * sizeof(char16_t));
  }
  if (n) std::memcpy(image + kPgtHeaderSize, records.data(), sizeof(ParameterGroupRecord) * n);
  StoreLe32(image + total - 4, Crc32(image, total - 4));
  if (size) *size = total;
  return image;
}

int ReadPgtImage(const void* image, size_t size, const char16_t* expected, std::vector<ParameterGroupRecord>& list) {
  if (!image || size < kPgtOverhead) return kPgtMalformed;
  const auto* bytes = static_cast<const uint8_t*>(image);
  int version = -1;
  for (int v = 0; v < kPgtVersionCount; ++v) {
    if (std::memcmp(bytes, kSignatures[v], kPgtSignatureSize) == 0) {
      version = v;
      break;
    }
  }
  if (version < 0) return kPgtMalformed;

  // The product text matches through the expected text's terminator: a
  // longer stored text ("TrelkA@WBRGB" against "TrelkA") is another list.
  for (size_t i = 0; i < kPgtProductUnits; ++i) {
    const uint8_t* u = bytes + kPgtSignatureSize + 2 * i;
    const char16_t stored = static_cast<char16_t>(u[0] | (u[1] << 8));
    const char16_t want = expected ? expected[i] : u'\0';
    if (stored != want) return kPgtOtherProduct;
    if (want == u'\0') break;
  }

  const size_t recordSize = kRecordSizes[version];
  if ((size - kPgtOverhead) % recordSize != 0) return kPgtMalformed;
  const size_t n = (size - kPgtOverhead) / recordSize;
  if (Crc32(bytes, size - 4) != LoadLe32(bytes + size - 4)) return kPgtMalformed;

  std::vector<ParameterGroupRecord> groups;
  groups.reserve(n);
  for (size_t i = 0; i < n; ++i)
    groups.push_back(ConvertRecord(bytes + kPgtHeaderSize + i * recordSize, static_cast<PgtVersion>(version)));
  list.swap(groups);
  return kPgtOk;
}
