#pragma once
// Layer change notification towards the application: the layer library
// announces a change with a notification code; the application installs one
// callback that hears every code (with the owner view of the document, or 0
// for codes that concern no document).
//
// UI thread only.
#include <cstdint>

#include "platform/ui/window_handle.h"

// Notification codes the application reacts to.
inline constexpr int32_t kLayerCodeShapesAdded = 10;
inline constexpr int32_t kLayerCodeSelectionNotEmpty = 15;
inline constexpr int32_t kLayerCodeUnitTable = 17;
inline constexpr int32_t kLayerCodeCurrentUnit = 18;
inline constexpr int32_t kLayerCodeAngleUnit = 19;

using LayerEventCallbackFn = intptr_t (*)(int32_t code, WindowHandle view, void* argument);

// Installs the application's callback (null removes it).
void SetLayerEventCallback(LayerEventCallbackFn callback);
LayerEventCallbackFn GetLayerEventCallback();

// While set, no code is passed on (a document being rebuilt).
void SuspendLayerNotifications(bool suspend);
bool LayerNotificationsSuspended();

// Passes `code` to the callback with the view (0: no document) and the
// argument; returns the callback's result, or 0 when suspended or none is
// installed.
intptr_t NotifyLayerChange(int32_t code, WindowHandle view, void* argument);
