/*
 * Holds the capture and recording settings and builds names and folders from them.
 * CaptureSettingsFrom reads stored values and brings numbers into range, InstallCaptureSettings
 * makes the result current, and SyncCaptureNaming copies the naming part into the state that
 * MakeCaptureFileName uses. Code that changes TheCaptureSettings() in place must call
 * SyncCaptureNaming itself, or names keep following the old copies. The text helpers turn typed
 * text into single path parts, and the subfolder and recording name functions put those parts
 * together.
 */
#include "app/services/capture_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "app/services/app_profile.h"
#include "app/services/app_settings.h"
#include "app/services/capture_naming.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kComponentBytes = 200;

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Format(const char* pattern, const std::tm& local) {
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, pattern, &local);
  return std::string(buf, n);
}

std::string Join(const std::string& base, const std::string& leaf) {
  if (leaf.empty()) return base;
  if (!base.empty() && base.back() == '/') return base + leaf;
  return base + "/" + leaf;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::path(path), ec);
}

}  // namespace

CaptureSettings& TheCaptureSettings() {
  static CaptureSettings settings;
  return settings;
}

void InstallCaptureSettings(const CaptureSettings& settings) {
  TheCaptureSettings() = settings;
  SyncCaptureNaming();
}

void SyncCaptureNaming() {
  const CaptureSettings& c = TheCaptureSettings();
  CaptureNamingSettings& n = TheCaptureNaming();
  n.astronomy = c.astronomy;
  n.quickSaveTitle = SafePathComponent(c.prefix);
  n.quickSaveExt = c.type;
  n.filenameFormat = std::clamp(c.nameFormat, 0, 4);
  n.dateSubdir = std::min<uint32_t>(c.subdirKind, 2);
  if (c.astronomy) {
    // Captures nothing and reads the settings at each call, so a new subfolder kind or target
    // works without another sync.
    n.appendCaptureSubdir = [](const std::string& folder) {
      const CaptureSettings& now = TheCaptureSettings();
      const std::time_t t = std::time(nullptr);
      std::tm local{};
      if (!localtime_r(&t, &local)) return folder;
      return AppendSubdirectory(folder, now.astroSubdir, now.target, local);
    };
  } else {
    n.appendCaptureSubdir = nullptr;
  }
}

// The recording and Autoastro fields are filled only for astronomy and otherwise keep their
// defaults. Out-of-range numbers go to the nearest bound, so a stored time limit of 0 becomes 1;
// whether a limit applies is held in its own flag.
CaptureSettings CaptureSettingsFrom(const AppSettings& s, const AppProfile& profile, bool astronomy) {
  CaptureSettings c;
  c.astronomy = astronomy;
  c.prefix = SafePathComponent(s.quickSaveTitle);
  c.type = s.quickSaveExt;
  c.nameFormat = std::clamp(s.filenameFormat, 0, 4);
  c.subdirKind = std::min<uint32_t>(s.dateSubdir, 2);
  c.quickSaveRename = s.quickSaveShowRenameDlg ? 1 : 0;
  c.sequenceMode = s.seqmode ? 1 : 0;
  c.target = SafeTargetFolder(s.target);
  if (astronomy) {
    const RecordOptions& r = s.record;
    c.recordPath = std::string(TrimView(profile.GetString("Record", "Path", "")));
    c.recordPrefix = SafePathComponent(r.title);
    c.recordNameFormat = std::clamp(r.format, 0, 4);
    c.recordContainer = std::clamp(r.ext, 0, 1);
    c.recordRename = r.showRenameDlg ? 1 : 0;
    c.timeLimitOn = r.bLimitTime ? 1 : 0;
    c.frameLimitOn = r.bLimitFrame ? 1 : 0;
    c.timeLimit = std::clamp(r.limitTime, 1, 36000);
    c.frameLimit = std::clamp(r.limitFrame, 1, 1000000);
    c.recordSubdir = std::min<uint32_t>(r.subdir, 7);
    const AutoastroOptions& a = s.autoastro;
    c.astroPath = std::string(TrimView(profile.GetString("Autoastro", "Path", "")));
    c.everyFrame = a.all ? 1 : 0;
    c.totalOn = a.bTimes ? 1 : 0;
    c.total = std::clamp(a.times, 1, 99999);
    c.interval = std::clamp(a.interval, 1, 3600);
    c.astroSubdir = std::min<uint32_t>(a.subdir, 7);
  }
  return c;
}

