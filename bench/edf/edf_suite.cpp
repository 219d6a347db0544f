// The EDF suite. Generates focus series (an all-in-focus truth S of texture
// and edges, a smooth depth surface, each slice blurred by a Gaussian that
// grows with its distance from it), fuses them with engine-run edf (methods
// 0-3) and with enfuse (contrast weight only, hard mask), and prints time,
// PSNR and SSIM against S and the ratios to enfuse. Then the pyramid workers
// (0, 2, 4) and alignment modes 1 and 2 on a shifted, scaled and rotated
// series. EDF_BENCH_SIZES=small runs small series for a quick look; 2mp or
// 8mp runs one of the two sizes. EDF_BENCH_KEEP=1 leaves the generated files
// in place (their folder is printed) for profiling engine-run on them.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the sharp picture the fused results are scored against: coloured blocks, sine stripes,
// noise and hard-edged discs. The seed drives only the discs, since the noise comes from OpenCV's
// own generator. Both sides must be at least 20 pixels, or the radius modulus below becomes zero.
cv::Mat MakeTruth(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  cv::Mat m(h, w, CV_8UC3);
  const int block = std::max(16, std::min(w, h) / 12);
  cv::Mat noise(h, w, CV_8UC3);
  // The upper bound is exclusive, so after the 40 subtracted below the noise runs from -40 to 39
  // and leaves the mean brightness nearly unchanged.
  cv::randu(noise, 0, 80);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t b = uint32_t((x / block) * 7 + (y / block) * 13);
      const double stripe = 30 * std::sin(x * 0.9 + y * 0.35) + 20 * std::sin(y * 1.3);
      cv::Vec3b& p = m.at<cv::Vec3b>(y, x);
      // The wrapping 32-bit product scatters neighbouring block numbers, and each channel reads it
      // 8 bits further up. Block number 7 gives 1401181143, which is 103 modulo 140, so its first
      // channel starts from 163.
      for (int c = 0; c < 3; ++c)
        p[c] = cv::saturate_cast<uchar>(60 + int((b * 2654435761u >> (8 * c)) % 140) + stripe +
                                        noise.at<cv::Vec3b>(y, x)[c] - 40);
    }
  }
  // One disc for every 2000 pixels keeps the density equal across sizes: 153 discs at 640 x 480,
  // with radii from 2 to 25.
  const int discs = w * h / 2000;
  for (int i = 0; i < discs; ++i) {
    const cv::Point c(int(rng() % uint32_t(w)), int(rng() % uint32_t(h)));
    const int r = 2 + int(rng() % uint32_t(std::min(w, h) / 20));
    cv::circle(m, c, r, cv::Scalar(rng() % 256, rng() % 256, rng() % 256), cv::FILLED, cv::LINE_8);
  }
  return m;
}

// Blurs the whole truth once per whole step of distance, then mixes each slice pixel from the two
// nearest blur levels. That needs only count blurs, although the depth varies continuously over
// the picture.
std::vector<cv::Mat> MakeSeries(const cv::Mat& truth, int count, double step) {
  const int w = truth.cols, h = truth.rows;
  std::vector<cv::Mat> blurs;
  for (int d = 0; d < count; ++d) {
    cv::Mat b;
    // Distance zero has to be a plain copy, because GaussianBlur cannot derive a kernel from an
    // empty size and a sigma of 0.
    if (d == 0) b = truth.clone();
    else cv::GaussianBlur(truth, b, cv::Size(), d * step);
    blurs.push_back(b);
  }
  // Depth is measured in slice numbers and stays between 5% and 95% of the range, so 0.35 to 6.65
  // for 8 slices. Each pixel therefore has its focus inside the series.
  cv::Mat depth(h, w, CV_32F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      depth.at<float>(y, x) =
          float((count - 1) * (0.5 + 0.45 * std::sin(6.2831853 * x / w) * std::cos(3.1415927 * y / h)));
  std::vector<cv::Mat> series;
  for (int k = 0; k < count; ++k) {
    cv::Mat s(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float dist = std::min(std::fabs(k - depth.at<float>(y, x)), float(count - 1));
        // With 8 slices and step 0.9, a pixel at depth 3.5 is 2.5 from slice 1, so it takes half
        // of blur level 2 (sigma 1.8) and half of level 3 (sigma 2.7). Capping d1 keeps the index
        // inside blurs.
        const int d0 = int(dist), d1 = std::min(d0 + 1, count - 1);
        const float f = dist - d0;
        const cv::Vec3b a = blurs[d0].at<cv::Vec3b>(y, x), b = blurs[d1].at<cv::Vec3b>(y, x);
        cv::Vec3b& o = s.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c) o[c] = cv::saturate_cast<uchar>((1 - f) * a[c] + f * b[c]);
      }
    series.push_back(s);
  }
  return series;
}

