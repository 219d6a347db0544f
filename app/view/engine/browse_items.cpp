/*
 * Lists the entries of a folder whose extension the caller's hook accepts, and derives what a
 * browser view shows of them. EnumerateFolder puts names through FilterEntry and wraps the
 * accepted ones in items with fresh ids; SortBrowseItems orders that list, while LayoutBrowseGrid
 * needs only its length. The status and job functions read the list without changing it, relying
 * on the selection, the done flag and the source dimensions stored in the items. The id counter is
 * the only state shared between calls.
 */
#include "app/view/engine/browse_items.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/pixstore/pixstore.h"

namespace {

// Starts at 1, so 0 is not handed out as an id. Relaxed order is enough, as the ids only have to
// differ.
std::atomic<uint64_t> g_nextItemId{1};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t c = b[i];
    // Refused before the cast to char, which would cut the character down to a byte that might
    // match by chance.
    if (c > 0x7f) return false;
    if (LowerAscii(a[i]) != LowerAscii(char(c))) return false;
  }
  return true;
}

// Keeps the slash, so "/b" gives "/" and the result can be put straight before a name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

std::string BrowseItem::Name() const {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts the item back to its state before loading. version counts up instead of being reset, so its
// value differs from the one before the call. The source dimensions go too, which affects sorting
// by them.
void BrowseItem::DropThumbnails() {
  done = false;
  ++version;
  large.clear();
  // clear keeps the capacity; this asks for the memory back.
  large.shrink_to_fit();
  small.clear();
  small.shrink_to_fit();
  largeWidth = largeHeight = smallWidth = smallHeight = 0;
  sourceWidth = sourceHeight = sourceBits = 0;
}

std::unique_ptr<BrowseItem> MakeBrowseItem(std::string path, std::string target) {
  auto item = std::make_unique<BrowseItem>();
  item->id = g_nextItemId.fetch_add(1, std::memory_order_relaxed);
  item->path = std::move(path);
  item->target = std::move(target);
  return item;
}

// The result has no dot: "a.tar.gz" gives "gz" and ".png" gives "png". A dot ahead of the last
// slash belongs to a folder, so "/a.b/c" gives nothing.
std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

// Decides whether an entry is shown, and as what. A regular file is judged by its own extension, a
// link by that of its target; the link's own name does not matter.
FilterResult FilterEntry(const std::string& folder, const std::string& name, const FormatEnabledHook& enabled) {
  FilterResult r;
  const std::string full = JoinPath(folder, name);
  struct stat st{};
  if (::lstat(full.c_str(), &st) != 0) return r;
  auto extensionOk = [&](const std::string& n) {
    const std::string ext = ExtensionOf(n);
    // Without a hook nothing is accepted.
    return !ext.empty() && enabled && enabled(ext);
  };
  if (S_ISREG(st.st_mode)) {
    if (extensionOk(name)) r.kind = FilterResult::kFile;
    return r;
  }
  if (!S_ISLNK(st.st_mode)) return r;  // directories, FIFOs, sockets, devices
  // A link counts only when it ends at a regular file: a link to a FIFO or a
  // device would block whoever reads it.
  struct stat ts{};
  if (::stat(full.c_str(), &ts) != 0 || !S_ISREG(ts.st_mode)) return r;
  std::error_code ec;
  // Reads one step only. In a chain of links the target is the next link, although the check above
  // followed the chain to its end.
  const std::filesystem::path link = std::filesystem::read_symlink(full, ec);
  if (ec) return r;
  // A relative target counts from the link's folder: "/p/a" pointing to "../q/b.png" gives
  // "/p/../q/b.png", which is then shortened to "/q/b.png".
  std::filesystem::path target = link.is_absolute() ? link : std::filesystem::path(FolderOf(full)) / link;
  target = target.lexically_normal();
  const std::string t = target.string();
  if (!extensionOk(t)) return r;
  r.kind = FilterResult::kLink;
  r.target = t;
  return r;
}

// A folder that cannot be opened gives an empty list, just like an empty one. The items come in
// the order readdir returns them.
BrowseItemList EnumerateFolder(const std::string& folder, const FormatEnabledHook& enabled) {
  BrowseItemList items;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return items;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Spares an lstat for entries known to be unsuitable. Some file systems report DT_UNKNOWN;
    // such entries pass, and FilterEntry finds out.
    if (e->d_type == DT_DIR || e->d_type == DT_FIFO || e->d_type == DT_CHR || e->d_type == DT_BLK ||
        e->d_type == DT_SOCK)
      continue;
    FilterResult f = FilterEntry(folder, name, enabled);
    if (f.kind == FilterResult::kHidden) continue;
    items.push_back(MakeBrowseItem(JoinPath(folder, name), std::move(f.target)));
  }
  ::closedir(dir);
  return items;
}

