// The network-camera SDK. Network cameras are found by discovery, which
// this build does not have yet, so the list is empty and camera ids open
// nothing. Handles exist only for sources this library has opened; every
// call on something it cannot do answers a failure code.
#include "platform/jorvane/jorvane.h"

#include <atomic>

#include "platform/jorvane/jorvane_source.h"

namespace {

std::atomic<uint32_t> g_flags{0};

jorvane::Source* Get(HJorvane h) { return reinterpret_cast<jorvane::Source*>(h); }

}  // namespace

extern "C" {

unsigned Jorvane_Enum(JorvaneEnumEntry* entries, unsigned capacity) { return 0; }

HJorvane Jorvane_Open(const char16_t* id) {
  jorvane::Source* s = jorvane::OpenSource(id, g_flags.load() & JORVANE_PRIFLAG_RTP_OVER_RTSP);
  return reinterpret_cast<HJorvane>(s);
}

HRESULT Jorvane_PriFlag(uint32_t value, uint32_t mask) {
  uint32_t old = g_flags.load();
  while (!g_flags.compare_exchange_weak(old, (old & ~mask) | (value & mask))) {
  }
  return static_cast<HRESULT>(old & 0x7FFFFFFF);
}

HRESULT Jorvane_StartPushMode(HJorvane h, JorvaneFrameCallback fn, void* reserved, void* context) {
  if (!h) return E_INVALIDARG;
  if (!fn) return E_POINTER;
  return Get(h)->StartPush(fn, context);
}

HRESULT Jorvane_Stop(HJorvane h) {
  if (!h) return E_INVALIDARG;
  jorvane::CloseSource(Get(h));
  return S_OK;
}

HRESULT Jorvane_get_Duration(HJorvane h, int32_t* duration) {
  if (!h) return E_INVALIDARG;
  if (!duration) return E_POINTER;
  return Get(h)->Duration(duration);
}

HRESULT Jorvane_get_Pos(HJorvane h, int32_t* position) {
  if (!h) return E_INVALIDARG;
  if (!position) return E_POINTER;
  return Get(h)->Position(position);
}

HRESULT Jorvane_get_Size(HJorvane h, int* width, int* height) {
  if (!h) return E_INVALIDARG;
  if (!width || !height) return E_POINTER;
  return Get(h)->Size(width, height);
}

HRESULT Jorvane_get_CapSize(HJorvane h, int* width, int* height) {
  if (!h) return E_INVALIDARG;
  if (!width || !height) return E_POINTER;
  // Streams and files have no still size of their own.
  return E_NOTIMPL;
}

const NetCameraRecord* Jorvane_get_Inst(NetCameraRecord* buffer, HJorvane h) {
  // Only network cameras have a record; a stream or file handle is none.
  return nullptr;
}

const NetCameraRecord* Jorvane_get_Inst_BySn(NetCameraRecord* buffer, const char16_t* serial) { return nullptr; }

// Image settings are camera settings: streams and files have none.
HRESULT Jorvane_get_Chrome(HJorvane h, int* chrome) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_put_Chrome(HJorvane h, int chrome) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_get_HFlip(HJorvane h, int* flip) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_put_HFlip(HJorvane h, int flip) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_get_VFlip(HJorvane h, int* flip) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_put_VFlip(HJorvane h, int flip) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_get_Negative(HJorvane h, int* negative) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_put_Negative(HJorvane h, int negative) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_get_Para(HJorvane h, uint32_t id, int* value) { return h ? E_NOTIMPL : E_INVALIDARG; }
HRESULT Jorvane_put_Para(HJorvane h, uint32_t id, int value) { return h ? E_NOTIMPL : E_INVALIDARG; }

HRESULT Jorvane_Capture(HJorvane h, JorvaneStillCallback fn, void* context) {
  if (!h) return E_INVALIDARG;
  if (!fn) return E_POINTER;
  return Get(h)->RequestStill(fn, context);
}

}  // extern "C"
