// The HDR picker's rules: sizes that must agree, entries taken once, removal
// of several at once, the buttons; and the stacking command's file filter.
#include "app/multiimage/engine/hdr_pick_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Owns the images the entries point into, so it has to be declared before the model and outlive
// it.
struct Windows {
  std::vector<PackedDib*> images;
  ~Windows() {
    for (PackedDib* p : images) std::free(p);
  }
  std::vector<HdrPickEntry> Offer(const std::vector<std::pair<int, int>>& sizes) {
    // Each entry keeps the address of a slot in this vector. Without the reserve a push_back could
    // move the slots and leave earlier entries dangling. For the same reason Offer is called once
    // per Windows.
    images.reserve(sizes.size());
    std::vector<HdrPickEntry> out;
    for (size_t i = 0; i < sizes.size(); ++i) {
      images.push_back(CreateDib(sizes[i].first, sizes[i].second, 24));
      out.push_back({"image" + std::to_string(i + 1), &images[i]});
    }
    return out;
  }
};

// Keeps the order of the entries, so the comparisons below also check the order of choosing.
std::vector<std::string> Names(const std::vector<HdrPickEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

}  // namespace

TEST(HdrPickModel, ASizeThatDiffersStopsTheAddingAndIsNamed) {
  // B is A with its sides swapped; C differs from A by a single row.
  const std::pair<int, int> A{64, 48}, B{48, 64}, C{64, 49};
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> sizes;
    bool all;
    std::vector<int> picked;
    std::optional<std::string> named;
    std::vector<std::string> chosen;
  } cases[] = {
      {"A, A, B, A picked", {A, A, B, A}, false, {0, 1, 2, 3}, "image3", {"image1", "image2"}},
      {"A, A, B, A all", {A, A, B, A}, true, {}, "image3", {"image1", "image2"}},
      {"height alone differs", {A, C}, true, {}, "image2", {"image1"}},
      {"a first pick taken unchecked", {A, B, A}, false, {1}, std::nullopt, {"image2"}},
      {"all alike", {A, A, A}, false, {0, 2}, std::nullopt, {"image1", "image3"}},
  };
  for (const auto& c : cases) {
    Windows w;
    HdrPickModel model(w.Offer(c.sizes));
    // The return value names the first image that does not fit, or is empty if all went in. In the
    // first case indices 0 and 1 are taken, 2 stops the adding, and 3 is never reached although
    // its size would fit.
    EXPECT_EQ(c.named, c.all ? model.AddAll() : model.Add(c.picked)) << c.what;
    EXPECT_EQ(c.chosen, Names(model.Selected())) << c.what;
  }
  // Once something is chosen, the next pick is checked from its first item.
  Windows w;
  HdrPickModel model(w.Offer({A, B}));
  EXPECT_EQ(std::nullopt, model.Add({0}));
  EXPECT_EQ(std::optional<std::string>("image2"), model.Add({1}));
  EXPECT_EQ(std::vector<std::string>{"image1"}, Names(model.Selected()));
}

TEST(HdrPickModel, AnImageIsChosenOnceAndRemovalTakesExactlyThoseMarked) {
  Windows w;
  HdrPickModel model(w.Offer({{32, 32}, {32, 32}, {32, 32}, {32, 32}}));
  EXPECT_EQ(std::nullopt, model.Add({1}));
  // Image2 is already chosen, so it is skipped without an error and keeps its first place; the
  // others follow in the order offered.
  EXPECT_EQ(std::nullopt, model.AddAll());
  EXPECT_EQ((std::vector<std::string>{"image2", "image1", "image3", "image4"}), Names(model.Selected()));
  // The indices are places in the chosen list, not in the offered one: 3, 0 and 2 are image4,
  // image2 and image3. They come unsorted on purpose, since removing one by one in this order
  // would shift the places still to come.
  model.Remove({3, 0, 2});
  EXPECT_EQ(std::vector<std::string>{"image1"}, Names(model.Selected()));
  model.Clear();
  EXPECT_TRUE(model.Selected().empty());
}

TEST(HdrPickModel, OkNeedsTwoChosenImages) {
  Windows w;
  HdrPickModel model(w.Offer({{8, 8}, {8, 8}}));
  // With neither flag set, adding and removing are off, while adding all depends only on there
  // being entries on offer.
  auto b = model.ButtonStates(false, false);
  EXPECT_FALSE(b.add);
  EXPECT_TRUE(b.addAll);
  EXPECT_FALSE(b.remove);
  EXPECT_FALSE(b.clear);
  EXPECT_FALSE(b.ok);
  model.Add({0});
  b = model.ButtonStates(true, true);
  EXPECT_TRUE(b.add);
  EXPECT_TRUE(b.remove);
  EXPECT_TRUE(b.clear);
  // One image is not enough even with both flags set; with the second one OK comes on without
  // either flag.
  EXPECT_FALSE(b.ok);
  model.Add({1});
  EXPECT_TRUE(model.ButtonStates(false, false).ok);
  HdrPickModel none({});
  EXPECT_FALSE(none.ButtonStates(false, false).addAll);
  EXPECT_EQ(std::nullopt, none.AddAll());
}

TEST(StackingVideoFilter, EveryPatternHasItsDot) {
  // The filter adds the pattern in brackets to the second label only; the first label stays as
  // passed.
  const std::string filter = StackingVideoFilter("Video Files", "All Files");
  EXPECT_EQ(
      "Video Files|*.wmv;*.asf;*.avi;*.mp4;*.m4v;*.3gp;*.3g2;*.3gp2;*.3gpp;*.mov;*.mkv;*.flv;*.rm;*.rmvb;*.h264;*.h265|"
      "All Files (*.*)|*.*",
      filter);
}
