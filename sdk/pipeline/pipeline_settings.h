#pragma once
// The image settings of one camera pipeline as one fixed 120-byte block. The
// same bytes travel between pipelines when the resolution or bit depth
// changes and are stored inside every parameter group, so the layout is
// frozen: little-endian, no padding besides the reserved word.
#include <cstddef>
#include <cstdint>

// Bits of PipelineSettings::stageMask.
constexpr uint8_t kStageWbGains = 0x01;    // white-balance gains on the raw frame, one-push measurement
constexpr uint8_t kStageToneCurve = 0x02;  // fixed tone curve of the sample depth
constexpr uint8_t kStageRawLut = 0x04;     // raw lookup table
constexpr uint8_t kStageColour = 0x08;     // colour stage (grey tone stage for monochrome stills)
constexpr uint8_t kStageWorkers = 0x40;    // worker threads exist
constexpr uint8_t kStageBands = 0x80;      // split frames into bands for the workers
constexpr uint8_t kStageDefault = 0x3F;

// Bits of PipelineSettings::optionBits.
constexpr uint32_t kOptionNegative = 0x1;
constexpr uint32_t kOptionHighBitDepth = 0x2;
constexpr uint32_t kOptionKeepGain = 0x4;

// Mirror bits.
constexpr int32_t kMirrorLeftRight = 0x1;
constexpr int32_t kMirrorTopBottom = 0x2;

// Rectangles in the block are on this scale of the frame width and height.
constexpr int32_t kRectScale = 10000000;

struct PipelineSettings {
  uint8_t stageMask;
  uint8_t aeTarget;
  uint16_t gain;
  int32_t aeEnable;
  uint32_t exposureTime;
  int32_t hue;
  int32_t saturation;
  int32_t brightness;
  int32_t contrast;
  int32_t gamma;
  int32_t chrome;
  int32_t mirror;
  int32_t wbTemp;  // packed red | green << 16 in copies of an RGB-gain pipeline
  int32_t wbTint;  // blue gain in such copies
  uint8_t levelLow[4];
  uint8_t levelHigh[4];
  int32_t aeRect[4];   // left, top, right, bottom on the 0..kRectScale scale
  int32_t awbRect[4];
  int32_t vignetteEnable;
  int32_t reserved;
  double vignetteAmount;
  double vignetteMidPoint;
  int32_t flickerMode;  // 0 = 60 Hz, 1 = 50 Hz, 2 = DC
  uint32_t optionBits;
};

static_assert(sizeof(PipelineSettings) == 120);
static_assert(offsetof(PipelineSettings, gain) == 2);
static_assert(offsetof(PipelineSettings, aeEnable) == 4);
static_assert(offsetof(PipelineSettings, exposureTime) == 8);
static_assert(offsetof(PipelineSettings, hue) == 12);
static_assert(offsetof(PipelineSettings, chrome) == 32);
static_assert(offsetof(PipelineSettings, wbTemp) == 40);
static_assert(offsetof(PipelineSettings, levelLow) == 48);
static_assert(offsetof(PipelineSettings, levelHigh) == 52);
static_assert(offsetof(PipelineSettings, aeRect) == 56);
static_assert(offsetof(PipelineSettings, awbRect) == 72);
static_assert(offsetof(PipelineSettings, vignetteEnable) == 88);
static_assert(offsetof(PipelineSettings, vignetteAmount) == 96);
static_assert(offsetof(PipelineSettings, vignetteMidPoint) == 104);
static_assert(offsetof(PipelineSettings, flickerMode) == 112);
static_assert(offsetof(PipelineSettings, optionBits) == 116);
