#pragma once
// The OpenCL graphics devices for the preferences page, each with the
// selector text OpenCV's device choice understands (":GPU:" + name).

// One pair: the device's name and its selector, both from the C heap.
struct OpenClGpuEntry {
  char* name;
  char* selector;
};

// The device types that count as graphics devices (OpenCV's TYPE_GPU,
// TYPE_DGPU, TYPE_IGPU).
bool IsOpenClGpuType(int type);

// One device as OpenCV lists it, for BuildOpenClGpuList.
struct OpenClDeviceFact {
  int type;
  const char* name;  // may be null (read as empty)
};

// An array of pairs, one per graphics device in the given order, ended by a
// pair of nulls; the caller frees both strings of every pair and then the
// array with free(). Null when no device is a graphics device or the array
// cannot be had. The selector is cut at 511 characters; the name stays whole.
// A string that cannot be copied stays null, which ends the list there.
OpenClGpuEntry* BuildOpenClGpuList(const OpenClDeviceFact* devices, int count);

// The list over every platform and device OpenCV reports, platform order
// first; null when there is no OpenCL graphics device (or OpenCV fails).
OpenClGpuEntry* ListOpenClGpus();

// Frees a list from the two functions above (null is fine).
void FreeOpenClGpuList(OpenClGpuEntry* list);
