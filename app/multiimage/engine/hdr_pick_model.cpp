/*
 * Keeps the series of images picked for fusing and holds newcomers to the first one's size. AddAll
 * goes through Add, so both follow the same checks, while Remove takes positions in the chosen
 * list, not the offered one.
 */
#include "app/multiimage/engine/hdr_pick_model.h"

#include <algorithm>
#include <functional>

std::optional<std::string> HdrPickModel::Add(const std::vector<int>& indices) {
  bool first = true;
  for (int index : indices) {
    if (index < 0 || size_t(index) >= available_.size()) continue;
    const HdrPickEntry& entry = available_[size_t(index)];
    const PackedDib* image = entry.Image();
    if (!image) continue;
    if (first && selected_.empty()) {
      selected_.push_back(entry);
      first = false;
      continue;
    }
    first = false;
    const PackedDib* reference = selected_.empty() ? nullptr : selected_.front().Image();
    if (reference && (image->biWidth != reference->biWidth || image->biHeight != reference->biHeight))
      return entry.name;
    // Identity is the image's address, not the entry's name, so an index given twice is added
    // once.
    const bool chosen = std::any_of(selected_.begin(), selected_.end(),
                                    [&](const HdrPickEntry& e) { return e.Image() == image; });
    if (!chosen) selected_.push_back(entry);
  }
  return std::nullopt;
}

std::optional<std::string> HdrPickModel::AddAll() {
  std::vector<int> all(available_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
  return Add(all);
}

void HdrPickModel::Remove(std::vector<int> indices) {
  // Erasing from the back keeps smaller indices valid: for 0 and 2, erasing 0 first would move
  // entry 2 to 1. Repeats are dropped because a second erase would hit the following entry.
  std::sort(indices.begin(), indices.end(), std::greater<int>());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (int index : indices)
    if (index >= 0 && size_t(index) < selected_.size()) selected_.erase(selected_.begin() + index);
}

HdrPickModel::Buttons HdrPickModel::ButtonStates(bool availableHasSelection, bool selectedHasSelection) const {
  // The last button needs two chosen images, the fewest FuseExposures accepts.
  return {availableHasSelection, !available_.empty(), selectedHasSelection, !selected_.empty(), selected_.size() >= 2};
}

std::string StackingVideoFilter(const std::string& videoText, const std::string& allText) {
  return videoText +
         "|*.wmv;*.asf;*.avi;*.mp4;*.m4v;*.3gp;*.3g2;*.3gp2;*.3gpp;*.mov;*.mkv;*.flv;*.rm;*.rmvb;*.h264;*.h265|" +
         allText + " (*.*)|*.*";
}
