// The parameter-group list in the registry and the helper's group
// operations: names, write-back, the default base, the range check of a
// stored group and what loading one sends to the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "sdk/core/params/parameter_group.h"
#include "sdk/core/params/plhlper.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

// Tests saved parameter groups at two levels: the ParameterGroup list, which mirrors its records
// to a registry value, and the helper that fills such records from a live camera and applies them
// again. List tests often construct a second ParameterGroup on the same path, so that what they
// read has come from the registry and not from memory. Helper tests use GroupHelper, which logs
// device commands in place of sending them, so a load can be checked in the pipeline settings, the
// helper's fields and the log. The registry is shared state, hence each test that stores groups
// has a path of its own.
ParameterGroupRecord Named(const std::u16string& name) {
  ParameterGroupRecord r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.name, name.data(), name.size() * sizeof(char16_t));
  return r;
}

std::u16string NameOf(const ParameterGroupRecord& r) { return std::u16string(r.name); }

// GetProduct fills a buffer of kPgtProductUnits units; the returned string stops at the first
// terminator in it.
std::u16string ProductOf(const ParameterGroup& g) {
  char16_t p[kPgtProductUnits];
  g.GetProduct(p);
  return std::u16string(p);
}

// The product is the last path component, with @WBRGB added in mode 0. The capix row shows that a
// component merely starting with capi does not give base 0. In the last row 26 + 7 units and a
// terminator need 34: the product comes back empty and the base becomes 1 although the path lies
// under capi, yet the value name still follows the mode.
TEST(ParameterGroupList, ProductValueNameAndBaseFollowThePathAndMode) {
  struct Case {
    const char* path;
    uint8_t wbMode;
    const char16_t* product;
    const char* value;
    uint32_t defaultBase;
  } cases[] = {
      {"Software\\Quindar\\capi\\PgtModelA", 0, u"PgtModelA@WBRGB", "pgt@WBRGB", 0},
      {"Software\\Quindar\\capi\\PgtModelA", 1, u"PgtModelA", "pgt", 0},
      {"Software\\Other\\capix\\PgtModelA", 1, u"PgtModelA", "pgt", 1},
      {"Software\\Other\\PgtModelA", 0, u"PgtModelA@WBRGB", "pgt@WBRGB", 1},
      {"", 1, u"", "pgt", 1},
      // Too long for the product field with "@WBRGB" and the terminator.
      {"Software\\Quindar\\capi\\ModelNameOfTwentySixUnitsX", 0, u"", "pgt@WBRGB", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ParameterGroup g(c.path, c.wbMode);
    EXPECT_EQ(ProductOf(g), std::u16string(c.product));
    EXPECT_STREQ(g.ValueName(), c.value);
    EXPECT_EQ(g.DefaultBase(), c.defaultBase);
  }
}

TEST(ParameterGroupList, FirstGroupCreatesTheKeyAndSurvivesARestart) {
  const std::string path = "Software\\Quindar\\capi\\PgtFresh";
  // The test needs a registry without this key; a leftover from an earlier run would stop it here.
  ASSERT_FALSE(reg::Key::Exists(path));
  {
    // The inner scope ends this object before the next one is made, so the group found afterwards
    // can only come from the registry.
    ParameterGroup g(path, 1);
    EXPECT_EQ(g.Count(), 0u);
    EXPECT_EQ(g.Add(Named(u"First")), 0);
  }
  ParameterGroup again(path, 1);
  ASSERT_EQ(again.Count(), 1u);
  EXPECT_EQ(NameOf(again.GetRecord(0)), u"First");
  // The other white-balance mode keeps its own list.
  ParameterGroup rgb(path, 0);
  // Both modes share the key, but mode 0 reads the value pgt@WBRGB and mode 1 reads pgt.
  EXPECT_EQ(rgb.Count(), 0u);
}

// The comparison includes the terminator and the letter case, so Da, day and a trailing space each
// make a new name. Of seven calls two are duplicates and return -3, which leaves 5 groups.
TEST(ParameterGroupList, NamesCompareExactlyThroughTheTerminator) {
  ParameterGroup g("Software\\Quindar\\capi\\PgtNames", 1);
  struct Case {
    const char16_t* name;
    int want;
  } cases[] = {{u"Day", 0}, {u"Day", -3}, {u"day", 0}, {u"Day ", 0}, {u"Da", 0}, {u"Da", -3}, {u"Daylight", 0}};
  // Three units are the most that can be read from each name: Da has two letters and its
  // terminator.
  for (const Case& c : cases) EXPECT_EQ(g.Add(Named(c.name)), c.want) << std::string(c.name, c.name + 3);
  EXPECT_EQ(g.Count(), 5u);
}

TEST(ParameterGroupList, OverwriteKeepsTheNameAndChecksTheIndex) {
  ParameterGroup g("Software\\Quindar\\capi\\PgtOverwrite", 1);
  ASSERT_EQ(g.Add(Named(u"One")), 0);
  ASSERT_EQ(g.Add(Named(u"Two")), 0);
  ParameterGroupRecord r = Named(u"Ignored");
  r.settings.gamma = 77;
  // With two groups the valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(g.Overwrite(2, r), -1);
  EXPECT_EQ(g.Overwrite(1, r), 0);
  ParameterGroup reread("Software\\Quindar\\capi\\PgtOverwrite", 1);
  ASSERT_EQ(reread.Count(), 2u);
  // Only the contents are replaced: the entry is still called Two although the new record says
  // Ignored, while its gamma of 77 has arrived.
  EXPECT_EQ(NameOf(reread.GetRecord(1)), u"Two");
  EXPECT_EQ(reread.GetRecord(1).settings.gamma, 77);
  // Out of range: 400 zero bytes.
  const ParameterGroupRecord none = reread.GetRecord(2);
  // Named clears the whole record first, so the comparison below also covers padding bytes and the
  // unused part of the name.
  const ParameterGroupRecord zero = Named(u"");
  EXPECT_EQ(std::memcmp(&none, &zero, sizeof zero), 0);
}

// Here -1 means that nothing was written, not that the list is unchanged. The first Add returns -1
// and still raises the count to 1, and repeating the name then gives -3 because the duplicate
// check sees the entry in memory. ReplaceAll with no records likewise empties the list and returns
// -1.
TEST(ParameterGroupList, WithoutPathChangesStayInMemoryAndReportMinusOne) {
  ParameterGroup g("", 1);
  EXPECT_EQ(g.Add(Named(u"Only here")), -1);
  EXPECT_EQ(g.Count(), 1u);
  EXPECT_EQ(g.Add(Named(u"Only here")), -3);
  EXPECT_EQ(g.Overwrite(0, Named(u"x")), -1);
  EXPECT_EQ(g.ReplaceAll(nullptr, 0), -1);
  EXPECT_EQ(g.Count(), 0u);
}

// Both ways into the list are checked: ReplaceAll first, then an image put straight into the
// registry. The path under capi has base 0 and loses the three vignette fields; the other path has
// base 1 and keeps them. Gamma is not a vignette field and stays 60 in both.
TEST(ParameterGroupList, DefaultBaseNeverLoadsOrTakesVignetteSettings) {
  ParameterGroupRecord r = Named(u"Vignette");
  r.settings.vignetteEnable = 1;
  r.settings.vignetteAmount = 40.0;
  r.settings.vignetteMidPoint = 0.2;
  r.settings.gamma = 60;
  struct Case {
    const char* path;
    bool cleared;
  } cases[] = {{"Software\\Quindar\\capi\\PgtVignette", true}, {"Software\\Elsewhere\\PgtVignette", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      ParameterGroup g(c.path, 1);
      ASSERT_EQ(g.ReplaceAll(&r, 1), 0);
      const ParameterGroupRecord got = g.GetRecord(0);
      EXPECT_EQ(got.settings.vignetteEnable, c.cleared ? 0 : 1);
      EXPECT_EQ(got.settings.gamma, 60);
    }
    // A list written there by someone else (the application's import) is
    // cleared when it loads.
    const char16_t product[kPgtProductUnits] = u"PgtVignette";
    size_t size = 0;
    // The image is allocated for the caller, who releases it with std::free once it has been
    // stored.
    uint8_t* image = BuildPgtImage({r}, product, &size);
    ASSERT_NE(image, nullptr);
    // Writing the value directly goes around ReplaceAll, so any clearing seen below must have
    // happened while loading.
    reg::Key::Create(c.path)->SetBinary("pgt", image, size);
    std::free(image);
    ParameterGroup g(c.path, 1);
    ASSERT_EQ(g.Count(), 1u);
    const ParameterGroupRecord got = g.GetRecord(0);
    EXPECT_EQ(got.settings.vignetteEnable, c.cleared ? 0 : 1);
    EXPECT_EQ(got.settings.vignetteAmount, c.cleared ? 0.0 : 40.0);
    EXPECT_EQ(got.settings.vignetteMidPoint, c.cleared ? 0.0 : 0.2);
  }
}

// Construction succeeds with no groups whatever the value holds; the explicit LoadFromRegistry
// call then shows the reason. An empty value gives the same -1 as a missing one, while 40 or 484
// bytes that do not parse give kPgtMalformed.
TEST(ParameterGroupList, UnreadableStoredValueLeavesTheListEmpty) {
  const std::string path = "Software\\Quindar\\capi\\PgtBroken";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty", {}}, {"short", std::vector<uint8_t>(40, 1)}, {"garbage", std::vector<uint8_t>(484, 7)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reg::Key::Create(path)->SetBinary("pgt", c.bytes.data(), c.bytes.size());
    ParameterGroup g(path, 1);
    EXPECT_EQ(g.Count(), 0u);
    EXPECT_EQ(g.LoadFromRegistry(), c.bytes.empty() ? -1 : kPgtMalformed);
  }
  reg::Key::Create(path)->SetDword("pgt", 5);  // another type: missing
  ParameterGroup g(path, 1);
  EXPECT_EQ(g.LoadFromRegistry(), -1);
}

