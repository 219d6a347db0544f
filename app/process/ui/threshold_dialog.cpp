/*
 * Lets the user pick a grey level from 0 to 255 on a drawn histogram, in a number box or with spin
 * arrows, and keeps the three in step. A drag, a typed number and a spin step all end in
 * SetThreshold, which updates the controls, stores the value in the caller's ThresholdParams and
 * calls onChange when the stored value differs. Best Fit runs the other way: the callback writes
 * the threshold into the params and the controls are refreshed from there. Both classes hold the
 * same params pointer, which must outlive the dialog.
 */
#include "app/process/ui/threshold_dialog.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>

#include "app/process/dialogs/adjust_logic.h"
#include "app/process/ui/histogram_plot.h"
#include "app/process/ui/end_dialog.h"
#include "app/controls/buddy_spin.h"
#include "platform/lirrak/lirrak.h"

namespace {

// Indexed like params_->histograms for colour pictures: luminance, red, green, blue.
const wxColour kCurves[4] = {wxColour(0, 0, 0), wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};

}  // namespace

CThresholdCtrl::CThresholdCtrl(wxWindow* parent, ThresholdParams* params)
    : wxWindow(parent, IDC_THRESHOLD_PLOT, wxDefaultPosition, parent->FromDIP(wxSize(530, 110))), params_(params) {
  // wxAutoBufferedPaintDC needs this style set before the first paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CThresholdCtrl::OnPaint, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION}) Bind(t, &CThresholdCtrl::OnMouse, this);
  // The system can take the capture away without a button-up, so the drag has to end here too.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
}

// Worked out from the current client size at each call, so painting and mouse hits agree after a
// resize.
AxisBox CThresholdCtrl::Plot() const { return HistogramPlotRect(GetClientSize()); }
int CThresholdCtrl::PlotLeft() const { return Plot().left; }
double CThresholdCtrl::PixelsPerLevel() const { return HistogramLevelStep(Plot()); }

void CThresholdCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DrawHistogramBackground(dc, GetClientSize());
  const AxisBox plot = Plot();
  const int left = plot.left, top = plot.top, bottom = plot.bottom;
  const double xs = PixelsPerLevel();
  dc.SetFont(GetFont());
  // Grey pictures: the luminance curve in red; colour pictures: luminance
  // in black, then red, green and blue, over the largest of the four.
  const bool colour = params_->colorImage != 0;
  const uint32_t scale = LargestBin(params_->histograms, colour ? 4 : 1);
  if (!colour || scale > 0) {
    DrawHistogramAxes(dc, plot, scale);
    if (!colour) {
      DrawHistogramCurve(dc, plot, scale, params_->histograms[0], wxPen(wxColour(255, 0, 0)));
    } else {
      for (int c = 0; c < 4; ++c) DrawHistogramCurve(dc, plot, scale, params_->histograms[c], wxPen(kCurves[c]));
    }
  }
  // The handle: a green and a blue line.
  const int x = left + int(threshold * xs) - 2;
  // The two lines straddle the level: with the plot at 40, 2 pixels per level and threshold 100,
  // green is at 238 and blue at 241. OnMouse repeats the formula for x, so change both together.
  dc.SetPen(wxPen(wxColour(0, 200, 0)));
  dc.DrawLine(x, top, x, bottom + FromDIP(16));
  dc.SetPen(wxPen(wxColour(0, 0, 255)));
  dc.DrawLine(x + 3, top, x + 3, bottom + FromDIP(16));
}

void CThresholdCtrl::OnMouse(wxMouseEvent& event) {
  const double xs = PixelsPerLevel();
  const int handle = PlotLeft() + int(threshold * xs) - 2;
  const int x = event.GetX();
  if (event.LeftDown()) {
    dragging_ = std::abs(x - handle) <= FromDIP(4);
    // Capture keeps the moves coming when the pointer leaves the window; the clamp below then
    // holds the value at 0 or 255.
    if (dragging_ && !HasCapture()) CaptureMouse();
  } else if (event.LeftUp()) {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
  } else if (event.Dragging() && dragging_) {
    // Held to the plot while captured.
    const int32_t value = std::clamp(static_cast<int32_t>((x - PlotLeft()) / xs), 0, 255);
    if (value != threshold) {
      threshold = value;
      Refresh(false);
      if (changed) changed(value);
    }
  } else if (event.Moving()) {
    SetCursor(wxCursor(std::abs(x - handle) <= FromDIP(4) ? wxCURSOR_SIZEWE : wxCURSOR_ARROW));
  }
}

