#pragma once
// The working object of the EDF pyramid methods (selection, weighted and
// depth-map stack fusion): copies of the input images in a pool of equally
// sized buffers addressed by slot numbers, up to four worker threads that run
// one pass over interleaved rows, and the passes themselves (decomposition,
// fusion, brightness equalisation, alignment). One object per job, on the
// engine thread's stack. No wx here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/multiimage/engine/edf_sync.h"
#include "platform/win/win_types.h"

struct fftwf_plan_s;

// Progress callback of every EDF job: (data, width, height, context, code);
// the returned pointer is used only for code 1000 (see edf_engine.h).
using EdfProgressFn = void* (*)(void* data, uint32_t width, uint32_t height, void* context, int32_t code);

// The wizard's six values, as they travel into a job.
struct EdfOptions {
  int32_t option0 = 0;
  int32_t option1 = 0;
  int32_t option2 = 0;
  int32_t option3 = 0;
  int32_t option4 = 0;
  int32_t maxAngle = 0;
};

// The smallest length of at least n + 4 of the form 2^a x odd, a >= 2, odd one
// of 1, 3, 5, 7, 9, 15, 21, 25, 27: a margin of two pixels a side and a length
// FFTW transforms fast. The search has no upper bound (there is always a
// power of two); 0 when no such length fits an int32.
int32_t FftFriendlySize(int64_t n);

// Workers a job of this size starts with the given number of processors
// (0, 2 or 4): only large jobs pay for them.
int EdfWorkerCountFor(int64_t imageCount, int64_t paddedWidth, int64_t paddedHeight, int64_t width, int64_t height,
                      int processors);

// Processors the engine counts (the machine's, unless overridden) and a
// forced number of pyramid workers (-1 automatic; 0, 2 or 4 otherwise) for
// measurements and tests that compare results across worker counts.
int EdfProcessorCount();
void SetEdfProcessorOverride(int processors);  // 0: the machine's
void SetEdfWorkerOverride(int workers);        // -1: automatic
// Whether large pool buffers may be mapped for huge pages (the default);
// false takes every buffer from the heap, so tests can compare both.
void SetEdfHugeBuffersForTesting(bool allowed);

// Reads an image file for a job with a zeroed option block; null when it
// cannot be read or is no regular file (a FIFO would never answer).
BITMAPINFOHEADER* OpenEdfImageFile(const char* path);

inline constexpr int kEdfMaxInputs = 512;
inline constexpr int kEdfSlotCount = 548;
inline constexpr int kEdfMaxLevels = 28;
inline constexpr uint32_t kEdfTagImage = 0x01000000u;
inline constexpr uint32_t kEdfTagEmpty = 0x02000000u;
inline constexpr uint32_t kEdfTagMirror = 0x10000000u;

struct EdfSlot {
  uint8_t* buffer = nullptr;
  int32_t pool = -1;
  int32_t lock = 0;
  uint32_t age = 0;
  uint8_t keep = 0;
};

struct EdfPoolBuffer {
  uint8_t* buffer = nullptr;
  void* allocation = nullptr;
  size_t mapped = 0;  // length of the mapping at `allocation`; 0 when it came from the heap
  int32_t slot = -1;
  uint8_t unallocated = 1;
  uint8_t zeroed = 0;  // nothing has been written since the allocation
};

class EdfPyramidFusion {
 public:
  EdfPyramidFusion() = default;
  ~EdfPyramidFusion();
  EdfPyramidFusion(const EdfPyramidFusion&) = delete;
  EdfPyramidFusion& operator=(const EdfPyramidFusion&) = delete;

  // Life of one job.
  void Init(bool stackMode, EdfProgressFn progress, void* context, std::atomic<int32_t>* runFlag);
  bool LoadImages(const uint8_t* const* rows, int count, int width, int height);
  bool LoadFiles(const char* const* paths, int count);
  int StoreImage(int i, const uint8_t* rows);
  // A bottom-up 24-bit image's rows into a slot's pixels, and the mirrored
  // margin around them: touch only the given buffer (workers run them).
  void StoreRows(uint32_t* dst, const uint8_t* rows) const;
  void MirrorInto(uint32_t* img) const;
  bool PrepareBuffers();
  void StartWorkers();
  void AppendResultSlot();
  bool CopyResult(uint8_t* rows);
  void FreeBuffers();
  void Shutdown();
  bool Running() const { return runFlag->load(std::memory_order_relaxed) != 0; }
  void Report(void* data, int32_t code);

  // Slots.
  uint8_t* AcquireSlot(int s);
  // Whether the buffer the last AcquireSlot returned was still all zero.
  bool lastAcquireZeroed = false;
  void ReleaseSlot(int s);
  void ReleaseSlotKeep(int s);
  bool CopySlot(int a, int b);
  int FindFreeBuffer();
  uint8_t* BindSlot(int s);
  uint32_t* Pixels(int s) { return reinterpret_cast<uint32_t*>(slots[s].buffer); }
  int32_t* Plane(int s) { return reinterpret_cast<int32_t*>(slots[s].buffer); }

