/*
 * Isolates the user folders before the tests run and calls WatchProcessEnd afterwards.
 */
#include <gtest/gtest.h>

#include "support/exit_watch.h"
#include "support/test_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  cxtest::IsolateUserFolders();
  const int rc = RUN_ALL_TESTS();
  cxtest::WatchProcessEnd();
  return rc;
}
