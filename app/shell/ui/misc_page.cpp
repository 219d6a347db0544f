// The Misc page: one tree of options (a property grid) whose check boxes,
// choices and the recent-file count are the application's settings.
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>

#include "app/shell/ui/preference_pages.h"
#include "app/controls/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

// Property names: the keys of the items, so tests and the read-back find
// them by what they are.
constexpr const char* kStyleGroup = "ids_corvalux_misc_uistyle";
constexpr const char* kLanguageGroup = "ids_corvalux_misc_lang";
constexpr const char* kOpenClGroup = "ids_corvalux_misc_opencl";
constexpr const char* kUnitGroup = "ids_tempunit";
constexpr const char* kRecent = "ids_corvalux_misc_recent";

wxString Pair(const wxString& a, const wxString& b) { return a + " (" + b + ")"; }

int32_t Get(const AppProfile& p, const char* name, int32_t def) { return p.GetInt("Settings", name, def); }

bool BoolOf(wxPropertyGrid* tree, wxPGProperty* item) { return item && tree->GetPropertyValueAsBool(item); }

}  // namespace

CMiscPage::CMiscPage(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kMisc, "IDD_MISC"), ctx_(ctx) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  tree_ = new wxPropertyGrid(this, 1187, wxDefaultPosition, FromDIP(wxSize(420, 380)),
                             wxPG_BOLD_MODIFIED | wxTAB_TRAVERSAL);
  tree_->SetName("options");
  top->Add(tree_, 1, wxEXPAND | wxALL, 6);
  SetSizer(top);
  Build();
  tree_->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent&) { SetModified(); });
  // A grid that changes width takes the change out of its columns (and out
  // of the labels when the values have no more to give, as when its
  // scroll bar comes): the labels get their room back once the page is
  // laid out.
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
    Layout();
    tree_->SetSplitterLeft(true);
  });
}

CMiscPage::~CMiscPage() = default;

wxPGProperty* CMiscPage::Item(const char* key) const { return tree_->GetPropertyByName(key); }

wxPGProperty* CMiscPage::AddCheck(wxPGProperty* parent, const char* key, int32_t value) {
  auto* item = new wxBoolProperty(PrefText(key), key, value != 0);
  if (parent)
    tree_->AppendIn(parent, item);
  else
    tree_->Append(item);
  item->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
  return item;
}

