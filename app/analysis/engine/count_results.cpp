/*
 * Turns count records into display texts, sorted rows, an average row and an export sheet, and
 * encodes an image as PNG. The approximation kind (1 circle, 2 ellipse, otherwise none) decides
 * which columns exist, and the key, sort, row and average functions must agree on that layout.
 * Records stay in pixels; the scale from CountUnitScale is applied when texts are made, so sorting
 * works on the unscaled values.
 */
#include "app/analysis/engine/count_results.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/layers/engine/measure_export.h"
#include "app/process/engine/dib_mat.h"

namespace {

std::string Format(double v, int32_t decimals) {
  char buf[64];
  // Clamping keeps a bad decimals setting from asking for a negative or very long fraction.
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 6), v);
  return buf;
}

std::string Pair(double a, double b, int32_t decimals) { return "(" + Format(a, decimals) + ", " + Format(b, decimals) + ")"; }

}  // namespace

double CountUnitScale(double calibration, double unitFactor) {
  // With 2000000 pixels and 1000000 units per metre, a pixel is 0.5 units.
  return calibration > 0 && unitFactor > 0 ? unitFactor / calibration : 1.0;
}

std::vector<const char*> CountColumnKeys(int32_t kind) {
  // Kinds 1 and 2 have an extra third column, which moves area and perimeter one place to the
  // right.
  switch (kind) {
    case 1: return {"ids_index", "ids_layerdll_sheet2", "ids_radius", "ids_layerdll_sheet4", "ids_layerdll_perimeter"};
    case 2:
      return {"ids_index", "ids_layerdll_sheet2", "ids_label_axis", "ids_layerdll_sheet4", "ids_layerdll_perimeter"};
    default: return {"ids_index", "ids_layerdll_sheet2", "ids_layerdll_sheet4", "ids_layerdll_perimeter"};
  }
}

std::vector<CountObjectRecord> SortCountRecords(const std::vector<CountObjectRecord>& records, int32_t kind,
                                                int32_t column) {
  std::vector<CountObjectRecord> rows = records;
  using R = const CountObjectRecord&;
  // Stability keeps equal records in their incoming order.
  auto sortBy = [&rows](auto less) { std::stable_sort(rows.begin(), rows.end(), less); };
  auto centre = [](R a, R b) { return a.centerX != b.centerX ? a.centerX < b.centerX : a.centerY < b.centerY; };
  auto area = [](R a, R b) { return a.area < b.area; };
  auto perimeter = [](R a, R b) { return a.perimeter < b.perimeter; };
  if (column == 1) {
    sortBy(centre);
  } else if (column == 2) {
    // Column 2 is the area without an approximation and the radius or axes otherwise. Column 4
    // does not exist for kind 0, so that request keeps the record order.
    if (kind == 0) sortBy(area);
    else if (kind == 1) sortBy([](R a, R b) { return a.radius1 < b.radius1; });
    else sortBy([](R a, R b) { return a.radius1 != b.radius1 ? a.radius1 < b.radius1 : a.radius2 < b.radius2; });
  } else if (column == 3) {
    if (kind == 0) sortBy(perimeter);
    else sortBy(area);
  } else if (column == 4 && kind != 0) {
    sortBy(perimeter);
  }
  return rows;
}

std::vector<std::string> CountRowTexts(const CountObjectRecord& r, int32_t kind, double c, int32_t decimals) {
  std::vector<std::string> cells;
  cells.push_back(std::to_string(r.number));
  cells.push_back(Pair(double(r.centerX) * c, double(r.centerY) * c, decimals));
  if (kind == 1) cells.push_back(Format(double(r.radius1) * c, decimals));
  if (kind == 2) cells.push_back(Pair(double(r.radius1) * c, double(r.radius2) * c, decimals));
  // Area takes the scale twice and lengths once: at 0.5 units per pixel, area 400 reads 100 and
  // perimeter 80 reads 40.
  cells.push_back(Format(r.area * c * c, decimals));
  cells.push_back(Format(r.perimeter * c, decimals));
  return cells;
}

std::vector<std::string> CountAverageTexts(const std::vector<CountObjectRecord>& rows, int32_t kind, double c,
                                           int32_t decimals, const std::string& avgText) {
  if (rows.size() < 2) return {};
  double radius = 0, area = 0, perimeter = 0;
  for (const CountObjectRecord& r : rows) {
    radius += double(r.radius1) * c;
    area += r.area * c * c;
    perimeter += r.perimeter * c;
  }
  const double n = double(rows.size());
  // Blank cells stand under the centre and axes columns, which have no average, so the later
  // values stay under their own headings.
  std::vector<std::string> cells = {avgText, ""};
  if (kind == 1) cells.push_back(Format(radius / n, decimals));
  if (kind == 2) cells.push_back("");
  cells.push_back(Format(area / n, decimals));
  cells.push_back(Format(perimeter / n, decimals));
  return cells;
}

MeasurementSheet BuildCountSheet(const std::vector<CountObjectRecord>& rows, int32_t kind, double scale,
                                 int32_t decimals, const std::vector<std::string>& titles) {
  MeasurementSheet sheet;
  sheet.titles = titles;
  sheet.decimals = decimals;
  sheet.widths.assign(titles.size(), 8.0);
  // Widths count bytes of text plus 2, with 8 as the least; longer cells widen them below.
  for (size_t j = 0; j < titles.size(); ++j) sheet.widths[j] = std::max(8.0, double(titles[j].size()) + 2);
  for (const CountObjectRecord& r : rows) {
    const std::vector<std::string> texts = CountRowTexts(r, kind, scale, decimals);
    std::vector<SheetCell> cells;
    for (size_t j = 0; j < texts.size(); ++j) {
      SheetCell cell;
      cell.text = texts[j];
      if (j == 0) {
        cell.kind = SheetCell::kNumber;
        cell.number = r.number;
      } else {
        cell.kind = SheetCell::kText;
      }
      // A row can have more cells than there are titles; the extra ones are kept but get no width.
      if (j < sheet.widths.size()) sheet.widths[j] = std::max(sheet.widths[j], double(texts[j].size()) + 2);
      cells.push_back(std::move(cell));
    }
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

std::vector<uint8_t> EncodeDibPng(const PackedDib* image) {
  try {
    cv::Mat m = cx::multiimage::DibToMat(image);
    if (m.empty()) return {};
    cv::Mat top;
    cv::flip(m, top, 0);  // stored rows run bottom-up
    std::vector<uint8_t> png;
    if (!cv::imencode(".png", top, png)) return {};
    return png;
  } catch (...) {
    // Memory and OpenCV failures end here, so the caller has just the empty result to test.
    return {};
  }
}
