/*
 * Builds synthetic pictures for focus-stacking tests and measures how close a result comes to the
 * sharp original. A seeded textured picture serves as the truth; blurred copies of it are mixed
 * into a series with varying focus or into two half-sharp pictures. A fused result can then be
 * compared with the truth by mean squared error or PSNR, leaving out a border if wanted. A
 * separate warp shifts, scales and rotates a picture to imitate misaligned frames. Images are
 * returned by value and the inputs stay unchanged.
 */
#include "focus_series.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace edftest {

Image MakeImage(int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  // Runs after the dimensions are set, since the buffer size is taken from stride(). The zero fill
  // makes a new picture black.
  im.rows.assign(im.stride() * height, 0);
  return im;
}

Image MakeTruth(int width, int height, uint32_t seed) {
  Image im = MakeImage(width, height);
  std::mt19937 rng(seed);
  // The generator's sequence is fixed by the standard but this distribution's is not, so a seed
  // repeats its picture with one standard library and may give another with a different one.
  std::uniform_int_distribution<int> noise(-40, 40);
  // Blocks of colour (edges) under fine texture: stripes and noise.
  const int block = std::max(8, std::min(width, height) / 6);
  std::vector<int> colours;
  for (int i = 0; i < 3 * 64; ++i) colours.push_back(60 + int(rng() % 140));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Picks one of 64 palette entries. A step right adds 7 and a step down adds 13, modulo 64,
      // so blocks sharing a side use different entries; block (2, 1) gets 14 + 13 = 27.
      const int b = ((x / block) * 7 + (y / block) * 13) % 64;
      const double stripe = 30 * std::sin(x * 0.9 + y * 0.35) + 20 * std::sin(y * 1.3);
      uint8_t* p = im.pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        // Palette values run from 60 to 199, and stripes and noise can move them by up to 90
        // either way, so the sum may leave the byte range and is clamped.
        const int v = colours[3 * b + c] + int(stripe) + noise(rng);
        p[c] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  }
  // Discs of every size: corners and blobs that feature detectors find again
  // in a blurred copy.
  const int discs = std::max(4, width * height / 600);
  for (int i = 0; i < discs; ++i) {
    const int cx = int(rng() % uint32_t(width)), cy = int(rng() % uint32_t(height));
    // For 320 x 240 the radius is 2 to 25. Centres may lie at the border, so the loops below clip
    // the disc's box to the picture.
    const int r = 2 + int(rng() % uint32_t(std::max(3, std::min(width, height) / 10)));
    const int shade[3] = {int(rng() % 256), int(rng() % 256), int(rng() % 256)};
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r + 1); ++y)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r + 1); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          for (int c = 0; c < 3; ++c) im.pixel(x, y)[c] = uint8_t(std::clamp(shade[c] + noise(rng) / 4, 0, 255));
  }
  return im;
}

