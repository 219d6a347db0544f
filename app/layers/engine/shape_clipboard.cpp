/*
 * Packs a layer's selected shapes into one byte block, rebuilds shapes from such a block, and
 * builds the layer's edit commands on both. A copy runs from the selection through the encoder to
 * the installed port; a paste runs from the port through the decoder to the append step, which
 * hands the shapes to the layer. The port is shared by the whole process, and copy and paste do
 * nothing until it is installed. The selection holds plain pointers to shapes the layers own, so
 * the order of selecting, clearing and erasing matters.
 */
#include "app/layers/engine/shape_clipboard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "app/layers/engine/layer_defaults.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/record_io.h"
#include "app/layers/engine/shape_factory.h"

namespace {

// Built on first use, so it can be installed during static initialization; its functions stay
// empty until then.
ShapeClipboardPort& Port() {
  static ShapeClipboardPort port;
  return port;
}

void NotifySelection(LayerDocument* d) {
  // The handle value itself travels in the pointer argument, 0 without a selection, so receivers
  // must not dereference it.
  const WindowHandle owner = d->selection ? d->selection->owner : 0;
  NotifyLayerChange(d, kLayerCodeSelection, reinterpret_cast<void*>(owner));
}

}  // namespace

std::vector<uint8_t> EncodeShapeClipboard(const std::vector<Shape*>& shapes) {
  std::vector<uint8_t> data;
  RecordWriter out(data);
  out.Bytes(kShapeClipboardFormat, sizeof(kShapeClipboardFormat));
  const size_t countAt = out.Position();
  // Placeholder at offset 39, patched once the number of stored shapes is known.
  out.I32(0);
  uint32_t count = 0;
  for (const Shape* s : shapes) {
    if (!s) continue;
    const size_t before = out.Position();
    // A shape that is still being placed writes nothing usable: it stays
    // behind, and the count covers only the records that follow.
    if (!s->Write(out, 0, 0)) {
      // Cuts off anything the failed Write appended, so the next record directly follows the last
      // good one.
      data.resize(before);
      continue;
    }
    ++count;
  }
  // Returns no bytes instead of a bare header, which lets the copy stop before it touches the
  // port.
  if (count == 0) return {};
  out.PatchU32(countAt, count);
  return data;
}

std::vector<std::unique_ptr<Shape>> DecodeShapeClipboard(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<Shape>> shapes;
  if (!data || size < kShapeClipboardHeader) return shapes;
  if (std::memcmp(data, kShapeClipboardFormat, sizeof(kShapeClipboardFormat)) != 0) return shapes;
  RecordReader in(data, size);
  in.Skip(sizeof(kShapeClipboardFormat));
  int32_t count = 0;
  if (!in.ReadI32(count)) return shapes;
  // The count is only an upper limit: a negative one reads nothing, and 1000 with two records
  // present stops after two. Each record that is not broken consumes at least 8 bytes, so the loop
  // ends.
  for (int32_t i = 0; i < count && in.Remaining() > 0; ++i) {
    ShapeReadResult r = CreateShapeFromRecord(in, kShapeClipboardRecordVersion);
    if (r.status == ShapeReadStatus::kBroken) break;
    // A refused record leaves the reader at its start + size: the next one.
    if (r.status == ShapeReadStatus::kRefused || !r.shape) continue;
    shapes.push_back(std::move(r.shape));
  }
  return shapes;
}

void SetShapeClipboardPort(ShapeClipboardPort port) { Port() = std::move(port); }

bool ShapeClipboardOffersShapes() { return Port().offers && Port().offers(); }

