// The capture engine's device list and overlay store.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "include/vexolar.h"
#include "platform/framix/device_list.h"
#include "platform/framix/framix.h"
#include "platform/framix/marker_store.h"
#include "platform/framix/wide_text.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using framix::DeviceRecord;
using framix::Utf8FromWide;
using framix::WideFromUtf8;

namespace {

// Checks how the capture engine lists and opens cameras, filters them by id, converts texts and
// keeps its overlay settings. Enumerate copies the engine's array into plain records, which the
// camera tests then sort by kind. Engine tests work on state shared by the whole process, so
// framix_init must be paired with framix_fini, and simulated cameras come from the VEXOLAR_SIM
// variable. Video devices are read from a made-up device tree instead of the machine's own, and
// the overlay tests close and reopen the store to imitate a restart. The last test loads the built
// library and looks up its exports.
struct Listed {
  std::string id, name;
  int kind;
};

// Copies the texts and frees the array before returning, so callers need not release anything. A
// null array is a valid answer, but only together with a count of 0.
std::vector<Listed> Enumerate(const char16_t* filter = nullptr) {
  // Starts at -1 so that a call which never sets the count fails the checks below.
  int count = -1;
  CaptureDeviceEntry* arr = framix_enum_device(filter, 0, &count);
  std::vector<Listed> out;
  if (!arr) {
    EXPECT_EQ(count, 0);
    return out;
  }
  // The array ends at the first entry with a null id; the count is then compared with the entries
  // walked, so the two ways of finding the end must agree.
  for (CaptureDeviceEntry* e = arr; e->id; ++e) {
    out.push_back({Utf8FromWide(e->id), e->name ? Utf8FromWide(e->name) : "", e->kind});
  }
  EXPECT_EQ(count, static_cast<int>(out.size()));
  framix_free_dsvi(arr);
  return out;
}

std::vector<Listed> OfKind(const std::vector<Listed>& all, int kind) {
  std::vector<Listed> out;
  for (const auto& d : all) {
    if (d.kind == kind) out.push_back(d);
  }
  return out;
}

// The tests vary only the SDK file names and the network and astronomy switches; the remaining
// arguments stay fixed.
HRESULT Init(const char* cameraSdk, const char* networkSdk = nullptr, int network = 0, int astronomy = 0) {
  return framix_init(kFramixCurrentUser, "Nambrix", "CorvaluxTest", cameraSdk, networkSdk, 1128, 1131, 1126, 1127,
                     2124, network, astronomy, 0, 1164, 0);
}

class FramixEngine : public ::testing::Test {
 protected:
  // Also closes an engine that an earlier test left running, since framix_init refuses to run
  // twice.
  void SetUp() override { framix_fini(); }
  void TearDown() override {
    framix_fini();
    ::unsetenv("VEXOLAR_SIM");
  }
};

}  // namespace

// --- SDK cameras --------------------------------------------------------------

TEST_F(FramixEngine, ListsSimulatedCamerasWithTheSdkNames) {
  ::setenv("VEXOLAR_SIM", "6510,6510,4008", 1);
  ASSERT_EQ(Init("libvexolar.so"), S_OK);
  auto all = Enumerate();
  auto sdk = OfKind(all, kCameraKindSdk);
  ASSERT_EQ(sdk.size(), 3u);
  // The maker's cameras come first, in the SDK's order and with its names.
  for (size_t i = 0; i < sdk.size(); ++i) EXPECT_EQ(all[i].kind, kCameraKindSdk);
  // Two cameras of one model are told apart by #1 and #2, while the single camera of the other
  // model keeps its plain name.
  std::map<std::string, int> names;
  for (const auto& d : sdk) ++names[d.name];
  EXPECT_EQ(names["VarnC #1"], 1);
  EXPECT_EQ(names["VarnC #2"], 1);
  EXPECT_EQ(names["TrelkA"], 1);
  // Equal models still need different ids, or the second could not be picked from the list.
  EXPECT_NE(sdk[0].id, sdk[1].id);
  EXPECT_FALSE(sdk[0].id.empty());
}

