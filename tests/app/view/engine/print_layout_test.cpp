// Page counts, page 1's block and the rows of every table page of a printed
// picture, against a stand-in layer source given as shape counts per layer.
#include "app/view/engine/print_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class CountsSource : public PrintTableSource {
 public:
  explicit CountsSource(std::vector<int32_t> shapes) : shapes_(std::move(shapes)) {}
  int32_t LayerCount() const override { return int32_t(shapes_.size()); }
  int32_t ShapeCount(int32_t layer) const override { return shapes_.at(size_t(layer)); }

 private:
  std::vector<int32_t> shapes_;
};

// A page of 250 pixels with lines of 10: 25 rows per table page.
PrintJobMetrics Job(int32_t rows, int32_t style, int32_t imageHeight) {
  PrintJobMetrics m;
  m.tableRows = rows;
  m.style = style;
  m.pageHeight = 250;
  m.lineHeight = 10;
  m.imageHeight = imageHeight;
  return m;
}

std::string Describe(const std::vector<PrintRowRef>& rows) {
  std::string s;
  for (const PrintRowRef& r : rows) {
    if (!s.empty()) s += ' ';
    if (r.kind == PrintRowRef::kHeading) s += "H";
    else if (r.kind == PrintRowRef::kLayer) s += "L" + std::to_string(r.layer);
    else s += std::to_string(r.layer) + "." + std::to_string(r.shape);
  }
  return s;
}

TEST(PrintLayout, TableRowsCountLayersShapesAndTheHeading) {
  EXPECT_EQ(PrintTableRowCount(CountsSource({14, 14})), 31);
  EXPECT_EQ(PrintTableRowCount(CountsSource({0, 3, 0})), 7);
  // Layers without shapes make no table.
  EXPECT_EQ(PrintTableRowCount(CountsSource({0, 0})), 0);
  EXPECT_EQ(PrintTableRowCount(CountsSource({})), 0);
}

TEST(PrintLayout, PageCounts) {
  struct Case {
    const char* what;
    int32_t rows, style, imageHeight;
    bool table;
    int32_t pages;
  };
  const Case cases[] = {
      // 30 data rows and the heading at 25 rows a page.
      {"after, 31 rows", 31, kPrintTableAfter, 100, true, 3},
      {"after, exactly one page of rows", 25, kPrintTableAfter, 100, true, 2},
      {"after, 26 rows", 26, kPrintTableAfter, 100, true, 3},
      // Under a picture of 100: floor((250 - 100 - 10) / 10) = 14 rows fit.
      {"if fits, 14 rows fit", 14, kPrintTableIfFits, 100, true, 1},
      {"if fits, 15 rows go to page 2", 15, kPrintTableIfFits, 100, true, 2},
      {"if fits, 31 rows", 31, kPrintTableIfFits, 100, true, 3},
      {"split, fits", 14, kPrintTableSplit, 100, true, 1},
      {"split, 31 rows: 14 under, 17 after", 31, kPrintTableSplit, 100, true, 2},
      {"split, 40 rows: 14 under, 26 after", 40, kPrintTableSplit, 100, true, 3},
      // A picture filling the page leaves no room: K is negative, taken as 0.
      {"split, no room", 31, kPrintTableSplit, 250, true, 3},
      {"no table printed", 31, kPrintTableAfter, 100, false, 1},
      {"no shapes", 0, kPrintTableAfter, 100, true, 1},
      {"no shapes, split", 0, kPrintTableSplit, 100, true, 1},
  };
  for (const Case& c : cases) {
    PrintJobMetrics m = Job(c.rows, c.style, c.imageHeight);
    m.printTable = c.table;
    EXPECT_EQ(PrintPageCount(m), c.pages) << c.what;
  }
}

TEST(PrintLayout, AFontTallerThanThePageStillEndsTheJob) {
  // Zero rows per page would divide by zero or never finish the table.
  PrintJobMetrics m = Job(31, kPrintTableAfter, 100);
  m.lineHeight = 400;
  EXPECT_EQ(RowsPerPage(m.pageHeight, m.lineHeight), 1);
  EXPECT_EQ(PrintPageCount(m), 32);
  m.lineHeight = 0;
  EXPECT_EQ(PrintPageCount(m), 32);
  m.pageHeight = -20;
  m.lineHeight = 10;
  EXPECT_EQ(PrintPageCount(m), 32);
}

TEST(PrintLayout, TableThatDoesNotFitMovesWholeToPageTwo) {
  const CountsSource source({10, 4});  // 16 data rows, 17 with the heading
  const PrintJobMetrics m = Job(PrintTableRowCount(source), kPrintTableIfFits, 120);
  // floor((250 - 120 - 10) / 10) = 12 rows under the picture: too few.
  const FirstPagePlan first = PlanFirstPage(m);
  EXPECT_FALSE(first.withRows);
  const TablePageStart start = TablePageStartRow(m, 2);
  EXPECT_TRUE(start.heading);
  EXPECT_EQ(start.dataRow, 1);
  EXPECT_EQ(Describe(PrintRowsFrom(source, start.heading, start.dataRow, 5)), "H L0 0.0 0.1 0.2");
  // With a smaller picture it fits and the job has one page.
  const PrintJobMetrics small = Job(17, kPrintTableIfFits, 50);
  EXPECT_EQ(PlanFirstPage(small).rows, 17);
  EXPECT_EQ(PrintPageCount(small), 1);
}

