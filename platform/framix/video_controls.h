#pragma once
// Inside the engine: the controls of an open video device as the rest of the
// engine reaches them from the UI thread while the session's thread
// streams. DeviceControls serialises the control calls among themselves
// (never with the stream, so a control call never waits for a frame) and
// outlives the device: once the source closes it, every call fails.
//
// On top of it: the device interfaces of framix_get_interface (property
// numbers and flags of framix.h mapped onto V4L2 controls), the fbs
// parameter layer's rescaling, and the per-device memory of control values.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/framix/v4l2_device.h"

namespace framix {

class DeviceControls {
 public:
  // Reads the device's control list once (the device is open).
  explicit DeviceControls(VideoDevice* device);

  // The device is about to close: later calls fail.
  void Detach();

  // The control as listed when the device opened; nullopt when it has none.
  std::optional<V4l2Control> Find(uint32_t id) const;
  const std::vector<V4l2Control>& List() const { return list_; }
  // The list as the device gives it now (flags change with automatic
  // modes); empty once detached.
  std::vector<V4l2Control> Query();
  bool Get(uint32_t id, int32_t* value);
  bool Set(uint32_t id, int32_t value);

 private:
  std::mutex mutex_;
  VideoDevice* device_;
  std::vector<V4l2Control> list_;
};

// --- Device interfaces -------------------------------------------------------

enum class PropertySet { VideoProcAmp, CameraControl };

struct PropertyBinding {
  uint32_t control = 0;      // the V4L2 control that holds the value
  uint32_t autoControl = 0;  // the V4L2 control of its automatic mode; 0 none
  bool exposure = false;     // value in 100 µs units, the property in log2 s
};

std::optional<PropertyBinding> BindingOf(PropertySet set, LONG property);

// Exposure: the device's 100 µs units and the property's n (2^n seconds).
LONG ExposureLog2FromUnits(int32_t units);
int32_t ExposureUnitsFromLog2(LONG n);
// The property's range over a device range: the n whose time lies inside
// it (at least one n).
void ExposureLog2Range(int32_t minUnits, int32_t maxUnits, LONG* lo, LONG* hi);

struct PropertyRange {
  LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0, caps = 0;
};

HRESULT GetPropertyRange(DeviceControls& controls, PropertySet set, LONG property, PropertyRange* range);
HRESULT GetProperty(DeviceControls& controls, PropertySet set, LONG property, LONG* value, LONG* flags);
HRESULT SetProperty(DeviceControls& controls, PropertySet set, LONG property, LONG value, LONG flags);

// A new interface object (one reference) for IID_IAMVideoProcAmp or
// IID_IAMCameraControl; null for any other id.
void* MakeDeviceInterface(std::shared_ptr<DeviceControls> controls, const GUID& iid);

// Whether the automatic mode of `autoControl` is on for a control value.
bool AutoModeOn(uint32_t autoControl, int32_t value);

// --- fbs layer rescaling --------------------------------------------------

// A value of the layer's range [lo, hi] on the device control's range (on
// its steps), and back. Both ends meet the ends; the way back gives the
// layer value whenever the device range is at least as fine.
int32_t FbsToDevice(int value, int lo, int hi, const V4l2Control& control);
int FbsFromDevice(int32_t value, int lo, int hi, const V4l2Control& control);

// --- Memory of control values by device id ----------------------------------

// The values kept for a device id (control id, value), in the store under
// the engine's settings key; empty when none or the record is damaged.
std::vector<std::pair<uint32_t, int32_t>> LoadDeviceValues(const std::u16string& deviceId);
void SaveDeviceValues(const std::u16string& deviceId, const std::vector<std::pair<uint32_t, int32_t>>& values);

// The device's current values of every control that can be written back.
std::vector<std::pair<uint32_t, int32_t>> ReadBackValues(DeviceControls& controls);
// Writes kept values back: automatic modes first (so a manual value lands
// after its mode is off), each clamped into its range; failures skipped.
void RestoreValues(DeviceControls& controls, const std::vector<std::pair<uint32_t, int32_t>>& values);

}  // namespace framix
