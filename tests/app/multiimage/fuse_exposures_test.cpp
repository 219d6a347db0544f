// Exposure fusion on bracketed series of a generated picture.
#include "app/multiimage/engine/fuse_exposures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "alloc_failure.h"
#include "app/process/engine/dib_mat.h"
#include "panorama_scene.h"

using scenetest::DibPtr;

namespace {

// ToDib stores matrix row i as image row i, so the pictures lie upside down in these bottom-up
// images. That is harmless where FromDib reads them back in the same order or only the success of
// the fusion counts.
std::vector<DibPtr> Series(const std::vector<cv::Mat>& mats) {
  std::vector<DibPtr> out;
  for (const cv::Mat& m : mats) out.push_back(scenetest::ToDib(m));
  return out;
}

// Images holding the pictures the right way up (the matrix's top row is the
// picture's top row, stored last), as image windows and files hold them.
std::vector<DibPtr> Pictures(const std::vector<cv::Mat>& mats) {
  // The result keeps the order of the matrices, so an exposure has the same index in the bracket
  // and in the series.
  std::vector<DibPtr> out;
  for (const cv::Mat& m : mats) out.push_back(DibPtr(cx::multiimage::PictureToDib(m)));
  return out;
}

// The pointer list lives only for the call, and the images stay owned by the series. The caller
// owns the returned block and wraps it in a DibPtr or frees it.
PackedDib* Fuse(const std::vector<DibPtr>& series) {
  const auto p = scenetest::Pointers(series);
  return FuseExposures(p.data(), unsigned(p.size()));
}

}  // namespace

TEST(FuseExposures, ABracketFusesAsTheLibraryFusesItWithResolutionZero) {
  const cv::Mat picture = scenetest::TexturedPicture(320, 240, 21);
  for (const std::vector<double>& gains : {std::vector<double>{0.25, 1, 4}, std::vector<double>{0.25, 0.5, 1, 2, 4}}) {
    const std::vector<cv::Mat> bracket = scenetest::Bracket(picture, gains);
    std::vector<DibPtr> series = Pictures(bracket);
    // The inputs get a resolution other than zero, so the zeros checked below cannot have been
    // copied from them.
    for (auto& d : series) d->biXPelsPerMeter = d->biYPelsPerMeter = 3780;
    DibPtr fused(Fuse(series));
    ASSERT_TRUE(fused);
    EXPECT_EQ(24, fused->biBitCount);
    EXPECT_EQ(320, fused->biWidth);
    EXPECT_EQ(240, fused->biHeight);
    EXPECT_EQ(0, fused->biXPelsPerMeter);
    EXPECT_EQ(0, fused->biYPelsPerMeter);
    cv::Mat direct, expected;
    // The weights are contrast 1, saturation 1 and exposure 0. The library returns floats on a
    // 0..1 scale, hence the factor 255; convertTo then rounds and clips to bytes.
    cv::createMergeMertens(1, 1, 0)->process(bracket, direct);
    direct *= 255;
    direct.convertTo(expected, CV_8UC3);
    // No tolerance here: each byte must equal the library's. DibToPicture puts the top row first
    // again, as in the bracket.
    EXPECT_EQ(0, cv::norm(expected, cx::multiimage::DibToPicture(fused.get()), cv::NORM_INF))
        << gains.size() << " exposures";
  }
}

TEST(FuseExposures, TwoCopiesOfOneImageFuseToThatImage) {
  const cv::Mat picture = scenetest::TexturedPicture(200, 150, 4);
  // With equal inputs any weights that sum to one give the input back, so only the rounding in the
  // pyramids may show, at most 2 levels.
  DibPtr fused(Fuse(Series({picture, picture})));
  ASSERT_TRUE(fused);
  EXPECT_LE(cv::norm(picture, scenetest::FromDib(fused.get()), cv::NORM_INF), 2);
}

TEST(FuseExposures, AGreySeriesGivesEqualChannels) {
  cv::Mat grey;
  // At a width of 201 both formats need row padding: 201 bytes become 204 at 8 bits, and 603
  // become 604 at 24 bits.
  cv::cvtColor(scenetest::TexturedPicture(201, 99, 8), grey, cv::COLOR_BGR2GRAY);
  std::vector<DibPtr> series;
  for (double g : {0.5, 1.0, 2.0}) {
    cv::Mat m;
    // convertTo clips, so at gain 2 a grey of 150 becomes 255 and the series has blown-out areas
    // like a real bracket.
    grey.convertTo(m, CV_8U, g);
    series.push_back(scenetest::ToGreyDib(m));
  }
  DibPtr fused(Fuse(series));
  ASSERT_TRUE(fused);
  EXPECT_EQ(24, fused->biBitCount);
  std::vector<cv::Mat> ch;
  cv::split(scenetest::FromDib(fused.get()), ch);
  EXPECT_EQ(0, cv::norm(ch[0], ch[1], cv::NORM_INF));
  EXPECT_EQ(0, cv::norm(ch[1], ch[2], cv::NORM_INF));
}

