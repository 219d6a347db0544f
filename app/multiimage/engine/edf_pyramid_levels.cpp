// Pyramid decomposition of the EDF pyramid methods: level geometry, channel
// and grey planes, Laplacian and focus-energy pyramids, border rules and the
// mirrored margin of image slots. Integer arithmetic throughout.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/multiimage/engine/edf_pyramid.h"

namespace {

// Slot numbers of the decomposition.
constexpr int kChannelPlane = 540;
constexpr int kChannelPyramid = 541;
constexpr int kScratch = 543;
constexpr int kGreyPlane = 544;
constexpr int kFocusPyramid = 545;

// Writes every inner value of the coarse level q (w2 x h2) over the 2 x 2
// block it stands for in the finer plane s (stride w).
template <typename T>
void ExpandLevel(EdfPyramidFusion& f, int32_t phaseCode, const T* q, int w2, int h2, T* s, int w, bool alone) {
  f.Dispatch(phaseCode, [&](int wk, int count) {
    for (int y = 2 + wk; y <= h2 - 2; y += count) {
      T* a = s + (2 * y - 2) * w;
      EdfPyramidFusion::ExpandRowPair(q + y * w2, w2, a, a + w);
    }
  }, alone);
}

// Row y of the 5 x 5 box filter, rounded, from the five rows starting at
// `top` (stride w) into out[2 .. w - 3]; `column` holds w sums. Plain
// loops over restricted pointers, so that both run in vector lanes (a
// running sum along the row would chain every value to the one before it).
// The filtered levels hold low-pass values, never negative: the division is
// unsigned, which vectorises where the signed one does not.
template <typename T>
void BoxRow(const T* __restrict top, int w, int32_t* __restrict column, T* __restrict out) {
  for (int x = 0; x < w; ++x) column[x] = top[x] + top[x + w] + top[x + 2 * w] + top[x + 3 * w] + top[x + 4 * w];
  for (int x = 2; x <= w - 3; ++x) {
    const uint32_t sum = uint32_t(column[x - 2] + column[x - 1] + column[x] + column[x + 1] + column[x + 2]);
    out[x] = T((sum + 12) / 25);
  }
}

template <typename T>
void SubtractRow(T* __restrict out, const int32_t* __restrict smooth, int w) {
  for (int x = 1; x <= w - 2; ++x) out[x] = T(out[x] - smooth[x]);
}

// The border rules of a level of w x h values (see ReplicateBorder and
// RefreshEdge), for planes of either width.
template <typename T>
void ReplicateBorderOf(T* p, int w, int h, bool evenC, bool evenR) {
  for (int y = 0; y < h; ++y) {
    T* row = p + y * w;
    row[0] = row[1] = row[2];
    if (evenC) {
      row[w - 2] = row[w - 1] = row[w - 3];
    } else {
      row[w - 3] = row[w - 2] = row[w - 1] = row[w - 4];
    }
  }
  const size_t bytes = size_t(w) * sizeof(T);
  std::memcpy(p, p + 2 * w, bytes);
  std::memcpy(p + w, p + 2 * w, bytes);
  if (evenR) {
    std::memcpy(p + (h - 2) * w, p + (h - 3) * w, bytes);
    std::memcpy(p + (h - 1) * w, p + (h - 3) * w, bytes);
  } else {
    for (int r = h - 3; r < h; ++r) std::memcpy(p + r * w, p + (h - 4) * w, bytes);
  }
}

template <typename T>
void RefreshEdgeOf(T* p, int w, int h, bool evenC, bool evenR) {
  for (int y = 0; y < h; ++y) {
    T* row = p + y * w;
    row[0] = row[1];
    if (evenC) {
      row[w - 1] = row[w - 2];
    } else {
      row[w - 2] = row[w - 1] = row[w - 3];
    }
  }
  const size_t bytes = size_t(w) * sizeof(T);
  std::memcpy(p, p + w, bytes);
  if (evenR) {
    std::memcpy(p + (h - 1) * w, p + (h - 2) * w, bytes);
  } else {
    std::memcpy(p + (h - 2) * w, p + (h - 3) * w, bytes);
    std::memcpy(p + (h - 1) * w, p + (h - 3) * w, bytes);
  }
}

}  // namespace

