// Colours through the application's live path, in each edition with that
// edition's own configuration: the simulated VarnC looking at its neutral
// test pattern, a grey raw input, shows grey in the live window, and its
// still and the FITS file written from it are grey too and say which row is
// the top. Looking at its default scene, the test chart, it shows the chart
// in its own colours, and a SER recording of it plays back in them.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/services/exml_config.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/engine/fits_file.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "include/vexolar.h"
#include "platform/framix/framix.h"
#include "platform/win/utf16.h"
#include "sdk/core/usb/sim/sim_chart.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/view/ui/live_test_frame.h"

// Our Windows types (included above) already declare LONGLONG (a 64-bit
// integer, as CFITSIO's); CFITSIO must not declare it a second time.
#define LONGLONG_TYPE
#include <fitsio.h>

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

struct Means {
  double blue = 0, green = 0, red = 0;
};

std::ostream& operator<<(std::ostream& os, const Means& m) {
  return os << "blue " << m.blue << " green " << m.green << " red " << m.red;
}

// Channel means of the middle of a bottom-up 24-bit DIB.
Means DibCentreMeans(const PackedDib* dib) {
  const int w = dib->biWidth, h = dib->biHeight;
  const uint64_t stride = DibStride(w, 24);
  double sum[3] = {0, 0, 0};
  double n = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += DibBits(dib)[uint64_t(y) * stride + 3 * uint64_t(x) + uint64_t(c)];
  return n > 0 ? Means{sum[0] / n, sum[1] / n, sum[2] / n} : Means{};
}

// Channel means of what the window shows in a rectangle of its client area.
Means ScreenMeans(wxWindow* win, const wxRect& r) {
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
  const double n = double(r.width) * double(r.height);
  const unsigned char* p = img.GetData();
  for (int i = 0; i < r.width * r.height; ++i, p += 3) {
    sum[0] += p[2];
    sum[1] += p[1];
    sum[2] += p[0];
  }
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// Grey within a few levels (rounding in the fixed-point colour matrix and
// the raw table); a colour cast moves a channel by tens.
void ExpectGrey(const Means& m, const std::string& what) {
  EXPECT_GT(m.green, 20.0) << what << ": " << m;
  EXPECT_LT(m.green, 250.0) << what << ": " << m;
  EXPECT_NEAR(m.red, m.green, 5.0) << what << ": " << m;
  EXPECT_NEAR(m.blue, m.green, 5.0) << what << ": " << m;
}

// The edition's configuration as its source file gives it.
ExmlConfig EditionConfig(const std::string& edition) {
  const std::string xml =
      cxtest::ReadFile(cxtest::SourceDir() / "app" / "resources" / "config" / ("corvalux-" + edition + ".xml"));
  ExmlReadResult read = ReadExmlConfigXml(xml);
  EXPECT_TRUE(read.config) << edition << ": " << read.error;
  return read.config ? *read.config : ExmlConfig{};
}

class LiveColour : public ::testing::TestWithParam<const char*> {
 protected:
  // What the simulated camera looks at: the neutral pattern, for VarnC a
  // grey raw input (null: its default scene).
  virtual const char* Scene() const { return "neutral"; }
  // The edition and the simulated cameras (VEXOLAR_SIM) the test runs with.
  virtual std::string Edition() const { return GetParam(); }
  virtual const char* Cameras() const { return "6510"; }

  void SetUp() override {
    setenv("VEXOLAR_SIM", Cameras(), 1);
    if (Scene())
      setenv("VEXOLAR_SIM_SCENE", Scene(), 1);
    else
      unsetenv("VEXOLAR_SIM_SCENE");
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    scratch_ = cxtest::MakeScratchDir("colour");
    const std::string edition = Edition();
    const bool astronomy = edition == "astronomy";
    const ExmlConfig config = EditionConfig(edition);
    ASSERT_EQ(config.astronomyEdition, astronomy);
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.astronomy = astronomy;
    s.appName = "Corvalux";
    s.companyName = "Testco";
    s.registryKey = "Colour" + edition + "\\Corvalux";
    s.profileName = "Corvalux";
    long engine = -1;
    ASSERT_TRUE(main_->LoadFrame(astronomy ? 129 : 128, s,
                                 [&](CMainFrame& f) { engine = StartCaptureEngine(f, config); }));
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
    unsetenv("VEXOLAR_SIM_SCENE");
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }

  // The colours are judged in a picture auto exposure has brought into
  // range: it is switched on (a camera of the astronomy edition, balancing
  // by gains, starts with it off and would show the scene clipped) and given
  // `frames` painted frames to settle.
  bool SettleAutoExposure(LiveSession& live, uint32_t frames) {
    auto* camera = static_cast<IVexolar*>(live.camera);
    if (!camera || FAILED(camera->put_AutoExpoEnable(1))) return false;
    FramixFrameStats stats{};
    if (!framix_get_stats(live.captureHandle, &stats)) return false;
    const auto start = stats.painted;
    return PumpUntil([&] { return framix_get_stats(live.captureHandle, &stats) && stats.painted >= start + frames; },
                     20000ms);
  }

  CMainFrame* main_ = nullptr;
  fs::path scratch_;
};

}  // namespace

