#pragma once
// The colour composite: up to eight grey fluorescence channels, each tinted
// with its colour, shifted by whole pixels and adjusted by a brightness /
// contrast / gamma table, added into one 24-bit picture; one channel may
// serve as a background that shows where the fluorescence is dark.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

struct CompositeSource {
  int32_t id = 0;
  std::string name;             // UTF-8
  PackedDib* image = nullptr;   // 8-bit identity grey
  int32_t ownsImage = 0;        // image is a grey copy freed with the record
  int32_t brightness = 50, contrast = 50, gamma = 50;
  int32_t inColours = 0;
  COLORREF colour = 0xFFFFFF;
  int32_t shiftX = 0;  // positive moves right
  int32_t shiftY = 0;  // positive moves up (rows count from the bottom)
  int32_t background = 0;
  int32_t visible = 1;
};

// An 8-bit image whose 256 palette entries are the grey ramp.
bool IsGray8Dib(const PackedDib* image);
// A new 8-bit grey copy (free with free()) of a 24-bit image by its luma;
// null when out of memory or not a 24-bit image with a 40-byte header.
PackedDib* MakeGray8Dib(const PackedDib* image);
// Counts the pixels of an 8-bit grey or 24-bit image by value (luma); 0 and
// empty bins for other images.
int DibGrayHistogram(const PackedDib* image, uint32_t bins[256]);
// Maps every pixel byte of an 8-bit grey or 24-bit image through the table
// of the three values (50 each is neutral); 0 and nothing changed for
// other images.
int ApplyBrightnessContrastGamma(PackedDib* image, int32_t brightness, int32_t contrast, int32_t gamma);
// The table itself.
void BrightnessContrastGammaTable(int32_t brightness, int32_t contrast, int32_t gamma, uint8_t table[256]);
// The weight of the background at a composite luma.
double BackgroundWeight(int32_t luma);

struct BestFitValues {
  int32_t brightness = 50, contrast = 50, gamma = 50;
};
// Values whose table maps the image's 1 % .. 99 % levels onto about 0..255.
BestFitValues BestFit(const PackedDib* image);

// The composite of the sources and the whole-composite adjustments.
class CompositeEngine {
 public:
  CompositeEngine() = default;
  ~CompositeEngine();
  CompositeEngine(const CompositeEngine&) = delete;
  CompositeEngine& operator=(const CompositeEngine&) = delete;

  // Takes a source as a grey copy of its own (an 8-bit grey image copied as
  // it is, a 24-bit one by its luma): the caller's image may be replaced or
  // freed afterwards. A source whose grey copy cannot be made (no memory,
  // another depth) is left out: false.
  bool Offer(const PackedDib* image, const std::string& name);
  // The composite's size is the first source's; sources of another size
  // are refused by Offer. Makes the 24-bit composite (zeroed); false when
  // there is no source or no memory.
  bool CreateComposite(int32_t xPelsPerMeter, int32_t yPelsPerMeter);

  // Adds one source into the composite; false when its adjusted copy could
  // not be made (it is then left out of this composition).
  bool AddSource(const CompositeSource& source);
  // Rebuilds the whole composite.
  void Compose();

  std::vector<CompositeSource>& Sources() { return sources_; }
  const PackedDib* Composite() const { return composite_; }
  PackedDib* Composite() { return composite_; }
  int32_t brightness = 50, contrast = 50, gamma = 50;
  int32_t shiftX = 0, shiftY = 0;
  int32_t fitting = 0;

 private:
  std::vector<CompositeSource> sources_;
  PackedDib* composite_ = nullptr;
  int32_t nextId_ = 0;
};