CThresholdDlg::CThresholdDlg(wxWindow* parent, ThresholdParams* params)
    : wxDialog(parent, wxID_ANY, "Binary", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      params_(params) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  plot_ = new CThresholdCtrl(this, params);
  sizer->Add(plot_, 1, wxALL | wxEXPAND, FromDIP(4));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  edit_ = new wxTextCtrl(this, IDC_THRESHOLD_EDIT, wxString(), wxDefaultPosition, FromDIP(wxSize(60, -1)), 0,
                         wxTextValidator(wxFILTER_DIGITS));
  edit_->SetMaxLength(3);
  spin_ = new CBuddySpin(this, IDC_THRESHOLD_SPIN, edit_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin_->SetRange(0, 255);
  auto* best = new wxButton(this, IDC_THRESHOLD_BESTFIT, "Best Fit");
  row->Add(edit_, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(spin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  row->Add(best, 0, wxALIGN_CENTER_VERTICAL);
  row->AddStretchSpacer();
  row->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  SetMinSize(FromDIP(wxSize(550, 160)));
  lirrak_dialog(this, "IDD_THRESHOLD");
  if (!params_->onBestFit) best->Hide();
  plot_->threshold = params_->threshold;
  edit_->ChangeValue(wxString::Format("%d", params_->threshold));
  spin_->SetValue(params_->threshold);
  plot_->changed = [this](int32_t v) { SetThreshold(v, false); };
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // The constructor's own changes are ignored until setup is finished.
    if (!initialized_) return;
    uint32_t v = 0;
    const std::string text = edit_->GetValue().utf8_string();
    // An empty box is left alone so that the user can clear it and type a new number.
    if (text.empty()) return;
    if (!ParseUnsigned(text, &v) || v > 255) {
      // Three digits allow up to 999, so typing a 0 after 30 gives 300 and the box returns to 30.
      // ChangeValue sends no text event, so this does not re-enter the handler.
      edit_->ChangeValue(wxString::Format("%d", plot_->threshold));
      return;
    }
    if (int32_t(v) != plot_->threshold) SetThreshold(int32_t(v), true);
  });
  spin_->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) { SetThreshold(e.GetPosition(), false); });
  best->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!params_->onBestFit) return;
    // SetThreshold is bypassed, so onChange is not called here; showing the result is up to
    // onBestFit.
    params_->onBestFit(params_);
    plot_->threshold = params_->threshold;
    edit_->ChangeValue(wxString::Format("%d", params_->threshold));
    spin_->SetValue(params_->threshold);
    plot_->Refresh();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    params_->threshold = plot_->threshold;
    EndDialogWith(this, wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    EndDialogWith(this, wxID_CANCEL);
  }, wxID_CANCEL);
  initialized_ = true;
  // The median threshold is applied at once.
  if (params_->onBestFit) {
    // Runs before the dialog is shown, so the callback must be usable during construction.
    params_->onBestFit(params_);
    plot_->threshold = params_->threshold;
    edit_->ChangeValue(wxString::Format("%d", params_->threshold));
    spin_->SetValue(params_->threshold);
  }
  CentreOnParent();
}

void CThresholdDlg::SetThreshold(int32_t value, bool fromEdit) {
  value = std::clamp(value, 0, 255);
  plot_->threshold = value;
  plot_->Refresh(false);
  // Typed text is not rewritten: "07" sets 7 and stays as typed.
  if (!fromEdit) edit_->ChangeValue(wxString::Format("%d", value));
  spin_->SetValue(value);
  // Compared with the params, not the plot: a drag has already changed plot_->threshold, and
  // testing that would suppress onChange.
  if (params_->threshold == value) return;
  params_->threshold = value;
  if (params_->onChange) params_->onChange(params_);
}
