// The Ruler, Cursor, Print and Batch Record pages of the preferences.
#include "app/shell/ui/preference_pages.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/dcclient.h>
#include <wx/fontdlg.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/process/ui/screen_metrics.h"
#include "app/shell/ui/buddy_spin.h"
#include "app/shell/ui/colour_controls.h"
#include "app/shell/ui/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

// The automatic colour of both colour buttons on the Ruler page.
constexpr COLORREF kRed = RGB(255, 0, 0);
// Messages to the windows under the main frame when grids or crosses change.
constexpr UINT kRulerSettingsChanged = 1228;
constexpr UINT kCursorSettingsChanged = 1229;

// Adds one row to a two-column grid: the label goes in first, then the choice, and that order puts
// them side by side. The label's window name is derived from the choice's, so "mode" gives
// "mode_label". The selection has to be an index into keys, whose order fixes what each index
// means.
wxChoice* AddChoice(wxWindow* parent, wxSizer* grid, int id, const char* label, const char* name,
                    std::initializer_list<const char*> keys, int selection) {
  auto* text = new wxStaticText(parent, wxID_ANY, label);
  text->SetName(std::string(name) + "_label");
  grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  auto* choice = new wxChoice(parent, id);
  choice->SetName(name);
  for (const char* key : keys) choice->Append(PrefText(key));
  choice->SetSelection(selection);
  grid->Add(choice, 1, wxEXPAND);
  return choice;
}

// The colour a colour button stands for: its automatic colour when set to
// automatic.
COLORREF ButtonColour(const CColorButton* b) {
  // Undoes ShowColour, so the settings receive a real colour and not the automatic marker. A
  // stored red shows as automatic on a button whose automatic colour is red, and comes back from
  // here as red.
  return b->GetColor() == kDefaultColorRef ? b->GetAutomaticColor() : b->GetColor();
}

// A colour equal to the automatic one shows as "automatic".
void ShowColour(CColorButton* b, COLORREF c) { b->SetColor(c == b->GetAutomaticColor() ? kDefaultColorRef : c); }

// The order matters: the Cursor page selects the stored value plus one, so -1 is the "none" entry,
// 0 is "single" and 5 is the last of the seven.
std::initializer_list<const char*> kCrossKeys = {
    "ids_corvalux_cross_none", "ids_corvalux_cross_single", "ids_corvalux_cross_1", "ids_corvalux_cross_3",
    "ids_corvalux_cross_5",    "ids_corvalux_cross_7",      "ids_corvalux_cross_9"};

int32_t g_layerCursorShape = 0;

}  // namespace

