// Per-frame processing: raw frame to delivered image, with the colour part
// split into bands for up to three worker threads, the still path, the
// demosaic dispatch and the finishing steps (reduction to 8 bits,
// resampling, output format, negative).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "sdk/pipeline/dark_field.h"
#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"
#include "sdk/pipeline/stages.h"

namespace {

template <class T>
PipelineTables<T>& Tables(ImagePipeline* p);
template <>
PipelineTables<uint8_t>& Tables<uint8_t>(ImagePipeline* p) { return p->tables8; }
template <>
PipelineTables<uint16_t>& Tables<uint16_t>(ImagePipeline* p) { return p->tables16; }

bool AnyLevelSet(const PipelineSettings& s) {
  for (int ch = 0; ch < 4; ++ch)
    if (s.levelLow[ch] != 0 || s.levelHigh[ch] != 255) return true;
  return false;
}

// ---- stages of the colour part ----
// Each works in place on `rows` rows of `width` pixels of the working image
// (`stride` samples a row, `workStep` samples a pixel).
template <class T>
void VignetteStage(ImagePipeline* p, T* band, int32_t firstRow, int32_t width, int32_t rows, int64_t stride) {
  ImagePipeline::ApplyVignette(p, band, width, rows, stride, firstRow);
}
template <class T>
void ColourStage(ImagePipeline* p, T* band, int32_t width, int32_t rows, int64_t stride, int32_t chrome) {
  ApplyColorStage(p, band, width, rows, stride, p->workStep, chrome);
}
template <class T>
void LevelStage(ImagePipeline* p, T* band, int32_t width, int32_t rows, int64_t stride, int32_t chrome) {
  ApplyLevelStage(p, band, width, rows, stride, p->workStep, chrome);
}
template <class T>
void ToneCurveStage(ImagePipeline* p, T* band, int32_t width, int32_t rows, int64_t stride) {
  ApplyToneCurve(p, band, width, rows, stride, p->workStep);
}
template <class T>
void GreyToneStage(ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride) {
  ApplyToneToGrey(p, image, width, rows, stride, p->workStep);
}
// Mirror and flip run on the working image (a still) or on the delivered
// image, whose pixels have `step` samples.
template <class T>
void MirrorStage(T* image, int32_t width, int32_t rows, int64_t stride, int32_t step) {
  MirrorRows(image, width, rows, stride, step);
}
template <class T>
void FlipStage(T* image, int32_t rows, int64_t stride) {
  FlipRows(image, rows, stride);
}

// Samples deeper than the sensor would index past the built part of every
// table and overflow the kernels' sums: keep them within the depth. A value
// above the depth is an overflowing bright sample, so it saturates.
void ClampToDepth(uint16_t* raw, int64_t count, uint32_t maxv) {
  if (maxv >= 0xFFFF) return;
  const uint16_t m = static_cast<uint16_t>(maxv);
  for (int64_t i = 0; i < count; ++i) raw[i] = std::min(raw[i], m);
}

template <class T>
void ApplyRawLut(const void* lut, T* raw, int64_t count) {
  const T* t = static_cast<const T*>(lut);
  for (int64_t i = 0; i < count; ++i) raw[i] = t[raw[i]];
}

// The raw stages of raw rows first .. first + rows - 1, in place: every
// sample on its own, so bands of rows may run at once.
template <class T>
void RawRows(ImagePipeline* p, int32_t first, int32_t rows) {
  if (rows <= 0) return;
  const BandFrame& f = p->bandFrame;
  const int32_t width = p->bandWidth;
  PipelineTables<T>& t = Tables<T>(p);
  // A few rows at a time through all the stages, while they stay in the
  // cache.
  constexpr int64_t kBlockBytes = 64 * 1024;
  const int32_t block = static_cast<int32_t>(
      std::clamp<int64_t>(kBlockBytes / std::max<int64_t>(int64_t{width} * sizeof(T), 1), 1, rows));
  for (int32_t r0 = first; r0 < first + rows; r0 += block) {
    const int32_t n = std::min(block, first + rows - r0);
    T* part = static_cast<T*>(f.raw) + static_cast<int64_t>(r0) * width;
    const int64_t count = static_cast<int64_t>(n) * width;
    if constexpr (sizeof(T) == 2) {
      if (f.clamp) ClampToDepth(part, count, ImagePipeline::MaxSample(p));
    }
    if (f.gains) {
      // The colours of the part's first row; a phase outside the four known
      // ones leaves the frame alone, as it does whole.
      const int32_t phase = (f.gainPhase >= 0 && f.gainPhase <= 3) ? BayerPhaseAt(f.gainPhase, 0, r0) : f.gainPhase;
      ApplyRawWhiteBalance(phase, t.gain[0].data(), t.gain[1].data(), t.gain[2].data(), width, n, part);
    }
    if (f.rawLut) ApplyRawLut<T>(p->rawLut, part, count);
  }
}

// The stages of one band, in their order. `firstRow` is the band's first row
// in the frame (the vignette needs the position). Every stage works pixel by
// pixel (the demosaic reads one raw row on either side, done in the round
// before), so they all run on a few rows before the next few: the same
// bytes, while those rows stay in the cache.
template <class T>
void RunBand(ImagePipeline* p, T* band, int32_t firstRow, int32_t width, int32_t rows, int64_t stride,
             int32_t chrome, bool histogram, int32_t (*counts)[256]) {
  if (rows <= 0) return;
  const PipelineSettings& s = p->settings;
  const BandFrame& f = p->bandFrame;
  const bool vignette = !p->currentRoi && s.vignetteEnable && !p->vignetteDistance.empty() && !p->vignetteGain.empty();
  const bool colour = (s.stageMask & kStageColour) != 0;
  const bool levels = AnyLevelSet(s);
  const bool curve = p->curveAllowed && (s.stageMask & kStageToneCurve) && !p->cameraIsp;
  // Raw stages done here rather than in a round of their own: this band's
  // raw rows but its first and last, which the neighbouring bands' demosaic
  // reads too and which were done before the bands started.
  const bool lazyRaw = f.rawInBands;
  const int32_t reach = f.demosaicReach;
  int32_t rawNext = firstRow + (firstRow > 0 ? reach : 0);
  const int32_t rawEnd = firstRow + rows - (firstRow + rows < f.height ? reach : 0);
  constexpr int64_t kChunkBytes = 128 * 1024;
  const int32_t chunk =
      static_cast<int32_t>(std::clamp<int64_t>(kChunkBytes / std::max<int64_t>(stride * sizeof(T), 1), 1, rows));
  for (int32_t r0 = 0; r0 < rows; r0 += chunk) {
    const int32_t n = std::min(chunk, rows - r0);
    T* part = band + r0 * stride;
    if (lazyRaw) {
      // The raw rows this part's demosaic reads (up to `reach` past its
      // last row).
      const int32_t upTo = std::min(firstRow + r0 + n + reach, rawEnd);
      if (upTo > rawNext) {
        RawRows<T>(p, rawNext, upTo - rawNext);
        rawNext = upTo;
      }
    }
    if (f.demosaic) {
      const T* raw = static_cast<const T*>(f.raw);
      T* work = static_cast<T*>(f.work);
      if (f.demosaicMethod == kDemosaicVng) {
        demosaic_detail::VngBand(f.demosaicPhase, width, f.height, raw, work, p->sampleBits, p->workStep, stride,
                                 firstRow + r0, firstRow + r0 + n);
      } else if (f.demosaicMethod == kDemosaicPpg) {
        demosaic_detail::PpgBand(f.demosaicPhase, width, f.height, raw, work, p->sampleBits, p->workStep, stride,
                                 firstRow + r0, firstRow + r0 + n);
      } else {
        demosaic_detail::BilinearBand(f.demosaicPhase, width, f.height, raw, work, p->sampleBits, p->workStep,
                                      stride, firstRow + r0, firstRow + r0 + n);
      }
    }
    if (vignette) VignetteStage(p, part, firstRow + r0, width, n, stride);
    if (colour) ColourStage(p, part, width, n, stride, chrome);
    if (histogram) AccumulateHistogram(p, chrome, part, width, n, stride, p->workStep, counts);
    if (levels) LevelStage(p, part, width, n, stride, chrome);
    if constexpr (sizeof(T) == 2) {
      // Whole rows, padding included, as the reduction of the whole image
      // would give them.
      if (f.output) {
        uint8_t* out = f.output + (firstRow + r0) * stride;
        if (curve && p->sampleBits >= 8 && p->sampleBits <= 16) {
          ToneCurveTo8Bit(part, out, width, n, stride, p->workStep, p->sampleBits);
        } else {
          if (curve) ToneCurveStage(p, part, width, n, stride);
          ShiftTo8Bit(part, out, n * stride, p->sampleBits);
        }
        continue;
      }
    }
    if (curve) ToneCurveStage(p, part, width, n, stride);
  }
}

// Thread `index`'s part of the current round: the next free piece of rows
// until none is left, so that a thread the system puts aside holds up only
// the piece it has, not a fixed share of the frame. `counts` are the
// thread's histogram counts, summed over its pieces.
template <class T>
void RunRound(ImagePipeline* p, uint32_t index, int32_t (*counts)[256]) {
  const BandFrame& f = p->bandFrame;
  if (f.round == 2) {
    ImagePipeline::AhdShareRun(p, index);
    return;
  }
  const bool histogram = p->histogramThisFrame != 0;
  // Cleared even for a thread without pieces: the shares add every set.
  if (f.round == 1 && histogram) std::memset(counts, 0, sizeof(int32_t) * (p->workerChrome ? 1 : 4) * 256);
  for (;;) {
    const int32_t k = p->nextPiece.fetch_add(1, std::memory_order_relaxed);
    if (k >= f.pieces) return;
    const int32_t first = k * f.pieceRows;
    const int32_t rows = std::min(f.pieceRows, f.height - first);
    if (f.round == 0) {
      RawRows<T>(p, first, rows);
    } else {
      RunBand(p, static_cast<T*>(f.work) + first * p->bandStride, first, p->bandWidth, rows, p->bandStride,
              p->workerChrome, histogram, counts);
    }
  }
}

template <class T>
void ApplyGainTables(ImagePipeline* p, T* raw, int32_t width, int32_t height) {
  PipelineTables<T>& t = Tables<T>(p);
  ApplyRawWhiteBalance(p->bayerPhase, t.gain[0].data(), t.gain[1].data(), t.gain[2].data(), width, height, raw);
}

template <class T>
void DemosaicTyped(ImagePipeline* p, int32_t phase, int32_t method, int32_t width, int32_t height, const T* raw,
                   T* out, int64_t stride) {
  const int32_t bits = p->sampleBits;
  const int32_t step = p->workStep;
  switch (method) {
    case kDemosaicVng:
      demosaic_detail::Vng(phase, width, height, raw, out, bits, step, stride);
      break;
    case kDemosaicPpg:
      demosaic_detail::Ppg(phase, width, height, raw, out, bits, step, stride);
      break;
    case kDemosaicAhd:
      ImagePipeline::DemosaicAhd(p, phase, width, height, raw, out, step, stride);
      break;
    default:
      demosaic_detail::Bilinear(phase, width, height, raw, out, bits, step, stride);
      break;
  }
}

template <class T>
void ExpandGreyTyped(int32_t width, int32_t height, const T* raw, T* out, int32_t step, int64_t stride) {
  for (int32_t r = 0; r < height; ++r) {
    const T* s = raw + static_cast<int64_t>(r) * width;
    T* o = out + r * stride;
    for (int32_t c = 0; c < width; ++c, o += step) o[0] = o[1] = o[2] = s[c];
  }
}

void NegativeImage(uint8_t* image, int32_t width, int32_t rows, int32_t bytesPerPixel) {
  const int64_t stride = DibStride(width, bytesPerPixel * 8);
  const int64_t n = static_cast<int64_t>(width) * bytesPerPixel;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = image + r * stride;
    for (int64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
}

// Working image (work size) to the caller's output in the output format.
// Runs after every stage that works at the pipeline's depth.
template <class T>
void Finish(ImagePipeline* p, T* work, int32_t workW, int32_t workH, int64_t workStride, uint8_t* output,
            int32_t outW, int32_t outH) {
  const int32_t fmt = p->outputFormat;
  const bool deep = sizeof(T) == 2;
  const bool same = workW == outW && workH == outH;
  if (static_cast<void*>(work) == static_cast<void*>(output)) return;  // built in place
  const int32_t step = p->workStep;
  if (fmt == kOutputRgb48) {
    // 16-bit samples delivered at the pipeline's depth; sizes that differ
    // are not resampled at this depth, the common part is copied.
    const int64_t outStride = DibStride(outW, 48) / 2;
    uint16_t* o = reinterpret_cast<uint16_t*>(output);
    const int32_t w = std::min(workW, outW), h = std::min(workH, outH);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c)
        for (int ch = 0; ch < 3; ++ch) o[r * outStride + 3 * c + ch] = work[r * workStride + step * c + ch];
    return;
  }
  if (fmt == kOutputGrey16 && deep) {
    const int64_t outStride = DibStride(outW, 16) / 2;
    uint16_t* o = reinterpret_cast<uint16_t*>(output);
    const int32_t w = std::min(workW, outW), h = std::min(workH, outH);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) {
        const T* px = work + r * workStride + step * c;
        o[r * outStride + c] =
            static_cast<uint16_t>(p->luma[0][px[2]] + p->luma[1][px[1]] + p->luma[2][px[0]]);
      }
    return;
  }
  if (deep && same && (fmt == kOutputRgb24 || fmt == kOutputRgb32) && DibStride(outW, step * 8) == workStride) {
    // Straight into the output: the working image keeps its samples, so
    // what no stage writes (row padding, a fourth sample) stays the same
    // from frame to frame instead of holding the last frame's bytes.
    ShiftTo8Bit(reinterpret_cast<uint16_t*>(work), output, workStride * workH, p->sampleBits);
    return;
  }
  // From here on the image is bytes: 16-bit samples are reduced in place.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(work);
  if (deep) ShiftTo8Bit(reinterpret_cast<uint16_t*>(work), bytes, workStride * workH, p->sampleBits);
  if (fmt == kOutputGrey8 || fmt == kOutputGrey16) {
    const int32_t bpp = fmt == kOutputGrey8 ? 8 : 16;
    const int64_t outStride = DibStride(outW, bpp);
    const int32_t w = std::min(workW, outW), h = std::min(workH, outH);
    for (int32_t r = 0; r < h; ++r) {
      const uint8_t* row = bytes + r * workStride;
      uint8_t* o = output + r * outStride;
      for (int32_t c = 0; c < w; ++c) {
        const uint8_t* px = row + step * c;
        const uint8_t g = static_cast<uint8_t>(p->luma[0][px[2]] + p->luma[1][px[1]] + p->luma[2][px[0]]);
        if (bpp == 8) {
          o[c] = g;
        } else {
          o[2 * c] = g;
          o[2 * c + 1] = 0;
        }
      }
    }
    return;
  }
  // RGB24 / RGB32: the working stride equals the DIB stride.
  if (same) {
    std::memcpy(output, bytes, static_cast<size_t>(DibStride(outW, step * 8) * outH));
  } else {
    ResampleFrame(outW, outH, workW, workH, output, bytes, step);
  }
}

