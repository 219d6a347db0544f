#pragma once
// What the image windows and the thumbnail browser hand the EDF commands of
// the multi-image library: the open images EDF may take and the browser's
// entries. No wx here.
#include <string>
#include <vector>

#include "platform/win/dib.h"

// An open image window offered to EDF: its path or title, the address of its
// image pointer, and whether its picture carries a calibration (a capture
// with a known resolution).
struct EdfOpenImage {
  std::string name;
  PackedDib** image = nullptr;
  bool calibrated = false;
};

// The open windows EDF may take: those whose image has 24 bits per pixel.
inline std::vector<EdfOpenImage> EdfCandidates(const std::vector<EdfOpenImage>& windows) {
  std::vector<EdfOpenImage> out;
  for (const EdfOpenImage& w : windows)
    if (w.image && *w.image && (*w.image)->biBitCount == 24) out.push_back(w);
  return out;
}
// At least two of them.
inline bool CanRunEdfOnOpenImages(const std::vector<EdfOpenImage>& windows) {
  return EdfCandidates(windows).size() >= 2;
}

// One entry of the thumbnail browser's list as a browser job reads it.
struct EdfBrowserEntry {
  std::string path;
  std::string linkTarget;  // used instead of path when not empty
  bool selected = false;
};
