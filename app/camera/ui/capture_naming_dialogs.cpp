/*
 * Builds the preference pages and modal dialogs that decide where still captures and recordings
 * are stored and how their files are named. Each window embeds a CaptureNamingForm: its
 * constructor makes the fields, Init fills them and switches on the live sample, and Take checks
 * the folder and hands back the values. Apply (pages) and Accept (dialogs) check their fields
 * before storing anything, then write to the CaptureSettings reached through the window's
 * CaptureNamingEnv and to the profile. The still windows share one name format, prefix and type
 * through SetCaptureFileOptions, while recordings keep their own.
 */
#include "app/camera/ui/capture_naming_dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "app/camera/ui/video_overlay_pages.h"
#include "app/services/app_documents.h"
#include "app/services/app_services.h"
#include "app/services/capture_naming.h"
#include "app/controls/buddy_spin.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }
wxString U8(const std::string& s) { return wxString::FromUTF8(s); }
std::string Trimmed(const wxString& s) {
  // Works on a copy because Trim changes the string in place; it strips one end per call, the
  // right for true and the left for false.
  wxString t = s;
  t.Trim(true).Trim(false);
  return t.utf8_string();
}

std::string Home() {
  // An unset HOME becomes an empty string, since a std::string must not be built from a null
  // pointer.
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this function's own struct, where plain localtime would hand out a static
  // one that other callers overwrite.
  localtime_r(&now, &local);
  return local;
}

wxString Caption(const CaptureNamingEnv&) { return wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(); }

// Focuses an edit, selects its text and tells why it was refused.
void Refuse(wxWindow* owner, wxTextCtrl* edit, const char* key, const wxString& caption) {
  edit->SetFocus();
  edit->SelectAll();
  ShowMessageBox(owner, Text(key), caption, MB_ICONINFORMATION);
}

// A number field of a page: refused with its message when it is no
// integer or out of range.
std::optional<int> TakeNumber(wxWindow* owner, wxTextCtrl* edit, int lo, int hi, const wxString& caption) {
  int64_t v = 0;
  // On result 0 the value lies within lo..hi, which are both ints, so narrowing from 64 bits loses
  // nothing. The other results have already told the user why when this returns, so callers just
  // stop.
  switch (CheckNumberField(edit->GetValue().utf8_string(), lo, hi, &v)) {
    case 0: return static_cast<int>(v);
    case 1: Refuse(owner, edit, "ids_framix_util_integer", caption); return std::nullopt;
    default: Refuse(owner, edit, "ids_outofrange", caption); return std::nullopt;
  }
}

// The position in the list is the subfolder kind that is stored and passed to AppendSubdirectory
// or AppendDateDirectory, so entries must not be reordered. The two lists number differently: kind
// 1 is the date in the plain list but the target in the astronomy one, where the date is kind 2.
// That is why the astronomy windows keep a kind of their own.
std::vector<wxString> SubdirTexts(bool astronomy) {
  const wxString date = wxString::Format("%s(YYYYMMDD)", Text("ids_date"));
  const wxString ymd = wxString::Format("%s(YYYY)/%s(MM)/%s(DD)", Text("ids_year"), Text("ids_month"), Text("ids_day"));
  if (!astronomy) return {Text("ids_none"), date, ymd};
  const wxString target = Text("ids_target");
  return {Text("ids_none"), target, date, ymd, target + "/" + date, target + "/" + ymd, date + "/" + target,
          ymd + "/" + target};
}

// At most `maxChars` characters can be typed. The toolkit's own length
// limit is not used: it drops a longer text set or pasted into the field
// whole, leaving the field empty, so 100000 in a five-digit field would be
// reported as no number at all. Such a text stays and the range check of
// OK or Apply refuses it.
void LimitTypedLength(wxTextCtrl* edit, size_t maxChars) {
  edit->Bind(wxEVT_CHAR, [edit, maxChars](wxKeyEvent& e) {
    const wxChar c = e.GetUnicodeKey();
    // Only keys that would insert a character count as typed. Arrows have no Unicode value,
    // Backspace, Tab and Enter lie below the space, and Ctrl or Alt combinations are commands; all
    // of these must still work in a full field.
    const bool typed = c != WXK_NONE && c >= WXK_SPACE && c != WXK_DELETE && !e.ControlDown() && !e.AltDown();
    long from = 0, to = 0;
    edit->GetSelection(&from, &to);
    // Selected characters are about to be replaced, so they do not count. With a limit of 4 and
    // "3600" in the field, a digit is refused when nothing is selected (4 - 0 >= 4) but accepted
    // when two digits are (4 - 2 = 2).
    if (typed && edit->GetValue().length() - static_cast<size_t>(to - from) >= maxChars) {
      wxBell();
      return;
    }
    // Skip passes the key on to the native control, which inserts it; the return above leaves it
    // out, and that is what drops the character.
    e.Skip();
  });
}

