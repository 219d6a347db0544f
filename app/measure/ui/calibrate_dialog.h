#pragma once
// The calibration dialog: a line of known length over an image becomes a
// named magnification. Modeless over its owner (an image view), which hands
// it every new line; OK adds the entry to the application's magnification
// table. The dialog never changes the calibration of the image itself.
#include <wx/dialog.h>

#include "app/view/ui/scope_view.h"

#include <string>
#include <vector>

class wxButton;
class wxChoice;
class wxComboBox;
class wxTextCtrl;
class CScopeView;
class Shape;

// What the dialog needs of the window it calibrates with.
class ICalibrationOwner {
 public:
  virtual ~ICalibrationOwner() = default;
  // The window the dialog opens over.
  virtual wxWindow* CalibrationParent() = 0;
  // The line's label changed (the owner repaints).
  virtual void CalibrationLabelChanged() = 0;
  // A message box of the dialog opens (true) or closes: the owner must not
  // close the dialog meanwhile.
  virtual void CalibrationMessageOpen(bool open) = 0;
  // The dialog's window is gone; the owner forgets it.
  virtual void CalibrationDialogGone() = 0;
};

// The look of the calibration line's ends: 1 bars across the image through
// both ends, 0 small markers (kept in the profile as Settings/EndPoint).
int32_t CalibrationEndPointStyle();
void SetCalibrationEndPointStyle(int32_t style);

class CCalibrateDlg : public wxDialog, public ICalibrationLineSink {
 public:
  // Builds and shows the dialog; it deletes itself when closed.
  static CCalibrateDlg* Open(ICalibrationOwner* owner);
  ~CCalibrateDlg() override;

  // The line (x1, y1, x2, y2 in image pixels).
  void SetMeasuredLine(const double line[4]) override;
  // The label written over the middle of the line.
  std::string GetLineLabel() const;
  // What the view draws over the picture: the label and the end style.
  std::string LineLabel() const override { return GetLineLabel(); }
  int32_t LineEndStyle() const override { return CalibrationEndPointStyle(); }
  // The calibration in pixels per metre, or -1 (also updates the result
  // field and the OK button).
  double EvaluateCalibration();
  std::u16string GetMagnificationName() const;

  // The controls (tests drive them as a user would).
  wxComboBox* NameBox() const { return name_; }
  wxTextCtrl* LengthEdit() const { return length_; }
  wxChoice* UnitChoice() const { return unit_; }
  wxTextCtrl* PixelEdit() const { return pixels_; }
  wxTextCtrl* ResultEdit() const { return result_; }
  wxButton* OkButton() const { return ok_; }
  // The unit slot of each unit entry.
  const std::vector<int>& UnitSlots() const { return slots_; }
  // The end-point menu's choice (31194 normal, 31195 bars).
  void ChooseEndPoint(int command);
  // What OK does.
  void Accept();
  // Cancel.
  void Dismiss();
  double Result() const { return result_value_; }

 private:
  explicit CCalibrateDlg(ICalibrationOwner* owner);
  void BuildControls();
  void FillUnits();
  void OnChange();
  int SelectedSlot() const;
  void ShowEndPointMenu();

  ICalibrationOwner* owner_;
  wxComboBox* name_ = nullptr;
  wxTextCtrl* length_ = nullptr;
  wxChoice* unit_ = nullptr;
  wxTextCtrl* pixels_ = nullptr;
  wxTextCtrl* result_ = nullptr;
  wxButton* endPoint_ = nullptr;
  wxButton* ok_ = nullptr;
  std::vector<int> slots_;
  double pixelLength_ = 0.0;
  double line_[4] = {0, 0, 0, 0};
  double result_value_ = -1.0;
  std::u16string acceptedName_;
};

// The image view's side: opens the view's one calibration dialog (or
// brings it back) and hands it the line; the view's calibration state is
// kept as the dialog comes and goes.
CCalibrateDlg* OpenViewCalibration(CScopeView& view, const double line[4]);
// The same with the line of a line shape; null when the shape is no line.
CCalibrateDlg* OpenViewCalibrationWithShape(CScopeView& view, const Shape& shape);
