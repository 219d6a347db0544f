// Dark-field engine: capture and its callbacks, correction with hot-pixel
// repair, the correction image's BMP file, and the engine inside the
// pipeline's frame processing.
#include "sdk/pipeline/dark_field.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "sdk/pipeline/image_pipeline.h"

namespace fs = std::filesystem;

namespace {

int64_t Stride(int bpp, int w) { return ((int64_t(bpp) * w * 8 + 31) / 32) * 4; }

// A frame of bpp bytes a pixel, every colour byte `v`, the fourth byte 0xEE.
std::vector<uint8_t> Frame(int bpp, int w, int h, uint8_t v) {
  std::vector<uint8_t> f(size_t(Stride(bpp, w) * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = f.data() + y * Stride(bpp, w) + x * bpp;
      px[0] = px[1] = px[2] = v;
      if (bpp == 4) px[3] = 0xEE;
    }
  return f;
}

uint8_t* Px(std::vector<uint8_t>& f, int bpp, int w, int x, int y) { return f.data() + y * Stride(bpp, w) + x * bpp; }

struct Call {
  int a, b;
  bool image;
  int width, height;
  std::vector<uint8_t> bytes;
};

struct Recorder {
  std::vector<Call> calls;
  int width = 0, height = 0;
  static void Fn(void* ctx, int a, int b, const void* image, int width, int height) {
    auto* r = static_cast<Recorder*>(ctx);
    Call c{a, b, image != nullptr, width, height, {}};
    if (image) {
      const auto* p = static_cast<const uint8_t*>(image);
      c.bytes.assign(p, p + size_t(width) * height * 3);
    }
    r->calls.push_back(std::move(c));
  }
};

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::vector<uint8_t>& d) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

class DarkFieldFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cx_dfc_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

// Capture lengths: progress after every frame but the last, one final call
// with the average, and the range the 16-bit sums can hold.
TEST(DarkField, CaptureReportsProgressAndAveragesTheFrames) {
  struct Case {
    int frames;
    std::vector<uint8_t> values;  // one frame each
    uint8_t average;
  };
  const Case cases[] = {
      {1, {7}, 7},
      {3, {10, 11, 13}, 11},             // 34 / 3 truncated
      {2, {255, 0}, 127},
      {257, std::vector<uint8_t>(257, 255), 255},  // the largest sum still fits
  };
  for (const Case& c : cases) {
    IDfcBaseImpl e;
    e.SetSize(5, 4);
    Recorder r;
    ASSERT_TRUE(e.StartCapture(c.frames, &Recorder::Fn, &r)) << c.frames;
    for (uint8_t v : c.values) {
      auto f = Frame(3, 5, 4, v);
      EXPECT_EQ(e.AddFrame(f.data(), 3, 5, 4), 0);
    }
    EXPECT_FALSE(e.Capturing()) << c.frames << " frames must end the capture";
    ASSERT_EQ(r.calls.size(), size_t(c.frames)) << c.frames;
    for (int i = 0; i + 1 < c.frames; ++i) {
      EXPECT_EQ(r.calls[i].a, i + 1);
      EXPECT_EQ(r.calls[i].b, c.frames);
      EXPECT_FALSE(r.calls[i].image);
      EXPECT_EQ(r.calls[i].width, 0);
    }
    const Call& last = r.calls.back();
    EXPECT_TRUE(last.image);
    EXPECT_EQ(last.a, 5);
    EXPECT_EQ(last.b, 4);
    EXPECT_EQ(last.width, 5);
    EXPECT_EQ(last.height, 4);
    EXPECT_EQ(last.bytes, std::vector<uint8_t>(5 * 4 * 3, c.average)) << c.frames;
    EXPECT_EQ(e.Image(), last.bytes);
  }
}

TEST(DarkField, CaptureRefusesFrameCountsItCannotSumOrEnd) {
  for (int frames : {0, -1, 258, 100000, 65536}) {
    IDfcBaseImpl e;
    e.SetSize(4, 4);
    EXPECT_FALSE(e.StartCapture(frames, nullptr, nullptr)) << frames;
    EXPECT_FALSE(e.Capturing()) << frames;
  }
  IDfcBaseImpl none;  // no size yet
  EXPECT_FALSE(none.StartCapture(3, nullptr, nullptr));
}

TEST(DarkField, ASecondCaptureEndsTheFirstWithWhatItHas) {
  IDfcBaseImpl e;
  e.SetSize(4, 2);
  Recorder first, second;
  ASSERT_TRUE(e.StartCapture(5, &Recorder::Fn, &first));
  auto a = Frame(3, 4, 2, 20), b = Frame(3, 4, 2, 30);
  e.AddFrame(a.data(), 3, 4, 2);
  e.AddFrame(b.data(), 3, 4, 2);
  EXPECT_FALSE(e.StartCapture(5, &Recorder::Fn, &second));
  EXPECT_FALSE(e.Capturing());
  ASSERT_EQ(second.calls.size(), 1u);  // the final call goes to the callback given last
  EXPECT_EQ(second.calls[0].bytes, std::vector<uint8_t>(4 * 2 * 3, 25));
  EXPECT_EQ(first.calls.size(), 2u);  // the progress of frames 1 and 2 only

  // Ended before any frame: the previous image stays and is reported.
  Recorder third;
  ASSERT_TRUE(e.StartCapture(3, nullptr, nullptr));
  EXPECT_FALSE(e.StartCapture(3, &Recorder::Fn, &third));
  ASSERT_EQ(third.calls.size(), 1u);
  EXPECT_EQ(third.calls[0].bytes, std::vector<uint8_t>(4 * 2 * 3, 25));
}

TEST(DarkField, FramesOfAnotherSizeOrWithoutACaptureAreNotTaken) {
  IDfcBaseImpl e;
  e.SetSize(4, 4);
  auto f = Frame(3, 4, 4, 9);
  EXPECT_EQ(e.AddFrame(f.data(), 3, 4, 4), 1);  // nothing running
  ASSERT_TRUE(e.StartCapture(1, nullptr, nullptr));
  auto other = Frame(3, 5, 4, 9);
  EXPECT_EQ(e.AddFrame(other.data(), 3, 5, 4), 1);
  EXPECT_TRUE(e.Capturing());
  auto four = Frame(4, 4, 4, 9);
  EXPECT_EQ(e.AddFrame(four.data(), 4, 4, 4), 0);  // 4-byte pixels count too
  EXPECT_EQ(e.Image(), std::vector<uint8_t>(4 * 4 * 3, 9));
}

// The callback runs after the engine's lock is released: another thread can
// use the engine meanwhile, and the image it gets stays valid even when the
// callback drops the engine's image.
TEST(DarkField, CallbackRunsOutsideTheLockOnACopy) {
  struct Ctx {
    IDfcBaseImpl* engine;
    bool otherThreadGotIn = false;
    std::vector<uint8_t> seen;
  } ctx;
  IDfcBaseImpl e;
  ctx.engine = &e;
  e.SetSize(6, 3);
  auto fn = [](void* c, int, int, const void* image, int w, int h) {
    auto* x = static_cast<Ctx*>(c);
    if (!image) return;
    std::atomic<bool> done{false};
    std::thread t([&] {
      (void)x->engine->HasData();
      done = true;
    });
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         !done && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    x->otherThreadGotIn = done;
    // A size change frees the engine's image; ours must survive it.
    x->engine->SetSize(w + 1, h);
    const auto* p = static_cast<const uint8_t*>(image);
    x->seen.assign(p, p + size_t(w) * h * 3);
    // If the lock were still held the thread could only finish now.
    t.join();
  };
  ASSERT_TRUE(e.StartCapture(1, fn, &ctx));
  auto f = Frame(3, 6, 3, 42);
  e.AddFrame(f.data(), 3, 6, 3);
  EXPECT_TRUE(ctx.otherThreadGotIn);
  EXPECT_EQ(ctx.seen, std::vector<uint8_t>(6 * 3 * 3, 42));
  EXPECT_FALSE(e.HasData());
}

// Correction: saturating subtraction per channel, then hot pixels from their
// four neighbours of the corrected frame; 3- and 4-byte pixels.
TEST(DarkField, CorrectSubtractsWithoutWrappingAndRepairsHotPixels) {
  for (int bpp : {3, 4}) {
    const int w = 5, h = 5;
    IDfcBaseImpl e;
    e.SetSize(w, h);
    std::vector<uint8_t> dark(w * h * 3, 2);
    dark[(2 * w + 2) * 3 + 0] = 200;  // hot pixel at (2, 2), in blue only
    dark[(2 * w + 2) * 3 + 1] = 200;
    dark[(2 * w + 2) * 3 + 2] = 200;
    dark[(0 * w + 1) * 3 + 1] = 9;  // a larger correction value on a border pixel
    auto* mem = static_cast<uint8_t*>(std::malloc(dark.size()));
    std::memcpy(mem, dark.data(), dark.size());
    ASSERT_TRUE(e.SetData(mem, w, h));
    ASSERT_EQ(e.HotPixels(), (std::vector<uint16_t>{2, 2}));
    e.SetEnabled(true);

    auto f = Frame(bpp, w, h, 10);
    Px(f, bpp, w, 1, 0)[1] = 5;  // 5 - 9 must give 0, not 252
    Px(f, bpp, w, 2, 1)[0] = 30;  // neighbours of the hot pixel
    Px(f, bpp, w, 3, 2)[0] = 50;
    e.Apply(f.data(), bpp, w, h);
    EXPECT_EQ(Px(f, bpp, w, 1, 0)[1], 0) << bpp;
    EXPECT_EQ(Px(f, bpp, w, 0, 0)[0], 8) << bpp;
    // (28 + 48 + 8 + 8) >> 2 from the corrected neighbours
    EXPECT_EQ(Px(f, bpp, w, 2, 2)[0], 23) << bpp;
    EXPECT_EQ(Px(f, bpp, w, 2, 2)[1], 8) << bpp;
    if (bpp == 4) {
      EXPECT_EQ(Px(f, bpp, w, 2, 2)[3], 0xEE);
    }
    // Row padding of 3-byte rows stays as it was.
    if (bpp == 3) {
      EXPECT_EQ(f[Stride(3, w) - 1], 0);
    }
  }
}

TEST(DarkField, CorrectionRunsOnlyWhenOnWithAnImageOfTheFrameSizeAndNoCapture) {
  struct Case {
    const char* what;
    bool enable, image, capture;
    int frameW;
    bool corrected;
  };
  const Case cases[] = {
      {"on", true, true, false, 4, true},
      {"off", false, true, false, 4, false},
      {"no image", true, false, false, 4, false},
      {"capturing", true, true, true, 4, false},
      {"other size", true, true, false, 6, false},
  };
  for (const Case& c : cases) {
    IDfcBaseImpl e;
    e.SetSize(4, 4);
    if (c.image) {
      auto* mem = static_cast<uint8_t*>(std::malloc(4 * 4 * 3));
      std::memset(mem, 3, 4 * 4 * 3);
      ASSERT_TRUE(e.SetData(mem, 4, 4));
    }
    e.SetEnabled(c.enable);
    if (c.capture) {
      ASSERT_TRUE(e.StartCapture(2, nullptr, nullptr));
    }
    auto f = Frame(3, c.frameW, 4, 10);
    e.Apply(f.data(), 3, c.frameW, 4);
    EXPECT_EQ(f[0], c.corrected ? 7 : 10) << c.what;
  }
}

// Hot pixels: only a dark correction image has them, only interior pixels
// brighter than the mean by more than 16 (mean over every pixel).
TEST(DarkField, AnalysisFindsHotPixelsOfDarkImagesOnly) {
  const int w = 30, h = 30;  // the few bright pixels leave the mean at 0
  std::vector<uint8_t> img(w * h * 3, 0);
  auto set = [&](int x, int y, uint8_t v) { std::memset(&img[(y * w + x) * 3], v, 3); };
  auto red = [&](int x, int y, uint8_t v) { img[(y * w + x) * 3 + 2] = v; };
  red(1, 1, 54);    // luma 16: not above 0 + 16
  red(2, 1, 57);    // luma 17: hot
  set(4, 3, 255);   // hot
  set(0, 2, 255);   // border column: never
  set(3, 29, 255);   // border row: never
  set(28, 28, 255);  // last interior pixel
  EXPECT_EQ(AnalyseDfcImage(img.data(), w, h), (std::vector<uint16_t>{2, 1, 4, 3, 28, 28}));

  // Mean 65 (a flat capture): no hot pixels, but it is still subtracted.
  std::vector<uint8_t> flat(10 * 10 * 3, 0);
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 9; ++x) std::memset(&flat[(y * 10 + x) * 3], 102, 3);  // luma 100: mean 6400 / 100 = 64
  flat[(5 * 10 + 5) * 3] = 255;                                              // nudges the mean above 64
  flat[(5 * 10 + 5) * 3 + 1] = 255;
  flat[(5 * 10 + 5) * 3 + 2] = 255;
  EXPECT_TRUE(AnalyseDfcImage(flat.data(), 10, 10).empty());
  std::vector<uint8_t> black(8 * 8 * 3, 0);
  black[(3 * 8 + 3) * 3 + 2] = 60;  // red 60: luma 17
  EXPECT_EQ(AnalyseDfcImage(black.data(), 8, 8), (std::vector<uint16_t>{3, 3}));
}

