/*
 * Stores named 32-bit values under a path, either at once on the calling thread or through a
 * worker that takes them in batches. Both routes open the store anew for each value through the
 * current opener, so a queued value goes to whichever opener is set when the worker reaches it.
 * One mutex guards the queue and the flags; one condition wakes the worker, the other reports it
 * idle.
 */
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
  // Null brings the default back, and the result is never null, so a caller can hand it back later
  // to restore the previous opener.
  PipelineStoreOpener old = g_opener.exchange(opener);
  return old ? old : &OpenDefault;
}

void WriteRegistryDword(const std::string& path, const std::string& name, uint32_t value) {
  if (path.empty() || name.empty()) return;
  std::unique_ptr<PipelineStore> store = GetPipelineStoreOpener()(path, true);
  if (store) store->SetDword(name, value);
}

DeferredDwordWriter::~DeferredDwordWriter() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    idle_.wait(lock, [this] { return queued_.empty() && !writing_; });
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DeferredDwordWriter::Write(const std::string& name, uint32_t value) {
  if (path_.empty() || name.empty()) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // A later value replaces one still queued: 1 then 2 under one name stores only 2 if the worker
    // has not taken the 1.
    queued_[name] = value;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void DeferredDwordWriter::Flush() {
  std::unique_lock<std::mutex> lock(lock_);
  idle_.wait(lock, [this] { return queued_.empty() && !writing_; });
}

void DeferredDwordWriter::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, nothing left
    std::map<std::string, uint32_t> batch;
    batch.swap(queued_);
    // Set before unlocking, or Flush would see the swapped-out queue as finished while the batch
    // is still being written.
    writing_ = true;
    lock.unlock();
    for (const auto& [name, value] : batch) WriteRegistryDword(path_, name, value);
    lock.lock();
    writing_ = false;
    if (queued_.empty()) idle_.notify_all();
  }
}
