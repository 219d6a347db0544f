/*
 * Maps numbered camera properties onto V4L2 controls and converts values between the callers'
 * units and the device's. A property call goes from an interface object through BindingOf to the
 * list held by DeviceControls, is checked against the range found there, and then reaches the
 * device under one mutex. That list is taken once at construction, so ranges and writability come
 * from a snapshot while values are read live. Values can also be kept per device id;
 * ReadBackValues and RestoreValues both need a device that is not yet detached.
 */
#include "platform/framix/video_controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/framix/messages.h"
#include "platform/framix/wide_text.h"
#include "platform/registry/registry.h"

namespace framix {

// --- DeviceControls ------------------------------------------------------------

DeviceControls::DeviceControls(VideoDevice* device) : device_(device) {
  if (device_) list_ = device_->Controls();
}

// Taking the mutex waits for a Get, Set or Query in progress, so none of them still uses the
// device once this returns. Find and List go on answering from list_.
void DeviceControls::Detach() {
  std::lock_guard lock(mutex_);
  device_ = nullptr;
}

std::optional<V4l2Control> DeviceControls::Find(uint32_t id) const {
  for (const auto& c : list_) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

std::vector<V4l2Control> DeviceControls::Query() {
  std::lock_guard lock(mutex_);
  return device_ ? device_->Controls() : std::vector<V4l2Control>{};
}

// The null test and the device call share one lock; otherwise Detach could slip in between them
// and the call would reach a closing device.
bool DeviceControls::Get(uint32_t id, int32_t* value) {
  std::lock_guard lock(mutex_);
  return device_ && device_->GetControl(id, value);
}

bool DeviceControls::Set(uint32_t id, int32_t value) {
  std::lock_guard lock(mutex_);
  return device_ && device_->SetControl(id, value);
}

// --- Property mapping -----------------------------------------------------------

std::optional<PropertyBinding> BindingOf(PropertySet set, LONG property) {
  if (set == PropertySet::VideoProcAmp) {
    switch (property) {
      case 0: return PropertyBinding{V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS, false};
      case 1: return PropertyBinding{V4L2_CID_CONTRAST, 0, false};
      case 2: return PropertyBinding{V4L2_CID_HUE, V4L2_CID_HUE_AUTO, false};
      case 3: return PropertyBinding{V4L2_CID_SATURATION, 0, false};
      case 4: return PropertyBinding{V4L2_CID_SHARPNESS, 0, false};
      case 5: return PropertyBinding{V4L2_CID_GAMMA, 0, false};
      case 7: return PropertyBinding{V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, false};
      case 9: return PropertyBinding{V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, false};
      case 13: return PropertyBinding{V4L2_CID_POWER_LINE_FREQUENCY, 0, false};
      default: return std::nullopt;
    }
  }
  switch (property) {
    case 4: return PropertyBinding{V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, true};
    case 19: return PropertyBinding{V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0, false};
    default: return std::nullopt;
  }
}

// Rounds to the nearest power of two: 156 units are 0.0156 s, whose log2 is about -6.002, giving
// -6. Units below 1 have no usable logarithm and count as 1.
LONG ExposureLog2FromUnits(int32_t units) {
  if (units < 1) units = 1;
  return LONG(std::lround(std::log2(units * 1e-4)));
}

// n = -6 gives 10000 / 64 = 156.25, so 156. The result stays within 1 to 2147483647: n = -30
// rounds to 0 and is raised to 1, while n = 18 would be 2621440000 and saturates.
int32_t ExposureUnitsFromLog2(LONG n) {
  n = std::clamp<LONG>(n, -30, 30);
  const double units = std::ldexp(1e4, int(n));
  return units >= 2147483647.0 ? 2147483647 : int32_t(std::max<long>(1, std::lround(units)));
}

// Rounds inwards: 1 to 5000 units spans about -13.29 to -1, giving -13 to -1. The 1e-9 keeps an
// end that is an exact power of two from being lost to floating-point error.
void ExposureLog2Range(int32_t minUnits, int32_t maxUnits, LONG* lo, LONG* hi) {
  const double a = std::log2(std::max(minUnits, 1) * 1e-4), b = std::log2(std::max(maxUnits, 1) * 1e-4);
  *lo = LONG(std::ceil(a - 1e-9));
  *hi = LONG(std::floor(b + 1e-9));
  // A range holding no power of two crosses over: 160 to 190 units gives lo = -5 and hi = -6. Both
  // then become the n nearest the lower end, here -6.
  if (*lo > *hi) *lo = *hi = LONG(std::lround(a));
}

// Exposure is a menu, not a switch: V4L2_EXPOSURE_AUTO is 0 and V4L2_EXPOSURE_MANUAL is 1, so a
// plain non-zero test would read it backwards. Shutter priority counts as off, since the exposure
// time is then set by hand.
bool AutoModeOn(uint32_t autoControl, int32_t value) {
  if (autoControl == V4L2_CID_EXPOSURE_AUTO) return value == V4L2_EXPOSURE_AUTO || value == V4L2_EXPOSURE_APERTURE_PRIORITY;
  return value != 0;
}

namespace {

// V4L2_CTRL_FLAG_INACTIVE is not tested, so a value its automatic mode governs still counts as
// writable; SetProperty depends on this, as it turns the mode off before writing.
bool Writable(const V4l2Control& c) { return !(c.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_DISABLED)); }

bool HasAuto(DeviceControls& controls, const PropertyBinding& b) {
  if (!b.autoControl) return false;
  auto a = controls.Find(b.autoControl);
  return a && Writable(*a);
}

bool SwitchAuto(DeviceControls& controls, uint32_t autoControl, bool on) {
  if (autoControl != V4L2_CID_EXPOSURE_AUTO) return controls.Set(autoControl, on ? 1 : 0);
  if (!on) return controls.Set(autoControl, V4L2_EXPOSURE_MANUAL);
  // Cameras offer either aperture priority (most) or the full automatic mode.
  return controls.Set(autoControl, V4L2_EXPOSURE_APERTURE_PRIORITY) || controls.Set(autoControl, V4L2_EXPOSURE_AUTO);
}

}  // namespace

HRESULT GetPropertyRange(DeviceControls& controls, PropertySet set, LONG property, PropertyRange* range) {
  if (!range) return E_POINTER;
  auto b = BindingOf(set, property);
  std::optional<V4l2Control> c = b ? controls.Find(b->control) : std::nullopt;
  if (!c) return kFramixErrPropertyUnsupported;
  PropertyRange r;
  if (b->exposure) {
    ExposureLog2Range(c->minimum, c->maximum, &r.minimum, &r.maximum);
    r.step = 1;
    // The default can round to an n outside the inward-rounded range: with a minimum and default
    // of 100 units, the minimum is -6 but the default rounds to -7.
    r.defaultValue = std::clamp(ExposureLog2FromUnits(c->defaultValue), r.minimum, r.maximum);
  } else {
    r.minimum = c->minimum;
    r.maximum = c->maximum;
    r.step = std::max<LONG>(c->step, 1);
    r.defaultValue = c->defaultValue;
  }
  // 2 means settable by hand, 1 means an automatic mode exists, and 3 means both. SetProperty
  // takes the same numbers as flags, but one at a time.
  r.caps = (Writable(*c) ? 2 : 0) | (HasAuto(controls, *b) ? 1 : 0);
  *range = r;
  return S_OK;
}

HRESULT GetProperty(DeviceControls& controls, PropertySet set, LONG property, LONG* value, LONG* flags) {
  if (!value || !flags) return E_POINTER;
  auto b = BindingOf(set, property);
  std::optional<V4l2Control> c = b ? controls.Find(b->control) : std::nullopt;
  if (!c) return kFramixErrPropertyUnsupported;
  int32_t v = 0;
  if (!controls.Get(b->control, &v)) return E_FAIL;
  LONG f = 2;
  int32_t a = 0;
  if (HasAuto(controls, *b) && controls.Get(b->autoControl, &a) && AutoModeOn(b->autoControl, a)) f = 1;
  if (b->exposure) {
    LONG lo, hi;
    ExposureLog2Range(c->minimum, c->maximum, &lo, &hi);
    *value = std::clamp(ExposureLog2FromUnits(v), lo, hi);
  } else {
    *value = v;
  }
  *flags = f;
  return S_OK;
}

HRESULT SetProperty(DeviceControls& controls, PropertySet set, LONG property, LONG value, LONG flags) {
  auto b = BindingOf(set, property);
  std::optional<V4l2Control> c = b ? controls.Find(b->control) : std::nullopt;
  if (!c) return kFramixErrPropertyUnsupported;
  if (flags == 1) {
    if (!HasAuto(controls, *b)) return E_INVALIDARG;
    return SwitchAuto(controls, b->autoControl, true) ? S_OK : E_FAIL;
  }
  // A combination such as 3 is refused here. The argument checks all come before the mode switch,
  // so a refused call leaves the device as it was.
  if (flags != 2 || !Writable(*c)) return E_INVALIDARG;
  int32_t deviceValue = value;
  if (b->exposure) {
    LONG lo, hi;
    ExposureLog2Range(c->minimum, c->maximum, &lo, &hi);
    if (value < lo || value > hi) return E_INVALIDARG;
    // The clamp matters for narrow ranges: with 160 to 190 units, n = -6 converts to 156 and is
    // written as 160.
    deviceValue = std::clamp(ExposureUnitsFromLog2(value), c->minimum, c->maximum);
  } else if (value < c->minimum || value > c->maximum) {
    return E_INVALIDARG;
  }
  // The value would not hold while the device still owns it.
  if (HasAuto(controls, *b) && !SwitchAuto(controls, b->autoControl, false)) return E_FAIL;
  return controls.Set(b->control, deviceValue) ? S_OK : E_FAIL;
}

// --- Interface objects -------------------------------------------------------------

namespace {

// Serves both interfaces, with kSet choosing the property table. The shared_ptr keeps the controls
// alive for an object that outlives the source; its device calls then fail because of Detach.
template <class Base, PropertySet kSet>
class PropertyInterface final : public Base {
 public:
  explicit PropertyInterface(std::shared_ptr<DeviceControls> controls) : controls_(std::move(controls)) {}

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // These two ids share this object and its count. The other interface is a separate object over
    // the same controls, starting with its own single reference.
    if (iid == IID_FramixUnknown || iid == OwnIid()) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = MakeDeviceInterface(controls_, iid);
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue, LONG* caps) override {
    if (!minimum || !maximum || !step || !defaultValue || !caps) return E_POINTER;
    PropertyRange r;
    const HRESULT hr = GetPropertyRange(*controls_, kSet, property, &r);
    if (hr != S_OK) return hr;
    *minimum = r.minimum;
    *maximum = r.maximum;
    *step = r.step;
    *defaultValue = r.defaultValue;
    *caps = r.caps;
    return S_OK;
  }
  HRESULT Set(LONG property, LONG value, LONG flags) override {
    return SetProperty(*controls_, kSet, property, value, flags);
  }
  HRESULT Get(LONG property, LONG* value, LONG* flags) override {
    return GetProperty(*controls_, kSet, property, value, flags);
  }

