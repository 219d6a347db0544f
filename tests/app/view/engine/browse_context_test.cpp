#include "app/view/engine/browse_context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "platform/pixstore/pixstore.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool AnyImage(const std::string& ext) {
  std::string e = ext;
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e == "png" || e == "jpg" || e == "tif";
}

void WriteImage(const fs::path& p, int w, int h, uint8_t shade) {
  PackedDib* img = CreateDib(w, h, 24);
  ASSERT_TRUE(img);
  std::memset(DibBits(img), shade, DibStride(w, 24) * h);
  ImageOptions o{};
  ASSERT_NE(Pixstore_Save(p.c_str(), img, &o), 0) << p;
  std::free(img);
}

void SetMtime(const fs::path& p, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Counts passes and ready items; waits with a deadline so no test can hang.
struct Events {
  std::mutex m;
  std::condition_variable cv;
  int passes = 0;
  std::vector<uint64_t> ready;

  BrowseContext::Hooks Hooks() {
    BrowseContext::Hooks h;
    h.formatEnabled = AnyImage;
    h.itemReady = [this](uint64_t id) {
      std::lock_guard<std::mutex> lk(m);
      ready.push_back(id);
      cv.notify_all();
    };
    h.passComplete = [this] {
      std::lock_guard<std::mutex> lk(m);
      ++passes;
      cv.notify_all();
    };
    return h;
  }
  bool WaitPasses(int n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, 30s, [&] { return passes >= n; });
  }
};

// Loads a folder and waits for the pass to finish.
bool LoadAndWait(BrowseContext& ctx, Events& ev, const std::string& folder, int sortKey = kSortName) {
  int before;
  {
    std::lock_guard<std::mutex> lk(ev.m);
    before = ev.passes;
  }
  ctx.Reload(folder, sortKey, false);
  ctx.Resume(0);
  return ev.WaitPasses(before + 1);
}

std::vector<std::string> Names(BrowseContext& ctx) {
  auto lk = ctx.LockList();
  std::vector<std::string> out;
  for (const auto& it : ctx.Items()) out.push_back(it->Name());
  return out;
}

BrowseItem* Find(BrowseContext& ctx, const std::string& name) {
  for (const auto& it : ctx.Items())
    if (it->Name() == name) return it.get();
  return nullptr;
}

// A decoder that stops at a gate, so a test can act while the worker is in
// the middle of an item.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  std::vector<std::string> order;

  DecodedSource Decode(const std::string& source) {
    std::unique_lock<std::mutex> lk(m);
    order.push_back(source);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lk, 30s, [&] { return open; });
    --waiting;
    DecodedSource d;
    d.opened = true;
    d.stamp = {1, 1};
    d.thumbs.largeWidth = d.thumbs.largeHeight = 1;
    d.thumbs.large.assign(4, 0);
    // The thumbnail remembers whose it is through its source width.
    d.thumbs.sourceWidth = int(source.size());
    return d;
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, 30s, [&] { return waiting > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lk(m);
    open = true;
    cv.notify_all();
  }
};

}  // namespace

// A folder is filled in the background; the second time every thumbnail
// comes from the cache without decoding.
TEST(BrowseWorkerTest, FillsItemsAndReadsThemBackFromTheCache) {
  const fs::path dir = cxtest::MakeScratchDir("fill");
  WriteImage(dir / "a.png", 64, 48, 10);
  WriteImage(dir / "b.jpg", 300, 100, 128);
  WriteImage(dir / "c.tif", 20, 20, 250);
  cxtest::WriteFile(dir / "broken.png", "not an image");
  const fs::path cacheDir = cxtest::MakeScratchDir("fillcache");
  {
    Events ev;
    BrowseContext ctx(ev.Hooks(), ThumbCache(cacheDir), false);
    ASSERT_TRUE(ctx.Start());
    ASSERT_TRUE(LoadAndWait(ctx, ev, dir.string()));
    EXPECT_TRUE(ctx.PassComplete());
    auto lk = ctx.LockList();
    ASSERT_EQ(ctx.Items().size(), 4u);
    for (const auto& it : ctx.Items()) {
      SCOPED_TRACE(it->Name());
      EXPECT_TRUE(it->done);
      if (it->Name() == "broken.png") {
        EXPECT_EQ(it->largeWidth, 0);  // shown without a picture, not tried again
        continue;
      }
      EXPECT_GT(it->largeWidth, 0);
      EXPECT_GT(it->smallWidth, 0);
      EXPECT_EQ(it->sourceBits, 24);
    }
    EXPECT_EQ(Find(ctx, "b.jpg")->largeWidth, 96);
    EXPECT_EQ(Find(ctx, "b.jpg")->largeHeight, 32);
    EXPECT_EQ(ev.ready.size(), 3u);
  }
  // A new start: a decoder that must not be called for the cached files.
  Events ev;
  std::vector<std::string> decoded;
  BrowseContext::Hooks hooks = ev.Hooks();
  ThumbCache cache(cacheDir);
  hooks.decode = [&](const std::string& source) {
    DecodedSource d = DecodeSource(source, false, &cache);
    if (!d.fromCache) decoded.push_back(fs::path(source).filename());
    return d;
  };
  BrowseContext ctx(hooks, cache, false);
  ASSERT_TRUE(ctx.Start());
  ASSERT_TRUE(LoadAndWait(ctx, ev, dir.string()));
  EXPECT_EQ(decoded, std::vector<std::string>{"broken.png"});
  auto lk = ctx.LockList();
  EXPECT_EQ(Find(ctx, "a.png")->largeWidth, 64);
}

