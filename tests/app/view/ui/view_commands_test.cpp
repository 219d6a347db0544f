// The image view's Edit and measurement-layer commands as a user reaches
// them through the menu: shapes copied in one window and pasted into a
// second one at the same coordinates, a picture's selection copied, the z
// order, the rendering of the layers into a picture, and the spreadsheet
// export read back.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/shape_clipboard.h"
#include "app/resources/menus/frame_menus.h"
#include "app/process/dialogs/process_commands.h"
#include "app/process/ui/chooser_dialogs.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/paste_new_file.h"
#include "app/view/ui/export_options_dialog.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/engine/view_commands.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "app/view/ui/view_clipboard.h"
#include "app/view/ui/view_commands_ui.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/png_encodes.h"
#include "support/file_dialog_expect.h"
#include "support/scoped_translation.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The export options taken as the dialog shows them (OK).
class ExportOptionsAsShown : public wxExpectModalBase<CExportOptionsDlg, ExportOptionsAsShown> {
 protected:
  // Returning without touching the dialog's controls or taking their values lets the export go on;
  // the return value stands in for what ShowModal would have given.
  int OnInvoked(CExportOptionsDlg*) const override { return wxID_OK; }
};


using cxtest::PumpEvents;

// Each SetUp takes the next number for its test main frame's name, so tests run in one process get
// "ViewCommands0", "ViewCommands1" and so on and do not share a name.
std::atomic<int> profileCounter{0};

// A picture whose pixel (x, y) (from the top) holds (x, y, 0x40) as RGB.
PackedDib* CoordinateImage(int32_t w, int32_t h) {
  // The caller owns the result: it frees it with std::free or hands it to a view. Null when the
  // bitmap cannot be created. Coordinates are kept modulo 256, so x = 299 is stored as 43.
  PackedDib* dib = CreateDib(w, h, 24);
  if (!dib) return nullptr;
  const uint64_t stride = DibStride(w, 24);
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stored bottom up: with h = 260 the picture's top row, y = 0, goes to stored row
    // 259.
    uint8_t* row = DibBits(dib) + uint64_t(h - 1 - y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      // A 24-bit pixel lies in memory as blue, green, red, so the constant comes first and x last.
      row[x * 3 + 0] = 0x40;
      row[x * 3 + 1] = uint8_t(y);
      row[x * 3 + 2] = uint8_t(x);
    }
  }
  return dib;
}

// Builds an application and a main window around each test and takes them down again. Menu
// commands travel as wx events through the frame. Message boxes and layer questions are caught by
// hooks, so that nothing waits for a user.
class ViewCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CScopeView::SetAstronomyEdition(false);
    // Constructing CScopeApp makes it the current wxApp, so the test program's own instance is
    // remembered first and set again right after.
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    main_ = new CMainFrame;
    // A failure here leaves SetUp early while TearDown still runs; that is why TearDown checks
    // boxes_ and main_ for null.
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "ViewCommands" + std::to_string(profileCounter++)));
    dir_ = cxtest::MakeScratchDir("viewcmd");
    // Catches message boxes in place of showing them. No test expects one through this hook, so
    // TearDown reports whatever it recorded.
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDYES);
    CreateLabelFont();
    // Layer questions are recorded by their text key and answered with true, so a Delete goes
    // through and the test can check afterwards what was asked.
    SetLayerMessageHook([this](const char* key, LayerMessageKind) {
      questions.push_back(key);
      return true;
    });
  }
  // The hooks are static or global and outlive the test, so they are taken off here. The order
  // matters: the windows go while the save question is still answered, and the application object
  // goes after them.
  void TearDown() override {
    if (boxes_)
      for (const auto& call : boxes_->Calls()) ADD_FAILURE() << "unexpected message: " << call.text;
    boxes_.reset();
    SetLayerMessageHook(nullptr);
    SetSpreadsheetPathChooser(nullptr);
    // The tests leave changed layers and pictures behind; answering true for each view lets their
    // windows close without asking about saving.
    CScopeFrame::SetSaveQuestion([](CScopeView&) { return true; });
    if (main_) main_->Destroy();
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
    SetImageWindowRoad({});
    delete app_;
    // The wxApp destructor clears the current instance, so the test program's own must be set once
    // more.
    wxApp::SetInstance(test_);
  }

  // Opens a CoordinateImage in a window of its own. The window works on a copy, which is why the
  // source can be freed before the events are pumped. Callers check the returned view for null.
  CScopeView* NewWindow(int32_t w, int32_t h) {
    PackedDib* image = CoordinateImage(w, h);
    CScopeView* view = OpenDibCopyInNewWindow(image);
    std::free(image);
    PumpEvents();
    return view;
  }

  // Sends a menu command to the view as the frame routes it.
  static void Command(CScopeView* view, int id) {
    // The event goes to the frame and not straight to the view, so the frame's routing is tested
    // too. Events are pumped afterwards so that work posted by the command is done before the test
    // looks at the result.
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(id));
    e.SetEventObject(view->frame);
    view->frame->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  }
  // Answers the export's save question with a path (the dialog itself has
  // a test of its own).
  static void ChooseSpreadsheet(const fs::path& path, bool csv) {
    // The path and the type are captured by value, because the chooser is called later, when the
    // export command runs.
    SetSpreadsheetPathChooser([path, csv](wxWindow*, std::string& out, bool& asCsv) {
      out = path.string();
      asCsv = csv;
      return true;
    });
  }
  // Asks the way a menu does before it opens, with an update event. A command whose handler never
  // called Enable counts as disabled, since GetSetEnabled is then false.
  static bool Enabled(CScopeView* view, int id) {
    wxUpdateUIEvent e(CommandToWxId(id));
    e.SetEventObject(view->frame);
    view->frame->GetEventHandler()->ProcessEvent(e);
    return e.GetSetEnabled() && e.GetEnabled();
  }

  // The test program's own application object, current before SetUp. It is borrowed and not
  // deleted here.
  wxAppConsole* test_ = nullptr;
  // Owned by the fixture and deleted in TearDown once the windows are gone.
  CScopeApp* app_ = nullptr;
  // Removed through Destroy and not delete, as wx requires for its windows.
  CMainFrame* main_ = nullptr;
  fs::path dir_;
  // A test that expects a message box resets this first and installs its own hook; otherwise
  // TearDown would count the box as a failure.
  std::unique_ptr<MessageBoxTestHook> boxes_;
  // The text keys of the layer questions asked so far, in order.
  std::vector<std::string> questions;
};

