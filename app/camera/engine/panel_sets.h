#pragma once
// Which panels the side bar shows for a device type, with their group
// captions and icons, and which panel a network camera's parameter report
// goes to. No wx.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/jorvane/jorvane.h"

// Every panel class of the side bar, in creation order.
enum class CameraPanel {
  Preview, Trigger, UExposure, Roi, UWBAscom, LiveStack, BlackLevel, SExposure, SExposureFbs, SWB, UWB,
  WBFbs, NetOnePushWB, SLs, ULs, SMisc, SMiscFbs, UMisc, NetCheckWB, NetOnePushGainWB, NetCheckGainWB, SHSB,
  SHSBFbs, ModeFbs, Format, UHSB, Speed, Bps, Mode, Flip, Sample, BitDepth, Histogram, Dfc, Pgt, Cool,
  None
};
inline constexpr int kCameraPanelCount = static_cast<int>(CameraPanel::None);

struct CameraPanelInfo {
  CameraPanel panel;
  const char* className;
  const char* translationName;
  // 0 both editions, 1 microscopy only, 2 astronomy only.
  int edition;
  const char* captionKey;
  int icon;
};
const CameraPanelInfo& PanelInfo(CameraPanel panel);
bool PanelInEdition(CameraPanel panel, bool astronomy);

// The role of a group whose collapse state the live view's overlays follow.
enum class GroupRole { None, Exposure, WhiteBalance, Histogram, Roi };

struct PanelGroup {
  CameraPanel panel;
  const char* captionKey;
  int icon;
  GroupRole role;
};

// The panel of group 1: the trigger panel for device type 8, else the
// resolution panel.
CameraPanel GroupOnePanel(int deviceType);
// The groups from index 2 on for a device type; a panel for which `exists`
// answers false is left out.
std::vector<PanelGroup> PanelGroupsFor(int deviceType, bool astronomy, const std::function<bool(CameraPanel)>& exists);

// The panel that shows a network camera's parameter report, or None when
// it is dropped (unsupported parameter, unknown id, a panel of the other
// edition). `kind` is the attached camera kind.
CameraPanel NetParamReceiver(uint32_t kind, const NetCameraRecord& record, int id, bool astronomy);
