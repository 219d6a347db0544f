// The requests that programme a camera's on-camera image processor: white
// balance, colour matrix, tone table and the two measurement rectangles.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sdk/core/usb/ezusb.h"

namespace {

// Processor registers.
constexpr uint16_t kRegWbOn = 0xFC00;
constexpr uint16_t kRegMatrixOn = 0xF800;
constexpr uint16_t kRegWbGain[3] = {0xD400, 0xD600, 0xD800};
constexpr uint16_t kRegMatrix0 = 0x6000;  // + 0x200 per coefficient, row by row
constexpr uint16_t kRegAwbRect[4] = {0x3200, 0x3400, 0x3600, 0x3800};
constexpr uint16_t kRegAeRect[4] = {0x7200, 0x7400, 0x7600, 0x7800};
constexpr uint16_t kLutIndexBase = 0x2200;
constexpr uint32_t kLutChunk = 1024;  // entries per upload request

HRESULT Result(bool ok) { return ok ? S_OK : E_FAIL; }

// A gain as the 16-bit register takes it: a gain beyond the register's
// range is held at its end instead of wrapping into a small one.
uint16_t GainWord(int32_t g) { return static_cast<uint16_t>(std::clamp<int32_t>(g, 0, 0xFFFF)); }

// A coefficient in units of 1/1023 as a 16-bit two's-complement value; one
// beyond the 16-bit range is held at the range's end (wrapping would flip
// its sign), and a value that is not a number sends 0.
uint16_t CoefficientWord(double c) {
  if (!std::isfinite(c)) return 0;
  const double v = std::clamp(std::trunc(c * 1023.0), -32768.0, 32767.0);
  return static_cast<uint16_t>(static_cast<int16_t>(v));
}

}  // namespace

HRESULT CEzusb::IspEnWB(uint32_t on) {
  UsbDebugPrintf("vexolar: IspEnWB = %s\n", (on & 0xFF) ? "true" : "false");
  return Result(bFX2WriteFPGAV2(kRegWbOn, static_cast<uint16_t>(on & 0xFF)));
}

HRESULT CEzusb::IspSetWB(const int32_t gains[3]) {
  if (!gains) return E_POINTER;
  UsbDebugPrintf("vexolar: IspSetWB = %d, %d, %d\n", gains[0], gains[1], gains[2]);
  bool ok = true;
  for (int i = 0; i < 3; ++i) ok = bFX2WriteFPGAV2(kRegWbGain[i], GainWord(gains[i]));
  return Result(ok);
}

HRESULT CEzusb::IspEnMatrix(uint32_t on) {
  UsbDebugPrintf("vexolar: IspEnMatrix = %s\n", (on & 0xFF) ? "true" : "false");
  return Result(bFX2WriteFPGAV2(kRegMatrixOn, static_cast<uint16_t>(on & 0xFF)));
}

HRESULT CEzusb::IspSetMatrix(const double matrix[9]) {
  if (!matrix) return E_POINTER;
  UsbDebugPrintf("vexolar: IspSetMatrix = %f, %f, %f, %f, %f, %f, %f, %f, %f\n", matrix[0], matrix[1], matrix[2],
                 matrix[3], matrix[4], matrix[5], matrix[6], matrix[7], matrix[8]);
  bool ok = true;
  for (int i = 0; i < 9; ++i)
    ok = bFX2WriteFPGAV2(static_cast<uint16_t>(kRegMatrix0 + 0x200 * i), CoefficientWord(matrix[i]));
  return Result(ok);
}

HRESULT CEzusb::IspSetAWBRect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) {
  UsbDebugPrintf("vexolar: IspSetAWBRect = %hu, %hu, %hu, %hu\n", x, w, y, h);
  // x and width go in units of 4 pixels.
  bFX2WriteFPGAV2(kRegAwbRect[0], static_cast<uint16_t>(x >> 2));
  bFX2WriteFPGAV2(kRegAwbRect[1], y);
  bFX2WriteFPGAV2(kRegAwbRect[2], static_cast<uint16_t>(w >> 2));
  return Result(bFX2WriteFPGAV2(kRegAwbRect[3], h));
}

HRESULT CEzusb::IspSetAERect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) {
  UsbDebugPrintf("vexolar: IspSetAERect = %hu, %hu, %hu, %hu\n", x, w, y, h);
  bFX2WriteFPGAV2(kRegAeRect[0], static_cast<uint16_t>(x >> 2));
  bFX2WriteFPGAV2(kRegAeRect[1], y);
  bFX2WriteFPGAV2(kRegAeRect[2], static_cast<uint16_t>(w >> 2));
  return Result(bFX2WriteFPGAV2(kRegAeRect[3], h));
}

HRESULT CEzusb::IspSetLut(const uint16_t* table, uint32_t bits) {
  if (!table) return E_POINTER;
  // Every upload is a whole chunk of 1024 entries; the index field holds
  // tables up to 2^16 entries.
  if (bits < 10 || bits > 16) return E_INVALIDARG;
  const uint32_t entries = 1u << bits;
  std::vector<uint8_t> chunk(kLutChunk * 2);
  for (uint32_t k = 0; k < entries; k += kLutChunk) {
    for (uint32_t i = 0; i < kLutChunk; ++i) {
      // Little-endian entries, whatever the host.
      chunk[2 * i] = static_cast<uint8_t>(table[k + i] & 0xFF);
      chunk[2 * i + 1] = static_cast<uint8_t>(table[k + i] >> 8);
    }
    // A failed chunk is not retried: the next table replaces it anyway.
    SimpleOut(kReqLutUpload, 0, static_cast<uint16_t>(kLutIndexBase + k / 2), chunk.data(),
              static_cast<uint32_t>(chunk.size()), nullptr);
  }
  return S_OK;
}
