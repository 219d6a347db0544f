// The exported C interface (handle rule) and enumeration / opening by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/vexolar.h"
#include "sdk/core/model_table.h"
#include "tests/sdk/core/fake_camera.h"

using cxtest::FakeCamera;

namespace {

// Widens byte by byte, which is right only for ASCII text.
std::u16string U16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// ---------------------------------------------------------------------------
// Handle rule

TEST(ExportsHandleRule, NullHandleIsRefused) {
  int i = 0;
  unsigned u = 0;
  uint16_t s = 0;
  // The calls run while this list is built, and the loop only compares the stored results. Some
  // pass usable arguments and others pass null ones, so the null handle has to be refused in both
  // situations.
  std::vector<std::pair<const char*, HRESULT>> calls = {
      {"Stop", Vexolar_Stop(nullptr)},
      {"Start", Vexolar_Start(nullptr, [](const void*, const BITMAPINFOHEADER*, int, void*) {}, nullptr)},
      {"StartPullModeWithCallback", Vexolar_StartPullModeWithCallback(nullptr, nullptr, nullptr)},
      {"StartPullModeWithWndMsg", Vexolar_StartPullModeWithWndMsg(nullptr, &i, 1)},
      {"put_eSize", Vexolar_put_eSize(nullptr, 0)},
      {"get_eSize", Vexolar_get_eSize(nullptr, &u)},
      {"put_ExpoTime", Vexolar_put_ExpoTime(nullptr, 1000)},
      {"get_Speed", Vexolar_get_Speed(nullptr, &s)},
      {"get_MaxSpeed", Vexolar_get_MaxSpeed(nullptr)},
      {"get_StillResolutionNumber", Vexolar_get_StillResolutionNumber(nullptr)},
      {"get_SerialNumber", Vexolar_get_SerialNumber(nullptr, nullptr)},
      {"PullImage", Vexolar_PullImage(nullptr, &i, 24, &u, &u)},
      {"put_LEDState", Vexolar_put_LEDState(nullptr, 0, 2, 100)},
      {"ST4PlusGuideState", Vexolar_ST4PlusGuideState(nullptr)},
      {"put_Demosaic", Vexolar_put_Demosaic(nullptr, nullptr, nullptr)},
      {"AwbOnePush", Vexolar_AwbOnePush(nullptr, nullptr, nullptr)},
      {"put_TempTintInit", Vexolar_put_TempTintInit(nullptr, nullptr, nullptr)},
      {"Snap", Vexolar_Snap(nullptr, 0)},
      {"Pause", Vexolar_Pause(nullptr, 1)},
  };
  for (const auto& c : calls) EXPECT_EQ(c.second, E_INVALIDARG) << c.first;
  Vexolar_Close(nullptr);  // ignored
  // This call reports E_NOTIMPL even for a null handle, so it stays out of the list above.
  EXPECT_EQ(Vexolar_StartOclWithSharedTexture(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

// The camera keeps a pointer to the model record, so model is declared first and outlives the
// handle. TearDown closes the handle, so a test must stop the camera at most, not close it.
class ExportsOnCamera : public ::testing::Test {
 protected:
  CameraModelRecord model = cxtest::MakeFakeModel();
  FakeCamera* cam = new FakeCamera(&model);
  void TearDown() override { Vexolar_Close(cam); }
};

TEST_F(ExportsOnCamera, ArgumentChecksOfTheirOwn) {
  EXPECT_EQ(Vexolar_Start(cam, nullptr, nullptr), E_INVALIDARG);
  EXPECT_FALSE(cam->IsStarted());
  int window = 0;
  // Message number 0 and a null window are each refused with the other argument usable, and
  // neither attempt may leave the camera started.
  EXPECT_EQ(Vexolar_StartPullModeWithWndMsg(cam, &window, 0), E_INVALIDARG);
  EXPECT_EQ(Vexolar_StartPullModeWithWndMsg(cam, nullptr, 0x400), E_INVALIDARG);
  EXPECT_FALSE(cam->IsStarted());
  unsigned w = 0;
  uint8_t buf[16];
  EXPECT_EQ(Vexolar_PullImage(cam, nullptr, 24, &w, nullptr), E_INVALIDARG);
  EXPECT_EQ(Vexolar_PullStillImage(cam, nullptr, 24, nullptr, &w), E_INVALIDARG);
  // The size outputs may be null, so the call gets past its argument checks and fails only for
  // want of an image.
  EXPECT_EQ(Vexolar_PullImage(cam, buf, 24, nullptr, nullptr), E_FAIL);  // nothing queued
  EXPECT_EQ(Vexolar_Stop(cam), S_OK);                                     // also when not started
}

TEST_F(ExportsOnCamera, LedPeriodIsRaisedForBlinking) {
  // A period below 500 is raised to 500 when the state is 2, and a 0 counts as too short as well.
  // State 1 passes its 100 through, and 800 is long enough to stay.
  struct Case {
    uint16_t state, period, sent;
  } cases[] = {{2, 100, 500}, {1, 100, 100}, {2, 800, 800}, {2, 0, 500}};
  for (const auto& c : cases) {
    EXPECT_EQ(Vexolar_put_LEDState(cam, 0, c.state, c.period), S_OK);
    EXPECT_EQ(cam->lastLedPeriod.load(), c.sent) << c.state << "/" << c.period;
  }
}

TEST_F(ExportsOnCamera, PullModeStartsWithoutCallback) {
  EXPECT_EQ(Vexolar_StartPullModeWithCallback(cam, nullptr, nullptr), S_OK);
  EXPECT_TRUE(cam->IsStarted());
  // A second start is an error rather than a restart. The camera keeps running, so the Stop below
  // still has something to stop.
  EXPECT_EQ(Vexolar_StartPullModeWithCallback(cam, nullptr, nullptr), E_UNEXPECTED);
  EXPECT_EQ(Vexolar_Stop(cam), S_OK);
  EXPECT_FALSE(cam->IsStarted());
}

TEST(ExportsLibrary, DebugSwitchAndVersion) {
  // A null output pointer is accepted here, unlike a null handle elsewhere.
  EXPECT_EQ(Vexolar_get_Dbgview(nullptr), S_OK);
  int on = -1;
  // The switch is stored as on or off, so 5 reads back as 1.
  EXPECT_EQ(Vexolar_put_Dbgview(5), S_OK);
  EXPECT_EQ(Vexolar_get_Dbgview(&on), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(Vexolar_put_Dbgview(0), S_OK);
  EXPECT_EQ(Vexolar_get_Dbgview(&on), S_OK);
  EXPECT_EQ(on, 0);
  std::u16string v = Vexolar_Version();
  EXPECT_EQ(v, std::u16string(Vexolar_Version()));
  // Two dots mean a version of three parts.
  EXPECT_EQ(std::count(v.begin(), v.end(), u'.'), 2);
}

// ---------------------------------------------------------------------------
// Enumeration and opening

std::vector<AttachedCamera> g_attached;
// Reads the global at call time, so a test changes what is attached by assigning g_attached before
// it enumerates or opens.
std::vector<AttachedCamera> FakeList() { return g_attached; }

struct OpenCall {
  std::u16string id;
  bool persist;
  uint8_t wbMode;
  const CameraModelRecord* model;
};
std::vector<OpenCall> g_opens;

// Records the arguments so tests can check how an id was parsed. A non-null base is what counts as
// a request for persistence. The id is copied into the record because the caller's string may be
// gone when it is checked.
IVexolar* FakeFactory(const char16_t* id, const char16_t* base, uint8_t wb, const CameraModelRecord* model) {
  g_opens.push_back({id, base != nullptr, wb, model});
  return new FakeCamera(model);
}

class Enumeration : public ::testing::Test {
 protected:
  ModelTableEntry saved[kModelCount];
  void SetUp() override {
    RegisterModels();
    // The table is global, so the copy must be taken before the factories are replaced; TearDown
    // writes it back, or later tests would open fake cameras.
    std::copy(std::begin(g_modelTable), std::end(g_modelTable), saved);
    for (auto& e : g_modelTable) e.factory = &FakeFactory;
    SetCameraLister(&FakeList);
    g_attached.clear();
    g_opens.clear();
  }
  void TearDown() override {
    std::copy(std::begin(saved), std::end(saved), g_modelTable);
    SetCameraLister(nullptr);
  }
};

TEST_F(Enumeration, NothingAttached) {
  CameraEnumEntry e[VEXOLAR_MAX_ENUM];
  EXPECT_EQ(Vexolar_Enum(e), 0u);
  EXPECT_EQ(Vexolar_Open(nullptr), nullptr);
  EXPECT_EQ(Vexolar_OpenByIndex(0), nullptr);
}

TEST_F(Enumeration, DuplicateNamesAreNumbered) {
  // The single 0x6130 camera is attached second but listed first, so the result does not follow
  // the attach order. Only the name that occurs twice gets numbers. An id joins the third field
  // and the product id in hex, as in "1-6310".
  g_attached = {{kVexolarVendorId, 0x6310, 0}, {kVexolarVendorId, 0x6130, 0}, {kVexolarVendorId, 0x6310, 1}};
  CameraEnumEntry e[VEXOLAR_MAX_ENUM];
  ASSERT_EQ(Vexolar_Enum(e), 3u);
  EXPECT_EQ(std::u16string(e[0].displayName), u"VarnA");
  EXPECT_EQ(std::u16string(e[1].displayName), u"VarnB #1");
  EXPECT_EQ(std::u16string(e[1].id), u"0-6310");
  EXPECT_EQ(std::u16string(e[2].displayName), u"VarnB #2");
  EXPECT_EQ(std::u16string(e[2].id), u"1-6310");
  // Without an output array the call just returns the count.
  EXPECT_EQ(Vexolar_Enum(nullptr), 3u);
}

TEST_F(Enumeration, OtherVendorsAreNotListed) {
  // The first entry has a known product id under a foreign vendor, the second the right vendor
  // with an id that matches no model; both parts must match.
  g_attached = {{0x1234, 0x6310, 0}, {kVexolarVendorId, 0x9999, 0}};
  EXPECT_EQ(Vexolar_Enum(nullptr), 0u);
}

TEST_F(Enumeration, NeverMoreThanSixteenEntries) {
  // Three products with eight cameras each give 24, more than the array can take.
  for (uint16_t pid : {0x6130, 0x6310, 0x6510}) {
    for (unsigned n = 0; n < 8; ++n) g_attached.push_back({kVexolarVendorId, pid, n});
  }
  struct {
    CameraEnumEntry e[VEXOLAR_MAX_ENUM];
    // Lies directly behind the array, so an entry written past the end would change its 0xAB
    // bytes.
    CameraEnumEntry guard;
  } block;
  std::memset(&block.guard, 0xAB, sizeof block.guard);
  EXPECT_EQ(Vexolar_Enum(block.e), VEXOLAR_MAX_ENUM);
  const auto* g = reinterpret_cast<const uint8_t*>(&block.guard);
  for (size_t i = 0; i < sizeof block.guard; ++i) ASSERT_EQ(g[i], 0xAB);
  // Opening by index obeys the same limit as the listing: 15 is the last usable index although
  // more cameras are attached.
  EXPECT_EQ(Vexolar_OpenByIndex(VEXOLAR_MAX_ENUM), nullptr);
  IVexolar* last = Vexolar_OpenByIndex(VEXOLAR_MAX_ENUM - 1);
  ASSERT_NE(last, nullptr);
  Vexolar_Close(last);
}

TEST_F(Enumeration, PrefixesSelectPersistenceAndWhiteBalance) {
  g_attached = {{kVexolarVendorId, 0x4008, 0}};
  // "$" asks for persistence with mode 0, "!" for persistence with mode 1, and "@" for mode 0
  // alone; no prefix gives mode 1 without persistence. A lone prefix opens the attached camera,
  // while an empty id does not. Ids must match in full, so "0-40081" and "0-4008x" fail. A device
  // path is passed on only up to its product id, without the trailing "#x".
  struct Case {
    const char* id;
    bool opens;
    bool persist;
    uint8_t wb;
    const char* passedId;
  } cases[] = {
      {"$", true, true, 0, "0-4008"},   {"!", true, true, 1, "0-4008"},    {"@", true, false, 0, "0-4008"},
      {"0-4008", true, false, 1, "0-4008"}, {"$0-4008", true, true, 0, "0-4008"}, {"!!", false, false, 0, ""},
      {"", false, false, 0, ""},        {"8-4008", false, false, 0, ""},   {"0-40081", false, false, 0, ""},
      {"0-1234", false, false, 0, ""},  {"0-4008x", false, false, 0, ""},
      {"\\\\?\\usb#vid_0547&pid_4008#x", true, false, 1, "\\\\?\\usb#vid_0547&pid_4008"},
      {"\\\\?\\usb#vid_1111&pid_4008#x", false, false, 0, ""},
  };
  for (const auto& c : cases) {
    // Emptied for every case, so a size of 1 proves that this one call reached the factory exactly
    // once.
    g_opens.clear();
    std::u16string id = U16(c.id);
    IVexolar* h = Vexolar_Open(id.c_str());
    EXPECT_EQ(h != nullptr, c.opens) << c.id;
    if (!h) continue;
    ASSERT_EQ(g_opens.size(), 1u);
    EXPECT_EQ(g_opens[0].persist, c.persist) << c.id;
    EXPECT_EQ(g_opens[0].wbMode, c.wb) << c.id;
    EXPECT_EQ(g_opens[0].id, U16(c.passedId)) << c.id;
    Vexolar_Close(h);
  }
}

TEST_F(Enumeration, UsbTwoEntryHasItsOwnRecord) {
  // Both products carry the same name, so only the flags show which record was chosen.
  for (auto [pid, flag] : {std::pair<uint16_t, uint32_t>{0x4009, 0x100}, {0x4008, 0x40}}) {
    g_opens.clear();
    std::u16string id = U16(pid == 0x4009 ? "0-4009" : "0-4008");
    IVexolar* h = Vexolar_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(g_opens[0].model->flags & flag);
    EXPECT_EQ(std::u16string(g_opens[0].model->name), u"TrelkA");
    Vexolar_Close(h);
  }
}

TEST(ModelTable, RecordsAreFilledOnce) {
  RegisterModels();
  // The repeated call must leave the table as it was: the named records still add up to
  // kModelCount.
  RegisterModels();
  int named = 0;
  for (const auto& r : g_modelRecords) named += r.name != nullptr;
  EXPECT_EQ(named, kModelCount);
  const ModelTableEntry* c = FindModelByProductId(0x6512);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->model->flags, 0x29u);
  EXPECT_EQ(c->model->res[2][0], 640u);
  // The list of sizes ends at the first zero row, here after three entries.
  EXPECT_EQ(c->model->res[3][0], 0u);
  EXPECT_EQ(FindModelByProductId(0), nullptr);
}

}  // namespace
