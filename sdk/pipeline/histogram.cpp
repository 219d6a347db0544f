// Histograms of the processed frame: the one-shot shares (grey, red, green,
// blue, 256 bins, deeper samples binned by their top 8 bits), the live counts
// at the full sample depth, and the blinking auto-exposure rectangle.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "sdk/pipeline/kernels.h"
#include "sdk/pipeline/stages.h"

// Counts sample values over rows of pixels, turns the counts into shares of the frame, passes
// full-depth counts to a callback and inverts the auto-exposure rectangle in the image.
// ComputeHistogram picks the sample type from sixteenBit, CountHistogram clears the tables, and
// AccumulateHistogram adds to whatever they hold, so several bands can share one set.
// HistogramShares sums one or more sets and writes histShares under histogramLock. Colour pixels
// are read blue first, while the count tables run grey, red, green, blue. SendLiveHistogram and
// DrawAeMarker walk the same kind of image on their own.
template <class T>
void AccumulateHistogram(const ImagePipeline* p, int32_t mono, const T* band, int32_t width, int32_t rows,
                         int64_t stride, int32_t step, int32_t (*counts)[256]) {
  const int32_t bits = p->sampleBits;
  const int32_t shift = bits > 8 ? bits - 8 : 0;
  // Samples above the depth (a caller's demosaic may write them) count in
  // the top bin rather than past the table.
  const uint32_t max = ImagePipeline::MaxSample(p);
  // With 12-bit samples the shift is 4, so 2748 falls in bin 171. The limit comes before the
  // shift: 5000 shifted alone would give index 312, beyond the 256 bins.
  auto bin = [&](uint32_t v) { return std::min(v, max) >> shift; };
  if (mono) {
    int32_t* grey = counts[0];
    for (int32_t r = 0; r < rows; ++r) {
      const T* px = band + r * stride;
      for (int32_t x = 0; x < width; ++x, px += step) ++grey[bin(px[0])];
    }
    return;
  }
  const double* lr = p->luma[0].data();
  const double* lg = p->luma[1].data();
  const double* lb = p->luma[2].data();
  // The wide kernels compute the luma products the tables hold, and count
  // into copies of the tables that are added up at the end.
  const bool wide = step == 3 && ActiveKernels() >= KernelSet::Avx2;
  // Channel k of copy c sits at sub[4 * c + k], in the order of counts.
  alignas(64) int32_t sub[4 * kernels::kHistogramCopies][256];
  if (wide) std::memset(sub, 0, sizeof sub);
  for (int32_t r = 0; r < rows; ++r) {
    const T* px = band + r * stride;
    int32_t x = 0;
    if (wide) {
      if constexpr (sizeof(T) == 1) {
        x = kernels::HistogramRow8Avx2(px, width, sub);
      } else {
        x = kernels::HistogramRow16Avx2(px, width, max, shift, sub);
      }
      // The kernel returns how many pixels it has counted, and the scalar loop below finishes the
      // row from there.
      px += static_cast<int64_t>(x) * step;
    }
    for (; x < width; ++x, px += step) {
      const uint32_t b = px[0], g = px[1], rr = px[2];
      // The tables are indexed by the raw sample, so they must cover the full range of T. Red 200,
      // green 100 and blue 50 give 59.8 + 58.7 + 5.7 = 124.2, cut to 124.
      const uint32_t y = static_cast<uint32_t>(lr[rr] + lg[g] + lb[b]);
      ++counts[0][bin(y)];
      ++counts[1][bin(rr)];
      ++counts[2][bin(g)];
      ++counts[3][bin(b)];
    }
  }
  if (wide)
    for (int c = 0; c < kernels::kHistogramCopies; ++c)
      for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 256; ++v) counts[k][v] += sub[4 * c + k][v];
}

template <class T>
void CountHistogram(const ImagePipeline* p, int32_t mono, const T* band, int32_t width, int32_t rows, int64_t stride,
                    int32_t step, int32_t (*counts)[256]) {
  // A mono run clears and fills the first table alone; the other three keep what they held.
  std::memset(counts, 0, sizeof(int32_t) * (mono ? 1 : 4) * 256);
  AccumulateHistogram(p, mono, band, width, rows, stride, step, counts);
}

template void AccumulateHistogram<uint8_t>(const ImagePipeline*, int32_t, const uint8_t*, int32_t, int32_t, int64_t,
                                           int32_t, int32_t (*)[256]);
template void AccumulateHistogram<uint16_t>(const ImagePipeline*, int32_t, const uint16_t*, int32_t, int32_t,
                                            int64_t, int32_t, int32_t (*)[256]);
template void CountHistogram<uint8_t>(const ImagePipeline*, int32_t, const uint8_t*, int32_t, int32_t, int64_t,
                                      int32_t, int32_t (*)[256]);
template void CountHistogram<uint16_t>(const ImagePipeline*, int32_t, const uint16_t*, int32_t, int32_t, int64_t,
                                       int32_t, int32_t (*)[256]);

void HistogramShares(ImagePipeline* p, int32_t mono, const int32_t (*const* sets)[256], int32_t setCount,
                     int64_t pixels) {
  // The shares divide by this, so pixels must be above zero; ComputeHistogram ensures it by
  // refusing empty sizes. A bin with 480 of 1920 pixels gets 0.25.
  const float area = static_cast<float>(static_cast<double>(pixels));
  std::lock_guard<std::mutex> lock(p->histogramLock);
  const int kinds = mono ? 1 : 4;
  for (int k = 0; k < kinds; ++k) {
    for (int v = 0; v < 256; ++v) {
      // Summed in 64 bits, so adding several 32-bit tables cannot overflow.
      int64_t sum = 0;
      for (int32_t i = 0; i < setCount; ++i) sum += sets[i][k][v];
      p->histShares[k][v] = static_cast<float>(sum) / area;
    }
  }
  // A mono frame has one curve; copying it to the colour slots keeps CopyHistogram from returning
  // shares of an earlier colour frame.
  if (mono)
    for (int k = 1; k < 4; ++k) std::memcpy(p->histShares[k], p->histShares[0], sizeof(p->histShares[0]));
}

