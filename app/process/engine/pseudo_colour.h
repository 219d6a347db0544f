#pragma once
// False colour for grey images: the colour table is replaced by a ramp
// between two colours, walked in a straight line through hue, lightness and
// saturation (HlsColor). Pixel values never change.
#include <cstddef>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

// Longest ramp (and so the longest colour table DibPseudoColor takes).
constexpr size_t kPseudoRampEntries = 256;

// `count` entries (0 means 256; more than 256 gives 256) from `start` to
// `end` (0x00BBGGRR): entry 0 is exactly `start`, every later entry one step
// further in hue, lightness and saturation, each kept inside its range. The
// hue does not wrap through 0/360: a ramp from hue 350 to hue 10 runs through
// green and blue. The gradient strip paints the same 256 steps.
std::vector<RGBQUAD> PseudoColorRamp(COLORREF start, COLORREF end, size_t count);

// Entry i of the image's colour table takes ramp entry i. 1 when the table
// was replaced; 0 for a null image or ramp, a colour image (no colour table
// or a non-grey entry) or a colour table longer than the ramp.
int DibPseudoColor(PackedDib* image, const RGBQUAD* ramp, size_t rampEntries = kPseudoRampEntries);
