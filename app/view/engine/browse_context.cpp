#include "app/view/engine/browse_context.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <cstdlib>
#include <set>

#include "app/view/engine/fd_read.h"
#include "app/view/engine/fits_file.h"
#include "app/view/engine/jpeg_preview.h"
#include "app/view/engine/ser_file.h"
#include "app/view/engine/zvq_file.h"
#include "platform/pixstore/pixstore.h"

namespace {

bool EqualNoCaseAscii(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

int64_t MtimeNs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

// Reads the whole open file into memory; a file larger than a thumbnail is
// worth is not read at all.
bool ReadFd(int fd, int64_t size, std::vector<uint8_t>& out) {
  if (size < 0 || uint64_t(size) > kThumbnailSourceLimit) return false;
  out.resize(size_t(size));
  ReadFdInto(fd, out);
  return true;
}

// Whether the file system of `path` may hold cache entries; asked once per device.
bool CacheableDevice(dev_t dev, const std::string& path) {
  thread_local std::map<dev_t, bool> known;
  const auto it = known.find(dev);
  if (it != known.end()) return it->second;
  const bool ok = IsCacheableFileSystem(path);
  known.emplace(dev, ok);
  return ok;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

DecodedSource DecodeSource(const std::string& source, bool astronomy, const ThumbCache* cache) {
  DecodedSource out;
  // Without blocking: opening a FIFO for reading would wait for a writer.
  Fd f;
  f.fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (f.fd < 0) return out;
  struct stat st{};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return out;
  out.opened = true;
  out.stamp = *StampOfFd(f.fd);
  const bool cacheable = cache && CacheableDevice(st.st_dev, source);
  if (cacheable) {
    if (auto thumbs = cache->Read(source, out.stamp)) {
      out.thumbs = std::move(*thumbs);
      out.fromCache = true;
      return out;
    }
  }
  const std::string ext = ExtensionOf(source);
  PackedDib* image = nullptr;
  bool own = false;
  int srcW = 0, srcH = 0;
  // The own readers take a path: they get the file already opened, so that
  // what they read is the regular file checked above.
  const std::string fdPath = "/proc/self/fd/" + std::to_string(f.fd);
  if (astronomy && EqualNoCaseAscii(ext, "ser")) {
    image = ReadSerFirstFrame(fdPath);
    own = true;
  } else if (astronomy && (EqualNoCaseAscii(ext, "fit") || EqualNoCaseAscii(ext, "fits"))) {
    image = ReadFitsImage(fdPath);
    own = true;
  } else if (!astronomy && EqualNoCaseAscii(ext, "zvq")) {
    image = ReadZvqImageOnly(fdPath);
    own = true;
  } else {
    std::vector<uint8_t> bytes;
    if (ReadFd(f.fd, st.st_size, bytes)) {
      ImageOptions options{};
      options.preview = 1;
      image = DecodeForThumbnail(bytes.data(), bytes.size(), &options, &srcW, &srcH);
    }
  }
  if (image) {
    out.thumbs = MakeThumbnails(image, srcW, srcH);
    if (own) std::free(image);
    else Pixstore_Free(image);
  }
  if (cacheable && !out.thumbs.large.empty() && !out.thumbs.small.empty()) cache->Write(source, out.stamp, out.thumbs);
  return out;
}

DecodedSource BrowseContext::DecodeGuarded(const std::string& source) const {
  // One file that cannot be decoded (memory ran out, a reader gave up on
  // it) shows as a broken picture; the worker and the program go on.
  try {
    return hooks_.decode ? hooks_.decode(source) : DecodeSource(source, astronomy_, Cache());
  } catch (const std::exception&) {
  }
  DecodedSource failed;
  struct stat st{};
  if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Stamped, so that a file replaced later is read again.
    failed.opened = true;
    failed.stamp.mtimeNs = MtimeNs(st);
    failed.stamp.size = int64_t(st.st_size);
  }
  return failed;
}

BrowseContext::BrowseContext(Hooks hooks, std::optional<ThumbCache> cache, bool astronomy)
    : hooks_(std::move(hooks)), cache_(std::move(cache)), astronomy_(astronomy) {}

BrowseContext::~BrowseContext() { Stop(); }

bool BrowseContext::Start() {
  if (worker_.joinable()) return true;
  alive_ = true;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void BrowseContext::Stop() {
  state_ = kStop;
  alive_ = false;
  Signal();
  if (worker_.joinable()) worker_.join();
}

void BrowseContext::Signal() {
  {
    std::lock_guard<std::mutex> lk(wakeLock_);
    signalled_ = true;
  }
  wake_.notify_one();
}

std::unique_lock<std::mutex> BrowseContext::BeginChange() {
  state_ = kStop;
  std::unique_lock<std::mutex> lk(listLock_);
  ++generation_;
  return lk;
}

void BrowseContext::Resume(int firstVisible) {
  passComplete_ = false;
  firstVisible_ = std::max(0, firstVisible);
  state_ = kRun;
  Signal();
}

void BrowseContext::ScrolledTo(int firstVisible) {
  if (passComplete_) return;
  firstVisible = std::max(0, firstVisible);
  if (firstVisible_.exchange(firstVisible) == firstVisible) return;
  int expected = kRun;
  state_.compare_exchange_strong(expected, kRestart);
  Signal();
}

void BrowseContext::Reload(const std::string& folder, int sortKey, bool descending) {
  // The folder is read before the lock is taken: the worker may go on with
  // its item meanwhile, and its result is dropped when the list changes.
  BrowseItemList fresh;
  if (!folder.empty()) fresh = EnumerateFolder(folder, hooks_.formatEnabled);
  if (sortKey == kSortName || sortKey == kSortType) SortBrowseItems(fresh, sortKey, descending);
  BrowseItemList old;
  {
    auto lk = BeginChange();
    folder_ = folder;
    old.swap(items_);
    items_.swap(fresh);
  }
  // `old` is freed here, outside the lock.
}

void BrowseContext::Run() {
  // Idle scheduling: thumbnails never take the processor from anything else.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  while (alive_) {
    {
      std::unique_lock<std::mutex> lk(wakeLock_);
      wake_.wait(lk, [this] { return signalled_ || !alive_; });
      signalled_ = false;
    }
    if (!alive_) break;
    while (alive_ && state_ != kStop) {
      if (Pass()) break;
    }
  }
}

bool BrowseContext::Pass() {
  uint64_t generation;
  size_t count;
  int expected = kRestart;
  state_.compare_exchange_strong(expected, kRun);
  const int start = firstVisible_;
  {
    std::lock_guard<std::mutex> lk(listLock_);
    generation = generation_;
    count = items_.size();
  }
  // First the items from the first visible one to the end, then all from
  // the top (those above the visible ones and any the first sweep left).
  const size_t from = std::min(size_t(start), count);
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (size_t i = sweep == 0 ? from : 0; i < count; ++i) {
      if (state_ == kStop || !alive_) return false;
      if (state_ == kRestart) return false;
      uint64_t id;
      uint32_t version;
      std::string source, link;
      {
        std::lock_guard<std::mutex> lk(listLock_);
        if (generation_ != generation) return false;
        BrowseItem& item = *items_[i];
        if (item.done) continue;
        id = item.id;
        version = item.version;
        source = item.Source();
        if (item.IsLink()) link = item.path;
      }
      // The link's own time, read before its target, so that a link changed
      // meanwhile is seen as changed by the next refresh.
      int64_t linkMtime = 0;
      struct stat ls{};
      if (!link.empty() && ::lstat(link.c_str(), &ls) == 0) linkMtime = MtimeNs(ls);
      DecodedSource made = DecodeGuarded(source);
      bool stored = false, any = false;
      {
        std::lock_guard<std::mutex> lk(listLock_);
        if (i < items_.size() && items_[i]->id == id && items_[i]->version == version) {
          BrowseItem& item = *items_[i];
          item.done = true;
          item.linkMtimeNs = linkMtime;
          if (made.opened) {
            item.sourceMtimeNs = made.stamp.mtimeNs;
            item.sourceSize = made.stamp.size;
          }
          ThumbPair& t = made.thumbs;
          any = t.largeWidth > 0 || t.smallWidth > 0;
          item.large = std::move(t.large);
          item.small = std::move(t.small);
          item.largeWidth = t.largeWidth;
          item.largeHeight = t.largeHeight;
          item.smallWidth = t.smallWidth;
          item.smallHeight = t.smallHeight;
          item.sourceWidth = t.sourceWidth;
          item.sourceHeight = t.sourceHeight;
          item.sourceBits = t.sourceBits;
          stored = true;
        }
      }
      if (stored && any && hooks_.itemReady) hooks_.itemReady(id);
    }
  }
  {
    std::lock_guard<std::mutex> lk(listLock_);
    if (generation_ != generation || state_ != kRun) return false;
    passComplete_ = true;
  }
  if (hooks_.passComplete) hooks_.passComplete();
  return true;
}

int BrowseContext::CheckItemChanged(BrowseItem& item) {
  struct stat st{};
  if (item.IsLink()) {
    if (::lstat(item.path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 1 : 0;
    if (!S_ISLNK(st.st_mode)) return 1;  // replaced by something that is not a link
    if (item.linkMtimeNs != 0 && MtimeNs(st) != item.linkMtimeNs) {
      const size_t slash = item.path.rfind('/');
      const FilterResult f =
          FilterEntry(item.path.substr(0, slash + 1), item.path.substr(slash + 1), hooks_.formatEnabled);
      if (f.kind != FilterResult::kLink) return 1;
      item.linkMtimeNs = MtimeNs(st);
      if (f.target != item.target) {
        item.target = f.target;
        item.DropThumbnails();
        item.sourceMtimeNs = item.sourceSize = 0;
        return 2;
      }
    }
  }
  const std::string& source = item.Source();
  if (item.sourceMtimeNs == 0 && item.sourceSize == 0) {
    // Never read (it could not be opened): only its disappearance counts.
    return ::lstat(item.path.c_str(), &st) != 0 && errno == ENOENT ? 1 : 0;
  }
  if (::stat(source.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 1 : 0;
  if (!S_ISREG(st.st_mode)) return 1;  // now a FIFO, device or folder: never an item
  // Equal time and size, not "newer": a file replaced by an older one is a change too.
  if (MtimeNs(st) != item.sourceMtimeNs || int64_t(st.st_size) != item.sourceSize) {
    item.DropThumbnails();
    item.sourceMtimeNs = item.sourceSize = 0;
    if (cache_) cache_->Remove(source);
    return 2;
  }
  return 0;
}

std::optional<BrowseContext::RefreshResult> BrowseContext::Refresh(int64_t budgetMs) {
  if (!passComplete_) return std::nullopt;
  const auto t0 = std::chrono::steady_clock::now();
  RefreshResult r;
  BrowseItemList gone;
  auto lk = BeginChange();
  for (auto& item : items_) {
    const int c = CheckItemChanged(*item);
    if (c == 1) gone.push_back(std::move(item));
    if (c == 2) r.itemChanged = true;
  }
  if (!gone.empty()) {
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    r.listChanged = true;
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  if (!folder_.empty() && spent.count() < budgetMs) {
    // Names compared exactly: "A.png" beside "a.png" is another file.
    std::set<std::string> known;
    for (const auto& item : items_) known.insert(item->Name());
    BrowseItemList found = EnumerateFolder(folder_, hooks_.formatEnabled);
    for (auto& item : found) {
      if (known.count(item->Name())) continue;
      items_.push_back(std::move(item));
      r.listChanged = true;
    }
  }
  return r;
}

bool BrowseContext::RemoveVanishedSelected() {
  BrowseItemList gone;
  auto lk = BeginChange();
  for (auto& item : items_) {
    struct stat st{};
    if (item->selected && ::lstat(item->path.c_str(), &st) != 0 && errno == ENOENT) gone.push_back(std::move(item));
  }
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
  return !gone.empty();
}
