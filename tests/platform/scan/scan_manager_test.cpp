// The scan manager against SANE's test backend, with a private SANE
// configuration that lists only that backend (no real scanner, no network).
#include "platform/scan/scan_manager.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/scan/sane_library.h"
#include "platform/scan/sane_thread.h"
#include "platform/scan/scan_settings.h"
#include "platform/win/dib.h"
#include "support/test_env.h"

namespace {

using namespace scan;

constexpr uint32_t kNotice = 0x8401;

// A scan of many seconds: the test backend waits 0.2 s after each 64 KiB it
// makes, and this picture has about 5.6 MB.
constexpr const char* kSlowScan =
    "mode Gray\ndepth 8\nresolution 300\nbr_x 200\nbr_y 200\nread-delay true\nread-delay-duration 200000\n";

// Notices the manager posts, as a window's queue would hold them.
std::mutex noticeMutex;
std::condition_variable noticeArrived;
std::deque<ScanWindowMessage> notices;

bool PostNotice(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard lock(noticeMutex);
  notices.push_back({message, wParam, lParam});
  noticeArrived.notify_all();
  return true;
}

bool WaitNotice(ScanWindowMessage* out, int ms = 10000) {
  std::unique_lock lock(noticeMutex);
  if (!noticeArrived.wait_for(lock, std::chrono::milliseconds(ms), [] { return !notices.empty(); })) return false;
  *out = notices.front();
  notices.pop_front();
  return true;
}

// A source interface that only records what the source tells it.
struct FakeInterface : ScanSourceInterface {
  static inline ScanSourceControl* control = nullptr;
  static inline std::string status;
  static inline bool scanning = false;
  static inline int alive = 0;
  FakeInterface() { ++alive; }
  ~FakeInterface() override {
    --alive;
    control = nullptr;
  }
  void SetScanning(bool s) override { scanning = s; }
  void ShowStatus(const std::string& text) override { status = text; }
};

class ScanManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(noticeMutex);
      notices.clear();
    }
    cxtest::KeepSaneTestBackendLoaded();
    SetSaneLibraryName("libsane.so.1");
    SetCallTimeoutMs(10000);
    SetUiHooks({});
    Configure("");
    entry_ = LoadManager();
    ASSERT_NE(nullptr, entry_);
    std::memset(&app_, 0, sizeof app_);
    std::memset(&source_, 0, sizeof source_);
  }
  void TearDown() override {
    // Whatever a test left open is closed in order.
    ScanUserInterface ui{};
    if (source_.id) {
      Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui);
      Call(nullptr, kGroupControl, kDatIdentity, kMsgCloseDs, &source_);
    }
    Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent_);
    SetUiHooks({});
  }

  // A private SANE configuration: the test backend only, small fast scans
  // (10 dpi over 26 x 13 mm: 10 x 5 pixels) plus `extra` lines. SANE
  // takes the folder's name once per process and reads the files in it at
  // every start, so the folder stays and its files change.
  void Configure(const std::string& extra, const std::string& backends = "test\n") {
    static const std::filesystem::path dir = cxtest::MakeScratchDir("sane");
    dir_ = dir;
    cxtest::WriteFile(dir_ / "dll.conf", backends);
    cxtest::WriteFile(dir_ / "test.conf",
                      "number_of_devices 2\n"
                      "resolution 10\n"
                      "tl_x 0\ntl_y 0\nbr_x 26\nbr_y 13\n" +
                          extra);
    setenv("SANE_CONFIG_DIR", dir_.c_str(), 1);
  }

  uint16_t Call(ScanIdentity* dest, uint32_t group, uint16_t dat, uint16_t msg, void* data) {
    return entry_(&app_, dest, group, dat, msg, data);
  }
  uint16_t Condition() {
    ScanStatus status{};
    Call(source_.id ? &source_ : nullptr, kGroupControl, kDatStatus, kMsgGet, &status);
    return status.conditionCode;
  }
  void OpenManager() {
    parent_ = ScanParent{7, kNotice, &PostNotice};
    ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatParent, kMsgOpenDsm, &parent_));
  }
  void OpenDefaultSource() {
    std::memset(&source_, 0, sizeof source_);
    ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgOpenDs, &source_)) << LastErrorText();
  }
  // Hands the next notice to the manager; the source's message.
  uint16_t NextSourceMessage() {
    ScanWindowMessage message{};
    if (!WaitNotice(&message)) return 0xFFFF;
    ScanEvent event{&message, 0xEEEE};
    EXPECT_EQ(kRcDsEvent, Call(&source_, kGroupControl, kDatEvent, kMsgProcessEvent, &event));
    return event.message;
  }
  // Takes one native transfer; the pending count after it.
  int Transfer(PackedDib** image) {
    ScanMemory memory;
    EXPECT_EQ(kRcXferDone, Call(&source_, kGroupImage, kDatImageNativeXfer, kMsgGet, &memory));
    *image = static_cast<PackedDib*>(memory.block);
    EXPECT_TRUE(ValidateDib(memory.block, memory.size));
    ScanPendingXfers pending{0xFFFF, 0};
    EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatPendingXfers, kMsgEndXfer, &pending));
    return pending.count;
  }
  // One scan without the source's interface, from enable to close.
  PackedDib* ScanOnce() {
    OpenManager();
    OpenDefaultSource();
    ScanUserInterface ui{0, 0, 0};
    EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
    EXPECT_EQ(kMsgXferReady, NextSourceMessage()) << LastErrorText();
    PackedDib* image = nullptr;
    EXPECT_EQ(0, Transfer(&image));
    // Without an interface the source asks to be closed once it is done.
    EXPECT_EQ(kMsgCloseDsReq, NextSourceMessage());
    return image;
  }

  std::filesystem::path dir_;
  ScanEntryProc entry_ = nullptr;
  ScanIdentity app_{};
  ScanIdentity source_{};
  ScanParent parent_{};
};

