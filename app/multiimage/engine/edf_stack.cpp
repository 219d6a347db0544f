// Stack method (method 3): a depth map of the image in focus at every pixel,
// cleaned of small islands, its holes filled by multigrid interpolation,
// smoothed by an FFT low-pass; the composite blends the two images nearest
// the smoothed depth and is sharpened by an FFT high-boost, then stretched.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/multiimage/engine/edf_pyramid.h"
#include "app/services/fftw_planner_lock.h"

// Plans a 2D transform of w lines with h values each, so x is the slow index and images go in
// transposed. Both plans work in place on array, which needs w * 2 * (h / 2 + 1) floats: for w =
// 800 and h = 600, 800 lines of 602. A repeated call with the same size keeps the plans and
// ignores array.
bool EdfPyramidFusion::MakeFftPlans(int w, int h, float* array) {
  if (fftReady && planWidth == w && planHeight == h) return true;
  // Has to come before the lock below, because DestroyFftPlans takes the same non-recursive mutex.
  // It also zeroes planWidth and planHeight, so the new size is stored after it.
  DestroyFftPlans();
  planWidth = w;
  planHeight = h;
  // FFTW's planner works on shared global state, so making and destroying plans needs the lock;
  // executing a finished plan does not.
  std::lock_guard<std::mutex> hold(FftwPlannerLock());
  fftwf_complex* spectrum = reinterpret_cast<fftwf_complex*>(array);
  forwardPlan = fftwf_plan_dft_r2c_2d(w, h, array, spectrum, FFTW_ESTIMATE);
  if (!forwardPlan) return false;
  // Planned without timing trials, as the forward plan: a plan picked by
  // measuring differs from run to run and rounds differently, and the same
  // job then gave other bytes.
  inversePlan = fftwf_plan_dft_c2r_2d(w, h, spectrum, array, FFTW_ESTIMATE);
  if (!inversePlan) {
    // fftReady is still false here, so DestroyFftPlans would skip this plan; it has to be freed on
    // the spot.
    fftwf_destroy_plan(forwardPlan);
    forwardPlan = nullptr;
    return false;
  }
  fftReady = true;
  return true;
}

void EdfPyramidFusion::DestroyFftPlans() {
  if (!fftReady) return;
  planWidth = planHeight = 0;
  {
    std::lock_guard<std::mutex> hold(FftwPlannerLock());
    fftwf_destroy_plan(forwardPlan);
    fftwf_destroy_plan(inversePlan);
  }
  forwardPlan = inversePlan = nullptr;
  fftReady = false;
  spectrumState = 0;
}


namespace {

// A depth code holds the image index in bits 8 to 15 and the fraction of the way to the next image
// in bits 0 to 7; the two flags sit above them. Halfway from image 3 to image 4 is 3 * 256 + 128 =
// 0x380, or 0x20380 when known.
constexpr uint32_t kHole = 0x10000;
constexpr uint32_t kKnown = 0x20000;
constexpr int kDepthSlot = 515;
constexpr int kArrayRed = 517, kArrayGreen = 518, kArrayBlue = 519, kMaskSlot = 523;
// Values of spectrumState: whether one array or three are in use, and whether they hold
// frequencies or pixel values at that moment.
enum : uint8_t { kSingleSpectrum = 1, kThreeSpectra = 2, kSingleSpatial = 4, kThreeSpatial = 8 };

// Nearest image index of a code: 640 (2.5 images) gives 768 / 256 = 3, while 639 gives 2.
inline int Rounded(uint32_t code) { return int(((code & 0xFFFF) + 128) / 256); }

// One level of the hole-filling pyramid: values and a known mask.
struct HoleLevel {
  // Values in v are depth codes times 256, so one image step is 65536 and averaging keeps eight
  // more bits than the depth map. Where m is 1 the value is fixed and the solver only reads it.
  int cols = 0, rows = 0;
  std::vector<int32_t> v;
  std::vector<uint8_t> m;
};

// Spreads the fixed values of level 0 into the free cells. Each level is about half the size of
// the one before, so a wide hole is bridged on a coarse grid in few steps and only refined on the
// finer ones.
class HoleFiller {
 public:
  explicit HoleFiller(EdfPyramidFusion& f) : f_(f) {}
  std::vector<HoleLevel> levels;  // index = hole level; 0 is the full size
  std::vector<int32_t> copy;

