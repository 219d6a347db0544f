#pragma once
// What the panels of video devices share: the device interfaces of the
// capture engine held for one scope, their ranges, the two cases of a video
// device (plain or through the engine's parameter layer), and the slider
// range a device may leave empty. UI thread only.
#include <wx/slider.h>

#include "app/camera/engine/camera_context.h"
#include "platform/framix/framix.h"

namespace videopanel {

template <typename I>
inline const GUID& IidOf();
template <>
inline const GUID& IidOf<IAMVideoProcAmp>() {
  return IID_IAMVideoProcAmp;
}
template <>
inline const GUID& IidOf<IAMCameraControl>() {
  return IID_IAMCameraControl;
}

// A device interface of a video device, released at the end of the scope.
// The capture engine offers only the DirectShow-shaped interfaces (the
// vidcap ones answer null), so the panels go straight to them.
template <typename I>
class DeviceInterface {
 public:
  explicit DeviceInterface(uintptr_t handle)
      : p_(handle ? static_cast<I*>(framix_get_interface(static_cast<FramixHandle>(handle), &IidOf<I>())) : nullptr) {}
  ~DeviceInterface() {
    if (p_) p_->Release();
  }
  DeviceInterface(const DeviceInterface&) = delete;
  DeviceInterface& operator=(const DeviceInterface&) = delete;
  explicit operator bool() const { return p_ != nullptr; }
  I* operator->() const { return p_; }

 private:
  I* p_;
};

using ProcAmp = DeviceInterface<IAMVideoProcAmp>;
using CameraControl = DeviceInterface<IAMCameraControl>;

// Caps and flags of the interfaces.
inline constexpr LONG kFlagsAuto = 1, kFlagsManual = 2;

struct Range {
  LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
};

template <typename I>
bool GetRange(const DeviceInterface<I>& i, LONG property, Range* r) {
  return i && SUCCEEDED(i->GetRange(property, &r->min, &r->max, &r->step, &r->def, &r->caps));
}

template <typename I>
bool GetValue(const DeviceInterface<I>& i, LONG property, LONG* value, LONG* flags) {
  LONG v = 0, f = 0;
  if (!i || FAILED(i->Get(property, &v, &f))) return false;
  *value = v;
  *flags = f;
  return true;
}

inline FramixHandle Engine(const CameraContext& c) { return static_cast<FramixHandle>(c.engineHandle); }
// A video device driven through the engine's parameter layer.
inline bool Fbs(const CameraContext& c) { return c.cameraKind == kCameraVideoDevice && c.fbsFlag && c.engineHandle; }
// A video device driven through its own interfaces.
inline bool PlainVideo(const CameraContext& c) {
  return c.cameraKind == kCameraVideoDevice && !c.fbsFlag && c.engineHandle;
}

// A value of the parameter layer, or `preset` when it gives none.
inline int FbsRead(const CameraContext& c, int id, int preset) {
  int v = preset;
  framix_get_fbs(Engine(c), id, &v);
  return v;
}

// GTK refuses a scale whose ends meet: an empty range keeps one step and
// the slider stays at its start (it is disabled then anyway).
inline void SetSliderRange(wxSlider* slider, int lo, int hi) {
  slider->SetRange(lo, hi > lo ? hi : lo + 1);
  if (hi <= lo) slider->SetValue(lo);
}

}  // namespace videopanel
