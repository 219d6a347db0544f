/*
 * Turns a gain in percent and an exposure time into the codes and row counts the three sensors'
 * registers take. Each gain function scales the percentage by its code for 100 % and maps the
 * result piecewise; each exposure function clamps the time, then divides it by a row time chosen
 * by speed and, for VarnB and VarnC, by mode and window. No state is kept, so callers must pass
 * current timing and recompute the rows when it changes.
 */
#include "sdk/core/models/fx2_sensor.h"

#include <algorithm>

#include "platform/win/win_types.h"

namespace fx2 {

namespace {

uint16_t Rows(int64_t rows) { return static_cast<uint16_t>(std::clamp<int64_t>(rows, 0, 0xFFFF)); }

// MulDiv rounds to nearest and returns -1 on overflow, which Rows turns into 0.
int32_t Mul(uint32_t us, int32_t num, int32_t den) { return den > 0 ? MulDiv(static_cast<int32_t>(us), num, den) : 0; }

}  // namespace

// 500 % gives 500 * 44 / 100 = 220 in the outer registers, coded as 220 / 2 + 128 = 238.
std::array<uint16_t, 4> VarnAGainRegisters(uint32_t v) {
  auto g = [](uint32_t c) -> uint16_t {
    if (c >= 1 && c <= 127) return static_cast<uint16_t>(c);
    if (c >= 128 && c <= 255) return static_cast<uint16_t>(c / 2 + 128);
    if (c >= 256 && c <= 511) return static_cast<uint16_t>(c / 4 + 384);
    return 44;
  };
  v = std::min<uint32_t>(v, 100000);
  return {g(v * 44 / 100), g(static_cast<uint32_t>(v * 1.41) * 44 / 100), g(static_cast<uint32_t>(v * 1.38) * 44 / 100),
          g(v * 44 / 100)};
}

std::array<uint16_t, 4> VarnBGainRegisters(uint32_t v) {
  v = std::min<uint32_t>(v, 100000);
  const uint32_t c = v * 15 / 100;
  uint16_t code = 15;
  if (c >= 1 && c <= 63) code = static_cast<uint16_t>(c);
  else if (c >= 64 && c <= 127) code = static_cast<uint16_t>(c / 2 + 64);
  const uint16_t r = static_cast<uint16_t>(code + 0x100);
  return {r, r, r, r};
}

std::array<uint16_t, 4> VarnCGainRegisters(uint32_t v) {
  auto g = [](uint32_t c) -> uint16_t {
    if (c >= 8 && c <= 63) return static_cast<uint16_t>(c + 0x100);
    if (c >= 64 && c <= 119) return static_cast<uint16_t>(c / 2 + 64 + 0x100);
    return 12 + 0x100;
  };
  v = std::min<uint32_t>(v, 100000);
  return {g(v * 12 / 100), g(static_cast<uint32_t>(v * 1.41) * 12 / 100), g(static_cast<uint32_t>(v * 1.42) * 12 / 100),
          g(v * 12 / 100)};
}

uint16_t VarnAExposureRows(uint32_t us, uint32_t speed) {
  us = std::clamp<uint32_t>(us, 140, 2000000);
  return Rows(Mul(us, 24, speed == 1 ? 1676 : 3352));
}

uint16_t VarnBExposureRows(uint32_t us, uint32_t speed, uint32_t mode, uint32_t width, uint32_t hblank) {
  us = std::clamp<uint32_t>(us, 244, 2000000);
  static const int32_t d0[3] = {647, 1305, 1947}, k[3] = {369, 695, 1013};
  mode = std::min<uint32_t>(mode, 2);
  // The floor d0 holds for narrow windows, where the row time stops shrinking with the width.
  const int32_t D = std::max<int32_t>(d0[mode], static_cast<int32_t>(width + hblank) + k[mode]);
  if (speed == 0) return Rows(Mul(us, 48, 4 * D));
  if (speed <= 2) return Rows(Mul(us, 48, 2 * D));
  return Rows(Mul(us, 48, D));
}

VarnCClock VarnCPll(uint32_t speed, uint32_t mode) {
  static const uint16_t m[7][3] = {{24, 28, 28}, {28, 30, 30}, {16, 20, 22}, {18, 22, 24},
                                   {21, 24, 26}, {24, 28, 30}, {20, 28, 30}};
  static const uint16_t p[7] = {24, 24, 12, 12, 12, 12, 8};
  mode = std::min<uint32_t>(mode, 2);
  if (speed > 6) return {16, 4};
  return {m[speed][mode], p[speed]};
}

uint16_t VarnCExposureRows(uint32_t us, uint32_t speed, uint32_t mode, uint32_t width, uint32_t hblank) {
  us = std::clamp<uint32_t>(us, 294, 2000000);
  // Each entry equals 24 * M / (2P) from VarnCPll, so both tables must change together: mode 1,
  // speed 6 is 24 * 28 / 16 = 42.
  static const int32_t c[3][7] = {{12, 14, 16, 18, 21, 24, 30}, {14, 15, 20, 22, 24, 28, 42}, {14, 15, 22, 24, 26, 30, 45}};
  mode = std::min<uint32_t>(mode, 2);
  int32_t C;
  if (speed <= 6) {
    C = c[mode][speed];
  } else {
    const VarnCClock k = VarnCPll(speed, mode);
    C = 24 * k.m / (2 * k.p);
  }
  return Rows(Mul(us, C, static_cast<int32_t>(width + 2 * hblank)));
}

}  // namespace fx2
