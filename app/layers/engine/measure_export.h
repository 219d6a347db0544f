#pragma once
// Measurements leaving the program: the sheet of a list of shapes (titles,
// one row per shape, the measurement sheet's visible columns), written as a
// real .xlsx workbook with pictures below the table, or as CSV (RFC 4180,
// UTF-8); and the HTML table of every layer of a document.
//
// No windows: the pictures arrive as PNG bytes. UI thread only (the texts
// follow the process-wide units and options).
#include <cstdint>
#include <string>
#include <vector>

#include "app/layers/engine/layer_settings.h"

class LayerDocument;
class Shape;

struct SheetCell {
  enum Kind : uint8_t { kEmpty, kNumber, kText };
  Kind kind = kEmpty;
  double number = 0.0;
  // The text as the program shows it (also for numbers).
  std::string text;
};

struct MeasurementSheet {
  std::vector<int32_t> columns;  // measurement column of each sheet column
  std::vector<std::string> titles;
  std::vector<std::vector<SheetCell>> rows;
  // Column widths in characters, from the longest text of each column.
  std::vector<double> widths;
  // Decimal places of the numbers (the `Decimal` option).
  int32_t decimals = 2;
};

// The measurement columns of the sheet, in display order without gaps: the
// visible columns after the first display position (the index column).
std::vector<int32_t> SheetColumns(const LayerDefaultsData& options);
// The measurement columns of the HTML table: every visible display position.
std::vector<int32_t> HtmlColumns(const LayerDefaultsData& options);

// A column title; with the `DrawSize_Unit` option the angle title carries
// the angle symbol, and when `calibrated` the length titles the length unit
// and the area title the area unit, in parentheses.
std::string SheetColumnTitle(int32_t column, bool calibrated);

// Whether a document's lengths are in a unit (calibrated and a unit other
// than pixels current).
bool IsExportCalibrated(const LayerDocument& document);

// The sheet of shapes in this order. A single value becomes a number (the
// value its text stands for, as a typed value becomes one); names, points
// and pairs stay text.
MeasurementSheet BuildMeasurementSheet(const std::vector<const Shape*>& shapes, bool calibrated);

// The sheet as CSV: comma-separated, CR LF line ends, fields holding a
// comma, quote, CR or LF quoted with inner quotes doubled; UTF-8.
std::string SheetCsvText(const MeasurementSheet& sheet);

struct SheetPicture {
  std::vector<uint8_t> png;
  int32_t width = 0;   // pixels
  int32_t height = 0;
};

// Where a picture goes: its top-left cell row (column A) and the offset
// below that row's top, and its size, all from the sheet's row height in
// points: the first picture's top is (shapes + 3) rows down, each next one
// a row below the one before; a pixel is 2/3 of a point.
struct PictureAnchor {
  int32_t row = 0;
  int32_t yOffsetPixels = 0;  // 4/3 pixels per point
  double widthPoints = 0.0;
  double heightPoints = 0.0;
};
inline constexpr double kSheetRowHeightPoints = 15.0;
std::vector<PictureAnchor> PlaceSheetPictures(size_t shapeCount, const std::vector<SheetPicture>& pictures,
                                              double rowHeightPoints = kSheetRowHeightPoints);

// Write the file through a temporary file in the same folder renamed over
// `path`; false with a short English reason when it cannot be written (the
// target is left as it was).
bool WriteSheetXlsx(const MeasurementSheet& sheet, const std::vector<SheetPicture>& pictures, const std::string& path,
                    std::string* error);
bool WriteSheetCsv(const MeasurementSheet& sheet, const std::string& path, std::string* error);

// Text escaped for HTML (& < > ").
std::string HtmlEscape(const std::string& text);
// The HTML table of every layer of the document, hidden ones included.
std::string MeasurementHtml(const LayerDocument& document);
// Writes it to a new file only the user can read (mode 0600, a name that
// cannot be guessed) in `folder`; the file's path, or empty on failure.
std::string WriteMeasurementHtmlFile(const LayerDocument& document, const std::string& folder);
