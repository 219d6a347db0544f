/*
 * Builds the Open and Save As file dialogs with their extra panels, the options dialog for ".zvq"
 * files and a prompt for a URL. Each panel learns what its file dialog is doing through callbacks
 * set in CreatePanel: the open panel loads a preview when the path changes, the save panel follows
 * the chosen file type. A save runs from ShowSaveAsDialog through PrepareFilterList,
 * SelectDefaultFilter and ShowModal, in that order, and the choices gather in result_. Filter
 * numbers are 1-based here but 0-based in wxWidgets, so one is added or subtracted at each
 * crossing.
 */
#include "app/view/ui/open_save_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/services/capture_naming.h"
#include "app/controls/buddy_spin.h"
#include "app/controls/save_file_dialog.h"
#include "app/view/engine/fits_file.h"
#include "app/view/engine/ser_file.h"
#include "app/view/engine/zvq_file.h"
#include "app/view/ui/dib_draw.h"
#include "platform/lirrak/lirrak.h"

namespace {
// How often the extra controls ask the native dialog for its state.
constexpr int kDialogPollMs = 150;

// True for regular files, so a folder gives false. The error_code overload makes a path that can't
// be examined come out as false instead of throwing.
bool FileExists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(std::filesystem::path(p), ec);
}
}  // namespace

// ---------------------------------------------------------------- preview

CBitmapPreview::CBitmapPreview(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxWindow(parent, id, wxDefaultPosition, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  // wxAutoBufferedPaintDC in OnPaint needs this style; OnPaint then has to fill the whole
  // background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CBitmapPreview::OnPaint, this);
}

CBitmapPreview::~CBitmapPreview() { Empty(); }

// Releases the image with the allocator it came from: owner_ 0 means the image library made it,
// any other value means it came from malloc. It doesn't repaint, so callers that want the change
// on screen call Refresh themselves.
void CBitmapPreview::Empty() {
  if (image_) {
    if (owner_ == 0)
      Pixstore_Free(image_);
    else
      std::free(image_);
  }
  image_ = nullptr;
  width_ = height_ = 0;
}

// Replaces the current image and returns 1, or returns 0 with the preview left empty. The reader
// is picked by extension and mode: ".ser" and FITS files have their own readers in astronomy mode,
// ".zvq" outside it, and whatever is left goes to the image library. A ".fits" path outside
// astronomy mode therefore reaches Pixstore_Open.
int CBitmapPreview::LoadPreview(const std::string& path, bool astronomy) {
  Empty();
  PackedDib* dib = nullptr;
  // Travels with dib into owner_, so that Empty picks the matching release call. A new reader must
  // set it to suit the way its memory was allocated.
  int owner = 1;
  if (astronomy && PathMatchesSpec(path, "*.ser")) {
    dib = ReadSerFirstFrame(path);
  } else if (astronomy && (PathMatchesSpec(path, "*.fits") || PathMatchesSpec(path, "*.fit"))) {
    dib = ReadFitsImage(path);
  } else if (!astronomy && PathMatchesSpec(path, "*.zvq")) {
    dib = ReadZvqImageOnly(path);
  } else {
    ImageOptions options{};
    options.preview = 1;
    dib = Pixstore_Open(path.c_str(), &options);
    owner = 0;
  }
  if (!dib) return 0;
  image_ = dib;
  owner_ = owner;
  width_ = dib->biWidth;
  // A DIB stores a negative height when its rows run from the top down; FitRect and the height
  // label need the plain size.
  height_ = std::abs(dib->biHeight);
  // image_ and owner_ are already set here, so Empty can release the unusable image correctly.
  if (width_ == 0 || height_ == 0) {
    Empty();
    return 0;
  }
  Refresh();
  return 1;
}

// Fits a w by h image into a cw by ch area, keeping its proportions and centring it, with one
// pixel left free at both ends of the side it fills. For 1920x1080 in 160x120 the ratios are 12
// and 9, so the width decides: th = 160 * 1080 / 1920 = 90, giving x 1, y 15, width 158, height
// 90. The products are taken in 64 bits so that large images don't overflow.
wxRect CBitmapPreview::FitRect(int w, int h, int cw, int ch) {
  if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return wxRect();
  if (double(w) / cw > double(h) / ch) {
    const int th = int(int64_t(cw) * h / w);
    return wxRect(1, (ch - th) / 2, cw - 2, th);
  }
  const int tw = int(int64_t(ch) * w / h);
  return wxRect((cw - tw) / 2, 1, tw, ch - 2);
}

void CBitmapPreview::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(GetParent() ? GetParent()->GetBackgroundColour() : *wxWHITE);
  dc.Clear();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(0, 0, size.x, size.y);
  if (image_) {
    const wxRect r = FitRect(width_, height_, size.x, size.y);
    // A very long, thin image can round to zero height or width, and a tiny window can leave
    // nothing after the margin; drawing is skipped then.
    if (!r.IsEmpty()) {
      const RECT dest{r.x, r.y, r.x + r.width, r.y + r.height};
      DrawDib(image_, dc, &dest, nullptr);
    }
  } else {
    dc.SetPen(wxPen(wxColour(0, 0, 255), 2));
    dc.DrawLine(0, 0, size.x, size.y);
    dc.DrawLine(size.x, 0, 0, size.y);
  }
}

