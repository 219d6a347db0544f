// The simulated cameras' test chart.
#include "sdk/core/usb/sim/sim_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The colour checker's published sRGB values.
constexpr std::array<ChartPatch, 24> kPatches = {{
    {"dark skin", 115, 82, 68},      {"light skin", 194, 150, 130}, {"blue sky", 98, 122, 157},
    {"foliage", 87, 108, 67},        {"blue flower", 133, 128, 177}, {"bluish green", 103, 189, 170},
    {"orange", 214, 126, 44},        {"purplish blue", 80, 91, 166}, {"moderate red", 193, 90, 99},
    {"purple", 94, 60, 108},         {"yellow green", 157, 188, 64}, {"orange yellow", 224, 163, 46},
    {"blue", 56, 61, 150},           {"green", 70, 148, 73},         {"red", 175, 54, 60},
    {"yellow", 231, 199, 31},        {"magenta", 187, 86, 149},      {"cyan", 8, 133, 161},
    {"white", 243, 243, 242},        {"neutral 8", 200, 200, 200},   {"neutral 6.5", 160, 160, 160},
    {"neutral 5", 122, 122, 121},    {"neutral 3.5", 85, 85, 85},    {"black", 52, 52, 52},
}};

// The board the chart is mounted on: a light grey that fills the middle of
// the frame, where automatic exposure and white balance measure, so that
// they settle with the white patch below the top of the range.
constexpr float kBackground = 140;
// Where the colour chart sits, as parts of the frame's width and height.
constexpr double kChartLeft = 0.04, kChartWidth = 0.34, kChartTop = 0.05, kChartHeight = 0.48;
constexpr float kSurround = 24;    // the chart's black frame
constexpr float kInk = 236;        // text and the star's white wedges
constexpr float kStarDark = 18;

// A 5 x 7 dot font: seven rows of five bits, the top row first.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
};

const uint8_t* GlyphOf(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return g.rows;
  return nullptr;  // a blank
}

// Whether the dot under (x, y) of `text` written from (x0, y0) at `scale`
// pixels a dot is inked (a character is six dots wide, one of them space).
bool TextDot(const char* text, int x0, int y0, int scale, int x, int y) {
  if (scale <= 0 || x < x0 || y < y0 || y >= y0 + 7 * scale) return false;
  const int dx = (x - x0) / scale, dy = (y - y0) / scale;
  const size_t k = size_t(dx / 6);
  if (k >= std::strlen(text) || dx % 6 == 5) return false;
  const uint8_t* g = GlyphOf(text[k]);
  return g && (g[dy] >> (4 - dx % 6) & 1);
}

constexpr const char* kTitle = "CORVALUX TEST CHART";
constexpr const char* kFine = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";

// A well-mixed 32-bit number from a board cell's place.
uint32_t CellHash(int cx, int cy) {
  uint64_t z = (uint64_t(uint32_t(cx)) << 32 | uint32_t(cy)) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t(z ^ (z >> 31));
}

bool SameResponse(const SensorResponse& a, const SensorResponse& b) {
  return std::memcmp(a.sites, b.sites, sizeof a.sites) == 0 && std::equal(a.mixing, a.mixing + 9, b.mixing) &&
         std::equal(a.sensitivity, a.sensitivity + 3, b.sensitivity) && a.bottomUp == b.bottomUp;
}

}  // namespace

const std::array<ChartPatch, 24>& ChartPatches() { return kPatches; }

ChartScene::ChartScene(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), unit_(std::max(1, std::max(width, height) / 400)) {
  // The layout, worked out once: every pixel of a frame looks it up.
  for (int k = 0; k < 24; ++k) patches_[size_t(k)] = Patch(k);
  ramp_ = Ramp();
  numberBox_ = FrameNumberBox();
  chartX0_ = (kChartLeft - 0.01) * width_, chartX1_ = (kChartLeft + kChartWidth + 0.01) * width_;
  chartY0_ = (kChartTop - 0.01) * height_, chartY1_ = (kChartTop + kChartHeight + 0.01) * height_;
  starX_ = 0.81 * width_, starY_ = 0.29 * height_, starR_ = std::min(0.16 * width_, 0.23 * height_);
  textY0_ = int(0.69 * height_);
  int end = textY0_ + 9 * 2 * unit_;
  for (int scale = unit_; scale >= 1; scale = scale > 1 ? scale / 2 : 0) {
    end += 9 * scale;
    if (scale == 1) break;
  }
  textY1_ = end;
}

