#pragma once
// The simulated stand-alone ST4 guide device: present while VEXOLAR_SIM
// lists "82cd" (it is never a camera). It keeps the output reports it was
// sent and runs each pulse for its duration, so input report 5 reads 1
// until the pulse ends. Fault switches let tests make it fail, refuse the
// open (busy) or vanish after a number of pulses (unplugged mid-pulse).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GuideDevice;

namespace sim {

class SimGuide {
 public:
  // Every output report sent, in order (4 bytes each).
  std::vector<std::array<uint8_t, 4>> Reports() const;
  // The open is refused while set.
  void SetBusy(bool on);
  // Reports are refused while set (the device answers with errors).
  void SetFailing(bool on);
  // After `pulses` more pulse reports the device disappears while that
  // pulse runs: every later report, in or out, fails.
  void UnplugAfterPulses(unsigned pulses);
  bool Unplugged() const;
  // Opened devices that have not been closed.
  int OpenCount() const;

  // --- used by the simulated device ----------------------------------------
  bool Open();
  void Close();
  bool Write(const uint8_t* report, size_t size);
  bool GetInput(uint8_t* report, size_t size);

 private:
  mutable std::mutex mutex_;
  std::vector<std::array<uint8_t, 4>> reports_;
  std::chrono::steady_clock::time_point pulseEnd_{};
  bool busy_ = false;
  bool failing_ = false;
  bool unplugged_ = false;
  int unplugCountdown_ = -1;
  int openCount_ = 0;
};

// The simulated guide device of the current VEXOLAR_SIM value, or null.
std::shared_ptr<SimGuide> Guide();
// Forgets it (the next call re-reads VEXOLAR_SIM); sim::Reset calls this.
void ResetGuide();
// An opened simulated guide device, or null when there is none or it
// refuses the open.
std::unique_ptr<GuideDevice> OpenGuide();

}  // namespace sim
