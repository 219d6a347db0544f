#pragma once
// pixstore: the image-file library. Reads and writes BMP (with 1/4/8-bit
// palettes), JPEG, PNG, TIFF (8 and 16 bits, palette, grey), WebP, JPEG 2000
// and PNM, and keeps per-format save options in the settings store.
//
// Images cross the interface as packed DIBs that the library allocates; the
// caller copies what it needs and gives each one back with Pixstore_Free.
// Every image leaves the library normalised: a 40-byte BITMAPINFOHEADER,
// indexed images with their full 2/16/256-entry colour table (8-bit grey
// files get a grey ramp), rows bottom-up, 24-bit B,G,R, and 48-bit images
// (16-bit B,G,R samples) for files with 16-bit samples. biXPelsPerMeter and
// biYPelsPerMeter carry the file's resolution where the format has one.
//
// Paths are UTF-8. "Wide" text in the records is UTF-16 (char16_t). Records
// keep the layout the application relies on; the pointers in them are 8 bytes
// as on every 64-bit target, which is what that layout was laid out for.
// No wx here: the options dialog lives in its own source file behind
// iopt_Dlg, and the parent it takes is an opaque wxWindow pointer.
#include <cstddef>
#include <cstdint>

#include "platform/win/dib.h"

#if defined(__GNUC__)
#define PIXSTORE_API __attribute__((visibility("default")))
#else
#define PIXSTORE_API
#endif

// Format ids. 0 lets the file name's extension decide when saving; open
// detects the format from the file's content.
enum : int32_t {
  kPixstoreAuto = 0,
  kPixstoreBmp = 1,
  kPixstoreJpeg = 2,
  kPixstorePng = 3,
  kPixstoreTiff = 4,
  kPixstoreWebp = 5,
  kPixstoreJp2 = 6,
  kPixstorePnm = 7,
};

// One entry of the extension table: extension without the dot, format id.
struct PixstoreExtFmt {
  const char16_t* extension;  // null ends the table
  int32_t id;
  int32_t reserved;
};
static_assert(sizeof(PixstoreExtFmt) == 16);
static_assert(offsetof(PixstoreExtFmt, id) == 8);

// Capability bits of PixstoreFmtInfo.
constexpr uint8_t kPixstoreCapWrite = 0x80;      // caps: the library writes this format
constexpr uint32_t kPixstoreFlagColour = 0x10;   // flags: it holds full-colour (24-bit) images

#pragma pack(push, 1)
struct PixstoreFmtInfo {
  int32_t id;                   // 0 ends the table
  const char16_t* extension;    // default extension, no dot
  const char16_t* description;  // e.g. u"Joint Photographic Experts Group"
  const char16_t* name;         // short name used in filters and the format table, e.g. u"JPEG"
  uint8_t caps;                 // kPixstoreCapWrite
  uint8_t reserved[3];
  uint32_t flags;               // kPixstoreFlagColour
};
#pragma pack(pop)
static_assert(sizeof(PixstoreFmtInfo) == 36);
static_assert(offsetof(PixstoreFmtInfo, extension) == 4);
static_assert(offsetof(PixstoreFmtInfo, description) == 12);
static_assert(offsetof(PixstoreFmtInfo, name) == 20);
static_assert(offsetof(PixstoreFmtInfo, caps) == 28);
static_assert(offsetof(PixstoreFmtInfo, flags) == 32);

// The per-format save options as the option store keeps them and
// iopt_get_default / iopt_Dlg hand them out. Callers place bytes 0-3 at
// ImageOptions offset 4 and bytes 4-9 at offsets 8, 9, 11, 12, 13, 14.
struct ImageOptionSet {
  uint8_t tiffCompression;  // 0 none, 1 LZW, 2 Deflate
  uint8_t pngLevel;         // zlib level 0-9
  uint8_t webpQuality;      // 1-100; 101 lossless
  uint8_t jp2Quality;       // 1-100 (100 = lossless)
  uint8_t reserved4;
  uint8_t reserved5;
  uint8_t jpegQuality;      // 0-100
  uint8_t reserved7[5];
};
static_assert(sizeof(ImageOptionSet) == 12);
static_assert(offsetof(ImageOptionSet, jpegQuality) == 6);

