/*
 * Drives the property grid's items and the whole property pane in real wxWidgets windows over a
 * small test document. A selection or shape change travels through the layer notifications to the
 * pane, which fills three groups of rows: style, calculated values and coordinates. An edit goes
 * the other way, from a grid item into the shape. Much of this runs through posted messages and
 * deferred deletion, so the tests pump events before they look at a result. The active document,
 * the receivers and the dialog callbacks are global, so the fixture sets them up and takes them
 * down around each test.
 */
#include "app/measure/ui/property_pane.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/propgrid/props.h>

#include <memory>

#include "app/layers/engine/layer_commands.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "app/measure/engine/property_rules.h"
#include "app/measure/ui/property_grid.h"
#include "app/shell/ui/colour_controls.h"
#include "app/layers/layer_test_support.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"
#include "measure_test_support.h"
#include "support/gui_support.h"
#include "support/spin_click.h"

namespace {

using cxtest::PumpEvents;

// ------------------------------------------------------------- grid items

TEST(PropertyGridItems, ValuesOfTheWrongKindOrWithoutAnOptionChangeNothing) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "items");
  auto* grid = new wxPropertyGrid(frame, wxID_ANY);
  auto* combo = new PropertyCombo("Align", "align", {"Left", "Centre", "Right"});
  auto* style = new PropertyLineStyle("Style", "style", 2);
  auto* arrow = new PropertyLineArrow(1, "Arrow", "arrow", 1);
  // The grid owns an item once it is appended, so the test deletes none of them.
  grid->Append(combo);
  grid->Append(style);
  grid->Append(arrow);
  // Options count from 0, so 2 is "Right". A refused index returns false and leaves both the text
  // and the index as they were.
  EXPECT_TRUE(combo->SetOption(2));
  EXPECT_EQ(combo->GetValueAsString(), "Right");
  EXPECT_FALSE(combo->SetOption(3)) << "no option 3";
  EXPECT_FALSE(combo->SetOption(-1));
  EXPECT_EQ(combo->GetValueAsString(), "Right");
  EXPECT_EQ(combo->GetOptionIndex(), 2);
  EXPECT_FALSE(SetItemValueQuietly(style, wxVariant(wxString("3")))) << "a text on a number item";
  EXPECT_EQ(style->GetOptionIndex(), 2);
  EXPECT_FALSE(style->SetOption(5));
  EXPECT_EQ(arrow->GetChoices().GetCount(), 2u) << "heads only";
  EXPECT_EQ(arrow->GetOptionIndex(), 1);
  // A top-level window is deleted later, from the event loop; pumping here keeps it from living on
  // into the next test.
  frame->Destroy();
  PumpEvents();
}

TEST(PropertyGridItems, ADialogButtonPostsOneMessageWithTheItem) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "items");
  auto* grid = new wxPropertyGrid(frame, wxID_ANY);
  auto* item = new PropertyEditDlg("Text", "text", "abc", kMsgPropertyEditDlg);
  grid->Append(item);
  std::vector<uintptr_t> received;
  BindWindowMessage(grid, kMsgPropertyEditDlg, [&](uintptr_t wp, intptr_t lp) -> intptr_t {
    received.push_back(wp);
    EXPECT_EQ(lp, 0);
    return 0;
  });
  wxCommandEvent click(wxEVT_BUTTON);
  // Hands the button event straight to the item, so the test needs no open editor.
  item->OnEvent(grid, nullptr, click);
  // The message is posted, not sent, so the handler has not run before this pump.
  PumpEvents();
  ASSERT_EQ(received.size(), 1u);
  // The message carries the item as a wxPGProperty pointer. Converting to that base first keeps
  // the comparison right even if the base sits at another offset than the derived object.
  EXPECT_EQ(received[0], reinterpret_cast<uintptr_t>(static_cast<wxPGProperty*>(item)));
  EXPECT_EQ(item->GetValueAsString(), "abc") << "the button does not change the value";
  frame->Destroy();
  PumpEvents();
}

