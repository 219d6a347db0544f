#pragma once
// The side bar's first group for trigger cameras: Snap and Record, the
// resolution and capture format, the video mode's exposure and gain, and the
// trigger mode's source, exposure fields and Single / Loop / Sequence runs,
// with the lost-trigger watchdog. UI thread only, but for the camera's
// exposure callback (which only posts).
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/camera/engine/trigger_runs.h"
#include "app/camera/ui/camera_base_dlg.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxSlider;
class CBuddySpin;
class wxStaticText;
class wxTextCtrl;
class CExposureButton;

enum : int {
  IDC_TRG_SNAP = 1092,
  IDC_TRG_RECORD = 1101,
  IDC_TRG_RESOLUTION = 1147,
  IDC_TRG_FORMAT = 1166,
  IDC_TRG_GAIN = 1142,
  IDC_TRG_GAIN_TEXT = 1157,
  IDC_TRG_VIDEO_GROUP = 1465,
  IDC_TRG_VIDEO = 1162,
  IDC_TRG_AUTO = 1129,
  IDC_TRG_TARGET = 1132,
  IDC_TRG_TARGET_TEXT = 1139,
  IDC_TRG_TIME = 1137,
  IDC_TRG_TIME_BUTTON = 1144,
  IDC_TRG_TRIGGER_GROUP = 1466,
  IDC_TRG_TRIGGER = 1461,
  IDC_TRG_SOURCE = 1496,
  IDC_TRG_HOURS = 1432,
  IDC_TRG_MINUTES = 1433,
  IDC_TRG_SECONDS = 1434,
  IDC_TRG_MILLIS = 1480,
  IDC_TRG_MICROS = 1435,
  IDC_TRG_SINGLE = 1467,
  IDC_TRG_LOOP = 1468,
  IDC_TRG_SEQUENCE = 1471,
  IDC_TRG_COUNT = 1474,
  IDC_TRG_COUNT_SPIN = 1476,
  IDC_TRG_OPTIONS = 1478,
};

class CCameraTriggerDlg : public CCameraBaseDlg {
 public:
  CCameraTriggerDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane);
  ~CCameraTriggerDlg() override;
  // The side bar's creation step (in place of InitPanel).
  void InitControls();

  void OnCameraDetach() override;
  void OnCameraAttach() override;
  void OnBusyChanged(bool set, uint32_t bits) override;
  void ReadFromCamera() override;
  // The anchors, then the exposure-time row kept centred and the sequence
  // row shared in thirds.
  void RecalcLayout() override;

  // The live window's step for every frame in a trigger mode.
  void OnTriggerFrame();
  // Dark-field capture in software-trigger mode.
  void StartDarkFieldTrigger(uint32_t frames);
  void DarkFieldProgress(uint32_t done, uint32_t total);
  void DarkFieldEnded();
  // The trigger exposure of the fields, 0 when invalid (not `quiet`: the
  // reason is shown).
  uint32_t ReadTriggerExposure(bool quiet);
  void ShowTriggerExposure(uint32_t us);
  // The watchdog's timer step.
  void OnWatchdog();

  int32_t CaptureFormat() const { return captureFormat_; }
  // Auto exposure is on and the camera runs in video mode.
  bool AutoExposureChecked() const;
  const TriggerRuns& Runs() const { return *runs_; }

 private:
  class Io;
  friend class Io;

  IVexolar* Camera() const { return Sdk(); }
  uint32_t Flags() const { return context_.modelRecord.flags; }
  void Mirror();
  void ApplyModeControls();
  void UpdateTriggerButtons();
  void UpdateTriggerControls();
  void ApplyAutoExposure(bool on);
  void ReadRanges();
  void RefreshExposureControls(bool apply);
  void FillResolutions();
  void StoreModeExposures();
  void ShowGain(uint16_t gain);
  void RefreshExposureButton();
  void NotifyCountdown(uint32_t previous);
  void OnVideoMode();
  void OnTriggerMode();
  void OnSource();
  void OnRun(TriggerRun run);
  void OnFieldChanged();
  void OnCameraExposure(intptr_t lparam);
  void OnExposureSlider(int position);
  void OnExposureButton();
  void AfterChange(const TriggerChange& change);
  void RestoreCaptions();
  void SetRunCaption(TriggerRun run);
  void RefreshLiveStatus();
  void Countdown(uint32_t tenths);
  bool ReadCount(uint16_t* count);
  uint16_t CountOrOne() const;

  std::unique_ptr<Io> io_;
  std::unique_ptr<TriggerRuns> runs_;
  wxTimer watchdog_;

  wxButton* snap_ = nullptr;
  wxButton* record_ = nullptr;
  wxChoice* resolution_ = nullptr;
  wxChoice* format_ = nullptr;
  wxSlider* gain_ = nullptr;
  wxStaticText* gainText_ = nullptr;
  wxRadioButton* video_ = nullptr;
  wxCheckBox* auto_ = nullptr;
  wxSlider* target_ = nullptr;
  wxStaticText* targetText_ = nullptr;
  wxSlider* time_ = nullptr;
  CExposureButton* timeButton_ = nullptr;
  wxRadioButton* trigger_ = nullptr;
  wxChoice* source_ = nullptr;
  wxTextCtrl* fields_[5] = {};   // hours, minutes, seconds, milliseconds, microseconds
  CBuddySpin* spins_[5] = {};
  wxButton* single_ = nullptr;
  wxButton* loop_ = nullptr;
  wxButton* sequence_ = nullptr;
  wxTextCtrl* count_ = nullptr;
  CBuddySpin* countSpin_ = nullptr;
  wxButton* options_ = nullptr;
  // Measured before the first layout: the fifteen controls of the
  // exposure-time row, and Sequence, count, its up-down and Options....
  std::vector<std::pair<int, PanelRect>> timeRow_;
  PanelRect sequenceRect_, countRect_, countSpinRect_, optionsRect_;

  bool updating_ = false;
  bool attaching_ = false;
  uint16_t minGain_ = 0, maxGain_ = 0, defGain_ = 0;
  uint32_t minTime_ = 0, maxTime_ = 0, defTime_ = 0;
  uint32_t sliderMax_ = 0;
  uint32_t shown_ = 0;
  uint32_t videoExposure_ = 0;
  wxString captionSingle_, captionLoop_, captionSequence_;
  int32_t captureFormat_ = 0;
  uint32_t triggerExposure_ = 0;
};
