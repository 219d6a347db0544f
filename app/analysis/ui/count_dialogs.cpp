/*
 * Lets the user choose how a count is drawn and filtered, and shows the counted objects in a
 * sortable table that can be exported. Settings come from the profile or the caller, pass through
 * the options dialog's controls and are copied back after OK; a separate step turns them into
 * engine parameters. Each limit has two forms side by side, the text as typed and the converted
 * value. The result list keeps its own copies of the records and scales them to the current length
 * unit when cells are made. The export asks the list for its rows, so the written table follows
 * the order on screen.
 */
#include "app/analysis/ui/count_dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

#include "app/analysis/engine/count_options.h"
#include "app/analysis/engine/count_results.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/measure_export.h"
#include "app/layers/engine/unit_table.h"
#include "app/services/app_profile.h"
#include "app/controls/colour_controls.h"
#include "app/controls/ok_cancel_row.h"
#include "app/controls/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The choices here have three entries, numbered 0 to 2. A stored 7 becomes 2, and the -1 that
// wxChoice gives for no selection becomes 0.
int Clamp2(int v) { return std::clamp(v, 0, 2); }

// The index is held inside the slot table, so an out-of-range setting picks the first or last slot
// instead of reading past the array. The result refers into the global table and is not a copy.
const UnitSlot& CurrentUnit() {
  const int i = std::clamp(UnitTable.current, 0, kUnitSlotCount - 1);
  return UnitTable.slots[i];
}

// Falls back from symbol to abbreviation to name, so a unit without a symbol still gets a label.
// The result is empty when all three are.
std::string UnitSymbol(const UnitSlot& slot) {
  std::string s = UnitText(slot.symbol);
  if (s.empty()) s = UnitText(slot.abbreviation);
  if (s.empty()) s = UnitText(slot.name);
  return s;
}

// A layer setting of 9 decimals is cut to 6, and a negative one becomes 0.
int Decimals() { return std::clamp(LayerDefaults.decimal, 0, 6); }

// Message boxes carry the title of the window behind the dialog: from the control's top-level
// window the search goes one parent up, if there is one. A missing window or an empty label falls
// back to the application's display name, and without an application object to an empty string.
wxString Title(wxWindow* w) {
  wxWindow* top = w ? wxGetTopLevelParent(w) : nullptr;
  if (top && top->GetParent()) top = wxGetTopLevelParent(top->GetParent());
  if (top && !top->GetLabel().empty()) return top->GetLabel();
  return wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
}

}  // namespace

// Reads the choices, colours and on/off flags but no limit texts or values, so those stay as they
// were in the caller's labels. The default colour 255 is 0x0000FF, which is red in a COLORREF.
void ReadCountOptions(const AppProfile& profile, COLORREF& outlineColor, int32_t& outlineStyle, int32_t& withHoles,
                      int32_t& approximation, CountLabelOptions& labels) {
  outlineStyle = Clamp2(profile.GetInt("CountOptions", "os", 1));
  approximation = Clamp2(profile.GetInt("CountOptions", "shape", 0));
  withHoles = profile.GetInt("CountOptions", "withholes", 0);
  outlineColor = COLORREF(profile.GetInt("CountOptions", "ocolor", 255));
  labels.labelMethod = Clamp2(profile.GetInt("CountOptions", "label", 0));
  labels.labelType = Clamp2(profile.GetInt("CountOptions", "labeltype", 0));
  labels.labelColor = COLORREF(profile.GetInt("CountOptions", "color", 255));
  // The filter flags are kept without their limits, so a filter can come back switched on with
  // empty edits. Accept takes an empty edit as no bound.
  labels.areaFilter = profile.GetInt("CountOptions", "area", 0);
  labels.perimeterFilter = profile.GetInt("CountOptions", "perimeter", 0);
}