// The colour of pixel (x, y) of a sample drawn on white.
struct Sample {
  wxImage image;
  // The drawing functions take this rectangle and may shrink it, so it holds what is left after
  // the drawing, not the size passed in.
  wxRect rect;
  wxColour At(int x, int y) const { return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)); }
};
Sample Draw(bool arrow, int32_t n) {
  wxBitmap bitmap(60, 20);
  Sample s;
  s.rect = wxRect(0, 0, 60, 20);
  {
    // The inner block ends the device context before the conversion below, since a bitmap should
    // not be read while a memory context still has it selected.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (arrow) DrawArrowSample(dc, s.rect, *wxBLACK, *wxWHITE, n);
    else DrawPenStyleSample(dc, s.rect, *wxBLACK, *wxWHITE, n);
  }
  s.image = bitmap.ConvertToImage();
  return s;
}

TEST(PropertyGridItems, SamplesDrawWhatTheirNumberSays) {
  const Sample solid = Draw(false, 0);
  // 60 - 4 = 56. The narrowed rectangle also tells that something was drawn: style 5 draws nothing
  // and leaves it at 60.
  EXPECT_EQ(solid.rect.width, 56) << "the right edge moves 4 pixels left";
  EXPECT_EQ(solid.At(20, 10), *wxBLACK);
  const Sample none = Draw(false, 5);
  EXPECT_EQ(none.rect.width, 60) << "style 5 draws nothing";
  EXPECT_EQ(none.At(20, 10), *wxWHITE);
  int gaps = 0;
  const Sample dots = Draw(false, 2);
  // Counts white pixels along the middle row and stops at x 49, short of the right edge at 56, so
  // blank space past the end of the line is not counted as a gap.
  for (int x = 0; x < 50; ++x) gaps += dots.At(x, 10) == *wxWHITE;
  EXPECT_GT(gaps, 10) << "a dotted line has gaps";
  // Arrow heads: the filled head covers the inside of the triangle, the open
  // one does not; a bar stands across the tip.
  const int tip = 56;
  // Samples x 42, y 9, one pixel above the middle row. Sample 0, which has no head, is white
  // there, so black can only come from a filled head and not from the shaft.
  EXPECT_EQ(Draw(true, 2).At(tip - 14, 9), *wxBLACK);
  EXPECT_EQ(Draw(true, 5).At(tip - 14, 9), *wxBLACK);
  EXPECT_EQ(Draw(true, 1).At(tip - 14, 9), *wxWHITE);
  EXPECT_EQ(Draw(true, 0).At(tip - 14, 9), *wxWHITE);
  // Row 7 at the tip lies above the point of a head, so only a bar across the tip colours it.
  EXPECT_NE(Draw(true, 3).At(tip, 7), *wxWHITE);
  EXPECT_NE(Draw(true, 4).At(tip, 7), *wxWHITE);
  EXPECT_EQ(Draw(true, 1).At(tip, 7), *wxWHITE);
}

// ------------------------------------------------------------- the pane

