// The live window paints the simulated cameras of the FPGA model (DuskoA)
// and of the large Sony-sensor model (TrelkB): each is listed, opens from
// the camera list and shows its grey scene grey in the middle of the live
// view. The screenshots land in the test artifacts.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/services/exml_config.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

struct Model {
  const char* pid;
  const char* name;
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

// Channel means (blue, green, red) of a rectangle of what a window shows.
void ScreenMeans(wxWindow* win, const wxRect& r, double out[3]) {
  win->Update();
  PumpEvents();
  wxBitmap bmp(r.width, r.height, 24);
  {
    wxClientDC src(win);
    wxMemoryDC dst(bmp);
    dst.Blit(0, 0, r.width, r.height, &src, r.x, r.y);
  }
  const wxImage img = bmp.ConvertToImage();
  double sum[3] = {0, 0, 0};
  const unsigned char* p = img.GetData();
  for (int i = 0; i < r.width * r.height; ++i, p += 3) {
    sum[0] += p[2];
    sum[1] += p[1];
    sum[2] += p[0];
  }
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / (double(r.width) * double(r.height));
}

ExmlConfig MicroscopyConfig() {
  const std::string xml =
      cxtest::ReadFile(cxtest::SourceDir() / "app" / "resources" / "config" / "corvalux-microscopy.xml");
  ExmlReadResult read = ReadExmlConfigXml(xml);
  EXPECT_TRUE(read.config) << read.error;
  return read.config ? *read.config : ExmlConfig{};
}

class LiveModels : public ::testing::TestWithParam<Model> {
 protected:
  void SetUp() override {
    // The screenshots go to the build tree's artifacts (the binary lives in
    // <build>/bin) when the runner did not say where the build is.
    if (!std::getenv("CX_BINARY_DIR")) {
      std::error_code ec;
      const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (!ec) setenv("CX_BINARY_DIR", exe.parent_path().parent_path().c_str(), 1);
    }
    setenv("VEXOLAR_SIM", GetParam().pid, 1);
    // The plain grey pattern: the middle of the view must be grey.
    setenv("VEXOLAR_SIM_SCENE", "neutral", 1);
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.appName = "Corvalux";
    s.companyName = "Testco";
    s.registryKey = std::string("Models") + GetParam().name + "\\Corvalux";
    s.profileName = "Corvalux";
    long engine = -1;
    const ExmlConfig config = MicroscopyConfig();
    ASSERT_TRUE(main_->LoadFrame(128, s, [&](CMainFrame& f) { engine = StartCaptureEngine(f, config); }));
    ASSERT_EQ(engine, S_OK);
    main_->SetSize(1100, 760);
    main_->Show();
    EnumerateCameras();
    SendWindowMessage(main_, WM_REFRESH_CAMERA_LIST, 0, 1);
    PumpEvents();
  }
  void TearDown() override {
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
    unsetenv("VEXOLAR_SIM");
    unsetenv("VEXOLAR_SIM_SCENE");
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }

  CMainFrame* main_ = nullptr;
};

}  // namespace

TEST_P(LiveModels, OpensFromTheCameraListAndPaintsItsScene) {
  ASSERT_EQ(AppDeviceList().Count(), 1u);
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 10000ms));
  CScopeFrame* frame = Live();
  FramixFrameStats stats{};
  ASSERT_TRUE(
      PumpUntil([&] { return framix_get_stats(frame->live->captureHandle, &stats) && stats.painted >= 4; }, 30000ms));
  const wxSize client = frame->view.GetClientSize();
  ASSERT_GT(client.x, 40);
  ASSERT_GT(client.y, 40);
  // The camera's auto exposure may take some frames to bring the scene
  // into range.
  double m[3];
  PumpUntil(
      [&] {
        ScreenMeans(&frame->view, wxRect(client.x / 2 - 20, client.y / 2 - 20, 40, 40), m);
        return m[1] > 20.0 && m[1] < 250.0;
      },
      20000ms);
  cxtest::SaveScreenshot(frame, std::string("live_model_") + GetParam().name);
  // Painted (not the empty window's background) and grey.
  EXPECT_GT(m[1], 20.0) << GetParam().name;
  EXPECT_LT(m[1], 250.0) << GetParam().name;
  EXPECT_NEAR(m[2], m[1], 8.0) << GetParam().name;
  EXPECT_NEAR(m[0], m[1], 8.0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Models, LiveModels,
                         ::testing::Values(Model{"10fe", "DuskoA"}, Model{"4002", "TrelkB"}),
                         [](const auto& info) { return std::string(info.param.name); });
