/*
 * Divides a print job into pages and lists the table rows each one holds. PrintTableRowCount
 * supplies the row total with the heading included, and PrintPageCount and PlanFirstPage compare
 * it with the same RowsUnderImage result, so the count matches what page 1 takes.
 * TablePageStartRow gives the start of a later page, from which PrintRowsFrom walks the layers.
 * Data rows are numbered from 1, with the heading standing in front of them.
 */
#include "app/view/engine/print_layout.h"

#include <algorithm>

namespace {

// C++ division cuts toward zero, so a negative inexact quotient is lowered by one: -5 / 3 gives
// -2. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For 7 / 3, FloorDiv(-7, 3) is -3, hence 3.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t PrintTableRowCount(const PrintTableSource& source) {
  const int32_t layers = std::max(0, source.LayerCount());
  int64_t shapes = 0;
  for (int32_t i = 0; i < layers; ++i) shapes += std::max(0, source.ShapeCount(i));
  if (shapes == 0) return 0;
  // A layer without shapes still has its own row once another layer holds one: layers with 3 and 0
  // shapes give 3 + 2 + 1 = 6.
  return Clamp32(shapes + layers + 1);
}

int32_t ScreenToPrinter(int32_t pixels, int32_t printerPpi, int32_t screenPpi) {
  if (printerPpi <= 0 || screenPpi <= 0) return 0;
  return Clamp32(int64_t(pixels) * printerPpi / screenPpi);
}

PrintedSize FitPrintedImage(int32_t imageW, int32_t imageH, int32_t areaW, int32_t areaH) {
  if (imageW <= 0 || imageH <= 0 || areaW <= 0 || areaH <= 0) return {};
  // The 1.0 prevents enlarging. A 4000 x 3000 picture in a 2000 x 2000 area gets 0.5 and prints as
  // 2000 x 1500.
  const double s = std::min({1.0, double(areaW) / imageW, double(areaH) / imageH});
  return {int32_t(imageW * s), int32_t(imageH * s)};
}

int32_t HeaderBandHeight(int32_t textHeight) { return textHeight + 2 * (textHeight / 4); }

int32_t RowsUnderImage(int32_t pageHeight, int32_t imageHeight, int32_t lineHeight) {
  if (lineHeight <= 0) return 0;
  // One line height stays free besides the rows: a page of 1000 with a picture of 700 and lines of
  // 50 has room for 5.
  return Clamp32(FloorDiv(int64_t(pageHeight) - imageHeight - lineHeight, lineHeight));
}

int32_t RowsPerPage(int32_t pageHeight, int32_t lineHeight) {
  if (lineHeight <= 0) return 1;
  // A page lower than one line still prints a row: a job never runs out of
  // pages without an end.
  return std::max<int32_t>(1, Clamp32(FloorDiv(pageHeight, lineHeight)));
}

int32_t PrintPageCount(const PrintJobMetrics& m) {
  const int64_t r = m.tableRows;
  if (!m.printTable || r <= 0) return 1;
  const int64_t v = RowsPerPage(m.pageHeight, m.lineHeight);
  const int64_t k = RowsUnderImage(m.pageHeight, m.imageHeight, m.lineHeight);
  switch (m.style) {
    case kPrintTableIfFits: return k < r ? Clamp32(1 + CeilDiv(r, v)) : 1;
    case kPrintTableSplit: {
      // A negative k would add rows to the rest, so it counts as 0. With r 45, k 5 and v 20, the
      // 40 rows left need 2 more pages, 3 in all.
      const int64_t kk = std::max<int64_t>(0, k);
      return kk < r ? Clamp32(1 + CeilDiv(r - kk, v)) : 1;
    }
    default: return Clamp32(1 + CeilDiv(r, v));
  }
}

