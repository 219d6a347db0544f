// Defect-pixel repair on raw frames and the raw rectangle means of auto
// exposure. Neighbours at distance 2 share the defect's Bayer colour.
#include "sdk/pipeline/defect_pixels.h"

#include <algorithm>

namespace {

// Overwrites one sample with values of its own colour two samples away, where w is the row length
// of the buffer. The edge cases test columns before rows, so a corner such as (0, 0) copies from
// (2, 0) and not from (0, 2). A pixel that meets no edge case still gets the four-way average.
template <class T>
void RepairOne(T* raw, int64_t w, int32_t width, int32_t height, int32_t x, int32_t y, bool interior) {
  auto v = [&](int32_t xx, int32_t yy) -> T& { return raw[yy * w + xx]; };
  auto average = [&] {
    // The sum is formed in 32 bits, as four 16-bit samples can reach 262140. The shift drops the
    // remainder: 10, 11, 11 and 11 give 43 >> 2 = 10.
    return static_cast<T>((static_cast<uint32_t>(v(x, y - 2)) + v(x, y + 2) + v(x - 2, y) + v(x + 2, y)) >> 2);
  };
  if (interior) {
    v(x, y) = average();
  } else if (x <= 1) {
    v(x, y) = v(x + 2, y);
  } else if (x >= width - 2) {
    v(x, y) = v(x - 2, y);
  } else if (y <= 1) {
    v(x, y) = v(x, y + 2);
  } else if (y >= height - 2) {
    v(x, y) = v(x, y - 2);
  } else {
    v(x, y) = average();
  }
}

// Repairs happen in place and in list order, so a record whose neighbour was listed earlier reads
// the repaired value of that neighbour.
template <class T>
void RepairRaw(int32_t count, const DefectPixel* records, int32_t width, int32_t height, T* raw,
               const RegionRect* region) {
  if (!records || !raw || count <= 0) return;
  if (region) {
    const int32_t rw = region->right - region->left;
    const int32_t rh = region->top - region->bottom;
    // A region too small for a neighbour two samples away has nothing to
    // copy from; leave it as it is.
    if (rw < 3 || rh < 3) return;
    for (int32_t i = 0; i < count; ++i) {
      const DefectPixel& d = records[i];
      if (d.x < region->left || d.x >= region->right || d.y < region->bottom || d.y >= region->top) continue;
      // The buffer starts at the region's corner, so frame column 105 with left = 100 becomes
      // column 5 and rw is the row length. Passing false makes the edge tests run against the
      // region, since a neighbour that exists in the frame may lie outside this buffer.
      RepairOne(raw, rw, rw, rh, d.x - region->left, d.y - region->bottom, false);
    }
    return;
  }
  if (width < 3 || height < 3) return;
  for (int32_t i = 0; i < count; ++i) {
    const DefectPixel& d = records[i];
    // Lists are clipped to the frame once per resolution; a record that is
    // still outside (or a list of another resolution) is skipped rather than
    // written past the frame.
    if (d.x < 0 || d.x >= width || d.y < 0 || d.y >= height) continue;
    // The flag is backed by a test of the coordinates, because the four-way average reads two
    // samples out on each side.
    const bool interior = d.usable && d.x >= 2 && d.x < width - 2 && d.y >= 2 && d.y < height - 2;
    RepairOne(raw, width, width, height, d.x, d.y, interior);
  }
}

}  // namespace

void RepairRawDefects(int32_t count, const DefectPixel* records, int32_t width, int32_t height, uint8_t* raw,
                      const RegionRect* region) {
  RepairRaw(count, records, width, height, raw, region);
}

void RepairRawDefects(int32_t count, const DefectPixel* records, int32_t width, int32_t height, uint16_t* raw,
                      const RegionRect* region) {
  RepairRaw(count, records, width, height, raw, region);
}

// Changes the first byte of a two-byte pixel and leaves the second alone. Odd columns average the
// pixels above and below; even columns also take the left and right ones. Records on the outermost
// rows and columns are skipped, as a neighbour one pixel away would be missing.
void RepairYuvDefects(int32_t count, const DefectPixel* records, int32_t width, int32_t height, uint8_t* raw) {
  if (!records || !raw || count <= 0) return;
  auto first = [&](int32_t x, int32_t y) -> uint8_t& { return raw[2 * (static_cast<int64_t>(y) * width + x)]; };
  for (int32_t i = 0; i < count; ++i) {
    const DefectPixel& d = records[i];
    if (!d.usable) continue;
    if (d.x < 1 || d.x >= width - 1 || d.y < 1 || d.y >= height - 1) continue;
    if (d.x & 1) {
      first(d.x, d.y) = static_cast<uint8_t>((first(d.x, d.y - 1) + first(d.x, d.y + 1)) >> 1);
    } else {
      first(d.x, d.y) = static_cast<uint8_t>(
          (first(d.x, d.y - 1) + first(d.x, d.y + 1) + first(d.x - 1, d.y) + first(d.x + 1, d.y)) >> 2);
    }
  }
}

namespace {
// Success means a positive width and height, which keeps the area that both means divide by from
// being zero.
bool ClipRect(int32_t width, int32_t height, const RECT& in, RECT& r) {
  r.left = std::max(in.left, 0);
  r.top = std::max(in.top, 0);
  r.right = std::min(in.right, width - 1);
  r.bottom = std::min(in.bottom, height - 1);
  return r.right > r.left && r.bottom > r.top;
}
}  // namespace

int32_t YuvRectangleMean(int32_t width, int32_t height, const RECT& rect, const uint8_t* frame,
                         const int32_t* yuvTable) {
  RECT r;
  if (!frame || !yuvTable || !ClipRect(width, height, rect, r)) return -1;
  int64_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // The rectangle counts rows from the top of the image while the frame stores the bottom row
    // first, so y = 0 reads memory row height - 1.
    const int64_t row = height - 1 - y;
    const uint8_t* p = frame + 2 * (row * width) + 1;
    // The table is indexed by the second byte of each pixel, so it needs an entry for every byte
    // value.
    for (int32_t x = r.left; x < r.right; ++x) sum += yuvTable[p[2 * x]];
  }
  const int64_t area = static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
  return static_cast<int32_t>(std::clamp<int64_t>(sum / area, 0, 255));
}

int32_t GreyRectangleMean(int32_t width, int32_t height, const RECT& rect, const uint8_t* frame) {
  RECT r;
  if (!frame || !ClipRect(width, height, rect, r)) return -1;
  int64_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = frame + static_cast<int64_t>(height - 1 - y) * width;
    for (int32_t x = r.left; x < r.right; ++x) sum += p[x];
  }
  const int64_t area = static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
  // The mean is scaled by 3/2 before the division to keep precision, then capped: a plain mean of
  // 100 returns 150, and 200 would give 300 and returns 255.
  return static_cast<int32_t>(std::min<int64_t>((3 * sum / 2) / area, 255));
}
