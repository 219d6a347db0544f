#pragma once
// The magnification dialog: the application's named magnifications in a
// list that can be reordered, thinned, cleared, imported and exported. It
// edits a copy; the caller adopts the copy after OK.
#include <wx/dialog.h>

#include <filesystem>
#include <functional>

#include "app/measure/engine/magnification_editor.h"

class wxButton;
class wxListCtrl;

class CMagDlg : public wxDialog {
 public:
  CMagDlg(wxWindow* parent, const MagnificationTable& table);

  const MagnificationEditor& Editor() const { return editor_; }
  wxListCtrl* List() const { return list_; }
  wxButton* Button(int id) const;
  int Selected() const;
  void Select(int index);

  // The buttons' work (tests press them through these as a user would).
  void OnUp();
  void OnDown();
  void OnDelete();
  void OnClearAll();
  void OnExport();
  void OnImport();

  // Where Export and Import ask for a file: the file dialogs by default;
  // an empty path means the user cancelled.
  using PathAsker = std::function<std::filesystem::path(bool save)>;
  void SetPathAsker(PathAsker asker) { asker_ = std::move(asker); }
  // The default of Export: the save dialog.
  static std::filesystem::path AskSaveFile(wxWindow* parent);

  static constexpr int kDown = 1111, kUp = 1097, kDelete = 1101, kClearAll = 1092, kExport = 1115, kImport = 1123;

 private:
  void FillList();
  void UpdateListButtons();
  void UpdateSelectionButtons();
  std::filesystem::path AskPath(bool save);

  MagnificationEditor editor_;
  wxListCtrl* list_ = nullptr;
  PathAsker asker_;
};
