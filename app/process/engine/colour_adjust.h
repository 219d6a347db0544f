#pragma once
// Colour and tone operations on a PackedDib, in place except channel
// extraction of a 24-bit image, which gives the image a new 8-bit block.
//
// Indexed images (1, 4, 8 bits) are changed through their colour table and
// keep their pixel indices (auto contrast alone re-indexes pixels); 24-bit
// images are changed pixel by pixel. Other depths, null images and bad
// choices are refused without touching anything.
#include "platform/win/dib.h"

// Channel numbers of DibFilterColor and DibExtractColor.
enum : int { kChannelRed = 1, kChannelGreen = 2, kChannelBlue = 3 };
// Colour models of DibAdjustColor.
enum : int { kColourModelRgb = 0, kColourModelCmyk = 1, kColourModelHsi = 2, kColourModelHls = 3 };

// Brightness and contrast amounts run -150..150 in the dialog; 0 changes
// nothing.
void DibBrightness(PackedDib* image, int amount);
void DibContrast(PackedDib* image, int amount);
// DibBrightness then DibContrast in one pass over the pixels (the same bytes).
void DibBrightnessContrast(PackedDib* image, int brightness, int contrast);

// Each level becomes round(255 * (level / 255)^gamma). 1 when changed; 0 for
// a refused image or a gamma within 1e-8 of 1.
int DibGamma(PackedDib* image, double gamma);

// Highlight pass on colours whose blue + green + red exceeds 510, then two
// dark passes (midtone, then shadow amount) on colours whose sum is below
// 255; each adds its amount to the three channels, clamped. 0 when all three
// amounts are 0 or the image is refused, else 1.
int DibAdjustHms(PackedDib* image, int highlight, int midtone, int shadow);

// Shifts colours in one of four models (see the enum): RGB adds, CMYK
// subtracts the three values; HSI and HLS shift the hue by `first` degrees
// and change intensity/lightness and saturation by `second`/`third` percent.
// 0 for a refused image or model, else 1 (also when all three are 0).
int DibAdjustColor(PackedDib* image, int model, double first, double second, double third);

// Stretches each channel on its own so that a share `low` of the pixels (of
// the table entries for indexed images) goes black and a share `high` stays
// below white. A channel without a usable range is left as it is. 1 for 1, 4,
// 8 and 24 bits, else 0.
int DibAutoLevel(PackedDib* image, double low, double high);

// One stretch shared by the three channels; indexed images keep their table
// and get each pixel re-indexed to the nearest entry of its stretched colour.
// 1 when changed; 0 when there is no range to stretch or the image is
// refused.
int DibAutoContrast(PackedDib* image, double low, double high);

// Sets one channel to 0. 1 when done, 0 when refused.
int DibFilterColor(PackedDib* image, int channel);

// Keeps one channel. An indexed image keeps it in its table (result 1); a
// 24-bit image is replaced by an 8-bit image of that channel with a ramp from
// black to the pure colour as its table (result 0, as for every refusal; the
// image is kept when memory runs out).
int DibExtractColor(PackedDib** image, int channel);
