/*
 * Turns typed lengths and resolutions into calibrations, and supplies the unit choices, labels and
 * name checks that go with them. A measured line passes from its shape through its pixel length to
 * a verdict with a value, while a typed resolution skips the line and is multiplied by the unit
 * factor directly. Bad input comes back as a verdict or a neutral value, not as an exception
 * thrown here. The only state kept between calls is in the resolution form, whose flag decides
 * whether the text is parsed at the end.
 */
#include "app/measure/engine/calibration_rules.h"

#include <cmath>

#include "app/layers/engine/point_rect_shapes.h"
#include "app/measure/engine/number_text.h"

namespace {

// Limits of a calibration the views and their files can keep (single
// precision) and the smallest value that still counts as calibrated.
constexpr double kFloatMax = 3.4028234663852886e38;
constexpr double kFloatMinNormal = 1.1754943508222875e-38;
// Divides "uncalibrated" from "out of range" for a typed resolution: a product of 1e-310 counts as
// 0, while 1e-100 is refused because single precision can't hold it.
constexpr double kDoubleMinNormal = 2.2250738585072014e-308;

// Guards the divisions by a factor; the finite test also turns away NaN and infinity.
bool UsableFactor(double f) { return std::isfinite(f) && f > 0.0; }

// A decimal number as the name rule sees it: digits with at most one point.
bool IsDecimalNumber(std::u16string_view s) {
  if (s.empty()) return false;
  int points = 0, digits = 0;
  for (char16_t c : s) {
    if (c == u'.') ++points;
    else if (c >= u'0' && c <= u'9') ++digits;
    else return false;
  }
  // "4.5", ".5" and "5." pass; "." has no digit and "1.2.3" has too many points.
  return points <= 1 && digits > 0;
}

bool IsSpace16(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x3000 || c == 0xA0; }

}  // namespace

std::vector<int> CalibrationUnitSlots(const UnitTableData& table) {
  std::vector<int> out;
  for (int slot = 1; slot < kUnitSlotCount; ++slot) {
    const UnitSlot& u = table.slots[slot];
    // A free slot ends the list, but a bad factor only skips its slot, so the result ascends and
    // may have gaps: a list index is not a slot number.
    if (!u.used) break;
    if (UsableFactor(u.factor)) out.push_back(slot);
  }
  return out;
}

std::string UnitSymbolText(const UnitSlot& slot) {
  const std::string symbol = UnitText(slot.symbol);
  return symbol.empty() ? UnitText(slot.abbreviation) : symbol;
}

std::string UnitChoiceText(const UnitSlot& slot) {
  return UnitText(slot.name) + " (" + UnitSymbolText(slot) + ")";
}

// Relies on `offered` ascending, so the last smaller slot seen is the nearest one before `wanted`.
// With {1, 2, 4} and 3 wanted, the result is index 1, which is slot 2.
int UnitChoiceIndex(const std::vector<int>& offered, int wanted) {
  if (offered.empty()) return -1;
  int best = 0;
  for (size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == wanted) return static_cast<int>(i);
    if (offered[i] < wanted) best = static_cast<int>(i);
  }
  return best;
}

int CalibrationInitialSlot(const UnitTableData& table, int remembered) {
  if (table.current >= 1) return table.current;
  return remembered < 1 ? 4 : remembered;
}

int ResolutionInitialSlot(int rememberedIndex) { return (rememberedIndex < 0 ? 0 : rememberedIndex) + 1; }

double LinePixelLength(const double line[4]) {
  const double dx = line[0] - line[2], dy = line[1] - line[3];
  return std::sqrt(dx * dx + dy * dy);
}

// For example, 200 pixels typed as "50" with a factor of 1000 give 4 pixels per unit, hence 4000
// pixels per metre. The unit is checked before the text, so a missing unit wins over an empty
// length.
CalibrationResult EvaluateCalibration(double pixelLength, std::string_view lengthText, double unitFactor) {
  CalibrationResult r;
  if (!UsableFactor(unitFactor)) {
    r.verdict = CalibrationVerdict::kNoUnit;
    return r;
  }
  if (lengthText.empty()) {
    r.verdict = CalibrationVerdict::kEmpty;
    return r;
  }
  double length = 0.0;
  if (!ReadWholeNumber(TrimSpaces(lengthText), &length) || std::isnan(length)) {
    r.verdict = CalibrationVerdict::kNotNumber;
    return r;
  }
  if (length < 0.0) {
    r.verdict = CalibrationVerdict::kTooSmall;
    return r;
  }
  // Must come before the division below.
  if (length == 0.0) {
    r.verdict = CalibrationVerdict::kTooBig;
    return r;
  }
  const double perUnit = pixelLength / length;
  // A line of no length gives 0 here, which is not a normal number.
  if (!std::isnormal(perUnit) || perUnit <= 0.0) {
    r.verdict = CalibrationVerdict::kTooBig;
    return r;
  }
  const double calibration = perUnit * unitFactor;
  if (calibration >= kFloatMax) {
    r.verdict = CalibrationVerdict::kTooBig;
    return r;
  }
  // The quotient was checked as a double; the product must also fit the narrower single-precision
  // range.
  if (calibration <= kFloatMinNormal) {
    r.verdict = CalibrationVerdict::kTooSmall;
    return r;
  }
  r.verdict = CalibrationVerdict::kOk;
  r.value = calibration;
  return r;
}

