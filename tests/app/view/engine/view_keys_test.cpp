// The arrow keys' work before scrolling: which calibration end a modifier
// moves, and which live overlay a modifier combination turns or moves.
#include "app/view/engine/view_keys.h"

#include <gtest/gtest.h>

TEST(ArrowKeyStep, OnePixelAlongTheArrow) {
  const struct {
    ArrowKey key;
    int32_t dx, dy;
  } cases[] = {{ArrowKey::kLeft, -1, 0}, {ArrowKey::kRight, 1, 0}, {ArrowKey::kUp, 0, -1},
               {ArrowKey::kDown, 0, 1},  {ArrowKey::kNone, 0, 0}};
  for (const auto& c : cases) {
    const ArrowStep s = ArrowKeyStep(c.key);
    EXPECT_EQ(s.dx, c.dx) << int(c.key);
    EXPECT_EQ(s.dy, c.dy) << int(c.key);
  }
}

TEST(CalibrationEndForModifiers, LeftHandKeysWinAndRightHandKeysAloneTakeTheSecondEnd) {
  EXPECT_EQ(CalibrationEndForModifiers(true, false), 0);
  EXPECT_EQ(CalibrationEndForModifiers(true, true), 0);
  EXPECT_EQ(CalibrationEndForModifiers(false, true), 1);
  EXPECT_EQ(CalibrationEndForModifiers(false, false), -1);
}

TEST(ChooseLiveArrowAction, FirstCaseThatAppliesWins) {
  using A = LiveArrowAction;
  const struct {
    ArrowKey key;
    bool ctrl, shift, water, marker;
    A want;
  } cases[] = {
      // Ctrl+Shift+Left/Right turns the watermark and leaves the marker.
      {ArrowKey::kLeft, true, true, true, true, A::kRotateWatermark},
      {ArrowKey::kRight, true, true, true, false, A::kRotateWatermark},
      // Ctrl+Shift+Up/Down is no turn: Ctrl moves the marker.
      {ArrowKey::kUp, true, true, true, true, A::kMoveMarker},
      // No watermark to turn: Ctrl's marker move applies.
      {ArrowKey::kLeft, true, true, false, true, A::kMoveMarker},
      // Nothing for Ctrl: Shift's watermark move applies.
      {ArrowKey::kDown, true, true, true, false, A::kMoveWatermark},
      {ArrowKey::kLeft, true, false, true, true, A::kMoveMarker},
      {ArrowKey::kLeft, true, false, true, false, A::kNone},
      {ArrowKey::kUp, false, true, true, true, A::kMoveWatermark},
      {ArrowKey::kUp, false, true, false, true, A::kNone},
      {ArrowKey::kRight, false, false, true, true, A::kNone},
      {ArrowKey::kNone, true, true, true, true, A::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLiveArrowAction(c.key, c.ctrl, c.shift, c.water, c.marker), c.want)
        << int(c.key) << " ctrl " << c.ctrl << " shift " << c.shift << " water " << c.water << " marker " << c.marker;
  }
}

TEST(WatermarkTurnForKey, ThousandthsOfADegreeEachWay) {
  EXPECT_EQ(WatermarkTurnForKey(ArrowKey::kLeft), -1000);
  EXPECT_EQ(WatermarkTurnForKey(ArrowKey::kRight), 1000);
  EXPECT_EQ(WatermarkTurnForKey(ArrowKey::kUp), 0);
}
