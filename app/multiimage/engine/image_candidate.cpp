/*
 * Shortens UTF-8 names by counting lead bytes and cutting just before the first one past the
 * limit; display names first lose everything up to their last slash or backslash.
 */
#include "app/multiimage/engine/image_candidate.h"

std::string CutUtf8(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

std::string CandidateDisplayName(const std::string& pathOrTitle) {
  const size_t cut = pathOrTitle.find_last_of("/\\");
  return CutUtf8(cut == std::string::npos ? pathOrTitle : pathOrTitle.substr(cut + 1), kCandidateNameLimit);
}
