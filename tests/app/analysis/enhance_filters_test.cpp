/*
 * Checks the image filters that work on packed bitmaps, their slider and command rules, and the
 * blur and retinex helpers beneath them. A test builds a block with MakeBlock or FromMat, runs a
 * filter that rewrites that block and returns a code, then reads the pixels through View, which
 * shares the block's memory. Results are compared with direct OpenCV calls, with slower
 * whole-plane versions of the same formulas, or with values worked out by hand. Exact comparisons
 * need one kept source matrix for both sides, because Picture draws new noise on each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "app/analysis/engine/amsr.h"
#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/engine/filter_commands.h"
#include "app/analysis/engine/filter_frame.h"
#include "app/analysis/engine/filter_sliders.h"

namespace {

struct DibFree {
  // Blocks come from calloc, so they must go back through free; delete would not match the
  // allocation.
  void operator()(PackedDib* d) const { std::free(d); }
};
using Dib = std::unique_ptr<PackedDib, DibFree>;

// A block of any depth with a plain header, no colour table for depths above
// 8 and the grey ramp for 8 bits, its pixel bytes filled with a pattern.
Dib MakeBlock(int width, int height, int bits) {
  // The stride is the stored row length, padding included, so the allocation and the pattern fill
  // below cover whole rows.
  const size_t stride = size_t(DibStride(width, bits));
  // Four bytes for each possible pixel value: 8 bits give 4 << 8 = 1024 bytes, 1 bit gives 8, and
  // depths above 8 give none.
  const size_t table = bits <= 8 ? (size_t(4) << bits) : 0;
  // The zeroed memory supplies every field not set below: biCompression 0 is BI_RGB, and biClrUsed
  // 0 means the full table for the depth. The fourth byte of each palette entry stays 0 for the
  // same reason.
  auto* block = static_cast<uint8_t*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + table + stride * size_t(height)));
  auto* h = reinterpret_cast<PackedDib*>(block);
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = uint16_t(bits);
  h->biXPelsPerMeter = 3780;
  h->biYPelsPerMeter = 3780;
  uint8_t* palette = block + sizeof(BITMAPINFOHEADER);
  for (size_t i = 0; i < table / 4; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
  uint8_t* rows = palette + table;
  for (size_t i = 0; i < stride * size_t(height); ++i) rows[i] = uint8_t((i * 37 + i / 7) & 0xFF);
  return Dib(h);
}

// The matrix is a header over the block's own pixels, not a copy. Writing to it changes the block,
// it must not outlive the Dib, and a test that needs the earlier pixels has to clone it.
cv::Mat View(PackedDib* d) { return cx::analysis::FilterPixelView(d); }

// A 24-bit or 8-bit grey image holding the matrix.
Dib FromMat(const cv::Mat& m) {
  // Three channels choose 24 bits, any other count 8. The view must have the size and type of m,
  // so that copyTo fills the block's bytes in place.
  Dib d = MakeBlock(m.cols, m.rows, m.channels() == 3 ? 24 : 8);
  m.copyTo(View(d.get()));
  return d;
}

// A textured test picture: gradients, a few shapes and noise.
cv::Mat Picture(int width, int height, bool colour) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 255 / width), uint8_t(y * 255 / height), 90);
  cv::circle(m, {width / 3, height / 2}, std::min(width, height) / 5, cv::Scalar(20, 200, 240), cv::FILLED);
  cv::rectangle(m, cv::Rect(width / 2, height / 4, width / 4, height / 3), cv::Scalar(240, 30, 30), cv::FILLED);
  cv::Mat noise(m.size(), CV_8UC3);
  // The upper bound is exclusive, so noise is 0 to 23. It comes from OpenCV's default generator,
  // whose state moves on with each call; two pictures of the same size therefore differ.
  cv::randu(noise, 0, 24);
  // Matrix addition saturates: 250 plus 20 gives 255 instead of wrapping round to 14.
  m += noise;
  if (colour) return m;
  cv::Mat grey;
  cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

size_t BlockBytes(const PackedDib* d) { return size_t(DibBlockSize(d)); }

using Filter = std::function<int(PackedDib*)>;
struct Named {
  const char* name;
  // Rewrites the block in place and returns 0 on success or a negative code.
  Filter run;
  // Whether an 8-bit grey image is accepted; the refusal test expects success on grey exactly
  // where this is true.
  bool takesGrey;
};

// Each entry fixes ordinary arguments, so the refusal test can vary the image alone. DecolorDib is
// left out because it returns a new block and reports its code through a pointer; that test checks
// it separately at the end.
std::vector<Named> AllFilters() {
  return {
      {"nlm", [](PackedDib* d) { return DenoiseNlm(d, 3, 3, 7, 21); }, true},
      {"bilateral", [](PackedDib* d) { return BilateralFilterDib(d, 5, 20); }, true},
      {"edge", [](PackedDib* d) { return EdgePreservingFilterDib(d, 1, 60, 40); }, false},
      {"detail", [](PackedDib* d) { return DetailEnhanceDib(d, 60, 40); }, false},
      {"llc", [](PackedDib* d) { return LocalColorCorrectionDib(d, 50); }, true},
      {"wiener", [](PackedDib* d) { return AdaptiveWienerDib(d); }, true},
      {"clahe", [](PackedDib* d) { return ClaheDib(d, 10); }, true},
      {"unsharp", [](PackedDib* d) { return UnsharpMaskDib(d, 2, 5, 3); }, true},
      {"laplacian", [](PackedDib* d) { return LaplacianSharpenDib(d); }, true},
      {"deinterlace", [](PackedDib* d) { return DeinterlaceDib(d); }, true},
      {"amsr", [](PackedDib* d) { return AmsrDib(d); }, true},
  };
}

TEST(EnhanceFilters, DepthsTheyDoNotTakeAreRefusedWithThePixelsUntouched) {
  // 16- and 32-bit images were once read as 8-bit ones by some filters,
  // whose view then ran past the block; a top-down or compressed block is
  // no better.
  struct Case {
    int bits;
    int height;
    uint32_t compression;
  };
  // Each row has a single reason for refusal: a depth other than 8 or 24, a negative height
  // (top-down rows), or a compression other than BI_RGB at a depth that is otherwise accepted.
  const Case cases[] = {{16, 24, BI_RGB}, {32, 24, BI_RGB}, {1, 24, BI_RGB}, {4, 24, BI_RGB}, {24, -24, BI_RGB},
                        {8, -24, BI_RGB}, {24, 24, BI_RLE8}};
  for (const Named& f : AllFilters()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << f.name << " bits " << c.bits << " height " << c.height);
      // The block is allocated with a positive height of 24 and the header altered afterwards.
      // Passing -24 to MakeBlock would turn into a huge size_t in its size calculation.
      Dib d = MakeBlock(40, 24, c.bits);
      d->biHeight = c.height;
      d->biCompression = c.compression;
      // The size is worked out from the allocation, not from the header, whose height and
      // compression have just been changed. At 24 bits it is 40 + 0 + 120 * 24 = 2920 bytes.
      const size_t bytes = sizeof(BITMAPINFOHEADER) + (c.bits <= 8 ? (size_t(4) << c.bits) : 0) +
                           size_t(DibStride(40, c.bits)) * 24;
      // The copy starts at the header, so a refused filter must leave header and palette as they
      // were, not just the pixels.
      const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(d.get()), reinterpret_cast<uint8_t*>(d.get()) + bytes);
      EXPECT_EQ(f.run(d.get()), -1);
      EXPECT_EQ(std::memcmp(before.data(), d.get(), bytes), 0);
    }
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.run(nullptr), -1);
    Dib grey = FromMat(Picture(48, 32, false));
    // Compares two truth values: a filter that takes grey must return 0, and one that does not may
    // return any other code.
    EXPECT_EQ(f.run(grey.get()) == 0, f.takesGrey);
    Dib colour = FromMat(Picture(48, 32, true));
    EXPECT_EQ(f.run(colour.get()), 0);
  }
  // Starting from 5, a value no path here reports, shows that DecolorDib really writes the code
  // when it fails.
  int code = 5;
  Dib grey = FromMat(Picture(48, 32, false));
  EXPECT_EQ(DecolorDib(grey.get(), &code), nullptr);
  EXPECT_EQ(code, -1);
  code = 5;
  EXPECT_EQ(DecolorDib(nullptr, &code), nullptr);
  EXPECT_EQ(code, -1);
}

TEST(EnhanceFilters, EveryFailureBecomesACodeInsteadOfEndingTheProgram) {
  using cx::analysis::RunFilter;
  struct Case {
    const char* name;
    std::function<int()> step;
    int code;
  };
  // Memory failures map to -2, everything else to -1. OpenCV throws one exception class for both
  // kinds, so its code member has to be looked at. bad_array_new_length derives from bad_alloc and
  // shares its handler, while a thrown int derives from nothing and is reached only by a
  // catch-all.
  const Case cases[] = {
      {"success", [] { return 0; }, 0},
      {"opencv out of memory", []() -> int { throw cv::Exception(cv::Error::StsNoMem, "no memory", "f", "x.cpp", 1); }, -2},
      {"opencv rejected argument",
       []() -> int { throw cv::Exception(cv::Error::StsBadArg, "bad", "f", "x.cpp", 1); }, -1},
      {"runtime allocation", []() -> int { throw std::bad_alloc(); }, -2},
      {"array allocation", []() -> int { throw std::bad_array_new_length(); }, -2},
      {"other exception", []() -> int { throw std::runtime_error("x"); }, -1},
      {"not an exception class", []() -> int { throw 7; }, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(RunFilter(c.step), c.code) << c.name;

  // Parameters the library refuses come back as -1 with the program alive.
  Dib d = FromMat(Picture(40, 30, true));
  EXPECT_EQ(DenoiseNlm(d.get(), 3, 3, -7, -21), -1);
  // A one-row picture has just the even row 0 and no odd row to rebuild; the filter reports -1 and
  // must not have touched the block by then.
  Dib single = FromMat(Picture(40, 1, true));
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(single.get()),
                                    reinterpret_cast<uint8_t*>(single.get()) + BlockBytes(single.get()));
  EXPECT_EQ(DeinterlaceDib(single.get()), -1);
  EXPECT_EQ(std::memcmp(before.data(), single.get(), before.size()), 0);
}

TEST(EnhanceFilters, LibraryFiltersPassTheirArgumentsAsTheDialogsMeanThem) {
  const cv::Mat colour = Picture(64, 48, true), grey = Picture(64, 48, false);
  // The flag is global and nothing here sets it back, so it stays off for later tests in the same
  // process. The expected pictures come from calls on plain cv::Mat and are compared bit for bit.
  OpenClEnabled = false;
  {  // Bilateral: colour sigma twice the space sigma.
    Dib d = FromMat(colour);
    ASSERT_EQ(BilateralFilterDib(d.get(), 7, 20), 0);
    cv::Mat expected;
    // OpenCV takes the colour sigma before the space sigma, so the dialog's 20 appears as 40 first
    // and 20 second. Swapping them would still run but give another picture.
    cv::bilateralFilter(colour, expected, 7, 40.0, 20.0);
    EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0);
  }
  {  // Non-local means on grey ignores the colour strength.
    Dib a = FromMat(grey), b = FromMat(grey);
    ASSERT_EQ(DenoiseNlm(a.get(), 9, 1, 7, 21), 0);
    // Only the colour strength differs from the call above, 30 against 1; a single-channel image
    // has no colour part for it to act on.
    ASSERT_EQ(DenoiseNlm(b.get(), 9, 30, 7, 21), 0);
    EXPECT_EQ(cv::norm(View(a.get()), View(b.get()), cv::NORM_INF), 0);
    // Guards against both runs agreeing simply because neither changed anything.
    EXPECT_GT(cv::norm(View(a.get()), grey, cv::NORM_INF), 0);
  }
  {  // Edge-preserving kinds and detail enhancement match the library call.
    // The kinds are OpenCV's own flag values, 1 for the recursive filter and 2 for normalized
    // convolution.
    for (int kind : {1, 2}) {
      Dib d = FromMat(colour);
      ASSERT_EQ(EdgePreservingFilterDib(d.get(), kind, 60, 40), 0);
      cv::Mat expected;
      // The space sigma passes unchanged, while the range position is divided by 100: 40 becomes
      // 0.4. An exact match depends on float values on both sides.
      cv::edgePreservingFilter(colour, expected, kind, 60.0f, 0.4f);
      EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0) << kind;
    }
    Dib d = FromMat(colour);
    ASSERT_EQ(DetailEnhanceDib(d.get(), 60, 40), 0);
    cv::Mat expected;
    cv::detailEnhance(colour, expected, 60.0f, 0.4f);
    EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0);
  }
  {  // Decolorization leaves the source and makes a grey-ramp 8-bit image.
    Dib d = FromMat(colour);
    // Without the clone this matrix would look at the live block, and the later comparison would
    // compare the block with itself.
    const cv::Mat before = View(d.get()).clone();
    int code = 5;
    // The returned block belongs to the caller, and the Dib wrapper releases it with free.
    Dib grey8(DecolorDib(d.get(), &code));
    ASSERT_TRUE(grey8);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cv::norm(View(d.get()), before, cv::NORM_INF), 0);
    EXPECT_EQ(grey8->biBitCount, 8);
    EXPECT_EQ(grey8->biWidth, 64);
    EXPECT_EQ(grey8->biHeight, 48);
    // The resolution that MakeBlock wrote into the source header carries over to the new image.
    EXPECT_EQ(grey8->biXPelsPerMeter, 3780);
    // For an 8-bit image 0 stands for all 256 palette entries.
    EXPECT_EQ(grey8->biClrUsed, 0u);
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(grey8.get()) + grey8->biSize;
    // Steps of 51 sample six entries, 0, 51, 102, 153, 204 and 255, so both ends of the ramp are
    // included.
    for (int i = 0; i < 256; i += 51)
      EXPECT_EQ(std::vector<uint8_t>(palette + 4 * i, palette + 4 * i + 4), std::vector<uint8_t>({uint8_t(i), uint8_t(i), uint8_t(i), 0}));
    // cv::decolor always produces a colour-boosted picture as well; only the grey result matters
    // here.
    cv::Mat expected, boost;
    cv::decolor(colour, expected, boost);
    EXPECT_EQ(cv::norm(View(grey8.get()), expected, cv::NORM_INF), 0);
  }
}

TEST(EnhanceFilters, OwnArithmeticFollowsItsRules) {
  {  // Local colour correction, 1 x 1 window: mid grey stays, dark brightens, bright darkens.
    cv::Mat m(150, 160, CV_8UC3, cv::Scalar(128, 128, 128));
    m(cv::Rect(0, 0, 20, 150)).setTo(cv::Scalar(40, 40, 40));
    m(cv::Rect(20, 0, 20, 150)).setTo(cv::Scalar(220, 220, 220));
    Dib d = FromMat(m);
    // Strength 1 on a shorter side of 150 gives the window 2 * ((149 * 1) / 200) + 1 = 1, so each
    // pixel is its own surround. With v scaled to 0..1 the result is v to the power 2^(2v - 1): 40
    // becomes about 81, 220 about 200, and 128 stays 128.
    ASSERT_EQ(LocalColorCorrectionDib(d.get(), 1), 0);
    const cv::Mat out = View(d.get());
    EXPECT_EQ(out.at<cv::Vec3b>(75, 100), cv::Vec3b(128, 128, 128));
    EXPECT_GT(out.at<cv::Vec3b>(75, 5)[0], 60);
    EXPECT_LT(out.at<cv::Vec3b>(75, 25)[0], 210);
    // A grey image changes just as the value plane of a colour one.
    cv::Mat grey;
    // All three channels are equal here, so the conversion to grey keeps each level and the two
    // results can be compared exactly.
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    Dib g = FromMat(grey);
    ASSERT_EQ(LocalColorCorrectionDib(g.get(), 1), 0);
    cv::Mat outGrey;
    cv::cvtColor(out, outGrey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(View(g.get()), outGrey, cv::NORM_INF), 0);
  }
  {  // Flat images: Wiener and Laplacian change nothing.
    // On a constant 77 the Laplacian gives 5 * 77 - 4 * 77 = 77, and a neighbourhood without
    // variance has a mean equal to its pixels. This holds at the borders too, where the reflected
    // pixels are also 77.
    for (int channels : {1, 3}) {
      cv::Mat flat(30, 40, channels == 3 ? CV_8UC3 : CV_8UC1, cv::Scalar::all(77));
      Dib a = FromMat(flat), b = FromMat(flat);
      ASSERT_EQ(AdaptiveWienerDib(a.get()), 0);
      ASSERT_EQ(LaplacianSharpenDib(b.get()), 0);
      EXPECT_EQ(cv::norm(View(a.get()), flat, cv::NORM_INF), 0) << channels;
      EXPECT_EQ(cv::norm(View(b.get()), flat, cv::NORM_INF), 0) << channels;
    }
    // A noisy picture is smoothed by the Wiener filter.
    const cv::Mat grey = Picture(64, 48, false);
    Dib d = FromMat(grey);
    ASSERT_EQ(AdaptiveWienerDib(d.get()), 0);
    EXPECT_GT(cv::norm(View(d.get()), grey, cv::NORM_INF), 0);
  }
  {  // CLAHE's strength is the clip limit times 20 on 8 x 8 tiles.
    const cv::Mat grey = Picture(96, 64, false);
    // The three strengths give clip limits of 0.05, 0.5 and 10.
    for (int s : {1, 10, 200}) {
      Dib d = FromMat(grey);
      ASSERT_EQ(ClaheDib(d.get(), s), 0);
      cv::Mat expected;
      cv::createCLAHE(s / 20.0, cv::Size(8, 8))->apply(grey, expected);
      EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0) << s;
    }
  }
  {  // Unsharp mask: threshold 255 leaves a picture alone, threshold 1 sharpens everywhere.
    const cv::Mat colour = Picture(64, 48, true);
    Dib keep = FromMat(colour);
    // A channel changes only where it differs from its blurred value by at least the threshold.
    // The blur includes the pixel itself, so a difference of 255 cannot arise in this picture.
    ASSERT_EQ(UnsharpMaskDib(keep.get(), 2, 255, 5), 0);
    EXPECT_EQ(cv::norm(View(keep.get()), colour, cv::NORM_INF), 0);
    Dib sharp = FromMat(colour);
    ASSERT_EQ(UnsharpMaskDib(sharp.get(), 0, 1, 2), 0);  // radius below 1 counts as 1
    cv::Mat blurred, expected;
    cv::GaussianBlur(colour, blurred, cv::Size(0, 0), 1.0, 1.0);
    // An amount of 2 gives the weights 3 and -2, which sum to 1. Comparing the whole picture is
    // valid despite the threshold of 1: where the difference is 0, 3p - 2p = p anyway.
    cv::addWeighted(colour, 3.0, blurred, -2.0, 0, expected);
    EXPECT_EQ(cv::norm(View(sharp.get()), expected, cv::NORM_INF), 0);
  }
  {  // Deinterlacing keeps the even stored rows and rebuilds the odd ones from them.
    // Rows 1 and 3 hold strong colours that appear nowhere in the expected values, so any leak
    // from them shows. The expected rows are source rows 0 and 2 enlarged to four, output row y
    // sampling at (y + 0.5) / 2 - 0.5: row 1 is (3 * 10 + 90) / 4 = 30, row 2 is (10 + 3 * 90) / 4
    // = 70, and rows 0 and 3 are clamped to 10 and 90.
    cv::Mat m(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
    m.row(0).setTo(cv::Scalar(10, 20, 30));
    m.row(1).setTo(cv::Scalar(255, 255, 255));
    m.row(2).setTo(cv::Scalar(90, 100, 110));
    m.row(3).setTo(cv::Scalar(255, 0, 255));
    Dib d = FromMat(m);
    ASSERT_EQ(DeinterlaceDib(d.get()), 0);
    const cv::Mat out = View(d.get());
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(out.at<cv::Vec3b>(3, 0), cv::Vec3b(90, 100, 110));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 0), cv::Vec3b(30, 40, 50));  // a quarter of the way
    EXPECT_EQ(out.at<cv::Vec3b>(2, 0), cv::Vec3b(70, 80, 90));
  }
}

TEST(EnhanceFilters, RetinexWeightsStretchAndKeepsTheImageKind) {
  cv::Mat v(1, 2, CV_64F);
  v.at<double>(0) = 96;
  v.at<double>(1) = 200;
  struct Case {
    double centre;
    double at96, at200;
  };
  // Membership is exp(-(v - centre)^2 / (2 * 32^2)), which is 1 at the centre. For 96 against 32,
  // 64^2 / 2048 = 2 gives exp(-2); for 200 against 160, 1600 / 2048 = 0.78 gives 0.458.
  const Case cases[] = {{32, std::exp(-2.0), std::exp(-168.0 * 168.0 / 2048.0)},
                        {96, 1.0, 0.0051},
                        {160, std::exp(-2.0), 0.458},
                        {224, std::exp(-8.0), 0.755}};
  for (const Case& c : cases) {
    const cv::Mat m = cx::analysis::BrightnessMembership(v, c.centre, 32);
    EXPECT_NEAR(m.at<double>(0), c.at96, 1e-3) << c.centre;
    EXPECT_NEAR(m.at<double>(1), c.at200, 1e-3) << c.centre;
  }
  cv::Mat flat(10, 10, CV_64F, cv::Scalar(0.25));
  // A plane of one value has equal low and high points and no range to divide by; it comes back
  // unchanged.
  const cv::Mat s = cx::analysis::PercentileStretch(flat, 1, 1);
  EXPECT_EQ(cv::norm(s, cv::Mat(10, 10, CV_64F, cv::Scalar(0.25)), cv::NORM_INF), 0);
  cv::Mat ramp(1, 200, CV_64F);
  for (int i = 0; i < 200; ++i) ramp.at<double>(i) = i;
  // One percent of 200 values is 2 from either end. Values outside the points are clamped, so 1
  // gives 0 and 198 gives 255, and those between are scaled linearly: 100 gives 98 * 255 / 195,
  // about 128.15.
  const cv::Mat stretched = cx::analysis::PercentileStretch(ramp, 1, 1);  // lo = 2, hi = 197
  EXPECT_EQ(stretched.at<double>(1), 0);
  EXPECT_EQ(stretched.at<double>(198), 255);
  EXPECT_DOUBLE_EQ(stretched.at<double>(100), (100.0 - 2.0) * 255.0 / 195.0);
  cv::Mat dark(20, 20, CV_64F, cv::Scalar(0));
  // Most of the plane is zero, where a bare logarithm would be minus infinity. The corner checked
  // below is dark and its surround is at least as bright, so its retinex is at most 0; checkRange
  // then rules out infinities and NaN over the whole plane.
  dark(cv::Rect(5, 5, 5, 5)).setTo(200);
  const cv::Mat r = cx::analysis::SingleScaleRetinex(dark, 15);
  double lowest, highest;
  cv::minMaxLoc(r(cv::Rect(15, 15, 5, 5)), &lowest, &highest);
  EXPECT_LE(highest, 0.0);
  EXPECT_TRUE(cv::checkRange(r));

  Dib grey = FromMat(Picture(64, 48, false));
  ASSERT_EQ(AmsrDib(grey.get()), 0);
  EXPECT_EQ(grey->biBitCount, 8);
  cv::Mat colour(40, 50, CV_8UC3, cv::Scalar(30, 60, 120));  // one hue, one saturation
  // Half of each channel keeps the ratios: saturation is 90 / 120 = 45 / 60 = 0.75 and the hue is
  // equal too. Only brightness differs between the halves.
  colour(cv::Rect(0, 0, 25, 40)).setTo(cv::Scalar(15, 30, 60));
  Dib c = FromMat(colour);
  ASSERT_EQ(AmsrDib(c.get()), 0);
  cv::Mat hsvBefore, hsvAfter;
  cv::cvtColor(colour, hsvBefore, cv::COLOR_BGR2HSV);
  cv::cvtColor(View(c.get()), hsvAfter, cv::COLOR_BGR2HSV);
  const cv::Vec3b b = hsvBefore.at<cv::Vec3b>(20, 40), a = hsvAfter.at<cv::Vec3b>(20, 40);
  // The filter changes the value plane only; the small tolerances absorb the rounding of the 8-bit
  // trip through HSV and back.
  EXPECT_NEAR(a[0], b[0], 2);
  EXPECT_NEAR(a[1], b[1], 3);
}

TEST(FilterSliders, PositionsMapToTheFilterArguments) {
  struct Odd {
    int x, window;
  };
  // An even number goes up to the next odd one, 12 to 13, odd ones stay, and anything below 1
  // becomes 1, because the filters need a window with a centre pixel.
  for (const Odd o : {Odd{-3, 1}, Odd{0, 1}, Odd{1, 1}, Odd{2, 3}, Odd{3, 3}, Odd{12, 13}, Odd{25, 25}})
    EXPECT_EQ(OddWindow(o.x), o.window) << o.x;

  struct Window {
    int first, last, window;
  };
  // The ranges agree with OddWindow(p / 4) in integer division: 7 / 4 = 1 gives 1, 8 / 4 = 2 gives
  // 3, and the middle position 50 gives 12 and then 13.
  for (const Window w : {Window{1, 7, 1}, Window{8, 15, 3}, Window{16, 23, 5}})
    for (int p = w.first; p <= w.last; ++p) EXPECT_EQ(NlmFromSliders(50, p, 50).templateWindow, w.window) << p;
  // The search window follows OddWindow(p / 7) in the same way: 13 gives 1, 14 gives 3, and 50
  // gives 7.
  for (const Window w : {Window{1, 13, 1}, Window{14, 27, 3}})
    for (int p = w.first; p <= w.last; ++p) EXPECT_EQ(NlmFromSliders(50, 50, p).searchWindow, w.window) << p;
  const NlmArguments start = NlmFromSliders(50, 50, 50);
  EXPECT_TRUE(start.run);
  EXPECT_NEAR(start.h, 2.994, 5e-4);
  EXPECT_EQ(start.h, start.hColor);
  EXPECT_EQ(start.templateWindow, 13);
  EXPECT_EQ(start.searchWindow, 7);
  // At the lowest strength position the run flag is false, which tells the caller there is no
  // filtering to do.
  EXPECT_FALSE(NlmFromSliders(1, 50, 50).run);

  // The slider runs against the strength, as 101 minus the position, so the result stays within 1
  // to 100.
  EXPECT_EQ(LlcStrengthFromSlider(1), 100);
  EXPECT_EQ(LlcStrengthFromSlider(50), 51);
  EXPECT_EQ(LlcStrengthFromSlider(100), 1);

  // The lowest sigma positions still give a picture: no NaN, no black.
  const cv::Mat colour = Picture(64, 48, true);
  for (int spatial : {kSigmaSliderMin, 200}) {
    for (int range : {kSigmaSliderMin, 100}) {
      SCOPED_TRACE(testing::Message() << spatial << "/" << range);
      Dib e = FromMat(colour), d = FromMat(colour);
      ASSERT_EQ(EdgePreservingFilterDib(e.get(), 1, spatial, range), 0);
      ASSERT_EQ(DetailEnhanceDib(d.get(), spatial, range), 0);
      // Channel 2 is red, which Picture sets to 90 before noise outside its two shapes; a
      // blackened result would fall well below 40.
      EXPECT_GT(cv::mean(View(e.get()))[2], 40);
      EXPECT_GT(cv::mean(View(d.get()))[2], 40);
    }
  }
}

}  // namespace

namespace {

TEST(FilterCommands, EnableRuleAndFilterReadyImages) {
  ASSERT_EQ(FilterCommands().size(), 12u);
  struct Facts {
    bool hasImage;
    int32_t kind;
    bool counting;
    int bits;
    // Expected state for commands that also take grey, and for those marked colourOnly.
    bool anyEnabled, colourOnlyEnabled;
  };
  // 24 bits enable every command, 8 bits all but the colour-only ones, 16 and 32 bits none. A
  // missing image, a count in progress or kind 3 disables all of them even at 24 bits, whereas
  // kind 1 behaves like kind 0.
  const Facts cases[] = {
      {true, 0, false, 24, true, true},   {true, 0, false, 8, true, false},  {true, 0, false, 16, false, false},
      {true, 0, false, 32, false, false}, {true, 0, true, 24, false, false}, {true, 3, false, 24, false, false},
      {false, 0, false, 24, false, false}, {true, 1, false, 24, true, true},
  };
  for (const Facts& c : cases) {
    FilterCommandFacts f;
    f.hasImage = c.hasImage;
    f.kind = c.kind;
    f.counting = c.counting;
    f.bitCount = c.bits;
    for (const FilterCommand& command : FilterCommands())
      EXPECT_EQ(IsFilterCommandEnabled(command.id, f), command.colourOnly ? c.colourOnlyEnabled : c.anyEnabled)
          << command.id << " bits " << c.bits << " kind " << c.kind << " counting " << c.counting;
  }
  // An id that is not in the table is disabled even with facts that enable every listed command.
  EXPECT_FALSE(IsFilterCommandEnabled(12345, FilterCommandFacts{true, 0, false, 24}));
  int colourOnly = 0;
  for (const FilterCommand& command : FilterCommands()) colourOnly += command.colourOnly;
  EXPECT_EQ(colourOnly, 3);

  Dib grey = MakeBlock(8, 8, 8);
  EXPECT_TRUE(IsGray8OrRgb24Dib(grey.get()));
  uint8_t* palette = reinterpret_cast<uint8_t*>(grey.get()) + grey->biSize;
  // Palette entries are stored blue, green, red, reserved, so this changes the red of entry 200
  // and leaves 200, 200, 7.
  palette[4 * 200 + 2] = 7;  // one entry off the ramp: a colour palette
  EXPECT_FALSE(IsGray8OrRgb24Dib(grey.get()));
  Dib colour = MakeBlock(8, 8, 24);
  EXPECT_TRUE(IsGray8OrRgb24Dib(colour.get()));
  Dib deep = MakeBlock(8, 8, 32);
  EXPECT_FALSE(IsGray8OrRgb24Dib(deep.get()));
  Dib shortTable = MakeBlock(8, 8, 8);
  // The palette bytes are still a full ramp; only the declared count of 16 makes the image unfit.
  shortTable->biClrUsed = 16;
  EXPECT_FALSE(IsGray8OrRgb24Dib(shortTable.get()));
  EXPECT_FALSE(IsGray8OrRgb24Dib(nullptr));
}

}  // namespace

namespace {

TEST(EnhanceFilters, WideBlursStayWithinALevelOfTheLibrarysGaussian) {
  // A picture with edges and a gradient, as 0..255 doubles and floats.
  cv::Mat bytes(300, 420, CV_8UC1);
  // A horizontal ramp plus 90 on alternate 50 x 40 tiles. The remainder by 256 wraps high values
  // to low ones, which adds steep edges for the blur to get wrong.
  for (int y = 0; y < bytes.rows; ++y)
    for (int x = 0; x < bytes.cols; ++x)
      bytes.at<uint8_t>(y, x) = uint8_t((x * 255 / bytes.cols + ((x / 50 + y / 40) % 2) * 90) % 256);
  for (int depth : {CV_64F, CV_32F}) {
    cv::Mat plane;
    bytes.convertTo(plane, depth);
    // At these sigmas the blur works on a reduced plane, by int(sigma / 8): 3, 10 and 31. At 15
    // that figure is 1, so the last check expects the exact library result.
    for (double sigma : {30.0, 80.0, 250.0}) {
      cv::Mat exact;
      cv::GaussianBlur(plane, exact, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
      const cv::Mat fast = cx::analysis::WideGaussianBlur(plane, sigma);
      EXPECT_LT(cv::norm(fast, exact, cv::NORM_INF), 1.0) << sigma << " depth " << depth;
    }
  }
  // Narrow sigmas are the library's own.
  cv::Mat plane;
  bytes.convertTo(plane, CV_64F);
  cv::Mat exact;
  cv::GaussianBlur(plane, exact, cv::Size(0, 0), 15, 15, cv::BORDER_REFLECT_101);
  EXPECT_EQ(cv::norm(cx::analysis::WideGaussianBlur(plane, 15), exact, cv::NORM_INF), 0);
}

// The surround held reduced and enlarged a row at a time gives the rows
// the whole-plane wide blur gives, at every edge: pictures narrower than the
// reflected border, odd sizes and sizes that are no multiple of the factor.
TEST(EnhanceFilters, RowWiseSurroundMatchesTheWholePlaneBlur) {
  struct Case {
    int width, height;
    double sigma;
    int factor;
  };
  // The factor equals int(sigma / 8) except for the two cases with sigma 15, where it is 2 instead
  // of 1; those two get the looser tolerance.
  const Case cases[] = {{420, 300, 250, 31}, {420, 300, 80, 10}, {97, 61, 15, 2}, {5, 3, 30, 3},
                        {1, 1, 80, 10},      {1, 9, 15, 2},       {33, 1, 250, 31}, {64, 48, 24, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " sigma " + std::to_string(c.sigma));
    cv::Mat bytes(c.height, c.width, CV_8UC1);
    // Seeding from the size gives each case the same noise on every run.
    cv::RNG(c.width * 1000 + c.height).fill(bytes, cv::RNG::UNIFORM, 0, 256);
    // Rounding the half width up keeps the rectangle non-empty for pictures one pixel wide.
    bytes(cv::Rect(0, 0, (c.width + 1) / 2, c.height)) /= 3;  // an edge down the middle
    cv::Mat plane;
    bytes.convertTo(plane, CV_64F);
    // The whole-plane blur reduces by the same factor when sigma / 8 is at
    // least 2: the rows hold its values. The narrow surround, reduced by 2
    // where the whole-plane blur is the library's own, stays within a
    // quarter of a level of it even on noise (a misplaced row or column
    // would be off by many levels at the edge).
    const bool sameReduction = int(c.sigma / 8.0) == c.factor;
    const cv::Mat whole = cx::analysis::WideGaussianBlur(plane, c.sigma, 0.0);
    const double tolerance = sameReduction ? 1e-9 : 0.25;
    for (double scale : {1.0, 1.0 / 255.0}) {
      cx::analysis::ReducedSurround surround(bytes, c.sigma, c.factor, scale);
      cv::Mat rows(c.height, c.width, CV_64F);
      // Rows asked in order and then once more from the top, as the filters ask them.
      for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < c.height; ++y) surround.Row(y, rows.ptr<double>(y));
      // The tolerance is scaled with the data; at 1 / 255 an unscaled limit would be 255 times too
      // lenient.
      EXPECT_LT(cv::norm(rows, whole * scale, cv::NORM_INF), tolerance * scale) << "scale " << scale;
    }
  }
}

// Retinex worked a row at a time, its stretch points found without keeping
// the retinex planes, gives exactly what the same surrounds give worked as
// whole planes with a full selection of the points: tiny pictures, pictures
// of one or two levels (every value in one bin, ties at the points), noise,
// and colour pictures taller than one band of the HSV conversion.
TEST(EnhanceFilters, RetinexRowByRowMatchesItsWholePlaneForm) {
  struct Case {
    const char* name;
    int width, height;
    bool colour;
    int kind;  // 0 noise, 1 flat, 2 two levels, 3 the textured picture
  };
  const Case cases[] = {{"1 x 1", 1, 1, false, 0},        {"3 x 2", 3, 2, false, 0},  {"1 x 9", 1, 9, false, 0},
                        {"flat", 40, 30, false, 1},        {"black", 40, 30, false, 4}, {"halves", 50, 37, false, 2},
                        {"noise", 97, 61, false, 0},       {"picture", 160, 120, false, 3},
                        {"colour picture", 150, 131, true, 3}, {"colour halves", 33, 70, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat source;
    if (c.kind == 3) {
      source = Picture(c.width, c.height, c.colour);
    } else {
      source.create(c.height, c.width, c.colour ? CV_8UC3 : CV_8UC1);
      if (c.kind == 0) cv::RNG(7).fill(source, cv::RNG::UNIFORM, 0, 256);
      if (c.kind == 1) source.setTo(cv::Scalar::all(140));
      // With every level 0, both logarithms of the floored values are 0 and the stretch returns
      // its flat plane unchanged, so the expected result is black again.
      if (c.kind == 4) source.setTo(cv::Scalar::all(0));
      if (c.kind == 2) {
        source.setTo(cv::Scalar(200, 180, 60));
        source(cv::Rect(0, 0, c.width / 2, c.height)).setTo(cv::Scalar(30, 20, 10));
      }
    }
    std::vector<cv::Mat> planes;
    if (c.colour) {
      cv::Mat hsv;
      cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
      cv::split(hsv, planes);
    } else {
      planes = {source.clone()};
    }
    // The last plane is the value plane of HSV, or the picture itself when grey. Replacing
    // planes[2] further down does not affect this header, which keeps the original data.
    const cv::Mat level = planes.back();
    cv::Mat v;
    level.convertTo(v, CV_64F);
    auto stretched = [&](double sigma) {
      // The factors are 2, 10 and 31 for sigmas 15, 80 and 250. They must equal the filter's own,
      // since the final comparison allows no difference at all.
      cx::analysis::ReducedSurround surround(level, sigma, std::max(2, int(sigma / 8.0)));
      cv::Mat g(v.size(), CV_64F), logV, logG;
      for (int y = 0; y < v.rows; ++y) surround.Row(y, g.ptr<double>(y));
      // Flooring pixel and surround at 1 keeps both logarithms finite and at least 0.
      cv::log(cv::max(v, 1.0), logV);
      cv::log(cv::max(g, 1.0), logG);
      return cx::analysis::PercentileStretch(logV - logG, 1, 1);
    };
    using cx::analysis::BrightnessMembership;
    const cv::Mat s15 = stretched(15), s80 = stretched(80), s250 = stretched(250);
    const cv::Mat m96 = BrightnessMembership(v, 96, 32), m160 = BrightnessMembership(v, 160, 32);
    // Very dark and very bright pixels share the widest surround; taking the larger membership
    // avoids counting its weight twice.
    const cv::Mat wide = cv::max(BrightnessMembership(v, 32, 32), BrightnessMembership(v, 224, 32));
    cv::Mat value(v.size(), CV_8U);
    for (int y = 0; y < v.rows; ++y)
      for (int x = 0; x < v.cols; ++x) {
        const double numerator = v.at<double>(y, x) + m96.at<double>(y, x) * s15.at<double>(y, x) +
                                 m160.at<double>(y, x) * s80.at<double>(y, x) +
                                 wide.at<double>(y, x) * s250.at<double>(y, x);
        // The pixel's own level has weight 1, so the divisor is at least 1. For a level of 96 it
        // is 1 + 1 + 0.135 + 0.135 = 2.27.
        const double denominator = 1.0 + m96.at<double>(y, x) + m160.at<double>(y, x) + wide.at<double>(y, x);
        // saturate_cast rounds to the nearest level and clamps to 0..255, where a plain cast would
        // truncate.
        value.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(numerator / denominator);
      }
    cv::Mat expected = value;
    if (c.colour) {
      // Hue and saturation go back as they were; only the value plane is exchanged before the
      // return to BGR.
      planes[2] = value;
      cv::Mat hsv;
      cv::merge(planes, hsv);
      cv::cvtColor(hsv, expected, cv::COLOR_HSV2BGR);
    }
    Dib d = FromMat(source);
    ASSERT_EQ(AmsrDib(d.get()), 0);
    EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0);
  }
}

}  // namespace

namespace {

// Sharpening works in place in one pass; it must give what the library's
// filters give on a copy, at every edge and for the smallest pictures.
TEST(EnhanceFilters, InPlaceSharpeningMatchesTheLibrarysFiltersOnACopy) {
  struct Size {
    int width, height;
  };
  // Sides of 1 and 2 have no interior, so every pixel takes at least one neighbour from the
  // reflected border. On a 1 x 1 picture all neighbours are the pixel itself, and 5p - 4p = p.
  const Size sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {2, 5}, {7, 3}, {65, 47}};
  for (const Size& size : sizes) {
    for (bool colour : {false, true}) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + (colour ? " colour" : " grey"));
      cv::Mat source(size.height, size.width, colour ? CV_8UC3 : CV_8UC1);
      cv::randu(source, 0, 256);
      {
        Dib d = FromMat(source);
        ASSERT_EQ(LaplacianSharpenDib(d.get()), 0);
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
        cv::Mat expected;
        cv::filter2D(source, expected, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0) << "Laplacian";
      }
      struct Unsharp {
        int radius, threshold, amount;
      };
      // The thresholds cover the limits: 0 sharpens every channel, 1 spares only those equal to
      // their blur, and 256 spares all, since a difference is at most 255.
      for (const Unsharp& u : {Unsharp{1, 1, 1}, Unsharp{2, 40, 3}, Unsharp{5, 0, 8}, Unsharp{3, 256, 2}}) {
        Dib d = FromMat(source);
        ASSERT_EQ(UnsharpMaskDib(d.get(), u.radius, u.threshold, u.amount), 0);
        cv::Mat blurred, difference, expected;
        cv::GaussianBlur(source, blurred, cv::Size(0, 0), u.radius, u.radius, cv::BORDER_REFLECT_101);
        // With amount 3 and threshold 40, a source of 200 over a blur of 150 differs by 50 and
        // becomes 4 * 200 - 3 * 150 = 350, saturated to 255; a source of 160 differs by 10 and
        // stays 160.
        cv::addWeighted(source, u.amount + 1.0, blurred, -double(u.amount), 0, expected);
        cv::absdiff(source, blurred, difference);
        // The mask has as many channels as the picture, so each channel of a pixel is kept or
        // sharpened on its own.
        source.copyTo(expected, difference < u.threshold);
        EXPECT_EQ(cv::norm(View(d.get()), expected, cv::NORM_INF), 0)
            << "unsharp " << u.radius << " " << u.threshold << " " << u.amount;
      }
    }
  }
}

// The two slow filters take faster surrounds and table lookups; each stays
// within one level of its formula worked with the library's exact Gaussians.
TEST(EnhanceFilters, RetinexAndLocalColourCorrectionStayWithinALevelOfTheirFormula) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    const cv::Mat source = Picture(320, 240, colour);
    std::vector<cv::Mat> planes;
    cv::Mat hsv;
    if (colour) {
      cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
      cv::split(hsv, planes);
    } else {
      planes = {source};
    }
    const cv::Mat level = planes.back();
    // The brightness a filter left: the picture itself when grey, else its
    // HSV value (hue and saturation are kept as they were).
    auto valueOf = [&](PackedDib* d) {
      if (!colour) return View(d).clone();
      cv::Mat converted;
      std::vector<cv::Mat> p;
      cv::cvtColor(View(d), converted, cv::COLOR_BGR2HSV);
      cv::split(converted, p);
      return p[2];
    };
    {
      cv::Mat v;
      level.convertTo(v, CV_64F);
      auto stretched = [&](double sigma) {
        cv::Mat g, logV, logG;
        // Full-size Gaussians take the place of the reduced surrounds here, so the filter is
        // measured against the formula itself; the one level allowed below covers that
        // approximation and the rounding.
        cv::GaussianBlur(v, g, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
        cv::log(cv::max(v, 1.0), logV);
        cv::log(cv::max(g, 1.0), logG);
        return cx::analysis::PercentileStretch(logV - logG, 1, 1);
      };
      using cx::analysis::BrightnessMembership;
      const cv::Mat m96 = BrightnessMembership(v, 96, 32), m160 = BrightnessMembership(v, 160, 32);
      const cv::Mat wide = cv::max(BrightnessMembership(v, 32, 32), BrightnessMembership(v, 224, 32));
      cv::Mat value, bytes;
      // The same weighted mean as in the row-by-row test: narrow surround for levels near 96,
      // middle one near 160, and wide one for both extremes.
      cv::divide(v + m96.mul(stretched(15)) + m160.mul(stretched(80)) + wide.mul(stretched(250)),
                 1.0 + m96 + m160 + wide, value);
      value.convertTo(bytes, CV_8U);
      Dib d = FromMat(source);
      ASSERT_EQ(AmsrDib(d.get()), 0);
      EXPECT_LE(cv::norm(valueOf(d.get()), bytes, cv::NORM_INF), 1) << "retinex";
    }
    for (int strength : {10, 51, 100}) {
      cv::Mat unit, mask;
      level.convertTo(unit, CV_32F, 1.0 / 255.0);
      // The window grows with strength and is odd by construction. With a shorter side of 240 and
      // integer division, strengths 10, 51 and 100 give 23, 121 and 239, so it stays below the
      // shorter side.
      const int window = 2 * (((std::min(source.rows, source.cols) - 1) * strength) / 200) + 1;
      // A sigma of 0 lets OpenCV derive it from the window size.
      cv::GaussianBlur(unit, mask, cv::Size(window, window), 0, 0, cv::BORDER_REFLECT_101);
      for (int y = 0; y < unit.rows; ++y)
        for (int x = 0; x < unit.cols; ++x)
          unit.at<float>(y, x) = std::pow(unit.at<float>(y, x), std::pow(2.0f, 2 * mask.at<float>(y, x) - 1));
      cv::Mat bytes;
      unit.convertTo(bytes, CV_8U, 255.0);
      Dib d = FromMat(source);
      ASSERT_EQ(LocalColorCorrectionDib(d.get(), strength), 0);
      EXPECT_LE(cv::norm(valueOf(d.get()), bytes, cv::NORM_INF), 1) << "local colour correction " << strength;
    }
  }
}

}  // namespace
