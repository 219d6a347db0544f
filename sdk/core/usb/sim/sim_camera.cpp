#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/sim/sim_guide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "sdk/core/models/fx2_raw_tables.h"
#include "sdk/core/usb/sim/sim_chart.h"
#include "sdk/core/usb/sim/sim_fpga.h"
#include "sdk/core/usb/vendor_requests.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

enum class Family { VarnA, VarnB, VarnC, Sony, Dusko, Processor, Generic };

Family FamilyOf(uint16_t pid) {
  switch (pid) {
    case 0x6130: return Family::VarnA;
    case 0x6310: return Family::VarnB;
    case 0x6510:
    case 0x6512: return Family::VarnC;
    case 0x4002:
    case 0x4003:
    case 0x4008:
    case 0x4009: return Family::Sony;
    case 0x10FE: return Family::Dusko;
    case kProcessorTestPid: return Family::Processor;
    default: return Family::Generic;
  }
}

// Full-resolution size of each model.
void FullSize(uint16_t pid, uint32_t* w, uint32_t* h) {
  switch (pid) {
    case 0x6130: *w = 1280, *h = 1024; return;
    case 0x6310: *w = 2048, *h = 1536; return;
    case 0x6510:
    case 0x6512: *w = 2592, *h = 1944; return;
    case 0x4008:
    case 0x4009: *w = 2048, *h = 1536; return;
    case 0x4002:
    case 0x4003: *w = 4000, *h = 3000; return;
    case 0x10FE: *w = 1920, *h = 1080; return;
    default: *w = 640, *h = 480; return;
  }
}

// A default blob: a valid serial record, no defect lists.
std::vector<uint8_t> DefaultBlob() {
  std::vector<uint8_t> b(9 + 32, 0);
  b[0] = 9;  // N
  b[4] = '2';
  const char* serial = "SM160305142233" "0123456789ABCDEF0";
  std::memcpy(b.data() + 9, serial, 31);
  return b;
}

// The Sony models' readout modes: frame size and the model's nominal rate.
struct SonyMode {
  uint32_t width, height, fps;
};
SonyMode SonyModeOf(uint16_t pid, uint16_t mode) {
  const bool trelkB = pid == 0x4002 || pid == 0x4003;
  if (trelkB) return mode ? SonyMode{2048, 1080, 30} : SonyMode{4000, 3000, 7};
  return mode ? SonyMode{1920, 1080, 30} : SonyMode{2048, 1536, 25};
}

// How strongly each colour site answers a grey scene, relative to the
// strongest: the inverse of the model's white-balance preset gains (the
// models that have them correct exactly this response), else all equal.
struct NeutralResponse {
  double red = 1, green = 1, blue = 1;
};
NeutralResponse NeutralResponseOf(uint16_t pid) {
  auto fromPresets = [](double r, double g, double b) {
    const double least = std::min({r, g, b});
    return NeutralResponse{least / r, least / g, least / b};
  };
  switch (pid) {
    case 0x6310: return fromPresets(115, 100, 122);
    case 0x4008:
    case 0x4009: return fromPresets(454, 256, 450);
    case 0x4002:
    case 0x4003: return fromPresets(518, 256, 410);
    default: return {};
  }
}

// The colour filters' overlap of each model's sensor: the inverse of the
// colour matrix the model's calibration found for it (rows summing to one,
// as the pipeline applies it). Models without a matrix see pure colours.
void ColourMixingOf(uint16_t pid, double mixing[9]) {
  static const double kVarnA[9] = {1.97787, -0.895394, -0.0824724, -0.411348, 1.77948, -0.368129, -0.0926084, -1.29428, 2.38689};
  static const double kVarnB[9] = {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206, -0.059892, -0.868386, 1.928278};
  static const double kVarnC[9] = {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448};
  static const double kTrelkA[9] = {1.279319, -0.320761, 0.041442, -0.277759, 1.428, -0.150241, 0.122248, -0.650094, 1.527846};
  static const double kTrelkB[9] = {1.381781, -0.413124, 0.031342, -0.166946, 1.249711, -0.082765, 0.103121, -0.615071, 1.51195};
  const double* matrix = nullptr;
  switch (pid) {
    case 0x6130: matrix = kVarnA; break;
    case 0x6310: matrix = kVarnB; break;
    case 0x6510:
    case 0x6512: matrix = kVarnC; break;
    case 0x4008:
    case 0x4009: matrix = kTrelkA; break;
    case 0x4002:
    case 0x4003: matrix = kTrelkB; break;
    default: break;
  }
  if (!matrix) {
    for (int i = 0; i < 9; ++i) mixing[i] = i % 4 == 0 ? 1 : 0;
    return;
  }
  double m[9];
  for (int r = 0; r < 3; ++r) {
    const double sum = matrix[3 * r] + matrix[3 * r + 1] + matrix[3 * r + 2];
    for (int c = 0; c < 3; ++c) m[3 * r + c] = matrix[3 * r + c] / sum;
  }
  Invert3(m, mixing);
}

// The raw table each model's default processing applies to its 8-bit
// samples; the simulated converter bends its response the other way, so
// that the table straightens it, as it does a real sensor's.
const std::array<uint8_t, 256>* RawTableOf(uint16_t pid) {
  switch (FamilyOf(pid)) {
    case Family::VarnA: return &fx2::kVarnARawTable;
    case Family::VarnB: return &fx2::kVarnBRawTable;
    case Family::VarnC: return &fx2::kVarnCRawTable;
    default: return nullptr;
  }
}

constexpr double kChartReadNoise = 1.0;     // 8-bit steps at unit gain
constexpr double kChartElectronsPerStep = 8.0;

// Everything a frame is drawn from, read from the camera's registers at the
// start of the frame.
struct FrameRecipe {
  SensorState g;
  Family family = Family::Generic;
  uint16_t productId = 0;
  uint32_t bytes = 0;
  double factor = 0, gain = 1, blackLevel = 0;
  int phase = 0;
  Scene scene = Scene::Chart;
  bool skyOn = false;
  SkyParams sky;
  uint64_t skyGeneration = 0;
  uint64_t frameNo = 0;
  double pan = 0;  // the chart's, pixels a frame
  fpga::Rect aeRect, awbRect;
};

}  // namespace

