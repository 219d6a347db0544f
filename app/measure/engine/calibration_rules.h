#pragma once
// Calibration from a line of known length, and the resolution of an image
// typed or taken from a magnification. Calibrations are image pixels per
// metre; a unit's factor is units per metre, so pixels per unit times the
// factor is pixels per metre. No wx here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/layers/engine/unit_table.h"
#include "app/services/app_lists.h"

class Shape;

// ---------------------------------------------------------------- units offered

// The length units a calibration can be given in: the used slots 1 to 11 up
// to the first free one, leaving out any whose factor is not a usable
// divisor (0, negative or not finite: a damaged unit file or configuration).
std::vector<int> CalibrationUnitSlots(const UnitTableData& table);
// "name (symbol)" of a slot (symbol: else the abbreviation).
std::string UnitChoiceText(const UnitSlot& slot);
std::string UnitSymbolText(const UnitSlot& slot);

// The list index to select among `offered` for the slot `wanted`: that
// slot's place, else the last offered slot before it, else the first; -1
// for an empty list.
int UnitChoiceIndex(const std::vector<int>& offered, int wanted);

// The calibration dialog's first choice: the current unit when it is not the
// pixel unit, else the remembered slot (`remembered` below 1 counts as 4).
int CalibrationInitialSlot(const UnitTableData& table, int remembered);
// The resolution dialog's first choice from its remembered list index
// (below 0 counts as 0).
int ResolutionInitialSlot(int rememberedIndex);

// ---------------------------------------------------------------- calibration

enum class CalibrationVerdict {
  kNoUnit,     // nothing to compute with
  kEmpty,      // the length is not typed yet
  kNotNumber,  // characters after the number
  kTooSmall,   // a negative length, or a calibration too small to keep
  kTooBig,     // length 0, a line of length 0, or a calibration too large
  kOk,
};

struct CalibrationResult {
  CalibrationVerdict verdict = CalibrationVerdict::kEmpty;
  double value = -1.0;  // pixels per metre when kOk, else -1
};

// Euclidean length of the line (x1, y1, x2, y2) in image pixels.
double LinePixelLength(const double line[4]);

// The calibration of a line of `pixelLength` pixels whose real length is
// typed as `lengthText` in a unit of `unitFactor` units per metre
// (`unitFactor` not above 0: no unit).
CalibrationResult EvaluateCalibration(double pixelLength, std::string_view lengthText, double unitFactor);

// Translation key of a refusal shown in place of the result (null when the
// result field is simply left empty).
const char* CalibrationVerdictKey(CalibrationVerdict verdict);

// The typed length as the line label uses it: 0 when empty or not a number.
double LabelLength(std::string_view lengthText);

// "<pixels> <pixelsText>, <length> <symbol>", three decimals each; empty
// without a unit. Any magnitude fits.
std::string FormatCalibrationLineLabel(double pixelLength, const std::string& pixelsText, double length,
                                       const std::string& symbol, bool haveUnit);

// The end points of a line shape in image pixels; false for a shape that is
// not a straight line.
bool CalibrationLineOfShape(const Shape& shape, double line[4]);

// ---------------------------------------------------------------- magnification names

// A whole number gets an upper-case X (40 -> 40X), a whole number ending in
// a lower-case x gets it upper-cased (40x -> 40X); anything else stays as
// typed. White space at the ends is dropped.
std::u16string NormalizeMagnificationName(std::u16string_view text);

enum class MagnificationNameVerdict {
  kOk,
  kBadName,    // empty or too long for an entry
  kExists,     // an entry has the name already (case ignored)
  kTableFull,  // no free entry left
};

// Whether `name` (normalised) can become a new entry of `lists`.
MagnificationNameVerdict CheckNewMagnification(std::u16string_view name, const AppLists& lists);

// ---------------------------------------------------------------- resolution

enum class ResolutionVerdict { kOk, kNotNumber, kOutOfRange };

struct ResolutionResult {
  ResolutionVerdict verdict = ResolutionVerdict::kOk;
  double calibration = 0.0;  // pixels per metre, 0 = uncalibrated
};

// Pixels per unit typed as `text` with a unit of `unitFactor`: empty, 0 and
// negative give 0 (uncalibrated); characters after the number or a result
// a single-precision value cannot hold are refused.
ResolutionResult ResolutionFromText(std::string_view text, double unitFactor);

// The resolution dialog's value: the exact calibration it was given or
// took from a magnification, until the user types; only typed text is
// parsed at OK. Text the dialog writes itself is never read back.
class ResolutionForm {
 public:
  explicit ResolutionForm(double calibration) : calibration_(calibration) {}

  double Calibration() const { return calibration_; }
  bool Typed() const { return typed_; }
  // The text shown for a unit of `unitFactor` with `decimals` places.
  std::string ShownText(double unitFactor, int decimals) const;
  // A magnification was chosen: its exact value is the result again.
  void ChooseMagnification(double calibration);
  // The user changed the text.
  void UserTyped() { typed_ = true; }
  // OK: the exact value, or the typed text read in the unit.
  ResolutionResult Finish(std::string_view text, double unitFactor) const;

 private:
  double calibration_;
  bool typed_ = false;
};
