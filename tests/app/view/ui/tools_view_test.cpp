// Measuring with the mouse in an image window, as a new user would: an image
// of 2,000,000 pixels per metre shown in micrometres, each tool picked from
// the Measurements menu and drawn with mouse events sent to the view, the
// values checked against hand-computed ones; then the select tool moves,
// resizes, bands, picks a part, nudges and deletes. Screenshots of each
// stage go to build/test-artifacts.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/choice.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/drawing_tools.h"
#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "app/view/ui/export_options_dialog.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/engine/zvq_file.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/open_save_dialogs.h"
#include "app/view/ui/view_commands_ui.h"
#include "app/resources/menus/frame_menus.h"
#include "app/view/ui/view_document.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"
#include "support/file_dialog_expect.h"
#include "support/gui_support.h"
#include "support/own_format_file.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The export options taken as the dialog shows them (OK).
class ExportOptionsAsShown : public wxExpectModalBase<CExportOptionsDlg, ExportOptionsAsShown> {
 protected:
  int OnInvoked(CExportOptionsDlg*) const override { return wxID_OK; }
};


using cxtest::PumpEvents;
using cxtest::PumpUntil;

// SetUp appends this number to the profile key and then raises it, so the first test in a run uses
// Tools0, the next Tools1, and no test reads settings left by an earlier one.
std::atomic<int> profileCounter{0};

// One metre is 1,000,000 micrometres, spread here over 2,000,000 pixels. Lengths in pixels are
// halved and areas quartered: a 40 by 30 pixel rectangle is 1200 square pixels, or 300 square
// micrometres.
constexpr double kUmPerPixel = 0.5;  // 2,000,000 pixels per metre

// Answers the shape dialogs: the text dialog gets a text, the scale-bar
// dialogs a length; each is confirmed.
class DialogAnswers : public wxModalDialogHook {
 public:
  // The hook works from construction to destruction, so a test must create it before the command
  // that opens a dialog and keep it in scope until the last one.
  DialogAnswers() { Register(); }
  ~DialogAnswers() override { Unregister(); }
  wxString text = "Probe";
  wxString length = "50";
  int seen = 0;

 protected:
  // Any result other than wxID_NONE keeps the dialog from being shown and becomes what ShowModal
  // returns. A dialog without either control gives null from the cast and is simply confirmed, and
  // seen still counts it.
  int Enter(wxDialog* dialog) override {
    ++seen;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1048))) edit->SetValue(text);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1039))) edit->SetValue(length);
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

// Chooses a compression in the own format's option dialog (reached through
// the save dialog's Option button) as a user would, and confirms it; every
// other dialog is shown as usual, and the file dialog that shows is kept.
class ZvqCompressionAnswer : public wxModalDialogHook {
 public:
  explicit ZvqCompressionAnswer(int compression) : compression_(compression) { Register(); }
  ~ZvqCompressionAnswer() override { Unregister(); }
  int asked = 0;
  wxFileDialog* fileDialog = nullptr;

 protected:
  // wxID_NONE lets a dialog open normally. The file dialog is noted here before it is on screen,
  // so whoever uses the pointer must also check IsShown.
  int Enter(wxDialog* dialog) override {
    if (auto* file = dynamic_cast<wxFileDialog*>(dialog)) fileDialog = file;
    auto* zvq = dynamic_cast<CZvqDlg*>(dialog);
    if (!zvq) return wxID_NONE;
    ++asked;
    // The dialog is never shown, so nothing else fills its controls or reads them back. Filling
    // has to come before the selection, or it would overwrite the choice, and reading back has to
    // come after it.
    zvq->TransferDataToWindow();
    zvq->Combo()->SetSelection(compression_);
    zvq->TransferDataFromWindow();
    return wxID_OK;
  }
  // The pointer is dropped when the file dialog closes, so a late timer tick can't reach a dialog
  // that may be gone. Other dialogs that close in the meantime leave it alone.
  void Exit(wxDialog* dialog) override {
    if (dialog == fileDialog) fileDialog = nullptr;
  }

 private:
  // This is an index into the combo. The save test passes a kZvq constant here and expects the
  // same value in the file, so the combo's order has to match those constants.
  int compression_;
};

