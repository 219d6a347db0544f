/*
 * Exercises copying, pasting, deleting and selecting layer shapes against a clipboard held in
 * memory. The fixture replaces the clipboard port, the sheet pane and the message hook with
 * lambdas, so a test can look at the bytes stored, the change codes sent and the questions asked.
 * Copied shapes travel as a 39-byte format name, a 4-byte count and one record per shape; the
 * tests build, damage and decode such buffers. Shapes are compared through the records they write.
 * The last test leaves the clipboard and checks label boxes at the ends of the 32-bit range.
 */
#include "app/layers/engine/shape_clipboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/recording_canvas.h"
#include "layer_test_support.h"

namespace {

// The clipboard as a byte buffer, and every change list the sheet hears.
struct FakeClipboard {
  // Empty stands for a clipboard without shapes: the read and the has-data callbacks both return
  // false then.
  std::vector<uint8_t> data;
  // Counts writes, so a test can tell an untouched clipboard from one rewritten with the same
  // bytes.
  int puts = 0;
};

// One notification to the sheet, with the indices copied out so that a test can read them after
// the callback has returned.
struct HeardList {
  int32_t code;
  // Stays -1 unless the message carried a change list.
  int32_t layerIndex;
  std::vector<int32_t> indices;
};

// The installed lambdas capture this and write into the members below, so they must not be called
// after the fixture is gone; TearDown puts an empty port in place of the clipboard one.
class ShapeClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    // The three callbacks are, in order, store, fetch and ask whether there is anything to fetch.
    SetShapeClipboardPort({[this](const std::vector<uint8_t>& d) {
                             clip.data = d;
                             ++clip.puts;
                             return true;
                           },
                           [this](std::vector<uint8_t>& d) {
                             if (clip.data.empty()) return false;
                             d = clip.data;
                             return true;
                           },
                           [this] { return !clip.data.empty(); }});
    LayerPaneReceivers panes;
    panes.sheet = [this](LayerDocument*, int32_t code, void* argument) {
      HeardList h{code, -1, {}};
      // Only codes 10 and 11 are read as carrying a ChangeList. The argument is an untyped
      // pointer, so casting it for another code could read unrelated memory.
      if ((code == 10 || code == 11) && argument) {
        const auto* list = static_cast<const ChangeList*>(argument);
        h.layerIndex = list->layerIndex;
        h.indices.assign(list->shapeIndices, list->shapeIndices + list->count);
      }
      heard.push_back(h);
    };
    SetLayerPaneReceivers(panes);
    // Records the key of each question, then replies with the current value of answer, so a test
    // picks Yes or No before the call.
    SetLayerMessageHook([this](const char* key, LayerMessageKind) {
      questions.push_back(key);
      return answer;
    });
  }
  void TearDown() override {
    SetShapeClipboardPort({});
    ResetLayerLibrary();
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> c;
    for (const auto& h : heard) c.push_back(h.code);
    return c;
  }

  FakeClipboard clip;
  std::vector<HeardList> heard;
  std::vector<std::string> questions;
  bool answer = true;
};

// The layer takes ownership through the moved pointer; the returned one is borrowed and dangles
// once the layer deletes the shape. The constructor gets only the top left corner, so the full
// rectangle is set before the shape is added.
Shape* AddRect(CLayer* layer, RECT r) {
  auto s = std::make_unique<RectShape>(0, POINT{r.left, r.top});
  s->rect = r;
  return layer->AddShape(std::move(s));
}

// Two shapes count as equal when these bytes match, which covers whatever a shape stores without
// naming its fields.
std::vector<uint8_t> RecordOf(const Shape& s) {
  std::vector<uint8_t> out;
  RecordWriter w(out);
  EXPECT_TRUE(s.Write(w, 0, 0));
  return out;
}

