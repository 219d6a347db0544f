#pragma once
// framix: the capture engine. It lists the capture devices (the maker's
// cameras through the camera SDK, network cameras through the network-camera
// SDK, and video devices through V4L2), keeps the video overlay settings, and
// will run the capture sessions on them.
//
// Wide texts are UTF-16 (char16_t), as in the camera SDK's interface; see
// wide_text.h for conversions. No wx here: the engine is used headless.
//
// Calls come from the UI thread only. The engine posts its numbered window
// messages (given to framix_init) from its own threads.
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
