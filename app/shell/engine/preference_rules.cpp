/*
 * Holds the decisions behind the preferences pages: stored numbers or typed text go in, and
 * checked values, list positions or display text come out. Stored numbers are pulled into range
 * when read, while typed ones are refused when out of range, so both sides must keep the same
 * limits. Typed numbers pass through ParseUnsigned, directly or by way of ParseWhole. The language
 * and OpenCL choices have an extra entry at index 0, so a listed item's index is its place in the
 * list plus one. Nothing is remembered between calls; settings are reached through the AppProfile
 * passed in.
 */
#include "app/shell/engine/preference_rules.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/engine/app_profile.h"
#include "platform/win/win_types.h"

namespace {

using P = PrefPage;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole unsigned number with blanks around it allowed. `overflow` is set
// when the digits are too many for 64 bits' worth of care (they still count
// as a number, just an out-of-range one).
bool ParseUnsigned(const std::string& text, uint64_t* value, bool* overflow) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  // Empty or all-blank text is no number, not zero.
  if (b == e) return false;
  uint64_t v = 0;
  *overflow = false;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // The limit leaves room for one more digit up to 9, so the multiplication below cannot wrap.
    // After an overflow v stays as it is, but the loop goes on so that a later non-digit still
    // makes the text invalid.
    if (v > (UINT64_MAX - 9) / 10) {
      *overflow = true;
    } else {
      v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
  }
  *value = v;
  return true;
}

