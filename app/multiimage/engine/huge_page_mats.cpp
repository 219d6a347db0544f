#include "app/multiimage/engine/huge_page_mats.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <opencv2/core.hpp>
#include <unordered_map>

namespace cx::multiimage {
namespace {

thread_local int tScopeDepth = 0;

constexpr size_t kHugePage = size_t(2) << 20;

// OpenCV's mark for a step it is to work out itself (its C interface's
// CV_AUTOSTEP).
constexpr size_t kAutoStep = 0x7fffffff;

class HugePageAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    // Steps and size exactly as OpenCV's own allocator lays a matrix out.
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) {
        if (data0 && step[i] != kAutoStep) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= size_t(sizes[i]);
    }
    uchar* data = data0 ? static_cast<uchar*>(data0) : Take(total);
    cv::UMatData* u = nullptr;
    try {
      u = new cv::UMatData(this);
    } catch (...) {
      if (!data0) Give(data, total);
      throw;
    }
    u->data = u->origdata = data;
    u->size = total;
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0);
    CV_Assert(u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      Give(u->origdata, u->size);
      u->origdata = nullptr;
    }
    delete u;
  }

  size_t Live() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return mapped_.size();
  }

 private:
  uchar* Take(size_t bytes) const {
    if (bytes >= kHugePageMatMinBytes && tScopeDepth > 0) {
      if (uchar* block = MapAligned(bytes)) return block;
    }
    return static_cast<uchar*>(cv::fastMalloc(bytes));
  }

  // A mapping of whole huge pages starting on a huge-page boundary, noted
  // for Give; null when the system or the note refuses (the caller then
  // allocates as usual).
  uchar* MapAligned(size_t bytes) const {
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (base + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > base) ::munmap(raw, aligned - base);
    const uintptr_t end = base + length + kHugePage;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    uchar* block = reinterpret_cast<uchar*>(aligned);
    ::madvise(block, length, MADV_HUGEPAGE);
    try {
      std::lock_guard<std::mutex> hold(mutex_);
      mapped_.emplace(block, length);
    } catch (...) {
      ::munmap(block, length);
      return nullptr;
    }
    return block;
  }

  // Never throws: it runs where matrices are destroyed.
  void Give(uchar* block, size_t bytes) const noexcept {
    if (!block) return;
    if (bytes >= kHugePageMatMinBytes) {
      size_t length = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (auto it = mapped_.find(block); it != mapped_.end()) {
          length = it->second;
          mapped_.erase(it);
        }
      }
      if (length) {
        ::munmap(block, length);
        return;
      }
    }
    cv::fastFree(block);
  }

  mutable std::mutex mutex_;
  mutable std::unordered_map<void*, size_t> mapped_;  // block -> mapped length
};

// Never destroyed: matrices made through it may be freed at any time, even
// while the program's statics are torn down.
HugePageAllocator& Allocator() {
  static HugePageAllocator* allocator = new HugePageAllocator;
  return *allocator;
}

// Installed before main, while only one thread runs: replacing the default
// allocator later would race with threads that make matrices meanwhile.
[[maybe_unused]] const bool gInstalled = [] {
  cv::Mat::setDefaultAllocator(&Allocator());
  return true;
}();

}  // namespace

HugePageMats::HugePageMats() { ++tScopeDepth; }
HugePageMats::~HugePageMats() { --tScopeDepth; }

size_t HugePageMatBlocksLive() { return Allocator().Live(); }

}  // namespace cx::multiimage
