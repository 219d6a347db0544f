/*
 * Lets the user pick a colour through a button, a popup grid and a colour dialog, and holds a text
 * field that reports Return to its parent. CColorButton opens a CMFCColorPopupMenuEx around one
 * CMFCColorBarEx; a choice in the bar travels through its PickHandler to CColorButton::Pick, which
 * closes the popup, stores the colour and sends the event. Pick is deferred with CallAfter so that
 * it doesn't destroy a popup inside that popup's own handler. kDefaultColorRef stands for the
 * automatic choice and is turned into a real colour for display.
 */
#include "app/controls/colour_controls.h"

#include <wx/clrpicker.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstring>

#include "app/controls/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

constexpr int kCell = 18;  // cell pitch at 96 dpi
constexpr int kGap = 3;

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The translation of `key`, or empty when it has none (the key itself comes
// back when no table knows it).
wxString TranslationOrEmpty(const char* key) {
  const char* t = lirrak_string(key);
  if (!t || !*t || std::strcmp(t, key) == 0) return wxString();
  return wxString::FromUTF8(t);
}

bool IsEnglish() { return std::strcmp(lirrak_current(), "en") == 0; }

}  // namespace

// ---------------------------------------------------------------------------

CMFCColorDialogEx::CMFCColorDialogEx(wxWindow* parent, COLORREF initial) {
  wxColourData data;
  data.SetChooseFull(true);
  // kDefaultColorRef is a marker, not a colour, so the dialog starts at black instead.
  data.SetColour(ToWxColour(initial == kDefaultColorRef ? RGB(0, 0, 0) : initial));
  // The child controls exist only after this call, so the translation has to follow it.
  Create(parent, &data);
  if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
    SetLayoutDirection(top->GetLayoutDirection());
  if (!IsEnglish()) {
    if (wxString t = TranslationOrEmpty("ids_color"); !t.empty()) SetTitle(t);
    for (wxWindow* child : GetChildren()) {
      const char* key = child->GetId() == wxID_OK ? "ids_ok" : child->GetId() == wxID_CANCEL ? "ids_cancel" : nullptr;
      if (key)
        if (wxString t = TranslationOrEmpty(key); !t.empty()) child->SetLabel(t);
    }
  }
  CMFCCustomColorsPropertyPageEx::TranslateLabels(this);
}

COLORREF CMFCColorDialogEx::GetColor() const {
  return FromWxColour(const_cast<CMFCColorDialogEx*>(this)->GetColourData().GetColour());
}

// Walks the whole window tree below page and compares the full label text, mnemonic and colon
// included: "&Red:" matches, "Red" doesn't. A key without a translation leaves the English label
// and isn't counted.
int CMFCCustomColorsPropertyPageEx::TranslateLabels(wxWindow* page) {
  static const struct {
    const char* english;
    const char* key;
  } kLabels[] = {
      {"H&ue:", "ids_color_hue"},         {"&Saturation:", "ids_color_saturation"},
      {"&Luminence:", "ids_color_luminence"}, {"&Red:", "ids_color_red"},
      {"&Green:", "ids_color_green"},     {"&Blue:", "ids_color_blue"},
      {"Colors:", "ids_color_colorscolon"},
  };
  if (!page) return 0;
  int replaced = 0;
  for (wxWindow* child : page->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child)) {
      const wxString label = child->GetLabel();
      for (const auto& l : kLabels) {
        if (label != l.english) continue;
        if (wxString t = TranslationOrEmpty(l.key); !t.empty()) {
          child->SetLabel(t);
          ++replaced;
        }
        break;
      }
    }
    replaced += TranslateLabels(child);
  }
  return replaced;
}

// ---------------------------------------------------------------------------

CMFCColorBarEx::CMFCColorBarEx(wxWindow* parent, const std::vector<COLORREF>& colours, COLORREF current,
                               const wxString& automaticText, const wxString& otherText, int columns,
                               COLORREF automatic, PickHandler onPick)
    : wxPanel(parent, wxID_ANY),
      colours_(colours),
      current_(current),
      automatic_(automatic),
      columns_(std::max(1, columns)),
      onPick_(std::move(onPick)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const int cell = FromDIP(kCell);
  // Rounds up: 40 colours in 8 columns make 5 rows, 41 make 6.
  const int rows = (CellCount() + columns_ - 1) / columns_;
  if (!automaticText.empty()) {
    automaticButton_ = new wxButton(this, wxID_ANY, automaticText);
    automaticButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (onPick_) onPick_(automatic_, true);
    });
    sizer->Add(automaticButton_, 0, wxEXPAND | wxALL, kGap);
  }
  // gridTop_ and the spacer below must agree with the sizer's borders, or the cells would be drawn
  // over the buttons. With a best height of 25 the grid starts at 25 + 6 = 31 and, for 5 rows of
  // 18, ends at 121, where the other button's border begins.
  gridTop_ = automaticButton_ ? automaticButton_->GetBestSize().y + 2 * kGap : kGap;
  sizer->AddSpacer(rows * cell + kGap - (automaticButton_ ? kGap : 0));
  if (!otherText.empty()) {
    otherButton_ = new wxButton(this, wxID_ANY, otherText);
    otherButton_->Bind(wxEVT_BUTTON, &CMFCColorBarEx::OnOther, this);
    sizer->Add(otherButton_, 0, wxEXPAND | wxALL, kGap);
  }
  sizer->SetMinSize(wxSize(columns_ * cell + 2 * kGap, -1));
  SetSizerAndFit(sizer);
  Bind(wxEVT_PAINT, &CMFCColorBarEx::OnPaint, this);
  Bind(wxEVT_LEFT_UP, &CMFCColorBarEx::OnLeftUp, this);
}

