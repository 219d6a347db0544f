#pragma once
// Helpers of the layer library's tests: a receiver that records every
// notification the application callback hears, and a fresh document with
// the built-in units and defaults.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/unit_table.h"

struct RecordedNotification {
  int32_t code;
  WindowHandle view;
  void* argument;
  // Shape index of a one-shape change list (codes 10 to 13, 16), else -1.
  int32_t shapeIndex;
  // Length of the change list (codes 10 to 13, 16), else -1. The list itself
  // lives only while the notification is delivered.
  int32_t listCount = -1;
};

// Installs itself as the application's callback for its lifetime.
class NotificationRecorder {
 public:
  NotificationRecorder();
  ~NotificationRecorder();
  std::vector<RecordedNotification> received;
  std::vector<int32_t> Codes() const;
  void Clear() { received.clear(); }
};

// Built-in units (pixel current, degrees), built-in defaults, 96 DPI, no
// hooks; call at the start of each test.
void ResetLayerLibrary();

// A document of view window `owner` with a selection of the given zoom and
// image bounds, and one layer (current).
std::unique_ptr<LayerDocument> MakeTestDocument(WindowHandle owner = 0x1000, RECT bounds = {0, 0, 1000, 800},
                                                int32_t zoomNumerator = 1, int32_t zoomDenominator = 1);

// Sets the calibration (pixels per metre) without notifying and makes unit
// slot `unit` current (3: millimetre of the built-in table).
void Calibrate(LayerDocument& document, double pixelsPerMetre, int32_t unit);
