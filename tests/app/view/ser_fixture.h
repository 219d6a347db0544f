#pragma once
// A small grey SER file for tests: 8 x 8 frames of 8 bits, frame f filled
// with the value 10 + f; `truncate` cuts the last 10 bytes off.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/view/engine/ser_file.h"

namespace cxtest {

inline std::string GreySerBytes(int32_t frames, int32_t colourId = 0, bool truncate = false) {
  SerHeader h{};
  std::memcpy(h.fileId, "LUCAM-RECORDER", 14);
  h.colourId = colourId;
  h.width = 8;
  h.height = 8;
  h.bitsPerSample = 8;
  h.frameCount = frames;
  std::string s(reinterpret_cast<const char*>(&h), sizeof h);
  for (int f = 0; f < frames; ++f) s += std::string(64, char(10 + f));
  if (truncate) s.resize(s.size() - 10);
  return s;
}

}  // namespace cxtest
