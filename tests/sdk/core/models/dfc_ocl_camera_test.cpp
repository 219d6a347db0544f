// A simulated camera through IDfc (capture, correct, export and import of
// the dark field) and through the OpenCL start mode (frames into the
// caller's target, a target that cannot take them, a queue that never holds
// a buffer twice). Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "include/vexolar.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/pipeline/dark_field.h"
#include "sdk/pipeline/ocl_pipeline.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kPid = 0x6130;  // VarnA: 320 x 256 at index 2

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double Mean(const std::vector<uint8_t>& image, unsigned w, unsigned h) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  double sum = 0;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < 3 * w; ++x) sum += image[y * stride + x];
  return sum / (3.0 * w * h);
}

class SimCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    char list[8];
    std::snprintf(list, sizeof list, "%04x", kPid);
    setenv("VEXOLAR_SIM", list, 1);
    // The plain gradient: its brightness at the test's exposure is known,
    // where the chart's dark patches pull the mean down.
    setenv("VEXOLAR_SIM_SCENE", "neutral", 1);
    const char* bin = std::getenv("CX_BINARY_DIR");
    const fs::path cache = fs::path(bin ? bin : fs::temp_directory_path().c_str()) / "test-artifacts" / "pocl-cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    setenv("POCL_CACHE_DIR", cache.c_str(), 0);
    // The OpenCL CPU runtime's single-threaded device: kernels run on the
    // thread that asks for a frame.
    setenv("POCL_DEVICES", "basic", 0);
    sim::Reset();
    char id[16];
    std::snprintf(id, sizeof id, "@0-%04x", kPid);
    const std::string open = id;
    h_ = Vexolar_Open(std::u16string(open.begin(), open.end()).c_str());
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(Vexolar_put_eSize(h_, 2), S_OK);
    ASSERT_EQ(Vexolar_get_Resolution(h_, 2, &w_, &hgt_), S_OK);
    dir_ = fs::temp_directory_path() / ("cx_cam_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (h_) {
      Vexolar_Stop(h_);
      Vexolar_Close(h_);
    }
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
    unsetenv("VEXOLAR_SIM_SCENE");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void OnEvent(uint32_t, void*) {}
  bool Pull(std::vector<uint8_t>* image, int frames) {
    unsigned w = 0, h = 0;
    int got = 0;
    for (auto end = Clock::now() + 20s; Clock::now() < end;) {
      if (Vexolar_PullImage(h_, image->data(), 24, &w, &h) == S_OK && ++got >= frames) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  HVexolar h_ = nullptr;
  int w_ = 0, hgt_ = 0;
  fs::path dir_;
};

struct DfcCalls {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int, int>> progress;
  std::vector<uint8_t> image;
  int width = 0, height = 0;
  bool done = false;
  static void Fn(void* ctx, int a, int b, const void* image, int width, int height) {
    auto* c = static_cast<DfcCalls*>(ctx);
    std::lock_guard<std::mutex> lock(c->m);
    if (image) {
      const auto* p = static_cast<const uint8_t*>(image);
      c->image.assign(p, p + size_t(width) * height * 3);
      c->width = width;
      c->height = height;
      c->done = true;
      c->cv.notify_all();
    } else {
      c->progress.emplace_back(a, b);
    }
  }
};

}  // namespace

