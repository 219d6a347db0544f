// The multi-image suite. Generated inputs with a known truth:
// - stitching: a textured 6000 x 4000 picture cut into 2 x 2 and 3 x 3 tiles
//   with 35 % overlap, one tile darkened to 0.8 and one turned 1 degree;
//   engine-run stitch and cv::Stitcher (PANORAMA, SCANS) join the same tiles:
//   success, placement error (pixels) and time;
// - HDR: brackets of a 12 MP picture (x1/4, x1, x4 and seven exposures),
//   engine-run hdr and the fusion called in-process beside
//   cv::createMergeMertens(1, 1, 0) called directly: largest difference and
//   time ratio; enfuse at its defaults beside them for the well-exposed
//   fraction when it is installed;
// - stacking: a lossless video of N noisy frames shifted by a few pixels;
//   engine-run stack beside a plain mean of the frames: PSNR against the
//   clean frame and time per frame.
// MULTI_BENCH_SIZES=small runs small inputs for a quick look.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "app/process/engine/dib_mat.h"
#include "app/multiimage/engine/fuse_exposures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Processor time (user and system) of this process or of its finished
// children: on a loaded machine it holds still where the clock does not.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  // Whole seconds and microseconds are added separately: 2 s + 300000 us user and 1 s + 400000 us
  // system give 3.7.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double gLastChildCpu = 0;  // processor time of the last RunTimed command

// Both paths are set in main before any suite runs. gDir holds the inputs, results and error text
// of this process and is deleted at the end.
fs::path gEngineRun;
fs::path gDir;

// Draws a colour gradient, random discs and boxes, then light noise and a small blur. The
// generator is seeded, so the same size and seed give the same picture and runs can be compared.
cv::Mat Textured(int width, int height, uint32_t seed) {
  cv::RNG rng(seed);
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    auto* row = picture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x)
      row[x] = cv::Vec3b(uchar(40 + 100 * x / width), uchar(60 + 80 * y / height), uchar(90 + 60 * (x + y) / (width + height)));
  }
  // One shape per 1500 pixels, at least 200: 6000 x 4000 gets 16000, while 336 x 256 would get 57
  // and is raised to 200.
  const int shapes = std::max(200, width * height / 1500);
  for (int i = 0; i < shapes; ++i) {
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    const cv::Point at(rng.uniform(0, width), rng.uniform(0, height));
    // The upper end of uniform is excluded: for 6000 x 4000 the sizes run from 3 to 159. The inner
    // max keeps the range from being empty for a tiny picture.
    const int size = rng.uniform(3, std::max(4, std::min(width, height) / 25));
    if (rng.uniform(0, 2))
      cv::circle(picture, at, size, colour, cv::FILLED, cv::LINE_AA);
    else
      cv::rectangle(picture, at, at + cv::Point(size, size * 2 / 3 + 1), colour, cv::FILLED);
  }
  // Adds 0 to 5 to each channel; the sum saturates at 255 and does not wrap.
  cv::Mat noise(picture.size(), CV_8UC3);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
  picture += noise;
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.7);
  return picture;
}

// Runs a command; its time in seconds, negative on failure.
double RunTimed(const std::string& command) {
  const auto t0 = Clock::now();
  // Child usage counts only children that have been waited for. std::system waits for its shell,
  // which waits for the command, so the difference across the call is this command's processor
  // time.
  const double c0 = CpuSeconds(RUSAGE_CHILDREN);
  // Error output replaces err.txt on each call. The command goes through a shell, so callers put
  // their paths in single quotes.
  const int rc = std::system((command + " 2>" + (gDir / "err.txt").string()).c_str());
  const double t = Since(t0);
  gLastChildCpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
  return rc == 0 ? t : -1;
}

// ---------------------------------------------------------------- stitching

struct Placed {
  cv::Mat pixels;
  cv::Point place;
};

