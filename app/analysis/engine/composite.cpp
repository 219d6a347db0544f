/*
 * Builds a colour picture by tinting grey images and adding them onto a black 24-bit canvas. Offer
 * stores a grey copy of each image, CreateComposite sizes the canvas from the first one, and
 * Compose clears the canvas and redraws it through AddSource, so they are needed in that order.
 * The background source is drawn last because its weight depends on what the canvas already holds.
 * Brightness, contrast and gamma go through one lookup table, where 50 is neutral, and BestFit
 * derives such settings from a histogram.
 */
#include "app/analysis/engine/composite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

int32_t Height(const PackedDib* d) { return d->biHeight < 0 ? -d->biHeight : d->biHeight; }

// Accepts only uncompressed bottom-up bitmaps with a plain header. The pixel count is multiplied
// in 64 bits so that large sides cannot wrap past the limit.
bool Plain(const PackedDib* d) {
  return d && d->biSize == sizeof(BITMAPINFOHEADER) && d->biCompression == BI_RGB && d->biWidth > 0 &&
         d->biHeight > 0 && uint64_t(d->biWidth) * uint64_t(d->biHeight) <= kMaxDibPixels;
}

// Takes blue, green, red, the byte order of the pixels. The added 0.5 makes the truncating cast
// round.
uint8_t Luma(double b, double g, double r) {
  return uint8_t(std::clamp(0.587 * g + 0.299 * r + 0.114 * b + 0.5, 0.0, 255.0));
}

uint8_t Saturate(double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

}  // namespace

// The palette must map each index to itself, since other code here reads the pixel bytes directly
// as grey levels. A biClrUsed of 0 means all 256 entries; the fourth byte of an entry is ignored.
bool IsGray8Dib(const PackedDib* image) {
  if (!Plain(image) || image->biBitCount != 8) return false;
  if (image->biClrUsed != 0 && image->biClrUsed != 256) return false;
  const auto* palette = reinterpret_cast<const uint8_t*>(image) + image->biSize;
  for (int i = 0; i < 256; ++i)
    if (palette[4 * i] != i || palette[4 * i + 1] != i || palette[4 * i + 2] != i) return false;
  return true;
}

// The caller owns the result and releases it with std::free. Input other than a plain 24-bit
// bitmap gives null.
PackedDib* MakeGray8Dib(const PackedDib* image) {
  if (!Plain(image) || image->biBitCount != 24) return nullptr;
  const int32_t w = image->biWidth, h = image->biHeight;
  const size_t inStride = size_t(DibStride(w, 24)), outStride = size_t(DibStride(w, 8));
  // 1024 is 256 palette entries of 4 bytes. The zeroed allocation also clears the row padding and
  // the entries' fourth bytes.
  const size_t bytes = sizeof(BITMAPINFOHEADER) + 1024 + outStride * size_t(h);
  auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  auto* out = reinterpret_cast<PackedDib*>(block);
  std::memcpy(out, image, sizeof(BITMAPINFOHEADER));
  out->biBitCount = 8;
  out->biSizeImage = uint32_t(outStride * size_t(h));
  out->biClrUsed = 0;
  out->biClrImportant = 0;
  uint8_t* palette = block + sizeof(BITMAPINFOHEADER);
  for (int i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
  const uint8_t* src = DibBits(image);
  uint8_t* dst = palette + 1024;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + size_t(y) * inStride;
    uint8_t* d = dst + size_t(y) * outStride;
    for (int32_t x = 0; x < w; ++x) d[x] = Luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
  }
  return out;
}

// The bins are cleared before the format check, so a rejected image leaves them all zero.
int DibGrayHistogram(const PackedDib* image, uint32_t bins[256]) {
  std::fill(bins, bins + 256, 0u);
  const bool grey = IsGray8Dib(image);
  if (!grey && !(Plain(image) && image->biBitCount == 24)) return 0;
  const int32_t w = image->biWidth, h = Height(image);
  const size_t stride = size_t(DibStride(w, image->biBitCount));
  const uint8_t* rows = DibBits(image);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = rows + size_t(y) * stride;
    for (int32_t x = 0; x < w; ++x) ++bins[grey ? p[x] : Luma(p[3 * x], p[3 * x + 1], p[3 * x + 2])];
  }
  return 1;
}