TEST_F(FramixEngine, SdkCamerasFollowTheAttachedSet) {
  ::setenv("VEXOLAR_SIM", "4008", 1);
  ASSERT_EQ(Init("libvexolar.so"), S_OK);
  auto one = OfKind(Enumerate(), kCameraKindSdk);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "TrelkA");
  ::setenv("VEXOLAR_SIM", "", 1);
  // The engine was not restarted after the variable changed, so the list must be made anew for
  // each call and not kept from framix_init.
  EXPECT_TRUE(OfKind(Enumerate(), kCameraKindSdk).empty());
}

TEST_F(FramixEngine, NoSdkCamerasWithoutAUsableLibrary) {
  ::setenv("VEXOLAR_SIM", "4008", 1);
  // Before the engine starts, and with names that are not bare file names or
  // do not exist, the SDK is not loaded and none of its cameras is listed.
  EXPECT_TRUE(OfKind(Enumerate(), kCameraKindSdk).empty());
  auto exeDir = fs::canonical("/proc/self/exe").parent_path();
  // An absolute path to the same file name that other tests load without a folder, so it is the
  // path form that is put to the test.
  std::string absolute = (exeDir / "libvexolar.so").string();
  for (const char* name : {absolute.c_str(), "../bin/libvexolar.so", "", "..", "libnothere.so"}) {
    SCOPED_TRACE(name);
    // A library that cannot be used does not make framix_init fail; the engine starts and simply
    // has no SDK cameras to list.
    ASSERT_EQ(Init(name), S_OK);
    EXPECT_TRUE(OfKind(Enumerate(), kCameraKindSdk).empty());
    // Each pass needs its own shutdown, because the next framix_init would otherwise return
    // E_UNEXPECTED.
    framix_fini();
  }
}

// The first SDK camera of the list opened and started as the live window
// does, for as long as it lives.
class StartedSdkCamera {
 public:
  // A failure at any step leaves camera_ null and is not reported here, so users must test the
  // object before they call through it.
  StartedSdkCamera() {
    int count = 0;
    CaptureDeviceEntry* arr = framix_enum_device(nullptr, 0, &count);
    for (CaptureDeviceEntry* e = arr; e && e->id; ++e) {
      if (e->kind != kCameraKindSdk) continue;
      // The entry belongs to the array, so the camera is opened before the array is freed below.
      handle_ = framix_device(11, 12, e, nullptr, nullptr, nullptr);
      break;
    }
    framix_free_dsvi(arr);
    // The camera interface is asked for only once the session has started; a failed start leaves
    // it null.
    if (handle_ && SUCCEEDED(framix_start(handle_, 11, 2125, 0, 0)))
      camera_ = static_cast<IVexolar*>(framix_get_interface(handle_, nullptr));
  }
  ~StartedSdkCamera() {
    // The handle is stopped even when the start failed, since it was opened all the same.
    if (handle_) framix_stop(handle_);
  }
  // A copy would stop the same handle a second time.
  StartedSdkCamera(const StartedSdkCamera&) = delete;
  StartedSdkCamera& operator=(const StartedSdkCamera&) = delete;

  IVexolar* operator->() const { return camera_; }
  explicit operator bool() const { return camera_ != nullptr; }
  // The camera's parameter groups (released by the caller).
  IVexolarPgt* Groups() const {
    // A successful QueryInterface hands over a reference of its own, which is why each caller must
    // call Release.
    void* p = nullptr;
    return camera_ && SUCCEEDED(camera_->QueryInterface(IID_IVexolarPgt, &p)) ? static_cast<IVexolarPgt*>(p)
                                                                               : nullptr;
  }

 private:
  FramixHandle handle_ = 0;
  IVexolar* camera_ = nullptr;
};