std::vector<Placed> Tiles(const cv::Mat& picture, int n, double overlap) {
  // n tiles that share the fraction overlap span n - (n - 1) * overlap tile widths. For 6000
  // pixels, n = 2 and 0.35 this is 6000 / 1.65, cut to 3636.
  const int tw = int(picture.cols / (n - (n - 1) * overlap));
  const int th = int(picture.rows / (n - (n - 1) * overlap));
  std::vector<Placed> tiles;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Spreads the tiles so the last one ends exactly at the picture's edge: with n = 2 the
      // second starts at 6000 - 3636 = 2364 and shares 1272 pixels with the first. n must be at
      // least 2, or this divides by zero.
      const int x = (picture.cols - tw) * c / (n - 1), y = (picture.rows - th) * r / (n - 1);
      // Cloned because a cut-out shares the picture's memory: darkening one tile in place would
      // otherwise change its neighbours and the source picture.
      tiles.push_back({picture(cv::Rect(x, y, tw, th)).clone(), cv::Point(x, y)});
    }
  // One darkened, one turned by a degree about its middle.
  tiles[1].pixels.convertTo(tiles[1].pixels, -1, 0.8);
  // Turning about the middle leaves the tile's centre where it was, so the recorded place still
  // holds as the truth for the patch PlacementError looks for.
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(tw / 2.f, th / 2.f), 1.0, 1.0);
  cv::warpAffine(tiles.back().pixels, tiles.back().pixels, turn, tiles.back().pixels.size(), cv::INTER_LINEAR,
                 cv::BORDER_REFLECT);
  return tiles;
}

// Largest error of the tiles' places relative to the first tile, found by
// locating each tile's middle in the panorama (at a quarter of the size).
double PlacementError(const cv::Mat& pano, const std::vector<Placed>& tiles) {
  // -1 stands for no measurement, here and when a patch does not fit below; a real error is never
  // negative.
  if (pano.empty()) return -1;
  const double s = 0.25;
  cv::Mat small;
  cv::resize(pano, small, cv::Size(), s, s, cv::INTER_AREA);
  std::vector<cv::Point2d> found;
  for (const Placed& t : tiles) {
    // The central quarter in each direction: for a 3636 pixel wide tile it starts at 1363 and is
    // 909 wide. It stays clear of the seams and of the reflected corners of the turned tile.
    const cv::Rect middle(t.pixels.cols * 3 / 8, t.pixels.rows * 3 / 8, t.pixels.cols / 4, t.pixels.rows / 4);
    cv::Mat patch;
    cv::resize(t.pixels(middle), patch, cv::Size(), s, s, cv::INTER_AREA);
    // matchTemplate needs a patch no larger than the picture it searches, which a badly shrunken
    // panorama could break.
    if (patch.cols > small.cols || patch.rows > small.rows) return -1;
    cv::Mat score;
    // This score subtracts the mean and normalises, so the tile darkened to 0.8 can still match
    // its brighter surroundings.
    cv::matchTemplate(small, patch, score, cv::TM_CCOEFF_NORMED);
    cv::Point at;
    cv::minMaxLoc(score, nullptr, nullptr, nullptr, &at);
    // Scales the match back to full size and subtracts the patch's offset to get the tile's
    // corner. A match at (600, 350) becomes (2400, 1400), less (1363, 909) gives (1037, 491).
    // Matches are whole pixels at quarter size, so places come in steps of 4 pixels.
    found.push_back(cv::Point2d(at) / s - cv::Point2d(middle.tl()));
  }
  double worst = 0;
  for (size_t i = 1; i < tiles.size(); ++i) {
    // Offsets from the first tile are compared, because each stitcher chooses its own origin for
    // the panorama.
    const cv::Point2d truth = cv::Point2d(tiles[i].place - tiles[0].place);
    const cv::Point2d seen = found[i] - found[0];
    worst = std::max(worst, cv::norm(truth - seen));
  }
  return worst;
}

