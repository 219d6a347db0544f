// CEzusb against the simulated camera: vendor requests (checked in the
// camera's journal), frame reads and every fault switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "sdk/core/usb/ezusb.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace {

using Clock = std::chrono::steady_clock;

// One simulated camera of `pid`, opened.
class SimFixture : public ::testing::Test {
 protected:
  // Sets up both ends of the link: cam_ is the simulated camera, used to inject faults and read
  // the journal, and dev_ is the class under test. The id is a camera number and a hexadecimal
  // product id. A failed ASSERT here leaves only this function, not a test body that called it.
  void Use(const char* list, const char* id, uint32_t transferSize = 0x51000) {
    setenv("VEXOLAR_SIM", list, 1);
    sim::Reset();
    cam_ = sim::Find(id);
    ASSERT_NE(cam_, nullptr);
    dev_ = std::make_unique<CEzusbCmos>(transferSize, 2, nullptr, id);
    ASSERT_TRUE(dev_->Open());
  }
  void SetUp() override { Use("6510", "0-6510"); }
  void TearDown() override {
    // The device goes first, while the simulated camera it has open is still registered.
    dev_.reset();
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }

  // Programs a VarnC window: factor 4 (mode 2), w x h samples.
  void VarnCWindow(uint16_t w, uint16_t h) {
    // The handshake comes before the register writes, which travel masked. The window registers
    // hold the full-resolution size less one: 640 x 480 samples at factor 4 give 4 * 480 - 1 =
    // 1919 in register 0x03 and 4 * 640 - 1 = 2559 in 0x04.
    ASSERT_TRUE(dev_->bSelfCheck());
    dev_->bFX2WriteSensor(0x22, 0x0003);
    dev_->bFX2WriteSensor(0x03, static_cast<uint16_t>(4 * h - 1));
    dev_->bFX2WriteSensor(0x04, static_cast<uint16_t>(4 * w - 1));
  }

  // Picks the journal entries with one request code, in the order they were logged, so tests can
  // count and compare them without the surrounding traffic.
  std::vector<sim::JournalEntry> Requests(uint8_t request) {
    std::vector<sim::JournalEntry> out;
    for (auto& e : cam_->Journal())
      if (e.request == request) out.push_back(e);
    return out;
  }

  std::shared_ptr<sim::SimCamera> cam_;
  std::unique_ptr<CEzusb> dev_;
};

TEST(SimList, ParsesHexIdsAndSkipsMalformedEntries) {
  // Blanks around an entry and a 0x prefix are accepted. An entry that is empty, zero, longer than
  // four digits or not hexadecimal is dropped without affecting its neighbours, so the second text
  // still yields two ids.
  struct Case {
    const char* text;
    std::vector<uint16_t> ids;
  } cases[] = {
      {"6510,4008", {0x6510, 0x4008}},
      {" 6130 , x, 0x6310,,12345,0,4g", {0x6130, 0x6310}},
      {"", {}},
      {",,,", {}},
      {"ffff", {0xFFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::ParseSimList(c.text), c.ids) << c.text;
  EXPECT_TRUE(sim::ParseSimList(nullptr).empty());
}

TEST(SimList, EnumerationNumbersCamerasPerProductId) {
  setenv("VEXOLAR_SIM", "6510,6510,6130", 1);
  sim::Reset();
  std::vector<std::string> ids;
  for (const UsbDeviceInfo& d : ListUsbCameras()) {
    // Real cameras attached to the test machine may be listed as well; skipping them keeps the
    // expected ids exact.
    if (!d.simulated) continue;
    EXPECT_EQ(d.vendorId, kCameraVendorId);
    ids.push_back(d.id);
  }
  // Numbers count within one product id: the second 6510 becomes 1-6510, while 6130 starts again
  // at 0.
  EXPECT_EQ(ids, (std::vector<std::string>{"0-6510", "1-6510", "0-6130"}));
  EXPECT_NE(sim::Find("1-6510"), nullptr);
  EXPECT_EQ(sim::Find("2-6510"), nullptr);
  unsetenv("VEXOLAR_SIM");
  // Checked before the reset: once the variable is gone, a listing shows no simulated camera.
  for (const UsbDeviceInfo& d : ListUsbCameras()) EXPECT_FALSE(d.simulated);
  sim::Reset();
}

TEST(CameraId, ParsesOnlyTheDeviceNumberForm) {
  unsigned n = 99;
  uint16_t pid = 0;
  EXPECT_TRUE(ParseCameraId("3-4008", &n, &pid));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(pid, 0x4008);
  // Each text breaks one part of the form: a missing number or product id, five digits, a wrong
  // separator, a character that is no digit, or a leading mark.
  for (const char* bad : {"", "-4008", "3-", "3-40081", "a-4008", "3_4008", "3-40z8", "!0-6510"})
    EXPECT_FALSE(ParseCameraId(bad, &n, &pid)) << bad;
}

TEST_F(SimFixture, HandshakeSendsTheMaskInClearAndMaskedWritesArriveUnmasked) {
  ASSERT_TRUE(dev_->bSelfCheck());
  auto hs = Requests(kReqSelfCheck);
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_EQ(hs[0].requestType, 0xC0);
  EXPECT_EQ(hs[0].value, dev_->requestMask);
  EXPECT_EQ(hs[0].length, 2);

  EXPECT_TRUE(dev_->bFX2WriteSensor(0x09, 315));
  auto w = Requests(kReqRegisterWrite);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].masked);
  EXPECT_EQ(w[0].plainIndex, 0x09);
  EXPECT_EQ(w[0].plainValue, 315);
  // On the wire the value is XORed with the mask word, so applying the same XOR again gives back
  // 315, which is what the sensor register must hold.
  EXPECT_EQ(w[0].value, static_cast<uint16_t>(315 ^ dev_->MaskWord()));
  EXPECT_EQ(w[0].length, 1);
  EXPECT_EQ(cam_->SensorRegister(0x09), 315);
}

