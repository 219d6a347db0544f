/*
 * Builds the built-in neighbourhood kernels from small text grids and creates, copies and frees
 * heap kernels of the same record type. Helper functions compose the grid strings, BuiltinSpecs
 * lists them in index order, and BuiltinTable parses each one into cells and weights the first
 * time a lookup needs the table. Lookups by index or name return pointers into that shared table,
 * which stay valid until the process ends and must not be freed. Kernels from CreateFilterKernel
 * and CloneFilterKernel own separate allocations and go back through FreeFilterKernel.
 */
#include "app/process/engine/filter_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

namespace {

// Rows of a grid from top to bottom separated by '/', positions by blanks:
// '.' no cell, 'x' a cell of weight 0, a number a cell of that weight.
struct BuiltinSpec {
  const char16_t* name;
  // Every row needs as many tokens as the first one, because the parser takes the width from the
  // first row and indexes the others with it.
  std::string grid;
  // Puts the anchor on the first cell instead of the middle one. The 2x2 square uses it, so its
  // cells are (0,0), (1,0), (0,-1) and (1,-1).
  bool anchorTopLeft = false;
  // Shifts results whose weights cancel out: "sculpt " has weights -1 and 1, so a flat area sums
  // to 0 and comes out as 128.
  int32_t boost = 0;
};

// A row of `cells` positions holding `token`, centred in `width` positions.
std::string CentredRow(int width, int cells, const std::string& token) {
  std::string row;
  // Width 7 with 3 cells gives pad 2, that is ". . x x x . .". If the difference were odd, the
  // spare blank position would fall on the right.
  const int pad = (width - cells) / 2;
  for (int c = 0; c < width; ++c) {
    if (!row.empty()) row += ' ';
    row += (c >= pad && c < pad + cells) ? token : ".";
  }
  return row;
}

// Rows of the given lengths, centred; `centre` replaces the middle cell's
// token when not empty.
std::string Shape(std::initializer_list<int> rows, const std::string& token, const std::string& centre = {}) {
  // The longest row sets the width, so `rows` must not be empty.
  const int width = *std::max_element(rows.begin(), rows.end());
  const int middle = int(rows.size()) / 2;
  std::string grid;
  int r = 0;
  for (int cells : rows) {
    std::string row = CentredRow(width, cells, token);
    // For rows {3, 5, 7, 7, 7, 5, 3} with "-1" and "37", row 3 is the middle and its position 3
    // becomes 37. The other 36 cells sum to -36, so the weights total 1.
    if (r == middle && !centre.empty()) {
      // The middle token of this row: position width / 2.
      std::istringstream in(row);
      std::string t, rebuilt;
      for (int c = 0; in >> t; ++c) {
        if (!rebuilt.empty()) rebuilt += ' ';
        rebuilt += (c == width / 2) ? centre : t;
      }
      row = rebuilt;
    }
    if (!grid.empty()) grid += " / ";
    grid += row;
    ++r;
  }
  return grid;
}

// A full square, with `centre` at row and column size / 2 when given. Size 7 with "-1" and "97"
// totals 97 - 48 = 49, and with "48" it totals 0.
std::string Square(int size, const std::string& token, const std::string& centre = {}) {
  std::string grid;
  for (int r = 0; r < size; ++r) {
    if (!grid.empty()) grid += " / ";
    for (int c = 0; c < size; ++c) {
      if (c) grid += ' ';
      grid += (r == size / 2 && c == size / 2 && !centre.empty()) ? centre : token;
    }
  }
  return grid;
}

// The separator goes only between rows, so results can be joined with " / " without producing an
// empty row.
std::string RepeatRows(int count, const std::string& row) {
  std::string grid;
  for (int r = 0; r < count; ++r) {
    if (!grid.empty()) grid += " / ";
    grid += row;
  }
  return grid;
}

// The position in this list is the kernel's index, so inserting or reordering entries changes what
// GetBuiltinKernel returns. The entries without an index must stay behind the first
// kBuiltinKernelCount.
std::vector<BuiltinSpec> BuiltinSpecs() {
  // A gap row adds no cells but still counts towards the height, which keeps the anchor of the
  // edge kernels on the middle row.
  const std::string row5neg = "-1 -1 -1 -1 -1", row5pos = "1 1 1 1 1", row5gap = ". . . . .";
  const std::string row7neg = "-1 -1 -1 -1 -1 -1 -1", row7pos = "1 1 1 1 1 1 1", row7gap = ". . . . . . .";
  return {
      {u"Circle 3x3", Square(3, "x")},
      {u"Circle 5x5", ". x x x . / x x x x x / x x x x x / x x x x x / . x x x ."},
      {u"Circle 7x7", Shape({3, 5, 7, 7, 7, 5, 3}, "x")},
      {u"Circle 11x11", Shape({5, 7, 9, 11, 11, 11, 11, 11, 9, 7, 5}, "x")},
      {u"Colomn 1x3", "x / x / x"},
      {u"Cross 3x3", ". x . / x x x / . x ."},
      {u"hipass 3x3", "-1 -1 -1 / -1 9 -1 / -1 -1 -1"},
      {u"hipass 5x5", ". -1 -1 -1 . / -1 -1 -1 -1 -1 / -1 -1 21 -1 -1 / -1 -1 -1 -1 -1 / . -1 -1 -1 ."},
      {u"hipass 7x7", Shape({3, 5, 7, 7, 7, 5, 3}, "-1", "37")},
      {u"higauss 5x5", ". -1 -1 -1 . / -1 . 2 . -1 / -1 2 5 2 -1 / -1 . 2 . -1 / . -1 -1 -1 ."},
      {u"higauss 7x7",
       ". . -1 -1 -1 . . / . -1 -1 . -1 -1 . / -1 -1 2 4 2 -1 -1 / -1 . 4 10 4 . -1 / -1 -1 2 4 2 -1 -1 / "
       ". -1 -1 . -1 -1 . / . . -1 -1 -1 . ."},
      {u"higauss 9x9",
       "-1 . -1 -3 -4 -3 -1 . -1 / . -2 -7 -8 -7 -8 -7 -2 . / -1 -7 -5 3 7 3 -5 -7 -1 / "
       "-3 -8 3 19 27 19 3 -8 -3 / -4 -7 7 27 42 27 7 -7 -4 / -3 -8 3 19 27 19 3 -8 -3 / "
       "-1 -7 -5 3 7 3 -5 -7 -1 / . -2 -7 -8 -7 -8 -7 -2 . / -1 . -1 -3 -4 -3 -1 . -1"},
      {u"horzedge 3x3", "-1 -2 -1 / . . . / 1 2 1"},
      {u"horzedge 5x5", RepeatRows(2, row5neg) + " / " + row5gap + " / " + RepeatRows(2, row5pos)},
      {u"horzedge 7x7", RepeatRows(3, row7neg) + " / " + row7gap + " / " + RepeatRows(3, row7pos)},
      {u"laplace 3x3", "-1 -1 -1 / -1 8 -1 / -1 -1 -1"},
      {u"laplace 5x5", ". -1 -1 -1 . / -1 . 1 . -1 / -1 1 8 1 -1 / -1 . 1 . -1 / . -1 -1 -1 ."},
      {u"laplace 7x7", Square(7, "-1", "48")},
      {u"lopass 3x3", "1 1 1 / 1 . 1 / 1 1 1"},
      {u"lopass 5x5", Square(5, "1")},
      {u"lopass 7x7", Square(7, "1")},
      {u"Ring 3x3", "x x x / x . x / x x x"},
      {u"Ring 5x5", ". x x x . / x x . x x / x . . . x / x x . x x / . x x x ."},
      {u"Ring 7x7",
       ". . x x x . . / . x x x x x . / x x . . . x x / x x . . . x x / x x . . . x x / . x x x x x . / "
       ". . x x x . ."},
      {u"Row 3x1", "x x x"},
      {u"Row 5x1", "x x x x x"},
      {u"Row 7x1", "x x x x x x x"},
      {u"sculpt ", "-1 . . / . . . / . . 1", false, 128},
      {u"Square 2x2", "x x / x x", true},
      {u"Square 3x3", Square(3, "x")},
      {u"Square 5x5", Square(5, "x")},
      {u"Square 7x7", Square(7, "x")},
      {u"tophat 3x3", "-1 -1 -1 / -1 8 -1 / -1 -1 -1"},
      {u"tophat 5x5", ". -1 -1 -1 . / -1 -1 3 -1 -1 / -1 3 4 3 -1 / -1 -1 3 -1 -1 / . -1 -1 -1 ."},
      {u"tophat 7x7",
       ". . -1 -1 -1 . . / . -1 -1 -1 -1 -1 . / -1 -1 3 3 3 -1 -1 / -1 -1 3 4 3 -1 -1 / -1 -1 3 3 3 -1 -1 / "
       ". -1 -1 -1 -1 -1 . / . . -1 -1 -1 . ."},
      {u"unsharp 3x3", "-1 -1 -1 / -1 17 -1 / -1 -1 -1"},
      {u"unsharp 5x5", Square(5, "-1", "49")},
      {u"unsharp 7x7", Square(7, "-1", "97")},
      {u"variance 3x3", "1 1 1 / 1 . 1 / 1 1 1"},
      {u"vertedge 3x3", "-1 . 1 / -2 . 2 / -1 . 1"},
      {u"vertedge 5x5", RepeatRows(5, "-1 -1 . 1 1")},
      {u"vertedge 7x7", RepeatRows(7, "-1 -1 -1 . 1 1 1")},
      {u"well 3x3", "1 1 1 / 1 -8 1 / 1 1 1"},
      {u"well 5x5", ". 1 1 1 . / 1 1 -3 1 1 / 1 -3 -4 -3 1 / 1 1 -3 1 1 / . 1 1 1 ."},
      {u"well 7x7",
       ". . 1 1 1 . . / . 1 1 1 1 1 . / 1 1 -3 -3 -3 1 1 / 1 1 -3 -4 -3 1 1 / 1 1 -3 -3 -3 1 1 / "
       ". 1 1 1 1 1 . / . . 1 1 1 . ."},
      // Used only by the enhance filters; no index.
      {u"gauss 3x3", "1 2 1 / 2 4 2 / 1 2 1"},
      {u"gauss 5x5", "1 1 2 1 1 / 1 2 4 2 1 / 2 4 8 4 2 / 1 2 4 2 1 / 1 1 2 1 1"},
      {u"gauss 7x7",
       "1 1 2 2 2 1 1 / 1 2 2 4 2 2 1 / 2 2 4 8 4 2 2 / 2 4 8 16 8 4 2 / 2 2 4 8 4 2 2 / 1 2 2 4 2 2 1 / "
       "1 1 2 2 2 1 1"},
  };
}

// The built-in kernels live for the whole process in one table built on first
// use; their arrays point into the table's own vectors.
struct BuiltinTable {
  struct Entry {
    std::vector<POINT> cells;
    std::vector<int32_t> values;
    std::u16string name;
    FilterKernel kernel;
  };
  std::vector<Entry> entries;

