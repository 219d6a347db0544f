// The enhancement-filter and counting commands of an image window, tried
// through the main frame's menu as a user would.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/engine/dye_file.h"
#include "app/analysis/ui/count_colour_cube.h"
#include "app/analysis/ui/colour_composite_dialog.h"
#include "app/analysis/ui/count_histogram_dialog.h"
#include "app/analysis/ui/count_dialogs.h"
#include "app/analysis/ui/dye_list_dialog.h"
#include "app/analysis/ui/filter_dialogs.h"
#include "app/services/undo_history.h"
#include "app/controls/colour_controls.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/unit_table.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/frame_hooks.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_count_state.h"
#include "app/view/ui/view_cursors.h"
#include "app/view/engine/view_mouse.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/scoped_translation.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

std::atomic<int> profileCounter{0};

// Answers a modal dialog of class D with what `act` returns, after `act`
// has worked the dialog as a user would.
template <class D>
class Answer : public wxExpectModalBase<D, Answer<D>> {
 public:
  explicit Answer(std::function<int(D&)> act) : act_(std::move(act)) {}

 protected:
  int OnInvoked(D* dialog) const override { return act_(*dialog); }

 private:
  std::function<int(D&)> act_;
};

std::vector<uint8_t> Bytes(const PackedDib* d) {
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  return std::vector<uint8_t>(p, p + DibBlockSize(d));
}

// A textured picture, 24-bit or 8-bit grey with the grey ramp.
PackedDib* Picture(int bits) {
  PackedDib* d = CreateDib(120, 90, bits);
  uint8_t* rows = DibBits(d);
  const uint64_t stride = DibStride(120, bits);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120 * (bits / 8); ++x) rows[y * stride + x] = uint8_t((x * 7 + y * 13 + (x * y) % 31) & 0xFF);
  return d;
}

struct Disc {
  int x, y, r;  // stored rows
};

// Dark discs on a bright ground, 24-bit.
PackedDib* DiscImage(int w, int h, const std::vector<Disc>& discs) {
  PackedDib* d = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool inside = false;
      for (const Disc& c : discs) inside |= (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= c.r * c.r;
      uint8_t* p = DibBits(d) + y * stride + x * 3;
      p[0] = inside ? 30 : 230;
      p[1] = inside ? 20 : 225;
      p[2] = inside ? 25 : 235;
    }
  return d;
}

// The number of objects a count engine found.
int32_t CountedObjects(const CountEngine* engine) {
  CountObjectRecord* rows = nullptr;
  const int32_t n = CountGetResults(&rows, engine);
  std::free(rows);
  return n;
}

class ViewAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CScopeView::SetAstronomyEdition(false);
    if (!undo::TheUndoHistory()) {
      undo::CreateUndoHistory();
      ownHistory_ = true;
    }
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Analysis" + std::to_string(profileCounter++)));
    dir_ = cxtest::MakeScratchDir("analysis");
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    boxes_.reset();
    CScopeFrame::SetSaveQuestion([](CScopeView&) { return 1; });
    if (main_) main_->Destroy();
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
    delete app_;
    wxApp::SetInstance(test_);
    if (ownHistory_) undo::DestroyUndoHistory();
  }

  CScopeView* Open(PackedDib* image) {
    CScopeView* view = OpenDibCopyInNewWindow(image);
    std::free(image);
    PumpEvents();
    if (view) view->SetZoom(1, 1);
    return view;
  }

  bool Enabled(int id) {
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = main_->GetMenuBar();
    return bar && bar->FindItem(id) && bar->IsEnabled(id);
  }

  void Command(int id) {
    ASSERT_TRUE(Enabled(id)) << "menu item " << id;
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  }

  // Counts the active picture with the options the dialog proposes; `*frame`
  // is the count's result window, which holds the count.
  void CountWithProposedOptions(CScopeFrame** frame) {
    wxTEST_DIALOG(Command(30257), Answer<CCountOptionsDlg>([](CCountOptionsDlg& d) {
                    EXPECT_TRUE(d.Accept());
                    return wxID_OK;
                  }));
    *frame = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
    ASSERT_TRUE(*frame);
    ASSERT_TRUE((*frame)->view.count && (*frame)->view.count->engine);
  }

  const undo::UndoClient* History(CScopeView* view) {
    undo::UndoHistory* h = undo::TheUndoHistory();
    return h ? h->FindClient(view) : nullptr;
  }

  void Mouse(CScopeView* view, wxEventType type, POINT displayed, bool left) {
    const POINT o = view->ImageOrigin();
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(o.x + displayed.x, o.y + displayed.y));
    e.m_leftDown = left;
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  fs::path dir_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
  bool ownHistory_ = false;
};

TEST_F(ViewAnalysisTest, FilterCommandsPreviewRecordOneStepAndCancelRestoresTheBytes) {
  for (int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    CScopeView* view = Open(Picture(bits));
    ASSERT_TRUE(view);
    const std::vector<uint8_t> original = Bytes(view->image);
    ASSERT_TRUE(History(view));
    const size_t steps = History(view)->items.size();

    // A dialog: the preview shows at once; a slider release filters the
    // restored image again; Cancel puts every byte back and records nothing.
    std::vector<uint8_t> preview, second;
    wxTEST_DIALOG(Command(31400), Answer<CEnhanceFilterDlg>([&](CEnhanceFilterDlg& d) {
                    preview = Bytes(view->image);
                    d.Slider(0)->SetValue(100);
                    d.OnSliderReleased();
                    second = Bytes(view->image);
                    d.Reject();
                    return wxID_CANCEL;
                  }));
    EXPECT_NE(preview, original);
    EXPECT_NE(second, preview);
    {
      PackedDib* expected = static_cast<PackedDib*>(std::malloc(original.size()));
      std::memcpy(expected, original.data(), original.size());
      ASSERT_EQ(ClaheDib(expected, 100), 0);
      EXPECT_EQ(second, Bytes(expected));  // from the unfiltered picture, not the preview
      std::free(expected);
    }
    EXPECT_EQ(Bytes(view->image), original);
    EXPECT_EQ(History(view)->items.size(), steps);

    // OK keeps the result as one step under the command's label.
    wxTEST_DIALOG(Command(31403), Answer<CEnhanceFilterDlg>([&](CEnhanceFilterDlg& d) {
                    d.Accept();
                    return wxID_OK;
                  }));
    ASSERT_EQ(History(view)->items.size(), steps + 1);
    EXPECT_EQ(History(view)->items.back().label, lirrak_string("ids_sharpen"));
    EXPECT_NE(Bytes(view->image), original);
    EXPECT_TRUE(view->flags & kViewImageModified);

    // A direct command: one step, its label.
    const std::vector<uint8_t> before = Bytes(view->image);
    Command(31444);
    ASSERT_EQ(History(view)->items.size(), steps + 2);
    EXPECT_EQ(History(view)->items.back().label, lirrak_string("ids_den"));
    EXPECT_NE(Bytes(view->image), before);

    // The 24-bit-only commands are off for grey images.
    EXPECT_EQ(Enabled(30781), bits == 24);
    EXPECT_EQ(Enabled(31021), bits == 24);
    if (bits == 24) {
      Command(31021);
      ASSERT_TRUE(view->image);
      EXPECT_EQ(view->image->biBitCount, 8);
      EXPECT_EQ(History(view)->items.back().label, lirrak_string("ids_decolor"));
    }
    EXPECT_TRUE(boxes_->Calls().empty());
    cxtest::SaveScreenshot(view, "filter_" + std::to_string(bits));
    view->flags &= ~kViewImageModified;
  }
}

TEST_F(ViewAnalysisTest, ColourPaletteImagesAreRefusedAndCountResultsDisableEveryFilter) {
  PackedDib* palette = CreateDib(40, 30, 8);
  uint8_t* table = reinterpret_cast<uint8_t*>(palette) + palette->biSize;
  table[4 * 10 + 2] = 200;  // not the grey ramp
  CScopeView* view = Open(palette);
  ASSERT_TRUE(view);
  const std::vector<uint8_t> original = Bytes(view->image);
  Command(31401);  // enabled for 8-bit images, refused for a colour palette
  ASSERT_EQ(boxes_->Calls().size(), 1u);
  EXPECT_EQ(boxes_->Calls()[0].text, lirrak_string("ids_unsupport_format"));
  EXPECT_EQ(Bytes(view->image), original);

  // A count result (an engine in the view) turns all twelve off.
  CScopeView* counted = Open(DiscImage(80, 60, {{40, 30, 10}}));
  ASSERT_TRUE(counted);
  for (const FilterCommand& c : FilterCommands()) EXPECT_TRUE(Enabled(c.id)) << c.id;
  CScopeFrame* result = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&result));
  for (const FilterCommand& c : FilterCommands()) EXPECT_FALSE(Enabled(c.id)) << c.id;
}

