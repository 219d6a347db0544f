// The EDF pyramid frame: buffer pool and slots, image loaders, workers and
// the result copy.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>

#include "app/multiimage/engine/edf_pyramid.h"
#include "platform/pixstore/pixstore.h"
#include "platform/win/dib.h"

namespace {

std::atomic<int> g_processorOverride{0};
std::atomic<int> g_workerOverride{-1};
std::atomic<bool> g_hugeBuffers{true};
// Set on the pyramid workers: a pass that a worker runs as part of a larger
// task (one whole pyramid) runs its rows itself instead of dispatching them.
thread_local bool t_onWorker = false;

bool IsFriendly(int64_t m) {
  if (m % 4 != 0) return false;
  while (m % 2 == 0) m /= 2;
  switch (m) {
    case 1: case 3: case 5: case 7: case 9: case 15: case 21: case 25: case 27:
      return true;
    default:
      return false;
  }
}

// StoreImage reads a pixel's three bytes as the low bytes of a word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");

uint64_t RowStride(int width) { return ((uint64_t(width) * 24 + 31) / 32) * 4; }

// A pool buffer: `bytes` zeroed bytes whose usable part starts 4096 bytes
// in. A job touches a few hundred megabytes of these once each, and taking
// them 4 KiB page by page cost a quarter of its time in faults; large ones
// are therefore mapped on 2 MiB boundaries and offered to the kernel for
// huge pages. Under the address checker they stay heap blocks, so that an
// overrun is still reported.
constexpr size_t kHugePage = size_t(2) << 20;

struct PoolBlock {
  void* allocation = nullptr;
  size_t mapped = 0;
  uint8_t* buffer = nullptr;
};

PoolBlock AllocatePoolBlock(uint64_t bytes) {
  PoolBlock b;
#if !defined(__SANITIZE_ADDRESS__)
  if (g_hugeBuffers.load() && bytes >= kHugePage && bytes <= SIZE_MAX - 2 * kHugePage) {
    // Huge pages for the whole 2 MiB blocks only: the kernel clears a huge
    // page whole on its first touch, and a buffer's last, partly used block
    // would cost up to 2 MiB of clearing for a few rows. That tail keeps
    // small pages, cleared as they are touched.
    const size_t length = (size_t(bytes) + 4095) & ~size_t(4095);
    const size_t whole = size_t(bytes) & ~(kHugePage - 1);
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return b;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const size_t tail = (start + length + kHugePage) - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);  // advice only: no huge pages is fine
    b.allocation = reinterpret_cast<void*>(aligned);
    b.mapped = length;
    b.buffer = reinterpret_cast<uint8_t*>(aligned);
    return b;
  }
#endif
  void* block = std::calloc(1, size_t(bytes) + 16);
  if (!block) return b;
  b.allocation = block;
  b.buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
  return b;
}

void FreePoolBlock(EdfPoolBuffer& p) {
  if (p.mapped) {
    munmap(p.allocation, p.mapped);
  } else {
    std::free(p.allocation);
  }
  p.allocation = nullptr;
  p.mapped = 0;
}

}  // namespace

int32_t FftFriendlySize(int64_t n) {
  if (n < 1) n = 1;
  // Past n + 2003 the gaps between such lengths only grow; the search goes
  // on until it finds one (a power of two always comes).
  for (int64_t m = n + 4; m <= INT32_MAX; ++m) {
    if (IsFriendly(m)) return static_cast<int32_t>(m);
  }
  return 0;
}

int EdfWorkerCountFor(int64_t imageCount, int64_t paddedWidth, int64_t paddedHeight, int64_t width, int64_t height,
                      int processors) {
  if (imageCount < 4 || width < 128 || height < 128) return 0;
  const int64_t m = (paddedWidth * paddedHeight * imageCount) / 4194304;
  if (m < 2) return 0;
  if (processors < 2) return 0;
  int64_t n = std::min<int64_t>({processors, 4, m});
  if (n % 2) --n;
  return n < 2 ? 0 : static_cast<int>(n);
}

