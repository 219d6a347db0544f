/*
 * Matches through fnmatch without FNM_PATHNAME, so '*' also spans '/'.
 */
#include "app/services/path_pattern.h"

#include <fnmatch.h>

bool PathMatchesSpec(const std::string& path, const char* pattern) {
  return fnmatch(pattern, path.c_str(), FNM_CASEFOLD) == 0;
}
