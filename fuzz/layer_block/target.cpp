// The layer block reader on arbitrary layer data. The first byte picks the
// version (1 to 5); the rest follows the header, and the size field and the
// digest are computed here so that mutations reach the layer parts and the
// shape records instead of stopping at the digest. Whatever it reads must
// draw, measure and lay out without fault, and a document it accepted must
// write a block that reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/recording_canvas.h"
#include "app/services/md5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const int version = 1 + data[0] % 5;
  std::vector<uint8_t> block(36 + size - 1);
  std::memcpy(block.data(), kLayerBlobSignatures[version - 1], 16);
  const uint32_t total = uint32_t(block.size());
  std::memcpy(block.data() + 32, &total, 4);
  if (size > 1) std::memcpy(block.data() + 36, data + 1, size - 1);
  Md5Digest(block.data() + 32, block.size() - 32, block.data() + 16);

  LayerDocument doc(0x1234);
  doc.CreateSelection();
  doc.imageBounds = RECT{0, 0, 4000, 3000};
  doc.selection->zoomNumerator = 3;
  doc.selection->zoomDenominator = 2;
  if (!ReadLayerBlob(doc, block.data(), block.size())) return 0;

  RecordingCanvas dc;
  PaintLayersGdi(&doc, &dc, false, 12, 0);
  for (const auto& layer : doc.layers) {
    for (int32_t i = 0; i < layer->ShapeCount(); ++i) {
      Shape* s = layer->ShapeAt(i);
      s->LayoutLabelGdi(dc);
      s->HitTest(POINT{100, 100});
      s->DrawHandlesGdi(dc);
      MeasurementRow row;
      BuildMeasurementRow(layer.get(), i, row);
      PropertyRows rows;
      rows.request = kRowsStyle | kRowsGeometry | kRowsCalc;
      s->FillPropertyRows(rows);
      ShapeGeometry g;
      s->GetGeometry(g);
    }
  }
  std::vector<uint8_t> first, second;
  if (!WriteLayerBlob(doc, first, 0, 0)) std::abort();
  LayerDocument again(0x5678);
  if (!ReadLayerBlob(again, first.data(), first.size())) std::abort();
  if (!WriteLayerBlob(again, second, 0, 0) || second != first) std::abort();
  return 0;
}
