#pragma once
// The developer settings' pipeline switches pushed to the SDK camera of a
// capture session (source kind 1); other sources ignore them. No wx here.
#include <cstdint>

#include "platform/framix/framix.h"

// The pipeline stages to the SDK camera of a session (source kind 1).
void PushProcessFlags(FramixHandle handle, int sourceKind, uint32_t flags);
// The demosaic method to the SDK camera of a session (source kind 1).
void PushDemosaicMethod(FramixHandle handle, int sourceKind, int32_t method);
