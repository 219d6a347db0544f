// The stand-alone ST4 connection: which port DllST4Connect takes, the pulses
// and states through a camera and through the HID guide device, the guide
// device's faults, and the hidraw layer's parsing.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "include/vexolar.h"
#include "sdk/core/usb/ezusb.h"
#include "sdk/core/usb/guide_device.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/sim/sim_guide.h"
#include "sdk/core/usb/vendor_requests.h"
#include "support/test_env.h"

using namespace std::chrono_literals;

namespace {

// Checks run from the inside out: first the pure functions that build a pulse report and recognise
// the device, then the exported calls run against simulated hardware. DllST4Connect takes no
// handle, so its connection is shared by the whole process and would outlive a test. The
// St4Connect fixture therefore disconnects before it rebuilds the simulated devices and again
// afterwards. Each connected test picks its devices with Use, connects, sends pulses, then reads
// back what the camera's journal or the guide device's report list recorded. Success reads
// differently on the two routes: S_OK, which is zero, through a camera, and nonzero through the
// guide device.
TEST(GuideReport, PulseReportsByTable) {
  struct Case {
    uint32_t direction, duration;
    bool ok;
    // Report id 3, then 0x82 plus the direction, then the duration in ms with the low byte first:
    // direction 1 for 0x1234 ms gives 3, 0x83, 0x34, 0x12.
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {0, 100, true, {3, 0x82, 100, 0}},      {1, 0x1234, true, {3, 0x83, 0x34, 0x12}},
      {2, 65535, true, {3, 0x84, 0xFF, 0xFF}}, {3, 65536, true, {3, 0x85, 0xFF, 0xFF}},  // capped, not 0
      {3, 70000, true, {3, 0x85, 0xFF, 0xFF}}, {4, 0, true, {3, 0x86, 0, 0}},
      {5, 100, false, {}},                     {0xFFFFFFFF, 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << " " << c.duration);
    std::array<uint8_t, 4> got{};
    EXPECT_EQ(MakeGuidePulseReport(c.direction, c.duration, got.data()), c.ok);
    // A refused direction promises nothing about the buffer, so its bytes are compared only on
    // success.
    if (c.ok) {
      EXPECT_EQ(got, c.bytes);
    }
  }
}

// The match needs HID_ID at the start of a line, with both vendor and product equal. Hex digits
// may be in either case and the final newline may be missing, but the same text inside another
// key's value must not count.
TEST(GuideReport, UeventNamesTheGuideDevice) {
  struct Case {
    const char* text;
    bool guide;
  } cases[] = {
      {"DRIVER=hid-generic\nHID_ID=0003:000010C4:000082CD\nHID_NAME=x\n", true},
      {"HID_ID=0003:000010c4:000082cd", true},
      {"HID_ID=0003:000010C4:000082CE\n", false},
      {"HID_ID=0003:00000547:000082CD\n", false},
      {"HID_NAME=HID_ID=0003:000010C4:000082CD\n", false},
      {"HID_ID=0003-000010C4-000082CD\n", false},
      {"HID_ID=\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(UeventIsGuideDevice(c.text), c.guide) << c.text;
}

TEST(GuideReport, HidrawNodeThatIsNoHidDeviceIsRefused) {
  const auto root = cxtest::MakeScratchDir("hidraw");
  EXPECT_EQ(OpenHidrawGuide((root / "missing").string(), root.string()), nullptr);
  // Mimics the sysfs layout: the class directory names the node and holds its uevent, while the
  // device file of the same name lives in a separate directory.
  std::filesystem::create_directories(root / "class/hidraw3/device");
  std::ofstream(root / "class/hidraw3/device/uevent") << "HID_ID=0003:000010C4:000082CD\n";
  // The node is there but is a plain file: HIDIOCGRAWINFO fails.
  std::filesystem::create_directories(root / "dev");
  std::ofstream(root / "dev/hidraw3") << "";
  EXPECT_EQ(OpenHidrawGuide((root / "class").string(), (root / "dev").string()), nullptr);
  // A matching node without a device file is absent.
  std::filesystem::remove(root / "dev/hidraw3");
  EXPECT_EQ(OpenHidrawGuide((root / "class").string(), (root / "dev").string()), nullptr);
}

class St4Connect : public ::testing::Test {
 protected:
  // May be called several times in one test. The disconnect comes first so that no connection
  // still holds a device of the old simulation when Reset replaces it.
  void Use(const char* list) {
    DllST4Connect(0);
    setenv("VEXOLAR_SIM", list, 1);
    sim::Reset();
  }
  void TearDown() override {
    DllST4Connect(0);
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }
  // The ST4 requests the camera saw, as (direction, 30 ms units, remainder).
  static std::vector<std::array<uint32_t, 3>> CameraPulses(const char* id) {
    std::vector<std::array<uint32_t, 3>> out;
    // The id must be in the list given to Use, since the result of Find is dereferenced unchecked.
    // The request's offset from the base is the direction, 0 to 4; a 100 ms pulse is journalled as
    // 3 units of 30 ms and a remainder of 10.
    for (const sim::JournalEntry& e : sim::Find(id)->Journal())
      if (e.request >= kReqST4GuideBase && e.request <= kReqST4GuideBase + 4)
        out.push_back({static_cast<uint32_t>(e.request - kReqST4GuideBase), e.plainValue, e.plainIndex});
    return out;
  }
};

TEST_F(St4Connect, TakesAnSt4CameraFirstThenTheGuideDevice) {
  struct Case {
    const char* sim;
    int connected;
    bool viaCamera;
  } cases[] = {
      {"", 0, false},          {"82cd", 1, false},      {"10fe", 1, true},
      {"82cd,10fe", 1, true},  {"4008,82cd", 1, false},  // TrelkA has no ST4 port
      {"4008,6510", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sim);
    Use(c.sim);
    EXPECT_EQ(DllST4Connect(1), c.connected);
    // Find and Guide give null for a device the case does not list, so each check applies only
    // where the device exists.
    if (auto cam = sim::Find("0-10fe")) {
      EXPECT_EQ(cam->Claimed(), c.viaCamera);
    }
    if (auto guide = sim::Guide()) {
      EXPECT_EQ(guide->OpenCount(), c.connected && !c.viaCamera ? 1 : 0);
    }
    if (!c.connected) {
      EXPECT_EQ(DllST4PlusGuide(0, 100), 0);
      EXPECT_EQ(DllST4PlusGuideState(), 0);
    }
    // Disconnecting answers 1 even when nothing was connected.
    EXPECT_EQ(DllST4Connect(0), 1);
    if (auto cam = sim::Find("0-10fe")) {
      EXPECT_FALSE(cam->Claimed()) << "disconnect releases the camera";
    }
    if (auto guide = sim::Guide()) {
      EXPECT_EQ(guide->OpenCount(), 0);
    }
  }
}

TEST_F(St4Connect, PulsesThroughACameraAnswerZeroOnSuccess) {
  Use("10fe");
  ASSERT_EQ(DllST4Connect(1), 1);
  struct Case {
    uint32_t direction, duration;
    // Five calls but four journal entries: direction 5 is rejected before a request reaches the
    // camera. The huge duration is held at 0xFFFF units and remainder 29, which is 65535 * 30 + 29
    // = 1966079 ms.
    int result;
  } cases[] = {{0, 100, S_OK}, {3, 45, S_OK}, {4, 0, S_OK}, {5, 100, E_INVALIDARG}, {2, 0xFFFFFFFF, S_OK}};
  for (const Case& c : cases)
    EXPECT_EQ(DllST4PlusGuide(c.direction, c.duration), c.result) << c.direction << " " << c.duration;
  const std::vector<std::array<uint32_t, 3>> want = {
      {0, 3, 10}, {3, 1, 15}, {4, 0, 0}, {2, 0xFFFF, 29}};  // the longest pulse, not a wrapped one
  EXPECT_EQ(CameraPulses("0-10fe"), want);
  // Long enough to be still running when the state is read; direction 4 then ends it early.
  ASSERT_EQ(DllST4PlusGuide(1, 2000), S_OK);
  EXPECT_EQ(DllST4PlusGuideState(), 1);
  ASSERT_EQ(DllST4PlusGuide(4, 0), S_OK);
  EXPECT_EQ(DllST4PlusGuideState(), 0);
}

TEST_F(St4Connect, PulsesThroughTheGuideDeviceAnswerNonzeroOnSuccess) {
  Use("82cd");
  ASSERT_EQ(DllST4Connect(1), 1);
  EXPECT_NE(DllST4PlusGuide(2, 5000), 0);
  EXPECT_EQ(DllST4PlusGuideState(), 1);
  EXPECT_NE(DllST4PlusGuide(4, 0), 0);
  EXPECT_EQ(DllST4PlusGuideState(), 0);
  EXPECT_EQ(DllST4PlusGuide(5, 100), 0) << "direction above 4 is refused";
  EXPECT_NE(DllST4PlusGuide(1, 70000), 0);
  // This short pulse replaces the 65535 ms one just started, which is why the state can be idle
  // 100 ms later.
  EXPECT_NE(DllST4PlusGuide(0, 30), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(DllST4PlusGuideState(), 0) << "the pulse ended";
  // The refused direction leaves no report, and neither do the state queries. 5000 ms is 0x1388,
  // sent as 0x88, 0x13.
  const std::vector<std::array<uint8_t, 4>> want = {
      {3, 0x84, 0x88, 0x13}, {3, 0x86, 0, 0}, {3, 0x83, 0xFF, 0xFF}, {3, 0x82, 30, 0}};
  EXPECT_EQ(sim::Guide()->Reports(), want);
}

TEST_F(St4Connect, ConnectingTwiceKeepsTheFirstConnection) {
  Use("10fe,82cd");
  ASSERT_EQ(DllST4Connect(1), 1);
  EXPECT_EQ(DllST4Connect(1), 1);
  EXPECT_EQ(DllST4PlusGuide(0, 30), S_OK);
  EXPECT_EQ(CameraPulses("0-10fe").size(), 1u);
  EXPECT_EQ(sim::Guide()->OpenCount(), 0);
  // After a disconnect the camera is found again, not the guide device.
  EXPECT_EQ(DllST4Connect(0), 1);
  EXPECT_EQ(DllST4Connect(1), 1);
  EXPECT_TRUE(sim::Find("0-10fe")->Claimed());
}

TEST_F(St4Connect, GuideDeviceFaults) {
  // Busy: the open is refused, so there is no connection.
  Use("82cd");
  // Set before connecting, because the refusal happens at the open.
  sim::Guide()->SetBusy(true);
  EXPECT_EQ(DllST4Connect(1), 0);
  EXPECT_EQ(DllST4PlusGuide(0, 100), 0);

  // Failing: connected, but every report fails and reads as idle.
  Use("82cd");
  sim::Guide()->SetFailing(true);
  ASSERT_EQ(DllST4Connect(1), 1);
  EXPECT_EQ(DllST4PlusGuide(0, 100), 0);
  EXPECT_EQ(DllST4PlusGuideState(), 0);

  // Unplugged while the second pulse runs.
  Use("82cd");
  ASSERT_EQ(DllST4Connect(1), 1);
  // The second pulse is still accepted; the state query and the stop after it find the device
  // gone.
  sim::Guide()->UnplugAfterPulses(2);
  EXPECT_NE(DllST4PlusGuide(0, 10), 0);
  EXPECT_NE(DllST4PlusGuide(1, 5000), 0);
  EXPECT_EQ(DllST4PlusGuideState(), 0);
  EXPECT_EQ(DllST4PlusGuide(4, 0), 0);
  EXPECT_EQ(DllST4Connect(0), 1);
  EXPECT_EQ(DllST4Connect(1), 0) << "an unplugged device is absent";
}

TEST_F(St4Connect, BusyCameraIsSkippedForTheGuideDevice) {
  Use("10fe,82cd");
  // A second owner in the same process, enough to make the camera's claim fail for DllST4Connect.
  CEzusb holder(0, 0, nullptr, "0-10fe");
  ASSERT_TRUE(holder.OpenHandle());
  EXPECT_EQ(DllST4Connect(1), 1);
  EXPECT_EQ(sim::Guide()->OpenCount(), 1);
  holder.Close();
}

TEST_F(St4Connect, CameraHeldElsewhereFailsItsStartCleanly) {
  Use("4008");
  CEzusb holder(0, 0, nullptr, "0-4008");
  ASSERT_TRUE(holder.OpenHandle());
  // Opening succeeds although the camera is held; the conflict shows only at the start. Stop and
  // Close must still work after that failed start.
  HVexolar h = Vexolar_Open(u"0-4008");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(Vexolar_StartPushMode(h, [](const void*, const BITMAPINFOHEADER*, int, void*) {}, nullptr), S_OK);
  EXPECT_EQ(Vexolar_Stop(h), S_OK);
  Vexolar_Close(h);
  holder.Close();
  // Once released it starts.
  h = Vexolar_Open(u"0-4008");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Vexolar_StartPushMode(h, [](const void*, const BITMAPINFOHEADER*, int, void*) {}, nullptr), S_OK);
  EXPECT_EQ(Vexolar_Stop(h), S_OK);
  Vexolar_Close(h);
}

TEST_F(St4Connect, CameraHeldForGuidingFailsItsStartCleanly) {
  Use("10fe");
  HVexolar h = Vexolar_Open(u"0-10fe");
  ASSERT_NE(h, nullptr);
  // The open handle does not keep the guide connection from claiming the camera, so here the later
  // start is the one that loses.
  ASSERT_EQ(DllST4Connect(1), 1);
  EXPECT_NE(Vexolar_StartPushMode(h, [](const void*, const BITMAPINFOHEADER*, int, void*) {}, nullptr), S_OK);
  EXPECT_EQ(Vexolar_Stop(h), S_OK);
  Vexolar_Close(h);
}

TEST_F(St4Connect, ThreadsShareOneConnection) {
  Use("82cd");
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      // Odd steps connect and even ones disconnect, so the pulses of the other threads meet both
      // states. Return values depend on the interleaving and are not checked.
      DllST4Connect(i % 2);
    }
  });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200 && !stop; ++i) {
        DllST4PlusGuide(i % 5, 1);
        DllST4PlusGuideState();
      }
    });
  for (auto& t : threads) t.join();
  // The toggling loop's last step, 199, is a connect, so the device has to be released here before
  // its open count can be zero.
  DllST4Connect(0);
  EXPECT_EQ(sim::Guide()->OpenCount(), 0);
}

}  // namespace
