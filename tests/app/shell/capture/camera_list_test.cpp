// The application's device list: names of configured video devices, the
// filter it hands the engine, change detection, the menu's records, and the
// whole road through the real engine and the camera SDK's simulated cameras.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/services/camera_list.h"
#include "platform/framix/wide_text.h"

using framix::Utf8FromWide;
using framix::WideFromUtf8;

namespace {

// A device in plain UTF-8 strings. MakeList turns an absent name into a null pointer, which is not
// the same as an empty name.
struct FakeDevice {
  std::string id;
  std::optional<std::string> name;
  int32_t kind;
};

// Gives a malloc'd copy that includes the terminating zero, hence size + 1 units. The copies end
// up in the array that MakeList's second callback hands to framix_free_dsvi, so the allocation
// must suit that function.
char16_t* Dup(const std::string& s) {
  std::u16string w = WideFromUtf8(s);
  auto* p = static_cast<char16_t*>(std::malloc((w.size() + 1) * sizeof(char16_t)));
  std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return p;
}

// An engine whose device set the test changes, recording what it is asked.
class FakeEngine {
 public:
  std::vector<FakeDevice> devices;
  std::optional<std::string> lastFilter;
  int lastAstronomy = -1;
  int calls = 0;
  int frees = 0;

  // Both callbacks capture this, so the engine must stay in place and outlive the list. The tests
  // therefore declare the engine first and the list after it.
  CaptureDeviceList MakeList() {
    return CaptureDeviceList(
        [this](const char16_t* filter, int astronomy) -> CaptureDeviceEntry* {
          ++calls;
          // A null filter is recorded as nullopt, so a test can tell "no filter" from a filter
          // with empty text.
          lastFilter = filter ? std::optional<std::string>(Utf8FromWide(filter)) : std::nullopt;
          lastAstronomy = astronomy;
          if (devices.empty()) return nullptr;
          // One entry more than there are devices: calloc leaves its id null, and that marks the
          // end of the array.
          auto* arr = static_cast<CaptureDeviceEntry*>(std::calloc(devices.size() + 1, sizeof(CaptureDeviceEntry)));
          for (size_t i = 0; i < devices.size(); ++i) {
            arr[i].id = Dup(devices[i].id);
            arr[i].name = devices[i].name ? Dup(*devices[i].name) : nullptr;
            arr[i].kind = devices[i].kind;
          }
          return arr;
        },
        [this](CaptureDeviceEntry* arr) {
          ++frees;
          framix_free_dsvi(arr);
        });
  }
};

// Without a name argument the entry has no name at all, which differs from the empty name one test
// passes on purpose.
WdmCameraEntry Wdm(const std::string& pidvid, std::optional<std::string> name = std::nullopt, bool trigger = false,
                   bool stillmatch = false, bool fbs = false) {
  WdmCameraEntry e;
  e.pidvid = pidvid;
  e.name = std::move(name);
  e.trigger = trigger;
  e.stillmatch = stillmatch;
  e.fbs = fbs;
  return e;
}

// Reads the names in list order. A null name becomes "<null>", so it is never passed to
// Utf8FromWide.
std::vector<std::string> Names(const CaptureDeviceList& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.Count(); ++i) out.push_back(list.At(i)->name ? Utf8FromWide(list.At(i)->name) : "<null>");
  return out;
}

// Device paths with the pidvid text embedded in lower case. Table entries match when their pidvid
// occurs somewhere in the path, so this one matches both "vid_046d&pid_0825" and the shorter
// "vid_046d".
const std::string kUsbCam = "\\\\?\\usb#vid_046d&pid_0825&mi_00#1-1.4#video0\\global";
const std::string kOtherCam = "\\\\?\\usb#vid_1bcf&pid_2c99#2-3#video2\\global";

}  // namespace

// Each pidvid goes into its own parentheses, with a bar between entries and none after a single
// one. An entry's name has no part in the filter. The expected literal ends in two backslashes
// before "global", which a regular expression reads as one.
TEST(CameraListFilter, IsBuiltFromTheTableInOrder) {
  EXPECT_EQ(CaptureDeviceList::BuildDeviceFilter({}), u"");
  EXPECT_EQ(Utf8FromWide(CaptureDeviceList::BuildDeviceFilter({Wdm("vid_1&pid_2"), Wdm("vid_3&pid_4")})),
            "usb#(vid_1&pid_2)|(vid_3&pid_4).*\\\\global");
  EXPECT_EQ(Utf8FromWide(CaptureDeviceList::BuildDeviceFilter({Wdm("vid_046d&pid_0825", "Scope")})),
            "usb#(vid_046d&pid_0825).*\\\\global");
}