const char* CalibrationVerdictKey(CalibrationVerdict verdict) {
  switch (verdict) {
    case CalibrationVerdict::kTooSmall: return "ids_corvalux_calibratedlg_toosmall";
    case CalibrationVerdict::kTooBig: return "ids_corvalux_calibratedlg_toobig";
    default: return nullptr;
  }
}

double LabelLength(std::string_view lengthText) {
  double v = 0.0;
  if (!ReadWholeNumber(TrimSpaces(lengthText), &v)) return 0.0;
  return v;
}

std::string FormatCalibrationLineLabel(double pixelLength, const std::string& pixelsText, double length,
                                       const std::string& symbol, bool haveUnit) {
  if (!haveUnit) return {};
  return FormatFixed(pixelLength, 3) + " " + pixelsText + ", " + FormatFixed(length, 3) + " " + symbol;
}

bool CalibrationLineOfShape(const Shape& shape, double line[4]) {
  const auto* r = dynamic_cast<const RectShape*>(&shape);
  if (!r || !r->IsLineSubtype() || r->subtype == kRectArrow) return false;
  // Once the third point exists, the ends come from the dimension line instead of the stored
  // rectangle; until then the shape is read like a plain line.
  if (r->subtype == kRectThreePoint && r->HasThird()) {
    DPoint a, b;
    r->DimensionLineEnds(a, b);
    line[0] = a.x, line[1] = a.y, line[2] = b.x, line[3] = b.y;
    return true;
  }
  line[0] = r->rect.left, line[1] = r->rect.top, line[2] = r->rect.right, line[3] = r->rect.bottom;
  return true;
}

std::u16string NormalizeMagnificationName(std::u16string_view text) {
  while (!text.empty() && IsSpace16(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsSpace16(text.front())) text.remove_prefix(1);
  std::u16string name(text);
  if (name.empty()) return name;
  if (IsDecimalNumber(name)) return name + u"X";
  // "4.5x" becomes "4.5X", but "Oil 40x" stays as it is because the part before the x is not a
  // number.
  if (name.size() > 1 && name.back() == u'x' && IsDecimalNumber(std::u16string_view(name).substr(0, name.size() - 1)))
    name.back() = u'X';
  return name;
}

MagnificationNameVerdict CheckNewMagnification(std::u16string_view name, const AppLists& lists) {
  if (name.empty() || name.size() >= static_cast<size_t>(kMagnificationNameLength))
    return MagnificationNameVerdict::kBadName;
  // Tested before the free entry, so a duplicate is reported as such even when the table is full.
  if (lists.MagnificationExists(name)) return MagnificationNameVerdict::kExists;
  if (!lists.HasFreeMagnificationEntry()) return MagnificationNameVerdict::kTableFull;
  return MagnificationNameVerdict::kOk;
}

ResolutionResult ResolutionFromText(std::string_view text, double unitFactor) {
  ResolutionResult r;
  double number = 0.0;
  if (!ReadWholeNumber(TrimSpaces(text), &number) || std::isnan(number)) {
    r.verdict = ResolutionVerdict::kNotNumber;
    return r;
  }
  // Without a usable factor the number is taken as pixels per metre.
  const double c = number * (UsableFactor(unitFactor) ? unitFactor : 1.0);
  if (!(c > kDoubleMinNormal)) return r;  // 0, negatives: uncalibrated
  if (c >= kFloatMax || c <= kFloatMinNormal) {
    r.verdict = ResolutionVerdict::kOutOfRange;
    return r;
  }
  r.calibration = c;
  return r;
}

std::string ResolutionForm::ShownText(double unitFactor, int decimals) const {
  const double perUnit = UsableFactor(unitFactor) ? calibration_ / unitFactor : calibration_;
  return FormatFixed(perUnit, decimals);
}

void ResolutionForm::ChooseMagnification(double calibration) {
  calibration_ = calibration;
  typed_ = false;
}

ResolutionResult ResolutionForm::Finish(std::string_view text, double unitFactor) const {
  // The shown text is rounded, so parsing it would lose digits: 1234.5678 shown with two decimals
  // would come back as 1234.57.
  if (!typed_) return ResolutionResult{ResolutionVerdict::kOk, calibration_};
  return ResolutionFromText(text, unitFactor);
}
