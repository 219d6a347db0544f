#include "app/shell/ui/scope_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filedlg.h>
#include <wx/ipc.h>
#include <wx/menu.h>
#include <wx/printdlg.h>
#include <wx/settings.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/controls/drop_down_escape.h"
#include "app/services/capture_settings.h"
#include "app/services/data_files.h"
#include "app/multiimage/engine/edf_engine.h"
#include "app/process/dialogs/pddll_settings.h"
#include "app/process/dialogs/process_commands.h"
#include "app/process/ui/pd_entries.h"
#include "app/process/ui/profile_window.h"
#include "app/process/ui/screen_metrics.h"
#include "app/services/sdk_libraries.h"
#include "app/services/camera_list.h"
#include "app/shell/engine/splash_file.h"
#include "app/services/undo_history.h"
#include "app/shell/engine/updater/nxupdate.h"
#include "app/controls/camera_menu.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/app_lists.h"
#include "app/services/image_path_check.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/placing_input.h"
#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_defaults.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/unit_table.h"
#include "app/shell/ui/unit_commands.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_ruler.h"
#include "app/shell/ui/paste_new_file.h"
#include "app/shell/engine/opencl/opencl_choice.h"
#include "app/shell/ui/preferences_sheet.h"
#include "app/shell/ui/about_dialog.h"
#include "app/shell/ui/developer_dialog.h"
#include "app/shell/ui/watermark_dialog.h"
#include "app/services/developer_settings.h"
#include "app/shell/ui/splash_wnd.h"
#include "app/controls/theme.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/pixstore/pixstore.h"
#include "platform/win/utf16.h"
#include "platform/ui/accessible.h"
#include "platform/ui/entry_completion.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace fs = std::filesystem;

// Pixel metrics at the screen's resolution, computed once at start-up (the
// handle half size is the layer library's, shared with the views; the ruler
// and seek slider sizes are the image windows').
int CalibrationEndHalfSize = 6;
int RectHandleHalfSize = 5;

CScopeApp* CScopeApp::instance_ = nullptr;
bool CScopeApp::startupEnded_ = false;

namespace {

// Set in the environment of a test run: message boxes answer themselves and
// print their text, and the raise request is reported, so a test that runs
// the program as a child process can see what it would have shown.
bool TestHooksEnabled() {
  const char* v = std::getenv("CORVALUX_TEST_HOOKS");
  return v && std::string(v) == "1";
}

void TestReport(const std::string& line) {
  if (TestHooksEnabled()) {
    std::fprintf(stderr, "corvalux-test: %s\n", line.c_str());
    std::fflush(stderr);
  }
}

std::string Format1(const char* format, const std::string& arg) {
  return wxString::Format(wxString::FromUTF8(format), wxString::FromUTF8(arg)).utf8_string();
}

std::string Lirrak(const char* key) { return lirrak_string(key); }

fs::path SocketPath() { return SingleInstanceDir() / "####corvalux####.ipc"; }

// The raise request of a second start: one fixed topic and command, no data
// taken from the peer.
class RaiseConnection : public wxConnection {
 public:
  bool OnExec(const wxString& topic, const wxString& data) override {
    if (topic == "raise" && data == "raise") {
      wxTheApp->CallAfter([] {
        if (CScopeApp* app = CScopeApp::Instance()) app->RaiseMainWindow();
      });
      return true;
    }
    return false;
  }
};

class RaiseServer : public wxServer {
 public:
  wxConnectionBase* OnAcceptConnection(const wxString& topic) override {
    return topic == "raise" ? new RaiseConnection : nullptr;
  }
};

}  // namespace

fs::path SingleInstanceDir() {
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR")) {
    fs::path p(rt);
    struct stat st {};
    if (p.is_absolute() && ::stat(rt, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0)
      return p;
  }
  // The cache home may be shared more loosely; the folder of our own is
  // made private so no other user can reach the socket.
  fs::path p = paths::CacheHome() / "corvalux-instance";
  std::error_code ec;
  fs::create_directories(p, ec);
  ::chmod(p.c_str(), 0700);
  return p;
}

