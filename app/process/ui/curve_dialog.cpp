/*
 * Shows an editor for the curves of four channels and applies the result to a picture. PdCurve
 * owns the CurveParams block; the dialog, the curve control and its editor work on that same block
 * through a pointer. A mouse action goes to the editor, and when the editor reports a change,
 * onChange previews the curve on a copy of the picture. Channel, mode and Reset take the same path
 * through CCurve3Dlg::Changed, which builds the tables first. OK applies and commits the curve
 * after the dialog has closed; another way out cancels the preview.
 */
#include "app/process/ui/curve_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <string>

#include "app/process/engine/curve_tracer.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/ui/end_dialog.h"
#include "platform/lirrak/lirrak.h"

namespace {

// Kept in plain pixels, without FromDIP, because one pixel stands for one of the 256 steps in each
// direction.
constexpr int kSide = 260;  // a 2-pixel border around the 256 x 256 curve area
const wxColour kChannelColours[4] = {*wxBLACK, wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};
// Channel 0 has a white square here, while its curve is drawn in black to show up on the window
// background.
const wxColour kSwatchFill[4] = {*wxWHITE, wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};

// A small self-drawn button: a frame, checked while it stands for the
// current choice, with a colour square or a mode glyph inside.
class CSwatch : public wxWindow {
 public:
  // Kinds 0 to 3 are the channel squares, 4 is the point mode and 5 the freehand mode. The swatch
  // does not store whether it is checked: it asks checked() on each paint, so the owner must
  // refresh it when the choice changes.
  CSwatch(wxWindow* parent, int id, int kind, std::function<bool()> checked, std::function<void()> click)
      : wxWindow(parent, id, wxDefaultPosition, parent->FromDIP(kind < 4 ? wxSize(16, 16) : wxSize(20, 20))),
        kind_(kind),
        checked_(std::move(checked)),
        click_(std::move(click)) {
    // wxAutoBufferedPaintDC needs this style; it also stops a separate background erase that would
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxAutoBufferedPaintDC dc(this);
      dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
      dc.Clear();
      const wxRect r(GetClientSize());
      wxRendererNative::Get().DrawPushButton(this, dc, r, checked_() ? int(wxCONTROL_PRESSED) : 0);
      const wxRect inner = wxRect(r).Deflate(3);
      if (kind_ < 4) {
        dc.SetPen(*wxGREY_PEN);
        dc.SetBrush(wxBrush(kSwatchFill[kind_]));
        dc.DrawRectangle(inner);
      } else {
        dc.SetPen(wxPen(*wxBLACK, 1));
        if (kind_ == 4) {
          // Point mode: a curve through two handles.
          dc.DrawSpline(inner.GetLeft(), inner.GetBottom(), inner.GetLeft() + inner.width / 2, inner.GetTop() + 2,
                        inner.GetRight(), inner.GetTop());
          dc.DrawRectangle(inner.GetLeft() + inner.width / 2 - 1, inner.GetTop() + inner.height / 3, 3, 3);
        } else {
          // Freehand: a pencil stroke.
          dc.DrawLine(inner.GetLeft(), inner.GetBottom(), inner.GetLeft() + 3, inner.GetTop() + 4);
          dc.DrawLine(inner.GetLeft() + 3, inner.GetTop() + 4, inner.GetRight() - 4, inner.GetBottom() - 3);
          dc.DrawLine(inner.GetRight() - 4, inner.GetBottom() - 3, inner.GetRight(), inner.GetTop());
        }
      }
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      // The click counts when the button is released inside the swatch, so dragging off it before
      // letting go does nothing.
      if (wxRect(GetClientSize()).Contains(e.GetPosition())) click_();
    });
  }
  // Runs the click action directly, without a mouse event.
  void Click() { click_(); }

 private:
  int kind_;
  std::function<bool()> checked_;
  std::function<void()> click_;
};

}  // namespace

// The control keeps the caller's pointer through its editor and does not copy the block, so the
// block must outlive it. The minimum and maximum size are equal so that no sizer can stretch it:
// mouse and paint code both rely on the fixed scale.
CCurve3Ctrl::CCurve3Ctrl(wxWindow* parent, CurveParams* params)
    : wxWindow(parent, IDC_CURVE_EDITOR, wxDefaultPosition, wxSize(kSide, kSide)), editor_(params) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(wxSize(kSide, kSide));
  SetMaxSize(wxSize(kSide, kSide));
  Bind(wxEVT_PAINT, &CCurve3Ctrl::OnPaint, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_RIGHT_UP}) Bind(t, &CCurve3Ctrl::OnMouse, this);
  // wxWidgets expects a window that captures the mouse to handle the loss of the capture. The drag
  // ends here as if the button had been released, so a change already made is still reported.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    if (editor_.Release()) Notify();
    Refresh(false);
  });
}

