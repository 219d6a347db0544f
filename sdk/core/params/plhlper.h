#pragma once
// PLHlperBase: the per-camera parameter helper. It keeps the model's ranges
// and defaults and the camera-side state the pipeline does not hold, owns the
// ImagePipeline of the current resolution (8-bit or 16-bit), turns exposure
// and gain changes into sensor writes, holds the serial number and the
// per-resolution defect lists from the camera parameter blob, and persists a
// few camera values. PLHlper<Device> binds the virtual operations to a
// model's device class.
//
// Settings that come from outside (the interface, parameter groups) are
// brought into range before use; nothing out of range reaches a division or
// a conversion.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/hresult.h"
#include "sdk/core/base_impl.h"  // RawFrameNode, StillResult
#include "sdk/core/params/camera_blob.h"
#include "sdk/core/params/parameter_group.h"
#include "sdk/core/usb/ezusb.h"

struct ImagePipeline;
struct PipelineSettings;

// A hold on the camera's pipeline. A restart (another size, another bit
// depth) replaces the pipeline while other threads may be reading or setting
// it; the replaced one is shut down at once and freed when the last hold on
// it goes, so such a call finishes on it (its work then goes nowhere) instead
// of on freed memory. Keep a hold no longer than one call.
class PipelineRef {
 public:
  PipelineRef() = default;
  explicit PipelineRef(std::shared_ptr<ImagePipeline> p) : p_(std::move(p)) {}
  // A held pipeline passes as a plain pointer to the calls made while the
  // hold lives; a temporary hold does not convert, since the pointer would
  // outlive it and could reach a pipeline a restart has freed
  // (`ImagePipeline* p = Pipe();` does not compile: keep the PipelineRef).
  operator ImagePipeline*() const& { return p_.get(); }
  operator ImagePipeline*() const&& = delete;
  explicit operator bool() const { return p_ != nullptr; }
  ImagePipeline* operator->() const { return p_.get(); }
  ImagePipeline* get() const { return p_.get(); }
  const std::shared_ptr<ImagePipeline>& shared() const { return p_; }

 private:
  std::shared_ptr<ImagePipeline> p_;
};

// Relays the helper calls out through (context first set by the camera).
using HelperNotifyFn = void (*)(void* context);
using HelperTempTintFn = void (*)(uint32_t temp, uint32_t tint, void* context);
using HelperGainsFn = void (*)(const int32_t* gains, void* context);
using HelperHistogramFn = void (*)(const float* grey, const float* red, const float* green, const float* blue,
                                   void* context);
using HelperHistogramDataFn = void (*)(const int32_t* counts, uint32_t format, void* context);
using HelperDemosaicFn = int32_t (*)(uint32_t fourcc, int32_t width, int32_t height, const void* raw, void* out,
                                     uint8_t bits, void* context);

class PLHlperBase {
 public:
  // registryPath: "Software\\Quindar\\capi\\<model>" for a persisting
  // camera, empty otherwise (no registry reads or writes at all).
  PLHlperBase(std::string registryPath, uint32_t sensorWidth, uint32_t sensorHeight, uint8_t wbMode,
              uint8_t curveAllowed, uint32_t flags, uint32_t resolutionCount, uint16_t maxSpeed,
              uint32_t rawBufferSize, uint8_t sensorBits);
  virtual ~PLHlperBase();
  PLHlperBase(const PLHlperBase&) = delete;
  PLHlperBase& operator=(const PLHlperBase&) = delete;

