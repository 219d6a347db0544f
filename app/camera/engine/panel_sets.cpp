/*
 * Turns a device type and an edition into the ordered list of side-bar groups, and a network
 * camera's parameter report into the panel that shows it. A constant table holds the edition,
 * caption and icon of the panels, and lookups index it by enum value. The group sets pass their
 * candidates through one builder, which drops a panel of the other edition or one the caller's
 * predicate rejects, so the order of the calls is the order of the groups. Routing of reports
 * applies the edition test to its result but knows no predicate. Nothing is kept between calls.
 */
#include "app/camera/engine/panel_sets.h"

namespace {

using P = CameraPanel;

// Rows stand in the order of the CameraPanel enumerators, because PanelInfo uses the enum value as
// the index and does not look at the panel field. A new panel needs its row at the same place.
constexpr CameraPanelInfo kPanels[] = {
    {P::Preview, "CCameraPreviewDlg", "IDD_CAMERAPREVIEW", 0, "ids_corvalux_camerapane_resolution", 453},
    {P::Trigger, "CCameraTriggerDlg", "IDD_CAMERATRIGGER", 0, "ids_corvalux_camerapane_resolution", 453},
    {P::UExposure, "CCameraUExposureDlg", "IDD_CAMERAEXPOSURE", 0, "ids_corvalux_camerapane_exposureandgain", 439},
    {P::Roi, "CCameraRoiDlg", "IDD_CAMERAROI", 0, "ids_roi", 108},
    {P::UWBAscom, "CCameraUWBAscomDlg", "IDD_CAMERAWB", 2, "ids_corvalux_camerapane_colorbalance", 438},
    {P::LiveStack, "CCameraLiveStackDlg", "IDD_CAMERALIVESTACK", 2, "ids_livestack", 354},
    {P::BlackLevel, "CCameraBlackLevelDlg", "IDD_CAMERABLACKLEVEL", 2, "ids_bl", 113},
    {P::SExposure, "CCameraSExposureDlg", "IDD_CAMERAEXPOSURE", 1, "ids_corvalux_camerapane_exposureandgain", 439},
    {P::SExposureFbs, "CCameraSExposureFbsDlg", "IDD_CAMERAEXPOSURE", 1, "ids_corvalux_camerapane_exposureandgain", 439},
    {P::SWB, "CCameraSWBDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::UWB, "CCameraUWBDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::WBFbs, "CCameraWBFbsDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::NetOnePushWB, "CCameraNetOnePushWBDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::SLs, "CCameraSLsDlg", "IDD_CAMERALS", 1, "ids_corvalux_camerapane_power", 450},
    {P::ULs, "CCameraULsDlg", "IDD_CAMERALS", 1, "ids_corvalux_camerapane_power", 450},
    {P::SMisc, "CCameraSMiscDlg", "IDD_CAMERAMISC", 1, "ids_corvalux_preferences_misc", 478},
    {P::SMiscFbs, "CCameraSMiscFbsDlg", "IDD_CAMERAMISC", 1, "ids_corvalux_preferences_misc", 478},
    {P::UMisc, "CCameraUMiscDlg", "IDD_CAMERAMISC", 1, "ids_corvalux_preferences_misc", 478},
    {P::NetCheckWB, "CCameraNetCheckWBDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::NetOnePushGainWB, "CCameraNetOnePushGainWBDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::NetCheckGainWB, "CCameraNetCheckGainWBDlg", "IDD_CAMERAWB", 1, "ids_whitebalance", 438},
    {P::SHSB, "CCameraSHSBDlg", "IDD_CAMERAHSB", 1, "ids_corvalux_camerapane_coloradjust", 435},
    {P::SHSBFbs, "CCameraSHSBFbsDlg", "IDD_CAMERAHSB", 1, "ids_corvalux_camerapane_coloradjust", 435},
    {P::ModeFbs, "CCameraModeFbsDlg", "IDD_CAMERAMODE", 1, "ids_corvalux_camerapane_color", 403},
    {P::Format, "CCameraFormatDlg", "IDD_CAMERAFORMAT", 1, "ids_corvalux_camerapane_format", 498},
    {P::UHSB, "CCameraUHSBDlg", "IDD_CAMERAHSB", 0, "ids_corvalux_camerapane_coloradjust", 435},
    {P::Speed, "CCameraSpeedDlg", "IDD_CAMERASPEED", 0, "ids_framerate", 451},
    {P::Bps, "CCameraBpsDlg", "IDD_CAMERASPEED", 0, "ids_corvalux_camerapane_bps", 451},
    {P::Mode, "CCameraModeDlg", "IDD_CAMERAMODE", 0, "ids_corvalux_camerapane_color", 403},
    {P::Flip, "CCameraFlipDlg", "IDD_CAMERAFLIP", 0, "ids_corvalux_camerapane_flip", 211},
    {P::Sample, "CCameraSampleDlg", "IDD_CAMERASAMPLE", 0, "ids_corvalux_camerapane_sampling", 432},
    {P::BitDepth, "CCameraBitDepthDlg", "IDD_CAMERABITDEPTH", 0, "ids_corvalux_camerapane_bitdepth", 494},
    {P::Histogram, "CCameraHistogramDlg", "IDD_CAMERAHISTOGRAM", 0, "ids_corvalux_camerapane_histogram", 436},
    {P::Dfc, "CCameraDfcDlg", "IDD_CAMERADFC", 0, "ids_corvalux_camerapane_dfc", 497},
    {P::Pgt, "CCameraPgtDlg", "IDD_CAMERAPGT", 0, "ids_corvalux_camerapane_pgt", 472},
    {P::Cool, "CCameraCoolDlg", "IDD_CAMERACOOL", 0, "ids_corvalux_camerapane_cool", 199},
};
// Catches a missing or extra row, but not two rows in the wrong order, which would compile and
// give each the other's data.
static_assert(sizeof(kPanels) / sizeof(kPanels[0]) == kCameraPanelCount);

// Holds the caller's predicate by reference, so a Builder must not outlive the function object it
// was made with.
struct Builder {
  bool astronomy;
  const std::function<bool(CameraPanel)>& exists;
  std::vector<PanelGroup> groups;

