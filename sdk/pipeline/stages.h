#pragma once
// The per-pixel stages of the pipeline and the tables behind them: tone and
// colour, levels, the fixed tone curve, mirror and flip, raw white-balance
// gains, histogram counts and vignette. Every stage works in place on a band
// (a run of whole rows) of the working image: `width` pixels a row, `stride`
// samples from one row to the next, `step` samples a pixel of which the first
// three are blue, green, red. T is uint8_t (8-bit pipeline) or uint16_t
// (16-bit pipeline, samples of the pipeline's depth). Bands are disjoint, so
// stages may run on several of them at once; they read the tables only.
#include <cstddef>
#include <cstdint>

#include "sdk/pipeline/image_pipeline.h"

// ---- fixed tone curve ----
// The curve of 8-bit samples (256 entries).
const uint8_t* ToneCurve8();
// The same curve at a depth: 1,024, 4,096 or 16,384 entries for 10, 12 and
// 14 bits, 256 for 8 (widened), 65,536 for every other depth.
const uint16_t* ToneCurveFor(int32_t bits);
size_t ToneCurveEntries(int32_t bits);
// Deep samples of `bits` straight to the delivered bytes: the fixed curve
// and then the reduction to 8 bits (the top 8 bits of the depth), in one
// pass from the working image to the output. Rows of `stride` samples and
// as many bytes; the first three samples of each of the `width` pixels of
// `step` samples go through the curve, every other sample of the row (a
// fourth sample, the padding) is only reduced.
void ToneCurveTo8Bit(const uint16_t* image, uint8_t* output, int32_t width, int32_t rows, int64_t stride,
                     int32_t step, int32_t bits);

// ---- tone and colour ----
template <class T>
void ApplyColorStage(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                     int32_t chrome);
template <class T>
void ApplyLevelStage(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                     int32_t chrome);
template <class T>
void ApplyToneCurve(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step);
template <class T>
void ApplyToneToGrey(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step);
// Moves the first min(step, 3) samples of each pixel, so grey and 16-bit
// grey images mirror without touching bytes past their rows.
template <class T>
void MirrorRows(T* image, int32_t width, int32_t rows, int64_t stride, int32_t step);
// Whole rows of `stride` samples.
template <class T>
void FlipRows(T* image, int32_t rows, int64_t stride);

// ---- white balance on the raw frame ----
// products: R, G, B gains multiplied with the model's presets. Entries
// 0 .. entries - 1 are written, limited to 2^bits - 1.
template <class T>
void BuildGainTables(const int32_t products[3], T* red, T* green, T* blue, int32_t bits, size_t entries);
// Raw Bayer frame of width x height packed samples, memory row 0 first.
template <class T>
void ApplyRawWhiteBalance(int32_t phase, const T* red, const T* green, const T* blue, int32_t width,
                          int32_t height, T* raw);

// ---- histogram ----
// Counts a band into counts (grey, red, green, blue; the grey table only for
// a monochrome image), cleared first.
template <class T>
void CountHistogram(const ImagePipeline* p, int32_t mono, const T* band, int32_t width, int32_t rows, int64_t stride,
                    int32_t step, int32_t (*counts)[256]);
// The same counts added to what `counts` holds (a band counted in parts).
template <class T>
void AccumulateHistogram(const ImagePipeline* p, int32_t mono, const T* band, int32_t width, int32_t rows,
                         int64_t stride, int32_t step, int32_t (*counts)[256]);
// Shares of the summed count sets over `pixels` pixels into the pipeline's
// share tables, under histogramLock.
void HistogramShares(ImagePipeline* p, int32_t mono, const int32_t (*const* sets)[256], int32_t setCount,
                     int64_t pixels);

// ---- vignette ----
template <class T>
void ApplyVignetteBand(const ImagePipeline* p, T* image, int32_t width, int32_t rows, int64_t stride, int32_t step,
                       const int32_t* distances, const double* gains, size_t gainEntries);
