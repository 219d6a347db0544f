// Capture naming: path components made safe, base folders qualified, the
// name-format and subfolder tables, the start-up clamps and the naming of
// recordings with their counters, collisions and renames.
#include "app/services/capture_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/services/app_profile.h"
#include "app/services/app_settings.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A fixed moment, 5 March 2026 at 07:08:09. tm counts years from 1900 and months from 0, hence 126
// and 2. Month, day, hour, minute and second all have one digit, so a format that forgets to pad
// to two digits shows up at once.
std::tm Day() {
  std::tm t{};
  t.tm_year = 126;  // 2026
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  return t;
}

// The text is trimmed first, then slashes, backslashes and control characters each turn into one
// underscore. Dots stay unless the whole name is "." or "..": "../../etc" becomes ".._.._etc",
// which without its slashes is a single folder name and climbs nowhere.
TEST(CapturePaths, FreeTextBecomesOneSafeComponent) {
  const std::string a250(250, 'a');
  // The limit of 200 counts bytes, not characters. Cutting here at 200 would keep the first byte
  // of the two-byte character and leave broken UTF-8, so the whole character goes and 199 bytes
  // remain.
  const std::string cutInsideCharacter = std::string(199, 'a') + "\xC3\xA9" + "zz";  // 'é' spans bytes 199-200
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  } cases[] = {
      {"empty", "", ""},
      {"blanks only", "  \t ", ""},
      {"plain", "M31", "M31"},
      {"blanks around", "  Orion Nebula ", "Orion Nebula"},
      {"separator", "a/b", "a_b"},
      {"climbing out", "../../etc", ".._.._etc"},
      {"backslash", "a\\b", "a_b"},
      {"control character", std::string("x\x01y\x7F", 4), "x_y_"},
      {"dot", ".", "_"},
      {"dot dot", " .. ", "_"},
      {"long", a250, std::string(200, 'a')},
      {"cut never splits a character", cutInsideCharacter, std::string(199, 'a')},
      {"non-ASCII kept", "N\xC3\xA9" "buleuse", "N\xC3\xA9" "buleuse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SafePathComponent(c.text), c.want);
  }
  // A blank target still gets a folder name, "NA". AppendSubdirectory treats that same word as no
  // target, as the rows with "NA" in the subfolder table below show, so the two must agree on it.
  EXPECT_EQ(SafeTargetFolder(""), "NA");
  EXPECT_EQ(SafeTargetFolder("  "), "NA");
  EXPECT_EQ(SafeTargetFolder("../M42"), ".._M42");
}

