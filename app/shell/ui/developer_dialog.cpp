/*
 * Shows the developer settings and carries the accepted values to the globals, the SDK libraries
 * and the capture engine. The dialog loads its controls from the current state when built and
 * writes back only on OK. The function that runs it saves the old globals first and compares them
 * afterwards, so a camera list refresh or a push to the live camera happens only for what changed.
 * The live window is reached through registered callbacks, and without them the new values stay in
 * the globals alone.
 */
#include "app/shell/ui/developer_dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/shell/engine/capture/camera_list.h"
#include "app/shell/engine/developer_settings.h"
#include "app/shell/engine/sdk_libraries.h"
#include "app/shell/ui/buddy_spin.h"
#include "app/shell/ui/frame_bars.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/ok_cancel_row.h"
#include "include/vexolar.h"
#include "platform/ui/window_message.h"

namespace {

// Entry indexes of kVexolarEntryNames.
constexpr size_t kPutOption = 4;
constexpr size_t kPutDbgview = 7;
constexpr size_t kGetDbgview = 8;

// Created on first use, so registration works however early it is called. Until then both
// callbacks are empty, and callers test them before calling.
LiveSourceAccess& Access() {
  static LiveSourceAccess access;
  return access;
}

// Adds one row to a two-column grid: the label, then the field and its spin together as the second
// cell. The field is returned, as TakeValues reads the text and not the spin.
wxTextCtrl* AddSpinEdit(wxWindow* parent, wxSizer* rows, int id, int spinId, const char* label, const char* name,
                        uint32_t value, int lo, int hi) {
  auto* text = new wxStaticText(parent, wxID_ANY, label);
  rows->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* edit = new wxTextCtrl(parent, id, wxString::Format("%u", value));
  edit->SetName(name);
  row->Add(edit, 0);
  auto* spin = new CBuddySpin(parent, spinId, edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  // Also moves the spin to the number already in the field, limited to the range. The field's own
  // text is left as it is.
  spin->SetRange(lo, hi);
  spin->SetName(std::string(name) + "_spin");
  row->Add(spin, 0, wxEXPAND);
  rows->Add(row, 0);
  return edit;
}

}  // namespace

CDeviceFilterDlg::CDeviceFilterDlg(wxWindow* parent, bool astronomy) : wxDialog(parent, wxID_ANY, "Secret Settings") {
  SetName("IDD_DEVICEFILTER");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* filter = new wxStaticBoxSizer(wxHORIZONTAL, this, "Device Filter");
  enable_ = new wxRadioButton(filter->GetStaticBox(), 1197, "Enable", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  disable_ = new wxRadioButton(filter->GetStaticBox(), 1207, "Disable");
  filter->Add(enable_, 0, wxALL, 6);
  filter->Add(disable_, 0, wxALL, 6);
  top->Add(filter, 0, wxEXPAND | wxALL, 8);
  auto* pipe = new wxStaticBoxSizer(wxHORIZONTAL, this, "Pipeline");
  wb_ = new wxCheckBox(pipe->GetStaticBox(), 1059, "White Balance");
  curve_ = new wxCheckBox(pipe->GetStaticBox(), 1064, "Curve");
  matrix_ = new wxCheckBox(pipe->GetStaticBox(), 1067, "Matrix");
  for (wxCheckBox* c : {wb_, curve_, matrix_}) pipe->Add(c, 0, wxALL, 6);
  top->Add(pipe, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  debug_ = new wxCheckBox(this, 1069, "Show Vexolar Debug Message");
  rtp_ = new wxCheckBox(this, 1355, "Rtp over Rtsp (TCP)");
  top->Add(debug_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  top->Add(rtp_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  // Must come before the two fields are made, as they show these values. They are kept as members
  // because TakeValues hands them to FrameRateEditValue along with the edited text.
  framix_get_framerate(&shownLimit_, &shownBaseline_);
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  limit_ = AddSpinEdit(this, rows, 1039, 1149, "Limit frame rate:", "limit", shownLimit_, 0, 63);
  baseline_ = AddSpinEdit(this, rows, 1041, 1155, "Frame rate baseline (%):", "baseline", shownBaseline_, 10, 200);
  auto* demosaicLabel = new wxStaticText(this, wxID_ANY, "Demosaic:");
  rows->Add(demosaicLabel, 0, wxALIGN_CENTER_VERTICAL);
  demosaic_ = new wxChoice(this, 1143);
  for (const char* m : {"BILINEAR", "VNG", "PPG", "AHD"}) demosaic_->Append(m);
  rows->Add(demosaic_, 0);
  top->Add(rows, 0, wxALL, 8);
  AddOkCancelRow(this, top, new wxBoxSizer(wxHORIZONTAL));
  SetSizerAndFit(top);

  (AppDeviceList().DeviceFilterEnabled() ? enable_ : disable_)->SetValue(true);
  wb_->SetValue(PipelineWhiteBalance(pipelineFlags));
  curve_->SetValue(PipelineCurve(pipelineFlags));
  matrix_->SetValue(PipelineMatrix(pipelineFlags));
  using GetDbgview = decltype(&Vexolar_get_Dbgview);
  // An SDK without this entry, or a failed call (negative result), leaves the box unchecked.
  if (auto get = SdkEntry<GetDbgview>(TheSdkLibraries().vexolar, kGetDbgview)) {
    int on = 0;
    if (get(&on) >= 0) debug_->SetValue(on != 0);
  }
  rtp_->SetValue(rtpOverRtsp);
  // The method is used directly as the index of the four entries above, so their order matters. A
  // stored value outside 0 to 3 is pulled to the nearest end: 7 selects entry 3, AHD.
  demosaic_->SetSelection(std::clamp(demosaicMethod, 0, 3));
  // The two frame-rate fields and their spins are greyed outside astronomy mode. TakeValues still
  // reads the fields then.
  if (!astronomy) {
    for (int id : {1039, 1149, 1041, 1155})
      if (wxWindow* w = FindWindow(id)) w->Enable(false);
  }
  // Without Skip the toolkit's own OK handling does not run. The values are taken before the modal
  // loop ends, because RunDeveloperSettings compares the globals as soon as ShowModal returns.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    TakeValues();
    EndModal(wxID_OK);
  }, wxID_OK);
}

// Writes every setting, changed or not. Deciding what has to be passed on to a running camera is
// left to RunDeveloperSettings.
void CDeviceFilterDlg::TakeValues() {
  AppDeviceList().SetDeviceFilterEnabled(enable_->GetValue());
  pipelineFlags = PipelineFlagsFromBoxes(wb_->GetValue(), curve_->GetValue(), matrix_->GetValue());
  using PutDbgview = decltype(&Vexolar_put_Dbgview);
  // Skipped when the loaded SDK has no such entry.
  if (auto put = SdkEntry<PutDbgview>(TheSdkLibraries().vexolar, kPutDbgview)) put(debug_->GetValue() ? 1 : 0);
  rtpOverRtsp = rtp_->GetValue();
  using PriFlagFn = HRESULT (*)(uint32_t value, uint32_t mask);
  if (auto priFlag = SdkEntry<PriFlagFn>(TheSdkLibraries().jorvane, 1)) priFlag(rtpOverRtsp ? 1 : 0, 1);
  // The engine gets the values its spins allow, never a wrapped or huge one.
  framix_set_framerate(FrameRateEditValue(limit_->GetValue().utf8_string(), 0, 63, shownLimit_),
                       FrameRateEditValue(baseline_->GetValue().utf8_string(), 10, 200, shownBaseline_));
  // A choice with no selection reports -1, which becomes method 0.
  demosaicMethod = std::max(0, demosaic_->GetSelection());
}

void RegisterLiveSourceAccess(LiveSourceAccess access) { Access() = std::move(access); }

// Gives 0 for a null window or before registration, the value both push functions treat as no
// camera.
FramixHandle LiveCaptureHandle(wxWindow* live) { return live && Access().handle ? Access().handle(live) : 0; }

// Does nothing unless the source is of kind 1 with a nonzero handle, and the camera object offers
// the process flag interface. A failure at any step is silent.
void PushProcessFlags(FramixHandle handle, int sourceKind, uint32_t flags) {
  if (sourceKind != 1 || !handle) return;
  auto* camera = static_cast<IVexolar*>(framix_get_interface(handle, nullptr));
  if (!camera) return;
  void* out = nullptr;
  if (camera->QueryInterface(IID_IVexolarProcessFlag, &out) < 0 || !out) return;
  auto* processFlag = static_cast<IVexolarProcessFlag*>(out);
  processFlag->put_ProcessFlag(static_cast<int>(flags));
  // Balances the reference that the successful QueryInterface added.
  processFlag->Release();
}

// Has the same guards as PushProcessFlags, but sets the option through the SDK's exported
// function, so it also needs that entry to be present.
void PushDemosaicMethod(FramixHandle handle, int sourceKind, int32_t method) {
  if (sourceKind != 1 || !handle) return;
  auto* camera = static_cast<IVexolar*>(framix_get_interface(handle, nullptr));
  if (!camera) return;
  using PutOption = decltype(&Vexolar_put_Option);
  if (auto put = SdkEntry<PutOption>(TheSdkLibraries().vexolar, kPutOption)) put(camera, kDemosaicOption, method);
}

void RunDeveloperSettings(CMainFrame* main) {
  // These three are copied before the dialog opens because OK overwrites the originals. They are
  // the only record of what was in effect.
  const bool filter = AppDeviceList().DeviceFilterEnabled();
  const uint32_t flags = pipelineFlags;
  const int32_t method = demosaicMethod;
  CDeviceFilterDlg dlg(main, main && main->IsAstronomy());
  if (dlg.ShowModal() != wxID_OK) return;
  // The order of the tests matters: cameras are enumerated only when the filter changed, and the
  // window is told to refresh only when that call returns true.
  if (filter != AppDeviceList().DeviceFilterEnabled() && EnumerateCameras() && main)
    PostWindowMessage(main, WM_REFRESH_CAMERA_LIST, 0, 1);
  wxWindow* live = main ? main->liveFrame : nullptr;
  // The globals already hold the new values at this point, so leaving here only skips the push to
  // an open camera.
  if (!live || !Access().handle || !Access().sourceKind) return;
  const FramixHandle handle = Access().handle(live);
  const int kind = Access().sourceKind(live);
  if (flags != pipelineFlags) PushProcessFlags(handle, kind, pipelineFlags);
  if (method != demosaicMethod) PushDemosaicMethod(handle, kind, demosaicMethod);
}

void BindDeveloperSettings(CMainFrame& main) {
  CMainFrame* frame = &main;
  // A main frame without a status bar gets no handler, so the status bar must exist before this is
  // called.
  if (main.StatusBar()) main.StatusBar()->SetDeveloperChordHandler([frame] { RunDeveloperSettings(frame); });
}
