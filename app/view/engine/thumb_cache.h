#pragma once
// The on-disk thumbnail cache: one entry file per source file, named by the
// MD5 digest of the source's path as UTF-16LE, under
// $XDG_CACHE_HOME/<company>/cache/<2 hex>/<30 hex>.
//
// Entry layout (little-endian):
//   0     520  source path, UTF-16LE, zero-terminated (at most 259 units)
//   520    40  BITMAPINFOHEADER of the large thumbnail (biXPelsPerMeter,
//              biYPelsPerMeter, biClrUsed: source width, height, bit count)
//   560   ...  its 24-bit rows, then the small thumbnail's header and rows
//   end-16 16  the source's modification time (ns since the epoch, i64) and
//              size in bytes (i64) when the entry was made
// An entry is valid only when the trailer equals the source's time and size
// now: a file replaced by an older one must not keep the newer thumbnails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/view/engine/thumb_image.h"

inline constexpr size_t kCachePathBytes = 520;
inline constexpr size_t kCacheTrailerBytes = 16;

// Modification time and size of a source file.
struct SourceStamp {
  int64_t mtimeNs = 0;
  int64_t size = 0;
  bool operator==(const SourceStamp&) const = default;
};

// The stamp of an open regular file (fstat); nullopt when it is not one.
std::optional<SourceStamp> StampOfFd(int fd);

// The cache folder for a company: CacheHome()/<company>/cache.
std::filesystem::path ThumbCacheFolder(const std::string& company);

// The path as the entry stores it: UTF-16 of a UTF-8 path; nullopt when the
// path is not valid UTF-8, is empty or longer than 259 units.
std::optional<std::u16string> CachePathUnits(const std::string& path);

// "xx/<30 hex>" of a path, nullopt when the path gets no entry.
std::optional<std::string> CacheEntryName(const std::string& path);

// Whether the file lies on a local, non-removable file system (not NFS, SMB,
// FUSE, 9p or optical media, and not on a removable block device).
bool IsCacheableFileSystem(const std::string& path);

// The bytes of an entry for `path` with `stamp`; empty when the path gets no
// entry or either thumbnail is missing.
std::vector<uint8_t> EncodeCacheEntry(const std::string& path, const SourceStamp& stamp, const ThumbPair& thumbs);

// Reads an entry's bytes; the thumbnails when it is whole and made for this
// path and stamp, nullopt when it must be discarded.
std::optional<ThumbPair> DecodeCacheEntry(const uint8_t* data, size_t size, const std::string& path,
                                          const SourceStamp& stamp);

// The path stored in an entry's first 520 bytes (UTF-8), nullopt when fewer
// bytes are there, the text has no terminator or is not valid UTF-16.
std::optional<std::string> CacheEntryStoredPath(const uint8_t* data, size_t size);

class ThumbCache {
 public:
  explicit ThumbCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& Folder() const { return folder_; }

  // Creates the folder; false when it cannot be made.
  bool Prepare() const;

  // The cached thumbnails of `path` made from a source with `stamp`. An
  // entry that does not match is deleted.
  std::optional<ThumbPair> Read(const std::string& path, const SourceStamp& stamp) const;
  // Writes an entry (temporary file renamed over the entry). Only for paths
  // that get one on a cacheable file system, with both thumbnails.
  bool Write(const std::string& path, const SourceStamp& stamp, const ThumbPair& thumbs) const;
  void Remove(const std::string& path) const;

  // The spot check of one subfolder (0..255): entries shorter than the path
  // field or whose stored path no longer exists are deleted. Returns how many.
  int SpotCheck(int subfolder) const;
  // Deletes every entry of the 256 subfolders; the folders stay.
  void Clear() const;

  std::filesystem::path EntryPath(const std::string& path) const;

 private:
  std::filesystem::path folder_;
};
