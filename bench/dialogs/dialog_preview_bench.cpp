// One preview of the Brightness/Contrast and the Curve dialog on a
// 4096 x 3072 24-bit picture shown at 1:4, as the dialogs run it: the
// unprocessed picture put back (through the undo history for
// Brightness/Contrast, from the dialog's private copy for Curve), the
// engine, the repaint request, and the display cache rebuilt at the view's
// zoom as the next paint does. The owner stands in for the image view with
// the same work: its restore checks the block and installs a copy of it, its
// repaint drops the display cache. Beside it the least the same bytes cost:
// memcpy of the picture, one cv::LUT and a cv::resize to the same size.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>

#include "app/process/dialogs/preview_protocols.h"
#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/tone_curve.h"
#include "app/services/app_documents.h"
#include "app/services/undo_history.h"
#include "app/view/engine/view_model.h"
#include "platform/win/dib.h"

namespace {

constexpr int kWidth = 4096, kHeight = 3072;
constexpr int kZoomNum = 1, kZoomDen = 4;
constexpr int kBrightness = 40, kContrast = 30;

PackedDib* Picture() {
  PackedDib* d = CreateDib(kWidth, kHeight, 24);
  const uint64_t stride = DibStride(kWidth, 24);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = DibBits(d) + uint64_t(y) * stride;
    for (int x = 0; x < kWidth * 3; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[x] = uint8_t((x / 3 * 255 / kWidth + y * 255 / kHeight) / 2 + int((seed >> 16) % 32));
    }
  }
  return d;
}

// A curve that bends every level of the master table; the channel tables
// pass levels through.
void CurveTables(int32_t tables[4][256]) {
  for (int i = 0; i < 256; ++i) {
    tables[0][i] = int32_t(255.0 * (i / 255.0) * (i / 255.0) * 0.6 + i * 0.4);
    for (int c = 1; c < 4; ++c) tables[c][i] = i;
  }
}

// The image view's part of the round trip.
struct ViewStandIn {
  PackedDib* image = nullptr;
  PackedDib* displayCache = nullptr;

  int RestoreImageBlock(const void* block, uint64_t size) {
    if (!block || size < sizeof(BITMAPINFOHEADER) || !ValidateDib(block, size)) return 0;
    FreeDisplayCache();
    auto* copy = static_cast<PackedDib*>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, block, size);
    std::free(image);
    image = copy;
    return 1;
  }
  void FreeDisplayCache() {
    std::free(displayCache);
    displayCache = nullptr;
  }
  // What the next paint does at 1:4.
  void Paint() {
    const SIZE z = ZoomedSize(image->biWidth, std::abs(image->biHeight), ViewZoom{kZoomNum, kZoomDen});
    if (!displayCache) displayCache = ResampleDib24(image, z.cx, z.cy);
  }
};

struct Fixture {
  Fixture() {
    undo::CreateUndoHistory();
    InstallStartupHostCallbacks(nullptr);
    view.image = Picture();
    undo::UndoCallbacks cb;
    cb.restoreImageBlock = [](void* owner, const void* data, uint64_t size) {
      return static_cast<ViewStandIn*>(owner)->RestoreImageBlock(data, size);
    };
    undo::UndoHistory* h = undo::TheUndoHistory();
    h->RegisterUndoClient("bench", &view, std::move(cb));
    h->PushUndoStep(&view, "Open", view.image, undo::kImageState);
    h->SetUndoBaseImage(&view, view.image);
    host.owner = &view;
    host.restoreImage = TheHostCallbacks().restoreImage;
    host.refresh = [](void* owner) { static_cast<ViewStandIn*>(owner)->FreeDisplayCache(); };
    host.commitStep = TheHostCallbacks().commitStep;
    host.undoStep = TheHostCallbacks().undoStep;
  }
  ~Fixture() {
    undo::DestroyUndoHistory();
    view.FreeDisplayCache();
    std::free(view.image);
  }
  ViewStandIn view;
  PreviewHost host;
};

void BM_PreviewBrightnessContrast(benchmark::State& state) {
  Fixture f;
  DialogPreview preview(&f.view.image, f.host);
  for (auto _ : state) {
    preview.Preview([](PackedDib* d) { DibBrightnessContrast(d, kBrightness, kContrast); });
    f.view.Paint();
  }
  if (preview.Previews() != int(state.iterations())) state.SkipWithError("the preview did not run");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DibStride(kWidth, 24)) * kHeight);
}

void BM_PreviewCurve(benchmark::State& state) {
  Fixture f;
  static int32_t tables[4][256];
  CurveTables(tables);
  PrivateCopyPreview preview(&f.view.image, f.host);
  for (auto _ : state) {
    if (!preview.Preview([](PackedDib** d) { DibApplyCurve(*d, tables); })) state.SkipWithError("no copy");
    f.view.Paint();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DibStride(kWidth, 24)) * kHeight);
}

// The same bytes through OpenCV: the saved picture copied into the shown
// one, one table over it, and the shrink to the view's size.
void BM_OpenCvMemcpyLutResize(benchmark::State& state) {
  PackedDib* d = Picture();
  const size_t bytes = size_t(DibStride(kWidth, 24)) * kHeight;
  cv::Mat saved(kHeight, kWidth, CV_8UC3, DibBits(d), DibStride(kWidth, 24));
  cv::Mat shown(kHeight, kWidth, CV_8UC3);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(i + kBrightness);
  cv::Mat small;
  const SIZE z = ZoomedSize(kWidth, kHeight, ViewZoom{kZoomNum, kZoomDen});
  for (auto _ : state) {
    std::memcpy(shown.data, saved.data, bytes);
    cv::LUT(shown, lut, shown);
    cv::resize(shown, small, cv::Size(z.cx, z.cy), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(small.data);
  }
  std::free(d);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(BM_PreviewBrightnessContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewCurve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvMemcpyLutResize)->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenCV on one thread, like the engine.
const int kOneThread = [] {
  cv::setNumThreads(1);
  return 1;
}();

}  // namespace
