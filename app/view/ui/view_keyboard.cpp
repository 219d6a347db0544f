// The view's keys that act before scrolling and zoom: Ctrl/Shift+arrow
// nudges an end of the calibration line, and over a live picture moves or
// turns the engine's marker and watermark. The view's key handler calls
// these in that order, with the drawing tools' keys between them.
#include <wx/event.h>

#include "app/view/engine/view_keys.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"

namespace {

ArrowKey ArrowOf(int key) {
  switch (key) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return ArrowKey::kLeft;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return ArrowKey::kRight;
    case WXK_UP: case WXK_NUMPAD_UP: return ArrowKey::kUp;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return ArrowKey::kDown;
    default: return ArrowKey::kNone;
  }
}

// The toolkit's key symbols of the two hands' Shift and Ctrl keys.
constexpr uint32_t kKeyShiftLeft = 0xffe1, kKeyShiftRight = 0xffe2;
constexpr uint32_t kKeyControlLeft = 0xffe3, kKeyControlRight = 0xffe4;

}  // namespace

void CScopeView::TrackModifierKey(const wxKeyEvent& event, bool down) {
  uint8_t bit = 0;
  switch (event.GetRawKeyCode()) {
    case kKeyShiftLeft: bit = kHeldShiftLeft; break;
    case kKeyShiftRight: bit = kHeldShiftRight; break;
    case kKeyControlLeft: bit = kHeldControlLeft; break;
    case kKeyControlRight: bit = kHeldControlRight; break;
    default: return;
  }
  if (down)
    heldModifiers_ |= bit;
  else
    heldModifiers_ &= static_cast<uint8_t>(~bit);
}

bool CScopeView::NudgeCalibrationEnd(const wxKeyEvent& event) {
  const bool ctrl = event.ControlDown(), shift = event.ShiftDown();
  const ArrowKey arrow = ArrowOf(event.GetKeyCode());
  if (!calibDialog || (!ctrl && !shift) || arrow == ArrowKey::kNone) return false;
  // Only the modifiers the event reports count; a modifier pressed while
  // another window had the keys is taken as a left-hand one.
  uint8_t held = heldModifiers_;
  if (!ctrl) held &= static_cast<uint8_t>(~(kHeldControlLeft | kHeldControlRight));
  if (!shift) held &= static_cast<uint8_t>(~(kHeldShiftLeft | kHeldShiftRight));
  const bool right = (held & (kHeldControlRight | kHeldShiftRight)) != 0;
  const bool left = (held & (kHeldControlLeft | kHeldShiftLeft)) != 0 || !right;
  const int32_t end = CalibrationEndForModifiers(left, right);
  const ArrowStep step = ArrowKeyStep(arrow);
  MoveCalibrationLine(end, step.dx, step.dy);
  return true;
}

void CScopeView::OnKeyUpEvent(wxKeyEvent& event) {
  TrackModifierKey(event, false);
  event.Skip();
}

bool CScopeView::StepLiveOverlays(const wxKeyEvent& event) {
  if ((kind != kViewLive && kind != kViewPlayback) || !frame || !frame->live) return false;
  return frame->live->OnArrowKey(ArrowOf(event.GetKeyCode()), event.ControlDown(), event.ShiftDown());
}
