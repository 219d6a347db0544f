// What a camera sends back over USB: answers to vendor requests (register
// values, acknowledgements, version texts, the parameter blob, EEPROM and
// UART bytes) and the bulk packets a frame is assembled from. A camera that
// is broken, counterfeit or unplugged halfway may answer anything: short,
// long, failed or never. The transport must stay inside its buffers, give
// every caller no more than it asked for, and never wait for ever.
//
// The input is a script: each step picks a request or a frame grab, and
// every transfer takes its status, length and bytes from what follows. When
// the script runs out, every transfer fails.
#include <time.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/core/usb/ezusb.h"

namespace {

thread_local bool t_fuzzing = false;

struct Script {
  const uint8_t* p = nullptr;
  size_t left = 0;
  bool Empty() const { return left == 0; }
  uint8_t Byte() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
  void Fill(uint8_t* dst, size_t n) {
    const size_t take = n < left ? n : left;
    if (take) std::memcpy(dst, p, take);
    if (n > take) std::memset(dst + take, 0xA5, n - take);
    p += take;
    left -= take;
  }
};
Script g_script;

UsbStatus StatusFrom(uint8_t b) {
  switch (b % 16) {
    case 12: return UsbStatus::Timeout;
    case 13: return UsbStatus::Stall;
    case 14: return UsbStatus::Error;
    case 15: return UsbStatus::Overflow;
    default: return UsbStatus::Ok;
  }
}

class ScriptDevice : public UsbDevice {
 public:
  UsbStatus Control(uint8_t requestType, uint8_t, uint16_t, uint16_t, uint8_t* data, uint16_t length, unsigned,
                    uint32_t* transferred) override {
    if (transferred) *transferred = 0;
    if (g_script.Empty()) return UsbStatus::Error;
    const UsbStatus st = StatusFrom(g_script.Byte());
    if (st != UsbStatus::Ok) return st;
    uint32_t n = length;
    if (requestType & 0x80) {
      // As libusb: never more than the data stage asked for.
      n = g_script.Byte();
      if (n > length) n = length;
      if (n && !data) std::abort();  // a read into nothing
      g_script.Fill(data, n);
    }
    if (transferred) *transferred = n;
    return UsbStatus::Ok;
  }
  UsbStatus SubmitBulkRead(unsigned slot, uint8_t, uint8_t* buffer, uint32_t length) override {
    if (slot >= kSlots || slots_[slot].busy) std::abort();  // a slot reused while its read is in flight
    if (!g_script.Empty() && g_script.Byte() % 32 == 31) return UsbStatus::Error;
    slots_[slot] = Slot{true, false, buffer, length, UsbStatus::Ok, 0};
    return UsbStatus::Ok;
  }
  void CancelReads() override {
    for (Slot& s : slots_)
      if (s.busy && !s.done) Finish(s, UsbStatus::Cancelled, 0);
  }
  void WaitEvents(unsigned) override {
    // Time passes: a read still open completes (or not) by the script.
    for (Slot& s : slots_) Advance(s);
  }
  bool IsComplete(unsigned slot) override {
    if (slot >= kSlots) std::abort();
    Advance(slots_[slot]);
    return slots_[slot].busy && slots_[slot].done;
  }
  bool TakeCompletion(unsigned slot, UsbStatus* status, uint32_t* bytes) override {
    if (slot >= kSlots) std::abort();
    Slot& s = slots_[slot];
    Advance(s);
    if (!s.busy || !s.done) return false;
    *status = s.status;
    *bytes = s.bytes;
    s.busy = false;
    return true;
  }
  UsbStatus ClearHalt(uint8_t) override { return UsbStatus::Ok; }
  bool IsPresent() override { return g_script.Byte() % 8 != 7; }

 private:
  struct Slot {
    bool busy = false;
    bool done = false;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    UsbStatus status = UsbStatus::Ok;
    uint32_t bytes = 0;
  };
  void Finish(Slot& s, UsbStatus st, uint32_t bytes) {
    s.done = true;
    s.status = st;
    s.bytes = bytes;
  }
  void Advance(Slot& s) {
    if (!s.busy || s.done) return;
    if (g_script.Empty()) return Finish(s, UsbStatus::Timeout, 0);
    const uint8_t how = g_script.Byte();
    if (how % 8 == 7) return;  // not yet
    const UsbStatus st = StatusFrom(how >> 3);
    if (st != UsbStatus::Ok) return Finish(s, st, 0);
    // Mostly whole packets, sometimes any length up to the read's.
    uint32_t n = s.length;
    if (how & 0x80) {
      n = g_script.Word();
      if (n > s.length) n = s.length;
    }
    g_script.Fill(s.buffer, n);
    Finish(s, UsbStatus::Ok, n);
  }
  Slot slots_[kSlots];
};

}  // namespace

