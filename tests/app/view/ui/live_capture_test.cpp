// The live window's other ways to a picture: raw frames written as DNG
// (microscopy) or FITS (astronomy) instead of opened, frames a trigger
// takes, stills a network camera takes itself (uncompressed or JPEG), the
// engine's still of its own size, and the EDF command that waits for its
// engine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/services/capture_settings.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/services/app_lists.h"
#include "app/services/app_profile.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/paste_new_file.h"
#include "app/view/engine/view_commands.h"
#include "app/controls/drag_token.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/engine/network_still.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_test_frame.h"
#include "tests/app/view/ui/live_main_frame_test.h"
#include "app/view/ui/scope_frame.h"
#include "platform/jorvane/jorvane.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "support/wait_scale.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

size_t FilesIn(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) ++n;
  return n;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fake network camera's library (tests/app/view/ui/fake_netcam.cpp),
// which the engine loads in place of the network-camera SDK.
constexpr const char* kFakeNetcam = "libcx_fake_netcam.so";
using SetStillFn = void (*)(const BITMAPINFOHEADER*, const void*, uint32_t, HRESULT);

class LiveCaptureTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    TheTriggerPanel() = TriggerPanelState{};
    TheCaptureSettings().sequenceMode = 0;
    scratch_ = cxtest::MakeScratchDir("livecapture");
    OpenMainFrame("LiveCaptureTest", Astronomy(), kFakeNetcam);
  }
  void TearDown() override {
    TheTriggerPanel() = TriggerPanelState{};
    TheCaptureSettings().sequenceMode = 0;
    TheSdkLibraries() = SdkLibraries{};
    CloseMainFrame();
  }

  bool Astronomy() const { return astronomy_; }

  // The fake network camera, streaming.
  LiveSession* OpenNetworkCamera() {
    auto* entry = static_cast<CaptureDeviceEntry*>(std::calloc(1, sizeof(CaptureDeviceEntry)));
    entry->id = DupWideText(u"fake-camera-1");
    entry->name = DupWideText(u"Net camera");
    entry->kind = kSourceNetworkCamera;
    PostWindowMessage(main_, WM_REQUEST_OPEN_CAMERA, reinterpret_cast<uintptr_t>(entry), 0);
    if (!PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms)) return nullptr;
    LiveSession* live = Live()->live.get();
    if (!PumpUntil([&] { return live->CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 5000ms)) return nullptr;
    return live;
  }

  void Capture(CScopeFrame* frame) {
    wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
    frame->GetEventHandler()->ProcessEvent(capture);
  }

  bool astronomy_ = false;
};

// Raw captures go to the edition's file kind: DNG (microscopy), FITS (astronomy).
class RawLiveCaptureTest : public LiveCaptureTest, public ::testing::WithParamInterface<bool> {
 protected:
  RawLiveCaptureTest() { astronomy_ = GetParam(); }
};

}  // namespace

