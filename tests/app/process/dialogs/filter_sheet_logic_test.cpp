/*
 * Exercises the logic behind a sheet of image filters without a window: stored settings, which
 * choices are offered, running a page's filter, the apply and undo steps, dragging a sample, and
 * editing kernels in a grid. Pictures are packed DIB blocks on the malloc heap, and results are
 * compared byte by byte through BytesOf. For the apply and undo tests, FakeView plays the view and
 * its history, and FilterSheetRun reaches it through the callbacks in PreviewHost. The fixture
 * opens a settings key named after the running test and closes it afterwards, so settings are read
 * and written between those two calls.
 */
#include "app/process/dialogs/filter_sheet_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/enhance_filters.h"
#include "app/process/engine/morphology.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the whole block, header included, so a comparison also notices a changed size or depth and
// not just changed pixels.
Bytes BytesOf(const PackedDib* d) {
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  return Bytes(p, p + DibBlockSize(d));
}

// The block comes from malloc because FakeView and the tests release pictures with std::free. The
// caller owns the result.
PackedDib* Copy(const Bytes& b) {
  auto* d = static_cast<PackedDib*>(std::malloc(b.size()));
  std::memcpy(d, b.data(), b.size());
  return d;
}

// Builds a picture with the same bytes on every call. At 8 bits the palette maps index i to grey
// i, so indices and grey levels agree. The caller frees it.
PackedDib* Picture(int bits) {
  PackedDib* d = CreateDib(24, 18, bits);
  if (bits == 8) {
    auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d) + d->biSize);
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  }
  // A row of 24 pixels takes 72 bytes at 24 bits and 24 bytes at 8 bits. Both are multiples of
  // four, so the loop below writes pixel bytes and no padding. Byte 7 of row 0 becomes 259 % 251 =
  // 8.
  const uint64_t stride = DibStride(24, bits);
  for (uint64_t y = 0; y < 18; ++y)
    for (uint64_t i = 0; i < stride; ++i) DibBits(d)[y * stride + i] = uint8_t((i * 37 + y * 11) % 251);
  return d;
}

// The view and its history as the sheet reaches them: a stack of states.
struct FakeView {
  // Owned here. The restore and undo callbacks free this block and store a new pointer, so code
  // under test must hold the address of this field and not a copy of the pointer.
  PackedDib* image = nullptr;
  std::vector<Bytes> states;  // states[0] the picture before the sheet
  // One label for each recorded step, so this stays one shorter than states once the starting
  // picture has been pushed.
  std::vector<std::string> labels;
  int refreshes = 0;
  bool refuseCommit = false;
  ~FakeView() { std::free(image); }
  // The lambdas capture nothing and find the view through owner, so the view must stay at its
  // address for as long as the host is used.
  PreviewHost Host() {
    PreviewHost h;
    h.owner = this;
    // Goes back to the latest recorded state, not to the first one: after one committed step it
    // gives the picture with that step applied.
    h.restoreImage = [](void* o) {
      auto* v = static_cast<FakeView*>(o);
      std::free(v->image);
      v->image = Copy(v->states.back());
      return 1;
    };
    h.refresh = [](void* o) { ++static_cast<FakeView*>(o)->refreshes; };
    // A refusal returns before either vector is touched, so states and labels stay in step with
    // each other.
    h.commitStep = [](void* o, const char* label, const void* image) {
      auto* v = static_cast<FakeView*>(o);
      if (v->refuseCommit) return 0;
      v->states.push_back(BytesOf(static_cast<const PackedDib*>(image)));
      v->labels.push_back(label);
      return 1;
    };
    // Needs at least two states, because the new last one is copied after the pop. FilterSheetRun
    // has to count its own steps and stop calling this when none are left.
    h.undoStep = [](void* o) {
      auto* v = static_cast<FakeView*>(o);
      v->states.pop_back();
      v->labels.pop_back();
      std::free(v->image);
      v->image = Copy(v->states.back());
    };
    return h;
  }
};

class FilterSheetLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from a closed key, whatever ran earlier in the same process.
    ClosePddllKey();
    // A key of its own for every test: nothing stored by another.
    ASSERT_EQ(OpenPddllKey("Nambrix", ::testing::UnitTest::GetInstance()->current_test_info()->name()), 1);
  }
  void TearDown() override { ClosePddllKey(); }
};

