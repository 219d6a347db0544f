#pragma once
// Which tab-group commands apply to the active document tab. The document
// tabs can be split into groups side by side (vertical groups) or one above
// the other (horizontal groups), never both at once; the active tab can go
// to a new group only when its group keeps a tab, and to the next or
// previous group only when there is one. No wx here.
#include <cstddef>

struct TabGroupLayout {
  size_t groups = 0;        // tab groups with at least one tab
  int activeGroup = -1;     // index of the active tab's group, -1 none
  size_t tabsInActive = 0;  // tabs in that group
  bool sideBySide = false;  // with several groups: they stand side by side
};

struct TabGroupCommands {
  bool newHorizontal = false;  // 31435: a group below with the active tab
  bool newVertical = false;    // 31436: a group to the right with the active tab
  bool moveNext = false;       // 31437
  bool movePrevious = false;   // 31438
};

TabGroupCommands TabGroupCommandState(const TabGroupLayout& layout);

inline constexpr int ID_NEW_HORIZONTAL_TAB_GROUP = 31435;
inline constexpr int ID_NEW_VERTICAL_TAB_GROUP = 31436;
inline constexpr int ID_MOVE_TO_NEXT_TAB_GROUP = 31437;
inline constexpr int ID_MOVE_TO_PREVIOUS_TAB_GROUP = 31438;
