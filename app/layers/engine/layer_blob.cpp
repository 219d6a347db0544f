/*
 * Turns a document's layers into one self-checking block of bytes and back. Writing builds the
 * whole block in memory, because the size and digest near its start depend on everything after
 * them. Reading checks signature, size and digest in that order, parses into separate layers, and
 * only then replaces those of the document. The stream variants wrap the memory ones, so both
 * paths share the same checks.
 */
#include "app/layers/engine/layer_blob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/shape_factory.h"
#include "app/services/md5.h"

const uint8_t kLayerBlobSignatures[5][16] = {
    {0x90, 0x53, 0xa2, 0xa5, 0x9a, 0xc8, 0x56, 0x47, 0xa9, 0xce, 0x03, 0xa8, 0xf4, 0x2b, 0x2e, 0x6a},
    {0x8a, 0x3e, 0x26, 0x26, 0x15, 0xf6, 0x65, 0x4f, 0x87, 0x68, 0xc7, 0xd7, 0xda, 0x92, 0xe9, 0x08},
    {0x4b, 0x96, 0x6d, 0xdc, 0x6c, 0x6e, 0x0c, 0x45, 0x88, 0xb6, 0xa9, 0x3c, 0x52, 0x44, 0x29, 0x48},
    {0xd3, 0x69, 0xa4, 0x10, 0x42, 0x37, 0x39, 0x47, 0x95, 0x6a, 0x0e, 0x2d, 0x8a, 0x55, 0x53, 0xba},
    {0xe1, 0x02, 0xa1, 0x2e, 0xcf, 0x6b, 0xae, 0x4f, 0x90, 0xa7, 0x72, 0x08, 0x80, 0x5e, 0xad, 0xe6},
};

bool WriteLayerBlob(const LayerDocument& d, std::vector<uint8_t>& out, int32_t dx, int32_t dy) {
  out.clear();
  RecordWriter w(out);
  w.Bytes(kLayerBlobSignatures[4], 16);
  out.resize(32, 0);  // digest, filled in last
  // Placeholder for the block size at offset 32, patched once all layers are written.
  w.U32(0);
  w.I32(int32_t(d.layers.size()));
  w.I32(d.currentIndex);
  w.I32(d.reserved);
  w.F64(d.calibration);
  for (const auto& layer : d.layers) layer->Write(w, dx, dy);
  // Checked before the cast below, which would silently cut a larger size to 32 bits.
  if (out.size() > std::numeric_limits<uint32_t>::max()) {
    out.clear();
    return false;
  }
  // The size must be patched before hashing, since the digest covers bytes 32 to the end and so
  // includes it.
  w.PatchU32(32, uint32_t(out.size()));
  Md5Digest(out.data() + 32, out.size() - 32, out.data() + 16);
  return true;
}

// Serialises the whole document just to measure it, so it costs as much as a write; 0 means the
// block would not fit.
uint32_t GetLayerBlobSize(const LayerDocument& d) {
  std::vector<uint8_t> block;
  return WriteLayerBlob(d, block, 0, 0) ? uint32_t(block.size()) : 0;
}

bool WriteLayerBlobToStream(const LayerDocument& d, FILE* stream) {
  std::vector<uint8_t> block;
  if (!stream || !WriteLayerBlob(d, block, 0, 0)) return false;
  return std::fwrite(block.data(), 1, block.size(), stream) == block.size();
}

namespace {

// kBroken gives up the whole block; a refused record is only counted and does not lead to it.
enum class ParseResult { kOk, kBroken };

// Reads one layer part into `layer`; `refused` counts skipped records.
ParseResult ReadLayerPart(RecordReader& in, int32_t version, CLayer& layer, int& refused) {
  int32_t count = 0, visible = 1;
  if (!in.ReadI32(count) || !in.ReadI32(visible) || count < 0) return ParseResult::kBroken;
  layer.visible = visible ? 1 : 0;
  if (version >= 3) {
    char16_t name[64];
    if (!in.ReadChar16(name, 64)) return ParseResult::kBroken;
    // A stored name may fill all 64 units without a terminator, so at most 63 are kept.
    name[63] = 0;
    layer.SetName(FixedText(name));
  } else {
    uint8_t name[64];
    if (!in.ReadBytes(name, 64)) return ParseResult::kBroken;
    name[63] = 0;
    if (name[0]) layer.SetName(WideFromCp1252(name, 64));
    // These bytes must be consumed, or the first shape record would be read from the wrong
    // position.
    if (version == 1 && !in.Skip(212)) return ParseResult::kBroken;
  }
  for (int32_t i = 0; i < count; ++i) {
    ShapeReadResult r = CreateShapeFromRecord(in, version);
    if (r.status == ShapeReadStatus::kBroken) return ParseResult::kBroken;
    if (r.status == ShapeReadStatus::kRefused) {
      ++refused;
      continue;
    }
    Shape* s = r.shape.get();
    // The plain back pointer stays valid when the layer list is moved, because each layer is its
    // own heap object.
    s->layer = &layer;
    s->label = FixLabelType(s->GetKind(), s->label);
    layer.shapes.push_back(std::move(r.shape));
  }
  return ParseResult::kOk;
}

}  // namespace