template <class T>
void ProcessFrameTyped(ImagePipeline* p, T* raw, uint8_t* output, const RegionRect* region) {
  PipelineSettings& s = p->settings;
  const uint32_t mode = p->histogramMode.fetch_and(~1u);
  p->histogramThisFrame = mode != 0;
  p->currentRoi = region;

  int32_t workW = p->frameWidth, workH = p->frameHeight;
  int32_t outW = p->outputWidth, outH = p->outputHeight;
  int32_t phase = p->bayerPhase;
  if (region) {
    workW = outW = region->right - region->left;
    workH = outH = region->top - region->bottom;
    phase = BayerPhaseAt(p->bayerPhase, region->left, region->bottom);
  }
  T* target = p->workInOutput ? reinterpret_cast<T*>(output) : reinterpret_cast<T*>(p->resampleBuffer.data());
  // A 48-bit output has rows padded to 4 bytes, not 4 samples.
  const int64_t stride = (p->workInOutput && p->outputFormat == kOutputRgb48) ? DibStride(workW, 48) / 2
                                                                               : DemosaicStride(workW, p->workStep);
  const int64_t samples = static_cast<int64_t>(workW) * workH;
  const bool bands = (s.stageMask & kStageBands) && p->workerCount > 0;
  const uint32_t n = bands ? p->workerCount : 0;
  const int32_t bandRows = workH / static_cast<int32_t>(n + 1);
  const int32_t chrome = s.chrome;
  const bool histogram = p->histogramThisFrame != 0;
  // Installed from another thread: read once.
  const PipelineHistogramDataFn live = p->histogramDataCallback;
  void* const liveContext = p->histogramDataContext;

  BandFrame& f = p->bandFrame;
  f = BandFrame{};
  f.raw = raw;
  f.work = target;
  f.height = workH;
  f.gainPhase = p->bayerPhase;
  f.demosaicPhase = phase;
  p->workerChrome = chrome;
  p->bandWidth = workW;
  p->bandStride = stride;
  // Each worker's even share of the rows, as the split is reported; the
  // rounds below hand the rows out in smaller pieces.
  for (uint32_t i = 0; i < n; ++i) {
    p->bandStart[i] = target + static_cast<int64_t>(i) * bandRows * stride;
    p->bandRows[i] = bandRows;
  }
  // The rows of a round in pieces the threads take in turn: a few a
  // thread, so that one thread put aside for a while leaves the others
  // pieces to go on with.
  constexpr int32_t kPiecesPerThread = 8;
  f.pieces = n == 0 ? 1 : std::min<int32_t>(std::max(workH, 1), kPiecesPerThread * static_cast<int32_t>(n + 1));
  f.pieceRows = (workH + f.pieces - 1) / f.pieces;
  if (f.pieceRows > 0) f.pieces = (workH + f.pieceRows - 1) / f.pieceRows;
  // One round of every thread: the workers' and, meanwhile, the delivery
  // thread's own.
  auto round = [&](int32_t which, int32_t(*mainCounts)[256]) {
    f.round = which;
    p->nextPiece.store(0, std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) p->startEvents[i]->Set();
    RunRound<T>(p, n, mainCounts);
    for (uint32_t i = 0; i < n; ++i) p->doneEvents[i]->Wait();
  };

  // Raw stages: depth clamp, white balance (one-push measured first) and
  // the raw table.
  f.clamp = sizeof(T) == 2 && ImagePipeline::MaxSample(p) < 0xFFFF;
  if (s.stageMask & kStageWbGains) {
    if (p->awbPending.exchange(0)) {
      // One-push: measured on the raw frame before its gains (within the
      // depth), reported whether or not anything could be measured.
      if (f.clamp) ClampToDepth(reinterpret_cast<uint16_t*>(raw), samples, ImagePipeline::MaxSample(p));
      ImagePipeline::MeasureWhiteBalance(p, raw, region);
      ImagePipeline::ReportWhiteBalance(p);
    }
    f.gains = !p->cameraIsp && p->gainsActive;
  }
  f.rawLut = p->rawLut && (s.stageMask & kStageRawLut);
  const bool rawStages = f.clamp || f.gains || f.rawLut;

  // The bilinear, VNG and PPG demosaics run in the bands (each band reads
  // raw rows up to `reach` beyond its own: 1, 2 and 3); AHD, whose median
  // pass is a chain over the whole frame, and a caller's own come after the
  // raw stages of the whole frame.
  const int32_t method = p->videoDemosaic;
  f.demosaic = !p->demosaicCallback && method != kDemosaicAhd;
  f.demosaicMethod = method;
  f.demosaicReach = method == kDemosaicVng ? 2 : method == kDemosaicPpg ? 3 : 1;
  if (f.demosaic && rawStages) {
    // Each piece does its own raw rows just before their demosaic; the rows
    // within `reach` of a piece edge are read by both pieces, so they are
    // done first, here, once each.
    f.rawInBands = true;
    int32_t done = -1;
    for (int32_t i = 1; i < f.pieces; ++i) {
      const int32_t edge = i * f.pieceRows;
      for (int32_t row = std::max(edge - f.demosaicReach, 0); row < edge + f.demosaicReach; ++row) {
        if (row <= done || row >= workH) continue;
        RawRows<T>(p, row, 1);
        done = row;
      }
    }
  } else if (rawStages) {
    round(0, nullptr);
  }
  if (!f.demosaic) {
    // AHD in one round of every thread, each taking the next free piece:
    // chunks of rows up to the choice and, behind them, the median pass as
    // a wavefront over the whole frame.
    if (method == kDemosaicAhd && !p->demosaicCallback && n > 0 &&
        ImagePipeline::AhdShareBegin(p, phase, workW, workH, raw, target, stride, n + 1)) {
      round(2, nullptr);
    } else {
      ImagePipeline::Demosaic(p, phase, method, workW, workH, raw, target, stride);
    }
  }

  // A deep working image of the output's size and layout is reduced into
  // the output band by band, when nothing reads it afterwards.
  const int32_t fmt = p->outputFormat;
  if (sizeof(T) == 2 && static_cast<void*>(target) != static_cast<void*>(output) && !live && !p->aeMarker &&
      (fmt == kOutputRgb24 || fmt == kOutputRgb32) && workW == outW && workH == outH &&
      DibStride(outW, p->workStep * 8) == stride)
    f.output = output;

  // Colour part.
  round(1, p->histCounts);
  if (histogram) {
    const int32_t(*sets[4])[256] = {p->histCounts};
    for (uint32_t i = 0; i < n; ++i) sets[i + 1] = p->workerHistCounts[i];
    HistogramShares(p, chrome, sets, static_cast<int32_t>(n + 1), samples);
  }

  if (p->histogramThisFrame) {
    p->histogramThisFrame = 0;
    if (p->histogramCallback)
      p->histogramCallback(p->histShares[0], p->histShares[1], p->histShares[2], p->histShares[3],
                           p->histogramContext);
  }
  if (live) ImagePipeline::SendLiveHistogram(p, target, workW, workH, stride, chrome, live, liveContext);
  if (p->aeMarker) ImagePipeline::DrawAeMarker(p, target, workW, workH, stride, region);

  if (!f.output) Finish(p, target, workW, workH, stride, output, outW, outH);
  f = BandFrame{};

  // Dark-field correction of 8-bit colour frames: a frame that goes into a
  // running capture is summed as it is and passed on uncorrected.
  if (p->dfc && (p->outputFormat == kOutputRgb24 || p->outputFormat == kOutputRgb32)) {
    if (p->dfc->AddFrame(output, p->bytesPerPixel, outW, outH) != 0)
      p->dfc->Apply(output, p->bytesPerPixel, outW, outH);
  }
  const int64_t outStride = DibStride(outW, p->bytesPerPixel * 8);
  if (p->outputFormat == kOutputRgb48 || (p->outputFormat == kOutputGrey16 && sizeof(T) == 2)) {
    // Samples of 16 bits: three a pixel, or one grey.
    uint16_t* out16 = reinterpret_cast<uint16_t*>(output);
    const int32_t step = p->outputFormat == kOutputRgb48 ? 3 : 1;
    if (s.mirror & kMirrorLeftRight) MirrorStage(out16, outW, outH, outStride / 2, step);
    if (s.mirror & kMirrorTopBottom) FlipStage(out16, outH, outStride / 2);
  } else {
    if (s.mirror & kMirrorLeftRight) MirrorStage(output, outW, outH, outStride, static_cast<int32_t>(p->bytesPerPixel));
    if (s.mirror & kMirrorTopBottom) FlipStage(output, outH, outStride);
  }
  if (s.optionBits & kOptionNegative) NegativeImage(output, outW, outH, p->bytesPerPixel);
  p->currentRoi = nullptr;
}

