// The FX2 models against the simulated camera without streaming: what each
// sequence writes to the sensor, the model's answers to the interface, the
// region alignment and the raw tone tables.
#include <gtest/gtest.h>

#include <memory>

#include "platform/registry/registry.h"
#include "sdk/core/models/fx2_cameras.h"
#include "sdk/core/models/fx2_sensor.h"
#include "tests/sdk/core/models/fx2_sim.h"

using cxtest::Fx2SimTest;

namespace {

// Deleter that gives a camera back through Close() instead of delete. Because it runs when the
// pointer leaves scope, a test that returns early at a failed ASSERT still closes its camera.
template <class Impl>
struct Closer {
  void operator()(Impl* p) const {
    if (p) p->Close();
  }
};
template <class Impl>
using CamPtr = std::unique_ptr<Impl, Closer<Impl>>;

// Builds a camera the way the model table does: the product id finds the entry, and the factory
// gets the matching device id and the entry's model record. An unknown product id gives an empty
// pointer, which callers catch with ASSERT_TRUE before using it.
template <class Impl>
CamPtr<Impl> Make(IVexolar* (*factory)(const char16_t*, const char16_t*, uint8_t, const CameraModelRecord*),
                  uint16_t pid, const char16_t* registryBase = nullptr) {
  ModelTableEntry* e = FindModelByProductId(pid);
  if (!e) return CamPtr<Impl>(nullptr);
  const std::u16string id = cxtest::WideId(pid);
  // The cast is unchecked, so Impl has to be the class that the given factory creates. A null
  // result from the factory stays null through the cast.
  return CamPtr<Impl>(static_cast<Impl*>(factory(id.c_str(), registryBase, 0, e->model)));
}

// Passed as the registry base when a test needs settings to persist. The camera keeps its values
// in a subkey named after the model, here VarnA, which the speed test reads back.
constexpr char16_t kBase[] = u"Software\\Quindar\\capi";

}  // namespace

// Pins the start, three middle points and the end of each table exactly, then checks the overall
// shape, so a mistyped entry between the anchors shows up as a dip or as a jump away from the
// index.
TEST(Fx2Tables, RawToneTablesHoldTheirAnchorsAndStayNearTheIdentity) {
  struct Case {
    const std::array<uint8_t, 256>* lut;
    uint8_t first[16];
    uint8_t at64, at128, at192;
  } cases[] = {
      {&fx2::kVarnARawLut, {0, 0, 1, 1, 2, 2, 2, 3, 3, 5, 6, 7, 9, 10, 10, 11}, 64, 127, 188},
      {&fx2::kVarnBRawLut, {0, 0, 1, 1, 2, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}, 67, 132, 192},
      {&fx2::kVarnCRawLut, {0, 0, 1, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 66, 131, 190},
  };
  for (const Case& c : cases) {
    const auto& t = *c.lut;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i], c.first[i]) << i;
    EXPECT_EQ(t[64], c.at64);
    EXPECT_EQ(t[128], c.at128);
    EXPECT_EQ(t[192], c.at192);
    EXPECT_EQ(t[255], 255);
    for (int i = 1; i < 256; ++i) {
      EXPECT_GE(t[i], t[i - 1]) << i;
      // The limit of 5 is tight: entry 8 of the first table is 3, exactly 5 below its index.
      EXPECT_LE(std::abs(int(t[i]) - i), 5) << i;
    }
  }
}

// Edges move outwards, so the aligned window still covers what was asked for. Left and right go to
// multiples of the divisor, bottom and top to even rows: with divisor 8, 13..27 becomes 8..32 and
// rows 1..7 become 0..8.
TEST(Fx2Tables, RegionsAlignToTheSensorWindowAndStayInsideTheFrame) {
  struct Case {
    RegionRect in;
    // The divisor applies to columns only. The frame size caps the rounding up: with divisor 6 and
    // width 680, a right edge of 679 would round to 684 and is held at 680, although 680 is no
    // multiple of 6.
    int32_t divisor, w, h;
    RegionRect out;
  } cases[] = {
      {{0, 0, 0, 0}, 6, 680, 510, {0, 0, 0, 0}},                // whole frame stays whole
      {{3, 3, 101, 99}, 2, 2592, 1944, {2, 2, 102, 100}},       // bottom/left down, top/right up
      {{13, 1, 27, 7}, 8, 640, 480, {8, 0, 32, 8}},
      {{600, 0, 680, 64}, 6, 680, 510, {600, 0, 680, 64}},      // the frame edge is a valid edge
      {{601, 0, 679, 509}, 6, 680, 510, {600, 0, 680, 510}},    // rounding up never leaves the frame
      {{5, 5, 9, 9}, 1, 2048, 1536, {5, 4, 9, 10}},
  };
  for (const Case& c : cases) {
    const RegionRect r = fx2::AlignRegion(c.in, c.divisor, c.w, c.h);
    EXPECT_TRUE(RegionEquals(r, c.out)) << c.in.left << "," << c.in.bottom << "," << c.in.right << "," << c.in.top
                                        << " -> " << r.left << "," << r.bottom << "," << r.right << "," << r.top;
  }
}

