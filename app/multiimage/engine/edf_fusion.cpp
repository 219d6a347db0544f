// Selection fusion (the sharpest image's detail at every pyramid position)
// and weighted fusion (detail averaged by focus energy), with their collapse
// into the fused colour image in slot 512.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "app/multiimage/engine/edf_pyramid.h"

namespace {

constexpr int kComposite = 512;

class SlotHold {
 public:
  SlotHold(EdfPyramidFusion& f, std::initializer_list<int> ids) : f_(f) {
    for (int id : ids) {
      if (!f_.AcquireSlot(id)) {
        ok_ = false;
        break;
      }
      held_[count_++] = id;
    }
  }
  ~SlotHold() {
    for (int i = 0; i < count_; ++i) f_.ReleaseSlotKeep(held_[i]);
  }
  bool ok() const { return ok_; }

 private:
  EdfPyramidFusion& f_;
  int held_[32] = {};
  int count_ = 0;
  bool ok_ = true;
};

// One row of selection: the detail of larger focus energy wins, and `ids`
// (when kept) records the image whose detail is larger in magnitude. The
// energy is the grey image's, the same for every channel, so one best-energy
// plane serves all three: the channels before the last only read it, the
// last one moves it on. Written as selections, not branches: which image
// wins changes from pixel to pixel, and the loop then runs in vector lanes.
template <bool kIds, bool kUpdateBest>
void SelectRowOf(const int16_t* det, const int32_t* energy, int32_t* detail, int32_t* best, int32_t* ids, int32_t id,
                 int w) {
  for (int x = 0; x < w; ++x) {
    const int32_t d = det[x], r = detail[x], e = energy[x], b = best[x];
    if constexpr (kIds) ids[x] = std::abs(d) > std::abs(r) ? id : ids[x];
    const bool sharper = e > std::abs(b);
    detail[x] = sharper ? d : r;
    if constexpr (kUpdateBest) best[x] = sharper ? e : b;
  }
}

void SelectRow(const int16_t* det, const int32_t* energy, int32_t* detail, int32_t* best, int32_t* ids, int32_t id,
               int w, bool updateBest) {
  if (ids) {
    if (updateBest) {
      SelectRowOf<true, true>(det, energy, detail, best, ids, id, w);
    } else {
      SelectRowOf<true, false>(det, energy, detail, best, ids, id, w);
    }
  } else if (updateBest) {
    SelectRowOf<false, true>(det, energy, detail, best, nullptr, id, w);
  } else {
    SelectRowOf<false, false>(det, energy, detail, best, nullptr, id, w);
  }
}

// One row of weighted fusion: detail times weight into the sums, on the
// planes' 16-fold scale (cutting the detail to whole levels here and at each
// merge made the result several levels darker than the images). A sum past
// the int32 range halves itself and the weights. Selections, not branches,
// so that the row runs in vector lanes.
void AccumulateRow(int32_t* __restrict sum, int32_t* __restrict weightSum, const int32_t* __restrict weight,
                   const int16_t* __restrict detail, int n) {
  for (int x = 0; x < n; ++x) {
    const int32_t w = weight[x];
    const int64_t s = int64_t(sum[x]) + int64_t(w) * detail[x];
    const bool over = s > std::numeric_limits<int32_t>::max() || s < std::numeric_limits<int32_t>::min();
    const int32_t ws = weightSum[x];
    sum[x] = int32_t(over ? s / 2 : s);
    weightSum[x] = (over ? ws / 2 : ws) + (over ? w / 2 : w);
  }
}

// The detail gain (percent) of level a: on the finest levels (a <= 3) the
// user's gain, a twelfth less of its distance from 100 % per level; 100 %
// on the coarser ones.
int ForegroundGainAt(int gain, int a) { return a <= 3 ? 100 + (gain - 100) * (12 - a) / 12 : 100; }

}  // namespace

