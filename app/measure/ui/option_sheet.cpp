/*
 * Builds the measurement options: six pages in a list book, whose edits wait in controls or
 * working models until OK or Apply. A change calls SetModified, which climbs to the sheet and
 * refreshes its Apply button. ApplyPages then applies the pages that have been shown, in page
 * order, and stops at the first that refuses. The unit and column pages refill their lists from
 * their models after a change, while the Add Unit dialog checks its input before the unit page
 * takes it.
 */
#include "app/measure/ui/option_sheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>

#include "app/layers/engine/layer_defaults.h"
#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/unit_table.h"
#include "app/measure/ui/default_properties_page.h"
#include "app/measure/ui/measure_pane.h"
#include "app/measure/ui/measure_ui.h"
#include "app/controls/colour_controls.h"
#include "app/controls/ok_cancel_row.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

// A COLORREF holds red in its lowest byte, so this is pure red.
constexpr COLORREF kRed = 0x0000ff;

int Dpi(wxWindow* w, int n) { return w->FromDIP(n); }

// Two images for lists with check boxes: 0 clear, 1 ticked, drawn by the
// generic renderer (the native one draws only into windows).
wxImageList* MakeCheckImages(wxWindow* window) {
  const wxSize size = wxRendererNative::GetGeneric().GetCheckBoxSize(window);
  auto* images = new wxImageList(size.x, size.y, true);
  for (int ticked = 0; ticked < 2; ++ticked) {
    wxBitmap bitmap(size.x, size.y);
    {
      // The inner block ends the DC, which releases the bitmap, before the bitmap goes into the
      // image list.
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      wxRendererNative::GetGeneric().DrawCheckBox(window, dc, wxRect(size), ticked ? int(wxCONTROL_CHECKED) : 0);
    }
    images->Add(bitmap);
  }
  // Ownership passes to the caller. SetImageList does not take it, so each page that uses these
  // images deletes them in its destructor.
  return images;
}

// The column of a point of the list's rows (x in the rows' window).
int ColumnAt(wxListCtrl* list, int x) {
  int left = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    left += list->GetColumnWidth(c);
    if (x < left) return c;
  }
  return -1;
}

// Row clicks of a report list with the x of the click in the rows' window
// (the rows live in a child window of the list).
void BindRowClicks(wxListCtrl* list, std::function<void(long row, int x)> onClick) {
  // The second press of a quick pair arrives as a double click.
  for (wxWindow* child : list->GetChildren()) {
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK}) {
      // The handler holds its own copy of onClick, so the caller's function object need not
      // outlive the call.
      child->Bind(type, [list, onClick](wxMouseEvent& e) {
        int flags = 0;
        const long row = list->HitTest(e.GetPosition(), flags);
        // Lets the list go on with its own handling of the press, such as selecting the row.
        e.Skip();
        // A press beside or below the rows hits none and is not reported.
        if (row >= 0) onClick(row, e.GetPosition().x);
      });
    }
  }
}

wxCheckBox* AddCheck(wxWindow* parent, wxSizer* sizer, int id, const char* text, bool value) {
  auto* box = new wxCheckBox(parent, id, text);
  // SetValue raises no check box event, so setting the first value does not mark a page as
  // modified.
  box->SetValue(value);
  sizer->Add(box, 0, wxALL, 4);
  return box;
}

}  // namespace

// ---------------------------------------------------------------- pages

MeasureOptionPage::MeasureOptionPage(wxWindow* parent, const char* titleKey)
    : wxPanel(parent, wxID_ANY), titleKey_(titleKey) {}

// The page's parent is the book, so the search climbs until it finds the sheet. The flag is stored
// first because UpdateApply reads it from every page. Outside a sheet only the flag changes.
void MeasureOptionPage::SetModified(bool modified) {
  modified_ = modified;
  for (wxWindow* w = GetParent(); w; w = w->GetParent())
    if (auto* sheet = dynamic_cast<CDefOptionSheet*>(w)) {
      sheet->UpdateApply();
      break;
    }
}

