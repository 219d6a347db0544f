/*
 * Turns register writes back into the settings they stand for, and computes the measurements the
 * on-camera processor would append. Nothing is kept between calls: the caller owns the register
 * maps, the frame and the tone table, which chunk uploads change in place. Register lookups fall
 * back to a default, so a camera that has not been programmed still yields a usable view.
 * Rectangles decoded from registers go on to the trailer, which sums a mosaic frame channel by
 * channel.
 */
#include "sdk/core/usb/sim/sim_fpga.h"

#include <algorithm>
#include <cmath>

namespace sim::fpga {

uint16_t Get(const RegisterMap& regs, uint16_t reg, uint16_t fallback) {
  auto it = regs.find(reg);
  return it == regs.end() ? fallback : it->second;
}

uint16_t Get(const SensorMap& regs, uint16_t reg, uint16_t fallback) {
  auto it = regs.find(reg);
  return it == regs.end() ? fallback : it->second;
}

DuskoView Dusko(const SensorMap& sensor, const RegisterMap& fpga) {
  DuskoView v;
  v.width = std::clamp<uint32_t>(Get(fpga, 0x8200, 1920), 1, 1920);
  v.height = std::clamp<uint32_t>(Get(fpga, 0x8400, 1080), 1, 1080);
  v.sample16 = Get(fpga, 0x0200) != 0;
  // The floor of 1 keeps the line time above zero, since it is a divisor below.
  const double lineUs = std::max<uint16_t>(1, Get(fpga, 0x8000, 3400)) / 66.5;
  const uint32_t shutter = Get(sensor, 0x3020) | Get(sensor, 0x3021) << 8 | (Get(sensor, 0x3022) & 1) << 16;
  const uint32_t frameLength = static_cast<uint32_t>(Get(fpga, 0x4000)) << 16 | Get(fpga, 0x5000);
  const uint32_t H = v.height;
  // The inverse of the model's exposure programming: a long exposure sets
  // the shortest shutter and stretches the frame, a short one keeps the
  // frame and moves the shutter.
  double lines;
  // With neither register set, the exposure comes out at 10000 us whatever the line time.
  if (shutter == 0 && frameLength == 0)
    lines = 10000 / lineUs;
  else if (shutter <= 7 && frameLength > H + 45)
    lines = frameLength - 8.0;
  else
    lines = std::max<double>(1.0, static_cast<double>(H) + 44.0 - shutter);
  v.exposureUs = lines * lineUs;
  v.frameUs = std::max<double>(frameLength ? frameLength : H + 45, lines) * lineUs;
  v.gain = std::pow(10.0, Get(sensor, 0x3014) * 0.3 / 20.0);
  return v;
}

namespace {

Rect RectFrom(const RegisterMap& fpga, const uint16_t regs[4]) {
  return Rect{Get(fpga, regs[0]) * 4u, Get(fpga, regs[1]), Get(fpga, regs[2]) * 4u, Get(fpga, regs[3])};
}

// 0 red, 1 green, 2 blue at a site of a mosaic of the given phase (rows as
// sent; the phase's letters name the 2 x 2 cell column by column).
int SiteAt(int phase, uint32_t row, uint32_t x) {
  static const char* kCells[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};
  // Column parity picks the letter pair and row parity the letter within it: phase 0 at row 0, x 1
  // reads index 2, red.
  const char c = kCells[phase & 3][(x & 1) * 2 + (row & 1)];
  return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

void PutInt64(uint8_t* out, int64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

void Sums(const uint8_t* frame, uint32_t width, uint32_t height, int phase, uint32_t sensorBits, const Rect& r,
          uint8_t* out) {
  double sum[3] = {0, 0, 0};
  uint64_t count[3] = {0, 0, 0};
  // Only the part inside the frame is read, yet the mean is scaled by the full rectangle's area.
  const uint32_t x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
  for (uint32_t row = r.y; row < y1; ++row) {
    for (uint32_t x = r.x; x < x1; ++x) {
      const int k = SiteAt(phase, row, x);
      sum[k] += frame[static_cast<size_t>(row) * width + x];
      ++count[k];
    }
  }
  const double area = static_cast<double>(r.w) * r.h;
  const double scale = std::ldexp(1.0, static_cast<int>(sensorBits) - 8);
  for (int k = 0; k < 3; ++k) {
    const double mean = count[k] ? sum[k] / count[k] : 0.0;
    // At 14 bits the scale is 64, so a mean of 100 over 16 x 10 pixels stores 1024000.
    PutInt64(out + 8 * k, static_cast<int64_t>(mean * scale * area));
  }
}

}  // namespace

Rect AwbRect(const RegisterMap& fpga) {
  static const uint16_t kRegs[4] = {0x3200, 0x3400, 0x3600, 0x3800};
  return RectFrom(fpga, kRegs);
}

Rect AeRect(const RegisterMap& fpga) {
  static const uint16_t kRegs[4] = {0x7200, 0x7400, 0x7600, 0x7800};
  return RectFrom(fpga, kRegs);
}

void Trailer(const uint8_t* frame, uint32_t width, uint32_t height, int phase, uint32_t sensorBits, const Rect& ae,
             const Rect& awb, uint8_t out[kProcessorTrailerBytes]) {
  Sums(frame, width, height, phase, sensorBits, ae, out);
  Sums(frame, width, height, phase, sensorBits, awb, out + 24);
}

void StoreLutChunk(std::vector<uint16_t>& table, uint16_t index, const std::vector<uint8_t>& data) {
  if (index < 0x2200) return;
  // Each index step spans two entries: 0x2400 starts at entry 1024. Lower indices were rejected
  // above because the difference would turn negative.
  const size_t first = static_cast<size_t>(index - 0x2200) * 2;
  const size_t n = data.size() / 2;
  // The table only grows, and gaps left by chunks arriving out of order read as zero.
  if (table.size() < first + n) table.resize(first + n, 0);
  for (size_t i = 0; i < n; ++i) table[first + i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
}

}  // namespace sim::fpga