// Each edition opens SDK cameras with their settings store and in the white
// balance its side bar offers: the astronomy edition's panel moves red,
// green and blue gains, the microscopy edition's colour temperature and
// tint. Each mode keeps its own settings and parameter groups. The engine
// used to open every camera for temperature and tint, and the astronomy
// edition's gain panel got E_NOTIMPL for every call it made.
TEST_F(FramixEngine, EachEditionOpensSdkCamerasInTheWhiteBalanceOfItsSideBar) {
  ::setenv("VEXOLAR_SIM", "6510", 1);
  // Two different sets of gains: the first is saved as a group, the second is what the camera is
  // left with. The last block can therefore tell the restored settings from the loaded group.
  int night[3] = {40, 0, -30}, later[3] = {10, 20, 30};
  char16_t product[32] = {};
  {
    SCOPED_TRACE("astronomy");
    ASSERT_EQ(Init("libvexolar.so", nullptr, 0, 1), S_OK);
    // The camera lives only inside this block, so it is stopped before framix_fini closes the
    // engine. The blocks below rely on the same order.
    StartedSdkCamera camera;
    ASSERT_TRUE(camera);
    int gains[3] = {1, 1, 1}, temp = 0, tint = 0;
    ASSERT_EQ(camera->get_WhiteBalanceGain(gains), S_OK);
    EXPECT_EQ(camera->get_TempTint(&temp, &tint), E_NOTIMPL);
    IVexolarPgt* groups = camera.Groups();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->get_Product(product), S_OK);
    EXPECT_EQ(std::u16string(product), u"VarnC@WBRGB");
    ASSERT_EQ(camera->put_WhiteBalanceGain(night), S_OK);
    // The group is saved between the two gain changes, so it holds 40, 0, -30 while the camera
    // goes on to 10, 20, 30.
    EXPECT_EQ(groups->Save(u"Night"), 0);
    ASSERT_EQ(camera->put_WhiteBalanceGain(later), S_OK);
    groups->Release();
  }
  // Shutting the engine down and starting it again forces the next camera to take its settings
  // from the store.
  framix_fini();
  {
    SCOPED_TRACE("microscopy");
    ASSERT_EQ(Init("libvexolar.so", nullptr, 0, 0), S_OK);
    StartedSdkCamera camera;
    ASSERT_TRUE(camera);
    int gains[3] = {}, temp = 0, tint = 0;
    EXPECT_EQ(camera->get_WhiteBalanceGain(gains), E_NOTIMPL);
    ASSERT_EQ(camera->put_TempTint(4200, 1500), S_OK);
    ASSERT_EQ(camera->get_TempTint(&temp, &tint), S_OK);
    EXPECT_EQ(temp, 4200);
    IVexolarPgt* groups = camera.Groups();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->get_Product(product), S_OK);
    EXPECT_EQ(std::u16string(product), u"VarnC") << "kept with its settings, by temperature and tint";
    EXPECT_EQ(groups->get_Count(), 0) << "the gain groups are not this mode's";
    groups->Release();
  }
  framix_fini();
  {
    SCOPED_TRACE("astronomy after a restart");
    ASSERT_EQ(Init("libvexolar.so", nullptr, 0, 1), S_OK);
    StartedSdkCamera camera;
    ASSERT_TRUE(camera);
    int gains[3] = {};
    ASSERT_EQ(camera->get_WhiteBalanceGain(gains), S_OK);
    EXPECT_EQ(std::vector<int>(gains, gains + 3), std::vector<int>(later, later + 3)) << "the gains it was left with";
    IVexolarPgt* groups = camera.Groups();
    ASSERT_NE(groups, nullptr);
    // Still exactly one group: the microscopy run in between neither removed it nor added one of
    // its own.
    ASSERT_EQ(groups->get_Count(), 1);
    ParameterGroupRecord group{};
    ASSERT_EQ(groups->get_Group(0, &group), S_OK);
    EXPECT_EQ(std::u16string(group.name), u"Night");
    // Loading the group changes the camera itself, so the gains read next go from 10, 20, 30 back
    // to 40, 0, -30.
    EXPECT_EQ(groups->Load(0), S_OK);
    groups->Release();
    ASSERT_EQ(camera->get_WhiteBalanceGain(gains), S_OK);
    EXPECT_EQ(std::vector<int>(gains, gains + 3), std::vector<int>(night, night + 3)) << "the group's gains";
  }
}