ChartRect ChartScene::Patch(int k) const {
  const double x0 = kChartLeft * width_, y0 = kChartTop * height_, cw = kChartWidth * width_ / 6,
               ch = kChartHeight * height_ / 4;
  const double inset = 0.1 * std::min(cw, ch);
  const int col = k % 6, row = k / 6;
  ChartRect r;
  r.x = int(std::lround(x0 + col * cw + inset));
  r.y = int(std::lround(y0 + row * ch + inset));
  r.width = std::max(1, int(std::lround(x0 + (col + 1) * cw - inset)) - r.x);
  r.height = std::max(1, int(std::lround(y0 + (row + 1) * ch - inset)) - r.y);
  return r;
}

ChartRect ChartScene::Ramp() const {
  ChartRect r;
  r.x = int(0.04 * width_);
  r.y = int(0.58 * height_);
  r.width = std::max(1, int(0.96 * width_) - r.x);
  r.height = std::max(1, int(0.065 * height_));
  return r;
}

void ChartScene::Disc(uint64_t index, double* cx, double* cy, double* radius) const {
  *radius = 0.035 * std::min(width_, height_);
  // Back and forth along the bottom of the board, a little each frame.
  const double left = 0.06 * width_, span = 0.5 * width_;
  const double travel = std::fmod(double(index) * 0.0025 * width_, 2 * span);
  *cx = left + (travel < span ? travel : 2 * span - travel);
  *cy = 0.9 * height_;
}

ChartRect ChartScene::FrameNumberBox() const {
  const int scale = 2 * unit_;
  ChartRect r;
  r.width = (12 * 6 + 1) * scale;
  r.height = 9 * scale;
  r.x = std::max(0, width_ - r.width - int(0.03 * width_));
  r.y = std::max(0, int(0.86 * height_) - r.height / 2);
  return r;
}

void ChartScene::StillPixel(int x, int y, float rgb[3]) const {
  auto grey = [rgb](float v) { rgb[0] = rgb[1] = rgb[2] = v; };
  // The colour chart: patches on their black frame.
  if (x >= chartX0_ && x < chartX1_ && y >= chartY0_ && y < chartY1_) {
    const int col = std::clamp(int((x - kChartLeft * width_) / (kChartWidth * width_ / 6)), 0, 5);
    const int row = std::clamp(int((y - kChartTop * height_) / (kChartHeight * height_ / 4)), 0, 3);
    const int k = row * 6 + col;
    const ChartRect& p = patches_[size_t(k)];
    if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) {
      rgb[0] = kPatches[size_t(k)].r;
      rgb[1] = kPatches[size_t(k)].g;
      rgb[2] = kPatches[size_t(k)].b;
    } else {
      grey(kSurround);
    }
    return;
  }
  // The resolution star: 36 white and 36 dark wedges meeting at the centre.
  const double dx = x + 0.5 - starX_, dy = y + 0.5 - starY_;
  const double d2 = dx * dx + dy * dy;
  if (d2 <= starR_ * starR_) {
    const double a = std::atan2(dy, dx);
    grey(std::sin(36 * a) >= 0 ? kInk : kStarDark);
    return;
  }
  if (d2 <= (starR_ + 2 * unit_) * (starR_ + 2 * unit_)) {
    grey(kStarDark);
    return;
  }
  // The grey ramp, display values from 0 to 255.
  const ChartRect& ramp = ramp_;
  if (x >= ramp.x && x < ramp.x + ramp.width && y >= ramp.y && y < ramp.y + ramp.height) {
    grey(float(255.0 * (x - ramp.x) / std::max(1, ramp.width - 1)));
    return;
  }
  // The title and the fine text, each line smaller than the one before.
  if (y >= textY0_ && y < textY1_) {
    const int tx = int(0.04 * width_);
    int ty = textY0_;
    if (TextDot(kTitle, tx, ty, 2 * unit_, x, y)) return grey(kInk);
    ty += 9 * 2 * unit_;
    for (int scale = unit_; scale >= 1; scale = scale > 1 ? scale / 2 : 0) {
      if (TextDot(kFine, tx, ty, scale, x, y)) return grey(kInk);
      ty += 9 * scale;
      if (scale == 1) break;
    }
  }
  float block;
  if (pan_ > 0 && BoardBlock(x, y, &block)) return grey(block);
  grey(kBackground);
}

bool ChartScene::BoardBlock(int x, int y, float* grey) const {
  // Overlapping blocks of many sizes and greys, two starting in each square
  // cell and reaching into the next ones: every stretch of the board is a
  // pattern of its own, so views of it match in one place only. Half the
  // board is covered, as light on average as a plain one, so exposure
  // settles the same.
  const int cell = std::max(8, width_ / 20);
  const int cx = x / cell, cy = y / cell;
  uint32_t best = 0;
  bool covered = false;
  for (int j = cy - 1; j <= cy; ++j)
    for (int i = cx - 1; i <= cx; ++i)
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t h = CellHash(2 * i + int(k), j);
        const int bx = i * cell + int(h % uint32_t(cell)), by = j * cell + int((h >> 7) % uint32_t(cell));
        // Under a cell wide: a block reaches into the next cell at most.
        const uint32_t spread = uint32_t(cell - cell / 4);
        const int bw = cell / 4 + int((h >> 14) % spread), bh = cell / 4 + int((h >> 21) % spread);
        if (x < bx || x >= bx + bw || y < by || y >= by + bh) continue;
        // The block drawn last (by its number) covers the others.
        if (!covered || h > best) best = h;
        covered = true;
      }
  if (!covered) return false;
  *grey = float(40 + (best >> 8) % 201);
  return true;
}

