#pragma once
// A docking pane that takes the colours of a new visual style: the main
// frame hands the change to every pane of this kind.
class ThemedPane {
 public:
  virtual ~ThemedPane() = default;
  virtual void ApplyThemeColors() = 0;
};
