// The OpenCL path: runtime binding, the device objects of one pipeline, the
// table and raw uploads and one frame's kernel run into the target.
#include "sdk/pipeline/ocl_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The kernel source, embedded at build time from ocl_pipeline.cl.
#include "ocl_pipeline_source.inc"

std::mutex gInitLock;
std::atomic<bool> gReady{false};

std::string DeviceText(cl_device_id device, cl_device_info what) {
  size_t n = 0;
  if (clGetDeviceInfo(device, what, 0, nullptr, &n) != CL_SUCCESS || n == 0) return {};
  std::string s(n, '\0');
  if (clGetDeviceInfo(device, what, n, s.data(), nullptr) != CL_SUCCESS) return {};
  s.resize(std::strlen(s.c_str()));
  return s;
}

// "OpenCL C <major>.<minor> ...": false when the text does not say so.
bool OpenClCVersion(cl_device_id device, unsigned* major, unsigned* minor) {
  const std::string v = DeviceText(device, CL_DEVICE_OPENCL_C_VERSION);
  return std::sscanf(v.c_str(), "OpenCL C %u.%u", major, minor) == 2;
}

bool HasExtension(const std::string& list, const char* name) {
  size_t at = 0;
  const size_t n = std::strlen(name);
  while ((at = list.find(name, at)) != std::string::npos) {
    const bool startOk = at == 0 || list[at - 1] == ' ';
    const bool endOk = at + n == list.size() || list[at + n] == ' ';
    if (startOk && endOk) return true;
    at += n;
  }
  return false;
}

template <class H, class F>
void ReleaseHandle(H& h, F release) {
  if (h) release(h);
  h = nullptr;
}

}  // namespace

bool InitOpenCl() {
  if (gReady.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(gInitLock);
  if (gReady.load(std::memory_order_relaxed)) return true;
  cl_uint platforms = 0;
  if (clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0) return false;
  gReady.store(true, std::memory_order_release);
  return true;
}

bool OpenClReady() { return gReady.load(std::memory_order_acquire); }

bool OclPipeline::Create(const uint8_t* record, int32_t bits, int32_t width, int32_t height, uint32_t fourcc,
                         OclLayout layout) {
  Release();
  if (!OpenClReady() || !record || width <= 0 || height <= 0 || bits < 8 || bits > 16) return false;
  std::memcpy(&device_, record, sizeof device_);
  std::memcpy(&target_, record + 8, sizeof target_);
  // The caller's target must take the whole frame.
  if (!device_ || !target_ || !target_->pixels || target_->width < width || target_->height < height ||
      target_->rowPitch < 4 * target_->width) {
    Release();
    return false;
  }
  width_ = width;
  height_ = height;
  bits_ = bits;
  maxSample_ = (1u << bits) - 1u;
  fourcc_ = fourcc;
  // A device of the caller's: it must be one the runtime knows, of OpenCL C
  // 1.2 or later, with images.
  if (clGetDeviceInfo(device_, CL_DEVICE_PLATFORM, sizeof platform_, &platform_, nullptr) != CL_SUCCESS) {
    Release();
    return false;
  }
  unsigned major = 0, minor = 0;
  cl_bool images = CL_FALSE;
  if (!OpenClCVersion(device_, &major, &minor) || major < 1 || (major == 1 && minor < 2) ||
      clGetDeviceInfo(device_, CL_DEVICE_IMAGE_SUPPORT, sizeof images, &images, nullptr) != CL_SUCCESS ||
      !images) {
    Release();
    return false;
  }
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform_), 0};
  cl_int err = CL_SUCCESS;
  context_ = clCreateContext(props, 1, &device_, nullptr, nullptr, &err);
  if (!context_ || err != CL_SUCCESS || !Build(layout)) {
    Release();
    return false;
  }
  return true;
}

