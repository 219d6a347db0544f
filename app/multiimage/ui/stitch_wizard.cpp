/*
 * Runs the image-stitching wizard: an optional source page, where open images are picked or live
 * frames snapped, followed by two pages of settings. CStitchPropertySheet creates the dialog,
 * builds and links the pages and adds a Finish button beside Next. On a page change it first calls
 * OnLeaving on the old page, where the option pages copy their controls into their options and the
 * profile, and then OnActivated on the new one, which sets the wizard's buttons. Finish takes the
 * same leaving step, and DoModal then passes the merged options to the callback. The picked images
 * and snapped frames stay in their page, where the caller fetches them.
 */
#include "app/multiimage/ui/stitch_wizard.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcscreen.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/multiimage/ui/image_list_controls.h"
#include "app/services/app_services.h"
#include "app/view/ui/dib_draw.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Returning a reference to the one static pointer lets SetStitchProfileForTests assign through it;
// null means no override.
const AppProfile*& TestProfile() {
  static const AppProfile* profile = nullptr;
  return profile;
}

std::vector<int> Picked(const wxListBox* list) {
  wxArrayInt sel;
  list->GetSelections(sel);
  return std::vector<int>(sel.begin(), sel.end());
}

void Unpick(wxListBox* list) {
  for (unsigned i = 0; i < list->GetCount(); ++i) list->Deselect(static_cast<int>(i));
}

// The profile is looked up at each call, not when the function is made, so an override set in
// between takes effect. Writer works the same way.
StitchProfileRead Reader() {
  return [](const char* key, int32_t def) { return StitchProfile().GetInt(kStitchSection, key, def); };
}

StitchProfileWrite Writer() {
  return [](const char* key, int32_t value) { StitchProfile().WriteInt(kStitchSection, key, value); };
}

}  // namespace

// The test override wins, then the application's profile if it is set, and last a profile of the
// wizard's own, created on first need.
const AppProfile& StitchProfile() {
  if (TestProfile()) return *TestProfile();
  if (AppServices* app = TheAppServices(); app && app->Profile().IsSet()) return app->Profile();
  static const AppProfile fallback("Nambrix\\Corvalux", "Corvalux");
  return fallback;
}

// Only the pointer is kept, so the profile must live as long as the wizard may use it; null goes
// back to the normal choice.
void SetStitchProfileForTests(const AppProfile* profile) { TestProfile() = profile; }

CStitchPage::CStitchPage(CStitchPropertySheet* sheet, const char* resourceName)
    : wxWizardPageSimple(sheet), sheet_(sheet) {
  SetName(resourceName);
}

// ---------------------------------------------------------------- image page

CStitchImagePage::CStitchImagePage(CStitchPropertySheet* sheet, std::vector<ImageCandidate> offered)
    : CStitchPage(sheet, "IDD_STITCHIMAGE"), selection_(std::move(offered)) {
  const wxSize listSize(FromDIP(180), FromDIP(240));
  const ImageListControls lists = BuildImageListControls(this, listSize, 6);
  available_ = lists.available, selected_ = lists.selected;
  add_ = lists.add, addAll_ = lists.addAll, remove_ = lists.remove, clear_ = lists.clear;
  lirrak_dialog(this, "IDD_STITCHIMAGE");
  for (const ImageCandidate& c : selection_.Available()) available_->Append(wxString::FromUTF8(c.name));
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  addAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddAll(); });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
  clear_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); });
  available_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  selected_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  UpdateButtons();
}

// Next is touched only while this page is current. The constructor also comes through here, before
// the wizard runs, and a late call must not change the buttons of another page. Back is refused
// because this page starts the wizard.
void CStitchImagePage::UpdateButtons() {
  const StitchListButtons b = selection_.Buttons(!Picked(available_).empty(), !Picked(selected_).empty());
  add_->Enable(b.add);
  addAll_->Enable(b.addAll);
  remove_->Enable(b.remove);
  clear_->Enable(b.clear);
  if (sheet_->GetCurrentPage() == this) sheet_->SetWizardButtons(false, b.next);
}

void CStitchImagePage::FillSelected() {
  selected_->Clear();
  for (const ImageCandidate& c : selection_.Selected()) selected_->Append(wxString::FromUTF8(c.name));
}