  BuiltinTable() {
    const std::vector<BuiltinSpec> specs = BuiltinSpecs();
    // Sized once, before any pointer is taken. Growing or moving the entries later could leave
    // kernel.name dangling, since a short string keeps its characters inside the string object
    // itself.
    entries.resize(specs.size());
    for (size_t k = 0; k < specs.size(); ++k) {
      Entry& e = entries[k];
      const BuiltinSpec& s = specs[k];
      std::vector<std::vector<std::string>> rows;
      std::istringstream grid(s.grid);
      std::string rowText;
      // Splits at '/' into rows; reading with >> then drops the blanks around each token.
      while (std::getline(grid, rowText, '/')) {
        std::istringstream in(rowText);
        std::vector<std::string> row;
        for (std::string t; in >> t;) row.push_back(t);
        rows.push_back(std::move(row));
      }
      const int height = int(rows.size());
      const int width = int(rows.front().size());
      // The middle position for odd sizes: width 7 gives 3, so dx runs from -3 to 3.
      const int xOffset = s.anchorTopLeft ? 0 : (width - 1) / 2;
      const int yOffset = s.anchorTopLeft ? 0 : (height - 1) / 2;
      for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
          const std::string& t = rows[r][c];
          if (t == ".") continue;
          // Row 0 is the top and dy grows upwards, hence yOffset - r: in a 3x3 grid the top left
          // cell is (-1, 1).
          e.cells.push_back(POINT{c - xOffset, yOffset - r});
          // Pushed together with the cell, so that value k always belongs to cell k.
          e.values.push_back(t == "x" ? 0 : std::stoi(t));
        }
      }
      e.name = s.name;
      e.kernel.width = width;
      e.kernel.height = height;
      e.kernel.xOffset = xOffset;
      e.kernel.yOffset = yOffset;
      e.kernel.count = int32_t(e.cells.size());
      e.kernel.boost = s.boost;
      // Taken only after the loops above, because push_back may move the arrays.
      e.kernel.cells = e.cells.data();
      e.kernel.values = e.values.data();
      e.kernel.name = e.name.data();
    }
  }
};

