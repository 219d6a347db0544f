/*
 * Exercises a layer document through its layers, shapes, selection, painting and scale bar
 * command. A typical test builds a document with one layer, installs a NotificationRecorder once
 * the setup is done, calls an operation and compares both the new state and the exact sequence of
 * notification codes. Questions and messages to the user go through a hook in the fixture, which
 * notes their text keys and supplies the answer.
 */
#include "app/layers/engine/layer_document.h"

#include <gtest/gtest.h>

#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/recording_canvas.h"
#include "layer_test_support.h"

namespace {

class LayerDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    // The hook answers in place of the user: a test refuses a question by setting `answer` to
    // false. It captures the fixture, so TearDown has to reset the library before the fixture is
    // destroyed.
    SetLayerMessageHook([this](const char* key, LayerMessageKind) {
      messages.push_back(key);
      return answer;
    });
  }
  void TearDown() override { ResetLayerLibrary(); }
  std::vector<std::string> messages;
  bool answer = true;
};

TEST_F(LayerDocumentTest, LayerNamesUpTo63CharactersAreKept) {
  auto d = MakeTestDocument();
  const std::u16string n63(63, u'a'), n70(70, u'b');
  CLayer* a = d->AddLayer(n63.c_str());
  CLayer* b = d->AddLayer(n70.c_str());
  EXPECT_EQ(a->Name(), n63);
  EXPECT_EQ(b->Name(), std::u16string(63, u'b'));
  CLayer* c = d->AddLayer(nullptr);
  EXPECT_EQ(c->DisplayName(), "ids_layerdll_noname");
  int32_t index = 0;
  // The result says whether a layer was found and the index says which one, here 1 because the
  // test document already holds layer L at 0. The background name gives result 0 with index -1 and
  // an unknown name gives 0 with index -2, so only the index tells those two apart.
  EXPECT_EQ(d->FindLayerByName(n63, index), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(d->FindLayerByName(u"ids_layerdll_background", index), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(d->FindLayerByName(u"none", index), 0);
  EXPECT_EQ(index, -2);
}

TEST_F(LayerDocumentTest, RemovingAShapeOfAnotherLayerOnlyDeselectsIt) {
  auto d = MakeTestDocument();
  CLayer* first = d->currentLayer;
  Shape* s = first->AddShape(std::make_unique<PointShape>(POINT{5, 5}));
  CLayer* second = d->AddLayer(u"2");
  d->selection->selected.push_back(s);
  NotificationRecorder rec;
  // The shape belongs to the first layer. The second one takes it out of the selection but neither
  // deletes it nor sends a notification; code 11 comes only when the owner removes it.
  second->RemoveShape(s);
  EXPECT_EQ(first->ShapeCount(), 1) << "the shape is still owned by its layer";
  EXPECT_TRUE(d->selection->selected.empty());
  EXPECT_TRUE(rec.received.empty());
  first->RemoveShape(s);
  EXPECT_EQ(first->ShapeCount(), 0);
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{11});
}

TEST_F(LayerDocumentTest, ClearingADocumentAnnouncesTheDeletionFirst) {
  auto d = MakeTestDocument();
  d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{5, 5}));
  d->calibration = 3;
  SetActiveLayerDocumentPointer(d.get());
  // Installed after the layer and shape were added, so the two codes below come from the clearing
  // alone.
  NotificationRecorder rec;
  ClearLayerDocument(d.get());
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(d->LayerCount(), 0);
  EXPECT_EQ(d->calibration, 0);
  EXPECT_EQ(ActiveLayerDocument(), d.get()) << "the active document stays";
}