void EdfPyramidFusion::ComputePyramidGeometry() {
  levelOffset[0] = levelOffset[1] = 0;
  levelWidth[0] = paddedWidth + 4;
  levelHeight[0] = paddedHeight + 4;
  levelWidth[1] = paddedWidth / 2 + 4;
  levelHeight[1] = paddedHeight / 2 + 4;
  int k = 1;
  while (!(levelWidth[k] == 6 && levelHeight[k] == 6) && k < 25) {
    ++k;
    levelOffset[k] = levelOffset[k - 1] + levelWidth[k - 1] * levelHeight[k - 1];
    int w = (levelWidth[k - 1] - 4) / 2 + 4;
    int h = (levelHeight[k - 1] - 4) / 2 + 4;
    levelWidth[k] = w + (w & 1);
    levelHeight[k] = h + (h & 1);
  }
  levelCount = k;
  levelWidth[k + 1] = levelWidth[k];
  levelHeight[k + 1] = levelHeight[k];
  levelOffset[k + 1] = levelOffset[k] + levelWidth[k] * levelHeight[k];
  pyramidSize = levelOffset[k + 1] + levelWidth[k] * levelHeight[k];
  pyramidSize2 = 2 * pyramidSize;
}

bool EdfPyramidFusion::LevelEvenColumns(int k) const {
  if (k <= 1) return true;
  return 2 * levelWidth[k] == levelWidth[k - 1] + 4;
}

bool EdfPyramidFusion::LevelEvenRows(int k) const {
  if (k == 0) return true;
  return 2 * levelHeight[k] == levelHeight[k - 1] + 4;
}

bool EdfPyramidFusion::PrepareFusionBuffers() {
  for (int s = 524; s <= 538; ++s) {
    uint8_t* b = AcquireSlot(s);
    if (!b) return false;
    if (!lastAcquireZeroed) std::memset(b, 0, bufferBytes);
    ReleaseSlotKeep(s);
  }
  ComputePyramidGeometry();
  return true;
}

void EdfPyramidFusion::ReplicateBorder(int32_t* p, int k) {
  ReplicateBorderOf(p, levelWidth[k], levelHeight[k], LevelEvenColumns(k), LevelEvenRows(k));
}

void EdfPyramidFusion::ReplicateBorder(int16_t* p, int k) {
  ReplicateBorderOf(p, levelWidth[k], levelHeight[k], LevelEvenColumns(k), LevelEvenRows(k));
}

void EdfPyramidFusion::RefreshEdge(int32_t* p, int k) {
  RefreshEdgeOf(p, levelWidth[k], levelHeight[k], LevelEvenColumns(k), LevelEvenRows(k));
}

void EdfPyramidFusion::RefreshEdge(int16_t* p, int k) {
  RefreshEdgeOf(p, levelWidth[k], levelHeight[k], LevelEvenColumns(k), LevelEvenRows(k));
}

bool EdfPyramidFusion::LoadChannelPlane(int channel, int image) {
  if (slotImageCount <= 0 || levelLimit < 3 || levelOffset[2] == 0) return true;
  if (levelLimit > levelCount + 1) levelLimit = levelCount + 1;
  const uint32_t* src = reinterpret_cast<const uint32_t*>(AcquireSlot(image));
  if (!src) return false;
  int32_t* plane = reinterpret_cast<int32_t*>(AcquireSlot(kChannelPlane));
  if (!plane) {
    ReleaseSlot(image);
    return false;
  }
  const int w0 = levelWidth[0];
  const int shift = 8 * channel;
  Dispatch(2 + (2 - channel), [&](int k, int count) {
    for (int y = k; y < paddedHeight; y += count) {
      const uint32_t* in = src + size_t(y) * paddedWidth;
      int32_t* out = plane + size_t(y + 2) * w0 + 2;
      for (int x = 0; x < paddedWidth; ++x) out[x] = int32_t((in[x] >> shift) & 0xFF) << 4;
    }
  });
  ReplicateBorder(plane, 0);
  ReleaseSlot(image);
  ReleaseSlot(kChannelPlane);
  return true;
}

