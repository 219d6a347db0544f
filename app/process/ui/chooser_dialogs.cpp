/*
 * Builds the modal dialogs that ask for a bit depth, a colour channel, a rotation and a new size.
 * The constructors create the controls, call lirrak_dialog once the layout is fitted and bind
 * handlers that write the answers into public members. Those members can change before the dialog
 * is cancelled, so a caller must look at the return code before it uses them. The first two
 * dialogs close on a plain OK. Rotate and Scale check the typed text in their own OnOk, and on bad
 * input they show a message and stay open.
 */
#include "app/process/ui/chooser_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "app/process/dialogs/num_edit_logic.h"
#include "app/process/dialogs/pddll_settings.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Ends the dialog with `code` also when a modal hook answered it (then it
// is not modal and EndDialog only hides it).
void EndWith(wxDialog& d, int code) {
  // Hide() stores no result, so the code is set here for a dialog that is not modal.
  d.SetReturnCode(code);
  if (d.IsModal())
    d.EndModal(code);
  else
    d.Hide();
}

// OK and Cancel; with `plainOk` OK simply closes the dialog.
void AddOkCancel(wxDialog& d, wxSizer* sizer, bool plainOk = false) {
  // Without plainOk, wxID_OK gets no handler here, and the dialog must bind its own, as CRotateDlg
  // and CScaleDlg do.
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(&d, wxID_OK, "OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(&d, wxID_CANCEL, "Cancel"));
  // Realize puts the buttons into the platform's usual order, so it has to follow the last
  // AddButton.
  buttons->Realize();
  sizer->Add(buttons, 0, wxALL | wxEXPAND, d.FromDIP(8));
  // The handlers belong to the dialog they refer to, so the captured reference lives as long as
  // they can be called.
  d.Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { EndWith(d, wxID_CANCEL); }, wxID_CANCEL);
  if (plainOk) d.Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { EndWith(d, wxID_OK); }, wxID_OK);
}

// Finds the button by its id, so a call before AddOkCancel has no effect.
void EnableOk(wxDialog& d, bool on) {
  if (wxWindow* ok = d.FindWindow(wxID_OK)) ok->Enable(on);
}

}  // namespace

// bitCount starts with the caller's depth and changes when a radio button is clicked. OK without a
// click therefore returns the depth that was passed in.
CClrQuantDlg::CClrQuantDlg(wxWindow* parent, int bits) : wxDialog(parent, wxID_ANY, "Color Bits"), bitCount(bits) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  struct Choice {
    int id, bits;
    const char* text;
  };
  static const Choice kChoices[] = {{IDC_QUANT_1, 1, "1 bit"}, {IDC_QUANT_4, 4, "4 bits"},
                                    {IDC_QUANT_8, 8, "8 bits"}, {IDC_QUANT_24, 24, "24 bits"}};
  bool first = true;
  for (const Choice& c : kChoices) {
    // wxRB_GROUP on the first button starts the group and the later ones join it. Setting it on
    // each button would let several be on at once.
    auto* radio = new wxRadioButton(this, c.id, c.text, wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
    first = false;
    radio->SetValue(c.bits == bitCount);
    // The handler runs long after the loop has ended, so it keeps its own copy of the depth.
    const int b = c.bits;
    radio->Bind(wxEVT_RADIOBUTTON, [this, b](wxCommandEvent&) { bitCount = b; });
    sizer->Add(radio, 0, wxALL, FromDIP(6));
  }
  AddOkCancel(*this, sizer, true);
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_CLRQUANT");
  CentreOnParent();
}

// Red is preselected to match the default channel of 1, so OK without a click still gives a
// consistent answer.
CColorDlg::CColorDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Select Color") {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const int ids[3] = {IDC_CHANNEL_RED, IDC_CHANNEL_GREEN, IDC_CHANNEL_BLUE};
  const char* names[3] = {"Red", "Green", "Blue"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new wxRadioButton(this, ids[i], names[i], wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    radio->SetValue(i == 0);
    // The loop counts from 0 and the channel from 1: Blue has i = 2 and gives channel 3.
    radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { channel = i + 1; });
    sizer->Add(radio, 0, wxALL, FromDIP(6));
  }
  AddOkCancel(*this, sizer, true);
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_COLORSELECT");
  CentreOnParent();
}

// ------------------------------------------------------------------ rotate

