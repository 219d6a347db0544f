// Sessions on the simulated video device: the picture follows the device
// interfaces and the fbs layer, control calls run beside the stream, and a
// device's values come back when it is opened again.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/framix/messages.h"
#include "platform/framix/sim_video_device.h"
#include "session_support.h"

namespace {

using namespace framixtest;

constexpr char16_t kStandardId[] = u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#simvideo1\\global";
constexpr char16_t kNoWbId[] = u"\\\\?\\usb#vid_5a17&pid_0002&mi_00#sim#simvideo2\\global";
constexpr char16_t kAutoHueId[] = u"\\\\?\\usb#vid_5a17&pid_0003&mi_00#sim#simvideo3\\global";

using Pixel = std::array<int, 3>;

class SimVideoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("framix-simvideo");
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldXdg_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    framix::SetSettingsKey("Software\\Test\\Framix\\Framix");
    PostLog::Get().Clear();
    framix_put_message_poster(&PostLog::Poster);
  }
  void TearDown() override {
    if (vpa_) vpa_->Release();
    if (cc_) cc_->Release();
    if (h_) framix_stop(h_);
    framix_put_message_poster(nullptr);
    framix::SetSettingsKey("");
    if (oldXdg_) ::setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }

  void Start(const char16_t* id) {
    CaptureDeviceEntry entry{const_cast<char16_t*>(id), const_cast<char16_t*>(u"sim"), kCameraKindDirectShow};
    h_ = framix_device(kFrameWindow, kViewWindow, &entry, nullptr, nullptr, nullptr);
    ASSERT_NE(h_, 0u);
    ASSERT_EQ(framix_start(h_, kFrameWindow, kMsgStill, 0, 0), S_OK);
    vpa_ = static_cast<IAMVideoProcAmp*>(framix_get_interface(h_, &IID_IAMVideoProcAmp));
    cc_ = static_cast<IAMCameraControl*>(framix_get_interface(h_, &IID_IAMCameraControl));
    ASSERT_TRUE(vpa_ && cc_);
    ASSERT_TRUE(WaitForNewFrames(1));
  }
  void Stop() {
    vpa_->Release();
    cc_->Release();
    vpa_ = nullptr;
    cc_ = nullptr;
    framix_stop(h_);
    h_ = 0;
  }

  bool WaitForNewFrames(uint64_t n) {
    FramixFrameStats s{};
    framix_get_stats(h_, &s);
    const uint64_t target = s.converted + n;
    return WaitFor([&] {
      framix_get_stats(h_, &s);
      return s.converted >= target;
    });
  }
  // The pixel at a fraction of the frame, after the changes made so far
  // reached the picture.
  Pixel At(double fx, double fy) {
    EXPECT_TRUE(WaitForNewFrames(2));
    FramixFrameView v{};
    if (!framix_frame_lock(h_, &v)) return {-1, -1, -1};
    const int x = int(fx * v.width), y = int(fy * v.height);
    const uint8_t* p = v.rgb + size_t(y) * size_t(v.stride) + size_t(x) * 3;
    Pixel out{p[0], p[1], p[2]};
    framix_frame_unlock(h_);
    return out;
  }
  static int Luma(const Pixel& p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; }

  // Where the scene's grey and its first (red) bar are.
  static constexpr double kGreyX = 0.5, kGreyY = 0.25, kRedX = 0.1, kBarY = 0.75;

  std::filesystem::path dir_;
  std::optional<std::string> oldXdg_;
  FramixHandle h_ = 0;
  IAMVideoProcAmp* vpa_ = nullptr;
  IAMCameraControl* cc_ = nullptr;
};