// A pane in a frame over a test document with the hub's property receiver.
class PaneFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
    doc = MakeTestDocument();
    // The active document and the receivers are in place before the pane is created, so
    // notifications can reach it from the start.
    SetActiveLayerDocumentPointer(doc.get());
    LayerPaneReceivers receivers;
    // Passes on the bare code; the pane is not told here which document or shape changed.
    receivers.propertyGrid = [](int32_t code) { NotifyPropertyPane(code); };
    SetLayerPaneReceivers(receivers);
    frame = new wxFrame(nullptr, wxID_ANY, "Properties", wxDefaultPosition, wxSize(360, 520));
    pane = new PropertyPane(frame);
    frame->Show();
    PumpEvents();
    list = pane->List();
  }
  void TearDown() override {
    // The windows go first, while the document they show still exists. The active document pointer
    // is cleared before the document is freed, so it does not dangle.
    frame->Destroy();
    PumpEvents();
    SetLayerPaneReceivers({});
    SetActiveLayerDocumentPointer(nullptr);
    doc.reset();
    // These two callbacks are global and replaced by one of the tests; clearing them keeps them
    // out of the next one.
    SetTextEditor(nullptr);
    SetShapeNameAsker(nullptr);
    ResetLayerLibrary();
  }
  // The document's current layer takes the shape over; the returned pointer is only for looking at
  // it and is valid as long as the layer keeps the shape.
  Shape* Add(std::unique_ptr<Shape> shape) { return doc->currentLayer->AddShape(std::move(shape)); }
  Shape* AddLine(POINT a, POINT b) {
    auto line = std::make_unique<RectShape>(kRectLine, a);
    // Left and top take the first end, right and bottom the second, without sorting, so the four
    // coordinate rows read a.x, a.y, b.x, b.y.
    line->rect = RECT{a.x, a.y, b.x, b.y};
    return Add(std::move(line));
  }
  void Select(std::vector<Shape*> shapes) {
    doc->selection->SelectShape(nullptr, false, false);
    // Assigning the list announces nothing by itself, hence the notification after it. The order
    // is kept, and it matters for a pair.
    doc->selection->selected = shapes;
    NotifyLayerChange(doc.get(), kLayerCodeSelection, nullptr);
    PumpEvents();
  }
  // The appearance item of the first style row of a type.
  wxPGProperty* StyleItem(int32_t type) {
    // Finds an item by row type, not by label. The shape is asked for its style rows, and since
    // items carry kItemStyle plus the row's index as client data, row 2 is the item holding
    // kItemStyle + 2. A shape has to be shown, as its pointer is used unchecked.
    PropertyRows rows;
    rows.request = kRowsStyle;
    const_cast<Shape*>(list->ShownShape())->FillPropertyRows(rows);
    for (size_t i = 0; i < rows.style.size(); ++i)
      if (rows.style[i].type == type)
        for (wxPGProperty* item : list->ItemsOf(0))
          if (uintptr_t(item->GetClientData()) == kItemStyle + i) return item;
    ADD_FAILURE() << "no item of style type " << type;
    return nullptr;
  }
  void Edit(wxPGProperty* item, const wxVariant& value) {
    // ChangePropertyValue acts like an edit by the user, with validation and a change event, so
    // the pane applies the value to the shape. Setting the item's value directly would skip that.
    list->ChangePropertyValue(item, value);
    PumpEvents();
  }

  std::unique_ptr<LayerDocument> doc;
  // The frame owns the pane and the list inside it; these pointers are not deleted separately.
  wxFrame* frame = nullptr;
  PropertyPane* pane = nullptr;
  PropertyList* list = nullptr;
};

TEST_F(PaneFixture, OneShapeShowsItsThreeGroupsAndTheSameSelectionKeepsThem) {
  Shape* line = AddLine({10, 20}, {310, 420});
  Select({line});
  EXPECT_EQ(list->ShownShape(), line);
  const std::vector<wxPGProperty*> style = list->ItemsOf(0);
  EXPECT_FALSE(style.empty());
  EXPECT_FALSE(list->ItemsOf(1).empty());
  const std::vector<wxPGProperty*> coordinates = list->ItemsOf(2);
  // Two ends with x and y each: items 0 and 1 are the first end, 2 and 3 the second.
  ASSERT_EQ(coordinates.size(), 4u);
  EXPECT_EQ(coordinates[0]->GetValue().GetLong(), 10);
  EXPECT_EQ(coordinates[3]->GetValue().GetLong(), 420);
  EXPECT_EQ(ItemSubId(coordinates[0]), kSubIdX);
  EXPECT_EQ(ItemSubId(coordinates[1]), kSubIdY);
  cxtest::SaveScreenshot(frame, "property_pane_line");
  list->SelectProperty(style[0]);
  // The label lives only in the item. If it survives, the row was kept and not rebuilt, which
  // comparing addresses alone could miss when memory is reused.
  style[0]->SetLabel("mark");
  NotifyPropertyPane(kLayerCodeSelection);
  EXPECT_EQ(list->ItemsOf(0), style) << "the same shape keeps every row";
  EXPECT_EQ(list->ItemsOf(0)[0]->GetLabel(), "mark");
  EXPECT_EQ(list->GetSelection(), nullptr) << "no row stays current";
}

