/*
 * Puts the layer library's global state back to known values and records its notifications for the
 * tests. The library calls the plain function Record, which forwards to the one recorder held in
 * g_recorder, so only one NotificationRecorder may live at a time. Tests reset the library first,
 * then build a document, and usually create the recorder last.
 */
#include "layer_test_support.h"

namespace {
NotificationRecorder* g_recorder = nullptr;

intptr_t Record(int32_t code, WindowHandle view, void* argument) {
  if (!g_recorder) return 0;
  int32_t shape = -1;
  int32_t count = -1;
  if ((code >= 10 && code <= 13) || code == 16) {
    const ChangeList* list = static_cast<const ChangeList*>(argument);
    // A list of several shapes keeps index -1; only its length is noted.
    if (list && list->count == 1 && list->shapeIndices) shape = list->shapeIndices[0];
    if (list) count = list->count;
  }
  g_recorder->received.push_back({code, view, argument, shape, count});
  return 0;
}
}  // namespace

NotificationRecorder::NotificationRecorder() {
  g_recorder = this;
  SetLayerEventCallback(&Record);
}

NotificationRecorder::~NotificationRecorder() {
  SetLayerEventCallback(nullptr);
  g_recorder = nullptr;
}

std::vector<int32_t> NotificationRecorder::Codes() const {
  std::vector<int32_t> codes;
  for (const auto& r : received) codes.push_back(r.code);
  return codes;
}

void ResetLayerLibrary() {
  // Each text key is returned as its own text, so tests can expect keys in unit strings.
  SetSystemUnits(UnitTable, nullptr, 0, [](const char* key) { return std::string(key); });
  UnitTable.current = 0;
  UnitTable.angleUnit = kAngleDegrees;
  SetLayerScreenDpi(96);
  LayerDefaults = BuiltInLayerDefaults(96);
  CreateLabelFont();
  SetLayerTextLookup(nullptr);
  SetLayerMessageHook(nullptr);
  SetLayerPaneReceivers({});
  SuspendLayerNotifications(false);
  SetActiveLayerDocumentPointer(nullptr);
}

std::unique_ptr<LayerDocument> MakeTestDocument(WindowHandle owner, RECT bounds, int32_t num, int32_t den) {
  auto d = std::make_unique<LayerDocument>(owner);
  // Has to come first, since the zoom is written through `selection`.
  d->CreateSelection();
  d->selection->zoomNumerator = num;
  d->selection->zoomDenominator = den;
  d->imageBounds = bounds;
  d->AddLayer(u"L");
  return d;
}

void Calibrate(LayerDocument& document, double pixelsPerMetre, int32_t unit) {
  document.calibration = pixelsPerMetre;
  UnitTable.current = unit;
}