// Makes a number field with its spin button and returns both, the field through `edit`. The field
// must exist first because the spin button is built around it. A maxChars of 0 sets no typing
// limit. The range is given to the spin button here; what the user types is checked against the
// same limits by TakeNumber, so the two pairs of numbers have to be changed together.
CBuddySpin* AddNumberRow(wxWindow* owner, wxSizer* row, wxTextCtrl*& edit, int editId, int spinId, int value,
                           int lo, int hi, int maxChars, const char* name) {
  edit = new wxTextCtrl(owner, editId, wxString::Format("%d", value), wxDefaultPosition,
                        wxSize(owner->FromDIP(70), -1));
  edit->SetName(name);
  if (maxChars > 0) LimitTypedLength(edit, static_cast<size_t>(maxChars));
  auto* spin = new CBuddySpin(owner, spinId, edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin->SetRange(lo, hi);
  row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(spin, 0, wxEXPAND);
  return spin;
}

}  // namespace

// ------------------------------------------------------------------ shared

CaptureNamingEnv AppCaptureNamingEnv() {
  CaptureNamingEnv env;
  // Without an application object the environment keeps its default members.
  if (AppServices* app = TheAppServices()) {
    env.astronomy = app->IsAstronomy();
    env.profile = app->Profile();
    env.appName = app->Config().appName;
  }
  return env;
}

// Lists the formats that can be written, have the colour flag and have an extension, as "ext
// (description)". The blank after the extension matters: SelectedFormatId and Take cut the text
// there to get the extension back.
std::vector<std::string> BuildSaveTypeList(bool astronomy) {
  std::vector<std::string> list;
  if (const PixstoreFmtInfo* table = Pixstore_FmtInfo()) {
    // The table ends with an entry whose id is 0. The write capability is compared as a level, not
    // tested as a bit, so entries with a higher value pass too.
    for (const PixstoreFmtInfo* f = table; f->id != 0; ++f) {
      if (f->caps < kPixstoreCapWrite || !(f->flags & kPixstoreFlagColour) || !f->extension) continue;
      const std::string ext = Utf8FromWide(f->extension);
      const std::string description = f->description ? Utf8FromWide(f->description) : std::string();
      list.push_back(ext + " (" + description + ")");
    }
  }
  if (astronomy) list.push_back("fit (FITS)");
  return list;
}

// Undoes the list text: "fit (FITS)" is cut to "fit" before the lookup.
int32_t SelectedFormatId(const std::string& typeText) { return FindFormatByExtension(CutAtFirstBlank(typeText)); }

// Stores the naming options shared by the still captures. The format id is accepted but not used;
// the type text is what counts. An empty type, as when nothing is selected, keeps the stored one,
// whereas an empty prefix does replace the old one.
void SetCaptureFileOptions(const CaptureNamingEnv& env, int32_t, int nameFormat, const std::string& type,
                           const std::string& prefix) {
  CaptureSettings& s = env.Settings();
  s.nameFormat = std::clamp(nameFormat, 0, kNameFormatCount - 1);
  if (!type.empty()) s.type = type;
  s.prefix = SafePathComponent(prefix);
  // Compares addresses, not contents: only when the environment points at the application-wide
  // settings are the naming state and the application's own settings brought up to date. An
  // environment with a settings object of its own stays separate from them.
  if (&s == &TheCaptureSettings()) {
    SyncCaptureNaming();
    // The application writes these three at exit.
    if (AppServices* app = TheAppServices()) {
      // Copied from `s` rather than from the arguments, so the application gets the clamped
      // format, the cleaned prefix and, if the type was empty, the one kept from before.
      AppSettings& a = app->MutableSettings();
      a.quickSaveTitle = s.prefix;
      a.quickSaveExt = s.type;
      a.filenameFormat = s.nameFormat;
    }
  }
}

CaptureNamingForm::CaptureNamingForm(wxWindow* owner, bool astronomyKinds, SampleExt ext,
                                     std::vector<std::string> types)
    : owner_(owner), astronomyKinds_(astronomyKinds), ext_(ext) {
  // The controls are children of the owner window, and the owner places the grid through Sizer().
  // The handlers bound below capture `this`, so the form must stay at its address for as long as
  // they can run; the windows here hold it as a member.
  auto* grid = new wxFlexGridSizer(2, owner->FromDIP(6), owner->FromDIP(8));
  grid->AddGrowableCol(1);
  const auto label = [&](const char* text) {
    grid->Add(new wxStaticText(owner, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
  };
  label("Base:");
  auto* baseRow = new wxBoxSizer(wxHORIZONTAL);
  base_ = new wxTextCtrl(owner, IDC_NAMING_BASE, wxEmptyString, wxDefaultPosition, wxSize(owner->FromDIP(260), -1));
  base_->SetName("base");
  auto* browse = new wxButton(owner, IDC_NAMING_BROWSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  browse->SetName("browse");
  baseRow->Add(base_, 1, wxALIGN_CENTER_VERTICAL);
  baseRow->Add(browse, 0, wxLEFT, owner->FromDIP(4));
  grid->Add(baseRow, 1, wxEXPAND);
  label("Sub:");
  sub_ = new wxChoice(owner, IDC_NAMING_SUB);
  sub_->SetName("sub");
  for (const wxString& t : SubdirTexts(astronomyKinds_)) sub_->Append(t);
  grid->Add(sub_, 0, wxEXPAND);
  label("Name Format:");
  format_ = new wxChoice(owner, IDC_NAMING_FORMAT);
  format_->SetName("nameformat");
  // The list position is the stored name format number. Formats 0 to 3 get their text from
  // NameFormatListText and number 4 from the string table, so the order must be kept.
  for (int f = 0; f < 4; ++f) format_->Append(NameFormatListText(f));
  format_->Append(Text("ids_corvalux_nameformat_nnnn"));
  grid->Add(format_, 0, wxEXPAND);
  label("File Prefix:");
  prefix_ = new wxTextCtrl(owner, IDC_NAMING_PREFIX);
  prefix_->SetName("prefix");
  grid->Add(prefix_, 0, wxEXPAND);
  label("File type:");
  type_ = new wxChoice(owner, IDC_NAMING_TYPE);
  type_->SetName("type");
  for (const std::string& t : types) type_->Append(U8(t));
  grid->Add(type_, 0, wxEXPAND);
  label("Sample:");
  sample_ = new wxTextCtrl(owner, IDC_NAMING_SAMPLE, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  sample_->SetName("sample");
  grid->Add(sample_, 0, wxEXPAND);
  sizer_ = grid;

  // SetValue is used on purpose: unlike ChangeValue it sends a text event, which makes the handler
  // below rebuild the sample for the chosen folder.
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxDirDialog dialog(owner_, wxString(), base_->GetValue(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) base_->SetValue(dialog.GetPath());
  });
  base_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { RefreshSample(); });
  prefix_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { RefreshSample(); });
  format_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { RefreshSample(); });
  sub_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { RefreshSample(); });
  type_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { RefreshSample(); });
}

