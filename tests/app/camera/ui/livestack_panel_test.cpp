// The live-stacking group of the astronomy side bar on a simulated
// star-field camera, as a user drives it: average deep-sky stacking with
// alignment makes the preview show the stack (its noise against the
// simulated sky's truth falls as frames add up) while the counters and the
// status grow; Capture Image takes the stack; the controls follow the run;
// closing the live window stops it; the number edit and the profile values
// keep their limits.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/aui/auibook.h>
#include <wx/textctrl.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/livestack_panel.h"
#include "app/controls/theme.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "sdk/core/usb/sim/sim_sky.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "support/wait_scale.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

void Click(wxWindow* control) {
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(box->GetValue() ? 1 : 0);
    event.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(event);
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetInt(1);
    event.SetEventObject(radio);
    radio->GetEventHandler()->ProcessEvent(event);
  }
}

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

class LiveStackPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", scene_, 1);
    InstallLiveWindows();
    InstallCameraPane();
    TheLiveHooks() = LiveHooks{};
    main_ = new CMainFrame;
    static int key = 0;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "LiveStackPanelTest" + std::to_string(key++), true, &engineResult_));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    PumpEvents();
    if (!TheSdkLibraries().vexolar.module) {
      std::string missing;
      const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libcx_fake_netcam.so", TheSdkLibraries(), &missing))
          << missing;
    }
  }
  void TearDown() override {
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CCameraPane* Pane() const { return dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)); }
  // The side bar with the live-stacking group unfolded.
  CCameraPane* PaneWithTheStackGroupOpen() const {
    CCameraPane* pane = Pane();
    const int group = pane->GroupIndexOf(CameraPanel::LiveStack);
    if (pane->IsGroupCollapsed(group)) pane->ToggleGroup(group);
    return pane;
  }
  CCameraLiveStackDlg* Panel() const {
    return dynamic_cast<CCameraLiveStackDlg*>(Pane()->Panel(CameraPanel::LiveStack));
  }
  template <typename T>
  T* Control(int id) const {
    return dynamic_cast<T*>(Panel()->FindWindow(id));
  }

  CScopeFrame* OpenFirstCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms);
    return Live();
  }

  // The preview as the engine holds it, after `frames` more frames.
  cv::Mat Grab(int frames = 2) {
    const FramixHandle h = Live()->live->captureHandle;
    FramixFrameStats stats{};
    framix_get_stats(h, &stats);
    const uint64_t start = stats.converted;
    PumpUntil([&] { return framix_get_stats(h, &stats) && stats.converted >= start + frames; }, 20000ms);
    int w = 0, hgt = 0;
    if (FAILED(framix_video_size(h, &w, &hgt)) || w <= 0) return cv::Mat();
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> dib(40 + stride * size_t(hgt));
    auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    hdr->biSize = 40;
    hdr->biWidth = w;
    hdr->biHeight = hgt;
    hdr->biPlanes = 1;
    hdr->biBitCount = 24;
    if (!framix_grabber(h, hdr, 0, 0, 0, 0, 0, 0)) return cv::Mat();
    cv::Mat upside(hgt, w, CV_8UC3, dib.data() + 40, stride), picture;
    cv::flip(upside, picture, 0);
    return picture;
  }

  const char* scene_ = "6510:stars";
  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
};

// The same side bar on a simulated planet camera.
class LiveStackPlanetPanelTest : public LiveStackPanelTest {
 protected:
  LiveStackPlanetPanelTest() { scene_ = "6510:planet"; }
};

// The simulated camera's scene without noise or motion (the sky the camera
// was pointed at), as a grey float picture of the preview's size; `flipped`
// turns it upside down.
cv::Mat TruthGrey(sim::SkyKind kind, int width, int height, bool flipped) {
  const sim::SkyGenerator sky(sim::CameraSky(kind), width, height);
  std::vector<float> rgb = sky.Truth();
  cv::Mat colour(height, width, CV_32FC3, rgb.data()), grey;
  cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
  if (flipped) cv::flip(grey, grey, 0);
  return grey.clone();
}

