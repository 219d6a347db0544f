/*
 * Builds the adjustment dialogs and connects their controls to the image engine. In the four
 * preview dialogs a slider event stores the new value in a member, enables OK and asks for a new
 * preview, while each RunEngine override passes the stored members to its engine function; Cancel
 * and closing the window restore the image through preview_. The shared frame supplies slider
 * rows, buttons and the closing logic, and a derived constructor adds its rows before it calls
 * Finish. The clipping dialog stands apart: it has no preview and edits four shares that are
 * loaded from and saved to the settings.
 */
#include "app/process/ui/adjust_dialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/process/dialogs/adjust_logic.h"
#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/colour_adjust.h"
#include "app/process/ui/num_edit.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// A null label is accepted because AddSlider may be called without asking for its value text.
void SetNumber(wxStaticText* text, int value) {
  if (text) text->SetLabel(wxString::Format("%d", value));
}

}  // namespace

// ------------------------------------------------------------------ shared frame

CPreviewDialog::CPreviewDialog(wxWindow* parent, const wxString& title, PackedDib** slot, const PreviewHost& host)
    : wxDialog(parent, wxID_ANY, title), preview_(slot, host) {
  Bind(wxEVT_BUTTON, &CPreviewDialog::OnOk, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CPreviewDialog::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &CPreviewDialog::OnClose, this);
}

// Adds one row of label, slider and value text, and returns the slider. Slider and text both start
// at 0, so a dialog with another starting value has to set both afterwards. The label must stay
// the first item of the row: the colour dialog finds it by that position to rename it.
wxSlider* CPreviewDialog::AddSlider(wxSizer* sizer, int id, const wxString& label, int lo, int hi, int tics,
                                    wxStaticText** valueText) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, FromDIP(wxSize(70, -1))), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  auto* slider = new wxSlider(this, id, 0, lo, hi, wxDefaultPosition, FromDIP(wxSize(240, -1)),
                              wxSL_HORIZONTAL | wxSL_AUTOTICKS);
  slider->SetTickFreq(tics);
  row->Add(slider, 1, wxALIGN_CENTER_VERTICAL);
  auto* value = new wxStaticText(this, wxID_ANY, "0", wxDefaultPosition, FromDIP(wxSize(40, -1)), wxALIGN_RIGHT);
  row->Add(value, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
  sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(6));
  if (valueText) *valueText = value;
  return slider;
}

// Ends a derived constructor. It has to come after the last row is added, since it fits the window
// to the sizer's contents and then centres it by that size.
void CPreviewDialog::Finish(wxSizer* sizer, const char* resourceName) {
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, resourceName);
  // An untouched dialog can only be cancelled.
  EnableOk(false);
  CentreOnParent();
}

void CPreviewDialog::EnableOk(bool on) {
  if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(on);
}

// Takes over a slider's position. `value` refers to the dialog's own member, and an event that
// leaves the position as it was returns early, without a preview or enabling OK. The member is
// written before PreviewNow because RunEngine reads its amounts from there: moving brightness from
// 0 to 20 stores 20 first, then previews with 20.
void CPreviewDialog::TakeSlider(wxSlider* slider, wxStaticText* text, int& value) {
  const int now = slider->GetValue();
  if (now == value) return;
  value = now;
  EnableOk(true);
  SetNumber(text, now);
  PreviewNow();
}

void CPreviewDialog::OnOk(wxCommandEvent&) {
  wxWindow* ok = FindWindow(wxID_OK);
  // An OK event can arrive without a click on the button, so the disabled state is checked here
  // too; the dialog then stays open.
  if (ok && !ok->IsEnabled()) return;
  // The image is brought up to the current values once more and, unlike on Cancel, not restored.
  PreviewNow();
  // The return code is set here as well, since a dialog answered by a
  // modal hook is not modal and EndDialog only hides it then.
  SetReturnCode(wxID_OK);
  EndDialog(wxID_OK);
}

