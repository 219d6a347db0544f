/*
 * Maps an arrow key and the held modifiers to a step, a calibration end or a live overlay action,
 * keeping no state between calls.
 */
#include "app/view/engine/view_keys.h"

ArrowStep ArrowKeyStep(ArrowKey key) {
  switch (key) {
    case ArrowKey::kLeft: return {-1, 0};
    case ArrowKey::kRight: return {1, 0};
    case ArrowKey::kUp: return {0, -1};
    case ArrowKey::kDown: return {0, 1};
    default: return {0, 0};
  }
}

int32_t CalibrationEndForModifiers(bool leftHandHeld, bool rightHandHeld) {
  if (leftHandHeld) return 0;
  return rightHandHeld ? 1 : -1;
}

LiveArrowAction ChooseLiveArrowAction(ArrowKey key, bool ctrl, bool shift, bool watermarkCanChange,
                                      bool markerCanChange) {
  if (key == ArrowKey::kNone) return LiveArrowAction::kNone;
  // Tested before the single modifiers, since Ctrl+Shift also satisfies both of them.
  // Ctrl+Shift+Up falls through and moves the marker, or the watermark when only that can change.
  if (ctrl && shift && (key == ArrowKey::kLeft || key == ArrowKey::kRight) && watermarkCanChange)
    return LiveArrowAction::kRotateWatermark;
  if (ctrl && markerCanChange) return LiveArrowAction::kMoveMarker;
  if (shift && watermarkCanChange) return LiveArrowAction::kMoveWatermark;
  return LiveArrowAction::kNone;
}

int32_t WatermarkTurnForKey(ArrowKey key) {
  if (key == ArrowKey::kLeft) return -1000;
  if (key == ArrowKey::kRight) return 1000;
  return 0;
}