// Trims, replaces, cuts and then checks for dot names, in that order. "a/b" gives a_b, and " .. "
// gives _ because the blanks are gone before the check. Blank text gives an empty result.
std::string SafePathComponent(std::string_view text) {
  text = TrimView(text);
  if (text.empty()) return {};
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A separator would put the file into another folder, a control
    // character cannot be typed or shown in a file dialog.
    out.push_back(c == '/' || c == '\\' || c < 0x20 || c == 0x7F ? '_' : ch);
  }
  if (out.size() > kComponentBytes) {
    // If byte 200 continues a character, the cut moves back to that character's first byte: a
    // three-byte one at 199 to 201 leaves 199 bytes.
    size_t cut = kComponentBytes;
    // Never end inside a multi-byte character.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out == "." || out == "..") return "_";
  return out;
}

std::string SafeTargetFolder(std::string_view target) {
  std::string t = SafePathComponent(target);
  return t.empty() ? std::string("NA") : t;
}

// The first member is 0 for a usable path, 1 for empty text and 2 for one that is not absolute,
// "~name" included. With home /home/u, "~/a/../b/" gives /home/u/b. The work is on the text alone,
// so links on disk are not followed.
QualifiedPath QualifyBasePath(std::string_view typed, const std::string& home) {
  typed = TrimView(typed);
  if (typed.empty()) return {1, {}};
  std::string path(typed);
  if (path == "~" || path.rfind("~/", 0) == 0) {
    if (home.empty() || home[0] != '/') return {2, {}};
    path = home + path.substr(1);
  }
  if (path.empty() || path[0] != '/') return {2, {}};
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return {0, normal};
}

// The patterns match kFormats in MakeCaptureFileName and the order of the texts in
// NameFormatListText; they must stay in step, or the list would promise other names than are made.
const char* NameFormatPattern(int format) {
  static const char* const kPatterns[4] = {"%y%m%d%H%M%S", "%Y%m%d%H%M%S", "%y-%m-%d-%H-%M-%S",
                                           "%Y-%m-%d-%H-%M-%S"};
  return format >= 0 && format < 4 ? kPatterns[format] : nullptr;
}

const char* NameFormatListText(int format) {
  static const char* const kTexts[4] = {"yymmddHHMMSS", "yyyymmddHHMMSS", "yy-mm-dd-HH-MM-SS",
                                        "yyyy-mm-dd-HH-MM-SS"};
  return format >= 0 && format < 4 ? kTexts[format] : nullptr;
}

std::string NameTimePart(int format, const std::tm& local) {
  if (const char* pattern = NameFormatPattern(format)) return Format(pattern, local);
  return "0001";
}

std::string SampleFileName(std::string_view prefix, std::string_view timePart, std::string_view ext) {
  std::string name;
  if (!prefix.empty()) {
    name.assign(prefix);
    name += '-';
  }
  name += timePart;
  name += '.';
  name += ext;
  return name;
}

std::string AppendDateDirectory(const std::string& base, uint32_t kind, const std::tm& local) {
  if (kind == 0) return base;
  return Join(base, Format(kind == 1 ? "%Y%m%d" : "%Y/%m/%d", local));
}

