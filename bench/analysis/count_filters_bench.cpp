// Counting and the enhancement filters beside their OpenCV peers, one OpenCV
// thread on both sides; times are the thread's processor time.
//
// Counting: a 2048 x 2048 picture of separated discs and touching pairs over
// a 40-level gradient with noise, dark on bright (watershed, Otsu dark) and
// bright on dark (Otsu bright); the count is timed beside Otsu plus
// cv::connectedComponentsWithStats, and the counters report the separated
// discs found, the largest area and centre errors and how many objects the
// pairs gave.
//
// Filters at 4096 x 3072: CLAHE, unsharp mask and the Laplacian beside their
// plain library composition, and every library filter we wrap (bilateral,
// edge-preserving, non-local means, decolorization, detail enhancement)
// beside its direct call: time ratio and largest difference. Local colour
// correction and AMSR at 12 MP: our time, and the formula as it reads with
// the library's exact Gaussians beside it.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <sstream>
#include <fstream>
#include <filesystem>
#include <cstring>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/support/engine_run_beside.h"
#include "platform/pixstore/pixstore.h"
#include "app/analysis/engine/amsr.h"
#include "app/analysis/engine/count_engine.h"
#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/engine/filter_frame.h"
#include "app/process/engine/dib_mat.h"

namespace {


std::string Scratch(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cx-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

struct Disc {
  cv::Point2f centre;
  float radius;
};

struct Scene {
  cv::Mat image;
  std::vector<Disc> separated;
  int pairs = 0;
  std::vector<cv::Point2f> pairCentres;
};

Scene MakeScene(bool darkOnBright) {
  Scene s;
  const int size = 2048;
  s.image.create(size, size, CV_8UC3);
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float ground = (darkOnBright ? 190.0f : 30.0f) + 40.0f * float(x) / float(size);
      const uint8_t v = cv::saturate_cast<uint8_t>(ground + noise(rng));
      s.image.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
    }
  const cv::Scalar ink = darkOnBright ? cv::Scalar(40, 40, 40) : cv::Scalar(220, 220, 220);
  for (int gy = 0; gy < 14; ++gy)
    for (int gx = 0; gx < 14; ++gx) {
      const cv::Point2f c(80.0f + gx * 140.0f, 80.0f + gy * 140.0f);
      if ((gx + gy) % 7 == 3) {  // a touching pair
        cv::circle(s.image, cv::Point(c), 22, ink, cv::FILLED, cv::LINE_8);
        cv::circle(s.image, cv::Point(c) + cv::Point(40, 0), 22, ink, cv::FILLED, cv::LINE_8);
        ++s.pairs;
        s.pairCentres.push_back(c + cv::Point2f(20, 0));
      } else {
        const float r = 12.0f + float((gx * 5 + gy * 3) % 18);
        cv::circle(s.image, cv::Point(c), int(r), ink, cv::FILLED, cv::LINE_8);
        s.separated.push_back({c, r});
      }
    }
  return s;
}

void Count(benchmark::State& state) {
  cv::setNumThreads(1);
  const int method = int(state.range(0));
  const Scene scene = MakeScene(method != 2);
  PackedDib* dib = cx::multiimage::MatToDib(scene.image);
  CountParams p{};
  p.outlineStyle = 2;
  p.areaMax = p.perimeterMax = kCountNoLimit;
  double ours = 0, peer = 0;
  std::vector<CountObjectRecord> objects;
  for (auto _ : state) {
    auto t0 = ThreadSeconds();
    CountEngine* e = CountCreate(dib, method);
    std::free(CountApplyOptions(e, &p));
    CountObjectRecord* rows = nullptr;
    const int32_t n = CountGetResults(&rows, e);
    objects.assign(rows, rows + n);
    std::free(rows);
    CountDestroy(e);
    auto t1 = ThreadSeconds();
    cv::Mat grey, mask, labels, stats, centroids;
    cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 0, 255, (method == 2 ? cv::THRESH_BINARY : cv::THRESH_BINARY_INV) | cv::THRESH_OTSU);
    const int components = cv::connectedComponentsWithStats(mask, labels, stats, centroids);
    benchmark::DoNotOptimize(components);
    auto t2 = ThreadSeconds();
    ours += (t1 - t0);
    peer += (t2 - t1);
  }
  // The harness's answer on the same picture, read from a file: rows give
  // the centre with y from the top of the picture (matrix row 0 is the
  // bottom row of the image).
  const std::string file = Scratch("discs" + std::to_string(method) + ".bmp");
  Pixstore_Save(file.c_str(), dib, nullptr);
  std::string output;
  const int status = RunCommand(EngineRunPath() + " count --method " + std::to_string(method) + " " + file, &output);
  std::vector<CountObjectRecord> listed;
  int declared = -1;
  {
    std::istringstream lines(output);
    std::string line;
    if (std::getline(lines, line)) std::sscanf(line.c_str(), "objects: %d", &declared);
    while (std::getline(lines, line)) {
      CountObjectRecord r{};
      double area = 0, x = 0, y = 0;
      if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &r.number, &area, &x, &y) != 4) continue;
      r.area = area;
      r.centerX = float(x);
      r.centerY = float(double(scene.image.rows - 1) - y);
      listed.push_back(r);
    }
  }
  std::filesystem::remove(file);
  struct Figures {
    int found = 0, pairObjects = 0;
    double areaError = 0, centreError = 0;
  };
  auto figures = [&](const std::vector<CountObjectRecord>& rows) {
    Figures f;
    for (const Disc& d : scene.separated) {
      for (const CountObjectRecord& o : rows) {
        const double dc = std::hypot(o.centerX - d.centre.x, o.centerY - d.centre.y);
        if (dc > d.radius / 2) continue;
        ++f.found;
        const double r = d.radius - (method == 0 ? 1.0 : 0.0) - 0.5;
        f.areaError = std::max(f.areaError, std::fabs(o.area - M_PI * r * r) / (M_PI * r * r));
        f.centreError = std::max(f.centreError, dc);
        break;
      }
    }
    for (const cv::Point2f& c : scene.pairCentres)
      for (const CountObjectRecord& o : rows) f.pairObjects += std::hypot(o.centerX - c.x, o.centerY - c.y) < 40;
    return f;
  };
  const Figures engine = figures(objects), harness = figures(listed);
  state.counters["discs"] = double(scene.separated.size());
  state.counters["found"] = engine.found;
  state.counters["areaErr%"] = 100 * engine.areaError;
  state.counters["centreErr"] = engine.centreError;
  state.counters["pairs"] = scene.pairs;
  state.counters["pairObjs"] = engine.pairObjects;
  state.counters["ratio"] = ours / std::max(peer, 1e-9);
  // engine-run: exit status, objects it declared and listed, separated
  // discs it found.
  state.counters["runExit"] = status;
  state.counters["runObjs"] = declared;
  state.counters["runRows"] = double(listed.size());
  state.counters["runFound"] = harness.found;
  state.counters["runCentreErr"] = harness.centreError;
  std::free(dib);
}
BENCHMARK(Count)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