TEST_P(RawLiveCaptureTest, RawCaptureWritesTheEditionsFileInsteadOfOpeningAWindow) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";
  TheLiveHooks().captureMode = [] { return 1; };
  ASSERT_EQ(framix_put_Capture(live->captureHandle, 1), S_OK);
  // Raw frames are kept from the next frame on.
  ASSERT_TRUE(PumpUntil([&] {
    PackedDib* probe = live->GrabCurrentFrame(false, 1, nullptr, nullptr, false);
    std::free(probe);
    return probe != nullptr;
  }, 5000ms));
  const int32_t w = TheLiveGeometry().Width(), h = TheLiveGeometry().Height();
  const char* wanted = Astronomy() ? ".fit" : ".dng";

  // A selection does not crop a raw frame.
  Live()->view.flags |= kViewSelectionShown;
  const float selection[4] = {10, 20, 110, 70};
  std::copy(std::begin(selection), std::end(selection), Live()->view.selectionRect);

  const fs::path target = scratch_ / (std::string("raw") + wanted);
  std::string asked;
  TheLiveHooks().chooseRawFile = [&](const char* extension) {
    asked = extension;
    return target.string();
  };
  const size_t before = DocumentCount();
  Capture(Live());
  PumpEvents();
  EXPECT_EQ(asked, wanted);
  EXPECT_EQ(DocumentCount(), before);
  ASSERT_TRUE(fs::exists(target));
  if (Astronomy()) {
    const std::string text = ReadText(target);
    EXPECT_EQ(text.rfind("SIMPLE  =", 0), 0u);
    EXPECT_NE(text.find("COLORTYP="), std::string::npos);
    EXPECT_NE(text.find("NAXIS1  =" + std::string(21 - std::to_string(w).size(), ' ') + std::to_string(w)),
              std::string::npos);
  } else {
    TIFF* t = TIFFOpen(target.string().c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t fw = 0, fh = 0;
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &fw);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &fh);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFClose(t);
    EXPECT_EQ(fw, uint32_t(w));
    EXPECT_EQ(fh, uint32_t(h));
    EXPECT_EQ(photometric, 32803);  // the sensor's colour filter array
  }
  Live()->view.flags &= ~kViewSelectionShown;

  // Cancelled: nothing written, nothing said. A file that cannot be written
  // is reported.
  MessageBoxTestHook boxes;
  TheLiveHooks().chooseRawFile = [](const char*) { return std::string(); };
  Capture(Live());
  EXPECT_TRUE(boxes.Calls().empty());
  TheLiveHooks().chooseRawFile = [&](const char*) { return (scratch_ / "missing" / "raw").string() + wanted; };
  Capture(Live());
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, lirrak_string("ids_corvalux_savefilefail3"));
  EXPECT_TRUE(boxes.Calls()[0].style & MB_ICONERROR);

  // A raw time-lapse writes the same kind of file on its own.
  TheLiveHooks().timeLapseSettings = [&](bool) {
    LiveHooks::TimeLapseSettings s;
    s.folder = (scratch_ / "lapse").string();
    s.limit = true;
    s.times = 2;
    s.interval = 3600;
    return std::optional<LiveHooks::TimeLapseSettings>(s);
  };
  live->OnTimeLapseCommand();
  live->TimeLapseStep();
  live->TimeLapseStep();
  EXPECT_EQ(live->timeLapseSaved, 2u);
  EXPECT_FALSE(live->timeLapseRunning);
  EXPECT_EQ(fs::path(live->lastSavedPath).extension(), Astronomy() ? ".fit" : ".dng");
  EXPECT_EQ(FilesIn(scratch_ / "lapse"), 2u);
}

