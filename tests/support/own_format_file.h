#pragma once
// Own-format (.zvq) files as the microscopy edition writes them: its plain
// and JPEG kinds always end with a layer block, one without layers too.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/view/engine/zvq_file.h"

namespace cxtest {

// The layer block of a document without layers: newest version, no
// layers, no current layer, no calibration.
inline std::vector<uint8_t> EmptyLayerBlob() {
  std::vector<uint8_t> b(56, 0);
  std::memcpy(b.data(), kLayerBlobSignatureV5, 16);
  const int32_t noCurrentLayer = -1;
  std::memcpy(b.data() + 40, &noCurrentLayer, 4);
  SealLayerBlob(b);
  return b;
}

}  // namespace cxtest
