/*
 * Builds and drives the camera side bar page that switches between live video and triggered
 * exposures. User actions go through a TriggerRuns state machine, which reaches the camera and the
 * imaging engine through the nested Io object and returns a TriggerChange that AfterChange turns
 * into control updates. Two exposure times are kept apart, one for video and one for trigger mode,
 * and both are stored before a resolution change or the live window's closing. Mode and state are
 * copied to a shared panel state by Mirror, so it has to follow changes in the state machine.
 * Attaching a camera reads its ranges first and enables controls afterwards; with no camera the
 * same routine greys them out.
 */
#include "app/camera/ui/trigger_panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/engine/exposure_time.h"
#include "app/camera/engine/resolution_list.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/resolution_panels.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/frame_bars.h"
#include "app/controls/buddy_spin.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

// Slots passed to SdkEntry. Each call casts the result to one function type, slot 4 to
// Vexolar_put_Option and slot 6 to Vexolar_Trigger, so a number and its cast must change together.
constexpr size_t kVPutOption = 4, kVTrigger = 6;
constexpr uint32_t kOptionTrigger = 11;
// Exposure times here are microseconds in 32 bits. An hour is 3600000000, which still fits below
// the limit of 4294967295, while two hours would not.
constexpr uint32_t kOneHour = 3600000000u;
constexpr uint32_t kOneMinute = 60000000u;
// The video slider and the exposure dialog end at five seconds even when the camera can expose
// longer; the trigger fields are checked against the camera's full maximum instead.
constexpr uint32_t kSliderCap = 5000000u;

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

void Inform(wxWindow* parent, const wxString& text) {
  ShowMessageBox(parent, text, Text("ids_camera"), MB_OK | MB_ICONINFORMATION);
}

// Posts instead of calling, so the command runs from the message loop after the control's own
// handler has returned. Without a main frame the command is dropped.
void PostToMain(unsigned message, uintptr_t wp, intptr_t lp) {
  if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, message, wp, lp);
}

// Null when there is no main frame, when its live window is not a CScopeFrame, or when that frame
// has no live part. The window can come and go, so callers ask again for each use and keep no
// pointer.
CScopeFrame* LiveFrame() {
  FrameHost* main = FrameHost::Instance();
  auto* frame = main ? dynamic_cast<CScopeFrame*>(main->liveFrame) : nullptr;
  return frame && frame->live ? frame : nullptr;
}

// The secondary interface of the two exposure times (video and trigger
// mode), queried for each use.
struct Internal {
  IVexolarInternal* p = nullptr;
  explicit Internal(IVexolar* camera) {
    // A failed query resets p to null, because the destructor releases whatever p holds and the
    // users of this type test p before calling.
    if (camera && FAILED(camera->QueryInterface(IID_IVexolarInternal, reinterpret_cast<void**>(&p)))) p = nullptr;
  }
  ~Internal() {
    if (p) p->Release();
  }
  // A copy would release the same interface reference a second time.
  Internal(const Internal&) = delete;
  Internal& operator=(const Internal&) = delete;
};

// The trigger argument picks which stored time is written: 0 for video mode, 1 for trigger mode. A
// camera without the interface is skipped silently.
void PutModeExpo(IVexolar* camera, int trigger, uint32_t us) {
  Internal in(camera);
  if (in.p) in.p->put_ModeExpoTime(trigger, us);
}

// Returns false when the interface is missing, and then *us keeps the caller's value. That is why
// callers that show a time preload it with defTime_.
bool GetModeExpo(IVexolar* camera, int trigger, uint32_t* us) {
  Internal in(camera);
  return in.p && SUCCEEDED(in.p->get_ModeExpoTime(trigger, us));
}

}  // namespace

// The runs' calls, made on the attached camera and the live window's engine.
class CCameraTriggerDlg::Io : public TriggerIo {
 public:
  explicit Io(CCameraTriggerDlg& panel) : panel_(panel) {}
  // Prefers the entry point found in the loaded library and falls back to the interface method
  // when SdkEntry gives none; PutCameraMode chooses the same way. With no camera attached the
  // trigger is dropped.
  void SendTrigger(uint16_t count) override {
    IVexolar* camera = panel_.Camera();
    if (!camera) return;
    if (const auto fn = SdkEntry<decltype(&Vexolar_Trigger)>(TheSdkLibraries().vexolar, kVTrigger))
      fn(camera, count);
    else
      camera->Trigger(count);
  }
  void PutCameraMode(uint8_t mode) override {
    IVexolar* camera = panel_.Camera();
    if (!camera) return;
    if (const auto fn = SdkEntry<decltype(&Vexolar_put_Option)>(TheSdkLibraries().vexolar, kVPutOption))
      fn(camera, kOptionTrigger, mode);
    else
      camera->put_Option(kOptionTrigger, mode);
  }
  // The arguments go to the engine only. What Mirror publishes is the mode and state that runs_
  // holds at the moment of this call.
  void PutEngineTrigger(uint8_t mode, uint8_t state) override {
    // The live window reads the mode and state while the engine switches.
    panel_.Mirror();
    if (panel_.context_.engineHandle)
      framix_put_Trigger(static_cast<FramixHandle>(panel_.context_.engineHandle), mode, state);
  }
  // The cached time is updated along with the camera's, even if the write could not be made.
  void PutTriggerExposure(uint32_t us) override {
    PutModeExpo(panel_.Camera(), 1, us);
    panel_.triggerExposure_ = us;
  }
  void ApplyGain() override {
    if (IVexolar* camera = panel_.Camera()) camera->put_ExpoAGain(static_cast<uint16_t>(panel_.gain_->GetValue()));
  }
  // Converts microseconds to the tenths of a second the countdown takes: 2500000 gives 25, and
  // anything below 100000 gives 0.
  void NotifyExposure(uint32_t us) override { panel_.Countdown(us / 100000); }
  // Astronomy recordings need a file name and limits from the live hooks before they can start, so
  // a missing hook or a missing file refuses the recording. The other kind starts with the engine
  // alone.
  bool StartRecording() override {
    const auto engine = static_cast<FramixHandle>(panel_.context_.engineHandle);
    if (!engine) return false;
    if (panel_.pane_ && panel_.pane_->Astronomy()) {
      if (!TheLiveHooks().makeRecordFileName) return false;
      const auto file = TheLiveHooks().makeRecordFileName(true);
      if (!file) return false;
      framix_start_capture_astro(engine, file->path.c_str(), file->timeLimit, file->frameLimit);
    } else {
      framix_start_capture_micro(engine);
    }
    // Success is what the engine reports after the start call, so a start that did not take effect
    // is returned as false.
    return framix_fCapturing(engine) != 0;
  }
  void StopRecording() override {
    if (panel_.context_.engineHandle) framix_stop_capture(static_cast<FramixHandle>(panel_.context_.engineHandle));
  }
  uint32_t Now() override { return TickCount(); }

 private:
  CCameraTriggerDlg& panel_;
};

