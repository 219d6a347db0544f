#pragma once
// The dye list of fluorescence work and its `.dye` text file: a header
// line, one line per dye (emission, excitation, red, green, blue, each
// followed by a tab, then the name) and an end record of five -1.
//
// Read as UTF-8, a line that is not valid UTF-8 as CP1252; a CR before the
// line end is dropped. Written as UTF-8 with CR LF, through a temporary
// file renamed over the target.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win_types.h"

inline constexpr size_t kDyeNameMaxChars = 200;   // characters of a name
inline constexpr size_t kDyeHeaderMaxBytes = 498;  // bytes of the header line, its line end apart
inline constexpr int32_t kDyeWavelengthMin = 300;
inline constexpr int32_t kDyeWavelengthMax = 800;

struct DyeRecord {
  int32_t excitation = 546;  // nm
  int32_t emission = 647;    // nm
  COLORREF colour = 0x0000FF;
  std::string name;  // UTF-8
};

struct DyeList {
  std::string header;  // UTF-8, without its line end
  std::vector<DyeRecord> dyes;  // file order
  // Lines that did not hold five numbers and a name: skipped, the rest read.
  int32_t skippedLines = 0;
  // The list ended at a line with a wavelength outside 300..800 (not the
  // end record); `unreadLines` non-empty lines after it were not read.
  bool endedEarly = false;
  int32_t unreadLines = 0;
};

// Parses a whole file's text. Never fails: what cannot be read is counted.
DyeList ParseDyeText(std::string_view text);
// The text of a list (dyes in the order given), UTF-8, CR LF line ends.
std::string DyeFileText(const DyeList& list);

// Reads a file; false when it cannot be opened.
bool ReadDyeFile(const std::filesystem::path& path, DyeList* list);
// Writes through a temporary file; false (reason in `error`) leaves the
// old file as it was.
bool WriteDyeFile(const std::filesystem::path& path, const DyeList& list, std::string* error = nullptr);

// A name with its case folded for the "same name" test (ASCII and Latin-1
// letters), as the sorted list compares names.
std::string FoldDyeName(std::string_view name);
// Sorts the dyes by name, case-insensitively, ties in file order.
void SortDyesByName(std::vector<DyeRecord>* dyes);

// The 360 colours of the hue strip for a base colour: hue i shifted by the
// base's hue, at the base's lightness and saturation. Pure red gives the
// pure hues (0 red, 60 yellow, 120 green, 180 cyan, 240 blue, 300 magenta).
std::vector<COLORREF> HueSpectrum(COLORREF base = 0x0000FF);
// The index 0..359 of the spectrum colour nearest to `colour` (smallest
// squared RGB distance, ties to the lowest index).
int32_t NearestHue(const std::vector<COLORREF>& spectrum, COLORREF colour);

// The text of a CP1252 byte string in UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
