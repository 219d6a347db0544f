// Shared helper bodies of the per-model camera template.
#include "sdk/core/models/vexolar_impl.h"

#include <algorithm>
#include <cstdio>

#include "platform/registry/registry.h"
#include "sdk/pipeline/demosaic.h"

namespace vximpl {

uint32_t PhaseFourCC(int32_t phase) { return BayerFourcc(phase); }

void FinishHelperConstruction(PLHlperBase& h, const VexolarHelperDefaults& d) {
  h.speed = h.maxSpeed;
  h.tecTarget = 0;
  h.resolutionIndex = 0;
  // Ranges from the model table; a minimum above the maximum or a zero gain
  // would end in a division by zero or a reversed clamp later on.
  const uint32_t expoMin = std::max<uint32_t>(1, d.expoMin);
  const uint32_t expoMax = std::max(expoMin, d.expoMax);
  h.expoRange = {expoMin, expoMax, std::clamp(d.expoDef, expoMin, expoMax)};
  const uint16_t gainMin = std::max<uint16_t>(1, d.gainMin);
  const uint16_t gainMax = std::max(gainMin, d.gainMax);
  h.gainRange = {gainMin, gainMax, std::clamp(d.gainDef, gainMin, gainMax)};
  h.maxAutoExpoTime = std::min(d.aeMaxTime, expoMax);
  h.maxAutoExpoGain = std::min(d.aeMaxGain, gainMax);
  std::copy(d.wbPresetGains, d.wbPresetGains + 3, h.wbPresetGains);
  std::copy(d.colorMatrix, d.colorMatrix + 9, h.colorMatrix);
  h.rawLut8 = d.rawLut8;
  h.rawLut16 = d.rawLut16;
  h.triggerModeTime = std::min<uint32_t>(5000000, expoMax);
  h.videoModeTime = h.expoRange.def;
  if (!h.registryPath.empty()) {
    if (h.flags & (VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_EXTERNAL)) {
      h.ReadModeExpoTime(false, &h.videoModeTime);
      h.ReadModeExpoTime(true, &h.triggerModeTime);
    }
    if (auto key = reg::Key::Open(h.registryPath)) {
      // Values from the store are brought into range before use.
      if (auto v = key->GetDword("FrameRate")) h.speed = static_cast<uint16_t>(std::min<uint32_t>(*v, h.maxSpeed));
      if (auto v = key->GetDword("Skip")) h.skipMode = *v ? 1 : 0;
    }
  }
  h.CreatePipeline(h.defaultHighBitDepth != 0, nullptr, 0, 0);
}

bool ReadySequence(CEzusb& dev) {
  if (!dev.Open()) return false;
  if (!dev.bSelfCheck()) return false;
  if (!dev.SetStreamControl(kStreamInit)) return false;
  if (!dev.SetStreamControl(kStreamStop)) return false;
  if (!dev.SetStreamControl(kStreamInit)) return false;
  dev.ready.store(1);
  return true;
}

namespace {

RoiRect ToRoi(const RegionRect& r) { return RoiRect{r.left, r.bottom, r.right, r.top}; }

// Takes the pending region over as the current one when it changed; the
// device class adjusts it to what the sensor can read and programmes that.
// Returns false when nothing changed (`cur` and `dev` then hold the records).
bool HandOver(CEzusb& d, RegionRect* cur, RegionRect* area) {
  {
    std::lock_guard<std::mutex> lock(d.deviceLock);
    if (!d.regionChanged) {
      *cur = d.currentRegion;
      *area = d.deviceRegion;
      return false;
    }
  }
  // The sensor writes of the new window belong to one sequence; the sequence
  // lock is taken before the device lock, never the other way round.
  std::lock_guard<std::recursive_mutex> seq(d.SequenceLock());
  {
    std::lock_guard<std::mutex> lock(d.deviceLock);
    if (!d.regionChanged) {
      *cur = d.currentRegion;
      *area = d.deviceRegion;
      return false;
    }
    d.regionChanged = 0;
    d.currentRegion = d.pendingRegion;
    *cur = d.currentRegion;
  }
  const RegionRect adjusted = d.AdjustRegion(*cur);
  {
    std::lock_guard<std::mutex> lock(d.deviceLock);
    d.deviceRegion = adjusted;
  }
  *area = adjusted;
  d.ApplyDeviceRegion(adjusted);
  return true;
}

}  // namespace

void GetFrameRoi(CEzusb& dev, RawFrameNode& frame) {
  RegionRect cur{0, 0, 0, 0}, area{0, 0, 0, 0};
  HandOver(dev, &cur, &area);
  frame.roi = ToRoi(cur);
  frame.area = ToRoi(area);
}

void RestorePendingRegion(CEzusb& dev) {
  {
    std::lock_guard<std::mutex> lock(dev.deviceLock);
    dev.regionChanged = 1;
  }
  RegionRect cur{0, 0, 0, 0}, area{0, 0, 0, 0};
  HandOver(dev, &cur, &area);
}

void GetSensorRoi(CEzusb& dev, RegionRect* out) {
  if (!out) return;
  const RegionRect pending = dev.PendingRegion();
  *out = dev.AdjustRegion(pending);
}

HRESULT FormatFpgaVersion(CEzusb& dev, char* buffer16) {
  if (!buffer16) return E_POINTER;
  uint16_t v = 0;
  if (!dev.ReadFpgaRegister(0xFEFF, &v)) return E_FAIL;
  std::snprintf(buffer16, 16, "%hu.%hu", static_cast<unsigned short>(v >> 8), static_cast<unsigned short>(v & 0xFF));
  return S_OK;
}

HRESULT SetStageMask(PLHlperBase& helper, uint32_t mask) {
  PipelineRef p = helper.Pipeline();
  if (!p) return E_UNEXPECTED;
  const uint8_t m = static_cast<uint8_t>(mask & 0xFF);
  // Every band of a frame reads the switches: a change waits for the frame
  // in progress, so no frame runs half with the old switches.
  std::lock_guard frame(p->frameLock);
  p->settings.stageMask = (p->settings.stageMask & kStageWorkers) ? static_cast<uint8_t>(m | kStageWorkers)
                                                                   : static_cast<uint8_t>(m & 0x3F);
  return S_OK;
}

HRESULT SetStageBit(PLHlperBase& helper, uint8_t bit, bool on) {
  PipelineRef p = helper.Pipeline();
  if (!p) return E_UNEXPECTED;
  std::lock_guard frame(p->frameLock);
  p->settings.stageMask = on ? static_cast<uint8_t>(p->settings.stageMask | bit)
                             : static_cast<uint8_t>(p->settings.stageMask & ~bit);
  return S_OK;
}

uint32_t PipelineExposure(ImagePipeline* p) {
  if (!p) return 0;
  std::lock_guard<std::mutex> lock(p->settingsLock);
  return p->settings.exposureTime;
}

void WriteFrameRateValue(const std::string& keyPath, uint32_t speed) {
  if (keyPath.empty()) return;
  if (auto key = reg::Key::Create(keyPath)) key->SetDword("FrameRate", speed);
}

void WriteSkipValue(const std::string& keyPath, uint32_t skip) {
  if (keyPath.empty()) return;
  if (auto key = reg::Key::Create(keyPath)) key->SetDword("Skip", skip);
}

void SendAWBRect(PLHlperBase& helper) { helper.SendAWBRect(); }

void SendAERect(PLHlperBase& helper) { helper.SendAERect(); }

uint32_t FrameRateAt(const VexolarModelInfo& info, unsigned index) {
  if (!info.frameRates || info.frameRateCount == 0) return 0;
  if (index >= info.frameRateCount) index = info.frameRateCount - 1;
  return info.frameRates[index];
}

std::string NarrowId(const char16_t* id) {
  std::string out;
  if (!id) return out;
  for (; *id && out.size() < 64; ++id) out.push_back(*id < 0x80 ? static_cast<char>(*id) : '?');
  return out;
}

}  // namespace vximpl
