#pragma once
// The browser's shared state: the shown folder, its item list under one lock,
// and the thumbnail worker that fills the items' thumbnails in the background,
// visible ones first, through the disk cache.
//
// Locking: the list lock guards the item list and the worker side of every
// item. The worker holds it only to pick the next item and to store a
// result; it reads the cache and decodes with the lock released, so the UI
// thread never waits behind a large image. A result is stored only when its
// item is still in the list unchanged (same id, same version).
//
// The UI thread changes the list between BeginChange (stops the worker,
// takes the lock, marks the list changed) and Resume (hands it back, the
// worker starts a new pass at the first visible item).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/view/engine/browse_items.h"
#include "app/view/engine/thumb_cache.h"

// What the worker made of one source file.
struct DecodedSource {
  bool opened = false;  // a regular file that could be opened
  SourceStamp stamp;
  ThumbPair thumbs;
  bool fromCache = false;
};

// The largest file the image-file library is handed for a thumbnail: the
// whole file is read into memory first. A larger one shows no thumbnail.
inline constexpr uint64_t kThumbnailSourceLimit = uint64_t(512) << 20;

// Reads one source for thumbnails: only regular files, opened without
// blocking (a FIFO or device never stalls the caller). The edition picks the
// own readers: astronomy reads .ser and .fit/.fits, microscopy .zvq; every
// other name goes to the image-file library (JPEG decoded reduced, never
// below twice the thumbnail). With a cache, a valid entry is used and a new
// one written for files on cacheable file systems.
DecodedSource DecodeSource(const std::string& source, bool astronomy, const ThumbCache* cache);

class BrowseContext {
 public:
  struct Hooks {
    FormatEnabledHook formatEnabled;
    // From the worker thread, without the lock: one item's thumbnails are
    // stored (by id), and a pass is complete.
    std::function<void(uint64_t id)> itemReady;
    std::function<void()> passComplete;
    // Makes the thumbnails of one source (default: DecodeSource with the
    // context's cache and edition). Called without the lock.
    std::function<DecodedSource(const std::string& source)> decode;
  };

  BrowseContext(Hooks hooks, std::optional<ThumbCache> cache, bool astronomy);
  ~BrowseContext();
  BrowseContext(const BrowseContext&) = delete;
  BrowseContext& operator=(const BrowseContext&) = delete;

  // Starts the worker (idle scheduling); false when the thread cannot start.
  bool Start();
  // Stops and joins the worker (waits for the item in progress at most).
  void Stop();

  // ---- UI thread
  // Stops the worker and takes the list lock for a change of the list.
  std::unique_lock<std::mutex> BeginChange();
  // After the lock is released: a new pass from `firstVisible`.
  void Resume(int firstVisible);
  // The lock for reading items (drawing, status, sorting).
  std::unique_lock<std::mutex> LockList() { return std::unique_lock<std::mutex>(listLock_); }

  // The list; read and change it only while holding a lock from above.
  BrowseItemList& Items() { return items_; }
  const std::string& Folder() const { return folder_; }

  // Empties the list and loads `folder` (empty: no folder). Sorts by name or
  // type when that is the key; the other keys wait for the thumbnails. The
  // caller lays out and then calls Resume.
  void Reload(const std::string& folder, int sortKey, bool descending);

  // The visible rows moved during a pass: the worker goes on from there.
  void ScrolledTo(int firstVisible);

  struct RefreshResult {
    bool listChanged = false;  // items added or removed
    bool itemChanged = false;  // thumbnails dropped
  };
  // The refresh check: items whose files are gone leave the list, changed
  // ones lose their thumbnails (and cache entries), new files are appended.
  // Runs only between passes; the caller lays out and calls Resume when it
  // returns a change (it always leaves the worker stopped).
  std::optional<RefreshResult> Refresh(int64_t budgetMs = 2000);

  // Deletes the selected items whose files no longer exist.
  bool RemoveVanishedSelected();

  bool PassComplete() const { return passComplete_.load(); }
  const ThumbCache* Cache() const { return cache_ ? &*cache_ : nullptr; }

  // 0 unchanged, 1 gone, 2 changed; the item is updated (under the lock).
  int CheckItemChanged(BrowseItem& item);

 private:
  enum State : int { kRun = 1, kStop = 2, kRestart = 3 };
  void Run();
  // One pass; false when it was stopped or restarted before the end.
  bool Pass();
  // The decode hook (or DecodeSource); a failure of one file (an exception)
  // gives no thumbnails.
  DecodedSource DecodeGuarded(const std::string& source) const;
  void Signal();

  Hooks hooks_;
  std::optional<ThumbCache> cache_;
  bool astronomy_;

  std::mutex listLock_;
  BrowseItemList items_;
  std::string folder_;
  uint64_t generation_ = 0;  // under listLock_: bumped by every change

  std::atomic<int> state_{kRun};
  std::atomic<int> firstVisible_{0};
  std::atomic<bool> passComplete_{false};
  std::atomic<bool> alive_{true};

  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool signalled_ = false;

  std::thread worker_;
};