TEST_F(SimFixture, HandshakeIsRetriedAndRefusedAfterOneSecond) {
  cam_->SetFault(sim::Fault::NoHandshake, true);
  const auto t0 = Clock::now();
  EXPECT_FALSE(dev_->bSelfCheck());
  const auto elapsed = Clock::now() - t0;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  auto hs = Requests(kReqSelfCheck);
  // Attempts at least 190 ms apart fit about five gaps into one second (1000 / 190 = 5.2). The
  // range allows for timing differences but catches both a handshake that gives up early and one
  // that retries without pausing.
  ASSERT_GE(hs.size(), 5u);
  ASSERT_LE(hs.size(), 8u);
  for (size_t i = 1; i < hs.size(); ++i) EXPECT_GE(hs[i].time - hs[i - 1].time, std::chrono::milliseconds(190));
}

TEST_F(SimFixture, FixedRequestsTravelAsSpecifiedOnTheWire) {
  ASSERT_TRUE(dev_->bSelfCheck());
  // Drops the handshake from the journal, so the entries below line up with the calls by index.
  cam_->ClearJournal();
  EXPECT_TRUE(dev_->SetStreamControl(3));
  EXPECT_EQ(dev_->ST4Guide(0, 100), S_OK);
  EXPECT_EQ(dev_->ST4Guide(4, 7), S_OK);
  EXPECT_EQ(dev_->ST4Guide(5, 7), E_INVALIDARG);  // no request outside the five directions
  EXPECT_EQ(dev_->PutLedState(1, 2, 500), S_OK);
  auto j = cam_->Journal();
  ASSERT_EQ(j.size(), 4u);
  // Direction 0 goes out as request 0x82 and direction 4 as 0x86. The LED call packs its first two
  // arguments into the index, 1 in the high byte and 2 in the low byte, giving 0x0102. The refused
  // direction 5 must add no entry, hence four entries for five calls.
  struct Want {
    uint8_t type, request;
    uint16_t value, index;
  } want[] = {{0x40, 0x01, 3, 0x0F}, {0x40, 0x82, 3, 10}, {0x40, 0x86, 0, 7}, {0x40, 0xED, 500, 0x0102}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(j[i].requestType, want[i].type) << i;
    EXPECT_EQ(j[i].request, want[i].request) << i;
    EXPECT_EQ(j[i].value, want[i].value) << i;
    EXPECT_EQ(j[i].index, want[i].index) << i;
  }
  EXPECT_EQ(cam_->Led().led, 1);
  EXPECT_EQ(cam_->Led().state, 2);
  EXPECT_EQ(dev_->ST4GuideState(), 0);  // the stop ended the pulse
}

