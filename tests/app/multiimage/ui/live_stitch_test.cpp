// Stitch from a live window with a simulated camera, as a user would: the
// wizard's video page snaps frames of the live picture, Finish joins them
// into a panorama window; a recording window offers no Stitch. The frames
// carry the magnification's pixels per metre. The simulated camera pans
// across its chart's board, so snaps taken a while apart are different
// views of one scene.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/process/engine/dib_mat.h"
#include "app/multiimage/ui/multiimage_commands.h"
#include "app/multiimage/ui/stitch_wizard.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/app_lists.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/services/capture_naming.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cxtest::PumpEvents;
using cxtest::PumpUntil;

namespace {

std::atomic<int> keyCounter{0};
// Pixels the simulated camera's view moves a frame.
constexpr int kPanPerFrame = 16;

template <class D>
D* ShowingDialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<D*>(w); d && d->IsShown()) return d;
  return nullptr;
}

// A picture in grey levels, as floats for phase correlation.
cv::Mat Grey(const PackedDib* dib) {
  if (!dib) return {};
  const cv::Mat colour = cx::multiimage::DibToMat(dib);
  cv::Mat grey, out;
  if (colour.empty()) return {};
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(out, CV_32F);
  return out;
}

// The live picture now.
cv::Mat GreyView(LiveSession* live) {
  PackedDib* snap = live->SnapFrameWithScale();
  cv::Mat out = Grey(snap);
  std::free(snap);
  return out;
}

// Waits until the picture's mean level holds within 5 % over three looks a
// quarter of a second apart. The first frames are lit for the camera's
// starting exposure, and on a slow machine auto exposure takes seconds to
// bring them down: a washed-out snap has too few features to be joined.
bool WaitForSteadyExposure(LiveSession* live) {
  std::vector<double> means;
  auto next = std::chrono::steady_clock::now();
  return PumpUntil(
      [&] {
        if (std::chrono::steady_clock::now() < next) return false;
        next = std::chrono::steady_clock::now() + 250ms;
        const cv::Mat now = GreyView(live);
        if (now.empty()) return false;
        means.push_back(cv::mean(now)[0]);
        if (means.size() < 3) return false;
        const auto [low, high] = std::minmax({means.end()[-1], means.end()[-2], means.end()[-3]});
        return high - low <= 0.05 * high;
      },
      60s);
}

class LiveStitch : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    setenv("VEXOLAR_SIM_PAN", std::to_string(kPanPerFrame).c_str(), 1);
    InstallMultiImageCommands();
    InstallImageWindows();
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    scratch_ = cxtest::MakeScratchDir("livestitch");
    main_ = new CMainFrame;
    ASSERT_TRUE(
        cxtest::LoadLiveTestMainFrame(main_, "LiveStitch" + std::to_string(keyCounter++), false, &engineResult_));
    ASSERT_EQ(engineResult_, S_OK);
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    boxes_.reset();
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
    SetImageWindowRoad({});
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  size_t DocumentCount() const { return main_->GetNotebook()->GetPageCount(); }
  CScopeFrame* LastDocument() const {
    return dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(DocumentCount() - 1));
  }

  // Opens the simulated camera and waits for its first pictures.
  LiveSession* OpenCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    EXPECT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
    if (!Live() || !Live()->live) return nullptr;
    LiveSession* live = Live()->live.get();
    EXPECT_TRUE(PumpUntil([&] { return live->CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 8000ms));
    return live;
  }

  // The menu item as the main window shows it, with the live window active.
  bool Enabled(int id) {
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = main_->GetMenuBar();
    return bar && bar->FindItem(CommandToWxId(id)) && bar->IsEnabled(CommandToWxId(id));
  }

  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
  fs::path scratch_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

}  // namespace