TEST_F(ViewAnalysisTest, OtsuDarkCountSplitUndoRedoResultListAndExport) {
  // Four separated dark discs and one touching pair on a bright ground.
  const int w = 240, h = 160;
  CScopeView* source = Open(
      DiscImage(w, h, {{30, 30, 12}, {90, 40, 12}, {150, 30, 12}, {210, 50, 12}, {60, 110, 14}, {86, 110, 14}}));
  ASSERT_TRUE(source);
  CScopeFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&frame));
  CScopeView* view = &frame->view;
  ASSERT_NE(view, source);
  view->SetZoom(1, 1);
  PumpEvents();
  auto objects = [&] { return CountedObjects(view->count->engine); };
  EXPECT_EQ(objects(), 5);
  ASSERT_EQ(History(view)->items.size(), 1u);
  EXPECT_EQ(History(view)->items[0].kind, undo::kCountState);
  // Only its own method re-opens settings; the others and the filters are off.
  EXPECT_TRUE(Enabled(30257));
  EXPECT_FALSE(Enabled(30256));
  EXPECT_FALSE(Enabled(30258));
  cxtest::SaveScreenshot(view, "count_result");

  // Split the touching pair: a drag across its neck, displayed rows from the top.
  Command(30260);
  const std::vector<uint8_t> unsplit = Bytes(view->image);
  const int neck = 73;
  Mouse(view, wxEVT_LEFT_DOWN, {neck, h - 1 - 85}, true);
  for (int row = 95; row <= 135; row += 10) Mouse(view, wxEVT_MOTION, {neck, h - 1 - row}, true);
  // The rubber band is never drawn into the picture.
  EXPECT_EQ(Bytes(view->image), unsplit);
  Mouse(view, wxEVT_LEFT_UP, {neck, h - 1 - 135}, false);
  PumpEvents();
  EXPECT_EQ(objects(), 6);
  ASSERT_EQ(History(view)->items.size(), 2u);
  EXPECT_EQ(History(view)->items[1].label, lirrak_string("ids_objsplit"));
  cxtest::SaveScreenshot(view, "count_split");

  // A cancelled drag leaves nothing behind.
  const std::vector<uint8_t> split = Bytes(view->image);
  Mouse(view, wxEVT_LEFT_DOWN, {10, 10}, true);
  Mouse(view, wxEVT_MOTION, {50, 50}, true);
  view->EndMouseAction(POINT{50, 50}, 0);
  EXPECT_EQ(Bytes(view->image), split);
  EXPECT_EQ(objects(), 6);

  // Undo and redo of the split.
  undo::UndoHistory* history = undo::TheUndoHistory();
  history->SetCurrentOwner(view);
  ASSERT_TRUE(history->UndoBackward());
  EXPECT_EQ(objects(), 5);
  ASSERT_TRUE(history->UndoForward());
  EXPECT_EQ(objects(), 6);

  // The result list: six rows and an average; sorting; export.
  Command(30259);
  ASSERT_TRUE(view->count->resultDialog);
  CCountResultDlg* dialog = view->count->resultDialog;
  CMFCListCtrlSegmResult* list = dialog->List();
  EXPECT_EQ(list->GetItemCount(), 7);
  EXPECT_EQ(list->GetItemText(6), lirrak_string("ids_avg"));
  list->Sort(3, true);  // by area
  list->Sort(3, false);
  const std::vector<CountObjectRecord> shown = list->ShownRecords();
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_GE(shown.front().area, shown.back().area);
  EXPECT_EQ(list->GetItemText(0), wxString::Format("%d", shown.front().number));
  // Selecting rows highlights only those objects (the average row is skipped).
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list->SetItemState(6, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_EQ(list->SelectedObjects(), std::vector<int32_t>({shown.front().number}));
  cxtest::SaveScreenshot(dialog, "count_result_list");

  const fs::path xlsx = dir_ / "count.xlsx", csv = dir_ / "count.csv";
  std::string error;
  ASSERT_TRUE(dialog->ExportTo(xlsx.string(), false, &error)) << error;
  ASSERT_TRUE(dialog->ExportTo(csv.string(), true, &error)) << error;
  std::ifstream zin(xlsx, std::ios::binary);
  char magic[2] = {};
  zin.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "PK");
  std::ifstream cin(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cin)), std::istreambuf_iterator<char>());
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 7u);  // header and six objects, no average
  EXPECT_EQ(text.rfind(lirrak_string("ids_avg")), std::string::npos);
  EXPECT_EQ(text.substr(text.find("\r\n") + 2, std::to_string(shown.front().number).size() + 1),
            std::to_string(shown.front().number) + ",");
  // No temporary file is left beside the exports.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);

  // The command toggles the window.
  Command(30259);
  PumpUntil([&] { return view->count->resultDialog == nullptr; });
  EXPECT_FALSE(view->count->resultDialog);
  EXPECT_TRUE(boxes_->Calls().empty());
}

// The cursor over a count result follows Split Objects: the pen while the
// mode is on (hovering, drawing, after a split), the mouse mode's own cursor
// once the mode ends, by its own command or by another mouse mode; a press
// after that is no split.
TEST_F(ViewAnalysisTest, SplitObjectsShowsThePenUntilTheModeEnds) {
  const int w = 240, h = 160;
  CScopeView* source = Open(DiscImage(w, h, {{30, 30, 12}, {150, 30, 12}, {60, 110, 14}, {86, 110, 14}}));
  ASSERT_TRUE(source);
  CScopeFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&frame));
  CScopeView* view = &frame->view;
  view->SetZoom(1, 1);
  PumpEvents();
  auto objects = [&] { return CountedObjects(view->count->engine); };
  ASSERT_EQ(objects(), 3);
  auto cursor = [&]() -> int32_t {
    for (int32_t id : {kCursorSplitPen, kCursorEyedropper, kCursorHandOpen, kCursorHandClosed, kCursorCross})
      if (view->GetCursor().IsSameAs(ViewCursor(id))) return id;
    return -1;
  };
  const int neck = 73;
  const POINT away{200, 140};  // the bright ground, displayed rows from the top
  struct Step {
    const char* what;
    int command;  // chosen first, 0 for none
    wxEventType event;
    POINT at;
    bool left;
    int32_t cursor;
    bool splitting;
    int32_t objects;
  };
  const Step steps[] = {
      {"Image Select chosen", 30774, wxEVT_MOTION, away, false, kCursorCross, false, 3},
      {"Split Objects on, hovering", 30260, wxEVT_MOTION, away, false, kCursorSplitPen, true, 3},
      {"pressed above the neck", 0, wxEVT_LEFT_DOWN, {neck, h - 1 - 85}, true, kCursorSplitPen, true, 3},
      {"drawing across the neck", 0, wxEVT_MOTION, {neck, h - 1 - 110}, true, kCursorSplitPen, true, 3},
      {"drawing below the neck", 0, wxEVT_MOTION, {neck, h - 1 - 135}, true, kCursorSplitPen, true, 3},
      {"released: the pair is split", 0, wxEVT_LEFT_UP, {neck, h - 1 - 135}, false, kCursorSplitPen, true, 4},
      {"hovering after the split", 0, wxEVT_MOTION, away, false, kCursorSplitPen, true, 4},
      {"Track ends the mode", 30775, wxEVT_MOTION, away, false, kCursorHandOpen, false, 4},
      {"Split Objects on again", 30260, wxEVT_MOTION, away, false, kCursorSplitPen, true, 4},
      {"Split Objects off by its own command", 30260, wxEVT_MOTION, away, false, kCursorHandOpen, false, 4},
      {"Split Objects on once more", 30260, wxEVT_MOTION, away, false, kCursorSplitPen, true, 4},
      {"Image Select ends the mode", 30774, wxEVT_MOTION, away, false, kCursorCross, false, 4},
      {"a press is no split now", 0, wxEVT_LEFT_DOWN, {30, h - 1 - 85}, true, kCursorCross, false, 4},
      {"a drag across the other pair half", 0, wxEVT_MOTION, {30, h - 1 - 135}, true, kCursorCross, false, 4},
      {"released", 0, wxEVT_LEFT_UP, {30, h - 1 - 135}, false, kCursorCross, false, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.command) Command(step.command);
    Mouse(view, step.event, step.at, step.left);
    PumpEvents();
    EXPECT_EQ(cursor(), step.cursor);
    EXPECT_EQ(view->count->splitMode != 0, step.splitting);
    EXPECT_EQ(objects(), step.objects);
  }
  // The split made one undo step; leaving the mode made none.
  EXPECT_EQ(History(view)->items.size(), 2u);
  EXPECT_FALSE(view->HasCapture());
}

