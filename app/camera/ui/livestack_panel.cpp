#include "app/camera/ui/livestack_panel.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <utility>

#include "app/camera/ui/camera_profile.h"
#include "app/controls/buddy_spin.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

constexpr const char* kSection = "LiveStack";
constexpr int kTimerId = 1;

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The number edit: tells its parent when the number is done with, that is
// when it loses the focus or takes Return.
class CFocusEdit : public wxTextCtrl {
 public:
  CFocusEdit(wxWindow* parent, int id, wxPoint pos, wxSize size)
      : wxTextCtrl(parent, id, wxEmptyString, pos, size, wxTE_PROCESS_ENTER, wxTextValidator(wxFILTER_DIGITS)) {
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      PostWindowMessage(GetParent(), WM_LIVESTACK_NUMBER, 0, 0);
    });
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { PostWindowMessage(GetParent(), WM_LIVESTACK_NUMBER, 1, 0); });
  }
};

}  // namespace

CCameraLiveStackDlg::CCameraLiveStackDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), timer_(this, kTimerId) {
  SetName("IDD_CAMERALIVESTACK");
  SetClientSize(DuSize(180, 124));
  SetMinSize(GetSize());
  const WindowHandle self = GetWindowHandle(this);
  // The worker only posts: the panel may be gone by the time it runs.
  run_ = std::make_unique<LiveStackRun>(&framix_livestack,
                                        [self] { PostWindowMessage(self, WM_LIVESTACK_STATUS, 0, 0); });

  enable_ = new wxCheckBox(this, IDC_LIVESTACK_ENABLE, "Enable", Du(2, 3), DuSize(86, 12));
  enable_->SetName("enable");
  align_ = new wxCheckBox(this, IDC_LIVESTACK_ALIGN, "Align Frames", Du(92, 3), DuSize(84, 12));
  align_->SetName("align");
  numberLabel_ = AddLabel(IDC_LIVESTACK_NUMBER_LABEL, "Number:", 92, 20, 26, 8, "numberlabel");
  number_ = new CFocusEdit(this, IDC_LIVESTACK_NUMBER, Du(120, 18), DuSize(30, 12));
  number_->SetName("number");
  number_->SetMaxLength(2);
  // The spin keeps the size the toolkit wants; it sits right of the edit.
  spin_ = new CBuddySpin(this, IDC_LIVESTACK_SPIN, number_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin_->Move(number_->GetRect().GetRight() + 1, number_->GetRect().y);
  spin_->SetName("spin");
  spin_->SetRange(1, 99);
  auto* mode = new wxStaticBox(this, IDC_LIVESTACK_MODE_GROUP, "Mode", Du(2, 34), DuSize(176, 26));
  mode->SetName("mode");
  additive_ = new wxRadioButton(this, IDC_LIVESTACK_ADDITIVE, "Additive", Du(8, 44), DuSize(80, 12), wxRB_GROUP);
  additive_->SetName("additive");
  average_ = new wxRadioButton(this, IDC_LIVESTACK_AVERAGE, "Average", Du(92, 44), DuSize(80, 12));
  average_->SetName("average");
  auto* type = new wxStaticBox(this, IDC_LIVESTACK_TYPE_GROUP, "Type", Du(2, 62), DuSize(176, 26));
  type->SetName("type");
  planet_ = new wxRadioButton(this, IDC_LIVESTACK_PLANET, "Planet", Du(8, 72), DuSize(80, 12), wxRB_GROUP);
  planet_->SetName("planet");
  deepSky_ = new wxRadioButton(this, IDC_LIVESTACK_DEEPSKY, "DeepSky", Du(92, 72), DuSize(80, 12));
  deepSky_->SetName("deepsky");
  inputLabel_ = AddLabel(wxID_ANY, "Input:", 4, 92, 34, 8, "inputlabel");
  input_ = AddLabel(IDC_LIVESTACK_INPUT, "", 40, 92, 48, 8, "input");
  outputLabel_ = AddLabel(wxID_ANY, "Output:", 92, 92, 34, 8, "outputlabel");
  output_ = AddLabel(IDC_LIVESTACK_OUTPUT, "", 128, 92, 48, 8, "output");
  statusLabel_ = AddLabel(wxID_ANY, "Status:", 4, 104, 34, 8, "statuslabel");
  // Two lines: a longer status (or its translation) breaks onto a second
  // one, which the panel's bottom must not cut off.
  status_ = AddLabel(IDC_LIVESTACK_STATUS, "", 40, 104, 136, 16, "status");
  // The first row ("Enable" and "Align Frames"), the number row and the
  // counters are placed by PlaceRows: their labels take the width of their
  // text, whatever the font and the language.
  layout_ = {{IDC_LIVESTACK_MODE_GROUP, kAnchorStretch, {}},       {IDC_LIVESTACK_TYPE_GROUP, kAnchorStretch, {}},
             {IDC_LIVESTACK_ADDITIVE, kAnchorStretchHalf, {}},     {IDC_LIVESTACK_PLANET, kAnchorStretchHalf, {}},
             {IDC_LIVESTACK_AVERAGE, kAnchorRightNotPastMiddle, {}}, {IDC_LIVESTACK_DEEPSKY, kAnchorRightNotPastMiddle, {}}};

  // What the profile holds, within its limits.
  const AppProfile profile = CameraProfile();
  const int number = std::clamp(profile.GetInt(kSection, "Number", 10), 1, 99);
  number_->ChangeValue(wxString::Format("%d", number));
  spin_->SetValue(number);
  (profile.GetInt(kSection, "Mode", 0) ? average_ : additive_)->SetValue(true);
  (profile.GetInt(kSection, "Type", 0) ? deepSky_ : planet_)->SetValue(true);
  align_->SetValue(profile.GetInt(kSection, "Align", 1) != 0);

  enable_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEnable(); });
  align_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    CameraProfile().WriteInt(kSection, "Align", align_->GetValue() ? 1 : 0);
    run_->SetAlign(align_->GetValue());
  });
  const auto radio = [this](wxRadioButton* button, const char* key, int value) {
    button->Bind(wxEVT_RADIOBUTTON, [key, value](wxCommandEvent&) { CameraProfile().WriteInt(kSection, key, value); });
  };
  radio(additive_, "Mode", 0);
  radio(average_, "Mode", 1);
  radio(planet_, "Type", 0);
  radio(deepSky_, "Type", 1);
  // The spin only changes the edit (the buddy writes it); the number
  // reaches a running engine when the edit is done with.
  BindWindowMessage(this, WM_LIVESTACK_NUMBER, [this](uintptr_t wParam, intptr_t) {
    ApplyNumber(wParam == 0);
    return intptr_t(0);
  });
  BindWindowMessage(this, WM_LIVESTACK_STATUS, [this](uintptr_t, intptr_t) {
    ShowStatus();
    return intptr_t(0);
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowCounters(); }, kTimerId);
  timer_.Start(1000);
}

