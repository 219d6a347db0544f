/*
 * Lets the user set a low and a high level for each of three channels and previews at once which
 * pixels the ranges cover. Typed and stepped values end in one stored pair of level arrays, from
 * which engine parameters are built and a preview is drawn into the host's image. The channel
 * being edited is the graph's, and channels count in the opposite direction to the engine's slots.
 * A new count has its own engine, while a reopened one borrows the view's. Closing goes through a
 * single clean-up step that restores the image, tells the host and then lets the engine go.
 */
#include "app/analysis/ui/count_histogram_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstring>

#include "app/analysis/ui/count_dialogs.h"
#include "app/shell/engine/app_profile.h"
#include "app/shell/ui/buddy_spin.h"
#include "app/shell/ui/colour_controls.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

constexpr UINT kLowReturnMessage = 1125, kHighReturnMessage = 1126;
constexpr const char* kSection = "CountHistogramDlg";

int Clamp2(int v) { return std::clamp(v, 0, 2); }

// Rewrites an edit only when its number differs, so typing is not disturbed.
void ShowLevel(wxTextCtrl* edit, CBuddySpin* spin, unsigned level) {
  const wxString text = wxString::Format("%u", level);
  if (edit->GetValue() != text) edit->ChangeValue(text);
  if (spin->GetValue() != int(level)) spin->SetValue(int(level));
}

}  // namespace

CCountHistogramDlg::CCountHistogramDlg(wxWindow* parent, CountHistogramHost host, const AppProfile& profile, bool rgb,
                                       double cal)
    : wxDialog(parent, wxID_ANY, "Histogram"), rgbMode(rgb ? 1 : 0), calibration(cal), host_(std::move(host)),
      profile_(profile) {
  ReadCountOptions(profile, outlineColor, outlineStyle, withHoles, approximation, labelOptions);
  highlightColor = COLORREF(profile.GetInt(kSection, "zcolor", 0x00FF00));
  // The engine has to exist before Build, which asks it for the histograms and draws the first
  // preview. Finish destroys it.
  engine = CountCreate(host_.image ? host_.image() : nullptr, rgb ? 3 : 4);
  Build();
}

CCountHistogramDlg::CCountHistogramDlg(wxWindow* parent, CountHistogramHost host, const AppProfile& profile, bool rgb,
                                       double cal, CountEngine* viewEngine, const uint16_t low[4],
                                       const uint16_t high[4], COLORREF outline, int32_t style, int32_t holes,
                                       int32_t approx, COLORREF highlight, const CountLabelOptions& labels)
    : wxDialog(parent, wxID_ANY, "Histogram"), reopened(1), rgbMode(rgb ? 1 : 0), engine(viewEngine),
      calibration(cal), host_(std::move(host)), profile_(profile) {
  // The size is taken from the member, because an array parameter such as low[4] is really a
  // pointer.
  std::memcpy(lowLevels, low, sizeof lowLevels);
  std::memcpy(highLevels, high, sizeof highLevels);
  outlineColor = outline;
  outlineStyle = Clamp2(style);
  withHoles = holes;
  approximation = Clamp2(approx);
  highlightColor = highlight;
  labelOptions = labels;
  labelOptions.labelMethod = Clamp2(labelOptions.labelMethod);
  Build();
}

// Covers a dialog deleted without Accept or Reject; after either of them Finish returns at once.
CCountHistogramDlg::~CCountHistogramDlg() { Finish(); }

