#pragma once
// vexolar: the camera SDK's public interface.
//
// Two ways in, which reach the same object:
//  - the flat C exports (Vexolar_*), each taking the camera handle returned by
//    Vexolar_Open / Vexolar_OpenByIndex and forwarding to one IVexolar slot;
//  - IVexolar and its secondary interfaces, COM-shaped (QueryInterface, AddRef,
//    Release first; HRESULT results) but not reference counted: AddRef and
//    Release return 2 and change nothing, only Close destroys the object.
//
// Slot order is part of the interface: callers that hold an IVexolar pointer
// call by position, so never reorder, insert or remove a virtual function.
//
// Wide texts in records are UTF-16 (char16_t). No wx or Windows header here.
#include <cstddef>
#include <cstdint>

#include "platform/win/hresult.h"
#include "platform/win/win_types.h"
#include "sdk/pipeline/pipeline_settings.h"

#define VEXOLAR_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Interface ids (GUID values as published for each interface).

inline constexpr GUID IID_IVexolarUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IVexolar = {0x66B8EAB5, 0xB594, 0x4141, {0x95, 0xFC, 0x69, 0x1A, 0x81, 0xB4, 0x45, 0xF6}};
inline constexpr GUID IID_IVexolarStillImage = {0xE978EEA0, 0xA0FF, 0x465F, {0xAB, 0x35, 0x65, 0x90, 0x7B, 0x8C, 0x62, 0xAC}};
inline constexpr GUID IID_IVexolarSerialNumber = {0xE12D4B13, 0x333F, 0x4EAE, {0xBC, 0x89, 0x04, 0x46, 0xD1, 0xFC, 0x63, 0x4D}};
inline constexpr GUID IID_IVexolarInternal = {0xF58A8E13, 0x175A, 0x40DB, {0xA2, 0xB2, 0x41, 0xCA, 0x34, 0x07, 0xCB, 0x96}};
inline constexpr GUID IID_IVexolarProcessFlag = {0x2F2322C1, 0xC92E, 0x4F50, {0xB6, 0x27, 0x40, 0x41, 0x2E, 0x45, 0xCB, 0xFE}};
inline constexpr GUID IID_IVexolarPgt = {0x6462E923, 0x5FB3, 0x449B, {0xBA, 0x1B, 0x48, 0xA7, 0x9F, 0xB8, 0x0A, 0x8A}};
inline constexpr GUID IID_IVexolarInternalInternal = {0x05B1FC36, 0xD1AB, 0x4624, {0x9F, 0xEE, 0xD3, 0x6A, 0x47, 0x25, 0x4F, 0xF1}};
inline constexpr GUID IID_IDfc = {0xD6A10F20, 0x1587, 0x4C36, {0xA1, 0x46, 0x7F, 0x0F, 0xE6, 0xFD, 0x5E, 0x75}};
inline constexpr GUID IID_IVexolarVersion = {0xFC69B0C7, 0x6140, 0x4FE7, {0xB3, 0x85, 0x47, 0x3E, 0x5E, 0xA8, 0x78, 0x87}};
inline constexpr GUID IID_IVexolarST4 = {0x29867037, 0x78A9, 0x432F, {0xBF, 0x33, 0xA3, 0xCF, 0xE0, 0xD6, 0xC9, 0xB3}};

// ---------------------------------------------------------------------------
// Model description.

// Model flag bits of CameraModelRecord::flags.
enum : uint32_t {
  VEXOLAR_FLAG_HZ = 0x1,                  // mains-frequency (anti-flicker) setting
  VEXOLAR_FLAG_RESTORE_AFTER_STILL = 0x8,  // RestoreAfterStill after an other-size still
  VEXOLAR_FLAG_MONO = 0x10,               // monochrome sensor
  VEXOLAR_FLAG_BINSKIP = 0x20,            // bin/skip mode
  VEXOLAR_FLAG_USB3 = 0x40,               // USB 3 entry of a model that also has a USB 2 entry
  VEXOLAR_FLAG_TEC_CONTROL = 0x80,        // cooler control (with VEXOLAR_FLAG_TEC)
  VEXOLAR_FLAG_USB2 = 0x100,              // USB 2 entry of such a model
  VEXOLAR_FLAG_ST4 = 0x200,               // ST4 guide port
  VEXOLAR_FLAG_GETTEMPERATURE = 0x400,
  VEXOLAR_FLAG_PUTTEMPERATURE = 0x800,
  VEXOLAR_FLAG_BITDEPTH10 = 0x1000,
  VEXOLAR_FLAG_BITDEPTH12 = 0x2000,
  VEXOLAR_FLAG_BITDEPTH14 = 0x4000,
  VEXOLAR_FLAG_BITDEPTH16 = 0x8000,
  VEXOLAR_FLAG_BITDEPTH_ANY = 0xF000,
  VEXOLAR_FLAG_FAN = 0x10000,
  VEXOLAR_FLAG_TEC = 0x20000,
  VEXOLAR_FLAG_ISP = 0x40000,             // on-camera image processor; frames carry a 48-byte trailer
  VEXOLAR_FLAG_TRIGGER_SOFTWARE = 0x80000,
  VEXOLAR_FLAG_TRIGGER_EXTERNAL = 0x100000,
  VEXOLAR_FLAG_TRIGGER_SINGLE = 0x200000,  // a trigger takes one frame only
  VEXOLAR_FLAG_BLACKLEVEL = 0x400000,
  VEXOLAR_FLAG_NO_CPU_SPINNER = 0x1000000,
};