TEST_F(FramixEngine, InitChecksItsArgumentsAndRunsOnce) {
  // A root other than the accepted one is an invalid argument, while a nonzero last argument is
  // answered as not implemented.
  EXPECT_EQ(framix_init(0, "a", "b", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(framix_init(kFramixCurrentUser, "a", "b", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), E_NOTIMPL);
  ASSERT_EQ(Init(nullptr), S_OK);
  // A second start without a shutdown is refused; after framix_fini the engine can be started
  // again, as the last line shows.
  EXPECT_EQ(Init(nullptr), E_UNEXPECTED);
  framix_fini();
  framix_fini();  // twice is harmless
  EXPECT_EQ(Init(nullptr), S_OK);
}

TEST_F(FramixEngine, NetworkSdkWithoutCamerasListsNone) {
  ASSERT_EQ(Init(nullptr, "libjorvane.so", 1), S_OK);
  EXPECT_TRUE(OfKind(Enumerate(), kCameraKindNetwork).empty());
}

TEST(FramixDeviceArray, EmptyListGivesNullAndFreeingNullIsFine) {
  // An empty list is a null pointer and not an array holding just the end marker, which is why
  // Enumerate handles null separately.
  EXPECT_EQ(framix::MakeDeviceArray({}), nullptr);
  framix_free_dsvi(nullptr);
}

TEST(FramixDeviceArray, CopiesEveryRecordAndEndsWithANullId) {
  // Two records make three entries. The second has an empty name, which must arrive as an empty
  // text, because null is kept for the end marker.
  std::vector<DeviceRecord> recs = {{u"a", u"Alpha", 1}, {u"b", u"", 3}};
  CaptureDeviceEntry* arr = framix::MakeDeviceArray(recs);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(std::u16string(arr[0].id), u"a");
  EXPECT_EQ(std::u16string(arr[0].name), u"Alpha");
  EXPECT_EQ(arr[0].kind, 1);
  EXPECT_EQ(std::u16string(arr[1].name), u"");
  EXPECT_EQ(arr[1].kind, 3);
  EXPECT_EQ(arr[2].id, nullptr);
  EXPECT_EQ(arr[2].name, nullptr);
  framix_free_dsvi(arr);
}

TEST(FramixSdkList, FieldsWithoutTerminatorAreCutAtTheirSize) {
  // Plays the SDK's part: one entry filled to the brim without a terminating zero, one without an
  // id, and a count far beyond the array. The reader has to limit both the text length and the
  // count by itself.
  static auto fill = [](CameraEnumEntry* e) -> unsigned {
    for (auto& c : e[0].displayName) c = u'N';
    for (auto& c : e[0].id) c = u'7';
    e[1].id[0] = 0;  // an entry without id is skipped
    return 1000;     // more than the array holds
  };
  // The plus sign turns the lambda into the plain function pointer that the SDK export would be.
  auto list = framix::ListSdkCameras(+fill);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name.size(), 64u);
  EXPECT_EQ(list[0].id.size(), 64u);
  EXPECT_TRUE(framix::ListSdkCameras(nullptr).empty());
}

// --- Video devices --------------------------------------------------------------

namespace {

// A fake /dev and /sys: nodes are empty files; the caps come from a table.
class FakeVideoSystem {
 public:
  FakeVideoSystem() : root_(cxtest::MakeScratchDir("v4l2")) {
    fs::create_directories(root_ / "dev");
    fs::create_directories(root_ / "sys/class/video4linux");
    fs::create_directories(root_ / "sys/devices");
  }
  // The capabilities are stored under the node's full path, the same text that the query in Env
  // looks up.
  void AddNode(const std::string& node, framix::VideoCaps caps) {
    cxtest::WriteFile(root_ / "dev" / node, "");
    caps_[(root_ / "dev" / node).string()] = caps;
    fs::create_directories(root_ / "sys/class/video4linux" / node);
  }
  // Makes the node's device link point at an interface of a USB device.
  void AttachUsb(const std::string& node, const std::string& port, const std::string& vid, const std::string& pid,
                 const std::string& iface = "00") {
    // Port 1-1.4 becomes the device folder 1-1.4 with the interface folder 1-1.4:1.0 inside it.
    // The ids lie in the outer folder and the interface number in the inner one, so a reader has
    // to climb one level from the link.
    fs::path dev = root_ / "sys/devices/pci0000:00/usb1" / port;
    fs::path intf = dev / (port + ":1.0");
    fs::create_directories(intf);
    cxtest::WriteFile(dev / "idVendor", vid + "\n");
    cxtest::WriteFile(dev / "idProduct", pid + "\n");
    // An empty interface number leaves the file out altogether, which stands for a device that
    // does not tell it.
    if (!iface.empty()) cxtest::WriteFile(intf / "bInterfaceNumber", iface + "\n");
    // AddNode must have run for this node first, as it makes the folder that the link is placed
    // in.
    fs::create_symlink(intf, root_ / "sys/class/video4linux" / node / "device");
  }
  framix::VideoScanEnv Env() const {
    framix::VideoScanEnv env;
    env.devDir = root_ / "dev";
    env.sysRoot = root_ / "sys";
    // The query keeps its own copy of the table, so nodes added after Env was called are unknown
    // to it.
    auto caps = caps_;
    env.query = [caps](const fs::path& p) -> std::optional<framix::VideoCaps> {
      auto it = caps.find(p.string());
      if (it == caps.end()) return std::nullopt;
      return it->second;
    };
    return env;
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
  std::map<std::string, framix::VideoCaps> caps_;
};

// Capture and Metadata report the same capabilities for the device as a whole, with the capture
// bit set in both. Only the last field, the node's own capabilities, tells them apart.
framix::VideoCaps Capture(const std::string& card, const std::string& bus = "usb-0000:00:14.0-1") {
  return {"uvcvideo", card, bus, 0x84A00001u | 0x80000000u, 0x04200001u};  // device caps: video capture
}
framix::VideoCaps Metadata(const std::string& card) {
  return {"uvcvideo", card, "usb-0000:00:14.0-1", 0x84A00001u | 0x80000000u, 0x04A00000u};  // meta capture only
}

}  // namespace

TEST(FramixVideo, ListsCaptureNodesInNumberOrderWithUsbIds) {
  FakeVideoSystem sys;
  // Added out of order on purpose. Sorted as text, video10 would come before video2; the expected
  // order is 0, 2, 10.
  sys.AddNode("video10", Capture("Tenth"));
  sys.AddNode("video2", Capture("Second", "platform:vivid-000"));
  sys.AddNode("video0", Capture("HD Webcam"));
  // Shares its card name with video0 but carries metadata only, so it must not appear as a second
  // camera.
  sys.AddNode("video1", Metadata("HD Webcam"));
  sys.AttachUsb("video0", "1-1.4", "046d", "0825");
  // Upper-case ids come out in lower case, and without an interface number the mi_ part is left
  // out of the device id.
  sys.AttachUsb("video10", "2-3", "1BCF", "2C99", "");
  cxtest::WriteFile(sys.Root() / "dev/videoX", "");  // not a video node name
  auto list = framix::ListVideoDevices(sys.Env());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Utf8FromWide(list[0].id), "\\\\?\\usb#vid_046d&pid_0825&mi_00#1-1.4#video0\\global");
  EXPECT_EQ(Utf8FromWide(list[0].name), "HD Webcam");
  EXPECT_EQ(list[0].kind, kCameraKindDirectShow);
  // This node has no USB link, so its id is built from the bus text instead of vendor and product.
  EXPECT_EQ(Utf8FromWide(list[1].id), "\\\\?\\v4l2#platform:vivid-000#video2\\global");
  EXPECT_EQ(Utf8FromWide(list[2].id), "\\\\?\\usb#vid_1bcf&pid_2c99#2-3#video10\\global");
  EXPECT_EQ(Utf8FromWide(list[2].name), "Tenth");
}

TEST(FramixVideo, NodeWithoutCardIsNamedAfterItself) {
  FakeVideoSystem sys;
  sys.AddNode("video4", Capture(""));
  auto list = framix::ListVideoDevices(sys.Env());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Utf8FromWide(list[0].name), "video4");
}

