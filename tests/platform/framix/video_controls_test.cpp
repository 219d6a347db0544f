// Video-device controls: the property mapping of the device interfaces, the
// fbs layer's rescaling, the simulated video device's list and ids, and the
// memory of control values, headless.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/framix/fbs_layer.h"
#include "platform/framix/messages.h"
#include "platform/framix/sim_video_device.h"
#include "platform/framix/video_controls.h"
#include "platform/framix/wide_text.h"
#include "platform/registry/registry.h"
#include "session_support.h"

namespace {

using framix::PropertySet;

// Checks how property numbers, fbs layer values and kept records turn into V4L2 control values and
// back. The conversions are plain functions run over tables of cases, with Ctl building the
// controls they need; the property and memory tests go through DeviceControls on a simulated
// device instead. There a value passes from a property call or a stored record through range and
// mode checks to the control, and is read back to compare. Environment variables and the settings
// key are shared by the whole process, so the fixtures put them back after each test.
framix::V4l2Control Ctl(uint32_t id, int32_t minimum, int32_t maximum, int32_t step, int32_t def) {
  framix::V4l2Control c;
  c.id = id;
  c.minimum = minimum;
  c.maximum = maximum;
  c.step = step;
  c.defaultValue = def;
  return c;
}

TEST(PropertyMapping, EachPropertyLandsOnItsControlAndAutomaticMode) {
  struct Case {
    PropertySet set;
    LONG property;
    uint32_t control;
    // 0 stands for a property without an automatic mode.
    uint32_t autoControl;
  };
  const Case cases[] = {
      {PropertySet::VideoProcAmp, 0, V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS},
      {PropertySet::VideoProcAmp, 1, V4L2_CID_CONTRAST, 0},
      {PropertySet::VideoProcAmp, 2, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
      {PropertySet::VideoProcAmp, 3, V4L2_CID_SATURATION, 0},
      {PropertySet::VideoProcAmp, 4, V4L2_CID_SHARPNESS, 0},
      {PropertySet::VideoProcAmp, 5, V4L2_CID_GAMMA, 0},
      {PropertySet::VideoProcAmp, 7, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
      {PropertySet::VideoProcAmp, 9, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
      {PropertySet::VideoProcAmp, 13, V4L2_CID_POWER_LINE_FREQUENCY, 0},
      {PropertySet::CameraControl, 4, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
      {PropertySet::CameraControl, 19, V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    auto b = framix::BindingOf(c.set, c.property);
    // Fatal, because the lines below read through the optional.
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->control, c.control);
    EXPECT_EQ(b->autoControl, c.autoControl);
    // Exposure alone needs its values converted, between powers of two and 100 µs units; the
    // others are passed on as device numbers.
    EXPECT_EQ(b->exposure, c.set == PropertySet::CameraControl && c.property == 4);
  }
  // Numbers the devices here have no control for.
  for (LONG p : {-1, 6, 8, 10, 14}) EXPECT_FALSE(framix::BindingOf(PropertySet::VideoProcAmp, p)) << p;
  // Numbers count within their set: 1 and 2 are contrast and hue in the other one and mean nothing
  // here.
  for (LONG p : {0, 1, 2, 3, 5, 6, 20}) EXPECT_FALSE(framix::BindingOf(PropertySet::CameraControl, p)) << p;
}

TEST(PropertyMapping, ExposureConvertsBetweenTenthsOfMillisecondsAndPowersOfTwo) {
  struct Case {
    int32_t units;
    LONG log2s;
  };
  // 2^n seconds in 100 µs units, rounded to the nearest power.
  const Case toLog2[] = {{10000, 0}, {5000, -1}, {156, -6}, {1, -13}, {20000, 1}, {0, -13}, {-5, -13}};
  // 156 units are 0.0156 s, whose base-2 logarithm is about -6.0. One unit gives -13.3, rounded to
  // -13, and 0 or less is treated like one unit, as it has no logarithm.
  for (const auto& c : toLog2) EXPECT_EQ(framix::ExposureLog2FromUnits(c.units), c.log2s) << c.units;
  const Case toUnits[] = {{10000, 0}, {5000, -1}, {156, -6}, {1, -13}, {40000, 2}, {1, -40}};
  // The same table type read the other way, with log2s as the input. 2^-6 s is 156.25 units and
  // becomes 156; 2^-40 s would round to 0 but is held at 1, the shortest time.
  for (const auto& c : toUnits) EXPECT_EQ(framix::ExposureUnitsFromLog2(c.log2s), c.units) << c.log2s;
  EXPECT_EQ(framix::ExposureUnitsFromLog2(40), 2147483647);  // no overflow

  struct RangeCase {
    int32_t min, max;
    LONG lo, hi;
  };
  // Only powers whose time the device can take; a range narrower than one
  // power still offers its nearest one.
  const RangeCase ranges[] = {{1, 5000, -13, -1}, {3, 2047, -11, -3}, {100, 100, -7, -7}, {1, 10000, -13, 0}};
  // For 3..2047 the low end is -11, about 4.9 units, since -12 gives 2.4. The high end is -3 with
  // 1250 units, since -2 gives 2500. For 100..100 no power fits, and the nearest is -7 with about
  // 78 units.
  for (const auto& r : ranges) {
    // 99 is no result any case expects, so an end left unwritten would show.
    LONG lo = 99, hi = 99;
    framix::ExposureLog2Range(r.min, r.max, &lo, &hi);
    EXPECT_EQ(lo, r.lo) << r.min << ".." << r.max;
    EXPECT_EQ(hi, r.hi) << r.min << ".." << r.max;
  }
}

TEST(FbsRescale, EndsMeetAndEveryLayerValueComesBack) {
  struct Case {
    int lo, hi;
    framix::V4l2Control control;
  };
  // Each control has at least as many steps as the layer has values, which the way back depends
  // on. Gamma is the coarsest by step: 400 units over 63 layer steps is about 6.3 a step, still
  // wider than the device step of 4.
  const Case cases[] = {
      {0, 63, Ctl(V4L2_CID_GAIN, 0, 100, 1, 0)},
      {0, 7, Ctl(V4L2_CID_SHARPNESS, 0, 15, 1, 6)},
      {0, 15, Ctl(V4L2_CID_CONTRAST, -64, 64, 1, 0)},
      {0, 63, Ctl(V4L2_CID_RED_BALANCE, 0, 255, 1, 128)},
      {0, 63, Ctl(V4L2_CID_GAMMA, 100, 500, 4, 100)},
      {0, 7, Ctl(V4L2_CID_SHARPNESS, 0, 7, 1, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control.minimum);
    EXPECT_EQ(framix::FbsToDevice(c.lo, c.lo, c.hi, c.control), c.control.minimum);
    // The top end must be met exactly, so rounding to the step may not stop short of the maximum.
    EXPECT_EQ(framix::FbsToDevice(c.hi, c.lo, c.hi, c.control), c.control.maximum);
    for (int f = c.lo; f <= c.hi; ++f) {
      const int32_t v = framix::FbsToDevice(f, c.lo, c.hi, c.control);
      EXPECT_GE(v, c.control.minimum);
      EXPECT_LE(v, c.control.maximum);
      // Counted from the minimum and not from 0, as the steps of a V4L2 control are.
      EXPECT_EQ((v - c.control.minimum) % c.control.step, 0) << f;
      EXPECT_EQ(framix::FbsFromDevice(v, c.lo, c.hi, c.control), f);
    }
    // Device values the layer never wrote still read inside its range.
    EXPECT_EQ(framix::FbsFromDevice(c.control.maximum + 1000, c.lo, c.hi, c.control), c.hi);
    EXPECT_EQ(framix::FbsFromDevice(c.control.minimum - 1000, c.lo, c.hi, c.control), c.lo);
  }
  // A device with a single value: no division by zero.
  const framix::V4l2Control flat = Ctl(V4L2_CID_GAIN, 5, 5, 1, 5);
  EXPECT_EQ(framix::FbsToDevice(30, 0, 63, flat), 5);
  // With no range to measure against, the reading falls to the low end of the layer.
  EXPECT_EQ(framix::FbsFromDevice(5, 0, 63, flat), 0);
}

TEST(OnePush, GainsBringTheChannelsToGreen) {
  struct Case {
    double channel, green;
    int32_t current, min, max;
    std::optional<int32_t> gain;
  };
  // The gain is scaled by green over channel: 128 * 100 / 200 = 64, and 128 * 100 / 50 = 256,
  // which is cut to 255. A current gain of 0 is refused because no factor could move it.
  const Case cases[] = {
      {200, 100, 128, 0, 255, 64},   // too red: halve
      {50, 100, 128, 0, 255, 255},   // too weak: doubled, clamped to the top
      {100, 100, 77, 0, 255, 77},    // already grey
      {2, 100, 128, 0, 255, std::nullopt},   // too dark to judge
      {100, 253, 128, 0, 255, std::nullopt}, // green saturated
      {100, 100, 0, 0, 255, std::nullopt},   // no gain to scale from
  };
  for (const auto& c : cases) {
    int32_t g = -1;
    const bool ok = framix::OnePushGain(c.channel, c.green, c.current, c.min, c.max, &g);
    // Compares success with whether a gain is expected, so refusals are tested as well, and the
    // optional is read below only when it holds a value.
    ASSERT_EQ(ok, c.gain.has_value()) << c.channel << " " << c.green;
    if (ok) {
      EXPECT_EQ(g, *c.gain);
    }
  }
}

TEST(OnePush, MeanOfARectangleIsClippedToTheFrame) {
  // 4x2 frame: left half (10,20,30), right half (50,60,70).
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t base = x < 2 ? 10 : 50;
      rgb.insert(rgb.end(), {base, uint8_t(base + 10), uint8_t(base + 20)});
    }
  }
  struct Case {
    RECT rect;
    bool ok;
    double red;
  };
  // The right and bottom edges are not included: {1, 0, 3, 1} covers columns 1 and 2, and (10 +
  // 50) / 2 = 30. {-5, -5, 1, 9} shrinks to column 0. A rectangle with nothing left inside the
  // frame, or with its edges swapped, is refused and not averaged over zero pixels.
  const Case cases[] = {
      {{0, 0, 2, 2}, true, 10},  {{2, 0, 4, 2}, true, 50},   {{1, 0, 3, 1}, true, 30},
      {{-5, -5, 1, 9}, true, 10}, {{3, 1, 99, 99}, true, 50}, {{4, 0, 8, 2}, false, 0},
      {{2, 2, 1, 1}, false, 0},   {{0, 0, 0, 2}, false, 0},
  };
  for (const auto& c : cases) {
    double mean[3] = {-1, -1, -1};
    ASSERT_EQ(framix::MeanOfRect(rgb.data(), 4, 2, c.rect, mean), c.ok) << c.rect.left << "," << c.rect.right;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(mean[0], c.red);
      // Blue is 20 above red in both halves, so the same holds for their means, even across the
      // border.
      EXPECT_DOUBLE_EQ(mean[2], c.red + 20);
    }
  }
}

class SimVideoEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since the pointer from getenv may not outlive the next setenv.
    if (const char* old = std::getenv("FRAMIX_SIM_VIDEO")) old_ = old;
  }
  void TearDown() override {
    // A variable that was not set must be removed again; setting it to an empty text would not be
    // the same state.
    if (old_) ::setenv("FRAMIX_SIM_VIDEO", old_->c_str(), 1);
    else ::unsetenv("FRAMIX_SIM_VIDEO");
  }
  std::optional<std::string> old_;
};

TEST_F(SimVideoEnv, ListsOneDevicePerKnownProfileWithIdsThatNameIt) {
  struct Case {
    const char* env;
    std::vector<framix::SimVideoProfile> profiles;
  };
  using P = framix::SimVideoProfile;
  // Names must match in case too: Standard with a capital is skipped like bogus. The list is built
  // anew from the variable on each call.
  const Case cases[] = {
      {"standard", {P::Standard}},
      {"standard,nowb,autohue", {P::Standard, P::NoWhiteBalance, P::AutoHue}},
      {"bogus,,nowb,Standard", {P::NoWhiteBalance}},  // unknown and empty items are skipped
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    ::setenv("FRAMIX_SIM_VIDEO", c.env, 1);
    auto list = framix::ListSimVideoDevices();
    ASSERT_EQ(list.size(), c.profiles.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].kind, kCameraKindDirectShow);
      // The profile is found again from the id alone, so an id can be kept and used later without
      // the list.
      EXPECT_EQ(framix::SimVideoProfileFromId(list[i].id), c.profiles[i]);
      // Configuration entries find the device by its vendor and product.
      EXPECT_NE(list[i].id.find(u"vid_5a17&pid_000"), std::u16string::npos);
      // Never a path to a real node.
      EXPECT_FALSE(framix::VideoNodeFromId(list[i].id));
    }
    if (list.size() > 1) {
      EXPECT_NE(list[0].id, list[1].id);
    }
  }
  ::unsetenv("FRAMIX_SIM_VIDEO");
  EXPECT_TRUE(framix::ListSimVideoDevices().empty());
}

