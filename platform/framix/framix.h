#pragma once
// framix: the capture engine. It lists the capture devices (the maker's
// cameras through the camera SDK, network cameras through the network-camera
// SDK, and video devices through V4L2), keeps the video overlay settings, and
// runs capture sessions on devices, video files and URL streams: preview,
// stills and grabs, recording (SER, AVI), broadcast (MJPEG over HTTP) and
// playback.
//
// Wide texts are UTF-16 (char16_t), as in the camera SDK's interface; see
// wide_text.h for conversions. No wx here: the engine is used headless. It
// reaches windows only through window handles (WindowHandle numbers, see
// platform/ui/window_handle.h) and the poster the application installs
// (framix_put_message_poster); it paints only through the painter the
// application installs (framix_put_painter).
//
// Calls come from the UI thread only unless a comment says otherwise. The
// engine posts its numbered window messages (given to framix_init) from its
// own threads.
//
// Capture handles: framix_device / framix_file answer a FramixHandle (0 =
// failure). Every call that takes a handle accepts 0 and then does nothing and
// answers its failure value (0, a null pointer, or E_INVALIDARG for HRESULT
// results). A handle stays valid until framix_stop.
#include <cstddef>
#include <cstdint>

#include "platform/win/hresult.h"
#include "platform/win/win_types.h"

#define FRAMIX_API __attribute__((visibility("default")))

// The value of HKEY_CURRENT_USER, the only settings root the engine accepts.
inline constexpr uintptr_t kFramixCurrentUser = 0x80000001u;

// Camera kinds as the engine reports them in CaptureDeviceEntry::kind (the
// same numbers as a live window's source kinds 1..3).
enum : int32_t {
  kCameraKindSdk = 1,          // the maker's camera, driven by the camera SDK
  kCameraKindNetwork = 2,      // network camera, driven by the network-camera SDK
  kCameraKindDirectShow = 3,   // video device (V4L2 here)
};

// One capture device or source. Arrays of these end with an entry whose id
// is null; the texts are heap copies owned by whoever owns the array.
struct CaptureDeviceEntry {
  char16_t* id;    // what the engine opens the device with
  char16_t* name;  // what the user sees
  int32_t kind;    // kCameraKind*
};

// The geometric marker drawn over live video (40 bytes, exchanged by value).
struct MarkerGeoRecord {
  int32_t type;       // 0 none, 1 cross, 2 rectangle, 3 circle, 4 cross and rectangle, 5 cross and circle
  COLORREF colour;
  uint32_t flags;     // bit 0: graduated scale
  int32_t value1;     // cross width (1, 4, 5), rectangle width (2) or radius (3)
  int32_t value2;     // cross height (1, 4, 5) or rectangle height (2)
  int32_t value3;     // rectangle width (4) or radius (5)
  int32_t value4;     // rectangle height (4)
  int32_t x;          // horizontal offset
  int32_t y;          // vertical offset
  int32_t rotation;   // thousandths of a degree
};
static_assert(sizeof(MarkerGeoRecord) == 40);
static_assert(offsetof(MarkerGeoRecord, value1) == 12);
static_assert(offsetof(MarkerGeoRecord, rotation) == 36);

// The text overlay drawn over live video (44 bytes, exchanged by value).
struct MarkerTxtRecord {
  int32_t position;        // 1 left top, 2 right top, 3 left bottom, 4 right bottom
  int32_t fontSize;        // 0 smallest .. 4 largest
  int32_t fontWeight;      // 0 normal, 1 bold, 2 heavy
  int32_t background;      // 0 transparent, 1 black, 2 white
  int32_t showScale;
  int32_t showMagnification;
  COLORREF scaleColour;
  int32_t dateTime;        // 0 none, 1 short date, 2 long date, 3 numeric date (each with the time)
  COLORREF dateColour;
  int32_t showClarity;
  COLORREF clarityColour;
};
static_assert(sizeof(MarkerTxtRecord) == 44);
static_assert(offsetof(MarkerTxtRecord, scaleColour) == 24);
static_assert(offsetof(MarkerTxtRecord, clarityColour) == 40);

// A capture session (0 = none).
typedef uintptr_t FramixHandle;

// One frame size a device or session offers. Arrays of these come from
// framix_get_capability / framix_get_stillimage_capability and are freed with
// framix_free_capability.
struct VideoFormatCaps {
  int32_t width;
  int32_t height;
  uint32_t fourcc;      // pixel format the device delivers ('YUYV', 'MJPG', 'RGB3', 'RGGB', ...; 0 unknown)
  uint32_t frameRate;   // frames per second x 1000 at this size; 0 unknown
};
static_assert(sizeof(VideoFormatCaps) == 16);

