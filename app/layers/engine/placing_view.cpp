/*
 * Decides which window messages are refused while a drawing tool holds an unfinished shape in its
 * view.
 */
#include "app/layers/engine/placing_view.h"

WindowHandle ToolPlacingWindow = 0;

bool IsPlacingFilteredMessage(UINT message) {
  return (message >= 0x100 && message <= 0x109) || (message >= 0x200 && message <= 0x20D) ||
         (message >= 0xA0 && message <= 0xA9);
}

bool IsInputOutsidePlacingView(UINT message, WindowHandle window, const WindowWithinFn& within) {
  const WindowHandle placing = ToolPlacingWindow;
  if (!placing || !window || !IsPlacingFilteredMessage(message)) return false;
  if (window == placing) return false;
  // Without a within callback, any window other than the placing view itself counts as outside,
  // child windows included.
  return !(within && within(window, placing));
}

bool IsPlacingBeepMessage(UINT message) {
  return message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN || message == WM_LBUTTONDOWN ||
         message == WM_RBUTTONDOWN;
}
