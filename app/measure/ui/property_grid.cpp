/*
 * Supplies the custom items of a wxPropertyGrid: combos that draw pen styles and arrow heads, a
 * button item that posts a message, a colour item with a popup, font conversion and a spin
 * integer. Values set by code go through SetItemValueQuietly, which skips the grid's change
 * events, while a colour picked by the user goes through ChangePropertyValue. Button clicks reach
 * an item's OnEvent, which opens the popup or posts and returns false, because the value has not
 * changed at that moment. The two custom editors are registered once, on first use, and shared by
 * the items that ask for them.
 */
#include "app/measure/ui/property_grid.h"

#include <wx/dcclient.h>
#include <wx/propgrid/editors.h>
#include <wx/spinbutt.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>

#include "app/layers/engine/record_io.h"
#include "app/measure/engine/property_rules.h"
#include "app/shell/ui/colour_controls.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"

namespace {

// A COLORREF keeps red in its lowest byte, so 0x0080FF becomes red 255, green 128, blue 0.
wxColour FromColorRef(COLORREF c) { return wxColour(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

// Width of the drawn samples in the value cell and the drop-down list.
int SampleWidth() { return wxWindow::FromDIP(64, nullptr); }

// The pen and background of a sample: the colours the grid prepared on the
// surface (the list's highlight for a chosen entry).
void SampleColours(wxDC& dc, const wxPGPaintData& data, wxColour& pen, wxColour& back) {
  // Each colour falls back separately: if the surface carries no valid text colour or brush, the
  // grid's cell colours are used, then the system window colours.
  const auto* grid = data.m_parent;
  pen = dc.GetTextForeground().IsOk() ? dc.GetTextForeground() : SamplePenColour(grid);
  back = dc.GetBrush().IsOk() ? dc.GetBrush().GetColour() : SampleBackColour(grid);
}

// Text with a button, where the text can be selected but not typed into. The button's click is
// left to the item, which handles it in OnEvent.
class ReadOnlyTextAndButton : public wxPGTextCtrlAndButtonEditor {
 public:
  wxString GetName() const override { return "CxReadOnlyTextAndButton"; }
  wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                const wxSize& size) const override {
    wxPGWindowList list = wxPGTextCtrlAndButtonEditor::CreateControls(grid, property, pos, size);
    // The value changes through the button only.
    if (auto* text = dynamic_cast<wxTextCtrl*>(list.GetPrimary())) text->SetEditable(false);
    return list;
  }
};

}  // namespace

// ---------------------------------------------------------------- samples

void DrawPenStyleSample(wxDC& dc, wxRect& rect, const wxColour& pen, const wxColour& background, int32_t style) {
  // An unknown style returns before anything is painted, so even the background stays as it was.
  if (style < 0 || style > 4) return;
  dc.SetBrush(wxBrush(background));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
  // The rectangle belongs to the caller and is narrowed here, after the background has been filled
  // at full width. The line therefore stops 4 pixels short of the right edge, and callers that
  // need their rectangle pass a copy.
  rect.width -= 4;
  // GDI's patterns: dash, dot, dash-dot, dash-dot-dot.
  static const wxDash kDash[] = {6, 2};
  static const wxDash kDot[] = {1, 1};
  static const wxDash kDashDot[] = {6, 2, 1, 2};
  static const wxDash kDashDotDot[] = {6, 2, 1, 2, 1, 2};
  wxPen line(pen, 1, style == 0 ? wxPENSTYLE_SOLID : wxPENSTYLE_USER_DASH);
  // Butt caps keep each dash at its stated length; projecting caps would run into the one-pixel
  // gaps of the dot pattern.
  line.SetCap(wxCAP_BUTT);
  // wxPen keeps the pointer to the dashes and does not copy them, which is why the arrays are
  // static. The count passed must match the array's length.
  switch (style) {
    case 1: line.SetDashes(2, kDash); break;
    case 2: line.SetDashes(2, kDot); break;
    case 3: line.SetDashes(4, kDashDot); break;
    case 4: line.SetDashes(6, kDashDotDot); break;
    default: break;
  }
  dc.SetPen(line);
  const int y = rect.y + rect.height / 2;
  dc.DrawLine(rect.x, y, rect.x + rect.width, y);
}

// Draws a shaft for every sample and adds the head by number: 1 is an open head, 2 a filled one, 3
// an end bar alone, 4 an open head with the bar, 5 a filled head with the bar. Any other number
// leaves the plain line. Like the pen sample, it narrows the caller's rectangle by 4: x 10 and
// width 64 put the tip at 70 and the back of the head at 54.
void DrawArrowSample(wxDC& dc, wxRect& rect, const wxColour& pen, const wxColour& background, int32_t sample) {
  dc.SetBrush(wxBrush(background));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
  rect.width -= 4;
  const int y = rect.y + rect.height / 2;
  const int tip = rect.x + rect.width;
  dc.SetPen(wxPen(pen, 1));
  dc.DrawLine(rect.x, y, tip, y);
  if (sample < 1 || sample > 5) return;
  const wxPoint head[] = {{tip - 16, y - 4}, {tip, y}, {tip - 16, y + 4}};
  if (sample == 1 || sample == 4) {
    dc.DrawLine(head[0], head[1]);
    dc.DrawLine(head[2], head[1]);
  } else if (sample == 2 || sample == 5) {
    dc.SetBrush(wxBrush(pen));
    dc.DrawPolygon(3, head);
  }
  // DrawLine leaves out its end point, so ending at y + 5 makes the bar cover y - 4 to y + 4, even
  // about the shaft.
  if (sample >= 3) dc.DrawLine(tip, y - 4, tip, y + 5);
}

wxColour SamplePenColour(const wxPropertyGrid* grid) {
  if (grid && grid->GetCellTextColour().IsOk()) return grid->GetCellTextColour();
  return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
}

wxColour SampleBackColour(const wxPropertyGrid* grid) {
  if (grid && grid->GetCellBackgroundColour().IsOk()) return grid->GetCellBackgroundColour();
  return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}

// ---------------------------------------------------------------- values

bool SetItemValueQuietly(wxPGProperty* item, const wxVariant& value) {
  // Refuses a null item and a value whose variant type differs from the one held, such as a string
  // for a long. An item that holds no value yet takes any type. Setting the value on the item
  // directly, not through the grid, is what keeps change events from being sent.
  if (!item) return false;
  const wxVariant current = item->GetValue();
  if (!current.IsNull() && current.GetType() != value.GetType()) return false;
  // An open editor shows the new value; the cell is painted with the batch.
  item->SetValue(value, nullptr, wxPG_SETVAL_REFRESH_EDITOR);
  return true;
}

// Reads the id from an attribute on the item itself. Zero is also the answer for a null item and
// for one that never had an id set, so it cannot tell those cases apart.
int32_t ItemSubId(const wxPGProperty* item) {
  return item ? int32_t(item->GetAttributeAsLong("CxSubId", 0)) : 0;
}

void SetItemSubId(wxPGProperty* item, int32_t subId) {
  if (item) item->SetAttribute("CxSubId", long(subId));
}

const wxPGEditor* ReadOnlyButtonEditor() {
  // The static local registers the editor on the first call only; later calls return the same
  // pointer. The grid library takes ownership of the registered object, so nothing here deletes
  // it.
  static const wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new ReadOnlyTextAndButton, true);
  return editor;
}

