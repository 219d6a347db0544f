#pragma once
// The Binary dialog: a luminance histogram (four channel curves for colour
// pictures) with one threshold handle, an edit and a spin for the value,
// and Best Fit. The dialog opens with the median threshold applied; every
// change shows in the view (from the command's private copy).
#include <wx/dialog.h>

#include <cstdint>
#include <functional>

#include "app/process/dialogs/histogram_axes.h"
#include "app/process/engine/threshold.h"

class wxTextCtrl;
class wxSpinButton;

inline constexpr int IDC_THRESHOLD_EDIT = 1009;
inline constexpr int IDC_THRESHOLD_SPIN = 1149;
inline constexpr int IDC_THRESHOLD_BESTFIT = 1073;
inline constexpr int IDC_THRESHOLD_PLOT = 1098;

// The plot with its handle; dragging moves the threshold (held to the plot
// while the mouse is captured).
class CThresholdCtrl : public wxWindow {
 public:
  CThresholdCtrl(wxWindow* parent, ThresholdParams* params);
  int32_t threshold = 255;
  // Called when a drag changed the value.
  std::function<void(int32_t)> changed;
  // The plot's left edge and its pixels per level.
  AxisBox Plot() const;
  int PlotLeft() const;
  double PixelsPerLevel() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  ThresholdParams* params_;
  bool dragging_ = false;
};

class CThresholdDlg : public wxDialog {
 public:
  CThresholdDlg(wxWindow* parent, ThresholdParams* params);

 private:
  void SetThreshold(int32_t value, bool fromEdit);
  ThresholdParams* params_;
  CThresholdCtrl* plot_ = nullptr;
  wxTextCtrl* edit_ = nullptr;
  wxSpinButton* spin_ = nullptr;
  bool initialized_ = false;
};
