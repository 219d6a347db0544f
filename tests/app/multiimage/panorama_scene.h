#pragma once
// Generated scenes for the stitching, fusion and stacking tests and benches:
// a textured picture cut into overlapping tiles with their true places, an
// exposure-bracketed series of one picture, and noisy shifted frames.
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/win/dib.h"

namespace scenetest {

// A deterministic picture full of corners and edges (shapes of many
// colours over a gradient, light noise): what feature matching needs.
cv::Mat TexturedPicture(int width, int height, uint32_t seed);

struct Tile {
  cv::Mat pixels;   // CV_8UC3
  cv::Point place;  // top-left corner in the picture
};

// cols x rows tiles of equal size that overlap their neighbours by
// `overlap` (0..1) of a tile's size, covering the whole picture.
std::vector<Tile> CutTiles(const cv::Mat& picture, int cols, int rows, double overlap);

// Tiles that share no pixel: the picture cut into cols x rows pieces with a
// gap of `gap` pixels between them, every piece scrambled enough that no
// feature repeats.
std::vector<Tile> DisjointTiles(const cv::Mat& picture, int cols, int rows);

// Exposures of a picture: each value scaled by `gains` (x 1/4, x 1, x 4...)
// and clipped to 0..255.
std::vector<cv::Mat> Bracket(const cv::Mat& picture, const std::vector<double>& gains);

struct DibFree {
  void operator()(PackedDib* p) const;
};
using DibPtr = std::unique_ptr<PackedDib, DibFree>;

// A 24-bit image of a CV_8UC3 matrix (row i of the matrix is stored row i).
DibPtr ToDib(const cv::Mat& m);
// An 8-bit image with the grey ramp of a CV_8UC1 matrix.
DibPtr ToGreyDib(const cv::Mat& grey);
cv::Mat FromDib(const PackedDib* dib);

std::vector<const PackedDib*> Pointers(const std::vector<DibPtr>& images);

}  // namespace scenetest
