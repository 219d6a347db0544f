#pragma once
// The cooled camera's target temperature as the cooling panel takes and
// shows it: tenths of a degree Celsius for the camera, Celsius or
// Fahrenheit for the user. No wx.
#include <string>
#include <string_view>

inline constexpr int kTecTargetMin = -300;  // tenths of a degree Celsius
inline constexpr int kTecTargetMax = 300;

enum class TecEntryCheck { Empty, Ok, NotNumber, OutOfRange };
// The target field's text: trimmed of blanks, one floating-point number that
// uses the whole text; converted to tenths of a degree Celsius, truncated
// toward zero, and accepted within -300..300.
TecEntryCheck ParseTecTarget(std::string_view text, bool celsius, int* tenths);
// The limits the out-of-range message names, in the user's unit.
void TecLimits(bool celsius, double* lo, double* hi);
// The camera's target in the user's unit.
double TecTargetDegrees(int tenths, bool celsius);
// The target label with the unit in parentheses before its last colon
// ("Target Temperature:" -> "Target Temperature(°C):"); a label without a
// colon stays as it is.
std::string LabelWithUnit(const std::string& label, const std::string& unit);
