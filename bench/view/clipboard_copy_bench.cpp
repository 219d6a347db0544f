// Edit > Copy of a 2592 x 1944 picture under Xvfb: the work the window's
// thread does at Copy (the picture put on the toolkit's clipboard), for a
// smooth picture and a noisy one (and of a selection), beside the floor of one plain copy of the
// picture's block. Beside it, its peer: the toolkit's
// bitmap data object made at Copy, which encodes the PNG there and then (as
// Copy did before); and the one-time cost of the first request for the PNG
// from another program (the encoding now done when asked), with the size of
// the PNG it gives. Runs on a private Xvfb display when there is none.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/view/ui/view_clipboard.h"
#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"
#include "platform/win/dib.h"

namespace {

constexpr int32_t kW = 2592, kH = 1944;

struct World {
  wxFrame* frame = nullptr;
  PackedDib* smooth = nullptr;
  PackedDib* noisy = nullptr;
};

World& TheWorld() {
  static World world = [] {
    World w;
    StartBenchToolkit("bench_view_clipboard");
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    w.frame = new wxFrame(nullptr, wxID_ANY, "copy");
    w.frame->Show();
    const uint64_t stride = DibStride(kW, 24);
    w.smooth = CreateDib(kW, kH, 24);
    w.noisy = CreateDib(kW, kH, 24);
    std::mt19937 random(11);
    for (int32_t y = 0; y < kH; ++y) {
      uint8_t* s = DibBits(w.smooth) + uint64_t(y) * stride;
      uint8_t* n = DibBits(w.noisy) + uint64_t(y) * stride;
      for (int32_t x = 0; x < kW; ++x) {
        s[3 * x] = uint8_t(x / 11), s[3 * x + 1] = uint8_t(y / 8), s[3 * x + 2] = uint8_t((x + y) / 18);
        // A camera's picture: a gradient under sensor noise.
        const int v = int((x + y) / 18) + int(random() % 48);
        n[3 * x] = uint8_t(v), n[3 * x + 1] = uint8_t(v + 20), n[3 * x + 2] = uint8_t(v + 40);
      }
    }
    return w;
  }();
  return world;
}

const PackedDib* PictureOf(const benchmark::State& state) {
  return state.range(0) ? TheWorld().noisy : TheWorld().smooth;
}

void ClearClipboard() {
  wxClipboardLocker lock;
  wxTheClipboard->Clear();
}

// What Copy does now, through the program's own entry.
void BM_Copy(benchmark::State& state) {
  World& w = TheWorld();
  const PackedDib* picture = PictureOf(state);
  for (auto _ : state) {
    if (!PdCopyToClipboard(picture, w.frame, 0, 0, kW, kH)) state.SkipWithError("copy failed");
    state.PauseTiming();
    ClearClipboard();
    state.ResumeTiming();
  }
  state.SetLabel(state.range(0) ? "noisy" : "smooth");
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Copy of a selection (2000 x 1500 of the picture): the rows cropped.
void BM_CopySelection(benchmark::State& state) {
  World& w = TheWorld();
  const PackedDib* picture = PictureOf(state);
  for (auto _ : state) {
    if (!PdCopyToClipboard(picture, w.frame, 300, 200, 2000, 1500)) state.SkipWithError("copy failed");
    state.PauseTiming();
    ClearClipboard();
    state.ResumeTiming();
  }
  state.SetLabel(state.range(0) ? "noisy" : "smooth");
}
BENCHMARK(BM_CopySelection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The floor: one plain copy of the picture's block into new memory.
void BM_PlainCopyOfTheBlock(benchmark::State& state) {
  const PackedDib* picture = PictureOf(state);
  const uint64_t size = DibBlockSize(picture);
  for (auto _ : state) {
    void* copy = std::malloc(size);
    std::memcpy(copy, picture, size);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    std::free(copy);
    state.ResumeTiming();
  }
  state.SetLabel(state.range(0) ? "noisy" : "smooth");
}
BENCHMARK(BM_PlainCopyOfTheBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The peer: the toolkit's bitmap data object made at Copy (the picture's
// rows into an image, a bitmap of it, and the PNG encoded by the object).
void BM_CopyEagerBitmapObject(benchmark::State& state) {
  const PackedDib* picture = PictureOf(state);
  const uint64_t stride = DibStride(kW, 24);
  for (auto _ : state) {
    wxImage image(kW, kH, false);
    unsigned char* rgb = image.GetData();
    for (int32_t y = 0; y < kH; ++y) {
      const uint8_t* row = DibBits(picture) + uint64_t(kH - 1 - y) * stride;
      for (int32_t x = 0; x < kW; ++x, rgb += 3) rgb[0] = row[3 * x + 2], rgb[1] = row[3 * x + 1], rgb[2] = row[3 * x];
    }
    {
      wxClipboardLocker lock;
      wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
    }
    state.PauseTiming();
    ClearClipboard();
    state.ResumeTiming();
  }
  state.SetLabel(state.range(0) ? "noisy" : "smooth");
}
BENCHMARK(BM_CopyEagerBitmapObject)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program asking for the PNG after Copy: the encoding, once per Copy.
void BM_FirstPngRequest(benchmark::State& state) {
  World& w = TheWorld();
  const PackedDib* picture = PictureOf(state);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PdCopyToClipboard(picture, w.frame, 0, 0, kW, kH);
    state.ResumeTiming();
    {
      wxClipboardLocker lock;
      wxCustomDataObject png{wxDataFormat("image/png")};
      if (!wxTheClipboard->GetData(png)) state.SkipWithError("no PNG");
      bytes = png.GetSize();
    }
    state.PauseTiming();
    ClearClipboard();
    state.ResumeTiming();
  }
  state.counters["png_MB"] = double(bytes) / 1e6;
  state.SetLabel(state.range(0) ? "noisy" : "smooth");
}
BENCHMARK(BM_FirstPngRequest)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunWindowBenchmarks(argc, argv, CX_SOURCE_DIR);
}