// 152 bytes; the application keeps a byte copy, so the layout is fixed.
struct CameraModelRecord {
  const char16_t* name;  // display name, static, NUL-terminated
  uint32_t flags;
  uint32_t maxSpeed;
  uint32_t previewCount;  // 1..16
  uint32_t stillCount;    // 0 = no still sizes
  uint32_t res[16][2];    // width, height of the first previewCount resolutions
};
static_assert(sizeof(CameraModelRecord) == 152);
static_assert(offsetof(CameraModelRecord, flags) == 8);
static_assert(offsetof(CameraModelRecord, maxSpeed) == 12);
static_assert(offsetof(CameraModelRecord, previewCount) == 16);
static_assert(offsetof(CameraModelRecord, stillCount) == 20);
static_assert(offsetof(CameraModelRecord, res) == 24);

// 264 bytes; one element of the array Vexolar_Enum fills.
struct CameraEnumEntry {
  char16_t displayName[64];  // model name, " #n" appended when several attached cameras share it
  char16_t id[64];           // the id to open the camera with
  const CameraModelRecord* model;
};
static_assert(sizeof(CameraEnumEntry) == 264);
static_assert(offsetof(CameraEnumEntry, id) == 128);
static_assert(offsetof(CameraEnumEntry, model) == 256);

// The number of entries Vexolar_Enum ever writes (its callers pass arrays of
// this size).
inline constexpr uint32_t VEXOLAR_MAX_ENUM = 16;

// One queued image as TakeImage / TakeStillImage hand it out (24 bytes).
struct PullRecord {
  void* buffer;
  uint32_t width;
  uint32_t height;
  uint8_t sample16;  // 1 when the image came from 16-bit samples (raw output)
};
static_assert(sizeof(PullRecord) == 24);

// OpenCL start record (16 bytes): the cl_device_id the caller chose, then the
// caller's VexolarOclTarget (which must outlive the stream).
struct SharedTextureRecord {
  void* device;
  void* texture;
};
static_assert(sizeof(SharedTextureRecord) == 16);

// One parameter group (400 bytes): a named snapshot of a camera's image
// settings and camera-side settings. The same bytes are stored in the list
// image of the registry and of the application's group files, so the layout
// is frozen (little-endian, no padding besides the reserved bytes).
struct ParameterGroupRecord {
  char16_t name[128];         // at most 127 characters; zero after the terminator
  PipelineSettings settings;  // the pipeline's settings block
  uint8_t speed;              // sensor speed level
  uint8_t skipMode;           // bin/skip mode, 0 or 1
  uint8_t flickerMode;        // low byte of settings.flickerMode
  uint8_t fanSpeed;           // never above the model's maximum fan speed
  uint8_t tecOn;              // cooler on, 0 or 1
  uint8_t reserved1;
  uint16_t blackLevel;        // 0 for models without the black-level flag
  int32_t tecTarget;          // 0.1 degree Celsius, -300..300
  uint32_t triggerModeTime;   // microseconds
  uint32_t videoModeTime;     // microseconds
  uint32_t reserved2;
};
static_assert(sizeof(ParameterGroupRecord) == 400);
static_assert(offsetof(ParameterGroupRecord, settings) == 256);
static_assert(offsetof(ParameterGroupRecord, settings) + offsetof(PipelineSettings, flickerMode) == 368);
static_assert(offsetof(ParameterGroupRecord, settings) + offsetof(PipelineSettings, vignetteEnable) == 344);
static_assert(offsetof(ParameterGroupRecord, speed) == 376);
static_assert(offsetof(ParameterGroupRecord, skipMode) == 377);
static_assert(offsetof(ParameterGroupRecord, flickerMode) == 378);
static_assert(offsetof(ParameterGroupRecord, fanSpeed) == 379);
static_assert(offsetof(ParameterGroupRecord, tecOn) == 380);
static_assert(offsetof(ParameterGroupRecord, blackLevel) == 382);
static_assert(offsetof(ParameterGroupRecord, tecTarget) == 384);
static_assert(offsetof(ParameterGroupRecord, triggerModeTime) == 388);
static_assert(offsetof(ParameterGroupRecord, videoModeTime) == 392);
static_assert(offsetof(ParameterGroupRecord, reserved2) == 396);

// Where the OpenCL path puts each frame that ProcessPendingGpuFrame processes:
// RGBA pixels of 8 bits, rows `rowPitch` bytes apart, row 0 the raw frame's
// first row (the bottom image row, as in the DIBs of the CPU path). Width and
// height must be at least the frame's; a smaller target makes the camera
// stream on the CPU. The kernel carries these stages of the CPU pipeline and
// gives the same pixel values as the 24-bit CPU output for them: depth clamp,
// white-balance gains, raw table, bilinear demosaic (the kernel demosaics
// bilinearly whatever method is chosen), colour matrix with hue and
// saturation, contrast, brightness and gamma, levels, reduction to 8 bits,
// mirror, flip, negative; the histogram (counted after the colour stage) and
// the one-push white-balance measurement. It does not carry: a caller's
// demosaic, the other demosaic methods, monochrome output, vignette, the
// fixed tone curve, the AE-rectangle marker and dark-field correction.
struct VexolarOclTarget {
  int32_t width;
  int32_t height;
  int32_t rowPitch;
  uint8_t* pixels;
};
static_assert(sizeof(VexolarOclTarget) == 24);

// An event object of the library (used by SnapSync and PullImageSync as "the
// caller's event"); opaque here, defined in sdk/core/event.h.
struct VexolarEvent;

// ---------------------------------------------------------------------------
// Camera event codes (event callback's first argument, or wParam of the
// posted window message; lParam is 0).
enum : uint32_t {
  VEXOLAR_EVENT_EXPOSURE = 1,
  VEXOLAR_EVENT_TEMPTINT = 2,
  VEXOLAR_EVENT_CHROME = 3,
  VEXOLAR_EVENT_IMAGE = 4,
  VEXOLAR_EVENT_STILLIMAGE = 5,
  VEXOLAR_EVENT_WBGAIN = 6,
  VEXOLAR_EVENT_ERROR = 128,
  VEXOLAR_EVENT_DISCONNECTED = 129,
  VEXOLAR_EVENT_NOFRAMETIMEOUT = 130,
};