template <class T>
int ProcessStillTyped(ImagePipeline* p, T* raw, uint8_t* output, int32_t W, int32_t H, int32_t w, int32_t h) {
  const PipelineSettings& s = p->settings;
  const bool deep = sizeof(T) == 2;
  const int32_t step = p->workStep;
  const bool direct = W == w && H == h &&
                      (deep ? p->outputFormat == kOutputRgb48
                            : (p->outputFormat == kOutputRgb24 || p->outputFormat == kOutputRgb32));
  std::vector<uint8_t> temp;
  if (!direct) {
    const int64_t samples = std::max(DemosaicStride(w, step) * h, DemosaicStride(W, step) * H);
    try {
      temp.resize(static_cast<size_t>(samples * (deep ? 2 : 1)));
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  T* target = direct ? reinterpret_cast<T*>(output) : reinterpret_cast<T*>(temp.data());
  const int64_t stride =
      (direct && p->outputFormat == kOutputRgb48) ? DibStride(w, 48) / 2 : DemosaicStride(w, step);
  const int64_t samples = static_cast<int64_t>(w) * h;
  if (deep) ClampToDepth(reinterpret_cast<uint16_t*>(raw), samples, ImagePipeline::MaxSample(p));

  if ((s.stageMask & kStageWbGains) && p->gainsActive && !p->cameraIsp) ApplyGainTables(p, raw, w, h);
  if (p->rawLut && (s.stageMask & kStageRawLut)) ApplyRawLut<T>(p->rawLut, raw, samples);

  if (p->colour) {
    ImagePipeline::Demosaic(p, p->bayerPhase, p->stillDemosaic, w, h, raw, target, stride);
  } else {
    ImagePipeline::ExpandGrey(p, w, h, raw, target, stride);
  }
  if (s.vignetteEnable) {
    // Tables of the still's own size, used once; without memory for them
    // the still goes uncorrected.
    try {
      std::vector<int32_t> distances(static_cast<size_t>(w) * h);
      const double half = std::sqrt(0.25 * w * w + 0.25 * h * h);
      std::vector<double> gains(static_cast<size_t>(half + 0.5) + 1);
      ImagePipeline::BuildVignetteTable(p, w, h, distances.data(), gains.data(), gains.size());
      ApplyVignetteBand(p, target, w, h, stride, step, distances.data(), gains.data(), gains.size());
    } catch (const std::bad_alloc&) {
    }
  }
  if (s.stageMask & kStageColour) {
    if (p->colour) {
      ColourStage(p, target, w, h, stride, s.chrome);
    } else if (s.contrast != 0 || s.gamma != 100 || s.brightness != 0) {
      GreyToneStage(p, target, w, h, stride);
    }
  }
  if (AnyLevelSet(s)) LevelStage(p, target, w, h, stride, s.chrome);
  if (p->curveAllowed && (s.stageMask & kStageToneCurve) && !p->cameraIsp) ToneCurveStage(p, target, w, h, stride);
  if (s.mirror & kMirrorLeftRight) MirrorStage(target, w, h, stride, step);
  if (s.mirror & kMirrorTopBottom) FlipStage(target, h, stride);

  Finish(p, target, w, h, stride, output, W, H);
  if (s.optionBits & kOptionNegative) NegativeImage(output, W, H, p->bytesPerPixel);
  return 1;
}

}  // namespace

void ShiftTo8Bit(const uint16_t* src, uint8_t* dst, int64_t count, int32_t bits) {
  const int32_t shift = std::clamp(bits, 8, 16) - 8;
  // Front to back, so the destination may be the source itself: each step
  // reads its 16 samples before it writes 16 bytes, which lie over samples
  // already read.
  int64_t i = 0;
#ifdef __SSE2__
  const __m128i sh = _mm_cvtsi32_si128(shift);
  const __m128i low = _mm_set1_epi16(0xFF);
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    const __m128i lo = _mm_and_si128(_mm_srl_epi16(a, sh), low);
    const __m128i hi = _mm_and_si128(_mm_srl_epi16(b, sh), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) dst[i] = static_cast<uint8_t>(src[i] >> shift);
}

namespace {
void ShrinkHorizontal(int32_t wi, int32_t wo, int32_t rows, const uint8_t* in, uint8_t* out) {
  const int32_t k = wi / wo;
  if (k <= 0) return;
  const int64_t si = DibStride(wi, 24), so = DibStride(wo, 24);
  const int32_t skip = (wi - k * wo) / 2;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* src = in + r * si + 3 * skip;
    uint8_t* dst = out + r * so;
    for (int32_t x = 0; x < wo; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        int32_t sum = 0;
        for (int32_t j = 0; j < k; ++j) sum += src[3 * (x * k + j) + ch];
        dst[3 * x + ch] = static_cast<uint8_t>(sum / k);
      }
    }
  }
}

