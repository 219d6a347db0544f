/*
 * Fills an AppSettings from the profile at start and writes a few values back at exit.
 * ReadAppSettings passes many stored numbers through small rules that bend an out-of-range value
 * to a usable one, while others are taken as stored. The edition in the context selects which
 * sections are read and some of the defaults. The rules are plain functions without state, so
 * editing pages can apply the same ones.
 */
#include "app/services/app_settings.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

int32_t Flag(const AppProfile& p, const char* section, const char* name, int32_t def) {
  return Clamp(p.GetInt(section, name, def), 0, 1);
}

uint32_t UnsignedAtMost(const AppProfile& p, const char* section, const char* name, uint32_t def, uint32_t max) {
  // A negative stored value becomes a huge unsigned number and so ends at the maximum, not at 0:
  // with max 7, a stored -1 reads as 7.
  const uint32_t v = static_cast<uint32_t>(p.GetInt(section, name, static_cast<int32_t>(def)));
  return std::min(v, max);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string TrimBlanks(const std::string& s) {
  // The range b..e is narrowed from both ends. With only blanks b reaches e, the second loop does
  // not run, and the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int32_t ClampUiStyleSetting(int32_t style) { return Clamp(style, 0, 10); }
int32_t ClampMaxRecentFiles(int32_t count) { return Clamp(count, 0, 16); }

int32_t ReadRecordLimitFrame(int32_t stored) {
  // Not a plain clamp, since zero and negative values part ways: -5 gives 0, 0 gives 1, and
  // 2000000 gives 1000000.
  if (stored < 0) return 0;
  if (stored == 0) return 1;
  return std::min(stored, 1000000);
}

int32_t ReadRecordLimitTime(int32_t stored) {
  if (stored < 0) return 0;
  if (stored == 0) return 1;
  return std::min(stored, 36000);
}

int32_t DefaultFilenameFormat(bool astronomy) { return astronomy ? 0 : 4; }
const char* DefaultQuickSaveExt(bool astronomy) { return astronomy ? "png" : "jpg"; }

std::string NormaliseQuickSaveExt(const std::string& stored, bool astronomy) {
  std::string ext = stored;
  // The text is cut at the first space, not trimmed: "PNG x" becomes "png", while a leading space
  // leaves nothing and so selects the edition's default.
  const size_t blank = ext.find(' ');
  if (blank != std::string::npos) ext.resize(blank);
  // Only ASCII letters are lowered, by hand, so the result does not depend on the locale.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext.empty()) ext = DefaultQuickSaveExt(astronomy);
  return ext;
}

bool EnvironmentNationDrawsEndBars() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An unset or empty variable passes the question on, but the first one with text decides
    // alone: LC_ALL="C" gives false even when LANG is "zh_CN.UTF-8".
    if (!v || !*v) continue;
    std::string s(v);
    const size_t us = s.find('_');
    if (us == std::string::npos) return false;
    // Takes the two characters after the underscore, so "zh_CN.UTF-8" yields "CN". An underscore
    // at the very end yields an empty territory, which substr allows.
    std::string territory = s.substr(us + 1, 2);
    return territory == "CN";
  }
  return false;
}