// ---------------------------------------------------------------- open

COpenDlgPanel::COpenDlgPanel(wxWindow* parent, AppProfile profile, bool astronomy)
    : wxPanel(parent, wxID_ANY), profile_(std::move(profile)), astronomy_(astronomy) {
  previewOn_ = profile_.GetInt("Settings", "Preview", 1);
  auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Image Information/Preview");
  wxWindow* box = group->GetStaticBox();
  auto* left = new wxBoxSizer(wxVERTICAL);
  box_ = new wxCheckBox(box, 1001, "Preview");
  box_->SetValue(previewOn_ != 0);
  left->Add(box_, 0, wxBOTTOM, FromDIP(4));
  auto* grid = new wxFlexGridSizer(2, FromDIP(4), FromDIP(6));
  grid->Add(new wxStaticText(box, wxID_ANY, "Current File:"));
  file_ = new wxStaticText(box, 1002, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(220), -1),
                           wxST_ELLIPSIZE_START);
  grid->Add(file_);
  grid->Add(new wxStaticText(box, wxID_ANY, "Width:"));
  width_ = new wxStaticText(box, 1004, wxEmptyString);
  grid->Add(width_);
  grid->Add(new wxStaticText(box, wxID_ANY, "Height:"));
  height_ = new wxStaticText(box, 1007, wxEmptyString);
  grid->Add(height_);
  left->Add(grid);
  group->Add(left, 1, wxALL, FromDIP(4));
  preview_ = new CBitmapPreview(box, 1000, FromDIP(wxSize(160, 120)));
  group->Add(preview_, 0, wxALL, FromDIP(4));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(group, 1, wxEXPAND);
  SetSizerAndFit(sizer);
  box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { PreviewToggled(); });
  // The current path is polled from the dialog: on update events where the
  // toolkit sends them, and on a timer in the native dialog, which does not.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent&) { PollDialog(); });
  // The panel owns the timer's events, so the wxEVT_TIMER handler bound on the panel receives
  // them.
  poll_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { PollDialog(); });
  poll_.Start(kDialogPollMs);
  lirrak_dialog(this, "IDD_OPENDLG");
}

// Runs many times for the same file, so it acts just when the path differs from lastPath_. Without
// that test the image would be read again on each timer tick.
void COpenDlgPanel::PollDialog() {
  if (!currentPath) return;
  const std::string path = currentPath().utf8_string();
  if (path != lastPath_) {
    lastPath_ = path;
    FileNameChanged(path);
  }
}

void COpenDlgPanel::Clear() {
  preview_->Empty();
  preview_->Refresh();
  file_->SetLabel(wxEmptyString);
  width_->SetLabel(wxEmptyString);
  height_->SetLabel(wxEmptyString);
}

// Shows the file's size and preview, or clears the panel if the path is empty, isn't a regular
// file, can't be loaded or the preview is off. LoadPreview stands last in the condition because it
// reads the file; the cheaper tests spare that work. The path is remembered even when nothing is
// shown, so that PreviewToggled can load it later.
void COpenDlgPanel::FileNameChanged(const std::string& path) {
  lastPath_ = path;
  if (!path.empty() && FileExists(path) && previewOn_ && preview_->LoadPreview(path, astronomy_)) {
    width_->SetLabel(wxString::Format("%d", preview_->ImageWidth()));
    height_->SetLabel(wxString::Format("%d", preview_->ImageHeight()));
    file_->SetLabel(wxString::FromUTF8(path));
    preview_->Refresh();
    preview_->Update();
    return;
  }
  Clear();
}

