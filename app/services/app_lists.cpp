/*
 * Holds the target names and the magnification table of the running application and reads, checks
 * and writes their two files. SetFiles comes first: until then both paths are empty, loading fails
 * and nothing is saved. Loading goes through ReadWholeFile to a parser that accepts the bytes only
 * when their MD5 digest matches. Saving builds the whole file in memory and hands it to
 * AtomicWriteFile. The used magnification slots are the run from the first slot up to the first
 * empty name, and the counting, adding and selecting code relies on this.
 */
#include "app/services/app_lists.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/services/md5.h"
#include "platform/paths/paths.h"
#include "platform/win/utf16.h"

namespace {

constexpr uint8_t kTargetSignature[16] = {0xE2, 0x14, 0x96, 0xC8, 0xDA, 0x6C, 0xC2, 0x4E,
                                          0xA0, 0xFE, 0xDC, 0x3E, 0x9A, 0x86, 0xC4, 0xEA};

// Neither list is ever near this; a larger file is not one of ours and is
// not read into memory.
constexpr uint64_t kLargestListFile = 64ull << 20;

// Digests data that arrives in pieces. The constructor sets the initial state, so each object
// serves one digest, and End comes last.
struct Md5 {
  Md5Context ctx{};
  Md5() { std::memcpy(ctx.state, kMd5InitialState, sizeof(ctx.state)); }
  void Add(const void* data, size_t size) { Md5Update(&ctx, data, size); }
  void End(uint8_t out[16]) { Md5Final(out, &ctx); }
};

// Puts the value together low byte first, so neither the machine's byte order nor the alignment of
// p matters: 0A 00 00 00 gives 10.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// False for a missing, oversized or unreadable file. An empty file succeeds with no bytes and is
// left to the parsers, which refuse it for its size.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* out) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestListFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->resize(static_cast<size_t>(size));
  // Fails too when the file has become shorter since its size was taken; out may then hold partial
  // data.
  if (size && !in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size))) return false;
  return true;
}

// Windows-1252, the code page the oldest magnification files were written
// in: 0x80..0x9F differ from Latin-1 (0 = unassigned, kept as the byte).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t FromCp1252(uint8_t c) {
  // 0x80 becomes U+20AC, while the unassigned 0x81 falls through and stays U+0081.
  if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80]) return kCp1252High[c - 0x80];
  return c;
}

// Case folding for the name comparison: the alphabets magnification names
// are written in (Latin, Greek, Cyrillic).
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  // The excluded codes inside these ranges are no capitals: 0xD7 is the multiplication sign and
  // 0x3A2 is unassigned.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  // These Cyrillic capitals lie 80 below their small letters: U+0401 becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::u16string_view NameView(const MagnificationEntry& e) {
  // The length limit ends a name that fills its field without a terminator. The view points into
  // the entry and is good only while the entry lives unchanged.
  size_t n = 0;
  while (n < kMagnificationNameLength && e.name[n]) ++n;
  return std::u16string_view(e.name, n);
}

}  // namespace

// ---------------------------------------------------------------- targets

const TargetList& BuiltInTargetNames() {
  static const TargetList names = {u"Sun",     u"Moon",   u"Mercury", u"Venus",   u"Mars",
                                   u"Jupiter", u"Saturn", u"Uranus",  u"Neptune", u"Pluto"};
  return names;
}

