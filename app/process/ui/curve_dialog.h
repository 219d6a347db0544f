#pragma once
// The Curve dialog: a 260 x 260 editor of the master and per-channel tone
// curves, in point mode (a smooth curve through control points) or freehand
// mode, with Grid, Reset, Apply, OK and Cancel. It works on the caller's
// CurveParams block and tells the caller of every change through its
// callbacks; the Curve command previews from a private copy of the picture.
#include <wx/dialog.h>

#include "app/process/dialogs/curve_editor_logic.h"
#include "app/process/dialogs/preview_protocols.h"

class wxCheckBox;

inline constexpr int IDC_CURVE_EDITOR = 1130;
inline constexpr int IDC_CURVE_GRID = 1135;
inline constexpr int IDC_CURVE_MASTER = 1266;  // 1266, 1274, 1284, 1293: master, red, green, blue
inline constexpr int kCurveChannelIds[4] = {1266, 1274, 1284, 1293};
inline constexpr int IDC_CURVE_POINTS = 1092;
inline constexpr int IDC_CURVE_FREEHAND = 1101;
inline constexpr int IDC_CURVE_RESET = 1019;
inline constexpr int IDC_CURVE_APPLY = 1191;

// The curve editor. Mouse input goes through CurveEditor; while the mouse
// is captured the pointer's position is clamped to the editor.
class CCurve3Ctrl : public wxWindow {
 public:
  CCurve3Ctrl(wxWindow* parent, CurveParams* params);
  CurveEditor& Editor() { return editor_; }
  // A press, moves and a release as the mouse makes them (tests too).
  void Stroke(const wxPoint* points, int count);
  void RightClick(const wxPoint& at);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  void Notify();
  CurveEditor editor_;
};

class CCurve3Dlg : public wxDialog {
 public:
  CCurve3Dlg(wxWindow* parent, CurveParams* params);
  CCurve3Ctrl* Editor() const { return ctrl_; }
  CurveParams* Params() const { return params_; }
  void SelectChannel(int channel);
  void SelectMode(int mode);
  void Reset();

 private:
  void Changed();
  CurveParams* params_;
  CCurve3Ctrl* ctrl_ = nullptr;
  wxCheckBox* grid_ = nullptr;
  wxWindow* swatches_[6] = {};
};

// The Curve command. Nonzero when a step was recorded (by OK, or by Apply
// before a Cancel).
int PdCurve(PackedDib** slot, const PreviewHost& host, wxWindow* parent);