// Binary mode keeps line endings as they were written. A file that can't be opened gives an empty
// string, which a search for expected text then reports as a failure.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test sets view_ itself after opening an image; the mouse, key, layer and screenshot helpers
// all go through it and must not be called earlier. Tool choice, layer hooks and the app instance
// are global, so SetUp sets them and TearDown undoes the hooks and the instance.
class ToolsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CScopeView::SetAstronomyEdition(false);
    test_ = wxApp::GetInstance();
    // Creating an application object makes it the global wxWidgets instance, so the test runner's
    // own is remembered first and put back straight after.
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    main_ = new CMainFrame;
    // A failure here leaves SetUp at once and skips the test body, but TearDown still runs. It has
    // to cope with members that were never set, as it does with an empty boxes_.
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Tools" + std::to_string(profileCounter++)));
    main_->SetSize(1200, 900);
    dir_ = cxtest::MakeScratchDir("tools");
    // No answers are queued, so a message box gets No unless a test calls QueueAnswer first. The
    // hook also records the calls, which lets tests check how often the user was asked.
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDNO);
    CreateLabelFont();
    // The current tool is global, and one left over from an earlier test would otherwise receive
    // this test's first mouse events.
    SetCurrentToolId(kToolNone);
    // The questions of the layer library as the program asks them.
    SetLayerMessageHook([](const char* key, LayerMessageKind kind) {
      // The hook returns true for Yes to a question and for OK to a plain message, so the button
      // set and the compared result have to change together.
      const UINT style = kind == LayerMessageKind::kQuestion ? (MB_YESNO | MB_ICONQUESTION) : MB_OK;
      return ShowMessageBox(nullptr, wxString::FromUTF8(lirrak_string(key)), "Corvalux", style) ==
             (kind == LayerMessageKind::kQuestion ? IDYES : IDOK);
    });
    SetLayerEventCallback(&LayerEventCallback);
    SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
  }
  void TearDown() override {
    // Shapes still being placed are cancelled first, while the window and layers they belong to
    // still exist.
    CancelAllToolShapes();
    SetLayerMessageHook(nullptr);
    SetLayerEventCallback(nullptr);
    SetLayerTextLookup(nullptr);
    boxes_.reset();
    CScopeFrame::SetSaveQuestion(nullptr);
    // Destroy only schedules a top-level window for deletion. The events pumped next carry it out,
    // so the window is gone before app_ is deleted.
    if (main_) main_->Destroy();
    PumpEvents();
    delete app_;
    // Deleting an application object clears the global instance, so the test runner's has to be
    // set again for the tests that follow.
    wxApp::SetInstance(test_);
  }

  // Writes a plain grey image to a file and opens it the way the program does, so the calibration
  // reaches the view through the file. Gives null when the image can't be made or the active
  // document isn't a CScopeFrame.
  CScopeFrame* OpenCalibratedImage() {
    PackedDib* image = CreateDib(400, 300, 24);
    if (!image) return nullptr;
    // A row of 400 pixels at three bytes each takes 1200 bytes, already a multiple of four, so 300
    // rows make 360,000 bytes. The 64-bit factor keeps the product from being worked out in a
    // narrower type.
    std::memset(DibBits(image), 0xC8, DibStride(400, 24) * uint64_t(300));
    image->biXPelsPerMeter = 2000000;
    image->biYPelsPerMeter = 2000000;
    const fs::path path = dir_ / "calibrated.zvq";
    ZvqSaveOptions options;
    std::string error;
    EXPECT_EQ(1, WriteZvqFile(cxtest::EmptyLayerBlob(), image, path, options, &error)) << error;
    // The writer only reads the image; it stays owned here and is freed once the file is written.
    std::free(image);
    EXPECT_EQ(1, app_->OpenFileInFrame(path.string()));
    PumpEvents();
    auto* f = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
    // The frame can be active before its image has arrived, so events are pumped until it has.
    if (f) PumpUntil([&] { return f->view.image != nullptr; });
    return f;
  }

  // Micrometres current.
  void ChooseMicrometres() {
    SetSystemUnits(UnitTable, nullptr, 0, [](const char* key) { return std::string(lirrak_string(key)); });
    // The unit is found by its factor, one million to the metre, so the test depends on neither
    // its slot number nor its translated name. Unused slots are skipped before their factor is
    // looked at.
    for (int32_t i = 0; i < kUnitSlotCount; ++i) {
      if (UnitTable.slots[i].used && std::fabs(UnitTable.slots[i].factor - 1e6) < 1e-3) {
        SetCurrentUnit(i);
        return;
      }
    }
    ADD_FAILURE() << "no micrometre unit";
  }

  // Runs a menu command as if picked, and fails when the item is missing or greyed out. The
  // handler finishes before this returns, so hooks for dialogs it opens must already be in place.
  // A failed ASSERT leaves only this helper, not the calling test.
  void Command(int id) {
    wxMenuBar* bar = main_->GetMenuBar();
    ASSERT_NE(nullptr, bar);
    ASSERT_NE(nullptr, bar->FindItem(id)) << "menu item " << id;
    // Enabled states are refreshed by update events that normally come at idle time; without this
    // the check below could read a state from before the last action.
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(bar->IsEnabled(id)) << "menu item " << id;
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
  }

  // Adds the image's origin and no scale, so it holds only at zoom 1:1, which is why the mouse
  // tests call SetZoom(1, 1) first. With an origin of {20, 10}, image point {50, 40} becomes {70,
  // 50}.
  POINT Client(POINT image) {
    const POINT o = view_->ImageOrigin();
    return POINT{o.x + image.x, o.y + image.y};
  }
  // Sends the event straight to the view's handler, so the real pointer plays no part and the
  // reaction is complete on return. The left flag is the button state after the event: true for a
  // press or a drag motion, false for a release.
  void Mouse(wxEventType type, POINT image, bool left = false, bool shift = false, bool control = false) {
    const POINT c = Client(image);
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(c.x, c.y));
    e.m_leftDown = left;
    e.SetShiftDown(shift);
    e.SetControlDown(control);
    e.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(e);
  }
  void Move(POINT p, bool left = false) { Mouse(wxEVT_MOTION, p, left); }
  void Click(POINT p, bool control = false) {
    // A real pointer arrives before it presses, so the tool gets a motion at the point first.
    Move(p);
    Mouse(wxEVT_LEFT_DOWN, p, true, false, control);
    Mouse(wxEVT_LEFT_UP, p, false, false, control);
  }
  // Sends two motions with the button held, the halfway point and the end, so the tool sees a drag
  // in progress and not one jump. From {30, 10} to {40, 30} the halfway point is {35, 20}. Control
  // is set on the press and the release, not on the motions.
  void Drag(POINT from, POINT to, bool control = false) {
    Move(from);
    Mouse(wxEVT_LEFT_DOWN, from, true, false, control);
    Move(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}, true);
    Move(to, true);
    Mouse(wxEVT_LEFT_UP, to, false, false, control);
  }
  // Only the press is sent, and that alone is enough to end a polygon or a curve.
  void RightClick(POINT p) { Mouse(wxEVT_RIGHT_DOWN, p); }
  void Key(int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(e);
  }
  // File > Save As through the toolkit's own file dialog: while it shows,
  // its Option button picks the own format's compression, the name is put
  // in and the dialog's OK ends it. False when the dialog never showed.
  bool SaveAsThroughTheDialog(CScopeFrame* f, const fs::path& path, int compression) {
    ZvqCompressionAnswer answer(compression);
    bool shown = false;
    wxTimer script;
    // The save command blocks until its dialog closes, so the script has to run from a timer,
    // which the dialog's own event loop keeps serving.
    script.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxFileDialog* dialog = answer.fileDialog && answer.fileDialog->IsShown() ? answer.fileDialog : nullptr;
      auto* panel = dialog ? dynamic_cast<CSaveDlgPanel*>(dialog->GetExtraControl()) : nullptr;
      // An early tick may find no dialog or no extra panel yet. It returns with the timer still
      // running, and the next tick tries again 300 ms later.
      if (!panel) return;
      // Stopped before anything else, because the steps below can process events and another tick
      // would run the script a second time.
      script.Stop();
      shown = true;
      EXPECT_EQ(panel->formatId, kOwnFormatId) << "shapes are saved in the own format";
      wxCommandEvent option(wxEVT_BUTTON, panel->OptionButton()->GetId());
      option.SetEventObject(panel->OptionButton());
      panel->OptionButton()->GetEventHandler()->ProcessEvent(option);
      dialog->SetPath(wxString::FromUTF8(path.string()));
      cxtest::LetFileChooserSettle();
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      ok.SetEventObject(dialog);
      dialog->GetEventHandler()->ProcessEvent(ok);
    });
    script.Start(300);
    wxCommandEvent saveAs(wxEVT_MENU, CommandToWxId(ID_FILE_SAVE_AS));
    saveAs.SetEventObject(f);
    f->GetEventHandler()->ProcessEvent(saveAs);
    // Covers the case where the dialog never appeared and the script never stopped its own timer.
    script.Stop();
    // The option dialog must have been asked exactly once if the save dialog showed, and not at
    // all otherwise.
    EXPECT_EQ(answer.asked, shown ? 1 : 0);
    return shown;
  }

  // The drawing of a few shapes with the mouse.
  void DrawShapes() {
    Command(30854);  // rectangle
    Click({10, 10});
    Move({50, 40});
    Click({50, 40});
    Command(30857);  // polygon
    for (POINT p : {POINT{200, 20}, POINT{260, 20}, POINT{260, 80}}) Click(p);
    // The right click ends the polygon without adding a corner where it lands, so the spot only
    // needs to be clear of the other shapes.
    RightClick({390, 290});
    Command(30931);  // circle by three points
    for (POINT p : {POINT{250, 100}, POINT{300, 50}, POINT{350, 100}}) Click(p);
    Command(30851);  // angle
    for (POINT p : {POINT{100, 50}, POINT{50, 50}, POINT{50, 100}}) Click(p);
  }

  // Needs a current layer. Before the first shape is drawn there may be none, so the tests check
  // the pointer before counting shapes.
  CLayer& Layer() { return *view_->layers->currentLayer; }
  // New shapes go to the end of the layer, so this is the one just drawn. The layer must not be
  // empty.
  Shape* Last() { return Layer().ShapeAt(Layer().ShapeCount() - 1); }
  void Shot(const std::string& name) {
    // Refresh only marks the view for painting; the events have to be pumped before the picture
    // shows the latest state.
    view_->Refresh();
    PumpEvents();
    cxtest::SaveScreenshot(main_, name);
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  // Points into the frame that holds the view and doesn't own it. It dies with that frame, so a
  // test that closes and reopens an image has to set it again.
  CScopeView* view_ = nullptr;
  fs::path dir_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

// One tool: its menu command, the image points clicked, whether a right click
// ends it, and what its shape measures (micrometres, degrees).
struct ToolCase {
  int command;
  std::vector<POINT> clicks;
  bool rightClickEnds;
  int32_t kind;
  enum Value { kNone, kLength, kArea, kRadius, kAngle, kDistance } value;
  // Lengths, radii and distances are in micrometres, areas in square micrometres and angles in
  // radians, so a right angle is pi / 2. Unused for kNone.
  double expected;
};

TEST_F(ToolsViewTest, EveryToolDrawsWithTheMouseAndMeasuresInMicrometres) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  view_->SetZoom(1, 1);
  view_->ActivateView();
  PumpEvents();
  ChooseMicrometres();
  // Must exist before the loop: the text tool and the scale-bar command open dialogs that would
  // otherwise wait for a user.
  DialogAnswers answers;
  const double pi = std::acos(-1.0);
  // The checks after the loop pick shapes by row number, so new rows belong at the end. The line
  // from {10, 10} to {50, 40} is 50 pixels, giving 25. The ellipse has half-axes of 20 and 15
  // micrometres, giving pi * 300. The triangle covers 1800 square pixels, giving 450. Command
  // 30928 takes a centre and a rim point, so 30 pixels give radius 15; 30930 takes the two ends of
  // a diameter, so 60 pixels also give 15.
  const ToolCase cases[] = {
      {30852, {{40, 30}}, false, kKindPoint, ToolCase::kNone, 0},
      {30851, {{100, 50}, {50, 50}, {50, 100}}, false, kKindAngle, ToolCase::kAngle, pi / 2},
      {30850, {{60, 60}, {160, 60}, {60, 80}, {160, 180}}, false, kKindAngle, ToolCase::kAngle, pi / 4},
      {31017, {{10, 10}, {50, 40}}, false, kKindLine, ToolCase::kLength, 25},
      {30854, {{10, 10}, {50, 40}}, false, kKindRectangle, ToolCase::kArea, 300},
      {30856, {{100, 100}, {180, 160}}, false, kKindEllipse, ToolCase::kArea, pi * 300},
      {30857, {{200, 20}, {260, 20}, {260, 80}}, true, kKindPolygon, ToolCase::kArea, 450},
      {30858, {{20, 200}, {120, 240}}, false, kKindText, ToolCase::kNone, 0},
      {30925, {{20, 120}, {120, 120}, {20, 160}, {120, 160}}, false, kKindParallel, ToolCase::kDistance, 20},
      {30924, {{20, 120}, {120, 120}, {60, 140}, {60, 200}}, false, kKindVertical, ToolCase::kNone, 0},
      {30932, {{250, 200}, {300, 150}, {350, 200}}, false, kKindArc, ToolCase::kRadius, 25},
      {30928, {{300, 150}, {330, 150}}, false, kKindCircle, ToolCase::kRadius, 15},
      {30930, {{200, 200}, {260, 200}}, false, kKindCircle, ToolCase::kRadius, 15},
      {30931, {{250, 100}, {300, 50}, {350, 100}}, false, kKindCircle, ToolCase::kRadius, 25},
      {30933, {{300, 150}, {340, 150}, {320, 150}}, false, kKindAnnulus, ToolCase::kNone, 0},
      {30934, {{20, 120}, {120, 120}, {60, 200}}, false, kKindVertical, ToolCase::kNone, 0},
      {31020, {{50, 50}, {50, 130}}, false, kKindLine, ToolCase::kLength, 40},
      {31019, {{50, 50}, {150, 50}}, false, kKindLine, ToolCase::kLength, 50},
      {31433, {{100, 150}, {150, 100}, {200, 150}, {250, 150}, {280, 120}, {310, 150}}, false, kKindTwoCircles,
       ToolCase::kNone, 0},
      {31434, {{100, 100}, {120, 100}, {250, 100}, {280, 100}}, false, kKindTwoCircles, ToolCase::kNone, 0},
      {30936, {{20, 20}, {120, 20}, {20, 60}, {120, 60}, {20, 100}, {120, 100}, {20, 140}, {120, 140}}, false,
       kKindTwoParallels, ToolCase::kNone, 0},
      {31443, {{20, 20}, {80, 20}, {80, 100}}, true, kKindCurveClick, ToolCase::kLength, 70},
      {31474, {{10, 10}, {50, 40}}, false, kKindArrow, ToolCase::kNone, 0},
      {31475, {{100, 200}, {200, 200}, {150, 230}}, false, kKindLine, ToolCase::kLength, 50},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.command);
    Command(c.command);
    EXPECT_EQ(view_->mouseMode, kMouseMeasure);
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(main_->GetMenuBar()->IsChecked(c.command));
    // The first tool may start with no current layer, which counts as no shapes.
    const int before = view_->layers->currentLayer ? Layer().ShapeCount() : 0;
    for (POINT p : c.clicks) Click(p);
    if (c.rightClickEnds) RightClick({390, 290});
    EXPECT_EQ(ToolPlacingWindow, 0u) << "placement ended";
    // Fatal on purpose: with no new shape, Last() would return an earlier one and the measurements
    // below would be checked against the wrong row.
    ASSERT_EQ(Layer().ShapeCount(), before + 1);
    Shape* s = Last();
    EXPECT_EQ(s->GetKind(), c.kind);
    double v[4] = {0, 0, 0, 0};
    switch (c.value) {
      case ToolCase::kLength:
        ASSERT_TRUE(s->GetLength(v));
        EXPECT_NEAR(v[0], c.expected, 1e-9);
        break;
      case ToolCase::kArea:
        ASSERT_TRUE(s->GetArea(v));
        EXPECT_NEAR(v[0], c.expected, 1e-9);
        break;
      case ToolCase::kRadius:
        ASSERT_TRUE(s->GetRadius(v));
        EXPECT_NEAR(v[0], c.expected, 1e-9);
        break;
      case ToolCase::kAngle:
        ASSERT_TRUE(s->GetAngle(v));
        EXPECT_NEAR(v[0], c.expected, 1e-9);
        break;
      case ToolCase::kDistance:
        ASSERT_TRUE(s->GetDistance(v));
        EXPECT_NEAR(v[0], c.expected, 1e-9);
        break;
      case ToolCase::kNone:
        break;
    }
  }
  // The point's coordinates and the rectangle's label in micrometres.
  double centre[2];
  // Shape 0 comes from the first row, the point clicked at {40, 30}, so its centre is expected at
  // 20 and 15 micrometres.
  ASSERT_TRUE(Layer().ShapeAt(0)->GetCenter(centre));
  EXPECT_DOUBLE_EQ(centre[0], 40 * kUmPerPixel);
  EXPECT_DOUBLE_EQ(centre[1], 30 * kUmPerPixel);
  std::string width;
  // Shape 4 is the rectangle, 40 pixels wide and so 20 micrometres. The expected text comes from
  // the same formatter, so the check doesn't depend on how many decimals are shown.
  ASSERT_TRUE(Layer().ShapeAt(4)->FormatWidth(width));
  EXPECT_EQ(width, FormatValueText(20.0));
  std::u16string label;
  ASSERT_TRUE(Layer().ShapeAt(3)->GetMeasureLabelText(label));
  std::u16string expected = WideFromUtf8(FormatValueText(25.0));
  AppendLengthUnit(expected, true);
  EXPECT_EQ(Utf8FromWide(label), Utf8FromWide(expected)) << "the line's label reads 25 micrometres";
  EXPECT_EQ(static_cast<TextShape*>(Layer().ShapeAt(7))->text, u"Probe") << "the text dialog was answered";
  Shot("tools_all_shapes");

  // The freehand curve follows the held button; a right click ends it and
  // drops the last point drawn: 190 pixels remain.
  Command(31442);
  Move({20, 250});
  Mouse(wxEVT_LEFT_DOWN, {20, 250}, true);
  // The motions run in steps of ten from 30 to 220, a path of 200 pixels from the press at 20.
  // Without its last step the curve ends at 210, so 190 pixels, or 95 micrometres, are left.
  for (int x = 30; x <= 220; x += 10) Move({x, 250}, true);
  Mouse(wxEVT_LEFT_UP, {220, 250});
  Move({300, 280});
  RightClick({300, 280});
  double length = 0;
  ASSERT_EQ(Last()->GetKind(), kKindCurveDrag);
  ASSERT_TRUE(Last()->GetLength(&length));
  EXPECT_NEAR(length, 190 * kUmPerPixel, 1e-9);

  // A scale bar of 50 micrometres at the centre.
  const int bars = Layer().ShapeCount();
  // This command needs no click; the length of 50 comes from the answers object.
  Command(kCmdScaleBar);
  ASSERT_EQ(Layer().ShapeCount(), bars + 1);
  EXPECT_EQ(Last()->GetKind(), kKindScalebar);
  Shot("tools_scale_bar");
}