// The linear step runs first and its result indexes the gamma curve. At contrast 100, d is 96 and
// the divisor 63, so with neutral brightness levels 96 to 159 spread over 0 to 255.
void BrightnessContrastGammaTable(int32_t brightness, int32_t contrast, int32_t gamma, uint8_t table[256]) {
  const double d = (double(contrast) - 50.0) * 96.0 / 50.0;
  const double s = (double(brightness) - 50.0) * 128.0 / 50.0;
  // The exponent is 5 at gamma 0, 1 at 50 and 0.1 at 100, so higher settings brighten the
  // midtones.
  const double e = 0.00062 * double(gamma) * double(gamma) - 0.111 * double(gamma) + 5.0;
  uint8_t t2[256];
  for (int i = 0; i < 256; ++i) t2[i] = uint8_t(std::clamp(std::pow(i / 255.0, e) * 255.0 + 0.5, 0.0, 255.0));
  for (int i = 0; i < 256; ++i) {
    const uint8_t t1 = uint8_t(std::clamp((i + s - d) * 255.0 / (255.0 - 2.0 * d) + 0.5, 0.0, 255.0));
    table[i] = t2[t1];
  }
}

int ApplyBrightnessContrastGamma(PackedDib* image, int32_t brightness, int32_t contrast, int32_t gamma) {
  const bool grey = IsGray8Dib(image);
  if (!grey && !(Plain(image) && image->biBitCount == 24)) return 0;
  uint8_t table[256];
  BrightnessContrastGammaTable(brightness, contrast, gamma, table);
  const int32_t w = image->biWidth, h = Height(image);
  const size_t stride = size_t(DibStride(w, image->biBitCount));
  // Only pixel bytes are mapped; the padding at the end of a row is left alone.
  const size_t used = size_t(w) * (grey ? 1 : 3);
  uint8_t* rows = DibBits(image);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = rows + size_t(y) * stride;
    for (size_t x = 0; x < used; ++x) p[x] = table[p[x]];
  }
  return 1;
}

// Full weight below 10, then a power curve that starts at 1 and is about 0.81 at 24. From 25 the
// weight drops to 0.02 and falls linearly to 0 at 255, so the background shows mainly where the
// canvas is dark.
double BackgroundWeight(int32_t luma) {
  if (luma < 10) return 1.0;
  if (luma < 25) {
    const double a = std::log(0.4) / std::log(50.0);
    return std::pow(double(luma), a) * 1.0 / std::pow(10.0, a);
  }
  return (255.0 - luma) * 0.02 / 230.0;
}

BestFitValues BestFit(const PackedDib* image) {
  BestFitValues v;
  uint32_t bins[256];
  if (!image || !DibGrayHistogram(image, bins)) return v;
  // One percent of the pixels may be cut off at each end: in a 200 x 100 image the low point is
  // the first level where the running count exceeds 200.
  const uint64_t n = uint64_t(double(image->biWidth) * 0.01 * double(Height(image)));
  int low = 0, high = 255;
  uint64_t sum = 0;
  for (low = 0; low < 256; ++low) {
    sum += bins[low];
    if (sum > n) break;
  }
  sum = 0;
  for (high = 255; high >= 0; --high) {
    sum += bins[high];
    if (sum > n) break;
  }
  // A range this narrow would ask for an extreme stretch, so the full range is used instead.
  if (high - low < 10) {
    low = 0;
    high = 255;
  }
  // Inverts the linear step of the table: low 50 and high 150 give q1 27 and q2 77, hence
  // brightness 60 and contrast 90.
  const int q1 = (255 - low - high) / 2, q2 = (low - high + 255) / 2;
  v.brightness = std::clamp(int32_t(double(q1) * 50.0 / 128.0 + 50.0), 0, 100);
  v.contrast = std::clamp(int32_t(double(q2) * 50.0 / 96.0 + 50.0), 0, 100);
  v.gamma = 50;
  return v;
}

CompositeEngine::~CompositeEngine() {
  for (CompositeSource& s : sources_)
    if (s.ownsImage) std::free(s.image);
  std::free(composite_);
}

// The first accepted image fixes the size that later ones must match. A refused image uses up no
// id.
bool CompositeEngine::Offer(const PackedDib* image, const std::string& name) {
  if (!image) return false;
  if (!sources_.empty()) {
    const PackedDib* first = sources_.front().image;
    if (image->biWidth != first->biWidth || Height(image) != Height(first)) return false;
  }
  CompositeSource s;
  s.id = nextId_;
  s.name = name;
  if (IsGray8Dib(image)) {
    // A copy of its own: the window the grey picture came from may crop,
    // rotate, process or undo it (each frees the block) while the composite
    // still draws from it.
    const uint64_t bytes = DibBlockSize(image);
    s.image = static_cast<PackedDib*>(bytes ? std::malloc(bytes) : nullptr);
    if (!s.image) return false;
    std::memcpy(s.image, image, bytes);
    s.ownsImage = 1;
  } else {
    // No grey copy, no source: it is left out rather than kept as a hole.
    s.image = MakeGray8Dib(image);
    if (!s.image) return false;
    s.ownsImage = 1;
  }
  ++nextId_;
  sources_.push_back(std::move(s));
  return true;
}