CRotateDlg::CRotateDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Image Rotate") {
  // The stored number is used directly as the index in the quality list, which is why it is read
  // with the bounds 0 and 1.
  quality = ReadPddllClamped("Rotate", "Quality", 0, 0, 1);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Degree:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  angleEdit_ = new wxTextCtrl(this, IDC_ROTATE_ANGLE, "0");
  row->Add(angleEdit_, 1, wxALIGN_CENTER_VERTICAL);
  auto* cw = new wxRadioButton(this, IDC_ROTATE_CW, "CW", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* ccw = new wxRadioButton(this, IDC_ROTATE_CCW, "CCW");
  // Matches the default direction of 1; SetValue sends no event, so direction is not written here.
  cw->SetValue(true);
  row->Add(cw, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
  row->Add(ccw, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(4));
  sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(8));
  auto* qrow = new wxBoxSizer(wxHORIZONTAL);
  qrow->Add(new wxStaticText(this, wxID_ANY, "Quality"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  auto* choice = new wxChoice(this, IDC_ROTATE_QUALITY);
  // The order of the two entries gives the saved number its meaning: 0 is bilinear and 1 is
  // bicubic. Swapping them would change what existing settings select.
  choice->Append(Tr("ids_pddll_scale_bilinear"));
  choice->Append(Tr("ids_pddll_scale_bicubic"));
  choice->SetSelection(quality);
  qrow->Add(choice, 1);
  sizer->Add(qrow, 0, wxALL | wxEXPAND, FromDIP(8));
  AddOkCancel(*this, sizer);
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_ROTATE");
  // OK stays off until the angle is edited or a direction is clicked. A new quality alone does not
  // turn it on.
  EnableOk(*this, false);
  cw->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    direction = 1;
    EnableOk(*this, true);
  });
  ccw->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    direction = -1;
    EnableOk(*this, true);
  });
  // An edit enables OK whatever the text is; the number is checked in OnOk.
  angleEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { EnableOk(*this, true); });
  choice->Bind(wxEVT_CHOICE, [this, choice](wxCommandEvent&) { quality = choice->GetSelection(); });
  Bind(wxEVT_BUTTON, &CRotateDlg::OnOk, this, wxID_OK);
  CentreOnParent();
}

// Closes with wxID_OK if the text parses as a number. Otherwise angle keeps its old value, the
// focus goes back to the field and the dialog stays open. The direction is not worked into the
// angle: 30 with CCW leaves angle = 30 and direction = -1, and the caller has to combine them.
void CRotateDlg::OnOk(wxCommandEvent&) {
  // The choice of quality is kept even when the angle is refused.
  WritePddllSetting("Rotate", "Quality", quality);
  float value = 0;
  if (!ParseNumber(angleEdit_->GetValue().utf8_string(), &value)) {
    angleEdit_->SetFocus();
    ShowMessageBox(this, Tr("ids_pddll_invalidangle"), GetTitle(), MB_OK | MB_ICONERROR);
    return;
  }
  angle = value;
  EndWith(*this, wxID_OK);
}

// ------------------------------------------------------------------ scale

