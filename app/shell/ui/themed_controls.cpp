/*
 * Applies the theme colours to a dialog, a panel, a spin button and a list's header, and draws a
 * read-only combo box itself. The dialog and panel constructors read the colours once; the spin
 * button and header have an ApplyTheme that can be called again to pick up new ones. The header
 * helper has an effect only after Attach has found the header window.
 */
#include "app/shell/ui/themed_controls.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

CVmDialog::CVmDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style) {
  Create(parent, id, title, pos, size, style);
  SetBackgroundColour(ThemeBackColour());
  SetForegroundColour(ThemeTextColour());
}

CVmPanel::CVmPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, pos, size, style);
  SetBackgroundColour(ThemeBackColour());
  SetForegroundColour(ThemeTextColour());
}

CVmComboBox::CVmComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         const wxArrayString& choices, long style)
    : wxOwnerDrawnComboBox(parent, id, wxString(), pos, size, choices, style | wxCB_READONLY) {
  // Handlers bound at run time come before the base class's event table, and OnPaint does not skip
  // the event, so this drawing replaces the base one.
  Bind(wxEVT_PAINT, &CVmComboBox::OnPaint, this);
}

wxColour CVmComboBox::ArrowColour() const {
  if (!IsEnabled()) return wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  return IsDarkPanelStyle() ? *wxWHITE : *wxBLACK;
}

// Lays out frame, text and arrow from the given rectangle. A 100 x 24 client at the origin leaves
// 96 x 20 after the two-pixel inset: the text takes x 2 to 77, the arrow box 78 to 97.
void CVmComboBox::PaintThemed(wxDC& dc, const wxRect& client) {
  const bool enabled = IsEnabled();
  const wxColour frame = enabled ? ThemeTextColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  dc.SetPen(wxPen(frame));
  dc.SetBrush(wxBrush(ThemeBackColour()));
  dc.DrawRectangle(client);

  wxRect r = wxRect(client).Deflate(2);
  if (r.width < 16) return;
  const int arrowBox = r.height;
  wxRect textRect(r.x, r.y, std::max(0, r.width - arrowBox), r.height);
  const int sel = GetSelection();
  if (sel != wxNOT_FOUND) {
    dc.SetFont(GetParent() ? GetParent()->GetFont() : GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxString text = GetString(sel);
    dc.SetClippingRegion(textRect);
    if (!enabled) {
      // Embossed: a highlight copy one pixel down and right under the text.
      dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
      wxRect shifted = textRect;
      shifted.Offset(1, 1);
      dc.DrawLabel(text, shifted, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    }
    dc.SetTextForeground(frame);
    dc.DrawLabel(text, textRect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    // The arrow lies outside textRect, so the clipping must end before it is drawn.
    dc.DestroyClippingRegion();
  }

  // Down arrow centred in the square at the right end.
  const wxRect box(r.GetRight() - arrowBox + 1, r.y, arrowBox, arrowBox);
  // For a 20-pixel box half is 4, giving a triangle 8 wide and 5 high; the minimum of 2 keeps it
  // visible in low boxes.
  const int half = std::max(2, arrowBox / 5);
  const wxPoint c = box.GetPosition() + wxPoint(box.width / 2, box.height / 2);
  const wxPoint tri[3] = {{c.x - half, c.y - half / 2}, {c.x + half, c.y - half / 2}, {c.x, c.y + half / 2 + 1}};
  dc.SetPen(wxPen(ArrowColour()));
  dc.SetBrush(wxBrush(ArrowColour()));
  dc.DrawPolygon(3, tri);
}

void CVmComboBox::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  PaintThemed(dc, wxRect(GetClientSize()));
}

CVmSpinButtonCtrl::CVmSpinButtonCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style)
    : wxSpinButton(parent, id, pos, size, style) {
  ApplyTheme();
}

void CVmSpinButtonCtrl::ApplyTheme() {
  SetBackgroundColour(ThemeBackColour());
  Refresh();
}

bool CVmHeaderCtrl::Attach(wxListCtrl* list) {
  // Cleared first, so a failed attach leaves ApplyTheme with nothing to do instead of the former
  // list's header.
  header_ = nullptr;
  if (!list || !list->InReportView()) return false;
  // The list's header is its child window of the header class; the rows
  // live in another child.
  for (wxWindow* child : list->GetChildren())
    if (child->GetClassInfo() && wxString(child->GetClassInfo()->GetClassName()) == "wxListHeaderWindow")
      header_ = child;
  return header_ != nullptr;
}

void CVmHeaderCtrl::ApplyTheme() {
  if (!header_) return;
  if (IsPanelStyle()) {
    header_->SetForegroundColour(ThemeTextColour());
  } else {
    // A null colour drops the one set earlier and returns the header to its default.
    header_->SetForegroundColour(wxNullColour);
  }
  header_->Refresh();
}
