#pragma once
// The exposure and gain panel of SDK and network cameras, the exposure
// button that shows the time and opens an entry dialog, and the entry
// dialogs. UI thread only, but for ExposureChangedCallback.
#include <wx/button.h>
#include <wx/dialog.h>

#include <cstdint>

#include "app/camera/engine/exposure_time.h"
#include "app/camera/engine/slider_marks.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxCheckBox;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class CBuddySpin;
class wxScrollEvent;

inline constexpr unsigned WM_CAMERA_EXPOSURE = 1125;
inline constexpr unsigned WM_CAMERA_PANEL_REFRESH = 1126;

// Given to the SDK camera with the panel window's handle as context; runs
// on a camera thread and only posts WM_CAMERA_EXPOSURE (0, 0) to the panel
// while its window exists.
void ExposureChangedCallback(void* context);

// The button that shows the exposure time; a click opens the entry dialog.
class CExposureButton : public wxButton {
 public:
  CExposureButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
};

// Exposure time entry in milliseconds with three decimals (cameras whose
// maximum is at most one minute).
class CExposureTimeDlg : public wxDialog {
 public:
  CExposureTimeDlg(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current);
  uint32_t Result() const { return result_; }
  wxTextCtrl* Edit() const { return edit_; }
  CBuddySpin* UpDown() const { return upDown_; }
  // OK: closes with the result, or shows why the text is refused and stays.
  bool TryAccept();

 private:
  uint32_t min_, max_, result_;
  wxTextCtrl* edit_ = nullptr;
  CBuddySpin* upDown_ = nullptr;
};

// Exposure time entry in fields: hours (when `withHours`), minutes,
// seconds, milliseconds, microseconds.
class CExposureTimeFieldsDlg : public wxDialog {
 public:
  CExposureTimeFieldsDlg(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current, bool withHours);
  uint32_t Result() const { return result_; }
  wxTextCtrl* Field(int i) const { return fields_[i]; }
  bool TryAccept();

 private:
  uint32_t min_, max_, result_;
  bool withHours_;
  wxTextCtrl* fields_[5] = {};
};

// Opens the dialog the camera's maximum chooses; true with `*result` on OK.
// Tests replace it to answer without a window.
using ExposureEntryRunner = bool (*)(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current,
                                     uint32_t* result);
bool RunExposureEntryDialog(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current, uint32_t* result);
void SetExposureEntryRunner(ExposureEntryRunner runner);
ExposureEntryRunner CurrentExposureEntryRunner();

// Control ids of the panel.
enum : int {
  IDC_AUTO_EXPOSURE = 1129,
  IDC_EXPO_TARGET = 1132,
  IDC_EXPO_TIME = 1137,
  IDC_EXPO_TARGET_TEXT = 1139,
  IDC_EXPO_GAIN = 1142,
  IDC_EXPO_BUTTON = 1144,
  IDC_EXPO_GAIN_TEXT = 1157,
  IDC_EXPO_DEFAULTS = 1316,
};

// Exposure and gain of an SDK camera (through IVexolar) or a network
// camera (through its parameters).
class CCameraUExposureDlg : public CCameraBaseDlg {
 public:
  CCameraUExposureDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  // The side bar's creation step: target range, translation, Defaults
  // without a camera.
  void CreateStep();

  void OnCameraDetach() override;
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void ReadFromCamera() override;
  void OnNetParaChanged(int id, int value);

  bool AutoExposureChecked() const;
  uint32_t CurrentExposure() const { return current_; }
  uint32_t MinExposure() const { return minTime_; }
  uint32_t MaxExposure() const { return maxTime_; }
  // Reports handled (WM_CAMERA_EXPOSURE with LPARAM 0).
  int ExposureReports() const { return exposureReports_; }
  const DragMark& ExposureMark() const { return exposureMark_; }

 private:
  bool ReadTime(IVexolar* camera, uint32_t* time) const;
  bool ReadGain(IVexolar* camera, uint16_t* gain) const;
  void ReadRanges();
  void EnableControls(bool autoOn);
  void RefreshExposureButton();
  void ShowGain(uint16_t gain);
  void OnAutoExposure();
  void OnSlider(wxScrollEvent& event);
  void OnSliderAction(wxScrollEvent& event, SliderAction action);
  void OnExposureButton();
  void OnDefaults();
  void OnCameraExposure(intptr_t lparam);
  void ReadBack(int id);
  void FitButton();
  // SDK cameras: the rounded exposure before a change, so that the live
  // window's countdown restarts only when the time really changed.
  uint32_t RoundedExposure() const;
  void NotifyExposureCountdown(uint32_t previous);

  wxCheckBox* autoBox_ = nullptr;
  wxSlider* target_ = nullptr;
  wxSlider* time_ = nullptr;
  wxSlider* gain_ = nullptr;
  wxStaticText* targetText_ = nullptr;
  wxStaticText* gainText_ = nullptr;
  CExposureButton* button_ = nullptr;
  wxButton* defaults_ = nullptr;

  uint16_t minGain_ = 0, maxGain_ = 0, defGain_ = 0;
  uint32_t minTime_ = 0, maxTime_ = 0, defTime_ = 0;
  uint32_t current_ = 0;
  uint32_t shown_ = 0;
  DragMark gainMark_, exposureMark_, targetMark_;
  bool controlsEnabled_ = true;
  PanelRect buttonRect_;
  int exposureReports_ = 0;
};