FirstPagePlan PlanFirstPage(const PrintJobMetrics& m) {
  const int32_t r = m.tableRows;
  if (!m.printTable || r <= 0 || m.style == kPrintTableAfter) return {};
  const int32_t k = RowsUnderImage(m.pageHeight, m.imageHeight, m.lineHeight);
  // k and r both count the heading. This is the case in which PrintPageCount returns 1 for the two
  // styles that reach this line.
  if (k >= r) return {true, r};
  if (m.style == kPrintTableSplit && k > 0) return {true, k};
  return {};
}

TablePageStart TablePageStartRow(const PrintJobMetrics& m, int32_t page) {
  const int64_t v = RowsPerPage(m.pageHeight, m.lineHeight);
  int64_t g = 0;
  if (m.style == kPrintTableSplit) g = std::max(0, RowsUnderImage(m.pageHeight, m.imageHeight, m.lineHeight));
  if (page <= 2) {
    // Page 1 printed the heading and data rows 1 .. g-1; page 2 goes on
    // from row g, or starts the table when nothing was under the picture.
    if (g <= 0) return {true, 1};
    return {false, Clamp32(g)};
  }
  // With v 20 and g 5, page 2 prints rows 5 to 24 and page 3 starts at 25. With g 0 the heading
  // takes a place on page 2, which ends at row 19, so page 3 starts at 20.
  return {false, Clamp32(v * (page - 2) + g)};
}

bool FindPrintRow(const PrintTableSource& source, int32_t dataRow, int32_t* layer, int32_t* shape) {
  if (dataRow < 1) return false;
  int64_t left = dataRow;
  const int32_t layers = source.LayerCount();
  for (int32_t i = 0; i < layers; ++i) {
    const int64_t rows = 1 + std::max(0, source.ShapeCount(i));
    // With layers of 3 and 2 shapes, data row 6 skips the first layer's 4 rows; the 2 left mean
    // layer 1, shape 0.
    if (left <= rows) {
      if (layer) *layer = i;
      if (shape) *shape = int32_t(left - 2);  // row 1 of the layer is its own
      return true;
    }
    left -= rows;
  }
  return false;
}

std::vector<PrintRowRef> PrintRowsFrom(const PrintTableSource& source, bool heading, int32_t dataRow, int32_t count) {
  std::vector<PrintRowRef> rows;
  if (count <= 0) return rows;
  // The heading uses up one of the count rows, and it is returned alone when dataRow lies past the
  // table.
  if (heading) rows.push_back({PrintRowRef::kHeading, -1, -1});
  int32_t layer = 0, shape = -1;
  if (!FindPrintRow(source, dataRow, &layer, &shape)) return rows;
  const int32_t layers = source.LayerCount();
  // Only the first layer can resume in its middle; setting shape to -1 makes each following layer
  // begin with its own row.
  for (; layer < layers && int32_t(rows.size()) < count; ++layer, shape = -1) {
    const int32_t shapes = std::max(0, source.ShapeCount(layer));
    if (shape < 0) {
      rows.push_back({PrintRowRef::kLayer, layer, -1});
      shape = 0;
    }
    for (; shape < shapes && int32_t(rows.size()) < count; ++shape) rows.push_back({PrintRowRef::kShape, layer, shape});
  }
  return rows;
}

std::vector<int32_t> PrintColumnEdges(const std::vector<int32_t>& widths, int32_t left, int32_t width) {
  std::vector<int32_t> edges{left};
  // The total is the divisor below; when no column has a positive width, every edge stays at left.
  int64_t total = 0;
  for (int32_t w : widths) total += std::max(0, w);
  int64_t sum = 0;
  for (int32_t w : widths) {
    // Three equal columns over a width of 100 get edges at 33, 66 and 100 from left; rounding each
    // share alone would stop at 99.
    sum += std::max(0, w);
    // Edges from the running sum: the last one lands exactly on the right.
    edges.push_back(total > 0 ? Clamp32(left + sum * width / total) : left);
  }
  return edges;
}
