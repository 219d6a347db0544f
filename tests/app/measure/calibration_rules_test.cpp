/*
 * Checks the calculations behind the calibration dialogs without opening a window. A typed text is
 * read as a number and combined with a pixel length and a unit factor to give pixels per metre, or
 * a verdict saying why not. Further tests cover the rules around that: which units are offered and
 * preselected, how magnification names are normalized and accepted, which shapes serve as a
 * calibration line, and when a shown resolution may be read back.
 */
#include "app/measure/engine/calibration_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/layers/engine/point_rect_shapes.h"
#include "app/measure/engine/number_text.h"
#include "platform/win/utf16.h"

namespace {

// Micrometres in a metre, the same units-per-metre factor that the unit table stores.
constexpr double kMicrometre = 1000000.0;

// One typed length and its outcome. The value is in pixels per metre and is -1 whenever the
// verdict is not kOk.
struct CalibrationCase {
  const char* what;
  double pixels;
  const char* text;
  double factor;
  CalibrationVerdict verdict;
  double value;
};

// The value is pixels * factor / length: 500 * 1e6 / 50 = 1e7, and 4e7 for 12.5. A zero length
// counts as too big and a negative one as too small. Nothing typed and only blanks differ: the
// first is kEmpty, the second reads as 0. The results for 1e-40 and 1e300, 5e42 and 5e-298, fit a
// double, so the accepted range is narrower than that type.
TEST(CalibrationRules, EvaluatesTypedLengths) {
  const double inf = std::numeric_limits<double>::infinity();
  const CalibrationCase cases[] = {
      {"the 500-pixel line at 50 um", 500, "50", kMicrometre, CalibrationVerdict::kOk, 1e7},
      {"blanks around 12.5", 500, "  12.5\t ", kMicrometre, CalibrationVerdict::kOk, 4e7},
      {"a sign", 500, "+50", kMicrometre, CalibrationVerdict::kOk, 1e7},
      {"a comma", 500, "12,5", kMicrometre, CalibrationVerdict::kNotNumber, -1},
      {"a unit typed after", 500, "12.5mm", kMicrometre, CalibrationVerdict::kNotNumber, -1},
      {"no number", 500, "abc", kMicrometre, CalibrationVerdict::kNotNumber, -1},
      {"infinity spelt", 500, "inf", kMicrometre, CalibrationVerdict::kNotNumber, -1},
      {"nan spelt", 500, "nan", kMicrometre, CalibrationVerdict::kNotNumber, -1},
      {"nothing typed", 500, "", kMicrometre, CalibrationVerdict::kEmpty, -1},
      {"only blanks read as 0", 500, "   ", kMicrometre, CalibrationVerdict::kTooBig, -1},
      {"length 0", 500, "0", kMicrometre, CalibrationVerdict::kTooBig, -1},
      {"length -3", 500, "-3", kMicrometre, CalibrationVerdict::kTooSmall, -1},
      {"a line of length 0", 0, "5", kMicrometre, CalibrationVerdict::kTooBig, -1},
      {"a length past a double", 500, "1e400", 1.0, CalibrationVerdict::kTooBig, -1},
      {"a calibration too large for the views", 500, "1e-40", 1.0, CalibrationVerdict::kTooBig, -1},
      {"a calibration too small for the views", 500, "1e300", 1.0, CalibrationVerdict::kTooSmall, -1},
      {"no unit", 500, "50", 0.0, CalibrationVerdict::kNoUnit, -1},
      {"a damaged negative factor", 500, "50", -1.0, CalibrationVerdict::kNoUnit, -1},
      {"an infinite factor", 500, "50", inf, CalibrationVerdict::kNoUnit, -1},
  };
  for (const CalibrationCase& c : cases) {
    const CalibrationResult r = EvaluateCalibration(c.pixels, c.text, c.factor);
    EXPECT_EQ(r.verdict, c.verdict) << c.what;
    EXPECT_EQ(r.value, c.value) << c.what;
  }
  EXPECT_STREQ(CalibrationVerdictKey(CalibrationVerdict::kTooBig), "ids_corvalux_calibratedlg_toobig");
  EXPECT_STREQ(CalibrationVerdictKey(CalibrationVerdict::kTooSmall), "ids_corvalux_calibratedlg_toosmall");
  // Not every verdict has a message key, so a caller must be ready for null.
  EXPECT_EQ(CalibrationVerdictKey(CalibrationVerdict::kNotNumber), nullptr);
}

TEST(CalibrationRules, PixelLengthOfTheLine) {
  const double line[4] = {0, 0, 300, 400};
  EXPECT_EQ(LinePixelLength(line), 500.0);
  // Both ends in one place give 0, which EvaluateCalibration answers with kTooBig.
  const double point[4] = {7, 7, 7, 7};
  EXPECT_EQ(LinePixelLength(point), 0.0);
}

TEST(CalibrationRules, LineLabelHasRoomForAnyLength) {
  EXPECT_EQ(FormatCalibrationLineLabel(500, "pixels", LabelLength("50"), "um", true), "500.000 pixels, 50.000 um");
  // A text that is not a number counts as 0 in the label, so the label stays usable while the user
  // is still typing.
  EXPECT_EQ(FormatCalibrationLineLabel(500, "pixels", LabelLength("12,5"), "um", true), "500.000 pixels, 0.000 um");
  EXPECT_EQ(FormatCalibrationLineLabel(500, "pixels", 50, "um", false), "");
  // 1e300 with three decimals is 305 characters: more than a fixed line of
  // 256 holds.
  const std::string big = FormatCalibrationLineLabel(500, "pixels", LabelLength("1e300"), "um", true);
  // 301 digits, a point and three decimals make 305 characters; with "500.000 pixels, " and " um"
  // the label has 324. The minus sign accounts for the 306 below.
  ASSERT_GT(big.size(), 300u);
  EXPECT_EQ(big.rfind("500.000 pixels, 1000000000000000", 0), 0u);
  EXPECT_EQ(big.substr(big.size() - 7), ".000 um");
  EXPECT_EQ(FormatFixed(-1e300, 3).size(), 306u);
}

TEST(CalibrationRules, MagnificationNames) {
  // Surrounding blanks are dropped, and a plain number gets a capital X, replacing a small one
  // already typed. Anything else keeps its spelling: "x" has no number, "40xx" has one letter too
  // many, and "Plan 40" does not start with the number.
  const struct {
    const char16_t* typed;
    const char16_t* stored;
  } cases[] = {
      {u"40", u"40X"},          {u"40x", u"40X"},       {u"40X", u"40X"},   {u"Plan 40", u"Plan 40"},
      {u"  40  ", u"40X"},      {u"x", u"x"},           {u"4.5", u"4.5X"},  {u"", u""},
      {u"   ", u""},            {u"40xx", u"40xx"},     {u"x40", u"x40"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeMagnificationName(c.typed), std::u16string(c.stored)) << Utf8FromWide(c.typed);
}

TEST(CalibrationRules, NewMagnificationNeedsRoomAndANewName) {
  AppLists lists;
  // Stored with a small x, yet it must clash with 40X below.
  ASSERT_TRUE(lists.AddMagnification(1e6, u"40x"));
  EXPECT_EQ(CheckNewMagnification(u"40X", lists), MagnificationNameVerdict::kExists);
  EXPECT_EQ(CheckNewMagnification(u"", lists), MagnificationNameVerdict::kBadName);
  // The limit is 31 characters: 32 are refused and 31 accepted.
  EXPECT_EQ(CheckNewMagnification(std::u16string(32, u'a'), lists), MagnificationNameVerdict::kBadName);
  EXPECT_EQ(CheckNewMagnification(std::u16string(31, u'a'), lists), MagnificationNameVerdict::kOk);
  EXPECT_EQ(CheckNewMagnification(u"10X", lists), MagnificationNameVerdict::kOk);
  // Starts at 1 because the 40x entry already takes one slot. The loop fills the rest, so the same
  // 10X that was accepted a moment ago is now refused for lack of room.
  for (int i = 1; i < kMagnificationSlots; ++i)
    ASSERT_TRUE(lists.AddMagnification(i, WideFromUtf8("m" + std::to_string(i))));
  EXPECT_EQ(CheckNewMagnification(u"10X", lists), MagnificationNameVerdict::kTableFull);
}

UnitTableData MakeUnits() {
  UnitTableData t;
  SetSystemUnits(t, nullptr, 0, [](const char* key) { return std::string(key); });
  return t;  // pixel, m, cm, mm, um, in
}

// Slot 0 is missing from the list because the pixel's factor is negative. Slots with a zero,
// negative or NaN factor are skipped and the search goes on.
TEST(CalibrationRules, UnitsWithoutAUsableFactorAreNotOffered) {
  UnitTableData t = MakeUnits();
  EXPECT_EQ(CalibrationUnitSlots(t), (std::vector<int>{1, 2, 3, 4, 5}));
  t.slots[2].factor = 0.0;
  t.slots[3].factor = -2.0;
  t.slots[5].factor = std::nan("");
  EXPECT_EQ(CalibrationUnitSlots(t), (std::vector<int>{1, 4}));
  // A free slot ends the list.
  t = MakeUnits();
  t.slots[3].used = 0;
  // Unlike a bad factor, a free slot stops the search: 4 and 5 are still in use but no longer
  // offered.
  EXPECT_EQ(CalibrationUnitSlots(t), (std::vector<int>{1, 2}));
}

// Slots and list positions differ: the list starts at slot 1, so slot 4 is at position 3. The
// current unit is the pixel at first, which cannot be chosen here, so the remembered slot decides;
// once current is 2, that wins over the remembered 4.
TEST(CalibrationRules, FirstUnitChoice) {
  UnitTableData t = MakeUnits();
  const std::vector<int> all = CalibrationUnitSlots(t);
  EXPECT_EQ(UnitChoiceIndex(all, CalibrationInitialSlot(t, 4)), 3);  // um
  EXPECT_EQ(UnitChoiceIndex(all, CalibrationInitialSlot(t, 0)), 3);  // below 1: 4 again
  EXPECT_EQ(UnitChoiceIndex(all, CalibrationInitialSlot(t, 9)), 4);  // clamped to the last
  t.current = 2;
  EXPECT_EQ(UnitChoiceIndex(all, CalibrationInitialSlot(t, 4)), 1);  // the current unit
  EXPECT_EQ(UnitChoiceIndex({1, 4}, 3), 0);                          // a skipped slot: the one before
  // An empty list has nothing to select, hence -1.
  EXPECT_EQ(UnitChoiceIndex({}, 3), -1);
  EXPECT_EQ(ResolutionInitialSlot(4), 5);
  EXPECT_EQ(ResolutionInitialSlot(-3), 1);
}

// The class alone does not decide: both shapes are RectShape, and only the line subtype yields two
// end points.
TEST(CalibrationRules, LineOfAShape) {
  RectShape line(kRectLine, POINT{0, 0});
  line.rect = RECT{0, 0, 300, 400};
  double l[4] = {};
  ASSERT_TRUE(CalibrationLineOfShape(line, l));
  EXPECT_EQ(LinePixelLength(l), 500.0);
  RectShape box(kRectRectangle, POINT{0, 0});
  EXPECT_FALSE(CalibrationLineOfShape(box, l));
}

// One typed resolution in pixels per unit and the expected pixels per metre, which is 0 for
// refused texts as well.
struct ResolutionCase {
  const char* text;
  double factor;
  ResolutionVerdict verdict;
  double calibration;
};

// The typed number is multiplied by the factor: 12.5 per millimetre is 12500 per metre. Empty,
// blank, zero and negative input is accepted here as 0, unlike a typed length in
// EvaluateCalibration. 1e-310 is below the smallest normal double, about 2.2e-308, and counts as 0
// too, whereas 1e-39 is an ordinary double under the accepted range and is refused.
TEST(ResolutionRules, TypedPixelsPerUnit) {
  const ResolutionCase cases[] = {
      {"12.5", 1000, ResolutionVerdict::kOk, 12500},
      {" 12.5 ", 1000, ResolutionVerdict::kOk, 12500},
      {"", 1000, ResolutionVerdict::kOk, 0},
      {"  ", 1000, ResolutionVerdict::kOk, 0},
      {"-1", 1000, ResolutionVerdict::kOk, 0},
      {"0", 1000, ResolutionVerdict::kOk, 0},
      {"1e-310", 1, ResolutionVerdict::kOk, 0},
      {"12,5", 1000, ResolutionVerdict::kNotNumber, 0},
      {"12.5 px", 1000, ResolutionVerdict::kNotNumber, 0},
      {"1e40", 1, ResolutionVerdict::kOutOfRange, 0},
      {"1e-39", 1, ResolutionVerdict::kOutOfRange, 0},
  };
  for (const ResolutionCase& c : cases) {
    const ResolutionResult r = ResolutionFromText(c.text, c.factor);
    EXPECT_EQ(r.verdict, c.verdict) << c.text;
    EXPECT_EQ(r.calibration, c.calibration) << c.text;
  }
}

// The form remembers whether its value came from a chosen magnification or from typing, and Finish
// reads the text only in the second case. Reading the shown 0.01 back would give 0.01 * 1e6 =
// 10000 in place of 12345.
TEST(ResolutionRules, ShownTextIsNeverReadBack) {
  ResolutionForm form(0.0);
  EXPECT_EQ(form.ShownText(1000, 2), "0.00");
  // A magnification of 12,345 px/m shown in um with two decimals is 0.01;
  // OK still gives the exact value after the unit changed.
  form.ChooseMagnification(12345.0);
  EXPECT_EQ(form.ShownText(kMicrometre, 2), "0.01");
  ResolutionResult r = form.Finish(form.ShownText(kMicrometre, 2), kMicrometre);
  EXPECT_EQ(r.verdict, ResolutionVerdict::kOk);
  EXPECT_EQ(r.calibration, 12345.0);
  // Typed text is read.
  form.UserTyped();
  r = form.Finish("12.5", 1000);
  EXPECT_EQ(r.calibration, 12500.0);
  // Another magnification wins over the typed text again.
  form.ChooseMagnification(777.25);
  EXPECT_EQ(form.Finish("12.5", 1000).calibration, 777.25);
}

TEST(NumberText, ReadsWithAFullStopOnly) {
  // Starts at a value that cannot be the result, so the 0 below proves that an empty text is
  // written as 0.
  double v = -7;
  EXPECT_TRUE(ReadWholeNumber("", &v));
  EXPECT_EQ(v, 0);
  const struct {
    const char* text;
    bool ok;
    // The whole text has to be one decimal number. Several refused texts begin with something
    // strtod would accept, such as the 1 in "1e" or the hexadecimal 0x10, so a successful partial
    // read is not enough.
    double value;
  } cases[] = {{"3.2808", true, 3.2808}, {".5", true, 0.5}, {"5.", true, 5}, {"-2e3", true, -2000},
               {"1e", false, 0},         {"--1", false, 0}, {"+-1", false, 0}, {"0x10", false, 0},
               {"1 2", false, 0},        {"e5", false, 0}};
  for (const auto& c : cases) {
    double out = 0;
    EXPECT_EQ(ReadWholeNumber(c.text, &out), c.ok) << c.text;
    // After a refusal the output value is left unchecked.
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

}  // namespace
