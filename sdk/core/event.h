#pragma once
// Win32-style events for the camera threads: manual- or auto-reset, waitable
// one at a time or several at once. All events of the process share one lock
// and one condition variable, so a thread can wait for any of several events
// without polling; setting an event is rare next to the work per frame.
#include <cstddef>

#include "include/vexolar.h"

struct VexolarEvent {
  VexolarEvent(bool manualReset, bool initiallySet);
  VexolarEvent(const VexolarEvent&) = delete;
  VexolarEvent& operator=(const VexolarEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // Waits up to timeoutMs (negative: without limit). True when the event was
  // set; an auto-reset event is reset by the wait that sees it.
  bool Wait(int timeoutMs);

  // Waits for the first of events[0..count) that is set (null entries are
  // skipped); its index, or -1 after timeoutMs (negative: without limit).
  static int WaitAny(VexolarEvent* const* events, size_t count, int timeoutMs);

 private:
  bool manualReset_;
  bool set_;
};