TEST_F(SimFixture, FpgaRegisterReadSendsTheMaskWordTwice) {
  ASSERT_TRUE(dev_->bSelfCheck());
  cam_->ClearJournal();
  uint16_t v = 0;
  ASSERT_TRUE(dev_->ReadFpgaRegister(0xFEFF, &v));
  EXPECT_EQ(v, 0x0102);
  auto r = Requests(kReqRegisterRead);
  // One register read produces two requests, both carrying the mask word as value and the same
  // register once unmasked.
  ASSERT_EQ(r.size(), 2u);
  for (auto& e : r) {
    EXPECT_EQ(e.value, dev_->MaskWord());
    EXPECT_EQ(e.plainIndex, 0xFEFF);
  }
}

TEST_F(SimFixture, VersionTextsAreAlwaysTerminated) {
  struct Case {
    // The caller's buffer has 16 units, so at most 15 characters survive: a text of exactly 16
    // loses its last one to the terminator.
    std::string sent, read;
  } cases[] = {{"3.1.4", "3.1.4"}, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"}, {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"}};
  for (const Case& c : cases) {
    cam_->SetVersionTexts(c.sent, c.sent);
    char fw[16], hw[16];
    // Filling with x makes a missing terminator visible, since strnlen would then return 16.
    std::memset(fw, 'x', sizeof fw);
    std::memset(hw, 'x', sizeof hw);
    ASSERT_EQ(dev_->ReadFwVersionText(fw), S_OK);
    ASSERT_EQ(dev_->ReadHwVersionText(hw), S_OK);
    EXPECT_EQ(std::string(fw, strnlen(fw, 16)), c.read);
    EXPECT_LT(strnlen(hw, 16), 16u);
  }
  EXPECT_EQ(dev_->ReadFwVersionText(nullptr), E_POINTER);
}

TEST_F(SimFixture, EepromAndUartMoveTheirBytes) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(dev_->WriteEeprom(0x100, data, 5), 5);
  uint8_t back[5] = {};
  EXPECT_EQ(dev_->ReadEeprom(0x100, back, 5), 5);
  EXPECT_EQ(std::memcmp(back, data, 5), 0);
  EXPECT_EQ(dev_->WriteUart(data, 3), 3);
  EXPECT_EQ(cam_->UartSent(), (std::vector<uint8_t>{1, 2, 3}));
  cam_->SetUartReply({9, 8});
  uint8_t reply[4] = {};
  // Four bytes are asked for but the camera has two; the result is the number received, not the
  // number requested.
  EXPECT_EQ(dev_->ReadUart(reply, 4), 2);
  EXPECT_EQ(reply[0], 9);
}

TEST_F(SimFixture, RequestsToAClosedDeviceFail) {
  dev_->Close();
  EXPECT_FALSE(dev_->SetStreamControl(3));
  EXPECT_FALSE(dev_->bFX2WriteSensor(1, 1));
  EXPECT_FALSE(dev_->bFX3DMAClear());
  char fw[16];
  // Failure looks different by method: false from the boolean calls, E_FAIL from the version text
  // and a negative count from the EEPROM read.
  EXPECT_EQ(dev_->ReadFwVersionText(fw), E_FAIL);
  EXPECT_LT(dev_->ReadEeprom(0, reinterpret_cast<uint8_t*>(fw), 4), 0);
}

// --- parameter blob -------------------------------------------------------

std::vector<uint8_t> BlobWithLength(uint32_t length, size_t bytes) {
  std::vector<uint8_t> b(bytes);
  // The pattern starts after the four length bytes. The length is written as given, even when it
  // disagrees with the number of bytes, which lets a test describe a blob the camera cannot fully
  // deliver.
  for (size_t i = 4; i < bytes; ++i) b[i] = static_cast<uint8_t>(i * 7);
  std::memcpy(b.data(), &length, 4);
  return b;
}

