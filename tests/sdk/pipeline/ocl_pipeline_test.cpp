// The OpenCL path against the CPU pipeline on the machine's OpenCL CPU
// device: the same raw frame with the same settings gives the same pixels,
// histogram and one-push gains, for every Bayer phase at 8 and 12 bits.
// Without any OpenCL platform (a separate run with an empty vendor folder)
// the runtime is reported missing.
#include "sdk/pipeline/ocl_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

// Kernel builds of the OpenCL CPU runtime are cached beside the tests. Its
// single-threaded device runs the kernels on the calling thread, so the race
// detector sees every thread that touches our memory.
const bool kCacheSet = [] {
  setenv("POCL_DEVICES", "basic", 0);
  const char* bin = std::getenv("CX_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : std::filesystem::temp_directory_path().c_str()) /
                                    "test-artifacts" / "pocl-cache";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  setenv("POCL_CACHE_DIR", dir.c_str(), 0);
  return true;
}();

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

struct Record {
  uint8_t bytes[16];
  Record(cl_device_id d, VexolarOclTarget* t) {
    std::memcpy(bytes, &d, 8);
    std::memcpy(bytes + 8, &t, 8);
  }
};

struct Target {
  VexolarOclTarget t{};
  std::vector<uint8_t> pixels;
  Target(int w, int h, int pitchExtra = 8) {
    t.width = w;
    t.height = h;
    t.rowPitch = 4 * w + pitchExtra;
    pixels.assign(size_t(t.rowPitch) * h, 0xAB);
    t.pixels = pixels.data();
  }
};

struct Settings {
  int32_t wb[3] = {0, 0, 0};
  int32_t hsb[3] = {0, 128, 0};
  int32_t contrast = 0, gamma = 100;
  uint8_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  bool rawLut = false;
  int32_t mirror = 0;
  bool negative = false;
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool setMatrix = false;
  bool curve = false;  // the model allows the fixed tone curve
};

struct Results {
  std::vector<float> shares;  // 4 x 256
  std::vector<int32_t> live;  // red, green, blue counts at the sample depth
  uint32_t liveFormat = 0;
  int32_t gains[3] = {0, 0, 0};
  bool gotGains = false;
};

void OnHistogram(const float* g, const float* r, const float* gr, const float* b, void* ctx) {
  auto* res = static_cast<Results*>(ctx);
  res->shares.clear();
  for (const float* t : {g, r, gr, b}) res->shares.insert(res->shares.end(), t, t + 256);
}
void OnLive(const int32_t* counts, uint32_t format, void* ctx) {
  auto* res = static_cast<Results*>(ctx);
  const size_t n = size_t{1} << (format & 0xFF);
  res->live.assign(counts, counts + 3 * n);
  res->liveFormat = format;
}
void OnGains(const int32_t* g, void* ctx) {
  auto* res = static_cast<Results*>(ctx);
  std::memcpy(res->gains, g, sizeof res->gains);
  res->gotGains = true;
}

class OclPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kCacheSet);
    if (!InitOpenCl() || !(device_ = AnyDevice())) GTEST_SKIP() << "no OpenCL device on this machine";
  }
  void TearDown() override {
    for (ImagePipeline* p : made_) ImagePipeline::Destroy(p);
  }
  ImagePipeline* Make(int bits, int w, int h, int phase, const Settings& s, std::vector<uint16_t>* lut16,
                      std::vector<uint8_t>* lut8, Results* res, bool workers = false) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = w;
    a.outputHeight = a.frameHeight = a.sensorHeight = h;
    a.sensorBits = static_cast<uint8_t>(bits);
    a.highBitDepth = bits > 8;
    a.workersAllowed = workers ? 1 : 0;
    a.curveAllowed = s.curve ? 1 : 0;
    ImagePipeline* p = ImagePipeline::Create(bits > 8 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
    if (!p) return nullptr;
    made_.push_back(p);
    p->bayerPhase = phase;
    ImagePipeline::SetWhiteBalanceGain(p, s.wb);
    ImagePipeline::SetHueSaturationBrightness(p, s.hsb);
    ImagePipeline::SetContrastGamma(p, s.contrast, s.gamma);
    ImagePipeline::SetLevelRange(p, s.low, s.high);
    if (s.setMatrix) ImagePipeline::SetColorMatrix(p, s.matrix);
    if (s.rawLut) ImagePipeline::SetRawLut(p, bits > 8 ? static_cast<const void*>(lut16->data()) : lut8->data());
    p->settings.mirror = s.mirror;
    if (s.negative) p->settings.optionBits |= kOptionNegative;
    p->histogramCallback = &OnHistogram;
    p->histogramContext = res;
    p->gainResult = &OnGains;
    p->gainResultContext = res;
    // The continuous histogram counts the finished image on the CPU and the
    // colour stage's output on the device: the same without levels.
    const bool levels = std::memcmp(s.low, "\0\0\0\0", 4) != 0 || std::memcmp(s.high, "\xff\xff\xff\xff", 4) != 0;
    if (!levels) {
      p->histogramDataCallback = &OnLive;
      p->histogramDataContext = res;
    }
    return p;
  }
  cl_device_id device_ = nullptr;
  std::vector<ImagePipeline*> made_;
};

