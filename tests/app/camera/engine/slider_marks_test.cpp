// Drag marks of the sliders that show values a camera reports back.
#include <gtest/gtest.h>

#include <vector>

#include "app/camera/engine/slider_marks.h"

namespace {

TEST(DragMarks, OnlyAThumbDragHoldsOffReportsAndItsReleaseReadsBack) {
  using A = SliderAction;
  // readBack is what the action returns, a request to fetch the camera's value; showsReports is
  // the state after the action.
  struct Step {
    A action;
    bool readBack;
    bool showsReports;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A key pressed during a drag does not end it; only the release does. A release asks for a
  // read-back even when no drag was seen.
  const Case cases[] = {
      {"drag", {{A::ThumbTrack, false, false}, {A::ThumbTrack, false, false}, {A::ThumbRelease, true, true}}},
      {"keys", {{A::Line, false, true}, {A::Page, false, true}, {A::Changed, false, true}}},
      {"click on the track", {{A::Jump, false, true}, {A::Changed, false, true}}},
      {"key during a drag", {{A::ThumbTrack, false, false}, {A::Line, false, false}, {A::ThumbRelease, true, true}}},
      {"release without drag", {{A::ThumbRelease, true, true}, {A::Line, false, true}}},
  };
  for (const Case& c : cases) {
    // Fresh for each case but kept across its steps, since a drag lasts from one action to the
    // next.
    DragMark mark;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(mark.OnSliderAction(c.steps[i].action), c.steps[i].readBack) << c.name << " step " << i;
      EXPECT_EQ(mark.ShowsReports(), c.steps[i].showsReports) << c.name << " step " << i;
    }
  }
}

TEST(DragMarks, ANewDragIsToldApartFromTheOneAReadBackBelongsTo) {
  DragMark mark;
  mark.OnSliderAction(SliderAction::ThumbTrack);
  ASSERT_TRUE(mark.OnSliderAction(SliderAction::ThumbRelease));
  // A caller can keep this number with its read-back and compare it on arrival. Keys leave it
  // unchanged, so the answer is still valid after them; a new thumb drag changes it.
  const uint32_t released = mark.Generation();
  EXPECT_EQ(mark.Generation(), released) << "keys begin no drag";
  mark.OnSliderAction(SliderAction::Line);
  EXPECT_EQ(mark.Generation(), released);
  mark.OnSliderAction(SliderAction::ThumbTrack);
  EXPECT_NE(mark.Generation(), released) << "a read-back begun before this drag is stale";
}

}  // namespace