// The layer takes ownership; the returned pointer is borrowed and serves to select the shape or
// compare its place in the order.
Shape* AddRect(CLayer* layer, RECT r, const char16_t* name = u"") {
  auto s = std::make_unique<RectShape>(kRectRectangle, POINT{r.left, r.top});
  s->rect = r;
  s->SetName(name);
  return layer->AddShape(std::move(s));
}

// Follows two shapes through copy, paste, cut, paste and delete. B is smaller than A on purpose: a
// shape at x 150 to 190 lies wholly outside B's 120 pixels and must keep its coordinates.
TEST_F(ViewCommandsTest, ShapesCopiedInOneWindowPasteIntoAnotherAtTheSameCoordinates) {
  CScopeView* a = NewWindow(200, 150);
  CScopeView* b = NewWindow(120, 90);
  ASSERT_TRUE(a && b && a->layers && b->layers);
  CLayer* la = a->layers->AddLayer(u"A");
  Shape* rect = AddRect(la, {10, 10, 50, 40}, u"first");
  Shape* far = AddRect(la, {150, 100, 190, 140}, u"outside B");
  EXPECT_FALSE(Enabled(a, ID_EDIT_COPY)) << "a current layer and nothing selected: no picture copy either";
  // With these arguments the call adds to the selection and does not replace it, so after the
  // second call both shapes are selected.
  a->layers->selection->SelectShape(rect, false, true);
  a->layers->selection->SelectShape(far, false, true);
  ASSERT_TRUE(Enabled(a, ID_EDIT_COPY));
  Command(a, ID_EDIT_COPY);
  {
    // The clipboard is open while the lock lives. The inner block closes it again, so that the
    // paste further down can open it.
    wxClipboardLocker lock;
    EXPECT_TRUE(wxTheClipboard->IsSupported(wxDataFormat("{B939DD61-0BE0-45aa-8801-4B731FD1F92C}")));
  }
  EXPECT_FALSE(Enabled(b, ID_EDIT_PASTE)) << "no current layer in B yet";
  // Adding a layer makes it the current one, which is what turns Paste on.
  CLayer* lb = b->layers->AddLayer(u"B");
  ASSERT_TRUE(Enabled(b, ID_EDIT_PASTE));
  Command(b, ID_EDIT_PASTE);
  ASSERT_EQ(lb->ShapeCount(), 2);
  EXPECT_EQ(lb->ShapeAt(0)->rect, (RECT{10, 10, 50, 40}));
  EXPECT_EQ(lb->ShapeAt(0)->Name(), u"first");
  EXPECT_EQ(lb->ShapeAt(1)->rect, (RECT{150, 100, 190, 140})) << "not moved into the smaller image";
  // The pasted shapes come out selected; the Cut that follows relies on this to take both of them.
  EXPECT_EQ(b->layers->selection->selected.size(), 2u);
  EXPECT_EQ(la->ShapeCount(), 2) << "copy leaves the source";
  EXPECT_TRUE(b->IsLayersModified());
  cxtest::SaveScreenshot(main_, "shapes_pasted");

  // Cut in B puts them back on the clipboard and removes them; Delete asks.
  Command(b, ID_EDIT_CUT);
  EXPECT_EQ(lb->ShapeCount(), 0);
  Command(b, ID_EDIT_PASTE);
  EXPECT_EQ(lb->ShapeCount(), 2);
  EXPECT_TRUE(questions.empty()) << "Cut does not ask";
  // The second paste left its two shapes selected, so Delete works on both. The hook answers its
  // question with true and the layer ends up empty.
  Command(b, ID_EDIT_DELETE);
  EXPECT_EQ(lb->ShapeCount(), 0);
  // One question for the two shapes together, not one for each.
  EXPECT_EQ(questions, std::vector<std::string>{"ids_layerdll_removeitem"}) << "Delete asks first";
}

TEST_F(ViewCommandsTest, PictureCopyTakesTheRoundedSelection) {
  CScopeView* v = NewWindow(300, 260);
  ASSERT_TRUE(v);
  v->flags |= kViewSelectionShown;
  // Each edge is rounded by itself: 10.4 to 10, 20.6 to 21, 110.5 to 111 and 220.49 to 220. That
  // gives a width of 111 - 10 = 101 and a height of 220 - 21 = 199.
  const float sel[4] = {10.4f, 20.6f, 110.5f, 220.49f};
  std::memcpy(v->selectionRect, sel, sizeof sel);
  ASSERT_TRUE(Enabled(v, ID_EDIT_COPY));
  Command(v, ID_EDIT_COPY);
  const std::vector<uint8_t> block = ReadClipboardDib();
  // Checked before the header is read, so an empty clipboard fails here instead of being read past
  // its end.
  ASSERT_GE(block.size(), sizeof(BITMAPINFOHEADER));
  const BITMAPINFOHEADER h = ReadDibHeader(block.data(), block.size());
  EXPECT_EQ(h.biWidth, 101);
  EXPECT_EQ(h.biHeight, 199);
  // The top-left pixel is the image's (10, 21): stored as the last row.
  const uint64_t stride = DibStride(101, 24);
  // With 199 rows stored bottom up, the top one has index 198.
  const uint8_t* topRow = block.data() + DibPixelOffset(block.data()) + stride * 198;
  EXPECT_EQ(topRow[2], 10);
  EXPECT_EQ(topRow[1], 21);
  const uint8_t* bottomRow = block.data() + DibPixelOffset(block.data());
  // Pixel 100 is the last of 101 in its row: x = 10 + 100 = 110. The bottom row is y = 21 + 198 =
  // 219. Both stay below 256, so the stored bytes are the coordinates themselves.
  EXPECT_EQ(bottomRow[3 * 100 + 2], 110);
  EXPECT_EQ(bottomRow[3 * 100 + 1], 219);
}

