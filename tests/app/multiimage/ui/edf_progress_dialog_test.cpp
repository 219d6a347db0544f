// The EDF progress dialog under Xvfb with the real engine: each source
// kind's job ends in the result the engine gives directly, grabbed frames
// are freed as soon as the engine holds its copies, browser files report
// their errors with the failing name, Cancel ends a running job with no
// result, and a result that reaches a dialog already gone is freed.
#include "app/multiimage/ui/edf_progress_dialog.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/gauge.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/multiimage/engine/edf_engine.h"
#include "app/shell/ui/main_frame_live.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/multiimage/focus_series.h"
#include "tests/app/multiimage/ui/edf_ui_support.h"

using namespace edfui;
using namespace std::chrono_literals;
using edftest::Image;

namespace {

PackedDib* DibOf(const Image& im) {
  PackedDib* dib = CreateDib(im.width, im.height, 24);
  std::memcpy(DibBits(dib), im.rows.data(), im.rows.size());
  return dib;
}

// The header the wizard gives with grabbed frames of w x h.
BITMAPINFOHEADER FrameHeader(int w, int h) {
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 24;
  return header;
}

// The engine's own answer for a series in memory.
struct Direct {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  int32_t last = 1;
};
void* DirectReport(void* data, uint32_t, uint32_t, void* context, int32_t code) {
  auto* d = static_cast<Direct*>(context);
  if (code < 0 || (code == 0 && data)) {
    std::lock_guard<std::mutex> hold(d->m);
    d->finished = true;
    d->last = code;
    d->cv.notify_all();
  }
  return nullptr;
}
std::vector<uint8_t> DirectResult(const std::vector<Image>& series, int32_t param, const EdfOptions& options) {
  std::vector<const uint8_t*> rows;
  for (const Image& im : series) rows.push_back(im.rows.data());
  std::vector<uint8_t> out(series[0].rows.size());
  Direct d;
  EXPECT_EQ(PostEdfImageJob(rows.data(), rows.size(), series[0].width, series[0].height, param, options, out.data(),
                            &d, &DirectReport),
            0);
  std::unique_lock<std::mutex> hold(d.m);
  EXPECT_TRUE(d.cv.wait_for(hold, 120s, [&] { return d.finished; }));
  EXPECT_EQ(d.last, 0);
  return out;
}

EdfOptions Options(int method) {
  EdfOptions o;
  o.option0 = method == 2 ? 1 : 107;
  o.option1 = 125;
  o.option2 = 93;
  o.maxAngle = 10;
  return o;
}

// Stands in for the main frame: keeps what the dialog sends it.
class ResultSink {
 public:
  ResultSink() : frame_(new wxFrame(nullptr, wxID_ANY, "sink")) {
    BindWindowMessage(frame_, WM_EDF_RESULT, [this](uintptr_t wp, intptr_t lp) {
      results.push_back(reinterpret_cast<PackedDib*>(wp));
      flags.push_back(static_cast<int32_t>(lp));
      return intptr_t(0);
    });
    BindWindowMessage(frame_, WM_EDF_ERROR, [this](uintptr_t wp, intptr_t lp) {
      auto* name = reinterpret_cast<char16_t*>(lp);
      errors.push_back({static_cast<intptr_t>(wp), name ? Utf8FromWide(name) : std::string()});
      std::free(name);
      return intptr_t(0);
    });
    CEDFProgessDlg::SetResultWindow(frame_);
  }
  ~ResultSink() {
    CEDFProgessDlg::SetResultWindow(nullptr);
    for (PackedDib* p : results) std::free(p);
    frame_->Destroy();
    cxtest::PumpEvents();
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) cxtest::PumpEvents();
  }
  std::vector<PackedDib*> results;
  std::vector<int32_t> flags;
  std::vector<std::pair<intptr_t, std::string>> errors;

 private:
  wxFrame* frame_;
};

class EdfProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { StartEdfEngine(); }
  void TearDown() override { StopEdfEngine(); }
};

}  // namespace

