/*
 * Lets the user pick two levels from 0 to 255 over a histogram. The plot control's low and high
 * are the working limits, and the edits and spins only mirror them. Drags and typed numbers both
 * end in ShowLimits, which rewrites the controls, and then Changed, which copies the limits into
 * the shared RangeParams and runs its onChange callback. The dialog and the plot keep a plain
 * pointer to those parameters, so they must outlive both.
 */
#include "app/process/ui/range_dialog.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <utility>

#include "app/process/dialogs/adjust_logic.h"
#include "app/process/ui/histogram_plot.h"
#include "app/controls/buddy_spin.h"
#include "platform/lirrak/lirrak.h"

namespace {

// Indexed like the histograms: luminance, red, green, blue.
const wxColour kCurves[4] = {wxColour(0, 0, 0), wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};

// EndModal is valid only while a dialog runs modally, so a modeless one is hidden; the return code
// is set for both.
void EndWith(wxDialog& d, int code) {
  d.SetReturnCode(code);
  if (d.IsModal())
    d.EndModal(code);
  else
    d.Hide();
}

}  // namespace

CRangeCtrl::CRangeCtrl(wxWindow* parent, RangeParams* params)
    : wxWindow(parent, IDC_RANGE_PLOT, wxDefaultPosition, parent->FromDIP(wxSize(530, 130))), params_(params) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CRangeCtrl::OnPaint, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION}) Bind(t, &CRangeCtrl::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragState_ = 0; });
}

AxisBox CRangeCtrl::Plot() const { return HistogramPlotRect(GetClientSize()); }
int CRangeCtrl::Left() const { return Plot().left; }
double CRangeCtrl::Scale() const { return HistogramLevelStep(Plot()); }

void CRangeCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DrawHistogramBackground(dc, GetClientSize());
  const AxisBox plot = Plot();
  const int left = plot.left, top = plot.top, bottom = plot.bottom;
  const double xs = Scale();
  // The band between the limits, drawn inverted (no XOR drawing here).
  dc.SetBrush(wxBrush(wxColour(220, 230, 250)));
  // The limits are copied in unsorted and may be crossed, so the band is taken from the smaller to
  // the larger.
  const int a = left + int(std::min(low, high) * xs), b = left + int(std::max(low, high) * xs);
  dc.DrawRectangle(a, top, b - a + 1, bottom - top);
  dc.SetFont(GetFont());
  // Grey pictures: the luminance curve in red over its own scale; colour
  // pictures: luminance, red, green and blue over the largest of them.
  const bool grey = params_->grayImage != 0;
  const uint32_t scale = LargestBin(params_->histograms, grey ? 1 : 4);
  // A grey picture gets its axes even when all bins are zero; a colour one with empty bins shows
  // only the band and handles.
  if (grey || scale > 0) {
    DrawHistogramAxes(dc, plot, scale);
    if (grey) {
      DrawHistogramCurve(dc, plot, scale, params_->histograms[0], wxPen(wxColour(255, 0, 0)));
    } else {
      for (int c = 0; c < 4; ++c) DrawHistogramCurve(dc, plot, scale, params_->histograms[c], wxPen(kCurves[c]));
    }
  }
  // Equal limits would hide one handle under the other, so the upper one is drawn a level further
  // right: 40 and 40 appear at 40 and 41. At 255 there is no room and they coincide.
  for (int v : {low, high == low ? std::min(255, high + 1) : high}) {
    const int x = left + int(v * xs) - 2;
    dc.SetPen(wxPen(wxColour(0, 200, 0)));
    dc.DrawLine(x, top, x, bottom + FromDIP(16));
    dc.SetPen(wxPen(wxColour(0, 0, 255)));
    dc.DrawLine(x + 3, top, x + 3, bottom + FromDIP(16));
  }
}

void CRangeCtrl::OnMouse(wxMouseEvent& event) {
  const double xs = Scale();
  const int x = event.GetX();
  const int hit = FromDIP(4);
  auto at = [&](int v) { return Left() + int(v * xs); };
  if (event.LeftDown()) {
    dragState_ = 0;
    // The low handle is tried first, so with equal limits the press takes it; dragging right then
    // passes high, and the swap below hands the drag to the high handle.
    if (std::abs(x - at(low)) <= hit) {
      dragState_ = 1;
    } else if (std::abs(x - at(high)) <= hit) {
      dragState_ = 2;
    } else {
      if (low > high) std::swap(low, high);
      if (x >= at(low) && x <= at(high)) {
        dragState_ = 3;
        dragStartX_ = x;
        dragStartLow_ = low;
        dragStartHigh_ = high;
      }
    }
    if (dragState_ && !HasCapture()) CaptureMouse();
    return;
  }
  if (event.LeftUp()) {
    dragState_ = 0;
    if (HasCapture()) ReleaseMouse();
    return;
  }
  if (!event.Dragging() || !dragState_) {
    if (event.Moving()) {
      const bool onHandle = std::abs(x - at(low)) <= hit || std::abs(x - at(high)) <= hit;
      const bool onBand = x >= at(std::min(low, high)) && x <= at(std::max(low, high));
      SetCursor(wxCursor(onHandle ? wxCURSOR_SIZEWE : onBand ? wxCURSOR_SIZING : wxCURSOR_ARROW));
    }
    return;
  }
  // While captured the pointer is held to the plot.
  const int oldLow = low, oldHigh = high;
  // Turns pixels back into a level: with 2 pixels per level and the plot starting at 30, x = 231
  // gives 100.
  const int level = std::clamp(static_cast<int>((x - Left()) / xs), 0, 255);
  if (dragState_ == 1) {
    low = level;
    // Passing the other handle swaps roles to keep low <= high: low pulled to 130 over a high of
    // 120 gives 120 and 130, and the drag goes on with the high handle.
    if (low > high) {
      std::swap(low, high);
      dragState_ = 2;
    }
  } else if (dragState_ == 2) {
    high = level;
    if (high < low) {
      std::swap(low, high);
      dragState_ = 1;
    }
  } else {
    // Measured from the press and not from the last move, so rounding does not add up. Each end is
    // clamped alone: 20 to 60 moved by -30 becomes 0 to 30, and moving back within the same drag
    // restores the width.
    const int delta = static_cast<int>((x - dragStartX_) / xs);
    low = std::clamp(dragStartLow_ + delta, 0, 255);
    high = std::clamp(dragStartHigh_ + delta, 0, 255);
  }
  if (low != oldLow || high != oldHigh) {
    Refresh(false);
    if (changed) changed();
  }
}

