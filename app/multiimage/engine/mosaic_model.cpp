/*
 * Keeps the state of a mosaic sheet and computes where its pictures go. The sheet model copies
 * chosen candidates into its selection and keeps the fields; LayoutInput joins the selection's
 * size and grid with the process-wide settings, LayOutMosaic turns that into pages of cells, and
 * FitMosaicImage places one picture inside a cell. Page size and spacing reach a layout through
 * the shared settings, not the model's own fields, so a change to them counts once it is written
 * there. Rendered comes after drawing, to take back the automatic grid and clear the changed mark.
 */
#include "app/multiimage/engine/mosaic_model.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Saturates instead of wrapping, so an oversized value stays large and a later range check can
// still refuse it.
int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The exact square root's floor of a count (no rounding surprises near
// perfect squares).
int64_t FloorSqrt(int64_t n) {
  // A double holds whole numbers exactly only up to 2^53, so the estimate can be off for larger
  // counts; the two loops step it down or up to the true floor.
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r > 0 && r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

}  // namespace

MosaicSettings& TheMosaicSettings() {
  // Built on the first call and then shared, so every caller changes the same object.
  static MosaicSettings settings;
  return settings;
}

MosaicGrid AutoMosaicGrid(int64_t count) {
  const int64_t n = std::max<int64_t>(count, 0);
  // 9 images give 3 + 1 = 4 columns and 3 rows; 5 give 3 columns and 2 rows; none gives 1 x 1.
  // Rounding the rows up means the grid has a cell for each image.
  const int64_t columns = FloorSqrt(n) + 1;
  const int64_t rows = std::max<int64_t>(1, (n + columns - 1) / columns);
  return {ClampToInt(columns), ClampToInt(rows)};
}

MosaicPageSize PrinterPagePixels(int64_t paperWidthThou, int64_t paperHeightThou, int dpiX, int dpiY, bool quarter) {
  // Integer arithmetic gives the truncation of the exact quotient; the
  // inputs are far below the range where the products could overflow.
  const int64_t q = quarter ? 4 : 1;
  // Dividing once, by 1000 x q, truncates only once: 8267 thousandths at 300 dpi make 2480 pixels,
  // or 620 for a quarter page. A missing paper size or resolution gives 0, which LayOutMosaic
  // later refuses as a page size.
  auto side = [q](int64_t paper, int dpi) {
    if (paper <= 0 || dpi <= 0) return int32_t(0);
    return ClampToInt(std::min<int64_t>(paper, INT32_MAX) * dpi / (1000 * q));
  };
  return {side(paperWidthThou, dpiX), side(paperHeightThou, dpiY)};
}

std::string MosaicPaperLabel(int64_t paperWidthThou, int64_t paperHeightThou) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld%s%lld", static_cast<long long>(paperWidthThou), " x ",
                static_cast<long long>(paperHeightThou));
  return text;
}

// 105 tenths give 11 and 100 give 10.
int32_t MosaicFontPoints(int32_t tenths) { return tenths / 10 + (tenths % 10 != 0 ? 1 : 0); }

std::string MosaicPageNumberText(int64_t page, int64_t pages) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%lld%s%lld", "Pg.   ", static_cast<long long>(page), "/",
                static_cast<long long>(pages));
  return text;
}