CScaleDlg::CScaleDlg(wxWindow* parent, int width, int height)
    : wxDialog(parent, wxID_ANY, "Scale Image"), model(width, height) {
  // Serves as the index in the method list below, so it must be 0 or 1.
  method = ReadPddllClamped("ImageScale", "Method", 1, 0, 1);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(6));
  // Each text control takes its own clone of the validator, so this local object may go out of
  // scope.
  wxTextValidator digits(wxFILTER_DIGITS);
  grid->Add(new wxStaticText(this, wxID_ANY, "Width"), 0, wxALIGN_CENTER_VERTICAL);
  width_ = new wxTextCtrl(this, IDC_SCALE_WIDTH, wxString::Format("%u", unsigned(width)), wxDefaultPosition,
                          wxDefaultSize, 0, digits);
  grid->Add(width_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Height"), 0, wxALIGN_CENTER_VERTICAL);
  height_ = new wxTextCtrl(this, IDC_SCALE_HEIGHT, wxString::Format("%u", unsigned(height)), wxDefaultPosition,
                           wxDefaultSize, 0, digits);
  grid->Add(height_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Scale method"), 0, wxALIGN_CENTER_VERTICAL);
  auto* choice = new wxChoice(this, IDC_SCALE_METHOD);
  choice->Append(Tr("ids_pddll_scale_bilinear"));
  choice->Append(Tr("ids_pddll_scale_bicubic"));
  choice->SetSelection(method);
  grid->Add(choice, 1, wxEXPAND);
  grid->AddGrowableCol(1);
  sizer->Add(grid, 0, wxALL | wxEXPAND, FromDIP(8));
  constrain_ = new wxCheckBox(this, IDC_SCALE_CONSTRAIN, "Constrain Proportions");
  constrain_->SetValue(model.constrain);
  sizer->Add(constrain_, 0, wxLEFT | wxRIGHT, FromDIP(8));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxButton(this, IDC_SCALE_RESET, "Reset"), 0, wxRIGHT, FromDIP(8));
  sizer->Add(row, 0, wxALL, FromDIP(8));
  AddOkCancel(*this, sizer);
  // Typed sizes end at 99999, which keeps them well inside the range of int.
  width_->SetMaxLength(5);
  height_->SetMaxLength(5);
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_SCALE");
  width_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnWidth(); });
  height_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnHeight(); });
  constrain_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    // ToggleConstrain hands back a height text when the height field has to change; an empty
    // string leaves both fields alone.
    if (!initialized_) return;
    std::string h;
    model.ToggleConstrain(&h);
    if (!h.empty()) {
      height_->SetValue(wxString::FromUTF8(h));  // its change notice recomputes the width
      EnableOk(*this, true);
    }
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model.Reset();
    // SetValue sends wxEVT_TEXT, so OnWidth and OnHeight run and can change the model again. The
    // reset size is therefore copied first and written back after both fields are filled.
    const int w = model.width, h = model.height;
    width_->SetValue(wxString::Format("%u", unsigned(w)));
    height_->SetValue(wxString::Format("%u", unsigned(h)));
    model.width = w;
    model.height = h;
    // Must come last, because the text events above may have enabled OK.
    EnableOk(*this, false);
  }, IDC_SCALE_RESET);
  choice->Bind(wxEVT_CHOICE, [this, choice](wxCommandEvent&) { method = choice->GetSelection(); });
  Bind(wxEVT_BUTTON, &CScaleDlg::OnOk, this, wxID_OK);
  // Until this point the text and checkbox handlers return at once, so building the dialog cannot
  // alter the model.
  initialized_ = true;
  EnableOk(*this, false);
  CentreOnParent();
}

// Passes the new width to the model, which may answer with a matching height text. ChangeValue
// sets that text without sending wxEVT_TEXT, so OnHeight does not answer back, and guard_ blocks a
// nested call in the meantime. If the model returns false, OK and the height field stay as they
// are.
void CScaleDlg::OnWidth() {
  if (!initialized_ || guard_) return;
  guard_ = true;
  std::string partner;
  if (model.WidthEdited(width_->GetValue().utf8_string(), &partner)) {
    EnableOk(*this, true);
    if (!partner.empty()) height_->ChangeValue(wxString::FromUTF8(partner));
  }
  guard_ = false;
}

// The mirror of OnWidth: the height is the edited side and the width is the partner. Both share
// guard_, so neither can run inside the other.
void CScaleDlg::OnHeight() {
  if (!initialized_ || guard_) return;
  guard_ = true;
  std::string partner;
  if (model.HeightEdited(height_->GetValue().utf8_string(), &partner)) {
    EnableOk(*this, true);
    if (!partner.empty()) width_->ChangeValue(wxString::FromUTF8(partner));
  }
  guard_ = false;
}

// Checks both texts together. Verdict 1 puts the focus on the height and another nonzero verdict
// on the width; the message is the same for both, and the dialog stays open.
void CScaleDlg::OnOk(wxCommandEvent&) {
  const int verdict = model.Check(width_->GetValue().utf8_string(), height_->GetValue().utf8_string());
  if (verdict != 0) {
    (verdict == 1 ? height_ : width_)->SetFocus();
    ShowMessageBox(this, Tr("ids_pddll_invalidheight"), GetTitle(), MB_OK | MB_ICONERROR);
    return;
  }
  // The fields are read again so that the model ends up with exactly the numbers on screen.
  uint32_t w = 0, h = 0;
  ParseUnsigned(width_->GetValue().utf8_string(), &w);
  ParseUnsigned(height_->GetValue().utf8_string(), &h);
  // Written straight into the model rather than through WidthEdited, so no proportion is worked
  // out again at this stage.
  model.width = int(w);
  model.height = int(h);
  // The method is saved once the size has been accepted, whereas CRotateDlg saves its quality
  // before checking.
  WritePddllSetting("ImageScale", "Method", method);
  EndWith(*this, wxID_OK);
}
