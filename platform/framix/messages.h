#pragma once
// Inside the engine: the message numbers framix_init was given and the
// poster the application installed. Until framix_init runs the numbers are
// the application's own defaults.
#include <cstdint>
#include <string>

#include "platform/framix/framix.h"

namespace framix {

struct EngineMessages {
  UINT capture = 1128;
  UINT videoSize = 1131;
  UINT state = 1126;
  UINT dfcProgress = 1127;
  UINT pipeline = 2124;
  UINT devicesChanged = 1164;
  uintptr_t mainWindow = 0;
};

void SetMessages(const EngineMessages& messages);
// The application's settings key ("Software\\<company>\\<application>"),
// empty before framix_init.
void SetSettingsKey(const std::string& key);
std::string SettingsKey();
EngineMessages Messages();

void SetPoster(FramixMessagePoster poster);
// Posts through the installed poster (any thread); false when none is
// installed, the window is null or the post was refused.
bool Post(uintptr_t window, UINT message, uintptr_t wParam, intptr_t lParam);

// Monotonic clock, ns and a 32-bit millisecond tick count.
int64_t MonotonicNs();
uint32_t TickCount();

}  // namespace framix
