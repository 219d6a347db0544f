// The update manifest reader and the version rules on arbitrary bytes: the
// first bytes name the running version and a pattern, the rest is the
// manifest. Nothing may crash or run away, a chosen patch always has a
// 32-character MD5 and a name, and the version order never holds both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include "app/shell/engine/updater/update_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut1 = all.find('\n');
  // Running versions are short (the program's own is 17 characters); the
  // pattern walk grows with the number of ways a long one could be split.
  const std::string_view version = all.substr(0, std::min<size_t>(cut1, 24));
  const std::string_view rest = cut1 == std::string_view::npos ? std::string_view() : all.substr(cut1 + 1);
  const size_t cut2 = rest.find('\n');
  const std::string_view pattern = rest.substr(0, std::min<size_t>(cut2, 64));
  const std::string_view manifest = cut2 == std::string_view::npos ? std::string_view() : rest.substr(cut2 + 1);

  nxupdate::MatchVersionPattern(pattern, version);
  if (nxupdate::ParseVersionCompare(version, pattern) && nxupdate::ParseVersionCompare(pattern, version))
    std::abort();
  const nxupdate::UpdateManifest m = nxupdate::ReadManifest(manifest, version);
  if (!m.patchSetup.empty() && m.patchMd5.size() < 32) std::abort();
  if (!m.loaded && (!m.ver.empty() || !m.patchSetup.empty())) std::abort();
  return 0;
}
