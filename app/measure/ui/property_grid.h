#pragma once
// The items of the measurement property grids (the property pane and the
// default-properties page): a fixed list of texts chosen by index, pickers
// that show pen-style and arrow samples instead of text, a read-only text
// whose button asks the grid's owner to open a dialog, and a colour item that
// opens the program's colour popup with Automatic and Other. Values change
// without repainting; a caller changes a batch and refreshes the grid once.
//
// UI thread only.
#include <wx/dc.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include <cstdint>
#include <vector>

#include "app/layers/engine/gdi_types.h"

// Numbered messages a dialog item posts to its grid (wParam the item, which
// the receiver must not touch: it may be gone by then; lParam 0).
inline constexpr UINT kMsgPropertyEditDlg = 0xC201;
inline constexpr UINT kMsgPropertyEditName = 0xC202;

// A line of pen style 0..4 across `rect` at its middle on `background`; the
// rectangle's right edge moves 4 pixels left. Styles above 4 draw nothing.
void DrawPenStyleSample(wxDC& dc, wxRect& rect, const wxColour& pen, const wxColour& background, int32_t style);
// A line with arrow sample 0..5 at its right end (0 plain, 1 open head,
// 2 filled head, 3 bar, 4 open head and bar, 5 filled head and bar).
void DrawArrowSample(wxDC& dc, wxRect& rect, const wxColour& pen, const wxColour& background, int32_t sample);

// The grid's sample colours: its own text and background colours.
wxColour SamplePenColour(const wxPropertyGrid* grid);
wxColour SampleBackColour(const wxPropertyGrid* grid);

// Sets an item's value without repainting it; a value of another type than
// the item's is ignored. Returns true when the item took it.
bool SetItemValueQuietly(wxPGProperty* item, const wxVariant& value);

// The coordinate id of an item (88 x, 89 y, 78 vertex number, 0 others).
int32_t ItemSubId(const wxPGProperty* item);
void SetItemSubId(wxPGProperty* item, int32_t subId);

// A fixed list of texts; its value is the chosen option's index.
class PropertyCombo : public wxEnumProperty {
 public:
  PropertyCombo(const wxString& label, const wxString& name, const std::vector<wxString>& options);
  // Selects option `index` quietly; an index without an option changes
  // nothing (false).
  bool SetOption(int index);
  // The option shown, or -1.
  int GetOptionIndex() const;
};

// A pen-style picker: options 0..4 drawn as line samples.
class PropertyLineStyle : public PropertyCombo {
 public:
  PropertyLineStyle(const wxString& label, const wxString& name, int32_t style);
  wxSize OnMeasureImage(int item) const override;
  void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintdata) override;
};

// An arrow picker of one set (0 full, 1 heads only, 2 none or head).
class PropertyLineArrow : public PropertyCombo {
 public:
  PropertyLineArrow(int32_t arrowSet, const wxString& label, const wxString& name, int32_t value);
  int32_t ArrowSet() const { return arrowSet_; }
  wxSize OnMeasureImage(int item) const override;
  void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintdata) override;

 private:
  int32_t arrowSet_;
};

// A read-only text with a button that posts `message` to the grid.
class PropertyEditDlg : public wxStringProperty {
 public:
  PropertyEditDlg(const wxString& label, const wxString& name, const wxString& text, UINT message);
  UINT Message() const { return message_; }
  const wxPGEditor* DoGetEditorClass() const override;
  bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override;
  // What the button does: post the message to the grid (false without one).
  bool PostToGrid();

 private:
  UINT message_;
};

// A colour (0x00BBGGRR in a long) shown as a swatch and its RGB text; the
// button opens the colour popup with an Automatic choice (the automatic
// colour) and Other (the colour dialog).
class PropertyColour : public wxPGProperty {
 public:
  PropertyColour(const wxString& label, const wxString& name, COLORREF colour, COLORREF automatic, int columns);
  COLORREF Colour() const;
  COLORREF Automatic() const { return automatic_; }
  wxString ValueToString(wxVariant& value, int flags = 0) const override;
  bool StringToValue(wxVariant& variant, const wxString& text, int flags = 0) const override;
  const wxPGEditor* DoGetEditorClass() const override;
  wxSize OnMeasureImage(int item) const override;
  void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintdata) override;
  bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override;
  // Opens the popup below the item; a pick changes the value as an edit.
  void OpenPopup();
  // A choice from the popup (as the popup reports it): the automatic choice
  // takes the automatic colour. Sends the grid's changed event.
  void Pick(COLORREF colour, bool automatic);

 private:
  COLORREF automatic_;
  int columns_;
};

// A font item over the wide font record: height, weight, italic, underline,
// strike-out and face follow the font chosen, the rest of the record stays.
wxFont FontFromLogFont(const LOGFONTW& font);
LOGFONTW LogFontFromFont(const wxFont& font, const LOGFONTW& base);
wxFontProperty* MakeFontItem(const wxString& label, const wxString& name, const LOGFONTW& font);
LOGFONTW FontItemValue(wxPGProperty* item, const LOGFONTW& base);

// Registers the read-only text-and-button editor once.
const wxPGEditor* ReadOnlyButtonEditor();

// A whole number with arrows that step it inside [min, max]. Typed
// values are not refused by the grid: the owner clamps them when it applies
// the edit and writes the clamped value back, so no toolkit message shows.
// The editor of whole-number items (a text with up and down arrows),
// registered once.
const wxPGEditor* GridSpinEditorClass();

class PropertySpinInt : public wxIntProperty {
 public:
  PropertySpinInt(const wxString& label, const wxString& name, long value, long min, long max);
  bool ValidateValue(wxVariant& value, wxPGValidationInfo& info) const override;
};