TEST_F(SimFixture, ParameterBlobLengthsAreBoundedAndChunksMustBeWhole) {
  struct Case {
    // The amount read is the length plus 32, at most 8192: 9 gives 41, and 8170 gives 8202, cut to
    // 8192. In 32 bits 0xFFFFFFF0 + 32 would wrap to 16 and look harmless, so the length has to be
    // checked before the sum is used.
    uint32_t length;
    size_t served;  // bytes the camera actually holds
    uint32_t want;
  } cases[] = {
      {9, 41, 41},         // the default shape: header and serial
      {8170, 8192, 8192},  // the sum is capped at 8192
      {8192, 8192, 8192},
      {0, 8192, 0},          // no blob
      {8193, 8192, 0},       // too long
      {0xFFFFFFF0u, 8192, 0},  // would wrap in 32 bits
      {5000, 3000, 0},       // the camera sends a short chunk
  };
  std::vector<uint8_t> dest(kParameterBlobMax);
  for (const Case& c : cases) {
    auto blob = BlobWithLength(c.length, c.served);
    cam_->SetParameterBlob(blob);
    EXPECT_EQ(dev_->ReadParameterBlob(dest.data()), c.want) << c.length;
    if (c.want) {
      EXPECT_EQ(std::memcmp(dest.data(), blob.data(), c.want), 0);
    } else {
      // The buffer is shared by all cases and the successful ones come first, so zeros here prove
      // that a refused read clears what an earlier one left.
      EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](uint8_t b) { return b == 0; }));
    }
  }
  // Pieces of at most 4096 bytes, offsets in wValue.
  cam_->SetParameterBlob(BlobWithLength(8170, 8192));
  cam_->ClearJournal();
  ASSERT_EQ(dev_->ReadParameterBlob(dest.data()), 8192u);
  auto r = Requests(kReqParameterBlob);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].length, 4);
  EXPECT_EQ(r[1].value, 0);
  EXPECT_EQ(r[1].length, 4096);
  EXPECT_EQ(r[2].value, 4096);
  EXPECT_EQ(r[2].length, 4096);
}

TEST_F(SimFixture, CorruptBlobSwitchFailsTheRead) {
  cam_->SetFault(sim::Fault::CorruptBlob, true);
  std::vector<uint8_t> dest(kParameterBlobMax);
  EXPECT_EQ(dev_->ReadParameterBlob(dest.data()), 0u);
}

// --- frames -----------------------------------------------------------------

class FrameFixture : public SimFixture {
 protected:
  static constexpr uint32_t kPacket = 640 * 128;
  // Programs the window before starting the stream and sizes the buffer to match, one byte per
  // sample. A test must call this before Grab, which takes its expected length from that buffer.
  void StartStream(uint16_t w, uint16_t h) {
    // The coloured mosaic tells the Bayer rows apart; the neutral scene would not.
    cam_->SetScene(sim::Scene::Coloured);
    VarnCWindow(w, h);
    ASSERT_TRUE(dev_->SetStreamControl(3));
    frame_.assign(static_cast<size_t>(w) * h, 0);
  }
  // Every call fills the same buffer, so anything needed from one frame has to be taken out before
  // the next call.
  int32_t Grab(uint32_t timeoutMs = 2000, CEzusb::StopProbe stop = nullptr) {
    return dev_->GrabFrame(frame_.data(), stop, kPacket, static_cast<uint32_t>(frame_.size()), timeoutMs);
  }
  std::vector<uint8_t> frame_;
};

TEST_F(FrameFixture, GeometryFollowsTheWindowRegisters) {
  // Width and height are the register value plus one, divided by the factor: 2560 / 2 = 1280 with
  // 0x0001 and 2560 / 4 = 640 with 0x0033. The last row gives 400 / 4 = 100 lines of 256 / 4 = 64
  // samples.
  struct Case {
    uint16_t am, r03, r04;
    uint32_t w, h;
  } cases[] = {
      {0x0000, 1943, 2591, 2592, 1944},
      {0x0001, 1919, 2559, 1280, 960},
      {0x0011, 1919, 2559, 1280, 960},
      {0x0033, 1919, 2559, 640, 480},
      {0x0003, 4 * 100 - 1, 4 * 64 - 1, 64, 100},
  };
  ASSERT_TRUE(dev_->bSelfCheck());
  for (const Case& c : cases) {
    dev_->bFX2WriteSensor(0x22, c.am);
    dev_->bFX2WriteSensor(0x03, c.r03);
    dev_->bFX2WriteSensor(0x04, c.r04);
    auto g = cam_->Sensor();
    EXPECT_EQ(g.width, c.w) << c.am;
    EXPECT_EQ(g.height, c.h) << c.am;
    EXPECT_FALSE(g.sample16);
  }
}

