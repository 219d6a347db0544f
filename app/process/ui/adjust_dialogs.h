#pragma once
// The adjustment dialogs. Brightness/Contrast, Color, HMS and Gamma show
// their effect in the view while a slider is released, clicked or moved by
// key (never while its thumb is dragged): the unprocessed picture comes
// back, the engine runs on it with every current value, the view repaints.
// OK runs that once more and closes; Cancel puts the picture back. The
// command that opened a dialog records the step. Auto Correction edits the
// clipping shares of Auto Level and Auto Contrast in the pddll settings.
#include <wx/dialog.h>

#include <string>

#include "app/process/dialogs/preview_protocols.h"

class wxSlider;
class wxStaticText;
class wxRadioButton;
class CNumEdit;
class CNumSpinCtrl;

// Control numbers the dialogs use (the tests find the controls by them).
inline constexpr int IDC_BC_BRIGHTNESS = 1389;
inline constexpr int IDC_BC_CONTRAST = 1223;
inline constexpr int IDC_COLOR_SLIDER1 = 1421;
inline constexpr int IDC_COLOR_SLIDER2 = 1423;
inline constexpr int IDC_COLOR_SLIDER3 = 1425;
inline constexpr int IDC_COLOR_RGB = 1146;
inline constexpr int IDC_COLOR_CMYK = 1026;
inline constexpr int IDC_COLOR_HSI = 1159;
inline constexpr int IDC_COLOR_HLS = 1165;
inline constexpr int IDC_GAMMA_SLIDER = 1217;
inline constexpr int IDC_GAMMA_TEXT = 1408;
inline constexpr int IDC_HMS_HIGHLIGHT = 1313;
inline constexpr int IDC_HMS_MIDTONE = 1320;
inline constexpr int IDC_HMS_SHADOW = 1339;
inline constexpr int IDC_CLIP_LEVEL_LOW = 1427;
inline constexpr int IDC_CLIP_LEVEL_HIGH = 1472;
inline constexpr int IDC_CLIP_CONTRAST_LOW = 1479;
inline constexpr int IDC_CLIP_CONTRAST_HIGH = 1485;

// The shared frame of the four preview dialogs.
class CPreviewDialog : public wxDialog {
 public:
  CPreviewDialog(wxWindow* parent, const wxString& title, PackedDib** slot, const PreviewHost& host);
  DialogPreview& Preview() { return preview_; }

 protected:
  // Adds a labelled slider with its value text; returns the slider.
  wxSlider* AddSlider(wxSizer* sizer, int id, const wxString& label, int lo, int hi, int tics,
                      wxStaticText** valueText);
  // Adds OK and Cancel (OK disabled), fits and translates.
  void Finish(wxSizer* sizer, const char* resourceName);
  // Runs the engine with every current value.
  virtual void RunEngine(PackedDib* image) = 0;
  void PreviewNow() {
    preview_.Preview([this](PackedDib* d) { RunEngine(d); });
  }
  void EnableOk(bool on);
  // A moved slider: its value goes into `value`, shows in `text`, enables OK
  // and previews; nothing happens when the value did not change.
  void TakeSlider(wxSlider* slider, wxStaticText* text, int& value);

 private:
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  DialogPreview preview_;
};

class CAdjustBCDlg : public CPreviewDialog {
 public:
  CAdjustBCDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host);
  int brightness = 0;
  int contrast = 0;

 private:
  void RunEngine(PackedDib* image) override;
  void OnSlider(int which);
  wxSlider* sliders_[2] = {};
  wxStaticText* values_[2] = {};
};

class CAdjustColorDlg : public CPreviewDialog {
 public:
  CAdjustColorDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host);
  int model = 0;
  int values[3] = {0, 0, 0};

 private:
  void RunEngine(PackedDib* image) override;
  void OnSlider(int which);
  void SetModel(int m);
  wxSlider* sliders_[3] = {};
  wxStaticText* values_[3] = {};
  wxStaticText* letters_[3] = {};
};

class CAdjustHmsDlg : public CPreviewDialog {
 public:
  CAdjustHmsDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host);
  int amounts[3] = {0, 0, 0};  // highlight, midtone, shadow

 private:
  void RunEngine(PackedDib* image) override;
  void OnSlider(int which);
  wxSlider* sliders_[3] = {};
  wxStaticText* values_[3] = {};
};

class CAdjustGammaDlg : public CPreviewDialog {
 public:
  CAdjustGammaDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host);
  int position = 10;
  double gamma = 1.0;

 private:
  void RunEngine(PackedDib* image) override;
  void OnSlider();
  wxSlider* slider_ = nullptr;
  wxStaticText* text_ = nullptr;
};

class CAutoClippingDlg : public wxDialog {
 public:
  explicit CAutoClippingDlg(wxWindow* parent);
  // Auto Level low and high, Auto Contrast low and high (shares).
  float shares[4] = {0.005f, 0.005f, 0.005f, 0.005f};

 private:
  void OnOk(wxCommandEvent& event);
  CNumEdit* edits_[4] = {};
  CNumSpinCtrl* spins_[4] = {};
};