void ChartScene::SetPan(double pixelsPerFrame) {
  pan_ = std::isfinite(pixelsPerFrame) && pixelsPerFrame > 0 ? pixelsPerFrame : 0;
  cached_ = false;
  board_.clear();
  columnAt_.clear();
  rowScale_.clear();
  if (pan_ <= 0) return;
  // The board once, then each frame looks it up.
  const size_t boardWidth = 2 * size_t(width_);
  board_.resize(boardWidth * size_t(height_) * 3);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < int(boardWidth); ++x) {
      float rgb[3];
      StillPixel(x, y, rgb);
      uint8_t* out = &board_[(size_t(y) * boardWidth + size_t(x)) * 3];
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(std::clamp(std::lround(rgb[c]), 0L, 255L));
    }
  // A pixel's ray meets the board (a cylinder round the camera) at the
  // ray's angle times the radius; its height shrinks with the distance to
  // the picture's plane.
  const double f = width_;
  columnAt_.resize(size_t(width_));
  rowScale_.resize(size_t(width_));
  for (int x = 0; x < width_; ++x) {
    const double xc = x + 0.5 - 0.5 * width_;
    columnAt_[size_t(x)] = 0.5 * width_ + f * std::atan(xc / f);
    rowScale_[size_t(x)] = f / std::sqrt(xc * xc + f * f);
  }
}

int ChartScene::PanOffset(uint64_t index) const {
  if (pan_ <= 0) return 0;
  const double travel = std::fmod(double(index) * pan_, 2.0 * width_);
  const int offset = int(travel < width_ ? travel : 2.0 * width_ - travel);
  return std::clamp(offset, 0, width_);
}

void ChartScene::ViewToBoard(int x, int y, int pan, double* u, double* v) const {
  if (pan_ <= 0 || x < 0 || x >= width_) {
    *u = x + 0.5 + pan, *v = y + 0.5;
    return;
  }
  *u = pan + columnAt_[size_t(x)];
  *v = 0.5 * height_ + (y + 0.5 - 0.5 * height_) * rowScale_[size_t(x)];
}

void ChartScene::ScenePixel(int x, int y, int pan, float rgb[3]) const {
  if (pan_ <= 0) return StillPixel(x, y, rgb);
  double u, v;
  ViewToBoard(x, y, pan, &u, &v);
  // Bilinear between the four nearest board pixels.
  const int boardWidth = 2 * width_;
  const double fx = std::clamp(u - 0.5, 0.0, boardWidth - 1.0), fy = std::clamp(v - 0.5, 0.0, height_ - 1.0);
  const int x0 = int(fx), y0 = int(fy);
  const int x1 = std::min(x0 + 1, boardWidth - 1), y1 = std::min(y0 + 1, height_ - 1);
  const double ax = fx - x0, ay = fy - y0;
  auto at = [&](int bx, int by, int c) {
    return double(board_[(size_t(by) * size_t(boardWidth) + size_t(bx)) * 3 + size_t(c)]);
  };
  for (int c = 0; c < 3; ++c)
    rgb[c] = float((at(x0, y0, c) * (1 - ax) + at(x1, y0, c) * ax) * (1 - ay) +
                   (at(x0, y1, c) * (1 - ax) + at(x1, y1, c) * ax) * ay);
}

void ChartScene::Pixel(int x, int y, uint64_t index, float rgb[3]) const {
  char text[16];
  FrameText(index, text);
  MovingPixel(x, y, index, PanOffset(index), text, rgb);
}

void ChartScene::FrameText(uint64_t index, char text[16]) {
  std::snprintf(text, 16, "FRAME %06u", unsigned(index % 1000000));
}

