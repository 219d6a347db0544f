/*
 * Builds and searches the list that ties list rows to camera resolution indices, and decides from
 * selections and sizes whether a still needs its own path.
 */
#include "app/camera/engine/resolution_list.h"

std::vector<ResolutionItem> CollectResolutions(unsigned count, const std::function<bool(unsigned, int*, int*)>& read) {
  std::vector<ResolutionItem> items;
  // Model tables hold at most a few dozen sizes; a wild count from a
  // failing camera must not run for ever.
  if (count > 64) count = 64;
  for (unsigned i = 0; i < count; ++i) {
    int w = 0, h = 0;
    // Keeps the camera's index: if index 1 of three fails, positions 0 and 1 hold indices 0 and 2.
    if (read && read(i, &w, &h)) items.push_back({w, h, i});
  }
  return items;
}

int PositionOfIndex(const std::vector<ResolutionItem>& items, unsigned index) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].index == index) return static_cast<int>(i);
  return -1;
}

bool HasDuplicateSizes(const uint32_t (*sizes)[2], unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    for (unsigned j = i + 1; j < count; ++j)
      if (sizes[i][0] == sizes[j][0] && sizes[i][1] == sizes[j][1]) return true;
  return false;
}

bool SnapSizeDifferent(const SnapSizeQuery& q) {
  if (q.snapOnlyRemembered) {
    if (q.snapSelection > 0) return false;
  } else if (q.duplicateSizes && q.liveSelection != q.snapSelection) {
    // Entries of equal size cannot be told apart by their dimensions, so differing selections
    // decide.
    return true;
  }
  return q.stillSize[0] != 0 && q.stillSize[1] != 0 &&
         (q.stillSize[0] != q.videoSize[0] || q.stillSize[1] != q.videoSize[1]);
}
