#pragma once
// Measurements between two selected shapes: the table of shape-kind pairs
// and the rows each pair shows (distances between centres and lines, angles
// between lines, ratios of areas, lengths and angles, the crossing of two
// lines). The measurements work on the values the shapes' getters deliver,
// already in the current unit, so they need no shape here.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/engine/shape_point.h"

// What a shape delivers to the pair measurements (absent: its getter
// answered false).
struct PairShapeValues {
  int kind = -1;
  std::optional<DPoint> center;
  std::vector<DPoint> definingPoints;
  std::optional<std::array<DPoint, 2>> twoCenters;
  std::optional<double> area;
  std::optional<double> length;
  std::optional<double> angle;  // radians
};

struct PairOptions {
  int decimals = 2;        // 0..6
  int angleUnit = 1;       // 0 radians, 1 degrees, 2 multiples of pi
  bool showAllAngle = false;
  // Translated text of a key; the caption of a row is built from it.
  std::function<std::string(const char* key)> text;
};

struct PairRow {
  std::string caption;
  std::string value;
};

// The measurement a table entry runs.
enum class PairMeasurement {
  CenterDistance,
  CenterToLine,
  CenterToTwoLines,
  CenterToTwoCenters,
  Angles,
  CenterDistanceAndAreas,
  CircleCircle,
  LineLine,
  LineToCenter,
  LineFirstLineAngle,
  LineTwoLineAngles,
  LineToTwoCenters,
  FirstLinesAngle,
  FirstLineTwoLineAngles,
  TwoLinesToCenter,
  TwoLinesToTwoCenters,
  TwoCentersToTwoLines,
  TwoCirclesCenters,
};

struct PairTableEntry {
  int first;
  int second;
  PairMeasurement measurement;
};

inline constexpr int kPairTableSize = 79;
extern const std::array<PairTableEntry, kPairTableSize> PairMeasurementTable;

// Appends the rows of the pair (a, b), looked up in either order; false when
// the pair has no entry or a value the measurement needs is missing.
bool ComputePairMeasurements(std::vector<PairRow>& rows, const PairShapeValues& a, const PairShapeValues& b,
                             const PairOptions& options);

// Runs one measurement on (first, second) in the table's order.
bool RunPairMeasurement(PairMeasurement m, std::vector<PairRow>& rows, const PairShapeValues& first,
                        const PairShapeValues& second, const PairOptions& options);

// The angle rows of a pair: one row in the current angle unit, or three (one
// per unit) with the all-angles option; index 0 gives no ".n" in the caption.
void AddPairAngleRows(std::vector<PairRow>& rows, double angle, const PairOptions& options);
void AddIndexedAngleRows(std::vector<PairRow>& rows, double angle, int index, const PairOptions& options);

// "%.Nf" of a value; "NA" for a value that is not finite.
std::string FormatPairValue(double v, int decimals);