TEST_F(SimVideoSession, ThePictureFollowsEveryPictureProperty) {
  Start(kStandardId);
  const Pixel grey = At(kGreyX, kGreyY), red = At(kRedX, kBarY);
  ASSERT_NEAR(grey[0], 102, 3);  // the scene's grey, untouched
  ASSERT_GT(red[0], red[1] + 50);

  enum class Look { Brighter, Darker, RedGreyed, RedTurned, Warmer };
  struct Case {
    bool camera;
    LONG property, value;
    Look look;
  };
  const Case cases[] = {
      {false, 0, 40, Look::Brighter},  // brightness
      {false, 0, -40, Look::Darker},
      {false, 9, 64, Look::Brighter},  // gain
      {true, 4, -4, Look::Brighter},   // exposure 62.5 ms against 15.6 ms
      {true, 4, -9, Look::Darker},
      {false, 5, 200, Look::Brighter},  // gamma
      {false, 1, 0, Look::Brighter},    // no contrast: everything mid grey
      {false, 3, 0, Look::RedGreyed},   // saturation
      {false, 2, 180, Look::RedTurned}, // hue
      {false, 7, 9000, Look::Warmer},   // white-balance temperature
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.camera ? "camera " : "procamp ") << c.property << " = " << c.value);
    LONG def = 0, lo, hi, step, caps;
    if (c.camera) {
      ASSERT_EQ(cc_->GetRange(c.property, &lo, &hi, &step, &def, &caps), S_OK);
      ASSERT_EQ(cc_->Set(c.property, c.value, 2), S_OK);
    } else {
      ASSERT_EQ(vpa_->GetRange(c.property, &lo, &hi, &step, &def, &caps), S_OK);
      ASSERT_EQ(vpa_->Set(c.property, c.value, 2), S_OK);
    }
    LONG value = 0, flags = 0;
    ASSERT_EQ(c.camera ? cc_->Get(c.property, &value, &flags) : vpa_->Get(c.property, &value, &flags), S_OK);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(flags, 2);
    const Pixel g = At(kGreyX, kGreyY), r = At(kRedX, kBarY);
    switch (c.look) {
      case Look::Brighter: EXPECT_GT(Luma(g), Luma(grey) + 10); break;
      case Look::Darker: EXPECT_LT(Luma(g), Luma(grey) - 10); break;
      case Look::RedGreyed: EXPECT_NEAR(r[0], r[1], 3); break;
      case Look::RedTurned: EXPECT_LT(r[0], r[1]); break;
      case Look::Warmer: EXPECT_GT(g[0], g[2] + 20); break;
    }
    // Back to the default: the picture returns.
    ASSERT_EQ(c.camera ? cc_->Set(c.property, def, 2) : vpa_->Set(c.property, def, 2), S_OK);
    const Pixel back = At(kGreyX, kGreyY);
    EXPECT_NEAR(back[0], grey[0], 3);
    EXPECT_NEAR(back[2], grey[2], 3);
  }
}

TEST_F(SimVideoSession, OnlyTheTwoDeviceInterfacesAreOfferedAndTheyOutliveTheSession) {
  Start(kStandardId);
  for (const GUID* iid : {&IID_IVideoProcAmp, &IID_ICameraControl, &IID_FramixUnknown}) {
    EXPECT_EQ(framix_get_interface(h_, iid), nullptr);
  }
  EXPECT_EQ(framix_get_interface(h_, nullptr), nullptr);  // no camera object for a video device
  // From one interface to the other.
  void* other = nullptr;
  ASSERT_EQ(vpa_->QueryInterface(IID_IAMCameraControl, &other), S_OK);
  LONG v = 0, f = 0;
  EXPECT_EQ(static_cast<IAMCameraControl*>(other)->Get(4, &v, &f), S_OK);
  EXPECT_EQ(static_cast<IAMCameraControl*>(other)->Release(), 0u);
  EXPECT_EQ(vpa_->QueryInterface(IID_ICameraControl, &other), E_NOINTERFACE);
  ASSERT_EQ(vpa_->QueryInterface(IID_FramixUnknown, &other), S_OK);
  EXPECT_EQ(static_cast<FramixUnknown*>(other)->Release(), 1u);

  // The session ends while the caller still holds them.
  IAMVideoProcAmp* kept = vpa_;
  kept->AddRef();
  framix_stop(h_);
  h_ = 0;
  EXPECT_EQ(kept->Get(0, &v, &f), E_FAIL);
  EXPECT_EQ(kept->Set(0, 1, 2), E_FAIL);
  EXPECT_EQ(kept->Release(), 1u);
  // A stopped handle gives none.
  EXPECT_EQ(framix_get_interface(h_, &IID_IAMVideoProcAmp), nullptr);
}

TEST_F(SimVideoSession, AutomaticHueAndTheProfileWithoutWhiteBalance) {
  Start(kAutoHueId);
  LONG lo, hi, step, def, caps, v, f;
  ASSERT_EQ(vpa_->GetRange(2, &lo, &hi, &step, &def, &caps), S_OK);
  EXPECT_EQ(caps, 3);
  ASSERT_EQ(vpa_->Get(2, &v, &f), S_OK);
  EXPECT_EQ(f, 1);
  Stop();

  Start(kNoWbId);
  EXPECT_EQ(vpa_->GetRange(7, &lo, &hi, &step, &def, &caps), kFramixErrPropertyUnsupported);
  EXPECT_EQ(vpa_->Get(7, &v, &f), kFramixErrPropertyUnsupported);
  int value = 77;
  for (int id : {8, 69, 71}) {
    EXPECT_EQ(framix_get_fbs(h_, id, &value), -1) << id;
    EXPECT_EQ(framix_put_fbs(h_, id, 1), -1) << id;
  }
  EXPECT_EQ(value, 77);
}

