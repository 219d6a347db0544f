/*
 * Runs the wizard that collects the inputs and settings of an EDF job, starting at the image
 * selection, the frame capture or the method page depending on kind. The sheet holds the state the
 * pages share: sources, method, alignment, options and the profile. Its handlers drive the pages:
 * a page just shown gets Activate, a page about to change gets Leave, which may refuse, and a
 * forward step from a page without a successor gets Finish. Pages write their settings to the
 * sheet and the profile as they are left or finished. For kind 2 the sheet owns the grabbed frames
 * until TakeFrames hands them over.
 */
#include "app/multiimage/ui/edf_wizard.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

#include "app/multiimage/engine/edf_wizard_model.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Page widths in dialog units: beside the selection lists the option pages
// share the wider layout of the selection page.
constexpr int kWidePage = 341;
constexpr int kNarrowPage = 273;

// The method digit of the pyramid page's keys: 0 for method 0, 1 otherwise.
std::string PyramidKey(const char* stem, int method) { return std::string(stem) + (method == 0 ? '0' : '1'); }

// The text after the last path separator (the whole text when none).
std::string DisplayName(const std::string& text) {
  // A path such as C:\scans\a.tif gives a.tif, and both separators count. A text that ends in a
  // separator gives an empty name.
  const size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The width is fixed and automatic resizing is off, so a value growing from 9 to 100 neither moves
// the slider beside it nor needs a new layout.
wxStaticText* ValueLabel(wxWindow* parent, int id) {
  auto* label = new wxStaticText(parent, id, "0", wxDefaultPosition, parent->FromDIP(wxSize(40, -1)),
                                 wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  return label;
}

}  // namespace

// ------------------------------------------------------------------ page

CEdfPage::CEdfPage(CEdfPropertySheet* sheet, const char* titleKey, const char* translationName)
    : wxWizardPage(sheet), sheet_(sheet), translationName_(translationName) {
  // Builds only the frame of a page: the bold title and an empty body that the derived constructor
  // fills. PageWidth depends on the sheet's kind, so kind must be set before a page is created.
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* title = new wxStaticText(this, wxID_ANY, Tr(titleKey));
  title->SetFont(title->GetFont().Bold());
  top->Add(title, 0, wxBOTTOM, FromDIP(8));
  body_ = new wxBoxSizer(wxVERTICAL);
  top->Add(body_, 1, wxEXPAND);
  top->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(sheet->PageWidth(), 0)).x, -1));
  SetSizer(top);
}

// Each derived constructor calls this last, when its controls exist. Layout follows because the
// texts may have changed their size.
void CEdfPage::Translate() {
  lirrak_dialog(this, translationName_);
  Layout();
}

wxStaticText* CEdfPage::Description(int id, const char* key, wxWindow* parent) {
  auto* text = new wxStaticText(parent ? parent : this, id, Tr(key));
  // Wrapping is done once, for the page width less 20 dialog units: 321 for kind 1 and 253
  // otherwise. A text set later would have to be wrapped again.
  text->Wrap(ConvertDialogToPixels(wxSize(sheet_->PageWidth() - 20, 0)).x);
  return text;
}

// Runs each time the page is shown. FirstDisplay runs only the first time, so what the user
// entered survives going back and forth. Activated comes last because it may switch off the Next
// button that was enabled here.
void CEdfPage::Activate() {
  // Back only where this page names a predecessor: the toolkit would offer
  // it for any page shown after another, and a Back with nowhere to go
  // would end the wizard.
  sheet_->EnableBack(GetPrev() != nullptr);
  sheet_->EnableNext(true);
  if (!shown_) {
    shown_ = true;
    FirstDisplay();
  }
  Activated();
}

// ------------------------------------------------------------------ image selection

