/*
 * Checks how a capture gets its file name, folder and save options, and the step arithmetic of
 * scales, rulers and printing. The naming tests fill a CaptureNamingSettings, pass it with a
 * scratch folder to MakeCaptureFileName and compare the path that comes back through the pointer.
 * The settings object carries the running number from call to call, so a test that expects 0001
 * starts with a fresh one. The tests of the stored base folder also touch a profile, an
 * environment variable and the current directory, which outlive a call and so are restored or kept
 * apart by name.
 */
#include "app/services/capture_naming.h"
#include "app/view/engine/ruler_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/services/app_profile.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Takes calendar values as people write them: std::tm counts years from 1900 and months from 0, so
// 2024 and 3 go in as 124 and 2. The -1 lets mktime work out daylight saving itself; a fixed 0
// could shift the hour in summer and with it the expected name.
std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The stream is a temporary, closed at the end of the statement, so the file is on disk before the
// next naming call looks for it.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// One row of the naming table. The flags own and raw compete with ext for the extension, and
// expectedName is relative to the scratch folder.
struct NamingCase {
  const char* label;
  int32_t format;
  const char* title;
  const char* ext;
  int32_t own;
  int32_t raw;
  bool astronomy;
  const char* expectedName;
};

class CaptureNamingFormats : public testing::TestWithParam<NamingCase> {};

TEST_P(CaptureNamingFormats, NameFromTimeOrNumber) {
  const NamingCase& c = GetParam();
  // Fresh settings for each row keep the running number at its start, so every row with format 4
  // expects 0001 whatever ran before it.
  CaptureNamingSettings s;
  s.filenameFormat = c.format;
  s.quickSaveTitle = c.title;
  s.quickSaveExt = c.ext;
  s.astronomy = c.astronomy;
  const fs::path dir = cxtest::MakeScratchDir("naming");
  std::string path;
  ImageOptions options{};
  // The time goes in as 2024-03-09 07:05:02 with one-digit parts, which shows the zero padding.
  // The 0 after the two flags means that no number is given, so format 4 takes the next one from
  // the settings.
  ASSERT_EQ(1, MakeCaptureFileName(&path, dir.string(), LocalTime(2024, 3, 9, 7, 5, 2), c.own, c.raw, 0, &options, s));
  EXPECT_EQ((dir / c.expectedName).string(), path) << c.label;
}

// Formats 0 to 3 write the time with a two- or four-digit year, without or with dashes; format 4
// writes a four-digit number. The extension follows an order: raw beats own, own beats ext, and
// astronomy turns raw from dng into fit. A slash in the title becomes an underscore, otherwise
// "a/b" would name a folder that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureNamingFormats,
    testing::Values(NamingCase{"short", 0, "", "jpg", 0, 0, false, "240309070502.jpg"},
                    NamingCase{"long", 1, "", "png", 0, 0, false, "20240309070502.png"},
                    NamingCase{"short dashes", 2, "", "tif", 0, 0, false, "24-03-09-07-05-02.tif"},
                    NamingCase{"long dashes", 3, "Cell_", "jpg", 0, 0, false, "Cell_2024-03-09-07-05-02.jpg"},
                    NamingCase{"number", 4, "", "jpg", 0, 0, false, "0001.jpg"},
                    NamingCase{"own format wins over ext", 4, "", "jpg", 1, 0, false, "0001.zvq"},
                    NamingCase{"raw wins over own", 4, "", "jpg", 1, 1, false, "0001.dng"},
                    NamingCase{"raw astronomy", 4, "", "jpg", 0, 1, true, "0001.fit"},
                    NamingCase{"title with slash stays in the folder", 4, "a/b", "jpg", 0, 0, false, "a_b0001.jpg"}));

TEST(CaptureNaming, RunningNumberCountsUpAcrossSaves) {
  CaptureNamingSettings s;
  s.filenameFormat = 4;
  const fs::path dir = cxtest::MakeScratchDir("running");
  std::string a, b, c;
  // No file is created between the calls, so b gets 0002 from the counter alone and not because
  // 0001.jpg is in the way.
  ASSERT_EQ(1, MakeCaptureFileName(&a, dir.string(), 0, 0, 0, 0, nullptr, s));
  ASSERT_EQ(1, MakeCaptureFileName(&b, dir.string(), 0, 0, 0, 0, nullptr, s));
  ASSERT_EQ(1, MakeCaptureFileName(&c, dir.string(), 0, 0, 0, 41, nullptr, s));
  EXPECT_EQ((dir / "0001.jpg").string(), a);
  EXPECT_EQ((dir / "0002.jpg").string(), b);
  EXPECT_EQ((dir / "0041.jpg").string(), c);  // a given number leaves the counter alone
  EXPECT_EQ(2u, s.runningNumber);
}