MosaicLayout LayOutMosaic(const MosaicLayoutInput& in) {
  MosaicLayout out;
  // No images is no error, and it is settled before the page size is looked at.
  if (in.images <= 0) return out;
  // Every size is tested before anything depends on it: a page outside the
  // drawable range, or cells that come out empty, would otherwise divide by
  // zero or overflow the page's byte count further on.
  const int64_t width = in.pageWidth;
  const int64_t height = in.pageHeight;
  if (width < 1 || height < 1 || width > kMosaicMaxSide || height > kMosaicMaxSide ||
      width * height > kMosaicMaxPixels) {
    out.error = MosaicLayoutError::PageSize;
    return out;
  }
  // The grid passed in is ignored when automatic. The one used is stored in the result even if a
  // later check fails.
  const MosaicGrid grid = in.automatic ? AutoMosaicGrid(in.images) : in.grid;
  out.grid = grid;
  const int64_t columns = grid.columns;
  const int64_t rows = grid.rows;
  const int64_t sc = in.columnSpacing;
  const int64_t sr = in.rowSpacing;
  const int64_t caption = std::abs(static_cast<int64_t>(in.captionHeight));
  const int64_t titleHeight = std::max<int64_t>(in.titleHeight, 0);
  // These tests come before the divisions below: a grid of 0 would divide by zero, and the upper
  // limits keep the spacing products small.
  if (columns < 1 || rows < 1 || columns > kMosaicGridMax || rows > kMosaicGridMax || sc < 0 || sr < 0 ||
      sc > kMosaicSpacingMax || sr > kMosaicSpacingMax) {
    out.error = MosaicLayoutError::CellSize;
    return out;
  }
  // Spacing lies between the columns and at both edges, hence columns + 1. A width of 1024 with 3
  // columns and spacing 10 gives (1024 - 40) / 3 = 328; pixels lost to the division stay free at
  // the right.
  const int64_t cellWidth = (width - (columns + 1) * sc) / columns;
  // The title height is reserved at top and bottom, and the 20 is split into 10 above the cells
  // and 10 below. Height 1280, title height 16, 2 rows and spacing 10 give (1280 - 32 - 30 - 20) /
  // 2 = 599.
  const int64_t cellHeight = (height - 2 * titleHeight - (rows + 1) * sr - 20) / rows;
  // The picture's part of a cell (the cell less its caption) must keep at
  // least one pixel each way: the fit divides by it.
  if (cellWidth < 1 || cellHeight - caption < 1) {
    out.error = MosaicLayoutError::CellSize;
    return out;
  }
  out.cellWidth = static_cast<int32_t>(cellWidth);
  out.cellHeight = static_cast<int32_t>(cellHeight);
  const int64_t perPage = rows * columns;
  // The automatic grid has room for all images, so one page is enough. Otherwise the count is
  // rounded up: 7 images on 2 rows of 3 take 2 pages.
  const int64_t pages = in.automatic ? 1 : (in.images + perPage - 1) / perPage;
  out.pages.resize(static_cast<size_t>(pages));
  // Cells fill row by row, then page by page. With 3 columns and 2 rows, image 7 is on page 1 with
  // j = 1, so k = 1 and m = 0; at cell width 328 and spacing 10 its left edge is 328 + 20 = 348.
  for (int64_t i = 0; i < in.images; ++i) {
    const int64_t page = i / perPage;
    const int64_t j = i % perPage;
    const int64_t k = j % columns;
    const int64_t m = j / columns;
    MosaicCell cell;
    const int64_t left = k * cellWidth + (k + 1) * sc;
    const int64_t top = titleHeight + 10 + (m + 1) * sr + m * cellHeight;
    cell.left = static_cast<int32_t>(left);
    cell.right = static_cast<int32_t>(left + cellWidth);
    cell.top = static_cast<int32_t>(top);
    cell.bottom = static_cast<int32_t>(top + cellHeight);
    cell.image = static_cast<size_t>(i);
    out.pages[static_cast<size_t>(page)].push_back(cell);
  }
  return out;
}