TEST_F(PaneFixture, TwoShapesShowTheirPairAndAReversedPairIsRebuilt) {
  Shape* a = AddLine({0, 0}, {100, 0});
  Shape* b = AddLine({0, 50}, {100, 50});
  // Two shapes fill only the calculated group, because style and coordinates belong to a single
  // shape.
  Select({a, b});
  EXPECT_TRUE(list->ShowsPair());
  const std::vector<wxPGProperty*> calc = list->ItemsOf(1);
  ASSERT_FALSE(calc.empty());
  EXPECT_TRUE(list->ItemsOf(0).empty());
  EXPECT_TRUE(list->ItemsOf(2).empty());
  cxtest::SaveScreenshot(frame, "property_pane_pair");
  // Rows built anew lose a mark put on them; kept rows keep it.
  calc[0]->SetLabel("mark");
  list->Rebuild();
  EXPECT_EQ(list->ItemsOf(1)[0]->GetLabel(), "mark") << "the same pair keeps its rows";
  // Written without a notification; the explicit Rebuild below is what picks up the new order.
  doc->selection->selected = {b, a};
  list->Rebuild();
  EXPECT_TRUE(list->ShowsPair());
  ASSERT_FALSE(list->ItemsOf(1).empty());
  EXPECT_NE(list->ItemsOf(1)[0]->GetLabel(), "mark") << "rows built anew for the new order";
  // A text and a line have no pair measurement: three empty groups.
  Shape* text = Add(std::make_unique<TextShape>(POINT{5, 5}));
  Select({text, a});
  for (int g = 0; g < 3; ++g) EXPECT_TRUE(list->ItemsOf(g).empty()) << g;
  Select({});
  EXPECT_EQ(list->ShownShape(), nullptr);
  EXPECT_FALSE(list->ShowsPair());
}

TEST_F(PaneFixture, EditedValuesAreClampedShownAndApplied) {
  Shape* line = AddLine({10, 20}, {310, 420});
  Select({line});
  // The view hears of every change it has to repaint.
  int repaints = 0;
  // Both callbacks count, since the view may be repainted as a whole or only in a box.
  doc->invalidate = [&](WindowHandle) { ++repaints; };
  doc->invalidateBox = [&](WindowHandle, const RECT&) { ++repaints; };
  Edit(StyleItem(kRowPenWidth), wxVariant(long(99)));
  EXPECT_GT(repaints, 0) << "the view repaints the changed shape";
  // The item is corrected along with the shape. If only the shape were clamped, the grid would go
  // on showing 99.
  EXPECT_EQ(StyleItem(kRowPenWidth)->GetValue().GetLong(), 8) << "99 in 0..8 shows 8";
  EXPECT_EQ(line->logpen.lopnWidth.x, 8);
  Edit(StyleItem(kRowPenWidth), wxVariant(long(3)));
  EXPECT_EQ(line->logpen.lopnWidth.x, 3);
  // A coordinate past the image shows its edge and moves the shape there.
  wxPGProperty* x2 = list->ItemsOf(2)[2];
  Edit(x2, wxVariant(long(5000)));
  EXPECT_EQ(x2->GetValue().GetLong(), 1000);
  EXPECT_EQ(line->rect.right, 1000);
  wxPGProperty* y1 = list->ItemsOf(2)[1];
  Edit(y1, wxVariant(long(-40)));
  EXPECT_EQ(y1->GetValue().GetLong(), 0);
  EXPECT_EQ(line->rect.top, 0);
  // Label type: the last option is none.
  auto* label = dynamic_cast<PropertyCombo*>(StyleItem(kRowLabelType));
  ASSERT_NE(label, nullptr);
  // The number of options depends on the kind of shape, so the last one is worked out from the
  // item and not written as a constant.
  const long last = long(label->GetChoices().GetCount()) - 1;
  Edit(label, wxVariant(last));
  EXPECT_EQ(line->label, kLabelNone);
  Edit(label, wxVariant(long(0)));
  EXPECT_EQ(line->label, kLabelLength);
  // The automatic colour of the colour popup.
  auto* colour = dynamic_cast<PropertyColour*>(StyleItem(kRowPenColor));
  ASSERT_NE(colour, nullptr);
  colour->Pick(0x00ff00, false);
  PumpEvents();
  EXPECT_EQ(line->logpen.lopnColor, 0x00ff00u);
  // With true as the second argument the colour passed is ignored: 0x123456 does not reach the
  // pen, which takes the default line's colour instead.
  dynamic_cast<PropertyColour*>(StyleItem(kRowPenColor))->Pick(0x123456, true);
  PumpEvents();
  EXPECT_EQ(line->logpen.lopnColor, LayerDefaults.line.logpen.lopnColor) << "Automatic";
  // A change made elsewhere reaches the items.
  line->logpen.lopnStyle = PS_DOT;
  line->NotifyChanged(kNotifyStyle);
  PumpEvents();
  // Pen style numbers double as option numbers here, so PS_DOT can be compared with the index
  // directly.
  EXPECT_EQ(dynamic_cast<PropertyCombo*>(StyleItem(kRowPenStyle))->GetOptionIndex(), int(PS_DOT));
  cxtest::SaveScreenshot(frame, "property_pane_edited");
}