// Clipboard bytes from a stated count and raw records.
std::vector<uint8_t> ClipboardBytes(int32_t count, const std::vector<std::vector<uint8_t>>& records) {
  // sizeof on the array includes the terminating zero: 38 characters and the zero make 39 bytes,
  // so the count starts at offset 39.
  std::vector<uint8_t> out(kShapeClipboardFormat, kShapeClipboardFormat + sizeof(kShapeClipboardFormat));
  out.resize(out.size() + 4);
  // The count is written as stated and need not match the number of records; the damaged cases
  // depend on that.
  std::memcpy(out.data() + sizeof(kShapeClipboardFormat), &count, 4);
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Overwrites four bytes in place without a range check, so the record must hold at least at + 4
// bytes. The tests use offset 0 for the record's size and 4 for its type.
void SetU32(std::vector<uint8_t>& record, size_t at, uint32_t v) { std::memcpy(record.data() + at, &v, 4); }

TEST_F(ShapeClipboardTest, CopiedShapesComeBackEqualInSelectionOrder) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  Shape* a = l->AddShape(std::make_unique<PointShape>(POINT{5, 6}));
  Shape* b = AddRect(l, {10, 10, 50, 40});
  b->SetName(u"second");
  // b is selected first although a was added first, so that selection order and drawing order
  // differ.
  d->selection->SelectShape(b, false, true);
  d->selection->SelectShape(a, false, true);
  ASSERT_TRUE(CopyShapesToClipboard(d->selection.get()));
  // 43 is the 39-byte name plus the 4-byte count; the records follow without padding.
  ASSERT_EQ(clip.data.size(), 43 + a->GetRecordSize() + b->GetRecordSize());
  EXPECT_EQ(std::memcmp(clip.data.data(), "{B939DD61-0BE0-45aa-8801-4B731FD1F92C}", 39), 0);
  int32_t count = 0;
  std::memcpy(&count, clip.data.data() + 39, 4);
  EXPECT_EQ(count, 2);

  auto back = DecodeShapeClipboard(clip.data.data(), clip.data.size());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(RecordOf(*back[0]), RecordOf(*b)) << "selection order, not drawing order";
  EXPECT_EQ(RecordOf(*back[1]), RecordOf(*a));
}

TEST_F(ShapeClipboardTest, DamagedClipboardDataPastesWhatCanBeRead) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  const auto good1 = RecordOf(*AddRect(l, {1, 2, 30, 40}));
  const auto good2 = RecordOf(*l->AddShape(std::make_unique<PointShape>(POINT{7, 8})));
  // A whole record of a type nobody knows: the next one starts after it,
  // not where the factory stopped reading (right after the type).
  auto unknown = good1;
  // Only the type changes. The size at offset 0 stays right, which is what lets the decoder step
  // over the record.
  SetU32(unknown, 4, 0x7777);
  // A size below the record's own fields and a size past the data.
  auto size2 = good1;
  SetU32(size2, 0, 2);
  auto tooLong = good1;
  SetU32(tooLong, 0, uint32_t(good1.size() + 100));
  std::vector<uint8_t> wrongName = ClipboardBytes(1, {good1});
  // One wrong character inside the name is enough to refuse the data, although the count and the
  // record behind it are good.
  wrongName[5] = 'x';

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t shapes;
  };
  // The count is an upper limit: 9 with two records gives 2, and -3 before a good record gives 0.
  // An unknown type costs only its own record, since its size still leads to the next one. A bad
  // size ends the decoding, because the next start is unknown: good1, size2, good2 gives 1.
  const Case cases[] = {
      {"two good records", ClipboardBytes(2, {good1, good2}), 2},
      {"unknown type between two good ones", ClipboardBytes(3, {good1, unknown, good2}), 2},
      {"unknown type first", ClipboardBytes(2, {unknown, good2}), 1},
      {"size 2 ends the paste", ClipboardBytes(3, {good1, size2, good2}), 1},
      {"size past the data ends the paste", ClipboardBytes(2, {good2, tooLong}), 1},
      {"count past the data", ClipboardBytes(9, {good1, good2}), 2},
      {"huge count, no records", ClipboardBytes(0x7fffffff, {}), 0},
      {"negative count", ClipboardBytes(-3, {good1}), 0},
      {"wrong format name", wrongName, 0},
      {"header only", ClipboardBytes(1, {}), 0},
      {"shorter than the header", std::vector<uint8_t>(kShapeClipboardFormat, kShapeClipboardFormat + 20), 0},
  };
  for (const Case& c : cases) {
    // Each case reads from a copy of exactly its own length.
    const std::vector<uint8_t> exact = c.bytes;
    auto shapes = DecodeShapeClipboard(exact.data(), exact.size());
    EXPECT_EQ(shapes.size(), c.shapes) << c.what;
  }
  // Both temporaries live until the end of this statement, so the pointer is valid during the
  // call. The shapes are used after the buffer is gone and so must not refer to it.
  auto shapes = DecodeShapeClipboard(ClipboardBytes(3, {good1, unknown, good2}).data(),
                                     ClipboardBytes(3, {good1, unknown, good2}).size());
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(RecordOf(*shapes[1]), good2) << "the record after the refused one is read whole";
}