// The picks are row numbers, so the rows must stay in the order of selection_. Only the right-hand
// list is refilled; the left one keeps its rows and just loses its picks. UpdateButtons comes last
// because it reads the picks that are left.
void CStitchImagePage::OnAdd() {
  selection_.Add(Picked(available_));
  FillSelected();
  Unpick(available_);
  UpdateButtons();
}

void CStitchImagePage::OnAddAll() {
  selection_.AddAll();
  FillSelected();
  Unpick(available_);
  UpdateButtons();
}

// Refilling the list drops its picks, so no Unpick is needed, and Remove is then judged with
// nothing picked.
void CStitchImagePage::OnRemove() {
  selection_.Remove(Picked(selected_));
  FillSelected();
  UpdateButtons();
}

void CStitchImagePage::OnClear() {
  selection_.Clear();
  FillSelected();
  UpdateButtons();
}

// ---------------------------------------------------------------- video page

CStitchlistBox::CStitchlistBox(CStitchvideoPage* page, wxWindow* parent, int id)
    : wxVListBox(parent, id, wxDefaultPosition, wxSize(parent->FromDIP(220), parent->FromDIP(240))), page_(page) {}

// The height depends on the list's current width and the live picture's size, so it can differ
// from one call to the next. Without a source the picture counts as 0 by 0; one text line plus 4
// pixels is passed as the fallback.
wxCoord CStitchlistBox::OnMeasureItem(size_t) const {
  const wxSize picture = page_->Source() ? page_->Source()->LivePictureSize() : wxSize();
  const int32_t fallback = GetCharHeight() + 4;
  return StitchThumbItemHeight(GetClientSize().x, CStitchvideoPage::Margin(), picture.x, picture.y, fallback);
}

// Left empty because DrawItem fills the whole row itself, in the highlight or the window colour.
void CStitchlistBox::OnDrawBackground(wxDC&, const wxRect&, size_t) const {}

void CStitchlistBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  page_->DrawItem(dc, rect, n, IsSelected(n));
}

int32_t CStitchvideoPage::Margin() {
  // One value for the process, from the screen's resolution.
  static const int32_t margin = StitchThumbMargin(wxScreenDC().GetPPI().x);
  return margin;
}

CStitchvideoPage::CStitchvideoPage(CStitchPropertySheet* sheet, StitchFrameSource* source)
    : CStitchPage(sheet, "IDD_STITCHVIDEO"), source_(source) {
  Margin();
  snap_ = new wxButton(this, 1092, "Snap");
  reset_ = new wxButton(this, 1101, "Reset");
  count_ = new wxStaticText(this, 1141, "0", wxDefaultPosition, wxSize(FromDIP(40), -1));
  list_ = new CStitchlistBox(this, this, 1136);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(snap_, 0, wxRIGHT, 6);
  buttons->Add(reset_, 0, wxRIGHT, 12);
  buttons->Add(new wxStaticText(this, wxID_ANY, "Snap:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  buttons->Add(count_, 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(buttons, 0, wxALL, 6);
  top->Add(list_, 1, wxEXPAND | wxALL, 6);
  SetSizer(top);
  lirrak_dialog(this, "IDD_STITCHVIDEO");
  snap_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSnap(); });
  reset_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); });
  // The two Delete keys stop here; every other key is skipped on, so the list keeps its own arrow
  // and page keys.
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_DELETE || e.GetKeyCode() == WXK_NUMPAD_DELETE)
      OnDeleteCurrent();
    else
      e.Skip();
  });
  // A new selection repaints the whole list.
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
    list_->Refresh();
    e.Skip();
  });
  // The list may have been emptied between posting and arrival. The count is unsigned, so 0 - 1
  // would wrap to a huge row number without this check.
  BindWindowMessage(this, WM_STITCH_SCROLL, [this](uintptr_t, intptr_t) {
    if (list_->GetItemCount() > 0) list_->ScrollToRow(list_->GetItemCount() - 1);
    return intptr_t(0);
  });
  Update();
}

// The sheet's buttons change only while this page is current; Reset and the count belong to the
// page and always follow frames_.
void CStitchvideoPage::Update() {
  if (sheet_->GetCurrentPage() == this) sheet_->SetWizardButtons(false, frames_.NextEnabled());
  reset_->Enable(frames_.ResetEnabled());
  count_->SetLabel(wxString::FromUTF8(frames_.CountText()));
}