struct SimCamera::State {
  Family family = Family::Generic;
  uint16_t productId = 0;
  uint16_t maskWord = 0;
  std::map<uint32_t, uint16_t> sensor;  // VarnA: page << 16 | register
  std::map<uint16_t, uint16_t> fpga;
  std::map<uint16_t, uint8_t> spi;  // TrelkB's sensor registers written over SPI
  uint16_t page = 0;
  uint16_t clockIndex = 2;  // VarnA clock select (2 = speed 0)
  bool sample16 = false;
  Scene scene = SceneFromEnvironment();
  double pan = PanFromEnvironment();  // the chart's, pixels a frame
  // The simulated sky, when the camera looks at it.
  bool skyOn = false;
  SkyParams sky;
  std::vector<JournalEntry> journal;
  unsigned faults = 0;
  uint64_t removeAfter = 0;
  bool removed = false;
  bool claimed = false;  // an opened device holds it
  std::vector<uint8_t> blob = DefaultBlob();
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(65536, 0xFF);
  std::vector<uint8_t> uartSent;
  std::vector<uint8_t> uartReply;
  std::string fw = "3.1.4";
  std::string hw = "2.0";
  LedState led;
  Clock::time_point st4End{};

  // Streaming.
  bool streaming = false;
  uint64_t framesSent = 0;
  // DuskoA's FPGA frame counter: frames still to let through in trigger
  // mode (register 0A00 holds the count asked for; FFFF runs free).
  uint32_t framesLeft = 0;
  // The processor test model's tone table.
  std::vector<uint16_t> lut;
  std::vector<uint8_t> frame;  // the frame being sent
  bool drawing = false;        // a read draws the next frame outside the lock
  uint32_t frameOffset = 0;
  bool frameActive = false;
  bool zlpPending = false;
  uint32_t packetIndex = 0;
  Clock::time_point nextFrame{};

  uint16_t Reg(uint16_t r) const {
    auto it = sensor.find(r);
    return it == sensor.end() ? 0 : it->second;
  }

  // Geometry of the frames the sensor sends now.
  SensorState Geometry(uint16_t pid) const {
    SensorState g;
    uint32_t fw = 0, fh = 0;
    FullSize(pid, &fw, &fh);
    g.sample16 = sample16;
    switch (family) {
      case Family::VarnA: {
        uint16_t b = Reg(0x20);
        unsigned mode = b == 0x000C ? 1 : b == 0x0030 ? 2 : 0;
        g.width = fw >> mode;
        g.height = fh >> mode;
        g.packetBytes = g.height == 1024 ? g.width << 8 : g.height == 512 ? g.width << 7 : g.width << 6;
        break;
      }
      case Family::VarnB:
      case Family::VarnC: {
        uint16_t am = Reg(0x22);
        uint32_t f = 1;
        if (family == Family::VarnB)
          f = am == 0x0011 ? 2 : am == 0x0022 ? 3 : 1;
        else
          f = (am & 0xF) == 1 ? 2 : (am & 0xF) == 3 ? 4 : 1;
        const uint32_t modeWidth = family == Family::VarnB ? (f == 1 ? 2048 : f == 2 ? 1024 : 680)
                                                           : (f == 1 ? 2592 : f == 2 ? 1280 : 640);
        const uint32_t modeHeight = family == Family::VarnB ? (f == 1 ? 1536 : f == 2 ? 768 : 510)
                                                            : (f == 1 ? 1944 : f == 2 ? 960 : 480);
        const bool haveWindow = sensor.count(0x03) && sensor.count(0x04);
        g.width = haveWindow ? std::max<uint32_t>(1, (Reg(0x04) + 1u) / f) : modeWidth;
        g.height = haveWindow ? std::max<uint32_t>(1, (Reg(0x03) + 1u) / f) : modeHeight;
        g.width = std::min(g.width, modeWidth);
        g.height = std::min(g.height, modeHeight);
        if (family == Family::VarnC) {
          // A hardware window sees its part of the scene: its first column
          // counts from the mode's own column start (16, or 32 when binned).
          const uint32_t start = f == 1 ? 16 : 32;
          const uint32_t c = sensor.count(0x02) ? Reg(0x02) : start;
          g.column0 = std::min(c > start ? (c - start) / f : 0u, modeWidth - g.width);
          g.modeWidth = modeWidth;
        }
        g.packetBytes = modeWidth * 128;
        break;
      }
      case Family::Sony: {
        auto it = fpga.find(kSonyModeRegister);
        const SonyMode m = SonyModeOf(pid, it == fpga.end() ? 0 : it->second);
        g.width = m.width;
        g.height = m.height;
        g.packetBytes = (pid == 0x4002 || pid == 0x4003) ? m.width * 128 : m.width * 256;
        break;
      }
      case Family::Dusko: {
        const fpga::DuskoView v = fpga::Dusko(sensor, fpga);
        g.width = v.width;
        g.height = v.height;
        g.sample16 = v.sample16;
        g.packetBytes = 0x20000;
        break;
      }
      case Family::Processor:
      case Family::Generic:
        g.width = fw;
        g.height = fh;
        g.packetBytes = fw * 64;
        break;
    }
    g.rows = Reg(0x09);
    g.gainCode = Reg(0x2B);
    g.streaming = streaming;
    g.framesSent = framesSent;
    return g;
  }

  uint8_t Spi(uint16_t r) const {
    auto it = spi.find(r);
    return it == spi.end() ? 0 : it->second;
  }
  uint16_t Fpga(uint16_t r) const {
    auto it = fpga.find(r);
    return it == fpga.end() ? 0 : it->second;
  }

