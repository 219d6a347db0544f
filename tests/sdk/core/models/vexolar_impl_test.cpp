// The per-model camera template over a fake device class: the transport is
// CEzusb against the simulated camera, frames are made up by the device.
// Readiness, the one-time blob read, speed, region hand-off, clamping of
// outside settings, options, device operations and streaming. Every wait is
// bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "tests/sdk/core/models/fake_device.h"
#include "tests/support/wait_scale.h"

using cxtest::CFakeDevice;
using cxtest::ImplFake;
using namespace std::chrono_literals;

namespace {

// Base path for the tests that check stored settings. The model's values sit in a key below it
// named after the model, so the speed of the fake camera is found under
// Software\Quindar\capi\FakeModel.
constexpr char16_t kBase[] = u"Software\\Quindar\\capi";

// Gives each test its own configuration directory and a reset simulated camera, so a speed stored
// by one test cannot be read by the next. The test body creates the camera through Open, and
// TearDown closes it.
class ImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vximpl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // The simulated device has to be listed before the reset and the lookup below, which expects
    // to find it under the id 0-6130.
    setenv("VEXOLAR_SIM", "6130", 1);
    sim::Reset();
    sim_ = sim::Find("0-6130");
    ASSERT_NE(sim_, nullptr);
  }
  void TearDown() override {
    // The camera is closed while its simulated device still exists; the device reference and the
    // simulation go afterwards. A test that never opened a camera, or whose Open failed, leaves
    // cam_ null.
    if (cam_) cam_->Close();
    cam_ = nullptr;
    sim_.reset();
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
    // With an error code remove_all reports a failed clean-up instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Builds the model record from the arguments and creates the camera from it without opening the
  // device. The record is a member because the factory receives its address, so it lives as long
  // as the fixture. Call it once per test: a second call would overwrite rec_ and cam_, and
  // TearDown would close just the later camera.
  ImplFake* Open(uint32_t flags = VEXOLAR_FLAG_HZ, uint32_t maxSpeed = 3, uint32_t stillCount = 0,
                 const char16_t* base = nullptr, uint8_t wbMode = 0) {
    rec_ = cxtest::MakeFakeRecord(flags, maxSpeed, stillCount);
    cam_ = static_cast<ImplFake*>(VexolarCreate<ImplFake>(u"0-6130", base, wbMode, &rec_));
    return cam_;
  }
  CFakeDevice& Dev() { return cam_->Dev(); }
  // Counts the journal entries that carry this request code. The count is cumulative, so a test
  // that wants to know whether something was sent again keeps the earlier count and compares.
  size_t Requests(uint8_t request) {
    size_t n = 0;
    for (const auto& e : sim_->Journal()) n += e.request == request;
    return n;
  }

  std::string dir_;
  std::shared_ptr<sim::SimCamera> sim_;
  CameraModelRecord rec_{};
  ImplFake* cam_ = nullptr;
};

// ---------------------------------------------------------------------------
// Construction, readiness, blob

TEST_F(ImplTest, FakeDeviceNoticesAWriteOutsideTheSequenceLock) {
  // Checks the checker: other tests rely on unlockedWrites staying 0, which proves something only
  // if an unlocked write really raises it. The first gain write is made without the lock and
  // counts as 1.
  ASSERT_NE(Open(), nullptr);
  Dev().ModelSendGain(100);
  EXPECT_EQ(Dev().unlockedWrites.load(), 1);
  {
    // The same write under the sequence lock must leave the count at 1.
    std::lock_guard<std::recursive_mutex> seq(Dev().SequenceLock());
    Dev().ModelSendGain(100);
  }
  EXPECT_EQ(Dev().unlockedWrites.load(), 1);
}

TEST_F(ImplTest, FactoryBuildsACameraThatIsNotOpenYet) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_NE(cam_->device(), nullptr);
  // Creation alone must not touch the device: the readiness sequence has not run and no self-check
  // request was sent.
  EXPECT_EQ(Dev().ready.load(), 0);
  EXPECT_EQ(Requests(kReqSelfCheck), 0u);
  CameraModelRecord r = cxtest::MakeFakeRecord(0);
  // A missing id or a missing record gives a null pointer instead of a half-built camera.
  EXPECT_EQ(VexolarCreate<ImplFake>(nullptr, nullptr, 0, &r), nullptr);
  EXPECT_EQ(VexolarCreate<ImplFake>(u"0-6130", nullptr, 0, nullptr), nullptr);
}