// Painting and hit testing share this layout, so a click finds the cell that was drawn there. In 8
// columns, index 10 is column 2 of row 1: at a cell size of 18, x is 3 + 36 = 39. An index out of
// range gives an empty rectangle, which contains no point.
wxRect CMFCColorBarEx::CellRect(int index) const {
  if (index < 0 || index >= CellCount()) return wxRect();
  const int cell = FromDIP(kCell);
  return wxRect(kGap + (index % columns_) * cell, gridTop_ + (index / columns_) * cell, cell, cell);
}

int CMFCColorBarEx::HitTest(const wxPoint& p) const {
  for (int i = 0; i < CellCount(); ++i)
    if (CellRect(i).Contains(p)) return i;
  return -1;
}

void CMFCColorBarEx::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(ThemeBackColour()));
  dc.Clear();
  for (int i = 0; i < CellCount(); ++i) {
    const wxRect r = CellRect(i);
    const bool selected = colours_[i] == current_;
    dc.SetPen(wxPen(selected ? ThemeTextColour() : wxColour(128, 128, 128)));
    dc.SetBrush(wxBrush(ToWxColour(colours_[i])));
    // The current colour's cell is drawn larger as well as outlined in the text colour: 16 pixels
    // against 14 in a cell of 18.
    dc.DrawRectangle(wxRect(r).Deflate(selected ? 1 : 2));
  }
}

void CMFCColorBarEx::OnLeftUp(wxMouseEvent& event) {
  const int i = HitTest(event.GetPosition());
  if (i >= 0 && onPick_) onPick_(colours_[i], false);
}

// chosen keeps its old value unless the user confirms.
bool CMFCColorBarEx::OpenColorDialog(wxWindow* parent, COLORREF initial, COLORREF& chosen) {
  CMFCColorDialogEx dlg(parent, initial);
  if (dlg.ShowModal() != wxID_OK) return false;
  chosen = dlg.GetColor();
  return true;
}

void CMFCColorBarEx::OnOther(wxCommandEvent&) {
  // The popup closes first (a modal dialog over a grabbing popup would never
  // get the mouse) and is destroyed soon after, with this bar; so the dialog
  // runs later, from the application, with copies of what it needs.
  PickHandler pick = onPick_;
  const COLORREF initial = current_ == kDefaultColorRef ? automatic_ : current_;
  // The bar's parent is the popup and the popup's parent the button, so this finds the window that
  // holds the button. The weak reference turns null if that window goes before the delayed call.
  wxWeakRef<wxWindow> owner(wxGetTopLevelParent(GetParent() ? GetParent()->GetParent() : nullptr));
  if (auto* popup = dynamic_cast<CMFCColorPopupMenuEx*>(GetParent())) popup->Close();
  wxTheApp->CallAfter([pick, initial, owner] {
    COLORREF chosen = 0;
    if (OpenColorDialog(owner.get(), initial, chosen) && pick) pick(chosen, false);
  });
}

// ---------------------------------------------------------------------------

CMFCColorPopupMenuEx::CMFCColorPopupMenuEx(wxWindow* parent, const std::vector<COLORREF>& colours,
                                           COLORREF current, const wxString& automaticText,
                                           const wxString& otherText, int columns, COLORREF automatic,
                                           CMFCColorBarEx::PickHandler onPick, std::function<void()> onDismiss)
    : wxPopupTransientWindow(parent, wxBORDER_SIMPLE), onDismiss_(std::move(onDismiss)) {
  bar_ = new CMFCColorBarEx(this, colours, current, automaticText, otherText, columns, automatic, std::move(onPick));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(bar_, 1, wxEXPAND);
  SetSizerAndFit(sizer);
}

// wx calls this for a click outside and from DismissAndNotify, but not for a plain Dismiss; that
// is why ShowPopup and Pick destroy the popup themselves.
void CMFCColorPopupMenuEx::OnDismiss() {
  if (onDismiss_) onDismiss_();
}

// ---------------------------------------------------------------------------

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, COLORREF automatic, int columns, const wxPoint& pos,
                           const wxSize& size)
    : wxButton(parent, id, wxString(), pos, size, wxBU_EXACTFIT), automatic_(automatic), columns_(columns) {
  colour_ = automatic;
  UpdateSwatch();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPopup(); });
}

CColorButton::~CColorButton() {
  if (popup_) {
    popup_->Destroy();
    popup_ = nullptr;
  }
}

