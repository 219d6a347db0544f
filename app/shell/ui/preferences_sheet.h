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

#include "app/controls/preference_page.h"
#include "app/services/app_profile.h"
#include "app/services/app_settings.h"
#include "app/services/preference_rules.h"

class CPreferencesSheet : public wxPropertySheetDialog, public PreferencePageHost {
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
  void UpdateApplyButton() override;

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
// The capture-mode flag ShowPreferences gives the sheet: 1 when the side
// bar captures raw stills, else 0.
int PreferencesCaptureModeFlag();
// The own format's options dialog, which lives with the image windows.
void SetOwnFormatOptionsDialog(std::function<void(wxWindow* parent)> dialog);
