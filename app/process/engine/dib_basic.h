#pragma once
// Small operations on a PackedDib that the rest of the pixel engine, the
// image view and the filter pages lean on: the grey-or-colour test, mirroring,
// cropping and copying a rectangle, grey conversion, inversion, and the
// logical palette made from an image's colour table.
//
// Every function opens its image with cx::process::OpenDib (1, 4, 8 and 24
// bits; the vertical flip takes any depth) and refuses what it cannot read
// before touching a pixel. Functions that give the image a new block take the
// address of the image pointer and replace it only once the new block is
// complete. Rectangles are in picture coordinates (y down from the top row).
//
// The colour-table size (DibPaletteSize) is the one of platform/win/dib.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

// Stand-in for a GDI logical palette built from an image's colour table: the
// entries in table order and the nearest-colour lookup of
// GetNearestPaletteIndex (least squared RGB distance, the first of equally
// near entries wins).
class DibPalette {
 public:
  explicit DibPalette(std::vector<RGBQUAD> entries);

  size_t size() const { return entries_.size(); }
  const RGBQUAD& operator[](size_t index) const { return entries_[index]; }
  const std::vector<RGBQUAD>& entries() const { return entries_; }

  // Index of the entry nearest to the colour. The palette is never empty.
  uint32_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue) const {
    if (red == green && green == blue) return grey_[red];
    return SearchNearest(red, green, blue);
  }

 private:
  uint32_t SearchNearest(int red, int green, int blue) const;

  std::vector<RGBQUAD> entries_;
  uint32_t grey_[256];  // nearest entry of every grey, worked out once
};

// CLR_INVALID of GetNearestPaletteIndex for a missing palette.
constexpr uint32_t kClrInvalid = 0xFFFFFFFFu;

// GetNearestPaletteIndex over a DibPalette; `colour` is a COLORREF
// (red in the low byte). kClrInvalid for a null palette.
uint32_t GetNearestPaletteIndex(const DibPalette* palette, COLORREF colour);

// 1 for a colour image, 0 for a grey one: an image without a colour table is
// colour; otherwise colour as soon as one entry has blue, green and red not
// all equal. A null or unreadable image answers 0.
int DibIsColor(const PackedDib* dib);

// Mirror left-right (1, 4, 8, 24 bits) or top-bottom (any depth) in place.
// 1 done, 0 refused (image untouched).
int DibFlipHorizontal(PackedDib* dib);
int DibFlipVertical(PackedDib* dib);

// Replaces *image by the rectangle left..right, top..bottom (all inclusive).
// A rectangle that does not lie inside the image is refused (0).
int DibCrop(PackedDib** image, const RECT& rect);

// A new block (malloc'd, the caller frees it) with the rectangle of `width` x
// `height` pixels whose top-left pixel is (x, y); the image-size field of an
// info header is 0. Null for a rectangle outside the image or no memory.
PackedDib* DibCopyRect(const PackedDib* dib, int x, int y, int width, int height);

// Grey conversion, (30 R + 59 G + 11 B) / 100: indexed images get a grey
// colour table in place (indices kept); 24-bit images become a new 8-bit
// image with the identity grey ramp.
int DibToGray(PackedDib** image);

// Inverts in place: the colour table of indexed images (pixels kept), the
// pixel bytes of 24-bit images (row padding kept).
int DibInvert(PackedDib* dib);

// The logical palette of the image's colour table; null for an image without
// one.
std::unique_ptr<DibPalette> DibCreatePalette(const PackedDib* dib);
