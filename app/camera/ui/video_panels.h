#pragma once
// Side-bar panels of video devices (and the network cameras that share
// them): light source, the device's Properties and Format buttons, sharpness
// and denoise, the three-way colour mode and both white-balance panels of
// devices driven through the device interfaces or the engine's parameter
// layer; and the SDK camera's light source and output bit depth. UI thread
// only.
#include <wx/timer.h>

#include <functional>

#include "app/camera/engine/panel_sets.h"
#include "app/camera/engine/slider_marks.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;

enum : int {
  IDC_LS_50HZ = 1124,
  IDC_LS_60HZ = 1127,
  IDC_LS_DC = 1121,
  IDC_FORMAT_PROPERTIES = 1092,
  IDC_FORMAT_FORMAT = 1101,
  IDC_SMISC_SHARPNESS = 1233,
  IDC_SMISC_SHARPNESS_TEXT = 1235,
  IDC_SMISC_DENOISE = 1238,
  IDC_SMISC_DENOISE_TEXT = 1241,
  IDC_SMISC_NEGATIVE = 1351,
  IDC_SMISC_DEFAULTS = 1352,
  IDC_MODEFBS_COLOR = 1016,
  IDC_MODEFBS_GRAY = 1018,
  IDC_MODEFBS_NEGATIVE = 1023,
  IDC_SWB_AUTO = 1347,
  IDC_SWB_TEXT = 1180,
  IDC_SWB_SLIDER = 1170,
  IDC_SWB_DEFAULTS = 1164,
  IDC_WBFBS_AUTO = 1162,
  IDC_WBFBS_MANUAL = 1461,
  IDC_WBFBS_ROI = 1463,
  IDC_WBFBS_RED_TEXT = 1454,
  IDC_WBFBS_RED = 1451,
  IDC_WBFBS_BLUE_TEXT = 1456,
  IDC_WBFBS_BLUE = 1453,
  IDC_WBFBS_ONEPUSH = 1158,
  IDC_WBFBS_DEFAULTS = 1460,
  IDC_ULS_TEXT = 1104,
  IDC_BITDEPTH_8 = 1442,
  IDC_BITDEPTH_HIGH = 1443,
};

// Whether the video device of an engine handle offers white balance: a
// readable white-balance range whose caps allow automatic or manual.
bool HasDirectShowWhiteBalance(uintptr_t engineHandle);

// Makes the panels of this file (of the edition), handing each to `keep`.
void CreateDeviceSettingPanels(wxWindow* parent, const CameraContext& context, CCameraPane* pane, bool astronomy,
                             const std::function<void(CameraPanel, CCameraBaseDlg*)>& keep);

class CCameraSLsDlg : public CCameraBaseDlg {
 public:
  CCameraSLsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  // A network camera reported its light source (parameter 14).
  void ShowNetValue(int value);

 private:
  // Reads the video device's value into the checks; false when unread.
  bool ReadVideo(bool withRange);
  void OnClick(int choice);  // 0 50 Hz, 1 60 Hz, 2 DC
  void Check(int choice);    // -1 none
  wxRadioButton* buttons_[3] = {};
};

class CCameraFormatDlg : public CCameraBaseDlg {
 public:
  CCameraFormatDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;

 private:
  wxButton* properties_ = nullptr;
  wxButton* format_ = nullptr;
};

class CCameraSMiscDlg : public CCameraBaseDlg {
 public:
  CCameraSMiscDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void OnNetParaChanged(int id, int value);

 private:
  void AttachVideo();
  void AttachNetwork();
  void Defaults();
  wxSlider* sharpness_ = nullptr;
  wxSlider* denoise_ = nullptr;
  wxStaticText* sharpnessText_ = nullptr;
  wxStaticText* denoiseText_ = nullptr;
  wxCheckBox* negative_ = nullptr;
  wxButton* defaults_ = nullptr;
  DragMark sharpnessMark_, denoiseMark_;
  bool sharpnessAvailable_ = false, denoiseAvailable_ = false;
  int sharpnessDefault_ = 0, denoiseDefault_ = 0;
};

class CCameraSMiscFbsDlg : public CCameraBaseDlg {
 public:
  CCameraSMiscFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;

 private:
  wxSlider* sharpness_ = nullptr;
  wxSlider* denoise_ = nullptr;
  wxStaticText* sharpnessText_ = nullptr;
  wxStaticText* denoiseText_ = nullptr;
  wxButton* defaults_ = nullptr;
};

class CCameraModeFbsDlg : public CCameraBaseDlg {
 public:
  CCameraModeFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;

 private:
  wxRadioButton* buttons_[3] = {};
};

class CCameraSWBDlg : public CCameraBaseDlg {
 public:
  CCameraSWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void OnNetParaChanged(int id, int value);
  // Timer 1's step (tests run it at once).
  void Refresh();
  int Caps() const { return caps_; }

 private:
  bool VideoCase() const;
  bool UvcCase() const;
  void AttachVideo();
  void AttachNetwork();
  void OnAuto();
  void OnDefaults();
  wxCheckBox* auto_ = nullptr;
  wxStaticText* text_ = nullptr;
  wxSlider* slider_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxTimer timer_;
  int caps_ = 0;
  DragMark mark_;
};

class CCameraWBFbsDlg : public CCameraBaseDlg {
 public:
  CCameraWBFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void Refresh();
  bool RoiChecked() const;

 private:
  bool FbsCase() const;
  void OnMode(int mode);  // 0 manual, 1 global auto, 2 ROI
  void ShowGains();
  wxRadioButton* auto_ = nullptr;
  wxRadioButton* manual_ = nullptr;
  wxRadioButton* roi_ = nullptr;
  wxStaticText* redText_ = nullptr;
  wxStaticText* blueText_ = nullptr;
  wxSlider* red_ = nullptr;
  wxSlider* blue_ = nullptr;
  wxButton* onePush_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxTimer timer_;
  int redGain_ = 18, blueGain_ = 20;
};

class CCameraULsDlg : public CCameraBaseDlg {
 public:
  CCameraULsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void ReadFromCamera() override { OnCameraAttach(); }

 private:
  // The buttons are free only while auto exposure is off.
  void UpdateEnabling();
  wxRadioButton* buttons_[3] = {};
  bool hasHz_ = false;
};

class CCameraBitDepthDlg : public CCameraBaseDlg {
 public:
  CCameraBitDepthDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void ReadFromCamera() override { OnCameraAttach(); }

 private:
  void Caption(wxRadioButton* button, int bits);
  void OnClick(int high);
  wxRadioButton* low_ = nullptr;
  wxRadioButton* high_ = nullptr;
};
