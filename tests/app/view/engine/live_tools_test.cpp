/*
 * Checks the geometry and texts laid over a live picture: scale bar, ruler ticks, reticles and the
 * calibration line. Most scale tests start from one calibrated input and alter a single field, so
 * a changed result can be traced to that field. Reticle tests follow a command into mode, kind and
 * centre, and separately turn a centre into circles and segments. Picture pixels become view
 * points by zooming and adding the image origin; the calibration line is placed by the reverse
 * conversion. Expected values are worked out by hand, and no window or camera is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/view/engine/live_scale.h"
#include "app/view/engine/live_tools.h"

namespace {

// Suffixes must be unique and free of spaces, which the descriptive texts in the tables are not.
const auto kByIndex = [](const auto& info) { return "case" + std::to_string(info.index); };

// The symbol is spelled as UTF-8 bytes so that it does not depend on the source encoding. The hex
// escape ends before the m, which is no hex digit.
RulerUnit Micrometre() { return RulerUnit{false, 1e6, "Micrometer", "\xC2\xB5m"}; }

// A calibrated live picture at full resolution whose 180 frame pixels are
// `unitsPer180` micrometres.
LiveScaleInput Calibrated(double unitsPer180, int32_t width = 1024, int32_t height = 768) {
  LiveScaleInput in;
  in.unit = Micrometre();
  // Equal preview and maximum sizes mean no binning; tests that want binning shrink videoSize
  // afterwards.
  in.maxSize[0] = in.videoSize[0] = width;
  in.maxSize[1] = in.videoSize[1] = height;
  // For 250 units this gives 180 x 1e6 / 250 = 720000 pixels per metre, the figure later tests
  // build on. Still sizes are left unset.
  in.pixelsPerMetre = 180.0 * 1e6 / unitsPer180;
  return in;
}

// ---------------------------------------------------------------- scale bar labels

struct LabelCase {
  // The value is mantissa times ten to the exponent. The same value can arrive in several forms: 5
  // with -1 and 50 with -2 must both read 5/10.
  int32_t mantissa;
  int32_t exponent;
  const char* symbol;
  const char* text;
};

class ScaleBarLabelTest : public ::testing::TestWithParam<LabelCase> {};

// Fractions put the symbol in brackets, as in 2/1000(mm), while whole numbers have it attached.
// 100 with -1 is 10, so a negative exponent alone does not make a fraction.
TEST_P(ScaleBarLabelTest, FractionsBelowOneUnitWholeNumbersAbove) {
  const LabelCase& c = GetParam();
  EXPECT_EQ(ScaleBarLabel(c.mantissa, c.exponent, c.symbol), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleBarLabelTest,
    ::testing::Values(LabelCase{5, -1, "\xC2\xB5m", "5/10(\xC2\xB5m)"}, LabelCase{2, 2, "\xC2\xB5m", "200\xC2\xB5m"},
                      LabelCase{1, 0, "mm", "1mm"}, LabelCase{50, -2, "\xC2\xB5m", "5/10(\xC2\xB5m)"},
                      LabelCase{10, 0, "\xC2\xB5m", "10\xC2\xB5m"}, LabelCase{100, -1, "mm", "10mm"},
                      LabelCase{2, -3, "mm", "2/1000(mm)"}, LabelCase{20, 3, "nm", "20000nm"}),
    kByIndex);

// ---------------------------------------------------------------- the live bar

struct BarCase {
  double unitsPer180;
  int32_t width, height;
  const char* label;
  // The chosen step converted back to pixels: 200 of 250 units over 180 pixels is 200 x 180 / 250
  // = 144.
  double length;  // frame pixels
};

class LiveScaleBarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(LiveScaleBarTest, StepLabelAndLength) {
  const BarCase& c = GetParam();
  // The step is a round value not above what 180 pixels cover: 250 gives 200, and 6 gives 5. At
  // 1536 lines the 6 is doubled to 12 first, giving 10.
  const LiveScaleBar bar = ComputeLiveScaleBar(Calibrated(c.unitsPer180, c.width, c.height));
  EXPECT_EQ(bar.liveLabel, c.label);
  EXPECT_NEAR(bar.liveLength, c.length, 1e-6);
  // No still size known: no still bar.
  EXPECT_EQ(bar.stillLength, 0);
  EXPECT_EQ(bar.stillLabel, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveScaleBarTest,
    ::testing::Values(
        // Half a micrometre reads as a fraction.
        BarCase{0.7, 1024, 768, "5/10(\xC2\xB5m)", 0.5 * 180 / 0.7},
        // 200 units read whole with the symbol right after.
        BarCase{250, 1024, 768, "200\xC2\xB5m", 144.0},
        // A preview taller than 768 lines scales the value first: the
        // decade it carries shows in the label.
        BarCase{6, 1024, 768, "5\xC2\xB5m", 150.0}, BarCase{6, 2048, 1536, "10\xC2\xB5m", 300.0}),
    kByIndex);

TEST(LiveScaleBar, UncalibratedPicturesHaveNoBar) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*spoil)(LiveScaleInput&);
  };
  const Case cases[] = {
      {"astronomy edition", [](LiveScaleInput& in) { in.astronomy = true; }},
      {"pixel unit", [](LiveScaleInput& in) { in.unit = RulerUnit{}; }},
      {"unit without a factor", [](LiveScaleInput& in) { in.unit.unitsPerMetre = 0; }},
      {"no magnification", [](LiveScaleInput& in) { in.pixelsPerMetre = 0; }},
      {"calibration not a number", [](LiveScaleInput& in) { in.pixelsPerMetre = std::nan(""); }},
      {"sizes not read", [](LiveScaleInput& in) { in.maxSize[1] = 0; }},
      {"no preview yet", [](LiveScaleInput& in) { in.videoSize[0] = 0; }},
  };
  for (const Case& c : cases) {
    LiveScaleInput in = Calibrated(250);
    // Still widths are filled in so that a missing one cannot be the reason for the absent still
    // bar.
    in.stillSize[0] = in.maxStillSize[0] = 2048;
    c.spoil(in);
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(LiveIsCalibrated(in));
    const LiveScaleBar bar = ComputeLiveScaleBar(in);
    EXPECT_EQ(bar.liveLength, 0.0);
    EXPECT_EQ(bar.liveLabel, "");
    EXPECT_EQ(bar.stillLength, 0);
    EXPECT_EQ(bar.stillLabel, "");
    // The axis calibration must agree with the bar: one broken field zeroes both axes, even a size
    // that belongs to just one of them.
    EXPECT_EQ(LiveAxisCalibration(in, true), 0.0);
    EXPECT_EQ(LiveAxisCalibration(in, false), 0.0);
  }
}

TEST(LiveScaleBar, BinningHalvesTheFramePixelsOfTheSameStep) {
  // 2.1 units over 180 pixels at full resolution, 4.2 at half: both a step
  // of 2 units.
  const LiveScaleInput full = Calibrated(2.1);
  // Only the preview shrinks, so one frame pixel now covers two sensor pixels. The step stays 2
  // and its length drops from about 171.4 to 85.7 pixels.
  LiveScaleInput binned = full;
  binned.videoSize[0] = 512;
  binned.videoSize[1] = 384;
  const LiveScaleBar a = ComputeLiveScaleBar(full), b = ComputeLiveScaleBar(binned);
  EXPECT_EQ(a.liveLabel, "2\xC2\xB5m");
  EXPECT_EQ(b.liveLabel, "2\xC2\xB5m");
  EXPECT_NEAR(b.liveLength * 2, a.liveLength, 1e-9);
}

TEST(LiveScaleBar, StillBarMeasuresInStillPixelsAndRounds) {
  LiveScaleInput in = Calibrated(250);  // 720000 pixels per metre
  in.maxStillSize[0] = 4096;
  in.maxStillSize[1] = 3072;
  in.stillSize[0] = 2048;
  in.stillSize[1] = 1536;
  // A still pixel is two sensor pixels: 500 units over 180 of them.
  LiveScaleBar bar = ComputeLiveScaleBar(in);
  EXPECT_EQ(bar.stillLabel, "500\xC2\xB5m");
  // 500e-6 m x 720000 x 2048 / 4096 = 180. Unlike the live length, this one is a whole number.
  EXPECT_EQ(bar.stillLength, 180);
  // Truncation would give 119 here, so this case shows that the length is rounded to the nearest
  // pixel.
  in.stillSize[0] = 1365;  // 500e-6 x 720000 x 1365 / 4096 = 119.97
  bar = ComputeLiveScaleBar(in);
  EXPECT_EQ(bar.stillLength, 120);
}

TEST(LiveScaleBar, UnitWithoutSymbolShowsItsName) {
  LiveScaleInput in = Calibrated(250);
  // Both the name and the symbol are set by the helper; clearing the symbol makes the label fall
  // back to the name, again without a space.
  in.unit.symbol.clear();
  EXPECT_EQ(ComputeLiveScaleBar(in).liveLabel, "200Micrometer");
}

struct TickCase {
  bool calibrated;
  int32_t zoomNum, zoomDen;
  double spacing;  // screen pixels
};

class LiveTickTest : public ::testing::TestWithParam<TickCase> {};

// Spacing is a tenth of the ruler step times the zoom. Uncalibrated at 4:1 the step is 20 pixels,
// so 2 x 4 = 8. Calibrated at 2:1 it is 100 units, so ticks of 10 units are 7.2 frame pixels and
// again 14.4 on screen.
TEST_P(LiveTickTest, TenthOfTheRulerStepOnScreen) {
  const TickCase& c = GetParam();
  LiveScaleInput in = Calibrated(250);
  // The pixel unit does not turn ticks off as it does the bar; it switches them to pixel steps.
  if (!c.calibrated) in.unit = RulerUnit{};
  in.zoomNum = c.zoomNum;
  in.zoomDen = c.zoomDen;
  EXPECT_NEAR(LiveTickSpacing(in), c.spacing, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveTickTest,
    ::testing::Values(
        // Pixel steps of the ruler (10 frame pixels at 1:1, 10 at 1:2 too).
        TickCase{false, 1, 1, 10.0}, TickCase{false, 1, 2, 5.0}, TickCase{false, 4, 1, 8.0},
        // 200 units per step at 1:1: ticks of 20 units = 14.4 frame pixels;
        // at 2:1 the step halves and the screen spacing stays.
        TickCase{true, 1, 1, 14.4}, TickCase{true, 2, 1, 14.4}, TickCase{true, 0, 1, 0.0}),
    kByIndex);

TEST(LiveAxisCalibration, EachAxisFollowsItsOwnBinning) {
  LiveScaleInput in = Calibrated(250);
  // 720000 x 512 / 1024 = 360000 across, while the vertical value stays because its size is
  // unchanged.
  in.videoSize[0] = 512;  // horizontal binning only
  EXPECT_DOUBLE_EQ(LiveAxisCalibration(in, true), 360000.0);
  EXPECT_DOUBLE_EQ(LiveAxisCalibration(in, false), 720000.0);
}

// ---------------------------------------------------------------- reticles

TEST(Reticle, CirclesAndArmsOfA600By400Picture) {
  const RECT r{0, 0, 600, 400};
  const int32_t centre[2] = {300, 200};
  // The arms reach a quarter of the picture to each side: 150 of 600 across and 100 of 400 down.
  // The gaps passed last have no effect on this kind.
  const ReticleDrawing circle = ComputeReticle(kReticleCircle, centre, r, 1, 1, 3, 3);
  ASSERT_EQ(circle.circles.size(), 2u);
  EXPECT_EQ(circle.circles[0], (Circle{300, 200, 25}));
  EXPECT_EQ(circle.circles[1], (Circle{300, 200, 33}));
  EXPECT_EQ(circle.lines, (std::vector<Segment>{{150, 200, 450, 200}, {300, 100, 300, 300}}));

  // Here the gaps split each arm around the centre, 3 across and 4 down. Different values reveal a
  // swap of the two.
  const ReticleDrawing hole = ComputeReticle(kReticleCircleHole, centre, r, 1, 1, 3, 4);
  EXPECT_EQ(hole.circles, circle.circles);
  EXPECT_EQ(hole.lines, (std::vector<Segment>{
                            {150, 200, 297, 200}, {303, 200, 450, 200}, {300, 100, 300, 196}, {300, 204, 300, 300}}));
}

TEST(Reticle, CentreFollowsZoomAndImageOrigin) {
  // The image rectangle starts at (40, 30) and is shown at 2:1.
  const RECT r{40, 30, 40 + 1200, 30 + 800};
  // The centre is in picture pixels: 100 x 2 + 40 = 240 and 50 x 2 + 30 = 130. Radii and arms
  // double because they follow the zoomed rectangle.
  const int32_t centre[2] = {100, 50};
  const ReticleDrawing d = ComputeReticle(kReticleCircle, centre, r, 2, 1, 3, 3);
  ASSERT_EQ(d.circles.size(), 2u);
  EXPECT_EQ(d.circles[0], (Circle{240, 130, 50}));
  EXPECT_EQ(d.lines[0], (Segment{240 - 300, 130, 240 + 300, 130}));
}

TEST(Reticle, CrosshairsAreDoubleDiagonalsOverTheWholeHeight) {
  const RECT r{10, 20, 610, 420};
  const int32_t centre[2] = {200, 150};  // view point (210, 170)
  // Each diagonal direction has two lines, displaced sideways by this amount from the centre.
  const int32_t g = 3;
  const ReticleDrawing d = ComputeReticle(kReticleCrosshairs, centre, r, 1, 1, g, g);
  ASSERT_EQ(d.lines.size(), 4u);
  EXPECT_TRUE(d.circles.empty());
  int falling = 0, rising = 0;
  for (const Segment& s : d.lines) {
    EXPECT_EQ(s.y0, r.top);
    EXPECT_EQ(s.y1, r.bottom);
    // y grows downwards, so slope 1 falls to the right. The slope is asserted because the crossing
    // below steps one column per row.
    const int slope = (s.x1 - s.x0) / (s.y1 - s.y0);
    ASSERT_TRUE(slope == 1 || slope == -1);
    // Where the line crosses the centre's row: g to either side.
    const int x = s.x0 + slope * (170 - s.y0);
    EXPECT_EQ(std::abs(x - 210), g);
    (slope == 1 ? falling : rising)++;
  }
  EXPECT_EQ(falling, 2);
  EXPECT_EQ(rising, 2);
}

TEST(Reticle, NothingWithoutACentreOrAKind) {
  const RECT r{0, 0, 600, 400};
  // One negative coordinate is enough to count as no centre. The valid centre is the counterpart
  // that shows the empty results come from the centre.
  const int32_t none[2] = {-1, -1}, noRow[2] = {10, -1}, fine[2] = {10, 10};
  for (int32_t kind : {kReticleCrosshairs, kReticleCircle, kReticleCircleHole}) {
    EXPECT_TRUE(ComputeReticle(kind, none, r, 1, 1, 3, 3).lines.empty());
    EXPECT_TRUE(ComputeReticle(kind, noRow, r, 1, 1, 3, 3).lines.empty());
    EXPECT_FALSE(ComputeReticle(kind, fine, r, 1, 1, 3, 3).lines.empty());
  }
  EXPECT_TRUE(ComputeReticle(kReticleNone, fine, r, 1, 1, 3, 3).lines.empty());
}

struct ChoiceCase {
  const char* what;
  int command;
  // State before the command; the fields after the expected choice hold the state it must leave
  // behind.
  int32_t mode, kind, centre[2];  // before
  ReticleChoice choice;
  int32_t modeAfter, kindAfter, centreAfter[2];
};

class ReticleCommandTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ReticleCommandTest, ModeKindAndCentre) {
  const ChoiceCase& c = GetParam();
  SCOPED_TRACE(c.what);
  int32_t kind = 0, mode = 0;
  // The command supplies the kind and mode for the next call, so a failed lookup ends the test
  // here.
  ASSERT_TRUE(ReticleOfCommand(c.command, &kind, &mode));
  // Copies, because the call changes mode, kind and centre in place and the parameter is const.
  int32_t mouseMode = c.mode, reticle = c.kind, centre[2] = {c.centre[0], c.centre[1]};
  // A 640 x 480 frame whose middle on screen is (320, 240).
  EXPECT_EQ(ApplyReticleCommand(kind, mode, &mouseMode, &reticle, centre, 640, 480, POINT{320, 240}), c.choice);
  EXPECT_EQ(mouseMode, c.modeAfter);
  EXPECT_EQ(reticle, c.kindAfter);
  EXPECT_EQ(centre[0], c.centreAfter[0]);
  EXPECT_EQ(centre[1], c.centreAfter[1]);
}

// Choosing the active reticle again clears the kind but keeps mode and centre. Returning from
// another mode with the same kind does not check the centre, so (700, 500) survives in a 640 x 480
// frame. Column 640 is already outside, since columns end at 639.
INSTANTIATE_TEST_SUITE_P(
    Table, ReticleCommandTest,
    ::testing::Values(
        ChoiceCase{"first use places it in the middle", kCmdCrosshairs, 0, 0, {-1, -1}, ReticleChoice::kShown, 3, 1,
                   {320, 240}},
        ChoiceCase{"circle over crosshairs keeps the centre", kCmdCircle, 3, 1, {12, 34}, ReticleChoice::kShown, 4, 2,
                   {12, 34}},
        ChoiceCase{"the active one again removes it", kCmdCrosshairs, 3, 1, {12, 34}, ReticleChoice::kRemoved, 3, 0,
                   {12, 34}},
        ChoiceCase{"hole chosen again removes it", kCmdCircleHole, 5, 3, {1, 2}, ReticleChoice::kRemoved, 5, 0,
                   {1, 2}},
        ChoiceCase{"same kind back from Track changes the mode only", kCmdCircle, 0, 2, {700, 500},
                   ReticleChoice::kModeChanged, 4, 2, {700, 500}},
        ChoiceCase{"a centre outside the frame moves to the middle", kCmdCircleHole, 1, 1, {640, 10},
                   ReticleChoice::kShown, 5, 3, {320, 240}}),
    kByIndex);

TEST(Reticle, OtherCommandsAreNoReticles) {
  // The outputs may be null here because these commands are not reticles.
  for (int command : {0, kCmdReticleCentre, kCmdCalibrate, 30775}) EXPECT_FALSE(ReticleOfCommand(command, nullptr, nullptr));
}

TEST(Reticle, CentreOutsideANewFrameTakesTheSavedOneOrNone) {
  struct Case {
    int32_t centre[2];
    bool hasSaved;
    int32_t saved[2];
    int32_t after[2];
  };
  const Case cases[] = {
      {{100, 100}, true, {5, 5}, {100, 100}},    // still inside: kept
      {{800, 100}, true, {5, 6}, {5, 6}},        // outside: the saved one
      {{800, 100}, true, {640, 6}, {-1, -1}},    // saved one outside too
      {{800, 100}, false, {0, 0}, {-1, -1}},     // nothing saved
      {{-1, -1}, true, {639, 479}, {639, 479}},  // none yet: the saved one
  };
  for (const Case& c : cases) {
    int32_t centre[2] = {c.centre[0], c.centre[1]};
    // A null pointer means nothing is saved. The saved centre must pass the same frame test as the
    // current one: (639, 479) is accepted, whereas column 640 resets both coordinates to -1.
    KeepReticleCentreInFrame(centre, c.hasSaved ? c.saved : nullptr, 640, 480);
    EXPECT_EQ(centre[0], c.after[0]);
    EXPECT_EQ(centre[1], c.after[1]);
  }
}

TEST(Reticle, PicturePixelUnderTheMiddleOfTheClient) {
  // Scrolled by (100, 50) at 2:1: client middle (300, 200) is view point
  // (400, 250), picture pixel (200, 125).
  EXPECT_EQ(PicturePixelUnderClientMiddle(RECT{0, 0, 600, 400}, POINT{100, 50}, RECT{0, 0, 2000, 1000}, 2, 1).x, 200);
  EXPECT_EQ(PicturePixelUnderClientMiddle(RECT{0, 0, 600, 400}, POINT{100, 50}, RECT{0, 0, 2000, 1000}, 2, 1).y, 125);
  // A picture smaller than the client sits in its middle.
  const POINT p = PicturePixelUnderClientMiddle(RECT{0, 0, 600, 400}, POINT{0, 0}, RECT{140, 80, 460, 320}, 1, 2);
  EXPECT_EQ(p.x, 320);
  EXPECT_EQ(p.y, 240);
}

// ---------------------------------------------------------------- the calibration line

TEST(CalibrationLine, SpansTenToNinetyPercentOfTheVisiblePicture) {
  struct Case {
    const char* what;
    SIZE client;
    RECT image;
    POINT scroll;
    int32_t num, den;
    // Start x, start y, end x, end y, in picture pixels rather than view points.
    double line[4];
  };
  // In the first case 600 columns are visible from 100 on, so the ends are 100 + 60 and 100 + 540,
  // on the middle row 200 + 200. In the last, 60 and 540 view points into the image double to 120
  // and 1080 at 1:2.
  const Case cases[] = {
      // Larger than the client both ways, scrolled: the visible part.
      {"scrolled picture", {600, 400}, {0, 0, 2000, 1500}, {100, 200}, 1, 1, {160, 400, 640, 400}},
      // At 2:1 the same view points are half as many picture pixels.
      {"zoomed in", {600, 400}, {0, 0, 2000, 1500}, {100, 200}, 2, 1, {80, 200, 320, 200}},
      // Smaller than the client: the whole picture, centred.
      {"whole picture", {800, 600}, {100, 150, 700, 450}, {0, 0}, 1, 2, {120, 300, 1080, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double line[4];
    PlaceCalibrationLine(c.client, c.image, c.scroll, c.num, c.den, line);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(line[i], c.line[i]) << i;
  }
}

TEST(CalibrationLine, EndsInViewPointsAreTruncated) {
  const double line[4] = {10.9, 20.5, 99.99, 20.5};
  POINT ends[2];
  // The fraction is cut after the origin is added: 10.9 + 7 = 17.9 becomes 17, where rounding
  // would give 18.
  CalibrationLineEnds(line, RECT{7, 9, 500, 500}, 1, 1, ends);
  EXPECT_EQ(ends[0].x, 17);
  EXPECT_EQ(ends[0].y, 29);
  EXPECT_EQ(ends[1].x, 106);
  CalibrationLineEnds(line, RECT{0, 0, 500, 500}, 3, 2, ends);
  EXPECT_EQ(ends[0].x, 16);  // 16.35
  EXPECT_EQ(ends[1].x, 149);  // 149.985
}

TEST(CalibrationLine, EndBarsCrossThePicture) {
  // Bars are perpendicular to the line and clipped to this rectangle. For the diagonal through
  // (40, 40) that means x + y = 80, from (80, 0) to (0, 80). A line without length has no
  // direction and so gets no bars.
  const RECT d{0, 0, 100, 80};
  struct Case {
    const char* what;
    POINT ends[2];
    std::vector<Segment> bars;
  };
  const Case cases[] = {
      {"horizontal line: vertical bars over the whole height", {{20, 40}, {70, 40}}, {{20, 0, 20, 80}, {70, 0, 70, 80}}},
      {"vertical line: horizontal bars over the whole width", {{30, 10}, {30, 60}}, {{0, 10, 100, 10}, {0, 60, 100, 60}}},
      // Perpendiculars of a 45 degree line end at the nearer edge each side.
      {"diagonal line", {{40, 40}, {60, 60}}, {{80, 0, 0, 80}, {100, 20, 40, 80}}},
      {"no length", {{40, 40}, {40, 40}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CalibrationEndBars(c.ends, d), c.bars);
  }
}

TEST(CalibrationLine, LabelBoxSitsAboveTheMiddleAndScalesWithTheScreen) {
  // The odd sums test the integer middle: (100 + 501) / 2 and (300 + 301) / 2 are both 300.
  const POINT ends[2] = {{100, 300}, {501, 301}};
  const RECT at96 = CalibrationLabelBox(ends, 96, 96);
  EXPECT_EQ(at96.left, 300 - 400);
  EXPECT_EQ(at96.right, 300 + 400);
  EXPECT_EQ(at96.top, 300 - 80);
  EXPECT_EQ(at96.bottom, 300);
  // Each direction scales with its own resolution: 800 x 192 / 96 = 1600 wide and 80 x 144 / 96 =
  // 120 high.
  const RECT at192 = CalibrationLabelBox(ends, 192, 144);
  EXPECT_EQ(at192.right - at192.left, 1600);
  EXPECT_EQ(at192.bottom - at192.top, 120);
}

}  // namespace
