#include "platform/ui/window_message.h"

#include <wx/app.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

wxDEFINE_EVENT(EVT_WINDOW_MESSAGE, WindowMessageEvent);

WindowMessageEvent::WindowMessageEvent(UINT message, uintptr_t wParam, intptr_t lParam,
                                       MessagePayloadRelease release)
    : wxEvent(static_cast<int>(message), EVT_WINDOW_MESSAGE),
      message_(message),
      wParam_(wParam),
      lParam_(lParam),
      release_(release) {}

// A copy takes over the duty to release the payload, so that exactly one of
// the two (normally the queued clone) can free it.
WindowMessageEvent::WindowMessageEvent(const WindowMessageEvent& other)
    : wxEvent(other),
      message_(other.message_),
      wParam_(other.wParam_),
      lParam_(other.lParam_),
      result_(other.result_),
      release_(other.release_) {
  const_cast<WindowMessageEvent&>(other).release_ = nullptr;
}

WindowMessageEvent::~WindowMessageEvent() {
  if (release_) release_(lParam_);
}

namespace {

// Handle table, shared with worker threads. Windows enter it on the UI
// thread and leave it from their destroy event, under the same lock that
// posting holds while it queues: a window found alive here cannot be
// destroyed before the event sits in its queue, and wx deletes the queue with
// the window.
struct HandleTable {
  std::mutex lock;
  WindowHandle next = 1;
  std::unordered_map<WindowHandle, wxWindow*> byHandle;
  std::unordered_map<wxWindow*, WindowHandle> byWindow;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives every static window
  return *table;
}

// Handlers by window and message; touched on the UI thread only.
using HandlerMap = std::map<UINT, WindowMessageHandler>;
std::unordered_map<wxWindow*, HandlerMap>& Handlers() {
  static auto* handlers = new std::unordered_map<wxWindow*, HandlerMap>;
  return *handlers;
}

void Forget(wxWindow* window) {
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byWindow.find(window);
    if (it != t.byWindow.end()) {
      t.byHandle.erase(it->second);
      t.byWindow.erase(it);
    }
  }
  Handlers().erase(window);
}

// Ties a window's entries to its lifetime: the destroy event (a command
// event, so children's destroy events pass by here too) removes them.
void WatchDestroy(wxWindow* window) {
  window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == window) Forget(window);
    event.Skip();
  });
}

void Dispatch(wxWindow* window, WindowMessageEvent& event) {
  auto& all = Handlers();
  auto w = all.find(window);
  if (w != all.end()) {
    auto h = w->second.find(event.Message());
    if (h != w->second.end()) {
      event.TakePayload();
      // Copy: the handler may unbind itself or destroy the window.
      WindowMessageHandler handler = h->second;
      event.SetResult(handler(event.WParam(), event.LParam()));
      return;
    }
  }
  event.Skip();
}

}  // namespace

WindowHandle GetWindowHandle(wxWindow* window) {
  if (!window) return 0;
  HandleTable& t = Table();
  WindowHandle h;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byWindow.find(window);
    if (it != t.byWindow.end()) return it->second;
    // A window whose destroy event has run (Destroy() sends it before the
    // destructors) gets no handle again: nothing would take it out of the
    // table, and posts would reach the freed window.
    if (window->IsBeingDeleted()) return 0;
    h = t.next++;
    t.byHandle.emplace(h, window);
    t.byWindow.emplace(window, h);
  }
  WatchDestroy(window);
  return h;
}

wxWindow* WindowFromHandle(WindowHandle handle) {
  if (!handle) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byHandle.find(handle);
  return it == t.byHandle.end() ? nullptr : it->second;
}

bool IsWindowHandleAlive(WindowHandle handle) {
  if (!handle) return false;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.byHandle.count(handle) != 0;
}

bool PostWindowMessage(WindowHandle handle, UINT message, uintptr_t wParam, intptr_t lParam,
                       MessagePayloadRelease release) {
  if (!handle) return false;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byHandle.find(handle);
  if (it == t.byHandle.end()) return false;
  auto* event = new WindowMessageEvent(message, wParam, lParam, release);
  event->SetEventObject(it->second);
  wxQueueEvent(static_cast<wxEvtHandler*>(it->second), event);
  return true;
}

bool PostWindowMessage(wxWindow* window, UINT message, uintptr_t wParam, intptr_t lParam,
                       MessagePayloadRelease release) {
  return PostWindowMessage(GetWindowHandle(window), message, wParam, lParam, release);
}

void BindWindowMessage(wxWindow* window, UINT message, WindowMessageHandler handler) {
  if (!window) return;
  if (!GetWindowHandle(window)) return;  // sets the destroy watch; none once being destroyed
  auto& all = Handlers();
  auto [it, fresh] = all.try_emplace(window);
  if (fresh) {
    window->Bind(EVT_WINDOW_MESSAGE, [window](WindowMessageEvent& event) { Dispatch(window, event); });
  }
  it->second[message] = std::move(handler);
}

void UnbindWindowMessage(wxWindow* window, UINT message) {
  auto& all = Handlers();
  auto it = all.find(window);
  if (it != all.end()) it->second.erase(message);
}

intptr_t SendWindowMessage(wxWindow* window, UINT message, uintptr_t wParam, intptr_t lParam) {
  if (!window) return 0;
  WindowMessageEvent event(message, wParam, lParam);
  event.SetEventObject(window);
  window->GetEventHandler()->SafelyProcessEvent(event);
  return event.Result();
}

intptr_t SendWindowMessage(WindowHandle handle, UINT message, uintptr_t wParam, intptr_t lParam) {
  return SendWindowMessage(WindowFromHandle(handle), message, wParam, lParam);
}

void BroadcastWindowMessage(wxWindow* root, UINT message, uintptr_t wParam, intptr_t lParam) {
  if (!root) return;
  // Walk by handles: a handler may create or destroy windows on the way.
  std::vector<WindowHandle> children;
  for (wxWindow* child : root->GetChildren()) children.push_back(GetWindowHandle(child));
  for (WindowHandle h : children) {
    if (wxWindow* child = WindowFromHandle(h)) SendWindowMessage(child, message, wParam, lParam);
    if (wxWindow* child = WindowFromHandle(h)) BroadcastWindowMessage(child, message, wParam, lParam);
  }
}
