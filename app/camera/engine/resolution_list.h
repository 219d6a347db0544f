#pragma once
// The resolution lists of the resolution and trigger panels: which camera
// resolution each list item stands for, and whether a still must come from
// the still path. No wx.
#include <cstdint>
#include <functional>
#include <vector>

struct ResolutionItem {
  int width = 0;
  int height = 0;
  // The camera's resolution index. Failed reads are left out of the list,
  // so an item's position is not its index.
  unsigned index = 0;
};
// Reads indices 0..count-1 with `read` (false: that index is skipped).
std::vector<ResolutionItem> CollectResolutions(unsigned count, const std::function<bool(unsigned, int*, int*)>& read);
// The position of the item for a camera index, or -1.
int PositionOfIndex(const std::vector<ResolutionItem>& items, unsigned index);
// Two of the first `count` entries of a model's table have the same size.
bool HasDuplicateSizes(const uint32_t (*sizes)[2], unsigned count);

// Whether Capture Image must take the still path. `snapOnlyRemembered` is
// the one-still-size camera whose snap list only remembers a choice.
struct SnapSizeQuery {
  bool snapOnlyRemembered = false;
  int snapSelection = -1;
  bool duplicateSizes = false;
  int liveSelection = -1;
  int stillSize[2] = {0, 0};
  int videoSize[2] = {0, 0};
};
bool SnapSizeDifferent(const SnapSizeQuery& q);