// Camera option codes (put_Option / get_Option).
enum : uint32_t {
  VEXOLAR_OPTION_NOFRAME_TIMEOUT = 1,
  VEXOLAR_OPTION_THREAD_PRIORITY = 2,
  VEXOLAR_OPTION_PROCESSMODE = 3,
  VEXOLAR_OPTION_RAW = 4,
  VEXOLAR_OPTION_HISTOGRAM = 5,
  VEXOLAR_OPTION_BITDEPTH = 6,
  VEXOLAR_OPTION_FAN = 7,
  VEXOLAR_OPTION_TEC = 8,
  VEXOLAR_OPTION_LINEAR = 9,
  VEXOLAR_OPTION_CURVE = 10,
  VEXOLAR_OPTION_TRIGGER = 11,
  VEXOLAR_OPTION_RGB = 12,
  VEXOLAR_OPTION_COLORMATIX = 13,
  VEXOLAR_OPTION_WBGAIN = 14,
  VEXOLAR_OPTION_TECTARGET = 15,
  VEXOLAR_OPTION_AGAIN = 16,
  VEXOLAR_OPTION_FRAMERATE = 17,
  VEXOLAR_OPTION_DEMOSAIC = 18,
  VEXOLAR_OPTION_DEMOSAIC_VIDEO = 19,
  VEXOLAR_OPTION_DEMOSAIC_STILL = 20,
  VEXOLAR_OPTION_BLACKLEVEL = 21,
  VEXOLAR_OPTION_MULTITHREAD = 22,
  VEXOLAR_OPTION_RAW_BLACKLEVEL = 0x80000015,
};

// Output formats of option 12.
enum : uint32_t {
  VEXOLAR_FORMAT_RGB24 = 0,
  VEXOLAR_FORMAT_RGB48 = 1,
  VEXOLAR_FORMAT_RGB32 = 2,
  VEXOLAR_FORMAT_GREY8 = 3,
  VEXOLAR_FORMAT_GREY16 = 4,
};

// ---------------------------------------------------------------------------
// Callbacks. Unless noted they run on the camera's delivery thread; pointers
// they receive are valid only during the call. A callback may not call Stop,
// Close or anything that restarts the stream on the camera that calls it:
// those answer RPC_E_WRONG_THREAD there.

typedef void (*VexolarDataCallback)(const void* image, const BITMAPINFOHEADER* header, int isStill, void* ctx);
typedef void (*VexolarExtDataCallback)(const void* image, const BITMAPINFOHEADER* header, int isStill, void* rawCopy,
                                       void* extra, int sample16, uint32_t fourcc, void* ctx);
// Lets the caller supply output buffers: it writes the image, raw copy and
// extra pointers (each may be left null).
typedef void (*VexolarBufferCallback)(int isStill, void** image, void** rawCopy, void** extra, void* ctx);
typedef void (*VexolarEventCallback)(uint32_t event, void* ctx);
typedef void (*VexolarExpoCallback)(void* ctx);
typedef void (*VexolarChromeCallback)(void* ctx);
typedef void (*VexolarTempTintCallback)(int temp, int tint, void* ctx);
typedef void (*VexolarWhiteBalanceCallback)(const int gains[3], void* ctx);
typedef void (*VexolarHistogramCallback)(const float grey[256], const float red[256], const float green[256],
                                         const float blue[256], void* ctx);
typedef void (*VexolarHistogramDataCallback)(const int32_t* counts, uint32_t format, void* ctx);
typedef int32_t (*VexolarDemosaicCallback)(uint32_t fourcc, int width, int height, const void* raw, void* out,
                                           uint8_t sampleBits, void* ctx);
// Raw frame before processing; rect is top-down (left, top, right, bottom) in
// pixels of the current resolution, null for a whole frame.
typedef void (*VexolarRawCallback)(const void* data, const RECT* rect, int sample16, void* ctx);
// Grab thread: recoverable transfer errors (code -4).
typedef void (*VexolarErrorCallback)(void* ctx, int code);
typedef void (*VexolarDfcCallback)(void* ctx, int a, int b, const void* image, int width, int height);

// The window-message start mode has no window system of its own: it hands
// every event to a poster function that the caller installs once per process
// with Vexolar_put_MessagePoster (for example one that queues a numbered
// message to a window of the caller's toolkit). Called on the library's
// threads as poster(window, message, event code, 0); its result is ignored.
// Without a poster the events of that mode are dropped.
typedef bool (*VexolarMessagePoster)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---------------------------------------------------------------------------
// Interfaces.