CScopeApp::CScopeApp() {
  instance_ = this;
  // Each application object starts from the default printer setup.
  ThePrintSetup() = wxPrintData();
  // Each command the application object takes is bound by its own id: a
  // handler for every id that skips the others would make every command
  // look handled.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnFileOpen(); }, CommandToWxId(ID_FILE_OPEN_IMAGE));
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnPrintSetup(); }, CommandToWxId(ID_FILE_PRINT_SETUP));
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnResetWindowLayout(); }, CommandToWxId(ID_RESET_WINDOW_LAYOUT));
  Bind(wxEVT_MENU, [](wxCommandEvent&) { PasteAsNewFile(); }, CommandToWxId(ID_PASTE_AS_NEW_FILE));
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (GetMeasureCommandHooks().magnification) GetMeasureCommandHooks().magnification(mainFrame_);
  }, CommandToWxId(ID_MAGNIFICATION));
  // Exit is closing the main frame: modified pictures are asked about
  // first, and a refusal keeps the program running.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (mainFrame_) mainFrame_->Close();
  }, CommandToWxId(ID_APP_EXIT));
  // File Open: not while the live picture fills the screen.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!InFullScreen()); }, CommandToWxId(ID_FILE_OPEN_IMAGE));
  // Paste as New File: not in full screen, and only with a picture on the
  // clipboard.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    e.Enable(!InFullScreen() && ClipboardHasPicture());
  }, CommandToWxId(ID_PASTE_AS_NEW_FILE));
  // The magnification dialog comes with the measurement windows' library.
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(bool(GetMeasureCommandHooks().magnification)); },
       CommandToWxId(ID_MAGNIFICATION));
  // Auto Correction edits settings only: it needs no picture.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { PdAutoCorrectionSetup(mainFrame_); }, ID_PD_AUTO_CORRECTION);
}

CScopeApp::~CScopeApp() {
  if (instance_ == this) instance_ = nullptr;
  // Gone for the subsystems too before the members go.
  if (TheAppServices() == this) SetAppServices(nullptr);
}

bool CScopeApp::OnInit() {
  static std::unique_ptr<MessageBoxTestHook> hook;
  if (TestHooksEnabled()) hook = std::make_unique<MessageBoxTestHook>();
  ScopeStartOptions options;
  for (int i = 1; i < argc; ++i) options.args.push_back(argv[i].utf8_string());
  if (InitInstance(options)) return true;
  startupEnded_ = true;
  return false;
}

int CScopeApp::OnExit() {
  ExitInstance();
  return wxApp::OnExit();
}

int CScopeApp::FilterEvent(wxEvent& event) {
  // Every dialog's drop-downs, not only those of the sheets that ask.
  if (EscapeClosesOpenDropDowns(event)) return Event_Processed;
  if (started_ && PreTranslateMessage(event)) return Event_Processed;
  return Event_Skip;
}

bool CScopeApp::InFullScreen() const { return mainFrame_ && !mainFrame_->IsShown(); }

void CScopeApp::ShowStartupError(const std::string& text) {
  ShowMessageBox(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(identity_.appName), MB_ICONERROR);
  TestReport("message: " + text);
}

bool CScopeApp::CheckSingleInstance() {
  const fs::path dir = SingleInstanceDir();
  instanceChecker_ = std::make_unique<wxSingleInstanceChecker>();
  if (!instanceChecker_->Create(kSingleInstanceName, wxString::FromUTF8(dir.string())) ||
      instanceChecker_->IsAnotherRunning()) {
    // Ask the running instance to come forward; the command line is not
    // handed over.
    wxClient client;
    std::unique_ptr<wxConnectionBase> conn(
        client.MakeConnection("localhost", wxString::FromUTF8(SocketPath().string()), "raise"));
    if (conn) {
      conn->Execute("raise");
      conn->Disconnect();
    }
    TestReport("another instance is running");
    instanceChecker_.reset();
    return false;
  }
  raiseSocket_ = SocketPath();
  auto server = std::make_unique<RaiseServer>();
  if (server->Create(wxString::FromUTF8(raiseSocket_.string()))) raiseServer_ = std::move(server);
  return true;
}

void CScopeApp::InitIdentityAndLanguage(const fs::path& exeDir) {
  identity_ = MakeAppIdentity(config_);
  SetAppName(wxString::FromUTF8(identity_.appName));
  profile_ = MakeAppProfile(identity_);
  // The code becomes part of a file name inside the translation folder, so
  // only plain codes are handed on.
  const std::string code = SanitizeLanguageCode(profile_.GetString("Settings", "LanguageName", "auto"));
  const fs::path folder = exeDir.parent_path() / "lirrak";
  lirrak_init(folder.c_str(), code.c_str());
  language_ = lirrak_current();
}

AppSettingsContext CScopeApp::SettingsContext() const {
  AppSettingsContext ctx;
  ctx.astronomy = config_.astronomyEdition;
  ctx.configuredUiStyle = config_.astronomyEdition ? kUiStyleObsidianBlack : config_.uiStyleDefault;
  ctx.endPointNation = EnvironmentNationDrawsEndBars();
  ctx.currentLanguage = language_;
  ctx.printHeaderDefault = Format1("%s: &p/&P", Lirrak("ids_corvalux_prndlg_header"));
  ctx.printFooterDefault = Format1("&f %s: %%Y-%%m-%%d", Lirrak("ids_date"));
  const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  ctx.printFontFaceDefault = font.GetFaceName().utf8_string();
  ctx.printFontSizeDefault = -font.GetPixelSize().GetHeight();
  return ctx;
}

