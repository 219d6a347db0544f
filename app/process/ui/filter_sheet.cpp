/*
 * Runs the modal filter sheet, whose four pages share one FilterValues block held by the sheet,
 * and the editor for user-defined kernels. A control event on a page copies the controls into that
 * block, adapts the visible options, stores the values, marks the run as changed and repaints the
 * sample. The sample filters a small crop of the picture with the same values and kernels that
 * Apply hands to the run object. Switching pages stores the values of the page left and reloads
 * them for the page shown, so both must happen in that order. The kernel lists belong to the
 * kernel page, and the other pages reach them through the sheet. Pages call back into the sheet,
 * so they have to be taken down before its members go.
 */
#include "app/process/ui/filter_sheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/listbook.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/kernel_files.h"
#include "app/process/ui/dib_screen.h"
#include "app/process/ui/end_dialog.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

void Say(wxWindow* parent, const char* key, UINT style = MB_OK | MB_ICONWARNING) {
  ShowMessageBox(parent, Tr(key), Tr("ids_pddll_filters"), style);
}

int BitsOf(const PackedDib* d) { return FilterBitCount(d); }

int HeightOf(const PackedDib* d) {
  if (!d) return 0;
  // A 12-byte header is the old core header with 16-bit sides: after its 4-byte size come the
  // width, word 2, and the height, word 3.
  if (d->biSize == 12) return reinterpret_cast<const uint16_t*>(d)[3];
  // A negative height marks rows stored top-down; callers here want the number of rows.
  return d->biHeight < 0 ? -d->biHeight : d->biHeight;
}
int WidthOf(const PackedDib* d) {
  if (!d) return 0;
  if (d->biSize == 12) return reinterpret_cast<const uint16_t*>(d)[2];
  return d->biWidth;
}

// Null entries are skipped here, so a page may list a label it did not create.
void ShowAll(std::initializer_list<wxWindow*> windows, bool show) {
  for (wxWindow* w : windows)
    if (w) w->Show(show);
}
void ShowAll(const std::vector<wxRadioButton*>& windows, bool show) {
  for (wxWindow* w : windows) w->Show(show);
}

}  // namespace

// ------------------------------------------------------------------ sample

CFilterSample::CFilterSample(wxWindow* parent, CFilterSheet* sheet, int page)
    : wxWindow(parent, IDC_FILTER_SAMPLE, wxDefaultPosition, parent->FromDIP(wxSize(200, 150)), wxBORDER_SUNKEN),
      sheet_(sheet),
      page_(page) {
  // wxAutoBufferedPaintDC needs this style: the paint handler draws the whole background itself
  // and nothing is erased beforehand.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_SIZING));
  Bind(wxEVT_PAINT, &CFilterSample::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CFilterSample::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &CFilterSample::OnMouse, this);
  // When the window system takes the capture away, no release will follow. The drag is dropped
  // without moving the picture, and a later button-up is ignored.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
}

// Shifts the visible crop by a mouse distance. DragSampleOffset gets the window and picture sizes
// and changes the offsets in place; the old pair is kept so that a drag that moves nothing costs
// no repaint, which would run the filter again.
void CFilterSample::Drag(int dx, int dy) {
  const PackedDib* image = sheet_->Image();
  if (!image) return;
  const wxSize c = GetClientSize();
  const int ox = offsetX_, oy = offsetY_;
  DragSampleOffset(&offsetX_, &offsetY_, dx, dy, c.x, c.y, WidthOf(image), HeightOf(image));
  if (ox != offsetX_ || oy != offsetY_) Refresh(false);
}

void CFilterSample::OnMouse(wxMouseEvent& event) {
  // Both ends of a drag are kept in screen coordinates, so their difference stays right even if
  // the window moves in between.
  const wxPoint screen = ClientToScreen(event.GetPosition());
  if (event.LeftDown()) {
    dragStart_ = screen;
    dragging_ = true;
    // With the capture, the release arrives here even when the button comes up outside the small
    // sample window.
    if (!HasCapture()) CaptureMouse();
  } else if (event.LeftUp() && dragging_) {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
    // The picture moves once, on release, so the filter runs once per drag and not for every mouse
    // move. A plain click has no distance and changes nothing.
    if (screen != dragStart_) Drag(screen.x - dragStart_.x, screen.y - dragStart_.y);
  }
  // Skipping lets wxWidgets do its own handling of the click as well.
  event.Skip();
}

// Shows the filter's result on the part of the picture at the current offset. The filter works on
// a copy cut to the window size, so the picture stays untouched and the cost of a repaint depends
// on the sample, not on the picture. lastDrawn_ keeps the bytes of the filtered crop and is
// emptied first, so after an early return it holds nothing stale.
void CFilterSample::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  lastDrawn_.clear();
  const PackedDib* image = sheet_->Image();
  if (!image) return;
  const wxSize c = GetClientSize();
  const int w = std::min(c.x, WidthOf(image)), h = std::min(c.y, HeightOf(image));
  if (w <= 0 || h <= 0) return;
  // The offset may lie beyond a picture made smaller since.
  offsetX_ = std::clamp(offsetX_, 0, WidthOf(image) - w);
  offsetY_ = std::clamp(offsetY_, 0, HeightOf(image) - h);
  PackedDib* crop = DibCopyRect(image, offsetX_, offsetY_, w, h);
  if (!crop) return;
  // The values just stored, as Apply will use them (also while the store
  // cannot be written); the crop is shown whatever the filter says.
  RunFilterPage(page_, crop, sheet_->Values(), sheet_->Kernels());
  const auto* bytes = reinterpret_cast<const uint8_t*>(crop);
  lastDrawn_.assign(bytes, bytes + DibBlockSize(crop));
  const wxBitmap bitmap = DibCreateSection(crop);
  // The bitmap has its own copy of the pixels by now, so the crop can be freed before drawing.
  std::free(crop);
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0);
}

// ------------------------------------------------------------------ pages

CFilterPage::CFilterPage(wxWindow* parent, CFilterSheet* sheet, int index)
    : wxPanel(parent, wxID_ANY), sheet_(sheet), index_(index) {
  // These events travel up from the child controls, so three handlers on the panel serve the
  // controls of the derived pages. List box and button events are not covered and need their own
  // handlers.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Changed(); });
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Changed(); });
  Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { Changed(); });
}