TEST(DarkField, SizeChangeDropsTheImageAndTheSwitchTheSameSizeKeepsThem) {
  IDfcBaseImpl e;
  e.SetSize(4, 4);
  auto* mem = static_cast<uint8_t*>(std::calloc(4 * 4 * 3, 1));
  ASSERT_TRUE(e.SetData(mem, 4, 4));
  e.SetEnabled(true);
  e.SetSize(4, 4);
  EXPECT_TRUE(e.HasData());
  EXPECT_TRUE(e.Enabled());
  ASSERT_TRUE(e.StartCapture(4, nullptr, nullptr));
  e.SetSize(8, 4);
  EXPECT_FALSE(e.HasData());
  EXPECT_FALSE(e.Enabled());
  EXPECT_FALSE(e.Capturing());  // the capture ended without a report
}

TEST(DarkField, SetDataRefusesWhatItCannotHoldAndTakeDataHandsOver) {
  IDfcBaseImpl e;
  e.SetSize(2, 2);
  EXPECT_FALSE(e.SetData(nullptr, 2, 2));
  struct Size {
    int w, h;
  };
  for (Size s : {Size{0, 2}, Size{2, 0}, Size{-1, 2}, Size{65536, 1}, Size{1, 65536}}) {
    auto* mem = static_cast<uint8_t*>(std::malloc(16));
    EXPECT_FALSE(e.SetData(mem, s.w, s.h)) << s.w << "x" << s.h;
    std::free(mem);  // refused: still ours
  }
  EXPECT_FALSE(e.HasData());
  auto* mem = static_cast<uint8_t*>(std::malloc(2 * 2 * 3));
  std::memset(mem, 77, 12);
  ASSERT_TRUE(e.SetData(mem, 2, 2));
  int w = 0, h = 0;
  uint8_t* out = e.TakeData(&w, &h);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(out[11], 77);
  std::free(out);
  EXPECT_FALSE(e.HasData());
  EXPECT_EQ(e.TakeData(&w, &h), nullptr);
}