// The worker decodes with the list lock released: the UI thread takes the
// lock at once while a (slow) decode is in progress, and a result for an
// item that left the list meanwhile is not stored on whatever took its place.
TEST(BrowseWorkerTest, DecodesOutsideTheLockAndDropsStaleResults) {
  const fs::path one = cxtest::MakeScratchDir("one"), two = cxtest::MakeScratchDir("two");
  cxtest::WriteFile(one / "first.png", "x");
  cxtest::WriteFile(two / "second-longer-name.png", "x");
  Gate gate;
  Events ev;
  BrowseContext::Hooks hooks = ev.Hooks();
  hooks.decode = [&](const std::string& s) { return gate.Decode(s); };
  BrowseContext ctx(hooks, std::nullopt, false);
  ASSERT_TRUE(ctx.Start());
  ctx.Reload(one.string(), kSortName, false);
  ctx.Resume(0);
  ASSERT_TRUE(gate.WaitInside());

  // The lock is free while the worker decodes.
  {
    std::unique_lock<std::mutex> lk = ctx.LockList();
    lk.unlock();
    EXPECT_TRUE(lk.try_lock());
  }
  // Another folder replaces the list while the first item is still decoding.
  ctx.Reload(two.string(), kSortName, false);
  ctx.Resume(0);
  gate.Open();
  ASSERT_TRUE(ev.WaitPasses(1));
  auto lk = ctx.LockList();
  ASSERT_EQ(ctx.Items().size(), 1u);
  const BrowseItem& item = *ctx.Items()[0];
  EXPECT_TRUE(item.done);
  EXPECT_EQ(item.sourceWidth, int((two / "second-longer-name.png").string().size()));
}

// Visible items first: a pass starts at the first visible index and comes
// back for the ones above it; scrolling during a pass moves the start.
TEST(BrowseWorkerTest, StartsAtTheFirstVisibleItem) {
  const fs::path dir = cxtest::MakeScratchDir("order");
  for (int i = 0; i < 10; ++i) cxtest::WriteFile(dir / ("f" + std::to_string(i) + ".png"), "x");
  Events ev;
  std::mutex m;
  std::vector<std::string> order;
  BrowseContext::Hooks hooks = ev.Hooks();
  hooks.decode = [&](const std::string& s) {
    std::lock_guard<std::mutex> lk(m);
    order.push_back(fs::path(s).stem());
    return DecodedSource{};
  };
  BrowseContext ctx(hooks, std::nullopt, false);
  ASSERT_TRUE(ctx.Start());
  ctx.Reload(dir.string(), kSortName, false);
  ctx.Resume(6);
  ASSERT_TRUE(ev.WaitPasses(1));
  std::lock_guard<std::mutex> lk(m);
  EXPECT_EQ(order, (std::vector<std::string>{"f6", "f7", "f8", "f9", "f0", "f1", "f2", "f3", "f4", "f5"}));
}

TEST(BrowseWorkerTest, ScrollingDuringAPassRestartsThere) {
  const fs::path dir = cxtest::MakeScratchDir("scroll");
  for (int i = 0; i < 8; ++i) cxtest::WriteFile(dir / ("f" + std::to_string(i) + ".png"), "x");
  Gate gate;
  Events ev;
  BrowseContext::Hooks hooks = ev.Hooks();
  hooks.decode = [&](const std::string& s) { return gate.Decode(fs::path(s).stem()); };
  BrowseContext ctx(hooks, std::nullopt, false);
  ASSERT_TRUE(ctx.Start());
  ctx.Reload(dir.string(), kSortName, false);
  ctx.Resume(0);
  ASSERT_TRUE(gate.WaitInside());  // inside f0
  ctx.ScrolledTo(5);
  gate.Open();
  ASSERT_TRUE(ev.WaitPasses(1));
  std::lock_guard<std::mutex> lk(gate.m);
  EXPECT_EQ(gate.order, (std::vector<std::string>{"f0", "f5", "f6", "f7", "f1", "f2", "f3", "f4"}));
  // After the pass, scrolling changes nothing.
  ctx.ScrolledTo(2);
  EXPECT_TRUE(ctx.PassComplete());
}

