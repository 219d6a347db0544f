#pragma once
// The simulated sky: what a simulated camera on a telescope looks at, and the
// frames the live-stacking tests and benches stack. One generator serves the
// simulated cameras, the tests and the benches.
// - Stars: Gaussian stars on a dim background, drifting and slowly rotating
//   about the frame centre from frame to frame.
// - Planet: a banded disc jittering a few pixels under a changing blur.
// Every frame carries seeded shot and read noise and follows the exposure
// and gain it is rendered with. Frame 0 is the scene as it stands; each
// frame's true transform maps its coordinates back onto frame 0's, and the
// truth is the scene without noise or motion.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/core/usb/sim/sim_sensor.h"

namespace sim {

enum class SkyKind { Stars, Planet };

struct SkyParams {
  SkyKind kind = SkyKind::Stars;
  uint64_t seed = 1;
  int stars = 150;          // stars within the frame (star field)
  double driftX = 0.6;      // pixels per frame, star field
  double driftY = 0.35;
  double rotation = 0.02;   // degrees per frame about the frame centre, star field
  double seeing = 1.8;      // star sigma in pixels; the planet's mean blur sigma
  double jitter = 3.0;      // largest planet displacement in pixels
  double noise = 2.0;       // read noise, in 8-bit steps at unit gain
};

// The sky a simulated camera named with ":stars" or ":planet" looks at: the
// generator's defaults, except that a star field drifts and turns a tenth as
// fast, like a camera on a tracking mount. The cameras and the tests that
// compare their pictures with the truth take it from here.
SkyParams CameraSky(SkyKind kind);

// Row-major 3 x 3 projective transform.
struct SkyTransform {
  std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  void Apply(double x, double y, double* ox, double* oy) const;
};

class SkyGenerator {
 public:
  SkyGenerator(const SkyParams& params, int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const SkyParams& Params() const { return params_; }

  // Maps the coordinates of frame `index` onto those of frame 0 (the truth).
  SkyTransform Transform(uint64_t index) const;

  // Frame `index` as interleaved red, green, blue floats in 8-bit steps
  // (255 = full scale), lit with `exposure` x `gain` (1 x 1 nominal: stars
  // and planet well inside the range). Noise is seeded by the scene's seed
  // and the frame index, so a frame renders the same every time.
  std::vector<float> Render(uint64_t index, double exposure = 1.0, double gain = 1.0, bool noisy = true) const;
  // The scene without noise or motion, nominal exposure and gain.
  std::vector<float> Truth() const;

  // Quantised frames: 8 bits a channel, or 16 (the 8-bit scale x 257).
  std::vector<uint8_t> Render8(uint64_t index, double exposure = 1.0, double gain = 1.0) const;
  std::vector<uint16_t> Render16(uint64_t index, double exposure = 1.0, double gain = 1.0) const;
  // A sensor's mosaic, one sample a site: `sites[row & 1][column & 1]`
  // names the colour of a site (0 red, 1 green, 2 blue), `weights` scales
  // each colour as the sensor answers it, samples reach `maxValue` at 255
  // steps. Rows run from the top of the picture unless `bottomUp`.
  std::vector<uint16_t> RenderMosaic(uint64_t index, double exposure, double gain, uint32_t maxValue,
                                     const int sites[2][2], const double weights[3], bool bottomUp) const;
  // The same through a whole sensor response (colour mixing, black level,
  // full well): the simulated cameras' path.
  std::vector<uint16_t> RenderMosaic(uint64_t index, double exposure, double gain, const Sensor& sensor) const;

 private:
  struct Star {
    double x, y;        // frame-0 position
    double peak;        // 8-bit steps at nominal exposure
    double r, g, b;     // colour
  };
  static uint16_t Quantise(double v, uint32_t maxValue);
  void RenderStars(const SkyTransform& toFrame, std::vector<float>& rgb) const;
  void RenderPlanet(double offsetX, double offsetY, double sigma, std::vector<float>& rgb) const;
  void PlanetPose(uint64_t index, double* dx, double* dy, double* sigma) const;

  SkyParams params_;
  int width_, height_;
  std::vector<Star> stars_;
};

}  // namespace sim