// Grey in float: rounding the grey levels again would set a floor under
// the noise a stack can reach.
cv::Mat GreyOf(const cv::Mat& bgr) {
  cv::Mat wide, grey;
  bgr.convertTo(wide, CV_32FC3);
  cv::cvtColor(wide, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// Peak signal to noise of a picture against the truth, in dB, over the
// planet and a margin around it. The truth is moved onto the picture to a
// quarter pixel and mapped onto its grey levels by the best cubic, so that
// neither the camera's tone curve nor where the reference frame caught the
// planet counts: what is left is noise and blur.
double PlanetPsnr(const cv::Mat& picture, const cv::Mat& truth) {
  cv::Mat disc = truth > 8.0f;
  const cv::Rect box = (cv::boundingRect(disc) + cv::Size(40, 40) - cv::Point(20, 20)) &
                       cv::Rect(0, 0, truth.cols, truth.rows);
  const cv::Point2d start = cv::phaseCorrelate(truth, picture);
  double best = 1e300;
  for (double dy = start.y - 1; dy <= start.y + 1.001; dy += 0.25)
    for (double dx = start.x - 1; dx <= start.x + 1.001; dx += 0.25) {
      const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
      cv::Mat moved;
      cv::warpAffine(truth, moved, move, truth.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
      const cv::Mat t = moved(box).clone().reshape(1, box.area());
      const cv::Mat y = picture(box).clone().reshape(1, box.area());
      cv::Mat design(box.area(), 4, CV_32F);
      for (int i = 0; i < box.area(); ++i) {
        const float v = t.at<float>(i) / 255.0f;
        design.at<float>(i, 0) = 1;
        design.at<float>(i, 1) = v;
        design.at<float>(i, 2) = v * v;
        design.at<float>(i, 3) = v * v * v;
      }
      cv::Mat coefficients;
      cv::solve(design, y, coefficients, cv::DECOMP_SVD);
      const cv::Mat residual = design * coefficients - y;
      best = std::min(best, residual.dot(residual) / box.area());
    }
  return 10.0 * std::log10(255.0 * 255.0 / std::max(best, 1e-9));
}

// Isolated stars of a grey picture: intensity-weighted centres of the local
// maxima that stand `above` over the background, `margin` pixels or more
// inside the edges.
std::vector<cv::Point2d> FindStars(const cv::Mat& grey, float above, int margin = 10) {
  cv::Mat smooth, peaks;
  cv::GaussianBlur(grey, smooth, cv::Size(0, 0), 1.0);
  cv::Mat sorted = smooth.reshape(1, 1).clone();
  cv::sort(sorted, sorted, cv::SORT_ASCENDING);
  const float background = sorted.at<float>(sorted.cols / 2);
  cv::dilate(smooth, peaks, cv::Mat::ones(9, 9, CV_8U));
  std::vector<cv::Point> maxima;
  for (int y = margin; y < grey.rows - margin; ++y)
    for (int x = margin; x < grey.cols - margin; ++x)
      if (smooth.at<float>(y, x) >= peaks.at<float>(y, x) && smooth.at<float>(y, x) > background + above)
        maxima.emplace_back(x, y);
  std::vector<cv::Point2d> stars;
  for (const cv::Point& p : maxima) {
    bool crowded = false;
    for (const cv::Point& q : maxima)
      crowded |= q != p && std::abs(q.x - p.x) < 12 && std::abs(q.y - p.y) < 12;
    if (crowded) continue;
    double sum = 0, sx = 0, sy = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const double w = std::max(0.0f, grey.at<float>(p.y + dy, p.x + dx) - background);
        sum += w;
        sx += w * (p.x + dx);
        sy += w * (p.y + dy);
      }
    if (sum > 0) stars.emplace_back(sx / sum, sy / sum);
  }
  return stars;
}

// How far a picture's stars lie from where the truth puts them once the
// truth is brought onto the picture's frame by the best rotation, scale and
// shift (root mean square, pixels); `matched` counts the stars compared and
// `pose` receives that rotation, scale and shift (truth onto picture). The
// picture's stars are taken `margin` pixels or more inside its edges.
double StarPositionError(const cv::Mat& picture, const cv::Mat& truth, size_t* matched, cv::Mat* pose,
                         int margin) {
  const std::vector<cv::Point2d> seen = FindStars(picture, 25.0f, margin), real = FindStars(truth, 25.0f);
  // The first guess of the offset from the stars alone: neither the sky's
  // brightness nor the borders of a stack count.
  const auto dots = [&](const std::vector<cv::Point2d>& stars) {
    cv::Mat m = cv::Mat::zeros(picture.size(), CV_32F);
    for (const cv::Point2d& s : stars) m.at<float>(cv::Point(int(s.x + 0.5), int(s.y + 0.5))) = 1.0f;
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    return m;
  };
  const cv::Point2d shift = cv::phaseCorrelate(dots(real), dots(seen));
  std::vector<cv::Point2d> from, to;
  for (const cv::Point2d& s : seen) {
    const cv::Point2d* nearest = nullptr;
    double d2 = 16.0;
    for (const cv::Point2d& r : real) {
      const cv::Point2d d = r + shift - s;
      if (d.dot(d) < d2) {
        d2 = d.dot(d);
        nearest = &r;
      }
    }
    if (nearest) {
      from.push_back(*nearest);
      to.push_back(s);
    }
  }
  *matched = from.size();
  if (from.size() < 10) return 1e9;
  std::vector<uchar> inliers;
  const cv::Mat fit = cv::estimateAffinePartial2D(from, to, inliers, cv::LMEDS);
  if (fit.empty()) return 1e9;
  *pose = fit;
  double sum = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    const double x = fit.at<double>(0, 0) * from[i].x + fit.at<double>(0, 1) * from[i].y + fit.at<double>(0, 2);
    const double y = fit.at<double>(1, 0) * from[i].x + fit.at<double>(1, 1) * from[i].y + fit.at<double>(1, 2);
    sum += (x - to[i].x) * (x - to[i].x) + (y - to[i].y) * (y - to[i].y);
  }
  return std::sqrt(sum / double(from.size()));
}

// The star field's truth laid onto a camera picture: the way up the camera
// shows it (the way that matches more stars), moved by the pose its stars
// give. `error` is how far the picture's stars lie from the truth's.
struct TruthOnPicture {
  cv::Mat grey;  // the truth in the picture's frame; outside the truth: NaN
  cv::Mat pose;  // truth onto picture
  size_t matched = 0;
  double error = 1e9;
};

TruthOnPicture LayTruthOn(const cv::Mat& bgr, int margin = 10) {
  const cv::Mat grey = GreyOf(bgr);
  TruthOnPicture out;
  for (bool flipped : {false, true}) {
    const cv::Mat truth = TruthGrey(sim::SkyKind::Stars, grey.cols, grey.rows, flipped);
    size_t n = 0;
    cv::Mat pose;
    const double e = StarPositionError(grey, truth, &n, &pose, margin);
    if (n > out.matched && !pose.empty()) {
      out.matched = n;
      out.error = e;
      out.pose = pose;
      cv::warpAffine(truth, out.grey, pose, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                     cv::Scalar(std::numeric_limits<double>::quiet_NaN()));
    }
  }
  return out;
}

// Noise of a star-field picture against the truth: the spread of picture
// minus truth over the sky the truth shows empty, a few pixels clear of any
// starlight (registration and the stack's blur widen stars), `margin`
// pixels or more inside the edges. The camera's tone curve is
// not the generator's, so the truth's sky level is mapped onto the picture's
// by the picture's mean over those pixels; with the sky flat in the truth,
// everything left is noise the frames carry.
double NoiseAgainstTruth(const cv::Mat& bgr, const TruthOnPicture& truth, int margin) {
  if (truth.grey.empty()) return 1e9;
  const cv::Mat grey = GreyOf(bgr);
  double lowest = 0;
  cv::Mat valid = truth.grey == truth.grey;  // not NaN
  cv::minMaxLoc(truth.grey, &lowest, nullptr, nullptr, nullptr, valid);
  cv::Mat sky = valid & (truth.grey <= lowest + 0.05);
  cv::erode(sky, sky, cv::Mat::ones(7, 7, CV_8U));
  const cv::Rect inner(margin, margin, grey.cols - 2 * margin, grey.rows - 2 * margin);
  cv::Mat inside = cv::Mat::zeros(sky.size(), CV_8U);
  inside(inner).setTo(255);
  sky &= inside;
  if (size_t(cv::countNonZero(sky)) < grey.total() / 4) return 1e9;
  const double level = cv::mean(grey, sky)[0];
  cv::Mat residual = grey - (level - lowest) - truth.grey;
  residual.setTo(0, ~sky);
  cv::Scalar mean, sd;
  cv::meanStdDev(residual, mean, sd, sky);
  return sd[0];
}

// How far the sky moved between two pictures of it (pixels, the most any
// corner moved), from their poses against the truth.
double SkyMovement(const TruthOnPicture& from, const TruthOnPicture& to, cv::Size size) {
  if (from.pose.empty() || to.pose.empty()) return 1e9;
  cv::Mat back;
  cv::invertAffineTransform(from.pose, back);
  double most = 0;
  for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(size.width, 0), cv::Point2d(0, size.height),
                                   cv::Point2d(size.width, size.height)}) {
    const auto apply = [](const cv::Mat& m, cv::Point2d p) {
      return cv::Point2d(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
                         m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2));
    };
    const cv::Point2d moved = apply(to.pose, apply(back, corner)) - corner;
    most = std::max(most, std::hypot(moved.x, moved.y));
  }
  return most;
}

}  // namespace

