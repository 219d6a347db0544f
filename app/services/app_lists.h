#pragma once
// The application's two small lists that live in files of their own, each
// closed by an MD5 digest: the observing targets (".tgt", astronomy) and the
// magnification table (".magn", microscopy), with the rules by which they
// are loaded, saved and changed. No wx here: the windows that show the
// lists are told of changes through the callbacks of AppLists.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/services/capture_naming.h"

// ---------------------------------------------------------------- targets

using TargetList = std::vector<std::u16string>;

// The ten names start-up puts into the target list.
const TargetList& BuiltInTargetNames();

// Parses one target file held in memory; false (and `out` untouched) when
// the signature, a count or length, or the digest does not fit.
bool ParseTargetsFile(const uint8_t* data, size_t size, TargetList* out);
// The bytes of a target file holding `list`.
std::vector<uint8_t> BuildTargetsFile(const TargetList& list);
// Reads and checks one target file (also the target page's import).
bool ReadTargetsFile(const std::filesystem::path& path, TargetList* out);
// Writes one target file through a temporary file (also the export).
bool WriteTargetsFile(const std::filesystem::path& path, const TargetList& list);

// ---------------------------------------------------------------- magnification

inline constexpr int kMagnificationSlots = 1024;
inline constexpr int kMagnificationNameLength = 32;

struct MagnificationEntry {
  char16_t name[kMagnificationNameLength];  // zero-terminated; empty = free slot
  double value;                             // the entry's calibration value
};
static_assert(sizeof(MagnificationEntry) == 72);

struct MagnificationTable {
  MagnificationEntry entries[kMagnificationSlots];
  int32_t current;  // -1 none
};

// File sizes of the three layouts; only the first is written.
inline constexpr uint64_t kMagnFileSize = 73748;
inline constexpr uint64_t kMagnFileSizeInt = 69652;
inline constexpr uint64_t kMagnFileSizeOldest = 740;

// An empty table: every slot free, no current entry.
void ClearMagnificationTable(MagnificationTable* table);
// The used slots: those from 0 up to the first free one.
int UsedMagnificationCount(const MagnificationTable& table);
// Brings the current index into -1..used-1 when any slot is used.
void ClampMagnificationIndex(MagnificationTable* table);
// The name of a slot as UTF-8 (empty for a free slot).
std::string MagnificationName(const MagnificationEntry& entry);
// Puts `name` into a slot, cut to what the field holds with its terminator.
void SetMagnificationName(MagnificationEntry* entry, std::u16string_view name);
// Every slot's name as UTF-8, in order (what the toolbar's combo reads).
std::vector<std::string> MagnificationNames(const MagnificationTable& table);
// The table in the form the scale helpers take.
std::vector<MagnificationSlot> MagnificationSlots(const MagnificationTable& table);

// Parses a magnification file of any of the three layouts. False (and the
// table emptied, index -1) when the size is none of them or the digest does
// not fit; on success the index is clamped to the used slots.
bool ParseMagnificationFile(const uint8_t* data, size_t size, MagnificationTable* table);
// The bytes of a current-layout file.
std::vector<uint8_t> BuildMagnificationFile(const MagnificationTable& table);
// Loads `path` into the table (an empty table when it cannot be read).
bool LoadMagnificationTable(MagnificationTable* table, const std::filesystem::path& path);
// Writes the current layout through a temporary file.
bool WriteMagnificationFile(const MagnificationTable& table, const std::filesystem::path& path);

// ---------------------------------------------------------------- the lists of the application

class AppLists {
 public:
  AppLists();

  // Where the files live: <folder>/<base>.tgt and <folder>/<base>.magn. An
  // empty folder (the user data folder could not be had) reads and writes
  // nothing.
  void SetFiles(const std::filesystem::path& folder, const std::string& baseName);
  std::filesystem::path TargetsPath() const;
  std::filesystem::path MagnificationPath() const;

  // Told when the target list changed (the main frame refills its combo) and
  // when the magnification table changed (WM_MAGNIFICATION_CHANGED, refill).
  std::function<void()> onTargetsChanged;
  std::function<void()> onMagnificationChanged;

  // Targets.
  const TargetList& Targets() const { return targets_; }
  // Replaces the list with the file's names; false leaves it untouched.
  bool LoadTargets();
  // Start-up: the file's names, or the built-in names when there is none.
  void LoadTargetsOrBuiltIn();
  // A list equal to the current one changes nothing; otherwise it becomes
  // the list, is written and onTargetsChanged runs.
  void SaveTargets(const TargetList& list);

  // Magnification.
  MagnificationTable& Magnification() { return *magnification_; }
  const MagnificationTable& Magnification() const { return *magnification_; }
  bool LoadMagnification();
  bool SaveMagnificationTable() const;
  // Adds an entry in the first free slot, writes the table and tells; a
  // full table does nothing. False when nothing was added.
  bool AddMagnification(double value, std::u16string_view name);
  // 1 when a used entry has that name, compared without case.
  int MagnificationExists(std::u16string_view name) const;
  bool HasFreeMagnificationEntry() const;
  // The current index (-1 none) and setting it (clamped like a load).
  int32_t CurrentMagnification() const { return magnification_->current; }
  void SetCurrentMagnification(int32_t index);
  // The current entry's calibration value, or 0 without one.
  double CurrentMagnificationValue() const;

 private:
  std::filesystem::path folder_;
  std::string baseName_;
  TargetList targets_;
  std::unique_ptr<MagnificationTable> magnification_;
};

// The one set of lists of the application object.
AppLists& TheAppLists();
