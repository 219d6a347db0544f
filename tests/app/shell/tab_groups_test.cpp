// The enable rule of the tab-group commands over the layouts a user meets.
#include <gtest/gtest.h>

#include "app/shell/engine/tab_groups.h"

// Runs the enable rule over a table of layouts and compares all four command flags for each row. A
// split needs a second tab in the active group, and once there are two groups only one of the two
// split directions stays enabled; a move needs a neighbouring group on that side.
TEST(TabGroups, CommandsFollowTheLayoutOfTheGroups) {
  struct Case {
    const char* what;
    TabGroupLayout layout;
    bool newHorizontal, newVertical, moveNext, movePrevious;
  };
  const Case cases[] = {
      {"no document", {0, -1, 0, false}, false, false, false, false},
      {"one tab: nothing to split off", {1, 0, 1, false}, false, false, false, false},
      {"two tabs in one group: either split", {1, 0, 2, false}, true, true, false, false},
      {"first of two side-by-side groups", {2, 0, 2, true}, false, true, true, false},
      {"second of two stacked groups", {2, 1, 3, false}, true, false, false, true},
      {"middle of three groups, alone in it", {3, 1, 1, true}, false, false, true, true},
      {"active group index out of range", {2, 2, 2, true}, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the four checks below.
    SCOPED_TRACE(c.what);
    const TabGroupCommands got = TabGroupCommandState(c.layout);
    EXPECT_EQ(got.newHorizontal, c.newHorizontal);
    EXPECT_EQ(got.newVertical, c.newVertical);
    EXPECT_EQ(got.moveNext, c.moveNext);
    EXPECT_EQ(got.movePrevious, c.movePrevious);
  }
}