TEST_F(ToolsViewTest, SelectToolMovesResizesBandsPicksPartsNudgesAndDeletes) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  view_->SetZoom(1, 1);
  view_->ActivateView();
  PumpEvents();
  Command(30854);
  Click({10, 10});
  Move({50, 40});
  Click({50, 40});
  Command(31434);
  for (POINT p : {POINT{200, 100}, POINT{220, 100}, POINT{300, 100}, POINT{330, 100}}) Click(p);
  ASSERT_EQ(Layer().ShapeCount(), 2);
  // Both pointers stay usable while their shapes are in the layer. The rectangle is deleted near
  // the end of this test, and rect must not be used after that.
  Shape* rect = Layer().ShapeAt(0);
  auto* circles = static_cast<Circle*>(Layer().ShapeAt(1));

  Command(30864);  // Object Select
  // The point {30, 10} is on the top edge, between the corners. The drag adds 10 across and 20
  // down to all four sides, turning {10, 10, 50, 40} into {20, 30, 60, 60}.
  Drag({30, 10}, {40, 30});
  EXPECT_EQ(rect->rect, (RECT{20, 30, 60, 60})) << "a drag on the border moves the rectangle";
  // Starts exactly on the bottom right corner, so only the right and bottom sides follow, by 20
  // and 10.
  Drag({60, 60}, {80, 70});
  EXPECT_EQ(rect->rect, (RECT{20, 30, 80, 70})) << "handle 5 resizes it";
  Shot("tools_moved_resized");

  // The band is pulled from bottom right to top left and covers x 150 to 390 and y 60 to 290. The
  // circles span x 180 to 330 and y 70 to 130, well inside it; the rectangle ends at x 80,
  // outside.
  Drag({390, 290}, {150, 60});
  ASSERT_EQ(view_->layers->selection->selected.size(), 1u) << "the band takes the circles only";
  EXPECT_EQ(view_->layers->selection->selected[0], circles);

  CircleF a1, b1, a2, b2;
  ASSERT_TRUE(circles->GetBothCircles(a1, b1));
  // The second circle has its centre at {300, 100} and a radius of 30, so {300, 130} is its lowest
  // point.
  Drag({300, 130}, {310, 140}, true);  // on the second circle, off its handles
  ASSERT_TRUE(circles->GetBothCircles(a2, b2));
  EXPECT_DOUBLE_EQ(a2.centre.x, a1.centre.x) << "Ctrl+click drags one circle of two";
  EXPECT_DOUBLE_EQ(b2.centre.x, b1.centre.x + 10);

  // A plain click on the rectangle's top edge selects it in place of the circles, so the keys that
  // follow act on the rectangle.
  Click({30, 30});
  Key(WXK_RIGHT);
  Key(WXK_DOWN);
  EXPECT_EQ(rect->rect, (RECT{21, 31, 81, 71})) << "arrow keys nudge by a pixel";
  Shot("tools_nudged");

  Key(WXK_DELETE);
  ASSERT_EQ(boxes_->Calls().size(), 1u) << "Delete asks first";
  EXPECT_EQ(Layer().ShapeCount(), 2) << "No keeps it";
  // The queued Yes applies to the next question; the first Delete above got the default No.
  boxes_->QueueAnswer(IDYES);
  Key(WXK_DELETE);
  EXPECT_EQ(Layer().ShapeCount(), 1);
  EXPECT_EQ(Layer().ShapeAt(0), circles);
  Shot("tools_deleted");
}