TEST(SimVideoIds, OnlyWellFormedIdsNameAProfile) {
  // After the first, each entry spoils one part of a good id: text after the end, an unknown
  // product, device number 0, a wrong slash, a wrong name before the number, and two that break
  // off early.
  const std::u16string bad[] = {
      u"",
      u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#simvideo1\\globalx",
      u"\\\\?\\usb#vid_5a17&pid_0009&mi_00#sim#simvideo1\\global",
      u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#simvideo0\\global",
      u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#simvideo1/global",
      u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#video1\\global",
      u"\\\\?\\usb#vid_5a17&pid_0001&mi_00#sim#simvideo",
      u"\\\\?\\usb#vid_5a17&pid_000",
  };
  for (const auto& id : bad) EXPECT_FALSE(framix::SimVideoProfileFromId(id)) << framix::Utf8FromWide(id);
  // The product number picks the profile, 3 being AutoHue; the 7 in simvideo7 does not change it.
  EXPECT_EQ(framix::SimVideoProfileFromId(u"\\\\?\\usb#vid_5a17&pid_0003&mi_00#sim#simvideo7\\global"),
            framix::SimVideoProfile::AutoHue);
}

// The controls of a simulated device, opened.
struct OpenSim {
  explicit OpenSim(framix::SimVideoProfile p) : device(framix::MakeSimVideoDevice(p)) {
    // Opened before the controls object is made, so that object is given a device that already
    // answers.
    device->Open();
    controls = std::make_shared<framix::DeviceControls>(device.get());
  }
  // Declared before controls, which works on a bare pointer to it. Members are destroyed in
  // reverse order, so this struct lets go of the controls before the device is deleted.
  std::unique_ptr<framix::VideoDevice> device;
  std::shared_ptr<framix::DeviceControls> controls;
};