TEST(FramixVideo, UsbIdsRefuseMalformedOrEscapingSysfs) {
  struct Case {
    const char* what;
    std::string vid, pid;
    bool expectIds;
  };
  // An id must be exactly four hexadecimal digits: one digit more, a letter outside the range or
  // an empty file gives no ids at all, even though the product id is good.
  const Case cases[] = {
      {"good", "0547", "6510", true},
      {"not hex", "zz47", "6510", false},
      {"too long", "05470", "6510", false},
      {"empty", "", "6510", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeVideoSystem sys;
    sys.AddNode("video0", Capture("x"));
    sys.AttachUsb("video0", "1-2", c.vid, c.pid);
    auto ids = framix::ReadUsbIds(sys.Root() / "sys", "video0");
    EXPECT_EQ(ids.has_value(), c.expectIds);
    if (ids) {
      EXPECT_EQ(ids->vendor, 0x0547);
      EXPECT_EQ(ids->product, 0x6510);
      EXPECT_EQ(ids->interfaceNumber, 0);
      EXPECT_EQ(ids->port, "1-2");
    }
  }
  FakeVideoSystem sys;
  // A device link that leaves sysfs is not followed.
  fs::path outside = cxtest::MakeScratchDir("outside");
  // The ids outside are well formed, so only their place can be the reason for the refusal.
  cxtest::WriteFile(outside / "idVendor", "0547\n");
  cxtest::WriteFile(outside / "idProduct", "6510\n");
  sys.AddNode("video0", Capture("x"));
  fs::create_symlink(outside, sys.Root() / "sys/class/video4linux/video0/device");
  EXPECT_FALSE(framix::ReadUsbIds(sys.Root() / "sys", "video0"));
  EXPECT_FALSE(framix::ReadUsbIds(sys.Root() / "sys", "video1"));       // no such node
  EXPECT_FALSE(framix::ReadUsbIds(sys.Root() / "sys", "../../video0"));  // not a node name
}

TEST(FramixVideo, IdsNameOnlyVideoNodes) {
  // The refused ids fail in different ways: a node part that is a path or another device's name, a
  // missing ending, a bare device path, a foreign prefix and an empty text.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"\\\\?\\usb#vid_046d&pid_0825&mi_00#1-1.4#video0\\global", "video0"},
      {"\\\\?\\v4l2#platform:vivid-000#video12\\global", "video12"},
      {"\\\\?\\usb#vid_046d&pid_0825#1-1#../../etc/passwd\\global", std::nullopt},
      {"\\\\?\\usb#vid_046d&pid_0825#1-1#sda\\global", std::nullopt},
      {"\\\\?\\usb#vid_046d&pid_0825#1-1#video0", std::nullopt},
      {"/dev/video0", std::nullopt},
      {"\\\\?\\hid#vid_046d#video0\\global", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, node] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(framix::VideoNodeFromId(WideFromUtf8(id)), node);
  }
  // What the engine makes, it reads back, whatever the bus text held.
  framix::VideoCaps odd{"drv", "card", "a#b\\c/d e", 0, 0};
  // The hash sign and the backslash separate the parts of an id, so bus text containing them must
  // not shift the place where the node name is looked for.
  EXPECT_EQ(framix::VideoNodeFromId(framix::MakeVideoDeviceId(std::nullopt, odd, "video7")), "video7");
}

