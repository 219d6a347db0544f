#pragma once
// Tokens that stand for a live window while its picture is dragged.
//
// A live window dragged onto the main window asks itself to capture a still.
// The drag carries a random token, never the window's handle: a handle is a
// small counter another program could guess and put on the drag-and-drop
// channel. A token is good for one drop and only inside this process.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/window_handle.h"

// The drag format of a live window's picture: its data holds at least 12
// bytes, a drag token in the first 8.
inline constexpr const char* kLiveWindowDragFormat = "{C78DE6ED-FB98-41ee-B8B9-6B88E12B65FD}";

// A fresh token for `window` (UI thread). Earlier tokens of the same window
// stay valid until they are redeemed or the window goes.
uint64_t IssueDragToken(WindowHandle window);

// The window a token stands for, once: the token is forgotten. 0 for an
// unknown or already redeemed token, or when the window is gone.
WindowHandle RedeemDragToken(uint64_t token);

// The token in a live window's drag data as it arrives from the drag
// channel (any bytes): 0 when there are fewer than the 12 bytes it has.
uint64_t DragTokenOf(const void* data, size_t size);

// A live window's drag data: a fresh token for `window` (0 without one), then
// 4 bytes saying whether a still (1) or a video frame (0) was asked for.
std::vector<uint8_t> LiveWindowDragData(WindowHandle window, int32_t still);