  void Add(CameraPanel panel, GroupRole role = GroupRole::None, const char* caption = nullptr) {
    // The edition is tested first, so the predicate is not asked about panels of the other
    // edition; an empty predicate rejects nothing.
    if (!PanelInEdition(panel, astronomy) || (exists && !exists(panel))) return;
    const CameraPanelInfo& info = PanelInfo(panel);
    groups.push_back({panel, caption ? caption : info.captionKey, info.icon, role});
  }
};

void AddSdkSet(Builder& b, bool withExposure) {
  const bool astro = b.astronomy;
  if (withExposure) b.Add(P::UExposure, GroupRole::Exposure);
  // Bit depth stands before white balance in astronomy and after UHSB in microscopy; the two
  // opposite conditions add it once.
  if (astro) b.Add(P::BitDepth);
  // One white-balance group: the astronomy panel when it exists, else the
  // microscopy one.
  const bool ascomWb = PanelInEdition(P::UWBAscom, astro) && (!b.exists || b.exists(P::UWBAscom));
  b.Add(ascomWb ? P::UWBAscom : P::UWB, GroupRole::WhiteBalance,
        astro ? "ids_corvalux_camerapane_colorbalance" : "ids_whitebalance");
  b.Add(P::UHSB);
  if (!astro) b.Add(P::BitDepth);
  b.Add(P::ULs);
  b.Add(P::Speed);
  b.Add(P::Mode);
  b.Add(P::Flip);
  b.Add(P::Sample);
  b.Add(P::Roi, GroupRole::Roi);
  b.Add(P::Histogram, GroupRole::Histogram);
  b.Add(P::Dfc);
  if (astro) {
    b.Add(P::BlackLevel);
    b.Add(P::LiveStack);
  }
  b.Add(P::Cool);
  b.Add(P::UMisc);
  b.Add(P::Pgt);
}

}  // namespace

const CameraPanelInfo& PanelInfo(CameraPanel panel) {
  const int i = static_cast<int>(panel);
  // None has the value kCameraPanelCount and falls back to row 0 like other values out of range;
  // the caller then gets the Preview row, not an error.
  return kPanels[i >= 0 && i < kCameraPanelCount ? i : 0];
}

bool PanelInEdition(CameraPanel panel, bool astronomy) {
  // Without this test None would read row 0, whose edition is 0, and count as present in both
  // editions.
  if (panel == P::None) return false;
  const int edition = PanelInfo(panel).edition;
  return edition == 0 || edition == (astronomy ? 2 : 1);
}

CameraPanel GroupOnePanel(int deviceType) { return deviceType == 8 ? P::Trigger : P::Preview; }