TEST_P(LiveColour, GreySceneIsGreyOnScreenInTheStillAndInItsFitsFile) {
  const std::string edition = GetParam();
  ASSERT_GE(AppDeviceList().Count(), 1u);
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  CScopeFrame* frame = Live();
  LiveSession& live = *frame->live;
  ASSERT_TRUE(SettleAutoExposure(live, 12));

  // On screen: the middle of the live view.
  const wxSize client = frame->view.GetClientSize();
  ASSERT_GT(client.x, 40);
  ASSERT_GT(client.y, 40);
  cxtest::SaveScreenshot(frame, "live_colour_" + edition);
  const wxRect middle(client.x / 2 - 20, client.y / 2 - 20, 40, 40);
  ExpectGrey(ScreenMeans(&frame->view, middle), edition + " screen");

  // A still into a new image window.
  const size_t before = main_->GetNotebook()->GetPageCount();
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 3000ms));
  wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
  frame->GetEventHandler()->ProcessEvent(capture);
  PumpEvents();
  ASSERT_EQ(main_->GetNotebook()->GetPageCount(), before + 1);
  auto* still = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(before));
  ASSERT_NE(still, nullptr);
  ASSERT_NE(still->view.image, nullptr);
  ExpectGrey(DibCentreMeans(still->view.image), edition + " still");

  // The still as a FITS file the way the live window writes one.
  ASSERT_TRUE(live.SaveRawFits(still->view.image, nullptr, scratch_.string(), true));
  ASSERT_FALSE(live.lastSavedPath.empty());
  fitsfile* f = nullptr;
  int status = 0;
  ASSERT_EQ(fits_open_diskfile(&f, live.lastSavedPath.c_str(), READONLY, &status), 0);
  char rowOrder[FLEN_VALUE] = "";
  fits_read_key_str(f, "ROWORDER", rowOrder, nullptr, &status);
  fits_close_file(f, &status);
  EXPECT_STREQ(rowOrder, "TOP-DOWN");
  PackedDib* back = ReadFitsImage(live.lastSavedPath);
  ASSERT_NE(back, nullptr);
  ExpectGrey(DibCentreMeans(back), edition + " FITS");
  std::free(back);
}

INSTANTIATE_TEST_SUITE_P(Editions, LiveColour, ::testing::Values("astronomy", "microscopy"),
                         [](const auto& info) { return std::string(info.param); });

