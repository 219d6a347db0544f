// The simulated sky: star field and planet frames with their true transforms.
#include "sdk/core/usb/sim/sim_sky.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStarBackground = 16.0;   // sky glow, 8-bit steps
constexpr double kPlanetBackground = 4.0;
constexpr double kElectronsPerStep = 4.0;  // at unit gain: sets the shot noise

// Independent generators for the scene and for each frame's noise and pose.
std::mt19937_64 Stream(uint64_t seed, uint64_t index, uint64_t salt) {
  // seed_seq keeps 32 bits of each element, so the 64-bit values go in as halves. The salt
  // separates the uses: 1 places the stars, 2 poses the planet, 3 draws the noise in Render.
  std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32), uint32_t(index), uint32_t(index >> 32), uint32_t(salt)};
  return std::mt19937_64(seq);
}

// The product applies b first and then a, so chains of calls read from right to left.
SkyTransform Multiply(const SkyTransform& a, const SkyTransform& b) {
  SkyTransform r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a.m[size_t(3 * i + k)] * b.m[size_t(3 * k + j)];
      r.m[size_t(3 * i + j)] = s;
    }
  return r;
}

SkyTransform Translation(double x, double y) {
  SkyTransform t;
  t.m[2] = x;
  t.m[5] = y;
  return t;
}

// A positive angle turns the x axis towards the y axis, which is clockwise in a picture whose rows
// run downwards.
SkyTransform Rotation(double degrees) {
  const double a = degrees * kPi / 180.0;
  SkyTransform t;
  t.m[0] = std::cos(a);
  t.m[1] = -std::sin(a);
  t.m[3] = std::sin(a);
  t.m[4] = std::cos(a);
  return t;
}

// Separable Gaussian blur of one interleaved channel, edges clamped.
void Blur(std::vector<float>& rgb, int width, int height, double sigma) {
  // Returning early for a tiny sigma also keeps a zero out of the divisor in the kernel's
  // exponent.
  if (sigma <= 0.05) return;
  const int radius = int(std::ceil(3 * sigma));
  std::vector<float> kernel(size_t(2 * radius + 1));
  double total = 0;
  for (int i = -radius; i <= radius; ++i) total += kernel[size_t(i + radius)] = float(std::exp(-i * i / (2 * sigma * sigma)));
  // The cut-off tails would darken the picture slightly; dividing by the sum keeps a flat area at
  // its level.
  for (float& k : kernel) k = float(k / total);
  // The horizontal pass writes here and the vertical pass reads from here, so neither pass reads
  // values it has already replaced.
  std::vector<float> tmp(rgb.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        float s = 0;
        for (int i = -radius; i <= radius; ++i) {
          const int xx = std::clamp(x + i, 0, width - 1);
          s += kernel[size_t(i + radius)] * rgb[(size_t(y) * size_t(width) + size_t(xx)) * 3 + size_t(c)];
        }
        tmp[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = s;
      }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        float s = 0;
        for (int i = -radius; i <= radius; ++i) {
          const int yy = std::clamp(y + i, 0, height - 1);
          s += kernel[size_t(i + radius)] * tmp[(size_t(yy) * size_t(width) + size_t(x)) * 3 + size_t(c)];
        }
        rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = s;
      }
}

}  // namespace

SkyParams CameraSky(SkyKind kind) {
  SkyParams sky;
  sky.kind = kind;
  // At the camera's frame rate the default would carry the stars a hundred
  // pixels away within seconds, beyond what star matching against a fixed
  // reference follows; the default moves frames apart in a few steps for
  // the stacking tests that push generated frames themselves.
  sky.driftX /= 10;
  sky.driftY /= 10;
  sky.rotation /= 10;
  return sky;
}

void SkyTransform::Apply(double x, double y, double* ox, double* oy) const {
  // The transforms built in this generator keep the bottom row 0, 0, 1, so w is 1 for them; the
  // division matters for matrices with a projective part.
  const double w = m[6] * x + m[7] * y + m[8];
  *ox = (m[0] * x + m[1] * y + m[2]) / w;
  *oy = (m[3] * x + m[4] * y + m[5]) / w;
}