std::vector<uint8_t> RawFrame(int bits, int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t max = (1u << bits) - 1;
  std::vector<uint8_t> raw(size_t(w) * h * (bits > 8 ? 2 : 1));
  for (int i = 0; i < w * h; ++i) {
    // A smooth ramp with noise, and a few samples above the depth.
    uint32_t v = (uint32_t(i % w) * max / w + rng() % (max / 8 + 1)) % (max + 1);
    if (bits > 8) {
      if (i % 97 == 0) v = max + 1 + rng() % 100;
      const uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(&raw[2 * size_t(i)], &s, 2);
    } else {
      raw[size_t(i)] = static_cast<uint8_t>(v);
    }
  }
  return raw;
}

// CPU pixel (b, g, r) against target pixel (r, g, b, 255) at the same row.
::testing::AssertionResult SamePixels(const std::vector<uint8_t>& cpu, const Target& t, int w, int h) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  int bad = 0;
  std::string first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = &cpu[y * stride + 3 * size_t(x)];
      const uint8_t* g = &t.pixels[size_t(y) * t.t.rowPitch + 4 * size_t(x)];
      if (c[0] != g[2] || c[1] != g[1] || c[2] != g[0] || g[3] != 255) {
        if (bad++ == 0)
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") cpu " + std::to_string(c[0]) + "," +
                  std::to_string(c[1]) + "," + std::to_string(c[2]) + " ocl " + std::to_string(g[2]) + "," +
                  std::to_string(g[1]) + "," + std::to_string(g[0]) + "," + std::to_string(g[3]);
      }
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " pixels differ, first " << first;
}

}  // namespace

// First calls from several threads at once bind the runtime once and all
// get the same answer (with or without a platform).
TEST(OclInit, ConcurrentFirstCallsAgree) {
  std::vector<std::thread> threads;
  std::atomic<int> yes{0}, no{0};
  std::atomic<bool> go{false};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      (InitOpenCl() ? yes : no)++;
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_TRUE(yes == 8 || no == 8) << yes << " true, " << no << " false";
  EXPECT_EQ(OpenClReady(), yes == 8);
}