// The position in pixstore's extension table serves as the sort key for types. Unknown extensions
// give -1 and so come first in ascending order.
int ExtensionTypeIndex(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  if (ext.empty()) return -1;
  int index = 0;
  for (const PixstoreExtFmt* e = Pixstore_ExtFmt(); e && e->extension; ++e, ++index)
    if (EqualNoCase(ext, e->extension)) return index;
  return -1;
}

namespace {

// <0, 0, >0 by key, ties by the paths byte by byte.
int CompareItems(const BrowseItem& a, const BrowseItem& b, int key) {
  // Compares instead of subtracting, since a difference could overflow or be cut short as an int.
  auto cmp = [](int64_t x, int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  int c = 0;
  switch (key) {
    case kSortType:
      c = cmp(ExtensionTypeIndex(a.Source()), ExtensionTypeIndex(b.Source()));
      break;
    case kSortSize:
      // The area needs 64 bits: 50000 x 50000 is 2500000000, too much for a 32-bit int.
      c = cmp(int64_t(a.sourceWidth) * a.sourceHeight, int64_t(b.sourceWidth) * b.sourceHeight);
      // 200 x 100 and 100 x 200 have the same area, so the width decides.
      if (c == 0) c = cmp(a.sourceWidth, b.sourceWidth);
      break;
    case kSortWidth:
      c = cmp(a.sourceWidth, b.sourceWidth);
      if (c == 0) c = cmp(a.sourceHeight, b.sourceHeight);
      break;
    case kSortHeight:
      c = cmp(a.sourceHeight, b.sourceHeight);
      if (c == 0) c = cmp(a.sourceWidth, b.sourceWidth);
      break;
    default:
      break;
  }
  if (c == 0) c = a.path.compare(b.path);
  return c;
}

}  // namespace

// Returns whether the order changed.
bool SortBrowseItems(BrowseItemList& items, int key, bool descending) {
  // The sort moves the owning pointers and not the items, so these addresses stay valid for the
  // comparison afterwards.
  std::vector<const BrowseItem*> before;
  before.reserve(items.size());
  for (const auto& it : items) before.push_back(it.get());
  std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    const int c = CompareItems(*a, *b, key);
    // Descending also turns round the order by path among items with equal keys.
    return descending ? c > 0 : c < 0;
  });
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() != before[i]) return true;
  return false;
}

BrowseMetrics BrowseMetrics::Scaled(int dpi) {
  BrowseMetrics m;
  if (dpi <= 0) dpi = 96;
  // Adding 48, half of 96, rounds to the nearest: 6 at 120 dpi is 7.5 and gives 8.
  auto s = [dpi](int v) { return int((int64_t(v) * dpi + 48) / 96); };
  m.largeMargin = s(8);
  m.largeLabel = s(24);
  m.smallMargin = s(6);
  m.smallGap = s(8);
  m.smallText = s(144);
  return m;
}

// The 96 and 32 pixels for the picture are not scaled, only margins, gap and text. At 96 dpi a
// large cell is 112 x 136 and a small one 164 x 44.
int BrowseMetrics::CellWidth(bool large) const { return large ? 96 + 2 * largeMargin : smallText + 2 * smallMargin + smallGap; }

int BrowseMetrics::CellHeight(bool large) const { return large ? 96 + 2 * largeMargin + largeLabel : 32 + 2 * smallMargin; }