// Fills the fields from stored values. ChangeValue and SetSelection send no events, so the sample
// is built once, at the end. Values out of range are pulled to a valid entry instead of leaving a
// list without a selection.
void CaptureNamingForm::Init(const std::string& base, uint32_t kind, int nameFormat, const std::string& prefix,
                             const std::string& type) {
  format_->SetSelection(std::clamp(nameFormat, 0, kNameFormatCount - 1));
  base_->ChangeValue(U8(base));
  prefix_->ChangeValue(U8(prefix));
  // The last entry that begins with the stored type, else the first.
  int chosen = 0;
  // Both sides are compared in lower case, so a stored "avi" finds the entry "AVI". An empty
  // stored type would be a prefix of every entry and so choose the last one; the test in the loop
  // keeps the first instead.
  const wxString stored = U8(type).Lower();
  for (unsigned i = 0; i < type_->GetCount(); ++i)
    if (!stored.empty() && type_->GetString(i).Lower().StartsWith(stored)) chosen = static_cast<int>(i);
  if (type_->GetCount()) type_->SetSelection(chosen);
  // A kind beyond the list takes the last entry: kind 5, valid in the astronomy list of eight,
  // becomes 2 in the plain list of three. The list is never empty, so the count minus one cannot
  // wrap round.
  sub_->SetSelection(static_cast<int>(std::min<uint32_t>(kind, sub_->GetCount() - 1)));
  // Until this is set RefreshSample does nothing, so an event that arrives while the fields are
  // half filled cannot build a sample from them.
  ready_ = true;
  RefreshSample();
}

// Shows the full path a file would get with the current fields and the present time. It cleans the
// prefix with SafePathComponent just as Take does, so the sample shows the prefix that would be
// stored.
void CaptureNamingForm::RefreshSample() {
  if (!ready_) return;
  const int format = format_->GetSelection();
  if (format == wxNOT_FOUND) return;
  std::string ext;
  const std::string typeText = type_->GetStringSelection().utf8_string();
  // Recordings have no entry in the image format table, so the extension follows the list
  // position: 1 is AVI, anything else SER.
  if (ext_ == SampleExt::Record) {
    ext = type_->GetSelection() == 1 ? "avi" : "ser";
  } else {
    // The extension comes from the format table where it has one. Otherwise a CaptureFit form
    // falls back to "fit" for any type, and a Library form only when the type text itself is
    // "fit".
    const PixstoreFmtInfo* info = Pixstore_GetFmtInfo(SelectedFormatId(typeText));
    if (info && info->extension)
      ext = Utf8FromWide(info->extension);
    else if (ext_ == SampleExt::CaptureFit || CutAtFirstBlank(typeText) == "fit")
      ext = "fit";
    else
      return;  // a type without format information leaves the sample as it was
  }
  // The time is taken once and used for both the file name and the date folders, so the two cannot
  // fall on different days around midnight.
  const std::tm now = LocalNow();
  const std::string name =
      SampleFileName(SafePathComponent(prefix_->GetValue().utf8_string()), NameTimePart(format, now), ext);
  const std::string base = Trimmed(base_->GetValue());
  // A list without a selection reports -1; it is raised to 0, the entry for no subfolder, before
  // the cast to unsigned would turn it into a huge kind.
  const uint32_t kind = static_cast<uint32_t>(std::max(0, sub_->GetSelection()));
  const std::string folder = astronomyKinds_
                                 ? AppendSubdirectory(base, kind, TheCaptureSettings().target, now)
                                 : AppendDateDirectory(base, kind, now);
  // Adds a slash only where one is needed: "/data" and "/data/" both lead to "/data/name.fit", and
  // an empty folder leaves the bare name instead of a path at the root.
  const std::string sample = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
  // Setting the text again would move the insertion point and drop a selection the user made to
  // copy the path, so unchanged text is left alone.
  if (sample_->GetValue().utf8_string() != sample) sample_->ChangeValue(U8(sample));
}

