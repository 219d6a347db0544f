#pragma once
// The simulated colour sensor: how the light of a scene becomes the samples
// of a Bayer mosaic. Every simulated scene (the chart, the star field, the
// planet) is exposed through it, so they all share one response:
// - each colour site sees a mix of the scene's red, green and blue (the
//   overlap of real colour filters, which a colour matrix undoes) scaled by
//   that colour's sensitivity;
// - the light collected grows with the exposure until the full well;
// - the gain amplifies signal, shot noise and read noise alike;
// - a black-level pedestal is added before the converter, which clips at
//   its largest sample;
// - an 8-bit converter may bend its response a little, as the model's raw
//   table, which its default processing applies, straightens it again.
// Scene light is counted in 8-bit steps (255 = full scale at unit exposure
// and gain).
#include <array>
#include <cstdint>
#include <vector>

namespace sim {

struct SensorResponse {
  // Colour of each site, [row & 1][column & 1] of the rows as sent (0 red,
  // 1 green, 2 blue).
  int sites[2][2] = {{1, 2}, {0, 1}};
  // Row c: how much of the scene's red, green and blue colour c sees.
  double mixing[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double sensitivity[3] = {1, 1, 1};
  double blackLevel = 0;        // 8-bit steps added to every sample
  double readNoise = 0;         // 8-bit steps at unit gain
  double electronsPerStep = 4;  // at unit gain: sets the shot noise
  double fullWell = 1e9;        // most light a site holds, 8-bit steps at unit gain
  uint32_t maxValue = 255;      // the converter's largest sample (reached at 255 steps)
  bool bottomUp = false;        // rows sent from the bottom of the picture
  // The model's raw table for 8-bit samples (maxValue 255), which its
  // processing applies after the white-balance gains: the converter answers
  // a level with the sample that, balanced (divided by its site's
  // sensitivity, as the preset gains do), the table maps back to the
  // balanced level. None: a straight response.
  const std::array<uint8_t, 256>* rawTable = nullptr;
};

class Sensor {
 public:
  explicit Sensor(const SensorResponse& response);
  const SensorResponse& Response() const { return r_; }

  // The light a site of sent row `row` gathers from a pixel of colour `rgb`.
  float SiteLight(int row, int x, const float rgb[3]) const {
    const int c = r_.sites[row & 1][x & 1] & 3;
    const double* m = &r_.mixing[3 * (c > 2 ? 2 : c)];
    const double v = (m[0] * rgb[0] + m[1] * rgb[1] + m[2] * rgb[2]) * r_.sensitivity[c > 2 ? 2 : c];
    return v > 0 ? static_cast<float>(v) : 0.0f;
  }
  // The sent row that shows picture row `y` of a frame `height` rows high.
  int SentRow(int y, int height) const { return r_.bottomUp ? height - 1 - y : y; }

  // Site light of a whole interleaved RGB picture, in the order sent.
  std::vector<float> Sites(const float* rgb, int width, int height) const;

  // One exposure of `sites` (order sent): light x exposure up to the full
  // well, x gain, shot and read noise seeded by `seed` and `index` (the same
  // frame renders the same every time), pedestal, the converter's
  // response, quantised and clipped.
  // With `noisy` false the samples are the expected values.
  void Expose(const float* sites, int width, int height, double exposure, double gain, uint64_t seed,
              uint64_t index, bool noisy, uint16_t* out) const;

 private:
  SensorResponse r_;
  // The converter's response to levels 0 .. 255 in steps of 1/kSteps
  // (empty: straight).
  static constexpr int kSteps = 16;
  std::vector<float> bend_;
};

// The inverse of a 3 x 3 row-major matrix; false (and identity) when it has none.
bool Invert3(const double m[9], double out[9]);

}  // namespace sim
