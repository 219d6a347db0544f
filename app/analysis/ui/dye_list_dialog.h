#pragma once
// "Edit Dye List": the dyes of the `.dye` file with their excitation and
// emission wavelengths and display colours; every change is saved to the
// per-user copy of the file. UI thread only.
#include <wx/control.h>
#include <wx/dialog.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis/engine/dye_file.h"

class wxButton;
class wxChoice;
class wxSlider;
class wxSpinCtrl;
class wxTextCtrl;
class wxStaticText;

struct DyeFilePaths {
  std::filesystem::path user;     // every save writes here; read first
  std::filesystem::path shipped;  // the copy installed with the program
};

// The paths of the running program: the per-user copy in the user data
// folder of `company`/`application`, the shipped one by GetExeDataFilePath.
DyeFilePaths ProgramDyeFilePaths(const std::string& company, const std::string& application);
// Whether a dye file exists (the per-user copy first).
bool DyeFileExists(const DyeFilePaths& paths);

// The hue strip: one column per hue of the spectrum.
class CGradient : public wxControl {
 public:
  CGradient(wxWindow* parent, wxWindowID id, const wxSize& size);
  const std::vector<COLORREF>& Spectrum() const { return spectrum_; }

 private:
  std::vector<COLORREF> spectrum_;
};

// "New Dye": the name of a new dye, preset by the caller.
class CDialogNewDye : public wxDialog {
 public:
  CDialogNewDye(wxWindow* parent, const wxString& name);
  wxTextCtrl* NameField() const { return edit_; }
  // What the field holds (after OK: the name asked for).
  std::string Name() const;

 private:
  wxTextCtrl* edit_ = nullptr;
};

class CDialogDyeList : public wxDialog {
 public:
  CDialogDyeList(wxWindow* parent, DyeFilePaths paths);
  ~CDialogDyeList() override;

  // Reads the per-user copy (or the shipped one), or with `fromShipped` the
  // shipped copy only; false (message shown) when none could be read.
  bool ReadDyes(bool fromShipped);
  // Writes the list in name order to the per-user copy; false (message
  // shown) when it cannot be written.
  bool WriteDyes();

  // What the buttons do. New: a modified dye is kept or dropped first,
  // then names are asked for until one is added or the user cancels.
  void OnNew();
  // Adds a dye of that name with the new dye's values and selects it;
  // false (message shown) when the name is too long or taken.
  bool AddDye(const std::string& name);
  void OnDelete();
  void OnSave();
  void OnReset();
  void OnReloadAll();
  bool OnClose();
  void SelectDye(int index);
  void OnHue(int hue);

  const std::vector<DyeRecord>& Dyes() const { return dyes_; }
  int Selection() const { return selection_; }
  bool Modified() const { return modified_; }
  DyeRecord Current() const { return current_; }
  void SetCurrent(const DyeRecord& values);
  wxChoice* Names() const { return names_; }
  wxButton* SaveButton() const { return save_; }
  wxButton* ResetButton() const { return reset_; }
  wxSpinCtrl* ExcitationField() const { return excitation_; }
  wxSpinCtrl* EmissionField() const { return emission_; }
  // What the last read skipped (malformed lines) and left unread.
  int SkippedLines() const { return skipped_; }

 private:
  void UpdateControls();
  void ReadControls();
  void FillNames(int selectDye);
  // A modified dye that maps to a record: asks whether to keep the edits
  // (stored and written) or drop them (the record's values again).
  void KeepOrDropEdits();
  void Note(const char* key, long style);
  int Ask(const char* key, long style);

  DyeFilePaths paths_;
  std::vector<DyeRecord> dyes_;  // kept in name order
  std::string header_;
  int selection_ = -1;
  DyeRecord current_;
  bool modified_ = false;
  bool closing_ = false;  // the controls are going: their late events are ignored
  int skipped_ = 0;
  wxChoice* names_ = nullptr;
  wxSpinCtrl* excitation_ = nullptr;
  wxSpinCtrl* emission_ = nullptr;
  CGradient* strip_ = nullptr;
  wxSlider* hue_ = nullptr;
  wxButton* swatch_ = nullptr;
  wxTextCtrl* rgb_ = nullptr;
  wxButton* save_ = nullptr;
  wxButton* reset_ = nullptr;
};

// Registers Options > Edit Dye List with the main frame: the dialog over
// the running program's dye files, enabled while one of them exists.
void InstallDyeList();