// ---------------------------------------------------------------- combo

PropertyCombo::PropertyCombo(const wxString& label, const wxString& name, const std::vector<wxString>& options)
    : wxEnumProperty(label, name) {
  wxPGChoices choices;
  // Each choice's value equals its position, so the item's long value can be used directly as an
  // option index.
  for (size_t i = 0; i < options.size(); ++i) choices.Add(options[i], int(i));
  SetChoices(choices);
  // With no options the value stays null; otherwise the first option is the starting choice.
  if (!options.empty()) wxPGProperty::SetValue(wxVariant(long(0)), nullptr, 0);
}

// An index outside the choices is refused and the present choice stays.
bool PropertyCombo::SetOption(int index) {
  if (index < 0 || index >= int(GetChoices().GetCount())) return false;
  return SetItemValueQuietly(this, wxVariant(long(index)));
}

int PropertyCombo::GetOptionIndex() const { return GetChoiceSelection(); }

// ---------------------------------------------------------------- pen style

PropertyLineStyle::PropertyLineStyle(const wxString& label, const wxString& name, int32_t style)
    : PropertyCombo(label, name, std::vector<wxString>(5)) {
  // The five choices have no text, since OnCustomPaint draws them. A style outside 0 to 4 is
  // refused by SetOption, which leaves the first option chosen by the base constructor.
  SetOption(style);
}

