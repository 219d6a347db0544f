#pragma once
// The OpenCL path of an image pipeline: the raw frame goes to one of three
// device buffers, the pipeline's tables to a table buffer when they change,
// and one kernel (ocl_pipeline.cl, built into the library) turns the frame
// into RGBA pixels written straight into the caller's VexolarOclTarget: the
// output buffer is made over the target's own memory, and a frame ends with
// a map of the rows it wrote (no copy on a device that shares host memory,
// the runtime's copy on one that does not). The caller chooses the device
// (the first half of the 16-byte start record); the library links the
// system's OpenCL loader, and "no runtime" means that it finds no platform.
//
// Threads: the raw upload runs on the delivery thread, RunFrame on the
// thread that asks for the frame (ProcessPendingGpuFrame); both use one
// in-order command queue, one call at a time: some runtimes (the OpenCL CPU
// runtime's single-threaded device among them) deadlock when two threads
// enqueue on one queue at once.
#include <cstddef>
#include <cstdint>
#include <mutex>

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include "include/vexolar.h"

// Binds the OpenCL runtime once per process: true when at least one platform
// is there. Concurrent first calls wait for one another; a failed call lets a
// later one try again.
bool InitOpenCl();
bool OpenClReady();

// Extra stage bits of OclFrameParams::extra (what the kernel needs beyond
// the listed switches to repeat the CPU pipeline).
enum : int32_t {
  kOclGains = 1,       // white-balance gain tables on the raw sites
  kOclOddColumn = 2,   // the frame starts at an odd column of the Bayer layout
  kOclOddRow = 4,      // ... at an odd row
  kOclMatrix = 8,      // colour matrix with hue and saturation
  kOclTone = 16,       // tone table (contrast, brightness, gamma)
  kOclClamp = 32,      // deep samples held to the depth
  kOclCurve = 64,      // the fixed tone curve of the depth
};

// The 64 bytes written to the parameter buffer for every frame.
struct OclFrameParams {
  int32_t rect[4];    // output left, top, right, bottom: (right - left) x (bottom - top) work items
  int32_t wbRect[4];  // white-balance rectangle: columns left..right-1, memory rows top..bottom-1
  int32_t extra;      // kOcl* bits
  int32_t rawLut;     // 1: raw lookup table
  int32_t negative;
  int32_t histogram;     // 1: histogram counts for this frame
  int32_t whiteBalance;  // 1: one-push sums for this frame
  int32_t levels;        // 1: level tables
  int32_t mirror;        // 1: mirror left-right
  int32_t flip;          // 1: flip top-bottom
};
static_assert(sizeof(OclFrameParams) == 64);

// The queue calls of one frame, replaceable so that tests can make one of
// them fail; by default the runtime's own.
struct OclFrameCalls {
  decltype(&clEnqueueFillBuffer) fill = &clEnqueueFillBuffer;
  decltype(&clEnqueueNDRangeKernel) run = &clEnqueueNDRangeKernel;
  decltype(&clEnqueueMapBuffer) map = &clEnqueueMapBuffer;
  decltype(&clFinish) finish = &clFinish;
};

// Table regions of WriteTable.
enum OclTableRegion : int32_t {
  kOclRegionCurve = 0,    // fixed tone curve
  kOclRegionRaw = 1,      // raw table
  kOclRegionGain = 2,     // three gain tables: red, green, blue
  kOclRegionTone = 3,     // tone table
  kOclRegionLevel = 4,    // three level tables: blue, green, red
  kOclRegionProduct = 5,  // nine colour product tables of 32-bit entries
};

// How the kernel's work is laid out: chosen from the device, or one of the
// layouts named (tests compare them on one device).
enum class OclLayout {
  ForDevice,
  RowPasses,   // bands of rows, one item per group, each row in passes over local memory
  Bands,       // bands of rows, one item per group, pixel by pixel
  ItemPerRow,  // an item per row, groups of the runtime's choice
};