void COpenDlgPanel::FolderChanged() { Clear(); }

// Flips the stored flag and then sets the box from it, so the flag decides and the two can't drift
// apart. SetValue sends no checkbox event, so this doesn't call itself again. The file is loaded
// directly from lastPath_, since PollDialog would see an unchanged path and do nothing.
void COpenDlgPanel::PreviewToggled() {
  previewOn_ = previewOn_ ? 0 : 1;
  box_->SetValue(previewOn_ != 0);
  profile_.WriteInt("Settings", "Preview", previewOn_);
  if (previewOn_)
    FileNameChanged(lastPath_);
  else
    Clear();
}

wxString COpenDlgPanel::CurrentFileText() const { return file_->GetLabel(); }
wxString COpenDlgPanel::WidthText() const { return width_->GetLabel(); }
wxString COpenDlgPanel::HeightText() const { return height_->GetLabel(); }

namespace {
// The panel creators are plain functions that receive just a parent window. When that parent isn't
// the dialog object itself, these pointers tell them which dialog they are working for: the open
// dialog sets its pointer on construction, the save dialog on entering ShowModal.
thread_local COpenDlg* creatingOpen = nullptr;
thread_local CSaveDlg* creatingSave = nullptr;
}  // namespace

COpenDlg::COpenDlg(wxWindow* parent, AppProfile profile, bool astronomy, const wxString& wildcard)
    : wxFileDialog(parent, "Open", wxEmptyString, wxEmptyString, wildcard, wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST),
      profile_(std::move(profile)),
      astronomy_(astronomy) {
  SetExtraControlCreator(&COpenDlg::CreatePanel);
  creatingOpen = this;
}

// The callback keeps a bare pointer to the dialog, so the panel must not poll after the dialog is
// gone. The panel gets its own profile object, built from the dialog's.
wxWindow* COpenDlg::CreatePanel(wxWindow* parent) {
  COpenDlg* dlg = dynamic_cast<COpenDlg*>(parent);
  if (!dlg) dlg = creatingOpen;
  if (!dlg) return nullptr;
  auto* panel = new COpenDlgPanel(parent, dlg->profile_, dlg->astronomy_);
  panel->currentPath = [dlg] { return dlg->GetCurrentlySelectedFilename(); };
  return panel;
}

// ---------------------------------------------------------------- save

int32_t ReadZvqCompress(const AppProfile& profile) {
  return std::clamp(profile.GetInt("Settings", "ZvqCompress", 1), 0, 2);
}
int32_t ReadZvqCompressRatio(const AppProfile& profile) {
  return std::clamp(profile.GetInt("Settings", "ZvqCompressRatio", 75), 0, 100);
}

CSaveDlgPanel::CSaveDlgPanel(wxWindow* parent, AppProfile profile, int calibrationMode,
                             std::vector<std::string> patterns)
    : wxPanel(parent, wxID_ANY),
      profile_(std::move(profile)),
      calibrationMode_(calibrationMode),
      patterns_(std::move(patterns)) {
  // Starting values for the own format, used as they are unless the user confirms other ones in
  // OnOption.
  ownCompression = ReadZvqCompress(profile_);
  ownQuality = ReadZvqCompressRatio(profile_);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  calibration_ = new wxCheckBox(group->GetStaticBox(), 1059, "Include calibration information");
  default_ = new wxCheckBox(group->GetStaticBox(), 1060, "Save as the default option");
  group->Add(calibration_, 0, wxALL, FromDIP(3));
  group->Add(default_, 0, wxALL, FromDIP(3));
  sizer->Add(group, 1, wxALL, FromDIP(4));
  option_ = new wxButton(this, 1010, "Option");
  sizer->Add(option_, 0, wxALL | wxALIGN_BOTTOM, FromDIP(4));
  SetSizerAndFit(sizer);
  // Mode 0 disables both boxes, and NameConfirmed then leaves includeCalibration and the profile
  // untouched.
  if (calibrationMode_) {
    calibration_->SetValue(profile_.GetInt("Settings", "SaveCalibration", 1) != 0);
  } else {
    calibration_->Disable();
    default_->Disable();
  }
  runLibraryOptions = [](int32_t id, wxWindow* p) { return iopt_Dlg(id, p, 0); };
  option_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOption(); });
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent&) { PollDialog(); });
  poll_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { PollDialog(); });
  poll_.Start(kDialogPollMs);
  lirrak_dialog(this, "IDD_SAVEDLG");
}

