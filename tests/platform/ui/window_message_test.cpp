/*
 * Checks numbered messages sent to wx windows: posted from other threads through a handle, sent
 * directly for a result, or broadcast down a window tree. A handle stands for a window without
 * keeping it alive; once the window is gone, lookups give null and posts are refused. A post may
 * carry a block with a release function, and the tests pin down who owns it: the caller if the
 * post fails, the handler if one runs, and otherwise the release function. Posted messages need
 * the event loop, so those tests pump events before they look at the outcome.
 */
#include "platform/ui/window_message.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/gui_support.h"

namespace {

class WindowMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { frame_ = new wxFrame(nullptr, wxID_ANY, "messages"); }
  void TearDown() override {
    // A frame's Destroy() leaves the deletion to the event loop, so the pump below lets it finish
    // before the next test.
    if (frame_) frame_->Destroy();
    cxtest::PumpEvents();
  }
  wxFrame* frame_ = nullptr;
};

TEST_F(WindowMessageTest, PostsFromManyThreadsArriveInOrderPerThreadOnTheUiThread) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offUiThread{0};
  // Plain, like seen, because the handler is expected on the UI thread alone; only offUiThread has
  // to count calls from elsewhere.
  int received = 0;
  BindWindowMessage(frame_, 1129, [&](uintptr_t wp, intptr_t lp) -> intptr_t {
    if (!wxIsMainThread()) ++offUiThread;
    seen.at(wp).push_back(static_cast<int>(lp));
    ++received;
    return 0;
  });
  // Taken on the UI thread before the workers start, so they use only the handle and never touch
  // the frame.
  const WindowHandle handle = GetWindowHandle(frame_);
  std::atomic<int> failedPosts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        if (!PostWindowMessage(handle, 1129, t, i)) ++failedPosts;
    });
  }
  // The UI thread is blocked here, so a post must not wait for its handler. All 8 * 500 = 4000
  // messages are posted before the pump below starts.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(cxtest::PumpUntil([&] { return received == kThreads * kPerThread; },
                                std::chrono::seconds(10)));
  EXPECT_EQ(failedPosts.load(), 0);
  EXPECT_EQ(offUiThread.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPerThread)) << "thread " << t;
    // wp carried the thread and lp the running number, so entry i must be i. Order between threads
    // is left open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(WindowMessageTest, PostToDestroyedWindowFailsAndLeavesTheBlockWithTheCaller) {
  auto* child = new wxPanel(frame_);
  const WindowHandle handle = GetWindowHandle(child);
  EXPECT_TRUE(IsWindowHandleAlive(handle));
  delete child;
  EXPECT_FALSE(IsWindowHandleAlive(handle));
  EXPECT_EQ(WindowFromHandle(handle), nullptr);

  // Static so that the release lambda can count without a capture; set to 0 again because a static
  // keeps its value if the test is repeated in one process.
  static int releases = 0;
  releases = 0;
  char* block = static_cast<char*>(std::malloc(16));
  EXPECT_FALSE(PostWindowMessage(handle, 1125, 0, reinterpret_cast<intptr_t>(block),
                                 [](intptr_t p) { ++releases; std::free(reinterpret_cast<void*>(p)); }));
  EXPECT_EQ(releases, 0);  // not taken: still ours
  std::free(block);
  EXPECT_FALSE(PostWindowMessage(WindowHandle(0), 1125, 0, 0));
}

TEST_F(WindowMessageTest, TopLevelWindowHandleDiesWithDestroy) {
  auto* other = new wxFrame(nullptr, wxID_ANY, "other");
  const WindowHandle handle = GetWindowHandle(other);
  other->Destroy();
  // Unlike the deleted panel above, a frame outlives its Destroy() call for a while, so the handle
  // is polled, not checked at once.
  EXPECT_TRUE(cxtest::PumpUntil([&] { return !IsWindowHandleAlive(handle); }));
  EXPECT_FALSE(PostWindowMessage(handle, 1125, 0, 0));
}

TEST_F(WindowMessageTest, HandlesAreNotReusedByLaterWindows) {
  auto* first = new wxPanel(frame_);
  const WindowHandle a = GetWindowHandle(first);
  delete first;
  // The allocator may give this panel the address the first one had, so a handle made from the
  // address alone could come out equal to a.
  auto* second = new wxPanel(frame_);
  const WindowHandle b = GetWindowHandle(second);
  EXPECT_NE(a, b);
  EXPECT_FALSE(IsWindowHandleAlive(a));
  EXPECT_EQ(WindowFromHandle(b), second);
  EXPECT_EQ(GetWindowHandle(second), b);
}

// A window whose destructor asks for its handle, as cleanup code does
// (after Destroy() the destroy event has already run).
class AskingPanel : public wxPanel {
 public:
  AskingPanel(wxWindow* parent, WindowHandle* asked) : wxPanel(parent), asked_(asked) {}
  // On a plain delete this body runs before the base destructors, so the window may still have its
  // handle here. What counts is that the value is dead once the panel is gone.
  ~AskingPanel() override { *asked_ = GetWindowHandle(this); }

 private:
  // Points at the test's variable, which must outlive the panel because it is read after the
  // deletion.
  WindowHandle* asked_;
};

TEST_F(WindowMessageTest, AWindowBeingDestroyedGetsNoHandleAgain) {
  // Destroyed both ways: by Destroy() (destroy event first, then the
  // destructors) and by delete. A handle given out again would keep the
  // freed window in the table, where posts from other threads reach it.
  for (const bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "Destroy()" : "delete");
    WindowHandle asked = 12345;
    auto* panel = new AskingPanel(frame_, &asked);
    // Asked for first, so that the panel already has a handle when its destruction begins.
    const WindowHandle handle = GetWindowHandle(panel);
    if (destroy)
      panel->Destroy();
    else
      delete panel;
    // No pump is needed in either case: Destroy() on a child window deletes it at once.
    EXPECT_FALSE(IsWindowHandleAlive(handle));
    EXPECT_FALSE(IsWindowHandleAlive(asked));
    EXPECT_FALSE(PostWindowMessage(asked, 1125, 0, 0));
  }
}