TEST_F(ScanManagerTest, ListsTheTestDevicesAndOpensTheDefaultOne) {
  OpenManager();
  EXPECT_NE(0u, app_.id);
  std::vector<std::string> names;
  ScanIdentity id{};
  for (uint16_t msg = kMsgGetFirst;; msg = kMsgGetNext) {
    const uint16_t rc = Call(nullptr, kGroupControl, kDatIdentity, msg, &id);
    if (rc == kRcEndOfList) break;
    ASSERT_EQ(kRcSuccess, rc);
    EXPECT_NE(0u, id.id);
    EXPECT_STREQ("frontend-tester", id.productName);
    names.push_back(id.version.info);
  }
  EXPECT_EQ((std::vector<std::string>{"test:0", "test:1"}), names);
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgGetDefault, &id));
  EXPECT_STREQ("test:0", id.version.info);
  OpenDefaultSource();
  EXPECT_STREQ("test:0", source_.version.info);
  // One source at a time.
  ScanIdentity second{};
  EXPECT_EQ(kRcFailure, Call(nullptr, kGroupControl, kDatIdentity, kMsgOpenDs, &second));
  EXPECT_EQ(kCcMaxConnections, Condition());
}

TEST_F(ScanManagerTest, AcquiresFramesOfKnownSizeAndContentAsDibs) {
  struct Case {
    const char* config;
    int bits;
    int width;
    int height;
    uint8_t fill;  // every byte of every row
  };
  const Case cases[] = {
      {"mode Gray\ndepth 8\ntest-picture \"Solid white\"\n", 8, 10, 5, 0xFF},
      {"mode Gray\ndepth 8\ntest-picture \"Solid black\"\n", 8, 10, 5, 0x00},
      {"mode Color\ndepth 8\ntest-picture \"Solid white\"\n", 24, 10, 5, 0xFF},
      {"mode Color\ndepth 16\ntest-picture \"Solid white\"\n", 48, 10, 5, 0xFF},
      {"mode Gray\ndepth 1\ntest-picture \"Solid black\"\n", 8, 10, 5, 0x00},
      {"mode Color\ndepth 8\nthree-pass true\ntest-picture \"Solid white\"\n", 24, 10, 5, 0xFF},
      {"mode Gray\ndepth 8\nresolution 20\ntest-picture \"Solid white\"\n", 8, 20, 10, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Configure(c.config);
    PackedDib* image = ScanOnce();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(c.bits, image->biBitCount);
    EXPECT_EQ(c.width, image->biWidth);
    EXPECT_EQ(c.height, image->biHeight);
    EXPECT_GT(image->biXPelsPerMeter, 0);
    const uint64_t rowBytes = static_cast<uint64_t>(c.width) * c.bits / 8;
    int wrong = 0, first = -1;
    for (int y = 0; y < image->biHeight; ++y) {
      const uint8_t* row = DibBits(image) + DibStride(image->biWidth, image->biBitCount) * y;
      for (uint64_t x = 0; x < rowBytes; ++x)
        if (row[x] != c.fill && wrong++ == 0) first = row[x];
    }
    EXPECT_EQ(0, wrong) << "first wrong byte " << first;
    std::free(image);
    ScanUserInterface ui{};
    EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui));
    EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgCloseDs, &source_));
    source_.id = 0;
    EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent_));
  }
}