// runs_ is built from *io_, so io_ has to be declared before runs_ in the class: members are
// initialised in declaration order, whatever the order written here. Io in turn keeps a reference
// to this panel, which owns it.
CCameraTriggerDlg::CCameraTriggerDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), io_(std::make_unique<Io>(*this)), runs_(std::make_unique<TriggerRuns>(*io_)) {
  SetName("IDD_CAMERATRIGGER");
  SetClientSize(DuSize(180, 258));
  SetMinSize(GetSize());
  snap_ = new wxButton(this, IDC_TRG_SNAP, "Snap", Du(4, 3), DuSize(84, 14));
  snap_->SetName("snap");
  record_ = new wxButton(this, IDC_TRG_RECORD, "Record", Du(92, 3), DuSize(84, 14));
  record_->SetName("record");
  AddLabel(wxID_ANY, "Resolution:", 4, 22, 44, 10, "resolutionlabel");
  resolution_ = new wxChoice(this, IDC_TRG_RESOLUTION, Du(50, 20), DuSize(126, 14));
  resolution_->SetName("resolution");
  AddLabel(wxID_ANY, "Format:", 4, 38, 44, 10, "formatlabel");
  format_ = new wxChoice(this, IDC_TRG_FORMAT, Du(50, 36), DuSize(126, 14));
  format_->SetName("format");
  AddLabel(wxID_ANY, "Gain:", 4, 54, 60, 9, "gainlabel");
  gainText_ = AddLabel(IDC_TRG_GAIN_TEXT, "", 120, 54, 56, 9, "gaintext", true);
  gain_ = AddSlider(IDC_TRG_GAIN, 2, 63, 176, 14, 0, 1, "gain");

  auto* videoBox = new wxStaticBox(this, IDC_TRG_VIDEO_GROUP, wxString(), Du(2, 80), DuSize(176, 74));
  videoBox->SetName("videogroup");
  // wxRB_GROUP opens the radio group. The Trigger Mode button is created later without that flag
  // and so joins it, which makes the two modes exclude each other.
  video_ = new wxRadioButton(this, IDC_TRG_VIDEO, "Video Mode", Du(8, 80), DuSize(70, 10), wxRB_GROUP);
  video_->SetName("videomode");
  auto_ = new wxCheckBox(this, IDC_TRG_AUTO, "Auto Exposure", Du(8, 93), DuSize(100, 10));
  auto_->SetName("autoexposure");
  AddLabel(wxID_ANY, "Exposure Target:", 8, 106, 80, 9, "targetlabel");
  targetText_ = AddLabel(IDC_TRG_TARGET_TEXT, "120", 130, 106, 44, 9, "targettext", true);
  target_ = AddSlider(IDC_TRG_TARGET, 6, 115, 168, 12, 16, 220, "target");
  AddLabel(wxID_ANY, "Exposure Time:", 8, 129, 70, 10, "timelabel");
  timeButton_ = new CExposureButton(this, IDC_TRG_TIME_BUTTON, Du(96, 127), DuSize(78, 12));
  time_ = AddSlider(IDC_TRG_TIME, 6, 140, 168, 12, 0, 1, "exposure");

  auto* triggerBox = new wxStaticBox(this, IDC_TRG_TRIGGER_GROUP, wxString(), Du(2, 158), DuSize(176, 98));
  triggerBox->SetName("triggergroup");
  trigger_ = new wxRadioButton(this, IDC_TRG_TRIGGER, "Trigger Mode", Du(8, 158), DuSize(70, 10));
  trigger_->SetName("triggermode");
  AddLabel(wxID_ANY, "Trigger Source:", 8, 172, 64, 10, "sourcelabel");
  source_ = new wxChoice(this, IDC_TRG_SOURCE, Du(74, 170), DuSize(100, 14));
  source_->SetName("source");
  AddLabel(wxID_ANY, "Exposure Time:", 8, 187, 80, 10, "triggertimelabel");
  // These tables share one index, 0 for hours up to 4 for microseconds, and so do fields_ and
  // spins_. The spin and caption numbers appear again in InitControls, which finds the row by
  // them.
  static const int kFieldIds[5] = {IDC_TRG_HOURS, IDC_TRG_MINUTES, IDC_TRG_SECONDS, IDC_TRG_MILLIS, IDC_TRG_MICROS};
  static const int kSpinIds[5] = {1429, 1430, 1431, 1436, 1154};
  static const int kCaptionIds[5] = {1482, 1484, 1486, 1488, 1490};
  static const char* const kCaptions[5] = {"h", "m", "s", "ms", "us"};
  static const char* const kNames[5] = {"hours", "minutes", "seconds", "milliseconds", "microseconds"};
  // The typed length matches the digits of the largest value in kMax: 9 needs one, 59 two and 999
  // three. Text can still exceed the spin's limit, such as 75 minutes, so the entry is parsed and
  // checked later.
  static const int kMaxLength[5] = {1, 2, 2, 3, 3};
  static const int kMax[5] = {9, 59, 59, 999, 999};
  for (int i = 0; i < 5; ++i) {
    // Five fields with their up-downs, centred in the group box and narrow
    // enough to stay inside a side bar narrower than drawn.
    const int x = 14 + i * 30;
    AddLabel(kCaptionIds[i], kCaptions[i], x, 198, 26, 9, kNames[i])->SetName(wxString(kNames[i]) + "unit");
    fields_[i] = new wxTextCtrl(this, kFieldIds[i], wxString(), Du(x, 207), DuSize(22, 12));
    fields_[i]->SetName(kNames[i]);
    fields_[i]->SetMaxLength(kMaxLength[i]);
    // A step writes the field as typing would: its change handler runs.
    spins_[i] = new CBuddySpin(this, kSpinIds[i], fields_[i], Du(x + 22, 207), wxDefaultSize,
                               wxSP_VERTICAL | wxSP_ARROW_KEYS);
    spins_[i]->SetName(wxString(kNames[i]) + "spin");
    spins_[i]->SetRange(0, kMax[i]);
    wxTextCtrl* field = fields_[i];
    // wxEVT_TEXT comes from typing and from SetValue but not from ChangeValue, so code that fills
    // a field without wanting it checked and written has to use ChangeValue.
    field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFieldChanged(); });
  }
  single_ = new wxButton(this, IDC_TRG_SINGLE, "Single", Du(8, 223), DuSize(80, 13));
  single_->SetName("single");
  loop_ = new wxButton(this, IDC_TRG_LOOP, "Loop", Du(92, 223), DuSize(82, 13));
  loop_->SetName("loop");
  sequence_ = new wxButton(this, IDC_TRG_SEQUENCE, "Sequence", Du(8, 239), DuSize(52, 13));
  sequence_->SetName("sequence");
  count_ = new wxTextCtrl(this, IDC_TRG_COUNT, wxString(), Du(64, 240), DuSize(42, 12));
  count_->SetName("count");
  count_->SetMaxLength(5);
  countSpin_ = new CBuddySpin(this, IDC_TRG_COUNT_SPIN, count_, Du(106, 240), wxDefaultSize,
                              wxSP_VERTICAL | wxSP_ARROW_KEYS);
  countSpin_->SetName("countspin");
  countSpin_->SetRange(1, kSequenceCountMax);
  options_ = new wxButton(this, IDC_TRG_OPTIONS, "Options...", Du(120, 239), DuSize(54, 13));
  options_->SetName("options");

  // Controls the base class stretches or moves with the panel's width. The five time fields and
  // the row with Sequence, the count and Options are left out, because RecalcLayout places them
  // itself after the base has run.
  layout_ = {{IDC_TRG_SNAP, kAnchorStretchHalf, {}},       {IDC_TRG_RECORD, kAnchorHalfToRight, {}},
             {IDC_TRG_RESOLUTION, kAnchorStretch, {}},     {IDC_TRG_SOURCE, kAnchorStretch, {}},
             {IDC_TRG_FORMAT, kAnchorStretch, {}},         {IDC_TRG_VIDEO_GROUP, kAnchorStretch, {}},
             {IDC_TRG_TRIGGER_GROUP, kAnchorStretch, {}},  {IDC_TRG_TARGET_TEXT, kAnchorRight, {}},
             {IDC_TRG_TIME_BUTTON, kAnchorRightMeasuredWidth, {}}, {IDC_TRG_GAIN_TEXT, kAnchorRight, {}},
             {IDC_TRG_TARGET, kAnchorStretch, {}},         {IDC_TRG_TIME, kAnchorStretch, {}},
             {IDC_TRG_GAIN, kAnchorStretch, {}},           {IDC_TRG_SINGLE, kAnchorStretchHalf, {}},
             {IDC_TRG_LOOP, kAnchorHalfToRight, {}}};

  const int32_t stored = CameraProfile().GetInt("CameraTrigger", "eCapture", 0);
  // Anything stored other than 1 becomes 0, so the value is usable as an index into the two
  // entries of the format list.
  captureFormat_ = stored == 1 ? 1 : 0;

  snap_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { PostToMain(WM_CAMERA_COMMAND, ID_CAPTURE_IMAGE, 0); });
  // Record takes two routes. In video mode the main window does the recording, after both exposure
  // times are stored; in trigger mode it is one of the runs and shares their checks in OnRun.
  record_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (runs_->Mode() == kTriggerVideo) {
      StoreModeExposures();
      PostToMain(WM_CAMERA_COMMAND, ID_RECORD, 0);
    } else {
      OnRun(TriggerRun::Record);
    }
  });
  resolution_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    IVexolar* camera = Camera();
    const int sel = resolution_->GetSelection();
    if (updating_ || !camera || sel < 0) return;
    // The client data carries the camera's own size index, cast to a pointer by FillResolutions.
    // The list position must not be sent in its place, since the two can differ.
    const auto index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(resolution_->GetClientData(sel)));
    unsigned current = 0;
    // Choosing the size already in use does nothing, which avoids a needless size switch.
    if (SUCCEEDED(camera->get_eSize(&current)) && current == index) return;
    StoreModeExposures();
    PostToMain(WM_CAMERA_RESOLUTION, index, 0);
  });
  format_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int sel = format_->GetSelection();
    if (updating_ || sel < 0) return;
    // Remembered and saved even when no engine can take it now; the next attach sends the list's
    // selection to the engine.
    captureFormat_ = sel;
    if (Camera() && context_.engineHandle) framix_put_Capture(static_cast<FramixHandle>(context_.engineHandle), sel);
    CameraProfile().WriteInt("CameraTrigger", "eCapture", sel);
  });
  video_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnVideoMode(); });
  trigger_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnTriggerMode(); });
  source_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSource(); });
  single_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRun(TriggerRun::Single); });
  loop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRun(TriggerRun::Loop); });
  sequence_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRun(TriggerRun::Sequence); });
  options_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Not in video mode, and not while a software run takes frames.
    if (runs_->Mode() == kTriggerVideo || runs_->RunActive()) return;
    if (CScopeFrame* frame = LiveFrame()) frame->live->RunSequenceOptionsDialog();
  });
  auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    IVexolar* camera = Camera();
    if (!camera || runs_->Mode() != kTriggerVideo) return;
    // The camera is switched before ApplyAutoExposure, which changes the enabled controls and
    // posts refreshes that read the camera again.
    camera->put_AutoExpoEnable(auto_->GetValue() ? 1 : 0);
    ApplyAutoExposure(auto_->GetValue());
  });
  BindSlider(target_, nullptr, [this](int position) {
    IVexolar* camera = Camera();
    if (!camera || runs_->Mode() != kTriggerVideo) return;
    ShowText(targetText_, wxString::Format("%d", position & 0xFF));
    camera->put_AutoExpoTarget(static_cast<uint16_t>(position & 0xFF));
  }, nullptr);
  BindSlider(time_, nullptr, [this](int position) { OnExposureSlider(position); }, nullptr);
  BindSlider(gain_, nullptr, [this](int position) {
    ShowGain(static_cast<uint16_t>(position));
    // In trigger mode the gain is written when a run starts.
    if (IVexolar* camera = Camera(); camera && runs_->Mode() == kTriggerVideo)
      camera->put_ExpoAGain(static_cast<uint16_t>(position));
  }, nullptr);
  timeButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExposureButton(); });
  BindWindowMessage(this, WM_CAMERA_EXPOSURE, [this](uintptr_t, intptr_t lp) {
    OnCameraExposure(lp);
    return intptr_t(0);
  });
  watchdog_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnWatchdog(); });
}

