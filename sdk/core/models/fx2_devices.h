#pragma once
// The device classes of the three FX2 models (VarnA, VarnB, VarnC): an
// EZ-USB FX2 bridge in front of an 8-bit colour CMOS sensor. Each class is
// the camera's transport (CEzusbCmos) with the model's parameter helper
// inside; it programs the sensor with 16-bit register writes carried by the
// FX2 sensor-write request, reads raw 8-bit Bayer frames and gives the
// helper the model's exposure, gain, speed and window operations.
//
// Every register sequence runs under the device's sequence lock, so a
// sequence started on the caller's thread (exposure, gain, speed, bin/skip)
// and one started on the grab thread (window hand-off, still switch) never
// interleave on the wire. The sequences ignore the result of each write and
// go on: a failed write is logged by the request itself.
#include <array>
#include <cstdint>
#include <string>

#include "sdk/core/base_impl.h"
#include "sdk/core/models/vexolar_impl.h"
#include "sdk/core/params/plhlper.h"
#include "sdk/core/usb/ezusb.h"

// Resolution tables (width, height, binning ratio numerator / denominator).
struct eSizeVarnA {
  static constexpr BaseImpl::ResolutionEntry kResolutions[3] = {
      {1280, 1024, 1, 1}, {640, 512, 2, 1}, {320, 256, 4, 1}};
};
struct eSizeVarnB {
  static constexpr BaseImpl::ResolutionEntry kResolutions[3] = {
      {2048, 1536, 1, 1}, {1024, 768, 2, 1}, {680, 510, 3, 1}};
};
struct eSizeVarnC {
  static constexpr BaseImpl::ResolutionEntry kResolutions[3] = {
      {2592, 1944, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
};

namespace fx2 {

// The raw tone tables the 8-bit pipeline applies to raw pixels while the
// raw-table stage is on: monotone, 0 -> 0, 255 -> 255, within 5 of the
// identity.
extern const std::array<uint8_t, 256> kVarnARawLut;
extern const std::array<uint8_t, 256> kVarnBRawLut;
extern const std::array<uint8_t, 256> kVarnCRawLut;

// A region adjusted to the sensor's window alignment: bottom even downwards,
// top even upwards, left down and right up to a multiple of `divisor`, then
// kept inside the mode's frame (the frame edge itself is always a valid
// window edge, even where the frame width is not a multiple of the divisor).
// All zero stays all zero.
RegionRect AlignRegion(const RegionRect& r, int32_t divisor, int32_t frameWidth, int32_t frameHeight);

// VarnB clock register 0A and the blankings for a speed and mode.
struct VarnBTiming {
  uint16_t clock;    // register 0A
  uint16_t hblank;   // register 05
  uint16_t vblank;   // register 06
};
VarnBTiming VarnBTimingFor(uint32_t speed, uint32_t mode);

// VarnC mode registers for a mode and bin/skip value.
struct VarnCMode {
  uint16_t rowStart, columnStart, factor, addressMode, hblank;
};
VarnCMode VarnCModeFor(uint32_t mode, bool skip);

}  // namespace fx2

// What the three device classes share: the FX2 readiness sequence, the
// region hand-off through the template's bodies, 8-bit frames, no FPGA.
class CFx2Device : public CEzusbCmos {
 public:
  CFx2Device(uint32_t transferSize, const CameraModelRecord* model, const char* id);

  // The FX2 readiness sequence: open, self check, the driver state (setup
  // and enable when the driver reports a fresh device), stream control 1,
  // 0, 1, then ready. Stops at the first failing step.
  bool ModelReadySequence();

  void ModelGetFrameRoi(RawFrameNode& frame) { vximpl::GetFrameRoi(*this, frame); }
  void ModelGetSensorRoi(RegionRect* out) { vximpl::GetSensorRoi(*this, out); }
  uint32_t ModelBitsPerRawPixel(bool) { return 8; }
  HRESULT ModelFpgaVersion(char*) { return E_NOTIMPL; }

  // The sensor mode (= resolution index) last programmed.
  uint32_t ModeIndex() const { return modeIndex_; }

 protected:
  void Write(uint16_t reg, uint16_t value) { bFX2WriteSensor(reg, value); }
  static void Wait(unsigned ms);
  // The frame-read time-out: none while triggering, else the longest
  // exposure plus three seconds.
  uint32_t ReadTimeout(const PLHlperBase& h) const;
  // GrabFrame, except that a read time-out in a streak of time-outs is
  // "no frame this time" rather than a failure: a silent camera is the
  // no-frame watch's to judge (it ends the stream with its own event when
  // enabled, and waits otherwise), not a broken stream.
  int32_t ReadPackets(uint8_t* dest, const StopProbe& stop, uint32_t packet, uint32_t bytes, uint32_t timeoutMs);
  // One windowed frame (VarnB, VarnC): packets of 128 rows of the mode's
  // width; the frame is the area of the window when one is set.
  int32_t ReadWindowedFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                            const StopProbe& stop, const PLHlperBase& h);
  // Sets `regionChanged` when a region is in use, so the next frame's
  // hand-off programmes the window again after a sequence that wrote the
  // mode's full window.
  void MarkRegionForReapply();
  // Whether a switch to `index` has anything to do. A switch to another
  // mode always has; within the mode a still needs the mode's whole window
  // while a region window is programmed (the still is read as a whole
  // frame), and the switch back then restores the region.
  bool SwitchNeeded(unsigned index, int forStill);

  uint32_t modeIndex_ = 0;
  // The mode's whole window was programmed for a still (caller holds the
  // sequence lock).
  bool stillWindow_ = false;
};

// VarnA: 1280 x 1024, sensor registers paged by register F0, speed by the
// bridge's clock select, no hardware window.
class CVarnA : public CFx2Device {
 public:
  static const VexolarModelInfo kModelInfo;

