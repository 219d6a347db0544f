#include "app/shell/engine/opencl/opencl_choice.h"

#include <opencv2/core/ocl.hpp>

#include <cstdlib>

#include "app/analysis/engine/enhance_filters.h"
#include "app/multiimage/engine/opencl_gpus.h"

bool OpenClQualifies() {
  try {
    return cv::ocl::haveOpenCL();
  } catch (const cv::Exception&) {
    return false;
  }
}

std::vector<OpenClGpuChoice> OpenClGpuChoices(const OpenClGpuEntry* list) {
  std::vector<OpenClGpuChoice> choices;
  for (const OpenClGpuEntry* e = list; e && e->name; ++e)
    choices.push_back({e->name, e->selector ? e->selector : ""});
  return choices;
}

std::vector<OpenClGpuChoice> OpenClGpuList() {
  if (!OpenClQualifies()) return {};
  OpenClGpuEntry* list = ListOpenClGpus();
  std::vector<OpenClGpuChoice> choices = OpenClGpuChoices(list);
  FreeOpenClGpuList(list);
  return choices;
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