void CaptureNamingForm::EnableFields(bool enable) {
  for (wxWindow* w : {static_cast<wxWindow*>(format_), static_cast<wxWindow*>(base_), static_cast<wxWindow*>(type_),
                      static_cast<wxWindow*>(prefix_), static_cast<wxWindow*>(sub_)})
    w->Enable(enable);
  // The form keeps no pointer to the browse button and finds it by its id among the owner's
  // children. The sample is not switched at all, as it is read-only anyway.
  if (wxWindow* browse = owner_->FindWindow(IDC_NAMING_BROWSE)) browse->Enable(enable);
}

// Checks the folder and collects the fields without storing anything. The folder is the only field
// that can be refused; the user has then been told, so callers just return false and keep the
// window open. The base handed back is the qualified path, which may differ from the text typed.
std::optional<CaptureNamingForm::Values> CaptureNamingForm::Take(const wxString& caption) {
  const QualifiedPath q = QualifyBasePath(base_->GetValue().utf8_string(), Home());
  if (q.error) {
    Refuse(owner_, base_, q.error == 1 ? "ids_corvalux_emptydir" : "ids_corvalux_invaliddir", caption);
    return std::nullopt;
  }
  Values v;
  v.base = q.path;
  // No selection (-1) counts as entry 0, here and for the name format.
  v.kind = static_cast<uint32_t>(std::max(0, sub_->GetSelection()));
  v.nameFormat = std::max(0, format_->GetSelection());
  v.prefix = SafePathComponent(prefix_->GetValue().utf8_string());
  const std::string typeText = type_->GetStringSelection().utf8_string();
  v.type = CutAtFirstBlank(typeText);
  v.formatId = SelectedFormatId(typeText);
  return v;
}

// ------------------------------------------------------------------ time-lapse controls

wxSizer* TimeLapseControls::Build(wxWindow* owner, bool every, int intervalValue, bool totalChecked, int totalValue) {
  // The first radio button starts a group with wxRB_GROUP and the second joins it, so they exclude
  // each other and must be made in this order. The typing limits fit the ranges: four digits for
  // 3600, five for 99999.
  auto* box = new wxStaticBoxSizer(wxVERTICAL, owner, "Capture Mode");
  everyFrame = new wxRadioButton(owner, 1197, "Capture every frame", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  everyFrame->SetName("everyframe");
  box->Add(everyFrame, 0, wxALL, owner->FromDIP(3));
  auto* slotRow = new wxBoxSizer(wxHORIZONTAL);
  slot = new wxRadioButton(owner, 1207, "Time slot(second)");
  slot->SetName("timeslot");
  slotRow->Add(slot, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, owner->FromDIP(6));
  intervalSpin = AddNumberRow(owner, slotRow, interval, 1027, 1149, intervalValue, 1, 3600, 4, "interval");
  box->Add(slotRow, 0, wxALL, owner->FromDIP(3));
  auto* totalRow = new wxBoxSizer(wxHORIZONTAL);
  totalOn = new wxCheckBox(owner, 1030, "Total Images");
  totalOn->SetName("totalon");
  totalRow->Add(totalOn, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, owner->FromDIP(6));
  totalSpin = AddNumberRow(owner, totalRow, total, 1034, 1167, totalValue, 1, 99999, 5, "total");
  box->Add(totalRow, 0, wxALL, owner->FromDIP(3));
  (every ? everyFrame : slot)->SetValue(true);
  totalOn->SetValue(totalChecked);
  // Setting the buttons from code sends no events, so the number fields are brought into step by
  // hand once; after that the handlers do it.
  Enabling();
  everyFrame->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Enabling(); });
  slot->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Enabling(); });
  totalOn->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Enabling(); });
  return box;
}

// The interval counts only in time slot mode, while the total depends on its own check box in
// either mode.
void TimeLapseControls::Enabling() {
  const bool bySlot = !everyFrame->GetValue();
  interval->Enable(bySlot);
  intervalSpin->Enable(bySlot);
  total->Enable(totalOn->GetValue());
  totalSpin->Enable(totalOn->GetValue());
}

// ------------------------------------------------------------------ Quick Save page

CQuickSavePage::CQuickSavePage(wxWindow* parent, const PreferencesContext& ctx, CaptureNamingEnv env)
    : CPreferencePage(parent, PrefPage::kQuickSave, "IDD_BATCHSAVE"),
      env_(std::move(env)),
      form_(this, false, CaptureNamingForm::SampleExt::Library, BuildSaveTypeList(false)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(form_.Sizer(), 0, wxEXPAND | wxALL, FromDIP(8));
  rename_ = new wxCheckBox(this, 1059, "Show the rename dialog");
  rename_->SetName("rename");
  top->Add(rename_, 0, wxALL, FromDIP(8));
  auto* note = new wxStaticText(this, 1104, "These settings are used by the Quick Save command and its toolbar button.");
  top->Add(note, 0, wxALL, FromDIP(8));
  SetSizer(top);
  lirrak_dialog(this, "IDD_BATCHSAVE");
  // The shared settings supply the name format, prefix and type here, while the folder is looked
  // up under this page's own "QuickSave" section.
  const CaptureSettings& s = env_.Settings();
  rename_->SetValue(s.quickSaveRename != 0);
  form_.Init(GetCaptureBaseDirectory(env_.profile, "QuickSave", env_.appName), s.subdirKind, s.nameFormat, s.prefix,
             s.type);
  (void)ctx;
}

