// Parameter groups through IVexolarPgt on the simulated Sony-sensor cameras:
// saved, overwritten and loaded groups survive a new camera object, the
// interface refuses bad arguments, loading reports what it could not do,
// TrelkB's group-load speed switch, a bit-depth change from a group while
// streaming, and the FPGA version of both models.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

#include "include/vexolar.h"
#include "platform/registry/registry.h"
#include "sdk/core/models/sony_devices.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "tests/sdk/core/models/fx2_sim.h"

using namespace std::chrono_literals;

namespace {

// Fixture for two simulated cameras whose settings live in the registry. Id 4008 keeps its groups
// under the TrelkA key and 4002 under TrelkB.
class CameraGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "4008,4002", 1);
    sim::Reset();
    // TearDown leaves the registry alone, so this deletion is what separates the tests: a group
    // left by an earlier one would break expectations such as a count of 0 after opening.
    for (const char* k : {"Software\\Quindar\\capi\\TrelkA", "Software\\Quindar\\capi\\TrelkB"})
      reg::Key::DeleteTree(k);
  }
  void TearDown() override {
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }
  // A function that returns a value cannot use ASSERT, so a failed query is reported and the
  // caller goes on with a null pointer.
  static IVexolarPgt* Pgt(HVexolar h) {
    void* p = nullptr;
    EXPECT_EQ(h->QueryInterface(IID_IVexolarPgt, &p), S_OK);
    return static_cast<IVexolarPgt*>(p);
  }
  static ParameterGroupRecord Group(IVexolarPgt* pgt, unsigned index) {
    ParameterGroupRecord r;
    // Filled with junk so that a get_Group which leaves bytes unwritten shows up. The all-zero
    // check for an index past the end depends on it.
    std::memset(&r, 0xCC, sizeof r);
    EXPECT_EQ(pgt->get_Group(index, &r), S_OK);
    return r;
  }
};

// The first camera object saves and is closed; a second one, opened with the same id, must find
// the groups again. The two id prefixes use one key but different product names and value names.
TEST_F(CameraGroups, SavedOverwrittenAndLoadedGroupsSurviveANewCameraObject) {
  struct Case {
    const char16_t* id;
    const char16_t* product;
    const char* value;
  } cases[] = {{u"$0-4008", u"TrelkA@WBRGB", "pgt@WBRGB"}, {u"!0-4008", u"TrelkA", "pgt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Both cases write under the same key, so it is removed to make sure that the value type
    // checked later was written by this case.
    reg::Key::DeleteTree("Software\\Quindar\\capi\\TrelkA");
    {
      HVexolar h = Vexolar_Open(c.id);
      ASSERT_NE(h, nullptr);
      IVexolarPgt* pgt = Pgt(h);
      EXPECT_EQ(pgt->get_Count(), 0);
      ASSERT_EQ(h->put_Gamma(150), S_OK);
      EXPECT_EQ(pgt->Save(u"Day"), 0);
      ASSERT_EQ(h->put_Gamma(60), S_OK);
      EXPECT_EQ(pgt->Save(u"Night"), 0);
      // A name already in use is refused with -3 and adds nothing, which is why the count below is
      // 2 and not 3.
      EXPECT_EQ(pgt->Save(u"Day"), -3);
      ASSERT_EQ(h->put_Gamma(170), S_OK);
      // Replaces the settings of the first group but keeps its name: Day was saved with gamma 150
      // and is expected to read 170 from here on.
      EXPECT_EQ(pgt->Overwrite(0), 0);
      EXPECT_EQ(pgt->get_Count(), 2);
      Vexolar_Close(h);
    }
    auto key = reg::Key::Open("Software\\Quindar\\capi\\TrelkA");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->TypeOf(c.value), reg::ValueType::Binary);
    HVexolar h = Vexolar_Open(c.id);
    ASSERT_NE(h, nullptr);
    IVexolarPgt* pgt = Pgt(h);
    char16_t product[32];
    ASSERT_EQ(pgt->get_Product(product), S_OK);
    EXPECT_EQ(std::u16string(product), std::u16string(c.product));
    ASSERT_EQ(pgt->get_Count(), 2);
    EXPECT_EQ(std::u16string(Group(pgt, 0).name), u"Day");
    EXPECT_EQ(Group(pgt, 0).settings.gamma, 170);
    EXPECT_EQ(std::u16string(Group(pgt, 1).name), u"Night");
    // 100 matches neither group, so the 60 and the 170 read below can only come from the loads.
    ASSERT_EQ(h->put_Gamma(100), S_OK);
    EXPECT_EQ(pgt->Load(1), S_OK);
    int gamma = 0;
    ASSERT_EQ(h->get_Gamma(&gamma), S_OK);
    EXPECT_EQ(gamma, 60);
    EXPECT_EQ(pgt->Load(0), S_OK);
    ASSERT_EQ(h->get_Gamma(&gamma), S_OK);
    EXPECT_EQ(gamma, 170);
    Vexolar_Close(h);
  }
}