void CCountHistogramDlg::Build() {
  SetName("IDD_COUNT_HISTORGRAM");
  auto* top = new wxBoxSizer(wxVERTICAL);
  graph_ = new CHistogramGraph(this, 1060, this);
  graph_->SetMinSize(wxSize(300, 150));
  top->Add(graph_, 1, wxEXPAND | wxALL, 8);

  auto* channels = new wxBoxSizer(wxHORIZONTAL);
  channel_ = new wxChoice(this, 1106);
  const char* rgbNames[3] = {"ids_blue", "ids_green", "ids_red"};
  const char* hsvNames[3] = {"ids_hue", "ids_sat", "ids_counthis_v"};
  for (const char* key : rgbMode ? rgbNames : hsvNames) channel_->Append(wxString::FromUTF8(lirrak_string(key)));
  channels->Add(channel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  showAll_ = new wxCheckBox(this, 1066, "Show All");
  channels->Add(showAll_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(channels, 0, wxLEFT | wxRIGHT, 8);

  auto* levels = new wxBoxSizer(wxHORIZONTAL);
  // The edit is created before the spin button, which takes it as its buddy. Three characters
  // still allow 999, so TypeLevel applies the upper limit of 255.
  auto addLevel = [&](const char* label, int editId, int spinId, UINT message, CMFCEditWithReturn*& edit,
                      CBuddySpin*& spin) {
    levels->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    edit = new CMFCEditWithReturn(this, editId, message, "0", wxDefaultPosition, wxSize(50, -1));
    edit->SetMaxLength(3);
    levels->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    spin = new CBuddySpin(this, spinId, edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    spin->SetRange(0, 255);
    levels->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  };
  addLevel("Low:", 1226, 1229, kLowReturnMessage, lowEdit_, lowSpin_);
  addLevel("High:", 1214, 1220, kHighReturnMessage, highEdit_, highSpin_);
  top->Add(levels, 0, wxALL, 8);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  highlight_ = new CColorButton(this, 1092, 0x00FF00, 5);
  highlight_->SetColor(highlightColor == 0x00FF00 ? COLORREF(0xFFFFFFFFu) : highlightColor);
  row->Add(highlight_, 0, wxRIGHT, 8);
  auto* options = new wxButton(this, 1103, "Options...");
  row->Add(options, 0, wxRIGHT, 8);
  valueText_ = new wxStaticText(this, 1449, "RGB:", wxDefaultPosition, wxSize(160, -1));
  row->Add(valueText_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxLEFT | wxRIGHT, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  ok_ = new wxButton(this, wxID_OK, "OK");
  buttons->Add(ok_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_COUNT_HISTORGRAM");

  // The three channels' histograms; the grey table stays empty. In HSV mode
  // the red table holds value, green saturation and blue hue.
  float tables[768] = {};
  // One peak per engine slot. A new count takes them in reverse order: a peak of 180 in modes[2]
  // makes channel 0, blue or hue, run from 0 to 180.
  int32_t modes[3] = {0, 0, 0};
  if (rgbMode)
    CountGetHistogramRGB(engine, tables, modes);
  else
    CountGetHistogramHSV(engine, tables, modes);
  HistogramSet set{};
  for (int slot = 0; slot < 3; ++slot) std::copy_n(tables + slot * 256, 256, set.tables[1 + slot]);
  // A new count starts every channel at 0 up to its histogram's peak
  // (graph channel k is slot 3 - k).
  if (!reopened)
    for (int k = 0; k < 3; ++k) highLevels[k] = uint16_t(std::clamp(modes[2 - k], 0, 255));
  graph_->enabled = true;
  graph_->SetHistogram(set);
  // The graph's channel has to be set before ApplyRanges, which reads it there to choose the
  // levels for the edits. The remembered value is clamped because it selects one of three entries.
  const int channel = Clamp2(profile_.GetInt(kSection, ChannelKey(), 0));
  graph_->channel = channel;
  channel_->SetSelection(channel);
  ApplyRanges();
  SetShowAll(profile_.GetInt(kSection, "ShowAll", 1) != 0);
  valueText_->SetLabel(rgbMode ? "RGB: " : "HSV: ");
  // A reopened result changes only when the user changes something.
  ok_->Enable(!reopened);

  channel_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SelectChannel(channel_->GetSelection()); });
  showAll_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetShowAll(showAll_->GetValue()); });
  // Return in an edit arrives as a window message and is applied here, so a half-typed number does
  // not move the range.
  BindWindowMessage(this, kLowReturnMessage, [this](uintptr_t, intptr_t) {
    TypeLow(lowEdit_->GetValue());
    return intptr_t(0);
  });
  BindWindowMessage(this, kHighReturnMessage, [this](uintptr_t, intptr_t) {
    TypeHigh(highEdit_->GetValue());
    return intptr_t(0);
  });
  // A step has written the edit: apply it as Return would.
  lowSpin_->Bind(wxEVT_SPIN, [this](wxSpinEvent&) { TypeLow(lowEdit_->GetValue()); });
  highSpin_->Bind(wxEVT_SPIN, [this](wxSpinEvent&) { TypeHigh(highEdit_->GetValue()); });
  highlight_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) {
    ok_->Enable(true);
    ApplyRanges();
  });
  options->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Marks the time during which the modal options are up. They change outline, shape and label
    // settings, none of which RangeParams uses, so no new preview is needed.
    optionsOpen = 1;
    if (AskCountOptions(this, profile_, calibration, outlineColor, outlineStyle, withHoles, approximation,
                        labelOptions))
      ok_->Enable(true);
    optionsOpen = 0;
  });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Reject(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Reject(); });
}