TEST_F(ScanManagerTest, TheGridComesTopLineLast) {
  // The grid's top left cell is white, the one below it black: the first
  // line the device sends is the DIB's last row.
  Configure("mode Gray\ndepth 8\nresolution 100\nbr_x 20\nbr_y 20\ntest-picture \"Grid\"\n");
  PackedDib* image = ScanOnce();
  ASSERT_NE(nullptr, image);
  const uint64_t stride = DibStride(image->biWidth, 8);
  const uint8_t* top = DibBits(image) + stride * static_cast<uint64_t>(image->biHeight - 1);
  const uint8_t* bottom = DibBits(image);
  EXPECT_EQ(255, top[0]);
  EXPECT_EQ(0, bottom[0]);
  std::free(image);
}

TEST_F(ScanManagerTest, UserSelectChangesTheDefaultAndCancelKeepsIt) {
  int answer = 1;
  std::vector<std::string> shown;
  SetUiHooks({[&](WindowHandle parent, const std::vector<ScanDeviceInfo>& devices, int current) {
                EXPECT_EQ(7u, parent);
                shown.clear();
                for (const auto& d : devices) shown.push_back(d.name);
                EXPECT_EQ(answer == 1 ? 0 : 1, current);
                return answer;
              },
              {}});
  OpenManager();
  ScanIdentity id{};
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgUserSelect, &id));
  EXPECT_EQ((std::vector<std::string>{"test:0", "test:1"}), shown);
  EXPECT_STREQ("test:1", id.version.info);
  answer = -1;
  ScanIdentity none{};
  EXPECT_EQ(kRcCancel, Call(nullptr, kGroupControl, kDatIdentity, kMsgUserSelect, &none));
  OpenDefaultSource();
  EXPECT_STREQ("test:1", source_.version.info);
  // Without a chooser nothing can be picked.
  SetUiHooks({});
  EXPECT_EQ(kRcCancel, Call(nullptr, kGroupControl, kDatIdentity, kMsgUserSelect, &none));
}

TEST_F(ScanManagerTest, TheChosenSourceStaysTheDefaultInTheSettingsStore) {
  int answer = 1;
  SetUiHooks({[&](WindowHandle, const std::vector<ScanDeviceInfo>&, int) { return answer; }, {}});
  const std::string kept = "Software\\ScanTest\\Kept\\scan";
  const std::string other = "Software\\ScanTest\\Other\\scan";
  SetDefaultSourceKey(kept);
  OpenManager();
  ScanIdentity id{};
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgUserSelect, &id));
  EXPECT_STREQ("test:1", id.version.info);
  // Another store, another choice in this run: test:0.
  SetDefaultSourceKey(other);
  answer = 0;
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgUserSelect, &id));
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgGetDefault, &id));
  EXPECT_STREQ("test:0", id.version.info);
  // Back to the first store: its choice wins over the run's.
  SetDefaultSourceKey(kept);
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgGetDefault, &id));
  EXPECT_STREQ("test:1", id.version.info);
  OpenDefaultSource();
  EXPECT_STREQ("test:1", source_.version.info);
  // A kept source that is gone leaves the first one.
  {
    auto key = reg::Key::Create(kept);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString("DefaultSource", "epson2:libusb:001:004"));
  }
  ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgGetDefault, &id));
  EXPECT_STREQ("test:0", id.version.info);
  SetDefaultSourceKey("");
}

