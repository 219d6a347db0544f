#include "app/process/engine/colour_quantize.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/process/engine/dib_access.h"

using cx::process::DibAccess;
using cx::process::OpenDib;

namespace {

// Constants of the learning.
constexpr int kNetBiasShift = 4;            // colour values scaled by 16
constexpr int kCycles = 100;                // alpha and radius shrink 100 times
constexpr int kSampleFactor = 10;           // about one pixel in ten is learned
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDecrement = 30;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;  // 64
constexpr int kGammaShift = 10;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);  // 65536
constexpr int kPrimes[4] = {499, 491, 487, 503};

// The sample source: the packed pixels of a 24-bit image (no row padding),
// addressed as one sequence of width * height * 3 bytes.
struct PixelSequence {
  const DibAccess* image;
  size_t rowBytes;
  const uint8_t* At(size_t pos) const {
    return image->MemoryRow(pos / rowBytes) + pos % rowBytes;
  }
};

// The quantizer of one call: N neurons of blue, green, red (scaled while
// learning) and the colour index, with their bias and frequency.
class NeuQuant {
 public:
  explicit NeuQuant(int targetBits)
      : n_(1 << targetBits), network_(size_t(n_)), bias_(size_t(n_)), freq_(size_t(n_)),
        radPower_(size_t(std::max(n_ >> 3, 1))) {}

  // QuantInitNetwork: neurons on the grey diagonal, equal frequencies.
  void InitNetwork() {
    for (int i = 0; i < n_; ++i) {
      const int v = (i << (kNetBiasShift + 8)) / n_;
      network_[size_t(i)] = {v, v, v, 0};
      freq_[size_t(i)] = kIntBias / n_;
      bias_[size_t(i)] = 0;
    }
  }

  // QuantLearn over `length` bytes of packed pixels (a multiple of 3).
  void Learn(const PixelSequence& src, size_t length) {
    const int alphaDec = 30 + (kSampleFactor - 1) / 3;
    const size_t samples = length / (3 * kSampleFactor);
    size_t delta = samples / kCycles;
    if (delta == 0) delta = 1;
    int alpha = kInitAlpha;
    int radius = (n_ >> 3) << kRadiusBiasShift;
    int rad = radius >> kRadiusBiasShift;
    if (rad <= 1) rad = 0;
    SetRadPower(rad, alpha);

    size_t step;
    if (length % kPrimes[0]) step = 3 * kPrimes[0];
    else if (length % kPrimes[1]) step = 3 * kPrimes[1];
    else if (length % kPrimes[2]) step = 3 * kPrimes[2];
    else step = 3 * kPrimes[3];

    size_t pos = 0;
    for (size_t i = 0; i < samples;) {
      const uint8_t* p = src.At(pos);
      const int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
      const int j = Contest(b, g, r);
      AlterSingle(alpha, j, b, g, r);
      if (rad) AlterNeighbours(rad, j, b, g, r);
      // Every position stays a multiple of 3 inside the pixels; a step longer
      // than a tiny image wraps more than once.
      pos += step;
      if (pos >= length) pos %= length;
      ++i;
      if (i % delta == 0) {
        alpha -= alpha / alphaDec;
        radius -= radius / kRadiusDecrement;
        rad = radius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        SetRadPower(rad, alpha);
      }
    }
  }

  // Back to bytes; the fourth field becomes the colour index.
  void Unbias() {
    for (int i = 0; i < n_; ++i) {
      auto& q = network_[size_t(i)];
      for (int k = 0; k < 3; ++k) q[k] = std::clamp((q[k] + 8) >> kNetBiasShift, 0, 255);
      q[3] = i;
    }
  }

  // QuantWritePalette.
  void WritePalette(const DibAccess& d) const {
    for (int i = 0; i < n_; ++i) {
      const auto& q = network_[size_t(i)];
      d.SetColour(size_t(i), uint8_t(q[0]), uint8_t(q[1]), uint8_t(q[2]));
    }
  }

  // QuantBuildIndex: neurons sorted by green, and for each green level the
  // position to start the search from.
  void BuildIndex() {
    int previous = 0, start = 0;
    for (int i = 0; i < n_; ++i) {
      int smallPos = i, smallVal = network_[size_t(i)][1];
      for (int j = i + 1; j < n_; ++j) {
        if (network_[size_t(j)][1] < smallVal) {
          smallPos = j;
          smallVal = network_[size_t(j)][1];
        }
      }
      if (smallPos != i) std::swap(network_[size_t(i)], network_[size_t(smallPos)]);
      if (smallVal != previous) {
        index_[previous] = (start + i) >> 1;
        for (int j = previous + 1; j < smallVal; ++j) index_[j] = i;
        previous = smallVal;
        start = i;
      }
    }
    index_[previous] = (start + n_ - 1) >> 1;
    for (int j = previous + 1; j < 256; ++j) index_[j] = n_ - 1;
  }

  // QuantSearch: the colour index nearest to a colour (city-block distance),
  // searching outward from the colour's green level.
  int Search(int b, int g, int r) const {
    int bestD = 1000, best = -1;
    // One step of the search at neuron k whose green lies `greenDist` away;
    // false when the green distance alone ends this direction.
    auto visit = [&](int k, int greenDist) {
      if (greenDist >= bestD) return false;
      const auto& p = network_[size_t(k)];
      int dist = std::abs(greenDist) + std::abs(p[0] - b);
      if (dist < bestD) {
        dist += std::abs(p[2] - r);
        if (dist < bestD) {
          bestD = dist;
          best = p[3];
        }
      }
      return true;
    };
    int i = index_[g], j = i - 1;
    while (i < n_ || j >= 0) {
      if (i < n_) i = visit(i, network_[size_t(i)][1] - g) ? i + 1 : n_;
      if (j >= 0) j = visit(j, g - network_[size_t(j)][1]) ? j - 1 : -1;
    }
    return best;
  }