// The video watermark handed to framix_set_water: transparency in percent
// (0..100), then the image (a 24-bit or 8-bit PackedDib, see
// platform/win/dib.h) or null for none. The engine takes its own copy.
struct FramixWatermarkRecord {
  int32_t transparency;
  const BITMAPINFOHEADER* image;
};
static_assert(sizeof(FramixWatermarkRecord) == 16);

// The latest converted frame of a session, as the painter or
// framix_frame_lock sees it. The bytes are 24-bit RGB (red first), top row
// first, rows packed (stride = width x 3), which wxImage takes as it is. Valid
// only until the painter returns / framix_frame_unlock.
struct FramixFrameView {
  const uint8_t* rgb;
  int32_t width;
  int32_t height;
  int32_t stride;
  uint32_t reserved;
  uint64_t sequence;      // 1, 2, ... per converted frame; 0 = no frame yet
  int64_t arrivalNs;      // CLOCK_MONOTONIC time the frame reached the engine (ns)
};

// Counters of a session's per-frame hand-off (framix_get_stats).
struct FramixFrameStats {
  uint64_t delivered;     // frames the source handed to the engine
  uint64_t converted;     // frames converted into the display buffer
  uint64_t notified;      // WM_ENGINE_PIPELINE notices posted
  uint64_t painted;       // distinct frames handed to the painter / framix_frame_lock
  uint64_t dropped;       // converted frames replaced before they were painted
  uint64_t recorded;      // frames written to the current or last recording
};

// Posts (message, wParam, lParam) to a window handle from any thread; true
// when queued. The application installs PostWindowMessage (platform/ui).
typedef bool (*FramixMessagePoster)(uintptr_t window, UINT message, uintptr_t wParam, intptr_t lParam);

// Paints `frame` into the device context `dc` (whatever the application
// passed to framix_draw_gdi, e.g. a wxDC*), stretched to `dest`. Runs on the
// UI thread inside framix_draw_gdi, with the display buffer locked.
typedef void (*FramixPainter)(void* context, void* dc, const RECT* dest, const FramixFrameView* frame);

// The engine's dialogs, shown by the application (the engine has no UI
// toolkit). Each runs on the UI thread inside the framix_* call that needs it
// and answers nonzero for OK. Any member may be null: the call then answers
// its failure value.
struct FramixDialogHost {
  void* context;
  // Asks for a broadcast address (http://host:port/...); `buffer` holds
  // `capacity` UTF-16 units including the terminator.
  int (*askBroadcastAddress)(void* context, uintptr_t owner, char16_t* buffer, int capacity);
  // Shows the session's properties: name/value lines, UTF-16, each ended by
  // a NUL, the list ended by an empty text.
  int (*showProperties)(void* context, uintptr_t owner, const char16_t* lines);
  // Asks for a watermark position (pixels) or angle (thousandths of a degree).
  int (*askPosition)(void* context, uintptr_t owner, int32_t* x, int32_t* y);
  int (*askAngle)(void* context, uintptr_t owner, int32_t* angle);
  // Asks for the file of a recording; `buffer` holds a proposal on entry.
  int (*askRecordFile)(void* context, uintptr_t owner, char16_t* buffer, int capacity);
};

// Results of framix_start the application tells apart (DirectShow codes).
inline constexpr HRESULT kFramixErrNotFound = static_cast<HRESULT>(0x80040216u);        // no such device or file
inline constexpr HRESULT kFramixErrFileFormat = static_cast<HRESULT>(0x8004022Fu);      // not a video file
inline constexpr HRESULT kFramixErrUnsupportedStream = static_cast<HRESULT>(0x80040240u);
inline constexpr HRESULT kFramixErrNoDecoder = static_cast<HRESULT>(0x80040265u);

// WPARAM of WM_ENGINE_STATE (to the view).
enum : uintptr_t {
  kFramixStateChanged = 0,      // recording or broadcast started or stopped by a call
  kFramixRecordingLimit = 1,    // the recording ended by its time or frame limit
  kFramixRecordingFailed = 2,   // the recording stopped: a frame could not be written (LPARAM: HRESULT)
  kFramixSourceEnded = 3,       // the source ended; LPARAM: 0 end of file/stream, 129 device removed, 128 device error
};

// Device interfaces of a video device (framix_get_interface), COM-shaped:
// Release frees the object when the last reference goes; an interface stays
// usable after framix_stop, answering E_FAIL. Property numbers:
//   IAMVideoProcAmp: 0 brightness, 1 contrast, 2 hue, 3 saturation,
//     4 sharpness, 5 gamma, 7 white-balance temperature, 9 gain,
//     13 power-line frequency (0 off, 1 50 Hz, 2 60 Hz);
//   IAMCameraControl: 4 exposure (n: 2^n seconds), 19 auto-exposure priority.
// Caps and flags: 1 automatic, 2 manual. Set with flags 1 turns the
// automatic mode on (the value is not used); with flags 2 it turns the
// automatic mode off, then writes the value. A property the device lacks
// answers kFramixErrPropertyUnsupported; a value outside the range
// E_INVALIDARG. The calls never wait for a frame.
struct FramixUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~FramixUnknown() = default;
};