  // Replaces each free inner cell by the mean of itself and its four neighbours. It reads from a
  // copy, so the result does not depend on how the rows are shared out between workers.
  void Smooth5(HoleLevel& L) {
    copy = L.v;
    const int c = L.cols;
    f_.Dispatch(23, [&](int wk, int count) {
      for (int y = 1 + wk; y <= L.rows - 2; y += count)
        for (int x = 1; x <= c - 2; ++x) {
          const size_t i = size_t(y) * c + x;
          if (L.m[i]) continue;
          L.v[i] = (copy[i] + copy[i - 1] + copy[i + 1] + copy[i - c] + copy[i + c] + 3) / 5;
        }
    });
  }

  // One cycle on a level: rebuild the next coarser level from this one, relax that three times,
  // interpolate it back into the free cells and smooth. Fixed cells keep their values throughout.
  void Relax(int level) {
    const int cols = levels[size_t(level)].cols, rows = levels[size_t(level)].rows;
    const int c = cols / 2 + 2, r = rows / 2 + 2;
    // Ends the recursion with the level left as it is. A level 28 rows high still gets a coarser
    // one of 28 / 2 + 2 = 16 rows; at 27 rows it would have 15 and the descent stops.
    if (std::max(cols, rows) < 64 || c < 16 || r < 16) return;
    if (levels.size() <= size_t(level + 1)) levels.resize(size_t(level + 2));
    // References are taken only after the resize above, which may move the levels in memory.
    HoleLevel& F = levels[size_t(level)];
    HoleLevel& C = levels[size_t(level + 1)];
    C.cols = c, C.rows = r;
    C.v.assign(size_t(c) * r, 0);
    C.m.assign(size_t(c) * r, 0);
    f_.Dispatch(21, [&](int wk, int count) {
      for (int i = 1 + wk; i <= r - 2; i += count)
        for (int j = 1; j <= c - 2; ++j) {
          // Coarse cell i samples fine row 2 * i - 1, clamped to the last inner row so that the 3
          // x 3 window below stays inside. With 66 fine rows, i = 32 reads row 63 and i = 33 would
          // read 65 but takes 64.
          const int fr = 2 * i > rows - 2 ? rows - 2 : 2 * i - 1;
          const int fc = 2 * j > cols - 2 ? cols - 2 : 2 * j - 1;
          const size_t fi = size_t(fr) * cols + fc;
          const size_t ci = size_t(i) * c + j;
          // A fixed value goes down unblended and stays fixed on the coarse level; a free cell
          // starts from the mean of its 3 x 3 neighbourhood.
          if (F.m[fi]) {
            C.v[ci] = F.v[fi];
            C.m[ci] = 1;
          } else {
            int64_t s = 0;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) s += F.v[fi + size_t(dy * cols + dx)];
            C.v[ci] = int32_t((s + 5) / 9);
          }
        }
    });
    // The loops above fill inner cells only. The rim repeats its inner neighbour, because
    // interpolation reads it, and is never fixed. Rows come first, so that the column loop also
    // settles the corners.
    for (int x = 0; x < c; ++x) {
      C.v[x] = C.v[size_t(c) + x];
      C.v[size_t(r - 1) * c + x] = C.v[size_t(r - 2) * c + x];
      C.m[x] = C.m[size_t(r - 1) * c + x] = 0;
    }
    for (int y = 0; y < r; ++y) {
      C.v[size_t(y) * c] = C.v[size_t(y) * c + 1];
      C.v[size_t(y) * c + c - 1] = C.v[size_t(y) * c + c - 2];
      C.m[size_t(y) * c] = C.m[size_t(y) * c + c - 1] = 0;
    }
    // Three calls per level multiply on the way down: four cycles at level 0 mean 12 at level 1
    // and 36 at level 2, where each costs far less.
    for (int t = 0; t < 3; ++t) Relax(level + 1);
    HoleLevel& Fr = levels[size_t(level)];  // the vector may have grown
    HoleLevel& Cr = levels[size_t(level + 1)];
    auto V = [&](int d, int g) { return Cr.v[size_t(d) * Cr.cols + g]; };
    // Coarse cell (d + 1, g + 1) lies on fine cell (2d + 1, 2g + 1) and is copied there. The fine
    // cells to the right, below and diagonally between take the mean of the two or four coarse
    // cells around them. The old value of a free cell is replaced, not corrected.
    f_.Dispatch(22, [&](int wk, int count) {
      for (int d = wk; 2 * d + 1 < rows - 1; d += count)
        for (int g = 0; g < (cols - 1) / 2; ++g) {
          const int32_t s = V(d + 1, g + 1);
          const size_t a = size_t(2 * d + 1) * cols + 2 * g + 1;
          const size_t b = a + size_t(cols);
          if (!Fr.m[a]) Fr.v[a] = s;
          if (!Fr.m[a + 1]) Fr.v[a + 1] = (s + V(d + 1, g + 2) + 1) / 2;
          if (!Fr.m[b]) Fr.v[b] = (s + V(d + 2, g + 1) + 1) / 2;
          if (!Fr.m[b + 1]) Fr.v[b + 1] = (s + V(d + 2, g + 2) + V(d + 2, g + 1) + V(d + 1, g + 2) + 2) / 4;
        }
    });
    for (auto& v : Fr.v) v = std::max(v, 0);
    Smooth5(Fr);
  }