TEST(PrintLayout, PageStartingInsideALayerKeepsLaterLayerRows) {
  const CountsSource source({3, 2, 0, 1});
  // Data rows: L0 0.0 0.1 0.2 L1 1.0 1.1 L2 L3 3.0
  struct Case {
    int32_t dataRow, count;
    const char* rows;
  };
  const Case cases[] = {
      {3, 5, "0.1 0.2 L1 1.0 1.1"},
      {4, 10, "0.2 L1 1.0 1.1 L2 L3 3.0"},
      {5, 2, "L1 1.0"},
      {8, 3, "L2 L3 3.0"},
      {10, 4, "3.0"},
      {11, 4, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(PrintRowsFrom(source, false, c.dataRow, c.count)), c.rows) << "from " << c.dataRow;
}

TEST(PrintLayout, FindPrintRowGivesLayerAndShape) {
  const CountsSource source({2, 0, 1});
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, -1}, {0, 0}, {0, 1}, {1, -1}, {2, -1}, {2, 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    int32_t layer = -9, shape = -9;
    ASSERT_TRUE(FindPrintRow(source, int32_t(i + 1), &layer, &shape)) << i + 1;
    EXPECT_EQ(std::make_pair(layer, shape), expected[i]) << "data row " << i + 1;
  }
  EXPECT_FALSE(FindPrintRow(source, 7, nullptr, nullptr));
  EXPECT_FALSE(FindPrintRow(source, 0, nullptr, nullptr));
  EXPECT_FALSE(FindPrintRow(source, -3, nullptr, nullptr));
}

// Every data row is printed exactly once, and the heading once, over the
// pages the count gives; the last page is not empty.
TEST(PrintLayout, EveryRowPrintsOnceOverTheJobsPages) {
  const std::vector<std::vector<int32_t>> tables = {{14, 14}, {1}, {30}, {0, 5, 0, 7}, {24}, {3, 3, 3, 3, 3, 3, 3, 3}};
  for (int32_t style : {kPrintTableAfter, kPrintTableIfFits, kPrintTableSplit}) {
    for (int32_t imageHeight : {0, 60, 100, 200, 230, 250}) {
      for (const auto& shapes : tables) {
        const CountsSource source(shapes);
        const PrintJobMetrics m = Job(PrintTableRowCount(source), style, imageHeight);
        const int32_t pages = PrintPageCount(m);
        std::map<std::string, int> seen;
        std::vector<PrintRowRef> last;
        const FirstPagePlan first = PlanFirstPage(m);
        if (first.withRows) last = PrintRowsFrom(source, true, 1, first.rows);
        for (const PrintRowRef& r : last) ++seen[Describe({r})];
        for (int32_t page = 2; page <= pages; ++page) {
          const TablePageStart start = TablePageStartRow(m, page);
          last = PrintRowsFrom(source, start.heading, start.dataRow, RowsPerPage(m.pageHeight, m.lineHeight));
          for (const PrintRowRef& r : last) ++seen[Describe({r})];
        }
        const std::string where = "style " + std::to_string(style) + ", picture " + std::to_string(imageHeight) +
                                  ", " + std::to_string(shapes.size()) + " layers, first " +
                                  std::to_string(shapes[0]);
        EXPECT_EQ(int32_t(seen.size()), m.tableRows) << where;
        for (const auto& [row, times] : seen) EXPECT_EQ(times, 1) << row << ", " << where;
        if (pages > 1) {
          EXPECT_FALSE(last.empty()) << "empty last page, " << where;
        }
      }
    }
  }
}

TEST(PrintLayout, PrintedPictureShrinksToTheAreaButNeverGrows) {
  struct Case {
    int32_t w, h, areaW, areaH, outW, outH;
  };
  const Case cases[] = {
      {400, 300, 4000, 6000, 400, 300},  // small: as it is
      {8000, 3000, 4000, 6000, 4000, 1500},
      {3000, 9000, 4000, 6000, 2000, 6000},
      {0, 300, 4000, 6000, 0, 0},
      {400, 300, 0, 6000, 0, 0},
  };
  for (const Case& c : cases) {
    const PrintedSize s = FitPrintedImage(c.w, c.h, c.areaW, c.areaH);
    EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h;
  }
  EXPECT_EQ(ScreenToPrinter(96, 600, 96), 600);
  EXPECT_EQ(ScreenToPrinter(100000, 1200, 72), 1666666);
  EXPECT_EQ(ScreenToPrinter(96, 600, 0), 0);
}

TEST(PrintLayout, ColumnsShareTheWidthByTheirWidths) {
  EXPECT_EQ(PrintColumnEdges({64, 128, 64}, 100, 1000), (std::vector<int32_t>{100, 350, 850, 1100}));
  // Rounding never leaves the last edge short of the right side.
  const std::vector<int32_t> edges = PrintColumnEdges({33, 33, 33}, 0, 100);
  EXPECT_EQ(edges.back(), 100);
  EXPECT_EQ(PrintColumnEdges({}, 5, 100), (std::vector<int32_t>{5}));
  EXPECT_EQ(PrintColumnEdges({0, 0}, 5, 100), (std::vector<int32_t>{5, 5, 5}));
  EXPECT_EQ(HeaderBandHeight(17), 17 + 4 + 4);
}

}  // namespace