struct IVexolarUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IVexolar : IVexolarUnknown {
  virtual HRESULT put_Size(int width, int height) = 0;                       // 3
  virtual HRESULT get_Size(int* width, int* height) = 0;                     // 4
  virtual HRESULT put_eSize(unsigned index) = 0;                             // 5
  virtual HRESULT get_eSize(unsigned* index) = 0;                            // 6
  virtual HRESULT LevelRangeAuto() = 0;                                      // 7
  virtual HRESULT GetHistogram(VexolarHistogramCallback fn, void* ctx) = 0;  // 8
  virtual HRESULT put_ExpoCallback(VexolarExpoCallback fn, void* ctx) = 0;   // 9
  virtual HRESULT get_AutoExpoEnable(int* enable) = 0;                       // 10
  virtual HRESULT put_AutoExpoEnable(int enable) = 0;                        // 11
  virtual HRESULT get_AutoExpoTarget(uint16_t* target) = 0;                  // 12
  virtual HRESULT put_AutoExpoTarget(uint16_t target) = 0;                   // 13
  virtual HRESULT AwbInit(VexolarWhiteBalanceCallback fn, void* ctx) = 0;    // 14
  virtual HRESULT put_AuxRect(const RECT* rect) = 0;                         // 15
  virtual HRESULT get_AuxRect(RECT* rect) = 0;                               // 16
  virtual HRESULT put_ShowAEAuxRect(int show) = 0;                           // 17
  virtual HRESULT get_ShowAEAuxRect(int* show) = 0;                          // 18
  virtual HRESULT put_VignetEnable(int enable) = 0;                          // 19
  virtual HRESULT get_VignetEnable(int* enable) = 0;                         // 20
  virtual HRESULT put_VignetAmount(double amount) = 0;                       // 21
  virtual HRESULT get_VignetAmount(double* amount) = 0;                      // 22
  virtual HRESULT put_VignetMidPoint(double mid) = 0;                        // 23
  virtual HRESULT get_VignetMidPoint(double* mid) = 0;                       // 24
  virtual HRESULT put_WhiteBalanceGain(int gains[3]) = 0;                    // 25
  virtual HRESULT get_WhiteBalanceGain(int gains[3]) = 0;                    // 26
  virtual HRESULT put_Hue(int hue) = 0;                                      // 27
  virtual HRESULT get_Hue(int* hue) = 0;                                     // 28
  virtual HRESULT put_Saturation(int saturation) = 0;                        // 29
  virtual HRESULT get_Saturation(int* saturation) = 0;                       // 30
  virtual HRESULT put_Brightness(int brightness) = 0;                        // 31
  virtual HRESULT get_Brightness(int* brightness) = 0;                       // 32
  virtual HRESULT get_ExpoTime(uint32_t* us) = 0;                            // 33
  virtual HRESULT put_ExpoTime(uint32_t us) = 0;                             // 34
  virtual HRESULT get_ExpoAGain(uint16_t* percent) = 0;                      // 35
  virtual HRESULT put_ExpoAGain(uint16_t percent) = 0;                       // 36
  virtual HRESULT put_LevelRange(uint16_t low[4], uint16_t high[4]) = 0;     // 37
  virtual HRESULT get_LevelRange(uint16_t low[4], uint16_t high[4]) = 0;     // 38
  virtual HRESULT get_Contrast(int* contrast) = 0;                           // 39
  virtual HRESULT put_Contrast(int contrast) = 0;                            // 40
  virtual HRESULT get_Gamma(int* gamma) = 0;                                 // 41
  virtual HRESULT put_Gamma(int gamma) = 0;                                  // 42
  virtual HRESULT get_Chrome(int* grey) = 0;                                 // 43
  virtual HRESULT put_Chrome(int grey) = 0;                                  // 44
  virtual HRESULT get_VFlip(int* flip) = 0;                                  // 45
  virtual HRESULT put_VFlip(int flip) = 0;                                   // 46
  virtual HRESULT get_HFlip(int* flip) = 0;                                  // 47
  virtual HRESULT put_HFlip(int flip) = 0;                                   // 48
  virtual HRESULT put_Speed(uint16_t speed) = 0;                             // 49
  virtual HRESULT get_Speed(uint16_t* speed) = 0;                            // 50
  virtual HRESULT get_MaxSpeed() = 0;                                        // 51: the value itself
  virtual HRESULT put_HZ(int hz) = 0;                                        // 52
  virtual HRESULT get_HZ(int* hz) = 0;                                       // 53
  virtual HRESULT put_Mode(int skip) = 0;                                    // 54
  virtual HRESULT get_Mode(int* skip) = 0;                                   // 55
  virtual HRESULT put_ChromeCallback(VexolarChromeCallback fn, void* ctx) = 0;  // 56
  virtual HRESULT get_ExpTimeRange(uint32_t* minUs, uint32_t* maxUs, uint32_t* defUs) = 0;  // 57
  virtual HRESULT get_ExpoAGainRange(uint16_t* minGain, uint16_t* maxGain, uint16_t* defGain) = 0;  // 58
  virtual HRESULT get_ResolutionNumber() = 0;                                // 59: the count itself
  virtual HRESULT get_Resolution(unsigned index, int* width, int* height) = 0;  // 60
  virtual HRESULT put_TempTint(int temp, int tint) = 0;                      // 61
  virtual HRESULT get_TempTint(int* temp, int* tint) = 0;                    // 62
  virtual HRESULT put_VignetAmountInt(int amount) = 0;                       // 63
  virtual HRESULT get_VignetAmountInt(int* amount) = 0;                      // 64
  virtual HRESULT put_VignetMidPointInt(int mid) = 0;                        // 65
  virtual HRESULT get_VignetMidPointInt(int* mid) = 0;                       // 66
  virtual HRESULT AwbOnePush(VexolarTempTintCallback fn, void* ctx) = 0;     // 67
  virtual HRESULT put_AWBAuxRect(const RECT* rect) = 0;                      // 68
  virtual HRESULT get_AWBAuxRect(RECT* rect) = 0;                            // 69
  virtual HRESULT put_AEAuxRect(const RECT* rect) = 0;                       // 70
  virtual HRESULT get_AEAuxRect(RECT* rect) = 0;                             // 71
  virtual HRESULT get_MonoMode() = 0;                                        // 72: S_OK mono, S_FALSE colour
  virtual HRESULT put_MaxAutoExpoTimeAGain(uint32_t maxTime, uint16_t maxGain) = 0;  // 73
  virtual HRESULT get_ExpoTimeRounded(uint32_t* us) = 0;                     // 74
  virtual HRESULT get_MaxBitDepth() = 0;                                     // 75: the value itself
  virtual HRESULT get_HighBitDepth(int* high) = 0;                           // 76
  virtual HRESULT put_HighBitDepth(int high) = 0;                            // 77
  virtual HRESULT get_Temperature(int16_t* temperature) = 0;                 // 78
  virtual HRESULT put_Temperature(int16_t temperature) = 0;                  // 79
  virtual HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) = 0;  // 80
  virtual HRESULT get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) = 0;  // 81
  virtual HRESULT get_FanSpeed(uint16_t* speed) = 0;                         // 82
  virtual HRESULT put_FanSpeed(int speed) = 0;                               // 83
  virtual HRESULT get_TecEnable(int* enable) = 0;                            // 84
  virtual HRESULT put_TecEnable(int enable) = 0;                             // 85
  virtual HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) = 0;  // 86
  virtual HRESULT get_TecTarget(int* target) = 0;                            // 87
  virtual HRESULT put_TecTarget(int target) = 0;                             // 88
  virtual HRESULT get_Field() = 0;                                           // 89: the value itself
  virtual HRESULT get_PixelSize(unsigned index, float* x, float* y) = 0;     // 90
  virtual HRESULT get_FanMaxSpeed() = 0;                                     // 91: the value itself
  virtual HRESULT get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) = 0;  // 92
  virtual HRESULT put_Option(uint32_t option, int value) = 0;                // 93
  virtual HRESULT get_Option(uint32_t option, int* value) = 0;               // 94
  virtual HRESULT Start(VexolarDataCallback dataCallback, VexolarExtDataCallback extDataCallback,
                        VexolarBufferCallback bufferCallback, void* callbackContext,
                        VexolarEventCallback eventCallback, void* eventContext, void* window, uint32_t message,
                        const SharedTextureRecord* sharedTexture, int startPaused) = 0;  // 95
  virtual HRESULT Stop() = 0;                                                // 96
  virtual HRESULT Close() = 0;                                               // 97
  virtual HRESULT Snap(uint32_t stillIndex) = 0;                             // 98
  virtual HRESULT Trigger(uint16_t count) = 0;                               // 99
  virtual HRESULT Pause(int pause) = 0;                                      // 100
  virtual HRESULT Flush() = 0;                                               // 101
  virtual HRESULT PullImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width,
                                        unsigned* height) = 0;  // 102
  virtual HRESULT PullStillImageWithRowPitch(void* buffer, int bits, int rowPitch, unsigned* width,
                                             unsigned* height) = 0;  // 103
  virtual HRESULT PullImageSync(void* buffer, int32_t size, VexolarEvent* event) = 0;  // 104
  virtual HRESULT SnapSync(void* buffer, int reserved, VexolarEvent* event) = 0;     // 105
  virtual HRESULT TakeImage(PullRecord* record) = 0;                         // 106
  virtual HRESULT TakeStillImage(PullRecord* record) = 0;                    // 107
  virtual HRESULT ReturnImage(PullRecord* record) = 0;                       // 108
  virtual HRESULT FreeStillImage(PullRecord* record) = 0;                    // 109
  virtual HRESULT put_RealTime(int realTime) = 0;                            // 110
  virtual HRESULT get_RealTime(int* realTime) = 0;                           // 111
  virtual HRESULT put_ProcessMode(int mode) = 0;                             // 112
  virtual HRESULT get_ProcessMode(int* mode) = 0;                            // 113
  virtual HRESULT put_RoiMode(int mode, int x, int y) = 0;                   // 114
  virtual HRESULT get_RoiMode(int* mode, int* x, int* y) = 0;                // 115
  virtual HRESULT put_Negative(int negative) = 0;                            // 116
  virtual HRESULT get_Negative(int* negative) = 0;                           // 117
  virtual HRESULT put_LEDState(uint16_t led, uint16_t state, uint16_t period) = 0;  // 118
  virtual HRESULT read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) = 0;  // 119
  virtual HRESULT write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) = 0;  // 120
  virtual HRESULT read_UART(uint8_t* buffer, uint32_t length) = 0;           // 121
  virtual HRESULT write_UART(const uint8_t* buffer, uint32_t length) = 0;    // 122
  virtual HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) = 0;       // 123
  virtual HRESULT get_DefaultColorMatrix(double matrix[9]) = 0;              // 124
  virtual HRESULT get_ModelConstants(uint32_t gains[3]) = 0;                 // 125
  virtual void put_RawCallback(VexolarRawCallback fn, void* ctx) = 0;        // 126
  virtual HRESULT put_HistogramCallback(VexolarHistogramDataCallback fn, void* ctx) = 0;  // 127
  virtual HRESULT put_Demosaic(VexolarDemosaicCallback fn, void* ctx) = 0;   // 128
  virtual HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration) = 0;   // 129
  virtual HRESULT ST4PlusGuideState() = 0;                                   // 130: nonzero while a pulse runs
  virtual void put_NoFrameRateLimit(uint32_t noLimit) = 0;                   // 131
  virtual HRESULT get_OclActive() = 0;                                       // 132: 1 on the OpenCL path
  virtual HRESULT put_SharedTexture(const SharedTextureRecord* record) = 0;  // 133
  virtual uint8_t ProcessPendingGpuFrame() = 0;                              // 134
};

