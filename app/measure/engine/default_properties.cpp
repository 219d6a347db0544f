/*
 * Builds one table of row descriptors, each with a pair of closures that read and write one field
 * of LayerDefaultsData, and does the reading, writing and resetting as loops over that table.
 * Values are matched to rows purely by position, so a DefaultRowValues should come from
 * ReadDefaultRows or have the same shape. Resetting changes just those plain values; nothing
 * reaches the LayerDefaultsData until WriteDefaultRows passes each value through its row's write
 * closure. The group order also indexes kDefaultLabels and the group constants below, so they have
 * to change together.
 */
#include "app/measure/engine/default_properties.h"

#include <algorithm>

#include "app/layers/engine/record_io.h"
#include "app/layers/engine/shape.h"
#include "app/measure/engine/property_rules.h"

namespace {

// Packs red into the low byte, as COLORREF wants: Rgb(0, 62, 255) gives 0xFF3E00, not 0x003EFF.
constexpr COLORREF Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
constexpr COLORREF kGrey = Rgb(192, 192, 192);
constexpr COLORREF kRed = Rgb(255, 0, 0);

using Styles = ShapeStyleDefaults LayerDefaultsData::*;
using IntField = int32_t LayerDefaultsData::*;

DefaultRowValue Value(int32_t v) {
  DefaultRowValue r;
  r.value = v;
  return r;
}

// Takes an accessor function because a pen width lies inside a nested struct, which a single
// pointer to member cannot reach. The accessor returns a reference, so the same one serves both
// reading and writing.
DefaultRowDef IntRow(int32_t styleType, int32_t min, int32_t max, std::function<int32_t&(LayerDefaultsData&)> field) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kInteger;
  s.styleType = styleType;
  s.min = min;
  s.max = max;
  // The const_cast only lets the shared accessor accept a const object; the value is copied out
  // and nothing is written. The number is not clamped here, so a stored 12 in a 0..8 row reads as
  // 12 and becomes 8 when written back.
  s.read = [field](const LayerDefaultsData& d) { return Value(field(const_cast<LayerDefaultsData&>(d))); };
  s.write = [field, min, max](LayerDefaultsData& d, const DefaultRowValue& v) {
    field(d) = std::clamp(v.value, min, max);
  };
  return s;
}

// The automatic colour is only recorded in the row; neither closure uses it. ResetDefaultRows is
// what puts it into a value.
DefaultRowDef ColourRow(int32_t styleType, COLORREF automatic, std::function<COLORREF&(LayerDefaultsData&)> field) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kColour;
  s.styleType = styleType;
  s.automatic = automatic;
  s.read = [field](const LayerDefaultsData& d) { return Value(int32_t(field(const_cast<LayerDefaultsData&>(d)))); };
  // The mask keeps the three colour bytes and drops the top one, so 0x01C0C0C0 is stored as
  // 0xC0C0C0.
  s.write = [field](LayerDefaultsData& d, const DefaultRowValue& v) { field(d) = COLORREF(v.value) & 0xffffff; };
  return s;
}

DefaultRowDef PenStyleRow(int32_t styleType, std::function<uint32_t&(LayerDefaultsData&)> field) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kPenStyle;
  s.styleType = styleType;
  s.max = 4;
  s.read = [field](const LayerDefaultsData& d) { return Value(int32_t(field(const_cast<LayerDefaultsData&>(d)))); };
  // Clamps while the value is still signed: -1 becomes 0, whereas converting first would turn it
  // into a huge number that ends at 4.
  s.write = [field](LayerDefaultsData& d, const DefaultRowValue& v) { field(d) = uint32_t(std::clamp(v.value, 0, 4)); };
  return s;
}

// Arrow fields are direct members of LayerDefaultsData, so a plain pointer to member is enough
// here. The set needs at least one option, because std::clamp requires its upper bound not to be
// below 0.
DefaultRowDef ArrowRow(int32_t styleType, int32_t arrowSet, IntField field) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kArrow;
  s.styleType = styleType;
  s.arrowSet = arrowSet;
  s.max = ArrowOptionCount(arrowSet) - 1;
  // Copied to a local so that the write closure can hold the limit by value; the row itself is
  // moved or copied into its group later.
  const int32_t max = s.max;
  s.read = [field](const LayerDefaultsData& d) { return Value(d.*field); };
  s.write = [field, max](LayerDefaultsData& d, const DefaultRowValue& v) { d.*field = std::clamp(v.value, 0, max); };
  return s;
}