// Open images: the result is the engine's own answer for the series, in a
// block whose header carries the first image's resolution and describes the
// block itself, with the calibration flag passed in.
void CheckOpenImages(int method, int alignment, int calibrated) {
  // The frequency method's aligner needs a few hundred pixels a side.
  const int w = method == 2 ? 256 : 80, h = method == 2 ? 208 : 64;
  const Image truth = edftest::MakeTruth(w, h, 11);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
  std::vector<PackedDib*> images;
  for (const Image& im : series) images.push_back(DibOf(im));
  images[0]->biXPelsPerMeter = 3000;
  images[0]->biYPelsPerMeter = 3100;
  const EdfOptions options = Options(method);
  const std::vector<uint8_t> expected = DirectResult(series, (alignment << 8) | method, options);
  {
    ResultSink sink;
    {
      CEDFProgessDlg dialog(images, method, alignment, &options, calibrated);
      EXPECT_EQ(dialog.Kind(), 1);
      dialog.DoModal();
    }
    sink.Settle();
    ASSERT_EQ(sink.results.size(), 1u);
    const PackedDib* result = sink.results[0];
    EXPECT_EQ(sink.flags[0], calibrated);
    EXPECT_EQ(result->biWidth, w);
    EXPECT_EQ(result->biHeight, h);
    EXPECT_EQ(result->biBitCount, 24);
    EXPECT_EQ(result->biClrUsed, 0u);
    EXPECT_EQ(result->biSizeImage, expected.size());
    EXPECT_EQ(result->biXPelsPerMeter, 3000);
    EXPECT_EQ(result->biYPelsPerMeter, 3100);
    EXPECT_EQ(std::memcmp(DibBits(result), expected.data(), expected.size()), 0);
    EXPECT_TRUE(sink.errors.empty());
  }
  // The windows' images are theirs, untouched.
  for (size_t i = 0; i < images.size(); ++i)
    EXPECT_EQ(std::memcmp(DibBits(images[i]), series[i].rows.data(), series[i].rows.size()), 0);
  for (PackedDib* p : images) std::free(p);
}

// Grabbed frames belong to the dialog: the pyramid methods free each one
// while the job runs, right after the engine has copied it; the frequency
// method reads them to the end, so they go with the dialog. The result
// carries the magnification's resolution and the calibration flag.
void CheckGrabbedFrames(int method, bool freedEarly) {
  const int w = method == 2 ? 256 : 64, h = method == 2 ? 208 : 48;
  const Image truth = edftest::MakeTruth(w, h, 12);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
  BITMAPINFOHEADER header = FrameHeader(w, h);
  header.biXPelsPerMeter = header.biYPelsPerMeter = 25000;
  const EdfOptions options = Options(method);
  const std::vector<uint8_t> expected = DirectResult(series, method, options);
  std::vector<PackedDib*> frames;
  for (const Image& im : series) frames.push_back(DibOf(im));
  ResultSink sink;
  {
    CEDFProgessDlg dialog(frames, header, method, 0, &options);
    dialog.DoModal();
    for (PackedDib* f : dialog.Inputs()) EXPECT_EQ(f == nullptr, freedEarly);
  }
  sink.Settle();
  ASSERT_EQ(sink.results.size(), 1u);
  const PackedDib* result = sink.results[0];
  EXPECT_EQ(sink.flags[0], 1);
  EXPECT_EQ(result->biXPelsPerMeter, 25000);
  EXPECT_EQ(result->biSizeImage, expected.size());
  EXPECT_EQ(std::memcmp(DibBits(result), expected.data(), expected.size()), 0);
}

TEST_F(EdfProgressTest, OpenImagesGiveTheEnginesResult) {
  CheckOpenImages(0, 0, 1);
  CheckOpenImages(1, 2, 0);
}

TEST_F(EdfProgressTest, OpenImagesGiveTheEnginesResultByFrequency) { CheckOpenImages(2, 0, 1); }

TEST_F(EdfProgressTest, GrabbedFramesAreFreedOnceTheEngineHoldsThem) {
  CheckGrabbedFrames(0, true);
  CheckGrabbedFrames(1, true);
}

TEST_F(EdfProgressTest, GrabbedFramesStayToTheEndByFrequency) { CheckGrabbedFrames(2, false); }