// The refresh notices a touched file, one replaced by an older file, a
// deleted one, a new one (also one differing only in letter case) and a
// retargeted link.
TEST(BrowseWorkerTest, RefreshNoticesChanges) {
  const fs::path dir = cxtest::MakeScratchDir("refresh");
  WriteImage(dir / "touched.png", 10, 10, 1);
  WriteImage(dir / "older.png", 10, 10, 2);
  WriteImage(dir / "deleted.png", 10, 10, 3);
  WriteImage(dir / "same.png", 10, 10, 4);
  WriteImage(dir / "a.png", 10, 10, 5);
  WriteImage(dir / "t1.png", 12, 10, 6);
  WriteImage(dir / "t2.png", 14, 10, 7);
  fs::create_symlink("t1.png", dir / "link.png");
  for (const char* n : {"touched.png", "older.png", "deleted.png", "same.png", "a.png", "t1.png", "t2.png"})
    SetMtime(dir / n, 1700000000);
  SetMtime(dir / "link.png", 1700000000);
  const fs::path cacheDir = cxtest::MakeScratchDir("refreshcache");
  Events ev;
  BrowseContext ctx(ev.Hooks(), ThumbCache(cacheDir), false);
  ASSERT_TRUE(ctx.Start());
  ASSERT_TRUE(LoadAndWait(ctx, ev, dir.string()));
  EXPECT_EQ(Names(ctx).size(), 8u);

  // Nothing changed yet.
  auto r = ctx.Refresh();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->listChanged);
  EXPECT_FALSE(r->itemChanged);
  ctx.Resume(0);
  ASSERT_TRUE(ev.WaitPasses(2));

  SetMtime(dir / "touched.png", 1700000100);
  WriteImage(dir / "older.png", 20, 10, 9);
  SetMtime(dir / "older.png", 1600000000);  // replaced by an older file
  fs::remove(dir / "deleted.png");
  WriteImage(dir / "A.png", 10, 10, 8);  // beside a.png
  WriteImage(dir / "new.jpg", 10, 10, 8);
  fs::remove(dir / "link.png");
  fs::create_symlink("t2.png", dir / "link.png");
  SetMtime(dir / "link.png", 1700000200);

  r = ctx.Refresh();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->listChanged);
  EXPECT_TRUE(r->itemChanged);
  {
    auto lk = ctx.LockList();
    EXPECT_EQ(Find(ctx, "deleted.png"), nullptr);
    EXPECT_FALSE(Find(ctx, "touched.png")->done);
    EXPECT_FALSE(Find(ctx, "older.png")->done);
    EXPECT_TRUE(Find(ctx, "same.png")->done);
    EXPECT_EQ(Find(ctx, "link.png")->target, (dir / "t2.png").string());
    EXPECT_FALSE(Find(ctx, "link.png")->done);
    // New files at the end, in no particular order between them.
    const size_t n = ctx.Items().size();
    ASSERT_EQ(n, 9u);
    std::set<std::string> tail = {ctx.Items()[n - 1]->Name(), ctx.Items()[n - 2]->Name()};
    EXPECT_EQ(tail, (std::set<std::string>{"A.png", "new.jpg"}));
  }
  ctx.Resume(0);
  ASSERT_TRUE(ev.WaitPasses(3));
  auto lk = ctx.LockList();
  EXPECT_EQ(Find(ctx, "older.png")->sourceWidth, 20);
  EXPECT_EQ(Find(ctx, "link.png")->sourceWidth, 14);
  EXPECT_EQ(Find(ctx, "A.png")->sourceWidth, 10);
}

// Refresh waits for the end of a pass; it never interrupts one.
TEST(BrowseWorkerTest, RefreshOnlyBetweenPasses) {
  const fs::path dir = cxtest::MakeScratchDir("between");
  cxtest::WriteFile(dir / "a.png", "x");
  Gate gate;
  Events ev;
  BrowseContext::Hooks hooks = ev.Hooks();
  hooks.decode = [&](const std::string& s) { return gate.Decode(s); };
  BrowseContext ctx(hooks, std::nullopt, false);
  ASSERT_TRUE(ctx.Start());
  EXPECT_FALSE(ctx.Refresh());  // no pass has ended yet
  ctx.Reload(dir.string(), kSortName, false);
  ctx.Resume(0);
  ASSERT_TRUE(gate.WaitInside());
  EXPECT_FALSE(ctx.Refresh());
  gate.Open();
  ASSERT_TRUE(ev.WaitPasses(1));
  EXPECT_TRUE(ctx.Refresh());
  ctx.Resume(0);
}