TEST(FramixVideo, CaptureCapabilityTakesTheNodesOwnCaps) {
  struct Case {
    uint32_t caps, deviceCaps;
    bool capture;
  };
  // When the top bit of the first value is set, the second value alone decides; otherwise the
  // first one does. The third case shows the difference: 0x80000001 has the capture bit, yet the
  // node's 0x00800000 has not, so it is no camera.
  const Case cases[] = {
      {0x00000001u, 0, true},                  // old driver: only the device's caps
      {0x80000001u, 0x00000001u, true},        // node caps say capture
      {0x80000001u, 0x00800000u, false},       // node is metadata only
      {0x80001000u, 0x00001000u, true},        // multi-planar capture
      {0x00000002u, 0, false},                 // output device
  };
  for (const auto& c : cases) {
    framix::VideoCaps caps{"", "", "", c.caps, c.deviceCaps};
    EXPECT_EQ(framix::IsVideoCapture(caps), c.capture) << std::hex << c.caps << " " << c.deviceCaps;
  }
}

TEST(FramixVideo, QueryRefusesWhatIsNoVideoDevice) {
  // An ordinary file with a fitting name: the name alone must not make it a video device.
  fs::path file = cxtest::MakeScratchDir("q") / "video0";
  cxtest::WriteFile(file, "x");
  EXPECT_FALSE(framix::QueryVideoCaps(file));
  // A real character device, but one that does not answer as a video device.
  EXPECT_FALSE(framix::QueryVideoCaps("/dev/null"));
  EXPECT_FALSE(framix::QueryVideoCaps("/nonexistent/video0"));
}

// --- Filter ---------------------------------------------------------------------