std::vector<COLORREF> CColorButton::DefaultColours() {
  // Five rows of eight: darkest to lightest of each hue family.
  return {
      RGB(0, 0, 0),       RGB(153, 51, 0),    RGB(51, 51, 0),     RGB(0, 51, 0),
      RGB(0, 51, 102),    RGB(0, 0, 128),     RGB(51, 51, 153),   RGB(51, 51, 51),
      RGB(128, 0, 0),     RGB(255, 102, 0),   RGB(128, 128, 0),   RGB(0, 128, 0),
      RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(102, 102, 153), RGB(128, 128, 128),
      RGB(255, 0, 0),     RGB(255, 153, 0),   RGB(153, 204, 0),   RGB(51, 153, 102),
      RGB(51, 204, 204),  RGB(51, 102, 255),  RGB(128, 0, 128),   RGB(153, 153, 153),
      RGB(255, 0, 255),   RGB(255, 204, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),
      RGB(0, 255, 255),   RGB(0, 204, 255),   RGB(153, 51, 102),  RGB(192, 192, 192),
      RGB(255, 153, 204), RGB(255, 204, 153), RGB(255, 255, 153), RGB(204, 255, 204),
      RGB(204, 255, 255), RGB(153, 204, 255), RGB(204, 153, 255), RGB(255, 255, 255),
  };
}

COLORREF CColorButton::GetShownColor() const { return colour_ == kDefaultColorRef ? automatic_ : colour_; }

// Sends no event; only Pick does, so code can set the colour without setting off its own handlers.
void CColorButton::SetColor(COLORREF colour) {
  colour_ = colour;
  UpdateSwatch();
}

void CColorButton::UpdateSwatch() {
  const wxSize sz = FromDIP(wxSize(32, 14));
  wxBitmap bmp(sz);
  {
    // The inner block ends the DC's life, which releases the bitmap before SetBitmap takes it.
    wxMemoryDC dc(bmp);
    dc.SetPen(wxPen(wxColour(96, 96, 96)));
    dc.SetBrush(wxBrush(ToWxColour(GetShownColor())));
    dc.DrawRectangle(wxRect(sz));
  }
  SetBitmap(bmp);
  Refresh();
}

void CColorButton::ShowPopup() {
  // A second call while the popup is open closes it. popup_ is cleared first, so a dismissal
  // arriving during the teardown finds nothing to destroy twice.
  if (popup_) {
    CMFCColorPopupMenuEx* open = popup_;
    popup_ = nullptr;
    open->Dismiss();
    open->Destroy();
    return;
  }
  if (colours_.empty()) colours_ = DefaultColours();
  // The handlers can run after the button is gone, so they hold a weak reference instead of this.
  wxWeakRef<CColorButton> self(this);
  popup_ = new CMFCColorPopupMenuEx(
      this, colours_, colour_, Text("ids_default"), Text("ids_colorbutton_other"), columns_, automatic_,
      [self](COLORREF c, bool automatic) {
        if (!self) return;
        // Pick destroys the popup, whose click handler may still be running here, so it waits for
        // the event loop; the button is tested again because it may go in between.
        self->CallAfter([self, c, automatic] {
          if (self) self->Pick(c, automatic);
        });
      },
      [self] {
        if (!self || !self->popup_) return;
        // Destroyed later: the popup is still inside its own handler.
        CMFCColorPopupMenuEx* gone = self->popup_;
        self->popup_ = nullptr;
        gone->CallAfter([gone] { gone->Destroy(); });
      });
  popup_->Position(ClientToScreen(wxPoint(0, 0)), wxSize(0, GetSize().y));
  popup_->Popup(popup_->Bar());
  // A capture left over from the click would keep the mouse from the popup's cells.
  if (HasCapture()) ReleaseMouse();
}

void CColorButton::Pick(COLORREF colour, bool automatic) {
  // Already null when the choice came from the colour dialog, since OnOther closed the popup
  // first.
  if (popup_) {
    CMFCColorPopupMenuEx* open = popup_;
    popup_ = nullptr;
    open->Dismiss();
    open->Destroy();
  }
  // For the automatic choice the marker is stored and colour is ignored. This comes before the
  // event, so handlers read the new state, and the event carries the shown colour instead of the
  // marker.
  SetColor(automatic ? kDefaultColorRef : colour);
  wxColourPickerEvent event(this, GetId(), ToWxColour(GetShownColor()));
  ProcessWindowEvent(event);
}

// ---------------------------------------------------------------------------

CMFCEditWithReturn::CMFCEditWithReturn(wxWindow* parent, wxWindowID id, UINT message, const wxString& value,
                                       const wxPoint& pos, const wxSize& size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style | wxTE_PROCESS_ENTER), message_(message) {
  Bind(wxEVT_KEY_DOWN, &CMFCEditWithReturn::OnKeyDown, this);
  // Return is ours: it must not fall through to the default button.
  Bind(wxEVT_TEXT_ENTER, [](wxCommandEvent&) {});
}

void CMFCEditWithReturn::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // A message of 0 sends nothing, but Return is still swallowed because Skip isn't reached.
    if (message_ && GetParent()) SendWindowMessage(GetParent(), message_, 0, 0);
    return;
  }
  event.Skip();
}
