/*
 * Decides, from its arguments alone, how style and geometry rows appear in the property grid and
 * when they have to be set again. A row type picks the kind of item, its label and its options.
 * The two compare functions tell whether the rows on show can stay, need new values or must be
 * rebuilt, and TakeSections then moves the fresh rows into the cache. Typed numbers are clamped in
 * 64 bits before they are narrowed to 32, so a huge entry ends at a limit and cannot wrap around.
 */
#include "app/measure/engine/property_rules.h"

#include <algorithm>
#include <cstring>

#include "app/layers/engine/layer_settings.h"

StyleItemKind StyleItemKindOf(int32_t type) {
  switch (type) {
    case kRowMarkerSize:
    case kRowPenWidth:
    case kRowAuxWidth:
    case kRowFontSize: return StyleItemKind::kInteger;
    case kRowPenColor:
    case kRowFillColor:
    case kRowTextColor:
    case kRowAuxColor:
    case kRowBkColor: return StyleItemKind::kColour;
    case kRowPenStyle:
    case kRowAuxStyle: return StyleItemKind::kPenStyle;
    case kRowArrow1:
    case kRowArrow2:
    case kRowArrow:
    case kRowArrowB: return StyleItemKind::kArrow;
    case kRowFill:
    case kRowFrame:
    case kRowAuxLine:
    case kRowTransparent: return StyleItemKind::kBool;
    case kRowFont: return StyleItemKind::kFont;
    case kRowTextAlign:
    case kRowFontWeight: return StyleItemKind::kCombo;
    case kRowLabelType: return StyleItemKind::kLabelType;
    case kRowEditText:
    case kRowLength:
    case kRowName: return StyleItemKind::kDialog;
    // A row type without a case here stays out of the grid, so a new type has to be added to this
    // switch to be seen.
    default: return StyleItemKind::kNone;
  }
}

int32_t ArrowSetOf(int32_t type) {
  if (type == kRowArrow) return 1;
  if (type == kRowArrowB) return 2;
  return 0;
}

int32_t ArrowOptionCount(int32_t arrowSet) { return arrowSet == 0 ? 6 : arrowSet == 1 ? 2 : 3; }

// Set 1 starts one sample later: its options 0 and 1 draw samples 1 and 2. In the other sets
// option and sample have the same number.
int32_t ArrowSampleOf(int32_t arrowSet, int32_t index) { return index + (arrowSet == 1 ? 1 : 0); }

std::string StyleRowTypeName(int32_t type) {
  // Indexed by row type, so the order must follow the row constants and the upper bound below must
  // move with a longer table. The null entries belong to the numbered arrow rows, which return
  // before the lookup.
  static const char* const kKeys[] = {
      "ids_layerdll_size",      "ids_layerdll_linewidth", "ids_layerdll_linecolor",  "ids_layerdll_linestyle",
      "ids_layerdll_fill",      "ids_layerdll_fillcolor", nullptr,                   nullptr,
      "ids_layerdll_font",      "ids_layerdll_textcolor", "ids_layerdll_textalign",  "ids_layerdll_frame",
      "ids_layerdll_mline",     "ids_layerdll_mlinewidth", "ids_layerdll_mlinecolor", "ids_layerdll_mlinestyle",
      "ids_layerdll_edittext",  "ids_layerdll_labeltype", "ids_layerdll_fontsize",   "ids_layerdll_sheet5",
      "ids_layerdll_bkclr",     "ids_layerdll_trans",     "ids_corvalux_fontweight", "ids_name",
      "ids_layerdll_arrow",     "ids_layerdll_arrow"};
  if (type < 0 || type > kRowArrowB) return {};
  if (type == kRowArrow1) return LayerText("ids_layerdll_arrow") + "1";
  if (type == kRowArrow2) return LayerText("ids_layerdll_arrow") + "2";
  return LayerText(kKeys[type]);
}

