// engine-run hdr: brackets written as image files, fused through the runner
// (read, fuse, write) and read back, beside the library's Mertens fusion of
// the same pictures and beside the engine called on the files' images.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/process/engine/dib_mat.h"
#include "app/multiimage/engine/fuse_exposures.h"
#include "bench/engine_run/engine_run.h"
#include "panorama_scene.h"
#include "platform/pixstore/pixstore.h"

namespace {

namespace fs = std::filesystem;

class EngineRunHdrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests running at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() /
           ("cx-hdr-run-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same name may have left, since a stale output file would
    // spoil the checks that nothing was written.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Saves the pictures as exp0, exp1 and so on and returns the paths in bracket order. The
  // extension selects the format; those used here are lossless, which the exact comparisons depend
  // on.
  std::vector<std::string> Write(const std::vector<cv::Mat>& bracket, const std::string& extension) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < bracket.size(); ++i) {
      const std::string path = (dir_ / ("exp" + std::to_string(i) + extension)).string();
      EXPECT_TRUE(cv::imwrite(path, bracket[i])) << path;
      paths.push_back(path);
    }
    return paths;
  }

  std::string Out(const std::string& extension) const { return (dir_ / ("fused" + extension)).string(); }

  // Builds the argument list without a program name, output first and then the inputs in order.
  // The result is the runner's exit code: 0 after a fusion, 2 for a refusal.
  static int Run(const std::string& out, const std::vector<std::string>& inputs) {
    std::vector<std::string> args{"-o", out};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return engine_run::RunHdr(args);
  }

  fs::path dir_;
};

// The reference result, with weights 1 for contrast, 1 for saturation and 0 for exposure. The
// merge yields floats with white near 1, hence the factor 255; the conversion then rounds and
// saturates, so 1.02 becomes 260.1 and ends as 255.
cv::Mat Mertens(const std::vector<cv::Mat>& bracket) {
  cv::Mat direct, eight;
  cv::createMergeMertens(1, 1, 0)->process(bracket, direct);
  direct *= 255;
  direct.convertTo(eight, CV_8UC3);
  return eight;
}

// The pyramid of the fusion samples even rows and columns, so a picture
// handled upside down fuses to other values wherever a side is even: the
// sizes below have even and odd sides.
TEST_F(EngineRunHdrTest, FusesFilesExactlyAsTheLibraryFusesThePictures) {
  const struct {
    int width, height;
    std::vector<double> gains;
    const char* extension;
  } cases[] = {
      {320, 240, {0.25, 1, 4}, ".bmp"},
      {320, 240, {0.25, 0.5, 1, 2, 4, 8, 0.125}, ".png"},
      {257, 190, {0.25, 1, 4}, ".tif"},
      {200, 151, {0.5, 1, 2}, ".bmp"},
      {131, 97, {0.25, 1, 4}, ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.gains.size()) +
                 " exposures, " + c.extension);
    const std::vector<cv::Mat> bracket =
        scenetest::Bracket(scenetest::TexturedPicture(c.width, c.height, uint32_t(c.width + c.height)), c.gains);
    const std::vector<std::string> files = Write(bracket, c.extension);
    const std::string out = Out(".png");
    ASSERT_EQ(0, Run(out, files));
    const cv::Mat ours = cv::imread(out, cv::IMREAD_COLOR);
    // Must come before the norm, which throws on pictures of different size; it also stops here if
    // the file could not be read and the picture is empty.
    ASSERT_EQ(bracket[0].size(), ours.size());
    const cv::Mat expected = Mertens(bracket);
    // The infinity norm is the largest difference in any channel of any pixel, so 0 demands
    // identical pictures.
    EXPECT_EQ(0, cv::norm(expected, ours, cv::NORM_INF)) << "against the library";

    // The engine on the images the files hold, as the HDR command gets them
    // from image windows: the same picture.
    std::vector<PackedDib*> opened;
    for (const std::string& f : files) {
      ImageOptions io;
      std::memset(&io, 0, sizeof io);
      opened.push_back(Pixstore_Open(f.c_str(), &io));
      ASSERT_NE(nullptr, opened.back()) << f;
    }
    // Borrows the pointers under a const type for the engine; opened remains responsible for
    // freeing them.
    std::vector<const PackedDib*> series(opened.begin(), opened.end());
    scenetest::DibPtr fused(FuseExposures(series.data(), unsigned(series.size())));
    // Freed before the result is asserted, so a failed fusion does not leak the inputs as well.
    for (PackedDib* d : opened) Pixstore_Free(d);
    ASSERT_TRUE(fused);
    EXPECT_EQ(0, cv::norm(expected, cx::multiimage::DibToPicture(fused.get()), cv::NORM_INF)) << "against the engine";
  }
}

TEST_F(EngineRunHdrTest, RefusesWhatItCannotFuseAndWritesNothing) {
  const std::vector<cv::Mat> bracket = scenetest::Bracket(scenetest::TexturedPicture(96, 64, 5), {0.5, 1, 2});
  const std::vector<std::string> files = Write(bracket, ".bmp");
  const std::string other = (dir_ / "other.bmp").string();
  // 64 x 96 against 96 x 64 has the same number of pixels, so comparing areas alone would not
  // notice the mismatch.
  ASSERT_TRUE(cv::imwrite(other, scenetest::TexturedPicture(64, 96, 6)));
  const std::string text = (dir_ / "notes.txt").string();
  if (FILE* f = std::fopen(text.c_str(), "w")) {
    std::fputs("not an image\n", f);
    std::fclose(f);
  }
  const std::string out = Out(".bmp");
  const struct {
    const char* what;
    // Complete argument lists handed straight to RunHdr, because Run would add the output option
    // that one case leaves out.
    std::vector<std::string> args;
  } cases[] = {
      {"one input", {"-o", out, files[0]}},
      {"no output", {files[0], files[1]}},
      {"sizes differ", {"-o", out, files[0], other, files[1]}},
      {"a text file", {"-o", out, files[0], text}},
      {"a missing file", {"-o", out, files[0], (dir_ / "missing.bmp").string()}},
      {"an unknown option", {"-o", out, "--gain", files[0], files[1]}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(2, engine_run::RunHdr(c.args)) << c.what;
    // The cases share one output path and none may create it, so a file written by one would also
    // fail those after it.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

}  // namespace