// A whole number that may carry a sign; false for anything else.
bool ParseWhole(const std::string& text, int64_t* value) {
  std::string t = text;
  bool negative = false;
  size_t b = 0;
  while (b < t.size() && IsBlank(t[b])) ++b;
  if (b < t.size() && (t[b] == '-' || t[b] == '+')) {
    negative = t[b] == '-';
    // Only the sign is taken out; ParseUnsigned then skips the blanks before it and checks the
    // digits.
    t.erase(b, 1);
  }
  uint64_t v = 0;
  bool overflow = false;
  if (!ParseUnsigned(t, &v, &overflow)) return false;
  // Anything too large becomes 2147483648, one above INT32_MAX. That still fits int64_t with
  // either sign and lies outside the ranges the callers accept, so they refuse it by their
  // ordinary range check.
  if (overflow || v > static_cast<uint64_t>(INT32_MAX)) v = static_cast<uint64_t>(INT32_MAX) + 1;
  *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte cut off. While it is a continuation byte the cut would fall inside a
  // character, so it moves back to the lead byte. Three ASCII letters and a two-byte character cut
  // at 4 leave the three letters.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

const std::vector<PrefPage>& PreferencesPageOrder(bool astronomy) {
  static const std::vector<PrefPage> kAstronomy = {P::kRecord, P::kBatchRecord, P::kAutoastro, P::kFilefmt,
                                                   P::kTarget, P::kRuler,       P::kMarkerTxt, P::kMisc};
  static const std::vector<PrefPage> kMicroscopy = {P::kQuickSave, P::kFilefmt,    P::kPrn, P::kRuler,
                                                    P::kCursor,    P::kVideoMsic, P::kMisc};
  return astronomy ? kAstronomy : kMicroscopy;
}

bool IsCameraPrefPage(PrefPage page) {
  switch (page) {
    case P::kQuickSave:
    case P::kRecord:
    case P::kAutoastro:
    case P::kMarkerTxt:
    case P::kVideoMsic:
    case P::kTarget:
      return true;
    default:
      return false;
  }
}

const char* PrefPageTitleKey(PrefPage page) {
  switch (page) {
    case P::kMisc: return "ids_corvalux_preferences_misc";
    case P::kQuickSave: return "ids_corvalux_preferences_quicksave";
    case P::kRecord: return "ids_corvalux_preferences_record";
    case P::kAutoastro: return "ids_corvalux_preferences_autoastro";
    case P::kBatchRecord: return "ids_batchrecord";
    case P::kPrn: return "ids_corvalux_preferences_prn";
    case P::kFilefmt: return "ids_file";
    case P::kRuler: return "ids_corvalux_preferences_ruler";
    case P::kCursor: return "ids_corvalux_preferences_cursor";
    case P::kMarkerTxt: return "ids_corvalux_preferences_markertxt";
    case P::kVideoMsic: return "ids_corvalux_preferences_videomsic";
    case P::kTarget: return "ids_corvalux_preferences_target";
  }
  return "";
}

int PrefPagePosition(const std::vector<PrefPage>& pages, PrefPage page) {
  const auto it = std::find(pages.begin(), pages.end(), page);
  return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

int PreferencesRulerPosition(bool astronomy) { return PrefPagePosition(PreferencesPageOrder(astronomy), P::kRuler); }

int PreferencesListWidth(int dpi, int widestTitle) {
  // At 144 DPI with a widest title of 100 this gives 12 + 100 + 20 = 132. Only the first term is
  // scaled here; the title width is taken as already measured.
  return MulDiv(8, dpi, 96) + std::max(widestTitle, 64) + 20;
}

bool ParseRecentFilesValue(const std::string& text, int32_t* value) {
  int64_t v = 0;
  if (!ParseWhole(text, &v) || v < 0 || v > kRecentFilesPageMax) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

LanguageChoice BuildLanguageChoice(const std::vector<LanguageEntry>& languages, const std::string& languageName) {
  LanguageChoice choice;
  const bool automatic = languageName == "auto";
  choice.checked = automatic ? 0 : -1;
  for (const LanguageEntry& l : languages) {
    if (!l.available) continue;
    choice.labels.push_back(l.nativeName.empty() ? l.name : l.name + " (" + l.nativeName + ")");
    choice.codes.push_back(l.code);
    // The size after the push is the entry's index counting the default child at 0: the second
    // available language gives 2. Unavailable languages take no index, and the first match stays
    // checked.
    if (choice.checked < 0 && l.code == languageName) choice.checked = static_cast<int>(choice.codes.size());
  }
  // A code the library does not know shows the default checked.
  if (choice.checked < 0) choice.checked = 0;
  return choice;
}

std::string LanguageNameForChoice(const LanguageChoice& choice, int index) {
  // Index 0 is the default child, so codes[index - 1] belongs to index; a negative index such as
  // "nothing selected" also gives "auto".
  if (index <= 0 || index > static_cast<int>(choice.codes.size())) return "auto";
  return choice.codes[static_cast<size_t>(index - 1)];
}

int OpenClChoiceIndex(bool inUse, const std::vector<OpenClGpuChoice>& gpus, const std::string& device) {
  if (!inUse || gpus.empty()) return 0;
  for (size_t i = 0; i < gpus.size(); ++i)
    if (gpus[i].selector == device) return static_cast<int>(i) + 1;
  return 1;
}

int32_t ReadBatchNumber(int32_t stored) { return std::clamp(stored, kBatchNumberMin, kBatchNumberMax); }

uint32_t ReadBatchInterval(int32_t stored) {
  // The cast turns a negative number into a very large one, so -1 becomes 4294967295 and then
  // 36000.
  return std::min(static_cast<uint32_t>(stored), kBatchIntervalMax);
}

BatchRecordValues ReadBatchRecord(const AppProfile& profile) {
  BatchRecordValues v;
  v.number = ReadBatchNumber(profile.GetInt("BatchRecord", "Number", 10));
  v.interval = ReadBatchInterval(profile.GetInt("BatchRecord", "Inteval", 10));
  return v;
}

BatchRecordCheck CheckBatchRecord(const std::string& numberText, const std::string& intervalText) {
  BatchRecordCheck check;
  uint64_t v = 0;
  bool overflow = false;
  // The number is checked first and the first failure ends the check, so one message is reported
  // at a time. A failed result carries default values, not the typed ones; use values only when
  // field is 0.
  if (!ParseUnsigned(numberText, &v, &overflow)) return {1, "ids_framix_util_integer", {}};
  if (overflow || v < static_cast<uint64_t>(kBatchNumberMin) || v > static_cast<uint64_t>(kBatchNumberMax))
    return {1, "ids_outofrange", {}};
  check.values.number = static_cast<int32_t>(v);
  if (!ParseUnsigned(intervalText, &v, &overflow)) return {2, "ids_framix_util_integer", {}};
  if (overflow || v > kBatchIntervalMax) return {2, "ids_outofrange", {}};
  check.values.interval = static_cast<uint32_t>(v);
  return check;
}

bool WriteBatchRecord(const AppProfile& profile, const BatchRecordValues& values) {
  bool ok = profile.WriteInt("BatchRecord", "Number", values.number);
  // The &= does not short-circuit, so the interval is written even when writing the number failed;
  // the result is true only if both succeeded.
  ok &= profile.WriteInt("BatchRecord", "Inteval", static_cast<int32_t>(values.interval));
  return ok;
}

ExportLabelOptions ReadExportLabelOptions(const AppProfile& profile) {
  ExportLabelOptions o;
  o.fontSize = std::clamp(profile.GetInt("ExportOptions", "fontsize", 20), 8, 72);
  o.fontWeight = std::clamp(profile.GetInt("ExportOptions", "fontweight", 1), 0, 2);
  return o;
}

bool ParseExportFontSize(const std::string& text, int32_t* size) {
  int64_t v = 0;
  if (!ParseWhole(text, &v) || v < 8 || v > 72) return false;
  *size = static_cast<int32_t>(v);
  return true;
}

// Selection 0 stands for -1 and 6 for 5. A combo with nothing selected (-1) is clamped to -1 as
// well.
int32_t CrossValueFromSelection(int selection) { return std::clamp(selection - 1, -1, 5); }

std::string PrintFontPreviewText(const std::string& face, int32_t height, int32_t dpiY) {
  // A font height may be negative, and only its size counts. INT32_MIN has no positive counterpart
  // in 32 bits, so it is handled apart. A height of -16 at 96 DPI gives 16 x 72 / 96 = 12, shown
  // as "12pt".
  const int32_t magnitude = height < 0 ? (height == INT32_MIN ? INT32_MAX : -height) : height;
  const int32_t points = MulDiv(magnitude, 72, dpiY > 0 ? dpiY : 96);
  char number[32];
  std::snprintf(number, sizeof number, "%dpt", static_cast<int>(points));
  return face + " " + number;
}

std::string JoinCopiedRows(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\n";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += "\t";
      // Each cell is cut on its own, so one long cell does not shorten its neighbours.
      out += CutUtf8(rows[r][c], 4095);
    }
  }
  return out;
}

CellRect CentredBox(const CellRect& cell, int boxWidth, int boxHeight) {
  CellRect box;
  box.width = boxWidth;
  box.height = boxHeight;
  // An odd remainder puts the spare pixel on the right: a cell at x 10, 30 wide, with a box of 13
  // gives 10 + 17 / 2 = 18.
  box.x = cell.x + (cell.width - boxWidth) / 2;
  box.y = cell.y + (cell.height - boxHeight) / 2;
  return box;
}

bool FormatHasOptions(bool astronomy, const std::string& extension, int32_t formatId,
                      bool (*libraryHasDialog)(int32_t)) {
  if (extension.empty()) return false;
  if (!astronomy && extension == "zvq") return true;
  // Format id 0 and a null callback both mean no options, and they are tested before the call.
  return formatId != 0 && libraryHasDialog && libraryHasDialog(formatId);
}