// Checks the lookups without a camera; the sensor tests below meet the same numbers in registers.
// The 899 of the fastest row is what register 05 holds after VarnB opens at index 0, and 0x0011
// and 0x0001 are what register 22 holds for binning and skipping.
TEST(Fx2Tables, VarnBTimingAndVarnCModesFollowTheTables) {
  EXPECT_EQ(fx2::VarnBTimingFor(0, 0).clock, 0x8002);
  EXPECT_EQ(fx2::VarnBTimingFor(3, 1).hblank, 549);
  EXPECT_EQ(fx2::VarnBTimingFor(3, 1).vblank, 250);
  EXPECT_EQ(fx2::VarnBTimingFor(99, 0).hblank, 899);  // above the table: the fastest row
  EXPECT_EQ(fx2::VarnCModeFor(1, true).addressMode, 0x0001);
  EXPECT_EQ(fx2::VarnCModeFor(1, false).addressMode, 0x0011);
  EXPECT_EQ(fx2::VarnCModeFor(2, false).hblank, 1680);
  EXPECT_EQ(fx2::VarnCModeFor(0, true).hblank, 468);
}

// Goes through the entry's own factory pointer rather than a named function, so a product id wired
// to no factory is caught here. No device is opened; the resolution count comes from the model
// alone.
TEST_F(Fx2SimTest, FactoriesBuildEveryModelThroughTheModelTable) {
  for (uint16_t pid : {0x6130, 0x6310, 0x6510, 0x6512}) {
    ModelTableEntry* e = FindModelByProductId(pid);
    ASSERT_NE(e, nullptr) << std::hex << pid;
    ASSERT_NE(e->factory, nullptr) << std::hex << pid;
    const std::u16string id = cxtest::WideId(pid);
    IVexolar* cam = e->factory(id.c_str(), nullptr, 0, e->model);
    ASSERT_NE(cam, nullptr) << std::hex << pid;
    EXPECT_EQ(cam->get_ResolutionNumber(), 3);
    cam->Close();
  }
  // A missing device id or a missing model record makes the factory return null instead of a
  // camera.
  EXPECT_EQ(CreateVarnA(nullptr, nullptr, 0, Record(0x6130)), nullptr);
  EXPECT_EQ(CreateVarnB(u"0-6310", nullptr, 0, nullptr), nullptr);
}

TEST_F(Fx2SimTest, VarnAOpensWithItsSequenceAndReadsQuarterFramePackets) {
  auto cam = Make<ImplVarnA>(&CreateVarnA, 0x6130);
  ASSERT_TRUE(cam);
  auto s = Sim(0x6130);
  // The same camera object is opened again at the next index after Stop, so this also shows that
  // one open leaves nothing behind that spoils the following one.
  for (unsigned index : {0u, 1u, 2u}) {
    ASSERT_EQ(cam->OpenDevice(index), 1);
    const auto& r = eSizeVarnA::kResolutions[index];
    const sim::SensorState g = s->Sensor();
    EXPECT_EQ(g.width, r.width);
    EXPECT_EQ(g.height, r.height);
    // The read size is compared with the packet size the simulated sensor reports, not with a
    // constant, so both ends have to agree at each resolution.
    EXPECT_EQ(cam->Dev().ReadChunk(), g.packetBytes);
    EXPECT_EQ(cam->Dev().FrameSize(), r.width * r.height);
    EXPECT_TRUE(g.streaming);  // the open ends with the start-streaming request
    EXPECT_EQ(s->SensorRegister(0xC8), 0x9F0B);
    cam->Stop();
  }
  // The sensor stop: page 0, then register 0D = 1.
  EXPECT_EQ(s->SensorRegister(0x0D), 0x0001);
}

