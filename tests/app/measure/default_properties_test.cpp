/*
 * Runs the default-properties table through its full cycle. ReadDefaultRows turns a
 * LayerDefaultsData record into values indexed by group and row, a test edits one value or calls
 * ResetDefaultRows, and WriteDefaultRows carries the rows back into a record. The record stays as
 * it was until that last step, so the expectations on stored fields come after the write. Several
 * of them also pin the limits and fallbacks a value meets on its way back.
 */
#include "app/measure/engine/default_properties.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/layers/engine/record_io.h"
#include "app/layers/engine/shape.h"

namespace {

// These enumerators index both DefaultPropertyGroups() and the values from ReadDefaultRows, so
// their order must match the table's. kScalebar (15) also serves as a boundary: the 15 groups
// before it begin with a label row.
enum Group : size_t {
  kPoint, kLine, kLine3, kParallel, kTwoParallels, kVertical, kAngle, kRect, kCircle, kArc, kAnnulus, kTwoCircles,
  kEllipse, kPoly, kCurve, kScalebar, kText, kArrow
};

// The index of the n-th row of a style type in a group.
size_t RowOf(size_t group, int32_t styleType, int n = 0) {
  const auto& rows = DefaultPropertyGroups()[group].rows;
  // The && leaves n untouched on rows of other types, so n counts matches only: n = 1 skips the
  // first match and returns the second.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].styleType == styleType && n-- == 0) return i;
  // ADD_FAILURE marks the test failed but does not stop it, so the caller carries on with row 0.
  ADD_FAILURE() << "group " << group << " has no row of type " << styleType;
  return 0;
}

TEST(DefaultProperties, GroupsAndRowsAreThoseOfEveryKind) {
  const auto& groups = DefaultPropertyGroups();
  // Fatal on a mismatch, because the loop below indexes the 18 entries of sizes by group number.
  ASSERT_EQ(groups.size(), 18u);
  const size_t sizes[] = {3, 6, 5, 8, 8, 8, 4, 6, 6, 4, 6, 6, 6, 6, 4, 7, 9, 3};
  for (size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(groups[g].rows.size(), sizes[g]) << groups[g].headingKey;
  for (size_t g = 0; g < kScalebar; ++g)
    EXPECT_EQ(groups[g].rows[0].kind, DefaultRowKind::kLabelType) << "the label row comes first in " << g;
  EXPECT_EQ(groups[kCurve].rows[0].labelKind, kKindCurveDrag);
  EXPECT_EQ(groups[kTwoParallels].rows[0].labelKind, kKindTwoParallels);
}

TEST(DefaultProperties, ReadThenWriteChangesNothing) {
  LayerDefaultsData d = BuiltInLayerDefaults();
  d.line.logpen.lopnWidth.x = 3;
  d.parallel4Aux.logpen.lopnStyle = 4;
  d.scalebarFnWeight = 2;
  d.ellipse.label = kLabelAxes;
  SetFixedText(d.textLogfont.lfFaceName, u"Serif");
  // Starts from the built-in record, not from a copy of d, so the edits made above can arrive only
  // by way of the rows.
  LayerDefaultsData out = BuiltInLayerDefaults();
  WriteDefaultRows(ReadDefaultRows(d), out);
  EXPECT_EQ(out.line.logpen.lopnWidth.x, 3);
  EXPECT_EQ(out.parallel4Aux.logpen.lopnStyle, 4u);
  EXPECT_EQ(out.scalebarFnWeight, 2);
  EXPECT_EQ(out.ellipse.label, kLabelAxes);
  // Compares every byte of the font record, including what follows the text in lfFaceName, so a
  // leftover tail would fail too.
  EXPECT_EQ(std::memcmp(&out.textLogfont, &d.textLogfont, sizeof d.textLogfont), 0);
}

TEST(DefaultProperties, TypedValuesAreStoredWithinTheRowsLimits) {
  struct Case {
    const char* what;
    size_t group;
    int32_t type;
    int n;
    int32_t typed;
    int32_t LayerDefaultsData::*field;  // or null: read through `get`
    // Reaches nested members and converts fields that are not int32_t, which the member pointer
    // cannot do. The lambdas must stay captureless to convert to this pointer type.
    int32_t (*get)(const LayerDefaultsData&);
    // Limits depend on the row and not just its type: a line width of 12 becomes 8, while a scale
    // bar width of 1 becomes 2. A label the kind does not offer is replaced by one it does, yet
    // kLabelNone is kept.
    int32_t stored;
  } cases[] = {
      {"line width 12", kLine, kRowPenWidth, 0, 12, nullptr,
       [](const LayerDefaultsData& d) { return d.line.logpen.lopnWidth.x; }, 8},
      {"point size 1", kPoint, kRowMarkerSize, 0, 1, &LayerDefaultsData::pointLen, nullptr, 2},
      {"scale bar font 200", kScalebar, kRowFontSize, 0, 200, &LayerDefaultsData::scalebarFontSize, nullptr, 128},
      {"scale bar font 2", kScalebar, kRowFontSize, 0, 2, &LayerDefaultsData::scalebarFontSize, nullptr, 4},
      {"construction line width 6", kVertical, kRowAuxWidth, 0, 6, nullptr,
       [](const LayerDefaultsData& d) { return d.verticalAux.logpen.lopnWidth.x; }, 6},
      {"construction line width 9", kParallel, kRowAuxWidth, 0, 9, nullptr,
       [](const LayerDefaultsData& d) { return d.parallelAux.logpen.lopnWidth.x; }, 8},
      {"scale bar width 1", kScalebar, kRowPenWidth, 0, 1, nullptr,
       [](const LayerDefaultsData& d) { return d.scalebar.logpen.lopnWidth.x; }, 2},
      {"pen style 7", kRect, kRowPenStyle, 0, 7, nullptr,
       [](const LayerDefaultsData& d) { return int32_t(d.rectangle.logpen.lopnStyle); }, 4},
      {"arrow of set 0 at 9", kLine, kRowArrow2, 0, 9, &LayerDefaultsData::lineArrow2, nullptr, 5},
      {"arrow of set 2 at 4", kLine3, kRowArrowB, 0, 4, &LayerDefaultsData::line3pArrow, nullptr, 2},
      {"arrow of set 1 at 3", kArrow, kRowArrow, 0, 3, &LayerDefaultsData::arrowArrow, nullptr, 1},
      {"text alignment 5", kText, kRowTextAlign, 0, 5, &LayerDefaultsData::textFormat, nullptr, 2},
      {"font weight -1", kScalebar, kRowFontWeight, 0, -1, &LayerDefaultsData::scalebarFnWeight, nullptr, 0},
      {"fill 7 is on", kCircle, kRowFill, 0, 7, nullptr, [](const LayerDefaultsData& d) { return d.circle.bBrush; }, 1},
      {"label none", kRect, kRowLabelType, 0, kLabelNone, nullptr,
       [](const LayerDefaultsData& d) { return int32_t(d.rectangle.label); }, kLabelNone},
      {"label the kind lacks", kRect, kRowLabelType, 0, kLabelAngle, nullptr,
       [](const LayerDefaultsData& d) { return int32_t(d.rectangle.label); }, kLabelArea},
  };
  for (const Case& c : cases) {
    LayerDefaultsData d = BuiltInLayerDefaults();
    DefaultRowValues rows = ReadDefaultRows(d);
    // Puts the typed number in as it is; the limits show in d after WriteDefaultRows.
    rows[c.group][RowOf(c.group, c.type, c.n)].value = c.typed;
    WriteDefaultRows(rows, d);
    EXPECT_EQ(c.field ? d.*(c.field) : c.get(d), c.stored) << c.what;
  }
}

TEST(DefaultProperties, DefaultsSetFixedValuesAndTouchNothingUntilWritten) {
  LayerDefaultsData d = BuiltInLayerDefaults();
  d.line.logpen.lopnWidth.x = 5;
  d.line.logpen.lopnColor = 0x123456;
  d.parallelAux = {0, {PS_DASH, {6, 0}, 0x00ff00}};
  d.verticalAux = {0, {PS_DASHDOT, {3, 0}, 0x0000ee}};
  // Switched on, unlike the two above, so that the reset has something to turn off.
  d.parallel4Aux = {1, {PS_DASH, {6, 0}, 0x00ff00}};
  d.arc.label = kLabelName;
  d.curve.label = kLabelName;
  d.scalebarBkMode = 0;
  const LayerDefaultsData before = d;
  DefaultRowValues rows = ReadDefaultRows(d);
  ResetDefaultRows(rows, u"Sans");
  // Checked on the row before writing, because the write replaces unoffered labels as well and
  // would hide a wrong value here.
  EXPECT_EQ(rows[kArc][0].value, kLabelLength) << "the arc's row itself names an offered label type";
  EXPECT_EQ(d.line.logpen.lopnWidth.x, before.line.logpen.lopnWidth.x) << "nothing is written until Apply";
  WriteDefaultRows(rows, d);
  EXPECT_EQ(d.line.logpen.lopnWidth.x, 0);
  EXPECT_EQ(d.line.logpen.lopnColor, 0x0000ffu) << "the automatic colour";
  EXPECT_EQ(d.line.label, kLabelLength);
  EXPECT_EQ(d.point.label, kLabelCoordinates);
  EXPECT_EQ(d.pointLen, 8);
  EXPECT_EQ(d.point.logpen.lopnColor, 0xff3e00u);
  EXPECT_EQ(d.circle.label, kLabelDiameter);
  EXPECT_EQ(d.curve.label, kLabelLength) << "the curve's first label type";
  // The arc does not offer the perimeter: it takes its own first, the length.
  EXPECT_EQ(d.arc.label, kLabelLength);
  // Parallel and vertical keep their construction lines; two parallels reset.
  EXPECT_EQ(d.parallelAux.on, 0);
  // The whole pen is compared, so the dash style, width 6 and colour must all survive the reset;
  // the same pen in parallel4Aux goes back to width 0.
  EXPECT_EQ(d.parallelAux.logpen, before.parallelAux.logpen);
  EXPECT_EQ(d.verticalAux.logpen, before.verticalAux.logpen);
  EXPECT_EQ(d.parallel4Aux.on, 0);
  EXPECT_EQ(d.parallel4Aux.logpen.lopnWidth.x, 0);
  EXPECT_EQ(d.parallel4Aux.logpen.lopnStyle, 2u);
  EXPECT_EQ(d.parallel4Aux.logpen.lopnColor, 0x800080u);
  EXPECT_EQ(d.scalebar.logpen.lopnWidth.x, 8);
  EXPECT_EQ(d.scalebarFontSize, 16);
  EXPECT_EQ(d.scalebarBkMode, 1);
  EXPECT_EQ(d.scalebarBkColor, 0xffffffu);
  EXPECT_EQ(d.textFormat, 1);
  EXPECT_EQ(d.text.logbrush.lbColor, 0xc0c0c0u);
  // In a Windows LOGFONT a negative height asks for a character height, here 16, rather than a
  // cell height.
  EXPECT_EQ(d.textLogfont.lfHeight, -16);
  EXPECT_EQ(d.textLogfont.lfWeight, 400);
  EXPECT_EQ(d.textLogfont.lfCharSet, 1);
  EXPECT_EQ(FixedText(d.textLogfont.lfFaceName), u"Sans");
}

}  // namespace