TEST_F(LiveStackPanelTest, DeepSkyAverageWithAlignmentShowsAGrowingStackAndCapturesIt) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = Pane();
  ASSERT_TRUE(pane->Astronomy());
  const int group = pane->GroupIndexOf(CameraPanel::LiveStack);
  ASSERT_GE(group, 2);
  EXPECT_EQ(group, pane->GroupIndexOf(CameraPanel::BlackLevel) + 1) << "the group follows black level";
  if (pane->IsGroupCollapsed(group)) pane->ToggleGroup(group);
  PumpEvents();

  auto* enable = Control<wxCheckBox>(IDC_LIVESTACK_ENABLE);
  auto* align = Control<wxCheckBox>(IDC_LIVESTACK_ALIGN);
  auto* average = Control<wxRadioButton>(IDC_LIVESTACK_AVERAGE);
  auto* deepSky = Control<wxRadioButton>(IDC_LIVESTACK_DEEPSKY);
  auto* input = Control<wxStaticText>(IDC_LIVESTACK_INPUT);
  auto* output = Control<wxStaticText>(IDC_LIVESTACK_OUTPUT);
  auto* status = Control<wxStaticText>(IDC_LIVESTACK_STATUS);
  ASSERT_TRUE(enable && align && average && deepSky && input && output && status);
  EXPECT_TRUE(enable->IsEnabled());
  EXPECT_TRUE(average->IsEnabled());

  Click(average);
  Click(deepSky);
  if (!align->GetValue()) Click(align);
  EXPECT_EQ(CameraProfile().GetInt("LiveStack", "Mode", -1), 1);
  EXPECT_EQ(CameraProfile().GetInt("LiveStack", "Type", -1), 1);
  EXPECT_NE(CameraProfile().GetInt("LiveStack", "Align", 1), 0) << "align is on (its default)";

  const cv::Mat single = Grab();
  ASSERT_FALSE(single.empty());
  const TruthOnPicture singleTruth = LayTruthOn(single);

  Click(enable);
  ASSERT_TRUE(Panel()->Stacking());
  EXPECT_TRUE(enable->GetValue());
  for (int id : {IDC_LIVESTACK_ADDITIVE, IDC_LIVESTACK_AVERAGE, IDC_LIVESTACK_PLANET, IDC_LIVESTACK_DEEPSKY,
                 IDC_LIVESTACK_NUMBER, IDC_LIVESTACK_SPIN})
    EXPECT_FALSE(Panel()->FindWindow(id)->IsEnabled()) << id << " is fixed while stacking";
  EXPECT_TRUE(align->IsEnabled());

  constexpr uint32_t kFrames = 12;
  ASSERT_TRUE(PumpUntil([&] { return Panel()->Run().Output() >= kFrames; }, 120000ms))
      << "in " << Panel()->Run().Input() << " out " << Panel()->Run().Output();
  // The timer shows the counters (a tick may still show the start), the
  // status its text.
  ASSERT_TRUE(PumpUntil(
      [&] {
        unsigned long shown = 0;
        return output->GetLabel().ToULong(&shown) && shown >= 1;
      },
      5000ms));
  unsigned long in = 0, out = 0;
  ASSERT_TRUE(input->GetLabel().ToULong(&in));
  ASSERT_TRUE(output->GetLabel().ToULong(&out));
  EXPECT_GE(out, 1u);
  EXPECT_GT(in, out);
  EXPECT_EQ(status->GetLabel(), Text("ids_livestack_normal"));

  // The preview shows the stack; its noise and registration are measured
  // once stacking has stopped (below). The stack holds the reference and
  // every frame added; the picture grabbed after the count may hold more.
  const uint32_t stacked = Panel()->Run().Output() + 1;
  const cv::Mat stack = Grab();
  ASSERT_FALSE(stack.empty());
  cv::imwrite((cxtest::ArtifactDir() / "livestack_deepsky_single.png").string(), single);
  cv::imwrite((cxtest::ArtifactDir() / "livestack_deepsky_stack.png").string(), stack);
  cxtest::SaveScreenshot(main_, "livestack_deepsky");

  // Capture Image opens the stack as a new picture.
  const size_t documentsBefore = main_->GetNotebook()->GetPageCount();
  wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
  frame->GetEventHandler()->ProcessEvent(capture);
  // A still of another size than the preview comes back from the camera
  // a little later.
  PumpUntil([&] { return main_->GetNotebook()->GetPageCount() > documentsBefore; }, cxtest::kStillWait);
  ASSERT_EQ(main_->GetNotebook()->GetPageCount(), documentsBefore + 1) << "a window for the captured stack";

  // Counters keep growing while stacking runs.
  ASSERT_TRUE(PumpUntil(
      [&] {
        unsigned long later = 0;
        return output->GetLabel().ToULong(&later) && later > out;
      },
      30000ms));

  Click(enable);
  EXPECT_FALSE(Panel()->Stacking());
  EXPECT_TRUE(input->GetLabel().empty());
  EXPECT_TRUE(output->GetLabel().empty());
  EXPECT_TRUE(status->GetLabel().empty());
  EXPECT_TRUE(average->IsEnabled());
  // The camera's own picture is back.
  const cv::Mat after = Grab(3);
  ASSERT_FALSE(after.empty());

  // The stack against the truth. Frames drift while they are stacked, and
  // each one's warp leaves black along the edges it uncovers, averaged in;
  // the frames of this stack were taken between the single frame and the
  // last one, so the sky between them bounds how far that reaches.
  const TruthOnPicture afterTruth = LayTruthOn(after);
  const double drift = SkyMovement(singleTruth, afterTruth, single.size());
  ASSERT_LT(drift, single.rows / 6.0) << "the sky moved too far to measure the stack";
  const int margin = 8 + int(std::ceil(drift));
  const TruthOnPicture stackTruth = LayTruthOn(stack, margin);
  const double singleNoise = NoiseAgainstTruth(single, singleTruth, margin);
  const double stackNoise = NoiseAgainstTruth(stack, stackTruth, margin);
  const double gain = singleNoise / std::max(stackNoise, 1e-6);
  std::printf("noise against the truth, %d px inside the edges: single frame %.3f, stack of %u %.3f (x%.2f, "
              "sqrt %.2f)\n",
              margin, singleNoise, stacked, stackNoise, gain, std::sqrt(double(stacked)));
  EXPECT_GE(gain, 0.85 * std::sqrt(double(stacked)));
  // Registration: the stack's stars lie where the truth puts them. The
  // single frame, which needs no registration, shows what measuring alone
  // costs.
  std::printf("star positions against the truth: single frame %.3f px (%zu stars), stack %.3f px (%zu stars)\n",
              singleTruth.error, singleTruth.matched, stackTruth.error, stackTruth.matched);
  EXPECT_GE(stackTruth.matched, 20u);
  EXPECT_LE(stackTruth.error, 0.5);
  // The camera's own picture is noisier than the stack.
  EXPECT_GT(NoiseAgainstTruth(after, afterTruth, margin), stackNoise * 1.5);
}

