// A network camera for window tests, loaded by the capture engine in place
// of the network-camera SDK: any id opens a 64x48 camera that pushes grey
// frames about thirty times a second until stopped, says it takes stills,
// and answers a still with what the test set through FakeNetcam_SetStill
// (by default the current frame, uncompressed), on a thread of its own.
//
// A test that describes the camera through FakeNetcam_SetRecord gets a
// camera with parameters: the record's flags and entries, parameter values
// that start at the entries' defaults and read back as written, its own
// flips, grey and negative, and a picture that follows them: a red bar on
// the left, then a grey ramp, scaled by exposure and gain (relative to
// their defaults) and shifted by brightness. Without a record the camera
// has none of these (the calls answer E_NOTIMPL) and pushes plain grey.
#include <algorithm>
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

// The described camera, shared by every handle (tests hand the panels
// stand-in handles too, so nothing here is kept per handle).
struct Described {
  bool on = false;
  NetCameraRecord record{};
  int values[kNetParamCount] = {};
  int hflip = 0, vflip = 0, chrome = 0, negative = 0;
  int puts = 0;
};
std::mutex g_paramMutex;
Described g_described;

constexpr int kParamExposure = 1, kParamGain = 2, kParamBrightness = 9;

// One frame of the described camera (bottom-up BGR rows).
void DrawDescribed(std::vector<uint8_t>& rows) {
  Described d;
  {
    std::lock_guard lock(g_paramMutex);
    d = g_described;
  }
  const auto factor = [&](int id) {
    const int def = d.record.params[id].defaultValue;
    return def > 0 && !d.record.params[id].unsupported ? double(d.values[id]) / def : 1.0;
  };
  const double k = factor(kParamExposure) * factor(kParamGain);
  const double shift = d.record.params[kParamBrightness].unsupported ? 0 : d.values[kParamBrightness];
  for (int y = 0; y < kHeight; ++y) {
    const int sy = d.vflip ? kHeight - 1 - y : y;
    uint8_t* row = rows.data() + size_t(sy) * kStride;
    for (int x = 0; x < kWidth; ++x) {
      double r, g, b;
      if (x < kWidth / 4) {
        r = 150, g = 50, b = 50;
      } else {
        r = g = b = 40 + 120.0 * (x - kWidth / 4) / (kWidth - kWidth / 4 - 1);
      }
      double c[3] = {b * k + shift, g * k + shift, r * k + shift};
      if (d.chrome) c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3;
      const int sx = d.hflip ? kWidth - 1 - x : x;
      for (int i = 0; i < 3; ++i) {
        int v = int(std::clamp(c[i], 0.0, 255.0) + 0.5);
        if (d.negative) v = 255 - v;
        row[size_t(sx) * 3 + size_t(i)] = uint8_t(v);
      }
    }
  }
}

bool IsDescribed() {
  std::lock_guard lock(g_paramMutex);
  return g_described.on;
}

HRESULT GetSwitch(int Described::*field, int* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(g_paramMutex);
  if (!g_described.on) return E_NOTIMPL;
  *value = g_described.*field;
  return S_OK;
}

HRESULT PutSwitch(int Described::*field, int value) {
  std::lock_guard lock(g_paramMutex);
  if (!g_described.on) return E_NOTIMPL;
  g_described.*field = value != 0;
  return S_OK;
}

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

// Describes the camera (null: back to the plain camera). Values start at
// the entries' defaults; flips, grey and negative off.
FAKE_API void FakeNetcam_SetRecord(const NetCameraRecord* record) {
  std::lock_guard lock(g_paramMutex);
  g_described = Described{};
  if (!record) return;
  g_described.on = true;
  g_described.record = *record;
  for (uint32_t i = 0; i < kNetParamCount; ++i) g_described.values[i] = record->params[i].defaultValue;
}

// Parameter writes since the record was set.
FAKE_API int FakeNetcam_PutCount() {
  std::lock_guard lock(g_paramMutex);
  return g_described.puts;
}