// Puts the image back before the dialog ends, so the caller does not see a leftover preview.
void CPreviewDialog::OnCancel(wxCommandEvent&) {
  preview_.Restore();
  SetReturnCode(wxID_CANCEL);
  EndDialog(wxID_CANCEL);
}

void CPreviewDialog::OnClose(wxCloseEvent&) {
  // Closing the window is Cancel.
  preview_.Restore();
  SetReturnCode(wxID_CANCEL);
  EndDialog(wxID_CANCEL);
}

// ------------------------------------------------------------------ brightness / contrast

CAdjustBCDlg::CAdjustBCDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host)
    : CPreviewDialog(parent, "Adjust Brightness/Contrast", slot, host) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sliders_[0] = AddSlider(sizer, IDC_BC_BRIGHTNESS, "Brightness", -150, 150, 10, &values_[0]);
  sliders_[1] = AddSlider(sizer, IDC_BC_CONTRAST, "Contrast", -150, 150, 10, &values_[1]);
  // The index is captured by value because the handler runs long after the loop has ended. The
  // event comes once a move is finished, not for each step of a drag, so the image is not
  // processed again at every intermediate position.
  for (int i = 0; i < 2; ++i)
    sliders_[i]->Bind(wxEVT_SCROLL_CHANGED, [this, i](wxScrollEvent&) { OnSlider(i); });
  Finish(sizer, "IDD_ADJUSTBC");
}

// Slider 0 is brightness and slider 1 contrast, the order in which the constructor adds them.
void CAdjustBCDlg::OnSlider(int which) {
  TakeSlider(sliders_[which], values_[which], which == 0 ? brightness : contrast);
}

void CAdjustBCDlg::RunEngine(PackedDib* image) { DibBrightnessContrast(image, brightness, contrast); }

// ------------------------------------------------------------------ colour

CAdjustColorDlg::CAdjustColorDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host)
    : CPreviewDialog(parent, "Adjust Color", slot, host) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Color Modules");
  // The position in these two arrays is the model number that goes to ColourModel and
  // DibAdjustColor, so both must keep the same order.
  const int radioIds[4] = {IDC_COLOR_RGB, IDC_COLOR_CMYK, IDC_COLOR_HSI, IDC_COLOR_HLS};
  const char* names[4] = {"RGB", "CMYK", "HSI", "HLS"};
  for (int m = 0; m < 4; ++m) {
    // Only the first button carries the group flag; the following ones join its group, which makes
    // the four exclude each other.
    auto* radio = new wxRadioButton(group->GetStaticBox(), radioIds[m], names[m], wxDefaultPosition, wxDefaultSize,
                                    m == 0 ? wxRB_GROUP : 0);
    if (m == 0) radio->SetValue(true);
    radio->Bind(wxEVT_RADIOBUTTON, [this, m](wxCommandEvent&) { SetModel(m); });
    group->Add(radio, 0, wxALL, FromDIP(4));
  }
  sizer->Add(group, 0, wxALL | wxEXPAND, FromDIP(6));
  const int sliderIds[3] = {IDC_COLOR_SLIDER1, IDC_COLOR_SLIDER2, IDC_COLOR_SLIDER3};
  // The rows start with the letters and ranges of model 0, matching the radio button selected
  // above.
  const ColourModelInfo& info = ColourModel(0);
  for (int i = 0; i < 3; ++i) {
    sliders_[i] = AddSlider(sizer, sliderIds[i], info.letters[i], info.minimum[i], info.maximum[i], info.tics[i],
                            &values_[i]);
    sliders_[i]->Bind(wxEVT_SCROLL_CHANGED, [this, i](wxScrollEvent&) { OnSlider(i); });
  }
  // The letters are the first text of each slider's row.
  for (int i = 0; i < 3; ++i) {
    wxSizer* row = sliders_[i]->GetContainingSizer();
    // Should the first item not be a text, the pointer is null and SetModel leaves that letter
    // alone.
    letters_[i] = row ? dynamic_cast<wxStaticText*>(row->GetItem(size_t(0))->GetWindow()) : nullptr;
  }
  Finish(sizer, "IDD_COLOR");
}