// A sampling window shows the eyedropper over the picture only; beside it
// the mouse mode's cursor comes back.
TEST_F(ViewAnalysisTest, ColourSamplingShowsTheEyedropperOverThePictureOnly) {
  const int w = 120, h = 90;
  CScopeView* source = Open(DiscImage(w, h, {{40, 40, 10}}));
  ASSERT_TRUE(source);
  Command(30775);
  int cw = 0, ch = 0;
  source->GetClientSize(&cw, &ch);
  ASSERT_GT(cw, w + 10) << "the window leaves no margin beside the picture";
  auto cursor = [&]() -> int32_t {
    for (int32_t id : {kCursorSplitPen, kCursorEyedropper, kCursorHandOpen, kCursorCross})
      if (source->GetCursor().IsSameAs(ViewCursor(id))) return id;
    return -1;
  };
  struct Case {
    const char* window;
    int command;
  };
  for (const Case& c : {Case{"colour cube", 30262}, Case{"RGB histogram", 30255}}) {
    SCOPED_TRACE(c.window);
    Command(c.command);
    ASSERT_TRUE(source->count && (source->count->colourCube || source->count->histogram));
    Mouse(source, wxEVT_MOTION, {20, 20}, false);
    EXPECT_EQ(cursor(), kCursorEyedropper);
    Mouse(source, wxEVT_MOTION, {w + 5, 20}, false);  // the margin right of the picture
    EXPECT_EQ(cursor(), kCursorHandOpen);
    Mouse(source, wxEVT_MOTION, {w - 1, h - 1}, false);
    EXPECT_EQ(cursor(), kCursorEyedropper);
    if (source->count->colourCube) source->count->colourCube->Reject();
    if (source->count->histogram) source->count->histogram->Reject();
    PumpEvents();
    Mouse(source, wxEVT_MOTION, {20, 20}, false);
    EXPECT_EQ(cursor(), kCursorHandOpen);
  }
}

TEST_F(ViewAnalysisTest, ColourCubePicksCountOnlyThatColourAndACancelledReopeningKeepsTheSelection) {
  // Three red and two green discs on white.
  const int w = 200, h = 120;
  PackedDib* image = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  struct Blob {
    int x, y;
    bool red;
  };
  const Blob blobs[] = {{30, 30, true}, {90, 30, true}, {150, 30, true}, {50, 90, false}, {130, 90, false}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = DibBits(image) + y * stride + x * 3;
      p[0] = p[1] = p[2] = 250;
      for (const Blob& b : blobs)
        if ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) <= 100) {
          p[0] = 20;
          p[1] = b.red ? 20 : 200;
          p[2] = b.red ? 210 : 20;
        }
    }
  CScopeView* source = Open(image);
  ASSERT_TRUE(source);
  Command(30262);
  ASSERT_TRUE(source->count && source->count->colourCube);
  EXPECT_FALSE(Enabled(30257));  // no other count while the window is open
  auto pick = [&](CScopeView* view, int x, int storedY) {
    const POINT o = view->ImageOrigin();
    EXPECT_TRUE(CountColourPick(*view, POINT{o.x + x, o.y + (h - 1 - storedY)}, true));
  };
  CCountColorCubeDlg* cube = source->count->colourCube;
  EXPECT_FALSE(cube->OkButton()->IsEnabled());
  pick(source, 30, 30);  // a red disc
  EXPECT_TRUE(cube->OkButton()->IsEnabled());
  cube->Accept();
  PumpEvents();
  auto* frame = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
  ASSERT_TRUE(frame);
  CScopeView* result = &frame->view;
  ASSERT_NE(result, source);
  ASSERT_TRUE(result->count && result->count->engine);
  EXPECT_EQ(result->count->method, 5);
  auto objects = [&] { return CountedObjects(result->count->engine); };
  EXPECT_EQ(objects(), 3);
  EXPECT_FALSE(source->count->colourCube);
  result->SetZoom(1, 1);
  PumpEvents();

  // Reopened on the result: a green pick, then Cancel keeps the red selection.
  Command(30262);
  ASSERT_TRUE(result->count->colourCube);
  pick(result, 50, 90);
  result->count->colourCube->Reject();
  PumpEvents();
  EXPECT_FALSE(result->count->colourCube);
  EXPECT_EQ(objects(), 3);
  // Reopened again: the green pick kept with OK counts both colours.
  Command(30262);
  ASSERT_TRUE(result->count->colourCube);
  pick(result, 50, 90);
  result->count->colourCube->Accept();
  PumpEvents();
  EXPECT_EQ(objects(), 5);
  cxtest::SaveScreenshot(result, "colour_cube_result");
  EXPECT_TRUE(boxes_->Calls().empty());
}

// Area labels follow the current unit: a new current unit (code 18)
// stamps them again; a refilled unit table (code 17) changes nothing.
TEST_F(ViewAnalysisTest, CountAreaLabelsAreStampedAgainInANewUnit) {
  CScopeView* source = Open(DiscImage(240, 160, {{60, 60, 20}, {170, 90, 24}}));
  ASSERT_TRUE(source);
  CScopeFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&frame));
  CScopeView* view = &frame->view;
  view->count->labels.labelMethod = 1;
  view->count->labels.labelType = 1;  // area
  view->resolution = 1e5;             // 10 µm a pixel
  const UnitTableData saved = UnitTable;
  UnitTable.current = 0;  // pixels
  SendWindowMessage(frame, WM_UNITS_CHANGED, 18, 0);
  const std::vector<uint8_t> inPixels = Bytes(view->image);
  UnitSlot micrometre;
  micrometre.used = 1;
  micrometre.factor = 1e6;
  std::u16string_view name = u"micrometre";
  std::copy(name.begin(), name.end(), micrometre.name);
  UnitTable.slots[1] = micrometre;
  UnitTable.current = 1;
  SendWindowMessage(frame, WM_UNITS_CHANGED, 17, 0);
  EXPECT_EQ(Bytes(view->image), inPixels);
  SendWindowMessage(frame, WM_UNITS_CHANGED, 18, 0);
  EXPECT_NE(Bytes(view->image), inPixels);
  UnitTable = saved;
}

