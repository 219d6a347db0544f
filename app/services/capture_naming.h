#pragma once
// Names of captures, quick saves and batch saves of untitled images, made
// without asking the user: a folder, an optional date subfolder, a title
// prefix, a base name from the capture time or a running number and an
// extension, made unique by a counter in parentheses. Also the small numeric
// helpers of scales and rulers (magnification pixel size, printer scaling,
// scale-bar step, ruler step). No wx here.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/pixstore/pixstore.h"

class AppProfile;

// The naming settings of the application object and its running number.
struct CaptureNamingSettings {
  bool astronomy = false;
  std::string quickSaveTitle;       // titleext/title, may be empty
  std::string quickSaveExt = "jpg"; // titleext/ext, without the dot
  int32_t filenameFormat = 4;       // 0..3 capture time, 4 running number
  uint32_t dateSubdir = 0;          // microscopy: 0 none, 1 "%Y%m%d", 2 "%Y/%m/%d"
  // Astronomy: appends the capture subfolder of the Autoastro/Subdir mode to
  // the folder and returns it. Null leaves the folder as it is.
  std::function<std::string(const std::string& folder)> appendCaptureSubdir;
  // Today's date for the date subfolder (tests fix it); null: the clock.
  std::function<std::time_t()> now;
  uint32_t runningNumber = 0;  // incremented before each use without a given number
};

// The one process-wide naming state (the application object fills it at
// start-up and the preference pages change it).
CaptureNamingSettings& TheCaptureNaming();

// Places the nine bytes of a per-format option set where ImageOptions keeps
// them, and reads them back.
void PutOptionSet(ImageOptions* options, const ImageOptionSet& set);
ImageOptionSet GetOptionSet(const ImageOptions& options);

// Makes a free file name in `folder` (created with its missing parents) and
// fills the options' format id and the format's default option set. 1 when
// a name was made, 0 for an empty folder or a time that cannot be
// formatted. `number` 0 takes the running number (format 4).
int MakeCaptureFileName(std::string* path, const std::string& folder, std::time_t time, int32_t ownFormat,
                        int32_t raw, uint32_t number, ImageOptions* options,
                        CaptureNamingSettings& settings = TheCaptureNaming());

// Saves through the image-file library; nonzero on success. No image, or an
// exception while saving, gives 0. `busy` (may be null) is called with true
// before and false after a save of more than 5,242,880 pixels, for the wait
// cursor.
int SaveImageFile(const std::string& path, const PackedDib* image, ImageOptions* options,
                  const std::function<void(bool)>& busy = nullptr);

// The capture record of a grabbed frame as the capture code hands it over:
// its first byte set means the rest is valid.
struct CaptureRecordBytes {
  uint8_t present = 0;
  uint8_t flags = 0;
  int32_t value1 = 0;  // exposure numerator
  int32_t value2 = 0;  // exposure denominator
  char text1[24] = {};  // capture time
  char text2[32] = {};  // camera model
};

// Saves a grabbed frame under a new capture name in `folder` (current time,
// no own-format or raw flag, running number). The result of SaveImageFile,
// or 0 when there is no image or no name could be made. The path written is
// returned in `written` when given.
int SaveFrameWithCaptureName(const PackedDib* image, const CaptureRecordBytes* record, const std::string& folder,
                             std::string* written = nullptr,
                             CaptureNamingSettings& settings = TheCaptureNaming());

// The folder captures of a profile section go to: <section>/Path with
// trailing white space removed, created when missing; when that value is
// empty, the user's documents folder followed by `appFolder` (created); when
// no documents folder can be made, the current directory. Never empty.
std::string GetCaptureBaseDirectory(const AppProfile& profile, const std::string& section,
                                    const std::string& appFolder);

// Stores the folder captures of a profile section go to (<section>/Path)
// and then tells every listener, so that what shows that folder (a button's
// tooltip) follows it. False when the store refused the value; nobody is
// told then.
bool WriteCaptureBaseDirectory(const AppProfile& profile, const std::string& section, const std::string& folder);
// Listeners of WriteCaptureBaseDirectory, called on the writer's thread with
// the section written. The id returned removes the listener again.
int AddCaptureBaseListener(std::function<void(const std::string& section)> listener);
void RemoveCaptureBaseListener(int id);

// ---------------------------------------------------------------- scales
struct MagnificationSlot {
  std::string name;  // empty: the slot is not in use
  double value = 0;  // pixel size
};
// The current entry's value, times b / a when both are non-zero; 0 when the
// index is outside 0..1023 or the slot is not in use.
double GetMagnificationScale(const std::vector<MagnificationSlot>& table, int32_t current, int32_t a, int32_t b);
// Scales a font (height, width) from the screen's dots per inch to the printer's.
void ScaleToPrinterDpi(int32_t pair[2], int printerDpiX, int printerDpiY, int screenDpiX, int screenDpiY);
// The scale bar's and the rulers' steps are rulers::NiceScaleStep and
// rulers::RulerPixelStep (app/view/engine/ruler_scale.h).
