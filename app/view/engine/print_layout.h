#pragma once
// Page arithmetic of a printed picture: how many pages a job has, what page 1
// holds (the picture alone, or the picture with rows of the measurement
// table under it), and at which table row every later page starts. All sizes
// are printer pixels. No wx and no layer library here: the table is reached
// through PrintTableSource, which the view implements over its layers and
// tests implement with plain counts.
#include <cstdint>
#include <vector>

// Where the table goes (PrintPage/PrnStyle).
inline constexpr int32_t kPrintTableAfter = 0;    // on the pages after the picture
inline constexpr int32_t kPrintTableIfFits = 1;   // under the picture when all of it fits, else after
inline constexpr int32_t kPrintTableSplit = 2;    // under the picture as far as it fits, the rest after

// The layers as the printed table sees them: a row per layer (its name),
// then a row per shape of that layer.
class PrintTableSource {
 public:
  virtual ~PrintTableSource() = default;
  virtual int32_t LayerCount() const = 0;
  virtual int32_t ShapeCount(int32_t layer) const = 0;
};

// Rows of the table counting its heading: shapes + layers + 1, or 0 when no
// layer holds a shape (no table then).
int32_t PrintTableRowCount(const PrintTableSource& source);

// Content of `w` x `h` screen pixels in printer pixels; 0 for a resolution
// that is not positive.
int32_t ScreenToPrinter(int32_t pixels, int32_t printerPpi, int32_t screenPpi);

// Height and width of the picture once shrunk to fit `areaW` x `areaH`
// (never enlarged); both 0 when the picture or the area is empty.
struct PrintedSize {
  int32_t width = 0;
  int32_t height = 0;
};
PrintedSize FitPrintedImage(int32_t imageW, int32_t imageH, int32_t areaW, int32_t areaH);

// Room a header or footer line takes from the page: the text height, a
// quarter of it above and below its rule.
int32_t HeaderBandHeight(int32_t textHeight);

// What the job's page count depends on.
struct PrintJobMetrics {
  int32_t tableRows = 0;    // R (heading included), 0 without table
  bool printTable = true;   // PrnTable
  int32_t style = 0;        // PrnStyle
  int32_t pageHeight = 0;   // page height left by the header and footer
  int32_t lineHeight = 0;   // L
  int32_t imageHeight = 0;  // printed picture height
};

// Rows under the picture on page 1: floor((pageHeight - imageHeight - L) / L)
// (may be negative); 0 for a line height that is not positive.
int32_t RowsUnderImage(int32_t pageHeight, int32_t imageHeight, int32_t lineHeight);
// Rows on a whole table page: floor(pageHeight / L), at least 1.
int32_t RowsPerPage(int32_t pageHeight, int32_t lineHeight);

// The page count of the job (at least 1).
int32_t PrintPageCount(const PrintJobMetrics& m);

// Page 1: the picture alone, or the picture with `rows` table rows (heading
// first) in one block centred on the page.
struct FirstPagePlan {
  bool withRows = false;
  int32_t rows = 0;
};
FirstPagePlan PlanFirstPage(const PrintJobMetrics& m);

// Where a table page (page >= 2) starts: with the heading row and data row 1,
// or at a data row (counted from 1, the heading not counted).
struct TablePageStart {
  bool heading = false;
  int32_t dataRow = 1;
};
TablePageStart TablePageStartRow(const PrintJobMetrics& m, int32_t page);

// One printed row of the table.
struct PrintRowRef {
  enum Kind { kHeading, kLayer, kShape };
  Kind kind = kHeading;
  int32_t layer = -1;
  int32_t shape = -1;  // -1 for the layer's own row
};

// The layer and shape of data row `dataRow` (from 1): shape -1 is the
// layer's own row. False past the end of the table or for a row below 1.
bool FindPrintRow(const PrintTableSource& source, int32_t dataRow, int32_t* layer, int32_t* shape);

// The rows a page prints: the heading when asked, then data rows from
// `dataRow` on, `count` rows in all, fewer at the end of the table.
std::vector<PrintRowRef> PrintRowsFrom(const PrintTableSource& source, bool heading, int32_t dataRow, int32_t count);

// Shares of the drawing width for the table's shown columns, in proportion
// to their widths: cell edges from `left` to `left + width`, one more edge
// than columns. Columns of no width get none.
std::vector<int32_t> PrintColumnEdges(const std::vector<int32_t>& widths, int32_t left, int32_t width);