TEST(BrowseWorkerTest, RemovesOnlySelectedItemsThatAreGone) {
  const fs::path dir = cxtest::MakeScratchDir("vanish");
  for (const char* n : {"a.png", "b.png", "c.png"}) cxtest::WriteFile(dir / n, "x");
  Events ev;
  BrowseContext ctx(ev.Hooks(), std::nullopt, false);
  ASSERT_TRUE(ctx.Start());
  ASSERT_TRUE(LoadAndWait(ctx, ev, dir.string()));
  {
    auto lk = ctx.LockList();
    Find(ctx, "a.png")->selected = true;
    Find(ctx, "b.png")->selected = true;
  }
  fs::remove(dir / "a.png");
  fs::remove(dir / "c.png");  // gone but not selected: the refresh's business
  EXPECT_TRUE(ctx.RemoveVanishedSelected());
  ctx.Resume(0);
  EXPECT_EQ(Names(ctx), (std::vector<std::string>{"b.png", "c.png"}));
}

// Stopping never waits for more than the item in progress, and a context
// that was never started stops at once.
TEST(BrowseWorkerTest, StopsCleanly) {
  {
    Events ev;
    BrowseContext idle(ev.Hooks(), std::nullopt, false);
  }
  const fs::path dir = cxtest::MakeScratchDir("stop");
  for (int i = 0; i < 50; ++i) cxtest::WriteFile(dir / ("f" + std::to_string(i) + ".png"), "x");
  Events ev;
  BrowseContext::Hooks hooks = ev.Hooks();
  hooks.decode = [](const std::string&) {
    std::this_thread::sleep_for(5ms);
    return DecodedSource{};
  };
  auto ctx = std::make_unique<BrowseContext>(hooks, std::nullopt, false);
  ASSERT_TRUE(ctx->Start());
  ctx->Reload(dir.string(), kSortName, false);
  ctx->Resume(0);
  std::this_thread::sleep_for(20ms);
  ctx.reset();  // joins the worker in the middle of its pass
}

// A file too large to be worth a thumbnail is not read at all, and a file
// whose decoding fails (memory ran out) shows without a picture: the
// worker goes on with the others and the program keeps running.
TEST(BrowseWorkerTest, AHugeOrFailingFileShowsNoThumbnailAndTheWorkerGoesOn) {
  const fs::path dir = cxtest::MakeScratchDir("huge");
  WriteImage(dir / "a.png", 40, 30, 60);
  WriteImage(dir / "c.png", 20, 10, 90);
  const fs::path big = dir / "big.tif";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Three gigabytes, sparse: nothing is written, nothing may be read.
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
    ::close(fd);
  }
  const DecodedSource direct = DecodeSource(big.string(), false, nullptr);
  EXPECT_TRUE(direct.opened);
  EXPECT_EQ(direct.stamp.size, int64_t(3) << 30);
  EXPECT_EQ(direct.thumbs.largeWidth, 0);
  EXPECT_TRUE(direct.thumbs.large.empty());

  Events ev;
  BrowseContext::Hooks hooks = ev.Hooks();
  hooks.decode = [](const std::string& source) -> DecodedSource {
    if (fs::path(source).filename() == "c.png") throw std::bad_alloc();
    return DecodeSource(source, false, nullptr);
  };
  BrowseContext ctx(hooks, std::nullopt, false);
  ASSERT_TRUE(ctx.Start());
  ASSERT_TRUE(LoadAndWait(ctx, ev, dir.string()));
  auto lk = ctx.LockList();
  ASSERT_EQ(ctx.Items().size(), 3u);
  for (const auto& it : ctx.Items()) EXPECT_TRUE(it->done) << it->Name();
  EXPECT_EQ(Find(ctx, "a.png")->largeWidth, 40);
  EXPECT_EQ(Find(ctx, "big.tif")->largeWidth, 0);
  EXPECT_EQ(Find(ctx, "c.png")->largeWidth, 0);
  // Stamped, so a replaced file is read again by the refresh.
  EXPECT_EQ(Find(ctx, "c.png")->sourceSize, int64_t(fs::file_size(dir / "c.png")));
}
