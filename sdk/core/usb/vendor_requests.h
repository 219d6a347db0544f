#pragma once
// The vendor control requests of the cameras: codes, fixed values and the
// mask word of the masked register requests. Shared by the transport and
// the simulated camera.
#include <cstdint>

enum : uint8_t {
  kReqStreamControl = 0x01,    // out, wValue = stream code, wIndex 0x000F
  kReqRegisterRead = 0x0A,     // in 2: FPGA register read (masked); out: VarnA clock select
  kReqRegisterWrite = 0x0B,    // in 1: FPGA / Sony / FX2 sensor register write (masked)
  kReqFpgaObscure = 0x0D,      // in 1: FPGA register write (masked)
  kReqVarnARead = 0x12,        // VarnA sensor register read code
  kReqVarnAWrite = 0x13,       // VarnA sensor register write code
  kReqSelfCheck = 0x16,        // in 2: open handshake, wValue = requestMask in clear
  kReqEndOfStream = 0x17,      // in 2: end-of-stream query at stop
  kReqFwVersion = 0x1E,        // in 16
  kReqHwVersion = 0x1F,        // in 16
  kReqParameterBlob = 0x20,    // in: 4 (length), then pieces of up to 4096
  kReqSonyI2CWrite = 0x26,     // in 1 (masked)
  kReqSonyI2CRead = 0x27,      // in 2: value, status
  kReqDmaClear = 0x2A,         // in 1
  kReqST4State = 0x81,         // in 1
  kReqST4GuideBase = 0x82,     // out: 0x82 + direction (0 N, 1 S, 2 E, 3 W, 4 stop)
  kReqLutUpload = 0xD9,        // out 2048
  kReqUartRead = 0xEB,         // in
  kReqUartWrite = 0xEC,        // out
  kReqLedState = 0xED,         // out
  kReqEepromWrite = 0xEE,      // out
  kReqEepromRead = 0xEF,       // in
};

// Fixed wValue/wIndex values.
constexpr uint16_t kStreamControlIndex = 0x000F;
constexpr uint16_t kSonyBitdepthRegister = 0x0200;
constexpr uint16_t kSonyModeRegister = 0x2000;
constexpr uint16_t kSonySpiRegisterFlag = 0x1000;
constexpr uint8_t kWriteAck = 8;  // answer byte of a register write that was done

// Stream codes of kReqStreamControl.
constexpr uint8_t kStreamStop = 0;
constexpr uint8_t kStreamInit = 1;
constexpr uint8_t kStreamStart = 3;

// The parameter blob: at most this many bytes, read in pieces of this size.
constexpr uint32_t kParameterBlobMax = 8192;
constexpr uint32_t kParameterBlobChunk = 4096;

// Control transfer time-out.
constexpr unsigned kControlTimeoutMs = 1000;

// The mask word derived from the transport's requestMask: masked requests
// send wValue ^ word and wIndex ^ word, and the register read sends the word
// itself as wValue. The firmware applies the same derivation.
constexpr uint16_t DeriveMaskWord(uint16_t requestMask) {
  uint16_t x = static_cast<uint16_t>(requestMask ^ 0x5A3Cu);
  x = static_cast<uint16_t>((x << 5) | (x >> 11));
  return static_cast<uint16_t>(x * 0x9E37u + 0x2B1Du);
}