// Error 1 means nothing was typed and error 2 means the entry does not lead to an absolute path.
// The home folder is passed in, so the cases do not depend on who runs them. A tilde expands when
// it stands alone or before a slash; "~other/x" is refused, and so is "~/x" when home is empty. In
// "/data/./caps/../stills/" the dot is dropped, "caps/.." cancels out and the last slash goes,
// leaving "/data/stills".
TEST(CapturePaths, BaseFoldersAreQualified) {
  struct Case {
    const char* typed;
    const char* home;
    int error;
    const char* path;
  } cases[] = {
      {"", "/home/u", 1, ""},
      {"   ", "/home/u", 1, ""},
      {"relative/dir", "/home/u", 2, ""},
      {"C:\\Pictures", "/home/u", 2, ""},
      {"~", "/home/u", 0, "/home/u"},
      {" ~/Pictures/ ", "/home/u", 0, "/home/u/Pictures"},
      {"~other/x", "/home/u", 2, ""},
      {"~/x", "", 2, ""},
      {"/data/./caps/../stills/", "/home/u", 0, "/data/stills"},
      {"/", "/home/u", 0, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const QualifiedPath q = QualifyBasePath(c.typed, c.home);
    EXPECT_EQ(q.error, c.error);
    // Checked for refused entries too: they must come back with an empty path, not with a
    // half-qualified one.
    EXPECT_EQ(q.path, c.path);
  }
}

TEST(CaptureNames, FormatsSubfoldersAndSamples) {
  const std::tm day = Day();
  // The position in this table is the format number. The last entry is a counter sample, not a
  // time. The loop runs to kNameFormatCount, so a new format needs a new entry here or the loop
  // reads past the end.
  const char* const times[] = {"260305070809", "20260305070809", "26-03-05-07-08-09", "2026-03-05-07-08-09", "0001"};
  for (int f = 0; f < kNameFormatCount; ++f) EXPECT_EQ(NameTimePart(f, day), times[f]) << f;

  const std::pair<uint32_t, const char*> micro[] = {
      {0, "/b"}, {1, "/b/20260305"}, {2, "/b/2026/03/05"}, {3, "/b/2026/03/05"}};
  for (const auto& [kind, want] : micro) EXPECT_EQ(AppendDateDirectory("/b", kind, day), want) << kind;

  // Kinds 4 and 5 put the date below the target, 6 and 7 the target below the date; in each pair
  // the odd kind splits the date into year, month and day folders. A target of "NA" or "" drops
  // its level, so kind 4 then gives the same path as kind 2. Kind 8 lies outside the table and
  // adds nothing. The target is made safe on the way, so "../../tmp" stays one folder below the
  // base.
  struct Astro {
    uint32_t kind;
    const char* target;
    const char* want;
  } astro[] = {
      {0, "M31", "/b"},
      {1, "M31", "/b/M31"},
      {1, "NA", "/b"},
      {2, "M31", "/b/20260305"},
      {3, "M31", "/b/2026/03/05"},
      {4, "M31", "/b/M31/20260305"},
      {5, "M31", "/b/M31/2026/03/05"},
      {6, "M31", "/b/20260305/M31"},
      {7, "M31", "/b/2026/03/05/M31"},
      {4, "NA", "/b/20260305"},
      {5, "NA", "/b/2026/03/05"},
      {6, "NA", "/b/20260305"},
      {7, "NA", "/b/2026/03/05"},
      {8, "M31", "/b"},
      {1, "../../tmp", "/b/.._.._tmp"},
      {6, "a/b", "/b/20260305/a_b"},
      {1, "", "/b"},
  };
  for (const Astro& a : astro) {
    SCOPED_TRACE(std::to_string(a.kind) + " " + a.target);
    EXPECT_EQ(AppendSubdirectory("/b", a.kind, a.target, day), a.want);
  }

  EXPECT_EQ(SampleFileName("", "0001", "jpg"), "0001.jpg");
  EXPECT_EQ(SampleFileName("slide", "0001", "tif"), "slide-0001.tif");
  // The text before the first blank is kept, but a blank in first place cuts nothing: " png" comes
  // back whole instead of empty.
  const std::pair<const char*, const char*> cuts[] = {
      {"png (PNG)", "png"}, {"jpg", "jpg"}, {" png", " png"}, {"", ""}, {"fit (FITS)", "fit"}};
  for (const auto& [text, want] : cuts) EXPECT_EQ(CutAtFirstBlank(text), want) << text;
}

AppProfile Profile(const std::string& app) { return AppProfile("TestCo\\" + app, app); }

// The stored values pass through ReadAppSettings and then CaptureSettingsFrom, and the checks see
// the result of both. Numbers outside their range move to the nearest end, such as 99999 seconds
// to 36000 and subfolder kind 12 to 7. The title is treated as one path component, while the path
// is trimmed and keeps its slashes.
TEST(CaptureSettingsStart, StoredValuesAreClampedAndMadeSafe) {
  const AppProfile p = Profile("capclamp");
  p.WriteInt("Record", "LimitFrame", 0);
  p.WriteInt("Record", "LimitTime", 99999);
  p.WriteString("Record", "Title", "  ../up ");
  p.WriteString("Record", "Path", "  /rec/dir  ");
  p.WriteInt("Record", "Subdir", 12);
  p.WriteString("titleext", "title", "a/b");
  p.WriteString("Settings", "Target", "");
  p.WriteInt("Autoastro", "AutoastroTimes", 200000);
  AppSettingsContext ctx;
  ctx.astronomy = true;
  const AppSettings s = ReadAppSettings(p, ctx);
  const CaptureSettings c = CaptureSettingsFrom(s, p, true);
  EXPECT_EQ(c.frameLimit, 1);
  EXPECT_EQ(c.timeLimit, 36000);
  EXPECT_EQ(c.recordPrefix, ".._up");
  EXPECT_EQ(c.recordPath, "/rec/dir");
  EXPECT_EQ(c.recordSubdir, 7u);
  EXPECT_EQ(c.prefix, "a_b");
  EXPECT_EQ(c.target, "NA");
  EXPECT_EQ(c.total, 99999);
  // Neither the image type nor the name format was written above, so these two checks cover the
  // defaults.
  EXPECT_EQ(c.type, "png");
  EXPECT_EQ(c.nameFormat, 0);
  p.WriteInt("Record", "LimitFrame", 2000000);
  // The profile is read again because s was filled before this last write.
  EXPECT_EQ(CaptureSettingsFrom(ReadAppSettings(p, ctx), p, true).frameLimit, 1000000);
}

// googletest builds a new fixture object for each test, so a counter advanced in s by one test
// does not carry over into the next.
class RecordNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cxtest::MakeScratchDir("records").string();
    s.astronomy = true;
  }
  void Touch(const std::string& name) { cxtest::WriteFile(fs::path(dir) / name, "x"); }
  std::string Leaf(const std::optional<RecordFileName>& r) {
    return r ? fs::path(r->path).filename().string() : std::string("<none>");
  }
  std::string dir;
  CaptureSettings s;
};

