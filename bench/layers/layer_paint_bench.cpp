// 5,000 labelled shapes on a 4000 x 3000 image (rectangles, ellipses, lines
// and polygons, each with its measurement label) painted through the layer
// library onto a wxMemoryDC at 100 % and 25 %, beside OpenCV drawing the
// same primitives and texts into a Mat of the same size. Runs on a private
// Xvfb display when there is none.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/ui/wx_layer_canvas.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kShapes = 5000;

// What OpenCV draws for one shape: the same geometry and label text.
struct Primitive {
  int kind;  // 0 rectangle, 1 ellipse, 2 line, 3 polygon
  std::vector<cv::Point> points;
  cv::Rect box;
  std::string label;
};

// Places shape i on a grid that spreads the 5,000 shapes over the image.
cv::Rect Cell(int i) {
  const int cols = 100;
  const int cw = kWidth / cols, ch = kHeight / (kShapes / cols);
  const int x = (i % cols) * cw, y = (i / cols) * ch;
  return cv::Rect(x + 4, y + 4, cw * 3 / 2, ch * 3 / 2);
}

struct Scene {
  std::unique_ptr<LayerDocument> doc;
  std::vector<Primitive> prims;
};

Scene& TheScene() {
  static Scene s = [] {
    Scene scene;
    scene.doc = std::make_unique<LayerDocument>(0x5150);
    LayerDocument& d = *scene.doc;
    d.CreateSelection();
    d.imageBounds = RECT{0, 0, kWidth, kHeight};
    d.SetCalibration(2000000.0);
    CLayer* layer = d.AddLayer(u"Bench");
    for (int i = 0; i < kShapes; ++i) {
      const cv::Rect c = Cell(i);
      Primitive p;
      p.kind = i % 4;
      p.box = c;
      if (p.kind == 3) {
        auto poly = Poly::NewForPlacement(kTypePolygon);
        poly->points = {{c.x, c.y + c.height}, {c.x + c.width / 2, c.y}, {c.x + c.width, c.y + c.height}};
        poly->RecomputeBounds();
        poly->label = std::getenv("CX_BENCH_NO_LABELS") ? kLabelNone : kLabelArea;
        for (const POINT& q : poly->points) p.points.emplace_back(q.x, q.y);
        layer->AddShape(std::move(poly));
      } else {
        const int32_t sub = p.kind == 0 ? kRectRectangle : p.kind == 1 ? kRectEllipse : kRectLine;
        auto r = std::make_unique<RectShape>(sub, POINT{c.x, c.y});
        r->rect.right = c.x + c.width;
        r->rect.bottom = c.y + c.height;
        r->label = std::getenv("CX_BENCH_NO_LABELS") ? kLabelNone : p.kind == 2 ? kLabelLength : kLabelArea;
        p.points = {{c.x, c.y}, {c.x + c.width, c.y + c.height}};
        layer->AddShape(std::move(r));
      }
      std::u16string text;
      layer->shapes.back()->GetMeasureLabelText(text);
      p.label.assign(text.begin(), text.end());
      scene.prims.push_back(std::move(p));
    }
    return scene;
  }();
  return s;
}

void LayersOnMemoryDc(benchmark::State& state) {
  const int den = int(state.range(0));
  Scene& s = TheScene();
  s.doc->selection->zoomNumerator = 1;
  s.doc->selection->zoomDenominator = den;
  // One surface for every repaint, as a view keeps its window: what is
  // measured is clearing it and painting the shapes.
  wxBitmap bitmap(kWidth / den, kHeight / den, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  for (auto _ : state) {
    dc.Clear();
    WxLayerCanvas canvas(dc);
    PaintLayersGdi(s.doc.get(), &canvas, false, 0, 0);
  }
  state.counters["shapes/s"] = benchmark::Counter(double(kShapes), benchmark::Counter::kIsIterationInvariantRate);
  // CX_BENCH_PICTURES=<folder> keeps what was painted, to compare the
  // pictures of two builds pixel for pixel.
  if (const char* folder = std::getenv("CX_BENCH_PICTURES")) {
    dc.SelectObject(wxNullBitmap);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(std::string(folder) + "/layer_paint_" + std::to_string(den) + ".png"),
                                     wxBITMAP_TYPE_PNG);
  }
}

void OpenCvPrimitives(benchmark::State& state) {
  const int den = int(state.range(0));
  Scene& s = TheScene();
  cv::Mat img(kHeight / den, kWidth / den, CV_8UC3);
  const cv::Scalar pen(0, 0, 255), fill(255, 200, 200);
  for (auto _ : state) {
    img.setTo(cv::Scalar::all(255));
    for (const Primitive& p : s.prims) {
      const cv::Rect b(p.box.x / den, p.box.y / den, p.box.width / den, p.box.height / den);
      switch (p.kind) {
        case 0:
          cv::rectangle(img, b, pen, 1, cv::LINE_8);
          break;
        case 1:
          cv::ellipse(img, cv::Point(b.x + b.width / 2, b.y + b.height / 2), cv::Size(b.width / 2, b.height / 2), 0, 0,
                      360, pen, 1, cv::LINE_8);
          break;
        case 2:
          cv::line(img, p.points[0] / den, p.points[1] / den, pen, 1, cv::LINE_8);
          break;
        default: {
          std::vector<cv::Point> q;
          for (const cv::Point& v : p.points) q.push_back(v / den);
          cv::fillPoly(img, std::vector<std::vector<cv::Point>>{q}, fill, cv::LINE_8);
          cv::polylines(img, q, true, pen, 1, cv::LINE_8);
        }
      }
      cv::putText(img, p.label, cv::Point(b.x, b.y + b.height / 2), cv::FONT_HERSHEY_SIMPLEX, 0.4, pen, 1,
                  cv::LINE_8);
    }
    benchmark::DoNotOptimize(img.data);
  }
  state.counters["shapes/s"] = benchmark::Counter(double(kShapes), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(LayersOnMemoryDc)->Arg(1)->Arg(4)->ArgName("zoom_den")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCvPrimitives)->Arg(1)->Arg(4)->ArgName("zoom_den")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunOnOwnDisplay(argc, argv, CX_SOURCE_DIR);
  if (!StartBenchToolkit(argc, argv)) return 1;
  CreateLabelFont();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  _exit(0);
}
