/*
 * Connects stored filter settings, the filter routines and the undo history, and converts kernels
 * to and from an editable grid of texts. The kSpecs table drives loading, clamping and saving of
 * the filter values. FilterSheetRun::Apply hands the picture to RunFilterPage, which clamps a copy
 * of the values and picks the routine, and then asks the host to record the result as a step.
 * GridFromKernel and KernelFromGrid mirror each other around the anchor, with CheckKernelGrid
 * guarding the way back. Kernel lookup, insertion and sorting share CompareNoCase, so they agree
 * on order.
 */
#include "app/process/dialogs/filter_sheet_logic.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/enhance_filters.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/morphology.h"
#include "platform/win/utf16.h"

namespace {

constexpr const char* kShared = "Share_Data";
constexpr const char* kEnhance = "Enhance_Page";
constexpr const char* kEdge = "Edge_Page";
constexpr const char* kMorph = "Morphological_Page";
constexpr const char* kKernel = "Kernel_Page";

// One table of every stored value: where it lives, its default, its range.
struct ValueSpec {
  const char* subkey;
  const char* name;
  // A pointer to member lets one loop reach every field, so a new setting needs only a field and a
  // row in kSpecs.
  int FilterValues::*field;
  int page;  // -1 shared
  int lo, hi;
};

// The ranges still include the choices that no routine computes; ClampFilterValues replaces those
// separately. The kernel indexes have no real upper limit here because the list lengths are
// unknown; RunFilterPage checks them against the list.
const ValueSpec kSpecs[] = {
    {kShared, "Passes", &FilterValues::passes, -1, 1, 10},
    {kShared, "Strength", &FilterValues::strength, -1, 1, 10},
    {kEnhance, "FilterType", &FilterValues::enhanceType, kFilterPageEnhance, 0, 8},
    {kEnhance, "StructType", &FilterValues::enhanceStruct, kFilterPageEnhance, 0, 2},
    {kEnhance, "WindowSize", &FilterValues::windowSize, kFilterPageEnhance, 1, 256},
    {kEnhance, "MedianRank", &FilterValues::medianRank, kFilterPageEnhance, 1, 100},
    {kEnhance, "LocalEqualizeOrNot", &FilterValues::localEqualize, kFilterPageEnhance, 0, 1},
    {kEnhance, "LocalEqualizeSelection", &FilterValues::equalizeChoice, kFilterPageEnhance, 0, 3},
    {kEdge, "FilterType", &FilterValues::edgeType, kFilterPageEdge, 0, 6},
    {kEdge, "StructType", &FilterValues::edgeStruct, kFilterPageEdge, 0, 2},
    {kMorph, "FilterType", &FilterValues::morphType, kFilterPageMorph, 0, 9},
    {kMorph, "StructTypeOne", &FilterValues::morphElement, kFilterPageMorph, 0, 6},
    {kMorph, "StructTypeTwo", &FilterValues::morphSize, kFilterPageMorph, 0, 2},
    {kMorph, "Threshold", &FilterValues::threshold, kFilterPageMorph, 1, 100},
    {kKernel, "FilterType", &FilterValues::kernelMode, kFilterPageKernel, 0, 1},
    {kKernel, "KerFilterType", &FilterValues::kernelOperation, kFilterPageKernel, 0, 3},
    {kKernel, "ConvoluteStruct", &FilterValues::convolutionIndex, kFilterPageKernel, 0, INT_MAX},
    {kKernel, "MorphologicalStruct", &FilterValues::morphologyIndex, kFilterPageKernel, 0, INT_MAX},
};

// Works on single UTF-16 units and follows the C locale, so surrogate pairs pass through as two
// separate units.
char16_t Lower(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is a prefix of the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A kernel without a name counts as having an empty one, which keeps the comparisons free of null
// checks.
std::u16string NameOf(const FilterKernel& k) { return k.name ? std::u16string(k.name) : std::u16string(); }

bool OneOfRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

const char* FilterPageLabelKey(int page) {
  static const char* const keys[] = {"ids_pddll_enhancement", "ids_pddll_edge", "ids_pddll_morphologic",
                                     "ids_pddll_kernel"};
  return OneOfRange(page, 0, 3) ? keys[page] : nullptr;
}

const char* FilterPageTitleKey(int page) {
  static const char* const keys[] = {"ids_pddll_filter_enhance", "ids_pddll_filter_edge", "ids_pddll_filter_morp",
                                     "ids_pddll_filter_kern"};
  return OneOfRange(page, 0, 3) ? keys[page] : nullptr;
}

void ClampFilterValues(FilterValues* v) {
  // Clamping has to come before the replacements below: a stored morphType of 12 becomes 9, which
  // is kMorphWatershed, and then 0. In the other order it would stay at 9.
  for (const ValueSpec& s : kSpecs) v->*s.field = std::clamp(v->*s.field, s.lo, s.hi);
  if (v->enhanceType == kEnhanceFlatten) v->enhanceType = 0;
  if (v->edgeType == kEdgeVariance) v->edgeType = 0;
  if (v->morphType == kMorphWatershed) v->morphType = 0;
}

FilterValues LoadFilterValues() {
  FilterValues v;
  // The initialisers in FilterValues serve as the defaults: each field's initial value is passed
  // along as the last argument.
  for (const ValueSpec& s : kSpecs) ReadPddllSetting(s.subkey, s.name, &(v.*s.field), v.*s.field);
  ClampFilterValues(&v);
  return v;
}

void SaveFilterValues(int page, const FilterValues& values) {
  FilterValues v = values;
  ClampFilterValues(&v);
  for (const ValueSpec& s : kSpecs)
    if (s.page == -1 || s.page == page) WritePddllSetting(s.subkey, s.name, v.*s.field);
}

int ReadCurrentFilterPage() { return ReadPddllClamped(kShared, "CurrentPage", 0, 0, kFilterPageCount - 1); }
void WriteCurrentFilterPage(int page) { WritePddllSetting(kShared, "CurrentPage", page); }

bool IsFilterChoiceOffered(int page, int choice, int bitCount) {
  switch (page) {
    case kFilterPageEnhance: return OneOfRange(choice, 0, 8) && choice != kEnhanceFlatten;
    case kFilterPageEdge: return OneOfRange(choice, 0, 6) && choice != kEdgeVariance;
    case kFilterPageMorph:
      // The range ends at 8, which leaves out kMorphWatershed (9). Choices 6 to 8 then depend on
      // the bit depth.
      if (!OneOfRange(choice, 0, 8)) return false;
      return choice < 6 || bitCount == 8;
    case kFilterPageKernel: return OneOfRange(choice, 0, 1);
    default: return false;
  }
}

int FilterBitCount(const PackedDib* image) {
  if (!image) return 0;
  // A header size of 12 marks a BITMAPCOREHEADER, whose bit count is the sixth 16-bit word, at
  // byte offset 10.
  if (image->biSize == 12) return reinterpret_cast<const uint16_t*>(image)[5];
  return image->biBitCount;
}

int RunFilterPage(int page, PackedDib* image, const FilterValues& values, const KernelLists* kernels) {
  const int bits = FilterBitCount(image);
  // A null picture has bit count 0 and is refused here too.
  if (bits != 8 && bits != 24) return 0;
  FilterValues v = values;
  ClampFilterValues(&v);
  switch (page) {
    case kFilterPageEnhance:
      return DibEnhanceFilter(image, v.enhanceStruct, v.passes, v.strength, v.windowSize, v.medianRank,
                              v.enhanceType, v.localEqualize, v.equalizeChoice);
    case kFilterPageEdge: return DibEdgeFilter(image, v.edgeStruct, v.passes, v.strength, v.edgeType);
    case kFilterPageMorph:
      // Clamping has already replaced choices that are never offered, but it knows nothing of the
      // depth: morphType 7 on a 24-bit picture is stopped here.
      if (!IsFilterChoiceOffered(kFilterPageMorph, v.morphType, bits)) return 0;
      return DibMorphology(image, bits, v.passes, v.strength, v.morphElement, v.morphSize, v.morphType,
                           v.threshold);
    case kFilterPageKernel: {
      if (!kernels) return 0;
      const FilterKernelList& list = v.kernelMode == 1 ? kernels->morphological : kernels->convolution;
      const int index = v.kernelMode == 1 ? v.morphologyIndex : v.convolutionIndex;
      // The index comes from the store and the list may have become shorter since, so both the
      // bound and the entry itself are checked. The kernel stays owned by the list.
      if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)]) return 0;
      const FilterKernel* k = list[size_t(index)].get();
      if (v.kernelMode == 1) return DibKernelMorphology(image, bits, v.kernelOperation, k, v.passes);
      return DibConvolve(image, k, v.passes, v.strength);
    }
    default: return 0;
  }
}