// Index 0 means the dialog reports no filter (wxWidgets' -1 plus one) and is ignored. Comparing
// with lastFilter_ matters beyond speed: FileTypeChanged resets optionSet, so running it again for
// the same type would throw away options the user had just set.
void CSaveDlgPanel::PollDialog() {
  if (!currentFilter) return;
  const int index = currentFilter();
  if (index >= 1 && index != lastFilter_) FileTypeChanged(index);
}

// Brings the panel into line with a newly chosen file type: format, Option button, options, name
// and default extension. optionSet goes back to the defaults of the new format, because a set
// chosen for the previous format doesn't apply to it.
void CSaveDlgPanel::FileTypeChanged(int filterIndex) {
  lastFilter_ = filterIndex;
  formatId = SelectedFormatOfFilter(patterns_, filterIndex);
  option_->Enable(formatId == kOwnFormatId || (formatId != 0 && iopt_bDlg(formatId)));
  optionSet = iopt_get_default(formatId);
  if (getFileName && setFileName) {
    const wxString field = getFileName();
    const std::string name = FileNameForType(field.utf8_string(), patterns_, filterIndex);
    // An empty result means there is no name to propose, so the field is left alone. Writing just
    // when the text differs avoids disturbing the field while the user types.
    if (!name.empty() && wxString::FromUTF8(name) != field) setFileName(wxString::FromUTF8(name));
  }
  defaultExtension = FirstExtensionOfFilter(patterns_, filterIndex);
}

// The own format keeps its two values in ownCompression and ownQuality, changed on OK alone.
// Library formats carry their choices in optionSet, which is replaced by whatever
// runLibraryOptions returns.
void CSaveDlgPanel::OnOption() {
  if (formatId == kOwnFormatId) {
    CZvqDlg dlg(this, 0, profile_);
    if (dlg.ShowModal() == wxID_OK) {
      ownCompression = dlg.compression;
      ownQuality = dlg.quality;
    }
    return;
  }
  if (runLibraryOptions) optionSet = runLibraryOptions(formatId, this);
}

// CSaveDlg::ShowModal calls this after OK and before it copies includeCalibration, which is read
// from the box here. The profile is written just when the user asked for a new default.
void CSaveDlgPanel::NameConfirmed() {
  if (!calibrationMode_) return;
  includeCalibration = calibration_->GetValue() ? 1 : 0;
  if (default_->GetValue()) profile_.WriteInt("Settings", "SaveCalibration", includeCalibration);
}

// Reads the name as it stands in the field, including one still being typed. If a toolkit function
// isn't found, the dialog isn't shown or no name comes back, the answer is wxWidgets' own
// GetFilename.
wxString SaveDialogTypedName(const wxFileDialog& dialog) {
#ifdef __WXGTK__
  // Looked up in the toolkit the program already runs on (its headers are
  // not part of the build); the dialog's handle is the file chooser.
  using CurrentName = char* (*)(void* chooser);
  using Free = void (*)(void* memory);
  static const auto currentName = reinterpret_cast<CurrentName>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_name"));
  static const auto gfree = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
  if (currentName && gfree && dialog.GetHandle() && dialog.IsShown()) {
    char* name = currentName(dialog.GetHandle());
    if (name) {
      const wxString out = wxString::FromUTF8(name);
      // The toolkit returns a newly allocated string that the caller must release with g_free; out
      // already holds its own text by now.
      gfree(name);
      return out;
    }
  }
#endif
  return dialog.GetFilename();
}

namespace {
// While a file dialog runs, the toolkit's input comes before the news of the
// folders it watches. The name field's completion lists the folder of the
// path typed so far and follows every entry that comes or goes there; in a
// folder where files come and go thousands of times a second (a shared
// temporary folder while programs build or test in it) that news arrives
// faster than it is handled. At the same priority as the keys, every pass of
// the event loop then handles a longer backlog and one key: the field never
// gets past that folder, the backlog grows without end and the program
// stops answering. With the keys first, typing carries on, the field leaves
// the busy folder and the toolkit stops watching it.
class InputFirst {
 public:
  InputFirst() {
#ifdef __WXGTK__
    source_ = InputSource();
    if (source_) {
      // The old priority has to be read before the new one is set, since the destructor puts it
      // back. In GLib a lower number runs first, so -1 comes ahead of the default 0.
      saved_ = api().getPriority(source_);
      api().setPriority(source_, kAheadOfDefault);
    }
#endif
  }
  ~InputFirst() {
    // Without GTK, or when no source was found, source_ is null and there is nothing to restore.
    if (source_) api().setPriority(source_, saved_);
  }
  // A copy would restore the priority a second time, possibly while another dialog still relies on
  // the raised one.
  InputFirst(const InputFirst&) = delete;
  InputFirst& operator=(const InputFirst&) = delete;

