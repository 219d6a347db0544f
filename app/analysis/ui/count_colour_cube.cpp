/*
 * Runs the dialog that selects colours for counting: the host passes in sampled pixels, and each
 * pick is added to or taken from the selection held by a CountEngine, whose preview is drawn into
 * the host's image. The dialog either makes its own engine or works on one passed in when a
 * selection is reopened. Every call to the view goes through the optional callbacks of
 * ColourCubeHost. OK, Cancel, closing the window and destruction all end in Finish(), which clears
 * the preview, settles who keeps the engine and reports to the host.
 */
#include "app/analysis/ui/count_colour_cube.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>

#include "app/analysis/ui/count_dialogs.h"
#include "app/shell/engine/app_profile.h"
#include "app/shell/ui/colour_controls.h"
#include "platform/lirrak/lirrak.h"

namespace {
// Also turns the -1 that a wxChoice returns for no selection into 0.
int Clamp2(int v) { return std::clamp(v, 0, 2); }

// Shows the pixels of the selected colours in the highlight colour h.
void PreviewHighlight(CountEngine* engine, COLORREF h, const ColourCubeHost& host) {
  // Command 2 sends no colour or tolerance, so only the highlight is supplied; PickColor() uses 1
  // and -1 to change the selection.
  CountParams p{};
  SetCountHighlight(p, h);
  p.cubeCommand = 2;
  CountPreviewColor(engine, &p, host.image ? host.image() : nullptr);
  if (host.refresh) host.refresh();
}
}  // namespace

// Starts a new selection. The engine made here belongs to the dialog until Finish() destroys it or
// hands it over.
CCountColorCubeDlg::CCountColorCubeDlg(wxWindow* parent, ColourCubeHost host, const AppProfile& profile, double cal)
    : wxDialog(parent, wxID_ANY, "Color"), calibration(cal), host_(std::move(host)), profile_(profile) {
  ReadCountOptions(profile, outlineColor, outlineStyle, withHoles, approximation, labelOptions);
  highlightColor = COLORREF(profile.GetInt("CountColorCubeDlg", "zcolor", 0x00FF00));
  engine = CountCreate(host_.image ? host_.image() : nullptr, 5);
  Build();
}

// Reopens an existing selection on a borrowed engine: `reopened` keeps Finish() from destroying it
// on Cancel. Options come from the caller instead of the profile.
CCountColorCubeDlg::CCountColorCubeDlg(wxWindow* parent, ColourCubeHost host, const AppProfile& profile, double cal,
                                       CountEngine* viewEngine, COLORREF outline, int32_t style, int32_t holes,
                                       int32_t approx, COLORREF highlight, const CountLabelOptions& labels)
    : wxDialog(parent, wxID_ANY, "Color"), reopened(1), engine(viewEngine), calibration(cal),
      host_(std::move(host)), profile_(profile) {
  outlineColor = outline;
  outlineStyle = Clamp2(style);
  withHoles = holes;
  approximation = Clamp2(approx);
  highlightColor = highlight;
  labelOptions = labels;
  labelOptions.labelMethod = Clamp2(labelOptions.labelMethod);
  // Must precede the preview, because Highlight() reads the colour from the button created here.
  Build();
  // The preview of the existing selection.
  PreviewHighlight(engine, Highlight(), host_);
}

// Covers a dialog destroyed without OK or Cancel, for example along with its parent; after either
// button Finish() returns at once.
CCountColorCubeDlg::~CCountColorCubeDlg() { Finish(); }