// ---------------------------------------------------------------------------
// The helper's group operations.

struct Sent {
  char what;  // S speed, M mode, F fan, T cooler switch, C cooler target, B black level, E exposure, G gain
  int64_t value;
  bool operator==(const Sent&) const = default;
};

// Stands in for a camera: the Put and Send overrides append to the log and the frame and region
// overrides are stubs. PutSpeed and most others leave the helper's fields alone, so a field that
// changes during a load was set by the base class.
class GroupHelper : public PLHlperBase {
 public:
  GroupHelper(std::string path, uint32_t flags, uint8_t wbMode = 1)
      : PLHlperBase(std::move(path), 640, 480, wbMode, 1, flags, 1, 2, 640 * 480 * 2, 12) {
    // The clamp cases depend on these limits: gain 0 becomes 100 and 9000 becomes 500, exposure 0
    // becomes 244, a huge time becomes 2000000, and fan speed 200 becomes 3.
    gainRange = {100, 500, 100};
    expoRange = {244, 2000000, 94000};
    maxFanSpeed = 3;
  }
  int32_t ReadFrame(RawFrameNode&, uint32_t, uint32_t, const RegionRect*, const CEzusb::StopProbe&,
                    uint32_t) override {
    return 0;
  }
  int32_t QueryFlag40() override { return 0; }
  void GetFrameRoi(RawFrameNode&) override {}
  uint32_t InTriggerMode() override { return 0; }
  void GetSensorRoi(RegionRect* out) override { *out = RegionRect{0, 0, 0, 0}; }
  HRESULT PutSpeed(uint16_t v) override { return Log('S', v); }
  HRESULT PutMode(uint32_t v) override {
    // This override stores its value as well as logging it; the others only log.
    skipMode = v;
    return Log('M', v);
  }
  HRESULT SendExpoTime(uint32_t us) override { return Log('E', us); }
  HRESULT SendGain(uint16_t g) override { return Log('G', g); }
  HRESULT SendBlackLevel(uint32_t v) override { return Log('B', v); }
  HRESULT SendFanSpeed(uint16_t v) override { return Log('F', v); }
  HRESULT SendTecEnable(uint32_t v) override { return Log('T', v); }
  HRESULT SendTecTarget(int32_t v) override { return Log('C', v); }
  // Each command reports success, so the tests follow only the path on which the device accepts
  // everything.
  HRESULT Log(char what, int64_t v) {
    sent.push_back({what, v});
    return S_OK;
  }
  // Looks for the pair anywhere in the log, so it proves that a command was sent but says nothing
  // of its order or of repeats.
  bool SentValue(char what, int64_t v) const {
    for (const Sent& s : sent)
      if (s.what == what && s.value == v) return true;
    return false;
  }
  // A recursive mutex lets a thread that already holds the lock take it again in a nested call.
  std::recursive_mutex& DeviceSequenceLock() override { return seq; }

