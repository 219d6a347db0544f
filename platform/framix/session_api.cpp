// The session calls of the C interface. Until the capture sessions exist
// every call answers its documented failure value.
#include "platform/framix/framix.h"

extern "C" {

void framix_put_message_poster(FramixMessagePoster) {}
void framix_put_painter(FramixPainter, void*) {}
void framix_put_dialog_host(const FramixDialogHost*) {}

FramixHandle framix_device(uintptr_t, uintptr_t, const CaptureDeviceEntry*, void*, void*, void*) { return 0; }
FramixHandle framix_file(uintptr_t, uintptr_t, const char16_t*) { return 0; }
HRESULT framix_start(FramixHandle, uintptr_t, UINT, int, int) { return E_NOTIMPL; }
void framix_stop(FramixHandle) {}
void* framix_get_interface(FramixHandle, const GUID*) { return nullptr; }
int framix_get_state(FramixHandle) { return 0; }
HRESULT framix_set_state(FramixHandle, int) { return E_INVALIDARG; }
int framix_fCapturing(FramixHandle) { return 0; }
int framix_fPreviewing(FramixHandle) { return 0; }
int framix_fSource(FramixHandle) { return 0; }
int framix_fBroadcasting(FramixHandle) { return 0; }
int framix_fDialog(FramixHandle) { return 0; }
void framix_notify(FramixHandle, uintptr_t, intptr_t) {}
void framix_pipeline_ocl(FramixHandle, uintptr_t, intptr_t) {}
int framix_get_capability(FramixHandle, VideoFormatCaps** list) {
  if (list) *list = nullptr;
  return 0;
}
int framix_get_stillimage_capability(FramixHandle, VideoFormatCaps** list) {
  if (list) *list = nullptr;
  return 0;
}
void framix_free_capability(VideoFormatCaps*) {}
int framix_has_stillimage(FramixHandle) { return 0; }
HRESULT framix_video_size(FramixHandle, int*, int*) { return E_FAIL; }
HRESULT framix_stillimage_size(FramixHandle, int*, int*) { return E_FAIL; }
HRESULT framix_set_esize(FramixHandle, uint32_t, int) { return E_INVALIDARG; }
void framix_get_property(FramixHandle, char16_t frames[32], char16_t rate[32]) {
  if (frames) frames[0] = 0;
  if (rate) rate[0] = 0;
}
void framix_view_property(FramixHandle, uintptr_t) {}
HRESULT framix_dialog(FramixHandle, int) { return E_NOTIMPL; }
void framix_get_framerate(uint32_t* limit, uint32_t* baseline) {
  if (limit) *limit = 0;
  if (baseline) *baseline = 10;
}
void framix_set_framerate(uint32_t, uint32_t) {}
int framix_get_pixel(FramixHandle, const POINT*, int, COLORREF*) { return -1; }

int framix_draw_gdi(FramixHandle, void*, const RECT*, int, int) { return 0; }
int framix_draw_buffered(FramixHandle) { return 0; }
int framix_frame_lock(FramixHandle, FramixFrameView*) { return 0; }
void framix_frame_unlock(FramixHandle) {}
void framix_frame_ack(FramixHandle) {}
int framix_get_stats(FramixHandle, FramixFrameStats*) { return 0; }

int framix_can_grabber(FramixHandle, int) { return 0; }
int framix_can_grabber_stillimage(FramixHandle) { return 0; }
int framix_grabber(FramixHandle, BITMAPINFOHEADER*, int, int, int, int, int, int) { return 0; }
int framix_grabber_stillimage(FramixHandle) { return 0; }
HRESULT framix_put_Capture(FramixHandle, int) { return E_INVALIDARG; }
HRESULT framix_put_Trigger(FramixHandle, int, int) { return E_INVALIDARG; }

HRESULT framix_start_capture_astro(FramixHandle, const char16_t*, uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT framix_start_capture_micro(FramixHandle) { return E_NOTIMPL; }
void framix_stop_capture(FramixHandle) {}
uint32_t framix_lCapStartTime(FramixHandle) { return 0; }
uint32_t framix_dwTimeLimit(FramixHandle) { return 0; }
uint32_t framix_dwFrameLimit(FramixHandle) { return 0; }
uint32_t framix_dwFrameCount(FramixHandle) { return 0; }
uint32_t framix_filesize(FramixHandle) { return 0; }
int framix_filepath(FramixHandle, char16_t* buffer, int capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  return 0;
}

HRESULT framix_start_broadcast(FramixHandle) { return E_NOTIMPL; }
void framix_stop_broadcast(FramixHandle) {}
int framix_openbroadcat(uintptr_t, char16_t* buffer, int capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  return 0;
}

int framix_get_seek(FramixHandle, int64_t* duration) {
  if (duration) *duration = 0;
  return 0;
}
int64_t framix_get_pos(FramixHandle) { return 0; }
HRESULT framix_set_pos(FramixHandle, int64_t) { return E_INVALIDARG; }

void framix_set_markergeo(FramixHandle, const MarkerGeoRecord*) {}
void framix_set_markertxt(FramixHandle, const MarkerTxtRecord*) {}
int framix_markergeo_can(FramixHandle) { return 0; }
int64_t framix_markergeo_move(FramixHandle, int, int) { return 0; }
void framix_set_water(FramixHandle, const FramixWatermarkRecord*) {}
int framix_water_can(FramixHandle) { return 0; }
int64_t framix_water_move(FramixHandle, int, int) { return 0; }
int32_t framix_water_rotate(FramixHandle, int32_t) { return 0; }
void framix_water_movedlg(FramixHandle, uintptr_t) {}
void framix_water_rotatedlg(FramixHandle, uintptr_t) {}
void framix_set_scale(FramixHandle, double, const char16_t*, int32_t, const char16_t*, const char16_t*) {}
void framix_set_tick(FramixHandle, double) {}
void framix_set_greycalibration(FramixHandle, const RECT*, uintptr_t, UINT) {}

void framix_put_flip(FramixHandle, int, int) {}
int framix_get_flip(FramixHandle) { return 0; }
void framix_put_chrome(FramixHandle, int) {}
int framix_get_chrome(FramixHandle) { return 0; }
void framix_put_negative(FramixHandle, int) {}
int framix_get_negative(FramixHandle) { return 0; }
int framix_put_fbs(FramixHandle, int, int) { return -1; }
int framix_get_fbs(FramixHandle, int, int*) { return -1; }

int framix_is_dfc(FramixHandle) { return 0; }
int framix_has_dfc(FramixHandle) { return 0; }
void framix_dfc_enable(FramixHandle, int) {}
int framix_dfc_capture(FramixHandle, int) { return 0; }
HRESULT framix_dfc_import(FramixHandle, const char16_t*) { return E_NOTIMPL; }
HRESULT framix_dfc_export(FramixHandle, const char16_t*) { return E_NOTIMPL; }
void framix_dfc_reset(FramixHandle, int, int) {}
HRESULT framix_livestack(FramixHandle, FramixLiveStackCallback, void*, void*) { return E_NOTIMPL; }

}  // extern "C"
