#pragma once
// The EDF wizard's values apart from its windows: the stored settings with
// their ranges and defaults, the maximum-angle slider's mapping, and the
// sliders of the two option pages. No wx here.
#include <functional>
#include <string>

// Maximum rotation in tenths of a degree for a slider position (1..201, two
// linear halves); a position outside that range gives 10 (1.0 degree).
int EdfAngleFromSliderPosition(int position);
// The slider position that shows a stored angle; an angle outside 1..100
// counts as 10.
int EdfSliderPositionFromAngle(int tenths);
// "%.1f%s": the angle in degrees and the degree sign's text.
std::string EdfAngleText(int tenths, const std::string& degreeSign);

// One slider of an option page: control ids, its caption, the profile key
// (stem; the pyramid page appends the method digit), range and default.
struct EdfSliderInfo {
  int sliderId;
  int valueLabelId;
  const char* caption;
  const char* key;
  int low;
  int high;
  int defaultValue;
};
// The pyramid page's three sliders in option order (option0..option2): the
// output brightness, the finest detail's gain, the coarse content's gain.
const EdfSliderInfo (&EdfPyramidSliders())[3];
// The stack page's five sliders in option order.
const EdfSliderInfo (&EdfStackSliders())[5];
// The pyramid page's "Defaults" button: 107, 125, 93 for method 0 and
// 110, 150, 90 for method 1 (index 0..2).
int EdfPyramidButtonDefault(int method, int index);

// Everything the wizard reads from the profile, clamped into range.
struct EdfWizardSettings {
  int method = 0;          // Edf/Method, 0..2
  int autoRef = 1;         // Edf/AutoRef, 0 or 1
  int alignment = 0;       // EdfAlign/AutoAlign, 0..2
  int maxAngle = 10;       // from EdfAlign/MaxAngleP, tenths of a degree
  int pyramid[2][3] = {};  // EdfPyd/<key><method digit>
  int stack[5] = {};       // EdfPydStack
};
using EdfProfileReader = std::function<int(const char* section, const char* key, int defaultValue)>;
EdfWizardSettings ReadEdfWizardSettings(const EdfProfileReader& read);