// The 608-byte options record of every open and save; callers zero it.
// When every option byte of a save is 0 the stored defaults of the format
// (iopt_get_default) are used instead, so a zeroed record saves sensibly.
struct ImageOptions {
  int32_t formatId;            // 0: in for save (0 = by extension), out for open
  uint8_t tiffCompression;     // 4   set byte 0
  uint8_t pngLevel;            // 5   set byte 1
  uint8_t webpQuality;         // 6   set byte 2
  uint8_t jp2Quality;          // 7   set byte 3
  uint8_t setByte4;            // 8
  uint8_t setByte5;            // 9
  uint8_t preview;             // 10  1 for preview and thumbnail reads
  uint8_t jpegQuality;         // 11  set byte 6
  uint8_t setByte7;            // 12
  uint8_t setByte8;            // 13
  uint8_t setByte9;            // 14
  uint8_t reserved15[13];
  uint8_t capturePresent;      // 28  capture data below is valid
  uint8_t captureBytes[3];     // 29-31, carried through as they are
  int32_t exposureNumerator;   // 32  exposure in seconds = numerator / denominator
  int32_t exposureDenominator; // 36
  char captureTime[24];        // 40  "%Y:%m:%d %H:%M:%S"
  char cameraModel[32];        // 64
  char16_t errorText[256];     // 96  why the last call failed, empty on success
};
static_assert(sizeof(ImageOptions) == 608);
static_assert(offsetof(ImageOptions, tiffCompression) == 4);
static_assert(offsetof(ImageOptions, setByte4) == 8);
static_assert(offsetof(ImageOptions, preview) == 10);
static_assert(offsetof(ImageOptions, jpegQuality) == 11);
static_assert(offsetof(ImageOptions, setByte9) == 14);
static_assert(offsetof(ImageOptions, capturePresent) == 28);
static_assert(offsetof(ImageOptions, exposureNumerator) == 32);
static_assert(offsetof(ImageOptions, exposureDenominator) == 36);
static_assert(offsetof(ImageOptions, captureTime) == 40);
static_assert(offsetof(ImageOptions, cameraModel) == 64);
static_assert(offsetof(ImageOptions, errorText) == 96);

// The value of HKEY_CURRENT_USER, the only root the option store accepts.
constexpr uintptr_t kPixstoreCurrentUser = 0x80000001u;

extern "C" {

// Reads a file; null on failure with the reason in options->errorText.
// Fills the format id and, where the file carries them, the capture data.
PIXSTORE_API PackedDib* Pixstore_Open(const char* path, ImageOptions* options);
// The same from a block in memory (the format is detected from the content).
PIXSTORE_API PackedDib* Pixstore_OpenMemory(const void* data, size_t size, ImageOptions* options);
// Writes an image (normalised packed DIB) in the format of options->formatId,
// or of the path's extension when that is 0. The file is written beside the
// target and renamed over it, so a failure leaves an old file untouched.
// Nonzero on success; on failure the reason is in options->errorText.
PIXSTORE_API int Pixstore_Save(const char* path, const PackedDib* image, ImageOptions* options);
// Nonzero when the format of options->formatId can hold the image.
PIXSTORE_API int Pixstore_CanSave(const PackedDib* image, const ImageOptions* options);
// Frees an image returned by Pixstore_Open / Pixstore_OpenMemory (null is fine).
PIXSTORE_API void Pixstore_Free(PackedDib* image);

// Extension table, ended by a null extension.
PIXSTORE_API const PixstoreExtFmt* Pixstore_ExtFmt(void);
// Format id of the path's extension (case ignored); 0 when none matches.
PIXSTORE_API int32_t Pixstore_GetExtFmt(const char* path);
// Format records, ended by id 0; one record, or null for an unknown id.
PIXSTORE_API const PixstoreFmtInfo* Pixstore_FmtInfo(void);
PIXSTORE_API const PixstoreFmtInfo* Pixstore_GetFmtInfo(int32_t id);

// Option store: opened at start-up under
// Software\<company>\<application>\pixstore of the user's settings, closed
// at exit. Before iopt_init (or after iopt_fini) the built-in defaults apply.
PIXSTORE_API int iopt_init(uintptr_t root, const char* company, const char* application);
PIXSTORE_API void iopt_fini(void);
// Nonzero when the format has an options dialog.
PIXSTORE_API int iopt_bDlg(int32_t id);
// Shows the format's options dialog over `parent` (a wxWindow*, may be null)
// and returns the chosen set; with `persist` the set also becomes the stored
// default. Cancel, a format without options or no display returns the
// current default set.
PIXSTORE_API ImageOptionSet iopt_Dlg(int32_t id, void* parent, int persist);
// The stored default set of a format (built-in defaults when none is stored).
PIXSTORE_API ImageOptionSet iopt_get_default(int32_t id);

}  // extern "C"