// The position of a key is the option number, so reordering these texts would change what a stored
// value shows.
std::vector<const char*> StyleComboKeys(int32_t type) {
  if (type == kRowTextAlign) return {"ids_layerdll_textleft", "ids_toolbar_center", "ids_layerdll_textright"};
  if (type == kRowFontWeight)
    return {"ids_corvalux_fontweight_normal", "ids_corvalux_fontweight_bold", "ids_corvalux_fontweight_heavy"};
  return {};
}

std::vector<uint8_t> LabelTypeChoices(int32_t kind) {
  const LabelTypeList allowed = GetAllowedLabelTypes(kind);
  std::vector<uint8_t> choices(allowed.types, allowed.types + allowed.count);
  // None has to stay last, as the two functions below rely on its position: with three allowed
  // types the list has four entries and option 3 means none. The list is therefore never empty.
  choices.push_back(kLabelNone);
  return choices;
}

int32_t LabelTypeOption(int32_t kind, uint8_t label) {
  const std::vector<uint8_t> choices = LabelTypeChoices(kind);
  if (label == kLabelNone) return int32_t(choices.size()) - 1;
  // The bound leaves out the final entry, which was handled above. For a kind without allowed
  // types the loop does not run, and option 0 is then none itself.
  for (size_t i = 0; i + 1 < choices.size(); ++i)
    if (choices[i] == label) return int32_t(i);
  return 0;
}

uint8_t LabelTypeOfOption(int32_t kind, int32_t option) {
  const std::vector<uint8_t> choices = LabelTypeChoices(kind);
  const int32_t last = int32_t(choices.size()) - 1;
  if (option == last) return kLabelNone;
  // Bad options are mapped only after the test for the last one: with four choices, -1 and 7 both
  // become 0, while 3 has already returned none.
  if (option < 0 || option > last) option = 0;
  return choices[size_t(option)];
}

// All types are compared before any value, so a structural difference is never hidden behind an
// earlier changed value. Among lists of equal structure, one that holds a text or label-type row
// never gives 1.
int32_t CompareStyleRows(const std::vector<StyleRow>& cached, const std::vector<StyleRow>& fresh) {
  if (cached.size() != fresh.size()) return -1;
  for (size_t i = 0; i < cached.size(); ++i)
    if (cached[i].type != fresh[i].type) return -1;
  if (cached.empty()) return 1;
  for (size_t i = 0; i < cached.size(); ++i) {
    const StyleRow& a = cached[i];
    const StyleRow& b = fresh[i];
    switch (a.type) {
      case kRowMarkerSize: case kRowPenWidth: case kRowPenStyle: case kRowArrow1: case kRowArrow2:
      case kRowTextAlign: case kRowAuxWidth: case kRowAuxStyle: case kRowFontSize: case kRowFontWeight:
      case kRowArrow: case kRowArrowB:
        // The limits count as well as the value, since an item with a moved minimum or maximum
        // must be set again even if its number stayed the same.
        if (a.value != b.value || a.param1 != b.param1 || a.param2 != b.param2) return 0;
        break;
      case kRowPenColor: case kRowFillColor: case kRowTextColor: case kRowAuxColor: case kRowBkColor:
        if (a.value != b.value) return 0;
        break;
      case kRowFill: case kRowAuxLine: case kRowTransparent:
        // Compared as on or off, so 1 against 2 is no difference.
        if ((a.value != 0) != (b.value != 0)) return 0;
        break;
      case kRowFont:
        if (std::memcmp(&a.font, &b.font, sizeof a.font) != 0) return 0;
        break;
      default: return 0;  // texts and label types are always set again
    }
  }
  return 1;
}

