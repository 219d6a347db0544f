#pragma once
// Reading any supported file into a view's image and writing it back: the
// save options every save carries, the capture data of a grabbed frame, the
// open dispatch by edition and file name (own format, FITS, SER first frame,
// the image-file library), the save core that picks the writer by file name,
// and the rules of the Save As dialog's filter list and file types. No wx
// here: messages and dialogs come in through callbacks.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/services/path_pattern.h"
#include "app/view/engine/ser_file.h"
#include "platform/pixstore/pixstore.h"

// The record handed to every save of an image and held by each view.
struct SaveOptions {
  ImageOptions image{};           // format id, per-format settings, capture data, error text
  int32_t ownFormatVariant = 0;   // own format: 0 plain, 1 bzip2, 2 JPEG payload
  int32_t ownFormatQuality = 75;  // JPEG quality of variant 2
  int32_t keepResolution = 0;     // 1 keeps biX/biYPelsPerMeter in library files
  double resolution = 0;          // pixels per metre of a grabbed live frame
  float pixelSizeX = 0;           // micrometres
  float pixelSizeY = 0;
  int32_t binning = 0;
};

// The capture data of a grabbed live frame.
struct CaptureInfo {
  uint8_t present = 0;
  int32_t exposureNumerator = 0;  // exposure in seconds = numerator / denominator
  int32_t exposureDenominator = 0;
  int32_t binning = 0;
  float pixelSizeX = 0;  // micrometres
  float pixelSizeY = 0;
  char captureTime[24] = {};  // "%Y:%m:%d %H:%M:%S"
  char cameraModel[32] = {};
};

// Copies the capture data into the options when its present flag is set.
void CopyCaptureInfo(SaveOptions* options, const CaptureInfo* info);
// Copies the capture data a record carries (present flag, exposure, time,
// model, pixel sizes, binning) into `options` when the record is marked
// present; everything else in `options` keeps its value.
void CopyCaptureRecord(SaveOptions* options, const SaveOptions* record);

// The format id the image-file library gives to files it only reads; such
// images are never saved back and get no proposed name.
inline constexpr int32_t kReadOnlyFormatId = 17;
// The format id the Save As dialog reports for the own format.
inline constexpr int32_t kOwnFormatId = 64;

// ---------------------------------------------------------------- open
enum class OpenedKind { kNone, kSer, kFits, kZvq, kLibrary };

struct OpenedImage {
  int result = 0;                 // 1 an image was read
  OpenedKind kind = OpenedKind::kNone;
  PackedDib* image = nullptr;     // malloc'd; the caller takes it over
  SaveOptions captureInfo;        // the library's format id and capture data
  bool noLayers = false;          // the file holds no layers (flag value 4)
  std::vector<uint8_t> layerBlob; // own format: the checked layer block, when valid
  // Own format: the message for a layer block the file holds but that
  // cannot be read ("ids_layerdll_errordata" damaged or cut short,
  // "ids_layerdll_errorfile" of no known version), or empty. The picture
  // opens all the same; its layers are lost.
  std::string layerErrorKey;
  int32_t ownFormatVariant = 0;   // own format: the variant found
  SerReader ser;                  // SER: the open file (the caller closes it)
  std::string errorKey;           // translation key of the failure, or empty
  std::string errorText;          // the reader's own text of the failure, or empty
  OpenedImage() = default;
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;
  ~OpenedImage();
  PackedDib* TakeImage();
};

// Reads `path` as the edition dispatches it: astronomy "*.ser" (first frame)
// and "*.fit"/"*.fits" (FITS, else on to the library), microscopy "*.zvq";
// every other name through the image-file library. Only a regular file
// within the size cap reaches a reader (CheckImagePath). A failure leaves no
// image and gives its reason by key or by the reader's text (both may be
// empty when the reader has none: the message then only names the file).
void OpenImageForView(const std::string& path, bool astronomy, OpenedImage* out);

// ---------------------------------------------------------------- save
inline constexpr int kSaveFailed = 0;
inline constexpr int kSaveImage = 2;
inline constexpr int kSaveImageAndLayers = 3;
inline constexpr int kSaveReselect = 4;
inline constexpr int kSaveCancelled = 8;

