#pragma once
// An open image window offered to a multi-image dialog: the name it is listed
// by and the address of the window's image pointer, which is read only when
// the image is needed (the window may have replaced its image meanwhile).
#include <string>

#include "platform/win/dib.h"

struct ImageCandidate {
  std::string name;                    // UTF-8, at most kCandidateNameLimit characters
  PackedDib* const* image = nullptr;   // the window's image pointer
  PackedDib* Image() const { return image ? *image : nullptr; }
};

inline constexpr size_t kCandidateNameLimit = 259;

// The part of a path or window title after its last separator ('/' or '\'),
// cut to kCandidateNameLimit characters (never inside a UTF-8 sequence).
std::string CandidateDisplayName(const std::string& pathOrTitle);

// At most `limit` characters (code points) of a UTF-8 text.
std::string CutUtf8(const std::string& text, size_t limit);
