#pragma once
// The thumbnail browser's item list without windows: which files of a folder
// become items, their order, the grid they are laid out in, the texts of the
// browser's status panes and the file list handed to multi-image jobs.
//
// Paths are UTF-8 file-system paths. Names are compared exactly (a folder may
// hold both "a.png" and "A.png"); only extensions ignore case.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One file of the shown folder. The thumbnail fields belong to the worker
// and are read and written under the browser's list lock; `selected` and the
// cell rectangle belong to the UI thread alone.
struct BrowseItem {
  uint64_t id = 0;          // unique for the life of the process, never reused
  std::string path;         // folder + name; for a link the link itself
  std::string target;       // resolved target of a symbolic link, else empty

  // Worker side (under the list lock).
  bool done = false;        // thumbnails read or decoded (also when decoding gave nothing)
  uint32_t version = 0;     // bumped whenever the thumbnails are dropped
  std::vector<uint8_t> large, small;  // 24-bit bottom-up rows padded to 4 bytes
  int largeWidth = 0, largeHeight = 0, smallWidth = 0, smallHeight = 0;
  int sourceWidth = 0, sourceHeight = 0, sourceBits = 0;
  // What the thumbnails were made from (the target for a link); 0 until read.
  int64_t sourceMtimeNs = 0;
  int64_t sourceSize = 0;
  int64_t linkMtimeNs = 0;  // the link's own time, links only

  // UI side.
  bool selected = false;
  struct Cell {
    int left = 0, top = 0, right = 0, bottom = 0;
  } cell;

  // What every content operation (thumbnails, opening, jobs, status) uses.
  const std::string& Source() const { return target.empty() ? path : target; }
  bool IsLink() const { return !target.empty(); }
  // The text after the last '/'.
  std::string Name() const;
  // Drops the thumbnails so the worker makes them again.
  void DropThumbnails();
};

using BrowseItemList = std::vector<std::unique_ptr<BrowseItem>>;

// A new item with a fresh id.
std::unique_ptr<BrowseItem> MakeBrowseItem(std::string path, std::string target);

// The extension of a name: the text after its last '.', empty when there is none.
std::string ExtensionOf(const std::string& name);

// Asks whether an extension (without the dot) names an enabled format.
using FormatEnabledHook = std::function<bool(const std::string& ext)>;

// What the folder filter makes of one directory entry.
struct FilterResult {
  enum Kind { kHidden, kFile, kLink } kind = kHidden;
  std::string target;  // kLink: the link's target as an absolute path
};

// The filter of one entry of `folder` named `name`. Only regular files count:
// a directory, FIFO, socket or device is never shown, whatever its name, and
// neither is a symbolic link unless it leads to a regular file whose
// extension is enabled (it is then a link item with that target). A regular
// file is shown when its name has an enabled extension.
FilterResult FilterEntry(const std::string& folder, const std::string& name, const FormatEnabledHook& enabled);

// Every entry of the folder the filter shows, in the order the file system
// gives them. An unreadable folder gives an empty list.
BrowseItemList EnumerateFolder(const std::string& folder, const FormatEnabledHook& enabled);

// Sort keys and orders of the browser.
enum BrowseSortKey : int { kSortName = 0, kSortType = 1, kSortSize = 2, kSortWidth = 3, kSortHeight = 4 };

// The index of an extension in the image-file library's table (case
// ignored); -1 when the name has none or it is not listed.
int ExtensionTypeIndex(const std::string& path);

// Stable sort by key (ties by the paths, byte by byte); descending reverses
// the sense of every comparison, so equal items keep their order both ways.
// Returns whether the order changed.
bool SortBrowseItems(BrowseItemList& items, int key, bool descending);

// Grid metrics at the screen's resolution (96-dpi values scaled once).
struct BrowseMetrics {
  int largeMargin = 8, largeLabel = 24, smallMargin = 6, smallGap = 8, smallText = 144;
  static BrowseMetrics Scaled(int dpi);
  int CellWidth(bool large) const;
  int CellHeight(bool large) const;
  int Margin(bool large) const { return large ? largeMargin : smallMargin; }
};

// The result of laying out the grid.
struct BrowseLayout {
  int columns = 0, rows = 0;
  int totalWidth = 0, totalHeight = 0;  // scroll size
  int cellWidth = 0, cellHeight = 0;    // page size
};

// Lays out `count` cells for a client area of the given size; the scroll bars
// shown at the moment are added back before deciding whether one is needed.
// Cells go into `cells` (may be null), item i at column i % columns, row
// i / columns. A window narrower than one cell still has one column.
BrowseLayout LayoutBrowseGrid(int count, const BrowseMetrics& m, bool large, int clientWidth, int clientHeight,
                              bool showsVBar, bool showsHBar, int vBarWidth, int hBarHeight,
                              std::vector<BrowseItem::Cell>* cells);

// The refresh period for this many items: 2 s below 1000, 3 s below 2000, else 4 s.
int BrowseRefreshPeriodMs(size_t itemCount);

// The index of the first item of the top visible row.
int FirstVisibleIndex(int scrollY, int cellHeight, int columns);

// Status pane texts (141 selection name, 142 counts, 144 format). `waiting`
// is the English text for an item without thumbnails yet.
std::string BrowseStatusName(const BrowseItemList& items);
std::string BrowseStatusCounts(const BrowseItemList& items);
std::string BrowseStatusFormat(const BrowseItemList& items, const std::string& waiting);

// The list for multi-image jobs: the selected items in list order when two or
// more are selected, else every item; each entry the link target or the path.
std::vector<std::string> BrowseJobFileList(const BrowseItemList& items);
// Whether the multi-image commands are enabled (two or more selected, or
// none selected and two or more items).
bool BrowseJobEnabled(const BrowseItemList& items);
size_t BrowseSelectedCount(const BrowseItemList& items);