// Stops the ticks before the members the timer handler uses are destroyed.
CCameraTriggerDlg::~CCameraTriggerDlg() { watchdog_.Stop(); }

// False in trigger mode even if the box is still ticked, because the box keeps its video mode
// setting while it is disabled there.
bool CCameraTriggerDlg::AutoExposureChecked() const { return runs_->Mode() == kTriggerVideo && auto_->GetValue(); }

void CCameraTriggerDlg::RecalcLayout() {
  CCameraBaseDlg::RecalcLayout();
  // timeRow_ is filled by InitControls, so a layout request that comes earlier has no measured row
  // to place and ends here.
  if (timeRow_.empty() || InitialWidth() <= 0) return;
  const int width = GetClientSize().x;
  // The exposure-time row keeps its shape and stays centred.
  const int dx = (width - InitialWidth()) / 2;
  // Positions start from the measured rectangles and not from the current ones, so repeated
  // resizing adds up no error. Drawn 270 wide and now 230, the row shifts by -20 with its gaps
  // unchanged.
  for (const auto& [id, r] : timeRow_)
    if (wxWindow* w = FindWindow(id)) w->SetSize(r.left + dx, r.top, r.Width(), r.bottom - r.top);
  // Sequence, the count with its up-down, and Options... in equal thirds;
  // the up-down sticks to the count's right edge.
  const PanelRect countItem{countRect_.left, countRect_.top, countSpinRect_.right, countRect_.bottom};
  const std::vector<PanelRect> placed = ShareRow({sequenceRect_, countItem, optionsRect_}, width, InitialWidth());
  const int spinWidth = countSpinRect_.Width();
  const PanelRect& item = placed[1];
  // The up-down keeps its width and the count takes the rest: an item from 100 to 180 with a spin
  // of 15 splits at 165. The max stops the count's width from going negative when the item is
  // narrower than the spin.
  const int countRight = std::max(item.left, item.right - spinWidth);
  sequence_->SetSize(placed[0].left, placed[0].top, placed[0].Width(), placed[0].bottom - placed[0].top);
  count_->SetSize(item.left, countRect_.top, countRight - item.left, countRect_.bottom - countRect_.top);
  countSpin_->SetSize(countRight, countSpinRect_.top, spinWidth, countSpinRect_.bottom - countSpinRect_.top);
  options_->SetSize(placed[2].left, placed[2].top, placed[2].Width(), placed[2].bottom - placed[2].top);
}

