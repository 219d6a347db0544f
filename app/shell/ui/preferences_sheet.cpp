#include "app/shell/ui/preferences_sheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/combo.h>
#include <wx/dcclient.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/settings.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/controls/drop_down_escape.h"
#include "app/services/data_files.h"
#include "app/process/ui/screen_metrics.h"
#include "app/shell/engine/opencl/opencl_choice.h"
#include "app/shell/ui/preference_pages.h"
#include "app/shell/ui/scope_app.h"
#include "platform/lirrak/lirrak.h"
#include "app/resources/menus/frame_menus.h"

namespace {

// The document frame's Settings command of its grid menu.
constexpr int kGridSettingsCommand = 30978;

std::function<void(wxWindow*)>& OwnFormatDialog() {
  static std::function<void(wxWindow*)> dialog;
  return dialog;
}

CPreferencePage* MakePage(wxWindow* book, PrefPage id, int captureMode, const PreferencesContext& ctx) {
  switch (id) {
    case PrefPage::kMisc: return new CMiscPage(book, ctx);
    case PrefPage::kFilefmt: return new CFilefmtPage(book, ctx);
    case PrefPage::kPrn: return new CPrnPage(book, ctx);
    case PrefPage::kRuler: return new CRulerPage(book, ctx);
    case PrefPage::kCursor: return new CCursorPage(book, ctx);
    case PrefPage::kBatchRecord: return new CBatchRecordDlg(book, ctx);
    default: break;
  }
  const PreferencePageFactory hook = PreferencePageHook();
  return hook ? hook(book, id, captureMode, ctx) : nullptr;
}

}  // namespace

void SetOwnFormatOptionsDialog(std::function<void(wxWindow*)> dialog) { OwnFormatDialog() = std::move(dialog); }

CPreferencesSheet::CPreferencesSheet(wxWindow* parent, int captureMode, int firstPage, PreferencesContext ctx)
    : ctx_(std::move(ctx)) {
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  Create(parent, wxID_ANY, PrefText("ids_corvalux_preferences"), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  SetName("CPreferencesSheet");
  CreateButtons(wxOK | wxCANCEL | wxAPPLY);
  wxBookCtrlBase* book = GetBookCtrl();

  // The list is as wide as the widest title of the edition's pages in the
  // regular interface font (at least 64), plus a DPI-scaled margin.
  const std::vector<PrefPage>& order = PreferencesPageOrder(ctx_.astronomy);
  int widest = 0;
  {
    wxClientDC dc(parent ? parent : static_cast<wxWindow*>(this));
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    for (PrefPage id : order) widest = std::max(widest, dc.GetTextExtent(PrefText(PrefPageTitleKey(id))).x);
  }
  ScreenDpi();
  listWidth_ = PreferencesListWidth(ScreenDpiX, widest);
  if (auto* listbook = dynamic_cast<wxListbook*>(book)) {
    wxListView* list = listbook->GetListView();
    list->SetMinSize(wxSize(listWidth_, -1));
    list->SetSize(wxSize(listWidth_, -1));
  }

  // The pages the edition has, in its order; a camera page that is not
  // there yet is left out and the rest keep their order.
  for (PrefPage id : order) {
    CPreferencePage* page = MakePage(book, id, captureMode, ctx_);
    if (!page) continue;
    pages_.push_back(page);
    book->AddPage(page, PrefText(PrefPageTitleKey(id)));
  }
  if (!pages_.empty()) {
    const int start = std::clamp(firstPage, 0, static_cast<int>(pages_.size()) - 1);
    book->SetSelection(static_cast<size_t>(start));
    pages_[static_cast<size_t>(start)]->MarkShown();
  }
  // Leaving a page runs its check; a refusal keeps it.
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
    const int old = e.GetOldSelection();
    if (old >= 0 && old < static_cast<int>(pages_.size()) && !pages_[static_cast<size_t>(old)]->KillActive())
      e.Veto();
    else
      e.Skip();
  });
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    const int i = e.GetSelection();
    if (i >= 0 && i < static_cast<int>(pages_.size())) pages_[static_cast<size_t>(i)]->MarkShown();
    e.Skip();
  });
  LayoutDialog();
  SetMinSize(FromDIP(wxSize(680, 460)));
  wxSize size = GetBestSize();
  size.IncTo(GetMinSize());
  SetSize(size);
  UpdateApplyButton();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (ApplyShownPages()) EndModal(wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyCurrentPage(); }, wxID_APPLY);
  // Escape in an open drop-down closes that list and takes no choice, as
  // everywhere else. Passed on, the dialog took it for Cancel and destroyed
  // the sheet under the open list: the toolkit's combo base then closed the
  // list from its destructor, after the owner-drawn part was gone, and the
  // list asked that part to measure its rows (an assertion).
  Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
    if (!EscapeClosesOpenDropDowns(e)) e.Skip();
  });
}

CPreferencesSheet::~CPreferencesSheet() = default;

