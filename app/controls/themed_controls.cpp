/*
 * Paints and colours controls so that they match the current style. Dialogs and panels take their
 * colours on creation, while the combo box and the list header replace the toolkit's painting with
 * their own paint handlers. Those handlers ask for the theme colours on every paint, so after a
 * style change a repaint is enough for what they draw. Colours stored in a window, such as those
 * of the spin button, have to be set again through ApplyTheme or the container's ApplyThemeBrush.
 */
#include "app/controls/themed_controls.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

CVmDialog::CVmDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style) {
  // The base is default-constructed, so the native window exists only after Create; the colours
  // are set once it does.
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
  // OnPaint does not skip the event, so the base class's own painting does not run after it and
  // cover the result.
  Bind(wxEVT_PAINT, &CVmComboBox::OnPaint, this);
}

// The disabled state is tested first, so it wins over the style: a disabled box has a grey arrow
// in the dark style too.
wxColour CVmComboBox::ArrowColour() const {
  if (!IsEnabled()) return wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  return IsDarkPanelStyle() ? *wxWHITE : *wxBLACK;
}

void CVmComboBox::PaintThemed(wxDC& dc, const wxRect& client) {
  const bool enabled = IsEnabled();
  const wxColour frame = enabled ? ThemeTextColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  dc.SetPen(wxPen(frame));
  dc.SetBrush(wxBrush(ThemeBackColour()));
  dc.DrawRectangle(client);

  // The gap keeps text and arrow off the frame. Below 16 pixels of inner width only the frame and
  // background are drawn.
  wxRect r = wxRect(client).Deflate(2);
  if (r.width < 16) return;
  // The arrow gets a square as wide as the inner height. For a client area of 120 by 24, r is 116
  // by 20 at (2, 2), the text gets 96 pixels and the arrow box starts at x = 98.
  const int arrowBox = r.height;
  wxRect textRect(r.x, r.y, std::max(0, r.width - arrowBox), r.height);
  const int sel = GetSelection();
  if (sel != wxNOT_FOUND) {
    dc.SetFont(GetParent() ? GetParent()->GetFont() : GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxString text = GetString(sel);
    // Long text is cut at the arrow box. The clipping must be removed again before the arrow,
    // which lies outside textRect.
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
    dc.DestroyClippingRegion();
  }

  // Down arrow centred in the square at the right end.
  const wxRect box(r.GetRight() - arrowBox + 1, r.y, arrowBox, arrowBox);
  // A fifth of the box, but at least 2 so that a low control still shows an arrow. With a box of
  // 20, half is 4 and the centre is (108, 12), giving the corners (104, 10), (112, 10) and (108,
  // 15).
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
  // Only the background is set; the arrows keep the toolkit's colour.
  SetBackgroundColour(ThemeBackColour());
  Refresh();
}

// May be called again for another list: the paint handler is first taken off the former header, so
// one header never gets it twice. When no header is found both pointers stay null, and OnPaint and
// ApplyTheme check for that. The children are compared by object address, which needs no knowledge
// of the header's class.
bool CVmHeaderCtrl::Attach(wxListCtrl* list) {
  if (header_) header_->Unbind(wxEVT_PAINT, &CVmHeaderCtrl::OnPaint, this);
  header_ = nullptr;
  list_ = nullptr;
  if (!list || !list->InReportView()) return false;
  // The list's header is one of its two child windows (the rows live in
  // the other); the toolkit's header class carries no class name of its
  // own, so it is told apart by the list's own pointer to it.
  for (wxWindow* child : list->GetChildren())
    if (list->m_headerWin && dynamic_cast<const void*>(child) == static_cast<const void*>(list->m_headerWin))
      header_ = child;
  if (!header_) return false;
  list_ = list;
  header_->Bind(wxEVT_PAINT, &CVmHeaderCtrl::OnPaint, this);
  return true;
}

void CVmHeaderCtrl::OnPaint(wxPaintEvent& event) {
  // Skipping passes the event on to the header's own paint handler, so the desktop styles keep the
  // native look without unbinding.
  if (!IsPanelStyle() || !list_ || !header_) {
    event.Skip();
    return;
  }
  wxPaintDC dc(header_);
  const wxSize size = header_->GetClientSize();
  const wxColour back = ThemeBackColour(), text = ThemeTextColour();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(back));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(header_->GetFont());
  dc.SetTextForeground(text);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // The columns scroll with the rows.
  int unit = 0, start = 0;
  list_->GetScrollPixelsPerUnit(&unit, nullptr);
  list_->GetViewStart(&start, nullptr);
  // Scrolled by 3 units of 10 pixels, the first column starts at x = -30; with a width of 100 it
  // ends at 69 and the next one starts at 70.
  int x = -start * unit;
  // The line colour is the text colour moved towards the background: darkened when the background
  // is dark, lightened when it is light.
  const wxColour line = text.ChangeLightness(back.GetLuminance() < 0.5 ? 60 : 140);
  dc.SetPen(wxPen(line));
  dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
  for (int i = 0; i < list_->GetColumnCount() && x < size.x; ++i) {
    const int width = list_->GetColumnWidth(i);
    if (width > 0) {
      wxListItem column;
      column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
      list_->GetColumn(i, column);
      const wxRect cell(x + 4, 0, std::max(0, width - 8), size.y);
      int align = wxALIGN_CENTER_VERTICAL;
      if (column.GetAlign() == wxLIST_FORMAT_CENTRE) align |= wxALIGN_CENTER_HORIZONTAL;
      else if (column.GetAlign() == wxLIST_FORMAT_RIGHT) align |= wxALIGN_RIGHT;
      dc.SetClippingRegion(cell);
      dc.DrawLabel(column.GetText(), cell, align);
      // Clipping regions intersect, so one left in place would hide the following columns as well
      // as the divider, which lies outside this cell.
      dc.DestroyClippingRegion();
      dc.DrawLine(x + width - 1, 2, x + width - 1, size.y - 2);
    }
    x += width;
  }
}

void CVmHeaderCtrl::ApplyTheme() {
  if (!header_) return;
  if (IsPanelStyle()) {
    header_->SetForegroundColour(ThemeTextColour());
  } else {
    // The null colour drops the foreground left by a panel style, because the native header draws
    // again from now on.
    header_->SetForegroundColour(wxNullColour);
  }
  header_->Refresh();
}
