#pragma once
// Thumbnails of an image: the size an image gets in a box, the two
// resamplers of 24-bit rows, and the pair of thumbnails (96 x 96 and
// 32 x 32) of a decoded image of any bit count.
//
// Rows are 24-bit B, G, R, bottom row first, each padded to 4 bytes.
#include <cstdint>
#include <vector>

#include "platform/win/dib.h"

struct ThumbSize {
  int width = 0, height = 0;
};

// The size of a w x h image fitted into a bw x bh box: never enlarged, the
// aspect kept with integer truncation, at least 1 x 1.
ThumbSize FitIntoBox(int w, int h, int bw, int bh);

// Resamples 24-bit rows of w x h (stride DibStride(w, 24)) to W x H. Both
// dimensions shrinking: area averaging; otherwise bilinear with each
// destination pixel's top-left corner mapped onto the source. Padding bytes
// of the result are zero.
std::vector<uint8_t> ResampleRows24(const uint8_t* src, int w, int h, int W, int H);

// The thumbnails of one image.
struct ThumbPair {
  std::vector<uint8_t> large, small;
  int largeWidth = 0, largeHeight = 0, smallWidth = 0, smallHeight = 0;
  int sourceWidth = 0, sourceHeight = 0, sourceBits = 0;
  bool Empty() const { return large.empty() && small.empty(); }
};

inline constexpr int kLargeThumbBox = 96;
inline constexpr int kSmallThumbBox = 32;

// Both thumbnails of a normalised packed DIB of any bit count (images other
// than 24-bit go through the 24-bit conversion first). The source fields are
// the image's own width, height and bit count unless `sourceWidth` /
// `sourceHeight` give the size of the file the image was reduced from.
// Empty for an unusable image.
ThumbPair MakeThumbnails(const PackedDib* image, int sourceWidth = 0, int sourceHeight = 0);