TEST_F(SimVideoSession, FbsValuesRoundTripAndBadIdsOrValuesChangeNothing) {
  Start(kStandardId);
  ASSERT_EQ(framix_put_fbs(h_, 7, 0), 0);  // manual exposure, so 12 may be written
  ASSERT_EQ(framix_put_fbs(h_, 8, 0), 0);  // manual white balance, so 69 and 71 may be written
  struct Case {
    int id;
    std::vector<int> values;
  };
  const Case cases[] = {
      {14, {0, 17, 63}}, {65, {0, 3, 7}},  {66, {0, 8, 15}}, {67, {0, 9, 15}}, {69, {0, 18, 63}},
      {71, {0, 20, 63}}, {72, {0, 32, 63}}, {6, {0, 1, 2}},  {12, {1, 40, 500}}, {3, {1, 0}},
      {4, {1, 0}},       {1, {1, 2, 0}},    {8, {1, 2, 0}},   {7, {1, 0}},        {113, {0, 40}},
  };
  for (const auto& c : cases) {
    for (int value : c.values) {
      SCOPED_TRACE(::testing::Message() << "id " << c.id << " = " << value);
      ASSERT_EQ(framix_put_fbs(h_, c.id, value), 0);
      int back = -99;
      ASSERT_EQ(framix_get_fbs(h_, c.id, &back), 0);
      EXPECT_EQ(back, value);
    }
  }
  // The light source goes to the device's power-line numbers.
  LONG pl = 0, f = 0;
  ASSERT_EQ(framix_put_fbs(h_, 6, 0), 0);
  ASSERT_EQ(vpa_->Get(13, &pl, &f), S_OK);
  EXPECT_EQ(pl, 1);  // 50 Hz
  // Unknown ids answer "not read" and leave the value alone.
  for (int id : {-1, 0, 2, 5, 9, 68, 73, 100, 117, 1000}) {
    int value = 1234;
    EXPECT_EQ(framix_get_fbs(h_, id, &value), -1) << id;
    EXPECT_EQ(value, 1234) << id;
    EXPECT_EQ(framix_put_fbs(h_, id, 1), -1) << id;
  }
  // Values outside a range: refused, the value kept.
  const std::pair<int, int> bad[] = {{14, 64}, {14, -1}, {65, 8}, {6, 3}, {7, 2}, {12, 0}, {12, 1000},
                                     {1, 3},   {3, 2},   {8, 3},  {113, -1}};
  for (const auto& [id, value] : bad) {
    int before = -99, after = -98;
    framix_get_fbs(h_, id, &before);
    EXPECT_EQ(framix_put_fbs(h_, id, value), -1) << id << " = " << value;
    framix_get_fbs(h_, id, &after);
    EXPECT_EQ(after, before) << id;
  }
  // A rectangle edge never put is not read.
  int edge = 5;
  EXPECT_EQ(framix_get_fbs(h_, 116, &edge), -1);
  EXPECT_EQ(edge, 5);
  // Null handle and null value.
  EXPECT_EQ(framix_put_fbs(0, 14, 1), -1);
  EXPECT_EQ(framix_get_fbs(h_, 14, nullptr), -1);
}

TEST_F(SimVideoSession, FbsSwitchesReachThePicture) {
  Start(kStandardId);
  const Pixel grey = At(kGreyX, kGreyY), firstBar = At(0.05, kBarY), lastBar = At(0.95, kBarY);
  // Grey and negative through id 1.
  ASSERT_EQ(framix_put_fbs(h_, 1, 1), 0);
  const Pixel g = At(kRedX, kBarY);
  EXPECT_NEAR(g[0], g[1], 2);
  ASSERT_EQ(framix_put_fbs(h_, 1, 2), 0);
  EXPECT_NEAR(At(kGreyX, kGreyY)[0], 255 - grey[0], 2);
  ASSERT_EQ(framix_put_fbs(h_, 1, 0), 0);
  // Horizontal flip on the device: the last bar comes first.
  ASSERT_EQ(framix_put_fbs(h_, 3, 1), 0);
  EXPECT_EQ(At(0.05, kBarY), lastBar);
  ASSERT_EQ(framix_put_fbs(h_, 3, 0), 0);
  EXPECT_EQ(At(0.05, kBarY), firstBar);
  // Vertical flip: the bars go on top.
  ASSERT_EQ(framix_put_fbs(h_, 4, 1), 0);
  EXPECT_EQ(At(0.05, 0.25), firstBar);
  ASSERT_EQ(framix_put_fbs(h_, 4, 0), 0);
  // Gain and exposure time.
  ASSERT_EQ(framix_put_fbs(h_, 14, 40), 0);
  EXPECT_GT(Luma(At(kGreyX, kGreyY)), Luma(grey) + 20);
  ASSERT_EQ(framix_put_fbs(h_, 14, 0), 0);
  ASSERT_EQ(framix_put_fbs(h_, 12, 5), 0);  // 5 ms against 15.6 ms
  EXPECT_LT(Luma(At(kGreyX, kGreyY)), Luma(grey) - 20);
}