// The text is decoded as UTF-8 explicitly, so it does not depend on the current locale.
wxString PrefText(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

int32_t LayerCursorShape() { return g_layerCursorShape; }
// The range matches the three entries of the Cursor page's shape list, whose index is used as the
// value. A list without a selection reports -1, which becomes 0.
void SetLayerCursorShape(int32_t shape) { g_layerCursorShape = std::clamp(shape, 0, 2); }

// ---------------------------------------------------------------- Ruler

CRulerPage::CRulerPage(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kRuler, "IDD_RULER"), ctx_(ctx) {
  // The controls are filled from the live settings, not read from the profile again. Changes stay
  // in the controls until Apply.
  const AppSettings& s = *ctx_.settings;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* gridBox = new wxStaticBoxSizer(wxVERTICAL, this, "Grid");
  gridBox->GetStaticBox()->SetName("grid_group");
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  rows->AddGrowableCol(1);
  mode_ = AddChoice(gridBox->GetStaticBox(), rows, 1147, "Style:", "mode",
                    {"ids_corvalux_guid_no", "ids_corvalux_guid_auto", "ids_corvalux_guid_manual"}, s.grid);
  style_ = AddChoice(gridBox->GetStaticBox(), rows, 1143, "Line Style:", "linestyle",
                     {"ids_linestyle_solid", "ids_linestyle_dash", "ids_linestyle_dot", "ids_linestyle_dashdot"},
                     s.gridStyle);
  auto* colourLabel = new wxStaticText(gridBox->GetStaticBox(), wxID_ANY, "Line Color:");
  colourLabel->SetName("colour_label");
  rows->Add(colourLabel, 0, wxALIGN_CENTER_VERTICAL);
  grid_ = new CColorButton(gridBox->GetStaticBox(), 1092, kRed);
  grid_->SetName("colour");
  ShowColour(grid_, s.clrGrid);
  rows->Add(grid_, 0);
  gridBox->Add(rows, 0, wxEXPAND | wxALL, 8);
  top->Add(gridBox, 0, wxEXPAND | wxALL, 8);
  // The reticle colour of the astronomy edition's live view.
  if (ctx_.astronomy) {
    // Built for the astronomy edition only, which is why Apply tests reticle_ before reading it.
    auto* reticleBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Reticule");
    reticleBox->GetStaticBox()->SetName("reticle_group");
    auto* label = new wxStaticText(reticleBox->GetStaticBox(), 1182, "Line Color:");
    label->SetName("reticle_label");
    reticleBox->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 8);
    reticle_ = new CColorButton(reticleBox->GetStaticBox(), 1101, kRed);
    reticle_->SetName("reticle");
    ShowColour(reticle_, s.clrReticule);
    reticleBox->Add(reticle_, 0, wxALL, 8);
    top->Add(reticleBox, 0, wxEXPAND | wxALL, 8);
  }
  SetSizer(top);
  lirrak_dialog(this, "IDD_RULER");
  // Setting a selection from code sends no choice event, so the first enabling has to be done by
  // hand.
  UpdateEnabling();
  mode_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    UpdateEnabling();
    SetModified();
  });
  style_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
  // Bound on the page and not on a button: colour picker events are command events and climb to
  // the parent, so one handler serves both the grid and the reticle colour.
  Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) { SetModified(); });
}

void CRulerPage::UpdateEnabling() {
  // Index 0 is the "no grid" mode, where line style and colour have no effect to set. Their values
  // are kept while disabled, and Apply still saves them.
  const bool on = mode_->GetSelection() != 0;
  style_->Enable(on);
  grid_->Enable(on);
}

bool CRulerPage::Apply() {
  AppSettings& s = *ctx_.settings;
  s.clrGrid = ButtonColour(grid_);
  // The list index is the stored value. The clamp also turns the -1 of an empty selection into 0.
  s.grid = std::clamp(mode_->GetSelection(), 0, 2);
  s.gridStyle = std::clamp(style_->GetSelection(), 0, 3);
  // The profile takes signed 32-bit integers, so the colour is cast on its way out.
  ctx_.profile.WriteInt("Ruler", "clrGrid", static_cast<int32_t>(s.clrGrid));
  ctx_.profile.WriteInt("Ruler", "Grid", s.grid);
  ctx_.profile.WriteInt("Ruler", "GridStyle", s.gridStyle);
  if (ctx_.astronomy && reticle_) {
    s.clrReticule = ButtonColour(reticle_);
    ctx_.profile.WriteInt("Ruler", "clrReticule", static_cast<int32_t>(s.clrReticule));
  }
  // Sent last, when the settings already hold the new values, so that a window reading them on
  // this message does not get the old ones.
  if (ctx_.mainWindow) BroadcastWindowMessage(ctx_.mainWindow, kRulerSettingsChanged, 0, 0);
  return true;
}

// ---------------------------------------------------------------- Cursor