TEST_F(FrameFixture, FramesArriveWholeAndNumberedBottomRowFirst) {
  StartStream(640, 480);  // 307200 bytes: 3 full packets and a short one
  uint32_t last = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Grab(), kGrabFrame) << i;
    const uint32_t no = sim::FrameNumberOf(frame_.data(), false);
    if (i) {
      // Consecutive numbers show that no frame was skipped or delivered twice between two calls.
      EXPECT_EQ(no, last + 1);
    }
    last = no;
    // GBRG: the second row starts with red, which is darker than green.
    EXPECT_LT(frame_[640 + 8], frame_[8]);
  }
}

TEST_F(FrameFixture, FrameEndingOnAPacketBoundaryTakesItsZeroLengthPacket) {
  StartStream(640, 256);  // 163840 bytes = 2 packets exactly
  // A frame that fills its packets exactly has no short packet to mark its end; an empty packet
  // follows instead. If that one stayed unread, it would be taken for the start of the next frame
  // and the numbering below would break.
  ASSERT_EQ(frame_.size() % kPacket, 0u);
  uint32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Grab(), kGrabFrame);
    const uint32_t no = sim::FrameNumberOf(frame_.data(), false);
    if (i) {
      EXPECT_EQ(no, last + 1) << "a frame was lost to a misread packet";
    }
    last = no;
  }
}

TEST_F(FrameFixture, BrightnessFollowsExposureAndGain) {
  StartStream(640, 480);
  auto mean = [&] {
    // Leaves out the first row of 640 samples and averages the others.
    return std::accumulate(frame_.begin() + 640, frame_.end(), 0.0) / static_cast<double>(frame_.size() - 640);
  };
  dev_->bFX2WriteSensor(0x09, 200);
  dev_->bFX2WriteSensor(0x2B, 0x10C);
  // Two grabs follow each register change and only the second is measured, because a frame already
  // under way may still show the earlier setting.
  ASSERT_EQ(Grab(), kGrabFrame);
  ASSERT_EQ(Grab(), kGrabFrame);
  const double base = mean();
  dev_->bFX2WriteSensor(0x09, 400);
  ASSERT_EQ(Grab(), kGrabFrame);
  ASSERT_EQ(Grab(), kGrabFrame);
  const double longer = mean();
  dev_->bFX2WriteSensor(0x2B, 0x118);
  ASSERT_EQ(Grab(), kGrabFrame);
  ASSERT_EQ(Grab(), kGrabFrame);
  const double brighter = mean();
  EXPECT_GT(longer, base * 1.5);
  EXPECT_GT(brighter, longer * 1.5);
}

TEST_F(FrameFixture, SilenceTimesOutOnceThenFails) {
  StartStream(640, 480);
  cam_->SetFault(sim::Fault::Silence, true);
  const auto t0 = Clock::now();
  EXPECT_EQ(Grab(200), kGrabNone);    // time-out: pipe reset, drained
  EXPECT_EQ(Grab(200), kGrabFailed);  // a second time-out in a row fails
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  cam_->SetFault(sim::Fault::Silence, false);
  EXPECT_EQ(Grab(), kGrabFrame);  // and the stream comes back
}

TEST_F(FrameFixture, StopEndsAWaitingRead) {
  StartStream(640, 480);
  cam_->SetFault(sim::Fault::Silence, true);
  const auto t0 = Clock::now();
  auto stopAt = t0 + std::chrono::milliseconds(100);
  // The time-out is infinite, so only the probe, true after 100 ms, can end this call; it must be
  // polled while the read is waiting.
  EXPECT_EQ(Grab(kInfiniteTimeout, [&] { return Clock::now() >= stopAt; }), kGrabStopped);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  dev_->Close();  // every read was reaped: closing frees nothing still in use
}

