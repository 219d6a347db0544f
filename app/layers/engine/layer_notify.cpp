/*
 * Holds the application's single callback and the suspend switch that gates it.
 */
#include "app/layers/engine/layer_notify.h"

namespace {
LayerEventCallbackFn g_callback = nullptr;
bool g_suspended = false;
}  // namespace

void SetLayerEventCallback(LayerEventCallbackFn callback) { g_callback = callback; }
LayerEventCallbackFn GetLayerEventCallback() { return g_callback; }

// A plain flag, not a counter: the first call with false ends the suspension, however many calls
// set it.
void SuspendLayerNotifications(bool suspend) { g_suspended = suspend; }
bool LayerNotificationsSuspended() { return g_suspended; }

intptr_t NotifyLayerChange(int32_t code, WindowHandle view, void* argument) {
  if (g_suspended || !g_callback) return 0;
  return g_callback(code, view, argument);
}
