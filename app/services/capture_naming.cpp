/*
 * Turns a folder, a time and the naming settings into an unused file name, saves frames under it,
 * and keeps the capture base folder of a profile section. SaveFrameWithCaptureName has
 * MakeCaptureFileName choose the path and fill the options, adds the capture record to them and
 * passes both to SaveImageFile. The naming settings are shared by default and carry the running
 * number, which rises as names are made; they have no lock. The listeners told of a new base
 * folder sit behind a mutex of their own.
 */
#include "app/services/capture_naming.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "app/services/app_documents.h"
#include "app/services/app_profile.h"
#include "app/services/app_settings.h"
#include "platform/paths/paths.h"
#include "platform/win/win_types.h"

namespace fs = std::filesystem;

CaptureNamingSettings& TheCaptureNaming() {
  static CaptureNamingSettings settings;
  return settings;
}

// Ten bytes go to offsets 4 to 9 and 11 to 14, for example s[6] to o[11]; offset 10 is stepped
// over and keeps its value. GetOptionSet holds the same table, and the two must change together or
// a round trip would move values.
void PutOptionSet(ImageOptions* options, const ImageOptionSet& set) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(&set);
  uint8_t* o = reinterpret_cast<uint8_t*>(options);
  static constexpr size_t kPlace[10] = {4, 5, 6, 7, 8, 9, 11, 12, 13, 14};
  for (size_t i = 0; i < 10; ++i) o[kPlace[i]] = s[i];
}

ImageOptionSet GetOptionSet(const ImageOptions& options) {
  ImageOptionSet set{};
  const uint8_t* o = reinterpret_cast<const uint8_t*>(&options);
  uint8_t* s = reinterpret_cast<uint8_t*>(&set);
  static constexpr size_t kPlace[10] = {4, 5, 6, 7, 8, 9, 11, 12, 13, 14};
  for (size_t i = 0; i < 10; ++i) s[i] = o[kPlace[i]];
  return set;
}

namespace {

bool FormatLocal(std::time_t t, const char* format, std::string* out) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return false;
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  if (n == 0) return false;
  out->assign(buf, n);
  return true;
}

// A title is a prefix of a file name: a folder separator in it would put
// the file somewhere else, so it becomes '_'.
std::string SafeTitle(const std::string& title) {
  std::string s = title;
  for (char& c : s)
    if (c == '/' || c == '\0') c = '_';
  return s;
}

bool Exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::path(p), ec);
}

}  // namespace

// Builds the name as folder, title, base and extension, with nothing put between title and base.
// With folder /p, title a, extension jpg, format 4, no date subfolder and the running number at 6,
// the result is /p/a0007.jpg, or /p/a0007(2).jpg if that exists. On failure path and options stay
// untouched.
int MakeCaptureFileName(std::string* path, const std::string& folderIn, std::time_t time, int32_t ownFormat,
                        int32_t raw, uint32_t number, ImageOptions* options, CaptureNamingSettings& settings) {
  if (!path || folderIn.empty()) return 0;
  std::string folder = folderIn;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  if (settings.astronomy) {
    if (settings.appendCaptureSubdir) folder = settings.appendCaptureSubdir(folder);
  } else if (settings.dateSubdir == 1 || settings.dateSubdir == 2) {
    std::string sub;
    // The subfolder follows today's date, not the capture time in the name, so an older image
    // saved today goes into today's folder.
    const std::time_t today = settings.now ? settings.now() : std::time(nullptr);
    if (FormatLocal(today, settings.dateSubdir == 1 ? "%Y%m%d" : "%Y/%m/%d", &sub)) folder += "/" + sub;
  }
  {
    // A folder that cannot be made still gives a name: the save reports it.
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
  }

  std::string base;
  if (settings.filenameFormat == 4) {
    if (number == 0) number = ++settings.runningNumber;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u", number);
    base = buf;
  } else {
    static const char* const kFormats[4] = {"%y%m%d%H%M%S", "%Y%m%d%H%M%S", "%y-%m-%d-%H-%M-%S",
                                           "%Y-%m-%d-%H-%M-%S"};
    const int f = settings.filenameFormat >= 0 && settings.filenameFormat <= 3 ? settings.filenameFormat : 0;
    if (!FormatLocal(time, kFormats[f], &base)) return 0;
  }

  std::string ext;
  if (raw)
    ext = settings.astronomy ? "fit" : "dng";
  else if (ownFormat)
    ext = "zvq";
  else
    ext = settings.quickSaveExt.empty() ? "jpg" : settings.quickSaveExt;

  const std::string stem = folder + "/" + SafeTitle(settings.quickSaveTitle) + base;
  std::string candidate = stem + "." + ext;
  // Bounded: a folder holding every candidate gives no name rather than a hang.
  for (int n = 2; Exists(candidate); ++n) {
    if (n > 1000000) return 0;
    candidate = stem + "(" + std::to_string(n) + ")." + ext;
  }
  *path = candidate;

  if (options) {
    // The format must be known first, as the default option set is looked up by it.
    options->formatId = FindFormatByExtension(LowerExtension(candidate));
    PutOptionSet(options, iopt_get_default(options->formatId));
  }
  return 1;
}

