/*
 * Holds stored and typed pulse lengths to the same range; the parser writes its result only on
 * success.
 */
#include "app/camera/engine/st4_rules.h"

#include <algorithm>
#include <cctype>

int ClampSt4Duration(int stored) { return std::clamp(stored, kSt4MinDuration, kSt4MaxDuration); }

bool ParseSt4Duration(const char* text, int* ms) {
  if (!text) return false;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  long value = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    value = value * 10 + (*text++ - '0');
    // Tested after each digit, so value never exceeds 600009 and cannot overflow however long the
    // text is.
    if (value > kSt4MaxDuration) return false;
  }
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text || value < kSt4MinDuration) return false;
  *ms = static_cast<int>(value);
  return true;
}
