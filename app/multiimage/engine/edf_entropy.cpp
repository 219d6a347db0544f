// Entropy ranking of a focus series: the image whose grey-level entropy is
// most typical of the series becomes the frequency method's reference.
#include "app/multiimage/engine/edf_entropy.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "app/process/engine/dib_mat.h"

namespace {

// Builds a 256-bin grey histogram per image, turns it into Shannon entropy in bits, and returns
// the index nearest the series mean. Entropies 5, 6 and 7.5 have mean 6.17, so index 1 wins. Count
// must be at least 1, which the wrapper checks.
int ImageEntropyRank(const uint8_t* const* rows, int count, int32_t width, int32_t height) {
  std::vector<double> entropy(static_cast<size_t>(count), 0.0);
  for (int i = 0; i < count; ++i) {
    cv::Mat colour = cx::multiimage::PixelsToMat(rows[i], unsigned(width), height);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, bins, ranges, true, false);
    const float pixels = float(grey.rows) * float(grey.cols);
    double h = 0;
    for (int b = 0; b < 256; ++b) {
      // Empty bins are skipped because log(0) would make the sum NaN.
      const float p = hist.at<float>(b) / pixels;
      if (p > 0) h -= double(p * std::log(p)) / std::log(2.0);
    }
    entropy[size_t(i)] = h;
  }
  double mean = 0;
  for (double h : entropy) mean += h;
  mean /= count;
  int best = 0;
  for (int i = 1; i < count; ++i) {
    // Strictly less, so a tie keeps the lower index.
    if (std::fabs(mean - entropy[size_t(i)]) < std::fabs(mean - entropy[size_t(best)])) best = i;
  }
  return best;
}

}  // namespace

int TryImageEntropyRank(const uint8_t* const* rows, int count, int32_t width, int32_t height) {
  if (!rows || count < 1 || width < 1 || height < 1) return -1;
  try {
    return ImageEntropyRank(rows, count, width, height);
  } catch (const cv::Exception& e) {
    // Negative results mean no rank; the job runners then keep their input order and go on.
    return e.code == cv::Error::StsNoMem ? -2 : -1;
  }
}
