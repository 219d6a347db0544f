#pragma once
// DuskoA: a 1920 x 1080 colour sensor read out through an FPGA behind the
// USB bridge. Sensor registers (16-bit numbers, byte values) go through the
// sensor-write request, FPGA registers through the masked FPGA write. The
// FPGA counts the frames it lets through: free running in video mode, a
// requested number in trigger mode (the only model that triggers). Frames
// are 8-bit, or 12-bit samples in 16-bit words with the high-bit-depth
// output on.
//
// Every register sequence runs under the device's sequence lock, as on the
// FX2 models, so a sequence from the caller's thread (exposure, gain, speed,
// trigger) and one from the grab thread (window hand-off) never interleave.
#include <cstdint>
#include <string>

#include "sdk/core/base_impl.h"
#include "sdk/core/models/vexolar_impl.h"
#include "sdk/core/params/plhlper.h"
#include "sdk/core/usb/ezusb.h"

struct eSizeDuskoA {
  static constexpr BaseImpl::ResolutionEntry kResolutions[1] = {{1920, 1080, 1, 1}};
};

namespace dusko {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Free-running frame count of the FPGA's frame counter.
constexpr uint16_t kFreeRun = 0xFFFF;

// Line length (sensor clocks per line) for a speed; doubled for 12-bit output.
uint32_t LineLength(uint32_t speed, bool deep);

// Shutter and frame length for an exposure on a window `height` lines high.
struct Exposure {
  uint32_t lines;
  uint32_t shutter;      // S
  uint32_t frameLength;  // F
};
Exposure ExposureFor(uint32_t us, uint32_t lineLength, uint32_t height);

// Register 3014: the gain in steps of 0.3 dB.
uint8_t GainCode(uint16_t percent);

// A region aligned to the window the sensor reads: left and bottom down,
// right and top up to multiples of 4, at least 368 x 304, all zero = the
// whole frame.
RegionRect AdjustRegion(const RegionRect& r);

}  // namespace dusko

class CDuskoA : public CEzusbCmos {
 public:
  static const VexolarModelInfo kModelInfo;

  CDuskoA(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);

  PLHlper<CDuskoA>& Helper() { return helper_; }

  // Open and self check; no driver state and no stream control.
  bool ModelReadySequence();
  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
  void ModelSensorStop();
  int32_t ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                         const StopProbe& stop, uint32_t flags);
  void ModelGetFrameRoi(RawFrameNode& frame) { vximpl::GetFrameRoi(*this, frame); }
  void ModelGetSensorRoi(RegionRect* out) { vximpl::GetSensorRoi(*this, out); }
  HRESULT ModelPutSpeed(uint16_t level);
  HRESULT ModelSendExpoTime(uint32_t us);
  HRESULT ModelSendGain(uint16_t percent);
  HRESULT ModelSendBlackLevel(uint32_t value);
  void ModelOnBitDepthChanged(bool deep);
  // The FPGA of this model has no version register.
  HRESULT ModelFpgaVersion(char*) { return E_NOTIMPL; }

  RegionRect AdjustRegion(const RegionRect& current) override { return dusko::AdjustRegion(current); }
  void ApplyDeviceRegion(const RegionRect& device) override;
  // Option 11 while streaming: the frame counter and the data path follow
  // the new trigger mode before the stream restarts.
  void ModelOptionHook(uint32_t option, int32_t value) override;
  // Lets `count` more frames through (0 none, 0xFFFF free running).
  HRESULT DeviceTrigger(uint16_t count) override;

  uint32_t FrameHeight() const { return frameHeight_; }
  uint32_t LineLength() const { return lineLength_; }

 private:
  void Sensor(uint16_t reg, uint8_t value) { bFX2WriteSensor(reg, value); }
  void Fpga(uint16_t reg, uint16_t value) { bFX2WriteFPGAObscure(reg, value); }
  static void Wait(unsigned ms);
  void SensorStartUp();
  // Waits (a bounded number of tries) for the sensor to report itself up.
  void WaitForSensor();
  void Window(uint32_t w, uint32_t h, uint32_t x, uint32_t y);
  void ApplySpeed(uint16_t level, bool force);
  void WriteExposure(uint32_t us);

  uint32_t frameHeight_ = dusko::kHeight;
  uint32_t lineLength_ = 3400;
  PLHlper<CDuskoA> helper_;
};

class ImplDuskoA : public VexolarImpl<CDuskoA, eSizeDuskoA> {
 public:
  using VexolarImpl::VexolarImpl;
};

IVexolar* CreateDuskoA(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                       const CameraModelRecord* model);
