// Panel sets by device type and edition, and the routing of network-camera
// parameter reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/camera/engine/panel_sets.h"

namespace {

// Joins the groups' class names with blanks, so that one string comparison checks both content and
// order. Seven characters are cut from the front and three from the end, hence size - 10: a
// 13-character name keeps its middle 3. A class name without that prefix and suffix would come out
// garbled. No groups give an empty string.
std::string Names(const std::vector<PanelGroup>& groups) {
  std::string out;
  for (const PanelGroup& g : groups) {
    if (!out.empty()) out += ' ';
    std::string name = PanelInfo(g.panel).className;
    out += name.substr(7, name.size() - 10);  // "CCamera...Dlg"
  }
  return out;
}

// A null predicate means no panel is filtered out, so the whole list of the type and edition is
// compared.
TEST(PanelSets, EveryDeviceTypeListsItsGroupsInOrder) {
  struct Case {
    int type;
    bool astronomy;
    const char* groups;
  };
  // Type 8 has the list of type 0 without the exposure group, in both editions. Type 9 is type 1
  // without white balance, and 4 is type 1 without Format. A type that is not known, such as 10,
  // gives an empty list and no error.
  const Case cases[] = {
      {0, false, "UExposure UWB UHSB BitDepth ULs Speed Mode Flip Sample Roi Histogram Dfc Cool UMisc Pgt"},
      {8, false, "UWB UHSB BitDepth ULs Speed Mode Flip Sample Roi Histogram Dfc Cool UMisc Pgt"},
      {0, true,
       "UExposure BitDepth UWBAscom UHSB Speed Mode Flip Sample Roi Histogram Dfc BlackLevel LiveStack Cool Pgt"},
      {8, true, "BitDepth UWBAscom UHSB Speed Mode Flip Sample Roi Histogram Dfc BlackLevel LiveStack Cool Pgt"},
      {1, false, "SExposure SWB SHSB SLs Mode Flip Dfc SMisc Format"},
      {9, false, "SExposure SHSB SLs Mode Flip Dfc SMisc Format"},
      {5, false, "SExposureFbs WBFbs SHSBFbs SLs ModeFbs Flip Dfc SMiscFbs"},
      {4, false, "SExposure SWB SHSB SLs Mode Flip Dfc SMisc"},
      {2, false, "UExposure NetOnePushWB UHSB SLs Bps Mode Flip Dfc SMisc"},
      {6, false, "UExposure NetOnePushGainWB UHSB SLs Bps Mode Flip Dfc SMisc"},
      {3, false, "UExposure NetCheckWB UHSB SLs Bps Mode Flip Dfc UMisc"},
      {7, false, "UExposure NetCheckGainWB UHSB SLs Bps Mode Flip Dfc UMisc"},
      // Panels of the microscopy edition drop out of the astronomy one.
      {1, true, "Mode Flip Dfc"},
      {10, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(PanelGroupsFor(c.type, c.astronomy, nullptr)), c.groups)
        << "type " << c.type << " astronomy " << c.astronomy;
}

TEST(PanelSets, GroupsOfMissingPanelsAreLeftOutAndRolesAndCaptionsFollowThePanel) {
  // Plays a build that has just these four panels. It names Roi before Flip on purpose of no
  // order: the result follows the type's own list, where Flip comes first.
  const auto built = [](CameraPanel p) {
    return p == CameraPanel::UExposure || p == CameraPanel::UWB || p == CameraPanel::Roi || p == CameraPanel::Flip;
  };
  const std::vector<PanelGroup> groups = PanelGroupsFor(0, false, built);
  ASSERT_EQ(Names(groups), "UExposure UWB Flip Roi");
  EXPECT_EQ(groups[0].role, GroupRole::Exposure);
  EXPECT_STREQ(groups[0].captionKey, "ids_corvalux_camerapane_exposureandgain");
  EXPECT_EQ(groups[0].icon, 439);
  EXPECT_EQ(groups[1].role, GroupRole::WhiteBalance);
  EXPECT_STREQ(groups[1].captionKey, "ids_whitebalance");
  EXPECT_EQ(groups[2].role, GroupRole::None);
  EXPECT_EQ(groups[3].role, GroupRole::Roi);
  // In the astronomy edition the white-balance group is the colour balance.
  const std::vector<PanelGroup> astro = PanelGroupsFor(0, true, nullptr);
  // Index 2, because BitDepth stands before white balance in the astronomy list. The caption
  // changes there but the role does not, so code that looks a group up by role works in both
  // editions.
  EXPECT_STREQ(astro[2].captionKey, "ids_corvalux_camerapane_colorbalance");
  EXPECT_EQ(astro[2].role, GroupRole::WhiteBalance);
  // Type 8, the type without an exposure group, opens with the trigger panel; the other two types
  // checked here open with the preview.
  EXPECT_EQ(GroupOnePanel(8), CameraPanel::Trigger);
  EXPECT_EQ(GroupOnePanel(0), CameraPanel::Preview);
  EXPECT_EQ(GroupOnePanel(5), CameraPanel::Preview);
}

// The receiver depends on the parameter id, the camera's flags and the edition together, and None
// means that the report is dropped.
TEST(NetworkRouting, ReportsGoToThePanelThatShowsTheParameter) {
  struct Case {
    uint32_t flags;
    int id;
    bool astronomy;
    CameraPanel to;
  };
  using P = CameraPanel;
  const uint32_t uvc = NETCAM_FLAG_UVC, aw = NETCAM_FLAG_AUTO_WB, gain = NETCAM_FLAG_RGB_GAIN;
  // White balance is the intricate part. Without the gain flag ids 4 and 5 report it; with the
  // flag they go nowhere, and 19 and 21 take their place. The automatic flag selects the Check
  // panel over the OnePush one, while a UVC camera uses SWB. A panel absent from the astronomy
  // edition receives nothing there. Ids such as -1 must also yield None, so an id needs its range
  // check before it selects an entry of params.
  const Case cases[] = {
      {0, 1, false, P::UExposure},  {uvc, 1, false, P::SExposure}, {0, 11, false, P::UExposure},
      {uvc, 17, false, P::SExposure}, {0, 3, true, P::UExposure},
      {0, 4, false, P::NetOnePushWB}, {aw, 5, false, P::NetCheckWB}, {uvc, 4, false, P::SWB},
      {gain, 4, false, P::None},    {gain | aw, 5, false, P::None}, {uvc, 4, true, P::None},
      {gain, 19, false, P::NetOnePushGainWB}, {gain | aw, 21, false, P::NetCheckGainWB}, {0, 20, false, P::None},
      {0, 6, false, P::UHSB},       {uvc, 10, false, P::SHSB},     {0, 13, false, P::Sample},
      {0, 14, false, P::SLs},       {0, 14, true, P::None},        {0, 15, false, P::Bps},
      {0, 18, false, P::SMisc},     {0, 22, false, P::SMisc},      {0, 22, true, P::None},
      {0, 16, false, P::None},      {0, 12, false, P::None},       {0, 0, false, P::None},
      {0, 32, false, P::None},      {0, -1, false, P::None},
  };
  for (const Case& c : cases) {
    // Zeroed, so that no parameter is marked unsupported and the flags alone decide.
    NetCameraRecord record{};
    record.flags = c.flags;
    EXPECT_EQ(NetParamReceiver(2, record, c.id, c.astronomy), c.to) << "flags " << c.flags << " id " << c.id;
  }
  // Unsupported parameters and other camera kinds are dropped.
  NetCameraRecord record{};
  // The id is the index into params: marking entry 1 stops id 1 and leaves id 2 running.
  record.params[1].unsupported = 1;
  EXPECT_EQ(NetParamReceiver(2, record, 1, false), P::None);
  EXPECT_EQ(NetParamReceiver(2, record, 2, false), P::UExposure);
  // The same record and id reach a panel with kind 2 above, so the kind alone causes the drop
  // here.
  EXPECT_EQ(NetParamReceiver(1, record, 2, false), P::None);
  EXPECT_EQ(NetParamReceiver(3, record, 2, false), P::None);
}

}  // namespace
