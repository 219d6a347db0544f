#include "support/exit_watch.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A process whose exit waits for a thread that never ends (an exit handler
// joining it, as a library's clean-up does) is ended by the watch, with a
// failure status and the waiting thread named, instead of sitting until
// ctest gives up.
TEST(ExitWatchDeathTest, AProcessThatCannotEndIsEndedAsStuckNamingItsThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // No debugger in the child: the thread list is what is checked.
        setenv("PATH", "/nonexistent", 1);
        static std::mutex mutex;
        static std::condition_variable never;
        static std::thread stuck([] {
          pthread_setname_np(pthread_self(), "cx-stuck-one");
          std::unique_lock lock(mutex);
          never.wait(lock, [] { return false; });
        });
        cxtest::WatchProcessEnd(1s);
        std::atexit([] { stuck.join(); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(cxtest::kExitStuck), "still running(.|\n)*\"cx-stuck-one\"");
}

// A process that ends in time ends with its own status.
TEST(ExitWatchDeathTest, AProcessThatEndsInTimeKeepsItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cxtest::WatchProcessEnd(30s);
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// The report names every thread of the process, this one among them.
TEST(ExitWatch, DescribeThreadsNamesEachThread) {
  std::mutex mutex;
  std::condition_variable cv;
  bool named = false, done = false;
  std::thread other([&] {
    pthread_setname_np(pthread_self(), "cx-named-two");
    std::unique_lock lock(mutex);
    named = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return named; });
  }
  const std::string text = cxtest::DescribeThreads();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  cv.notify_all();
  other.join();
  EXPECT_NE(text.find("\"cx-named-two\""), std::string::npos) << text;
  EXPECT_NE(text.find("waits in"), std::string::npos) << text;
}

}  // namespace
