#pragma once
// OpenCV matrices over the pixel rows of a PackedDib. Matrix row i is stored
// row i of the image (row 0 is the bottom row of the picture).
#include <opencv2/core.hpp>

#include "platform/win/dib.h"

namespace cx::multiimage {

// A matrix header over the rows of a 24-bit (CV_8UC3) or 32-bit (CV_8UC4)
// image with a 40-byte header and no colour table, rows starting right after
// the header; no copy is made, so the matrix is valid while the block is.
// Empty for a null image, another depth or header, or a size that is not
// positive.
cv::Mat DibRowsView(PackedDib* dib);
cv::Mat DibRowsView(const PackedDib* dib);

}  // namespace cx::multiimage
