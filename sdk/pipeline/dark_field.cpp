// Dark-field correction: capture of an averaged dark frame, its subtraction
// with hot-pixel repair, and its BMP file.
#include "sdk/pipeline/dark_field.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/paths/paths.h"
#include "sdk/pipeline/standalone.h"

namespace {

// Both sides must be at least 1 and at most kDfcMaxSide. StartCapture, SetData, ImportBmp and
// DecodeDfcBmp test this before they size a buffer from width and height.
bool ValidSize(int width, int height) {
  return width > 0 && height > 0 && width <= kDfcMaxSide && height <= kDfcMaxSide;
}

// Bytes from one frame row to the next, rounded up to a multiple of 4. With 3 bytes a pixel and
// width 5 the row has 120 bits, (120 + 31) / 32 = 4 words, so 16 bytes. With 4 bytes a pixel the
// result is exactly width * 4. The 64-bit type keeps later products with y from overflowing at
// large sizes.
int64_t FrameStride(int bytesPerPixel, int width) {
  return ((static_cast<int64_t>(bytesPerPixel) * width * 8 + 31) / 32) * 4;
}

// Assembles the value byte by byte, so neither the alignment of the pointer nor the byte order of
// the machine matters. The casts come before the shifts, which keeps a high top byte out of a
// signed int's sign bit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Saturating subtraction of `n` bytes; written so that the compiler turns it
// into unsigned saturating vector subtractions.
void SubtractBytes(uint8_t* __restrict dst, const uint8_t* __restrict sub, int64_t n) {
  // The two ranges must not overlap, because both pointers are declared __restrict. A sample of 10
  // less a correction of 12 gives 0 and does not wrap to 254.
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t a = dst[i], b = sub[i];
    dst[i] = static_cast<uint8_t>(a > b ? a - b : 0);
  }
}

}  // namespace

// Builds the file in memory as a 14-byte file header, a 40-byte info header and the padded rows.
// The caller must pass positive sizes and an image of width * height * 3 bytes.
std::vector<uint8_t> EncodeDfcBmp(const uint8_t* image, int width, int height) {
  const int64_t stride = DfcBmpStride(width);
  const size_t body = static_cast<size_t>(stride * height);
  // The zero fill matters: header fields not written below, such as the compression at offset 30,
  // and the row padding keep the value 0. At width 5 a row has 15 bytes of samples in a stride of
  // 16, leaving one zero byte.
  std::vector<uint8_t> file(kDfcBmpHeader + body, 0);
  uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, static_cast<uint32_t>(kDfcBmpHeader + body));
  Put32(h + 10, static_cast<uint32_t>(kDfcBmpHeader));
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<uint32_t>(width));
  Put32(h + 22, static_cast<uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, 24);
  Put32(h + 34, static_cast<uint32_t>(body));
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(h + kDfcBmpHeader + y * stride, image + static_cast<size_t>(y) * row, row);
  return file;
}

bool DecodeDfcBmp(const uint8_t* data, size_t size, int width, int height, std::vector<uint8_t>* image) {
  // The length test comes first because the header fields are read at fixed offsets up to byte 33.
  if (!data || !image || !ValidSize(width, height) || size < kDfcBmpHeader) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  if (Le32(data + 14) != 40) return false;
  // Signed fields: a negative height is a top-down file, which is refused.
  const int32_t w = static_cast<int32_t>(Le32(data + 18));
  const int32_t h = static_cast<int32_t>(Le32(data + 22));
  // Demanding the exact size also bounds the allocation below, since width and height have already
  // passed ValidSize.
  if (w <= 0 || h <= 0 || w != width || h != height) return false;
  if (Le16(data + 28) != 24 || Le32(data + 30) != 0) return false;
  const int64_t stride = DfcBmpStride(width);
  const size_t need = kDfcBmpHeader + static_cast<size_t>(stride * height);
  // Bytes beyond the last row are tolerated; a file that ends early is refused before its rows are
  // copied.
  if (size < need) return false;
  const size_t row = static_cast<size_t>(width) * 3;
  // Rows go into a local buffer, so the caller's image changes only once the whole file has been
  // accepted.
  std::vector<uint8_t> out(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) std::memcpy(out.data() + y * row, data + kDfcBmpHeader + y * stride, row);
  *image = std::move(out);
  return true;
}

