// The OpenCL road of the exposure fusion, on the only OpenCL device here:
// PoCL's processor, chosen before OpenCV first looks (this test program
// runs alone, so the choice touches no other test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/core/ocl.hpp>

#include "app/analysis/engine/enhance_filters.h"
#include "app/multiimage/engine/fuse_exposures.h"
#include "panorama_scene.h"

namespace {
const bool kCpuDevice = [] { return ::setenv("OPENCV_OPENCL_DEVICE", ":CPU:", 1) == 0; }();
}  // namespace

TEST(FuseExposuresOpenCl, TheDeviceRoadMatchesTheHostRoadUpToRounding) {
  ASSERT_TRUE(kCpuDevice);
  if (!cv::ocl::haveOpenCL() || !cv::ocl::useOpenCL()) GTEST_SKIP() << "no OpenCL device";
  const cv::Mat picture = scenetest::TexturedPicture(256, 192, 13);
  std::vector<scenetest::DibPtr> series;
  for (const cv::Mat& m : scenetest::Bracket(picture, {0.25, 1, 4})) series.push_back(scenetest::ToDib(m));
  const auto images = scenetest::Pointers(series);
  OpenClEnabled = false;
  scenetest::DibPtr host(FuseExposures(images.data(), unsigned(images.size())));
  OpenClEnabled = true;
  scenetest::DibPtr device(FuseExposures(images.data(), unsigned(images.size())));
  OpenClEnabled = false;
  ASSERT_TRUE(host);
  ASSERT_TRUE(device);
  EXPECT_LE(cv::norm(scenetest::FromDib(host.get()), scenetest::FromDib(device.get()), cv::NORM_INF), 2);
  EXPECT_EQ(0, device->biXPelsPerMeter);
}