bool CScopeApp::InitInstance(const ScopeStartOptions& options) {
  instance_ = this;
  SetAppServices(this);
  // 1. One instance per user session.
  if (options.singleInstance && !CheckSingleInstance()) return false;

  // 2. Numbers in files and settings never follow the user's locale.
  UseClassicNumberLocale();
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  const fs::path exeDir = options.exeDir ? *options.exeDir : paths::ExecutableDir().value_or(fs::path());

  // 4. The configuration file, then identity, profile and language.
  ExmlReadResult read = options.configFile ? ReadExmlConfig(*options.configFile) : ReadExmlConfigForExe();
  if (!read.config) {
    ShowStartupError(read.error);
    return false;
  }
  config_ = std::move(*read.config);
  rtpOverRtsp = config_.rtpOverRtsp;
  InitIdentityAndLanguage(exeDir);

  // 6. Pixel metrics at the screen's resolution.
  ScreenDpi();
  SetLayerScreenDpi(ScreenDpiX);
  RulerSize = ScaleY(20);
  RulerLabelGap = ScaleY(5);
  SeekSliderHeight = ScaleY(22);
  CalibrationEndHalfSize = ScaleY(6);
  RectHandleHalfSize = ScaleY(5);

  // 7. The splash.
  settings_.splashWnd = profile_.GetInt("Settings", "SplashWnd", 1);
  const std::optional<fs::path> splashPath = options.splashFile ? options.splashFile : GetExeDataFilePath(".dis");
  if (splashPath)
    if (auto image = LoadSplashImage(*splashPath)) ShowSplash(std::move(*image));

  // 8. The capture engine's overlay settings store.
  markerStarted_ = marker_init(kPixstoreCurrentUser, identity_.companyName.c_str(), identity_.appName.c_str()) != 0;

  // 9-12. The camera SDK and the network-camera SDK, from the program's own
  // folder only.
  std::string missing;
  if (!LoadSdkLibraries(exeDir, identity_.vexolarLibrary, identity_.jorvaneLibrary, TheSdkLibraries(), &missing)) {
    if (splash_) splash_->Destroy();
    ShowStartupError(Format1("%s is missing.", missing));
    return false;
  }

  // 13, 15, 24, 26, 29, 31, 36, 37: the profile values.
  settings_ = ReadAppSettings(profile_, SettingsContext());
  // The capture naming of the run starts from the same values.
  InstallCaptureSettings(CaptureSettingsFrom(settings_, profile_, IsAstronomy()));

  // 16. The updater learns the running version before its check starts with
  // the configured address; without an address there is no check.
  nxupdate_init(kProgramVersion);
  if (!config_.updateAddress.empty()) nxupdate_update(config_.updateAddress.c_str());

  // 17. The extended-depth-of-field engine's thread.
  StartEdfEngine();

  // 18. The allocator of engine results.
  InstallHostAlloc(&HostAlloc);

  // 20. Saved layout: a stale one is thrown away before the frame reads it.
  layoutCurrent_ = ApplySavedLayoutCheck(profile_, language_);

  // 21. The UI style.
  ApplyUIStyle(settings_.uiStyle);

  // 22. OpenCV's OpenCL use and device, as the Misc page chose them.
  ApplyStartupOpenCl(settings_.opencl != 0, settings_.openclDev);

  // 25. The file formats.
  formatTable_.Build(IsAstronomy(), profile_);

  // 27. Image-file options and the host callbacks.
  ioptStarted_ = iopt_init(kPixstoreCurrentUser, identity_.companyName.c_str(), identity_.appName.c_str()) != 0;
  if (!IsAstronomy()) StartLayerLibrary();
  InstallStartupHostCallbacks(&OpenDibAsDocument);
  OpenPddllKey(identity_.companyName, identity_.appName);

  // 28. The recent-file list.
  recentFiles_ = std::make_unique<CRecentFileListEx>(profile_, settings_.maxRecentFiles);
  recentFiles_->ReadList();

  // 29. The target list (astronomy) or the magnification table
  // (microscopy), from the user's data folder.
  LoadAppLists();

  // 30. The undo service.
  if (!undo::TheUndoHistory()) undo::CreateUndoHistory();

  // 32-33. The main frame.
  if (!CreateMainFrame()) {
    if (splash_) splash_->Destroy();
    return false;
  }

  // 34. The splash goes 2000 ms after the frame is up.
  if (splash_) {
    splash_->StartTimer(options.splashTimeoutMs);
    splash_->Raise();
  }

  // 35. Camera list and panes; then the frame hears of devices coming and
  // going.
  CaptureDeviceList& devices = AppDeviceList();
  devices.SetWdmCameras(config_.wdmCameras);
  devices.SetAstronomyEdition(IsAstronomy());
  EnumerateCameras();
  PostWindowMessage(mainFrame_, WM_REFRESH_CAMERA_LIST, 0, 1);
  if (settings_.startupCameraPane) PostWindowMessage(mainFrame_, WM_SHOW_PANE, kCameraPaneId, 0);
  PostWindowMessage(mainFrame_, WM_SHOW_PANE, static_cast<uintptr_t>(-1), 0);
  mainFrame_->StartDeviceWatch();
  if (TestHooksEnabled()) {
    // Runs after the posts above: what the user finds in the camera list.
    CallAfter([this] {
      if (!mainFrame_) return;
      std::string labels;
      for (const wxMenuItem* item : mainFrame_->CameraListMenu()->GetMenuItems())
        labels += (labels.empty() ? "" : ", ") + item->GetItemLabelText().utf8_string();
      TestReport("camera list: " + labels);
    });
  }

  // 38. The application printer by name (microscopy edition). The print
  // data is made anew here: the member was made with the application
  // object, before the toolkit's print support was set up, and so holds the
  // plain PostScript kind that the toolkit's page setup dialog cannot use
  // (it crashed on it).
  ThePrintSetup() = wxPrintData();
  if (!IsAstronomy() && !settings_.printerDevName.empty())
    ThePrintSetup().SetPrinterName(wxString::FromUTF8(settings_.printerDevName));

  // 39. A splash that has been seen long enough goes now.
  if (splash_ && splash_->AgeMs() >= options.splashTimeoutMs) splash_->Destroy();

  // 40. A file named on the command line.
  if (ShouldOpenCommandLine(options.args, IsAstronomy(),
                            [](const std::string& p) { return Pixstore_GetExtFmt(p.c_str()) != 0; })) {
    if (OpenFileInFrame(options.args[0]) && TestHooksEnabled()) {
      CallAfter([this] {
        MdiDocumentFrame* doc = mainFrame_ ? mainFrame_->ActiveDocument() : nullptr;
        TestReport("active document: " + (doc ? doc->GetTitle().utf8_string() : std::string("none")));
      });
    }
  }

  started_ = true;
  TestReport("started " + std::string(IsAstronomy() ? "astronomy" : "microscopy"));
  return true;
}

