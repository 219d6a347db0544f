#pragma once
// Window handles and numbered window messages that code without wx headers
// can use: a worker thread (or a library that must not include wx) keeps a
// WindowHandle instead of a window pointer, posts numbered messages to it and
// asks whether it is still alive.
//
// A handle is a small number given to a window once, on first request; it is
// never reused, so a stale handle can never reach a later window that happens
// to live at the same address. 0 is the null handle.
#include <cstdint>

#include "platform/win/win_types.h"

// Plays the part of HWND wherever a window handle is stored or passed on.
using WindowHandle = uintptr_t;

// Releases the heap block carried in lParam when a posted message is never
// handled (the window died before it ran, or no handler was bound).
using MessagePayloadRelease = void (*)(intptr_t lParam);

// True while the window behind `handle` exists. Safe from any thread; the
// answer may be stale a moment later, which is why posting checks again.
bool IsWindowHandleAlive(WindowHandle handle);

// Queues (message, wParam, lParam) for the window behind `handle`; safe from
// any thread. The window's handler for `message` runs later on the UI thread.
// Returns false when the handle is null or the window is gone: nothing was
// queued, and a heap block passed in lParam is still the caller's to free.
// When it returns true the block belongs to the receiver; should the message
// never be handled (window destroyed first, no handler), `release` (when
// given) is called with lParam so the block is not lost.
bool PostWindowMessage(WindowHandle handle, UINT message, uintptr_t wParam, intptr_t lParam,
                       MessagePayloadRelease release = nullptr);
