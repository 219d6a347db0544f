/*
 * Sums the frames of a capture into 16-bit totals, rounds their average into a dark frame and
 * subtracts that from later frames; the same dark frame can be saved to or loaded from a bitmap.
 * StartOrStop arms a capture, Process feeds and completes it, and CancelLocked is the shared way
 * out for a stop, a size change, Cancel and Reset. One mutex guards the switch, the dark frame and
 * the running sums, while Import and Export do their file work outside it so that frames do not
 * wait for the disk. Neither a finished capture nor an import switches the correction on; that
 * takes Enable.
 */
#include "platform/framix/dark_field.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/paths/paths.h"
#include "platform/win/byte_order.h"
#include "platform/win/dib.h"

namespace framix {

namespace {

// Bounds both sides of a file's picture before they are multiplied into a buffer size.
constexpr int kMaxSide = 32768;
constexpr size_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
// The longest info header read (BITMAPV5HEADER); a colour table or masks
// between it and the rows are skipped.
constexpr uint32_t kLongestInfoHeader = 124;

void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// dst = max(dst - dark, 0), byte by byte.
void SubtractClamped(uint8_t* dst, const uint8_t* dark, size_t n) {
  // Without the comparison a difference below zero would wrap: 5 - 9 would come out as 252, a
  // bright speck instead of black.
  for (size_t i = 0; i < n; ++i) dst[i] = dst[i] > dark[i] ? uint8_t(dst[i] - dark[i]) : uint8_t(0);
}

HRESULT ErrnoResult(int err) {
  return err == ENOENT ? static_cast<HRESULT>(0x80070002u)  // file not found
                       : E_FAIL;
}

}  // namespace

std::vector<uint8_t> EncodeDarkFile(const DarkFrame& dark) {
  const uint64_t stride = DibStride(dark.width, 24);
  const uint64_t body = stride * uint64_t(dark.height);
  // Zero-filled, so the row padding and the header fields not set below need no writes of their
  // own.
  std::vector<uint8_t> out(kDarkFileHeader + body, 0);
  uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  StoreLe32(h + 2, uint32_t(out.size()));
  StoreLe32(h + 10, uint32_t(kDarkFileHeader));
  uint8_t* info = h + kFileHeader;
  StoreLe32(info, kInfoHeader);
  StoreLe32(info + 4, uint32_t(dark.width));
  StoreLe32(info + 8, uint32_t(dark.height));  // positive: bottom row first
  StoreLe16(info + 12, 1);
  StoreLe16(info + 14, 24);
  StoreLe32(info + 16, 0);  // uncompressed
  StoreLe32(info + 20, uint32_t(body));
  StoreLe32(info + 24, 2835);  // 72 dots an inch
  StoreLe32(info + 28, 2835);
  // Pixels that do not match the stated size are not read; the result is then a bitmap of black
  // rows.
  if (dark.rgb.size() != size_t(dark.width) * size_t(dark.height) * 3) return out;
  for (int y = 0; y < dark.height; ++y) {
    // Stored rows run from the bottom: with a height of 4, stored row 0 is picture row 3.
    const uint8_t* src = dark.rgb.data() + size_t(dark.height - 1 - y) * size_t(dark.width) * 3;
    uint8_t* row = h + kDarkFileHeader + size_t(y) * stride;
    for (int x = 0; x < dark.width; ++x, src += 3, row += 3) {
      row[0] = src[2];
      row[1] = src[1];
      row[2] = src[0];
    }
  }
  return out;
}

HRESULT DecodeDarkFile(const uint8_t* data, size_t size, int width, int height, DarkFrame* out) {
  if (!data || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return E_FAIL;
  const uint32_t offset = LoadLe32(data + 10);
  const uint8_t* info = data + kFileHeader;
  const uint32_t infoSize = LoadLe32(info);
  // The info header's length comes from the file, so it is bounded before anything relies on it.
  // The fields read below all lie in the first 40 bytes, which the opening size check covers.
  if (infoSize < kInfoHeader || infoSize > kLongestInfoHeader || kFileHeader + infoSize > size) return E_FAIL;
  if (offset < kFileHeader + infoSize || offset > size) return E_FAIL;
  const int32_t w = int32_t(LoadLe32(info + 4));
  const int32_t h = int32_t(LoadLe32(info + 8));
  if (LoadLe16(info + 12) != 1) return E_FAIL;
  if (LoadLe16(info + 14) != 24 || LoadLe32(info + 16) != 0) return E_INVALIDARG;  // a format we do not subtract
  // INT32_MIN has no positive counterpart, so it must be refused before std::abs sees it. Any
  // other negative height means top-down rows.
  if (w <= 0 || h == 0 || h == INT32_MIN || w > kMaxSide || std::abs(h) > kMaxSide) return E_FAIL;
  const int rows = std::abs(h);
  const uint64_t stride = DibStride(w, 24);
  // A 5 x 4 picture needs rows of 16 bytes (15 and one of padding), so exactly 64 bytes must
  // follow the offset. This comes before the comparison with the wanted size, so a cut file is
  // reported as damaged whatever size it claims.
  if (uint64_t(size - offset) != stride * uint64_t(rows)) return E_FAIL;  // cut short or more than rows
  if (w != width || rows != height) return E_INVALIDARG;
  DarkFrame dark;
  dark.width = w;
  dark.height = rows;
  dark.frames = 0;  // a bitmap does not say how many frames were averaged
  dark.rgb.resize(size_t(w) * size_t(rows) * 3);
  for (int y = 0; y < rows; ++y) {
    // Row y of the picture from the top: the last stored row of a bottom-up file.
    const uint8_t* row = data + offset + size_t(h > 0 ? rows - 1 - y : y) * stride;
    uint8_t* dst = dark.rgb.data() + size_t(y) * size_t(w) * 3;
    for (int x = 0; x < w; ++x, row += 3, dst += 3) {
      dst[0] = row[2];
      dst[1] = row[1];
      dst[2] = row[0];
    }
  }
  *out = std::move(dark);
  return S_OK;
}

DarkProgress DarkField::Process(uint8_t* rgb, int width, int height) {
  DarkProgress progress;
  const size_t n = size_t(width) * size_t(height) * 3;
  std::lock_guard lock(mutex_);
  if (total_ > 0) {
    // The size is compared only once a frame has been counted, because the first frame of a
    // capture sets it.
    if (done_ > 0 && (width != captureWidth_ || height != captureHeight_)) {
      // The frame size changed under the capture: its frames no longer add up.
      progress = CancelLocked();
    } else {
      if (done_ == 0) {
        captureWidth_ = width;
        captureHeight_ = height;
        sums_.assign(n, 0);
      }
      uint16_t* s = sums_.data();
      for (size_t i = 0; i < n; ++i) s[i] = uint16_t(s[i] + rgb[i]);
      ++done_;
      progress = {true, done_, total_, false};
      // The finished average replaces the previous dark field, which stayed in use until now.
      // Progress was filled in above, so the caller still gets the full count after the counters
      // are cleared.
      if (done_ == total_) {
        dark_.width = width;
        dark_.height = height;
        dark_.frames = total_;
        dark_.rgb.resize(n);
        // Adding half the count rounds to nearest instead of down: a sum of 10 over 4 frames gives
        // (10 + 2) / 4 = 3, where plain division gives 2.
        const uint32_t half = total_ / 2;
        for (size_t i = 0; i < n; ++i) dark_.rgb[i] = uint8_t((s[i] + half) / total_);
        progress.ended = true;
        total_ = done_ = 0;
        sums_.clear();
        sums_.shrink_to_fit();
      }
    }
  }
  // This runs after the capture step, so the frame that completes a dark field is already
  // corrected with it.
  if (enabled_ && dark_.width == width && dark_.height == height && dark_.rgb.size() == n) {
    SubtractClamped(rgb, dark_.rgb.data(), n);
  }
  return progress;
}

void DarkField::CorrectDibRows(uint8_t* bgr, int width, int height) {
  std::lock_guard lock(mutex_);
  if (!enabled_ || dark_.width != width || dark_.height != height || dark_.rgb.empty()) return;
  const size_t stride = DibStride(width, 24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bgr + size_t(height - 1 - y) * stride;
    const uint8_t* d = dark_.rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x, row += 3, d += 3) {
      // The dark field is stored red first and these rows blue first, hence the crossed indexes 0
      // and 2.
      row[0] = row[0] > d[2] ? uint8_t(row[0] - d[2]) : uint8_t(0);
      row[1] = row[1] > d[1] ? uint8_t(row[1] - d[1]) : uint8_t(0);
      row[2] = row[2] > d[0] ? uint8_t(row[2] - d[0]) : uint8_t(0);
    }
  }
}

bool DarkField::On() {
  std::lock_guard lock(mutex_);
  return enabled_ && !dark_.rgb.empty();
}

bool DarkField::HasDark() {
  std::lock_guard lock(mutex_);
  return !dark_.rgb.empty();
}

void DarkField::Enable(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on;
}

int DarkField::StartOrStop(int count) {
  std::lock_guard lock(mutex_);
  if (total_ > 0) {
    CancelLocked();
    return 0;
  }
  // The upper limit protects the 16-bit sums: 99 frames of 255 add up to 25,245, well under
  // 65,535.
  if (count < 1 || count > 99) return 0;
  total_ = uint32_t(count);
  done_ = 0;
  return 1;
}

bool DarkField::Capturing() {
  std::lock_guard lock(mutex_);
  return total_ > 0;
}

// The caller must hold mutex_; locking it again here would deadlock. With no capture running the
// result has report false, so there is nothing to post.
DarkProgress DarkField::CancelLocked() {
  DarkProgress progress;
  if (total_ > 0) progress = {true, done_, 0, true};
  total_ = done_ = 0;
  sums_.clear();
  // clear() alone keeps the memory, which is two bytes for each colour sample of a frame.
  sums_.shrink_to_fit();
  return progress;
}

DarkProgress DarkField::Cancel() {
  std::lock_guard lock(mutex_);
  return CancelLocked();
}

DarkProgress DarkField::Reset() {
  std::lock_guard lock(mutex_);
  const DarkProgress progress = CancelLocked();
  dark_ = DarkFrame{};
  enabled_ = false;
  return progress;
}

HRESULT DarkField::Import(const std::filesystem::path& path, int width, int height) {
  if (width <= 0 || height <= 0) return E_UNEXPECTED;  // no frame yet: nothing to match
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(path, ec);
  if (ec) return ErrnoResult(ec.value());
  // Only a file about the size of this frame's bitmap can be one to use:
  // the rows, and at most the longest header with a colour table before
  // them. The header's own size is checked after reading.
  const uint64_t rows = DibStride(width, 24) * uint64_t(height);
  if (fileSize < kFileHeader + kInfoHeader) return E_FAIL;
  // For 640 x 480 the rows take 921,600 bytes, so anything above 922,762 is refused before memory
  // is set aside for it.
  if (fileSize > kFileHeader + kLongestInfoHeader + 1024 + rows) return E_INVALIDARG;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoResult(errno);
  std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // The file may have changed since its size was asked: a short read means it shrank, and a byte
  // left over means it grew.
  if (size_t(in.gcount()) != bytes.size() || in.peek() != std::char_traits<char>::eof()) return E_FAIL;
  DarkFrame dark;
  const HRESULT hr = DecodeDarkFile(bytes.data(), bytes.size(), width, height, &dark);
  if (FAILED(hr)) return hr;
  // Locked only for the swap, after the file has been read and checked.
  std::lock_guard lock(mutex_);
  dark_ = std::move(dark);
  return S_OK;
}

HRESULT DarkField::Export(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    if (dark_.rgb.empty()) return E_UNEXPECTED;
    bytes = EncodeDarkFile(dark_);
  }
  return paths::AtomicWriteFile(path, bytes.data(), bytes.size()) ? S_OK : E_FAIL;
}

}  // namespace framix