cv::Mat Texture(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  cv::randu(m, 0, 60);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) += cv::Vec3b(uint8_t(x * 150 / w), uint8_t(y * 150 / h), 90);
  return m;
}

// One of ours beside one direct library call on the same pixels.
template <typename Ours, typename Peer>
void Beside(benchmark::State& state, Ours ours, Peer peer) {
  cv::setNumThreads(1);
  const cv::Mat source = Texture(4096, 3072);
  PackedDib* dib = cx::multiimage::MatToDib(source);
  cv::Mat expected;
  double a = 0, b = 0;
  for (auto _ : state) {
    cv::Mat(source).copyTo(cx::multiimage::DibRowsView(dib));
    auto t0 = ThreadSeconds();
    ours(dib);
    auto t1 = ThreadSeconds();
    peer(source, expected);
    auto t2 = ThreadSeconds();
    a += (t1 - t0);
    b += (t2 - t1);
  }
  state.counters["ratio"] = a / std::max(b, 1e-9);
  state.counters["maxDiff"] = cv::norm(cx::multiimage::DibRowsView(dib), expected, cv::NORM_INF);
  std::free(dib);
}

void Clahe(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { ClaheDib(d, 10); },
         [](const cv::Mat& s, cv::Mat& out) {
           cv::Mat lab;
           cv::cvtColor(s, lab, cv::COLOR_BGR2Lab);
           std::vector<cv::Mat> planes;
           cv::split(lab, planes);
           cv::createCLAHE(0.5, cv::Size(8, 8))->apply(planes[0], planes[0]);
           cv::merge(planes, lab);
           cv::cvtColor(lab, out, cv::COLOR_Lab2BGR);
         });
}
BENCHMARK(Clahe)->Unit(benchmark::kMillisecond)->Iterations(2);

