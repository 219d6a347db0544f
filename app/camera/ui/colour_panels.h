#pragma once
// White balance (temperature and tint) and colour adjustment of SDK and
// network cameras. UI thread only, but for TempTintResultCallback.
#include <cstdint>

#include "app/camera/engine/slider_marks.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;

inline constexpr unsigned WM_CAMERA_TEMPTINT = 1025;

// Given to the SDK camera's one-push white balance with the panel window's
// handle as context; runs on a camera thread and only posts
// WM_CAMERA_TEMPTINT (temperature, tint) while the window exists.
void TempTintResultCallback(int temperature, int tint, void* context);

enum : int {
  IDC_WB_TEMP = 1170,
  IDC_WB_TEMP_TEXT = 1180,
  IDC_WB_TINT = 1183,
  IDC_WB_TINT_TEXT = 1188,
  IDC_WB_HINT = 1138,
  IDC_WB_ONEPUSH = 1158,
  IDC_WB_DEFAULTS = 1164,
  IDC_WB_AUTO = 1347,
};

// The three temperature/tint panels: SDK cameras with one-push, network
// cameras with one-push, network cameras with automatic white balance.
class CCameraWBBaseDlg : public CCameraBaseDlg {
 public:
  enum class Variant { Sdk, NetOnePush, NetCheck };
  CCameraWBBaseDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane, Variant variant);
  void CreateStep();

  void OnCameraAttach() override;
  void ReadFromCamera() override;
  void OnNetParaChanged(int id, int value);

  int Temperature() const;
  int Tint() const;
  // One-push answers shown (WM_CAMERA_TEMPTINT of an SDK camera).
  int TempTintResults() const { return tempTintResults_; }

 private:
  bool Usable() const { return context_.cameraObject && context_.colorFlag; }
  bool GainCamera() const { return context_.netRecord.flags & NETCAM_FLAG_RGB_GAIN; }
  void Show(int temperature, int tint);
  void OnMoved(bool temperature);
  void OnReleased(bool temperature);
  void OnDefaults();
  void OnOnePush();
  void OnAuto();

  Variant variant_;
  wxSlider* temp_ = nullptr;
  wxSlider* tint_ = nullptr;
  wxStaticText* tempText_ = nullptr;
  wxStaticText* tintText_ = nullptr;
  wxButton* onePush_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxCheckBox* auto_ = nullptr;
  DragMark tempMark_, tintMark_;
  bool adjustable_ = true;
  int tempTintResults_ = 0;
};

class CCameraUWBDlg : public CCameraWBBaseDlg {
 public:
  CCameraUWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
      : CCameraWBBaseDlg(parent, context, pane, Variant::Sdk) {}
};
class CCameraNetOnePushWBDlg : public CCameraWBBaseDlg {
 public:
  CCameraNetOnePushWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
      : CCameraWBBaseDlg(parent, context, pane, Variant::NetOnePush) {}
};
class CCameraNetCheckWBDlg : public CCameraWBBaseDlg {
 public:
  CCameraNetCheckWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
      : CCameraWBBaseDlg(parent, context, pane, Variant::NetCheck) {}
};

inline constexpr unsigned WM_CAMERA_WBGAIN = 1026;

// Given to the SDK camera's one-push gain white balance with the panel
// window's handle as context; runs on a camera thread and only posts
// WM_CAMERA_WBGAIN while the window exists (the panel reads the gains back).
void RgbGainResultCallback(const int gains[3], void* context);

enum : int {
  IDC_WB_RED = 1451,
  IDC_WB_GREEN = 1452,
  IDC_WB_BLUE = 1453,
  IDC_WB_GAIN_DEFAULTS = 1460,
};

// Red, green and blue white-balance gains of an SDK camera (astronomy
// edition). A camera in temperature/tint mode answers the gain calls with
// E_NOTIMPL: the panel's controls are then disabled.
class CCameraUWBAscomDlg : public CCameraBaseDlg {
 public:
  CCameraUWBAscomDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void CreateStep();
  void OnCameraAttach() override;
  void ReadFromCamera() override;
  int GainResults() const { return gainResults_; }

 private:
  void EnableControls(bool on);
  void OnMoved(int i);
  wxSlider* sliders_[3] = {};
  wxStaticText* texts_[3] = {};
  wxButton* onePush_ = nullptr;
  wxButton* defaults_ = nullptr;
  int gainResults_ = 0;
};

// Hue, saturation, brightness, contrast and gamma of SDK and network
// cameras.
enum : int {
  IDC_HSB_HUE = 1388,
  IDC_HSB_SATURATION = 1227,
  IDC_HSB_BRIGHTNESS = 1389,
  IDC_HSB_CONTRAST = 1223,
  IDC_HSB_GAMMA = 1217,
  IDC_HSB_DEFAULTS = 1024,
};

class CCameraUHSBDlg : public CCameraBaseDlg {
 public:
  CCameraUHSBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  void CreateStep();

  void OnCameraAttach() override;
  void ReadFromCamera() override;
  void OnNetParaChanged(int id, int value);

  // The five quantities: hue, saturation, brightness, contrast, gamma.
  struct Quantity {
    int slider, text, netId, lo, hi, neutral;
    bool colour;
  };
  static const Quantity kQuantities[5];
  // The rows' controls and ranges as the colour panels lay them out.
  static void RowIds(ColourRowIds (&out)[5]);

 private:
  void ShowValue(int i, int value);
  void OnMoved(int i, int value);
  void OnReleased(int i);
  void OnDefaults();
  HRESULT SdkGet(int i, int* value) const;
  void SdkPut(int i, int value) const;

  wxSlider* sliders_[5] = {};
  wxStaticText* texts_[5] = {};
  wxButton* defaults_ = nullptr;
  DragMark marks_[5];
};
