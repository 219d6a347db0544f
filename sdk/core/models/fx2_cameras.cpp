/*
 * Builds the camera object for each of three FX2 models: the factories hand their arguments
 * unchanged to one shared template, VexolarCreate, and differ only in the implementation class
 * they name.
 */
#include "sdk/core/models/fx2_cameras.h"

IVexolar* CreateVarnA(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                      const CameraModelRecord* model) {
  return VexolarCreate<ImplVarnA>(id, registryBase, wbMode, model);
}

IVexolar* CreateVarnB(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                      const CameraModelRecord* model) {
  return VexolarCreate<ImplVarnB>(id, registryBase, wbMode, model);
}

IVexolar* CreateVarnC(const char16_t* id, const char16_t* registryBase, uint8_t wbMode,
                      const CameraModelRecord* model) {
  return VexolarCreate<ImplVarnC>(id, registryBase, wbMode, model);
}