bool ParseTargetsFile(const uint8_t* data, size_t size, TargetList* out) {
  // The smallest file is an empty list of 36 bytes: signature, count and digest.
  if (!data || size < 16 + 4 + 16 || std::memcmp(data, kTargetSignature, 16) != 0) return false;
  // Everything between the signature and the digest is the digested body.
  const uint8_t* p = data + 16;
  const uint8_t* end = data + size - 16;
  Md5 md5;
  const uint32_t count = ReadU32(p);
  // The count and the lengths are digested along with the names, in file order, so that the result
  // matches the digest BuildTargetsFile takes over the whole body.
  md5.Add(p, 4);
  p += 4;
  // Each name takes at least its length field: a count the bytes cannot
  // hold is refused before anything is allocated.
  if (uint64_t(count) * 4 > uint64_t(end - p)) return false;
  TargetList list;
  list.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < 4) return false;
    const uint32_t length = ReadU32(p);
    md5.Add(p, 4);
    p += 4;
    // Widened to 64 bits before doubling, since a length of 0x80000000 would wrap to 0 in 32 bits
    // and pass.
    if (uint64_t(length) * 2 > uint64_t(end - p)) return false;
    std::u16string name(length, u'\0');
    for (uint32_t k = 0; k < length; ++k) name[k] = static_cast<char16_t>(p[2 * k] | p[2 * k + 1] << 8);
    md5.Add(p, size_t(length) * 2);
    p += size_t(length) * 2;
    list.push_back(std::move(name));
  }
  // The digest follows the last name directly.
  if (p != end) return false;
  uint8_t digest[16];
  md5.End(digest);
  // Up to this point out is untouched, so a refused file leaves the caller's list as it was.
  if (std::memcmp(digest, end, 16) != 0) return false;
  *out = std::move(list);
  return true;
}

