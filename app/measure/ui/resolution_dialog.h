#pragma once
// The resolution dialog of an image view: pixels per length unit typed, or
// the calibration of a magnification taken as it is.
#include <wx/dialog.h>

#include <vector>

#include "app/measure/engine/calibration_rules.h"

class wxChoice;
class wxButton;
class wxTextCtrl;

class CResDlg : public wxDialog {
 public:
  // `calibration`: the view's pixels per metre (0 uncalibrated).
  CResDlg(wxWindow* parent, double calibration);

  // After OK: the new calibration, 0 for uncalibrated.
  double Calibration() const { return form_.Calibration(); }

  wxChoice* UnitChoice() const { return unit_; }
  wxChoice* MagnificationChoice() const { return magnification_; }
  wxTextCtrl* ValueEdit() const { return value_; }
  wxButton* OkButton() const { return ok_; }
  // What the controls' changes do (tests drive them as a user would).
  void OnUnitChanged();
  void OnMagnificationChanged();
  // OK: false when the dialog stays open.
  bool Accept();

 private:
  void ShowValue();
  int SelectedSlot() const;

  ResolutionForm form_;
  std::vector<int> slots_;
  wxChoice* unit_ = nullptr;
  wxChoice* magnification_ = nullptr;
  wxTextCtrl* value_ = nullptr;
  wxButton* ok_ = nullptr;
};

// Runs the dialog; true after OK with the result in `result`.
bool RunResolutionDialog(wxWindow* parent, double calibration, double* result);
