/*
 * Turns a document's measurements into files: an .xlsx workbook or CSV for a list of shapes, and
 * an HTML table for a whole document. The sheet route has two stages: BuildMeasurementSheet
 * freezes titles, cell texts, parsed numbers and widths into a MeasurementSheet, and the writers
 * then work from that alone. Both sheet writers fill a temporary file beside the target and commit
 * it last, so a failure before that point leaves the target untouched. The HTML route skips the
 * sheet and reads the document directly. Column choice, units and decimals come from the
 * process-wide LayerDefaults and UnitTable, so these must not change while a sheet or table is
 * being built.
 */
#include "app/layers/engine/measure_export.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/plane_geometry.h"
#include "app/layers/engine/shape.h"
#include "app/layers/engine/unit_table.h"
#include "platform/paths/paths.h"
#include "platform/win/utf16.h"

namespace {

// Indexed by measurement column number, not by display position. The same numbers select the unit
// in SheetColumnTitle and are passed to MeasurementColumnText, so reordering this list alone would
// put titles over the wrong values.
constexpr const char* kTitleKeys[kMeasurementColumns] = {
    "ids_index",           "ids_name",           "ids_layerdll_sheet2", "ids_layerdll_sheet3",
    "ids_layerdll_sheet4", "ids_layerdll_sheet5", "ids_layerdll_angle",  "ids_layerdll_sheet7",
    "ids_layerdll_sheet8", "ids_layerdll_sheet9", "ids_width",           "ids_height"};

std::string PlainTitle(int32_t column) {
  if (column < 0 || column >= kMeasurementColumns) return std::string();
  return LayerText(kTitleKeys[column]);
}

// Walks display positions and maps each to its column through columnOrder. Visibility is looked up
// by column, not by position: with an order starting 0, 2, 1 and column 2 hidden, firstPosition 1
// yields a list starting with 1. The result has no gaps, so its index serves directly as the sheet
// column.
std::vector<int32_t> VisibleColumns(const LayerDefaultsData& o, int32_t firstPosition) {
  std::vector<int32_t> out;
  for (int32_t p = firstPosition; p < kMeasurementColumns; ++p) {
    const int32_t c = o.columnOrder[p];
    // The range test has to come before the columnVisible lookup, since c comes from the options
    // and is used as an index there.
    if (c < 0 || c >= kMeasurementColumns || !o.columnVisible[c]) continue;
    out.push_back(c);
  }
  return out;
}

// A text that is exactly one number in the C notation.
bool ParseSingleNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto r = std::from_chars(first, last, value);
  // The whole text must be consumed, so "12.5" passes while "12.5 mm" and "(3, 4)" do not.
  // from_chars also accepts "inf" and "nan", which the isfinite test turns away. It ignores the
  // locale, so a decimal comma is never read as a number.
  return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so a degree sign, two bytes
// long, adds one to a column width.
size_t TextLength(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string NumberFormat(int32_t decimals) {
  // Gives the spreadsheet number format: 0 decimals is "0", 2 is "0.00".
  decimals = std::clamp(decimals, 0, 6);
  return decimals == 0 ? std::string("0") : "0." + std::string(size_t(decimals), '0');
}

// "a.csv" gives ".", "/a.csv" gives "/", and "/x/a.csv" gives "/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new empty file beside `path` with a name no one else can have taken
// (mode 0600 until it is committed); its name, or empty.
std::string NewTemporaryBeside(const std::string& path, const char* suffix) {
  // Staying in the target's folder keeps the temporary file on the same file system, which a
  // rename over the target needs.
  std::string name = FolderOf(path) + "/.export-XXXXXX" + suffix;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkstemps rewrites the six X characters in place, hence the writable, NUL-terminated copy; the
  // suffix length tells it where they end. The descriptor is closed at once because the callers
  // reopen the file by name.
  const int fd = mkstemps(buffer.data(), int(std::strlen(suffix)));
  if (fd < 0) return std::string();
  ::close(fd);
  return std::string(buffer.data());
}

bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A write may take only part of the data, so the loop resumes at the first unwritten byte, and
// retries when a signal interrupts it. On failure errno still holds the cause for the caller.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::vector<int32_t> SheetColumns(const LayerDefaultsData& options) { return VisibleColumns(options, 1); }

std::vector<int32_t> HtmlColumns(const LayerDefaultsData& options) { return VisibleColumns(options, 0); }

// Column 6 gets the angle symbol even without calibration, because an angle does not depend on the
// length scale. Length columns (3, 5, 9, 10, 11) and the area column (4) get a unit only when
// calibrated. If nothing was appended, the title stays without parentheses.
std::string SheetColumnTitle(int32_t column, bool calibrated) {
  std::string title = PlainTitle(column);
  if (!LayerDefaults.drawSizeUnit) return title;
  std::u16string unit;
  switch (column) {
    case 6: AppendAngleSymbol(unit); break;
    case 3: case 5: case 9: case 10: case 11:
      if (calibrated) AppendLengthUnit(unit, true);
      break;
    case 4:
      if (calibrated) AppendAreaUnit(unit, true);
      break;
    default: break;
  }
  if (unit.empty()) return title;
  return title + "(" + Utf8FromWide(unit) + ")";
}

bool IsExportCalibrated(const LayerDocument& document) {
  return document.calibration > kGeometryEpsilon && CurrentUnitFactor() > 0;
}

// columns, titles, widths and the cells of each row run in parallel: index i means the same sheet
// column in all of them. `longest` collects the longest text per column, title included, while the
// rows are built.
MeasurementSheet BuildMeasurementSheet(const std::vector<const Shape*>& shapes, bool calibrated) {
  MeasurementSheet sheet;
  sheet.decimals = std::clamp(LayerDefaults.decimal, 0, 6);
  sheet.columns = SheetColumns(LayerDefaults);
  std::vector<size_t> longest;
  for (int32_t c : sheet.columns) {
    sheet.titles.push_back(SheetColumnTitle(c, calibrated));
    longest.push_back(TextLength(sheet.titles.back()));
  }
  for (size_t k = 0; k < shapes.size(); ++k) {
    std::vector<SheetCell> row;
    for (size_t i = 0; i < sheet.columns.size(); ++i) {
      const int32_t c = sheet.columns[i];
      SheetCell cell;
      // A null shape still produces a row of empty cells, so row k always belongs to shapes[k].
      if (shapes[k]) cell.text = MeasurementColumnText(*shapes[k], int32_t(k), c);
      // Column 1 is never parsed, so a shape named "12" stays text. A failed parse may still leave
      // a leading number in cell.number ("12.5 mm" leaves 12.5), so readers must go by kind.
      if (cell.text.empty()) cell.kind = SheetCell::kEmpty;
      else if (c != 1 && ParseSingleNumber(cell.text, cell.number)) cell.kind = SheetCell::kNumber;
      else cell.kind = SheetCell::kText;
      longest[i] = std::max(longest[i], TextLength(cell.text));
      row.push_back(std::move(cell));
    }
    sheet.rows.push_back(std::move(row));
  }
  // No automatic fitting in the writer: the width follows the longest text,
  // with a little room, within sensible bounds.
  for (size_t n : longest) sheet.widths.push_back(std::clamp(double(n) + 2.0, 8.0, 80.0));
  return sheet;
}

// Writes the displayed text of number cells too, so the CSV shows the same rounding as the
// program. Empty cells become empty fields, which keeps the comma count equal in all lines.
std::string SheetCsvText(const MeasurementSheet& sheet) {
  auto field = [](const std::string& t) {
    if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
    std::string q = "\"";
    for (char ch : t) {
      // Doubles an inner quote: 5" pipe becomes "5"" pipe" with the outer quotes.
      if (ch == '"') q += '"';
      q += ch;
    }
    return q + "\"";
  };
  std::string out;
  auto line = [&](const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ',';
      out += field(fields[i]);
    }
    out += "\r\n";
  };
  line(sheet.titles);
  for (const auto& row : sheet.rows) {
    std::vector<std::string> fields;
    for (const SheetCell& c : row) fields.push_back(c.text);
    line(fields);
  }
  return out;
}

std::vector<PictureAnchor> PlaceSheetPictures(size_t shapeCount, const std::vector<SheetPicture>& pictures,
                                              double rowHeight) {
  std::vector<PictureAnchor> out;
  // Written as a negation so that NaN falls back to the default as well as zero and negative
  // heights.
  if (!(rowHeight > 0)) rowHeight = kSheetRowHeightPoints;
  // Two empty rows below the titles and the shapes' rows.
  double top = double(shapeCount + 3) * rowHeight;
  for (const SheetPicture& p : pictures) {
    PictureAnchor a;
    a.widthPoints = p.width * 2.0 / 3.0;
    a.heightPoints = p.height * 2.0 / 3.0;
    // The small addition keeps a top that rounding left just under a row boundary from falling
    // into the row above. With 2 shapes and 15-point rows the first top is 75, so row 5 counted
    // from zero. If that picture is 96 pixels (64 points) high, the next top is 75 + 64 + 15 =
    // 154: row 10, 4 points down, 5 pixels.
    a.row = int32_t(std::floor(top / rowHeight + 1e-9));
    a.yOffsetPixels = int32_t(std::lround((top - a.row * rowHeight) * 4.0 / 3.0));
    out.push_back(a);
    top += a.heightPoints + rowHeight;
  }
  return out;
}

bool WriteSheetXlsx(const MeasurementSheet& sheet, const std::vector<SheetPicture>& pictures, const std::string& path,
                    std::string* error) {
  const std::string temporary = NewTemporaryBeside(path, ".xlsx");
  if (temporary.empty()) return SetError(error, "cannot create a file in the folder");
  // The library writes the file only in workbook_close; until then the temporary file stays empty
  // and just holds the name.
  lxw_workbook* book = workbook_new(temporary.c_str());
  if (!book) {
    ::unlink(temporary.c_str());
    return SetError(error, "cannot start the workbook");
  }
  lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
  lxw_format* number = workbook_add_format(book);
  const std::string numberFormat = NumberFormat(sheet.decimals);
  format_set_num_format(number, numberFormat.c_str());
  lxw_format* text = workbook_add_format(book);
  // "@" is the spreadsheet's text format; it stops a name like "12" from being treated as a number
  // when the cell is edited.
  format_set_num_format(text, "@");
  bool ok = ws && number && text;
  // `ok` is part of each loop condition, so the first failure skips the remaining work but still
  // reaches workbook_close below.
  for (size_t c = 0; ok && c < sheet.titles.size(); ++c) {
    ok = worksheet_write_string(ws, 0, lxw_col_t(c), sheet.titles[c].c_str(), nullptr) == LXW_NO_ERROR;
    if (ok && c < sheet.widths.size())
      ok = worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), sheet.widths[c], nullptr) == LXW_NO_ERROR;
  }
  for (size_t r = 0; ok && r < sheet.rows.size(); ++r) {
    // Row 0 holds the titles, so shape rows start at 1. Empty cells are not written at all.
    const lxw_row_t row = lxw_row_t(r + 1);
    for (size_t c = 0; ok && c < sheet.rows[r].size(); ++c) {
      const SheetCell& cell = sheet.rows[r][c];
      if (cell.kind == SheetCell::kNumber)
        ok = worksheet_write_number(ws, row, lxw_col_t(c), cell.number, number) == LXW_NO_ERROR;
      else if (cell.kind == SheetCell::kText)
        ok = worksheet_write_string(ws, row, lxw_col_t(c), cell.text.c_str(), text) == LXW_NO_ERROR;
    }
  }
  const std::vector<PictureAnchor> anchors = PlaceSheetPictures(sheet.rows.size(), pictures);
  for (size_t i = 0; ok && i < pictures.size(); ++i) {
    const SheetPicture& p = pictures[i];
    // Anchors were computed for all pictures, so a skipped one keeps its index and its gap, and
    // later pictures do not move.
    if (p.png.empty() || p.width <= 0 || p.height <= 0) continue;
    lxw_image_options options{};
    options.y_offset = anchors[i].yOffsetPixels;
    // The writer sizes a picture at 96 pixels an inch (3/4 point a pixel);
    // the sheet wants 2/3 point a pixel.
    options.x_scale = options.y_scale = (2.0 / 3.0) / 0.75;
    const lxw_error e =
        worksheet_insert_image_buffer_opt(ws, lxw_row_t(anchors[i].row), 0, p.png.data(), p.png.size(), &options);
    // A picture the writer cannot take is left out; the measurements stay.
    (void)e;
  }
  // Must run even after a failure: it also frees the workbook with its sheets and formats, so none
  // of those pointers may be used after it.
  const lxw_error closed = workbook_close(book);
  if (!ok || closed != LXW_NO_ERROR) {
    ::unlink(temporary.c_str());
    return SetError(error, closed != LXW_NO_ERROR ? lxw_strerror(closed) : "cannot fill the workbook");
  }
  // The commit gives the private temporary file the mode a saved file has.
  std::string reason;
  if (!paths::CommitTempFile(temporary, path, &reason)) return SetError(error, reason);
  return true;
}