TEST_F(LiveStackPanelTest, ClosingTheLiveWindowStopsStackingAndClearsEnable) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  auto* enable = Control<wxCheckBox>(IDC_LIVESTACK_ENABLE);
  Click(Control<wxRadioButton>(IDC_LIVESTACK_PLANET));
  Click(enable);
  ASSERT_TRUE(Panel()->Stacking());
  ASSERT_TRUE(PumpUntil([&] { return Panel()->Run().Input() >= 3; }, 30000ms));
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }, 5000ms));
  EXPECT_FALSE(Panel()->Stacking());
  EXPECT_FALSE(enable->GetValue());
  EXPECT_FALSE(enable->IsEnabled());
  EXPECT_EQ(Panel()->Run().Input(), 0u);
  EXPECT_TRUE(Control<wxStaticText>(IDC_LIVESTACK_INPUT)->GetLabel().empty());
  EXPECT_FALSE(Control<wxCheckBox>(IDC_LIVESTACK_ALIGN)->IsEnabled());
}

TEST_F(LiveStackPanelTest, TheNumberIsCheckedOnlyWhileStackingAndAlignIsKeptAtOnce) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  auto* number = Control<wxTextCtrl>(IDC_LIVESTACK_NUMBER);
  ASSERT_NE(number, nullptr);
  {
    MessageBoxTestHook boxes;
    number->ChangeValue("0");
    Panel()->ApplyNumber();
    EXPECT_TRUE(boxes.Calls().empty()) << "nothing to check while stopped";
  }
  const int modeBefore = CameraProfile().GetInt("LiveStack", "Mode", -7);
  {
    // Starting with a number out of range warns once; so does leaving it.
    MessageBoxTestHook boxes;
    Click(Control<wxCheckBox>(IDC_LIVESTACK_ENABLE));
    ASSERT_TRUE(Panel()->Stacking());
    ASSERT_EQ(boxes.Calls().size(), 1u) << "the start applies the number";
    // Losing the focus again with the same text says nothing more.
    Panel()->ApplyNumber(true);
    EXPECT_EQ(boxes.Calls().size(), 1u);
    for (const char* text : {"0", "", "7", "99"}) {
      number->ChangeValue(text);
      const size_t before = boxes.Calls().size();
      Panel()->ApplyNumber();
      const bool bad = std::string(text) == "0" || std::string(text).empty();
      ASSERT_EQ(boxes.Calls().size(), before + (bad ? 1 : 0)) << '"' << text << '"';
      if (bad) {
        EXPECT_NE(boxes.Calls().back().text.find("between 1 and 99"), std::string::npos);
      }
    }
  }
  // Align switches at once and is remembered; mode and type stay as stored.
  auto* align = Control<wxCheckBox>(IDC_LIVESTACK_ALIGN);
  const bool was = align->GetValue();
  Click(align);
  EXPECT_EQ(CameraProfile().GetInt("LiveStack", "Align", -1), was ? 0 : 1);
  EXPECT_EQ(CameraProfile().GetInt("LiveStack", "Mode", -7), modeBefore);
  Click(Control<wxCheckBox>(IDC_LIVESTACK_ENABLE));
  EXPECT_FALSE(Panel()->Stacking());
}

