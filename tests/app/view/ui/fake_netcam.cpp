// A network camera for window tests, loaded by the capture engine in place
// of the network-camera SDK: any id opens a 64x48 camera that pushes grey
// frames about thirty times a second until stopped, says it takes stills,
// and answers a still with what the test set through FakeNetcam_SetStill
// (by default the current frame, uncompressed), on a thread of its own.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/jorvane/jorvane.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kStride = (kWidth * 3 + 3) & ~size_t(3);

struct StillSetting {
  bool custom = false;
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bytes;
  HRESULT result = S_OK;
};

std::mutex g_stillMutex;
StillSetting g_still;

BITMAPINFOHEADER FrameHeader() {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = DWORD(kStride * kHeight);
  return h;
}

}  // namespace

struct JorvaneCamera {
  std::atomic<bool> stop{false};
  std::thread pusher;
  std::thread stiller;
};

FAKE_API void FakeNetcam_SetStill(const BITMAPINFOHEADER* header, const void* bytes, uint32_t size, HRESULT result) {
  std::lock_guard lock(g_stillMutex);
  g_still = StillSetting{};
  g_still.result = result;
  if (header) {
    g_still.custom = true;
    g_still.header = *header;
    g_still.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  }
}

FAKE_API unsigned Jorvane_Enum(JorvaneEnumEntry*, unsigned) { return 0; }

FAKE_API HJorvane Jorvane_Open(const char16_t* id) { return id && id[0] ? new JorvaneCamera : nullptr; }

FAKE_API HRESULT Jorvane_StartPushMode(HJorvane h, JorvaneFrameCallback fn, void*, void* context) {
  if (!h || !fn || h->pusher.joinable()) return E_UNEXPECTED;
  h->pusher = std::thread([h, fn, context] {
    std::vector<uint8_t> rows(kStride * kHeight);
    const BITMAPINFOHEADER header = FrameHeader();
    for (uint8_t n = 0; !h->stop; ++n) {
      std::memset(rows.data(), n, rows.size());
      fn(rows.data(), &header, context);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });
  return S_OK;
}

FAKE_API HRESULT Jorvane_Stop(HJorvane h) {
  if (!h) return E_INVALIDARG;
  h->stop = true;
  if (h->pusher.joinable()) h->pusher.join();
  if (h->stiller.joinable()) h->stiller.join();
  delete h;
  return S_OK;
}

FAKE_API const NetCameraRecord* Jorvane_get_Inst(NetCameraRecord* buffer, HJorvane h) {
  if (!buffer || !h) return nullptr;
  *buffer = NetCameraRecord{};
  std::memcpy(buffer->name, u"Fake net camera", sizeof(u"Fake net camera"));
  buffer->flags = NETCAM_FLAG_STILL;
  return buffer;
}

FAKE_API HRESULT Jorvane_Capture(HJorvane h, JorvaneStillCallback fn, void* context) {
  if (!h) return E_INVALIDARG;
  if (!fn) return E_POINTER;
  StillSetting still;
  {
    std::lock_guard lock(g_stillMutex);
    still = g_still;
  }
  if (still.result < 0) return still.result;
  if (h->stiller.joinable()) h->stiller.join();
  h->stiller = std::thread([fn, context, still] {
    if (still.custom) {
      fn(context, still.bytes.data(), uint32_t(still.bytes.size()), &still.header);
      return;
    }
    std::vector<uint8_t> rows(kStride * kHeight, 0x80);
    const BITMAPINFOHEADER header = FrameHeader();
    fn(context, rows.data(), uint32_t(rows.size()), &header);
  });
  return S_OK;
}
