#pragma once
// Generated focus series for the EDF tests and benchmarks: a known
// all-in-focus picture (texture and edges), a smooth depth surface, and each
// slice blurred by a Gaussian that grows with its distance from that surface.
// Images are bottom-up 24-bit rows padded to 4 bytes.
#include <cstdint>
#include <vector>

namespace edftest {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rows;
  uint64_t stride() const { return ((uint64_t(width) * 24 + 31) / 32) * 4; }
  uint8_t* pixel(int x, int y) { return rows.data() + stride() * y + 3 * x; }
  const uint8_t* pixel(int x, int y) const { return rows.data() + stride() * y + 3 * x; }
};

Image MakeImage(int width, int height);
Image MakeTruth(int width, int height, uint32_t seed);
Image GaussianBlur(const Image& in, double sigma);
// count slices of truth; slice k is sharp where depth equals k. blurStep is
// the sigma per unit of distance.
std::vector<Image> MakeFocusSeries(const Image& truth, int count, double blurStep);
// Two slices: the first sharp on the left half and blurred on the right, the
// second the other way round.
std::vector<Image> MakeBlurredHalves(const Image& truth, double sigma);
// Mean squared error over the picture less a margin on every side.
double MeanSquaredError(const Image& a, const Image& b, int margin);
double Psnr(const Image& a, const Image& b, int margin);
// A copy shifted by (dx, dy) pixels (edges replicated), scaled about the centre
// and rotated by `degrees` about it, bilinear.
Image Transform(const Image& in, double dx, double dy, double scale, double degrees);

}  // namespace edftest