// Switches the colour model and starts again from zero. Stored value, text and slider are reset
// together because TakeSlider compares the slider with the stored value: with 30 left in `values`,
// moving the fresh slider to 30 would count as no change and give no preview.
void CAdjustColorDlg::SetModel(int m) {
  model = m;
  const ColourModelInfo& info = ColourModel(m);
  for (int i = 0; i < 3; ++i) {
    values[i] = 0;
    if (letters_[i]) letters_[i]->SetLabel(info.letters[i]);
    SetNumber(values_[i], 0);
    sliders_[i]->SetRange(info.minimum[i], info.maximum[i]);
    sliders_[i]->SetTickFreq(info.tics[i]);
    sliders_[i]->SetValue(0);
  }
  // The view keeps the last preview until the next change or the end.
  EnableOk(false);
}

void CAdjustColorDlg::OnSlider(int which) {
  // `values_` holds the text controls and `values` the numbers passed to the engine.
  TakeSlider(sliders_[which], values_[which], values[which]);
}

void CAdjustColorDlg::RunEngine(PackedDib* image) { DibAdjustColor(image, model, values[0], values[1], values[2]); }

// ------------------------------------------------------------------ highlight / midtone / shadow

CAdjustHmsDlg::CAdjustHmsDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host)
    : CPreviewDialog(parent, "Hightlight/Midtone/Shadow", slot, host) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Highlight, midtone, shadow is also the order of `amounts` and of the arguments in RunEngine,
  // so the three lists have to change together.
  const int ids[3] = {IDC_HMS_HIGHLIGHT, IDC_HMS_MIDTONE, IDC_HMS_SHADOW};
  const char* labels[3] = {"HL", "M", "S"};
  for (int i = 0; i < 3; ++i) {
    sliders_[i] = AddSlider(sizer, ids[i], labels[i], -100, 100, 10, &values_[i]);
    sliders_[i]->Bind(wxEVT_SCROLL_CHANGED, [this, i](wxScrollEvent&) { OnSlider(i); });
  }
  Finish(sizer, "IDD_HMS");
}

void CAdjustHmsDlg::OnSlider(int which) {
  TakeSlider(sliders_[which], values_[which], amounts[which]);
}

void CAdjustHmsDlg::RunEngine(PackedDib* image) { DibAdjustHms(image, amounts[0], amounts[1], amounts[2]); }

// ------------------------------------------------------------------ gamma

CAdjustGammaDlg::CAdjustGammaDlg(wxWindow* parent, PackedDib** slot, const PreviewHost& host)
    : CPreviewDialog(parent, "Gamma Adjustment", slot, host) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  slider_ = AddSlider(sizer, IDC_GAMMA_SLIDER, "Gamma", 0, 30, 1, &text_);
  // AddSlider left both slider and text at 0; they are set to `position` so that the first real
  // move is recognised as a change.
  slider_->SetValue(position);
  text_->SetId(IDC_GAMMA_TEXT);
  text_->SetLabel(GammaText(position));
  slider_->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent&) { OnSlider(); });
  Finish(sizer, "IDD_GAMMA");
}

// Does the work of TakeSlider itself, because the text shows a gamma value instead of the slider's
// whole number, and `gamma` has to be derived from the position before the preview runs.
void CAdjustGammaDlg::OnSlider() {
  const int value = slider_->GetValue();
  if (value == position) return;
  position = value;
  EnableOk(true);
  text_->SetLabel(GammaText(position));
  gamma = GammaOfPosition(position);
  // Back at 1.0 the engine changes nothing, but the picture put back must
  // still be shown: the preview always repaints.
  PreviewNow();
}

void CAdjustGammaDlg::RunEngine(PackedDib* image) { DibGamma(image, gamma); }

// ------------------------------------------------------------------ auto correction

