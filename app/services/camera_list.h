#pragma once
// The application's list of capture devices: the maker's cameras, network
// cameras and video devices as the capture engine reports them, with the
// display names of the configured video devices, the restricting filter and
// change detection. Made at start-up and again whenever devices come or go;
// the camera list menu and the camera side bar show it. UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/exml_config.h"
#include "platform/framix/framix.h"

// The commands of the camera list menu: one per device, from the first.
inline constexpr int kCameraListFirstCommand = 31201;
inline constexpr int kCameraListLastCommand = 31230;

class CaptureDeviceList {
 public:
  // How the list asks the engine; framix_enum_device / framix_free_dsvi
  // unless a test gives its own.
  using EnumerateFn = std::function<CaptureDeviceEntry*(const char16_t* filter, int astronomy)>;
  using FreeFn = std::function<void(CaptureDeviceEntry*)>;

  CaptureDeviceList();
  CaptureDeviceList(EnumerateFn enumerate, FreeFn free);
  ~CaptureDeviceList();
  CaptureDeviceList(const CaptureDeviceList&) = delete;
  CaptureDeviceList& operator=(const CaptureDeviceList&) = delete;

  // The configured video devices (the configuration's DirectShow camera
  // table) and the edition; set once at start-up.
  void SetWdmCameras(std::vector<WdmCameraEntry> table) { wdmCameras_ = std::move(table); }
  const std::vector<WdmCameraEntry>& WdmCameras() const { return wdmCameras_; }
  void SetAstronomyEdition(bool on) { astronomy_ = on; }

  // The developer switch: list only the configured video devices. On at start.
  bool DeviceFilterEnabled() const { return deviceFilterEnabled_; }
  void SetDeviceFilterEnabled(bool on) { deviceFilterEnabled_ = on; }

  // Builds the list again; true when it differs from the one before (the
  // same devices in another order count as a change).
  bool EnumerateCameras();

  // The list: an array ended by an entry with a null id, or null when empty.
  const CaptureDeviceEntry* Devices() const { return devices_; }
  size_t Count() const { return count_; }
  const CaptureDeviceEntry* At(size_t index) const { return index < count_ ? &devices_[index] : nullptr; }

  // The options of the first configured video device whose pidvid occurs in
  // `path` (named or not); all 0 when none does.
  void LookupWdmCamera(std::u16string_view path, int32_t* trigger, int32_t* stillmatch, uint8_t* fbs) const;

  // The record the camera list menu hands on for `command`: a heap copy of
  // the device (free it with FreeCaptureDeviceRecord), or null when the
  // command is beyond the list, the device is a network camera marked "(!)"
  // as unavailable, or memory runs out.
  CaptureDeviceEntry* MakeMenuRecord(int command) const;

  // The filter text for a table: "usb#(a)|(b)" followed by ".*\\global"
  // (a dot, a star, two backslashes, "global"); empty without entries.
  static std::u16string BuildDeviceFilter(const std::vector<WdmCameraEntry>& table);

 private:
  void FreeList();

  EnumerateFn enumerate_;
  FreeFn free_;
  std::vector<WdmCameraEntry> wdmCameras_;
  bool astronomy_ = false;
  bool deviceFilterEnabled_ = true;
  CaptureDeviceEntry* devices_ = nullptr;  // owned; texts malloc'd
  size_t count_ = 0;
};

// A single heap device record (not an array): copies of id and name and the
// kind; null when memory runs out or the source has no id.
CaptureDeviceEntry* CopyCaptureDeviceRecord(const CaptureDeviceEntry& source);
void FreeCaptureDeviceRecord(CaptureDeviceEntry* record);

// The application's one device list (UI thread), made on first use; start-up
// gives it the configured table and the edition before the first
// enumeration.
CaptureDeviceList& AppDeviceList();

// EnumerateCameras and LookupWdmCamera on the application's list.
bool EnumerateCameras();
void LookupWdmCamera(std::u16string_view path, int32_t* trigger, int32_t* stillmatch, uint8_t* fbs);