CGeneralPage::CGeneralPage(wxWindow* parent) : MeasureOptionPage(parent, "ids_layerdll_general") {
  SetName("IDD_GENERAL");
  const GeneralOptions o = CurrentGeneralOptions();
  auto* grid = new wxFlexGridSizer(2, 8, 8);
  grid->Add(new wxStaticText(this, wxID_ANY, "The calculation results keep:"), 0, wxALIGN_CENTER_VERTICAL);
  decimals_ = new wxChoice(this, 1143);
  // The entries run from 0 to 6, so an entry's index is the number of decimals and Apply can store
  // the selection as it is.
  for (int i = 0; i <= 6; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "ids_layerdll_decimal%d", i);
    decimals_->Append(MeasureText(key));
  }
  // A stored value out of range picks the nearest entry, for example 9 shows as 6.
  decimals_->SetSelection(std::clamp(o.decimals, 0, 6));
  grid->Add(decimals_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Label font size:"), 0, wxALIGN_CENTER_VERTICAL);
  fontSize_ = new wxSpinCtrl(this, 1039, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                             kLabelFontMin, kLabelFontMax, std::clamp(o.labelFontSize, kLabelFontMin, kLabelFontMax));
  grid->Add(fontSize_, 0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Label color:"), 0, wxALIGN_CENTER_VERTICAL);
  colour_ = new CColorButton(this, 1071, kRed, 10);
  // Red is the automatic choice.
  colour_->SetColor(o.labelColor == kRed ? static_cast<COLORREF>(-1) : o.labelColor);
  grid->Add(colour_, 0);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxALL, 10);
  withUnit_ = AddCheck(this, top, 1066, "Dimensions with unit", o.sizeWithUnit);
  withName_ = AddCheck(this, top, 1172, "Label with name", o.labelWithName);
  SetSizer(top);
  lirrak_dialog(this, "IDD_GENERAL");
  // The handlers are bound after the controls have their first values, so building the page does
  // not mark it as modified.
  decimals_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
  fontSize_->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { SetModified(); });
  // Typing in the field counts as a change too, not only the arrows.
  fontSize_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
  Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) { SetModified(); });
  // Check box events travel up to the parent, so one handler on the page serves both boxes.
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
}

bool CGeneralPage::Apply() {
  GeneralOptions o;
  o.decimals = decimals_->GetSelection();
  o.labelFontSize = fontSize_->GetValue();
  const COLORREF c = colour_->GetColor();
  // The automatic choice is stored as red, the reverse of the constructor. Red picked by hand is
  // stored the same way and shows as automatic when the page is next built.
  o.labelColor = c == static_cast<COLORREF>(-1) ? kRed : c;
  o.sizeWithUnit = withUnit_->GetValue();
  o.labelWithName = withName_->GetValue();
  ApplyGeneralOptions(o);
  // Comes after the options are stored, so that the views draw with the new values.
  RedrawAllLayerViews();
  return true;
}

// ---------------------------------------------------------------- length units