CEDFSelectPage::CEDFSelectPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_edf_self", "IDD_EDF_SELECT") {
  // Neither list box is sorted, so row i of a list matches element i of candidates_ or chosen_.
  // The handlers below use row numbers directly as vector indices, and a sorted style would break
  // that.
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const wxSize listSize = FromDIP(wxSize(160, 180));
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, "Open:", wxDefaultPosition, wxDefaultSize, 0, "open"));
  open_ = new wxListBox(this, IDC_EDF_OPEN_LIST, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED | wxLB_HSCROLL);
  left->Add(open_, 1, wxEXPAND | wxTOP, FromDIP(4));
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  add_ = new wxButton(this, IDC_EDF_ADD, "Add>>", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "add");
  addAll_ = new wxButton(this, IDC_EDF_ADD_ALL, "Add all", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                         "addall");
  delete_ = new wxButton(this, IDC_EDF_DELETE, "Delete", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                         "delete");
  clear_ = new wxButton(this, IDC_EDF_CLEAR_SELECTED, "Clear", wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "clear");
  buttons->AddStretchSpacer();
  for (wxButton* b : {add_, addAll_, delete_, clear_}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, FromDIP(6));
  buttons->AddStretchSpacer();
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(this, wxID_ANY, "Selected:", wxDefaultPosition, wxDefaultSize, 0, "selected"));
  selected_ = new wxListBox(this, IDC_EDF_SELECTED_LIST, wxDefaultPosition, listSize, 0, nullptr,
                            wxLB_EXTENDED | wxLB_HSCROLL);
  right->Add(selected_, 1, wxEXPAND | wxTOP, FromDIP(4));
  row->Add(left, 1, wxEXPAND);
  row->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
  row->Add(right, 1, wxEXPAND);
  Body()->Add(row, 1, wxEXPAND);

  open_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  selected_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxArrayInt picked;
    open_->GetSelections(picked);
    std::vector<int> indices(picked.begin(), picked.end());
    // Sorted so that the images are added in list order, whatever order the control reports the
    // selection in. The first one added to an empty selection fixes the size for the rest.
    std::sort(indices.begin(), indices.end());
    AddCandidates(indices, MB_ICONINFORMATION);
  });
  addAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::vector<int> indices(candidates_.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
    AddCandidates(indices, MB_OK);
  });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteChosen(); });
  clear_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearChosen(); });
  Translate();
}

wxWizardPage* CEDFSelectPage::GetNext() const { return sheet_->methodPage; }

// A null image pointer ends the list, while an empty name only skips its entry. What is kept is
// the address of the image pointer, not the image, so later steps see the image that is there at
// that moment.
void CEDFSelectPage::AddSourceImages(const std::vector<EdfSourceImage>& pairs) {
  for (const EdfSourceImage& pair : pairs) {
    if (!pair.image) break;
    if (pair.name.empty()) continue;
    candidates_.push_back({DisplayName(pair.name), pair.image});
  }
}

// Fills the open list once from candidates_, so AddSourceImages has to be called before the page
// is first shown. Candidates added later would have no row.
void CEDFSelectPage::FirstDisplay() {
  open_->Clear();
  for (const EdfSourceImage& c : candidates_) open_->Append(wxString::FromUTF8(c.name));
  selected_->Clear();
  chosen_.clear();
}

void CEDFSelectPage::Activated() { UpdateButtons(); }

// Called after every change of a list or its selection, since Next depends on at least two chosen
// images. On display it runs after Activate has enabled Next and so has the last word.
void CEDFSelectPage::UpdateButtons() {
  wxArrayInt picked;
  add_->Enable(open_->GetSelections(picked) > 0);
  addAll_->Enable(!candidates_.empty());
  delete_->Enable(selected_->GetSelections(picked) > 0);
  clear_->Enable(!chosen_.empty());
  sheet_->EnableNext(chosen_.size() >= 2);
}