MosaicRect FitMosaicImage(int64_t imageWidth, int64_t imageHeight, const MosaicCell& cell, int32_t captionHeight) {
  // Starts as an empty rectangle at the cell's corner, which is what an image or area without
  // pixels gets back.
  MosaicRect r{cell.left, cell.top, cell.left, cell.top};
  const int64_t areaWidth = int64_t(cell.right) - cell.left;
  const int64_t areaHeight = int64_t(cell.bottom) - cell.top - std::abs(int64_t(captionHeight));
  if (imageWidth <= 0 || imageHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return r;
  const float iw = static_cast<float>(imageWidth);
  const float ih = static_cast<float>(imageHeight);
  const float aw = static_cast<float>(areaWidth);
  const float ah = static_cast<float>(areaHeight);
  int64_t drawnWidth, drawnHeight, dx = 0, dy = 0;
  // The side that is larger in proportion to the area fills it. A 400 x 200 image in an area of
  // 328 x 583 has 1.22 against 0.34, so it is drawn 328 wide and 328 x 200 / 400 = 164 high, and
  // moved down by 209, half of the 419 left over.
  if (iw / aw > ih / ah) {
    drawnWidth = areaWidth;
    drawnHeight = static_cast<int64_t>(aw * ih / iw);
    dy = static_cast<int64_t>(static_cast<float>(areaHeight - drawnHeight) * 0.5f);
  } else {
    drawnHeight = areaHeight;
    drawnWidth = static_cast<int64_t>(ah * iw / ih);
    dx = static_cast<int64_t>(static_cast<float>(areaWidth - drawnWidth) * 0.5f);
  }
  r.left = static_cast<int32_t>(cell.left + dx);
  r.top = static_cast<int32_t>(cell.top + dy);
  r.right = static_cast<int32_t>(r.left + drawnWidth);
  r.bottom = static_cast<int32_t>(r.top + drawnHeight);
  return r;
}

// Writes out only on success; EditChanged passes its fields directly and relies on a failure
// leaving them as they were.
bool ParseMosaicNumber(const std::string& text, int32_t low, int32_t high, int32_t& out) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  const std::string t = text.substr(begin, end - begin + 1);
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // Refuses a sign without digits. At most 11 digits, leading zeros included, keep strtoll far
  // from overflowing, so the range test below sees the true value.
  if (i == t.size() || t.size() - i > 11) return false;
  for (size_t c = i; c < t.size(); ++c)
    if (t[c] < '0' || t[c] > '9') return false;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (v < low || v > high) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// ---------------------------------------------------------------- the sheet

MosaicSheetModel::MosaicSheetModel(std::vector<ImageCandidate> windows) {
  for (ImageCandidate& c : windows)
    if (!c.name.empty()) available_.push_back(std::move(c));
  const MosaicSettings& s = TheMosaicSettings();
  // Until a page setup is chosen, the printer size is simply the page size the settings held when
  // the sheet was made.
  pageWidth_ = printerWidth_ = s.pageWidth;
  pageHeight_ = printerHeight_ = s.pageHeight;
}

MosaicButtons MosaicSheetModel::Buttons(bool availablePicked, bool selectedPicked) const {
  return {availablePicked, !available_.empty(), selectedPicked, !selected_.empty()};
}

void MosaicSheetModel::Add(const std::vector<int>& picked) {
  std::vector<int> order = picked;
  // Sorting makes the images enter in list order, whatever the order of picking. Available entries
  // stay where they are, so an image can be added again and then takes another cell.
  std::sort(order.begin(), order.end());
  for (int i : order)
    if (i >= 0 && static_cast<size_t>(i) < available_.size()) selected_.push_back(available_[size_t(i)]);
  // Add replaces the grid whether or not the layout is automatic.
  grid_ = AutoMosaicGrid(static_cast<int64_t>(selected_.size()));
  MarkChanged();
}

void MosaicSheetModel::AddAll() {
  // Appends the whole list after what is already selected, repeats included.
  selected_.insert(selected_.end(), available_.begin(), available_.end());
  if (automatic_) grid_ = AutoMosaicGrid(static_cast<int64_t>(selected_.size()));
  MarkChanged();
}

void MosaicSheetModel::Remove(const std::vector<int>& picked) {
  std::vector<int> order = picked;
  std::sort(order.begin(), order.end());
  // A repeated index would erase a second image, the one that had moved into the gap.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // Erasing from the highest index down keeps the lower ones valid: for 1 and 3, entry 3 goes
  // first and entry 1 has not moved.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (*it >= 0 && static_cast<size_t>(*it) < selected_.size()) selected_.erase(selected_.begin() + *it);
  if (automatic_) grid_ = AutoMosaicGrid(static_cast<int64_t>(selected_.size()));
  changed_ = !selected_.empty();
}

void MosaicSheetModel::Clear() {
  selected_.clear();
  // Back to 1 x 1 even with a manual grid; for an automatic one this is also what AutoMosaicGrid
  // gives for no images.
  grid_ = MosaicGrid{};
  changed_ = false;
}

void MosaicSheetModel::ToggleAuto() {
  automatic_ = !automatic_;
  // Turning automatic off keeps the last grid as the starting point for manual edits.
  if (automatic_) grid_ = AutoMosaicGrid(static_cast<int64_t>(selected_.size()));
  changed_ = !selected_.empty();
}

// With nothing selected there is nothing to render, so no change is left pending.
void MosaicSheetModel::MarkChanged() { changed_ = !selected_.empty(); }

void MosaicSheetModel::EditChanged(MosaicField which, const MosaicFieldTexts& texts) {
  // Every box is read back; a number that does not parse keeps the field.
  ParseMosaicNumber(texts.columns, 1, kMosaicGridMax, grid_.columns);
  ParseMosaicNumber(texts.rows, 1, kMosaicGridMax, grid_.rows);
  // Sizes and spacings accept any int here; their limits are applied by LayOutMosaic, which
  // reports an error instead of altering the number.
  ParseMosaicNumber(texts.width, INT32_MIN, INT32_MAX, pageWidth_);
  ParseMosaicNumber(texts.height, INT32_MIN, INT32_MAX, pageHeight_);
  ParseMosaicNumber(texts.columnSpacing, INT32_MIN, INT32_MAX, columnSpacing_);
  ParseMosaicNumber(texts.rowSpacing, INT32_MIN, INT32_MAX, rowSpacing_);
  title_ = CutUtf8(texts.title, kMosaicTextLimit);
  footer_ = CutUtf8(texts.footer, kMosaicTextLimit);
  MosaicSettings& s = TheMosaicSettings();
  // Only the edited field goes to the shared settings, although all boxes were read; the other
  // settings keep their values.
  switch (which) {
    case MosaicField::Width: s.pageWidth = pageWidth_; break;
    case MosaicField::Height: s.pageHeight = pageHeight_; break;
    case MosaicField::Title: s.title = title_; break;
    case MosaicField::Footer: s.footer = footer_; break;
    case MosaicField::ColumnSpacing: s.columnSpacing = columnSpacing_; break;
    case MosaicField::RowSpacing: s.rowSpacing = rowSpacing_; break;
    case MosaicField::Columns:
    case MosaicField::Rows: break;  // the renderer reads them from the page
  }
  MarkChanged();
}

// Keeps the shown size and the setting that layouts read in step. The printer size is left alone,
// so UsePrinterSize can bring it back after the default was used.
void MosaicSheetModel::SetPageSize(int32_t width, int32_t height) {
  pageWidth_ = width;
  pageHeight_ = height;
  TheMosaicSettings().pageWidth = width;
  TheMosaicSettings().pageHeight = height;
}

void MosaicSheetModel::UseDefaultSize() {
  defaultSize_ = true;
  SetPageSize(kMosaicDefaultWidth, kMosaicDefaultHeight);
  MarkChanged();
}

void MosaicSheetModel::UsePrinterSize() {
  defaultSize_ = false;
  SetPageSize(printerWidth_, printerHeight_);
  MarkChanged();
}

void MosaicSheetModel::PageSetupChosen(int64_t paperWidthThou, int64_t paperHeightThou, int dpiX, int dpiY) {
  // Computed with the current quarter_, so the stored printer size matches the box and
  // ToggleQuarter can scale it from there.
  const MosaicPageSize size = PrinterPagePixels(paperWidthThou, paperHeightThou, dpiX, dpiY, quarter_);
  printerWidth_ = size.width;
  printerHeight_ = size.height;
  SetPageSize(size.width, size.height);
  paperLabel_ = MosaicPaperLabel(paperWidthThou, paperHeightThou);
  MarkChanged();
}

void MosaicSheetModel::ToggleQuarter() {
  // The stored sizes are quarter sizes while the box is ticked.
  if (quarter_) {
    // Held within int32, since four times a large size could pass its limit.
    printerWidth_ = ClampToInt(int64_t(printerWidth_) * 4);
    printerHeight_ = ClampToInt(int64_t(printerHeight_) * 4);
  } else {
    printerWidth_ /= 4;
    printerHeight_ /= 4;
  }
  SetPageSize(printerWidth_, printerHeight_);
  // Flipped last, because the branch above needs the old state to know which way to scale.
  quarter_ = !quarter_;
  MarkChanged();
}

MosaicLayoutInput MosaicSheetModel::LayoutInput(int32_t titleHeight, int32_t captionHeight) const {
  const MosaicSettings& s = TheMosaicSettings();
  MosaicLayoutInput in;
  in.images = static_cast<int64_t>(selected_.size());
  in.automatic = automatic_;
  in.grid = grid_;
  // Page size and spacing come from the settings, while the selection, grid and automatic flag are
  // the sheet's own.
  in.pageWidth = s.pageWidth;
  in.pageHeight = s.pageHeight;
  in.columnSpacing = s.columnSpacing;
  in.rowSpacing = s.rowSpacing;
  in.titleHeight = titleHeight;
  in.captionHeight = captionHeight;
  return in;
}

void MosaicSheetModel::Rendered(const MosaicGrid& used) {
  // A manual grid is the user's entry and is not overwritten by a rendering.
  if (automatic_) grid_ = used;
  changed_ = false;
}
