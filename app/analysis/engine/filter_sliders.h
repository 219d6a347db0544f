#pragma once
// How the enhancement dialogs' slider positions become filter arguments.

// 1 below 1, the next odd number for an even one, the number itself when odd.
int OddWindow(int x);

struct NlmArguments {
  bool run;  // strength 1 runs no filter: the image stays as restored
  float h, hColor;
  int templateWindow, searchWindow;
};
// Strength, template and search sliders (1..100 each).
NlmArguments NlmFromSliders(int strength, int templatePosition, int searchPosition);

// The local colour correction's strength from its slider (1..100): the
// largest blur window at position 1.
int LlcStrengthFromSlider(int position);

// The smallest position of the edge-preserving and detail sliders: a sigma
// of 0 makes the library filters divide by zero.
inline constexpr int kSigmaSliderMin = 1;