TEST(CaptureNaming, ExistingFilesGetCounters) {
  CaptureNamingSettings s;
  s.filenameFormat = 4;
  const fs::path dir = cxtest::MakeScratchDir("counter");
  // The given number 7 is kept even though the name is taken. The suffix starts at (2), since the
  // file without a suffix counts as the first, and the next free one is (3).
  Touch(dir / "0007.jpg");
  std::string p;
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string(), 0, 0, 0, 7, nullptr, s));
  EXPECT_EQ((dir / "0007(2).jpg").string(), p);
  Touch(p);
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string(), 0, 0, 0, 7, nullptr, s));
  EXPECT_EQ((dir / "0007(3).jpg").string(), p);
  // The clash is judged on the whole name with its extension: two jpg files numbered 0007 exist by
  // now, yet the zvq name starts again at (2).
  Touch(dir / "0007.zvq");
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string(), 0, 1, 0, 7, nullptr, s));
  EXPECT_EQ((dir / "0007(2).zvq").string(), p);
}

// Mode 0 adds no folder, 1 adds one folder for the day and 2 nests year, month and day. The row
// with 7 shows that an unknown mode behaves like 0.
struct SubdirCase {
  uint32_t mode;
  const char* sub;
};
class CaptureNamingSubdirs : public testing::TestWithParam<SubdirCase> {};

TEST_P(CaptureNamingSubdirs, DateSubfolderIsCreated) {
  CaptureNamingSettings s;
  s.filenameFormat = 4;
  s.dateSubdir = GetParam().mode;
  // The date folder comes from this clock and not from the capture time, which is passed as 0
  // below. The last day of a year makes a wrong month or day offset visible in the folder name.
  s.now = [] { return LocalTime(2023, 12, 31, 12, 0, 0); };
  const fs::path dir = cxtest::MakeScratchDir("subdir");
  std::string p;
  // The folder is passed with a trailing slash; the expected path has a single separator, so a
  // doubled one would fail the comparison.
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string() + "/", 0, 0, 0, 3, nullptr, s));
  const fs::path expectedDir = std::string(GetParam().sub).empty() ? dir : dir / GetParam().sub;
  EXPECT_EQ((expectedDir / "0003.jpg").string(), p);
  // The folder exists although nothing has been saved yet: asking for the name is what creates it,
  // so a caller can write to the path at once.
  EXPECT_TRUE(fs::is_directory(expectedDir));
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureNamingSubdirs,
                         testing::Values(SubdirCase{0, ""}, SubdirCase{1, "20231231"}, SubdirCase{2, "2023/12/31"},
                                         SubdirCase{7, ""}));

TEST(CaptureNaming, AstronomyUsesTheCaptureSubfolder) {
  CaptureNamingSettings s;
  s.astronomy = true;
  s.filenameFormat = 4;
  s.dateSubdir = 1;  // the microscopy setting plays no part
  // With astronomy on, this hook receives the base folder and returns the one to use, so the
  // result has Moon and no date folder although dateSubdir is 1.
  s.appendCaptureSubdir = [](const std::string& f) { return f + "/Moon"; };
  const fs::path dir = cxtest::MakeScratchDir("astro");
  std::string p;
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string(), 0, 0, 0, 1, nullptr, s));
  EXPECT_EQ((dir / "Moon" / "0001.jpg").string(), p);
}

TEST(CaptureNaming, EmptyFolderMakesNoName) {
  CaptureNamingSettings s;
  std::string p = "unchanged";
  // A refused call must leave no trace: the caller's string keeps its old text and the running
  // number stays 0, so no number is lost.
  EXPECT_EQ(0, MakeCaptureFileName(&p, "", 0, 0, 0, 0, nullptr, s));
  EXPECT_EQ("unchanged", p);
  EXPECT_EQ(0u, s.runningNumber);
}

