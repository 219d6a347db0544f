#include "app/shell/engine/opencl/opencl_choice.h"

#include <opencv2/core/ocl.hpp>

#include <cstdlib>

#include "app/analysis/engine/enhance_filters.h"

bool OpenClQualifies() {
  try {
    return cv::ocl::haveOpenCL();
  } catch (const cv::Exception&) {
    return false;
  }
}

std::vector<OpenClGpuEntry> OpenClGpuList() {
  std::vector<OpenClGpuEntry> list;
  if (!OpenClQualifies()) return list;
  try {
    std::vector<cv::ocl::PlatformInfo> platforms;
    cv::ocl::getPlatfomsInfo(platforms);
    for (const cv::ocl::PlatformInfo& platform : platforms) {
      for (int i = 0; i < platform.deviceNumber(); ++i) {
        cv::ocl::Device device;
        platform.getDevice(device, i);
        if ((device.type() & cv::ocl::Device::TYPE_GPU) == 0) continue;
        const std::string name = device.name();
        list.push_back({name, ":GPU:" + name});
      }
    }
  } catch (const cv::Exception&) {
    list.clear();
  }
  return list;
}

void ApplyStartupOpenCl(bool enabled, const std::string& device) {
  // Off needs no runtime: the OpenCL loader is not even opened then.
  if (!enabled && device.empty()) {
    SwitchOpenCl(false);
    return;
  }
  if (!OpenClQualifies()) return;
  // OpenCV reads the variable when it first makes its context, so it goes in
  // before the switch below can make one.
  if (!device.empty()) ::setenv("OPENCV_OPENCL_DEVICE", device.c_str(), 1);
  SwitchOpenCl(enabled);
}

void SwitchOpenCl(bool on) {
  try {
    cv::ocl::setUseOpenCL(on);
  } catch (const cv::Exception&) {
  }
  OpenClEnabled = on;
}

bool OpenClInUse() {
  if (!OpenClEnabled) return false;
  try {
    return cv::ocl::useOpenCL();
  } catch (const cv::Exception&) {
    return false;
  }
}
