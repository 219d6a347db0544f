#pragma once
// The stitching wizard apart from its windows: the settings of profile
// section `Stitch` with their ranges, defaults and clamps, the choices and
// sliders of the two option pages, the image page's two lists and the video
// page's snapped frames. The wizard's pages (app/multiimage/ui) forward their
// events here. No wx here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/multiimage/engine/image_candidate.h"
#include "app/multiimage/engine/stitch_options.h"

inline constexpr const char* kStitchSection = "Stitch";

// One combo box of the first option page: its control, caption, profile key,
// default and the text keys of its items in order (the item's index is the
// value).
struct StitchChoiceInfo {
  int comboId;
  const char* caption;
  const char* key;
  int32_t defaultValue;
  std::vector<const char*> items;
  int32_t StitchOptions::*field;
};
const std::vector<StitchChoiceInfo>& StitchChoices();

// One slider of the second option page.
struct StitchSliderInfo {
  int sliderId;
  int valueLabelId;
  const char* caption;
  const char* key;
  int32_t low;
  int32_t high;
  int32_t StitchOptions::*field;
};
const std::vector<StitchSliderInfo>& StitchSliders();
// A slider's default: matchconf 30 with finder kind 1, else 65; the others
// 100, 25 and 5.
int32_t StitchSliderDefault(const StitchSliderInfo& slider, int32_t featureFinder);

using StitchProfileRead = std::function<int32_t(const char* key, int32_t defaultValue)>;
using StitchProfileWrite = std::function<void(const char* key, int32_t value)>;

// The first page's five values, read with their defaults and clamped into
// their item range (a stored Wraptype of 9 gives 6).
void ReadStitchChoices(const StitchProfileRead& read, StitchOptions& options);
// The second page's four values, clamped (a stored matchconf of 0 gives 1).
void ReadStitchSliders(const StitchProfileRead& read, StitchOptions& options);
void WriteStitchChoices(const StitchProfileWrite& write, const StitchOptions& options);
void WriteStitchSliders(const StitchProfileWrite& write, const StitchOptions& options);
// "Defaults" of each page.
void DefaultStitchChoices(StitchOptions& options);
void DefaultStitchSliders(StitchOptions& options);

// The wizard buttons a page asks for.
struct StitchWizardButtons {
  bool back = false;
  bool next = false;
  bool finish = false;
};
// The first option page: Back, Next and Finish, or Next and Finish when it
// is the sheet's first page.
StitchWizardButtons StitchOptionPageButtons(bool firstPage);

// ---------------------------------------------------------------- image page

struct StitchListButtons {
  bool add = false;
  bool addAll = false;
  bool remove = false;
  bool clear = false;
  bool next = false;  // two or more images chosen
};

class StitchImageSelection {
 public:
  // Entries without a name are not offered.
  explicit StitchImageSelection(std::vector<ImageCandidate> offered);
  const std::vector<ImageCandidate>& Available() const { return available_; }
  const std::vector<ImageCandidate>& Selected() const { return selected_; }
  StitchListButtons Buttons(bool availablePicked, bool selectedPicked) const;
  // `picked`: list indices. A window already chosen is not added again.
  void Add(const std::vector<int>& picked);
  void AddAll();
  void Remove(const std::vector<int>& picked);
  void Clear();

 private:
  void Append(const ImageCandidate& c);
  std::vector<ImageCandidate> available_;
  std::vector<ImageCandidate> selected_;
};

// ---------------------------------------------------------------- video page

// The frames snapped from a live window (24-bit blocks, freed with free()),
// owned until the job takes them.
class StitchFrameList {
 public:
  StitchFrameList() = default;
  ~StitchFrameList();
  StitchFrameList(const StitchFrameList&) = delete;
  StitchFrameList& operator=(const StitchFrameList&) = delete;

  // Takes ownership; a null frame is not added (false).
  bool Append(PackedDib* frame);
  void Reset();
  // Frees and removes one frame; false when there is none at `index`.
  bool Delete(int index);
  size_t Count() const { return frames_.size(); }
  const PackedDib* At(size_t index) const { return index < frames_.size() ? frames_[index] : nullptr; }
  // The frames go to the caller, who frees them; the list is empty after.
  std::vector<PackedDib*> Take();

  bool NextEnabled() const { return frames_.size() >= 2; }
  bool ResetEnabled() const { return !frames_.empty(); }
  std::string CountText() const;  // "%u"

 private:
  std::vector<PackedDib*> frames_;
};

// The thumbnail margin for a screen resolution: MulDiv(2, dpi, 96).
int32_t StitchThumbMargin(int32_t dpi);
// A list item's height: the client width less both margins scaled to the
// picture's aspect ratio, plus both margins; `defaultHeight` while the
// picture size is not known (either side 0).
int32_t StitchThumbItemHeight(int32_t clientWidth, int32_t margin, int32_t pictureWidth, int32_t pictureHeight,
                              int32_t defaultHeight);