void DetailEnhance(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { DetailEnhanceDib(d, 60, 40); },
         [](const cv::Mat& s, cv::Mat& out) { cv::detailEnhance(s, out, 60.0f, 0.4f); });
}
BENCHMARK(DetailEnhance)->Unit(benchmark::kMillisecond)->Iterations(1);

void UnsharpMask(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { UnsharpMaskDib(d, 2, 1, 3); },
         [](const cv::Mat& s, cv::Mat& out) {
           cv::Mat blurred;
           cv::GaussianBlur(s, blurred, cv::Size(0, 0), 2.0, 2.0);
           cv::addWeighted(s, 4.0, blurred, -3.0, 0, out);
         });
}
BENCHMARK(UnsharpMask)->Unit(benchmark::kMillisecond)->Iterations(2);

// The library filters our wrappers call, each beside its direct call.
void Bilateral(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { BilateralFilterDib(d, 9, 50); },
         [](const cv::Mat& s, cv::Mat& out) { cv::bilateralFilter(s, out, 9, 100.0, 50.0); });
}
BENCHMARK(Bilateral)->Unit(benchmark::kMillisecond)->Iterations(1);

void EdgePreserving(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { EdgePreservingFilterDib(d, 1, 60, 40); },
         [](const cv::Mat& s, cv::Mat& out) { cv::edgePreservingFilter(s, out, 1, 60.0f, 0.4f); });
}
BENCHMARK(EdgePreserving)->Unit(benchmark::kMillisecond)->Iterations(1);

void NonLocalMeans(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { DenoiseNlm(d, 6, 6, 7, 11); },
         [](const cv::Mat& s, cv::Mat& out) { cv::fastNlMeansDenoisingColored(s, out, 6, 6, 7, 11); });
}
BENCHMARK(NonLocalMeans)->Unit(benchmark::kMillisecond)->Iterations(1);

// Decolorization makes a new grey image, so it is timed beside its call
// here rather than through Beside.
void Decolor(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat source = Texture(4096, 3072);
  PackedDib* dib = cx::multiimage::MatToDib(source);
  double a = 0, b = 0, diff = 0;
  for (auto _ : state) {
    auto t0 = ThreadSeconds();
    int code = 0;
    PackedDib* grey = DecolorDib(dib, &code);
    auto t1 = ThreadSeconds();
    cv::Mat expected, boost;
    cv::decolor(source, expected, boost);
    auto t2 = ThreadSeconds();
    a += (t1 - t0);
    b += (t2 - t1);
    // The grey image's rows follow its colour table; the filters' own view
    // reads 8-bit images (the 24/32-bit view of the multi-image glue does
    // not, and an empty matrix would not compare).
    if (grey) diff = cv::norm(cx::analysis::FilterPixelView(grey), expected, cv::NORM_INF);
    std::free(grey);
  }
  state.counters["ratio"] = a / std::max(b, 1e-9);
  state.counters["maxDiff"] = diff;
  std::free(dib);
}
BENCHMARK(Decolor)->Unit(benchmark::kMillisecond)->Iterations(1);