int EdfProcessorCount() {
  const int forced = g_processorOverride.load();
  if (forced > 0) return forced;
  // The processors this process may run on, not the machine's: a job held
  // to one core would otherwise start four workers that only take turns.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void SetEdfProcessorOverride(int processors) { g_processorOverride.store(processors); }
void SetEdfWorkerOverride(int workers) { g_workerOverride.store(workers); }
void SetEdfHugeBuffersForTesting(bool allowed) { g_hugeBuffers.store(allowed); }

EdfPyramidFusion::~EdfPyramidFusion() { Shutdown(); }

void EdfPyramidFusion::Init(bool stack, EdfProgressFn prog, void* context, std::atomic<int32_t>* flag) {
  fftReady = false;
  spectrumState = 0;
  maskReady = false;
  bandLow = 0.0f;
  bandHigh = 1.0f;
  planHeight = planWidth = 0;
  stackMode = stack;
  runFlag = flag;
  progress = prog;
  progressContext = context;
  bufferBytes = 0;
  poolSize = 0;
  imageCount = 0;
  slotImageCount = 0;
  lockedCount = 0;
  levelCount = 0;
  pyramidSize = pyramidSize2 = 0;
  foregroundGain = brightnessGain = backgroundGain = 100;
  levelLimit = 100;
  phase = 0;
  workerCount = 0;
  resultInPlanes = 0;
  workers_.clear();
}

void EdfPyramidFusion::Report(void* data, int32_t code) {
  if (progress) progress(data, 0, 0, progressContext, code);
}

bool EdfPyramidFusion::PrepareBuffers() {
  if (width < 1 || height < 1) return false;
  paddedWidth = FftFriendlySize(width);
  paddedHeight = FftFriendlySize(height);
  if (paddedWidth == 0 || paddedHeight == 0) return false;
  // 64-bit: a side of 11,600 pixels already passes 2^31 bytes per buffer.
  bufferBytes = (uint64_t(paddedHeight) + 16) * (uint64_t(paddedWidth) + 16) * 4;
  // A result pyramid keeps three regions of all levels; for small images
  // their borders make that more than one padded image holds.
  ComputePyramidGeometry();
  bufferBytes = std::max<uint64_t>(bufferBytes, uint64_t(pyramidSize2 + pyramidSize) * 4);
  if (stackMode) {
    DestroyFftPlans();
    const uint64_t bytes = 4 * bufferBytes;
    float* temp = static_cast<float*>(std::malloc(bytes));
    if (!temp) return false;
    const bool made = MakeFftPlans(paddedWidth, paddedHeight, temp);
    std::free(temp);
    if (!made) return false;
  }
  border = std::min((paddedWidth - width) / 2, (paddedHeight - height) / 2);
  for (auto& p : pool) FreePoolBlock(p);
  for (auto& p : taskBuffers_) {
    if (p.allocation) FreePoolBlock(p);
  }
  taskBuffers_.clear();
  poolSize = imageCount + 64;
  pool.assign(static_cast<size_t>(poolSize), EdfPoolBuffer{});
  for (int s = 0; s < kEdfSlotCount; ++s) {
    slots[s] = EdfSlot{};
    slots[s].age = s < 512 ? 0u : 0xFFFFFFFFu;
  }
  uint32_t* depth = reinterpret_cast<uint32_t*>(AcquireSlot(515));
  if (!depth) return false;
  uint32_t* composite = reinterpret_cast<uint32_t*>(AcquireSlot(512));
  if (!composite) {
    ReleaseSlotKeep(515);
    return false;
  }
  const size_t n = size_t(paddedWidth) * size_t(paddedHeight);
  // Only the depth-map method reads the depth plane and the composite; the
  // others write their result from their own planes and never touch these
  // pages.
  if (stackMode) {
    std::fill(depth, depth + n, 0x10000u);
    std::fill(composite, composite + n, kEdfTagEmpty);
  }
  ReleaseSlotKeep(515);
  ReleaseSlotKeep(512);
  return true;
}

uint8_t* EdfPyramidFusion::AcquireSlot(int s) {
  if (s < 0 || s >= kEdfSlotCount) return nullptr;
  for (int t = 0; t < kEdfSlotCount - 1; ++t) {
    EdfSlot& slot = slots[t];
    if (!slot.buffer) continue;
    if (t < 512) {
      if (slot.age > 0) --slot.age;
    } else if (slot.age < 0xFFFFFFFFu) {
      ++slot.age;
    }
  }
  if (!slots[s].buffer && !BindSlot(s)) return nullptr;
  EdfPoolBuffer& bound = pool[size_t(slots[s].pool)];
  lastAcquireZeroed = bound.zeroed != 0;
  bound.zeroed = 0;
  ++slots[s].lock;
  ++lockedCount;
  slots[s].age = s < 512 ? 0xFFFFFFFFu : 0u;
  return slots[s].buffer;
}

void EdfPyramidFusion::ReleaseSlot(int s) {
  if (s < 0 || s >= kEdfSlotCount) return;
  if (slots[s].lock > 0) {
    --slots[s].lock;
    --lockedCount;
  }
}

void EdfPyramidFusion::ReleaseSlotKeep(int s) {
  if (s < 0 || s >= kEdfSlotCount) return;
  ReleaseSlot(s);
  slots[s].keep = 1;
}

uint8_t* EdfPyramidFusion::BindSlot(int s) {
  const int index = FindFreeBuffer();
  if (index < 0) return nullptr;
  EdfSlot& slot = slots[s];
  slot.buffer = pool[index].buffer;
  slot.pool = index;
  slot.lock = 0;
  slot.keep = 0;
  slot.age = s < 512 ? 0u : 0xFFFFFFFFu;
  pool[index].slot = s;
  return slot.buffer;
}

int EdfPyramidFusion::FindFreeBuffer() {
  for (int i = 0; i < poolSize; ++i) {
    EdfPoolBuffer& p = pool[i];
    if (!p.unallocated) continue;
    // Zeroed so that a pass reading a margin it did not write still reads
    // the same values on every run, whatever the number of workers.
    const PoolBlock block = AllocatePoolBlock(bufferBytes + 4096);
    if (!block.allocation) return -1;
    p.allocation = block.allocation;
    p.mapped = block.mapped;
    p.buffer = block.buffer + 4096;
    p.unallocated = 0;
    p.zeroed = 1;
    return i;
  }
  for (int i = 0; i < poolSize; ++i) {
    if (pool[i].slot < 0) return i;
  }
  for (int pass = 0; pass < 2; ++pass) {
    int best = -1;
    uint32_t bestAge = 0;
    for (int i = 0; i < poolSize; ++i) {
      const EdfSlot& slot = slots[pool[i].slot];
      if (slot.lock != 0 || (pass == 0 && slot.keep)) continue;
      if (slot.age == 0) continue;
      if (best < 0 || slot.age > bestAge) {
        best = i;
        bestAge = slot.age;
      }
    }
    if (best >= 0) {
      EdfSlot& victim = slots[pool[best].slot];
      victim.buffer = nullptr;
      victim.pool = -1;
      victim.lock = 0;
      victim.keep = 0;
      pool[best].slot = -1;
      return best;
    }
  }
  return -1;
}

bool EdfPyramidFusion::CopySlot(int a, int b) {
  uint8_t* src = AcquireSlot(a);
  if (!src) return false;
  uint8_t* dst = AcquireSlot(b);
  if (!dst) {
    ReleaseSlot(a);
    return false;
  }
  std::memcpy(dst, src, bufferBytes);
  ReleaseSlot(a);
  ReleaseSlotKeep(b);
  return true;
}

void EdfPyramidFusion::StoreRows(uint32_t* dst, const uint8_t* rows) const {
  const uint64_t stride = RowStride(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rows + stride * uint64_t(y);
    uint32_t* out = dst + size_t(border + y) * size_t(paddedWidth) + size_t(border);
    // Four bytes at a time with the fourth masked off (the pixel is blue,
    // green, red in that order, as the packed value wants them); the last
    // pixel of a row may end the block, so it is read byte by byte.
    const int whole = width - 1;
    for (int x = 0; x < whole; ++x) {
      uint32_t v;
      std::memcpy(&v, src + 3 * size_t(x), sizeof v);
      out[x] = (v & 0xFFFFFFu) | kEdfTagImage;
    }
    const uint8_t* last = src + 3 * size_t(whole);
    out[whole] = uint32_t(last[0]) | uint32_t(last[1]) << 8 | uint32_t(last[2]) << 16 | kEdfTagImage;
  }
}

int EdfPyramidFusion::StoreImage(int i, const uint8_t* rows) {
  uint32_t* dst = reinterpret_cast<uint32_t*>(AcquireSlot(i));
  if (!dst) return -3;
  StoreRows(dst, rows);
  // MirrorBorder takes its own hold and releases with keep; drop ours.
  const bool mirrored = MirrorBorder(i);
  ReleaseSlotKeep(i);
  return mirrored ? 0 : -3;
}

bool EdfPyramidFusion::LoadImages(const uint8_t* const* rows, int count, int w, int h) {
  imageCount = count;
  height = h;
  width = w;
  if (!PrepareBuffers()) {
    Report(nullptr, -3);
    return false;
  }
  if (!Running()) {
    Report(nullptr, -4);
    return false;
  }
  Report(nullptr, 2);
  for (int i = 0; i < count; ++i) {
    if (StoreImage(i, rows[i]) != 0) {
      Report(nullptr, -3);
      return false;
    }
    Report(reinterpret_cast<void*>(static_cast<intptr_t>(i)), 1001);
    if (!Running()) {
      Report(nullptr, -4);
      return false;
    }
    Report(nullptr, static_cast<int32_t>(2 + (16u * unsigned(i)) / unsigned(count)));
  }
  slotImageCount = imageCount;
  StartWorkers();
  return true;
}

namespace {

// An image file as the pyramid loader takes it: 24-bit, bottom-up, not
// compressed, rows after the header and any colour table. 0 when usable,
// else the job's error code.
int CheckFileImage(const PackedDib* dib) {
  if (!dib) return -8;
  if (dib->biBitCount != 24) return -10;
  if (dib->biSize < 40 || dib->biWidth <= 0 || dib->biHeight <= 0 || dib->biCompression != 0) return -8;
  if (uint64_t(dib->biWidth) * uint64_t(dib->biHeight) > kMaxDibPixels) return -8;
  return 0;
}

const uint8_t* FileRows(const PackedDib* dib) {
  return reinterpret_cast<const uint8_t*>(dib) + dib->biSize + DibPaletteSize(dib);
}

PackedDib* OpenFile(const char* path) { return OpenEdfImageFile(path); }

}  // namespace

PackedDib* OpenEdfImageFile(const char* path) {
  // A name may stand for a FIFO or a device by the time the job reads it;
  // opening one would hold the engine, and every Cancel with it, for good.
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  ImageOptions options;
  std::memset(&options, 0, sizeof options);
  return Pixstore_Open(path, &options);
}

bool EdfPyramidFusion::LoadFiles(const char* const* paths, int count) {
  imageCount = count;
  PackedDib* first = OpenFile(paths[0]);
  if (const int bad = CheckFileImage(first)) {
    Pixstore_Free(first);
    Report(nullptr, bad);
    return false;
  }
  if (!Running()) {
    Pixstore_Free(first);
    Report(nullptr, -4);
    return false;
  }
  Report(nullptr, 1);
  height = first->biHeight;
  width = first->biWidth;
  if (!PrepareBuffers()) {
    Pixstore_Free(first);
    Report(nullptr, -3);
    return false;
  }
  if (!Running()) {
    Pixstore_Free(first);
    Report(nullptr, -4);
    return false;
  }
  Report(nullptr, 3);
  if (StoreImage(0, FileRows(first)) != 0) {
    Pixstore_Free(first);
    Report(nullptr, -3);
    return false;
  }
  std::memcpy(&header, first, sizeof header);
  Pixstore_Free(first);
  if (!Running()) {
    Report(nullptr, -4);
    return false;
  }
  Report(nullptr, 4);
  // The workers read and decode the other files, one each at a time, into
  // slots this thread binds; what they found is reported here in file order.
  StartWorkers();
  int next = 1;
  while (workerCount > 1 && next < count) {
    const int n = std::min(workerCount, count - next);
    uint32_t* dst[4] = {};
    int held = 0;
    for (; held < n; ++held) {
      // Two holds, as a store and its mirrored margin take them one by one.
      dst[held] = reinterpret_cast<uint32_t*>(AcquireSlot(next + held));
      if (!dst[held]) break;
      if (!AcquireSlot(next + held)) {
        ReleaseSlotKeep(next + held);
        break;
      }
    }
    struct Found {
      int32_t code = 0;
      bool withIndex = false;
    } found[4];
    if (held == n) {
      Dispatch(40, [&](int wk, int workers) {
        for (int j = wk; j < n; j += workers) {
          PackedDib* dib = OpenFile(paths[next + j]);
          if (const int bad = CheckFileImage(dib)) {
            found[j] = {bad, bad == -8};
          } else if (dib->biWidth != width || dib->biHeight != height) {
            found[j] = {-9, true};
          } else {
            StoreRows(dst[j], FileRows(dib));
            MirrorInto(dst[j]);
          }
          Pixstore_Free(dib);
        }
      });
    }
    for (int j = 0; j < held; ++j) {
      ReleaseSlotKeep(next + j);
      ReleaseSlotKeep(next + j);
    }
    if (held < n) {
      Report(nullptr, -3);
      return false;
    }
    for (int j = 0; j < n; ++j) {
      const int i = next + j;
      if (found[j].code != 0) {
        Report(found[j].withIndex ? reinterpret_cast<void*>(static_cast<intptr_t>(i)) : nullptr, found[j].code);
        return false;
      }
      if (!Running()) {
        Report(nullptr, -4);
        return false;
      }
      Report(nullptr, static_cast<int32_t>(4 + (16u * unsigned(i)) / unsigned(count)));
    }
    next += n;
  }
  for (int i = next; i < count; ++i) {
    PackedDib* dib = OpenFile(paths[i]);
    const int bad = CheckFileImage(dib);
    if (bad) {
      Pixstore_Free(dib);
      Report(bad == -8 ? reinterpret_cast<void*>(static_cast<intptr_t>(i)) : nullptr, bad);
      return false;
    }
    if (dib->biWidth != width || dib->biHeight != height) {
      Pixstore_Free(dib);
      Report(reinterpret_cast<void*>(static_cast<intptr_t>(i)), -9);
      return false;
    }
    if (StoreImage(i, FileRows(dib)) != 0) {
      Pixstore_Free(dib);
      Report(nullptr, -3);
      return false;
    }
    Pixstore_Free(dib);
    if (!Running()) {
      Report(nullptr, -4);
      return false;
    }
    Report(nullptr, static_cast<int32_t>(4 + (16u * unsigned(i)) / unsigned(count)));
  }
  slotImageCount = imageCount;
  return true;
}

void EdfPyramidFusion::StartWorkers() {
  int n;
  const int forced = g_workerOverride.load();
  if (forced >= 0) {
    n = std::min(forced, 4) & ~1;
  } else {
    n = EdfWorkerCountFor(imageCount, paddedWidth, paddedHeight, width, height, EdfProcessorCount());
  }
  // Running workers index this vector while it grows: no reallocation.
  workers_.reserve(4);
  for (int k = 0; k < n; ++k) {
    workers_.push_back(std::make_unique<Worker>());
    try {
      workers_.back()->thread = std::thread([this, k] { WorkerLoop(k); });
    } catch (const std::system_error&) {
      workers_.pop_back();
      break;  // not retried: the job runs with the workers it has
    }
  }
  workerCount = static_cast<int>(workers_.size());
  if (workerCount == 1) {
    // A single worker buys nothing over this thread; keep the counts even.
    phase = 1;
    workers_[0]->go.Set();
    workers_[0]->thread.join();
    workers_.clear();
    workerCount = 0;
    phase = 0;
  }
}

void EdfPyramidFusion::Dispatch(int32_t phaseCode, const std::function<void(int, int)>& fn, bool alone) {
  if (workerCount > 1 && !alone && !t_onWorker) {
    phase = phaseCode;
    task_ = &fn;
    for (auto& w : workers_) w->go.Set();
    for (auto& w : workers_) w->done.Wait();
    task_ = nullptr;
  } else {
    fn(0, 1);
  }
}

void EdfPyramidFusion::DispatchShares(int32_t phaseCode, int shares, const std::function<void(int, int)>& fn,
                                      bool alone) {
  if (workerCount > 1 && !alone && !t_onWorker) {
    nextShare_.store(0, std::memory_order_relaxed);
    Dispatch(phaseCode, [&](int wk, int) {
      for (int s = nextShare_.fetch_add(1, std::memory_order_relaxed); s < shares;
           s = nextShare_.fetch_add(1, std::memory_order_relaxed)) {
        fn(s, wk);
      }
    });
  } else {
    for (int s = 0; s < shares; ++s) fn(s, 0);
  }
}

void EdfPyramidFusion::WorkerLoop(int k) {
  t_onWorker = true;
  for (;;) {
    workers_[k]->go.Wait();
    if (phase == 1) return;
    if (task_) (*task_)(k, workerCount);
    workers_[k]->done.Set();
  }
}

void EdfPyramidFusion::AppendResultSlot() {
  if (slotImageCount == 0) return;
  const int n = slotImageCount;
  if (n >= 512) return;  // no image slot left: the result is read from 512 itself
  slotImageCount = n + 1;
  uint32_t* dst = reinterpret_cast<uint32_t*>(AcquireSlot(n));
  if (!dst) return;
  uint32_t* src = reinterpret_cast<uint32_t*>(AcquireSlot(512));
  if (!src) {
    ReleaseSlotKeep(n);
    return;
  }
  const size_t total = size_t(paddedWidth) * size_t(paddedHeight);
  for (size_t i = 0; i < total; ++i) {
    dst[i] = src[i] == emptyMarker ? kEdfTagEmpty : ((src[i] & 0xFFFFFFu) | kEdfTagImage);
  }
  ReleaseSlot(512);
  ReleaseSlotKeep(n);
}

bool EdfPyramidFusion::CopyResult(uint8_t* rows) {
  if (slotImageCount == 0) return false;
  if (resultInPlanes != 0) {
    if (!AcquireSlot(524) || !AcquireSlot(525) || !AcquireSlot(526)) return false;
    WriteFusedRows(rows, resultInPlanes == 2);
    ReleaseSlotKeep(524);
    ReleaseSlotKeep(525);
    ReleaseSlotKeep(526);
    return true;
  }
  // The result is read from the composite itself, with what the appended
  // result slot would have held (an empty pixel black): the job ends here,
  // and a slot copy of the whole padded image only cost its time and pages.
  // With 511 images or more no slot is left to append to, and the
  // composite was always read as it stands.
  const bool raw = slotImageCount >= 511;
  const uint32_t* src = reinterpret_cast<const uint32_t*>(AcquireSlot(512));
  if (!src) return false;
  const uint32_t emptyValue = kEdfTagEmpty & 0xFFFFFFu;
  const uint64_t stride = RowStride(width);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rows + stride * uint64_t(y);
    const uint32_t* in = src + size_t(border + y) * size_t(paddedWidth) + size_t(border);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = !raw && in[x] == emptyMarker ? emptyValue : in[x];
      out[3 * x] = uint8_t(v);
      out[3 * x + 1] = uint8_t(v >> 8);
      out[3 * x + 2] = uint8_t(v >> 16);
    }
  }
  ReleaseSlot(512);
  return true;
}