// What interrupts a user in the middle of drawing. A modal window of the
// main frame takes every input until it closes, so the views end what the
// mouse was doing; going to another program, or a question of some other
// window, leaves the shape being placed for the user to finish.
struct InterruptCase {
  const char* what;
  int command;
  std::vector<POINT> clicks;
  enum Interrupt { kMainFrameDialog, kOtherWindowDialog, kDeactivation } interrupt;
  // Rows that don't cancel are finished with a right click and then checked to be polygons, so
  // such a row has to use the polygon tool.
  bool cancels;
};

TEST_F(ToolsViewTest, OnlyAModalWindowOfTheMainFrameCancelsWhatTheMouseWasDoing) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  view_->SetZoom(1, 1);
  view_->ActivateView();
  PumpEvents();
  const std::vector<POINT> threeCorners{{200, 20}, {260, 20}, {260, 80}};
  const InterruptCase cases[] = {
      {"a polygon half placed, a dialog of the main frame", 30857, threeCorners, InterruptCase::kMainFrameDialog,
       true},
      {"a rectangle after its first corner, a dialog of the main frame", 30854, {{10, 10}},
       InterruptCase::kMainFrameDialog, true},
      {"a polygon half placed, the program deactivated", 30857, threeCorners, InterruptCase::kDeactivation, false},
      {"a polygon half placed, a dialog of another window", 30857, threeCorners, InterruptCase::kOtherWindowDialog,
       false},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The tool is chosen anew for each row, because a cancelled row leaves the select tool
    // current.
    Command(c.command);
    const int before = view_->layers->currentLayer ? Layer().ShapeCount() : 0;
    for (POINT p : c.clicks) Click(p);
    Move({300, 200});
    ASSERT_TRUE(IsAnyToolPlacing());
    // The shape joins the layer as soon as placing starts, so it is already counted while half
    // made.
    ASSERT_EQ(Layer().ShapeCount(), before + 1);
    switch (c.interrupt) {
      case InterruptCase::kMainFrameDialog: {
        wxDialog dialog(main_, wxID_ANY, "Question");
        // ShowModal doesn't return until the dialog ends, so the call that ends it is queued
        // beforehand and runs inside the dialog's own event loop.
        dialog.CallAfter([&dialog] { dialog.EndModal(wxID_OK); });
        dialog.ShowModal();
        break;
      }
      case InterruptCase::kOtherWindowDialog: {
        auto* other = new wxFrame(nullptr, wxID_ANY, "Other");
        other->Show();
        {
          // The inner block destroys this dialog before its parent frame is destroyed below.
          wxDialog dialog(other, wxID_ANY, "Question");
          dialog.CallAfter([&dialog] { dialog.EndModal(wxID_OK); });
          dialog.ShowModal();
        }
        other->Destroy();
        break;
      }
      case InterruptCase::kDeactivation: {
        // Plays a switch to another program and back: the application goes inactive, then the main
        // frame and the image window, then the application becomes active again.
        wxActivateEvent appOff(wxEVT_ACTIVATE_APP, false);
        wxTheApp->ProcessEvent(appOff);
        for (wxWindow* w : {static_cast<wxWindow*>(main_), static_cast<wxWindow*>(f)}) {
          wxActivateEvent off(wxEVT_ACTIVATE, false, w->GetId());
          off.SetEventObject(w);
          w->GetEventHandler()->ProcessEvent(off);
        }
        wxActivateEvent appOn(wxEVT_ACTIVATE_APP, true);
        wxTheApp->ProcessEvent(appOn);
        break;
      }
    }
    PumpEvents();
    if (c.cancels) {
      EXPECT_FALSE(IsAnyToolPlacing());
      EXPECT_EQ(ToolPlacingWindow, 0u);
      EXPECT_EQ(Layer().ShapeCount(), before) << "the half-made shape is gone";
      EXPECT_EQ(CurrentToolId(), kToolSelect);
      EXPECT_FALSE(view_->HasCapture());
    } else {
      EXPECT_TRUE(IsAnyToolPlacing()) << "the shape is still being placed";
      ASSERT_EQ(Layer().ShapeCount(), before + 1);
      // The user finishes it where they left off.
      RightClick({390, 290});
      EXPECT_FALSE(IsAnyToolPlacing());
      ASSERT_EQ(Layer().ShapeCount(), before + 1);
      EXPECT_EQ(Last()->GetKind(), kKindPolygon);
    }
  }

  // A rubber band being dragged ends with the capture it held.
  Command(30864);  // Object Select
  // The press lands on an empty spot, since one on a shape would start moving that shape and not a
  // band.
  Move({5, 5});
  Mouse(wxEVT_LEFT_DOWN, {5, 5}, true);
  Move({120, 100}, true);
  RECT band;
  ASSERT_TRUE(view_->HasCapture()) << "the band is being dragged";
  {
    wxDialog dialog(main_, wxID_ANY, "Question");
    dialog.CallAfter([&dialog] { dialog.EndModal(wxID_OK); });
    dialog.ShowModal();
  }
  PumpEvents();
  EXPECT_FALSE(view_->HasCapture());
  EXPECT_FALSE(GetCurrentTool()->BandToDraw(band));
  // The button comes up only after the dialog has closed, as it would for a user, and by then
  // there is no band for it to finish.
  Mouse(wxEVT_LEFT_UP, {120, 100});

  // The text tool's own editor, opened by the press that ends the box, is
  // the user's next step: the text stays and the tool stays chosen for the
  // next one.
  Command(30858);
  const int texts = Layer().ShapeCount();
  class EditorAnsweredLater : public wxModalDialogHook {
   public:
    EditorAnsweredLater() { Register(); }
    ~EditorAnsweredLater() override { Unregister(); }
    int shown = 0;

   protected:
    // Fills in the text but returns wxID_NONE, so unlike DialogAnswers it lets the editor really
    // open. Dialogs without the text control are left alone and not counted.
    int Enter(wxDialog* dialog) override {
      auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1048));
      if (!edit) return wxID_NONE;
      ++shown;
      edit->SetValue("Later");
      // Shown for real, so that every other hook sees it open.
      dialog->CallAfter([dialog] { dialog->EndModal(wxID_OK); });
      return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
  } editor;
  Click({20, 200});
  Click({120, 240});
  PumpEvents();
  EXPECT_EQ(editor.shown, 1);
  ASSERT_EQ(Layer().ShapeCount(), texts + 1);
  EXPECT_EQ(static_cast<TextShape*>(Last())->text, u"Later");
  EXPECT_EQ(CurrentToolId(), kToolText);
  Shot("tools_interrupted");
}