TEST(CaptureNaming, OptionsGetTheFormatAndItsDefaults) {
  CaptureNamingSettings s;
  s.filenameFormat = 4;
  s.quickSaveExt = "png";
  const fs::path dir = cxtest::MakeScratchDir("opts");
  std::string p;
  ImageOptions o{};
  // The extension png decides formatId, and the quality fields are then filled with the library's
  // defaults for that format, starting from a zeroed structure.
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string(), 0, 0, 0, 1, &o, s));
  EXPECT_EQ(kPixstorePng, o.formatId);
  const ImageOptionSet d = iopt_get_default(kPixstorePng);
  EXPECT_EQ(d.pngLevel, o.pngLevel);
  EXPECT_EQ(d.jpegQuality, o.jpegQuality);
  ImageOptions z{};
  // The own flag is set here. The call still succeeds, but formatId stays 0.
  ASSERT_EQ(1, MakeCaptureFileName(&p, dir.string(), 0, 1, 0, 1, &z, s));
  EXPECT_EQ(0, z.formatId);  // the own format is not the library's
}

TEST(CaptureNaming, OptionSetPlacesRoundTrip) {
  ImageOptionSet set{};
  uint8_t* b = reinterpret_cast<uint8_t*>(&set);
  // Each byte holds its offset plus one, so a field's value tells which place it was copied from:
  // 4 in jp2Quality means offset 3, and 7 in jpegQuality means offset 6. Two swapped fields would
  // show up.
  for (int i = 0; i < 10; ++i) b[i] = uint8_t(i + 1);
  ImageOptions o{};
  PutOptionSet(&o, set);
  EXPECT_EQ(1, o.tiffCompression);
  EXPECT_EQ(4, o.jp2Quality);
  EXPECT_EQ(5, o.setByte4);
  EXPECT_EQ(0, o.preview);  // offset 10 is not part of the set
  EXPECT_EQ(7, o.jpegQuality);
  EXPECT_EQ(10, o.setByte9);
  const ImageOptionSet back = GetOptionSet(o);
  // The comparison stops after the ten bytes filled above, which are the ones the set carries
  // through ImageOptions and back.
  EXPECT_EQ(0, std::memcmp(&back, &set, 10));
}

TEST(CaptureNaming, SaveFrameWithCaptureNameWritesCaptureData) {
  CaptureNamingSettings s;
  s.filenameFormat = 4;
  s.quickSaveExt = "png";
  const fs::path dir = cxtest::MakeScratchDir("frame");
  PackedDib* dib = CreateDib(4, 3, 24);
  ASSERT_NE(nullptr, dib);
  CaptureRecordBytes rec;
  rec.present = 1;
  rec.value1 = 1;
  rec.value2 = 100;
  std::string written;
  // Naming and writing happen in one call: the settings supply 0001.png, and the path used comes
  // back in written.
  EXPECT_NE(0, SaveFrameWithCaptureName(dib, &rec, dir.string(), &written, s));
  EXPECT_EQ((dir / "0001.png").string(), written);
  EXPECT_TRUE(fs::exists(written));
  // A missing frame and an empty folder each give 0. The frame is still used after the first save
  // because the save does not take it over; the test frees it at the end.
  EXPECT_EQ(0, SaveFrameWithCaptureName(nullptr, &rec, dir.string(), nullptr, s));
  EXPECT_EQ(0, SaveFrameWithCaptureName(dib, nullptr, "", nullptr, s));
  std::free(dib);
}

TEST(CaptureNaming, MagnificationScale) {
  std::vector<MagnificationSlot> table(1024);
  table[2] = {"10x", 0.5};
  EXPECT_DOUBLE_EQ(0.5, GetMagnificationScale(table, 2, 0, 0));
  // The last two arguments rescale the stored value: 1 and 2 turn 0.5 into 1.0. When the first of
  // them is 0 there is no ratio to form, and the stored 0.5 comes back as it is.
  EXPECT_DOUBLE_EQ(1.0, GetMagnificationScale(table, 2, 1, 2));
  EXPECT_DOUBLE_EQ(0.5, GetMagnificationScale(table, 2, 0, 2));
  EXPECT_DOUBLE_EQ(0, GetMagnificationScale(table, 3, 1, 1));      // slot not in use
  // The table has 1024 slots, so -1 and 1024 lie just outside the range 0 to 1023 and give 0
  // instead of a read beyond the vector.
  EXPECT_DOUBLE_EQ(0, GetMagnificationScale(table, -1, 1, 1));
  EXPECT_DOUBLE_EQ(0, GetMagnificationScale(table, 1024, 1, 1));
}