// Creates one group of mutually exclusive radio buttons and returns them in label order. That
// order matters: Checked and Check translate between a position in the vector and the number
// stored in FilterValues. The arrays must hold at least count entries.
std::vector<wxRadioButton*> CFilterPage::AddRadios(wxSizer* sizer, const int* ids, const char* const* labels,
                                                   int count, int columns) {
  std::vector<wxRadioButton*> out;
  auto* grid = new wxFlexGridSizer(columns, FromDIP(2), FromDIP(12));
  for (int i = 0; i < count; ++i) {
    auto* r = new wxRadioButton(sizer->GetContainingWindow() ? sizer->GetContainingWindow() : this, ids[i],
                                wxString::FromUTF8(labels[i]), wxDefaultPosition, wxDefaultSize,
                                i == 0 ? wxRB_GROUP : 0);
    grid->Add(r);
    out.push_back(r);
  }
  sizer->Add(grid, 0, wxALL, FromDIP(4));
  return out;
}

// Adds a row with a label and a spin control that starts at lo until ToControls sets the stored
// value. The label is handed out through labelOut, if that is not null, so that UpdateOptions can
// hide it together with its number.
wxSpinCtrl* CFilterPage::AddNumber(wxSizer* sizer, int id, const char* label, int lo, int hi,
                                   wxStaticText** labelOut) {
  wxWindow* parent = sizer->GetContainingWindow() ? sizer->GetContainingWindow() : this;
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* text = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(label));
  // The spin control keeps its number inside the range whatever is typed.
  auto* spin = new wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo, hi, lo);
  row->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxEXPAND | wxALL, FromDIP(3));
  if (labelOut) *labelOut = text;
  return spin;
}

wxSizer* CFilterPage::AddSample(wxSizer* sizer) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Sample");
  // The sample gets the page's index because that number tells RunFilterPage which page's filter
  // to run.
  sample_ = new CFilterSample(box->GetStaticBox(), sheet_, index_);
  box->Add(sample_, 1, wxEXPAND | wxALL, FromDIP(4));
  sizer->Add(box, 1, wxEXPAND | wxALL, FromDIP(4));
  return box;
}

// The position of the checked button, or the fallback when none is checked. Callers that read
// controls pass the stored value as the fallback, so an unset group leaves the setting as it was.
int CFilterPage::Checked(const std::vector<wxRadioButton*>& radios, int fallback) {
  for (size_t i = 0; i < radios.size(); ++i)
    if (radios[i]->GetValue()) return int(i);
  return fallback;
}

// An index outside the group is ignored and leaves the buttons as they are, so a stored number
// that is out of range cannot reach past the vector.
void CFilterPage::Check(const std::vector<wxRadioButton*>& radios, int index) {
  if (index >= 0 && size_t(index) < radios.size()) radios[size_t(index)]->SetValue(true);
}

// Makes this page the current one: remembers it in the settings, reloads the shared values from
// the store and fills the controls from them. UpdateOptions comes after ToControls because it
// reads the type from the radio buttons. loading_ keeps events raised by filling the controls from
// running Changed, which would store half-loaded values.
void CFilterPage::Activate() {
  loading_ = true;
  if (sample_) sample_->ResetOffset();
  WriteCurrentFilterPage(index_);
  sheet_->Values() = LoadFilterValues();
  ToControls(sheet_->Values());
  UpdateOptions();
  loading_ = false;
  if (sample_) sample_->Refresh(false);
}

// The common reaction to a user's change. FromControls goes first, since the steps after it work
// from the sheet's values. The sample is marked for repaint last, when values and options agree.
void CFilterPage::Changed() {
  if (loading_) return;
  FromControls(&sheet_->Values());
  // UpdateOptions may itself check another button, as the morphological page does; the flag keeps
  // that from entering Changed again.
  loading_ = true;
  UpdateOptions();
  loading_ = false;
  SaveFilterValues(index_, sheet_->Values());
  sheet_->ValuesChanged(index_);
  if (sample_) sample_->Refresh(false);
}

// ------------------------------------------------------------------ Enhance

CEnhancePage::CEnhancePage(wxWindow* parent, CFilterSheet* sheet) : CFilterPage(parent, sheet, kFilterPageEnhance) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* filters = new wxStaticBoxSizer(wxVERTICAL, this, "Filters");
  static const char* const names[] = {"Low Pass", "High Pass", "Gauss",  "High Gauss", "Equalization",
                                      "Sharpness", "Flatten",  "Median", "Rank"};
  types_ = AddRadios(filters, kEnhanceRadioIds, names, 9, 3);
  // The button stays in the group although it is disabled, so the positions of Median and Rank
  // still match their stored numbers, 7 and 8.
  types_[kEnhanceFlatten]->Disable();
  left->Add(filters, 0, wxEXPAND | wxALL, FromDIP(4));
  auto* option = new wxStaticBoxSizer(wxHORIZONTAL, this, "Option");
  auto* radios = new wxBoxSizer(wxVERTICAL);
  // One set of four buttons serves two purposes. The label given here is provisional:
  // UpdateOptions writes sizes or equalization kinds on them according to the chosen filter.
  for (int i = 0; i < 4; ++i) {
    auto* r = new wxRadioButton(option->GetStaticBox(), IDC_ENH_OPTION0 + i, "9 x 9", wxDefaultPosition,
                                wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    radios->Add(r, 0, wxALL, FromDIP(2));
    options_.push_back(r);
  }
  local_ = new wxCheckBox(option->GetStaticBox(), IDC_ENH_LOCAL, Tr("ids_pddll_equalize"));
  radios->Add(local_, 0, wxALL, FromDIP(2));
  option->Add(radios, 0, wxALL, FromDIP(4));
  auto* numbers = new wxBoxSizer(wxVERTICAL);
  option->Add(numbers, 1, wxEXPAND);
  // The numbers live in the option box so hiding one keeps the others in place.
  auto* box = option->GetStaticBox();
  // Does the work of AddNumber, but with the static box as the parent of both controls. It returns
  // the spin control and passes the label out through text.
  auto add = [&](int id, const char* label, int lo, int hi, wxStaticText** text) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    *text = new wxStaticText(box, wxID_ANY, label);
    auto* spin = new wxSpinCtrl(box, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo, hi, lo);
    row->Add(*text, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    numbers->Add(row, 0, wxEXPAND | wxALL, FromDIP(3));
    return spin;
  };
  passes_ = add(IDC_ENH_PASSES, "Passes", 1, 10, &passesLabel_);
  strength_ = add(IDC_ENH_STRENGTH, "Strength", 1, 10, &strengthLabel_);
  windows_ = add(IDC_ENH_WINDOWS, "Windows", 1, 256, &windowsLabel_);
  rank_ = add(IDC_ENH_RANK, "Rank", 1, 100, &rankLabel_);
  left->Add(option, 1, wxEXPAND | wxALL, FromDIP(4));
  top->Add(left, 0, wxEXPAND);
  AddSample(top);
  SetSizer(top);
  lirrak_dialog(this, "IDD_ENHANCE");
}

