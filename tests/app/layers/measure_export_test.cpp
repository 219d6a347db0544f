/*
 * Checks the export of measurements as a sheet of cells, as CSV, as an XLSX workbook and as an
 * HTML page. Shapes are turned into a MeasurementSheet whose columns follow the layer defaults,
 * and the writers produce files from it, while the HTML is built directly from the document. Text
 * results are compared as strings; files are checked for content, permission bits and leftovers in
 * a folder made for each test. The workbook is read back by a Python script with openpyxl, so that
 * test needs both installed.
 */
#include "app/layers/engine/measure_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "layer_test_support.h"
#include "platform/win/utf16.h"

namespace {

namespace fs = std::filesystem;

class MeasureExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    folder = fs::temp_directory_path() / ("cx_export_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left; the tests that count
    // files depend on an empty start.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    ResetLayerLibrary();
  }
  fs::path folder;
};

// The layer owns the new shape; the returned pointer is only borrowed and stays valid as long as
// the layer keeps the shape.
Shape* AddRect(CLayer* layer, RECT r, const char16_t* name = u"") {
  auto s = std::make_unique<RectShape>(0, POINT{r.left, r.top});
  s->rect = r;
  s->SetName(name);
  return layer->AddShape(std::move(s));
}

// Binary mode keeps "\r\n" as it was written. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts matches that do not overlap, as the search goes on behind each match. `what` must not be
// empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The order maps a display position to a column number, while visibility is indexed by column
// number. In the "reordered" case hiding 10 therefore drops column 10, shown at position 3, and
// not column 3, shown at position 10. The sheet leaves out the index column 0, which the HTML
// keeps.
TEST_F(MeasureExportTest, SheetColumnsFollowTheVisibleDisplayOrderWithoutGaps) {
  struct Case {
    const char* what;
    std::array<int32_t, 12> order;
    std::vector<int32_t> hidden;
    std::vector<int32_t> sheet;
    std::vector<int32_t> html;
  };
  const Case cases[] = {
      {"default", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"two hidden", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {3, 7}, {1, 2, 4, 5, 6, 8, 9, 10, 11},
       {0, 1, 2, 4, 5, 6, 8, 9, 10, 11}},
      {"reordered", {0, 1, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, {10}, {1, 11, 9, 8, 7, 6, 5, 4, 3, 2},
       {0, 1, 11, 9, 8, 7, 6, 5, 4, 3, 2}},
  };
  for (const Case& c : cases) {
    LayerDefaultsData o = BuiltInLayerDefaults(96);
    std::copy(c.order.begin(), c.order.end(), o.columnOrder);
    for (int32_t h : c.hidden) o.columnVisible[h] = 0;
    EXPECT_EQ(SheetColumns(o), c.sheet) << c.what;
    EXPECT_EQ(HtmlColumns(o), c.html) << c.what;
  }
}

TEST_F(MeasureExportTest, TitlesCarryUnitsOnlyWhenAsked) {
  auto d = MakeTestDocument();
  struct Case {
    bool drawSizeUnit;
    bool calibrated;
    int32_t column;
    std::string title;
  };
  Calibrate(*d, 1000.0, 3);  // current unit: millimetre
  // Sets the symbol explicitly, so the expected titles do not depend on the text of the built-in
  // table.
  SetFixedText(UnitTable.slots[3].symbol, u"mm");
  const std::string mm = "mm";
  // The angle has its unit even without a calibration, lengths and the area only with one, and the
  // area adds the square sign. The name and centre columns never get a unit, and with drawSizeUnit
  // off no title does.
  const Case cases[] = {
      {true, false, 6, "ids_layerdll_angle(ids_angle_sym1)"},
      {true, false, 5, "ids_layerdll_sheet5"},
      {true, false, 4, "ids_layerdll_sheet4"},
      {true, true, 5, "ids_layerdll_sheet5(" + mm + ")"},
      {true, true, 3, "ids_layerdll_sheet3(" + mm + ")"},
      {true, true, 4, "ids_layerdll_sheet4(" + mm + "ids_square)"},
      {true, true, 2, "ids_layerdll_sheet2"},
      {true, true, 1, "ids_name"},
      {false, true, 6, "ids_layerdll_angle"},
      {false, true, 5, "ids_layerdll_sheet5"},
  };
  for (const Case& c : cases) {
    LayerDefaults.drawSizeUnit = c.drawSizeUnit;
    EXPECT_EQ(SheetColumnTitle(c.column, c.calibrated), c.title) << c.column << " " << c.calibrated;
  }
}

TEST_F(MeasureExportTest, SingleValuesBecomeNumbersAndNamesStayText) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  AddRect(l, {10, 10, 50, 40}, u"007");
  AddRect(l, {0, 0, 3, 3}, u"a, \"b\"");
  LayerDefaults.decimal = 3;
  const MeasurementSheet sheet = BuildMeasurementSheet({l->ShapeAt(0), l->ShapeAt(1)}, false);
  EXPECT_EQ(sheet.decimals, 3);
  ASSERT_EQ(sheet.columns, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  ASSERT_EQ(sheet.rows.size(), 2u);
  // Cell i belongs to columns[i], which is i + 1 here because the index column is left out: r[3]
  // is column 4, the area.
  const auto& r = sheet.rows[0];
  EXPECT_EQ(r[0].kind, SheetCell::kText) << "a name of digits stays text";
  EXPECT_EQ(r[0].text, "007");
  EXPECT_EQ(r[1].kind, SheetCell::kText) << "a point is text";
  // The middle of 10 to 50 is 30 and that of 10 to 40 is 25, written with the three decimals set
  // above.
  EXPECT_EQ(r[1].text, "(30.000, 25.000)");
  EXPECT_EQ(r[3].kind, SheetCell::kNumber);  // area
  EXPECT_DOUBLE_EQ(r[3].number, 1200.0);
  EXPECT_EQ(r[3].text, "1200.000");
  EXPECT_EQ(r[9].kind, SheetCell::kNumber);  // width
  EXPECT_DOUBLE_EQ(r[9].number, 40.0);
  EXPECT_EQ(r[10].kind, SheetCell::kNumber);  // height
  EXPECT_DOUBLE_EQ(r[10].number, 30.0);
  EXPECT_EQ(r[5].kind, SheetCell::kEmpty) << "a rectangle has no angle";
  // The width of a column follows its longest text.
  EXPECT_GE(sheet.widths[1], double(std::string("(30.000, 25.000)").size()));

  const std::string csv = SheetCsvText(sheet);
  const std::string firstLine = csv.substr(0, csv.find("\r\n"));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(firstLine.rfind("ids_name,ids_layerdll_sheet2,", 0), 0u) << firstLine;
  // The centre is quoted because of its comma, and the two commas after it enclose the empty
  // diameter field.
  EXPECT_NE(csv.find("\r\n007,\"(30.000, 25.000)\",,1200.000,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n\"a, \"\"b\"\"\","), std::string::npos) << "quotes doubled inside a quoted field";
  // One title line and two rows, the last one ended by a line break as well.
  EXPECT_EQ(Count(csv, "\r\n"), 3u);
}

TEST_F(MeasureExportTest, CsvFieldsAreQuotedOnlyWhenNeeded) {
  struct Case {
    std::string text;
    std::string field;
  };
  const Case cases[] = {{"plain", "plain"},         {"a,b", "\"a,b\""},          {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"two\nlines", "\"two\nlines\""}, {"cr\rx", "\"cr\rx\""}, {"µm²", "µm²"}};
  for (const Case& c : cases) {
    MeasurementSheet s;
    // A sheet with one title and no rows gives exactly one field and one line end, so the whole
    // output can be compared. A lone "\n" or "\r" is enough to need quotes, while characters
    // outside ASCII are not.
    s.titles = {c.text};
    EXPECT_EQ(SheetCsvText(s), c.field + "\r\n") << c.text;
  }
}

TEST_F(MeasureExportTest, PicturesGoTwoRowsBelowTheTableOneRowApart) {
  std::vector<SheetPicture> pictures(3);
  pictures[0].width = 600, pictures[0].height = 450;
  pictures[1].width = 30, pictures[1].height = 100;
  pictures[2].width = 10, pictures[2].height = 10;
  // The arguments are the number of shapes, the pictures and the row height in points. The table
  // takes one title row and three shape rows; with two empty rows the first picture starts at 6 *
  // 15 = 90 points.
  const auto a = PlaceSheetPictures(3, pictures, 15.0);
  ASSERT_EQ(a.size(), 3u);
  // Three shapes, rows of 15 points: the first top is 90 points (row 6).
  EXPECT_EQ(a[0].row, 6);
  EXPECT_EQ(a[0].yOffsetPixels, 0);
  // Each pixel counts as two thirds of a point in the picture size: 600 becomes 400 and 450
  // becomes 300.
  EXPECT_DOUBLE_EQ(a[0].widthPoints, 400.0);
  EXPECT_DOUBLE_EQ(a[0].heightPoints, 300.0);
  // 90 + 300 + 15 = 405 points: row 27.
  EXPECT_EQ(a[1].row, 27);
  EXPECT_EQ(a[1].yOffsetPixels, 0);
  // 405 + 66.67 + 15 = 486.67 points: row 32 and 6.67 points (9 pixels) down.
  EXPECT_EQ(a[2].row, 32);
  // The offset within a row uses 96 pixels to 72 points instead: 6.67 * 96 / 72 is about 8.9,
  // given as 9.
  EXPECT_EQ(a[2].yOffsetPixels, 9);
}

TEST_F(MeasureExportTest, HtmlIsEscapedAndEveryRowIsClosed) {
  auto d = MakeTestDocument();
  CLayer* first = d->currentLayer;
  first->SetName(u"<script>&");
  AddRect(first, {10, 10, 50, 40}, u"<b>\"x\"");
  AddRect(first, {0, 0, 4, 4});
  CLayer* empty = d->AddLayer(u"empty");
  empty->visible = 0;
  const std::string html = MeasurementHtml(*d);
  EXPECT_EQ(html.find("<b>"), std::string::npos) << "no markup from a name";
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("<td>&lt;b&gt;&quot;x&quot;</td>"), std::string::npos);
  // The layer's name spans the rows of its two shapes and is escaped like the shape names.
  EXPECT_NE(html.find("<th rowspan=2>&lt;script&gt;&amp;</th>"), std::string::npos);
  // The empty (and hidden) layer: one whole row.
  const std::string emptyRow = "<tr align=\"center\"><th rowspan=1>empty</th>" + [] {
    std::string cells;
    for (int i = 0; i < 12; ++i) cells += "<td>&nbsp;</td>";
    return cells;
  }() + "</tr>\r\n";
  EXPECT_NE(html.find(emptyRow), std::string::npos) << html;
  // "<tr" also matches opening tags with attributes but not "</tr>", so equal counts mean that
  // each opened row has a closing tag.
  EXPECT_EQ(Count(html, "<tr"), Count(html, "</tr>"));
  EXPECT_NE(html.find("colspan=13>"), std::string::npos) << "the layer column and 12 columns";

  // Two hidden columns leave ten, and the layer column makes the span 11. The defaults are changed
  // before the second call because the page is built from their values at that moment.
  LayerDefaults.columnVisible[3] = LayerDefaults.columnVisible[9] = 0;
  SetFixedText(UnitTable.slots[0].name, u"50% px");
  const std::string fewer = MeasurementHtml(*d);
  EXPECT_NE(fewer.find("colspan=11>"), std::string::npos);
  EXPECT_NE(fewer.find(":50% px, "), std::string::npos) << "a percent sign is written unchanged";
  EXPECT_EQ(Count(fewer, "<tr"), Count(fewer, "</tr>"));
}

