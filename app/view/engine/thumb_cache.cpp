/*
 * Keeps pairs of thumbnails on disk and hands them back while the source's path, time and size
 * still match. A path leads to its entry file through CachePathUnits, CacheEntryName and
 * EntryPath; Write encodes a pair into that file, and Read decodes it after comparing the stored
 * path and stamp. The object holds only the folder, so the entry files are the state shared
 * between calls. Entries are disposable: Read deletes one it cannot use, and SpotCheck drops those
 * whose source path no longer resolves.
 */
#include "app/view/engine/thumb_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/services/md5.h"
#include "app/view/engine/fd_read.h"
#include "platform/paths/paths.h"
#include "platform/win/utf16.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeaderBytes = 40;
// The 520-byte path field holds 260 UTF-16 units, and one is reserved for the terminating zero.
constexpr size_t kMaxPathUnits = 259;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

// Writes exactly 40 bytes, which ReadThumb takes apart by fixed offsets: width at 4, height at 8,
// source width, height and bit count at 24, 28 and 32. A field moved here must move there too, or
// entries stop decoding.
void PutHeader(std::vector<uint8_t>& out, int width, int height, const ThumbPair& t) {
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));
  out.push_back(1);  // planes
  out.push_back(0);
  out.push_back(24);  // bit count
  out.push_back(0);
  Put32(out, 0);  // BI_RGB
  Put32(out, 0);  // size image
  Put32(out, uint32_t(t.sourceWidth));
  Put32(out, uint32_t(t.sourceHeight));
  Put32(out, uint32_t(t.sourceBits));
  Put32(out, 0);
}

// One header and its rows at `pos`; false when anything is off.
bool ReadThumb(const uint8_t* data, size_t size, size_t& pos, int box, std::vector<uint8_t>& rows, int& w, int& h,
               int* srcW, int* srcH, int* srcBits) {
  // Needs pos <= size, or the unsigned subtraction wraps. DecodeCacheEntry's minimum size ensures
  // this for the first header, and the row check below for the second.
  if (size - pos < kHeaderBytes) return false;
  const uint8_t* hd = data + pos;
  const int32_t width = int32_t(Get32(hd + 4)), height = int32_t(Get32(hd + 8));
  const uint16_t planes = uint16_t(hd[12] | hd[13] << 8), bits = uint16_t(hd[14] | hd[15] << 8);
  if (Get32(hd) != 40 || planes != 1 || bits != 24 || Get32(hd + 16) != 0) return false;
  // Stored values are read as signed, so 0xFFFFFFFF becomes -1 and fails here. The box limit also
  // bounds the copy below: at most 96 rows of 288 bytes, 27648 in total.
  if (width < 1 || width > box || height < 1 || height > box) return false;
  pos += kHeaderBytes;
  const uint64_t bytes = DibStride(width, 24) * uint64_t(height);
  if (size - pos < bytes) return false;
  rows.assign(data + pos, data + pos + bytes);
  pos += size_t(bytes);
  w = width;
  h = height;
  // Both headers carry the same source fields, so the caller passes null for the second one.
  if (srcW) *srcW = int32_t(Get32(hd + 24));
  if (srcH) *srcH = int32_t(Get32(hd + 28));
  if (srcBits) *srcBits = int32_t(Get32(hd + 32));
  return true;
}

bool ReadWholeFile(const fs::path& p, std::vector<uint8_t>& out, size_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer when a FIFO has this name; the fstat then
  // rejects it. Type and size are taken from the descriptor, so they describe the file that is
  // read even if the name is replaced meanwhile.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) {
    ::close(fd);
    return false;
  }
  out.resize(size_t(st.st_size));
  ReadFdInto(fd, out);
  ::close(fd);
  return true;
}

// The largest entry there can be: path, two headers, two full boxes of rows, trailer.
constexpr size_t kMaxEntryBytes =
    kCachePathBytes + 2 * kHeaderBytes + 96 * ((96 * 24 + 31) / 32 * 4) + 32 * ((32 * 24 + 31) / 32 * 4) + kCacheTrailerBytes;

}  // namespace

std::optional<SourceStamp> StampOfFd(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  SourceStamp s;
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.size = int64_t(st.st_size);
  return s;
}

fs::path ThumbCacheFolder(const std::string& company) { return paths::CacheHome() / company / "cache"; }

std::optional<std::u16string> CachePathUnits(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::u16string wide = WideFromUtf8(path);
  // Malformed UTF-8 comes back changed: such a name gets no entry.
  if (wide.size() > kMaxPathUnits || Utf8FromWide(wide) != path) return std::nullopt;
  // A zero inside the path would act as the terminator in the entry, and the path read back would
  // be cut short.
  if (wide.find(u'\0') != std::u16string::npos) return std::nullopt;
  return wide;
}

