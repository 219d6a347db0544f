#pragma once
// The count options' limit rules: what the user types as an area or
// perimeter limit, in the current length unit, and the pixels it stands for.
#include <optional>
#include <string>

// A limit as typed: surrounding white space is ignored; an empty text gives
// `emptyValue`; otherwise the whole text must be one decimal number ('.'
// decimals, whatever the locale), else nullopt ("12abc" is refused).
std::optional<double> ParseCountLimit(const std::string& text, double emptyValue);

// Whether limits are typed in a length unit: the image is calibrated
// (pixels per metre > 0) and the unit has a positive factor (units per metre).
bool CountLimitsCalibrated(double calibration, double unitFactor);

// A typed limit in pixels: v x calibration / factor for a length, its square
// for an area; v unchanged when not calibrated.
double CountLimitToPixels(double value, double calibration, double unitFactor, bool area);