int SaveImageFile(const std::string& path, const PackedDib* image, ImageOptions* options,
                  const std::function<void(bool)>& busy) {
  if (!image) return 0;
  // Widened before multiplying so that large sizes do not overflow; the absolute value is needed
  // because a top-down bitmap has a negative height. 2560 x 2048 is exactly the limit and does not
  // count as slow.
  const int64_t pixels = std::llabs(int64_t(image->biWidth) * int64_t(image->biHeight));
  const bool slow = pixels > 5242880 && busy;
  if (slow) busy(true);
  int result = 0;
  // Catching everything here makes sure that busy(false) follows busy(true) when the save throws.
  try {
    ImageOptions scratch{};
    result = Pixstore_Save(path.c_str(), image, options ? options : &scratch);
  } catch (...) {
    result = 0;
  }
  if (slow) busy(false);
  return result;
}

int SaveFrameWithCaptureName(const PackedDib* image, const CaptureRecordBytes* record, const std::string& folder,
                             std::string* written, CaptureNamingSettings& settings) {
  if (!image) return 0;
  ImageOptions options{};
  std::string path;
  if (!MakeCaptureFileName(&path, folder, std::time(nullptr), 0, 0, 0, &options, settings)) return 0;
  if (record && record->present) {
    options.capturePresent = record->present;
    options.captureBytes[0] = record->flags;
    options.exposureNumerator = record->value1;
    options.exposureDenominator = record->value2;
    // The size copied is that of the destination, so the option fields must not grow beyond the
    // record's 24 and 32 bytes. The last byte is zeroed because the record's text may fill its
    // field.
    std::memcpy(options.captureTime, record->text1, sizeof options.captureTime);
    options.captureTime[sizeof options.captureTime - 1] = 0;
    std::memcpy(options.cameraModel, record->text2, sizeof options.cameraModel);
    options.cameraModel[sizeof options.cameraModel - 1] = 0;
  }
  // Set before the save, so the path is given even when saving fails.
  if (written) *written = path;
  return SaveImageFile(path, image, &options);
}

// ---------------------------------------------------------------- scales

double GetMagnificationScale(const std::vector<MagnificationSlot>& table, int32_t current, int32_t a, int32_t b) {
  if (current < 0 || current > 1023 || size_t(current) >= table.size()) return 0;
  const MagnificationSlot& slot = table[size_t(current)];
  if (slot.name.empty()) return 0;
  if (a != 0 && b != 0) return slot.value * b / a;
  return slot.value;
}

// pair holds the height first, so that one takes the vertical resolution: 12 from 96 to 600 dots
// per inch becomes 75. A screen value of 0 or less leaves its number unscaled.
void ScaleToPrinterDpi(int32_t pair[2], int printerDpiX, int printerDpiY, int screenDpiX, int screenDpiY) {
  if (screenDpiY > 0) pair[0] = MulDiv(pair[0], printerDpiY, screenDpiY);
  if (screenDpiX > 0) pair[1] = MulDiv(pair[1], printerDpiX, screenDpiX);
}

std::string GetCaptureBaseDirectory(const AppProfile& profile, const std::string& section,
                                    const std::string& appFolder) {
  // Blanks on either side are no part of a folder: a leading one would make
  // the path relative to the working directory.
  const std::string folder = TrimBlanks(profile.GetString(section, "Path", ""));
  std::error_code ec;
  if (!folder.empty()) {
    // A folder that is set is returned even if it cannot be made; the fallbacks serve only an
    // empty setting.
    std::filesystem::create_directories(folder, ec);
    return folder;
  }
  const std::filesystem::path documents = paths::DocumentsDir();
  if (!documents.empty()) {
    const std::filesystem::path base = documents / (appFolder.empty() ? std::string("Corvalux") : appFolder);
    std::filesystem::create_directories(base, ec);
    if (std::filesystem::is_directory(base, ec)) return base.string();
  }
  const std::filesystem::path current = std::filesystem::current_path(ec);
  return ec ? std::string(".") : current.string();
}

namespace {

// The lock guards both the counter and the list. Ids start at 1, as the counter is raised before
// use.
struct CaptureBaseListeners {
  std::mutex lock;
  int nextId = 0;
  std::vector<std::pair<int, std::function<void(const std::string&)>>> list;
};

CaptureBaseListeners& BaseListeners() {
  static CaptureBaseListeners listeners;
  return listeners;
}

}  // namespace

bool WriteCaptureBaseDirectory(const AppProfile& profile, const std::string& section, const std::string& folder) {
  if (!profile.WriteString(section, "Path", folder)) return false;
  // Called outside the lock: a listener may add or remove listeners.
  std::vector<std::function<void(const std::string&)>> calls;
  {
    CaptureBaseListeners& l = BaseListeners();
    std::lock_guard<std::mutex> hold(l.lock);
    for (const auto& entry : l.list) calls.push_back(entry.second);
  }
  // These are copies, so a listener removed by an earlier call in this round is still called.
  for (const auto& call : calls) call(section);
  return true;
}

int AddCaptureBaseListener(std::function<void(const std::string& section)> listener) {
  CaptureBaseListeners& l = BaseListeners();
  std::lock_guard<std::mutex> hold(l.lock);
  const int id = ++l.nextId;
  l.list.emplace_back(id, std::move(listener));
  return id;
}

void RemoveCaptureBaseListener(int id) {
  CaptureBaseListeners& l = BaseListeners();
  std::lock_guard<std::mutex> hold(l.lock);
  std::erase_if(l.list, [id](const auto& entry) { return entry.first == id; });
}