template <typename V>
void EdfPyramidFusion::BuildPyramidLevel(V* p, int k, V* q, V* s) {
  const int w = levelWidth[k];
  const int h = levelHeight[k];
  const int w2 = levelWidth[k + 1];
  const int h2 = levelHeight[k + 1];
  const int T = pyramidSize;
  const bool alone = SmallLevel(k);
  // 5 x 5 box filter: sums of 5-value columns, then of 5 columns. Both in
  // vector lanes (a running sum along the row would chain every value to
  // the one before it).
  Dispatch(5, [&](int wk, int count) {
    std::vector<int32_t> columns(static_cast<size_t>(w));
    for (int y = 2 + wk; y <= h - 3; y += count) BoxRow(p + (y - 2) * w, w, columns.data(), s + y * w);
  }, h + 2 <= 512);
  Dispatch(6, [&](int wk, int count) {
    for (int y = 2 + wk; y <= h2 - 2; y += count) {
      const V* a = s + (2 * y - 2) * w;
      const V* b = a + w;
      for (int x = 2; x <= w2 - 2; ++x) {
        const V v = V((a[2 * x - 2] + a[2 * x - 1] + b[2 * x - 2] + b[2 * x - 1]) / 4);
        q[y * w2 + x] = v;
        q[T + y * w2 + x] = v;
      }
    }
  }, alone);
  ReplicateBorder(q + T, k + 1);
  ReplicateBorder(q, k + 1);
  ExpandLevel(*this, 7, q, w2, h2, s, w, alone);
  ReplicateBorder(s, k);
  Dispatch(8, [&](int wk, int count) {
    std::vector<int32_t> rows(2 * static_cast<size_t>(w));
    for (int y = 1 + wk; y <= h - 2; y += count) {
      BinomialRow(s, w, y, rows.data(), rows.data() + w);
      SubtractRow(p + y * w, rows.data() + w, w);
    }
  }, alone);
  RefreshEdge(p, k);
}

void EdfPyramidFusion::BuildChannelPyramid() {
  int32_t* plane = Plane(kChannelPlane);
  int32_t* pyr = Plane(kChannelPyramid);
  int32_t* scratch = reinterpret_cast<int32_t*>(AcquireSlot(kScratch));
  if (!plane || !pyr || !scratch) {
    if (scratch) ReleaseSlot(kScratch);
    return;
  }
  BuildPyramidLevel(plane, 0, pyr + levelOffset[1], scratch);
  for (int k = 1; k <= levelCount; ++k) BuildPyramidLevel(pyr + levelOffset[k], k, pyr + levelOffset[k + 1], scratch);
  ReleaseSlot(kScratch);
}

void EdfPyramidFusion::BuildFocusLevel(int32_t* p, int k, int32_t* q, int32_t* s) {
  const int w = levelWidth[k];
  const int h = levelHeight[k];
  const int w2 = levelWidth[k + 1];
  const int h2 = levelHeight[k + 1];
  const bool alone = SmallLevel(k);
  std::memcpy(s, p, size_t(w) * size_t(h) * sizeof(int32_t));
  Dispatch(14, [&](int wk, int count) {
    for (int y = 2 + wk; y <= h2 - 2; y += count) {
      const int32_t* a = s + (2 * y - 2) * w;
      const int32_t* b = a + w;
      for (int x = 2; x <= w2 - 2; ++x) {
        q[y * w2 + x] = (a[2 * x - 2] + a[2 * x - 1] + b[2 * x - 2] + b[2 * x - 1]) / 4;
      }
    }
  }, alone);
  ReplicateBorder(q, k + 1);
  ExpandLevel(*this, 15, q, w2, h2, s, w, alone);
  ReplicateBorder(s, k);
  Dispatch(16, [&](int wk, int count) {
    std::vector<int32_t> rows(2 * static_cast<size_t>(w));
    for (int y = 1 + wk; y <= h - 2; y += count) {
      BinomialRow(s, w, y, rows.data(), rows.data() + w);
      const int32_t* smooth = rows.data() + w;
      int32_t* out = p + y * w;
      for (int x = 1; x <= w - 2; ++x) {
        const int32_t d = out[x] - smooth[x];
        out[x] = d * d;
      }
    }
  }, alone);
  RefreshEdge(p, k);
}

