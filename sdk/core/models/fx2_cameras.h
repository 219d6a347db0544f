#pragma once
// The camera classes of the FX2 models and their factories. The template
// carries every slot these models share with the others; what differs per
// model (sensor programming, windows, speed, bin/skip) lives in the device
// classes of fx2_devices.h.
#include "sdk/core/models/fx2_devices.h"
#include "sdk/core/models/vexolar_impl.h"

class ImplVarnA : public VexolarImpl<CVarnA, eSizeVarnA> {
 public:
  using VexolarImpl::VexolarImpl;
};

class ImplVarnB : public VexolarImpl<CVarnB, eSizeVarnB> {
 public:
  using VexolarImpl::VexolarImpl;
};

class ImplVarnC : public VexolarImpl<CVarnC, eSizeVarnC> {
 public:
  using VexolarImpl::VexolarImpl;
};

// The factories the model table binds (null when the camera object cannot
// be built).
IVexolar* CreateVarnA(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                      const CameraModelRecord* model);
IVexolar* CreateVarnB(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                      const CameraModelRecord* model);
IVexolar* CreateVarnC(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                      const CameraModelRecord* model);
