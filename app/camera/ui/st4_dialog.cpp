/*
 * Sends timed guide pulses to a camera and locks the direction buttons while one runs. A direction
 * click checks the typed length, asks for the guide interface, disables the buttons and starts the
 * pulse; the timer's Poll enables them again once the interface reports S_FALSE. The view's
 * st4Dialog pointer and st4DialogBusy flag tie the window to its view: Toggle sets the pointer,
 * the destructor clears both, and the flag keeps Toggle from destroying the window under its own
 * message box.
 */
#include "app/camera/ui/st4_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/engine/st4_rules.h"
#include "app/camera/ui/camera_base_dlg.h"
#include "app/camera/ui/camera_profile.h"
#include "app/controls/frame_host.h"
#include "app/controls/buddy_spin.h"
#include "app/view/ui/scope_view.h"
#include "include/vexolar.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

// Given to both timer_ and the timer event binding; if the two differed, Poll would not run and
// the direction buttons would stay disabled after a pulse.
constexpr int kTimerId = 1;

// Releases a guide interface at the end of a scope.
struct GuideRef {
  // An owned reference, or null when the camera offers no guide interface.
  IVexolarST4* p;
  ~GuideRef() {
    if (p) p->Release();
  }
};

}  // namespace

// The stored length passes through ClampSt4Duration, since a profile value can lie outside the
// range the spin button accepts.
CSt4Dlg::CSt4Dlg(CScopeView* view, FramixHandle handle, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "ST4", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      handle_(handle),
      length_(ClampSt4Duration(CameraProfile().GetInt("Settings", "St4DlgDuration", kSt4DefaultDuration))),
      view_(view),
      timer_(this, kTimerId) {
  SetName("IDD_ST4");
  const auto button = [this](int id, const char* label, const char* name) {
    auto* b = new wxButton(this, id, label);
    b->SetName(name);
    return b;
  };
  directions_[kSt4North] = button(IDC_ST4_NORTH, "North", "north");
  directions_[kSt4South] = button(IDC_ST4_SOUTH, "South", "south");
  directions_[kSt4East] = button(IDC_ST4_EAST, "East", "east");
  directions_[kSt4West] = button(IDC_ST4_WEST, "West", "west");
  stop_ = button(IDC_ST4_STOP, "Stop", "stop");
  // Each button shows its arrow (stop: the square of a running recording)
  // beside its caption.
  static constexpr int kDirectionIcons[4] = {kIconGuideNorth, kIconGuideSouth, kIconGuideEast, kIconGuideWest};
  for (size_t d = 0; d < directions_.size(); ++d) directions_[d]->SetBitmap(CameraIconBundle(kDirectionIcons[d]));
  stop_->SetBitmap(CameraIconBundle(kIconRecording));
  // The validator lets only digits be typed; whether the number is in range is checked when a
  // direction is clicked.
  edit_ = new wxTextCtrl(this, IDC_ST4_LENGTH, wxString::Format("%d", length_), wxDefaultPosition, wxDefaultSize, 0,
                         wxTextValidator(wxFILTER_DIGITS));
  edit_->SetName("length");
  spin_ = new CBuddySpin(this, IDC_ST4_SPIN, edit_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin_->SetName("spin");
  spin_->SetRange(kSt4MinDuration, kSt4MaxDuration);
  spin_->SetValue(length_);

  // North on top, south below, west and east at the sides, the length in
  // the middle and stop at the top right.
  auto* grid = new wxFlexGridSizer(3, 3, 4, 4);
  auto* length = new wxBoxSizer(wxHORIZONTAL);
  length->Add(edit_, 1, wxALIGN_CENTER_VERTICAL);
  length->Add(spin_, 0, wxEXPAND);
  // The grid fills row by row, so the spacers hold the three empty corners and keep the arrows in
  // a cross.
  grid->AddSpacer(0);
  grid->Add(directions_[kSt4North], 0, wxEXPAND);
  grid->Add(stop_, 0, wxEXPAND);
  grid->Add(directions_[kSt4West], 0, wxEXPAND);
  grid->Add(length, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(directions_[kSt4East], 0, wxEXPAND);
  grid->AddSpacer(0);
  grid->Add(directions_[kSt4South], 0, wxEXPAND);
  grid->AddSpacer(0);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(grid, 1, wxALL | wxEXPAND, 8);
  SetSizerAndFit(outer);

  lirrak_dialog(this, "IDD_ST4");
  // The index is captured by value: it is both the button's place in directions_ and the direction
  // code handed to PlusGuide.
  for (uint32_t d = 0; d < directions_.size(); ++d)
    directions_[d]->Bind(wxEVT_BUTTON, [this, d](wxCommandEvent&) { OnDirection(d); });
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); });
  // A modeless wxDialog is only hidden by default on close; destroying it runs the destructor,
  // which stops the guiding and saves the length.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); }, kTimerId);
  {
    // A pulse may already be running when the window opens; the buttons then start disabled and
    // Poll releases them.
    GuideRef guide{Guide()};
    if (guide.p && guide.p->PlusGuideState() == S_OK) EnableDirections(false);
  }
  timer_.Start(100);
}