// The width row steps with its spin buttons, one click one step, and the
// arrows stop at the row's maximum.
TEST_F(PaneFixture, IntegerRowsStepWithSpinButtonsInsideTheirRange) {
  Shape* line = AddLine({10, 20}, {310, 420});
  // One below the maximum of 8, so a single click reaches the limit and a second one has nowhere
  // to go.
  line->logpen.lopnWidth.x = 7;
  Select({line});
  wxPGProperty* width = StyleItem(kRowPenWidth);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->GetEditorClass(), GridSpinEditorClass());
  EXPECT_EQ(width->GetAttribute(wxPG_ATTR_MIN).GetLong(), 0);
  EXPECT_EQ(width->GetAttribute(wxPG_ATTR_MAX).GetLong(), 8);
  // Editor controls exist only for the selected row, so the row is selected before its spin
  // buttons can be fetched.
  list->SelectProperty(width, true);
  PumpEvents();
  wxWindow* spin = list->GetEditorControlSecondary();
  ASSERT_NE(spin, nullptr) << "the row has no spin buttons";
  EXPECT_TRUE(cxtest::ClickSpinArrow(spin, true, [&] { return line->logpen.lopnWidth.x == 8; }))
      << line->logpen.lopnWidth.x;
  cxtest::SaveScreenshot(frame, "property_pane_width_spin");
  // At the maximum the up arrow changes nothing.
  if ((spin = list->GetEditorControlSecondary())) cxtest::ClickSpinArrow(spin, true, [] { return false; });
  // The condition passed to the second click is false throughout, so that call proves nothing
  // itself; the unchanged width here and in the row does.
  EXPECT_EQ(line->logpen.lopnWidth.x, 8);
  EXPECT_EQ(StyleItem(kRowPenWidth)->GetValue().GetLong(), 8);
}