// Makes two passes over the interior: the first finds the mean luma, the second lists pixels more
// than 16 above it. With a mean of 10, a luma of 26 is normal and 27 is hot. Images narrower or
// lower than 3 have no interior and give an empty list. Leaving out the border guarantees four
// neighbours for the repair in Apply.
std::vector<uint16_t> AnalyseDfcImage(const uint8_t* image, int width, int height) {
  std::vector<uint16_t> hot;
  if (!image || width <= 0 || height <= 0) return hot;
  const vx::LumaTables& t = vx::GetLumaTables();
  auto luma = [&](int x, int y) -> uint32_t {
    // Samples are stored blue, green, red, hence index 2 for the red table.
    const uint8_t* px = image + (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint32_t>(t.redByte[px[2]]) + t.greenByte[px[1]] + t.blueByte[px[0]];
  };
  // The outermost rows and columns stay out of the sum, but the divisor
  // counts every pixel.
  uint64_t sum = 0;
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) sum += luma(x, y);
  const uint64_t mean = sum / (static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
  // A bright (flat) capture has no hot pixels to speak of.
  if (mean > 64) return hot;
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x)
      if (luma(x, y) > mean + 16) {
        hot.push_back(static_cast<uint16_t>(x));
        hot.push_back(static_cast<uint16_t>(y));
      }
  return hot;
}

IDfcBaseImpl::~IDfcBaseImpl() = default;

void IDfcBaseImpl::Send(Report& r) {
  // A default Report has no callback, so callers can send unconditionally even when nothing was
  // decided under the lock.
  if (!r.callback) return;
  if (r.final) {
    // In a final report a and b already hold the image's width and height, so they are passed
    // twice.
    r.callback(r.context, r.a, r.b, r.image.data(), r.a, r.b);
  } else {
    r.callback(r.context, r.a, r.b, nullptr, 0, 0);
  }
}

void IDfcBaseImpl::SetSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (width == width_ && height == height_) return;
  // The buffers dropped below belong to the old size. Empty image_ and sums_ also serve as the
  // state flags for "no image" and "no capture", so clearing them ends both.
  enabled_ = false;
  width_ = width;
  height_ = height;
  framesSummed_ = 0;
  framesWanted_ = 0;
  callback_ = nullptr;
  context_ = nullptr;
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(image_);
  std::vector<uint16_t>().swap(sums_);
  hot_.clear();
}

bool IDfcBaseImpl::StartCapture(int frames, DfcCallback callback, void* context) {
  Report report;
  bool started = false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A non-empty sums_ is what marks a running capture. The frames argument is ignored on this
    // path, and the average covers the frames summed so far.
    if (!sums_.empty()) {
      callback_ = callback;
      context_ = context;
      FinishCaptureLocked(&report);
    } else if (frames >= 1 && frames <= kDfcMaxFrames && ValidSize(width_, height_)) {
      try {
        // The allocation precedes the other assignments, so when it fails the callback and
        // counters keep their old values.
        sums_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0);
        callback_ = callback;
        context_ = context;
        framesWanted_ = static_cast<uint32_t>(frames);
        framesSummed_ = 0;
        started = true;
      } catch (const std::bad_alloc&) {
        std::vector<uint16_t>().swap(sums_);
      }
    }
  }
  Send(report);
  return started;
}

