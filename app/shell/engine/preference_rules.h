#pragma once
// The rules of the preferences sheet and its shell pages that need no
// window: which pages an edition shows and in what order, the width of the
// page list, the Misc page's language and OpenCL choices, the batch-record
// and export-option values with their read clamps and checks, the cursor
// choices, the print-font preview text and the text a copyable list puts on
// the clipboard. No wx here.
#include <cstdint>
#include <string>
#include <vector>

class AppProfile;

// Every page the sheet knows; the camera pages are built elsewhere and
// handed in through the sheet's page hook.
enum class PrefPage {
  kMisc,
  kQuickSave,
  kRecord,
  kAutoastro,
  kBatchRecord,
  kPrn,
  kFilefmt,
  kRuler,
  kCursor,
  kMarkerTxt,
  kVideoMsic,
  kTarget,
};

// The pages of an edition in the order the sheet shows them.
const std::vector<PrefPage>& PreferencesPageOrder(bool astronomy);
// True for the pages the camera subsystem provides.
bool IsCameraPrefPage(PrefPage page);
// The title key of a page ("ids_corvalux_preferences_ruler", ...).
const char* PrefPageTitleKey(PrefPage page);
// The position the frame's grid-settings command opens: the Ruler page.
int PreferencesRulerPosition(bool astronomy);
// The position of `page` in `pages`, or -1.
int PrefPagePosition(const std::vector<PrefPage>& pages, PrefPage page);
// Width of the page list: 8 pixels at 96 DPI scaled to `dpi`, plus the
// widest title (at least 64), plus 20.
int PreferencesListWidth(int dpi, int widestTitle);

// ---------------------------------------------------------------- Misc page

inline constexpr int kRecentFilesPageMax = 8;
// The recent-files edit: a whole number 0..8 (blanks around it allowed).
bool ParseRecentFilesValue(const std::string& text, int32_t* value);

struct LanguageEntry {
  std::string code;
  std::string name;
  std::string nativeName;
  bool available = false;
};

// The language group's children after "ids_default": one per available
// language, labelled "name (native)" or "name" alone; `checked` is the index
// among all children (0 = default).
struct LanguageChoice {
  std::vector<std::string> labels;  // without the default child
  std::vector<std::string> codes;   // parallel to labels
  int checked = 0;
};
LanguageChoice BuildLanguageChoice(const std::vector<LanguageEntry>& languages, const std::string& languageName);
// The language name a checked child stands for: "auto" for the default
// child (or an index out of range), else the code of that language.
std::string LanguageNameForChoice(const LanguageChoice& choice, int index);

// An OpenCL GPU as the Misc page offers it: its name and the selector text
// OpenCV's device variable takes.
struct OpenClGpuChoice {
  std::string name;
  std::string selector;
};
// The child checked in the OpenCL group: 0 ("no") when OpenCL is not in
// use; else the device whose selector equals `device`, the first device
// when none does.
int OpenClChoiceIndex(bool inUse, const std::vector<OpenClGpuChoice>& gpus, const std::string& device);

// ---------------------------------------------------------------- Batch Record

inline constexpr int32_t kBatchNumberMin = 2;
inline constexpr int32_t kBatchNumberMax = 10000;
inline constexpr uint32_t kBatchIntervalMax = 36000;

// BatchRecord/Number read: 1 or less reads as 2, above 10000 as 10000.
int32_t ReadBatchNumber(int32_t stored);
// BatchRecord/Inteval read as unsigned: anything above 36000 (negative
// values included) reads as 36000.
uint32_t ReadBatchInterval(int32_t stored);

struct BatchRecordValues {
  int32_t number = 10;
  uint32_t interval = 10;
};
BatchRecordValues ReadBatchRecord(const AppProfile& profile);

// The check Apply makes: `field` 0 when both are valid, 1 for the number,
// 2 for the interval; `messageKey` the text to show then.
struct BatchRecordCheck {
  int field = 0;
  const char* messageKey = nullptr;
  BatchRecordValues values;
};
BatchRecordCheck CheckBatchRecord(const std::string& numberText, const std::string& intervalText);
bool WriteBatchRecord(const AppProfile& profile, const BatchRecordValues& values);

// ---------------------------------------------------------------- Export options

struct ExportLabelOptions {
  int32_t fontSize = 20;   // 8..72
  int32_t fontWeight = 1;  // 0..2
};
ExportLabelOptions ReadExportLabelOptions(const AppProfile& profile);
// A label font size typed into the dialog: a whole number 8..72.
bool ParseExportFontSize(const std::string& text, int32_t* size);

// ---------------------------------------------------------------- Cursor page

// The value a cross combo's selection stands for (-1..5).
int32_t CrossValueFromSelection(int selection);

// ---------------------------------------------------------------- Print page

// "%s %dpt": the face name and the size in points, |height| x 72 / dpi
// rounded half away from zero.
std::string PrintFontPreviewText(const std::string& face, int32_t height, int32_t dpiY);

// ---------------------------------------------------------------- copies

// The text a copyable list puts on the clipboard: each row's cells (each cut
// to 4095 bytes at a character boundary) joined by tabs, rows joined by
// "\n", no line break after the last row.
std::string JoinCopiedRows(const std::vector<std::vector<std::string>>& rows);

// ---------------------------------------------------------------- File page

struct CellRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};
// The check box of a cell: `box` wide and high, centred in the cell.
CellRect CentredBox(const CellRect& cell, int boxWidth, int boxHeight);
// Whether the Config button serves a format: the own format "zvq" (exactly,
// microscopy edition) always; any other when the image-file library has an
// options dialog for its format id.
bool FormatHasOptions(bool astronomy, const std::string& extension, int32_t formatId, bool (*libraryHasDialog)(int32_t));