DefaultRowDef BoolRow(int32_t styleType, std::function<int32_t&(LayerDefaultsData&)> field) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kBool;
  s.styleType = styleType;
  s.max = 1;
  // Any nonzero stored value reads as 1, and writing stores exactly 0 or 1, so a field holding 5
  // becomes 1 after a read and a write.
  s.read = [field](const LayerDefaultsData& d) { return Value(field(const_cast<LayerDefaultsData&>(d)) ? 1 : 0); };
  s.write = [field](LayerDefaultsData& d, const DefaultRowValue& v) { field(d) = v.value ? 1 : 0; };
  return s;
}

DefaultRowDef ComboRow(int32_t styleType, IntField field) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kCombo;
  s.styleType = styleType;
  s.max = 2;
  // Clamped on reading as well, unlike the integer rows, so the value is a valid option index of
  // 0..2 even when the stored field is not.
  s.read = [field](const LayerDefaultsData& d) { return Value(std::clamp(d.*field, 0, 2)); };
  s.write = [field](LayerDefaultsData& d, const DefaultRowValue& v) { d.*field = std::clamp(v.value, 0, 2); };
  return s;
}

DefaultRowDef LabelRow(Styles styles, int32_t kind) {
  DefaultRowDef s;
  s.kind = DefaultRowKind::kLabelType;
  s.styleType = kRowLabelType;
  s.labelKind = kind;
  s.read = [styles](const LayerDefaultsData& d) { return Value((d.*styles).label); };
  // The clamp comes before the narrowing to uint8_t; otherwise 256 would wrap to 0 and -1 to 255.
  // FixLabelType then settles whether this shape kind can have the label, which the numeric range
  // alone does not tell.
  s.write = [styles, kind](LayerDefaultsData& d, const DefaultRowValue& v) {
    (d.*styles).label = FixLabelType(kind, uint8_t(std::clamp(v.value, 0, kLabelTypeCount - 1)));
  };
  return s;
}

// The explicit reference return types matter: without them the lambdas would return copies, and
// the rows could not write through them. The member pointer p is captured by value, so the
// closures outlive this call.
void AddLineRows(std::vector<DefaultRowDef>& rows, Styles p, COLORREF automatic) {
  rows.push_back(IntRow(kRowPenWidth, 0, 8, [p](LayerDefaultsData& d) -> int32_t& { return (d.*p).logpen.lopnWidth.x; }));
  rows.push_back(ColourRow(kRowPenColor, automatic, [p](LayerDefaultsData& d) -> COLORREF& { return (d.*p).logpen.lopnColor; }));
  rows.push_back(PenStyleRow(kRowPenStyle, [p](LayerDefaultsData& d) -> uint32_t& { return (d.*p).logpen.lopnStyle; }));
}

// The switch and the colour are independent rows, so turning the fill off leaves its colour
// stored.
void AddFillRows(std::vector<DefaultRowDef>& rows, Styles p) {
  rows.push_back(BoolRow(kRowFill, [p](LayerDefaultsData& d) -> int32_t& { return (d.*p).bBrush; }));
  rows.push_back(ColourRow(kRowFillColor, kGrey, [p](LayerDefaultsData& d) -> COLORREF& { return (d.*p).logbrush.lbColor; }));
}

// Same limits as the main line, but bound to a separate AuxPenDefaults and given the kRowAux
// types. Those types are how ResetDefaultRows recognises the rows it has to keep in two of the
// groups.
void AddAuxRows(std::vector<DefaultRowDef>& rows, AuxPenDefaults LayerDefaultsData::*p, COLORREF automatic) {
  rows.push_back(BoolRow(kRowAuxLine, [p](LayerDefaultsData& d) -> int32_t& { return (d.*p).on; }));
  rows.push_back(IntRow(kRowAuxWidth, 0, 8, [p](LayerDefaultsData& d) -> int32_t& { return (d.*p).logpen.lopnWidth.x; }));
  rows.push_back(ColourRow(kRowAuxColor, automatic, [p](LayerDefaultsData& d) -> COLORREF& { return (d.*p).logpen.lopnColor; }));
  rows.push_back(PenStyleRow(kRowAuxStyle, [p](LayerDefaultsData& d) -> uint32_t& { return (d.*p).logpen.lopnStyle; }));
}

