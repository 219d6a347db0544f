// The pipeline's side of the OpenCL path: bringing it up at start, the
// table uploads, and one frame through the kernel with its histogram and
// one-push white balance.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"
#include "sdk/pipeline/ocl_pipeline.h"
#include "sdk/pipeline/stages.h"

namespace {

bool AnyLevel(const PipelineSettings& s) {
  for (int ch = 0; ch < 4; ++ch)
    if (s.levelLow[ch] != 0 || s.levelHigh[ch] != 255) return true;
  return false;
}

template <class T>
const PipelineTables<T>& TablesOfType(const ImagePipeline* p) {
  if constexpr (sizeof(T) == 1) {
    return p->tables8;
  } else {
    return p->tables16;
  }
}

// Copies `count` tables of `entries` each, one after the other.
template <class T>
std::vector<T> Joined(const std::vector<T>* tables, int count, size_t entries) {
  std::vector<T> out(entries * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    std::memcpy(out.data() + i * entries, tables[i].data(), std::min(entries, tables[i].size()) * sizeof(T));
  return out;
}

template <class T>
void UploadTyped(ImagePipeline* p) {
  OclPipeline& ocl = *p->ocl;
  const size_t tn = static_cast<size_t>(ocl.MaxSample()) + 1;
  const PipelineTables<T>& t = TablesOfType<T>(p);
  // Marks: tone, colour, level, gain, raw, tested under the lock the table
  // builders take while they fill a table and set its mark (from the
  // callers' threads). A marked table is copied under that lock and goes up
  // after it is released: the table lock is never held across a call into
  // OpenCL (see the lock order beside its declaration).
  struct Pending {
    int mark;
    int32_t region;
    std::vector<uint8_t> bytes;
  };
  auto bytesOf = [](const auto* data, size_t count) {
    const auto* b = reinterpret_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(b, b + count * sizeof(*data));
  };
  std::vector<Pending> pending;
  {
    std::lock_guard<std::mutex> lock(p->tableLock);
    auto take = [&](int mark, int32_t region, auto&& copy) {
      if (!p->oclChanged[mark]) return;
      pending.push_back(Pending{mark, region, copy()});
      p->oclChanged[mark] = 0;
    };
    if (p->rawLut) {
      // One entry per raw sample value, as wide as a sample.
      take(4, kOclRegionRaw, [&] { return bytesOf(static_cast<const T*>(p->rawLut), tn); });
    } else {
      p->oclChanged[4] = 0;
    }
    take(3, kOclRegionGain, [&] { return bytesOf(Joined(t.gain, 3, tn).data(), 3 * tn); });
    take(0, kOclRegionTone, [&] { return bytesOf(Joined(&t.tone, 1, tn).data(), tn); });
    take(2, kOclRegionLevel, [&] { return bytesOf(Joined(t.level, 3, tn).data(), 3 * tn); });
    take(1, kOclRegionProduct, [&] {
      // 32-bit products; the kernel reads entry 1 of each (the coefficient).
      std::vector<int32_t> products(9 * tn, 0);
      for (int i = 0; i < 9; ++i)
        for (size_t v = 0; v < std::min(tn, t.product[i].size()); ++v)
          products[i * tn + v] = static_cast<int32_t>(t.product[i][v]);
      return bytesOf(products.data(), products.size());
    });
  }
  for (Pending& w : pending) {
    if (ocl.WriteTable(w.bytes.data(), w.region)) continue;
    // Tried again with the next frame.
    std::lock_guard<std::mutex> lock(p->tableLock);
    p->oclChanged[w.mark] = 1;
  }
}

}  // namespace

bool ImagePipeline::StartOcl(ImagePipeline* p, const uint8_t* record) {
  if (!p || !record) return false;
  uint64_t device = 0;
  std::memcpy(&device, record, sizeof device);
  if (!device) return false;
  StopOcl(p);
  // The kernel demosaics Bayer frames into colour.
  if (p->rawKind != kRawBayer || !p->colour) return false;
  auto* ocl = new (std::nothrow) OclPipeline();
  if (!ocl) return false;
  const int32_t phase = p->bayerPhase & 3;
  if (!ocl->Create(record, p->sampleBits, p->outputWidth, p->outputHeight, BayerFourcc(phase))) {
    delete ocl;
    return false;
  }
  try {
    p->oclStats.assign(ocl->StatsSize() / 4 + 1, 0);
  } catch (const std::bad_alloc&) {
    delete ocl;
    return false;
  }
  // The fixed tone curve of the depth never changes: it goes up once.
  const bool curveOk = p->sampleBits == 8 ? ocl->WriteTable(ToneCurve8(), kOclRegionCurve)
                                          : ocl->WriteTable(ToneCurveFor(p->sampleBits), kOclRegionCurve);
  if (!curveOk) {
    delete ocl;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(p->tableLock);
    p->ocl = ocl;
    p->oclPhase = phase;
    for (uint8_t& m : p->oclChanged) m = 1;
    p->oclActive = true;
  }
  return true;
}

void ImagePipeline::StopOcl(ImagePipeline* p) {
  if (!p || !p->ocl) return;
  OclPipeline* ocl = nullptr;
  {
    std::lock_guard<std::mutex> lock(p->tableLock);
    ocl = p->ocl;
    p->ocl = nullptr;
    p->oclActive = false;
  }
  delete ocl;  // waits for its queue
}

void ImagePipeline::UploadOclTables(ImagePipeline* p) {
  if (!p || !p->ocl) return;
  try {
    if (p->sixteenBit) {
      UploadTyped<uint16_t>(p);
    } else {
      UploadTyped<uint8_t>(p);
    }
  } catch (const std::bad_alloc&) {
    // The marks stay set: the next frame tries again.
  }
}

bool ImagePipeline::UploadOclRaw(ImagePipeline* p, void* buffer, const void* data, int32_t width, int32_t height) {
  if (!p || !p->ocl) return false;
  std::shared_lock<std::shared_mutex> use(p->useLock);
  return p->ocl->UploadRaw(static_cast<cl_mem>(buffer), data, width, height);
}

void* ImagePipeline::OclRawBuffer(ImagePipeline* p, int32_t index) {
  return (p && p->ocl) ? p->ocl->RawBuffer(index) : nullptr;
}

int ImagePipeline::ProcessFrameOcl(ImagePipeline* p, void* rawBuffer, const RegionRect* region) {
  if (!p || !region) return 0;
  std::shared_lock<std::shared_mutex> use(p->useLock);
  if (!p->ocl) return 0;
  // The settings and tables change only between frames (the setters take the
  // frame lock), so a frame never runs half with old tables and half with new.
  std::lock_guard settingsFrame(p->frameLock);
  ApplyPendingLook(p);
  std::lock_guard<std::mutex> frame(p->ocl->FrameLock());
  const PipelineSettings& s = p->settings;
  // This frame's histogram request; kept apart from the CPU frames, which
  // run meanwhile on the delivery thread.
  const bool histogramNow = (p->histogramMode.fetch_and(~1u) != 0);
  const PipelineHistogramDataFn live = p->histogramDataCallback;
  void* const liveContext = p->histogramDataContext;

  const int32_t w = region->right - region->left;
  const int32_t h = region->top - region->bottom;
  if (w <= 0 || h <= 0 || region->left < 0 || region->bottom < 0 || region->right > p->frameWidth ||
      region->top > p->frameHeight)
    return 0;

  OclFrameParams f{};
  f.rect[0] = 0;
  f.rect[1] = 0;
  f.rect[2] = w;
  f.rect[3] = h;
  // The kernel was built for the phase at start; the frame's own phase
  // differs from it by a column and a row parity.
  const int32_t phase = BayerPhaseAt(p->bayerPhase, region->left, region->bottom);
  const int32_t diff = phase ^ p->oclPhase;
  if (diff & 1) f.extra |= kOclOddColumn;
  if (diff & 2) f.extra |= kOclOddRow;
  if (p->sixteenBit && MaxSample(p) < 0xFFFF) f.extra |= kOclClamp;
  if ((s.stageMask & kStageWbGains) && !p->cameraIsp && p->gainsActive) f.extra |= kOclGains;
  if ((s.stageMask & kStageColour) && !p->cameraIsp && !s.chrome) {
    if (p->matrixOn || s.hue != 0 || s.saturation != 128) f.extra |= kOclMatrix;
    if (s.contrast != 0 || s.gamma != 100 || s.brightness != 0) f.extra |= kOclTone;
  }
  if (p->curveAllowed && (s.stageMask & kStageToneCurve) && !p->cameraIsp) f.extra |= kOclCurve;
  f.rawLut = (p->rawLut && (s.stageMask & kStageRawLut)) ? 1 : 0;
  f.negative = (s.optionBits & kOptionNegative) ? 1 : 0;
  f.histogram = (histogramNow || live) ? 1 : 0;
  f.levels = AnyLevel(s) ? 1 : 0;
  f.mirror = (s.mirror & kMirrorLeftRight) ? 1 : 0;
  f.flip = (s.mirror & kMirrorTopBottom) ? 1 : 0;

  // One-push: the rectangle (frame pixels from the top, right and bottom
  // exclusive) in the region's memory rows, clipped as the CPU path clips it.
  bool measure = false, report = false;
  uint32_t counts[3] = {0, 0, 0};  // blue, green, red
  if ((s.stageMask & kStageWbGains) && p->awbPending.exchange(0)) {
    report = true;
    int32_t L = p->awbRectPx.left, T0 = p->awbRectPx.top, R = p->awbRectPx.right, B = p->awbRectPx.bottom;
    const int32_t rl = region->left, rr = region->right;
    const int32_t rt = p->frameHeight - region->top, rb = p->frameHeight - region->bottom;
    const bool inside = !(L < rl || R > rr || T0 < rt || B > rb);
    L -= rl;
    R -= rl;
    T0 -= rt;
    B -= rt;
    L = std::max(L, 0);
    T0 = std::max(T0, 0);
    R = std::min(R, w - 1);
    B = std::min(B, h - 1);
    if (inside && R > L && B > T0 && !p->cameraIsp) {
      measure = true;
      // Rows T0..B-1 from the top are memory rows h-B .. h-1-T0.
      f.whiteBalance = 1;
      f.wbRect[0] = L;
      f.wbRect[1] = h - B;
      f.wbRect[2] = R;
      f.wbRect[3] = h - T0;
      for (int32_t y = f.wbRect[1]; y < f.wbRect[3]; ++y)
        for (int32_t x = L; x < R; ++x) ++counts[BayerColourAt(phase, y, x)];
    }
  }

  UploadOclTables(p);
  if (measure) {
    // The CPU path measures before it applies the gains, so the new gains
    // already reach this frame: a first pass only measures.
    OclFrameParams m = f;
    m.histogram = 0;
    if (!p->ocl->RunFrame(static_cast<cl_mem>(rawBuffer), p->oclStats.data(), m)) return 0;
    uint64_t sums[3];
    std::memcpy(sums, p->oclStats.data(), sizeof sums);  // red, green, blue
    ComputeWhiteBalance(p, static_cast<double>(sums[0]), static_cast<double>(sums[1]), static_cast<double>(sums[2]),
                        counts[2], counts[1], counts[0]);
    f.whiteBalance = 0;
    f.extra &= ~kOclGains;
    if ((s.stageMask & kStageWbGains) && !p->cameraIsp && p->gainsActive) f.extra |= kOclGains;
    UploadOclTables(p);
  }
  if (report) ReportWhiteBalance(p);
  if (!p->ocl->RunFrame(static_cast<cl_mem>(rawBuffer), f.histogram ? p->oclStats.data() : nullptr, f)) return 0;

  if (f.histogram) {
    const uint32_t tn = p->ocl->MaxSample() + 1;
    const uint32_t* hist = p->oclStats.data() + 10;  // red, green, blue, luma
    if (histogramNow) {
      const int32_t shift = p->sampleBits > 8 ? p->sampleBits - 8 : 0;
      int64_t folded[4][256] = {};
      for (int k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < tn; ++v) folded[k][v >> shift] += hist[k * tn + v];
      const float area = static_cast<float>(static_cast<double>(static_cast<int64_t>(w) * h));
      {
        std::lock_guard<std::mutex> lock(p->histogramLock);
        for (int v = 0; v < 256; ++v) {
          p->histShares[0][v] = static_cast<float>(folded[3][v]) / area;
          for (int k = 0; k < 3; ++k) p->histShares[k + 1][v] = static_cast<float>(folded[k][v]) / area;
        }
      }
      if (p->histogramCallback)
        p->histogramCallback(p->histShares[0], p->histShares[1], p->histShares[2], p->histShares[3],
                             p->histogramContext);
    }
    if (live) live(reinterpret_cast<const int32_t*>(hist), p->sampleBits, liveContext);
  }
  return 1;
}