namespace {

// A translated text, or empty when the translation library has none (it
// answers with the key itself then).
std::string TextOrEmpty(const std::string& key) {
  const std::string text = lirrak_string(key.c_str());
  return text == key ? std::string() : text;
}

}  // namespace

void CScopeApp::StartLayerLibrary() {
  // The configured units as unit slots; a unit without a translated name
  // shows its abbreviation.
  std::vector<UnitSlot> list;
  for (const ExmlUnitRecord& r : MakeExmlUnitRecords(config_, TextOrEmpty)) {
    UnitSlot slot;
    slot.system = r.systemFlag;
    slot.used = r.usedFlag;
    slot.factor = r.factor;
    SetUnitText(slot.name, r.name.empty() ? r.key : r.name);
    SetUnitText(slot.symbol, r.abbreviation);
    SetUnitText(slot.abbreviation, r.key);
    list.push_back(slot);
  }
  const std::string base =
      paths::ExecutablePath() ? paths::ExecutablePath()->stem().string() : std::string("corvalux");
  const fs::path unitFile = paths::UserDataDir(identity_.companyName, identity_.appName) / (base + ".unit");
  InitLayerLibrary(list.empty() ? nullptr : list.data(), static_cast<int32_t>(list.size()), unitFile,
                   [](const char* key) { return std::string(lirrak_string(key)); });
  SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
  SetLayerMessageHook([](const char* key, LayerMessageKind kind) {
    CMainFrame* main = CMainFrame::Instance();
    const UINT style = kind == LayerMessageKind::kQuestion ? (MB_YESNO | MB_ICONQUESTION) : (MB_OK | MB_ICONERROR);
    return ShowMessageBox(main, wxString::FromUTF8(lirrak_string(key)), wxTheApp->GetAppDisplayName(), style) ==
           (kind == LayerMessageKind::kQuestion ? IDYES : IDOK);
  });
  {
    const wxFont face = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (face.IsOk() && !face.GetFaceName().empty()) LayerDefaultFace = WideFromUtf8(face.GetFaceName().ToStdString(wxConvUTF8));
  }
  LoadLayerDefaults(identity_.companyName, identity_.appName);
  SetLayerEventCallback(&LayerEventCallback);
  layersStarted_ = true;
}

intptr_t LayerEventCallback(int32_t code, WindowHandle view, void* /*argument*/) {
  CScopeApp* app = CScopeApp::Instance();
  CMainFrame* main = app ? app->MainFrame() : nullptr;
  if (!main) return 0;
  // The view of the changed document hears the code when it is still open.
  PassLayerEventToView(view, code);
  // The unit table or the current unit: every window hears of it, the
  // frame itself last.
  if (code == kLayerCodeUnitTable || code == kLayerCodeCurrentUnit) {
    BroadcastWindowMessage(main, WM_UNITS_CHANGED, static_cast<uintptr_t>(code), 0);
    SendWindowMessage(main, WM_UNITS_CHANGED, static_cast<uintptr_t>(code), 0);
    return 0;
  }
  if ((code == kLayerCodeShapesAdded || code == kLayerCodeSelectionNotEmpty) && app->Settings().autoMeasurePane)
    PostWindowMessage(main, WM_SHOW_PANE, kMeasurePropertiesPaneId, 0);
  return 0;
}