bool CQuickSavePage::Apply() {
  const auto v = form_.Take(Caption(env_));
  if (!v) return false;
  CaptureSettings& s = env_.Settings();
  env_.profile.WriteString("QuickSave", "Path", v->base);
  // The folder goes under "QuickSave" but the subfolder kind under "Auto", the key that the
  // time-lapse dialog and, outside the astronomy edition, the other still dialogs write as well.
  // Changing it here therefore changes it for them.
  env_.profile.WriteInt("Auto", "Subdir", static_cast<int32_t>(v->kind));
  s.subdirKind = v->kind;
  s.quickSaveRename = rename_->GetValue() ? 1 : 0;
  env_.profile.WriteInt("QuickSave", "ShowRenameDlg", s.quickSaveRename);
  SetCaptureFileOptions(env_, v->formatId, v->nameFormat, v->type, v->prefix);
  return true;
}

// ------------------------------------------------------------------ Record page

CRecordPage::CRecordPage(wxWindow* parent, const PreferencesContext& ctx, CaptureNamingEnv env)
    : CPreferencePage(parent, PrefPage::kRecord, "IDD_RECORD"),
      env_(std::move(env)),
      form_(this, true, CaptureNamingForm::SampleExt::Record, {"SER", "AVI"}) {
  CaptureSettings& s = env_.Settings();
  // Opening the page is enough to settle an empty recording path; it does not wait for Apply.
  if (s.recordPath.empty()) s.recordPath = GetCaptureBaseDirectory(env_.profile, "Record", env_.appName);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(form_.Sizer(), 0, wxEXPAND | wxALL, FromDIP(8));
  rename_ = new wxCheckBox(this, 1059, "Show the rename dialog");
  rename_->SetName("rename");
  top->Add(rename_, 0, wxALL, FromDIP(8));
  auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
  timeOn_ = new wxCheckBox(this, 1066, "Time Limit (Second(s)):");
  timeOn_->SetName("timelimiton");
  timeRow->Add(timeOn_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  // The 0 sets no typing limit on this field or on the frame limit below, so an overlong number is
  // caught only when Apply checks the range.
  timeSpin_ = AddNumberRow(this, timeRow, time_, 1086, 1498, s.timeLimit, 1, 36000, 0, "timelimit");
  top->Add(timeRow, 0, wxALL, FromDIP(8));
  auto* frameRow = new wxBoxSizer(wxHORIZONTAL);
  frameOn_ = new wxCheckBox(this, 1172, "Frame Limit:");
  frameOn_->SetName("framelimiton");
  frameRow->Add(frameOn_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  framesSpin_ = AddNumberRow(this, frameRow, frames_, 1089, 1114, s.frameLimit, 1, 1000000, 0, "framelimit");
  top->Add(frameRow, 0, wxALL, FromDIP(8));
  SetSizer(top);
  lirrak_dialog(this, "IDD_RECORD");
  rename_->SetValue(s.recordRename != 0);
  timeOn_->SetValue(s.timeLimitOn != 0);
  frameOn_->SetValue(s.frameLimitOn != 0);
  // The container number is turned into the entry's text because Init selects by text; Apply turns
  // the list position back into the number. The order SER, AVI is thus part of the stored value.
  form_.Init(GetCaptureBaseDirectory(env_.profile, "Record", env_.appName), s.recordSubdir, s.recordNameFormat,
             s.recordPrefix, s.recordContainer == 1 ? "AVI" : "SER");
  Enabling();
  timeOn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Enabling(); });
  frameOn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Enabling(); });
  (void)ctx;
}

void CRecordPage::Enabling() {
  time_->Enable(timeOn_->GetValue());
  timeSpin_->Enable(timeOn_->GetValue());
  frames_->Enable(frameOn_->GetValue());
  framesSpin_->Enable(frameOn_->GetValue());
}

bool CRecordPage::Apply() {
  const wxString caption = Caption(env_);
  const auto v = form_.Take(caption);
  if (!v) return false;
  std::optional<int> timeLimit, frameLimit;
  // A limit is checked only while its box is ticked. With the box off, the optional stays empty,
  // so odd text in the greyed field does not block Apply and the stored limit survives for the
  // next time the box is ticked.
  if (timeOn_->GetValue() && !(timeLimit = TakeNumber(this, time_, 1, 36000, caption))) return false;
  if (frameOn_->GetValue() && !(frameLimit = TakeNumber(this, frames_, 1, 1000000, caption))) return false;
  // All checks are done by this point, so a refused field never leaves the settings or the profile
  // partly written.
  CaptureSettings& s = env_.Settings();
  const AppProfile& p = env_.profile;
  s.recordPath = v->base;
  s.recordPrefix = v->prefix;
  s.recordRename = rename_->GetValue() ? 1 : 0;
  s.recordNameFormat = v->nameFormat;
  s.recordContainer = form_.Type()->GetSelection() == 1 ? 1 : 0;
  s.timeLimitOn = timeOn_->GetValue() ? 1 : 0;
  s.frameLimitOn = frameOn_->GetValue() ? 1 : 0;
  if (timeLimit) s.timeLimit = *timeLimit;
  if (frameLimit) s.frameLimit = *frameLimit;
  s.recordSubdir = v->kind;
  p.WriteString("Record", "Path", s.recordPath);
  p.WriteString("Record", "Title", s.recordPrefix);
  p.WriteInt("Record", "ShowRenameDlg", s.recordRename);
  p.WriteInt("Record", "Format", s.recordNameFormat);
  p.WriteInt("Record", "Ext", s.recordContainer);
  // The numbers are written only when they were checked above; the on/off flags are written each
  // time.
  if (frameLimit) p.WriteInt("Record", "LimitFrame", *frameLimit);
  if (timeLimit) p.WriteInt("Record", "LimitTime", *timeLimit);
  p.WriteInt("Record", "bLimitFrame", s.frameLimitOn);
  p.WriteInt("Record", "bLimitTime", s.timeLimitOn);
  p.WriteInt("Record", "Subdir", static_cast<int32_t>(s.recordSubdir));
  return true;
}