 private:
  using Neuron = std::array<int, 4>;

  void SetRadPower(int rad, int alpha) {
    for (int k = 0; k < rad; ++k)
      radPower_[size_t(k)] = alpha * (((rad * rad - k * k) * kRadBias) / (rad * rad));
  }

  // QuantContest: the best neuron by distance minus bias; every neuron's
  // frequency decays and feeds its bias, the nearest one gains.
  int Contest(int b, int g, int r) {
    int bestD = INT32_MAX, bestBiasD = INT32_MAX, bestPos = -1, bestBiasPos = -1;
    for (int i = 0; i < n_; ++i) {
      const auto& q = network_[size_t(i)];
      const int dist = std::abs(q[0] - b) + std::abs(q[1] - g) + std::abs(q[2] - r);
      if (dist < bestD) {
        bestD = dist;
        bestPos = i;
      }
      const int biasDist = dist - (bias_[size_t(i)] >> (kIntBiasShift - kNetBiasShift));
      if (biasDist < bestBiasD) {
        bestBiasD = biasDist;
        bestBiasPos = i;
      }
      const int betaFreq = freq_[size_t(i)] >> kBetaShift;
      freq_[size_t(i)] -= betaFreq;
      bias_[size_t(i)] += betaFreq << kGammaShift;
    }
    freq_[size_t(bestPos)] += kBeta;
    bias_[size_t(bestPos)] -= kBetaGamma;
    return bestBiasPos;
  }

  static void Move(Neuron& q, int64_t a, int64_t divisor, int b, int g, int r) {
    q[0] -= int(a * (q[0] - b) / divisor);
    q[1] -= int(a * (q[1] - g) / divisor);
    q[2] -= int(a * (q[2] - r) / divisor);
  }

  void AlterSingle(int alpha, int j, int b, int g, int r) { Move(network_[size_t(j)], alpha, kInitAlpha, b, g, r); }

  // QuantAlterNeighbours: the neurons within `rad` positions move too, less
  // the farther they are.
  void AlterNeighbours(int rad, int j, int b, int g, int r) {
    const int lo = std::max(j - rad, -1), hi = std::min(j + rad, n_);
    int k = j + 1, m = j - 1;
    size_t q = 0;
    while (k < hi || m > lo) {
      const int a = radPower_[++q];
      if (k < hi) Move(network_[size_t(k++)], a, kAlphaRadBias, b, g, r);
      if (m > lo) Move(network_[size_t(m--)], a, kAlphaRadBias, b, g, r);
    }
  }

  int n_;
  std::vector<Neuron> network_;
  std::vector<int> bias_;
  std::vector<int> freq_;
  std::vector<int> radPower_;
  int index_[256] = {};
};

// A 24-bit copy of an indexed image: every pixel takes the colour of its
// table entry (an index past the table reads black).
PackedDib* ExpandTo24(const DibAccess& a) {
  PackedDib* fresh = cx::process::NewDibLike(a, a.width, a.height, 24);
  DibAccess d;
  if (!fresh || !OpenDib(fresh, &d)) {
    std::free(fresh);
    return nullptr;
  }
  for (size_t y = 0; y < a.height; ++y) {
    const uint8_t* s = a.MemoryRow(y);
    uint8_t* p = d.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x, p += 3) {
      const RGBQUAD c = a.Colour(cx::process::GetIndex(s, x, a.bitCount));
      p[0] = c.rgbBlue;
      p[1] = c.rgbGreen;
      p[2] = c.rgbRed;
    }
  }
  return fresh;
}

struct FreeDib {
  void operator()(PackedDib* p) const { std::free(p); }
};

}  // namespace

int DibColorQuantize(PackedDib** image, int targetBits) {
  DibAccess a;
  if (!image || !OpenDib(*image, &a)) return 0;
  if (targetBits != 1 && targetBits != 4 && targetBits != 8 && targetBits != 24) return 0;
  if (targetBits == a.bitCount) return 0;

  // The expansion is kept aside until the whole conversion has succeeded, so
  // a failure leaves the caller's image as it was.
  std::unique_ptr<PackedDib, FreeDib> expanded;
  DibAccess src = a;
  if (a.bitCount != 24) {
    expanded.reset(ExpandTo24(a));
    if (!expanded || !OpenDib(expanded.get(), &src)) return 0;
  }
  if (targetBits == 24) {
    cx::process::ReplaceDib(image, expanded.release());
    return 1;
  }

  std::unique_ptr<PackedDib, FreeDib> fresh(cx::process::NewDibLike(src, src.width, src.height, targetBits));
  DibAccess d;
  if (!fresh || !OpenDib(fresh.get(), &d)) return 0;
  if (!d.core) {
    fresh->biClrUsed = 1u << targetBits;
    fresh->biClrImportant = 0;
  }

  // Learning samples the packed pixels only: row padding is no colour.
  const PixelSequence seq{&src, src.width * 3};
  NeuQuant q(targetBits);
  q.InitNetwork();
  q.Learn(seq, src.width * 3 * src.height);
  q.Unbias();
  q.WritePalette(d);
  q.BuildIndex();

  for (size_t y = 0; y < src.height; ++y) {
    const uint8_t* p = src.MemoryRow(y);
    uint8_t* row = d.MemoryRow(y);
    for (size_t x = 0; x < src.width; ++x, p += 3)
      cx::process::SetIndex(row, x, targetBits, unsigned(q.Search(p[0], p[1], p[2])));
  }
  cx::process::ReplaceDib(image, fresh.release());
  return 1;
}
