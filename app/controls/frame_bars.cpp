#include "app/controls/frame_bars.h"

#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "app/controls/app_icons.h"
#include "app/resources/menus/frame_menus.h"

#include "platform/ui/window_message.h"

CMFCStatusBarMoreClick::CMFCStatusBarMoreClick(wxWindow* owner, wxWindowID id)
    : wxStatusBar(owner, id, wxSTB_DEFAULT_STYLE & ~wxSTB_SIZEGRIP) {
  Bind(wxEVT_RIGHT_UP, &CMFCStatusBarMoreClick::OnRightUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CMFCStatusBarMoreClick::OnDoubleClick, this);
  // The toolkit spreads the fields over the new width first.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { FitFieldsToTexts(); });
  });
}

void CMFCStatusBarMoreClick::ApplyLayout(const StatusLayoutSpec& layout, const std::vector<int>& widths) {
  progress_.clear();
  paneIds_.clear();
  paneIcons_.clear();
  paneBitmaps_.clear();
  std::vector<int> wxWidths;
  std::vector<int> styles;
  for (size_t i = 0; i < layout.panes.size(); ++i) {
    paneIds_.push_back(layout.panes[i].id);
    paneIcons_.push_back(layout.panes[i].icon);
    const char* icon = StatusPaneIconName(layout.panes[i].icon);
    paneBitmaps_.push_back(icon ? IconBundle(icon).GetBitmapFor(this) : wxBitmap());
    const int w = i < widths.size() ? widths[i] : 100;
    // The first pane takes what the others leave.
    wxWidths.push_back(i == 0 ? -1 : w);
  }
  fieldWidths_ = wxWidths;
  textWidths_.assign(wxWidths.size(), 0);
  SetFieldsCount(static_cast<int>(paneIds_.size()), wxWidths.data());
  ApplyFieldWidths();
  for (size_t i = 0; i < layout.panes.size(); ++i)
    SetStatusText(layout.startEmpty ? wxString() : wxString::FromUTF8(layout.panes[i].text), static_cast<int>(i));
}

void CMFCStatusBarMoreClick::SetPreviewMode(bool on) {
  if (previewMode_ == on) return;
  previewMode_ = on;
  ApplyFieldWidths();
  Refresh();
}

void CMFCStatusBarMoreClick::ApplyFieldWidths() {
  const int n = static_cast<int>(fieldWidths_.size());
  if (n == 0 || n != GetFieldsCount()) return;
  std::vector<int> widths = fieldWidths_;
  std::vector<int> styles(widths.size(), wxSB_RAISED);
  if (previewMode_)
    for (int i = 1; i < n; ++i) {
      widths[i] = 0;
      styles[i] = wxSB_FLAT;
    }
  shownWidths_ = widths;
  SetStatusWidths(n, widths.data());
  SetStatusStyles(n, styles.data());
  FitFieldsToTexts();
}

int CMFCStatusBarMoreClick::TextRoom(int index) const {
  wxString text = GetStatusText(index);
  text.Replace("\n", " ");
  text.Replace("\r", " ");
  if (text.empty()) return 0;
  // The toolkit keeps this much room between a field's edges and its text.
  constexpr int kFieldTextMargin = 2;
  int room = GetTextExtent(text).x + 2 * kFieldTextMargin;
  if (const wxBitmap icon = PaneIconBitmap(index); icon.IsOk()) room += icon.GetLogicalWidth() + FromDIP(4);
  return room;
}