 private:
  static constexpr int kAheadOfDefault = -1;  // just before the default priority
  struct Api {
    // These signatures are written by hand and must match GLib's, because the compiler can't check
    // a pointer obtained from dlsym.
    void* (*find)(void* context, unsigned id) = nullptr;
    const char* (*name)(void* source) = nullptr;
    int (*getPriority)(void* source) = nullptr;
    void (*setPriority)(void* source, int priority) = nullptr;
    bool ok() const { return find && name && getPriority && setPriority; }
  };
  // Looked up in the event-loop library the toolkit runs on (its headers are
  // not part of the build).
  static const Api& api() {
    // Looked up once and kept. A function that isn't found stays null, and ok() then makes
    // InputSource give up, so the dialog runs with unchanged priorities.
    static const Api a = [] {
      Api r;
      r.find = reinterpret_cast<void* (*)(void*, unsigned)>(dlsym(RTLD_DEFAULT, "g_main_context_find_source_by_id"));
      r.name = reinterpret_cast<const char* (*)(void*)>(dlsym(RTLD_DEFAULT, "g_source_get_name"));
      r.getPriority = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "g_source_get_priority"));
      r.setPriority = reinterpret_cast<void (*)(void*, int)>(dlsym(RTLD_DEFAULT, "g_source_set_priority"));
      return r;
    }();
    return a;
  }
  // The display's event source, made when the display opened: among the
  // first sources of the main loop, named by the toolkit.
  static void* InputSource() {
    if (!api().ok()) return nullptr;
    // GLib numbers sources from 1, and a null context means the default main loop. Numbers of
    // removed sources leave gaps, which are skipped, and the limit ends the search if nothing
    // matches. A name such as "GDK X11 Event source (:0)" passes both tests, whichever display
    // system it mentions.
    for (unsigned id = 1; id < 2000; ++id) {
      void* source = api().find(nullptr, id);
      if (!source) continue;
      const char* name = api().name(source);
      if (name && std::strncmp(name, "GDK ", 4) == 0 && std::strstr(name, "Event source")) return source;
    }
    return nullptr;
  }
  void* source_ = nullptr;
  int saved_ = 0;
};
}  // namespace

// The flags leave out the toolkit's overwrite question, because ShowModal may still change the
// name after OK and asks about the final path itself. The "*.*" wildcard stands until
// PrepareFilterList sets the real list.
CSaveDlg::CSaveDlg(wxWindow* parent, AppProfile profile, int calibrationMode, const std::string& proposedName)
    : wxFileDialog(parent, "Save As", wxEmptyString, wxString::FromUTF8(proposedName), "*.*",
                   wxFD_SAVE),
      profile_(std::move(profile)),
      calibrationMode_(calibrationMode),
      proposed_(proposedName) {
  result_.ownCompression = ReadZvqCompress(profile_);
  result_.ownQuality = ReadZvqCompressRatio(profile_);
  SetExtraControlCreator(&CSaveDlg::CreatePanel);
  confirmReplace = [this](const std::string& path) { return ConfirmReplaceFile(this, path, GetTitle()); };
}

// patterns_ and the wildcard must list the filters in the same order, since a filter number from
// the dialog is used to look up the pattern. Call this before SelectDefaultFilter, which searches
// patterns_.
void CSaveDlg::PrepareFilterList(const SaveFilterList& list) {
  if (patterns_.empty()) patterns_ = PrepareFilterPatterns(list);
  SetWildcard(wxString::FromUTF8(list.Wildcard()));
}

