#include "app/resources/icons/icons.h"

#include <algorithm>

std::string_view IconSvg(std::string_view name) {
  // A few dozen entries, looked up once per window: a plain search.
  for (size_t i = 0; i < kIconTableSize; ++i)
    if (kIconTable[i].name == name) return kIconTable[i].svg;
  return {};
}

std::vector<std::string_view> IconNames() {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < kIconTableSize; ++i) names.push_back(kIconTable[i].name);
  std::sort(names.begin(), names.end());
  return names;
}