// Does nothing without a block or a callback. Unlike CCurve3Dlg::Changed, it does not call
// BuildTables itself.
void CCurve3Ctrl::Notify() {
  CurveParams* p = editor_.Params();
  if (p && p->onChange) p->onChange(p);
}

// Plays a whole drag through the editor without mouse events: press on the first point, move over
// the others, release. A single point acts as a click. The points are control pixels and are not
// clamped as in OnMouse.
void CCurve3Ctrl::Stroke(const wxPoint* points, int count) {
  if (count <= 0) return;
  editor_.Press(points[0].x, points[0].y);
  for (int i = 1; i < count; ++i)
    if (editor_.Move(points[i].x, points[i].y) == 2) Notify();
  if (editor_.Release()) Notify();
  Refresh(false);
}

// Also serves the right button in OnMouse. The editor decides whether the click changed the curve,
// and only then is onChange called.
void CCurve3Ctrl::RightClick(const wxPoint& at) {
  if (editor_.RightRelease(at.x, at.y)) Notify();
  Refresh(false);
}

void CCurve3Ctrl::OnMouse(wxMouseEvent& event) {
  if (!editor_.Params()) return;
  // While captured the pointer counts as if it stayed on the editor (GTK
  // cannot confine the cursor).
  const int x = std::clamp(event.GetX(), -4, kSide + 3), y = std::clamp(event.GetY(), -4, kSide + 3);
  // By now the position lies between -4 and 263: a pointer at x = 300 counts as 263, four pixels
  // past the last column.
  if (event.LeftDown()) {
    // The mouse is captured only if the editor accepts the press. The drag branch asks for the
    // capture, so a drag that began with a refused press is ignored.
    if (editor_.Press(x, y) && !HasCapture()) CaptureMouse();
    Refresh(false);
  } else if (event.Dragging() && event.LeftIsDown() && HasCapture()) {
    // Zero means nothing happened, another value asks for a repaint, and 2 also means that
    // onChange must hear of the move.
    const int r = editor_.Move(x, y);
    if (r == 2) Notify();
    if (r) Refresh(false);
  } else if (event.LeftUp()) {
    // The capture is given up before Notify, so the callback runs with the mouse free.
    if (HasCapture()) ReleaseMouse();
    if (editor_.Release()) Notify();
    Refresh(false);
  } else if (event.RightUp()) {
    RightClick(wxPoint(x, y));
  }
}

// Draws the frame and grid, then the curve of the current channel. Without a parameter block the
// empty grid is still shown.
void CCurve3Ctrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.Clear();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, size.x, size.y);
  CurveParams* p = editor_.Params();
  if (!p || p->showGrid) {
    dc.SetPen(wxPen(wxColour(128, 128, 128)));
    // Seven lines each way cut the area into eighths with integer division: at 260 pixels, i = 1
    // falls on 32 and i = 4 on 130.
    for (int i = 1; i < 8; ++i) {
      dc.DrawLine(size.x * i / 8, 0, size.x * i / 8, size.y);
      dc.DrawLine(0, size.y * i / 8, size.x, size.y * i / 8);
    }
  }
  if (!p) return;
  // Keeps the index inside the four-entry colour, table and point arrays.
  const int ch = std::clamp(p->channel, 0, 3);
  const wxColour colour = kChannelColours[ch];
  dc.SetPen(wxPen(colour));
  const int left = 2, top = 2, bottom = kSide - 2;
  if (p->mode == 1) {
    wxPoint line[256];
    // The mask keeps the value within 0 to 255 and so inside the area: 0 lands on row 257 and 255
    // on row 2.
    for (int i = 0; i < 256; ++i) line[i] = wxPoint(left + i, bottom - (p->freehandTables[ch][i] & 0xFF) - 1);
    dc.DrawLines(256, line);
    return;
  }
  // The display trace never touches the tables.
  int32_t table[256];
  // If no table can be built from the points, the line is left out but the handles below are still
  // drawn.
  if (BuildCurveTable(p->points[ch], p->pointCount[ch], table)) {
    wxPoint line[256];
    for (int x = 0; x < 256; ++x) line[x] = wxPoint(left + x, top + 255 - table[x]);
    dc.DrawLines(256, line);
  }
  // Each handle starts two pixels left of and above its point. The point (0, 0) gives a square
  // from column 0 and row 256, which just fits thanks to the border.
  for (int i = 0; i < p->pointCount[ch]; ++i)
    dc.DrawRectangle(left + p->points[ch][i].x - 2, top + 256 - p->points[ch][i].y - 2, 4, 4);
}