// Checks the values given when nothing is stored, then writes out-of-range numbers straight to the
// settings and looks at what loading makes of them. Strength 0 loads as 1 and 99 loads as 10, the
// nearest ends of its range.
TEST_F(FilterSheetLogicTest, ValuesHaveOneDefaultAndAreClampedWhenRead) {
  // With nothing stored, the fields and the filters see the same values.
  const FilterValues fresh = LoadFilterValues();
  EXPECT_EQ(fresh.strength, 10);
  EXPECT_EQ(fresh.windowSize, 56);
  EXPECT_EQ(fresh.passes, 1);
  EXPECT_EQ(fresh.medianRank, 50);
  EXPECT_EQ(fresh.threshold, 50);

  // A value outside its range (as a failed field check could leave it)
  // never reaches a filter as it was typed.
  struct Case {
    const char* subkey;
    const char* name;
    int stored;
    // A pointer to member lets one loop check a different field in each row.
    int FilterValues::*field;
    int expected;
  } cases[] = {
      {"Share_Data", "Strength", 0, &FilterValues::strength, 1},
      {"Share_Data", "Strength", 99, &FilterValues::strength, 10},
      {"Share_Data", "Passes", -3, &FilterValues::passes, 1},
      {"Enhance_Page", "WindowSize", 0, &FilterValues::windowSize, 1},
      {"Enhance_Page", "WindowSize", 5000, &FilterValues::windowSize, 256},
      {"Enhance_Page", "MedianRank", 150, &FilterValues::medianRank, 100},
      {"Enhance_Page", "StructType", 7, &FilterValues::enhanceStruct, 2},
      {"Morphological_Page", "Threshold", 0, &FilterValues::threshold, 1},
      {"Kernel_Page", "ConvoluteStruct", -1, &FilterValues::convolutionIndex, 0},
      // Choices no routine computes come up as the first choice.
      {"Enhance_Page", "FilterType", kEnhanceFlatten, &FilterValues::enhanceType, 0},
      {"Edge_Page", "FilterType", kEdgeVariance, &FilterValues::edgeType, 0},
      {"Morphological_Page", "FilterType", kMorphWatershed, &FilterValues::morphType, 0},
      {"Morphological_Page", "FilterType", 8, &FilterValues::morphType, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subkey) + "/" + c.name + " " + std::to_string(c.stored));
    // Rows share the test's key, so earlier writes remain stored. That does no harm: each row
    // reads just the field it wrote, and a later row with the same name overwrites the value.
    WritePddllSetting(c.subkey, c.name, c.stored);
    EXPECT_EQ(LoadFilterValues().*c.field, c.expected);
  }
}

// An Edge page save covers the shared passes and strength as well as the page's own type and
// structure. The window size of 77 is set in the same struct to show that it is left out, and 56
// is still the default on reading.
TEST_F(FilterSheetLogicTest, SavedValuesComeBackAndOnlyThePagesOwnAreWritten) {
  FilterValues v;
  v.passes = 3;
  v.strength = 4;
  v.edgeType = 5;
  v.edgeStruct = 2;
  v.windowSize = 77;
  SaveFilterValues(kFilterPageEdge, v);
  const FilterValues back = LoadFilterValues();
  EXPECT_EQ(back.passes, 3);
  EXPECT_EQ(back.strength, 4);
  EXPECT_EQ(back.edgeType, 5);
  EXPECT_EQ(back.edgeStruct, 2);
  EXPECT_EQ(back.windowSize, 56) << "the Enhance page's value was not the Edge page's to write";
  WriteCurrentFilterPage(3);
  EXPECT_EQ(ReadCurrentFilterPage(), 3);
  // A page number that does not exist leaves the remembered page as it was, so 3 is still read
  // back.
  WriteCurrentFilterPage(17);
  EXPECT_EQ(ReadCurrentFilterPage(), 3);
}