// The transport's view of the USB layer, answered by the script.
void UsbDebugPrintf(const char* fmt, ...) {
  // Formatted anyway: a format that does not fit its arguments shows here.
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
}
bool ParseCameraId(const std::string& id, unsigned* number, uint16_t* productId) {
  if (number) *number = 0;
  if (productId) *productId = 0x1234;
  return !id.empty();
}
std::unique_ptr<UsbDevice> OpenUsbCamera(const std::string&) { return std::make_unique<ScriptDevice>(); }

// The transport waits between retries and while a camera settles; on the
// fuzzing thread those waits are skipped (the script decides what happens
// meanwhile). libFuzzer's own threads still sleep.
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (t_fuzzing) return 0;
  return int(syscall(SYS_nanosleep, req, rem));
}
extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
  if (t_fuzzing) return 0;
  return int(syscall(SYS_clock_nanosleep, clock, flags, req, rem)) == 0 ? 0 : errno;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_script = Script{data, size};
  t_fuzzing = true;
  constexpr uint32_t kTransfer = 4096;
  CEzusb usb(kTransfer, 2, nullptr, "0-1234");
  if (!usb.Open()) std::abort();
  std::vector<uint8_t> frame;
  for (int step = 0; step < 64 && !g_script.Empty(); ++step) {
    switch (g_script.Byte() % 12) {
      case 0: {
        uint16_t v = 0;
        usb.ReadFpgaRegister(g_script.Word(), &v);
        break;
      }
      case 1: {
        uint16_t v = 0;
        usb.ReadSensorRegister(g_script.Word(), &v);
        break;
      }
      case 2: {
        uint8_t v = 0;
        usb.bFX3ReadSonyI2C(g_script.Word(), &v);
        break;
      }
      case 3: {
        char text[16 + 1];
        text[16] = 'X';
        if (usb.ReadFwVersionText(text) == S_OK && !std::memchr(text, '\0', 16)) std::abort();
        if (text[16] != 'X') std::abort();
        break;
      }
      case 4: {
        auto blob = std::make_unique<uint8_t[]>(kParameterBlobMax);
        const uint32_t n = usb.ReadParameterBlob(blob.get());
        if (n > kParameterBlobMax) std::abort();
        break;
      }
      case 5: {
        const uint32_t length = g_script.Word() % 600;
        std::vector<uint8_t> buffer(length);
        if (usb.ReadEeprom(0, buffer.data(), length) > int32_t(length)) std::abort();
        break;
      }
      case 6: {
        const uint32_t length = g_script.Word() % 600;
        std::vector<uint8_t> buffer(length);
        if (usb.ReadUart(buffer.data(), length) > int32_t(length)) std::abort();
        break;
      }
      case 7:
        usb.bFX2WriteFPGAV2(g_script.Word(), g_script.Word());
        break;
      case 8:
        usb.ST4GuideState();
        break;
      case 9:
        usb.bFX3DMAClear();
        break;
      case 10:
        usb.QueryEndOfStream();
        break;
      case 11: {
        // A frame of F bytes in packets of P, both small so a frame takes a
        // few packets; the buffer is exactly F long.
        const uint32_t packet = 1 + g_script.Word() % kTransfer;
        const uint32_t bytes = g_script.Word() % (8 * kTransfer);
        frame.assign(bytes ? bytes : 1, 0);
        const uint32_t timeoutMs = g_script.Byte() % 3;
        const uint8_t stopAt = g_script.Byte();
        int polls = 0;
        const int32_t r = usb.GrabFrame(frame.data(), [&] { return stopAt && ++polls >= stopAt; }, packet, bytes,
                                        timeoutMs);
        if (r < kGrabRecoverable || r > kGrabFrame) std::abort();
        break;
      }
    }
  }
  usb.Close();
  t_fuzzing = false;
  return 0;
}
