#pragma once
// The astronomy preferences page of observing targets: adds, removes and
// reorders names of a working copy of the application's target list, and
// imports and exports target files; applying hands the copy to the
// application, which rewrites the target file only when it changed. Its name
// dialog takes one trimmed, non-empty name. UI thread only.
#include <wx/dialog.h>

#include <functional>
#include <string>

#include "app/services/app_lists.h"
#include "app/controls/preference_page.h"

class wxButton;
class wxListView;
class wxTextCtrl;

enum {
  IDC_TARGET_LIST = 1136,
  IDC_TARGET_ADD = 1175,
  IDC_TARGET_REMOVE = 1343,
  IDC_TARGET_UP = 1346,
  IDC_TARGET_DOWN = 1350,
  IDC_TARGET_IMPORT = 1334,
  IDC_TARGET_EXPORT = 1329,
  IDC_TARGET_NAME = 1412,
};

class CTargetNameDlg : public wxDialog {
 public:
  explicit CTargetNameDlg(wxWindow* parent);
  // The name without blanks around it (valid after OK).
  const wxString& Name() const { return name_; }
  wxTextCtrl* Edit() const { return edit_; }
  // Whether OK can be pressed now.
  bool CanConfirm() const;

 private:
  wxTextCtrl* edit_ = nullptr;
  wxString name_;
};

class CTargetPage : public CPreferencePage {
 public:
  CTargetPage(wxWindow* parent, const PreferencesContext& ctx);
  bool Apply() override;

  const TargetList& Working() const { return working_; }
  wxListView* List() const { return list_; }
  // The button actions after their dialogs: a name to add (false when it is
  // refused), and the file chosen for an import or an export (false when it
  // could not be read or written: the list is then unchanged and the user
  // told).
  bool AddName(const wxString& name);
  void RemoveSelected();
  void MoveSelected(int step);
  bool ImportFrom(const std::string& path);
  bool ExportTo(const std::string& path);

  // Chooses the file of an import (save false) or export (save true); the
  // default asks with a file dialog; empty = cancelled. For tests.
  using FileChooser = std::function<std::string(wxWindow* parent, bool save)>;
  static void SetFileChooser(FileChooser chooser);
  // The default of an export: the save dialog.
  static std::string AskSaveFile(wxWindow* parent);
  // Runs the name dialog: true with the name when confirmed. For tests.
  using NameAsker = std::function<bool(wxWindow* parent, wxString* name)>;
  static void SetNameAsker(NameAsker asker);

 private:
  void Fill(int select);
  void UpdateButtons();
  int Selected() const;

  TargetList working_;
  wxListView* list_ = nullptr;
  wxButton* remove_ = nullptr;
  wxButton* up_ = nullptr;
  wxButton* down_ = nullptr;
};

// Puts the target page into the astronomy preferences sheet.
void InstallTargetPage();
