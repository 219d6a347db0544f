// Frame handling and sums of the image stacking. Memory stays at two frames
// and three int32 planes whatever the length of the video: the reference is
// kept as received and each later frame is aligned and added at once.
#include "app/multiimage/engine/image_stacking.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/analysis/engine/align_images.h"

ImageStacker::ImageStacker(StackingAligner aligner) : aligner_(aligner ? aligner : &AlignImages) {}

// The end of the stream is tested before failed_, so it is still reported after a failure. A
// count_ of 0 marks the first frame: that branch sets the geometry and buffers on which later
// calls and GetResultImage rely.
int ImageStacker::OnFrame(const void* rows, const BITMAPINFOHEADER* header) {
  if (!rows || !header) return kStackingEnd;
  if (failed_) return kStackingNothing;
  const auto* pixels = static_cast<const uint8_t*>(rows);
  if (count_ == 0) {
    // The sides are tested as positive before they are widened to unsigned, where a negative one
    // would turn into a huge value.
    const bool usable = header->biBitCount == 24 && header->biWidth > 0 && header->biHeight > 0 &&
                        uint64_t(header->biWidth) * uint64_t(header->biHeight) <= kMaxDibPixels;
    if (!usable) {
      failed_ = true;
      return kStackingFailed;
    }
    width_ = header->biWidth;
    height_ = header->biHeight;
    stride_ = size_t(DibStride(width_, 24));
    const size_t bytes = stride_ * size_t(height_);
    const size_t plane = size_t(width_) * size_t(height_);
    // Six buffers are needed together. If one cannot be had, those already made are released, and
    // count_ stays 0, so GetResultImage gives null.
    try {
      reference_.resize(bytes);
      working_.resize(bytes);
      for (auto& s : sums_) s.assign(plane, 0);
    } catch (const std::bad_alloc&) {
      reference_ = {};
      working_ = {};
      for (auto& s : sums_) s = {};
      failed_ = true;
      return kStackingFailed;
    }
    header_ = *header;
    std::memcpy(reference_.data(), pixels, bytes);
    // The reference goes in unaligned and raises count_ to 1, which sends the next frame down the
    // other path.
    Add(reference_.data());
    return kStackingProgress;
  }
  // The buffers are the first frame's: a frame of another geometry would be
  // read or written past them, so it is left out.
  if (header->biBitCount != 24 || header->biWidth != width_ || header->biHeight != height_)
    return kStackingProgress;
  // 8421504 x 255 is 2147483520, just under the int32 limit of 2147483647; another 255 would pass
  // it.
  if (count_ >= kMaxStackedFrames) return kStackingProgress;
  header_ = *header;
  // The aligner moves pixels in place, so it gets a copy, not the caller's rows. A frame it
  // refuses touches neither the sums nor count_, and the next copy overwrites it.
  std::memcpy(working_.data(), pixels, working_.size());
  if (aligner_(working_.data(), reference_.data(), width_, height_) >= 0) Add(working_.data());
  return kStackingProgress;
}

// Raises count_ along with the sums, since the mean divides by it. The rows must have the first
// frame's geometry; starting each row from stride_ steps over its padding.
void ImageStacker::Add(const uint8_t* rows) {
  ++count_;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* p = rows + size_t(y) * stride_;
    const size_t base = size_t(y) * size_t(width_);
    int32_t* b = sums_[0].data() + base;
    int32_t* g = sums_[1].data() + base;
    int32_t* r = sums_[2].data() + base;
    for (int32_t x = 0; x < width_; ++x, p += 3) {
      b[x] += p[0];
      g[x] += p[1];
      r[x] += p[2];
    }
  }
}

PackedDib* ImageStacker::GetResultImage() const {
  if (count_ < 1) return nullptr;
  const size_t bytes = stride_ * size_t(height_);
  // The loops below write only width_ x 3 bytes of each row, so the zeroed allocation is what
  // makes the padding zero.
  auto* dib = static_cast<PackedDib*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + bytes));
  if (!dib) return nullptr;
  *dib = header_;
  dib->biSize = sizeof(BITMAPINFOHEADER);
  dib->biPlanes = 1;
  dib->biCompression = 0;
  dib->biSizeImage = DWORD(bytes);
  dib->biClrUsed = 0;
  dib->biClrImportant = 0;
  dib->biXPelsPerMeter = 0;
  dib->biYPelsPerMeter = 0;
  uint8_t* out = DibBits(dib);
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* p = out + size_t(y) * stride_;
    const size_t base = size_t(y) * size_t(width_);
    for (int32_t x = 0; x < width_; ++x, p += 3) {
      for (int c = 0; c < 3; ++c) {
        // Integer division drops the fraction: values 10 and 11 over two frames give 10.
        const int32_t mean = sums_[c][base + size_t(x)] / count_;
        p[c] = uint8_t(mean > 255 ? 255 : mean);
      }
    }
  }
  return dib;
}

int StackingPercent(int32_t position, int32_t duration) {
  if (duration <= 0) duration = 100;
  // Multiplied in 64 bits, as a position above 21474836 times 100 would not fit in int32. Position
  // 45 of 180 gives 25.
  const int64_t percent = int64_t(position) * 100 / duration;
  return percent > 100 || percent < 0 ? 100 : int(percent);
}
