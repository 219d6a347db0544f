/*
 * Checks how the product configuration is read, from plain XML through ReadXml, from encoded files
 * through ReadExmlConfig and from the folders around an executable through ReadExmlConfigForExe. A
 * read gives either a config or an error text, and failure tests compare that text exactly. File
 * tests encode their XML with the throwaway key and read it with the matching public key, so both
 * halves must come from the same process. The last test uses the built-in key on the build's own
 * files instead. Unit records and text cutting are tested without a file.
 */
#include "app/services/exml_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/shell/exml_test_key.h"
#include "tests/support/test_env.h"

namespace {

using cxtest::ThrowawayPublicKey;

ExmlReadResult ReadXml(const std::string& xml) { return ReadExmlConfigXml(xml); }

// Through the whole chain: encoded with the throwaway key, written to a file.
ExmlReadResult ReadEncodedFile(const std::string& xml) {
  auto dir = cxtest::MakeScratchDir("exml");
  auto file = dir / "corvalux.exml";
  auto bytes = cxtest::EncodeWithThrowawayKey(xml);
  cxtest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
  return ReadExmlConfig(file, ThrowawayPublicKey());
}

// The flags come in several spellings because root and oem flags accept more of them than camera
// flags do. FailureTable damages byte 300 of the encoded form, so this text has to stay longer
// than two payloads of 117 bytes, 234 in all.
const char kGoodMicroscopy[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<corvalux version="2" jorvane="true" rtpoverrtsp="1" nxupdate="https://updates.example.org/corvalux.xml">
  <oem app="Corvalux" company="Nambrix" url="https://nambrix.example" ver="4.2" uistyle="vs2008"
       showcompanyonmainwindow="TRUE" camerasidebar="dshowfbs"/>
  <unit>
    <u abbr="nm" ratio="1000000000"/>
    <u abbr="mm" ratio="1000"/>
  </unit>
  <wdmdshow>
    <cam pidvid="vid_1234&amp;pid_5678" name="Scope A" trigger="true" stillmatch="true" fbs="false"/>
    <cam pidvid="vid_aaaa" trigger="True"/>
    <cam name="no pidvid"/>
  </wdmdshow>
</corvalux>
)";

TEST(ExmlConfig, GoodFileThroughTheWholeChain) {
  ExmlReadResult r = ReadEncodedFile(kGoodMicroscopy);
  // Without this stop a failed read would go on to dereference an empty optional.
  ASSERT_TRUE(r.config) << r.error;
  const ExmlConfig& c = *r.config;
  EXPECT_FALSE(c.astronomyEdition);
  EXPECT_TRUE(c.jorvaneEnabled);
  EXPECT_TRUE(c.rtpOverRtsp);
  EXPECT_EQ(c.updateAddress, "https://updates.example.org/corvalux.xml");
  EXPECT_EQ(c.appName, "Corvalux");
  EXPECT_EQ(c.companyName, "Nambrix");
  EXPECT_EQ(c.url, "https://nambrix.example");
  EXPECT_EQ(c.urlDisplay, "https://nambrix.example");  // copied from url
  EXPECT_EQ(c.versionText, "4.2");
  // The file names neither library, so both keep their default names.
  EXPECT_EQ(c.vexolarLibrary, "libvexolar.so");
  EXPECT_EQ(c.jorvaneLibrary, "libjorvane.so");
  EXPECT_EQ(c.uiStyleDefault, 2);
  EXPECT_TRUE(c.showCompanyOnMainWindow);
  EXPECT_EQ(c.cameraSideBarDeviceType, 5);
  ASSERT_EQ(c.unitSources.size(), 2u);
  EXPECT_EQ(c.unitSources[0].abbr, "nm");
  EXPECT_DOUBLE_EQ(c.unitSources[0].ratio, 1e9);
  // Three cam elements give two entries: the one without a pidvid is dropped.
  ASSERT_EQ(c.wdmCameras.size(), 2u);
  EXPECT_EQ(c.wdmCameras[0].pidvid, "vid_1234&pid_5678");
  EXPECT_EQ(c.wdmCameras[0].name, std::optional<std::string>("Scope A"));
  EXPECT_TRUE(c.wdmCameras[0].trigger);
  EXPECT_TRUE(c.wdmCameras[0].stillmatch);
  EXPECT_FALSE(c.wdmCameras[0].fbs);
  EXPECT_FALSE(c.wdmCameras[1].name.has_value());
  EXPECT_FALSE(c.wdmCameras[1].trigger);  // only the exact lower-case "true" counts
}

// Every message of the failure table, from the file on.
TEST(ExmlConfig, FailureTable) {
  auto dir = cxtest::MakeScratchDir("exml-fail");
  auto write = [&](const std::string& name, const std::string& bytes) {
    cxtest::WriteFile(dir / name, bytes);
    return dir / name;
  };
  auto encode = [](const std::string& xml) {
    auto b = cxtest::EncodeWithThrowawayKey(xml);
    return std::string(b.begin(), b.end());
  };
  // Byte 300 lies in the third block, bytes 256 to 383. One flipped bit there spoils the padding
  // that decoding checks, so the read fails although the first two blocks are intact.
  std::string damaged = encode(kGoodMicroscopy);
  damaged[300] ^= 0x01;
  // Two valid blocks without payload: both decode, yet the result is empty, and the reader reports
  // that as corruption, not as an XML error.
  std::string emptyPayloads;
  for (int i = 0; i < 2; ++i) {
    auto b = exmlenc::EncodeBlock(cxtest::ThrowawayKey(), {});
    emptyPayloads.append(b.begin(), b.end());
  }

  // The path is optional because there may be no executable path to start from. That case has its
  // own message, which differs from the missing-file text only in its lower-case first letter, so
  // the two must not be merged.
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> path;
    const char* message;
  };
  // The cases run from finding the file through decoding and parsing to the root and version
  // checks. A file of 129 bytes is no multiple of 128, while 256 bytes of 0x7f are two whole
  // blocks that fail only once they are decoded.
  const Case cases[] = {
      {"no_executable_path", std::nullopt, "the exml file is missing."},
      {"no_file", dir / "absent.exml", "The exml file is missing."},
      {"a_folder", dir, "The exml file is missing."},
      {"empty_file", write("empty.exml", ""), "The exml file is corrupted."},
      {"not_whole_blocks", write("odd.exml", std::string(129, 'x')), "The exml file is corrupted."},
      {"damaged_block", write("damaged.exml", damaged), "The exml file is corrupted."},
      {"other_key", write("plain.exml", std::string(256, '\x7f')), "The exml file is corrupted."},
      {"decodes_to_nothing", write("nothing.exml", emptyPayloads), "The exml file is corrupted."},
      {"not_well_formed", write("bad.exml", encode("<corvalux version=\"2\"><oem></corvalux>")),
       "Failed to parse the exml file, loadXML error."},
      {"wrong_root", write("root.exml", encode("<config version=\"2\"/>")), "Bad syntax in the exml file."},
      {"version_missing", write("nover.exml", encode("<corvalux ascom=\"1\"/>")), "Bad version of the exml file."},
      {"version_3", write("v3.exml", encode("<corvalux version=\"3\"/>")), "Bad version of the exml file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExmlReadResult r = ReadExmlConfig(c.path, ThrowawayPublicKey());
    EXPECT_FALSE(r.config.has_value());
    EXPECT_EQ(r.error, c.message);
  }
}

TEST(ExmlConfig, SizeLimitIsOneMebibyte) {
  // The XML, then blocks with empty payloads up to the size under test.
  const auto text = cxtest::EncodeWithThrowawayKey("<corvalux version=\"2\"/>");
  // The limit is 8192 blocks of 128 bytes. The XML takes one block and 8191 empty ones fill the
  // rest; they add nothing to the decoded text, so it stays well formed at full size.
  const auto filler = exmlenc::EncodeBlock(cxtest::ThrowawayKey(), {});
  std::string bytes(text.begin(), text.end());
  while (bytes.size() < kExmlMaxFileSize) bytes.append(filler.begin(), filler.end());
  ASSERT_EQ(bytes.size(), kExmlMaxFileSize);

  auto dir = cxtest::MakeScratchDir("exml-size");
  cxtest::WriteFile(dir / "exact.exml", bytes);
  ExmlReadResult exact = ReadExmlConfig(dir / "exact.exml", ThrowawayPublicKey());
  EXPECT_TRUE(exact.config.has_value()) << exact.error;

  cxtest::WriteFile(dir / "over.exml", bytes + "x");
  ExmlReadResult over = ReadExmlConfig(dir / "over.exml", ThrowawayPublicKey());
  EXPECT_EQ(over.error, "The exml file is corrupted.");
}

// The version has to be exactly the text 2, and it is checked only when the root has an attribute
// at all. For ascom, 1 or true in any letter case turns the astronomy edition on; other text, such
// as 01 or true with a trailing blank, leaves it off without an error.
TEST(ExmlConfig, VersionAndFlagTexts) {
  struct Case {
    const char* root;
    const char* error;  // empty: accepted
    bool astronomy;
  };
  const Case cases[] = {
      {R"(version="2")", "", false},
      {R"(version="2.0")", kExmlBadVersion, false},
      {R"(version=" 2")", kExmlBadVersion, false},
      {R"(version="")", kExmlBadVersion, false},
      {R"(ascom="true")", kExmlBadVersion, false},  // attributes but no version
      {"", "", false},                              // no attributes: no version check
      {R"(version="2" ascom="TRUE")", "", true},
      {R"(version="2" ascom="tRuE")", "", true},
      {R"(version="2" ascom="1")", "", true},
      {R"(version="2" ascom="yes")", "", false},
      {R"(version="2" ascom="01")", "", false},
      {R"(version="2" ascom="true ")", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    ExmlReadResult r = ReadXml(std::string("<corvalux ") + c.root + "/>");
    EXPECT_EQ(r.error, c.error);
    if (r.config) {
      EXPECT_EQ(r.config->astronomyEdition, c.astronomy);
    }
  }
}

// The whole attribute has to be a positive number, so trailing letters, blanks on either side and
// a decimal comma are refused. Size is limited too: 1e36 and 1e-36 pass, 1e37 and 1e-37 do not. A
// bad ratio costs only its own u element, and the file still loads.
TEST(ExmlConfig, UnitRatios) {
  struct Case {
    const char* ratio;
    bool accepted;
  };
  const Case cases[] = {
      {"1000", true},   {"0.0254", true}, {"1e36", true},   {"1e-36", true}, {"2.5E3", true},
      {"0", false},     {"3abc", false},  {"", false},      {"1e37", false}, {"1e-37", false},
      {"-5", false},    {" 5", false},    {"5 ", false},    {"nan", false},  {"inf", false},
      {"1,5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    ExmlReadResult r = ReadXml(std::string(R"(<corvalux version="2"><unit><u abbr="x" ratio=")") + c.ratio +
                               R"("/></unit></corvalux>)");
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->unitSources.size(), c.accepted ? 1u : 0u);
  }
}

// The second unit element replaces the list of the first, so a is gone. Of its five children,
// those with no abbr, an empty abbr or no ratio are dropped, which leaves mm and m in file order.
TEST(ExmlConfig, LastUnitElementWinsAndChildrenNeedBothAttributes) {
  ExmlReadResult r = ReadXml(R"(<corvalux version="2">
      <unit><u abbr="a" ratio="1"/></unit>
      <unit><u abbr="mm" ratio="1000"/><u ratio="5"/><u abbr="" ratio="5"/><u abbr="um"/><u abbr="m" ratio="1"/></unit>
    </corvalux>)");
  ASSERT_TRUE(r.config);
  ASSERT_EQ(r.config->unitSources.size(), 2u);
  EXPECT_EQ(r.config->unitSources[0].abbr, "mm");
  EXPECT_EQ(r.config->unitSources[1].abbr, "m");
}

// The file asks for aqua, which is style 5, but the astronomy edition sets its own style whatever
// the oem element says.
TEST(ExmlConfig, AstronomyIgnoresUnitsAndCamerasAndForcesStyle) {
  ExmlReadResult r = ReadXml(R"(<corvalux version="2" ascom="true">
      <oem uistyle="aqua"/>
      <unit><u abbr="mm" ratio="1000"/></unit>
      <wdmdshow><cam pidvid="vid_1"/></wdmdshow>
    </corvalux>)");
  ASSERT_TRUE(r.config);
  EXPECT_TRUE(r.config->astronomyEdition);
  EXPECT_TRUE(r.config->unitSources.empty());
  EXPECT_TRUE(r.config->wdmCameras.empty());
  EXPECT_EQ(r.config->uiStyleDefault, kUiStyleObsidianBlack);
  // The translator answers every key, so an empty result cannot come from missing texts.
  EXPECT_TRUE(MakeExmlUnitRecords(*r.config, [](const std::string&) { return std::string("x"); }).empty());
}

// Both oem elements are applied to the same config in turn. An unknown style word or a refused
// library name keeps the earlier value, but an unknown camerasidebar word does not: it resets
// trigger, type 8, to 0.
TEST(ExmlConfig, OemElementsInOrderLaterValuesWin) {
  ExmlReadResult r = ReadXml(R"(<corvalux version="2">
      <oem app="First" url="https://a.example" display="Link" uistyle="aqua" camerasidebar="trigger"
           vexolar="libcam1.so"/>
      <oem app="" company="Co" uistyle="Aqua" camerasidebar="unknown" vexolar="../evil.so" jorvane="/tmp/x.so"
           showcompanyonmainwindow="yes"/>
    </corvalux>)");
  ASSERT_TRUE(r.config);
  const ExmlConfig& c = *r.config;
  EXPECT_EQ(c.appName, "First");   // empty value is not used
  EXPECT_EQ(c.companyName, "Co");
  EXPECT_EQ(c.urlDisplay, "Link");
  EXPECT_EQ(c.uiStyleDefault, 5);  // "Aqua" is not a style word: unchanged
  EXPECT_EQ(c.cameraSideBarDeviceType, 0);
  EXPECT_EQ(c.vexolarLibrary, "libcam1.so");   // a path is never taken as a library name
  EXPECT_EQ(c.jorvaneLibrary, "libjorvane.so");
  EXPECT_FALSE(c.showCompanyOnMainWindow);
}

// Each attribute is tried alone and all four fields are checked every time, so a refused value
// must leave its default in place. The raw strings matter for the company name with a backslash,
// which would otherwise turn into a backspace character.
TEST(ExmlConfig, IdentityNamesThatWouldBePathsAreIgnored) {
  // The application and company names become folder names and the library
  // names are handed to the loader: a path in them is never taken.
  const char* const attrs[] = {R"(app="../x")", R"(app="a/b")", R"(app="..")", R"(company="a\b")",
                               R"(company=".")", R"(vexolar="/usr/lib/libvexolar.so")", R"(jorvane="sub/lib.so")"};
  for (const char* a : attrs) {
    ExmlReadResult r = ReadXml(std::string(R"(<corvalux version="2"><oem )") + a + "/></corvalux>");
    ASSERT_TRUE(r.config) << a;
    EXPECT_EQ(r.config->appName, "") << a;
    EXPECT_EQ(r.config->companyName, "") << a;
    EXPECT_EQ(r.config->vexolarLibrary, "libvexolar.so") << a;
    EXPECT_EQ(r.config->jorvaneLibrary, "libjorvane.so") << a;
  }
}

// Words are matched in their exact letter case, so DShow gives 0 although dshow gives 1.
TEST(ExmlConfig, StyleAndDeviceTypeWords) {
  const std::map<std::string, int> styles = {{"windows", 0},   {"windows7", 1},  {"vs2008", 2},      {"lunablue", 3},
                                             {"obsidianblack", 4}, {"aqua", 5},  {"silver", 6},      {"vs2005", 7},
                                             {"office2003", 8}, {"officexp", 9}, {"vs97", 10}};
  for (const auto& [word, style] : styles) {
    ExmlReadResult r = ReadXml(R"(<corvalux version="2"><oem uistyle=")" + word + R"("/></corvalux>)");
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->uiStyleDefault, style) << word;
  }
  const std::map<std::string, int> types = {{"dshow", 1},       {"dshowwithoutwb", 9}, {"dshowfbs", 5},
                                            {"jorvane", 2},     {"jorvanecheck", 3},   {"netuvc", 4},
                                            {"jorvanegain", 6}, {"jorvanecheckgain", 7}, {"trigger", 8},
                                            {"DShow", 0}};
  for (const auto& [word, type] : types) {
    ExmlReadResult r = ReadXml(R"(<corvalux version="2"><oem camerasidebar=")" + word + R"("/></corvalux>)");
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->cameraSideBarDeviceType, type) << word;
  }
}