TEST_F(LayerDocumentTest, LayerOperationsAndTheirCodes) {
  auto d = MakeTestDocument();  // layer 0 current
  d->AddLayer(u"1");            // current 1
  d->AddLayer(u"2");            // current 2
  NotificationRecorder rec;
  EXPECT_EQ(d->RemoveLayer(2), 0) << "the current layer";
  EXPECT_EQ(messages.back(), "ids_layerdll_removecurrent");
  answer = false;
  EXPECT_EQ(d->RemoveLayer(0), 0) << "refused question";
  answer = true;
  // The layers are L, 1 and 2, with 2 current. Removing index 0 moves the current layer from index
  // 2 to 1, while currentLayer still refers to the same layer. The two refused calls above sent
  // nothing, hence the single code 6.
  EXPECT_EQ(d->RemoveLayer(0), 1);
  EXPECT_EQ(d->currentIndex, 1) << "the same layer stays current";
  EXPECT_EQ(d->currentLayer->Name(), u"2");
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{6});
  rec.Clear();
  d->SetCurrentLayer(1);
  EXPECT_TRUE(rec.received.empty()) << "the same index again does nothing";
  // Hiding the current layer is ignored and sends nothing. Code 7 below stems from hiding layer 0,
  // and code 8 from giving up the current layer.
  d->SetLayerVisible(1, 0);
  EXPECT_EQ(d->currentLayer->visible, 1) << "the current layer stays visible";
  d->SetLayerVisible(0, 0);
  EXPECT_EQ(d->layers[0]->visible, 0);
  d->SetCurrentLayer(-1);
  EXPECT_EQ(d->currentIndex, -1);
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{7, 8}));
  d->DeleteAllLayers();
  messages.clear();
  EXPECT_EQ(d->RemoveLayer(0), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"ids_layerdll_only1layer"});
}

TEST_F(LayerDocumentTest, SelectionNotifiesOnlyChanges) {
  auto d = MakeTestDocument();
  Shape* a = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{50, 50}));
  Shape* b = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{500, 500}));
  NotificationRecorder rec;
  d->selection->SelectShape(a, true, false);
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{14, 15}));
  rec.Clear();
  d->selection->SelectShape(a, true, false);
  EXPECT_TRUE(rec.received.empty()) << "already selected";
  // A rubber band adds to the selection (client coordinates at zoom 1).
  d->currentLayer->SelectInRect({400, 400, 600, 600});
  EXPECT_EQ(d->selection->selected, (std::vector<Shape*>{a, b}));
  rec.Clear();
  d->SetCurrentLayer(-1);
  EXPECT_TRUE(d->selection->selected.empty());
  // The selection is emptied and announced with 14 before the change of layer is announced with 8.
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{14, 8}));
}

TEST_F(LayerDocumentTest, OffsetAndZOrder) {
  auto d = MakeTestDocument();
  Shape* a = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{50, 50}));
  Shape* b = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{60, 60}));
  NotificationRecorder rec;
  d->OffsetShapes(0, 0);
  EXPECT_TRUE(rec.received.empty());
  d->OffsetShapes(10, 20);
  // The offset is subtracted: 50 - 10 = 40 and 50 - 20 = 30. Both shapes of the document are
  // covered by one code 23.
  EXPECT_EQ(a->rect, (RECT{40, 30, 40, 30}));
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{23});
  rec.Clear();
  d->currentLayer->BringToTop();
  EXPECT_TRUE(rec.received.empty()) << "nothing selected";
  d->selection->selected = {a};
  // The order in `shapes` is the z-order, with the last entry on top. Moving the first shape down
  // changes nothing but still sends code 9, which is why the four calls made with a selection give
  // four codes.
  d->currentLayer->MoveDown();
  EXPECT_EQ(d->currentLayer->shapes[0].get(), a) << "already first";
  d->currentLayer->BringToTop();
  EXPECT_EQ(d->currentLayer->shapes[1].get(), a);
  d->currentLayer->SendToBottom();
  EXPECT_EQ(d->currentLayer->shapes[0].get(), a);
  d->currentLayer->MoveUp();
  EXPECT_EQ(d->currentLayer->shapes[0].get(), b);
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{9, 9, 9, 9}));
}

TEST_F(LayerDocumentTest, LookupAndMeasurementRows) {
  auto d1 = MakeTestDocument(0x10);
  auto d2 = MakeTestDocument(0x20);
  EXPECT_EQ(FindLayerDocument(0x10), d1.get());
  EXPECT_EQ(FindLayerDocument(0x20), d2.get());
  d1.reset();
  EXPECT_EQ(FindLayerDocument(0x10), nullptr) << "a closed view's document is gone from the cache";
  EXPECT_EQ(FindLayerDocument(0x20), d2.get());
  auto r = std::make_unique<RectShape>(kRectRectangle, POINT{0, 0});
  // At 30 by 40 from the origin, the centre is (15, 20), the area 30 * 40 = 1200 and the perimeter
  // 2 * (30 + 40) = 140. Column 3 stays empty for a rectangle, and column 0 counts from 1 although
  // the shape index is 0.
  r->rect = {0, 0, 30, 40};
  r->SetName(u"R");
  d2->currentLayer->AddShape(std::move(r));
  MeasurementRow row;
  ASSERT_EQ(BuildMeasurementRow(d2->currentLayer, 0, row), 1);
  EXPECT_EQ(row.columns[0], "1");
  EXPECT_EQ(row.columns[1], "R");
  EXPECT_EQ(row.columns[2], "(15.00, 20.00)");
  EXPECT_EQ(row.columns[3], "");
  EXPECT_EQ(row.columns[4], "1200.00");
  EXPECT_EQ(row.columns[5], "140.00");
  EXPECT_EQ(row.columns[10], "30.00");
  EXPECT_EQ(BuildMeasurementRow(d2->currentLayer, 1, row), 0);
}

