#include "app/process/dialogs/adjust_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/process/dialogs/num_edit_logic.h"

namespace {

TEST(AdjustTexts, GammaPositionsTextsAndLabel) {
  struct Case {
    int position;
    const char* text;
    double gamma;
  };
  const Case cases[] = {{0, "0.0", 0.0}, {1, "0.1", 0.1}, {10, "1.0", 1.0}, {15, "1.5", 1.5}, {30, "3.0", 3.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GammaText(c.position), c.text);
    EXPECT_DOUBLE_EQ(GammaOfPosition(c.position), c.gamma);
  }
  // The label keeps the decimal ("%1.f" would print 2 for 1.5).
  EXPECT_EQ(GammaLabel("Gamma", 1.5), "Gamma: 1.5");
  EXPECT_EQ(GammaLabel("Gamma", 1.0), "Gamma: 1.0");
}

TEST(AdjustTexts, LabelsAndChannels) {
  EXPECT_EQ(TextColonText("Filter Color", "Green"), "Filter Color: Green");
  EXPECT_EQ(FormatWithOneInteger("Color Quantize: %d bits", 8), "Color Quantize: 8 bits");
  // Only one conversion is filled; anything else is shown as written.
  EXPECT_EQ(FormatWithOneInteger("%d%% %d %s", 4), "4% %d %s");
  EXPECT_EQ(FormatWithOneInteger("no number", 4), "no number");
  EXPECT_EQ(RotateLabel("Rotate CW", 12.345), "Rotate CW: 12.35");
  EXPECT_EQ(ScaleLabel("Scale", 200, "x", 150), "Scale: 200 x 150");
  EXPECT_STREQ(ChannelKey(1), "ids_red");
  EXPECT_STREQ(ChannelKey(2), "ids_green");
  EXPECT_STREQ(ChannelKey(3), "ids_blue");
  EXPECT_EQ(ColourModel(2).maximum[2], 442);
  EXPECT_STREQ(ColourModel(3).letters[1], "L");
  EXPECT_STREQ(ColourModel(9).letters[0], "R");
}

TEST(AdjustTexts, ExtractSucceedsOnlyWhenTheEngineDidSomething) {
  PackedDib* a = CreateDib(2, 2, 24);
  PackedDib* b = CreateDib(2, 2, 8);
  EXPECT_FALSE(ExtractSucceeded(0, a, a));  // refused: same block, 0
  EXPECT_TRUE(ExtractSucceeded(0, a, b));   // 24-bit replaced by its channel
  EXPECT_TRUE(ExtractSucceeded(1, b, b));   // indexed: table changed
  std::free(a);
  std::free(b);
  EXPECT_TRUE(IsUsableAngle(-30.5));
  EXPECT_FALSE(IsUsableAngle(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(IsUsableAngle(std::nan("")));
}

TEST(ScaleModel, ConstrainResetAndChecks) {
  ScaleModel m(400, 300);
  std::string partner;
  // Constrained: width 100 gives height 75; height 150 then width 200.
  EXPECT_TRUE(m.WidthEdited("100", &partner));
  EXPECT_EQ(partner, "75");
  EXPECT_EQ(m.height, 75);
  EXPECT_TRUE(m.HeightEdited("150", &partner));
  EXPECT_EQ(partner, "200");
  EXPECT_EQ(m.width, 200);
  // Not a number: 0 and nothing follows.
  EXPECT_FALSE(m.WidthEdited("abc", &partner));
  EXPECT_EQ(m.width, 0);
  EXPECT_TRUE(partner.empty());
  // Off: the partner stays.
  m.ToggleConstrain(&partner);
  EXPECT_FALSE(m.constrain);
  EXPECT_TRUE(m.WidthEdited("50", &partner));
  EXPECT_TRUE(partner.empty());
  EXPECT_EQ(m.height, 150);
  // Back on: the height follows the width.
  m.ToggleConstrain(&partner);
  EXPECT_EQ(partner, "37");
  m.Reset();
  EXPECT_EQ(m.width, 400);
  EXPECT_EQ(m.height, 300);
  struct Case {
    const char* w;
    const char* h;
    int verdict;
  };
  const Case cases[] = {{"200", "150", 0}, {"200", "0", 1},     {"200", "65535", 1}, {"200", "", 1},
                        {"0", "0", 1},     {"0", "150", 2},     {"x", "150", 2},     {"65534", "65534", 0}};
  for (const Case& c : cases) EXPECT_EQ(m.Check(c.w, c.h), c.verdict) << c.w << " x " << c.h;
}

TEST(NumEditModel, TypingStepsAndFormats) {
  NumEditModel m;
  m.SetRange(0.0f, 0.0999f);
  m.delta = 0.0001f;
  bool ok = false;
  // A lone sign is accepted; "x" after it gives the minimum back.
  std::string t = m.Type("", 0, 0, '-', &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(t, "-");
  t = m.Type(t, 1, 1, 'x', &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(t, "0");
  // A space anywhere is ignored.
  t = m.Type("0.01", 2, 2, ' ', &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(t, "0.01");
  // Out of range: the old value comes back formatted.
  t = m.Type("0.05", 0, 4, '5', &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(t, "0.05");
  EXPECT_EQ(m.Verify("5"), kNumOutOfRange);
  // Stepping stays inside the range.
  std::string top;
  ASSERT_TRUE(m.TextFor(0.0999f, &top));
  EXPECT_EQ(m.ValueOf(m.ChangeAmount(top, 1)), 0.0999f);
  EXPECT_EQ(m.ValueOf(m.ChangeAmount("0", -1)), 0.0f);
  EXPECT_FLOAT_EQ(m.ValueOf(m.ChangeAmount("0.05", 1)), 0.0501f);
}

TEST(NumEditModel, DecimalsOnlyGrow) {
  NumEditModel m;
  m.SetRange(0.0f, 10.0f);
  std::string t;
  ASSERT_TRUE(m.TextFor(0.005f, &t));
  EXPECT_EQ(t, "0.005");
  EXPECT_EQ(m.decimals, 3u);
  ASSERT_TRUE(m.TextFor(0.5f, &t));
  EXPECT_EQ(t, "0.500");
  // An exponent form has no point: the count stays.
  m.NoteDecimals(1e-5f);
  EXPECT_EQ(m.decimals, 3u);
  // Outside the range nothing is written.
  t = "kept";
  EXPECT_FALSE(m.TextFor(11.0f, &t));
  EXPECT_EQ(t, "kept");
}

TEST(NumEditModel, NumbersAreReadTheSameInEveryLocale) {
  struct Case {
    const char* text;
    int code;
  };
  NumEditModel m;
  m.SetRange(-5.0f, 5.0f);
  const Case cases[] = {{"1.5", kNumOk},       {" 1.5 ", kNumOk},     {"+2", kNumOk},   {"-4.5e0", kNumOk},
                        {"1,5", kNumInvalid},  {"", kNumInvalid},     {"1.5x", kNumInvalid}, {"inf", kNumInvalid},
                        {"nan", kNumInvalid},  {"6", kNumOutOfRange}, {"-", kNumLoneSign},   {"+", kNumLoneSign},
                        {"--1", kNumInvalid},  {"1E-05", kNumOk}};
  for (const Case& c : cases) EXPECT_EQ(m.Verify(c.text), c.code) << c.text;
  EXPECT_EQ(m.ValueOf("bad"), -5.0f);
}

}  // namespace