// Stitch shows the video page; three snaps of the panning camera, each a
// quarter of a picture or so from the others, show as thumbnails; Finish
// joins them into a panorama wider than one picture, in a new window.
TEST_F(LiveStitch, ThreeSnapsOfAPanningCameraJoinIntoAWiderPanorama) {
  LiveSession* live = OpenCamera();
  ASSERT_NE(live, nullptr);
  Live()->Activate();
  PumpEvents();
  ASSERT_TRUE(Enabled(ID_STITCH)) << "no other image is open: the live window's Stitch";
  ASSERT_TRUE(WaitForSteadyExposure(live));
  const size_t before = DocumentCount();
  const int width = TheLiveGeometry().Width();
  size_t snapped = 0;
  int rows = 0;
  std::vector<cv::Point2d> views;  // where each snap looks, against the first
  main_->CallAfter([&] {
    PumpUntil([&] { return ShowingDialog<CStitchPropertySheet>() != nullptr; }, 30s);
    CStitchPropertySheet* wizard = ShowingDialog<CStitchPropertySheet>();
    if (!wizard) return;
    EXPECT_EQ(wizard->FirstPage(), wizard->VideoPage());
    CStitchvideoPage* page = wizard->VideoPage();
    // The window shows some frames and skips others, so the test watches
    // the picture: a snap is taken once the view is a fifth to a third of a
    // picture from the last snap and a fifth or more from every other.
    // Shifts are measured from the last snap (well inside half a picture,
    // where phase correlation is unambiguous) and added up. The camera
    // keeps turning between the look and the snap (by several frames on a
    // slow machine, and it turns back at the end of its sweep), so where
    // each snap looks is measured again on the picture the page took.
    cv::Mat last, window;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        const bool due = PumpUntil(
            [&] {
              cv::Mat now = GreyView(live);
              if (now.empty() || now.size() != last.size()) return false;
              const double step = cv::phaseCorrelate(last, now, window).x;
              if (std::abs(step) < width / 5.0 || std::abs(step) > width / 3.0) return false;
              const double at = views.back().x - step;
              for (const cv::Point2d& v : views)
                if (std::abs(at - v.x) < width / 5.0) return false;
              return true;
            },
            60s);
        EXPECT_TRUE(due) << "snap " << i;
      }
      page->OnSnap();
      PumpEvents();
      const size_t count = page->Frames().Count();
      const cv::Mat taken = count == size_t(i + 1) ? Grey(page->Frames().At(count - 1)) : cv::Mat();
      EXPECT_FALSE(taken.empty()) << "snap " << i << ": " << count << " pictures";
      if (taken.empty()) return wizard->EndModal(wxID_CANCEL);
      if (i == 0) {
        cv::createHanningWindow(window, taken.size(), CV_32F);
        views.push_back({0, 0});
      } else {
        views.push_back({views.back().x - cv::phaseCorrelate(last, taken, window).x, 0});
      }
      last = taken;
    }
    snapped = page->Frames().Count();
    rows = int(page->List()->GetItemCount());
    EXPECT_EQ(page->CountLabel()->GetLabel(), "3");
    EXPECT_GT(page->List()->ItemHeight(0), 0);
    cxtest::SaveScreenshot(wizard, "live_stitch_wizard");
    wizard->Finish();
  });
  wxCommandEvent run(wxEVT_MENU, CommandToWxId(ID_STITCH));
  run.SetEventObject(main_);
  main_->GetEventHandler()->ProcessEvent(run);
  EXPECT_EQ(snapped, 3u);
  EXPECT_EQ(rows, 3);
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1 || !boxes_->Calls().empty(); }, 120s));
  for (int i = 0; i < 10; ++i) PumpEvents();
  EXPECT_TRUE(boxes_->Calls().empty()) << (boxes_->Calls().empty() ? "" : boxes_->Calls()[0].text);
  ASSERT_EQ(DocumentCount(), before + 1);
  CScopeFrame* result = LastDocument();
  ASSERT_TRUE(result && result->view.image);
  double left = 0, right = 0;
  for (const cv::Point2d& v : views) left = std::min(left, v.x), right = std::max(right, v.x);
  // The views are turned, so the sides of each recede: the panorama is
  // short of the span plus a picture, but wider than one by half the span.
  EXPECT_GT(result->view.image->biWidth, width + (right - left) / 2) << width << " and views " << right - left << " apart";
  EXPECT_LT(std::abs(result->view.image->biHeight - TheLiveGeometry().Height()), TheLiveGeometry().Height() / 5);
  cxtest::SaveScreenshot(main_, "live_stitch_panorama");
}

// A snap is the live picture at video size with the magnification's pixels
// per metre; while the window records it gives nothing and Stitch is off.
TEST_F(LiveStitch, SnapsCarryTheMagnificationAndRecordingTurnsStitchOff) {
  LiveSession* live = OpenCamera();
  ASSERT_NE(live, nullptr);
  Live()->Activate();
  PumpEvents();
  AppLists& lists = TheAppLists();
  const struct {
    double magnification;
    bool representable;
  } cases[] = {{2.5e5, true}, {1e-9, false}, {3e12, false}};  // below 1 and past the field: 0
  for (const auto& c : cases) {
    ASSERT_TRUE(lists.AddMagnification(c.magnification, u"Stitch test"));
    lists.SetCurrentMagnification(UsedMagnificationCount(lists.Magnification()) - 1);
    int32_t binning[2];
    live->GetLiveBinning(binning);
    const double scale = GetMagnificationScale(MagnificationSlots(lists.Magnification()), lists.CurrentMagnification(),
                                               binning[0], binning[1]);
    PackedDib* snap = live->SnapFrameWithScale();
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->biBitCount, 24);
    EXPECT_EQ(snap->biWidth, TheLiveGeometry().Width());
    EXPECT_EQ(wxSize(snap->biWidth, snap->biHeight), live->LivePictureSize());
    if (c.representable) {
      ASSERT_GE(scale, 1.0);
      EXPECT_EQ(snap->biXPelsPerMeter, static_cast<int32_t>(scale));
      EXPECT_EQ(snap->biYPelsPerMeter, static_cast<int32_t>(scale));
    } else {
      EXPECT_EQ(snap->biXPelsPerMeter, 0) << scale;
    }
    std::free(snap);
  }

  EXPECT_TRUE(Enabled(ID_STITCH));
  const fs::path clip = scratch_ / "clip.ser";
  TheLiveHooks().makeRecordFileName = [&](bool) {
    return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8(clip.string()), 60, 0});
  };
  live->OnRecordCommand();
  ASSERT_TRUE(live->IsRecording());
  EXPECT_FALSE(Enabled(ID_STITCH));
  EXPECT_EQ(live->SnapFrameWithScale(), nullptr);
  live->OnRecordCommand();
  ASSERT_TRUE(PumpUntil([&] { return !live->IsRecording(); }, 5000ms));
  EXPECT_TRUE(Enabled(ID_STITCH));
}