// Adds the frame to the running sums and decides which report is due. The frame that completes the
// capture yields the final report in place of a progress report.
int IDfcBaseImpl::AddFrame(const uint8_t* frame, int bytesPerPixel, int width, int height) {
  if (!frame || (bytesPerPixel != 3 && bytesPerPixel != 4)) return 1;
  Report report;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (sums_.empty() || width != width_ || height != height_) return 1;
    const int64_t stride = FrameStride(bytesPerPixel, width);
    uint16_t* s = sums_.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* px = frame + y * stride;
      if (bytesPerPixel == 3) {
        const int64_t n = static_cast<int64_t>(width) * 3;
        // The 16-bit sum cannot wrap: the largest capture has 257 frames, and 257 * 255 = 65535.
        for (int64_t i = 0; i < n; ++i) s[i] = static_cast<uint16_t>(s[i] + px[i]);
        s += n;
      } else {
        // The sums hold three values a pixel, so the fourth byte of the frame is stepped over.
        for (int x = 0; x < width; ++x, px += 4, s += 3) {
          s[0] = static_cast<uint16_t>(s[0] + px[0]);
          s[1] = static_cast<uint16_t>(s[1] + px[1]);
          s[2] = static_cast<uint16_t>(s[2] + px[2]);
        }
      }
    }
    ++framesSummed_;
    if (framesSummed_ >= framesWanted_) {
      FinishCaptureLocked(&report);
    } else {
      report.callback = callback_;
      report.context = context_;
      report.a = framesSummed_;
      report.b = static_cast<int>(framesWanted_);
    }
  }
  // The lock is released by now, so the callback can call the engine from any thread without a
  // deadlock.
  Send(report);
  return 0;
}

// Ends a capture; the caller holds lock_. With no frame summed yet, the previous image stays, and
// it is then the one reported.
void IDfcBaseImpl::FinishCaptureLocked(Report* report) {
  if (framesSummed_ > 0 && !sums_.empty()) {
    std::vector<uint8_t> avg(sums_.size());
    // Dividing by the frames actually summed keeps a capture that was stopped early correct. The
    // division truncates: a sum of 32 over 3 frames gives 10.
    const uint32_t n = framesSummed_;
    for (size_t i = 0; i < sums_.size(); ++i) avg[i] = static_cast<uint8_t>(sums_[i] / n);
    InstallImageLocked(std::move(avg));
  }
  // Emptying the sums marks the capture as over and lets Apply correct frames again.
  std::vector<uint16_t>().swap(sums_);
  framesWanted_ = 0;
  framesSummed_ = 0;
  if (!image_.empty() && callback_) {
    report->callback = callback_;
    report->context = context_;
    report->final = true;
    report->a = width_;
    report->b = height_;
    // A copy, because image_ may be replaced or taken by another thread once the lock is released.
    report->image = image_;
  }
}

// Sole place that stores a new image, so the hot-pixel list is rebuilt with it. width_ and height_
// must already describe the image, which is why SetData sets them first.
void IDfcBaseImpl::InstallImageLocked(std::vector<uint8_t> image) {
  image_ = std::move(image);
  hot_ = AnalyseDfcImage(image_.data(), width_, height_);
}

// Works in two steps: subtraction over the whole frame, then repair of the hot pixels from the
// subtracted values. Frames pass unchanged while a capture runs.
void IDfcBaseImpl::Apply(uint8_t* frame, int bytesPerPixel, int width, int height) {
  if (!frame || (bytesPerPixel != 3 && bytesPerPixel != 4)) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!enabled_ || image_.empty() || !sums_.empty() || width != width_ || height != height_) return;
  const int64_t stride = FrameStride(bytesPerPixel, width);
  const uint8_t* c = image_.data();
  for (int y = 0; y < height; ++y) {
    uint8_t* px = frame + y * stride;
    const uint8_t* cr = c + static_cast<int64_t>(y) * width * 3;
    if (bytesPerPixel == 3) {
      // Padding bytes at the end of the row are left out of the subtraction.
      SubtractBytes(px, cr, static_cast<int64_t>(width) * 3);
    } else {
      for (int x = 0; x < width; ++x, px += 4, cr += 3)
        for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uint8_t>(px[ch] > cr[ch] ? px[ch] - cr[ch] : 0);
    }
  }
  // Hot pixels take the mean of their four neighbours in the corrected
  // frame; the list holds interior pixels only.
  for (size_t i = 0; i + 1 < hot_.size(); i += 2) {
    // The list is in row order, so a hot neighbour above or to the left has already been repaired
    // when it is read here. Neighbours of 10, 12, 11 and 14 sum to 47 and give 11.
    const int x = hot_[i], y = hot_[i + 1];
    if (x < 1 || y < 1 || x >= width - 1 || y >= height - 1) continue;
    uint8_t* px = frame + y * stride + static_cast<int64_t>(x) * bytesPerPixel;
    const uint8_t* up = px - stride;
    const uint8_t* down = px + stride;
    for (int ch = 0; ch < 3; ++ch)
      px[ch] = static_cast<uint8_t>((up[ch] + px[ch + bytesPerPixel] + px[ch - bytesPerPixel] + down[ch]) >> 2);
  }
}

