// Shapes pasted from the clipboard: any bytes behind the format's name. The
// name is put in front here so that mutations reach the count and the
// records. What is rebuilt must paste into a layer, draw, measure and copy
// again, and the copy must rebuild to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/shape_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(kShapeClipboardFormat, kShapeClipboardFormat + sizeof(kShapeClipboardFormat));
  bytes.insert(bytes.end(), data, data + size);
  auto shapes = DecodeShapeClipboard(bytes.data(), bytes.size());

  LayerDocument doc(0x1234);
  doc.CreateSelection();
  doc.imageBounds = RECT{0, 0, 640, 480};
  CLayer* layer = doc.AddLayer(u"paste");
  const int32_t added = AppendPastedShapes(layer, std::move(shapes));
  if (added != layer->ShapeCount() || size_t(added) != doc.selection->selected.size()) std::abort();

  RecordingCanvas dc;
  PaintLayersGdi(&doc, &dc, false, 12, 0);
  for (int32_t i = 0; i < layer->ShapeCount(); ++i) {
    MeasurementRow row;
    BuildMeasurementRow(layer, i, row);
    layer->ShapeAt(i)->LayoutLabelGdi(dc);
  }
  const std::vector<uint8_t> first = EncodeShapeClipboard(doc.selection->selected);
  auto again = DecodeShapeClipboard(first.data(), first.size());
  std::vector<Shape*> raw;
  for (auto& s : again) raw.push_back(s.get());
  if (EncodeShapeClipboard(raw) != first) std::abort();
  layer->DeleteSelection(false, false);
  if (layer->ShapeCount() != 0) std::abort();
  return 0;
}