// Runs once the controls exist. The rows are measured first, as InitPanel may already cause a
// layout that needs them, and the attach comes last because it relies on the lists and captions
// set up here.
void CCameraTriggerDlg::InitControls() {
  // The rows this panel places itself, measured at the width they were
  // drawn for (the first attach lays the panel out already).
  static constexpr int kTimeRow[] = {IDC_TRG_HOURS, IDC_TRG_MINUTES, IDC_TRG_SECONDS, IDC_TRG_MILLIS, IDC_TRG_MICROS,
                                     1429, 1430, 1431, 1436, 1154, 1482, 1484, 1486, 1488, 1490};
  for (int id : kTimeRow)
    if (const wxWindow* w = FindWindow(id)) timeRow_.push_back({id, RectOf(w)});
  sequenceRect_ = RectOf(sequence_);
  countRect_ = RectOf(count_);
  countSpinRect_ = RectOf(countSpin_);
  optionsRect_ = RectOf(options_);
  InitPanel("IDD_CAMERATRIGGER");
  if (wxWindow* us = FindWindow(1490)) us->SetLabel(Text("ids_us"));
  // Kept for RestoreCaptions. They have to be read while no run is active, since SetRunCaption
  // replaces a button's label with the stop text.
  captionSequence_ = sequence_->GetLabel();
  captionLoop_ = loop_->GetLabel();
  captionSingle_ = single_->GetLabel();
  source_->Append(Text("ids_sftrigger"));
  source_->Append(Text("ids_extrigger"));
  // The entry order is the stored value, 0 for the software trigger and 1 for the external one;
  // the clamp keeps a damaged setting from selecting an entry that does not exist.
  source_->SetSelection(std::clamp<int32_t>(CameraProfile().GetInt("CameraTrigger", "Source", 0), 0, 1));
  const int32_t seq = CameraProfile().GetInt("CameraTrigger", "SeqNum", 1);
  // The text shows the stored number as it is, while the spin takes a value inside its range.
  // ReadCount checks the text again when a count is needed.
  count_->ChangeValue(wxString::Format("%d", seq));
  countSpin_->SetValue(std::clamp<int32_t>(seq, 1, kSequenceCountMax));
  resolution_->Disable();
  targetText_->SetLabel("120");
  target_->SetValue(120);
  ShowGain(defGain_);
  time_->SetValue(0);
  gain_->SetValue(defGain_);
  updating_ = true;
  format_->Append("RGB");
  format_->Append("RAW");
  format_->SetSelection(captureFormat_);
  updating_ = false;
  // Called with or without a camera: without one, its other branch puts the controls into their
  // disabled state.
  OnCameraAttach();
}

// A one-way copy into the shared panel state. It does not follow runs_ by itself, so call it after
// a change of mode or state, or other readers see the old one.
void CCameraTriggerDlg::Mirror() {
  TriggerPanelState& t = TheTriggerPanel();
  t.mode = runs_->Mode();
  t.state = runs_->State();
  t.framesOrdered = runs_->FramesTotal();
}

// Takes tenths of a second. Callers pass 0 when a run is stopped or left.
void CCameraTriggerDlg::Countdown(uint32_t tenths) {
  if (CScopeFrame* frame = LiveFrame()) frame->live->StartExposureCountdown(tenths);
}

void CCameraTriggerDlg::RefreshLiveStatus() {
  // The shared state is brought up to date before the status text is rebuilt.
  Mirror();
  if (CScopeFrame* frame = LiveFrame()) frame->live->UpdateFrameRateStatus();
}

// Takes back the callback registered on attach, whose context is this panel's window handle.
void CCameraTriggerDlg::OnCameraDetach() {
  if (IVexolar* camera = Sdk()) camera->put_ExpoCallback(nullptr, nullptr);
}

void CCameraTriggerDlg::OnCameraAttach() {
  if (!Initialised()) return;
  // While set, OnFieldChanged returns at once, so filling the controls neither checks the fields
  // nor writes a half-loaded time to the camera.
  attaching_ = true;
  SetButtonIcons(snap_, kIconSnap, kIconSnapDisabled);
  SetButtonIcons(record_, kIconRecord, kIconRecordDisabled);
  IVexolar* camera = Camera();
  if (camera) {
    runs_->Attach(Flags());
    source_->Enable((Flags() & VEXOLAR_FLAG_TRIGGER_EXTERNAL) != 0);
    uint32_t us = defTime_;
    GetModeExpo(camera, 1, &us);
    ShowTriggerExposure(us);
    triggerExposure_ = us;
    Mirror();
    // SetValue on a radio button sends no event, so this shows video mode without running
    // OnVideoMode.
    video_->SetValue(true);
    trigger_->SetValue(false);
    for (wxWindow* w : {static_cast<wxWindow*>(video_), static_cast<wxWindow*>(trigger_),
                        static_cast<wxWindow*>(snap_), static_cast<wxWindow*>(record_), static_cast<wxWindow*>(auto_)})
      w->Enable();
    // The callback's context is the native window handle and not the object pointer, so code
    // receiving it must not cast it to a panel.
    camera->put_ExpoCallback(&ExposureChangedCallback,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(GetWindowHandle(this))));
    // Must come before ApplyModeControls, which relies on the auto exposure state read here to
    // choose which video controls are free. It also shows the trigger time again, now with this
    // camera's maximum deciding on the hours and minutes fields.
    ReadRanges();
    ApplyModeControls();
    RefreshLiveStatus();
    FillResolutions();
    // Room for the widest exposure text the range can give.
    if (LayoutEntry* entry = EntryOf(IDC_TRG_TIME_BUTTON)) {
      wxClientDC dc(timeButton_);
      const int w = dc.GetTextExtent(wxString::FromUTF8(FormatExposureTimeWide(sliderMax_))).x;
      if (w > 0) {
        // The right edge stays and the left one moves. A text 70 pixels wide gives a button of 86
        // at normal scaling, and the new rectangle takes effect only through the layout run that
        // follows.
        entry->rect.left = entry->rect.right - (w + FromDIP(16));
        RecalcLayout();
      }
    }
    format_->Enable();
    if (context_.engineHandle)
      framix_put_Capture(static_cast<FramixHandle>(context_.engineHandle), format_->GetSelection());
    watchdog_.Start(500);
  } else {
    // Without a camera the operating controls are disabled one by one by id, which leaves labels
    // and group boxes with their normal look.
    for (wxWindow* w : GetChildren()) {
      const int id = w->GetId();
      if (id == IDC_TRG_AUTO || id == IDC_TRG_TARGET || id == IDC_TRG_TIME || id == IDC_TRG_GAIN ||
          id == IDC_TRG_TIME_BUTTON || id == IDC_TRG_SNAP || id == IDC_TRG_RECORD || id == IDC_TRG_VIDEO ||
          id == IDC_TRG_TRIGGER || id == IDC_TRG_SINGLE || id == IDC_TRG_LOOP || id == IDC_TRG_SEQUENCE ||
          id == IDC_TRG_COUNT || id == IDC_TRG_OPTIONS || id == IDC_TRG_SOURCE || id == IDC_TRG_COUNT_SPIN)
        w->Disable();
    }
    for (int i = 0; i < 5; ++i) {
      fields_[i]->Disable();
      spins_[i]->Disable();
    }
    minGain_ = maxGain_ = 0;
    minTime_ = maxTime_ = sliderMax_ = videoExposure_ = 0;
    // The run state is dropped before Mirror, so the shared state does not go on reporting a run
    // of a camera that is gone.
    runs_->Detach();
    Mirror();
    RestoreCaptions();
    resolution_->Clear();
    resolution_->Disable();
    format_->Disable();
    watchdog_.Stop();
  }
  attaching_ = false;
  // Comes after attaching_ is cleared, or it would return without doing anything. It has an effect
  // only with a camera in trigger mode.
  OnFieldChanged();
}