TEST_F(LiveStackPanelTest, StoredValuesOpenWithinTheirLimits) {
  struct Case {
    int number, mode, type, align;
    const char* shown;
  } cases[] = {{0, 0, 0, 1, "1"}, {150, 1, 1, 0, "99"}, {42, 5, -1, 1, "42"}};
  for (const Case& c : cases) {
    CameraProfile().WriteInt("LiveStack", "Number", c.number);
    CameraProfile().WriteInt("LiveStack", "Mode", c.mode);
    CameraProfile().WriteInt("LiveStack", "Type", c.type);
    CameraProfile().WriteInt("LiveStack", "Align", c.align);
    CameraContext context;
    auto* panel = new CCameraLiveStackDlg(main_, context, nullptr);
    panel->InitPanel("IDD_CAMERALIVESTACK");
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(panel->FindWindow(IDC_LIVESTACK_NUMBER))->GetValue(), c.shown);
    EXPECT_EQ(dynamic_cast<wxRadioButton*>(panel->FindWindow(IDC_LIVESTACK_AVERAGE))->GetValue(), c.mode != 0);
    EXPECT_EQ(dynamic_cast<wxRadioButton*>(panel->FindWindow(IDC_LIVESTACK_DEEPSKY))->GetValue(), c.type != 0);
    EXPECT_EQ(dynamic_cast<wxCheckBox*>(panel->FindWindow(IDC_LIVESTACK_ALIGN))->GetValue(), c.align != 0);
    // Without a camera nothing can be started or chosen.
    EXPECT_FALSE(panel->FindWindow(IDC_LIVESTACK_ENABLE)->IsEnabled());
    EXPECT_FALSE(panel->FindWindow(IDC_LIVESTACK_AVERAGE)->IsEnabled());
    panel->Destroy();
  }
  PumpEvents();
}