bool EdfPyramidFusion::FuseImageBySelection(int i) {
  if (levelCount == 0) return true;
  SlotHold hold(*this, {540, 541, 542, 543, 544, 545, 524, 525, 526, 527, 528, 529, 530, 531, 532, 533, 534, 535, 536,
                        537, 538, i});
  if (!hold.ok()) return false;
  if (slotImageCount <= 0 || levelLimit < 3 || levelOffset[2] == 0) return true;
  if (levelLimit > levelCount + 1) levelLimit = levelCount + 1;
  ImagePyramids built;
  if (!BuildImagePyramids(i, built)) return false;
  const int L = levelCount;
  const int T = pyramidSize;
  const int32_t id = (int32_t(i) << 16) | 1;
  // Only the depth-map method reads which image gave each detail; the
  // others leave those planes unwritten (and their pages never touched).
  const bool keepIds = stackMode;
  int32_t* e0 = Plane(533);  // best energy, shared by the channels
  int32_t* ep = Plane(536);
  // Each row takes red, green, blue in turn: the last one moves the best
  // energy on, as when the channels were fused one after the other.
  // Of the low-pass copies only the coarsest level's is read (by the
  // collapse); the finer ones are left unwritten.
  for (int k = L; k >= 1; --k) {
    const int off = levelOffset[k];
    const int w = levelWidth[k];
    const int h = levelHeight[k];
    const int shares = RowShares();
    DispatchShares(9, shares, [&](int share, int) {
      for (int y = share; y < h; y += shares) {
        const int row = off + y * w;
        for (int c = 0; c < 3; ++c) {
          int32_t* rp = Plane(527 + c);
          const int16_t* det = built.levels[c];
          SelectRow(det + row, built.energyLevels + row, rp + row, ep + row,
                    keepIds ? rp + pyramidSize2 + row : nullptr, id, w, c == 2);
          if (k == L) std::copy(det + T + row, det + T + row + w, rp + T + row);
        }
      }
    }, SmallLevel(k));
  }
  const int w = levelWidth[0];
  const int h = levelHeight[0];
  const int shares = RowShares();
  DispatchShares(10, shares, [&](int share, int) {
    for (int y = share; y < h; y += shares) {
      const int row = y * w;
      for (int c = 0; c < 3; ++c) {
        SelectRow(built.base[c] + row, built.energyBase + row, Plane(524 + c) + row, e0 + row,
                  keepIds ? Plane(530 + c) + row : nullptr, id, w, c == 2);
      }
    }
  });
  return true;
}

bool EdfPyramidFusion::FuseImageByWeight(int i) {
  if (levelCount == 0) return true;
  SlotHold hold(*this, {524, 525, 526, 527, 528, 529, 530, 531, 532, 540, 541, 543, 544, 545, i});
  if (!hold.ok()) return false;
  if (slotImageCount <= 0 || levelLimit < 3 || levelOffset[2] == 0) return true;
  if (levelLimit > levelCount + 1) levelLimit = levelCount + 1;
  ImagePyramids built;
  if (!BuildImagePyramids(i, built)) return false;
  const int L = levelCount;
  const int T = pyramidSize;
  const int T2 = pyramidSize2;
  // Detail stays on the planes' 16-fold scale through the sums and the
  // merges, and the result is rounded once when it is written: cutting it to
  // whole levels here and at each merge made the result several levels
  // darker than the images.
  const int32_t* energy = built.energyLevels;
  for (int k = L; k >= 1; --k) {
    const int off = levelOffset[k];
    const int w = levelWidth[k];
    const int h = levelHeight[k];
    const int shares = RowShares();
    DispatchShares(11, shares, [&](int share, int) {
      for (int y = share; y < h; y += shares) {
        for (int c = 0; c < 3; ++c) {
          int32_t* rp = Plane(527 + c);
          const int16_t* det = built.levels[c];
          const int row = off + y * w;
          AccumulateRow(rp + row, rp + T2 + row, energy + row, det + row, w);
          if (k == L) std::copy(det + T + row, det + T + row + w, rp + T + row);
        }
      }
    }, SmallLevel(k));
  }
  const int32_t* energy0 = built.energyBase;
  const int w = levelWidth[0];
  const int h = levelHeight[0];
  const int shares = RowShares();
  DispatchShares(12, shares, [&](int share, int) {
    for (int y = share; y < h; y += shares) {
      for (int c = 0; c < 3; ++c) {
        int32_t* r0 = Plane(524 + c);
        int32_t* w0 = Plane(530 + c);
        const int16_t* det0 = built.base[c];
        const int row = y * w;
        AccumulateRow(r0 + row, w0 + row, energy0 + row, det0 + row, w);
      }
    }
  });
  return true;
}

