#pragma once
// jorvane: the network-camera SDK (libjorvane.so). The application and the
// capture engine load it by file name and find every entry point by name, so
// the names below are the interface; each is extern "C".
//
// Sources are named by a UTF-16 id: a network camera's id as Jorvane_Enum
// lists it, a stream URL (rtsp://, http://, https://), or "*" followed by the
// path of a local video file.
//
// Every call taking a handle answers E_INVALIDARG for a null handle and a
// negative code for anything it cannot do; it never reports success for work
// it did not do.
#include <cstddef>
#include <cstdint>

#include "platform/win/hresult.h"
#include "platform/win/win_types.h"

#define JORVANE_API __attribute__((visibility("default")))

using HJorvane = struct JorvaneCamera*;

// One network camera as Jorvane_Enum lists it.
struct JorvaneEnumEntry {
  char16_t id[256];
  char16_t name[64];
};
static_assert(sizeof(JorvaneEnumEntry) == 640);

// A parameter's range as the camera offers it.
struct NetParamEntry {
  int32_t unsupported;  // nonzero: the camera does not offer the parameter
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;
};
static_assert(sizeof(NetParamEntry) == 16);

// Capability flags of NetCameraRecord::flags.
enum : uint32_t {
  NETCAM_FLAG_STILL = 0x08,       // the camera takes stills itself (Jorvane_Capture)
  NETCAM_FLAG_AUTO_WB = 0x10,     // automatic (check-box) white balance
  NETCAM_FLAG_UVC = 0x20,         // UVC-style device served by the video-device panels
  NETCAM_FLAG_RGB_GAIN = 0x40,    // RGB-gain white balance
};

// Network-camera parameter ids of Jorvane_get_Para / Jorvane_put_Para.
enum : uint32_t {
  NETPARA_EXPOSURE = 1,
  NETPARA_GAIN = 2,
  NETPARA_AE_TARGET = 3,
  NETPARA_AUTO_EXPOSURE = 11,
  NETPARA_LOW_LIGHT = 17,
};
inline constexpr uint32_t kNetParamCount = 32;

// The camera's description (1032 bytes), filled by Jorvane_get_Inst.
struct NetCameraRecord {
  char16_t id[128];
  char16_t name[130];  // NUL-terminated
  uint32_t flags;      // NETCAM_FLAG_*
  NetParamEntry params[kNetParamCount];
};
static_assert(sizeof(NetCameraRecord) == 1032);
static_assert(offsetof(NetCameraRecord, name) == 256);
static_assert(offsetof(NetCameraRecord, flags) == 516);
static_assert(offsetof(NetCameraRecord, params) == 520);

// Push-mode frame callback, on the SDK's thread: the pixel rows of a 24-bit
// bottom-up frame and its header, once per frame in order; once more with
// null rows and header when the stream ends.
using JorvaneFrameCallback = void (*)(const void* rows, const BITMAPINFOHEADER* header, void* context);
// Still callback, on the SDK's thread: (context, image bytes, their size,
// header or null).
using JorvaneStillCallback = void (*)(void* context, const void* bytes, uint32_t size,
                                      const BITMAPINFOHEADER* header);

// Jorvane_PriFlag bits.
enum : uint32_t {
  JORVANE_PRIFLAG_RTP_OVER_RTSP = 0x1,  // stream RTP interleaved over the RTSP connection (TCP)
};

extern "C" {

// Engine side: lists up to `capacity` network cameras into `entries` (may be
// null to count) and returns how many there are.
JORVANE_API unsigned Jorvane_Enum(JorvaneEnumEntry* entries, unsigned capacity);

// The 21 entry points the application binds at start-up.
JORVANE_API HJorvane Jorvane_Open(const char16_t* id);
// Sets the process-wide flags selected by `mask` to those of `value`;
// returns the flags as they were.
JORVANE_API HRESULT Jorvane_PriFlag(uint32_t value, uint32_t mask);
JORVANE_API HRESULT Jorvane_StartPushMode(HJorvane h, JorvaneFrameCallback fn, void* reserved, void* context);
// Stops any push and releases the handle; no callback runs after it returns.
JORVANE_API HRESULT Jorvane_Stop(HJorvane h);
JORVANE_API HRESULT Jorvane_get_Chrome(HJorvane h, int* chrome);
JORVANE_API HRESULT Jorvane_get_Duration(HJorvane h, int32_t* duration);
JORVANE_API HRESULT Jorvane_get_HFlip(HJorvane h, int* flip);
// Copies the camera's record into `buffer` (1032 bytes) and returns it; null
// when there is no such camera.
JORVANE_API const NetCameraRecord* Jorvane_get_Inst(NetCameraRecord* buffer, HJorvane h);
JORVANE_API const NetCameraRecord* Jorvane_get_Inst_BySn(NetCameraRecord* buffer, const char16_t* serial);
JORVANE_API HRESULT Jorvane_get_Negative(HJorvane h, int* negative);
JORVANE_API HRESULT Jorvane_get_Para(HJorvane h, uint32_t id, int* value);
JORVANE_API HRESULT Jorvane_get_Size(HJorvane h, int* width, int* height);
JORVANE_API HRESULT Jorvane_get_CapSize(HJorvane h, int* width, int* height);
JORVANE_API HRESULT Jorvane_get_VFlip(HJorvane h, int* flip);
JORVANE_API HRESULT Jorvane_put_Chrome(HJorvane h, int chrome);
JORVANE_API HRESULT Jorvane_put_VFlip(HJorvane h, int flip);
JORVANE_API HRESULT Jorvane_put_HFlip(HJorvane h, int flip);
JORVANE_API HRESULT Jorvane_put_Negative(HJorvane h, int negative);
JORVANE_API HRESULT Jorvane_put_Para(HJorvane h, uint32_t id, int value);
JORVANE_API HRESULT Jorvane_get_Pos(HJorvane h, int32_t* position);
JORVANE_API HRESULT Jorvane_Capture(HJorvane h, JorvaneStillCallback fn, void* context);

}  // extern "C"

// The names the application binds, in its binding order.
inline constexpr const char* kJorvaneEntryNames[21] = {
    "Jorvane_Open",        "Jorvane_PriFlag",       "Jorvane_StartPushMode", "Jorvane_Stop",
    "Jorvane_get_Chrome",  "Jorvane_get_Duration",  "Jorvane_get_HFlip",     "Jorvane_get_Inst",
    "Jorvane_get_Inst_BySn", "Jorvane_get_Negative", "Jorvane_get_Para",     "Jorvane_get_Size",
    "Jorvane_get_CapSize", "Jorvane_get_VFlip",     "Jorvane_put_Chrome",    "Jorvane_put_VFlip",
    "Jorvane_put_HFlip",   "Jorvane_put_Negative",  "Jorvane_put_Para",      "Jorvane_get_Pos",
    "Jorvane_Capture"};