TEST_F(ScanManagerTest, FailuresComeBackAsCodesNeverAsImages) {
  {  // no device at all
    Configure("", "");
    OpenManager();
    ScanIdentity id{};
    EXPECT_EQ(kRcFailure, Call(nullptr, kGroupControl, kDatIdentity, kMsgOpenDs, &id));
    EXPECT_EQ(kCcNoDs, Condition());
    EXPECT_EQ(kRcFailure, Call(nullptr, kGroupControl, kDatIdentity, kMsgGetDefault, &id));
    EXPECT_EQ(kRcEndOfList, Call(nullptr, kGroupControl, kDatIdentity, kMsgGetFirst, &id));
    ASSERT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent_));
  }
  {  // calls out of order
    Configure("");
    ScanIdentity id{};
    EXPECT_EQ(kRcFailure, Call(nullptr, kGroupControl, kDatIdentity, kMsgOpenDs, &id));
    EXPECT_EQ(kCcSeqError, Condition());
    OpenManager();
    EXPECT_EQ(kRcFailure, Call(nullptr, kGroupControl, kDatParent, kMsgOpenDsm, &parent_));
    EXPECT_EQ(kCcSeqError, Condition());
    ScanUserInterface ui{};
    EXPECT_EQ(kRcFailure, Call(&id, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
    EXPECT_EQ(kCcBadDest, Condition());
    OpenDefaultSource();
    // Only native transfers are offered.
    ScanOneValue one{kTypeUint16, 2};
    ScanCapability cap{kCapXferMech, kContainerOneValue, &one};
    EXPECT_EQ(kRcFailure, Call(&source_, kGroupControl, kDatCapability, kMsgSet, &cap));
    one.item = kXferNative;
    EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatCapability, kMsgSet, &cap));
    // The manager does not close under an open source.
    EXPECT_EQ(kRcFailure, Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent_));
    ScanMemory memory;
    EXPECT_EQ(kRcFailure, Call(&source_, kGroupImage, kDatImageNativeXfer, kMsgGet, &memory));
    EXPECT_EQ(nullptr, memory.block);
  }
}

TEST_F(ScanManagerTest, WithoutTheLibraryThereIsNoManager) {
  SetSaneLibraryName("libsane-not-installed.so.9");
  EXPECT_EQ(nullptr, LoadManager());
  SetSaneLibraryName("libsane.so.1");
  EXPECT_NE(nullptr, LoadManager());
}

// Devices SANE's test backend cannot play, from a SANE library of the test's
// own: parameters that ask for more than any picture, a frame type the
// program does not know, memory running out in the middle of a scan, and a
// paper jam (the test backend's own jam races its reader thread, which it
// kills asynchronously, and can wedge the process).
// Each ends as a failed scan with its reason; the SANE thread, and with it
// the program, goes on to scan again.
TEST_F(ScanManagerTest, ImpossibleFramesAndExhaustedMemoryFailTheScan) {
  struct Case {
    const char* setup;  // format depth pixels bytes-per-line lines data [throw]
    const char* reason;
  };
  const Case cases[] = {
      {"0 8 1 2147483647 2147483647 65536", "image too large"},
      {"0 8 1 100000 100000 65536", "image too large"},
      {"9 8 4 4 2 8", "unsupported frame format 9"},
      {"0 8 4 4 2 8 throw", "not enough memory"},
      {"0 8 4 4 2 8 jam", "jammed"},
  };
  SetSaneLibraryName(CX_FAKE_SANE_LIBRARY);
  entry_ = LoadManager();
  ASSERT_NE(nullptr, entry_);
  const auto closeAll = [this] {
    ScanUserInterface ui{};
    EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui));
    EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgCloseDs, &source_));
    source_.id = 0;
    EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent_));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    setenv("CX_FAKE_SANE", c.setup, 1);
    OpenManager();
    OpenDefaultSource();
    ScanUserInterface ui{0, 0, 0};
    ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
    EXPECT_EQ(kMsgCloseDsReq, NextSourceMessage());
    EXPECT_NE(std::string::npos, LastErrorText().find(c.reason)) << LastErrorText();
    ScanMemory memory;
    EXPECT_EQ(kRcFailure, Call(&source_, kGroupImage, kDatImageNativeXfer, kMsgGet, &memory));
    EXPECT_EQ(nullptr, memory.block);
    closeAll();
  }
  setenv("CX_FAKE_SANE", "0 8 4 4 2 8", 1);
  PackedDib* image = ScanOnce();
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(4, image->biWidth);
  EXPECT_EQ(2, image->biHeight);
  EXPECT_EQ(0x80, DibBits(image)[0]);
  std::free(image);
  closeAll();
}

