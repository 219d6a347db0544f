// The OpenCL exports: binding the runtime, and the start mode that also
// hands every frame to the OpenCL path.
#include "include/vexolar.h"
#include "sdk/pipeline/ocl_pipeline.h"

namespace {
void IgnoreOclEvent(uint32_t, void*) {}
}  // namespace

HRESULT Vexolar_InitOcl() { return InitOpenCl() ? S_OK : E_NOTIMPL; }

HRESULT Vexolar_StartOclWithSharedTexture(HVexolar h, const SharedTextureRecord* record, VexolarEventCallback fn,
                                          void* ctx) {
  if (!OpenClReady()) return E_NOTIMPL;
  if (!h || !record || !record->device || !record->texture) return E_INVALIDARG;
  return h->Start(nullptr, nullptr, nullptr, nullptr, fn ? fn : &IgnoreOclEvent, ctx, nullptr, 0, record, 0);
}