// Planets are aligned by correlation: with alignment on, the stack of a
// jittering planet is at least 3 dB closer to the truth than the plain mean
// the same panel makes with alignment off.
TEST_F(LiveStackPlanetPanelTest, AlignedPlanetStackBeatsThePlainMeanByThreeDecibels) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_NE(PaneWithTheStackGroupOpen(), nullptr);
  // The edition's cameras start with a fixed exposure; the planet is
  // measured as automatic exposure brings it out.
  auto* camera = static_cast<IVexolar*>(Pane()->Context().cameraObject);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->put_AutoExpoEnable(1), S_OK);
  PumpEvents();
  auto* enable = Control<wxCheckBox>(IDC_LIVESTACK_ENABLE);
  auto* align = Control<wxCheckBox>(IDC_LIVESTACK_ALIGN);
  ASSERT_TRUE(enable && align);
  Click(Control<wxRadioButton>(IDC_LIVESTACK_AVERAGE));
  Click(Control<wxRadioButton>(IDC_LIVESTACK_PLANET));
  const cv::Mat single = Grab();
  ASSERT_FALSE(single.empty());

  constexpr uint32_t kFrames = 12;
  const auto stackOf = [&](bool aligned, const char* shot) {
    if (align->GetValue() != aligned) Click(align);
    Click(enable);
    EXPECT_TRUE(Panel()->Stacking());
    EXPECT_TRUE(PumpUntil([&] { return Panel()->Run().Output() >= kFrames; }, 120000ms))
        << "in " << Panel()->Run().Input() << " out " << Panel()->Run().Output();
    EXPECT_TRUE(PumpUntil(
        [&] { return Control<wxStaticText>(IDC_LIVESTACK_STATUS)->GetLabel() == Text("ids_livestack_normal"); },
        5000ms));
    const cv::Mat stack = Grab();
    cxtest::SaveScreenshot(main_, shot);
    Click(enable);
    EXPECT_FALSE(Panel()->Stacking());
    return stack;
  };
  const cv::Mat aligned = stackOf(true, "livestack_planet_aligned");
  const cv::Mat mean = stackOf(false, "livestack_planet_mean");
  ASSERT_FALSE(aligned.empty());
  ASSERT_FALSE(mean.empty());
  Click(align);  // back to its default

  // The truth the way up the camera shows it: the one the single frame
  // matches best.
  const cv::Mat singleGrey = GreyOf(single);
  const cv::Mat upright = TruthGrey(sim::SkyKind::Planet, single.cols, single.rows, false);
  const cv::Mat flipped = TruthGrey(sim::SkyKind::Planet, single.cols, single.rows, true);
  const cv::Mat& truth = PlanetPsnr(singleGrey, upright) >= PlanetPsnr(singleGrey, flipped) ? upright : flipped;
  const double singleDb = PlanetPsnr(singleGrey, truth);
  const double alignedDb = PlanetPsnr(GreyOf(aligned), truth);
  const double meanDb = PlanetPsnr(GreyOf(mean), truth);
  std::printf("planet PSNR to truth: single frame %.2f dB, plain mean %.2f dB, aligned stack %.2f dB (+%.2f dB)\n",
              singleDb, meanDb, alignedDb, alignedDb - meanDb);
  EXPECT_GE(alignedDb - meanDb, 3.0);
}

