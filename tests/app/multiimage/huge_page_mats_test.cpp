// Large matrices mapped on huge pages inside a scope: which blocks are
// mapped that way, that they hold their pixels, that they are unmapped
// whenever and wherever they are freed, and that nothing else changes.
#include "app/multiimage/engine/huge_page_mats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

using cx::multiimage::HugePageMatBlocksLive;
using cx::multiimage::HugePageMats;
using cx::multiimage::kHugePageMatMinBytes;

namespace {
constexpr int kMiB = 1 << 20;
bool OnHugePageBoundary(const void* p) { return reinterpret_cast<uintptr_t>(p) % (size_t(2) << 20) == 0; }
}  // namespace

TEST(HugePageMats, LargeBlocksMadeInTheScopeAreMappedAndHoldTheirPixels) {
  const struct {
    const char* what;
    int rows, cols, type;
    bool mapped;
  } cases[] = {
      {"just at the threshold", 1, int(kHugePageMatMinBytes), CV_8U, true},
      {"one byte short of it", 1, int(kHugePageMatMinBytes) - 1, CV_8U, false},
      {"a colour picture of 1500 x 1000", 1000, 1500, CV_16SC3, true},
      {"a float weight map not a multiple of 2 MiB", 1234, 1567, CV_32F, true},
      {"a small matrix", 64, 64, CV_8UC3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HugePageMats scope;
    const size_t before = HugePageMatBlocksLive();
    {
      cv::Mat m(c.rows, c.cols, c.type);
      EXPECT_EQ(c.mapped ? before + 1 : before, HugePageMatBlocksLive());
      if (c.mapped) {
        EXPECT_TRUE(OnHugePageBoundary(m.data));
      }
      // Every byte of the block is there to write and read back.
      cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(100));
      const cv::Mat copy = m.clone();
      EXPECT_EQ(0, cv::norm(m, copy, cv::NORM_INF));
      EXPECT_EQ(c.mapped ? before + 2 : before, HugePageMatBlocksLive()) << "the clone is made in the scope too";
    }
    EXPECT_EQ(before, HugePageMatBlocksLive());
  }
}

TEST(HugePageMats, BlocksAreUnmappedWheneverAndWhereverTheyAreFreed) {
  const size_t before = HugePageMatBlocksLive();
  cv::Mat outlives, handedOver;
  {
    const HugePageMats outer;
    {
      const HugePageMats inner;
      outlives.create(3000, 2000, CV_8UC3);
    }
    // The outer scope still maps.
    handedOver.create(3000, 2000, CV_8UC3);
    EXPECT_EQ(before + 2, HugePageMatBlocksLive());
  }
  // Outside any scope: an ordinary allocation.
  cv::Mat outside(3000, 2000, CV_8UC3);
  EXPECT_EQ(before + 2, HugePageMatBlocksLive());
  outlives.setTo(cv::Scalar(1, 2, 3));
  outlives.release();
  EXPECT_EQ(before + 1, HugePageMatBlocksLive());
  std::thread other([m = std::move(handedOver)]() mutable { m.release(); });
  other.join();
  EXPECT_EQ(before, HugePageMatBlocksLive());
}

TEST(HugePageMats, OtherThreadsAndBorrowedPixelsAreLeftAlone) {
  const HugePageMats scope;
  const size_t before = HugePageMatBlocksLive();
  std::thread other([before] {
    cv::Mat m(8 * kMiB, 1, CV_8U);
    EXPECT_EQ(before, HugePageMatBlocksLive());
  });
  other.join();

  // A matrix over pixels it does not own neither maps nor frees them.
  std::vector<uchar> pixels(size_t(6) * kMiB, 9);
  {
    cv::Mat borrowed(1, int(pixels.size()), CV_8U, pixels.data());
    cv::UMat u = borrowed.getUMat(cv::ACCESS_READ);
    EXPECT_EQ(before, HugePageMatBlocksLive());
  }
  EXPECT_EQ(9, pixels.back());
}