SkyGenerator::SkyGenerator(const SkyParams& params, int width, int height)
    : params_(params), width_(std::max(width, 1)), height_(std::max(height, 1)) {
  if (params_.kind != SkyKind::Stars) return;
  // Stars also fill the margins that drift and rotation bring into view.
  std::mt19937_64 rng = Stream(params_.seed, 0, 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Positions span -0.3 to 1.3 of each side. The count grows with the area to keep the density:
  // 150 stars in the frame become 150 x 2.56 = 384 in all.
  const double spread = 1.6;
  const int count = int(std::max(0, params_.stars) * spread * spread);
  stars_.reserve(size_t(count));
  // Each star takes six draws in a fixed order. Adding, dropping or reordering one changes the
  // whole field that a seed produces.
  for (int i = 0; i < count; ++i) {
    Star s;
    s.x = (unit(rng) * spread - (spread - 1) / 2) * width_;
    s.y = (unit(rng) * spread - (spread - 1) / 2) * height_;
    // The exponent is uniform, so faint stars are more common: a draw of 0.5 gives about 71, and
    // half the stars are expected below that.
    s.peak = 25.0 * std::pow(8.0, unit(rng));  // 25 .. 200 steps above the sky
    s.r = 0.75 + 0.25 * unit(rng);
    s.g = 0.85 + 0.15 * unit(rng);
    s.b = 0.7 + 0.3 * unit(rng);
    stars_.push_back(s);
  }
}

SkyTransform SkyGenerator::Transform(uint64_t index) const {
  if (params_.kind == SkyKind::Planet) {
    double dx, dy, sigma;
    PlanetPose(index, &dx, &dy, &sigma);
    // PlanetPose gives the same answer for the same index, so this undoes exactly the shift that
    // Render applied.
    return Translation(-dx, -dy);
  }
  // Frame k sees frame 0 rotated by k x rotation about the centre, then
  // moved by k x drift; the transform undoes that.
  const double k = double(index);
  // Pixel centres lie on whole coordinates, so a width of 640 has its centre at 319.5.
  const double cx = (width_ - 1) / 2.0, cy = (height_ - 1) / 2.0;
  // From right to left: take off the drift and the centre, turn back, restore the centre. This
  // must stay the inverse of toFrame in Render, or the reported transforms no longer fit the
  // pictures.
  return Multiply(Translation(cx, cy),
                  Multiply(Rotation(-k * params_.rotation), Translation(-cx - k * params_.driftX, -cy - k * params_.driftY)));
}

void SkyGenerator::PlanetPose(uint64_t index, double* dx, double* dy, double* sigma) const {
  // Frame 0 stays unmoved at the mean blur, which makes it the scene that Truth renders.
  if (index == 0) {
    *dx = *dy = 0;
    *sigma = params_.seeing;
    return;
  }
  // Each axis shifts by up to the jitter on its own, and the blur runs from 0.6 to 1.4 times the
  // seeing: 1.08 to 2.52 pixels at 1.8. The order of the draws fixes the poses of a seed.
  std::mt19937_64 rng = Stream(params_.seed, index, 2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  *dx = params_.jitter * (2 * unit(rng) - 1);
  *dy = params_.jitter * (2 * unit(rng) - 1);
  *sigma = params_.seeing * (0.6 + 0.8 * unit(rng));
}

void SkyGenerator::RenderStars(const SkyTransform& toFrame, std::vector<float>& rgb) const {
  std::fill(rgb.begin(), rgb.end(), float(kStarBackground));
  const double sigma = std::max(0.3, params_.seeing);
  // At 4 sigma a Gaussian has fallen to about 0.0003 of its peak, so even a 200-step star is cut
  // off below 0.1 step.
  const int radius = int(std::ceil(4 * sigma)) + 1;
  for (const Star& s : stars_) {
    double fx, fy;
    toFrame.Apply(s.x, s.y, &fx, &fy);
    // Stars a little outside the frame are kept, because their light can still reach its edge
    // pixels.
    if (fx < -radius || fy < -radius || fx > width_ + radius || fy > height_ + radius) continue;
    const int x0 = std::max(0, int(std::floor(fx)) - radius), x1 = std::min(width_ - 1, int(std::ceil(fx)) + radius);
    const int y0 = std::max(0, int(std::floor(fy)) - radius), y1 = std::min(height_ - 1, int(std::ceil(fy)) + radius);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // The distance is taken from the unrounded position, so drifts of a fraction of a pixel
        // show up in the samples. Overlapping stars add up.
        const double v = s.peak * std::exp(-((x - fx) * (x - fx) + (y - fy) * (y - fy)) / (2 * sigma * sigma));
        float* p = &rgb[(size_t(y) * size_t(width_) + size_t(x)) * 3];
        p[0] += float(v * s.r);
        p[1] += float(v * s.g);
        p[2] += float(v * s.b);
      }
  }
}

void SkyGenerator::RenderPlanet(double offsetX, double offsetY, double sigma, std::vector<float>& rgb) const {
  const double cx = (width_ - 1) / 2.0 + offsetX, cy = (height_ - 1) / 2.0 + offsetY;
  const double radius = 0.28 * std::min(width_, height_);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = rgb[i + 1] = rgb[i + 2] = float(kPlanetBackground);
  }
  // Only the disc and the reach of its blur differ from the background
  // (a camera's full frame is millions of pixels).
  const double reach = radius + 3 * std::max(0.0, sigma) + 3;
  // The reach covers the blur kernel with a few pixels to spare, so the box ends in plain
  // background and leaves no seam when copied back. x1 and y1 are exclusive, unlike in
  // RenderStars.
  const int x0 = std::max(0, int(std::floor(cx - reach))), x1 = std::min(width_, int(std::ceil(cx + reach)) + 1);
  const int y0 = std::max(0, int(std::floor(cy - reach))), y1 = std::min(height_, int(std::ceil(cy + reach)) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  const int w = x1 - x0, h = y1 - y0;
  std::vector<float> box(size_t(w) * size_t(h) * 3);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      // Softens the rim over one pixel: full cover half a pixel inside the radius, 0.5 on it, none
      // half a pixel outside.
      const double cover = std::clamp(radius - r + 0.5, 0.0, 1.0);
      double v = 0;
      if (cover > 0) {
        const double latitude = (y - cy) / radius;
        const double bands = 0.7 + 0.3 * std::cos(latitude * kPi * 3.5);
        // Darkens the disc towards its rim. Rim pixels can have r just above the radius, and the
        // max keeps the square root from a negative argument there.
        const double limb = std::sqrt(std::sqrt(std::max(0.0, 1 - (r / radius) * (r / radius))));
        v = 210.0 * bands * (0.35 + 0.65 * limb) * cover;
      }
      float* p = &box[(size_t(y - y0) * size_t(w) + size_t(x - x0)) * 3];
      p[0] = float(kPlanetBackground + v);
      p[1] = float(kPlanetBackground + v * 0.86);
      p[2] = float(kPlanetBackground + v * 0.62);
    }
  Blur(box, w, h, sigma);
  for (int y = y0; y < y1; ++y)
    std::copy(box.begin() + std::ptrdiff_t(size_t(y - y0) * size_t(w) * 3),
              box.begin() + std::ptrdiff_t(size_t(y - y0 + 1) * size_t(w) * 3),
              rgb.begin() + std::ptrdiff_t((size_t(y) * size_t(width_) + size_t(x0)) * 3));
}