TEST_F(SimCamera, DarkFieldCapturesCorrectsExportsAndReimportsByteExact) {
  IDfc* dfc = nullptr;
  ASSERT_EQ(h_->QueryInterface(IID_IDfc, reinterpret_cast<void**>(&dfc)), S_OK);
  ASSERT_EQ(Vexolar_put_ExpoTime(h_, 10000), S_OK);
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(h_, &SimCamera::OnEvent, nullptr), S_OK);
  std::vector<uint8_t> image(size_t(w_) * 3 * hgt_ + 4096);
  ASSERT_TRUE(Pull(&image, 3));
  const double plain = Mean(image, unsigned(w_), unsigned(hgt_));
  ASSERT_GT(plain, 20.0);

  // Refusals come first and change nothing.
  const std::string first = (dir_ / "first.bmp").string();
  EXPECT_EQ(dfc->Export(first.c_str()), E_UNEXPECTED) << "no correction image yet";
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(dfc->put_Data(nullptr, w_, hgt_), E_POINTER);
  void* spare = std::malloc(16);
  EXPECT_EQ(dfc->put_Data(spare, 0, hgt_), E_INVALIDARG);
  EXPECT_EQ(dfc->put_Data(spare, 65536, 1), E_INVALIDARG);
  EXPECT_EQ(dfc->put_Data(spare, 4, -1), E_INVALIDARG);
  std::free(spare);  // refused buffers stay the caller's
  EXPECT_EQ(dfc->Capture(0, &DfcCalls::Fn, nullptr), E_INVALIDARG);
  EXPECT_EQ(dfc->Capture(258, &DfcCalls::Fn, nullptr), E_INVALIDARG);
  EXPECT_EQ(dfc->get_HasData(), 0);

  DfcCalls calls;
  ASSERT_EQ(dfc->Capture(3, &DfcCalls::Fn, &calls), S_OK);
  // Pull mode processes a frame only into a free image: keep taking them.
  for (auto end = Clock::now() + 20s; Clock::now() < end;) {
    {
      std::lock_guard<std::mutex> lock(calls.m);
      if (calls.done) break;
    }
    unsigned pw = 0, ph = 0;
    Vexolar_PullImage(h_, image.data(), 24, &pw, &ph);
    std::this_thread::sleep_for(2ms);
  }
  {
    std::lock_guard<std::mutex> lock(calls.m);
    ASSERT_TRUE(calls.done);
    EXPECT_EQ(calls.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    EXPECT_EQ(calls.width, w_);
    EXPECT_EQ(calls.height, hgt_);
  }
  EXPECT_EQ(dfc->get_HasData(), 1);
  EXPECT_EQ(dfc->get_Enable(), 0);
  ASSERT_EQ(dfc->put_Enable(1), S_OK);
  EXPECT_EQ(dfc->get_Enable(), 1);
  ASSERT_TRUE(Pull(&image, 8));  // past the images queued before
  // The dark field is the scene itself here: what is left is close to black.
  EXPECT_LT(Mean(image, unsigned(w_), unsigned(hgt_)), plain / 4);

  ASSERT_EQ(dfc->Export(first.c_str()), S_OK);
  const auto bytes = ReadFile(first);
  std::vector<uint8_t> rows;
  ASSERT_TRUE(DecodeDfcBmp(bytes.data(), bytes.size(), w_, hgt_, &rows));
  EXPECT_EQ(rows, calls.image);
  ASSERT_EQ(dfc->Import(first.c_str()), S_OK);
  const std::string second = (dir_ / "second.bmp").string();
  ASSERT_EQ(dfc->Export(second.c_str()), S_OK);
  EXPECT_EQ(ReadFile(second), bytes);

  // A file that does not fit is refused and the image stays.
  const std::string bad = (dir_ / "bad.bmp").string();
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 60);
  EXPECT_EQ(dfc->Import(bad.c_str()), E_FAIL);
  EXPECT_EQ(dfc->Import((dir_ / "missing.bmp").string().c_str()), E_FAIL);
  EXPECT_EQ(dfc->Export((dir_ / "no" / "folder.bmp").string().c_str()), E_FAIL);
  EXPECT_EQ(dfc->get_HasData(), 1);

  // The image moves to the caller and back.
  void* data = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(dfc->get_Data(&data, &w, &h), S_OK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + rows.size()), rows);
  EXPECT_EQ(dfc->get_HasData(), 0);
  EXPECT_EQ(dfc->get_Data(nullptr, &w, &h), E_POINTER);
  ASSERT_EQ(dfc->put_Data(data, w, h), S_OK);
  EXPECT_EQ(dfc->get_HasData(), 1);
  EXPECT_EQ(Vexolar_Stop(h_), S_OK);
}

namespace {
cl_device_id AnyDevice() {
  cl_uint n = 0;
  if (clGetPlatformIDs(0, nullptr, &n) != CL_SUCCESS || n == 0) return nullptr;
  std::vector<cl_platform_id> platforms(n);
  clGetPlatformIDs(n, platforms.data(), nullptr);
  for (cl_platform_id pl : platforms) {
    cl_device_id d = nullptr;
    cl_uint m = 0;
    if (clGetDeviceIDs(pl, CL_DEVICE_TYPE_ALL, 1, &d, &m) == CL_SUCCESS && m > 0) return d;
  }
  return nullptr;
}
}  // namespace

