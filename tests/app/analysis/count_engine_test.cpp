/*
 * Exercises an object-counting engine, its option helpers and its result tables with small
 * synthetic pictures whose answers are known. The engine cases draw a matrix with OpenCV, store it
 * as a packed DIB, create an engine for a method number and then read back object records,
 * split-line counts or painted pixels. Matrix rows are the DIB's stored rows, so matrix row 0 is
 * the bottom of the picture, while colour sampling takes displayed rows counted from the top.
 * Options have to be applied before there are records to read, and the engine carries its split
 * lines and picked colours from one call to the next. The option and table cases need no engine
 * and work on plain structs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/analysis/engine/count_engine.h"
#include "app/analysis/engine/count_options.h"
#include "app/analysis/engine/count_results.h"
#include "app/layers/engine/measure_export.h"
#include "app/process/engine/dib_mat.h"

namespace {

// Releases with std::free, so one handle type owns both the images made by CreateDib and those the
// engine's calls return. An unfilled handle holds null and unique_ptr then skips the call.
struct DibFree {
  void operator()(PackedDib* d) const { std::free(d); }
};
using Dib = std::unique_ptr<PackedDib, DibFree>;
// Engines go back through CountDestroy, not std::free. The tests declare the source image before
// the engine, so the engine is destroyed first and its source outlives it.
struct EngineFree {
  void operator()(CountEngine* e) const { CountDestroy(e); }
};
using Engine = std::unique_ptr<CountEngine, EngineFree>;

// A 24-bit image whose stored rows are the matrix's rows.
Dib MakeDib(const cv::Mat& bgr) {
  Dib dib(CreateDib(bgr.cols, bgr.rows, 24));
  // The view is a header over the DIB's own memory. copyTo writes through it only because size and
  // type already match; for a matrix that is not 8-bit with three channels it would allocate a new
  // buffer and leave the DIB unfilled.
  cv::Mat rows = cx::multiimage::DibRowsView(dib.get());
  bgr.copyTo(rows);
  return dib;
}

// The clone is a snapshot: it stays valid after the DIB is freed and does not change when a later
// call paints the same display again.
cv::Mat RowsOf(PackedDib* dib) { return cx::multiimage::DibRowsView(dib).clone(); }

// Zeroed parameters plus what a plain count needs. The maxima must be opened because the limits
// are strict, and a maximum of 0 would reject the objects. Outline and highlight colours are
// stored blue, green, red, so index 2 makes the outline red and index 1 the highlight green.
CountParams Plain() {
  CountParams p{};
  p.outlineStyle = 0;
  p.outlineColor[2] = 255;
  p.highlightColor[1] = 255;
  p.areaMax = kCountNoLimit;
  p.perimeterMax = kCountNoLimit;
  return p;
}

std::vector<CountObjectRecord> Results(const CountEngine* e) {
  CountObjectRecord* block = nullptr;
  // With no objects the call returns 0 and leaves the pointer null, so the vector is built from an
  // empty range and the free does nothing. Otherwise the caller owns the block and frees it after
  // copying.
  const int32_t n = CountGetResults(&block, e);
  std::vector<CountObjectRecord> out(block, block + n);
  std::free(block);
  return out;
}

// Returns the first match in record order, as a pointer into the caller's vector, so that vector
// must stay alive while the pointer is used. Null means no centre lies within the distance.
const CountObjectRecord* Near(const std::vector<CountObjectRecord>& objects, cv::Point2f p, float within) {
  for (const auto& o : objects)
    if (std::hypot(o.centerX - p.x, o.centerY - p.y) <= within) return &o;
  return nullptr;
}

struct Disc {
  cv::Point centre;
  int radius;
};

cv::Mat DiscImage(cv::Size size, const std::vector<Disc>& discs, cv::Scalar ground, cv::Scalar ink) {
  cv::Mat image(size, CV_8UC3, ground);
  // LINE_8 draws without smoothing, so the picture holds exactly two colours and a disc's edge
  // does not depend on where a threshold falls between them.
  for (const Disc& d : discs) cv::circle(image, d.centre, d.radius, ink, cv::FILLED, cv::LINE_8);
  return image;
}

// Two discs of radius 12 whose edges overlap by a few pixels: after one
// erosion their cores still touch.
std::vector<Disc> TouchingPair(cv::Point left) { return {{left, 12}, {left + cv::Point(22, 0), 12}}; }

// A vertical cut through the neck of a touching pair.
std::vector<int32_t> NeckCut(cv::Point left) {
  // The centres are 22 apart, so the neck is 11 right of the left one: for (40, 50) the cut runs
  // from (51, 30) to (51, 70). Reaching 20 up and down clears the radius of 12, so the line leaves
  // the pair at both ends. Points are x, y pairs, which is why callers pass 2 points for 4
  // numbers.
  const int x = left.x + 11;
  return {x, left.y - 20, x, left.y + 20};
}

TEST(CountEngine, EveryFittingMethodFindsSeparatedDiscsWithTheirAreasAndCentres) {
  const std::vector<Disc> discs = {{{30, 30}, 10}, {{90, 40}, 14}, {{50, 100}, 8}, {{120, 110}, 12}};
  struct Case {
    int method;
    bool darkOnBright;
    int shrink;  // the watershed's objects are the discs eroded once
  };
  // Methods 0 and 1 look for dark objects on a bright ground and method 2 for bright ones on a
  // dark ground, so the two colours swap below.
  const Case cases[] = {{0, true, 1}, {1, true, 0}, {2, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const cv::Scalar bright(210, 200, 220), dark(40, 30, 50);
    const cv::Mat image =
        DiscImage({160, 140}, discs, c.darkOnBright ? bright : dark, c.darkOnBright ? dark : bright);
    Dib dib = MakeDib(image);
    Engine e(CountCreate(dib.get(), c.method));
    ASSERT_TRUE(e);
    CountParams p = Plain();
    Dib result(CountApplyOptions(e.get(), &p));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->biWidth, 160);
    EXPECT_EQ(result->biXPelsPerMeter, 0);
    const auto objects = Results(e.get());
    ASSERT_EQ(objects.size(), discs.size());
    // Numbers run from 1 without gaps in record order, whichever disc comes first; the discs
    // themselves are therefore looked up by position.
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i].number, int32_t(i + 1));
    for (const Disc& d : discs) {
      const CountObjectRecord* o = Near(objects, cv::Point2f(d.centre), 0.75f);
      ASSERT_TRUE(o) << d.centre;
      // The contour runs through the outer pixel centres: the polygon's area
      // is that of a disc about half a pixel smaller.
      const double r = d.radius - 0.5;
      if (c.shrink == 0) {
        // Eight percent leaves room for the pixel steps of small circles: for radius 10, r is 9.5,
        // the area about 283.5 and the slack about 22.7.
        EXPECT_NEAR(o->area, M_PI * r * r, 0.08 * M_PI * r * r);
      } else {
        // The watershed's object is the disc eroded once by the 3 x 3 square.
        cv::Mat disc = cv::Mat::zeros(image.size(), CV_8UC1);
        cv::circle(disc, d.centre, d.radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        cv::erode(disc, disc, cv::Mat());
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(disc, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        ASSERT_EQ(contours.size(), 1u);
        // The reference disc is drawn by the same cv::circle arguments as the one in the picture
        // and then eroded and traced, so the area can be compared exactly instead of within a
        // tolerance.
        EXPECT_EQ(o->area, cv::contourArea(contours[0]));
      }
      EXPECT_NEAR(o->radius1, d.radius - c.shrink, 1.0);
      // With approximation 0 an object has a single radius, reported in both fields.
      EXPECT_EQ(o->radius1, o->radius2);
    }
    // Outlines in the outline colour (red) and nowhere near the disc centres.
    const cv::Mat out = RowsOf(result.get());
    EXPECT_EQ(out.at<cv::Vec3b>(discs[0].centre), image.at<cv::Vec3b>(discs[0].centre));
    // Neither picture colour is pure red, so the pixels counted here were drawn by the engine. The
    // four radii add up to 44, which gives outlines well above 100 pixels in total.
    int red = 0;
    for (auto it = out.begin<cv::Vec3b>(); it != out.end<cv::Vec3b>(); ++it) red += *it == cv::Vec3b(0, 0, 255);
    EXPECT_GT(red, 100);
  }
}

TEST(CountEngine, CentresAreInStoredRowOrderAndSamplingCountsFromTheTop) {
  // One dark disc near stored row 20 (the bottom of the picture).
  cv::Mat image = DiscImage({100, 80}, {{{60, 20}, 8}}, cv::Scalar(200, 200, 200), cv::Scalar(10, 20, 30));
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 1));
  CountParams p = Plain();
  // The returned image is held by a temporary and freed at the end of the statement. The records
  // stay in the engine, so they can still be read afterwards.
  Dib(CountApplyOptions(e.get(), &p));
  const auto objects = Results(e.get());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_NEAR(objects[0].centerY, 20, 0.5);
  // The start value of -7 is no possible colour level, so an output left unwritten would fail the
  // comparison below.
  int32_t s1 = -7, s2 = -7, s3 = -7;
  CountSampleColor(e.get(), 60, 79 - 20, 0, &s1, &s2, &s3);  // displayed row of stored row 20
  // Samples come back as red, green, blue, whereas the ink was given to OpenCV as blue 10, green
  // 20, red 30.
  EXPECT_EQ(std::vector<int32_t>({s1, s2, s3}), std::vector<int32_t>({30, 20, 10}));
}

TEST(CountEngine, WatershedKeepsTouchingCoresAsOneObjectUntilASplitCutsThem) {
  std::vector<Disc> discs = TouchingPair({40, 50});
  discs.push_back({{130, 50}, 12});
  const cv::Mat image = DiscImage({170, 100}, discs, cv::Scalar(220, 220, 220), cv::Scalar(20, 20, 20));
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 0));
  CountParams p = Plain();
  Dib(CountApplyOptions(e.get(), &p));
  // The touching pair counts as one object and the lone disc at x 130 as the other.
  EXPECT_EQ(Results(e.get()).size(), 2u);

  const std::vector<int32_t> cut = NeckCut({40, 50});
  Dib split(CountSplitObjects(e.get(), cut.data(), 2));
  ASSERT_TRUE(split);
  auto objects = Results(e.get());
  EXPECT_EQ(objects.size(), 3u);
  // A radius of 3 is enough for the halves but cannot match the uncut pair, whose centre lies near
  // x 51, 11 pixels from either disc's centre.
  EXPECT_TRUE(Near(objects, {40, 50}, 3));
  EXPECT_TRUE(Near(objects, {62, 50}, 3));
  EXPECT_EQ(CountStoredSplitLines(e.get()), 1);
  EXPECT_EQ(CountAppliedSplitLines(e.get()), 1);

  // Undo and redo of the split.
  EXPECT_TRUE(Dib(CountSetSplitLineCount(e.get(), 0)));
  EXPECT_EQ(Results(e.get()).size(), 2u);
  // Undo only lowers the number of applied lines; the line itself stays stored, which is what lets
  // the next call bring it back.
  EXPECT_EQ(CountStoredSplitLines(e.get()), 1);
  EXPECT_TRUE(Dib(CountSetSplitLineCount(e.get(), 1)));
  EXPECT_EQ(Results(e.get()).size(), 3u);

  // Shown split lines are drawn in red on the result; the mask is untouched.
  Dib shown(CountShowSplitLines(e.get(), 1));
  ASSERT_TRUE(shown);
  EXPECT_EQ(Results(e.get()).size(), 3u);
  // Column 51 is the cut, and row 35 lies on the ground above the discs, which begin at row 38.
  // Red there can only be the split line, not an outline, and the same pixel shows the ground
  // again once the lines are hidden.
  EXPECT_EQ(RowsOf(shown.get()).at<cv::Vec3b>(cv::Point(51, 35)), cv::Vec3b(0, 0, 255));
  Dib hidden(CountShowSplitLines(e.get(), 0));
  EXPECT_EQ(RowsOf(hidden.get()).at<cv::Vec3b>(cv::Point(51, 35)), cv::Vec3b(220, 220, 220));
}

// Three touching pairs, each cut by its own line.
struct ThreePairs {
  // Members are destroyed in reverse order, so keeping the image ahead of the engine means the
  // engine goes first.
  Dib dib;
  Engine e;
  // The pairs are 70 rows apart while a cut reaches 20 rows each way, so the cuts cover rows 20 to
  // 60, 90 to 130 and 160 to 200 and none touches a neighbouring pair.
  const std::vector<cv::Point> lefts = {{30, 40}, {30, 110}, {30, 180}};
  ThreePairs() {
    std::vector<Disc> discs;
    for (cv::Point l : lefts)
      for (const Disc& d : TouchingPair(l)) discs.push_back(d);
    dib = MakeDib(DiscImage({100, 220}, discs, cv::Scalar(230, 230, 230), cv::Scalar(15, 15, 15)));
    e.reset(CountCreate(dib.get(), 0));
    CountParams p = Plain();
    Dib(CountApplyOptions(e.get(), &p));
  }
  // Cuts the pairs in list order, so stored line i belongs to pair i. The index tests below depend
  // on that.
  void CutAll() {
    for (cv::Point l : lefts) {
      const auto cut = NeckCut(l);
      Dib(CountSplitObjects(e.get(), cut.data(), 2));
    }
  }
  // Whether the pair starting at `left` is counted as two objects.
  bool Split(int pair) const {
    // Looks for an object at the left disc's own centre. While a pair is whole, its centre sits
    // about 11 pixels further right and is out of reach of the 3 pixels allowed.
    const auto objects = Results(e.get());
    return Near(objects, cv::Point2f(lefts[pair]), 3) != nullptr;
  }
};

TEST(CountEngine, SplitLineStatesFollowUndoRedoAndRefuseWhatTheyCannotDo) {
  {  // Nothing split yet: setting or removing lines changes nothing.
    ThreePairs t;
    const uint32_t zero = 0;
    // A refusal is a null pointer and needs no owner, while accepted calls are wrapped in Dib so
    // that their image is freed.
    EXPECT_FALSE(CountSetSplitLineCount(t.e.get(), 1));
    EXPECT_FALSE(CountRemoveSplitLines(t.e.get(), &zero, 1));
    EXPECT_EQ(Results(t.e.get()).size(), 3u);
  }
  ThreePairs t;
  t.CutAll();
  ASSERT_EQ(Results(t.e.get()).size(), 6u);
  // The current count, or more lines than stored, is refused.
  EXPECT_FALSE(CountSetSplitLineCount(t.e.get(), 3));
  EXPECT_FALSE(CountSetSplitLineCount(t.e.get(), 4));
  // A negative count means none.
  EXPECT_TRUE(Dib(CountSetSplitLineCount(t.e.get(), -5)));
  // The count of -5 was taken as 0, and the three pairs are whole again.
  EXPECT_EQ(CountAppliedSplitLines(t.e.get()), 0);
  EXPECT_EQ(Results(t.e.get()).size(), 3u);
  // Redo two, then a new split drops the redo tail for good.
  EXPECT_TRUE(Dib(CountSetSplitLineCount(t.e.get(), 2)));
  EXPECT_TRUE(t.Split(0) && t.Split(1) && !t.Split(2));
  const auto cut = NeckCut(t.lefts[2]);
  EXPECT_TRUE(Dib(CountSplitObjects(t.e.get(), cut.data(), 2)));
  // Two applied lines plus the new one make 3. Had the undone third line been kept, 4 would be
  // stored and the request for 4 below would not be refused.
  EXPECT_EQ(CountStoredSplitLines(t.e.get()), 3);
  EXPECT_EQ(CountAppliedSplitLines(t.e.get()), 3);
  EXPECT_FALSE(CountSetSplitLineCount(t.e.get(), 4));
  // A one-point polyline is a line that cuts nothing; an empty one is refused.
  const int32_t point[2] = {5, 5};
  EXPECT_TRUE(Dib(CountSplitObjects(t.e.get(), point, 1)));
  EXPECT_EQ(CountStoredSplitLines(t.e.get()), 4);
  EXPECT_FALSE(CountSplitObjects(t.e.get(), point, 0));
  EXPECT_FALSE(CountSplitObjects(t.e.get(), nullptr, 2));
  // The one-point line counted as a stored line, but the two refused calls added nothing.
  EXPECT_EQ(CountStoredSplitLines(t.e.get()), 4);
}

TEST(CountEngine, RemovingSplitLinesNamesThemAsStoredAndRefusesBadIndices) {
  struct Case {
    std::vector<uint32_t> indices;
    bool accepted;
    std::vector<bool> splitAfter;  // pair 0, 1, 2
  };
  const Case cases[] = {
      {{0, 1}, true, {false, false, true}},     // ascending: lines 0 and 1, not 0 and 2
      {{1, 0}, true, {false, false, true}},
      {{2, 0}, true, {false, true, false}},
      {{1}, true, {true, false, true}},
      {{1, 1}, true, {true, false, true}},      // the same line named twice goes once
      {{0, 3}, false, {true, true, true}},      // past the end: nothing removed
      {{7}, false, {true, true, true}},
      {{0xFFFFFFFFu}, false, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.indices));
    ThreePairs t;
    t.CutAll();
    Dib result(CountRemoveSplitLines(t.e.get(), c.indices.data(), int32_t(c.indices.size())));
    EXPECT_EQ(bool(result), c.accepted);
    for (int pair = 0; pair < 3; ++pair) EXPECT_EQ(t.Split(pair), c.splitAfter[pair]) << pair;
    // A pair that is still split stands for one surviving line, so the number of true entries is
    // the expected stored and applied count: {2, 0} leaves 1, and a refused request leaves 3.
    int remaining = 0;
    for (bool b : c.splitAfter) remaining += b;
    EXPECT_EQ(CountStoredSplitLines(t.e.get()), remaining);
    EXPECT_EQ(CountAppliedSplitLines(t.e.get()), remaining);
  }
  {  // A removed line past the applied count leaves the applied count alone.
    ThreePairs t;
    t.CutAll();
    Dib(CountSetSplitLineCount(t.e.get(), 1));
    const uint32_t two = 2;
    EXPECT_TRUE(Dib(CountRemoveSplitLines(t.e.get(), &two, 1)));
    EXPECT_EQ(CountStoredSplitLines(t.e.get()), 2);
    EXPECT_EQ(CountAppliedSplitLines(t.e.get()), 1);
    EXPECT_TRUE(t.Split(0));
    EXPECT_FALSE(t.Split(1));
  }
}

TEST(CountEngine, LimitsAreStrictAndEllipsesNeedSixContourPoints) {
  const cv::Mat image = DiscImage({120, 80}, {{{30, 40}, 10}, {{85, 40}, 15}}, cv::Scalar(200, 200, 200),
                                  cv::Scalar(0, 0, 0));
  Dib dib = MakeDib(image);
  for (int approximation = 0; approximation < 3; ++approximation) {
    SCOPED_TRACE(approximation);
    Engine e(CountCreate(dib.get(), 1));
    CountParams p = Plain();
    p.approximation = approximation;
    Dib(CountApplyOptions(e.get(), &p));
    // The bounds below come from the engine's own records for this approximation, so they meet the
    // measured values exactly and can show that an object equal to a limit is left out.
    const auto all = Results(e.get());
    ASSERT_EQ(all.size(), 2u);
    // Records are not assumed to be ordered by size, so the two are told apart by area. They are
    // copied because the same engine is applied again in the loop.
    const CountObjectRecord small = all[0].area < all[1].area ? all[0] : all[1];
    const CountObjectRecord large = all[0].area < all[1].area ? all[1] : all[0];
    struct Limits {
      double areaMin, areaMax, perimeterMin, perimeterMax;
      size_t expected;
    };
    const Limits cases[] = {
        {small.area, kCountNoLimit, 0, kCountNoLimit, 1},  // equal to the minimum: out
        {0, large.area, 0, kCountNoLimit, 1},              // equal to the maximum: out
        {small.area - 0.01, large.area + 0.01, 0, kCountNoLimit, 2},
        {0, kCountNoLimit, small.perimeter, kCountNoLimit, 1},
        {0, kCountNoLimit, 0, large.perimeter, 1},
        {0, kCountNoLimit, small.perimeter, large.perimeter, 0},
    };
    for (const Limits& l : cases) {
      p.areaMin = l.areaMin;
      p.areaMax = l.areaMax;
      p.perimeterMin = l.perimeterMin;
      p.perimeterMax = l.perimeterMax;
      Dib(CountApplyOptions(e.get(), &p));
      const auto kept = Results(e.get());
      EXPECT_EQ(kept.size(), l.expected);
      // Numbers are given after filtering: when the small disc is rejected, the large one becomes
      // number 1 and leaves no gap.
      if (!kept.empty()) {
        EXPECT_EQ(kept[0].number, 1);
      }
    }
    // Approximation 2 fits ellipses, and the reported radii are half axes: near 10 for the disc of
    // radius 10, not 20.
    if (approximation == 2) {
      EXPECT_NEAR(small.radius1, 10, 1);
      EXPECT_NEAR(small.radius2, 10, 1);
    }
  }
  // A 3 x 3 square traces to four points: too few for an ellipse.
  cv::Mat squares(60, 60, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(squares, cv::Rect(10, 10, 3, 3), cv::Scalar(0, 0, 0), cv::FILLED);
  cv::circle(squares, {40, 40}, 9, cv::Scalar(0, 0, 0), cv::FILLED);
  Dib sq = MakeDib(squares);
  Engine e(CountCreate(sq.get(), 1));
  CountParams p = Plain();
  Dib(CountApplyOptions(e.get(), &p));
  EXPECT_EQ(Results(e.get()).size(), 2u);
  // Only the approximation changes on the same engine, so the square disappears because it has too
  // few points, not because of segmentation. The circle that remains is numbered 1.
  p.approximation = 2;
  Dib(CountApplyOptions(e.get(), &p));
  const auto ellipses = Results(e.get());
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0].number, 1);
}

TEST(CountEngine, RingsCountTheirHolesOnlyWhenAsked) {
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(240, 240, 240));
  cv::circle(image, {50, 50}, 30, cv::Scalar(10, 10, 10), cv::FILLED);
  cv::circle(image, {50, 50}, 12, cv::Scalar(240, 240, 240), cv::FILLED);
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 1));
  struct Case {
    int withHoles;
    size_t objects;
  };
  // Without holes only the ring's outer border counts; with them the inner border is a second
  // object. Both cases run on one engine, so the second result of 2 also shows that a new
  // application replaces the old records, since adding to them would give 3.
  for (const Case c : {Case{0, 1}, Case{1, 2}}) {
    CountParams p = Plain();
    p.withHoles = c.withHoles;
    Dib(CountApplyOptions(e.get(), &p));
    EXPECT_EQ(Results(e.get()).size(), c.objects) << c.withHoles;
  }
}

TEST(CountEngine, OutlineStylesDrawOutlinesFillsOrNothingButAlwaysCount) {
  const cv::Mat image = DiscImage({80, 80}, {{{40, 40}, 15}}, cv::Scalar(200, 200, 200), cv::Scalar(30, 30, 30));
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 1));
  // The centre pixel tells a fill from an outline, and the changed flag tells whether anything at
  // all was drawn.
  struct Case {
    int style, approximation;
    bool centreFilled, changed;
  };
  const Case cases[] = {{0, 0, false, true}, {1, 0, true, true}, {1, 1, true, true},
                        {1, 2, true, true},  {2, 0, false, false}, {2, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << "/" << c.approximation);
    CountParams p = Plain();
    p.outlineStyle = c.style;
    p.approximation = c.approximation;
    // Three different levels that occur in neither picture colour, so a swapped channel or an
    // undrawn pixel would show.
    p.outlineColor[0] = 5, p.outlineColor[1] = 6, p.outlineColor[2] = 7;
    Dib result(CountApplyOptions(e.get(), &p));
    ASSERT_TRUE(result);
    const cv::Mat out = RowsOf(result.get());
    EXPECT_EQ(out.at<cv::Vec3b>(40, 40) == cv::Vec3b(5, 6, 7), c.centreFilled);
    // The infinity norm is the largest difference in any channel, so zero means that the result
    // equals the source pixel for pixel.
    EXPECT_EQ(cv::norm(out, image, cv::NORM_INF) != 0, c.changed);
    const auto objects = Results(e.get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].number, 1);
  }
}

TEST(CountEngine, RangePreviewsPaintTheHighlightAndFullRangesShowThePlainImage) {
  cv::Mat image(40, 60, CV_8UC3, cv::Scalar(100, 100, 100));
  image(cv::Rect(0, 0, 20, 40)).setTo(cv::Scalar(10, 200, 30));  // blue 10, green 200, red 30
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 3));
  ASSERT_TRUE(e);
  // The display starts in a colour found in neither the picture nor the highlights, so a pixel the
  // preview failed to write would stand out.
  Dib display = MakeDib(cv::Mat(40, 60, CV_8UC3, cv::Scalar(1, 2, 3)));

  struct Case {
    int32_t highlight[3];
    cv::Vec3b painted;
  };
  // A highlight component of 0 is painted as 1 and other levels pass unchanged: {0, 255, 0} gives
  // (1, 255, 1) and black gives (1, 1, 1).
  const Case cases[] = {{{0, 0, 255}, {1, 1, 255}}, {{0, 255, 0}, {1, 255, 1}}, {{7, 8, 9}, {7, 8, 9}},
                        {{0, 0, 0}, {1, 1, 1}}};
  for (const Case& c : cases) {
    CountParams p{};
    // Range slots go red, green, blue, the reverse of the highlight colour's order, and a range
    // runs from value to value plus extent. The block's red 30 and green 200 lie inside theirs,
    // and its blue 10 sits on the upper end, which still counts. The ground's 100 fails in all
    // three.
    p.channelValue[0] = 20, p.channelExtent[0] = 20;   // red 20..40
    p.channelValue[1] = 190, p.channelExtent[1] = 20;  // green 190..210
    p.channelValue[2] = 0, p.channelExtent[2] = 10;    // blue 0..10 (inclusive)
    std::memcpy(p.highlightColor, c.highlight, sizeof c.highlight);
    CountPreviewRanges(e.get(), &p, display.get());
    const cv::Mat shown = RowsOf(display.get());
    EXPECT_EQ(shown.at<cv::Vec3b>(5, 5), c.painted);
    EXPECT_EQ(shown.at<cv::Vec3b>(5, 40), cv::Vec3b(100, 100, 100));
  }
  // Ranges of 0 to 255 in the three channels match every pixel, yet the preview shows the plain
  // picture instead of painting it all with the highlight.
  CountParams full{};
  for (int s = 0; s < 3; ++s) full.channelExtent[s] = 255;
  CountPreviewRanges(e.get(), &full, display.get());
  EXPECT_EQ(cv::norm(RowsOf(display.get()), image, cv::NORM_INF), 0);

  // A display of another size or depth is left alone.
  Dib other = MakeDib(cv::Mat(41, 60, CV_8UC3, cv::Scalar(1, 2, 3)));
  CountParams p{};
  p.channelExtent[0] = 40;
  CountPreviewRanges(e.get(), &p, other.get());
  EXPECT_EQ(RowsOf(other.get()).at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));

  // Applying the ranges counts the green block.
  p = Plain();
  p.channelValue[0] = 20, p.channelExtent[0] = 20;
  p.channelValue[1] = 190, p.channelExtent[1] = 20;
  p.channelExtent[2] = 10;
  Dib result(CountApplyOptions(e.get(), &p));
  ASSERT_TRUE(result);
  ASSERT_EQ(Results(e.get()).size(), 1u);
  // The contour joins pixel centres, so a block of 20 by 40 pixels measures 19 by 39, or 741, even
  // though it touches three edges of the picture.
  EXPECT_NEAR(Results(e.get())[0].area, 19.0 * 39.0, 1e-9);
}

TEST(CountEngine, HsvEnginesSegmentAndSampleHueSaturationValue) {
  cv::Mat image(30, 30, CV_8UC3, cv::Scalar(128, 128, 128));
  image(cv::Rect(5, 5, 10, 10)).setTo(cv::Scalar(0, 0, 255));  // pure red: hue 0, saturation 255, value 255
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 4));
  int32_t v = -2, s = -2, h = -2;
  // HSV engines fill the slots as value, saturation, hue. Displayed row 19 is stored row 10,
  // inside the red square. The start value of -2 keeps an unwritten hue from passing as 0.
  CountSampleColor(e.get(), 10, 29 - 10, 0, &v, &s, &h);
  EXPECT_EQ(std::vector<int32_t>({v, s, h}), std::vector<int32_t>({255, 255, 0}));
  CountParams p = Plain();
  // The square has value and saturation 255 and passes both ranges of 200 to 255; the grey ground
  // has value 128 and saturation 0 and fails both.
  p.channelValue[0] = 200, p.channelExtent[0] = 55;  // value
  p.channelValue[1] = 200, p.channelExtent[1] = 55;  // saturation
  p.channelValue[2] = 0, p.channelExtent[2] = 10;    // hue
  Dib(CountApplyOptions(e.get(), &p));
  EXPECT_EQ(Results(e.get()).size(), 1u);
  float hist[768];
  int32_t modes[3];
  CountGetHistogramHSV(e.get(), hist, modes);
  EXPECT_EQ(modes[0], 128);  // value of the grey ground
  EXPECT_EQ(modes[1], 0);    // its saturation
  // The histogram is three runs of 256 bins, so 256 + 255 is saturation 255. It holds pixel
  // counts, not percentages: the red square gives 100 of the 900 pixels.
  EXPECT_EQ(hist[256 + 255], 100.0f);
}

TEST(CountEngine, HistogramsAndSamplesFollowSlotOrderTiesAndEdges) {
  cv::Mat image(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
  // Blue: levels 3 and 9 in 50 pixels each (a tie); green all 77; red 37 in
  // 60 pixels and 200 in 40.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(y < 5 ? 9 : 3, 77, x < 6 ? 37 : 200);
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 3));
  float hist[768];
  // Filled with -1 so that the zero expected for level 1 below proves that empty bins are written
  // as well.
  std::fill(hist, hist + 768, -1.0f);
  int32_t modes[3] = {-1, -1, -1};
  CountGetHistogramRGB(e.get(), hist, modes);
  EXPECT_EQ(modes[0], 37);
  EXPECT_EQ(modes[1], 77);
  EXPECT_EQ(modes[2], 3);  // the tie goes to the lower level
  EXPECT_EQ(hist[37], 60.0f);
  EXPECT_EQ(hist[200], 40.0f);
  EXPECT_EQ(hist[256 + 77], 100.0f);
  EXPECT_EQ(hist[512 + 9], 50.0f);
  EXPECT_EQ(hist[1], 0.0f);

  // The r field is the window's reach, covering 2r + 1 pixels each way. For (5, 5) with reach 1,
  // columns 4 to 6 give two of red 37 and one of 200, so 822 / 9 is cut to 91. Displayed rows 4 to
  // 6 are stored rows 5 to 3, giving one row of blue 3 and two of blue 9, so 63 / 9 is 7.
  struct Sample {
    int x, y, r;
    int32_t red, green, blue;
  };
  // Displayed row y is stored row 9 - y; the blue 9 rows are stored rows 0..4,
  // the bottom half of the picture.
  const Sample samples[] = {
      {0, 0, 2, 37, 77, 3},              // corner: the 3 x 3 pixels inside
      {9, 9, 2, 200, 77, 9},
      {5, 4, 0, 37, 77, 3},
      {6, 5, 0, 200, 77, 9},
      {-50, 500, 0, 37, 77, 9},          // outside: the nearest edge pixel
      {5, 5, 1, (37 * 6 + 200 * 3) / 9, 77, (3 * 3 + 9 * 6) / 9},  // truncating means
  };
  for (const Sample& s : samples) {
    int32_t r = 0, g = 0, b = 0;
    CountSampleColor(e.get(), s.x, s.y, s.r, &r, &g, &b);
    EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>({s.red, s.green, s.blue}))
        << s.x << "," << s.y << " r" << s.r;
  }
}

TEST(CountEngine, ColourCubeAddsRemovesCommitsAndReverts) {
  // Four colour blocks side by side: A, B (inside A's cube), C (inside B's
  // cube as well), D.
  cv::Mat image(20, 80, CV_8UC3, cv::Scalar(255, 255, 255));
  // Given as blue, green, red. A, B and C differ only in red, at 100, 120 and 125, so the
  // tolerances used below decide which of them a cube covers; D is far off in blue.
  const cv::Vec3b a(10, 10, 100), b(10, 10, 120), c(10, 10, 125), d(200, 10, 10);
  image(cv::Rect(2, 2, 16, 16)).setTo(a);
  image(cv::Rect(22, 2, 16, 16)).setTo(b);
  image(cv::Rect(42, 2, 16, 16)).setTo(c);
  image(cv::Rect(62, 2, 16, 16)).setTo(d);
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 5));
  ASSERT_TRUE(e);
  Dib display = MakeDib(cv::Mat(20, 80, CV_8UC3, cv::Scalar(9, 9, 9)));
  // Sends one cube command and repaints the shared display. The colour is turned round because the
  // channel slots go red, green, blue, and the tolerance fills the three extents. The commands
  // used are 1 to add, -1 to remove, 2 to render again, 3 to commit, 4 to revert and 0 for the
  // plain picture.
  auto pick = [&](int command, cv::Vec3b colour, int tolerance) {
    CountParams p{};
    p.cubeCommand = command;
    p.channelValue[0] = colour[2], p.channelValue[1] = colour[1], p.channelValue[2] = colour[0];
    for (int s = 0; s < 3; ++s) p.channelExtent[s] = tolerance;
    p.highlightColor[2] = 255;
    CountPreviewColor(e.get(), &p, display.get());
  };
  // Reads row 10 of the display left by the last pick; columns 10, 30, 50 and 70 fall inside
  // blocks A to D. The expected colour has 1 where the highlight has 0, as in the range previews.
  auto painted = [&](int x) { return RowsOf(display.get()).at<cv::Vec3b>(10, x) == cv::Vec3b(1, 1, 255); };

  // Remove before anything was picked: the plain source, no entry.
  pick(-1, a, 5);
  EXPECT_EQ(CountCubeEntries(e.get()), 0);
  EXPECT_EQ(cv::norm(RowsOf(display.get()), image, cv::NORM_INF), 0);
  // Re-render before any pick writes nothing.
  display = MakeDib(cv::Mat(20, 80, CV_8UC3, cv::Scalar(9, 9, 9)));
  pick(2, a, 0);
  EXPECT_EQ(RowsOf(display.get()).at<cv::Vec3b>(10, 10), cv::Vec3b(9, 9, 9));

  // Add A (tolerance 30 covers A, B and C), remove B (tolerance 2 covers B
  // only... and C is 5 away), add C.
  pick(1, a, 30);
  // B is 20 and C 25 above A's red, both within 30, while D's blue is 190 away.
  EXPECT_TRUE(painted(10) && painted(30) && painted(50) && !painted(70));
  pick(-1, b, 2);
  EXPECT_TRUE(painted(10) && !painted(30) && painted(50));
  pick(-1, b, 6);  // now C too
  EXPECT_TRUE(painted(10) && !painted(30) && !painted(50));
  // The latest entry that covers a colour decides. C was added by the first pick, removed by the
  // third and added by this one. B stays removed because a tolerance of 0 takes in C's exact
  // colour only.
  pick(1, c, 0);  // C inside the removed cube counts again
  EXPECT_TRUE(painted(10) && !painted(30) && painted(50) && !painted(70));
  // The two additions and two removals are kept as separate entries; the early removal and the
  // render command left none.
  EXPECT_EQ(CountCubeEntries(e.get()), 4);

  CountParams p = Plain();
  Dib result(CountApplyOptions(e.get(), &p));
  ASSERT_TRUE(result);
  // The count uses the picked colours held by the engine, since these parameters carry no ranges.
  // Blocks A and C remain.
  EXPECT_EQ(Results(e.get()).size(), 2u);

  // Commit, pick two more, revert: the committed selection is back and the
  // revert does not write the display.
  pick(3, a, 0);
  pick(1, d, 0);
  pick(1, b, 0);
  // Committing adds no entry, so the four from before and the two new picks make 6.
  EXPECT_EQ(CountCubeEntries(e.get()), 6);
  display = MakeDib(cv::Mat(20, 80, CV_8UC3, cv::Scalar(9, 9, 9)));
  pick(4, a, 0);
  EXPECT_EQ(CountCubeEntries(e.get()), 4);
  EXPECT_EQ(RowsOf(display.get()).at<cv::Vec3b>(10, 10), cv::Vec3b(9, 9, 9));
  Dib(CountApplyOptions(e.get(), &p));
  // Had the two later picks survived the revert, B and D would count as well and give 4 objects.
  EXPECT_EQ(Results(e.get()).size(), 2u);

  // Command 0 writes the plain working image.
  pick(0, a, 0);
  EXPECT_EQ(cv::norm(RowsOf(display.get()), image, cv::NORM_INF), 0);
}

TEST(CountEngine, ColourCubeSplitUndoAndApplyKeepsEveryPickedColour) {
  cv::Mat image(40, 80, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::circle(image, {20, 20}, 12, cv::Scalar(0, 0, 200), cv::FILLED);
  cv::circle(image, {42, 20}, 12, cv::Scalar(0, 0, 200), cv::FILLED);  // touching the first
  cv::circle(image, {68, 20}, 8, cv::Scalar(0, 200, 0), cv::FILLED);
  Dib dib = MakeDib(image);
  Engine e(CountCreate(dib.get(), 5));
  for (cv::Vec3b colour : {cv::Vec3b(0, 0, 200), cv::Vec3b(0, 200, 0)}) {
    CountParams p{};
    p.cubeCommand = 1;
    p.channelValue[0] = colour[2], p.channelValue[1] = colour[1], p.channelValue[2] = colour[0];
    // A null display still records the pick and only skips the painting. The tolerance is left at
    // 0, which is enough because the discs are drawn in one exact colour.
    CountPreviewColor(e.get(), &p, nullptr);
  }
  CountParams p = Plain();
  Dib(CountApplyOptions(e.get(), &p));
  EXPECT_EQ(Results(e.get()).size(), 2u);
  // A cut down column 31, midway between the two red centres, over the full height of 40 rows.
  const int32_t cut[4] = {31, 0, 31, 39};
  Dib(CountSplitObjects(e.get(), cut, 2));
  EXPECT_EQ(Results(e.get()).size(), 3u);
  Dib(CountSetSplitLineCount(e.get(), 0));
  EXPECT_EQ(Results(e.get()).size(), 2u);
  Dib(CountApplyOptions(e.get(), &p));
  // Applying options neither brings back an undone line nor forgets it: the count stays 2 here,
  // and the next call can still restore the split.
  EXPECT_EQ(Results(e.get()).size(), 2u);
  Dib(CountSetSplitLineCount(e.get(), 1));
  EXPECT_EQ(Results(e.get()).size(), 3u);
  Dib(CountApplyOptions(e.get(), &p));  // the applied line is cut in again
  EXPECT_EQ(Results(e.get()).size(), 3u);
}

TEST(CountEngine, BadInputAndFailuresLeaveTheEngineAsItWas) {
  const cv::Mat image = DiscImage({50, 50}, {{{25, 25}, 8}}, cv::Scalar(200, 200, 200), cv::Scalar(0, 0, 0));
  Dib dib = MakeDib(image);
  // Engines take 24-bit sources and method numbers 0 to 5, so an 8-bit image, 6, -1 and a null
  // source each give null.
  Dib grey(CreateDib(50, 50, 8));
  EXPECT_FALSE(CountCreate(grey.get(), 1));
  EXPECT_FALSE(CountCreate(dib.get(), 6));
  EXPECT_FALSE(CountCreate(dib.get(), -1));
  EXPECT_FALSE(CountCreate(nullptr, 0));

  // A null engine does nothing.
  CountParams p = Plain();
  EXPECT_FALSE(CountApplyOptions(nullptr, &p));
  EXPECT_FALSE(CountShowSplitLines(nullptr, 1));
  int32_t s[3] = {5, 6, 7};
  CountSampleColor(nullptr, 0, 0, 1, &s[0], &s[1], &s[2]);
  EXPECT_EQ(s[0], 5);
  // Used only as a recognisable non-null address, never read through, so the checks can tell
  // whether the call wrote the pointer.
  CountObjectRecord* out = reinterpret_cast<CountObjectRecord*>(&s);
  EXPECT_EQ(CountGetResults(&out, nullptr), 0);

  // Nothing accepted: no records and *out untouched.
  Engine e(CountCreate(dib.get(), 1));
  // No object reaches this minimum. The call still succeeds and returns an image, so a null result
  // means failure and not an empty count.
  p.areaMin = 1e9;
  EXPECT_TRUE(Dib(CountApplyOptions(e.get(), &p)));
  EXPECT_EQ(CountGetResults(&out, e.get()), 0);
  EXPECT_EQ(out, reinterpret_cast<CountObjectRecord*>(&s));

  // A colour-cube engine with nothing picked cannot render: null, and the
  // previous state (no results) stays.
  Engine cube(CountCreate(dib.get(), 5));
  EXPECT_FALSE(CountApplyOptions(cube.get(), &p));
  const int32_t cut[4] = {0, 0, 10, 10};
  EXPECT_FALSE(CountSplitObjects(cube.get(), cut, 2));
  // A split that cannot be rendered is not stored, so the line count stays at zero.
  EXPECT_EQ(CountStoredSplitLines(cube.get()), 0);

  // Histograms and samples of a failed engine keep what the caller put in.
  float hist[768];
  std::fill(hist, hist + 768, 3.0f);
  int32_t modes[3] = {4, 4, 4};
  CountGetHistogramHSV(e.get(), hist, modes);  // not an HSV engine: no HSV image
  EXPECT_EQ(hist[0], 3.0f);
  EXPECT_EQ(modes[0], 4);
}

TEST(CountEngine, SplitRubberBandDrawsIntoTheRowsOnly) {
  Dib dib = MakeDib(cv::Mat(10, 13, CV_8UC3, cv::Scalar(255, 255, 255)));  // rows padded to 40 bytes
  // End points are x, y pairs in stored rows: y 2 shows up in matrix row 2 below, with no flip to
  // displayed rows. Both ends of the line are drawn.
  const int32_t line[4] = {0, 2, 12, 2};
  DibDrawSplitLine(dib.get(), line);
  const cv::Mat rows = RowsOf(dib.get());
  EXPECT_EQ(rows.at<cv::Vec3b>(2, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(rows.at<cv::Vec3b>(2, 12), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(rows.at<cv::Vec3b>(3, 5), cv::Vec3b(255, 255, 255));
  // Thirteen pixels take 39 bytes, so byte 39 of the 40 in stored row 2 is its only padding byte,
  // just past the line's last pixel.
  const uint8_t* pad = DibBits(dib.get()) + 2 * 40 + 39;
  EXPECT_EQ(*pad, 0);  // the padding of the row stays as it was
  const int32_t outside[4] = {-100, -100, 500, -50};
  DibDrawSplitLine(dib.get(), outside);  // clipped, nothing drawn, nothing overrun
  DibDrawSplitLine(nullptr, line);
}

TEST(CountOptions, LimitsCombineIntoParamsAndConvertFromTheUnit) {
  struct Limits {
    int flag;
    double min, max;
    double expectMin, expectMax;
  };
  // A swapped pair is put in order, so 50 and 5 become 5 and 50. With the filter off the typed
  // numbers are ignored and the limits open fully, from 0 to kCountNoLimit.
  const Limits cases[] = {{1, 5, 50, 5, 50}, {1, 50, 5, 5, 50}, {0, 5, 50, 0, kCountNoLimit}, {1, 0, kCountNoLimit, 0, kCountNoLimit}};
  for (const Limits& c : cases) {
    CountLabelOptions o;
    o.areaFilter = o.perimeterFilter = c.flag;
    o.areaMin = o.perimeterMin = c.min;
    o.areaMax = o.perimeterMax = c.max;
    CountParams p{};
    CountApplyLimits(o, &p);
    EXPECT_EQ(p.areaMin, c.expectMin);
    EXPECT_EQ(p.areaMax, c.expectMax);
    EXPECT_EQ(p.perimeterMin, c.expectMin);
    EXPECT_EQ(p.perimeterMax, c.expectMax);
  }

  // The second field is what blank text should yield, which lets a minimum fall back to 0 and a
  // maximum to kCountNoLimit. Spaces around a number are allowed, but the rest must be one finite
  // number: "12abc", "1,5" and "inf" are refused.
  struct Parse {
    const char* text;
    double empty;
    bool ok;
    double value;
  };
  const Parse parses[] = {
      {"3", 0, true, 3},        {"  2.5\t", 0, true, 2.5}, {"", 0, true, 0},
      {"  ", kCountNoLimit, true, kCountNoLimit},          {"12abc", 0, false, 0},
      {"1,5", 0, false, 0},     {"abc", 0, false, 0},      {"-4", 0, true, -4},
      {"+4", 0, true, 4},       {"+-4", 0, false, 0},      {"1e3", 0, true, 1000},
      {"nan", 0, false, 0},     {"inf", 0, false, 0},      {"3 4", 0, false, 0},
  };
  for (const Parse& c : parses) {
    const auto v = ParseCountLimit(c.text, c.empty);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    // The value is read only when parsing gave one, so a wrong refusal is reported by the check
    // above without touching an empty optional.
    if (v && c.ok) {
      EXPECT_EQ(*v, c.value) << c.text;
    }
  }

  // 2,000,000 px/m in micrometres (1,000,000 per metre): 2 px per um.
  EXPECT_DOUBLE_EQ(CountLimitToPixels(3, 2e6, 1e6, true), 12);
  // The last argument marks an area, which scales by the square: at 2 pixels per micrometre, 3
  // becomes 3 x 2 x 2 = 12 as an area but 3 x 2 = 6 as a length.
  EXPECT_DOUBLE_EQ(CountLimitToPixels(3, 2e6, 1e6, false), 6);
  EXPECT_DOUBLE_EQ(CountLimitToPixels(3, 0, 1e6, true), 3);  // uncalibrated: pixels
  // A zero on either side of the calibration leaves the limit in pixels.
  EXPECT_DOUBLE_EQ(CountLimitToPixels(3, 2e6, 0, false), 3);
  EXPECT_FALSE(CountLimitsCalibrated(0, 1e6));
  EXPECT_TRUE(CountLimitsCalibrated(2e6, 1e6));
}

}  // namespace

namespace {

CountObjectRecord Rec(int32_t number, float x, float y, float r1, float r2, double area, double perimeter) {
  CountObjectRecord r{};
  r.number = number;
  r.centerX = x;
  r.centerY = y;
  r.radius1 = r1;
  r.radius2 = r2;
  r.area = area;
  r.perimeter = perimeter;
  return r;
}

// The record number serves as identity, so a sort order can be compared as a short list.
std::vector<int32_t> Numbers(const std::vector<CountObjectRecord>& rows) {
  std::vector<int32_t> n;
  for (const auto& r : rows) n.push_back(r.number);
  return n;
}

TEST(CountResults, ColumnsSortOrdersTextsAndAverages) {
  const std::vector<CountObjectRecord> records = {
      Rec(1, 30, 5, 4, 2, 50, 30), Rec(2, 10, 9, 6, 1, 20, 40), Rec(3, 10, 2, 4, 3, 50, 10), Rec(4, 50, 1, 2, 2, 5, 25)};
  struct Case {
    int32_t kind, column;
    std::vector<int32_t> order;
  };
  // Kinds 1 and 2 have a radius or axis column before the area, so area is column 2 for kind 0 but
  // column 3 for the others. Centres sort by x and then y, which puts record 3 at (10, 2) ahead of
  // record 2 at (10, 9). Kind 0 has no column 4, so that request keeps the record order.
  const Case cases[] = {
      {0, 0, {1, 2, 3, 4}}, {0, 1, {3, 2, 1, 4}}, {0, 2, {4, 2, 1, 3}},  // ties keep record order
      {0, 3, {3, 4, 1, 2}}, {0, 4, {1, 2, 3, 4}}, {1, 2, {4, 1, 3, 2}}, {1, 3, {4, 2, 1, 3}},
      {1, 4, {3, 4, 1, 2}}, {2, 2, {4, 1, 3, 2}},  // first axis, then the second
      {2, 3, {4, 2, 1, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Numbers(SortCountRecords(records, c.kind, c.column)), c.order) << c.kind << "/" << c.column;

  EXPECT_EQ(CountColumnKeys(0).size(), 4u);
  EXPECT_STREQ(CountColumnKeys(1)[2], "ids_radius");
  EXPECT_STREQ(CountColumnKeys(2)[2], "ids_label_axis");

  // 2,000,000 px/m shown in micrometres: 0.5 um a pixel.
  const double c = CountUnitScale(2e6, 1e6);
  EXPECT_DOUBLE_EQ(c, 0.5);
  EXPECT_EQ(CountUnitScale(0, 1e6), 1.0);   // uncalibrated: pixels
  EXPECT_EQ(CountUnitScale(2e6, -1), 1.0);  // the pixel unit
  // Lengths take the factor 0.5 once and areas twice: centre (30, 5) becomes (15, 2.5), area 50
  // becomes 12.5 and perimeter 30 becomes 15.
  EXPECT_EQ(CountRowTexts(records[0], 0, c, 2),
            std::vector<std::string>({"1", "(15.00, 2.50)", "12.50", "15.00"}));
  EXPECT_EQ(CountRowTexts(records[1], 1, 1, 0), std::vector<std::string>({"2", "(10, 9)", "6", "20", "40"}));
  EXPECT_EQ(CountRowTexts(records[1], 2, 1, 1),
            std::vector<std::string>({"2", "(10.0, 9.0)", "(6.0, 1.0)", "20.0", "40.0"}));
  // Number and centre have no average: the label takes the first cell and the second stays blank.
  // The radii 4, 6, 4 and 2 give 4, and the areas 50, 20, 50 and 5 give 31.25.
  EXPECT_EQ(CountAverageTexts(records, 1, 1, 2, "Average"),
            std::vector<std::string>({"Average", "", "4.00", "31.25", "26.25"}));
  // Kind 2 leaves the axis pair blank as well. The means 31.25 and 26.25 are exact in binary, so
  // at one decimal they are ties that round to the even digit, 31.2 and 26.2.
  EXPECT_EQ(CountAverageTexts(records, 2, 1, 1, "Avg"), std::vector<std::string>({"Avg", "", "", "31.2", "26.2"}));
  EXPECT_TRUE(CountAverageTexts({records[0]}, 0, 1, 2, "Avg").empty());  // one row: no average

  // The sheet keeps the order of the rows it is given. Sorting by perimeter puts record 3, with
  // perimeter 10, first.
  const MeasurementSheet sheet = BuildCountSheet(SortCountRecords(records, 0, 3), 0, 1, 2, {"No", "Centre", "A", "P"});
  ASSERT_EQ(sheet.rows.size(), 4u);
  EXPECT_EQ(sheet.rows[0][0].kind, SheetCell::kNumber);
  EXPECT_EQ(sheet.rows[0][0].number, 3);
  EXPECT_EQ(sheet.rows[0][1].kind, SheetCell::kText);
  EXPECT_EQ(sheet.rows[0][1].text, "(10.00, 2.00)");
  // The centre is quoted because it contains a comma. The 46 characters are the header line of 15
  // and the first row of 31, line ends included.
  EXPECT_EQ(SheetCsvText(sheet).substr(0, 46), "No,Centre,A,P\r\n3,\"(10.00, 2.00)\",50.00,10.00\r\n");
}

TEST(CountResults, PngOfTheResultImageHasItsTopRowFirst) {
  cv::Mat m(4, 3, CV_8UC3, cv::Scalar(0, 0, 0));
  m.row(3).setTo(cv::Scalar(0, 0, 255));  // stored last: the top of the picture
  Dib dib = MakeDib(m);
  const std::vector<uint8_t> png = EncodeDibPng(dib.get());
  ASSERT_FALSE(png.empty());
  // PNG is lossless, so the decoded colours can be compared exactly. Decoding puts the picture's
  // top row at index 0, which is the DIB's last stored row.
  const cv::Mat back = cv::imdecode(png, cv::IMREAD_COLOR);
  ASSERT_EQ(back.rows, 4);
  EXPECT_EQ(back.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(back.at<cv::Vec3b>(3, 1), cv::Vec3b(0, 0, 0));
  EXPECT_TRUE(EncodeDibPng(nullptr).empty());
}

}  // namespace