TEST_F(ShapeClipboardTest, PastingTwiceAddsTwoPairsAndSelectsOnlyTheLast) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  Shape* a = AddRect(l, {10, 10, 50, 40});
  Shape* b = l->AddShape(std::make_unique<PointShape>(POINT{900, 700}));
  d->selection->SelectShape(a, false, true);
  d->selection->SelectShape(b, false, true);
  ASSERT_TRUE(CopyShapesToClipboard(d->selection.get()));

  // Into a smaller image of another document: nothing is moved or clipped.
  auto other = MakeTestDocument(0x2000, {0, 0, 100, 100});
  CLayer* target = other->currentLayer;
  // Drops the messages from building and selecting, leaving those of the two pastes.
  heard.clear();
  EXPECT_EQ(PasteShapesFromClipboard(target), 2);
  EXPECT_EQ(PasteShapesFromClipboard(target), 2);
  ASSERT_EQ(target->ShapeCount(), 4);
  EXPECT_EQ(RecordOf(*target->ShapeAt(0)), RecordOf(*a));
  EXPECT_EQ(RecordOf(*target->ShapeAt(3)), RecordOf(*b)) << "the point keeps (900, 700) outside the image";
  EXPECT_EQ(target->ShapeAt(3)->layer, target);
  // The target holds a, b, a, b after two pastes; only the pair at 2 and 3 may remain selected.
  EXPECT_EQ(other->selection->selected, (std::vector<Shape*>{target->ShapeAt(2), target->ShapeAt(3)}));

  // Second paste: the first pair is deselected (14), the new ones announced
  // with their indices (10), then the selection (14).
  ASSERT_GE(heard.size(), 3u);
  // The first paste's messages come earlier in the list, so only the tail is compared. The size
  // check above keeps end() - 3 inside the vector.
  const std::vector<HeardList> second(heard.end() - 3, heard.end());
  EXPECT_EQ(second[0].code, 14);
  EXPECT_EQ(second[1].code, 10);
  EXPECT_EQ(second[1].indices, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(second[1].layerIndex, 0);
  EXPECT_EQ(second[2].code, 14);
}

TEST_F(ShapeClipboardTest, CopyLeavesTheClipboardAloneWithoutAStorableSelection) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  clip.data = {1, 2, 3};
  EXPECT_FALSE(CopyShapesToClipboard(d->selection.get()));
  // A shape still being placed (an angle after its first click) is not copied.
  Shape* placing = l->AddShape(std::make_unique<Angle>(kAngleThreePoint, POINT{20, 20}));
  d->selection->SelectShape(placing, false, true);
  EXPECT_FALSE(CopyShapesToClipboard(d->selection.get()));
  EXPECT_EQ(clip.puts, 0);
  EXPECT_EQ(clip.data, (std::vector<uint8_t>{1, 2, 3}));
  Shape* done = AddRect(l, {1, 1, 5, 5});
  d->selection->SelectShape(done, false, true);
  ASSERT_TRUE(CopyShapesToClipboard(d->selection.get()));
  // The unfinished angle is still selected beside the rectangle, since SelectShape with these
  // arguments adds to the selection; it is left out and the copy still succeeds.
  EXPECT_EQ(DecodeShapeClipboard(clip.data.data(), clip.data.size()).size(), 1u);
  EXPECT_EQ(clip.data.size(), 43 + done->GetRecordSize());
}

TEST_F(ShapeClipboardTest, DeleteSelectionDeletesAndListsOnlyItsOwnShapes) {
  auto d = MakeTestDocument();
  CLayer* first = d->currentLayer;
  Shape* s0 = AddRect(first, {0, 0, 5, 5});
  Shape* s1 = AddRect(first, {10, 0, 15, 5});
  Shape* s2 = AddRect(first, {20, 0, 25, 5});
  Shape* s3 = AddRect(first, {30, 0, 35, 5});
  CLayer* second = d->AddLayer(u"second");
  Shape* foreign = AddRect(second, {40, 0, 45, 5});
  d->SetCurrentLayer(0);
  // Filled directly to mix shapes of two layers in a fixed order: index 3, a foreign one, then 0
  // and 2.
  for (Shape* s : {s3, foreign, s0, s2}) d->selection->selected.push_back(s);
  heard.clear();
  first->DeleteSelection(false, true);
  EXPECT_EQ(questions, std::vector<std::string>{"ids_layerdll_removeitem"});
  ASSERT_EQ(first->ShapeCount(), 1);
  EXPECT_EQ(first->ShapeAt(0), s1);
  EXPECT_EQ(second->ShapeCount(), 1) << "a shape of another layer is not deleted";
  EXPECT_EQ(second->ShapeAt(0), foreign);
  // The foreign shape leaves the selection too, although it stays in its layer.
  EXPECT_TRUE(d->selection->selected.empty());
  ASSERT_EQ(Codes(), std::vector<int32_t>{11});
  // The sheet gets the numbers its rows had before the deletion; afterwards s1 has moved from
  // index 1 to 0.
  EXPECT_EQ(heard[0].indices, (std::vector<int32_t>{3, 0, 2})) << "indices before the deletion, selection order";
  EXPECT_EQ(heard[0].layerIndex, 0);
}