 private:
  EdfPyramidFusion& f_;
};

}  // namespace

// Multiplies each spectrum by the mask, scaled so that the zero frequency has gain 1 and the mean
// brightness or depth is kept. A mask whose first value is 1/1024 or less is applied unscaled,
// which avoids a huge or infinite factor. Real and imaginary parts get the same gain, so nothing
// shifts in position.
void EdfPyramidFusion::ApplyBandMaskTo(float* const* arrays, int count) {
  if (!maskReady) return;
  const float* mask = reinterpret_cast<const float*>(slots[kMaskSlot].buffer);
  if (!mask) return;
  const float m0 = mask[0];
  const float scale = m0 > 0.0009765625f ? 1.0f / m0 : 1.0f;
  const size_t n = size_t(planWidth) * size_t(planHeight / 2 + 1);
  for (int a = 0; a < count; ++a) {
    float* spectrum = arrays[a];
    for (size_t k = 0; k < n; ++k) {
      const float g = scale * mask[k];
      spectrum[2 * k] *= g;
      spectrum[2 * k + 1] *= g;
    }
  }
}

// Fills the mask in the layout of the spectrum, planWidth lines of planHeight / 2 + 1 gains, so
// the plans must exist first. The distance d is 1 at the zero frequency and falls towards 0 at the
// highest frequency in both directions.
bool EdfPyramidFusion::MakeBandMask(bool lowPass) {
  float* mask = reinterpret_cast<float*>(AcquireSlot(kMaskSlot));
  if (!mask) return false;
  const int lines = planWidth, elements = planHeight / 2 + 1;
  const float stepH = 1.0f / (float(planWidth) * 0.5f);
  const float stepR = 1.0f / (float(planHeight) * 0.5f);
  float h = 1.0f;
  for (int k = 0; k <= planWidth / 2; ++k) {
    float r = 1.0f;
    for (int j = 0; j < elements; ++j) {
      const float d = std::sqrt(r * r + h * h) / std::sqrt(2.0f);
      float value, w;
      // Low pass: w grows from 0 at the zero frequency and the gain falls along a sine. With
      // bandLow 0 and bandHigh 0.1, w = 0.05 gives 1 - sin(0.785) = 0.29, and beyond w = 0.1 the
      // gain is 0.
      if (lowPass) {
        w = std::min(1.0f, std::max(0.0f, (1.0f - bandLow) - d));
        value = std::max(0.0f, 1.0f - std::sin(w / bandHigh * 1.570795f));
      } else {
        // High boost: w is largest at the zero frequency, so the gain is smallest there. With
        // bandLow 0.1 and bandHigh 1 the first gain is about 0.012 and that of the highest
        // frequencies 1; after the scaling in ApplyBandMaskTo these become 1 and about 81.
        w = std::min(1.0f, std::max(0.0f, d - bandLow));
        value = std::max(0.0f, std::sin(w / bandHigh * 1.570795f - 3.14159f) + 1.0f);
      }
      if (w > bandHigh) value = 0.0f;
      // Line k holds frequency k; its negative, -k, sits on line lines - k.
      mask[size_t(k) * elements + j] = value;
      mask[size_t((lines - k) % lines) * elements + j] = value;
      r -= stepR;
    }
    h -= stepH;
  }
  ReleaseSlotKeep(kMaskSlot);
  maskReady = true;
  return true;
}