TEST_F(ImplTest, DeviceOperationRunsReadinessOnceAndReadsTheBlobOnce) {
  ASSERT_NE(Open(), nullptr);
  char fw[16] = {};
  EXPECT_EQ(cam_->get_FwVersion(fw), S_OK);
  EXPECT_EQ(Dev().ready.load(), 1);
  // One read of the blob may take several requests, so the test remembers how many there were and
  // later expects the same number, not exactly one.
  const size_t blobReads = Requests(kReqParameterBlob);
  EXPECT_GT(blobReads, 0u);
  EXPECT_EQ(Requests(kReqSelfCheck), 1u);
  EXPECT_EQ(cam_->get_HwVersion(fw), S_OK);
  EXPECT_EQ(Requests(kReqSelfCheck), 1u);  // already ready
  // A close makes the device not ready: the next operation runs the
  // sequence again, but the blob stays read.
  Dev().StopAndClose();
  EXPECT_EQ(cam_->get_FwVersion(fw), S_OK);
  EXPECT_EQ(Requests(kReqSelfCheck), 2u);
  EXPECT_EQ(Requests(kReqParameterBlob), blobReads);
}

TEST_F(ImplTest, FailedBlobReadIsNotRetried) {
  // The fault is set before the first device operation because the blob is read just once; set
  // later, it would no longer be met.
  sim_->SetFault(sim::Fault::CorruptBlob, true);
  ASSERT_NE(Open(), nullptr);
  char serial[32] = {};
  EXPECT_EQ(cam_->get_SerialNumber(serial), E_FAIL);
  const size_t blobReads = Requests(kReqParameterBlob);
  EXPECT_GT(blobReads, 0u);
  EXPECT_EQ(cam_->get_SerialNumber(serial), E_FAIL);
  char date[9] = {};
  EXPECT_EQ(cam_->get_ProductionDate(date), E_FAIL);
  EXPECT_EQ(Requests(kReqParameterBlob), blobReads);
  // BlobRead tells that the read was attempted, not that it succeeded. This is what keeps a
  // corrupt blob from being requested again by the serial number and the production date.
  EXPECT_TRUE(cam_->BlobRead());
}

TEST_F(ImplTest, NotReadyDeviceAnswersUnexpectedAfterArgumentChecks) {
  // Without a handshake the readiness sequence cannot finish, so valid calls end in E_UNEXPECTED.
  // Calls with bad arguments must still get their own error, which shows that arguments are
  // checked first.
  sim_->SetFault(sim::Fault::NoHandshake, true);
  ASSERT_NE(Open(), nullptr);
  char buf[32] = {};
  uint8_t bytes[4] = {};
  // The calls run while the table is being initialised, in the order written; the loop below just
  // compares the results. Direction 4 with time 0 is a valid stop request and so reaches the
  // readiness test, while 0,0 is refused as an argument. ST4PlusGuideState returns a state, so it
  // answers 0 and not an error code.
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT want;
  } cases[] = {
      {"fpga null", cam_->get_FpgaVersion(nullptr), E_POINTER},
      {"fpga", cam_->get_FpgaVersion(buf), E_UNEXPECTED},
      {"fw null", cam_->get_FwVersion(nullptr), E_POINTER},
      {"serial", cam_->get_SerialNumber(buf), E_UNEXPECTED},
      {"eeprom length 0", cam_->read_EEPROM(0, bytes, 0), E_INVALIDARG},
      {"eeprom null", cam_->read_EEPROM(0, nullptr, 4), E_POINTER},
      {"eeprom", cam_->read_EEPROM(0, bytes, 4), E_UNEXPECTED},
      {"uart null", cam_->write_UART(nullptr, 4), E_POINTER},
      {"st4 0,0", cam_->ST4PlusGuide(0, 0), E_INVALIDARG},
      {"st4 5,100", cam_->ST4PlusGuide(5, 100), E_INVALIDARG},
      {"st4 stop", cam_->ST4PlusGuide(4, 0), E_UNEXPECTED},
      {"led", cam_->put_LEDState(1, 1, 10), E_UNEXPECTED},
      {"st4 state", cam_->ST4PlusGuideState(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(Dev().ready.load(), 0);
  // The sequence is tried again at each call; the blob was never read.
  EXPECT_EQ(Requests(kReqParameterBlob), 0u);
  EXPECT_FALSE(cam_->BlobRead());
}

TEST_F(ImplTest, FpgaVersionFormatsHighAndLowByte) {
  ASSERT_NE(Open(), nullptr);
  char v[16] = {};
  EXPECT_EQ(cam_->get_FpgaVersion(v), S_OK);
  EXPECT_STREQ(v, "1.2");  // the simulated camera answers 0x0102
  // The stop request that gave E_UNEXPECTED on a device that is not ready succeeds once readiness
  // has run.
  EXPECT_EQ(cam_->ST4PlusGuide(4, 0), S_OK);
}

// ---------------------------------------------------------------------------
// Speed

TEST_F(ImplTest, SpeedIsClampedStoredClampedAndTheSameSpeedSendsNothing) {
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ, 3, 0, kBase), nullptr);
  // Starts from a known speed that differs from the first clamped value, so the first put has to
  // send something.
  Dev().Helper().speed = 1;
  // The writes column is the running total of speed writes. 9 clamps to 3 and sends the first one;
  // 3 and 0xFFFF also end at 3 and send nothing; 2 sends the second, its repeat nothing, and 0 the
  // third. The comparison is therefore made after clamping.
  struct Case {
    uint16_t put;
    uint16_t stored;
    size_t writes;
  } cases[] = {{9, 3, 1}, {3, 3, 1}, {0xFFFF, 3, 1}, {2, 2, 2}, {2, 2, 2}, {0, 0, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(cam_->put_Speed(c.put), S_OK) << c.put;
    uint16_t s = 99;
    EXPECT_EQ(cam_->get_Speed(&s), S_OK);
    EXPECT_EQ(s, c.stored) << c.put;
    EXPECT_EQ(Dev().speedWrites.size(), c.writes) << c.put;
    // The stored value must be the clamped one as well: after putting 9 the key holds 3. The
    // fallback 99 matches no row, so a missing value fails the test.
    auto key = reg::Key::Open("Software\\Quindar\\capi\\FakeModel");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetDword("FrameRate").value_or(99), c.stored) << c.put;
  }
  EXPECT_EQ(Dev().unlockedWrites.load(), 0);
}