namespace {

// The camera at its default scene.
class LiveChart : public LiveColour {
 protected:
  const char* Scene() const override { return nullptr; }
};

// Channel means over the middle of a rectangle of the chart (picture
// coordinates) in a bottom-up 24-bit DIB.
Means DibArea(const PackedDib* dib, const sim::ChartRect& r) {
  const int w = dib->biWidth, h = dib->biHeight;
  const uint64_t stride = DibStride(w, 24);
  double sum[3] = {0, 0, 0};
  double n = 0;
  for (int y = r.y + r.height / 4; y < r.y + 3 * r.height / 4; ++y)
    for (int x = r.x + r.width / 4; x < r.x + 3 * r.width / 4; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += DibBits(dib)[uint64_t(h - 1 - y) * stride + 3 * uint64_t(x) + uint64_t(c)];
  return n > 0 ? Means{sum[0] / n, sum[1] / n, sum[2] / n} : Means{};
}

Means DibPatchMeans(const PackedDib* dib, int k) {
  return DibArea(dib, sim::ChartScene(dib->biWidth, dib->biHeight).Patch(k));
}

// What the picture shows for each display value, read across the chart's
// grey ramp: the processing's tone, whatever its shape.
// `gains` (red, green, blue) scale the channels first: a white balance.
std::vector<double> DibTone(const PackedDib* dib, const double gains[3] = nullptr) {
  const sim::ChartRect ramp = sim::ChartScene(dib->biWidth, dib->biHeight).Ramp();
  std::vector<double> tone(256);
  for (int v = 0; v < 256; ++v) {
    sim::ChartRect column = ramp;
    column.x = std::clamp(ramp.x + int(std::lround(v / 255.0 * (ramp.width - 1))) - 2, ramp.x, ramp.x + ramp.width - 4);
    column.width = 4;
    const Means m = DibArea(dib, column);
    tone[size_t(v)] = gains ? (m.red * gains[0] + m.green * gains[1] + m.blue * gains[2]) / 3
                            : (m.red + m.green + m.blue) / 3;
  }
  return tone;
}

}  // namespace

// What a new user sees on clicking the camera: the chart in natural colours
// on screen (the screenshot) and in a still: grey patches grey, colour
// patches at their sRGB values up to the exposure's scale.
TEST_P(LiveChart, TheChartShowsInNaturalColours) {
  const std::string edition = GetParam();
  ASSERT_GE(AppDeviceList().Count(), 1u);
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  CScopeFrame* frame = Live();
  LiveSession& live = *frame->live;
  ASSERT_TRUE(SettleAutoExposure(live, 20));
  cxtest::SaveScreenshot(main_, "live_chart_" + edition);

  const size_t before = main_->GetNotebook()->GetPageCount();
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 3000ms));
  wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
  frame->GetEventHandler()->ProcessEvent(capture);
  PumpEvents();
  ASSERT_EQ(main_->GetNotebook()->GetPageCount(), before + 1);
  auto* still = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(before));
  ASSERT_NE(still, nullptr);
  ASSERT_NE(still->view.image, nullptr);
  const auto& patches = sim::ChartPatches();
  const std::vector<double> tone = DibTone(still->view.image);
  EXPECT_GT(tone[243] - tone[52], 60) << edition << ": too dark to judge";
  for (int k = 0; k < 24; ++k) {
    const sim::ChartPatch& p = patches[size_t(k)];
    const Means m = DibPatchMeans(still->view.image, k);
    // Near the top the raw samples clip before the colour matrix mixes
    // them: automatic exposure may put the brightest colours there.
    if (std::max({m.red, m.green, m.blue}) > 235) continue;
    if (k >= 18) ExpectGrey(m, edition + " " + p.name);
    EXPECT_NEAR(m.red, tone[p.r], 14.0) << edition << " " << p.name << ": " << m;
    EXPECT_NEAR(m.green, tone[p.g], 14.0) << edition << " " << p.name << ": " << m;
    EXPECT_NEAR(m.blue, tone[p.b], 14.0) << edition << " " << p.name << ": " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, LiveChart, ::testing::Values("astronomy", "microscopy"),
                         [](const auto& info) { return std::string(info.param); });


namespace {

// The astronomy edition records the chart to a SER file from the simulated
// camera named by the parameter, and its own SER window plays it back.
class LiveChartSer : public LiveChart {
 protected:
  std::string Edition() const override { return "astronomy"; }
  const char* Cameras() const override { return GetParam(); }
};

// The display value (0..255) of the chart that a picture level stands for
// along one of its tones.
int ChartValueOf(const std::vector<double>& tone, double level) {
  int best = 0;
  for (int v = 1; v < 256; ++v)
    if (std::abs(tone[size_t(v)] - level) < std::abs(tone[size_t(best)] - level)) best = v;
  return best;
}

}  // namespace