bool CCountHistogramDlg::GetLevelRange(uint16_t low[4], uint16_t high[4]) {
  std::memcpy(low, lowLevels, sizeof lowLevels);
  std::memcpy(high, highLevels, sizeof highLevels);
  return true;
}

bool CCountHistogramDlg::SetLevelRange(const uint16_t low[4], const uint16_t high[4]) {
  // Unchanged levels return early, so they neither enable OK nor draw a preview. The levels are
  // stored as given; neither their order nor their range is checked here.
  if (std::equal(low, low + 4, lowLevels) && std::equal(high, high + 4, highLevels)) return true;
  std::memcpy(lowLevels, low, sizeof lowLevels);
  std::memcpy(highLevels, high, sizeof highLevels);
  ok_->Enable(true);
  ApplyRanges();
  return true;
}

// Until Build has made the button, the stored colour is used.
COLORREF CCountHistogramDlg::Highlight() const { return highlight_ ? highlight_->GetShownColor() : highlightColor; }

CountParams CCountHistogramDlg::RangeParams() const {
  CountParams p{};
  for (int slot = 0; slot < 3; ++slot) {
    // Slot 0 takes channel 2 and slot 2 takes channel 0. Levels of 40 and 200 become value 40 and
    // extent 160, and sorting the pair first keeps the extent from going negative when low and
    // high are crossed.
    const int k = 2 - slot;
    const int lo = std::min(lowLevels[k], highLevels[k]), hi = std::max(lowLevels[k], highLevels[k]);
    p.channelValue[slot] = lo;
    p.channelExtent[slot] = hi - lo;
  }
  const COLORREF h = Highlight();
  SetCountHighlight(p, h);
  return p;
}

// Brings the edits, the spin buttons and the preview into line with the stored levels. The edits
// show just the graph's channel, while the preview uses the ranges of all three. The graph is not
// repainted here, so callers that need it do so themselves.
void CCountHistogramDlg::ApplyRanges() {
  const int k = Clamp2(graph_->channel);
  ShowLevel(lowEdit_, lowSpin_, lowLevels[k]);
  ShowLevel(highEdit_, highSpin_, highLevels[k]);
  const CountParams p = RangeParams();
  CountPreviewRanges(engine, &p, host_.image ? host_.image() : nullptr);
  if (host_.refresh) host_.refresh();
}

void CCountHistogramDlg::TypeLevel(const wxString& text, bool low) {
  unsigned long typed = 0;
  wxString number = text;
  // Text that is no number, an empty edit included, changes nothing. Blanks are trimmed from a
  // copy at both ends.
  if (!number.Trim().Trim(false).ToULong(&typed)) return;
  // The cut to 255 comes before the narrowing cast, or 65536 would wrap round to 0.
  const uint16_t value = uint16_t(std::min<unsigned long>(typed, 255));
  const int k = Clamp2(graph_->channel);
  uint16_t l[4], h[4];
  GetLevelRange(l, h);
  if (low) {
    l[k] = value;
    // A low above the high is not refused but swapped with it: typing 200 as low while high is 150
    // stores 150 to 200.
    if (h[k] < value) l[k] = h[k], h[k] = value;
  } else {
    h[k] = value;
    if (value < l[k]) h[k] = l[k], l[k] = value;
  }
  // Returns early when the levels stay the same, and then does not rewrite the edits. Without the
  // two calls below, a typed 300 over a stored 255 would stay on screen.
  SetLevelRange(l, h);
  // The edits show the stored levels whatever was typed (300 reads 255).
  ShowLevel(lowEdit_, lowSpin_, lowLevels[k]);
  ShowLevel(highEdit_, highSpin_, highLevels[k]);
  graph_->Refresh();
}

