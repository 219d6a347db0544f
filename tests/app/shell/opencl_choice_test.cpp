// OpenCV's OpenCL switch as start-up and the Misc page set it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/analysis/engine/enhance_filters.h"
#include "app/shell/engine/opencl/opencl_choice.h"
#include "app/multiimage/engine/opencl_gpus.h"

#include <opencv2/core/ocl.hpp>
#include <string>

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
  for (const OpenClGpuChoice& gpu : OpenClGpuList()) EXPECT_EQ(gpu.selector, ":GPU:" + gpu.name);
  ::unsetenv("OPENCV_OPENCL_DEVICE");
}

// The Misc page offers what the engines' device list holds: graphics
// devices only, in order, each selector cut where the list cuts it.
TEST(OpenClChoiceTest, ThePreferencesOfferTheEnginesDeviceList) {
  const std::string longName(600, 'n');
  const OpenClDeviceFact devices[] = {{cv::ocl::Device::TYPE_GPU, "First"},
                                      {cv::ocl::Device::TYPE_CPU, "Processor"},
                                      {cv::ocl::Device::TYPE_DGPU, longName.c_str()},
                                      {cv::ocl::Device::TYPE_IGPU, nullptr}};
  OpenClGpuEntry* list = BuildOpenClGpuList(devices, 4);
  ASSERT_NE(list, nullptr);
  const std::vector<OpenClGpuChoice> choices = OpenClGpuChoices(list);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].name, "First");
  EXPECT_EQ(choices[0].selector, ":GPU:First");
  EXPECT_EQ(choices[1].name, longName);
  EXPECT_EQ(choices[1].selector.size(), 511u);
  EXPECT_EQ(choices[1].selector, (":GPU:" + longName).substr(0, 511));
  EXPECT_EQ(choices[2].name, "");
  EXPECT_EQ(choices[2].selector, ":GPU:");
  // A pair whose name could not be copied ends the list there.
  std::free(list[1].name);
  list[1].name = nullptr;
  EXPECT_EQ(OpenClGpuChoices(list).size(), 1u);
  std::free(list[1].selector);
  list[1].selector = nullptr;
  std::free(list[2].name);
  std::free(list[2].selector);
  list[2] = list[3];
  FreeOpenClGpuList(list);
  EXPECT_TRUE(OpenClGpuChoices(nullptr).empty());
}

}  // namespace
