// Data the capture engine reads from outside: overlay records from the
// settings file and device ids handed back by callers. The first byte picks
// the reader; the rest is its input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/framix/device_list.h"
#include "platform/framix/marker_store.h"
#include "platform/framix/wide_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  ++data;
  --size;
  if (which == 0) {
    if (auto r = framix::DecodeMarkerGeo(data, size)) {
      if (r->type < 0 || r->type > 5 || r->flags > 1) std::abort();
    }
  } else if (which == 1) {
    if (auto r = framix::DecodeMarkerTxt(data, size)) {
      if (r->position < 1 || r->position > 4 || r->fontSize < 0 || r->fontSize > 4 || r->dateTime < 0 ||
          r->dateTime > 3)
        std::abort();
    }
  } else {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::u16string id = framix::WideFromUtf8(text);
    if (auto node = framix::VideoNodeFromId(id)) {
      // An id may only ever name a video node.
      if (!framix::IsVideoNodeName(*node)) std::abort();
    }
    if (framix::Utf8FromWide(framix::WideFromUtf8(framix::Utf8FromWide(id))) != framix::Utf8FromWide(id)) std::abort();
  }
  return 0;
}
