#pragma once
// Exposure times as the panels show and take them: the cube-root slider,
// the two texts, the choice of entry dialog and the parsing of what is
// typed into one. Microseconds throughout. No wx.
#include <cstdint>
#include <string>
#include <string_view>

// The exposure slider's bounds for a camera's range. A maximum below one
// millisecond leaves no positions (hi 0): the slider is then unusable and
// the mapping below answers without dividing by it.
struct CubeRootSlider {
  uint32_t lo = 0;
  uint32_t hi = 0;
  bool Usable() const { return hi > 0; }
};
CubeRootSlider CubeRootBounds(uint32_t min, uint32_t max);
uint32_t ExposureToSlider(uint32_t time, uint32_t min, uint32_t max);
uint32_t SliderToExposure(uint32_t position, uint32_t min, uint32_t max);

std::string FormatExposureTime(uint32_t us);
std::string FormatExposureTimeWide(uint32_t us);

enum class ExposureDialogKind { Milliseconds, Minutes, Hours };
ExposureDialogKind ExposureDialogFor(uint32_t maxUs);

enum class ExposureEntryError { None, Empty, Invalid, OutOfRange };
struct ExposureEntryResult {
  ExposureEntryError error = ExposureEntryError::None;
  uint64_t us = 0;
  int field = -1;  // the multi-field dialogs: the field at fault (0 h, 1 m, 2 s, 3 ms, 4 us)
};
// The millisecond dialog's edit: one decimal number of milliseconds
// (digits, at most one point; no sign, comma or letter), trimmed of white
// space; the result is trunc(number x 1000) and must lie in min..max.
ExposureEntryResult ParseMillisecondEntry(std::string_view text, uint32_t min, uint32_t max);
// The silent parse of an edit change: the time when the text is valid and
// inside the range.
bool ParseMillisecondEntrySilently(std::string_view text, uint32_t min, uint32_t max, uint32_t* us);
// The multi-field dialogs: fields hours, minutes, seconds, milliseconds,
// microseconds (hours ignored when `withHours` is false); each trimmed, an
// empty field counts 0, anything but digits is invalid. Fields are checked
// in the order microseconds, milliseconds, hours, minutes, seconds.
ExposureEntryResult ParseFieldEntry(const std::string_view fields[5], bool withHours, uint32_t min, uint32_t max);
// The current value split into those five fields.
void SplitExposureFields(uint64_t us, uint32_t out[5], bool withHours);
