/*
 * Declares seven panels with one life cycle taken from CCameraBaseDlg: construct the controls,
 * fill them on OnCameraAttach, and send changes from private handlers. ReadFromCamera shows the
 * device's state again where a panel overrides it, and the flip and mode panels also refresh from
 * OnBusyChanged. Reported bandwidth values enter through OnNetParaChanged.
 */
#pragma once
// Device-setting panels of SDK and network cameras (and the plain video
// devices where the engine does the work): flip, colour or grey, negative,
// binning or skipping, sensor speed, network bandwidth and black level.
// UI thread only.
#include "app/camera/engine/slider_marks.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;

// An id has to be unique only within its own panel: IDC_SPEED_SLIDER names the slider of the
// speed, bandwidth and black-level panels alike.
enum : int {
  IDC_FLIP_HORIZONTAL = 1084,
  IDC_FLIP_VERTICAL = 1085,
  IDC_MODE_COLOR = 1087,
  IDC_MODE_GRAY = 1088,
  IDC_MISC_NEGATIVE = 1234,
  IDC_MISC_DEFAULTS = 1352,
  IDC_SAMPLE_BIN = 1394,
  IDC_SAMPLE_SKIP = 1395,
  IDC_SPEED_SLIDER = 1409,
  IDC_SPEED_TEXT = 1314,
  IDC_SPEED_HELP = 1104,
  IDC_BPS_MIN = 1337,
  IDC_BPS_MAX = 1341,
  IDC_BPS_DEFAULTS = 1344,
  IDC_BLACK_VALUE = 1552,
  IDC_BLACK_MAX = 1554,
};

class CCameraFlipDlg : public CCameraBaseDlg {
 public:
  CCameraFlipDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  // The camera's flips may have changed behind the panel (a parameter group
  // was loaded): shown again, and the live view re-reads its rectangles.
  void ReadFromCamera() override;

 private:
  // Refreshes the two ticks only; it neither enables the boxes nor tells the main frame, which
  // ReadFromCamera does on top.
  void Read();
  void OnClick(bool horizontal);
  // The panel is the wx parent of its controls and destroys them; these pointers only give access.
  wxCheckBox* horizontal_ = nullptr;
  wxCheckBox* vertical_ = nullptr;
};

class CCameraModeDlg : public CCameraBaseDlg {
 public:
  CCameraModeDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void ReadFromCamera() override { OnCameraAttach(); }

 private:
  void OnClick(bool grey);
  wxRadioButton* colour_ = nullptr;
  wxRadioButton* grey_ = nullptr;
};

class CCameraUMiscDlg : public CCameraBaseDlg {
 public:
  CCameraUMiscDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void ReadFromCamera() override;

 private:
  void Put(int negative);
  wxCheckBox* negative_ = nullptr;
  wxButton* defaults_ = nullptr;
};

class CCameraSampleDlg : public CCameraBaseDlg {
 public:
  CCameraSampleDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void ReadFromCamera() override { OnCameraAttach(); }
  // Nonzero selects Skip, zero Bin. Only the display changes; nothing is sent to the camera.
  void ShowMode(int skip);

 private:
  void OnClick(int skip);
  wxRadioButton* bin_ = nullptr;
  wxRadioButton* skip_ = nullptr;
};

class CCameraSpeedDlg : public CCameraBaseDlg {
 public:
  CCameraSpeedDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void ReadFromCamera() override;
  void RecalcLayout() override;

 private:
  wxSlider* slider_ = nullptr;
  wxStaticText* help_ = nullptr;
  wxString helpText_;  // as translated, before wrapping
};

class CCameraBpsDlg : public CCameraBaseDlg {
 public:
  CCameraBpsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  // Takes a bandwidth value reported by the camera and ignores it while mark_ holds reports back.
  void OnNetParaChanged(int value);

 private:
  bool Supported() const;
  wxSlider* slider_ = nullptr;
  wxStaticText* min_ = nullptr;
  wxStaticText* max_ = nullptr;
  wxButton* defaults_ = nullptr;
  // BindSlider is given its address, so it has to remain a member that lives as long as the
  // slider's handlers.
  DragMark mark_;
};

class CCameraBlackLevelDlg : public CCameraBaseDlg {
 public:
  CCameraBlackLevelDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void OnCameraAttach() override;
  void ReadFromCamera() override;

 private:
  // Depends on the camera's current bit depth as well as the model, so the result should not be
  // cached.
  int Maximum() const;
  wxSlider* slider_ = nullptr;
  wxStaticText* value_ = nullptr;
  wxStaticText* max_ = nullptr;
};
