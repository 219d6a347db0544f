// Exporting 2,000 measured rectangles and one 1600 x 1200 picture to a
// workbook in /dev/shm (tmpfs, so the figure is the export's own cost):
// our sheet mapping and writer, beside the writer library alone putting the
// same titles, texts, numbers and picture into a sheet.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/measure_export.h"
#include "app/layers/engine/point_rect_shapes.h"

namespace {

constexpr int kShapes = 2000;

std::string BenchFile() { return "/dev/shm/layers-export-bench-" + std::to_string(::getpid()) + ".xlsx"; }

SheetPicture Picture() {
  cv::Mat m(1200, 1600, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  SheetPicture p;
  cv::imencode(".png", m, p.png);
  p.width = 1600;
  p.height = 1200;
  return p;
}

struct Fixture {
  Fixture() : document(0x42) {
    document.CreateSelection();
    document.imageBounds = RECT{0, 0, 1600, 1200};
    CLayer* layer = document.AddLayer(u"bench");
    for (int i = 0; i < kShapes; ++i) {
      auto r = std::make_unique<RectShape>(kRectRectangle, POINT{i % 1500, i % 1100});
      r->rect.right = r->rect.left + 10 + i % 90;
      r->rect.bottom = r->rect.top + 5 + i % 80;
      r->SetName(u"shape");
      shapes.push_back(layer->AddShape(std::move(r)));
    }
    picture = Picture();
  }
  LayerDocument document;
  std::vector<const Shape*> shapes;
  SheetPicture picture;
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_ExportSheet(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string path = BenchFile();
  // Both sides get the picture as PNG bytes.
  const std::vector<SheetPicture> pictures{f.picture};
  for (auto _ : state) {
    const MeasurementSheet sheet = BuildMeasurementSheet(f.shapes, false);
    std::string error;
    if (!WriteSheetXlsx(sheet, pictures, path, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ExportSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mapping alone (texts and numbers of every cell).
void BM_BuildSheet(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) benchmark::DoNotOptimize(BuildMeasurementSheet(f.shapes, false));
}
BENCHMARK(BM_BuildSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library alone: the cells our sheet holds, precomputed, and the picture.
void BM_BareWriter(benchmark::State& state) {
  Fixture& f = TheFixture();
  const MeasurementSheet sheet = BuildMeasurementSheet(f.shapes, false);
  const std::string path = BenchFile();
  for (auto _ : state) {
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    lxw_format* number = workbook_add_format(book);
    format_set_num_format(number, "0.00");
    for (size_t c = 0; c < sheet.titles.size(); ++c) worksheet_write_string(ws, 0, lxw_col_t(c), sheet.titles[c].c_str(), nullptr);
    for (size_t r = 0; r < sheet.rows.size(); ++r)
      for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
        const SheetCell& cell = sheet.rows[r][c];
        if (cell.kind == SheetCell::kNumber) worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.number, number);
        else if (cell.kind == SheetCell::kText) worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.text.c_str(), nullptr);
      }
    worksheet_insert_image_buffer(ws, lxw_row_t(sheet.rows.size() + 3), 0, f.picture.png.data(), f.picture.png.size());
    if (workbook_close(book) != LXW_NO_ERROR) {
      state.SkipWithError("cannot write");
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_BareWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