// The option buttons show equalizeChoice for type 4, Equalization, and enhanceStruct for the other
// types, so the type decides which stored number is displayed.
void CEnhancePage::ToControls(const FilterValues& v) {
  Check(types_, v.enhanceType);
  passes_->SetValue(v.passes);
  strength_->SetValue(v.strength);
  windows_->SetValue(v.windowSize);
  rank_->SetValue(v.medianRank);
  local_->SetValue(v.localEqualize == 1);
  Check(options_, v.enhanceType == 4 ? v.equalizeChoice : v.enhanceStruct);
}

void CEnhancePage::FromControls(FilterValues* v) {
  // The type from before the change tells what the option buttons still mean, so it must be saved
  // before the next line overwrites it.
  const int before = v->enhanceType;
  v->enhanceType = Checked(types_, v->enhanceType);
  v->passes = passes_->GetValue();
  v->strength = strength_->GetValue();
  v->windowSize = windows_->GetValue();
  v->medianRank = rank_->GetValue();
  // The option radios mean the equalization or the size, by the filter
  // they were shown for.
  if (before == v->enhanceType) {
    if (v->enhanceType == 4) {
      v->equalizeChoice = Checked(options_, v->equalizeChoice);
      v->localEqualize = local_->GetValue() ? 1 : 0;
    } else {
      // The fourth button exists for equalization alone. Capping at 2 keeps the size number within
      // the three sizes offered.
      v->enhanceStruct = std::min(2, Checked(options_, v->enhanceStruct));
    }
  } else {
    // After a change of filter the buttons still show the old filter's choice, so they are set
    // from the stored value and not read. Going from Low Pass with 7 x 7 (2) to Equalization with
    // stored choice 0 checks the first button, and enhanceStruct keeps its 2 for the way back.
    Check(options_, v->enhanceType == 4 ? v->equalizeChoice : v->enhanceStruct);
  }
}

// Adapts the option box to the chosen filter. Equalization shows four kinds, the local check box
// and the window count; the others show three sizes and the passes. Strength is hidden for
// equalization, Median (7) and Rank (8), and the rank number appears for type 8 alone.
void CEnhancePage::UpdateOptions() {
  const int type = Checked(types_, 0);
  const bool equalize = type == 4;
  static const char* const equalizeKeys[] = {"ids_linear", "ids_exp", "ids_log", "ids_pddll_bestfit"};
  static const char* const sizes[] = {"3 x 3", "5 x 5", "7 x 7"};
  static const char* const gaussSizes[] = {"5 x 5", "7 x 7", "9 x 9"};
  for (int i = 0; i < 4; ++i) {
    if (equalize)
      options_[size_t(i)]->SetLabel(Tr(equalizeKeys[i]));
    else if (i < 3)
      options_[size_t(i)]->SetLabel(type == 3 ? gaussSizes[i] : sizes[i]);
  }
  options_[3]->Show(equalize);
  local_->Show(equalize);
  ShowAll({windowsLabel_, windows_}, equalize);
  // The window count stays visible but greyed until local equalization is checked.
  windowsLabel_->Enable(local_->GetValue());
  windows_->Enable(local_->GetValue());
  ShowAll({passesLabel_, passes_}, !equalize);
  ShowAll({strengthLabel_, strength_}, !equalize && type != 7 && type != 8);
  ShowAll({rankLabel_, rank_}, type == 8);
  // Showing and hiding controls does not move the others, so the sizers have to be run again.
  Layout();
}

// ------------------------------------------------------------------ Edge

CEdgePage::CEdgePage(wxWindow* parent, CFilterSheet* sheet) : CFilterPage(parent, sheet, kFilterPageEdge) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* filters = new wxStaticBoxSizer(wxVERTICAL, this, "Filters");
  static const char* const names[] = {"Sobel", "Roberts", "Sculpt", "Laplace", "Variance", "Horizontal", "Vertical"};
  types_ = AddRadios(filters, kEdgeRadioIds, names, 7, 2);
  // Disabled but kept, so Horizontal and Vertical remain numbers 5 and 6 in the stored edge type.
  types_[kEdgeVariance]->Disable();
  left->Add(filters, 0, wxEXPAND | wxALL, FromDIP(4));
  auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "Options");
  static const char* const sizes[] = {"3 x 3", "5 x 5", "7 x 7"};
  sizes_ = AddRadios(options, kEdgeSizeIds, sizes, 3, 3);
  passes_ = AddNumber(options, IDC_FILTER_PASSES, "Passes", 1, 10, &passesLabel_);
  strength_ = AddNumber(options, IDC_FILTER_STRENGTH, "Strength", 1, 10, &strengthLabel_);
  left->Add(options, 1, wxEXPAND | wxALL, FromDIP(4));
  top->Add(left, 0, wxEXPAND);
  AddSample(top);
  SetSizer(top);
  lirrak_dialog(this, "IDD_EDGE");
}

// Passes and strength are the same two fields on the four pages, so a number set on one page turns
// up on the others.
void CEdgePage::ToControls(const FilterValues& v) {
  Check(types_, v.edgeType);
  Check(sizes_, v.edgeStruct);
  passes_->SetValue(v.passes);
  strength_->SetValue(v.strength);
}

void CEdgePage::FromControls(FilterValues* v) {
  v->edgeType = Checked(types_, v->edgeType);
  v->edgeStruct = Checked(sizes_, v->edgeStruct);
  v->passes = passes_->GetValue();
  v->strength = strength_->GetValue();
}