TEST_F(CameraGroups, InterfaceRefusesBadArguments) {
  HVexolar h = Vexolar_Open(u"!0-4008");
  ASSERT_NE(h, nullptr);
  IVexolarPgt* pgt = Pgt(h);
  const std::u16string longest(127, u'g'), tooLong(128, u'g');
  ASSERT_EQ(pgt->Save(u"one"), 0);
  // The calls run while the array is initialised, from top to bottom, so the rows depend on each
  // other. The 127-character save brings the count to 2, which is what makes index 2 the first one
  // out of range in the rows after it; moving a row can change its result.
  struct Case {
    const char* what;
    HRESULT got, want;
  } cases[] = {
      {"product to null", pgt->get_Product(nullptr), E_POINTER},
      {"group to null", pgt->get_Group(0, nullptr), E_POINTER},
      {"save null name", pgt->Save(nullptr), E_POINTER},
      {"save empty name", pgt->Save(u""), -2},
      {"save 128 characters", pgt->Save(tooLong.c_str()), E_INVALIDARG},
      {"save 127 characters", pgt->Save(longest.c_str()), 0},
      {"replace from null", pgt->put_Groups(nullptr, 3), E_POINTER},
      {"overwrite at count", pgt->Overwrite(2), -1},
      {"load at count", pgt->Load(2), E_INVALIDARG},
      {"load far out", pgt->Load(0xFFFFFFFF), E_INVALIDARG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(pgt->get_Count(), 2);
  EXPECT_EQ(std::u16string(Group(pgt, 1).name), longest);
  // Index 2 equals the count. get_Group still answers S_OK, but has to clear the whole record,
  // replacing the 0xCC filling in every byte.
  const ParameterGroupRecord none = Group(pgt, 2);
  for (size_t i = 0; i < sizeof none; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t*>(&none)[i], 0) << i;
  // A null array is accepted when the count is 0 and empties the list, whereas the same pointer
  // with a count of 3 was refused above.
  EXPECT_EQ(pgt->put_Groups(nullptr, 0), 0);
  EXPECT_EQ(pgt->get_Count(), 0);
  Vexolar_Close(h);
}

// The id has no prefix here. Save answers -1, yet the group is kept: it is counted, it can be
// loaded, and no registry key appears.
TEST_F(CameraGroups, CameraWithoutSettingsKeepsGroupsInMemoryOnly) {
  HVexolar h = Vexolar_Open(u"0-4008");
  ASSERT_NE(h, nullptr);
  IVexolarPgt* pgt = Pgt(h);
  // Starts with a character so that an empty product name has to be written, not merely left in
  // place.
  char16_t product[32] = {u'x'};
  ASSERT_EQ(pgt->get_Product(product), S_OK);
  EXPECT_EQ(product[0], 0);
  EXPECT_EQ(pgt->Save(u"here"), -1);
  EXPECT_EQ(pgt->get_Count(), 1);
  EXPECT_EQ(pgt->Load(0), S_OK);
  Vexolar_Close(h);
  EXPECT_FALSE(reg::Key::Exists("Software\\Quindar\\capi\\TrelkA"));
}

TEST_F(CameraGroups, LoadingClampsWhatPutWouldRefuse) {
  HVexolar h = Vexolar_Open(u"!0-4008");
  ASSERT_NE(h, nullptr);
  IVexolarPgt* pgt = Pgt(h);
  ASSERT_EQ(pgt->Save(u"base"), 0);
  // Starting from a saved group keeps the fields not changed below at values the camera itself
  // produced.
  ParameterGroupRecord r = Group(pgt, 0);
  r.settings.wbTemp = 1000;
  r.settings.wbTint = 5000;
  r.settings.gain = 0;
  r.settings.exposureTime = 9000000;
  r.settings.gamma = -5;
  r.settings.hue = -999;
  // The extreme values are accepted at this step; the limits are seen only after Load. For
  // instance, a gamma of -5 becomes 20 and an exposure of 9000000 becomes 2000000.
  ASSERT_EQ(pgt->put_Groups(&r, 1), 0);
  ASSERT_EQ(pgt->Load(0), S_OK);
  int temp = 0, tint = 0, gamma = 0;
  ASSERT_EQ(h->get_TempTint(&temp, &tint), S_OK);
  EXPECT_EQ(temp, 2000);
  EXPECT_EQ(tint, 2500);
  ASSERT_EQ(h->get_Gamma(&gamma), S_OK);
  EXPECT_EQ(gamma, 20);
  uint16_t gain = 0;
  uint32_t us = 0;
  ASSERT_EQ(h->get_ExpoAGain(&gain), S_OK);
  EXPECT_EQ(gain, 100);
  ASSERT_EQ(h->get_ExpoTime(&us), S_OK);
  EXPECT_EQ(us, 2000000u);
  int hue = 0;
  ASSERT_EQ(h->get_Hue(&hue), S_OK);
  EXPECT_EQ(hue, -180);
  Vexolar_Close(h);
}

TEST_F(CameraGroups, TrelkBGroupLoadSwitchesTheSpeedLikePutSpeed) {
  HVexolar h = Vexolar_Open(u"!0-4002");
  ASSERT_NE(h, nullptr);
  // The cast holds only because id 4002 opens as an ImplTrelkB. It gives access to OpenDevice,
  // which is not called through the public handle.
  auto* impl = static_cast<ImplTrelkB*>(h);
  IVexolarPgt* pgt = Pgt(h);
  ASSERT_EQ(h->put_Speed(0), S_OK);
  ASSERT_EQ(pgt->Save(u"slow"), 0);
  ASSERT_EQ(h->put_Speed(2), S_OK);
  // Opens the device directly, so the line length register can be read without starting a stream.
  ASSERT_EQ(impl->OpenDevice(1), 1);
  auto s = sim::Find("0-4002");
  // Has to be read before the load. The last comparison uses it to show that the register moved,
  // so a matching value left over from speed 2 cannot pass.
  const uint16_t fastLine = s->FpgaRegister(0x8000);
  auto key = reg::Key::Open("Software\\Quindar\\capi\\TrelkB");
  ASSERT_NE(key, nullptr);
  // 99 stands for a missing value, which keeps it apart from a stored 0.
  EXPECT_EQ(key->GetDword("FrameRate").value_or(99), 2u);
  ASSERT_EQ(pgt->Load(0), S_OK);
  uint16_t speed = 9;
  ASSERT_EQ(h->get_Speed(&speed), S_OK);
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(key->GetDword("FrameRate").value_or(99), 0u);
  EXPECT_EQ(s->FpgaRegister(0x8000), sony::TrelkBLineLength(0, false, 1, false));
  EXPECT_NE(s->FpgaRegister(0x8000), fastLine);
  h->Stop();
  Vexolar_Close(h);
}

// Shared between the test and the delivery thread. While the stream runs, frames, loadFromCallback
// and pgt are read and written under m.
struct Stream {
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  HRESULT loadFromCallback = S_OK;
  IVexolarPgt* pgt = nullptr;
};

void OnFrame(const void*, const BITMAPINFOHEADER*, int, void* ctx) {
  auto* s = static_cast<Stream*>(ctx);
  std::lock_guard<std::mutex> lock(s->m);
  // Only the first frame tries the load. The result is stored under the lock before the
  // notification, so a test that sees frames >= 1 also sees the outcome.
  if (s->frames++ == 0 && s->pgt) s->loadFromCallback = s->pgt->Load(0);
  s->cv.notify_all();
}

TEST_F(CameraGroups, LoadOnALibraryThreadIsRefusedAndABitDepthGroupRestartsTheStream) {
  HVexolar h = Vexolar_Open(u"!0-4002");
  ASSERT_NE(h, nullptr);
  IVexolarPgt* pgt = Pgt(h);
  ASSERT_EQ(h->put_eSize(1), S_OK);  // the small mode keeps rebuilds quick
  ASSERT_EQ(h->put_Option(VEXOLAR_OPTION_BITDEPTH, 1), S_OK);
  // The group is saved at depth 1 and the camera then set back to 0, so loading it later has to
  // change the depth while frames are flowing.
  ASSERT_EQ(pgt->Save(u"deep"), 0);
  ASSERT_EQ(h->put_Option(VEXOLAR_OPTION_BITDEPTH, 0), S_OK);
  Stream st;
  st.pgt = pgt;
  ASSERT_EQ(Vexolar_StartPushMode(h, OnFrame, &st), S_OK);
  {
    std::unique_lock<std::mutex> lock(st.m);
    ASSERT_TRUE(st.cv.wait_for(lock, 10s, [&] { return st.frames >= 1; }));
    EXPECT_EQ(st.loadFromCallback, RPC_E_WRONG_THREAD);
    st.pgt = nullptr;
  }
  // Saving and overwriting read the live state while auto exposure runs.
  ASSERT_EQ(h->put_AutoExpoEnable(1), S_OK);
  // Becomes group 1, so the Overwrite(1) that follows leaves the deep group at index 0 intact for
  // the load below.
  EXPECT_EQ(pgt->Save(u"live"), 0);
  EXPECT_EQ(pgt->Overwrite(1), 0);
  EXPECT_EQ(pgt->get_Count(), 2);
  int deep = 0;
  ASSERT_EQ(h->get_Option(VEXOLAR_OPTION_BITDEPTH, &deep), S_OK);
  EXPECT_EQ(deep, 0);
  EXPECT_EQ(pgt->Load(0), S_OK);
  ASSERT_EQ(h->get_Option(VEXOLAR_OPTION_BITDEPTH, &deep), S_OK);
  EXPECT_EQ(deep, 1);
  EXPECT_TRUE(sim::Find("0-4002")->Sensor().sample16);
  {
    std::unique_lock<std::mutex> lock(st.m);
    // Taken after the load, so frames delivered earlier do not count towards the two awaited here.
    const int before = st.frames;
    EXPECT_TRUE(st.cv.wait_for(lock, 10s, [&] { return st.frames >= before + 2; })) << "the stream goes on";
  }
  EXPECT_EQ(Vexolar_Stop(h), S_OK);
  Vexolar_Close(h);
}

namespace {

// The operating system's id of the thread that delivers each frame: a
// restarted stream delivers from a new thread (ids are not reused soon).
struct Delivery {
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  pid_t thread = 0;
};

void OnDelivered(const void*, const BITMAPINFOHEADER*, int, void* ctx) {
  auto* d = static_cast<Delivery*>(ctx);
  std::lock_guard<std::mutex> lock(d->m);
  ++d->frames;
  // The standard allows a std::thread::id to be reused once its thread has ended, which could hide
  // a restart; the kernel's id is less prone to that.
  d->thread = static_cast<pid_t>(syscall(SYS_gettid));
  d->cv.notify_all();
}

}  // namespace

// A group that leaves the output depth alone is applied while the stream
// goes on: its speed, its image settings and its bin/skip mode all reach the
// camera, and the frames keep coming from the same delivery thread.
TEST_F(CameraGroups, StreamGoesOnWhileAGroupOfTheSameDepthLoads) {
  struct Case {
    const char* what;
    bool settings;  // the group also changes hue and contrast
  };
  const Case cases[] = {{"speed only", false}, {"speed and image settings", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not once per case, so the simulator and the saved groups are
    // cleared again here.
    sim::Reset();
    reg::Key::DeleteTree("Software\\Quindar\\capi\\TrelkB");
    HVexolar h = Vexolar_Open(u"!0-4002");
    ASSERT_NE(h, nullptr);
    IVexolarPgt* pgt = Pgt(h);
    ASSERT_EQ(h->put_eSize(1), S_OK);
    ASSERT_EQ(h->put_Speed(0), S_OK);
    if (c.settings) {
      ASSERT_EQ(h->put_Hue(50), S_OK);
      ASSERT_EQ(h->put_Contrast(20), S_OK);
    }
    ASSERT_EQ(pgt->Save(u"group"), 0);
    // Speed, hue and contrast are moved away from the saved values, so the 0, 50 and 20 expected
    // later can only come from the load.
    ASSERT_EQ(h->put_Speed(2), S_OK);
    ASSERT_EQ(h->put_Hue(0), S_OK);
    ASSERT_EQ(h->put_Contrast(0), S_OK);

    Delivery d;
    ASSERT_EQ(Vexolar_StartPushMode(h, OnDelivered, &d), S_OK);
    pid_t before = 0;
    {
      std::unique_lock<std::mutex> lock(d.m);
      ASSERT_TRUE(d.cv.wait_for(lock, 10s, [&] { return d.frames >= 2; }));
      // Read under the same lock as the frame count, after at least two deliveries, so it names
      // the thread of the running stream.
      before = d.thread;
    }
    ASSERT_EQ(pgt->Load(0), S_OK);
    uint16_t speed = 9;
    ASSERT_EQ(h->get_Speed(&speed), S_OK);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(sim::Find("0-4002")->FpgaRegister(0x8000), sony::TrelkBLineLength(0, false, 1, false));
    int hue = -1, contrast = -1;
    ASSERT_EQ(h->get_Hue(&hue), S_OK);
    ASSERT_EQ(h->get_Contrast(&contrast), S_OK);
    EXPECT_EQ(hue, c.settings ? 50 : 0);
    EXPECT_EQ(contrast, c.settings ? 20 : 0);
    {
      std::unique_lock<std::mutex> lock(d.m);
      // Waiting for two more frames means that a single one already on its way during the load is
      // not enough.
      const int after = d.frames;
      ASSERT_TRUE(d.cv.wait_for(lock, 10s, [&] { return d.frames >= after + 2; })) << "the stream goes on";
      EXPECT_EQ(d.thread, before) << "the stream was restarted";
    }
    EXPECT_EQ(Vexolar_Stop(h), S_OK);
    Vexolar_Close(h);
  }
}

TEST_F(CameraGroups, SonyModelsFormatTheFpgaVersionRegister) {
  for (const char16_t* id : {u"0-4008", u"0-4002"}) {
    HVexolar h = Vexolar_Open(id);
    ASSERT_NE(h, nullptr);
    char version[16] = {};
    EXPECT_EQ(Vexolar_get_FpgaVersion(h, nullptr), E_POINTER);
    EXPECT_EQ(Vexolar_get_FpgaVersion(h, version), S_OK);
    // The high byte 0x01 and the low byte 0x02 are printed as plain numbers with a dot between
    // them, without padding zeros.
    EXPECT_STREQ(version, "1.2");  // the simulated register reads 0x0102
    Vexolar_Close(h);
  }
}

}  // namespace