// Adds in the given order and stops at the first image of another size, keeping those already
// added. With 640x480 chosen first, picking 640x480, 800x600 and 640x480 adds the first, reports
// the second and never reaches the third. mismatchStyle only changes the look of the message box.
void CEDFSelectPage::AddCandidates(const std::vector<int>& indices, UINT mismatchStyle) {
  for (int index : indices) {
    if (index < 0 || size_t(index) >= candidates_.size()) continue;
    const EdfSourceImage& candidate = candidates_[size_t(index)];
    const PackedDib* image = *candidate.image;
    // The pointer is read anew on each call and may be null by now; such a candidate is passed
    // over without a message.
    if (!image) continue;
    if (!chosen_.empty()) {
      // The first chosen image fixes the size, as it is now.
      const PackedDib* first = *chosen_.front().image;
      // If the first chosen image is gone there is no size to compare with, so this counts as a
      // mismatch and nothing is added until that entry is removed.
      if (!first || image->biWidth != first->biWidth || image->biHeight != first->biHeight) {
        open_->DeselectAll();
        const wxString text = wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_imagesizenotsame")),
                                               wxString::FromUTF8(candidate.name));
        ShowMessageBox(this, text, sheet_->GetTitle(), mismatchStyle);
        break;
      }
      // Duplicates are recognised by the address of the image pointer, not by name, so two images
      // with the same display name can both be chosen.
      const bool already = std::any_of(chosen_.begin(), chosen_.end(), [&](const EdfSourceImage& c) {
        return c.image == candidate.image;
      });
      if (already) continue;
    }
    chosen_.push_back(candidate);
    selected_->Append(wxString::FromUTF8(candidate.name));
  }
  open_->DeselectAll();
  UpdateButtons();
}

void CEDFSelectPage::DeleteChosen() {
  wxArrayInt picked;
  selected_->GetSelections(picked);
  std::vector<int> indices(picked.begin(), picked.end());
  // Deletes from the highest row down, so the remaining indices stay valid. For rows 1 and 3,
  // removing 1 first would move old row 4 to position 3, and the wrong image would go.
  std::sort(indices.rbegin(), indices.rend());
  for (int index : indices) {
    if (index < 0 || size_t(index) >= chosen_.size()) continue;
    selected_->Delete(static_cast<unsigned>(index));
    chosen_.erase(chosen_.begin() + index);
  }
  UpdateButtons();
}

void CEDFSelectPage::ClearChosen() {
  selected_->Clear();
  chosen_.clear();
  UpdateButtons();
}

// Going back changes nothing. Going forward rebuilds sources and sourceNames from scratch, so a
// second pass with another selection leaves no old entries, and both keep the same length and
// order. The images are borrowed here; the sheet frees sources only for kind 2.
bool CEDFSelectPage::Leave(bool forward) {
  if (!forward) return true;
  if (chosen_.size() < 2) return false;
  sheet_->sources.clear();
  sheet_->sourceNames.clear();
  for (const EdfSourceImage& c : chosen_) {
    sheet_->sources.push_back(*c.image);
    sheet_->sourceNames.push_back(c.name);
  }
  return true;
}

// ------------------------------------------------------------------ capture

CEDFPage::CEDFPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_edf_capture", "IDD_EDF_WITHOUT_CONTROLLER") {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Captured:", wxDefaultPosition, wxDefaultSize, 0, "captured"), 0,
           wxALIGN_CENTER_VERTICAL);
  count_ = new wxStaticText(this, IDC_EDF_CAPTURED, "0");
  row->Add(count_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
  auto* capture = new wxButton(this, IDC_EDF_CAPTURE, "Capture", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "capture");
  clear_ = new wxButton(this, IDC_EDF_CLEAR_FRAMES, "Clear", wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "clear");
  row->Add(capture, 0, wxLEFT, FromDIP(6));
  row->Add(clear_, 0, wxLEFT, FromDIP(6));
  Body()->Add(row, 0, wxEXPAND | wxBOTTOM, FromDIP(10));
  auto* tips = new wxStaticBoxSizer(wxVERTICAL, this, "Tips");
  tips->GetStaticBox()->SetName("tips");
  tips->Add(Description(IDC_EDF_DESCRIPTION, "ids_edf_captips", tips->GetStaticBox()), 0, wxEXPAND | wxALL, FromDIP(4));
  Body()->Add(tips, 0, wxEXPAND);
  capture->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Capture(); });
  clear_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearFrames(); });
  Translate();
}

wxWizardPage* CEDFPage::GetNext() const { return sheet_->methodPage; }

void CEDFPage::Activated() { Update(); }