CountParams CountParamsFromOptions(COLORREF outlineColor, int32_t outlineStyle, int32_t withHoles,
                                   int32_t approximation, const CountLabelOptions& labels) {
  // Starts from zeroed parameters. The highlight colour is no part of the count options and has
  // its own setter, SetCountHighlight.
  CountParams p{};
  p.outlineStyle = outlineStyle;
  p.withHoles = withHoles;
  p.approximation = approximation;
  // A COLORREF keeps red in the low byte and blue in bits 16 to 23, while the parameters go blue,
  // green, red. Red, 0x0000FF, thus becomes 0, 0, 255.
  p.outlineColor[0] = int32_t((outlineColor >> 16) & 0xFF);
  p.outlineColor[1] = int32_t((outlineColor >> 8) & 0xFF);
  p.outlineColor[2] = int32_t(outlineColor & 0xFF);
  CountApplyLimits(labels, &p);
  return p;
}

// Touches the highlight fields alone, so it can be called before or after the other parameters are
// filled in. The colour 0x102030 gives 16, 32, 48.
void SetCountHighlight(CountParams& params, COLORREF colour) {
  params.highlightColor[0] = int32_t((colour >> 16) & 0xFF);
  params.highlightColor[1] = int32_t((colour >> 8) & 0xFF);
  params.highlightColor[2] = int32_t(colour & 0xFF);
}

bool AskCountOptions(wxWindow* parent, const AppProfile& profile, double calibration, COLORREF& outlineColor,
                     int32_t& outlineStyle, int32_t& withHoles, int32_t& approximation, CountLabelOptions& labels) {
  CCountOptionsDlg dialog(parent, profile, calibration, outlineColor, outlineStyle, withHoles, approximation, labels);
  // The dialog edits its own copies, so Cancel leaves the caller's five settings untouched. After
  // OK, Accept has already written the profile by the time the values are copied back.
  if (dialog.ShowModal() != wxID_OK) return false;
  outlineStyle = dialog.outlineStyle;
  withHoles = dialog.withHoles;
  approximation = dialog.approximation;
  outlineColor = dialog.outlineColor;
  labels = dialog.labelOptions;
  return true;
}

// ------------------------------------------------------------------ options

CCountOptionsDlg::CCountOptionsDlg(wxWindow* parent, const AppProfile& profile, double cal)
    : wxDialog(parent, wxID_ANY, "Count Options"), calibration(cal), profile_(profile) {
  // The settings have to be in the members before Build, which creates the controls from them.
  ReadCountOptions(profile, outlineColor, outlineStyle, withHoles, approximation, labelOptions);
  Build();
}

CCountOptionsDlg::CCountOptionsDlg(wxWindow* parent, const AppProfile& profile, double cal, COLORREF outline,
                                   int32_t style, int32_t holes, int32_t approx, const CountLabelOptions& labels)
    : wxDialog(parent, wxID_ANY, "Count Options"), calibration(cal), reopened(1), profile_(profile) {
  // Caller values are clamped like those from the profile, because Build uses them as selection
  // indexes of three-entry choices.
  outlineStyle = Clamp2(style);
  withHoles = holes;
  approximation = Clamp2(approx);
  outlineColor = outline;
  labelOptions = labels;
  labelOptions.labelMethod = Clamp2(labelOptions.labelMethod);
  labelOptions.labelType = Clamp2(labelOptions.labelType);
  Build();
}