void StretchVertical(int32_t hi, int32_t ho, int32_t width, int32_t bpp, const uint8_t* in, uint8_t* out) {
  const int32_t k = ho / hi;
  if (k <= 0) return;
  const int64_t stride = DibStride(width, bpp * 8);
  for (int32_t i = 0; i < ho; ++i) {
    const int32_t q = std::min(i / k, hi - 1);
    uint8_t* dst = out + i * stride;
    const uint8_t* a = in + q * stride;
    // The last input row has no lower neighbour: it is repeated.
    if (i % k == 0 || q + 1 >= hi) {
      std::memcpy(dst, a, static_cast<size_t>(stride));
      continue;
    }
    const uint8_t* b = a + stride;
    for (int32_t x = 0; x < width; ++x)
      for (int ch = 0; ch < 3; ++ch) dst[x * bpp + ch] = static_cast<uint8_t>((a[x * bpp + ch] + b[x * bpp + ch]) >> 1);
  }
}
}  // namespace

void ResampleFrame(int32_t outWidth, int32_t outHeight, int32_t inWidth, int32_t inHeight, uint8_t* output,
                   uint8_t* input, int32_t bytesPerPixel) {
  if (outWidth == inWidth && outHeight == inHeight) return;
  if (outWidth < inWidth && outHeight == inHeight) {
    ShrinkHorizontal(inWidth, outWidth, inHeight, input, output);
  } else if (outWidth < inWidth && outHeight > inHeight) {
    ShrinkHorizontal(inWidth, outWidth, inHeight, input, output);
    std::memcpy(input, output, static_cast<size_t>(DibStride(outWidth, 24) * inHeight));
    StretchVertical(inHeight, outHeight, outWidth, bytesPerPixel, input, output);
  } else if (outWidth == inWidth && outHeight > inHeight) {
    StretchVertical(inHeight, outHeight, outWidth, bytesPerPixel, input, output);
  }
}