TEST_F(SimVideoSession, RectangleWhiteBalanceTurnsTheRectangleGrey) {
  Start(kStandardId);
  ASSERT_EQ(framix_put_fbs(h_, 8, 0), 0);
  ASSERT_EQ(framix_put_fbs(h_, 69, 50), 0);  // a red cast
  ASSERT_EQ(framix_put_fbs(h_, 71, 10), 0);
  Pixel cast = At(kGreyX, kGreyY);
  ASSERT_GT(cast[0], cast[1] + 20);
  ASSERT_LT(cast[2], cast[1] - 20);
  // The rectangle over the grey half, in the sensor's orientation; the
  // engine's own flip mirrors the displayed frame, not the rectangle.
  framix_put_flip(h_, 1, 1);
  const int edges[] = {100, 300, 40, 200};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(framix_put_fbs(h_, 113 + i, edges[i]), 0);
  ASSERT_EQ(framix_put_fbs(h_, 8, 2), 0);
  // Pushed again before a frame with the new gains came: the old cast is
  // not judged twice (that would push past grey).
  int first = -1, again = -1;
  ASSERT_EQ(framix_get_fbs(h_, 69, &first), 0);
  ASSERT_EQ(framix_put_fbs(h_, 8, 2), 0);
  ASSERT_EQ(framix_put_fbs(h_, 116, edges[3]), 0);
  ASSERT_EQ(framix_get_fbs(h_, 69, &again), 0);
  EXPECT_EQ(again, first);
  const Pixel balanced = At(kGreyX, kGreyY);
  EXPECT_NEAR(balanced[0], balanced[1], 6);
  EXPECT_NEAR(balanced[2], balanced[1], 6);
  int mode = -1, red = -1;
  ASSERT_EQ(framix_get_fbs(h_, 8, &mode), 0);
  EXPECT_EQ(mode, 2);
  ASSERT_EQ(framix_get_fbs(h_, 69, &red), 0);
  EXPECT_LT(red, 50);
  // Global automatic: the device balances by itself.
  ASSERT_EQ(framix_put_fbs(h_, 8, 1), 0);
  ASSERT_EQ(framix_get_fbs(h_, 8, &mode), 0);
  EXPECT_EQ(mode, 1);
  LONG v, f;
  ASSERT_EQ(vpa_->Get(7, &v, &f), S_OK);
  EXPECT_EQ(f, 1);
}

