// The panorama engine on tiles cut from a generated picture: the result, the
// progress steps, the cancel checks, settings that mean the same, grey input,
// and every failure ending with null instead of escaping.
#include "app/multiimage/engine/stitch_panorama.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "alloc_failure.h"
#include "panorama_scene.h"

using scenetest::DibPtr;

namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<int> steps;
  std::atomic<int> cancel{0};
  int cancelAt = -1;  // raise the flag when this step is posted
  StitchProgressPoster Poster() {
    return [this](int step) {
      std::lock_guard<std::mutex> hold(mutex);
      steps.push_back(step);
      if (step == cancelAt) cancel = 1;
    };
  }
};

// Two tiles side by side (40 % overlap) of a 1000 x 600 picture.
const std::vector<DibPtr>& PairTiles() {
  static const std::vector<DibPtr> tiles = [] {
    std::vector<DibPtr> out;
    for (auto& t : scenetest::CutTiles(scenetest::TexturedPicture(1000, 600, 7), 2, 1, 0.4))
      out.push_back(scenetest::ToDib(t.pixels));
    out[0]->biXPelsPerMeter = 3780;
    out[0]->biYPelsPerMeter = 2835;
    return out;
  }();
  return tiles;
}

StitchSettings PlaneSettings() {
  StitchSettings s;
  s.projection = 0;
  return s;
}

PackedDib* Stitch(const StitchSettings& s, const std::vector<const PackedDib*>& images, Recorder& r) {
  return TryStitchPanorama(s, images.data(), unsigned(images.size()), &r.cancel, r.Poster());
}

}  // namespace

TEST(StitchPanorama, JoinsTwoTilesIntoThePictureAndReportsEveryStep) {
  Recorder r;
  DibPtr pano(Stitch(PlaneSettings(), scenetest::Pointers(PairTiles()), r));
  ASSERT_TRUE(pano);
  EXPECT_EQ(24, pano->biBitCount);
  // The first image's resolution goes with the panorama.
  EXPECT_EQ(3780, pano->biXPelsPerMeter);
  EXPECT_EQ(2835, pano->biYPelsPerMeter);
  // Two 625-pixel tiles overlapping by 250 make the 1000-pixel picture
  // again (the plane keeps straight lines straight; a few pixels of border).
  EXPECT_NEAR(1000, pano->biWidth, 30);
  EXPECT_NEAR(600, pano->biHeight, 30);
  const std::vector<int> expected = {1, 3, 10, 12, 15, 20, 30, 32, 33, 35, 40, 50, 50, 75, 100};
  EXPECT_EQ(expected, r.steps);
}