bool EdfPyramidFusion::BuildFocusPyramid(int image) {
  if (slotImageCount <= 0 || levelLimit < 3 || levelOffset[2] == 0) return true;
  if (levelLimit > levelCount + 1) levelLimit = levelCount + 1;
  const uint32_t* src = reinterpret_cast<const uint32_t*>(AcquireSlot(image));
  int32_t* grey = reinterpret_cast<int32_t*>(AcquireSlot(kGreyPlane));
  int32_t* pyr = reinterpret_cast<int32_t*>(AcquireSlot(kFocusPyramid));
  int32_t* scratch = reinterpret_cast<int32_t*>(AcquireSlot(kScratch));
  const bool ok = src && grey && pyr && scratch;
  if (ok) {
    const int w0 = levelWidth[0];
    Dispatch(13, [&](int k, int count) {
      for (int y = k; y < paddedHeight; y += count) {
        const uint32_t* in = src + size_t(y) * paddedWidth;
        int32_t* out = grey + size_t(y + 2) * w0 + 2;
        for (int x = 0; x < paddedWidth; ++x) {
          const uint32_t v = in[x];
          out[x] = int32_t((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3;
        }
      }
    });
    ReplicateBorder(grey, 0);
    BuildFocusLevel(grey, 0, pyr + levelOffset[1], scratch);
    for (int k = 1; k <= levelCount; ++k) BuildFocusLevel(pyr + levelOffset[k], k, pyr + levelOffset[k + 1], scratch);
  }
  if (src) ReleaseSlot(image);
  if (grey) ReleaseSlotKeep(kGreyPlane);
  if (pyr) ReleaseSlotKeep(kFocusPyramid);
  if (scratch) ReleaseSlot(kScratch);
  return ok;
}

void EdfPyramidFusion::LoadPlaneFrom(const uint32_t* src, int channel, int32_t* plane) {
  const int w0 = levelWidth[0];
  const int shift = 8 * std::max(channel, 0);
  for (int y = 0; y < paddedHeight; ++y) {
    const uint32_t* in = src + size_t(y) * paddedWidth;
    int32_t* out = plane + size_t(y + 2) * w0 + 2;
    if (channel < 0) {
      for (int x = 0; x < paddedWidth; ++x) {
        const uint32_t v = in[x];
        out[x] = int32_t((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3;
      }
    } else {
      for (int x = 0; x < paddedWidth; ++x) out[x] = int32_t((in[x] >> shift) & 0xFF) << 4;
    }
  }
  ReplicateBorder(plane, 0);
}

void EdfPyramidFusion::LoadPlaneFrom(const uint32_t* src, int channel, int16_t* plane) {
  const int w0 = levelWidth[0];
  const int shift = 8 * channel;
  for (int y = 0; y < paddedHeight; ++y) {
    const uint32_t* in = src + size_t(y) * paddedWidth;
    int16_t* out = plane + size_t(y + 2) * w0 + 2;
    for (int x = 0; x < paddedWidth; ++x) out[x] = int16_t(((in[x] >> shift) & 0xFF) << 4);
  }
  ReplicateBorder(plane, 0);
}

bool EdfPyramidFusion::BuildImagePyramids(int image, ImagePyramids& out) {
  // The energy in the slots the one-pyramid-at-a-time passes used, a colour
  // pyramid in one slot each (540 red, 541 green, 542 blue), so that the
  // pages are the ones later passes take; task planes only for the scratch
  // of workers beyond the first.
  const uint32_t* src = reinterpret_cast<const uint32_t*>(AcquireSlot(image));
  if (!src) return false;
  const int ids[5] = {kGreyPlane, kFocusPyramid, kChannelPlane, kChannelPyramid, 542};
  bool ok = true;
  int held = 0;
  for (; held < 5; ++held) {
    if (!AcquireSlot(ids[held])) {
      ok = false;
      break;
    }
  }
  int32_t* scratch[4] = {};
  if (ok) {
    out.energyBase = Plane(kGreyPlane);
    out.energyLevels = Plane(kFocusPyramid);
    // Level 0 first, the coarser levels after it on a 32-byte boundary: a
    // slot holds a level-0 plane of 32-bit values and also three pyramids'
    // worth, so level 0 and two pyramids' worth of 16-bit values fit.
    const size_t levelsAt = (size_t(levelWidth[0]) * size_t(levelHeight[0]) + 15) & ~size_t(15);
    for (int c = 0; c < 3; ++c) {
      int16_t* slot = reinterpret_cast<int16_t*>(Plane(ids[2 + c]));
      out.base[c] = slot;
      out.levels[c] = slot + levelsAt;
    }
    const int threads = workerCount > 1 ? workerCount : 1;
    scratch[0] = reinterpret_cast<int32_t*>(AcquireSlot(kScratch));
    for (int t = 1; t < threads; ++t) scratch[t] = TaskPlane(size_t(t - 1));
    for (int t = 0; t < threads; ++t) ok = ok && scratch[t];
  }
  if (ok) {
    // Each pyramid is built whole by one thread, with that thread's scratch,
    // so it comes out the same whoever builds it: the workers take the four
    // as they come free.
    DispatchShares(13, 4, [&](int t, int wk) {
      if (t == 0) {
        int32_t* plane = out.energyBase;
        int32_t* pyr = out.energyLevels;
        LoadPlaneFrom(src, -1, plane);
        BuildFocusLevel(plane, 0, pyr + levelOffset[1], scratch[wk]);
        for (int k = 1; k <= levelCount; ++k) BuildFocusLevel(pyr + levelOffset[k], k, pyr + levelOffset[k + 1], scratch[wk]);
      } else {
        // Task 1 red (byte 2), 2 green, 3 blue (byte 0).
        int16_t* plane = out.base[t - 1];
        int16_t* pyr = out.levels[t - 1];
        int16_t* s = reinterpret_cast<int16_t*>(scratch[wk]);
        LoadPlaneFrom(src, 3 - t, plane);
        BuildPyramidLevel(plane, 0, pyr + levelOffset[1], s);
        for (int k = 1; k <= levelCount; ++k) BuildPyramidLevel(pyr + levelOffset[k], k, pyr + levelOffset[k + 1], s);
      }
    });
  }
  if (scratch[0]) ReleaseSlot(kScratch);
  for (int i = 0; i < held; ++i) ReleaseSlotKeep(ids[i]);
  ReleaseSlot(image);
  return ok;
}

bool EdfPyramidFusion::MirrorBorder(int id) {
  uint32_t* img = reinterpret_cast<uint32_t*>(AcquireSlot(id));
  if (!img) return false;
  MirrorInto(img);
  ReleaseSlotKeep(id);
  return true;
}

void EdfPyramidFusion::MirrorInto(uint32_t* img) const {
  const int b = border;
  const int W = width;
  const int H = height;
  const int P = paddedWidth;
  for (int y = b; y < b + H; ++y) {
    uint32_t* row = img + size_t(y) * P;
    for (int d = 1; d <= b; ++d) row[b - d] = (row[std::min(b + d, b + W - 1)] & 0xFFFFFFu) | kEdfTagMirror;
    for (int c = b + W; c < P; ++c) {
      const int d = c - (b + W - 1);
      const int src = std::max(b + W - 1 - d, b);
      row[c] = (row[src] & 0xFFFFFFu) | kEdfTagMirror;
    }
  }
  auto copyRow = [&](int to, int from) {
    uint32_t* dst = img + size_t(to) * P;
    const uint32_t* src = img + size_t(from) * P;
    for (int x = 0; x < P; ++x) dst[x] = (src[x] & 0xFFFFFFu) | kEdfTagMirror;
  };
  for (int d = 1; d <= b; ++d) copyRow(b - d, std::min(b + d, b + H - 1));
  for (int r = b + H; r < paddedHeight; ++r) {
    const int d = r - (b + H - 1);
    copyRow(r, std::max(b + H - 1 - d, b));
  }
}