  std::recursive_mutex seq;
  std::vector<Sent> sent;
};

// The default for MakeHelper. A helper made with 0x1 alone lacks the other bits, and its black
// level then stays 0 in a record.
constexpr uint32_t kCooledFlags = 0x1 | 0x2000 | 0x10000 | 0x20000 | 0x80 | 0x400000;

std::unique_ptr<GroupHelper> MakeHelper(const std::string& path, uint32_t flags = kCooledFlags, uint8_t wb = 1) {
  auto h = std::make_unique<GroupHelper>(path, flags, wb);
  // After this call the helper has a pipeline, which saving and loading groups need; a helper that
  // is only constructed returns -1 for both.
  h->SetResolution(0, 640, 480, 1);
  return h;
}

// The codes tell the refusals apart: -1 for no pipeline or a bad index, -2 for an empty name, -3
// for a name already in the list. The refused duplicate leaves the count at 1, so index 1 is the
// first that cannot be loaded.
TEST(HelperGroups, SaveNeedsAPipelineAndANewNonEmptyName) {
  GroupHelper bare("", kCooledFlags);
  EXPECT_EQ(bare.SaveGroup(u"x"), -1);
  EXPECT_EQ(bare.LoadGroup(0), -1);
  auto h = MakeHelper("Software\\Quindar\\capi\\PgtSave");
  ASSERT_NE(h->Pipeline(), nullptr);
  EXPECT_EQ(h->SaveGroup(u""), -2);
  EXPECT_EQ(h->SaveGroup(u"Bright"), 0);
  EXPECT_EQ(h->SaveGroup(u"Bright"), -3);
  EXPECT_EQ(h->groups.Count(), 1u);
  EXPECT_EQ(h->LoadGroup(1), -1);
  EXPECT_EQ(h->LoadGroup(0), 0);
}

