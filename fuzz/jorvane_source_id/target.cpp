// Source ids reach the network-camera SDK from the user (URLs, file names)
// and from the device list: only files and stream URLs may come out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/jorvane/jorvane_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string id(size / 2, u'\0');
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  if (auto t = jorvane::ParseSourceId(id)) {
    if (t->kind == jorvane::SourceTarget::Url) {
      const std::string& u = t->location;
      bool scheme = u.rfind("rtsp://", 0) == 0 || u.rfind("rtsps://", 0) == 0 || u.rfind("http://", 0) == 0 ||
                    u.rfind("https://", 0) == 0;
      // Scheme letters may be upper case; compare the lower-cased prefix.
      std::string lower = u.substr(0, 8);
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      scheme = scheme || lower.rfind("rtsp://", 0) == 0 || lower.rfind("rtsps://", 0) == 0 ||
               lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
      if (!scheme) std::abort();
      for (unsigned char c : u) {
        if (c < 0x21 || c == 0x7F) std::abort();
      }
    } else if (t->location.empty() || t->location[0] != '/') {
      std::abort();
    }
  }
  return 0;
}