// Creates the controls from the members, lays them out and works out the enabled states. The
// handlers are connected last, so that setting up the controls does not count as a change by the
// user.
void CCountOptionsDlg::Build() {
  SetName("IDD_COUNT_OPTIONS");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  // The entries are added in the order of the stored numbers, so the selection index is itself the
  // value that Accept saves. Reordering the keys would change the meaning of profiles already
  // written.
  auto choice = [this](int id, std::initializer_list<const char*> keys, int selection) {
    auto* c = new wxChoice(this, id);
    for (const char* k : keys) c->Append(Text(k));
    c->SetSelection(selection);
    return c;
  };
  approximation_ = choice(1065, {"ids_objcount_app_none", "ids_objcount_app_circle", "ids_objcount_app_ellipse"},
                          approximation);
  grid->Add(new wxStaticText(this, wxID_ANY, "Approximation:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(approximation_, 1, wxEXPAND);
  holes_ = new wxCheckBox(this, 1447, "With holes");
  holes_->SetValue(withHoles != 0);
  grid->AddSpacer(0);
  grid->Add(holes_);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);

  auto* outline = new wxStaticBoxSizer(wxHORIZONTAL, this, "Outline");
  style_ = choice(1061, {"ids_objcount_os_outline", "ids_objcount_os_filled", "ids_objcount_os_none"}, outlineStyle);
  outline->Add(new wxStaticText(outline->GetStaticBox(), wxID_ANY, "Style:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  // The helper creates the choice as a child of the dialog. It is moved into the static box so
  // that it has the same parent as its neighbours there.
  style_->Reparent(outline->GetStaticBox());
  outline->Add(style_, 1, wxALL, 4);
  outline->Add(new wxStaticText(outline->GetStaticBox(), wxID_ANY, "Color:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  outlineButton_ = new CColorButton(outline->GetStaticBox(), 1082, 0x0000FF, 10);
  // The button's own default is the same red, so a stored red is handed over as the default marker
  // and not as a chosen colour. Accept reads GetShownColor and so does not need to know the
  // marker.
  outlineButton_->SetColor(outlineColor == 0x0000FF ? kDefaultColorRef : outlineColor);
  outline->Add(outlineButton_, 0, wxALL, 4);
  top->Add(outline, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* label = new wxStaticBoxSizer(wxHORIZONTAL, this, "Label");
  labelMethod_ = choice(1070, {"ids_xor", "ids_true", "ids_false"}, labelOptions.labelMethod);
  labelMethod_->Reparent(label->GetStaticBox());
  label->Add(new wxStaticText(label->GetStaticBox(), wxID_ANY, "Method:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  label->Add(labelMethod_, 1, wxALL, 4);
  label->Add(new wxStaticText(label->GetStaticBox(), wxID_ANY, "Color:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  labelButton_ = new CColorButton(label->GetStaticBox(), 1078, 0x0000FF, 10);
  labelButton_->SetColor(labelOptions.labelColor == 0x0000FF ? kDefaultColorRef : labelOptions.labelColor);
  label->Add(labelButton_, 0, wxALL, 4);
  labelType_ = choice(1072, {"ids_index", "ids_layerdll_sheet4", "ids_layerdll_perimeter"}, labelOptions.labelType);
  labelType_->Reparent(label->GetStaticBox());
  label->Add(new wxStaticText(label->GetStaticBox(), wxID_ANY, "Type:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  label->Add(labelType_, 1, wxALL, 4);
  top->Add(label, 0, wxEXPAND | wxALL, 10);

  // The limits are typed in the current unit when the image is calibrated.
  const bool calibrated = CountLimitsCalibrated(calibration, CurrentUnit().factor);
  // An uncalibrated image takes the symbol of slot 0 for both limits, and its area label goes
  // without the square suffix.
  const std::string symbol = UnitSymbol(calibrated ? CurrentUnit() : UnitTable.slots[0]);
  const wxString areaText = calibrated ? wxString::Format("%s (%s%s)", Text("ids_layerdll_sheet4"),
                                                          wxString::FromUTF8(symbol), Text("ids_square"))
                                       : wxString::Format("%s (%s)", Text("ids_layerdll_sheet4"),
                                                          wxString::FromUTF8(symbol));
  const wxString perimeterText =
      wxString::Format("%s (%s)", Text("ids_layerdll_perimeter"), wxString::FromUTF8(symbol));
  // Builds one limit row and hands its three controls back through the pointers, so the area and
  // perimeter rows share one layout. The edit ids passed in are those that LimitEdit looks up.
  auto limits = [&](int checkId, const wxString& text, int minId, int maxId, wxCheckBox** check, wxTextCtrl** lo,
                    wxTextCtrl** hi, const std::string& loText, const std::string& hiText) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    *check = new wxCheckBox(this, checkId, text);
    row->Add(*check, 1, wxALIGN_CENTER_VERTICAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Minimum:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    *lo = new wxTextCtrl(this, minId, wxString::FromUTF8(loText), wxDefaultPosition, wxSize(80, -1));
    row->Add(*lo, 0, wxLEFT, 4);
    row->Add(new wxStaticText(this, wxID_ANY, "Maximum:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    *hi = new wxTextCtrl(this, maxId, wxString::FromUTF8(hiText), wxDefaultPosition, wxSize(80, -1));
    row->Add(*hi, 0, wxLEFT, 4);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  };
  limits(1066, areaText, 1039, 1041, &area_, &areaMin_, &areaMax_, labelOptions.areaMinText,
         labelOptions.areaMaxText);
  limits(1076, perimeterText, 1044, 1048, &perimeter_, &perimeterMin_, &perimeterMax_,
         labelOptions.perimeterMinText, labelOptions.perimeterMaxText);
  area_->SetValue(labelOptions.areaFilter != 0);
  perimeter_->SetValue(labelOptions.perimeterFilter != 0);
  // A filter that is off shows empty edits, yet its texts stay in labelOptions. ChangeValue is
  // used because, unlike SetValue, it sends no text event.
  if (!labelOptions.areaFilter) {
    areaMin_->ChangeValue("");
    areaMax_->ChangeValue("");
  }
  if (!labelOptions.perimeterFilter) {
    perimeterMin_->ChangeValue("");
    perimeterMax_->ChangeValue("");
  }

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = AddOkCancelRow(this, top, buttons);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_COUNT_OPTIONS");
  CentreOnParent();
  // Setting selections and check boxes from code sends no events, so the first enabled states have
  // to be worked out by a direct call.
  UpdateEnabling();
  if (reopened) ok_->Enable(false);

  for (wxChoice* c : {approximation_, style_, labelMethod_, labelType_})
    c->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
      UpdateEnabling();
      Changed();
    });
  for (wxCheckBox* c : {holes_, area_, perimeter_})
    c->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      UpdateEnabling();
      Changed();
    });
  // Typing alters no enabled state, so the edits just report a change.
  for (wxTextCtrl* t : {areaMin_, areaMax_, perimeterMin_, perimeterMax_})
    t->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Changed(); });
  for (CColorButton* b : {outlineButton_, labelButton_})
    b->Bind(wxEVT_BUTTON, [this, b](wxCommandEvent& e) {
      Changed();
      e.Skip();
    });
  // The event is not skipped, so wxDialog's own OK handling does not close the window. When Accept
  // refuses a limit, the dialog stays open with the typed text still in place.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  });
}

// Maps the control ids used in Build to the edits. Other ids give null, so the caller has to
// check.
wxTextCtrl* CCountOptionsDlg::LimitEdit(int id) const {
  switch (id) {
    case 1039: return areaMin_;
    case 1041: return areaMax_;
    case 1044: return perimeterMin_;
    case 1048: return perimeterMax_;
    default: return nullptr;
  }
}

// Works out the states from the controls alone, so it does not matter which of them changed.
// Outline style 2 is the entry for no outline and needs no colour. Label method 0 allows a type
// but no colour, method 1 allows both, and method 2 allows neither.
void CCountOptionsDlg::UpdateEnabling() {
  outlineButton_->Enable(style_->GetSelection() != 2);
  labelButton_->Enable(labelMethod_->GetSelection() == 1);
  labelType_->Enable(labelMethod_->GetSelection() != 2);
  areaMin_->Enable(area_->GetValue());
  areaMax_->Enable(area_->GetValue());
  perimeterMin_->Enable(perimeter_->GetValue());
  perimeterMax_->Enable(perimeter_->GetValue());
}

// A dialog opened from the profile has OK enabled from the start, so this matters just for a
// reopened one.
void CCountOptionsDlg::Changed() {
  if (reopened) ok_->Enable(true);
}

// Parses one edit and writes the text and value only on success, so a refused entry leaves the
// caller's limit alone. The squared flag tells the conversion that the limit is an area and not a
// length.
bool CCountOptionsDlg::ReadLimit(wxTextCtrl* edit, bool squared, double emptyValue, std::string* text,
                                 double* value) {
  const std::string typed = edit->GetValue().utf8_string();
  // emptyValue is what an empty edit stands for: 0 for a minimum, kCountNoLimit for a maximum. It
  // bypasses the unit conversion below, since scaling would turn the no-limit mark into an
  // ordinary number.
  const std::optional<double> v = ParseCountLimit(typed, emptyValue);
  if (!v) {
    edit->SetFocus();
    ShowMessageBox(this, Text("ids_layerdll_invalidnumber"), Title(this), MB_OK | MB_ICONERROR);
    return false;
  }
  *text = typed;
  // An empty edit stands for no bound, whatever the unit.
  const bool empty = typed.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
  *value = empty ? *v : CountLimitToPixels(*v, calibration, CurrentUnit().factor, squared);
  return true;
}

bool CCountOptionsDlg::Accept() {
  // Works on a copy, so a bad last limit does not leave the earlier ones half changed. The members
  // and the profile are written once the enabled limits have passed.
  CountLabelOptions o = labelOptions;
  // A filter that is off skips its edits, so leftover text in them cannot block OK. Its earlier
  // texts and values survive in the copy.
  if (area_->GetValue()) {
    if (!ReadLimit(areaMin_, true, 0, &o.areaMinText, &o.areaMin)) return false;
    if (!ReadLimit(areaMax_, true, kCountNoLimit, &o.areaMaxText, &o.areaMax)) return false;
  }
  if (perimeter_->GetValue()) {
    if (!ReadLimit(perimeterMin_, false, 0, &o.perimeterMinText, &o.perimeterMin)) return false;
    if (!ReadLimit(perimeterMax_, false, kCountNoLimit, &o.perimeterMaxText, &o.perimeterMax)) return false;
  }
  o.areaFilter = area_->GetValue() ? 1 : 0;
  o.perimeterFilter = perimeter_->GetValue() ? 1 : 0;
  outlineStyle = Clamp2(style_->GetSelection());
  approximation = Clamp2(approximation_->GetSelection());
  o.labelMethod = Clamp2(labelMethod_->GetSelection());
  o.labelType = Clamp2(labelType_->GetSelection());
  o.labelColor = labelButton_->GetShownColor();
  outlineColor = outlineButton_->GetShownColor();
  withHoles = holes_->GetValue() ? 1 : 0;
  labelOptions = o;
  // The profile gets the same nine values that ReadCountOptions reads back. The limit texts and
  // values are not among them and live on in labelOptions alone.
  profile_.WriteInt("CountOptions", "os", outlineStyle);
  profile_.WriteInt("CountOptions", "shape", approximation);
  profile_.WriteInt("CountOptions", "label", o.labelMethod);
  profile_.WriteInt("CountOptions", "labeltype", o.labelType);
  profile_.WriteInt("CountOptions", "color", int32_t(o.labelColor));
  profile_.WriteInt("CountOptions", "ocolor", int32_t(outlineColor));
  profile_.WriteInt("CountOptions", "withholes", withHoles);
  profile_.WriteInt("CountOptions", "area", o.areaFilter);
  profile_.WriteInt("CountOptions", "perimeter", o.perimeterFilter);
  return true;
}

// ------------------------------------------------------------------ result list

CMFCListCtrlSegmResult::CMFCListCtrlSegmResult(wxWindow* parent, wxWindowID id, const PackedDib* image,
                                               const std::vector<CountObjectRecord>& records, int32_t kind,
                                               double calibration)
    : wxListCtrl(parent, id, wxDefaultPosition, wxSize(520, 300), wxLC_REPORT | wxLC_HRULES | wxLC_VRULES),
      records_(records),
      display_(records),
      kind_(kind),
      calibration_(calibration),
      image_(image) {
  // Makes the columns but no rows. The owner calls FillRows when it is ready, as CCountResultDlg
  // does after its layout.
  CreateColumns();
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
    const int column = e.GetColumn();
    // A click on the column already sorted flips the direction, and a click on another column
    // starts ascending. With column 2 ascending, a click on 2 gives descending, and a click on 4
    // after that gives ascending.
    Sort(column, column == sortColumn_ ? !ascending_ : true);
  });
  auto selection = [this](wxListEvent& e) {
    e.Skip();
    // FillRows deletes and inserts rows, which can raise selection events. They are held back so
    // that the receiver does not act on a half-filled list.
    if (filling_ || !onSelection) return;
    onSelection(SelectedObjects());
  };
  Bind(wxEVT_LIST_ITEM_SELECTED, selection);
  Bind(wxEVT_LIST_ITEM_DESELECTED, selection);
}

// Computed anew at each call from the unit current at that time. Rows filled later follow a
// changed unit, while rows already shown keep their texts until the next FillRows.
double CMFCListCtrlSegmResult::Scale() const { return CountUnitScale(calibration_, CurrentUnit().factor); }

void CMFCListCtrlSegmResult::CreateColumns() {
  DeleteAllColumns();
  const std::vector<const char*> keys = CountColumnKeys(kind_);
  const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  // Shares out the client width after taking off the scroll bar and 6 more pixels: a width of 520
  // with a 17 pixel bar and 7 columns gives 497 / 7 = 71. A column gets at least 40 pixels, and a
  // metric of -1, which means unknown, counts as 0.
  const int width = std::max(40, (GetClientSize().x - std::max(scrollBar, 0) - 6) / int(keys.size()));
  for (size_t j = 0; j < keys.size(); ++j) InsertColumn(long(j), Text(keys[j]), wxLIST_FORMAT_LEFT, width);
}

// Copies the records but keeps just the pointer to the image, so the image has to stay valid as
// long as Image() may return it. When the kind differs, the columns are rebuilt before the rows,
// because the cells of a row belong to the columns of that kind.
void CMFCListCtrlSegmResult::SetResults(const PackedDib* image, const std::vector<CountObjectRecord>& records,
                                        int32_t kind) {
  records_ = records;
  display_ = records;
  image_ = image;
  if (kind != kind_) {
    kind_ = kind;
    CreateColumns();
  }
  FillRows();
}

void CMFCListCtrlSegmResult::FillRows() {
  // Stays set for the whole rebuild to mute onSelection. Freeze keeps the list from repainting
  // after each inserted row.
  filling_ = true;
  Freeze();
  DeleteAllItems();
  const double c = Scale();
  const int n = int(display_.size());
  for (int i = 0; i < n; ++i) {
    // display_ itself is not reversed; a descending list reads it from the back, so with 5 records
    // row 0 shows element 4. ShownRecords has to reverse in the same way, or an export would
    // differ from the screen.
    const CountObjectRecord& r = display_[ascending_ ? i : n - 1 - i];
    const std::vector<std::string> cells = CountRowTexts(r, kind_, c, Decimals());
    const long row = InsertItem(i, wxString::FromUTF8(cells[0]));
    for (size_t j = 1; j < cells.size(); ++j) SetItem(row, long(j), wxString::FromUTF8(cells[j]));
    // The object number travels with the row, so a selection leads back to its objects whatever
    // the sort order.
    SetItemData(row, long(r.number));
  }
  // The average goes in at index n, after the last record, and so stays at the bottom in both
  // directions. An empty result means no such row. Its item data of -1 marks it as no object.
  const std::vector<std::string> avg = CountAverageTexts(display_, kind_, c, Decimals(), lirrak_string("ids_avg"));
  if (!avg.empty()) {
    const long row = InsertItem(n, wxString::FromUTF8(avg[0]));
    for (size_t j = 1; j < avg.size(); ++j) SetItem(row, long(j), wxString::FromUTF8(avg[j]));
    SetItemData(row, -1);
  }
  Thaw();
  filling_ = false;
}

void CMFCListCtrlSegmResult::Sort(int column, bool ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  // The header's arrow says which column orders the rows, and which way.
  if (column >= 0 && column < GetColumnCount()) ShowSortIndicator(column, ascending);
  // Sorts from records_ and not from the last shown order, so earlier clicks have no influence.
  // The direction is not passed because FillRows applies it.
  display_ = SortCountRecords(records_, kind_, column);
  FillRows();
}

// Reverses a copy, so the order the list itself works from stays as it is.
std::vector<CountObjectRecord> CMFCListCtrlSegmResult::ShownRecords() const {
  std::vector<CountObjectRecord> rows = display_;
  if (!ascending_) std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<int32_t> CMFCListCtrlSegmResult::SelectedObjects() const {
  std::vector<int32_t> objects;
  // Starting at -1 and passing the last hit back in walks the selected rows from top to bottom. A
  // result of -1 ends the walk.
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const long data = long(GetItemData(i));
    if (data >= 0) objects.push_back(int32_t(data));
  }
  return objects;
}

// ------------------------------------------------------------------ result window

CCountResultDlg::CCountResultDlg(wxWindow* parent, const PackedDib* image,
                                 const std::vector<CountObjectRecord>& records, int32_t kind, double calibration)
    : wxDialog(parent, wxID_ANY, "Result", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetName("IDD_COUNT_RESULT");
  auto* top = new wxBoxSizer(wxVERTICAL);
  list_ = new CMFCListCtrlSegmResult(this, 1136, image, records, kind, calibration);
  top->Add(list_, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  export_ = new wxButton(this, 1092, "Export");
  buttons->Add(export_, 0, wxRIGHT, 6);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_CANCEL, "Close"));
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_COUNT_RESULT");
  list_->FillRows();
  export_->Enable(!records.empty());
  export_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
  // The window is modeless, so closing has to destroy it; wxDialog's default handling would merely
  // hide it.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
    e.Skip();
    // Destroy events of child windows travel up to the dialog too, so the sender is checked. The
    // callback is moved out before the call, so it runs at most once even if it touches onClosed
    // itself.
    if (e.GetEventObject() == this && onClosed) {
      auto closed = std::move(onClosed);
      onClosed = nullptr;
      closed();
    }
  });
}

bool CCountResultDlg::ExportTo(const std::string& path, bool csv, std::string* error) {
  std::vector<std::string> titles;
  for (const char* key : CountColumnKeys(list_->Kind())) titles.push_back(lirrak_string(key));
  // Rows, kind and scale are asked from the list at this moment, so the sheet follows its present
  // sort order and the current unit.
  const MeasurementSheet sheet =
      BuildCountSheet(list_->ShownRecords(), list_->Kind(), list_->Scale(), Decimals(), titles);
  // CSV holds no picture, so this path ends before the image is fetched and encoded.
  if (csv) return WriteSheetCsv(sheet, path, error);
  std::vector<SheetPicture> pictures;
  if (const PackedDib* image = list_->Image()) {
    SheetPicture picture;
    picture.png = EncodeDibPng(image);
    picture.width = image->biWidth;
    // A negative biHeight marks a DIB stored top row first. The picture needs the plain size, so
    // -480 gives 480.
    picture.height = image->biHeight < 0 ? -image->biHeight : image->biHeight;
    // A picture that cannot be encoded is left out; the table still goes.
    if (!picture.png.empty()) pictures.push_back(std::move(picture));
  }
  return WriteSheetXlsx(sheet, pictures, path, error);
}

void CCountResultDlg::OnExport() {
  // Checked again although the button starts disabled for an empty list, because SetResults can
  // replace the records later.
  if (list_->RecordCount() == 0 || !choosePath) return;
  std::string path;
  bool csv = false;
  // An empty path counts as cancelled, even when the callback returns true.
  if (!choosePath(this, path, csv) || path.empty()) return;
  std::string error;
  bool ok;
  {
    // The enclosing block ends the busy cursor before a message box can appear.
    wxBusyCursor wait;
    ok = ExportTo(path, csv, &error);
  }
  if (!ok) {
    ShowMessageBox(this, Text("ids_noexcel") + "\n" + wxString::FromUTF8(error), Title(this), MB_OK | MB_ICONWARNING);
    return;
  }
  if (openFile) openFile(path);
}
