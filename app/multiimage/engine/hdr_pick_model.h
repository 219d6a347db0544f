#pragma once
// The HDR picker's rules apart from its window: the open images offered,
// the series chosen (in the order added), sizes that must agree with the
// first chosen, and which buttons may be used. No wx.
#include <optional>
#include <string>
#include <vector>

#include "platform/win/dib.h"

// An open image window offered to the picker: its display name and the
// address of the window's image pointer, read whenever the image is needed.
struct HdrPickEntry {
  std::string name;  // UTF-8
  PackedDib* const* image = nullptr;
  PackedDib* Image() const { return image ? *image : nullptr; }
};

class HdrPickModel {
 public:
  explicit HdrPickModel(std::vector<HdrPickEntry> available) : available_(std::move(available)) {}

  const std::vector<HdrPickEntry>& Available() const { return available_; }
  const std::vector<HdrPickEntry>& Selected() const { return selected_; }

  // Adds the available entries at `indices` (list order). With nothing
  // chosen yet the first is taken without a check; each further one must
  // have the width and height of the first chosen image, else the adding
  // stops there and the answer is that entry's name (those before it stay
  // added). An entry whose image is chosen already is skipped, as is one
  // whose window has no image any more.
  std::optional<std::string> Add(const std::vector<int>& indices);
  std::optional<std::string> AddAll();
  // Removes the chosen entries at `indices`, whatever their order.
  void Remove(std::vector<int> indices);
  void Clear() { selected_.clear(); }

  struct Buttons {
    bool add, addAll, remove, clear, ok;
  };
  Buttons ButtonStates(bool availableHasSelection, bool selectedHasSelection) const;

 private:
  std::vector<HdrPickEntry> available_;
  std::vector<HdrPickEntry> selected_;
};

// The file-open filter of Image Stacking: the video patterns under
// `videoText`, then every file under `allText`.
std::string StackingVideoFilter(const std::string& videoText, const std::string& allText);
