#pragma once
// What the simulated cameras with an FPGA behind the bridge derive from
// their registers: DuskoA's window, depth, exposure and gain, and the
// on-camera image processor of the processor test model (its tone table
// and the 48-byte trailer of channel sums it appends to every frame).
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

// Product ids of the simulated cameras that only tests open (no model table
// entry lists them): the processor test model sends 8-bit frames of a
// 14-bit sensor with the processor's trailer.
constexpr uint16_t kProcessorTestPid = 0x40F0;
constexpr uint32_t kProcessorTestWidth = 640;
constexpr uint32_t kProcessorTestHeight = 480;
constexpr uint32_t kProcessorTestSensorBits = 14;
// Registers the processor test model's device writes its exposure (in
// units of 100 us) and gain (percent) to.
constexpr uint16_t kProcessorTestExposureReg = 0x0900;
constexpr uint16_t kProcessorTestGainReg = 0x0902;
constexpr uint32_t kProcessorTrailerBytes = 48;

namespace fpga {

using RegisterMap = std::map<uint16_t, uint16_t>;
using SensorMap = std::map<uint32_t, uint16_t>;  // register (with page above bit 16)

uint16_t Get(const RegisterMap& regs, uint16_t reg, uint16_t fallback = 0);
uint16_t Get(const SensorMap& regs, uint16_t reg, uint16_t fallback = 0);

// DuskoA as its registers programme it.
struct DuskoView {
  uint32_t width = 1920, height = 1080;
  bool sample16 = false;
  double exposureUs = 10000;  // from shutter, frame length and line length
  double frameUs = 10000;     // frame length times the line time
  double gain = 1;            // factor from register 3014 (0.3 dB steps)
};
DuskoView Dusko(const SensorMap& sensor, const RegisterMap& fpga);

// The processor's measurement rectangle from its four registers (x and
// width in units of 4 pixels), in raw rows as sent.
struct Rect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};
Rect AwbRect(const RegisterMap& fpga);
Rect AeRect(const RegisterMap& fpga);

// The trailer: red, green and blue sums of the AE rectangle, then of the
// AWB rectangle, each a little-endian int64 = the channel's mean over the
// rectangle at the sensor's depth times the rectangle's area. `phase` is
// the mosaic's Bayer phase (0 GBRG, 1 RGGB, 2 BGGR, 3 GRBG).
void Trailer(const uint8_t* frame, uint32_t width, uint32_t height, int phase, uint32_t sensorBits, const Rect& ae,
             const Rect& awb, uint8_t out[kProcessorTrailerBytes]);

// Stores one uploaded chunk of the tone table (2048 bytes at wIndex).
void StoreLutChunk(std::vector<uint16_t>& table, uint16_t index, const std::vector<uint8_t>& data);

}  // namespace fpga
}  // namespace sim