// A SER recording holds the camera's raw samples under the name of their
// mosaic pattern. Played back in the program's SER window, white balanced
// on the chart's grey patch and mixed with the camera's colour matrix, as
// the live picture is, each patch has the live picture's colours (a wrong
// pattern name swaps red and blue: yellow turns green, red blue).
TEST_P(LiveChartSer, ARecordedChartPlaysBackInTheLiveColours) {
  ASSERT_GE(AppDeviceList().Count(), 1u);
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  CScopeFrame* frame = Live();
  LiveSession& live = *frame->live;
  ASSERT_TRUE(SettleAutoExposure(live, 20));
  auto* camera = static_cast<IVexolar*>(live.camera);
  ASSERT_NE(camera, nullptr);
  double matrix[9];
  ASSERT_TRUE(SUCCEEDED(camera->get_DefaultColorMatrix(matrix)));

  // The live picture's colours: a still.
  const size_t before = main_->GetNotebook()->GetPageCount();
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 3000ms));
  wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
  frame->GetEventHandler()->ProcessEvent(capture);
  PumpEvents();
  ASSERT_EQ(main_->GetNotebook()->GetPageCount(), before + 1);
  auto* still = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(before));
  ASSERT_TRUE(still && still->view.image);

  // A few frames to SER; the engine ends the recording by its frame limit.
  const fs::path path = scratch_ / "chart.ser";
  TheLiveHooks().makeRecordFileName = [&](bool) {
    return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8(path.string()), 0, 3});
  };
  frame->Activate();
  live.OnRecordCommand();
  ASSERT_TRUE(live.IsRecording());
  ASSERT_TRUE(PumpUntil([&] { return !live.IsRecording(); }, 15000ms));
  PumpEvents();
  ASSERT_TRUE(fs::is_regular_file(path));

  // Played back in the program's SER window.
  CScopeView::SetAstronomyEdition(true);
  const int opened = OpenPathInNewFrame(main_, path.string());
  CScopeView::SetAstronomyEdition(false);
  ASSERT_EQ(opened, 1);
  PumpEvents();
  auto* ser = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(main_->GetNotebook()->GetPageCount() - 1));
  ASSERT_TRUE(ser && ser->kind == kViewSer && ser->view.image);
  const PackedDib* played = ser->view.image;
  ASSERT_EQ(played->biWidth, still->view.image->biWidth);
  ASSERT_EQ(played->biHeight, still->view.image->biHeight);
  cxtest::SaveScreenshot(main_, std::string("live_chart_ser_") + GetParam());

  // White balance on the grey patch "neutral 8".
  const Means grey = DibPatchMeans(played, 19);
  ASSERT_GT(std::min({grey.red, grey.green, grey.blue}), 10.0) << "the recording is lit";
  const double gains[3] = {grey.green / grey.red, 1.0, grey.green / grey.blue};
  const std::vector<double> liveTone = DibTone(still->view.image), playedTone = DibTone(played, gains);
  EXPECT_GT(liveTone[243] - liveTone[52], 60) << "too dark to judge";
  const auto& patches = sim::ChartPatches();
  int judged = 0;
  for (int k = 0; k < 24; ++k) {
    const sim::ChartPatch& p = patches[size_t(k)];
    const Means l = DibPatchMeans(still->view.image, k), b = DibPatchMeans(played, k);
    const double balanced[3] = {b.red * gains[0], b.green, b.blue * gains[2]};
    double mixed[3];
    for (int r = 0; r < 3; ++r)
      mixed[r] = matrix[3 * r] * balanced[0] + matrix[3 * r + 1] * balanced[1] + matrix[3 * r + 2] * balanced[2];
    // Clipped samples lose their colour before any matrix can mix them.
    if (std::max({l.red, l.green, l.blue}) > 235 || std::max({balanced[0], balanced[1], balanced[2]}) > 235) continue;
    ++judged;
    const int liveValue[3] = {ChartValueOf(liveTone, l.red), ChartValueOf(liveTone, l.green),
                              ChartValueOf(liveTone, l.blue)};
    const int playedValue[3] = {ChartValueOf(playedTone, mixed[0]), ChartValueOf(playedTone, mixed[1]),
                                ChartValueOf(playedTone, mixed[2])};
    const char* channel[3] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(playedValue[c], liveValue[c], 14) << GetParam() << " " << p.name << " " << channel[c]
                                                    << ": live " << l << ", played " << b;
  }
  EXPECT_GE(judged, 10) << "too few patches below clipping to judge";
}

// Cameras whose sensors lay the mosaic out in different phases.
INSTANTIATE_TEST_SUITE_P(Cameras, LiveChartSer, ::testing::Values("6510", "4008"),
                         [](const auto& info) { return std::string("pid") + info.param; });