std::vector<float> SkyGenerator::Render(uint64_t index, double exposure, double gain, bool noisy) const {
  std::vector<float> rgb(size_t(width_) * size_t(height_) * 3);
  if (params_.kind == SkyKind::Planet) {
    double dx, dy, sigma;
    PlanetPose(index, &dx, &dy, &sigma);
    RenderPlanet(dx, dy, sigma, rgb);
  } else {
    // The stars' positions in this frame: the inverse of its transform.
    const double k = double(index);
    const double cx = (width_ - 1) / 2.0, cy = (height_ - 1) / 2.0;
    // Turns about the centre first and drifts afterwards, so the drift direction does not rotate
    // with the field.
    const SkyTransform toFrame =
        Multiply(Translation(cx + k * params_.driftX, cy + k * params_.driftY),
                 Multiply(Rotation(k * params_.rotation), Translation(-cx, -cy)));
    RenderStars(toFrame, rgb);
  }
  const double lit = std::max(0.0, exposure) * std::max(0.0, gain);
  const double g = std::max(0.0, gain);
  // Values are not clipped here and may pass 255; Quantise limits them later.
  if (lit != 1.0)
    for (float& v : rgb) v = float(v * lit);
  if (!noisy) return rgb;
  std::mt19937_64 rng = Stream(params_.seed, index, 3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const double read = params_.noise * g;
  for (float& v : rgb) {
    // v already contains the gain, so its shot noise variance is v x gain / 4. At unit gain, v =
    // 100 and noise 2 give 4 + 25 = 29, a sigma of about 5.4; gain 2 makes v 200 and the variance
    // 16 + 100 = 116, exactly twice the sigma.
    const double variance = read * read + std::max(0.0f, v) * g / kElectronsPerStep;
    v += float(std::sqrt(variance)) * normal(rng);
  }
  return rgb;
}

std::vector<float> SkyGenerator::Truth() const {
  std::vector<float> rgb(size_t(width_) * size_t(height_) * 3);
  if (params_.kind == SkyKind::Planet)
    RenderPlanet(0, 0, params_.seeing, rgb);
  else
    RenderStars(SkyTransform(), rgb);
  return rgb;
}

uint16_t SkyGenerator::Quantise(double v, uint32_t maxValue) {
  // Written as a negation so that NaN gives 0 as well as negative values.
  if (!(v > 0)) return 0;
  // The limit is applied before the cast, so 300 with a maximum of 255 becomes 255 instead of
  // wrapping.
  return uint16_t(std::min<double>(maxValue, std::floor(v + 0.5)));
}

std::vector<uint16_t> SkyGenerator::RenderMosaic(uint64_t index, double exposure, double gain, uint32_t maxValue,
                                                 const int sites[2][2], const double weights[3], bool bottomUp) const {
  // Fields not set below keep their defaults: no colour mixing, no black level, a straight
  // converter response and a practically unlimited full well.
  SensorResponse r;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) r.sites[i][j] = std::clamp(sites[i][j], 0, 2);
  for (int c = 0; c < 3; ++c) r.sensitivity[c] = weights[c];
  r.readNoise = params_.noise;
  r.electronsPerStep = kElectronsPerStep;
  r.maxValue = maxValue;
  r.bottomUp = bottomUp;
  return RenderMosaic(index, exposure, gain, Sensor(r));
}

