#pragma once
// Where a pipeline keeps its settings between runs: REG_DWORD values under the
// camera model's key. The pipeline only needs to read and write DWORDs, so it
// talks to this small interface; the default implementation stands on the
// registry-shaped settings store, and tests may install their own.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class PipelineStore {
 public:
  virtual ~PipelineStore() = default;
  // A missing value, or one that is not a 4-byte DWORD, reads as nullopt.
  virtual std::optional<uint32_t> GetDword(const std::string& name) const = 0;
  // Failures are silent: a setting that cannot be written is simply not kept.
  virtual void SetDword(const std::string& name, uint32_t value) = 0;
};

// Opens the key at `path` (below HKEY_CURRENT_USER) for reading; null when it
// does not exist or no store is available.
using PipelineStoreOpener = std::unique_ptr<PipelineStore> (*)(const std::string& path, bool create);

// The opener in use; by default the registry-backed one (or one that opens
// nothing when the library is built without the settings store).
PipelineStoreOpener GetPipelineStoreOpener();
// Replaces the opener (tests); null restores the default. Returns the old one.
PipelineStoreOpener SetPipelineStoreOpener(PipelineStoreOpener opener);

// Opens or creates the key and writes one DWORD; nothing for an empty path or
// name, or when the key cannot be opened.
void WriteRegistryDword(const std::string& path, const std::string& name, uint32_t value);

// Writes DWORDs under one key on a thread of its own, so a caller that
// changes a value many times a second (a slider dragged) never waits for the
// store, which writes its file through to the disk. Only the newest value of
// each name is kept while the thread is busy. The thread starts with the
// first write; Flush and the destructor wait until everything asked for is
// written.
class DeferredDwordWriter {
 public:
  explicit DeferredDwordWriter(std::string path) : path_(std::move(path)) {}
  ~DeferredDwordWriter();
  DeferredDwordWriter(const DeferredDwordWriter&) = delete;
  DeferredDwordWriter& operator=(const DeferredDwordWriter&) = delete;

  // Nothing for an empty path or name.
  void Write(const std::string& name, uint32_t value);
  void Flush();

 private:
  void Run();

  const std::string path_;
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::map<std::string, uint32_t> queued_;
  bool writing_ = false;
  bool stop_ = false;
  std::thread thread_;
};