// Hashes the units low byte first and without a terminator, so "/a" goes in as 2F 00 61 00. The
// first digest byte becomes the subfolder, the other 15 the file name. SpotCheck and Clear rebuild
// the subfolder names with the same two-digit lower-case format, so the two must agree.
std::optional<std::string> CacheEntryName(const std::string& path) {
  const auto wide = CachePathUnits(path);
  if (!wide) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(wide->size() * 2);
  for (char16_t c : *wide) {
    bytes.push_back(uint8_t(c & 0xff));
    bytes.push_back(uint8_t(c >> 8));
  }
  uint8_t digest[16];
  Md5Digest(bytes.data(), bytes.size(), digest);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%02x/", digest[0]);
  std::string name = hex;
  for (int i = 1; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    name += hex;
  }
  return name;
}

bool IsCacheableFileSystem(const std::string& path) {
  struct statfs sf{};
  if (::statfs(path.c_str(), &sf) != 0) return false;
  // The field's type varies by platform and can be signed; the cast lets values with the top bit
  // set, such as 0xFF534D42, match their case.
  switch (uint32_t(sf.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
    case 0x01021997u:  // 9p
    case 0x9660u:      // ISO 9660
    case 0x15013346u:  // UDF
    case 0x73757245u:  // Coda
    case 0x5346414Fu:  // AFS
    case 0x00C36400u:  // Ceph
      return false;
    default:
      break;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  // A block device says whether it is removable; a partition asks its disk.
  char sys[96];
  std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
  std::error_code ec;
  const fs::path dev = fs::canonical(sys, ec);
  if (ec) return true;  // no block device behind it (tmpfs, overlay): local
  // For a partition such as 8:1 the link resolves to a folder like .../sda/sda1, which has no
  // "removable" file, so the read fails and the parent's, sda/removable, decides. If neither can
  // be read, the device counts as fixed.
  for (const fs::path& p : {dev / "removable", dev.parent_path() / "removable"}) {
    std::ifstream in(p);
    int flag = 0;
    if (in >> flag) return flag == 0;
  }
  return true;
}

std::vector<uint8_t> EncodeCacheEntry(const std::string& path, const SourceStamp& stamp, const ThumbPair& t) {
  const auto wide = CachePathUnits(path);
  if (!wide || t.large.empty() || t.small.empty()) return {};
  // Rows are stored without a length of their own: the reader computes it from width and height,
  // so a vector of another size would shift whatever follows it.
  if (t.large.size() != DibStride(t.largeWidth, 24) * uint64_t(t.largeHeight) ||
      t.small.size() != DibStride(t.smallWidth, 24) * uint64_t(t.smallHeight))
    return {};
  std::vector<uint8_t> out;
  out.reserve(kCachePathBytes + 2 * kHeaderBytes + t.large.size() + t.small.size() + kCacheTrailerBytes);
  for (char16_t c : *wide) {
    out.push_back(uint8_t(c & 0xff));
    out.push_back(uint8_t(c >> 8));
  }
  // CachePathUnits allows at most 518 bytes, so this only pads, and at least one zero unit follows
  // the path.
  out.resize(kCachePathBytes, 0);
  PutHeader(out, t.largeWidth, t.largeHeight, t);
  out.insert(out.end(), t.large.begin(), t.large.end());
  PutHeader(out, t.smallWidth, t.smallHeight, t);
  out.insert(out.end(), t.small.begin(), t.small.end());
  Put64(out, uint64_t(stamp.mtimeNs));
  Put64(out, uint64_t(stamp.size));
  return out;
}

std::optional<std::string> CacheEntryStoredPath(const uint8_t* data, size_t size) {
  if (!data || size < kCachePathBytes) return std::nullopt;
  std::u16string wide;
  // Stops at the first zero unit and ignores the padding after it. Running through all 260 units
  // without finding one means the field is not a path, and the function ends with nullopt.
  for (size_t i = 0; i + 1 < kCachePathBytes; i += 2) {
    const char16_t c = char16_t(data[i] | data[i + 1] << 8);
    if (c == 0) {
      if (wide.empty()) return std::nullopt;
      std::string utf8 = Utf8FromWide(wide);
      // Unpaired surrogates come back changed: not a path we ever wrote.
      if (WideFromUtf8(utf8) != wide) return std::nullopt;
      return utf8;
    }
    wide.push_back(c);
  }
  return std::nullopt;
}

std::optional<ThumbPair> DecodeCacheEntry(const uint8_t* data, size_t size, const std::string& path,
                                          const SourceStamp& stamp) {
  if (!data || size < kCachePathBytes + 2 * kHeaderBytes + kCacheTrailerBytes) return std::nullopt;
  const uint8_t* trailer = data + size - kCacheTrailerBytes;
  // Compared for equality rather than order, and before the path and rows are decoded, so a stale
  // entry is turned down early.
  if (int64_t(Get64(trailer)) != stamp.mtimeNs || int64_t(Get64(trailer + 8)) != stamp.size) return std::nullopt;
  const auto stored = CacheEntryStoredPath(data, size);
  // The file name is only a digest; the stored path confirms that the entry belongs to this
  // source.
  if (!stored || *stored != path) return std::nullopt;
  ThumbPair t;
  // Leaving the trailer out of the size given to ReadThumb keeps rows from reaching into it.
  const size_t body = size - kCacheTrailerBytes;
  size_t pos = kCachePathBytes;
  if (!ReadThumb(data, body, pos, kLargeThumbBox, t.large, t.largeWidth, t.largeHeight, &t.sourceWidth,
                 &t.sourceHeight, &t.sourceBits))
    return std::nullopt;
  if (!ReadThumb(data, body, pos, kSmallThumbBox, t.small, t.smallWidth, t.smallHeight, nullptr, nullptr, nullptr))
    return std::nullopt;
  // The two thumbnails must end exactly where the trailer starts; surplus bytes make the entry
  // invalid.
  if (pos != body) return std::nullopt;
  return t;
}

bool ThumbCache::Prepare() const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // create_directories returns false for a folder that already exists, so the result comes from
  // this test instead.
  return fs::is_directory(folder_, ec);
}

// An empty result means the path gets no entry; Read, Write and Remove check for it before
// touching the disk.
fs::path ThumbCache::EntryPath(const std::string& path) const {
  const auto name = CacheEntryName(path);
  return name ? folder_ / *name : fs::path();
}

std::optional<ThumbPair> ThumbCache::Read(const std::string& path, const SourceStamp& stamp) const {
  const fs::path entry = EntryPath(path);
  if (entry.empty()) return std::nullopt;
  std::vector<uint8_t> bytes;
  // The limit works out at 520 + 80 + 27648 + 3072 + 16 = 31336 bytes. A missing entry also ends
  // up here, as an ordinary miss; symlink_status below looks at a link itself, so a dangling one
  // is removed too.
  if (!ReadWholeFile(entry, bytes, kMaxEntryBytes)) {
    std::error_code ec;
    // A directory, FIFO or oversized file where an entry belongs is junk.
    if (fs::exists(fs::symlink_status(entry, ec))) fs::remove_all(entry, ec);
    return std::nullopt;
  }
  auto thumbs = DecodeCacheEntry(bytes.data(), bytes.size(), path, stamp);
  if (!thumbs) ::unlink(entry.c_str());
  return thumbs;
}

bool ThumbCache::Write(const std::string& path, const SourceStamp& stamp, const ThumbPair& thumbs) const {
  const fs::path entry = EntryPath(path);
  if (entry.empty() || !IsCacheableFileSystem(path)) return false;
  const std::vector<uint8_t> bytes = EncodeCacheEntry(path, stamp, thumbs);
  if (bytes.empty()) return false;
  std::error_code ec;
  // Creates the two-digit subfolder on first use. The error is not examined, because without the
  // folder the temporary file cannot be created and Write returns false there.
  fs::create_directories(entry.parent_path(), ec);
  // Written beside the entry and renamed over it, so a reader never sees a
  // half-written one. Not flushed to disk: a cache entry torn by a crash is
  // found invalid by its reader and made again.
  std::string temp = entry.string() + ".XXXXXX";
  // mkostemp replaces the X's inside temp with the name it chose, which the rename and unlink
  // below rely on. Being in the entry's own folder keeps the rename within one file system.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the data, so the loop goes on from what was accepted.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // close comes first in the condition so that it runs after a short write as well; its result
  // counts because a write error may be reported only then.
  const bool ok = ::close(fd) == 0 && done == bytes.size();
  if (!ok || ::rename(temp.c_str(), entry.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void ThumbCache::Remove(const std::string& path) const {
  const fs::path entry = EntryPath(path);
  if (!entry.empty()) ::unlink(entry.c_str());
}

int ThumbCache::SpotCheck(int subfolder) const {
  char name[8];
  // Only the low eight bits count, so 256 means subfolder 00 again.
  std::snprintf(name, sizeof name, "%02x", subfolder & 0xff);
  std::error_code ec;
  int removed = 0;
  std::vector<fs::path> doomed;
  for (const auto& e : fs::directory_iterator(folder_ / name, ec)) {
    std::vector<uint8_t> head;
    const bool read = ReadWholeFile(e.path(), head, kMaxEntryBytes);
    const auto stored = read ? CacheEntryStoredPath(head.data(), head.size()) : std::nullopt;
    struct stat st{};
    // The stamp is not compared here: an entry for a changed source stays until Read meets it.
    if (!stored || ::stat(stored->c_str(), &st) != 0) doomed.push_back(e.path());
  }
  // Removal waits until the listing is finished, since changing a folder during iteration leaves
  // it unspecified whether the iterator notices. Clear does the same.
  for (const auto& p : doomed)
    if (fs::remove_all(p, ec) > 0) ++removed;
  return removed;
}

void ThumbCache::Clear() const {
  for (int i = 0; i < 256; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "%02x", i);
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder_ / name, ec)) entries.push_back(e.path());
    for (const auto& p : entries) fs::remove_all(p, ec);
  }
}
