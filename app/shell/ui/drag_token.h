#pragma once
// Tokens that stand for a live window while its picture is dragged.
//
// A live window dragged onto the main window asks itself to capture a still.
// The drag carries a random token, never the window's handle: a handle is a
// small counter another program could guess and put on the drag-and-drop
// channel. A token is good for one drop and only inside this process.
#include <cstdint>

#include "platform/ui/window_handle.h"

// A fresh token for `window` (UI thread). Earlier tokens of the same window
// stay valid until they are redeemed or the window goes.
uint64_t IssueDragToken(WindowHandle window);

// The window a token stands for, once: the token is forgotten. 0 for an
// unknown or already redeemed token, or when the window is gone.
WindowHandle RedeemDragToken(uint64_t token);