// The record joins two sources, image settings from the pipeline and camera values from the
// helper's fields. Values are brought into range on the way: skip mode 7 is recorded as 1 and a
// cooler target of -450 as -300. The name is left empty for the caller to fill in.
TEST(HelperGroups, RecordCarriesTheLiveCameraSide) {
  auto h = MakeHelper("");
  h->speed = 2;
  h->skipMode = 7;
  h->fanSpeed = 2;
  h->tecOn = 1;
  h->tecTarget = -450;
  h->blackLevel = 300;
  h->triggerModeTime = 5000;
  h->videoModeTime = 6000;
  ImagePipeline::SetContrastGamma(h->Pipeline().get(), 10, 150);
  ParameterGroupRecord r;
  h->BuildGroupRecord(&r);
  EXPECT_EQ(r.name[0], 0);
  EXPECT_EQ(r.settings.gamma, 150);
  EXPECT_EQ(r.speed, 2);
  EXPECT_EQ(r.skipMode, 1);
  EXPECT_EQ(r.flickerMode, static_cast<uint8_t>(h->Pipeline()->settings.flickerMode));
  EXPECT_EQ(r.fanSpeed, 2);
  EXPECT_EQ(r.tecOn, 1);
  EXPECT_EQ(r.tecTarget, -300);
  EXPECT_EQ(r.blackLevel, 300);
  EXPECT_EQ(r.triggerModeTime, 5000u);
  EXPECT_EQ(r.videoModeTime, 6000u);
  // Without the black-level flag the field stays 0.
  auto plain = MakeHelper("", 0x1);
  plain->blackLevel = 300;
  // r still holds 300 from the first helper, so the 0 below shows that the builder resets the
  // field and does not just skip it.
  plain->BuildGroupRecord(&r);
  EXPECT_EQ(r.blackLevel, 0);
}

