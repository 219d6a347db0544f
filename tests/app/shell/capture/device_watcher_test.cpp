// The device watcher starts and stops promptly, whatever this system lets
// it watch, and never calls back after Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/shell/engine/capture/device_watcher.h"

using namespace std::chrono;

TEST(DeviceWatcher, StartsAndStopsWithoutHanging) {
  DeviceWatcher w;
  EXPECT_FALSE(w.Running());
  w.Stop();  // not running: nothing to do
  std::atomic<int> calls{0};
  auto begin = steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    bool started = w.Start([&](DeviceChange) { ++calls; });
    EXPECT_EQ(started, w.Running());
    EXPECT_EQ(started, w.WatchingUsb() || w.WatchingVideo());
    if (started) {
      EXPECT_FALSE(w.Start([](DeviceChange) {}));  // already running
    }
    w.Stop();
    EXPECT_FALSE(w.Running());
    EXPECT_FALSE(w.WatchingUsb());
    EXPECT_FALSE(w.WatchingVideo());
  }
  // Stop wakes the threads at once rather than waiting out their poll.
  EXPECT_LT(steady_clock::now() - begin, seconds(5));
  int after = calls.load();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(calls.load(), after);
}

TEST(DeviceWatcher, DestructorStopsARunningWatcher) {
  auto begin = steady_clock::now();
  {
    DeviceWatcher w;
    w.Start([](DeviceChange) {});
  }
  EXPECT_LT(steady_clock::now() - begin, seconds(5));
}

TEST(DeviceWatcher, EventCodesAreTheDeviceChangeCodes) {
  EXPECT_EQ(static_cast<uint32_t>(DeviceChange::NodesChanged), 0x0007u);
  EXPECT_EQ(static_cast<uint32_t>(DeviceChange::Arrival), 0x8000u);
  EXPECT_EQ(static_cast<uint32_t>(DeviceChange::RemoveComplete), 0x8004u);
}