// MakeRecordFileName changes the settings it is given: it moves recordCounter past the numbers
// already on disk and leaves it there.
TEST_F(RecordNameTest, CounterStepsOverExistingFilesAndNeverGoesBack) {
  Touch("0001.ser");
  Touch("0002.ser");
  EXPECT_EQ(Leaf(MakeRecordFileName(s, dir, 0, nullptr)), "0003.ser");
  // Not recorded yet, but the number is spent: the next one moves on.
  EXPECT_EQ(Leaf(MakeRecordFileName(s, dir, 0, nullptr)), "0004.ser");
  // The number goes on from 4 to 5 although no "run" file exists, because one counter serves all
  // prefixes and containers here. The blanks around the prefix are trimmed before the dash is
  // added.
  s.recordPrefix = " run ";
  s.recordContainer = 1;
  EXPECT_EQ(Leaf(MakeRecordFileName(s, dir, 0, nullptr)), "run-0005.avi");
  // The counter holds the number last handed out, not the next one.
  EXPECT_EQ(s.recordCounter, 5u);
}

TEST_F(RecordNameTest, TimeNamesInTheSameSecondGetANumber) {
  // The expected stamp is built with localtime_r from the same instant, so the test holds in
  // whatever time zone the machine uses.
  const std::time_t now = 1772694489;
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  s.recordNameFormat = 1;
  EXPECT_EQ(Leaf(MakeRecordFileName(s, dir, now, nullptr)), std::string(stamp) + ".ser");
  // The call above gave a name but made no file. Once the file is there, the same second has to
  // yield "(1)".
  Touch(std::string(stamp) + ".ser");
  EXPECT_EQ(Leaf(MakeRecordFileName(s, dir, now, nullptr)), std::string(stamp) + "(1).ser");
  // The new prefix makes a different name, so the collision search starts afresh: "jup-" with the
  // bare stamp and with "(1)" are both taken, which leaves "(2)".
  s.recordPrefix = "jup";
  Touch("jup-" + std::string(stamp) + ".ser");
  Touch("jup-" + std::string(stamp) + "(1).ser");
  EXPECT_EQ(Leaf(MakeRecordFileName(s, dir, now, nullptr)), "jup-" + std::string(stamp) + "(2).ser");
}

