#pragma once
// Tiny images for the colour tests: owned blocks, pixels addressed in
// picture order (y = 0 is the top row), with info or core headers.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

namespace colourtest {

struct FreeBlock {
  void operator()(PackedDib* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, FreeBlock>;

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// A 24-bit image with a 40-byte header whose pixels all start as `fill`.
Dib Make24(int width, int height, Bgr fill = {0, 0, 0});
// An indexed image with a 40-byte header and the given table (its length
// goes into colours-used when it is not the full 2/16/256); pixels index 0.
Dib MakeIndexed(int width, int height, int bits, const std::vector<Bgr>& table);
// The same with a 12-byte core header and 3-byte entries (full table length).
Dib MakeCoreIndexed(int width, int height, int bits, const std::vector<Bgr>& table);
// A 24-bit image with a core header.
Dib MakeCore24(int width, int height, Bgr fill = {0, 0, 0});

// The row padding bytes are set to this in every fixture, so tests can see
// that operations leave them alone.
constexpr uint8_t kPadding = 0xA5;

Bgr Pixel24(const PackedDib* dib, int x, int y);
void SetPixel24(PackedDib* dib, int x, int y, Bgr c);
unsigned Index(const PackedDib* dib, int x, int y);
void SetIndexAt(PackedDib* dib, int x, int y, unsigned index);
Bgr Entry(const PackedDib* dib, size_t i);
std::vector<Bgr> Table(const PackedDib* dib);
int BitCount(const PackedDib* dib);
int Width(const PackedDib* dib);
int Height(const PackedDib* dib);
// True when every row's padding bytes still hold kPadding.
bool PaddingIntact(const PackedDib* dib);
// The picture as colours (indexed images through their table).
std::vector<Bgr> Colours(const PackedDib* dib);

std::vector<Bgr> GreyRamp(size_t n);

}  // namespace colourtest