  CVarnA(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);

  PLHlper<CVarnA>& Helper() { return helper_; }

  uint8_t SensorReadRequest() override { return kReqVarnARead; }
  uint8_t SensorWriteRequest() override { return kReqVarnAWrite; }

  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
  void ModelSensorStop();
  int32_t ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                         const StopProbe& stop, uint32_t flags);
  HRESULT ModelPutSpeed(uint16_t level);
  HRESULT ModelSendExpoTime(uint32_t us);
  HRESULT ModelSendGain(uint16_t percent);

  uint32_t ReadChunk() const { return readChunk_; }
  uint32_t FrameSize() const { return frameSize_; }

 private:
  void SensorStartUp(uint32_t mode);
  void ApplySpeed(uint16_t level, bool force);

  uint32_t readChunk_ = 0;
  uint32_t frameSize_ = 0;
  PLHlper<CVarnA> helper_;
};

// VarnB: 2048 x 1536 with a hardware window; the speed (clock divider and
// blankings) takes effect at the next window hand-off.
class CVarnB : public CFx2Device {
 public:
  static const VexolarModelInfo kModelInfo;

  CVarnB(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);

  PLHlper<CVarnB>& Helper() { return helper_; }

  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
  void ModelSensorStop();
  void ModelSwitchResolution(unsigned index, int forStill);
  int32_t ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                         const StopProbe& stop, uint32_t flags);
  HRESULT ModelPutSpeed(uint16_t level);
  HRESULT ModelSendExpoTime(uint32_t us);
  HRESULT ModelSendGain(uint16_t percent);

  RegionRect AdjustRegion(const RegionRect& current) override;
  void ApplyDeviceRegion(const RegionRect& device) override;

  uint16_t HBlank() const { return hblank_; }
  uint16_t WindowWidth() const { return windowWidth_; }

 private:
  void SensorStartUp();
  // The full window of a mode at speed-0 timing (used for stills).
  void ModeWindow(uint32_t mode);

  uint16_t hblank_ = 0;
  uint16_t windowWidth_ = 0;
  PLHlper<CVarnB> helper_;
};

// VarnC: 2592 x 1944 with a hardware window, a PLL clock and bin or skip in
// the reduced modes.
class CVarnC : public CFx2Device {
 public:
  static const VexolarModelInfo kModelInfo;

  CVarnC(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode);

  PLHlper<CVarnC>& Helper() { return helper_; }

  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r);
  void ModelSensorStop();
  void ModelSwitchResolution(unsigned index, int forStill);
  int32_t ModelReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                         const StopProbe& stop, uint32_t flags);
  HRESULT ModelPutSpeed(uint16_t level);
  HRESULT ModelPutMode(uint32_t mode);
  uint32_t ModelDefectRow(uint32_t index);
  HRESULT ModelSendExpoTime(uint32_t us);
  HRESULT ModelSendGain(uint16_t percent);

  RegionRect AdjustRegion(const RegionRect& current) override;
  void ApplyDeviceRegion(const RegionRect& device) override;

  uint32_t HBlank() const { return hblank_; }
  uint32_t WindowWidth() const { return windowWidth_; }

 private:
  void SensorStartUp();
  void ModeRegisters(uint32_t mode);
  void Clock(uint32_t speed, uint32_t mode);

  uint32_t hblank_ = 0;
  uint32_t windowWidth_ = 0;
  PLHlper<CVarnC> helper_;
};