CCursorPage::CCursorPage(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kCursor, "IDD_CURSOR"), ctx_(ctx) {
  const AppSettings& s = *ctx_.settings;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* crossBox = new wxStaticBoxSizer(wxVERTICAL, this, "Cross");
  crossBox->GetStaticBox()->SetName("cross_group");
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  rows->AddGrowableCol(1);
  // The stored cross value starts at -1 for "none" while list indexes start at 0, hence the plus
  // one. A value of 1 selects index 2, "ids_corvalux_cross_1".
  horz_ = AddChoice(crossBox->GetStaticBox(), rows, 1143, "Horizontal:", "horizontal", kCrossKeys, s.mouseHorz + 1);
  vert_ = AddChoice(crossBox->GetStaticBox(), rows, 1147, "Vertical:", "vertical", kCrossKeys, s.mouseVert + 1);
  crossBox->Add(rows, 0, wxEXPAND | wxALL, 8);
  top->Add(crossBox, 0, wxEXPAND | wxALL, 8);
  auto* cursorBox = new wxStaticBoxSizer(wxVERTICAL, this, "Cursor");
  cursorBox->GetStaticBox()->SetName("cursor_group");
  shape_ = new wxChoice(cursorBox->GetStaticBox(), 1152);
  shape_->SetName("shape");
  for (const char* key : {"ids_corvalux_cursor_cross", "ids_corvalux_cursor_point", "ids_corvalux_cursor_null"})
    shape_->Append(PrefText(key));
  // The shape comes from the value held in this file and not from the settings; it needs no shift,
  // since its values start at 0.
  shape_->SetSelection(LayerCursorShape());
  cursorBox->Add(shape_, 0, wxEXPAND | wxALL, 8);
  top->Add(cursorBox, 0, wxEXPAND | wxALL, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_CURSOR");
  for (wxChoice* c : {horz_, vert_, shape_}) c->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
}

bool CCursorPage::Apply() {
  AppSettings& s = *ctx_.settings;
  // CrossValueFromSelection has to undo the plus one applied in the constructor; change the two
  // together.
  s.mouseHorz = CrossValueFromSelection(horz_->GetSelection());
  s.mouseVert = CrossValueFromSelection(vert_->GetSelection());
  ctx_.profile.WriteInt("imgMouse", "horz", s.mouseHorz);
  ctx_.profile.WriteInt("imgMouse", "vert", s.mouseVert);
  // Set before the broadcast below, so that windows answering the message find the new shape as
  // well as the new crosses.
  SetLayerCursorShape(shape_->GetSelection());
  if (ctx_.mainWindow) BroadcastWindowMessage(ctx_.mainWindow, kCursorSettingsChanged, 0, 0);
  return true;
}

// ---------------------------------------------------------------- Print

namespace {

// The font preview: "face Npt" in that font, centred.
class FontPreview : public wxWindow {
 public:
  // Gets its font and text from the page at each paint, so a Refresh is enough to show a change.
  // The page is also its parent, so page_ is a plain pointer that owns nothing. A width of -1
  // leaves the width to the sizer.
  FontPreview(CPrnPage* page, wxWindow* parent) : wxWindow(parent, 1068, wxDefaultPosition, parent->FromDIP(wxSize(-1, 48)), wxBORDER_SUNKEN), page_(page) {
    SetName("preview");
    // With this style the toolkit does not erase the background, so the paint handler has to clear
    // the whole area before drawing.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetBackground(wxBrush(GetBackgroundColour()));
      dc.Clear();
      dc.SetFont(page_->PrintFont());
      dc.SetTextForeground(GetForegroundColour());
      const wxString text = page_->PreviewText();
      const wxSize extent = dc.GetTextExtent(text);
      const wxSize size = GetClientSize();
      // Half of the free space goes to each side: text 80 wide in a client width of 200 starts at
      // 60. Text wider than the window gets a negative start and is cut equally at both ends.
      dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
    });
  }

 private:
  CPrnPage* page_;
};

}  // namespace