// The frame returned by grab belongs to this page: it either ends up in sources or is freed before
// the method returns.
void CEDFPage::Capture() {
  if (!sheet_->grab) return;
  PackedDib* frame = sheet_->grab();
  if (!frame) return;
  // Only 24-bit frames with positive sizes are taken, matching the bit count set in frameHeader. A
  // negative height, which marks a top-down bitmap, is refused without a message.
  if (frame->biBitCount != 24 || frame->biWidth <= 0 || frame->biHeight <= 0) {
    std::free(frame);
    return;
  }
  BITMAPINFOHEADER& header = sheet_->frameHeader;
  // The first frame fixes the size for the whole series. After ClearFrames the list is empty
  // again, so the next frame may set a new size: 640x480 before, 1280x960 afterwards.
  if (sheet_->sources.empty()) {
    header.biWidth = frame->biWidth;
    header.biHeight = frame->biHeight;
  } else if (frame->biWidth != header.biWidth || frame->biHeight != header.biHeight) {
    std::free(frame);
    ShowMessageBox(this, Tr("ids_corvalux_imagesizemismatch"), sheet_->GetTitle(), MB_OK);
    return;
  }
  sheet_->sources.push_back(frame);
  Update();
}

void CEDFPage::ClearFrames() {
  for (PackedDib* frame : sheet_->sources) std::free(frame);
  sheet_->sources.clear();
  Update();
}

// Must follow every change of sources, because it keeps the count, the Clear button and Next in
// step with it.
void CEDFPage::Update() {
  count_->SetLabel(wxString::Format("%u", static_cast<unsigned>(sheet_->sources.size())));
  clear_->Enable(!sheet_->sources.empty());
  sheet_->EnableNext(sheet_->sources.size() >= 2);
}

// Repeats the rule behind the Next button, so the step is refused with fewer than two frames even
// if the button is enabled.
bool CEDFPage::Leave(bool forward) { return !forward || sheet_->sources.size() >= 2; }

// ------------------------------------------------------------------ method

CEdfMethodPage::CEdfMethodPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_edf_method", "IDD_EDF_METHOD") {
  list_ = new wxChoice(this, IDC_EDF_METHOD);
  Body()->Add(list_, 0, wxEXPAND | wxBOTTOM, FromDIP(10));
  Body()->Add(Description(IDC_EDF_METHOD_DESCRIPTION, "ids_edfmdesc"), 0, wxEXPAND);
  Translate();
}

void CEdfMethodPage::FirstDisplay() {
  list_->Clear();
  for (const char* key : {"ids_edfc", "ids_edfw", "ids_edff"}) list_->Append(Tr(key));
  // Clamped so that one row is always selected; -1, for example, would mean no selection to
  // wxChoice and selects the first row instead.
  list_->SetSelection(std::clamp(sheet_->method, 0, 2));
}

// Until FirstDisplay has filled the list there is no selection, and the method held by the sheet
// answers instead. This lets GetNext be asked before the page has been shown.
int CEdfMethodPage::Chosen() const {
  const int chosen = list_->GetSelection();
  return chosen == wxNOT_FOUND ? sheet_->method : chosen;
}

// Only kind 1 can go back from here. For kind 2 this page follows the capture page but names no
// predecessor, so Activate disables Back.
wxWizardPage* CEdfMethodPage::GetPrev() const { return sheet_->kind == 1 ? sheet_->selectPage : nullptr; }

wxWizardPage* CEdfMethodPage::GetNext() const {
  // Reads the list rather than sheet_->method, because the wizard asks for the next page before
  // Leave has stored the choice.
  switch (Chosen()) {
    case 2:
      return sheet_->referencePage;
    case 3:
      return sheet_->stackPage;
    default:
      return sheet_->pyramidPage;
  }
}

// Stores the choice in both directions. The pyramid page's stored values and the alignment page's
// way back depend on sheet_->method being current.
bool CEdfMethodPage::Leave(bool) {
  sheet_->method = Chosen();
  sheet_->Profile().WriteInt("Edf", "Method", sheet_->method);
  return true;
}

// ------------------------------------------------------------------ pyramid options

