// The select tool dragging one rectangle among 5,000 labelled shapes in an
// image window at 100 %, with mouse events sent to the view under Xvfb.
// Reported: moves per second (event and paint together), the paint time of
// a move (median and 95th percentile; `painted_moves` counts the moves whose
// paint came at once) and the area each move repaints beside the view's. Runs on a private Xvfb display when there is none.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"
#include "app/layers/engine/drawing_tools.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/ui/scope_view.h"
#include "platform/win/dib.h"

namespace {

struct World {
  int paints = 0;
  wxFrame* frame = nullptr;
  CScopeView* view = nullptr;
  RectShape* dragged = nullptr;
  int64_t repaintedArea = 0;
};

// Handles what is waiting without blocking.
void Pump() {
  for (int i = 0; i < 4; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
  }
}

void Send(CScopeView* v, wxEventType type, int x, int y, bool left) {
  wxMouseEvent e(type);
  e.SetPosition(wxPoint(x, y));
  e.m_leftDown = left;
  e.SetEventObject(v);
  v->GetEventHandler()->ProcessEvent(e);
}

World& TheWorld() {
  static World world = [] {
    World w;
    StartBenchToolkit("bench_tools_drag");
    // Paints and pending events need a running loop.
    static wxEventLoop loop;
    static wxEventLoopActivator active(&loop);
    SetLayerScreenDpi(96);
    LayerDefaults = BuiltInLayerDefaults(96);
    CreateLabelFont();
    w.frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1400, 1000));
    w.view = new CScopeView(nullptr, kViewImage);
    w.view->Create(w.frame);
    w.frame->Show();
    PackedDib* image = CreateDib(4000, 3000, 24);
    std::memset(DibBits(image), 0xB0, DibStride(4000, 24) * uint64_t(3000));
    w.view->SetImage(image, std::string(), -1);
    w.view->SetZoom(1, 1);
    LayerDocument& d = *w.view->layers;
    CLayer* layer = d.AddLayer(u"Bench");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, 3900), y(0, 2900), size(10, 90);
    for (int i = 0; i < 5000; ++i) {
      const int subtype = i % 3 == 0 ? kRectEllipse : kRectRectangle;
      auto r = std::make_unique<RectShape>(subtype, POINT{x(random), y(random)});
      r->rect.right = r->rect.left + size(random);
      r->rect.bottom = r->rect.top + size(random);
      layer->AddShape(std::move(r));
    }
    // The dragged one lies where the window shows it, on top of the others.
    auto r = std::make_unique<RectShape>(kRectRectangle, POINT{200, 200});
    r->rect = RECT{200, 200, 300, 260};
    w.dragged = static_cast<RectShape*>(layer->AddShape(std::move(r)));
    d.invalidateBox = [&w](WindowHandle, const RECT& box) {
      w.repaintedArea += int64_t(box.right - box.left) * (box.bottom - box.top);
      w.view->RefreshRect(wxRect(box.left, box.top, box.right - box.left, box.bottom - box.top), false);
    };
    // Counts the view's paints (the view's own handler runs after this).
    w.view->Bind(wxEVT_PAINT, [&w](wxPaintEvent& e) {
      ++w.paints;
      e.Skip();
    });
    w.view->Scroll(0, 0);
    // The window maps and paints once before the drags.
    for (int i = 0; i < 200 && w.paints == 0; ++i) {
      Pump();
      w.view->Update();
      usleep(5000);
    }
    return w;
  }();
  return world;
}

void BM_SelectToolDrag(benchmark::State& state) {
  World& w = TheWorld();
  CScopeView* v = w.view;
  v->SelectTool(kToolSelect);
  const POINT origin = v->ImageOrigin();
  int cw = 0, ch = 0;
  v->GetClientSize(&cw, &ch);
  std::vector<double> repaintMs;
  int moves = 0;
  double seconds = 0;
  int64_t area = 0;
  for (auto _ : state) {
    const RECT at = w.dragged->rect;
    int x = origin.x + (at.left + at.right) / 2, y = origin.y + at.top;
    v->Update();
    Pump();
    Send(v, wxEVT_LEFT_DOWN, x, y, true);
    v->Update();
    w.repaintedArea = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
      x += i < 150 ? 2 : -2;
      y += 1;
      Send(v, wxEVT_MOTION, x, y, true);
      // The view paints what the move invalidated.
      const int painted = w.paints;
      const auto before = std::chrono::steady_clock::now();
      v->Update();
      if (w.paints != painted)
        repaintMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
      ++moves;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    area += w.repaintedArea;
    Send(v, wxEVT_LEFT_UP, x, y, false);
    v->Update();
    Pump();
  }
  std::sort(repaintMs.begin(), repaintMs.end());
  const auto at = [&](double q) { return repaintMs.empty() ? 0.0 : repaintMs[size_t(q * double(repaintMs.size() - 1))]; };
  state.counters["shapes"] = 5001;
  state.counters["moves_per_s"] = seconds > 0 ? moves / seconds : 0;
  state.counters["repaint_median_ms"] = at(0.5);
  state.counters["repaint_p95_ms"] = at(0.95);
  state.counters["painted_moves"] = double(repaintMs.size());
  state.counters["repainted_px_per_move"] = moves ? double(area) / moves : 0;
  state.counters["view_px"] = double(cw) * ch;
}
BENCHMARK(BM_SelectToolDrag)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunWindowBenchmarks(argc, argv, CX_SOURCE_DIR);
}