void StitchSuite(bool small) {
  const int w = small ? 1500 : 6000, h = small ? 1000 : 4000;
  std::printf("Stitching: %d x %d picture, 35 %% overlap, one tile x0.8, one turned 1 degree\n", w, h);
  const cv::Mat picture = Textured(w, h, 17);
  std::printf("  %-22s %8s %10s %10s %10s\n", "", "success", "placement", "time s", "cpu s");
  for (int n : {2, 3}) {
    const std::vector<Placed> tiles = Tiles(picture, n, 0.35);
    std::vector<cv::Mat> mats;
    std::string inputs;
    for (size_t i = 0; i < tiles.size(); ++i) {
      mats.push_back(tiles[i].pixels);
      const fs::path p = gDir / ("tile" + std::to_string(i) + ".bmp");
      cv::imwrite(p.string(), tiles[i].pixels);
      inputs += " '" + p.string() + "'";
    }
    std::printf(" %d x %d tiles of %d x %d\n", n, n, tiles[0].pixels.cols, tiles[0].pixels.rows);
    const fs::path out = gDir / "pano.bmp";
    // Removes the previous grid's panorama, so it cannot be read as the result of this one.
    fs::remove(out);
    const double t = RunTimed("'" + gEngineRun.string() + "' stitch -o '" + out.string() + "'" + inputs);
    // Copied at once, since the next RunTimed call overwrites it.
    const double cpu = gLastChildCpu;
    const cv::Mat ours = t >= 0 ? cv::imread(out.string()) : cv::Mat();
    std::printf("  %-22s %8s %10.1f %10.2f %10.2f\n", "engine-run stitch", t >= 0 ? "yes" : "no", PlacementError(ours, tiles), t,
                cpu);
    double panoramaTime = 0, panoramaCpu = 0;
    for (auto mode : {cv::Stitcher::PANORAMA, cv::Stitcher::SCANS}) {
      cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(mode);
      cv::Mat pano;
      const auto t0 = Clock::now();
      // Usage of the whole process, so work on OpenCV's threads is counted too. The command's
      // figures also cover process start and file reading and writing, which this call does not
      // have.
      const double c0 = CpuSeconds(RUSAGE_SELF);
      const bool ok = stitcher->stitch(mats, pano) == cv::Stitcher::OK;
      const double ts = Since(t0), cs = CpuSeconds(RUSAGE_SELF) - c0;
      if (mode == cv::Stitcher::PANORAMA) panoramaTime = ts, panoramaCpu = cs;
      std::printf("  %-22s %8s %10.1f %10.2f %10.2f\n", mode == cv::Stitcher::PANORAMA ? "cv::Stitcher PANORAMA" : "cv::Stitcher SCANS",
                  ok ? "yes" : "no", ok ? PlacementError(pano, tiles) : -1.0, ts, cs);
    }
    if (t >= 0 && panoramaTime > 0)
      std::printf("  ratio to PANORAMA: time %.2f, processor time %.2f (target <= 1.2)\n", t / panoramaTime,
                  panoramaCpu > 0 ? cpu / panoramaCpu : -1.0);
  }
}

// ---------------------------------------------------------------- HDR

double WellExposed(const cv::Mat& m) {
  cv::Mat grey;
  cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
  // Both limits are exclusive, so grey levels 13 to 242 count. The mask is non-zero where both
  // tests hold; with three such pixels out of four the result is 0.75. An empty picture must not
  // come here.
  cv::Mat ok = (grey > 12) & (grey < 243);
  return double(cv::countNonZero(ok)) / double(grey.total());
}

