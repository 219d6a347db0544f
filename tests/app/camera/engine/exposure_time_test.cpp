// The cube-root exposure slider, the exposure texts, the choice of entry
// dialog and the parsing of typed times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/camera/engine/exposure_time.h"

namespace {

// The time grows with the cube of the position: 1000 of 2000 is one half, and 2000000 / 8 gives
// 250000. The top position is the maximum in whole milliseconds. The lowest is the minimum mapped
// back, about 99.2, raised to 100. By the formula position 100 would give 250, but the lowest
// position must reach the camera's minimum, so it yields 244.
TEST(CubeRootSlider, TheSdkCameraExampleMapsBothWays) {
  const uint32_t min = 244, max = 2000000;
  const CubeRootSlider s = CubeRootBounds(min, max);
  EXPECT_EQ(s.lo, 100u);
  EXPECT_EQ(s.hi, 2000u);
  struct Case {
    uint32_t position, us;
  };
  const Case toTime[] = {{100, 244}, {1000, 250000}, {2000, 2000000}, {101, 257}, {1999, 1997001}, {99, 244}};
  for (const Case& c : toTime) EXPECT_EQ(SliderToExposure(c.position, min, max), c.us) << c.position;
  // The way back truncates: 94000 falls at about 721.8 and gives 721. Times outside the camera's
  // range land on the end positions.
  const Case toSlider[] = {{721, 94000}, {100, 244}, {100, 1}, {2000, 2000000}, {2000, 4000000}, {1414, 707000}};
  for (const Case& c : toSlider) EXPECT_EQ(ExposureToSlider(c.us, min, max), c.position) << c.us;
}

TEST(CubeRootSlider, AMaximumBelowOneMillisecondLeavesNoPositionsAndNoDivisionByZero) {
  struct Case {
    uint32_t min, max;
  };
  const Case cases[] = {{10, 999}, {1, 1}, {0, 0}, {500, 900}};
  // 999 / 1000 is 0 in whole numbers, so the top position the formula divides by would be zero.
  for (const Case& c : cases) {
    const CubeRootSlider s = CubeRootBounds(c.min, c.max);
    EXPECT_FALSE(s.Usable()) << c.max;
    EXPECT_EQ(ExposureToSlider(c.max, c.min, c.max), 0u);
    // Position 5 does not exist on such a slider, yet the time must still be one the camera
    // accepts; for the range 0 to 0 that leaves exactly 0.
    const uint32_t t = SliderToExposure(5, c.min, c.max);
    EXPECT_GE(t, c.min);
    EXPECT_LE(t, c.max);
  }
  // One millisecond leaves a single position, where the lower bound wins.
  EXPECT_TRUE(CubeRootBounds(10, 1000).Usable());
  EXPECT_EQ(SliderToExposure(1, 10, 1000), 10u);
}

// The short form drops units that are zero, while the wide form pads them so that its width stays
// steady: 60001000 is "1m1ms" against "1m00s001.000ms". Exactly one minute is still written in
// milliseconds, but exactly one hour is already "1h". The last row is the largest uint32_t.
TEST(ExposureTexts, ShortAndWideFormsOfATime) {
  struct Case {
    uint32_t us;
    const char* text;
    const char* wide;
  };
  const Case cases[] = {
      {500, "0.500ms", "0.500ms"},
      {12500, "12.500ms", "12.500ms"},
      {1000, "1ms", "1.000ms"},
      {0, "0ms", "0.000ms"},
      {60000000, "60000ms", "60000.000ms"},
      {60001000, "1m1ms", "1m00s001.000ms"},
      {60000001, "1m0.001ms", "1m00s000.001ms"},
      {61000000, "1m1s", "1m01s000.000ms"},
      {90500000, "1m30s500ms", "1m30s500.000ms"},
      {120000000, "2m", "2m00s000.000ms"},
      {3600000000u, "1h", "1h00m00s000.000ms"},
      {3600000250u, "1h0.250ms", "1h00m00s000.250ms"},
      {3661002003u, "1h1m1s2.003ms", "1h01m01s002.003ms"},
      {4294967295u, "1h11m34s967.295ms", "1h11m34s967.295ms"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatExposureTime(c.us), c.text) << c.us;
    EXPECT_EQ(FormatExposureTimeWide(c.us), c.wide) << c.us;
  }
}

// Both limits belong to the smaller dialog: a maximum of exactly one minute or one hour does not
// yet need the next one.
TEST(ExposureEntry, TheMaximumChoosesTheDialog) {
  EXPECT_EQ(ExposureDialogFor(2000000), ExposureDialogKind::Milliseconds);
  EXPECT_EQ(ExposureDialogFor(60000000), ExposureDialogKind::Milliseconds);
  EXPECT_EQ(ExposureDialogFor(60000001), ExposureDialogKind::Minutes);
  EXPECT_EQ(ExposureDialogFor(3600000000u), ExposureDialogKind::Minutes);
  EXPECT_EQ(ExposureDialogFor(3600000001u), ExposureDialogKind::Hours);
}

// Digits past the third decimal are dropped, not rounded. The range includes both ends, so "2000"
// passes and "2000.001", one microsecond more, does not. A number too long for the integer type
// must come out as out of range and not wrap to a valid time.
TEST(ExposureEntry, MillisecondTextIsOneDecimalNumberInsideTheRange) {
  using E = ExposureEntryError;
  struct Case {
    const char* text;
    E error;
    uint64_t us;
  };
  const Case cases[] = {
      {"12.5", E::None, 12500},   {"  12.5\t", E::None, 12500}, {"1", E::None, 1000},
      {"0.244", E::None, 244},    {"2000", E::None, 2000000},   {".5", E::None, 500},
      {"7.", E::None, 7000},      {"0.0019", E::OutOfRange, 0},  // 1 us: below the minimum
      {"", E::Empty, 0},          {"   ", E::Empty, 0},         {"12,5", E::Invalid, 0},
      {"12a", E::Invalid, 0},     {"-3", E::Invalid, 0},        {"1.2.3", E::Invalid, 0},
      {".", E::Invalid, 0},       {"1e3", E::Invalid, 0},       {"2000.001", E::OutOfRange, 0},
      {"0.1", E::OutOfRange, 0},  {"99999999999999999999999", E::OutOfRange, 0},
  };
  for (const Case& c : cases) {
    const ExposureEntryResult r = ParseMillisecondEntry(c.text, 244, 2000000);
    EXPECT_EQ(r.error, c.error) << '"' << c.text << '"';
    if (c.error == E::None) {
      EXPECT_EQ(r.us, c.us) << c.text;
    }
  }
  uint32_t us = 0;
  EXPECT_TRUE(ParseMillisecondEntrySilently("12.5", 244, 2000000, &us));
  EXPECT_EQ(us, 12500u);
  us = 7;
  EXPECT_FALSE(ParseMillisecondEntrySilently("12,5", 244, 2000000, &us));
  EXPECT_EQ(us, 7u) << "a failed parse leaves the value";
}

// Blank fields count as zero. Bad fields are looked for from microseconds up to hours, so "a" in
// hours with "z" in microseconds names field 4. A sum out of range names no field and gives -1.
// Two hours are 7200000000 microseconds, more than uint32_t holds, so the sum must be formed in 64
// bits before it is compared with the maximum.
TEST(ExposureEntry, FieldsAddUpAndTheFirstBadFieldIsNamed) {
  using E = ExposureEntryError;
  struct Case {
    const char* h;
    const char* m;
    const char* s;
    const char* ms;
    const char* us;
    bool hours;
    E error;
    int field;
    uint64_t value;
  };
  const uint32_t min = 100, max = 4000000000u;
  const Case cases[] = {
      {"1", "2", "3", "4", "5", true, E::None, -1, 3723004005ull},
      {"", "", " 1 ", "", "", true, E::None, -1, 1000000},
      {"9", "", "1", "", "", false, E::None, -1, 1000000},  // no hours field: its text is not read
      {"", "x", "", "", "1", true, E::Invalid, 1, 0},
      {"", "x", "", "y", "1", true, E::Invalid, 3, 0},     // milliseconds are checked before minutes
      {"a", "", "", "", "z", true, E::Invalid, 4, 0},
      {"", "", "", "", "50", true, E::OutOfRange, -1, 0},
      {"2", "", "", "", "", true, E::OutOfRange, -1, 0},
      {"", "-1", "", "", "", true, E::Invalid, 1, 0},
  };
  for (const Case& c : cases) {
    // The order here fixes the field numbers that errors report: 0 for hours up to 4 for
    // microseconds.
    const std::string_view fields[5] = {c.h, c.m, c.s, c.ms, c.us};
    const ExposureEntryResult r = ParseFieldEntry(fields, c.hours, min, max);
    EXPECT_EQ(r.error, c.error) << c.h << "|" << c.m << "|" << c.us;
    EXPECT_EQ(r.field, c.field);
    if (r.error == E::None) {
      EXPECT_EQ(r.us, c.value);
    }
  }
  uint32_t parts[5];
  SplitExposureFields(3723004005ull, parts, true);
  EXPECT_EQ((std::vector<uint32_t>(parts, parts + 5)), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // Without an hours field the hour moves into the minutes, 60 + 2 = 62, so the time shown is not
  // cut.
  SplitExposureFields(3723004005ull, parts, false);
  EXPECT_EQ((std::vector<uint32_t>(parts, parts + 5)), (std::vector<uint32_t>{0, 62, 3, 4, 5}));
}

}  // namespace