bool ReadLayerBlob(LayerDocument& d, const uint8_t* data, size_t length) {
  if (!data || length < 16) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  // 0 means no match; otherwise the table index plus one, so the last signature gives version 5.
  int version = 0;
  for (int v = 0; v < 5; ++v)
    if (std::memcmp(data, kLayerBlobSignatures[v], 16) == 0) version = v + 1;
  if (!version) {
    LayerMessage(kLayerErrorFile, LayerMessageKind::kError);
    return false;
  }
  // The size field is trusted only within the bytes actually given.
  const size_t header = version == 5 ? kLayerBlobHeaderV5 : kLayerBlobHeaderOld;
  if (length < 36) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  // Little-endian: bytes 38 00 00 00 (hex) give 56, the size of a version 5 block without layers.
  const uint32_t size = uint32_t(data[32]) | uint32_t(data[33]) << 8 | uint32_t(data[34]) << 16 | uint32_t(data[35]) << 24;
  // The lower bound also keeps size - 32 below from wrapping around.
  if (size < header || size > length) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  uint8_t digest[16];
  Md5Digest(data + 32, size - 32, digest);
  if (std::memcmp(digest, data + 16, 16) != 0) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }

  // Everything is read into new layers first: a block that turns out broken
  // leaves the document as it was.
  RecordReader in(data, size);
  in.Seek(36);
  int32_t layerCount = 0, current = -1, reserved = 0;
  // Blocks before version 5 carry no calibration, so the document keeps its own.
  double calibration = d.calibration;
  bool ok = in.ReadI32(layerCount) && in.ReadI32(current) && in.ReadI32(reserved) && layerCount >= 0 && current >= -1;
  if (ok && version == 5) ok = in.ReadF64(calibration);
  std::vector<std::unique_ptr<CLayer>> layers;
  int refused = 0;
  for (int32_t i = 0; ok && i < layerCount; ++i) {
    auto layer = std::make_unique<CLayer>(&d, u"");
    if (ReadLayerPart(in, version, *layer, refused) != ParseResult::kOk) ok = false;
    else layers.push_back(std::move(layer));
  }
  if (!ok) {
    layers.clear();
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  if (refused) LayerMessage(kLayerErrorFile, LayerMessageKind::kError);

  // The earlier state is restored afterwards, so a caller that had already suspended notifications
  // stays suspended.
  const bool wasSuspended = LayerNotificationsSuspended();
  SuspendLayerNotifications(true);
  d.DeleteAllLayers();
  d.layers = std::move(layers);
  d.reserved = reserved;
  d.calibration = calibration;
  // An index outside the list, such as 3 with two layers, selects no layer instead of failing the
  // load.
  if (current >= 0 && current < int32_t(d.layers.size())) {
    d.currentIndex = current;
    d.currentLayer = d.layers[size_t(current)].get();
  } else {
    d.currentIndex = -1;
    d.currentLayer = nullptr;
  }
  SuspendLayerNotifications(wasSuspended);
  d.Repaint();
  NotifyLayerChange(&d, kLayerCodeLoaded, &d);
  return true;
}

bool ReadLayerBlobFromStream(LayerDocument& d, FILE* f) {
  if (!f) return false;
  uint8_t head[36];
  if (std::fread(head, 1, 36, f) != 36) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  const uint32_t size = uint32_t(head[32]) | uint32_t(head[33]) << 8 | uint32_t(head[34]) << 16 | uint32_t(head[35]) << 24;
  // Room left in the file: its length minus the position, checked before
  // anything is allocated.
  struct stat st {};
  const long pos = std::ftell(f);
  // The first test keeps size - 36 from wrapping. With a 1000-byte file and a 500-byte block at
  // 200, the position is now 236, leaving 764 bytes for the 464 still needed.
  if (size < 36 || pos < 0 || fstat(fileno(f), &st) != 0 || uint64_t(st.st_size) < uint64_t(pos) ||
      uint64_t(st.st_size) - uint64_t(pos) < uint64_t(size) - 36) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  std::vector<uint8_t> block(size);
  std::memcpy(block.data(), head, 36);
  if (size > 36 && std::fread(block.data() + 36, 1, size - 36, f) != size - 36) {
    LayerMessage(kLayerErrorData, LayerMessageKind::kError);
    return false;
  }
  return ReadLayerBlob(d, block.data(), block.size());
}
