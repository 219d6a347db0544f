#pragma once
// A device class for tests of the camera template: the transport is the real
// CEzusb against a simulated camera (control requests, journal, faults),
// while frames are made up here, so no sensor model is needed. Every model
// operation is counted, and each sensor write checks that it runs under the
// device's sequence lock.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/core/models/vexolar_impl.h"

namespace cxtest {

struct eSizeFake {
  static constexpr BaseImpl::ResolutionEntry kResolutions[3] = {{64, 48, 1, 1}, {32, 24, 2, 1}, {16, 12, 4, 1}};
};

inline CameraModelRecord MakeFakeRecord(uint32_t flags, uint32_t maxSpeed = 3, uint32_t stillCount = 0) {
  CameraModelRecord r{};
  r.name = u"FakeModel";
  r.flags = flags | VEXOLAR_FLAG_NO_CPU_SPINNER;
  r.maxSpeed = maxSpeed;
  r.previewCount = 3;
  r.stillCount = stillCount;
  for (int i = 0; i < 3; ++i) {
    r.res[i][0] = eSizeFake::kResolutions[i].width;
    r.res[i][1] = eSizeFake::kResolutions[i].height;
  }
  return r;
}

class CFakeDevice : public CEzusbCmos {
 public:
  static constexpr uint32_t kRates[3] = {15, 26, 50};
  static constexpr VexolarModelInfo kModelInfo{64 * 48 * 2 + 64, 0, 3.6f, 3, kRates};
  static constexpr VexolarHelperDefaults kDefaults{
      140, 2000000, 44000, 100, 300, 100, 350000, 300, {115, 100, 122},
      {1.5, -0.25, -0.25, -0.25, 1.5, -0.25, -0.25, -0.25, 1.5}, nullptr, nullptr};

  CFakeDevice(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
      : CEzusbCmos(0x1000, 2, model, id),
        helper_(this, keyPath, 64u, 48u, wbMode, uint8_t{1}, model->flags, model->previewCount,
                static_cast<uint16_t>(model->maxSpeed), kModelInfo.rawBufferSize, uint8_t{8}) {
    vximpl::FinishHelperConstruction(helper_, kDefaults);
  }

  PLHlper<CFakeDevice>& Helper() { return helper_; }

  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
    CheckSequenceLock();
    ++opens;
    openIndex = index;
    helper_.SetResolution(index, r.width, r.height, 1);
    return openOk.load();
  }
  void ModelSensorStop() {
    CheckSequenceLock();
    ++sensorStops;
  }
  void ModelSwitchResolution(unsigned index, int forStill) {
    CheckSequenceLock();
    ++switches;
    lastSwitch = index * 10 + static_cast<unsigned>(forStill);
  }

  // Frames of the current size, one every couple of milliseconds; the frame
  // number in the first sample.
  int32_t ModelReadFrame(RawFrameNode& f, uint32_t w, uint32_t h, const RegionRect* roi, const StopProbe& stop,
                         uint32_t) {
    for (int i = 0; i < 2; ++i) {
      if (stop && stop()) return kGrabStopped;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint32_t bytes = w * h;
    if (roi && !RegionIsEmpty(*roi)) bytes = static_cast<uint32_t>((roi->right - roi->left) * (roi->top - roi->bottom));
    if (bytes > kModelInfo.rawBufferSize) return kGrabFailed;
    std::memset(f.data, 0x40, bytes);
    const uint32_t n = ++frames;
    f.data[0] = static_cast<uint8_t>(n);
    return kGrabFrame;
  }
  void ModelGetFrameRoi(RawFrameNode& f) { vximpl::GetFrameRoi(*this, f); }
  void ModelGetSensorRoi(RegionRect* out) { vximpl::GetSensorRoi(*this, out); }
  HRESULT ModelPutSpeed(uint16_t level) {
    CheckSequenceLock();
    {
      std::lock_guard<std::mutex> lock(logLock);
      speedWrites.push_back(level);
    }
    helper_.speed = level;
    helper_.ReapplyExposure(false);
    return S_OK;
  }
  HRESULT ModelSendExpoTime(uint32_t us) {
    CheckSequenceLock();
    std::lock_guard<std::mutex> lock(logLock);
    exposureWrites.push_back(us);
    return S_OK;
  }
  HRESULT ModelSendGain(uint16_t percent) {
    CheckSequenceLock();
    std::lock_guard<std::mutex> lock(logLock);
    gainWrites.push_back(percent);
    return S_OK;
  }
  HRESULT ModelPutMode(uint32_t mode) {
    CheckSequenceLock();
    helper_.skipMode = mode;
    return S_OK;
  }

  RegionRect AdjustRegion(const RegionRect& r) override {
    if (RegionIsEmpty(r)) return r;
    // A window that reads whole 8-pixel columns and even rows.
    return RegionRect{r.left & ~7, r.bottom & ~1, (r.right + 7) & ~7, (r.top + 1) & ~1};
  }
  void ApplyDeviceRegion(const RegionRect& r) override {
    CheckSequenceLock();
    std::lock_guard<std::mutex> lock(logLock);
    appliedRegions.push_back(r);
  }
  size_t AppliedRegionCount() {
    std::lock_guard<std::mutex> lock(logLock);
    return appliedRegions.size();
  }

  // A sensor write outside the sequence lock would interleave with a
  // sequence on another thread.
  void CheckSequenceLock() {
    // The lock is recursive, so ownership shows from another thread only: if
    // that thread can take it, nobody holds it for this write.
    bool free = false;
    std::thread t([&] {
      free = SequenceLock().try_lock();
      if (free) SequenceLock().unlock();
    });
    t.join();
    if (free) ++unlockedWrites;
  }

  std::atomic<bool> openOk{true};
  std::atomic<int> opens{0};
  std::atomic<unsigned> openIndex{0};
  std::atomic<int> sensorStops{0};
  std::atomic<int> switches{0};
  std::atomic<unsigned> lastSwitch{0};
  std::atomic<uint32_t> frames{0};
  std::atomic<int> unlockedWrites{0};
  std::mutex logLock;
  std::vector<uint16_t> speedWrites;
  std::vector<uint32_t> exposureWrites;
  std::vector<uint16_t> gainWrites;
  std::vector<RegionRect> appliedRegions;

 private:
  PLHlper<CFakeDevice> helper_;
};

class ImplFake : public VexolarImpl<CFakeDevice, eSizeFake> {
 public:
  using VexolarImpl::VexolarImpl;
};

}  // namespace cxtest
