// engine-run planet/deepsky: generated frames as image files through the
// runner, and the inputs it refuses.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis/live_stack_support.h"
#include "bench/engine_run/engine_run.h"
#include "bench/engine_run/livestack_run.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch directory of its own, which SetUp creates, Write fills with input
// images and TearDown removes with all that the runner left in it.
class LiveStackRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cx-livestack-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The directory name can repeat from one run to the next, so leftovers of an interrupted run
    // are cleared before the test looks at which files exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes frames of the simulated sky as PNG files (red first in the
  // frames, blue first in the files).
  std::vector<std::string> Write(const sim::SkyGenerator& sky, int count, bool sixteen, const std::string& stem) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      cv::Mat rgb = sixteen ? livestacktest::Frame16(sky, uint64_t(i)) : livestacktest::Frame8(sky, uint64_t(i));
      cv::Mat bgr;
      // imwrite takes the channels as blue, green, red; without the swap the files would hold red
      // and blue exchanged.
      cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
      const std::string path = (dir_ / (stem + std::to_string(i) + ".png")).string();
      EXPECT_TRUE(cv::imwrite(path, bgr));
      paths.push_back(path);
    }
    return paths;
  }

  fs::path dir_;
};

TEST_F(LiveStackRunTest, WritesTheStackOfEachPath) {
  struct Case {
    const char* name;
    int type;
    sim::SkyKind kind;
    bool sixteen;
  } cases[] = {
      {"deepsky", 2, sim::SkyKind::Stars, false},
      {"deepsky", 2, sim::SkyKind::Stars, true},
      {"planet", 1, sim::SkyKind::Planet, false},
  };
  for (const Case& c : cases) {
    sim::SkyParams p;
    p.kind = c.kind;
    const sim::SkyGenerator sky(p, 320, 240);
    // The bit depth is part of the stem because the two deepsky cases share the directory. Their
    // output path is the same, deepsky-out.png, so the second run also has to replace an existing
    // file.
    const std::vector<std::string> inputs = Write(sky, 5, c.sixteen, std::string(c.name) + (c.sixteen ? "16-" : "8-"));
    const std::string out = (dir_ / (std::string(c.name) + "-out.png")).string();
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(engine_run::RunLiveStack(args, c.type, c.name), 0) << c.name;
    // Without IMREAD_ANYDEPTH imread would reduce a 16-bit file to 8 bits, and the depth check
    // below would fail for the 16-bit case.
    const cv::Mat stack = cv::imread(out, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack.size(), cv::Size(320, 240));
    EXPECT_EQ(stack.depth(), c.sixteen ? CV_16U : CV_8U);
    // Less noise than any one frame: the stack is closer to the truth.
    cv::Mat truth, first = cv::imread(inputs[0], cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR), s = stack;
    cv::cvtColor(livestacktest::TruthOf(sky), truth, cv::COLOR_RGB2BGR);
    if (c.sixteen) {
      // The truth is on a 0 to 255 scale, and 65535 / 257 = 255 brings 16-bit values to it.
      // convertTo changes the depth and so gives s a new buffer, leaving stack as it was.
      first.convertTo(first, CV_8U, 1 / 257.0);
      s.convertTo(s, CV_8U, 1 / 257.0);
    }
    const cv::Rect inner(40, 40, 240, 160);
    // One decibel more means a mean squared error below about 0.79 of the first frame's, as
    // 10^(-0.1) = 0.794.
    EXPECT_GT(livestacktest::Psnr(s, truth, inner), livestacktest::Psnr(first, truth, inner) + 1) << c.name;
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << "no temporary file is left";
  }
}

TEST_F(LiveStackRunTest, RefusesInputsItCannotStackAndWritesNothing) {
  sim::SkyParams p;
  const std::vector<std::string> big = Write(sim::SkyGenerator(p, 320, 240), 3, false, "big");
  const std::vector<std::string> small = Write(sim::SkyGenerator(p, 200, 150), 1, false, "small");
  // Same size as the big frames, so that only the depth can be the reason for the refusal.
  const std::vector<std::string> deep = Write(sim::SkyGenerator(p, 320, 240), 1, true, "deep");
  const std::string junk = (dir_ / "junk.png").string();
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("not an image", f);
  std::fclose(f);
  const std::string out = (dir_ / "out.png").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"mixed sizes", {"-o", out, big[0], big[1], small[0]}},
      {"mixed depths", {"-o", out, big[0], deep[0]}},
      {"unreadable input", {"-o", out, big[0], junk}},
      {"missing input", {"-o", out, big[0], (dir_ / "absent.png").string()}},
      {"one input", {"-o", out, big[0]}},
      {"no output", {big[0], big[1]}},
      {"-o without a file", {big[0], big[1], "-o"}},
      {"unknown option", {"-o", out, "--fast", big[0], big[1]}},
  };
  // The cases share one output path and run in turn, so a file written by one of them would also
  // fail the cases after it.
  for (const Case& c : cases) {
    EXPECT_NE(engine_run::RunLiveStack(c.args, 2, "deepsky"), 0) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

}  // namespace
