/*
 * Holds the stitching wizard's state as plain data, so the pages only forward their events. Two
 * static tables tie controls to a profile key, a range or item list and, through a member pointer,
 * a StitchOptions field; reading, writing and resetting are loops over those tables. Choices have
 * to be read before sliders, because the finder kind decides one slider's default. The image page
 * copies entries from an offered list to a chosen one, and the frame list owns malloc'd blocks
 * until they are deleted, reset or taken.
 */
#include "app/multiimage/engine/stitch_wizard_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/win/win_types.h"

// An item's position is the value saved in the profile, so inserting or reordering items changes
// what stored settings mean; add new ones at the end. A default has to be a valid index, since
// DefaultStitchChoices stores it without a clamp.
const std::vector<StitchChoiceInfo>& StitchChoices() {
  static const std::vector<StitchChoiceInfo> choices = {
      {1143, "Panorama Straighten:", "Direction", 0,
       {"ids_corvalux_stitch_horz", "ids_corvalux_stitch_vert", "ids_corvalux_stitch_none"},
       &StitchOptions::direction},
      {1147, "Projection Type:", "Wraptype", 1,
       {"ids_corvalux_stitch_plane", "ids_corvalux_stitch_cylindrical", "ids_corvalux_stitch_spherical",
        "ids_corvalux_stitch_fisheye", "ids_corvalux_stitch_stereographic", "ids_corvalux_stitch_mercator",
        "ids_corvalux_stitch_transversemercator"},
       &StitchOptions::warpType},
      {1152, "Seam Finder:", "SeamFinder", 2,
       {"ids_corvalux_stitch_none", "ids_corvalux_stitch_seam_finder_voronoi",
        "ids_corvalux_stitch_seam_finder_graph_cut_color", "ids_corvalux_stitch_seam_finder_graph_cut_color_grad"},
       &StitchOptions::seamFinder},
      {1156, "Exposure Compensation:", "ExposureCompensation", 2,
       {"ids_corvalux_stitch_none", "ids_corvalux_stitch_ec_gain", "ids_corvalux_stitch_ec_bg"},
       &StitchOptions::exposureCompensation},
      {1160, "Bundle Adjust:", "BundleAdjust", 0, {"ids_corvalux_stitch_ba_ray", "ids_corvalux_stitch_ba_reproj"},
       &StitchOptions::bundleAdjust},
  };
  return choices;
}

// The bounds are the ones ReadStitchSliders clamps to. Defaults are not in the table because the
// one for matchconf depends on the finder kind.
const std::vector<StitchSliderInfo>& StitchSliders() {
  static const std::vector<StitchSliderInfo> sliders = {
      {1421, 1141, "Match Confidence:", "matchconf", 1, 100, &StitchOptions::matchConf},
      {1423, 1177, "Panorama Confidence:", "confthresh", 1, 100, &StitchOptions::confThresh},
      {1425, 1182, "Match Strength:", "matchstrength", 0, 100, &StitchOptions::matchStrength},
      {1426, 1145, "Blend Strength:", "blendstrength", 0, 100, &StitchOptions::blendStrength},
  };
  return sliders;
}

// The slider is recognised by the field it writes, not by its control id. Whatever matches no
// branch gets 5, the blend strength's default, so a new slider needs a branch of its own.
int32_t StitchSliderDefault(const StitchSliderInfo& slider, int32_t featureFinder) {
  if (slider.field == &StitchOptions::matchConf) return featureFinder == 1 ? 30 : 65;
  if (slider.field == &StitchOptions::confThresh) return 100;
  if (slider.field == &StitchOptions::matchStrength) return 25;
  return 5;
}

// The upper bound follows the item list: SeamFinder has four items, so a stored 7 becomes 3 and a
// stored -1 becomes 0.
void ReadStitchChoices(const StitchProfileRead& read, StitchOptions& options) {
  for (const StitchChoiceInfo& c : StitchChoices())
    options.*c.field = std::clamp<int32_t>(read(c.key, c.defaultValue), 0, int32_t(c.items.size()) - 1);
  // The finder kind is set here, not read from the profile. A ReadStitchSliders call that follows
  // therefore falls back to 65 for matchconf, not 30.
  options.featureFinder = 0;
}

void ReadStitchSliders(const StitchProfileRead& read, StitchOptions& options) {
  for (const StitchSliderInfo& s : StitchSliders())
    options.*s.field = std::clamp(read(s.key, StitchSliderDefault(s, options.featureFinder)), s.low, s.high);
}

void WriteStitchChoices(const StitchProfileWrite& write, const StitchOptions& options) {
  for (const StitchChoiceInfo& c : StitchChoices()) write(c.key, options.*c.field);
}

