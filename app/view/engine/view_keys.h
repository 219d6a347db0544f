#pragma once
// What the arrow keys do in an image or live view before they scroll: nudge
// one end of the calibration line, or turn and move the live picture's
// watermark and marker overlay. No wx: the view reads its key and modifier
// state and calls these.
#include <cstdint>

enum class ArrowKey : int32_t { kNone, kLeft, kRight, kUp, kDown };

// One step of an arrow key: Left (-1, 0), Right (1, 0), Up (0, -1),
// Down (0, 1); (0, 0) for no arrow.
struct ArrowStep {
  int32_t dx = 0;
  int32_t dy = 0;
};
ArrowStep ArrowKeyStep(ArrowKey key);

// The end of the calibration line a Ctrl/Shift+arrow moves: a held
// left-hand Ctrl or Shift moves the first end (0), the right-hand keys
// alone the second (1); -1 when neither is held (the arrow scrolls).
int32_t CalibrationEndForModifiers(bool leftHandHeld, bool rightHandHeld);

// The live overlays' answer to an arrow key, the first that applies:
// Ctrl+Shift with Left/Right turns the watermark (when it can change),
// Ctrl moves the marker (when it can), Shift moves the watermark (when it
// can); kNone lets the key scroll.
enum class LiveArrowAction : int32_t { kNone, kRotateWatermark, kMoveMarker, kMoveWatermark };
LiveArrowAction ChooseLiveArrowAction(ArrowKey key, bool ctrl, bool shift, bool watermarkCanChange,
                                      bool markerCanChange);

// The watermark's turn per Ctrl+Shift+Left/Right, in thousandths of a
// degree: -1000 for Left, +1000 for Right, 0 otherwise.
int32_t WatermarkTurnForKey(ArrowKey key);