CCameraLiveStackDlg::~CCameraLiveStackDlg() {
  timer_.Stop();
  run_->Stop();
}

void CCameraLiveStackDlg::RecalcLayout() {
  if (initialWidth_ < 0) return;
  const int width = GetClientSize().x;
  for (const LayoutEntry& e : layout_) {
    wxWindow* control = FindWindow(e.controlId);
    if (!control || e.rect == PanelRect{}) continue;
    const PanelRect r = AnchorRect(e, RectOf(control), width, initialWidth_);
    control->SetSize(r.left, r.top, std::max(0, r.Width()), std::max(0, r.bottom - r.top));
  }
  PlaceRows(width);
  Refresh();
}

void CCameraLiveStackDlg::PlaceRows(int width) {
  const auto textWidth = [](wxWindow* label) { return label->GetTextExtent(label->GetLabel()).x + 1; };
  const auto place = [](wxWindow* control, int left, int right) {
    const wxRect r = control->GetRect();
    control->SetSize(left, r.y, std::max(0, right - left), r.height);
  };
  // First row: "Enable" the left half, "Align Frames" the right one, the
  // middle moved as far as a longer text of either needs. A check box is
  // never made narrower than its box and text (the toolkit cannot draw it
  // so); in a panel too narrow for both the right one reaches past the edge.
  {
    const int left = Du(2, 0).x;
    const int right = width - Du(4, 0).x;
    const int gap = Du(4, 0).x;
    const int enableNeed = enableNeed_;
    const int alignNeed = alignNeed_;
    const int middle = std::max(left + enableNeed + gap, std::min(width / 2, right - alignNeed));
    place(enable_, left, std::max(left + enableNeed, middle - gap));
    place(align_, middle, std::max(middle + alignNeed, right));
  }
  // Number row, from the right: the up-down at the margin "Align Frames"
  // keeps, the edit left of it, the label left of the edit as wide as its
  // text. Nothing else is on this row, so the label may reach into the left
  // half.
  const int margin = Du(4, 0).x;
  const int spinRight = width - margin;
  const int spinLeft = spinRight - spin_->GetSize().x;
  place(spin_, spinLeft, spinRight);
  const int editRight = spinLeft - 1;
  const int editLeft = editRight - DuSize(30, 0).x;
  place(number_, editLeft, editRight);
  const int labelRight = editLeft - Du(2, 0).x;
  place(numberLabel_, std::max(Du(2, 0).x, labelRight - textWidth(numberLabel_)), labelRight);
  // Counters: "Input:" in the left half, "Output:" in the right one, each
  // value after its label's text; the status takes the rest of its row.
  const int gap = Du(2, 0).x;
  const int left = Du(4, 0).x;
  const int half = width / 2;
  const int leftValue = left + std::max(textWidth(inputLabel_), textWidth(statusLabel_)) + gap;
  place(inputLabel_, left, leftValue - gap);
  place(input_, leftValue, half - gap);
  const int rightLabel = half + gap;
  const int rightValue = rightLabel + textWidth(outputLabel_) + gap;
  place(outputLabel_, rightLabel, rightValue - gap);
  place(output_, rightValue, width - margin);
  place(statusLabel_, left, leftValue - gap);
  place(status_, leftValue, width - Du(2, 0).x);
}