void ImagePipeline::Demosaic(ImagePipeline* p, int32_t phase, int32_t method, int32_t width, int32_t height,
                             const void* raw, void* out, int64_t stride) {
  if (!p || !raw || !out) return;
  if (p->demosaicCallback) {
    p->demosaicCallback(BayerFourcc(phase), width, height, raw, out, p->sampleBits, p->demosaicContext);
    return;
  }
  if (stride <= 0) stride = DemosaicStride(width, p->workStep);
  if (p->sixteenBit) {
    DemosaicTyped(p, phase, method, width, height, static_cast<const uint16_t*>(raw), static_cast<uint16_t*>(out),
                  stride);
  } else {
    DemosaicTyped(p, phase, method, width, height, static_cast<const uint8_t*>(raw), static_cast<uint8_t*>(out),
                  stride);
  }
}

void ImagePipeline::ExpandGrey(ImagePipeline* p, int32_t width, int32_t height, const void* raw, void* out,
                               int64_t stride) {
  if (!p || !raw || !out) return;
  if (p->demosaicCallback) {
    p->demosaicCallback(kFourccGrey, width, height, raw, out, p->sampleBits, p->demosaicContext);
    return;
  }
  if (stride <= 0) stride = DemosaicStride(width, p->workStep);
  if (p->sixteenBit) {
    ExpandGreyTyped(width, height, static_cast<const uint16_t*>(raw), static_cast<uint16_t*>(out), p->workStep,
                    stride);
  } else {
    ExpandGreyTyped(width, height, static_cast<const uint8_t*>(raw), static_cast<uint8_t*>(out), p->workStep,
                    stride);
  }
}

