// The icons of the side bar by resource number: every group caption, the
// Snap and Record buttons and the guide-port buttons find a built-in
// drawing; the disabled images are the greyed drawings of their buttons.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/engine/panel_sets.h"
#include "app/resources/icons/icons.h"

namespace {

// Every icon resource the side bar and its dialogs show.
std::map<int, std::string> EveryResource() {
  std::map<int, std::string> used;
  used[kIconCameraList] = "camera list";
  for (int i = 0; i < kCameraPanelCount; ++i) {
    const CameraPanelInfo& info = PanelInfo(static_cast<CameraPanel>(i));
    used[info.icon] = info.className;
  }
  for (int r : {kIconRecord, kIconRecording, kIconSnap, kIconRecordDisabled, kIconRecordingDisabled,
                kIconSnapDisabled, kIconGuideWest, kIconGuideEast, kIconGuideNorth, kIconGuideSouth})
    used[r] = "button " + std::to_string(r);
  return used;
}

}  // namespace

TEST(CameraIcons, EveryResourceShownHasABuiltInDrawing) {
  for (const auto& [resource, user] : EveryResource()) {
    const CameraIconImage image = CameraIcon(resource);
    ASSERT_NE(image.name, nullptr) << resource << " (" << user << ")";
    EXPECT_FALSE(IconSvg(image.name).empty()) << resource << " names " << image.name << ", which is not built in";
  }
  EXPECT_EQ(CameraIcon(0).name, nullptr);
  EXPECT_EQ(CameraIcon(-1).name, nullptr);
  EXPECT_EQ(CameraIcon(99999).name, nullptr);
}

// A disabled image is its button's drawing greyed; every other resource has
// a drawing of its own, so two groups never look alike.
TEST(CameraIcons, DisabledImagesAreGreyedAndNoTwoResourcesShareADrawing) {
  struct Pair {
    int normal, disabled;
  };
  const Pair pairs[] = {{kIconSnap, kIconSnapDisabled},
                        {kIconRecord, kIconRecordDisabled},
                        {kIconRecording, kIconRecordingDisabled}};
  for (const Pair& p : pairs) {
    const CameraIconImage normal = CameraIcon(p.normal), disabled = CameraIcon(p.disabled);
    ASSERT_TRUE(normal.name && disabled.name) << p.normal;
    EXPECT_STREQ(normal.name, disabled.name) << p.normal;
    EXPECT_FALSE(normal.greyed) << p.normal;
    EXPECT_TRUE(disabled.greyed) << p.disabled;
  }
  std::map<std::string, int> owner;
  for (const auto& [resource, user] : EveryResource()) {
    const CameraIconImage image = CameraIcon(resource);
    if (!image.name || image.greyed) continue;
    const auto [it, fresh] = owner.emplace(image.name, resource);
    EXPECT_TRUE(fresh) << resource << " and " << it->second << " both draw " << image.name;
  }
}