void CMiscPage::Build() {
  static bool editorsRegistered = false;
  if (!editorsRegistered) {
    wxPropertyGrid::RegisterAdditionalEditors();
    editorsRegistered = true;
  }
  const AppSettings& s = *ctx_.settings;
  const AppProfile& p = ctx_.profile;
  uiStyle_ = s.uiStyle;
  languageName_ = p.GetString("Settings", "LanguageName", s.languageName);

  // 1. Splash (only with its file) and screen saver at the root.
  if (ctx_.splashFileExists) AddCheck(nullptr, "ids_corvalux_misc_splash", Get(p, "SplashWnd", 1));
  AddCheck(nullptr, "ids_corvalux_misc_screensaver", s.screenSaver);

  // 2. The own format's reminder (microscopy).
  if (!ctx_.astronomy) {
    wxPGProperty* zvq = tree_->Append(new wxPropertyCategory(PrefText("ids_corvalux_misc_zvq"), "grp_zvq"));
    AddCheck(zvq, "ids_corvalux_misc_zvqremind", Get(p, "RemindSaveNotSft", 1));
  }

  // 3. The temperature unit.
  {
    wxPGProperty* group = tree_->Append(new wxPropertyCategory(PrefText(kUnitGroup), "grp_tempunit"));
    wxArrayString units;
    units.Add(Pair(PrefText("ids_celsius"), PrefText("ids_ucelsius")));
    units.Add(Pair(PrefText("ids_fahrenheit"), PrefText("ids_ufahrenheit")));
    tree_->AppendIn(group, new wxEnumProperty(PrefText(kUnitGroup), kUnitGroup, units, wxArrayInt(),
                                              s.centigrade ? 0 : 1));
  }

  // 4. The side bar.
  {
    wxPGProperty* bar = tree_->Append(new wxPropertyCategory(PrefText("ids_corvalux_misc_sidebar"), "grp_sidebar"));
    if (!ctx_.astronomy) AddCheck(bar, "ids_corvalux_misc_sidebar_measurement", s.autoMeasurePane);
    AddCheck(bar, "ids_corvalux_misc_sidebar_folders", s.autoFoldersPane);
    AddCheck(bar, "ids_corvalux_misc_sidebar_browse", s.dblclickFolders);
    AddCheck(bar, "ids_corvalux_misc_sidebar_camerastartup", s.startupCameraPane);
  }

  // 5. The visual style, by the names of the style table.
  {
    wxPGProperty* group = tree_->Append(new wxPropertyCategory(PrefText(kStyleGroup), "grp_uistyle"));
    wxArrayString styles;
    for (int i = 0; i < kUiStyleCount; ++i) styles.Add(wxString::FromUTF8(UiStyleAt(i).name));
    tree_->AppendIn(group, new wxEnumProperty(PrefText(kStyleGroup), kStyleGroup, styles, wxArrayInt(),
                                              ClampUiStyle(uiStyle_)));
  }

  // 6. The language: at the next start, as the group's text says.
  {
    const wxString te = wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_misc_te")),
                                         wxString::FromUTF8(ctx_.appName));
    const wxString title = Pair(PrefText(kLanguageGroup), te);
    wxPGProperty* group = tree_->Append(new wxPropertyCategory(title, "grp_lang"));
    languages_ = BuildLanguageChoice(ctx_.languages, languageName_);
    wxArrayString labels;
    labels.Add(PrefText("ids_default"));
    for (const std::string& l : languages_.labels) labels.Add(wxString::FromUTF8(l));
    tree_->AppendIn(group, new wxEnumProperty(PrefText(kLanguageGroup), kLanguageGroup, labels, wxArrayInt(),
                                              languages_.checked));
  }

  // 7. OpenCL: "no" and one "yes" per GPU; without any, both shown disabled.
  {
    wxPGProperty* group = tree_->Append(new wxPropertyCategory(PrefText(kOpenClGroup), "grp_opencl"));
    gpuList_ = ctx_.openClQualifies && !ctx_.gpus.empty();
    wxArrayString labels;
    labels.Add(PrefText("ids_no"));
    int checked = 0;
    if (gpuList_) {
      for (const OpenClGpuChoice& g : ctx_.gpus) labels.Add(Pair(PrefText("ids_yes"), wxString::FromUTF8(g.name)));
      const bool inUse = ctx_.openClInUse && ctx_.openClInUse();
      checked = OpenClChoiceIndex(inUse, ctx_.gpus, ctx_.settings->openclDev);
    } else {
      labels.Add(PrefText("ids_yes"));
    }
    wxPGProperty* item = tree_->AppendIn(
        group, new wxEnumProperty(PrefText(kOpenClGroup), kOpenClGroup, labels, wxArrayInt(), checked));
    if (!gpuList_) item->Enable(false);
  }

  // 8. Privacy: the recent-file count (0..8) and the exit switches. The
  // count is typed: the grid's spin editor squeezes GTK's spin button into a
  // row lower than it can draw (a toolkit warning each time it shows).
  {
    wxPGProperty* group = tree_->Append(new wxPropertyCategory(PrefText("ids_corvalux_misc_privacy"), "grp_privacy"));
    const int recent = ctx_.maxRecentFiles ? ctx_.maxRecentFiles() : s.maxRecentFiles;
    wxPGProperty* item = tree_->AppendIn(group, new wxIntProperty(PrefText(kRecent), kRecent, recent));
    item->SetAttribute(wxPG_ATTR_MIN, 0);
    item->SetAttribute(wxPG_ATTR_MAX, kRecentFilesPageMax);
    AddCheck(group, "ids_corvalux_misc_clear", Get(p, "ClearRecentFiles", 0));
    AddCheck(group, "ids_corvalux_misc_restore", Get(p, "SaveCurrentDirectory", 1));
  }
  // A value out of range is refused with our own message (SaveExchange),
  // not by the grid on its own.
  tree_->SetValidationFailureBehavior(wxPG_VFB_STAY_IN_PROPERTY | wxPG_VFB_MARK_CELL);
  tree_->ExpandAll();
  // Room for the longest label and the widest value: the grid asks for
  // both as its smallest width, so the page is never narrower, and its
  // label column starts at the labels' fit (width the grid gains later goes
  // to the values).
  const wxSize fit = tree_->FitColumns();
  const int width = std::max(FromDIP(420), fit.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree_));
  tree_->SetMinSize(wxSize(width, FromDIP(380)));
  tree_->SetSize(wxSize(width, tree_->GetSize().y));
  tree_->SetSplitterLeft(true);
  tree_->Scroll(0, 0);
}

void CMiscPage::EndEdit() {
  if (wxPGProperty* selected = tree_->GetSelection()) {
    // Text typed into the recent-file count is judged by SaveExchange.
    if (selected->GetName() == kRecent) return;
  }
  tree_->CommitChangesFromEditor();
}