namespace {

// The picture of `rect` (left, top, width, height) of a CoordinateImage.
void ExpectCoordinatePixels(const wxImage& image, int32_t left, int32_t top, int32_t w, int32_t h) {
  // An ASSERT in here leaves only this helper; the calling test goes on. It also stops at the
  // first wrong pixel, where an EXPECT could report tens of thousands.
  ASSERT_TRUE(image.IsOk());
  ASSERT_EQ(image.GetWidth(), w);
  ASSERT_EQ(image.GetHeight(), h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The sum is cut to a byte just as CoordinateImage does it, so pictures wider or higher than
      // 256 compare correctly.
      ASSERT_EQ(image.GetRed(x, y), uint8_t(left + x)) << x << "," << y;
      ASSERT_EQ(image.GetGreen(x, y), uint8_t(top + y)) << x << "," << y;
      ASSERT_EQ(image.GetBlue(x, y), 0x40) << x << "," << y;
    }
}

}  // namespace

// Copy and a picture dragged out of the view hand the picture over without
// encoding it (encoding a large picture held the window for seconds): the
// PNG is written when a program asks for it, and holds the picture's pixels,
// as the BMP does.
TEST_F(ViewCommandsTest, PictureCopyAndDragEncodeOnlyWhenAsked) {
  // Must exist before the copy, so that an encode made during the command itself is counted.
  cxtest::PngEncodeCounter encodes;
  CScopeView* v = NewWindow(300, 260);
  ASSERT_TRUE(v);
  v->flags |= kViewSelectionShown;
  const float sel[4] = {10, 20, 110, 220};
  std::memcpy(v->selectionRect, sel, sizeof sel);
  ASSERT_TRUE(Enabled(v, ID_EDIT_COPY));
  Command(v, ID_EDIT_COPY);
  EXPECT_EQ(encodes.Count(), 0) << "Copy encoded the picture";
  // Reading the PNG format from the clipboard is what sets off the encoding; the count goes from 0
  // to 1 with this line.
  ExpectCoordinatePixels(cxtest::DecodePng(cxtest::ClipboardBytes(wxDataFormat("image/png"))), 10, 20, 100, 200);
  EXPECT_EQ(encodes.Count(), 1);
  const std::vector<uint8_t> block = ReadClipboardDib();
  ASSERT_GE(block.size(), sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(ReadDibHeader(block.data(), block.size()).biWidth, 100);

  // The whole picture dragged out.
  const int before = encodes.Count();
  int drags = 0;
  // Takes the place of the real drag loop and reads the data object as a drop target would. An
  // ASSERT inside ends only this function, not the test.
  SetPictureDragRunnerForTesting([&](wxDataObject& data) {
    ++drags;
    EXPECT_EQ(encodes.Count(), before) << "the drag encoded the picture before the drop asked";
    ExpectCoordinatePixels(cxtest::DecodePng(cxtest::DataObjectBytes(data, wxDataFormat("image/png"))), 0, 0, 300, 260);
    const std::vector<uint8_t> file = cxtest::DataObjectBytes(data, wxDataFormat("image/bmp"));
    ASSERT_GT(file.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) << "no BMP offered";
    // A BMP file is a file header followed by the packed bitmap, so what comes after the header
    // must equal the view's own picture byte for byte.
    EXPECT_EQ(std::memcmp(file.data() + sizeof(BITMAPFILEHEADER), v->image, file.size() - sizeof(BITMAPFILEHEADER)),
              0);
  });
  v->StartImageDragOut();
  // The runner holds references to this test's locals, so it must be taken off before they go out
  // of scope.
  SetPictureDragRunnerForTesting({});
  // Without this check, a drag that never started would pass, as the expectations inside the
  // runner would not have run.
  EXPECT_EQ(drags, 1);
}

namespace {

// Answers the next modal dialog with `drive` instead of showing it.
class DialogDriver : public wxModalDialogHook {
 public:
  // Registered for as long as the object lives, so each modal dialog opened in that time goes to
  // the function. Keep the object in a small block around the command.
  explicit DialogDriver(std::function<int(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~DialogDriver() override { Unregister(); }
  // wx shows a dialog normally when Enter returns wxID_NONE; with another value the dialog is not
  // shown and ShowModal returns that value.
  int Enter(wxDialog* dialog) override { return drive_(dialog); }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> drive_;
};

}  // namespace

// A selection that a smaller picture leaves nothing of is gone: Crop and
// Select None are off and Copy takes the whole picture, as with no
// selection at all.
TEST_F(ViewCommandsTest, ASelectionScaledOutOfThePictureIsHidden) {
  CScopeView* v = NewWindow(200, 200);
  ASSERT_TRUE(v);
  v->flags |= kViewSelectionShown;
  // The selection starts at 150, beyond the 100 pixels that the picture will have after scaling,
  // so nothing of it is left.
  const float sel[4] = {150, 150, 190, 190};
  std::memcpy(v->selectionRect, sel, sizeof sel);
  ASSERT_TRUE(Enabled(v, ID_PD_CROP));
  ASSERT_TRUE(Enabled(v, kCmdSelectNone));
  {
    // Types a new width into the scale dialog and presses OK. A dialog without that field is
    // cancelled, so an unexpected one does not go on with its own values.
    DialogDriver halve([](wxDialog* d) -> int {
      auto* width = dynamic_cast<wxTextCtrl*>(d->FindWindow(IDC_SCALE_WIDTH));
      if (!width) return wxID_CANCEL;
      // SetValue sends a text event as typing does, so the dialog can react to it. Only the width
      // is entered; the check further down shows that the height followed it to 100.
      width->SetValue("100");
      auto* ok = d->FindWindow(wxID_OK);
      wxCommandEvent e(wxEVT_BUTTON, wxID_OK);
      e.SetEventObject(ok);
      if (ok) ok->GetEventHandler()->ProcessEvent(e);
      // Returns what the dialog's own OK handling left as its result, not a fixed wxID_OK.
      return d->GetReturnCode();
    });
    Command(v, ID_PD_SCALE);
  }
  ASSERT_EQ(v->image->biWidth, 100);
  ASSERT_EQ(v->image->biHeight, 100);
  EXPECT_EQ(v->flags & kViewSelectionShown, 0u);
  EXPECT_FALSE(Enabled(v, ID_PD_CROP));
  EXPECT_FALSE(Enabled(v, kCmdSelectNone));
  EXPECT_EQ(v->StatusPaneText(kPaneSelection), "");
  // Empties the clipboard first, so that a picture left by an earlier copy cannot be taken for the
  // result of this one.
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  ASSERT_TRUE(Enabled(v, ID_EDIT_COPY));
  Command(v, ID_EDIT_COPY);
  const std::vector<uint8_t> block = ReadClipboardDib();
  ASSERT_GE(block.size(), sizeof(BITMAPINFOHEADER)) << "Copy put nothing on the clipboard";
  const BITMAPINFOHEADER h = ReadDibHeader(block.data(), block.size());
  EXPECT_EQ(h.biWidth, 100);
  EXPECT_EQ(h.biHeight, 100);
}

// Index 0 is the bottom of the stack. From s0 s1 s2, Top gives s1 s2 s0, Down s1 s0 s2, Bottom s0
// s1 s2 and Up s1 s0 s2.
TEST_F(ViewCommandsTest, ZOrderMovesTheOneSelectedShape) {
  CScopeView* v = NewWindow(200, 150);
  ASSERT_TRUE(v);
  CLayer* l = v->layers->AddLayer(u"L");
  Shape* s0 = AddRect(l, {1, 1, 5, 5});
  Shape* s1 = AddRect(l, {10, 1, 15, 5});
  Shape* s2 = AddRect(l, {20, 1, 25, 5});
  EXPECT_FALSE(Enabled(v, ID_ZORDER_TOP));
  v->layers->selection->SelectShape(s0, false, true);
  ASSERT_TRUE(Enabled(v, ID_ZORDER_TOP));
  Command(v, ID_ZORDER_TOP);
  EXPECT_EQ(l->ShapeAt(2), s0);
  Command(v, ID_ZORDER_DOWN);
  EXPECT_EQ(l->ShapeAt(1), s0);
  Command(v, ID_ZORDER_BOTTOM);
  EXPECT_EQ(l->ShapeAt(0), s0);
  Command(v, ID_ZORDER_UP);
  EXPECT_EQ(l->ShapeAt(1), s0);
  EXPECT_EQ(l->ShapeAt(0), s1);
  EXPECT_EQ(l->ShapeAt(2), s2);
  // This adds s1 to the selection that still holds s0, and the order commands need exactly one
  // shape.
  v->layers->selection->SelectShape(s1, false, true);
  EXPECT_FALSE(Enabled(v, ID_ZORDER_UP)) << "two shapes selected";
}

// Rendering needs the layers at zoom 1 and scroll 0, while the window stands at double size and
// scrolled. The test checks both that the picture ignores the window's state and that this state
// is the same afterwards.
TEST_F(ViewCommandsTest, RenderingDrawsAtOneToOneAndPutsZoomAndScrollBack) {
  CScopeView* v = NewWindow(400, 300);
  ASSERT_TRUE(v);
  v->resolution = 3780;
  CLayer* l = v->layers->AddLayer(u"L");
  AddRect(l, {100, 100, 200, 180}, u"R");
  v->SetZoom(2, 1);
  v->ScrollToPosition({300, 200});
  PumpEvents();
  // Brings the view's zoom and scroll into the layer selection, so that the copy taken next holds
  // the values to compare with.
  v->SyncLayerSelection();
  const LayerSelection before = *v->layers->selection;
  // With a scroll of 0 the later comparison would prove nothing about putting it back.
  ASSERT_NE(before.scrollX, 0);
  double ppm = 0;
  PackedDib* picture = nullptr;
  // wxTEST_DIALOG also fails when the expected dialog does not appear, so this checks that the
  // options are asked for a picture with a shape.
  wxTEST_DIALOG(picture = v->RenderWithLayers(&ppm, 0), ExportOptionsAsShown());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->biWidth, 400);
  EXPECT_EQ(picture->biHeight, 300);
  EXPECT_EQ(ppm, 3780);
  EXPECT_EQ(picture->biXPelsPerMeter, 3780);
  const LayerSelection& after = *v->layers->selection;
  EXPECT_EQ(after.zoomNumerator, before.zoomNumerator);
  EXPECT_EQ(after.zoomDenominator, before.zoomDenominator);
  EXPECT_EQ(after.scrollX, before.scrollX);
  EXPECT_EQ(after.scrollY, before.scrollY);
  // The rectangle's left edge at image x 100 (1:1), not at the zoomed or
  // scrolled place; beside it the picture is untouched.
  const uint64_t stride = DibStride(400, 24);
  // Turns y from the top into the stored row: y = 140 in a picture of 300 rows is row 159.
  auto pixel = [&](int x, int y) { return DibBits(picture) + uint64_t(299 - y) * stride + uint64_t(x) * 3; };
  const COLORREF pen = LayerDefaults.rectangle.logpen.lopnColor;
  const uint8_t* edge = pixel(100, 140);
  EXPECT_EQ(edge[2], GetRValue(pen));
  EXPECT_EQ(edge[1], GetGValue(pen));
  EXPECT_EQ(edge[0], GetBValue(pen));
  const uint8_t* inside = pixel(150, 140);
  // The rectangle is not filled, so a point within it still holds its own coordinates as colour.
  EXPECT_EQ(inside[2], 150);
  EXPECT_EQ(inside[1], 140);
  // The rendered picture belongs to the caller.
  std::free(picture);

  // Export to Image: a new window with the drawn picture and the calibration.
  const size_t windows = CScopeView::OpenViews().Views().size();
  ASSERT_TRUE(Enabled(v, ID_EXPORT_IMAGE));
  wxTEST_DIALOG(Command(v, ID_EXPORT_IMAGE), ExportOptionsAsShown());
  ASSERT_EQ(CScopeView::OpenViews().Views().size(), windows + 1);
  // The newest window is the last in the list.
  CScopeView* out = CScopeView::OpenViews().Views().back();
  ASSERT_TRUE(out->image);
  EXPECT_EQ(out->resolution, 3780);
  EXPECT_EQ(out->image->biXPelsPerMeter, 3780);
  cxtest::SaveScreenshot(main_, "export_to_image");
}

// A picture exported from an opened JPEG is a new picture: saved as PNG and
// saved again after a change, the file stays a PNG. What describes the
// capture goes along to the new window; the source file's format does not.
TEST_F(ViewCommandsTest, ExportedPictureSavedAsPngStaysPngOnTheNextSave) {
  const fs::path jpeg = dir_ / "source.jpg";
  {
    PackedDib* image = CoordinateImage(120, 90);
    ImageOptions o{};
    ASSERT_NE(0, Pixstore_Save(jpeg.string().c_str(), image, &o));
    std::free(image);
  }
  const size_t before = CScopeView::OpenViews().Views().size();
  ASSERT_EQ(1, app_->OpenFileInFrame(jpeg.string()));
  PumpEvents();
  ASSERT_EQ(CScopeView::OpenViews().Views().size(), before + 1);
  CScopeView* source = CScopeView::OpenViews().Views().back();
  // The picture may arrive some time after the window is opened, so events are pumped until it is
  // there.
  ASSERT_TRUE(cxtest::PumpUntil([&] { return source->image != nullptr; }));
  ASSERT_TRUE(source->captureInfo);
  EXPECT_EQ(source->captureInfo->image.formatId, kPixstoreJpeg);
  // A grabbed frame's details, as a capture leaves them in the record.
  source->captureInfo->image.capturePresent = 1;
  source->captureInfo->image.exposureNumerator = 1;
  source->captureInfo->image.exposureDenominator = 250;
  std::strcpy(source->captureInfo->image.cameraModel, "VarnC");
  source->captureInfo->binning = 2;
  source->captureInfo->pixelSizeX = source->captureInfo->pixelSizeY = 3.75f;
  // The shape is needed for the options dialog to appear: a picture without measurements is
  // exported without a question, and wxTEST_DIALOG would then fail.
  AddRect(source->layers->AddLayer(u"L"), {10, 10, 60, 40}, u"cell");
  ASSERT_TRUE(Enabled(source, ID_EXPORT_IMAGE));
  wxTEST_DIALOG(Command(source, ID_EXPORT_IMAGE), ExportOptionsAsShown());
  ASSERT_EQ(CScopeView::OpenViews().Views().size(), before + 2);
  CScopeView* out = CScopeView::OpenViews().Views().back();
  ASSERT_TRUE(out->image && out->captureInfo);
  const SaveOptions& info = *out->captureInfo;
  EXPECT_EQ(info.image.formatId, 0) << "the new picture is no JPEG file";
  EXPECT_EQ(info.image.capturePresent, 1);
  EXPECT_EQ(info.image.exposureNumerator, 1);
  EXPECT_EQ(info.image.exposureDenominator, 250);
  EXPECT_STREQ(info.image.cameraModel, "VarnC");
  EXPECT_EQ(info.binning, 2);
  // 3.75 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(info.pixelSizeX, 3.75f);
  EXPECT_EQ(info.pixelSizeY, 3.75f);

  const fs::path png = dir_ / "n.png";
  // The eight bytes that every PNG file starts with; comparing them tells the real format whatever
  // the file is called.
  const std::string pngMagic("\x89PNG\r\n\x1a\n", 8);
  wxTEST_DIALOG(Command(out, ID_FILE_SAVE_AS), cxtest::ExpectFileDialog(wxString::FromUTF8(png.string())));
  ASSERT_TRUE(fs::exists(png));
  EXPECT_EQ(out->path, png.string());
  EXPECT_EQ(cxtest::ReadFile(png).substr(0, 8), pngMagic);
  // A change, then Save: the file is written again under its name's format.
  out->SetImage(CoordinateImage(80, 60), "Change", 5);
  ASSERT_TRUE(Enabled(out, ID_FILE_SAVE));
  Command(out, ID_FILE_SAVE);
  EXPECT_EQ(cxtest::ReadFile(png).substr(0, 8), pngMagic) << "Save wrote another format into n.png";
  ImageOptions read{};
  PackedDib* back = Pixstore_Open(png.string().c_str(), &read);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(read.formatId, kPixstorePng);
  // 80 and not 120: the second save really wrote the changed picture.
  EXPECT_EQ(back->biWidth, 80);
  Pixstore_Free(back);
}

// Answers the export options as a user would: a font size typed, the
// calibration box set, not kept as the default.
class AnswerExportOptions : public wxExpectModalBase<CExportOptionsDlg, AnswerExportOptions> {
 public:
  // Only the pointer to the size text is kept, so the text must outlive the dialog call; the
  // callers pass string literals.
  AnswerExportOptions(int answer, const char* size, bool calibration)
      : answer_(answer), size_(size), calibration_(calibration) {}

 protected:
  int OnInvoked(CExportOptionsDlg* d) const override {
    EXPECT_TRUE(d->Calibration()->IsShown()) << "an image export offers the calibration";
    EXPECT_TRUE(d->Calibration()->IsEnabled()) << "the picture has one";
    // Any answer but OK goes back before a control is touched, as a cancelled dialog changes
    // nothing.
    if (answer_ != wxID_OK) return answer_;
    d->SizeEdit()->SetValue(size_);
    d->Calibration()->SetValue(calibration_);
    d->SaveDefault()->SetValue(false);
    // The dialog is not really shown and its OK button not pressed, so its values have to be taken
    // by hand.
    EXPECT_TRUE(d->TakeValues());
    return wxID_OK;
  }

 private:
  int answer_;
  const char* size_;
  bool calibration_;
};

// The export options asked before a picture with measurements is made: they
// decide whether it is made at all, the label size, and whether the
// calibration goes along. A picture without measurements asks nothing.
TEST_F(ViewCommandsTest, ExportOptionsDecideTheLabelSizeTheCalibrationAndWhetherToGoOn) {
  CScopeView* v = NewWindow(400, 300);
  ASSERT_TRUE(v);
  v->resolution = 3780;
  // -1 is a value the rendering does not give, so a call that left ppm unset would be noticed.
  double ppm = -1;
  PackedDib* plain = v->RenderWithLayers(&ppm, 0);  // no shape: no question
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ppm, 3780);
  std::free(plain);
  // Pure green sets the label apart from the picture: each CoordinateImage pixel has 0x40 = 64 as
  // blue, which the limit of 60 in labelPixels keeps out.
  LayerDefaults.labelColor = RGB(0, 255, 0);
  AddRect(v->layers->AddLayer(u"L"), {40, 40, 360, 260}, u"Cell");
  // Green label pixels: the label's text.
  auto labelPixels = [](const PackedDib* p) {
    const uint64_t stride = DibStride(p->biWidth, 24);
    int n = 0;
    for (int32_t y = 0; y < std::abs(p->biHeight); ++y)
      for (int32_t x = 0; x < p->biWidth; ++x) {
        // The rows are walked in stored order, bottom up; for a plain count the direction does not
        // matter.
        const uint8_t* px = DibBits(p) + uint64_t(y) * stride + uint64_t(x) * 3;
        n += px[1] > 200 && px[0] < 60 && px[2] < 60;
      }
    return n;
  };
  struct Case {
    const char* what;
    int answer;
    const char* size;
    bool calibration;
    bool made;
    double ppm;
  } cases[] = {
      {"Cancel", wxID_CANCEL, "20", true, false, 0},
      {"small labels, calibration kept", wxID_OK, "8", true, true, 3780},
      {"large labels, calibration left out", wxID_OK, "40", false, true, 0},
  };
  std::vector<int> sizes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set back for each case, so that a value left by the one before cannot pass.
    ppm = -1;
    PackedDib* p = nullptr;
    wxTEST_DIALOG(p = v->RenderWithLayers(&ppm, 0), AnswerExportOptions(c.answer, c.size, c.calibration));
    // A cancelled export gives no picture, so there is nothing to free and no size to record; two
    // of the three cases reach the list.
    ASSERT_EQ(p != nullptr, c.made);
    if (!p) continue;
    EXPECT_EQ(ppm, c.ppm);
    EXPECT_EQ(p->biXPelsPerMeter, int32_t(c.ppm));
    EXPECT_EQ(p->biYPelsPerMeter, int32_t(c.ppm));
    sizes.push_back(labelPixels(p));
    std::free(p);
  }
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_GT(sizes[0], 0) << "the label is drawn";
  // A font five times as high covers far more than five times the area; the factor 3 leaves room
  // for differences in how the text is drawn.
  EXPECT_GT(sizes[1], 3 * sizes[0]) << "a label of 40 is far larger than one of 8";
  // A cancelled Export to Image opens no window.
  const size_t windows = CScopeView::OpenViews().Views().size();
  wxTEST_DIALOG(Command(v, ID_EXPORT_IMAGE), AnswerExportOptions(wxID_CANCEL, "20", true));
  EXPECT_EQ(CScopeView::OpenViews().Views().size(), windows);
  // The label colour was changed in settings shared by the whole program, so the built-in values
  // are put back for later tests.
  LayerDefaults = BuiltInLayerDefaults(96);
}

