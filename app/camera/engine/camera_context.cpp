/*
 * Keeps the state of the attached camera and tells the shown panels about changes. AttachCamera
 * fills the context from its arguments and the optional services, derives a device type from the
 * camera's kind and flags, and passes it to SetDeviceType, whose hook may rebuild the panel set.
 * Panels are fetched through a hook for each notice instead of being stored, since the set can
 * change in between.
 */
#include "app/camera/engine/camera_context.h"

#include <cstring>
#include <utility>

// Flags 1 with bits 6 set give 5: the still bit 4 is kept and the event bit 2 is masked out.
uint32_t ApplyBusy(uint32_t flags, bool set, uint32_t bits) {
  const uint32_t state = bits & kBusyStateMask;
  return set ? (flags | state) : (flags & ~state);
}

int DeviceTypeFromConfigWord(std::string_view word) {
  struct Entry {
    const char* word;
    int type;
  };
  static constexpr Entry kWords[] = {{"dshow", 1},       {"dshowwithoutwb", 9}, {"dshowfbs", 5},
                                     {"jorvane", 2},     {"jorvanecheck", 3},   {"netuvc", 4},
                                     {"jorvanegain", 6}, {"jorvanecheckgain", 7}, {"trigger", 8}};
  for (const Entry& e : kWords)
    if (word == e.word) return e.type;
  // 0 is also kDeviceSdk, so a caller cannot tell an unknown word from that type.
  return 0;
}

int InitialDeviceType(int profileValue, bool astronomy) {
  // Here only 8 survives: a profile value of 4 becomes 0.
  if (astronomy) return profileValue == kDeviceTrigger ? kDeviceTrigger : kDeviceSdk;
  return profileValue >= 1 && profileValue <= 9 ? profileValue : kDeviceSdk;
}

int DeviceTypeForAttach(uint32_t kind, bool fbs, uint32_t modelFlags, uint32_t netFlags, bool videoHasWhiteBalance) {
  switch (kind) {
    case kCameraSdk:
      return (modelFlags & 0x180000u) ? kDeviceTrigger : kDeviceSdk;
    case kCameraNetwork:
      if (netFlags & NETCAM_FLAG_UVC) return kDeviceNetUvc;
      // The sum relies on the numbering of the constants: both flags give 2 + 1 + 4 = 7,
      // kDeviceNetCheckGain, and neither gives 2, kDeviceNetOnePush.
      return 2 + ((netFlags & NETCAM_FLAG_AUTO_WB) ? 1 : 0) + ((netFlags & NETCAM_FLAG_RGB_GAIN) ? 4 : 0);
    case kCameraVideoDevice:
      if (fbs) return kDeviceVideoFbs;
      return videoHasWhiteBalance ? kDeviceVideo : kDeviceVideoNoWb;
    default:
      return -1;
  }
}

CameraSideBarModel::CameraSideBarModel(int initialDeviceType, Hooks hooks, CameraAttachServices services)
    : deviceType_(initialDeviceType), hooks_(std::move(hooks)), services_(std::move(services)) {}

void CameraSideBarModel::AttachCamera(uintptr_t handle, void* object, uint32_t kind, bool fbs,
                                      const CameraModelRecord* model) {
  // Panels clear their callbacks on the camera they registered them with:
  // the context still describes it here.
  if (hooks_.shownPanels)
    for (CameraPanelEvents* panel : hooks_.shownPanels()) panel->OnCameraDetach();

  context_.netRecord = NetCameraRecord{};
  if (model)
    std::memcpy(&context_.modelRecord, model, sizeof(CameraModelRecord));
  else
    context_.modelRecord = CameraModelRecord{};
  context_.engineHandle = handle;
  context_.cameraObject = object;
  context_.cameraKind = kind;
  context_.fbsFlag = fbs;
  context_.busyFlags = 0;
  context_.colorFlag = 1;
  if (object) {
    if (kind == kCameraSdk && services_.prepareSdkCameraIsMono && services_.prepareSdkCameraIsMono(object))
      context_.colorFlag = 0;
    if (kind == kCameraNetwork && services_.netRecord) {
      // Fetched into a local record, so a failed query leaves the context's record cleared even if
      // it wrote part of it.
      NetCameraRecord record{};
      if (services_.netRecord(object, &record)) context_.netRecord = record;
    }
  }
  if (kind >= kCameraSdk && kind <= kCameraVideoDevice) {
    const bool videoWb = kind == kCameraVideoDevice && !fbs && services_.videoHasWhiteBalance &&
                         services_.videoHasWhiteBalance(handle);
    const int type = DeviceTypeForAttach(kind, fbs, context_.modelRecord.flags, context_.netRecord.flags, videoWb);
    if (type >= 0) SetDeviceType(type);
  }
  // SetDeviceType may have replaced the panels, so the list is fetched again; the one used for the
  // detach could be out of date.
  if (hooks_.shownPanels)
    for (CameraPanelEvents* panel : hooks_.shownPanels()) panel->OnCameraAttach();
}

bool CameraSideBarModel::SetDeviceType(int type) {
  if (type == deviceType_) return false;
  // Stored before the hook runs, so a hook that asks DeviceType() gets the new type.
  deviceType_ = type;
  if (hooks_.deviceTypeChanged) hooks_.deviceTypeChanged(type);
  return true;
}

void CameraSideBarModel::SetBusy(bool set, uint32_t bits) {
  context_.busyFlags = ApplyBusy(context_.busyFlags, set, bits);
  // Panels get the unmasked bits, so events reach them although the context does not store them.
  if (hooks_.shownPanels)
    for (CameraPanelEvents* panel : hooks_.shownPanels()) panel->OnBusyChanged(set, bits);
}

void CameraSideBarModel::ReloadPanels() {
  if (hooks_.shownPanels)
    for (CameraPanelEvents* panel : hooks_.shownPanels()) panel->ReadFromCamera();
}