void ChartScene::MovingPixel(int x, int y, uint64_t index, int pan, const char* text, float rgb[3]) const {
  // A turning camera shows nothing fixed in its frame: that would tie its
  // views together where they should be told apart.
  if (pan_ > 0) return ScenePixel(x, y, pan, rgb);
  const ChartRect& box = numberBox_;
  if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
    const int scale = 2 * unit_;
    const bool ink = TextDot(text, box.x + scale, box.y + scale, scale, x, y);
    rgb[0] = ink ? 240.f : 8.f;
    rgb[1] = ink ? 220.f : 8.f;
    rgb[2] = ink ? 60.f : 8.f;
    return;
  }
  double cx, cy, r;
  Disc(index, &cx, &cy, &r);
  const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  if (d < r + 1) {
    // A lit ball, brighter towards the upper left, with a soft edge.
    float under[3];
    ScenePixel(x, y, pan, under);
    const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
    const double shade = 0.75 + 0.25 * std::clamp(((cx - x) + (cy - y)) / (1.5 * r), -1.0, 1.0);
    const float ball[3] = {float(230 * shade), float(120 * shade), float(50 * shade)};
    for (int c = 0; c < 3; ++c) rgb[c] = float(under[c] + (ball[c] - under[c]) * cover);
    return;
  }
  ScenePixel(x, y, pan, rgb);
}

std::vector<float> ChartScene::Render(uint64_t index) const {
  std::vector<float> rgb(size_t(width_) * size_t(height_) * 3);
  char text[16];
  FrameText(index, text);
  const int pan = PanOffset(index);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      MovingPixel(x, y, index, pan, text, &rgb[(size_t(y) * size_t(width_) + size_t(x)) * 3]);
  return rgb;
}

ChartRect ChartScene::DiscBox(uint64_t index) const {
  double cx, cy, r;
  Disc(index, &cx, &cy, &r);
  ChartRect box;
  box.x = std::clamp(int(std::floor(cx - r - 2)), 0, width_);
  box.y = std::clamp(int(std::floor(cy - r - 2)), 0, height_);
  box.width = std::clamp(int(std::ceil(cx + r + 2)) + 1, 0, width_) - box.x;
  box.height = std::clamp(int(std::ceil(cy + r + 2)) + 1, 0, height_) - box.y;
  return box;
}

std::shared_ptr<const std::vector<float>> ChartScene::StillSites(const Sensor& sensor) const {
  // Cameras of one size and model see the same still chart: it is worked
  // out once in a process (a full frame takes a noticeable time), for the
  // last few sizes and sensors asked for.
  struct Entry {
    int width, height;
    SensorResponse response;
    std::shared_ptr<const std::vector<float>> sites;
  };
  static std::mutex mutex;
  static std::deque<Entry> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& e : cache)
      if (e.width == width_ && e.height == height_ && SameResponse(e.response, sensor.Response())) return e.sites;
  }
  auto sites = std::make_shared<std::vector<float>>(size_t(width_) * size_t(height_));
  for (int y = 0; y < height_; ++y) {
    const int row = sensor.SentRow(y, height_);
    for (int x = 0; x < width_; ++x) {
      float rgb[3];
      StillPixel(x, y, rgb);
      for (float& v : rgb) v = float(v * kLightPerStep);
      (*sites)[size_t(row) * size_t(width_) + size_t(x)] = sensor.SiteLight(row, x, rgb);
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  cache.push_front(Entry{width_, height_, sensor.Response(), sites});
  if (cache.size() > 4) cache.pop_back();
  return sites;
}

const std::vector<float>& ChartScene::Sites(const Sensor& sensor, uint64_t index) {
  const SensorResponse& now = sensor.Response();
  const bool fresh = !cached_ || !SameResponse(now, cachedFor_);
  const int pan = PanOffset(index);
  if (pan_ > 0) {
    // The whole view moves: every site is worked out each frame.
    frame_.resize(size_t(width_) * size_t(height_));
    char text[16];
    FrameText(index, text);
    for (int y = 0; y < height_; ++y) {
      const int row = sensor.SentRow(y, height_);
      for (int x = 0; x < width_; ++x) {
        float rgb[3];
        MovingPixel(x, y, index, pan, text, rgb);
        for (float& v : rgb) v = float(v * kLightPerStep);
        frame_[size_t(row) * size_t(width_) + size_t(x)] = sensor.SiteLight(row, x, rgb);
      }
    }
    cached_ = false;
    return frame_;
  }
  if (fresh) {
    frame_ = *StillSites(sensor);
    cachedFor_ = now;
    cached_ = true;
  }
  // What moves: the disc where it was and where it is, and the number.
  char text[16];
  FrameText(index, text);
  auto repaint = [&](const ChartRect& r) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      const int row = sensor.SentRow(y, height_);
      for (int x = r.x; x < r.x + r.width; ++x) {
        float rgb[3];
        MovingPixel(x, y, index, pan, text, rgb);
        for (float& v : rgb) v = float(v * kLightPerStep);
        frame_[size_t(row) * size_t(width_) + size_t(x)] = sensor.SiteLight(row, x, rgb);
      }
    }
  };
  if (!fresh) repaint(DiscBox(lastIndex_));
  repaint(DiscBox(index));
  repaint(FrameNumberBox());
  lastIndex_ = index;
  return frame_;
}

}  // namespace sim