struct IAMVideoProcAmp : FramixUnknown {
  virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                           LONG* caps) = 0;
  virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
  virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;

 protected:
  ~IAMVideoProcAmp() = default;
};

struct IAMCameraControl : FramixUnknown {
  virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                           LONG* caps) = 0;
  virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
  virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;

 protected:
  ~IAMCameraControl() = default;
};

inline constexpr GUID IID_IAMVideoProcAmp = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID IID_IAMCameraControl = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// The vidcap interfaces: never offered here (null), the callers fall back.
inline constexpr GUID IID_IVideoProcAmp = {0x4050560E, 0x42A7, 0x413A, {0x85, 0xC2, 0x09, 0x26, 0x9A, 0x2D, 0x0F, 0x44}};
inline constexpr GUID IID_ICameraControl = {0x2BA1785D, 0x4D1B, 0x44EF, {0x85, 0xE8, 0xC7, 0xF1, 0xD3, 0xF2, 0x01, 0x84}};
inline constexpr GUID IID_FramixUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr HRESULT kFramixErrPropertyUnsupported = static_cast<HRESULT>(0x80070490u);

// Packed sizes (framix_set_esize for video devices): width | height << 16.
inline constexpr uint32_t FramixPackSize(uint32_t width, uint32_t height) { return (width & 0xFFFF) | (height << 16); }

