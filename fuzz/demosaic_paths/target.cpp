// The demosaic kernels on every vector path this processor has, against the
// plain loops: any mosaic, phase, depth and size must give the same bytes on
// each path (the AHD sweep's AVX2 and AVX-512 steps included), or it is a
// finding. The first bytes give the phase, the depth, the size and whether
// the frame straddles the width from which the AHD sweep leaves its 16-bit
// lanes; the rest are the samples, repeated to fill the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

const GainRange kGain{100, 400, 100};
const ExposureRange kExpo{100, 1000000, 10000};

template <class T>
std::vector<T> Mosaic(const uint8_t* data, size_t size, int32_t w, int32_t h, int32_t bits) {
  std::vector<T> raw(size_t(w) * size_t(h), 0);
  if (size == 0) return raw;
  const uint32_t maxv = (1u << bits) - 1u;
  size_t at = 0;
  for (T& s : raw) {
    uint32_t v = data[at % size];
    if (sizeof(T) == 2) v |= uint32_t(data[(at + 1) % size]) << 8;
    at += sizeof(T);
    s = static_cast<T>(v & maxv);
  }
  return raw;
}

template <class T>
std::vector<T> RunKernel(ImagePipeline* p, int32_t kernel, int32_t phase, int32_t w, int32_t h,
                         const std::vector<T>& raw, int32_t bits) {
  std::vector<T> out(size_t(DemosaicStride(w, 3)) * size_t(h), 0);
  switch (kernel) {
    case 0: DemosaicBilinear(phase, w, h, raw.data(), out.data(), bits, 3); break;
    case 1: DemosaicVng(phase, w, h, raw.data(), out.data(), bits, 3); break;
    case 2: DemosaicPpg(phase, w, h, raw.data(), out.data(), bits, 3); break;
    default: ImagePipeline::DemosaicAhd(p, phase, w, h, raw.data(), out.data(), 3); break;
  }
  return out;
}

template <class T>
void EveryPath(ImagePipeline* p, int32_t phase, int32_t w, int32_t h, const std::vector<T>& raw, int32_t bits,
               bool ahdOnly) {
  for (int32_t kernel = ahdOnly ? 3 : 0; kernel < 4; ++kernel) {
    DemosaicLimitSimd(kDemosaicSimdScalar);
    const std::vector<T> plain = RunKernel(p, kernel, phase, w, h, raw, bits);
    for (int path : {kDemosaicSimdSsse3, kDemosaicSimdAvx2, kDemosaicSimdAvx512}) {
      if (DemosaicLimitSimd(path) != path) continue;
      if (RunKernel(p, kernel, phase, w, h, raw, bits) != plain) std::abort();
    }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int32_t phase = data[0] & 3;
  const bool deep = data[0] & 4;
  const bool wide = data[0] & 8;
  const int32_t bits = deep ? 9 + data[1] % 8 : 8;
  int32_t w, h;
  if (wide) {
    // Around the widest frame the AHD sweep's 16-bit lanes take, a few
    // rows high (the other kernels have no such width).
    w = 16384 - 16 + data[2] % 32;
    h = 1 + data[4] % 8;
  } else {
    w = 1 + (data[2] | (data[3] << 8)) % 400;
    h = 1 + data[4] % 40;
  }
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = h;
  a.gainRange = &kGain;
  a.exposureRange = &kExpo;
  a.sensorBits = static_cast<uint8_t>(bits);
  a.highBitDepth = deep;
  if (deep) a.outputFormat = kOutputRgb48;
  ImagePipeline* p = ImagePipeline::Create(deep ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
  if (!p) std::abort();
  if (deep)
    EveryPath(p, phase, w, h, Mosaic<uint16_t>(data + 5, size - 5, w, h, bits), bits, wide);
  else
    EveryPath(p, phase, w, h, Mosaic<uint8_t>(data + 5, size - 5, w, h, bits), bits, wide);
  ImagePipeline::Destroy(p);
  return 0;
}
