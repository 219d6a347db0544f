#pragma once
// The magnification dialog's working copy of the table: entries move, go
// and come from files here; only the dialog's OK hands them back to the
// application. No wx here.
#include <filesystem>
#include <memory>

#include "app/services/app_lists.h"

class MagnificationEditor {
 public:
  // Copies the entries of `source` (not its current index).
  explicit MagnificationEditor(const MagnificationTable& source);

  const MagnificationTable& Table() const { return *work_; }
  int Count() const;

  // Exchanges two used entries; false (nothing done) when either index is
  // not a used entry.
  bool Swap(int a, int b);
  bool MoveUp(int index) { return Swap(index, index - 1); }
  bool MoveDown(int index) { return Swap(index + 1, index); }
  // Removes a used entry; the ones after it move up.
  bool Delete(int index);
  void ClearAll();

  // What the buttons allow for the selected row (-1 none).
  bool CanDelete(int selected) const { return selected >= 0 && selected < Count(); }
  bool CanMoveUp(int selected) const { return Count() >= 2 && selected > 0 && selected < Count(); }
  bool CanMoveDown(int selected) const { return Count() >= 2 && selected >= 0 && selected < Count() - 1; }

  // Replaces the entries with those of a magnification file. False, and
  // the list as it was, when the file cannot be read or is no such file.
  bool Import(const std::filesystem::path& path);
  // Writes the entries with current index 0 (a temporary file renamed over
  // the target). False when it could not be written.
  bool Export(const std::filesystem::path& path) const;

  // Puts the entries over those of `target` (its current index stays).
  void ApplyTo(MagnificationTable* target) const;

 private:
  std::unique_ptr<MagnificationTable> work_;
};
