// The exported C interface: each export tests the handle and calls one slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/vexolar.h"
#include "sdk/core/base_impl.h"
#include "sdk/core/core_util.h"
#include "sdk/core/model_table.h"
#if defined(VEXOLAR_HAVE_USB)
#include "sdk/core/usb/usb_backend.h"
#endif

namespace {

// Library initialisation at load: the model table must be ready before the
// first export runs.
__attribute__((constructor)) void LoadLibrary() {
  // Called for its side effect: the count is cached before an export asks for it.
  vx::LogicalProcessorCount();
  RegisterModels();
}

// Takes the place of a null callback in pull mode, so that Start still receives an event callback.
void IgnoreEvent(uint32_t, void*) {}

#if defined(VEXOLAR_HAVE_USB)
// The transport's debug lines (they begin "vexolar: " already) go where the
// core's own go, one line each.
void UsbDebugLine(const char* line) {
  // Relaxed order is enough, because the flag guards no other data.
  if (!vx::g_debug.load(std::memory_order_relaxed) || !line) return;
  const size_t n = std::strlen(line);
  std::fputs(line, stderr);
  // An empty line has no last character to look at, so n == 0 is tested first.
  if (n == 0 || line[n - 1] != '\n') std::fputc('\n', stderr);
}
#endif

template <class I>
I* QueryAs(HVexolar h, const GUID& iid) {
  void* p = nullptr;
  if (FAILED(h->QueryInterface(iid, &p))) return nullptr;
  return static_cast<I*>(p);
}

}  // namespace

extern "C" {

#include "sdk/core/exports_forward.inc"

const char16_t* Vexolar_Version() { return u"1.0.20260101"; }

// The array must have room for VEXOLAR_MAX_ENUM entries, since the caller's real size is not
// passed.
unsigned Vexolar_Enum(CameraEnumEntry* entries) { return EnumCameras(entries, VEXOLAR_MAX_ENUM); }

HVexolar Vexolar_Open(const char16_t* id) {
  if (!id) return OpenFirstCamera(0);
  // Only a lone marker character selects the first camera and is handed on; "$" goes this way,
  // while "$1" is looked up as an ordinary id.
  if ((id[0] == u'!' || id[0] == u'$' || id[0] == u'@') && id[1] == 0) return OpenFirstCamera(id[0]);
  return OpenCameraById(id);
}

// The index counts in an enumeration made now, not in a list the caller fetched earlier, so it can
// name another camera if the list has changed in between.
HVexolar Vexolar_OpenByIndex(unsigned index) {
  CameraEnumEntry entries[VEXOLAR_MAX_ENUM];
  unsigned count = EnumCameras(entries, VEXOLAR_MAX_ENUM);
  if (index >= count) return nullptr;
  return OpenCameraById(entries[index].id);
}

// Close ends by deleting the object, so the handle must not be used after a successful close.
void Vexolar_Close(HVexolar h) {
  if (h) h->Close();
}

HRESULT Vexolar_Start(HVexolar h, VexolarDataCallback fn, void* ctx) {
  if (!h || !fn) return E_INVALIDARG;
  // Push mode fills the data callback and its context and leaves the event pair null; the pull
  // mode starts below do the reverse.
  return h->Start(fn, nullptr, nullptr, ctx, nullptr, nullptr, nullptr, 0, nullptr, 0);
}

HRESULT Vexolar_StartPushMode(HVexolar h, VexolarDataCallback fn, void* ctx) { return Vexolar_Start(h, fn, ctx); }

HRESULT Vexolar_StartPullModeWithCallback(HVexolar h, VexolarEventCallback fn, void* ctx) {
  if (!h) return E_INVALIDARG;
  return h->Start(nullptr, nullptr, nullptr, nullptr, fn ? fn : &IgnoreEvent, ctx, nullptr, 0, nullptr, 0);
}

HRESULT Vexolar_StartPullModeWithWndMsg(HVexolar h, void* window, uint32_t message) {
  if (!h || !window || !message) return E_INVALIDARG;
  // Here the window and message stand where the other pull start passes an event callback.
  return h->Start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, window, message, nullptr, 0);
}

HRESULT Vexolar_Stop(HVexolar h) {
  if (!h) return E_INVALIDARG;
  // Stop's failures are not the caller's business, except the one that says
  // nothing was stopped: a call from the camera's own callback.
  HRESULT hr = h->Stop();
  return hr == RPC_E_WRONG_THREAD ? hr : S_OK;
}

// Takes no handle because the poster is shared by all cameras of the process.
HRESULT Vexolar_put_MessagePoster(VexolarMessagePoster poster) {
  BaseImpl::SetMessagePoster(poster);
  return S_OK;
}

HRESULT Vexolar_get_StillResolutionNumber(HVexolar h) {
  if (!h) return E_INVALIDARG;
  // The handle is an IVexolar, so slots of the object's other interfaces are reached through a
  // query. If that fails the answer is E_NOTIMPL, which callers can tell from the E_INVALIDARG of
  // a null handle.
  auto* i = QueryAs<IVexolarStillImage>(h, IID_IVexolarStillImage);
  return i ? i->get_StillResolutionNumber() : E_NOTIMPL;
}