void CCameraTriggerDlg::FillResolutions() {
  IVexolar* camera = Camera();
  updating_ = true;
  resolution_->Clear();
  if (camera) {
    // The count arrives as an HRESULT, so a failure is negative and is turned into zero entries.
    const HRESULT n = camera->get_ResolutionNumber();
    const auto items = CollectResolutions(n > 0 ? static_cast<unsigned>(n) : 0, [camera](unsigned i, int* w, int* h) {
      return SUCCEEDED(camera->get_Resolution(i, w, h));
    });
    for (const ResolutionItem& item : items)
      resolution_->Append(ResolutionText(item.width, item.height),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(item.index)));
    unsigned index = 0;
    // The camera names its current size by index, which has to be translated into a position in
    // the collected list before it can be selected.
    if (SUCCEEDED(camera->get_eSize(&index))) resolution_->SetSelection(PositionOfIndex(items, index));
  }
  // An empty list cannot be opened, and the size stays locked while a run takes frames.
  resolution_->Enable(resolution_->GetCount() > 0 && !runs_->RunActive());
  updating_ = false;
}

// Called on attach and again after a size change, since the limits are read from the camera as it
// is now. The slider ranges are set before RefreshExposureControls places the positions in them.
void CCameraTriggerDlg::ReadRanges() {
  IVexolar* camera = Camera();
  if (!camera) return;
  camera->get_ExpoAGainRange(&minGain_, &maxGain_, &defGain_);
  camera->get_ExpTimeRange(&minTime_, &maxTime_, &defTime_);
  uint32_t us = 0;
  if (SUCCEEDED(camera->get_ExpoTime(&us))) videoExposure_ = us;
  sliderMax_ = std::min(maxTime_, kSliderCap);
  if (runs_->Mode() == kTriggerVideo) {
    // The slider works on a cube root scale, which gives short exposures finer steps than long
    // ones. Its upper end is kept at least one above the lower, so a camera with a single exposure
    // time still yields a valid range.
    const CubeRootSlider b = CubeRootBounds(minTime_, sliderMax_);
    time_->SetRange(static_cast<int>(b.lo), static_cast<int>(std::max(b.hi, b.lo + 1)));
  }
  // A camera with a fixed gain of 100 gets the range 100 to 101, because the slider needs two
  // different ends.
  gain_->SetRange(minGain_, std::max<int>(maxGain_, minGain_ + 1));
  RefreshExposureControls(false);
  // In video mode the countdown starts from the camera's rounded exposure; passing 0 as the
  // previous time makes any other value count as a change.
  if (runs_->Mode() == kTriggerVideo) NotifyCountdown(0);
  else Countdown(0);
}

// Loads the controls from the camera. During a trigger run only the gain is refreshed, so the time
// fields of that run stay as they are. With apply set, the stored video time is also written back
// to the camera.
void CCameraTriggerDlg::RefreshExposureControls(bool apply) {
  IVexolar* camera = Camera();
  if (!camera) return;
  if (runs_->State() == kTriggerIdle || runs_->Mode() == kTriggerVideo) {
    uint32_t us = defTime_;
    GetModeExpo(camera, 1, &us);
    ShowTriggerExposure(us);
    if (runs_->Mode() == kTriggerVideo) {
      // Read before the stored time is applied, so that NotifyCountdown below can tell whether
      // that write changed the effective exposure. With no change the countdown is left running.
      uint32_t rounded = 0;
      camera->get_ExpoTimeRounded(&rounded);
      int on = 0;
      camera->get_AutoExpoEnable(&on);
      auto_->SetValue(on != 0);
      ApplyAutoExposure(on != 0);
      uint16_t target = 120;
      camera->get_AutoExpoTarget(&target);
      ShowPosition(target_, target);
      ShowText(targetText_, wxString::Format("%u", unsigned(target)));
      uint32_t stored = 0;
      // The write goes ahead only when the stored time could be read, or it would send a zero.
      if (apply && GetModeExpo(camera, 0, &stored)) PutModeExpo(camera, 0, stored);
      uint32_t now = 0;
      if (SUCCEEDED(camera->get_ExpoTime(&now))) {
        videoExposure_ = now;
        ShowPosition(time_, static_cast<int>(ExposureToSlider(now, minTime_, sliderMax_)));
        RefreshExposureButton();
        NotifyCountdown(rounded);
      }
    }
  }
  uint16_t gain = 0;
  if (SUCCEEDED(camera->get_ExpoAGain(&gain))) {
    ShowPosition(gain_, gain);
    ShowGain(gain);
  }
}

void CCameraTriggerDlg::ReadFromCamera() { RefreshExposureControls(true); }

// Shows the gain as a multiple of the minimum: 250 with a minimum of 100 reads 2.50. With a
// minimum of 0 the raw number is shown, which also avoids a division by zero.
void CCameraTriggerDlg::ShowGain(uint16_t gain) {
  ShowText(gainText_, minGain_ ? wxString::Format("%.2f", double(gain) / minGain_) : wxString::Format("%hu", gain));
}

void CCameraTriggerDlg::RefreshExposureButton() {
  IVexolar* camera = Camera();
  uint32_t v = 0;
  // shown_ holds the time the label was last built from, so frequent exposure reports repaint the
  // button only when the rounded time differs.
  if (!camera || FAILED(camera->get_ExpoTimeRounded(&v)) || v == shown_) return;
  shown_ = v;
  timeButton_->SetLabel(wxString::FromUTF8(FormatExposureTime(v)));
  timeButton_->Refresh();
}

// Restarts the countdown only if the camera's rounded time is no longer the previous one. The
// caller therefore has to take that value before it writes a new exposure.
void CCameraTriggerDlg::NotifyCountdown(uint32_t previous) {
  IVexolar* camera = Camera();
  uint32_t v = 0;
  if (camera && SUCCEEDED(camera->get_ExpoTimeRounded(&v)) && v != previous) Countdown(v / 100000);
}

// Auto exposure and the manual controls exclude each other: on frees the target slider, off frees
// time and gain. The camera itself is not switched here.
void CCameraTriggerDlg::ApplyAutoExposure(bool on) {
  target_->Enable(on);
  time_->Enable(!on);
  timeButton_->Enable(!on);
  gain_->Enable(!on);
  if (pane_) pane_->PostExposureOverlay();
  // The parameter 1 asks OnCameraExposure for the time button alone. Posting it lets the current
  // handler finish before the label is read from the camera.
  PostWindowMessage(this, WM_CAMERA_EXPOSURE, 0, 1);
  // The light-source choice is free only while auto exposure is off.
  if (CCameraBaseDlg* ls = pane_ ? pane_->Panel(CameraPanel::ULs) : nullptr)
    PostWindowMessage(ls, WM_CAMERA_PANEL_REFRESH, 0, 0);
}

void CCameraTriggerDlg::ApplyModeControls() {
  snap_->Enable();
  if (runs_->Mode() != kTriggerVideo) {
    // Record is disabled along with the video controls, and UpdateTriggerControls enables it again
    // where the source and state allow recording.
    for (wxWindow* w : {static_cast<wxWindow*>(auto_), static_cast<wxWindow*>(target_), static_cast<wxWindow*>(time_),
                        static_cast<wxWindow*>(record_), static_cast<wxWindow*>(timeButton_)})
      w->Disable();
    UpdateTriggerControls();
    return;
  }
  for (int i = 0; i < 5; ++i) {
    fields_[i]->Disable();
    spins_[i]->Disable();
  }
  UpdateTriggerButtons();
  count_->Disable();
  countSpin_->Disable();
  options_->Disable();
  source_->Disable();
  record_->Enable();
  auto_->Enable();
  // Runs after the general enabling, because it decides between the target slider and the manual
  // time and gain controls.
  ApplyAutoExposure(auto_->GetValue());
  RestoreCaptions();
  resolution_->Enable(resolution_->GetCount() > 0);
}

