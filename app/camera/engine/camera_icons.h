#pragma once
// The icons of the side bar and its dialogs by resource number (group
// captions, Snap and Record, the guide-port buttons), as the program's
// built-in drawings name them. No wx.

inline constexpr int kIconCameraList = 407;
inline constexpr int kIconRecord = 455;
inline constexpr int kIconRecording = 456;
inline constexpr int kIconSnap = 457;
inline constexpr int kIconRecordDisabled = 458;
inline constexpr int kIconRecordingDisabled = 459;
inline constexpr int kIconSnapDisabled = 460;
inline constexpr int kIconGuideWest = 276;
inline constexpr int kIconGuideEast = 278;
inline constexpr int kIconGuideNorth = 280;
inline constexpr int kIconGuideSouth = 282;

// The drawing of an icon resource: its built-in name, and whether it is the
// greyed image a disabled button shows. A null name: no such resource.
struct CameraIconImage {
  const char* name;
  bool greyed;
};
CameraIconImage CameraIcon(int resource);