void CCameraLiveStackDlg::OnCameraAttach() {
  // The first attach ends the base's initialisation: the width measured now
  // is the one the anchors start from.
  if (initialWidth_ < 0) {
    initialWidth_ = GetClientSize().x;
    // The labels hold their translated texts now. A check box placed by
    // hand reports the size it was given as its best one: a twin made at its
    // natural size tells what its box and text need.
    for (auto [box, need] : {std::pair{enable_, &enableNeed_}, std::pair{align_, &alignNeed_}}) {
      auto* twin = new wxCheckBox(this, wxID_ANY, box->GetLabel());
      twin->SetFont(box->GetFont());
      *need = twin->GetBestSize().x;
      twin->Destroy();
    }
    PlaceRows(initialWidth_);
  }
  if (!context_.cameraObject) {
    run_->Stop();
    enable_->SetValue(false);
  }
  enable_->Enable(context_.cameraObject != nullptr);
  ApplyEnablingRule();
}

void CCameraLiveStackDlg::OnEnable() {
  run_->ResetCounters();
  rejected_.reset();
  if (run_->Running()) {
    run_->Stop();
  } else if (context_.cameraObject && context_.engineHandle) {
    const int mode = additive_->GetValue() ? 1 : 2;
    const int type = planet_->GetValue() ? 1 : 2;
    int number = 0;
    const bool numberOk = ParseLiveStackNumber(number_->GetValue().utf8_str(), &number);
    run_->Start(context_.engineHandle, mode, type, align_->GetValue(), numberOk ? number : 0);
    if (!numberOk) ApplyNumber();
  }
  enable_->SetValue(run_->Running());
  ApplyEnablingRule();
}

void CCameraLiveStackDlg::ApplyNumber(bool focusLost) {
  if (!run_->Running()) return;
  int number = 0;
  const wxString text = number_->GetValue();
  if (ParseLiveStackNumber(text.utf8_str(), &number)) {
    run_->SetNumber(number);
    rejected_.reset();
    return;
  }
  // The warning and the focus it puts back make the edit lose the focus
  // again; the same text is not warned about twice that way.
  if (focusLost && rejected_ && *rejected_ == text) return;
  rejected_ = text;
  number_->SetFocus();
  ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_int_minmax")), 1, 99),
                 Text("ids_livestack"), MB_OK | MB_ICONWARNING);
}

void CCameraLiveStackDlg::ApplyEnablingRule() {
  const bool camera = context_.cameraObject != nullptr;
  const bool running = run_->Running();
  for (wxWindow* control : std::initializer_list<wxWindow*>{additive_, average_, planet_, deepSky_, number_, spin_})
    control->Enable(camera && !running);
  align_->Enable(camera);
  if (!running) {
    ShowText(input_, wxEmptyString);
    ShowText(output_, wxEmptyString);
    ShowText(status_, wxEmptyString);
  }
}

void CCameraLiveStackDlg::ShowCounters() {
  if (!run_->Running()) return;
  ShowText(input_, wxString::Format("%u", run_->Input()));
  ShowText(output_, wxString::Format("%u", run_->Output()));
}

void CCameraLiveStackDlg::ShowStatus() {
  if (const char* key = run_->StatusKey()) ShowText(status_, Text(key));
}