// The button of the active run stays enabled since pressing it again stops the run; the other two
// are locked until the state is idle. An external source has no single or loop run, and a camera
// limited to single triggers has no sequence there either.
void CCameraTriggerDlg::UpdateTriggerButtons() {
  const uint32_t flags = Flags();
  const uint8_t mode = runs_->Mode(), state = runs_->State();
  if (mode == kTriggerVideo || (context_.busyFlags & kBusyDarkFieldBit)) {
    single_->Disable();
    loop_->Disable();
    sequence_->Disable();
  } else if ((flags & VEXOLAR_FLAG_TRIGGER_EXTERNAL) && mode == kTriggerExternal) {
    single_->Disable();
    loop_->Disable();
    sequence_->Enable(!(flags & VEXOLAR_FLAG_TRIGGER_SINGLE));
  } else if (flags & (VEXOLAR_FLAG_TRIGGER_EXTERNAL | VEXOLAR_FLAG_TRIGGER_SOFTWARE)) {
    single_->Enable(state == kTriggerIdle || state == kTriggerSingle);
    loop_->Enable(state == kTriggerIdle || state == kTriggerLoop);
    sequence_->Enable(state == kTriggerIdle || state == kTriggerSequence);
  }
}

void CCameraTriggerDlg::UpdateTriggerControls() {
  if (runs_->Mode() == kTriggerVideo) return;
  const bool idle = runs_->State() == kTriggerIdle;
  // A field larger than the camera's maximum is emptied and disabled. With a maximum of
  // 1000000000, a little under 17 minutes, the hours go blank and the minutes stay.
  const bool hours = maxTime_ >= kOneHour, minutes = maxTime_ >= kOneMinute;
  fields_[0]->Enable(hours && idle);
  spins_[0]->Enable(hours && idle);
  if (!hours) fields_[0]->ChangeValue(wxString());
  fields_[1]->Enable(minutes && idle);
  spins_[1]->Enable(minutes && idle);
  if (!minutes) fields_[1]->ChangeValue(wxString());
  const bool external = runs_->Mode() == kTriggerExternal;
  const uint8_t state = runs_->State();
  const bool hasItems = resolution_->GetCount() > 0;
  if (Flags() & VEXOLAR_FLAG_TRIGGER_EXTERNAL) {
    source_->Enable();
    if (!external) {
      for (int i = 2; i < 5; ++i) {
        fields_[i]->Enable(idle);
        spins_[i]->Enable(idle);
      }
      UpdateTriggerButtons();
      count_->Enable(idle);
      countSpin_->Enable(idle);
      options_->Enable(idle);
      gain_->Enable(idle);
      record_->Enable(state == kTriggerIdle || state == kTriggerLoopRecording);
      // The size can change only between software runs; with an external source it is free
      // whenever the list has entries.
      resolution_->Enable(hasItems && idle);
    } else {
      for (int i = 2; i < 5; ++i) {
        fields_[i]->Enable();
        spins_[i]->Enable();
      }
      options_->Enable();
      gain_->Enable();
      UpdateTriggerButtons();
      record_->Disable();
      const bool one = (Flags() & VEXOLAR_FLAG_TRIGGER_SINGLE) != 0;
      count_->Enable(!one);
      countSpin_->Enable(!one);
      // Only one frame per trigger is possible here, so the disabled count shows the value that
      // applies.
      if (one) count_->ChangeValue("1");
      resolution_->Enable(hasItems);
    }
  } else if (Flags() & VEXOLAR_FLAG_TRIGGER_SOFTWARE) {
    for (int i = 2; i < 5; ++i) {
      fields_[i]->Enable(idle);
      spins_[i]->Enable(idle);
    }
    count_->Enable(idle);
    countSpin_->Enable(idle);
    options_->Enable(idle);
    gain_->Enable(idle);
    UpdateTriggerButtons();
    record_->Enable(state == kTriggerIdle || state == kTriggerLoopRecording);
    resolution_->Enable(hasItems && idle);
    // Without external trigger support the software source is the only choice, so a stored
    // external setting is overridden on screen.
    source_->SetSelection(0);
    source_->Disable();
  }
  if (pane_) pane_->SetBusy(false, kBusyTriggerEvent);
}

// Returns 0 for a refused entry, which callers must test before using the time. With quiet set
// nothing is shown, so it can run where no dialog may interrupt.
uint32_t CCameraTriggerDlg::ReadTriggerExposure(bool quiet) {
  // The views point into these strings, so the strings have to stay in place until the parse is
  // done.
  std::string texts[5];
  std::string_view views[5];
  for (int i = 0; i < 5; ++i) {
    texts[i] = fields_[i]->GetValue().utf8_string();
    views[i] = texts[i];
  }
  const ExposureEntryResult r = ParseFieldEntry(views, true, minTime_, maxTime_);
  if (r.error == ExposureEntryError::None) return static_cast<uint32_t>(r.us);
  if (!quiet) {
    if (r.error == ExposureEntryError::Invalid) {
      // The parser can report an error that belongs to no single field, with a negative index, and
      // then the focus stays where it is.
      if (r.field >= 0) fields_[r.field]->SetFocus();
      Inform(this, Text("ids_corvalux_camerapane_timeinvalid"));
    } else {
      Inform(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_camerapane_timeinoutofrange")),
                                    wxString::FromUTF8(FormatExposureTime(minTime_)),
                                    wxString::FromUTF8(FormatExposureTime(maxTime_))));
    }
  }
  return 0;
}

void CCameraTriggerDlg::ShowTriggerExposure(uint32_t us) {
  uint32_t parts[5];
  SplitExposureFields(us, parts, true);
  // Filled from code: ChangeValue, so the fields' change handler (which
  // checks and writes what the user types) does not run.
  fields_[0]->ChangeValue(maxTime_ >= kOneHour ? wxString::Format("%u", parts[0]) : wxString());
  // Each unit is taken from what the larger ones leave. For 3725250500 the hour leaves 125250500,
  // giving 2 minutes, then 5 seconds, 250 ms and 500 us.
  const uint32_t minutes = static_cast<uint32_t>((us % kOneHour) / kOneMinute);
  fields_[1]->ChangeValue(maxTime_ >= kOneMinute ? wxString::Format("%u", minutes) : wxString());
  const uint32_t rest = us % kOneHour % kOneMinute;
  fields_[2]->ChangeValue(wxString::Format("%u", rest / 1000000));
  fields_[3]->ChangeValue(wxString::Format("%u", rest % 1000000 / 1000));
  fields_[4]->ChangeValue(wxString::Format("%u", rest % 1000));
}

// Runs for each edit in trigger mode. An accepted time goes to the camera at once; a refused one
// is reported and the last accepted time stays in force.
void CCameraTriggerDlg::OnFieldChanged() {
  IVexolar* camera = Camera();
  if (attaching_ || !camera || runs_->Mode() == kTriggerVideo) return;
  const uint32_t us = ReadTriggerExposure(false);
  if (us == 0) return;
  PutModeExpo(camera, 1, us);
  triggerExposure_ = us;
}