// The result reads as step times ten to the exponent, with the largest of 1, 2 and 5 that fits the
// length: 3.7 gives 2, 0.037 gives 2 with exponent -2, and 370 gives 2 with exponent 2. A
// multiplier of 100 goes into the step, 200 for 3.7, and leaves the exponent at 0.
struct StepCase {
  double length;  // wanted L at 96 dpi with zoom 1 and a = b = 1
  double multiplier;
  int32_t step;
  int32_t exponent;
};
class NiceScaleSteps : public testing::TestWithParam<StepCase> {};
TEST_P(NiceScaleSteps, Table) {
  const StepCase& c = GetParam();
  // Dividing by 180 turns the wanted length into the function's input: 3.7 goes in as about
  // 0.0206.
  double u = c.length / 180.0;
  // No row expects 99, so an exponent that was not written would fail.
  int32_t e = 99;
  EXPECT_EQ(c.step, rulers::NiceScaleStep(u, &e, 1.0, 1, 1, c.multiplier, 96));
  EXPECT_EQ(c.exponent, e);
}
INSTANTIATE_TEST_SUITE_P(Table, NiceScaleSteps,
                         testing::Values(StepCase{3.7, 1, 2, 0}, StepCase{0.037, 1, 2, -2}, StepCase{3.7, 100, 200, 0},
                                         StepCase{1.5, 1, 1, 0}, StepCase{7.0, 1, 5, 0}, StepCase{370, 1, 2, 2},
                                         StepCase{0, 1, 1, 0}));

TEST(NiceScaleStep, DegenerateInputsEndAtOnce) {
  double u = 1;
  // Starts at a value other than the expected 0, which shows that the exponent is written even
  // when the zoom gives nothing to work with.
  int32_t e = 5;
  EXPECT_EQ(1, rulers::NiceScaleStep(u, &e, 0.0, 1, 1, 1, 96));  // zero zoom
  EXPECT_EQ(0, e);
  EXPECT_EQ(1, rulers::NiceScaleStep(u, &e, 1.0, 0, 1, 1, 96));  // zero a
  double neg = -2;
  EXPECT_EQ(1, rulers::NiceScaleStep(neg, &e, 1.0, 1, 1, 1, 96));
}

// The step rises as n/d falls: 5/1 gives 1, 1/1 gives 10 and 1/100 gives 500. Doubling the dpi at
// 1/1 leaves it at 10.
struct RulerCase {
  int32_t n, d, dpi, step;
};
class RulerSteps : public testing::TestWithParam<RulerCase> {};
TEST_P(RulerSteps, Table) {
  EXPECT_EQ(GetParam().step, rulers::RulerPixelStep(GetParam().n, GetParam().d, GetParam().dpi));
}
INSTANTIATE_TEST_SUITE_P(Table, RulerSteps,
                         testing::Values(RulerCase{1, 1, 96, 10}, RulerCase{1, 4, 96, 50}, RulerCase{4, 1, 96, 2},
                                         RulerCase{5, 1, 96, 1}, RulerCase{1, 100, 96, 500}, RulerCase{1, 20, 96, 100},
                                         RulerCase{2, 1, 96, 5}, RulerCase{1, 3, 96, 20}, RulerCase{1, 1, 192, 10},
                                         RulerCase{1, 0, 96, 500}));  // zero denominator: the coarsest step

TEST(ScaleToPrinterDpi, ScalesHeightByVerticalAndWidthByHorizontal) {
  int32_t pair[2] = {-16, 8};
  // The horizontal resolution comes first in the arguments but the height comes first in the pair:
  // -16 * 600 / 96 = -100 and 8 * 300 / 96 = 25. The sign of the height is kept.
  ScaleToPrinterDpi(pair, 300, 600, 96, 96);
  EXPECT_EQ(-100, pair[0]);
  EXPECT_EQ(25, pair[1]);
}