// The engine gets a filter only if the switch is on and the table has entries; otherwise it gets a
// null pointer.
TEST(CameraListFilter, IsHandedToTheEngineOnlyWhenOnAndConfigured) {
  struct Case {
    bool switchOn;
    std::vector<WdmCameraEntry> table;
    std::optional<std::string> filter;
  };
  const Case cases[] = {
      {true, {}, std::nullopt},
      {false, {}, std::nullopt},
      {false, {Wdm("vid_1&pid_2")}, std::nullopt},
      {true, {Wdm("vid_1&pid_2"), Wdm("vid_3&pid_4")}, "usb#(vid_1&pid_2)|(vid_3&pid_4).*\\\\global"},
  };
  for (const auto& c : cases) {
    // A new engine for each case, so a filter recorded by an earlier case cannot satisfy a later
    // one.
    FakeEngine engine;
    auto list = engine.MakeList();
    list.SetWdmCameras(c.table);
    list.SetDeviceFilterEnabled(c.switchOn);
    list.EnumerateCameras();
    EXPECT_EQ(engine.lastFilter, c.filter);
  }
  FakeEngine engine;
  auto list = engine.MakeList();
  EXPECT_TRUE(list.DeviceFilterEnabled());  // on at start
  list.SetAstronomyEdition(true);
  list.EnumerateCameras();
  // The field starts at -1, so 1 shows that the setting reached the engine.
  EXPECT_EQ(engine.lastAstronomy, 1);
}

// The first device matches entries two and three and takes the earlier, "Microscope Cam". The
// second matches only the empty-named entry, since the upper-case one differs in case, and stays
// "Other". The SDK and network ids contain a listed pidvid too, yet keep their names because of
// their kind.
TEST(CameraListNames, VideoDevicesTakeTheFirstNamedMatchingEntry) {
  FakeEngine engine;
  engine.devices = {
      {kUsbCam, "USB Camera", kCameraKindDirectShow},
      {kOtherCam, "Other", kCameraKindDirectShow},
      {"\\\\?\\v4l2#platform#video4\\global", "Virtual", kCameraKindDirectShow},
      {"0-6510 vid_046d&pid_0825", "VarnC", kCameraKindSdk},  // only video devices are renamed
      {"rtsp://cam vid_046d&pid_0825", "Door", kCameraKindNetwork},
  };
  auto list = engine.MakeList();
  list.SetWdmCameras({
      Wdm("vid_1bcf&pid_2c99", ""),                 // empty name: keeps the engine's name
      Wdm("vid_046d&pid_0825", "Microscope Cam"),
      Wdm("vid_046d", "Later entry"),                // the first match wins
      Wdm("VID_1BCF&PID_2C99", "Upper"),             // case counts
  });
  list.SetDeviceFilterEnabled(false);
  list.EnumerateCameras();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Microscope Cam", "Other", "Virtual", "VarnC", "Door"}));
  EXPECT_EQ(Utf8FromWide(list.At(0)->id), kUsbCam);
  EXPECT_EQ(list.At(3)->kind, kCameraKindSdk);
  // Devices() is itself closed by an entry with a null id, just past the last counted one.
  EXPECT_EQ(list.Devices()[list.Count()].id, nullptr);
  EXPECT_EQ(engine.frees, 1);  // the engine's array is given back
}

// EnumerateCameras reports whether the new list differs from the one left by the call before. Each
// step builds on the previous step, so they cannot be reordered.
TEST(CameraListChange, DetectsOrderNamesAndEmptiness) {
  FakeEngine engine;
  auto list = engine.MakeList();
  EXPECT_FALSE(list.EnumerateCameras());  // empty before, empty now
  // An empty list has no array at all, not an array holding only the end mark.
  EXPECT_EQ(list.Devices(), nullptr);

  engine.devices = {{"a", "A", 1}, {"b", "B", 3}};
  EXPECT_TRUE(list.EnumerateCameras());
  EXPECT_FALSE(list.EnumerateCameras());  // same devices, same order

  engine.devices = {{"b", "B", 3}, {"a", "A", 1}};
  EXPECT_TRUE(list.EnumerateCameras());  // another order is a change

  engine.devices = {{"b", "B", 3}, {"a", "A2", 1}};
  EXPECT_TRUE(list.EnumerateCameras());  // a renamed device

  // Only the kind of "a" differs here, 2 instead of 1.
  engine.devices = {{"b", "B", 3}, {"a", "A2", 2}};
  EXPECT_FALSE(list.EnumerateCameras());  // only ids and names count

  engine.devices.clear();
  EXPECT_TRUE(list.EnumerateCameras());  // the last device went away
  EXPECT_EQ(list.Count(), 0u);
}

// The first call is a change because the list goes from no devices to one. The second meets a null
// name on both sides and must neither read it nor report a change.
TEST(CameraListChange, NullNamesAreLeftOutOfTheComparison) {
  FakeEngine engine;
  auto list = engine.MakeList();
  engine.devices = {{"a", std::nullopt, 3}};
  EXPECT_TRUE(list.EnumerateCameras());
  EXPECT_EQ(list.At(0)->name, nullptr);
  EXPECT_FALSE(list.EnumerateCameras());
}