// Browser files: the job takes the selected entries or all of them, ends in
// a block the main window owns, and reports a failure with the name of the
// failing file where there is one; fewer than two names post no job.
TEST_F(EdfProgressTest, BrowserFilesReportResultOrTheFailingName) {
  const std::filesystem::path dir = cxtest::MakeScratchDir("edfui");
  const auto save = [&](const Image& im, const std::string& name, int bits = 24) {
    PackedDib* dib = bits == 24 ? DibOf(im) : CreateDib(im.width, im.height, 8);
    ImageOptions o;
    std::memset(&o, 0, sizeof o);
    const std::string path = (dir / name).string();
    EXPECT_NE(Pixstore_Save(path.c_str(), dib, &o), 0);
    std::free(dib);
    return path;
  };
  const Image truth = edftest::MakeTruth(40, 32, 13);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
  const std::string s0 = save(series[0], "s0.bmp"), s1 = save(series[1], "s1.bmp"), s2 = save(series[2], "s2.bmp");
  const std::string other = save(edftest::MakeTruth(44, 32, 14), "other.bmp");
  const std::string grey = save(series[0], "grey.bmp", 8);
  const std::string missing = (dir / "missing.bmp").string();
  const auto all = [](std::vector<std::string> paths) {
    std::vector<EdfBrowserEntry> list;
    for (auto& p : paths) list.push_back({p, "", false});
    return list;
  };
  const struct {
    const char* what;
    std::vector<EdfBrowserEntry> list;
    intptr_t error;  // 0: a result
    std::string name;
  } cases[] = {
      {"three files", all({s0, s1, s2}), 0, ""},
      {"one selected of four: all", {{s0, "", false}, {s1, "", true}, {s2, "", false}, {s0, "", false}}, 0, ""},
      {"two selected: those", {{s0, "", true}, {missing, "", false}, {s2, "", true}}, 0, ""},
      {"a link's target", {{missing, s0, false}, {s1, "", false}}, 0, ""},
      {"third missing", all({s0, s1, missing}), -8, missing},
      {"third of another size", all({s0, s1, other}), -9, other},
      {"second 8-bit", all({s0, grey, s1}), -10, ""},
      {"more than the engine takes", all(std::vector<std::string>(513, s0)), -11, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EdfOptions options = Options(0);
    ResultSink sink;
    {
      CEDFProgessDlg dialog(0, 0, &options, [&] { return c.list; });
      dialog.DoModal();
      EXPECT_EQ(dialog.JobPosted(), c.error != -11) << "more than 512 inputs are refused";
    }
    sink.Settle();
    if (c.error == 0) {
      ASSERT_EQ(sink.results.size(), 1u);
      EXPECT_EQ(sink.flags[0], 0);
      EXPECT_EQ(sink.results[0]->biWidth, 40);
      EXPECT_EQ(sink.results[0]->biSizeImage, DibStride(40, 24) * 32);
      EXPECT_TRUE(sink.errors.empty());
    } else {
      EXPECT_TRUE(sink.results.empty());
      ASSERT_EQ(sink.errors.size(), 1u);
      EXPECT_EQ(sink.errors[0].first, c.error);
      EXPECT_EQ(sink.errors[0].second, c.name);
    }
  }
  // One file is no series: nothing is posted, and Cancel ends the dialog.
  const EdfOptions options = Options(0);
  ResultSink sink;
  ModalDriver driver([](wxDialog* d) {
    auto* dialog = dynamic_cast<CEDFProgessDlg*>(d);
    EXPECT_FALSE(dialog->JobPosted());
    EXPECT_TRUE(dialog->FileNames().empty());
    Click(d->FindWindow(IDC_EDF_CANCEL));
  });
  CEDFProgessDlg dialog(0, 0, &options, [&] { return all({s0}); });
  dialog.DoModal();
  sink.Settle();
  EXPECT_TRUE(sink.results.empty());
  EXPECT_TRUE(sink.errors.empty());
}

// Pictures that make no job when it starts (an open picture that changed
// its size or depth after it was chosen, no memory for the result): the
// dialog does not sit at 0 % but closes by itself, and the main window is
// told why, naming the picture of another size.
TEST_F(EdfProgressTest, PicturesThatMakeNoJobAreToldAndTheDialogCloses) {
  const Image a = edftest::MakeTruth(64, 48, 16);
  const Image wider = edftest::MakeTruth(72, 48, 17);
  const BITMAPINFOHEADER frameHeader = FrameHeader(64, 48);
  const BITMAPINFOHEADER hugeHeader = FrameHeader(1 << 20, 1 << 20);  // no result block for that
  enum Make { kPicture, kWider, kGrey };
  const struct {
    const char* what;
    int kind;
    std::vector<Make> inputs;
    const BITMAPINFOHEADER* header;  // kind 2
    intptr_t error;
    std::string name;
  } cases[] = {
      {"the third open picture wider", 1, {kPicture, kPicture, kWider}, nullptr, -9, "c.bmp"},
      {"the second open picture grey", 1, {kPicture, kGrey, kPicture}, nullptr, -10, ""},
      {"the first open picture grey", 1, {kGrey, kPicture, kPicture}, nullptr, -10, ""},
      {"a grabbed frame wider", 2, {kPicture, kWider}, &frameHeader, -9, ""},
      {"no memory for the frames' result", 2, {kPicture, kPicture}, &hugeHeader, -3, ""},
  };
  const EdfOptions options = Options(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PackedDib*> images;
    for (Make m : c.inputs)
      images.push_back(m == kPicture ? DibOf(a) : m == kWider ? DibOf(wider) : CreateDib(64, 48, 8));
    const std::vector<std::string> names = {"a.bmp", "b.bmp", "c.bmp"};
    bool closedByItself = false, posted = true;
    int progress = -1;
    ResultSink sink;
    {
      ModalDriver driver([&](wxDialog* d) {
        auto* dialog = dynamic_cast<CEDFProgessDlg*>(d);
        closedByItself = cxtest::PumpUntil([&] { return !d->IsModal(); }, 20000ms);
        posted = dialog->JobPosted();
        progress = dialog->Progress();
        if (!closedByItself) Click(d->FindWindow(IDC_EDF_CANCEL));
      });
      std::unique_ptr<CEDFProgessDlg> dialog;
      if (c.kind == 1) {
        dialog = std::make_unique<CEDFProgessDlg>(images, 0, 0, &options, 0,
                                                  std::vector<std::string>(names.begin(), names.begin() + images.size()));
      } else {
        dialog = std::make_unique<CEDFProgessDlg>(images, *c.header, 0, 0, &options);
        images.clear();  // the dialog's now
      }
      dialog->DoModal();
    }
    sink.Settle();
    EXPECT_TRUE(closedByItself) << "the dialog sat waiting for a job that was never posted";
    EXPECT_FALSE(posted);
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(sink.results.empty());
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].first, c.error);
    EXPECT_EQ(sink.errors[0].second, c.name);
    for (PackedDib* p : images) std::free(p);
  }
}

