// The named vendor requests of CEzusb.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "sdk/core/usb/ezusb.h"

namespace {

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Type 2 with recipient 0 is a vendor request addressed to the device itself, in the terms of the
// USB setup packet.
UsbControlRequest MakeRequest(bool in, uint8_t request, uint16_t value, uint16_t index) {
  UsbControlRequest r;
  r.direction = in ? 1 : 0;
  r.type = 2;
  r.recipient = 0;
  r.request = request;
  r.value = value;
  r.index = index;
  return r;
}

// HRESULT_FROM_WIN32 of a transfer failure (ERROR_GEN_FAILURE = 31).
int32_t TransferFailureCode() { return static_cast<int32_t>(0x80070000u | 31u); }

}  // namespace

bool CEzusb::SimpleIn(uint8_t request, uint16_t value, uint16_t index, void* data, uint32_t length,
                      uint32_t* returned) {
  return VendorOrClassRequest(MakeRequest(true, request, value, index), data, length, returned);
}

bool CEzusb::SimpleOut(uint8_t request, uint16_t value, uint16_t index, const void* data, uint32_t length,
                       uint32_t* returned) {
  // VendorOrClassRequest takes one non-const pointer for both directions, hence the cast.
  return VendorOrClassRequest(MakeRequest(false, request, value, index), const_cast<void*>(data), length,
                              returned);
}

// A register write is an in transfer: the data and the register travel in wValue and wIndex, and
// the one byte read back is the device's acknowledgement. Both words are XORed with the same mask
// word, so with word 0x1234 a value of 0x0001 goes out as 0x1235. Success needs the transfer, at
// least one byte and kWriteAck. The mode decides whether a closed device is caught first and
// whether a failed transfer is logged; a wrong acknowledgement is logged in every mode.
bool CEzusb::MaskedWrite(uint8_t request, uint16_t value, uint16_t index, const char* name, AckError mode) {
  if (mode == AckError::Closed && !IsOpen()) {
    UsbDebugPrintf("vexolar: %s error\n", name);
    return false;
  }
  const uint16_t word = MaskWord();
  uint8_t ack = 0;
  uint32_t n = 0;
  const bool ok = SimpleIn(request, static_cast<uint16_t>(value ^ word), static_cast<uint16_t>(index ^ word), &ack,
                           1, &n);
  if (!ok) {
    if (mode != AckError::Quiet) UsbDebugPrintf("vexolar: %s error\n", name);
    return false;
  }
  if (n < 1 || ack != kWriteAck) {
    UsbDebugPrintf("vexolar: %s error\n", name);
    return false;
  }
  return true;
}

// Polls until the device acknowledges requestMask, which is sent unmasked because the mask word is
// derived from it. The time limit is tested after a failed try, so there is at least one attempt,
// and the last one can start up to about 200 ms past the one-second limit.
bool CEzusb::bSelfCheck() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    uint8_t answer[2] = {0, 0};
    uint32_t n = 0;
    if (SimpleIn(kReqSelfCheck, requestMask, 0, answer, 2, &n) && n >= 1 && answer[0] == kWriteAck) {
      SleepMs(10);
      return true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000)) break;
    SleepMs(200);
  }
  UsbDebugPrintf("vexolar: %s error\n", "bSelfCheck");
  return false;
}

// The data goes in wValue and the register in wIndex, the reverse of this method's parameter
// order.
bool CEzusb::bFX2WriteFPGAV2(uint16_t reg, uint16_t data) {
  return MaskedWrite(kReqRegisterWrite, data, reg, "bFX2WriteFPGAV2", AckError::Quiet);
}

bool CEzusb::bFX2WriteSonyBitdepth(uint16_t flag) {
  return MaskedWrite(kReqRegisterWrite, flag, kSonyBitdepthRegister, "bFX2WriteSonyBitdepth", AckError::Quiet);
}

bool CEzusb::bFX2WriteSonyMode(uint16_t mode) {
  return MaskedWrite(kReqRegisterWrite, mode, kSonyModeRegister, "bFX2WriteSonyMode", AckError::Quiet);
}

bool CEzusb::bFX3WriteSonySPI(uint16_t reg, uint8_t data) {
  // The register is split: its low byte sits above the data, its high byte goes into the index
  // beside the flag. Register 0x0312 with data 0x5A gives value 0x125A and index 0x1003, before
  // masking. The high byte is at most 0xFF, so it cannot disturb the flag bit.
  const uint16_t value = static_cast<uint16_t>(((reg & 0xFF) << 8) | data);
  const uint16_t index = static_cast<uint16_t>(kSonySpiRegisterFlag | (reg >> 8));
  return MaskedWrite(kReqRegisterWrite, value, index, "bFX3WriteSonySPI", AckError::Closed);
}

bool CEzusb::bFX3WriteSonyI2C(uint16_t reg, uint8_t data) {
  return MaskedWrite(kReqSonyI2CWrite, data, reg, "bFX3WriteSonyI2C", AckError::Quiet);
}

