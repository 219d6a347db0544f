/*
 * Shows a picture's histogram in a modal dialog: a bar graph, a strip of matching shades below it,
 * a channel choice and text read-outs. The dialog owns the selection model, and both graph windows
 * hold a pointer to it, so it is computed before they are made. Mouse events on the graph go to
 * the model as a position and an inner width, and the texts it returns are shown by the dialog.
 * Choosing another channel changes the model, clears the read-outs and repaints both graphs.
 */
#include "app/process/ui/histogram_dialog.h"

#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/process/ui/end_dialog.h"
#include "platform/lirrak/lirrak.h"

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Draws a one-pixel frame, dark at the top and left, light at the bottom and right. Both paint
// handlers therefore draw inside it, from 1, with a width and height reduced by 2.
void SunkenBorder(wxDC& dc, const wxSize& size) {
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawLine(0, 0, size.x - 1, 0);
  dc.DrawLine(0, 0, 0, size.y - 1);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
  dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
  dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
}

}  // namespace

// ------------------------------------------------------------------ bar graph

CHisGraph::CHisGraph(CHisDlg* owner, HistogramSelection* model)
    : wxWindow(owner, IDC_HIS_GRAPH, wxDefaultPosition, owner->FromDIP(wxSize(290, 100))), owner_(owner),
      model_(model) {
  // wxAutoBufferedPaintDC needs this style; the paint handler then has to fill the whole client
  // area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_CROSS));
  Bind(wxEVT_PAINT, &CHisGraph::OnPaint, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION})
    Bind(t, &CHisGraph::OnMouse, this);
  // wxWidgets requires a window that captures the mouse to handle losing it. No button release may
  // follow, so the drag and its band are ended here.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    model_->Release();
    bandFrom_ = bandTo_ = -1;
    Refresh();
  });
}

// At least 1, so a graph squeezed to nothing still gives the model a usable width.
int CHisGraph::InsideWidth() const { return std::max(1, GetClientSize().x - 2); }

void CHisGraph::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  SunkenBorder(dc, size);
  const int w = size.x - 2, h = size.y - 2;
  if (w <= 0 || h <= 0) return;
  const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  const wxColour inverted(255 - background.Red(), 255 - background.Green(), 255 - background.Blue());
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background));
  dc.DrawRectangle(1, 1, w, h);
  // The band can be dragged leftwards, so its ends are sorted first; -1 in both means there is no
  // band.
  const int from = std::min(bandFrom_, bandTo_), to = std::max(bandFrom_, bandTo_);
  if (from >= 0) {
    // The dragged band, inverted (the toolkit offers no XOR drawing).
    dc.SetBrush(wxBrush(inverted));
    dc.DrawRectangle(1 + std::clamp(from, 0, w), 1, std::clamp(to, 0, w) - std::clamp(from, 0, w) + 1, h);
  }
  for (int i = 0; i < w; ++i) {
    const int bar = model_->BarHeight(i, w, h);
    if (bar <= 0) continue;
    const bool inBand = from >= 0 && i >= from && i <= to;
    dc.SetPen(wxPen(inBand ? *wxWHITE : *wxBLACK));
    // DrawLine leaves out its end point, so a bar of full height h covers rows 1 to h and stays
    // off the frame.
    dc.DrawLine(1 + i, 1 + h - bar, 1 + i, 1 + h);
  }
}

void CHisGraph::OnMouse(wxMouseEvent& event) {
  const int w = InsideWidth();
  const int x = event.GetX();
  if (event.LeftDown()) {
    if (!HasCapture()) CaptureMouse();
    bandFrom_ = bandTo_ = x;
    owner_->ShowTexts(model_->Press(x, w));
    Refresh(false);
  } else if (event.LeftUp()) {
    model_->Release();
    // Releasing a capture the window no longer holds would trip a wxWidgets assertion.
    if (HasCapture()) ReleaseMouse();
    bandFrom_ = bandTo_ = -1;
    owner_->ShowTexts({});
    Refresh(false);
  } else if (event.Dragging() && event.LeftIsDown() && model_->Dragging()) {
    // While captured the pointer is held to the graph.
    bandTo_ = std::clamp(x, 0, w);
    owner_->ShowTexts(model_->Drag(x, w));
    Refresh(false);
  } else if (event.Moving()) {
    owner_->ShowTexts(model_->Hover(x, w));
  }
}

// ------------------------------------------------------------------ reference strip