TEST_F(LiveCaptureTest, TriggerFramesAreSavedOrOpenedOnlyWhileTheTriggerTakesThem) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";
  std::atomic<int> panelSteps{0};
  TheLiveHooks().triggerPanelFrame = [&](bool arrived) {
    EXPECT_TRUE(arrived);
    ++panelSteps;
  };

  // Video mode: frames are only shown.
  const uint64_t start = live->pipelineNotices;
  ASSERT_TRUE(PumpUntil([&] { return live->pipelineNotices >= start + 2; }, 5000ms));
  EXPECT_EQ(live->triggerFrameCount, 0u);
  EXPECT_EQ(panelSteps.load(), 0);

  // A software trigger that is waiting (state 2) takes nothing, but the
  // panel hears of every frame.
  TheTriggerPanel() = TriggerPanelState{1, 2, 0, 3};
  const uint64_t waiting = live->pipelineNotices;
  ASSERT_TRUE(PumpUntil([&] { return live->pipelineNotices >= waiting + 2; }, 5000ms));
  EXPECT_EQ(live->triggerFrameCount, 0u);
  EXPECT_GE(panelSteps.load(), 2);

  // A running sequence saved to disk: each frame is a file in the capture folder.
  live->captureFolder = (scratch_ / "trigger").string();
  live->triggerFrameTotal = 3;
  TheCaptureSettings().sequenceMode = 1;
  const size_t before = DocumentCount();
  TheTriggerPanel() = TriggerPanelState{1, 4, 0, 3};
  ASSERT_TRUE(PumpUntil([&] { return live->triggerFrameCount >= 3; }, 8000ms));
  TheTriggerPanel() = TriggerPanelState{};
  PumpEvents();
  EXPECT_EQ(FilesIn(scratch_ / "trigger"), live->triggerFrameCount);
  EXPECT_EQ(DocumentCount(), before);

  // The frame-rate pane counts the sequence while it runs.
  TheTriggerPanel() = TriggerPanelState{1, 4, 0, 3};
  live->UpdateFrameRateStatus();
  EXPECT_EQ(live->frameRateText,
            wxString::Format("%s: %u / 3", wxString::FromUTF8(lirrak_string("ids_frame")), live->triggerFrameCount));
  TheTriggerPanel() = TriggerPanelState{};

  // An armed external trigger without saving to disk: the frame opens as a
  // window. The panel's step disarms after the first frame.
  TheCaptureSettings().sequenceMode = 0;
  TheLiveHooks().triggerPanelFrame = [&](bool) { TheTriggerPanel().state = 0; };
  const uint32_t counted = live->triggerFrameCount;
  TheTriggerPanel() = TriggerPanelState{2, 1, 0, 0};
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() > before; }, 5000ms));
  PumpEvents();
  EXPECT_EQ(live->triggerFrameCount, counted + 1);
  EXPECT_EQ(DocumentCount(), before + 1);
  EXPECT_EQ(LastDocument()->view.image->biWidth, TheLiveGeometry().Width());
}

// Before the capture options were ever used, frames saved automatically
// (a trigger sequence) go where the user looks for captures: the Auto
// section's capture folder, by default the program's folder in Documents,
// not a hidden folder of the program's data.
TEST_F(LiveCaptureTest, ANewLiveWindowSavesIntoTheAutoCaptureFolder) {
  const fs::path documents = scratch_ / "Documents";
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  struct Restore {
    ~Restore() { unsetenv("XDG_DOCUMENTS_DIR"); }
  } restore;
  AppProfile profile(main_->Settings().registryKey, main_->Settings().profileName);
  profile.WriteString("Auto", "Path", "");
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";
  EXPECT_EQ(fs::path(live->captureFolder), documents / "Corvalux");
  EXPECT_TRUE(fs::is_directory(documents / "Corvalux"));

  // The sequence's frames land there.
  live->triggerFrameTotal = 2;
  TheCaptureSettings().sequenceMode = 1;
  TheTriggerPanel() = TriggerPanelState{1, 4, 0, 2};
  ASSERT_TRUE(PumpUntil([&] { return live->triggerFrameCount >= 2; }, 8000ms));
  TheTriggerPanel() = TriggerPanelState{};
  PumpEvents();
  EXPECT_EQ(FilesIn(documents / "Corvalux"), live->triggerFrameCount);

  // A folder named in the Auto settings is taken as it is.
  Live()->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  profile.WriteString("Auto", "Path", (scratch_ / "auto").string());
  live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(fs::path(live->captureFolder), scratch_ / "auto");
}

