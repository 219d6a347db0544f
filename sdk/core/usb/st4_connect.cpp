// The stand-alone ST4 connection of a guiding program: the ST4 port of an
// attached camera (a bare transport, no camera object) or the stand-alone
// HID guide device. One connection per process, behind one lock, so the
// three exports may be called from any thread; it is closed when the
// library unloads.
#include <memory>
#include <mutex>
#include <string>

#include "include/vexolar.h"
#include "sdk/core/model_table.h"
#include "sdk/core/usb/ezusb.h"
#include "sdk/core/usb/guide_device.h"

namespace {

// The connection: at most one of the two is set.
struct St4Connection {
  std::unique_ptr<CEzusb> camera;
  std::unique_ptr<GuideDevice> hid;
  ~St4Connection() { Drop(); }
  void Drop() {
    // The camera never streamed: its handle is closed without the stream
    // stop a camera object sends.
    if (camera) camera->Close();
    camera.reset();
    hid.reset();
  }
  explicit operator bool() const { return camera || hid; }
};

// Declared before the connection so it outlives it at unload.
std::mutex g_st4Lock;
St4Connection g_st4;

std::string Narrow(const char16_t* id) {
  std::string s;
  for (; id && *id; ++id) s.push_back(*id < 0x80 ? static_cast<char>(*id) : '?');
  return s;
}

}  // namespace

extern "C" {

VEXOLAR_API int DllST4Connect(int connect) {
  std::lock_guard<std::mutex> lock(g_st4Lock);
  if (!connect) {
    g_st4.Drop();
    return 1;
  }
  if (g_st4) return 1;
  CameraEnumEntry entries[VEXOLAR_MAX_ENUM] = {};
  const unsigned n = EnumCameras(entries, VEXOLAR_MAX_ENUM);
  for (unsigned i = 0; i < n; ++i) {
    if (!entries[i].model || !(entries[i].model->flags & VEXOLAR_FLAG_ST4)) continue;
    auto camera = std::make_unique<CEzusb>(0, 0, nullptr, Narrow(entries[i].id).c_str());
    if (camera->OpenHandle()) {
      g_st4.camera = std::move(camera);
      return 1;
    }
  }
  g_st4.hid = OpenGuideDevice();
  return g_st4.hid ? 1 : 0;
}

// Through a camera the result is the request's HRESULT (0 = success);
// through the guide device nonzero means success.
VEXOLAR_API int DllST4PlusGuide(uint32_t direction, uint32_t duration) {
  std::lock_guard<std::mutex> lock(g_st4Lock);
  if (g_st4.camera) return static_cast<int>(g_st4.camera->ST4Guide(direction, duration));
  if (g_st4.hid) {
    uint8_t report[4];
    if (!MakeGuidePulseReport(direction, duration, report)) return 0;
    return g_st4.hid->WriteReport(report, sizeof report) ? 1 : 0;
  }
  return 0;
}

VEXOLAR_API int DllST4PlusGuideState() {
  std::lock_guard<std::mutex> lock(g_st4Lock);
  if (g_st4.camera) return g_st4.camera->ST4GuideState() ? 1 : 0;
  if (g_st4.hid) {
    uint8_t report[2] = {kGuideStateReportId, 0};
    return g_st4.hid->GetInputReport(report, sizeof report) && report[1] != 0 ? 1 : 0;
  }
  return 0;
}

}  // extern "C"