  // Runs fn(worker, count) on every worker, or fn(0, 1) on this thread when
  // there are fewer than two workers (or `alone`).
  void Dispatch(int32_t phaseCode, const std::function<void(int, int)>& fn, bool alone = false);
  // Runs fn(share, worker) for share = 0 .. shares - 1, the workers taking
  // the next share as they come free (this thread takes them all, worker 0,
  // when Dispatch would run alone). On a busy machine a worker can lose its
  // core for a while; with fixed halves the other then waited at the end of
  // every pass. Only for passes whose shares are independent of each other
  // and of the worker that runs them, so the bytes stay the same.
  void DispatchShares(int32_t phaseCode, int shares, const std::function<void(int, int)>& fn, bool alone = false);
  // Shares for a pass over rows: share j takes rows j, j + RowShares(), ...
  int RowShares() const { return workerCount > 1 ? 4 * workerCount : 1; }
  // Whether a pass over pyramid level k is too small to pay for waking the
  // workers: it then runs on this thread (the rows are independent, so the
  // result is the same).
  bool SmallLevel(int k) const { return int64_t(levelWidth[k]) * levelHeight[k] < (int64_t(1) << 17); }
  void WorkerLoop(int k);

  // 3 x 3 binomial sum (1 2 1 / 2 4 2 / 1 2 1) at (x, y) of a plane of stride w.
  static int32_t Binomial(const int32_t* s, int w, int x, int y) {
    const int32_t* a = s + (y - 1) * w + x;
    const int32_t* b = a + w;
    const int32_t* c = b + w;
    return a[-1] + 2 * a[0] + a[1] + 2 * b[-1] + 4 * b[0] + 2 * b[1] + c[-1] + 2 * c[0] + c[1];
  }

  // Binomial(s, w, x, y) / 16 for x = 1 .. w - 2 of row y into out[x], as a
  // column pass and a row pass that run in vector lanes; `column` holds w
  // values. The same sums in integers, so the same results; the plane may
  // hold 16-bit values (colour pyramids), the sums are 32-bit.
  template <typename T>
  static void BinomialRow(const T* s, int w, int y, int32_t* __restrict column, int32_t* __restrict out) {
    const T* __restrict a = s + (y - 1) * w;
    const T* __restrict b = a + w;
    const T* __restrict c = b + w;
    for (int x = 0; x < w; ++x) column[x] = a[x] + 2 * b[x] + c[x];
    for (int x = 1; x <= w - 2; ++x) out[x] = (column[x - 1] + 2 * column[x] + column[x + 1]) / 16;
  }

  // Coarse values 2 .. wc - 2 of one row, each over the 2 x 2 block it
  // stands for in the two finer rows.
  template <typename T>
  static void ExpandRowPair(const T* coarse, int wc, T* upper, T* lower) {
    for (int x = 2; x <= wc - 2; ++x) {
      const T v = coarse[x];
      upper[2 * x - 2] = upper[2 * x - 1] = lower[2 * x - 2] = lower[2 * x - 1] = v;
    }
  }

  // Decomposition (pyramid geometry, planes, borders).
  void ComputePyramidGeometry();
  bool PrepareFusionBuffers();
  bool LoadChannelPlane(int channel, int image);  // channel 2 red, 1 green, 0 blue (byte index)
  void BuildChannelPyramid();
  // A colour pyramid level in 32-bit planes (the one-at-a-time loader's)
  // or 16-bit ones (BuildImagePyramids'): the values never leave
  // -4080 .. 4080, so both hold them exactly and give the same results.
  template <typename V>
  void BuildPyramidLevel(V* p, int k, V* q, V* scratch);
  bool BuildFocusPyramid(int image);
  void BuildFocusLevel(int32_t* p, int k, int32_t* q, int32_t* scratch);
  // The four pyramids of one image (grey focus energy, then red, green and
  // blue detail) are independent of each other: the workers build one each
  // (engine thread alone without workers). The energy (squares up to
  // 255^2) keeps 32-bit planes; a colour pyramid's values stay within
  // -4080 .. 4080 and take 16 bits, its level 0 and its coarser levels (with
  // their low-pass copies) in one slot: half the pages to clear and the
  // bytes to move of 32-bit planes.
  struct ImagePyramids {
    int32_t* energyBase = nullptr;    // level 0
    int32_t* energyLevels = nullptr;  // levels 1 and coarser
    int16_t* base[3] = {};            // red, green, blue level 0
    int16_t* levels[3] = {};          // levels 1 and coarser, with their low-pass copies
  };
  bool BuildImagePyramids(int image, ImagePyramids& out);
  void LoadPlaneFrom(const uint32_t* src, int channel, int32_t* plane);  // channel -1: grey
  void LoadPlaneFrom(const uint32_t* src, int channel, int16_t* plane);  // a colour channel
  void ReplicateBorder(int32_t* p, int k);
  void ReplicateBorder(int16_t* p, int k);
  void RefreshEdge(int32_t* p, int k);
  void RefreshEdge(int16_t* p, int k);
  bool MirrorBorder(int id);
  bool LevelEvenColumns(int k) const;
  bool LevelEvenRows(int k) const;