CPrnPage::CPrnPage(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kPrn, "IDD_PRN"), ctx_(ctx) {
  const PrintSettings& pr = ctx_.settings->print;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  rows->AddGrowableCol(1);
  // Makes one labelled text row and returns the edit control, so that the caller can keep it for
  // Apply. It captures by reference and is used only within this constructor.
  auto addEdit = [&](int id, const char* label, const char* name, const std::string& value) {
    auto* text = new wxStaticText(this, wxID_ANY, label);
    text->SetName(std::string(name) + "_label");
    rows->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(this, id, wxString::FromUTF8(value));
    edit->SetName(name);
    rows->Add(edit, 1, wxEXPAND);
    return edit;
  };
  header_ = addEdit(1043, "Page Header:", "header", pr.header);
  footer_ = addEdit(1046, "Page Footer:", "footer", pr.footer);
  top->Add(rows, 0, wxEXPAND | wxALL, 8);
  items_ = new wxCheckBox(this, 1053, "Print the measurement items");
  items_->SetName("items");
  items_->SetValue(pr.prnItem != 0);
  top->Add(items_, 0, wxALL, 8);
  table_ = new wxCheckBox(this, 1059, "Print the measurement table");
  table_->SetName("table");
  table_->SetValue(pr.prnTable != 0);
  top->Add(table_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  auto* usageRow = new wxFlexGridSizer(2, 6, 8);
  // Clamped because the stored number is used directly as an index into three entries.
  usage_ = AddChoice(this, usageRow, 1063, "Page Usage:", "usage",
                     {"ids_corvalux_prn_always", "ids_auto", "ids_corvalux_prn_dont"}, std::clamp(pr.prnStyle, 0, 2));
  top->Add(usageRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  auto* fontRow = new wxBoxSizer(wxHORIZONTAL);
  preview_ = new FontPreview(this, this);
  fontRow->Add(preview_, 1, wxEXPAND | wxRIGHT, 8);
  auto* fontButton = new wxButton(this, 1074, "Font...");
  fontButton->SetName("font");
  fontRow->Add(fontButton, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(fontRow, 0, wxEXPAND | wxALL, 8);
  SetSizer(top);
  // Called once preview_ exists, so the first font goes through the same path as a font chosen
  // later.
  SetPrintFont(wxString::FromUTF8(pr.fontName), pr.fontSize);
  lirrak_dialog(this, "IDD_PRN");
  // The page usage matters only when the table is printed. SetValue sends no checkbox event, so
  // the starting state is set here and the handler below keeps it in step.
  usage_->Enable(table_->GetValue());
  // The handlers are bound after the controls have their stored values, so filling the page does
  // not mark it as modified.
  header_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
  footer_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
  usage_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
  items_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
  table_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    SetModified();
    usage_->Enable(table_->GetValue());
  });
  fontButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFont(); });
}

void CPrnPage::SetPrintFont(const wxString& face, int32_t height) {
  face_ = face;
  // The height is kept with its sign, since that is what Apply compares and stores; only the font
  // made below uses its magnitude.
  fontHeight_ = height;
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (!face.empty()) font.SetFaceName(face);
  // Either sign is accepted as a pixel height: -16 and 16 both give a 16 pixel font. Zero keeps
  // the size of the system's GUI font, just as an empty face keeps its face. The width of 0 in
  // SetPixelSize leaves the character width to the toolkit.
  const int magnitude = height < 0 ? -height : height;
  if (magnitude > 0) font.SetPixelSize(wxSize(0, magnitude));
  font_ = font;
  if (preview_) preview_->Refresh();
}

wxString CPrnPage::PreviewText() const {
  // Keep this call ahead of the use of ScreenDpiY in the next statement.
  ScreenDpi();
  return wxString::FromUTF8(PrintFontPreviewText(face_.utf8_string(), fontHeight_, ScreenDpiY));
}

void CPrnPage::OnFont() {
  // Fonts on this system do not depend on the printer, so the dialog runs
  // without a printer context.
  wxFontData data;
  data.SetInitialFont(font_);
  // Only the face and the height are taken from the dialog, so effects such as colour or underline
  // would be lost.
  data.EnableEffects(false);
  wxFontDialog dlg(this, data);
  if (dlg.ShowModal() != wxID_OK) return;
  const wxFont chosen = dlg.GetFontData().GetChosenFont();
  if (!chosen.IsOk()) return;
  ScreenDpi();
  // The pixel height is preferred; the point size is converted only when the font reports no
  // positive pixel height.
  const int pixels = chosen.GetPixelSize().GetHeight() > 0 ? chosen.GetPixelSize().GetHeight()
                                                            : FontHeightFromPoints(chosen.GetPointSize());
  // Stored as a negative height, so a font 16 pixels high becomes -16, and SetPrintFont takes the
  // magnitude again. Cancelling or an invalid font returns earlier and leaves the old font in
  // place.
  SetPrintFont(chosen.GetFaceName(), -pixels);
  SetModified();
}