// Relies on the order of the buttons. Sobel and Roberts (0 and 1) have no options, Sculpt (2)
// takes passes and strength, and the types from Laplace (3) on also take a size.
void CEdgePage::UpdateOptions() {
  const int type = Checked(types_, 0);
  ShowAll(sizes_, type >= 3);
  ShowAll({passesLabel_, passes_, strengthLabel_, strength_}, type >= 2);
  Layout();
}

// ------------------------------------------------------------------ Morphological

CMorPage::CMorPage(wxWindow* parent, CFilterSheet* sheet) : CFilterPage(parent, sheet, kFilterPageMorph) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* filters = new wxStaticBoxSizer(wxVERTICAL, this, "Filters");
  static const char* const names[] = {"Erode", "Dilate",   "Open",     "Close",    "Top hat",
                                      "Well",  "Gradient", "Distance", "Thinning", "Watershed"};
  types_ = AddRadios(filters, kMorphRadioIds, names, 10, 2);
  thresholdLabel_ = nullptr;
  // The threshold sits in the filter box, not with the options, and shares its place in the
  // settings with no other page.
  threshold_ = AddNumber(filters, IDC_MORPH_THRESHOLD, "Threshold", 1, 100, &thresholdLabel_);
  left->Add(filters, 0, wxEXPAND | wxALL, FromDIP(4));
  auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "Options");
  static const char* const elements[] = {"2 x 2 Square", "3 x 1 Row",    "1 x 3 Column",  "3 x 3 Cross",
                                         "5 x 5 Circle", "7 x 7 Circle", "11 x 11 Circle"};
  elements_ = AddRadios(options, kMorphElementIds, elements, 7, 2);
  static const char* const sizes[] = {"3 x 3", "5 x 5", "7 x 7"};
  sizes_ = AddRadios(options, kMorphSizeIds, sizes, 3, 3);
  passes_ = AddNumber(options, IDC_FILTER_PASSES, "Passes", 1, 10, &passesLabel_);
  strength_ = AddNumber(options, IDC_FILTER_STRENGTH, "Strength", 1, 10, &strengthLabel_);
  left->Add(options, 1, wxEXPAND | wxALL, FromDIP(4));
  top->Add(left, 0, wxEXPAND);
  AddSample(top);
  SetSizer(top);
  lirrak_dialog(this, "IDD_MORPAGE");
}

void CMorPage::ToControls(const FilterValues& v) {
  Check(types_, v.morphType);
  Check(elements_, v.morphElement);
  Check(sizes_, v.morphSize);
  threshold_->SetValue(v.threshold);
  passes_->SetValue(v.passes);
  strength_->SetValue(v.strength);
}

void CMorPage::FromControls(FilterValues* v) {
  v->morphType = Checked(types_, v->morphType);
  v->morphElement = Checked(elements_, v->morphElement);
  v->morphSize = Checked(sizes_, v->morphSize);
  v->threshold = threshold_->GetValue();
  v->passes = passes_->GetValue();
  v->strength = strength_->GetValue();
}

// Sets which operations can be chosen for the picture's bit depth, then shows the options of the
// chosen one. It runs when the page is shown and after a change, so the depth is looked up afresh
// each time.
void CMorPage::UpdateOptions() {
  // Gradient, Distance and Thinning are grey-level operations; Watershed
  // computes nothing.
  const int bits = BitsOf(sheet_->Image());
  for (int i = 6; i < 10; ++i) types_[size_t(i)]->Enable(IsFilterChoiceOffered(kFilterPageMorph, i, bits));
  int type = Checked(types_, 0);
  // A stored operation may not fit the present picture. It then falls back to 0, Erode, and is
  // stored at once, because Activate does not save after this call and the sample and Apply read
  // the sheet's values, not the buttons.
  if (!IsFilterChoiceOffered(kFilterPageMorph, type, bits)) {
    type = 0;
    Check(types_, 0);
    sheet_->Values().morphType = 0;
    SaveFilterValues(index_, sheet_->Values());
  }
  // By button order: 0 to 3 use a structuring element, 4 to 6 a size, and 7 to 9 a threshold in
  // place of passes. Strength belongs to Top hat (4) and Well (5).
  ShowAll(elements_, type <= 3);
  ShowAll(sizes_, type >= 4 && type <= 6);
  ShowAll({passesLabel_, passes_}, type <= 6);
  ShowAll({thresholdLabel_, threshold_}, type >= 7);
  ShowAll({strengthLabel_, strength_}, type == 4 || type == 5);
  Layout();
}

// ------------------------------------------------------------------ Kernel

CKerPage::CKerPage(wxWindow* parent, CFilterSheet* sheet) : CFilterPage(parent, sheet, kFilterPageKernel) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* kernels = new wxStaticBoxSizer(wxVERTICAL, this, "Kernels");
  list_ = new wxListBox(kernels->GetStaticBox(), IDC_KER_LIST, wxDefaultPosition, FromDIP(wxSize(180, 200)));
  kernels->Add(list_, 1, wxEXPAND | wxALL, FromDIP(4));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (auto [id, text] : {std::pair<int, const char*>{IDC_KER_EDIT, "Edit..."}, {IDC_KER_NEW, "New..."},
                          {IDC_KER_DELETE, "Delete"}})
    buttons->Add(new wxButton(kernels->GetStaticBox(), id, text), 0, wxALL, FromDIP(2));
  kernels->Add(buttons, 0, wxALL, FromDIP(2));
  top->Add(kernels, 1, wxEXPAND | wxALL, FromDIP(4));
  auto* right = new wxBoxSizer(wxVERTICAL);
  auto* type = new wxStaticBoxSizer(wxVERTICAL, this, "Filter type");
  static const int modeIds[] = {IDC_KER_CONVOLUTION, IDC_KER_MORPHOLOGICAL};
  static const char* const modes[] = {"Convolution", "Morphological"};
  modes_ = AddRadios(type, modeIds, modes, 2, 1);
  right->Add(type, 0, wxEXPAND | wxALL, FromDIP(4));
  auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "Options");
  static const char* const ops[] = {"Erode", "Dilate", "Open", "Close"};
  operations_ = AddRadios(options, kKerOperationIds, ops, 4, 2);
  // No label is asked for, since this page shows the passes in both modes and does not hide them.
  passes_ = AddNumber(options, IDC_FILTER_PASSES, "Passes", 1, 10, nullptr);
  strength_ = AddNumber(options, IDC_FILTER_STRENGTH, "Strength", 1, 10, &strengthLabel_);
  right->Add(options, 0, wxEXPAND | wxALL, FromDIP(4));
  top->Add(right, 0, wxEXPAND);
  SetSizer(top);
  lirrak_dialog(this, "IDD_KERPAGE");

  // The lists come from the kernel files; the first opening writes the
  // default lists to them.
  int first = 1;
  ReadPddllSetting("Share_Data", "FirstOpen", &first, 1);
  std::vector<std::string> errors;
  const std::filesystem::path folder = KernelFolder(PddllCompany(), PddllApplication());
  // The flag is cleared after a successful load only, so a failed first attempt is made again the
  // next time the sheet opens.
  if (LoadKernelFiles(&lists_, folder, first != 0, &errors) && first != 0)
    WritePddllSetting("Share_Data", "FirstOpen", 0);
  if (!errors.empty()) {
    wxString text = Tr("ids_pddll_kernelfile_damaged");
    for (const std::string& e : errors) text += "\n" + wxString::FromUTF8(e);
    ShowMessageBox(this, text, Tr("ids_pddll_filters"), MB_OK | MB_ICONWARNING);
  }
  // The list box shows the names sorted; the lists follow its order.
  SortKernelList(&lists_.morphological);
  SortKernelList(&lists_.convolution);

  // The handler stores the selection itself before Changed runs, so the values already name the
  // clicked kernel when they are saved.
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    CurrentIndex() = list_->GetSelection();
    Changed();
  });
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnEditKernel(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEditKernel(); }, IDC_KER_EDIT);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNewKernel(); }, IDC_KER_NEW);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteKernel(); }, IDC_KER_DELETE);
}