// The two tests below cancel scans in flight. SANE's test backend stops its
// reader thread abruptly on a cancel, and a later scan in the same process
// can then stall inside the backend (ctest runs every test in a process of
// its own); they come last for runs of the whole binary.
TEST_F(ScanManagerTest, TheInterfaceScansOnRequestCancelsAndClosesOnRequest) {
  // Slow reads: the scan is still running when it is cancelled.
  Configure(kSlowScan);
  SetUiHooks({{}, [](WindowHandle, const ScanDeviceInfo& device, ScanSourceControl& control) {
                EXPECT_EQ("test:", device.name.substr(0, 5));
                FakeInterface::control = &control;
                return std::unique_ptr<ScanSourceInterface>(new FakeInterface);
              }});
  OpenManager();
  OpenDefaultSource();
  ScanUserInterface ui{1, 0, 0};
  ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
  ASSERT_NE(nullptr, FakeInterface::control);
  // Nothing happens until the user asks.
  ScanWindowMessage message{};
  EXPECT_FALSE(WaitNotice(&message, 100));
  FakeInterface::control->RequestScan();
  EXPECT_TRUE(FakeInterface::scanning);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FakeInterface::control->RequestCancel();
  EXPECT_EQ(kMsgNull, NextSourceMessage());
  EXPECT_FALSE(FakeInterface::scanning);
  EXPECT_EQ("Cancelled.", FakeInterface::status);
  // A message that is not the manager's notice is not the source's.
  ScanWindowMessage other{kNotice + 1, 0, 0};
  ScanEvent event{&other, 0};
  EXPECT_EQ(kRcNotDsEvent, Call(&source_, kGroupControl, kDatEvent, kMsgProcessEvent, &event));
  // Closing the interface asks the application to close the source.
  FakeInterface::control->RequestClose();
  EXPECT_EQ(kMsgCloseDsReq, NextSourceMessage());
  EXPECT_EQ(1, FakeInterface::alive);
  ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui));
  EXPECT_EQ(0, FakeInterface::alive);
}

const ScanOption* Find(const std::vector<ScanOption>& options, const std::string& name) {
  for (const ScanOption& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

TEST_F(ScanManagerTest, TheSourcesSettingsAreReadByKindAndTheNextScanUsesThem) {
  Configure("mode Gray\ndepth 8\ntest-picture \"Solid white\"\n");
  SetUiHooks({{}, [](WindowHandle, const ScanDeviceInfo&, ScanSourceControl& control) {
                FakeInterface::control = &control;
                return std::unique_ptr<ScanSourceInterface>(new FakeInterface);
              }});
  OpenManager();
  OpenDefaultSource();
  ScanUserInterface ui{1, 0, 0};
  ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
  auto* control = dynamic_cast<ScanSourceSettings*>(FakeInterface::control);
  ASSERT_NE(nullptr, control) << "the source offers its settings";
  const std::vector<ScanOption> options = control->Options();
  const ScanOption* mode = Find(options, "mode");
  const ScanOption* resolution = Find(options, "resolution");
  const ScanOption* left = Find(options, "tl-x");
  ASSERT_TRUE(mode && resolution && left);
  EXPECT_EQ(ScanOption::Kind::String, mode->kind);
  EXPECT_EQ("Gray", mode->text);
  EXPECT_NE(mode->texts.end(), std::find(mode->texts.begin(), mode->texts.end(), "Color"));
  EXPECT_NE(ScanOption::Kind::String, resolution->kind);
  EXPECT_TRUE(resolution->hasRange || !resolution->numbers.empty());
  EXPECT_EQ("dpi", resolution->unit);
  EXPECT_DOUBLE_EQ(10, resolution->number);
  EXPECT_EQ("mm", left->unit);
  for (const ScanOption& o : options) EXPECT_FALSE(o.name.empty());

  // Refused values change nothing and say why.
  struct Refused {
    const char* what;
    ScanOption option;
  };
  ScanOption badMode = *mode;
  badMode.text = "Infrared";
  ScanOption longMode = *mode;
  longMode.text = std::string(5000, 'C');
  ScanOption unknown;
  unknown.name = "no-such-setting";
  ScanOption notANumber = *resolution;
  notANumber.number = std::nan("");
  for (const Refused& r : {Refused{"mode the device lacks", badMode}, Refused{"text beyond its buffer", longMode},
                           Refused{"unknown setting", unknown}, Refused{"no number", notANumber}}) {
    std::string error;
    EXPECT_FALSE(control->SetOption(r.option, &error)) << r.what;
    EXPECT_FALSE(error.empty()) << r.what;
  }
  EXPECT_EQ("Gray", Find(control->Options(), "mode")->text);

  ScanOption colour = *mode;
  colour.text = "Color";
  ScanOption finer = *resolution;
  finer.number = 20;
  std::string error;
  ASSERT_TRUE(control->SetOption(colour, &error)) << error;
  ASSERT_TRUE(control->SetOption(finer, &error)) << error;
  FakeInterface::control->RequestScan();
  // While the scan runs the settings wait.
  EXPECT_TRUE(control->Options().empty());
  EXPECT_FALSE(control->SetOption(finer, &error));
  EXPECT_EQ("a scan is running", error);
  ASSERT_EQ(kMsgXferReady, NextSourceMessage()) << LastErrorText();
  PackedDib* image = nullptr;
  EXPECT_EQ(0, Transfer(&image));
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(24, image->biBitCount);
  EXPECT_EQ(20, image->biWidth);
  EXPECT_EQ(10, image->biHeight);
  std::free(image);
}

TEST_F(ScanManagerTest, DisablingDuringAScanStopsItPromptly) {
  Configure(kSlowScan);
  OpenManager();
  OpenDefaultSource();
  ScanUserInterface ui{0, 0, 0};
  ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Nothing is left to transfer, and the source closes.
  ScanMemory memory;
  EXPECT_EQ(kRcFailure, Call(&source_, kGroupImage, kDatImageNativeXfer, kMsgGet, &memory));
  EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgCloseDs, &source_));
  source_.id = 0;
}