// Each slice a little further shifted, scaled and rotated than the last.
std::vector<cv::Mat> Transformed(const std::vector<cv::Mat>& series) {
  std::vector<cv::Mat> out;
  const int n = int(series.size());
  for (int k = 0; k < n; ++k) {
    const double t = double(n - 1 - k);  // the last slice is the reference
    const cv::Point2f centre(series[k].cols / 2.0f, series[k].rows / 2.0f);
    // Of 8 slices the first has t = 7: 2.8 degrees, scale 1.07 and a shift of 21 and -14 pixels.
    // At t = 0 the matrix is the identity, so the last slice still lies exactly over the truth
    // used for scoring.
    cv::Mat m = cv::getRotationMatrix2D(centre, 0.4 * t, 1.0 + 0.01 * t);
    m.at<double>(0, 2) += 3.0 * t;
    m.at<double>(1, 2) -= 2.0 * t;
    cv::Mat o;
    cv::warpAffine(series[k], o, m, series[k].size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    out.push_back(o);
  }
  return out;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// Mean structural similarity of the grey pictures, from local statistics under an 11 x 11 Gaussian
// window; identical pictures give 1.
double Ssim(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat x, y;
  cv::cvtColor(a, x, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, y, cv::COLOR_BGR2GRAY);
  // Floats are needed before the products below, which would saturate at 255 in 8 bits.
  x.convertTo(x, CV_32F);
  y.convertTo(y, CV_32F);
  // The usual stabilising constants for a peak of 255: 2.55 squared and 7.65 squared. They keep
  // the division defined in flat areas.
  const double c1 = 6.5025, c2 = 58.5225;
  cv::Mat mx, my, sxx, syy, sxy;
  const cv::Size k(11, 11);
  cv::GaussianBlur(x, mx, k, 1.5);
  cv::GaussianBlur(y, my, k, 1.5);
  cv::GaussianBlur(x.mul(x), sxx, k, 1.5);
  cv::GaussianBlur(y.mul(y), syy, k, 1.5);
  cv::GaussianBlur(x.mul(y), sxy, k, 1.5);
  // Mean of the square minus square of the mean turns the blurred products into local variances
  // and the covariance, so this must come before num and den.
  sxx -= mx.mul(mx);
  syy -= my.mul(my);
  sxy -= mx.mul(my);
  cv::Mat num = (2 * mx.mul(my) + c1).mul(2 * sxy + c2);
  cv::Mat den = (mx.mul(mx) + my.mul(my) + c1).mul(sxx + syy + c2);
  cv::Mat map;
  cv::divide(num, den, map);
  return cv::mean(map)[0];
}

// Processor time (user and system) of the finished children: on a loaded
// machine it holds still where the clock does not.
double ChildCpuSeconds() {
  // The total covers children already waited for and only grows, so a caller takes the difference
  // around one command.
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Negative seconds mark a run that failed or never took place, which Print tests for. Time with
// zero scores means the command succeeded but its picture could not be compared.
struct Run {
  double cpu = -1;
  double seconds = -1;
  double psnr = 0;
  double ssim = 0;
};

// Runs one shell command to its end and scores the picture it leaves at out. The time includes
// starting the shell and the program's own file reading and writing, but not the scoring.
Run Time(const std::string& command, const std::string& out, const cv::Mat& truth) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = ChildCpuSeconds();
  const int rc = std::system((command + " 2>/tmp/edf_bench_err.txt").c_str());
  const double cpu = ChildCpuSeconds() - cpu0;
  Run r;
  if (rc != 0) {
    std::string err;
    if (FILE* f = std::fopen("/tmp/edf_bench_err.txt", "r")) {
      // Only the first line of the error output is shown; fgets keeps its newline, so the printf
      // adds none.
      char line[512];
      if (std::fgets(line, sizeof line, f)) err = line;
      std::fclose(f);
    }
    std::printf("    failed: %s", err.empty() ? "(no message)\n" : err.c_str());
    return r;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = cpu;
  const cv::Mat result = cv::imread(out, cv::IMREAD_COLOR);
  // An unreadable result loads as an empty picture and also ends here, before the crop below could
  // go out of range.
  if (result.size() != truth.size()) return r;
  const int m = 16;  // a margin: borders are where every method guesses
  const cv::Rect inner(m, m, truth.cols - 2 * m, truth.rows - 2 * m);
  r.psnr = Psnr(result(inner), truth(inner));
  r.ssim = Ssim(result(inner), truth(inner));
  return r;
}

// Passing a default Run as ref leaves out the ratio columns, as does an enfuse run that failed or
// was skipped.
void Print(const char* name, const Run& r, const Run& ref) {
  if (r.seconds < 0) return;
  std::printf("  %-28s %8.2f s (cpu %6.2f s)  PSNR %6.2f dB  SSIM %.4f", name, r.seconds, r.cpu, r.psnr, r.ssim);
  if (ref.seconds > 0)
    std::printf("   time x%.2f  cpu x%.2f  PSNR %+5.2f dB", r.seconds / ref.seconds, ref.cpu > 0 ? r.cpu / ref.cpu : -1.0,
                r.psnr - ref.psnr);
  std::printf("\n");
}

// Every name gets a leading space, so the result can be appended straight to a command, and quotes
// so that spaces in a path do not split it.
std::string Join(const std::vector<std::string>& files) {
  std::string s;
  for (const auto& f : files) s += " '" + f + "'";
  return s;
}

// Returns the paths in slice order, which is the order the commands receive them in. The stem
// keeps the moved series from overwriting the original slices.
std::vector<std::string> Save(const std::vector<cv::Mat>& series, const fs::path& dir, const std::string& stem) {
  std::vector<std::string> files;
  for (size_t i = 0; i < series.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%02zu.tif", stem.c_str(), i);
    files.push_back((dir / name).string());
    cv::imwrite(files.back(), series[i]);
  }
  return files;
}

}  // namespace

int main(int, char** argv) {
  const fs::path self = fs::canonical(fs::path(argv[0]));
  // Found relative to this program, not the working directory: a binary in /b/edf looks for
  // /b/bench/engine-run.
  const fs::path engineRun = self.parent_path().parent_path() / "bench" / "engine-run";
  if (!fs::exists(engineRun)) {
    std::fprintf(stderr, "bench_edf: %s is missing\n", engineRun.c_str());
    return 1;
  }
  const bool haveEnfuse = std::system("command -v enfuse >/dev/null 2>&1") == 0;
  const fs::path dir = fs::temp_directory_path() / ("edf_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Suite {
    int w, h, count;
  };
  // The order matters to the choices below: 2mp keeps the first entry and 8mp drops it. Any other
  // value except small runs both.
  std::vector<Suite> suites = {{1632, 1224, 8}, {3264, 2448, 16}};
  if (const char* s = std::getenv("EDF_BENCH_SIZES")) {
    const std::string pick = s;
    if (pick == "small") suites = {{640, 480, 6}};
    if (pick == "2mp") suites.resize(1);
    if (pick == "8mp") suites.erase(suites.begin());
  }
  const std::string er = engineRun.string();
  for (const Suite& s : suites) {
    std::printf("EDF %d x %d x %d (%.1f MP)\n", s.count, s.w, s.h, s.w * s.h / 1e6);
    const cv::Mat truth = MakeTruth(s.w, s.h, 7);
    const std::vector<cv::Mat> series = MakeSeries(truth, s.count, 0.9);
    const auto files = Save(series, dir, "slice");
    // The score to beat without any fusion. It covers the whole frame, while Time leaves out a
    // 16-pixel margin.
    double bestSlice = 0;
    for (const auto& sl : series) bestSlice = std::max(bestSlice, Psnr(sl, truth));
    std::printf("  best single slice PSNR %.2f dB\n", bestSlice);
    const std::string out = (dir / "out.tif").string();
    // Stays at its negative defaults when enfuse is absent, so the later rows print without
    // ratios.
    Run enfuse;
    if (haveEnfuse) {
      enfuse = Time("enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask -o '" + out +
                        "'" + Join(files) + " >/dev/null",
                    out, truth);
      Print("enfuse", enfuse, Run());
    } else {
      std::printf("  enfuse not installed (make deps)\n");
    }
    for (int method = 0; method <= 3; ++method) {
      const Run r = Time(er + " edf --method " + std::to_string(method) + " -o '" + out + "'" + Join(files), out, truth);
      const std::string name = "engine-run method " + std::to_string(method);
      Print(name.c_str(), r, enfuse);
    }
    for (int workers : {0, 2, 4}) {
      const Run r = Time("EDF_WORKERS=" + std::to_string(workers) + " " + er + " edf --method 0 -o '" + out + "'" +
                             Join(files),
                         out, truth);
      const std::string name = "method 0, " + std::to_string(workers) + " workers";
      Print(name.c_str(), r, enfuse);
    }
    const auto moved = Save(Transformed(series), dir, "moved");
    // Scored against the unmoved truth and printed without ratios, because enfuse was timed on the
    // unmoved series.
    for (int align : {1, 2}) {
      const Run r = Time(er + " edf --method 0 --align " + std::to_string(align) + " -o '" + out + "'" + Join(moved),
                         out, truth);
      const std::string name = "moved series, align " + std::to_string(align);
      Print(name.c_str(), r, Run());
    }
    // The same moved files without the align option, as the baseline that shows what alignment
    // gains.
    const Run unaligned = Time(er + " edf --method 0 -o '" + out + "'" + Join(moved), out, truth);
    Print("moved series, align 0", unaligned, Run());
  }
  // Only the variable's presence counts, so even EDF_BENCH_KEEP=0 keeps the files.
  if (std::getenv("EDF_BENCH_KEEP")) {
    std::printf("files kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  // A failed command is reported in its own row and does not change the exit status.
  return 0;
}
