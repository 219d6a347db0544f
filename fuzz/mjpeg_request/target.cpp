// Requests the broadcast server reads from the network, in the pieces TCP
// happens to deliver them (the first byte sets the piece size). However the
// bytes are cut, the request is decided the same way, by its head alone,
// and stays decided.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/framix/mjpeg_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using framix::ViewerRequest;
  if (size < 1) return 0;
  const size_t piece = 1 + data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  --size;

  ViewerRequest whole;
  const ViewerRequest::State all = whole.Feed(bytes, size);
  ViewerRequest pieces;
  for (size_t at = 0; at < size; at += piece) {
    const ViewerRequest::State before = pieces.state();
    const ViewerRequest::State after = pieces.Feed(bytes + at, std::min(piece, size - at));
    if (before != ViewerRequest::kIncomplete && after != before) std::abort();
  }
  if (pieces.state() != all) std::abort();

  const std::string_view text(bytes, size);
  const size_t end = text.find("\r\n\r\n");
  ViewerRequest::State want = ViewerRequest::kIncomplete;
  if (end != std::string_view::npos && end + 4 <= framix::kMaxViewerRequest)
    want = text.substr(0, 4) == "GET " ? ViewerRequest::kStream : ViewerRequest::kMethodNotAllowed;
  else if (size >= framix::kMaxViewerRequest)
    want = ViewerRequest::kTooLong;
  if (all != want) std::abort();
  return 0;
}