HRESULT Vexolar_get_StillResolution(HVexolar h, unsigned index, int* width, int* height) {
  if (!h) return E_INVALIDARG;
  auto* i = QueryAs<IVexolarStillImage>(h, IID_IVexolarStillImage);
  return i ? i->get_StillResolution(index, width, height) : E_NOTIMPL;
}

// The array bound in the parameter is not enforced by the language: a pointer arrives, and the
// caller must provide the 32 bytes.
HRESULT Vexolar_get_SerialNumber(HVexolar h, char serial[32]) {
  if (!h) return E_INVALIDARG;
  auto* i = QueryAs<IVexolarSerialNumber>(h, IID_IVexolarSerialNumber);
  return i ? i->get_SerialNumber(serial) : E_NOTIMPL;
}

HRESULT Vexolar_get_FwVersion(HVexolar h, char version[16]) {
  if (!h) return E_INVALIDARG;
  auto* i = QueryAs<IVexolarVersion>(h, IID_IVexolarVersion);
  return i ? i->get_FwVersion(version) : E_NOTIMPL;
}

HRESULT Vexolar_get_HwVersion(HVexolar h, char version[16]) {
  if (!h) return E_INVALIDARG;
  auto* i = QueryAs<IVexolarVersion>(h, IID_IVexolarVersion);
  return i ? i->get_HwVersion(version) : E_NOTIMPL;
}

HRESULT Vexolar_get_ProductionDate(HVexolar h, char* date) {
  if (!h) return E_INVALIDARG;
  auto* i = QueryAs<IVexolarVersion>(h, IID_IVexolarVersion);
  return i ? i->get_ProductionDate(date) : E_NOTIMPL;
}

HRESULT Vexolar_get_FpgaVersion(HVexolar h, char version[16]) {
  if (!h) return E_INVALIDARG;
  auto* i = QueryAs<IVexolarVersion>(h, IID_IVexolarVersion);
  return i ? i->get_FpgaVersion(version) : E_NOTIMPL;
}

HRESULT Vexolar_PullImageWithRowPitch(HVexolar h, void* buffer, int bits, int rowPitch, unsigned* width,
                                      unsigned* height) {
  // A null buffer is accepted only if both size pointers are given, as the call then has nothing
  // else to fill. With a buffer, this test lets either pointer be null.
  if (!h || (!buffer && (!width || !height))) return E_INVALIDARG;
  return h->PullImageWithRowPitch(buffer, bits, rowPitch, width, height);
}

HRESULT Vexolar_PullImage(HVexolar h, void* buffer, int bits, unsigned* width, unsigned* height) {
  return Vexolar_PullImageWithRowPitch(h, buffer, bits, 0, width, height);
}

HRESULT Vexolar_PullStillImageWithRowPitch(HVexolar h, void* buffer, int bits, int rowPitch, unsigned* width,
                                           unsigned* height) {
  if (!h || (!buffer && (!width || !height))) return E_INVALIDARG;
  return h->PullStillImageWithRowPitch(buffer, bits, rowPitch, width, height);
}

HRESULT Vexolar_PullStillImage(HVexolar h, void* buffer, int bits, unsigned* width, unsigned* height) {
  return Vexolar_PullStillImageWithRowPitch(h, buffer, bits, 0, width, height);
}

HRESULT Vexolar_put_LEDState(HVexolar h, uint16_t led, uint16_t state, uint16_t period) {
  if (!h) return E_INVALIDARG;
  // Only state 2 has a lower limit on the period: 200 becomes 500 and 800 stays, while state 1
  // with 200 passes unchanged.
  if (state == 2 && period < 500) period = 500;
  return h->put_LEDState(led, state, period);
}

HRESULT Vexolar_ST4PlusGuideState(HVexolar h) {
  if (!h) return E_INVALIDARG;
  // Both codes count as success, so SUCCEEDED cannot tell them apart; callers must compare with
  // S_OK.
  return h->ST4PlusGuideState() ? S_OK : S_FALSE;
}

HRESULT Vexolar_AwbOnePush(HVexolar h, VexolarTempTintCallback fn, void* ctx) {
  if (!h) return E_INVALIDARG;
  return h->AwbOnePush(fn, ctx);
}

HRESULT Vexolar_put_TempTintInit(HVexolar h, VexolarTempTintCallback fn, void* ctx) {
  return Vexolar_AwbOnePush(h, fn, ctx);
}

HRESULT Vexolar_put_Demosaic(HVexolar h, VexolarDemosaicCallback fn, void* ctx) {
  if (!h) return E_INVALIDARG;
  h->put_Demosaic(fn, ctx);
  return S_OK;
}

HRESULT Vexolar_put_Dbgview(int on) {
  // The flag changes before the sink does. When switching on, the first line to reach UsbDebugLine
  // already passes its test; when switching off, lines still arriving are dropped there.
  vx::g_debug.store(on != 0);
#if defined(VEXOLAR_HAVE_USB)
  // The transport writes its lines only while the switch is on.
  SetUsbDebugSink(on ? &UsbDebugLine : nullptr);
#endif
  return S_OK;
}

HRESULT Vexolar_get_Dbgview(int* on) {
  // A null pointer is tolerated and still answers S_OK.
  if (on) *on = vx::g_debug.load() ? 1 : 0;
  return S_OK;
}

}  // extern "C"
