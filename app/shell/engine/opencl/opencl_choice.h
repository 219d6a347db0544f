#pragma once
// OpenCV's OpenCL use as the application sets it: at start-up from the
// settings (Settings/Opencl and the device variable for Settings/OpenclDev),
// and from the Misc page of the preferences. No wx here.
#include <string>
#include <vector>

#include "app/shell/engine/preference_rules.h"

// True when OpenCV reports an OpenCL runtime (the system condition the
// start-up and the Misc page share).
bool OpenClQualifies();

struct OpenClGpuEntry;

// The GPU devices of every OpenCL platform OpenCV finds, with the selector
// text OpenCV's device variable takes (":GPU:" and the device name, cut at
// 511 characters): the engines' device list (ListOpenClGpus). Empty when
// there is no OpenCL or no GPU.
std::vector<OpenClGpuChoice> OpenClGpuList();
// The pairs of such a device list up to its first pair without a name.
std::vector<OpenClGpuChoice> OpenClGpuChoices(const OpenClGpuEntry* list);

// Start-up: when OpenCL qualifies, the device variable is set from `device`
// (when not empty, before OpenCV picks a device), OpenCV's OpenCL use is
// switched by `enabled` and the application's flag follows. Nothing else
// happens without OpenCL; switched off without a device, the runtime is
// not asked at all.
void ApplyStartupOpenCl(bool enabled, const std::string& device);

// Switches OpenCV's OpenCL use and the application's flag together.
void SwitchOpenCl(bool on);
// The application's flag set and OpenCV reporting OpenCL in use.
bool OpenClInUse();