  // A Sony sensor exposes frame length minus shutter start lines of its
  // line length; until the model wrote a timing it shows 10 ms.
  double SonyExposureUs() const {
    const bool trelkB = productId == 0x4002 || productId == 0x4003;
    uint32_t frameLength, shutter, line;
    if (trelkB) {
      frameLength = static_cast<uint32_t>(Fpga(0x4000)) << 16 | Fpga(0x5000);
      shutter = Spi(0x00B) | Spi(0x00C) << 8;
      line = Fpga(0x8000);
    } else {
      frameLength = Reg(0x3018) | Reg(0x3019) << 8 | (Reg(0x301A) & 1u) << 16;
      shutter = Reg(0x301E) | Reg(0x301F) << 8 | (Reg(0x3020) & 1u) << 16;
      line = Reg(0x301B) | Reg(0x301C) << 8;
    }
    if (frameLength == 0 || line == 0) return 10000.0;
    const double lines = frameLength > shutter ? frameLength - shutter : 1;
    if (trelkB) return lines * line * 1.5 / 36.0;
    const double k = Fpga(kSonyModeRegister) == 0 ? 27.0 : 30.5;
    return lines * (line / 2.46) / k;
  }

  double SonyGain() const {
    if (productId == 0x4002 || productId == 0x4003) {
      const uint32_t code = Spi(0x009) | Spi(0x00A) << 8;
      return code < 2048 ? 2048.0 / (2048.0 - code) : 1.0;  // code = 2048 - 204800 / percent
    }
    const uint32_t tenthsDb = Reg(0x3014) | Reg(0x3015) << 8;
    return std::pow(10.0, tenthsDb / 200.0);
  }

  // The factor the scene is lit with: 20 ms at unit gain give half scale.
  double SceneFactor(const SensorState& g) const {
    const double f = family == Family::Sony ? SonyExposureUs() / 20000.0 * SonyGain()
                                            : ExposureUs(g) / 20000.0 * GainFactor(g);
    return std::clamp(f, 0.0, 64.0);
  }

  // Exposure time in microseconds the written rows stand for.
  double ExposureUs(const SensorState& g) const {
    const double rows = g.rows ? g.rows : 100;
    switch (family) {
      case Family::VarnA: return rows * (clockIndex == 3 ? 1676.0 : 3352.0) / 24.0;
      case Family::VarnB: {
        // The clock register's low bits divide the sensor clock by 1, 2 or
        // 4 (stills run at the slowest), and each row takes that much longer.
        const double divider = double(1u << std::min(Reg(0x0A) & 3u, 2u));
        // A row's clocks: the row, its blanking and the mode's own overhead,
        // at least the mode's minimum (full, 2 x 2 and 3 x 3 binned).
        static const double kOverhead[3] = {369.0, 695.0, 1013.0}, kMinimum[3] = {647.0, 1305.0, 1947.0};
        const uint16_t am = Reg(0x22);
        const int mode = am == 0x0011 ? 1 : am == 0x0022 ? 2 : 0;
        const double clocks = std::max(kMinimum[mode], g.width + Reg(0x05) + kOverhead[mode]);
        return rows * divider * clocks / 48.0;
      }
      case Family::VarnC: {
        // A row lasts its pixels at the pixel clock, which the PLL makes of
        // the 24 MHz input: 12 MHz x multiplier (0x11 high byte) / divider
        // (0x12 + 1). The driver slows the clock for stills, so exposure
        // rows mean different times in preview and still.
        const double m = Reg(0x11) >> 8, p = (Reg(0x12) & 0xFF) + 1.0;
        const double clock = m > 0 ? 12.0 * m / p : 24.0;
        return rows * (g.width + 2.0 * Reg(0x05)) / clock;
      }
      case Family::Dusko: return fpga::Dusko(sensor, fpga).exposureUs;
      case Family::Processor: return fpga::Get(fpga, kProcessorTestExposureReg, 100) * 100.0;
      default: return 10000.0;
    }
  }

  double GainFactor(const SensorState& g) const {
    const double code = g.gainCode;
    switch (family) {
      case Family::VarnA: return code > 0 ? std::min(code, 127.0) / 44.0 : 1.0;
      case Family::VarnB: return code > 0x100 ? (code - 0x100) / 15.0 : 1.0;
      case Family::VarnC: return code > 0x100 ? (code - 0x100) / 12.0 : 1.0;
      case Family::Dusko: return fpga::Dusko(sensor, fpga).gain;
      case Family::Processor: return fpga::Get(fpga, kProcessorTestGainReg, 100) / 100.0;
      default: return 1.0;
    }
  }

  std::chrono::microseconds Period(const SensorState& g) const {
    if (family == Family::Sony) {
      // The model's nominal rate of the mode.
      auto it = fpga.find(kSonyModeRegister);
      return std::chrono::microseconds(1000000 / SonyModeOf(productId, it == fpga.end() ? 0 : it->second).fps);
    }
    // The real frame time, bounded so that tests stay fast.
    const double frameUs = family == Family::Dusko ? fpga::Dusko(sensor, fpga).frameUs : ExposureUs(g);
    const double us = std::clamp(frameUs, 2000.0, 40000.0);
    return std::chrono::microseconds(static_cast<int64_t>(us));
  }

  uint32_t FrameBytes(const SensorState& g) const {
    uint32_t bytes = g.width * g.height * (g.sample16 ? 2 : 1);
    if (family == Family::Sony) bytes += 4;  // the Sony firmware's trailer
    if (family == Family::Processor) bytes += kProcessorTrailerBytes;
    return bytes;
  }