// With a highest speed of 0 the model has no speed setting, and that is tested before the pointer:
// get_Speed with null answers E_UNEXPECTED and not E_POINTER.
TEST_F(ImplTest, SpeedWithoutLevelsIsUnexpectedEvenForNull) {
  ASSERT_NE(Open(0, 0), nullptr);
  EXPECT_EQ(cam_->put_Speed(1), E_UNEXPECTED);
  EXPECT_EQ(cam_->get_Speed(nullptr), E_UNEXPECTED);
  EXPECT_TRUE(Dev().speedWrites.empty());
}

TEST_F(ImplTest, SpeedOfAPersistingCameraIsReadBackClamped) {
  {
    // The value has to be in the registry before the camera is created. 77 lies above the model's
    // highest speed of 3, so a stored value is not taken as it stands but comes back as 3.
    auto key = reg::Key::Create("Software\\Quindar\\capi\\FakeModel");
    ASSERT_TRUE(key);
    key->SetDword("FrameRate", 77);
  }
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ, 3, 0, kBase), nullptr);
  uint16_t s = 0;
  EXPECT_EQ(cam_->get_Speed(&s), S_OK);
  EXPECT_EQ(s, 3);
}

// ---------------------------------------------------------------------------
// Region hand-off

TEST_F(ImplTest, AllZeroRegionIsTheWholeFrame) {
  ASSERT_NE(Open(), nullptr);
  // The node and the sensor rectangle start with non-zero values, so zeros afterwards prove that
  // the calls wrote them. All zeros stand for the whole frame, and nothing is programmed for it.
  RawFrameNode node{};
  node.roi = {1, 2, 3, 4};
  node.area = {5, 6, 7, 8};
  vximpl::GetFrameRoi(Dev(), node);
  EXPECT_TRUE(node.roi.IsZero());
  EXPECT_TRUE(node.area.IsZero());
  RegionRect sensor{1, 1, 1, 1};
  vximpl::GetSensorRoi(Dev(), &sensor);
  EXPECT_TRUE(RegionIsEmpty(sensor));
  EXPECT_TRUE(Dev().appliedRegions.empty());
  unsigned x = 9, y = 9, w = 0, h = 0;
  // The caller is not shown the internal zeros: get_Roi translates them into the real frame, 64 by
  // 48 at 0,0.
  EXPECT_EQ(cam_->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);
}

TEST_F(ImplTest, ChangedRegionIsHandedOverOnceAdjustedAndApplied) {
  ASSERT_NE(Open(), nullptr);
  // SetRoiRect returns 1 when the rectangle differs from the one held and 0 when it is the same.
  // Repeating it does not cancel the hand-over that is still pending.
  EXPECT_EQ(cam_->SetRoiRect(RoiRect{10, 4, 30, 20}), 1);
  EXPECT_EQ(cam_->SetRoiRect(RoiRect{10, 4, 30, 20}), 0);
  EXPECT_EQ(cam_->IsRoiPending(), 1);
  RegionRect sensor{};
  // The sensor gets an adjusted rectangle: the first value goes down from 10 to 8 and the third up
  // from 30 to 32, while the other two already fit.
  vximpl::GetSensorRoi(Dev(), &sensor);
  EXPECT_TRUE(RegionEquals(sensor, RegionRect{8, 4, 32, 20}));
  RawFrameNode node{};
  // The frame node carries both rectangles, the requested one in roi and the adjusted one in area.
  // Afterwards nothing is pending, and the two calls together have programmed the device once.
  vximpl::GetFrameRoi(Dev(), node);
  EXPECT_EQ(node.roi, (RoiRect{10, 4, 30, 20}));
  EXPECT_EQ(node.area, (RoiRect{8, 4, 32, 20}));
  EXPECT_EQ(cam_->IsRoiPending(), 0);
  ASSERT_EQ(Dev().appliedRegions.size(), 1u);
  // Unchanged: the stored records, nothing programmed again.
  RawFrameNode again{};
  vximpl::GetFrameRoi(Dev(), again);
  EXPECT_EQ(again.roi, node.roi);
  EXPECT_EQ(again.area, node.area);
  EXPECT_EQ(Dev().appliedRegions.size(), 1u);
  // After a still the pending region is taken over without a frame.
  cam_->RestoreAfterStill();
  EXPECT_EQ(Dev().appliedRegions.size(), 2u);
  EXPECT_EQ(Dev().unlockedWrites.load(), 0);
}