// Chooses an image per pixel by channel vote. In a record, bit 0 marks it valid and the bits from
// 16 up hold the image index. Each channel first keeps its own strong level 0 records, then takes
// over those of stronger coarse details; the three results are compared at the end.
bool EdfPyramidFusion::BuildDepthMap(int levels, int threshold) {
  if (slotImageCount == 0) return true;
  if (levels < 3) levels = 3;
  const int T = pyramidSize, T2 = pyramidSize2;
  const int n0 = levelWidth[0] * levelHeight[0];
  for (int c = 1; c <= 3; ++c) {
    const int32_t* pyr = reinterpret_cast<const int32_t*>(AcquireSlot(526 + c));
    const int32_t* coef0 = reinterpret_cast<const int32_t*>(AcquireSlot(523 + c));
    const int32_t* rec0 = reinterpret_cast<const int32_t*>(AcquireSlot(529 + c));
    int32_t* out = reinterpret_cast<int32_t*>(AcquireSlot(539 + c));
    int32_t* copy = reinterpret_cast<int32_t*>(AcquireSlot(543));
    if (!pyr || !coef0 || !rec0 || !out || !copy) return false;
    // Propagation overwrites coefficients and records, so it works on a copy and the source
    // pyramid stays as it was.
    std::memcpy(copy, pyr, bufferBytes);
    // A weak detail leaves 0, an invalid record. With depthmap 5 the threshold is 80, so a
    // coefficient must exceed 160 in magnitude to count here.
    for (int k = 0; k < n0; ++k) out[k] = std::abs(coef0[k]) > 2 * threshold ? rec0[k] : 0;
    // A strong coarse detail passes its image choice down to finer levels.
    auto propagate = [&](int k, int32_t* fineCoef, int32_t* fineRec, bool coefToo, int t) {
      const int wf = levelWidth[k - 1], hf = levelHeight[k - 1], wc = levelWidth[k];
      const int32_t* cc = copy + levelOffset[k];
      const int32_t* cr = copy + T2 + levelOffset[k];
      for (int y = 2; y <= hf - 3; ++y)
        for (int x = 2; x <= wf - 3; ++x) {
          // Parent of a fine cell, allowing for the border of two values: fine columns 2 and 3
          // belong to coarse column 2, columns 4 and 5 to column 3.
          const int p = ((y - 2) / 2 + 2) * wc + (x - 2) / 2 + 2;
          const int32_t g = std::abs(cc[p]);
          const int f = y * wf + x;
          if (g > t && (cr[p] & 1) && std::abs(fineCoef[f]) < g) {
            fineRec[f] = cr[p];
            // Handing down the coefficient too lets one coarse detail win again at the next finer
            // level.
            if (coefToo) fineCoef[f] = cc[p];
          }
        }
    };
    // Runs from coarse to fine, since each step reads what the one before wrote. The bar rises
    // with the level: at threshold 80, level 4 needs more than 320 and level 2 more than 160.
    for (int k = levels - 1; k >= 2; --k)
      propagate(k, copy + levelOffset[k - 1], copy + T2 + levelOffset[k - 1], true, threshold * k);
    std::vector<int32_t> level0(coef0, coef0 + n0);
    propagate(1, level0.data(), out, false, threshold);
    (void)T;
    ReleaseSlot(543);
    ReleaseSlotKeep(539 + c);
    ReleaseSlotKeep(529 + c);
    ReleaseSlotKeep(523 + c);
    ReleaseSlotKeep(526 + c);
  }
  uint32_t* depth = reinterpret_cast<uint32_t*>(AcquireSlot(kDepthSlot));
  const int32_t* r = reinterpret_cast<const int32_t*>(AcquireSlot(540));
  const int32_t* g = reinterpret_cast<const int32_t*>(AcquireSlot(541));
  const int32_t* b = reinterpret_cast<const int32_t*>(AcquireSlot(542));
  if (!depth || !r || !g || !b) return false;
  const int w0 = paddedWidth + 4;
  for (int y = 0; y < paddedHeight; ++y)
    for (int x = 0; x < paddedWidth; ++x) {
      const int p = (y + 2) * w0 + x + 2;
      const int32_t rec[3] = {r[p], g[p], b[p]};
      const int valid = (rec[0] & 1) + (rec[1] & 1) + (rec[2] & 1);
      uint32_t code = kHole;
      if (valid >= 2) {
        const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (const auto& pr : pairs) {
          const int32_t a = rec[pr[0]], c = rec[pr[1]];
          // Two valid channels must name the same image. Red 3, green 5 and blue 3 fail the first
          // two pairs and match on the third, giving code 768; three different images leave a
          // hole.
          if ((a & 1) && (c & 1) && (a >> 16) == (c >> 16)) {
            code = (uint32_t(a >> 16) * 256) | kKnown;
            break;
          }
        }
      }
      depth[size_t(y) * paddedWidth + x] = code;
    }
  ReleaseSlot(540);
  ReleaseSlot(541);
  ReleaseSlot(542);
  ReleaseSlotKeep(kDepthSlot);
  return true;
}

