#pragma once
// CScopeApp: the application object. Start-up brings the program up in one
// fixed order (single instance, configuration, identity and language,
// splash, the SDK libraries, settings, host callbacks, main frame, cameras,
// a file named on the command line); its event filter plays the part of the
// message loop's pre-translation; shutdown writes the settings back. Every
// start-up failure ends the process with exit code 0, after a message where
// there is one.
#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/timer.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/app_documents.h"
#include "app/services/app_identity.h"
#include "app/services/app_services.h"
#include "app/services/app_settings.h"
#include "app/services/exml_config.h"
#include "app/controls/print_setup.h"
#include "app/shell/ui/recent_file_menu.h"
#include "app/shell/ui/splash_wnd.h"
#include "platform/ui/window_handle.h"
#include "platform/win/win_types.h"

class wxSingleInstanceChecker;
class wxServerBase;
class CMainFrame;
struct MainFrameDataSources;
class CSplashWnd;

// Commands the application object handles.
inline constexpr int ID_FILE_OPEN_IMAGE = 57601;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_RESET_WINDOW_LAYOUT = 30251;
inline constexpr int ID_PASTE_AS_NEW_FILE = 30773;
inline constexpr int ID_PREFERENCES = 31107;
// The live window's command that enters and leaves full screen.
inline constexpr int kFullScreenCommand = 30236;

// The name of the single-instance lock and of the raise request's socket.
inline constexpr const char* kSingleInstanceName = "####corvalux####";
inline constexpr const char* kProgramVersion = "4.2.5170.20150321";

// What start-up may be told besides the command line (tests point these at
// their own folders; the program leaves them empty).
struct ScopeStartOptions {
  std::vector<std::string> args;                  // arguments after the program name
  std::optional<std::filesystem::path> exeDir;    // where the SDK libraries are; default the program's folder
  std::optional<std::filesystem::path> configFile;  // default: named after the program
  std::optional<std::filesystem::path> splashFile;  // default: named after the program
  int splashTimeoutMs = kSplashTimeoutMs;           // how long the splash stays once the frame is up
  bool singleInstance = true;
};

// The folder that holds the single-instance lock and the raise socket:
// $XDG_RUNTIME_DIR when it is a usable absolute folder, else a folder of
// the cache home that only the user may enter.
std::filesystem::path SingleInstanceDir();

class CScopeApp : public wxApp, public AppServices {
 public:
  CScopeApp();
  ~CScopeApp() override;