void CScopeApp::LoadAppLists() {
  AppLists& lists = TheAppLists();
  const std::string base =
      paths::ExecutablePath() ? paths::ExecutablePath()->stem().string() : std::string("corvalux");
  lists.SetFiles(paths::UserDataDir(identity_.companyName, identity_.appName), base);
  lists.onTargetsChanged = [this] {
    if (mainFrame_) mainFrame_->FillTargetCombo();
  };
  lists.onMagnificationChanged = [this] {
    if (mainFrame_) PostWindowMessage(mainFrame_, WM_MAGNIFICATION_CHANGED, 1, 0);
  };
  SetMainFrameListHooks(MainFrameListHooks{
      [](int32_t index) { TheAppLists().SetCurrentMagnification(index); },
      [](int32_t index) { SetCurrentUnit(index); },
      [this](const std::string& name) { settings_.target = name; }});
  if (IsAstronomy())
    lists.LoadTargetsOrBuiltIn();
  else
    lists.LoadMagnification();
}

bool CScopeApp::CreateMainFrame() {
  // 32. The frame takes the identity start-up settled on (defaults filled
  // in), so its layout lives in the same profile as every other setting.
  MainFrameSettings frameSettings = MainFrameSettings::FromConfig(config_);
  frameSettings.appName = identity_.appName;
  frameSettings.companyName = identity_.companyName;
  frameSettings.registryKey = profile_.RegistryKey();
  frameSettings.profileName = profile_.ProfileName();
  // A screen reader may hold the objects of a window after it has gone.
  cxui::GuardToolkitAccessibility();
  // Typing a path in the file chooser must not cost a critical a key.
  cxui::GuardEntryCompletion();
  // 33. Loading it starts the capture engine at the end of its creation.
  auto* frame = new CMainFrame;
  // The toolbar's boxes show the application's lists.
  frame->SetDataSources(AppListDataSources());
  if (!frame->LoadFrame(IsAstronomy() ? 129 : 128, frameSettings,
                        [this](CMainFrame& f) {
                          StartCaptureEngine(f, config_);
                          // RTP over the RTSP connection, as the configuration asks.
                          using PriFlagFn = HRESULT (*)(uint32_t value, uint32_t mask);
                          if (auto priFlag = SdkEntry<PriFlagFn>(TheSdkLibraries().jorvane, 1))
                            priFlag(rtpOverRtsp ? 1 : 0, 1);
                        })) {
    frame->Destroy();
    return false;
  }
  mainFrame_ = frame;
  if (wxTheApp == this) SetTopWindow(mainFrame_);
  mainFrame_->Bind(wxEVT_CLOSE_WINDOW, &CScopeApp::OnMainFrameClose, this);
  // A path handed over by the drop target or the browser: a malloc'd UTF-8
  // copy that is freed here; a null one is ignored.
  BindWindowMessage(mainFrame_, WM_OPEN_IMAGE_PATH, [this](uintptr_t wp, intptr_t) {
    char* text = reinterpret_cast<char*>(wp);
    if (!text) return intptr_t(0);
    const std::string path = text;
    std::free(text);
    return intptr_t(OpenFileInFrame(path));
  });
  mainFrame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == mainFrame_) mainFrame_ = nullptr;
    e.Skip();
  });
  // The recent-file list in the File menu.
  recentMenu_.Attach(mainFrame_->GetMenuBar());
  UpdateRecentFileMenu();
  mainFrame_->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OpenRecentFile(RecentFileMenu::EntryIndex(e.GetId())); },
                   CommandToWxId(ID_FILE_MRU_FIRST), CommandToWxId(ID_FILE_MRU_LAST));
  mainFrame_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    const int index = RecentFileMenu::EntryIndex(e.GetId());
    e.Enable(recentFiles_ && index >= 0 && index < static_cast<int>(recentFiles_->Paths().size()));
  }, CommandToWxId(ID_FILE_MRU_FIRST), CommandToWxId(ID_FILE_MRU_LAST));
  if (!IsAstronomy()) BindUnitCommands(*mainFrame_);
  BindPreferencesCommands(*mainFrame_);
  BindAboutCommand(*mainFrame_);
  BindDeveloperSettings(*mainFrame_);
  BindWatermarkCommand(*mainFrame_);
  ThemeWindowTree(mainFrame_);
  if (!mainFrame_->RestoreWindowPlacement()) mainFrame_->Maximize(true);
  mainFrame_->Show();
  mainFrame_->Update();
  return true;
}

void CScopeApp::OnMainFrameClose(wxCloseEvent& event) {
  if (event.CanVeto() && mainFrame_) {
    // The windows close as Close All closes them: several modified pictures
    // get one question (Yes to All, No to All, Batch Save), not one each.
    // A picture that is still open and modified afterwards keeps the
    // program running.
    CloseAllFrames(*mainFrame_, nullptr);
    if (AnyModifiedFrameOpen(*mainFrame_)) {
      event.Veto();
      return;
    }
  }
  // The line-profile window has no parent: it goes with the main frame.
  DestroyLineProfileWindow();
  // The frame saves its layout and placement in its own close handling.
  event.Skip();
}