CAutoClippingDlg::CAutoClippingDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Auto Range") {
  static const int kEdits[4] = {IDC_CLIP_LEVEL_LOW, IDC_CLIP_LEVEL_HIGH, IDC_CLIP_CONTRAST_LOW,
                                IDC_CLIP_CONTRAST_HIGH};
  static const int kSpins[4] = {1469, 1475, 1481, 1489};
  static const char* kValues[4] = {"low_level", "high_level", "low_contrast", "high_contrast"};
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (int group = 0; group < 2; ++group) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, group == 0 ? "Auto Level" : "Auto Contrast");
    for (int k = 0; k < 2; ++k) {
      // Groups and rows map to one index: group 1 (contrast) with k = 0 (low) gives 2, which is
      // "low_contrast" and the third edit, spin and share.
      const int i = group * 2 + k;
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, k == 0 ? "Low Clipping" : "High Clipping",
                                wxDefaultPosition, FromDIP(wxSize(100, -1))),
               0, wxALIGN_CENTER_VERTICAL);
      edits_[i] = new CNumEdit(box->GetStaticBox(), kEdits[i]);
      spins_[i] = new CNumSpinCtrl(box->GetStaticBox(), kSpins[i]);
      row->Add(edits_[i], 1, wxALIGN_CENTER_VERTICAL);
      row->Add(spins_[i], 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(2));
      box->Add(row, 0, wxALL | wxEXPAND, FromDIP(4));
      // Settings hold ten-thousandths: the default 50 becomes a share of 0.005, or 0.5 percent.
      // The spin step of 0.0001 is thus one stored unit, and the upper limit 0.0999 corresponds to
      // 999.
      int stored = 50;
      ReadPddllSetting("Adjust", kValues[i], &stored, 50);
      shares[i] = float(stored) / 10000.0f;
      spins_[i]->SetBuddy(edits_[i]);
      spins_[i]->SetRange(0.0f, 0.0999f);
      spins_[i]->SetPos(shares[i]);
      spins_[i]->SetDelta(0.0001f);
      edits_[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // The edits exist before the OK button is created, so a text event during construction may
        // find no button.
        if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable();
      });
    }
    sizer->Add(box, 0, wxALL | wxEXPAND, FromDIP(6));
  }
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_AUTOSETUP");
  // Disabled only after the edits have been filled; from here on a text event from any of the four
  // enables it.
  if (wxWindow* ok = FindWindow(wxID_OK)) ok->Disable();
  Bind(wxEVT_BUTTON, &CAutoClippingDlg::OnOk, this, wxID_OK);
  CentreOnParent();
}

// Works in two passes: all four edits are checked and read into a local array, and only then are
// shares and settings written. A refused fourth value therefore leaves the first three unsaved as
// well.
void CAutoClippingDlg::OnOk(wxCommandEvent&) {
  // Must list the names in the constructor's order, or a value would be saved under another edit's
  // name.
  static const char* kValues[4] = {"low_level", "high_level", "low_contrast", "high_contrast"};
  float read[4];
  for (int i = 0; i < 4; ++i) {
    const int code = edits_[i]->GetVerifyCode();
    if (code != kNumOk) {
      // Nothing is written while one value is refused; the dialog stays.
      edits_[i]->SetFocus();
      ShowMessageBox(this, Tr("ids_pddll_clip_range"), GetTitle(), MB_OK | MB_ICONERROR);
      return;
    }
    read[i] = edits_[i]->GetNumber();
  }
  for (int i = 0; i < 4; ++i) {
    // The share keeps the number as read, while the setting keeps whole ten-thousandths, so the
    // dialog may open next time with a slightly smaller value.
    shares[i] = read[i];
    // The float product is truncated: 0.0123 is stored as 122.
    WritePddllSetting("Adjust", kValues[i], static_cast<int>(read[i] * 10000.0f));
  }
  SetReturnCode(wxID_OK);
  EndDialog(wxID_OK);
}