// The list for the current mode: 1 is morphological, anything else convolution. The editor changes
// the list through this reference, so the result must be fetched again after kernelMode changes.
FilterKernelList& CKerPage::Current() {
  return sheet_->Values().kernelMode == 1 ? lists_.morphological : lists_.convolution;
}
// Each mode has its own index in the shared values, so switching modes and back returns to the
// kernel chosen before. The result is a reference, and writing to it changes the stored selection.
int& CKerPage::CurrentIndex() {
  return sheet_->Values().kernelMode == 1 ? sheet_->Values().morphologyIndex : sheet_->Values().convolutionIndex;
}

// Rebuilds the list box for the current mode. Rows are appended in list order, so a row number is
// also the index into Current().
void CKerPage::FillList() {
  list_->Clear();
  for (const FilterKernelPtr& k : Current()) list_->Append(wxString::FromUTF8(KernelNameUtf8(*k)));
  // An index the list no longer has names its first kernel.
  int& index = CurrentIndex();
  if (index < 0 || size_t(index) >= Current().size()) index = 0;
  // With an empty list the index rests at 0 but no row is selected; the edit and delete handlers
  // therefore check both the range and the selection.
  if (!Current().empty()) list_->SetSelection(index);
}

// FillList reads the mode and index from the sheet's values and not from v, so v has to be the
// sheet's own block, as it is when Activate calls this.
void CKerPage::ToControls(const FilterValues& v) {
  Check(modes_, v.kernelMode);
  Check(operations_, v.kernelOperation);
  passes_->SetValue(v.passes);
  strength_->SetValue(v.strength);
  FillList();
}

void CKerPage::FromControls(FilterValues* v) {
  const int mode = Checked(modes_, v->kernelMode);
  v->kernelOperation = Checked(operations_, v->kernelOperation);
  v->passes = passes_->GetValue();
  v->strength = strength_->GetValue();
  // On a change of mode the box still shows the other list, and its selected row would be wrong
  // for the new one. The new mode is written first because FillList picks the list by it; the row
  // is read only when the mode stayed the same.
  if (mode != v->kernelMode) {
    v->kernelMode = mode;
    FillList();
  } else if (list_->GetSelection() != wxNOT_FOUND) {
    CurrentIndex() = list_->GetSelection();
  }
}

// Convolution takes a strength, and the morphological mode takes one of the four operations
// instead.
void CKerPage::UpdateOptions() {
  const bool morph = Checked(modes_, 0) == 1;
  ShowAll(operations_, morph);
  ShowAll({strengthLabel_, strength_}, !morph);
  Layout();
}

// Writes both lists, whichever mode is shown. A failure is reported with the errors the writer
// returned, but the lists in memory keep their change and the callers carry on.
void CKerPage::SaveKernels() {
  std::vector<std::string> errors;
  if (!SaveKernelFiles(lists_, KernelFolder(PddllCompany(), PddllApplication()), &errors)) {
    wxString text = Tr("ids_pddll_kernelfile_notsaved");
    for (const std::string& e : errors) text += "\n" + wxString::FromUTF8(e);
    ShowMessageBox(this, text, Tr("ids_pddll_filters"), MB_OK | MB_ICONERROR);
  }
}

// Opens the editor on the current list; a null kernel starts a new one. The dialog edits the list
// in place and reports the position in storedIndex. The kernel is read while the dialog is
// constructed and must not be used afterwards, since storing under the same name erases that
// entry.
void CKerPage::RunEditor(const FilterKernel* kernel) {
  CKerStructDlg editor(this, &Current(), sheet_->Values().kernelMode == 1, kernel);
  if (editor.ShowModal() != wxID_OK || editor.storedIndex < 0) return;
  // The index is set before FillList so that the rebuilt box selects the kernel just stored.
  // Saving and marking the change are done here because this path does not pass through Changed.
  CurrentIndex() = editor.storedIndex;
  FillList();
  SaveKernels();
  SaveFilterValues(index_, sheet_->Values());
  sheet_->ValuesChanged(index_);
}

void CKerPage::OnEditKernel() {
  const int index = CurrentIndex();
  if (index < 0 || size_t(index) >= Current().size() || list_->GetSelection() == wxNOT_FOUND) {
    Say(this, "ids_pddll_muststructure");
    return;
  }
  // The editor gets a plain pointer, and the list keeps the ownership.
  RunEditor(Current()[size_t(index)].get());
}

void CKerPage::OnNewKernel() { RunEditor(nullptr); }