wxSize PropertyLineStyle::OnMeasureImage(int) const { return wxSize(SampleWidth(), wxDefaultCoord); }

void PropertyLineStyle::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& data) {
  // A negative x marks a measuring call, in which the dc must not be used.
  if (rect.x < 0) return;
  // The choice item is the entry being drawn in the drop-down list; it is negative for the value
  // cell, where the current value is drawn instead.
  const int style = data.m_choiceItem >= 0 ? data.m_choiceItem : int(GetValue().GetLong());
  wxColour pen, back;
  SampleColours(dc, data, pen, back);
  wxRect r = rect;
  DrawPenStyleSample(dc, r, pen, back, style);
}

// ---------------------------------------------------------------- arrows

PropertyLineArrow::PropertyLineArrow(int32_t arrowSet, const wxString& label, const wxString& name, int32_t value)
    : PropertyCombo(label, name, std::vector<wxString>(size_t(ArrowOptionCount(arrowSet)))), arrowSet_(arrowSet) {
  // The base is constructed before arrowSet_ is set, so the option count has to come from the
  // parameter. As with the pen styles, a value out of range leaves option 0.
  SetOption(value);
}

wxSize PropertyLineArrow::OnMeasureImage(int) const { return wxSize(SampleWidth(), wxDefaultCoord); }

void PropertyLineArrow::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& data) {
  if (rect.x < 0) return;
  const int option = data.m_choiceItem >= 0 ? data.m_choiceItem : int(GetValue().GetLong());
  // The option is a position within this item's arrow set, not a sample number, so it is checked
  // against that set's count before ArrowSampleOf translates it.
  if (option < 0 || option >= ArrowOptionCount(arrowSet_)) return;
  wxColour pen, back;
  SampleColours(dc, data, pen, back);
  wxRect r = rect;
  DrawArrowSample(dc, r, pen, back, ArrowSampleOf(arrowSet_, option));
}

// ---------------------------------------------------------------- dialog item

PropertyEditDlg::PropertyEditDlg(const wxString& label, const wxString& name, const wxString& text, UINT message)
    : wxStringProperty(label, name, text), message_(message) {}

const wxPGEditor* PropertyEditDlg::DoGetEditorClass() const { return ReadOnlyButtonEditor(); }

// Returning false tells the grid that the click did not change the value; it only posts the
// message.
bool PropertyEditDlg::OnEvent(wxPropertyGrid*, wxWindow*, wxEvent& event) {
  if (event.GetEventType() == wxEVT_BUTTON) PostToGrid();
  return false;
}

bool PropertyEditDlg::PostToGrid() {
  wxPropertyGrid* grid = GetGrid();
  if (!grid) return false;
  // The message carries this item's address, so the item has to stay in existence until the
  // message has been handled. Returns false when the item is not in a grid.
  return PostWindowMessage(grid, message_, reinterpret_cast<uintptr_t>(this), 0);
}

// ---------------------------------------------------------------- colour

PropertyColour::PropertyColour(const wxString& label, const wxString& name, COLORREF colour, COLORREF automatic,
                               int columns)
    : wxPGProperty(label, name), automatic_(automatic & 0xffffff), columns_(columns) {
  // The colour is held as a plain long with the top byte cleared, so equal colours compare equal
  // whatever that byte held.
  wxPGProperty::SetValue(wxVariant(long(colour & 0xffffff)), nullptr, 0);
}

COLORREF PropertyColour::Colour() const { return COLORREF(GetValue().GetLong()) & 0xffffff; }