// Each row pairs a page and choice with a depth. The last row uses a page number that is none of
// the pages, which must be refused even for choice 0.
TEST_F(FilterSheetLogicTest, ChoicesOfferedByPageAndDepth) {
  struct Case {
    int page, choice, bits;
    bool offered;
  } cases[] = {
      {kFilterPageEnhance, 0, 24, true},  {kFilterPageEnhance, kEnhanceFlatten, 8, false},
      {kFilterPageEnhance, 8, 8, true},   {kFilterPageEnhance, 9, 8, false},
      {kFilterPageEdge, 3, 24, true},     {kFilterPageEdge, kEdgeVariance, 24, false},
      {kFilterPageMorph, 5, 24, true},    {kFilterPageMorph, 6, 24, false},
      {kFilterPageMorph, 7, 8, true},     {kFilterPageMorph, kMorphWatershed, 8, false},
      {kFilterPageKernel, 1, 24, true},   {7, 0, 24, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsFilterChoiceOffered(c.page, c.choice, c.bits), c.offered) << c.page << " " << c.choice;
}

// Runs each page through RunFilterPage and compares the result with a direct call of the engine
// routine on an identical picture. This catches a wrong routine as well as wrongly passed
// arguments.
TEST_F(FilterSheetLogicTest, EachPageRunsItsEngine) {
  KernelLists kernels;
  LoadDefaultKernels(&kernels);
  ASSERT_FALSE(kernels.convolution.empty());
  ASSERT_FALSE(kernels.morphological.empty());
  // Fields not set here keep the defaults of FilterValues. The literal arguments in the engine
  // calls below have to agree with them, so a changed default means changing those literals too.
  FilterValues v;
  v.enhanceType = 7;
  v.edgeType = 0;
  v.morphType = 1;
  v.morphElement = 3;
  v.kernelMode = 0;
  v.convolutionIndex = 1;
  struct Case {
    const char* name;
    int page;
    int bits;
    // A std::function and not a plain function pointer, because the convolution row captures
    // kernels by reference. The lists must therefore outlive the loop.
    std::function<int(PackedDib*)> engine;
    FilterValues values;
  } cases[] = {
      {"median", kFilterPageEnhance, 24, [](PackedDib* d) { return DibRankFilter(d, 3, 1, 50); }, v},
      {"sobel", kFilterPageEdge, 8, [](PackedDib* d) { return DibSobel(d); }, v},
      {"dilate cross", kFilterPageMorph, 8,
       [](PackedDib* d) { return DibMorphology(d, 8, 1, 10, 3, 0, 1, 50); }, v},
      {"convolution kernel", kFilterPageKernel, 24,
       [&](PackedDib* d) { return DibConvolve(d, kernels.convolution[1].get(), 1, 10); }, v},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackedDib* a = Picture(c.bits);
    // Both filters work in place, so the copy has to be taken before either one runs.
    PackedDib* b = Copy(BytesOf(a));
    EXPECT_EQ(RunFilterPage(c.page, a, c.values, &kernels), 1);
    EXPECT_EQ(c.engine(b), 1);
    EXPECT_EQ(BytesOf(a), BytesOf(b));
    std::free(a);
    std::free(b);
  }
  // The Kernel page refuses a stale index and an empty list, and nothing
  // is filtered on 1 bit.
  PackedDib* d = Picture(24);
  const Bytes before = BytesOf(d);
  FilterValues stale = v;
  // The size is one past the last valid index, the smallest index that no longer names a kernel.
  stale.convolutionIndex = int(kernels.convolution.size());
  EXPECT_EQ(RunFilterPage(kFilterPageKernel, d, stale, &kernels), 0);
  KernelLists empty;
  EXPECT_EQ(RunFilterPage(kFilterPageKernel, d, v, &empty), 0);
  EXPECT_EQ(RunFilterPage(kFilterPageKernel, d, v, nullptr), 0);
  // The three refusals above must also leave the picture untouched, not merely return 0.
  EXPECT_EQ(BytesOf(d), before);
  std::free(d);
  PackedDib* bit = CreateDib(16, 4, 1);
  EXPECT_EQ(RunFilterPage(kFilterPageEdge, bit, v, &kernels), 0);
  std::free(bit);
}

// Follows the steps recorded in the history through four sequences, each with a fresh view. The
// run is declared after the view in each block, so it is destroyed first and never outlives the
// image slot it points to.
TEST_F(FilterSheetLogicTest, ApplyUndoAndOkRecordTheRightSteps) {
  FilterValues v;
  v.edgeType = 0;
  const std::string label = "Edge";
  // Apply twice, Undo twice: the picture from before, and no more Undo.
  {
    FakeView view;
    view.image = Picture(24);
    // The starting picture has to be on the stack before the first step, since both restore and
    // undo copy from the last state.
    view.states.push_back(BytesOf(view.image));
    FilterSheetRun run(&view.image, view.Host());
    EXPECT_EQ(run.Apply(kFilterPageEdge, v, nullptr, label), 1);
    EXPECT_EQ(run.Apply(kFilterPageEdge, v, nullptr, label), 1);
    EXPECT_EQ(run.Steps(), 2);
    EXPECT_EQ(view.labels, (std::vector<std::string>{"Edge", "Edge"}));
    EXPECT_TRUE(run.Undo());
    EXPECT_TRUE(run.Undo());
    // The third Undo finds no step of this run. It must return false without calling the host,
    // which would otherwise pop the starting picture; the size check below confirms that it is
    // still there.
    EXPECT_FALSE(run.Undo());
    EXPECT_EQ(run.Steps(), 0);
    EXPECT_EQ(run.Result(), 0);
    EXPECT_EQ(BytesOf(view.image), view.states[0]);
    EXPECT_EQ(view.states.size(), 1u);
  }
  // Apply then OK without a change: one step, not two.
  {
    FakeView view;
    view.image = Picture(8);
    view.states.push_back(BytesOf(view.image));
    FilterSheetRun run(&view.image, view.Host());
    ASSERT_EQ(run.Apply(kFilterPageEdge, v, nullptr, label), 1);
    const Bytes applied = BytesOf(view.image);
    // The Apply just before already ran these settings, so OK does not filter the picture a second
    // time. Result is still 1 because that earlier step stands.
    EXPECT_EQ(run.ApplyOnOk(kFilterPageEdge, v, nullptr, label), 0);
    EXPECT_EQ(view.labels.size(), 1u);
    EXPECT_EQ(BytesOf(view.image), applied);
    EXPECT_EQ(run.Result(), 1);
    // A change after the Apply: OK applies once more.
    run.MarkChanged();
    EXPECT_EQ(run.ApplyOnOk(kFilterPageEdge, v, nullptr, label), 1);
    EXPECT_EQ(view.labels.size(), 2u);
  }
  // OK on a filter that refuses: nothing recorded, and the command says
  // the picture did not change.
  {
    FakeView view;
    view.image = Picture(24);
    view.states.push_back(BytesOf(view.image));
    FilterSheetRun run(&view.image, view.Host());
    FilterValues refused;
    refused.kernelMode = 0;
    KernelLists none;
    // The empty list makes the Kernel page refuse, so there is nothing to commit or repaint.
    EXPECT_EQ(run.ApplyOnOk(kFilterPageKernel, refused, &none, "Kernel"), 0);
    EXPECT_EQ(run.Result(), 0);
    EXPECT_TRUE(view.labels.empty());
    EXPECT_EQ(view.refreshes, 0);
  }
  // A step the history cannot keep: the picture goes back as recorded.
  {
    FakeView view;
    view.image = Picture(24);
    view.states.push_back(BytesOf(view.image));
    view.refuseCommit = true;
    FilterSheetRun run(&view.image, view.Host());
    // The filter has already changed the pixels when the commit is refused, so they must be put
    // back. The last state is still states[0], since the refusal pushed nothing.
    EXPECT_EQ(run.Apply(kFilterPageEdge, v, nullptr, label), 0);
    EXPECT_EQ(BytesOf(view.image), view.states[0]);
    EXPECT_EQ(run.Steps(), 0);
  }
}

// The new offset is the old one minus the drag, held between 0 and the picture size minus the
// visible size. In the second row 900 is cut to 400 - 100 = 300 across and 300 - 80 = 220 down. A
// picture narrower than the visible part gives a negative limit, which counts as 0.
TEST_F(FilterSheetLogicTest, SampleDragStaysInsideThePicture) {
  struct Case {
    int x, y, dx, dy, cw, ch, iw, ih, ex, ey;
  } cases[] = {
      {0, 0, -50, 0, 100, 80, 400, 300, 50, 0},      // drag left: the picture follows
      {0, 0, -900, -900, 100, 80, 400, 300, 300, 220},  // stops at the right and bottom edges
      {120, 40, 500, 500, 100, 80, 400, 300, 0, 0},  // dragging back stops at 0
      {0, 0, -30, -30, 100, 80, 60, 300, 0, 30},     // narrower picture: no horizontal move
      {5, 5, 0, 0, 100, 80, 400, 300, 5, 5},
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    DragSampleOffset(&x, &y, c.dx, c.dy, c.cw, c.ch, c.iw, c.ih);
    EXPECT_EQ(x, c.ex) << c.dx;
    EXPECT_EQ(y, c.ey) << c.dy;
  }
}

// Leading blanks and one sign are accepted and reading stops at the first character that is no
// digit, so "  -12x" gives -12 and "3.9" gives 3. Text without digits gives 0, and a number too
// large for an int stops at the largest int.
TEST_F(FilterSheetLogicTest, CellTextsReadAsTheirLeadingInteger) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"5", 5},   {"  -12x", -12}, {"+7", 7}, {"abc", 0}, {"", 0},
               {"3.9", 3}, {"99999999999", 2147483647}, {"-", 0}};
  for (const Case& c : cases) EXPECT_EQ(ReadCellInteger(c.text), c.value) << c.text;
}