// ------------------------------------------------------------ option table of a backend that lies

// A backend scripted here: option 0 gives the count, the others the
// descriptors below; every call is counted.
struct LyingBackend {
  SANE_Int count = 3;
  SANE_Option_Descriptor options[3]{};
  int gets = 0, sets = 0, descriptorQuestions = 0;
};
LyingBackend* lying = nullptr;

const SANE_Option_Descriptor* LyingDescriptor(SANE_Handle, SANE_Int i) {
  ++lying->descriptorQuestions;
  return i >= 1 && i < 3 ? &lying->options[i] : nullptr;
}
SANE_Status LyingControl(SANE_Handle, SANE_Int i, SANE_Action action, void* value, SANE_Int*) {
  if (i == 0) {
    std::memcpy(value, &lying->count, sizeof lying->count);
    return SANE_STATUS_GOOD;
  }
  if (action == SANE_ACTION_GET_VALUE) ++lying->gets;
  if (action == SANE_ACTION_SET_VALUE) ++lying->sets;
  return SANE_STATUS_GOOD;  // nothing is written: the sizes below are lies
}

TEST(SaneOptionTable, SizesAndCountsNoOptionHasAreNotTakenAtTheirWord) {
  LyingBackend backend;
  lying = &backend;
  backend.options[1].name = "resolution";
  backend.options[1].type = SANE_TYPE_INT;
  backend.options[1].size = 0x7FFFFFF0;
  backend.options[1].cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  backend.options[2].name = "source";
  backend.options[2].type = SANE_TYPE_STRING;
  backend.options[2].size = 0x7FFFFFF0;
  backend.options[2].cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  SaneLibrary lib;
  lib.getOptionDescriptor = &LyingDescriptor;
  lib.controlOption = &LyingControl;
  SANE_Handle h = reinterpret_cast<SANE_Handle>(uintptr_t(1));

  EXPECT_EQ(ReadSaneResolution(&lib, h), 0);
  EXPECT_FALSE(SaneFeedsSheets(&lib, h));
  ScanOption source;
  source.name = "source";
  source.kind = ScanOption::Kind::String;
  source.text = "ADF";
  EXPECT_FALSE(WriteSaneOption(&lib, h, source).empty());
  EXPECT_EQ(backend.gets, 0) << "no buffer of gigabytes was handed over";
  EXPECT_EQ(backend.sets, 0);
  EXPECT_TRUE(ReadSaneOptions(&lib, h).empty());

  // A count of billions: the name is looked for among a bounded number.
  backend.count = 0x7FFFFFFF;
  backend.descriptorQuestions = 0;
  ScanOption missing;
  missing.name = "no-such-option";
  EXPECT_FALSE(WriteSaneOption(&lib, h, missing).empty());
  EXPECT_LE(backend.descriptorQuestions, 4096);
  lying = nullptr;
}

}  // namespace

