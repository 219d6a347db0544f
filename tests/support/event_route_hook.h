#pragma once
// Lets a gui test watch the handlers an event reaches on its way, and say
// what happens at the end of the route, where the application object sits.
//
// The test's application object stays in place while a hook is set: worker
// threads (a browser's thumbnail pass, a capture session) post their events
// through whatever application object is current, so one that came and went
// for a while would be left with their events and written to after it was
// freed.
#include <wx/event.h>

namespace cxtest {

class EventRouteHook {
 public:
  virtual ~EventRouteHook() = default;
  // Called on the way instead of running `functor` for `handler`; false
  // runs it as usual.
  virtual bool Intercept(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) = 0;
  // The end of the route: whether the event was taken there.
  virtual bool RouteEnd(wxEvent& event) = 0;
};

// Sets the hook of the test's application object (null: none). Main thread
// only; the hook must outlive its setting.
void SetEventRouteHook(EventRouteHook* hook);

}  // namespace cxtest
