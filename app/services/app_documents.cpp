/*
 * Answers the document questions that need no window: which formats are enabled, which view
 * already shows a file, what the recent-file menu displays and whether a command-line argument is
 * opened. A FileFormatTable takes its flags from the profile in Build, may be changed through
 * Entries() and goes back with Write. CRecentFileListEx stays empty until ReadList, after which
 * Add, Remove and Clear write to the profile at once. The host callbacks and allocator are
 * process-wide state, and the undo callbacks look up the undo history on each call.
 */
#include "app/services/app_documents.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/services/menu_text.h"
#include "app/services/undo_history.h"
#include "platform/pixstore/pixstore.h"
#include "platform/win/utf16.h"

// ---------------------------------------------------------------- formats

bool EqualsNoCaseAscii(const std::string& a, const std::string& b) {
  // Equal sizes let the loop index b by a's length.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded; the bytes of any other UTF-8 letter must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ResolveLinks(const std::string& path) {
  namespace fs = std::filesystem;
  // An empty path names no file and is handed back as it is.
  if (path.empty()) return path;
  std::error_code ec;
  // The error_code overload reports a failure instead of throwing, for example when part of the
  // path does not exist. The fallback works on the text only: "/a/b/../c.ser" becomes "/a/c.ser".
  const fs::path resolved = fs::canonical(path, ec);
  if (!ec) return resolved.string();
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

namespace {
// Takes off a single dot, so ".ser" gives "ser" and "..ser" gives ".ser".
std::string WithoutDot(const std::string& ext) { return !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext; }
}  // namespace

void FileFormatTable::Build(bool astronomy, const PixstoreExtFmt* extTable,
                            const std::function<const PixstoreFmtInfo*(int32_t)>& fmtInfo,
                            const AppProfile& profile) {
  // A rebuild drops flags that were changed in memory and not yet written.
  entries_.clear();
  auto add = [&](FileFormatEntry e) {
    if (entries_.size() >= kFileFormatTableSize) return;
    // Replaces the 1 given in the initialisers below; an extension the profile does not know
    // counts as enabled.
    e.enabled = profile.GetInt("filefmt", e.extension, 1);
    entries_.push_back(std::move(e));
  };
  if (astronomy) {
    add({"ser", "SER", "SER", 1, 0});
    add({"fits", "FITS", "FITS", 1, 0});
    add({"fit", "FITS", "FITS", 1, 0});
  } else {
    add({"zvq", "ZVQ", "ZVQ", 1, 0});
  }
  // An entry with a null extension ends the library's table, and a null table adds nothing.
  for (const PixstoreExtFmt* e = extTable; e && e->extension; ++e) {
    const PixstoreFmtInfo* info = fmtInfo ? fmtInfo(e->id) : nullptr;
    if (!info) continue;
    add({Utf8FromWide(e->extension), Utf8FromWide(info->name), Utf8FromWide(info->description), 1, e->id});
  }
}

void FileFormatTable::Build(bool astronomy, const AppProfile& profile) {
  Build(astronomy, Pixstore_ExtFmt(), [](int32_t id) { return Pixstore_GetFmtInfo(id); }, profile);
}

void FileFormatTable::Write(const AppProfile& profile) const {
  for (const auto& e : entries_) profile.WriteInt("filefmt", e.extension, e.enabled);
}

int32_t FileFormatTable::IsFormatEnabled(const std::string& ext) const {
  const std::string want = WithoutDot(ext);
  for (const auto& e : entries_)
    if (EqualsNoCaseAscii(e.extension, want)) return e.enabled;
  // An extension outside the table counts as disabled, unlike a listed one without a profile
  // value.
  return 0;
}

// Asks for no format record, so it can return the id of an extension that Build leaves out.
int32_t FindFormatByExtension(const PixstoreExtFmt* extTable, const std::string& ext) {
  const std::string want = WithoutDot(ext);
  for (const PixstoreExtFmt* e = extTable; e && e->extension; ++e)
    if (EqualsNoCaseAscii(Utf8FromWide(e->extension), want)) return e->id;
  return 0;
}

int32_t FindFormatByExtension(const std::string& ext) { return FindFormatByExtension(Pixstore_ExtFmt(), ext); }

// ---------------------------------------------------------------- open views

void OpenViewList::Add(CScopeView* view) {
  // The list holds bare pointers and owns no view; a view has to be removed before it is
  // destroyed, since FindByPath hands every pointer it reaches to pathOf.
  if (!view || Contains(view)) return;
  views_.push_back(view);
}

void OpenViewList::Remove(CScopeView* view) { std::erase(views_, view); }

bool OpenViewList::Contains(const CScopeView* view) const {
  return std::find(views_.begin(), views_.end(), view) != views_.end();
}

CScopeView* OpenViewList::FindByPath(const std::string& path,
                                     const std::function<std::string(const CScopeView*)>& pathOf) const {
  // On this system the case of a name matters: only the very same file is
  // the same picture.
  const std::string wanted = ResolveLinks(path);
  for (CScopeView* v : views_) {
    const std::string shown = pathOf(v);
    // A view without a path never matches. Links are resolved anew for each view, so a link
    // changed since the view was opened is seen as it is now.
    if (!shown.empty() && ResolveLinks(shown) == wanted) return v;
  }
  return nullptr;
}

// ---------------------------------------------------------------- host callbacks

namespace {
HostAllocFn g_hostAlloc = nullptr;
HostCallbacks g_hostCallbacks;

int HostRestoreImage(void* view) {
  undo::UndoHistory* h = undo::TheUndoHistory();
  return h ? h->RestoreImage(view) : 0;
}
void HostUndoStep(void* view) {
  if (undo::UndoHistory* h = undo::TheUndoHistory()) h->UndoStep(view);
}
int HostCommitStep(void* view, const char* label, const void* image) {
  undo::UndoHistory* h = undo::TheUndoHistory();
  // A missing undo history gives 0, and a null label is passed on as an empty one.
  return h ? h->CommitStep(view, label ? label : "", image) : 0;
}
}  // namespace

void* HostAlloc(size_t bytes) { return std::malloc(bytes); }
HostAllocFn TheHostAlloc() { return g_hostAlloc; }
void InstallHostAlloc(HostAllocFn fn) { g_hostAlloc = fn; }

HostCallbacks& TheHostCallbacks() { return g_hostCallbacks; }

void InstallStartupHostCallbacks(void* (*openDibAsDocument)(const void* image)) {
  // The slots refreshView and sampleProfileLine are left as they are, because others fill them.
  g_hostCallbacks.restoreImage = &HostRestoreImage;
  g_hostCallbacks.undoStep = &HostUndoStep;
  g_hostCallbacks.commitStep = &HostCommitStep;
  g_hostCallbacks.openDibAsDocument = openDibAsDocument;
}

// ---------------------------------------------------------------- recent files

namespace {
std::string EntryName(int i) { return "File" + std::to_string(i + 1); }
}  // namespace

// From here on entries_ holds exactly kCapacity strings, and each method keeps that size; a free
// place is an empty string.
CRecentFileListEx::CRecentFileListEx(AppProfile profile, int maximum)
    : profile_(std::move(profile)), maximum_(maximum), entries_(kCapacity) {}

void CRecentFileListEx::ReadList() {
  // Clears memory only; stored values past the maximum stay until the next WriteList deletes them.
  for (int i = 0; i < kCapacity; ++i) entries_[size_t(i)] = profile_.GetString(kSection, EntryName(i), "");
  // Places at or past the maximum stay empty.
  for (int i = std::max(maximum_, 0); i < kCapacity; ++i) entries_[size_t(i)].clear();
}

void CRecentFileListEx::WriteList() const {
  for (int i = 0; i < kCapacity; ++i) {
    // Deleting the value of an empty place keeps an old path from returning at the next ReadList.
    if (entries_[size_t(i)].empty())
      profile_.DeleteValue(kSection, EntryName(i));
    else
      profile_.WriteString(kSection, EntryName(i), entries_[size_t(i)]);
  }
}

void CRecentFileListEx::Add(const std::string& path) {
  if (maximum_ <= 0 || path.empty()) return;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const std::string& e) { return e == path; });
  // A new path takes over the last place, so in a full list the oldest entry falls out. A known
  // path is rotated from where it stands: adding C to A, B, C gives C, A, B.
  if (it == entries_.end()) it = entries_.end() - 1;
  std::rotate(entries_.begin(), it, it + 1);
  entries_[0] = path;
  // The rotation can push an entry past the maximum. With a maximum of 4, adding E to A, B, C, D
  // gives E, A, B, C, D, and this call clears the fifth place.
  if (maximum_ < kCapacity) SetMaximum(maximum_);
  WriteList();
}

