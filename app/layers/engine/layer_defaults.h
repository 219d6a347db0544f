#pragma once
// The "layerdll" values of the settings store: the default style of every
// shape kind, the general layer options and the measurement sheet columns,
// read with a default and limits per value (a value of the wrong type or
// size, or outside its limits, takes its default) and written back at exit.
#include <cstdint>
#include <string>

#include "app/layers/engine/layer_settings.h"

namespace reg {
class Key;
}
class Shape;
class CLayer;

// "SOFTWARE\<company>\<application>\layerdll".
std::string LayerDefaultsKeyPath(const std::string& company, const std::string& application);

// Reads every value into `d` (which holds the built-in defaults or the
// current values); `dpi` limits the column widths.
void LoadLayerDefaults(const reg::Key& key, LayerDefaultsData& d, int32_t dpi);
// Writes every value; false when the store could not be written.
bool SaveLayerDefaults(reg::Key& key, const LayerDefaultsData& d);

// Process-wide: load at start-up from the key under the registry identity
// (created when missing), save at exit. Nothing when the key cannot be made.
void LoadLayerDefaults(const std::string& company, const std::string& application);
void SaveLayerDefaults();
// The key the two above use, kept open for the process (null before the
// load or when it could not be made).
reg::Key* LayerDefaultsKey();

// Repaints every view with layers (after option changes).
void RedrawAllLayerViews();

// Makes the layer the shape's owner and fixes its label type for its kind.
void AttachShapeToLayer(Shape* shape, CLayer* layer);