// What the save core asks of its caller.
struct SaveCoreContext {
  bool astronomy = false;
  std::span<const uint8_t> layerBlob;  // the layer block for the own format (may be empty)
  int32_t shapeCount = 0;              // shapes of the layer document
  bool remindNotOwnFormat = true;      // profile Settings/RemindSaveNotSft
  // The reminder that the chosen format loses the layers: 1 Continue,
  // 2 Cancel, 3 Reselect.
  std::function<int()> runReminder;
  // Shows a failure: the text's key and its arguments (the path, and the
  // library's error text for "ids_corvalux_savefilefail1").
  std::function<void(const char* key, const std::vector<std::string>& args)> showError;
  std::function<void(bool)> busy;  // wait cursor around long library saves
};

// Sets biClrUsed to 2, 16 or 256 for 1, 4 or 8 bits when it is 0.
void CompleteColourCount(PackedDib* image);

// Writes the image by file name: "*.zvq" own format (3), "*.fits" (and
// "*.fit" in the astronomy edition) FITS (2), else the image-file library
// (2) after the reminder. 0 failed (one message shown), 4 Reselect, 8 Cancel.
int SaveImageCore(const std::string& path, PackedDib* image, SaveOptions* options, const SaveCoreContext& ctx);

// ---------------------------------------------------------------- save dialog rules
struct SaveFilter {
  std::string description;  // "JPEG (*.jpg;*.jpeg)"
  std::string patterns;     // "*.jpg;*.jpeg"
};
struct SaveFilterList {
  std::vector<SaveFilter> filters;  // every entry, "all files" last
  int32_t count = 0;                // the counted entries (all but "all files")
  // The wildcard text of a file dialog: "desc|patterns|desc|patterns...".
  std::string Wildcard() const;
};
// The filters of the formats that can hold `image` (library ids 0..17),
// then the own format (microscopy "ZVQ (*.zvq)", astronomy "FITS
// (*.fit;*.fits)"), then "all supported" and "all files".
SaveFilterList BuildSaveFilterList(const PackedDib* image, bool astronomy, const std::string& allSupportedText,
                                   const std::string& allFilesText);

// 1 when `extension` is one of the ';'-separated patterns (the text after
// each pattern's first '.', case ignored; an empty pattern matches too).
int ExtensionInFilter(const std::string& extension, const std::string& patterns);
// The upper-cased pattern list of each of the first `count` filters.
std::vector<std::string> PrepareFilterPatterns(const SaveFilterList& list);
// The 1-based filter index for a proposed name (by its extension), or for
// the default extension (else `lastSaveExtension`) when the name is empty.
int SelectDefaultFilter(const std::vector<std::string>& patterns, const std::string& proposedName,
                        const std::string& defaultExtension, const std::string& lastSaveExtension);
// The format id of a 1-based filter index: 64 for the own format, the
// library's id of its first extension, 0 when unknown or out of range.
int32_t SelectedFormatOfFilter(const std::vector<std::string>& patterns, int filterIndex);
// The file name after a change of file type: a name whose extension is not
// among the filter's patterns gets the filter's first extension.
std::string FileNameForType(const std::string& fieldText, const std::vector<std::string>& patterns,
                            int filterIndex);
// The name and file type a confirmed Save As ends with, so that a file's
// content always matches its name: an extension that a counted filter holds
// decides the type (the first filter holding it, not a list of several
// formats); any other name gets the chosen filter's first extension. A
// chosen filter without a concrete extension leaves such a name alone.
struct SaveNameChoice {
  std::string path;
  int filterIndex = 1;
};
SaveNameChoice ReconcileSaveName(const std::string& path, const std::vector<std::string>& patterns, int filterIndex);
// The first extension of a filter, lower-cased, without the dot ("" when none).
std::string FirstExtensionOfFilter(const std::vector<std::string>& patterns, int filterIndex);
// Extension of a chosen path for titleext/save: after the last '.' when that
// is not the first character, lower-cased; "" otherwise.
std::string SaveExtensionToRemember(const std::string& path);
