/*
 * Builds a C-heap array of name and selector pairs for the graphics devices OpenCV reports.
 * ListOpenClGpus collects type and name from every platform, BuildOpenClGpuList filters and copies
 * them, and FreeOpenClGpuList walks to the closing pair of nulls. Nothing is shared between calls.
 */
#include "app/multiimage/engine/opencl_gpus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <opencv2/core/ocl.hpp>
#include <string>
#include <vector>

bool IsOpenClGpuType(int type) {
  return type == cv::ocl::Device::TYPE_GPU || type == cv::ocl::Device::TYPE_DGPU ||
         type == cv::ocl::Device::TYPE_IGPU;
}

OpenClGpuEntry* BuildOpenClGpuList(const OpenClDeviceFact* devices, int count) {
  int gpus = 0;
  for (int i = 0; i < count; ++i)
    if (IsOpenClGpuType(devices[i].type)) ++gpus;
  if (gpus == 0) return nullptr;
  // One pair more than there are graphics devices, zeroed by calloc, so the closing nulls need no
  // write: 2 graphics devices among 3 give an array of 3 pairs.
  auto* list = static_cast<OpenClGpuEntry*>(std::calloc(size_t(gpus) + 1, sizeof(OpenClGpuEntry)));
  if (!list) return nullptr;
  int k = 0;
  for (int i = 0; i < count; ++i) {
    if (!IsOpenClGpuType(devices[i].type)) continue;
    const char* name = devices[i].name ? devices[i].name : "";
    // The selector buffer holds 511 characters and its end.
    char selector[512];
    std::snprintf(selector, sizeof selector, ":GPU:%s", name);
    list[k].name = ::strdup(name);
    list[k].selector = ::strdup(selector);
    ++k;
  }
  return list;
}

OpenClGpuEntry* ListOpenClGpus() {
  try {
    std::vector<cv::ocl::PlatformInfo> platforms;
    cv::ocl::getPlatfomsInfo(platforms);
    std::vector<std::string> names;
    std::vector<int> types;
    for (const cv::ocl::PlatformInfo& platform : platforms) {
      for (int d = 0; d < platform.deviceNumber(); ++d) {
        cv::ocl::Device device;
        platform.getDevice(device, d);
        types.push_back(device.type());
        names.push_back(device.name());
      }
    }
    std::vector<OpenClDeviceFact> facts;
    // The c_str() pointers are taken only now that names has stopped growing; a push_back that
    // moved the strings would leave earlier pointers dangling.
    for (size_t i = 0; i < names.size(); ++i) facts.push_back({types[i], names[i].c_str()});
    return BuildOpenClGpuList(facts.data(), int(facts.size()));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void FreeOpenClGpuList(OpenClGpuEntry* list) {
  if (!list) return;
  // Either string keeps the walk going, so a pair with one failed copy is still freed.
  for (OpenClGpuEntry* e = list; e->name || e->selector; ++e) {
    std::free(e->name);
    std::free(e->selector);
  }
  std::free(list);
}