extern "C" {

// --- Life -------------------------------------------------------------------

// Starts the engine. The two SDK names are bare file names looked up in the
// executable's folder only (a name with a folder part is refused and that SDK
// stays unused); the camera SDK is needed for the maker's cameras, the
// network-camera SDK only when `networkCameras` is set. The message numbers
// and `mainWindow` (a WindowHandle) are where the engine posts; the
// devices-changed message goes to the main window. `direct2d` must be 0.
// Returns S_OK, or a negative code when the arguments are unusable; a
// missing SDK is not an error here (its devices are simply not listed).
// A second call without framix_fini in between is refused (E_UNEXPECTED).
FRAMIX_API HRESULT framix_init(uintptr_t root, const char* company, const char* application,
                               const char* cameraSdkFile, const char* networkSdkFile,
                               UINT msgCapture, UINT msgVideoSize, UINT msgState, UINT msgDfcProgress,
                               UINT msgPipeline, int networkCameras, int astronomy, uintptr_t mainWindow,
                               UINT msgDevicesChanged, int direct2d);
// Stops the engine and unloads the SDKs it loaded. Safe without framix_init.
FRAMIX_API void framix_fini(void);

// --- Devices ----------------------------------------------------------------

// Lists the devices: the maker's cameras in the camera SDK's order (its
// names, " #n" included), then network cameras, then video capture devices
// in device-number order. `filter` (UTF-16, may be null) is a regular
// expression searched for in the ids of video devices: those it does not
// match are left out (an expression that cannot be compiled leaves out every
// video device). Returns a new array ended by an entry with a null id, or
// null when there is no device (or memory ran out); `count` (may be null)
// gets the number of devices. Free the array with framix_free_dsvi.
// Works before framix_init too (video devices only).
FRAMIX_API CaptureDeviceEntry* framix_enum_device(const char16_t* filter, int astronomy, int* count);
// Frees an array from framix_enum_device with its texts (null is fine).
FRAMIX_API void framix_free_dsvi(CaptureDeviceEntry* devices);

// --- Application hooks (UI thread, before the first session) -------------

// Installs the poster the engine posts its messages with (null: post
// nothing). Without it a session still runs; nobody is told.
FRAMIX_API void framix_put_message_poster(FramixMessagePoster poster);
// Installs the painter framix_draw_gdi hands frames to (null removes it).
FRAMIX_API void framix_put_painter(FramixPainter painter, void* context);
// Installs the dialogs (copied; null removes them).
FRAMIX_API void framix_put_dialog_host(const FramixDialogHost* host);

// --- Sessions ---------------------------------------------------------------

// Opens a device session bound to a frame window and a view window (window
// handles). `source` is the device entry as framix_enum_device gave it, or
// a record the application filled: kind 1 SDK camera (id as listed), 2
// network camera (id as listed; frames through the network-camera SDK's
// push mode), 3 video device (id as listed), 5 broadcast (id: http URL of an
// MJPEG broadcast), 6 URL stream (id: an http, https, rtsp, rtmp, udp or tcp
// URL; anything else fails the start as not found). The three drawing
// arguments must be null. Nothing streams yet. Returns 0 when the source
// record is unusable (null, empty id, unknown kind) or memory ran out; a
// device that is not there fails later, in framix_start.
FRAMIX_API FramixHandle framix_device(uintptr_t frameWindow, uintptr_t viewWindow, const CaptureDeviceEntry* source,
                                      void* reserved1, void* reserved2, void* reserved3);
// Opens a playback session of a video file (UTF-16 path). Returns 0 for a
// null or empty path.
FRAMIX_API FramixHandle framix_file(uintptr_t frameWindow, uintptr_t viewWindow, const char16_t* path);
// Opens the source and starts streaming on the engine's thread. `msgStill`
// is the message posted to `frameWindow` when a still from
// framix_grabber_stillimage is ready (WPARAM 0, LPARAM 0). `trigger` and
// `stillMatch` are the video device's configured flags; V4L2 devices here
// have no still pin, so a still is always the next preview frame and the
// flags change nothing.
// Returns S_OK, or a negative code: kFramixErrNotFound (device or file not
// there), kFramixErrFileFormat / kFramixErrUnsupportedStream /
// kFramixErrNoDecoder (a file that cannot be decoded), E_FAIL otherwise.
// After a failure the session holds nothing; framix_stop still ends it.
// After a start the engine posts to the view:
//   WM_ENGINE_VIDEO_SIZE (1, 0) when the frame size changes (framix_video_size);
//   WM_ENGINE_PIPELINE (0, 0) when a new frame is in the display buffer, at
//     most one pending: the next is posted only after the view painted
//     (framix_draw_gdi / framix_frame_lock) or called framix_frame_ack, so a
//     slow view drops frames instead of queueing them;
//   WM_ENGINE_STATE (see kFramix* WPARAMs) when recording, broadcast or the
//     source's state changes.
// When the device goes away mid-stream the session ends by itself:
// recording is closed, state 3, WM_ENGINE_STATE (kFramixSourceEnded, 129).
FRAMIX_API HRESULT framix_start(FramixHandle h, uintptr_t frameWindow, UINT msgStill, int trigger, int stillMatch);
// Ends the session: stops streaming, recording and broadcast, releases the
// device and frees the handle. Waits for the engine's thread, which
// notices within a tenth of a second (a URL stream that stalls: within its
// 5 s read time-out). Null is fine.
FRAMIX_API void framix_stop(FramixHandle h);
// With `iid` null: the engine-owned camera object (IVexolar* for an SDK
// camera, the HJorvane for a network camera), or null for other sources and
// before a successful start; it stays the engine's (Release changes
// nothing). With an interface id: for a started video device,
// IID_IAMVideoProcAmp or IID_IAMCameraControl give a new interface object
// over its controls (see IAMVideoProcAmp above) that the caller releases;
// any other id, or another source: null.
FRAMIX_API void* framix_get_interface(FramixHandle h, const GUID* iid);
// 0 none (not started, stopped), 1 running, 2 paused, 3 ended (end of file,
// device gone).
FRAMIX_API int framix_get_state(FramixHandle h);
// 1 run (resumes a paused session; an ended file starts again from the
// beginning), 2 pause. Returns S_OK or E_INVALIDARG / E_UNEXPECTED.
FRAMIX_API HRESULT framix_set_state(FramixHandle h, int state);
// Nonzero while recording / while the preview runs (state 1 or 2) / when
// the session has a started source / while broadcasting / when the source
// has device settings of its own for the device dialogs (a started video
// device; see framix_dialog).
FRAMIX_API int framix_fCapturing(FramixHandle h);
FRAMIX_API int framix_fPreviewing(FramixHandle h);
FRAMIX_API int framix_fSource(FramixHandle h);
FRAMIX_API int framix_fBroadcasting(FramixHandle h);
FRAMIX_API int framix_fDialog(FramixHandle h);
// Work posted as WM_ENGINE_CAPTURE (wParam, lParam) handed back on the UI
// thread. Unknown values are ignored.
FRAMIX_API void framix_notify(FramixHandle h, uintptr_t wParam, intptr_t lParam);
// The OpenCL pipeline announcement of WM_ENGINE_PIPELINE (WPARAM 1). The
// engine converts on the CPU and never announces it; this does nothing.
FRAMIX_API void framix_pipeline_ocl(FramixHandle h, uintptr_t wParam, intptr_t lParam);
// Frame sizes the source offers (n records, *list a new array or null when
// n is 0; free with framix_free_capability). Cameras list their
// resolutions, video devices their discrete frame sizes, files their one
// size.
FRAMIX_API int framix_get_capability(FramixHandle h, VideoFormatCaps** list);
FRAMIX_API int framix_get_stillimage_capability(FramixHandle h, VideoFormatCaps** list);
FRAMIX_API void framix_free_capability(VideoFormatCaps* list);
// Nonzero when the source has still sizes of its own.
FRAMIX_API int framix_has_stillimage(FramixHandle h);
// Current preview / still size; S_OK, or E_FAIL while not known.
FRAMIX_API HRESULT framix_video_size(FramixHandle h, int* width, int* height);
FRAMIX_API HRESULT framix_stillimage_size(FramixHandle h, int* width, int* height);
// Chooses the preview (still 0) or still (still 1) size: the resolution
// index for an SDK camera, a packed size (FramixPackSize) for a video
// device. The preview restarts at the new size (WM_ENGINE_VIDEO_SIZE).
FRAMIX_API HRESULT framix_set_esize(FramixHandle h, uint32_t value, int still);
// "frames" and "frame rate" texts of the session (UTF-16, at most 31 units
// and a NUL each); both empty without a source.
FRAMIX_API void framix_get_property(FramixHandle h, char16_t frames[32], char16_t rate[32]);
// Shows the session's properties through the dialog host.
FRAMIX_API void framix_view_property(FramixHandle h, uintptr_t owner);
// Device property (0) or format (1) dialog of a video device: E_NOTIMPL.
// These are the device driver's own property pages elsewhere; V4L2 has
// none, so the application shows dialogs of its own over
// framix_list_controls and framix_get_capability / framix_set_esize.
FRAMIX_API HRESULT framix_dialog(FramixHandle h, int index);
// One control of a video device (framix_list_controls).
struct FramixControlInfo {
  uint32_t id;
  uint32_t type;   // 1 integer, 2 on/off, 3 menu, 4 button; other types are shown only
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int32_t defaultValue;
  uint32_t flags;  // 0x4 read-only, 0x10 inactive (its automatic mode owns it), as V4L2 says
  char name[32];   // UTF-8, NUL-terminated
};
// The controls of a started video device, as they stand now, into `list`
// (at most `capacity`; null to count). Returns how many the device has (0
// for any other source).
FRAMIX_API int framix_list_controls(FramixHandle h, FramixControlInfo* list, int capacity);
// The name of item `value` of a menu control into `name` (UTF-8, `capacity`
// bytes with the NUL, cut to fit); nonzero when the menu has that item.
FRAMIX_API int framix_control_item(FramixHandle h, uint32_t id, int32_t value, char* name, int capacity);
// A control's value; nonzero on success. A write outside the control's
// range, to a read-only control, or to an id the device lacks fails and
// changes nothing.
FRAMIX_API int framix_get_control(FramixHandle h, uint32_t id, int32_t* value);
FRAMIX_API int framix_set_control(FramixHandle h, uint32_t id, int32_t value);
// Preview frame-rate limit, process-wide: `limit` frames per second (0 = no
// limit, 0..63), `baseline` 10..200 kept with it. Values outside are clamped.
FRAMIX_API void framix_get_framerate(uint32_t* limit, uint32_t* baseline);
FRAMIX_API void framix_set_framerate(uint32_t limit, uint32_t baseline);
// Samples of the current frame at `count` points (frame pixels, top row 0)
// into `samples` as COLORREF (0x00BBGGRR); points outside the frame are
// skipped. Returns the number of samples written, or a negative code
// without a frame.
FRAMIX_API int framix_get_pixel(FramixHandle h, const POINT* points, int count, COLORREF* samples);

// --- Drawing (UI thread) ----------------------------------------------------

// Hands the latest frame to the painter (framix_put_painter) with `dc` and
// the destination rectangle; `frameWidth` x `frameHeight` is the frame size
// the view expects (a frame of another size is still painted, stretched).
// Returns nonzero when a frame was painted; 0 without a frame or painter.
// Counts as the view having seen the frame (next notice may be posted).
FRAMIX_API int framix_draw_gdi(FramixHandle h, void* dc, const RECT* dest, int frameWidth, int frameHeight);
// Whether the view should paint through an off-screen buffer: 0 (the engine
// paints whole frames).
FRAMIX_API int framix_draw_buffered(FramixHandle h);
// Direct access to the latest frame: fills `frame` and keeps the display
// buffer locked until framix_frame_unlock (the engine's thread meanwhile
// drops frames instead of waiting). Returns nonzero when a frame exists (then
// unlock is required). Counts as painted.
FRAMIX_API int framix_frame_lock(FramixHandle h, FramixFrameView* frame);
FRAMIX_API void framix_frame_unlock(FramixHandle h);
// The view handled a WM_ENGINE_PIPELINE without painting (hidden, minimised):
// lets the engine post the next one.
FRAMIX_API void framix_frame_ack(FramixHandle h);
// The session's counters (any thread). Returns nonzero for a valid handle.
FRAMIX_API int framix_get_stats(FramixHandle h, FramixFrameStats* stats);

// --- Stills and grabs -------------------------------------------------------

// Nonzero when framix_grabber with this mode (0 RGB, 1 raw) can give a
// frame now (a frame exists; raw needs a source with raw frames: an SDK
// camera with a Bayer or mono raw format).
FRAMIX_API int framix_can_grabber(FramixHandle h, int mode);
// Nonzero when framix_grabber_stillimage can take a still now.
FRAMIX_API int framix_can_grabber_stillimage(FramixHandle h);
// Copies the current frame (still 0) or the last still (still 1) into `dib`,
// a 24-bit bottom-up PackedDib the caller allocated at the frame's size
// (40-byte header, rows padded to 4 bytes). Mode 0: 24-bit BGR with the
// overlay records (marker, text, scale, watermark) stamped in when
// marker_get_captureafter is set, placed within the crop box whose margins
// are left, top, right, bottom (pixels from each edge). Mode 1 (raw): the
// sensor samples instead (of the still itself when it was taken at a still
// size of its own), and the header is rewritten in place: biBitCount 8
// (8-bit samples) or the sample depth 9..16 (two bytes a sample,
// little-endian), biCompression the Bayer FourCC ('RGGB', 'GRBG', 'GBRG',
// 'BGGR', naming the pattern from the first stored row) or 'YYYY' for mono,
// rows packed without padding, bottom row first as in any DIB, biSizeImage
// the byte count (which always fits the 24-bit block). Returns
// nonzero on success; 0 when the size differs, no frame exists or the mode
// is not available.
FRAMIX_API int framix_grabber(FramixHandle h, BITMAPINFOHEADER* dib, int mode, int still, int left, int top,
                              int right, int bottom);
// Asks the source for a still at the still size; when it is in, the engine
// posts the start's still message to the frame window. Nonzero when asked.
FRAMIX_API int framix_grabber_stillimage(FramixHandle h);
// Capture format of an SDK camera's stills: 0 RGB, 1 raw.
FRAMIX_API HRESULT framix_put_Capture(FramixHandle h, int format);
// Trigger mode (0 video, 1 software, 2 external) and state of the trigger
// panel; kept for the session, frames are delivered as they come.
FRAMIX_API HRESULT framix_put_Trigger(FramixHandle h, int mode, int state);

// --- Recording --------------------------------------------------------------

// Starts recording the preview into `path` (UTF-16): ".ser" writes a SER
// file (8/16-bit mono or Bayer from raw frames of an SDK camera in raw
// capture, else 24-bit colour), any other extension an AVI with MJPG
// frames. `timeLimit` seconds and `frameLimit` frames (0 = none) end the
// recording by themselves with WM_ENGINE_STATE (kFramixRecordingLimit). A
// frame that cannot be written (disk full, I/O error, the file or its folder
// removed) stops the recording with WM_ENGINE_STATE (kFramixRecordingFailed,
// HRESULT); the frames already written stay readable while the file is
// there. A file that cannot be completed at the end reports the same in
// place of the end's own notice. Returns S_OK, or a negative code when the
// file cannot be created or a recording runs.
FRAMIX_API HRESULT framix_start_capture_astro(FramixHandle h, const char16_t* path, uint32_t timeLimit,
                                              uint32_t frameLimit);
// Starts recording into a file the engine names from the application's
// Record settings (folder, title, format, limits), asking through the dialog
// host's askRecordFile when Record/ShowRenameDlg is set. S_FALSE when the
// user cancelled that dialog; otherwise as framix_start_capture_astro.
FRAMIX_API HRESULT framix_start_capture_micro(FramixHandle h);
// Stops the recording (file completed and closed). WM_ENGINE_STATE
// (kFramixStateChanged) follows.
FRAMIX_API void framix_stop_capture(FramixHandle h);
// Of the current recording (the last one when none runs): start time as a
// 32-bit millisecond tick count of CLOCK_MONOTONIC (the application's tick
// count), time limit (s), frame limit, frames written, file size in KiB.
FRAMIX_API uint32_t framix_lCapStartTime(FramixHandle h);
FRAMIX_API uint32_t framix_dwTimeLimit(FramixHandle h);
FRAMIX_API uint32_t framix_dwFrameLimit(FramixHandle h);
FRAMIX_API uint32_t framix_dwFrameCount(FramixHandle h);
FRAMIX_API uint32_t framix_filesize(FramixHandle h);
// The recording's file path into `buffer` (UTF-16, `capacity` units with the
// NUL); nonzero when there is one and it fits.
FRAMIX_API int framix_filepath(FramixHandle h, char16_t* buffer, int capacity);

// --- Broadcast --------------------------------------------------------------

// Serves the live picture as MJPEG over HTTP (multipart/x-mixed-replace) on
// the port of the settings Broadcast/Port (default 8080), bound to
// loopback unless Broadcast/Address names another local address (e.g.
// "0.0.0.0" when the user chose to serve the network). S_OK or a negative
// code (port busy). WM_ENGINE_STATE (kFramixStateChanged) follows.
FRAMIX_API HRESULT framix_start_broadcast(FramixHandle h);
FRAMIX_API void framix_stop_broadcast(FramixHandle h);
// Asks for a broadcast address through the dialog host into `buffer`
// (`capacity` UTF-16 units, 2048 by the caller); nonzero when the user gave
// an http address.
FRAMIX_API int framix_openbroadcat(uintptr_t frameWindow, char16_t* buffer, int capacity);

// --- Playback ---------------------------------------------------------------

// Duration of a file session in 100 ns units into *duration; nonzero when
// the source is seekable (files), 0 otherwise.
FRAMIX_API int framix_get_seek(FramixHandle h, int64_t* duration);
// Current position (100 ns units); 0 without a seekable source.
FRAMIX_API int64_t framix_get_pos(FramixHandle h);
// Seeks to `position` (100 ns units), clamped into 0..duration; a paused
// file shows the frame there. S_OK or a negative code.
FRAMIX_API HRESULT framix_set_pos(FramixHandle h, int64_t position);

// --- Overlays ---------------------------------------------------------------

// The marker and text overlays drawn into the preview (and stills when
// marker_get_captureafter is set); records as marker_get_* give them.
FRAMIX_API void framix_set_markergeo(FramixHandle h, const MarkerGeoRecord* record);
FRAMIX_API void framix_set_markertxt(FramixHandle h, const MarkerTxtRecord* record);
// Nonzero when the marker can be moved (a marker is shown).
FRAMIX_API int framix_markergeo_can(FramixHandle h);
// Moves the marker by (dx, dy) pixels; returns the new offset packed (x in
// the low, y in the high 32 bits).
FRAMIX_API int64_t framix_markergeo_move(FramixHandle h, int dx, int dy);
// The watermark (copied). Null record or image: no watermark.
FRAMIX_API void framix_set_water(FramixHandle h, const FramixWatermarkRecord* record);
// Nonzero while a watermark is set.
FRAMIX_API int framix_water_can(FramixHandle h);
// Moves the watermark by (dx, dy); returns the new position packed as for
// framix_markergeo_move ((0, 0) reads it).
FRAMIX_API int64_t framix_water_move(FramixHandle h, int dx, int dy);
// Rotates the watermark by `delta` thousandths of a degree; returns the new
// angle (delta 0 reads it).
FRAMIX_API int32_t framix_water_rotate(FramixHandle h, int32_t delta);
// Asks for a position / angle through the dialog host and applies it.
FRAMIX_API void framix_water_movedlg(FramixHandle h, uintptr_t owner);
FRAMIX_API void framix_water_rotatedlg(FramixHandle h, uintptr_t owner);
// Scale bar stamped into the preview (liveLength frame pixels, label) and
// into stills (stillLength still pixels, label), with the magnification name
// (null: none). Lengths 0 and empty labels: no bar.
FRAMIX_API void framix_set_scale(FramixHandle h, double liveLength, const char16_t* liveLabel, int32_t stillLength,
                                 const char16_t* stillLabel, const char16_t* magnification);
// Spacing of the scale's tick marks in screen pixels.
FRAMIX_API void framix_set_tick(FramixHandle h, double spacing);
// Grey measurement: while `window` is set the engine posts `message`
// (WPARAM = average grey x 10 of `rect`, frame pixels) to it about every
// half second; a null window or empty rectangle ends it.
FRAMIX_API void framix_set_greycalibration(FramixHandle h, const RECT* rect, uintptr_t window, UINT message);

// --- Engine-side image switches of video devices ----------------------------

// Flip bits (1 horizontal, 2 vertical) under `mask`; negative and grey
// conversions of the preview. Getters answer 0 for null handles.
FRAMIX_API void framix_put_flip(FramixHandle h, int bits, int mask);
FRAMIX_API int framix_get_flip(FramixHandle h);
FRAMIX_API void framix_put_chrome(FramixHandle h, int grey);
FRAMIX_API int framix_get_chrome(FramixHandle h);
FRAMIX_API void framix_put_negative(FramixHandle h, int negative);
FRAMIX_API int framix_get_negative(FramixHandle h);
// Parameter layer of configured ("fbs") video devices, over the device's
// controls rescaled to the layer's ranges (any started video device):
//   1 colour 0 / grey 1 / negative 2 (the engine's switches),
//   3, 4 horizontal, vertical flip 0..1 (the engine's flips when the device
//     has none), 6 light source 50 Hz 0 / 60 Hz 1 / DC 2, 7 auto exposure
//     0..1, 8 white balance manual 0 / automatic 1 / rectangle 2,
//   12 exposure time 1..999 ms, 14 gain 0..63, 65 sharpness 0..7,
//   66 saturation 0..15, 67 contrast 0..15, 69 red, 71 blue gain 0..63,
//   72 gamma 0..63,
//   113..116 left, right, top, bottom of the white-balance rectangle (frame
//     pixels, sensor orientation).
// White balance 2 is a one-push by the engine: it measures the rectangle in
// the current frame and sets red and blue gains so that it turns grey; it
// runs when the mode becomes 2 and when the bottom (116) is put in mode 2.
// framix_get_fbs answers 0 with *value set, or -1 leaving *value alone (id
// unknown, the device lacks the control, a rectangle edge never put);
// framix_put_fbs answers 0, or -1 when nothing was written.
FRAMIX_API int framix_put_fbs(FramixHandle h, int id, int value);
FRAMIX_API int framix_get_fbs(FramixHandle h, int id, int* value);

// --- Dark field and live stacking -------------------------------------------

// Dark-field correction of the session. A dark field is the average of N
// frames (taken with the lens covered) at the session's frame size; while
// the correction is on it is subtracted, clamped at 0, from every following
// frame before the preview, stills, recording, broadcast and live stacking
// see it (frames of another size pass uncorrected; raw sensor samples are
// not corrected).
// framix_is_dfc: nonzero while the correction is on and a dark field exists.
// framix_has_dfc: nonzero when a dark field exists.
// framix_dfc_enable: switches the correction (kept until reset).
// framix_dfc_capture (count 1..99): 1 when a capture started; 0 when a
//   running capture was stopped (nothing kept), or for a count outside
//   1..99 or a session that delivers no frames. Each frame counted posts
//   WM_DFC_PROGRESS (done, total) to the frame window; the end posts
//   (done, 0), also when the capture ends without a dark field (the frame
//   size changed, the source ended, framix_dfc_reset).
// framix_dfc_import / framix_dfc_export (UTF-16 path): the dark field as a
//   24-bit Windows bitmap (.bmp). Import refuses a cut or damaged file, one
//   of another pixel format and one of another frame size (negative result,
//   nothing changed); export writes through a temporary file renamed over
//   the target and answers a negative code without a dark field.
// framix_dfc_reset: forgets the dark field, switches the correction off and
//   ends a running capture (the frame size is about to change).
FRAMIX_API int framix_is_dfc(FramixHandle h);
FRAMIX_API int framix_has_dfc(FramixHandle h);
FRAMIX_API void framix_dfc_enable(FramixHandle h, int on);
FRAMIX_API int framix_dfc_capture(FramixHandle h, int count);
FRAMIX_API HRESULT framix_dfc_import(FramixHandle h, const char16_t* path);
FRAMIX_API HRESULT framix_dfc_export(FramixHandle h, const char16_t* path);
FRAMIX_API void framix_dfc_reset(FramixHandle h, int width, int height);
// Live stacking: `callback` gets every live frame on the engine's thread
// (context, pixels: 24-bit BGR top-down rows, each padded to a multiple of 4
// bytes, width, height, bits per channel 8), as the camera gave it.
// (h, null, null, null) unregisters; once that returns the callback is not
// called any more and the preview shows the camera again.
// Registering fills `sink` (when given): calling sink->function(sink->data,
// width, height, matrix type, pixels) from any thread hands the engine a
// stacked image (BGR rows without gaps; OpenCV type 16 for 8 bits a channel,
// 18 for 16), which the preview, grabs and stills show in place of the
// camera's frame of that size while stacking stays registered; recordings
// keep the camera's frames. The sink stays safe to call after the session
// ends (it then does nothing).
typedef void (*FramixLiveStackCallback)(void* context, const void* pixels, int width, int height, int bits);
typedef void (*FramixStackSinkFunction)(void* data, int width, int height, int type, const void* pixels);
struct LiveStackSink {
  FramixStackSinkFunction function;
  void* data;
};
FRAMIX_API HRESULT framix_livestack(FramixHandle h, FramixLiveStackCallback callback, void* context,
                                    LiveStackSink* sink);

// --- Overlay settings store -------------------------------------------------

// Opens the store under Software\<company>\<application>\marker of the
// user's settings. Before marker_init (and after marker_fini) the getters
// answer the built-in defaults and the setters only change the values kept
// in memory. Returns nonzero on success; 0 for another root or empty names.
FRAMIX_API int marker_init(uintptr_t root, const char* company, const char* application);
FRAMIX_API void marker_fini(void);
FRAMIX_API MarkerGeoRecord marker_get_markergeo(void);
FRAMIX_API void marker_set_markergeo(const MarkerGeoRecord* record);
FRAMIX_API MarkerTxtRecord marker_get_markertxt(void);
FRAMIX_API void marker_set_markertxt(const MarkerTxtRecord* record);
FRAMIX_API int marker_get_captureafter(void);
FRAMIX_API void marker_set_captureafter(int flag);

}  // extern "C"