void CKerPage::OnDeleteKernel() {
  // An empty list is tested first to give its own message; the test below would otherwise answer
  // with the request to select something.
  if (Current().empty()) {
    Say(this, "ids_pddll_nostructure");
    return;
  }
  const int index = CurrentIndex();
  if (index < 0 || size_t(index) >= Current().size() || list_->GetSelection() == wxNOT_FOUND) {
    Say(this, "ids_pddll_selectstructure");
    return;
  }
  if (ShowMessageBox(this, Tr("ids_pddll_deletekernel"), Tr("ids_pddll_filters"), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  Current().erase(Current().begin() + index);
  // The old index may now be past the end or name a neighbour, so the selection returns to the
  // first kernel before the box is rebuilt.
  CurrentIndex() = 0;
  FillList();
  SaveKernels();
  SaveFilterValues(index_, sheet_->Values());
  sheet_->ValuesChanged(index_);
}

// ------------------------------------------------------------------ the sheet

CFilterSheet::CFilterSheet(wxWindow* parent, PackedDib** slot, const PreviewHost& host, int startPage)
    : slot_(slot), run_(slot, host) {
  // A list of pages rather than tabs: GTK's notebook warns to the
  // accessibility bridge about pages it is taking down.
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  Create(parent, wxID_ANY, Tr("ids_pddll_filters"), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  SetName("CFilterSheet");
  CreateButtons(wxOK | wxCANCEL | wxAPPLY);
  wxBookCtrlBase* book = GetBookCtrl();
  // The order must match the page numbers: Page, the book's selection and the stored start page
  // use the same index. The panels are children of the book, and pages_ merely points at them.
  pages_ = {new CEnhancePage(book, this), new CEdgePage(book, this), new CMorPage(book, this),
            new CKerPage(book, this)};
  for (CFilterPage* page : pages_) book->AddPage(page, Tr(FilterPageTitleKey(page->Index())));
  // The Undo button stands at the left of the button row.
  undo_ = new wxButton(this, IDC_FILTER_UNDO, Tr("ids_pddll_undo"));
  wxWindow* ok = FindWindow(wxID_OK);
  // The standard buttons sit in a sizer made by CreateButtons, which is reached through the OK
  // button.
  if (wxSizer* buttons = ok ? ok->GetContainingSizer() : nullptr)
    buttons->Insert(0, undo_, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(4));
  LayoutDialog();
  // The start page comes from the settings, so a number outside the range is moved to the nearest
  // page.
  const int start = std::clamp(startPage, 0, kFilterPageCount - 1);
  // ChangeSelection sends no page events, so the first page has to be activated by hand. The
  // handlers are bound after this, which also keeps the selections made while adding pages from
  // reaching them.
  book->ChangeSelection(size_t(start));
  pages_[size_t(start)]->Activate();
  // Leaving a page stores its values; the page shown loads its own.
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGING, &CFilterSheet::OnPageChanging, this);
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, &CFilterSheet::OnPageChanged, this);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); }, wxID_APPLY);
  Bind(wxEVT_BUTTON, &CFilterSheet::OnOk, this, wxID_OK);
  // Cancel and the close box end the dialog the same way, without reverting steps that Apply has
  // recorded.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(this, wxID_CANCEL); }, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Undo(); }, IDC_FILTER_UNDO);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndDialogWith(this, wxID_CANCEL); });
  if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable();
  UpdateUndo();
  CentreOnParent();
}

CFilterSheet::~CFilterSheet() {
  // The pages go while the sheet is whole; taking them down moves the
  // book's selection, which must not count as the user's choice.
  wxBookCtrlBase* book = GetBookCtrl();
  book->Unbind(wxEVT_LISTBOOK_PAGE_CHANGING, &CFilterSheet::OnPageChanging, this);
  book->Unbind(wxEVT_LISTBOOK_PAGE_CHANGED, &CFilterSheet::OnPageChanged, this);
  // The values of the visible page are stored here however the sheet was closed, so Cancel keeps
  // the settings too.
  if (CFilterPage* p = Page(ActivePage())) {
    p->FromControls(&values_);
    SaveFilterValues(p->Index(), values_);
  }
  // This destroys the page windows, which leaves the pointers in pages_ dangling; they are cleared
  // right after, and no handler can look them up in between.
  book->DeleteAllPages();
  pages_.clear();
}

// Runs while the old page is still selected. Saving here is what lets the next page, which reloads
// everything in Activate, pick up the shared passes and strength.
void CFilterSheet::OnPageChanging(wxBookCtrlEvent& e) {
  const int old = e.GetOldSelection();
  if (CFilterPage* p = Page(old)) {
    p->FromControls(&values_);
    SaveFilterValues(old, values_);
  }
  e.Skip();
}

void CFilterSheet::OnPageChanged(wxBookCtrlEvent& e) {
  if (CFilterPage* p = Page(e.GetSelection())) p->Activate();
  // Another page means another filter, so the run is told of a change even though no value was
  // edited.
  run_.MarkChanged();
  e.Skip();
}

// Null for an index outside the pages, including the -1 the book reports when nothing is selected;
// callers test for it.
CFilterPage* CFilterSheet::Page(int index) const {
  return index >= 0 && size_t(index) < pages_.size() ? pages_[size_t(index)] : nullptr;
}

int CFilterSheet::ActivePage() const { return const_cast<CFilterSheet*>(this)->GetBookCtrl()->GetSelection(); }

// The lists live inside the kernel page, so the pointer is good as long as that page exists. The
// sample and the run object get it whichever page is showing.
KernelLists* CFilterSheet::Kernels() {
  auto* page = dynamic_cast<CKerPage*>(Page(kFilterPageKernel));
  return page ? &page->Lists() : nullptr;
}

void CFilterSheet::ValuesChanged(int) { run_.MarkChanged(); }

void CFilterSheet::Apply() {
  const int page = ActivePage();
  CFilterPage* p = Page(page);
  if (!p) return;
  // The controls are read once more before the run, so the filter uses what they show at this
  // moment.
  p->FromControls(&values_);
  SaveFilterValues(page, values_);
  run_.Apply(page, values_, Kernels(), lirrak_string(FilterPageLabelKey(page)));
  UpdateUndo();
  // The sample shows the picture in the slot, which the filter may just have changed. The kernel
  // page has no sample, hence the test.
  if (p->Sample()) p->Sample()->Refresh(false);
}