const BuiltinTable& Builtins() {
  // Constructed on the first call; the language makes concurrent first calls wait until the table
  // is complete.
  static const BuiltinTable table;
  return table;
}

}  // namespace

FilterKernel* CreateFilterKernel(int32_t width, int32_t height, int32_t xOffset, int32_t yOffset, int32_t count,
                                 int32_t boost, std::u16string_view name) {
  // Checked before the conversion to size_t, which would turn -1 into a huge element count.
  if (count < 0) return nullptr;
  // Zeroed memory stands in for the constructor and matches the record's defaults, which are all 0
  // or null. It also leaves unset pointers null, so a partly built kernel can be handed to
  // FreeFilterKernel.
  auto* k = static_cast<FilterKernel*>(std::calloc(1, sizeof(FilterKernel)));
  if (!k) return nullptr;
  const size_t n = size_t(count);
  // At least one element is requested, since calloc may return null for zero elements and that
  // would look like a failure.
  k->cells = static_cast<POINT*>(std::calloc(n ? n : 1, sizeof(POINT)));
  k->values = static_cast<int32_t*>(std::calloc(n ? n : 1, sizeof(int32_t)));
  // The extra zeroed element terminates the name.
  k->name = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
  if (!k->cells || !k->values || !k->name) {
    FreeFilterKernel(k);
    return nullptr;
  }
  if (!name.empty()) std::memcpy(k->name, name.data(), name.size() * sizeof(char16_t));
  k->width = width;
  k->height = height;
  k->xOffset = xOffset;
  k->yOffset = yOffset;
  k->count = count;
  k->boost = boost;
  return k;
}