CRefGraph::CRefGraph(wxWindow* parent, const HistogramSelection* model)
    : wxWindow(parent, IDC_HIS_REF, wxDefaultPosition, parent->FromDIP(wxSize(290, 12))), model_(model) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CRefGraph::OnPaint, this);
}

void CRefGraph::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  SunkenBorder(dc, size);
  const int w = size.x - 2, h = size.y - 2;
  if (w <= 0 || h <= 0) return;
  // Spreads 256 shades over the strip: at w = 288 the step is about 0.889, so column 287 gives 255
  // and some neighbouring columns share a shade.
  const float s = static_cast<float>(256.0 / w);
  for (int i = 0; i < w; ++i) {
    const int v = static_cast<int>(float(i) * s) % 256;
    wxColour c(v, v, v);
    switch (model_->Channel()) {
      case 1: c = wxColour(v, 0, 0); break;
      case 2: c = wxColour(0, v, 0); break;
      case 3: c = wxColour(0, 0, v); break;
      default: break;
    }
    dc.SetPen(wxPen(c));
    dc.DrawLine(1 + i, 1, 1 + i, 1 + h);
  }
}

// ------------------------------------------------------------------ dialog

CHisDlg::CHisDlg(wxWindow* parent, const PackedDib* image) : wxDialog(parent, wxID_ANY, "Histogram") {
  model_.Compute(image);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Channel");
  channel_ = new wxChoice(group->GetStaticBox(), IDC_HIS_CHANNEL);
  // The order matters: the entry's index is used as the model's channel number, and the strip
  // picks its colour by the same 1, 2, 3 for red, green, blue.
  for (const char* key : {"ids_pddll_luminosity", "ids_red", "ids_green", "ids_blue"}) channel_->Append(Tr(key));
  channel_->SetSelection(0);
  group->Add(channel_, 1, wxALL, FromDIP(4));
  sizer->Add(group, 0, wxALL | wxEXPAND, FromDIP(8));
  graph_ = new CHisGraph(this, &model_);
  ref_ = new CRefGraph(this, &model_);
  sizer->Add(graph_, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));
  sizer->Add(ref_, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, FromDIP(8));
  auto* grid = new wxFlexGridSizer(4, FromDIP(4), FromDIP(12));
  auto add = [&](const char* label, int id) {
    grid->Add(new wxStaticText(this, wxID_ANY, label));
    auto* t = new wxStaticText(this, id, wxString(), wxDefaultPosition, FromDIP(wxSize(90, -1)));
    grid->Add(t);
    return t;
  };
  level_ = add("Level:", IDC_HIS_LEVEL);
  count_ = add("Count:", IDC_HIS_COUNT);
  auto* pixels = add("Pixels:", IDC_HIS_PIXELS);
  percentile_ = add("Percentile:", IDC_HIS_PERCENTILE);
  sizer->Add(grid, 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_HISTOGRAM");
  pixels->SetLabel(wxString::Format("%lld", static_cast<long long>(model_.Total())));
  channel_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int c = channel_->GetSelection();
    // Choosing the current channel again, or having no selection (-1), changes nothing.
    if (c == model_.Channel() || c < 0) return;
    model_.SetChannel(c);
    // The old texts describe the previous channel, so they go until the mouse next reports a
    // position.
    ShowTexts({});
    Refresh();
    graph_->Refresh();
    ref_->Refresh();
  });
  // Away from the graph the read-outs are empty.
  Bind(wxEVT_MOTION, [this](wxMouseEvent&) { ShowTexts({}); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    EndDialogWith(this, wxID_CANCEL);
  });
  // No button to press: Escape ends the dialog as the close box does.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && !e.HasModifiers()) {
      EndDialogWith(this, wxID_CANCEL);
      return;
    }
    // Other keys must be passed on, or the channel list could not be worked from the keyboard.
    e.Skip();
  });
  CentreOnParent();
}

void CHisDlg::ShowTexts(const HistogramTexts& texts) {
  level_->SetLabel(wxString::FromUTF8(texts.level));
  count_->SetLabel(wxString::FromUTF8(texts.count));
  percentile_->SetLabel(wxString::FromUTF8(texts.percentile));
}

// Returns 0 without opening anything when there is no picture, otherwise 1 once the dialog is
// closed.
int PdHistogram(PackedDib** slot, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CHisDlg dialog(parent, *slot);
  dialog.ShowModal();
  return 1;
}