TEST_F(MeasureExportTest, HtmlFileIsPrivateAndNotPredictable) {
  auto d = MakeTestDocument();
  AddRect(d->currentLayer, {1, 1, 5, 5});
  const std::string a = WriteMeasurementHtmlFile(*d, folder.string());
  const std::string b = WriteMeasurementHtmlFile(*d, folder.string());
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Two exports of the same document to the same folder must not share a name.
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), folder);
  EXPECT_EQ(fs::path(a).extension(), ".html");
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // The mask strips the file type bits from st_mode and leaves read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(a), MeasurementHtml(*d));
  // A folder that does not exist is reported by an empty path.
  EXPECT_TRUE(WriteMeasurementHtmlFile(*d, (folder / "missing").string()).empty());
}

TEST_F(MeasureExportTest, CsvReplacesTheTargetOnlyWhenWritten) {
  MeasurementSheet s;
  s.titles = {"a", "b"};
  // The number and its text differ on purpose: the file must show "1.50", the formatted text, and
  // not 1.5.
  s.rows = {{SheetCell{SheetCell::kNumber, 1.5, "1.50"}, SheetCell{SheetCell::kText, 0, "x"}}};
  const fs::path target = folder / "m.csv";
  std::string error;
  ASSERT_TRUE(WriteSheetCsv(s, target.string(), &error)) << error;
  EXPECT_EQ(ReadFile(target), "a,b\r\n1.50,x\r\n");
  EXPECT_FALSE(WriteSheetCsv(s, (folder / "no" / "m.csv").string(), &error));
  EXPECT_FALSE(error.empty());
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file stays behind";
}