int FilterSheetRun::Apply(int page, const FilterValues& values, const KernelLists* kernels,
                          const std::string& label) {
  // The slot is read anew on each call, so a picture the host has put there in the meantime is the
  // one filtered.
  if (!slot_ || !*slot_) return 0;
  if (!RunFilterPage(page, *slot_, values, kernels)) return 0;
  // A host without commitStep is treated like one whose commit failed. On this path steps_ and
  // changed_ keep their values, so OK will try again.
  if (!host_.commitStep || !host_.commitStep(host_.owner, label.c_str(), *slot_)) {
    // A result the history could not keep could never be undone: the
    // picture goes back to the last recorded state.
    if (host_.restoreImage) host_.restoreImage(host_.owner);
    if (host_.refresh) host_.refresh(host_.owner);
    return 0;
  }
  if (host_.refresh) host_.refresh(host_.owner);
  ++steps_;
  changed_ = false;
  return 1;
}

int FilterSheetRun::ApplyOnOk(int page, const FilterValues& values, const KernelLists* kernels,
                              const std::string& label) {
  if (!changed_) return 0;
  return Apply(page, values, kernels, label);
}

bool FilterSheetRun::Undo() {
  if (steps_ <= 0 || !host_.undoStep) return false;
  host_.undoStep(host_.owner);
  --steps_;
  // The picture no longer shows the current values, so OK has to apply them again.
  changed_ = true;
  if (host_.refresh) host_.refresh(host_.owner);
  return true;
}

