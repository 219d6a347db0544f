#pragma once
// Sensor arithmetic of the FX2 models (VarnA, VarnB, VarnC): gain codes and
// exposure rows as the sensors take them. Exposure times are clamped to the
// model's range here, and gains outside a code function's pieces fall back to
// the model's floor code, so no value from outside reaches a register
// unchecked.
#include <array>
#include <cstdint>

namespace fx2 {

// Gain registers 2B, 2C, 2D, 2E for a gain in percent.
std::array<uint16_t, 4> VarnAGainRegisters(uint32_t percent);
std::array<uint16_t, 4> VarnBGainRegisters(uint32_t percent);
std::array<uint16_t, 4> VarnCGainRegisters(uint32_t percent);

// Register 09 (rows) for an exposure time in microseconds.
uint16_t VarnAExposureRows(uint32_t us, uint32_t speed);
// mode 0..2, width = window width, hblank = register 05.
uint16_t VarnBExposureRows(uint32_t us, uint32_t speed, uint32_t mode, uint32_t width, uint32_t hblank);
uint16_t VarnCExposureRows(uint32_t us, uint32_t speed, uint32_t mode, uint32_t width, uint32_t hblank);

// VarnC PLL: M by mode and P by speed; C = 24 * M / (2P).
struct VarnCClock {
  uint16_t m, p;
};
VarnCClock VarnCPll(uint32_t speed, uint32_t mode);

}  // namespace fx2
