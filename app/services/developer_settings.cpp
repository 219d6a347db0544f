/*
 * Holds the process-wide developer switches and the functions that convert between them and dialog
 * values. The functions store nothing, so a caller has to assign the result itself.
 */
#include "app/services/developer_settings.h"

#include <algorithm>

uint32_t pipelineFlags = 0xFFFFFFFFu;
int32_t demosaicMethod = 0;
bool rtpOverRtsp = false;

uint32_t PipelineFlagsFromBoxes(bool whiteBalance, bool curve, bool matrix) {
  uint32_t flags = 0xFFFFFFFFu;
  if (!whiteBalance) flags &= ~kPipelineWhiteBalance;
  // Clearing the curve alone gives 0xFFFFFFF9, with both of its bits off.
  if (!curve) flags &= ~kPipelineCurve;
  if (!matrix) flags &= ~kPipelineMatrix;
  return flags;
}

bool PipelineWhiteBalance(uint32_t flags) { return (flags & kPipelineWhiteBalance) != 0; }
bool PipelineCurve(uint32_t flags) { return (flags & kPipelineCurve) != 0; }
bool PipelineMatrix(uint32_t flags) { return (flags & kPipelineMatrix) != 0; }

uint32_t FrameRateEditValue(const std::string& text, uint32_t lo, uint32_t hi, uint32_t fallback) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return std::clamp(fallback, lo, hi);
  uint64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::clamp(fallback, lo, hi);
    // Capping at each digit keeps v * 10 within 64 bits however long the text is: "99999999999"
    // stays at 4294967295 and then becomes hi.
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[i] - '0'), 0xFFFFFFFFull);
  }
  return std::clamp(static_cast<uint32_t>(v), lo, hi);
}