bool IDfcBaseImpl::SetData(uint8_t* image, int width, int height) {
  if (!image || !ValidSize(width, height)) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  std::vector<uint8_t> copy;
  try {
    // The copy is made before the original is freed, so on failure the caller still owns an intact
    // image.
    copy.assign(image, image + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::free(image);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  width_ = width;
  height_ = height;
  InstallImageLocked(std::move(copy));
  return true;
}

// On success the caller must release the buffer with free. When there is no image or malloc fails,
// width and height are not written and the engine's state is unchanged. The enable flag stays as
// it is, but Apply does nothing until another image is installed.
uint8_t* IDfcBaseImpl::TakeData(int* width, int* height) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (image_.empty()) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(image_.size()));
  if (!out) return nullptr;
  std::memcpy(out, image_.data(), image_.size());
  if (width) *width = width_;
  if (height) *height = height_;
  std::vector<uint8_t>().swap(image_);
  hot_.clear();
  return out;
}

HRESULT IDfcBaseImpl::ExportBmp(const char* path) {
  std::vector<uint8_t> file;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // This test precedes the path test, so a missing image gives E_UNEXPECTED even with a null
    // path.
    if (image_.empty()) return E_UNEXPECTED;
    try {
      file = EncodeDfcBmp(image_.data(), width_, height_);
    } catch (const std::bad_alloc&) {
      return E_UNEXPECTED;
    }
  }
  if (!path || !*path) return E_FAIL;
  // The disk write happens outside the lock, so a slow disk does not hold up AddFrame or Apply on
  // the delivery thread.
  return paths::AtomicWriteFile(std::filesystem::path(path), file.data(), file.size()) ? S_OK : E_FAIL;
}

// Copies the size under the lock, reads and decodes without it, then locks again to install the
// image.
HRESULT IDfcBaseImpl::ImportBmp(const char* path) {
  if (!path || !*path) return E_FAIL;
  int width = 0, height = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    width = width_;
    height = height_;
  }
  if (!ValidSize(width, height)) return E_FAIL;
  // Never more than a file of the engine's size: a huge file is not read.
  const size_t need = kDfcBmpHeader + static_cast<size_t>(DfcBmpStride(width) * height);
  std::vector<uint8_t> data;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return E_FAIL;
    data.resize(need);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(need));
    // Shrinking to the bytes actually read lets DecodeDfcBmp recognise a short file by its length.
    data.resize(static_cast<size_t>(in.gcount()));
  } catch (const std::exception&) {
    return E_FAIL;
  }
  std::vector<uint8_t> image;
  if (!DecodeDfcBmp(data.data(), data.size(), width, height, &image)) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The size may have changed while the file was read.
  if (width != width_ || height != height_) return E_FAIL;
  InstallImageLocked(std::move(image));
  return S_OK;
}

// May be switched on before an image exists; Apply checks for the image itself. A change of size
// through SetSize switches it off again.
void IDfcBaseImpl::SetEnabled(bool on) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  enabled_ = on;
}
bool IDfcBaseImpl::Enabled() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return enabled_;
}
bool IDfcBaseImpl::HasData() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return !image_.empty();
}
bool IDfcBaseImpl::Capturing() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return !sums_.empty();
}
int IDfcBaseImpl::Width() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return width_;
}
int IDfcBaseImpl::Height() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return height_;
}
// Returns a copy taken under the lock, as alternating x and y values, so later changes in the
// engine do not affect it.
std::vector<uint16_t> IDfcBaseImpl::HotPixels() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return hot_;
}
std::vector<uint8_t> IDfcBaseImpl::Image() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return image_;
}