std::vector<PanelGroup> PanelGroupsFor(int deviceType, bool astronomy, const std::function<bool(CameraPanel)>& exists) {
  Builder b{astronomy, exists, {}};
  switch (deviceType) {
    case 0:
      AddSdkSet(b, true);
      break;
    case 8:
      AddSdkSet(b, false);
      break;
    case 1:
    case 9:
      b.Add(P::SExposure, GroupRole::Exposure);
      // Types 1 and 9 differ only in this panel.
      if (deviceType == 1) b.Add(P::SWB);
      b.Add(P::SHSB);
      b.Add(P::SLs);
      b.Add(P::Mode);
      b.Add(P::Flip);
      b.Add(P::Dfc);
      b.Add(P::SMisc);
      b.Add(P::Format);
      break;
    case 5:
      b.Add(P::SExposureFbs, GroupRole::Exposure);
      b.Add(P::WBFbs, GroupRole::WhiteBalance);
      b.Add(P::SHSBFbs);
      b.Add(P::SLs);
      b.Add(P::ModeFbs);
      b.Add(P::Flip);
      b.Add(P::Dfc);
      b.Add(P::SMiscFbs);
      break;
    // The set of type 1 without Format.
    case 4:
      b.Add(P::SExposure, GroupRole::Exposure);
      b.Add(P::SWB);
      b.Add(P::SHSB);
      b.Add(P::SLs);
      b.Add(P::Mode);
      b.Add(P::Flip);
      b.Add(P::Dfc);
      b.Add(P::SMisc);
      break;
    case 2:
    case 6:
    case 3:
    case 7: {
      const bool check = deviceType == 3 || deviceType == 7;
      // In astronomy Add drops the white-balance, SLs and misc panels below as edition 1, which
      // leaves UExposure, UHSB, Bps, Mode, Flip and Dfc.
      b.Add(P::UExposure, GroupRole::Exposure);
      if (deviceType == 2) b.Add(P::NetOnePushWB);
      if (deviceType == 6) b.Add(P::NetOnePushGainWB);
      if (deviceType == 3) b.Add(P::NetCheckWB);
      if (deviceType == 7) b.Add(P::NetCheckGainWB);
      b.Add(P::UHSB);
      b.Add(P::SLs);
      b.Add(P::Bps);
      b.Add(P::Mode);
      b.Add(P::Flip);
      b.Add(P::Dfc);
      b.Add(check ? P::UMisc : P::SMisc);
      break;
    }
    // An unknown device type gets an empty list.
    default:
      break;
  }
  return b.groups;
}

CameraPanel NetParamReceiver(uint32_t kind, const NetCameraRecord& record, int id, bool astronomy) {
  // The id must be in range before the next line uses it to index record.params.
  if (kind != 2 || id < 0 || id >= static_cast<int>(kNetParamCount)) return P::None;
  if (record.params[id].unsupported != 0) return P::None;
  const bool uvc = record.flags & NETCAM_FLAG_UVC;
  const bool autoWb = record.flags & NETCAM_FLAG_AUTO_WB;
  const bool gainWb = record.flags & NETCAM_FLAG_RGB_GAIN;
  CameraPanel to = P::None;
  switch (id) {
    case 1: case 2: case 3: case 11: case 17:
      to = uvc ? P::SExposure : P::UExposure;
      break;
    case 4: case 5:
      // Without the UVC flag, a camera with the RGB gain flag gets None for ids 4 and 5 and is
      // served through 19 to 21 instead; without the gain flag it is the reverse.
      if (uvc) to = P::SWB;
      else if (!gainWb) to = autoWb ? P::NetCheckWB : P::NetOnePushWB;
      break;
    case 19: case 20: case 21:
      if (gainWb) to = autoWb ? P::NetCheckGainWB : P::NetOnePushGainWB;
      break;
    case 6: case 7: case 8: case 9: case 10:
      to = uvc ? P::SHSB : P::UHSB;
      break;
    case 13: to = P::Sample; break;
    case 14: to = P::SLs; break;
    case 15: to = P::Bps; break;
    case 18: case 22: to = P::SMisc; break;
    default: break;
  }
  // None also fails the edition test, so unmatched ids need no extra check. Id 14 picks SLs, an
  // edition 1 panel, and so yields None in astronomy, while id 13 picks Sample and passes in both.
  return PanelInEdition(to, astronomy) ? to : P::None;
}
