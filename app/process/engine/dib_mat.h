#pragma once
// The bridge between PackedDib blocks (or bare 24-bit pixel rows) and OpenCV
// matrices. With DibToMat and MatToDib matrix row i is stored row i of the
// image, so matrix row 0 is the bottom row of the picture; an engine that
// treats every row alike gets the flip cancelled on the way back. An engine
// whose answer depends on which way up the picture is (a pyramid sampling
// even rows from the top) uses DibToPicture and PictureToDib, whose matrix
// row 0 is the picture's top row, as other programs see the picture.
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

// A new continuous CV_8UC3 matrix (blue, green, red) copied from `height`
// bare 24-bit rows of `width` pixels, 4-byte aligned. Empty for null rows or
// a size that is not positive. Out of memory raises cv::Exception.
cv::Mat PixelsToMat(const uint8_t* rows, unsigned int width, int height);

// A new continuous CV_8UC3 matrix copied from a 24-bit image, or from an
// 8-bit indexed one expanded through its colour table (an index past a short
// table reads black). Empty for a null image, another depth, a header other
// than the 40-byte one, compressed or top-down rows, or an over-large size.
// Out of memory raises cv::Exception.
cv::Mat DibToMat(const PackedDib* image);
// The same with matrix row 0 the picture's top row (the last stored row).
cv::Mat DibToPicture(const PackedDib* image);

// Copies the matrix's rows into caller-owned rows padded to 4 bytes: columns
// x element size bytes a row (a three-channel matrix writes 24-bit rows, a
// one-channel one 8-bit rows). Padding bytes keep what they held. An empty
// matrix or null rows change nothing.
void MatToPixels(const cv::Mat& matrix, uint8_t* rows);

// A new 24-bit image (malloc'd, freed with free()) holding an 8-bit
// three-channel matrix, with the resolution fields of `reference` when one is
// given (0 otherwise). Null for an empty matrix, any other matrix type, a size
// the header cannot describe, or no memory.
PackedDib* MatToDib(const cv::Mat& matrix, const PackedDib* reference = nullptr);
// The same for a matrix whose row 0 is the picture's top row (stored last).
PackedDib* PictureToDib(const cv::Mat& matrix, const PackedDib* reference = nullptr);

}  // namespace cx::multiimage