TEST(FramixFilter, MatchesConfiguredDevicesOnly) {
  // The filter text the application builds for two configured cameras.
  framix::DeviceFilter f(u"usb#(vid_046d&pid_0825)|(vid_1bcf&pid_2c99).*\\\\global");
  ASSERT_TRUE(f.Valid());
  // The ids begin with a prefix that the filter text does not mention, so a match inside the id
  // has to count. The fourth id differs from a configured camera in the last digit only and must
  // fail.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"\\\\?\\usb#vid_046d&pid_0825&mi_00#1-1.4#video0\\global", true},
      {u"\\\\?\\usb#vid_1bcf&pid_2c99#2-3#video10\\global", true},
      {u"\\\\?\\USB#VID_046D&PID_0825&MI_00#1-1.4#video0\\global", true},  // case does not matter
      {u"\\\\?\\usb#vid_046d&pid_0826#1-1#video1\\global", false},
      {u"\\\\?\\v4l2#platform:vivid-000#video2\\global", false},
  };
  for (const auto& [id, match] : cases) EXPECT_EQ(f.Matches(id), match) << Utf8FromWide(id);
}

TEST(FramixFilter, EmptyLetsAllThroughAndBrokenLetsNone) {
  framix::DeviceFilter none(u"");
  EXPECT_TRUE(none.Matches(u"anything"));
  // The parenthesis is never closed. The id tested below is the very same text, so a broken filter
  // must not fall back to comparing plain text either.
  framix::DeviceFilter broken(u"usb#(vid_1&pid_2");
  EXPECT_FALSE(broken.Valid());
  EXPECT_FALSE(broken.Matches(u"usb#(vid_1&pid_2"));
}

// --- Wide texts -------------------------------------------------------------------

