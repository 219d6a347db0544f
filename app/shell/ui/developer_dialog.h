#pragma once
// The developer settings dialog, opened from the status bar with a reserved
// chord: the camera device filter, the SDK's pipeline stages and debug
// output, the network streaming transport, the capture engine's frame-rate
// limit and the demosaic method.
#include <wx/dialog.h>

#include <functional>

#include "app/controls/frame_hooks.h"
#include "platform/framix/framix.h"

class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxTextCtrl;
class CMainFrame;

class CDeviceFilterDlg : public wxDialog {
 public:
  CDeviceFilterDlg(wxWindow* parent, bool astronomy);
  // OK: the globals take the dialog's values.
  void TakeValues();

  wxRadioButton* EnableFilter() const { return enable_; }
  wxRadioButton* DisableFilter() const { return disable_; }
  wxCheckBox* WhiteBalance() const { return wb_; }
  wxCheckBox* Curve() const { return curve_; }
  wxCheckBox* Matrix() const { return matrix_; }
  wxCheckBox* Debug() const { return debug_; }
  wxCheckBox* Rtp() const { return rtp_; }
  wxTextCtrl* Limit() const { return limit_; }
  wxTextCtrl* Baseline() const { return baseline_; }
  wxChoice* Demosaic() const { return demosaic_; }

 private:
  wxRadioButton* enable_ = nullptr;
  wxRadioButton* disable_ = nullptr;
  wxCheckBox* wb_ = nullptr;
  wxCheckBox* curve_ = nullptr;
  wxCheckBox* matrix_ = nullptr;
  wxCheckBox* debug_ = nullptr;
  wxCheckBox* rtp_ = nullptr;
  wxTextCtrl* limit_ = nullptr;
  wxTextCtrl* baseline_ = nullptr;
  wxChoice* demosaic_ = nullptr;
  uint32_t shownLimit_ = 0;
  uint32_t shownBaseline_ = 10;
};

// Runs the dialog over the main frame and, after OK, passes what changed on:
// a new device filter enumerates the cameras again; new pipeline flags and
// demosaic method reach the live window's camera.
void RunDeveloperSettings(CMainFrame* main);
// The status bar's chord opens it.
void BindDeveloperSettings(CMainFrame& main);