TEST(FuseExposures, SeriesItCannotFuseGiveNothing) {
  const cv::Mat a = scenetest::TexturedPicture(64, 48, 1);
  DibPtr first = scenetest::ToDib(a), second = scenetest::ToDib(a);
  // The sides are swapped, so the pixel count is the same 3072 and only a comparison of width and
  // height tells the two apart.
  DibPtr other = scenetest::ToDib(scenetest::TexturedPicture(48, 64, 2));
  // This one has the size of the first image, which leaves the bit depth as the only reason to
  // refuse it.
  DibPtr deep(CreateDib(64, 48, 32));
  const struct {
    const char* what;
    std::vector<const PackedDib*> images;
  } cases[] = {
      {"no images", {}},
      {"one image", {first.get()}},
      {"sizes differ", {first.get(), other.get()}},
      {"a null image", {first.get(), nullptr}},
      {"a 32-bit image", {first.get(), deep.get()}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nullptr, FuseExposures(c.images.data(), unsigned(c.images.size()))) << c.what;
  EXPECT_EQ(nullptr, FuseExposures(nullptr, 2));
  // The counter-check: the first image, used in the refused series above, fuses with a partner
  // that fits.
  const PackedDib* fine[] = {first.get(), second.get()};
  DibPtr ok(FuseExposures(fine, 2));
  EXPECT_TRUE(ok);
}

TEST(FuseExposures, MemoryRunningOutEndsWithNothing) {
  const std::vector<DibPtr> series = Series(scenetest::Bracket(scenetest::TexturedPicture(120, 90, 3), {0.5, 1, 2}));
  const auto images = scenetest::Pointers(series);
  // An undisturbed run counts the allocations first, so the failures below can be placed at the
  // start, in the middle and near the end. With a total of 100 they hit numbers 1, 2, 50 and 99.
  allocfail::StartCounting();
  DibPtr whole(FuseExposures(images.data(), unsigned(images.size())));
  const uint64_t total = allocfail::Counted();
  ASSERT_TRUE(whole);
  ASSERT_GT(total, 2u);
  for (uint64_t n : {uint64_t(1), uint64_t(2), total / 2, total - 1}) {
    allocfail::LeakCheckPause pause;
    allocfail::FailNthAllocation(n);
    PackedDib* fused = nullptr;
    EXPECT_NO_THROW(fused = FuseExposures(images.data(), unsigned(images.size())))
        << "allocation " << n << " of " << total;
    // Null is demanded only if Disarm returns true. Otherwise the run may have given a picture,
    // which is why the free below is unconditional; free accepts null.
    if (allocfail::Disarm()) {
      EXPECT_EQ(nullptr, fused) << "allocation " << n << " of " << total;
    }
    std::free(fused);
  }
}

// The fusion asks whether to stop between its steps, for every exposure and
// every pyramid level; from the first yes on it ends with nothing, wherever
// that falls. Without a yes it gives the library's picture.
TEST(FuseExposures, ACancelAtAnyStepEndsTheFusionWithNothing) {
  const cv::Mat picture = scenetest::TexturedPicture(96, 72, 6);
  const std::vector<cv::Mat> bracket = scenetest::Bracket(picture, {0.25, 1, 4});
  const std::vector<DibPtr> series = Pictures(bracket);
  const auto images = scenetest::Pointers(series);
  // Atomic, so the count also holds if the fusion asks from several threads.
  std::atomic<int> asked{0};
  DibPtr whole(FuseExposures(images.data(), unsigned(images.size()), [&] {
    ++asked;
    return false;
  }));
  ASSERT_TRUE(whole);
  cv::Mat direct, expected;
  cv::createMergeMertens(1, 1, 0)->process(bracket, direct);
  direct *= 255;
  direct.convertTo(expected, CV_8UC3);
  EXPECT_EQ(0, cv::norm(expected, cx::multiimage::DibToPicture(whole.get()), cv::NORM_INF));
  // Each exposure is looked at several times in its weighing and once a
  // level in its pyramids: 72 rows make 6 levels.
  const int total = asked.load();
  // For three exposures that is 3 * (3 + 12) = 45, so there must be more than 45 looks.
  EXPECT_GT(total, 3 * (3 + 2 * 6));
  // The callback says no k times and yes from then on: k = 0 stops at the first look, k = total -
  // 1 only at the last one. So an ignored answer at any single look would show up as a picture.
  for (int k = 0; k < total; ++k) {
    std::atomic<int> calls{0};
    PackedDib* fused = FuseExposures(images.data(), unsigned(images.size()), [&] { return ++calls > k; });
    EXPECT_EQ(nullptr, fused) << "cancelled at look " << k << " of " << total;
    std::free(fused);
  }
}