  // What the next frame is made of, read from the registers (under the
  // camera's lock); RenderFrame draws it without the lock.
  FrameRecipe Recipe(const SensorState& g) const {
    FrameRecipe r;
    r.g = g;
    r.family = family;
    r.productId = productId;
    r.bytes = FrameBytes(g);
    r.factor = SceneFactor(g);
    // The gain also amplifies the noise; the rest of the factor is exposure.
    r.gain = std::max(1e-6, family == Family::Sony ? SonyGain() : GainFactor(g));
    r.blackLevel = BlackLevel();
    r.phase = MosaicPhase();
    r.scene = scene;
    r.skyOn = skyOn;
    r.sky = sky;
    r.skyGeneration = skyGeneration;
    r.frameNo = framesSent;
    r.pan = pan;
    if (family == Family::Processor) {
      r.aeRect = fpga::AeRect(fpga);
      r.awbRect = fpga::AwbRect(fpga);
    }
    return r;
  }

  // Bumped whenever the sky changes: the renderer makes its generator anew.
  uint64_t skyGeneration = 0;

  int MosaicPhase() const { return family == Family::Sony ? 3 : family == Family::Dusko ? 1 : 0; }

  // The pedestal the sensor adds, in 8-bit steps: DuskoA's sensor takes it
  // in a register (12-bit units); the other models' sensors clamp their
  // black to zero.
  double BlackLevel() const {
    if (family != Family::Dusko) return 0.0;
    return double(Reg(0x300A) | (Reg(0x300B) & 1u) << 8) / 16.0;
  }

  // 0 red, 1 green, 2 blue at a site (the phase's letters name the 2 x 2
  // cell column by column).
  static int SiteAt(int phase, uint32_t row, uint32_t x) {
    static const char* kCells[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    const char c = kCells[phase & 3][(x & 1) * 2 + (row & 1)];
    return c == 'R' ? 0 : c == 'G' ? 1 : 2;
  }

  // Whether DuskoA's frame counter lets the next frame through (and counts
  // it); other models always do.
  bool FrameAllowed() {
    if (family != Family::Dusko) return true;
    const uint16_t count = fpga::Get(fpga, 0x0A00);
    if (count == 0) return false;
    if (count == 0xFFFF) return true;
    if (framesLeft == 0) return false;
    --framesLeft;
    return true;
  }

  bool Faulty(Fault f) const { return (faults & static_cast<unsigned>(f)) != 0; }
};

// The frames are drawn by the thread that serves the bulk reads, outside
// the camera's lock: a control transfer (a register write) never waits for
// a whole frame to be drawn, as it would not on the real sensor, which takes
// its registers while it reads a frame out. One renderer per camera, used
// under its own lock.
struct SimCamera::Renderer {
  std::unique_ptr<SkyGenerator> skyFrames;
  uint64_t skyGeneration = 0;
  std::unique_ptr<ChartScene> chart;
  std::vector<uint16_t> samples;  // the chart's frame before packing
  std::vector<uint8_t> frame;     // the frame drawn last
  void Render(const FrameRecipe& r);
};

void SimCamera::Renderer::Render(const FrameRecipe& r) {
  const SensorState& g = r.g;
  const Family family = r.family;
  const uint16_t productId = r.productId;
  const Scene scene = r.scene;
  const bool skyOn = r.skyOn;
  const SkyParams& sky = r.sky;
  const uint64_t framesSent = r.frameNo;
  frame.assign(r.bytes, 0);
  const double factor = r.factor;
  const uint32_t maxv = g.sample16 ? 0xFFF : 0xFF;
  const double scale = g.sample16 ? 16.0 : 1.0;
  // The Sony models' sensors lay their mosaic out GRBG, DuskoA's RGGB, the
  // others GBRG (rows in the order sent, row 0 = bottom image row).
  const int phase = r.phase;
  // The colour of each site of the 2 x 2 cell, looked up once per frame.
  int cell[2][2];
  for (uint32_t cx = 0; cx < 2; ++cx)
    for (uint32_t cy = 0; cy < 2; ++cy) cell[cx][cy] = State::SiteAt(phase, cy, cx);
  const NeutralResponse neutral = NeutralResponseOf(productId);
  const double gain = r.gain;
  const bool chartOn = !skyOn && scene == Scene::Chart;
  if ((skyOn || chartOn) && g.width && g.height) {
    SensorResponse response;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) response.sites[r][c] = cell[c][r];
    ColourMixingOf(productId, response.mixing);
    response.sensitivity[0] = neutral.red;
    response.sensitivity[1] = neutral.green;
    response.sensitivity[2] = neutral.blue;
    response.blackLevel = r.blackLevel;
    response.maxValue = maxv;
    response.bottomUp = true;
    response.rawTable = RawTableOf(productId);
    if (skyOn) {
      response.readNoise = sky.noise;
      if (!skyFrames || skyGeneration != r.skyGeneration || skyFrames->Width() != int(g.width) ||
          skyFrames->Height() != int(g.height)) {
        skyFrames = std::make_unique<SkyGenerator>(sky, int(g.width), int(g.height));
        skyGeneration = r.skyGeneration;
      }
      samples = skyFrames->RenderMosaic(framesSent, factor / gain, gain, sim::Sensor(response));
    } else {
      response.readNoise = kChartReadNoise;
      response.electronsPerStep = kChartElectronsPerStep;
      // The full well holds what the converter reads at unit gain.
      response.fullWell = 255.0;
      if (!chart || chart->Width() != int(g.width) || chart->Height() != int(g.height)) {
        chart = std::make_unique<ChartScene>(int(g.width), int(g.height));
        chart->SetPan(r.pan);
      }
      const sim::Sensor sensor(response);
      const std::vector<float>& sites = chart->Sites(sensor, framesSent);
      samples.resize(sites.size());
      sensor.Expose(sites.data(), int(g.width), int(g.height), factor / gain, gain, productId, framesSent, true,
                    samples.data());
    }
    const size_t n = std::min(samples.size(), size_t(g.width) * g.height);
    for (size_t i = 0; i < n; ++i) {
      if (g.sample16) {
        frame[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        frame[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
      } else {
        frame[i] = static_cast<uint8_t>(samples[i]);
      }
    }
  }
  for (uint32_t row = 0; row < g.height && !skyOn && !chartOn; ++row) {
    for (uint32_t x = 0; x < g.width; ++x) {
      const int site = cell[x & 1][row & 1];
      const bool odd = site != 1;  // not a green site
      const bool redSite = site == 0;
      double base;
      if (scene == Scene::Neutral) {
        // One level for the whole 2 x 2 cell, as the sensor answers grey.
        const double level = 100.0 + 20.0 * (x & ~1u) / std::max<uint32_t>(1, g.width);
        base = level * (!odd ? neutral.green : redSite ? neutral.red : neutral.blue);
      } else {
        base = !odd ? 100 : redSite ? 40 : 60;  // green, red, blue
        // The gradient runs across the mode's full row, so a window shows
        // the levels of the same columns of a whole frame.
        base += 20.0 * (g.column0 + x) / std::max<uint32_t>(1, g.modeWidth ? g.modeWidth : g.width);
      }
      const uint32_t v = static_cast<uint32_t>(std::min<double>(maxv, base * factor * scale));
      const size_t i = static_cast<size_t>(row) * g.width + x;
      if (g.sample16) {
        frame[2 * i] = static_cast<uint8_t>(v & 0xFF);
        frame[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      } else {
        frame[i] = static_cast<uint8_t>(v);
      }
    }
  }
  // The frame number in the first row.
  const uint32_t no = static_cast<uint32_t>(framesSent);
  for (unsigned k = 0; k < 4 && k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(no >> (8 * k));
  if (family == Family::Processor && !g.sample16 && frame.size() >= kProcessorTrailerBytes) {
    fpga::Trailer(frame.data(), g.width, g.height, phase, kProcessorTestSensorBits, r.aeRect, r.awbRect,
                  frame.data() + frame.size() - kProcessorTrailerBytes);
  }
  // The Sony firmware's trailer counts the frames it sent.
  if (family == Family::Sony && frame.size() >= 4) {
    for (unsigned k = 0; k < 4; ++k) frame[frame.size() - 4 + k] = static_cast<uint8_t>(no >> (8 * k));
  }
}


SimCamera::SimCamera(uint16_t productId)
    : s_(std::make_unique<State>()), render_(std::make_unique<Renderer>()), productId_(productId) {
  s_->family = FamilyOf(productId);
  s_->productId = productId;
  if (s_->family == Family::Sony) {
    // What the models wait for: TrelkA's sensor reports itself up, TrelkB's
    // FPGA its ready code.
    s_->sensor[0x3484] = 0x23;
    s_->sensor[0x3485] = 0x01;
    s_->fpga[0xFFFF] = 0x1200;
  }
}

SimCamera::~SimCamera() = default;

std::vector<JournalEntry> SimCamera::Journal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->journal;
}

void SimCamera::ClearJournal() {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->journal.clear();
}

void SimCamera::SetFault(Fault f, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (on)
    s_->faults |= static_cast<unsigned>(f);
  else
    s_->faults &= ~static_cast<unsigned>(f);
}

bool SimCamera::HasFault(Fault f) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (s_->faults & static_cast<unsigned>(f)) != 0;
}

void SimCamera::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->faults = 0;
  s_->removed = false;
}

void SimCamera::RemoveAfterFrames(uint64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->removeAfter = frames;
}

bool SimCamera::TryClaim() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (s_->claimed) return false;
  s_->claimed = true;
  return true;
}