TEST_F(ImplTest, NewPreviewIndexClearsTheRegionTheSameIndexKeepsIt) {
  ASSERT_NE(Open(), nullptr);
  cam_->SetRoiRect(RoiRect{16, 8, 48, 40});
  // Index 0 is already selected, so choosing it again must not lose the caller's region. Index 1
  // changes the frame size, and the old rectangle would no longer describe the same part of the
  // picture.
  EXPECT_EQ(cam_->put_eSize(0), S_OK);
  RoiRect r{};
  cam_->GetRoiRect(&r);
  EXPECT_EQ(r, (RoiRect{16, 8, 48, 40}));
  EXPECT_EQ(cam_->put_eSize(1), S_OK);
  cam_->GetRoiRect(&r);
  EXPECT_TRUE(r.IsZero());
  EXPECT_EQ(cam_->put_eSize(3), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// Settings from outside

TEST_F(ImplTest, LevelRangeNeverKeepsAnEmptyOrReversedChannel) {
  ASSERT_NE(Open(), nullptr);
  // Two rules are at work. Values are cut to their low byte, so 300 becomes 44 and 256 becomes 0.
  // Then a channel whose low end is not below its high end goes back to 0..255, alone and without
  // touching its neighbours: 50..50 and 50..49 are both reset, and 0..256 turns into 0..0 and is
  // reset too.
  struct Case {
    uint16_t low[4], high[4];
    uint16_t wantLow[4], wantHigh[4];
  } cases[] = {
      {{10, 20, 30, 40}, {200, 210, 220, 230}, {10, 20, 30, 40}, {200, 210, 220, 230}},
      {{200, 0, 0, 0}, {100, 255, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {{50, 50, 0, 0}, {50, 49, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {{300, 0, 0, 0}, {255, 255, 255, 255}, {44, 0, 0, 0}, {255, 255, 255, 255}},
      {{0, 0, 0, 0}, {256, 511, 300, 255}, {0, 0, 0, 0}, {255, 255, 44, 255}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(cam_->put_LevelRange(c.low, c.high), S_OK);
    uint16_t lo[4] = {}, hi[4] = {};
    EXPECT_EQ(cam_->get_LevelRange(lo, hi), S_OK);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(lo[i], c.wantLow[i]) << i;
      EXPECT_EQ(hi[i], c.wantHigh[i]) << i;
      EXPECT_LT(lo[i], hi[i]);
    }
  }
  EXPECT_EQ(cam_->put_LevelRange(nullptr, cases[0].high), E_POINTER);
}

TEST_F(ImplTest, OutsideValuesAreRefusedOrClampedBeforeUse) {
  ASSERT_NE(Open(), nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(cam_->put_ExpoAGain(0), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ExpoAGain(301), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ExpoTime(0), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ExpoTime(2000001), E_INVALIDARG);
  // The refused gains must not have reached the device either.
  EXPECT_TRUE(Dev().gainWrites.empty());
  EXPECT_EQ(cam_->put_VignetAmount(nan), E_FAIL);
  EXPECT_EQ(cam_->put_VignetMidPoint(inf), E_FAIL);
  // NaN and infinity were refused above, so the values read back must still be finite; the start
  // value -1 is overwritten by the getters.
  double a = -1, m = -1;
  EXPECT_EQ(cam_->get_VignetAmount(&a), S_OK);
  EXPECT_EQ(cam_->get_VignetMidPoint(&m), S_OK);
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_TRUE(std::isfinite(m));
  // The target is cut to its low byte before the range test: 272 is 0x110, becomes 16 and is
  // accepted, while 15 and 221 lie just outside 16..220 and are refused.
  struct Target {
    uint16_t put;
    HRESULT want;
    uint16_t stored;
  } targets[] = {{15, E_INVALIDARG, 0}, {221, E_INVALIDARG, 0}, {16, S_OK, 16}, {220, S_OK, 220}, {272, S_OK, 16}};
  for (const auto& t : targets) {
    EXPECT_EQ(cam_->put_AutoExpoTarget(t.put), t.want) << t.put;
    if (t.want == S_OK) {
      uint16_t got = 0;
      EXPECT_EQ(cam_->get_AutoExpoTarget(&got), S_OK);
      EXPECT_EQ(got, t.stored);
    }
  }
  EXPECT_EQ(cam_->put_Hue(181), E_INVALIDARG);
  EXPECT_EQ(cam_->put_Contrast(101), E_INVALIDARG);
  EXPECT_EQ(cam_->put_Gamma(19), E_INVALIDARG);
  EXPECT_EQ(cam_->put_HZ(-1), E_INVALIDARG);
  EXPECT_EQ(cam_->put_HZ(3), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ExpoAGain(200), S_OK);
  uint16_t g = 0;
  EXPECT_EQ(cam_->get_ExpoAGain(&g), S_OK);
  EXPECT_EQ(g, 200);
}

TEST_F(ImplTest, MonochromeModelRefusesColourOperationsFirst) {
  // On a monochrome model the missing feature is reported before any look at the argument. Hue 181
  // would be E_INVALIDARG on a colour model, and a null pointer does not turn the answer into
  // E_POINTER. Reading chrome is the exception: it reports 1 with S_FALSE and does check its
  // pointer.
  ASSERT_NE(Open(VEXOLAR_FLAG_MONO), nullptr);
  int v = 0;
  EXPECT_EQ(cam_->put_Hue(181), E_NOTIMPL);
  EXPECT_EQ(cam_->get_Hue(nullptr), E_NOTIMPL);
  EXPECT_EQ(cam_->put_WhiteBalanceGain(nullptr), E_NOTIMPL);
  EXPECT_EQ(cam_->put_TempTint(1, 1), E_NOTIMPL);
  EXPECT_EQ(cam_->put_Chrome(0), E_NOTIMPL);
  EXPECT_EQ(cam_->get_Chrome(&v), S_FALSE);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(cam_->get_Chrome(nullptr), E_POINTER);
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_DEMOSAIC, 9), E_NOTIMPL);
}

TEST_F(ImplTest, WhiteBalanceModesRefuseTheOtherModesOperations) {
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ, 3, 0, nullptr, 1), nullptr);  // temperature/tint
  int gains[3] = {1, 2, 3};
  EXPECT_EQ(cam_->put_WhiteBalanceGain(gains), E_NOTIMPL);
  EXPECT_EQ(cam_->put_TempTint(1999, 1000), E_INVALIDARG);
  EXPECT_EQ(cam_->put_TempTint(6500, 1000), S_OK);
  int t = 0, n = 0;
  // Either output may be left out, but not both.
  EXPECT_EQ(cam_->get_TempTint(&t, nullptr), S_OK);
  EXPECT_EQ(cam_->get_TempTint(nullptr, &n), S_OK);
  EXPECT_EQ(t, 6500);
  EXPECT_EQ(n, 1000);
  EXPECT_EQ(cam_->get_TempTint(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(cam_->AwbInit(nullptr, nullptr), E_UNEXPECTED);  // not started
}

TEST_F(ImplTest, ProcessModeAndFlagKeepTheWorkerBit) {
  ASSERT_NE(Open(), nullptr);
  int mode = -1;
  EXPECT_EQ(cam_->put_ProcessMode(2), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ProcessMode(1), S_OK);
  EXPECT_EQ(cam_->get_ProcessMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(cam_->put_ProcessMode(0), S_OK);
  EXPECT_EQ(cam_->get_ProcessMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  PipelineRef p = Dev().Helper().Pipeline();
  ASSERT_NE(p, nullptr);
  struct Case {
    uint8_t before;
    int put;
    uint8_t after;
  } cases[] = {{0x40, 0x05, 0x45}, {0x00, 0xFF, 0x3F}, {0x7F, 0x80, 0xC0}, {0x3F, 0x41, 0x01}};
  for (const auto& c : cases) {
    p->settings.stageMask = c.before;
    EXPECT_EQ(cam_->put_ProcessFlag(c.put), S_OK);
    int f = 0;
    EXPECT_EQ(cam_->get_ProcessFlag(&f), S_OK);
    EXPECT_EQ(f, c.after) << c.put;
    // The mask is put back so that the direct call starts from the same state and must give the
    // same result as the camera method.
    p->settings.stageMask = c.before;
    EXPECT_EQ(vximpl::SetStageMask(Dev().Helper(), static_cast<uint32_t>(c.put)), S_OK);
    EXPECT_EQ(p->settings.stageMask, c.after);
  }
  // With the worker bit set, going to process mode 0 switches on the whole mask, not just the bits
  // that were there before.
  p->settings.stageMask = 0x40;
  EXPECT_EQ(cam_->put_ProcessMode(0), S_OK);
  EXPECT_EQ(p->settings.stageMask, 0xFF);
}

TEST_F(ImplTest, ChromeRaisesItsCallbackAlsoWhenUnchanged) {
  ASSERT_NE(Open(), nullptr);
  int calls = 0;
  // A lambda without captures converts to the plain function pointer the interface takes, so the
  // counter travels through the context argument.
  cam_->put_ChromeCallback([](void* ctx) { ++*static_cast<int*>(ctx); }, &calls);
  EXPECT_EQ(cam_->put_Chrome(0), S_OK);
  EXPECT_EQ(cam_->put_Chrome(0), S_OK);
  EXPECT_EQ(calls, 2);
  int grey = -1;
  EXPECT_EQ(cam_->get_Chrome(&grey), S_OK);
  EXPECT_EQ(grey, 0);
}

// ---------------------------------------------------------------------------
// Options

TEST_F(ImplTest, OptionTable) {
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ, 3, 2), nullptr);
  // The rows depend on their order, since a repeated value answers S_FALSE after the first S_OK.
  // Where a value is outside the option's range the answer is E_INVALIDARG even if the model lacks
  // the feature: trigger mode 1 is E_NOTIMPL, but 3 is E_INVALIDARG.
  struct Case {
    uint32_t code;
    int value;
    HRESULT want;
  } puts[] = {
      {VEXOLAR_OPTION_RGB, 3, E_NOTIMPL},       {VEXOLAR_OPTION_RGB, 5, E_INVALIDARG},
      {VEXOLAR_OPTION_RGB, 1, E_NOTIMPL},       {VEXOLAR_OPTION_RGB, 2, S_OK},
      {VEXOLAR_OPTION_TRIGGER, 1, E_NOTIMPL},   {VEXOLAR_OPTION_TRIGGER, 3, E_INVALIDARG},
      {VEXOLAR_OPTION_TRIGGER, -1, E_INVALIDARG}, {VEXOLAR_OPTION_FRAMERATE, 64, E_INVALIDARG},
      {VEXOLAR_OPTION_FRAMERATE, 3, S_OK},      {VEXOLAR_OPTION_BITDEPTH, 1, E_NOTIMPL},
      {VEXOLAR_OPTION_FAN, 1, E_NOTIMPL},       {VEXOLAR_OPTION_TEC, 1, E_NOTIMPL},
      {VEXOLAR_OPTION_BLACKLEVEL, 1, E_NOTIMPL}, {VEXOLAR_OPTION_RAW_BLACKLEVEL, 1, E_NOTIMPL},
      {VEXOLAR_OPTION_DEMOSAIC, 4, E_INVALIDARG}, {VEXOLAR_OPTION_DEMOSAIC, -1, E_INVALIDARG},
      {VEXOLAR_OPTION_DEMOSAIC, 2, S_OK},       {VEXOLAR_OPTION_DEMOSAIC, 2, S_FALSE},
      {VEXOLAR_OPTION_THREAD_PRIORITY, 2, S_OK}, {VEXOLAR_OPTION_THREAD_PRIORITY, 2, S_FALSE},
      {VEXOLAR_OPTION_MULTITHREAD, 0, S_OK},    {0x1234, 0, E_INVALIDARG},
  };
  for (const auto& c : puts) EXPECT_EQ(cam_->put_Option(c.code, c.value), c.want) << c.code << " " << c.value;
  int v = -1;
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_DEMOSAIC, &v), S_OK);
  EXPECT_EQ(v, 2);
  // Setting the combined option gave video and still the same method, 2, and it could be read
  // back. Now video alone becomes 1, so there is no single value left to report.
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_DEMOSAIC_VIDEO, 1), S_OK);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_DEMOSAIC, &v), E_INVALIDARG);  // has still sizes
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_RGB, &v), S_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_FRAMERATE, &v), S_OK);
  EXPECT_EQ(v, 3);
  // A marker value: an option the model lacks must leave the caller's variable as it was.
  v = 77;
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_FAN, &v), E_NOTIMPL);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_RAW_BLACKLEVEL, &v), E_NOTIMPL);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_LINEAR, nullptr), E_POINTER);
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_LINEAR, 0), S_OK);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_LINEAR, &v), S_OK);
  EXPECT_EQ(v, 0);
}