TEST(CaptureNaming, CaptureBaseDirectoryFromTheProfileOrTheDocumentsFolder) {
  const std::filesystem::path docs = cxtest::MakeScratchDir("docs");
  // Points the documents folder at scratch space. The variable belongs to the whole process, so it
  // is unset at the end for the tests that follow.
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  const AppProfile profile("Testco\\CaptureBase", "CaptureBase");
  // No stored path: the documents folder and the application's folder, made.
  profile.DeleteValue("QuickSave", "Path");
  const std::string fallback = GetCaptureBaseDirectory(profile, "QuickSave", "Corvalux");
  EXPECT_EQ((docs / "Corvalux").string(), fallback);
  EXPECT_TRUE(std::filesystem::is_directory(fallback));
  // A stored path loses the blanks on either side and is made when missing;
  // a leading blank does not make it a folder below the working directory.
  const std::filesystem::path scratch = cxtest::MakeScratchDir("stored");
  const std::filesystem::path work = scratch / "work";
  std::filesystem::create_directories(work);
  // Remembers the current directory when constructed, so it must be built before the change to
  // work. The destructor goes back even when an ASSERT leaves the test early, and the optional
  // lets the test go back sooner through reset().
  struct RestoreCwd {
    std::filesystem::path old = std::filesystem::current_path();
    ~RestoreCwd() { std::filesystem::current_path(old); }
  };
  std::optional<RestoreCwd> restore(std::in_place);
  // work is empty and current, so a folder wrongly made from a relative path would land in it and
  // be found by the emptiness check below.
  std::filesystem::current_path(work);
  const struct {
    const char* before;
    const char* folder;
    const char* after;
  } stores[] = {{"", "today", "  \t"}, {" ", "lead", ""}, {"\t ", "both", " \r\n"}, {"", "plain", ""}};
  for (const auto& c : stores) {
    SCOPED_TRACE(c.folder);
    const std::filesystem::path stored = scratch / "captures" / c.folder;
    ASSERT_TRUE(profile.WriteString("QuickSave", "Path", c.before + stored.string() + c.after));
    EXPECT_EQ(stored.string(), GetCaptureBaseDirectory(profile, "QuickSave", "Corvalux"));
    EXPECT_TRUE(std::filesystem::is_directory(stored));
  }
  restore.reset();
  EXPECT_TRUE(std::filesystem::is_empty(work)) << "nothing made below the working directory";
  // Blanks alone are no folder.
  ASSERT_TRUE(profile.WriteString("QuickSave", "Path", " \t "));
  EXPECT_EQ(fallback, GetCaptureBaseDirectory(profile, "QuickSave", "Corvalux"));
  // Each section keeps its own folder.
  EXPECT_EQ(fallback, GetCaptureBaseDirectory(profile, "Auto", "Corvalux"));
  unsetenv("XDG_DOCUMENTS_DIR");
}

// A stored capture folder is told to whoever listens, with its section, once
// the store holds it (so what shows the folder reads the new one); a store
// the profile refuses tells nobody, and a listener removed hears no more.
TEST(CaptureNaming, StoredCaptureFolderIsToldToItsListeners) {
  const AppProfile profile("Testco\\CaptureListen", "CaptureListen");
  std::vector<std::string> heard;
  // The listener reads the profile while it is being told, so each entry proves the new value was
  // already stored. It holds references to locals of this test and must be removed before they go
  // out of scope.
  const int id = AddCaptureBaseListener(
      [&](const std::string& section) { heard.push_back(section + "=" + profile.GetString(section, "Path", "")); });
  ASSERT_TRUE(WriteCaptureBaseDirectory(profile, "Auto", "/captures/a"));
  // A default-made profile refuses the write; the path /captures/b must therefore be missing from
  // what was heard.
  EXPECT_FALSE(WriteCaptureBaseDirectory(AppProfile(), "Auto", "/captures/b"));
  ASSERT_TRUE(WriteCaptureBaseDirectory(profile, "Autoastro", "/captures/c"));
  RemoveCaptureBaseListener(id);
  ASSERT_TRUE(WriteCaptureBaseDirectory(profile, "Auto", "/captures/d"));
  EXPECT_EQ(heard, (std::vector<std::string>{"Auto=/captures/a", "Autoastro=/captures/c"}));
  EXPECT_EQ(profile.GetString("Auto", "Path", ""), "/captures/d");
}

}  // namespace

