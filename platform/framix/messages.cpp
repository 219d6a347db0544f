/*
 * Holds the engine-wide message numbers, settings key and poster. The first two are copied in and
 * out under one mutex; the poster is an atomic pointer, so Post calls it without holding that
 * lock.
 */
#include "platform/framix/messages.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace framix {

namespace {
std::mutex g_mutex;
EngineMessages g_messages;
std::string g_settingsKey;
std::atomic<FramixMessagePoster> g_poster{nullptr};
}  // namespace

void SetMessages(const EngineMessages& messages) {
  std::lock_guard lock(g_mutex);
  g_messages = messages;
}

void SetSettingsKey(const std::string& key) {
  std::lock_guard lock(g_mutex);
  g_settingsKey = key;
}

std::string SettingsKey() {
  std::lock_guard lock(g_mutex);
  return g_settingsKey;
}

EngineMessages Messages() {
  std::lock_guard lock(g_mutex);
  return g_messages;
}

void SetPoster(FramixMessagePoster poster) { g_poster.store(poster); }

bool Post(uintptr_t window, UINT message, uintptr_t wParam, intptr_t lParam) {
  // Loaded once, so the pointer tested is the one called even if SetPoster runs in between.
  FramixMessagePoster poster = g_poster.load();
  if (!poster || !window) return false;
  return poster(window, message, wParam, lParam);
}

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Wraps to 0 after 2^32 ms, about 49.7 days.
uint32_t TickCount() { return uint32_t(MonotonicNs() / 1000000); }

}  // namespace framix