void CMFCStatusBarMoreClick::FitFieldsToTexts() {
  const int n = static_cast<int>(fieldWidths_.size());
  if (previewMode_ || n < 2 || n != GetFieldsCount() || static_cast<int>(shownWidths_.size()) != n) return;
  // What a field loses to its borders: the width asked for less the
  // rectangle it gets.
  wxRect field;
  if (!GetFieldRect(1, field)) return;
  const int border = std::max(0, shownWidths_[1] - field.width);
  textWidths_.resize(static_cast<size_t>(n), 0);
  // A fixed pane widens to the widest text it has shown in this layout
  // (never narrower again, so texts that change every second do not make
  // the panes jump); it keeps its layout width when that is more.
  std::vector<int> widths(static_cast<size_t>(n), -1);
  for (int i = 1; i < n; ++i) {
    textWidths_[i] = std::max(textWidths_[i], TextRoom(i));
    widths[i] = std::max(fieldWidths_[i], textWidths_[i] + border);
  }
  // The stretching pane takes what the others leave, less the border each
  // field keeps around its text; when that is short of its text, the others
  // give up what they have beyond their present texts, the last first. (The
  // room comes from the bar's width, not from the fields' present
  // rectangles: while the others overflow the bar, the first field's
  // rectangle is empty and their sum says nothing of the bar.)
  int room = GetClientSize().x - n * border;
  for (int i = 1; i < n; ++i) room -= widths[i] - border;
  int shortfall = TextRoom(0) - room;
  for (int i = n - 1; i > 0 && shortfall > 0; --i) {
    const int give = std::min(shortfall, widths[i] - (TextRoom(i) + border));
    if (give <= 0) continue;
    widths[i] -= give;
    shortfall -= give;
  }
  if (widths == shownWidths_) return;
  shownWidths_ = widths;
  SetStatusWidths(n, widths.data());
  Refresh();
}

void CMFCStatusBarMoreClick::UpdateWindowUI(long flags) {
  wxStatusBar::UpdateWindowUI(flags);
  wxWindow* owner = GetParent();
  if (!owner) return;
  // A handler may switch the layout; walk a copy.
  const std::vector<int> panes = paneIds_;
  for (int pane : panes) {
    wxUpdateUIEvent event(CommandToWxId(pane));
    event.SetEventObject(this);
    if (owner->GetEventHandler()->ProcessEvent(event) && event.GetSetText()) SetPaneText(pane, event.GetText());
  }
}

int CMFCStatusBarMoreClick::CommandToIndex(int paneId) const {
  for (size_t i = 0; i < paneIds_.size(); ++i)
    if (paneIds_[i] == paneId) return static_cast<int>(i);
  return -1;
}

int CMFCStatusBarMoreClick::PaneIdAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= paneIds_.size()) return 0;
  return paneIds_[index];
}

bool CMFCStatusBarMoreClick::SetPaneText(int paneId, const wxString& text) {
  const int index = CommandToIndex(paneId);
  if (index < 0) return false;
  if (GetStatusText(index) != text) SetStatusText(text, index);
  return true;
}

wxString CMFCStatusBarMoreClick::GetPaneText(int paneId) const {
  const int index = CommandToIndex(paneId);
  return index < 0 ? wxString() : GetStatusText(index);
}

bool CMFCStatusBarMoreClick::EnablePaneProgressBar(int paneId, int range) {
  const int index = CommandToIndex(paneId);
  if (index < 0) return false;
  if (range <= 0) {
    if (progress_.erase(paneId)) RefreshPane(index);
    return true;
  }
  Progress& bar = progress_[paneId];
  bar.range = range;
  bar.value = std::clamp(bar.value, 0, range);
  RefreshPane(index);
  return true;
}

bool CMFCStatusBarMoreClick::SetPaneProgress(int paneId, int value) {
  const int index = CommandToIndex(paneId);
  auto it = progress_.find(paneId);
  if (index < 0 || it == progress_.end()) return false;
  const int clamped = std::clamp(value, 0, it->second.range);
  if (clamped != it->second.value) {
    it->second.value = clamped;
    RefreshPane(index);
  }
  return true;
}

bool CMFCStatusBarMoreClick::HasPaneProgressBar(int paneId) const { return progress_.count(paneId) != 0; }

int CMFCStatusBarMoreClick::PaneProgress(int paneId) const {
  auto it = progress_.find(paneId);
  return it == progress_.end() ? -1 : it->second.value;
}

int CMFCStatusBarMoreClick::PaneProgressRange(int paneId) const {
  auto it = progress_.find(paneId);
  return it == progress_.end() ? 0 : it->second.range;
}

wxRect CMFCStatusBarMoreClick::ProgressFillRect(const wxRect& field, int value, int range) {
  wxRect inner = field;
  inner.Deflate(1);
  if (range <= 0 || inner.width <= 0 || inner.height <= 0) return wxRect(inner.x, inner.y, 0, inner.height);
  const int filled = static_cast<int>(static_cast<int64_t>(inner.width) * std::clamp(value, 0, range) / range);
  return wxRect(inner.x, inner.y, filled, inner.height);
}