// Turns small connected regions of known depth into holes for FillDepthHoles. The first pass joins
// depths within one image of the seed and drops regions under 3 * islands pixels; the second joins
// equal depths only and drops those under islands.
bool EdfPyramidFusion::RemoveDepthIslands(int islands) {
  uint32_t* depth = reinterpret_cast<uint32_t*>(AcquireSlot(kDepthSlot));
  if (!depth) return false;
  const int W = paddedWidth, H = paddedHeight;
  const size_t n = size_t(W) * H;
  // Pixel indices are 32-bit: a padded image passes 32,767 a side.
  std::vector<int32_t> label(n), sizes, region, stack;
  std::vector<uint8_t> mark(n, 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(label.begin(), label.end(), -1);
    sizes.clear();
    for (size_t seed = 0; seed < n; ++seed) {
      if (label[seed] != -1 || !(depth[seed] & kKnown)) continue;
      const int Y = Rounded(depth[seed]);
      auto inside = [&](size_t i) {
        if (!(depth[i] & kKnown)) return false;
        const int d = Rounded(depth[i]);
        // Compared with the seed, not with the neighbour, so a region cannot drift along a slope:
        // a seed at 4 accepts 3 to 5 only.
        return pass == 0 ? (std::max(Y - 2, -1) < d && d < std::min(Y + 2, slotImageCount)) : d == Y;
      };
      const int32_t id = int32_t(sizes.size());
      region.clear();
      stack.assign(1, int32_t(seed));
      mark[seed] = 1;
      while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        region.push_back(i);
        const int x = i % W, y = i / W;
        // A neighbour beyond the image becomes -1, which keeps the fill from running over a row
        // end into the next row.
        const int32_t next[4] = {x > 0 ? i - 1 : -1, y > 0 ? i - W : -1, y + 1 < H ? i + W : -1, x + 1 < W ? i + 1 : -1};
        for (int32_t j : next) {
          if (j < 0 || mark[size_t(j)] || !inside(size_t(j))) continue;
          mark[size_t(j)] = 1;
          stack.push_back(j);
        }
      }
      // Marks serve one fill only and are cleared here, so in the first pass a later region may
      // take in pixels already labelled; such a pixel is judged by the last region that reached
      // it.
      for (int32_t i : region) {
        label[size_t(i)] = id;
        mark[size_t(i)] = 0;
      }
      sizes.push_back(int32_t(region.size()));
    }
    const int64_t limit = pass == 0 ? 3 * int64_t(islands) : islands;
    for (size_t i = 0; i < n; ++i) {
      if (label[i] >= 0 && sizes[size_t(label[i])] < limit) depth[i] = kHole;
    }
  }
  ReleaseSlotKeep(kDepthSlot);
  return true;
}