void HdrSuite(bool small) {
  const int w = small ? 1000 : 4000, h = small ? 750 : 3000;
  std::printf("\nHDR: %d x %d picture (%.0f MP), clipped brackets\n", w, h, w * h / 1e6);
  const cv::Mat picture = Textured(w, h, 23);
  const bool haveEnfuse = std::system("command -v enfuse >/dev/null 2>&1") == 0;
  {
    // OpenCV starts its thread pool and tables on the first fusion: not a
    // cost of the first timed call.
    cv::Mat warm;
    cv::createMergeMertens(1, 1, 0)->process(std::vector<cv::Mat>(2, picture(cv::Rect(0, 0, 64, 64))), warm);
  }
  for (const std::vector<double>& gains : {std::vector<double>{0.25, 1, 4}, std::vector<double>{0.125, 0.25, 0.5, 1, 2, 4, 8}}) {
    std::vector<cv::Mat> bracket;
    std::vector<PackedDib*> dibs;
    std::string inputs;
    for (size_t i = 0; i < gains.size(); ++i) {
      cv::Mat m;
      // The gain saturates at 255, which clips the bright exposures: a value of 200 becomes 50 at
      // 0.25 and 255 at 4.
      picture.convertTo(m, CV_8UC3, gains[i]);
      bracket.push_back(m);
      dibs.push_back(cx::multiimage::PictureToDib(m));
      const fs::path p = gDir / ("exp" + std::to_string(i) + ".bmp");
      cv::imwrite(p.string(), m);
      inputs += " '" + p.string() + "'";
    }
    std::printf(" %zu exposures\n", gains.size());
    auto t0 = Clock::now();
    cv::Mat direct, expected;
    cv::createMergeMertens(1, 1, 0)->process(bracket, direct);
    // Mertens fusion gives floats of roughly 0 to 1. They are scaled to 8 bits inside the timed
    // span, so both sides are timed up to an 8-bit picture; values outside the range are clipped.
    direct *= 255;
    direct.convertTo(expected, CV_8UC3);
    const double tDirect = Since(t0);
    t0 = Clock::now();
    std::vector<const PackedDib*> series(dibs.begin(), dibs.end());
    PackedDib* fused = FuseExposures(series.data(), unsigned(series.size()));
    const double tFuse = Since(t0);
    // Converted before the DIB is freed and compared afterwards, so the picture must hold pixels
    // of its own. The input DIBs are needed until the fusion returns and are freed next.
    const cv::Mat oursInProcess = cx::multiimage::DibToPicture(fused);
    std::free(fused);
    for (PackedDib* d : dibs) std::free(d);
    const fs::path out = gDir / "hdr.bmp";
    const double tRun = RunTimed("'" + gEngineRun.string() + "' hdr -o '" + out.string() + "'" + inputs);
    const cv::Mat ours = tRun >= 0 ? cv::imread(out.string()) : cv::Mat();
    std::printf("  createMergeMertens direct     %7.2f s  well-exposed %.3f\n", tDirect, WellExposed(expected));
    std::printf("  FuseExposures in process      %7.2f s  ratio %.2f (target <= 1.1)  largest difference %.0f\n", tFuse,
                tFuse / tDirect, oursInProcess.empty() ? -1.0 : cv::norm(oursInProcess, expected, cv::NORM_INF));
    std::printf("  engine-run hdr (with file I/O)%7.2f s  ratio %.2f  largest difference %.0f\n", tRun, tRun / tDirect,
                ours.empty() ? -1.0 : cv::norm(ours, expected, cv::NORM_INF));
    if (haveEnfuse) {
      const fs::path eo = gDir / "enfuse.tif";
      // Only standard output is dropped here; RunTimed sends the error output to err.txt.
      const double te = RunTimed("enfuse -o '" + eo.string() + "'" + inputs + " >/dev/null");
      const cv::Mat e = te >= 0 ? cv::imread(eo.string()) : cv::Mat();
      std::printf("  enfuse defaults               %7.2f s  well-exposed %.3f (ours %.3f)\n", te, e.empty() ? -1.0 : WellExposed(e),
                  WellExposed(expected));
    } else {
      std::printf("  enfuse not installed\n");
    }
  }
}

// ---------------------------------------------------------------- stacking