TEST_F(DarkFieldFiles, ExportThenImportIsByteExactWithTheSameHotPixels) {
  const int w = 7, h = 3;  // rows of 21 bytes padded to 24 in the file
  IDfcBaseImpl e;
  e.SetSize(w, h);
  std::vector<uint8_t> img(w * h * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 3 % 23);
  std::memset(&img[(1 * w + 3) * 3], 250, 3);
  auto* mem = static_cast<uint8_t*>(std::malloc(img.size()));
  std::memcpy(mem, img.data(), img.size());
  ASSERT_TRUE(e.SetData(mem, w, h));
  const auto hot = e.HotPixels();
  ASSERT_FALSE(hot.empty());
  const fs::path file = dir_ / "dark.bmp";
  ASSERT_EQ(e.ExportBmp(file.string().c_str()), S_OK);
  const auto bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 54u + 24u * 3);
  EXPECT_EQ(bytes, EncodeDfcBmp(img.data(), w, h));
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[28], 24);

  IDfcBaseImpl f;
  f.SetSize(w, h);
  ASSERT_EQ(f.ImportBmp(file.string().c_str()), S_OK);
  EXPECT_EQ(f.Image(), img);
  EXPECT_EQ(f.HotPixels(), hot);
  const fs::path again = dir_ / "again.bmp";
  ASSERT_EQ(f.ExportBmp(again.string().c_str()), S_OK);
  EXPECT_EQ(ReadFile(again), bytes);
  // Nothing but the file is left in the folder (the temporary was renamed).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(DarkFieldFiles, ImportRefusesFilesThatDoNotFitAndChangesNothing) {
  const int w = 4, h = 2;
  std::vector<uint8_t> img(w * h * 3, 5);
  const auto good = EncodeDfcBmp(img.data(), w, h);
  auto patched = [&](size_t at, std::vector<uint8_t> v) {
    auto f = good;
    std::copy(v.begin(), v.end(), f.begin() + long(at));
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"signature", patched(0, {'B', 'A'})},
      {"info header size", patched(14, {12, 0, 0, 0})},
      {"top-down", patched(22, {0xFE, 0xFF, 0xFF, 0xFF})},
      {"other width", patched(18, {5, 0, 0, 0})},
      {"other height", patched(22, {3, 0, 0, 0})},
      {"32 bits", patched(28, {32, 0})},
      {"compressed", patched(30, {1, 0, 0, 0})},
      {"short rows", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 54)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    IDfcBaseImpl e;
    e.SetSize(w, h);
    auto* mem = static_cast<uint8_t*>(std::malloc(img.size()));
    std::memset(mem, 9, img.size());
    ASSERT_TRUE(e.SetData(mem, w, h));
    const fs::path file = dir_ / "bad.bmp";
    WriteFile(file, c.file);
    EXPECT_EQ(e.ImportBmp(file.string().c_str()), E_FAIL) << c.what;
    EXPECT_EQ(e.Image(), std::vector<uint8_t>(img.size(), 9)) << c.what;
  }
  IDfcBaseImpl e;
  e.SetSize(w, h);
  EXPECT_EQ(e.ImportBmp((dir_ / "missing.bmp").string().c_str()), E_FAIL);
  const fs::path ok = dir_ / "ok.bmp";
  WriteFile(ok, good);
  EXPECT_EQ(e.ImportBmp(ok.string().c_str()), S_OK);
  EXPECT_EQ(e.Image(), img);
}

