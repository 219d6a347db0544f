#pragma once
// Export Options: asked before measurements are exported with their
// rendered pictures: the label font size and weight, and whether the
// calibration goes with the export.
#include <wx/dialog.h>

#include "app/services/app_profile.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

class CExportOptionsDlg : public wxDialog {
 public:
  // `mode` non-zero hides the calibration choice. `includeCalibration`
  // says on entry whether the picture has calibration to include, and
  // after OK whether it goes with the export.
  CExportOptionsDlg(wxWindow* parent, int mode, int* includeCalibration, AppProfile profile);

  int32_t FontSize() const { return fontSize_; }
  int32_t FontWeight() const { return fontWeight_; }
  // OK: false (and the dialog stays) when the size is refused.
  bool TakeValues();

  wxTextCtrl* SizeEdit() const { return size_; }
  wxChoice* Weight() const { return weight_; }
  wxCheckBox* Calibration() const { return calibration_; }
  wxCheckBox* SaveDefault() const { return saveDefault_; }

 private:
  int mode_;
  int* include_;
  bool hadCalibration_;
  AppProfile profile_;
  int32_t fontSize_ = 20;
  int32_t fontWeight_ = 1;
  wxTextCtrl* size_ = nullptr;
  wxChoice* weight_ = nullptr;
  wxCheckBox* calibration_ = nullptr;
  wxCheckBox* saveDefault_ = nullptr;
};