TEST_F(SimVideoSession, ControlCallsRunBesideTheStream) {
  Start(kStandardId);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  // Another thread hammers the controls while the UI thread reads; the
  // stream keeps delivering throughout.
  std::thread writer([&] {
    int i = 0;
    while (!stop) {
      vpa_->Set(0, (i++ % 129) - 64, 2);
      ++calls;
    }
  });
  FramixFrameStats before{};
  framix_get_stats(h_, &before);
  for (int i = 0; i < 200; ++i) {
    LONG v, f;
    EXPECT_EQ(vpa_->Get(0, &v, &f), S_OK);
    int g = 0;
    EXPECT_EQ(framix_get_fbs(h_, 14, &g), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(WaitForNewFrames(3));
  stop = true;
  writer.join();
  EXPECT_GT(calls.load(), 0);
  FramixFrameStats after{};
  framix_get_stats(h_, &after);
  EXPECT_GT(after.delivered, before.delivered);
}

TEST_F(SimVideoSession, StoppingWhileAnotherThreadUsesTheInterfaceIsSafe) {
  Start(kStandardId);
  IAMVideoProcAmp* kept = vpa_;
  kept->AddRef();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread user([&] {
    while (!stop) {
      LONG v, f;
      if (kept->Get(0, &v, &f) == E_FAIL) ++failures;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Stop();
  EXPECT_TRUE(WaitFor([&] { return failures.load() > 0; }));
  stop = true;
  user.join();
  kept->Release();
}

TEST_F(SimVideoSession, ADeviceGetsItsValuesBackWhenOpenedAgain) {
  Start(kStandardId);
  ASSERT_EQ(vpa_->Set(0, 33, 2), S_OK);
  ASSERT_EQ(cc_->Set(4, -4, 2), S_OK);
  ASSERT_EQ(vpa_->Set(7, 7000, 2), S_OK);  // manual white balance at 7000 K
  const Pixel changed = At(kGreyX, kGreyY);
  Stop();

  struct Case {
    const char16_t* id;
    bool kept;
  };
  // The same device is restored; another one (even of the same profile) is not.
  const Case cases[] = {{kStandardId, true}, {u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#simvideo2\\global", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    Start(c.id);
    LONG v = 0, f = 0;
    ASSERT_EQ(vpa_->Get(0, &v, &f), S_OK);
    EXPECT_EQ(v, c.kept ? 33 : 0);
    ASSERT_EQ(cc_->Get(4, &v, &f), S_OK);
    EXPECT_EQ(v, c.kept ? -4 : -6);
    ASSERT_EQ(vpa_->Get(7, &v, &f), S_OK);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(v, c.kept ? 7000 : 4600);
    if (c.kept) {
      EXPECT_EQ(At(kGreyX, kGreyY), changed);
    }
    Stop();
  }
}

}  // namespace

namespace {

TEST_F(SimVideoSession, EveryControlIsListedAndWritableWithinItsRange) {
  Start(kStandardId);
  EXPECT_EQ(framix_fDialog(h_), 1);
  const int n = framix_list_controls(h_, nullptr, 0);
  ASSERT_GE(n, 15);
  std::vector<FramixControlInfo> list(size_t(n) + 2);
  ASSERT_EQ(framix_list_controls(h_, list.data(), n + 2), n);
  auto find = [&](const char* name) -> const FramixControlInfo* {
    for (int i = 0; i < n; ++i) {
      if (std::string(list[size_t(i)].name) == name) return &list[size_t(i)];
    }
    return nullptr;
  };
  const FramixControlInfo* brightness = find("Brightness");
  const FramixControlInfo* autoExposure = find("Auto Exposure");
  const FramixControlInfo* hflip = find("Horizontal Flip");
  ASSERT_TRUE(brightness && autoExposure && hflip);
  EXPECT_EQ(brightness->type, 1u);
  EXPECT_EQ(hflip->type, 2u);
  EXPECT_EQ(autoExposure->type, 3u);
  char item[32] = "x";
  EXPECT_EQ(framix_control_item(h_, autoExposure->id, 3, item, sizeof item), 1);
  EXPECT_STREQ(item, "Aperture Priority Mode");
  EXPECT_EQ(framix_control_item(h_, autoExposure->id, 2, item, sizeof item), 0);
  char tiny[4];
  EXPECT_EQ(framix_control_item(h_, autoExposure->id, 1, tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "Man");

  struct Case {
    const FramixControlInfo* control;
    int32_t value;
    bool ok;
  };
  const Case cases[] = {
      {brightness, brightness->maximum, true}, {brightness, brightness->maximum + 1, false},
      {brightness, brightness->minimum - 1, false}, {hflip, 1, true}, {hflip, 2, false},
      {autoExposure, 3, true}, {autoExposure, 2, false},  // not an item of the menu
  };
  for (const auto& c : cases) {
    int32_t before = 0, after = 0;
    ASSERT_EQ(framix_get_control(h_, c.control->id, &before), 1);
    EXPECT_EQ(framix_set_control(h_, c.control->id, c.value), c.ok ? 1 : 0) << c.control->name << " " << c.value;
    ASSERT_EQ(framix_get_control(h_, c.control->id, &after), 1);
    EXPECT_EQ(after, c.ok ? c.value : before) << c.control->name;
  }
  // Automatic exposure now owns the exposure time: listed as inactive.
  ASSERT_EQ(framix_list_controls(h_, list.data(), n), n);
  const FramixControlInfo* exposure = find("Exposure Time, Absolute");
  ASSERT_TRUE(exposure);
  EXPECT_TRUE(exposure->flags & 0x10);
  // Ids the device lacks.
  int32_t v = 0;
  EXPECT_EQ(framix_get_control(h_, 0x12345, &v), 0);
  EXPECT_EQ(framix_set_control(h_, 0x12345, 0), 0);
  // After the stop nothing is listed.
  Stop();
  EXPECT_EQ(framix_list_controls(h_, list.data(), n), 0);
  EXPECT_EQ(framix_fDialog(h_), 0);
}

}  // namespace