void ImagePipeline::Start(ImagePipeline* p, const uint8_t* sharedTexture, int32_t logicalProcessors) {
  if (!p) return;
  // A start record with a device asks for the OpenCL path, which brings its
  // own context; when that cannot come up, the CPU path below runs.
  if (sharedTexture && !p->ocl) StartOcl(p, sharedTexture);
  if (logicalProcessors <= 0) logicalProcessors = static_cast<int32_t>(std::thread::hardware_concurrency());
  if (p->workerCount > 0) return;  // already started: never a second set of threads
  if (p->oclActive || !p->colour || logicalProcessors < 4 || p->cameraIsp || !p->workersAllowed) return;
  const uint32_t n = logicalProcessors >= 8 ? 3 : 1;
  p->workersRunning = 1;
  // Slots are filled in order of successful starts, so band i always has a
  // running thread behind it even when an earlier start failed.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = p->workerCount;
    try {
      p->startEvents[slot] = std::make_unique<AutoResetEvent>();
      p->doneEvents[slot] = std::make_unique<AutoResetEvent>();
      p->workerSlots[slot] = PipelineWorkerSlot{p, slot};
      p->workerThreads[slot] = std::thread(&ImagePipeline::WorkerThread, &p->workerSlots[slot]);
      ++p->workerCount;
    } catch (const std::exception&) {
      p->startEvents[slot].reset();
      p->doneEvents[slot].reset();
    }
  }
  if (p->workerCount > 0) p->settings.stageMask |= kStageWorkers | kStageBands;
}