// Our own arithmetic beside the plain library composition of the same
// formula.
void Laplacian(benchmark::State& state) {
  Beside(state, [](PackedDib* d) { LaplacianSharpenDib(d); },
         [](const cv::Mat& s, cv::Mat& out) {
           const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
           cv::filter2D(s, out, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
         });
}
BENCHMARK(Laplacian)->Unit(benchmark::kMillisecond)->Iterations(2);

// Retinex as its formula reads, fully sorted percentiles and whole-plane
// arithmetic, with the shared wide blur for the two wide surrounds (an exact
// one of sigma 250 takes minutes here; the tests hold the wide blur within a
// level of it) and the library's exact Gaussian for sigma 15.
void ReferenceAmsr(const cv::Mat& bgr, cv::Mat& out) {
  cv::Mat hsv;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  std::vector<cv::Mat> planes;
  cv::split(hsv, planes);
  cv::Mat v;
  planes[2].convertTo(v, CV_64F);
  auto stretched = [&](double sigma) {
    cv::Mat logV, logG;
    cv::log(cv::max(v, 1.0), logV);
    cv::log(cv::max(cx::analysis::WideGaussianBlur(v, sigma), 1.0), logG);
    const cv::Mat r = logV - logG;
    std::vector<double> sorted(r.begin<double>(), r.end<double>());
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size(), cut = size_t(float(n) * 1.0f / 100.0f);
    const double lo = sorted[cut], hi = sorted[n - 1 - cut];
    cv::Mat s = (r - lo) * (255.0 / (hi - lo));
    return cv::Mat(cv::min(cv::max(s, 0.0), 255.0));
  };
  auto member = [&](double c) {
    cv::Mat d = v - c, m;
    cv::exp(d.mul(d) * (-1.0 / 2048.0), m);
    return m;
  };
  const cv::Mat s15 = stretched(15), s80 = stretched(80), s250 = stretched(250);
  const cv::Mat m96 = member(96), m160 = member(160), wide = cv::max(member(32), member(224));
  cv::Mat value;
  cv::divide(v + m96.mul(s15) + m160.mul(s80) + wide.mul(s250), 1.0 + m96 + m160 + wide, value);
  value.convertTo(planes[2], CV_8U);
  cv::merge(planes, hsv);
  cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
}

// Local colour correction as its formula reads, with the library's exact
// Gaussian of the window.
void ReferenceLocalColourCorrection(const cv::Mat& bgr, int strength, cv::Mat& out) {
  cv::Mat hsv;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  std::vector<cv::Mat> planes;
  cv::split(hsv, planes);
  cv::Mat unit;
  planes[2].convertTo(unit, CV_32F, 1.0 / 255.0);
  const int k = ((std::min(bgr.rows, bgr.cols) - 1) * strength) / 200;
  const int window = 2 * k + 1;
  cv::Mat mask;
  cv::GaussianBlur(unit, mask, cv::Size(window, window), 0, 0, cv::BORDER_REFLECT_101);
  mask = 2 * mask - 1;
  for (int y = 0; y < unit.rows; ++y)
    for (int x = 0; x < unit.cols; ++x)
      unit.at<float>(y, x) = std::pow(unit.at<float>(y, x), float(std::pow(2.0, double(mask.at<float>(y, x)))));
  cv::Mat clamped = cv::min(cv::max(unit, 0.0), 1.0);
  clamped.convertTo(planes[2], CV_8U, 255.0);
  cv::merge(planes, hsv);
  cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
}

// The two filters a user waits on at 12 MP (no cancel): ours timed, and the
// plain form beside it for the largest difference.
void TwelveMegapixels(benchmark::State& state, int (*filter)(PackedDib*),
                      void (*reference)(const cv::Mat&, cv::Mat&)) {
  cv::setNumThreads(1);
  const cv::Mat source = Texture(4000, 3000);
  PackedDib* dib = cx::multiimage::MatToDib(source);
  double ours = 0;
  for (auto _ : state) {
    cv::Mat(source).copyTo(cx::multiimage::DibRowsView(dib));
    auto t0 = ThreadSeconds();
    benchmark::DoNotOptimize(filter(dib));
    ours += (ThreadSeconds() - t0);
  }
  auto t0 = ThreadSeconds();
  cv::Mat expected;
  reference(source, expected);
  const double plain = (ThreadSeconds() - t0);
  state.counters["ours_s"] = ours / double(state.iterations());
  state.counters["plain_s"] = plain;
  state.counters["ratio"] = ours / double(state.iterations()) / std::max(plain, 1e-9);
  state.counters["maxDiff"] = cv::norm(cx::multiimage::DibRowsView(dib), expected, cv::NORM_INF);
  std::free(dib);
}
void LocalColourCorrection(benchmark::State& state) {
  TwelveMegapixels(
      state, [](PackedDib* d) { return LocalColorCorrectionDib(d, 51); },
      [](const cv::Mat& s, cv::Mat& out) { ReferenceLocalColourCorrection(s, 51, out); });
}
BENCHMARK(LocalColourCorrection)->Unit(benchmark::kMillisecond)->Iterations(1);
void Amsr(benchmark::State& state) { TwelveMegapixels(state, AmsrDib, ReferenceAmsr); }
BENCHMARK(Amsr)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