namespace {
const ImageWindowRoad& Road() { return TheImageWindowRoad(); }
}  // namespace

bool CScopeApp::SaveAllModified() {
  // Every open view in list order; the first refusal cancels the exit.
  const ImageWindowRoad& road = Road();
  if (!road.askSaveModified) return true;
  for (CScopeView* view : openViews_.Copy())
    if (!road.askSaveModified(view)) return false;
  return true;
}

std::string CScopeApp::ExitDirectory() const {
  std::error_code ec;
  return fs::current_path(ec).string();
}

void CScopeApp::ExitInstance() {
  if (exited_ || !started_) return;
  exited_ = true;
  if (mainFrame_) mainFrame_->StopDeviceWatch();
  // The user's units go back to their file.
  if (layersStarted_) {
    SetLayerEventCallback(nullptr);
    WriteUnitFile();
    SaveLayerDefaults();
  }
  layersStarted_ = false;
  if (ioptStarted_) iopt_fini();
  ioptStarted_ = false;
  WriteExitSettings(profile_, settings_.quickSaveTitle, settings_.quickSaveExt, settings_.filenameFormat,
                    ExitDirectory());
  formatTable_.Write(profile_);
  if (!IsAstronomy()) TheAppLists().SaveMagnificationTable();
  framix_fini();
  if (markerStarted_) marker_fini();
  markerStarted_ = false;
  if (recentFiles_ && profile_.GetInt("Settings", "ClearRecentFiles", 0) != 0) recentFiles_->Clear();
  StopEdfEngine();
  raiseServer_.reset();
  if (!raiseSocket_.empty()) {
    std::error_code ec;
    fs::remove(raiseSocket_, ec);
  }
  instanceChecker_.reset();
  started_ = false;
}

bool CScopeApp::PreTranslateMessage(wxEvent& event) {
  const wxEventType t = event.GetEventType();
  // 1. A double click on the active document's tab closes it.
  if (t == wxEVT_LEFT_DCLICK && mainFrame_ && mainFrame_->CloseTabOnDoubleClick(static_cast<wxMouseEvent&>(event)))
    return true;
  // 2. While a drawing tool is placing a shape in a view, input aimed at
  // any other window is held back; the zoom box of the toolbar stays usable.
  const bool outsidePlacing = !IsAstronomy() && IsInputOutsidePlacingView(event);
  if (outsidePlacing && mainFrame_ && mainFrame_->IsZoomComboMessage(event)) return false;
  // 3. Painting always goes on.
  if (t == wxEVT_PAINT || t == wxEVT_NC_PAINT || t == wxEVT_ERASE_BACKGROUND) return false;
  // 4. Held-back input; a button press says so with a beep.
  if (outsidePlacing) {
    if (IsPlacingBeepMessage(InputMessageOfEvent(event))) {
      ++placingBeeps_;
      wxBell();
    }
    return true;
  }
  // 5. A key pressed in the placing view goes to the view itself before any
  // menu accelerator can take it.
  if (!IsAstronomy() && t == wxEVT_CHAR_HOOK) {
    wxWindow* view = PlacingViewWindow();
    if (view && EventWindow(event) == view) {
      wxKeyEvent down(wxEVT_KEY_DOWN, static_cast<const wxKeyEvent&>(event));
      down.SetEventObject(view);
      view->GetEventHandler()->ProcessEvent(down);
      return true;
    }
  }
  // 6. Key or button input removes the splash; input aimed at the splash
  // itself goes no further.
  if (splash_ && (t == wxEVT_KEY_DOWN || t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_MIDDLE_DOWN)) {
    wxWindow* target = dynamic_cast<wxWindow*>(event.GetEventObject());
    const bool atSplash = target && (target == splash_ || target->GetParent() == splash_);
    splash_->Destroy();
    return atSplash;
  }
  // 7. The main frame's own: Escape while the live picture fills the screen
  // (the main frame hidden meanwhile) leaves full screen.
  if (t == wxEVT_CHAR_HOOK && static_cast<const wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE && InFullScreen() &&
      mainFrame_->liveFrame) {
    wxQueueEvent(mainFrame_->liveFrame, new wxCommandEvent(wxEVT_MENU, kFullScreenCommand));
    return true;
  }
  return false;
}

void CScopeApp::ShowSplash(std::vector<uint8_t> image) {
  if (splash_ || image.empty()) return;
  if (settings_.splashWnd == 0) return;
  splash_ = CSplashWnd::Create(std::move(image), [this](CSplashWnd* w) { SplashDestroyed(w); });
}

void CScopeApp::SplashDestroyed(CSplashWnd* wnd) {
  if (splash_ == wnd) splash_ = nullptr;
}

void CScopeApp::RaiseMainWindow() {
  TestReport("raise request");
  if (CMainFrame::RaiseMainFrame() && mainFrame_) mainFrame_->RequestUserAttention();
}