TEST_F(SimCamera, OpenClFramesReachTheTargetAndABadTargetStreamsOnTheCpu) {
  if (std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "run without the empty vendor folder";
  ASSERT_EQ(Vexolar_InitOcl(), S_OK);
  cl_device_id device = AnyDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(Vexolar_put_ExpoTime(h_, 10000), S_OK);
  EXPECT_EQ(Vexolar_StartOclWithSharedTexture(h_, nullptr, &SimCamera::OnEvent, nullptr), E_INVALIDARG);

  // Too small: the camera streams on the CPU, nothing reaches the target.
  {
    VexolarOclTarget t{w_ - 2, hgt_, 4 * w_, nullptr};
    std::vector<uint8_t> px(size_t(4 * w_) * hgt_, 0x11);
    t.pixels = px.data();
    SharedTextureRecord rec{device, &t};
    ASSERT_EQ(Vexolar_StartOclWithSharedTexture(h_, &rec, &SimCamera::OnEvent, nullptr), S_OK);
    EXPECT_EQ(h_->get_OclActive(), 0);
    std::vector<uint8_t> image(size_t(w_) * 3 * hgt_ + 4096);
    ASSERT_TRUE(Pull(&image, 2));
    EXPECT_EQ(h_->ProcessPendingGpuFrame(), 0);
    EXPECT_EQ(px, std::vector<uint8_t>(px.size(), 0x11));
    ASSERT_EQ(Vexolar_Stop(h_), S_OK);
  }

  VexolarOclTarget t{w_, hgt_, 4 * w_, nullptr};
  std::vector<uint8_t> px(size_t(4 * w_) * hgt_, 0);
  t.pixels = px.data();
  SharedTextureRecord rec{device, &t};
  ASSERT_EQ(Vexolar_StartOclWithSharedTexture(h_, &rec, &SimCamera::OnEvent, nullptr), S_OK);
  EXPECT_EQ(h_->get_OclActive(), 1);
  std::vector<uint8_t> image(size_t(w_) * 3 * hgt_ + 4096);
  bool processed = false;
  for (auto end = Clock::now() + 20s; !processed && Clock::now() < end;) {
    processed = h_->ProcessPendingGpuFrame() != 0;
    if (!processed) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(processed);
  ASSERT_TRUE(Pull(&image, 1));
  // Another frame of the same still scene: the same picture, RGBA.
  double gpu = 0;
  for (int y = 0; y < hgt_; ++y)
    for (int x = 0; x < w_; ++x) {
      EXPECT_EQ(px[size_t(y) * 4 * w_ + 4 * x + 3], 255);
      gpu += px[size_t(y) * 4 * w_ + 4 * x] + px[size_t(y) * 4 * w_ + 4 * x + 1] + px[size_t(y) * 4 * w_ + 4 * x + 2];
    }
  EXPECT_NEAR(gpu / (3.0 * w_ * hgt_), Mean(image, unsigned(w_), unsigned(hgt_)), 3.0);

  // Frames keep coming while nobody processes them: each device buffer is
  // queued once at most, a newer frame replacing the older one.
  ASSERT_TRUE(Pull(&image, 12));
  ASSERT_EQ(Vexolar_Pause(h_, 1), S_OK);
  std::this_thread::sleep_for(200ms);
  int queued = 0;
  while (h_->ProcessPendingGpuFrame() != 0 && queued < 100) ++queued;
  EXPECT_GE(queued, 1);
  EXPECT_LE(queued, 3);
  EXPECT_EQ(Vexolar_Stop(h_), S_OK);
  EXPECT_EQ(h_->ProcessPendingGpuFrame(), 0) << "Stop empties the queue";
}

// With a region the frame is cropped once for both paths: the device and
// the CPU see the same region of the still scene, pixel for pixel.
TEST_F(SimCamera, ARegionReachesTheTargetAndTheCpuImageAlike) {
  if (std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "run without the empty vendor folder";
  ASSERT_EQ(Vexolar_InitOcl(), S_OK);
  cl_device_id device = AnyDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(Vexolar_put_AutoExpoEnable(h_, 0), S_OK);
  ASSERT_EQ(Vexolar_put_ExpoTime(h_, 10000), S_OK);
  const unsigned rw = 128, rh = 96;
  ASSERT_EQ(Vexolar_put_Roi(h_, 64, 32, rw, rh), S_OK);
  VexolarOclTarget t{w_, hgt_, 4 * w_, nullptr};
  std::vector<uint8_t> px(size_t(4 * w_) * hgt_, 0);
  t.pixels = px.data();
  SharedTextureRecord rec{device, &t};
  ASSERT_EQ(Vexolar_StartOclWithSharedTexture(h_, &rec, &SimCamera::OnEvent, nullptr), S_OK);
  ASSERT_EQ(h_->get_OclActive(), 1);
  std::vector<uint8_t> image(size_t(w_) * 3 * hgt_ + 4096);
  unsigned pw = 0, ph = 0;
  bool pulled = false, processed = false;
  for (auto end = Clock::now() + 20s; !(pulled && processed) && Clock::now() < end;) {
    if (!processed) processed = h_->ProcessPendingGpuFrame() != 0;
    if (!pulled) pulled = Vexolar_PullImage(h_, image.data(), 24, &pw, &ph) == S_OK;
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(pulled && processed);
  ASSERT_EQ(pw, rw);
  ASSERT_EQ(ph, rh);
  const size_t stride = (size_t(rw) * 3 + 3) & ~size_t(3);
  int differ = 0;
  for (unsigned y = 0; y < rh; ++y)
    for (unsigned x = 0; x < rw; ++x) {
      const uint8_t* c = &image[y * stride + 3 * x];
      const uint8_t* g = &px[size_t(y) * 4 * w_ + 4 * x];
      differ += (c[0] != g[2] || c[1] != g[1] || c[2] != g[0]) ? 1 : 0;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(Vexolar_Stop(h_), S_OK);
}

// Run with an empty vendor folder: no platform, no OpenCL start.
TEST_F(SimCamera, WithoutAnOpenClRuntimeTheOpenClStartIsRefused) {
  if (!std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "only with an empty vendor folder";
  EXPECT_EQ(Vexolar_InitOcl(), E_NOTIMPL);
  VexolarOclTarget t{w_, hgt_, 4 * w_, nullptr};
  int dummy = 0;
  SharedTextureRecord rec{&dummy, &t};
  EXPECT_EQ(Vexolar_StartOclWithSharedTexture(h_, &rec, &SimCamera::OnEvent, nullptr), E_NOTIMPL);
  EXPECT_EQ(Vexolar_StartOclWithSharedTexture(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}
