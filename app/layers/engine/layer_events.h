#pragma once
// The notification hub of layer changes with a document: the measurement
// panes hear a code first (layer list, measurement sheet, property grid, in
// that order), then the application's callback with the document's view.
// While notifications are suspended nothing is passed on.
//
// UI thread only.
#include <cstdint>
#include <functional>

#include "app/layers/engine/layer_notify.h"

class LayerDocument;

// Notification codes.
inline constexpr int32_t kLayerCodeAllDeleted = 0;
inline constexpr int32_t kLayerCodeCreated = 1;
inline constexpr int32_t kLayerCodeLoaded = 2;
inline constexpr int32_t kLayerCodeCalibration = 3;
inline constexpr int32_t kLayerCodeImageBounds = 4;
inline constexpr int32_t kLayerCodeLayerAdded = 5;
inline constexpr int32_t kLayerCodeLayerRemoved = 6;
inline constexpr int32_t kLayerCodeLayerVisible = 7;
inline constexpr int32_t kLayerCodeCurrentLayer = 8;
inline constexpr int32_t kLayerCodeShapeOrder = 9;
inline constexpr int32_t kLayerCodeShapeRemoved = 11;
inline constexpr int32_t kLayerCodeGeometry = 12;
inline constexpr int32_t kLayerCodeStyle = 13;
inline constexpr int32_t kLayerCodeSelection = 14;
inline constexpr int32_t kLayerCodeShapeName = 16;
inline constexpr int32_t kLayerCodeGeneralOptions = 20;
inline constexpr int32_t kLayerCodeAllAngles = 21;
inline constexpr int32_t kLayerCodeShifted = 23;

// One receiver per pane; an empty function is a pane that does not exist.
struct LayerPaneReceivers {
  std::function<void(LayerDocument* document, int32_t code)> layerList;
  std::function<void(LayerDocument* document, int32_t code, void* argument)> sheet;
  std::function<void(int32_t code)> propertyGrid;
  // The panes rebuild for a newly active document (no code is sent).
  std::function<void(LayerDocument* document)> activated;
};
void SetLayerPaneReceivers(LayerPaneReceivers receivers);
// The receivers now installed (each pane fills in its own).
const LayerPaneReceivers& GetLayerPaneReceivers();

// Passes a code about `document` (or none) to the panes and the callback;
// code 2 makes the document the active one. Returns the callback's result.
intptr_t NotifyLayerChange(LayerDocument* document, int32_t code, void* argument);

// Makes the document of a view the active one and shows its handles.
void SetActiveLayerDocument(WindowHandle view);
// Empties a document in place: code 0, then code 1.
void ClearLayerDocument(LayerDocument* document);

// The image views hear the codes of their own document through a hook the
// view side installs (the application's callback passes them on).
using LayerViewEventFn = void (*)(WindowHandle view, int32_t code);
void SetLayerViewEventHook(LayerViewEventFn hook);
void PassLayerEventToView(WindowHandle view, int32_t code);