TEST_F(PaneFixture, TheColourButtonOpensThePopupAndItsAutomaticChoiceApplies) {
  Shape* line = AddLine({10, 20}, {310, 420});
  // Differs from the default line colour, so the automatic choice makes a visible change to wait
  // for.
  line->logpen.lopnColor = 0x00ff00;
  Select({line});
  auto* colour = dynamic_cast<PropertyColour*>(StyleItem(kRowPenColor));
  ASSERT_NE(colour, nullptr);
  wxCommandEvent click(wxEVT_BUTTON);
  colour->OnEvent(list, nullptr, click);
  PumpEvents();
  CMFCColorPopupMenuEx* popup = nullptr;
  // The popup is a child of the grid and is not handed out, so it is looked up by type.
  for (wxWindow* child : list->GetChildren())
    if (auto* p = dynamic_cast<CMFCColorPopupMenuEx*>(child)) popup = p;
  ASSERT_NE(popup, nullptr) << "the popup opens over the grid";
  ASSERT_NE(popup->Bar()->AutomaticButton(), nullptr);
  ASSERT_NE(popup->Bar()->OtherButton(), nullptr);
  measuretest::Settle();
  cxtest::SaveScreenshot(popup, "property_pane_colour_popup");
  wxCommandEvent automatic(wxEVT_BUTTON, popup->Bar()->AutomaticButton()->GetId());
  // The event names the button as its source, as a real click would, and starts at the button so
  // that it passes through the popup's own handlers.
  automatic.SetEventObject(popup->Bar()->AutomaticButton());
  popup->Bar()->AutomaticButton()->ProcessWindowEvent(automatic);
  cxtest::PumpUntil([&] { return line->logpen.lopnColor != 0x00ff00u; });
  EXPECT_EQ(line->logpen.lopnColor, LayerDefaults.line.logpen.lopnColor);
  PumpEvents();
  bool gone = true;
  // A window destroyed later would still be in this list, so the check comes after another pump.
  for (wxWindow* child : list->GetChildren()) gone &= dynamic_cast<CMFCColorPopupMenuEx*>(child) == nullptr;
  EXPECT_TRUE(gone) << "a choice closes the popup, which is then destroyed";
}

TEST_F(PaneFixture, AStoredLabelTypeTheKindLacksShowsTheFirstOption) {
  Shape* line = AddLine({10, 20}, {310, 420});
  line->label = kLabelArea;  // a line offers length and name
  Select({line});
  // Area is not among a line's choices, and a label that is not offered maps to option 0.
  EXPECT_EQ(dynamic_cast<PropertyCombo*>(StyleItem(kRowLabelType))->GetOptionIndex(), 0);
}

TEST_F(PaneFixture, VertexNumbersStayWithinThePolygon) {
  auto poly = std::make_unique<Poly>(kTypePolygon);
  poly->points = {{10, 10}, {200, 10}, {200, 150}, {10, 150}};
  Shape* shape = Add(std::move(poly));
  Select({shape});
  const std::vector<wxPGProperty*> items = list->ItemsOf(2);
  // One vertex at a time: its number, its x and its y.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(ItemSubId(items[0]), kSubIdVertex);
  struct Case {
    long typed, shown, x, y;
  } cases[] = {{3, 3, 200, 150}, {0, 1, 10, 10}, {9, 4, 10, 150}};
  for (const Case& c : cases) {
    Edit(list->ItemsOf(2)[0], wxVariant(c.typed));
    const std::vector<wxPGProperty*> now = list->ItemsOf(2);
    EXPECT_EQ(now[0]->GetValue().GetLong(), c.shown) << c.typed;
    EXPECT_EQ(now[1]->GetValue().GetLong(), c.x) << c.typed;
    EXPECT_EQ(now[2]->GetValue().GetLong(), c.y) << c.typed;
  }
  // The x of the vertex shown moves that vertex.
  Edit(list->ItemsOf(2)[1], wxVariant(long(40)));
  // The last case left vertex 4 shown, which is points[3]. The first point is checked too, to
  // catch an edit that ignores the vertex number.
  EXPECT_EQ(static_cast<Poly*>(shape)->points[3].x, 40);
  EXPECT_EQ(static_cast<Poly*>(shape)->points[0].x, 10);
}