// Covers what the plain shape groups share, in a fixed order: label, three line rows, then the
// fill rows for shapes that have an inside. Callers append special rows such as arrows afterwards,
// so these keep their positions.
DefaultGroupDef Group(const char* key, Styles p, int32_t labelKind, COLORREF automatic, bool fill) {
  DefaultGroupDef g;
  g.headingKey = key;
  g.rows.push_back(LabelRow(p, labelKind));
  AddLineRows(g.rows, p, automatic);
  if (fill) AddFillRows(g.rows, p);
  return g;
}

// The order of the push_back calls is part of the contract: point is group 0, parallel 3, vertical
// 5 and scale bar 15. A group inserted in the middle shifts every later index used by the reset.
std::vector<DefaultGroupDef> MakeGroups() {
  using D = LayerDefaultsData;
  std::vector<DefaultGroupDef> groups;
  {
    // Built by hand rather than with Group because a point has a marker size but no rows for pen
    // width or pen style.
    DefaultGroupDef g;
    g.headingKey = "ids_layerdll_point";
    g.rows.push_back(LabelRow(&D::point, kKindPoint));
    g.rows.push_back(IntRow(kRowMarkerSize, kMarkerMin, kMarkerMax, [](D& d) -> int32_t& { return d.pointLen; }));
    g.rows.push_back(ColourRow(kRowPenColor, Rgb(0, 62, 255), [](D& d) -> COLORREF& { return d.point.logpen.lopnColor; }));
    groups.push_back(std::move(g));
  }
  {
    // The group is kept in a local so that its two arrow rows can follow the shared ones before it
    // is moved into the list.
    DefaultGroupDef g = Group("ids_layerdll_line", &D::line, kKindLine, kRed, false);
    g.rows.push_back(ArrowRow(kRowArrow1, 0, &D::lineArrow1));
    g.rows.push_back(ArrowRow(kRowArrow2, 0, &D::lineArrow2));
    groups.push_back(std::move(g));
  }
  {
    DefaultGroupDef g = Group("ids_lined", &D::line3p, kKindLine, kRed, false);
    g.rows.push_back(ArrowRow(kRowArrowB, 2, &D::line3pArrow));
    groups.push_back(std::move(g));
  }
  {
    DefaultGroupDef g = Group("ids_layerdll_parallel", &D::parallel, kKindParallel, Rgb(255, 0, 192), false);
    // The auxiliary line gets the same automatic colour as the main line of the group.
    AddAuxRows(g.rows, &D::parallelAux, Rgb(255, 0, 192));
    groups.push_back(std::move(g));
  }
  {
    DefaultGroupDef g = Group("ids_layerdll_line4", &D::parallel4, kKindTwoParallels, Rgb(128, 0, 128), false);
    AddAuxRows(g.rows, &D::parallel4Aux, Rgb(128, 0, 128));
    groups.push_back(std::move(g));
  }
  {
    DefaultGroupDef g = Group("ids_layerdll_vertical", &D::vertical, kKindVertical, Rgb(0, 128, 0), false);
    AddAuxRows(g.rows, &D::verticalAux, Rgb(0, 128, 0));
    groups.push_back(std::move(g));
  }
  groups.push_back(Group("ids_layerdll_angle", &D::angle, kKindAngle, Rgb(255, 255, 0), false));
  groups.push_back(Group("ids_layerdll_rect", &D::rectangle, kKindRectangle, Rgb(0, 80, 128), true));
  groups.push_back(Group("ids_layerdll_circle", &D::circle, kKindCircle, Rgb(192, 192, 0), true));
  groups.push_back(Group("ids_layerdll_arc", &D::arc, kKindArc, Rgb(210, 255, 0), false));
  groups.push_back(Group("ids_layerdll_annulus", &D::annulus, kKindAnnulus, Rgb(192, 192, 0), true));
  groups.push_back(Group("ids_layerdll_twocircles", &D::twoCircle, kKindTwoCircles, Rgb(39, 192, 0), true));
  groups.push_back(Group("ids_layerdll_ellipse", &D::ellipse, kKindEllipse, Rgb(255, 66, 0), true));
  groups.push_back(Group("ids_layerdll_poly", &D::poly, kKindPolygon, Rgb(0, 128, 80), true));
  groups.push_back(Group("ids_layerdll_curve", &D::curve, kKindCurveDrag, Rgb(0, 128, 80), false));
  {
    DefaultGroupDef g;
    g.headingKey = "ids_layerdll_scalebar";
    // The scale bar's line has its own range of 2..16 instead of 0..8, so a width of 0 or 1 cannot
    // be stored through this row.
    g.rows.push_back(IntRow(kRowPenWidth, 2, 16, [](D& d) -> int32_t& { return d.scalebar.logpen.lopnWidth.x; }));
    g.rows.push_back(ColourRow(kRowPenColor, kRed, [](D& d) -> COLORREF& { return d.scalebar.logpen.lopnColor; }));
    g.rows.push_back(IntRow(kRowFontSize, 4, 128, [](D& d) -> int32_t& { return d.scalebarFontSize; }));
    g.rows.push_back(ComboRow(kRowFontWeight, &D::scalebarFnWeight));
    g.rows.push_back(ColourRow(kRowTextColor, kRed, [](D& d) -> COLORREF& { return d.scalebarColor; }));
    g.rows.push_back(BoolRow(kRowTransparent, [](D& d) -> int32_t& { return d.scalebarBkMode; }));
    g.rows.push_back(ColourRow(kRowBkColor, Rgb(255, 255, 255), [](D& d) -> COLORREF& { return d.scalebarBkColor; }));
    groups.push_back(std::move(g));
  }
  {
    DefaultGroupDef g;
    g.headingKey = "ids_layerdll_text";
    // Text has no label row, so the line and fill helpers are called directly. The frame switch
    // comes first and is separate from the pen rows that follow it.
    g.rows.push_back(BoolRow(kRowFrame, [](D& d) -> int32_t& { return d.textBPen; }));
    AddLineRows(g.rows, &D::text, Rgb(0, 0, 128));
    AddFillRows(g.rows, &D::text);
    // The only row that uses the font member of the value; its value number stays 0 and its limits
    // are unused.
    DefaultRowDef font;
    font.kind = DefaultRowKind::kFont;
    font.styleType = kRowFont;
    font.read = [](const D& d) {
      DefaultRowValue v;
      v.font = d.textLogfont;
      return v;
    };
    font.write = [](D& d, const DefaultRowValue& v) {
      LOGFONTW f = v.font;
      // Ends the face name in the last of its 32 characters, so a name that fills the whole array
      // cannot be read past its end. This is done on a copy because the incoming value is const.
      f.lfFaceName[31] = 0;
      d.textLogfont = f;
    };
    g.rows.push_back(std::move(font));
    g.rows.push_back(ColourRow(kRowTextColor, kRed, [](D& d) -> COLORREF& { return d.textColor; }));
    g.rows.push_back(ComboRow(kRowTextAlign, &D::textFormat));
    groups.push_back(std::move(g));
  }
  {
    DefaultGroupDef g;
    g.headingKey = "ids_layerdll_arrow";
    g.rows.push_back(IntRow(kRowPenWidth, 0, 8, [](D& d) -> int32_t& { return d.arrow.logpen.lopnWidth.x; }));
    g.rows.push_back(ColourRow(kRowPenColor, kRed, [](D& d) -> COLORREF& { return d.arrow.logpen.lopnColor; }));
    g.rows.push_back(ArrowRow(kRowArrow, 1, &D::arrowArrow));
    groups.push_back(std::move(g));
  }
  return groups;
}