CEdfPydPage::CEdfPydPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_options", "IDD_EDF_PYD") {
  auto* grid = new wxFlexGridSizer(3, FromDIP(wxSize(8, 8)));
  grid->AddGrowableCol(1);
  static const char* const names[3] = {"brightness", "foreground", "background"};
  for (int i = 0; i < 3; ++i) {
    const EdfSliderInfo& info = EdfPyramidSliders()[i];
    grid->Add(new wxStaticText(this, wxID_ANY, info.caption, wxDefaultPosition, wxDefaultSize, 0, names[i]), 0,
              wxALIGN_CENTER_VERTICAL);
    sliders_[i] = new wxSlider(this, info.sliderId, info.defaultValue, info.low, info.high);
    grid->Add(sliders_[i], 1, wxEXPAND);
    values_[i] = ValueLabel(this, info.valueLabelId);
    grid->Add(values_[i], 0, wxALIGN_CENTER_VERTICAL);
    sliders_[i]->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent&) { ShowValue(i, sliders_[i]->GetValue()); });
  }
  Body()->Add(grid, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
  auto* defaults = new wxButton(this, IDC_EDF_DEFAULTS, "Defaults", wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "defaults");
  Body()->Add(defaults, 0, wxBOTTOM, FromDIP(8));
  Body()->Add(Description(IDC_EDF_DESCRIPTION, "ids_edfpdesc"), 0, wxEXPAND);
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Changes only the controls; the options and the profile follow when the page is left.
    for (int i = 0; i < 3; ++i) ShowValue(i, EdfPyramidButtonDefault(sheet_->method, i));
  });
  Translate();
}

// Sets the label too, because wxSlider sends no event when its value is set from code.
void CEdfPydPage::ShowValue(int index, int value) {
  sliders_[index]->SetValue(value);
  values_[index]->SetLabel(wxString::Format("%d", value));
}

void CEdfPydPage::Activated() {
  const int method = sheet_->method;
  // Loads the stored values only when the method differs from the one shown last. Returning with
  // the same method keeps the sliders, while a switch from 0 to 1 reads the keys ending in 1.
  if (method == loadedMethod_) return;
  loadedMethod_ = method;
  for (int i = 0; i < 3; ++i) {
    const EdfSliderInfo& info = EdfPyramidSliders()[i];
    const int stored = sheet_->Profile().GetInt("EdfPyd", PyramidKey(info.key, method), info.defaultValue);
    // A stored value outside the slider's range is brought to the nearest end before it is shown.
    ShowValue(i, std::clamp(stored, info.low, info.high));
  }
}

wxWizardPage* CEdfPydPage::GetPrev() const { return sheet_->methodPage; }
wxWizardPage* CEdfPydPage::GetNext() const { return sheet_->alignPage; }

bool CEdfPydPage::Leave(bool) {
  // Slider i belongs to field i, in the same order as EdfPyramidSliders. The values are written in
  // both directions, under the key for the current method, so each of the two key sets keeps its
  // own values.
  int32_t* fields[3] = {&sheet_->options.option0, &sheet_->options.option1, &sheet_->options.option2};
  for (int i = 0; i < 3; ++i) {
    const EdfSliderInfo& info = EdfPyramidSliders()[i];
    *fields[i] = std::clamp(sliders_[i]->GetValue(), info.low, info.high);
    sheet_->Profile().WriteInt("EdfPyd", PyramidKey(info.key, sheet_->method), *fields[i]);
  }
  return true;
}

// ------------------------------------------------------------------ stack options

namespace {
// The index must be 0 to 4 and is not checked. The pointer leads into the given options, so
// writing through it changes them directly.
int32_t* StackField(EdfOptions& o, int i) {
  int32_t* fields[5] = {&o.option0, &o.option1, &o.option2, &o.option3, &o.option4};
  return fields[i];
}
}  // namespace