// ------------------------------------------------------------ sample drag

void DragSampleOffset(int* offsetX, int* offsetY, int dx, int dy, int controlW, int controlH, int imageW,
                      int imageH) {
  // The offset moves against the mouse. With a control of 100 and an image of 250 the largest
  // offset is 150: offset 140 and travel -30 give 170, which is pulled back to 150.
  auto axis = [](int* offset, int travel, int control, int image) {
    if (control >= image || travel == 0) return;
    int o = *offset - travel;
    if (o < 0) o = 0;
    if (o + control > image) o = image - control;
    *offset = o;
  };
  axis(offsetX, dx, controlW, imageW);
  axis(offsetY, dy, controlH, imageH);
}

// ------------------------------------------------------------ kernel editor

int ReadCellInteger(const std::string& text) {
  // Reading stops at the first character that does not fit, so "  -12x" gives -12 and a lone "-"
  // gives 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    // Capping after every digit keeps v from overflowing however long the text is; results stay
    // within -INT_MAX..INT_MAX.
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(negative ? -v : v);
}

void KernelGrid::Fill(int value) {
  // Negative sizes count as 0, since converting them to size_t would ask for a huge grid.
  cells.assign(size_t(std::max(0, width)) * size_t(std::max(0, height)), std::to_string(value));
}