// Sets the process's umask for one scope.
class UmaskScope {
 public:
  // umask returns the previous mask, which the destructor puts back. The mask belongs to the whole
  // process, so it would otherwise affect later cases and tests.
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

// A spreadsheet is a file the user hands on: a new one gets the mode any new
// file gets under the umask, a replaced one keeps the mode it had.
TEST_F(MeasureExportTest, SheetsGetTheUsualModeOfANewFileOrKeepTheReplacedOnes) {
  MeasurementSheet s;
  s.titles = {"a"};
  s.rows = {{SheetCell{SheetCell::kNumber, 2, "2"}}};
  // A new file gets 0666 without the bits of the umask: 0644 under 022 and 0640 under 027. The
  // replaced files have modes that a new file would not get: 0600 under 022, where a new one would
  // be 0644, and 0664 under 077, where it would be 0600.
  struct Case {
    const char* name;
    mode_t umask;
    int existing;  // mode of a file already there, or -1
    mode_t expected;
  } cases[] = {
      {"new.csv", 022, -1, 0644},      {"new.xlsx", 022, -1, 0644},
      {"group.csv", 027, -1, 0640},    {"group.xlsx", 027, -1, 0640},
      {"private.csv", 022, 0600, 0600}, {"private.xlsx", 022, 0600, 0600},
      {"shared.csv", 077, 0664, 0664},  {"shared.xlsx", 077, 0664, 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = folder / c.name;
    if (c.existing >= 0) {
      // The temporary stream is closed at the end of this statement. chmod then sets the exact
      // mode, since it ignores the umask.
      std::ofstream(target) << "old";
      ASSERT_EQ(::chmod(target.c_str(), mode_t(c.existing)), 0);
    }
    // Set only after the old file is prepared and restored at the end of each pass, even when an
    // assertion leaves the test early.
    UmaskScope mask(c.umask);
    std::string error;
    const bool csv = target.extension() == ".csv";
    ASSERT_TRUE(csv ? WriteSheetCsv(s, target.string(), &error) : WriteSheetXlsx(s, {}, target.string(), &error))
        << error;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // 07777 also covers the set-id and sticky bits, so none of these may appear.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_NE(ReadFile(target), "old");
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, std::size(cases)) << "no temporary file stays behind";
}

// A valid PNG of w x h grey pixels (stored deflate blocks).
std::vector<uint8_t> TinyPng(uint32_t w, uint32_t h) {
  auto crc = [](const uint8_t* p, size_t n, uint32_t c = 0xffffffffu) {
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      // The term in parentheses is all ones when the lowest bit is set and zero otherwise, so the
      // polynomial is applied without a branch. The final inversion is left to the caller.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c;
  };
  auto be = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  };
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be(png, uint32_t(data.size()));
    // Takes the four letters without the terminating zero. The checksum covers type and data but
    // not the length written before them.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be(png, crc(body.data(), body.size()) ^ 0xffffffffu);
  };
  std::vector<uint8_t> ihdr;
  be(ihdr, w);
  be(ihdr, h);
  // Eight bits a sample and greyscale, followed by the standard compression and filter methods and
  // no interlacing.
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), w, uint8_t(y * 7));
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block holds at most 65535 bytes. An image of 600 by 450 has 601 * 450 = 270450 raw
  // bytes and needs five blocks, the last with 8310. The test for 0 lets empty data still produce
  // one final block.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    // The length is written low byte first and then repeated with its bits inverted, as the
    // deflate format demands.
    z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    if (at + n >= raw.size()) break;
  }
  uint32_t a = 1, b = 0;
  // The Adler-32 sum runs over the uncompressed bytes, not over the blocks. `b` has to be updated
  // second because it adds the new `a`.
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  be(z, (b << 16) | a);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

