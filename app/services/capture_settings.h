#pragma once
// Where captures and recordings go and what they are called: the capture
// settings the application keeps for the run, the name-format and folder
// tables, the sample name the naming dialogs show, and the next record
// file name. Every text the user or the profile gives that ends up in a
// path (prefix, target, renamed recording) is made one safe path
// component first. No wx here.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AppSettings;
class AppProfile;

struct CaptureSettings {
  bool astronomy = false;
  // Stills: titleext/title, titleext/ext, Auto/filenameFormat, Auto/Subdir.
  std::string prefix;
  std::string type = "jpg";
  int32_t nameFormat = 4;
  uint32_t subdirKind = 0;  // 0..2
  int32_t quickSaveRename = 0;
  int32_t sequenceMode = 0;  // 1: sequence images are saved to disk
  // Recordings (astronomy edition), section Record.
  std::string recordPath;  // empty: the default folder on first use
  std::string recordPrefix;
  int32_t recordNameFormat = 4;
  int32_t recordContainer = 0;  // 0 SER, 1 AVI
  int32_t recordRename = 0;
  int32_t timeLimitOn = 0;
  int32_t frameLimitOn = 0;
  int32_t timeLimit = 60;     // 1..36000 seconds
  int32_t frameLimit = 1000;  // 1..1000000
  uint32_t recordSubdir = 6;  // 0..7
  uint32_t recordCounter = 0;  // last number given; only grows during the run
  // Astronomy stills, section Autoastro.
  std::string astroPath;
  int32_t everyFrame = 0;
  int32_t totalOn = 1;
  int32_t total = 100;
  int32_t interval = 6;
  uint32_t astroSubdir = 6;  // 0..7
  std::string target = "NA";  // Settings/Target; "NA" means none
};

// The one set of the run (the application fills it at start-up).
CaptureSettings& TheCaptureSettings();
// Makes `settings` the run's set and passes its still naming (prefix,
// type, name format, subfolder) on to the capture-name builder.
void InstallCaptureSettings(const CaptureSettings& settings);
// Passes the run's still naming on again after a dialog changed it.
void SyncCaptureNaming();
// The capture part of the start-up settings, with the two base paths
// (trimmed) from the profile.
CaptureSettings CaptureSettingsFrom(const AppSettings& settings, const AppProfile& profile, bool astronomy);

// One file or folder name made from free text: blanks at both ends
// removed, folder separators and control characters replaced by '_', "."
// and ".." replaced by "_", cut to 200 bytes on a character boundary.
// Empty text stays empty.
std::string SafePathComponent(std::string_view text);
// The target as a folder name: SafePathComponent, "NA" when empty.
std::string SafeTargetFolder(std::string_view target);

// The typed base folder made absolute: blanks at both ends removed, a
// leading "~" or "~/" taken as `home`, then normalised. Error 1 for an
// empty text, 2 for a path that is not absolute after that.
struct QualifiedPath {
  int error = 0;
  std::string path;
};
QualifiedPath QualifyBasePath(std::string_view typed, const std::string& home);

// The name formats: 0..3 strftime formats of the local time, 4 a counter.
inline constexpr int kNameFormatCount = 5;
const char* NameFormatPattern(int format);  // null for the counter
const char* NameFormatListText(int format);  // null for the counter (translated)
// The time part of a name: the format applied to `local`, "0001" for the
// counter; empty when the time cannot be formatted.
std::string NameTimePart(int format, const std::tm& local);
// "<prefix>-<time>.<ext>", or "<time>.<ext>" without a prefix.
std::string SampleFileName(std::string_view prefix, std::string_view timePart, std::string_view ext);

// Microscopy subfolders: 0 none, 1 "%Y%m%d", else "%Y/%m/%d".
std::string AppendDateDirectory(const std::string& base, uint32_t kind, const std::tm& local);
// Astronomy subfolders 0..7 (target and date folders; a target of "NA"
// adds no folder); kinds above 7 add nothing.
std::string AppendSubdirectory(const std::string& base, uint32_t kind, std::string_view target, const std::tm& local);

// The text before the first blank after the first character ("png (PNG)"
// gives "png").
std::string CutAtFirstBlank(std::string_view text);

// The next recording's file in `folder` (which exists): the name from the
// record settings, asked through `rename` when the record rename flag is
// on and `rename` is given (nullopt from it: cancelled), made free with
// "(n)" before the extension. nullopt when cancelled or the time cannot be
// formatted. Advances the record counter for counter names.
struct RecordFileName {
  std::string path;
  uint32_t timeLimit = 0;   // seconds, 0 when off
  uint32_t frameLimit = 0;  // 0 when off
};
using RecordRenamePrompt = std::function<std::optional<std::string>(const std::string& proposed)>;
std::optional<RecordFileName> MakeRecordFileName(CaptureSettings& settings, const std::string& folder,
                                                 std::time_t now, const RecordRenamePrompt& rename);

// A number typed into an edit: 0 with the value, 1 when the text is no
// unsigned integer, 2 when it lies outside lo..hi.
int CheckNumberField(std::string_view text, int64_t lo, int64_t hi, int64_t* value);