void SimCamera::ReleaseClaim() {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->claimed = false;
}

bool SimCamera::Claimed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->claimed;
}

bool SimCamera::Removed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->removed;
}

void SimCamera::SetParameterBlob(std::vector<uint8_t> blob) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (blob.size() > kParameterBlobMax) blob.resize(kParameterBlobMax);
  s_->blob = std::move(blob);
}

std::vector<uint8_t> SimCamera::Eeprom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->eeprom;
}

std::vector<uint8_t> SimCamera::UartSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->uartSent;
}

void SimCamera::SetUartReply(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->uartReply = std::move(bytes);
}

void SimCamera::SetVersionTexts(std::string firmware, std::string hardware) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->fw = std::move(firmware);
  s_->hw = std::move(hardware);
}

SimCamera::LedState SimCamera::Led() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->led;
}

void SimCamera::SetScene(Scene scene) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->scene = scene;
  s_->skyOn = false;
}

void SimCamera::SetScene(const SkyParams& sky) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->sky = sky;
  s_->skyOn = true;
  ++s_->skyGeneration;
}

bool SimCamera::Sky(SkyParams* sky) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (s_->skyOn && sky) *sky = s_->sky;
  return s_->skyOn;
}

Scene SimCamera::CurrentScene() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->scene;
}

SensorState SimCamera::Sensor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->Geometry(productId_);
}

uint16_t SimCamera::SensorRegister(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->Reg(reg);
}

std::vector<uint16_t> SimCamera::ProcessorTable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->lut;
}

uint8_t SimCamera::SpiRegister(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->Spi(reg);
}

double SimCamera::SceneFactor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->SceneFactor(s_->Geometry(productId_));
}

uint16_t SimCamera::FpgaRegister(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = s_->fpga.find(reg);
  return it == s_->fpga.end() ? 0 : it->second;
}

std::chrono::microseconds SimCamera::FramePeriod() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_->Period(s_->Geometry(productId_));
}

void SimCamera::OnOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->streaming = false;
  s_->frameActive = false;
  s_->zlpPending = false;
}

void SimCamera::OnClose() {
  std::lock_guard<std::mutex> lock(mutex_);
  s_->streaming = false;
  s_->frameActive = false;
  s_->zlpPending = false;
}