// Filters rows into a buffer of doubles and then columns, so rounding happens once, at the end.
Image GaussianBlur(const Image& in, double sigma) {
  // Also keeps a sigma of 0, which MakeFocusSeries passes for distance 0, from dividing by zero
  // below.
  if (sigma < 0.05) return in;
  // Three sigmas to each side: sigma 1.5 gives radius 5 and 11 weights.
  const int r = int(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
  // Normalised to a sum of 1, so flat areas keep their brightness although the tails are cut off.
  for (double& v : k) v /= sum;
  const int w = in.width, h = in.height;
  std::vector<double> tmp(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += k[i + r] * in.pixel(std::clamp(x + i, 0, w - 1), y)[c];
        tmp[(size_t(y) * w + x) * 3 + c] = s;
      }
  Image out = MakeImage(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += k[i + r] * tmp[(size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 3 + c];
        out.pixel(x, y)[c] = uint8_t(std::clamp(int(std::lround(s)), 0, 255));
      }
  return out;
}

std::vector<Image> MakeFocusSeries(const Image& truth, int count, double blurStep) {
  const int w = truth.width, h = truth.height;
  // Blurs at whole distances; a pixel mixes the two around its own distance.
  std::vector<Image> blurs;
  for (int d = 0; d < count; ++d) blurs.push_back(GaussianBlur(truth, d * blurStep));
  std::vector<Image> series;
  for (int k = 0; k < count; ++k) {
    Image s = MakeImage(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // A smooth depth between 5 % and 95 % of the series, so 0.2 to 3.8 for five frames. Frame
        // k is sharpest where the depth equals k.
        const double depth = (count - 1) * (0.5 + 0.45 * std::sin(6.2831853 * x / w) * std::cos(3.1415927 * y / h));
        const double dist = std::min(std::fabs(k - depth), double(count - 1));
        const int d0 = int(dist);
        // Capped so that the last blur is its own neighbour. At distance 2.4 the pixel is 60 % of
        // blur 2 and 40 % of blur 3.
        const int d1 = std::min(d0 + 1, count - 1);
        const double f = dist - d0;
        for (int c = 0; c < 3; ++c) {
          const double v = (1 - f) * blurs[d0].pixel(x, y)[c] + f * blurs[d1].pixel(x, y)[c];
          s.pixel(x, y)[c] = uint8_t(std::clamp(int(std::lround(v)), 0, 255));
        }
      }
    }
    series.push_back(std::move(s));
  }
  return series;
}

std::vector<Image> MakeBlurredHalves(const Image& truth, double sigma) {
  const Image blurred = GaussianBlur(truth, sigma);
  std::vector<Image> out(2, truth);
  for (int y = 0; y < truth.height; ++y) {
    for (int x = 0; x < truth.width; ++x) {
      const bool left = x < truth.width / 2;
      // The first picture is sharp on the left and the second on the right, so each pixel is sharp
      // in exactly one of them. With an odd width the middle column counts as right.
      std::copy_n(blurred.pixel(x, y), 3, out[left ? 1 : 0].pixel(x, y));
    }
  }
  return out;
}

// Averages over channel samples, not pixels. b must be at least as large as a, and a margin that
// leaves no pixels gives 0, the same as a perfect match.
double MeanSquaredError(const Image& a, const Image& b, int margin) {
  double sum = 0;
  uint64_t n = 0;
  for (int y = margin; y < a.height - margin; ++y)
    for (int x = margin; x < a.width - margin; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.pixel(x, y)[c]) - b.pixel(x, y)[c];
        sum += d * d;
        ++n;
      }
  return n ? sum / n : 0;
}

double Psnr(const Image& a, const Image& b, int margin) {
  const double mse = MeanSquaredError(a, b, margin);
  // Identical pictures would divide by zero, so 99 stands for a perfect match. An error of 65.025
  // gives 10 * log10(1000) = 30 dB.
  return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Image Transform(const Image& in, double dx, double dy, double scale, double degrees) {
  const int w = in.width, h = in.height;
  Image out = MakeImage(w, h);
  const double cx = w / 2.0, cy = h / 2.0;
  const double t = degrees * 3.14159265358979 / 180, cs = std::cos(t), sn = std::sin(t);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Inverse map: output (x, y) shows input at this position.
      const double px = (x - dx - cx) / scale, py = (y - dy - cy) / scale;
      // Shift and scale are undone first, then the rotation about the centre. With dx = 3 alone,
      // output column 10 shows input column 7, so the content moves right. Positions outside the
      // input repeat its edge.
      const double u = std::clamp(cs * px + sn * py + cx, 0.0, w - 1.0);
      const double v = std::clamp(-sn * px + cs * py + cy, 0.0, h - 1.0);
      const int u0 = int(u), v0 = int(v);
      const int u1 = std::min(u0 + 1, w - 1), v1 = std::min(v0 + 1, h - 1);
      const double fu = u - u0, fv = v - v0;
      for (int c = 0; c < 3; ++c) {
        // Bilinear mix of four neighbours whose weights add up to 1: fu = 0.25 and fv = 0.5 give
        // 0.375, 0.125, 0.375 and 0.125.
        const double val = (1 - fu) * (1 - fv) * in.pixel(u0, v0)[c] + fu * (1 - fv) * in.pixel(u1, v0)[c] +
                           (1 - fu) * fv * in.pixel(u0, v1)[c] + fu * fv * in.pixel(u1, v1)[c];
        out.pixel(x, y)[c] = uint8_t(std::clamp(int(std::lround(val)), 0, 255));
      }
    }
  }
  return out;
}

}  // namespace edftest
