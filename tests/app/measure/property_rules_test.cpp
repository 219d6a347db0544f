/*
 * Checks the rules behind the property pane as plain functions, without a grid or a document.
 * Tables of cases cover how label types map to options and back, how freshly read rows compare
 * with cached ones, what a selection makes the pane show, and how typed numbers are held to their
 * limits. The comparisons answer 1 for nothing to do, 0 for the same rows with values to set
 * again, and -1 for rows that no longer match and need new items.
 */
#include "app/measure/engine/property_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/layers/engine/point_rect_shapes.h"

namespace {

TEST(PropertyRules, LabelTypeOptionsFollowTheKind) {
  struct Case {
    int32_t kind;
    uint8_t label;
    int32_t option;
  } cases[] = {
      {kKindRectangle, kLabelArea, 0},       {kKindRectangle, kLabelPerimeter, 1},
      {kKindRectangle, kLabelName, 3},       {kKindRectangle, kLabelNone, 4},
      {kKindRectangle, kLabelLength, 0},     // stored but not offered: the first option
      {kKindArc, kLabelPerimeter, 0},        {kKindArc, kLabelNone, 2},
      {kKindText, kLabelNone, 0},            {kKindText, kLabelArea, 0},
  };
  // An option is the label's position among the choices for that kind. A label the kind does not
  // offer gives option 0, so a stored value that does not fit still shows something.
  for (const Case& c : cases)
    EXPECT_EQ(LabelTypeOption(c.kind, c.label), c.option) << "kind " << c.kind << " label " << int(c.label);
  // The order is part of the rule, because option numbers are positions in this list.
  EXPECT_EQ(LabelTypeChoices(kKindCircle), (std::vector<uint8_t>{9, 3, 7, 6, 11, 0}));
}

TEST(PropertyRules, ChosenOptionBecomesALabelType) {
  struct Case {
    int32_t kind;
    // The way back from option to label. An option outside the list, such as -1 or 9 for a
    // rectangle, gives the first choice; a text offers only none, so it gives none in either case.
    int32_t option;
    uint8_t label;
  } cases[] = {
      {kKindRectangle, 4, kLabelNone},         {kKindRectangle, 2, kLabelWidthHeight},
      {kKindRectangle, -1, kLabelArea},        {kKindRectangle, 9, kLabelArea},
      {kKindLine, 0, kLabelLength},            {kKindLine, 2, kLabelNone},
      {kKindText, 0, kLabelNone},              {kKindText, -1, kLabelNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LabelTypeOfOption(c.kind, c.option), c.label) << "kind " << c.kind << " option " << c.option;
}

// min and max are limits for number rows, but other types reuse min: a colour row keeps its
// automatic colour there, and a label row has the kind in value and the label in min.
StyleRow Row(int32_t type, int32_t value, int32_t min = 0, int32_t max = 0) { return StyleRow{type, value, min, max, {}, {}}; }

TEST(PropertyRules, StyleRowsCompareByTheirType) {
  const std::vector<StyleRow> base = {Row(kRowPenWidth, 2, 0, 8), Row(kRowPenColor, 0xff, 0x00), Row(kRowFill, 1)};
  struct Case {
    const char* what;
    std::vector<StyleRow> fresh;
    // A changed width or limit gives 0. A changed automatic colour gives 1, as does a fill of 7
    // against 1, because a fill is compared as true or false. A missing row or another type gives
    // -1.
    int32_t result;
  } cases[] = {
      {"same", base, 1},
      {"a width", {Row(kRowPenWidth, 3, 0, 8), base[1], base[2]}, 0},
      {"a width's limit", {Row(kRowPenWidth, 2, 0, 9), base[1], base[2]}, 0},
      {"the automatic colour only", {base[0], Row(kRowPenColor, 0xff, 0x12), base[2]}, 1},
      {"the same truth", {base[0], base[1], Row(kRowFill, 7)}, 1},
      {"another truth", {base[0], base[1], Row(kRowFill, 0)}, 0},
      {"one row fewer", {base[0], base[1]}, -1},
      {"another type", {base[0], Row(kRowFillColor, 0xff), base[2]}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareStyleRows(base, c.fresh), c.result) << c.what;
  EXPECT_EQ(CompareStyleRows({}, {}), 1) << "both empty";
  // Texts and label types are set again every time.
  const std::vector<StyleRow> text = {Row(kRowEditText, 0)};
  // Even a row compared with itself gives 0, so the item is refreshed each time.
  EXPECT_EQ(CompareStyleRows(text, text), 0);
  const std::vector<StyleRow> label = {Row(kRowLabelType, kKindLine, kLabelLength)};
  EXPECT_EQ(CompareStyleRows(label, label), 0);
  StyleRow f1 = Row(kRowFont, 0), f2 = Row(kRowFont, 0);
  // Fonts are compared by content: a different weight alone is enough to set the value again.
  f2.font.lfWeight = 700;
  EXPECT_EQ(CompareStyleRows({f1}, {f1}), 1);
  EXPECT_EQ(CompareStyleRows({f1}, {f2}), 0);
}

TEST(PropertyRules, GeometryRowsCompareByKindThenValues) {
  GeometryRow p;
  p.point = {3, 4};
  GeometryRow list;
  list.kind = kGeometryRowList;
  list.points = {{1, 1}, {2, 2}};
  const std::vector<GeometryRow> base = {p, list};
  auto moved = base;
  moved[0].point.x = 5;
  auto vertex = base;
  vertex[1].points[1] = {2, 3};
  auto more = base;
  more[1].points.push_back({9, 9});
  // The same two rows in the other order. The count matches, but the kinds no longer agree
  // position by position, so the items cannot be reused.
  auto swapped = std::vector<GeometryRow>{list, p};
  EXPECT_EQ(CompareGeometryRows(base, base), 1);
  EXPECT_EQ(CompareGeometryRows(base, moved), 0);
  EXPECT_EQ(CompareGeometryRows(base, vertex), 0);
  EXPECT_EQ(CompareGeometryRows(base, more), 0) << "a vertex more keeps the items";
  EXPECT_EQ(CompareGeometryRows(base, swapped), -1);
  EXPECT_EQ(CompareGeometryRows(base, {p}), -1);
}

TEST(PropertyRules, TakingSectionsSwapsOnlyWhatWasAskedFor) {
  PropertyRows cached;
  cached.request = kRowsStyle | kRowsGeometry | kRowsCalc;
  cached.style = {Row(kRowPenWidth, 1)};
  cached.calc = {{"a", "1"}};
  cached.geometry.resize(2);
  PropertyRows fresh;
  // The flags of the fresh rows decide which sections move. Only the calculated rows are asked for
  // here.
  fresh.request = kRowsCalc;
  fresh.calc = {{"b", "2"}, {"c", "3"}};
  // Filled although not asked for, to show that the flag counts and not the content: the cached
  // style keeps its single row.
  fresh.style = {Row(kRowPenWidth, 5), Row(kRowFill, 1)};
  TakeSections(cached, fresh);
  ASSERT_EQ(cached.calc.size(), 2u);
  EXPECT_EQ(cached.calc[0].caption, "b");
  EXPECT_EQ(cached.style.size(), 1u) << "style was not asked for";
  EXPECT_EQ(cached.geometry.size(), 2u);
  EXPECT_EQ(cached.request, kRowsStyle | kRowsGeometry | kRowsCalc) << "the cached flags stay";
}

TEST(PropertyRules, ANewSelectionDecidesWhatIsShown) {
  auto a = std::make_unique<PointShape>(POINT{1, 1});
  auto b = std::make_unique<PointShape>(POINT{2, 2});
  auto c = std::make_unique<PointShape>(POINT{3, 3});
  Shape *A = a.get(), *B = b.get(), *C = c.get();
  const ShownThing none{};
  // The first field is a single shape; the other two are a pair in order. One shape and a pair are
  // not held at the same time.
  const ShownThing single{A, nullptr, nullptr};
  const ShownThing pair{nullptr, A, B};
  struct Case {
    const char* what;
    ShownThing shown;
    // Order matters for two shapes: B, A after A, B is shown anew, while the identical order is
    // kept. Three or more shapes clear the pane, as an empty selection does.
    std::vector<Shape*> selection;
    ShowAction action;
  } cases[] = {
      {"nothing, then one", none, {A}, ShowAction::kShowShape},
      {"nothing, then two", none, {A, B}, ShowAction::kShowPair},
      {"nothing, then three", none, {A, B, C}, ShowAction::kClear},
      {"nothing stays nothing", none, {}, ShowAction::kClear},
      {"the same shape again", single, {A}, ShowAction::kKeep},
      {"another shape", single, {B}, ShowAction::kShowShape},
      {"a shape, then a pair", single, {A, B}, ShowAction::kShowPair},
      {"a shape, then none", single, {}, ShowAction::kClear},
      {"the same pair", pair, {A, B}, ShowAction::kKeep},
      {"the pair reversed", pair, {B, A}, ShowAction::kShowPair},
      {"another pair", pair, {A, C}, ShowAction::kShowPair},
      {"a pair, then one", pair, {A}, ShowAction::kShowShape},
      {"a pair, then three", pair, {A, B, C}, ShowAction::kClear},
  };
  for (const Case& c : cases) EXPECT_EQ(DecideShow(c.shown, c.selection), c.action) << c.what;
}

TEST(PropertyRules, EditedNumbersStayWithinTheirLimits) {
  struct Case {
    int32_t min, max;
    // 64 bits wide, so that a huge number is clamped before it is narrowed. 2 to the power of 40
    // cut to 32 bits would be 0, which lies within 0..8 and would pass as a valid entry.
    int64_t typed;
    int32_t value;
    // True only if the value had to change, so typing the limit itself, such as 72 in 5..72, does
    // not count as a correction.
    bool corrected;
  } cases[] = {
      {0, 8, 99, 8, true}, {0, 8, -3, 0, true}, {0, 8, 5, 5, false},  {2, 16, 1, 2, true},
      {5, 72, 72, 72, false}, {0, 8, int64_t(1) << 40, 8, true},
  };
  for (const Case& c : cases) {
    const ClampedEdit e = ClampStyleValue(Row(kRowPenWidth, 0, c.min, c.max), c.typed);
    EXPECT_EQ(e.value, c.value) << c.typed;
    EXPECT_EQ(e.corrected, c.corrected) << c.typed;
  }
}

TEST(PropertyRules, CoordinatesAndVertexNumbersAreClamped) {
  // The edges are inclusive here: 639 and 479 are themselves allowed coordinates.
  const RECT bounds{0, 0, 639, 479};
  EXPECT_EQ(ClampCoordinate(bounds, kSubIdX, 700).value, 639);
  EXPECT_TRUE(ClampCoordinate(bounds, kSubIdX, 700).corrected);
  EXPECT_EQ(ClampCoordinate(bounds, kSubIdY, 700).value, 479);
  EXPECT_EQ(ClampCoordinate(bounds, kSubIdY, -5).value, 0);
  EXPECT_FALSE(ClampCoordinate(bounds, kSubIdX, 600).corrected);
  EXPECT_EQ(ClampCoordinate(bounds, 0, 7000).value, 7000) << "no axis: unchanged";
  struct Case {
    int64_t typed;
    int32_t count, value;
    // Vertex numbers run from 1 to count, so 0 of 5 becomes 1 and 9 of 5 becomes 5.
    bool corrected;
  } vertices[] = {{0, 5, 1, true}, {9, 5, 5, true}, {3, 5, 3, false}, {-2, 1, 1, true}};
  for (const Case& c : vertices) {
    EXPECT_EQ(ClampVertexNumber(c.typed, c.count).value, c.value) << c.typed;
    EXPECT_EQ(ClampVertexNumber(c.typed, c.count).corrected, c.corrected) << c.typed;
  }
}

TEST(PropertyRules, PaneShareIsKeptWithinTenToNinety) {
  const uint32_t stored[] = {5, 10, 42, 90, 95, 0xffffffffu};
  const int32_t read[] = {10, 10, 42, 90, 90, 90};
  for (size_t i = 0; i < std::size(stored); ++i) EXPECT_EQ(PropertyPercentFromStore(&stored[i]), read[i]) << stored[i];
  // A null pointer means that no value is stored, and the share is then half.
  EXPECT_EQ(PropertyPercentFromStore(nullptr), 50);
  struct Case {
    int32_t name, grid, stored;
  } writes[] = {{50, 200, 25}, {0, 200, 10}, {5000, 200, 90}, {100, 0, 50}, {-4, 100, 50}, {199, 200, 90}};
  for (const Case& c : writes) EXPECT_EQ(PropertyPercentToStore(c.name, c.grid), c.stored) << c.name << "/" << c.grid;
}

TEST(PropertyRules, EveryShownTypeHasAnItemAndACaption) {
  // Walks the whole range of types, so a type added within it without an item kind or a caption
  // fails here.
  for (int32_t type = 0; type <= kRowArrowB; ++type) {
    EXPECT_NE(StyleItemKindOf(type), StyleItemKind::kNone) << type;
    EXPECT_FALSE(StyleRowTypeName(type).empty()) << type;
  }
  EXPECT_EQ(StyleItemKindOf(26), StyleItemKind::kNone);
  EXPECT_TRUE(StyleRowTypeName(26).empty());
  // The name is a key for the text lookup, not the caption itself.
  EXPECT_EQ(StyleRowTypeName(kRowArrow1), "ids_layerdll_arrow1");
  // Arrow sets: set 1 shows the two heads, never the plain line.
  EXPECT_EQ(ArrowOptionCount(ArrowSetOf(kRowArrow)), 2);
  // Set 1 leaves out sample 0, so its options are shifted by one: option 0 draws sample 1. In set
  // 2 the option and the sample number agree.
  EXPECT_EQ(ArrowSampleOf(1, 0), 1);
  EXPECT_EQ(ArrowSampleOf(1, 1), 2);
  EXPECT_EQ(ArrowOptionCount(ArrowSetOf(kRowArrowB)), 3);
  EXPECT_EQ(ArrowSampleOf(2, 2), 2);
  EXPECT_EQ(ArrowOptionCount(ArrowSetOf(kRowArrow1)), 6);
}

}  // namespace