void CCountColorCubeDlg::Build() {
  SetName("IDD_COUNT_COLORCUBE");
  // Picking stays off while the controls are built; SetAddMode(true) at the end turns it on.
  if (host_.setPicking) host_.setPicking(false);
  toleranceR = std::clamp(profile_.GetInt("CountColorCubeDlg", "tr", 10), 0, 255);
  toleranceG = std::clamp(profile_.GetInt("CountColorCubeDlg", "tg", 10), 0, 255);
  toleranceB = std::clamp(profile_.GetInt("CountColorCubeDlg", "tb", 10), 0, 255);
  sampleSize = Clamp2(profile_.GetInt("CountColorCubeDlg", "average", 1));
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  add_ = new wxToggleButton(this, 1092, "+");
  remove_ = new wxToggleButton(this, 1101, "-");
  sample_ = new wxChoice(this, 1143);
  for (const char* s : {"1*1", "3*3", "5*5"}) sample_->Append(s);
  sample_->SetSelection(sampleSize);
  modes->Add(add_, 0, wxRIGHT, 4);
  modes->Add(remove_, 0, wxRIGHT, 8);
  modes->Add(sample_, 0);
  top->Add(modes, 0, wxALL, 8);
  colourText_ = new wxStaticText(this, 1449, "RGB:", wxDefaultPosition, wxSize(200, -1));
  top->Add(colourText_, 0, wxLEFT | wxRIGHT, 8);
  auto* tolerance = new wxStaticBoxSizer(wxHORIZONTAL, this, "Tolerance");
  const int ids[3] = {1039, 1041, 1050};
  const char* labels[3] = {"R:", "G:", "B:"};
  const int32_t values[3] = {toleranceR, toleranceG, toleranceB};
  for (int i = 0; i < 3; ++i) {
    tolerance->Add(new wxStaticText(tolerance->GetStaticBox(), wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                   3);
    tolerance_[i] = new wxSpinCtrl(tolerance->GetStaticBox(), ids[i], wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxSP_ARROW_KEYS, 0, 255, values[i]);
    tolerance->Add(tolerance_[i], 0, wxALL, 3);
  }
  top->Add(tolerance, 0, wxEXPAND | wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  highlight_ = new CColorButton(this, 1095, 0x00FF00, 5);
  // The default green is passed as 0xFFFFFFFF, not as a colour, so the result is read back with
  // GetShownColor().
  highlight_->SetColor(highlightColor == 0x00FF00 ? COLORREF(0xFFFFFFFFu) : highlightColor);
  row->Add(highlight_, 0, wxRIGHT, 8);
  auto* options = new wxButton(this, 1103, "Options...");
  row->Add(options);
  top->Add(row, 0, wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  ok_ = new wxButton(this, wxID_OK, "OK");
  buttons->Add(ok_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_COUNT_COLORCUBE");
  // OK stays disabled until a colour is picked or the options are accepted, also for a reopened
  // selection.
  ok_->Enable(false);
  if (host_.setSampleSize) host_.setSampleSize(sampleSize);

  add_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { SetAddMode(true); });
  remove_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { SetAddMode(false); });
  sample_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    sampleSize = Clamp2(sample_->GetSelection());
    // Saved at once, so the sample size survives Cancel, while the tolerances are written only by
    // Accept().
    profile_.WriteInt("CountColorCubeDlg", "average", sampleSize);
    if (host_.setSampleSize) host_.setSampleSize(sampleSize);
  });
  for (int i = 0; i < 3; ++i)
    tolerance_[i]->Bind(wxEVT_SPINCTRL, [this, i](wxSpinEvent& e) {
      // A new tolerance applies from the next pick; nothing is recomputed here.
      int32_t* t[3] = {&toleranceR, &toleranceG, &toleranceB};
      *t[i] = e.GetPosition();
    });
  // The preview follows the colour once it is chosen (the button's click
  // only opens the choice).
  highlight_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) {
    PreviewHighlight(engine, Highlight(), host_);
  });
  options->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    optionsOpen = 1;
    if (AskCountOptions(this, profile_, calibration, outlineColor, outlineStyle, withHoles, approximation,
                        labelOptions))
      ok_->Enable(true);
    optionsOpen = 0;
  });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); });
  // These handlers replace wxDialog's default, which would only hide a modeless dialog; Reject()
  // also destroys it.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Reject(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Reject(); });
  SetAddMode(true);
}

COLORREF CCountColorCubeDlg::Highlight() const { return highlight_ ? highlight_->GetShownColor() : highlightColor; }

// Sets both buttons so they act as a pair: clicking the one already pressed would otherwise
// release it. SetValue() sends no event, so the handlers don't run again.
void CCountColorCubeDlg::SetAddMode(bool add) {
  addMode_ = add;
  add_->SetValue(add);
  remove_->SetValue(!add);
  if (host_.setPicking) host_.setPicking(true);
}