// Weighs the proposed name, the requested extension and the extension remembered from an earlier
// save; a null extension counts as empty. result_ gets the matching format and its default options
// at once, so it is filled even if no panel is ever created.
void CSaveDlg::SelectDefaultFilter(const char* defaultExtension) {
  const std::string last = profile_.GetString("titleext", "save", "");
  filterIndex_ = ::SelectDefaultFilter(patterns_, proposed_, defaultExtension ? defaultExtension : "", last);
  SetFilterIndex(filterIndex_ - 1);
  result_.formatId = SelectedFormatOfFilter(patterns_, filterIndex_);
  result_.optionSet = iopt_get_default(result_.formatId);
}

wxWindow* CSaveDlg::CreatePanel(wxWindow* parent) {
  CSaveDlg* dlg = dynamic_cast<CSaveDlg*>(parent);
  if (!dlg) dlg = creatingSave;
  if (!dlg) return nullptr;
  auto* panel = new CSaveDlgPanel(parent, dlg->profile_, dlg->calibrationMode_, dlg->patterns_);
  // The toolkit's dialog keeps its "currently selected" filter at -1 and
  // its selected name empty while a name is typed; its filter index and
  // its name field tell the truth.
  panel->currentFilter = [dlg] { return dlg->GetFilterIndex() + 1; };
  panel->getFileName = [dlg] { return SaveDialogTypedName(*dlg); };
  panel->setFileName = [dlg](const wxString& name) { dlg->SetFilename(name); };
  // Comes after the callbacks so that the name field can be adjusted too. It also records the
  // filter as seen, so the first poll with the same index doesn't reset the options.
  panel->FileTypeChanged(dlg->filterIndex_);
  dlg->panel_ = panel;
  return panel;
}

// After an accepted ShowModal this is the reconciled path in chosen_; before that it is whatever
// the dialog reports.
std::string CSaveDlg::ChosenPath() const {
  if (!chosen_.empty()) return chosen_;
  // The native dialog may only know folder and name apart until it is shown.
  wxString path = GetPath();
  if (path.empty() && !GetFilename().empty()) path = GetDirectory() + "/" + GetFilename();
  return path.utf8_string();
}

// Repeats the dialog until the user cancels or settles on a path that is new or may be replaced.
// Each round copies the panel's choices, reconciles name and type, and then asks about an existing
// file.
int CSaveDlg::ShowModal() {
  creatingSave = this;
  const InputFirst inputFirst;
  for (;;) {
    // ChosenPath prefers chosen_, so a path left from a refused round would hide the name the user
    // enters in this one.
    chosen_.clear();
    const int r = wxFileDialog::ShowModal();
    if (r != wxID_OK) return r;
    filterIndex_ = GetFilterIndex() + 1;
    if (panel_) {
      panel_->NameConfirmed();
      result_.formatId = panel_->formatId;
      result_.optionSet = panel_->optionSet;
      result_.ownCompression = panel_->ownCompression;
      result_.ownQuality = panel_->ownQuality;
      result_.includeCalibration = panel_->includeCalibration;
    } else {
      result_.formatId = SelectedFormatOfFilter(patterns_, filterIndex_);
      result_.optionSet = iopt_get_default(result_.formatId);
    }
    // The file's content follows its name: a typed extension of a known
    // format decides the type, any other name gets the type's extension.
    const SaveNameChoice choice = ReconcileSaveName(ChosenPath(), patterns_, filterIndex_);
    if (choice.filterIndex != filterIndex_) {
      filterIndex_ = choice.filterIndex;
      const int32_t id = SelectedFormatOfFilter(patterns_, filterIndex_);
      // Options the user picked survive when the new filter stands for the same format. For
      // another format they are replaced by its defaults, as they belong to the old one.
      if (id != result_.formatId) {
        result_.formatId = id;
        result_.optionSet = iopt_get_default(id);
      }
      SetFilterIndex(filterIndex_ - 1);
    }
    chosen_ = choice.path;
    const std::string path = chosen_;
    // The image-file library has no option that adds to an existing file
    // (the first byte of its sets is the TIFF compression), so every name of
    // an existing file is confirmed before it is replaced.
    if (!FileExists(path) || !confirmReplace || confirmReplace(path)) return wxID_OK;
    // The user declined to replace the file: the dialog opens again with the reconciled path,
    // ready to be changed.
    SetPath(wxString::FromUTF8(path));
  }
}

// ---------------------------------------------------------------- own format options