TEST_F(DarkFieldFiles, ExportReportsWhatHappened) {
  IDfcBaseImpl e;
  e.SetSize(2, 2);
  EXPECT_EQ(e.ExportBmp((dir_ / "none.bmp").string().c_str()), E_UNEXPECTED);
  EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
  auto* mem = static_cast<uint8_t*>(std::calloc(12, 1));
  ASSERT_TRUE(e.SetData(mem, 2, 2));
  EXPECT_EQ(e.ExportBmp((dir_ / "no" / "such" / "folder.bmp").string().c_str()), E_FAIL);
  // A failed write leaves an existing file as it was.
  const fs::path keep = dir_ / "keep.bmp";
  WriteFile(keep, {1, 2, 3});
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const HRESULT hr = e.ExportBmp(keep.string().c_str());
  fs::permissions(dir_, fs::perms::owner_all);
  if (::geteuid() != 0) {  // root writes anyway
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(ReadFile(keep), (std::vector<uint8_t>{1, 2, 3}));
  }
}

// In the pipeline: frames of a running capture go out uncorrected, later
// frames corrected; only 8-bit colour output formats take part.
TEST(DarkFieldPipeline, CaptureThenCorrectLiveFrames) {
  struct Case {
    int32_t format;
    int bpp;
    bool takesPart;
  };
  for (const Case& c : {Case{kOutputRgb24, 3, true}, Case{kOutputRgb32, 4, true}, Case{kOutputGrey8, 1, false}}) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = 8;
    a.outputHeight = a.frameHeight = 6;
    a.outputFormat = c.format;
    PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits8, a));
    ASSERT_TRUE(p);
    ASSERT_NE(p->dfc, nullptr);
    const std::vector<uint8_t> raw(8 * 6, 40);
    std::vector<uint8_t> plain(size_t(Stride(c.bpp, 8) * 6));
    auto r = raw;
    ImagePipeline::ProcessFrame(p.get(), r.data(), plain.data(), nullptr);
    if (!c.takesPart) {
      ASSERT_TRUE(p->dfc->StartCapture(1, nullptr, nullptr));
      r = raw;
      std::vector<uint8_t> out(plain.size());
      ImagePipeline::ProcessFrame(p.get(), r.data(), out.data(), nullptr);
      EXPECT_TRUE(p->dfc->Capturing());
      continue;
    }
    ASSERT_TRUE(p->dfc->StartCapture(2, nullptr, nullptr));
    for (int i = 0; i < 2; ++i) {
      r = raw;
      std::vector<uint8_t> out(plain.size());
      ImagePipeline::ProcessFrame(p.get(), r.data(), out.data(), nullptr);
      EXPECT_EQ(out, plain) << "a captured frame is passed on as it is";
    }
    ASSERT_TRUE(p->dfc->HasData());
    EXPECT_EQ(p->dfc->Image()[0], plain[0]);
    p->dfc->SetEnabled(true);
    r = raw;
    std::vector<uint8_t> out(plain.size());
    ImagePipeline::ProcessFrame(p.get(), r.data(), out.data(), nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
  }
}