// Saves both times before a step that may disturb them, such as a size change or the start of a
// video recording. An unreadable trigger entry is passed over without a message, and the earlier
// trigger time is kept.
void CCameraTriggerDlg::StoreModeExposures() {
  IVexolar* camera = Camera();
  if (!camera) return;
  PutModeExpo(camera, 0, videoExposure_);
  const uint32_t us = ReadTriggerExposure(true);
  if (us) {
    PutModeExpo(camera, 1, us);
    triggerExposure_ = us;
  }
}

// The saved captions are empty until InitControls has read them, and an empty one must not blank
// its button.
void CCameraTriggerDlg::RestoreCaptions() {
  if (!captionSingle_.empty()) single_->SetLabel(captionSingle_);
  if (!captionLoop_.empty()) loop_->SetLabel(captionLoop_);
  if (!captionSequence_.empty()) sequence_->SetLabel(captionSequence_);
}

uint16_t CCameraTriggerDlg::CountOrOne() const {
  uint16_t count = 1;
  ParseSequenceCount(count_->GetValue().utf8_string(), &count);
  return count;
}

// Reports a bad count to the user and puts the focus back on it. Callers may go on only when it
// returns true.
bool CCameraTriggerDlg::ReadCount(uint16_t* count) {
  switch (ParseSequenceCount(count_->GetValue().utf8_string(), count)) {
    case SequenceCountCheck::Ok:
      return true;
    case SequenceCountCheck::NotNumber:
      count_->SetFocus();
      Inform(this, Text("ids_framix_util_integer"));
      return false;
    case SequenceCountCheck::OutOfRange:
      Inform(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_int_minmax")), 1, int(kSequenceCountMax)));
      count_->SetFocus();
      return false;
  }
  return false;
}

void CCameraTriggerDlg::OnVideoMode() {
  if (runs_->Mode() == kTriggerVideo || !Camera()) return;
  // The mode has to change first, because Mirror and ApplyModeControls read it from runs_.
  const TriggerChange c = runs_->EnterVideo();
  Mirror();
  if (pane_) {
    pane_->SetBusy(false, kBusyTriggerEvent);
    pane_->PostExposureOverlay();
  }
  // videoExposure_ still holds the last video time, since OnCameraExposure ignores the camera's
  // reports while trigger mode is on.
  PutModeExpo(Camera(), 0, videoExposure_);
  ApplyModeControls();
  RefreshLiveStatus();
  Countdown(videoExposure_ / 100000);
  (void)c;
}

void CCameraTriggerDlg::OnTriggerMode() {
  IVexolar* camera = Camera();
  if (runs_->Mode() != kTriggerVideo || !camera) return;
  // Saves the video time while the panel is still in video mode, so that returning from trigger
  // mode can bring it back.
  PutModeExpo(camera, 0, videoExposure_);
  const bool external = runs_->HasExternal() && source_->GetSelection() == 1;
  uint32_t us = 0;
  uint16_t count = 1;
  if (external) {
    RestoreCaptions();
    // The count is checked first, and a refused one skips the time check, so the user gets one
    // message and us stays 0.
    if (ReadCount(&count)) us = ReadTriggerExposure(false);
  } else {
    // The fields are checked first: the mode is read from them.
    runs_->EnterTrigger(false, 0, 1);
    // A refused time does not undo the switch to trigger mode; it only skips the write. OnRun
    // reads the fields again before a run can start.
    us = ReadTriggerExposure(false);
    if (us) {
      PutModeExpo(camera, 1, us);
      triggerExposure_ = us;
    }
    Mirror();
    if (pane_) {
      pane_->PostExposureOverlay();
      pane_->SetBusy(false, kBusyTriggerEvent);
    }
    ApplyModeControls();
    RefreshLiveStatus();
    Countdown(0);
    return;
  }
  const TriggerChange c = runs_->EnterTrigger(true, us, count);
  AfterChange(c);
  if (pane_) pane_->PostExposureOverlay();
  ApplyModeControls();
  RefreshLiveStatus();
  Countdown(0);
}

void CCameraTriggerDlg::OnSource() {
  if (!runs_->HasExternal()) return;
  const bool external = source_->GetSelection() == 1;
  // Saved in video mode too, where nothing else happens; OnTriggerMode reads the selection when
  // the mode is entered.
  CameraProfile().WriteInt("CameraTrigger", "Source", external ? 1 : 0);
  if (runs_->Mode() == kTriggerVideo) return;
  uint32_t us = 0;
  uint16_t count = 1;
  if (external) {
    RestoreCaptions();
    // Set before ReadCount, so an older, larger count cannot be passed to a camera that takes one
    // frame per trigger.
    if (runs_->SingleFrameOnly()) count_->ChangeValue("1");
    if (ReadCount(&count)) us = ReadTriggerExposure(false);
  }
  AfterChange(runs_->ChangeSource(external, us, count));
  UpdateTriggerControls();
  RefreshLiveStatus();
}

// With the software source the pressed button becomes the stop button. Record is not handled here,
// as its label follows the recording bit in OnBusyChanged.
void CCameraTriggerDlg::SetRunCaption(TriggerRun run) {
  if (runs_->Mode() != kTriggerSoftware) return;
  const wxString stop = Text("ids_stop");
  if (run == TriggerRun::Single) single_->SetLabel(stop);
  if (run == TriggerRun::Loop) loop_->SetLabel(stop);
  if (run == TriggerRun::Sequence) sequence_->SetLabel(stop);
}

void CCameraTriggerDlg::OnRun(TriggerRun run) {
  if (!Camera() || runs_->Mode() == kTriggerVideo || (context_.busyFlags & kBusyDarkFieldBit)) return;
  if (run == TriggerRun::Record && runs_->Mode() == kTriggerExternal) return;
  uint32_t us = 0;
  uint16_t count = 1;
  // The same button starts and stops a run. Only a start reads and checks the fields, so a run can
  // be stopped even while a field holds an invalid entry.
  const bool starts = runs_->PressStarts(run);
  if (starts) {
    if (run == TriggerRun::Sequence && !ReadCount(&count)) return;
    us = ReadTriggerExposure(false);
    if (us == 0) return;
    if (run == TriggerRun::Sequence) {
      // Saved after both the count and the time have passed, so a refused start leaves the stored
      // number alone.
      CameraProfile().WriteInt("CameraTrigger", "SeqNum", count);
      if (CScopeFrame* frame = LiveFrame()) {
        // The live window's counters are set before Press, since frames may arrive as soon as the
        // run has started.
        frame->live->triggerFrameTotal = count;
        frame->live->triggerFrameCount = 0;
      }
    }
  }
  const uint8_t before = runs_->State();
  const TriggerChange c = runs_->Press(run, us, count, false);
  // The captions follow the state that resulted and not the press itself: if Press changed
  // nothing, a software run's labels stay as they were.
  if (runs_->State() != before || runs_->Mode() == kTriggerExternal) {
    if (runs_->State() != kTriggerIdle) SetRunCaption(run);
    else RestoreCaptions();
  }
  AfterChange(c);
  if (!starts) Countdown(0);
}

// The common end of calls into runs_. It publishes the state first and then carries out just the
// updates the change asks for, so callers should not drop the returned change without a reason.
void CCameraTriggerDlg::AfterChange(const TriggerChange& change) {
  Mirror();
  if (change.controls) {
    UpdateTriggerControls();
    RefreshLiveStatus();
  }
  if (change.sequenceDone) {
    RestoreCaptions();
    FrameHost* main = FrameHost::Instance();
    // The exposure pane may not be in the status bar, in which case the index is negative and
    // there is nothing to clear.
    if (main && main->StatusBar() && main->StatusBar()->CommandToIndex(kPaneExposure) >= 0) {
      // The countdown bar is the pane's picture.
      main->StatusBar()->EnablePaneProgressBar(kPaneExposure, 0);
      main->StatusBar()->SetPaneText(kPaneExposure, wxString());
    }
  }
  // The busy bit is set from what the engine reports, so a recording that failed to start is not
  // shown as running.
  if (change.recording && pane_ && context_.engineHandle)
    pane_->SetBusy(framix_fCapturing(static_cast<FramixHandle>(context_.engineHandle)) != 0, kBusyRecordingBit);
}

void CCameraTriggerDlg::OnTriggerFrame() {
  if (runs_->Mode() == kTriggerVideo) return;
  const uint8_t before = runs_->State();
  const TriggerChange c = runs_->OnFrame();
  // The end of a single shot is recognised by comparing the state before and after the frame,
  // which is why it has to be saved first. The end of a sequence comes through the returned change
  // instead.
  if (before == kTriggerSingle && runs_->State() == kTriggerIdle) {
    Countdown(0);
    single_->SetLabel(captionSingle_);
  }
  AfterChange(c);
}

void CCameraTriggerDlg::OnWatchdog() {
  if (!Camera()) return;
  runs_->OnWatchdog();
}

void CCameraTriggerDlg::StartDarkFieldTrigger(uint32_t frames) {
  // A refused time starts nothing, and the user has already been told by the reader.
  const uint32_t us = ReadTriggerExposure(false);
  if (!us) return;
  Countdown(us / 100000);
  runs_->StartDarkField(us, frames);
  Mirror();
}

void CCameraTriggerDlg::DarkFieldProgress(uint32_t done, uint32_t total) { runs_->DarkFieldProgress(done, total); }

void CCameraTriggerDlg::DarkFieldEnded() {
  // Ignored when neither the software mode nor a dark field run is active, so a capture made in
  // video mode does not touch the trigger state.
  if (runs_->Mode() != kTriggerSoftware && !runs_->DarkFieldTriggering()) return;
  runs_->DarkFieldEnded();
  Countdown(0);
}

// The argument tells which bits this notice concerns, while context_.busyFlags tells what holds
// now. Event bits are handled first, and a notice that carries no state bits ends after them.
void CCameraTriggerDlg::OnBusyChanged(bool, uint32_t bits) {
  IVexolar* camera = Camera();
  if (camera) {
    if (bits & kBusySizeChangedEvent) {
      // The ranges are read again before the controls are updated, because both the fields and the
      // sliders depend on them.
      ReadRanges();
      if (runs_->Mode() != kTriggerVideo) {
        AfterChange(runs_->OnSizeChanged());
        ApplyModeControls();
        RefreshLiveStatus();
      }
    } else if (bits & kBusyClosingEvent) {
      // The run is ended first and published, then both times are stored while the camera is still
      // available.
      runs_->OnLiveClosed();
      Mirror();
      StoreModeExposures();
    }
  }
  if (!(bits & kBusyStateMask)) return;
  const uint32_t busy = context_.busyFlags;
  if (context_.engineHandle) {
    if (busy & kBusyTimeLapseBit) {
      resolution_->Disable();
      format_->Disable();
    } else {
      resolution_->Enable(resolution_->GetCount() > 0 && !(busy & 0x11) && !runs_->RunActive());
      format_->Enable();
    }
  }
  if (bits & kBusyRecordingBit) {
    const bool recording = (busy & kBusyRecordingBit) != 0;
    record_->SetLabel(Text(recording ? "ids_corvalux_camerapane_stoprecord" : "ids_corvalux_camerapane_record"));
    SetButtonIcons(record_, recording ? kIconRecording : kIconRecord,
                   recording ? kIconRecordingDisabled : kIconRecordDisabled);
    // Recording itself does not disable the button, since it is then needed to stop; still
    // capture, time lapse and broadcasting do.
    record_->Enable(!(busy & (kBusyStillBit | kBusyTimeLapseBit | kBusyBroadcastBit)) && camera != nullptr);
  }
  if (bits & kBusyTimeLapseBit) snap_->Enable(!(busy & kBusyTimeLapseBit));
  // The mode cannot be switched while any busy state is set, or without a camera.
  video_->Enable(!(busy & kBusyStateMask) && camera);
  trigger_->Enable(!(busy & kBusyStateMask) && camera);
  if (bits & kBusyDarkFieldBit) UpdateTriggerButtons();
}

// Handles exposure reports in video mode; in trigger mode they are ignored, which preserves the
// stored video time. A parameter of 1 refreshes the time button alone, any other value reloads
// target, time and gain.
void CCameraTriggerDlg::OnCameraExposure(intptr_t lparam) {
  IVexolar* camera = Camera();
  if (!camera || runs_->Mode() != kTriggerVideo) return;
  if (lparam == 1) {
    RefreshExposureButton();
    return;
  }
  uint16_t target = 120;
  camera->get_AutoExpoTarget(&target);
  ShowPosition(target_, target);
  ShowText(targetText_, wxString::Format("%u", unsigned(target)));
  uint32_t us = 0;
  if (SUCCEEDED(camera->get_ExpoTime(&us))) {
    // An unchanged time neither moves the slider nor restarts the countdown, so repeated reports
    // do not disturb a long exposure being counted.
    if (us != videoExposure_) {
      videoExposure_ = us;
      ShowPosition(time_, static_cast<int>(ExposureToSlider(us, minTime_, sliderMax_)));
      NotifyCountdown(0);
    }
    RefreshExposureButton();
  }
  uint16_t gain = 0;
  if (SUCCEEDED(camera->get_ExpoAGain(&gain))) {
    ShowPosition(gain_, gain);
    ShowGain(gain);
  }
}

void CCameraTriggerDlg::OnExposureSlider(int position) {
  IVexolar* camera = Camera();
  if (!camera || runs_->Mode() != kTriggerVideo) return;
  uint32_t before = 0;
  // Taken before the write. A small slider step can leave the camera's rounded time the same, and
  // then the countdown is not restarted.
  camera->get_ExpoTimeRounded(&before);
  videoExposure_ = SliderToExposure(static_cast<uint32_t>(position), minTime_, sliderMax_);
  PutModeExpo(camera, 0, videoExposure_);
  RefreshExposureButton();
  NotifyCountdown(before);
}

void CCameraTriggerDlg::OnExposureButton() {
  IVexolar* camera = Camera();
  if (!camera || runs_->Mode() != kTriggerVideo) return;
  uint32_t result = 0;
  // The dialog gets the slider's upper limit, so a confirmed time has a slider position.
  // Cancelling leaves both the camera and the cached time as they were.
  if (!RunExposureEntryDialog(this, minTime_, sliderMax_, videoExposure_, &result)) return;
  const uint32_t previous = videoExposure_;
  videoExposure_ = result;
  PutModeExpo(camera, 0, result);
  NotifyCountdown(previous);
  RefreshExposureButton();
  ShowPosition(time_, static_cast<int>(ExposureToSlider(result, minTime_, sliderMax_)));
}