TEST_F(Fx2SimTest, GainRegistersOfTheThreeModels) {
  struct Case {
    uint16_t pid;
    uint16_t percent;
    // Expected contents of registers 2B to 2E, in that order. The first and last agree in each
    // row, while VarnA and VarnC give the middle two values of their own.
    uint16_t regs[4];
  } cases[] = {
      {0x6130, 100, {44, 62, 60, 44}}, {0x6130, 300, {194, 221, 218, 194}},
      {0x6310, 100, {0x10F, 0x10F, 0x10F, 0x10F}}, {0x6310, 500, {0x165, 0x165, 0x165, 0x165}},
      {0x6510, 100, {0x10C, 0x110, 0x111, 0x10C}},
  };
  for (const Case& c : cases) {
    IVexolar* cam = nullptr;
    const std::u16string id = cxtest::WideId(c.pid);
    // The class differs from case to case, so the camera is opened by id alone and closed by hand,
    // without the typed pointer the other tests use.
    cam = OpenCameraById(id.c_str());
    ASSERT_NE(cam, nullptr);
    auto* base = static_cast<BaseImpl*>(cam);
    ASSERT_EQ(base->OpenDevice(0), 1);
    // Another value first, so the case's value is sent for certain.
    ASSERT_EQ(cam->put_ExpoAGain(c.percent == 100 ? 200 : 100), S_OK);
    ASSERT_EQ(cam->put_ExpoAGain(c.percent), S_OK);
    auto s = Sim(c.pid);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->SensorRegister(static_cast<uint16_t>(0x2B + i)), c.regs[i]) << i;
    cam->Stop();
    cam->Close();
  }
}

// The exposure register counts sensor rows, so its value depends on the line time. At speed 0,
// 44000 us gives 315 rows, about 139.7 us a row, which is why 140 us comes out as a single row.
TEST_F(Fx2SimTest, VarnAExposureRowsFollowTheSpeed) {
  auto cam = Make<ImplVarnA>(&CreateVarnA, 0x6130);
  ASSERT_TRUE(cam);
  ASSERT_EQ(cam->OpenDevice(0), 1);
  // With a mains frequency set and automatic exposure off, 44000 us would be rounded to whole
  // flicker periods, for example 40000 us at 50 Hz, and the row counts below would no longer
  // match.
  ASSERT_EQ(cam->put_HZ(2), S_OK);  // no flicker rounding
  ASSERT_EQ(cam->put_Speed(0), S_OK);
  ASSERT_EQ(cam->put_ExpoTime(44000), S_OK);
  auto s = Sim(0x6130);
  EXPECT_EQ(s->SensorRegister(0x09), 315);
  ASSERT_EQ(cam->put_ExpoTime(140), S_OK);
  EXPECT_EQ(s->SensorRegister(0x09), 1);
  // The fast clock halves the line time.
  ASSERT_EQ(cam->put_ExpoTime(44000), S_OK);
  // No new exposure is set after this call, so the doubled row count shows that a speed change
  // sends the stored time again in rows of the new length.
  ASSERT_EQ(cam->put_Speed(1), S_OK);
  EXPECT_EQ(s->SensorRegister(0x09), 630);
  cam->Stop();
}

TEST_F(Fx2SimTest, SpeedIsClampedStoredAndPersisted) {
  // Removes what an earlier run may have stored, before the camera is created, so the value read
  // at the end can only come from this test.
  reg::Key::DeleteTree("Software\\Quindar\\capi\\VarnA");
  auto cam = Make<ImplVarnA>(&CreateVarnA, 0x6130, kBase);
  ASSERT_TRUE(cam);
  ASSERT_EQ(cam->put_Speed(0), S_OK);
  // VarnA's highest speed is 1, so 9 is accepted and cut down to 1 instead of being refused.
  // Setting 0 first makes sure the 1 read back comes from this call.
  ASSERT_EQ(cam->put_Speed(9), S_OK);
  uint16_t speed = 0;
  ASSERT_EQ(cam->get_Speed(&speed), S_OK);
  EXPECT_EQ(speed, 1);
  auto key = reg::Key::Open("Software\\Quindar\\capi\\VarnA");
  ASSERT_TRUE(key);
  // The clamped value is what gets stored, even though the device was never opened. A missing
  // value reads as 99 and fails the check.
  EXPECT_EQ(key->GetDword("FrameRate").value_or(99), 1u);
}