// Cancel while the engine works: the dialog waits for the engine, closes,
// and no result arrives.
TEST_F(EdfProgressTest, CancelDuringTheJobEndsItWithoutAResult) {
  const Image truth = edftest::MakeTruth(512, 512, 15);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 6, 1.0);
  std::vector<PackedDib*> images;
  for (const Image& im : series) images.push_back(DibOf(im));
  const EdfOptions options = Options(1);
  ResultSink sink;
  int seen = -1;
  ModalDriver driver([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CEDFProgessDlg*>(d);
    EXPECT_TRUE(cxtest::PumpUntil([&] { return dialog->Progress() > 0; }, 60000ms));
    seen = dialog->Progress();
    Click(d->FindWindow(IDC_EDF_CANCEL));
  });
  {
    CEDFProgessDlg dialog(images, 1, 2, &options, 0);
    dialog.DoModal();
  }
  sink.Settle();
  EXPECT_GT(seen, 0);
  EXPECT_LT(seen, 100) << "the job was still running";
  EXPECT_TRUE(sink.results.empty());
  EXPECT_TRUE(sink.errors.empty()) << "open images report no error";
  for (PackedDib* p : images) std::free(p);
}

// A file job's result block reaches the dialog only by a posted report; when
// the dialog is gone before that report is handled, or before it is even
// posted, the block is freed and not lost.
TEST_F(EdfProgressTest, ResultReachingAClosedDialogIsFreed) {
  const EdfOptions options = Options(0);
  for (bool postedFirst : {true, false}) {
    SCOPED_TRACE(postedFirst ? "report queued, then the dialog goes" : "dialog gone, then the report");
    auto* dialog = new CEDFProgessDlg(0, 0, &options, [] { return std::vector<EdfBrowserEntry>{}; });
    const WindowHandle handle = GetWindowHandle(dialog);
    void* context = reinterpret_cast<void*>(handle);
    void* block = EdfProgressCallback(nullptr, 30, 20, context, 1000);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, 40 + DibStride(30, 24) * 20);
    EXPECT_EQ(EdfResultBlocksHeld(handle), 1u);
    if (postedFirst) EdfProgressCallback(block, 30, 20, context, 0);
    dialog->Destroy();
    cxtest::PumpEvents();
    ASSERT_FALSE(IsWindowHandleAlive(handle));
    if (!postedFirst) EdfProgressCallback(block, 30, 20, context, 0);
    EXPECT_EQ(EdfResultBlocksHeld(handle), 0u);
  }
  // Blocks asked for after the dialog went are not kept either.
  void* late = EdfProgressCallback(nullptr, 8, 8, reinterpret_cast<void*>(WindowHandle(987654321)), 1000);
  ASSERT_NE(late, nullptr);
  EdfProgressCallback(late, 8, 8, reinterpret_cast<void*>(WindowHandle(987654321)), 0);
  EXPECT_EQ(EdfResultBlocksHeld(987654321), 0u);
}