// Unpacks the bytes in COLORREF order: 0x0080FF reads "RGB(255, 128, 0)". The text is for display
// only, as StringToValue refuses every string.
wxString PropertyColour::ValueToString(wxVariant& value, int) const {
  const COLORREF c = COLORREF(value.GetLong());
  return wxString::Format("RGB(%u, %u, %u)", c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

bool PropertyColour::StringToValue(wxVariant&, const wxString&, int) const { return false; }

const wxPGEditor* PropertyColour::DoGetEditorClass() const { return ReadOnlyButtonEditor(); }

wxSize PropertyColour::OnMeasureImage(int) const { return wxSize(wxPG_CUSTOM_IMAGE_WIDTH, wxDefaultCoord); }

void PropertyColour::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData&) {
  if (rect.x < 0) return;
  dc.SetBrush(wxBrush(FromColorRef(Colour())));
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(rect);
}

bool PropertyColour::OnEvent(wxPropertyGrid*, wxWindow*, wxEvent& event) {
  if (event.GetEventType() == wxEVT_BUTTON) OpenPopup();
  return false;
}

// Opens the colour popup under the item's row and returns without waiting for a choice. The result
// arrives later through the first callback, and the second callback disposes of the popup.
void PropertyColour::OpenPopup() {
  wxPropertyGrid* grid = GetGrid();
  if (!grid) return;
  // The item may be deleted while the popup is open (a rebuild): the pick
  // finds it again by name on a grid that still exists.
  wxWeakRef<wxPropertyGrid> weakGrid(grid);
  const wxString name = GetName();
  // The popup is destroyed once it closes (after its own handler is done).
  auto self = std::make_shared<CMFCColorPopupMenuEx*>(nullptr);
  // Both callbacks need the popup's address, which does not exist until the constructor returns.
  // They share a pointer holder that is filled in straight afterwards.
  auto* popup = new CMFCColorPopupMenuEx(
      grid, CColorButton::DefaultColours(), Colour(), wxString::FromUTF8(lirrak_string("ids_default")),
      wxString::FromUTF8(lirrak_string("ids_colorbutton_other")), columns_, automatic_,
      [weakGrid, name, self](COLORREF c, bool automatic) {
        // A choice closes the popup, as a click outside does.
        if (*self) (*self)->Close();
        if (!weakGrid) return;
        // Deferring the pick lets the popup's handler finish before change events run, since those
        // may rebuild the items. If no colour item has that name by then, the choice is dropped.
        weakGrid->CallAfter([weakGrid, name, c, automatic] {
          if (!weakGrid) return;
          if (auto* item = dynamic_cast<PropertyColour*>(weakGrid->GetPropertyByName(name))) item->Pick(c, automatic);
        });
      },
      [self] {
        // The shared pointer is cleared before the popup is destroyed, so a second call finds null
        // and does not destroy it twice.
        CMFCColorPopupMenuEx* gone = *self;
        *self = nullptr;
        if (gone) gone->CallAfter([gone] { gone->Destroy(); });
      });
  *self = popup;
  const wxRect item = grid->GetPropertyRect(this, this);
  // The row rectangle is in scrolled content coordinates, so it is shifted by the scroll position
  // before being turned into screen coordinates. The popup starts one pixel right of the splitter
  // and just below the row.
  const wxPoint at = grid->CalcScrolledPosition(wxPoint(grid->GetSplitterPosition() + 1, item.GetBottom() + 1));
  popup->Position(grid->ClientToScreen(at), wxSize(0, 0));
  popup->Popup(popup->Bar());
}

void PropertyColour::Pick(COLORREF colour, bool automatic) {
  // When the automatic choice is made, the item's own automatic colour is used and the colour
  // passed in is ignored.
  const COLORREF c = (automatic ? automatic_ : colour) & 0xffffff;
  // Going through the grid validates the value and sends the change events a user edit would. An
  // item outside a grid just stores the colour.
  if (wxPropertyGrid* grid = GetGrid()) grid->ChangePropertyValue(this, wxVariant(long(c)));
  else wxPGProperty::SetValue(wxVariant(long(c)), nullptr, 0);
}

// ---------------------------------------------------------------- font

wxFont FontFromLogFont(const LOGFONTW& f) {
  // The height's magnitude is taken directly as the point size, with no scaling by resolution:
  // both -12 and 12 give 12 points, and 0 gives 1. LogFontFromFont reverses this, so the two must
  // be changed together.
  const int height = f.lfHeight < 0 ? -f.lfHeight : f.lfHeight;
  wxFontInfo info(double(std::max(height, 1)));
  info.FaceName(wxString::FromUTF8(Utf8FromWide(FixedText(f.lfFaceName))));
  wxFont font(info);
  // A weight of 0 means no preference in a LOGFONT and becomes normal; others are limited to the 1
  // to 1000 that wxFont accepts.
  font.SetNumericWeight(f.lfWeight > 0 ? std::clamp<int>(f.lfWeight, 1, 1000) : wxFONTWEIGHT_NORMAL);
  font.SetStyle(f.lfItalic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  font.SetUnderlined(f.lfUnderline != 0);
  font.SetStrikethrough(f.lfStrikeOut != 0);
  return font;
}

LOGFONTW LogFontFromFont(const wxFont& font, const LOGFONTW& base) {
  // Starting from the old record keeps the fields a wxFont has no place for, such as character set
  // and escapement. An invalid font returns the record unchanged.
  LOGFONTW f = base;
  if (!font.IsOk()) return f;
  // Rounds to the nearest whole size, so 11.5 becomes 12 and 11.4 becomes 11, and never goes below
  // 1.
  const int size = std::max(1, int(font.GetFractionalPointSize() + 0.5));
  // The sign says whether the height is the character height; it stays.
  f.lfHeight = base.lfHeight < 0 ? -size : size;
  f.lfWeight = font.GetNumericWeight();
  f.lfItalic = font.GetStyle() != wxFONTSTYLE_NORMAL;
  f.lfUnderline = font.GetUnderlined();
  f.lfStrikeOut = font.GetStrikethrough();
  SetFixedText(f.lfFaceName, WideFromUtf8(font.GetFaceName().ToStdString(wxConvUTF8)));
  return f;
}

wxFontProperty* MakeFontItem(const wxString& label, const wxString& name, const LOGFONTW& font) {
  return new wxFontProperty(label, name, FontFromLogFont(font));
}

LOGFONTW FontItemValue(wxPGProperty* item, const LOGFONTW& base) {
  if (!item) return base;
  wxFont font;
  font << item->GetValue();
  // An item nobody edited gives its record back whole (a font cannot hold
  // every field of the record).
  if (font == FontFromLogFont(base)) return base;
  return LogFontFromFont(font, base);
}

namespace {

// The up and down arrows of a whole-number item, one above the other in the
// height of a grid row (the toolkit's own spin button needs a taller row).
// A click sends a line-up or line-down spin event, as spin buttons do.
class GridArrows : public wxWindow {
 public:
  GridArrows(wxWindow* parent, const wxPoint& pos, const wxSize& size)
      : wxWindow(parent, wxID_ANY, pos, size, wxBORDER_NONE | wxWANTS_CHARS) {
    // This style leaves the background to the paint handler, so Paint must clear the whole client
    // area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetName("GridArrows");
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Step(e.GetY() < GetClientSize().y / 2); });
    // The second press of a quick pair arrives as a double click, not as a button-down. Without
    // this binding, fast clicking would lose every other step.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { Step(e.GetY() < GetClientSize().y / 2); });
  }

 private:
  void Step(bool up) {
    wxSpinEvent e(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
    e.SetEventObject(this);
    // Handlers pushed onto this window see the event first; as a command event it then climbs to
    // the parent if nobody consumes it.
    ProcessWindowEvent(e);
  }
  void Paint() {
    wxPaintDC dc(this);
    const wxSize sz = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(0, sz.y / 2, sz.x, sz.y / 2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
    // Sizes the triangles to fit half the height each, never under 2 pixels. For a 14 by 20 window
    // cx is 7, h is 6 and w is 5; the upper triangle has its base at y 7 and tip at 3, the lower
    // its base at 14 and tip at 18.
    const int cx = sz.x / 2, h = std::max(2, sz.y / 2 - 4), w = std::min(h, std::max(2, sz.x / 2 - 2));
    const int upY = (sz.y / 2 - h / 2) / 2 + 1, downY = sz.y / 2 + (sz.y / 2 - h / 2) / 2 + 1;
    const wxPoint up[3] = {{cx - w, upY + h / 2}, {cx + w, upY + h / 2}, {cx, upY - 1}};
    const wxPoint down[3] = {{cx - w, downY}, {cx + w, downY}, {cx, downY + h / 2 + 1}};
    dc.DrawPolygon(3, up);
    dc.DrawPolygon(3, down);
  }
};

// A text with the arrows beside it. An arrow click, or Up and Down in the
// text, steps the value by one inside the item's Min and Max.
class GridSpinEditor : public wxPGTextCtrlEditor {
 public:
  wxString GetName() const override { return "CxGridSpin"; }
  wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                const wxSize& size) const override {
    const int width = std::max(12, grid->FromDIP(14));
    // The text gives up the arrows' width plus a one-pixel gap: in a cell 100 wide with arrows of
    // 14, the text is 85 wide and the arrows start at offset 86.
    wxPGWindowList list = wxPGTextCtrlEditor::CreateControls(grid, property, pos, wxSize(size.x - width - 1, size.y));
    list.SetSecondary(new GridArrows(grid->GetPanel(), wxPoint(pos.x + size.x - width, pos.y), wxSize(width, size.y)));
    return list;
  }
  bool OnEvent(wxPropertyGrid* grid, wxPGProperty* property, wxWindow* window, wxEvent& event) const override {
    // Up and Down keys are recast as spin events so that keys and arrow clicks share one path.
    // Everything else goes to the plain text editor.
    wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN) {
      const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
      if (key == WXK_UP) type = wxEVT_SPIN_UP;
      if (key == WXK_DOWN) type = wxEVT_SPIN_DOWN;
    }
    if (type != wxEVT_SPIN_UP && type != wxEVT_SPIN_DOWN)
      return wxPGTextCtrlEditor::OnEvent(grid, property, window, event);
    auto* text = dynamic_cast<wxTextCtrl*>(grid->GetEditorControl());
    if (!text) return false;
    long value = 0;
    // Steps from the text as typed, even if it is not yet committed; text that is not a whole
    // number falls back to the item's stored value.
    if (!text->GetValue().ToLong(&value)) value = property->GetValue().GetLong();
    long next = value + (type == wxEVT_SPIN_UP ? 1 : -1);
    const wxVariant min = property->GetAttribute(wxPG_ATTR_MIN), max = property->GetAttribute(wxPG_ATTR_MAX);
    // A missing limit leaves that side open. Typed text beyond a limit is pulled back by the first
    // step: with a maximum of 10, stepping up from 50 gives 51, then 10.
    if (!min.IsNull()) next = std::max(next, min.GetLong());
    if (!max.IsNull()) next = std::min(next, max.GetLong());
    // At a limit the step changes nothing, and false keeps the grid from treating it as an edit.
    if (next == value) return false;
    text->SetValue(wxString::Format("%ld", next));
    // True reports that the editor's content has changed, so that the grid takes the new value
    // from the text.
    return true;
  }
};

}  // namespace

const wxPGEditor* GridSpinEditorClass() {
  static const wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new GridSpinEditor, true);
  return editor;
}

PropertySpinInt::PropertySpinInt(const wxString& label, const wxString& name, long value, long min, long max)
    : wxIntProperty(label, name, value) {
  SetEditor(GridSpinEditorClass());
  // A reversed range collapses to the single value min, so the two limits used in stepping cannot
  // contradict each other.
  if (max < min) max = min;
  SetAttribute(wxPG_ATTR_MIN, min);
  SetAttribute(wxPG_ATTR_MAX, max);
  SetAttribute(wxPG_ATTR_SPINCTRL_STEP, 1L);
}

// Accepts every value, replacing the base class's check against Min and Max. A typed number
// outside the range is therefore kept as entered; the limits act only on steps made with the
// arrows or keys.
bool PropertySpinInt::ValidateValue(wxVariant&, wxPGValidationInfo&) const { return true; }