// Channel ranges: a new RGB window starts each channel at 0 up to its
// histogram's peak, typed levels are clamped and swapped, OK counts what the
// ranges cover in a new window, and a cancelled reopening leaves the result
// as it was. The HSV window names its channels and values in its own terms.
TEST_F(ViewAnalysisTest, ChannelRangesCountWhatTheyCoverAndACancelledReopeningChangesNothing) {
  // A dark background (red 37, green 40, blue 50) with three bright discs.
  const int w = 200, h = 120;
  PackedDib* image = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  const POINT discs[] = {{40, 40}, {100, 60}, {160, 80}};
  auto inDisc = [&](int x, int y) {
    for (const POINT& d : discs)
      if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= 144) return true;
    return false;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = DibBits(image) + y * stride + x * 3;
      const bool disc = inDisc(x, y);
      p[0] = disc ? 200 : 50;
      p[1] = disc ? 200 : 40;
      p[2] = disc ? 200 : 37;
    }
  CScopeView* source = Open(image);
  ASSERT_TRUE(source);
  const std::vector<uint8_t> original(DibBits(source->image), DibBits(source->image) + stride * h);
  auto pixel = [&](CScopeView* view, int x, int storedY) {
    const uint8_t* p = DibBits(view->image) + storedY * stride + x * 3;
    return RGB(p[2], p[1], p[0]);
  };
  // Painted in the (green) highlight colour.
  auto highlighted = [&](CScopeView* view, int x, int storedY) {
    const COLORREF c = pixel(view, x, storedY);
    return GetGValue(c) >= 250 && GetRValue(c) <= 5 && GetBValue(c) <= 5;
  };

  Command(30255);
  ASSERT_TRUE(source->count && source->count->histogram);
  CCountHistogramDlg* dialog = source->count->histogram;
  EXPECT_FALSE(Enabled(30262));  // no other count while it is open
  uint16_t low[4], high[4];
  ASSERT_TRUE(dialog->GetLevelRange(low, high));
  EXPECT_EQ((std::vector<uint16_t>{0, 0, 0, 0}), std::vector<uint16_t>(low, low + 4));
  EXPECT_EQ((std::vector<uint16_t>{50, 40, 37, 255}), std::vector<uint16_t>(high, high + 4));  // blue, green, red, grey
  EXPECT_TRUE(dialog->OkButton()->IsEnabled());
  // The first preview paints the background (every channel up to its peak)
  // in the highlight colour and leaves the discs.
  EXPECT_TRUE(highlighted(source, 5, 5));
  EXPECT_EQ(pixel(source, 40, 40), RGB(200, 200, 200));

  // The value under the pointer; the channel list only changes what the
  // edits show.
  const POINT o = source->ImageOrigin();
  EXPECT_TRUE(CountColourPick(*source, POINT{o.x + 100, o.y + (h - 1 - 60)}, false));
  EXPECT_EQ(dialog->ValueText()->GetLabel(), "RGB: 200, 200, 200");
  dialog->SelectChannel(1);
  EXPECT_EQ(dialog->LowEdit()->GetValue(), "0");
  EXPECT_EQ(dialog->HighEdit()->GetValue(), "40");
  // A typed 300 is 255; above the high level the two swap.
  dialog->SelectChannel(2);
  dialog->TypeLow("300");
  dialog->GetLevelRange(low, high);
  EXPECT_EQ(low[2], 37);
  EXPECT_EQ(high[2], 255);
  EXPECT_EQ(dialog->LowEdit()->GetValue(), "37");
  dialog->TypeHigh("not a number");
  dialog->GetLevelRange(low, high);
  EXPECT_EQ(high[2], 255);

  // Only the discs: every channel 150..255.
  const uint16_t discLow[4] = {150, 150, 150, 0}, discHigh[4] = {255, 255, 255, 255};
  dialog->SetLevelRange(discLow, discHigh);
  EXPECT_TRUE(highlighted(source, 40, 40));
  EXPECT_EQ(pixel(source, 5, 5), RGB(37, 40, 50));
  dialog->Accept();
  PumpEvents();
  EXPECT_FALSE(source->count->histogram);
  // The source is back to its own pixels.
  EXPECT_TRUE(std::equal(original.begin(), original.end(), DibBits(source->image)));
  auto* frame = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
  ASSERT_TRUE(frame);
  CScopeView* result = &frame->view;
  ASSERT_NE(result, source);
  ASSERT_TRUE(result->count && result->count->engine);
  EXPECT_EQ(result->count->method, 3);
  auto objects = [&] { return CountedObjects(result->count->engine); };
  EXPECT_EQ(objects(), 3);
  EXPECT_EQ(result->count->params.channelValue[0], 150);
  EXPECT_EQ(result->count->params.channelExtent[0], 105);

  // Reopened on the result: its levels, OK waits for a change, and Cancel
  // after a change leaves the result's picture and count as they were.
  result->SetZoom(1, 1);
  PumpEvents();
  const uint64_t bytes = DibBlockSize(result->image);
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(result->image),
                                    reinterpret_cast<uint8_t*>(result->image) + bytes);
  Command(30255);
  ASSERT_TRUE(result->count->histogram);
  CCountHistogramDlg* again = result->count->histogram;
  EXPECT_FALSE(again->OkButton()->IsEnabled());
  again->GetLevelRange(low, high);
  EXPECT_EQ((std::vector<uint16_t>{150, 150, 150, 0}), std::vector<uint16_t>(low, low + 4));
  EXPECT_EQ((std::vector<uint16_t>{255, 255, 255, 255}), std::vector<uint16_t>(high, high + 4));
  const uint16_t wide[4] = {0, 0, 0, 0};
  again->SetLevelRange(wide, discHigh);
  EXPECT_TRUE(again->OkButton()->IsEnabled());
  again->Reject();
  PumpEvents();
  EXPECT_FALSE(result->count->histogram);
  EXPECT_EQ(objects(), 3);
  ASSERT_EQ(DibBlockSize(result->image), bytes);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<uint8_t*>(result->image)));

  // HSV on the source: its channel names and values; Cancel restores the bytes.
  auto* sourceFrame = dynamic_cast<MdiDocumentFrame*>(source->GetParent());
  ASSERT_TRUE(sourceFrame);
  sourceFrame->Activate();
  PumpEvents();
  ASSERT_EQ(main_->ActiveDocument(), sourceFrame);
  Command(30254);
  ASSERT_TRUE(source->count->histogram);
  CCountHistogramDlg* hsv = source->count->histogram;
  EXPECT_EQ(hsv->ChannelList()->GetString(0), "Hue");
  EXPECT_EQ(hsv->ChannelList()->GetString(2), "Value");
  EXPECT_TRUE(CountColourPick(*source, POINT{o.x + 5, o.y + (h - 1 - 5)}, false));
  EXPECT_EQ(hsv->ValueText()->GetLabel().Left(5), "HSV: ");
  EXPECT_NE(hsv->ValueText()->GetLabel(), "HSV: ");
  cxtest::SaveScreenshot(hsv, "count_histogram_hsv");
  hsv->Reject();
  PumpEvents();
  EXPECT_TRUE(std::equal(original.begin(), original.end(), DibBits(source->image)));
  EXPECT_TRUE(boxes_->Calls().empty());
}

// A click on a header of the result list sorts by that column and puts the
// header's arrow on it; a second click on it turns the arrow and the rows.
TEST_F(ViewAnalysisTest, ResultListHeaderClicksShowAndTurnTheSortArrow) {
  CScopeView* source = Open(DiscImage(240, 160, {{30, 30, 8}, {90, 40, 12}, {150, 30, 16}, {210, 90, 10}}));
  ASSERT_TRUE(source);
  CScopeFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&frame));
  CScopeView* view = &frame->view;
  Command(30259);
  ASSERT_TRUE(view->count->resultDialog);
  CCountResultDlg* dialog = view->count->resultDialog;
  CMFCListCtrlSegmResult* list = dialog->List();
  PumpEvents();
  wxWindow* header = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (child->IsShown() && child->GetPosition().y == 0 && child->GetSize().y < list->GetSize().y / 2) header = child;
  ASSERT_NE(header, nullptr) << "the list shows no header";
  EXPECT_EQ(list->GetSortIndicator(), -1) << "no arrow before a click";
  const int perimeter = 3;  // index, centre, area, perimeter without approximation
  int x = 0;
  for (int c = 0; c < perimeter; ++c) x += list->GetColumnWidth(c);
  x += list->GetColumnWidth(perimeter) / 2;
  auto click = [&] {
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseEvent e(type);
      e.SetPosition(wxPoint(x, header->GetClientSize().y / 2));
      e.m_leftDown = type == wxEVT_LEFT_DOWN;
      e.SetEventObject(header);
      header->GetEventHandler()->ProcessEvent(e);
    }
    PumpEvents();
  };
  const wxImage unsorted = cxtest::ScreenImage(header);
  struct Step {
    const char* what;
    bool ascending;
  };
  wxImage last = unsorted;
  for (const Step& step : {Step{"first click", true}, Step{"second click", false}}) {
    SCOPED_TRACE(step.what);
    click();
    EXPECT_EQ(list->SortColumn(), perimeter);
    EXPECT_EQ(list->Ascending(), step.ascending);
    EXPECT_EQ(list->GetSortIndicator(), perimeter);
    EXPECT_EQ(list->IsAscendingSortIndicator(), step.ascending);
    const std::vector<CountObjectRecord> shown = list->ShownRecords();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown.front().perimeter < shown.back().perimeter, step.ascending);
    // The arrow is drawn: the header looks different after each click.
    const wxImage now = cxtest::ScreenImage(header);
    ASSERT_TRUE(now.IsOk());
    EXPECT_FALSE(now.GetSize() == last.GetSize() &&
                 std::memcmp(now.GetData(), last.GetData(), size_t(now.GetWidth()) * now.GetHeight() * 3) == 0);
    last = now;
  }
  cxtest::SaveScreenshot(dialog, "count_result_sorted_descending");
  EXPECT_TRUE(boxes_->Calls().empty());
}

