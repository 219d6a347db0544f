// The simulated colour sensor's response and noise.
#include "sdk/core/usb/sim/sim_sensor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace sim {

namespace {

// Standard normal values to draw noise from: a full frame has millions of
// samples, and drawing each from a distribution object costs more than
// rendering the scene.
constexpr int kNormalBits = 12;
const std::array<float, 1u << kNormalBits>& NormalTable() {
  static const std::array<float, 1u << kNormalBits> table = [] {
    std::array<float, 1u << kNormalBits> t{};
    std::mt19937_64 rng(0x5EED);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (float& v : t) v = normal(rng);
    return t;
  }();
  return table;
}

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

bool Invert3(const double m[9], double out[9]) {
  const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
    for (int i = 0; i < 9; ++i) out[i] = i % 4 == 0 ? 1 : 0;
    return false;
  }
  const double inv[9] = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                         c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                         c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  for (int i = 0; i < 9; ++i) out[i] = inv[i] / det;
  return true;
}

Sensor::Sensor(const SensorResponse& response) : r_(response) {
  if (!r_.rawTable || r_.maxValue != 255) return;
  // The table's inverse, taking the table as straight lines between its
  // entries: the sample whose table value is the level. Where the table
  // holds one value over several samples the last of them answers.
  const std::array<uint8_t, 256>& t = *r_.rawTable;
  bend_.resize(255 * kSteps + 1);
  int i = 0;
  for (size_t k = 0; k < bend_.size(); ++k) {
    const double level = double(k) / kSteps;
    while (i < 254 && t[size_t(i) + 1] <= level) ++i;
    const double rise = double(t[size_t(i) + 1]) - double(t[size_t(i)]);
    const double part = rise > 0 ? std::clamp((level - t[size_t(i)]) / rise, 0.0, 1.0) : 0.0;
    bend_[k] = float(i + part);
  }
}

std::vector<float> Sensor::Sites(const float* rgb, int width, int height) const {
  std::vector<float> out(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    const int row = SentRow(y, height);
    for (int x = 0; x < width; ++x)
      out[size_t(row) * size_t(width) + size_t(x)] = SiteLight(row, x, rgb + (size_t(y) * size_t(width) + size_t(x)) * 3);
  }
  return out;
}

void Sensor::Expose(const float* sites, int width, int height, double exposure, double gain, uint64_t seed,
                    uint64_t index, bool noisy, uint16_t* out) const {
  const auto& normal = NormalTable();
  const float g = float(std::max(0.0, gain));
  const float e = float(std::max(0.0, exposure));
  const float well = float(std::max(0.0, r_.fullWell));
  const float read2 = float(r_.readNoise * r_.readNoise) * g * g;
  const float shot = g / float(std::max(1e-6, r_.electronsPerStep));
  const float scale = float(r_.maxValue / 255.0);
  const float black = float(r_.blackLevel);
  const float top = float(r_.maxValue);
  uint64_t state = seed * 0x2545F4914F6CDD1Dull ^ (index + 0x632BE59BD9B4E019ull);
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  uint64_t bits = 0;
  int left = 0;
  // The raw table works on samples after the model's white-balance preset
  // gains, which undo the sensitivity of each site: the converter bends the
  // balanced level.
  float sensitivity[2][2];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      sensitivity[r][c] = float(std::max(1e-6, r_.sensitivity[std::clamp(r_.sites[r][c], 0, 2)]));
  int column = 0, row = 0;
  for (size_t i = 0; i < count; ++i, ++column) {
    if (column == width) column = 0, ++row;
    const float signal = std::min(sites[i] * e, well) * g;
    float v = signal;
    if (noisy) {
      if (left == 0) {
        bits = SplitMix(state);
        left = 64 / kNormalBits;
      }
      const float n = normal[bits & ((1u << kNormalBits) - 1)];
      bits >>= kNormalBits;
      --left;
      v += std::sqrt(read2 + signal * shot) * n;
    }
    float s = (v + black) * scale;
    if (!bend_.empty() && s > 0) {
      const float site = sensitivity[row & 1][column & 1];
      const float level = s / site;
      if (level < 255.0f) s = bend_[size_t(level * float(kSteps) + 0.5f)] * site;
    }
    out[i] = s > 0 ? uint16_t(std::min(top, std::floor(s + 0.5f))) : 0;
  }
}

}  // namespace sim