CUnitPage::CUnitPage(wxWindow* parent) : MeasureOptionPage(parent, "ids_layerdll_lengthunit"), model_(UnitTable) {
  SetName("IDD_UNIT");
  auto* top = new wxBoxSizer(wxVERTICAL);
  list_ = new wxListCtrl(this, 1136, wxDefaultPosition, wxSize(Dpi(this, 420), Dpi(this, 260)),
                         wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
  checks_ = MakeCheckImages(this);
  list_->SetImageList(checks_, wxIMAGE_LIST_SMALL);
  const struct {
    wxListColumnFormat format;
    int width;
  } columns[] = {{wxLIST_FORMAT_LEFT, 120}, {wxLIST_FORMAT_CENTRE, 70}, {wxLIST_FORMAT_CENTRE, 56},
                 {wxLIST_FORMAT_CENTRE, 70}, {wxLIST_FORMAT_CENTRE, 80}};
  for (int c = 0; c < 5; ++c) {
    char key[32];
    std::snprintf(key, sizeof key, "ids_layerdll_unit%d", c);
    list_->AppendColumn(MeasureText(key), columns[c].format, Dpi(this, columns[c].width));
  }
  top->Add(list_, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* add = new wxButton(this, 1092, "Add...");
  delete_ = new wxButton(this, 1101, "Delete");
  buttons->Add(add, 0, wxRIGHT, 6);
  buttons->Add(delete_);
  top->Add(buttons, 0, wxALL, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_UNIT");
  Fill();
  delete_->Enable(false);
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateDelete(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateDelete(); });
  // Only a click in column 1, which holds the tick, makes a unit the current one; elsewhere a
  // click just selects the row.
  BindRowClicks(list_, [this](long row, int x) {
    if (ColumnAt(list_, x) == 1) ClickCurrent(static_cast<int>(row));
  });
}

CUnitPage::~CUnitPage() { delete checks_; }

// Draws the working table of the model and not UnitTable, so changes that are not yet applied show
// up. Deleting the items also drops the selection, which is why the Delete button is updated at
// the end.
void CUnitPage::Fill() {
  list_->DeleteAllItems();
  const UnitTableData& t = model_.Work();
  for (int i = 0; i < model_.Rows(); ++i) {
    const UnitSlot& u = t.slots[i];
    const long item = list_->InsertItem(i, wxString::FromUTF8(UnitText(u.name)), -1);
    list_->SetItem(item, 1, wxString(), i == t.current ? 1 : 0);
    const std::string symbol = UnitText(u.symbol);
    // A unit without a symbol shows its abbreviation instead.
    list_->SetItem(item, 2, wxString::FromUTF8(symbol.empty() ? UnitText(u.abbreviation) : symbol));
    list_->SetItem(item, 3, MeasureText(u.system ? "ids_layerdll_sysunit" : "ids_layerdll_userunit"));
    // A factor that is not positive shows as NA. The others use the short form: 25.4 reads 25.4,
    // and 0.000001 reads 1e-06.
    list_->SetItem(item, 4, u.factor > 0 ? wxString::Format("%g", u.factor) : wxString("NA"));
  }
  UpdateDelete();
}

void CUnitPage::UpdateDelete() {
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  // Without a selection the row is -1 and goes to the model as such; CanDelete decides for that
  // case too.
  delete_->Enable(model_.CanDelete(static_cast<int>(row)));
}

void CUnitPage::ClickCurrent(int row) {
  // When the model refuses, nothing has changed, so the page is neither refilled nor marked.
  if (!model_.SetCurrent(row)) return;
  Fill();
  SetModified();
}

// Takes values that the dialog has already checked, so a refusal by the model is reported as too
// many units, and the list and the modified flag stay as they are.
void CUnitPage::AddUnit(const std::string& name, const std::string& symbol, double scale) {
  if (!model_.Add(name, symbol, scale)) {
    MeasureMessage(this, MeasureText("ids_layerdll_toomanyunit"), MB_ICONINFORMATION);
    return;
  }
  Fill();
  SetModified();
}

void CUnitPage::OnAdd() {
  // The dialog gets the working table, so units added earlier on this page but not yet applied
  // count in its checks.
  CAddunitDlg dialog(this, model_.Work());
  if (dialog.ShowModal() != wxID_OK) return;
  AddUnit(dialog.Result().name, dialog.Result().symbol, dialog.Result().scale);
}

void CUnitPage::OnDelete() {
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (!model_.Delete(static_cast<int>(row))) return;
  delete_->Enable(false);
  Fill();
  SetModified();
}

bool CUnitPage::Apply() {
  // When ApplyTo returns false no change is announced, but the page still counts as applied and
  // the sheet may close.
  if (!model_.ApplyTo(UnitTable)) return true;
  AnnounceUnitTableChange();
  return true;
}

// ---------------------------------------------------------------- Add Unit

CAddunitDlg::CAddunitDlg(wxWindow* parent, const UnitTableData& existing)
    : wxDialog(parent, wxID_ANY, "Add Unit"), existing_(existing) {
  SetName("IDD_ADDUNIT");
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Name:"), 0, wxALIGN_CENTER_VERTICAL);
  name_ = new wxTextCtrl(this, 1039, wxString(), wxDefaultPosition, wxSize(Dpi(this, 220), -1));
  name_->SetMaxLength(64);
  grid->Add(name_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Scale:"), 0, wxALIGN_CENTER_VERTICAL);
  scale_ = new wxTextCtrl(this, 1041);
  grid->Add(scale_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Symbol:"), 0, wxALIGN_CENTER_VERTICAL);
  symbol_ = new wxTextCtrl(this, 1050);
  symbol_->SetMaxLength(16);
  grid->Add(symbol_, 1, wxEXPAND);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  auto* note = new wxStaticText(this, 1141, MeasureText("ids_layerdll_addunit"));
  note->Wrap(Dpi(this, 300));
  top->Add(note, 0, wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = AddOkCancelRow(this, top, buttons);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_ADDUNIT");
  // The fields start empty, so OK stays off until OnText finds the input acceptable.
  ok_->Enable(false);
  for (wxTextCtrl* edit : {name_, scale_, symbol_}) edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnText(); });
  // The event is not skipped, so the dialog's default handling does not close it; only a
  // successful Accept does.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  });
}

// Checks on every keystroke without the existing units, so whatever depends on them is judged only
// in Accept. OK can therefore be enabled for input that Accept still refuses.
void CAddunitDlg::OnText() {
  ok_->Enable(CheckAddUnit(name_->GetValue().utf8_string(), symbol_->GetValue().utf8_string(),
                           scale_->GetValue().utf8_string(), nullptr)
                  .key == nullptr);
}

// Runs the full check against the existing units. A null key means success, and result_ then holds
// what OnAdd reads after the dialog closes. On failure the dialog stays open, explains the reason
// and puts the focus on the field concerned.
bool CAddunitDlg::Accept() {
  result_ = CheckAddUnit(name_->GetValue().utf8_string(), symbol_->GetValue().utf8_string(),
                         scale_->GetValue().utf8_string(), &existing_);
  if (!result_.key) return true;
  // ChangeValue raises no text event, so writing the checked texts back does not run OnText again.
  name_->ChangeValue(wxString::FromUTF8(result_.name));
  symbol_->ChangeValue(wxString::FromUTF8(result_.symbol));
  MeasureMessage(this, MeasureText(result_.key), MB_ICONINFORMATION);
  wxTextCtrl* focus = result_.field == AddUnitField::kName     ? name_
                      : result_.field == AddUnitField::kSymbol ? symbol_
                                                               : scale_;
  focus->SetFocus();
  return false;
}

// ---------------------------------------------------------------- angle unit

CAunitPage::CAunitPage(wxWindow* parent) : MeasureOptionPage(parent, "ids_layerdll_angleunit") {
  SetName("IDD_AUNIT");
  auto* top = new wxBoxSizer(wxVERTICAL);
  unit_ = new wxChoice(this, 1143);
  // The order matters: an entry's index is the value kept in UnitTable.angleUnit and passed on by
  // Apply.
  for (const char* key : {"ids_angle_0", "ids_angle_1", "ids_angle_2"}) unit_->Append(MeasureText(key));
  // A stored value outside 0 to 2 shows the nearest entry, for example 5 shows the last.
  unit_->SetSelection(std::clamp(UnitTable.angleUnit, 0, 2));
  top->Add(unit_, 0, wxALL, 10);
  all_ = AddCheck(this, top, 1059, "Show all the angle units in the measurement sidebar.",
                  LayerDefaults.showAllAngle != 0);
  SetSizer(top);
  lirrak_dialog(this, "IDD_AUNIT");
  unit_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
  all_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
}

bool CAunitPage::Apply() {
  ApplyAngleOptions(unit_->GetSelection(), all_->GetValue());
  return true;
}

// ---------------------------------------------------------------- export

CExportPage::CExportPage(wxWindow* parent)
    : MeasureOptionPage(parent, "ids_layerdll_export"), options_(ReadExportOptions(MeasureProfile())) {
  SetName("IDD_EXPORTOPTIONS");
  auto* grid = new wxFlexGridSizer(2, 8, 8);
  grid->Add(new wxStaticText(this, wxID_ANY, "Label font size:"), 0, wxALIGN_CENTER_VERTICAL);
  // With wrapping, stepping up from 72 goes to 8 and stepping down from 8 goes to 72.
  fontSize_ = new wxSpinCtrl(this, 1041, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS | wxSP_WRAP,
                             8, 72, options_.fontSize);
  grid->Add(fontSize_, 0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Label font weight:"), 0, wxALIGN_CENTER_VERTICAL);
  weight_ = new wxChoice(this, 1156);
  for (const char* key :
       {"ids_corvalux_fontweight_normal", "ids_corvalux_fontweight_bold", "ids_corvalux_fontweight_heavy"})
    weight_->Append(MeasureText(key));
  // The entry's index is the stored weight, so the order of the three texts must not change.
  weight_->SetSelection(options_.fontWeight);
  grid->Add(weight_, 0, wxEXPAND);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxALL, 10);
  calibration_ = AddCheck(this, top, 1059, "Include calibration information", options_.saveCalibration);
  top->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 6);
  showDialog_ =
      AddCheck(this, top, 1060, "Show the \"Export Options\" Dialog when export", options_.showDialog);
  SetSizer(top);
  lirrak_dialog(this, "IDD_EXPORTOPTIONS");
  fontSize_->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { SetModified(); });
  fontSize_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
  weight_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
}

// Changes the options read when the page was built and writes the whole set back to the profile,
// so any field without a control here returns as it was read.
bool CExportPage::Apply() {
  options_.fontSize = fontSize_->GetValue();
  // Without a selection the choice reports -1, which is stored as 0, the normal weight.
  options_.fontWeight = std::max(0, weight_->GetSelection());
  options_.saveCalibration = calibration_->GetValue();
  options_.showDialog = showDialog_->GetValue();
  WriteExportOptions(MeasureProfile(), options_);
  return true;
}

// ---------------------------------------------------------------- sheet columns

namespace {
// Indexed by column type and not by position in the list, so the order here stays fixed however
// the user arranges the columns.
const char* const kColumnTitleKeys[12] = {
    "ids_index",          "ids_name",           "ids_layerdll_sheet2", "ids_layerdll_sheet3",
    "ids_layerdll_sheet4", "ids_layerdll_sheet5", "ids_layerdll_angle",  "ids_layerdll_sheet7",
    "ids_layerdll_sheet8", "ids_layerdll_sheet9", "ids_width",           "ids_height"};
}  // namespace

CMeasureListPage::CMeasureListPage(wxWindow* parent) : MeasureOptionPage(parent, "ids_layerdll_measurelist") {
  SetName("IDD_MEASURELIST");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Define the columns of the measurement sheet:"), 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxListCtrl(this, 1136, wxDefaultPosition, wxSize(Dpi(this, 260), Dpi(this, 280)),
                         wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
  checks_ = MakeCheckImages(this);
  list_->SetImageList(checks_, wxIMAGE_LIST_SMALL);
  list_->AppendColumn(wxString(), wxLIST_FORMAT_LEFT, Dpi(this, 240));
  row->Add(list_, 1, wxEXPAND | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  up_ = new wxButton(this, 1092, "Up");
  down_ = new wxButton(this, 1101, "Down");
  auto* reset = new wxButton(this, 1131, "Default");
  for (wxButton* b : {up_, down_, reset}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
  row->Add(buttons, 0);
  top->Add(row, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_MEASURELIST");
  Fill();
  up_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUp(); });
  down_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDown(); });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
  // Space is the keyboard's way to tick the selected row; the event is skipped so the list still
  // sees the key.
  list_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
    if (e.GetKeyCode() == WXK_SPACE) Toggle(SelectedPosition());
    e.Skip();
  });
  const int box = wxRendererNative::GetGeneric().GetCheckBoxSize(this).x;
  // With a box 16 pixels wide at 100% scaling, x from 0 to 22 toggles the column; further right a
  // click only selects the row.
  BindRowClicks(list_, [this, box](long r, int x) {
    // The box sits at the row's left end.
    if (x <= box + Dpi(this, 6)) Toggle(static_cast<int>(r));
  });
}