AppSettings ReadAppSettings(const AppProfile& p, const AppSettingsContext& ctx) {
  AppSettings s;
  s.languageName = p.GetString("Settings", "LanguageName", "auto");
  s.splashWnd = p.GetInt("Settings", "SplashWnd", 1);
  s.endPoint = std::min(p.GetInt("Settings", "EndPoint", ctx.endPointNation ? 1 : 0), 1);
  s.dblclickFolders = p.GetInt("Settings", "DblclickFolders", 1);
  s.autoMeasurePane = p.GetInt("Settings", "AutoMeasurePane", 1);
  s.autoFoldersPane = p.GetInt("Settings", "AutoFoldersPane", 1);
  s.startupCameraPane = p.GetInt("Settings", "StartupCameraPane", 1);
  s.screenSaver = p.GetInt("Settings", "ScreenSaver", 1);
  s.centigrade = Flag(p, "Settings", "Centigrade", 1);
  s.uiStyle = ClampUiStyleSetting(p.GetInt("Settings", "UIStyle", ctx.configuredUiStyle));
  s.opencl = Flag(p, "Settings", "Opencl", 0);
  s.openclDev = p.GetString("Settings", "OpenclDev", "");
  s.maxRecentFiles = ClampMaxRecentFiles(p.GetInt("Settings", "MaxRecentFiles", 4));
  s.previewPages = p.GetInt("Settings", "PreviewPages", 0);

  s.quickSaveShowRenameDlg = Flag(p, "QuickSave", "ShowRenameDlg", 0);
  s.seqmode = Flag(p, "SequenceOptions", "seqmode", 0);

  if (ctx.astronomy) {
    s.target = p.GetString("Settings", "Target", "NA");
    // GetString uses its default only for a missing value, so a stored empty string needs this
    // second test.
    if (s.target.empty()) s.target = "NA";

    RecordOptions& r = s.record;
    r.showRenameDlg = Flag(p, "Record", "ShowRenameDlg", 0);
    r.format = Clamp(p.GetInt("Record", "Format", 4), 0, 4);
    r.ext = Clamp(p.GetInt("Record", "Ext", 0), 0, 1);
    r.title = TrimBlanks(p.GetString("Record", "Title", ""));
    r.limitFrame = ReadRecordLimitFrame(p.GetInt("Record", "LimitFrame", 1000));
    r.limitTime = ReadRecordLimitTime(p.GetInt("Record", "LimitTime", 60));
    r.bLimitTime = Flag(p, "Record", "bLimitTime", 0);
    r.bLimitFrame = Flag(p, "Record", "bLimitFrame", 0);
    r.subdir = UnsignedAtMost(p, "Record", "Subdir", 6, 7);

    AutoastroOptions& a = s.autoastro;
    a.all = Flag(p, "Autoastro", "AutoastroAll", 0);
    a.bTimes = Flag(p, "Autoastro", "bAutoastroTimes", 1);
    // A count or interval below one would capture nothing or spin; both read
    // as 1, as a stored 0 does.
    a.times = Clamp(p.GetInt("Autoastro", "AutoastroTimes", 100), 1, 99999);
    // The value name must stay spelled as it is, or intervals already stored under it would read
    // as missing and fall back to 6.
    a.interval = Clamp(p.GetInt("Autoastro", "AutoastroInteval", 6), 1, 3600);
    a.subdir = UnsignedAtMost(p, "Autoastro", "Subdir", 6, 7);

    s.clrReticule = static_cast<uint32_t>(p.GetInt("Ruler", "clrReticule", 255));
  }

  s.clrGrid = static_cast<uint32_t>(p.GetInt("Ruler", "clrGrid", 255));
  s.grid = Clamp(p.GetInt("Ruler", "Grid", 0), 0, 2);
  s.gridStyle = Clamp(p.GetInt("Ruler", "GridStyle", 0), 0, 3);
  s.mouseHorz = Clamp(p.GetInt("imgMouse", "horz", -1), -1, 5);
  s.mouseVert = Clamp(p.GetInt("imgMouse", "vert", -1), -1, 5);

  if (!ctx.astronomy) {
    PrintSettings& pr = s.print;
    pr.header = p.GetString("PrintPage", "Header", ctx.printHeaderDefault);
    pr.footer = p.GetString("PrintPage", "Footer", ctx.printFooterDefault);
    pr.prnItem = p.GetInt("PrintPage", "PrnItem", 1);
    pr.prnTable = p.GetInt("PrintPage", "PrnTable", 1);
    pr.prnStyle = p.GetInt("PrintPage", "PrnStyle", 0);
    pr.fontName = p.GetString("PrintPage", "FontName", ctx.printFontFaceDefault);
    pr.fontSize = p.GetInt("PrintPage", "FontSize", ctx.printFontSizeDefault);
    // The size may be negative, so its magnitude is tested and its sign kept: -12 and 12 both
    // pass, while 0 and 80 give the default. Widening to 64 bits first matters because negating
    // the smallest int32_t would overflow.
    const int64_t mag = pr.fontSize < 0 ? -int64_t(pr.fontSize) : int64_t(pr.fontSize);
    if (mag < 6 || mag > 72) pr.fontSize = ctx.printFontSizeDefault;

    const std::string dev = p.GetString("Printer", "DevName", "");
    // An overlong name is dropped whole rather than cut, as a shortened one would no longer match
    // the device.
    if (!dev.empty() && dev.size() <= 256) s.printerDevName = dev;
  }

  s.quickSaveTitle = TrimBlanks(p.GetString("titleext", "title", ""));
  s.quickSaveExt = NormaliseQuickSaveExt(p.GetString("titleext", "ext", ""), ctx.astronomy);
  s.filenameFormat = Clamp(p.GetInt("Auto", "filenameFormat", DefaultFilenameFormat(ctx.astronomy)), 0, 4);
  s.dateSubdir = UnsignedAtMost(p, "Auto", "Subdir", 0, 2);
  return s;
}

void WriteExitSettings(const AppProfile& p, const std::string& quickSaveTitle, const std::string& quickSaveExt,
                       int32_t filenameFormat, const std::string& currentDirectory) {
  p.WriteString("titleext", "title", quickSaveTitle);
  // An empty extension leaves the stored one in place, whereas an empty title above does overwrite
  // the old title.
  if (!quickSaveExt.empty()) p.WriteString("titleext", "ext", quickSaveExt);
  p.WriteInt("Auto", "filenameFormat", filenameFormat);
  const bool keepDir = p.GetInt("Settings", "SaveCurrentDirectory", 1) != 0;
  // When the option is off an empty string is written, so a directory saved by an earlier run does
  // not linger.
  p.WriteString("titleext", "dir", keepDir ? currentDirectory : std::string());
}

// The locale belongs to the whole process, so this also governs printf and strtod elsewhere; under
// a comma locale strtod would read "1.5" as 1.
void UseClassicNumberLocale() { std::setlocale(LC_NUMERIC, "C"); }