// NaN compares false with every bound, so a clamp made only of less-than and greater-than tests
// would let it through.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Each row damages a valid record and checks the repair. Most fields move to the nearest limit,
// but some rules differ: a level range with equal ends is reset to 0 and 255, mirror -1 is cut
// down to its two low bits, 3, and flicker 0x81 loses its top bit and becomes 1. A cooler that is
// on with the fan at 0 raises the fan to 3 and stays on.
TEST(HelperGroups, ClampBringsEveryFieldIntoRange) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, which is what allows them to be stored as plain function
    // pointers.
    void (*set)(ParameterGroupRecord&);
    bool (*check)(const ParameterGroupRecord&);
  } cases[] = {
      {"temperature 1000", [](auto& r) { r.settings.wbTemp = 1000; }, [](auto& r) { return r.settings.wbTemp == 2000; }},
      {"tint 9999", [](auto& r) { r.settings.wbTint = 9999; }, [](auto& r) { return r.settings.wbTint == 2500; }},
      {"AE target 5", [](auto& r) { r.settings.aeTarget = 5; }, [](auto& r) { return r.settings.aeTarget == 16; }},
      {"AE target 250", [](auto& r) { r.settings.aeTarget = 250; }, [](auto& r) { return r.settings.aeTarget == 220; }},
      {"gain 0", [](auto& r) { r.settings.gain = 0; }, [](auto& r) { return r.settings.gain == 100; }},
      {"gain 9000", [](auto& r) { r.settings.gain = 9000; }, [](auto& r) { return r.settings.gain == 500; }},
      {"exposure 0", [](auto& r) { r.settings.exposureTime = 0; },
       [](auto& r) { return r.settings.exposureTime == 244; }},
      {"hue -999", [](auto& r) { r.settings.hue = -999; }, [](auto& r) { return r.settings.hue == -180; }},
      {"saturation 300", [](auto& r) { r.settings.saturation = 300; },
       [](auto& r) { return r.settings.saturation == 255; }},
      {"brightness 99", [](auto& r) { r.settings.brightness = 99; }, [](auto& r) { return r.settings.brightness == 64; }},
      {"contrast -200", [](auto& r) { r.settings.contrast = -200; },
       [](auto& r) { return r.settings.contrast == -100; }},
      {"gamma 0", [](auto& r) { r.settings.gamma = 0; }, [](auto& r) { return r.settings.gamma == 20; }},
      {"mirror bits", [](auto& r) { r.settings.mirror = -1; }, [](auto& r) { return r.settings.mirror == 3; }},
      {"empty level range", [](auto& r) { r.settings.levelLow[2] = r.settings.levelHigh[2] = 90; },
       [](auto& r) { return r.settings.levelLow[2] == 0 && r.settings.levelHigh[2] == 255; }},
      {"rectangle off scale",
       [](auto& r) {
         // Rectangle values live on a scale from 0 to kRectScale, so one case goes below it and
         // the other far above.
         r.settings.aeRect[0] = -5;
         r.settings.awbRect[2] = 2000000000;
       },
       [](auto& r) { return r.settings.aeRect[0] == 0 && r.settings.awbRect[2] == kRectScale; }},
      {"vignette not a number", [](auto& r) { r.settings.vignetteAmount = r.settings.vignetteMidPoint = kNan; },
       [](auto& r) { return r.settings.vignetteAmount == 0.0 && r.settings.vignetteMidPoint == 0.125; }},
      {"vignette amount 500", [](auto& r) { r.settings.vignetteAmount = 500; },
       [](auto& r) { return r.settings.vignetteAmount == 100.0; }},
      {"settings flicker 9", [](auto& r) { r.settings.flickerMode = 9; },
       [](auto& r) { return r.settings.flickerMode == 2; }},
      {"record flicker with bit 0x80", [](auto& r) { r.flickerMode = 0x81; }, [](auto& r) { return r.flickerMode == 1; }},
      {"record flicker 5", [](auto& r) { r.flickerMode = 5; }, [](auto& r) { return r.flickerMode == 2; }},
      {"unknown option bits", [](auto& r) { r.settings.optionBits = 0xFFFF; },
       [](auto& r) { return r.settings.optionBits == 7u; }},
      {"speed 200", [](auto& r) { r.speed = 200; }, [](auto& r) { return r.speed == 2; }},
      {"skip 9", [](auto& r) { r.skipMode = 9; }, [](auto& r) { return r.skipMode == 1; }},
      {"fan 200", [](auto& r) { r.fanSpeed = 200; }, [](auto& r) { return r.fanSpeed == 3; }},
      {"cooler on without fan", [](auto& r) { r.tecOn = 1; }, [](auto& r) { return r.fanSpeed == 3 && r.tecOn == 1; }},
      {"cooler target -1000", [](auto& r) { r.tecTarget = -1000; }, [](auto& r) { return r.tecTarget == -300; }},
      // A 12-bit sensor: black level at most 31 << 4.
      {"black level 9000", [](auto& r) { r.blackLevel = 9000; }, [](auto& r) { return r.blackLevel == 496; }},
      {"trigger time 0", [](auto& r) { r.triggerModeTime = 0; }, [](auto& r) { return r.triggerModeTime == 244u; }},
      {"video time huge", [](auto& r) { r.videoModeTime = 0xFFFFFFFF; },
       [](auto& r) { return r.videoModeTime == 2000000u; }},
      {"name without terminator", [](auto& r) { std::fill(std::begin(r.name), std::end(r.name), u'n'); },
       [](auto& r) { return r.name[127] == 0 && r.name[126] == u'n'; }},
  };
  auto h = MakeHelper("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterGroupRecord r;
    h->BuildGroupRecord(&r);
    // 1000 lies inside 244 to 2000000, so both times are valid unless the row changes them.
    r.triggerModeTime = r.videoModeTime = 1000;
    c.set(r);
    h->ClampGroupRecord(&r);
    EXPECT_TRUE(c.check(r));
  }
  // RGB-gain mode: the packed gains stay 1..255 each.
  auto rgb = MakeHelper("", kCooledFlags, 0);
  ParameterGroupRecord r;
  rgb->BuildGroupRecord(&r);
  // In this mode wbTemp packs two gains, the low 16 bits and the high 16 bits, and wbTint holds
  // the third. Each half is clamped on its own: 0 becomes 1 and 900 becomes 255. The 2000 minimum
  // for a temperature must not be applied here, as it would destroy the packing.
  r.settings.wbTemp = 0 | (900 << 16);
  r.settings.wbTint = -4;
  rgb->ClampGroupRecord(&r);
  EXPECT_EQ(r.settings.wbTemp, 1 | (255 << 16));
  EXPECT_EQ(r.settings.wbTint, 1);
}