TEST_F(ToolsViewTest, DrawnShapesComeBackFromEveryOwnFormatVariantSavedAs) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  view_->SetZoom(1, 1);
  view_->ActivateView();
  PumpEvents();
  DrawShapes();
  ASSERT_EQ(Layer().ShapeCount(), 4);
  Layer().ShapeAt(0)->SetName(u"Zelle <1>");
  std::vector<uint8_t> drawn;
  // These bytes are the reference for every round below. As each round saves what the last one
  // reopened, a loss in any variant would still show in the later ones.
  ASSERT_TRUE(WriteLayerBlob(*view_->layers, drawn, 0, 0));
  // The window keeps its changes: closing it would ask.
  CScopeFrame::SetSaveQuestion([](CScopeView&) { return true; });

  // Each variant saved from the window the last one reopened.
  CScopeFrame* shown = f;
  for (int variant : {kZvqPlain, kZvqBzip2, kZvqJpeg}) {
    SCOPED_TRACE(variant);
    const fs::path path = dir_ / ("drawn" + std::to_string(variant) + ".zvq");
    ASSERT_TRUE(SaveAsThroughTheDialog(shown, path, variant)) << "the save dialog showed";
    ZvqContents contents;
    std::string error;
    ASSERT_EQ(1, ReadZvqFile(path, &contents, &error)) << error;
    EXPECT_EQ(contents.variant, variant) << "the compression chosen with Option";

    // Closed, then opened anew: the same shapes, no mark.
    shown->Close(true);
    // The old window has to be gone before the file is opened again, or the active document could
    // still be the old frame and the comparison would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return main_->ActiveDocument() == nullptr; })) << "the window closed";
    ASSERT_EQ(1, app_->OpenFileInFrame(path.string()));
    PumpEvents();
    shown = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
    ASSERT_NE(nullptr, shown);
    ASSERT_TRUE(PumpUntil([&] { return shown->view.image != nullptr; }));
    ASSERT_TRUE(shown->view.layers);
    std::vector<uint8_t> again;
    ASSERT_TRUE(WriteLayerBlob(*shown->view.layers, again, 0, 0));
    EXPECT_EQ(again, drawn);
    EXPECT_EQ(shown->GetTitle(), wxString::FromUTF8(path.filename().string()));
    // The earlier view went away with its closed window, so the pointer is moved to the new one
    // before the screenshot helper uses it.
    view_ = &shown->view;
    Shot("tools_reopened_" + std::to_string(variant));
  }
}