CSt4Dlg::~CSt4Dlg() {
  timer_.Stop();
  if (CScopeView* view = view_.get()) {
    view->st4DialogBusy = 0;
    // Destroy deletes a top-level window later, so Toggle may have opened a new dialog by now; its
    // pointer must not be cleared.
    if (view->st4Dialog == this) view->st4Dialog = nullptr;
  }
  {
    GuideRef guide{Guide()};
    if (guide.p) guide.p->PlusGuide(kSt4Stop, 0);
  }
  // Saves the last length sent, not the text in the field: a number typed without a direction
  // click is dropped.
  CameraProfile().WriteInt("Settings", "St4DlgDuration", length_);
}

IVexolarST4* CSt4Dlg::Guide() const {
  auto* camera = static_cast<IVexolar*>(framix_get_interface(handle_, nullptr));
  if (!camera) return nullptr;
  void* guide = nullptr;
  // The camera object stays the capture engine's; only the guide
  // interface is the caller's to release.
  const HRESULT hr = camera->QueryInterface(IID_IVexolarST4, &guide);
  return SUCCEEDED(hr) ? static_cast<IVexolarST4*>(guide) : nullptr;
}

void CSt4Dlg::EnableDirections(bool enable) {
  for (wxButton* b : directions_) b->Enable(enable);
}

void CSt4Dlg::OnDirection(uint32_t direction) {
  int ms = 0;
  if (!ParseSt4Duration(edit_->GetValue().utf8_str(), &ms)) {
    edit_->SetFocus();
    // The message box runs its own event loop, in which the view's command can reach Toggle; the
    // flag makes Toggle leave this window alone.
    if (CScopeView* view = view_.get()) view->st4DialogBusy = 1;
    ShowMessageBox(this,
                   wxString::Format(wxString::FromUTF8(lirrak_format("ids_int_minmax")), kSt4MinDuration,
                                    kSt4MaxDuration),
                   GetTitle(), MB_OK | MB_ICONWARNING);
    if (CScopeView* view = view_.get()) {
      view->st4DialogBusy = 0;
    } else {
      // The view went away while the box was open: nothing is left to test.
      Destroy();
    }
    return;
  }
  GuideRef guide{Guide()};
  // S_OK means a pulse is still running, so a second one is not started over it.
  if (!guide.p || guide.p->PlusGuideState() == S_OK) return;
  EnableDirections(false);
  // Stored only here, so a rejected or refused click leaves the remembered length unchanged.
  length_ = ms;
  guide.p->PlusGuide(direction, static_cast<uint32_t>(ms));
}

void CSt4Dlg::OnStop() {
  GuideRef guide{Guide()};
  // The direction buttons are not enabled here; Poll does that once the camera reports the pulse
  // over.
  if (guide.p) guide.p->PlusGuide(kSt4Stop, 0);
}

void CSt4Dlg::Poll() {
  GuideRef guide{Guide()};
  // Only S_FALSE unlocks the buttons; a missing interface or an error code leaves them as they
  // are.
  if (guide.p && guide.p->PlusGuideState() == S_FALSE) EnableDirections(true);
}

void CSt4Dlg::Toggle(CScopeView& view, FramixHandle handle) {
  if (view.st4Dialog) {
    if (!view.st4DialogBusy) {
      view.st4Dialog->Destroy();
      // Cleared at once because the deletion is deferred; the next command can then open a fresh
      // dialog.
      view.st4Dialog = nullptr;
    }
    return;
  }
  // Owned by the main window, not the view: a view closing while the
  // warning box shows must not take the window (and the box's caller) with it.
  wxWindow* owner = FrameHost::Instance() ? static_cast<wxWindow*>(FrameHost::Instance()) : &view;
  auto* dialog = new CSt4Dlg(&view, handle, owner);
  view.st4Dialog = dialog;
  dialog->Show();
}
