// Flat and grey-level morphology.
//
// The flat operations split the structuring element into horizontal runs of
// cells (one or more per row of the element). The minimum (maximum) over a
// run of length L is computed once per source row by doubling windows
// (1, 2, 4, ... then L), and every output row is the minimum over the runs of
// its element rows. Source rows are padded with the neutral value (255 for
// erosion, 0 for dilation) so that cells outside the picture are skipped
// without a test, and the derived rows live in a ring so that results can be
// written straight into the image: an output row is written only after every
// source row it needs has been read.
#include "app/process/engine/morphology.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/filter_rows.h"

using cx::process::DibAccess;
using cx::process::OpenDib;
using cx::process::filters::FreeDeleter;
using cx::process::filters::TryAllocate;

namespace {

using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

template <bool Max>
CX_FILTER_CLONES void PairRow(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = Max ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
}
template <bool Max>
CX_FILTER_CLONES void FoldRow(uint8_t* d, const uint8_t* a, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = Max ? std::max(d[i], a[i]) : std::min(d[i], a[i]);
}
// Writes the result only where it is not the neutral value.
template <bool Max>
CX_FILTER_CLONES void WriteRow(uint8_t* image, const uint8_t* m, size_t n) {
  constexpr uint8_t neutral = Max ? 0 : 255;
  for (size_t i = 0; i < n; ++i) image[i] = m[i] == neutral ? image[i] : m[i];
}

struct Run {
  int dy;
  int dx;      // first cell of the run
  size_t lane;  // index of its length in `lengths`
};

// The element as runs, with the buffers of one operation; built once and
// used by every pass of erosion and dilation alike.
class FlatMorph {
 public:
  bool Prepare(const DibAccess& a, const POINT* cells, int count) {
    a_ = a;
    bpp_ = a.bitCount == 24 ? 3 : 1;
    const int64_t W = int64_t(a.width), H = int64_t(a.height);
    std::map<int, std::vector<int>> rows;
    for (int k = 0; k < count; ++k) {
      const int64_t dx = cells[k].x, dy = cells[k].y;
      // A cell as far as the picture is wide or high never covers a pixel.
      if (dx <= -W || dx >= W || dy <= -H || dy >= H) continue;
      rows[int(dy)].push_back(int(dx));
    }
    for (auto& [dy, dxs] : rows) {
      std::sort(dxs.begin(), dxs.end());
      dxs.erase(std::unique(dxs.begin(), dxs.end()), dxs.end());
      for (size_t i = 0; i < dxs.size();) {
        size_t j = i + 1;
        while (j < dxs.size() && dxs[j] == dxs[j - 1] + 1) ++j;
        const size_t length = j - i;
        const auto at = std::find(lengths_.begin(), lengths_.end(), length);
        const size_t lane = size_t(at - lengths_.begin());
        if (at == lengths_.end()) lengths_.push_back(length);
        runs_.push_back(Run{dy, dxs[i], lane});
        rx_ = std::max<int64_t>(rx_, std::max<int64_t>(-dxs[i], int64_t(dxs[j - 1])));
        ry_ = std::max<int64_t>(ry_, dy < 0 ? -dy : dy);
        i = j;
      }
    }
    if (runs_.empty()) return true;
    paddedPixels_ = size_t(W + 2 * rx_);
    ringRows_ = size_t(2 * ry_ + 1);
    const size_t rowBytes = paddedPixels_ * bpp_;
    padded_ = TryAllocate<uint8_t>(rowBytes);
    ping_ = TryAllocate<uint8_t>(rowBytes);
    pong_ = TryAllocate<uint8_t>(rowBytes);
    out_ = TryAllocate<uint8_t>(a.width * bpp_);
    ring_ = TryAllocate<uint8_t>(rowBytes * ringRows_ * lengths_.size());
    return padded_ && ping_ && pong_ && out_ && ring_;
  }