// Label type each group's Defaults chooses (groups with a label row). The
// arc offers length and name only: it takes its first, length.
constexpr uint8_t kDefaultLabels[] = {kLabelCoordinates, kLabelLength, kLabelLength, kLabelDistance,
                                      kLabelDistance,    kLabelLength, kLabelAngle,  kLabelArea,
                                      kLabelDiameter,    kLabelLength, kLabelDiameter, kLabelDistance,
                                      kLabelArea,        kLabelArea,   kLabelLength};

// Positions in the list from MakeGroups, counted from 0.
constexpr size_t kParallelGroup = 3, kTwoParallelsGroup = 4, kVerticalGroup = 5, kScalebarGroup = 15;

}  // namespace

const std::vector<DefaultGroupDef>& DefaultPropertyGroups() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference and to rows inside it.
  static const std::vector<DefaultGroupDef> groups = MakeGroups();
  return groups;
}

DefaultRowValues ReadDefaultRows(const LayerDefaultsData& d) {
  DefaultRowValues values;
  for (const DefaultGroupDef& g : DefaultPropertyGroups()) {
    // The reference is used only until the next emplace_back, which may move the inner lists.
    std::vector<DefaultRowValue>& rows = values.emplace_back();
    for (const DefaultRowDef& r : g.rows) rows.push_back(r.read(d));
  }
  return values;
}