TEST(ExmlConfig, XmlSafetyAndShape) {
  // An external entity is never fetched or expanded.
  ExmlReadResult xxe = ReadXml(R"(<?xml version="1.0"?>
<!DOCTYPE corvalux [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<corvalux version="2"><oem app="&x;"/></corvalux>)");
  // Either outcome passes: the document may be refused or loaded without the entity. Only text
  // from the system file in the name fails the test.
  if (xxe.config) {
    EXPECT_EQ(xxe.config->appName.find("root:"), std::string::npos);
  }
  // Two root elements are not a document.
  EXPECT_EQ(ReadXml(R"(<corvalux version="2"/><corvalux version="2"/>)").error, kExmlParseError);
  EXPECT_EQ(ReadXml("").error, kExmlParseError);
  // UTF-16 with a byte-order mark is read too.
  const std::string ascii = R"(<corvalux version="2" ascom="1"/>)";
  // FF FE marks little-endian UTF-16, so each ASCII character becomes its own byte followed by a
  // zero byte. The zero is pushed as a character, since appending it as a string literal would add
  // nothing.
  std::string utf16 = "\xFF\xFE";
  for (char ch : ascii) {
    utf16.push_back(ch);
    utf16.push_back('\0');
  }
  ExmlReadResult wide = ReadXml(utf16);
  ASSERT_TRUE(wide.config) << wide.error;
  EXPECT_TRUE(wide.config->astronomyEdition);
}

// A name is looked up as ids_ plus the key and an abbreviation as ids_abbr_ plus the key, as the
// mm row shows. Names are cut to 63 characters, so 70 become 63, and keys and abbreviations to 15,
// so averyveryverylongkey becomes averyveryverylo.
TEST(ExmlConfig, UnitRecordsTranslatedAndCut) {
  ExmlConfig c;
  c.unitSources = {{"mm", 1000}, {"mil", 39370.0787}, {"averyveryverylongkey", 2}};
  const std::map<std::string, std::string> texts = {
      {"ids_mm", "millimetre"}, {"ids_abbr_mm", "mm"}, {"ids_mil", std::string(70, 'n')},
      {"ids_averyveryverylongkey", "x"}};
  // An empty answer stands for a missing translation.
  auto records = MakeExmlUnitRecords(c, [&](const std::string& key) {
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
  });
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].systemFlag, 1);
  EXPECT_EQ(records[0].usedFlag, 1);
  EXPECT_DOUBLE_EQ(records[0].factor, 1000);
  EXPECT_EQ(records[0].name, "millimetre");
  EXPECT_EQ(records[0].abbreviation, "mm");
  EXPECT_EQ(records[1].name, std::string(63, 'n'));
  EXPECT_EQ(records[1].abbreviation, "mil");  // no translation: the key itself
  EXPECT_EQ(records[2].key, "averyveryverylo");
  EXPECT_EQ(records[2].abbreviation, "averyveryverylo");
}