  // Selection (method 0) and weighted (method 1) fusion.
  bool FuseImageBySelection(int i);
  bool CollapseBySelection(int option0, int option1, int option2);
  bool FuseImageByWeight(int i);
  bool CollapseByWeight(int option0, int option1, int option2);
  void CollapseChannel(int c, bool weighted);
  void MergeCoarserLevel(int32_t* coarse, int a, int32_t* fine);
  void MergeWeightedLevel(int32_t* coarse, int a, int32_t* fine, const int32_t* baseWeights);
  void ExpandAndSmooth(const int32_t* coarse, int a);
  // The collapsed channels (slots 524 red, 525 green, 526 blue) as the
  // result's bottom-up 24-bit rows: methods 0 and 1 write their result
  // straight from them, without the composite slot between.
  void WriteFusedRows(uint8_t* rows, bool weighted);
  // Where CopyResult finds the result: 0 the composite (slot 512), 1 the
  // collapsed channels of selection, 2 those of weighted fusion.
  int resultInPlanes = 0;

  // Equalisation and alignment.
  void EqualizeBrightness();
  bool AlignShiftScale();
  bool AlignRotation(int maxHundredths);
  struct ShiftScale {
    int32_t dx = 0;
    int32_t dy = 0;
    float s = 1.0f;
  };
  struct HalvingPyramid {
    const uint32_t* data[kEdfMaxLevels] = {};
    int width[kEdfMaxLevels] = {};
    int height[kEdfMaxLevels] = {};
    int levels = 0;
  };
  void BuildHalvingPyramid(const uint32_t* image, uint32_t* work, HalvingPyramid& out);
  int64_t ShiftScaleCost(const uint32_t* cur, const uint32_t* ref, int n, int a, int dx, int dy, float s);
  int64_t RotationCost(const uint32_t* cur, const uint32_t* ref, int n, int a, int dx, int dy, float s);
  ShiftScale SearchShiftScale(const HalvingPyramid& cur, const HalvingPyramid& ref);
  void RotateNearest(double theta, const uint32_t* source, uint32_t* destination);
  bool WarpRotation(int k, int x, int y, int cx, int cy, int scaleCode, int angleCode);
  bool aborted = false;  // a cost evaluation found the run flag cleared

  // Stack method (method 3).
  bool FuseDepthStack(int depthmap, int islands, int lowpass, int highpass, int contrast);
  bool BuildDepthMap(int levels, int threshold);
  bool RemoveDepthIslands(int islands);
  bool FillDepthHoles();
  bool MakeBandMask(bool lowPass);
  bool EnsureFftPlans();
  bool FilterDepthMap();
  bool ComposeFromDepth();
  bool SharpenComposite();
  bool StretchContrast(int contrast);
  void ApplyBandMaskTo(float* const* spectra, int count);
  bool MakeFftPlans(int w, int h, float* array);
  void DestroyFftPlans();

  // Fields.
  bool fftReady = false;
  uint8_t spectrumState = 0;
  bool maskReady = false;
  float bandLow = 0.0f;
  float bandHigh = 1.0f;
  int32_t planHeight = 0;
  int32_t planWidth = 0;
  fftwf_plan_s* forwardPlan = nullptr;
  fftwf_plan_s* inversePlan = nullptr;
  bool stackMode = false;
  std::atomic<int32_t>* runFlag = nullptr;
  EdfProgressFn progress = nullptr;
  void* progressContext = nullptr;
  uint64_t bufferBytes = 0;
  int32_t poolSize = 0;
  int32_t imageCount = 0;
  // No composite pixel takes this value (its tag byte is never 0xFF), so
  // every copied pixel counts as image content.
  uint32_t emptyMarker = 0xFFFFFFFFu;
  int32_t slotImageCount = 0;
  int32_t border = 0;
  int32_t levelOffset[kEdfMaxLevels] = {};
  int32_t levelWidth[kEdfMaxLevels] = {};
  int32_t levelHeight[kEdfMaxLevels] = {};
  int64_t lockedCount = 0;
  int32_t levelCount = 0;
  int32_t pyramidSize = 0;
  int32_t pyramidSize2 = 0;
  int32_t paddedHeight = 0;
  int32_t paddedWidth = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t foregroundGain = 100;
  int32_t brightnessGain = 100;
  int32_t backgroundGain = 100;
  int32_t levelLimit = 100;
  int32_t phase = 0;
  BITMAPINFOHEADER header = {};
  int workerCount = 0;
  EdfSlot slots[kEdfSlotCount];
  std::vector<EdfPoolBuffer> pool;

 private:
  struct Worker {
    std::thread thread;
    EdfEvent go;
    EdfEvent done;
  };
  std::vector<std::unique_ptr<Worker>> workers_;
  // Planes beyond the slots for building an image's pyramids side by side
  // (allocated on first use, zeroed, freed with the pool).
  std::vector<EdfPoolBuffer> taskBuffers_;
  int32_t* TaskPlane(size_t index);
  const std::function<void(int, int)>* task_ = nullptr;
  std::atomic<int> nextShare_{0};
};