// For VarnB put_Speed only records the request and returns S_OK; the timing registers are written
// when the next frame fetches its window. Nothing is streaming here, so the test makes that call
// itself.
TEST_F(Fx2SimTest, VarnBSpeedWaitsForTheNextWindowHandOff) {
  auto cam = Make<ImplVarnB>(&CreateVarnB, 0x6310);
  ASSERT_TRUE(cam);
  ASSERT_EQ(cam->OpenDevice(0), 1);
  auto s = Sim(0x6310);
  EXPECT_EQ(s->SensorRegister(0x0A), 0x8000);  // speed 5
  EXPECT_EQ(s->SensorRegister(0x05), 899);
  ASSERT_EQ(cam->put_Speed(3), S_OK);
  EXPECT_EQ(s->SensorRegister(0x0A), 0x8000);  // nothing yet
  EXPECT_EQ(s->SensorRegister(0x05), 899);
  RawFrameNode node{};
  cam->Helper().GetFrameRoi(node);  // the next frame's hand-off
  // The clock register is the same at speeds 5 and 3, so it cannot show that the change arrived.
  // The blanking registers can: 05 goes from 899 to 1299.
  EXPECT_EQ(s->SensorRegister(0x0A), 0x8000);
  EXPECT_EQ(s->SensorRegister(0x05), 1299);
  EXPECT_EQ(s->SensorRegister(0x06), 200);
  EXPECT_EQ(cam->Dev().HBlank(), 1299);
  cam->Stop();
}

TEST_F(Fx2SimTest, VarnBWindowAtTheRightEdgeOfTheSmallestMode) {
  auto cam = Make<ImplVarnB>(&CreateVarnB, 0x6310);
  ASSERT_TRUE(cam);
  ASSERT_EQ(cam->OpenDevice(2), 1);
  // The region is only queued here. GetFrameRoi below takes it over, writes the window to the
  // sensor and notes the aligned area in the frame node, so the node and the sensor describe the
  // same 80 by 64 window.
  ASSERT_TRUE(cam->Dev().SetPendingRegion(RegionRect{601, 0, 680, 64}));
  RawFrameNode node{};
  cam->Helper().GetFrameRoi(node);
  EXPECT_EQ(node.area.left, 600);
  EXPECT_EQ(node.area.right, 680);  // not 684: the window never leaves the frame
  const sim::SensorState g = Sim(0x6310)->Sensor();
  EXPECT_EQ(g.width, 80u);
  EXPECT_EQ(g.height, 64u);
  cam->Stop();
}

// Mode 1 skips and mode 0 bins. At index 0 a change is only remembered, and the open at index 1
// then uses it; while index 1 is open, a change reaches the sensor at once.
TEST_F(Fx2SimTest, VarnCBinSkipOnlyReprogrammesOutsideTheFullFrame) {
  auto cam = Make<ImplVarnC>(&CreateVarnC, 0x6510);
  ASSERT_TRUE(cam);
  int skip = -1;
  ASSERT_EQ(cam->get_Mode(&skip), S_OK);
  EXPECT_EQ(skip, 1);  // skip by default
  ASSERT_EQ(cam->OpenDevice(0), 1);
  auto s = Sim(0x6510);
  // Drops the requests made by the open, so that an empty journal afterwards speaks for put_Mode
  // alone.
  s->ClearJournal();
  ASSERT_EQ(cam->put_Mode(0), S_OK);
  EXPECT_TRUE(s->Journal().empty());  // index 0: stored only
  ASSERT_EQ(cam->get_Mode(&skip), S_OK);
  EXPECT_EQ(skip, 0);
  cam->Stop();

  ASSERT_EQ(cam->OpenDevice(1), 1);
  EXPECT_EQ(s->SensorRegister(0x22), 0x0011);  // binning
  // The defect row step depends on the mode as well as on the index: for index 1 it is 1 while
  // binning and becomes 2 once skipping is on.
  EXPECT_EQ(cam->Helper().DefectRow(1), 1u);
  ASSERT_EQ(cam->put_Mode(1), S_OK);
  EXPECT_EQ(s->SensorRegister(0x22), 0x0001);
  EXPECT_EQ(s->SensorRegister(0x23), 0x0001);
  EXPECT_EQ(s->SensorRegister(0x05), 640);
  EXPECT_EQ(cam->Helper().DefectRow(1), 2u);
  EXPECT_EQ(cam->Helper().DefectRow(2), 4u);
  cam->Stop();
}