CPreferencePage* CPreferencesSheet::FindPage(PrefPage id) const {
  for (CPreferencePage* p : pages_)
    if (p->Id() == id) return p;
  return nullptr;
}

int CPreferencesSheet::PositionOf(PrefPage id) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->Id() == id) return static_cast<int>(i);
  return -1;
}

void CPreferencesSheet::UpdateApplyButton() {
  bool any = false;
  for (CPreferencePage* page : pages_) any |= page->Modified();
  if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable(any);
}

bool CPreferencesSheet::ApplyShownPages() {
  // The current page is checked as if it were left, then every page that
  // was shown applies itself.
  const int current = GetBookCtrl()->GetSelection();
  if (current >= 0 && current < static_cast<int>(pages_.size()) && !pages_[static_cast<size_t>(current)]->KillActive())
    return false;
  for (size_t i = 0; i < pages_.size(); ++i) {
    CPreferencePage* page = pages_[i];
    if (!page->Shown()) continue;
    if (!page->Apply()) {
      GetBookCtrl()->ChangeSelection(i);
      return false;
    }
    page->SetModified(false);
  }
  return true;
}

bool CPreferencesSheet::ApplyCurrentPage() {
  const int current = GetBookCtrl()->GetSelection();
  if (current < 0 || current >= static_cast<int>(pages_.size())) return true;
  CPreferencePage* page = pages_[static_cast<size_t>(current)];
  if (!page->KillActive() || !page->Apply()) return false;
  page->SetModified(false);
  return true;
}

int PreferencesRulerPagePosition(const CPreferencesSheet& sheet) { return sheet.PositionOf(PrefPage::kRuler); }

namespace {

std::function<PreferencesContext(wxWindow*)>& ContextSource() {
  static std::function<PreferencesContext(wxWindow*)> source;
  return source;
}

const PreferencesCameraHooks& CameraHooks() { return ThePreferencesCameraHooks(); }

PreferencesContext AppContext(wxWindow* main) {
  PreferencesContext ctx;
  CScopeApp* app = CScopeApp::Instance();
  ctx.mainWindow = main;
  ctx.ownFormatOptions = OwnFormatDialog();
  if (app) {
    ctx.astronomy = app->IsAstronomy();
    ctx.profile = app->Profile();
    ctx.settings = &app->MutableSettings();
    ctx.formats = &app->FormatTable();
    ctx.appName = app->Identity().appName;
    ctx.applyUiStyle = [app](int style) { app->ApplyUIStyle(style); };
    ctx.setMaxRecentFiles = [app](int count) { app->SetMaxRecentFiles(count); };
    ctx.maxRecentFiles = [app] { return app->Settings().maxRecentFiles; };
  }
  {
    std::error_code ec;
    const std::optional<std::filesystem::path> splash = GetExeDataFilePath(".dis");
    ctx.splashFileExists = splash && std::filesystem::is_regular_file(*splash, ec);
  }
  for (const LirrakLanguage& l : lirrak_list()) ctx.languages.push_back({l.code, l.name, l.nativeName, l.available});
  ctx.openClQualifies = OpenClQualifies();
  if (ctx.openClQualifies) ctx.gpus = OpenClGpuList();
  ctx.openClInUse = [] { return OpenClInUse(); };
  ctx.switchOpenCl = [](bool on) { SwitchOpenCl(on); };
  return ctx;
}

}  // namespace


int PreferencesCaptureModeFlag() { return CameraHooks().captureMode && CameraHooks().captureMode() == 1 ? 1 : 0; }

void SetPreferencesContextSource(std::function<PreferencesContext(wxWindow*)> source) {
  ContextSource() = std::move(source);
}

void ShowPreferences(wxWindow* main, int firstPage) {
  PreferencesContext ctx = ContextSource() ? ContextSource()(main) : AppContext(main);
  if (!ctx.settings) return;
  if (!ctx.temperatureUnitChanged) ctx.temperatureUnitChanged = CameraHooks().temperatureUnitChanged;
  // Without the camera pages the Ruler page sits elsewhere: it is found by
  // what it is, not by its number.
  const bool ruler = firstPage < 0;
  CPreferencesSheet sheet(main, PreferencesCaptureModeFlag(), 0, std::move(ctx));
  const int start = ruler ? PreferencesRulerPagePosition(sheet) : firstPage;
  if (start > 0 && start < static_cast<int>(sheet.Pages().size())) {
    sheet.GetBookCtrl()->ChangeSelection(static_cast<size_t>(start));
    sheet.Pages()[static_cast<size_t>(start)]->MarkShown();
  }
  sheet.ShowModal();
}

void BindPreferencesCommands(wxWindow& main) {
  wxWindow* frame = &main;
  main.Bind(wxEVT_MENU, [frame](wxCommandEvent&) { ShowPreferences(frame, 0); }, CommandToWxId(ID_PREFERENCES));
  main.Bind(wxEVT_MENU, [frame](wxCommandEvent&) { ShowPreferences(frame, -1); }, CommandToWxId(kGridSettingsCommand));
}
