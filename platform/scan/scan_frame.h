#pragma once
// Turns the frames a SANE device sends into one packed DIB: grey 1, 8 and 16
// bits, RGB 8 and 16 bits, in one pass or as separate red, green and blue
// frames; lines may be unknown beforehand (hand scanners). Parameters come
// from the device and are checked before anything is allocated.
//
// The DIB: grey 8 bits as an 8-bit image with a grey ramp; grey 1 bit as the
// same (white 255, black 0); RGB 8 bits as 24 bits; grey and RGB 16 bits as
// 48 bits (grey repeated in B, G and R).
#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dib.h"

namespace scan {

class ScanImageAssembler {
 public:
  // Starts the next frame of the image; false (and why) when the parameters
  // cannot be taken: unknown format or depth, widths that disagree, a size
  // beyond what an image may have, a colour frame given twice.
  bool BeginFrame(const SANE_Parameters& params, std::string* error);
  // Adds bytes of the current frame; false when the frame grows beyond its
  // announced or largest size (in pixels and in bytes).
  bool Append(const uint8_t* data, size_t length, std::string* error);
  // The finished image (malloc'd; std::free), with the resolution in pixels
  // per metre when `dpi` is above 0; null (and why) when frames are missing
  // or no whole line arrived.
  PackedDib* Finish(double dpi, std::string* error);

 private:
  struct Plane {
    bool present = false;
    std::vector<uint8_t> bytes;
  };
  bool started_ = false;
  bool threePass_ = false;
  int depth_ = 0;
  int width_ = 0;
  int bytesPerLine_ = 0;
  int lines_ = -1;  // -1 unknown
  uint64_t frameBytes_ = 0;  // most the current frame keeps
  uint64_t received_ = 0;    // what the current frame has sent so far
  int current_ = -1;  // plane being filled: 0 grey/rgb or red, 1 green, 2 blue
  bool rgb_ = false;
  Plane planes_[3];
};

}  // namespace scan
