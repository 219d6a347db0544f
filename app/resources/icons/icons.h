#pragma once
// The program's own icons: SVG drawings on a 16-pixel grid, built into the
// program from app/resources/icons/*.svg. No wx here; the windows turn them
// into bitmaps of any size (app/controls/app_icons.h).
#include <cstddef>
#include <string_view>
#include <vector>

// The SVG text of the icon of that name (its file name without ".svg");
// empty when there is no such icon.
std::string_view IconSvg(std::string_view name);

// The names of every icon built in, sorted.
std::vector<std::string_view> IconNames();

// The generated table, one entry per file.
struct IconEntry {
  const char* name;
  const char* svg;
};
extern const IconEntry kIconTable[];
extern const size_t kIconTableSize;