namespace {

// The side bar scrolled so that the live-stacking group shows whole.
void ScrollToPanel(CCameraPane* pane, wxWindow* panel) {
  int ux = 0, uy = 0;
  pane->GetScrollPixelsPerUnit(&ux, &uy);
  const wxPoint at = pane->CalcUnscrolledPosition(panel->GetPosition());
  if (uy > 0) pane->Scroll(0, at.y / uy);
  PumpEvents();
}

// The width a control needs to show its whole text: what the toolkit asks
// for a twin of it made at its natural size (check boxes and radio buttons
// bring their mark), the text alone for a label, the caption and its
// frame's corners for a group box.
int NeededWidth(wxWindow* control) {
  const wxString text = control->GetLabel();
  wxWindow* twin = nullptr;
  if (dynamic_cast<wxCheckBox*>(control))
    twin = new wxCheckBox(control->GetParent(), wxID_ANY, text);
  else if (dynamic_cast<wxRadioButton*>(control))
    twin = new wxRadioButton(control->GetParent(), wxID_ANY, text);
  if (twin) {
    const int width = twin->GetBestSize().x;
    twin->Destroy();
    return width;
  }
  const int textWidth = control->GetTextExtent(text).x;
  if (dynamic_cast<wxStaticBox*>(control)) return textWidth + 2 * control->ConvertDialogToPixels(wxSize(4, 0)).x;
  return textWidth;
}

// How far the text of `control` stands out from what is behind it in a
// picture of `area`: the largest difference in grey level from the median
// grey over `part` of the control (in the control's coordinates).
int TextContrast(const wxImage& picture, wxWindow* area, wxWindow* control, const wxRect& part) {
  const wxRect inArea(area->ScreenToClient(control->ClientToScreen(part.GetPosition())), part.GetSize());
  const wxRect r = inArea.Intersect(wxRect(0, 0, picture.GetWidth(), picture.GetHeight()));
  std::vector<int> greys;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      greys.push_back((picture.GetRed(x, y) * 299 + picture.GetGreen(x, y) * 587 + picture.GetBlue(x, y) * 114) / 1000);
  if (greys.empty()) return 0;
  std::vector<int> sorted = greys;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const int background = sorted[sorted.size() / 2];
  int most = 0;
  for (int g : greys) most = std::max(most, std::abs(g - background));
  return most;
}

}  // namespace

// At the width the side bar opens with, every text of the group shows
// whole, whatever the font makes of the dialog units it was drawn in: the
// labels, the check boxes, the radio buttons and group boxes, and the
// counters and status with the longest texts they take. The up-down stays
// inside the side bar, right of its field, and no two controls overlap.
TEST_F(LiveStackPanelTest, EveryTextShowsWholeAndTheUpDownStaysInsideAtTheDefaultWidth) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  CCameraPane* pane = PaneWithTheStackGroupOpen();
  PumpEvents();
  CCameraLiveStackDlg* panel = Panel();
  ASSERT_NE(panel, nullptr);
  ScrollToPanel(pane, panel);
  // The side bar as the main frame first docks it.
  EXPECT_EQ(pane->GetSize().x, main_->DockManager().GetPane(pane).best_size.x);
  const wxRect sideBar(pane->GetScreenPosition(), pane->GetClientSize());
  const wxRect inPanel(panel->GetScreenPosition(), panel->GetClientSize());
  const wxRect visible = sideBar.Intersect(inPanel);
  std::printf("side bar %d px wide, panel %d px\n", sideBar.width, inPanel.width);

  const auto checkWhole = [&](wxWindow* control) {
    // Across: the side bar scrolls up and down, not sideways.
    const int left = std::max(control->GetScreenPosition().x, visible.x);
    const int right = std::min(control->GetScreenPosition().x + control->GetSize().x, visible.x + visible.width);
    EXPECT_GE(right - left, NeededWidth(control))
        << control->GetName() << " \"" << control->GetLabel() << "\" is " << control->GetSize().x << " px wide at x "
        << control->GetPosition().x;
  };
  for (wxWindow* child : panel->GetChildren())
    if (!child->GetLabel().empty()) checkWhole(child);
  auto* input = Control<wxStaticText>(IDC_LIVESTACK_INPUT);
  auto* output = Control<wxStaticText>(IDC_LIVESTACK_OUTPUT);
  auto* status = Control<wxStaticText>(IDC_LIVESTACK_STATUS);
  ASSERT_TRUE(input && output && status);
  for (wxStaticText* counter : {input, output}) {
    counter->SetLabel("999999");
    checkWhole(counter);
    counter->SetLabel(wxEmptyString);
  }
  for (const char* key : {"ids_livestack_normal", "ids_livestack_valfail", "ids_livestack_nostars",
                          "ids_livestack_nomatches"}) {
    status->SetLabel(Text(key));
    checkWhole(status);
  }
  status->SetLabel(wxEmptyString);

  wxWindow* spin = Panel()->FindWindow(IDC_LIVESTACK_SPIN);
  wxWindow* number = Panel()->FindWindow(IDC_LIVESTACK_NUMBER);
  const wxRect spinRect(spin->GetScreenPosition(), spin->GetSize());
  EXPECT_TRUE(sideBar.Contains(spinRect)) << "the up-down ends at x " << spinRect.GetRight() << ", the side bar at "
                                          << sideBar.GetRight();
  EXPECT_TRUE(inPanel.Contains(spinRect));
  EXPECT_GE(spinRect.width, 8) << "the up-down can be clicked";
  EXPECT_GE(spin->GetPosition().x, number->GetRect().GetRight()) << "the up-down is right of its field";
  EXPECT_EQ(spin->GetPosition().y, number->GetPosition().y);
  std::vector<std::string> overlaps;
  std::vector<wxWindow*> shown;
  for (wxWindow* child : panel->GetChildren())
    if (!dynamic_cast<wxStaticBox*>(child) && child->GetSize().x > 0) shown.push_back(child);
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i]->GetRect().Intersects(shown[j]->GetRect()))
          << shown[i]->GetName() << " over " << shown[j]->GetName();
  cxtest::SaveScreenshot(pane, "livestack_panel_default_width");
}