TEST_F(ToolsViewTest, SpreadsheetExportFromTheMenuKeepsNamesAsText) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  view_->SetZoom(1, 1);
  view_->ActivateView();
  PumpEvents();
  ChooseMicrometres();
  Command(30854);
  Click({10, 10});
  Move({50, 40});
  Click({50, 40});
  Layer().ShapeAt(0)->SetName(u"<b>");

  // Export to Spreadsheet from the menu, a .csv name typed in its dialog.
  const fs::path csv = dir_ / "sheet.csv";
  // The expectations are listed in the order the dialogs appear: first the export options, then
  // the file name.
  wxTEST_DIALOG(Command(31109), ExportOptionsAsShown(),
                cxtest::ExpectFileDialog(wxString::FromUTF8(csv.string())));
  const std::string sheet = ReadText(csv);
  EXPECT_NE(sheet.find("<b>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("&lt;"), std::string::npos) << "a sheet's names are plain text";
  EXPECT_NE(sheet.find(FormatValueText(300.0)), std::string::npos) << "the area in square micrometres: " << sheet;

}

TEST_F(ToolsViewTest, ScrollingLaysTheLabelsOutAgainWhereTheyAreDrawn) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  // At zoom 4 the 400 by 300 image measures 1600 by 1200 pixels, far more than this small frame
  // can show, so there is room to scroll.
  main_->SetSize(500, 400);
  view_->SetZoom(4, 1);
  view_->ActivateView();
  PumpEvents();
  // The frame's new size reaches the view through the toolkit's layout,
  // later on a busy machine: measure once the view can scroll.
  ASSERT_TRUE(PumpUntil([&] {
    // Tries a scroll, notes whether the position changed and goes back to the start, so the
    // measurements begin unscrolled however many tries it takes.
    view_->ScrollToPosition(POINT{40, 30});
    const bool moved = view_->ScrollPosition().x != 0;
    view_->ScrollToPosition(POINT{0, 0});
    return moved;
  })) << "the view can scroll";
  // A line with its length label.
  auto made = std::make_unique<RectShape>(kRectLine, POINT{5, 5});
  made->rect = RECT{5, 5, 15, 12};
  // The layer takes ownership of the shape and hands back a plain pointer, which is used below to
  // read the label's place.
  Shape* line = view_->layers->AddLayer(u"Lines")->AddShape(std::move(made));
  ASSERT_NE(line, nullptr);
  view_->Refresh();
  PumpEvents();
  view_->UpdateLabelLayout();
  const RECT before = line->labelRect;
  // An empty rectangle would mean that no label was laid out, and the comparison after scrolling
  // would say nothing.
  ASSERT_LT(before.left, before.right) << "the label was laid out";
  const POINT s0 = view_->ScrollPosition();
  view_->ScrollToPosition(POINT{s0.x + 40, s0.y + 30});
  // The position is read back because the view may stop short of the one asked for. The label is
  // compared with the distance really scrolled: a move of 40 to the right puts it 40 further left.
  const POINT s1 = view_->ScrollPosition();
  ASSERT_NE(s1.x, s0.x) << "the view can scroll";
  // Before the next paint a press would hit the label where it now is.
  view_->UpdateLabelLayout();
  EXPECT_EQ(line->labelRect.left, before.left - (s1.x - s0.x));
  EXPECT_EQ(line->labelRect.top, before.top - (s1.y - s0.y));
}