bool OclPipeline::Build(OclLayout layout) {
  cl_int err = CL_SUCCESS;
  queue_ = clCreateCommandQueue(context_, device_, 0, &err);
  if (!queue_) return false;
  // The kernel writes the caller's pixels in place: rows rowPitch apart, the
  // last one only as wide as the frame.
  outBytes_ = static_cast<size_t>(target_->rowPitch) * (height_ - 1) + 4 * static_cast<size_t>(width_);
  out_ = clCreateBuffer(context_, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, outBytes_, target_->pixels, &err);
  if (!out_) return false;

  const size_t tn = static_cast<size_t>(maxSample_) + 1;
  const size_t tableBytes = bits_ <= 8 ? 45 * 256 : 54 * tn;
  statsSize_ = 16 * static_cast<size_t>(maxSample_) + 56;
  tables_ = clCreateBuffer(context_, CL_MEM_READ_ONLY, tableBytes, nullptr, &err);
  stats_ = clCreateBuffer(context_, CL_MEM_READ_WRITE, statsSize_, nullptr, &err);
  const size_t rawBytes = static_cast<size_t>(width_) * height_ * (bits_ > 8 ? 2 : 1);
  for (cl_mem& r : raw_) r = clCreateBuffer(context_, CL_MEM_READ_ONLY | CL_MEM_HOST_WRITE_ONLY, rawBytes, nullptr, &err);
  if (!tables_ || !stats_ || !raw_[0] || !raw_[1] || !raw_[2]) return false;

  // A CPU device runs each work group as a loop on one thread: a few bands
  // of whole rows per compute unit, one item each, so that the histogram
  // counts in local memory without atomics. Other devices get an item per
  // row in groups of the runtime's choice.
  cl_device_type type = 0;
  cl_uint units = 1;
  cl_ulong localBytes = 0;
  clGetDeviceInfo(device_, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
  clGetDeviceInfo(device_, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr);
  clGetDeviceInfo(device_, CL_DEVICE_LOCAL_MEM_SIZE, sizeof localBytes, &localBytes, nullptr);
  soleItem_ = layout == OclLayout::ForDevice ? (type & CL_DEVICE_TYPE_CPU) != 0 : layout != OclLayout::ItemPerRow;
  if (soleItem_) {
    const int32_t bands = static_cast<int32_t>(std::max<cl_uint>(units, 1) * 2);
    bandRows_ = std::max<int32_t>(4, (height_ + bands - 1) / bands);
  } else {
    bandRows_ = 1;
  }
  localHist_ = 16 * tn <= localBytes;
  // Work items of their own run each row in passes over a row of local
  // memory when it fits beside the histogram.
  const size_t sampleBytes = bits_ > 8 ? 2 : 1;
  // A row's blue, green and red planes, then its luma as 32-bit words.
  const size_t w = static_cast<size_t>(width_);
  const size_t planeBytes = ((3 * w + 3) & ~size_t{3}) * sampleBytes + 4 * w;
  rowPasses_ = soleItem_ && layout != OclLayout::Bands && planeBytes + (localHist_ ? 16 * tn : 0) <= localBytes;
  if (rowPasses_) {
    // Three raw rows per band after gains and raw table, staged once each.
    const size_t bands = static_cast<size_t>((height_ + bandRows_ - 1) / bandRows_);
    stage_ = clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, bands * 3 * w * sampleBytes, nullptr,
                            &err);
    if (!stage_) return false;
  }

  const char* source = kOclPipelineSource;
  program_ = clCreateProgramWithSource(context_, 1, &source, nullptr, &err);
  if (!program_) return false;
  unsigned major = 0, minor = 0;
  const bool cl20 = OpenClCVersion(device_, &major, &minor) && major >= 2;
  const char* bayer = fourcc_ == 0x47524247u   ? " -DBAYER_GBRG"
                      : fourcc_ == 0x42474752u ? " -DBAYER_RGGB"
                      : fourcc_ == 0x52474742u ? " -DBAYER_BGGR"
                                               : " -DBAYER_GRBG";
  const std::string ext = DeviceText(device_, CL_DEVICE_EXTENSIONS);
  cl_uint vendor = 0;
  clGetDeviceInfo(device_, CL_DEVICE_VENDOR_ID, sizeof vendor, &vendor, nullptr);
  const bool atomics64 = HasExtension(ext, "cl_khr_int64_base_atomics") || vendor == 0x10DE;
  const bool fp64 = HasExtension(ext, "cl_khr_fp64");
  std::snprintf(options_, sizeof options_, "-DBIT_DEPTH=%u -DT_MAX=%u%s%s%s%s%s%s%s", static_cast<unsigned>(bits_),
                maxSample_, cl20 ? " -cl-std=CL2.0" : "", bayer, atomics64 ? " -DCL_KHR_INT64_BASE_ATOMICS" : "",
                fp64 ? " -DHAVE_FP64" : "", localHist_ ? " -DLOCAL_HIST" : "", soleItem_ ? " -DSOLE_ITEM" : "",
                rowPasses_ ? " -DROW_PASSES" : "");
  if (clBuildProgram(program_, 1, &device_, options_, nullptr, nullptr) != CL_SUCCESS) return false;
  kernel_ = clCreateKernel(program_, "ocl_pipeline", &err);
  if (!kernel_) return false;
  const cl_int pitch = target_->rowPitch;
  if (clSetKernelArg(kernel_, 2, sizeof(cl_mem), &tables_) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 3, sizeof(cl_mem), &out_) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 4, sizeof(cl_mem), &stats_) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 5, localHist_ ? 16 * tn : sizeof(cl_uint), nullptr) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 6, sizeof pitch, &pitch) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 7, sizeof(cl_int), &bandRows_) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 8, rowPasses_ ? planeBytes : sizeof(cl_int), nullptr) != CL_SUCCESS ||
      clSetKernelArg(kernel_, 9, sizeof(cl_mem), rowPasses_ ? &stage_ : nullptr) != CL_SUCCESS) {
    ReleaseHandle(kernel_, clReleaseKernel);
    return false;
  }
  return true;
}