// Gives every pixel a known depth: holes touching known pixels take their mean, the rest come from
// the HoleFiller. Level 0 has a margin of one cell, so pixel (x, y) is cell (x + 1, y + 1).
bool EdfPyramidFusion::FillDepthHoles() {
  uint32_t* depth = reinterpret_cast<uint32_t*>(AcquireSlot(kDepthSlot));
  if (!depth) return false;
  const int W = paddedWidth, H = paddedHeight;
  HoleFiller filler(*this);
  filler.levels.resize(1);
  HoleLevel& L0 = filler.levels[0];
  L0.cols = W + 2, L0.rows = H + 2;
  L0.v.assign(size_t(L0.cols) * L0.rows, 0);
  L0.m.assign(size_t(L0.cols) * L0.rows, 0);
  const int cols = L0.cols;
  Dispatch(17, [&](int wk, int count) {
    for (int y = 1 + wk; y <= H - 2; y += count)
      for (int x = 1; x <= W - 2; ++x) {
        const uint32_t code = depth[size_t(y) * W + x];
        const size_t e = size_t(y + 1) * cols + x + 1;
        if (code & kKnown) {
          L0.v[e] = int32_t(code & 0xFFFF) * 256;
          L0.m[e] = 1;
          continue;
        }
        int64_t sum = 0;
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const uint32_t c = depth[size_t(y + dy) * W + x + dx];
            if (c & kKnown) sum += int64_t(c & 0xFFFF) * 256, ++k;
          }
        // Mean of the known neighbours, which then counts as fixed: codes 768 and 1024 give 896,
        // halfway between images 3 and 4.
        L0.v[e] = k ? int32_t((sum + k / 2) / k) : 0;
        L0.m[e] = k ? 1 : 0;
      }
  });
  // A separate step, because the one above still reads neighbouring rows of depth while it runs.
  Dispatch(18, [&](int wk, int count) {
    for (int y = 1 + wk; y <= H - 2; y += count)
      for (int x = 1; x <= W - 2; ++x) {
        const size_t e = size_t(y + 1) * cols + x + 1;
        if (L0.m[e]) depth[size_t(y) * W + x] = uint32_t((L0.v[e] + 128) >> 8) | kKnown;
      }
  });
  const int rows = L0.rows;
  // Clears two cells on each side, the margin and the outermost image pixels. Being free, those
  // pixels get interpolated depths at the end even where the map had known ones.
  for (int x = 0; x < cols; ++x)
    for (int y : {0, 1, rows - 2, rows - 1}) L0.v[size_t(y) * cols + x] = 0, L0.m[size_t(y) * cols + x] = 0;
  for (int y = 0; y < rows; ++y)
    for (int x : {0, 1, cols - 2, cols - 1}) L0.v[size_t(y) * cols + x] = 0, L0.m[size_t(y) * cols + x] = 0;
  for (int t = 0; t < 4 && Running(); ++t) filler.Relax(0);
  // Relax may have moved the levels, so L0 must not be used from here on.
  HoleLevel& F = filler.levels[0];
  for (int t = 0; t < 2; ++t) {
    filler.copy = F.v;
    const auto& cp = filler.copy;
    Dispatch(19, [&](int wk, int count) {
      for (int y = 1 + wk; y <= rows - 2; y += count)
        for (int x = 1; x <= cols - 2; ++x) {
          const size_t i = size_t(y) * cols + x;
          if (F.m[i]) continue;
          int64_t s = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) s += cp[i + size_t(dy * cols + dx)];
          F.v[i] = int32_t((s + 5) / 9);
        }
    });
  }
  // Depth of the last image on the 65536 scale; interpolated values are capped to it.
  const int32_t top = (imageCount - 1) * 65536;
  Dispatch(20, [&](int wk, int count) {
    for (int y = wk; y < H; y += count)
      for (int x = 0; x < W; ++x) {
        const size_t e = size_t(y + 1) * cols + x + 1;
        if (F.m[e]) continue;
        const int32_t f = std::min(F.v[e], top);
        depth[size_t(y) * W + x] = f < 0 ? kKnown : (uint32_t((f + 128) >> 8) | kKnown);
      }
  });
  ReleaseSlotKeep(kDepthSlot);
  return true;
}

bool EdfPyramidFusion::EnsureFftPlans() {
  float* array = reinterpret_cast<float*>(AcquireSlot(kArrayRed));
  if (!array) return false;
  const bool ok = MakeFftPlans(paddedWidth, paddedHeight, array);
  ReleaseSlot(kArrayRed);
  return ok;
}

// Low-passes the depth map; MakeBandMask(true) must have run before. Each image column becomes one
// line of H + 2 floats, the in-place size for an even H.
bool EdfPyramidFusion::FilterDepthMap() {
  if (!EnsureFftPlans()) return false;
  uint32_t* depth = reinterpret_cast<uint32_t*>(AcquireSlot(kDepthSlot));
  float* a = reinterpret_cast<float*>(AcquireSlot(kArrayRed));
  if (!depth || !a || !slots[kMaskSlot].buffer || !AcquireSlot(kMaskSlot)) return false;
  const int W = paddedWidth, H = paddedHeight, line = H + 2;
  for (int x = 0; x < W; ++x) {
    float* out = a + size_t(x) * line;
    for (int y = 0; y < H; ++y) out[y] = float(depth[size_t(y) * W + x] & 0xFFFF);
    out[H] = out[H + 1] = 0.0f;
  }
  spectrumState = kSingleSpatial;
  fftwf_execute_dft_r2c(forwardPlan, a, reinterpret_cast<fftwf_complex*>(a));
  spectrumState = kSingleSpectrum;
  float* arrays[1] = {a};
  ApplyBandMaskTo(arrays, 1);
  fftwf_execute_dft_c2r(inversePlan, reinterpret_cast<fftwf_complex*>(a), a);
  spectrumState = kSingleSpatial;
  // FFTW does not normalise: forward and back multiply the data by W * H.
  const float s = 1.0f / (float(H) * float(W));
  // Keeps the index part on an existing image: ten images give a limit of 2550, which is index 9
  // with fraction 246.
  const int64_t limit = int64_t(slotImageCount) * 255;
  for (int x = 0; x < W; ++x) {
    const float* in = a + size_t(x) * line;
    for (int y = 0; y < H; ++y) {
      const int64_t v = std::clamp<int64_t>(int64_t(std::trunc(s * in[y])), 0, limit);
      depth[size_t(y) * W + x] = uint32_t(v) | kKnown;
    }
  }
  ReleaseSlotKeep(kMaskSlot);
  ReleaseSlot(kArrayRed);
  ReleaseSlotKeep(kDepthSlot);
  return true;
}