void CStitchvideoPage::OnSnap() {
  // No picture now: nothing changes and nothing is said.
  PackedDib* frame = source_ ? source_->SnapFrameWithScale() : nullptr;
  if (!frames_.Append(frame)) return;
  // The list keeps only a count and asks DrawItem for the content, so the count must follow
  // frames_ before the repaint.
  list_->SetItemCount(frames_.Count());
  list_->RefreshAll();
  Update();
  // Posted, not called, so that the scroll runs after this handler has returned and the list knows
  // its new last row.
  PostWindowMessage(this, WM_STITCH_SCROLL, 0, 0);
}

void CStitchvideoPage::OnReset() {
  frames_.Reset();
  list_->SetItemCount(0);
  list_->RefreshAll();
  Update();
}

// With nothing selected, GetSelection gives wxNOT_FOUND, which goes on to Delete; a false answer
// leaves the list as it was.
void CStitchvideoPage::OnDeleteCurrent() {
  const int current = list_->GetSelection();
  if (!frames_.Delete(current)) return;
  list_->SetItemCount(frames_.Count());
  // The next frame has moved up into this row. If the row stayed selected, a second press of
  // Delete would remove that frame as well.
  list_->SetSelection(wxNOT_FOUND);
  list_->RefreshAll();
  Update();
}

void CStitchvideoPage::DrawItem(wxDC& dc, const wxRect& rect, size_t n, bool selected) const {
  const PackedDib* frame = frames_.At(n);
  if (!frame) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
  dc.DrawRectangle(rect);
  const int32_t m = Margin();
  // The picture is inset by the margin on all four sides: with m = 4, a row 200 wide from x = 0
  // gives 4 to 196. A row no larger than two margins leaves no area, and the picture is skipped.
  // The source height is made positive because a top-down DIB stores it negative.
  const RECT dest{rect.x + m, rect.y + m, rect.x + rect.width - m, rect.y + rect.height - m};
  const RECT src{0, 0, frame->biWidth, std::abs(frame->biHeight)};
  if (dest.right > dest.left && dest.bottom > dest.top) DrawDib(frame, dc, &dest, &src);
}

// ---------------------------------------------------------------- option pages

CStitchOption1Page::CStitchOption1Page(CStitchPropertySheet* sheet, bool firstPage)
    : CStitchPage(sheet, "IDD_STITCHOPTION1"), firstPage_(firstPage) {
  // The stored values are read first, since the selections set below come from options_.
  ReadStitchChoices(Reader(), options_);
  auto* grid = new wxFlexGridSizer(2, 8, 10);
  for (const StitchChoiceInfo& c : StitchChoices()) {
    grid->Add(new wxStaticText(this, wxID_ANY, c.caption), 0, wxALIGN_CENTER_VERTICAL);
    auto* choice = new wxChoice(this, c.comboId);
    grid->Add(choice, 0, wxEXPAND);
    choices_.push_back(choice);
  }
  auto* defaults = new wxButton(this, 1092, "Defaults");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxALL, 8);
  top->Add(defaults, 0, wxALL, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_STITCHOPTION1");
  // choices_ was filled in the order of StitchChoices(), so index i means the same setting in
  // both. The items go in before the selection because the setting's value is itself the row
  // number.
  for (size_t i = 0; i < choices_.size(); ++i) {
    for (const char* item : StitchChoices()[i].items) choices_[i]->Append(Text(item));
    choices_[i]->SetSelection(options_.*StitchChoices()[i].field);
  }
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
}

void CStitchOption1Page::OnActivated() {
  const StitchWizardButtons b = StitchOptionPageButtons(firstPage_);
  sheet_->SetWizardButtons(b.back, b.next);
}

// A box with no selection reports -1 and leaves its setting unchanged. The values reach the
// profile each time the page is left, so they stay stored even if the wizard is cancelled later.
void CStitchOption1Page::OnLeaving() {
  for (size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i]->GetSelection() >= 0) options_.*StitchChoices()[i].field = choices_[i]->GetSelection();
  WriteStitchChoices(Writer(), options_);
}

// Changes only options_ and the boxes; the profile keeps the old values until OnLeaving.
void CStitchOption1Page::OnDefaults() {
  DefaultStitchChoices(options_);
  for (size_t i = 0; i < choices_.size(); ++i) choices_[i]->SetSelection(options_.*StitchChoices()[i].field);
}