bool CPrnPage::Apply() {
  PrintSettings& pr = ctx_.settings->print;
  const AppProfile& p = ctx_.profile;
  const std::string header = header_->GetValue().utf8_string();
  const std::string footer = footer_->GetValue().utf8_string();
  // Each value is compared with the live setting and written only when it differs, so applying an
  // untouched page leaves those profile entries alone.
  if (header != pr.header) {
    pr.header = header;
    p.WriteString("PrintPage", "Header", header);
  }
  if (footer != pr.footer) {
    pr.footer = footer;
    p.WriteString("PrintPage", "Footer", footer);
  }
  // The stored number is reduced to a yes or no before the comparison: a stored 2 with the box
  // ticked counts as unchanged and stays 2.
  if (items_->GetValue() != (pr.prnItem != 0)) {
    pr.prnItem = items_->GetValue() ? 1 : 0;
    p.WriteInt("PrintPage", "PrnItem", pr.prnItem);
  }
  if (table_->GetValue() != (pr.prnTable != 0)) {
    pr.prnTable = table_->GetValue() ? 1 : 0;
    p.WriteInt("PrintPage", "PrnTable", pr.prnTable);
  }
  // Compared with the stored number before clamping. A stored 5 was shown as entry 2, so the two
  // differ here and 2 is written even though the user changed nothing.
  if (usage_->GetSelection() != pr.prnStyle) {
    pr.prnStyle = std::clamp(usage_->GetSelection(), 0, 2);
    p.WriteInt("PrintPage", "PrnStyle", pr.prnStyle);
  }
  const std::string face = face_.utf8_string();
  // Face and height describe one font, so a change in either writes both.
  if (face != pr.fontName || fontHeight_ != pr.fontSize) {
    pr.fontName = face;
    pr.fontSize = fontHeight_;
    p.WriteString("PrintPage", "FontName", face);
    p.WriteInt("PrintPage", "FontSize", fontHeight_);
  }
  return true;
}

// ---------------------------------------------------------------- Batch Record

CBatchRecordDlg::CBatchRecordDlg(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kBatchRecord, "IDD_BATCHRECORD"), ctx_(ctx) {
  // Read from the profile each time the page is made; unlike the other pages here, this one does
  // not use the live settings.
  const BatchRecordValues v = ReadBatchRecord(ctx_.profile);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  // Makes a row with a text field and a spin button tied to it. The range lo to hi is given to the
  // spin button only; typed text is not limited here and is checked in Apply.
  auto addEdit = [&](int id, int spinId, const char* label, const char* name, unsigned value, int lo, int hi) {
    auto* text = new wxStaticText(this, wxID_ANY, label);
    text->SetName(std::string(name) + "_label");
    rows->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* edit = new wxTextCtrl(this, id, wxString::Format("%u", value));
    edit->SetName(name);
    row->Add(edit, 0);
    auto* spin = new CBuddySpin(this, spinId, edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    spin->SetRange(lo, hi);
    row->Add(spin, 0, wxEXPAND);
    rows->Add(row, 0);
    return edit;
  };
  number_ = addEdit(1086, 1498, "Number of videos:", "number", static_cast<unsigned>(v.number), kBatchNumberMin,
                    kBatchNumberMax);
  interval_ = addEdit(1089, 1114, "Time inteval (Second(s)):", "interval", v.interval, 0,
                      static_cast<int>(kBatchIntervalMax));
  top->Add(rows, 0, wxALL, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_BATCHRECORD");
  // Bound after the spin buttons are attached and their ranges set, so text changes made during
  // set-up do not mark the page as modified.
  number_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
  interval_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
}

bool CBatchRecordDlg::Apply() {
  // Both texts are checked together before anything is stored. In the result, field 0 means that
  // both passed, 1 points to the number of videos, and any other value to the interval.
  const BatchRecordCheck check = CheckBatchRecord(number_->GetValue().utf8_string(), interval_->GetValue().utf8_string());
  if (check.field != 0) {
    wxTextCtrl* edit = check.field == 1 ? number_ : interval_;
    // The offending text is focused and selected before the message appears, so it can be typed
    // over once the message is closed.
    edit->SetFocus();
    edit->SelectAll();
    ShowMessageBox(this, PrefText(check.messageKey), wxString::FromUTF8(ctx_.appName), MB_ICONINFORMATION);
    return false;
  }
  // Reached only when both fields passed, so a rejected entry leaves the earlier pair in the
  // profile untouched.
  WriteBatchRecord(ctx_.profile, check.values);
  return true;
}