// Steps shared by both merges: expand the rebuilt coarse level a into slot
// 544 in the geometry of level a-1, and smooth it into slot 543 (both full
// planes since the energy pyramid was built, so no fresh pages). Rows are
// independent: the workers share them.
void EdfPyramidFusion::ExpandAndSmooth(const int32_t* coarse, int a) {
  int32_t* e = Plane(544);
  int32_t* s = Plane(543);
  const int wc = levelWidth[a];
  const int hc = levelHeight[a];
  const int w = levelWidth[a - 1];
  const int h = levelHeight[a - 1];
  const bool alone = SmallLevel(a - 1);
  const int shares = RowShares();
  DispatchShares(0, shares, [&](int share, int) {
    for (int y = 2 + share; y <= hc - 2; y += shares) {
      int32_t* r0 = e + (2 * y - 2) * w;
      ExpandRowPair(coarse + y * wc, wc, r0, r0 + w);
    }
  }, alone);
  ReplicateBorder(e, a - 1);
  DispatchShares(0, shares, [&](int share, int) {
    std::vector<int32_t> column(static_cast<size_t>(w));
    for (int y = 1 + share; y <= h - 2; y += shares) BinomialRow(e, w, y, column.data(), s + y * w);
  }, alone);
  RefreshEdge(s, a - 1);
}

void EdfPyramidFusion::MergeCoarserLevel(int32_t* coarse, int a, int32_t* fine) {
  ExpandAndSmooth(coarse, a);
  const int32_t* s = Plane(543);
  const int L = levelCount;
  const int fg = ForegroundGainAt(foregroundGain, a);
  const int bg = std::abs(a - L) < 4 ? 100 : 100 + int(int64_t(backgroundGain - 100) * a * a / (int64_t(L) * L));
  const int w = levelWidth[a - 1];
  const int h = levelHeight[a - 1];
  const int shares = RowShares();
  DispatchShares(0, shares, [&](int share, int) {
    for (int y = share; y < h; y += shares) {
      for (int p = y * w, end = p + w; p < end; ++p) {
        if (a == 1) {
          fine[p] = int32_t(int64_t(fg) * fine[p] / 100) + s[p];
        } else {
          fine[p] = int32_t(int64_t(bg) * s[p] / 100) + int32_t(int64_t(fg) * fine[p] / 100);
        }
      }
    }
  }, SmallLevel(a - 1));
}

void EdfPyramidFusion::MergeWeightedLevel(int32_t* coarse, int a, int32_t* fine, const int32_t* baseWeights) {
  ExpandAndSmooth(coarse, a);
  const int32_t* s = Plane(543);
  const int L = levelCount;
  const int fg = ForegroundGainAt(foregroundGain, a);
  const int64_t fgw = std::max(fg, 1);
  const int bg = std::abs(a - L) < 2 ? 100 : 100 + int(int64_t(backgroundGain - 100) * a / (8 * int64_t(L)));
  const int w = levelWidth[a - 1];
  const int h = levelHeight[a - 1];
  // 64-bit: a weight sum of many sharp images times 100 passes 2^31.
  const int shares = RowShares();
  DispatchShares(0, shares, [&](int share, int) {
    for (int y = share; y < h; y += shares) {
      for (int p = y * w, end = p + w; p < end; ++p) {
        if (a == 1) {
          const int64_t d = int64_t(baseWeights[p]) * 100 / fgw;
          fine[p] = s[p] + (d != 0 ? int32_t(fine[p] / d) : 0);
        } else {
          const int64_t d = int64_t(fine[pyramidSize2 + p]) * 100 / fgw;
          fine[p] = int32_t(int64_t(bg) * s[p] / 100) + (d != 0 ? int32_t(fine[p] / d) : 0);
        }
      }
    }
  }, SmallLevel(a - 1));
}