struct IVexolarStillImage : IVexolarUnknown {
  virtual HRESULT put_StillSize(int width, int height) = 0;                  // 3
  virtual HRESULT get_StillSize(int* width, int* height) = 0;                // 4
  virtual HRESULT put_eStillSize(unsigned index) = 0;                        // 5
  virtual HRESULT get_eStillSize(unsigned* index) = 0;                       // 6
  virtual HRESULT get_StillResolutionNumber() = 0;                           // 7: the count itself
  virtual HRESULT get_StillResolution(unsigned index, int* width, int* height) = 0;  // 8
};

struct IVexolarSerialNumber : IVexolarUnknown {
  virtual HRESULT get_SerialNumber(char serial[32]) = 0;  // 3
  virtual HRESULT Reserved() = 0;                         // 4: E_NOTIMPL
};

struct IVexolarInternal : IVexolarUnknown {
  virtual HRESULT get_StreamState() = 0;                                     // 3: the state itself
  virtual HRESULT get_MaxFrameRate() = 0;                                    // 4
  virtual HRESULT get_MaxFrameRateAt(unsigned index) = 0;                    // 5
  virtual HRESULT GetHistogramEx(VexolarHistogramCallback fn, void* ctx, int mode) = 0;  // 6
  virtual HRESULT put_ModeExpoTime(int trigger, uint32_t us) = 0;            // 7
  virtual HRESULT get_ModeExpoTime(int trigger, uint32_t* us) = 0;           // 8
};