void WriteStitchSliders(const StitchProfileWrite& write, const StitchOptions& options) {
  for (const StitchSliderInfo& s : StitchSliders()) write(s.key, options.*s.field);
}

// The finder kind has no row in the table, so it keeps its value here.
void DefaultStitchChoices(StitchOptions& options) {
  for (const StitchChoiceInfo& c : StitchChoices()) options.*c.field = c.defaultValue;
}

void DefaultStitchSliders(StitchOptions& options) {
  for (const StitchSliderInfo& s : StitchSliders()) options.*s.field = StitchSliderDefault(s, options.featureFinder);
}

StitchWizardButtons StitchOptionPageButtons(bool firstPage) { return {!firstPage, true, true}; }

// ---------------------------------------------------------------- image page

StitchImageSelection::StitchImageSelection(std::vector<ImageCandidate> offered) {
  // Dropping nameless entries shifts the positions: the indices given to Add count within
  // available_, not within the offered list.
  for (ImageCandidate& c : offered)
    if (!c.name.empty()) available_.push_back(std::move(c));
}

// The values are positional and must follow the field order of StitchListButtons. Add All stays
// enabled even when everything is chosen already; Append then skips each entry.
StitchListButtons StitchImageSelection::Buttons(bool availablePicked, bool selectedPicked) const {
  return {availablePicked, !available_.empty(), selectedPicked, !selected_.empty(), selected_.size() >= 2};
}

void StitchImageSelection::Append(const ImageCandidate& c) {
  // One window once: the same image pointer is never chosen twice.
  const bool known = std::any_of(selected_.begin(), selected_.end(),
                                 [&](const ImageCandidate& s) { return s.image == c.image; });
  if (!known) selected_.push_back(c);
}

void StitchImageSelection::Add(const std::vector<int>& picked) {
  // Sorting makes the chosen images follow list order whatever the order of picking: {3, 1}
  // appends entry 1, then 3. Repeated indices need no removal, as Append refuses the second.
  std::vector<int> order = picked;
  std::sort(order.begin(), order.end());
  for (int i : order)
    if (i >= 0 && static_cast<size_t>(i) < available_.size()) Append(available_[size_t(i)]);
}

void StitchImageSelection::AddAll() {
  for (const ImageCandidate& c : available_) Append(c);
}

void StitchImageSelection::Remove(const std::vector<int>& picked) {
  std::vector<int> order = picked;
  std::sort(order.begin(), order.end());
  // A repeated index would otherwise erase twice: with {1, 1} the second pass would remove the
  // entry that had just moved into position 1.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // Erasing from the highest index down keeps the lower ones valid, since only later entries move.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (*it >= 0 && static_cast<size_t>(*it) < selected_.size()) selected_.erase(selected_.begin() + *it);
}

void StitchImageSelection::Clear() { selected_.clear(); }

// ---------------------------------------------------------------- video page

StitchFrameList::~StitchFrameList() { Reset(); }

// On true the list will free the block, so it must come from malloc.
bool StitchFrameList::Append(PackedDib* frame) {
  if (!frame) return false;
  frames_.push_back(frame);
  return true;
}

void StitchFrameList::Reset() {
  for (PackedDib* f : frames_) std::free(f);
  frames_.clear();
}

// Later frames move down by one, so indices the caller kept beyond this one are stale.
bool StitchFrameList::Delete(int index) {
  if (index < 0 || static_cast<size_t>(index) >= frames_.size()) return false;
  std::free(frames_[size_t(index)]);
  frames_.erase(frames_.begin() + index);
  return true;
}

std::vector<PackedDib*> StitchFrameList::Take() {
  std::vector<PackedDib*> out;
  // The swap leaves the list without pointers, so the destructor cannot free frames the caller now
  // owns.
  out.swap(frames_);
  return out;
}

std::string StitchFrameList::CountText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(frames_.size()));
  return text;
}

// MulDiv rounds to nearest: 96 dpi gives 2, 120 dpi gives 3 (from 2.5) and 144 dpi gives 3.
int32_t StitchThumbMargin(int32_t dpi) { return MulDiv(2, dpi, 96); }

int32_t StitchThumbItemHeight(int32_t clientWidth, int32_t margin, int32_t pictureWidth, int32_t pictureHeight,
                              int32_t defaultHeight) {
  // A zero width would be the divisor below.
  if (pictureWidth == 0 || pictureHeight == 0) return defaultHeight;
  // With a client width of 200, a margin of 2 and a 640 x 480 picture, 196 * 480 / 640 is 147, and
  // the item is 151 high.
  return MulDiv(clientWidth - 2 * margin, pictureHeight, pictureWidth) + 2 * margin;
}
