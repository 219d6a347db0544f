// The built-in kernel table and the kernel record's own operations.
#include <gtest/gtest.h>

#include <string>

#include "app/process/engine/filter_kernel.h"

namespace {

// Checks the built-in kernel table against expected figures and then the functions that create,
// copy and free a kernel record. The table tests fetch records by index or by name and hold them
// as plain const pointers, without freeing them. Records made by CreateFilterKernel or
// CloneFilterKernel go into a FilterKernelPtr instead. The geometry checks rest on one convention:
// a cell is an offset from the anchor, with x growing to the right and y growing upwards.
struct BuiltinCase {
  int index;  // -1: no index, found by name
  const char16_t* name;
  int cells;
  int width, height;
  int64_t sum;
};

// Adds up the weights of the first count entries; the 64-bit total cannot overflow on 32-bit
// weights. A kernel without cells gives 0.
int64_t SumOf(const FilterKernel* k) {
  int64_t s = 0;
  for (int i = 0; i < k->count; ++i) s += k->values[i];
  return s;
}

TEST(FilterKernelTable, NamesCellCountsSizesAndSums) {
  const BuiltinCase cases[] = {
      {0, u"Circle 3x3", 9, 3, 3, 0},       {1, u"Circle 5x5", 21, 5, 5, 0},     {2, u"Circle 7x7", 37, 7, 7, 0},
      {3, u"Circle 11x11", 97, 11, 11, 0},  {4, u"Colomn 1x3", 3, 1, 3, 0},      {5, u"Cross 3x3", 5, 3, 3, 0},
      {6, u"hipass 3x3", 9, 3, 3, 1},       {7, u"hipass 5x5", 21, 5, 5, 1},     {8, u"hipass 7x7", 37, 7, 7, 1},
      {9, u"higauss 5x5", 17, 5, 5, 1},     {10, u"higauss 7x7", 33, 7, 7, 10},  {11, u"higauss 9x9", 73, 9, 9, 50},
      {12, u"horzedge 3x3", 6, 3, 3, 0},    {13, u"horzedge 5x5", 20, 5, 5, 0},  {14, u"horzedge 7x7", 42, 7, 7, 0},
      {15, u"laplace 3x3", 9, 3, 3, 0},     {16, u"laplace 5x5", 17, 5, 5, 0},   {17, u"laplace 7x7", 49, 7, 7, 0},
      {18, u"lopass 3x3", 8, 3, 3, 8},      {19, u"lopass 5x5", 25, 5, 5, 25},   {20, u"lopass 7x7", 49, 7, 7, 49},
      {21, u"Ring 3x3", 8, 3, 3, 0},        {22, u"Ring 5x5", 16, 5, 5, 0},      {23, u"Ring 7x7", 28, 7, 7, 0},
      {24, u"Row 3x1", 3, 3, 1, 0},         {25, u"Row 5x1", 5, 5, 1, 0},        {26, u"Row 7x1", 7, 7, 1, 0},
      {27, u"sculpt ", 2, 3, 3, 0},         {28, u"Square 2x2", 4, 2, 2, 0},     {29, u"Square 3x3", 9, 3, 3, 0},
      {30, u"Square 5x5", 25, 5, 5, 0},     {31, u"Square 7x7", 49, 7, 7, 0},    {32, u"tophat 3x3", 9, 3, 3, 0},
      {33, u"tophat 5x5", 21, 5, 5, 0},     {34, u"tophat 7x7", 37, 7, 7, 0},    {35, u"unsharp 3x3", 9, 3, 3, 9},
      {36, u"unsharp 5x5", 25, 5, 5, 25},   {37, u"unsharp 7x7", 49, 7, 7, 49},  {38, u"variance 3x3", 8, 3, 3, 8},
      {39, u"vertedge 3x3", 6, 3, 3, 0},    {40, u"vertedge 5x5", 20, 5, 5, 0},  {41, u"vertedge 7x7", 42, 7, 7, 0},
      {42, u"well 3x3", 9, 3, 3, 0},        {43, u"well 5x5", 21, 5, 5, 0},      {44, u"well 7x7", 37, 7, 7, 0},
      {-1, u"gauss 3x3", 9, 3, 3, 16},      {-1, u"gauss 5x5", 25, 5, 5, 52},    {-1, u"gauss 7x7", 49, 7, 7, 140},
  };
  for (const auto& c : cases) {
    // The trace needs narrow text, so each char16_t is cut to one char; that loses nothing here
    // because the names in the table are plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    const FilterKernel* k = c.index >= 0 ? GetBuiltinKernel(c.index) : FindBuiltinKernel(c.name);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::u16string(k->name), c.name);
    EXPECT_EQ(k->count, c.cells);
    EXPECT_EQ(k->width, c.width);
    EXPECT_EQ(k->height, c.height);
    EXPECT_EQ(SumOf(k), c.sum);
    const bool topLeft = c.index == 28;
    // Odd sizes have their anchor in the middle: width 11 gives 5, and width 1 gives 0.
    EXPECT_EQ(k->xOffset, topLeft ? 0 : (c.width - 1) / 2);
    EXPECT_EQ(k->yOffset, topLeft ? 0 : (c.height - 1) / 2);
    EXPECT_EQ(k->boost, c.index == 27 ? 128 : 0);
    if (c.index >= 0) {
      // Compares addresses, not contents: the lookup by name must return the very record that the
      // index gives, so an earlier entry with the same name would fail here.
      EXPECT_EQ(FindBuiltinKernel(c.name), k);
    }
    // Every cell lies inside the grid.
    for (int i = 0; i < k->count; ++i) {
      // Adding the anchor turns an offset into a grid column, which must be 0 to width - 1.
      EXPECT_GE(k->cells[i].x + k->xOffset, 0);
      EXPECT_LT(k->cells[i].x + k->xOffset, k->width);
      // The row is subtracted because y grows upwards while rows count down from the top. In
      // "sculpt " the anchor is 1,1, so cell -1,1 lands in column 0, row 0 and cell 1,-1 in column
      // 2, row 2.
      EXPECT_GE(k->yOffset - k->cells[i].y, 0);
      EXPECT_LT(k->yOffset - k->cells[i].y, k->height);
    }
  }
  // Valid indexes run from 0 to 44, so these are the nearest values outside; the gauss kernels can
  // be reached only by name.
  EXPECT_EQ(GetBuiltinKernel(-1), nullptr);
  EXPECT_EQ(GetBuiltinKernel(45), nullptr);
  EXPECT_EQ(FindBuiltinKernel(u"sculpt"), nullptr);  // the trailing blank is part of the name
}

// dy grows upwards: the top row of "horzedge 3x3" (weights -1 -2 -1) has dy 1,
// and the top-left cell of "Square 2x2" is its anchor.
TEST(FilterKernelTable, CellGeometry) {
  const FilterKernel* h = FindBuiltinKernel(u"horzedge 3x3");
  ASSERT_NE(h, nullptr);
  // The comparison with x 0 adds one to the middle column's weight: -1 - 1 = -2 in the top row and
  // 1 + 1 = 2 below it.
  for (int i = 0; i < h->count; ++i) EXPECT_EQ(h->values[i], h->cells[i].y == 1 ? -1 - (h->cells[i].x == 0) : 1 + (h->cells[i].x == 0));
  const FilterKernel* s = GetBuiltinKernel(28);
  for (int i = 0; i < s->count; ++i) {
    EXPECT_TRUE(s->cells[i].x == 0 || s->cells[i].x == 1);
    EXPECT_TRUE(s->cells[i].y == 0 || s->cells[i].y == -1);
  }
  // The order of the two cells is checked too, since cells and values are parallel arrays matched
  // by index.
  const FilterKernel* sculpt = GetBuiltinKernel(27);
  ASSERT_EQ(sculpt->count, 2);
  EXPECT_EQ(sculpt->cells[0].x, -1);
  EXPECT_EQ(sculpt->cells[0].y, 1);
  EXPECT_EQ(sculpt->values[0], -1);
  EXPECT_EQ(sculpt->cells[1].x, 1);
  EXPECT_EQ(sculpt->cells[1].y, -1);
  EXPECT_EQ(sculpt->values[1], 1);
}

TEST(FilterKernelRecord, CreateCloneFree) {
  // Width 3, height 1, anchor 1,0, two cells and boost -5.
  FilterKernelPtr k(CreateFilterKernel(3, 1, 1, 0, 2, -5, u"two cells"));
  ASSERT_TRUE(k);
  EXPECT_EQ(std::u16string(k->name), u"two cells");
  EXPECT_EQ(k->cells[1].x, 0);  // zeroed for the caller to fill
  k->cells[0] = POINT{-1, 0};
  k->values[0] = 7;
  k->cells[1] = POINT{1, 0};
  k->values[1] = -7;
  FilterKernelPtr c(CloneFilterKernel(k.get()));
  ASSERT_TRUE(c);
  // The clone must have its own arrays; with shared ones, freeing either record would leave the
  // other with dangling pointers.
  EXPECT_NE(c->cells, k->cells);
  EXPECT_NE(c->name, k->name);
  EXPECT_EQ(c->boost, -5);
  EXPECT_EQ(c->cells[0].x, -1);
  EXPECT_EQ(c->values[1], -7);
  EXPECT_EQ(std::u16string(c->name), u"two cells");
  EXPECT_EQ(CloneFilterKernel(nullptr), nullptr);
  // A negative cell count yields no record, whereas a count of 0 further down is accepted and can
  // be cloned.
  EXPECT_EQ(CreateFilterKernel(1, 1, 0, 0, -1, 0, u"x"), nullptr);
  // There is nothing to assert: the call only has to return when given null.
  FreeFilterKernel(nullptr);
  FilterKernelPtr empty(CreateFilterKernel(1, 1, 0, 0, 0, 0, u""));
  ASSERT_TRUE(empty);
  FilterKernelPtr emptyClone(CloneFilterKernel(empty.get()));
  ASSERT_TRUE(emptyClone);
  EXPECT_EQ(emptyClone->count, 0);
  FilterKernelPtr builtinClone(CloneFilterKernel(GetBuiltinKernel(5)));
  EXPECT_EQ(std::u16string(builtinClone->name), u"Cross 3x3");
}

}  // namespace
