#pragma once
// Neighbourhood operations of the pixel engine: the FilterKernel record, the
// built-in kernels and the weighted-average convolution of a PackedDib.
//
// A kernel is a grid of `width` x `height` positions with an anchor at
// (xOffset, yOffset) counted from the top-left; only the listed cells take
// part. The cell of grid column c and row r (row 0 at the top) is stored as
// dx = c - xOffset, dy = yOffset - r, so dy grows upwards in the picture: in
// the bottom-up rows of a PackedDib the cell (dx, dy) of pixel (i, j) is pixel
// (i + dx, j + dy).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

struct FilterKernel {
  int32_t width = 0;
  int32_t height = 0;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  int32_t count = 0;  // number of cells
  int32_t boost = 0;  // added to every convolution result before clamping
  POINT* cells = nullptr;     // `count` cells (dx, dy), owned
  char16_t* name = nullptr;   // zero-terminated, owned
  int32_t* values = nullptr;  // `count` weights, owned; value k belongs to cell k
};

// A new kernel with room for `count` cells and weights (zeroed, for the caller
// to fill) and a copy of `name`; null when it cannot be allocated or `count`
// is negative. Release with FreeFilterKernel.
FilterKernel* CreateFilterKernel(int32_t width, int32_t height, int32_t xOffset, int32_t yOffset, int32_t count,
                                 int32_t boost, std::u16string_view name);
// A deep copy; null for a null kernel or when memory runs out.
FilterKernel* CloneFilterKernel(const FilterKernel* kernel);
// Releases a kernel made by CreateFilterKernel or CloneFilterKernel; null is
// ignored. Never pass a built-in kernel.
void FreeFilterKernel(FilterKernel* kernel);

struct FilterKernelDeleter {
  void operator()(FilterKernel* kernel) const { FreeFilterKernel(kernel); }
};
using FilterKernelPtr = std::unique_ptr<FilterKernel, FilterKernelDeleter>;
using FilterKernelList = std::vector<FilterKernelPtr>;

// Number of built-in kernels reachable by index (0..44).
inline constexpr int kBuiltinKernelCount = 45;
// The static built-in kernel of that index; null outside 0..44.
const FilterKernel* GetBuiltinKernel(int index);
// Any built-in kernel by its exact name, the three gauss kernels that have no
// index included ("gauss 3x3", "gauss 5x5", "gauss 7x7"); null when unknown.
const FilterKernel* FindBuiltinKernel(std::u16string_view name);

// Convolves an 8- or 24-bit image in place with the kernel, `passes` times.
// Every pixel whose whole kernel grid lies inside the picture gets the
// weighted sum of its cells (each channel on its own), divided by the sum of
// the weights when that is not 0 (truncating toward zero), blended with the
// pixel's own value when strength is not 10 (p + strength * (v - p) / 10),
// plus the kernel's boost, clamped to 0..255. Other pixels and the row fill
// bytes keep their values. Returns 1 when done (other depths: unchanged),
// 0 for a null image or kernel or when memory runs out (image unchanged).
int DibConvolve(PackedDib* image, const FilterKernel* kernel, int passes, int strength);