namespace {

// Holds the engine thread at the first percentage from `pauseFrom` on (after
// the result block was asked for, when `afterBlock`) until a Cancel clears
// the run flag, so a test can press Cancel at a known point of the job.
struct JobHold {
  std::atomic<bool> armed{false};
  std::atomic<int> pauseFrom{0};
  std::atomic<bool> afterBlock{false};
  std::atomic<bool> sawBlock{false};
  std::atomic<bool> reached{false};
};
JobHold jobHold;

void HoldJob(int32_t code) {
  if (!jobHold.armed.load()) return;
  if (code == 1000) jobHold.sawBlock = true;
  if (code < jobHold.pauseFrom.load() || code > 100 || jobHold.reached.load()) return;
  if (jobHold.afterBlock.load() && !jobHold.sawBlock.load()) return;
  jobHold.reached = true;
  for (int i = 0; i < 30000 && EdfRunFlag.load() != 0; ++i) std::this_thread::sleep_for(2ms);
}

EdfOptions MethodOptions(int method) {
  if (method != 3) return Options(method);
  EdfOptions o;
  o.option0 = 3, o.option1 = 5, o.option2 = 250, o.option3 = 750, o.option4 = 5;
  o.maxAngle = 10;
  return o;
}

edftest::Image FlatImage(int w, int h, uint8_t level) {
  edftest::Image im = edftest::MakeImage(w, h);
  std::fill(im.rows.begin(), im.rows.end(), level);
  return im;
}

}  // namespace

