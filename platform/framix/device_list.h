#pragma once
// Inside the engine: how the device list is put together. Video devices are
// found as /dev/video* nodes that answer VIDIOC_QUERYCAP as capture devices;
// their ids take the shape of a Windows capture-device path, so the USB
// vendor and product ids appear as "vid_xxxx&pid_yyyy" and the configured
// camera table and filters keep working unchanged:
//
//   \\?\usb#vid_046d&pid_0825&mi_00#1-1.4#video0\global     (USB device)
//   \\?\v4l2#platform_vivid-000#video0\global              (anything else)
//
// The id names the device node only through its last component, which must
// be "video" and digits, so an id can never lead the engine to another file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/jorvane/jorvane.h"

struct CameraEnumEntry;

namespace framix {

struct DeviceRecord {
  std::u16string id;
  std::u16string name;
  int32_t kind = 0;
  bool operator==(const DeviceRecord&) const = default;
};

// What VIDIOC_QUERYCAP tells about a node.
struct VideoCaps {
  std::string driver;
  std::string card;
  std::string busInfo;
  uint32_t capabilities = 0;
  uint32_t deviceCaps = 0;
};

// True when the node itself (its device caps when given) captures video.
bool IsVideoCapture(const VideoCaps& caps);

// Asks the node; nullopt when it cannot be opened, is no character device or
// does not answer.
std::optional<VideoCaps> QueryVideoCaps(const std::filesystem::path& devnode);

// USB identity of a video node, read from sysfs.
struct UsbIds {
  uint16_t vendor = 0;
  uint16_t product = 0;
  int interfaceNumber = -1;  // -1 when unknown
  std::string port;          // the USB device's sysfs name, e.g. "1-1.4"
};

// Reads <sysRoot>/class/video4linux/<node>/device and walks up to the USB
// device that carries idVendor and idProduct; nullopt for a node that does
// not sit on USB or whose files are malformed.
std::optional<UsbIds> ReadUsbIds(const std::filesystem::path& sysRoot, const std::string& node);

// The id of a video node (see above).
std::u16string MakeVideoDeviceId(const std::optional<UsbIds>& usb, const VideoCaps& caps, const std::string& node);

// The node name ("video3") an id names, or nullopt when the id is not one
// of ours or names anything else.
std::optional<std::string> VideoNodeFromId(std::u16string_view id);

// "video" followed by 1..9 digits.
bool IsVideoNodeName(std::string_view name);

struct VideoScanEnv {
  std::filesystem::path devDir = "/dev";
  std::filesystem::path sysRoot = "/sys";
  std::function<std::optional<VideoCaps>(const std::filesystem::path&)> query = QueryVideoCaps;
};

// The video capture devices in device-number order.
std::vector<DeviceRecord> ListVideoDevices(const VideoScanEnv& env = {});

// The maker's cameras from the camera SDK's Vexolar_Enum.
using VexolarEnumFn = unsigned (*)(CameraEnumEntry*);
std::vector<DeviceRecord> ListSdkCameras(VexolarEnumFn enumerate);

// The network cameras from the network-camera SDK's Jorvane_Enum.
using JorvaneEnumFn = unsigned (*)(JorvaneEnumEntry*, unsigned);
std::vector<DeviceRecord> ListNetworkCameras(JorvaneEnumFn enumerate);

// A compiled device filter; an empty text lets everything through, one that
// cannot be compiled lets nothing through.
class DeviceFilter {
 public:
  explicit DeviceFilter(std::u16string_view expression);
  ~DeviceFilter();
  DeviceFilter(const DeviceFilter&) = delete;
  DeviceFilter& operator=(const DeviceFilter&) = delete;
  bool Valid() const;
  bool Matches(std::u16string_view id) const;

 private:
  struct Impl;
  Impl* impl_;
};

// A heap array in the engine's form (ended by a null id); null for an empty
// list or when memory runs out.
CaptureDeviceEntry* MakeDeviceArray(const std::vector<DeviceRecord>& records);

// Loads a library by bare file name from the executable's folder (or from
// `folder` when given); null for a name with a folder part, or when loading
// fails.
void* LoadLibraryBeside(const std::string& fileName, const std::filesystem::path* folder = nullptr);

}  // namespace framix
