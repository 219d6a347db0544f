#include "sdk/pipeline/pipeline_store.h"

#include <atomic>

#ifdef VEXOLAR_PIPELINE_HAVE_REGISTRY
#include "platform/registry/registry.h"
#endif

namespace {

#ifdef VEXOLAR_PIPELINE_HAVE_REGISTRY
class RegistryStore final : public PipelineStore {
 public:
  explicit RegistryStore(std::unique_ptr<reg::Key> key) : key_(std::move(key)) {}
  std::optional<uint32_t> GetDword(const std::string& name) const override { return key_->GetDword(name); }
  void SetDword(const std::string& name, uint32_t value) override { key_->SetDword(name, value); }

 private:
  std::unique_ptr<reg::Key> key_;
};

std::unique_ptr<PipelineStore> OpenDefault(const std::string& path, bool create) {
  if (path.empty()) return nullptr;
  std::unique_ptr<reg::Key> key = create ? reg::Key::Create(path) : reg::Key::Open(path);
  if (!key) return nullptr;
  return std::make_unique<RegistryStore>(std::move(key));
}
#else
std::unique_ptr<PipelineStore> OpenDefault(const std::string&, bool) { return nullptr; }
#endif

std::atomic<PipelineStoreOpener> g_opener{nullptr};

}  // namespace

PipelineStoreOpener GetPipelineStoreOpener() {
  PipelineStoreOpener o = g_opener.load();
  return o ? o : &OpenDefault;
}

PipelineStoreOpener SetPipelineStoreOpener(PipelineStoreOpener opener) {
  PipelineStoreOpener old = g_opener.exchange(opener);
  return old ? old : &OpenDefault;
}

void WriteRegistryDword(const std::string& path, const std::string& name, uint32_t value) {
  if (path.empty() || name.empty()) return;
  std::unique_ptr<PipelineStore> store = GetPipelineStoreOpener()(path, true);
  if (store) store->SetDword(name, value);
}
