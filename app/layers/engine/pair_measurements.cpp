/*
 * Compares two shapes and appends captioned result rows such as distances, angles, areas and
 * ratios. ComputePairMeasurements looks up the two shape kinds in a table, puts the shapes in the
 * table's order and hands them to RunPairMeasurement, which picks the calculation. Each
 * calculation first needs certain optional values (centre, defining points, area, angle) and
 * reports false when they are absent. Captions and number formatting go through PairOptions, and
 * there is no shared mutable state, so results depend only on the arguments.
 */
#include "app/layers/engine/pair_measurements.h"

#include <cmath>
#include <cstdio>

#include "app/layers/engine/plane_geometry.h"

namespace {

using M = PairMeasurement;

// Multipliers from radians to the three angle units: radians, degrees (180/π) and multiples of π
// (1/π). A right angle, 1.5708, becomes 1.57, 90.00 or 0.50 at two decimals. The order matches
// angleUnit and kUnitKeys below.
constexpr double kAngleFactors[3] = {1.0, 57.29577951308232, 0.3183098861837907};

double Distance(DPoint a, DPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// With no text function set, the key itself serves as the caption.
std::string Text(const PairOptions& o, const char* key) { return o.text ? o.text(key) : std::string(key); }

// Index 0 means a single value and adds nothing; index 2 adds ".2" to tell it from its siblings.
std::string Caption(const PairOptions& o, const char* key, int index) {
  std::string c = Text(o, key);
  if (index > 0) c += "." + std::to_string(index);
  return c;
}

void AddValue(std::vector<PairRow>& rows, const PairOptions& o, const char* key, int index, double v) {
  rows.push_back({Caption(o, key, index), FormatPairValue(v, o.decimals)});
}

void AddDistance(std::vector<PairRow>& rows, const PairOptions& o, int index, double v) {
  AddValue(rows, o, "ids_layerdll_sheet9", index, v);
}

// The ratio is first over second in table order, which may be the reverse of the order the caller
// passed.
void AddRatio(std::vector<PairRow>& rows, const PairOptions& o, double a, double b) {
  // A zero denominator has no ratio: "NA" rather than inf or nan.
  rows.push_back({Text(o, "ids_layerdll_ratio"), b == 0.0 ? std::string("NA") : FormatPairValue(a / b, o.decimals)});
}

bool HasLine1(const PairShapeValues& s) { return s.definingPoints.size() >= 2; }
bool HasLine2(const PairShapeValues& s) { return s.definingPoints.size() >= 4; }
double ToLine1(DPoint p, const PairShapeValues& s) {
  return PointLineDistance(p, s.definingPoints[0], s.definingPoints[1]);
}
double ToLine2(DPoint p, const PairShapeValues& s) {
  return PointLineDistance(p, s.definingPoints[2], s.definingPoints[3]);
}
double Line1Angle(const PairShapeValues& a, const PairShapeValues& b) {
  return AngleBetweenLines(a.definingPoints[0], a.definingPoints[1], b.definingPoints[0], b.definingPoints[1]);
}
double Line1To2Angle(const PairShapeValues& a, const PairShapeValues& b) {
  return AngleBetweenLines(a.definingPoints[0], a.definingPoints[1], b.definingPoints[2], b.definingPoints[3]);
}

// Both areas or nothing: when either is absent, no row is added and the result is false.
bool AreaPart(std::vector<PairRow>& rows, const PairShapeValues& a, const PairShapeValues& b, const PairOptions& o) {
  if (!a.area || !b.area) return false;
  AddValue(rows, o, "ids_layerdll_sheet4", 1, *a.area);
  AddValue(rows, o, "ids_layerdll_sheet4", 2, *b.area);
  AddRatio(rows, o, *a.area, *b.area);
  return true;
}

void AddAngleRowsCaptioned(std::vector<PairRow>& rows, double angle, int index, const PairOptions& o) {
  const std::string caption = Caption(o, "ids_layerdll_angle", index);
  if (!o.showAllAngle) {
    // A unit outside 0 to 2 falls back to radians, which also keeps the factor index in range.
    const int unit = o.angleUnit >= 0 && o.angleUnit <= 2 ? o.angleUnit : 0;
    rows.push_back({caption, FormatPairValue(angle * kAngleFactors[unit], o.decimals)});
    return;
  }
  static const char* const kUnitKeys[3] = {"ids_angle_0", "ids_angle_1", "ids_angle_2"};
  // With showAllAngle the same angle gives three rows, each caption followed by its unit's name in
  // parentheses.
  for (int u = 0; u < 3; ++u)
    rows.push_back({caption + " (" + Text(o, kUnitKeys[u]) + ")", FormatPairValue(angle * kAngleFactors[u], o.decimals)});
}

}  // namespace

// Each unordered pair of kinds is listed in one order only, and that order decides which shape
// becomes `a` in RunPairMeasurement. An entry must therefore suit its calculation: {0, 2} with
// CenterToLine needs the centre from kind 0 and the line from kind 2. The entries are not fully
// sorted ({5, 10} stands before {5, 8}), so the search has to stay linear. A pair not listed, such
// as {0, 1}, has no measurements.
const std::array<PairTableEntry, kPairTableSize> PairMeasurementTable = {{
    {0, 0, M::CenterDistance},        {0, 2, M::CenterToLine},           {0, 3, M::CenterDistance},
    {0, 5, M::CenterDistance},        {0, 6, M::CenterDistance},         {0, 8, M::CenterToTwoLines},
    {0, 9, M::CenterToTwoLines},      {0, 10, M::CenterDistance},        {0, 11, M::CenterDistance},
    {0, 12, M::CenterDistance},       {0, 13, M::CenterToTwoCenters},    {0, 14, M::CenterToTwoLines},
    {1, 1, M::Angles},                {1, 11, M::Angles},                {2, 2, M::LineLine},
    {2, 3, M::LineToCenter},          {2, 5, M::LineToCenter},           {2, 6, M::LineToCenter},
    {2, 8, M::LineFirstLineAngle},    {2, 9, M::LineTwoLineAngles},      {2, 10, M::LineToCenter},
    {2, 11, M::LineToCenter},         {2, 12, M::LineToCenter},          {2, 13, M::LineToTwoCenters},
    {2, 14, M::LineFirstLineAngle},   {3, 3, M::CenterDistanceAndAreas}, {3, 5, M::CenterDistanceAndAreas},
    {3, 6, M::CenterDistanceAndAreas}, {3, 8, M::CenterToTwoLines},      {3, 9, M::CenterToTwoLines},
    {3, 10, M::CenterDistanceAndAreas}, {3, 11, M::CenterDistance},      {3, 12, M::CenterDistance},
    {3, 13, M::CenterToTwoCenters},   {3, 14, M::CenterToTwoLines},      {5, 5, M::CenterDistanceAndAreas},
    {5, 6, M::CenterDistanceAndAreas}, {5, 10, M::CenterDistanceAndAreas}, {5, 8, M::CenterToTwoLines},
    {5, 9, M::CenterToTwoLines},      {5, 11, M::CenterDistance},        {5, 12, M::CenterDistance},
    {5, 13, M::CenterToTwoCenters},   {5, 14, M::CenterToTwoLines},      {6, 6, M::CenterDistanceAndAreas},
    {6, 10, M::CenterDistanceAndAreas}, {6, 8, M::CenterToTwoLines},     {6, 9, M::CenterToTwoLines},
    {6, 11, M::CenterDistance},       {6, 12, M::CenterDistance},        {6, 13, M::CenterToTwoCenters},
    {6, 14, M::CenterToTwoLines},     {8, 8, M::FirstLinesAngle},        {8, 9, M::FirstLineTwoLineAngles},
    {8, 10, M::TwoLinesToCenter},     {8, 11, M::TwoLinesToCenter},      {8, 12, M::TwoLinesToCenter},
    {8, 13, M::TwoLinesToTwoCenters}, {8, 14, M::FirstLinesAngle},       {9, 10, M::TwoLinesToCenter},
    {9, 11, M::TwoLinesToCenter},     {9, 12, M::TwoLinesToCenter},      {9, 13, M::TwoLinesToTwoCenters},
    {9, 14, M::FirstLineTwoLineAngles}, {10, 10, M::CircleCircle},       {10, 11, M::CenterDistance},
    {10, 12, M::CenterDistance},      {10, 13, M::CenterToTwoCenters},   {10, 14, M::CenterToTwoLines},
    {11, 11, M::Angles},              {11, 12, M::Angles},               {11, 13, M::CenterToTwoCenters},
    {11, 14, M::CenterToTwoLines},    {12, 12, M::CenterDistance},       {12, 13, M::CenterToTwoCenters},
    {12, 14, M::CenterToTwoLines},    {13, 13, M::TwoCirclesCenters},    {13, 14, M::TwoCentersToTwoLines},
    {14, 14, M::FirstLinesAngle},
}};

std::string FormatPairValue(double v, int decimals) {
  if (!std::isfinite(v)) return "NA";
  if (decimals < 0) decimals = 0;
  if (decimals > 6) decimals = 6;
  // Large enough for the biggest double: 309 digits, a sign, the point, 6 decimals and the
  // terminator make 318.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  // A value that rounds to zero reads "0.00", never "-0.00".
  std::string s = buf;
  // Drops the sign when only zeros and the point follow it: -0.004 at two decimals prints as
  // "-0.00" and becomes "0.00", while "-0.01" keeps its sign because of the 1.
  if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

void AddPairAngleRows(std::vector<PairRow>& rows, double angle, const PairOptions& options) {
  AddAngleRowsCaptioned(rows, angle, 0, options);
}

void AddIndexedAngleRows(std::vector<PairRow>& rows, double angle, int index, const PairOptions& options) {
  AddAngleRowsCaptioned(rows, angle, index, options);
}

// Expects a and b already in table order. Rows are appended, never cleared. Most cases check their
// inputs before adding anything, but the two area cases can return false after a distance row has
// been added, so false does not mean that rows is unchanged.
bool RunPairMeasurement(M m, std::vector<PairRow>& rows, const PairShapeValues& a, const PairShapeValues& b,
                        const PairOptions& o) {
  switch (m) {
    case M::CenterDistance:
      if (!a.center || !b.center) return false;
      AddDistance(rows, o, 0, Distance(*a.center, *b.center));
      return true;
    case M::CenterToLine:
      if (!a.center || !HasLine1(b)) return false;
      AddDistance(rows, o, 0, ToLine1(*a.center, b));
      return true;
    case M::CenterToTwoLines:
      if (!a.center || !HasLine2(b)) return false;
      AddDistance(rows, o, 1, ToLine1(*a.center, b));
      AddDistance(rows, o, 2, ToLine2(*a.center, b));
      return true;
    case M::CenterToTwoCenters:
      if (!a.center || !b.twoCenters) return false;
      AddDistance(rows, o, 1, Distance(*a.center, (*b.twoCenters)[0]));
      AddDistance(rows, o, 2, Distance(*a.center, (*b.twoCenters)[1]));
      return true;
    // Uses the angles stored with the shapes rather than computing one between them, and adds
    // their ratio.
    case M::Angles:
      if (!a.angle || !b.angle) return false;
      AddIndexedAngleRows(rows, *a.angle, 1, o);
      AddIndexedAngleRows(rows, *b.angle, 2, o);
      AddRatio(rows, o, *a.angle, *b.angle);
      return true;
    // Adds whichever part it can, but returns true only when both the distance and the areas were
    // available.
    case M::CenterDistanceAndAreas: {
      bool distance = false;
      if (a.center && b.center) {
        AddDistance(rows, o, 0, Distance(*a.center, *b.center));
        distance = true;
      }
      const bool areas = AreaPart(rows, a, b, o);
      return distance && areas;
    }
    // Here a missing centre only drops the distance row; the result depends on the areas alone.
    case M::CircleCircle:
      if (a.center && b.center) AddDistance(rows, o, 0, Distance(*a.center, *b.center));
      return AreaPart(rows, a, b, o);
    case M::LineLine: {
      if (!HasLine1(a) || !HasLine1(b)) return false;
      const DPoint a0 = a.definingPoints[0], a1 = a.definingPoints[1];
      const DPoint b0 = b.definingPoints[0], b1 = b.definingPoints[1];
      AddPairAngleRows(rows, Line1Angle(a, b), o);
      // Lengths are optional: without both, these three rows are left out and the measurement
      // still succeeds.
      if (a.length && b.length) {
        AddValue(rows, o, "ids_layerdll_sheet5", 1, *a.length);
        AddValue(rows, o, "ids_layerdll_sheet5", 2, *b.length);
        AddRatio(rows, o, *a.length, *b.length);
      }
      DPoint x;
      std::string value = "NA";
      // IntersectLines works on the unlimited lines, so the point must also lie between the ends
      // of both segments. x is read only once it has returned true. Segments (0,0)-(10,10) and
      // (0,10)-(10,0) give "(5.00, 5.00)" at two decimals; shorten the second to (0,10)-(2,8) and
      // the row reads "NA".
      if (IntersectLines(x, a0, a1, b0, b1) && IsBetweenEnds(x, a0, a1) && IsBetweenEnds(x, b0, b1)) {
        value = "(" + FormatPairValue(x.x, o.decimals) + ", " + FormatPairValue(x.y, o.decimals) + ")";
      }
      rows.push_back({Text(o, "ids_layerdll_intersection"), value});
      return true;
    }
    case M::LineToCenter:
      if (!HasLine1(a) || !b.center) return false;
      AddDistance(rows, o, 0, ToLine1(*b.center, a));
      return true;
    case M::LineFirstLineAngle:
    case M::FirstLinesAngle:
      if (!HasLine1(a) || !HasLine1(b)) return false;
      AddPairAngleRows(rows, Line1Angle(a, b), o);
      return true;
    case M::LineTwoLineAngles:
    case M::FirstLineTwoLineAngles:
      if (!HasLine1(a) || !HasLine2(b)) return false;
      AddIndexedAngleRows(rows, Line1Angle(a, b), 1, o);
      AddIndexedAngleRows(rows, Line1To2Angle(a, b), 2, o);
      return true;
    case M::LineToTwoCenters:
      if (!HasLine1(a) || !b.twoCenters) return false;
      AddDistance(rows, o, 1, ToLine1((*b.twoCenters)[0], a));
      AddDistance(rows, o, 2, ToLine1((*b.twoCenters)[1], a));
      return true;
    case M::TwoLinesToCenter:
      if (!HasLine2(a) || !b.center) return false;
      AddDistance(rows, o, 1, ToLine1(*b.center, a));
      AddDistance(rows, o, 2, ToLine2(*b.center, a));
      return true;
    case M::TwoLinesToTwoCenters:
    case M::TwoCentersToTwoLines: {
      const PairShapeValues& lines = m == M::TwoLinesToTwoCenters ? a : b;
      const PairShapeValues& centres = m == M::TwoLinesToTwoCenters ? b : a;
      if (!HasLine2(lines) || !centres.twoCenters) return false;
      const DPoint c1 = (*centres.twoCenters)[0], c2 = (*centres.twoCenters)[1];
      AddDistance(rows, o, 1, ToLine1(c1, lines));
      AddDistance(rows, o, 2, ToLine2(c1, lines));
      AddDistance(rows, o, 3, ToLine1(c2, lines));
      AddDistance(rows, o, 4, ToLine2(c2, lines));
      return true;
    }
    // Centres are matched by index, first with first and second with second; the crosswise
    // distances are not given.
    case M::TwoCirclesCenters:
      if (!a.twoCenters || !b.twoCenters) return false;
      AddDistance(rows, o, 1, Distance((*a.twoCenters)[0], (*b.twoCenters)[0]));
      AddDistance(rows, o, 2, Distance((*a.twoCenters)[1], (*b.twoCenters)[1]));
      return true;
  }
  return false;
}

// Returns false without adding rows when the table has no entry for the two kinds; otherwise
// passes on the result of the calculation.
bool ComputePairMeasurements(std::vector<PairRow>& rows, const PairShapeValues& a, const PairShapeValues& b,
                             const PairOptions& options) {
  for (const PairTableEntry& e : PairMeasurementTable) {
    if (a.kind == e.first && b.kind == e.second) return RunPairMeasurement(e.measurement, rows, a, b, options);
    // Exchanges the shapes when the caller gave them the other way round: kinds 2 and 0 match
    // entry {0, 2} here, so the centre's shape becomes a. Captions ".1" and ".2" then follow the
    // table, not the caller. Two shapes of the same kind match the test above and keep their
    // order.
    if (b.kind == e.first && a.kind == e.second) return RunPairMeasurement(e.measurement, rows, b, a, options);
  }
  return false;
}
