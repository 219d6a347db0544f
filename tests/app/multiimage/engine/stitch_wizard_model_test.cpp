/*
 * Checks the model behind the stitch wizard without any window: stored settings, image selection,
 * captured frames and thumbnail geometry. The profile tests pass an in-memory key/value section
 * through the read and write calls, so clamping, defaults and the round trip are visible in the
 * resulting StitchOptions. The selection tests work on lists of named slots, where order and
 * identity matter but no picture is needed. The frame tests allocate real bitmaps because they are
 * about who frees them. Thumbnail sizes are plain arithmetic and are compared with worked numbers.
 */
#include "app/multiimage/engine/stitch_wizard_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/win/dib.h"

namespace {

// A profile section in memory.
struct FakeSection {
  std::map<std::string, int32_t> values;
  // The returned function keeps a pointer to this section, so it must not be called once the
  // section is gone. A temporary FakeSection{} passed to Read lives until the whole expression
  // ends, which covers both reads.
  StitchProfileRead Reader() const {
    return [this](const char* key, int32_t def) {
      auto it = values.find(key);
      return it == values.end() ? def : it->second;
    };
  }
  StitchProfileWrite Writer() {
    return [this](const char* key, int32_t v) { values[key] = v; };
  }
};

// The finder is set before the slider read because the default match confidence depends on it: 65
// for finder 0, 30 for finder 1. Setting it again between the two reads makes the slider read see
// the requested finder whatever the first read left in the options.
StitchOptions Read(const FakeSection& s, int32_t featureFinder = 0) {
  StitchOptions o;
  o.featureFinder = featureFinder;
  ReadStitchChoices(s.Reader(), o);
  o.featureFinder = featureFinder;
  ReadStitchSliders(s.Reader(), o);
  return o;
}

TEST(StitchProfileTest, StoredValuesAreClampedIntoTheControlsRanges) {
  const struct {
    const char* key;
    int32_t stored;
    // A pointer to member lets each row name the field it checks, so one loop serves choices and
    // sliders alike.
    int32_t StitchOptions::*field;
    int32_t shown;
  } cases[] = {
      {"Wraptype", 9, &StitchOptions::warpType, 6},     // transverse Mercator
      {"Wraptype", -3, &StitchOptions::warpType, 0},
      {"Wraptype", 2, &StitchOptions::warpType, 2},
      {"Direction", 5, &StitchOptions::direction, 2},
      {"SeamFinder", 7, &StitchOptions::seamFinder, 3},
      {"ExposureCompensation", 3, &StitchOptions::exposureCompensation, 2},
      {"BundleAdjust", 2, &StitchOptions::bundleAdjust, 1},
      {"BundleAdjust", -1, &StitchOptions::bundleAdjust, 0},
      {"matchconf", 0, &StitchOptions::matchConf, 1},
      {"matchconf", 101, &StitchOptions::matchConf, 100},
      {"confthresh", -7, &StitchOptions::confThresh, 1},
      {"matchstrength", 150, &StitchOptions::matchStrength, 100},
      {"matchstrength", -1, &StitchOptions::matchStrength, 0},
      {"blendstrength", 0, &StitchOptions::blendStrength, 0},  // kept: the engine reads it as 5
      {"blendstrength", 1000, &StitchOptions::blendStrength, 100},
  };
  for (const auto& c : cases) {
    // A fresh section holding a single key keeps the rows independent; the other fields fall back
    // to their defaults.
    FakeSection s;
    s.values[c.key] = c.stored;
    EXPECT_EQ(c.shown, Read(s).*c.field) << c.key << " " << c.stored;
  }
}

TEST(StitchProfileTest, AnEmptySectionGivesTheDefaultsAndMatchConfidenceFollowsTheFinder) {
  const StitchOptions o = Read(FakeSection{});
  EXPECT_EQ(0, o.direction);
  EXPECT_EQ(1, o.warpType);
  EXPECT_EQ(2, o.seamFinder);
  EXPECT_EQ(2, o.exposureCompensation);
  EXPECT_EQ(0, o.bundleAdjust);
  EXPECT_EQ(65, o.matchConf);
  EXPECT_EQ(100, o.confThresh);
  EXPECT_EQ(25, o.matchStrength);
  EXPECT_EQ(5, o.blendStrength);
  EXPECT_EQ(0, o.featureFinder);
  EXPECT_EQ(30, Read(FakeSection{}, 1).matchConf);
  StitchOptions d;
  // The finder has to be in place before the defaults are asked for, as they are chosen from it.
  // The result must agree with reading an empty section for the same finder, 30 in both cases.
  d.featureFinder = 1;
  DefaultStitchSliders(d);
  EXPECT_EQ(30, d.matchConf);
}

TEST(StitchProfileTest, WritingStoresTheNineKeysAndReadsBackTheSame) {
  // Each value set here is in range and differs from its default (42 against 65 for match
  // confidence, 0 against 5 for blend strength), so a key lost in writing or reading would come
  // back as the default and fail.
  StitchOptions o;
  o.direction = 1;
  o.warpType = 6;
  o.seamFinder = 0;
  o.exposureCompensation = 1;
  o.bundleAdjust = 1;
  o.matchConf = 42;
  o.confThresh = 77;
  o.matchStrength = 0;
  o.blendStrength = 0;
  FakeSection s;
  WriteStitchChoices(s.Writer(), o);
  WriteStitchSliders(s.Writer(), o);
  // Nine entries in all, with each of the nine names found below, means the two writers store
  // these keys and no others.
  EXPECT_EQ(9u, s.values.size());
  for (const char* key : {"Direction", "Wraptype", "SeamFinder", "ExposureCompensation", "BundleAdjust",
                          "matchconf", "confthresh", "matchstrength", "blendstrength"})
    EXPECT_EQ(1u, s.values.count(key)) << key;
  const StitchOptions back = Read(s);
  for (const StitchChoiceInfo& c : StitchChoices()) EXPECT_EQ(o.*c.field, back.*c.field) << c.key;
  for (const StitchSliderInfo& c : StitchSliders()) EXPECT_EQ(o.*c.field, back.*c.field) << c.key;
  // Defaults restore every value of each page.
  DefaultStitchChoices(o);
  DefaultStitchSliders(o);
  const StitchOptions fresh = Read(FakeSection{});
  for (const StitchChoiceInfo& c : StitchChoices()) EXPECT_EQ(fresh.*c.field, o.*c.field) << c.key;
  for (const StitchSliderInfo& c : StitchSliders()) EXPECT_EQ(fresh.*c.field, o.*c.field) << c.key;
}

TEST(StitchProfileTest, ChoicesListTheirItemsInTheOrderOfTheirValues) {
  const auto& c = StitchChoices();
  // ASSERT rather than EXPECT, because the lines below index into the list and would run past its
  // end if it were shorter.
  ASSERT_EQ(5u, c.size());
  EXPECT_EQ(3u, c[0].items.size());
  ASSERT_EQ(7u, c[1].items.size());
  EXPECT_STREQ("ids_corvalux_stitch_transversemercator", c[1].items[6]);
  EXPECT_STREQ("ids_corvalux_stitch_seam_finder_graph_cut_color_grad", c[2].items[3]);
  EXPECT_STREQ("ids_corvalux_stitch_ec_bg", c[3].items[2]);
  EXPECT_STREQ("ids_corvalux_stitch_ba_reproj", c[4].items[1]);
  // False gives a page with all three buttons on; true turns Back off and leaves Next and Finish.
  const StitchWizardButtons second = StitchOptionPageButtons(false);
  EXPECT_TRUE(second.back && second.next && second.finish);
  const StitchWizardButtons first = StitchOptionPageButtons(true);
  EXPECT_FALSE(first.back);
  EXPECT_TRUE(first.next && first.finish);
}

class StitchSelectionTest : public ::testing::Test {
 protected:
  // Each candidate points to its own slot; the slots stay null, since only their addresses serve
  // as identity. A second call reassigns slots_, so candidates from an earlier call must not be
  // used after it.
  std::vector<ImageCandidate> Windows(size_t n) {
    slots_.assign(n, nullptr);
    std::vector<ImageCandidate> out;
    for (size_t i = 0; i < n; ++i) out.push_back({std::string(1, char('a' + i)), &slots_[i]});
    return out;
  }
  // Joins the one-letter names so that a single comparison checks both the members and their
  // order.
  static std::string Names(const std::vector<ImageCandidate>& list) {
    std::string s;
    for (const ImageCandidate& c : list) s += c.name;
    return s;
  }
  std::vector<PackedDib*> slots_;
};

TEST_F(StitchSelectionTest, AWindowIsChosenOnceWhicheverButtonAddsIt) {
  StitchImageSelection s(Windows(4));
  // Picked as 2 then 0, yet the result is "ac": one batch is added in list order, not in picking
  // order.
  s.Add({2, 0});
  EXPECT_EQ("ac", Names(s.Selected()));
  // Entries already chosen keep their places and the missing b and d go to the end, hence "acbd"
  // and not "abcd".
  s.AddAll();
  EXPECT_EQ("acbd", Names(s.Selected()));
  s.Add({1, 1, 3});
  EXPECT_EQ(4u, s.Selected().size());
  // Two entries of the same window (a title and a path) are one window.
  std::vector<ImageCandidate> twice = Windows(1);
  // The same slot under another name: two entries are offered but one is selected, so windows are
  // told apart by image and not by name.
  twice.push_back({"same window", twice[0].image});
  StitchImageSelection t(twice);
  t.AddAll();
  EXPECT_EQ(1u, t.Selected().size());
}

TEST_F(StitchSelectionTest, RemoveTakesThePickedEntriesWhateverTheOrderOfPicking) {
  StitchImageSelection s(Windows(5));
  s.AddAll();
  // Unsorted picks, with 2 repeated and 17 beyond the five entries. Erasing one at a time in this
  // order would go wrong: once e and a are gone, index 2 is d instead of c.
  s.Remove({4, 0, 2, 2, 17});
  EXPECT_EQ("bd", Names(s.Selected()));
  s.Clear();
  EXPECT_TRUE(s.Selected().empty());
}

TEST_F(StitchSelectionTest, NextNeedsTwoImagesAndButtonsFollowTheLists) {
  std::vector<ImageCandidate> offered = Windows(3);
  offered[1].name.clear();  // not offered
  StitchImageSelection s(offered);
  EXPECT_EQ("ac", Names(s.Available()));
  const struct {
    const char* what;
    std::vector<int> add;
    bool availablePicked, selectedPicked;
    StitchListButtons want;
  } cases[] = {
      {"nothing chosen", {}, false, false, {false, true, false, false, false}},
      {"one chosen, one picked", {0}, true, true, {true, true, true, true, false}},
      {"two chosen", {1}, false, false, {false, true, false, true, true}},
  };
  // The rows share one selection and must run in this order, as their additions build up to zero,
  // one and two images. Indexes refer to the list without the unnamed entry, and it does not
  // shrink as images are chosen: 1 in the last row is c.
  for (const auto& c : cases) {
    s.Add(c.add);
    const StitchListButtons b = s.Buttons(c.availablePicked, c.selectedPicked);
    EXPECT_EQ(c.want.add, b.add) << c.what;
    EXPECT_EQ(c.want.addAll, b.addAll) << c.what;
    EXPECT_EQ(c.want.remove, b.remove) << c.what;
    EXPECT_EQ(c.want.clear, b.clear) << c.what;
    EXPECT_EQ(c.want.next, b.next) << c.what;
  }
}

TEST(StitchFramesTest, FramesAreOwnedUntilTakenAndDeletingTheLastDisablesReset) {
  StitchFrameList frames;
  EXPECT_FALSE(frames.Append(nullptr));
  EXPECT_EQ("0", frames.CountText());
  EXPECT_FALSE(frames.ResetEnabled());
  ASSERT_TRUE(frames.Append(CreateDib(8, 6, 24)));
  ASSERT_TRUE(frames.Append(CreateDib(8, 6, 24)));
  EXPECT_TRUE(frames.NextEnabled());
  EXPECT_EQ("2", frames.CountText());
  // With two frames the valid indexes are 0 and 1, so one past the end and a negative index are
  // both refused.
  EXPECT_FALSE(frames.Delete(2));  // no current item: nothing freed
  EXPECT_FALSE(frames.Delete(-1));
  EXPECT_TRUE(frames.Delete(0));
  EXPECT_FALSE(frames.NextEnabled());
  EXPECT_TRUE(frames.ResetEnabled());
  // Index 0 again: the second frame moved down when the first was deleted.
  EXPECT_TRUE(frames.Delete(0));
  EXPECT_FALSE(frames.ResetEnabled());
  EXPECT_EQ("0", frames.CountText());
  // Taken frames are the taker's; Reset and the destructor free the rest
  // (the leak checker holds both to it).
  frames.Append(CreateDib(4, 4, 24));
  frames.Append(CreateDib(4, 4, 24));
  // Take leaves the list empty and hands over ownership, so the test must free these frames
  // itself.
  std::vector<PackedDib*> taken = frames.Take();
  EXPECT_EQ(2u, taken.size());
  EXPECT_EQ(0u, frames.Count());
  for (PackedDib* f : taken) std::free(f);
  frames.Append(CreateDib(4, 4, 24));
  frames.Reset();
  EXPECT_EQ(0u, frames.Count());
  frames.Append(CreateDib(4, 4, 24));
}

TEST(StitchFramesTest, ThumbnailsKeepThePictureAspectAndWaitForAPictureSize) {
  // The margin is 2 pixels at 96 dpi and grows with the resolution; 120 dpi gives 2.5, which
  // rounds up to 3.
  const struct {
    int32_t dpi, margin;
  } margins[] = {{96, 2}, {144, 3}, {192, 4}, {120, 3}};
  for (const auto& m : margins) EXPECT_EQ(m.margin, StitchThumbMargin(m.dpi)) << m.dpi;
  // Both zero sides are tried because they would fail differently: a zero width would divide by
  // zero, while a zero height would give an item of just the two margins, 4 pixels.
  const struct {
    int32_t client, margin, w, h, height;
  } items[] = {
      {200, 2, 640, 480, 151},  // 196 x 480 / 640 + 4
      {200, 2, 480, 640, 265},  // 196 x 640 / 480 = 261.33, rounded + 4
      {200, 2, 0, 480, 17},     // no picture yet: the default height
      {200, 2, 640, 0, 17},
  };
  for (const auto& i : items)
    EXPECT_EQ(i.height, StitchThumbItemHeight(i.client, i.margin, i.w, i.h, 17)) << i.w << "x" << i.h;
}

}  // namespace
