// Which AppServices the subsystems reach: the latest one made that is still
// alive, registered again at start-up; none once it is gone.
#include "app/services/app_services.h"

#include <gtest/gtest.h>

#include "support/fake_app_services.h"

namespace {

using cxtest::FakeAppServices;

TEST(AppServicesTest, TheLatestAliveIsReachedAndNoneOnceItIsGone) {
  EXPECT_EQ(TheAppServices(), nullptr);
  {
    FakeAppServices first;
    EXPECT_EQ(TheAppServices(), &first);
    {
      FakeAppServices second;
      EXPECT_EQ(TheAppServices(), &second);
      // Start-up registers the application object again.
      SetAppServices(&first);
      EXPECT_EQ(TheAppServices(), &first);
    }
    // The one that went was not the current one: the current one stays.
    EXPECT_EQ(TheAppServices(), &first);
    first.settings.grid = 2;
    EXPECT_EQ(TheAppServices()->Settings().grid, 2);
  }
  EXPECT_EQ(TheAppServices(), nullptr);
}

}  // namespace