// Builds the composite in slot 512. Each known pixel is written in the one round where i equals
// its index part, so only two images are held at a time.
bool EdfPyramidFusion::ComposeFromDepth() {
  const uint32_t* depth = reinterpret_cast<const uint32_t*>(AcquireSlot(kDepthSlot));
  uint32_t* out = reinterpret_cast<uint32_t*>(AcquireSlot(512));
  if (!depth || !out) return false;
  const size_t n = size_t(paddedWidth) * paddedHeight;
  for (int i = 0; i < slotImageCount && Running(); ++i) {
    const bool last = i == slotImageCount - 1;
    const uint32_t* cur = reinterpret_cast<const uint32_t*>(AcquireSlot(i));
    const uint32_t* next = last ? nullptr : reinterpret_cast<const uint32_t*>(AcquireSlot(i + 1));
    if (!cur || (!last && !next)) return false;
    for (size_t p = 0; p < n; ++p) {
      const uint32_t code = depth[p];
      if (!(code & kKnown)) {
        if (i == 0) out[p] = kEdfTagEmpty;
        continue;
      }
      if (int((code >> 8) & 0xFF) != i) continue;
      if (last) {
        out[p] = cur[p];
        continue;
      }
      const uint32_t f = code & 0xFF;
      uint32_t v = kEdfTagImage;
      for (int c = 0; c < 3; ++c) {
        const uint32_t a = (cur[p] >> (8 * c)) & 0xFF, b = (next[p] >> (8 * c)) & 0xFF;
        // Fraction 0 gives the current image and 255 the next one: values 100 and 200 at fraction
        // 128 give 38300 / 255 = 150.
        v |= ((b * f + a * (255 - f)) / 255) << (8 * c);
      }
      out[p] = v;
    }
    ReleaseSlotKeep(i);
    if (!last) ReleaseSlotKeep(i + 1);
  }
  ReleaseSlotKeep(512);
  ReleaseSlotKeep(kDepthSlot);
  return true;
}

// High-boosts the three colours. It reads slot imageCount but writes slot 512, whose top byte it
// keeps, so AppendResultSlot has to run between ComposeFromDepth and this.
bool EdfPyramidFusion::SharpenComposite() {
  if (!EnsureFftPlans()) return false;
  const uint32_t* src = reinterpret_cast<const uint32_t*>(AcquireSlot(imageCount));
  uint32_t* dst = reinterpret_cast<uint32_t*>(AcquireSlot(512));
  float* arrays[3] = {reinterpret_cast<float*>(AcquireSlot(kArrayRed)), reinterpret_cast<float*>(AcquireSlot(kArrayGreen)),
                      reinterpret_cast<float*>(AcquireSlot(kArrayBlue))};
  if (!src || !dst || !arrays[0] || !arrays[1] || !arrays[2] || !AcquireSlot(kMaskSlot)) return false;
  const int W = paddedWidth, H = paddedHeight, line = H + 2;
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      const uint32_t v = src[size_t(y) * W + x];
      for (int c = 0; c < 3; ++c) arrays[c][size_t(x) * line + y] = float((v >> (16 - 8 * c)) & 0xFF);
    }
  for (int c = 0; c < 3; ++c) arrays[c][size_t(W - 1) * line + H] = arrays[c][size_t(W - 1) * line + H + 1] = 0;
  spectrumState = kThreeSpatial;
  for (float* a : arrays) fftwf_execute_dft_r2c(forwardPlan, a, reinterpret_cast<fftwf_complex*>(a));
  spectrumState = kThreeSpectra;
  ApplyBandMaskTo(arrays, 3);
  for (float* a : arrays) fftwf_execute_dft_c2r(inversePlan, reinterpret_cast<fftwf_complex*>(a), a);
  spectrumState = kThreeSpatial;
  const float s = 1.0f / (float(H) * float(W));
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      uint32_t& p = dst[size_t(y) * W + x];
      uint32_t v = p & 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        const double b = std::clamp(std::trunc(double(s * arrays[c][size_t(x) * line + y] + 0.5f)), 0.0, 255.0);
        v |= uint32_t(b) << (16 - 8 * c);
      }
      p = v;
    }
  ReleaseSlotKeep(kMaskSlot);
  for (int sl : {kArrayRed, kArrayGreen, kArrayBlue}) ReleaseSlot(sl);
  ReleaseSlotKeep(512);
  ReleaseSlotKeep(imageCount);
  return true;
}

