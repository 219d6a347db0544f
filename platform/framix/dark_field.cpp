#include "platform/framix/dark_field.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/paths/paths.h"
#include "platform/win/byte_order.h"
#include "platform/win/dib.h"

namespace framix {

namespace {

constexpr char kMagic[8] = {'C', 'X', 'D', 'A', 'R', 'K', 'F', '\x1A'};
constexpr uint32_t kVersion = 1;
constexpr int kMaxSide = 32768;


uint32_t Crc(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as uInt: feed large blocks in pieces.
  while (size > 0) {
    const uInt n = uInt(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return uint32_t(crc);
}

// dst = max(dst - dark, 0), byte by byte.
void SubtractClamped(uint8_t* dst, const uint8_t* dark, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = dst[i] > dark[i] ? uint8_t(dst[i] - dark[i]) : uint8_t(0);
}

HRESULT ErrnoResult(int err) {
  return err == ENOENT ? static_cast<HRESULT>(0x80070002u)  // file not found
                       : E_FAIL;
}

}  // namespace

std::vector<uint8_t> EncodeDarkFile(const DarkFrame& dark) {
  std::vector<uint8_t> out(kDarkFileHeader + dark.rgb.size());
  uint8_t* h = out.data();
  std::memcpy(h, kMagic, 8);
  StoreLe32(h + 8, kVersion);
  StoreLe32(h + 12, uint32_t(dark.width));
  StoreLe32(h + 16, uint32_t(dark.height));
  StoreLe32(h + 20, 3);
  StoreLe32(h + 24, 8);
  StoreLe32(h + 28, dark.frames);
  StoreLe64(h + 32, dark.rgb.size());
  StoreLe32(h + 40, Crc(dark.rgb.data(), dark.rgb.size()));
  StoreLe32(h + 44, Crc(h, 44));
  if (!dark.rgb.empty()) std::memcpy(h + kDarkFileHeader, dark.rgb.data(), dark.rgb.size());
  return out;
}

HRESULT DecodeDarkFile(const uint8_t* data, size_t size, int width, int height, DarkFrame* out) {
  if (!data || size < kDarkFileHeader) return E_FAIL;
  if (std::memcmp(data, kMagic, 8) != 0 || LoadLe32(data + 8) != kVersion) return E_FAIL;
  if (Crc(data, 44) != LoadLe32(data + 44)) return E_FAIL;
  const uint32_t w = LoadLe32(data + 12), h = LoadLe32(data + 16);
  if (LoadLe32(data + 20) != 3 || LoadLe32(data + 24) != 8) return E_INVALIDARG;  // a format we do not subtract
  if (w == 0 || h == 0 || w > uint32_t(kMaxSide) || h > uint32_t(kMaxSide)) return E_FAIL;
  const uint64_t pixels = uint64_t(w) * h * 3;
  if (LoadLe64(data + 32) != pixels || size - kDarkFileHeader != pixels) return E_FAIL;
  if (int(w) != width || int(h) != height) return E_INVALIDARG;
  const uint8_t* body = data + kDarkFileHeader;
  if (Crc(body, size_t(pixels)) != LoadLe32(data + 40)) return E_FAIL;
  out->width = int(w);
  out->height = int(h);
  out->frames = LoadLe32(data + 28);
  out->rgb.assign(body, body + pixels);
  return S_OK;
}

DarkProgress DarkField::Process(uint8_t* rgb, int width, int height) {
  DarkProgress progress;
  const size_t n = size_t(width) * size_t(height) * 3;
  std::lock_guard lock(mutex_);
  if (total_ > 0) {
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
      if (done_ == total_) {
        dark_.width = width;
        dark_.height = height;
        dark_.frames = total_;
        dark_.rgb.resize(n);
        const uint32_t half = total_ / 2;
        for (size_t i = 0; i < n; ++i) dark_.rgb[i] = uint8_t((s[i] + half) / total_);
        progress.ended = true;
        total_ = done_ = 0;
        sums_.clear();
        sums_.shrink_to_fit();
      }
    }
  }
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
  if (count < 1 || count > 99) return 0;
  total_ = uint32_t(count);
  done_ = 0;
  return 1;
}

bool DarkField::Capturing() {
  std::lock_guard lock(mutex_);
  return total_ > 0;
}

DarkProgress DarkField::CancelLocked() {
  DarkProgress progress;
  if (total_ > 0) progress = {true, done_, 0, true};
  total_ = done_ = 0;
  sums_.clear();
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
  // Only a file of exactly this frame size can be one to use: the header's
  // own size is checked again after reading.
  const uint64_t expected = kDarkFileHeader + uint64_t(width) * uint64_t(height) * 3;
  if (fileSize != expected) return fileSize < kDarkFileHeader ? E_FAIL : E_INVALIDARG;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoResult(errno);
  std::vector<uint8_t> bytes(static_cast<size_t>(expected));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (size_t(in.gcount()) != bytes.size() || in.peek() != std::char_traits<char>::eof()) return E_FAIL;
  DarkFrame dark;
  const HRESULT hr = DecodeDarkFile(bytes.data(), bytes.size(), width, height, &dark);
  if (FAILED(hr)) return hr;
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