bool CEzusb::bFX3ReadSonyI2C(uint16_t reg, uint8_t* value) {
  uint8_t answer[2] = {0, 0};
  uint32_t n = 0;
  if (!SimpleIn(kReqSonyI2CRead, 0, reg, answer, 2, &n) || n < 1) return false;
  if (value) *value = answer[0];
  // The status byte only affects the log: once one byte has arrived, the value is delivered and
  // the call succeeds.
  if (n < 2 || answer[1] != kWriteAck) UsbDebugPrintf("vexolar: %s error\n", "bFX3ReadSonyI2C");
  return true;
}

bool CEzusb::bFX2WriteSensor(uint16_t reg, uint16_t data) {
  return MaskedWrite(SensorWriteRequest(), data, reg, "bFX2WriteSensor", AckError::Quiet);
}

bool CEzusb::bFX2WriteFPGAObscure(uint16_t reg, uint16_t data) {
  return MaskedWrite(kReqFpgaObscure, data, reg, "bFX2WriteFPGAObscure", AckError::Always);
}

bool CEzusb::bFX3DMAClear() {
  if (!IsOpen()) {
    UsbDebugPrintf("vexolar: %s error\n", "bFX3DMAClear");
    return false;
  }
  // Sent directly rather than through MaskedWrite, which would turn the two zeros into the mask
  // word.
  uint8_t ack = 0;
  uint32_t n = 0;
  if (!SimpleIn(kReqDmaClear, 0, 0, &ack, 1, &n) || n < 1 || ack != kWriteAck) {
    UsbDebugPrintf("vexolar: %s error\n", "bFX3DMAClear");
    return false;
  }
  return true;
}

bool CEzusb::ReadFpgaRegister(uint16_t reg, uint16_t* value) {
  const uint16_t word = MaskWord();
  uint8_t answer[2] = {0, 0};
  uint32_t n = 0;
  // The register is read twice and the first answer is thrown away; only the second, 1 ms later,
  // is used, and both transfers must succeed.
  if (!SimpleIn(kReqRegisterRead, word, static_cast<uint16_t>(reg ^ word), answer, 2, &n)) return false;
  SleepMs(1);
  answer[0] = answer[1] = 0;
  if (!SimpleIn(kReqRegisterRead, word, static_cast<uint16_t>(reg ^ word), answer, 2, &n) || n < 2) return false;
  // High byte first: 0x12, 0x34 is 0x1234. On failure the caller's value stays untouched.
  if (value) *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  return true;
}

bool CEzusb::ReadSensorRegister(uint16_t reg, uint16_t* value) {
  uint8_t answer[3] = {0, 0, 0};
  uint32_t n = 0;
  // Three bytes are requested but two are enough, as the third is not used. The register goes out
  // unmasked.
  if (!SimpleIn(SensorReadRequest(), 0, reg, answer, 3, &n) || n < 2) return false;
  if (value) *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  return true;
}

bool CEzusb::SelectSensorClock(uint16_t index) {
  return SimpleOut(kReqRegisterRead, 0, index, nullptr, 0, nullptr);
}

bool CEzusb::SetStreamControl(uint8_t code) {
  return SimpleOut(kReqStreamControl, code, kStreamControlIndex, nullptr, 0, nullptr);
}

bool CEzusb::QueryEndOfStream() {
  uint8_t answer[2];
  uint32_t n = 0;
  // The answer is discarded; the result tells only whether the transfer went through.
  return SimpleIn(kReqEndOfStream, 0, 0, answer, 2, &n);
}

// The buffer must hold 16 bytes. It is left unchanged when the transfer fails or returns nothing.
HRESULT CEzusb::ReadVersionText(uint8_t request, char* buffer16) {
  if (!buffer16) return E_POINTER;
  uint8_t answer[16] = {};
  uint32_t n = 0;
  if (!SimpleIn(request, 0, 0, answer, 16, &n) || n == 0) return E_FAIL;
  if (n > 16) n = 16;
  std::memcpy(buffer16, answer, n);
  // Text from the device is always terminated: a full 16-byte answer gives
  // up its last byte for the NUL.
  buffer16[n < 16 ? n : 15] = '\0';
  return S_OK;
}

HRESULT CEzusb::ReadFwVersionText(char* buffer16) { return ReadVersionText(kReqFwVersion, buffer16); }
HRESULT CEzusb::ReadHwVersionText(char* buffer16) { return ReadVersionText(kReqHwVersion, buffer16); }