CZvqDlg::CZvqDlg(wxWindow* parent, int mode, AppProfile profile)
    : wxDialog(parent, wxID_ANY, "ZVQ", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      mode_(mode),
      profile_(std::move(profile)) {
  compression = ReadZvqCompress(profile_);
  quality = ReadZvqCompressRatio(profile_);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Compression:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  combo_ = new wxChoice(this, 1036);
  row->Add(combo_, 1);
  sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(8));
  auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Image quality");
  wxWindow* box = group->GetStaticBox();
  group->Add(new wxStaticText(box, wxID_ANY, "Best\ncompression"), 0, wxALIGN_CENTER_VERTICAL);
  slider_ = new wxSlider(box, 1047, 75, 0, 100, wxDefaultPosition, wxSize(FromDIP(160), -1),
                         wxSL_HORIZONTAL | wxSL_AUTOTICKS);
  slider_->SetTickFreq(10);
  group->Add(slider_, 1, wxALIGN_CENTER_VERTICAL);
  group->Add(new wxStaticText(box, wxID_ANY, "Best\nquality"), 0, wxALIGN_CENTER_VERTICAL);
  edit_ = new wxTextCtrl(box, 1051, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(44), -1));
  // Three digits are enough for 100 but still allow 999, so the value is clamped wherever it is
  // read.
  edit_->SetMaxLength(3);
  group->Add(edit_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
  // Arrows beside the number field, which holds the value: a spin control
  // would bring a second field, and squeezed to the arrows' width it is
  // narrower than GTK can lay out.
  spin_ = new CBuddySpin(box, 1055, edit_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin_->SetRange(0, 100);
  spin_->SetValue(75);
  group->Add(spin_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(group, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));
  save_ = new wxCheckBox(this, 1087, "Save these settings as defaults");
  sizer->Add(save_, 0, wxALL, FromDIP(8));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, 1019, "Defaults"), 0, wxRIGHT, FromDIP(20));
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, FromDIP(4));
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, FromDIP(8));
  SetSizerAndFit(sizer);

  combo_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateEnabling(); });
  // ChangeValue sends no text event, so the edit handler below doesn't answer by moving the slider
  // again.
  slider_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
    edit_->ChangeValue(wxString::Format("%d", slider_->GetValue()));
    spin_->SetValue(slider_->GetValue());
  });
  spin_->Bind(wxEVT_SPIN, [this](wxSpinEvent&) {
    edit_->ChangeValue(wxString::Format("%d", spin_->GetValue()));
    slider_->SetValue(spin_->GetValue());
  });
  // Follows typing without rewriting the field. Typing 250 puts the slider at 100 while the text
  // stays 250; an empty or non-numeric field leaves the slider where it was.
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    long v = 0;
    if (edit_->GetValue().ToLong(&v)) slider_->SetValue(int(std::clamp<long>(v, 0, 100)));
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyDefaults(); }, 1019);
}

// wxWidgets calls this as the dialog is initialised. The entries are added in the order of the
// compression values 0, 1 and 2, so the selected index can be stored as the value.
bool CZvqDlg::TransferDataToWindow() {
  lirrak_dialog(this, "IDD_ZVQ");
  if (mode_ == 1) save_->Hide();
  combo_->Clear();
  combo_->Append(wxString::FromUTF8(lirrak_string("ids_zvq_none")));
  combo_->Append(wxString::FromUTF8(lirrak_string("ids_zvq_lossless")));
  combo_->Append(wxString::FromUTF8(lirrak_string("ids_zvq_jpg")));
  combo_->SetSelection(compression);
  slider_->SetValue(quality);
  spin_->SetValue(quality);
  edit_->ChangeValue(wxString::Format("%d", quality));
  UpdateEnabling();
  return true;
}

// Quality applies to the JPEG entry alone, index 2. Setting the selection from code sends no
// event, so code that does so calls this itself.
void CZvqDlg::UpdateEnabling() {
  const bool jpeg = combo_->GetSelection() == 2;
  slider_->Enable(jpeg);
  edit_->Enable(jpeg);
  spin_->Enable(jpeg);
}

// Changes the controls alone; nothing reaches the members or the profile until OK is pressed.
void CZvqDlg::ApplyDefaults() {
  combo_->SetSelection(1);
  slider_->SetValue(75);
  spin_->SetValue(75);
  edit_->ChangeValue("75");
  UpdateEnabling();
}

