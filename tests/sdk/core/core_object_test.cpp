// The camera object itself: interfaces, persisted sizes, sizes and regions,
// options, frame counter and limiter, region copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/registry/registry.h"
#include "sdk/core/core_util.h"
#include "sdk/core/cpu_spinner.h"
#include "tests/sdk/core/fake_camera.h"

using cxtest::FakeCamera;
using cxtest::MakeFakeModel;

// Objects alive from the global new (the whole test program's), for the
// spinner's lifetime test.
static std::atomic<long> g_liveNews{0};

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_liveNews.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_liveNews.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

struct CloseCamera {
  void operator()(FakeCamera* c) const { c->Close(); }
};
using CameraPtr = std::unique_ptr<FakeCamera, CloseCamera>;

class CameraObject : public ::testing::Test {
 protected:
  CameraModelRecord model = MakeFakeModel();
  CameraPtr cam{new FakeCamera(&model)};
};

TEST_F(CameraObject, AddRefAndReleaseAreConstant) {
  EXPECT_EQ(cam->AddRef(), 2u);
  EXPECT_EQ(cam->Release(), 2u);
  EXPECT_EQ(cam->Release(), 2u);
  int w = 0;
  EXPECT_EQ(cam->get_Size(&w, nullptr), S_OK);
  EXPECT_EQ(w, 64);
}