// ------------------------------------------------------------------ Capture page

CAutoastroPage::CAutoastroPage(wxWindow* parent, const PreferencesContext& ctx, bool raw, CaptureNamingEnv env)
    : CPreferencePage(parent, PrefPage::kAutoastro, "IDD_AUTO"),
      env_(std::move(env)),
      raw_(raw),
      form_(this, true, CaptureNamingForm::SampleExt::CaptureFit,
            raw ? std::vector<std::string>{"fit (FITS)"} : BuildSaveTypeList(true)) {
  CaptureSettings& s = env_.Settings();
  // Fills an empty path at once, as AstroBase does for the still dialogs. Both use the same
  // setting and section, so whichever opens first settles the folder for the other.
  if (s.astroPath.empty()) s.astroPath = GetCaptureBaseDirectory(env_.profile, "Autoastro", env_.appName);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(form_.Sizer(), 0, wxEXPAND | wxALL, FromDIP(8));
  top->Add(lapse_.Build(this, s.everyFrame != 0, s.interval, s.totalOn != 0, s.total), 0, wxEXPAND | wxALL,
           FromDIP(8));
  SetSizer(top);
  lirrak_dialog(this, "IDD_AUTO");
  // In raw mode the list holds the FITS entry alone, and "fit" is passed in place of the stored
  // type.
  form_.Init(s.astroPath, s.astroSubdir, s.nameFormat, s.prefix, raw_ ? "fit" : s.type);
  (void)ctx;
}

bool CAutoastroPage::Apply() {
  const wxString caption = Caption(env_);
  const auto v = form_.Take(caption);
  if (!v) return false;
  const bool every = lapse_.everyFrame->GetValue();
  const bool totalOn = lapse_.totalOn->GetValue();
  std::optional<int> interval, total;
  // The interval is needed only in time slot mode and the total only when ticked; a value that is
  // not needed is neither checked nor stored, so its old setting stays. CAutoDlg differs: it takes
  // both every time.
  if (!every && !(interval = TakeNumber(this, lapse_.interval, 1, 3600, caption))) return false;
  if (totalOn && !(total = TakeNumber(this, lapse_.total, 1, 99999, caption))) return false;
  const AppProfile& p = env_.profile;
  p.WriteString("Autoastro", "Path", v->base);
  p.WriteInt("Autoastro", "Subdir", static_cast<int32_t>(v->kind));
  // Name format, prefix and type are shared with the other still windows, while the folder and
  // subfolder kind stored below belong to the astronomy captures.
  SetCaptureFileOptions(env_, v->formatId, v->nameFormat, v->type, v->prefix);
  CaptureSettings& s = env_.Settings();
  s.astroPath = v->base;
  s.astroSubdir = v->kind;
  s.everyFrame = every ? 1 : 0;
  s.totalOn = totalOn ? 1 : 0;
  if (total) s.total = *total;
  if (interval) s.interval = *interval;
  p.WriteInt("Autoastro", "AutoastroAll", s.everyFrame);
  p.WriteInt("Autoastro", "bAutoastroTimes", s.totalOn);
  if (total) p.WriteInt("Autoastro", "AutoastroTimes", *total);
  if (interval) p.WriteInt("Autoastro", "AutoastroInteval", *interval);
  return true;
}

// ------------------------------------------------------------------ dialogs

namespace {

// OK and Cancel under a dialog's content; OK runs `accept` first.
void AddOkCancel(wxDialog* dialog, wxSizer* top, std::function<bool()> accept) {
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  // Realize puts the buttons into the platform's usual order, so it has to come after both were
  // added.
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, dialog->FromDIP(8));
  // The handler does not call Skip, so wxDialog's own handling of OK, which would close the
  // dialog, does not run: a refused field keeps it open. Cancel has no handler here and closes
  // through wxDialog's default.
  ok->Bind(wxEVT_BUTTON, [dialog, accept](wxCommandEvent&) {
    if (accept()) dialog->EndModal(wxID_OK);
  });
}

// The base folder and subfolder kind the astronomy edition's still
// dialogs start from (the default base is taken once and kept).
std::string AstroBase(const CaptureNamingEnv& env) {
  CaptureSettings& s = env.Settings();
  if (s.astroPath.empty()) s.astroPath = GetCaptureBaseDirectory(env.profile, "Autoastro", env.appName);
  return s.astroPath;
}