// A count result by channel ranges or by the colour cube offers only its
// own method's window again. With Split Objects on and that window open, a
// press belongs to the window: no split line and no shape of the mouse mode
// starts, whether or not the window takes colours from the picture now.
TEST_F(ViewAnalysisTest, ACountResultReopensOnlyItsOwnMethodAndASplitPressWithItsWindowOpenStartsNothing) {
  const int w = 200, h = 120;
  CScopeView* source = Open(DiscImage(w, h, {{40, 40, 14}, {100, 60, 14}, {160, 80, 14}}));
  ASSERT_TRUE(source);
  auto* sourceFrame = dynamic_cast<MdiDocumentFrame*>(source->GetParent());
  ASSERT_TRUE(sourceFrame);
  struct Case {
    const char* what;
    int32_t method;
    int command;     // the method's window
    int otherCommand;  // a method command that stays off
    bool picking;    // the cube takes colours from clicks
  };
  const Case cases[] = {
      {"RGB ranges", 3, 30255, 30254, false},
      {"colour cube, taking colours", 5, 30262, 30255, true},
      {"colour cube, not taking colours", 5, 30262, 30255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sourceFrame->Activate();
    PumpEvents();
    ASSERT_EQ(main_->ActiveDocument(), sourceFrame);
    // Count the dark discs on the source.
    Command(c.command);
    ASSERT_TRUE(source->count && (source->count->histogram || source->count->colourCube));
    if (CCountHistogramDlg* ranges = source->count->histogram) {
      const uint16_t low[4] = {0, 0, 0, 0}, high[4] = {100, 100, 100, 255};
      ranges->SetLevelRange(low, high);
      ranges->Accept();
    } else {
      const POINT o = source->ImageOrigin();
      EXPECT_TRUE(CountColourPick(*source, POINT{o.x + 40, o.y + (h - 1 - 40)}, true));
      source->count->colourCube->Accept();
    }
    PumpEvents();
    auto* frame = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
    ASSERT_TRUE(frame);
    CScopeView* result = &frame->view;
    ASSERT_NE(result, source);
    ASSERT_TRUE(result->count && result->count->engine);
    ASSERT_EQ(result->count->method, c.method);
    result->SetZoom(1, 1);
    PumpEvents();
    const int32_t objects = CountedObjects(result->count->engine);
    EXPECT_EQ(objects, 3);
    // Only the result's own method.
    EXPECT_TRUE(Enabled(c.command));
    for (int id : {30256, 30257, 30258, 30255, 30254, 30262})
      if (id != c.command) {
        EXPECT_FALSE(Enabled(id)) << "command " << id;
      }
    EXPECT_FALSE(Enabled(c.otherCommand));

    // The rectangle tool, Split Objects, and the method's window again.
    Command(30854);
    Command(30260);
    ASSERT_TRUE(result->count->splitMode);
    Command(c.command);
    ASSERT_TRUE(result->count->histogram || result->count->colourCube);
    if (result->count->colourCube) result->count->picking = c.picking ? 1 : 0;
    const size_t steps = History(result)->items.size();
    // Two clicks on the ground draw a rectangle in the tool's mode.
    for (POINT at : {POINT{8, 8}, POINT{70, 100}}) {
      Mouse(result, wxEVT_MOTION, at, false);
      Mouse(result, wxEVT_LEFT_DOWN, at, true);
      EXPECT_FALSE(result->HasCapture()) << "the press started a mouse action";
      EXPECT_TRUE(result->count->splitPoints.empty());
      Mouse(result, wxEVT_MOTION, POINT{at.x + 20, at.y + 5}, true);
      Mouse(result, wxEVT_LEFT_UP, POINT{at.x + 20, at.y + 5}, false);
      PumpEvents();
    }
    const int32_t shapes = result->layers && result->layers->currentLayer ? result->layers->currentLayer->ShapeCount() : 0;
    EXPECT_EQ(shapes, 0) << "a shape was drawn";
    EXPECT_TRUE(result->count->splitMode);
    EXPECT_EQ(CountedObjects(result->count->engine), objects);
    EXPECT_EQ(History(result)->items.size(), steps);
    EXPECT_FALSE(result->HasCapture());
    if (result->count->histogram) result->count->histogram->Reject();
    if (result->count->colourCube) result->count->colourCube->Reject();
    PumpEvents();
  }
  EXPECT_TRUE(boxes_->Calls().empty());
}

// The colour composite: the open images of the view's size are offered
// (another size is not) and locked; colours added through the picker tint
// the composite in a window of its own; shifts move every colour in All
// mode; eight colours are the most; New puts every source back; closing
// unlocks every window.
TEST_F(ViewAnalysisTest, ColourCompositeTintsTheChosenImagesAndReleasesThemWhenClosed) {
  const int w = 16, h = 12;
  auto grey = [&](int level) {
    PackedDib* d = CreateDib(w, h, 24);
    for (int y = 0; y < h; ++y) std::memset(DibBits(d) + y * DibStride(w, 24), level, size_t(w) * 3);
    return d;
  };
  std::vector<CScopeView*> views;
  for (int i = 0; i < 9; ++i) views.push_back(Open(grey(20 + 20 * i)));
  CScopeView* other = Open(CreateDib(w + 1, h, 24));
  ASSERT_TRUE(other);
  for (CScopeView* v : views) ASSERT_TRUE(v);
  auto* firstFrame = dynamic_cast<MdiDocumentFrame*>(views[0]->GetParent());
  ASSERT_TRUE(firstFrame);
  firstFrame->Activate();
  PumpEvents();
  CDialogColorComposite& dialog = ColorCompositeDialog();
  std::vector<COLORREF> answers;
  dialog.chooseColour = [&](wxWindow*, const std::string&, COLORREF& colour) {
    if (answers.empty()) return false;
    colour = answers.front();
    answers.erase(answers.begin());
    return true;
  };
  EXPECT_TRUE(Enabled(ID_COLOR_COMPOSITE));
  Command(ID_COLOR_COMPOSITE);
  ASSERT_TRUE(dialog.IsOpen());
  EXPECT_FALSE(Enabled(ID_COLOR_COMPOSITE));
  EXPECT_FALSE(Enabled(ID_EDIT_DYE_LIST));
  EXPECT_EQ(dialog.SourceList()->GetCount(), 9u);  // not the other size
  for (CScopeView* v : views) EXPECT_TRUE(v->fileLocked & 1);
  EXPECT_FALSE(other->fileLocked);
  EXPECT_FALSE(dialog.NewButton()->IsEnabled());

  // The first source in red: the composite's red is its level.
  answers = {0x0000FF};
  dialog.SelectSource(0);
  dialog.Add();
  PumpEvents();
  ASSERT_EQ(dialog.ColourList()->GetCount(), 1u);
  ASSERT_TRUE(dialog.Record().window);
  auto* shown = static_cast<CScopeView*>(dialog.Record().window);
  ASSERT_TRUE(shown->image);
  const uint8_t* px = DibBits(shown->image) + 5 * DibStride(w, 24) + 5 * 3;
  EXPECT_EQ(px[2], 20);  // red
  EXPECT_EQ(px[1], 0);
  EXPECT_TRUE(shown->fileLocked & 1);
  // A cancelled picker adds nothing.
  dialog.Add();
  EXPECT_EQ(dialog.ColourList()->GetCount(), 1u);

  // All mode shifts every colour together.
  dialog.SetMode(0);
  dialog.Shift(1, 0);
  EXPECT_EQ(dialog.ShiftText(0)->GetValue(), "X:  1");
  EXPECT_EQ(dialog.Engine()->shiftX, 1);
  EXPECT_EQ(dialog.Engine()->Sources()[0].shiftX, 0);
  dialog.ResetShift();
  // A slider drag changes the number at once and recomposes on release.
  dialog.SetAdjustment(0, 70, false);
  EXPECT_EQ(dialog.ValueText(0)->GetValue(), "70");
  EXPECT_EQ(dialog.Slider(0)->GetValue(), 30);
  dialog.ResetAdjustments();

  // Hiding the colour empties the composite; showing brings it back.
  dialog.ToggleVisible(0);
  PumpEvents();
  px = DibBits(shown->image) + 5 * DibStride(w, 24) + 5 * 3;
  EXPECT_EQ(px[2], 0);
  dialog.ToggleVisible(0);

  // Eight colours at most.
  for (int i = 1; i < 8; ++i) {
    answers = {0x00FF00};
    dialog.SelectSource(0);
    dialog.Add();
  }
  EXPECT_EQ(dialog.ColourList()->GetCount(), 8u);
  EXPECT_EQ(dialog.SourceList()->GetCount(), 1u);
  EXPECT_FALSE(dialog.AddButton()->IsEnabled());
  EXPECT_TRUE(dialog.Swatch(7)->IsShown());
  dialog.SelectColourRow(0);
  PumpEvents();
  dialog.Window()->Raise();  // the composite's new window came up over it
  PumpEvents();
  cxtest::SaveScreenshot(dialog.Window(), "colour_composite");

  // Background none clears every flag; New puts all sources back.
  dialog.SelectBackground(2);
  int backgrounds = 0;
  for (const CompositeSource& s : dialog.Engine()->Sources()) backgrounds += s.background;
  EXPECT_EQ(backgrounds, 1);
  dialog.SelectBackground(0);
  backgrounds = 0;
  for (const CompositeSource& s : dialog.Engine()->Sources()) backgrounds += s.background;
  EXPECT_EQ(backgrounds, 0);
  dialog.New();
  PumpEvents();
  EXPECT_EQ(dialog.SourceList()->GetCount(), 9u);
  EXPECT_EQ(dialog.ColourList()->GetCount(), 0u);
  EXPECT_EQ(dialog.Record().window, nullptr);  // closed and forgotten

  dialog.Close();
  PumpEvents();
  EXPECT_FALSE(dialog.IsOpen());
  for (CScopeView* v : views) EXPECT_FALSE(v->fileLocked);
  EXPECT_TRUE(Enabled(ID_COLOR_COMPOSITE));
  dialog.chooseColour = nullptr;
  EXPECT_TRUE(boxes_->Calls().empty());
}

// Select Color: a preset moves both the hue slider and the dye choice to
// their nearest entries; a dye moves only the slider; the slider moves only
// the dye choice.
TEST(SelectColorDialog, PresetsDyesAndTheHueStripFollowEachOther) {
  const fs::path dir = cxtest::MakeScratchDir("select-colour");
  DyeFilePaths paths{dir / "user.dye", dir / "shipped.dye"};
  {
    std::ofstream out(paths.shipped, std::ios::binary);
    out << "Dyes\r\n519\t495\t0\t255\t80\tFITC\r\n461\t358\t0\t70\t255\tDAPI\r\n"
           "670\t650\t255\t0\t0\tCy5\r\n-1\t-1\t-1\t-1\t-1";
  }
  CDialogSelectColor dialog(nullptr, "cells.tif", 0xFFFFFF, paths);
  ASSERT_EQ(dialog.DyeChoice()->GetCount(), 3u);
  EXPECT_EQ(dialog.DyeChoice()->GetString(0), "Cy5");  // sorted
  EXPECT_EQ(dialog.SelectedText()->GetValue(), "Red: 255, Green: 255, Blue: 255");

  dialog.OnPreset(0x0000FF);  // red
  EXPECT_EQ(dialog.Selected(), 0x0000FFu);
  EXPECT_EQ(dialog.DyeChoice()->GetStringSelection(), "Cy5");
  EXPECT_EQ(dialog.HueSlider()->GetValue(), 0);

  dialog.OnDye(1);  // DAPI: blue-ish
  EXPECT_EQ(dialog.DyeChoice()->GetStringSelection(), "DAPI");
  EXPECT_EQ(dialog.Selected(), RGB(0, 70, 255));
  const int hue = dialog.HueSlider()->GetValue();
  EXPECT_GT(hue, 180);

  dialog.OnHue(120);  // green
  EXPECT_EQ(dialog.HueSlider()->GetValue(), 120);
  EXPECT_EQ(dialog.DyeChoice()->GetStringSelection(), "FITC");

  EXPECT_EQ(CDialogSelectColor::NearestDye({}, 0x123456), -1);
  EXPECT_EQ(CDialogSelectColor::NearestDye({0x000000, 0x000000}, 0x000001), 0);  // ties to the lowest
}

}  // namespace

