#pragma once
// The user's kernel lists of the Kernel page and their files, morkernel.dat
// (morphological kernels) and conkernel.dat (convolution kernels), both in
// the user's application-data folder.
//
// File layout, integers little-endian: int32 marker -1 (names in UTF-16),
// int32 kernel count, then one record per kernel: int32 width, height,
// x offset, y offset, cell count n, boost; n cells of int32 dx, dy; int32
// name length L; L UTF-16 units of name (no terminator); n int32 weights.
// The older form has no marker (the file starts with the count) and L bytes
// of 8-bit name. Files are always written in the marked form.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/process/engine/filter_kernel.h"

inline constexpr const char* kMorphologyKernelFile = "morkernel.dat";
inline constexpr const char* kConvolutionKernelFile = "conkernel.dat";

// Kernels are stored on a grid of at most this many columns and rows.
inline constexpr int32_t kMaxKernelGrid = 9;

struct KernelLists {
  FilterKernelList morphological;  // kept in morkernel.dat
  FilterKernelList convolution;    // kept in conkernel.dat
};

// Folder of both kernel files: <data home>/<company>/<application>, created
// when missing; the executable's folder when that folder cannot be made.
std::filesystem::path KernelFolder(const std::string& company, const std::string& application);

// Bytes of a kernel record / of a whole file in the marked form.
size_t KernelRecordSize(const FilterKernel& kernel);
std::vector<uint8_t> EncodeKernelFile(const FilterKernelList& kernels);

// Reads a kernel file of either form. Every record is checked before it is
// taken: a grid of 1..9 columns and rows, the anchor on the grid, at most one
// cell per grid position's worth of cells, every cell on the grid, name and
// weights inside the data. On damage the result is false, `error` says where,
// and `out` holds the kernels read before the damaged record. A negative
// count reads no kernel.
bool DecodeKernelFile(const uint8_t* data, size_t size, FilterKernelList* out, std::string* error = nullptr);

enum class KernelFileResult { Read, Missing, Damaged };
KernelFileResult ReadKernelFile(const std::filesystem::path& path, FilterKernelList* out, std::string* error = nullptr);
// Writes through a temporary file renamed over the old one; false with a
// reason when the file cannot be written (the old file then stays).
bool WriteKernelFile(const std::filesystem::path& path, const FilterKernelList& kernels,
                     std::string* error = nullptr);

// Appends clones of the default kernels to both lists.
void LoadDefaultKernels(KernelLists* lists);

// Fills both (empty) lists. Each list comes from its own file; a file that is
// absent gives the default list, a damaged one the kernels before the damage
// (with a message in `errors`). `firstOpen` (the "FirstOpen" setting absent
// or not 0) seeds the files: the default lists are written to the files that
// are absent, never over an existing file. Returns true when the first-use
// seeding is complete, so the caller may record that it is done.
bool LoadKernelFiles(KernelLists* lists, const std::filesystem::path& folder, bool firstOpen,
                     std::vector<std::string>* errors = nullptr);

// Writes both lists, each file on its own; a failure of one does not keep
// the other from being written. True when both were written; one message per
// failing file in `errors`.
bool SaveKernelFiles(const KernelLists& lists, const std::filesystem::path& folder,
                     std::vector<std::string>* errors = nullptr);