TEST_F(LiveCaptureTest, NetworkCameraStillsArriveFromTheCameraAndOpenAsWindows) {
  LiveSession* live = OpenNetworkCamera();
  ASSERT_NE(live, nullptr);
  // The application has not bound the SDK: the frame is grabbed as usual.
  EXPECT_EQ(live->netStills, 0);
  size_t before = DocumentCount();
  Capture(Live());
  EXPECT_FALSE(live->captureBusy);
  ASSERT_EQ(DocumentCount(), before + 1);
  Live()->Activate();

  // Bound as at start-up: the camera says it takes stills (read when it
  // starts, so it is opened again) and takes them itself.
  const fs::path exeDir = paths::ExecutableDir().value_or(fs::path("."));
  std::string missing;
  ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", kFakeNetcam, TheSdkLibraries(), &missing)) << missing;
  const auto setStill = reinterpret_cast<SetStillFn>(dlsym(TheSdkLibraries().jorvane.module, "FakeNetcam_SetStill"));
  ASSERT_NE(setStill, nullptr);
  Live()->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  live = OpenNetworkCamera();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->netStills, 1);

  before = DocumentCount();
  setStill(nullptr, nullptr, 0, S_OK);
  Capture(Live());
  EXPECT_TRUE(live->captureBusy);
  EXPECT_TRUE(live->Busy() & kBusyStill);
  EXPECT_FALSE(live->CanCaptureImage());
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, 5000ms));
  EXPECT_FALSE(live->captureBusy);
  EXPECT_FALSE(live->Busy() & kBusyStill);
  EXPECT_EQ(LastDocument()->view.image->biWidth, 64);
  EXPECT_EQ(LastDocument()->view.image->biHeight, 48);
  EXPECT_EQ(DibBits(LastDocument()->view.image)[0], 0x80);  // the camera's still, not a grabbed frame
  Live()->Activate();

  // JPEG stills are decoded; a size other than announced, rows that are not
  // all there or an unknown compression drop the still; busy ends each time.
  cv::Mat picture(30, 40, CV_8UC3, cv::Scalar(10, 200, 30));
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 40;
  header.biHeight = 30;
  header.biBitCount = 24;
  header.biCompression = kStillJpeg;
  header.biSizeImage = DWORD(jpeg.size());
  std::vector<uint8_t> shortRows(40 * 3 * 29);
  const struct {
    const char* what;
    int32_t width;
    uint32_t compression;
    const std::vector<uint8_t>* bytes;
    bool opens;
  } cases[] = {
      {"JPEG at its size", 40, kStillJpeg, &jpeg, true},
      {"JPEG at another size", 41, kStillJpeg, &jpeg, false},
      {"rows missing", 40, 0, &shortRows, false},
      {"unknown compression", 40, 0x34363248u, &jpeg, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BITMAPINFOHEADER h = header;
    h.biWidth = c.width;
    h.biCompression = c.compression;
    if (c.compression == 0) h.biSizeImage = 0;
    setStill(&h, c.bytes->data(), uint32_t(c.bytes->size()), S_OK);
    before = DocumentCount();
    Capture(Live());
    ASSERT_TRUE(live->captureBusy);
    ASSERT_TRUE(PumpUntil([&] { return !live->captureBusy; }, 5000ms));
    PumpEvents();
    EXPECT_FALSE(live->Busy() & kBusyStill);
    ASSERT_EQ(DocumentCount(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      EXPECT_EQ(LastDocument()->view.image->biWidth, 40);
      Live()->Activate();
    }
  }

  // A camera that refuses the still at once leaves nothing busy.
  setStill(nullptr, nullptr, 0, E_FAIL);
  Capture(Live());
  EXPECT_FALSE(live->captureBusy);
  EXPECT_FALSE(live->Busy() & kBusyStill);
  setStill(nullptr, nullptr, 0, S_OK);
}

TEST_F(LiveCaptureTest, EngineStillOfItsOwnSizeAndTheEdfCommandThatFollowsCapture) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";

  // EDF from a live picture grabs frames: it is on exactly while a frame can
  // be grabbed, and off while a still is on its way.
  const auto edfEnabled = [&] {
    wxUpdateUIEvent edf(CommandToWxId(ID_EDF));
    edf.SetEventObject(Live());
    Live()->GetEventHandler()->ProcessEvent(edf);
    return edf.GetEnabled();
  };
  EXPECT_EQ(edfEnabled(), live->CanCaptureImage());

  TheLiveHooks().snapSizeDifferent = [] { return true; };
  const size_t before = DocumentCount();
  Capture(Live());
  ASSERT_TRUE(live->captureBusy);
  EXPECT_TRUE(live->Busy() & kBusyStill);
  EXPECT_FALSE(edfEnabled());
  // Only a guard against a still that never comes: on a busy machine a
  // full-size still of the simulated scene takes many seconds.
  ASSERT_TRUE(PumpUntil([&] { return !live->captureBusy; }, cxtest::kStillWait));
  EXPECT_FALSE(live->Busy() & kBusyStill);
  PumpEvents();
  ASSERT_EQ(DocumentCount(), before + 1);
  EXPECT_EQ(LastDocument()->view.image->biWidth, TheLiveGeometry().stillSize[0]);
}