namespace {

TEST(DyeListDialog, EditsRoundTripThroughThePerUserFileAndKeepDyesAfterABadLine) {
  const fs::path dir = cxtest::MakeScratchDir("dyes");
  DyeFilePaths paths{dir / "user" / "corvalux.dye", dir / "corvalux.dye"};
  {
    std::ofstream out(paths.shipped, std::ios::binary);
    out << "Dyes\r\n519\t495\t0\t255\t80\tFITC\r\nthis line holds no dye\r\n461\t358\t0\t70\t255\tDAPI\r\n"
           "-1\t-1\t-1\t-1\t-1";
  }
  MessageBoxTestHook boxes({}, IDYES);
  {
    CDialogDyeList dialog(nullptr, paths);
    // The bad line is reported and the dye after it still listed.
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_NE(boxes.Calls()[0].text.find('1'), std::string::npos);
    ASSERT_EQ(dialog.Dyes().size(), 2u);
    EXPECT_EQ(dialog.Dyes()[0].name, "DAPI");  // name order
    EXPECT_EQ(dialog.Names()->GetString(0), "DAPI");
    EXPECT_EQ(dialog.Current().excitation, 358);
    EXPECT_FALSE(dialog.SaveButton()->IsEnabled());

    dialog.AddDye("Cy7");
    ASSERT_EQ(dialog.Dyes().size(), 3u);
    EXPECT_EQ(dialog.Names()->GetStringSelection(), "Cy7");
    EXPECT_EQ(dialog.Current().excitation, 546);
    EXPECT_EQ(dialog.Current().colour, 0x0000FFu);
    dialog.AddDye("fitc");  // the same name but for case
    EXPECT_EQ(dialog.Dyes().size(), 3u);
    EXPECT_EQ(boxes.Calls().back().text, lirrak_string("ids_extra_dyeexist"));
    dialog.AddDye(std::string(201, 'x'));
    EXPECT_EQ(boxes.Calls().back().text, lirrak_string("ids_extra_nametoolong"));

    dialog.OnHue(120);  // green from the strip
    EXPECT_TRUE(dialog.Modified());
    EXPECT_TRUE(dialog.SaveButton()->IsEnabled());
    EXPECT_EQ(dialog.Current().colour, 0x00FF00u);
    dialog.OnSave();
    EXPECT_FALSE(dialog.Modified());
  }
  DyeList saved;
  ASSERT_TRUE(ReadDyeFile(paths.user, &saved));
  EXPECT_EQ(saved.header, "Dyes");
  ASSERT_EQ(saved.dyes.size(), 3u);
  EXPECT_EQ(saved.skippedLines, 0);
  EXPECT_EQ(saved.dyes[0].name, "Cy7");
  EXPECT_EQ(saved.dyes[0].colour, 0x00FF00u);
  EXPECT_EQ(saved.dyes[2].name, "FITC");

  {  // The per-user copy is read first; deleting and reloading.
    CDialogDyeList dialog(nullptr, paths);
    ASSERT_EQ(dialog.Dyes().size(), 3u);
    dialog.SelectDye(0);
    dialog.OnDelete();
    EXPECT_EQ(dialog.Dyes().size(), 2u);
    dialog.OnReloadAll();
    EXPECT_EQ(dialog.Dyes().size(), 2u);  // the shipped copy: FITC and DAPI
    EXPECT_EQ(dialog.Dyes()[1].name, "FITC");
  }
  ASSERT_TRUE(ReadDyeFile(paths.user, &saved));
  EXPECT_EQ(saved.dyes.size(), 2u);

  // No file at all: the message, an empty list.
  const size_t before = boxes.Calls().size();
  CDialogDyeList empty(nullptr, DyeFilePaths{dir / "none.dye", dir / "none2.dye"});
  EXPECT_TRUE(empty.Dyes().empty());
  ASSERT_EQ(boxes.Calls().size(), before + 1);
  EXPECT_EQ(boxes.Calls().back().text, lirrak_string("ids_extra_openfail"));
  EXPECT_FALSE(DyeFileExists(DyeFilePaths{dir / "none.dye", dir / "none2.dye"}));
  EXPECT_TRUE(DyeFileExists(paths));
}

// A scratch folder whose shipped dye file holds `content`; no per-user copy
// yet.
DyeFilePaths ShippedDyes(const std::string& hint, const char* content) {
  const fs::path dir = cxtest::MakeScratchDir(hint);
  cxtest::WriteFile(dir / "corvalux.dye", content);
  return DyeFilePaths{dir / "user" / "corvalux.dye", dir / "corvalux.dye"};
}
constexpr const char* kFitcAndDapi =
    "Dyes\r\n519\t495\t0\t255\t80\tFITC\r\n461\t358\t0\t70\t255\tDAPI\r\n-1\t-1\t-1\t-1\t-1";

// Answers the New Dye dialog (whatever class shows it) with a name or
// Cancel, and notes how it was shown: its title, and how many message boxes
// had been asked before it.
struct AnswerNewDye : wxExpectModalBase<wxDialog, AnswerNewDye> {
  AnswerNewDye(const char* name, const MessageBoxTestHook& boxes) : name_(name), boxes_(boxes) {}
  int OnInvoked(wxDialog* dialog) const override {
    shown.title = dialog->GetTitle().utf8_string();
    shown.boxesBefore = boxes_.Calls().size();
    if (!name_) return wxID_CANCEL;
    std::function<wxTextCtrl*(wxWindow*)> field = [&](wxWindow* w) -> wxTextCtrl* {
      for (wxWindow* child : w->GetChildren()) {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(child)) return edit;
        if (wxTextCtrl* edit = field(child)) return edit;
      }
      return nullptr;
    };
    wxTextCtrl* edit = field(dialog);
    EXPECT_TRUE(edit);
    if (edit) edit->SetValue(wxString::FromUTF8(name_));
    return wxID_OK;
  }
  struct Shown {
    std::string title;
    size_t boxesBefore = 0;
  };
  mutable Shown shown;
  const char* name_;
  const MessageBoxTestHook& boxes_;
};

