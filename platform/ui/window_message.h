#pragma once
// Numbered window messages on wx windows.
//
// Every message travels as one event type, WindowMessageEvent, whose event id
// is the message number, so a handler is bound to one number on one window:
//
//   BindWindowMessage(frame, 1125, [](uintptr_t wp, intptr_t lp) { ...; return 0; });
//
// Posting (PostWindowMessage, window_handle.h) queues the event with
// wxQueueEvent and is safe from any thread; sending runs the handler at once
// on the UI thread and returns its result.
#include <wx/event.h>
#include <wx/window.h>

#include <functional>

#include "platform/ui/window_handle.h"

class WindowMessageEvent : public wxEvent {
 public:
  WindowMessageEvent(UINT message = 0, uintptr_t wParam = 0, intptr_t lParam = 0,
                     MessagePayloadRelease release = nullptr);
  WindowMessageEvent(const WindowMessageEvent& other);
  ~WindowMessageEvent() override;

  wxEvent* Clone() const override { return new WindowMessageEvent(*this); }

  UINT Message() const { return message_; }
  uintptr_t WParam() const { return wParam_; }
  intptr_t LParam() const { return lParam_; }

  // Result handed back to SendWindowMessage.
  intptr_t Result() const { return result_; }
  void SetResult(intptr_t result) { result_ = result; }

  // Called by a handler that takes over the heap block in lParam, so the
  // event does not release it when it is deleted.
  void TakePayload() { release_ = nullptr; }

 private:
  UINT message_;
  uintptr_t wParam_;
  intptr_t lParam_;
  intptr_t result_ = 0;
  MessagePayloadRelease release_;
};

wxDECLARE_EVENT(EVT_WINDOW_MESSAGE, WindowMessageEvent);

// A handler gets wParam and lParam and returns the message's result (the
// value SendWindowMessage returns; ignored for posted messages). A handler
// owns any heap block its message carries.
using WindowMessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

// Binds `handler` to `message` on `window` (UI thread). A later binding for
// the same number runs first.
void BindWindowMessage(wxWindow* window, UINT message, WindowMessageHandler handler);

// Removes every handler bound to `message` on `window` through
// BindWindowMessage.
void UnbindWindowMessage(wxWindow* window, UINT message);

// The window's handle, given on first request (UI thread). Null window -> 0;
// so is a window being destroyed that had none yet or lost it already (its
// destroy event has run).
WindowHandle GetWindowHandle(wxWindow* window);

// The live window behind a handle, or null (UI thread only: the pointer is
// only safe to use on the thread that destroys windows).
wxWindow* WindowFromHandle(WindowHandle handle);

// Posts to a window directly (UI thread convenience).
bool PostWindowMessage(wxWindow* window, UINT message, uintptr_t wParam, intptr_t lParam,
                       MessagePayloadRelease release = nullptr);

// Runs the window's handler for `message` now and returns its result; 0 when
// the window is null or has no handler. UI thread only.
intptr_t SendWindowMessage(wxWindow* window, UINT message, uintptr_t wParam, intptr_t lParam);
intptr_t SendWindowMessage(WindowHandle handle, UINT message, uintptr_t wParam, intptr_t lParam);

// Sends the message to every descendant of `root` (children, their children,
// owned dialogs and floating frames), depth first, not to `root` itself.
// UI thread only.
void BroadcastWindowMessage(wxWindow* root, UINT message, uintptr_t wParam, intptr_t lParam);
