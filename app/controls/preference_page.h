#pragma once
// A page of the Preferences sheet as the subsystems build one (the camera
// pages): its base class, what the pages work on, and the hooks through
// which a subsystem hands the sheet its pages and its part in them. The sheet
// itself is the shell's (app/shell/ui/preferences_sheet.h). UI thread only.
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "app/services/app_profile.h"
#include "app/services/app_settings.h"
#include "app/services/preference_rules.h"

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

// The sheet a page sits in, told when a page's values change.
class PreferencePageHost {
 public:
  virtual ~PreferencePageHost() = default;
  virtual void UpdateApplyButton() = 0;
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

// The camera side bar's part in the sheet (installed by the side bar; empty
// until then): its capture mode, which the sheet hands to the Capture page
// (1: raw stills, FITS only), and what follows a change of the
// temperature unit (the live window's status and the cooling panel).
struct PreferencesCameraHooks {
  std::function<int()> captureMode;
  std::function<void()> temperatureUnitChanged;
};
void SetPreferencesCameraHooks(PreferencesCameraHooks hooks);
const PreferencesCameraHooks& ThePreferencesCameraHooks();
