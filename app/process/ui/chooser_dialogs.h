#pragma once
// The small question dialogs of the direct commands: the bit depth of
// Color Quantize, the channel of Filter and Extract Color, the angle of an
// arbitrary rotation and the size of Scale. They only ask; the command runs
// the engine after OK.
#include <wx/dialog.h>

#include "app/process/dialogs/adjust_logic.h"

class wxTextCtrl;
class wxChoice;
class wxCheckBox;

inline constexpr int IDC_QUANT_24 = 1196;
inline constexpr int IDC_QUANT_8 = 1210;
inline constexpr int IDC_QUANT_4 = 1221;
inline constexpr int IDC_QUANT_1 = 1231;
inline constexpr int IDC_CHANNEL_RED = 1091;
inline constexpr int IDC_CHANNEL_GREEN = 1100;
inline constexpr int IDC_CHANNEL_BLUE = 1107;
inline constexpr int IDC_ROTATE_ANGLE = 1547;
inline constexpr int IDC_ROTATE_CW = 1171;
inline constexpr int IDC_ROTATE_CCW = 1176;
inline constexpr int IDC_ROTATE_QUALITY = 1051;
inline constexpr int IDC_SCALE_RESET = 1019;
inline constexpr int IDC_SCALE_WIDTH = 1006;
inline constexpr int IDC_SCALE_HEIGHT = 1545;
inline constexpr int IDC_SCALE_CONSTRAIN = 1546;
inline constexpr int IDC_SCALE_METHOD = 1153;

class CClrQuantDlg : public wxDialog {
 public:
  CClrQuantDlg(wxWindow* parent, int bitCount);
  int bitCount = 24;
};

class CColorDlg : public wxDialog {
 public:
  explicit CColorDlg(wxWindow* parent);
  int channel = 1;  // 1 red, 2 green, 3 blue
};

class CRotateDlg : public wxDialog {
 public:
  explicit CRotateDlg(wxWindow* parent);
  int direction = 1;  // 1 clockwise, -1 counter-clockwise
  int quality = 0;    // 0 bilinear, 1 bicubic
  double angle = 0.0;

 private:
  void OnOk(wxCommandEvent& event);
  wxTextCtrl* angleEdit_ = nullptr;
};

class CScaleDlg : public wxDialog {
 public:
  CScaleDlg(wxWindow* parent, int width, int height);
  ScaleModel model;
  int method = 1;  // 0 bilinear, 1 bicubic

 private:
  void OnWidth();
  void OnHeight();
  void OnOk(wxCommandEvent& event);
  wxTextCtrl* width_ = nullptr;
  wxTextCtrl* height_ = nullptr;
  wxCheckBox* constrain_ = nullptr;
  bool initialized_ = false;
  bool guard_ = false;
};
