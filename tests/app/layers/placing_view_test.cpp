#include "app/layers/engine/placing_view.h"

#include <gtest/gtest.h>

namespace {

// Windows 10 (the placing view) > 11 (its child) > 12; 20 elsewhere.
bool Within(WindowHandle w, WindowHandle ancestor) {
  for (; w; w = w == 12 ? 11 : w == 11 ? 10 : 0)
    if (w == ancestor) return true;
  return false;
}

struct PlacingGuard {
  explicit PlacingGuard(WindowHandle h) { ToolPlacingWindow = h; }
  ~PlacingGuard() { ToolPlacingWindow = 0; }
};

}  // namespace

TEST(PlacingView, InputOutsideTheViewByMessageAndWindow) {
  struct Case {
    WindowHandle placing;
    UINT message;
    WindowHandle window;
    bool outside;
  };
  const Case cases[] = {
      {0, WM_LBUTTONDOWN, 20, false},       // no tool is placing
      {10, WM_LBUTTONDOWN, 20, true},       // click elsewhere
      {10, WM_LBUTTONDOWN, 10, false},      // the view itself
      {10, WM_RBUTTONDOWN, 12, false},      // inside the view
      {10, WM_LBUTTONDOWN, 0, false},       // no window
      {10, WM_KEYDOWN, 20, true},           // keys
      {10, 0x0109, 20, true},               // last keyboard message
      {10, 0x010A, 20, false},              // past the keyboard range
      {10, WM_MOUSEMOVE, 20, true},         // client mouse range
      {10, WM_XBUTTONDBLCLK, 20, true},
      {10, 0x020E, 20, false},              // horizontal wheel: not in the range
      {10, WM_NCMOUSEMOVE, 20, true},       // non-client range
      {10, WM_NCMBUTTONDBLCLK, 20, true},
      {10, 0x00AA, 20, false},
      {10, 0x000F, 20, false},              // painting
      {10, 0x0111, 20, false},              // commands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << " to " << c.window);
    PlacingGuard guard(c.placing);
    EXPECT_EQ(ToolPlacingView(), c.placing);
    EXPECT_EQ(IsInputOutsidePlacingView(c.message, c.window, Within), c.outside);
  }
}

TEST(PlacingView, BeepOnlyOnLeftAndRightButtonDown) {
  for (UINT m : {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN})
    EXPECT_TRUE(IsPlacingBeepMessage(m)) << m;
  for (UINT m : {WM_MBUTTONDOWN, WM_NCMBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_MOUSEMOVE, WM_LBUTTONDBLCLK})
    EXPECT_FALSE(IsPlacingBeepMessage(m)) << m;
}
