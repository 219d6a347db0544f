// OpenCV's OpenCL switch as start-up and the Misc page set it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/analysis/engine/enhance_filters.h"
#include "app/shell/engine/opencl/opencl_choice.h"

namespace {

TEST(OpenClChoiceTest, StartUpSwitchesTheFlagAndNamesTheDevice) {
  ::unsetenv("OPENCV_OPENCL_DEVICE");
  OpenClEnabled = true;
  // Off without a device: the flag goes off and no device is named.
  ApplyStartupOpenCl(false, "");
  EXPECT_FALSE(OpenClEnabled);
  EXPECT_FALSE(OpenClInUse());
  EXPECT_EQ(std::getenv("OPENCV_OPENCL_DEVICE"), nullptr);
  // A stored device goes into OpenCV's variable when OpenCL is there at all.
  ApplyStartupOpenCl(false, ":GPU:Nothing Here");
  if (OpenClQualifies()) {
    ASSERT_NE(std::getenv("OPENCV_OPENCL_DEVICE"), nullptr);
    EXPECT_STREQ(std::getenv("OPENCV_OPENCL_DEVICE"), ":GPU:Nothing Here");
  } else {
    EXPECT_EQ(std::getenv("OPENCV_OPENCL_DEVICE"), nullptr);
  }
  EXPECT_FALSE(OpenClEnabled);
  // Every listed GPU carries the selector OpenCV's variable takes.
  for (const OpenClGpuEntry& gpu : OpenClGpuList()) EXPECT_EQ(gpu.selector, ":GPU:" + gpu.name);
  ::unsetenv("OPENCV_OPENCL_DEVICE");
}

}  // namespace