TEST_F(ViewCommandsTest, CaptureLayersLandOnTheSamePictureContent) {
  CScopeView* live = NewWindow(400, 300);
  ASSERT_TRUE(live);
  CLayer* l = live->layers->AddLayer(u"Live");
  AddRect(l, {100, 100, 200, 180}, u"cell");
  // A capture cropped to a selection starting at (30, 40): the shapes move by
  // the crop's corner so they stay on the same content of the new picture.
  void* block = live->BuildCaptureLayerBlob(30, 40);
  ASSERT_NE(block, nullptr);
  CScopeFrame* frame = NewImageFrame(main_);
  ASSERT_NE(frame, nullptr);
  // The picture and the layer block both go to the new view; neither is freed here.
  frame->view.InitNewImage(CoordinateImage(200, 150), block, 0, 0, nullptr, 0, 0.0);
  PumpEvents();
  ASSERT_TRUE(frame->view.layers);
  ASSERT_EQ(frame->view.layers->LayerCount(), 1);
  CLayer* copied = frame->view.layers->LayerAt(0);
  ASSERT_EQ(copied->ShapeCount(), 1);
  EXPECT_EQ(copied->ShapeAt(0)->rect, (RECT{70, 60, 170, 140}));
  EXPECT_EQ(copied->ShapeAt(0)->Name(), u"cell");
  EXPECT_EQ(frame->view.HasMeasurementObjects(), 1);
  // The edition is a static switch for all views. The live window still has its shape, yet both
  // calls must now act as if there were none; the switch is set back at the end.
  CScopeView::SetAstronomyEdition(true);
  EXPECT_EQ(live->BuildCaptureLayerBlob(0, 0), nullptr) << "no layers in the astronomy edition";
  EXPECT_EQ(live->HasMeasurementObjects(), 0);
  CScopeView::SetAstronomyEdition(false);
}