bool WriteSheetCsv(const MeasurementSheet& sheet, const std::string& path, std::string* error) {
  const std::string temporary = NewTemporaryBeside(path, ".csv");
  if (temporary.empty()) return SetError(error, "cannot create a file in the folder");
  // There is no O_CREAT: the file was already made by NewTemporaryBeside, and opening fails if it
  // has since disappeared.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0 && WriteAll(fd, SheetCsvText(sheet));
  // The error text is taken before close, which could overwrite errno. When only close fails,
  // reason is empty and errno is read afterwards.
  const std::string reason = ok ? std::string() : std::strerror(errno);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(temporary.c_str());
    return SetError(error, reason.empty() ? std::strerror(errno) : reason);
  }
  std::string why;
  if (!paths::CommitTempFile(temporary, path, &why)) return SetError(error, why);
  return true;
}

// Replaces character by character in one pass, so the ampersands it inserts are not escaped again.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

// Each layer is a block of rows whose name cell spans them all. Titles carry no units here; the
// last row names the length and angle units instead.
std::string MeasurementHtml(const LayerDocument& document) {
  const std::vector<int32_t> columns = HtmlColumns(LayerDefaults);
  std::string h;
  h += "<html><head>\r\n";
  h += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
  h += "<meta name=\"GENERATOR\" content=\"layerdll\">\r\n";
  h += "</head><body><br>\r\n";
  h += "<table border=\"1\" align=\"center\" width=\"100%\">\r\n";
  h += "<tr align=\"center\"><th>" + HtmlEscape(LayerText("ids_layerdll_layername")) + "</th>";
  for (int32_t c : columns) h += "<th>" + HtmlEscape(PlainTitle(c)) + "</th>";
  h += "</tr>\r\n";
  for (const auto& layer : document.layers) {
    const int32_t n = layer->ShapeCount();
    // An empty layer still takes one whole row.
    h += "<tr align=\"center\"><th rowspan=" + std::to_string(std::max(n, 1)) + ">" +
         HtmlEscape(layer->DisplayName()) + "</th>";
    if (n == 0) {
      for (size_t i = 0; i < columns.size(); ++i) h += "<td>&nbsp;</td>";
      h += "</tr>\r\n";
      continue;
    }
    for (int32_t j = 0; j < n; ++j) {
      // The first shape shares the row already opened for the layer name; only later shapes open
      // their own. Three shapes give rowspan 3 and two further row tags.
      if (j > 0) h += "<tr align=\"center\">";
      for (int32_t c : columns) {
        const std::string t = MeasurementColumnText(*layer->ShapeAt(j), j, c);
        h += t.empty() ? std::string("<td>&nbsp;</td>") : "<td>" + HtmlEscape(t) + "</td>";
      }
      h += "</tr>\r\n";
    }
  }
  const bool calibrated = IsExportCalibrated(document);
  // Without calibration slot 0 names the unit. The clamp keeps the setting inside the slot array.
  const int32_t unit = calibrated ? std::clamp(UnitTable.current, 0, kUnitSlotCount - 1) : 0;
  static const char* const kAngleKeys[3] = {"ids_angle_0", "ids_angle_1", "ids_angle_2"};
  // One more than the measurement columns, for the layer name column.
  h += "<tr><td align=\"right\" colspan=" + std::to_string(columns.size() + 1) + "><font size=-2>";
  h += HtmlEscape(LayerText("ids_layerdll_lengthunit")) + ":" +
       HtmlEscape(Utf8FromWide(FixedText(UnitTable.slots[unit].name))) + ", " +
       HtmlEscape(LayerText("ids_layerdll_angleunit")) + ":" +
       HtmlEscape(LayerText(kAngleKeys[std::clamp(UnitTable.angleUnit, 0, 2)]));
  h += "</font></td></tr>\r\n</table></body></html>";
  return h;
}

std::string WriteMeasurementHtmlFile(const LayerDocument& document, const std::string& folder) {
  if (folder.empty()) return std::string();
  // The 5 given to mkstemps below is the length of ".html"; the two must change together.
  std::string name = folder + "/measurements-XXXXXX.html";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkstemps makes the file with an unpredictable name, only if it did not
  // exist, readable and writable by the user alone.
  const int fd = mkstemps(buffer.data(), 5);
  if (fd < 0) return std::string();
  const std::string path(buffer.data());
  const bool ok = WriteAll(fd, MeasurementHtml(document));
  // close comes first in the condition so the descriptor is released even when writing failed.
  if (::close(fd) != 0 || !ok) {
    ::unlink(path.c_str());
    return std::string();
  }
  return path;
}