TEST(DeviceProperties, RangesReportWritableAndAutomaticCaps) {
  using P = framix::SimVideoProfile;
  struct Case {
    P profile;
    PropertySet set;
    LONG property;
    HRESULT result;
    LONG caps;
  };
  // Caps add up from 1 for automatic and 2 for manual. A binding alone is not enough: hue and gain
  // both name an automatic control, yet Standard reports 2 for them, because the device must have
  // that control as well.
  const Case cases[] = {
      {P::Standard, PropertySet::VideoProcAmp, 0, S_OK, 2},
      {P::Standard, PropertySet::VideoProcAmp, 2, S_OK, 2},
      {P::AutoHue, PropertySet::VideoProcAmp, 2, S_OK, 3},
      {P::Standard, PropertySet::VideoProcAmp, 7, S_OK, 3},
      {P::NoWhiteBalance, PropertySet::VideoProcAmp, 7, kFramixErrPropertyUnsupported, 0},
      {P::Standard, PropertySet::VideoProcAmp, 9, S_OK, 2},
      {P::Standard, PropertySet::VideoProcAmp, 13, S_OK, 2},
      {P::Standard, PropertySet::VideoProcAmp, 6, kFramixErrPropertyUnsupported, 0},
      {P::Standard, PropertySet::CameraControl, 4, S_OK, 3},
      {P::Standard, PropertySet::CameraControl, 19, S_OK, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    OpenSim sim(c.profile);
    framix::PropertyRange r;
    ASSERT_EQ(framix::GetPropertyRange(*sim.controls, c.set, c.property, &r), c.result);
    // The range is looked at only after success; a refused property promises nothing about it.
    if (c.result == S_OK) {
      EXPECT_EQ(r.caps, c.caps);
      EXPECT_LE(r.minimum, r.defaultValue);
      EXPECT_LE(r.defaultValue, r.maximum);
    }
  }
  OpenSim sim(P::Standard);
  framix::PropertyRange r;
  // The device limits are given here as powers of two seconds: -1 is 5000 units of 100 µs.
  ASSERT_EQ(framix::GetPropertyRange(*sim.controls, PropertySet::CameraControl, 4, &r), S_OK);
  EXPECT_EQ(r.minimum, -13);  // 100 µs
  EXPECT_EQ(r.maximum, -1);   // half a second
  EXPECT_EQ(r.defaultValue, -6);
}

TEST(DeviceProperties, FlagsSwitchTheAutomaticModeAndBadValuesChangeNothing) {
  OpenSim sim(framix::SimVideoProfile::AutoHue);
  auto& c = *sim.controls;
  LONG v = 0, f = 0;
  // The hue starts automatic.
  ASSERT_EQ(framix::GetProperty(c, PropertySet::VideoProcAmp, 2, &v, &f), S_OK);
  // Flag 1 means automatic and 2 manual, both when reading and when setting.
  EXPECT_EQ(f, 1);
  // Out of range: refused, and the automatic mode stays on.
  EXPECT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 2, 500, 2), E_INVALIDARG);
  ASSERT_EQ(framix::GetProperty(c, PropertySet::VideoProcAmp, 2, &v, &f), S_OK);
  EXPECT_EQ(f, 1);
  // Flags 2: manual, then the value.
  ASSERT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 2, 45, 2), S_OK);
  ASSERT_EQ(framix::GetProperty(c, PropertySet::VideoProcAmp, 2, &v, &f), S_OK);
  EXPECT_EQ(v, 45);
  EXPECT_EQ(f, 2);
  // Flags 1: back to automatic, the value not used.
  ASSERT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 2, 90, 1), S_OK);
  ASSERT_EQ(framix::GetProperty(c, PropertySet::VideoProcAmp, 2, &v, &f), S_OK);
  EXPECT_EQ(f, 1);
  // Proves that the 90 sent along with the automatic flag did not reach the control.
  EXPECT_NE(v, 90);
  // No automatic mode to switch on; flags that are neither.
  EXPECT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 1, 50, 1), E_INVALIDARG);
  // The flags are a choice and not a mask, so 3 is refused just like 0.
  EXPECT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 1, 50, 3), E_INVALIDARG);
  EXPECT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 1, 50, 0), E_INVALIDARG);

  // Exposure: automatic on, then a manual power of two lands in device units.
  ASSERT_EQ(framix::SetProperty(c, PropertySet::CameraControl, 4, 0, 1), S_OK);
  ASSERT_EQ(framix::GetProperty(c, PropertySet::CameraControl, 4, &v, &f), S_OK);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(framix::SetProperty(c, PropertySet::CameraControl, 4, 0, 2), E_INVALIDARG);  // 1 s is beyond the device
  ASSERT_EQ(framix::GetProperty(c, PropertySet::CameraControl, 4, &v, &f), S_OK);
  EXPECT_EQ(f, 1);
  ASSERT_EQ(framix::SetProperty(c, PropertySet::CameraControl, 4, -3, 2), S_OK);
  int32_t units = 0;
  ASSERT_TRUE(c.Get(V4L2_CID_EXPOSURE_ABSOLUTE, &units));
  // 2^-3 s is 0.125 s, or 1250 units of 100 µs.
  EXPECT_EQ(units, 1250);
  ASSERT_EQ(framix::GetProperty(c, PropertySet::CameraControl, 4, &v, &f), S_OK);
  EXPECT_EQ(v, -3);
  EXPECT_EQ(f, 2);
  // Power-line frequency keeps the device's numbers (0 off, 1 50 Hz, 2 60 Hz).
  ASSERT_EQ(framix::SetProperty(c, PropertySet::VideoProcAmp, 13, 2, 2), S_OK);
  int32_t pl = -1;
  // Read from the control itself, past the property layer, to show that the number arrives
  // unconverted.
  ASSERT_TRUE(c.Get(V4L2_CID_POWER_LINE_FREQUENCY, &pl));
  EXPECT_EQ(pl, 2);
  // Null out-parameters.
  EXPECT_EQ(framix::GetProperty(c, PropertySet::VideoProcAmp, 2, nullptr, &f), E_POINTER);
  EXPECT_EQ(framix::GetPropertyRange(c, PropertySet::VideoProcAmp, 2, nullptr), E_POINTER);
}