int ImagePipeline::WorkerThread(PipelineWorkerSlot* slot) {
  ImagePipeline* p = slot->pipeline;
  const uint32_t i = slot->index;
  while (p->workersRunning) {
    p->startEvents[i]->Wait();
    if (!p->workersRunning) break;
    if (p->sixteenBit) {
      RunRound<uint16_t>(p, i, p->workerHistCounts[i]);
    } else {
      RunRound<uint8_t>(p, i, p->workerHistCounts[i]);
    }
    p->doneEvents[i]->Set();
  }
  return 0;
}

void ImagePipeline::ProcessFrame(ImagePipeline* p, void* raw, void* output, const RegionRect* region) {
  if (!p || !raw || !output) return;
  std::shared_lock<std::shared_mutex> use(p->useLock);
  std::lock_guard frame(p->frameLock);
  ApplyPendingLook(p);
  // An all-zero region is the whole frame; one that does not lie inside the
  // frame would read and write past the buffers, so it counts as none.
  if (region) {
    const bool zero = region->left == 0 && region->right == 0 && region->top == 0 && region->bottom == 0;
    const bool inside = region->left >= 0 && region->left < region->right && region->right <= p->frameWidth &&
                        region->bottom >= 0 && region->bottom < region->top && region->top <= p->frameHeight;
    if (zero || !inside) region = nullptr;
  }
  if (p->sixteenBit) {
    ProcessFrameTyped(p, static_cast<uint16_t*>(raw), static_cast<uint8_t*>(output), region);
  } else {
    ProcessFrameTyped(p, static_cast<uint8_t*>(raw), static_cast<uint8_t*>(output), region);
  }
}