// A backend that never returns from ending the scan: the window still hears
// that the scan ended, with its reason, and the source refuses to scan again
// instead of waiting for ever. Its own suite, so its own process: the stuck
// SANE thread must not reach the other tests.
class ScanManagerWedgedTest : public ScanManagerTest {};

TEST_F(ScanManagerWedgedTest, ACancelThatNeverReturnsEndsTheScanWithAnError) {
  const std::filesystem::path hold = cxtest::MakeScratchDir("sane-hold") / "hold";
  cxtest::WriteFile(hold, "");
  setenv("CX_FAKE_SANE_HOLD", hold.c_str(), 1);
  setenv("CX_FAKE_SANE", "0 8 4 4 2 8 jam hang", 1);
  SetSaneLibraryName(CX_FAKE_SANE_LIBRARY);
  SetCallTimeoutMs(300);
  entry_ = LoadManager();
  ASSERT_NE(nullptr, entry_);
  OpenManager();
  OpenDefaultSource();
  ScanUserInterface ui{0, 0, 0};
  ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
  EXPECT_EQ(kMsgCloseDsReq, NextSourceMessage());
  EXPECT_NE(std::string::npos, LastErrorText().find("jammed")) << LastErrorText();
  EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui));
  EXPECT_EQ(kRcFailure, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
  EXPECT_NE(std::string::npos, LastErrorText().find("does not answer")) << LastErrorText();
  // Let the wedged call go so the process ends cleanly.
  std::filesystem::remove(hold);
  ASSERT_TRUE(SaneThread::Get().Drain(std::chrono::seconds(10)));
}

// A backend that stops answering in the middle of a scan (a reader thread
// killed at a bad moment keeps sane_start or sane_read from returning): the
// window hears that the scan failed and why, nothing is handed over, and the
// source is given up. Should the call come back after all, the scan ends
// there without a second notice.
TEST_F(ScanManagerWedgedTest, AStartOrReadThatNeverReturnsFailsTheScan) {
  const char* const setups[] = {"0 8 4 4 2 8 hang-start", "0 8 4 4 2 8 hang-read"};
  SetSaneLibraryName(CX_FAKE_SANE_LIBRARY);
  SetCallTimeoutMs(300);
  entry_ = LoadManager();
  ASSERT_NE(nullptr, entry_);
  for (const char* setup : setups) {
    SCOPED_TRACE(setup);
    const std::filesystem::path hold = cxtest::MakeScratchDir("sane-hold") / "hold";
    cxtest::WriteFile(hold, "");
    setenv("CX_FAKE_SANE_HOLD", hold.c_str(), 1);
    setenv("CX_FAKE_SANE", setup, 1);
    OpenManager();
    OpenDefaultSource();
    ScanUserInterface ui{0, 0, 0};
    ASSERT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
    EXPECT_EQ(kMsgCloseDsReq, NextSourceMessage());
    EXPECT_NE(std::string::npos, LastErrorText().find("does not answer")) << LastErrorText();
    ScanMemory memory;
    EXPECT_EQ(kRcFailure, Call(&source_, kGroupImage, kDatImageNativeXfer, kMsgGet, &memory));
    EXPECT_EQ(nullptr, memory.block);
    EXPECT_EQ(kRcSuccess, Call(&source_, kGroupControl, kDatUserInterface, kMsgDisableDs, &ui));
    EXPECT_EQ(kRcFailure, Call(&source_, kGroupControl, kDatUserInterface, kMsgEnableDs, &ui));
    EXPECT_NE(std::string::npos, LastErrorText().find("does not answer")) << LastErrorText();
    // The device comes back: the scan it was in ends quietly.
    std::filesystem::remove(hold);
    ASSERT_TRUE(SaneThread::Get().Drain(std::chrono::seconds(10)));
    ScanWindowMessage late{};
    EXPECT_FALSE(WaitNotice(&late, 200)) << "a notice after the scan was given up";
    EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatIdentity, kMsgCloseDs, &source_));
    source_.id = 0;
    EXPECT_EQ(kRcSuccess, Call(nullptr, kGroupControl, kDatParent, kMsgCloseDsm, &parent_));
  }
}