TEST_F(ImplTest, DemosaicOfAModelWithoutStills) {
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ, 3, 0), nullptr);
  int v = -1;
  // Without still sizes there is no still method to set, so the combined option simply follows the
  // video one.
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_DEMOSAIC_STILL, 1), E_NOTIMPL);
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_DEMOSAIC_VIDEO, 1), S_OK);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_DEMOSAIC, &v), S_OK);
  EXPECT_EQ(v, 1);
}

// The application sets the demosaic and gain options from its window thread
// while the capture engine restarts the camera at another size on its own:
// each option call keeps the pipeline it works on until it returns (the
// sanitizer runs of this case watch for a call on a freed pipeline).
TEST_F(ImplTest, OptionsSetDuringRestartsNeverReachAFreedPipeline) {
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ, 3, 1), nullptr);
  std::atomic<bool> go{true};
  std::atomic<int> calls{0};
  // Only a put and get that both succeed are counted, and the count's parity picks the next value,
  // so the options keep changing between 0 and 1.
  std::thread window([&] {
    const uint32_t options[] = {VEXOLAR_OPTION_DEMOSAIC, VEXOLAR_OPTION_DEMOSAIC_VIDEO,
                                VEXOLAR_OPTION_DEMOSAIC_STILL, VEXOLAR_OPTION_AGAIN};
    while (go) {
      for (uint32_t option : options) {
        const int value = calls % 2;
        int read = -1;
        if (SUCCEEDED(cam_->put_Option(option, value)) && SUCCEEDED(cam_->get_Option(option, &read))) ++calls;
      }
    }
  });
  // At least 60 restarts, and on until the window thread has made calls
  // among them however late a loaded machine lets it run (the bound only
  // guards against a hang).
  const auto giveUp = std::chrono::steady_clock::now() + cxtest::kFrameWait;
  for (int i = 0; i < 60 || (calls.load() < 40 && std::chrono::steady_clock::now() < giveUp); ++i)
    Dev().Helper().SetResolution(static_cast<uint32_t>(i % 2), i % 2 ? 320 : 640, i % 2 ? 240 : 480, 0);
  // The window thread uses the camera, so it has to be joined before the test goes on and before
  // TearDown closes it.
  go = false;
  window.join();
  EXPECT_GE(calls.load(), 40);
  // After the last restart the options must still work on the pipeline that is left.
  int v = -1;
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_DEMOSAIC, 2), S_OK);
  EXPECT_EQ(cam_->get_Option(VEXOLAR_OPTION_DEMOSAIC, &v), S_OK);
  EXPECT_EQ(v, 2);
}