void CCountColorCubeDlg::ShowPixelColor(COLORREF c) {
  // A nonzero top byte means no colour, as SampleColor() returns it. Otherwise red is the low
  // byte: 0x1E140A shows "RGB: 10, 20, 30".
  if (c & 0xFF000000u) {
    colourText_->SetLabel("RGB: ");
    return;
  }
  colourText_->SetLabel(wxString::Format("RGB: %u, %u, %u", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                                         unsigned((c >> 16) & 0xFF)));
}

COLORREF CCountColorCubeDlg::SampleColor(int32_t x, int32_t y, int32_t r) const {
  int32_t s1 = -1, s2 = -1, s3 = -1;
  CountSampleColor(engine, x, y, r, &s1, &s2, &s3);
  // A channel still at -1 means nothing was sampled. Valid values are packed with red lowest: 200,
  // 100, 50 gives 0x3264C8.
  if (s1 < 0 || s2 < 0 || s3 < 0) return 0xFF000000u;
  return COLORREF(s1) | (COLORREF(s2) << 8) | (COLORREF(s3) << 16);
}

// Sends the colour with the current tolerances as one add or remove step, then redraws the host's
// image with the result.
void CCountColorCubeDlg::PickColor(COLORREF c) {
  CountParams p{};
  p.channelValue[0] = int32_t(c & 0xFF);
  p.channelValue[1] = int32_t((c >> 8) & 0xFF);
  p.channelValue[2] = int32_t((c >> 16) & 0xFF);
  p.channelExtent[0] = toleranceR;
  p.channelExtent[1] = toleranceG;
  p.channelExtent[2] = toleranceB;
  const COLORREF h = Highlight();
  SetCountHighlight(p, h);
  p.cubeCommand = addMode_ ? 1 : -1;
  CountPreviewColor(engine, &p, host_.image ? host_.image() : nullptr);
  if (host_.refresh) host_.refresh();
  ok_->Enable(true);
}

// Empties the callbacks, so a later Finish() no longer reaches the view or calls `closed`. A
// borrowed engine is dropped; the dialog's own is kept, since Finish() still destroys it on
// Cancel.
void CCountColorCubeDlg::DetachFromView() {
  host_ = ColourCubeHost{};
  if (reopened) engine = nullptr;
}

void CCountColorCubeDlg::Accept() {
  profile_.WriteInt("CountColorCubeDlg", "tr", toleranceR);
  profile_.WriteInt("CountColorCubeDlg", "tg", toleranceG);
  profile_.WriteInt("CountColorCubeDlg", "tb", toleranceB);
  // Stored before Finish(), whose `closed` callback receives this dialog and can read the final
  // colour.
  highlightColor = Highlight();
  profile_.WriteInt("CountColorCubeDlg", "zcolor", int32_t(highlightColor));
  accepted = 1;
  Finish();
  Destroy();
}

void CCountColorCubeDlg::Reject() {
  Finish();
  Destroy();
}

void CCountColorCubeDlg::Finish() {
  // Accept() and Reject() come here first and the destructor again later; the flag keeps the
  // engine from being released twice and `closed` from being called twice.
  if (finished_) return;
  finished_ = true;
  if (host_.setPicking) host_.setPicking(false);
  // The highlight goes: the plain working image back into the view.
  CountParams plain{};
  // Needs the engine, so it comes before the engine is destroyed or handed over.
  CountPreviewColor(engine, &plain, host_.image ? host_.image() : nullptr);
  if (host_.refresh) host_.refresh();
  CountEngine* handed = nullptr;
  if (accepted) {
    handed = engine;
  } else if (!reopened) {
    // Only an engine made by this dialog is destroyed on Cancel; a borrowed one is left alone.
    CountDestroy(engine);
  }
  engine = nullptr;
  // The host gets the engine after OK and null after Cancel. The member is already cleared, so the
  // callback must use the argument.
  if (host_.closed) host_.closed(*this, handed);
}