CMeasureListPage::~CMeasureListPage() { delete checks_; }

int CMeasureListPage::SelectedPosition() const {
  return static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

// Shows all twelve columns of the working choice, hidden ones included, with image 1 for shown and
// 0 for hidden.
void CMeasureListPage::Fill() {
  const int selectedType = SelectedPosition() >= 0 ? choice_.TypeAt(SelectedPosition()) : -1;
  list_->DeleteAllItems();
  for (int p = 0; p < 12; ++p) {
    const int type = choice_.TypeAt(p);
    const char* key = type >= 0 && type < 12 ? kColumnTitleKeys[type] : "";
    const long item = list_->InsertItem(p, MeasureText(key), choice_.ShownAt(p) ? 1 : 0);
    // The index and name columns cannot be hidden or moved: greyed.
    if (p < 2) list_->SetItemTextColour(item, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  }
  if (selectedType >= 0) SelectPosition(choice_.PositionOf(selectedType));
  UpdateButtons();
}

// Ignores a position outside the rows. Focus is set together with the selection, so the arrow keys
// go on from that row.
void CMeasureListPage::SelectPosition(int position) {
  if (position < 0 || position >= list_->GetItemCount()) return;
  list_->SetItemState(position, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  UpdateButtons();
}

void CMeasureListPage::UpdateButtons() {
  const int p = SelectedPosition();
  up_->Enable(p >= 0 && choice_.CanMoveUp(p));
  down_->Enable(p >= 0 && choice_.CanMoveDown(p));
}

// When the choice refuses the change, nothing is redrawn or marked. Otherwise only this row's
// image changes, so the list need not be refilled and the selection stays.
void CMeasureListPage::Toggle(int position) {
  if (!choice_.SetShown(position, !choice_.ShownAt(position))) return;
  list_->SetItemImage(position, choice_.ShownAt(position) ? 1 : 0);
  SetModified();
}

void CMeasureListPage::OnUp() {
  const int p = SelectedPosition();
  // A refused move leaves the page unmodified.
  if (p < 0 || !choice_.MoveUp(p)) return;
  Fill();
  SetModified();
}

void CMeasureListPage::OnDown() {
  const int p = SelectedPosition();
  if (p < 0 || !choice_.MoveDown(p)) return;
  Fill();
  SetModified();
}

// Resets only the working choice; the sheet keeps its columns until the page is applied, and
// cancelling discards the reset.
void CMeasureListPage::OnDefault() {
  choice_.Reset();
  Fill();
  SetModified();
}

bool CMeasureListPage::Apply() {
  // The sheet's widths are taken before its columns change.
  SaveMeasureSheetColumnWidths();
  // StoreSheetColumnWidths receives widths alone, so storing them after this step would match the
  // old widths to the new columns.
  choice_.Apply();
  // Comes last because it reads the shown columns again. Like the saving of the widths, it does
  // nothing while the measurement pane does not exist.
  ReinsertMeasureSheetColumns();
  return true;
}

// ---------------------------------------------------------------- the sheet

CDefOptionSheet::CDefOptionSheet(wxWindow* parent, int startPage) {
  // The style must be set before Create, which builds the book control from it.
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  Create(parent, wxID_ANY, MeasureText("ids_measurement"), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  SetName("CDefOptionSheet");
  CreateButtons(wxOK | wxCANCEL | wxAPPLY);
  wxBookCtrlBase* book = GetBookCtrl();
  // The book is the parent of the pages and destroys them; pages_ only points to them. startPage
  // counts in this order, so moving a page changes what callers open.
  pages_ = {new CGeneralPage(book), new CUnitPage(book), new CAunitPage(book), new CExportPage(book),
            new CMeasureListPage(book), new CPropPage(book)};
  for (MeasureOptionPage* page : pages_) book->AddPage(page, MeasureText(page->TitleKey().c_str()));
  // Any number leads to a page: -1 opens the first and 10 the last, index 5.
  const int start = std::clamp(startPage, 0, static_cast<int>(pages_.size()) - 1);
  book->SetSelection(start);
  // The page change handler is not bound yet, so the first page has to be marked by hand or
  // ApplyPages would pass it over.
  pages_[start]->MarkShown();
  book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    const int i = e.GetSelection();
    if (i >= 0 && i < static_cast<int>(pages_.size())) pages_[i]->MarkShown();
    e.Skip();
  });
  LayoutDialog();
  UpdateApply();
  // The event is not skipped, so OK closes the sheet only when the shown pages have all accepted
  // their values.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (ApplyPages()) EndModal(wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyPages(); }, wxID_APPLY);
}

MeasureOptionPage* CDefOptionSheet::Page(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

// Enables Apply while at least one page is modified, whether or not that page is in front.
void CDefOptionSheet::UpdateApply() {
  bool any = false;
  for (MeasureOptionPage* page : pages_) any |= page->Modified();
  if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable(any);
}

// Applies every page that has been shown, modified or not. When one refuses, it is brought to the
// front and the loop ends: pages before it stay applied with their flags cleared, later ones are
// not tried.
bool CDefOptionSheet::ApplyPages() {
  for (size_t i = 0; i < pages_.size(); ++i) {
    MeasureOptionPage* page = pages_[i];
    // A page that was never in front has had no input from the user, so there is nothing to take
    // from it.
    if (!page->Shown()) continue;
    if (!page->Apply()) {
      GetBookCtrl()->SetSelection(i);
      return false;
    }
    // This also refreshes the Apply button, which goes off once no page is modified.
    page->SetModified(false);
  }
  return true;
}

void ShowMeasurementOptions(int page) {
  CDefOptionSheet sheet(nullptr, page);
  // Cancel skips this redraw, but it does not take back what the Apply button has already stored.
  if (sheet.ShowModal() == wxID_OK) RedrawAllLayerViews();
}