CEdfPydStackPage::CEdfPydStackPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_options", "IDD_EDF_PYDSTACK") {
  auto* grid = new wxFlexGridSizer(3, FromDIP(wxSize(8, 8)));
  grid->AddGrowableCol(1);
  static const char* const names[5] = {"depthmap", "islands", "lowpass", "highpass", "contrast"};
  for (int i = 0; i < 5; ++i) {
    const EdfSliderInfo& info = EdfStackSliders()[i];
    grid->Add(new wxStaticText(this, wxID_ANY, info.caption, wxDefaultPosition, wxDefaultSize, 0, names[i]), 0,
              wxALIGN_CENTER_VERTICAL);
    sliders_[i] = new wxSlider(this, info.sliderId, info.defaultValue, info.low, info.high);
    grid->Add(sliders_[i], 1, wxEXPAND);
    values_[i] = ValueLabel(this, info.valueLabelId);
    grid->Add(values_[i], 0, wxALIGN_CENTER_VERTICAL);
    sliders_[i]->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent&) { ShowValue(i, sliders_[i]->GetValue()); });
  }
  Body()->Add(grid, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
  auto* defaults = new wxButton(this, IDC_EDF_DEFAULTS, "Defaults", wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "defaults");
  Body()->Add(defaults);
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Unlike the button on the pyramid page, this one writes the options at once as well as the
    // controls; the profile still waits for Leave.
    for (int i = 0; i < 5; ++i) {
      *StackField(sheet_->options, i) = EdfStackSliders()[i].defaultValue;
      ShowValue(i, EdfStackSliders()[i].defaultValue);
    }
  });
  Translate();
}

void CEdfPydStackPage::ShowValue(int index, int value) {
  sliders_[index]->SetValue(value);
  values_[index]->SetLabel(wxString::Format("%d", value));
}

void CEdfPydStackPage::FirstDisplay() {
  // Takes the values from the sheet's options, which the sheet's constructor filled from the
  // profile, so this page does not read the profile itself.
  for (int i = 0; i < 5; ++i) ShowValue(i, *StackField(sheet_->options, i));
}

wxWizardPage* CEdfPydStackPage::GetPrev() const { return sheet_->methodPage; }
wxWizardPage* CEdfPydStackPage::GetNext() const { return sheet_->alignPage; }

bool CEdfPydStackPage::Leave(bool) {
  for (int i = 0; i < 5; ++i) {
    const EdfSliderInfo& info = EdfStackSliders()[i];
    *StackField(sheet_->options, i) = std::clamp(sliders_[i]->GetValue(), info.low, info.high);
    // The key carries no method digit, so there is one stored set of these values.
    sheet_->Profile().WriteInt("EdfPydStack", info.key, *StackField(sheet_->options, i));
  }
  return true;
}

// ------------------------------------------------------------------ reference

CEdfFmPage::CEdfFmPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_edf_fm", "IDD_EDF_FM") {
  check_ = new wxCheckBox(this, IDC_EDF_AUTO_REFERENCE, "Determine the reference image automatically",
                          wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "autoref");
  Body()->Add(check_);
  Translate();
}

void CEdfFmPage::FirstDisplay() { check_->SetValue(sheet_->options.option0 != 0); }

wxWizardPage* CEdfFmPage::GetPrev() const { return sheet_->methodPage; }

void CEdfFmPage::Finish() {
  // option0 is also the field the slider pages write, so it is set to 0 or 1 here at the end,
  // whatever it held before.
  sheet_->options.option0 = check_->GetValue() ? 1 : 0;
  sheet_->Profile().WriteInt("Edf", "AutoRef", sheet_->options.option0);
}

// ------------------------------------------------------------------ alignment