// Mode, type and the number are fixed while stacking runs, and look it in
// every visual style: their text stands out from the background less than
// when they can be chosen, yet can still be read. Pictures of the group in
// the plain and the dark style, stopped and stacking, go to the artefacts.
TEST_F(LiveStackPanelTest, FixedControlsLookDisabledWhileStackingInEveryStyle) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = PaneWithTheStackGroupOpen();
  PumpEvents();
  ScrollToPanel(pane, Panel());
  const int mark = wxRadioButton(Panel(), wxID_ANY, wxEmptyString).GetBestSize().x;
  const std::vector<int> fixed = {IDC_LIVESTACK_ADDITIVE, IDC_LIVESTACK_AVERAGE, IDC_LIVESTACK_PLANET,
                                  IDC_LIVESTACK_DEEPSKY, IDC_LIVESTACK_NUMBER};
  const int before = CurrentUiStyle();
  // Contrast of each fixed control's text, per style.
  const auto contrasts = [&](const char* shot) {
    std::vector<std::vector<int>> out;
    for (int style = 0; style < kUiStyleCount; ++style) {
      SetCurrentUiStyle(style);
      ThemeWindowTree(main_);
      main_->RefreshTheme();
      // The toolkit eases some colours in (text fields): the picture is
      // taken once they have settled.
      const wxImage picture = cxtest::SettledScreenImage(pane);
      std::vector<int> row;
      for (int id : fixed) {
        wxWindow* control = Panel()->FindWindow(id);
        const wxSize size = control->GetClientSize();
        // A radio button's text follows its mark; the number field's text
        // is its value, anywhere inside its frame.
        const wxRect part = id == IDC_LIVESTACK_NUMBER
                                ? wxRect(wxPoint(0, 0), size).Deflate(4)
                                : wxRect(mark, 0, control->GetTextExtent(control->GetLabel()).x + 4, size.y);
        row.push_back(TextContrast(picture, pane, control, part));
      }
      out.push_back(row);
      if (style == 0 || style == 4)
        cxtest::SaveScreenshot(pane, std::string("livestack_panel_") + shot + "_style" + std::to_string(style));
    }
    return out;
  };
  const std::vector<std::vector<int>> enabled = contrasts("stopped");
  Click(Control<wxCheckBox>(IDC_LIVESTACK_ENABLE));
  ASSERT_TRUE(Panel()->Stacking());
  for (int id : fixed) ASSERT_FALSE(Panel()->FindWindow(id)->IsEnabled());
  const std::vector<std::vector<int>> disabled = contrasts("stacking");
  Click(Control<wxCheckBox>(IDC_LIVESTACK_ENABLE));
  EXPECT_FALSE(Panel()->Stacking());
  SetCurrentUiStyle(before);
  ThemeWindowTree(main_);
  main_->RefreshTheme();

  for (int style = 0; style < kUiStyleCount; ++style)
    for (size_t i = 0; i < fixed.size(); ++i) {
      SCOPED_TRACE(std::string(UiStyleAt(style).name) + " " + Panel()->FindWindow(fixed[i])->GetName().utf8_string());
      std::printf("%-12s %-8s text contrast enabled %3d disabled %3d\n", UiStyleAt(style).name,
                  Panel()->FindWindow(fixed[i])->GetName().utf8_str().data(), enabled[style][i], disabled[style][i]);
      EXPECT_GE(enabled[style][i], 100) << "the text reads clearly while it can be chosen";
      EXPECT_LE(disabled[style][i] * 10, enabled[style][i] * 7) << "it looks the same fixed as choosable";
      EXPECT_GE(disabled[style][i] * 4, enabled[style][i]) << "fixed, it can still be read";
    }
}