void CMFCStatusBarMoreClick::RefreshPane(int index) {
  wxRect rect;
  if (GetFieldRect(index, rect) && rect.width > 0 && rect.height > 0) RefreshRect(rect);
}

bool CMFCStatusBarMoreClick::TextMayMovePanes(int field) const {
  const int n = static_cast<int>(fieldWidths_.size());
  if (previewMode_ || n < 2 || field <= 0 || field >= n || static_cast<int>(textWidths_.size()) != n) return true;
  // A fixed pane moves the others only with a text wider than any it
  // showed, or while the first pane is short of its text (a shorter text
  // may give it room); a new text of the first pane (rare) always refits.
  if (TextRoom(field) > textWidths_[field]) return true;
  wxRect first;
  return !GetFieldRect(0, first) || TextRoom(0) > first.width;
}

void CMFCStatusBarMoreClick::DoUpdateStatusText(int field) {
  // A new text may want more room than its pane has. Measured for the pane
  // that changed first: a live camera's panes change many times a second.
  if (TextMayMovePanes(field)) FitFieldsToTexts();
  wxRect rect;
  if (!GetFieldRect(field, rect) || rect.width <= 0 || rect.height <= 0) return;
  wxStatusBar::DoUpdateStatusText(field);
}

void CMFCStatusBarMoreClick::DrawField(wxDC& dc, int i, int textHeight) {
  auto it = progress_.find(PaneIdAt(i));
  wxRect field;
  if (it != progress_.end() && GetFieldRect(i, field)) {
    // The track, then the done part; the pane's text is drawn over both.
    wxRect track = field;
    track.Deflate(1);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(track);
    const wxRect done = ProgressFillRect(field, it->second.value, it->second.range);
    if (done.width > 0) {
      dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
      dc.DrawRectangle(done);
    }
  }
  wxStatusBar::DrawField(dc, i, textHeight);
}

wxBitmap CMFCStatusBarMoreClick::PaneIconBitmap(int index) const {
  if (index == 0 && mainIcon_.IsOk()) return wxBitmap(mainIcon_);
  if (index < 0 || static_cast<size_t>(index) >= paneBitmaps_.size()) return wxBitmap();
  return paneBitmaps_[index];
}

void CMFCStatusBarMoreClick::DrawFieldText(wxDC& dc, const wxRect& rect, int i, int textHeight) {
  wxRect text = rect;
  if (const wxBitmap icon = PaneIconBitmap(i); icon.IsOk()) {
    const int gap = FromDIP(4);
    dc.DrawBitmap(icon, rect.x + gap / 2, rect.y + (rect.height - icon.GetLogicalHeight()) / 2, true);
    text.x += icon.GetLogicalWidth() + gap;
    text.width -= icon.GetLogicalWidth() + gap;
    // A pane narrower than its icon shows the icon alone.
    if (text.width <= 0) return;
  }
  if (!HasPaneProgressBar(PaneIdAt(i))) {
    wxStatusBar::DrawFieldText(dc, text, i, textHeight);
    return;
  }
  // Over the bar the text is one line in the middle of the whole pane, as
  // it stands (no mnemonics).
  wxString line = GetStatusText(i);
  line.Replace("\n", " ");
  line.Replace("\r", " ");
  if (line.empty()) return;
  wxDCClipper clip(dc, rect);
  const wxSize extent = dc.GetTextExtent(line);
  dc.DrawText(line, rect.x + (rect.width - extent.x) / 2, rect.y + (rect.height - extent.y) / 2);
}

int CMFCStatusBarMoreClick::PaneFromPoint(const wxPoint& point) const {
  for (size_t i = 0; i < paneIds_.size(); ++i) {
    wxRect rect;
    if (GetFieldRect(static_cast<int>(i), rect) && rect.Contains(point)) return paneIds_[i];
  }
  return 0;
}

void CMFCStatusBarMoreClick::SetMainPaneIcon(const wxIcon& icon) {
  mainIcon_ = icon.IsOk() ? icon : wxIcon();
  FitFieldsToTexts();
  Refresh();
}

