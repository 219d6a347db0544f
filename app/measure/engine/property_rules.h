#pragma once
// The rules of the property grid without a window: which item a style row
// becomes and what it is called, the label-type choices of a shape kind,
// comparing fresh rows with the rows shown, what a new selection shows, and
// how an edited value is clamped before it reaches the shape.
//
// UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/layers/engine/shape.h"

// Section tags of the grid items' data (top four bits) and the row index
// within the section (low 28 bits).
inline constexpr uint32_t kItemStyle = 0x10000000;
inline constexpr uint32_t kItemGeometry = 0x20000000;
inline constexpr uint32_t kItemCalc = 0x40000000;
inline constexpr uint32_t kItemSectionMask = 0xF0000000;
inline constexpr uint32_t kItemIndexMask = 0x0FFFFFFF;

// Coordinate item ids: x, y and the vertex number of a vertex list.
inline constexpr int32_t kSubIdX = 88;
inline constexpr int32_t kSubIdY = 89;
inline constexpr int32_t kSubIdVertex = 78;

// The grid item a style row becomes.
enum class StyleItemKind {
  kNone,      // not shown
  kInteger,   // number within min..max
  kColour,    // colour, automatic colour in min
  kPenStyle,  // pen style 0..4 drawn as samples
  kArrow,     // arrow head drawn as samples (set in ArrowSetOf)
  kBool,
  kFont,
  kCombo,      // fixed texts, option = value clamped to min..max
  kLabelType,  // label types of the kind in value, current in min
  kDialog,     // read-only text with a button that opens a dialog
};
StyleItemKind StyleItemKindOf(int32_t type);
// The arrow set of an arrow row (0 full, 1 heads only, 2 none or head).
int32_t ArrowSetOf(int32_t type);
// Number of options of an arrow set (6, 2, 3).
int32_t ArrowOptionCount(int32_t arrowSet);
// The drawn sample of option `index` of an arrow set.
int32_t ArrowSampleOf(int32_t arrowSet, int32_t index);
// The translated label of a style row type ("Arrow1" for 6, ...); empty for
// types that are not shown.
std::string StyleRowTypeName(int32_t type);
// Translation keys of the options of the combo rows 10 (alignment) and 22
// (font weight); empty for other types.
std::vector<const char*> StyleComboKeys(int32_t type);

// Label-type choices of a kind: its allowed label types, then 0 (none).
std::vector<uint8_t> LabelTypeChoices(int32_t kind);
// Option shown for a label type: 0 shows the last option, a type the kind
// does not offer the first one.
int32_t LabelTypeOption(int32_t kind, uint8_t label);
// Label type of a chosen option: the last is 0; none chosen (-1) or an
// option beyond the list counts as the first.
uint8_t LabelTypeOfOption(int32_t kind, int32_t option);

// Cached rows against fresh ones: -1 the structure differs, 0 a value
// differs, 1 nothing to change.
int32_t CompareStyleRows(const std::vector<StyleRow>& cached, const std::vector<StyleRow>& fresh);
int32_t CompareGeometryRows(const std::vector<GeometryRow>& cached, const std::vector<GeometryRow>& fresh);
// Swaps each section the fresh record asked for into the cached record.
void TakeSections(PropertyRows& cached, PropertyRows& fresh);

// What a rebuild does for the selection it finds.
enum class ShowAction { kKeep, kShowShape, kShowPair, kClear };
struct ShownThing {
  const Shape* shape = nullptr;
  const Shape* first = nullptr;
  const Shape* second = nullptr;
};
ShowAction DecideShow(const ShownThing& shown, const std::vector<Shape*>& selection);

// An edited number of an integer, pen-style or arrow row: the value within
// min..max and whether it had to be corrected.
struct ClampedEdit {
  int32_t value = 0;
  bool corrected = false;
};
ClampedEdit ClampStyleValue(const StyleRow& row, int64_t typed);
// A coordinate edit within the image bounds: x (88) within left..right, y
// (89) within top..bottom; other ids keep the value.
ClampedEdit ClampCoordinate(const RECT& bounds, int32_t subId, int64_t typed);
// A vertex number within 1..count (count 0 gives 0).
ClampedEdit ClampVertexNumber(int64_t typed, int32_t count);

// Share of the name column kept as PropertyDlg.Percent: read back within
// 10..90 (50 when missing), and stored from a name column width and the
// grid's width, always within 10..90.
int32_t PropertyPercentFromStore(const uint32_t* stored);
int32_t PropertyPercentToStore(int32_t nameWidth, int32_t gridWidth);