UsbStatus SimCamera::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                             uint16_t length, uint32_t* transferred) {
  std::lock_guard<std::mutex> lock(mutex_);
  State& s = *s_;
  if (transferred) *transferred = 0;
  if (s.removed) return UsbStatus::NoDevice;
  const bool in = (requestType & 0x80) != 0;
  const auto now = Clock::now();

  JournalEntry e;
  e.time = now;
  e.requestType = requestType;
  e.request = request;
  e.value = value;
  e.index = index;
  e.length = length;
  e.plainValue = value;
  e.plainIndex = index;
  if (!in && data && length) e.dataOut.assign(data, data + length);

  auto answer = [&](const void* bytes, size_t n) {
    n = std::min<size_t>(n, length);
    if (n && data) std::memcpy(data, bytes, n);
    if (transferred) *transferred = static_cast<uint32_t>(n);
  };
  auto ack = [&](uint8_t byte) { answer(&byte, 1); };
  auto unmask = [&] {
    e.masked = true;
    e.plainValue = static_cast<uint16_t>(value ^ s.maskWord);
    e.plainIndex = static_cast<uint16_t>(index ^ s.maskWord);
  };
  auto writeSensor = [&](uint16_t reg, uint16_t v) {
    if (s.family == Family::VarnA) {
      if (reg == 0xF0) {
        s.page = v;
        return;
      }
      s.sensor[(static_cast<uint32_t>(s.page) << 16) | reg] = v;
    } else {
      s.sensor[reg] = v;
    }
  };

  UsbStatus result = UsbStatus::Ok;
  const bool varnA = s.family == Family::VarnA;
  switch (request) {
    case kReqStreamControl:
      if (in) {
        result = UsbStatus::Stall;
        break;
      }
      if (value == kStreamStart) {
        s.streaming = true;
        s.frameActive = false;
        s.zlpPending = false;
        s.nextFrame = now;
      } else if (value == kStreamStop) {
        s.streaming = false;
        s.frameActive = false;
        s.zlpPending = false;
      }
      break;
    case kReqSelfCheck: {
      s.maskWord = DeriveMaskWord(value);
      uint8_t a[2] = {static_cast<uint8_t>((s.faults & static_cast<unsigned>(Fault::NoHandshake)) ? 0 : kWriteAck), 0};
      answer(a, 2);
      break;
    }
    case kReqEndOfStream: {
      uint8_t a[2] = {0, 0};
      answer(a, 2);
      break;
    }
    case kReqRegisterRead:  // 0x0A
      if (!in) {
        // VarnA clock select: index 2 (speed 0) or 3 (speed 1).
        s.clockIndex = index;
      } else if (length >= 3) {
        // DuskoA's sensor reports itself up with B200 in register 301E.
        const uint16_t v = s.family == Family::Dusko && index == 0x301E
                               ? (s.Faulty(Fault::SensorNeverReady) ? 0x0000 : 0xB200)
                               : s.Reg(index);
        uint8_t a[3] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0};
        answer(a, 3);
      } else {
        unmask();
        e.plainValue = value;
        const uint16_t reg = e.plainIndex;
        uint16_t v = reg == 0xFEFF ? 0x0102 : (s.fpga.count(reg) ? s.fpga[reg] : 0);
        uint8_t a[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        answer(a, 2);
      }
      break;
    case kReqVarnARead:
      if (in) {
        const uint16_t v = s.Reg(index);
        uint8_t a[3] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0};
        answer(a, 3);
      }
      break;
    case kReqRegisterWrite:  // 0x0B
    case kReqVarnAWrite:     // 0x13
    case kReqFpgaObscure:    // 0x0D
    case kReqSonyI2CWrite: {
      if (!in) {
        result = UsbStatus::Stall;
        break;
      }
      unmask();
      const uint16_t reg = e.plainIndex, v = e.plainValue;
      const bool sensorWrite = (request == kReqVarnAWrite && varnA) ||
                               (request == kReqRegisterWrite && !varnA && s.family != Family::Sony &&
                                s.family != Family::Generic && s.family != Family::Processor);
      if (sensorWrite) {
        writeSensor(reg, v);
      } else if (request == kReqRegisterWrite && reg == kSonyBitdepthRegister) {
        s.sample16 = v != 0;
      } else if (request == kReqSonyI2CWrite) {
        s.sensor[reg] = static_cast<uint16_t>(v & 0xFF);
      } else {
        if (s.family == Family::Dusko && request == kReqFpgaObscure && reg == 0x0A00) {
          // The frame counter: a count re-arms it, unless the camera
          // ignores triggers.
          if (v == 0) {
            s.framesLeft = 0;
          } else if (!s.Faulty(Fault::TriggersUnanswered) || v == 0xFFFF) {
            s.framesLeft = v;
          } else {
            ack(s.Faulty(Fault::BadAcks) ? 0x07 : kWriteAck);
            break;
          }
        }
        s.fpga[reg] = v;
        // A sensor register over SPI comes as index 0x10nn (nn: the
        // register's high byte); FPGA registers such as 0x5000 share the
        // flag bit but not the whole high byte.
        if (s.family == Family::Sony && (reg & 0xFF00) == kSonySpiRegisterFlag)
          s.spi[static_cast<uint16_t>((reg & 0xFF) << 8 | v >> 8)] = static_cast<uint8_t>(v & 0xFF);
      }
      ack(s.Faulty(Fault::BadAcks) ? 0x07 : kWriteAck);
      break;
    }
    case kReqSonyI2CRead: {
      uint8_t a[2] = {static_cast<uint8_t>(s.Reg(index)), kWriteAck};
      answer(a, 2);
      break;
    }
    case kReqDmaClear:
      // The data path starts over: a frame half sent is dropped.
      s.frameActive = false;
      s.zlpPending = false;
      ack(s.Faulty(Fault::BadAcks) ? 0x07 : kWriteAck);
      break;
    case kReqFwVersion:
    case kReqHwVersion: {
      const std::string& t = request == kReqFwVersion ? s.fw : s.hw;
      // The firmware sends the text with its NUL when it fits, else 16 bytes.
      std::vector<uint8_t> a(t.begin(), t.end());
      if (a.size() < 16) a.push_back(0);
      answer(a.data(), std::min<size_t>(a.size(), 16));
      break;
    }
    case kReqParameterBlob: {
      if (value == 0 && length == 4) {
        uint8_t a[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 && k < s.blob.size(); ++k) a[k] = s.blob[k];
        if (s.faults & static_cast<unsigned>(Fault::CorruptBlob)) {
          a[0] = 0xF0;
          a[1] = 0xFF;
          a[2] = 0xFF;
          a[3] = 0xFF;
        }
        answer(a, 4);
      } else {
        const size_t off = value;
        const size_t n = off < s.blob.size() ? std::min<size_t>(length, s.blob.size() - off) : 0;
        answer(s.blob.data() + std::min(off, s.blob.size()), n);
      }
      break;
    }
    case kReqST4State: {
      uint8_t a = now < s.st4End ? 1 : 0;
      answer(&a, 1);
      break;
    }
    case kReqLutUpload:
      if (!in && data && length) fpga::StoreLutChunk(s.lut, index, e.dataOut);
      if (transferred) *transferred = length;
      break;
    case kReqUartRead:
      answer(s.uartReply.data(), s.uartReply.size());
      break;
    case kReqUartWrite:
      if (data) s.uartSent.insert(s.uartSent.end(), data, data + length);
      if (transferred) *transferred = length;
      break;
    case kReqLedState:
      s.led = LedState{static_cast<uint16_t>(index >> 8), static_cast<uint16_t>(index & 0xFF), value};
      break;
    case kReqEepromWrite: {
      const size_t n = std::min<size_t>(length, s.eeprom.size() - value);
      if (data) std::memcpy(s.eeprom.data() + value, data, n);
      if (transferred) *transferred = static_cast<uint32_t>(n);
      break;
    }
    case kReqEepromRead: {
      const size_t n = std::min<size_t>(length, s.eeprom.size() - value);
      answer(s.eeprom.data() + value, n);
      break;
    }
    default:
      if (request >= kReqST4GuideBase && request <= kReqST4GuideBase + 4 && !in) {
        const uint32_t ms = value * 30u + index;
        s.st4End = request == kReqST4GuideBase + 4 ? now : now + std::chrono::milliseconds(ms);
        break;
      }
      result = UsbStatus::Stall;
      break;
  }
  s.journal.push_back(std::move(e));
  return result;
}

