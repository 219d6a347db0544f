#pragma once
// The view in which a drawing tool has started a shape and not finished it.
// While it is set, keyboard and mouse input aimed at any other window is
// refused by the application's input filter, so the shape cannot be left
// half made by a click elsewhere; keys aimed at the view go to it directly.
//
// UI thread only.
#include <functional>

#include "platform/ui/window_handle.h"
#include "platform/win/win_types.h"

// The placing view's window, 0 when no tool is placing a shape. Set by the
// drawing tools when a shape is started, cleared when it is finished or
// cancelled.
extern WindowHandle ToolPlacingWindow;
inline WindowHandle ToolPlacingView() { return ToolPlacingWindow; }

// Message numbers of the input classes the filter looks at.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONUP = 0x00A8;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_XBUTTONDBLCLK = 0x020D;

// Keyboard (0x100-0x109), client mouse (0x200-0x20D) or non-client mouse
// (0xA0-0xA9) messages.
bool IsPlacingFilteredMessage(UINT message);

// Whether `window` is the placing view or lies inside it; supplied by the
// windowing side, which knows the window tree.
using WindowWithinFn = std::function<bool(WindowHandle window, WindowHandle ancestor)>;

// True exactly when a placing view is set, the message has a window, that
// window is neither the placing view nor inside it, and the message is input
// of the classes above.
bool IsInputOutsidePlacingView(UINT message, WindowHandle window, const WindowWithinFn& within);

// The button-down messages that are refused with a warning beep.
bool IsPlacingBeepMessage(UINT message);