// ---------------------------------------------------------------------------
// Sensor description, trigger

TEST_F(ImplTest, SensorDescription) {
  // Both trigger flags are given so that Trigger gets past the test for the feature and reaches
  // its argument and state checks below.
  ASSERT_NE(Open(VEXOLAR_FLAG_HZ | VEXOLAR_FLAG_TRIGGER_SINGLE | VEXOLAR_FLAG_TRIGGER_SOFTWARE), nullptr);
  float x = 0, y = 0;
  // The pixel size doubles from one preview index to the next: 3.6, 7.2, 14.4.
  struct Case {
    unsigned index;
    float want;
  } cases[] = {{0, 3.6f}, {1, 7.2f}, {2, 14.4f}};
  for (const auto& c : cases) {
    EXPECT_EQ(cam_->get_PixelSize(c.index, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, c.want);
    EXPECT_FLOAT_EQ(y, c.want);
  }
  EXPECT_EQ(cam_->get_PixelSize(3, &x, &y), E_INVALIDARG);
  EXPECT_EQ(cam_->get_PixelSize(0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(cam_->get_MaxFrameRateAt(1), 26);
  // Unlike get_PixelSize, which refuses index 3, this call answers an index past the last size
  // with 50 and no error.
  EXPECT_EQ(cam_->get_MaxFrameRateAt(7), 50);
  EXPECT_EQ(cam_->get_MaxFrameRate(), 15);
  uint32_t fourcc = 0, bits = 0;
  EXPECT_EQ(cam_->get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(bits, 8u);
  uint32_t gains[3] = {};
  EXPECT_EQ(cam_->get_ModelConstants(gains), S_OK);
  EXPECT_EQ(gains[0], 115u);
  EXPECT_EQ(gains[2], 122u);
  double m[9] = {};
  EXPECT_EQ(cam_->get_DefaultColorMatrix(m), S_OK);
  EXPECT_DOUBLE_EQ(m[0], 1.5);
  uint32_t lo = 0, hi = 0, def = 0;
  EXPECT_EQ(cam_->get_ExpTimeRange(&lo, &hi, &def), S_OK);
  EXPECT_EQ(lo, 140u);
  EXPECT_EQ(hi, 2000000u);
  EXPECT_EQ(def, 44000u);
  EXPECT_EQ(cam_->Trigger(2), E_INVALIDARG);  // single-frame model, before the started test
  EXPECT_EQ(cam_->Trigger(1), E_UNEXPECTED);
  EXPECT_EQ(cam_->put_FanSpeed(1), E_NOTIMPL);
  EXPECT_EQ(cam_->put_TecTarget(1), E_NOTIMPL);
  EXPECT_EQ(cam_->get_Field(), 1);
}

// ---------------------------------------------------------------------------
// Streaming

struct Sink {
  // Guards the counters and the stop fields, which the callback changes on the camera's thread
  // while the test waits on its own.
  std::mutex m;
  std::condition_variable cv;
  int images = 0;
  ImplFake* cam = nullptr;
  bool tryStop = false;
  HRESULT stopFromCallback = S_OK;
  // Waits until the predicate holds or the limit runs out, and returns the predicate's last
  // result. The predicate runs with m held, so it may read the fields directly but must not lock m
  // again.
  template <class P>
  bool WaitFor(P pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, pred);
  }
};

void OnImage(const void* image, const BITMAPINFOHEADER* header, int isStill, void* ctx) {
  auto* s = static_cast<Sink*>(ctx);
  std::lock_guard<std::mutex> lock(s->m);
  if (image && !isStill) {
    ++s->images;
    EXPECT_EQ(header->biBitCount, 24);
  }
  // Tries Stop once from inside the callback. The mutex is held meanwhile, so this depends on Stop
  // refusing at once and not waiting for the thread it was called on.
  if (s->tryStop && s->cam) {
    s->stopFromCallback = s->cam->Stop();
    s->tryStop = false;
  }
  s->cv.notify_all();
}

TEST_F(ImplTest, StreamsStopsAndRestartsWithReadinessAgainButOneBlobRead) {
  ASSERT_NE(Open(), nullptr);
  Sink sink;
  sink.cam = cam_;
  ASSERT_EQ(cam_->Start(OnImage, nullptr, nullptr, &sink, nullptr, nullptr, nullptr, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(sink.WaitFor([&] { return sink.images >= 3; }));
  EXPECT_EQ(Dev().opens.load(), 1);
  const size_t blobReads = Requests(kReqParameterBlob);
  EXPECT_EQ(cam_->Stop(), S_OK);
  // Stop halts the sensor once and takes readiness away, which is why the second Start below
  // brings the self-check count to 2 while the blob count stays the same.
  EXPECT_EQ(Dev().sensorStops.load(), 1);
  EXPECT_EQ(Dev().ready.load(), 0);
  // Back to zero so that the next wait is met by frames of the second run, not by those already
  // counted.
  sink.images = 0;
  ASSERT_EQ(cam_->Start(OnImage, nullptr, nullptr, &sink, nullptr, nullptr, nullptr, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(sink.WaitFor([&] { return sink.images >= 2; }));
  EXPECT_EQ(Requests(kReqSelfCheck), 2u);
  EXPECT_EQ(Requests(kReqParameterBlob), blobReads);
  EXPECT_EQ(cam_->Stop(), S_OK);
  EXPECT_EQ(Dev().unlockedWrites.load(), 0);
}

TEST_F(ImplTest, FailedOpenFailsTheStart) {
  ASSERT_NE(Open(), nullptr);
  // First the device itself refuses to open. Further down it would open, but the missing handshake
  // keeps it from getting ready; Start reports E_FAIL for both, where single device operations
  // answer E_UNEXPECTED.
  Dev().openOk = false;
  Sink sink;
  EXPECT_EQ(cam_->Start(OnImage, nullptr, nullptr, &sink, nullptr, nullptr, nullptr, 0, nullptr, 0), E_FAIL);
  sim_->SetFault(sim::Fault::NoHandshake, true);
  Dev().openOk = true;
  EXPECT_EQ(cam_->Start(OnImage, nullptr, nullptr, &sink, nullptr, nullptr, nullptr, 0, nullptr, 0), E_FAIL);
}

TEST_F(ImplTest, StopFromTheCameraThreadIsRefused) {
  ASSERT_NE(Open(), nullptr);
  Sink sink;
  // Both fields are set before Start, because the callback may read them as soon as frames arrive.
  sink.cam = cam_;
  sink.tryStop = true;
  ASSERT_EQ(cam_->Start(OnImage, nullptr, nullptr, &sink, nullptr, nullptr, nullptr, 0, nullptr, 0), S_OK);
  // The first image makes the attempt to stop; a second one shows that the refused call left the
  // stream running.
  EXPECT_TRUE(sink.WaitFor([&] { return sink.images >= 2; }));
  EXPECT_EQ(sink.stopFromCallback, RPC_E_WRONG_THREAD);
  EXPECT_EQ(cam_->Stop(), S_OK);
}

// Caller-thread sensor sequences (exposure, gain, speed) run while the grab
// thread hands new regions over: every sensor write holds the sequence lock.
TEST_F(ImplTest, SensorSequencesOfBothThreadsNeverInterleave) {
  ASSERT_NE(Open(), nullptr);
  Sink sink;
  ASSERT_EQ(cam_->Start(OnImage, nullptr, nullptr, &sink, nullptr, nullptr, nullptr, 0, nullptr, 0), S_OK);
  // At least 300 ms, and on until the grab thread has taken a region over
  // (slow under the race detector, where every checked write starts a thread).
  const auto start = std::chrono::steady_clock::now();
  const auto limit = start + cxtest::kFrameWait;
  int i = 0;
  while (std::chrono::steady_clock::now() < start + 300ms ||
         (Dev().AppliedRegionCount() == 0 && std::chrono::steady_clock::now() < limit)) {
    // The values keep moving, exposure from 1000 to 5900, gain from 100 to 199 and speed from 0 to
    // 3, so the calls do not settle on a setting already in force.
    cam_->put_ExpoTime(1000 + static_cast<uint32_t>(i % 50) * 100);
    cam_->put_ExpoAGain(static_cast<uint16_t>(100 + i % 100));
    cam_->put_Speed(static_cast<uint16_t>(i % 4));
    // The two rectangles alternate because setting the same one again counts as no change and
    // would give the grab thread nothing to take over.
    cam_->SetRoiRect(i % 2 ? RoiRect{16, 8, 48, 40} : RoiRect{8, 0, 40, 32});
    ++i;
  }
  EXPECT_TRUE(sink.WaitFor([&] { return sink.images >= 2; }));
  // The stream is stopped before the list of regions is read directly; while it ran, the loop
  // asked through AppliedRegionCount.
  EXPECT_EQ(cam_->Stop(), S_OK);
  EXPECT_EQ(Dev().unlockedWrites.load(), 0);
  EXPECT_FALSE(Dev().appliedRegions.empty());
}

}  // namespace