// The limit counts UTF-16 units while the text is UTF-8. The four-byte character is a pair of two
// units, so after the letter a it needs a limit of 3; with 2 it is dropped whole. An incomplete
// sequence at the end passes through unchanged.
TEST(ExmlConfig, CutNeverSplitsACharacter) {
  EXPECT_EQ(CutToWideChars("abc", 2), "ab");
  EXPECT_EQ(CutToWideChars("\xC2\xB5m", 1), "\xC2\xB5");                 // µ is one unit
  EXPECT_EQ(CutToWideChars("a\xF0\x9F\x94\xAC", 2), "a");                // a pair does not fit
  EXPECT_EQ(CutToWideChars("a\xF0\x9F\x94\xAC", 3), "a\xF0\x9F\x94\xAC");
  EXPECT_EQ(CutToWideChars("a\xE2\x82", 5), "a\xE2\x82");                // cut sequence at the end
}

TEST(ExmlConfig, ParentFolderOfTheExecutableFolderIsPreferred) {
  const auto root = cxtest::MakeScratchDir("exml-exe");
  std::filesystem::create_directories(root / "bin");
  // Only the path is used; no executable is created there.
  const auto exe = root / "bin" / "corvalux";
  auto write = [](const std::filesystem::path& p, const std::string& xml) {
    auto b = cxtest::EncodeWithThrowawayKey(xml);
    cxtest::WriteFile(p, std::string(b.begin(), b.end()));
  };
  write(root / "bin" / "corvalux.exml", R"(<corvalux version="2"><oem app="Beside"/></corvalux>)");
  write(root / "corvalux.exml", R"(<corvalux version="2"><oem app="Above"/></corvalux>)");

  // The files are removed one at a time, upper one first, because the fallback to the bin folder
  // shows only once the preferred file is gone.
  ExmlReadResult above = ReadExmlConfigForExe(exe, ThrowawayPublicKey());
  ASSERT_TRUE(above.config) << above.error;
  EXPECT_EQ(above.config->appName, "Above");

  std::filesystem::remove(root / "corvalux.exml");
  ExmlReadResult beside = ReadExmlConfigForExe(exe, ThrowawayPublicKey());
  ASSERT_TRUE(beside.config) << beside.error;
  EXPECT_EQ(beside.config->appName, "Beside");

  std::filesystem::remove(root / "bin" / "corvalux.exml");
  EXPECT_EQ(ReadExmlConfigForExe(exe, ThrowawayPublicKey()).error, kExmlMissing);
}