void ImagePipeline::ComputeHistogram(ImagePipeline* p, int32_t mono, const void* band, int32_t width, int32_t rows,
                                     int64_t stride, bool normalise, int32_t (*counts)[256]) {
  if (!p || !band || !counts || width <= 0 || rows <= 0) return;
  if (p->sixteenBit) {
    CountHistogram(p, mono, static_cast<const uint16_t*>(band), width, rows, stride, p->workStep, counts);
  } else {
    CountHistogram(p, mono, static_cast<const uint8_t*>(band), width, rows, stride, p->workStep, counts);
  }
  if (normalise) {
    const int32_t(*const sets[1])[256] = {counts};
    HistogramShares(p, mono, sets, 1, static_cast<int64_t>(width) * rows);
  }
}

namespace {
// Adds to counts, which the caller has zeroed: n entries for mono, 3 * n for colour in the order
// red, green, blue. At 10 bits n is 1024, so green starts at 1024 and blue at 2048. Samples above
// the depth go to the last entry, or they would spill into the next channel.
template <class T>
void LiveCounts(const ImagePipeline* p, const T* image, int32_t width, int32_t rows, int64_t stride, int32_t mono,
                int32_t* counts) {
  const uint32_t n = 1u << p->sampleBits;
  const uint32_t max = n - 1;
  const int32_t step = p->workStep;
  for (int32_t r = 0; r < rows; ++r) {
    const T* px = image + r * stride;
    for (int32_t x = 0; x < width; ++x, px += step) {
      if (mono) {
        ++counts[std::min<uint32_t>(px[0], max)];
      } else {
        ++counts[std::min<uint32_t>(px[2], max)];
        ++counts[n + std::min<uint32_t>(px[1], max)];
        ++counts[2 * n + std::min<uint32_t>(px[0], max)];
      }
    }
  }
}

template <class T>
void InvertRect(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride,
                const RegionRect* region) {
  const T max = static_cast<T>(ImagePipeline::MaxSample(p));
  const int32_t step = p->workStep;
  const RECT& a = p->aeRectPx;
  // The rectangle is in frame pixels from the top; a region's image holds
  // frame memory rows region->bottom .. region->top - 1 and columns
  // region->left .. region->right - 1, so the part of the rectangle inside
  // it is drawn there.
  const int32_t frameH = region ? p->frameHeight : rows;
  const int32_t rowBase = region ? region->bottom : 0;
  const int32_t colBase = region ? region->left : 0;
  // A rectangle wholly left or right of the region gives x0 >= x1, and the column loop does not
  // run.
  const int32_t x0 = std::max(a.left - colBase, 0);
  const int32_t x1 = std::min(a.right - colBase, width);
  for (int32_t y = a.top; y < a.bottom; ++y) {
    // Image rows are stored bottom up. In a frame 1000 high, y = 0 is memory row 999, and in a
    // region with bottom 200 it is row 799 of the image.
    const int32_t mem = frameH - 1 - y - rowBase;
    if (mem < 0 || mem >= rows) continue;
    T* row = image + mem * stride;
    for (int32_t x = x0; x < x1; ++x) {
      T* px = row + static_cast<int64_t>(x) * step;
      px[0] = static_cast<T>(max - px[0]);
      px[1] = static_cast<T>(max - px[1]);
      px[2] = static_cast<T>(max - px[2]);
    }
  }
}
}  // namespace

void ImagePipeline::SendLiveHistogram(ImagePipeline* p, const void* image, int32_t width, int32_t rows,
                                      int64_t stride, int32_t mono, PipelineHistogramDataFn fn, void* context) {
  if (!p || !image || !fn) return;
  const size_t n = size_t{1} << p->sampleBits;
  std::vector<int32_t> counts;
  try {
    // A 16-bit colour frame needs 3 * 65536 counters. If they cannot be had, this frame goes
    // without a callback.
    counts.assign(mono ? n : 3 * n, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (p->sixteenBit) {
    LiveCounts(p, static_cast<const uint16_t*>(image), width, rows, stride, mono, counts.data());
  } else {
    LiveCounts(p, static_cast<const uint8_t*>(image), width, rows, stride, mono, counts.data());
  }
  // The low bits carry the depth and 0x8000 marks a single channel: 12-bit mono gives 0x800C.
  const uint32_t format = mono ? (p->sampleBits | 0x8000u) : p->sampleBits;
  // The counts live in a local vector, so the pointer is valid only until the callback returns.
  fn(counts.data(), format, context);
}

void ImagePipeline::DrawAeMarker(ImagePipeline* p, void* image, int32_t width, int32_t rows, int64_t stride,
                                 const RegionRect* region) {
  if (!p || !image) return;
  // Three frames of every four show the rectangle, so it blinks.
  p->markerFrameCount = static_cast<int32_t>(static_cast<uint32_t>(p->markerFrameCount) + 1u);
  // The counter is raised in unsigned arithmetic, so it wraps without overflow. Counting from 0,
  // calls 1, 5 and 9 leave the image untouched.
  if (static_cast<uint32_t>(p->markerFrameCount) % 4u == 1u) return;
  if (p->sixteenBit) {
    InvertRect(p, static_cast<uint16_t*>(image), width, rows, stride, region);
  } else {
    InvertRect(p, static_cast<uint8_t*>(image), width, rows, stride, region);
  }
}
