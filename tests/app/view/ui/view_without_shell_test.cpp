// The view library on its own: this test program links no shell, so the
// view reaching for the application object or the main frame would fail to
// link here. What it asks of the application comes through AppServices, a
// fake one in this test; without any it keeps its own defaults.
#include <gtest/gtest.h>

#include "app/controls/frame_host.h"
#include "app/services/app_services.h"
#include "app/view/ui/grid_overlay.h"
#include "support/fake_app_services.h"

namespace {

TEST(ViewWithoutShell, GridModeLivesInTheServicesSettingsAndProfile) {
  ASSERT_EQ(TheAppServices(), nullptr);
  ASSERT_EQ(FrameHost::Instance(), nullptr);
  // No services: the view keeps the mode itself.
  SetGridMode(1, nullptr);
  EXPECT_EQ(CurrentGridMode(), 1);

  cxtest::FakeAppServices services;
  services.profile = AppProfile("Corvalux Test\\ViewWithoutShell", "ViewWithoutShell");
  services.settings.grid = 2;
  EXPECT_EQ(CurrentGridMode(), 2);
  SetGridMode(7, nullptr);  // clamped to the last mode
  EXPECT_EQ(services.settings.grid, 2);
  SetGridMode(0, nullptr);
  EXPECT_EQ(services.settings.grid, 0);
  EXPECT_EQ(services.profile.GetInt("Ruler", "Grid", -1), 0);
}

}  // namespace