// Reads and stores the values like Apply, then leaves it to ApplyOnOk what still has to be done.
// The sheet closes afterwards whatever came of it.
void CFilterSheet::OnOk(wxCommandEvent&) {
  const int page = ActivePage();
  if (CFilterPage* p = Page(page)) {
    p->FromControls(&values_);
    SaveFilterValues(page, values_);
    run_.ApplyOnOk(page, values_, Kernels(), lirrak_string(FilterPageLabelKey(page)));
  }
  EndDialogWith(this, wxID_OK);
}

void CFilterSheet::Undo() {
  run_.Undo();
  UpdateUndo();
  // The picture may be back in an earlier state, so the filtered crop is computed afresh.
  if (CFilterPage* p = Page(ActivePage()); p && p->Sample()) p->Sample()->Refresh(false);
}

void CFilterSheet::UpdateUndo() {
  // Undo is available as long as the run holds a recorded step; this is refreshed after
  // construction, Apply and Undo.
  if (undo_) undo_->Enable(run_.Steps() > 0);
}

// ------------------------------------------------------------------ kernel editor

CKerStructDlg::CKerStructDlg(wxWindow* parent, FilterKernelList* list, bool morphological, const FilterKernel* kernel)
    : wxDialog(parent, wxID_ANY, "Edit Kernel"), list_(list), morphological_(morphological) {
  // A new kernel: 3 x 3, anchored in the middle, all cells 0.
  KernelGrid g;
  if (kernel)
    g = GridFromKernel(*kernel, morphological);
  else
    g.Fill(0);
  // The dialog has no control for the boost, so it is carried along and returned unchanged by
  // Grid.
  boost_ = g.boost;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(this, wxID_ANY, "Name"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  name_ = new wxTextCtrl(this, IDC_KS_NAME, wxString::FromUTF8(Utf8FromWide(g.name)));
  name_->SetMaxLength(48);
  nameRow->Add(name_, 1);
  sizer->Add(nameRow, 0, wxEXPAND | wxALL, FromDIP(6));
  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  auto spin = [&](wxSizer* row, int id, const char* label, int lo, int hi, int value) {
    row->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, FromDIP(4));
    auto* s = new wxSpinCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo, hi, value);
    row->Add(s, 0, wxALIGN_CENTER_VERTICAL);
    return s;
  };
  width_ = spin(sizeRow, IDC_KS_WIDTH, "Kernel Size", 1, kMaxKernelGrid, g.width);
  height_ = spin(sizeRow, IDC_KS_HEIGHT, "X", 1, kMaxKernelGrid, g.height);
  sizeRow->AddSpacer(FromDIP(12));
  sizeRow->Add(new wxButton(this, IDC_KS_FILL, "Fill"), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(sizeRow, 0, wxALL, FromDIP(6));
  // Room for nine by nine cells: nine cells of 36 with eight gaps of 4 take 356 of the 376 units
  // across, and nine of 24 with the same gaps take 248 of the 264 down.
  gridPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(9 * 40 + 16, 9 * 28 + 12)));
  gridPanel_->Bind(wxEVT_PAINT, &CKerStructDlg::OnPaintGrid, this);
  sizer->Add(gridPanel_, 0, wxALIGN_CENTER | wxALL, FromDIP(6));
  auto* offsetRow = new wxBoxSizer(wxHORIZONTAL);
  xOffset_ = spin(offsetRow, IDC_KS_XOFFSET, "X Offset", 0, g.width - 1, g.xOffset);
  yOffset_ = spin(offsetRow, IDC_KS_YOFFSET, "Y Offset", 0, g.height - 1, g.yOffset);
  sizer->Add(offsetRow, 0, wxALL, FromDIP(6));
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(6));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_KERSTRUCT");
  // Called after the layout, because the cells are centred by the panel's final size, and after
  // the offset controls exist, because BuildGrid sets their ranges.
  BuildGrid(g.width, g.height, 0);
  // ChangeValue sends no text event, so loading the kernel does not count as an edit.
  for (size_t i = 0; i < cells_.size() && i < g.cells.size(); ++i) cells_[i]->ChangeValue(g.cells[i]);

  name_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { modified_ = true; });
  auto sizeChanged = [this](wxSpinEvent&) { SetGridSize(width_->GetValue(), height_->GetValue()); };
  width_->Bind(wxEVT_SPINCTRL, sizeChanged);
  height_->Bind(wxEVT_SPINCTRL, sizeChanged);
  auto anchorMoved = [this](wxSpinEvent&) { gridPanel_->Refresh(); };
  xOffset_->Bind(wxEVT_SPINCTRL, anchorMoved);
  yOffset_->Bind(wxEVT_SPINCTRL, anchorMoved);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    CFillDialog fill(this);
    if (fill.ShowModal() == wxID_OK) Fill(fill.value);
  }, IDC_KS_FILL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // When the kernel is refused the dialog stays open with its contents, so the user can correct
    // them.
    if (StoreKernel()) EndDialogWith(this, wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(this, wxID_CANCEL); }, wxID_CANCEL);
  CentreOnParent();
}

// Replaces the cells with a new grid holding one value. Cells are stored row by row, so column c
// of row r is entry r * width + c. The text of the old cells is lost, and the caller has to
// restore the anchor if it matters, since the new ranges may have cut it.
void CKerStructDlg::BuildGrid(int width, int height, int value) {
  for (wxTextCtrl* c : cells_) c->Destroy();
  cells_.clear();
  gridW_ = width;
  gridH_ = height;
  const wxSize area = gridPanel_->GetClientSize();
  const int cw = FromDIP(36), ch = FromDIP(24), gap = FromDIP(4);
  // Centres the grid: at normal scaling, three columns take 3 * 36 + 2 * 4 = 116 of 376, which
  // leaves 130 on the left.
  const int left = (area.x - (width * cw + (width - 1) * gap)) / 2;
  const int top = (area.y - (height * ch + (height - 1) * gap)) / 2;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // The control id counts with the full grid width, so a cell keeps its id whatever size the
      // kernel has, unlike its position in cells_.
      auto* cell = new wxTextCtrl(gridPanel_, IDC_KS_CELL0 + r * kMaxKernelGrid + c, wxString::Format("%d", value),
                                  wxPoint(left + c * (cw + gap), top + r * (ch + gap)), wxSize(cw, ch), wxTE_CENTRE);
      cell->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { modified_ = true; });
      cells_.push_back(cell);
    }
  xOffset_->SetRange(0, width - 1);
  yOffset_->SetRange(0, height - 1);
  gridPanel_->Refresh();
}