// A switch for a still picture goes to the full 2592 column frame with the clock of speed 0,
// without changing the chosen speed: switching back restores the clock of speed 6 with no
// put_Speed call.
TEST_F(Fx2SimTest, VarnCStillSwitchRunsAtSpeedZeroAndComesBack) {
  auto cam = Make<ImplVarnC>(&CreateVarnC, 0x6510);
  ASSERT_TRUE(cam);
  ASSERT_EQ(cam->OpenDevice(1), 1);
  auto s = Sim(0x6510);
  const fx2::VarnCClock fast = fx2::VarnCPll(6, 1);
  // Register 11 carries m in its upper byte and 1 in its lower byte, and register 12 carries p
  // less one, so the expected values are packed the same way here.
  EXPECT_EQ(s->SensorRegister(0x11), fast.m * 256 + 1);
  cam->SwitchResolution(0, 1);
  const fx2::VarnCClock still = fx2::VarnCPll(0, 0);
  EXPECT_EQ(s->SensorRegister(0x11), still.m * 256 + 1);
  EXPECT_EQ(s->SensorRegister(0x12), still.p - 1);
  EXPECT_EQ(s->Sensor().width, 2592u);
  EXPECT_EQ(s->SensorRegister(0x0B), 0x0001);
  cam->SwitchResolution(1, 0);
  EXPECT_EQ(s->SensorRegister(0x11), fast.m * 256 + 1);
  EXPECT_EQ(s->Sensor().width, 1280u);
  // Cleared after the switch back, because the point is that repeating the same index and purpose
  // sends no request at all.
  s->ClearJournal();
  cam->SwitchResolution(1, 0);  // same mode: nothing
  EXPECT_TRUE(s->Journal().empty());
  cam->Stop();
}