// Collapses channel c (1 red, 2 green, 3 blue) in place: the fused pyramid
// (slot 526 + c) is rebuilt level by level into the fused base (523 + c),
// which then holds the channel. Both are read once, here, at the end of the
// job, so copying them first only cost time and fresh pages.
void EdfPyramidFusion::CollapseChannel(int c, bool weighted) {
  const int L = levelCount;
  const int T = pyramidSize;
  int32_t* out = reinterpret_cast<int32_t*>(AcquireSlot(523 + c));
  int32_t* pyr = reinterpret_cast<int32_t*>(AcquireSlot(526 + c));
  if (!out || !pyr) {
    if (out) ReleaseSlotKeep(523 + c);
    if (pyr) ReleaseSlotKeep(526 + c);
    return;
  }
  const int off = levelOffset[L];
  const int n = levelWidth[L] * levelHeight[L];
  for (int i = 0; i < n; ++i) {
    const int p = off + i;
    const int32_t h = int32_t(int64_t(pyr[T + p]) * backgroundGain / 100);
    if (weighted) {
      const int32_t g = pyr[pyramidSize2 + p];
      pyr[p] = h + (g != 0 ? pyr[p] / g : 0);
    } else {
      pyr[p] += h;
    }
  }
  const bool scratch = AcquireSlot(543) && AcquireSlot(544);
  if (scratch) {
    for (int a = L; a >= 2; --a) {
      if (weighted) {
        MergeWeightedLevel(pyr + levelOffset[a], a, pyr + levelOffset[a - 1], nullptr);
      } else {
        MergeCoarserLevel(pyr + levelOffset[a], a, pyr + levelOffset[a - 1]);
      }
    }
    if (weighted) {
      const int32_t* base = reinterpret_cast<const int32_t*>(AcquireSlot(529 + c));
      if (base) {
        MergeWeightedLevel(pyr + levelOffset[1], 1, out, base);
        ReleaseSlotKeep(529 + c);
      }
    } else {
      MergeCoarserLevel(pyr + levelOffset[1], 1, out);
    }
  }
  if (slots[543].buffer) ReleaseSlot(543);
  if (slots[544].buffer) ReleaseSlot(544);
  ReleaseSlotKeep(523 + c);
  ReleaseSlotKeep(526 + c);
}

void EdfPyramidFusion::WriteFusedRows(uint8_t* rows, bool weighted) {
  const int32_t* r = Plane(524);
  const int32_t* g = Plane(525);
  const int32_t* b = Plane(526);
  const int w0 = levelWidth[0];
  const int64_t gain = brightnessGain;
  auto byte = [&](int32_t v) -> uint8_t {
    const int64_t x = weighted ? (v > 0 ? (int64_t(v) * gain + 800) / 1600 : 0) : gain * v / 1600;
    return uint8_t(std::clamp<int64_t>(x, 0, 255));
  };
  const uint64_t stride = ((uint64_t(width) * 24 + 31) / 32) * 4;
  const int shares = RowShares();
  DispatchShares(0, shares, [&](int share, int) {
    for (int y = share; y < height; y += shares) {
      uint8_t* out = rows + stride * uint64_t(y);
      const size_t base = size_t(border + y + 2) * w0 + size_t(border) + 2;
      for (int x = 0; x < width; ++x) {
        out[3 * x] = byte(b[base + x]);
        out[3 * x + 1] = byte(g[base + x]);
        out[3 * x + 2] = byte(r[base + x]);
      }
    }
  });
}

bool EdfPyramidFusion::CollapseBySelection(int option0, int option1, int option2) {
  brightnessGain = option0;
  foregroundGain = option1;
  backgroundGain = option2;
  levelLimit = levelCount + 1;
  if (slotImageCount < 1 || levelCount == 0) return true;
  SlotHold hold(*this, {524, 525, 526, 527, 528, 529});
  if (!hold.ok()) return false;
  for (int c = 1; c <= 3; ++c) CollapseChannel(c, false);
  resultInPlanes = 1;
  return true;
}

bool EdfPyramidFusion::CollapseByWeight(int option0, int option1, int option2) {
  brightnessGain = option0;
  foregroundGain = option1;
  backgroundGain = option2;
  levelLimit = levelCount + 1;
  if (slotImageCount < 1 || levelCount == 0) return true;
  SlotHold hold(*this, {524, 525, 526, 527, 528, 529, 530, 531, 532});
  if (!hold.ok()) return false;
  for (int c = 1; c <= 3; ++c) CollapseChannel(c, true);
  resultInPlanes = 2;
  return true;
}