void CRecentFileListEx::Remove(int index) {
  if (index < 0 || index >= kCapacity) return;
  entries_.erase(entries_.begin() + index);
  // Refills the end, so the size stays kCapacity.
  entries_.emplace_back();
  WriteList();
}

void CRecentFileListEx::SetMaximum(int count) {
  if (count < kCapacity) {
    // A negative count clears from place 0. Raising the maximum later does not bring back what was
    // deleted here.
    for (int i = std::max(count, 0); i < kCapacity; ++i) {
      entries_[size_t(i)].clear();
      profile_.DeleteValue(kSection, EntryName(i));
    }
  }
  maximum_ = count;
}

void CRecentFileListEx::Clear() {
  for (auto& e : entries_) e.clear();
  WriteList();
}

// Gaps are skipped, so a position in the result need not be the index that Remove expects.
std::vector<std::string> CRecentFileListEx::Paths() const {
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (!e.empty()) out.push_back(e);
  return out;
}

std::string CRecentFileListEx::MenuLabel(int index, const std::string& path, const std::string& currentDir) {
  const int n = index + 1;
  // Index 0 gives "&1 ", index 9 gives "1&0 " and index 10 gives "11 " without a mnemonic.
  std::string prefix = n <= 9 ? "&" + std::to_string(n) + " " : n == 10 ? "1&0 " : std::to_string(n) + " ";
  // A file name on disk need not be UTF-8; what the menu shows must be.
  std::string name = ValidUtf8(path);
  if (!currentDir.empty()) {
    std::string dir = ValidUtf8(currentDir);
    // The closing slash keeps "/data/run" from matching "/data/run2/a.ser".
    if (dir.back() != '/') dir += '/';
    if (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0) name = name.substr(dir.size());
  }
  // The display length counts characters: a cut never splits one.
  const size_t limit = size_t(kDisplayLength);
  if (Utf8Length(name) > limit) {
    const size_t slash = name.find_last_of('/');
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t fileLength = Utf8Length(file);
    // The 4 is the length of ".../". A file name of 10 characters leaves 30 - 10 - 4 = 16 for the
    // start of the path; one of 27 or more is shown alone, cut to 30.
    if (fileLength + 4 <= limit)
      name = Utf8Prefix(name, limit - fileLength - 4) + ".../" + file;
    else
      name = Utf8Prefix(file, limit);
  }
  // Escaping comes after the cut, so a doubled '&' does not count towards the limit and is not
  // split.
  return prefix + MenuTextOfName(name, "?");
}

// ---------------------------------------------------------------- command line

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool ShouldOpenCommandLine(const std::vector<std::string>& args, bool astronomy,
                           const std::function<bool(const std::string&)>& libraryKnows) {
  if (args.size() != 1 || args[0].empty()) return false;
  // The library is asked first in both editions; the own extensions decide only when it declines.
  if (libraryKnows && libraryKnows(args[0])) return true;
  const std::string ext = LowerExtension(args[0]);
  if (astronomy) return ext == "ser" || ext == "fit" || ext == "fits";
  return ext == "zvq";
}