// None of the three cameras is opened, so these answers come from the model data or, for the
// firmware version, from a device made ready on demand.
TEST_F(Fx2SimTest, InterfaceAnswersOfTheModels) {
  auto a = Make<ImplVarnA>(&CreateVarnA, 0x6130);
  auto b = Make<ImplVarnB>(&CreateVarnB, 0x6310);
  auto c = Make<ImplVarnC>(&CreateVarnC, 0x6510);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->put_Mode(1), E_NOTIMPL);
  EXPECT_EQ(b->put_Mode(1), E_NOTIMPL);
  float x = 0, y = 0;
  ASSERT_EQ(b->get_PixelSize(2, &x, &y), S_OK);
  EXPECT_FLOAT_EQ(x, 9.6f);
  EXPECT_FLOAT_EQ(y, 9.6f);
  // The models have three resolutions, so index 3 is the first one out of range.
  EXPECT_EQ(b->get_PixelSize(3, &x, &y), E_INVALIDARG);
  EXPECT_EQ(b->get_PixelSize(0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(c->get_MaxFrameRateAt(7), 60);
  EXPECT_EQ(a->get_MaxFrameRateAt(1), 26);
  uint32_t gains[3] = {9, 9, 9};
  ASSERT_EQ(b->get_ModelConstants(gains), S_OK);
  EXPECT_EQ(gains[0], 115u);
  EXPECT_EQ(gains[1], 100u);
  EXPECT_EQ(gains[2], 122u);
  ASSERT_EQ(c->get_ModelConstants(gains), S_OK);
  // The array still holds VarnB's 115, 100 and 122, so a sum of zero shows that VarnC really
  // writes zeros and does not just return S_OK.
  EXPECT_EQ(gains[0] + gains[1] + gains[2], 0u);
  uint32_t lo = 0, hi = 0, def = 0;
  ASSERT_EQ(c->get_ExpTimeRange(&lo, &hi, &def), S_OK);
  EXPECT_EQ(lo, 294u);
  EXPECT_EQ(hi, 2000000u);
  EXPECT_EQ(def, 70000u);
  uint16_t glo = 0, ghi = 0, gdef = 0;
  ASSERT_EQ(b->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
  EXPECT_EQ(ghi, 500);
  double m[9] = {};
  ASSERT_EQ(a->get_DefaultColorMatrix(m), S_OK);
  EXPECT_DOUBLE_EQ(m[0], 1.97787);
  uint32_t fourcc = 0, bits = 0;
  ASSERT_EQ(c->get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(bits, 8u);
  for (IVexolar* cam : {static_cast<IVexolar*>(a.get()), static_cast<IVexolar*>(b.get()),
                        static_cast<IVexolar*>(c.get())}) {
    EXPECT_EQ(cam->put_FanSpeed(1), E_NOTIMPL);
    EXPECT_EQ(cam->put_TecEnable(1), E_NOTIMPL);
    EXPECT_EQ(cam->put_TecTarget(10), E_NOTIMPL);
    EXPECT_EQ(cam->put_Option(VEXOLAR_OPTION_TRIGGER, 1), E_NOTIMPL);
    EXPECT_EQ(cam->put_Option(VEXOLAR_OPTION_BITDEPTH, 1), E_NOTIMPL);
    EXPECT_EQ(cam->put_Option(VEXOLAR_OPTION_BLACKLEVEL, 1), E_NOTIMPL);
    // Without trigger support the option is refused as not implemented, but the call itself
    // answers E_UNEXPECTED; callers have to expect both codes.
    EXPECT_EQ(cam->Trigger(1), E_UNEXPECTED);
    char version[16] = {};
    IVexolarVersion* v = nullptr;
    ASSERT_EQ(cam->QueryInterface(IID_IVexolarVersion, reinterpret_cast<void**>(&v)), S_OK);
    // The pointer is checked before support, so null gives E_POINTER even where a valid buffer
    // gets E_NOTIMPL.
    EXPECT_EQ(v->get_FpgaVersion(nullptr), E_POINTER);
    EXPECT_EQ(v->get_FpgaVersion(version), E_NOTIMPL);
    EXPECT_EQ(v->get_FwVersion(version), S_OK);
  }
}

TEST_F(Fx2SimTest, DeviceOperationsAnswerUnexpectedWhenTheCameraCannotBeMadeReady) {
  auto c = Make<ImplVarnC>(&CreateVarnC, 0x6510);
  ASSERT_TRUE(c);
  // The fault is set before the first call that needs the device. Creating the camera and asking
  // for an interface do not touch it, so both still succeed.
  Sim(0x6510)->SetFault(sim::Fault::NoHandshake, true);
  char version[16] = {};
  IVexolarVersion* v = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IVexolarVersion, reinterpret_cast<void**>(&v)), S_OK);
  EXPECT_EQ(v->get_FwVersion(version), E_UNEXPECTED);
  // Readiness is checked ahead of support: the same call gives E_NOTIMPL on a working camera.
  EXPECT_EQ(v->get_FpgaVersion(version), E_UNEXPECTED);
  EXPECT_EQ(c->put_LEDState(1, 1, 1), E_UNEXPECTED);
  EXPECT_EQ(c->OpenDevice(1), 0);
  Sim(0x6510)->SetFault(sim::Fault::NoHandshake, false);
  EXPECT_EQ(v->get_FwVersion(version), S_OK);  // tried again at the next call
}

// The transport's debug lines follow the library's debug switch: a failed
// self check is reported as "vexolar: bSelfCheck error" only while it is on.
TEST_F(Fx2SimTest, TransportDebugLinesFollowTheDebugSwitch) {
  auto c = Make<ImplVarnC>(&CreateVarnC, 0x6510);
  ASSERT_TRUE(c);
  Sim(0x6510)->SetFault(sim::Fault::NoHandshake, true);
  // Runs one failing open and returns what it wrote to stderr; the handshake fault must already be
  // set. EXPECT is needed because ASSERT cannot be used in a function that returns a value, and it
  // also lets the capture finish after a mismatch.
  auto failedOpen = [&] {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c->OpenDevice(1), 0);
    return ::testing::internal::GetCapturedStderr();
  };
  ASSERT_EQ(Vexolar_put_Dbgview(0), S_OK);
  // Looks for the bare prefix, so any debug line from the library fails the check, not just the
  // self check message.
  EXPECT_EQ(failedOpen().find("vexolar: "), std::string::npos);
  ASSERT_EQ(Vexolar_put_Dbgview(1), S_OK);
  const std::string on = failedOpen();
  // The switch takes no camera handle and so outlives this one. It is turned off again before the
  // output is judged, and the last open confirms that the lines stop.
  Vexolar_put_Dbgview(0);
  EXPECT_NE(on.find("vexolar: bSelfCheck error\n"), std::string::npos) << on;
  EXPECT_EQ(failedOpen().find("vexolar: "), std::string::npos);
}