TEST(DeviceProperties, AClosedDeviceFailsEveryCall) {
  OpenSim sim(framix::SimVideoProfile::Standard);
  // The device object still exists; Detach alone must make the calls fail. Brightness is a
  // property this profile has, so E_FAIL cannot be confused with an unsupported property.
  sim.controls->Detach();
  LONG v = 0, f = 0;
  EXPECT_EQ(framix::GetProperty(*sim.controls, PropertySet::VideoProcAmp, 0, &v, &f), E_FAIL);
  EXPECT_EQ(framix::SetProperty(*sim.controls, PropertySet::VideoProcAmp, 0, 5, 2), E_FAIL);
}

class DeviceMemory : public ::testing::Test {
 protected:
  // The old value is saved before the variable is pointed at a fresh directory, and the settings
  // key is set last, so the test starts with nothing kept.
  void SetUp() override {
    dir_ = framixtest::MakeTempDir("framix-devmem");
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldXdg_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    framix::SetSettingsKey("Software\\Test\\Framix\\Framix");
  }
  void TearDown() override {
    // The settings key is dropped while the directory still exists, before the variable goes back
    // and the files are removed.
    framix::SetSettingsKey("");
    if (oldXdg_) ::setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::optional<std::string> oldXdg_;
};

TEST_F(DeviceMemory, ValuesComeBackByDeviceIdWithAutomaticModesFirst) {
  const std::u16string id = u"\\\\?\\usb#vid_046d&pid_0825&mi_00#1-1.4#video0\\global";
  {
    OpenSim sim(framix::SimVideoProfile::Standard);
    ASSERT_TRUE(sim.controls->Set(V4L2_CID_BRIGHTNESS, 20));
    ASSERT_TRUE(sim.controls->Set(V4L2_CID_EXPOSURE_ABSOLUTE, 900));  // manual by default
    // The automatic mode goes off before the temperature is set, the same order a restore has to
    // follow.
    ASSERT_TRUE(sim.controls->Set(V4L2_CID_AUTO_WHITE_BALANCE, 0));
    ASSERT_TRUE(sim.controls->Set(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6000));
    framix::SaveDeviceValues(id, framix::ReadBackValues(*sim.controls));
  }
  // A fresh device starts from its defaults, as an unplugged one does.
  OpenSim again(framix::SimVideoProfile::Standard);
  int32_t v = 0;
  ASSERT_TRUE(again.controls->Get(V4L2_CID_BRIGHTNESS, &v));
  // The new device shows 0 and not 20, so a 20 found later can come only from the restore.
  EXPECT_EQ(v, 0);
  auto kept = framix::LoadDeviceValues(id);
  ASSERT_FALSE(kept.empty());
  // Stored with the temperature before its automatic switch: restoring
  // must still switch the automatic mode off first.
  std::stable_partition(kept.begin(), kept.end(), [](auto& p) { return p.first != V4L2_CID_AUTO_WHITE_BALANCE; });
  // Must put the order right itself: the list now has the automatic switch at its end, behind the
  // temperature that depends on it.
  framix::RestoreValues(*again.controls, kept);
  const std::pair<uint32_t, int32_t> expected[] = {{V4L2_CID_BRIGHTNESS, 20},
                                                   {V4L2_CID_EXPOSURE_ABSOLUTE, 900},
                                                   {V4L2_CID_AUTO_WHITE_BALANCE, 0},
                                                   {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6000}};
  for (const auto& [control, value] : expected) {
    ASSERT_TRUE(again.controls->Get(control, &v));
    EXPECT_EQ(v, value) << control;
  }
  // Another device id has nothing kept.
  EXPECT_TRUE(framix::LoadDeviceValues(u"\\\\?\\usb#vid_046d&pid_0826#1-1.5#video1\\global").empty());
}

TEST_F(DeviceMemory, DamagedOrForeignRecordsAreIgnoredAndValuesClamped) {
  const std::u16string id = u"dev";
  // Values are kept in a VideoDevices key below the settings key, under the device id as the name.
  // Writing there directly gets a broken record past the save function.
  auto key = reg::Key::Create("Software\\Test\\Framix\\Framix\\VideoDevices");
  ASSERT_TRUE(key);
  // Five bytes are too few for even one pair of 32-bit numbers, so the record must load as nothing
  // and not be decoded in part.
  const uint8_t odd[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(key->SetBinary("dev", odd, sizeof odd));
  EXPECT_TRUE(framix::LoadDeviceValues(id).empty());

  OpenSim sim(framix::SimVideoProfile::NoWhiteBalance);
  // A value beyond the range and two controls the device lacks.
  framix::RestoreValues(*sim.controls, {{V4L2_CID_BRIGHTNESS, 1000}, {V4L2_CID_AUTO_WHITE_BALANCE, 0},
                                        {V4L2_CID_RED_BALANCE, 3}});
  int32_t v = 0;
  ASSERT_TRUE(sim.controls->Get(V4L2_CID_BRIGHTNESS, &v));
  // A kept value beyond the range is pulled to the limit, here 64, whereas SetProperty refuses
  // such a value. The controls this device lacks do not stop the rest from being restored.
  EXPECT_EQ(v, 64);
  EXPECT_FALSE(sim.controls->Get(V4L2_CID_RED_BALANCE, &v));

  // Without a settings key nothing is written or read.
  framix::SetSettingsKey("");
  framix::SaveDeviceValues(u"other", {{V4L2_CID_BRIGHTNESS, 3}});
  // The key is back before the load, so an empty result shows that the save was dropped, and not
  // merely that reading was off.
  framix::SetSettingsKey("Software\\Test\\Framix\\Framix");
  EXPECT_TRUE(framix::LoadDeviceValues(u"other").empty());
}

}  // namespace