// Every method from every route (browser files, open pictures, grabbed
// frames) to its end, to Cancel and to a failure. Whatever the end, the
// result block of a file job has one owner: it reaches the main window, or
// it is freed once (the sanitizer build checks), and the dialog keeps no
// block behind. Cancel returns at once and the dialog stays up, still
// handling its events, until the engine is idle.
void CheckEveryRouteAndEnd(const std::vector<int>& methods) {
  const std::filesystem::path dir = cxtest::MakeScratchDir("edfends");
  enum End { kDone, kCancel, kFail };
  const char* endNames[] = {"done", "cancel", "failure"};
  const char* kindNames[] = {"browser files", "open pictures", "grabbed frames"};
  // Whichever way the check leaves, no later job is held or made to fail.
  struct Reset {
    Reset() { SetEdfProgressObserverForTesting(&HoldJob); }
    ~Reset() {
      jobHold.armed = false;
      SetEdfProgressObserverForTesting(nullptr);
      SetEdfResultCopyFailureForTesting(false);
    }
  } reset;
  for (int kind : {0, 1, 2}) {
    for (int method : methods) {
      for (End end : {kDone, kCancel, kFail}) {
        SCOPED_TRACE(std::string(kindNames[kind]) + ", method " + std::to_string(method) + ", " + endNames[end]);
        // The frequency method fails on pictures with nothing to align; the
        // pyramid methods when their result cannot be copied out.
        const int w = method == 2 ? 256 : 80, h = method == 2 ? 208 : 64;
        std::vector<edftest::Image> series;
        if (end == kFail && method == 2) {
          for (int i = 0; i < 3; ++i) series.push_back(FlatImage(w, h, uint8_t(80 + 30 * i)));
        } else {
          series = edftest::MakeFocusSeries(edftest::MakeTruth(w, h, uint32_t(30 + method)), 3, 1.0);
        }
        SetEdfResultCopyFailureForTesting(end == kFail && method != 2);
        jobHold.reached = false;
        jobHold.sawBlock = false;
        jobHold.pauseFrom = method == 2 ? 1 : 20;
        jobHold.afterBlock = kind == 0 && method == 2;
        jobHold.armed = end == kCancel;

        std::vector<PackedDib*> images;
        for (const edftest::Image& im : series) images.push_back(DibOf(im));
        std::vector<EdfBrowserEntry> files;
        if (kind == 0) {
          for (size_t i = 0; i < images.size(); ++i) {
            const std::string path = (dir / ("k" + std::to_string(method) + std::to_string(end) +
                                              std::to_string(i) + ".bmp")).string();
            ImageOptions o;
            std::memset(&o, 0, sizeof o);
            ASSERT_NE(Pixstore_Save(path.c_str(), images[i], &o), 0);
            files.push_back({path, "", false});
          }
        }
        const BITMAPINFOHEADER header = FrameHeader(w, h);
        const EdfOptions options = MethodOptions(method);

        bool upAfterCancel = false, ranWhileUp = false, cancelDisabled = false;
        // The progress dialog ends by itself unless the case presses Cancel.
        std::unique_ptr<ModalDriver> driver;
        if (end == kCancel) driver = std::make_unique<ModalDriver>([&](wxDialog* d) {
          auto* dialog = dynamic_cast<CEDFProgessDlg*>(d);
          EXPECT_TRUE(cxtest::PumpUntil([&] { return jobHold.reached.load(); }, 60000ms));
          d->CallAfter([&, d] { ranWhileUp = d->IsModal(); });
          Click(d->FindWindow(IDC_EDF_CANCEL));
          upAfterCancel = d->IsModal() && dialog->Stopping();
          cancelDisabled = !d->FindWindow(IDC_EDF_CANCEL)->IsEnabled();
        });
        WindowHandle handle = 0;
        ResultSink sink;
        {
          std::unique_ptr<CEDFProgessDlg> dialog;
          if (kind == 0) {
            dialog = std::make_unique<CEDFProgessDlg>(method, 0, &options, [&] { return files; });
          } else if (kind == 1) {
            dialog = std::make_unique<CEDFProgessDlg>(images, method, 0, &options, 1);
          } else {
            dialog = std::make_unique<CEDFProgessDlg>(images, header, method, 0, &options);
            images.clear();  // the dialog's now
          }
          handle = GetWindowHandle(dialog.get());
          dialog->DoModal();
          EXPECT_TRUE(dialog->JobPosted());
        }
        // The engine was idle before the dialog closed; it clears itself for
        // the next job with two empty runs that may still be going.
        EXPECT_TRUE(cxtest::PumpUntil([] { return EdfEngineIdle(); }, 10000ms));
        sink.Settle();
        jobHold.armed = false;
        SetEdfResultCopyFailureForTesting(false);
        EXPECT_EQ(EdfResultBlocksHeld(handle), 0u);
        if (end == kDone) {
          ASSERT_EQ(sink.results.size(), 1u);
          EXPECT_EQ(sink.results[0]->biWidth, w);
          EXPECT_EQ(sink.results[0]->biHeight, h);
          EXPECT_EQ(sink.flags[0], kind == 0 ? 0 : 1);
          EXPECT_TRUE(sink.errors.empty());
        } else {
          EXPECT_TRUE(sink.results.empty());
          if (end == kFail && kind == 0) {
            ASSERT_EQ(sink.errors.size(), 1u);
            EXPECT_EQ(sink.errors[0].first, method == 2 ? -1 : -3);
          } else {
            EXPECT_TRUE(sink.errors.empty()) << "a cancel, or open pictures and frames, tell nothing";
          }
        }
        if (end == kCancel) {
          EXPECT_TRUE(upAfterCancel) << "Cancel waited for the engine with the dialog's thread";
          EXPECT_TRUE(ranWhileUp) << "the dialog stopped handling its events while it waited";
          EXPECT_TRUE(cancelDisabled);
        }
        for (PackedDib* p : images) std::free(p);
      }
    }
  }
}