// The script stands between single quotes in a shell command and must not contain any itself.
// Error output is merged into the result, so a Python traceback appears in the test's failure
// message. `status` is -1 when the command cannot be started and otherwise the value from pclose,
// where 0 means success.
std::string RunPython(const std::string& script, int& status) {
  std::string out;
  FILE* p = ::popen(("/usr/bin/python3 -c '" + script + "' 2>&1").c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // Called after reading to the end, so the script can finish its output before it is waited for.
  status = ::pclose(p);
  return out;
}

TEST_F(MeasureExportTest, WorkbookReadsBackWithTitlesNumbersTextAndPictures) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  AddRect(l, {10, 10, 50, 40}, u"007");
  AddRect(l, {0, 0, 3, 3}, u"<b>");
  AddRect(l, {5, 5, 6, 9}, u"µm");
  LayerDefaults.columnVisible[3] = 0;  // diameter hidden: the columns move left
  // With the diameter hidden, the first four sheet columns are name, centre, area and perimeter,
  // which are the four that the script prints.
  const MeasurementSheet sheet = BuildMeasurementSheet({l->ShapeAt(0), l->ShapeAt(1), l->ShapeAt(2)}, false);
  std::vector<SheetPicture> pictures(2);
  pictures[0] = {TinyPng(600, 450), 600, 450};
  pictures[1] = {TinyPng(30, 100), 30, 100};
  const fs::path target = folder / "sheet.xlsx";
  { std::ofstream(target) << "old"; }
  std::string error;
  ASSERT_TRUE(WriteSheetXlsx(sheet, pictures, target.string(), &error)) << error;

  // Prints one line for the title row and each of the three shapes, with type, value and number
  // format of each cell, and then one line for each picture with its anchor and size. That makes
  // the six lines expected below. Both anchor kinds are read, so the check does not depend on
  // which one the writer uses.
  const std::string script =
      "import openpyxl, zipfile\n"
      "from openpyxl.xml.functions import fromstring\n"
      "from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing\n"
      "p = \"" + target.string() + "\"\n"
      "ws = openpyxl.load_workbook(p).active\n"
      "for r in ws.iter_rows(min_row=1, max_row=4, max_col=4):\n"
      "  print(\"|\".join(\"%s:%s:%s\" % (type(c.value).__name__, c.value, c.number_format) for c in r))\n"
      "d = SpreadsheetDrawing.from_tree(fromstring(zipfile.ZipFile(p).read(\"xl/drawings/drawing1.xml\")))\n"
      "for a in d.twoCellAnchor + d.oneCellAnchor:\n"
      "  e = a.pic.spPr.xfrm.ext\n"
      "  print(\"pic\", a._from.col, a._from.row, a._from.rowOff, e.cx, e.cy)\n";
  int status = 0;
  const std::string out = RunPython(script, status);
  ASSERT_EQ(status, 0) << out;
  std::vector<std::string> lines;
  std::stringstream s(out);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_EQ(lines[0], "str:ids_name:General|str:ids_layerdll_sheet2:General|str:ids_layerdll_sheet4:General|"
                      "str:ids_layerdll_sheet5:General");
  // The name "007" comes back as a string with the text format "@", so its zeros survive, while
  // the area and perimeter are real numbers.
  EXPECT_EQ(lines[1], "str:007:@|str:(30.00, 25.00):@|int:1200:0.00|int:140:0.00");
  EXPECT_EQ(lines[2], "str:<b>:@|str:(1.50, 1.50):@|int:9:0.00|int:12:0.00");
  EXPECT_EQ(lines[3].substr(0, lines[3].find('|')), "str:µm:@");
  // Numbers are numbers (whole ones read back as int) shown with two places.
  // 600 x 450 pixels are 400 x 300 points (12700 EMU a point), placed at
  // row 7 (index 6): three shapes and two empty rows below the titles.
  EXPECT_EQ(lines[4], "pic 0 6 0 5080000 3810000");
  // The top is 90 + 300 + 15 = 405 points, which is row index 27 at 15 points a row. The size is
  // 30 * 2 / 3 * 12700 = 254000, and 100 pixels give 846667 after rounding.
  EXPECT_EQ(lines[5], "pic 0 27 0 254000 846667") << "the next picture a row below the first";
}

TEST_F(MeasureExportTest, WorkbookFailureLeavesTheTargetAlone) {
  MeasurementSheet s;
  s.titles = {"a"};
  std::string error;
  EXPECT_FALSE(WriteSheetXlsx(s, {}, (folder / "missing" / "x.xlsx").string(), &error));
  EXPECT_FALSE(error.empty());
  // Neither the missing folder nor a temporary file may have been created.
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