 private:
  static const GUID& OwnIid() { return kSet == PropertySet::VideoProcAmp ? IID_IAMVideoProcAmp : IID_IAMCameraControl; }

  std::shared_ptr<DeviceControls> controls_;
  std::atomic<ULONG> refs_{1};
};

using VideoProcAmpObject = PropertyInterface<IAMVideoProcAmp, PropertySet::VideoProcAmp>;
using CameraControlObject = PropertyInterface<IAMCameraControl, PropertySet::CameraControl>;

}  // namespace

// The cast to the interface type must come before the conversion to void*, because the caller can
// only turn the pointer back into that exact type.
void* MakeDeviceInterface(std::shared_ptr<DeviceControls> controls, const GUID& iid) {
  if (!controls) return nullptr;
  if (iid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(new VideoProcAmpObject(std::move(controls)));
  if (iid == IID_IAMCameraControl) return static_cast<IAMCameraControl*>(new CameraControlObject(std::move(controls)));
  return nullptr;
}

// --- fbs rescaling -------------------------------------------------------------------

int32_t FbsToDevice(int value, int lo, int hi, const V4l2Control& c) {
  // With a layer range of 0 to 100 and a device range of 0 to 255 in steps of 5, 50 gives 127.5,
  // which is 25.5 steps, rounded to 26, so 130.
  value = std::clamp(value, lo, hi);
  if (hi <= lo || c.maximum <= c.minimum) return c.minimum;
  const double span = double(c.maximum) - c.minimum;
  double v = c.minimum + (value - lo) * span / (hi - lo);
  const int step = std::max(c.step, 1);
  const double steps = std::round((v - c.minimum) / step);
  v = c.minimum + steps * step;
  // Rounding to steps can pass the maximum: on 0 to 250 in steps of 100, the top is 2.5 steps,
  // rounds to 3, and the resulting 300 is cut to 250.
  return int32_t(std::clamp<double>(v, c.minimum, c.maximum));
}

// The device step plays no part here, so a coarse one can shift the round trip: 130 on 0 to 255
// returns to 0 to 100 as 50.98, so 51.
int FbsFromDevice(int32_t value, int lo, int hi, const V4l2Control& c) {
  if (hi <= lo || c.maximum <= c.minimum) return lo;
  const double span = double(c.maximum) - c.minimum;
  const double f = lo + (double(value) - c.minimum) * (hi - lo) / span;
  return std::clamp(int(std::lround(f)), lo, hi);
}

// --- Memory of control values ---------------------------------------------------

namespace {

constexpr char kSection[] = "VideoDevices";

// A value name of the store must not hold the path separator.
std::string ValueNameOf(const std::u16string& deviceId) {
  std::string name = Utf8FromWide(deviceId);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string SectionPath() {
  const std::string key = SettingsKey();
  return key.empty() ? std::string() : key + "\\" + kSection;
}

// Must hold each automatic control that BindingOf pairs with a value; one left out would be
// restored in the second pass, possibly after the value it governs.
bool IsAutoControl(uint32_t id) {
  switch (id) {
    case V4L2_CID_EXPOSURE_AUTO:
    case V4L2_CID_AUTO_WHITE_BALANCE:
    case V4L2_CID_HUE_AUTO:
    case V4L2_CID_AUTOGAIN:
    case V4L2_CID_AUTOBRIGHTNESS: return true;
    default: return false;
  }
}

}  // namespace

std::vector<std::pair<uint32_t, int32_t>> LoadDeviceValues(const std::u16string& deviceId) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  const std::string path = SectionPath();
  if (path.empty() || deviceId.empty()) return out;
  auto key = reg::Key::Open(path);
  if (!key) return out;
  auto blob = key->GetBinary(ValueNameOf(deviceId));
  // A record is a run of 8-byte pairs, 4 bytes of id and 4 of value in the machine's byte order. A
  // broken size, or more than 1024 pairs, rejects it whole.
  if (!blob || blob->size() % 8 != 0 || blob->size() > 8 * 1024) return out;
  for (size_t i = 0; i < blob->size(); i += 8) {
    uint32_t id, raw;
    std::memcpy(&id, blob->data() + i, 4);
    std::memcpy(&raw, blob->data() + i + 4, 4);
    out.emplace_back(id, int32_t(raw));
  }
  return out;
}

void SaveDeviceValues(const std::u16string& deviceId, const std::vector<std::pair<uint32_t, int32_t>>& values) {
  const std::string path = SectionPath();
  // An empty list is not written, so when nothing could be read back the previous record stays in
  // place.
  if (path.empty() || deviceId.empty() || values.empty()) return;
  std::vector<uint8_t> blob(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t raw = uint32_t(values[i].second);
    std::memcpy(blob.data() + i * 8, &values[i].first, 4);
    std::memcpy(blob.data() + i * 8 + 4, &raw, 4);
  }
  if (auto key = reg::Key::Create(path)) key->SetBinary(ValueNameOf(deviceId), blob.data(), blob.size());
}

std::vector<std::pair<uint32_t, int32_t>> ReadBackValues(DeviceControls& controls) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  for (const auto& c : controls.List()) {
    int32_t v = 0;
    if (Writable(c) && controls.Get(c.id, &v)) out.emplace_back(c.id, v);
  }
  return out;
}

void RestoreValues(DeviceControls& controls, const std::vector<std::pair<uint32_t, int32_t>>& values) {
  // Pass 0 writes the automatic modes and pass 1 the rest, so the order of pairs in the record
  // does not matter.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [id, value] : values) {
      if (IsAutoControl(id) != (pass == 0)) continue;
      auto c = controls.Find(id);
      if (!c || !Writable(*c)) continue;
      // The result is ignored on purpose: a value refused because its automatic mode is on again
      // must not stop the others.
      controls.Set(id, std::clamp(value, c->minimum, c->maximum));
    }
  }
}

}  // namespace framix