// Needs a valid params pointer, which must stay alive as long as the dialog, since the handlers
// and swatches keep reading it.
CCurve3Dlg::CCurve3Dlg(wxWindow* parent, CurveParams* params)
    : wxDialog(parent, wxID_ANY, "Curve"), params_(params) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  ctrl_ = new CCurve3Ctrl(this, params);
  left->Add(ctrl_, 0, wxALL, FromDIP(6));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  grid_ = new wxCheckBox(this, IDC_CURVE_GRID, "Grid");
  grid_->SetValue(params->showGrid != 0);
  row->Add(grid_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(12));
  for (int c = 0; c < 4; ++c) {
    swatches_[c] = new CSwatch(
        this, kCurveChannelIds[c], c, [this, c] { return params_->channel == c; }, [this, c] { SelectChannel(c); });
    row->Add(swatches_[c], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  }
  row->AddStretchSpacer();
  swatches_[4] = new CSwatch(
      this, IDC_CURVE_POINTS, 4, [this] { return params_->mode == 0; }, [this] { SelectMode(0); });
  swatches_[5] = new CSwatch(
      this, IDC_CURVE_FREEHAND, 5, [this] { return params_->mode == 1; }, [this] { SelectMode(1); });
  row->Add(swatches_[4], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(2));
  row->Add(swatches_[5], 0, wxALIGN_CENTER_VERTICAL);
  left->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(6));
  sizer->Add(left, 0);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto* reset = new wxButton(this, IDC_CURVE_RESET, "Reset");
  auto* apply = new wxButton(this, IDC_CURVE_APPLY, "Apply");
  auto* ok = new wxButton(this, wxID_OK, "OK");
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  for (wxButton* b : {reset, apply, ok, cancel}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, FromDIP(6));
  sizer->Add(buttons, 0, wxALL, FromDIP(6));
  // Hidden before the sizer is fitted, so the unused button takes up no room.
  if (!params->onApply) apply->Hide();
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_CURVE");
  ok->SetDefault();

  // The grid affects the display alone, so the control is repainted without building tables or
  // running a preview.
  grid_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    params_->showGrid = grid_->GetValue() ? 1 : 0;
    ctrl_->Refresh(false);
  });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Reset(); });
  apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The callback runs only when the tables could be built from the current curve.
    if (params_->onApply && ctrl_->Editor().BuildTables()) params_->onApply(params_);
  });
  // OK (also by Enter) builds the tables before it closes.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // PdCurve applies the curve after ShowModal returns, so the tables must be up to date before
    // closing.
    ctrl_->Editor().BuildTables();
    EndDialogWith(this, wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(this, wxID_CANCEL); }, wxID_CANCEL);
  CentreOnParent();
}

// The swatches are repainted too, because they look up their checked state while painting. The
// tables are built before onChange, which reads them to make the preview.
void CCurve3Dlg::Changed() {
  for (wxWindow* w : swatches_) w->Refresh(false);
  ctrl_->Refresh(false);
  if (params_->onChange && ctrl_->Editor().BuildTables()) params_->onChange(params_);
}

void CCurve3Dlg::SelectChannel(int channel) {
  // SetChannel tells whether the choice took effect; if not, no preview is run.
  if (ctrl_->Editor().SetChannel(channel)) Changed();
}

void CCurve3Dlg::SelectMode(int mode) {
  if (ctrl_->Editor().SetMode(mode)) Changed();
}

void CCurve3Dlg::Reset() {
  if (ctrl_->Editor().Reset()) Changed();
}

// Returns 1 once a commit has succeeded, and otherwise 0, also for an empty slot or a failed
// setup. A successful Apply keeps the result at 1 even if the dialog is cancelled afterwards.
int PdCurve(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  PrivateCopyPreview preview(slot, host);
  if (!preview.Ok()) return 0;
  CurveParams params;
  if (!InitCurveParams(params)) return 0;
  params.image = *slot;
  params.grayImage = DibIsColor(*slot) ? 0 : 1;
  params.showGrid = 1;
  int result = 0;
  // A preview puts a fresh copy in the slot and frees the block before it:
  // the block's image follows the slot.
  auto show = [&](CurveParams* p) {
    // Mode 1 uses the hand-drawn tables directly; otherwise the tables built from the points are
    // used.
    preview.Preview([p](PackedDib** s) { DibApplyCurve(*s, p->mode == 1 ? p->freehandTables : p->curveTables); });
    p->image = *slot;
  };
  params.onChange = show;
  params.onApply = [&](CurveParams* p) {
    // Runs the curve once more so that the slot holds the current tables' result when it is
    // committed.
    show(p);
    if (preview.Commit(lirrak_string("ids_pddll_curve"))) result = 1;
  };
  int code;
  {
    // The inner scope destroys the dialog, which points into params, before the curve is applied
    // and the points are released.
    CCurve3Dlg dialog(parent, &params);
    code = dialog.ShowModal();
  }
  if (code == wxID_OK) {
    // OK takes the same route as the Apply button, so both commit in the same way.
    params.onApply(&params);
  } else {
    preview.Cancel();
  }
  // Comes after the last use of params, for OK and Cancel alike.
  ReleaseCurvePoints(params);
  return result;
}
