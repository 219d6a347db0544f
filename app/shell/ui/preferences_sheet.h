#pragma once
// The Preferences dialog: one modal sheet with a list of page titles on the
// left. The shell's pages (Misc, File, Print, Ruler, Cursor, Batch Record)
// are built here; the camera pages come through one page hook. Each page
// applies its own values: OK applies every page that was shown, Apply the
// current one; leaving a page runs its kill-active check first.
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/engine/app_profile.h"
#include "app/shell/engine/app_settings.h"
#include "app/shell/engine/preference_rules.h"

class FileFormatTable;

// What the pages work on: the store, the application's live settings and
// the few application services they call. ShowPreferences fills it from
// the application object; tests fill their own.
struct PreferencesContext {
  bool astronomy = false;
  AppProfile profile;
  AppSettings* settings = nullptr;     // the live values the pages show and change
  FileFormatTable* formats = nullptr;  // the File page's table
  std::string appName = "Corvalux";
  bool splashFileExists = false;
  std::vector<LanguageEntry> languages;
  // OpenCL: whether it qualifies and the GPUs found; the switch itself.
  bool openClQualifies = false;
  std::vector<OpenClGpuChoice> gpus;
  std::function<bool()> openClInUse;
  std::function<void(bool)> switchOpenCl;
  // Application services (each may be empty in tests).
  std::function<void(int)> applyUiStyle;
  std::function<void(int)> setMaxRecentFiles;
  std::function<int()> maxRecentFiles;
  wxWindow* mainWindow = nullptr;  // receives the ruler and cursor messages with its descendants
  std::function<void(wxWindow* parent)> ownFormatOptions;  // the own format's options dialog
  std::function<void()> temperatureUnitChanged;
};

class CPreferencePage : public wxPanel {
 public:
  CPreferencePage(wxWindow* parent, PrefPage id, const char* name);
  PrefPage Id() const { return id_; }
  // False when the values cannot be taken: the sheet stays on the page.
  virtual bool Apply() { return true; }
  // Leaving the page for another one; false keeps it.
  virtual bool KillActive() { return true; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified = true);
  bool Shown() const { return shown_; }
  void MarkShown() { shown_ = true; }

 private:
  PrefPage id_;
  bool modified_ = false;
  bool shown_ = false;
};

// Builds a camera page for the sheet, or returns null when that page is not
// there (yet). `captureMode` is the capture-mode flag the sheet was given.
using PreferencePageFactory =
    std::function<CPreferencePage*(wxWindow* book, PrefPage page, int captureMode, const PreferencesContext& ctx)>;
void SetPreferencePageHook(PreferencePageFactory factory);
// The hook set now (empty when none), so a page can be added in front of it.
PreferencePageFactory PreferencePageHook();

class CPreferencesSheet : public wxPropertySheetDialog {
 public:
  // `firstPage`: the position among the pages shown (clamped).
  CPreferencesSheet(wxWindow* parent, int captureMode, int firstPage, PreferencesContext ctx);
  ~CPreferencesSheet() override;

  // The pages in the order shown.
  const std::vector<CPreferencePage*>& Pages() const { return pages_; }
  CPreferencePage* FindPage(PrefPage id) const;
  // The position of a page, or -1 when the sheet does not show it.
  int PositionOf(PrefPage id) const;
  int ListWidth() const { return listWidth_; }
  const PreferencesContext& Context() const { return ctx_; }

  // OK: every page that was shown; false (and that page selected) when one
  // refused. Apply: the current page only.
  bool ApplyShownPages();
  bool ApplyCurrentPage();
  void UpdateApplyButton();

 private:
  PreferencesContext ctx_;
  std::vector<CPreferencePage*> pages_;
  int listWidth_ = 0;
};

// The sheet's position of the Ruler page (the grid-settings command).
int PreferencesRulerPagePosition(const CPreferencesSheet& sheet);

// Opens the sheet over the main frame at a position (-1: the Ruler page).
void ShowPreferences(wxWindow* main, int firstPage);
// Binds Preferences (31107) and the document frame's grid settings (30978)
// on the main frame.
void BindPreferencesCommands(wxWindow& main);
// Where ShowPreferences takes its context from; the application object
// when none is set (tests set their own).
void SetPreferencesContextSource(std::function<PreferencesContext(wxWindow* main)> source);
// The camera side bar's part in the sheet (installed by the side bar; empty
// until then): its capture mode, which the sheet hands to the Capture page
// (1: raw stills, FITS only), and what follows a change of the
// temperature unit (the live window's status and the cooling panel).
struct PreferencesCameraHooks {
  std::function<int()> captureMode;
  std::function<void()> temperatureUnitChanged;
};
void SetPreferencesCameraHooks(PreferencesCameraHooks hooks);
// The capture-mode flag ShowPreferences gives the sheet: 1 when the side
// bar captures raw stills, else 0.
int PreferencesCaptureModeFlag();
// The own format's options dialog, which lives with the image windows.
void SetOwnFormatOptionsDialog(std::function<void(wxWindow* parent)> dialog);
