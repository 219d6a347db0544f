#pragma once
// Shapes on the clipboard: the bytes of the private format (its name
// string with NUL, an i32 count, then each shape's record in selection
// order, unshifted), and the Edit operations of a layer that use them
// (copy, paste, select all, delete the selection).
//
// The clipboard itself is the window side's: it installs a port that puts
// and gets the bytes under the format's name. UI thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/layers/engine/shape.h"

class CLayer;
class LayerSelection;

// The format's name, also the first 39 bytes of the data (with its NUL).
inline constexpr char kShapeClipboardFormat[] = "{B939DD61-0BE0-45aa-8801-4B731FD1F92C}";
inline constexpr size_t kShapeClipboardHeader = sizeof(kShapeClipboardFormat) + 4;  // 43
// Records on the clipboard have the current layout.
inline constexpr int32_t kShapeClipboardRecordVersion = 4;

// The data for these shapes. A shape that cannot be stored (one still being
// placed) is left out and not counted. Empty when no shape is stored.
std::vector<uint8_t> EncodeShapeClipboard(const std::vector<Shape*>& shapes);

// Rebuilds the shapes of clipboard data, reading only inside `size` bytes.
// Wrong or missing name: nothing. A record that is refused (unknown type,
// bad data) is skipped and the next is read at its start + size; a size
// field that does not fit (below the record's own fields or past the data)
// or a count larger than the data holds ends the reading with what was read.
std::vector<std::unique_ptr<Shape>> DecodeShapeClipboard(const uint8_t* data, size_t size);

// The clipboard as the window side offers it.
struct ShapeClipboardPort {
  // Replaces the clipboard's content with the data; false when it cannot.
  std::function<bool(const std::vector<uint8_t>& data)> put;
  // The data when the clipboard offers the format; false otherwise.
  std::function<bool(std::vector<uint8_t>& data)> get;
  // Whether the clipboard offers the format (Paste's enable rule).
  std::function<bool()> offers;
};
void SetShapeClipboardPort(ShapeClipboardPort port);
bool ShapeClipboardOffersShapes();

// Copies the selected shapes of a selection (nothing when none is selected
// or none can be stored); true when the clipboard took them.
bool CopyShapesToClipboard(const LayerSelection* selection);
// Appends the clipboard's shapes to a layer, selects just them and announces
// them (code 10 with their indices, then 14); returns how many were added.
int32_t PasteShapesFromClipboard(CLayer* layer);
// Appends already rebuilt shapes as a paste does.
int32_t AppendPastedShapes(CLayer* layer, std::vector<std::unique_ptr<Shape>> shapes);
