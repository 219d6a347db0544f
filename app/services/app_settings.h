#pragma once
// The application-wide profile values read at start and written at exit,
// with their defaults and the ranges stored values are clamped to. Values
// are kept in the settings store as DWORDs and strings, so nothing here
// depends on the user's locale. No wx here.
#include <cstdint>
#include <string>

#include "app/services/app_profile.h"

struct RecordOptions {  // astronomy edition, section Record
  int32_t showRenameDlg = 0;
  int32_t format = 4;
  int32_t ext = 0;
  std::string title;
  int32_t limitFrame = 1000;
  int32_t limitTime = 60;
  int32_t bLimitTime = 0;
  int32_t bLimitFrame = 0;
  uint32_t subdir = 6;
};

struct AutoastroOptions {  // astronomy edition, section Autoastro
  int32_t all = 0;
  int32_t bTimes = 1;
  int32_t times = 100;
  int32_t interval = 6;
  uint32_t subdir = 6;
};

struct PrintSettings {  // microscopy edition, section PrintPage
  std::string header;
  std::string footer;
  int32_t prnItem = 1;
  int32_t prnTable = 1;
  int32_t prnStyle = 0;
  std::string fontName;
  int32_t fontSize = 0;  // LOGFONT height
};

// What the defaults depend on.
struct AppSettingsContext {
  bool astronomy = false;
  int32_t configuredUiStyle = 0;  // from the configuration file
  bool endPointNation = false;    // the user's nation draws calibration ends as bars
  std::string currentLanguage;    // code the translation library reports
  // PrintPage defaults (microscopy edition): texts already formatted, and
  // the system message font.
  std::string printHeaderDefault;
  std::string printFooterDefault;
  std::string printFontFaceDefault;
  int32_t printFontSizeDefault = 0;
};

struct AppSettings {
  std::string languageName = "auto";
  int32_t splashWnd = 1;
  int32_t endPoint = 0;
  int32_t dblclickFolders = 1;
  int32_t autoMeasurePane = 1;
  int32_t autoFoldersPane = 1;
  int32_t startupCameraPane = 1;
  int32_t screenSaver = 1;  // keep the screen saver away while live
  int32_t centigrade = 1;
  int32_t uiStyle = 0;
  int32_t opencl = 0;
  std::string openclDev;
  int32_t maxRecentFiles = 4;
  int32_t previewPages = 0;
  std::string target = "NA";

  int32_t quickSaveShowRenameDlg = 0;
  int32_t seqmode = 0;

  RecordOptions record;
  AutoastroOptions autoastro;

  uint32_t clrGrid = 255;
  int32_t grid = 0;
  int32_t gridStyle = 0;
  uint32_t clrReticule = 255;
  int32_t mouseHorz = -1;
  int32_t mouseVert = -1;

  PrintSettings print;

  std::string quickSaveTitle;  // titleext/title
  std::string quickSaveExt;    // titleext/ext
  int32_t filenameFormat = 4;  // Auto/filenameFormat
  uint32_t dateSubdir = 0;     // Auto/Subdir
  std::string printerDevName;  // Printer/DevName, empty when not usable
};

// Reads every value of the table with its default and clamp. Edition-only
// sections keep their defaults in the other edition.
AppSettings ReadAppSettings(const AppProfile& profile, const AppSettingsContext& ctx);

// The individual rules, shared with the pages that edit the values.
int32_t ClampUiStyleSetting(int32_t style);
int32_t ClampMaxRecentFiles(int32_t count);
int32_t ReadRecordLimitFrame(int32_t stored);
int32_t ReadRecordLimitTime(int32_t stored);
std::string NormaliseQuickSaveExt(const std::string& stored, bool astronomy);
std::string TrimBlanks(const std::string& s);

// The default Auto/filenameFormat and titleext/ext of an edition.
int32_t DefaultFilenameFormat(bool astronomy);
const char* DefaultQuickSaveExt(bool astronomy);

// Whether the user's environment names the nation whose calibration-line
// ends are drawn as bars by default (territory "CN" of LC_ALL, LC_MESSAGES
// or LANG).
bool EnvironmentNationDrawsEndBars();

// What exit writes (besides the file-format flags): titleext/title,
// titleext/ext (only when not empty), Auto/filenameFormat, and titleext/dir:
// the working directory when Settings/SaveCurrentDirectory is on (default
// 1), else empty.
void WriteExitSettings(const AppProfile& profile, const std::string& quickSaveTitle,
                       const std::string& quickSaveExt, int32_t filenameFormat,
                       const std::string& currentDirectory);

// Numbers in files, settings and configuration are written and parsed with
// '.' whatever the user's locale: the numeric category stays "C" while the
// others (text, collation, messages) follow the user. Call after anything
// that sets the locale from the environment (the toolkit's start does).
void UseClassicNumberLocale();
