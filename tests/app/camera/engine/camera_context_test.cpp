// The camera context, device types and the order in which an attach reaches
// the side bar's panels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/camera/engine/camera_context.h"

namespace {

// The configuration word must match exactly: "DShow" and "dshow " with a trailing blank both fall
// back to 0, as do the empty word and "sdk".
TEST(DeviceTypes, ConfigurationWordsAndTheEditionDecideTheStartingType) {
  struct Case {
    const char* word;
    int type;
  };
  const Case cases[] = {{"dshow", 1},       {"dshowwithoutwb", 9},   {"dshowfbs", 5}, {"jorvane", 2},
                        {"jorvanecheck", 3}, {"netuvc", 4},          {"jorvanegain", 6},
                        {"jorvanecheckgain", 7}, {"trigger", 8},     {"", 0},         {"DShow", 0},
                        {"dshow ", 0},       {"sdk", 0}};
  for (const Case& c : cases) EXPECT_EQ(DeviceTypeFromConfigWord(c.word), c.type) << c.word;

  // A profile from outside the known types, here -1 or 10, starts as 0. With astronomy set, 8
  // survives, while 1 and 5 are forced to 0.
  struct Start {
    int profile;
    bool astronomy;
    int type;
  };
  const Start starts[] = {{0, false, 0}, {1, false, 1}, {9, false, 9}, {10, false, 0}, {-1, false, 0},
                          {8, false, 8}, {8, true, 8},  {1, true, 0},  {5, true, 0},   {0, true, 0}};
  for (const Start& s : starts)
    EXPECT_EQ(InitialDeviceType(s.profile, s.astronomy), s.type) << s.profile << " astronomy " << s.astronomy;
}

// The meaning of the flags depends on the kind. Kind 1 looks at the model flags, kind 2 at the net
// flags, and kind 3 at fbs first and then white balance. Kinds 0, 4 and 6 give -1, which stands
// for no type of their own.
TEST(DeviceTypes, AttachChoosesTheTypeFromKindAndFlags) {
  struct Case {
    uint32_t kind;
    bool fbs;
    uint32_t modelFlags, netFlags;
    bool videoWb;
    int type;
  };
  // For kind 1 the software or the external trigger flag gives 8, but the single trigger flag
  // alone does not. For kind 2, auto white balance gives 3, RGB gain 6 and both together 7, yet
  // the UVC flag overrides them with 4. For kind 3, fbs gives 5 whether or not there is white
  // balance.
  const Case cases[] = {
      {1, false, 0, 0, false, 0},
      {1, false, VEXOLAR_FLAG_TRIGGER_SOFTWARE, 0, false, 8},
      {1, false, VEXOLAR_FLAG_TRIGGER_EXTERNAL, 0, false, 8},
      {1, false, VEXOLAR_FLAG_TRIGGER_SINGLE | VEXOLAR_FLAG_MONO, 0, false, 0},
      {2, false, 0, 0, false, 2},
      {2, false, 0, NETCAM_FLAG_AUTO_WB, false, 3},
      {2, false, 0, NETCAM_FLAG_RGB_GAIN, false, 6},
      {2, false, 0, NETCAM_FLAG_AUTO_WB | NETCAM_FLAG_RGB_GAIN, false, 7},
      {2, false, 0, NETCAM_FLAG_UVC | NETCAM_FLAG_AUTO_WB | NETCAM_FLAG_RGB_GAIN, false, 4},
      {2, false, 0, NETCAM_FLAG_STILL, false, 2},
      {3, true, 0, 0, true, 5},
      {3, true, 0, 0, false, 5},
      {3, false, 0, 0, true, 1},
      {3, false, 0, 0, false, 9},
      {0, false, 0, 0, false, -1},
      {4, false, 0, 0, false, -1},
      {6, false, 0, 0, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceTypeForAttach(c.kind, c.fbs, c.modelFlags, c.netFlags, c.videoWb), c.type)
        << "kind " << c.kind << " model " << c.modelFlags << " net " << c.netFlags;
}

TEST(BusyFlags, OnlyStateBitsAreKept) {
  struct Case {
    uint32_t before;
    bool set;
    uint32_t bits;
    uint32_t after;
  };
  // Bits 2, 32, 64 and 128 never enter the word, so setting them on 0 leaves 0. Clearing touches
  // only the named bits: 5 without 1 is 4, and clearing 16 from 8 changes nothing.
  const Case cases[] = {{0, true, 1, 1},       {1, true, 4, 5},     {5, false, 1, 4},    {0x11d, false, 2, 0x11d},
                        {0, true, 2, 0},       {0, true, 32, 0},    {0, true, 64, 0},    {0, true, 128, 0},
                        {0, true, 256, 256},   {256, false, 256, 0}, {8, false, 16, 8}};
  for (const Case& c : cases) EXPECT_EQ(ApplyBusy(c.before, c.set, c.bits), c.after) << c.before << " " << c.bits;
}

// A panel that notes which camera the context named when it was told.
struct RecordingPanel : CameraPanelEvents {
  // The model is taken as a reference to a pointer because the fixture builds its panels before
  // the model exists. The pointer is read only when an event arrives.
  RecordingPanel(const CameraSideBarModel*& model, std::vector<std::string>& log, std::string name)
      : model_(model), log_(log), name_(std::move(name)) {}
  void OnCameraDetach() override { log_.push_back(name_ + " detach " + Object()); }
  void OnCameraAttach() override { log_.push_back(name_ + " attach " + Object()); }
  void OnBusyChanged(bool set, uint32_t bits) override {
    log_.push_back(name_ + " busy " + (set ? "+" : "-") + std::to_string(bits) + " = " +
                   std::to_string(model_->Context().busyFlags));
  }
  // The camera object is read as a C string, so a test may attach only null or a zero-terminated
  // char array.
  std::string Object() const {
    void* o = model_->Context().cameraObject;
    return o ? static_cast<const char*>(o) : "none";
  }
  const CameraSideBarModel*& model_;
  std::vector<std::string>& log_;
  std::string name_;
};

class SideBarAttach : public ::testing::Test {
 protected:
  SideBarAttach() {
    CameraSideBarModel::Hooks hooks;
    // The set is worked out from type_ at each call, so the model gets different panels before and
    // after a type change.
    hooks.shownPanels = [this] {
      std::vector<CameraPanelEvents*> shown;
      // Device types 0 and 8 show the SDK panel; every other type the
      // video-device panel.
      if (type_ == 0 || type_ == 8)
        shown.push_back(&sdkPanel_);
      else
        shown.push_back(&videoPanel_);
      return shown;
    };
    // Updating type_ here is what makes the next shownPanels call return the new set.
    hooks.deviceTypeChanged = [this](int type) {
      type_ = type;
      log_.push_back("groups " + std::to_string(type));
    };
    CameraAttachServices services;
    services.prepareSdkCameraIsMono = [this](void* object) {
      log_.push_back(std::string("prepare ") + static_cast<const char*>(object));
      return monoObject_ == object;
    };
    // Handle 7 is the one video device with white balance, so attaching it as a video device gives
    // type 1, not 9.
    services.videoHasWhiteBalance = [](uintptr_t handle) { return handle == 7; };
    model_ = std::make_unique<CameraSideBarModel>(0, hooks, services);
    // The panels already hold a reference to this pointer, so setting it now lets them see the
    // model.
    modelView_ = model_.get();
  }

  int type_ = 0;
  std::vector<std::string> log_;
  // A plain pointer is kept beside model_ because the panels' reference cannot bind to a
  // unique_ptr.
  const CameraSideBarModel* modelView_ = nullptr;
  RecordingPanel sdkPanel_{modelView_, log_, "sdk"};
  RecordingPanel videoPanel_{modelView_, log_, "video"};
  // Declared after the panels, so the model is destroyed before them.
  std::unique_ptr<CameraSideBarModel> model_;
  const void* monoObject_ = nullptr;
  char cameraA_[2] = "A";
  char cameraB_[2] = "B";
};

TEST_F(SideBarAttach, PanelsDetachFromThePreviousCameraBeforeTheNewOneAttaches) {
  model_->AttachCamera(1, cameraA_, kCameraSdk, false, nullptr);
  model_->AttachCamera(2, cameraB_, kCameraSdk, false, nullptr);
  model_->AttachCamera(0, nullptr, kCameraNone, false, nullptr);
  // The first detach says "none" because the context is still empty. Each detach names the old
  // camera, so the context is rewritten only after it. Attaching a null object skips the prepare
  // step, and no "groups" line appears because the type stays 0.
  const std::vector<std::string> expected = {"sdk detach none", "prepare A", "sdk attach A",
                                             "sdk detach A",    "prepare B", "sdk attach B",
                                             "sdk detach B",    "sdk attach none"};
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(model_->DeviceType(), 0);
}

TEST_F(SideBarAttach, ATypeChangeDetachesTheOldPanelsAndAttachesTheNewOnes) {
  model_->AttachCamera(1, cameraA_, kCameraSdk, false, nullptr);
  log_.clear();
  // A video device with white balance: the SDK panel lets go of camera A,
  // the groups change, the video panel attaches.
  model_->AttachCamera(7, nullptr, kCameraVideoDevice, false, nullptr);
  const std::vector<std::string> expected = {"sdk detach A", "groups 1", "video attach none"};
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(model_->Context().engineHandle, 7u);
  // Kind 0 keeps the type and the panel set.
  log_.clear();
  model_->AttachCamera(0, nullptr, kCameraNone, false, nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"video detach none", "video attach none"}));
  EXPECT_EQ(model_->DeviceType(), 1);
}

