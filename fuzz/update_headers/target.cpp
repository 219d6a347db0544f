// The updater's reading of answer headers from the update server (anyone on
// the way to it, as far as the transfer layer knows): header lines, one per
// input line, then the answer's status and length in the first bytes. The
// range must be read as the exact decimal number the header holds, and a body
// may only continue a partial file at exactly the offset asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/shell/engine/updater/update_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  uint64_t offset;
  uint16_t status;
  int16_t length;
  std::memcpy(&offset, data, 8);
  std::memcpy(&status, data + 8, 2);
  std::memcpy(&length, data + 10, 2);
  offset %= 1000000;  // a partial file of up to a megabyte
  std::string_view text(reinterpret_cast<const char*>(data + 12), size - 12);

  nxupdate::ResponseHeaders headers;
  bool afterStatusLine = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    nxupdate::TakeResponseHeaderLine(line, &headers);
    if (line.substr(0, 5) == "HTTP/") afterStatusLine = headers.contentRange.empty();
  }
  if (!afterStatusLine) std::abort();
  const std::string& range = headers.contentRange;
  if (!range.empty() && (range.front() == ' ' || range.front() == '\t' || range.back() == '\r' || range.back() == '\n'))
    std::abort();

  if (const auto start = nxupdate::RangeStart(range)) {
    // The number read is the digits written: "bytes " + decimal + '-'.
    const std::string again = "bytes " + std::to_string(*start) + "-";
    const size_t digits = range.find('-', 6);
    if (digits == std::string::npos) std::abort();
    std::string_view written(range.data() + 6, digits - 6);
    while (written.size() > 1 && written.front() == '0') written.remove_prefix(1);
    if (std::string_view(again).substr(6, again.size() - 7) != written) std::abort();
  }

  const nxupdate::BodyDecision d = nxupdate::DecideDownloadBody(offset, status, length, headers);
  if (d == nxupdate::BodyDecision::kContinue && offset > 0 &&
      (status != 206 || length <= 0 || nxupdate::RangeStart(range) != offset))
    std::abort();
  if (d == nxupdate::BodyDecision::kContinue && offset == 0 && (status != 200 || length <= 0)) std::abort();
  if (d == nxupdate::BodyDecision::kReplace && (offset == 0 || status != 200)) std::abort();
  if (nxupdate::AcceptManifestAnswer(status, length) && (status != 200 || length <= 0)) std::abort();
  return 0;
}
