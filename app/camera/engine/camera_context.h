#pragma once
// The record that describes the camera attached to the live window, the
// device type that chooses the side bar's panel set, and the order in which
// an attach reaches the panels. No wx here: the side bar window drives it,
// tests drive it with stand-in panels. UI thread only.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "include/vexolar.h"
#include "platform/jorvane/jorvane.h"

// Camera kinds of CameraContext::cameraKind.
inline constexpr uint32_t kCameraNone = 0;
inline constexpr uint32_t kCameraSdk = 1;
inline constexpr uint32_t kCameraNetwork = 2;
inline constexpr uint32_t kCameraVideoDevice = 3;

// Busy bits. State bits are kept in the context; event bits only travel.
inline constexpr uint32_t kBusyRecordingBit = 1;
inline constexpr uint32_t kBusySizeChangedEvent = 2;
inline constexpr uint32_t kBusyStillBit = 4;
inline constexpr uint32_t kBusyTimeLapseBit = 8;
inline constexpr uint32_t kBusyBroadcastBit = 16;
inline constexpr uint32_t kBusyPropertiesClosedEvent = 32;
inline constexpr uint32_t kBusyClosingEvent = 64;
inline constexpr uint32_t kBusyTriggerEvent = 128;
inline constexpr uint32_t kBusyDarkFieldBit = 256;
inline constexpr uint32_t kBusyStateMask = 0x11d;

struct CameraContext {
  NetCameraRecord netRecord{};
  CameraModelRecord modelRecord{};
  uint32_t cameraKind = kCameraNone;
  int32_t colorFlag = 1;
  uintptr_t engineHandle = 0;
  void* cameraObject = nullptr;
  uint32_t busyFlags = 0;
  bool fbsFlag = false;
};

// The busy word after SetBusy(set, bits): only state bits are ever stored,
// so an event passed with `set` true cannot stick.
uint32_t ApplyBusy(uint32_t flags, bool set, uint32_t bits);

// Device types 0..9.
inline constexpr int kDeviceSdk = 0;
inline constexpr int kDeviceVideo = 1;
inline constexpr int kDeviceNetOnePush = 2;
inline constexpr int kDeviceNetCheck = 3;
inline constexpr int kDeviceNetUvc = 4;
inline constexpr int kDeviceVideoFbs = 5;
inline constexpr int kDeviceNetOnePushGain = 6;
inline constexpr int kDeviceNetCheckGain = 7;
inline constexpr int kDeviceTrigger = 8;
inline constexpr int kDeviceVideoNoWb = 9;

// The configuration word of `camerasidebar` as a device type (exact,
// case-sensitive; anything else 0).
int DeviceTypeFromConfigWord(std::string_view word);
// The device type the side bar starts with: the profile value (whose
// default is the configuration's) accepted by edition.
int InitialDeviceType(int profileValue, bool astronomy);
// The device type an attach chooses, or -1 to keep the current one (kinds
// other than 1..3). `modelFlags` of an SDK camera, `netFlags` of a network
// camera's freshly fetched record, `videoHasWhiteBalance` of a video device.
int DeviceTypeForAttach(uint32_t kind, bool fbs, uint32_t modelFlags, uint32_t netFlags, bool videoHasWhiteBalance);

// What a shown panel hears from the side bar.
class CameraPanelEvents {
 public:
  virtual ~CameraPanelEvents() = default;
  virtual void OnCameraDetach() {}
  virtual void OnCameraAttach() {}
  virtual void OnBusyChanged(bool /*set*/, uint32_t /*bits*/) {}
  virtual void ReadFromCamera() {}
};

// The camera's side of an attach, asked by the attach sequence.
struct CameraAttachServices {
  // SDK camera: switch vignetting correction off, then whether the model is
  // monochrome.
  std::function<bool(void* object)> prepareSdkCameraIsMono;
  // Network camera: its record (false when it cannot be had).
  std::function<bool(void* object, NetCameraRecord* out)> netRecord;
  // Video device: whether it offers white balance.
  std::function<bool(uintptr_t handle)> videoHasWhiteBalance;
};

// The side bar's camera state: owns the context and the device type and
// runs an attach in the order that keeps each panel talking to the right
// camera: every shown panel detaches while the context still describes the
// camera it attached to, then the context changes, the panel set follows
// the device type, and the panels shown now attach.
class CameraSideBarModel {
 public:
  struct Hooks {
    std::function<std::vector<CameraPanelEvents*>()> shownPanels;
    // Rebuild the groups for a new device type (already stored).
    std::function<void(int type)> deviceTypeChanged;
  };

  CameraSideBarModel(int initialDeviceType, Hooks hooks, CameraAttachServices services);

  const CameraContext& Context() const { return context_; }
  CameraContext& MutableContextForTests() { return context_; }
  int DeviceType() const { return deviceType_; }

  void AttachCamera(uintptr_t handle, void* object, uint32_t kind, bool fbs, const CameraModelRecord* model);
  // True when the type changed (and the groups were rebuilt).
  bool SetDeviceType(int type);
  void SetBusy(bool set, uint32_t bits);
  void ReloadPanels();

 private:
  CameraContext context_;
  int deviceType_;
  Hooks hooks_;
  CameraAttachServices services_;
};
