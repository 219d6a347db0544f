/*
 * Builds the inputs of the fusion and stitching tests and converts them between matrices and
 * packed images. Randomness comes from seeds passed in or fixed here, so a scene is the same on
 * each run. TexturedPicture is the source: its result is cut into tiles or scaled into a bracket,
 * and DisjointTiles calls it once per tile. ToDib, ToGreyDib and FromDib keep the row order, so a
 * matrix that goes through them is not flipped. Images are held by DibPtr, and Pointers lends them
 * out as the plain array the engine takes.
 */
#include "panorama_scene.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "app/process/engine/dib_mat.h"

namespace scenetest {

// The order of the random draws is part of the result: an added, removed or moved draw changes the
// picture for each seed.
cv::Mat TexturedPicture(int width, int height, uint32_t seed) {
  cv::RNG rng(seed);
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    auto* row = picture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x)
      row[x] = cv::Vec3b(uchar(40 + 100 * x / width), uchar(60 + 80 * y / height), uchar(90 + 60 * (x + y) / (width + height)));
  }
  // At least 200 shapes, so small pictures have enough detail too: 320 x 240 would give only 51,
  // while 1000 x 800 gives 533.
  const int shapes = std::max(200, width * height / 1500);
  for (int i = 0; i < shapes; ++i) {
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    const cv::Point at(rng.uniform(0, width), rng.uniform(0, height));
    // The upper bound is exclusive and must exceed 3. With a shorter side of 48, 48 / 25 is 1, so
    // the bound becomes 4 and the size is 3.
    const int size = rng.uniform(3, std::max(4, std::min(width, height) / 25));
    switch (rng.uniform(0, 4)) {
      case 0: cv::circle(picture, at, size, colour, cv::FILLED, cv::LINE_AA); break;
      case 1: cv::rectangle(picture, at, at + cv::Point(size, size * 2 / 3 + 1), colour, cv::FILLED); break;
      case 2: cv::line(picture, at, at + cv::Point(rng.uniform(-3 * size, 3 * size), rng.uniform(-3 * size, 3 * size)), colour, 2, cv::LINE_AA); break;
      default: {
        std::vector<cv::Point> poly{at, at + cv::Point(size, size / 3), at + cv::Point(size / 2, size)};
        cv::fillConvexPoly(picture, poly, colour, cv::LINE_AA);
      }
    }
  }
  cv::Mat noise(picture.size(), CV_8UC3);
  // Noise of 0 to 5, as the upper bound is exclusive; the addition clips at 255.
  rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
  picture += noise;
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.7);
  return picture;
}

std::vector<Tile> CutTiles(const cv::Mat& picture, int cols, int rows, double overlap) {
  // Tile size t with cols * t - (cols - 1) * overlap * t = width.
  const int tw = int(picture.cols / (cols - (cols - 1) * overlap));
  const int th = int(picture.rows / (rows - (rows - 1) * overlap));
  std::vector<Tile> tiles;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // The first tile starts at 0 and the last ends on the picture's edge, even if the tile size
      // was rounded down. For 1000 pixels, 3 columns and overlap 0.25 the tile is 400 wide, at 0,
      // 300 and 600. A single column would divide by zero, hence the case of its own.
      const int x = cols == 1 ? 0 : (picture.cols - tw) * c / (cols - 1);
      const int y = rows == 1 ? 0 : (picture.rows - th) * r / (rows - 1);
      // Cloned, so a tile owns its pixels and a change to it does not reach the picture or its
      // neighbours.
      tiles.push_back({picture(cv::Rect(x, y, tw, th)).clone(), cv::Point(x, y)});
    }
  }
  return tiles;
}

// Only the size of the picture is used, not its pixels. Sizes are rounded down: 100 pixels in 3
// columns give tiles of 33 that end at 99.
std::vector<Tile> DisjointTiles(const cv::Mat& picture, int cols, int rows) {
  std::vector<Tile> tiles;
  const int tw = picture.cols / cols, th = picture.rows / rows;
  uint32_t seed = 101;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Each piece a picture of its own: nothing in it appears in another.
      tiles.push_back({TexturedPicture(tw, th, seed++), cv::Point(c * tw, r * th)});
    }
  }
  return tiles;
}

std::vector<cv::Mat> Bracket(const cv::Mat& picture, const std::vector<double>& gains) {
  std::vector<cv::Mat> out;
  for (double g : gains) {
    cv::Mat m;
    // Rounds and clips to bytes: at gain 4 a value of 100 becomes 255, at gain 0.25 a value of 200
    // becomes 50.
    picture.convertTo(m, CV_8UC3, g, 0);
    out.push_back(m);
  }
  return out;
}

void DibFree::operator()(PackedDib* p) const { std::free(p); }

DibPtr ToDib(const cv::Mat& m) { return DibPtr(cx::multiimage::MatToDib(m, nullptr)); }

DibPtr ToGreyDib(const cv::Mat& grey) {
  DibPtr dib(CreateDib(grey.cols, grey.rows, 8));
  // A failed allocation is passed on as an empty pointer, so callers can check it.
  if (!dib) return dib;
  uint8_t* bits = DibBits(dib.get());
  const uint64_t stride = DibStride(grey.cols, 8);
  // Copied row by row because image rows are padded to 4 bytes and matrix rows may have a step of
  // their own.
  for (int y = 0; y < grey.rows; ++y) std::memcpy(bits + stride * uint64_t(y), grey.ptr(y), size_t(grey.cols));
  return dib;
}

cv::Mat FromDib(const PackedDib* dib) { return cx::multiimage::DibToMat(dib); }

// The pointers are borrowed, so the images must outlive the list; an empty DibPtr gives a null
// entry.
std::vector<const PackedDib*> Pointers(const std::vector<DibPtr>& images) {
  std::vector<const PackedDib*> out;
  for (const DibPtr& d : images) out.push_back(d.get());
  return out;
}

}  // namespace scenetest