BrowseLayout LayoutBrowseGrid(int count, const BrowseMetrics& m, bool large, int clientWidth, int clientHeight,
                              bool showsVBar, bool showsHBar, int vBarWidth, int hBarHeight,
                              std::vector<BrowseItem::Cell>* cells) {
  BrowseLayout l;
  l.cellWidth = m.CellWidth(large);
  l.cellHeight = m.CellHeight(large);
  if (cells) cells->clear();
  if (count <= 0) return l;
  // Measures the window as if no bars were shown, so the result does not depend on the bars of the
  // moment and cannot flip back and forth with them.
  const int width = clientWidth + (showsVBar ? vBarWidth : 0);
  const int height = clientHeight + (showsHBar ? hBarHeight : 0);
  l.columns = std::max(1, width / l.cellWidth);
  l.rows = (count + l.columns - 1) / l.columns;
  // Too tall means a vertical bar, which takes width. With 12 cells of 112 x 136 in 570 x 400, 5
  // columns need 3 rows, 408 high; a 17 pixel bar leaves 553, so 4 columns.
  if (int64_t(l.rows) * l.cellHeight > height) {
    // At least one column, even when a cell is wider than the window; totalWidth is then larger
    // than the window.
    l.columns = std::max(1, (width - vBarWidth) / l.cellWidth);
    l.rows = (count + l.columns - 1) / l.columns;
  }
  l.totalWidth = l.columns * l.cellWidth;
  l.totalHeight = l.rows * l.cellHeight;
  if (cells) {
    cells->resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      const int col = i % l.columns, row = i / l.columns;
      (*cells)[size_t(i)] = {col * l.cellWidth, row * l.cellHeight, (col + 1) * l.cellWidth, (row + 1) * l.cellHeight};
    }
  }
  return l;
}

// Longer lists wait longer: below 1000 items 2000 ms, below 2000 items 3000 ms, from there on 4000
// ms.
int BrowseRefreshPeriodMs(size_t itemCount) { return int(std::min<size_t>((itemCount / 1000 + 2) * 1000, 4000)); }

// Rounds down to a row start, so a partly hidden row counts: scrolled by 300 with cells 136 high
// and 4 columns gives 2 * 4 = 8. The result is not held to the item count.
int FirstVisibleIndex(int scrollY, int cellHeight, int columns) {
  if (cellHeight <= 0 || columns <= 0 || scrollY <= 0) return 0;
  return (scrollY / cellHeight) * columns;
}

size_t BrowseSelectedCount(const BrowseItemList& items) {
  return size_t(std::count_if(items.begin(), items.end(), [](const auto& it) { return it->selected; }));
}

std::string BrowseStatusName(const BrowseItemList& items) {
  if (BrowseSelectedCount(items) != 1) return {};
  for (const auto& it : items) {
    if (!it->selected) continue;
    std::string text = it->Name();
    if (it->IsLink()) {
      text += " --> ";
      if (FolderOf(it->target) == FolderOf(it->path)) {
        const size_t slash = it->target.rfind('/');
        // Without a slash, npos + 1 wraps to 0 and the whole target is taken.
        text += it->target.substr(slash + 1);
      } else {
        text += it->target;
      }
    }
    return text;
  }
  return {};
}

std::string BrowseStatusCounts(const BrowseItemList& items) {
  const size_t selected = BrowseSelectedCount(items);
  char buf[64];
  if (selected == 1) {
    // Exactly one item is selected here, so the search needs no end check. The third of ten gives
    // "3/10"; two selected of ten give "2, 10".
    size_t pos = 0;
    while (!items[pos]->selected) ++pos;
    std::snprintf(buf, sizeof buf, "%zu/%zu", pos + 1, items.size());
  } else {
    std::snprintf(buf, sizeof buf, "%zu, %zu", selected, items.size());
  }
  return buf;
}

// The waiting text wins over mixed formats: the loop goes on after a difference, in case a later
// selected item is not loaded yet.
std::string BrowseStatusFormat(const BrowseItemList& items, const std::string& waiting) {
  const BrowseItem* first = nullptr;
  bool mixed = false;
  for (const auto& it : items) {
    if (!it->selected) continue;
    if (!it->done) return waiting;
    if (!first) {
      first = it.get();
    } else if (it->sourceBits != first->sourceBits || it->sourceWidth != first->sourceWidth ||
               it->sourceHeight != first->sourceHeight) {
      mixed = true;
    }
  }
  if (!first || mixed) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d bpp  %d x %d", first->sourceBits, first->sourceWidth, first->sourceHeight);
  return buf;
}

// A single selected item counts as no selection, so the whole list is returned.
std::vector<std::string> BrowseJobFileList(const BrowseItemList& items) {
  const bool useSelection = BrowseSelectedCount(items) >= 2;
  std::vector<std::string> list;
  for (const auto& it : items)
    if (!useSelection || it->selected) list.push_back(it->Source());
  return list;
}

// With exactly one item selected the answer is false, however long the list is.
bool BrowseJobEnabled(const BrowseItemList& items) {
  const size_t selected = BrowseSelectedCount(items);
  return selected >= 2 || (selected == 0 && items.size() >= 2);
}