int ImagePipeline::ProcessStill(ImagePipeline* p, void* raw, void* output, int32_t outWidth, int32_t outHeight,
                                int32_t rawWidth, int32_t rawHeight) {
  if (!p || !raw || !output || outWidth <= 0 || outHeight <= 0 || rawWidth <= 0 || rawHeight <= 0) return 0;
  std::shared_lock<std::shared_mutex> use(p->useLock);
  std::lock_guard frame(p->frameLock);
  ApplyPendingLook(p);
  if (p->sixteenBit)
    return ProcessStillTyped(p, static_cast<uint16_t*>(raw), static_cast<uint8_t*>(output), outWidth, outHeight,
                             rawWidth, rawHeight);
  return ProcessStillTyped(p, static_cast<uint8_t*>(raw), static_cast<uint8_t*>(output), outWidth, outHeight,
                           rawWidth, rawHeight);
}

int ImagePipeline::RepairDefectPixels(ImagePipeline* p, int32_t count, const DefectPixel* list, int32_t width,
                                      int32_t height, void* raw, const RegionRect* region) {
  if (!p || !list || !raw) return 0;
  std::shared_lock<std::shared_mutex> use(p->useLock);
  switch (p->rawKind) {
    case kRawBayer:
    case kRawGrey8:
      if (p->sixteenBit) {
        RepairRawDefects(count, list, width, height, static_cast<uint16_t*>(raw), region);
      } else {
        RepairRawDefects(count, list, width, height, static_cast<uint8_t*>(raw), region);
      }
      break;
    case kRawYuv422:
      // The records are in whole-frame coordinates; a buffer holding only a
      // region is left as it is rather than repaired at the wrong places.
      if (region && region->right > region->left) break;
      RepairYuvDefects(count, list, width, height, static_cast<uint8_t*>(raw));
      break;
    default:
      break;
  }
  return 1;
}
