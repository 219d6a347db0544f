#include "app/view/engine/browse_items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

bool PngJpgOnly(const std::string& ext) {
  std::string e = ext;
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e == "png" || e == "jpg" || e == "tif";
}

std::unique_ptr<BrowseItem> Item(const std::string& path, int w = 0, int h = 0, bool selected = false) {
  auto it = MakeBrowseItem(path, "");
  it->sourceWidth = w;
  it->sourceHeight = h;
  it->selected = selected;
  it->done = true;
  return it;
}

std::vector<std::string> Names(const BrowseItemList& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it->Name());
  return out;
}

}  // namespace

// Which directory entries become items: only regular files with an enabled
// extension, and links that end at one. Anything else named like an image
// (a folder, a FIFO, a link to a FIFO) would block or mislead the worker.
TEST(BrowseFilterTest, OnlyRegularFilesAndLinksToThem) {
  const fs::path dir = cxtest::MakeScratchDir("filter");
  cxtest::WriteFile(dir / "photo.png", "x");
  cxtest::WriteFile(dir / "UPPER.PNG", "x");
  cxtest::WriteFile(dir / "noext", "x");
  cxtest::WriteFile(dir / "notes.txt", "x");
  cxtest::WriteFile(dir / "old.lnk", "x");
  fs::create_directory(dir / "folder.png");
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink("photo.png", dir / "Link to photo.png");
  fs::create_symlink(dir / "photo.png", dir / "abs.jpg");
  fs::create_symlink("pipe.jpg", dir / "to-pipe.jpg");
  fs::create_symlink("missing.png", dir / "dangling.png");
  fs::create_symlink("folder.png", dir / "to-folder.png");
  fs::create_symlink("notes.txt", dir / "to-notes.png");

  struct Case {
    const char* name;
    FilterResult::Kind kind;
    const char* target;  // relative to dir, for links
  } cases[] = {
      {"photo.png", FilterResult::kFile, nullptr},
      {"UPPER.PNG", FilterResult::kFile, nullptr},
      {"noext", FilterResult::kHidden, nullptr},
      {"notes.txt", FilterResult::kHidden, nullptr},
      {"old.lnk", FilterResult::kHidden, nullptr},  // not followed, not an image
      {"folder.png", FilterResult::kHidden, nullptr},
      {"pipe.jpg", FilterResult::kHidden, nullptr},
      {"Link to photo.png", FilterResult::kLink, "photo.png"},
      {"abs.jpg", FilterResult::kLink, "photo.png"},
      {"to-pipe.jpg", FilterResult::kHidden, nullptr},
      {"dangling.png", FilterResult::kHidden, nullptr},
      {"to-folder.png", FilterResult::kHidden, nullptr},
      {"to-notes.png", FilterResult::kHidden, nullptr},  // the target's format decides
      {"absent.png", FilterResult::kHidden, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilterResult r = FilterEntry(dir.string(), c.name, PngJpgOnly);
    EXPECT_EQ(r.kind, c.kind);
    if (c.target) {
      EXPECT_EQ(r.target, (dir / c.target).string());
    }
  }
  // No hook: nothing is an enabled format.
  EXPECT_EQ(FilterEntry(dir.string(), "photo.png", nullptr).kind, FilterResult::kHidden);
}

// A folder holding both "a.png" and "A.png" shows both; the enumeration
// gives paths made of the folder and the exact name.
TEST(BrowseFilterTest, NamesDifferingInCaseAreBothItems) {
  const fs::path dir = cxtest::MakeScratchDir("case");
  cxtest::WriteFile(dir / "a.png", "1");
  cxtest::WriteFile(dir / "A.png", "2");
  cxtest::WriteFile(dir / "b.Jpg", "3");
  const BrowseItemList items = EnumerateFolder(dir.string(), PngJpgOnly);
  std::set<std::string> paths;
  for (const auto& it : items) paths.insert(it->path);
  EXPECT_EQ(paths, (std::set<std::string>{(dir / "a.png").string(), (dir / "A.png").string(), (dir / "b.Jpg").string()}));
  EXPECT_NE(items[0]->id, items[1]->id);
  EXPECT_TRUE(EnumerateFolder((dir / "absent").string(), PngJpgOnly).empty());
}

TEST(BrowseItemsTest, ExtensionsAndNames) {
  EXPECT_EQ(ExtensionOf("/d/x.tar.PNG"), "PNG");
  EXPECT_EQ(ExtensionOf("/d.dir/noext"), "");
  EXPECT_EQ(ExtensionOf("name."), "");
  auto it = MakeBrowseItem("/d/sub/pic.png", "/e/target.png");
  EXPECT_EQ(it->Name(), "pic.png");
  EXPECT_EQ(it->Source(), "/e/target.png");
  EXPECT_TRUE(it->IsLink());
  EXPECT_GE(ExtensionTypeIndex("/x/a.JPG"), 0);
  EXPECT_EQ(ExtensionTypeIndex("/x/a.JPG"), ExtensionTypeIndex("/x/b.jpg"));
  EXPECT_EQ(ExtensionTypeIndex("/x/a.unknown"), -1);
  EXPECT_EQ(ExtensionTypeIndex("/x/none"), -1);
}

// Every key both ways, with ties falling back to the paths byte by byte.
TEST(BrowseSortTest, KeysOrdersAndTies) {
  auto make = [] {
    BrowseItemList l;
    l.push_back(Item("/f/c.png", 20, 10));  // area 200
    l.push_back(Item("/f/B.png", 10, 20));  // area 200, narrower
    l.push_back(Item("/f/a.jpg", 30, 30));  // area 900
    l.push_back(Item("/f/d.png", 20, 10));  // same as c
    l.push_back(Item("/f/e.xyz", 5, 40));   // type unknown: -1 first
    return l;
  };
  struct Case {
    int key;
    bool descending;
    std::vector<std::string> order;
  } cases[] = {
      {kSortName, false, {"B.png", "a.jpg", "c.png", "d.png", "e.xyz"}},  // ordinal: upper case first
      {kSortName, true, {"e.xyz", "d.png", "c.png", "a.jpg", "B.png"}},
      // Equal areas (200): the narrower first, then the path.
      {kSortSize, false, {"e.xyz", "B.png", "c.png", "d.png", "a.jpg"}},
      {kSortSize, true, {"a.jpg", "d.png", "c.png", "B.png", "e.xyz"}},
      {kSortWidth, false, {"e.xyz", "B.png", "c.png", "d.png", "a.jpg"}},
      {kSortHeight, false, {"c.png", "d.png", "B.png", "a.jpg", "e.xyz"}},
      {kSortHeight, true, {"e.xyz", "a.jpg", "B.png", "d.png", "c.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.descending ? " desc" : " asc"));
    BrowseItemList l = make();
    SortBrowseItems(l, c.key, c.descending);
    EXPECT_EQ(Names(l), c.order);
  }
  // Type: the table index of the extension, unknown ones (-1) first; ties by path.
  BrowseItemList l = make();
  SortBrowseItems(l, kSortType, false);
  EXPECT_EQ(l.front()->Name(), "e.xyz");
  const int jpg = ExtensionTypeIndex("a.jpg"), png = ExtensionTypeIndex("a.png");
  const auto names = Names(l);
  const auto posA = std::find(names.begin(), names.end(), "a.jpg") - names.begin();
  const auto posB = std::find(names.begin(), names.end(), "B.png") - names.begin();
  EXPECT_EQ(jpg < png, posA < posB);
  EXPECT_LT(std::find(names.begin(), names.end(), "c.png"), std::find(names.begin(), names.end(), "d.png"));
}

TEST(BrowseSortTest, ReportsWhetherTheOrderChanged) {
  BrowseItemList l;
  l.push_back(Item("/f/a.png"));
  l.push_back(Item("/f/b.png"));
  EXPECT_FALSE(SortBrowseItems(l, kSortName, false));
  EXPECT_TRUE(SortBrowseItems(l, kSortName, true));
  EXPECT_FALSE(SortBrowseItems(l, kSortName, true));
  BrowseItemList empty;
  EXPECT_FALSE(SortBrowseItems(empty, kSortSize, false));
}

TEST(BrowseLayoutTest, CellsColumnsAndScrollBars) {
  const BrowseMetrics m;  // 96 dpi
  EXPECT_EQ(m.CellWidth(true), 112);
  EXPECT_EQ(m.CellHeight(true), 136);
  EXPECT_EQ(m.CellWidth(false), 164);
  EXPECT_EQ(m.CellHeight(false), 44);
  const BrowseMetrics hi = BrowseMetrics::Scaled(192);
  EXPECT_EQ(hi.CellWidth(true), 96 + 32);  // the thumbnail box itself is not scaled

  struct Case {
    int count, width, height;
    bool large, vbar;
    int columns, rows;
  } cases[] = {
      {0, 800, 600, true, false, 0, 0},
      {5, 50, 600, true, false, 1, 5},       // narrower than one cell: one column
      {10, 560, 1000, true, false, 5, 2},    // fits without a bar
      {10, 560, 200, true, false, 4, 3},     // needs a bar: one column less
      {10, 545, 1000, true, true, 5, 2},     // the bar shown now is added back: 545 + 15 = 560
      {10, 545, 200, true, true, 4, 3},
      {7, 1000, 1000, false, false, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items " << c.width << "x" << c.height);
    std::vector<BrowseItem::Cell> cells;
    const BrowseLayout l = LayoutBrowseGrid(c.count, m, c.large, c.width, c.height, c.vbar, false, 15, 15, &cells);
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_EQ(cells.size(), size_t(c.count));
    EXPECT_EQ(l.totalWidth, c.columns * m.CellWidth(c.large));
    EXPECT_EQ(l.totalHeight, c.rows * m.CellHeight(c.large));
  }
  std::vector<BrowseItem::Cell> cells;
  LayoutBrowseGrid(7, m, true, 3 * 112 + 5, 2000, false, false, 15, 15, &cells);
  EXPECT_EQ(cells[4].left, 112);
  EXPECT_EQ(cells[4].top, 136);
  EXPECT_EQ(cells[4].right, 224);
  EXPECT_EQ(cells[4].bottom, 272);
}

TEST(BrowseLayoutTest, RefreshPeriodAndFirstVisible) {
  const std::pair<size_t, int> periods[] = {{0, 2000}, {999, 2000}, {1000, 3000}, {1999, 3000}, {2000, 4000}, {50000, 4000}};
  for (auto [count, ms] : periods) EXPECT_EQ(BrowseRefreshPeriodMs(count), ms) << count;
  EXPECT_EQ(FirstVisibleIndex(0, 136, 5), 0);
  EXPECT_EQ(FirstVisibleIndex(135, 136, 5), 0);
  EXPECT_EQ(FirstVisibleIndex(136 * 3 + 10, 136, 5), 15);
  EXPECT_EQ(FirstVisibleIndex(-20, 136, 5), 0);
  EXPECT_EQ(FirstVisibleIndex(500, 0, 5), 0);
}

TEST(BrowseStatusTest, PaneTexts) {
  BrowseItemList l;
  l.push_back(Item("/f/a.png", 640, 480));
  l.push_back(Item("/f/b.png", 640, 480));
  l.push_back(MakeBrowseItem("/f/Link to c.png", "/f/c.png"));
  l.push_back(MakeBrowseItem("/f/far.png", "/g/h/far.png"));
  for (auto& it : l) it->sourceBits = 24;
  l[0]->done = l[1]->done = true;
  l[1]->sourceBits = 24;

  EXPECT_EQ(BrowseStatusName(l), "");
  EXPECT_EQ(BrowseStatusCounts(l), "0, 4");
  EXPECT_EQ(BrowseStatusFormat(l, "Waiting..."), "");

  l[1]->selected = true;
  EXPECT_EQ(BrowseStatusName(l), "b.png");
  EXPECT_EQ(BrowseStatusCounts(l), "2/4");
  EXPECT_EQ(BrowseStatusFormat(l, "Waiting..."), "24 bpp  640 x 480");

  l[0]->selected = true;
  EXPECT_EQ(BrowseStatusName(l), "");
  EXPECT_EQ(BrowseStatusCounts(l), "2, 4");
  EXPECT_EQ(BrowseStatusFormat(l, "Waiting..."), "24 bpp  640 x 480");
  l[0]->sourceBits = 8;
  EXPECT_EQ(BrowseStatusFormat(l, "Waiting..."), "");  // mixed depths
  l[0]->sourceBits = 24;
  l[0]->sourceWidth = 641;
  EXPECT_EQ(BrowseStatusFormat(l, "Waiting..."), "");  // mixed sizes

  l[0]->selected = l[1]->selected = false;
  l[2]->selected = true;  // a link in the same folder: only the target's name
  EXPECT_EQ(BrowseStatusName(l), "Link to c.png --> c.png");
  EXPECT_EQ(BrowseStatusFormat(l, "Waiting..."), "Waiting...");  // no thumbnails yet
  l[2]->selected = false;
  l[3]->selected = true;  // elsewhere: the whole path
  EXPECT_EQ(BrowseStatusName(l), "far.png --> /g/h/far.png");
  EXPECT_EQ(BrowseStatusCounts(l), "4/4");

  BrowseItemList none;
  EXPECT_EQ(BrowseStatusCounts(none), "0, 0");
}

// The multi-image jobs get a copy of the list: selected items when two or
// more are, else all; link targets in place of links.
TEST(BrowseStatusTest, JobFileList) {
  BrowseItemList l;
  for (const char* p : {"/f/1.png", "/f/2.png", "/f/3.png", "/f/4.png", "/f/5.png"}) l.push_back(Item(p));
  l.push_back(MakeBrowseItem("/f/6.png", "/t/6.png"));
  EXPECT_TRUE(BrowseJobEnabled(l));
  EXPECT_EQ(BrowseJobFileList(l).size(), 6u);
  EXPECT_EQ(BrowseJobFileList(l).back(), "/t/6.png");
  l[2]->selected = true;
  EXPECT_FALSE(BrowseJobEnabled(l));  // exactly one selected
  l[4]->selected = true;
  EXPECT_TRUE(BrowseJobEnabled(l));
  EXPECT_EQ(BrowseJobFileList(l), (std::vector<std::string>{"/f/3.png", "/f/5.png"}));
  BrowseItemList one;
  one.push_back(Item("/f/1.png"));
  EXPECT_FALSE(BrowseJobEnabled(one));
}