void CKerStructDlg::OnPaintGrid(wxPaintEvent&) {
  wxPaintDC dc(gridPanel_);
  const int x = xOffset_->GetValue(), y = yOffset_->GetValue();
  // The offsets are used as an index below, so a pair outside the grid draws no frame.
  if (x < 0 || y < 0 || x >= gridW_ || y >= gridH_) return;
  const wxRect r = cells_[size_t(y * gridW_ + x)]->GetRect();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // The frame marks the anchor cell. It reaches 3 pixels out at the sides and 2 above and below,
  // so a 36 x 24 cell gets a 42 x 28 frame drawn on the panel around it.
  dc.DrawRectangle(r.x - 3, r.y - 2, r.width + 6, r.height + 4);
}

void CKerStructDlg::SetGridSize(int width, int height) {
  width = std::clamp(width, 1, kMaxKernelGrid);
  height = std::clamp(height, 1, kMaxKernelGrid);
  modified_ = true;
  // Writes the clamped numbers back to the controls. SetValue raises no spin event, so this does
  // not call the method again.
  width_->SetValue(width);
  height_->SetValue(height);
  // Read before BuildGrid, which narrows the ranges and could alter the numbers the test below
  // depends on.
  const int x = xOffset_->GetValue(), y = yOffset_->GetValue();
  BuildGrid(width, height, 0);
  // The anchor goes to the middle, or to 0 where it lay outside the new size.
  xOffset_->SetValue(x < width ? (width - 1) / 2 : 0);
  yOffset_->SetValue(y < height ? (height - 1) / 2 : 0);
  gridPanel_->Refresh();
}

// Rebuilds the grid at its present size with the value in each cell. The anchor is put back as it
// was, where SetGridSize would move it.
void CKerStructDlg::Fill(int value) {
  modified_ = true;
  const int x = xOffset_->GetValue(), y = yOffset_->GetValue();
  BuildGrid(width_->GetValue(), height_->GetValue(), value);
  xOffset_->SetValue(x);
  yOffset_->SetValue(y);
}

void CKerStructDlg::SetCell(int column, int row, const wxString& text) {
  if (column < 0 || row < 0 || column >= gridW_ || row >= gridH_) return;
  // SetValue, unlike ChangeValue, raises the text event, so a cell set this way counts as a
  // modification.
  cells_[size_t(row * gridW_ + column)]->SetValue(text);
}

// Collects the dialog's state as typed; the cell texts are not checked here, which is left to
// CheckKernelGrid. The size comes from the grid as built, so it agrees with the number of cells.
KernelGrid CKerStructDlg::Grid() const {
  KernelGrid g;
  g.name = WideFromUtf8(name_->GetValue().utf8_string());
  g.width = gridW_;
  g.height = gridH_;
  g.xOffset = xOffset_->GetValue();
  g.yOffset = yOffset_->GetValue();
  g.boost = boost_;
  for (wxTextCtrl* c : cells_) g.cells.push_back(c->GetValue().utf8_string());
  return g;
}

// Puts the edited kernel into the caller's list and notes its position in storedIndex; false means
// nothing was stored and the dialog stays open. A kernel is identified by its name: keeping the
// name replaces the entry after a question, while a new name adds a kernel and leaves the old one
// in place.
bool CKerStructDlg::StoreKernel() {
  const KernelGrid g = Grid();
  // Every check comes before anything of the list changes.
  switch (CheckKernelGrid(g)) {
    case KernelStoreCheck::NoName: Say(this, "ids_pddll_mustname"); return false;
    case KernelStoreCheck::NoSize: Say(this, "ids_pddll_kernelsize"); return false;
    case KernelStoreCheck::BadOffset: Say(this, "ids_pddll_kerneloffset"); return false;
    case KernelStoreCheck::NoValue: Say(this, "ids_pddll_inputvalue"); return false;
    case KernelStoreCheck::Ok: break;
  }
  const int found = FindKernelByName(*list_, g.name);
  if (found >= 0) {
    if (!modified_) {
      storedIndex = found;
      return true;
    }
    if (ShowMessageBox(this, Tr("ids_pddll_overwrite"), Tr("ids_pddll_filters"), MB_YESNO | MB_ICONINFORMATION) !=
        IDYES)
      return false;
  }
  // Built before the old entry is erased, so a failure here leaves the list complete.
  FilterKernelPtr kernel = KernelFromGrid(g, morphological_);
  if (!kernel) {
    Say(this, "ids_pddll_kernelsize");
    return false;
  }
  // The old entry goes before the new position is looked up, or the position would be counted with
  // it. Replacing B in A, B, C leaves A, C, and B goes back in at 1.
  if (found >= 0) list_->erase(list_->begin() + found);
  const int at = SortedKernelPosition(*list_, g.name);
  list_->insert(list_->begin() + at, std::move(kernel));
  storedIndex = at;
  return true;
}

// Asks for one number from 0 to 100. The member value supplies the starting number and takes the
// result on OK; after Cancel it is unchanged.
CFillDialog::CFillDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Fill Value") {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  edit_ = new wxSpinCtrl(this, IDC_FILL_VALUE, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100,
                         value);
  sizer->Add(edit_, 0, wxEXPAND | wxALL, FromDIP(8));
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(6));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_FILLDIALOG");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    value = edit_->GetValue();
    EndDialogWith(this, wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(this, wxID_CANCEL); }, wxID_CANCEL);
  CentreOnParent();
}

// ------------------------------------------------------------------ entry

int PdFilter(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  // Without a picture, or with a depth other than 8 or 24 bits, the command ends with 0 before a
  // window appears.
  if (!slot || !*slot) return 0;
  const int bits = FilterBitCount(*slot);
  if (bits != 8 && bits != 24) return 0;
  // The sheet lives on the stack, so its destructor stores the last page's values when this
  // function returns, after the result has been taken.
  CFilterSheet sheet(parent, slot, host, ReadCurrentFilterPage());
  sheet.ShowModal();
  // Cancel keeps what Apply recorded: the picture changed when steps remain.
  return sheet.Run().Result();
}