TEST_F(ShapeClipboardTest, DeleteAndCutFollowTheQuestionAndTheCopyFlag) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  Shape* s = AddRect(l, {0, 0, 5, 5});
  // Taken before the cut, because s dangles once the layer has deleted it.
  const auto record = RecordOf(*s);
  d->selection->SelectShape(s, false, true);
  answer = false;
  l->DeleteSelection(false, true);
  EXPECT_EQ(l->ShapeCount(), 1) << "No deletes nothing";
  EXPECT_EQ(d->selection->selected.size(), 1u);
  // Cut: copy first, no question.
  questions.clear();
  // The first argument asks for a copy, the second for the question, so this is the reverse of the
  // call above.
  l->DeleteSelection(true, false);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(l->ShapeCount(), 0);
  auto back = DecodeShapeClipboard(clip.data.data(), clip.data.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(RecordOf(*back[0]), record);
  // Nothing selected: Cut does nothing.
  clip.puts = 0;
  l->DeleteSelection(true, false);
  // The counter was reset because the cut above had stored once; a cut with nothing selected must
  // not overwrite what is there.
  EXPECT_EQ(clip.puts, 0);
}

TEST_F(ShapeClipboardTest, SelectAllAnnouncesOnlyAChange) {
  auto d = MakeTestDocument();
  CLayer* l = d->currentLayer;
  heard.clear();
  l->SelectAll();
  EXPECT_TRUE(heard.empty()) << "empty layer, nothing selected before";
  Shape* a = AddRect(l, {0, 0, 5, 5});
  Shape* b = AddRect(l, {10, 0, 15, 5});
  d->selection->selected = {b};
  heard.clear();
  l->SelectAll();
  EXPECT_EQ(d->selection->selected, (std::vector<Shape*>{a, b})) << "drawing order";
  EXPECT_EQ(Codes(), (std::vector<int32_t>{14, 15}));
  heard.clear();
  l->SelectAll();
  EXPECT_TRUE(heard.empty());
  // An empty layer clears a selection and sends only 14.
  CLayer* empty = d->AddLayer(u"empty");
  // a lies in another layer, yet selecting all in the empty layer still drops it.
  d->selection->selected = {a};
  heard.clear();
  empty->SelectAll();
  EXPECT_TRUE(d->selection->selected.empty());
  EXPECT_EQ(Codes(), std::vector<int32_t>{14});
}

TEST_F(ShapeClipboardTest, PastedShapesAtTheEndsOfTheRangeLayOutTheirLabels) {
  // Pasted shapes keep any place; label boxes near the ends of the range
  // saturate instead of overflowing.
  struct Case {
    POINT anchor;
    int32_t code;
    RECT box;
  };
  // Each box is 100 by 17. Code 1 hangs it right and below the anchor, so INT32_MAX - 10 + 100
  // stops at INT32_MAX. Code 5 puts it left and above. Code 9 centres it: INT32_MIN + 3 - 50 stops
  // at INT32_MIN while the right edge is INT32_MIN + 53, and half of 17 counts as 8 both ways.
  // Code 3 centres it below: 100 - 50 to 100 + 50, 200 to 217.
  const Case cases[] = {
      {{INT32_MAX - 10, INT32_MAX - 5}, 1, {INT32_MAX - 10, INT32_MAX - 5, INT32_MAX, INT32_MAX}},
      {{INT32_MIN + 10, INT32_MIN + 5}, 5, {INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 5}},
      {{INT32_MIN + 3, 0}, 9, {INT32_MIN, -8, INT32_MIN + 53, 8}},
      {{100, 200}, 3, {50, 200, 150, 217}},
  };
  for (const Case& c : cases) {
    RECT box{};
    PlaceLabelRect(box, c.anchor, c.code, 100, 17);
    EXPECT_EQ(box, c.box) << c.anchor.x << " " << c.code;
  }
  auto d = MakeTestDocument();
  auto far = std::make_unique<RectShape>(0, POINT{INT32_MAX - 40, INT32_MAX - 40});
  far->rect = RECT{INT32_MAX - 40, INT32_MAX - 40, INT32_MAX - 1, INT32_MAX - 1};
  far->SetName(u"far away");
  Shape* s = d->currentLayer->AddShape(std::move(far));
  RecordingCanvas dc;
  s->LayoutLabelGdi(dc);
  // A right edge that wrapped past INT32_MAX would turn negative and fall left of the left edge.
  EXPECT_LE(s->labelRect.left, s->labelRect.right);
}

}  // namespace