// Where the still dialogs store their folder: the astronomy edition
// starts from the Autoastro keys, so it must write them there too, or the
// next start would not find what the user chose.
void WriteStillFolder(const CaptureNamingEnv& env, const CaptureNamingForm::Values& v) {
  const char* section = env.astronomy ? "Autoastro" : "Auto";
  env.profile.WriteInt(section, "Subdir", static_cast<int32_t>(v.kind));
  WriteCaptureBaseDirectory(env.profile, section, v.base);
  CaptureSettings& s = env.Settings();
  if (env.astronomy) {
    // An empty astroPath means "not looked up yet" to AstroBase, so an empty folder must not
    // replace a known one.
    if (!v.base.empty()) s.astroPath = v.base;
    s.astroSubdir = v.kind;
  } else {
    s.subdirKind = v.kind;
  }
}

}  // namespace

CSequenceOptionsDlg::CSequenceOptionsDlg(wxWindow* parent, bool raw, CaptureNamingEnv env)
    : wxDialog(parent, wxID_ANY, "Sequence Options", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      env_(std::move(env)),
      raw_(raw),
      form_(this, env_.astronomy, CaptureNamingForm::SampleExt::Library,
            raw ? std::vector<std::string>{env_.astronomy ? "fit (FITS)" : "dng (DNG)"}
                : BuildSaveTypeList(env_.astronomy)) {
  SetName("IDD_AUTO");
  const CaptureSettings& s = env_.Settings();
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* mode = new wxBoxSizer(wxHORIZONTAL);
  show_ = new wxRadioButton(this, 1492, "Show in window", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  show_->SetName("showinwindow");
  save_ = new wxRadioButton(this, 1495, "Save to disk");
  save_->SetName("savetodisk");
  mode->Add(show_, 0, wxRIGHT, FromDIP(12));
  mode->Add(save_, 0);
  top->Add(mode, 0, wxALL, FromDIP(8));
  top->Add(form_.Sizer(), 0, wxEXPAND | wxALL, FromDIP(8));
  AddOkCancel(this, top, [this] { return Accept(); });
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_AUTO");
  const std::string base = env_.astronomy ? AstroBase(env_) : GetCaptureBaseDirectory(env_.profile, "Auto", env_.appName);
  const uint32_t kind = env_.astronomy ? s.astroSubdir : s.subdirKind;
  // In raw mode the list has a single entry, which Init selects whatever type is stored.
  form_.Init(base, kind, s.nameFormat, s.prefix, s.type);
  // Raw frames can only go to disk here: the choice is preset and greyed, and sequenceMode is left
  // as it was for the next run that is not raw.
  if (raw_) {
    save_->SetValue(true);
    show_->Disable();
    save_->Disable();
  } else {
    (s.sequenceMode ? save_ : show_)->SetValue(true);
  }
  Enabling();
  // A click changes the mode for the run at once; Cancel does not undo it.
  const auto clicked = [this](int mode) {
    // Writes the mode straight to the settings; the profile gets it only when Accept runs.
    if (raw_) return;
    env_.Settings().sequenceMode = mode;
    Enabling();
  };
  show_->Bind(wxEVT_RADIOBUTTON, [clicked](wxCommandEvent&) { clicked(0); });
  save_->Bind(wxEVT_RADIOBUTTON, [clicked](wxCommandEvent&) { clicked(1); });
}

// The naming fields matter only when files are written, so they are greyed while the frames just
// go to a window.
void CSequenceOptionsDlg::Enabling() { form_.EnableFields(raw_ || save_->GetValue()); }

bool CSequenceOptionsDlg::Accept() {
  CaptureSettings& s = env_.Settings();
  const bool toDisk = raw_ || save_->GetValue();
  std::optional<CaptureNamingForm::Values> v;
  // When frames are only shown, the form is not checked, so a bad folder in the greyed fields does
  // not block OK. `v` then stays empty, and after the mode is saved Accept returns without
  // touching the folder or the naming options.
  if (toDisk && !(v = form_.Take(Caption(env_)))) return false;
  if (!raw_) s.sequenceMode = save_->GetValue() ? 1 : 0;
  env_.profile.WriteInt("SequenceOptions", "seqmode", s.sequenceMode);
  if (!v) return true;
  basePath_ = v->base;
  WriteStillFolder(env_, *v);
  SetCaptureFileOptions(env_, v->formatId, v->nameFormat, v->type, v->prefix);
  return true;
}

CAutoDlg::CAutoDlg(wxWindow* parent, bool raw, CaptureNamingEnv env)
    : wxDialog(parent, wxID_ANY, "Time-lapse (Auto Capture)", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      env_(std::move(env)),
      form_(this, false, CaptureNamingForm::SampleExt::Library,
            raw ? std::vector<std::string>{"dng (DNG)"} : BuildSaveTypeList(false)) {
  SetName("IDD_AUTO");
  const AppProfile& p = env_.profile;
  // These values live in the profile rather than in CaptureSettings. With nothing stored, the
  // dialog offers a time slot of 6 seconds and a limit of 100 images. Stored numbers are clamped
  // to the ranges Accept enforces: a slot of 0 becomes 1, and 9000 becomes 3600.
  everyFrame_ = p.GetInt("Auto", "CaptureAll", 0) ? 1 : 0;
  totalOn_ = p.GetInt("Auto", "Limit", 1) ? 1 : 0;
  interval_ = std::clamp(p.GetInt("Auto", "Slot", 6), 1, 3600);
  total_ = std::clamp(p.GetInt("Auto", "Times", 100), 1, 99999);
  const CaptureSettings& s = env_.Settings();
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(form_.Sizer(), 0, wxEXPAND | wxALL, FromDIP(8));
  top->Add(lapse_.Build(this, everyFrame_ != 0, interval_, totalOn_ != 0, total_), 0, wxEXPAND | wxALL, FromDIP(8));
  AddOkCancel(this, top, [this] { return Accept(); });
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_AUTO");
  form_.Init(GetCaptureBaseDirectory(p, "Auto", env_.appName), s.subdirKind, s.nameFormat, s.prefix,
             raw ? "dng" : s.type);
}

bool CAutoDlg::Accept() {
  const wxString caption = Caption(env_);
  const auto v = form_.Take(caption);
  if (!v) return false;
  // The interval is checked and kept even while every frame is taken.
  const auto interval = TakeNumber(this, lapse_.interval, 1, 3600, caption);
  if (!interval) return false;
  // The total follows the same rule and is taken whether or not its box is ticked, so both numbers
  // can be written below without a condition.
  const auto total = TakeNumber(this, lapse_.total, 1, 99999, caption);
  if (!total) return false;
  everyFrame_ = lapse_.everyFrame->GetValue() ? 1 : 0;
  totalOn_ = lapse_.totalOn->GetValue() ? 1 : 0;
  interval_ = *interval;
  total_ = *total;
  // Set only after every field has passed, so a refused OK does not change the folder the dialog
  // reports.
  basePath_ = v->base;
  const AppProfile& p = env_.profile;
  p.WriteInt("Auto", "Subdir", static_cast<int32_t>(v->kind));
  env_.Settings().subdirKind = v->kind;
  p.WriteInt("Auto", "CaptureAll", everyFrame_);
  p.WriteInt("Auto", "Limit", totalOn_);
  p.WriteInt("Auto", "Slot", interval_);
  p.WriteInt("Auto", "Times", total_);
  WriteCaptureBaseDirectory(p, "Auto", v->base);
  SetCaptureFileOptions(env_, v->formatId, v->nameFormat, v->type, v->prefix);
  return true;
}

CBatchSaveDlg::CBatchSaveDlg(wxWindow* parent, CaptureNamingEnv env)
    : wxDialog(parent, wxID_ANY, "Batch Save", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      env_(std::move(env)),
      form_(this, env_.astronomy, CaptureNamingForm::SampleExt::Library, BuildSaveTypeList(env_.astronomy)) {
  SetName("IDD_BATCHSAVE");
  const CaptureSettings& s = env_.Settings();
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(form_.Sizer(), 0, wxEXPAND | wxALL, FromDIP(8));
  AddOkCancel(this, top, [this] { return Accept(); });
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_BATCHSAVE");
  // The folder and the subfolder kind must come from the same edition's settings, because the kind
  // is an index into the list that the edition flag selected for the form.
  const std::string base = env_.astronomy ? AstroBase(env_) : GetCaptureBaseDirectory(env_.profile, "Auto", env_.appName);
  form_.Init(base, env_.astronomy ? s.astroSubdir : s.subdirKind, s.nameFormat, s.prefix, s.type);
}

bool CBatchSaveDlg::Accept() {
  const auto v = form_.Take(Caption(env_));
  if (!v) return false;
  basePath_ = v->base;
  // The folder goes to the section this edition reads at the next start; the naming options are
  // shared by both editions' paths.
  WriteStillFolder(env_, *v);
  SetCaptureFileOptions(env_, v->formatId, v->nameFormat, v->type, v->prefix);
  return true;
}

// ------------------------------------------------------------------ hosting

void InstallCaptureNamingPages() {
  // Other camera pages (the astronomy targets) hook in too: pages not made
  // here go to the hook installed before.
  PreferencePageFactory previous = PreferencePageHook();
  // The earlier hook is read before this call replaces it and travels inside the lambda. Read
  // afterwards, it would be this lambda itself, and the default case would call itself without
  // end.
  SetPreferencePageHook([previous](wxWindow* book, PrefPage id, int captureMode, const PreferencesContext& ctx)
                            -> CPreferencePage* {
    // The environment is built from the context the preferences window passes in, not from
    // AppCaptureNamingEnv, so the pages use that window's profile and edition.
    CaptureNamingEnv env;
    env.astronomy = ctx.astronomy;
    env.profile = ctx.profile;
    env.appName = ctx.appName;
    switch (id) {
      case PrefPage::kQuickSave: return new CQuickSavePage(book, ctx, env);
      case PrefPage::kRecord: return new CRecordPage(book, ctx, env);
      // Capture mode 1 makes this a raw page, which offers FITS as the only type.
      case PrefPage::kAutoastro: return new CAutoastroPage(book, ctx, captureMode == 1, env);
      case PrefPage::kMarkerTxt: return new CMarkerTxtPage(book, ctx.astronomy);
      case PrefPage::kVideoMsic: return new CVideoMsicPage(book, ctx.astronomy, ctx.profile);
      default: return previous ? previous(book, id, captureMode, ctx) : nullptr;
    }
  });
}