INSTANTIATE_TEST_SUITE_P(Editions, RawLiveCaptureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Astronomy") : std::string("Microscopy");
                         });

// A shown selection crops what Copy puts on the clipboard, as in image
// views, and a capture that keeps the measurement carries the live view's
// shapes moved by the crop's corner, onto the same picture content.
TEST_F(LiveCaptureTest, ASelectionCropsTheCopyAndTheCapturedShapesFollowIt) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";
  CScopeView& view = Live()->view;
  view.flags |= kViewSelectionShown;
  const float selection[4] = {10, 20, 110, 70};
  std::copy(std::begin(selection), std::end(selection), view.selectionRect);

  wxUpdateUIEvent state(CommandToWxId(ID_EDIT_COPY));
  state.SetEventObject(Live());
  Live()->GetEventHandler()->ProcessEvent(state);
  ASSERT_TRUE(state.GetEnabled());
  wxCommandEvent copy(wxEVT_MENU, CommandToWxId(ID_EDIT_COPY));
  copy.SetEventObject(Live());
  Live()->GetEventHandler()->ProcessEvent(copy);
  const std::vector<uint8_t> block = ReadClipboardDib();
  ASSERT_GE(block.size(), sizeof(BITMAPINFOHEADER));
  const BITMAPINFOHEADER h = ReadDibHeader(block.data(), block.size());
  EXPECT_EQ(h.biWidth, 100);
  EXPECT_EQ(h.biHeight, 50);

  CLayer* layer = view.layers->AddLayer(u"Live");
  auto rect = std::make_unique<RectShape>(kRectRectangle, POINT{40, 30});
  rect->rect = RECT{40, 30, 80, 60};
  layer->AddShape(std::move(rect));
  AppProfile(main_->Settings().registryKey, main_->Settings().profileName)
      .WriteInt("Settings", "CaptureWithMeasurement", 1);
  const size_t before = DocumentCount();
  Capture(Live());
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, 5000ms));
  CScopeFrame* still = LastDocument();
  ASSERT_TRUE(still && still->view.image && still->view.layers);
  EXPECT_EQ(still->view.image->biWidth, 100);
  ASSERT_EQ(still->view.layers->LayerCount(), 1);
  ASSERT_EQ(still->view.layers->LayerAt(0)->ShapeCount(), 1);
  EXPECT_EQ(still->view.layers->LayerAt(0)->ShapeAt(0)->rect, (RECT{30, 10, 70, 40}));
}

TEST_F(LiveCaptureTest, ANewVideoSizeEmptiesTheLayersInTheNewFramesCalibration) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";
  CScopeView& view = Live()->view;
  const LiveGeometry& g = TheLiveGeometry();
  ASSERT_GT(g.maxSize[0], 0);
  // A magnification of 10,000,000 pixels per metre at the sensor's full width.
  auto saved = std::make_unique<MagnificationTable>(TheAppLists().Magnification());
  MagnificationTable& table = TheAppLists().Magnification();
  ClearMagnificationTable(&table);
  SetMagnificationName(&table.entries[0], u"40X");
  table.entries[0].value = 1e7;
  table.current = 0;
  SendWindowMessage(Live(), WM_MAGNIFICATION_CHANGED, 0, 0);
  const double expected = g.videoSize[0] * 1e7 / g.maxSize[0];
  EXPECT_DOUBLE_EQ(view.layers->calibration, expected) << "the layers follow the magnification";

  CLayer* layer = view.layers->AddLayer(u"Live");
  layer->AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{40, 30}));
  std::vector<int32_t> codes;
  LayerPaneReceivers receivers;
  receivers.layerList = [&](LayerDocument* d, int32_t code) {
    if (d == view.layers.get()) codes.push_back(code);
  };
  const LayerPaneReceivers old = GetLayerPaneReceivers();
  SetLayerPaneReceivers(receivers);
  // The frame's own notice after a start runs the same steps as a new size.
  SendWindowMessage(&view, WM_ENGINE_VIDEO_SIZE, 0, 0);
  SetLayerPaneReceivers(old);
  TheAppLists().Magnification() = *saved;
  EXPECT_EQ(view.layers->LayerCount(), 0) << "shapes of the old frames are gone";
  EXPECT_EQ(view.layers->imageBounds, (RECT{0, 0, g.Width(), g.Height()}));
  EXPECT_DOUBLE_EQ(view.layers->calibration, expected);
  EXPECT_EQ(codes, (std::vector<int32_t>{kLayerCodeAllDeleted, kLayerCodeCreated, kLayerCodeImageBounds,
                                         kLayerCodeCalibration}));
}