KernelGrid GridFromKernel(const FilterKernel& kernel, bool morphological) {
  KernelGrid g;
  g.name = NameOf(kernel);
  g.width = std::clamp(kernel.width, 1, kMaxKernelGrid);
  g.height = std::clamp(kernel.height, 1, kMaxKernelGrid);
  g.xOffset = std::clamp(kernel.xOffset, 0, g.width - 1);
  g.yOffset = std::clamp(kernel.yOffset, 0, g.height - 1);
  g.boost = kernel.boost;
  // Fill takes the cell count from width and height, so it must follow their clamping and precede
  // the writes below.
  g.Fill(0);
  for (int i = 0; i < kernel.count; ++i) {
    // Kernel cells are relative to the anchor with y pointing up, while grid rows run down. In a 3
    // x 3 grid anchored at (1, 1), cell (-1, 1) lands in column 0, row 0.
    const int c = kernel.cells[i].x + g.xOffset, r = g.yOffset - kernel.cells[i].y;
    if (c < 0 || c >= g.width || r < 0 || r >= g.height) continue;
    const int w = kernel.values ? kernel.values[i] : 0;
    // In the grid 0 means no cell, so a morphological cell of weight 0 must be shown as 1 or it
    // would vanish when stored again.
    g.cells[size_t(r) * size_t(g.width) + size_t(c)] = std::to_string(morphological && w == 0 ? 1 : w);
  }
  return g;
}

// The first failure in this order is the one reported, and a boost outside -255..255 also gives
// BadOffset. Ok guarantees that cells matches width x height, which KernelFromGrid relies on for
// its indexing.
KernelStoreCheck CheckKernelGrid(const KernelGrid& g) {
  if (g.name.empty()) return KernelStoreCheck::NoName;
  if (g.width < 1 || g.height < 1 || g.width > kMaxKernelGrid || g.height > kMaxKernelGrid ||
      g.cells.size() != size_t(g.width) * size_t(g.height))
    return KernelStoreCheck::NoSize;
  if (g.xOffset < 0 || g.xOffset >= g.width || g.yOffset < 0 || g.yOffset >= g.height || g.boost < -255 ||
      g.boost > 255)
    return KernelStoreCheck::BadOffset;
  for (const std::string& c : g.cells)
    if (ReadCellInteger(c) != 0) return KernelStoreCheck::Ok;
  return KernelStoreCheck::NoValue;
}

FilterKernelPtr KernelFromGrid(const KernelGrid& g, bool morphological) {
  if (CheckKernelGrid(g) != KernelStoreCheck::Ok) return nullptr;
  int count = 0;
  // This count sizes the kernel, so it must use the same non-zero test as the filling loop below;
  // otherwise n could run past the arrays.
  for (const std::string& c : g.cells) count += ReadCellInteger(c) != 0;
  FilterKernelPtr k(CreateFilterKernel(g.width, g.height, g.xOffset, g.yOffset, count, g.boost, g.name));
  if (!k) return nullptr;
  int n = 0;
  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c) {
      const int w = ReadCellInteger(g.cells[size_t(r) * size_t(g.width) + size_t(c)]);
      if (w == 0) continue;
      // The inverse of the mapping in GridFromKernel: column 0, row 0 with anchor (1, 1) becomes
      // (-1, 1).
      k->cells[n] = POINT{c - g.xOffset, g.yOffset - r};
      // Morphological cells carry no weight; 1 is how the grid shows them.
      k->values[n] = morphological && w == 1 ? 0 : w;
      ++n;
    }
  return k;
}

int FindKernelByName(const FilterKernelList& list, const std::u16string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] && CompareNoCase(NameOf(*list[i]), name) == 0) return int(i);
  return -1;
}

int SortedKernelPosition(const FilterKernelList& list, const std::u16string& name) {
  // Using <= 0 places a name after its equals: "mid" goes to position 2 in a list of "Alpha" and
  // "Mid". The walk ends at the first null entry, which suits the order SortKernelList makes.
  int i = 0;
  while (size_t(i) < list.size() && list[size_t(i)] && CompareNoCase(NameOf(*list[size_t(i)]), name) <= 0) ++i;
  return i;
}

void SortKernelList(FilterKernelList* list) {
  std::stable_sort(list->begin(), list->end(), [](const FilterKernelPtr& a, const FilterKernelPtr& b) {
    // Null entries go last and compare equal to each other, which keeps the ordering valid for the
    // sort. Sorting moves entries, so an index taken earlier may name another kernel afterwards.
    if (!a || !b) return bool(a) && !b;
    return CompareNoCase(NameOf(*a), NameOf(*b)) < 0;
  });
}

std::string KernelNameUtf8(const FilterKernel& kernel) { return Utf8FromWide(NameOf(kernel)); }