CEdfAlignPage::CEdfAlignPage(CEdfPropertySheet* sheet) : CEdfPage(sheet, "ids_edf_aa", "IDD_EDF_ALIGN") {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Auto Align");
  wxStaticBox* frame = box->GetStaticBox();
  frame->SetName("autoalign");
  // wxRB_GROUP starts the group and the next two buttons join it, so choosing one clears the
  // others. The array index is the alignment value: 0 none, 1 shift and scale, 2 with rotation.
  modes_[0] = new wxRadioButton(frame, IDC_EDF_ALIGN_NONE, "None", wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                                wxDefaultValidator, "none");
  modes_[1] = new wxRadioButton(frame, IDC_EDF_ALIGN_SHIFT_SCALE, "Shift + Scale", wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "shiftscale");
  modes_[2] = new wxRadioButton(frame, IDC_EDF_ALIGN_ROTATE, "Shift + Scale + Rotate", wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "rotate");
  for (wxRadioButton* mode : modes_) box->Add(mode, 0, wxALL, FromDIP(3));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  caption_ = new wxStaticText(frame, IDC_EDF_ANGLE_CAPTION, "Maximum Angle:", wxDefaultPosition, wxDefaultSize, 0,
                              "maxangle");
  slider_ = new wxSlider(frame, IDC_EDF_ANGLE_SLIDER, 101, 1, 201);
  value_ = new wxStaticText(frame, IDC_EDF_ANGLE_VALUE, "", wxDefaultPosition, FromDIP(wxSize(50, -1)),
                            wxST_NO_AUTORESIZE);
  row->Add(caption_, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(slider_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(6));
  row->Add(value_, 0, wxALIGN_CENTER_VERTICAL);
  box->Add(row, 0, wxEXPAND | wxALL, FromDIP(3));
  Body()->Add(box, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
  Body()->Add(Description(IDC_EDF_DESCRIPTION, "ids_edfadesc"), 0, wxEXPAND);
  for (int i = 0; i < 3; ++i)
    modes_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
      // The mode goes to the sheet at once, whereas the angle is taken over only in Finish.
      sheet_->alignment = i;
      EnableAngle();
    });
  slider_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
    if (ChosenMode() == 2) ShowAngle(EdfAngleFromSliderPosition(slider_->GetValue()));
  });
  Translate();
}

void CEdfAlignPage::ShowAngle(int tenths) {
  value_->SetLabel(wxString::FromUTF8(EdfAngleText(tenths, lirrak_string("ids_angle_sym1"))));
}

void CEdfAlignPage::FirstDisplay() {
  slider_->SetRange(1, 201);
  // The label shows the angle held in the options, not one worked out from the slider position. It
  // follows the slider once the user moves it.
  ShowAngle(sheet_->options.maxAngle);
  slider_->SetValue(EdfSliderPositionFromAngle(sheet_->options.maxAngle));
  modes_[std::clamp(sheet_->alignment, 0, 2)]->SetValue(true);
  // Setting a radio button from code sends no event, so the angle controls have to be brought in
  // line here.
  EnableAngle();
}

// Mode 0 is also the answer when no button is set.
int CEdfAlignPage::ChosenMode() const {
  if (modes_[1]->GetValue()) return 1;
  if (modes_[2]->GetValue()) return 2;
  return 0;
}

void CEdfAlignPage::EnableAngle() {
  const bool rotate = ChosenMode() == 2;
  for (wxWindow* w : {static_cast<wxWindow*>(caption_), static_cast<wxWindow*>(slider_),
                      static_cast<wxWindow*>(value_)})
    w->Enable(rotate);
}

wxWizardPage* CEdfAlignPage::GetPrev() const {
  return sheet_->method == 3 ? static_cast<wxWizardPage*>(sheet_->stackPage) : sheet_->pyramidPage;
}

// The angle is taken over and stored only for mode 2; in the other modes the earlier maxAngle and
// MaxAngleP stay as they were. The profile keeps the slider position, while the options get the
// angle derived from it.
void CEdfAlignPage::Finish() {
  sheet_->alignment = ChosenMode();
  sheet_->Profile().WriteInt("EdfAlign", "AutoAlign", sheet_->alignment);
  if (sheet_->alignment != 2) return;
  int position = slider_->GetValue();
  // A position outside 1 to 201 falls back to 101, the middle of the range.
  if (position < 1 || position > 201) position = 101;
  sheet_->options.maxAngle = EdfAngleFromSliderPosition(position);
  sheet_->Profile().WriteInt("EdfAlign", "MaxAngleP", position);
}

// ------------------------------------------------------------------ sheet