  template <bool Max>
  void Pass() {
    if (runs_.empty()) return;  // nothing covered: no pixel is written
    constexpr uint8_t neutral = Max ? 0 : 255;
    const size_t rowBytes = paddedPixels_ * bpp_, pictureBytes = a_.width * bpp_;
    const int64_t H = int64_t(a_.height);
    std::memset(padded_.get(), neutral, rowBytes);
    // Derived rows of padded row p (source row p - ry) for every length.
    const auto derive = [&](int64_t p) {
      const int64_t source = p - ry_;
      if (source >= 0 && source < H) {
        std::memset(padded_.get(), neutral, size_t(rx_) * bpp_);
        std::memcpy(padded_.get() + size_t(rx_) * bpp_, a_.MemoryRow(size_t(source)), pictureBytes);
        std::memset(padded_.get() + size_t(rx_) * bpp_ + pictureBytes, neutral, size_t(rx_) * bpp_);
      } else {
        std::memset(padded_.get(), neutral, rowBytes);
      }
      for (size_t lane = 0; lane < lengths_.size(); ++lane)
        Window<Max>(RingRow(lane, p), lengths_[lane]);
    };
    for (int64_t p = 0; p < 2 * ry_; ++p) derive(p);
    for (int64_t y = 0; y < H; ++y) {
      derive(y + 2 * ry_);
      std::memset(out_.get(), neutral, pictureBytes);
      for (const Run& r : runs_) {
        const uint8_t* row = RingRow(r.lane, y + ry_ + r.dy) + size_t(rx_ + r.dx) * bpp_;
        FoldRow<Max>(out_.get(), row, pictureBytes);
      }
      WriteRow<Max>(a_.MemoryRow(size_t(y)), out_.get(), pictureBytes);
    }
  }

 private:
  uint8_t* RingRow(size_t lane, int64_t p) {
    const size_t rowBytes = paddedPixels_ * bpp_;
    return ring_.get() + (lane * ringRows_ + size_t(p % int64_t(ringRows_))) * rowBytes;
  }

  // dst[x] = extreme of padded[x .. x + length - 1] for every x whose window
  // lies inside the padded row.
  template <bool Max>
  void Window(uint8_t* dst, size_t length) {
    const size_t b = bpp_;
    const auto bytesFor = [&](size_t window) { return (paddedPixels_ - window + 1) * b; };
    if (length == 1) {
      std::memcpy(dst, padded_.get(), paddedPixels_ * b);
      return;
    }
    const uint8_t* cur = padded_.get();
    uint8_t* next = ping_.get();
    size_t k = 1;
    while (2 * k <= length) {
      PairRow<Max>(next, cur, cur + k * b, bytesFor(2 * k));
      cur = next;
      next = next == ping_.get() ? pong_.get() : ping_.get();
      k *= 2;
    }
    if (k < length) PairRow<Max>(dst, cur, cur + (length - k) * b, bytesFor(length));
    else std::memcpy(dst, cur, bytesFor(length));
  }

  DibAccess a_;
  size_t bpp_ = 1;
  std::vector<size_t> lengths_;
  std::vector<Run> runs_;
  int64_t rx_ = 0, ry_ = 0;
  size_t paddedPixels_ = 0, ringRows_ = 1;
  Buffer padded_, ping_, pong_, out_, ring_;
};

enum class Flat { Erode, Dilate, Open, Close };

int RunFlat(PackedDib* image, const POINT* cells, int count, int passes, Flat op) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return 0;
  if (count > 0 && !cells) return 0;
  if (passes <= 0) return 1;
  FlatMorph morph;
  if (!morph.Prepare(a, cells, std::max(count, 0))) return 0;
  const auto repeat = [&](bool dilate) {
    for (int p = 0; p < passes; ++p) {
      if (dilate) morph.Pass<true>();
      else morph.Pass<false>();
    }
  };
  switch (op) {
    case Flat::Erode: repeat(false); break;
    case Flat::Dilate: repeat(true); break;
    case Flat::Open: repeat(false); repeat(true); break;
    case Flat::Close: repeat(true); repeat(false); break;
  }
  return 1;
}

}  // namespace

int DibErode(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Erode);
}
int DibDilate(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Dilate);
}
int DibOpen(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Open);
}
int DibClose(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Close);
}