bool CompositeEngine::CreateComposite(int32_t xPelsPerMeter, int32_t yPelsPerMeter) {
  if (sources_.empty()) return false;
  const PackedDib* first = sources_.front().image;
  PackedDib* made = CreateDib(first->biWidth, Height(first), 24);
  if (!made) return false;
  made->biXPelsPerMeter = xPelsPerMeter;
  made->biYPelsPerMeter = yPelsPerMeter;
  // The old canvas is freed only once the new one exists, so a failed allocation leaves the
  // previous composite in place.
  std::free(composite_);
  composite_ = made;
  return true;
}

// A source with nothing to draw counts as success; false means the adjusted copy could not be
// allocated.
bool CompositeEngine::AddSource(const CompositeSource& source) {
  if (!composite_ || !source.image || !source.inColours || !source.visible) return true;
  const PackedDib* image = source.image;
  PackedDib* adjusted = nullptr;
  // The adjustment works on a temporary copy, so the stored grey image keeps its original levels
  // and repeated composing does not compound the change.
  if (!fitting && (source.brightness != 50 || source.contrast != 50 || source.gamma != 50)) {
    const uint64_t bytes = DibBlockSize(image);
    adjusted = static_cast<PackedDib*>(bytes ? std::malloc(bytes) : nullptr);
    if (!adjusted) return false;
    std::memcpy(adjusted, image, bytes);
    ApplyBrightnessContrastGamma(adjusted, source.brightness, source.contrast, source.gamma);
    image = adjusted;
  }
  const int32_t W = composite_->biWidth, H = Height(composite_);
  const int32_t sw = image->biWidth, sh = Height(image);
  const int64_t dx = int64_t(shiftX) + source.shiftX, dy = int64_t(shiftY) + source.shiftY;
  // Clips the shifted source to the canvas: with W 100, a dx of 30 fills columns 30 to 99 from
  // source columns 0 to 69, and a dx of -30 fills 0 to 69 from 30 to 99.
  const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(W, W + dx);
  const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(H, H + dy);
  const size_t cStride = size_t(DibStride(W, 24)), sStride = size_t(DibStride(sw, 8));
  const double tint[3] = {double((source.colour >> 16) & 0xFF), double((source.colour >> 8) & 0xFF),
                          double(source.colour & 0xFF)};  // blue, green, red
  uint8_t* crows = DibBits(composite_);
  const uint8_t* srows = DibBits(image);
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t sy = y - dy;
    if (sy < 0 || sy >= sh) continue;
    uint8_t* c = crows + size_t(y) * cStride;
    const uint8_t* s = srows + size_t(sy) * sStride;
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t sx = x - dx;
      if (sx < 0 || sx >= sw) continue;
      const double v = s[sx];
      uint8_t* p = c + size_t(x) * 3;
      double k = 1.0;
      if (source.background) k = BackgroundWeight(Luma(p[0], p[1], p[2]));
      // Sources add up and clip: grey 200 with a full tint over a canvas value of 100 gives 255.
      for (int ch = 0; ch < 3; ++ch) p[ch] = Saturate(v * tint[ch] * k / 255.0 + p[ch]);
    }
  }
  std::free(adjusted);
  return true;
}

void CompositeEngine::Compose() {
  if (!composite_) return;
  std::memset(DibBits(composite_), 0, size_t(DibStride(composite_->biWidth, 24)) * size_t(Height(composite_)));
  for (const CompositeSource& s : sources_)
    if (s.inColours && s.visible && !s.background) AddSource(s);
  // Only the first visible background source is drawn.
  for (const CompositeSource& s : sources_) {
    if (s.inColours && s.visible && s.background) {
      AddSource(s);
      break;
    }
  }
  // Applied to the finished sum, on a canvas rebuilt from black each time, so it does not
  // accumulate. While fitting is set, both this and the per-source adjustment are skipped.
  if (!fitting && (brightness != 50 || contrast != 50 || gamma != 50))
    ApplyBrightnessContrastGamma(composite_, brightness, contrast, gamma);
}