CEdfPropertySheet::CEdfPropertySheet(wxWindow* parent, const wxString& title, int32_t kind_, AppProfile profile,
                                     std::function<PackedDib*()> grab_)
    : wxWizard(parent, wxID_ANY, title), kind(kind_), grab(std::move(grab_)), profile_(std::move(profile)) {
  // 40 is the size of a BITMAPINFOHEADER. Width and height stay open until the first captured
  // frame sets them.
  frameHeader.biSize = 40;
  frameHeader.biPlanes = 1;
  frameHeader.biBitCount = 24;
  // The stored settings, in the order the pages take them: the stack page
  // fills option0..4, the reference page then option0 again.
  const EdfWizardSettings stored = ReadEdfWizardSettings([this](const char* section, const char* key, int def) {
    return profile_.GetInt(section, key, def);
  });
  for (int i = 0; i < 5; ++i) *StackField(options, i) = stored.stack[i];
  method = stored.method;
  options.option0 = stored.autoRef;
  alignment = stored.alignment;
  options.maxAngle = stored.maxAngle;

  // Only the page that fits the kind is created; for kind 0 the wizard has neither and begins with
  // the method page. The pages are children of the wizard, which destroys them.
  if (kind == 1) selectPage = new CEDFSelectPage(this);
  if (kind == 2) capturePage = new CEDFPage(this);
  stackPage = new CEdfPydStackPage(this);
  methodPage = new CEdfMethodPage(this);
  pyramidPage = new CEdfPydPage(this);
  referencePage = new CEdfFmPage(this);
  alignPage = new CEdfAlignPage(this);
  // All pages go into the sizer, not just the first, so that the wizard becomes large enough for
  // each branch the method choice can lead to.
  for (wxWizardPage* page : std::initializer_list<wxWizardPage*>{selectPage, capturePage, methodPage, pyramidPage,
                                                                   stackPage, alignPage, referencePage})
    if (page) GetPageAreaSizer()->Add(page);

  Bind(wxEVT_WIZARD_PAGE_CHANGED, [this](wxWizardEvent& event) {
    if (auto* page = dynamic_cast<CEdfPage*>(event.GetPage())) page->Activate();
  });
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [this](wxWizardEvent& event) {
    auto* page = dynamic_cast<CEdfPage*>(event.GetPage());
    if (!page) return;
    const bool forward = event.GetDirection();
    // The last page gets Finish in place of Leave and cannot refuse. Leaving it backwards goes
    // through Leave like any other page.
    if (forward && !page->GetNext()) {
      page->Finish();
      return;
    }
    if (!page->Leave(forward)) event.Veto();
  });
}

CEdfPropertySheet::~CEdfPropertySheet() {
  // Grabbed frames of a cancelled wizard; a finished one has handed them on.
  if (kind == 2) FreeFrames();
}

int CEdfPropertySheet::PageWidth() const { return kind == 1 ? kWidePage : kNarrowPage; }

// The wizard uses one button for Next and Finish and only changes its label, so this governs both.
void CEdfPropertySheet::EnableNext(bool enable) {
  if (wxWindow* next = FindWindow(wxID_FORWARD)) next->Enable(enable);
}

void CEdfPropertySheet::EnableBack(bool enable) {
  if (wxWindow* back = FindWindow(wxID_BACKWARD)) back->Enable(enable);
}

int CEdfPropertySheet::DoModal() {
  wxWizardPage* first = selectPage ? static_cast<wxWizardPage*>(selectPage)
                                   : capturePage ? static_cast<wxWizardPage*>(capturePage) : methodPage;
  return RunWizard(first) ? ID_WIZFINISH : wxID_CANCEL;
}

// Passes ownership to the caller: the swap empties sources, so the destructor frees nothing and a
// second call returns an empty list. For other kinds the result is empty, because those images are
// not the sheet's to give away.
std::vector<PackedDib*> CEdfPropertySheet::TakeFrames() {
  std::vector<PackedDib*> frames;
  if (kind == 2) frames.swap(sources);
  return frames;
}

void CEdfPropertySheet::FreeFrames() {
  for (PackedDib* frame : sources) std::free(frame);
  sources.clear();
}