TEST_F(FilterSheetLogicTest, KernelGridStoresOnlyWhatItShows) {
  KernelGrid g;
  g.name = u"abc";
  g.Fill(0);
  EXPECT_EQ(CheckKernelGrid(g), KernelStoreCheck::NoValue);
  EXPECT_EQ(KernelFromGrid(g, false), nullptr);
  g.cells[5] = "5";  // row 1, column 2 of a 3 x 3 grid anchored at its centre
  ASSERT_EQ(CheckKernelGrid(g), KernelStoreCheck::Ok);
  FilterKernelPtr k = KernelFromGrid(g, false);
  ASSERT_NE(k, nullptr);
  // Cells holding 0 are not stored, so nine cells with one filled give a count of 1.
  ASSERT_EQ(k->count, 1);
  // Positions are relative to the anchor: column 2 - 1 = 1 and row 1 - 1 = 0.
  EXPECT_EQ(k->cells[0].x, 1);
  EXPECT_EQ(k->cells[0].y, 0);
  EXPECT_EQ(k->values[0], 5);
  EXPECT_EQ(KernelNameUtf8(*k), "abc");

  // Checks that come before anything is stored.
  struct Case {
    const char* what;
    std::function<void(KernelGrid&)> spoil;
    KernelStoreCheck check;
  } cases[] = {
      {"no name", [](KernelGrid& x) { x.name.clear(); }, KernelStoreCheck::NoName},
      {"x offset off the grid", [](KernelGrid& x) { x.xOffset = 3; }, KernelStoreCheck::BadOffset},
      {"y offset negative", [](KernelGrid& x) { x.yOffset = -1; }, KernelStoreCheck::BadOffset},
      {"boost", [](KernelGrid& x) { x.boost = 300; }, KernelStoreCheck::BadOffset},
      {"no size", [](KernelGrid& x) { x.width = 0; }, KernelStoreCheck::NoSize},
      {"too wide", [](KernelGrid& x) { x.width = 10; }, KernelStoreCheck::NoSize},
  };
  for (const Case& c : cases) {
    // Each row spoils a fresh copy of a grid that passes, so the reported check can come only from
    // that one change.
    KernelGrid bad = g;
    c.spoil(bad);
    EXPECT_EQ(CheckKernelGrid(bad), c.check) << c.what;
    EXPECT_EQ(KernelFromGrid(bad, false), nullptr) << c.what;
  }

  // A convolution weight of 1 survives a round through the grid; a
  // morphological cell (weight 0) shows as 1 and is stored back as 0.
  KernelGrid ones = g;
  // Clears the "5" copied over from g.
  ones.Fill(0);
  ones.cells[4] = "1";
  ones.cells[1] = "2";
  FilterKernelPtr conv = KernelFromGrid(ones, false);
  ASSERT_NE(conv, nullptr);
  const KernelGrid convBack = GridFromKernel(*conv, false);
  EXPECT_EQ(convBack.cells, ones.cells);
  FilterKernelPtr again = KernelFromGrid(convBack, false);
  ASSERT_EQ(again->count, 2);
  // Cells are stored row by row, so cell 1 with its 2 comes before cell 4 with its 1, although
  // they were filled in the other order.
  EXPECT_EQ(again->values[0], 2);
  EXPECT_EQ(again->values[1], 1);
  FilterKernelPtr morph = KernelFromGrid(ones, true);
  ASSERT_NE(morph, nullptr);
  EXPECT_EQ(morph->values[1], 0);
  EXPECT_EQ(GridFromKernel(*morph, true).cells[4], "1");
}