// Kind 1 adds the target, 2 and 3 the date, 4 and 5 target then date, 6 and 7 date then target;
// even kinds write the date as one folder, the odd ones from 3 as three. For M31 on 2 January
// 2030, kind 4 gives base/M31/20300102 and kind 7 gives base/2030/01/02/M31. The target NA adds no
// level.
std::string AppendSubdirectory(const std::string& base, uint32_t kind, std::string_view targetText,
                               const std::tm& local) {
  if (kind == 0 || kind > 7) return base;
  const std::string target = SafeTargetFolder(targetText);
  const std::string folder = target == "NA" ? std::string() : target;
  if (kind == 1) return Join(base, folder);
  const std::string date = Format(kind % 2 == 0 ? "%Y%m%d" : "%Y/%m/%d", local);
  if (kind <= 3) return Join(base, date);
  if (kind <= 5) return Join(Join(base, folder), date);
  return Join(Join(base, date), folder);
}

std::string CutAtFirstBlank(std::string_view text) {
  // Starting at 1 keeps a leading blank from giving an empty result: " ab c" becomes " ab".
  const size_t blank = text.find(' ', 1);
  return std::string(blank == std::string_view::npos ? text : text.substr(0, blank));
}

// Gives nothing when no free number turns up, the time cannot be converted or the prompt is
// cancelled; a raised counter stays raised even then. With prefix moon, the counter at 6 and
// moon-0007.ser present, the next name is moon-0008.ser.
std::optional<RecordFileName> MakeRecordFileName(CaptureSettings& s, const std::string& folder, std::time_t now,
                                                 const RecordRenamePrompt& rename) {
  const std::string ext = s.recordContainer == 1 ? "avi" : "ser";
  const std::string prefix = SafePathComponent(s.recordPrefix);
  std::string name;
  if (s.recordNameFormat < 0 || s.recordNameFormat >= 4) {
    // The counter never goes back during a run; files already there are
    // stepped over.
    for (uint32_t tries = 0;; ++tries) {
      if (tries == 1000000) return std::nullopt;
      char number[16];
      std::snprintf(number, sizeof number, "%04u", ++s.recordCounter);
      name = prefix.empty() ? std::string(number) : prefix + "-" + number;
      if (!Exists(Join(folder, name + "." + ext))) break;
    }
  } else {
    std::tm local{};
    if (!localtime_r(&now, &local)) return std::nullopt;
    const std::string time = NameTimePart(s.recordNameFormat, local);
    if (time.empty()) return std::nullopt;
    name = prefix.empty() ? time : prefix + "-" + time;
  }
  if (s.recordRename && rename) {
    const std::optional<std::string> typed = rename(name);
    if (!typed) return std::nullopt;
    // What the user types is a file name, never a way into another folder.
    const std::string safe = SafePathComponent(*typed);
    if (!safe.empty()) name = safe;
  }
  std::string path = Join(folder, name + "." + ext);
  // Still needed after the counter loop: a typed name may exist, and time names repeat within a
  // second. The first duplicate gets (1).
  for (uint32_t n = 1; Exists(path); ++n) {
    if (n == 0) return std::nullopt;
    path = Join(folder, name + "(" + std::to_string(n) + ")." + ext);
  }
  RecordFileName out;
  out.path = path;
  // 0 means no limit, so a limit that is on is kept at 1 or more.
  out.timeLimit = s.timeLimitOn ? static_cast<uint32_t>(std::clamp(s.timeLimit, 1, 36000)) : 0;
  out.frameLimit = s.frameLimitOn ? static_cast<uint32_t>(std::clamp(s.frameLimit, 1, 1000000)) : 0;
  return out;
}

int CheckNumberField(std::string_view text, int64_t lo, int64_t hi, int64_t* value) {
  text = TrimView(text);
  // Eighteen digits fit in int64_t, so the sum below cannot overflow. Longer text of digits alone
  // is out of range (2), even with leading zeros; otherwise it is no number (1).
  if (text.empty() || text.size() > 18) return text.empty() ? 1 : (text.find_first_not_of("0123456789") == text.npos ? 2 : 1);
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return 2;
  if (value) *value = v;
  return 0;
}
