#pragma once
// What the filter sheet decides without a window: the values of its four
// pages as the pddll store keeps them (one default for each, clamped into
// its range when read), which choices a page offers, the filter each page
// runs, and the sheet's own count of recorded steps with the rule that OK
// records a step only when something changed since the last Apply.
#include <cstdint>
#include <string>
#include <vector>

#include "app/process/dialogs/preview_protocols.h"
#include "app/process/engine/kernel_files.h"
#include "platform/win/dib.h"

enum FilterPage : int { kFilterPageEnhance = 0, kFilterPageEdge = 1, kFilterPageMorph = 2, kFilterPageKernel = 3 };
inline constexpr int kFilterPageCount = 4;

// Undo-step label key and tab title key of a page (null outside 0..3).
const char* FilterPageLabelKey(int page);
const char* FilterPageTitleKey(int page);

// Choice numbers that no routine computes: offered disabled, never run.
inline constexpr int kEnhanceFlatten = 6;
inline constexpr int kEdgeVariance = 4;
inline constexpr int kMorphWatershed = 9;

struct FilterValues {
  // Shared by every page ("Share_Data").
  int passes = 1;    // 1..10
  int strength = 10;  // 1..10, tenths
  // "Enhance_Page".
  int enhanceType = 0;      // 0..8
  int enhanceStruct = 0;    // 0..2
  int windowSize = 56;      // 1..256
  int medianRank = 50;      // 1..100
  int localEqualize = 0;    // 0 whole picture, 1 blocks
  int equalizeChoice = 0;   // 0 linear, 1 exp, 2 log, 3 best fit
  // "Edge_Page".
  int edgeType = 0;    // 0..6
  int edgeStruct = 0;  // 0..2
  // "Morphological_Page".
  int morphType = 0;       // 0..9
  int morphElement = 0;    // StructTypeOne 0..6
  int morphSize = 0;       // StructTypeTwo 0..2
  int threshold = 50;      // 1..100
  // "Kernel_Page".
  int kernelMode = 0;        // 0 convolution, 1 morphological
  int kernelOperation = 0;   // 0 erode, 1 dilate, 2 open, 3 close
  int convolutionIndex = 0;  // selected kernel of each list
  int morphologyIndex = 0;
};

// Every value from the store, with the defaults above and pulled into its
// range; a stored choice the page does not offer reads as the first one.
FilterValues LoadFilterValues();
// Pulls every value into its range (a value that failed a field's check
// never reaches a filter as it was typed).
void ClampFilterValues(FilterValues* values);
// Writes the shared values and those of one page.
void SaveFilterValues(int page, const FilterValues& values);
// The page that was active last (0 when none is stored).
int ReadCurrentFilterPage();
void WriteCurrentFilterPage(int page);

// Whether a page offers a choice for a picture of that depth: Flatten,
// Variance and Watershed never; Gradient, Distance, Thinning only on 8-bit.
bool IsFilterChoiceOffered(int page, int choice, int bitCount);

// Bit count from either header kind.
int FilterBitCount(const PackedDib* image);

// Runs the page's filter on the picture with the values; 1 when it ran.
// Only 8- and 24-bit pictures are filtered. The Kernel page refuses an
// empty list or an index that does not name a kernel of it.
int RunFilterPage(int page, PackedDib* image, const FilterValues& values, const KernelLists* kernels);

// The sheet's apply protocol over the view's picture.
class FilterSheetRun {
 public:
  FilterSheetRun(PackedDib** slot, const PreviewHost& host) : slot_(slot), host_(host) {}
  // Runs the page's filter on the whole picture; on success repaints,
  // records one step under `label` and counts it. 1 when recorded.
  int Apply(int page, const FilterValues& values, const KernelLists* kernels, const std::string& label);
  // OK: applies only when a value changed since the last Apply (or nothing
  // was applied yet); 1 when it recorded a step.
  int ApplyOnOk(int page, const FilterValues& values, const KernelLists* kernels, const std::string& label);
  // Takes back the last step this sheet recorded; false when none is left.
  bool Undo();
  // A value or the page changed: the next OK applies again.
  void MarkChanged() { changed_ = true; }
  bool Changed() const { return changed_; }
  int Steps() const { return steps_; }
  // What the Filter command returns: whether steps of this sheet remain.
  int Result() const { return steps_ > 0 ? 1 : 0; }

 private:
  PackedDib** slot_;
  PreviewHost host_;
  int steps_ = 0;
  bool changed_ = true;
};

// ------------------------------------------------------------ kernel editor

// The sample's top-left corner after a drag of (dx, dy) screen pixels: the
// picture follows the mouse; each axis moves only when the control is
// smaller than the picture and stays inside it.
void DragSampleOffset(int* offsetX, int* offsetY, int dx, int dy, int controlW, int controlH, int imageW,
                      int imageH);

// The leading decimal integer of a cell's text (blanks skipped, optional
// sign); text without digits reads 0.
int ReadCellInteger(const std::string& text);

// The grid of the kernel editor: width x height texts, row by row from the
// top, the anchor at (xOffset, yOffset).
struct KernelGrid {
  std::u16string name;
  int width = 3, height = 3, xOffset = 1, yOffset = 1, boost = 0;
  std::vector<std::string> cells;  // width * height
  void Fill(int value);
};

// The grid of a stored kernel. A morphological kernel keeps its cells at
// weight 0 and shows them as 1; convolution weights show as they are.
KernelGrid GridFromKernel(const FilterKernel& kernel, bool morphological);

enum class KernelStoreCheck { Ok, NoName, NoSize, BadOffset, NoValue };
// What storing the grid would meet before anything is changed.
KernelStoreCheck CheckKernelGrid(const KernelGrid& grid);
// The kernel the grid describes (null when the check fails): non-zero cells
// from the top row down, left to right; in a morphological kernel a cell of
// 1 becomes weight 0.
FilterKernelPtr KernelFromGrid(const KernelGrid& grid, bool morphological);

// Index of the kernel whose name equals `name` ignoring case, or -1.
int FindKernelByName(const FilterKernelList& list, const std::u16string& name);
// Where a name goes in the list kept sorted by name ignoring case.
int SortedKernelPosition(const FilterKernelList& list, const std::u16string& name);
// Sorts a list by name ignoring case (the list box shows them so).
void SortKernelList(FilterKernelList* list);
std::string KernelNameUtf8(const FilterKernel& kernel);