bool EdfPyramidFusion::StretchContrast(int contrast) {
  // The sharpened composite, kept beside the one it was made from.
  uint32_t* copy = reinterpret_cast<uint32_t*>(AcquireSlot(imageCount));
  uint32_t* out = reinterpret_cast<uint32_t*>(AcquireSlot(512));
  if (!copy || !out) return false;
  const size_t n = size_t(paddedWidth) * paddedHeight;
  for (size_t p = 0; p < n; ++p) copy[p] = out[p] == emptyMarker ? kEdfTagEmpty : ((out[p] & 0xFFFFFF) | kEdfTagImage);
  int64_t hist[256] = {};
  for (size_t p = 0; p < n; ++p)
    for (int c = 0; c < 3; ++c) ++hist[(copy[p] >> (8 * c)) & 0xFF];
  const int64_t limit = int64_t(n) / 1000 + 10;
  int g = 256;
  for (int b = 0; b < 256; ++b)
    if (hist[b] > limit) {
      g = b;
      break;
    }
  int j = 255;
  while (j > limit && hist[j] == 0) --j;
  // The black point. For contrast 20, g = 4 and j = 250, o is min(20, 14) = 14, the range t is 250
  // - 10.5 - 14 = 225.5, and a value of 100 becomes 97.
  const double o = std::min(double(contrast), contrast * 0.5 + g);
  const double t = j - (contrast + 1) * 0.5 - o;
  const double scale = t == 0 ? 255.0 : 255.0 / t;
  for (size_t p = 0; p < n; ++p) {
    uint32_t v = out[p] & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const double x = std::trunc((double((copy[p] >> (8 * c)) & 0xFF) - o) * scale);
      v |= uint32_t(std::clamp(x, 0.0, 255.0)) << (8 * c);
    }
    out[p] = v;
  }
  ReleaseSlotKeep(512);
  ReleaseSlotKeep(imageCount);
  return true;
}

// Runs the whole method. False means a failure; a stop seen through Running() returns true with
// the result unfinished. The depthmap setting acts twice, as the level limit and, times 16, as the
// detail threshold.
bool EdfPyramidFusion::FuseDepthStack(int depthmap, int islands, int lowpass, int highpass, int contrast) {
  try {
    levelLimit = std::min(levelCount, depthmap);
    if (!BuildDepthMap(levelLimit, depthmap * 16)) return false;
    if (!Running()) return true;
    if (!RemoveDepthIslands(islands)) return false;
    if (!Running()) return true;
    if (!FillDepthHoles()) return false;
    if (!Running()) return true;
    bandLow = 0.0f;
    bandHigh = float(lowpass) / 1000.0f;
    // MakeBandMask divides by bandHigh, so a lowpass of 0 must not reach it as zero.
    if (bandHigh <= 0) bandHigh = 0.001f;
    if (!MakeBandMask(true) || !FilterDepthMap()) return false;
    if (!Running()) return true;
    if (!ComposeFromDepth()) return false;
    AppendResultSlot();
    if (!Running()) return true;
    bandHigh = 1.0f;
    bandLow = float(highpass) / 1000.0f;
    // Both filters share one mask slot, so this mask may replace the low-pass one only after
    // FilterDepthMap has used it.
    if (!MakeBandMask(false) || !SharpenComposite()) return false;
    if (!Running()) return true;
    return StretchContrast(contrast);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
