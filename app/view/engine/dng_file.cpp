#include "app/view/engine/dng_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/win/byte_order.h"
#include "platform/win/dib.h"

namespace {

// TIFF field types.
enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

// Largest side written; far beyond any camera, and it keeps every offset of
// the file inside 32 bits.
constexpr int64_t kMaxSide = 65535;


// The tags of one image directory, written in tag order with their values
// inline when they fit in four bytes and after the directory otherwise.
class Directory {
 public:
  void Bytes(uint16_t tag, std::initializer_list<uint8_t> v) { Add(tag, kByte, uint32_t(v.size()), {v.begin(), v.end()}); }
  void Shorts(uint16_t tag, std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> d;
    for (uint16_t x : v) AppendLe16(d, x);
    Add(tag, kShort, uint32_t(v.size()), std::move(d));
  }
  void Long(uint16_t tag, uint32_t v) {
    std::vector<uint8_t> d;
    AppendLe32(d, v);
    Add(tag, kLong, 1, std::move(d));
  }
  void Text(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> d(text.begin(), text.end());
    d.push_back(0);
    const auto count = uint32_t(d.size());
    Add(tag, kAscii, count, std::move(d));
  }
  // Fractions, signed or not.
  void Fractions(uint16_t tag, bool isSigned, std::initializer_list<std::pair<int32_t, int32_t>> v) {
    std::vector<uint8_t> d;
    for (const auto& [n, den] : v) AppendLe32(d, uint32_t(n)), AppendLe32(d, uint32_t(den));
    Add(tag, isSigned ? kSRational : kRational, uint32_t(v.size()), std::move(d));
  }

  // The directory at `offset` followed by its out-of-line values.
  void AppendTo(std::vector<uint8_t>& out) const {
    std::vector<Entry> sorted = entries_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const uint32_t start = uint32_t(out.size());
    uint32_t extra = start + 2 + 12 * uint32_t(sorted.size()) + 4;
    std::vector<uint8_t> values;
    AppendLe16(out, uint16_t(sorted.size()));
    for (const Entry& e : sorted) {
      AppendLe16(out, e.tag);
      AppendLe16(out, e.type);
      AppendLe32(out, e.count);
      if (e.data.size() <= 4) {
        std::vector<uint8_t> inline4 = e.data;
        inline4.resize(4, 0);
        out.insert(out.end(), inline4.begin(), inline4.end());
      } else {
        AppendLe32(out, extra + uint32_t(values.size()));
        values.insert(values.end(), e.data.begin(), e.data.end());
        if (values.size() & 1) values.push_back(0);  // values start on a word boundary
      }
    }
    AppendLe32(out, 0);  // no further directory
    out.insert(out.end(), values.begin(), values.end());
  }

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> data;
  };
  void Add(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
    entries_.push_back(Entry{tag, type, count, std::move(data)});
  }
  std::vector<Entry> entries_;
};

// The file's CFA pattern (0 red, 1 green, 2 blue, row by row from the top)
// of a bottom-up raw frame with the camera's pattern code.
bool PatternColours(uint32_t code, int64_t height, uint8_t out[4]) {
  char cell[4];
  if (!BayerCellFromTop(code, height, cell)) return false;
  for (int i = 0; i < 4; ++i) out[i] = cell[i] == 'R' ? 0 : cell[i] == 'G' ? 1 : 2;
  return true;
}

int SampleBytes(const BITMAPINFOHEADER* f) { return f->biBitCount <= 8 ? 1 : 2; }

}  // namespace

bool IsRawFrame(const BITMAPINFOHEADER* frame) {
  if (!frame || frame->biSize != sizeof(BITMAPINFOHEADER)) return false;
  if (frame->biWidth <= 0 || frame->biHeight <= 0 || frame->biWidth > kMaxSide || frame->biHeight > kMaxSide)
    return false;
  if (frame->biBitCount != 8 && (frame->biBitCount < 9 || frame->biBitCount > 16)) return false;
  const uint32_t c = frame->biCompression;
  return c == kRawRggb || c == kRawGrbg || c == kRawGbrg || c == kRawBggr || c == kRawGrey;
}

uint64_t RawFrameSampleBytes(const BITMAPINFOHEADER* frame) {
  if (!IsRawFrame(frame)) return 0;
  return uint64_t(frame->biWidth) * uint64_t(frame->biHeight) * uint64_t(SampleBytes(frame));
}