void CCountHistogramDlg::TypeLow(const wxString& text) { TypeLevel(text, true); }
void CCountHistogramDlg::TypeHigh(const wxString& text) { TypeLevel(text, false); }

void CCountHistogramDlg::SelectChannel(int channel) {
  // The -1 that wxChoice gives for no selection is ignored here as well.
  if (channel < 0 || channel > 2) return;
  graph_->channel = channel;
  if (channel_->GetSelection() != channel) channel_->SetSelection(channel);
  // The channel is remembered at once, even if the dialog is cancelled later. No level changes, so
  // OK keeps its state.
  profile_.WriteInt(kSection, ChannelKey(), channel);
  ApplyRanges();
  graph_->Refresh();
}

void CCountHistogramDlg::SetShowAll(bool on) {
  // SetValue sends no event, so this does not come back through the check box handler. The state
  // goes into the profile in Accept.
  showAll_->SetValue(on);
  graph_->showAll = on;
  graph_->Refresh();
}

void CCountHistogramDlg::SetHighlight(COLORREF colour) {
  highlight_->SetColor(colour);
  ok_->Enable(true);
  ApplyRanges();
}

COLORREF CCountHistogramDlg::SampleColor(int32_t x, int32_t y) const {
  // Seeding with -1 tells a sample that was not filled in from a black one of 0, 0, 0. The mark
  // returned for it lies above the 24-bit colours.
  int32_t s1 = -1, s2 = -1, s3 = -1;
  CountSampleColor(engine, x, y, 0, &s1, &s2, &s3);
  if (s1 < 0 || s2 < 0 || s3 < 0) return 0xFF000000u;
  // The first component goes into the low byte, so 10, 20, 30 pack to 0x1E140A.
  return COLORREF(s1) | (COLORREF(s2) << 8) | (COLORREF(s3) << 16);
}

void CCountHistogramDlg::ShowPixelValue(COLORREF v) {
  const char* mode = rgbMode ? "RGB" : "HSV";
  // A value beyond 24 bits is the mark for no pixel, so just the prefix is shown.
  if (v >= 0x1000000u) {
    valueText_->SetLabel(wxString::Format("%s: ", mode));
    return;
  }
  // In HSV mode the hue sits in the high byte, so the order is turned round: 0x1E140A reads "RGB:
  // 10, 20, 30" or "HSV: 30, 20, 10".
  const unsigned b0 = v & 0xFF, b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF;
  if (rgbMode)
    valueText_->SetLabel(wxString::Format("RGB: %u, %u, %u", b0, b1, b2));
  else
    valueText_->SetLabel(wxString::Format("HSV: %u, %u, %u", b2, b1, b0));
}

void CCountHistogramDlg::DetachFromView() {
  // Empties the callbacks, which are tested before each use. A borrowed engine is let go with
  // them, while the dialog's own is kept for Finish to destroy.
  host_ = CountHistogramHost{};
  if (reopened) engine = nullptr;
}

void CCountHistogramDlg::Accept() {
  profile_.WriteInt(kSection, "ShowAll", showAll_->GetValue() ? 1 : 0);
  // The colour is stored and accepted is set before Finish, so both are in place when the closed
  // callback receives this dialog.
  highlightColor = Highlight();
  profile_.WriteInt(kSection, "zcolor", int32_t(highlightColor));
  accepted = 1;
  Finish();
  Destroy();
}

// Cancel and the window's close button end here. The settings kept by Accept are not written, and
// accepted is left alone.
void CCountHistogramDlg::Reject() {
  Finish();
  Destroy();
}

void CCountHistogramDlg::Finish() {
  if (finished_) return;
  // Set before the host is called, so that a nested call, or the later one from the destructor,
  // returns at once.
  finished_ = true;
  // The highlight goes: the plain working image back into the view.
  CountParams plain{};
  // Value 0 with extent 255 covers the whole level range of a slot.
  for (int slot = 0; slot < 3; ++slot) plain.channelExtent[slot] = 255;
  CountPreviewRanges(engine, &plain, host_.image ? host_.image() : nullptr);
  if (host_.refresh) host_.refresh();
  // Comes after the image is restored and before the engine is destroyed, so the host can still
  // use the engine during the call.
  if (host_.closed) host_.closed(*this);
  // The dialog's own engine lives exactly as long as the dialog.
  if (!reopened) CountDestroy(engine);
  engine = nullptr;
}