CRangeDlg::CRangeDlg(wxWindow* parent, RangeParams* params)
    : wxDialog(parent, wxID_ANY, "Range", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      params_(params) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto edit = [&](int id, int spinId, wxTextCtrl** e, CBuddySpin** s) {
    *e = new wxTextCtrl(this, id, wxString(), wxDefaultPosition, FromDIP(wxSize(50, -1)), 0,
                        wxTextValidator(wxFILTER_DIGITS));
    (*e)->SetMaxLength(3);
    *s = new CBuddySpin(this, spinId, *e, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    (*s)->SetRange(0, 255);
    row->Add(*e, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(*s, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  };
  edit(IDC_RANGE_LOW, IDC_RANGE_LOW_SPIN, &lowEdit_, &lowSpin_);
  edit(IDC_RANGE_HIGH, IDC_RANGE_HIGH_SPIN, &highEdit_, &highSpin_);
  auto* update = new wxButton(this, IDC_RANGE_UPDATE, "Update");
  auto* reset = new wxButton(this, IDC_RANGE_RESET, "Reset");
  auto* best = new wxButton(this, IDC_RANGE_BESTFIT, "Best Fit");
  auto* invert = new wxButton(this, IDC_RANGE_INVERT, "Invert");
  for (wxButton* b : {update, reset, best, invert}) row->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(6));
  plot_ = new CRangeCtrl(this, params);
  sizer->Add(plot_, 1, wxALL | wxEXPAND, FromDIP(4));
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, FromDIP(6));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_RANGE");
  if (!params_->onBestFit) best->Hide();
  if (!params_->onInvert) invert->Hide();
  plot_->low = params_->low;
  plot_->high = params_->high;
  plot_->changed = [this] {
    ShowLimits();
    Changed();
  };
  ShowLimits();
  lowEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEdit(true); });
  highEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEdit(false); });
  update->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (params_->onUpdate) params_->onUpdate(params_);
  });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (plot_->low == 0 && plot_->high == 255) return;
    plot_->low = 0;
    plot_->high = 255;
    ShowLimits();
    Changed();
  });
  // The callback leaves its limits in params_, which are read back here; Changed is not called, so
  // onChange is not run from this handler.
  best->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!params_->onBestFit) return;
    params_->onBestFit(params_);
    plot_->low = params_->low;
    plot_->high = params_->high;
    ShowLimits();
  });
  invert->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (params_->onInvert) params_->onInvert(params_);
  });
  // OK stores the limits once more. Cancel stores nothing, and params_ keeps what the last change
  // put there, so the return code tells the two endings apart.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    params_->low = plot_->low;
    params_->high = plot_->high;
    EndWith(*this, wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(*this, wxID_CANCEL); }, wxID_CANCEL);
  initialized_ = true;
  CentreOnParent();
}

void CRangeDlg::ShowLimits() {
  // ChangeValue, unlike SetValue, sends no text event, so showing the limits does not lead back
  // into OnEdit.
  lowEdit_->ChangeValue(wxString::Format("%d", plot_->low));
  highEdit_->ChangeValue(wxString::Format("%d", plot_->high));
  lowSpin_->SetValue(plot_->low);
  highSpin_->SetValue(plot_->high);
  plot_->Refresh(false);
}

void CRangeDlg::Changed() {
  params_->low = plot_->low;
  params_->high = plot_->high;
  if (params_->onChange) params_->onChange(params_);
}

void CRangeDlg::OnEdit(bool lowEdit) {
  if (!initialized_) return;
  wxTextCtrl* e = lowEdit ? lowEdit_ : highEdit_;
  const std::string text = e->GetValue().utf8_string();
  // An empty edit is left alone, so the user can clear it before typing a new number.
  if (text.empty()) return;
  uint32_t v = 0;
  int32_t& limit = lowEdit ? plot_->low : plot_->high;
  // Bad input gives way to the limit in force: with 120 set, a pasted 300 turns back into 120.
  if (text.size() > 15 || !ParseUnsigned(text, &v) || v > 255) {
    e->ChangeValue(wxString::Format("%d", limit));
    return;
  }
  if (int32_t(v) == limit) return;
  limit = int32_t(v);
  // A low of 200 entered against a high of 150 becomes 150 and 200, so the two edits trade values.
  if (plot_->high < plot_->low) std::swap(plot_->low, plot_->high);
  ShowLimits();
  Changed();
}
