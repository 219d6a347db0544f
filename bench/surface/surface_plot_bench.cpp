// Turning the surface plot of a 1024 x 1024 and a 4096 x 3072 picture: the
// plot's own drawing (the mesh built once in arrays, thinned to at most
// kSurfaceMeshSide vertices along a side) beside the immediate-mode drawing
// of every pixel as two quad-strip vertices per row pair. Reported as
// frames per second; each frame ends with glFinish.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/process/dialogs/surface_logic.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/ui/surface_plot.h"
#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"

namespace {

// The last is the frame's own cost: clearing, finishing and swapping.
const int kSizes[3][2] = {{1024, 1024}, {4096, 3072}, {16, 16}};

PackedDib* Picture(int w, int h) {
  PackedDib* d = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t* p = DibBits(d) + uint64_t(y) * stride + uint64_t(x) * 3;
      const int v = (x * 255 / w + y * 255 / h) / 2 + int((seed >> 16) % 16);
      p[0] = p[1] = p[2] = uint8_t(std::min(v, 255));
    }
  return d;
}

struct Plot {
  wxFrame* frame = nullptr;
  SurfaceModel model;
  CSurface* canvas = nullptr;
};

std::unique_ptr<Plot> MakePlot(int index) {
  auto plot = std::make_unique<Plot>();
  PackedDib* d = Picture(kSizes[index][0], kSizes[index][1]);
  BuildSurface(d, &plot->model);
  std::free(d);
  plot->frame = new wxFrame(nullptr, wxID_ANY, "surface", wxDefaultPosition, wxSize(520, 360));
  plot->canvas = new CSurface(plot->frame, &plot->model);
  plot->frame->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield();
  return plot;
}

void Close(Plot& p) {
  p.frame->Destroy();
  for (int i = 0; i < 5; ++i) wxTheApp->Yield();
}

void BM_SurfaceArrays(benchmark::State& state) {
  auto plot = MakePlot(int(state.range(0)));
  state.SetLabel(std::to_string(plot->model.width) + "x" + std::to_string(plot->model.height));
  if (!plot->canvas->Render()) {
    state.SkipWithError("no GL context");
    Close(*plot);
    return;
  }
  for (auto _ : state) {
    plot->model.angleY += 1.0;
    plot->canvas->Render();
    plot->canvas->SwapBuffers();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  Close(*plot);
}

// The drawing as first described: every pixel, immediate mode.
void DrawImmediate(const SurfaceModel& m) {
  glClearColor(16 / 255.0f, 65 / 255.0f, 175 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  glTranslated(0, 0, m.scale);
  glRotated(m.angleX, 1, 0, 0);
  glRotated(m.angleY, 0, 1, 0);
  const int w = m.width, h = m.height;
  for (int r = 2 * (h / 2) - 2; r >= 0; --r) {
    glBegin(GL_QUAD_STRIP);
    for (int c = 0; c < 2 * (w / 2); ++c)
      for (int y : {r, r + 1}) {
        const int v = m.heights[size_t(y) * size_t(w) + size_t(c)];
        const RGBQUAD q = SurfaceColour(m, v);
        glColor3d(q.rgbRed / 255.0, q.rgbGreen / 255.0, q.rgbBlue / 255.0);
        glVertex3d(double(c - w / 2) / w, double(float(v) * m.scale / float(m.levels) + m.offset),
                   double(y - h / 2) / h);
      }
    glEnd();
  }
  glPopMatrix();
  glFinish();
}

void BM_SurfaceImmediate(benchmark::State& state) {
  auto plot = MakePlot(int(state.range(0)));
  state.SetLabel(std::to_string(plot->model.width) + "x" + std::to_string(plot->model.height));
  // The plot's context, made current by one render, draws the reference.
  if (!plot->canvas->Render()) {
    state.SkipWithError("no GL context");
    Close(*plot);
    return;
  }
  for (auto _ : state) {
    plot->model.angleY += 1.0;
    DrawImmediate(plot->model);
    plot->canvas->SwapBuffers();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  Close(*plot);
}

BENCHMARK(BM_SurfaceArrays)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurfaceImmediate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  RunOnOwnDisplay(argc, argv, CX_SOURCE_DIR);
  StartBenchToolkit(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