TEST(FramixWideText, RoundTripsAndReplacesMalformedInput) {
  const std::string good[] = {"", "abc", "Kamera ÄÖÜ", "显微镜", "\xF0\x9F\x93\xB7 cam"};
  for (const auto& s : good) EXPECT_EQ(Utf8FromWide(WideFromUtf8(s)), s);
  // Four bytes of UTF-8 become two 16-bit units, because the character lies beyond the range of a
  // single one.
  EXPECT_EQ(WideFromUtf8("\xF0\x9F\x93\xB7").size(), 2u);  // a surrogate pair
  // Each bad byte gets its own replacement character instead of one for the whole sequence: two
  // bytes here give two, and the three bytes below give three.
  EXPECT_EQ(WideFromUtf8("a\xC0\x80z"), u"a\uFFFD\uFFFDz");  // overlong NUL
  EXPECT_EQ(WideFromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(WideFromUtf8("\xE6\x98"), u"\uFFFD\uFFFD");  // cut short
  // Half a surrogate pair has no UTF-8 form, so it becomes the replacement character, written as
  // these three bytes.
  EXPECT_EQ(Utf8FromWide(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// --- Overlay store ------------------------------------------------------------------

class MarkerStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes what an earlier test or run stored, so that each test begins with an empty store.
    reg::Key::DeleteTree(kKey);
    // Opening an empty store and closing it again leaves the built-in
    // defaults in memory, whatever an earlier test set.
    Open();
    marker_fini();
  }
  void TearDown() override { marker_fini(); }
  // Must match the names given to marker_init in Open; otherwise the tests would clear and inspect
  // a different key from the one the store uses.
  static constexpr const char* kKey = "Software\\Nambrix\\MarkerTest\\marker";
  static int Open() { return marker_init(kFramixCurrentUser, "Nambrix", "MarkerTest"); }
};

TEST_F(MarkerStore, ValuesSurviveARestart) {
  ASSERT_EQ(Open(), 1);
  // The fields hold different values, one of them negative, so that two fields swapped on the way
  // through the store would show in the comparison.
  MarkerGeoRecord geo{5, 0x123456, 1, 11, 12, 13, 14, -7, 8, 45000};
  MarkerTxtRecord txt{4, 3, 2, 1, 1, 0, 0x00FF00, 2, 0x0000FF, 1, 0xABCDEF};
  marker_set_markergeo(&geo);
  marker_set_markertxt(&txt);
  marker_set_captureafter(1);
  marker_fini();
  ASSERT_EQ(Open(), 1);
  MarkerGeoRecord g = marker_get_markergeo();
  MarkerTxtRecord t = marker_get_markertxt();
  EXPECT_EQ(std::memcmp(&g, &geo, sizeof g), 0);
  EXPECT_EQ(std::memcmp(&t, &txt, sizeof t), 0);
  EXPECT_EQ(marker_get_captureafter(), 1);
}

TEST_F(MarkerStore, ReadsBackWhatWasLastSetEvenWhenClosed) {
  // SetUp ended by closing the store, so this and the calls that follow work on the values in
  // memory.
  MarkerGeoRecord def = marker_get_markergeo();
  MarkerGeoRecord builtIn = framix::DefaultMarkerGeo();
  EXPECT_EQ(std::memcmp(&def, &builtIn, sizeof def), 0);
  MarkerGeoRecord geo = def;
  geo.type = 3;
  marker_set_markergeo(&geo);
  EXPECT_EQ(marker_get_markergeo().type, 3);
  // A null record leaves the earlier value in place instead of resetting it to the defaults.
  marker_set_markergeo(nullptr);  // ignored
  EXPECT_EQ(marker_get_markergeo().type, 3);
  EXPECT_FALSE(reg::Key::Exists(kKey));  // nothing written while closed
}

TEST_F(MarkerStore, DamagedValuesFallBackOrAreBroughtIntoRange) {
  auto key = reg::Key::Create(kKey);
  ASSERT_TRUE(key);
  // Ten bytes are too few for a whole record, so none of them are used and the built-in record
  // takes their place.
  uint8_t shortBlob[10] = {};
  key->SetBinary("markergeo", shortBlob, sizeof shortBlob);
  // This record has the right size, so it is accepted and corrected field by field: position 99
  // becomes 4, font size -3 becomes 0, dateTime 7 becomes 3 and showClarity 5 becomes 1. The
  // colour 0xFF00FF00 loses its top byte.
  MarkerTxtRecord wild{};
  wild.position = 99;
  wild.fontSize = -3;
  wild.dateTime = 7;
  wild.showClarity = 5;
  wild.dateColour = 0xFF00FF00;
  key->SetBinary("markertxt", &wild, sizeof wild);
  // A text where a number is expected counts as no value, and the setting reads as 0.
  key->SetString("captureafter", "yes");
  // The store is opened only after the damaged values have been written, so that loading them is
  // what gets tested.
  ASSERT_EQ(Open(), 1);
  MarkerGeoRecord g = marker_get_markergeo();
  MarkerGeoRecord builtIn = framix::DefaultMarkerGeo();
  EXPECT_EQ(std::memcmp(&g, &builtIn, sizeof g), 0);
  MarkerTxtRecord t = marker_get_markertxt();
  EXPECT_EQ(t.position, 4);
  EXPECT_EQ(t.fontSize, 0);
  EXPECT_EQ(t.dateTime, 3);
  EXPECT_EQ(t.showClarity, 1);
  EXPECT_EQ(t.dateColour, 0x00FF00u);
  EXPECT_EQ(marker_get_captureafter(), 0);
}

TEST_F(MarkerStore, RefusesOtherRootsAndUnsafeNames) {
  // marker_init reports refusal with 0 and success with 1, unlike framix_init, which returns an
  // HRESULT.
  EXPECT_EQ(marker_init(0x80000002u, "Nambrix", "MarkerTest"), 0);
  EXPECT_EQ(marker_init(kFramixCurrentUser, "", "MarkerTest"), 0);
  EXPECT_EQ(marker_init(kFramixCurrentUser, "Nambrix", nullptr), 0);
  // A backslash separates the levels of a key path, so a name containing one would move the
  // settings to another place.
  EXPECT_EQ(marker_init(kFramixCurrentUser, "Nam\\brix", "MarkerTest"), 0);
}

// --- The shared library ------------------------------------------------------------

TEST(FramixLibrary, ExportsTheInterfaceOnly) {
  // The library is looked for beside the running test program, so the result does not depend on
  // the current folder.
  fs::path lib = fs::canonical("/proc/self/exe").parent_path() / "libframix.so";
  // Loaded with local visibility, so its symbols do not become available to libraries loaded
  // later.
  void* module = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  // The names are looked up as plain text, so an export that lost its C linkage would be missing
  // here even though it still compiles.
  for (const char* name : {"framix_init", "framix_fini", "framix_enum_device", "framix_free_dsvi", "marker_init",
                           "marker_fini", "marker_get_markergeo", "marker_set_markergeo", "marker_get_markertxt",
                           "marker_set_markertxt", "marker_get_captureafter", "marker_set_captureafter"}) {
    EXPECT_NE(::dlsym(module, name), nullptr) << name;
  }
  // The settings store inside is the library's own, not shared with the program.
  EXPECT_EQ(::dlsym(module, "_ZN3reg9StoreRootB5cxx11Ev"), nullptr);  // reg::StoreRoot
  ::dlclose(module);
}
