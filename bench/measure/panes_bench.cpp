// The measurement sheet with a layer of 10,000 lines, in a shown window on
// an X display: the sheet made again when its image becomes active, and its
// repaint after the current unit changed. Beside them, the peer: a plain
// (non-virtual) report list filled with the same 10,000 x 12 texts, in the
// same run. `peer_ratio` is the sheet's time over the peer's.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "app/measure/ui/measure_pane.h"
#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"

namespace {

constexpr int kShapes = 10000;

// The frames, pane and list are raw pointers made once in TheWorld; the document is owned here and
// outlives every benchmark. peerMs passes the peer's average from the first benchmark to the other
// two.
struct World {
  wxFrame* frame = nullptr;
  CMeasurementPane* pane = nullptr;
  wxFrame* peerFrame = nullptr;
  wxListCtrl* peer = nullptr;
  std::unique_ptr<LayerDocument> document;
  double peerMs = 0;
};

// Handling one event can post another, so several rounds run. The count is fixed, so no round
// waits for an event that may not come.
void Pump() {
  for (int i = 0; i < 4; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
  }
}

World& TheWorld() {
  static World world = [] {
    World w;
    StartBenchToolkit("bench_measure_panes");
    // Static, because the loop must stay active after this initialiser returns and the benchmarks
    // run. The activator is declared after the loop it points to, so it is destroyed first.
    static wxEventLoop loop;
    static wxEventLoopActivator active(&loop);
    SetLayerScreenDpi(96);
    LayerDefaults = BuiltInLayerDefaults(96);
    // The lambda returns each key as its own text, so unit names need no language table.
    SetSystemUnits(UnitTable, nullptr, 0, [](const char* key) { return std::string(key); });
    InstallMeasurementPanes();
    w.document = std::make_unique<LayerDocument>(WindowHandle(0x5150));
    w.document->CreateSelection();
    w.document->imageBounds = RECT{0, 0, 4000, 3000};
    // Built before the sheet exists: no row is added one by one.
    CLayer* layer = w.document->AddLayer(u"Bench");
    // The moduli keep every line inside the 4000 x 3000 bounds: right is at most 2999 + 30 + 699 =
    // 3728 and bottom at most 1999 + 40 + 499 = 2538.
    for (int i = 0; i < kShapes; ++i) {
      auto line = std::make_unique<RectShape>(kRectLine, POINT{i % 3000, i % 2000});
      line->rect.right = line->rect.left + 30 + i % 700;
      line->rect.bottom = line->rect.top + 40 + i % 500;
      layer->AddShape(std::move(line));
    }
    w.document->SetCalibration(1e7);
    w.frame = new wxFrame(nullptr, wxID_ANY, "sheet", wxDefaultPosition, wxSize(1200, 600));
    w.pane = new CMeasurementPane(w.frame);
    w.frame->Show();
    w.peerFrame = new wxFrame(nullptr, wxID_ANY, "peer", wxDefaultPosition, wxSize(1200, 600));
    w.peer = new wxListCtrl(w.peerFrame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    for (int c = 0; c < kMeasurementColumns; ++c) w.peer->AppendColumn(wxString::Format("c%d", c), wxLIST_FORMAT_LEFT, 96);
    w.peerFrame->Show();
    Pump();
    return w;
  }();
  return world;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The peer first: the texts of every cell made and stored, then painted.
void BM_PeerFillPlainList(benchmark::State& state) {
  World& w = TheWorld();
  const CLayer* layer = w.document->LayerAt(0);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Frozen so the list does not repaint for each inserted row. Thaw and then Update put one full
    // paint inside the timed span, as the sheet's benchmarks also end in Update.
    w.peer->Freeze();
    w.peer->DeleteAllItems();
    for (int32_t j = 0; j < kShapes; ++j) {
      const Shape* s = layer->ShapeAt(j);
      // InsertItem already sets column 0, so the inner loop starts at 1 and fills the remaining
      // columns of the row it returned.
      const long row = w.peer->InsertItem(j, wxString::FromUTF8(MeasurementColumnText(*s, j, 0)));
      for (int c = 1; c < kMeasurementColumns; ++c)
        w.peer->SetItem(row, c, wxString::FromUTF8(MeasurementColumnText(*s, j, c)));
    }
    w.peer->Thaw();
    w.peer->Update();
    total += Ms(start);
    ++runs;
  }
  // The sheet benchmarks divide by this average, so this one has to be registered and run before
  // them. When it is filtered out, peerMs stays 0 and they report a ratio of 0.
  w.peerMs = runs ? total / runs : 0;
  state.counters["rows"] = kShapes;
  state.counters["fill_ms"] = w.peerMs;
}
BENCHMARK(BM_PeerFillPlainList)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SheetRebuildOnActivation(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    // Outside the timed span the sheet is told that no document is active and is painted, so each
    // pass times a fresh activation and not a repeat of the last one.
    SetActiveLayerDocumentPointer(nullptr);
    GetLayerPaneReceivers().activated(nullptr);
    w.pane->List()->Update();
    const auto start = std::chrono::steady_clock::now();
    // The pointer is set before the receivers are told, so a receiver that asks for the active
    // document finds the new one. Update then paints at once; otherwise the paint would wait for
    // the event loop and miss the clock.
    SetActiveLayerDocumentPointer(w.document.get());
    GetLayerPaneReceivers().activated(w.document.get());
    w.pane->List()->Update();
    total += Ms(start);
    ++runs;
  }
  const double ms = runs ? total / runs : 0;
  // Read back from the list, so the report shows whether the sheet really held the rows that were
  // timed.
  state.counters["rows"] = double(w.pane->List()->GetItemCount());
  state.counters["rebuild_ms"] = ms;
  state.counters["peer_ratio"] = w.peerMs > 0 ? ms / w.peerMs : 0;
}
BENCHMARK(BM_SheetRebuildOnActivation)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SheetRepaintAfterUnitChange(benchmark::State& state) {
  World& w = TheWorld();
  // The document is activated and painted before timing, so the loop measures the unit change
  // alone.
  SetActiveLayerDocumentPointer(w.document.get());
  GetLayerPaneReceivers().activated(w.document.get());
  w.pane->List()->Update();
  double total = 0;
  int runs = 0;
  int32_t unit = 1;
  for (auto _ : state) {
    // Units alternate 3, 4, 3 and so on, so no two passes in a row set the same unit and each asks
    // for a real change.
    unit = unit == 3 ? 4 : 3;
    const auto start = std::chrono::steady_clock::now();
    SetCurrentUnit(unit);
    w.pane->List()->Update();
    total += Ms(start);
    ++runs;
  }
  const double ms = runs ? total / runs : 0;
  state.counters["repaint_ms"] = ms;
  state.counters["peer_ratio"] = w.peerMs > 0 ? ms / w.peerMs : 0;
}
BENCHMARK(BM_SheetRepaintAfterUnitChange)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunWindowBenchmarks(argc, argv, CX_SOURCE_DIR);
}
