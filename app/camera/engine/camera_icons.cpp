/*
 * Maps a resource number to a drawing name and a greyed flag through one constant table, searched
 * from top to bottom. Several numbers can lead to one name: a disabled button's image is the
 * enabled one's drawing with the flag set. Nothing is stored between calls, and a number outside
 * the table is answered with a null name.
 */
#include "app/camera/engine/camera_icons.h"

namespace {

struct Entry {
  int resource;
  CameraIconImage image;
};

// Record, for example, has two entries: 455 gives "record" plain and 458 gives "record" greyed.
constexpr Entry kIcons[] = {
    {108, {"roi", false}},
    {113, {"blacklevel", false}},
    {199, {"cooling", false}},
    {211, {"flip", false}},
    {kIconGuideWest, {"guide_west", false}},
    {kIconGuideEast, {"guide_east", false}},
    {kIconGuideNorth, {"guide_north", false}},
    {kIconGuideSouth, {"guide_south", false}},
    {354, {"livestack", false}},
    {403, {"colormode", false}},
    {kIconCameraList, {"camera", false}},
    {432, {"sampling", false}},
    {435, {"coloradjust", false}},
    {436, {"histogram", false}},
    {438, {"whitebalance", false}},
    {439, {"exposure", false}},
    {450, {"lightsource", false}},
    {451, {"framerate", false}},
    {453, {"resolution", false}},
    {kIconRecord, {"record", false}},
    {kIconRecording, {"recording", false}},
    {kIconSnap, {"snap", false}},
    {kIconRecordDisabled, {"record", true}},
    {kIconRecordingDisabled, {"recording", true}},
    {kIconSnapDisabled, {"snap", true}},
    {472, {"paramgroups", false}},
    {478, {"misc", false}},
    {494, {"bitdepth", false}},
    {497, {"darkfield", false}},
    {498, {"device_format", false}},
};

}  // namespace

CameraIconImage CameraIcon(int resource) {
  for (const Entry& e : kIcons)
    if (e.resource == resource) return e.image;
  // Callers have to test the name for null before they use it as a string.
  return {nullptr, false};
}