// The document loses its current layer (Image Select, a layer list that
// chose none) while a tool is part-way through placing a shape: the shape
// has no layer to be finished in, so it goes and the view leaves measuring.
TEST_F(ToolsViewTest, LosingTheCurrentLayerCancelsAShapeBeingPlaced) {
  CScopeFrame* f = OpenCalibratedImage();
  ASSERT_NE(nullptr, f);
  view_ = &f->view;
  view_->SetZoom(1, 1);
  view_->ActivateView();
  PumpEvents();
  // The document's notifications reach its view as the program routes them.
  SetLayerEventCallback([](int32_t code, WindowHandle view, void*) -> intptr_t {
    // Replaces the callback installed by SetUp for this test, so the loss of the layer reaches the
    // view that must react to it.
    PassLayerEventToView(view, code);
    return 0;
  });
  struct Case {
    const char* what;
    int command;
    std::vector<POINT> clicks;
  };
  const Case cases[] = {
      {"a rectangle after its first corner", 30854, {{10, 10}}},
      {"a polygon half placed", 30857, {{200, 20}, {260, 20}, {260, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Command(c.command);
    for (POINT p : c.clicks) Click(p);
    Move({300, 200});
    ASSERT_TRUE(IsAnyToolPlacing());
    ASSERT_EQ(view_->mouseMode, 2);
    // The layer and its index are kept now because the document has no current layer after the
    // next step, while the test still has to count shapes in this one and choose it again.
    CLayer* layer = view_->layers->currentLayer;
    const int32_t index = view_->layers->currentIndex;
    ASSERT_NE(layer, nullptr);
    // This count includes the half-made shape, so one fewer is expected once placing is cancelled.
    const int32_t placed = layer->ShapeCount();
    view_->layers->SetCurrentLayer(-1);
    PumpEvents();
    EXPECT_FALSE(IsAnyToolPlacing());
    EXPECT_EQ(ToolPlacingWindow, 0u);
    EXPECT_EQ(layer->ShapeCount(), placed - 1) << "the half-made shape is gone";
    EXPECT_EQ(view_->mouseMode, 0);
    EXPECT_FALSE(view_->HasCapture());
    // Clicks now track; nothing is added anywhere.
    Click({120, 120});
    EXPECT_FALSE(IsAnyToolPlacing());
    EXPECT_EQ(layer->ShapeCount(), placed - 1);
    // The next row needs a current layer to draw in, so the one taken away is chosen again.
    view_->layers->SetCurrentLayer(index);
  }
  // The half-made shapes went without a question to the user.
  EXPECT_TRUE(boxes_->Calls().empty());
}

}  // namespace