int CScopeApp::ApplyUIStyle(int index) {
  index = ClampUiStyleSetting(index);
  settings_.uiStyle = index;
  profile_.WriteInt("Settings", "UIStyle", index);
  if (mainFrame_) mainFrame_->Freeze();
  SetCurrentUiStyle(index);
  if (mainFrame_) {
    ThemeWindowTree(mainFrame_);
    mainFrame_->RefreshTheme();
    mainFrame_->Thaw();
    mainFrame_->Refresh(true);
    mainFrame_->Update();
  }
  return index;
}

void CScopeApp::OnResetWindowLayout() {
  MarkLayoutForReset(profile_);
  ShowMessageBox(mainFrame_, wxString::Format(wxString::FromUTF8(lirrak_format("ids_resetlayout")),
                                              wxString::FromUTF8(identity_.appName)),
                 wxString::FromUTF8(identity_.appName), MB_OK);
}

int CScopeApp::OpenFileInFrame(const std::string& given) {
  if (given.empty()) return 0;
  // A symbolic link stands for its target: that is the file that opens, and
  // the one compared with the open pictures.
  const std::string path = ResolveLinks(given);
  const ImageWindowRoad& road = Road();
  // An image window already showing the path comes forward instead.
  if (road.pathOf) {
    if (CScopeView* open = openViews_.FindByPath(path, road.pathOf)) {
      if (road.activate) road.activate(open);
      return 1;
    }
  }
  CMainFrame* main = mainFrame_ ? mainFrame_ : CMainFrame::Instance();
  // Refused before a window opens: a pipe or device would block the reader.
  const ImagePathProblem problem = CheckImagePath(path, IsAstronomy());
  if (problem == ImagePathProblem::kMissing) {
    ShowMessageBox(main, wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_filenofound")),
                                          wxString::FromUTF8(path)),
                   wxString::FromUTF8(identity_.appName), MB_ICONINFORMATION);
    return 0;
  }
  if (problem != ImagePathProblem::kNone) {
    ShowMessageBox(main,
                   wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_openfilefail")),
                                    wxString::FromUTF8(path)) +
                       "\n\n" + wxString::FromUTF8(lirrak_string(ImagePathProblemKey(problem))),
                   wxString::FromUTF8(identity_.appName), MB_ICONERROR);
    return 0;
  }
  if (!road.openFile || !main) return 0;
  return road.openFile(main, path);
}

void* OpenDibAsDocument(const void* image) {
  const ImageWindowRoad& road = Road();
  return road.openDib && image ? road.openDib(image) : nullptr;
}

void CScopeApp::AddToRecentFileList(const std::string& path) {
  if (recentFiles_) recentFiles_->Add(path);
  UpdateRecentFileMenu();
  if (mainFrame_) PostWindowMessage(mainFrame_, WM_REFRESH_CAMERA_LIST, 1, 0);
}

void CScopeApp::UpdateRecentFileMenu() {
  if (recentFiles_ && mainFrame_) recentMenu_.Update(*recentFiles_, ExitDirectory());
}

int CScopeApp::OpenRecentFile(int index) {
  if (!recentFiles_ || index < 0) return 0;
  // The menu shows the list's entries in order without the empty places.
  int place = -1;
  for (int i = 0, shown = 0; i < recentFiles_->Size(); ++i) {
    if ((*recentFiles_)[i].empty()) continue;
    if (shown++ == index) {
      place = i;
      break;
    }
  }
  if (place < 0) return 0;
  const std::string path = (*recentFiles_)[place];
  if (OpenFileInFrame(path)) return 1;
  // Gone or unreadable: it has said so; it leaves the list.
  if (place < recentFiles_->Size() && (*recentFiles_)[place] == path) {
    recentFiles_->Remove(place);
    if (mainFrame_) PostWindowMessage(mainFrame_, WM_REFRESH_CAMERA_LIST, 1, 0);
  }
  UpdateRecentFileMenu();
  return 0;
}

void CScopeApp::SetMaxRecentFiles(int count) {
  count = ClampMaxRecentFiles(count);
  profile_.WriteInt("Settings", "MaxRecentFiles", count);
  if (recentFiles_ && recentFiles_->Maximum() != count) {
    recentFiles_->SetMaximum(count);
    UpdateRecentFileMenu();
    if (mainFrame_) PostWindowMessage(mainFrame_, WM_REFRESH_CAMERA_LIST, 1, 0);
  }
  settings_.maxRecentFiles = count;
}