// The files the build encodes decode with the key built into the program.
TEST(ExmlConfig, BuildConfigurationFilesDecodeWithBuiltInKey) {
  const std::filesystem::path config = CX_TEST_CONFIG_DIR;
  // Calls without a key argument use the built-in key, so this fails if the build encoded its
  // files with another one.
  ExmlReadResult micro = ReadExmlConfig(config / "microscopy" / "corvalux.exml");
  ASSERT_TRUE(micro.config) << micro.error;
  EXPECT_FALSE(micro.config->astronomyEdition);
  EXPECT_EQ(micro.config->appName, "Corvalux");
  EXPECT_EQ(micro.config->companyName, "Nambrix");
  EXPECT_GE(micro.config->unitSources.size(), 5u);
  ExmlReadResult astro = ReadExmlConfig(config / "astronomy" / "corvalux.exml");
  ASSERT_TRUE(astro.config) << astro.error;
  EXPECT_TRUE(astro.config->astronomyEdition);
  EXPECT_EQ(astro.config->uiStyleDefault, kUiStyleObsidianBlack);
  // A throwaway key does not open them.
  EXPECT_EQ(ReadExmlConfig(config / "astronomy" / "corvalux.exml", ThrowawayPublicKey()).error, kExmlCorrupted);
}

}  // namespace