CStitchOption2Page::CStitchOption2Page(CStitchPropertySheet* sheet, const CStitchOption1Page* first)
    : CStitchPage(sheet, "IDD_STITCHOPTION2") {
  // Copied once, at construction, so the first option page must already exist and have read its
  // settings; Chain builds them in that order.
  options_.featureFinder = first ? first->Options().featureFinder : 0;
  ReadStitchSliders(Reader(), options_);
  auto* grid = new wxFlexGridSizer(3, 8, 10);
  grid->AddGrowableCol(1);
  for (const StitchSliderInfo& s : StitchSliders()) {
    grid->Add(new wxStaticText(this, wxID_ANY, s.caption), 0, wxALIGN_CENTER_VERTICAL);
    auto* slider = new wxSlider(this, s.sliderId, options_.*s.field, s.low, s.high, wxDefaultPosition,
                                wxSize(FromDIP(200), -1));
    grid->Add(slider, 1, wxEXPAND);
    auto* label = new wxStaticText(this, s.valueLabelId, wxString::Format("%d", int(options_.*s.field)),
                                   wxDefaultPosition, wxSize(FromDIP(36), -1));
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    // sliders_ and labels_ grow together in the order of StitchSliders(); the handlers below rely
    // on one index for all three.
    sliders_.push_back(slider);
    labels_.push_back(label);
  }
  auto* defaults = new wxButton(this, 1092, "Defaults");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 8);
  top->Add(defaults, 0, wxALL, 8);
  SetSizer(top);
  lirrak_dialog(this, "IDD_STITCHOPTION2");
  for (size_t i = 0; i < sliders_.size(); ++i)
    sliders_[i]->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent&) { OnSlider(i); });
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
}

// Only the number beside the slider follows the drag; options_ takes the value in OnLeaving.
void CStitchOption2Page::OnSlider(size_t index) {
  labels_[index]->SetLabel(wxString::Format("%d", sliders_[index]->GetValue()));
}

// Next is not asked for, yet it stays usable: SetWizardButtons enables it on the last page, where
// it acts as Finish.
void CStitchOption2Page::OnActivated() { sheet_->SetWizardButtons(true, false); }

void CStitchOption2Page::OnLeaving() {
  for (size_t i = 0; i < sliders_.size(); ++i) options_.*StitchSliders()[i].field = sliders_[i]->GetValue();
  WriteStitchSliders(Writer(), options_);
}

void CStitchOption2Page::OnDefaults() {
  DefaultStitchSliders(options_);
  for (size_t i = 0; i < sliders_.size(); ++i) {
    sliders_[i]->SetValue(options_.*StitchSliders()[i].field);
    // SetValue sends no slider event, so the label has to be brought up to date by hand.
    OnSlider(i);
  }
}

// ---------------------------------------------------------------- the sheet

CStitchPropertySheet::CStitchPropertySheet(wxWindow* parent, std::vector<ImageCandidate> entries,
                                           const wxString& caption) {
  // The window must exist before the pages, which are created as its children, and the pages
  // before they can be linked.
  Build(parent, caption);
  imagePage_ = new CStitchImagePage(this, std::move(entries));
  Chain(imagePage_, false);
}

CStitchPropertySheet::CStitchPropertySheet(wxWindow* parent, StitchFrameSource* frame, const wxString& caption) {
  Build(parent, caption);
  videoPage_ = new CStitchvideoPage(this, frame);
  Chain(videoPage_, false);
}

CStitchPropertySheet::CStitchPropertySheet(wxWindow* parent, const wxString& caption) {
  Build(parent, caption);
  // With no source page, the first option page opens the wizard and is told so, which decides the
  // buttons it asks for.
  Chain(nullptr, true);
}

CStitchPropertySheet::~CStitchPropertySheet() = default;

void CStitchPropertySheet::Build(wxWindow* parent, const wxString& caption) {
  // Creating the window here and not in the base constructor lets the virtual DoCreateControls
  // reach this class's version, which adds the Finish button.
  Create(parent, wxID_ANY, caption.empty() ? Text("ids_toolbar_stich") : caption);
  SetName("CStitchPropertySheet");
  Bind(wxEVT_WIZARD_PAGE_CHANGED, &CStitchPropertySheet::OnPageChanged, this);
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &CStitchPropertySheet::OnPageChanging, this);
  // Covers the wizard's own Finish on the last page; the added button sets the flag in Finish().
  Bind(wxEVT_WIZARD_FINISHED, [this](wxWizardEvent& e) {
    finished_ = true;
    e.Skip();
  });
}

