// The simulated stand-alone ST4 guide device.
#include "sdk/core/usb/sim/sim_guide.h"

#include <cstdlib>
#include <string>

#include "sdk/core/usb/guide_device.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Guards the three variables below. OpenGuide has released it by the time it calls SimGuide::Open,
// so it is not held together with a guide's own mutex.
std::mutex g_guideMutex;
std::shared_ptr<SimGuide> g_guide;
std::string g_guideText;
bool g_guideLoaded = false;

// Wraps a guide whose Open has already succeeded; the destructor's Close balances that count. The
// shared pointer keeps the guide usable here after ResetGuide or a changed VEXOLAR_SIM has dropped
// the global one.
class SimGuideDevice final : public GuideDevice {
 public:
  explicit SimGuideDevice(std::shared_ptr<SimGuide> guide) : guide_(std::move(guide)) {}
  ~SimGuideDevice() override { guide_->Close(); }
  bool WriteReport(const uint8_t* report, size_t size) override { return guide_->Write(report, size); }
  bool GetInputReport(uint8_t* report, size_t size) override { return guide_->GetInput(report, size); }

 private:
  std::shared_ptr<SimGuide> guide_;
};

}  // namespace

std::vector<std::array<uint8_t, 4>> SimGuide::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

void SimGuide::SetBusy(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = on;
}

void SimGuide::SetFailing(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_ = on;
}

void SimGuide::UnplugAfterPulses(unsigned pulses) {
  std::lock_guard<std::mutex> lock(mutex_);
  unplugCountdown_ = static_cast<int>(pulses);
  // Zero unplugs at once, because the countdown in Write runs only from values above 0.
  if (pulses == 0) unplugged_ = true;
}

bool SimGuide::Unplugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unplugged_;
}

int SimGuide::OpenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openCount_;
}

bool SimGuide::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (busy_ || unplugged_) return false;
  ++openCount_;
  return true;
}

void SimGuide::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  --openCount_;
}

bool SimGuide::Write(const uint8_t* report, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplugged_ || failing_ || !report || size != 4 || report[0] != kGuidePulseReportId) return false;
  if (report[1] < 0x82 || report[1] > 0x86) return false;
  reports_.push_back({report[0], report[1], report[2], report[3]});
  // The duration comes low byte first: 0xF4, 0x01 gives 0x01F4, or 500 ms.
  const unsigned ms = report[2] | report[3] << 8;
  // A new pulse replaces the end time of a running one instead of adding to it; 0x86 ends it now,
  // whatever its duration bytes say.
  pulseEnd_ = report[1] == 0x86 ? Clock::now() : Clock::now() + std::chrono::milliseconds(ms);
  // With 2 set, the first accepted report leaves 1 and the second unplugs the device, yet that
  // second call still returns true.
  if (unplugCountdown_ > 0 && --unplugCountdown_ == 0) unplugged_ = true;
  return true;
}

bool SimGuide::GetInput(uint8_t* report, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplugged_ || failing_ || !report || size != 2 || report[0] != kGuideStateReportId) return false;
  report[1] = Clock::now() < pulseEnd_ ? 1 : 0;
  return true;
}

std::shared_ptr<SimGuide> Guide() {
  std::lock_guard<std::mutex> lock(g_guideMutex);
  const char* env = std::getenv("VEXOLAR_SIM");
  const std::string text = env ? env : "";
  // After ResetGuide the flag forces a fresh guide even for the same text; otherwise the same
  // object, with its recorded reports, is returned.
  if (!g_guideLoaded || text != g_guideText) {
    g_guideText = text;
    g_guideLoaded = true;
    g_guide.reset();
    for (uint16_t pid : ParseSimList(env)) {
      if (pid == kGuideProductId) {
        g_guide = std::make_shared<SimGuide>();
        break;
      }
    }
  }
  return g_guide;
}

void ResetGuide() {
  std::lock_guard<std::mutex> lock(g_guideMutex);
  g_guideLoaded = false;
  g_guide.reset();
}

std::unique_ptr<GuideDevice> OpenGuide() {
  std::shared_ptr<SimGuide> guide = Guide();
  // The open is counted before the wrapper exists, so a refusal creates nothing whose destructor
  // would lower the count.
  if (!guide || !guide->Open()) return nullptr;
  return std::make_unique<SimGuideDevice>(std::move(guide));
}

}  // namespace sim
