#pragma once
// The cooling group (TEC switch, target temperature in the user's unit,
// fan speed) and the dark-field group (capture from N frames with progress,
// correction on and off, import and export of the engine's dark-field file)
// of the camera side bar. UI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxSlider;
class CBuddySpin;
class wxStaticText;
class wxTextCtrl;
class CCameraTriggerDlg;

enum : int {
  IDC_COOL_TEC_GROUP = 1141,
  IDC_COOL_ON = 1215,
  IDC_COOL_OFF = 1140,
  IDC_COOL_TARGET_LABEL = 1182,
  IDC_COOL_TARGET = 1039,
  IDC_COOL_APPLY = 1092,
  IDC_COOL_FAN_GROUP = 1177,
  IDC_COOL_FAN = 1409,
  IDC_COOL_HIGH = 1314,

  IDC_DFC_ENABLE = 1450,
  IDC_DFC_CAPTURE = 1092,
  IDC_DFC_QUANTITY_LABEL = 1177,
  IDC_DFC_QUANTITY = 1039,
  IDC_DFC_UPDOWN = 1149,
  IDC_DFC_STATUS = 1141,
  IDC_DFC_HELP = 1104,
  IDC_DFC_IMPORT = 1101,
  IDC_DFC_EXPORT = 1131,
};

class CCameraCoolDlg : public CCameraBaseDlg {
 public:
  CCameraCoolDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void Init();
  void OnCameraAttach() override;
  void ReadFromCamera() override { OnCameraAttach(); }
  // The temperature unit changed in the preferences.
  void UpdateTemperatureUnit();
  // "Apply" or Enter in the target field.
  void ApplyTarget();
  void RecalcLayout() override;

 private:
  uint32_t Flags() const { return context_.modelRecord.flags; }
  // Gives the target label the room up to its field, on a second line
  // when its text with the unit needs it, or a line of its own above the
  // field (the panel grows) when even its words do not fit there.
  void FitTargetLabel();
  void ShowTarget();
  void OnSwitch(bool on);
  void OnFan(int position);
  void ReadFan();

  wxRadioButton* on_ = nullptr;
  wxRadioButton* off_ = nullptr;
  wxStaticText* label_ = nullptr;
  wxTextCtrl* target_ = nullptr;
  wxButton* apply_ = nullptr;
  wxSlider* fan_ = nullptr;
  wxStaticText* fanOff_ = nullptr;
  std::string labelText_;
  bool edited_ = false;
  bool hasFan_ = false;
};

// Chooses the dark-field file to import (`save` false) or export; empty
// when cancelled. Tests answer without a window.
using DarkFieldFileChooser = std::function<std::string(wxWindow* parent, bool save)>;
void SetDarkFieldFileChooser(DarkFieldFileChooser chooser);
// The default of an export: the save dialog.
std::string AskDarkFieldSaveFile(wxWindow* parent);

class CCameraDfcDlg : public CCameraBaseDlg {
 public:
  CCameraDfcDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane, CCameraTriggerDlg* trigger);
  void Init();
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  // A progress report of the engine's dark-field capture (total 0: ended).
  void OnDfcProgress(uint32_t done, uint32_t total);
  void EndDfcCapture();
  // The engine dropped its dark field (a new frame size): Enable is
  // cleared and nothing is left to export.
  void OnDarkFieldReset();
  bool Capturing() const { return capturing_; }

 private:
  uintptr_t Engine() const { return context_.engineHandle; }
  void OnCapture();
  void OnImport();
  void OnExport();
  void FollowDarkField();
  bool SoftwareTrigger() const;

  CCameraTriggerDlg* trigger_;
  wxCheckBox* enable_ = nullptr;
  wxButton* capture_ = nullptr;
  wxTextCtrl* quantity_ = nullptr;
  CBuddySpin* upDown_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxButton* import_ = nullptr;
  wxButton* export_ = nullptr;
  bool capturing_ = false;
};