TEST_F(CameraObject, QueryInterfaceFromEveryInterfaceAgrees) {
  const GUID iids[] = {IID_IVexolarUnknown,        IID_IVexolar,         IID_IVexolarStillImage,
                       IID_IVexolarSerialNumber,   IID_IVexolarInternal, IID_IVexolarProcessFlag,
                       IID_IVexolarPgt,            IID_IVexolarInternalInternal, IID_IDfc,
                       IID_IVexolarVersion,        IID_IVexolarST4};
  void* still = nullptr;
  ASSERT_EQ(cam->QueryInterface(IID_IVexolarStillImage, &still), S_OK);
  auto* stillItf = static_cast<IVexolarStillImage*>(still);
  for (const GUID& iid : iids) {
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(static_cast<IVexolar*>(cam.get())->QueryInterface(iid, &a), S_OK);
    EXPECT_EQ(stillItf->QueryInterface(iid, &b), S_OK);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
  }
  // Through the secondary interface the object answers as a whole.
  EXPECT_EQ(stillItf->get_StillResolutionNumber(), 2);
  void* out = reinterpret_cast<void*>(1);
  const GUID unknown = {0x12345678, 0, 0, {0}};
  EXPECT_EQ(cam->QueryInterface(unknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(cam->QueryInterface(IID_IVexolar, nullptr), E_POINTER);
  // IVexolar and IDfc each keep their own put_Size.
  void* dfc = nullptr;
  ASSERT_EQ(cam->QueryInterface(IID_IDfc, &dfc), S_OK);
  EXPECT_EQ(static_cast<IDfc*>(dfc)->put_Size(1, 1), S_OK);
  EXPECT_EQ(static_cast<IVexolar*>(cam.get())->put_Size(1, 1), E_INVALIDARG);
}

TEST_F(CameraObject, VignetteIntegerForms) {
  struct Case {
    int in;
    int out;
  } amounts[] = {{30, 29}, {45, 45}, {1, 0}};
  for (const auto& c : amounts) {
    ASSERT_EQ(cam->put_VignetAmountInt(c.in), S_OK);
    int v = -1;
    ASSERT_EQ(cam->get_VignetAmountInt(&v), S_OK);
    EXPECT_EQ(v, c.out) << c.in;
  }
  ASSERT_EQ(cam->put_VignetMidPointInt(33), S_OK);
  int m = 0;
  ASSERT_EQ(cam->get_VignetMidPointInt(&m), S_OK);
  EXPECT_EQ(m, 33);
}

TEST(CameraModelSlots, MaxBitDepthMonoAndRecord) {
  struct Case {
    uint32_t flags;
    int depth;
  } cases[] = {{0, 8}, {0x1000, 10}, {0x2000, 12}, {0x4000, 14}, {0x8000, 16}, {0x6000, 12}};
  for (const auto& c : cases) {
    CameraModelRecord m = MakeFakeModel(c.flags);
    CameraPtr cam(new FakeCamera(&m));
    EXPECT_EQ(cam->get_MaxBitDepth(), c.depth);
    EXPECT_EQ(cam->get_MonoMode(), S_FALSE);
    const CameraModelRecord* rec = nullptr;
    EXPECT_EQ(cam->get_ModelRecord(&rec), S_OK);
    EXPECT_EQ(rec, &m);
  }
  CameraModelRecord mono = MakeFakeModel(VEXOLAR_FLAG_MONO);
  CameraPtr cam(new FakeCamera(&mono));
  EXPECT_EQ(cam->get_MonoMode(), S_OK);
  EXPECT_EQ(cam->put_RoiMode(0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(cam->get_RoiMode(nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST(CameraPersistence, SizesAreReadClampedAndWrittenOnlyWithPersistence) {
  const std::string key = "Software\\Quindar\\capi\\FakeCam";
  reg::Key::DeleteTree(key);
  {
    auto k = reg::Key::Create(key);
    ASSERT_TRUE(k);
    k->SetDword("PreviewSize", 7);
    k->SetDword("StillSize", 9);
  }
  CameraModelRecord m = MakeFakeModel();
  {
    CameraPtr cam(new FakeCamera(&m, u"Software\\Quindar\\capi"));
    unsigned idx = 0;
    cam->get_eSize(&idx);
    EXPECT_EQ(idx, 2u);
    cam->get_eStillSize(&idx);
    EXPECT_EQ(idx, 1u);
    EXPECT_EQ(cam->put_eSize(1), S_OK);
  }
  EXPECT_EQ(*reg::Key::Open(key)->GetDword("PreviewSize"), 1u);

  // Without a persisting prefix nothing is written.
  {
    CameraPtr cam(new FakeCamera(&m));
    EXPECT_EQ(cam->put_eSize(0), S_OK);
  }
  EXPECT_EQ(*reg::Key::Open(key)->GetDword("PreviewSize"), 1u);

  // A model without still sizes neither reads nor writes "StillSize".
  reg::Key::DeleteTree(key);
  CameraModelRecord noStill = MakeFakeModel(0, 0);
  { CameraPtr cam(new FakeCamera(&noStill, u"Software\\Quindar\\capi")); }
  auto k = reg::Key::Open(key);
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->GetDword("PreviewSize").has_value());
  EXPECT_FALSE(k->GetDword("StillSize").has_value());
}

TEST_F(CameraObject, SizeSlots) {
  EXPECT_EQ(cam->put_Size(0, 0), E_INVALIDARG);
  EXPECT_EQ(cam->put_Size(32, 0), S_OK);
  unsigned idx = 9;
  cam->get_eSize(&idx);
  EXPECT_EQ(idx, 1u);
  EXPECT_EQ(cam->put_Size(0, 12), S_OK);
  cam->get_eSize(&idx);
  EXPECT_EQ(idx, 2u);
  EXPECT_EQ(cam->put_Size(64, 12), E_INVALIDARG);
  EXPECT_EQ(cam->put_eSize(3), E_INVALIDARG);
  EXPECT_EQ(cam->get_eSize(nullptr), E_POINTER);
  EXPECT_EQ(cam->get_ResolutionNumber(), 3);
  int w = 0, h = 0;
  EXPECT_EQ(cam->get_Resolution(3, &w, &h), E_INVALIDARG);
  EXPECT_EQ(cam->get_Resolution(1, &w, &h), S_OK);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  int num = 0, den = 0;
  EXPECT_EQ(cam->get_ResolutionRatio(2, &num, &den), S_OK);
  EXPECT_EQ(den, 4);
  EXPECT_EQ(cam->put_eStillSize(2), E_INVALIDARG);
  EXPECT_EQ(cam->put_StillSize(32, 24), S_OK);
  EXPECT_EQ(cam->get_StillSize(&w, &h), S_OK);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(cam->get_StillResolution(2, &w, &h), E_INVALIDARG);

  CameraModelRecord noStill = MakeFakeModel(0, 0);
  CameraPtr plain(new FakeCamera(&noStill));
  unsigned s = 0;
  EXPECT_EQ(plain->get_eStillSize(&s), E_INVALIDARG);
  EXPECT_EQ(plain->get_eStillSize(nullptr), E_INVALIDARG);
}

TEST_F(CameraObject, RegionChecksAndRoundTrip) {
  // 64 x 48 at index 0.
  struct Case {
    unsigned x, y, w, h;
    HRESULT hr;
  } cases[] = {
      {1, 0, 32, 32, E_INVALIDARG},   // odd
      {0, 0, 14, 32, E_INVALIDARG},   // below 16
      {0, 0, 0, 2, E_INVALIDARG},     // height without the rest
      {0, 0, 66, 32, E_INVALIDARG},   // wider than the frame
      {50, 0, 16, 16, E_INVALIDARG},  // beyond the right edge
      {0, 34, 16, 16, E_INVALIDARG},  // beyond the top
      {0xFFFFFFF0u, 0, 32, 16, E_INVALIDARG},  // would wrap
      {16, 8, 32, 16, S_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(cam->put_Roi(c.x, c.y, c.w, c.h), c.hr) << c.x << "," << c.w;
  EXPECT_EQ(cam->roi, (RoiRect{16, 24, 48, 40}));
  unsigned x, y, w, h;
  EXPECT_EQ(cam->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, 16u);
  EXPECT_EQ(y, 8u);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(cam->put_Roi(0, 0, 64, 48), S_OK);
  EXPECT_TRUE(cam->roi.IsZero());
  EXPECT_EQ(cam->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);
}

TEST_F(CameraObject, CoreOptions) {
  int v = -1;
  EXPECT_EQ(cam->get_Option(1, &v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(cam->get_Option(1, nullptr), E_POINTER);
  EXPECT_EQ(cam->put_Option(2, 2), S_OK);
  EXPECT_EQ(cam->put_Option(2, 2), S_FALSE);
  EXPECT_EQ(cam->put_Option(2, 3), E_INVALIDARG);
  EXPECT_EQ(cam->put_Option(2, -1), E_INVALIDARG);
  EXPECT_EQ(cam->put_Option(17, 64), E_INVALIDARG);
  EXPECT_EQ(cam->put_Option(17, -1), E_INVALIDARG);
  EXPECT_EQ(cam->put_Option(17, 3), S_OK);
  EXPECT_EQ(cam->get_Option(17, &v), S_OK);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(cam->put_Option(999, 0), E_INVALIDARG);
  EXPECT_EQ(cam->get_Option(999, &v), E_INVALIDARG);
}

TEST(FrameRateLimiter, DeliversByTheLimit) {
  struct Case {
    uint32_t limit;
    uint32_t periodMs;
    int every;  // one frame in `every` is delivered
  } cases[] = {{10, 40, 3}, {10, 33, 3}, {0, 40, 1}};
  for (const auto& c : cases) {
    CFrameRate fr;
    fr.SetLimit(c.limit);
    std::vector<int> delivered;
    for (int i = 0; i < 30; ++i) {
      if (fr.ShouldDeliverAt(100000 + i * c.periodMs)) delivered.push_back(i);
    }
    ASSERT_GE(delivered.size(), 3u);
    for (size_t k = 1; k < delivered.size(); ++k) {
      EXPECT_EQ(delivered[k] - delivered[k - 1], c.every) << "limit " << c.limit << " period " << c.periodMs;
    }
  }
  CFrameRate fr;
  fr.SetLimit(10);
  fr.SetNoLimit(1);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(fr.ShouldDeliverAt(5000 + i * 40));
}

TEST(FrameRateLimiter, OneFramePerSecondKeepsItsDistance) {
  CFrameRate fr;
  fr.SetLimit(1);
  int last = -1;
  for (int t = 0; t < 5000; t += 40) {
    if (fr.ShouldDeliverAt(200000 + t)) {
      if (last >= 0) {
        EXPECT_GE(t - last, 1000);
      }
      last = t;
    }
  }
  EXPECT_GE(last, 0);
}

TEST(FrameRateCounter, ReportsTotalAndSpan) {
  CFrameRate fr;
  for (int i = 0; i < 5; ++i) fr.CountFrame(1000 + i * 100);
  unsigned frames = 0, ms = 0, total = 0;
  fr.Report(&frames, &ms, &total);
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(frames, 5u);  // one sample only: totals since the first frame
  fr.CountFrame(5000);    // more than 3 s later: a second sample
  fr.Report(&frames, &ms, &total);
  EXPECT_EQ(frames, 5u);
  EXPECT_EQ(ms, 4000u);
}

TEST(RegionCopies, CropMovesRowsAndTrailer) {
  // 8 x 4 area of one byte a sample, values = row * 16 + column; 48-byte trailer.
  std::vector<uint8_t> frame(8 * 4 + 48);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 8; ++c) frame[r * 8 + c] = static_cast<uint8_t>(r * 16 + c);
  }
  for (int i = 0; i < 48; ++i) frame[32 + i] = static_cast<uint8_t>(200 + i % 50);
  std::vector<uint8_t> copy(4 * 2);
  CopyRoi(frame.data(), copy.data(), 8, 4, 2, 2, 1, false);
  EXPECT_EQ(copy, (std::vector<uint8_t>{18, 19, 20, 21, 34, 35, 36, 37}));
  CropRoiInPlace(frame.data(), 8, 4, 4, 2, 2, 1, false, true);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 8), copy);
  EXPECT_EQ(frame[8], 200);
  EXPECT_EQ(frame[8 + 47], 200 + 47 % 50);
}

TEST(CpuSpinner, NeedsEightProcessorsAndOneThreadForAll) {
  vx::SetLogicalProcessorCountForTest(4);
  UseCpuSpinner(true);
  EXPECT_FALSE(vx::CpuSpinnerRunning());
  UseCpuSpinner(false);
  vx::SetLogicalProcessorCountForTest(8);
  UseCpuSpinner(true);
  UseCpuSpinner(true);
  EXPECT_TRUE(vx::CpuSpinnerRunning());
  UseCpuSpinner(false);
  EXPECT_TRUE(vx::CpuSpinnerRunning());
  UseCpuSpinner(false);
  EXPECT_FALSE(vx::CpuSpinnerRunning());
  vx::SetLogicalProcessorCountForTest(0);
  EXPECT_EQ(vx::SpinnerLoad(0, 0, 0), 0);
  EXPECT_EQ(vx::SpinnerLoad(100, 100, 50), 75);
}

// The spinner reads the system times through one descriptor it keeps open:
// the times are re-read from the start of the same open file (so a reader
// whose file is gone still reads it), never by opening it again.
TEST(CpuSpinner, SystemTimesComeFromOneOpenDescriptor) {
  struct Case {
    const char* text;
    bool ok;
    int64_t kernel, user, idle;
  } cases[] = {
      {"cpu  10 2 30 400 5 1 1 0 0 0\ncpu0 1 2 3 4\n", true, 30 + 1 + 1 + 0 + 405, 12, 405},
      {"cpu 1 2 3 4\n", true, 3 + 4, 3, 4},
      {"cpu 1 2 3\n", false, 0, 0, 0},
      {"intr 1 2 3 4\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vx::SystemTimes t;
    EXPECT_EQ(vx::ParseSystemTimes(c.text, std::strlen(c.text), &t), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.kernel, c.kernel);
    EXPECT_EQ(t.user, c.user);
    EXPECT_EQ(t.idle, c.idle);
  }

  char path[] = "/tmp/cx_stat_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const auto write = [&](const char* text) {
    // Rewritten in place: the same file, as the kernel's counters are.
    FILE* f = std::fopen(path, "r+");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write("cpu 1 0 2 10 0 0 0 0\n");
  vx::SystemTimesReader reader(path);
  ASSERT_TRUE(reader.Open());
  vx::SystemTimes t;
  ASSERT_TRUE(reader.Read(&t));
  EXPECT_EQ(t.idle, 10);
  write("cpu 5 0 6 20 0 0 0 0\n");
  ASSERT_TRUE(reader.Read(&t));
  EXPECT_EQ(t.idle, 20);
  EXPECT_EQ(t.user, 5);
  std::remove(path);
  // Gone from the folder, still read through the open descriptor.
  ASSERT_TRUE(reader.Read(&t));
  EXPECT_EQ(t.kernel, 26);
  vx::SystemTimesReader missing("/nonexistent/cx/stat");
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.Read(&t));
  // The real one.
  vx::SystemTimesReader proc;
  EXPECT_TRUE(proc.Read(&t));
  EXPECT_GT(t.kernel + t.user, 0);
}

// Unloading the library (its unload hook runs EndCpuSpinner) ends the
// spinner thread and frees the spinner. The spinner used to stay behind,
// unreachable once the library was gone: the leak checker reported its 56
// bytes for every program that loaded the SDK on a machine of 8 processors
// or more. Objects made with new are counted while the spinner lives.
TEST(CpuSpinner, UnloadEndsTheThreadAndFreesTheSpinner) {
  vx::SetLogicalProcessorCountForTest(8);
  vx::EndCpuSpinner();
  const long before = g_liveNews.load();
  UseCpuSpinner(true);
  EXPECT_TRUE(vx::CpuSpinnerRunning());
  EXPECT_GT(g_liveNews.load(), before);
  vx::EndCpuSpinner();  // with the thread still spinning
  EXPECT_FALSE(vx::CpuSpinnerRunning());
  EXPECT_EQ(g_liveNews.load(), before);
  vx::EndCpuSpinner();  // nothing left: nothing happens
  // A later use starts afresh; dropping a reference never taken makes nothing.
  UseCpuSpinner(false);
  EXPECT_EQ(g_liveNews.load(), before);
  UseCpuSpinner(true);
  EXPECT_TRUE(vx::CpuSpinnerRunning());
  UseCpuSpinner(false);
  EXPECT_FALSE(vx::CpuSpinnerRunning());
  vx::EndCpuSpinner();
  EXPECT_EQ(g_liveNews.load(), before);
  vx::SetLogicalProcessorCountForTest(0);
}

}  // namespace