// option1_ is built first because option2_ reads from it. Chain links both ways, so Back works
// along the same path.
void CStitchPropertySheet::Chain(wxWizardPageSimple* source, bool firstPage) {
  option1_ = new CStitchOption1Page(this, firstPage);
  option2_ = new CStitchOption2Page(this, option1_);
  if (source) source->Chain(option1_);
  option1_->Chain(option2_);
  // Without a source, first_ is option1_ and appears twice in the list below; the GetItem test
  // keeps it from being added to the sizer twice.
  first_ = source ? static_cast<wxWizardPage*>(source) : option1_;
  // Every page in the page area: the area counts as shown while one of its
  // pages is, and keeps its place when the sheet is laid out again.
  for (wxWizardPage* page : {first_, static_cast<wxWizardPage*>(option1_), static_cast<wxWizardPage*>(option2_)})
    if (!GetPageAreaSizer()->GetItem(page)) GetPageAreaSizer()->Add(page);
}

void CStitchPropertySheet::DoCreateControls() {
  wxWizard::DoCreateControls();
  // The wizard keeps a Finish button on every page beside Next.
  if (!m_btnNext || finish_) return;
  // The loop counts up to and including Next, so Finish lands right after it: if Next is the third
  // item, index ends at 3 and Finish becomes the fourth.
  if (wxSizer* row = m_btnNext->GetContainingSizer()) {
    finish_ = new wxButton(this, ID_WIZFINISH, "&Finish");
    int index = 0;
    for (wxSizerItem* item : row->GetChildren()) {
      ++index;
      if (item->GetWindow() == m_btnNext) break;
    }
    row->Insert(static_cast<size_t>(index), finish_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
    finish_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); });
  }
}

// Both flags are requests. Back also needs a previous page, and Next is enabled on the last page
// whatever was asked. The added Finish hides there, since Next already does its work. Ask for Back
// only while a page is current, because HasPrevPage uses that page.
void CStitchPropertySheet::SetWizardButtons(bool back, bool next) {
  if (m_btnPrev) m_btnPrev->Enable(back && HasPrevPage(GetCurrentPage()));
  // On the last page Next is the wizard's own Finish: always usable there.
  wxWizardPage* page = GetCurrentPage();
  const bool last = page && !HasNextPage(page);
  if (m_btnNext) m_btnNext->Enable(next || last);
  if (finish_) finish_->Show(!last);
}

void CStitchPropertySheet::OnPageChanged(wxWizardEvent& event) {
  if (auto* page = dynamic_cast<CStitchPage*>(event.GetPage())) page->OnActivated();
  // The wizard tells of the new page before it shows it. Laid out with no
  // page shown, the sheet would fold the page area away and draw its
  // buttons over the page: the page is shown first (the wizard's own Show
  // then changes nothing), and the button row follows Finish shown or
  // hidden.
  if (wxWizardPage* page = event.GetPage(); page && m_started) page->Show();
  Layout();
  event.Skip();
}

// The event names the page being left, so its values are stored before the next page is activated.
// The change is not vetoed here.
void CStitchPropertySheet::OnPageChanging(wxWizardEvent& event) {
  if (auto* page = dynamic_cast<CStitchPage*>(event.GetPage())) page->OnLeaving();
  event.Skip();
}

// Works from any page. Option pages that were never shown keep what their constructors read from
// the profile, so the options are complete even when Finish is pressed on the first page.
void CStitchPropertySheet::Finish() {
  if (auto* page = dynamic_cast<CStitchPage*>(GetCurrentPage())) page->OnLeaving();
  finished_ = true;
  if (IsModal()) EndModal(wxID_OK);
}

int CStitchPropertySheet::DoModal() {
  // Cleared so that an earlier run of the same sheet cannot make a cancelled one count as
  // finished.
  finished_ = false;
  const bool ran = RunWizard(first_);
  if (!(ran || finished_)) return wxID_CANCEL;
  // The wizard has closed by now but its pages still exist, so the callback can read the selection
  // or the frames.
  if (onFinish_) onFinish_(Options());
  return ID_WIZFINISH;
}

// Starts from the first option page and overwrites just the slider fields with those of the
// second. The finder is set to 0 last, whatever either page holds.
StitchOptions CStitchPropertySheet::Options() const {
  StitchOptions o = option1_->Options();
  const StitchOptions& sliders = option2_->Options();
  for (const StitchSliderInfo& s : StitchSliders()) o.*s.field = sliders.*s.field;
  o.featureFinder = 0;
  return o;
}
