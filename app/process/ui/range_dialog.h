#pragma once
// The Range dialog: the picture's histograms with two limit handles (drag a
// handle, or the band between them), two edits with spins, Best Fit, Reset
// and Invert. Every change shows in the view from the command's private
// copy; Invert is a state that every later preview and OK keep.
#include <wx/dialog.h>

#include <cstdint>
#include <functional>

#include "app/process/dialogs/histogram_axes.h"
#include "app/process/engine/range.h"

class wxTextCtrl;
class CBuddySpin;

inline constexpr int IDC_RANGE_LOW = 1009;
inline constexpr int IDC_RANGE_HIGH = 1017;
inline constexpr int IDC_RANGE_LOW_SPIN = 1163;
inline constexpr int IDC_RANGE_HIGH_SPIN = 1282;
inline constexpr int IDC_RANGE_UPDATE = 1038;
inline constexpr int IDC_RANGE_RESET = 1019;
inline constexpr int IDC_RANGE_BESTFIT = 1073;
inline constexpr int IDC_RANGE_INVERT = 1083;
inline constexpr int IDC_RANGE_PLOT = 1098;

class CRangeCtrl : public wxWindow {
 public:
  CRangeCtrl(wxWindow* parent, RangeParams* params);
  int32_t low = 0, high = 255;
  // Called after a drag changed a limit.
  std::function<void()> changed;

 private:
  AxisBox Plot() const;
  int Left() const;
  double Scale() const;
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  RangeParams* params_;
  int dragState_ = 0;  // 1 low, 2 high, 3 band
  int dragStartX_ = 0, dragStartLow_ = 0, dragStartHigh_ = 0;
};

class CRangeDlg : public wxDialog {
 public:
  CRangeDlg(wxWindow* parent, RangeParams* params);
  RangeParams* Params() const { return params_; }

 private:
  void ShowLimits();
  void Changed();
  void OnEdit(bool lowEdit);
  RangeParams* params_;
  CRangeCtrl* plot_ = nullptr;
  wxTextCtrl* lowEdit_ = nullptr;
  wxTextCtrl* highEdit_ = nullptr;
  CBuddySpin* lowSpin_ = nullptr;
  CBuddySpin* highSpin_ = nullptr;
  bool initialized_ = false;
};
