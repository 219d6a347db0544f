// Counting and the enhancement filters beside their OpenCV peers, one OpenCV
// thread on both sides.
//
// Counting: a 2048 x 2048 picture of separated discs and touching pairs over
// a 40-level gradient with noise, dark on bright (watershed, Otsu dark) and
// bright on dark (Otsu bright); the count is timed beside Otsu plus
// cv::connectedComponentsWithStats, and the counters report the separated
// discs found, the largest area and centre errors and how many objects the
// pairs gave.
//
// Filters at 4096 x 3072: CLAHE, detail enhancement and unsharp mask beside
// the direct library calls (time ratio and largest difference), local colour
// correction and AMSR at 12 MP timed alone.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/analysis/engine/count_engine.h"
#include "app/analysis/engine/enhance_filters.h"
#include "app/multiimage/engine/dib_mat.h"

namespace {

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
    auto t0 = std::chrono::steady_clock::now();
    CountEngine* e = CountCreate(dib, method);
    std::free(CountApplyOptions(e, &p));
    CountObjectRecord* rows = nullptr;
    const int32_t n = CountGetResults(&rows, e);
    objects.assign(rows, rows + n);
    std::free(rows);
    CountDestroy(e);
    auto t1 = std::chrono::steady_clock::now();
    cv::Mat grey, mask, labels, stats, centroids;
    cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 0, 255, (method == 2 ? cv::THRESH_BINARY : cv::THRESH_BINARY_INV) | cv::THRESH_OTSU);
    const int components = cv::connectedComponentsWithStats(mask, labels, stats, centroids);
    benchmark::DoNotOptimize(components);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  int found = 0;
  double areaError = 0, centreError = 0;
  for (const Disc& d : scene.separated) {
    for (const CountObjectRecord& o : objects) {
      const double dc = std::hypot(o.centerX - d.centre.x, o.centerY - d.centre.y);
      if (dc > d.radius / 2) continue;
      ++found;
      const double r = d.radius - (method == 0 ? 1.0 : 0.0) - 0.5;
      areaError = std::max(areaError, std::fabs(o.area - M_PI * r * r) / (M_PI * r * r));
      centreError = std::max(centreError, dc);
      break;
    }
  }
  int pairObjects = 0;
  for (const cv::Point2f& c : scene.pairCentres)
    for (const CountObjectRecord& o : objects) pairObjects += std::hypot(o.centerX - c.x, o.centerY - c.y) < 40;
  state.counters["discs"] = double(scene.separated.size());
  state.counters["found"] = found;
  state.counters["areaErr%"] = 100 * areaError;
  state.counters["centreErr"] = centreError;
  state.counters["pairs"] = scene.pairs;
  state.counters["pairObjs"] = pairObjects;
  state.counters["ratio"] = ours / std::max(peer, 1e-9);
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
    auto t0 = std::chrono::steady_clock::now();
    ours(dib);
    auto t1 = std::chrono::steady_clock::now();
    peer(source, expected);
    auto t2 = std::chrono::steady_clock::now();
    a += std::chrono::duration<double>(t1 - t0).count();
    b += std::chrono::duration<double>(t2 - t1).count();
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

void Alone(benchmark::State& state, int (*filter)(PackedDib*)) {
  const cv::Mat source = Texture(4000, 3000);
  PackedDib* dib = cx::multiimage::MatToDib(source);
  for (auto _ : state) {
    state.PauseTiming();
    cv::Mat(source).copyTo(cx::multiimage::DibRowsView(dib));
    state.ResumeTiming();
    benchmark::DoNotOptimize(filter(dib));
  }
  std::free(dib);
}
void LocalColourCorrection(benchmark::State& state) {
  Alone(state, [](PackedDib* d) { return LocalColorCorrectionDib(d, 51); });
}
BENCHMARK(LocalColourCorrection)->Unit(benchmark::kMillisecond)->Iterations(1);
void Amsr(benchmark::State& state) { Alone(state, AmsrDib); }
BENCHMARK(Amsr)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