// New... with the current dye modified asks first whether to keep the edit
// (Yes stores it, No puts the stored values back) and only then for the
// name, in its translated dialog; Cancel there adds nothing.
TEST(DyeListDialog, NewKeepsOrDropsTheEditFirstThenAsksForTheName) {
  struct Case {
    const char* what;
    int keep;          // the answer to ids_extra_saveit
    const char* name;  // typed into the name dialog; null cancels it
    int dapiAfter;     // DAPI's stored excitation afterwards
    size_t dyesAfter;
  };
  const Case cases[] = {
      {"Yes, then a name", IDYES, "Cy3", 600, 3},
      {"No, then a name", IDNO, "Cy3", 358, 3},
      {"Yes, then Cancel", IDYES, nullptr, 600, 2},
      {"No, then Cancel", IDNO, nullptr, 358, 2},
  };
  cxtest::ScopedTranslation translation("IDD_DIALOG_NEW_DYE\tNeuer Farbstoff\n");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DyeFilePaths paths = ShippedDyes("dyes_new" + std::to_string(n++), kFitcAndDapi);
    MessageBoxTestHook boxes({c.keep});
    CDialogDyeList dialog(nullptr, paths);
    dialog.SelectDye(0);  // DAPI
    dialog.ExcitationField()->SetValue(600);
    dialog.OnHue(120);
    ASSERT_TRUE(dialog.Modified());
    AnswerNewDye answer(c.name, boxes);
    wxWindow* add = dialog.FindWindow(1022);
    ASSERT_TRUE(add);
    wxCommandEvent press(wxEVT_BUTTON, 1022);
    press.SetEventObject(add);
    wxTEST_DIALOG(add->GetEventHandler()->ProcessEvent(press), answer);
    EXPECT_EQ(answer.shown.title, "Neuer Farbstoff");
    EXPECT_EQ(answer.shown.boxesBefore, 1u) << "the question about the edit comes first";
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, lirrak_string("ids_extra_saveit"));
    EXPECT_FALSE(dialog.Modified());
    ASSERT_EQ(dialog.Dyes().size(), c.dyesAfter);
    const auto dapi = std::find_if(dialog.Dyes().begin(), dialog.Dyes().end(),
                                   [](const DyeRecord& d) { return d.name == "DAPI"; });
    ASSERT_NE(dapi, dialog.Dyes().end());
    EXPECT_EQ(dapi->excitation, c.dapiAfter);
    if (!c.name) {
      EXPECT_EQ(dialog.Names()->GetStringSelection(), "DAPI");
      EXPECT_EQ(dialog.Current().excitation, c.dapiAfter) << "the kept or restored values show";
    } else {
      EXPECT_EQ(dialog.Names()->GetStringSelection(), c.name);
    }
    // What was kept is in the per-user copy; a drop with nothing added
    // writes nothing.
    DyeList saved;
    if (c.keep == IDNO && !c.name) {
      EXPECT_FALSE(fs::exists(paths.user));
      continue;
    }
    ASSERT_TRUE(ReadDyeFile(paths.user, &saved));
    ASSERT_EQ(saved.dyes.size(), c.dyesAfter);
    for (const DyeRecord& d : saved.dyes) {
      if (d.name == "DAPI") {
        EXPECT_EQ(d.excitation, c.dapiAfter);
      }
    }
  }
}

// The count of lines left out is told in the text of the translation only
// when its codes take that count; else in the English text.
TEST(DyeListDialog, SkippedLinesAreToldWhateverTheTranslation) {
  const DyeFilePaths paths =
      ShippedDyes("dyes_skipped", "Dyes\r\n519\t495\t0\t255\t80\tFITC\r\nno dye\r\n461\t358\t0\t70\t255\tDAPI\r\n"
                                  "-1\t-1\t-1\t-1\t-1");
  const struct {
    const char* translation;
    const char* told;
  } cases[] = {
      {"ids_extra_skipped\t%d Zeilen ohne Farbstoff\n", "1 Zeilen ohne Farbstoff"},
      {"ids_extra_skipped\t%.1f Zeilen ohne Farbstoff\n", "1 lines of the dye list file hold no dye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translation);
    cxtest::ScopedTranslation translation(c.translation);
    MessageBoxTestHook boxes;
    CDialogDyeList dialog(nullptr, paths);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text.rfind(c.told, 0), 0u) << boxes.Calls()[0].text;
  }
}

// Typing in a wavelength field offers Save and Reset at once, before the
// field commits the value; Save then keeps what was typed, Reset puts the
// stored value back, and Close asks about a typed value.
TEST(DyeListDialog, TypingAWavelengthOffersSaveAndResetAtOnce) {
  struct Case {
    const char* what;
    bool excitation;  // the field typed in
    const char* typed;
    int button;       // Save 1028, Reset 1032, Close
    int excitationAfter, emissionAfter;  // DAPI as the user's copy holds it
  };
  const Case cases[] = {
      {"excitation typed, Save", true, "600", 1028, 600, 461},
      {"emission typed, Save", false, "700", 1028, 358, 700},
      {"emission typed, Reset", false, "700", 1032, 358, 461},
      {"excitation typed, Close", true, "420", wxID_OK, 420, 461},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DyeFilePaths paths = ShippedDyes("dyes_typed" + std::to_string(n++), kFitcAndDapi);
    MessageBoxTestHook boxes({}, IDYES);
    auto* dialog = new CDialogDyeList(nullptr, paths);
    dialog->Show();
    dialog->SelectDye(0);  // DAPI
    PumpEvents();
    ASSERT_EQ(dialog->Names()->GetStringSelection(), "DAPI");
    EXPECT_FALSE(dialog->SaveButton()->IsEnabled());
    EXPECT_FALSE(dialog->ResetButton()->IsEnabled());
    wxSpinCtrl* field = c.excitation ? dialog->ExcitationField() : dialog->EmissionField();
    dialog->Raise();
    field->SetFocus();
    EXPECT_TRUE(cxtest::PumpUntil([&] { return wxWindow::FindFocus() == field; }, std::chrono::seconds(10)));
    wxUIActionSimulator sim;
    sim.Char(WXK_END);
    for (int i = 0; i < 4; ++i) sim.Char(WXK_BACK);
    sim.Text(c.typed);
    EXPECT_TRUE(cxtest::PumpUntil([&] { return field->GetTextValue() == c.typed; }, std::chrono::seconds(10)))
        << "the field holds \"" << field->GetTextValue() << "\"";
    // Still in the field, nothing committed: the buttons are there already.
    EXPECT_EQ(wxWindow::FindFocus(), field);
    EXPECT_TRUE(dialog->SaveButton()->IsEnabled());
    EXPECT_TRUE(dialog->ResetButton()->IsEnabled());
    cxtest::SaveScreenshot(dialog, "dye_list_typed");
    const size_t asked = boxes.Calls().size();
    if (c.button == wxID_OK) {
      // Close's own step before the dialog ends (it is not modal here).
      EXPECT_TRUE(dialog->OnClose());
    } else {
      wxCommandEvent press(wxEVT_BUTTON, c.button);
      wxWindow* button = dialog->FindWindow(c.button);
      ASSERT_TRUE(button);
      press.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(press);
    }
    PumpEvents();
    if (c.button == 1032) {
      EXPECT_EQ(boxes.Calls().size(), asked);
      EXPECT_EQ(field->GetValue(), c.excitation ? 358 : 461);
    } else {
      EXPECT_EQ(boxes.Calls().size(), asked + 1) << "Save and Close ask first";
    }
    EXPECT_FALSE(dialog->Modified());
    if (c.button != wxID_OK) {
      EXPECT_FALSE(dialog->SaveButton()->IsEnabled());
    }
    dialog->Destroy();
    PumpEvents();
    DyeList saved;
    if (c.button == 1032) {
      EXPECT_FALSE(fs::exists(paths.user)) << "Reset writes nothing";
      continue;
    }
    ASSERT_TRUE(ReadDyeFile(paths.user, &saved));
    ASSERT_EQ(saved.dyes.size(), 2u);
    EXPECT_EQ(saved.dyes[0].name, "DAPI");
    EXPECT_EQ(saved.dyes[0].excitation, c.excitationAfter);
    EXPECT_EQ(saved.dyes[0].emission, c.emissionAfter);
  }
}