struct IVexolarProcessFlag : IVexolarUnknown {
  virtual HRESULT put_ProcessFlag(int flag) = 0;   // 3
  virtual HRESULT get_ProcessFlag(int* flag) = 0;  // 4
};

struct IVexolarPgt : IVexolarUnknown {
  virtual HRESULT get_Count() = 0;                                           // 3: the count itself
  virtual HRESULT get_Product(char16_t product[32]) = 0;                     // 4
  virtual HRESULT get_Group(unsigned index, ParameterGroupRecord* record) = 0;  // 5
  virtual HRESULT Save(const char16_t* name) = 0;                            // 6
  virtual HRESULT Load(unsigned index) = 0;                                  // 7
  virtual HRESULT Overwrite(unsigned index) = 0;                             // 8
  virtual HRESULT put_Groups(const ParameterGroupRecord* records, unsigned count) = 0;  // 9
};

struct IVexolarInternalInternal : IVexolarUnknown {
  virtual HRESULT put_ErrorCallback(VexolarErrorCallback fn, void* ctx) = 0;  // 3
  virtual HRESULT EnableErrorRecovery(int code) = 0;                          // 4
  virtual HRESULT DisableErrorRecovery(int code) = 0;                         // 5
  virtual HRESULT DeviceHook(int value) = 0;                                  // 6
  virtual HRESULT get_ModelRecord(const CameraModelRecord** record) = 0;      // 7
};

struct IDfc : IVexolarUnknown {
  virtual HRESULT get_Enable() = 0;                                          // 3
  virtual HRESULT get_HasData() = 0;                                         // 4
  virtual HRESULT Capture(int frames, VexolarDfcCallback fn, void* ctx) = 0;  // 5
  virtual HRESULT put_Enable(int enable) = 0;                                // 6
  virtual HRESULT put_Data(void* buffer, int width, int height) = 0;         // 7
  virtual HRESULT get_Data(void** buffer, int* width, int* height) = 0;      // 8
  virtual HRESULT put_Size(int width, int height) = 0;                       // 9
  virtual HRESULT Export(const char* path) = 0;                              // 10: UTF-8 path
  virtual HRESULT Import(const char* path) = 0;                              // 11
};

struct IVexolarVersion : IVexolarUnknown {
  virtual HRESULT get_FwVersion(char version[16]) = 0;    // 3
  virtual HRESULT get_HwVersion(char version[16]) = 0;    // 4
  virtual HRESULT get_ProductionDate(char* date) = 0;     // 5: 9 bytes
  virtual HRESULT get_FpgaVersion(char version[16]) = 0;  // 6
};

struct IVexolarST4 : IVexolarUnknown {
  virtual HRESULT PlusGuide(uint32_t direction, uint32_t duration) = 0;  // 3
  virtual HRESULT PlusGuideState() = 0;                                  // 4
};

typedef IVexolar* HVexolar;

// ---------------------------------------------------------------------------
// Exports. Every export that takes a camera handle answers E_INVALIDARG for a
// null handle (Vexolar_Close ignores it) and otherwise returns the slot's
// result.