bool CMiscPage::SaveExchange() {
  EndEdit();
  // The recent-file count: the text in its editor when it is being edited,
  // else the item's value.
  wxPGProperty* recent = Item(kRecent);
  std::string recentText = recent->GetValueAsString().utf8_string();
  if (tree_->GetSelection() == recent) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(tree_->GetEditorControl())) recentText = edit->GetValue().utf8_string();
  }
  int32_t count = 0;
  if (!ParseRecentFilesValue(recentText, &count)) {
    tree_->SelectProperty(recent, true);
    ShowMessageBox(this,
                   wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_range_int")), 0, kRecentFilesPageMax),
                   wxString::FromUTF8(ctx_.appName), MB_ICONWARNING);
    return false;
  }
  if (tree_->GetSelection() == recent) tree_->CommitChangesFromEditor();
  tree_->SetPropertyValue(recent, count);

  AppSettings& s = *ctx_.settings;
  // 1. The check boxes; the side-bar switches are live values.
  s.screenSaver = BoolOf(tree_, Item("ids_corvalux_misc_screensaver")) ? 1 : 0;
  if (ctx_.splashFileExists) s.splashWnd = BoolOf(tree_, Item("ids_corvalux_misc_splash")) ? 1 : 0;
  if (!ctx_.astronomy) s.autoMeasurePane = BoolOf(tree_, Item("ids_corvalux_misc_sidebar_measurement")) ? 1 : 0;
  s.autoFoldersPane = BoolOf(tree_, Item("ids_corvalux_misc_sidebar_folders")) ? 1 : 0;
  s.dblclickFolders = BoolOf(tree_, Item("ids_corvalux_misc_sidebar_browse")) ? 1 : 0;
  s.startupCameraPane = BoolOf(tree_, Item("ids_corvalux_misc_sidebar_camerastartup")) ? 1 : 0;

  // 4. OpenCL, only when there is a device list to choose from.
  if (gpuList_) {
    const int index = tree_->GetPropertyValueAsInt(Item(kOpenClGroup));
    if (index <= 0) {
      ctx_.profile.WriteInt("Settings", "Opencl", 0);
      s.opencl = 0;
      if (ctx_.switchOpenCl) ctx_.switchOpenCl(false);
    } else if (index <= static_cast<int>(ctx_.gpus.size())) {
      ctx_.profile.WriteInt("Settings", "Opencl", 1);
      s.opencl = 1;
      if (ctx_.switchOpenCl) ctx_.switchOpenCl(true);
      s.openclDev = ctx_.gpus[static_cast<size_t>(index - 1)].selector;
      ctx_.profile.WriteString("Settings", "OpenclDev", s.openclDev);
    }
  }

  // 5. The temperature unit, written at once when it changed.
  const int32_t centigrade = tree_->GetPropertyValueAsInt(Item(kUnitGroup)) == 0 ? 1 : 0;
  if (centigrade != s.centigrade) {
    s.centigrade = centigrade;
    ctx_.profile.WriteInt("Settings", "Centigrade", centigrade);
    if (ctx_.temperatureUnitChanged) ctx_.temperatureUnitChanged();
  }

  // 2, 6. The style, applied at once when it changed.
  const int style = tree_->GetPropertyValueAsInt(Item(kStyleGroup));
  if (style != uiStyle_) {
    uiStyle_ = style;
    if (ctx_.applyUiStyle)
      ctx_.applyUiStyle(style);
    else
      s.uiStyle = style;
  }

  // 7. The language, for the next start.
  languageName_ = LanguageNameForChoice(languages_, tree_->GetPropertyValueAsInt(Item(kLanguageGroup)));
  return true;
}

bool CMiscPage::Apply() {
  if (!SaveExchange()) return false;
  const AppProfile& p = ctx_.profile;
  AppSettings& s = *ctx_.settings;
  p.WriteInt("Settings", "DblclickFolders", s.dblclickFolders);
  if (!ctx_.astronomy) p.WriteInt("Settings", "AutoMeasurePane", s.autoMeasurePane);
  p.WriteInt("Settings", "AutoFoldersPane", s.autoFoldersPane);
  p.WriteInt("Settings", "StartupCameraPane", s.startupCameraPane);
  p.WriteString("Settings", "LanguageName", languageName_);
  if (!ctx_.astronomy)
    p.WriteInt("Settings", "RemindSaveNotSft", BoolOf(tree_, Item("ids_corvalux_misc_zvqremind")) ? 1 : 0);
  if (ctx_.splashFileExists) p.WriteInt("Settings", "SplashWnd", s.splashWnd);
  p.WriteInt("Settings", "ScreenSaver", s.screenSaver);
  // 3. The recent-file list's size.
  const int32_t count = tree_->GetPropertyValueAsInt(Item(kRecent));
  if (ctx_.setMaxRecentFiles)
    ctx_.setMaxRecentFiles(count);
  else {
    s.maxRecentFiles = count;
    p.WriteInt("Settings", "MaxRecentFiles", count);
  }
  // 4. Exit switches; a directory no longer kept is forgotten now.
  p.WriteInt("Settings", "ClearRecentFiles", BoolOf(tree_, Item("ids_corvalux_misc_clear")) ? 1 : 0);
  p.WriteInt("Settings", "SaveCurrentDirectory", BoolOf(tree_, Item("ids_corvalux_misc_restore")) ? 1 : 0);
  if (p.GetInt("Settings", "SaveCurrentDirectory", 1) == 0) p.WriteString("titleext", "dir", "");
  return true;
}

bool CMiscPage::KillActive() { return SaveExchange(); }