TEST(HelperGroups, LoadAppliesTheClampedGroupToPipelineAndDevice) {
  auto h = MakeHelper("Software\\Quindar\\capi\\PgtLoad");
  ParameterGroupRecord r;
  h->BuildGroupRecord(&r);
  // Ten bytes are five 16-bit units: the four letters and the terminator.
  std::memcpy(r.name, u"Cold", 10);
  r.settings.wbTemp = 1000;
  r.settings.gamma = 140;
  r.settings.gain = 300;
  // Asks for the worker bit on purpose; the check after the load expects the pipeline's own bit to
  // win.
  r.settings.stageMask = 0x3F | kStageWorkers;
  r.speed = 1;
  r.skipMode = 1;
  r.flickerMode = 0x81;
  r.fanSpeed = 0;
  r.tecOn = 1;
  r.tecTarget = -120;
  r.blackLevel = 64;
  r.triggerModeTime = 70000;
  r.videoModeTime = 0;
  // Puts the record into the list directly. SaveGroup would build one from the current camera
  // state, so the out-of-range values above could not get in that way.
  ASSERT_EQ(h->groups.ReplaceAll(&r, 1), 0);
  // Must be read before the load, since it is the reference for the one stage bit that a group may
  // not change.
  const uint8_t workersBefore = h->Pipeline()->settings.stageMask & kStageWorkers;
  // Drops commands logged during setup, so that every match below comes from LoadGroup.
  h->sent.clear();
  ASSERT_EQ(h->LoadGroup(0), 0);
  const PipelineSettings& s = h->Pipeline()->settings;
  EXPECT_EQ(s.wbTemp, 2000);
  EXPECT_EQ(s.gamma, 140);
  EXPECT_EQ(s.gain, 300);
  EXPECT_EQ(s.flickerMode, 1);
  EXPECT_EQ(s.stageMask & kStageWorkers, workersBefore);
  EXPECT_TRUE(h->SentValue('S', 1));
  EXPECT_TRUE(h->SentValue('M', 1));
  EXPECT_TRUE(h->SentValue('G', 300));
  EXPECT_TRUE(h->SentValue('F', 3)) << "cooler on with fan 0 runs the fan at its maximum";
  EXPECT_TRUE(h->SentValue('T', 1));
  EXPECT_TRUE(h->SentValue('C', -120));
  EXPECT_TRUE(h->SentValue('B', 64 >> 4));  // 8-bit output: the sensor takes the shifted level
  EXPECT_EQ(h->speed, 1);
  EXPECT_EQ(h->tecTarget, -120);
  // The helper keeps the unshifted level of 64 although the device was sent 64 >> 4 = 4.
  EXPECT_EQ(h->blackLevel, 64);
  EXPECT_EQ(h->triggerModeTime, 70000u);
  // The stored 0 lies below the exposure minimum and is raised to 244, while 70000 passes
  // unchanged.
  EXPECT_EQ(h->videoModeTime, 244u);
  // The pipeline's registry values follow at once.
  auto key = reg::Key::Open("Software\\Quindar\\capi\\PgtLoad");
  ASSERT_NE(key, nullptr);
  // A missing value reads as 0, so the check fails cleanly in that case too.
  EXPECT_EQ(key->GetDword("Gamma").value_or(0), 140u);
}

}  // namespace