// Ignoring case puts "abc" before "Cross 3x3"; by plain character codes the capital C would come
// first.
TEST_F(FilterSheetLogicTest, KernelNamesMatchWholeIgnoringCaseAndSort) {
  FilterKernelList list;
  for (const char16_t* n : {u"Cross 3x3", u"abc", u"Ring"}) list.emplace_back(CreateFilterKernel(1, 1, 0, 0, 1, 0, n));
  // The expected positions below are those of the sorted list, so sorting has to come first.
  SortKernelList(&list);
  EXPECT_EQ(KernelNameUtf8(*list[0]), "abc");
  EXPECT_EQ(KernelNameUtf8(*list[1]), "Cross 3x3");
  EXPECT_EQ(FindKernelByName(list, u"Cross"), -1) << "a prefix is another name";
  EXPECT_EQ(FindKernelByName(list, u"cross 3X3"), 1);
  // A position is where the name would be inserted. "Cross" sorts just before "Cross 3x3" and gets
  // 1, while "zz" gets 3, the size of the list.
  EXPECT_EQ(SortedKernelPosition(list, u"Cross"), 1);
  EXPECT_EQ(SortedKernelPosition(list, u"zz"), 3);
  EXPECT_EQ(SortedKernelPosition(list, u"A"), 0);
}

}  // namespace