TEST_F(SideBarAttach, TheContextIsRewrittenWholeAtEveryAttach) {
  CameraModelRecord record{};
  record.flags = VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_MONO;
  record.maxSpeed = 3;
  // The prepare service compares addresses, so it now answers mono for camera A.
  monoObject_ = cameraA_;
  model_->SetBusy(true, kBusyRecordingBit);
  model_->AttachCamera(5, cameraA_, kCameraSdk, false, &record);
  // The same reference is checked after the second attach too, so it has to follow the live
  // context.
  const CameraContext& c = model_->Context();
  EXPECT_EQ(c.colorFlag, 0);
  EXPECT_EQ(c.modelRecord.maxSpeed, 3u);
  EXPECT_EQ(c.busyFlags, 0u);
  EXPECT_EQ(model_->DeviceType(), 8);
  // Sets a bit again so that the zero after the next attach shows a real reset.
  model_->SetBusy(true, kBusyStillBit);
  model_->AttachCamera(0, nullptr, kCameraNone, false, nullptr);
  EXPECT_EQ(c.colorFlag, 1);
  EXPECT_EQ(c.modelRecord.flags, 0u);
  EXPECT_EQ(c.busyFlags, 0u);
  EXPECT_EQ(c.engineHandle, 0u);
  EXPECT_EQ(model_->DeviceType(), 8) << "kind 0 keeps the device type";
}

TEST_F(SideBarAttach, BusyReachesShownPanelsAfterTheWordChanged) {
  model_->SetBusy(true, kBusyRecordingBit);
  model_->SetBusy(false, kBusySizeChangedEvent);
  model_->SetBusy(true, kBusyDarkFieldBit);
  model_->SetBusy(false, kBusyRecordingBit);
  // Bit 2 reaches the panel but leaves the word at 1. Adding 256 then gives 257, and clearing 1
  // leaves 256.
  const std::vector<std::string> expected = {"sdk busy +1 = 1", "sdk busy -2 = 1", "sdk busy +256 = 257",
                                             "sdk busy -1 = 256"};
  EXPECT_EQ(log_, expected);
}

}  // namespace
