#include "app/view/engine/thumb_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "app/view/engine/browse_context.h"
#include "app/view/engine/jpeg_preview.h"
#include "platform/pixstore/pixstore.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

ThumbPair SomeThumbs(uint8_t shade = 90) {
  ThumbPair t;
  t.largeWidth = 50;
  t.largeHeight = 40;
  t.smallWidth = 32;
  t.smallHeight = 26;
  t.large.assign(DibStride(50, 24) * 40, shade);
  t.small.assign(DibStride(32, 24) * 26, shade);
  t.sourceWidth = 50;
  t.sourceHeight = 40;
  t.sourceBits = 24;
  return t;
}

// Writes a w x h picture of one shade in the format of the file's extension.
void WriteImage(const fs::path& p, int w, int h, uint8_t shade) {
  Dib img(CreateDib(w, h, 24));
  ASSERT_TRUE(img);
  std::memset(DibBits(img.get()), shade, DibStride(w, 24) * h);
  ImageOptions o{};
  ASSERT_NE(Pixstore_Save(p.c_str(), img.get(), &o), 0) << p;
}

void SetMtime(const fs::path& p, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  const std::string s = cxtest::ReadFile(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

// Entry names are the MD5 digest of the path as UTF-16LE: the first byte
// names the subfolder, the other fifteen the file.
TEST(ThumbCacheTest, EntryNames) {
  EXPECT_EQ(CacheEntryName("/tmp/x.png"), "46/b9c73dbffa9a9004680ed7e3f25bea");
  EXPECT_EQ(CacheEntryName("/home/u/Pictures/Stra\xc3\x9f" "e 1.jpg"), "5e/630353afda8edd5e02d0c7d08c42e6");
  // No entry for names that are not UTF-8 or are too long for the path field.
  EXPECT_FALSE(CacheEntryName("/tmp/bad\xff.png"));
  EXPECT_FALSE(CacheEntryName(""));
  EXPECT_TRUE(CacheEntryName("/" + std::string(258, 'a')));   // 259 units
  EXPECT_FALSE(CacheEntryName("/" + std::string(259, 'a')));  // 260 units
  // Units, not bytes: 200 two-byte characters are 200 units.
  std::string wide = "/";
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  EXPECT_TRUE(CacheEntryName(wide));
}

// An entry is valid only for its exact path and for a source of the same
// time and size. Anything else, including a source whose time went back, is
// refused.
TEST(ThumbCacheTest, EntryValidity) {
  const std::string path = "/pics/a.png";
  const SourceStamp stamp{1700000000123456789, 4096};
  const std::vector<uint8_t> good = EncodeCacheEntry(path, stamp, SomeThumbs());
  ASSERT_EQ(good.size(), 520 + 40 + DibStride(50, 24) * 40 + 40 + DibStride(32, 24) * 26 + 16);

  const auto back = DecodeCacheEntry(good.data(), good.size(), path, stamp);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->largeWidth, 50);
  EXPECT_EQ(back->smallHeight, 26);
  EXPECT_EQ(back->sourceBits, 24);
  EXPECT_EQ(back->large, SomeThumbs().large);

  struct Case {
    const char* what;
    std::string path;
    SourceStamp stamp;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"older source", path, {stamp.mtimeNs - 1000000000, stamp.size}, nullptr},
      {"newer source", path, {stamp.mtimeNs + 1, stamp.size}, nullptr},
      {"other size", path, {stamp.mtimeNs, stamp.size + 1}, nullptr},
      {"other letter case", "/pics/A.png", stamp, nullptr},
      {"other path", "/pics/a.png.png", stamp, nullptr},
      {"cut short", path, stamp, [](auto& b) { b.resize(b.size() - 17); }},
      {"extra bytes", path, stamp, [](auto& b) { b.insert(b.end() - 16, 3, 0); }},
      {"only the path", path, stamp, [](auto& b) { b.resize(520); }},
      {"large too wide", path, stamp, [](auto& b) { b[520 + 4] = 97; }},
      {"zero height", path, stamp, [](auto& b) { std::memset(&b[520 + 8], 0, 4); }},
      {"not 24 bits", path, stamp, [](auto& b) { b[520 + 14] = 8; }},
      {"no terminator", path, stamp, [](auto& b) { std::memset(b.data(), 'a', 520); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    if (c.damage) c.damage(bytes);
    EXPECT_FALSE(DecodeCacheEntry(bytes.data(), bytes.size(), c.path, c.stamp));
  }
  EXPECT_FALSE(DecodeCacheEntry(nullptr, 0, path, stamp));
  // Nothing is encoded without both thumbnails or for a path without an entry.
  ThumbPair half = SomeThumbs();
  half.small.clear();
  EXPECT_TRUE(EncodeCacheEntry(path, stamp, half).empty());
  EXPECT_TRUE(EncodeCacheEntry("/bad\xfe.png", stamp, SomeThumbs()).empty());
}

TEST(ThumbCacheTest, WriteReadRemoveAndDiscard) {
  const fs::path root = cxtest::MakeScratchDir("cache");
  ThumbCache cache(root / "cache");
  ASSERT_TRUE(cache.Prepare());
  const fs::path src = root / "a.png";
  cxtest::WriteFile(src, "data");
  const SourceStamp stamp{42, 4};
  ASSERT_TRUE(cache.Write(src.string(), stamp, SomeThumbs()));
  const fs::path entry = cache.EntryPath(src.string());
  EXPECT_EQ(entry.parent_path().parent_path(), root / "cache");
  EXPECT_EQ(entry.filename().string().size(), 30u);
  ASSERT_TRUE(fs::exists(entry));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

  EXPECT_TRUE(cache.Read(src.string(), stamp));
  // A mismatch deletes the entry.
  EXPECT_FALSE(cache.Read(src.string(), {41, 4}));
  EXPECT_FALSE(fs::exists(entry));

  ASSERT_TRUE(cache.Write(src.string(), stamp, SomeThumbs()));
  cache.Remove(src.string());
  EXPECT_FALSE(fs::exists(entry));

  // Junk where an entry belongs (a folder) is cleared away, not followed.
  fs::create_directories(entry);
  EXPECT_FALSE(cache.Read(src.string(), stamp));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(IsCacheableFileSystem(root.string()));
}

TEST(ThumbCacheTest, SpotCheckAndClear) {
  const fs::path root = cxtest::MakeScratchDir("spot");
  ThumbCache cache(root / "cache");
  ASSERT_TRUE(cache.Prepare());
  const auto subfolder = [&](const fs::path& file) {
    return std::stoi(cache.EntryPath(file.string()).parent_path().filename().string(), nullptr, 16);
  };
  const fs::path kept = root / "kept.png";
  const int keptSub = subfolder(kept);
  // The two entries in different subfolders (the scratch folder's name
  // changes from run to run, and with it where the entries land).
  fs::path gone;
  for (int i = 0; gone.empty() || subfolder(gone) == keptSub; ++i) gone = root / ("gone" + std::to_string(i) + ".png");
  const int goneSub = subfolder(gone);
  cxtest::WriteFile(kept, "k");
  cxtest::WriteFile(gone, "g");
  ASSERT_TRUE(cache.Write(kept.string(), {1, 1}, SomeThumbs()));
  ASSERT_TRUE(cache.Write(gone.string(), {1, 1}, SomeThumbs()));
  fs::remove(gone);
  const fs::path keptEntry = cache.EntryPath(kept.string()), goneEntry = cache.EntryPath(gone.string());
  // A short file in the kept entry's subfolder goes too.
  const fs::path junk = keptEntry.parent_path() / "0123456789abcdef0123456789abcd";
  cxtest::WriteFile(junk, std::string(100, 'x'));

  EXPECT_EQ(cache.SpotCheck(keptSub), 1);
  EXPECT_TRUE(fs::exists(keptEntry));
  EXPECT_FALSE(fs::exists(junk));
  EXPECT_EQ(cache.SpotCheck(goneSub), 1);
  EXPECT_FALSE(fs::exists(goneEntry));
  EXPECT_EQ(cache.SpotCheck((keptSub + 1) & 0xff) + cache.SpotCheck(300), 0);  // empty or missing folders

  cache.Clear();
  EXPECT_FALSE(fs::exists(keptEntry));
  EXPECT_TRUE(fs::is_directory(keptEntry.parent_path()));
}

// A file replaced by another with an older time must not keep the first
// file's thumbnails: the entry records time and size, and any difference
// counts.
TEST(ThumbCacheTest, ReplacedByOlderFileIsDecodedAgain) {
  const fs::path root = cxtest::MakeScratchDir("stale");
  ThumbCache cache(root / "cache");
  ASSERT_TRUE(cache.Prepare());
  const fs::path src = root / "pic.png";
  WriteImage(src, 64, 48, 200);
  SetMtime(src, 1700000000);

  DecodedSource first = DecodeSource(src.string(), false, &cache);
  ASSERT_TRUE(first.opened);
  EXPECT_FALSE(first.fromCache);
  ASSERT_EQ(first.thumbs.largeWidth, 64);
  EXPECT_EQ(first.thumbs.large[0], 200);
  EXPECT_TRUE(fs::exists(cache.EntryPath(src.string())));

  DecodedSource again = DecodeSource(src.string(), false, &cache);
  EXPECT_TRUE(again.fromCache);
  EXPECT_EQ(again.thumbs.large, first.thumbs.large);

  // Another picture, same name, dated a day earlier.
  WriteImage(src, 40, 30, 20);
  SetMtime(src, 1700000000 - 86400);
  DecodedSource replaced = DecodeSource(src.string(), false, &cache);
  EXPECT_FALSE(replaced.fromCache);
  EXPECT_EQ(replaced.thumbs.largeWidth, 40);
  EXPECT_EQ(replaced.thumbs.large[0], 20);
  // And the new entry serves the next read.
  EXPECT_TRUE(DecodeSource(src.string(), false, &cache).fromCache);
}

// A FIFO named like a picture, or a link to one, is never read: opening it
// would wait for a writer forever.
TEST(ThumbCacheTest, FifoOrDeviceNeverBlocks) {
  const fs::path root = cxtest::MakeScratchDir("fifo");
  ASSERT_EQ(::mkfifo((root / "x.jpg").c_str(), 0600), 0);
  fs::create_symlink(root / "x.jpg", root / "link.jpg");
  for (const fs::path& p : {root / "x.jpg", root / "link.jpg", fs::path("/dev/zero.jpg"), fs::path("/dev/null")}) {
    auto result = std::async(std::launch::async, [p] { return DecodeSource(p.string(), false, nullptr); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << p;
    const DecodedSource d = result.get();
    EXPECT_FALSE(d.opened) << p;
    EXPECT_TRUE(d.thumbs.Empty()) << p;
  }
}

TEST(ThumbCacheTest, DecodingFormatsAndDamage) {
  const fs::path root = cxtest::MakeScratchDir("decode");
  WriteImage(root / "big.jpg", 1600, 1200, 128);
  WriteImage(root / "small.jpg", 300, 200, 128);
  WriteImage(root / "wide.tif", 1000, 10, 50);
  cxtest::WriteFile(root / "damaged.png", "\x89PNG\r\n\x1a\nnot really");
  struct Case {
    const char* name;
    int lw, lh, srcW, srcH;
  } cases[] = {
      {"big.jpg", 96, 72, 1600, 1200},  // the file's own size, also when decoded reduced
      {"small.jpg", 96, 64, 300, 200},
      {"wide.tif", 96, 1, 1000, 10},
      {"damaged.png", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedSource d = DecodeSource((root / c.name).string(), false, nullptr);
    EXPECT_TRUE(d.opened);
    EXPECT_EQ(d.thumbs.largeWidth, c.lw);
    EXPECT_EQ(d.thumbs.largeHeight, c.lh);
    EXPECT_EQ(d.thumbs.sourceWidth, c.srcW);
    EXPECT_EQ(d.thumbs.sourceHeight, c.srcH);
    if (c.lw) {
      EXPECT_NEAR(d.thumbs.large[0], c.name[0] == 'w' ? 50 : 128, 3);
    }
  }
  const std::vector<uint8_t> jpeg = Bytes(root / "big.jpg");
  int w = 0, h = 0;
  ASSERT_TRUE(JpegFrameSize(jpeg.data(), jpeg.size(), &w, &h));
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 1200);
  EXPECT_FALSE(JpegFrameSize(jpeg.data(), 20, &w, &h));
}