// The destination must hold kParameterBlobMax bytes, since all of it is cleared first. Returns the
// bytes read, including up to 32 beyond the length the device reports, or 0 on failure.
uint32_t CEzusb::ReadParameterBlob(uint8_t* dest) {
  if (!dest) return 0;
  std::memset(dest, 0, kParameterBlobMax);
  uint8_t head[4] = {};
  uint32_t n = 0;
  if (!SimpleIn(kReqParameterBlob, 0, 0, head, 4, &n) || n != 4) return 0;
  // The length comes from the device: bounded before use, sums in 64 bits.
  const uint64_t length = static_cast<uint64_t>(head[0]) | static_cast<uint64_t>(head[1]) << 8 |
                          static_cast<uint64_t>(head[2]) << 16 | static_cast<uint64_t>(head[3]) << 24;
  if (length < 1 || length > kParameterBlobMax) return 0;
  // A length of 5000 gives 5032 bytes, read as 4096 and 936; a length of 8180 is capped at 8192.
  // Offsets therefore stay at 0 or 4096 and fit wValue.
  const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(length + 32, kParameterBlobMax));
  uint32_t offset = 0;
  while (offset < total) {
    const uint32_t chunk = std::min<uint32_t>(total - offset, kParameterBlobChunk);
    uint32_t got = 0;
    // A chunk that comes back short fails the read: the blob would have a
    // hole of zeros in it otherwise.
    if (!SimpleIn(kReqParameterBlob, static_cast<uint16_t>(offset), 0, dest + offset, chunk, &got) ||
        got != chunk) {
      std::memset(dest, 0, kParameterBlobMax);
      return 0;
    }
    offset += chunk;
  }
  return total;
}

// Returns the byte count, or a negative HRESULT on failure, so callers must test the sign. Lengths
// above 0xFFFF are cut to it, so a longer read comes back short.
int32_t CEzusb::ReadEeprom(uint16_t address, uint8_t* buffer, uint32_t length) {
  uint32_t n = 0;
  if (!buffer && length) return static_cast<int32_t>(E_POINTER);
  if (length > 0xFFFF) length = 0xFFFF;
  if (!SimpleIn(kReqEepromRead, address, 0, buffer, length, &n)) return TransferFailureCode();
  return static_cast<int32_t>(n);
}

int32_t CEzusb::WriteEeprom(uint16_t address, const uint8_t* buffer, uint32_t length) {
  uint32_t n = 0;
  if (!buffer && length) return static_cast<int32_t>(E_POINTER);
  if (length > 0xFFFF) length = 0xFFFF;
  if (!SimpleOut(kReqEepromWrite, address, 0, buffer, length, &n)) return TransferFailureCode();
  return static_cast<int32_t>(n);
}

int32_t CEzusb::ReadUart(uint8_t* buffer, uint32_t length) {
  uint32_t n = 0;
  // Keeps the low 16 bits where the EEPROM calls cap: 0x10005 asks for 5 bytes. It precedes the
  // null check, so a null buffer passes when the result is 0.
  length &= 0xFFFF;
  if (!buffer && length) return static_cast<int32_t>(E_POINTER);
  if (!SimpleIn(kReqUartRead, 0, 0, buffer, length, &n)) return TransferFailureCode();
  return static_cast<int32_t>(n);
}

int32_t CEzusb::WriteUart(const uint8_t* buffer, uint32_t length) {
  uint32_t n = 0;
  length &= 0xFFFF;
  if (!buffer && length) return static_cast<int32_t>(E_POINTER);
  if (!SimpleOut(kReqUartWrite, 0, 0, buffer, length, &n)) return TransferFailureCode();
  return static_cast<int32_t>(n);
}

HRESULT CEzusb::ST4Guide(uint32_t direction, uint32_t durationMs) {
  if (direction > 4) return E_INVALIDARG;
  // The request carries 30 ms units in 16 bits and a remainder: a longer
  // pulse is cut to the longest one, never wrapped into a short one.
  durationMs = std::min<uint32_t>(durationMs, 0xFFFFu * 30u + 29u);
  // 1000 ms becomes 33 units and a remainder of 10.
  const uint16_t value = static_cast<uint16_t>(durationMs / 30);
  const uint16_t index = static_cast<uint16_t>(durationMs % 30);
  return SimpleOut(static_cast<uint8_t>(kReqST4GuideBase + direction), value, index, nullptr, 0, nullptr) ? S_OK
                                                                                                            : E_FAIL;
}

int32_t CEzusb::ST4GuideState() {
  uint8_t state = 0;
  uint32_t n = 0;
  // A failed or empty transfer also reports 0, so callers cannot tell it from a zero state.
  return (SimpleIn(kReqST4State, 0, 0, &state, 1, &n) && n >= 1 && state != 0) ? 1 : 0;
}

HRESULT CEzusb::PutLedState(uint16_t led, uint16_t state, uint16_t period) {
  // LED 2 with state 1 gives 0x0201. The state must stay below 0x100, or the addition carries into
  // the LED byte.
  const uint16_t index = static_cast<uint16_t>((led << 8) + state);
  return SimpleOut(kReqLedState, period, index, nullptr, 0, nullptr) ? S_OK : E_FAIL;
}
