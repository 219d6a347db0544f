/*
 * Edits a private copy of a magnification table, so its source changes only if ApplyTo copies the
 * slots back into it. Row indices are checked against the number of used entries, while copying,
 * importing and applying move all kMagnificationSlots slots. The current index stays out of this:
 * it is never imported or applied.
 */
#include "app/measure/engine/magnification_editor.h"

#include <algorithm>
#include <cstring>

MagnificationEditor::MagnificationEditor(const MagnificationTable& source)
    : work_(std::make_unique<MagnificationTable>(source)) {
  work_->current = -1;
}

int MagnificationEditor::Count() const { return UsedMagnificationCount(*work_); }

bool MagnificationEditor::Swap(int a, int b) {
  const int n = Count();
  if (a < 0 || b < 0 || a >= n || b >= n) return false;
  std::swap(work_->entries[a], work_->entries[b]);
  return true;
}

bool MagnificationEditor::Delete(int index) {
  const int n = Count();
  if (index < 0 || index >= n) return false;
  // Shifts every later slot down by one, used or not: deleting 2 puts 3 into 2, 4 into 3. The last
  // slot would then appear twice, so it is zeroed.
  std::copy(work_->entries + index + 1, work_->entries + kMagnificationSlots, work_->entries + index);
  MagnificationEntry& last = work_->entries[kMagnificationSlots - 1];
  std::memset(&last, 0, sizeof last);
  return true;
}

void MagnificationEditor::ClearAll() {
  for (MagnificationEntry& e : work_->entries) e.name[0] = 0;
}

bool MagnificationEditor::Import(const std::filesystem::path& path) {
  // Loading into a scratch table keeps a failed read from leaving a half-filled list.
  auto scratch = std::make_unique<MagnificationTable>();
  if (!LoadMagnificationTable(scratch.get(), path)) return false;
  std::copy(scratch->entries, scratch->entries + kMagnificationSlots, work_->entries);
  return true;
}

bool MagnificationEditor::Export(const std::filesystem::path& path) const {
  auto copy = std::make_unique<MagnificationTable>(*work_);
  // Replaces the working copy's -1 in the file without touching the copy itself.
  copy->current = 0;
  return WriteMagnificationFile(*copy, path);
}

void MagnificationEditor::ApplyTo(MagnificationTable* target) const {
  std::copy(work_->entries, work_->entries + kMagnificationSlots, target->entries);
}