void CScopeApp::OnFileOpen() {
  // Filter: every library format with its extensions, the own formats of
  // the edition, all supported, all files.
  wxString filter, all;
  const PixstoreExtFmt* exts = Pixstore_ExtFmt();
  for (int32_t id = 0; id <= 17; ++id) {
    const PixstoreFmtInfo* info = Pixstore_GetFmtInfo(id);
    if (!info) continue;
    wxString pattern;
    for (const PixstoreExtFmt* e = exts; e && e->extension; ++e) {
      if (e->id != id) continue;
      if (!pattern.empty()) pattern += ";";
      pattern += "*." + wxString::FromUTF8(Utf8FromWide(e->extension));
    }
    if (pattern.empty()) continue;
    filter += wxString::FromUTF8(Utf8FromWide(info->name)) + " (" + pattern + ")|" + pattern + "|";
    all += (all.empty() ? "" : ";") + pattern;
  }
  const std::vector<std::pair<wxString, wxString>> own =
      IsAstronomy() ? std::vector<std::pair<wxString, wxString>>{{"SER (*.ser)", "*.ser"},
                                                                 {"FITS (*.fit;*.fits)", "*.fit;*.fits"}}
                    : std::vector<std::pair<wxString, wxString>>{{"ZVQ (*.zvq)", "*.zvq"}};
  for (const auto& [text, pattern] : own) {
    filter += text + "|" + pattern + "|";
    all += (all.empty() ? "" : ";") + pattern;
  }
  const int allIndex = static_cast<int>(filter.Freq('|') / 2);
  filter += wxString::FromUTF8(Lirrak("ids_corvalux_allsupported")) + "|" + all + "|";
  filter += _("All Files (*.*)") + "|*.*";
  // The dialog with the preview comes with the image windows.
  const ImageWindowRoad& road = Road();
  std::vector<std::string> files;
  if (road.runOpenDialog) {
    files = road.runOpenDialog(mainFrame_, filter, allIndex);
  } else {
    wxFileDialog dlg(mainFrame_, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, filter,
                     wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    dlg.SetFilterIndex(allIndex);
    if (dlg.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    dlg.GetPaths(paths);
    for (const auto& f : paths) files.push_back(f.utf8_string());
  }
  for (const std::string& f : files)
    if (!f.empty()) OpenFileInFrame(f);
}

void CScopeApp::OnPrintSetup() {
  // The setup form of the print dialog: printer and paper, no page range.
  wxPageSetupDialogData data(ThePrintSetup());
  wxPageSetupDialog dlg(mainFrame_, &data);
  if (dlg.ShowModal() != wxID_OK) return;
  ThePrintSetup() = dlg.GetPageSetupDialogData().GetPrintData();
  const std::string name = ThePrintSetup().GetPrinterName().utf8_string();
  if (!name.empty()) profile_.WriteString("Printer", "DevName", name);
}

bool CScopeApp::ProcessEvent(wxEvent& event) {
  // A command that arrives here was taken by no handler on its way: none was
  // bound, or those that ran let it go on (skipped it). Either way nothing
  // did the command's job, unless a handler takes it later in the same
  // dispatch (below).
  if (wxApp::ProcessEvent(event)) return true;
  if (event.GetEventType() != wxEVT_MENU) return false;
  // The tabbed main frame hands a command to its active child first, and
  // that pass ends here even when the frame takes the command afterwards;
  // so the verdict waits until the whole dispatch is over: a handler called
  // for a command in between means the command was bound.
  const int id = event.GetId();
  if (unboundPendingId_ == id) return false;
  unboundPendingId_ = id;
  // The item's text tells which command it was; the menu the event came
  // from knows it, else the main frame's menu bar.
  wxString label;
  if (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject())) {
    if (wxMenuItem* item = menu->FindItem(id)) label = item->GetItemLabelText();
  } else if (mainFrame_ && mainFrame_->GetMenuBar()) {
    if (wxMenuItem* item = mainFrame_->GetMenuBar()->FindItem(id)) label = item->GetItemLabelText();
  }
  const unsigned long calls = menuHandlerCalls_;
  CallAfter([this, id, calls, label] {
    unboundPendingId_ = 0;
    if (menuHandlerCalls_ != calls) return;
    std::fprintf(stderr, "corvalux: command %d \"%s\" has no handler\n", WxIdToCommand(id), label.utf8_str().data());
    std::fflush(stderr);
  });
  return false;
}

void CScopeApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const {
  const bool command = event.GetEventType() == wxEVT_MENU;
  // Counted before it runs: a handler that shows a modal dialog lets the
  // verdict of an earlier pass run inside it.
  if (command) ++menuHandlerCalls_;
  wxApp::CallEventHandler(handler, functor, event);
  // Only a handler that takes the command counts: one that skips it (a
  // router, a handler that does nothing in this state) has not done its job.
  if (command && event.GetSkipped()) --menuHandlerCalls_;
}

MainFrameDataSources AppListDataSources() {
  return MainFrameDataSources{
      [] { return UnitSlotTexts(); },
      [] { return CurrentUnitIndex(); },
      [] { return MagnificationNames(TheAppLists().Magnification()); },
      [] { return TheAppLists().CurrentMagnification(); },
      [] {
        std::vector<std::string> names;
        for (const std::u16string& name : TheAppLists().Targets()) names.push_back(Utf8FromWide(name));
        return names;
      }};
}
