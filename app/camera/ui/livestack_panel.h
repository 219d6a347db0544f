#pragma once
// The live-stacking group of the astronomy side bar: starts and stops
// stacking on the running SDK camera, chooses mode, object type, alignment
// and the additive window, and shows the frames in, the stacks out and the
// engine's status. The run itself (engine, threads, hand-off to the capture
// engine) is LiveStackRun; this window only drives it. UI thread only.
#include <wx/timer.h>

#include <memory>
#include <optional>

#include "app/camera/engine/live_stack_run.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxCheckBox;
class wxRadioButton;
class CBuddySpin;
class wxStaticText;
class wxTextCtrl;

inline constexpr UINT WM_LIVESTACK_NUMBER = 1174;
inline constexpr UINT WM_LIVESTACK_STATUS = 1175;

enum {
  IDC_LIVESTACK_ENABLE = 1059,
  IDC_LIVESTACK_ALIGN = 1066,
  IDC_LIVESTACK_NUMBER_LABEL = 1177,
  IDC_LIVESTACK_NUMBER = 1039,
  IDC_LIVESTACK_SPIN = 1149,
  IDC_LIVESTACK_MODE_GROUP = 1182,
  IDC_LIVESTACK_ADDITIVE = 1197,
  IDC_LIVESTACK_AVERAGE = 1207,
  IDC_LIVESTACK_TYPE_GROUP = 1145,
  IDC_LIVESTACK_PLANET = 1206,
  IDC_LIVESTACK_DEEPSKY = 1029,
  IDC_LIVESTACK_INPUT = 1138,
  IDC_LIVESTACK_OUTPUT = 1139,
  IDC_LIVESTACK_STATUS = 1141,
};

class CCameraLiveStackDlg : public CCameraBaseDlg {
 public:
  CCameraLiveStackDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  // Stops a run first: no callback may reach a destroyed panel.
  ~CCameraLiveStackDlg() override;

  void OnCameraAttach() override;
  // The base's anchors, with widths never below zero: a side bar narrower
  // than the panel was drawn for must not hand the toolkit a negative size.
  void RecalcLayout() override;

  // As a click on "Enable" after it toggled.
  void OnEnable();
  // The number edit took Return, or lost the focus (`focusLost`).
  void ApplyNumber(bool focusLost = false);
  bool Stacking() const { return run_->Running(); }
  const LiveStackRun& Run() const { return *run_; }
  LiveStackRun& Run() { return *run_; }
  // As timer 1.
  void ShowCounters();

 private:
  void ApplyEnablingRule();
  // The number row and the counter rows for a panel `width` pixels wide.
  void PlaceRows(int width);
  void ShowStatus();

  std::unique_ptr<LiveStackRun> run_;
  wxCheckBox* enable_ = nullptr;
  wxCheckBox* align_ = nullptr;
  wxTextCtrl* number_ = nullptr;
  CBuddySpin* spin_ = nullptr;
  wxRadioButton* additive_ = nullptr;
  wxRadioButton* average_ = nullptr;
  wxRadioButton* planet_ = nullptr;
  wxRadioButton* deepSky_ = nullptr;
  wxStaticText* input_ = nullptr;
  wxStaticText* output_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxStaticText* numberLabel_ = nullptr;
  wxStaticText* inputLabel_ = nullptr;
  wxStaticText* outputLabel_ = nullptr;
  wxStaticText* statusLabel_ = nullptr;
  wxTimer timer_;
  int initialWidth_ = -1;
  // What "Enable" and "Align Frames" need with their translated texts.
  int enableNeed_ = 0, alignNeed_ = 0;
  // The number text last refused (none after a valid one or a start).
  std::optional<wxString> rejected_;
};