TEST_F(LiveCaptureTest, ShiftOrCtrlDragsTheLivePictureOutAsAStillOrAFrame) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr) << "the simulated camera streams";
  CScopeView& view = Live()->view;
  auto press = [&](bool shift, bool control) {
    wxMouseEvent e(wxEVT_LEFT_DOWN);
    e.SetPosition(wxPoint(20, 20));
    e.m_leftDown = true;
    e.SetShiftDown(shift);
    e.SetControlDown(control);
    e.SetEventObject(&view);
    view.GetEventHandler()->ProcessEvent(e);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(20, 20));
    up.SetEventObject(&view);
    const int32_t armed = view.dragPending ? view.dragStill : -1;
    view.GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(view.dragPending, 0) << "a release before the drag distance ends it";
    return armed;
  };
  const int32_t stillKind = framix_can_grabber_stillimage(live->captureHandle) ? 1 : -1;
  EXPECT_EQ(press(true, false), stillKind) << "Shift: a still, when the camera takes stills";
  EXPECT_EQ(press(false, true), 0) << "Ctrl: a video frame";
  live->captureBusy = 1;
  EXPECT_EQ(press(false, true), -1) << "not while a capture is under way";
  live->captureBusy = 0;

  // What the drag carries stands for the frame once (the main window's drop
  // target redeems it and asks that frame for a still) and says which kind;
  // the frame's handle itself is never in it.
  const std::vector<uint8_t> data = LiveWindowDragData(GetWindowHandle(Live()), 1);
  ASSERT_EQ(data.size(), 12u);
  uint64_t token = 0;
  int32_t still = -1;
  std::memcpy(&token, data.data(), sizeof token);
  std::memcpy(&still, data.data() + sizeof token, sizeof still);
  EXPECT_NE(token, uint64_t(GetWindowHandle(Live())));
  EXPECT_EQ(still, 1);
  EXPECT_EQ(RedeemDragToken(token), GetWindowHandle(Live()));
  EXPECT_EQ(RedeemDragToken(token), WindowHandle(0)) << "good for one drop";
}

// A frame grabbed from a network camera records the camera's name as its
// model, as an SDK camera's does.
TEST_F(LiveCaptureTest, NetworkCameraFramesRecordTheCamerasNameAsTheModel) {
  // The network-camera SDK bound as at start-up.
  const fs::path exeDir = paths::ExecutableDir().value_or(fs::path("."));
  std::string missing;
  ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", kFakeNetcam, TheSdkLibraries(), &missing)) << missing;
  LiveSession* live = OpenNetworkCamera();
  ASSERT_NE(live, nullptr);
  CaptureInfo info;
  PackedDib* frame = live->GrabCurrentFrame(false, 0, &info, nullptr, false);
  ASSERT_NE(frame, nullptr);
  std::free(frame);
  EXPECT_EQ(info.present, 1);
  EXPECT_STREQ(info.cameraModel, "Fake net camera");
  EXPECT_EQ(std::strlen(info.captureTime), 19u);
}
