// What every test process is given: settings in a folder of its own, never
// the user's, and each test starting without the camera settings that an
// earlier test of the same process left behind.
#include "support/test_env.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace {

TEST(TestIsolation, SettingsLiveInTheProcessesOwnFolder) {
  ASSERT_FALSE(cxtest::IsolatedRoot().empty());
  EXPECT_EQ(reg::StoreRoot().parent_path(), cxtest::IsolatedRoot() / "config");
}

// The two cases below run in this order in one process.
bool g_leftCameraSettings = false;

TEST(TestIsolation, ATestLeavesACameraModelsSettingsAndGroups) {
  auto key = reg::Key::Create("Software\\Quindar\\capi\\VarnC");
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->SetDword("ExposureTime", 1234));
  ASSERT_TRUE(key->SetBinary("pgt", "group", 5));
  g_leftCameraSettings = true;
}

TEST(TestIsolation, TheNextTestStartsWithoutThem) {
  if (!g_leftCameraSettings) GTEST_SKIP() << "needs the case before it in the same process";
  EXPECT_FALSE(reg::Key::Exists("Software\\Quindar\\capi\\VarnC"));
  EXPECT_FALSE(reg::Key::Exists("Software\\Quindar\\capi"));
}

}  // namespace