std::vector<uint16_t> SkyGenerator::RenderMosaic(uint64_t index, double exposure, double gain,
                                                 const Sensor& sensor) const {
  // The sky lit at nominal exposure; the sensor applies exposure and gain,
  // so that the noise follows the gain as a sensor's does.
  const std::vector<float> rgb = Render(index, 1.0, 1.0, false);
  // Sites returns the rows in the order sent, which Expose expects: it picks a site's colour from
  // the row's position in that order.
  const std::vector<float> sites = sensor.Sites(rgb.data(), width_, height_);
  std::vector<uint16_t> out(sites.size());
  // Exposure and gain go in separately because the full well limits the light between them.
  sensor.Expose(sites.data(), width_, height_, exposure, gain, params_.seed, index, true, out.data());
  return out;
}

std::vector<uint8_t> SkyGenerator::Render8(uint64_t index, double exposure, double gain) const {
  const std::vector<float> rgb = Render(index, exposure, gain, true);
  std::vector<uint8_t> out(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) out[i] = uint8_t(Quantise(rgb[i], 255));
  return out;
}

std::vector<uint16_t> SkyGenerator::Render16(uint64_t index, double exposure, double gain) const {
  const std::vector<float> rgb = Render(index, exposure, gain, true);
  std::vector<uint16_t> out(rgb.size());
  // 255 x 257 is 65535, so full scale maps to full scale. Scaling before rounding keeps fractions
  // of an 8-bit step: 100.5 becomes 25829.
  for (size_t i = 0; i < rgb.size(); ++i) out[i] = Quantise(double(rgb[i]) * 257.0, 65535);
  return out;
}

}  // namespace sim
