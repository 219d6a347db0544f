/*
 * Turns slider positions into filter arguments by plain arithmetic, without range checks.
 */
#include "app/analysis/engine/filter_sliders.h"

int OddWindow(int x) {
  if (x < 1) return 1;
  return x % 2 == 0 ? x + 1 : x;
}

NlmArguments NlmFromSliders(int strength, int templatePosition, int searchPosition) {
  NlmArguments a{};
  a.run = strength != 1;
  a.h = a.hColor = float(strength) / 16.7f;
  // Integer division comes first: 32 gives 8, then 9; 3 gives 0, then 1.
  a.templateWindow = OddWindow(templatePosition / 4);
  a.searchWindow = OddWindow(searchPosition / 7);
  return a;
}

int LlcStrengthFromSlider(int position) { return 101 - position; }