// The script is put between single quotes for the shell, so it must not contain one itself; the
// scripts here use double quotes. Error output joins the normal output, so a failing script's
// traceback shows up in the test's message. The status is -1 if the shell cannot be started,
// otherwise what pclose gives, with 0 for success.
std::string RunPython(const std::string& script, int& status) {
  std::string out;
  FILE* p = ::popen(("/usr/bin/python3 -c '" + script + "' 2>&1").c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  status = ::pclose(p);
  return out;
}

TEST_F(ViewCommandsTest, SpreadsheetExportWritesTheCurrentLayerWithThePicture) {
  CScopeView* v = NewWindow(240, 180);
  ASSERT_TRUE(v);
  EXPECT_FALSE(Enabled(v, ID_EXPORT_SPREADSHEET)) << "no shape";
  CLayer* l = v->layers->AddLayer(u"L");
  // The two names test the cell types and the escaping: "0042" must stay text and keep its zeros,
  // and "<b>" must not be read as markup in the sheet's XML.
  AddRect(l, {10, 10, 50, 40}, u"0042");
  AddRect(l, {60, 60, 70, 90}, u"<b>");
  ASSERT_TRUE(Enabled(v, ID_EXPORT_SPREADSHEET));
  const fs::path target = dir_ / "out.xlsx";
  ChooseSpreadsheet(target, false);
  wxTEST_DIALOG(Command(v, ID_EXPORT_SPREADSHEET), ExportOptionsAsShown());
  ASSERT_TRUE(fs::exists(target));
  const std::string script =
      "import openpyxl\n"
      "ws = openpyxl.load_workbook(\"" + target.string() + "\").active\n"
      "print(ws[\"A1\"].value, ws[\"A2\"].value, type(ws[\"A2\"].value).__name__, ws[\"A3\"].value)\n"
      "print(type(ws[\"D2\"].value).__name__, ws[\"D2\"].value, ws[\"C2\"].value)\n"
      "print(len(ws._images), ws._images[0].anchor._from.row, ws._images[0].width, ws._images[0].height)\n";
  int status = 0;
  const std::string out = RunPython(script, status);
  ASSERT_EQ(status, 0) << out;
  std::stringstream s(out);
  std::string line;
  std::getline(s, line);
  EXPECT_EQ(line, "ids_name 0042 str <b>");
  std::getline(s, line);
  // The rectangle is 40 wide and 30 high, so its area is 40 x 30 = 1200.
  EXPECT_EQ(line, "int 1200 None") << "the area is a number; a rectangle has no diameter";
  std::getline(s, line);
  // The anchor row counts from 0: the heading is row 1, the shapes are rows 2 and 3, two rows stay
  // empty, and the picture starts in row 6, given as 5.
  EXPECT_EQ(line, "1 5 240 180") << "the picture, two rows below two shapes";
}

TEST_F(ViewCommandsTest, ExportAllWritesTheShapesAndPicturesOfEveryWindow) {
  CScopeView* a = NewWindow(240, 180);
  CScopeView* b = NewWindow(90, 60);
  ASSERT_TRUE(a && b);
  // This command belongs to the main window and not to one view, so the event is sent to the main
  // frame and the fixture's Enabled does not serve here.
  auto allEnabled = [&] {
    wxUpdateUIEvent e(CommandToWxId(ID_EXPORT_ALL));
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    return e.GetSetEnabled() && e.GetEnabled();
  };
  EXPECT_FALSE(allEnabled()) << "no shape in any window";
  AddRect(a->layers->AddLayer(u"A"), {10, 10, 50, 40}, u"a1");
  CLayer* lb = b->layers->AddLayer(u"B");
  AddRect(lb, {1, 1, 11, 21}, u"b1");
  AddRect(lb, {2, 2, 4, 4}, u"b2");
  ASSERT_TRUE(allEnabled());
  const fs::path target = dir_ / "all.xlsx";
  ChooseSpreadsheet(target, false);
  wxCommandEvent run(wxEVT_MENU, CommandToWxId(ID_EXPORT_ALL));
  run.SetEventObject(main_);
  // One question for all windows.
  wxTEST_DIALOG(main_->GetEventHandler()->ProcessEvent(run), ExportOptionsAsShown());
  PumpEvents();
  ASSERT_TRUE(fs::exists(target));
  const std::string script =
      "import openpyxl\n"
      "ws = openpyxl.load_workbook(\"" + target.string() + "\").active\n"
      "print([ws.cell(row=r, column=1).value for r in range(2, 5)], ws[\"D4\"].value)\n"
      "print([(i.anchor._from.row, i.width, i.height) for i in ws._images])\n";
  int status = 0;
  const std::string out = RunPython(script, status);
  ASSERT_EQ(status, 0) << out;
  std::stringstream s(out);
  std::string line;
  std::getline(s, line);
  // Rows 2 to 4 hold the three shapes. D4 is the area of b2, 2 x 2 = 4.
  EXPECT_EQ(line, "['a1', 'b1', 'b2'] 4") << "every window's shapes in window order";
  std::getline(s, line);
  EXPECT_EQ(line, "[(6, 240, 180), (15, 90, 60)]") << "a row below the first picture: 90 + 120 + 15 points";
}

// A sheet that no desktop program can be started for is still there, and
// the user is told so with its path (no failure on stderr only).
TEST_F(ViewCommandsTest, ExportedSheetThatCannotBeOpenedIsToldToTheUser) {
  const fs::path sheet = dir_ / "sheet.xlsx";
  cxtest::WriteFile(sheet, "x");
  fs::create_directories(dir_ / "no-opener");
  // The environment's text may change under this pointer once PATH is set, so it is copied before
  // that. PATH then names an empty directory, in which no opener can be found.
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", (dir_ / "no-opener").c_str(), 1);
  // The message is expected in this test, so the fixture's hook, which would report it as a
  // failure, goes before the test's own is installed.
  boxes_.reset();
  // Also under a translation whose format asks for a number: the English
  // text takes the path then.
  for (const char* translated : {"", "ids_corvalux_exportopenfail\t%d wurde geschrieben\n"}) {
    SCOPED_TRACE(translated);
    // Installed only for an entry with text, and dropped at the end of each pass, so the passes do
    // not influence each other.
    std::optional<cxtest::ScopedTranslation> translation;
    if (*translated) translation.emplace(translated);
    MessageBoxTestHook hook({IDOK});
    OpenExportedFile(main_, sheet.string());
    ASSERT_EQ(1u, hook.Calls().size());
    EXPECT_NE(std::string::npos, hook.Calls()[0].text.find(sheet.string())) << hook.Calls()[0].text;
    // No bare text key may reach the user, whichever of the two texts is used.
    EXPECT_EQ(std::string::npos, hook.Calls()[0].text.find("ids_")) << hook.Calls()[0].text;
  }
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(ViewCommandsTest, SpreadsheetExportAsCsv) {
  CScopeView* v = NewWindow(100, 80);
  ASSERT_TRUE(v);
  // The name holds a comma and quotes, so in the CSV it must stand in quotes with its own quotes
  // doubled.
  AddRect(v->layers->AddLayer(u"L"), {10, 10, 50, 40}, u"x, \"y\"");
  const fs::path target = dir_ / "out.csv";
  ChooseSpreadsheet(target, true);
  wxTEST_DIALOG(Command(v, ID_EXPORT_SPREADSHEET), ExportOptionsAsShown());
  // Opened as binary so that the line ends are compared as written.
  std::ifstream in(target, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string csv = text.str();
  ASSERT_FALSE(csv.empty());
  // rfind with position 0 matches only at the start, so this checks that the first line begins
  // with the name column.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")).rfind("ids_name,", 0), 0u) << csv;
  // The centre is ((10 + 50) / 2, (10 + 40) / 2) = (30, 25), quoted because of its comma. The
  // empty field after it is the diameter, which a rectangle does not have, and then comes the
  // area, 1200.
  EXPECT_NE(csv.find("\r\n\"x, \"\"y\"\"\",\"(30.00, 25.00)\",,1200.00,"), std::string::npos) << csv;
}

using ExpectSavePath = cxtest::ExpectFileDialog;

TEST_F(ViewCommandsTest, TheSaveDialogGivesTheTypeByTheName) {
  struct Case {
    const char* name;
    const char* path;
    bool csv;
  };
  // The ending is compared without regard to case, so ".CSV" gives CSV. A name without a known
  // ending gets ".xlsx" added, not put in place of what follows the dot: "a.b" becomes "a.b.xlsx".
  const Case cases[] = {{"sheet.xlsx", "sheet.xlsx", false}, {"sheet.CSV", "sheet.CSV", true},
                        {"report", "report.xlsx", false}, {"a.b", "a.b.xlsx", false}};
  for (const Case& c : cases) {
    std::string path;
    // Starts as the opposite of the expected answer, so a call that does not set it fails.
    bool csv = !c.csv;
    bool ok = false;
    wxTEST_DIALOG(ok = AskSpreadsheetPath(nullptr, path, csv),
                  ExpectSavePath(wxString::FromUTF8((dir_ / c.name).string())));
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(path, (dir_ / c.path).string()) << c.name;
    EXPECT_EQ(csv, c.csv) << c.name;
  }
  std::string path;
  bool csv = false;
  bool ok = true;
  // On Cancel the function must return false; ok starts as true so that the change is seen.
  wxTEST_DIALOG(ok = AskSpreadsheetPath(nullptr, path, csv), ExpectSavePath(wxString(), wxID_CANCEL));
  EXPECT_FALSE(ok);
}

}  // namespace