  // wx entry points: OnInit runs InitInstance with the command line; a
  // start-up that ends the process makes OnInit return false and
  // StartupExitCode() tells main what to exit with.
  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent& event) override;

  // The start-up. Returns false when the process is to end (exit code 0);
  // the reason has been shown already where there is one.
  bool InitInstance(const ScopeStartOptions& options);
  // Asks every open view whether to save; false cancels the exit.
  bool SaveAllModified();
  // The shutdown; runs once.
  void ExitInstance();
  // The input filter: true when the event is swallowed.
  bool PreTranslateMessage(wxEvent& event);

  // Full screen: the live picture fills the display and the main frame is
  // hidden meanwhile.
  bool InFullScreen() const override;

  // How many held-back button presses beeped (while a tool places a shape).
  int PlacingBeeps() const { return placingBeeps_; }

  // True once a start-up has ended the process (main exits with 0 then).
  static bool StartupEnded() { return startupEnded_; }

  // Documents (the road by which a path becomes a window).
  int OpenFileInFrame(const std::string& path);
  int OpenDocumentFile(const std::string& path) { return OpenFileInFrame(path); }
  void AddToRecentFileList(const std::string& path) override;
  void SetMaxRecentFiles(int count);
  // The File menu's recent-file entries as the list is now.
  void UpdateRecentFileMenu();
  // Opens the `index`-th entry the File menu shows; an entry that cannot be
  // opened (its message has been shown) leaves the list. 1 when opened.
  int OpenRecentFile(int index);
  void RemoveOpenView(CScopeView* view) { openViews_.Remove(view); }

  // Settings, style, layout.
  int ApplyUIStyle(int index);
  void OnResetWindowLayout();
  void OnFileOpen();
  void OnPrintSetup();

  // The splash window, while it exists.
  CSplashWnd* SplashWindow() const { return splash_; }
  void SplashDestroyed(CSplashWnd* wnd);
  void ShowSplash(std::vector<uint8_t> image);

  // What start-up filled.
  const ExmlConfig& Config() const override { return config_; }
  const AppIdentity& Identity() const override { return identity_; }
  const AppProfile& Profile() const override { return profile_; }
  const AppSettings& Settings() const override { return settings_; }
  AppSettings& MutableSettings() override { return settings_; }
  bool IsAstronomy() const override { return config_.astronomyEdition; }
  FileFormatTable& FormatTable() override { return formatTable_; }
  OpenViewList& OpenViews() override { return openViews_; }
  CRecentFileListEx* RecentFiles() const { return recentFiles_.get(); }
  CMainFrame* MainFrame() const { return mainFrame_; }
  const wxPrintData& PrintData() const { return ThePrintSetup(); }
  const std::string& Language() const { return language_; }
  bool SavedLayoutWasCurrent() const { return layoutCurrent_; }
  std::string ExitDirectory() const;

  // Called when the running instance is asked to come forward.
  void RaiseMainWindow();

  // The one application object (also when it is not wx's instance, as in
  // tests), or null.
  static CScopeApp* Instance() { return instance_; }

 private:
  bool CheckSingleInstance();
  void ShowStartupError(const std::string& text);
  void InitIdentityAndLanguage(const std::filesystem::path& exeDir);
  AppSettingsContext SettingsContext() const;
  bool CreateMainFrame();
  void LoadAppLists();
  // The layer library's units (microscopy edition): the configured units,
  // the user's unit file and the notification hook.
  void StartLayerLibrary();
  void OnMainFrameClose(class wxCloseEvent& event);

 public:
  // The last stop of an event no window took: a menu or toolbar command
  // that no handler took (none bound, or every one that ran skipped it) is
  // logged on stderr (one line), so that a command left undone is seen.
  bool ProcessEvent(wxEvent& event) override;
  // Counts the handlers that took a command, for the verdict above.
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;

 private:
  static CScopeApp* instance_;
  static bool startupEnded_;

  ExmlConfig config_;
  AppIdentity identity_;
  AppProfile profile_;
  AppSettings settings_;
  std::string language_ = "en";
  bool layoutCurrent_ = false;
  FileFormatTable formatTable_;
  OpenViewList openViews_;
  std::unique_ptr<CRecentFileListEx> recentFiles_;
  RecentFileMenu recentMenu_;
  CMainFrame* mainFrame_ = nullptr;
  CSplashWnd* splash_ = nullptr;
  std::unique_ptr<wxSingleInstanceChecker> instanceChecker_;
  std::unique_ptr<wxServerBase> raiseServer_;
  std::filesystem::path raiseSocket_;
  bool started_ = false;
  bool markerStarted_ = false;
  bool ioptStarted_ = false;
  bool exited_ = false;
  int placingBeeps_ = 0;
  bool layersStarted_ = false;
  // An unhandled command whose verdict waits for the end of its dispatch,
  // and the number of command handlers called so far (see ProcessEvent).
  int unboundPendingId_ = 0;
  mutable unsigned long menuHandlerCalls_ = 0;
};

// The layer library's notification hook: unit changes reach every window
// as WM_UNITS_CHANGED (WPARAM the code); new shapes or a selection show the
// measurement pane when Settings/AutoMeasurePane is on.
intptr_t LayerEventCallback(int32_t code, WindowHandle view, void* argument);

// The host callback that opens a packed DIB as a new image window.
void* OpenDibAsDocument(const void* image);

// What the main frame's toolbar boxes show: the application's units,
// magnification table and target list.
MainFrameDataSources AppListDataSources();