TEST_F(FrameFixture, ShortReadsAbandonTheFrameWithoutHanging) {
  StartStream(640, 480);
  cam_->SetFault(sim::Fault::ShortReads, true);
  const auto t0 = Clock::now();
  // A short read costs only the current frame: each call returns kGrabNone and none escalates to a
  // failure.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Grab(), kGrabNone);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  cam_->SetFault(sim::Fault::ShortReads, false);
  int frames = 0;
  // The comparison adds 0 or 1, so up to six calls may be spent on finding two whole frames.
  for (int i = 0; i < 6 && frames < 2; ++i) frames += Grab() == kGrabFrame;
  EXPECT_EQ(frames, 2);  // the stream resynchronises at a frame boundary
}

TEST_F(FrameFixture, ReadErrorsSpendTheRetryBudgetThenFail) {
  StartStream(640, 480);
  cam_->SetFault(sim::Fault::ReadError, true);
  std::vector<int32_t> results;
  // Five calls report no frame and the sixth fails. The limit of eight keeps the loop finite if
  // the failure never comes.
  for (int i = 0; i < 8; ++i) {
    results.push_back(Grab());
    if (results.back() != kGrabNone) break;
  }
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0, 0, kGrabFailed}));
  // Recovery is off by default: no -4.
  dev_->recoveryEnabled = 1;
  // The budget is still spent from the calls above, so this error goes straight to the recovery
  // decision.
  EXPECT_EQ(Grab(), kGrabRecoverable);
  EXPECT_EQ(Grab(), kGrabFailed);  // at most once every 30 s
}

TEST_F(FrameFixture, RemovalMidStreamIsReported) {
  StartStream(640, 480);
  cam_->SetFault(sim::Fault::Removal, true);
  cam_->RemoveAfterFrames(2);
  EXPECT_EQ(Grab(), kGrabFrame);
  EXPECT_EQ(Grab(), kGrabFrame);
  EXPECT_EQ(Grab(), kGrabRemoved);
  EXPECT_EQ(Grab(), kGrabRemoved);  // latched
  EXPECT_TRUE(dev_->removed);
  for (const UsbDeviceInfo& d : ListUsbCameras()) EXPECT_FALSE(d.simulated);
  // Nobody has closed the device, yet requests must fail once the camera is gone.
  EXPECT_FALSE(dev_->SetStreamControl(0));
}

TEST_F(FrameFixture, StopAndCloseEndsTheStream) {
  StartStream(640, 480);
  ASSERT_EQ(Grab(), kGrabFrame);
  // Set by hand, so the check below sees StopAndClose clear it.
  dev_->ready = 1;
  dev_->StopAndClose();
  EXPECT_FALSE(dev_->ready);
  EXPECT_FALSE(dev_->IsOpen());
  auto j = cam_->Journal();
  ASSERT_GE(j.size(), 2u);
  // The order matters: the stream is switched off first and the end-of-stream request is the last
  // thing sent before closing. The size check above keeps the index from wrapping on a short
  // journal.
  EXPECT_EQ(j[j.size() - 2].request, kReqStreamControl);
  EXPECT_EQ(j[j.size() - 2].value, 0);
  EXPECT_EQ(j.back().request, kReqEndOfStream);
  EXPECT_FALSE(cam_->Sensor().streaming);
}

TEST(Regions, PendingRegionIsStoredOnlyWhenItChanges) {
  CEzusb dev(1024, 2, nullptr, nullptr);
  RegionRect r{10, 20, 110, 220};
  EXPECT_TRUE(dev.SetPendingRegion(r));
  EXPECT_TRUE(dev.regionChanged);
  // Storing an equal region again reports no change, so a caller can tell whether there is
  // anything new to apply.
  EXPECT_FALSE(dev.SetPendingRegion(r));
  EXPECT_TRUE(RegionEquals(dev.PendingRegion(), r));
  dev.ClearRegion();
  EXPECT_FALSE(dev.regionChanged);
  EXPECT_TRUE(RegionIsEmpty(dev.PendingRegion()));
  EXPECT_FALSE(dev.Open());  // no id: nothing to open
}

}  // namespace