TEST_F(LayerDocumentTest, PaintingSkipsHiddenLayersOnScreenOnly) {
  auto d = MakeTestDocument();
  d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{50, 50}));
  d->AddLayer(u"2");
  // Layer 0 can be hidden because AddLayer has just made the new layer current; the current layer
  // would stay visible.
  d->SetLayerVisible(0, 0);
  d->selection->handlesShown = 1;
  d->selection->selected = {d->layers[0]->shapes[0].get()};
  RecordingCanvas screen;
  PaintLayersGdi(d.get(), &screen, false, 12, 0);
  EXPECT_TRUE(screen.calls.empty());
  RecordingCanvas printer(true, 600);
  PaintLayersGdi(d.get(), &printer, false, 12, 0);
  size_t crossArms = 0;
  // Adds one for each line drawn with a solid pen, so the two arms of the point's cross give 2.
  for (const auto& l : printer.Of(CanvasOp::kLine)) crossArms += l.pen.style == PS_SOLID;
  EXPECT_EQ(crossArms, 2u) << "the hidden layer's point is printed";
  EXPECT_TRUE(printer.Of(CanvasOp::kRectangle).empty()) << "no handles when printing";
  const auto texts = printer.Of(CanvasOp::kText);
  ASSERT_EQ(texts.size(), 1u);
  // A negative height in GDI means character height: 15 * 600 / 72 = 125. The 12 passed to the
  // paint call would have given 100, so it does not set the size of this label.
  EXPECT_EQ(texts[0].font.height, -125) << "label font of 15 points at 600 DPI";
  // This canvas is built like the screen one above, so the hidden layer appears here because of
  // the changed paint arguments and not because of the canvas.
  RecordingCanvas exported;
  PaintLayersGdi(d.get(), &exported, true, 20, 1);
  ASSERT_EQ(exported.Of(CanvasOp::kText).size(), 1u);
  EXPECT_EQ(exported.Of(CanvasOp::kText)[0].font.weight, FW_BOLD);
  EXPECT_FALSE(d->hasPaintFont);
}

TEST_F(LayerDocumentTest, ScaleBarCommand) {
  auto d = MakeTestDocument();
  // Without a layer the command has to create one, and without a calibration it has to ask for a
  // length in pixels.
  d->DeleteAllLayers();
  int modified = 0;
  d->modified = [&](WindowHandle) { ++modified; };
  bool askedCalibrated = true;
  SetScaleBarLengthHook([&](bool calibrated, int32_t& pixels, double&) {
    askedCalibrated = calibrated;
    EXPECT_EQ(pixels, 100) << "the pixel dialog starts at 100";
    pixels = 250;
    return true;
  });
  d->AddScaleBar({400, 300});
  EXPECT_FALSE(askedCalibrated);
  ASSERT_EQ(d->LayerCount(), 1) << "a layer without a name is made";
  EXPECT_EQ(d->currentLayer->DisplayName(), "ids_layerdll_noname");
  ASSERT_EQ(d->currentLayer->ShapeCount(), 1);
  EXPECT_GT(modified, 0);
  // Returning false stands for a cancelled dialog.
  SetScaleBarLengthHook([](bool, int32_t&, double&) { return false; });
  d->AddScaleBar({1, 1});
  EXPECT_EQ(d->currentLayer->ShapeCount(), 1) << "cancel adds nothing";
  // ResetLayerLibrary does not clear this hook, so the test does it; otherwise it would stay
  // installed for later tests.
  SetScaleBarLengthHook(nullptr);
}

}  // namespace