std::vector<uint8_t> EncodeDng(const PackedDib* image, const DngCaptureData& data, std::string* error) {
  const auto refuse = [&](const char* why) {
    if (error) *error = why;
    return std::vector<uint8_t>();
  };
  if (!image) return refuse("no image");
  const bool raw = IsRawFrame(image);
  const bool colour24 = !raw && image->biSize == sizeof(BITMAPINFOHEADER) && image->biBitCount == 24 &&
                        image->biCompression == 0 && image->biWidth > 0 && image->biHeight != 0 &&
                        image->biWidth <= kMaxSide && std::abs(int64_t(image->biHeight)) <= kMaxSide;
  if (!raw && !colour24) return refuse("only raw frames and 24-bit images can be saved as DNG");

  const uint32_t W = uint32_t(image->biWidth);
  const uint32_t H = uint32_t(std::abs(int64_t(image->biHeight)));
  const bool grey = raw && image->biCompression == kRawGrey;
  const bool cfa = raw && !grey;
  const int bytesPerSample = raw ? SampleBytes(image) : 1;
  const int samplesPerPixel = colour24 ? 3 : 1;
  const uint64_t rowBytes = uint64_t(W) * uint64_t(samplesPerPixel) * uint64_t(bytesPerSample);
  const uint64_t pixelBytes = rowBytes * H;
  if (pixelBytes > 0xF0000000u) return refuse("image too large for a DNG file");

  // Samples, top row first.
  std::vector<uint8_t> out;
  out.reserve(size_t(pixelBytes) + 1024);
  out.insert(out.end(), {'I', 'I', 42, 0});
  AppendLe32(out, 0);  // directory offset, filled in below
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(image) + image->biSize;
  if (raw) {
    // Packed rows, the first stored row is the bottom of the picture.
    for (uint32_t y = 0; y < H; ++y) {
      const uint8_t* row = bits + uint64_t(H - 1 - y) * rowBytes;
      out.insert(out.end(), row, row + rowBytes);
    }
  } else {
    const uint64_t stride = DibStride(W, 24);
    const bool bottomUp = image->biHeight > 0;
    for (uint32_t y = 0; y < H; ++y) {
      const uint8_t* row = bits + uint64_t(bottomUp ? H - 1 - y : y) * stride;
      for (uint32_t x = 0; x < W; ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  if (out.size() & 1) out.push_back(0);
  const uint32_t ifdOffset = uint32_t(out.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(ifdOffset >> (8 * i));

  const uint16_t bitsPerSample = uint16_t(8 * bytesPerSample);
  Directory d;
  d.Long(254, 0);  // the main image
  d.Long(256, W);
  d.Long(257, H);
  if (samplesPerPixel == 3)
    d.Shorts(258, {bitsPerSample, bitsPerSample, bitsPerSample});
  else
    d.Shorts(258, {bitsPerSample});
  d.Shorts(259, {1});                         // uncompressed
  d.Shorts(262, {uint16_t(cfa ? 32803 : 34892)});  // colour filter array, or linear samples
  if (!data.cameraModel.empty()) d.Text(272, data.cameraModel);
  d.Long(273, 8);
  d.Shorts(274, {1});  // top row first, left column first
  d.Shorts(277, {uint16_t(samplesPerPixel)});
  d.Long(278, H);
  d.Long(279, uint32_t(pixelBytes));
  d.Shorts(284, {1});
  d.Text(305, "Corvalux");
  if (!data.captureTime.empty()) {
    d.Text(306, data.captureTime.substr(0, 19));
    d.Text(36867, data.captureTime.substr(0, 19));
  }
  if (cfa) {
    // The engine names the pattern from the first stored rows, which are the
    // bottom ones; the file starts at the top.
    uint8_t colours[4];
    PatternColours(image->biCompression, H, colours);
    d.Shorts(33421, {2, 2});
    d.Bytes(33422, {colours[0], colours[1], colours[2], colours[3]});
    d.Bytes(50710, {0, 1, 2});
    d.Shorts(50711, {1});
  }
  if (data.exposureNumerator > 0 && data.exposureDenominator > 0)
    d.Fractions(33434, false, {{data.exposureNumerator, data.exposureDenominator}});
  d.Bytes(50706, {1, 4, 0, 0});
  d.Bytes(50707, {1, 1, 0, 0});
  d.Text(50708, data.cameraModel.empty() ? std::string("Corvalux camera") : data.cameraModel);
  const uint32_t white = raw ? (image->biBitCount >= 16 ? 0xFFFFu : (1u << image->biBitCount) - 1) : 255u;
  d.Long(50717, white);
  if (!grey) {
    // Without a profile of the sensor its primaries are taken as sRGB's
    // under D65: the XYZ-to-linear-sRGB matrix, a neutral white balance.
    d.Fractions(50721, true,
                {{32406, 10000}, {-15372, 10000}, {-4986, 10000}, {-9689, 10000}, {18758, 10000}, {415, 10000},
                 {557, 10000}, {-2040, 10000}, {10570, 10000}});
    d.Fractions(50728, false, {{1, 1}, {1, 1}, {1, 1}});
    d.Shorts(50778, {21});
  }
  d.AppendTo(out);
  return out;
}

HRESULT WriteDngFile(const std::filesystem::path& path, const PackedDib* image, const DngCaptureData& data,
                     std::string* error) {
  std::vector<uint8_t> bytes = EncodeDng(image, data, error);
  if (bytes.empty()) return E_NOTIMPL;
  return paths::AtomicWriteFile(path, bytes.data(), bytes.size(), error) ? S_OK : E_FAIL;
}