FAKE_API HRESULT Jorvane_get_Para(HJorvane h, uint32_t id, int* value) {
  if (!h) return E_INVALIDARG;
  if (!value) return E_POINTER;
  std::lock_guard lock(g_paramMutex);
  if (!g_described.on) return E_NOTIMPL;
  if (id >= kNetParamCount || g_described.record.params[id].unsupported) return E_INVALIDARG;
  *value = g_described.values[id];
  return S_OK;
}

FAKE_API HRESULT Jorvane_put_Para(HJorvane h, uint32_t id, int value) {
  if (!h) return E_INVALIDARG;
  std::lock_guard lock(g_paramMutex);
  if (!g_described.on) return E_NOTIMPL;
  if (id >= kNetParamCount || g_described.record.params[id].unsupported) return E_INVALIDARG;
  const NetParamEntry& e = g_described.record.params[id];
  g_described.values[id] = e.maximum > e.minimum ? std::clamp(value, e.minimum, e.maximum) : value;
  // Writing 1 to the white balance of a one-push camera runs a one-push: it
  // settles on the defaults of temperature, tint and gains.
  if (id == 12 && value == 1 && !(g_described.record.flags & NETCAM_FLAG_AUTO_WB))
    for (uint32_t p : {4u, 5u, 19u, 20u, 21u}) g_described.values[p] = g_described.record.params[p].defaultValue;
  ++g_described.puts;
  return S_OK;
}

FAKE_API HRESULT Jorvane_get_HFlip(HJorvane h, int* v) { return h ? GetSwitch(&Described::hflip, v) : E_INVALIDARG; }
FAKE_API HRESULT Jorvane_get_VFlip(HJorvane h, int* v) { return h ? GetSwitch(&Described::vflip, v) : E_INVALIDARG; }
FAKE_API HRESULT Jorvane_get_Chrome(HJorvane h, int* v) { return h ? GetSwitch(&Described::chrome, v) : E_INVALIDARG; }
FAKE_API HRESULT Jorvane_get_Negative(HJorvane h, int* v) {
  return h ? GetSwitch(&Described::negative, v) : E_INVALIDARG;
}
FAKE_API HRESULT Jorvane_put_HFlip(HJorvane h, int v) { return h ? PutSwitch(&Described::hflip, v) : E_INVALIDARG; }
FAKE_API HRESULT Jorvane_put_VFlip(HJorvane h, int v) { return h ? PutSwitch(&Described::vflip, v) : E_INVALIDARG; }
FAKE_API HRESULT Jorvane_put_Chrome(HJorvane h, int v) { return h ? PutSwitch(&Described::chrome, v) : E_INVALIDARG; }
FAKE_API HRESULT Jorvane_put_Negative(HJorvane h, int v) {
  return h ? PutSwitch(&Described::negative, v) : E_INVALIDARG;
}

FAKE_API unsigned Jorvane_Enum(JorvaneEnumEntry*, unsigned) { return 0; }

FAKE_API HJorvane Jorvane_Open(const char16_t* id) { return id && id[0] ? new JorvaneCamera : nullptr; }

FAKE_API HRESULT Jorvane_StartPushMode(HJorvane h, JorvaneFrameCallback fn, void*, void* context) {
  if (!h || !fn || h->pusher.joinable()) return E_UNEXPECTED;
  h->pusher = std::thread([h, fn, context] {
    std::vector<uint8_t> rows(kStride * kHeight);
    const BITMAPINFOHEADER header = FrameHeader();
    for (uint8_t n = 0; !h->stop; ++n) {
      if (IsDescribed()) DrawDescribed(rows);
      else std::memset(rows.data(), n, rows.size());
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
  {
    std::lock_guard lock(g_paramMutex);
    if (g_described.on) *buffer = g_described.record;
  }
  if (!buffer->name[0]) std::memcpy(buffer->name, u"Fake net camera", sizeof(u"Fake net camera"));
  buffer->flags |= NETCAM_FLAG_STILL;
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
