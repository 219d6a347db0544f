/*
 * Works out from the tab layout which split and move commands apply.
 */
#include "app/shell/engine/tab_groups.h"

TabGroupCommands TabGroupCommandState(const TabGroupLayout& layout) {
  TabGroupCommands c;
  if (layout.activeGroup < 0 || static_cast<size_t>(layout.activeGroup) >= layout.groups) return c;
  const bool several = layout.groups > 1;
  const bool canSplit = layout.tabsInActive > 1;
  // Two side-by-side groups, the first active with two tabs, allow newVertical and moveNext only.
  c.newHorizontal = canSplit && !(several && layout.sideBySide);
  c.newVertical = canSplit && !(several && !layout.sideBySide);
  c.moveNext = static_cast<size_t>(layout.activeGroup) + 1 < layout.groups;
  c.movePrevious = layout.activeGroup > 0;
  return c;
}