// While a count holds its picture (the engine, the result window) no Image
// or Process command may replace it: they are disabled, a command that
// still arrives (an accelerator) changes nothing, and the result window
// always exports the picture the view shows, also after undo replaced it.
TEST_F(ViewAnalysisTest, ACountKeepsImageCommandsOffAndItsResultWindowFollowsThePicture) {
  const int w = 240, h = 160;
  CScopeView* source = Open(DiscImage(w, h, {{30, 30, 12}, {150, 30, 12}, {60, 110, 14}, {86, 110, 14}}));
  ASSERT_TRUE(source);
  // A plain picture offers them all.
  const int family[] = {30882, 30883, 30884, 30885, 30886, 30889, 30890, 30891, 30892, 30893, 30894,
                        30895, 30896, 30897, 30898, 30899, 30900, 30901, 30903, 30905, 30906, 30908,
                        30910, 30915, 30916, 30954, 30866};
  for (int id : family) {
    if (id != 30883 && id != 30910 && id != 30866) {
      EXPECT_TRUE(Enabled(id)) << id;
    }
  }
  EXPECT_TRUE(Enabled(CommandToWxId(57634)));
  CScopeFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&frame));
  CScopeView* view = &frame->view;
  view->SetZoom(1, 1);
  PumpEvents();
  Command(30259);
  ASSERT_TRUE(view->count->resultDialog);
  view->flags |= 1;  // a selection is shown: Crop would be offered otherwise
  view->selectionRect[0] = 10, view->selectionRect[1] = 10, view->selectionRect[2] = 60, view->selectionRect[3] = 60;
  for (int id : family) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(30902));
  EXPECT_FALSE(Enabled(CommandToWxId(57634)));

  // Rotate and Crop by key: nothing happens to the picture.
  PackedDib* before = view->image;
  const std::vector<uint8_t> bytes = Bytes(view->image);
  for (int id : {30896, 30902, 30895}) {
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  }
  EXPECT_EQ(view->image, before);
  EXPECT_EQ(Bytes(view->image), bytes);

  // A split and its undo replace the picture; the window exports the one shown.
  CMFCListCtrlSegmResult* list = view->count->resultDialog->List();
  EXPECT_EQ(list->Image(), view->image);
  Command(30260);
  const int neck = 73;
  Mouse(view, wxEVT_LEFT_DOWN, {neck, h - 1 - 85}, true);
  for (int row = 95; row <= 135; row += 10) Mouse(view, wxEVT_MOTION, {neck, h - 1 - row}, true);
  Mouse(view, wxEVT_LEFT_UP, {neck, h - 1 - 135}, false);
  PumpEvents();
  ASSERT_EQ(CountedObjects(view->count->engine), 4);
  EXPECT_EQ(list->Image(), view->image);
  undo::UndoHistory* history = undo::TheUndoHistory();
  history->SetCurrentOwner(view);
  ASSERT_TRUE(history->UndoBackward());
  PumpEvents();
  EXPECT_EQ(list->Image(), view->image);
  const fs::path xlsx = dir_ / "after_undo.xlsx";
  std::string error;
  EXPECT_TRUE(view->count->resultDialog->ExportTo(xlsx.string(), false, &error)) << error;

  // Closing the result's window with its result window open.
  CScopeFrame::SetSaveQuestion([](CScopeView&) { return 1; });
  frame->Close(true);
  PumpEvents();
  // The source picture is free for processing again.
  source->frame->Activate();
  PumpEvents();
  EXPECT_TRUE(Enabled(30896));
}

// Split Objects shows the split lines in force in the picture while it is
// on and takes them out again after.
TEST_F(ViewAnalysisTest, SplitObjectsShowsTheSplitLinesInThePicture) {
  const int w = 240, h = 160;
  CScopeView* source = Open(DiscImage(w, h, {{60, 110, 14}, {86, 110, 14}}));
  ASSERT_TRUE(source);
  CScopeFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountWithProposedOptions(&frame));
  CScopeView* view = &frame->view;
  view->SetZoom(1, 1);
  PumpEvents();
  Command(30259);  // the result window is told each new picture
  ASSERT_TRUE(view->count->resultDialog);
  const int neck = 73;
  // The pixels two pictures differ in: each must lie on the split line's
  // column and be red (the line's colour) in the first.
  auto lineDifference = [&](const std::vector<uint8_t>& on, const std::vector<uint8_t>& off) {
    int n = 0;
    if (on.size() != off.size()) return -1;
    const size_t header = DibBlockSize(view->image) - DibStride(w, 24) * h;
    const uint64_t stride = DibStride(w, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = header + y * stride + x * 3;
        if (std::memcmp(&on[at], &off[at], 3) == 0) continue;
        if (x < neck - 1 || x > neck + 1 || on[at] != 0 || on[at + 1] != 0 || on[at + 2] != 255) return -1;
        ++n;
      }
    return n;
  };
  Command(30260);
  EXPECT_TRUE(view->count->splitMode);
  Mouse(view, wxEVT_LEFT_DOWN, {neck, h - 1 - 85}, true);
  for (int row = 95; row <= 135; row += 10) Mouse(view, wxEVT_MOTION, {neck, h - 1 - row}, true);
  Mouse(view, wxEVT_LEFT_UP, {neck, h - 1 - 135}, false);
  PumpEvents();
  ASSERT_EQ(CountedObjects(view->count->engine), 2);
  const std::vector<uint8_t> shown = Bytes(view->image);
  EXPECT_EQ(view->count->resultDialog->List()->Image(), view->image);
  EXPECT_TRUE(view->flags & 0x10000000u);
  cxtest::SaveScreenshot(view, "count_split_lines_on");
  // Off: the line leaves the picture; the objects stay split.
  Command(30260);
  EXPECT_FALSE(view->count->splitMode);
  const std::vector<uint8_t> hidden = Bytes(view->image);
  EXPECT_GT(lineDifference(shown, hidden), 10);
  EXPECT_EQ(CountedObjects(view->count->engine), 2);
  EXPECT_EQ(view->count->resultDialog->List()->Image(), view->image);
  cxtest::SaveScreenshot(view, "count_split_lines_off");
  // On again: shown again.
  Command(30260);
  EXPECT_EQ(Bytes(view->image), shown);
}

// The colour cube previews the selection in the highlight colour the user
// has just chosen, not in the one the button showed before.
TEST_F(ViewAnalysisTest, TheColourCubePreviewsTheHighlightColourChosen) {
  const int w = 80, h = 60;
  PackedDib* image = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = DibBits(image) + y * stride + x * 3;
      const bool disc = (x - 30) * (x - 30) + (y - 30) * (y - 30) <= 100;
      p[0] = disc ? 20 : 250;
      p[1] = disc ? 20 : 250;
      p[2] = disc ? 210 : 250;
    }
  CScopeView* source = Open(image);
  ASSERT_TRUE(source);
  Command(30262);
  ASSERT_TRUE(source->count && source->count->colourCube);
  CCountColorCubeDlg* cube = source->count->colourCube;
  const POINT o = source->ImageOrigin();
  ASSERT_TRUE(CountColourPick(*source, POINT{o.x + 30, o.y + (h - 1 - 30)}, true));
  PumpEvents();
  auto pixel = [&](int x, int storedY) {
    const uint8_t* p = DibBits(source->image) + storedY * stride + x * 3;
    return RGB(p[2], p[1], p[0]);
  };
  const COLORREF first = pixel(30, 30);
  EXPECT_GE(GetGValue(first), 250) << "the automatic highlight is green";
  auto* button = dynamic_cast<CColorButton*>(cube->FindWindow(1095));
  ASSERT_NE(button, nullptr);
  // The user chooses blue in the button's popup.
  button->SetColor(RGB(0, 0, 255));
  wxColourPickerEvent chosen(button, button->GetId(), wxColour(0, 0, 255));
  button->ProcessWindowEvent(chosen);
  PumpEvents();
  const COLORREF now = pixel(30, 30);
  EXPECT_GE(GetBValue(now), 250);
  EXPECT_LE(GetGValue(now), 5);
  EXPECT_EQ(pixel(70, 50), RGB(250, 250, 250)) << "the ground is not selected";
  cube->Reject();
  PumpEvents();
}

}  // namespace