TEST(CameraListLookup, FirstEntryWhosePidvidOccursGivesTheOptions) {
  // The lookup needs only the configured table, so nothing is enumerated and no release callback
  // is given.
  CaptureDeviceList list([](const char16_t*, int) { return nullptr; }, nullptr);
  list.SetWdmCameras({Wdm("vid_046d&pid_0825", std::nullopt, true, false, true),  // unnamed entries count too
                      Wdm("vid_046d", "B", false, true, false)});
  struct Case {
    std::string path;
    int32_t trigger, stillmatch;
    uint8_t fbs;
  };
  // The first path contains both pidvids and takes the first entry's options, 1, 0, 1. With
  // pid_0999 only the shorter "vid_046d" occurs, giving 0, 1, 0. A path without a match gives
  // zeros.
  const Case cases[] = {
      {kUsbCam, 1, 0, 1},
      {"\\\\?\\usb#vid_046d&pid_0999#x#video1\\global", 0, 1, 0},
      {kOtherCam, 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Start values that no case expects, so a result left unwritten fails even where zeros are
    // due.
    int32_t t = -1, s = -1;
    uint8_t f = 9;
    list.LookupWdmCamera(WideFromUtf8(c.path), &t, &s, &f);
    EXPECT_EQ(t, c.trigger) << c.path;
    EXPECT_EQ(s, c.stillmatch) << c.path;
    EXPECT_EQ(f, c.fbs) << c.path;
  }
}

// A command's distance from kCameraListFirstCommand is the device's index. "Gate (!)" gets no
// record, being a network camera with the mark in its name, while "Flagged (!)" gets one because
// it is a DirectShow device. Offset 4 is past the four devices, and the last two commands lie
// outside the range.
TEST(CameraListMenu, RecordsForEntriesOnly) {
  FakeEngine engine;
  engine.devices = {{"cam0", "VarnC #1", kCameraKindSdk},
                    {"net1", "Gate (!)", kCameraKindNetwork},
                    {"net2", "Yard", kCameraKindNetwork},
                    {"dev3", "Flagged (!)", kCameraKindDirectShow}};
  auto list = engine.MakeList();
  list.EnumerateCameras();
  struct Case {
    int command;
    const char* id;  // null: no record
  };
  const Case cases[] = {{kCameraListFirstCommand, "cam0"},     {kCameraListFirstCommand + 1, nullptr},
                        {kCameraListFirstCommand + 2, "net2"}, {kCameraListFirstCommand + 3, "dev3"},
                        {kCameraListFirstCommand + 4, nullptr}, {kCameraListFirstCommand - 1, nullptr},
                        {kCameraListLastCommand + 1, nullptr}};
  for (const auto& c : cases) {
    CaptureDeviceEntry* r = list.MakeMenuRecord(c.command);
    if (!c.id) {
      EXPECT_EQ(r, nullptr) << c.command;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.command;
    EXPECT_EQ(Utf8FromWide(r->id), c.id);
    EXPECT_NE(r->id, list.At(static_cast<size_t>(c.command - kCameraListFirstCommand))->id);  // a copy
    // The record belongs to the caller and is released separately from the list; null is accepted
    // as well.
    FreeCaptureDeviceRecord(r);
  }
  FreeCaptureDeviceRecord(nullptr);
}

// The real engine with the camera SDK loaded from the test's folder.
TEST(CameraListEngine, SimulatedCamerasAppearWithTheSdkNumbering) {
  ::setenv("VEXOLAR_SIM", "6510,6510", 1);
  // Shuts the engine down before starting it, so the run does not depend on what an earlier test
  // left behind.
  framix_fini();
  ASSERT_EQ(framix_init(kFramixCurrentUser, "Nambrix", "CameraListTest", "libvexolar.so", "libjorvane.so", 1128, 1131,
                        1126, 1127, 2124, 1, 0, 0, 1164, 0),
            S_OK);
  CaptureDeviceList list;
  list.SetWdmCameras({Wdm("vid_046d&pid_0825", "Microscope Cam")});
  EXPECT_TRUE(list.EnumerateCameras());
  std::vector<std::string> sdk;
  // Only SDK cameras are collected, as the machine's own video devices may be listed too.
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list.At(i)->kind == kCameraKindSdk) sdk.push_back(Utf8FromWide(list.At(i)->name));
  }
  EXPECT_EQ(sdk, (std::vector<std::string>{"VarnC #1", "VarnC #2"}));
  EXPECT_FALSE(list.EnumerateCameras());

  ::setenv("VEXOLAR_SIM", "6510", 1);  // one camera unplugged
  // Two things differ now: there is one camera fewer, and the remaining one loses its number,
  // "VarnC #1" becoming "VarnC".
  EXPECT_TRUE(list.EnumerateCameras());
  ASSERT_GE(list.Count(), 1u);
  EXPECT_EQ(Utf8FromWide(list.At(0)->name), "VarnC");
  framix_fini();
  ::unsetenv("VEXOLAR_SIM");
}