int32_t CompareGeometryRows(const std::vector<GeometryRow>& cached, const std::vector<GeometryRow>& fresh) {
  if (cached.size() != fresh.size()) return -1;
  for (size_t i = 0; i < cached.size(); ++i)
    if (cached[i].kind != fresh[i].kind) return -1;
  for (size_t i = 0; i < cached.size(); ++i) {
    const GeometryRow& a = cached[i];
    const GeometryRow& b = fresh[i];
    // Rows that are neither points nor lists count as unchanged once their kinds match.
    if (a.kind == kGeometryRowPoint && !(a.point == b.point)) return 0;
    if (a.kind == kGeometryRowList && a.points != b.points) return 0;
  }
  return 1;
}

// The swap hands the old rows back in `fresh`, so the caller must not read them as new ones
// afterwards. A section whose request bit is clear keeps its cached rows.
void TakeSections(PropertyRows& cached, PropertyRows& fresh) {
  if (fresh.request & kRowsStyle) cached.style.swap(fresh.style);
  if (fresh.request & kRowsGeometry) cached.geometry.swap(fresh.geometry);
  if (fresh.request & kRowsCalc) cached.calc.swap(fresh.calc);
}

// Shapes are compared by address, and a pair also by order: with A, B on show, a selection of B, A
// gives kShowPair. Kept means only that the same shapes are selected; whether their values changed
// is for the compare functions.
ShowAction DecideShow(const ShownThing& shown, const std::vector<Shape*>& selection) {
  const size_t n = selection.size();
  if (shown.shape) {
    if (n == 1) return selection[0] == shown.shape ? ShowAction::kKeep : ShowAction::kShowShape;
    return n == 2 ? ShowAction::kShowPair : ShowAction::kClear;
  }
  if (shown.first) {
    if (n == 1) return ShowAction::kShowShape;
    if (n == 2)
      return selection[0] == shown.first && selection[1] == shown.second ? ShowAction::kKeep : ShowAction::kShowPair;
    return ShowAction::kClear;
  }
  if (n == 1) return ShowAction::kShowShape;
  if (n == 2) return ShowAction::kShowPair;
  return ShowAction::kClear;
}

ClampedEdit ClampStyleValue(const StyleRow& row, int64_t typed) {
  // The upper limit is raised to param1 when param2 lies below it, because std::clamp is undefined
  // for crossed limits. With param1 5 and param2 0, a typed 9 gives 5, corrected.
  const int64_t v = std::clamp<int64_t>(typed, row.param1, std::max(row.param1, row.param2));
  return {int32_t(v), v != typed};
}

ClampedEdit ClampCoordinate(const RECT& bounds, int32_t subId, int64_t typed) {
  int64_t lo = INT32_MIN, hi = INT32_MAX;
  if (subId == kSubIdX) lo = bounds.left, hi = bounds.right;
  else if (subId == kSubIdY) lo = bounds.top, hi = bounds.bottom;
  const int64_t v = std::clamp<int64_t>(typed, lo, std::max(lo, hi));
  return {int32_t(v), v != typed};
}

ClampedEdit ClampVertexNumber(int64_t typed, int32_t count) {
  // Without vertices there is no range to clamp to, so the result is 0, marked corrected unless 0
  // was typed.
  if (count <= 0) return {0, typed != 0};
  const int64_t v = std::clamp<int64_t>(typed, 1, count);
  return {int32_t(v), v != typed};
}

int32_t PropertyPercentFromStore(const uint32_t* stored) {
  if (!stored) return 50;
  // Clamped while still unsigned: a stored 0xFFFFFFFF gives 90, where a signed reading of -1 would
  // give 10.
  return int32_t(std::clamp<uint32_t>(*stored, 10, 90));
}

int32_t PropertyPercentToStore(int32_t nameWidth, int32_t gridWidth) {
  if (gridWidth <= 0 || nameWidth < 0) return 50;
  // The product is formed in 64 bits so that a large width cannot overflow. A name column of 130
  // in a grid of 400 gives 32, the fraction dropped; one of 20 gives 5, which is raised to 10.
  const int64_t percent = int64_t(nameWidth) * 100 / gridWidth;
  return int32_t(std::clamp<int64_t>(percent, 10, 90));
}
