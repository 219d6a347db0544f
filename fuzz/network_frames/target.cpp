// What a network camera's SDK hands over: stills (a bitmap header and the
// bytes that came with it, raw rows or a JPEG payload) and live frames
// pushed to the frame source. The header comes from the first 40 bytes of
// the input, the bytes are the rest. An accepted still must be a sound
// picture of the announced size; a live frame with a header the source
// takes must come out of Read with every row the header announces; the
// block posted between threads must copy both exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view/engine/network_still.h"
#include "platform/framix/net_source.h"

namespace {

struct Push {
  const void* rows = nullptr;
  const BITMAPINFOHEADER* header = nullptr;
  size_t rowBytes = 0;
};
Push g_push;

HJorvane FakeOpen(const char16_t*) { return reinterpret_cast<HJorvane>(uintptr_t(1)); }
HRESULT FakeStartPush(HJorvane, JorvaneFrameCallback fn, void*, void* context) {
  // The SDK's promise: the rows hold what the header announces. Frames
  // that break it are not pushed here; their header must still be judged.
  if (g_push.header) fn(g_push.rows, g_push.header, context);
  return S_OK;
}
HRESULT FakeStop(HJorvane) { return S_OK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(BITMAPINFOHEADER) || size > (1u << 20)) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  const uint8_t* bytes = data + sizeof h;
  const uint64_t n = size - sizeof h;
  // A copy of exactly the bytes, so that a read past them is seen.
  std::vector<uint8_t> payload(bytes, bytes + n);

  if (PackedDib* still = DibFromNetworkStill(h, payload.data(), n)) {
    if (!ValidateDib(still, size_t(DibBlockSize(still)))) std::abort();
    if (h.biWidth > 0 && still->biWidth != h.biWidth) std::abort();
    std::free(still);
  }
  if (PackedDib* raw = DibFromUncompressedStill(h, payload.data(), n)) {
    // Normalised (16 and 32 bits become 24, rows bottom-up): same size.
    const int64_t announced = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (raw->biWidth != h.biWidth || raw->biHeight != announced) std::abort();
    std::free(raw);
  }
  if (CapturedFrameBlock* block = MakeCapturedFrame(payload.data(), n, &h)) {
    if (block->size != n || (n && std::memcmp(block->bytes, payload.data(), n) != 0) ||
        std::memcmp(block->header, &h, sizeof h) != 0)
      std::abort();
    FreeCapturedFrame(block);
  }

  // Live frames: pushed only when the bytes hold the rows the header
  // announces at 24 bits, as the SDK guarantees.
  const int64_t w = h.biWidth, ht = h.biHeight;
  const uint64_t rows = w > 0 && ht > 0 && w <= 32768 && ht <= 32768 ? uint64_t(DibStride(int32_t(w), 24)) * uint64_t(ht) : 0;
  g_push = {};
  if (rows && rows <= n) g_push = {payload.data(), &h, size_t(rows)};
  else if (h.biBitCount != 24 || w <= 0 || ht <= 0) g_push = {payload.data(), &h, 0};  // refused by its header
  framix::NetApi api;
  api.open = &FakeOpen;
  api.startPush = &FakeStartPush;
  api.stop = &FakeStop;
  auto source = framix::MakeNetSource(api, u"fuzz");
  if (source->Open() != S_OK) std::abort();
  framix::SourceFrame frame;
  const framix::ReadResult r = source->Read(&frame, std::chrono::milliseconds(0));
  if (r == framix::ReadResult::Frame) {
    if (!g_push.rowBytes || frame.width != w || frame.height != ht || frame.size < frame.stride * size_t(frame.height))
      std::abort();
    uint32_t sum = 0;
    for (size_t i = 0; i < frame.size; ++i) sum += frame.data[i];
    (void)sum;
  }
  source->Close();
  return 0;
}