TEST_F(OclPath, FramesEqualTheCpuPipelineForEveryPhaseAndDepth) {
  const int w = 36, h = 22;
  std::vector<uint8_t> lut8(256);
  for (int v = 0; v < 256; ++v) lut8[v] = static_cast<uint8_t>(255 - (255 - v) * (255 - v) / 255);
  std::vector<uint16_t> lut16(65536);
  for (int v = 0; v < 65536; ++v) lut16[v] = static_cast<uint16_t>(std::min(4095, v * 3 / 4 + 300));

  struct Case {
    const char* what;
    Settings s;
  };
  std::vector<Case> cases;
  cases.push_back({"defaults", Settings{}});
  {
    Settings s;
    s.wb[0] = 40;
    s.wb[2] = -30;
    s.hsb[0] = 25;
    s.hsb[1] = 170;
    s.hsb[2] = 12;
    s.contrast = 20;
    s.gamma = 130;
    cases.push_back({"gains, hue, saturation, tone", s});
  }
  {
    Settings s;
    s.low[0] = 10;
    s.high[1] = 200;
    s.low[2] = 30;
    s.high[2] = 240;
    s.rawLut = true;
    s.mirror = 3;
    s.negative = true;
    cases.push_back({"levels, raw table, mirror, flip, negative", s});
  }
  {
    Settings s;
    const double m[9] = {1.279319, -0.320761, 0.041442, -0.277759, 1.428, -0.150241, 0.122248, -0.650094, 1.527846};
    std::memcpy(s.matrix, m, sizeof m);
    s.setMatrix = true;
    s.wb[1] = -20;
    s.mirror = 1;
    cases.push_back({"colour matrix", s});
  }
  {
    Settings s;
    s.curve = true;
    s.contrast = -10;
    s.low[3] = 5;  // grey level only: the colour levels stay
    cases.push_back({"tone curve", s});
  }

  for (int bits : {8, 12}) {
    for (int phase = 0; phase < 4; ++phase) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bits) + " bits, phase " + std::to_string(phase));
        Results cpuRes, oclRes;
        ImagePipeline* cpu = Make(bits, w, h, phase, c.s, &lut16, &lut8, &cpuRes);
        ImagePipeline* gpu = Make(bits, w, h, phase, c.s, &lut16, &lut8, &oclRes);
        ASSERT_TRUE(cpu && gpu);
        Target target(w, h);
        Record rec(device_, &target.t);
        ImagePipeline::Start(gpu, rec.bytes, 1);
        ASSERT_TRUE(gpu->oclActive) << "the OpenCL path did not come up";
        EXPECT_EQ(gpu->workerCount, 0u);

        const auto raw = RawFrame(bits, w, h, uint32_t(bits * 10 + phase));
        // Histogram and one-push on both.
        cpu->histogramMode = 1;
        gpu->histogramMode = 1;
        cpu->awbPending = 1;
        gpu->awbPending = 1;
        std::vector<uint8_t> cpuRaw = raw;
        std::vector<uint8_t> out(((size_t(w) * 3 + 3) & ~size_t(3)) * h);
        ImagePipeline::ProcessFrame(cpu, cpuRaw.data(), out.data(), nullptr);

        void* buffer = ImagePipeline::OclRawBuffer(gpu, 1);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(ImagePipeline::UploadOclRaw(gpu, buffer, raw.data(), w, h));
        const RegionRect whole{0, 0, w, h};
        ASSERT_EQ(ImagePipeline::ProcessFrameOcl(gpu, buffer, &whole), 1);
        EXPECT_TRUE(SamePixels(out, target, w, h));
        // Bytes past the frame in each row stay the caller's.
        EXPECT_EQ(target.pixels[size_t(4 * w)], 0xAB);
        ASSERT_EQ(oclRes.shares.size(), 1024u);
        EXPECT_EQ(oclRes.shares, cpuRes.shares);
        EXPECT_TRUE(cpuRes.gotGains && oclRes.gotGains);
        EXPECT_EQ(std::vector<int32_t>(oclRes.gains, oclRes.gains + 3),
                  std::vector<int32_t>(cpuRes.gains, cpuRes.gains + 3));
        EXPECT_EQ(gpu->histogramMode.load(), 0u);
        if (cpu->histogramDataCallback.load()) {
          EXPECT_EQ(cpuRes.live.size(), 3u << bits);
        }
        EXPECT_EQ(oclRes.live, cpuRes.live);
        EXPECT_EQ(oclRes.liveFormat, cpuRes.liveFormat);

        // The next frame without any histogram (the kernel may write the
        // demosaic's pixels straight out), into a target refilled first.
        cpu->histogramDataCallback = nullptr;
        gpu->histogramDataCallback = nullptr;
        cpuRaw = raw;
        ImagePipeline::ProcessFrame(cpu, cpuRaw.data(), out.data(), nullptr);
        std::fill(target.pixels.begin(), target.pixels.end(), uint8_t{0xAB});
        ASSERT_TRUE(ImagePipeline::UploadOclRaw(gpu, buffer, raw.data(), w, h));
        ASSERT_EQ(ImagePipeline::ProcessFrameOcl(gpu, buffer, &whole), 1);
        EXPECT_TRUE(SamePixels(out, target, w, h)) << "without the histogram";
      }
    }
  }
}