TEST_F(RecordNameTest, RenamesAreAskedOnlyWhenWantedAndStayInTheFolder) {
  std::vector<std::string> asked;
  std::optional<std::string> answer;
  // The prompt holds answer and asked by reference, so the loop can change the reply for each case
  // without building a new prompt.
  const RecordRenamePrompt prompt = [&](const std::string& proposed) {
    asked.push_back(proposed);
    return answer;
  };
  // The rows depend on their order. Files made by earlier rows cause the later "Saturn"
  // collisions, and each call spends a counter number even when the rename is cancelled or
  // replaces it. That is why the eighth row proposes "0008" although just 0001 and 0002 were used
  // as file names before it.
  struct Case {
    const char* what;
    int rename;
    bool ask;
    std::optional<std::string> answer;
    std::string want;  // leaf, or "<none>"
    size_t asks;
  } cases[] = {
      {"flag off", 0, true, std::string("x"), "0001.ser", 0},
      {"batch never asks", 1, false, std::string("x"), "0002.ser", 0},
      {"cancelled", 1, true, std::nullopt, "<none>", 1},
      {"renamed", 1, true, std::string(" Saturn "), "Saturn.ser", 1},
      {"renamed onto an existing file", 1, true, std::string("Saturn"), "Saturn(1).ser", 1},
      {"renamed onto two existing files", 1, true, std::string("Saturn"), "Saturn(2).ser", 1},
      {"a path typed as the name", 1, true, std::string("../../outside"), ".._.._outside.ser", 1},
      {"blank answer keeps the proposal", 1, true, std::string("   "), "0008.ser", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    s.recordRename = c.rename;
    answer = c.answer;
    // A null prompt stands for batch work: the rename flag may be set, but there is nobody to ask,
    // so the proposed name is taken as it is.
    const auto r = MakeRecordFileName(s, dir, 0, c.ask ? prompt : nullptr);
    EXPECT_EQ(Leaf(r), c.want);
    EXPECT_EQ(asked.size(), c.asks);
    if (r) {
      EXPECT_EQ(fs::path(r->path).parent_path(), fs::path(dir));
      // Leaves the file behind so that the next row with the same name has to step to a new
      // number.
      Touch(fs::path(r->path).filename().string());
    }
  }
}

// A limit of 0 in the result means no limit. With the flag on, a stored 0 must therefore become 1,
// or it would read as unlimited; -5 must not reach the unsigned field, where it would wrap to a
// huge count.
TEST_F(RecordNameTest, LimitsFollowTheirFlags) {
  struct Case {
    int timeOn, frameOn, time, frames;
    uint32_t wantTime, wantFrames;
  } cases[] = {
      {0, 0, 60, 1000, 0, 0},
      {1, 0, 60, 1000, 60, 0},
      {0, 1, 60, 1000, 0, 1000},
      {1, 1, 36000, 1000000, 36000, 1000000},
      {1, 1, 0, -5, 1, 1},  // values that never passed the start-up clamps
  };
  for (const Case& c : cases) {
    s.timeLimitOn = c.timeOn;
    s.frameLimitOn = c.frameOn;
    s.timeLimit = c.time;
    s.frameLimit = c.frames;
    const auto r = MakeRecordFileName(s, dir, 0, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->timeLimit, c.wantTime);
    EXPECT_EQ(r->frameLimit, c.wantFrames);
  }
}

}  // namespace

namespace {

// Result 0 is accepted, 1 is bad form and 2 is a number outside the range. Form is judged first,
// and a sign counts as bad form, so "-5" gives 1 and not 2. Twenty digits do not fit in int64_t,
// yet the text is a number and gives 2.
TEST(CaptureFields, NumbersAreCheckedForFormThenRange) {
  struct Case {
    const char* text;
    int64_t lo, hi;
    int want;
    int64_t value;
  } cases[] = {
      {"6", 1, 3600, 0, 6},          {" 3600 ", 1, 3600, 0, 3600}, {"0", 1, 3600, 2, 0},
      {"3601", 1, 3600, 2, 0},       {"100000", 1, 99999, 2, 0},   {"12a", 1, 3600, 1, 0},
      {"", 1, 3600, 1, 0},           {"-5", 1, 3600, 1, 0},        {"1.5", 1, 3600, 1, 0},
      {"99999999999999999999", 1, 1000000, 2, 0},  // far too many digits is still a number
      {"1000000", 1, 1000000, 0, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = -1;
    EXPECT_EQ(CheckNumberField(c.text, c.lo, c.hi, &v), c.want);
    // The value column of refused rows is filler, so the output is compared for accepted texts
    // alone.
    if (c.want == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