// Stops at the shorter of the two lists at both levels, so fields without a matching value keep
// what they had. Rows are written in table order.
void WriteDefaultRows(const DefaultRowValues& rows, LayerDefaultsData& d) {
  const std::vector<DefaultGroupDef>& groups = DefaultPropertyGroups();
  for (size_t g = 0; g < groups.size() && g < rows.size(); ++g)
    for (size_t i = 0; i < groups[g].rows.size() && i < rows[g].size(); ++i) groups[g].rows[i].write(d, rows[g][i]);
}

// Works on the edited values alone, so the stored defaults stay as they are until WriteDefaultRows
// is called. Rows are told apart by styleType, with the group index consulted where one type needs
// different values in different groups.
void ResetDefaultRows(DefaultRowValues& rows, const std::u16string& face) {
  const std::vector<DefaultGroupDef>& groups = DefaultPropertyGroups();
  for (size_t g = 0; g < groups.size() && g < rows.size(); ++g) {
    // The two-parallels group also has auxiliary rows but is left out here, so its line is
    // switched off and gets the fixed width, colour and style.
    const bool keepAux = g == kParallelGroup || g == kVerticalGroup;
    for (size_t i = 0; i < groups[g].rows.size() && i < rows[g].size(); ++i) {
      const DefaultRowDef& rowDef = groups[g].rows[i];
      DefaultRowValue& v = rows[g][i];
      const int32_t t = rowDef.styleType;
      if (keepAux && (t == kRowAuxLine || t == kRowAuxWidth || t == kRowAuxColor || t == kRowAuxStyle)) continue;
      switch (t) {
        // The table covers groups 0..14, the ones with a label row; the bound guards the lookup
        // should a label row be added to a later group.
        case kRowLabelType: v.value = g < std::size(kDefaultLabels) ? kDefaultLabels[g] : kLabelNone; break;
        case kRowMarkerSize: v.value = 8; break;
        // The scale bar needs its own value: 0 lies below its minimum of 2 and would be raised to
        // 2 when written.
        case kRowPenWidth: v.value = g == kScalebarGroup ? 8 : 0; break;
        case kRowFontSize: v.value = 16; break;
        case kRowTransparent: v.value = 1; break;
        case kRowTextAlign: v.value = 1; break;
        // Reached only for the two-parallels group, since the other groups with this row were
        // skipped above.
        case kRowAuxStyle: v.value = 2; break;
        case kRowFont: {
          LOGFONTW f{};
          // A negative height asks for the character height without internal leading, by the
          // LOGFONT convention. The fields not set here stay 0 from the initialiser.
          f.lfHeight = -16;
          f.lfWeight = 400;
          f.lfCharSet = 1;
          SetFixedText(f.lfFaceName, face);
          v.font = f;
          break;
        }
        default:
          // Colours take their automatic colour; widths, styles, arrows,
          // switches and the weight start at 0.
          v.value = rowDef.kind == DefaultRowKind::kColour ? int32_t(rowDef.automatic) : 0;
      }
    }
  }
}