// Mirrors ParseTargetsFile. A list holding only "Sun" takes 16 + 4 + 4 + 6 + 16 = 46 bytes.
std::vector<uint8_t> BuildTargetsFile(const TargetList& list) {
  std::vector<uint8_t> out(kTargetSignature, kTargetSignature + 16);
  PutU32(out, static_cast<uint32_t>(list.size()));
  for (const std::u16string& name : list) {
    // The length counts UTF-16 units, not characters or bytes.
    PutU32(out, static_cast<uint32_t>(name.size()));
    for (char16_t c : name) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  uint8_t digest[16];
  // The digest leaves out the signature, as the parser does.
  Md5Digest(out.data() + 16, out.size() - 16, digest);
  out.insert(out.end(), digest, digest + 16);
  return out;
}

bool ReadTargetsFile(const std::filesystem::path& path, TargetList* out) {
  std::vector<uint8_t> bytes;
  return ReadWholeFile(path, &bytes) && ParseTargetsFile(bytes.data(), bytes.size(), out);
}

bool WriteTargetsFile(const std::filesystem::path& path, const TargetList& list) {
  const std::vector<uint8_t> bytes = BuildTargetsFile(list);
  return paths::AtomicWriteFile(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- magnification

void ClearMagnificationTable(MagnificationTable* table) {
  std::memset(table->entries, 0, sizeof(table->entries));
  // -1 stands for no magnification selected.
  table->current = -1;
}

// Stops at the first empty name, so entries behind a gap are not counted.
int UsedMagnificationCount(const MagnificationTable& table) {
  int n = 0;
  while (n < kMagnificationSlots && table.entries[n].name[0]) ++n;
  return n;
}

void ClampMagnificationIndex(MagnificationTable* table) {
  const int n = UsedMagnificationCount(*table);
  // With no used slot the index is left as it is; CurrentMagnificationValue checks the slot's name
  // for that case.
  if (n <= 0) return;
  if (table->current < 0) table->current = -1;
  // With 3 used slots an index of 7 becomes 2.
  if (table->current >= n) table->current = n - 1;
}

std::string MagnificationName(const MagnificationEntry& entry) { return Utf8FromWide(NameView(entry)); }

void SetMagnificationName(MagnificationEntry* entry, std::u16string_view name) {
  // Zeroing the whole field leaves no rest of a longer earlier name, which BuildMagnificationFile
  // would write out too. The cut one unit short of the field keeps a terminator.
  std::memset(entry->name, 0, sizeof(entry->name));
  const size_t n = std::min<size_t>(name.size(), kMagnificationNameLength - 1);
  std::copy_n(name.data(), n, entry->name);
}

// Free slots give empty strings, so a position in the result is also the slot index.
std::vector<std::string> MagnificationNames(const MagnificationTable& table) {
  std::vector<std::string> names;
  names.reserve(kMagnificationSlots);
  for (const MagnificationEntry& e : table.entries) names.push_back(MagnificationName(e));
  return names;
}

std::vector<MagnificationSlot> MagnificationSlots(const MagnificationTable& table) {
  std::vector<MagnificationSlot> slots;
  slots.reserve(kMagnificationSlots);
  for (const MagnificationEntry& e : table.entries) slots.push_back({MagnificationName(e), e.value});
  return slots;
}

// The file size alone selects the layout: entries, a 4-byte current index, then the digest.
// Entries of 72 bytes hold a UTF-16 name and a double, those of 68 the same name and a 32-bit
// integer, those of 36 a narrow name and a 32-bit integer. The table is cleared first, so a
// refused file leaves it empty.
bool ParseMagnificationFile(const uint8_t* data, size_t size, MagnificationTable* table) {
  ClearMagnificationTable(table);
  if (!data) return false;
  size_t entryBytes = 0, entrySize = 0, entries = 0;
  if (size == kMagnFileSize) {
    entries = kMagnificationSlots, entrySize = 72;
  } else if (size == kMagnFileSizeInt) {
    entries = kMagnificationSlots, entrySize = 68;
  } else if (size == kMagnFileSizeOldest) {
    entries = 20, entrySize = 36;
  } else {
    return false;
  }
  entryBytes = entries * entrySize;
  uint8_t digest[16];
  // Covers the entries and the index. In the oldest layout that is 20 * 36 + 4 = 724 bytes, with
  // the digest right behind them.
  Md5Digest(data, entryBytes + 4, digest);
  if (std::memcmp(digest, data + entryBytes + 4, 16) != 0) return false;
  const int32_t index = static_cast<int32_t>(ReadU32(data + entryBytes));

  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = data + i * entrySize;
    MagnificationEntry& slot = table->entries[i];
    if (entrySize == 36) {
      // Narrow names in the old code page; a name that fills its field has
      // no terminator and ends at the field.
      for (int k = 0; k < kMagnificationNameLength - 1 && e[k]; ++k) slot.name[k] = FromCp1252(e[k]);
    } else {
      // The last unit of the field is never copied; as the table was cleared, each name ends in a
      // zero.
      for (int k = 0; k < kMagnificationNameLength - 1; ++k) {
        const char16_t c = static_cast<char16_t>(e[2 * k] | e[2 * k + 1] << 8);
        if (!c) break;
        slot.name[k] = c;
      }
    }
    if (entrySize == 72) {
      // Copied as bytes because the position in the buffer need not be aligned for a double.
      std::memcpy(&slot.value, e + 64, 8);
    } else {
      slot.value = static_cast<double>(static_cast<int32_t>(ReadU32(e + (entrySize == 68 ? 64 : 32))));
    }
    // The older layouts are copied up to their first free slot; the current
    // one is taken as it stands.
    if (entrySize != 72 && !slot.name[0]) {
      // Also wipes the value just read for this slot, so a free slot carries no number.
      std::memset(&table->entries[i], 0, sizeof(MagnificationEntry) * (kMagnificationSlots - i));
      break;
    }
  }
  table->current = index;
  // Has to follow the loop, because the limit is the number of slots filled there.
  ClampMagnificationIndex(table);
  return true;
}

// Writes the 72-byte layout whatever layout was loaded, so a table from an older file changes
// format with its first save.
std::vector<uint8_t> BuildMagnificationFile(const MagnificationTable& table) {
  std::vector<uint8_t> out;
  out.reserve(kMagnFileSize);
  for (const MagnificationEntry& e : table.entries) {
    for (char16_t c : e.name) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
    uint8_t value[8];
    std::memcpy(value, &e.value, 8);
    out.insert(out.end(), value, value + 8);
  }
  // An index of -1 is stored as FF FF FF FF and turns back into -1 through the signed cast in
  // ParseMagnificationFile.
  PutU32(out, static_cast<uint32_t>(table.current));
  uint8_t digest[16];
  Md5Digest(out.data(), out.size(), digest);
  out.insert(out.end(), digest, digest + 16);
  return out;
}

bool LoadMagnificationTable(MagnificationTable* table, const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    // An unreadable file empties the table, just as a refused one does.
    ClearMagnificationTable(table);
    return false;
  }
  return ParseMagnificationFile(bytes.data(), bytes.size(), table);
}

bool WriteMagnificationFile(const MagnificationTable& table, const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = BuildMagnificationFile(table);
  return paths::AtomicWriteFile(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- AppLists

AppLists::AppLists() : magnification_(std::make_unique<MagnificationTable>()) {
  ClearMagnificationTable(magnification_.get());
}

// Only stores the names; loading is a separate call.
void AppLists::SetFiles(const std::filesystem::path& folder, const std::string& baseName) {
  folder_ = folder;
  baseName_ = baseName;
}

std::filesystem::path AppLists::TargetsPath() const {
  // An empty path tells the callers that there is no file to load or save.
  if (folder_.empty() || baseName_.empty()) return {};
  return folder_ / (baseName_ + ".tgt");
}

std::filesystem::path AppLists::MagnificationPath() const {
  if (folder_.empty() || baseName_.empty()) return {};
  return folder_ / (baseName_ + ".magn");
}

bool AppLists::LoadTargets() {
  const std::filesystem::path path = TargetsPath();
  if (path.empty()) return false;
  TargetList list;
  // Read into a local list, so a failure keeps the present targets; LoadMagnification, by
  // contrast, empties its table.
  if (!ReadTargetsFile(path, &list)) return false;
  targets_ = std::move(list);
  return true;
}

void AppLists::LoadTargetsOrBuiltIn() {
  if (!LoadTargets()) targets_ = BuiltInTargetNames();
}

void AppLists::SaveTargets(const TargetList& list) {
  // An unchanged list is neither written nor reported.
  if (list == targets_) return;
  targets_ = list;
  // The list in memory is already replaced and the callback follows whether or not a file was
  // written.
  if (const std::filesystem::path path = TargetsPath(); !path.empty()) WriteTargetsFile(path, targets_);
  if (onTargetsChanged) onTargetsChanged();
}

bool AppLists::LoadMagnification() {
  const std::filesystem::path path = MagnificationPath();
  if (path.empty()) {
    ClearMagnificationTable(magnification_.get());
    return false;
  }
  return LoadMagnificationTable(magnification_.get(), path);
}

bool AppLists::SaveMagnificationTable() const {
  const std::filesystem::path path = MagnificationPath();
  return !path.empty() && WriteMagnificationFile(*magnification_, path);
}

bool AppLists::AddMagnification(double value, std::u16string_view name) {
  // The number of used slots is also the index of the first free one.
  const int n = UsedMagnificationCount(*magnification_);
  // An empty name is refused because the slot would still read as free.
  if (n >= kMagnificationSlots || name.empty()) return false;
  SetMagnificationName(&magnification_->entries[n], name);
  magnification_->entries[n].value = value;
  SaveMagnificationTable();
  // Called last, so a listener finds the new entry complete. The true below says that the table
  // took the entry, not that the file was written.
  if (onMagnificationChanged) onMagnificationChanged();
  return true;
}

// Compares whole names after folding, so "PLAN 10x" matches "Plan 10X". AddMagnification does not
// look for duplicates itself, so a caller that wants none asks here first.
int AppLists::MagnificationExists(std::u16string_view name) const {
  const int n = UsedMagnificationCount(*magnification_);
  for (int i = 0; i < n; ++i) {
    const std::u16string_view have = NameView(magnification_->entries[i]);
    if (have.size() == name.size() &&
        std::equal(have.begin(), have.end(), name.begin(), [](char16_t a, char16_t b) { return Fold(a) == Fold(b); }))
      return 1;
  }
  return 0;
}

bool AppLists::HasFreeMagnificationEntry() const {
  return UsedMagnificationCount(*magnification_) < kMagnificationSlots;
}

void AppLists::SetCurrentMagnification(int32_t index) {
  const int n = UsedMagnificationCount(*magnification_);
  // An index outside the used slots deselects, while ClampMagnificationIndex moves one that is too
  // high to the last used slot. The choice reaches the file only with the next
  // SaveMagnificationTable.
  magnification_->current = index >= 0 && index < n ? index : -1;
}

double AppLists::CurrentMagnificationValue() const {
  const int32_t i = magnification_->current;
  // 0 means that no used slot is selected.
  if (i < 0 || i >= kMagnificationSlots || !magnification_->entries[i].name[0]) return 0;
  return magnification_->entries[i].value;
}

AppLists& TheAppLists() {
  // Created at the first call and shared by all callers, so paths and callbacks set on it hold for
  // the whole process.
  static AppLists lists;
  return lists;
}