TEST_F(EdfProgressTest, EveryPyramidMethodFromEveryRouteEndsCleanly) { CheckEveryRouteAndEnd({0, 1, 3}); }

TEST_F(EdfProgressTest, EveryRouteEndsCleanlyByFrequency) { CheckEveryRouteAndEnd({2}); }

namespace {

struct HeldAligner {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
};
HeldAligner* heldAligner = nullptr;

int HoldingAligner(uint8_t*, const uint8_t*, int, int, uint8_t*) {
  std::unique_lock<std::mutex> hold(heldAligner->mutex);
  heldAligner->entered = true;
  heldAligner->cv.notify_all();
  heldAligner->cv.wait_for(hold, 120s, [] { return heldAligner->release; });
  return 0;
}

}  // namespace

// Browser files by the frequency method, Cancel while a picture is being
// aligned (seconds for a large picture, with no point inside at which the
// job could look at Cancel): the dialog closes without waiting for the
// alignment, nothing is opened or told, and the next job runs normally.
TEST_F(EdfProgressTest, CancelDuringAFrequencyAlignmentClosesWithoutWaitingForIt) {
  const std::filesystem::path dir = cxtest::MakeScratchDir("edfalign");
  const std::vector<Image> series = edftest::MakeFocusSeries(edftest::MakeTruth(256, 208, 35), 3, 1.0);
  std::vector<EdfBrowserEntry> files;
  for (size_t i = 0; i < series.size(); ++i) {
    PackedDib* dib = DibOf(series[i]);
    const std::string path = (dir / ("a" + std::to_string(i) + ".bmp")).string();
    ImageOptions o;
    std::memset(&o, 0, sizeof o);
    EXPECT_NE(Pixstore_Save(path.c_str(), dib, &o), 0);
    std::free(dib);
    files.push_back({path, "", false});
  }
  const EdfOptions options = Options(2);
  HeldAligner held;
  heldAligner = &held;
  SetEdfFrequencyAlignerForTesting(&HoldingAligner);
  const auto entered = [&] {
    std::lock_guard<std::mutex> hold(held.mutex);
    return held.entered;
  };
  bool closedWhileHeld = false;
  {
    ResultSink sink;
    ModalDriver driver([&](wxDialog* d) {
      EXPECT_TRUE(cxtest::PumpUntil(entered, 60000ms));
      Click(d->FindWindow(IDC_EDF_CANCEL));
      closedWhileHeld = cxtest::PumpUntil([&] { return !d->IsModal(); }, 30000ms);
      {
        std::lock_guard<std::mutex> hold(held.mutex);
        held.release = true;
      }
      held.cv.notify_all();
    });
    CEDFProgessDlg dialog(2, 0, &options, [&] { return files; });
    dialog.DoModal();
    sink.Settle();
    EXPECT_TRUE(sink.results.empty());
    EXPECT_TRUE(sink.errors.empty());
  }
  EXPECT_TRUE(closedWhileHeld) << "the dialog waited for the whole alignment";
  WaitForEdfAlignHelpers();
  SetEdfFrequencyAlignerForTesting(nullptr);
  heldAligner = nullptr;
  // The program goes on: the same files fuse.
  ResultSink sink;
  {
    CEDFProgessDlg dialog(2, 0, &options, [&] { return files; });
    dialog.DoModal();
  }
  sink.Settle();
  EXPECT_EQ(sink.results.size(), 1u);
  EXPECT_TRUE(sink.errors.empty());
}