double Psnr(const cv::Mat& a, const cv::Mat& b, int margin) {
  // Leaves out a border where shifted frames may lack content. The suite passes 8, more than the
  // largest shift of 6, so 1280 x 720 is compared over 1264 x 704.
  const cv::Rect r(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
  return cv::PSNR(a(r), b(r));
}

void StackSuite(bool small) {
  const int w = small ? 320 : 1280, h = small ? 240 : 720;
  std::printf("\nStacking: %d x %d frames, noise sigma 20, shifts up to 6 pixels (lossless video)\n", w, h);
  // 16 pixels larger than a frame, 8 on each side. Shifts of -6 to 6 put the cut-out's origin
  // between 2 and 14, so every frame shows real picture and stays inside.
  const cv::Mat world = Textured(w + 16, h + 16, 31);
  const cv::Mat clean = world(cv::Rect(8, 8, w, h)).clone();
  for (int n : {8, 32}) {
    const fs::path video = gDir / ("frames" + std::to_string(n) + ".avi");
    cv::VideoWriter writer(video.string(), cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 25, cv::Size(w, h));
    if (!writer.isOpened()) {
      std::printf("  no lossless video writer in this OpenCV\n");
      return;
    }
    // Seeded with the frame count, so each series gets the same shifts and noise on every run.
    cv::RNG rng(static_cast<uint64_t>(n));
    std::vector<cv::Mat> frames;
    for (int i = 0; i < n; ++i) {
      // The first frame is not shifted and so lies exactly on the clean picture; it serves as the
      // single-frame figure. The upper limit 7 is excluded.
      const int dx = i ? rng.uniform(-6, 7) : 0, dy = i ? rng.uniform(-6, 7) : 0;
      cv::Mat f = world(cv::Rect(8 + dx, 8 + dy, w, h)).clone();
      // Signed 16 bits keep the negative half of the noise and sums above 255; clipping happens
      // only once, on the way back to 8 bits.
      cv::Mat noise(f.size(), CV_16SC3);
      rng.fill(noise, cv::RNG::NORMAL, 0, 20);
      cv::Mat f16;
      f.convertTo(f16, CV_16SC3);
      f16 += noise;
      f16.convertTo(f, CV_8UC3);
      writer.write(f);
      frames.push_back(f);
    }
    // Closes the file, so the command started below reads a complete video.
    writer.release();
    // Summed as floats, since 32 frames of 255 reach 8160. The frames are averaged without undoing
    // their shifts, so this mean lowers the noise but blurs detail.
    cv::Mat sum(h, w, CV_32FC3, cv::Scalar::all(0));
    for (const cv::Mat& f : frames) cv::accumulate(f, sum);
    cv::Mat mean;
    sum.convertTo(mean, CV_8UC3, 1.0 / n);
    const fs::path out = gDir / "stack.bmp";
    const double t = RunTimed("'" + gEngineRun.string() + "' stack -o '" + out.string() + "' '" + video.string() + "'");
    const cv::Mat ours = t >= 0 ? cv::imread(out.string()) : cv::Mat();
    // Averaging N independent noises divides their variance by N, a gain of 10 log10 N: 9.0 dB for
    // 8 frames and 15.1 dB for 32.
    std::printf(" N = %d: one frame %.1f dB, plain mean %.1f dB, engine-run stack %.1f dB (sqrt N gain would be +%.1f dB), %.1f ms per frame\n",
                n, Psnr(frames[0], clean, 8), Psnr(mean, clean, 8), ours.empty() ? -1.0 : Psnr(ours, clean, 8),
                10 * std::log10(double(n)), t >= 0 ? 1000 * t / n : -1.0);
  }
}

}  // namespace

int main(int, char** argv) {
  const fs::path self = fs::canonical(fs::path("/proc/self/exe"));
  // Found from the program's own location, not the working directory: for /b/x/program this is
  // /b/bench/engine-run.
  gEngineRun = self.parent_path().parent_path() / "bench" / "engine-run";
  (void)argv;
  if (!fs::exists(gEngineRun)) {
    std::fprintf(stderr, "bench_multiimage: %s is missing\n", gEngineRun.c_str());
    return 1;
  }
  gDir = fs::temp_directory_path() / ("multiimage-bench-" + std::to_string(::getpid()));
  fs::create_directories(gDir);
  const char* sizes = std::getenv("MULTI_BENCH_SIZES");
  // Only the exact word small selects the small inputs; any other value runs the full sizes.
  const bool small = sizes && std::string(sizes) == "small";
  const char* only = std::getenv("MULTI_BENCH_ONLY");
  // Names one suite: stitch, hdr or stack. Unset or empty runs all three, and another word runs
  // none.
  const std::string pick = only ? only : "";
  if (pick.empty() || pick == "stitch") StitchSuite(small);
  if (pick.empty() || pick == "hdr") HdrSuite(small);
  if (pick.empty() || pick == "stack") StackSuite(small);
  fs::remove_all(gDir);
  return 0;
}