TEST(StitchPanorama, PlacesEveryTileOfATwoByTwoCut) {
  const cv::Mat picture = scenetest::TexturedPicture(900, 700, 11);
  const auto tiles = scenetest::CutTiles(picture, 2, 2, 0.35);
  std::vector<DibPtr> dibs;
  for (const auto& t : tiles) dibs.push_back(scenetest::ToDib(t.pixels));
  Recorder r;
  DibPtr pano(Stitch(PlaneSettings(), scenetest::Pointers(dibs), r));
  ASSERT_TRUE(pano);
  EXPECT_NEAR(900, pano->biWidth, 40);
  EXPECT_NEAR(700, pano->biHeight, 40);
  // Each tile's middle is found in the panorama where the tiles' relative
  // places say: the offsets between tiles agree within a few pixels.
  const cv::Mat result = scenetest::FromDib(pano.get());
  std::vector<cv::Point> found;
  for (const auto& t : tiles) {
    const cv::Rect middle(t.pixels.cols / 3, t.pixels.rows / 3, t.pixels.cols / 3, t.pixels.rows / 3);
    cv::Mat score;
    cv::matchTemplate(result, t.pixels(middle), score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
    EXPECT_GT(best, 0.8);
    found.push_back(at - middle.tl());
  }
  for (size_t i = 1; i < tiles.size(); ++i) {
    const cv::Point truth = tiles[i].place - tiles[0].place;
    const cv::Point seen = found[i] - found[0];
    EXPECT_LE(std::abs(truth.x - seen.x), 4) << "tile " << i;
    EXPECT_LE(std::abs(truth.y - seen.y), 4) << "tile " << i;
  }
  EXPECT_EQ(100, r.steps.back());
  const std::vector<int> composing(r.steps.end() - 5, r.steps.end() - 1);
  EXPECT_EQ((std::vector<int>{50, 62, 74, 86}), composing);
}

TEST(StitchPanorama, EveryProjectionSeamAndCompensationJoinsTheTiles) {
  const struct {
    int projection, seam, exposure, bundle, direction;
  } cases[] = {{1, 2, 2, 0, 0}, {2, 1, 1, 1, 1}, {3, 0, 0, 0, 2}, {4, 3, 2, 1, 0},
               {5, 2, 0, 0, 0}, {6, 1, 2, 0, 1}};
  for (const auto& c : cases) {
    StitchSettings s;
    s.projection = c.projection, s.seamFinder = c.seam, s.exposure = c.exposure;
    s.bundleAdjust = c.bundle, s.direction = c.direction;
    Recorder r;
    DibPtr pano(Stitch(s, scenetest::Pointers(PairTiles()), r));
    ASSERT_TRUE(pano) << "projection " << c.projection << " seam " << c.seam;
    // The surfaces bend and turn the pair differently; each still spans
    // the joined width along its long side.
    EXPECT_GT(std::max(pano->biWidth, pano->biHeight), 750) << "projection " << c.projection;
    EXPECT_EQ(100, r.steps.back());
  }
}

TEST(StitchPanorama, OutOfRangeSettingsMeanTheirDefaults) {
  // Blend strength 0 blends as 5, projection 9 is spherical, seam finder 7
  // is graph cut on colour, confidence threshold 0 is 1.0 as 100 is: the
  // panoramas come out alike.
  const struct {
    const char* what;
    StitchSettings given, meant;
  } cases[] = {
      {"blend 0", [] { StitchSettings s = PlaneSettings(); s.blendStrength = 0; return s; }(),
       [] { StitchSettings s = PlaneSettings(); s.blendStrength = 5; return s; }()},
      {"projection 9", [] { StitchSettings s; s.projection = 9; return s; }(),
       [] { StitchSettings s; s.projection = 2; return s; }()},
      {"seam 7", [] { StitchSettings s = PlaneSettings(); s.seamFinder = 7; return s; }(),
       [] { StitchSettings s = PlaneSettings(); s.seamFinder = 2; return s; }()},
      {"confthresh 0", [] { StitchSettings s = PlaneSettings(); s.confThresh = 0; return s; }(),
       [] { StitchSettings s = PlaneSettings(); s.confThresh = 100; return s; }()},
  };
  for (const auto& c : cases) {
    Recorder r1, r2;
    DibPtr a(Stitch(c.given, scenetest::Pointers(PairTiles()), r1));
    DibPtr b(Stitch(c.meant, scenetest::Pointers(PairTiles()), r2));
    ASSERT_TRUE(a && b) << c.what;
    EXPECT_EQ(a->biWidth, b->biWidth) << c.what;
    EXPECT_EQ(a->biHeight, b->biHeight) << c.what;
    const cv::Mat ma = scenetest::FromDib(a.get()), mb = scenetest::FromDib(b.get());
    if (ma.size() == mb.size()) {
      EXPECT_LT(cv::norm(ma, mb, cv::NORM_L1) / double(ma.total() * 3), 1.0) << c.what;
    }
  }
}

TEST(StitchPanorama, TilesWithoutOverlapGiveNothing) {
  std::vector<DibPtr> dibs;
  for (const auto& t : scenetest::DisjointTiles(scenetest::TexturedPicture(1000, 600, 3), 2, 1))
    dibs.push_back(scenetest::ToDib(t.pixels));
  Recorder r;
  EXPECT_EQ(nullptr, Stitch(PlaneSettings(), scenetest::Pointers(dibs), r));
  EXPECT_EQ((std::vector<int>{1, 3, 10}), r.steps);
}

TEST(StitchPanorama, RefusedInputGivesNothing) {
  const std::vector<const PackedDib*> pair = scenetest::Pointers(PairTiles());
  DibPtr wide(CreateDib(40, 30, 32));
  const struct {
    const char* what;
    std::vector<const PackedDib*> images;
    int finder;
  } cases[] = {
      {"no images", {}, 0},
      {"one image", {pair[0]}, 0},
      {"a null image", {pair[0], nullptr}, 0},
      {"a 32-bit image", {pair[0], wide.get()}, 0},
      {"SURF features", pair, 1},
  };
  for (const auto& c : cases) {
    StitchSettings s = PlaneSettings();
    s.finderKind = c.finder;
    Recorder r;
    EXPECT_EQ(nullptr, TryStitchPanorama(s, c.images.data(), unsigned(c.images.size()), &r.cancel, r.Poster()))
        << c.what;
  }
  EXPECT_EQ(nullptr, TryStitchPanorama(PlaneSettings(), nullptr, 2, nullptr, {}));
}

TEST(StitchPanorama, CancelEndsTheRunAtTheNextCheck) {
  // The flag raised as a step is posted: nothing comes back, and the run
  // ends at its next check, in every stage up to composition (estimation
  // and adjustment run on without a check, so a flag raised at 20 ends the
  // run after 30).
  const struct {
    int raisedAt, lastStep;
  } cases[] = {{1, 1}, {3, 3}, {10, 10}, {12, 12}, {15, 15}, {20, 30}, {33, 33}, {35, 35}, {40, 40}, {50, 50}, {75, 75}};
  for (const auto& c : cases) {
    Recorder r;
    r.cancelAt = c.raisedAt;
    EXPECT_EQ(nullptr, Stitch(PlaneSettings(), scenetest::Pointers(PairTiles()), r)) << "at " << c.raisedAt;
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(c.lastStep, r.steps.back()) << "at " << c.raisedAt;
  }
}

TEST(StitchPanorama, GreyTilesGiveAColourPanoramaWithEqualChannels) {
  std::vector<DibPtr> dibs;
  for (const auto& t : scenetest::CutTiles(scenetest::TexturedPicture(1000, 600, 7), 2, 1, 0.4)) {
    cv::Mat grey;
    cv::cvtColor(t.pixels, grey, cv::COLOR_BGR2GRAY);
    dibs.push_back(scenetest::ToGreyDib(grey));
  }
  Recorder r;
  DibPtr pano(Stitch(PlaneSettings(), scenetest::Pointers(dibs), r));
  ASSERT_TRUE(pano);
  EXPECT_EQ(24, pano->biBitCount);
  const cv::Mat m = scenetest::FromDib(pano.get());
  std::vector<cv::Mat> ch;
  cv::split(m, ch);
  EXPECT_EQ(0, cv::norm(ch[0], ch[1], cv::NORM_INF));
  EXPECT_EQ(0, cv::norm(ch[1], ch[2], cv::NORM_INF));
}

TEST(StitchPanorama, MemoryRunningOutAnywhereEndsWithNothing) {
  // An allocation of the C++ library failing raises std::bad_alloc, not
  // OpenCV's error; wherever it happens in the run, the engine answers null
  // (or, past the last allocation, the panorama) and raises nothing.
  const std::vector<const PackedDib*> pair = scenetest::Pointers(PairTiles());
  allocfail::StartCounting();
  {
    Recorder r;
    DibPtr pano(Stitch(PlaneSettings(), pair, r));
    ASSERT_TRUE(pano);
  }
  const uint64_t total = allocfail::Counted();
  ASSERT_GT(total, 20u);
  for (uint64_t n : {uint64_t(1), uint64_t(10), total / 10, total / 3, total / 2, total * 3 / 4, total - 5}) {
    Recorder r;
    allocfail::LeakCheckPause pause;
    allocfail::FailNthAllocation(n);
    PackedDib* pano = nullptr;
    EXPECT_NO_THROW(pano = Stitch(PlaneSettings(), pair, r)) << "allocation " << n << " of " << total;
    const bool fired = allocfail::Disarm();
    if (fired) {
      EXPECT_EQ(nullptr, pano) << "allocation " << n << " of " << total;
    }
    std::free(pano);
  }
}