void OclPipeline::Release() {
  std::lock_guard<std::mutex> run(runLock_);
  // Nothing may still read a buffer or write the target when they go.
  if (queue_) clFinish(queue_);
  ReleaseHandle(tables_, clReleaseMemObject);
  ReleaseHandle(stats_, clReleaseMemObject);
  ReleaseHandle(stage_, clReleaseMemObject);
  ReleaseHandle(out_, clReleaseMemObject);
  ReleaseHandle(kernel_, clReleaseKernel);
  ReleaseHandle(program_, clReleaseProgram);
  ReleaseHandle(queue_, clReleaseCommandQueue);
  for (cl_mem& r : raw_) ReleaseHandle(r, clReleaseMemObject);
  ReleaseHandle(context_, clReleaseContext);
  device_ = nullptr;
  target_ = nullptr;
  platform_ = nullptr;
  statsSize_ = 0;
  outBytes_ = 0;
}

size_t OclPipeline::RegionOffset(int32_t region) const {
  const size_t tn = static_cast<size_t>(maxSample_) + 1;
  const size_t e = bits_ > 8 ? 2 : 1;
  static constexpr size_t kStart[6] = {0, 1, 2, 5, 6, 9};
  return (region >= 0 && region <= 5) ? kStart[region] * tn * e : 0;
}

size_t OclPipeline::RegionSize(int32_t region) const {
  const size_t tn = static_cast<size_t>(maxSample_) + 1;
  const size_t e = bits_ > 8 ? 2 : 1;
  switch (region) {
    case 0:
    case kOclRegionRaw:
    case kOclRegionTone:
      return tn * e;
    case kOclRegionGain:
    case kOclRegionLevel:
      return 3 * tn * e;
    case kOclRegionProduct:
      return 36 * tn;
    default:
      return 0;
  }
}

bool OclPipeline::WriteTable(const void* host, int32_t region) {
  std::lock_guard<std::mutex> run(runLock_);
  if (!queue_ || !host || region < 0 || region > 5) return false;
  return clEnqueueWriteBuffer(queue_, tables_, CL_TRUE, RegionOffset(region), RegionSize(region), host, 0, nullptr,
                              nullptr) == CL_SUCCESS;
}

bool OclPipeline::OwnsRawBuffer(cl_mem buffer) const {
  return buffer && (buffer == raw_[0] || buffer == raw_[1] || buffer == raw_[2]);
}

bool OclPipeline::UploadRaw(cl_mem buffer, const void* data, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> run(runLock_);
  if (!queue_ || !data || !OwnsRawBuffer(buffer) || width <= 0 || height <= 0 || width > width_ ||
      height > height_ || static_cast<int64_t>(width) * height > static_cast<int64_t>(width_) * height_)
    return false;
  const size_t bytes = static_cast<size_t>(width) * height * (bits_ > 8 ? 2 : 1);
  return clEnqueueWriteBuffer(queue_, buffer, CL_TRUE, 0, bytes, data, 0, nullptr, nullptr) == CL_SUCCESS;
}

bool OclPipeline::RunFrame(cl_mem raw, void* stats, const OclFrameParams& params) {
  std::lock_guard<std::mutex> run(runLock_);
  if (!kernel_ || !OwnsRawBuffer(raw)) return false;
  const int32_t w = params.rect[2] - params.rect[0];
  const int32_t h = params.rect[3] - params.rect[1];
  if (w <= 0 || h <= 0 || w > width_ || h > height_) return false;
  const bool counting = params.histogram || params.whiteBalance;
  bool ok = true;
  if (counting) {
    const cl_uchar zero = 0;
    ok = calls_.fill(queue_, stats_, &zero, 1, 0, statsSize_, 0, nullptr, nullptr) == CL_SUCCESS;
  }
  bool ran = false;
  if (ok && clSetKernelArg(kernel_, 0, sizeof(cl_mem), &raw) == CL_SUCCESS &&
      clSetKernelArg(kernel_, 1, sizeof params, &params) == CL_SUCCESS) {
    const size_t bands = static_cast<size_t>((h + bandRows_ - 1) / bandRows_);
    const size_t one = 1;
    ran = calls_.run(queue_, kernel_, 1, nullptr, &bands, soleItem_ ? &one : nullptr, 0, nullptr, nullptr) ==
          CL_SUCCESS;
  }
  // The commands enqueued so far write device memory the next frame reuses
  // and the caller's pixels: wait for all of them, whether or not the kernel
  // went in.
  calls_.finish(queue_);
  if (!ran) return false;
  // The rows this frame wrote become the host's: a map of them (in place
  // where the device works in host memory), released at once.
  const size_t rows = static_cast<size_t>(target_->rowPitch) * (h - 1) + 4 * static_cast<size_t>(w);
  cl_int err = CL_SUCCESS;
  void* mapped = calls_.map(queue_, out_, CL_TRUE, CL_MAP_READ, 0, rows, 0, nullptr, nullptr, &err);
  if (!mapped || err != CL_SUCCESS) {
    calls_.finish(queue_);
    return false;
  }
  ok = clEnqueueUnmapMemObject(queue_, out_, mapped, 0, nullptr, nullptr) == CL_SUCCESS;
  if (ok && stats && counting)
    ok = clEnqueueReadBuffer(queue_, stats_, CL_TRUE, 0, statsSize_, stats, 0, nullptr, nullptr) == CL_SUCCESS;
  calls_.finish(queue_);
  return ok;
}