int32_t* EdfPyramidFusion::TaskPlane(size_t index) {
  if (index >= taskBuffers_.size()) taskBuffers_.resize(index + 1);
  EdfPoolBuffer& p = taskBuffers_[index];
  if (!p.allocation) {
    const PoolBlock block = AllocatePoolBlock(bufferBytes + 4096);
    if (!block.allocation) return nullptr;
    p.allocation = block.allocation;
    p.mapped = block.mapped;
    p.buffer = block.buffer + 4096;
  }
  return reinterpret_cast<int32_t*>(p.buffer);
}

void EdfPyramidFusion::FreeBuffers() {
  for (auto& p : pool) FreePoolBlock(p);
  pool.clear();
  for (auto& p : taskBuffers_) {
    if (p.allocation) FreePoolBlock(p);
  }
  taskBuffers_.clear();
  for (auto& s : slots) s = EdfSlot{};
  DestroyFftPlans();
  spectrumState = 0;
  bufferBytes = 0;
  poolSize = 0;
  lockedCount = 0;
  levelCount = 0;
  paddedHeight = paddedWidth = height = width = 0;
}

void EdfPyramidFusion::Shutdown() {
  phase = 1;
  for (auto& w : workers_) w->go.Set();
  for (auto& w : workers_) {
    if (w->thread.joinable()) w->thread.join();
  }
  workers_.clear();
  workerCount = 0;
  FreeBuffers();
}