TEST_F(PaneFixture, AHiddenPaneIgnoresChangesButNotAClearedDocument) {
  Shape* a = AddLine({0, 0}, {100, 0});
  Shape* b = AddLine({0, 50}, {100, 50});
  Select({a});
  // Hiding the pane empties the groups, but the selection in the document stays.
  pane->Hide();
  PumpEvents();
  EXPECT_TRUE(list->ItemsOf(0).empty()) << "hidden: the groups are emptied";
  // Changed behind the hidden pane. The two notifications that follow build nothing, and Show
  // reads the selection afresh, so the pair appears without a further notification.
  doc->selection->selected = {a, b};
  NotifyPropertyPane(kLayerCodeGeometry);
  NotifyPropertyPane(kLayerCodeSelection);
  EXPECT_TRUE(list->ItemsOf(1).empty()) << "hidden: nothing is built";
  pane->Show();
  PumpEvents();
  EXPECT_TRUE(list->ShowsPair()) << "shown again: the pair's rows";
  EXPECT_FALSE(list->ItemsOf(1).empty());
  pane->Hide();
  PumpEvents();
  doc->selection->selected.clear();
  // This code is handled even while hidden. Otherwise the pane would go on holding a pair whose
  // shapes may no longer exist.
  NotifyPropertyPane(kLayerCodeCreated);
  EXPECT_FALSE(list->ShowsPair()) << "a cleared document empties the grid even while hidden";
  pane->Show();
  PumpEvents();
}

TEST_F(PaneFixture, ACalibrationChangeUpdatesAScaleBarsLengthOnly) {
  Calibrate(*doc, 1000.0, 3);  // millimetres
  Shape* bar = Add(std::make_unique<ScalebarShape>(POINT{50, 50}, 0.01));
  Select({bar});
  wxPGProperty* length = StyleItem(kRowLength);
  const wxString before = length->GetValueAsString();
  const std::vector<wxPGProperty*> calc = list->ItemsOf(1);
  // Set directly, so no notification goes out by itself and the test sends the code.
  doc->calibration = 2000.0;
  NotifyPropertyPane(kLayerCodeCalibration);
  // The same item pointer means that the row was updated in place; the calculated rows are held to
  // the same rule.
  EXPECT_EQ(StyleItem(kRowLength), length) << "the row stays";
  EXPECT_EQ(list->ItemsOf(1), calc);
  UnitTable.current = 2;  // centimetres
  NotifyPropertyPane(kLayerCodeCurrentUnit);
  // The text was taken in millimetres at the old calibration, so it has to differ after both
  // changes.
  EXPECT_NE(StyleItem(kRowLength)->GetValueAsString(), before);
}

// Takes the place of the text dialog: it fills in the new text and returns true, as a confirmed
// dialog would.
bool EditToWorld(std::u16string& text) {
  text = u"world";
  return true;
}

TEST_F(PaneFixture, DialogItemsOpenTheShapesDialogs) {
  SetTextEditor(&EditToWorld);
  auto text = std::make_unique<TextShape>(POINT{20, 20});
  text->text = u"hello";
  Shape* shape = Add(std::move(text));
  Select({shape});
  auto* item = dynamic_cast<PropertyEditDlg*>(StyleItem(kRowEditText));
  ASSERT_NE(item, nullptr);
  // Only posts a message, so the shape's text changes later, while events are pumped.
  item->PostToGrid();
  cxtest::PumpUntil([&] { return static_cast<TextShape*>(shape)->text == u"world"; });
  EXPECT_EQ(static_cast<TextShape*>(shape)->text, u"world");
  // The name item renames the shape and the row follows.
  Shape* line = AddLine({10, 20}, {310, 420});
  Select({line});
  // Answers the question for a name without opening a window; true accepts the name.
  SetShapeNameAsker([](std::u16string& name) {
    name = u"L1";
    return true;
  });
  auto* name = dynamic_cast<PropertyEditDlg*>(StyleItem(kRowName));
  ASSERT_NE(name, nullptr);
  // Text and name rows use the same item class and differ by the message they post, which decides
  // the dialog that opens.
  EXPECT_EQ(name->Message(), kMsgPropertyEditName);
  name->PostToGrid();
  cxtest::PumpUntil([&] { return line->Name() == u"L1"; });
  EXPECT_EQ(line->Name(), u"L1");
  EXPECT_EQ(StyleItem(kRowName)->GetValueAsString(), "L1");
}

}  // namespace
