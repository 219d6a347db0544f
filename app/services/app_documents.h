#pragma once
// The application's side of documents that needs no window: the table of
// file formats, the list of open image views, the host callbacks and
// allocator the engines call back, the recent-file list and the rule for a
// file named on the command line. No wx here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/services/app_profile.h"

struct PixstoreExtFmt;
struct PixstoreFmtInfo;
class CScopeView;

// ---------------------------------------------------------------- formats

struct FileFormatEntry {
  std::string extension;    // without the dot, in the case the source gives
  std::string formatName;   // format column, File Open filter
  std::string description;  // third column of the preferences
  int32_t enabled = 1;      // profile filefmt/<extension>
  int32_t formatId = 0;     // the image-file library's id; 0 for the own formats
};

inline constexpr size_t kFileFormatTableSize = 128;

class FileFormatTable {
 public:
  // Own formats first (astronomy: ser, fits, fit; microscopy: zvq), then
  // every entry of the image-file library's extension table whose format id
  // has a record. Entries past the 128th are left out. The enabled flags are
  // read from the profile (default 1).
  void Build(bool astronomy, const PixstoreExtFmt* extTable,
             const std::function<const PixstoreFmtInfo*(int32_t)>& fmtInfo, const AppProfile& profile);
  // The same from the image-file library itself.
  void Build(bool astronomy, const AppProfile& profile);

  // filefmt/<extension> = enabled for every entry (exit).
  void Write(const AppProfile& profile) const;

  // The enabled flag of the first entry whose extension equals `ext`
  // without case (a leading dot is ignored); 0 when none.
  int32_t IsFormatEnabled(const std::string& ext) const;

  const std::vector<FileFormatEntry>& Entries() const { return entries_; }
  std::vector<FileFormatEntry>& Entries() { return entries_; }

 private:
  std::vector<FileFormatEntry> entries_;
};

// The format id of the first extension-table entry equal to `ext` without
// case (with or without a leading dot); 0 when none.
int32_t FindFormatByExtension(const PixstoreExtFmt* extTable, const std::string& ext);
int32_t FindFormatByExtension(const std::string& ext);

bool EqualsNoCaseAscii(const std::string& a, const std::string& b);

// The file a path names: absolute, with every symbolic link on the way
// resolved, so a link to an open picture is known as that picture. A path
// that does not (yet) exist is made absolute and normal and kept otherwise.
std::string ResolveLinks(const std::string& path);

// ---------------------------------------------------------------- open views

// The ordered list of open image views (kinds 0 and 3).
class OpenViewList {
 public:
  // At the end, never twice.
  void Add(CScopeView* view);
  // Every occurrence; the others keep their order.
  void Remove(CScopeView* view);
  bool Contains(const CScopeView* view) const;
  // The first view that shows the file `path` names: both paths with their
  // symbolic links resolved, compared exactly (A.png and a.png are two
  // files). Null when none.
  CScopeView* FindByPath(const std::string& path,
                         const std::function<std::string(const CScopeView*)>& pathOf) const;
  const std::vector<CScopeView*>& Views() const { return views_; }
  std::vector<CScopeView*> Copy() const { return views_; }

 private:
  std::vector<CScopeView*> views_;
};

// ---------------------------------------------------------------- host callbacks

// The allocator every engine returns images and result arrays with; the
// receiver frees them with free().
void* HostAlloc(size_t bytes);
using HostAllocFn = void* (*)(size_t);
HostAllocFn TheHostAlloc();
void InstallHostAlloc(HostAllocFn fn);

// The callbacks the processing and layer libraries call back. Slots 0, 1, 2
// and 5 are installed at start-up, 3 by each processing dialog, 4 by each
// view's initial update.
struct HostCallbacks {
  int (*restoreImage)(void* view) = nullptr;                                    // 0
  void (*undoStep)(void* view) = nullptr;                                       // 1
  int (*commitStep)(void* view, const char* label, const void* image) = nullptr;  // 2
  void (*refreshView)(void* view) = nullptr;                                    // 3
  int (*sampleProfileLine)(void* view, void* samples) = nullptr;                // 4
  void* (*openDibAsDocument)(const void* image) = nullptr;                      // 5
};
HostCallbacks& TheHostCallbacks();

// Installs the start-up slots: the undo service's RestoreImage, UndoStep and
// CommitStep, and the given opener.
void InstallStartupHostCallbacks(void* (*openDibAsDocument)(const void* image));

// ---------------------------------------------------------------- recent files

// The recent-file list: 8 places stored as "Recent File List"/File1..File8,
// of which the first `maximum` (Settings/MaxRecentFiles, 0..16) are used.
class CRecentFileListEx {
 public:
  static constexpr int kCapacity = 8;
  static constexpr const char* kSection = "Recent File List";
  static constexpr const char* kEntryFormat = "File%d";
  static constexpr int kDisplayLength = 30;

  CRecentFileListEx(AppProfile profile, int maximum);

  void ReadList();
  void WriteList() const;

  // Puts `path` first (the same path, compared exactly, moves up). Nothing
  // with a maximum of 0 or less.
  void Add(const std::string& path);
  void Remove(int index);
  // Empties the places from `count` on, in memory and in the store.
  void SetMaximum(int count);
  int Maximum() const { return maximum_; }
  void Clear();

  int Size() const { return kCapacity; }
  const std::string& operator[](int i) const { return entries_[static_cast<size_t>(i)]; }
  std::vector<std::string> Paths() const;  // the non-empty entries in order

  // A menu label: "&1 " .. "&9 ", "1&0 ", then "%d "; the name relative to
  // `currentDir` when inside it, cut to the display length, '&' doubled.
  static std::string MenuLabel(int index, const std::string& path, const std::string& currentDir);

 private:
  AppProfile profile_;
  int maximum_;
  std::vector<std::string> entries_;
};

// ---------------------------------------------------------------- command line

// Whether the one command-line argument is to be opened: the image-file
// library knows its extension, or it matches "*.ser", "*.fit", "*.fits"
// (astronomy) or "*.zvq" (microscopy), without case. Two or more arguments,
// or none, open nothing.
bool ShouldOpenCommandLine(const std::vector<std::string>& args, bool astronomy,
                           const std::function<bool(const std::string&)>& libraryKnows);

// The extension of a path (after the last dot of its file name), lower case.
std::string LowerExtension(const std::string& path);