  // --- virtual operations (model bodies) ----------------------------------
  // 1 a frame was read, 0 none yet, negative an error.
  virtual int32_t ReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                            const CEzusb::StopProbe& stop, uint32_t flags) = 0;
  virtual int32_t QueryFlag40() = 0;
  virtual void GetFrameRoi(RawFrameNode& frame) = 0;
  virtual void OnBitDepthChanged(bool deep) {}
  virtual uint32_t InTriggerMode() = 0;
  virtual void GetSensorRoi(RegionRect* out) = 0;
  virtual HRESULT PutHZ(uint32_t mode);
  virtual HRESULT PutSpeed(uint16_t level) = 0;
  virtual HRESULT PutMode(uint32_t mode) = 0;
  virtual uint32_t DefectRow(uint32_t index) { return index; }
  virtual uint32_t BitsPerRawPixel(bool deep) { return deep ? 16 : 8; }
  virtual HRESULT SendBlackLevel(uint32_t value) { return E_NOTIMPL; }
  virtual HRESULT SendExpoTime(uint32_t microseconds) = 0;
  virtual HRESULT SendGain(uint16_t percent) = 0;
  virtual HRESULT SendFanSpeed(uint16_t speed) { return E_NOTIMPL; }
  virtual HRESULT SendTecEnable(uint32_t on) { return E_NOTIMPL; }
  virtual HRESULT SendTecTarget(int32_t target) { return E_NOTIMPL; }
  virtual HRESULT IspSetMatrix(const double matrix[9]) { return E_NOTIMPL; }
  virtual HRESULT IspSetWB(const int32_t gains[3]) { return E_NOTIMPL; }
  virtual HRESULT IspSetLut(const uint16_t* table, uint32_t entries) { return E_NOTIMPL; }
  virtual HRESULT IspSetAWBRect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) { return E_NOTIMPL; }
  virtual HRESULT IspSetAERect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) { return E_NOTIMPL; }

  // --- exposure and gain ------------------------------------------------------
  HRESULT PutExpoTime(uint32_t microseconds);
  HRESULT PutExpoAGain(uint16_t percent);
  HRESULT PutAutoExpoEnable(int32_t on);
  void PutMaxAutoExpoTimeAGain(uint32_t time, uint16_t gain);
  void OnExposureChanged(uint16_t gain);
  void SendExposureAndGain();
  // Rounds the pipeline's exposure, sends it when it changed (or always
  // with `force`) and calls the exposure relay: the model's exposure
  // re-application after a timing change.
  void ReapplyExposure(bool force);

  // --- pipeline lifetime --------------------------------------------------------
  void CreatePipeline(bool deep, const PipelineSettings* settings, uint32_t previewDemosaic,
                      uint32_t stillDemosaic);
  void SetResolution(uint32_t index, uint32_t width, uint32_t height, uint32_t bayerPhase);
  void StartPipeline();
  void SwitchBitDepth(bool deep);
  void RebuildPipeline(bool to16);
  bool IsHighBitDepth() const;
  // The pipeline in use (8-bit or 16-bit), or that of one depth.
  PipelineRef Pipeline() const;
  PipelineRef Pipeline8() const;
  PipelineRef Pipeline16() const;
  // Shuts the pipeline of one depth down (saving its settings) and lets it
  // go; the one the camera uses from then on is made by CreatePipeline.
  void RetirePipeline(bool sixteen);

  // --- frames -------------------------------------------------------------------
  int32_t GrabAndRepairFrame(RawFrameNode& frame, const CEzusb::StopProbe& stop);
  StillResult SnapStill(void* output, void* rawCopy, bool raw, const CEzusb::StopProbe& stop,
                        uint32_t frameWidth, uint32_t frameHeight, uint32_t imageWidth, uint32_t imageHeight,
                        uint32_t resolutionIndex);

  // --- image settings forwarded to the pipeline ---------------------------------
  HRESULT PutVignetEnable(int32_t on);
  HRESULT PutWhiteBalanceGain(const int32_t gains[3]);
  HRESULT PutTempTint(uint32_t temp, uint32_t tint);
  HRESULT PutHue(int32_t hue);
  HRESULT PutSaturation(int32_t saturation);
  HRESULT PutBrightness(int32_t brightness);
  HRESULT PutGamma(int32_t gamma);
  HRESULT GetHue(int32_t* out);
  HRESULT GetSaturation(int32_t* out);
  HRESULT GetBrightness(int32_t* out);
  void InstallHistogramRequest();
  void LevelRangeAuto();
  void ApplyWhiteBalancePreset();
  void ApplyColorMatrix();

  // --- black level, fan, cooler -----------------------------------------------
  HRESULT GetBlackLevel(int32_t* out);
  HRESULT PutBlackLevel(int32_t value);
  HRESULT PutRawBlackLevel(uint32_t value);
  HRESULT PutFanSpeed(uint16_t speed);
  HRESULT PutTecEnable(uint32_t on);
  uint32_t BlackLevelMax() const;  // in the sensor's scale

  // --- mode exposure times in the registry ---------------------------------------
  HRESULT ReadModeExpoTime(bool trigger, uint32_t* out);
  HRESULT WriteModeExpoTime(bool trigger, uint32_t value);

  // --- parameter groups (plhlper_groups.cpp) ----------------------------------
  // The live state as a group record (name all zero).
  void BuildGroupRecord(ParameterGroupRecord* out);
  // Brings every field into the range its put_* operation accepts.
  void ClampGroupRecord(ParameterGroupRecord* record) const;
  // 0, -1 without a pipeline, -2 empty name, -3 name exists, or the
  // write-back's -1. The name must end within 128 units (the caller checks).
  int32_t SaveGroup(const char16_t* name);
  // 0, or -1 without a pipeline or when index gives no record. The settings
  // block and the pipeline's tables change between two frames, so a
  // streaming camera goes on streaming; only a change of the output depth
  // (GroupSwitchesBitDepth) needs its threads stopped first.
  int32_t LoadGroup(uint32_t index);
  // Whether loading group `index` changes the high-bit-depth output.
  bool GroupSwitchesBitDepth(uint32_t index) const;

  // --- camera blob ------------------------------------------------------------------
  void LoadCameraBlob(const uint8_t* blob, size_t size);
  void ClearDefectLists();
  // Clips list `index` to the image and makes it the list the grab thread
  // repairs frames with (a bin/skip change swaps it while streaming).
  void ClipDefectList(uint32_t index, uint32_t width, uint32_t height);

  // --- on-camera image processor (model flag 0x40000) ----------------------------
  // The pipeline's AWB / AE rectangle in sensor coordinates relative to the
  // sensor's window; nothing is sent for a rectangle outside the window.
  void SendAWBRect();
  void SendAERect();
  static void IspSetMatrixRelay(const double* matrix, void* helper);
  static void IspSetWBRelay(const int32_t* gains, void* helper);
  static void IspSetLutRelay(const uint16_t* table, void* helper);

  // --- relays installed in the pipeline --------------------------------------------
  static void OnAutoExposure(uint16_t gain, void* helper);
  static void OnTempTintResult(uint32_t temp, uint32_t tint, void* helper);
  static void OnWhiteBalanceGainResult(const int32_t* gains, void* helper);

  // Clamps a value into [lo, hi]; used for every setting from outside.
  template <class T>
  static T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
  }

  // --- fields ------------------------------------------------------------------------
  std::string registryPath;  // empty: nothing is persisted
  uint8_t wbMode = 0;
  uint8_t curveAllowed = 0;
  uint8_t perResolutionExposure = 0;
  uint8_t defaultHighBitDepth = 0;
  uint8_t sensorBits = 8;
  uint32_t flags = 0;
  uint32_t rawBufferSize = 0;
  uint32_t resolutionCount = 0;
  uint32_t sensorWidth = 0, sensorHeight = 0;
  uint16_t maxSpeed = 0;
  uint16_t maxFanSpeed = 0;
  const void* rawLut8 = nullptr;
  const void* rawLut16 = nullptr;
  int32_t wbPresetGains[3] = {0, 0, 0};
  double colorMatrix[9] = {};
  uint8_t serialPresent = 0;
  // The current list with its count, the lists themselves and their
  // clipping are guarded by defectLock: the grab thread repairs every frame
  // with the current list while a caller's thread may switch it.
  uint32_t currentDefectCount = 0;
  const DefectPixel* currentDefects = nullptr;
  std::vector<DefectList> defectLists;
  std::mutex defectLock;
  char serial[kSerialSize] = {};
  uint32_t rawKind = 0;
  struct {
    uint16_t min, max, def;
  } gainRange{100, 100, 100};
  struct {
    uint32_t min, max, def;
  } expoRange{1, 1, 1};
  HelperNotifyFn expoChangedFn = nullptr;
  void* expoChangedContext = nullptr;
  HelperNotifyFn chromeChangedFn = nullptr;
  void* chromeChangedContext = nullptr;
  // One-shot answers of the automatic white balance: function and context
  // are armed and taken as one pair.
  CallbackSlot<HelperTempTintFn> tempTintResult;
  HelperHistogramFn histogramFn = nullptr;
  void* histogramContext = nullptr;
  uint32_t histogramMode = 0;
  CallbackSlot<HelperGainsFn> gainsResult;
  uint32_t bayerPhase = 4;
  HelperHistogramDataFn histogramDataFn = nullptr;
  void* histogramDataContext = nullptr;
  HelperDemosaicFn demosaicFn = nullptr;
  void* demosaicContext = nullptr;
  uint16_t blackLevel = 0;
  uint16_t fanSpeed = 0;
  uint16_t speed = 0;
  uint16_t sensorGain = 0;
  uint32_t tecOn = 0;
  uint32_t skipMode = 0;
  int32_t tecTarget = 0;
  uint32_t sensorExpoTime = 0;
  uint32_t triggerModeTime = 0;
  uint32_t videoModeTime = 0;
  uint32_t resolutionIndex = 0;
  uint32_t frameWidth = 0, frameHeight = 0;
  uint32_t imageWidth = 0, imageHeight = 0;
  uint32_t maxAutoExpoTime = 0;
  uint16_t maxAutoExpoGain = 0;
  std::vector<uint8_t> modelBuffer;
  uint8_t sharedTexture[16] = {};
  uint32_t outputFormat = 0;
  uint8_t wbPresetOn = 1;
  uint8_t colorMatrixOn = 1;
  uint8_t parallelWorkers = 1;
  // The model's parameter groups, loaded from the registry on construction.
  ParameterGroup groups;

  // Serialises the exposure/gain bookkeeping (sensorExpoTime, sensorGain)
  // between the caller's threads and the grab thread; the sensor writes it
  // triggers run under the device's sequence lock as well.
  std::recursive_mutex exposureLock;

 protected:
  // The device's sequence lock, so helper-driven sensor writes never
  // interleave with a model sequence on another thread.
  virtual std::recursive_mutex& DeviceSequenceLock() = 0;
  void NotifyExposure();
  // Sends the rounded exposure when it differs from the last one sent.
  void SendRoundedExposure(bool force);
  // Sends the rounded exposure unless the sensor has it; true when it changed.
  bool ResendRoundedExposure();
  int SensorDepthShift() const;  // 0, 2, 4, 6, 8 for 8/10/12/14/16-bit sensors

 private:
  // Guards only the two owners below: never held while calling anything.
  mutable std::mutex pipelineSwap_;
  std::shared_ptr<ImagePipeline> pipeline8_, pipeline16_;

  // Clips list `index` once; null when there is no such list. Caller holds
  // defectLock.
  DefectList* ClipListLocked(uint32_t index, uint32_t width, uint32_t height);
  void ClearDefectListsLocked();
};