bool SimCamera::ServeBulk(uint8_t* buffer, uint32_t length, Clock::time_point now, Clock::time_point* due,
                          UsbStatus* status, uint32_t* bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  State& s = *s_;
  *bytes = 0;
  if (s.removed) {
    *status = UsbStatus::NoDevice;
    return true;
  }
  if (s.faults & static_cast<unsigned>(Fault::ReadError)) {
    *status = UsbStatus::Error;
    return true;
  }
  if (!s.streaming || (s.faults & static_cast<unsigned>(Fault::Silence))) {
    *due = now + std::chrono::milliseconds(50);
    return false;
  }
  if (s.drawing) {
    // Another read is drawing the next frame.
    *due = now + std::chrono::milliseconds(1);
    return false;
  }
  const SensorState g = s.Geometry(productId_);
  if (!s.frameActive && !s.zlpPending) {
    if (now < s.nextFrame) {
      *due = s.nextFrame;
      return false;
    }
    if ((s.faults & static_cast<unsigned>(Fault::Removal)) && s.framesSent >= s.removeAfter) {
      s.removed = true;
      s.streaming = false;
      *status = UsbStatus::NoDevice;
      return true;
    }
    if (!s.FrameAllowed()) {
      s.nextFrame = now + std::chrono::milliseconds(10);
      *due = s.nextFrame;
      return false;
    }
    // The registers as they are now make the frame; it is drawn without the
    // camera's lock, so register writes meanwhile land at once and show in
    // the next frame.
    const FrameRecipe recipe = s.Recipe(g);
    s.drawing = true;
    lock.unlock();
    {
      std::lock_guard<std::mutex> draw(renderMutex_);
      render_->Render(recipe);
      lock.lock();
      s.frame.swap(render_->frame);
    }
    s.drawing = false;
    if (s.removed || !s.streaming) {
      // Stopped or gone while the frame was drawn: it is never sent.
      *due = now + std::chrono::milliseconds(1);
      return false;
    }
    s.frameActive = true;
    s.frameOffset = 0;
    s.packetIndex = 0;
    s.nextFrame = std::max(s.nextFrame + s.Period(g), now);
  }
  *status = UsbStatus::Ok;
  if (s.zlpPending) {
    // A frame that ended on a packet boundary is closed by a zero-length packet.
    s.zlpPending = false;
    return true;
  }
  const uint32_t packet = std::max<uint32_t>(1, g.packetBytes);
  const uint32_t left = static_cast<uint32_t>(s.frame.size()) - s.frameOffset;
  uint32_t n = std::min({packet, left, length});
  const bool shortRead = (s.faults & static_cast<unsigned>(Fault::ShortReads)) && s.packetIndex == 1 && n > 1;
  if (n) std::memcpy(buffer, s.frame.data() + s.frameOffset, shortRead ? n / 2 : n);
  *bytes = shortRead ? n / 2 : n;
  s.frameOffset += n;  // the rest of a short packet is lost
  ++s.packetIndex;
  if (s.frameOffset >= s.frame.size()) {
    s.frameActive = false;
    ++s.framesSent;
    if (!s.frame.empty() && s.frame.size() % packet == 0) s.zlpPending = true;
  }
  return true;
}

// ---------------------------------------------------------------------------

namespace {

class SimDevice final : public UsbDevice {
 public:
  explicit SimDevice(std::shared_ptr<SimCamera> cam) : cam_(std::move(cam)) { cam_->OnOpen(); }
  ~SimDevice() override {
    CancelReads();
    cam_->OnClose();
    cam_->ReleaseClaim();
  }

  UsbStatus Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                    uint16_t length, unsigned, uint32_t* transferred) override {
    return cam_->Control(requestType, request, value, index, data, length, transferred);
  }