class OclPipeline {
 public:
  OclPipeline() = default;
  ~OclPipeline() { Release(); }
  OclPipeline(const OclPipeline&) = delete;
  OclPipeline& operator=(const OclPipeline&) = delete;

  // record: 16 bytes, a cl_device_id, then a VexolarOclTarget*. False (and
  // everything released) when OpenCL is not ready, the device is unusable
  // (below OpenCL C 1.2, no image support), the target is missing or smaller
  // than width x height, or any object cannot be made.
  bool Create(const uint8_t* record, int32_t bits, int32_t width, int32_t height, uint32_t fourcc,
              OclLayout layout = OclLayout::ForDevice);
  // Waits for every queued command, then releases every object.
  void Release();
  bool Active() const { return kernel_ != nullptr; }

  // Blocking write of a region from a host table (entries of one byte up to
  // 8 bits, two above; the product region 32-bit entries, nine tables).
  bool WriteTable(const void* host, int32_t region);
  // Blocking write of width x height samples into raw buffer `buffer`.
  bool UploadRaw(cl_mem buffer, const void* data, int32_t width, int32_t height);
  cl_mem RawBuffer(int32_t index) const { return (index >= 0 && index < 3) ? raw_[index] : nullptr; }
  bool OwnsRawBuffer(cl_mem buffer) const;
  // Runs the kernel on a raw buffer into the target; with `stats`
  // (StatsSize() bytes) also the statistics when the parameters ask for
  // them. Waits for every command it enqueued, whatever fails. True when the
  // frame is in the target.
  bool RunFrame(cl_mem raw, void* stats, const OclFrameParams& params);
  void SetFrameCalls(const OclFrameCalls& calls) {
    std::lock_guard<std::mutex> run(runLock_);
    calls_ = calls;
  }
  // Rows of one work item, and whether the histogram is counted in local
  // memory with work groups of one item (the CPU device's layout).
  int32_t BandRows() const { return bandRows_; }
  bool LocalHistogram() const { return localHist_; }
  bool RowPasses() const { return rowPasses_; }

  size_t StatsSize() const { return statsSize_; }
  uint32_t MaxSample() const { return maxSample_; }
  int32_t Bits() const { return bits_; }
  const char* BuildOptions() const { return options_; }
  // Held by the pipeline for one whole frame (parameters, run, statistics),
  // so that two threads asking for frames take turns.
  std::mutex& FrameLock() { return frameLock_; }

 private:
  bool Build(OclLayout layout);
  size_t RegionOffset(int32_t region) const;
  size_t RegionSize(int32_t region) const;

  cl_device_id device_ = nullptr;
  VexolarOclTarget* target_ = nullptr;
  cl_platform_id platform_ = nullptr;
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
  cl_mem raw_[3] = {};
  cl_mem out_ = nullptr;  // over the target's pixels
  cl_kernel kernel_ = nullptr;
  cl_program program_ = nullptr;
  cl_mem tables_ = nullptr;
  cl_mem stats_ = nullptr;
  cl_mem stage_ = nullptr;  // raw rows after the raw stages, three per band (row passes)
  size_t statsSize_ = 0;
  size_t outBytes_ = 0;
  int32_t bandRows_ = 1;
  bool localHist_ = false;
  bool soleItem_ = false;
  bool rowPasses_ = false;
  OclFrameCalls calls_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t maxSample_ = 255;
  int32_t bits_ = 8;
  uint32_t fourcc_ = 0;
  char options_[1024] = {};
  // runLock_ serialises the calls on the queue and the kernel and is the
  // innermost of our locks (held across OpenCL calls only); frameLock_ is
  // taken by the pipeline after its own frame lock and before any leaf lock.
  // The whole order is written beside ImagePipeline::frameLock.
  std::mutex runLock_;
  std::mutex frameLock_;
};