// Binds the helper to a model's device class. The device provides the
// model bodies under the same names with a `Model` prefix where it has them
// (ModelReadFrame, ModelSendExpoTime, ModelSendGain, ModelPutSpeed, ...);
// the rest take the common bodies here.
template <class Device>
class PLHlper : public PLHlperBase {
 public:
  template <class... Args>
  PLHlper(Device* device, Args&&... args) : PLHlperBase(std::forward<Args>(args)...), device_(device) {}

  Device* device() const { return device_; }

  int32_t ReadFrame(RawFrameNode& frame, uint32_t width, uint32_t height, const RegionRect* roi,
                    const CEzusb::StopProbe& stop, uint32_t fl) override {
    return device_->ModelReadFrame(frame, width, height, roi, stop, fl);
  }
  int32_t QueryFlag40() override { return (flags & 0x40) ? 1 : 0; }
  void GetFrameRoi(RawFrameNode& frame) override { device_->ModelGetFrameRoi(frame); }
  void OnBitDepthChanged(bool deep) override {
    if constexpr (requires(Device d) { d.ModelOnBitDepthChanged(true); }) device_->ModelOnBitDepthChanged(deep);
  }
  uint32_t InTriggerMode() override { return device_->triggerMode.load(); }
  void GetSensorRoi(RegionRect* out) override { device_->ModelGetSensorRoi(out); }
  HRESULT PutSpeed(uint16_t level) override { return device_->ModelPutSpeed(level); }
  HRESULT PutMode(uint32_t mode) override {
    if constexpr (requires(Device d) { d.ModelPutMode(0u); })
      return device_->ModelPutMode(mode);
    else
      return S_OK;
  }
  uint32_t DefectRow(uint32_t index) override {
    if constexpr (requires(Device d) { d.ModelDefectRow(0u); })
      return device_->ModelDefectRow(index);
    else
      return index;
  }
  uint32_t BitsPerRawPixel(bool deep) override {
    if constexpr (requires(Device d) { d.ModelBitsPerRawPixel(true); })
      return device_->ModelBitsPerRawPixel(deep);
    else
      return deep ? 16 : 8;
  }
  HRESULT SendExpoTime(uint32_t us) override { return device_->ModelSendExpoTime(us); }
  HRESULT SendGain(uint16_t percent) override { return device_->ModelSendGain(percent); }
  HRESULT SendBlackLevel(uint32_t value) override {
    if constexpr (requires(Device d) { d.ModelSendBlackLevel(0u); })
      return device_->ModelSendBlackLevel(value);
    else
      return E_NOTIMPL;
  }
  // Fan and cooler: none of the registered models has them; a model that
  // does supplies the requests.
  HRESULT SendFanSpeed(uint16_t speed) override {
    if constexpr (requires(Device d) { d.ModelSendFanSpeed(uint16_t{0}); })
      return device_->ModelSendFanSpeed(speed);
    else
      return E_NOTIMPL;
  }
  HRESULT SendTecEnable(uint32_t on) override {
    if constexpr (requires(Device d) { d.ModelSendTecEnable(0u); })
      return device_->ModelSendTecEnable(on);
    else
      return E_NOTIMPL;
  }
  HRESULT SendTecTarget(int32_t target) override {
    if constexpr (requires(Device d) { d.ModelSendTecTarget(0); })
      return device_->ModelSendTecTarget(target);
    else
      return E_NOTIMPL;
  }
  // The on-camera image processor's requests; the table has 2^sensorBits
  // entries.
  HRESULT IspSetMatrix(const double matrix[9]) override { return device_->IspSetMatrix(matrix); }
  HRESULT IspSetWB(const int32_t gains[3]) override { return device_->IspSetWB(gains); }
  HRESULT IspSetLut(const uint16_t* table, uint32_t) override { return device_->IspSetLut(table, sensorBits); }
  HRESULT IspSetAWBRect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) override {
    return device_->IspSetAWBRect(x, w, y, h);
  }
  HRESULT IspSetAERect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) override {
    return device_->IspSetAERect(x, w, y, h);
  }

 protected:
  std::recursive_mutex& DeviceSequenceLock() override { return device_->SequenceLock(); }

 private:
  Device* device_;
};
