#pragma once
// The tone-curve editor's rules without a window: how presses, drags and
// releases in the 260 x 260 editor (a 2-pixel border around the 256 x 256
// curve area) move, insert and remove control points or draw a freehand
// curve, and how the four tables are rebuilt. Positions are in the editor's
// pixels: (px, py) stands for input level px - 2 and output value 255 - py.
#include <cstdint>

#include "app/process/engine/tone_curve.h"

class CurveEditor {
 public:
  explicit CurveEditor(CurveParams* params) : params_(params) {}
  CurveParams* Params() const { return params_; }

  // Left button down. True when the editor wants the mouse captured (a
  // point is being dragged or a stroke drawn).
  bool Press(int px, int py);
  // Pointer moved with the left button held: 0 nothing changed, 1 the
  // curve changed (repaint), 2 a point was dropped and the tables were
  // rebuilt (repaint and show the change).
  int Move(int px, int py);
  // Left button up. True when the tables were rebuilt and the change is to
  // be shown (onChange); the press/move/release sequence ends here.
  bool Release();
  // Right button up: removes the point under the pointer (point mode, more
  // than two points). True when the tables were rebuilt for a change.
  bool RightRelease(int px, int py);
  bool Dragging() const { return dragging_; }
  int Selected() const { return selected_; }

  // Rebuilds the point-mode tables of all four channels (freehand mode: 1 at
  // once); 0 when a channel could not be traced.
  int BuildTables();
  // Points back to (0, 0)-(255, 255) in point mode, both table sets back to
  // the identity in freehand mode. False when memory ran out.
  bool Reset();
  // Changing channel or mode: false when the value stays as it was (grey
  // pictures keep the master channel).
  bool SetChannel(int channel);
  bool SetMode(int mode);

  // Screen level and value of an editor pixel.
  static int LevelOf(int px) { return px - 2; }
  static int ValueOf(int py) { return 255 - py; }

 private:
  bool RemoveSelected();
  CurveParams* params_;
  int selected_ = -1;
  bool dragging_ = false;
  int lastX_ = 0, lastY_ = 0;  // the stroke's previous position (level, row)
};