// Runs on OK. Mode 1 always writes to the profile and has no checkbox for it; other modes write if
// the box is ticked. Quality is read just for JPEG, and a field that isn't a number keeps the
// earlier quality without blocking OK.
bool CZvqDlg::TransferDataFromWindow() {
  // With nothing selected the index is -1, which the clamp turns into 0.
  compression = std::clamp(combo_->GetSelection(), 0, 2);
  const bool store = mode_ == 1 || save_->GetValue();
  if (store) profile_.WriteInt("Settings", "ZvqCompress", compression);
  if (compression == 2) {
    long v = 0;
    if (edit_->GetValue().ToLong(&v)) {
      quality = int32_t(std::clamp<long>(v, 0, 100));
      if (store) profile_.WriteInt("Settings", "ZvqCompressRatio", quality);
    }
  }
  return true;
}

// ---------------------------------------------------------------- URL

COpenurlDlg::COpenurlDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Open Url", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  edit_ = new wxTextCtrl(this, 1039, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(360), -1));
  sizer->Add(edit_, 0, wxALL | wxEXPAND, FromDIP(10));
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
}

// Takes the text without the blanks around it, as pasted addresses often have them. Nothing else
// is checked, so url may be empty after OK.
bool COpenurlDlg::TransferDataFromWindow() {
  wxString text = edit_->GetValue();
  text.Trim(true).Trim(false);
  url = text.utf8_string();
  return true;
}

// ---------------------------------------------------------------- Save As of a view

int ShowSaveAsDialog(wxWindow* parent, const AppProfile& profile, bool astronomy, const PackedDib* image,
                     std::string* path, SaveOptions* options, int forceOwnFormat, int resolutionKnown) {
  if (!path || !options) return 0;
  options->image = ImageOptions{};
  std::string proposed;
  const size_t slash = path->rfind('/');
  if (slash != std::string::npos) {
    std::string changed = *path;
    const size_t dot = changed.rfind('.');
    // A dot in a folder name is no extension: "/data.d/m42" has none, so forcing the own format
    // gives "/data.d/m42.zvq" and proposes "m42.zvq".
    const bool hasExt = dot != std::string::npos && dot > slash;
    if (forceOwnFormat) {
      if (hasExt) changed.resize(dot);
      changed += ".zvq";
    } else if (hasExt && PathMatchesSpec(changed, "*.dng")) {
      changed.resize(dot);
    }
    proposed = changed.substr(slash + 1);
  }
  // resolutionKnown becomes the calibration mode, so the calibration boxes can be used just when
  // it isn't 0.
  CSaveDlg dlg(parent, profile, resolutionKnown, proposed);
  const SaveFilterList list = BuildSaveFilterList(image, astronomy, lirrak_string("ids_corvalux_allsupported"),
                                                  "All Files (*.*)");
  // The proposed name belongs to the file's own folder: accepting it there
  // must not write a copy into whatever folder the program was started in.
  // A picture without a file (or whose folder has gone) starts in the
  // working folder.
  std::error_code ec;
  std::filesystem::path folder;
  // For a file in the root, such as "/a.fits", slash is 0; keeping one character gives "/" instead
  // of an empty folder.
  if (slash != std::string::npos) folder = std::filesystem::path(path->substr(0, slash == 0 ? 1 : slash));
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = std::filesystem::current_path(ec);
  // current_path overwrites any error from the folder test, so ec tells here whether the folder
  // finally picked could be determined.
  if (!ec && !folder.empty()) dlg.SetDirectory(wxString::FromUTF8(folder.string()));
  dlg.PrepareFilterList(list);
  dlg.SelectDefaultFilter(forceOwnFormat ? "zvq" : nullptr);
  if (dlg.ShowModal() != wxID_OK) return 0;
  // The own format is passed on as format 0, with its settings in ownFormatVariant and
  // ownFormatQuality.
  options->image.formatId = dlg.FormatId() == kOwnFormatId ? 0 : dlg.FormatId();
  PutOptionSet(&options->image, dlg.OptionSet());
  options->ownFormatVariant = dlg.OwnCompression();
  options->ownFormatQuality = dlg.OwnQuality();
  options->keepResolution = dlg.IncludeCalibration();
  *path = dlg.ChosenPath();
  const std::string ext = SaveExtensionToRemember(*path);
  // SelectDefaultFilter reads this value at the next save. A ".zvq" save isn't remembered, so the
  // extension from an earlier save stays in place.
  if (ext != "zvq") profile.WriteString("titleext", "save", ext);
  return 1;
}