TEST_F(WindowMessageTest, UnhandledPostedBlockIsReleased) {
  static int releases = 0;
  // The release functions add the payload instead of counting calls, so the total tells which
  // blocks were released: 7 after the first, 7 + 5 = 12 after both. A block released twice would
  // overshoot.
  releases = 0;
  auto* child = new wxPanel(frame_);
  // Queued, then the window goes before the queue runs.
  ASSERT_TRUE(PostWindowMessage(GetWindowHandle(child), 1141, 0, 7, [](intptr_t p) { releases += int(p); }));
  delete child;
  // Checked without pumping: the block is released as the window goes, not when the queue gets to
  // the message.
  EXPECT_EQ(releases, 7);
  // Queued to a window without a handler for that number.
  ASSERT_TRUE(PostWindowMessage(frame_, 1142, 0, 5, [](intptr_t p) { releases += int(p); }));
  EXPECT_TRUE(cxtest::PumpUntil([&] { return releases == 12; }));
}

TEST_F(WindowMessageTest, HandledPostedBlockBelongsToTheHandler) {
  static int releases = 0;
  releases = 0;
  intptr_t got = 0;
  BindWindowMessage(frame_, 2137, [&](uintptr_t, intptr_t lp) -> intptr_t { got = lp; return 0; });
  ASSERT_TRUE(PostWindowMessage(frame_, 2137, 0, 42, [](intptr_t) { ++releases; }));
  EXPECT_TRUE(cxtest::PumpUntil([&] { return got == 42; }));
  // The handler took the block over with lp, so running the release function too would free a real
  // block twice.
  EXPECT_EQ(releases, 0);
}

TEST_F(WindowMessageTest, SendRunsHandlerAtOnceAndReturnsItsResult) {
  BindWindowMessage(frame_, 1145, [](uintptr_t wp, intptr_t lp) -> intptr_t { return intptr_t(wp) + lp; });
  EXPECT_EQ(SendWindowMessage(frame_, 1145, 40, 2), 42);
  EXPECT_EQ(SendWindowMessage(GetWindowHandle(frame_), 1145, 1, -1), 0);
  // 0 also stands for a missing handler or a null window, so a caller cannot tell these from a
  // handler that returned 0, as the one above did for 1 + -1.
  EXPECT_EQ(SendWindowMessage(frame_, 1146, 40, 2), 0);  // no handler
  EXPECT_EQ(SendWindowMessage(static_cast<wxWindow*>(nullptr), 1145, 40, 2), 0);
  // Binding again replaces; unbinding removes.
  BindWindowMessage(frame_, 1145, [](uintptr_t, intptr_t) -> intptr_t { return 7; });
  EXPECT_EQ(SendWindowMessage(frame_, 1145, 40, 2), 7);
  UnbindWindowMessage(frame_, 1145);
  EXPECT_EQ(SendWindowMessage(frame_, 1145, 40, 2), 0);
}

TEST_F(WindowMessageTest, BroadcastReachesEveryNestedDescendantButNotTheRoot) {
  // Three levels deep on one side, a > b > c, with d beside a, so reaching only direct children
  // would miss b and c.
  auto* a = new wxPanel(frame_);
  auto* b = new wxPanel(a);
  auto* c = new wxPanel(b);
  auto* d = new wxPanel(frame_);
  std::vector<wxWindow*> reached;
  for (wxWindow* w : {static_cast<wxWindow*>(frame_), static_cast<wxWindow*>(a), static_cast<wxWindow*>(b),
                      static_cast<wxWindow*>(c), static_cast<wxWindow*>(d)}) {
    // w is captured by value, as the loop variable changes and is gone by the time the handlers
    // run.
    BindWindowMessage(w, 1228, [&reached, w](uintptr_t wp, intptr_t) -> intptr_t {
      EXPECT_EQ(wp, 3u);
      reached.push_back(w);
      return 0;
    });
  }
  BroadcastWindowMessage(frame_, 1228, 3, 0);
  // Four entries, with each of the four panels found below, also means that none was reached
  // twice.
  EXPECT_EQ(reached.size(), 4u);
  for (wxWindow* w : {static_cast<wxWindow*>(a), static_cast<wxWindow*>(b), static_cast<wxWindow*>(c),
                      static_cast<wxWindow*>(d)})
    EXPECT_NE(std::find(reached.begin(), reached.end(), w), reached.end());
  EXPECT_EQ(std::find(reached.begin(), reached.end(), frame_), reached.end());
}

TEST_F(WindowMessageTest, BroadcastSurvivesAHandlerThatDestroysASibling) {
  auto* a = new wxPanel(frame_);
  auto* b = new wxPanel(frame_);
  auto* bChild = new wxPanel(b);
  int bChildCalls = 0;
  // Deleting b takes bChild with it while the broadcast is still under way, so pointers gathered
  // beforehand may be dead by their turn. The broadcast has to notice this before it calls a
  // handler.
  BindWindowMessage(a, 1229, [b](uintptr_t, intptr_t) -> intptr_t { delete b; return 0; });
  BindWindowMessage(bChild, 1229, [&](uintptr_t, intptr_t) -> intptr_t { ++bChildCalls; return 0; });
  BroadcastWindowMessage(frame_, 1229, 0, 0);
  EXPECT_EQ(bChildCalls, 0);
}

}  // namespace