extern "C" {

VEXOLAR_API const char16_t* Vexolar_Version();
VEXOLAR_API unsigned Vexolar_Enum(CameraEnumEntry* entries);  // array of VEXOLAR_MAX_ENUM or null
VEXOLAR_API HVexolar Vexolar_Open(const char16_t* id);
VEXOLAR_API HVexolar Vexolar_OpenByIndex(unsigned index);
VEXOLAR_API void Vexolar_Close(HVexolar h);

VEXOLAR_API HRESULT Vexolar_Start(HVexolar h, VexolarDataCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_StartPushMode(HVexolar h, VexolarDataCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_StartPullModeWithCallback(HVexolar h, VexolarEventCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_StartPullModeWithWndMsg(HVexolar h, void* window, uint32_t message);
VEXOLAR_API HRESULT Vexolar_StartOclWithSharedTexture(HVexolar h, const SharedTextureRecord* record,
                                                      VexolarEventCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_Stop(HVexolar h);
VEXOLAR_API HRESULT Vexolar_Pause(HVexolar h, int pause);
VEXOLAR_API HRESULT Vexolar_Snap(HVexolar h, uint32_t stillIndex);
VEXOLAR_API HRESULT Vexolar_Trigger(HVexolar h, uint16_t count);
VEXOLAR_API HRESULT Vexolar_Flush(HVexolar h);

// Installs the poster of the window-message start mode (null removes it).
VEXOLAR_API HRESULT Vexolar_put_MessagePoster(VexolarMessagePoster poster);

VEXOLAR_API HRESULT Vexolar_put_Size(HVexolar h, int width, int height);
VEXOLAR_API HRESULT Vexolar_get_Size(HVexolar h, int* width, int* height);
VEXOLAR_API HRESULT Vexolar_put_eSize(HVexolar h, unsigned index);
VEXOLAR_API HRESULT Vexolar_get_eSize(HVexolar h, unsigned* index);
VEXOLAR_API HRESULT Vexolar_get_ResolutionNumber(HVexolar h);
VEXOLAR_API HRESULT Vexolar_get_Resolution(HVexolar h, unsigned index, int* width, int* height);
VEXOLAR_API HRESULT Vexolar_get_ResolutionRatio(HVexolar h, unsigned index, int* numerator, int* denominator);
VEXOLAR_API HRESULT Vexolar_get_StillResolutionNumber(HVexolar h);
VEXOLAR_API HRESULT Vexolar_get_StillResolution(HVexolar h, unsigned index, int* width, int* height);
VEXOLAR_API HRESULT Vexolar_put_Roi(HVexolar h, unsigned x, unsigned y, unsigned width, unsigned height);
VEXOLAR_API HRESULT Vexolar_get_Roi(HVexolar h, unsigned* x, unsigned* y, unsigned* width, unsigned* height);
VEXOLAR_API HRESULT Vexolar_put_RoiMode(HVexolar h, int mode, int x, int y);
VEXOLAR_API HRESULT Vexolar_get_RoiMode(HVexolar h, int* mode, int* x, int* y);
VEXOLAR_API HRESULT Vexolar_get_FrameRate(HVexolar h, unsigned* frames, unsigned* milliseconds, unsigned* total);
VEXOLAR_API HRESULT Vexolar_get_Field(HVexolar h);
VEXOLAR_API HRESULT Vexolar_get_PixelSize(HVexolar h, unsigned index, float* x, float* y);

VEXOLAR_API HRESULT Vexolar_PullImageWithRowPitch(HVexolar h, void* buffer, int bits, int rowPitch, unsigned* width,
                                                  unsigned* height);
VEXOLAR_API HRESULT Vexolar_PullImage(HVexolar h, void* buffer, int bits, unsigned* width, unsigned* height);
VEXOLAR_API HRESULT Vexolar_PullStillImageWithRowPitch(HVexolar h, void* buffer, int bits, int rowPitch,
                                                       unsigned* width, unsigned* height);
VEXOLAR_API HRESULT Vexolar_PullStillImage(HVexolar h, void* buffer, int bits, unsigned* width, unsigned* height);
VEXOLAR_API HRESULT Vexolar_put_RealTime(HVexolar h, int realTime);
VEXOLAR_API HRESULT Vexolar_get_RealTime(HVexolar h, int* realTime);

VEXOLAR_API HRESULT Vexolar_LevelRangeAuto(HVexolar h);
VEXOLAR_API HRESULT Vexolar_GetHistogram(HVexolar h, VexolarHistogramCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_put_ExpoCallback(HVexolar h, VexolarExpoCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_put_ChromeCallback(HVexolar h, VexolarChromeCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_get_AutoExpoEnable(HVexolar h, int* enable);
VEXOLAR_API HRESULT Vexolar_put_AutoExpoEnable(HVexolar h, int enable);
VEXOLAR_API HRESULT Vexolar_get_AutoExpoTarget(HVexolar h, uint16_t* target);
VEXOLAR_API HRESULT Vexolar_put_AutoExpoTarget(HVexolar h, uint16_t target);
VEXOLAR_API HRESULT Vexolar_AwbInit(HVexolar h, VexolarWhiteBalanceCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_AwbOnePush(HVexolar h, VexolarTempTintCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_put_TempTintInit(HVexolar h, VexolarTempTintCallback fn, void* ctx);
VEXOLAR_API HRESULT Vexolar_put_VignetEnable(HVexolar h, int enable);
VEXOLAR_API HRESULT Vexolar_get_VignetEnable(HVexolar h, int* enable);
VEXOLAR_API HRESULT Vexolar_put_VignetAmountInt(HVexolar h, int amount);
VEXOLAR_API HRESULT Vexolar_get_VignetAmountInt(HVexolar h, int* amount);
VEXOLAR_API HRESULT Vexolar_put_VignetMidPointInt(HVexolar h, int mid);
VEXOLAR_API HRESULT Vexolar_get_VignetMidPointInt(HVexolar h, int* mid);
VEXOLAR_API HRESULT Vexolar_put_WhiteBalanceGain(HVexolar h, int gains[3]);
VEXOLAR_API HRESULT Vexolar_get_WhiteBalanceGain(HVexolar h, int gains[3]);
VEXOLAR_API HRESULT Vexolar_put_Hue(HVexolar h, int hue);
VEXOLAR_API HRESULT Vexolar_get_Hue(HVexolar h, int* hue);
VEXOLAR_API HRESULT Vexolar_put_Saturation(HVexolar h, int saturation);
VEXOLAR_API HRESULT Vexolar_get_Saturation(HVexolar h, int* saturation);
VEXOLAR_API HRESULT Vexolar_put_Brightness(HVexolar h, int brightness);
VEXOLAR_API HRESULT Vexolar_get_Brightness(HVexolar h, int* brightness);
VEXOLAR_API HRESULT Vexolar_get_ExpoTime(HVexolar h, uint32_t* us);
VEXOLAR_API HRESULT Vexolar_put_ExpoTime(HVexolar h, uint32_t us);
VEXOLAR_API HRESULT Vexolar_get_ExpoAGain(HVexolar h, uint16_t* percent);
VEXOLAR_API HRESULT Vexolar_put_ExpoAGain(HVexolar h, uint16_t percent);
VEXOLAR_API HRESULT Vexolar_put_LevelRange(HVexolar h, uint16_t low[4], uint16_t high[4]);
VEXOLAR_API HRESULT Vexolar_get_LevelRange(HVexolar h, uint16_t low[4], uint16_t high[4]);
VEXOLAR_API HRESULT Vexolar_get_Contrast(HVexolar h, int* contrast);
VEXOLAR_API HRESULT Vexolar_put_Contrast(HVexolar h, int contrast);
VEXOLAR_API HRESULT Vexolar_get_Gamma(HVexolar h, int* gamma);
VEXOLAR_API HRESULT Vexolar_put_Gamma(HVexolar h, int gamma);
VEXOLAR_API HRESULT Vexolar_get_Chrome(HVexolar h, int* grey);
VEXOLAR_API HRESULT Vexolar_put_Chrome(HVexolar h, int grey);
VEXOLAR_API HRESULT Vexolar_get_VFlip(HVexolar h, int* flip);
VEXOLAR_API HRESULT Vexolar_put_VFlip(HVexolar h, int flip);
VEXOLAR_API HRESULT Vexolar_get_HFlip(HVexolar h, int* flip);
VEXOLAR_API HRESULT Vexolar_put_HFlip(HVexolar h, int flip);
VEXOLAR_API HRESULT Vexolar_put_Speed(HVexolar h, uint16_t speed);
VEXOLAR_API HRESULT Vexolar_get_Speed(HVexolar h, uint16_t* speed);
VEXOLAR_API HRESULT Vexolar_get_MaxSpeed(HVexolar h);
VEXOLAR_API HRESULT Vexolar_put_HZ(HVexolar h, int hz);
VEXOLAR_API HRESULT Vexolar_get_HZ(HVexolar h, int* hz);
VEXOLAR_API HRESULT Vexolar_put_Mode(HVexolar h, int skip);
VEXOLAR_API HRESULT Vexolar_get_Mode(HVexolar h, int* skip);
VEXOLAR_API HRESULT Vexolar_get_ExpTimeRange(HVexolar h, uint32_t* minUs, uint32_t* maxUs, uint32_t* defUs);
VEXOLAR_API HRESULT Vexolar_get_ExpoAGainRange(HVexolar h, uint16_t* minGain, uint16_t* maxGain,
                                               uint16_t* defGain);
VEXOLAR_API HRESULT Vexolar_put_TempTint(HVexolar h, int temp, int tint);
VEXOLAR_API HRESULT Vexolar_get_TempTint(HVexolar h, int* temp, int* tint);
VEXOLAR_API HRESULT Vexolar_put_AWBAuxRect(HVexolar h, const RECT* rect);
VEXOLAR_API HRESULT Vexolar_get_AWBAuxRect(HVexolar h, RECT* rect);
VEXOLAR_API HRESULT Vexolar_put_AEAuxRect(HVexolar h, const RECT* rect);
VEXOLAR_API HRESULT Vexolar_get_AEAuxRect(HVexolar h, RECT* rect);
VEXOLAR_API HRESULT Vexolar_get_MonoMode(HVexolar h);
VEXOLAR_API HRESULT Vexolar_put_MaxAutoExpoTimeAGain(HVexolar h, uint32_t maxTime, uint16_t maxGain);
VEXOLAR_API HRESULT Vexolar_get_MaxBitDepth(HVexolar h);
VEXOLAR_API HRESULT Vexolar_get_Temperature(HVexolar h, int16_t* temperature);
VEXOLAR_API HRESULT Vexolar_put_Temperature(HVexolar h, int16_t temperature);
VEXOLAR_API HRESULT Vexolar_get_FanMaxSpeed(HVexolar h);
VEXOLAR_API HRESULT Vexolar_put_Option(HVexolar h, uint32_t option, int value);
VEXOLAR_API HRESULT Vexolar_get_Option(HVexolar h, uint32_t option, int* value);
VEXOLAR_API HRESULT Vexolar_put_ProcessMode(HVexolar h, int mode);
VEXOLAR_API HRESULT Vexolar_get_ProcessMode(HVexolar h, int* mode);
VEXOLAR_API HRESULT Vexolar_put_Negative(HVexolar h, int negative);
VEXOLAR_API HRESULT Vexolar_get_Negative(HVexolar h, int* negative);
VEXOLAR_API HRESULT Vexolar_put_Demosaic(HVexolar h, VexolarDemosaicCallback fn, void* ctx);

VEXOLAR_API HRESULT Vexolar_get_SerialNumber(HVexolar h, char serial[32]);
VEXOLAR_API HRESULT Vexolar_get_FwVersion(HVexolar h, char version[16]);
VEXOLAR_API HRESULT Vexolar_get_HwVersion(HVexolar h, char version[16]);
VEXOLAR_API HRESULT Vexolar_get_ProductionDate(HVexolar h, char* date);
VEXOLAR_API HRESULT Vexolar_get_FpgaVersion(HVexolar h, char version[16]);
VEXOLAR_API HRESULT Vexolar_get_RawFormat(HVexolar h, uint32_t* fourcc, uint32_t* bits);
VEXOLAR_API HRESULT Vexolar_read_EEPROM(HVexolar h, uint32_t address, uint8_t* buffer, uint32_t length);
VEXOLAR_API HRESULT Vexolar_write_EEPROM(HVexolar h, uint32_t address, const uint8_t* buffer, uint32_t length);
VEXOLAR_API HRESULT Vexolar_read_UART(HVexolar h, uint8_t* buffer, uint32_t length);
VEXOLAR_API HRESULT Vexolar_write_UART(HVexolar h, const uint8_t* buffer, uint32_t length);
VEXOLAR_API HRESULT Vexolar_put_LEDState(HVexolar h, uint16_t led, uint16_t state, uint16_t period);
VEXOLAR_API HRESULT Vexolar_ST4PlusGuide(HVexolar h, uint32_t direction, uint32_t duration);
VEXOLAR_API HRESULT Vexolar_ST4PlusGuideState(HVexolar h);

// Debug lines ("vexolar: ...") go to stderr while the switch is on.
VEXOLAR_API HRESULT Vexolar_put_Dbgview(int on);
VEXOLAR_API HRESULT Vexolar_get_Dbgview(int* on);

// OpenCL and the stand-alone conversions.
VEXOLAR_API HRESULT Vexolar_InitOcl();
VEXOLAR_API void Vexolar_deBayer(uint32_t fourcc, int width, int height, const void* input, void* output,
                                 uint8_t bits);
VEXOLAR_API double Vexolar_calc_ClarityFactor(const void* image, int bits, unsigned width, unsigned height);

// Stand-alone ST4 guide connection.
VEXOLAR_API int DllST4Connect(int connect);
VEXOLAR_API int DllST4PlusGuide(uint32_t direction, uint32_t duration);
VEXOLAR_API int DllST4PlusGuideState();

}  // extern "C"
