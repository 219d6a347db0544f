/*
 * Builds the EDF wizard's settings from stored profile numbers, with a default or a range limit
 * for each. ReadEdfWizardSettings pulls every value through the caller's reader and takes slider
 * keys, ranges and defaults from the two tables, so editing a table also changes what is read. The
 * angle is stored as a slider position and converted on reading.
 */
#include "app/multiimage/engine/edf_wizard_model.h"

#include <algorithm>
#include <cstdio>

int EdfAngleFromSliderPosition(int p) {
  if (p < 1 || p > 201) return 10;
  // The halves meet at 101, which gives 10. Above it a step adds 0.9 before truncation, so
  // position 151 gives (1359 - 809) / 10 = 55.
  return p <= 101 ? (9 * p + 91) / 100 : (9 * p - 809) / 10;
}

int EdfSliderPositionFromAngle(int a) {
  if (a < 1 || a > 100) a = 10;
  return a > 10 ? (10 * a - 100) / 9 + 101 : (100 * a - 91) / 9;
}

std::string EdfAngleText(int tenths, const std::string& degreeSign) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
  return text + degreeSign;
}

const EdfSliderInfo (&EdfPyramidSliders())[3] {
  // The first slider sets the output brightness and the second the finest
  // detail: their captions say so ("Total Brightness:", "Detail Clarity:").
  static const EdfSliderInfo sliders[3] = {
      {1421, 1141, "Total Brightness:", "Brightness", 10, 240, 107},
      {1423, 1177, "Detail Clarity:", "Foreground", 10, 240, 125},
      {1425, 1182, "Background Brightness:", "Background", 10, 240, 93},
  };
  return sliders;
}

const EdfSliderInfo (&EdfStackSliders())[5] {
  static const EdfSliderInfo sliders[5] = {
      {1421, 1141, "Recover Depthmap:", "Depthmap", 1, 5, 3},
      {1423, 1177, "Remove Islands:", "Islands", 1, 9, 5},
      {1425, 1182, "Lowpass Filter:", "Lowpass", 100, 400, 250},
      {1426, 1145, "Highpass Filter:", "Highpass", 600, 900, 750},
      {1428, 1186, "Adjust Contrast:", "Contrast", 1, 9, 5},
  };
  return sliders;
}

int EdfPyramidButtonDefault(int method, int index) {
  static const int values[2][3] = {{107, 125, 93}, {110, 150, 90}};
  // Any method but 0 uses the second row, and a stray index takes the nearest column.
  return values[method == 0 ? 0 : 1][std::clamp(index, 0, 2)];
}

EdfWizardSettings ReadEdfWizardSettings(const EdfProfileReader& read) {
  EdfWizardSettings s;
  s.method = std::clamp(read("Edf", "Method", 0), 0, 2);
  s.autoRef = read("Edf", "AutoRef", 1) != 0 ? 1 : 0;
  s.alignment = std::clamp(read("EdfAlign", "AutoAlign", 0), 0, 2);
  // A stored position out of range is not clamped: 250 gives angle 10, not 100.
  s.maxAngle = EdfAngleFromSliderPosition(read("EdfAlign", "MaxAngleP", 101));
  for (int m = 0; m < 2; ++m) {
    for (int i = 0; i < 3; ++i) {
      const EdfSliderInfo& info = EdfPyramidSliders()[i];
      // Each method keeps its own values, such as Brightness0 and Brightness1, both falling back
      // to 107.
      const std::string key = std::string(info.key) + char('0' + m);
      s.pyramid[m][i] = std::clamp(read("EdfPyd", key.c_str(), info.defaultValue), info.low, info.high);
    }
  }
  for (int i = 0; i < 5; ++i) {
    const EdfSliderInfo& info = EdfStackSliders()[i];
    s.stack[i] = std::clamp(read("EdfPydStack", info.key, info.defaultValue), info.low, info.high);
  }
  return s;
}