// Also turns a built-in kernel into one the caller may change and free.
FilterKernel* CloneFilterKernel(const FilterKernel* kernel) {
  if (!kernel) return nullptr;
  // Read up to the terminating zero; a null name becomes an empty one.
  const std::u16string_view name = kernel->name ? std::u16string_view(kernel->name) : std::u16string_view();
  // A negative count is copied as 0, giving a kernel without cells.
  const int32_t count = kernel->count > 0 ? kernel->count : 0;
  FilterKernel* k = CreateFilterKernel(kernel->width, kernel->height, kernel->xOffset, kernel->yOffset, count,
                                       kernel->boost, name);
  if (!k) return nullptr;
  // With no cells the source arrays are not touched and may be null.
  if (count) {
    std::memcpy(k->cells, kernel->cells, size_t(count) * sizeof(POINT));
    std::memcpy(k->values, kernel->values, size_t(count) * sizeof(int32_t));
  }
  return k;
}

// Releases with free, so the arrays must come from the C allocator; those of a built-in kernel
// belong to the table's vectors and strings.
void FreeFilterKernel(FilterKernel* kernel) {
  if (!kernel) return;
  std::free(kernel->cells);
  std::free(kernel->values);
  std::free(kernel->name);
  std::free(kernel);
}

const FilterKernel* GetBuiltinKernel(int index) {
  // The bound is the constant, not the table size: the gauss entries at 45 to 47 exist but give
  // null here.
  if (index < 0 || index >= kBuiltinKernelCount) return nullptr;
  return &Builtins().entries[size_t(index)].kernel;
}

// Searches the whole table in order, entries without an index included. The comparison is exact,
// with case and blanks: "sculpt " is found only with its trailing blank.
const FilterKernel* FindBuiltinKernel(std::u16string_view name) {
  for (const auto& e : Builtins().entries)
    if (e.name == name) return &e.kernel;
  return nullptr;
}