  UsbStatus SubmitBulkRead(unsigned slot, uint8_t, uint8_t* buffer, uint32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot >= kSlots || slots_[slot].inFlight || slots_[slot].complete) return UsbStatus::Error;
    if (cam_->Removed()) return UsbStatus::NoDevice;
    slots_[slot] = Slot{buffer, length, true, false, UsbStatus::Ok, 0};
    order_.push_back(slot);
    return UsbStatus::Ok;
  }

  void CancelReads() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned slot : order_) {
      Slot& s = slots_[slot];
      s.inFlight = false;
      s.complete = true;
      s.status = UsbStatus::Cancelled;
      s.bytes = 0;
    }
    order_.clear();
  }

  void WaitEvents(unsigned timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Clock::time_point due = deadline;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!order_.empty()) {
          Slot& s = slots_[order_.front()];
          UsbStatus st = UsbStatus::Ok;
          uint32_t n = 0;
          Clock::time_point when = deadline;
          if (cam_->ServeBulk(s.buffer, s.length, Clock::now(), &when, &st, &n)) {
            s.inFlight = false;
            s.complete = true;
            s.status = st;
            s.bytes = n;
            order_.pop_front();
            return;
          }
          due = std::min(due, when);
        }
      }
      const auto now = Clock::now();
      if (now >= deadline) return;
      std::this_thread::sleep_until(std::min(due, deadline));
      if (Clock::now() >= deadline) return;
    }
  }

  bool IsComplete(unsigned slot) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot < kSlots && slots_[slot].complete;
  }

  bool TakeCompletion(unsigned slot, UsbStatus* status, uint32_t* bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot >= kSlots || !slots_[slot].complete) return false;
    slots_[slot].complete = false;
    if (status) *status = slots_[slot].status;
    if (bytes) *bytes = slots_[slot].bytes;
    return true;
  }

  UsbStatus ClearHalt(uint8_t) override { return cam_->Removed() ? UsbStatus::NoDevice : UsbStatus::Ok; }
  bool IsPresent() override { return !cam_->Removed(); }

 private:
  struct Slot {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    bool inFlight = false;
    bool complete = false;
    UsbStatus status = UsbStatus::Ok;
    uint32_t bytes = 0;
  };
  std::shared_ptr<SimCamera> cam_;
  std::mutex mutex_;
  Slot slots_[kSlots];
  std::deque<unsigned> order_;
};

std::mutex g_mutex;
std::string g_text;
bool g_loaded = false;
std::vector<std::shared_ptr<SimCamera>> g_cameras;

}  // namespace

Scene SceneFromEnvironment() {
  const char* env = std::getenv("VEXOLAR_SIM_SCENE");
  if (env && std::strcmp(env, "coloured") == 0) return Scene::Coloured;
  if (env && std::strcmp(env, "neutral") == 0) return Scene::Neutral;
  return Scene::Chart;
}

double PanFromEnvironment() {
  const char* env = std::getenv("VEXOLAR_SIM_PAN");
  if (!env || !*env) return 0;
  char* end = nullptr;
  const double v = std::strtod(env, &end);
  return end && *end == '\0' && std::isfinite(v) && v > 0 ? v : 0;
}

std::vector<SimEntry> ParseSimEntries(const char* text) {
  std::vector<SimEntry> out;
  if (!text) return out;
  std::string t(text);
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t end = t.find(',', pos);
    if (end == std::string::npos) end = t.size();
    std::string item = t.substr(pos, end - pos);
    pos = end + 1;
    // Trim blanks; accept an optional 0x prefix; one to four hex digits.
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(item.begin());
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    SimEntry entry;
    const size_t colon = item.find(':');
    if (colon != std::string::npos) {
      const std::string scene = item.substr(colon + 1);
      item.erase(colon);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
      if (scene == "stars") entry.kind = SkyKind::Stars;
      else if (scene == "planet") entry.kind = SkyKind::Planet;
      else continue;
      entry.sky = true;
    }
    if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) item = item.substr(2);
    bool ok = !item.empty() && item.size() <= 4;
    unsigned v = 0;
    for (char c : item) {
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else {
        ok = false;
        break;
      }
      v = v * 16 + d;
    }
    if (!ok || v == 0) continue;
    entry.productId = static_cast<uint16_t>(v);
    out.push_back(entry);
  }
  return out;
}

std::vector<uint16_t> ParseSimList(const char* text) {
  std::vector<uint16_t> out;
  for (const SimEntry& e : ParseSimEntries(text)) out.push_back(e.productId);
  return out;
}

std::vector<std::shared_ptr<SimCamera>> Cameras() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const char* env = std::getenv("VEXOLAR_SIM");
  std::string text = env ? env : "";
  if (!g_loaded || text != g_text) {
    g_text = text;
    g_loaded = true;
    g_cameras.clear();
    for (const SimEntry& entry : ParseSimEntries(env)) {
      // The stand-alone guide device's id names no camera (sim_guide.h).
      if (entry.productId == 0x82CD) continue;
      auto camera = std::make_shared<SimCamera>(entry.productId);
      if (entry.sky) camera->SetScene(CameraSky(entry.kind));
      g_cameras.push_back(std::move(camera));
    }
  }
  return g_cameras;
}

void Reset() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = false;
    g_cameras.clear();
  }
  ResetGuide();
}

std::unique_ptr<UsbDevice> OpenDevice(const std::shared_ptr<SimCamera>& camera) {
  // A camera another program holds cannot be opened.
  if (!camera || camera->Removed() || camera->HasFault(Fault::Busy)) return nullptr;
  // One handle at a time, as the real interface claim allows: a camera held
  // by someone else is busy.
  if (!camera->TryClaim()) return nullptr;
  return std::make_unique<SimDevice>(camera);
}

uint32_t FrameNumberOf(const uint8_t* frame, bool) {
  return static_cast<uint32_t>(frame[0]) | static_cast<uint32_t>(frame[1]) << 8 |
         static_cast<uint32_t>(frame[2]) << 16 | static_cast<uint32_t>(frame[3]) << 24;
}

}  // namespace sim