// A region of the frame (the raw buffer holds only the region): its size,
// and its own Bayer phase at an odd column and row. (The white-balance gains
// follow the whole frame's phase, as regions start at even coordinates.)
TEST_F(OclPath, ARegionIsProcessedWithItsSizeAndPhase) {
  const int w = 40, h = 30;
  struct Case {
    const char* what;
    RegionRect region;
    int32_t redGain;
  };
  const Case cases[] = {
      {"even offset with gains", {4, 6, 4 + 20, 6 + 14}, 30},
      {"odd column and row", {3, 5, 3 + 21, 5 + 13}, 0},
      {"odd column", {5, 2, 5 + 18, 2 + 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.wb[0] = c.redGain;
    s.hsb[1] = 160;
    s.mirror = 2;
    Results a, b;
    ImagePipeline* cpu = Make(8, w, h, 1, s, nullptr, nullptr, &a);
    ImagePipeline* gpu = Make(8, w, h, 1, s, nullptr, nullptr, &b);
    Target target(w, h);
    Record rec(device_, &target.t);
    ImagePipeline::Start(gpu, rec.bytes, 1);
    ASSERT_TRUE(gpu->oclActive);
    const int rw = c.region.right - c.region.left, rh = c.region.top - c.region.bottom;
    const auto raw = RawFrame(8, rw, rh, 7);
    auto cpuRaw = raw;
    std::vector<uint8_t> out(((size_t(rw) * 3 + 3) & ~size_t(3)) * rh);
    ImagePipeline::ProcessFrame(cpu, cpuRaw.data(), out.data(), &c.region);
    void* buffer = ImagePipeline::OclRawBuffer(gpu, 0);
    ASSERT_TRUE(ImagePipeline::UploadOclRaw(gpu, buffer, raw.data(), rw, rh));
    ASSERT_EQ(ImagePipeline::ProcessFrameOcl(gpu, buffer, &c.region), 1);
    EXPECT_TRUE(SamePixels(out, target, rw, rh));
  }
}

// Create fails, and the pipeline stays on the CPU with its workers, for a
// target that cannot take the frame.
TEST_F(OclPath, ATargetThatCannotTakeTheFrameLeavesThePipelineOnTheCpu) {
  const int w = 32, h = 16;
  struct Case {
    const char* what;
    int tw, th, pitchExtra;
    bool nullPixels;
    bool nullTarget;
  };
  const Case cases[] = {
      {"narrower", w - 1, h, 8, false, false},
      {"shorter", w, h - 1, 8, false, false},
      {"row pitch below the width", w, h, -4, false, false},
      {"no pixels", w, h, 0, true, false},
      {"no target", w, h, 0, false, true},
  };
  for (const Case& c : cases) {
    Results r;
    ImagePipeline* p = Make(8, w, h, 0, Settings{}, nullptr, nullptr, &r, true);
    Target t(c.tw, c.th, c.pitchExtra);
    if (c.nullPixels) t.t.pixels = nullptr;
    Record rec(device_, c.nullTarget ? nullptr : &t.t);
    ImagePipeline::Start(p, rec.bytes, 8);
    EXPECT_FALSE(p->oclActive) << c.what;
    EXPECT_EQ(ImagePipeline::OclRawBuffer(p, 0), nullptr) << c.what;
    EXPECT_EQ(p->workerCount, 3u) << c.what << ": the CPU path runs with its workers";
  }
  // A record without a device is the CPU path too.
  Results r;
  ImagePipeline* p = Make(8, w, h, 0, Settings{}, nullptr, nullptr, &r);
  const uint8_t zero[16] = {};
  ImagePipeline::Start(p, zero, 1);
  EXPECT_FALSE(p->oclActive);
}

// A buffer of another pipeline (a stale queue entry after a rebuild) or a
// region larger than the buffers is refused, not read.
TEST_F(OclPath, ForeignBuffersAndOversizedRegionsAreRefused) {
  const int w = 16, h = 8;
  Results r1, r2;
  ImagePipeline* a = Make(8, w, h, 0, Settings{}, nullptr, nullptr, &r1);
  ImagePipeline* b = Make(8, w, h, 0, Settings{}, nullptr, nullptr, &r2);
  Target ta(w, h), tb(w, h);
  Record ra(device_, &ta.t), rb(device_, &tb.t);
  ImagePipeline::Start(a, ra.bytes, 1);
  ImagePipeline::Start(b, rb.bytes, 1);
  ASSERT_TRUE(a->oclActive && b->oclActive);
  const RegionRect whole{0, 0, w, h};
  EXPECT_EQ(ImagePipeline::ProcessFrameOcl(a, ImagePipeline::OclRawBuffer(b, 0), &whole), 0);
  const RegionRect tooBig{0, 0, w + 2, h};
  EXPECT_EQ(ImagePipeline::ProcessFrameOcl(a, ImagePipeline::OclRawBuffer(a, 0), &tooBig), 0);
  // Runs on a buffer the pipeline does not own, or after the release, are
  // refused; a run on its own buffer works.
  OclPipeline ocl;
  Target t(w, h);
  Record rec(device_, &t.t);
  ASSERT_TRUE(ocl.Create(rec.bytes, 8, w, h, kFourccRGGB));
  OclFrameParams f{};
  f.rect[2] = w;
  f.rect[3] = h;
  EXPECT_TRUE(ocl.RunFrame(ocl.RawBuffer(0), nullptr, f));
  EXPECT_FALSE(ocl.RunFrame(nullptr, nullptr, f));
  ocl.Release();
  EXPECT_FALSE(ocl.Active());
  EXPECT_FALSE(ocl.RunFrame(nullptr, nullptr, f));
}

TEST_F(OclPath, BuildOptionsFollowTheDepth) {
  const int w = 8, h = 8;
  Target t(w, h);
  Record rec(device_, &t.t);
  OclPipeline ocl;
  ASSERT_TRUE(ocl.Create(rec.bytes, 12, w, h, kFourccBGGR));
  const std::string opts = ocl.BuildOptions();
  EXPECT_EQ(opts.rfind("-DBIT_DEPTH=12 -DT_MAX=4095", 0), 0u) << opts;
  EXPECT_NE(opts.find(" -DBAYER_BGGR"), std::string::npos) << opts;
  EXPECT_EQ(ocl.StatsSize(), 65576u);
  ASSERT_TRUE(ocl.Create(rec.bytes, 8, w, h, 0x12345678));
  EXPECT_NE(std::string(ocl.BuildOptions()).find(" -DBAYER_GRBG"), std::string::npos);
  EXPECT_EQ(ocl.StatsSize(), 16u * 255 + 56);
}

namespace {

// Tables of random entries within the depth (products: coefficients of up
// to about 1.5 either way), written to a pipeline's table buffer. With
// rawTop the raw table's entries go up to it instead (a caller's raw table
// may give values above the depth).
void WriteRandomTables(OclPipeline& ocl, int bits, uint32_t seed, uint32_t rawTop = 0) {
  std::mt19937 rng(seed);
  const size_t tn = size_t{1} << bits;
  const uint32_t max = uint32_t(tn - 1);
  auto fill = [&](size_t count, uint32_t top, auto* sample) {
    using T = std::remove_pointer_t<decltype(sample)>;
    std::vector<T> v(count * tn);
    for (auto& e : v) e = T(rng() % (top + 1));
    return v;
  };
  for (int region : {kOclRegionCurve, kOclRegionRaw, kOclRegionTone, kOclRegionGain, kOclRegionLevel}) {
    const size_t count = (region == kOclRegionGain || region == kOclRegionLevel) ? 3 : 1;
    const uint32_t top = (region == kOclRegionRaw && rawTop) ? rawTop : max;
    if (bits > 8) {
      ASSERT_TRUE(ocl.WriteTable(fill(count, top, static_cast<uint16_t*>(nullptr)).data(), region));
    } else {
      ASSERT_TRUE(ocl.WriteTable(fill(count, top, static_cast<uint8_t*>(nullptr)).data(), region));
    }
  }
  std::vector<int32_t> products(9 * tn, 0);
  for (int i = 0; i < 9; ++i) products[i * tn + 1] = int32_t(rng() % 49152) - 16384;
  ASSERT_TRUE(ocl.WriteTable(products.data(), kOclRegionProduct));
}

struct LayoutRun {
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> stats;
};

}  // namespace

// The kernel's layouts (bands of rows with row passes, bands pixel by pixel,
// an item per row) give the same bytes and the same counts for every stage
// switch, also for frames and regions whose rows do not split evenly into
// bands and frames too small for the inner demosaic. Row passes take sixteen
// pixels at a time and, without a stage after the demosaic, write them
// straight out; samples or raw-table values above the depth go one by one.
TEST_F(OclPath, EveryLayoutGivesTheSameBytesAndCounts) {
  struct Case {
    const char* what;
    int bits, w, h, rw, rh;  // buffers w x h, the frame's region rw x rh
    int32_t extra;
    int rawLut, negative, histogram, whiteBalance, levels, mirror, flip;
    uint32_t rawTop = 0;     // raw table entries up to this, above the depth
    uint32_t sampleTop = 0;  // every fifth sample up to this, above the depth
  };
  const int32_t all = kOclGains | kOclMatrix | kOclTone | kOclCurve;
  const Case cases[] = {
      {"plain 8 bits", 8, 37, 23, 37, 23, 0, 0, 0, 1, 0, 0, 0, 0},
      {"every stage 8 bits", 8, 37, 23, 37, 23, all, 1, 1, 1, 1, 1, 1, 1},
      {"every stage, odd phase, region", 8, 41, 29, 40, 27, all | kOclOddColumn | kOclOddRow, 1, 0, 1, 1, 1, 1, 0},
      {"clamp only 12 bits", 12, 38, 21, 38, 21, kOclClamp, 0, 0, 1, 1, 0, 0, 1},
      {"every stage 12 bits", 12, 38, 21, 33, 19, all | kOclClamp | kOclOddRow, 1, 1, 1, 1, 1, 1, 1},
      {"three columns", 8, 3, 9, 3, 9, all, 0, 0, 1, 0, 0, 1, 0},
      {"two rows", 12, 10, 2, 10, 2, kOclClamp | kOclGains, 1, 0, 1, 1, 1, 0, 1},
      {"plain 8 bits straight to the bytes", 8, 53, 23, 53, 23, 0, 0, 0, 0, 0, 0, 0, 0},
      {"gains and raw table straight, mirrored", 8, 53, 9, 50, 9, kOclGains | kOclOddColumn, 1, 1, 0, 1, 0, 1, 1},
      {"12 bits held, straight, mirrored", 12, 70, 12, 70, 12, kOclClamp | kOclOddRow, 0, 1, 0, 0, 0, 1, 0},
      {"12 bits not held: samples above the depth", 12, 70, 12, 70, 12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 65535},
      {"12 bits not held, straight", 12, 70, 12, 70, 12, 0, 0, 1, 0, 0, 0, 1, 0},
      {"raw table above the depth", 12, 70, 12, 70, 12, kOclClamp, 1, 0, 1, 0, 0, 1, 0, 65535},
      {"raw table above the depth, straight", 12, 70, 12, 70, 12, kOclClamp, 1, 0, 0, 0, 0, 0, 0, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto raw = RawFrame(c.bits, c.rw, c.rh, uint32_t(c.w * c.h));
    if (c.sampleTop) {
      std::mt19937 rng(c.sampleTop);
      for (size_t i = 0; i < raw.size() / 2; i += 5) {
        const uint16_t v = uint16_t(rng() % (c.sampleTop + 1));
        std::memcpy(&raw[2 * i], &v, 2);
      }
    }
    std::vector<LayoutRun> runs;
    for (OclLayout layout : {OclLayout::RowPasses, OclLayout::Bands, OclLayout::ItemPerRow}) {
      Target t(c.w, c.h);
      Record rec(device_, &t.t);
      OclPipeline ocl;
      ASSERT_TRUE(ocl.Create(rec.bytes, c.bits, c.w, c.h, kFourccGRBG, layout));
      ASSERT_EQ(ocl.RowPasses(), layout == OclLayout::RowPasses);
      WriteRandomTables(ocl, c.bits, 11, c.rawTop);
      ASSERT_TRUE(ocl.UploadRaw(ocl.RawBuffer(2), raw.data(), c.rw, c.rh));
      OclFrameParams f{};
      f.rect[2] = c.rw;
      f.rect[3] = c.rh;
      f.wbRect[0] = 1;
      f.wbRect[1] = 1;
      f.wbRect[2] = c.rw - 1;
      f.wbRect[3] = c.rh;
      f.extra = c.extra;
      f.rawLut = c.rawLut;
      f.negative = c.negative;
      f.histogram = c.histogram;
      f.whiteBalance = c.whiteBalance;
      f.levels = c.levels;
      f.mirror = c.mirror;
      f.flip = c.flip;
      LayoutRun r;
      r.stats.assign(ocl.StatsSize() / 4, 0xEEEEEEEEu);
      ASSERT_TRUE(ocl.RunFrame(ocl.RawBuffer(2), r.stats.data(), f));
      r.pixels = t.pixels;
      runs.push_back(std::move(r));
    }
    // Every pixel of the region written, nothing past it.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool inside = x < c.rw && y < c.rh;
        const uint8_t alpha = runs[0].pixels[size_t(y) * (4 * c.w + 8) + 4 * size_t(x) + 3];
        ASSERT_EQ(alpha, inside ? 255 : 0xAB) << x << "," << y;
      }
    if (c.histogram) {
      uint64_t total = 0;
      for (size_t i = 10; i < runs[0].stats.size(); ++i) total += runs[0].stats[i];
      EXPECT_EQ(total, 4u * uint64_t(c.rw) * c.rh) << "four counts a pixel";
    }
    for (size_t i = 1; i < runs.size(); ++i) {
      EXPECT_TRUE(runs[i].pixels == runs[0].pixels) << "layout " << i << " pixels";
      EXPECT_TRUE(runs[i].stats == runs[0].stats) << "layout " << i << " counts";
    }
  }
}

namespace {

// Queue calls that fail on demand and log the order of the calls.
struct FailingCalls {
  static inline std::vector<std::string> log;
  static inline std::string failing;
  static inline cl_event last = nullptr;  // the last command that went in

  static void Keep(cl_event e) {
    if (last) clReleaseEvent(last);
    last = e;
  }
  static cl_int Fill(cl_command_queue q, cl_mem m, const void* pat, size_t ps, size_t off, size_t n, cl_uint nw,
                     const cl_event* w, cl_event* ev) {
    if (failing == "fill") {
      log.push_back("fill failed");
      return CL_OUT_OF_RESOURCES;
    }
    log.push_back("fill");
    cl_event e = nullptr;
    const cl_int r = clEnqueueFillBuffer(q, m, pat, ps, off, n, nw, w, ev ? ev : &e);
    if (!ev) Keep(e);
    return r;
  }
  static cl_int Run(cl_command_queue q, cl_kernel k, cl_uint dims, const size_t* off, const size_t* g,
                    const size_t* l, cl_uint nw, const cl_event* w, cl_event* ev) {
    if (failing == "run") {
      log.push_back("run failed");
      return CL_OUT_OF_RESOURCES;
    }
    log.push_back("run");
    cl_event e = nullptr;
    const cl_int r = clEnqueueNDRangeKernel(q, k, dims, off, g, l, nw, w, ev ? ev : &e);
    if (!ev) Keep(e);
    return r;
  }
  static void* Map(cl_command_queue q, cl_mem m, cl_bool block, cl_map_flags fl, size_t off, size_t n, cl_uint nw,
                   const cl_event* w, cl_event* ev, cl_int* err) {
    if (failing == "map") {
      log.push_back("map failed");
      if (err) *err = CL_MAP_FAILURE;
      return nullptr;
    }
    log.push_back("map");
    return clEnqueueMapBuffer(q, m, block, fl, off, n, nw, w, ev, err);
  }
  static cl_int Finish(cl_command_queue q) {
    log.push_back("finish");
    return clFinish(q);
  }
};

}  // namespace

// A call of a frame that fails (the statistics fill, the kernel, the map of
// the target) fails the frame, and the frame still waits for every command
// it had enqueued before it returns; the target keeps its bytes when the
// kernel never ran, and the next frame works.
TEST_F(OclPath, AFailedCallIsFollowedByTheWaitAndTheNextFrameWorks) {
  const int w = 20, h = 12;
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
    bool kernelRan;
  };
  const Case cases[] = {
      {"fill", {"fill failed", "finish"}, false},
      {"run", {"fill", "run failed", "finish"}, false},
      {"map", {"fill", "run", "finish", "map failed", "finish"}, true},
  };
  const auto raw = RawFrame(8, w, h, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Target t(w, h);
    Record rec(device_, &t.t);
    OclPipeline ocl;
    ASSERT_TRUE(ocl.Create(rec.bytes, 8, w, h, kFourccRGGB));
    WriteRandomTables(ocl, 8, 5);
    ASSERT_TRUE(ocl.UploadRaw(ocl.RawBuffer(0), raw.data(), w, h));
    OclFrameCalls calls;
    calls.fill = &FailingCalls::Fill;
    calls.run = &FailingCalls::Run;
    calls.map = &FailingCalls::Map;
    calls.finish = &FailingCalls::Finish;
    FailingCalls::log.clear();
    FailingCalls::failing = c.failing;
    ocl.SetFrameCalls(calls);
    OclFrameParams f{};
    f.rect[2] = w;
    f.rect[3] = h;
    f.histogram = 1;
    std::vector<uint32_t> stats(ocl.StatsSize() / 4);
    EXPECT_FALSE(ocl.RunFrame(ocl.RawBuffer(0), stats.data(), f));
    EXPECT_EQ(FailingCalls::log, c.calls);
    if (FailingCalls::last) {
      cl_int status = CL_QUEUED;
      ASSERT_EQ(clGetEventInfo(FailingCalls::last, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr),
                CL_SUCCESS);
      EXPECT_EQ(status, CL_COMPLETE) << "the last command that went in has ended";
      FailingCalls::Keep(nullptr);
    }
    if (!c.kernelRan) {
      EXPECT_EQ(t.pixels[3], 0xAB);
      EXPECT_EQ(t.pixels[size_t(h - 1) * t.t.rowPitch + 4 * (w - 1) + 3], 0xAB);
    }
    FailingCalls::failing.clear();
    FailingCalls::log.clear();
    EXPECT_TRUE(ocl.RunFrame(ocl.RawBuffer(0), stats.data(), f));
    EXPECT_EQ(FailingCalls::log, (std::vector<std::string>{"fill", "run", "finish", "map", "finish"}));
    EXPECT_EQ(t.pixels[3], 255);
    FailingCalls::Keep(nullptr);
  }
}

// Run in a process whose OpenCL loader finds no vendor at all.
TEST(OclNoRuntime, InitReportsNoRuntime) {
  if (!std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "only with an empty vendor folder";
  EXPECT_FALSE(InitOpenCl());
  EXPECT_FALSE(OpenClReady());
  EXPECT_FALSE(InitOpenCl());  // a later call tries again, with the same answer
}
