#pragma once
// The device and camera classes of the two Sony-sensor models behind an
// EZ-USB FX3 bridge: TrelkA (2048 x 1536, 14-bit sensor programmed over
// I2C) and TrelkB (4000 x 3000, 12-bit sensor programmed over SPI through
// the camera's FPGA). Each device class is the transport (CEzusbSony) with
// the model's parameter helper inside; the resolution index is the sensor's
// readout mode. Every register sequence runs under the device's sequence
// lock and goes on past a failed write (the request logs it).
#include <cstdint>
#include <string>

#include "sdk/core/base_impl.h"
#include "sdk/core/models/vexolar_impl.h"
#include "sdk/core/params/plhlper.h"
#include "sdk/core/usb/ezusb.h"

struct eSizeTrelkA {
  static constexpr BaseImpl::ResolutionEntry kResolutions[2] = {{2048, 1536, 1, 1}, {1920, 1080, 1, 1}};
};
struct eSizeTrelkB {
  static constexpr BaseImpl::ResolutionEntry kResolutions[2] = {{4000, 3000, 1, 1}, {2048, 1080, 2, 1}};
};

namespace sony {

// Frame length and shutter start (in lines) of an exposure.
struct FrameTiming {
  uint32_t frameLength;
  uint32_t shutterStart;
};
// `us` is clamped to 244..2000000 first.
FrameTiming TrelkAExposure(uint32_t us, uint32_t lineLength, uint32_t mode);
FrameTiming TrelkBExposure(uint32_t us, uint32_t lineLength, uint32_t mode);
// Gain codes of a gain in percent (100..5000).
uint16_t TrelkAGain(uint16_t percent);
uint16_t TrelkBGain(uint16_t percent);
// Line lengths by speed and link (and mode for TrelkB).
uint32_t TrelkALineLength(uint32_t speed, bool slowLink, bool highBitDepth);
uint32_t TrelkBLineLength(uint32_t speed, bool slowLink, uint32_t mode, bool highBitDepth);

}  // namespace sony

// What both models share: the FX3 transport, the readout mode, the line
// length and the template's region hand-off.
class CEzusbSony : public CEzusb {
 public:
  CEzusbSony(uint32_t transferSize, const CameraModelRecord* model, const char* id);

  void ModelGetFrameRoi(RawFrameNode& frame) { vximpl::GetFrameRoi(*this, frame); }
  void ModelGetSensorRoi(RegionRect* out) { vximpl::GetSensorRoi(*this, out); }

  uint32_t ModeIndex() const { return modeIndex_; }
  uint32_t LineLength() const { return lineLength_; }
  // A record without the fast-link flag (the USB 2.0 entries).
  bool SlowLink() const;

  // Bit depth and speed change the line length; the exposure follows.
  void ModelOnBitDepthChanged(bool deep);
  HRESULT ModelPutSpeed(uint16_t level);

 protected:
  static void Wait(unsigned ms);
  // The frame-read time-out: none while triggering, else the longest
  // exposure plus three seconds.
  uint32_t ReadTimeout() const;
  // One frame of `packet`-byte packets: the samples and the firmware's
  // 4-byte trailer.
  int32_t ReadSonyFrame(RawFrameNode& frame, uint32_t width, uint32_t height, uint32_t packet,
                        uint32_t rawBufferSize, const StopProbe& stop);

  virtual PLHlperBase& Params() = 0;
  // Works out the line length for the speed, link and mode and writes it.
  virtual void WriteLineLength() = 0;

  uint32_t modeIndex_ = 0;
  uint32_t lineLength_ = 3360;
};

class CTrelkA : public CEzusbSony {
 public:
  static const VexolarModelInfo kModelInfo;

  CTrelkA(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);

  PLHlper<CTrelkA>& Helper() { return helper_; }

  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
  void ModelSensorStop();
  int32_t ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                         const StopProbe& stop, uint32_t flags);
  HRESULT ModelSendExpoTime(uint32_t us);
  HRESULT ModelSendGain(uint16_t percent);

 private:
  void I2c(uint16_t reg, uint8_t value) { bFX3WriteSonyI2C(reg, value); }
  bool SensorStart();
  PLHlperBase& Params() override { return helper_; }
  void WriteLineLength() override;

  PLHlper<CTrelkA> helper_;
};

class CTrelkB : public CEzusbSony {
 public:
  static const VexolarModelInfo kModelInfo;
  // Loading a group that changes the speed goes through the speed setter
  // (line length and the persisted "FrameRate") like put_Speed.
  static constexpr bool kGroupLoadSpeedSwitch = true;

  CTrelkB(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);

  PLHlper<CTrelkB>& Helper() { return helper_; }

  // The template's readiness, then the FPGA must report itself ready.
  bool ModelReadySequence();
  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
  void ModelSensorStop();
  void ModelSwitchResolution(unsigned index, int forStill);
  int32_t ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                         const StopProbe& stop, uint32_t flags);
  HRESULT ModelSendExpoTime(uint32_t us);
  HRESULT ModelSendGain(uint16_t percent);

 private:
  void Spi(uint16_t reg, uint8_t value) { bFX3WriteSonySPI(reg, value); }
  // Steps 1 to 4 of the start: mode registers, the register lists, mode.
  void ModeSequence();
  // Step 7: streaming on.
  void StreamOn();
  PLHlperBase& Params() override { return helper_; }
  void WriteLineLength() override;

  PLHlper<CTrelkB> helper_;
};

class ImplTrelkA : public VexolarImpl<CTrelkA, eSizeTrelkA> {
 public:
  using VexolarImpl::VexolarImpl;
};

class ImplTrelkB : public VexolarImpl<CTrelkB, eSizeTrelkB> {
 public:
  using VexolarImpl::VexolarImpl;
};

IVexolar* CreateTrelkA(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                       const CameraModelRecord* model);
IVexolar* CreateTrelkB(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                       const CameraModelRecord* model);