void CMFCStatusBarMoreClick::OnRightUp(wxMouseEvent& event) {
  if (event.ControlDown() && event.ShiftDown() && event.AltDown()) {
    if (developerChord_) developerChord_();
    return;
  }
  const int pane = PaneFromPoint(event.GetPosition());
  if (pane == 0) return;
  const uint32_t x = static_cast<uint16_t>(event.GetX());
  const uint32_t y = static_cast<uint16_t>(event.GetY());
  PostWindowMessage(GetParent(), kStatusContextMenuMessage, static_cast<uintptr_t>(pane),
                    static_cast<intptr_t>(x | (y << 16)));
}

void CMFCStatusBarMoreClick::OnDoubleClick(wxMouseEvent& event) {
  const int pane = PaneFromPoint(event.GetPosition());
  if (pane == 0 || !GetParent()) return;
  wxCommandEvent command(wxEVT_MENU, pane);
  command.SetEventObject(this);
  GetParent()->GetEventHandler()->AddPendingEvent(command);
}

void CheckWhereCheckable(wxUpdateUIEvent& event, bool checked) {
  wxObject* source = event.GetEventObject();
  if (auto* menu = dynamic_cast<wxMenu*>(source)) {
    const wxMenuItem* item = menu->FindItem(event.GetId());
    if (!item || !item->IsCheckable()) return;
  } else if (auto* aui = dynamic_cast<wxAuiToolBar*>(source)) {
    const wxAuiToolBarItem* tool = aui->FindTool(event.GetId());
    if (!tool || (tool->GetKind() != wxITEM_CHECK && tool->GetKind() != wxITEM_RADIO)) return;
  } else if (auto* bar = dynamic_cast<wxToolBarBase*>(source)) {
    const wxToolBarToolBase* tool = bar->FindById(event.GetId());
    if (!tool || !tool->CanBeToggled()) return;
  }
  event.Check(checked);
}

void SetTextKeepingAccelerator(wxUpdateUIEvent& event, const wxString& text) {
  auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject());
  const wxMenuItem* item = menu ? menu->FindItem(event.GetId()) : nullptr;
  if (!item) {
    event.SetText(text);
    return;
  }
  event.SetText(wxString::FromUTF8(LabelKeepingAccelerator(text.utf8_string(), item->GetItemLabel().utf8_string())));
}

CMFCToolBarNoClose::CMFCToolBarNoClose(wxWindow* parent, wxWindowID id)
    : wxAuiToolBar(parent, id, wxDefaultPosition, wxDefaultSize,
                   wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_HORZ_LAYOUT | wxAUI_TB_PLAIN_BACKGROUND) {}

int CMFCToolBarNoClose::ToolbarCommandFromPoint(const wxPoint& point) const {
  for (size_t i = 0; i < GetToolCount(); ++i) {
    wxAuiToolBarItem* item = const_cast<CMFCToolBarNoClose*>(this)->FindToolByIndex(static_cast<int>(i));
    if (!item || item->GetKind() == wxITEM_SEPARATOR) continue;
    if (const_cast<CMFCToolBarNoClose*>(this)->GetToolRect(item->GetId()).Contains(point)) return WxIdToCommand(item->GetId());
  }
  return 0;
}

CMFCToolBarComboBoxButtonTooltip::CMFCToolBarComboBoxButtonTooltip(wxWindow* parent, wxWindowID id, bool editable,
                                                                   int width)
    : wxComboBox(parent, id, wxString(), wxDefaultPosition, wxSize(width, -1), 0, nullptr,
                 editable ? wxTE_PROCESS_ENTER : wxCB_READONLY) {}

void CMFCToolBarComboBoxButtonTooltip::FitToItems(int minimum) {
  int widest = 0;
  for (unsigned i = 0; i < GetCount(); ++i) widest = std::max(widest, GetTextExtent(GetString(i)).x);
  const int width = std::max(minimum, GetSizeFromTextSize(widest).x);
  SetMinSize(wxSize(width, -1));
  SetSize(wxSize(width, -1));
  // The toolbar keeps the size a control had when it was added.
  auto* bar = dynamic_cast<wxAuiToolBar*>(GetParent());
  wxAuiToolBarItem* tool = bar ? bar->FindTool(GetId()) : nullptr;
  if (!tool || tool->GetMinSize().x == width) return;
  tool->SetMinSize(GetEffectiveMinSize());
  bar->Realize();
}
