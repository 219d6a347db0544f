// The application object's engine: profile values with defaults and clamps,
// locale independence, identity and the saved-layout check, the splash file
// reader, the file-format table, the open-view list, host callbacks, the
// recent-file list, the command-line rule and the SDK library paths.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/services/app_documents.h"
#include "app/services/menu_text.h"
#include "app/services/app_identity.h"
#include "app/services/app_settings.h"
#include "app/services/exml_config.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/engine/splash_file.h"
#include "app/services/undo_history.h"
#include "platform/pixstore/pixstore.h"
#include "platform/registry/registry.h"
#include "platform/win/win_types.h"
#include "support/bitmap_file.h"
#include "support/test_env.h"

namespace {

int g_profileCounter = 0;

// A profile of its own for each use, so tests never see each other's values.
AppProfile FreshProfile() {
  // The counter goes up before use, giving App1, App2 and so on.
  const std::string app = "App" + std::to_string(++g_profileCounter);
  return AppProfile("TestCo\\" + app, app);
}

// Both editions get the same context apart from the flag, so a differing result comes from the
// edition's own rules. The values here, such as style 1 and font size 12, are what later tests
// expect as fallbacks.
AppSettingsContext Ctx(bool astronomy) {
  AppSettingsContext c;
  c.astronomy = astronomy;
  c.configuredUiStyle = 1;
  c.currentLanguage = "en";
  c.printHeaderDefault = "Page: &p/&P";
  c.printFooterDefault = "&f Date: %Y-%m-%d";
  c.printFontFaceDefault = "Sans";
  c.printFontSizeDefault = 12;
  return c;
}

// ------------------------------------------------------------------ settings

TEST(AppSettings, DefaultsOfAnEmptyProfile) {
  // Runs both editions against nothing stored; the conditional expectations mark where their
  // defaults part.
  for (bool astro : {false, true}) {
    SCOPED_TRACE(astro ? "astronomy" : "microscopy");
    const AppSettings s = ReadAppSettings(FreshProfile(), Ctx(astro));
    EXPECT_EQ(s.languageName, "auto");
    EXPECT_EQ(s.splashWnd, 1);
    EXPECT_EQ(s.centigrade, 1);
    EXPECT_EQ(s.uiStyle, 1);  // the configured style
    EXPECT_EQ(s.maxRecentFiles, 4);
    EXPECT_EQ(s.clrGrid, 255u);
    EXPECT_EQ(s.mouseHorz, -1);
    EXPECT_EQ(s.quickSaveExt, astro ? "png" : "jpg");
    EXPECT_EQ(s.filenameFormat, astro ? 0 : 4);
    EXPECT_EQ(s.target, "NA");
    EXPECT_EQ(s.record.limitFrame, 1000);
    EXPECT_EQ(s.autoastro.times, 100);
    // The context offers size 12 and a header in both runs, yet the astronomy edition leaves its
    // print fields at zero and empty.
    EXPECT_EQ(s.print.fontSize, astro ? 0 : 12);
    EXPECT_EQ(s.print.header, astro ? "" : "Page: &p/&P");
  }
}

struct ClampCase {
  const char* section;
  const char* name;
  int32_t stored;
  int32_t expected;
  // A pointer to member lets one loop check fields of different sections.
  int32_t AppSettings::*field;
};

// A stored number outside its range lands on the nearest limit: UIStyle 42 becomes 10 and -3
// becomes 0. The mouse settings reach down to -1, which is also the default of horz, so -2 stops
// there and not at 0.
TEST(AppSettings, StoredValuesAreClampedOnRead) {
  const ClampCase cases[] = {
      {"Settings", "UIStyle", 42, 10, &AppSettings::uiStyle},
      {"Settings", "UIStyle", -3, 0, &AppSettings::uiStyle},
      {"Settings", "MaxRecentFiles", 17, 16, &AppSettings::maxRecentFiles},
      {"Settings", "MaxRecentFiles", -1, 0, &AppSettings::maxRecentFiles},
      {"Settings", "Centigrade", 5, 1, &AppSettings::centigrade},
      {"Settings", "EndPoint", 9, 1, &AppSettings::endPoint},
      {"Ruler", "Grid", 3, 2, &AppSettings::grid},
      {"Ruler", "GridStyle", -4, 0, &AppSettings::gridStyle},
      {"imgMouse", "horz", 6, 5, &AppSettings::mouseHorz},
      {"imgMouse", "vert", -2, -1, &AppSettings::mouseVert},
      {"Auto", "filenameFormat", 7, 4, &AppSettings::filenameFormat},
      {"QuickSave", "ShowRenameDlg", 2, 1, &AppSettings::quickSaveShowRenameDlg},
      {"SequenceOptions", "seqmode", -1, 0, &AppSettings::seqmode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.name + "=" + std::to_string(c.stored));
    AppProfile p = FreshProfile();
    // WriteInt must store the raw number, or the read below would have nothing to clamp.
    ASSERT_TRUE(p.WriteInt(c.section, c.name, c.stored));
    EXPECT_EQ(ReadAppSettings(p, Ctx(false)).*(c.field), c.expected);
  }
}

// Zero and negative limits follow separate rules: a LimitFrame of 0 becomes 1, while -5 becomes 0.
// The Record subfolder is read as unsigned, so -1 turns into a huge number and is cut to 7. The
// Auto subfolder has a lower maximum of 2.
TEST(AppSettings, AstronomySectionsFollowTheirRules) {
  struct Case {
    const char* section;
    const char* name;
    int32_t stored;
    int64_t expected;
    // The record and autoastro values sit in nested structs, which a pointer to a member of
    // AppSettings cannot reach, so each case brings its own getter.
    std::function<int64_t(const AppSettings&)> get;
  } cases[] = {
      {"Record", "LimitFrame", 0, 1, [](const AppSettings& s) { return s.record.limitFrame; }},
      {"Record", "LimitFrame", -5, 0, [](const AppSettings& s) { return s.record.limitFrame; }},
      {"Record", "LimitFrame", 2000000, 1000000, [](const AppSettings& s) { return s.record.limitFrame; }},
      {"Record", "LimitTime", 0, 1, [](const AppSettings& s) { return s.record.limitTime; }},
      {"Record", "LimitTime", 40000, 36000, [](const AppSettings& s) { return s.record.limitTime; }},
      {"Record", "Format", 9, 4, [](const AppSettings& s) { return s.record.format; }},
      {"Record", "Ext", -1, 0, [](const AppSettings& s) { return s.record.ext; }},
      {"Record", "Subdir", -1, 7, [](const AppSettings& s) { return s.record.subdir; }},  // unsigned
      {"Autoastro", "AutoastroTimes", 0, 1, [](const AppSettings& s) { return s.autoastro.times; }},
      {"Autoastro", "AutoastroTimes", 100000, 99999, [](const AppSettings& s) { return s.autoastro.times; }},
      {"Autoastro", "AutoastroInteval", 0, 1, [](const AppSettings& s) { return s.autoastro.interval; }},
      {"Autoastro", "AutoastroInteval", 5000, 3600, [](const AppSettings& s) { return s.autoastro.interval; }},
      {"Autoastro", "Subdir", 8, 7, [](const AppSettings& s) { return s.autoastro.subdir; }},
      {"Auto", "Subdir", 3, 2, [](const AppSettings& s) { return s.dateSubdir; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.name + "=" + std::to_string(c.stored));
    AppProfile p = FreshProfile();
    ASSERT_TRUE(p.WriteInt(c.section, c.name, c.stored));
    EXPECT_EQ(c.get(ReadAppSettings(p, Ctx(true))), c.expected);
  }
}

TEST(AppSettings, TextRules) {
  AppProfile p = FreshProfile();
  // The extension is cut at the first blank and put in lower case, giving "tif". Titles only lose
  // the white space around them.
  p.WriteString("titleext", "ext", "TIF extra");
  p.WriteString("titleext", "title", "  Sample  ");
  // A stored empty target counts as missing and reads as "NA".
  p.WriteString("Settings", "Target", "");
  p.WriteString("Record", "Title", "\tM42 ");
  AppSettings s = ReadAppSettings(p, Ctx(true));
  EXPECT_EQ(s.quickSaveExt, "tif");
  EXPECT_EQ(s.quickSaveTitle, "Sample");
  EXPECT_EQ(s.target, "NA");
  EXPECT_EQ(s.record.title, "M42");
  p.WriteString("titleext", "ext", " png");  // cut at the first blank: empty
  // An extension that ends up empty takes the edition's default, hence png here and jpg in the
  // next check.
  EXPECT_EQ(ReadAppSettings(p, Ctx(true)).quickSaveExt, "png");
  EXPECT_EQ(ReadAppSettings(p, Ctx(false)).quickSaveExt, "jpg");
}

TEST(AppSettings, PrintFontSizeAndPrinterName) {
  // Sizes out of range fall back to the context's default and are not clamped: 73 gives 12, not
  // 72. Negative sizes keep their sign, as -72 shows, while 5 and -5 are both too small.
  struct Case {
    int32_t stored;
    int32_t expected;
  } cases[] = {{5, 12}, {6, 6}, {-72, -72}, {73, 12}, {-5, 12}};
  for (const auto& c : cases) {
    AppProfile p = FreshProfile();
    p.WriteInt("PrintPage", "FontSize", c.stored);
    EXPECT_EQ(ReadAppSettings(p, Ctx(false)).print.fontSize, c.expected) << c.stored;
  }
  AppProfile p = FreshProfile();
  // A name of 257 characters is dropped whole, because a shortened one would name a different
  // printer.
  p.WriteString("Printer", "DevName", std::string(257, 'x'));
  EXPECT_EQ(ReadAppSettings(p, Ctx(false)).printerDevName, "");
  p.WriteString("Printer", "DevName", "Office");
  EXPECT_EQ(ReadAppSettings(p, Ctx(false)).printerDevName, "Office");
  EXPECT_EQ(ReadAppSettings(p, Ctx(true)).printerDevName, "");  // microscopy only
}

TEST(AppSettings, ExitWritesAndKeepsTheDirectoryOnlyWhenAsked) {
  AppProfile p = FreshProfile();
  WriteExitSettings(p, "Title", "", 2, "/home/u/pics");
  // The "?" default tells a value that was never written from one that was written as empty.
  EXPECT_EQ(p.GetString("titleext", "title", "?"), "Title");
  EXPECT_EQ(p.GetString("titleext", "ext", "?"), "?");  // empty is not written
  EXPECT_EQ(p.GetInt("Auto", "filenameFormat", -1), 2);
  EXPECT_EQ(p.GetString("titleext", "dir", "?"), "/home/u/pics");
  // With this setting at 0 the exit writes an empty directory, which also wipes the one stored by
  // the first call. While it was not stored, the directory was kept.
  p.WriteInt("Settings", "SaveCurrentDirectory", 0);
  WriteExitSettings(p, "Title", "png", 2, "/home/u/pics");
  EXPECT_EQ(p.GetString("titleext", "dir", "?"), "");
  EXPECT_EQ(p.GetString("titleext", "ext", "?"), "png");
}

// The user's locale writes 1,5 for one and a half; settings and the numbers
// the program formats must not follow it.
TEST(AppSettings, NumbersDoNotFollowTheUsersLocale) {
  // Builds the locale in a scratch folder, so the test does not depend on which locales the
  // machine has installed. If localedef is missing or fails, the test is skipped.
  const auto dir = cxtest::MakeScratchDir("locale");
  const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no German locale can be built here";
  // Must be set before setlocale is called, since the C library looks here for the compiled
  // locale.
  setenv("LOCPATH", dir.c_str(), 1);
  // Copied into a string, because later setlocale calls may overwrite the returned buffer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "German locale not usable";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  ASSERT_STREQ(buf, "1,5");  // the locale really is in force

  AppProfile p = FreshProfile();
  p.WriteInt("Settings", "MaxRecentFiles", 12);
  p.WriteInt("Ruler", "clrGrid", 0x00123456);
  // Read while the German locale is still in force, so the stored numbers must survive it unaided.
  AppSettings s = ReadAppSettings(p, Ctx(false));
  EXPECT_EQ(s.maxRecentFiles, 12);
  EXPECT_EQ(s.clrGrid, 0x00123456u);

  // Switches number formatting and parsing back to a decimal point, but leaves the character type
  // category with the user's locale.
  UseClassicNumberLocale();
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1.5");
  EXPECT_EQ(std::strtod("2.25", nullptr), 2.25);
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");  // text still the user's
  // The locale belongs to the whole process, so it goes back for the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
  unsetenv("LOCPATH");
}

// ------------------------------------------------------------------ identity and layout

TEST(AppIdentity, DefaultsFillWhatTheConfigurationLeavesEmpty) {
  ExmlConfig c;
  // Emptied by hand, so that the library name checked below has to come from the defaults.
  c.vexolarLibrary.clear();
  c.astronomyEdition = true;
  AppIdentity id = MakeAppIdentity(c);
  EXPECT_EQ(id.appName, DefaultAppName(true));
  EXPECT_EQ(id.companyName, kDefaultCompanyName);
  // With no display text configured, the link shows its own address.
  EXPECT_EQ(id.urlDisplay, id.url);
  EXPECT_EQ(id.vexolarLibrary, "libvexolar.so");
  EXPECT_EQ(id.jorvaneLibrary, "libjorvane.so");
  c.appName = "Scope";
  c.companyName = "Acme";
  AppProfile p = MakeAppProfile(MakeAppIdentity(c));
  // The application name appears twice in the path, after the company and again before the
  // section.
  EXPECT_EQ(p.SectionPath("Settings"), "Software\\Acme\\Scope\\Scope\\Settings");
}

// A saved layout counts as current when version 7 is stored, the language matches or was never
// stored, and the reset value is not the reset mark. Any other reset number is ignored, as the
// last case shows.
TEST(LayoutCheck, Rules) {
  struct Case {
    const char* what;
    int32_t version;  // -1 not stored
    // Wider than the stored 32-bit value, so that -1 can mean "not stored" without clashing with a
    // mark.
    int64_t reset;    // -1 not stored
    const char* lang; // null not stored
    bool current;
  } cases[] = {
      {"nothing stored", -1, -1, nullptr, false},
      {"old version", 6, -1, "en", false},
      {"current", 7, -1, "en", true},
      {"language stored by default", 7, -1, nullptr, true},
      {"other language", 7, -1, "de", false},
      {"reset mark", 7, kResetLayoutMark, "en", false},
      {"the other number is no reset", 7, 0x12345678, "en", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppProfile p = FreshProfile();
    if (c.version >= 0) p.WriteInt("Ui", "UiVersion", c.version);
    if (c.reset >= 0) p.WriteInt("Ui", "ResetLayout", static_cast<int32_t>(c.reset));
    if (c.lang) p.WriteString("Ui", "UiLangName", c.lang);
    EXPECT_EQ(IsSavedLayoutCurrent(p, "en"), c.current);
  }
}

TEST(LayoutCheck, ResetCommandDiscardsTheLayoutOnce) {
  AppProfile p = FreshProfile();
  const std::string ws = p.ProfileKeyPath() + "\\Workspace";
  // Nothing is stored yet, so the layout is refused, but the call records version and language.
  // That is why the next call accepts it.
  ASSERT_TRUE(ApplySavedLayoutCheck(p, "en") == false);  // first start writes version and language
  // One key of each kind, to show which part of the workspace outlives an accepted check.
  reg::Key::Create(ws + "\\Pane-1")->SetString("Perspective", "layout");
  reg::Key::Create(ws + "\\MFCToolBar-1")->SetDword("x", 1);
  EXPECT_TRUE(ApplySavedLayoutCheck(p, "en"));
  EXPECT_TRUE(reg::Key::Exists(ws + "\\Pane-1"));          // docking layout kept
  EXPECT_FALSE(reg::Key::Exists(ws + "\\MFCToolBar-1"));   // customisations never restored

  MarkLayoutForReset(p);
  // GetInt returns a signed number, so it is cast back before being compared with the unsigned
  // mark.
  EXPECT_EQ(static_cast<uint32_t>(p.GetInt("Ui", "ResetLayout", 0)), kResetLayoutMark);
  // A marked profile loses its whole workspace, and the mark is set back to 0. Without that, the
  // layout would be discarded at each start.
  EXPECT_FALSE(ApplySavedLayoutCheck(p, "en"));
  EXPECT_FALSE(reg::Key::Exists(ws));
  EXPECT_EQ(p.GetInt("Ui", "ResetLayout", -1), 0);
  EXPECT_TRUE(ApplySavedLayoutCheck(p, "en"));  // once only
  // The check also stores the new language, so the layout is refused once for the change and not
  // on later starts.
  EXPECT_FALSE(ApplySavedLayoutCheck(p, "de"));  // a new language discards it
  EXPECT_EQ(p.GetString("Ui", "UiLangName", ""), "de");
}

// Letters with a hyphen or underscore pass unchanged. An empty code, one with dots, slashes or
// blanks, and the 17-letter one all become "auto".
TEST(LanguageCode, OnlyPlainCodesPass) {
  const std::pair<const char*, const char*> cases[] = {
      {"de", "de"}, {"zh-CN", "zh-CN"}, {"pt_BR", "pt_BR"}, {"auto", "auto"}, {"", "auto"},
      {"../../etc/passwd", "auto"}, {"de/..", "auto"}, {"a b", "auto"}, {"abcdefghijklmnopq", "auto"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeLanguageCode(in), out) << in;
}

// ------------------------------------------------------------------ splash

std::vector<uint8_t> MakeBitmapFile(int32_t w, int32_t h, uint16_t bits, uint32_t compression = BI_RGB) {
  std::vector<uint8_t> f = cxtest::BitmapFileBytes(w, h, bits, compression);
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header. A changing
  // pattern makes shifted or half-restored data show up in a comparison, which constant bytes
  // would not.
  for (size_t i = 54; i < f.size(); ++i) f[i] = uint8_t(i * 7);
  return f;
}

const uint8_t kKey[kSplashKeyHeaderSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                            15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

TEST(SplashFile, GoodFileGivesHeaderAndPixels) {
  const auto bmp = MakeBitmapFile(300, 120, 24);
  const auto file = MakeSplashFile(bmp, kKey);
  // The bitmap's bytes follow the 28-byte key header, so this compares the same part of both
  // files.
  ASSERT_NE(std::memcmp(file.data() + 28, bmp.data(), 64), 0);  // really scrambled
  auto img = ParseSplashFile(file.data(), file.size());
  ASSERT_TRUE(img);
  // The parsed image begins at the info header; the 14-byte file header in front of it is dropped.
  EXPECT_EQ(img->size(), bmp.size() - 14);
  EXPECT_EQ(std::memcmp(img->data(), bmp.data() + 14, img->size()), 0);
  EXPECT_EQ(SplashWidth(*img), 300);
  EXPECT_EQ(SplashHeight(*img), 120);

  const auto path = cxtest::MakeScratchDir("splash") / "corvalux.dis";
  cxtest::WriteFile(path, std::string(file.begin(), file.end()));
  EXPECT_TRUE(LoadSplashImage(path));
  // A missing file gives an empty result and not an exception.
  EXPECT_FALSE(LoadSplashImage(path.parent_path() / "missing.dis"));
}

// Each case spoils one property of a bitmap, and the result is then packed like a good file. The
// refusal thus has to come from the check on the unscrambled contents.
TEST(SplashFile, BadFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
  } cases[] = {
      {"8 bits per pixel", [] { return MakeBitmapFile(16, 16, 8); }},
      {"compressed", [] { return MakeBitmapFile(16, 16, 24, 1); }},
      {"file size field one more",
       [] {
         auto b = MakeBitmapFile(16, 16, 24);
         uint32_t s = uint32_t(b.size()) + 1;
         // The file header keeps the total file size at offset 2, and one byte too many is already
         // a mismatch.
         std::memcpy(b.data() + 2, &s, 4);
         return b;
       }},
      {"truncated rows",
       [] {
         auto b = MakeBitmapFile(64, 64, 24);
         b.resize(b.size() - 100);
         // The size field is corrected after the cut, so the file agrees with its header and only
         // the missing rows can give it away.
         uint32_t s = uint32_t(b.size());
         std::memcpy(b.data() + 2, &s, 4);
         return b;
       }},
      {"height far beyond the file",
       [] {
         auto b = MakeBitmapFile(16, 16, 32);
         // At 16 pixels of 4 bytes a row takes 64 bytes, and 2^30 rows of that make 2^36 bytes. In
         // 32-bit arithmetic this wraps to 0 and would seem to fit, so the size has to be worked
         // out in a wider type.
         int32_t h = 0x40000000;
         std::memcpy(b.data() + 14 + 8, &h, 4);
         return b;
       }},
      {"most negative height",
       [] {
         auto b = MakeBitmapFile(16, 16, 32);
         // This value has no positive counterpart in 32 bits, so turning a top-down height
         // positive would overflow.
         int32_t h = INT32_MIN;
         std::memcpy(b.data() + 14 + 8, &h, 4);
         return b;
       }},
      {"width beyond the limit",
       [] {
         auto b = MakeBitmapFile(16, 16, 32);
         // One more than the largest accepted width, written to the width field at offset 4 of the
         // info header.
         int32_t w = kSplashMaxDimension + 1;
         std::memcpy(b.data() + 14 + 4, &w, 4);
         return b;
       }},
      {"no signature",
       [] {
         auto b = MakeBitmapFile(16, 16, 24);
         b[0] = 'X';
         return b;
       }},
      {"header only", [] { return std::vector<uint8_t>(10, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = MakeSplashFile(c.make(), kKey);
    EXPECT_FALSE(ParseSplashFile(file.data(), file.size()));
  }
  // One byte less than the key header, so there is not even a complete key to read.
  EXPECT_FALSE(ParseSplashFile(kKey, 27));  // shorter than the key header
}

TEST(SplashFile, TopDownImagesPass) {
  // A negative height marks rows stored from the top down; SplashHeight reports its size, here 30.
  const auto file = MakeSplashFile(MakeBitmapFile(40, -30, 16), kKey);
  auto img = ParseSplashFile(file.data(), file.size());
  ASSERT_TRUE(img);
  EXPECT_EQ(SplashHeight(*img), 30);
}

// ------------------------------------------------------------------ format table

const PixstoreFmtInfo kInfos[] = {
    {kPixstoreBmp, u"bmp", u"Windows Bitmap", u"BMP", 0x80, {}, 0x10},
    {kPixstoreJpeg, u"jpg", u"Joint Photographic Experts Group", u"JPEG", 0x80, {}, 0x10},
};
// The upper-case "JPG" is deliberate: the table keeps the library's spelling while lookups ignore
// case. The entry with a null extension ends the list.
const PixstoreExtFmt kExts[] = {
    {u"bmp", kPixstoreBmp, 0}, {u"JPG", kPixstoreJpeg, 0}, {u"jpeg", kPixstoreJpeg, 0},
    {u"xyz", 99, 0},  // no format record: skipped
    {nullptr, 0, 0}};

// Returns null for an unknown id such as 99, which is what makes the table leave out "xyz".
const PixstoreFmtInfo* InfoOf(int32_t id) {
  for (const auto& i : kInfos)
    if (i.id == id) return &i;
  return nullptr;
}

TEST(FileFormatTable, OwnFormatsFirstThenTheLibrarysInItsOrder) {
  AppProfile p = FreshProfile();
  // Stored before Build, which takes the enabled flags from the profile. Formats with nothing
  // stored start enabled.
  p.WriteInt("filefmt", "jpeg", 0);
  FileFormatTable micro, astro;
  micro.Build(false, kExts, InfoOf, p);
  astro.Build(true, kExts, InfoOf, p);
  std::vector<std::string> m, a;
  for (const auto& e : micro.Entries()) m.push_back(e.extension + ":" + e.formatName + ":" + std::to_string(e.enabled));
  for (const auto& e : astro.Entries()) a.push_back(e.extension);
  // Each entry reads as extension, format name and flag. Both jpeg spellings share one format, yet
  // have flags of their own: only "jpeg" was switched off.
  EXPECT_EQ(m, (std::vector<std::string>{"zvq:ZVQ:1", "bmp:BMP:1", "JPG:JPEG:1", "jpeg:JPEG:0"}));
  EXPECT_EQ(a, (std::vector<std::string>{"ser", "fits", "fit", "bmp", "JPG", "jpeg"}));
  EXPECT_EQ(micro.Entries()[2].description, "Joint Photographic Experts Group");

  EXPECT_EQ(micro.IsFormatEnabled("jpg"), 1);  // without case
  // A leading dot is accepted as well as another case.
  EXPECT_EQ(micro.IsFormatEnabled(".JPEG"), 0);
  EXPECT_EQ(micro.IsFormatEnabled("ser"), 0);  // not in this edition: none
  EXPECT_EQ(astro.IsFormatEnabled("SER"), 1);

  // Index 1 is bmp. The change lives in the table alone until Write stores it.
  micro.Entries()[1].enabled = 0;
  micro.Write(p);
  EXPECT_EQ(p.GetInt("filefmt", "bmp", 1), 0);
  // The default here is 0, so reading 1 proves that Write stored this entry too and not just the
  // changed one.
  EXPECT_EQ(p.GetInt("filefmt", "zvq", 0), 1);

  EXPECT_EQ(FindFormatByExtension(kExts, ".jpg"), kPixstoreJpeg);
  EXPECT_EQ(FindFormatByExtension(kExts, "BMP"), kPixstoreBmp);
  // Zero stands for no match.
  EXPECT_EQ(FindFormatByExtension(kExts, "tga"), 0);
}

TEST(FileFormatTable, RealLibraryTableBuildsAndStaysBounded) {
  FileFormatTable t;
  // This overload takes its formats from the real library, so the checks name only entries that
  // must be there and do not fix the exact list.
  t.Build(false, FreshProfile());
  ASSERT_GT(t.Entries().size(), 1u);
  EXPECT_LE(t.Entries().size(), kFileFormatTableSize);
  EXPECT_EQ(t.Entries()[0].extension, "zvq");
  EXPECT_EQ(t.IsFormatEnabled("png"), 1);
  EXPECT_NE(FindFormatByExtension("png"), 0);
}

// ------------------------------------------------------------------ open views and host callbacks

TEST(OpenViewList, OrderedUniqueAndFoundByTheFileThePathNames) {
  OpenViewList list;
  // Invented addresses that serve as identities; they must not be dereferenced.
  auto* a = reinterpret_cast<CScopeView*>(0x10);
  auto* b = reinterpret_cast<CScopeView*>(0x20);
  auto* c = reinterpret_cast<CScopeView*>(0x30);
  list.Add(a);
  list.Add(b);
  // Adding a view again neither duplicates it nor moves it from its place.
  list.Add(a);
  list.Add(c);
  EXPECT_EQ(list.Views(), (std::vector<CScopeView*>{a, b, c}));

  // Two files whose names differ only in case, and links to one of them.
  const std::filesystem::path dir = cxtest::MakeScratchDir("viewpaths");
  const std::string upper = (dir / "A.png").string(), lower = (dir / "a.png").string();
  cxtest::WriteFile(upper, "upper");
  cxtest::WriteFile(lower, "lower");
  std::filesystem::create_symlink(upper, dir / "link.png");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "sublink");
  cxtest::WriteFile((dir / "sub" / "p.png").string(), "p");
  // The list holds no paths, so the caller supplies them. The first view reports an empty path and
  // must not match any of the files asked for.
  auto pathOf = [&](const CScopeView* v) {
    return v == b ? upper : v == c ? (dir / "sub" / "p.png").string() : std::string();
  };
  struct Case {
    std::string asked;
    CScopeView* found;
  };
  // Paths match when they lead to the same file once links and ".." are resolved. Comparing the
  // strings would miss the linked ones, and ignoring case would mistake a.png for A.png.
  const Case cases[] = {
      {upper, b},
      {lower, nullptr},                                   // another file on this system
      {(dir / "link.png").string(), b},                   // a link to the open picture
      {(dir / "sub" / ".." / "A.png").string(), b},       // the same file by another road
      {(dir / "sublink" / "p.png").string(), c},          // through a linked folder
      {(dir / "none.png").string(), nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.asked);
    EXPECT_EQ(list.FindByPath(k.asked, pathOf), k.found);
  }
  EXPECT_EQ(ResolveLinks((dir / "link.png").string()), std::filesystem::canonical(upper).string());
  // A path that does not exist is still tidied, with "dir/.." removed, and raises no error.
  EXPECT_EQ(ResolveLinks("/no/such/dir/../x.png"), "/no/such/x.png");

  list.Remove(b);
  EXPECT_EQ(list.Views(), (std::vector<CScopeView*>{a, c}));
  EXPECT_FALSE(list.Contains(b));
}

TEST(HostCallbacks, StartupSlotsReachTheUndoService) {
  undo::CreateUndoHistory();
  // Returns a marker address. The test only checks that this pointer reaches its slot and does not
  // call it.
  void* (*opener)(const void*) = [](const void*) -> void* { return reinterpret_cast<void*>(0x1); };
  InstallStartupHostCallbacks(opener);
  InstallHostAlloc(&HostAlloc);
  HostCallbacks& h = TheHostCallbacks();
  ASSERT_TRUE(h.restoreImage && h.undoStep && h.commitStep);
  EXPECT_EQ(h.refreshView, nullptr);  // installed by the dialogs, not at start
  EXPECT_EQ(h.openDibAsDocument, opener);

  int owner = 0;
  int restored = 0;
  undo::UndoCallbacks cb;
  // Counts the restores that come through the image block callback, which is the one restoreImage
  // uses.
  cb.restoreImageBlock = [&](void*, const void*, uint64_t) { ++restored; return 1; };
  cb.restoreItem = [](void*, const std::string&, const void*, uint64_t, int32_t, int32_t, int32_t, int32_t) {
    return 1;
  };
  // The block below is all zeros and carries no size of its own, so a fixed 16 is reported for it.
  undo::TheUndoHistory()->SetBlockSizeFunction([](const void*) { return uint64_t(16); });
  undo::TheUndoHistory()->RegisterUndoClient("t", &owner, cb);
  uint8_t block[16] = {};
  // The first commit on an empty history becomes its base, so no separate push is needed.
  EXPECT_EQ(h.commitStep(&owner, "Open", block), 1);  // the base state
  EXPECT_EQ(h.commitStep(&owner, "Step", block), 1);
  EXPECT_EQ(undo::TheUndoHistory()->FindClient(&owner)->items.size(), 2u);
  EXPECT_EQ(h.restoreImage(&owner), 1);
  EXPECT_EQ(restored, 1);
  // Goes back to the base through restoreItem and then drops the last item, leaving one.
  h.undoStep(&owner);
  EXPECT_EQ(undo::TheUndoHistory()->FindClient(&owner)->items.size(), 1u);
  undo::DestroyUndoHistory();
  // The slots stay installed after the service is gone, so they have to cope with its absence by
  // returning 0.
  EXPECT_EQ(h.restoreImage(&owner), 0);  // no service: nothing

  void* p = TheHostAlloc()(64);
  ASSERT_NE(p, nullptr);
  // Released with free, so the host allocator must hand out memory that free accepts.
  std::free(p);
}

// ------------------------------------------------------------------ recent files

TEST(RecentFiles, MaximumBoundsTheListAndTheStore) {
  AppProfile p = FreshProfile();
  CRecentFileListEx list(p, 3);
  // The newest path comes first, and the fourth pushes "/a" off a list of three.
  for (const char* f : {"/a", "/b", "/c", "/d"}) list.Add(f);
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/d", "/c", "/b"}));
  list.Add("/B");  // another file: the case of a name matters here
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/B", "/d", "/c"}));
  list.Add("/c");  // the same path moves up
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/c", "/B", "/d"}));
  list.Add("/B");
  EXPECT_EQ(p.GetString("Recent File List", "File1", ""), "/B");
  // The store holds no more entries than the list, so a fourth one was never written.
  EXPECT_EQ(p.GetString("Recent File List", "File4", "none"), "none");

  // Lowering the maximum trims the stored entries at once, not at the next Add.
  list.SetMaximum(1);
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/B"}));
  EXPECT_EQ(p.GetString("Recent File List", "File2", "none"), "none");

  // A maximum of 0 switches the list off: Add takes the call but keeps nothing.
  CRecentFileListEx none(FreshProfile(), 0);
  none.Add("/x");
  EXPECT_TRUE(none.Paths().empty());

  CRecentFileListEx big(p, ClampMaxRecentFiles(17));  // 16: behaves as the capacity
  big.ReadList();
  // Ten additions leave eight paths, "/f9" down to "/f2", since the list holds eight however high
  // the maximum is.
  for (int i = 0; i < 10; ++i) big.Add("/f" + std::to_string(i));
  EXPECT_EQ(big.Paths().size(), 8u);
  EXPECT_EQ(big[0], "/f9");
  big.Remove(0);
  EXPECT_EQ(big[0], "/f8");

  // Reads the same store with a smaller maximum. Starting at "/f8" shows that Remove also updated
  // the store, and four entries show that reading obeys the maximum.
  CRecentFileListEx reread(p, 4);
  reread.ReadList();
  EXPECT_EQ(reread.Paths(), (std::vector<std::string>{"/f8", "/f7", "/f6", "/f5"}));
}

TEST(RecentFiles, MenuLabels) {
  // The ampersand before the digit marks the menu key, so one inside a file name is doubled to be
  // shown as itself. The current folder is left out of the label.
  EXPECT_EQ(CRecentFileListEx::MenuLabel(0, "/home/u/a&b.png", "/home/u"), "&1 a&&b.png");
  // The tenth entry takes 0 as its key, and from the eleventh on there is none.
  EXPECT_EQ(CRecentFileListEx::MenuLabel(9, "/x.png", ""), "1&0 /x.png");
  EXPECT_EQ(CRecentFileListEx::MenuLabel(10, "/x.png", ""), "11 /x.png");
  const std::string label = CRecentFileListEx::MenuLabel(1, "/very/long/folder/name/that/goes/on/pic.png", "/tmp");
  // The 3 covers the prefix "&2 ", which is not part of the display length.
  EXPECT_LE(label.size(), 3u + CRecentFileListEx::kDisplayLength);
  EXPECT_NE(label.find("pic.png"), std::string::npos);
}

// Recent-file labels are cut by characters, not bytes: whatever folder a
// file lies in, and wherever the cut falls, the label is valid UTF-8, shows
// text and stays within the display length. Names that are no UTF-8 at all
// still show.
TEST(RecentFiles, LabelsOfAnyNameAreWholeCharactersAndNeverEmpty) {
  // Two-byte, three-byte and four-byte characters, bytes that are not valid UTF-8, and a control
  // character.
  const std::string names[] = {
      "x\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94\xD0\x95\xD0\x96\xD0\x97\xD0\x98\xD0\x99\xD0\x9A"
      "\xD0\x9B\xD0\x9C\xD0\x9D\xD0\x9E\xD0\x9F\xD0\xA0\xD0\xA1\xD0\xA2\xD0\xA3.png",  // xАБВГДЕЖЗИЙКЛМНОПРСТУ.png
      "ab\xE9\xA1\x95\xE5\xBE\xAE\xE9\x8F\xA1\xE7\x94\xBB\xE5\x83\x8F\xE8\xA9\xA6\xE6\x96\x99"
      "\xE8\xA6\xB3\xE5\xAF\x9F\xE8\xA8\x98\xE9\x8C\xB2.png",  // ab顕微鏡画像試料観察記録.png
      "\xF0\x9F\x94\xAC" + std::string(40, 'm') + ".png",  // starts with an astral sign, too long alone
      "Z\xFCrich & Basel.png",                              // Latin-1 bytes on disk
      "tab\there.png",
  };
  for (const std::string& name : names) {
    // Lengthening the folder one byte at a time moves the cut through the name, so it also falls
    // in the middle of multi-byte characters.
    for (size_t depth = 0; depth < 48; ++depth) {
      const std::string path = "/" + std::string(depth, 'd') + "/" + name;
      SCOPED_TRACE(path);
      const std::string label = CRecentFileListEx::MenuLabel(0, path, "/elsewhere");
      // ValidUtf8 returns a well-formed string unchanged, so equality means that the label has no
      // broken character.
      EXPECT_EQ(ValidUtf8(label), label);
      EXPECT_TRUE(MenuLabelShowsText(label));
      EXPECT_EQ(label.find('\t'), std::string::npos);
      EXPECT_EQ(label.compare(0, 3, "&1 "), 0);
      // The name part: at most the display length (a doubled '&' counts once).
      std::string shown = label.substr(3);
      // Takes one ampersand out of each pair and goes on behind the one that stays. Searching from
      // the same place would shrink four of them to one, not two.
      for (size_t at = shown.find("&&"); at != std::string::npos; at = shown.find("&&", at + 1)) shown.erase(at, 1);
      EXPECT_LE(Utf8Length(shown), size_t(CRecentFileListEx::kDisplayLength));
    }
  }
  // Names that fit are shown whole, relative to the current folder.
  EXPECT_EQ(CRecentFileListEx::MenuLabel(0, "/data/" + names[0], "/data"), "&1 " + names[0]);
  // The folder may end in a slash or not, and the label comes out the same.
  EXPECT_EQ(CRecentFileListEx::MenuLabel(1, "/data/" + names[1], "/data/"), "&2 " + names[1]);
  // Without a current folder the full path is shown.
  EXPECT_EQ(CRecentFileListEx::MenuLabel(2, "/data/" + names[1], ""), "&3 /data/" + names[1]);
}

// ------------------------------------------------------------------ command line and libraries

TEST(CommandLine, WhichArgumentsOpen) {
  // Stands in for the picture library's answer and knows only png, so the other extensions that
  // open do so by the edition's own rule.
  auto knows = [](const std::string& p) { return LowerExtension(p) == "png"; };
  // Exactly one argument opens, and only if its extension belongs to the edition or to the
  // library: zvq for microscopy, ser and fits for astronomy, in any case. In "/dir.zvq/file" the
  // dot belongs to the folder, so the file has no extension.
  struct Case {
    std::vector<std::string> args;
    bool astronomy;
    bool open;
  } cases[] = {
      {{"/a.png"}, false, true},  {{"/a.zvq"}, false, true},  {{"/a.ZVQ"}, true, false},
      {{"/a.ser"}, true, true},   {{"/a.FITS"}, true, true},  {{"/a.fit"}, false, false},
      {{"/a.txt"}, false, false}, {{"/a.png", "/b.png"}, false, false}, {{}, false, false},
      {{"/dir.zvq/file"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(ShouldOpenCommandLine(c.args, c.astronomy, knows), c.open);
  }
}

TEST(SdkLibraries, OnlyPlainFileNamesInTheProgramsFolder) {
  EXPECT_EQ(SdkLibraryPath("/opt/cx/bin", "libvexolar.so"), std::filesystem::path("/opt/cx/bin/libvexolar.so"));
  // Names that are empty, are dots or contain a slash are refused, so the path cannot lead out of
  // the program's folder.
  for (const char* bad : {"", ".", "..", "../lib/libx.so", "/usr/lib/libx.so", "sub/libx.so"})
    EXPECT_FALSE(SdkLibraryPath("/opt/cx/bin", bad)) << bad;
  // A relative program folder is refused too, as it would depend on the current directory.
  EXPECT_FALSE(SdkLibraryPath("relative/bin", "libx.so"));

  SdkLibraries libs;
  std::string missing;
  // The folder is empty, so loading fails at the first library and its name is handed back for the
  // message.
  EXPECT_FALSE(LoadSdkLibraries(cxtest::MakeScratchDir("nolibs"), "libvexolar.so", "libjorvane.so", libs, &missing));
  EXPECT_EQ(missing, "libvexolar.so");
}

}  // namespace