bool CopyShapesToClipboard(const LayerSelection* selection) {
  if (!selection || selection->selected.empty() || !Port().put) return false;
  std::vector<uint8_t> data;
  try {
    data = EncodeShapeClipboard(selection->selected);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (data.empty()) return false;
  return Port().put(data);
}

int32_t AppendPastedShapes(CLayer* layer, std::vector<std::unique_ptr<Shape>> shapes) {
  if (!layer || shapes.empty()) return 0;
  LayerDocument* d = layer->document;
  LayerSelection* sel = d ? d->selection.get() : nullptr;
  if (sel) sel->SelectShape(nullptr, true, false);
  std::vector<int32_t> indices;
  indices.reserve(shapes.size());
  for (auto& s : shapes) {
    // Taken before the push, so it is the new shape's own index: a layer of 5 given two shapes
    // lists 5 and 6.
    indices.push_back(layer->ShapeCount());
    AttachShapeToLayer(s.get(), layer);
    layer->shapes.push_back(std::move(s));
    // The move has emptied s, so the pointer comes from the layer.
    if (sel) sel->SelectShape(layer->shapes.back().get(), false, true);
  }
  // The list points into a local vector and is valid only during the notification.
  ChangeList list{int32_t(indices.size()), layer->IndexInDocument(), indices.data()};
  NotifyLayerChange(d, kLayerCodeShapesAdded, &list);
  if (d) {
    NotifySelection(d);
    d->CallModified();
    d->Repaint();
  }
  return int32_t(indices.size());
}

int32_t PasteShapesFromClipboard(CLayer* layer) {
  if (!layer || !Port().get) return 0;
  std::vector<uint8_t> data;
  if (!Port().get(data)) return 0;
  std::vector<std::unique_ptr<Shape>> shapes;
  try {
    shapes = DecodeShapeClipboard(data.data(), data.size());
  } catch (const std::bad_alloc&) {
    // Out of memory while rebuilding: nothing is added.
    return 0;
  }
  return AppendPastedShapes(layer, std::move(shapes));
}

// ---------------------------------------------------------------------------
// Layer edit commands.

void CLayer::SelectAll() {
  if (!document || !document->selection) return;
  LayerSelection* sel = document->selection.get();
  std::vector<Shape*> before = sel->selected;
  sel->selected.clear();
  for (const auto& s : shapes) sel->selected.push_back(s.get());
  std::vector<Shape*> after = sel->selected;
  // Sorted copies make the comparison ignore order: going from {B, A} to {A, B} sends no
  // notification.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  if (before == after) return;
  NotifySelection(document);
  if (!sel->selected.empty()) NotifyLayerChange(document, kLayerCodeSelectionNotEmpty, nullptr);
  document->Repaint();
}

void CLayer::DeleteSelection(bool copyFirst, bool confirm) {
  if (!document || !document->selection || document->selection->selected.empty()) return;
  LayerSelection* sel = document->selection.get();
  if (confirm && !LayerMessage("ids_layerdll_removeitem", LayerMessageKind::kQuestion)) return;
  document->CallModified();
  // Copying reads the shapes through the selection, so it must precede the clearing and erasing
  // below.
  if (copyFirst) CopyShapesToClipboard(sel);
  RepaintSelection();
  // Only this layer's own shapes are deleted and listed; a selected shape of
  // another layer is not ours and is only deselected.
  std::vector<int32_t> indices;
  for (Shape* s : sel->selected) {
    const int32_t i = IndexOf(s);
    if (i >= 0) indices.push_back(i);
  }
  // Cleared before the erase, which destroys the shapes and would leave these pointers dangling.
  sel->selected.clear();
  std::vector<int32_t> order = indices;
  // Erasing from the highest index keeps the lower ones valid: for 1 and 3, erasing 1 first would
  // shift the old 4 into position 3. Duplicates are dropped so that no index is erased twice.
  std::sort(order.begin(), order.end(), std::greater<int32_t>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  for (int32_t i : order) shapes.erase(shapes.begin() + i);
  Repaint();
  if (indices.empty()) return;
  // The indices are positions from before the deletion, in selection order.
  ChangeList list{int32_t(indices.size()), IndexInDocument(), indices.data()};
  NotifyLayerChange(document, kLayerCodeShapeRemoved, &list);
}
