/*
 * Forwards two image settings to the SDK camera of a kind 1 session, one through a queried
 * interface and one through an entry of the loaded library, and returns without a report when the
 * camera, interface or entry cannot be had.
 */
#include "app/services/sdk_pipeline.h"

#include "app/services/developer_settings.h"
#include "app/services/sdk_libraries.h"
#include "include/vexolar.h"

namespace {
// The entry index of Vexolar_put_Option in kVexolarEntryNames.
constexpr size_t kPutOption = 4;
}  // namespace

void PushProcessFlags(FramixHandle handle, int sourceKind, uint32_t flags) {
  if (sourceKind != 1 || !handle) return;
  auto* camera = static_cast<IVexolar*>(framix_get_interface(handle, nullptr));
  if (!camera) return;
  void* out = nullptr;
  if (camera->QueryInterface(IID_IVexolarProcessFlag, &out) < 0 || !out) return;
  auto* processFlag = static_cast<IVexolarProcessFlag*>(out);
  processFlag->put_ProcessFlag(static_cast<int>(flags));
  // Gives back the reference that the successful QueryInterface above added.
  processFlag->Release();
}

void PushDemosaicMethod(FramixHandle handle, int sourceKind, int32_t method) {
  if (sourceKind != 1 || !handle) return;
  auto* camera = static_cast<IVexolar*>(framix_get_interface(handle, nullptr));
  if (!camera) return;
  using PutOption = decltype(&Vexolar_put_Option);
  if (auto put = SdkEntry<PutOption>(TheSdkLibraries().vexolar, kPutOption)) put(camera, kDemosaicOption, method);
}
