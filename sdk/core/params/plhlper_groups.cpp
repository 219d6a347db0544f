// The parameter helper's group operations: a record from the live state, the
// range check of a stored record and its application.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdk/core/params/plhlper.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

template <class T>
T Within(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

double FiniteWithin(double v, double lo, double hi, double def) {
  if (!std::isfinite(v)) return def;
  return Within(v, lo, hi);
}

int32_t PackedGain(int32_t v) { return Within(v, 1, 255); }

}  // namespace

void PLHlperBase::BuildGroupRecord(ParameterGroupRecord* out) {
  std::memset(out, 0, sizeof *out);
  // A group may be saved while the camera streams: the copy is taken under
  // the pipeline's settings lock.
  if (PipelineRef p = Pipeline()) ImagePipeline::GetSettings(p, &out->settings);
  out->speed = static_cast<uint8_t>(speed & 0xFF);
  out->skipMode = skipMode ? 1 : 0;
  out->flickerMode = static_cast<uint8_t>(out->settings.flickerMode & 0xFF);
  out->fanSpeed = static_cast<uint8_t>(std::min(fanSpeed, maxFanSpeed) & 0xFF);
  out->tecOn = tecOn ? 1 : 0;
  out->blackLevel = (flags & 0x400000) ? blackLevel : 0;
  out->tecTarget = Within(tecTarget, -300, 300);
  out->triggerModeTime = triggerModeTime;
  out->videoModeTime = videoModeTime;
}

void PLHlperBase::ClampGroupRecord(ParameterGroupRecord* r) const {
  // A record may come from a file, another model or an older version: every
  // value is brought into the range its put_* operation accepts, so nothing
  // out of range reaches the pipeline tables or the sensor.
  r->name[kPgtNameUnits - 1] = 0;
  PipelineSettings& s = r->settings;
  s.aeTarget = Within<uint8_t>(s.aeTarget, 16, 220);
  s.gain = Within(s.gain, gainRange.min, gainRange.max);
  s.aeEnable = s.aeEnable ? 1 : 0;
  s.exposureTime = Within(s.exposureTime, expoRange.min, expoRange.max);
  s.hue = Within(s.hue, -180, 180);
  s.saturation = Within(s.saturation, 0, 255);
  s.brightness = Within(s.brightness, -64, 64);
  s.contrast = Within(s.contrast, -100, 100);
  s.gamma = Within(s.gamma, 20, 180);
  s.chrome = s.chrome ? 1 : 0;
  s.mirror &= kMirrorLeftRight | kMirrorTopBottom;
  if (wbMode) {
    s.wbTemp = Within(s.wbTemp, 2000, 15000);
    s.wbTint = Within(s.wbTint, 200, 2500);
  } else {
    const int32_t red = PackedGain(s.wbTemp & 0xFFFF);
    const int32_t green = PackedGain(static_cast<int32_t>(static_cast<uint32_t>(s.wbTemp) >> 16));
    s.wbTemp = red | (green << 16);
    s.wbTint = PackedGain(s.wbTint);
  }
  for (int i = 0; i < 4; ++i) {
    if (s.levelLow[i] >= s.levelHigh[i]) {
      s.levelLow[i] = 0;
      s.levelHigh[i] = 255;
    }
  }
  for (int i = 0; i < 4; ++i) {
    s.aeRect[i] = Within(s.aeRect[i], 0, kRectScale);
    s.awbRect[i] = Within(s.awbRect[i], 0, kRectScale);
  }
  s.vignetteEnable = s.vignetteEnable ? 1 : 0;
  s.reserved = 0;
  s.vignetteAmount = FiniteWithin(s.vignetteAmount, -100.0, 100.0, 0.0);
  s.vignetteMidPoint = FiniteWithin(s.vignetteMidPoint, 0.0, 0.25, 0.125);
  s.flickerMode = Within(s.flickerMode, 0, 2);
  s.optionBits &= kOptionNegative | kOptionHighBitDepth | kOptionKeepGain;

  r->speed = static_cast<uint8_t>(std::min<uint32_t>(r->speed, maxSpeed));
  r->skipMode = r->skipMode ? 1 : 0;
  r->flickerMode = static_cast<uint8_t>(std::min(r->flickerMode & 0x7F, 2));
  r->fanSpeed = static_cast<uint8_t>(std::min<uint32_t>(r->fanSpeed, maxFanSpeed));
  r->tecOn = r->tecOn ? 1 : 0;
  r->reserved1 = 0;
  r->blackLevel = (flags & 0x400000) ? static_cast<uint16_t>(std::min<uint32_t>(r->blackLevel, BlackLevelMax())) : 0;
  r->tecTarget = Within(r->tecTarget, -300, 300);
  r->triggerModeTime = Within(r->triggerModeTime, expoRange.min, expoRange.max);
  r->videoModeTime = Within(r->videoModeTime, expoRange.min, expoRange.max);
  r->reserved2 = 0;
  if (r->tecOn && r->fanSpeed == 0) r->fanSpeed = static_cast<uint8_t>(std::min<uint16_t>(maxFanSpeed, 0xFF));
}

int32_t PLHlperBase::SaveGroup(const char16_t* name) {
  if (!Pipeline()) return -1;
  ParameterGroupRecord r;
  BuildGroupRecord(&r);
  size_t n = 0;
  while (n < kPgtNameUnits && name[n]) ++n;
  if (n == 0) return -2;
  if (n >= kPgtNameUnits) n = kPgtNameUnits - 1;  // the interface refuses such names first
  std::memcpy(r.name, name, n * sizeof(char16_t));
  return groups.Add(r);
}

bool PLHlperBase::GroupSwitchesBitDepth(uint32_t index) const {
  PipelineRef p = Pipeline();
  if (!p || !(flags & 0xF000) || !p->highBitDepth) return false;
  const ParameterGroupRecord r = groups.GetRecord(index);
  if (r.name[0] == 0) return false;
  return ((r.settings.optionBits & kOptionHighBitDepth) != 0) != IsHighBitDepth();
}

int32_t PLHlperBase::LoadGroup(uint32_t index) {
  PipelineRef p = Pipeline();
  if (!p) return -1;
  ParameterGroupRecord r = groups.GetRecord(index);
  if (r.name[0] == 0) return -1;
  ClampGroupRecord(&r);

  PipelineSettings s = r.settings;
  s.flickerMode = r.flickerMode;
  // Whether worker threads exist belongs to this pipeline, not to the group.
  s.stageMask = static_cast<uint8_t>((s.stageMask & ~kStageWorkers) | (p->settings.stageMask & kStageWorkers));
  ImagePipeline::ApplySettings(p, &s);
  {
    // Between frames; the save copies the values under their own lock, as
    // the grab thread's exposure step may move exposure and gain meanwhile.
    std::lock_guard<std::recursive_mutex> frame(p->frameLock);
    ImagePipeline::SaveSettings(p);
  }

  PutHZ(r.flickerMode);
  SendExposureAndGain();
  {
    std::lock_guard<std::recursive_mutex> seq(DeviceSequenceLock());
    PutSpeed(r.speed);
    speed = r.speed;
    PutMode(r.skipMode);
  }
  PutFanSpeed(r.fanSpeed);
  PutTecEnable(r.tecOn);
  if ((flags & 0x20000) && (flags & 0x80)) {
    tecTarget = r.tecTarget;
    SendTecTarget(r.tecTarget);
  }
  triggerModeTime = r.triggerModeTime;
  videoModeTime = r.videoModeTime;
  PutRawBlackLevel(r.blackLevel);
  return 0;
}
