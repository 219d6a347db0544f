#pragma once
// Exposure, gain and colour adjustment of video devices: through the
// device's own interfaces (and UVC-style network cameras, which share these
// panels), or through the engine's parameter layer. UI thread only.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>

#include "app/camera/engine/slider_marks.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;
class CBuddySpin;
class wxTextCtrl;
class CExposureButton;

enum : int {
  IDC_SEXPO_LOWLIGHT = 1411,
};

// Exposure time in whole milliseconds of the parameter layer: an up-down
// over the range; OK takes its position.
class CExposureTimeFbsDlg : public wxDialog {
 public:
  CExposureTimeFbsDlg(wxWindow* parent, int min, int max, int current);
  int Result() const;
  wxTextCtrl* Edit() const { return edit_; }
  CBuddySpin* UpDown() const { return upDown_; }

 private:
  wxTextCtrl* edit_ = nullptr;
  CBuddySpin* upDown_ = nullptr;
};
// Opens it; true with `*result` on OK. The exposure entry runner of the
// tests (SetExposureEntryRunner) answers in its place when set.
bool RunExposureFbsEntryDialog(wxWindow* parent, int min, int max, int current, int* result);

// Exposure and gain of a video device through its camera-control and
// video-processing interfaces (exposure as log2 seconds), or of a UVC-style
// network camera through its parameters (microseconds, cube-root slider).
class CCameraSExposureDlg : public CCameraBaseDlg {
 public:
  CCameraSExposureDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  // The side bar's creation step: translation, the one-second timer and
  // Defaults without a camera.
  void CreateStep();

  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void OnNetParaChanged(int id, int value);
  // Timer 1's step: brings the boxes and the slider in line with a device
  // that changed by itself (tests run it at once).
  void Refresh();

  bool ExposureSupported() const { return exposureSupported_; }
  bool GainSupported() const { return gainSupported_; }
  bool LowLightSupported() const { return lowLightSupported_; }
  int CurrentExposure() const { return current_; }
  const DragMark& ExposureMark() const { return exposureMark_; }

 private:
  bool NetCase() const;
  void AttachDirectShow();
  void AttachNetwork();
  void ShowExposure(int value);
  void ShowGain(int value);
  void ApplyEnabling();
  void OnAuto();
  void OnLowLight();
  void OnExposureMoved(int position);
  void OnGainMoved(int position);
  void OnReleased(bool exposure);
  void OnDefaults();

  wxCheckBox* auto_ = nullptr;
  wxCheckBox* lowLight_ = nullptr;
  wxStaticText* timeText_ = nullptr;
  wxSlider* time_ = nullptr;
  wxStaticText* gainText_ = nullptr;
  wxSlider* gain_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxTimer timer_;

  int minGain_ = 0, maxGain_ = 0, defGain_ = 0;
  int minTime_ = 0, maxTime_ = 0, defTime_ = 0, current_ = 0;
  bool exposureSupported_ = false, gainSupported_ = false, lowLightSupported_ = false;
  DragMark gainMark_, exposureMark_;
};

// Exposure (milliseconds), gain and auto-exposure target of a video device
// through the engine's parameter layer.
class CCameraSExposureFbsDlg : public CCameraBaseDlg {
 public:
  CCameraSExposureFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void CreateStep();

  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  // Timer 1's step: while automatic, shows what the device chose.
  void Refresh();
  int Exposure() const { return exposure_; }
  int Gain() const { return gainValue_; }

 private:
  void ReadFbs();
  void EnableByAuto(bool autoOn);
  void ShowExposure();
  void OnAuto();
  void OnButton();
  void OnDefaults();

  wxCheckBox* auto_ = nullptr;
  wxSlider* target_ = nullptr;
  wxStaticText* targetText_ = nullptr;
  wxSlider* time_ = nullptr;
  wxSlider* gain_ = nullptr;
  wxStaticText* gainText_ = nullptr;
  CExposureButton* button_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxTimer timer_;
  int exposure_ = 16;
  int gainValue_ = 0;
};

// Hue, saturation, brightness, contrast and gamma of a video device through
// its video-processing interface, or of a UVC-style network camera.
class CCameraSHSBDlg : public CCameraBaseDlg {
 public:
  CCameraSHSBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void CreateStep();

  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void OnNetParaChanged(int id, int value);
  bool Available(int i) const { return available_[i]; }

 private:
  bool NetCase() const;
  void AttachDirectShow();
  void AttachNetwork();
  // What a device or network camera offers for a quantity.
  struct Offered {
    int min = 0, max = 0, def = 0;
  };
  // Both kinds of source alike: each quantity the source offers takes its
  // range and default, the others show their neutral value; then the
  // offered values are read (`read` false leaves a control as it was).
  void AttachRanges(const std::function<bool(int, Offered*)>& offered, const std::function<bool(int, int*)>& read);
  void Enable();
  void ShowValue(int i, int value);
  void OnMoved(int i, int value);
  void OnReleased(int i);
  void OnDefaults();

  wxSlider* sliders_[5] = {};
  wxStaticText* texts_[5] = {};
  wxButton* defaults_ = nullptr;
  DragMark marks_[5];
  bool available_[5] = {};
  int defaults_values_[5] = {};
};

// Saturation, contrast and gamma of a video device through the engine's
// parameter layer.
class CCameraSHSBFbsDlg : public CCameraBaseDlg {
 public:
  CCameraSHSBFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void CreateStep();

  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;

 private:
  void Read();
  void OnDefaults();
  wxSlider* sliders_[3] = {};
  wxStaticText* texts_[3] = {};
  wxButton* defaults_ = nullptr;
};
