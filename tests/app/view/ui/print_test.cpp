// Printing an image window: jobs printed without a dialog to PostScript have
// the pages the page arithmetic gives, with header and footer; the preview
// shows, steps and closes; printing a running simulated live view pauses the
// stream for the job and resumes it after, also when the job ends early or
// the preview closes. A line on a running live view is profiled from the
// engine's frames.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/generic/printps.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/resources/menus/frame_menus.h"
#include "app/controls/frame_bars.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/print_preview.h"
#include "app/view/ui/view_process_commands.h"
#include "app/process/ui/profile_window.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "app/view/ui/view_print.h"
#include "app/layers/engine/layer_settings.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using cxtest::PumpEvents;
using cxtest::PumpUntil;

// Both fixtures below draw their profile names from this one counter, so no number repeats within
// a run and no test's main window picks up a profile saved by an earlier one.
std::atomic<int> profileCounter{0};

// Fills every channel with the same byte, which makes the picture an even grey. The fill covers
// whole rows by their stride, padding included, and the height is widened to 64 bits before the
// sizes are multiplied. A failed allocation is returned as null, unfilled.
PackedDib* GreyImage(int32_t w, int32_t h, uint8_t level) {
  PackedDib* dib = CreateDib(w, h, 24);
  if (dib) std::memset(DibBits(dib), level, DibStride(w, 24) * static_cast<uint64_t>(h));
  return dib;
}

// Makes one layer for each entry and puts that many points on it; an empty list leaves the
// document without layers. The remainders keep x within 4 to 59 and y within 4 to 43, inside the
// smallest picture used here (64 by 48): k = 2 gives 4 + 74 % 56 = 22 and 4 + 106 % 40 = 30. No
// position repeats within a layer before k = 280.
void AddShapes(LayerDocument& d, const std::vector<int>& perLayer) {
  for (size_t i = 0; i < perLayer.size(); ++i) {
    CLayer* layer = d.AddLayer(i == 0 ? u"Cells" : u"More");
    for (int k = 0; k < perLayer[i]; ++k)
      layer->AddShape(std::make_unique<PointShape>(POINT{4 + (k * 37) % 56, 4 + (k * 53) % 40}));
  }
}

// The header and footer texts are what the tests look for in the output: on a two-page job "&p/&P"
// has to come out as "1/2" and "2/2", and "&f" as the file's name. Only the place of the table and
// whether it is printed differ between callers.
PrintSettings TestSettings(int style, bool table) {
  PrintSettings s;
  s.header = "Page: &p/&P";
  s.footer = "&f Date: %Y-%m-%d";
  s.prnItem = 1;
  s.prnTable = table ? 1 : 0;
  s.prnStyle = style;
  s.fontSize = -12;
  return s;
}

// Counts the page comments a PostScript file carries, one before each page. The colon is part of
// the search text, so the "%%Pages:" total in the same file is not counted as a page.
int CountPages(const std::string& ps) {
  int n = 0;
  for (size_t at = ps.find("%%Page:"); at != std::string::npos; at = ps.find("%%Page:", at + 1)) ++n;
  return n;
}

// Runs with a main window and an application object of its own inside the test program's wxWidgets
// application. What SetUp installs globally, TearDown takes back, so the next test starts from the
// same state.
class PrintTest : public ::testing::Test {
 protected:
  // Constructing a wxApp makes it the current instance, so the test program's own instance is
  // remembered first and put back straight after. A failed load of the main window ends SetUp
  // early; the test body is then skipped but TearDown still runs, which is why it checks main_.
  void SetUp() override {
    CScopeView::SetAstronomyEdition(false);
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    // The table's titles in the program's words, as the application has them.
    SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Print" + std::to_string(profileCounter++)));
    dir_ = cxtest::MakeScratchDir("print");
  }
  // The order matters: the preview goes first because it shows a view of the main window, and the
  // application object goes last. Destroy on a top-level window only schedules the deletion, so
  // events are pumped after each step to have it done before the next one. Deleting the
  // application clears the current instance, hence the final SetInstance.
  void TearDown() override {
    if (CPrintPreviewFrame* p = OpenPreviewFrame()) p->Destroy();
    PumpEvents();
    SetLayerTextLookup(nullptr);
    SetImageWindowRoad({});
    if (main_) main_->Destroy();
    PumpEvents();
    delete app_;
    wxApp::SetInstance(test_);
  }
  // Opens an even grey picture of the given size and lets its window settle. The result may be
  // null, so each caller asserts on it before use.
  CScopeView* OpenImage(int32_t w, int32_t h) {
    CScopeView* view = OpenDibInNewWindow(GreyImage(w, h, 0x90), 0, 0);
    PumpEvents();
    return view;
  }
  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  fs::path dir_;
};

// Each case prints the same small picture with other shapes and another table setting, then
// compares three things: the expected count, the count the print call reports, and the pages
// really written to the file.
TEST_F(PrintTest, PostScriptJobsHaveTheirPageCounts) {
  struct Case {
    const char* what;
    std::vector<int> shapes;
    int style;
    bool table;
    int pages;  // 0: more than two, as the page arithmetic gives
  };
  const Case cases[] = {
      {"no shapes: the picture alone", {}, kPrintTableAfter, true, 1},
      {"table after the picture", {3, 2}, kPrintTableAfter, true, 2},
      {"table not printed", {3, 2}, kPrintTableAfter, false, 1},
      {"small table under the picture", {3, 2}, kPrintTableIfFits, true, 1},
      {"split, all under the picture", {3, 2}, kPrintTableSplit, true, 1},
      {"long table after the picture", {150, 150}, kPrintTableAfter, true, 0},
      {"long table split", {150, 150}, kPrintTableSplit, true, 0},
  };
  for (const Case& c : cases) {
    CScopeView* view = OpenImage(64, 48);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->layers);
    AddShapes(*view->layers, c.shapes);
    const fs::path out = dir_ / "job.ps";
    // All cases write to the same name. With the earlier file gone, a job that wrote nothing
    // cannot pass on the output of the case before it.
    fs::remove(out);
    int pages = 0;
    ASSERT_TRUE(PrintViewToFile(*view, TestSettings(c.style, c.table), out.string(), &pages)) << c.what;
    const std::string ps = cxtest::ReadFile(out);
    if (c.pages > 0) EXPECT_EQ(pages, c.pages) << c.what;
    else EXPECT_GT(pages, 2) << c.what;
    EXPECT_EQ(CountPages(ps), pages) << c.what;
    // The first and the last page's headers are both looked for. A job of three pages must hold
    // "Page: 1/3" and "Page: 3/3", so the total has to be known when page 1 is drawn; for a single
    // page both searches look for "Page: 1/1".
    EXPECT_NE(ps.find("Page: 1/" + std::to_string(pages)), std::string::npos) << c.what;
    EXPECT_NE(ps.find("Page: " + std::to_string(pages) + "/" + std::to_string(pages)), std::string::npos) << c.what;
    // The table: its heading and the layers' rows.
    const bool table = c.table && !c.shapes.empty();
    // PostScript writes text strings in parentheses, so the search matches a cell holding exactly
    // this word and not the word inside a longer text. A case without shapes expects no table even
    // when the table is switched on.
    EXPECT_EQ(ps.find("(Index)") != std::string::npos, table) << c.what;
    EXPECT_EQ(ps.find("(Cells)") != std::string::npos, table) << c.what;
    // Closes this case's window before the next one opens its own. The view must not be used after
    // this line.
    delete view->frame;
    PumpEvents();
  }
}

// The name holds "%d", which is also a strftime code for the day. If the date were formatted after
// the name is put into the footer, the fifth of a month would print "slide05.png"; the expected
// text therefore keeps "%d" in the name while the date behind it is expanded.
TEST_F(PrintTest, FooterNamesTheFileAsItIsAndTheDate) {
  CScopeView* view = OpenImage(64, 48);
  ASSERT_NE(view, nullptr);
  // A name with a date code prints as it stands.
  view->path = (dir_ / "slide%d.png").string();
  const fs::path out = dir_ / "footer.ps";
  int pages = 0;
  ASSERT_TRUE(PrintViewToFile(*view, TestSettings(kPrintTableAfter, true), out.string(), &pages));
  const std::string ps = cxtest::ReadFile(out);
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_NE(ps.find(std::string("slide%d.png Date: ") + date), std::string::npos) << "footer missing";
  // The table is switched on, but the picture has no shapes, so nothing follows the picture's
  // page.
  EXPECT_EQ(pages, 1);
}

// An image window that has no image yet must refuse both ways of printing: no file is created, no
// preview opens, and the two menu commands are greyed.
TEST_F(PrintTest, NothingToPrintWithoutAPicture) {
  CScopeFrame* frame = NewImageFrame(main_);
  ASSERT_NE(frame, nullptr);
  PumpEvents();
  int pages = -1;
  EXPECT_FALSE(PrintViewToFile(frame->view, TestSettings(0, true), (dir_ / "none.ps").string(), &pages));
  EXPECT_FALSE(fs::exists(dir_ / "none.ps"));
  EXPECT_FALSE(RunViewPrintPreview(frame->view));
  EXPECT_EQ(OpenPreviewFrame(), nullptr);
  for (int id : {ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}) {
    // Sends the view the same question the toolkit asks before it shows a menu item; the handler's
    // answer is read back from the event.
    wxUpdateUIEvent e(CommandToWxId(id));
    e.SetEventObject(&frame->view);
    frame->view.GetEventHandler()->ProcessEvent(e);
    EXPECT_FALSE(e.GetEnabled()) << id;
  }
}

// The preview keeps every other window waiting while it is open; when its
// picture goes away under it (the picture's window destroyed, not a Close
// of the preview) the preview goes too, and the program must be usable again.
TEST_F(PrintTest, APreviewWhosePictureGoesAwayGivesTheWindowsBack) {
  CScopeView* view = OpenImage(320, 240);
  ASSERT_NE(view, nullptr);
  view->path = (dir_ / "cells.png").string();
  wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_FILE_PRINT_PREVIEW));
  view->GetEventHandler()->ProcessEvent(command);
  PumpEvents();
  ASSERT_NE(OpenPreviewFrame(), nullptr);
  // A precondition of the last check: if the main window had never been disabled, finding it
  // enabled at the end would prove nothing.
  ASSERT_FALSE(main_->IsEnabled());
  // The view sits somewhere inside its document window, so the loop climbs the parents until it
  // meets that window. It ends with null if there is none, which the assertion catches.
  wxWindow* picture = view;
  while (picture && !dynamic_cast<MdiDocumentFrame*>(picture)) picture = picture->GetParent();
  ASSERT_NE(picture, nullptr);
  picture->Destroy();
  // Nobody sends the preview a close here. It has to notice by itself that its picture is gone,
  // and may take a few event rounds to do so.
  EXPECT_TRUE(PumpUntil([] { return OpenPreviewFrame() == nullptr; }, 3000ms));
  PumpEvents();
  EXPECT_TRUE(main_->IsEnabled()) << "the main window stays disabled for good";
}

TEST_F(PrintTest, PreviewShowsThePagesStepsAndCloses) {
  CScopeView* view = OpenImage(320, 240);
  ASSERT_NE(view, nullptr);
  // Eighty shapes with the table after the picture give at least a second page, which the stepping
  // below needs.
  AddShapes(*view->layers, {40, 40});
  view->path = (dir_ / "cells.png").string();
  // The preview is given no settings by its caller; it takes them from the application, so they
  // must be in place before the command is sent.
  app_->MutableSettings().print = TestSettings(kPrintTableAfter, true);
  wxUpdateUIEvent update(CommandToWxId(ID_FILE_PRINT_PREVIEW));
  update.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(update);
  EXPECT_TRUE(update.GetEnabled());

  wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_FILE_PRINT_PREVIEW));
  view->GetEventHandler()->ProcessEvent(command);
  PumpEvents();
  CPrintPreviewFrame* frame = OpenPreviewFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(main_->IsEnabled()) << "the main window waits while the preview is open";
  ASSERT_GE(frame->Preview()->GetMaxPage(), 2);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Page 1");
  auto* next = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_NEXT)));
  auto* prev = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_PREV)));
  auto* close = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_CLOSE)));
  ASSERT_TRUE(next && prev && close);
  EXPECT_EQ(close->GetLabel(), "&Close");
  EXPECT_EQ(close->GetToolTipText(), "Close Print Preview");
  // Runs the update handlers at once instead of waiting for idle time, so that the enabled states
  // read next belong to the page now shown.
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(prev->IsEnabled());
  EXPECT_TRUE(next->IsEnabled());
  PumpEvents();
  cxtest::SaveScreenshot(frame, "print_preview_page1");

  // The click is delivered straight to the button's event handler, so the test depends neither on
  // the mouse nor on the window having the focus.
  wxCommandEvent click(wxEVT_BUTTON, next->GetId());
  click.SetEventObject(next);
  next->GetEventHandler()->ProcessEvent(click);
  PumpEvents();
  EXPECT_EQ(frame->Preview()->GetCurrentPage(), 2);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Page 2");
  cxtest::SaveScreenshot(frame, "print_preview_page2");
  wxCommandEvent back(wxEVT_BUTTON, prev->GetId());
  back.SetEventObject(prev);
  prev->GetEventHandler()->ProcessEvent(back);
  EXPECT_EQ(frame->Preview()->GetCurrentPage(), 1);

  wxCommandEvent shut(wxEVT_BUTTON, close->GetId());
  shut.SetEventObject(close);
  close->GetEventHandler()->ProcessEvent(shut);
  // The window is deleted later, from the event loop, so the test pumps until it is gone instead
  // of checking right after the click.
  PumpUntil([] { return OpenPreviewFrame() == nullptr; }, 3000ms);
  EXPECT_EQ(OpenPreviewFrame(), nullptr);
  EXPECT_TRUE(main_->IsEnabled());
}

// Whether a sheet of the canvas, painted as the preview paints it, holds
// print: a pixel that is not the paper's white.
bool HasInk(const wxImage& canvas, const wxRect& sheet) {
  // A sheet can reach past the canvas, and reading pixels out there would be invalid, so it is cut
  // to the image first. The two-pixel margin keeps the sheet's edge from counting as print: a
  // sheet at x = 10, 100 wide, is read from column 12 to 106. The grey test picture (0x90 = 144)
  // lies below the limit of 200 and counts as ink; an empty rectangle yields false.
  const wxRect r = sheet.Intersect(wxRect(0, 0, canvas.GetWidth(), canvas.GetHeight()));
  for (int y = r.y + 2; y < r.GetBottom() - 2; ++y)
    for (int x = r.x + 2; x < r.GetRight() - 2; ++x)
      if (canvas.GetRed(x, y) < 200 || canvas.GetGreen(x, y) < 200 || canvas.GetBlue(x, y) < 200) return true;
  return false;
}

// Paints the preview into a bitmap as large as its canvas, so that the pixels can be examined
// without reading the screen.
wxImage PaintedCanvas(CScopePrintPreview& preview) {
  wxPreviewCanvas* canvas = preview.GetCanvas();
  const wxSize size = canvas->GetSize();
  wxBitmap bitmap(size.x, size.y);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(canvas->GetBackgroundColour()));
  dc.Clear();
  // PaintPage copies pages that are already rendered, so they are brought up to date first.
  preview.UpdatePageRendering();
  preview.PaintPage(canvas, dc);
  // A bitmap must be released from its memory DC before it is converted to an image.
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

TEST_F(PrintTest, PreviewShowsTwoPagesSideBySideAndTellsTheMainWindow) {
  CScopeView* view = OpenImage(320, 240);
  ASSERT_NE(view, nullptr);
  AddShapes(*view->layers, {150, 150});
  app_->MutableSettings().print = TestSettings(kPrintTableAfter, true);
  PumpEvents();
  // Kept from before the preview opens, to be compared with the message line once it has closed.
  const wxString idle = main_->StatusBar()->GetStatusText(0);
  ASSERT_TRUE(RunViewPrintPreview(*view));
  PumpEvents();
  CPrintPreviewFrame* frame = OpenPreviewFrame();
  ASSERT_NE(frame, nullptr);
  auto* preview = dynamic_cast<CScopePrintPreview*>(frame->Preview());
  ASSERT_NE(preview, nullptr);
  const int last = preview->GetMaxPage();
  // Two pages side by side need a third one before Next has anywhere to go: with three pages the
  // pairs are 1-2 and 2-3.
  ASSERT_GE(last, 3);
  auto* pages = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_NUMPAGE)));
  auto* next = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_NEXT)));
  ASSERT_TRUE(pages && next);
  // The main window's message line: the first pane of its status bar.
  const auto mainLine = [&] { return main_->StatusBar()->GetStatusText(0); };
  // Each click ends by running the update handlers, because the stepping loop below decides by the
  // Next button's enabled state whether to go on.
  const auto click = [&](wxButton* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  };
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_EQ(pages->GetLabel(), "&Two Page");
  EXPECT_TRUE(pages->IsEnabled());
  EXPECT_EQ(mainLine(), "Page 1") << "the main window's message line tells the page";
  // The place of a single sheet, taken before the switch to two pages. Afterwards the first sheet
  // may not lie further right than this, which it would if the second were simply added beside a
  // first one centred alone.
  const wxRect onePage = [&] {
    wxRect page, paper;
    preview->CalcRects(preview->GetCanvas(), page, paper);
    return paper;
  }();

  click(pages);
  EXPECT_TRUE(preview->TwoPagesSet());
  EXPECT_EQ(preview->PagesShown(), 2);
  EXPECT_EQ(pages->GetLabel(), "&One Page");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Pages 1-2");
  EXPECT_EQ(mainLine(), "Pages 1-2");
  // The second sheet stands right of the first and carries page 2's print.
  const wxRect second = preview->SecondPaperRect();
  // An empty rectangle would make the later ink check fail for the wrong reason, so the test stops
  // here if there is no second sheet.
  ASSERT_FALSE(second.IsEmpty());
  wxRect page, first;
  preview->CalcRects(preview->GetCanvas(), page, first);
  EXPECT_GE(second.x, first.GetRight());
  EXPECT_LE(first.x, onePage.x) << "the pair is centred, not the first page alone";
  const wxImage painted = PaintedCanvas(*preview);
  EXPECT_TRUE(HasInk(painted, first));
  EXPECT_TRUE(HasInk(painted, second)) << "the second page is drawn, not left blank";
  cxtest::SaveScreenshot(frame, "print_preview_two_pages");

  // Stepping goes a page at a time until the last page is the second one.
  while (next->IsEnabled() && preview->GetCurrentPage() < last) click(next);
  // The current page is the left one of the pair. With four pages the loop stops at 3, showing
  // 3-4, and does not go on to a pair whose right half is empty.
  EXPECT_EQ(preview->GetCurrentPage(), last - 1);
  EXPECT_FALSE(next->IsEnabled());
  const std::string pair = "Pages " + std::to_string(last - 1) + "-" + std::to_string(last);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), pair);
  EXPECT_EQ(mainLine(), pair);

  // Zoomed in, one page shows and the button waits.
  auto* zoomIn = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_ZOOM_IN)));
  ASSERT_NE(zoomIn, nullptr);
  click(zoomIn);
  EXPECT_TRUE(preview->ZoomedIn());
  EXPECT_EQ(preview->PagesShown(), 1);
  EXPECT_FALSE(pages->IsEnabled());
  EXPECT_EQ(mainLine(), "Page " + std::to_string(last - 1));
  auto* zoomOut = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_ZOOM_OUT)));
  ASSERT_NE(zoomOut, nullptr);
  // The choice of two pages outlasts the zoom: zoomed in, one page is shown though two are set,
  // and zooming out shows both again without another click on the page button.
  click(zoomOut);
  EXPECT_EQ(preview->PagesShown(), 2) << "zooming out brings the second page back";
  EXPECT_TRUE(pages->IsEnabled());
  click(pages);
  EXPECT_EQ(preview->PagesShown(), 1);
  EXPECT_EQ(pages->GetLabel(), "&Two Page");
  EXPECT_TRUE(preview->SecondPaperRect().IsEmpty());

  frame->Close();
  PumpUntil([] { return OpenPreviewFrame() == nullptr; }, 3000ms);
  EXPECT_EQ(mainLine(), idle) << "the message line shows what it showed before";
}

// The main window's status bar while a preview is up: the first pane (the
// page text) spans the bar, the others keep their ids but take no room; when
// the preview closes every pane has its width back, also after a layout
// change that came while the preview was shown.
// Settings/PreviewPages is the page count the preview opens with.
TEST_F(PrintTest, PreviewOpensWithTheConfiguredPageCount) {
  CScopeView* view = OpenImage(320, 240);
  ASSERT_NE(view, nullptr);
  AddShapes(*view->layers, {150, 150});
  app_->MutableSettings().print = TestSettings(kPrintTableAfter, true);
  // 0 and 1 both open with a single page; 2 opens with a pair.
  for (int pages : {0, 1, 2}) {
    SCOPED_TRACE(pages);
    app_->MutableSettings().previewPages = pages;
    ASSERT_TRUE(RunViewPrintPreview(*view));
    PumpEvents();
    CPrintPreviewFrame* frame = OpenPreviewFrame();
    ASSERT_NE(frame, nullptr);
    auto* preview = dynamic_cast<CScopePrintPreview*>(frame->Preview());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->TwoPagesSet(), pages == 2);
    EXPECT_EQ(preview->PagesShown(), pages == 2 ? 2 : 1);
    // Each round must close its preview completely, or OpenPreviewFrame could hand the next round
    // the old window with the old page count.
    frame->Close();
    PumpUntil([] { return OpenPreviewFrame() == nullptr; });
  }
  app_->MutableSettings().previewPages = 0;
}

// Compares the bar's pane ids and widths before, during and after a preview. The ids must stay the
// same throughout while the widths of all panes but the first drop to zero, so hiding is told
// apart from removing.
TEST_F(PrintTest, PreviewGivesTheMainStatusBarToThePageText) {
  CScopeView* view = OpenImage(320, 240);
  ASSERT_NE(view, nullptr);
  app_->MutableSettings().print = TestSettings(kPrintTableAfter, true);
  PumpEvents();
  CMFCStatusBarMoreClick* bar = main_->StatusBar();
  ASSERT_NE(bar, nullptr);
  // Reads the width of each pane. A pane whose rectangle cannot be had is entered as -1, so it is
  // not mistaken for a hidden one, which is 0.
  const auto widths = [&] {
    std::vector<int> w;
    for (int i = 0; i < bar->GetFieldsCount(); ++i) {
      wxRect r;
      w.push_back(bar->GetFieldRect(i, r) ? std::max(r.width, 0) : -1);
    }
    return w;
  };
  const int layoutBefore = main_->StatusLayout();
  const std::vector<int> idsBefore = bar->PaneIds();
  const std::vector<int> before = widths();
  ASSERT_GE(before.size(), 3u) << "an image window shows several panes";
  for (size_t i = 1; i < before.size(); ++i) EXPECT_GT(before[i], 0) << "pane " << i;

  ASSERT_TRUE(RunViewPrintPreview(*view));
  PumpEvents();
  ASSERT_NE(OpenPreviewFrame(), nullptr);
  EXPECT_TRUE(bar->InPreviewMode());
  EXPECT_EQ(bar->PaneIds(), idsBefore) << "the panes stay, hidden";
  const std::vector<int> during = widths();
  ASSERT_EQ(during.size(), before.size());
  for (size_t i = 1; i < during.size(); ++i) EXPECT_EQ(during[i], 0) << "pane " << i << " hidden";
  // (The fixed panes may be wider than the bar, so compare with the bar.)
  EXPECT_GT(during[0], before[0]);
  // A tenth is left for borders and gaps: on a bar 1000 pixels wide the text pane needs at least
  // 900.
  EXPECT_GE(during[0], bar->GetClientSize().x * 9 / 10) << "the page text spans the bar";
  EXPECT_EQ(bar->GetStatusText(0), "Page 1");

  // A layout the program switches to meanwhile stays hidden too...
  const int other = layoutBefore == kStatusLayoutDefault ? kStatusLayoutImage : kStatusLayoutDefault;
  main_->SetStatusLayout(other, true);
  PumpEvents();
  EXPECT_TRUE(bar->InPreviewMode());
  const std::vector<int> switched = widths();
  for (size_t i = 1; i < switched.size(); ++i) EXPECT_EQ(switched[i], 0) << "switched pane " << i;
  // The first layout is put back while the preview is still open, so the widths after closing can
  // be compared with those measured at the start.
  main_->SetStatusLayout(layoutBefore, true);
  PumpEvents();

  // ...and closing the preview gives every pane its width back.
  OpenPreviewFrame()->Close();
  PumpUntil([] { return OpenPreviewFrame() == nullptr; }, 3000ms);
  PumpEvents();
  EXPECT_FALSE(bar->InPreviewMode());
  EXPECT_EQ(bar->PaneIds(), idsBefore);
  EXPECT_EQ(widths(), before);
}

// Without shapes the table adds no page, so the document has one page and the button for two pages
// must stay greyed.
TEST_F(PrintTest, OnePageDocumentOffersNoSecondPage) {
  CScopeView* view = OpenImage(64, 48);
  ASSERT_NE(view, nullptr);
  app_->MutableSettings().print = TestSettings(kPrintTableAfter, true);
  ASSERT_TRUE(RunViewPrintPreview(*view));
  PumpEvents();
  CPrintPreviewFrame* frame = OpenPreviewFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Preview()->GetMaxPage(), 1);
  auto* pages = dynamic_cast<wxButton*>(frame->FindWindow(CommandToWxId(ID_PREVIEW_NUMPAGE)));
  ASSERT_NE(pages, nullptr);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(pages->IsEnabled());
}

// The text is built from the left page and the number of pages shown: 3 with 2 shown gives "Pages
// 3-4", and 0 shown reads like one page.
TEST_F(PrintTest, PreviewPageTextTakesOnlyThePageNumber) {
  struct Case {
    int page, shown;
    const char* text;
  };
  for (const Case& c : {Case{3, 1, "Page 3"}, Case{3, 2, "Pages 3-4"}, Case{1, 0, "Page 1"}})
    EXPECT_EQ(PreviewPageText(c.page, c.shown), c.text) << c.page << "/" << c.shown;
  // The button names what a click will lead to, not what is shown now.
  EXPECT_EQ(PreviewNumPageText(false), "&Two Page");
  EXPECT_EQ(PreviewNumPageText(true), "&One Page");
  std::string tip, label;
  // The part before the line break becomes the tip and the part after it the label. A text without
  // a break serves as both.
  SplitButtonText("Close Print Preview\n&Close", &tip, &label);
  EXPECT_EQ(tip, "Close Print Preview");
  EXPECT_EQ(label, "&Close");
  SplitButtonText("Zoom In", &tip, &label);
  EXPECT_EQ(tip, "Zoom In");
  EXPECT_EQ(label, "Zoom In");
}

// ---------------------------------------------------------------- live

// A printout that notes the stream's state on every page it prints.
class ProbePrintout : public CScopePrintout {
 public:
  ProbePrintout(CScopeView& view, FramixHandle handle)
      : CScopePrintout(view, TestSettings(kPrintTableAfter, true)), handle_(handle) {}
  bool OnPrintPage(int page) override {
    // The engine takes the pause on its own thread; a page waits a moment
    // for it (without serving events in the middle of a job).
    for (int i = 0; i < 300 && framix_get_state(handle_) != 2; ++i) std::this_thread::sleep_for(10ms);
    // The wait above ends after 300 rounds of 10 ms, about three seconds. The state is noted even
    // then, so a stream that never paused shows up as a wrong value and does not hang the job.
    states.push_back(framix_get_state(handle_));
    return CScopePrintout::OnPrintPage(page);
  }
  // One entry for each printed page: {2} means a single page, printed while the stream was paused.
  std::vector<int> states;

 private:
  FramixHandle handle_;
};

// The engine changes state on its own thread.
bool WaitForState(FramixHandle h, int state) {
  // The second read catches a change that arrives just as the waiting time runs out.
  return PumpUntil([&] { return framix_get_state(h) == state; }, 3000ms) || framix_get_state(h) == state;
}

class LivePrintTest : public ::testing::Test {
 protected:
  // The simulation variable is set first, replacing any value from the environment, before the
  // live windows and the main frame are set up. The hooks are global and are reset here and again
  // in TearDown, so none left by another test is called.
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    dir_ = cxtest::MakeScratchDir("liveprint");
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "LivePrint" + std::to_string(profileCounter++), false,
                                              &engineResult_));
  }
  void TearDown() override {
    if (CPrintPreviewFrame* p = OpenPreviewFrame()) p->Destroy();
    PumpEvents();
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
  }
  // Picks the first camera in the list and waits up to 8 seconds until its stream runs (state 1)
  // and the picture has a size. The conditions are ordered so that each pointer is checked before
  // it is followed. It returns what the last look found, which is null when no live window opened.
  CScopeFrame* OpenFirstCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    CScopeFrame* frame = nullptr;
    PumpUntil([&] {
      frame = dynamic_cast<CScopeFrame*>(main_->liveFrame);
      return frame && frame->live && frame->live->captureHandle && framix_get_state(frame->live->captureHandle) == 1 &&
             TheLiveGeometry().Width() > 0;
    }, 8000ms);
    return frame;
  }
  // Sends the printout through the toolkit's own PostScript printer, without a dialog, so the
  // begin, page and end calls come in their real order. The range of 1 to 100 is just a wide
  // frame; the printout itself decides which pages exist.
  bool PrintToFile(ProbePrintout& printout, const fs::path& out) {
    wxPrintData data;
    data.SetFilename(out.string());
    data.SetPrintMode(wxPRINT_MODE_FILE);
    wxPrintDialogData dialogData(data);
    dialogData.SetAllPages(true);
    dialogData.SetMinPage(1);
    dialogData.SetMaxPage(100);
    dialogData.SetFromPage(1);
    dialogData.SetToPage(100);
    wxPostScriptPrinter printer(&dialogData);
    return printer.Print(nullptr, &printout, false);
  }
  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
  fs::path dir_;
};

TEST_F(LivePrintTest, PrintingPausesTheRunningStreamAndResumesIt) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  const FramixHandle h = frame->live->captureHandle;
  {
    ProbePrintout printout(frame->view, h);
    ASSERT_TRUE(PrintToFile(printout, dir_ / "live.ps"));
    EXPECT_EQ(printout.states, std::vector<int>{2}) << "paused while the page prints";
    // Checked while the printout still exists, so it is the end of the job that resumes the stream
    // and not the printout's destruction.
    EXPECT_TRUE(WaitForState(h, 1)) << "running again once the job ends";
    EXPECT_EQ(frame->view.printPaused, 0);
  }
  EXPECT_EQ(framix_get_state(h), 1);
  EXPECT_GT(fs::file_size(dir_ / "live.ps"), 1000u);

  // A stream the user paused stays paused.
  ASSERT_EQ(framix_set_state(h, 2), S_OK);
  ASSERT_TRUE(WaitForState(h, 2));
  {
    ProbePrintout printout(frame->view, h);
    ASSERT_TRUE(PrintToFile(printout, dir_ / "paused.ps"));
    EXPECT_EQ(printout.states, std::vector<int>{2});
  }
  // Serves whatever the job may have left in the event queue, so that a late resume would show in
  // the state read next.
  PumpEvents();
  EXPECT_EQ(framix_get_state(h), 2) << "a stream paused before stays paused";
  framix_set_state(h, 1);
}

TEST_F(LivePrintTest, AJobThatEndsEarlyOrAClosedPreviewResumesTheStream) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  const FramixHandle h = frame->live->captureHandle;
  {
    // Begun, then abandoned without its end (a failed or cancelled job).
    ProbePrintout printout(frame->view, h);
    // Plays the start of a job by hand on a small bitmap: the printout gets a DC and a page size,
    // then the prepare and begin calls. OnEndPrinting is never called, so leaving the block is
    // what has to give the stream back.
    wxMemoryDC dc;
    wxBitmap page(200, 300);
    dc.SelectObject(page);
    printout.SetDC(&dc);
    printout.SetPageSizePixels(200, 300);
    printout.OnPreparePrinting();
    printout.OnBeginPrinting();
    EXPECT_TRUE(printout.PausedStream());
    EXPECT_TRUE(WaitForState(h, 2));
  }
  EXPECT_TRUE(WaitForState(h, 1)) << "the abandoned job gave the stream back";
  EXPECT_EQ(frame->view.printPaused, 0);

  // A preview holds the pause for as long as it is open, unlike a job, which holds it while it
  // prints.
  ASSERT_TRUE(RunViewPrintPreview(frame->view));
  PumpEvents();
  CPrintPreviewFrame* preview = OpenPreviewFrame();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(WaitForState(h, 2)) << "paused while the preview is open";
  cxtest::SaveScreenshot(preview, "print_preview_live");
  preview->Close();
  PumpUntil([] { return OpenPreviewFrame() == nullptr; }, 3000ms);
  EXPECT_TRUE(WaitForState(h, 1)) << "the closed preview resumed the stream";
}

}  // namespace

// A line on the live picture: Line Profile is enabled while the source is
// open; the window reads the line from the engine's current frame and reads
// it again with every new frame.
TEST_F(LivePrintTest, LineProfileReadsTheLivePictureAndFollowsItsFrames) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->live, nullptr);
  LiveSession& live = *frame->live;
  // Two notices make sure frames are arriving, and a width above 60 leaves room for the line
  // below, which ends at x = 60.
  ASSERT_TRUE(PumpUntil([&] { return live.pipelineNotices >= 2 && TheLiveGeometry().Width() > 60; }, 15000ms));
  CScopeView& view = frame->view;
  ASSERT_TRUE(view.layers);
  EXPECT_TRUE(IsLineProfileEnabled(view));
  {
    wxUpdateUIEvent e(ID_PD_LINE_PROFILE);
    view.GetEventHandler()->ProcessEvent(e);
    EXPECT_TRUE(e.GetEnabled()) << "Line Profile is offered on a running camera";
  }

  CLayer* layer = view.layers->AddLayer(u"lines");
  // A level line from x = 10 to x = 60 at y = 20. The end point is not sampled, hence 50 values.
  // The raw pointer is taken before the shape is moved into the layer, which owns it from then on.
  auto line = std::make_unique<RectShape>(kRectLine, POINT{10, 20});
  line->rect.right = 60;
  line->rect.bottom = 20;
  Shape* shape = line.get();
  layer->AddShape(std::move(line));
  // The sampling call is given only the view, so it finds its line through the selection.
  view.layers->selection->SelectShape(shape, false, false);
  std::vector<uint32_t> samples;
  ASSERT_EQ(SampleLinePixels(view, &samples), 1);
  EXPECT_EQ(samples.size(), 50u);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](uint32_t c) { return c != 0; }))
      << "the simulated picture is not black";

  OnLineProfile(view);
  CProfileDlg* window = LineProfileWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(window->SourceView(), &view);
  EXPECT_EQ(window->Graph()->Model().Count(), 50);
  // The graph emptied by hand fills again with the next frames.
  window->Graph()->Model().SetSamples({});
  ASSERT_EQ(window->Graph()->Model().Count(), 0);
  // The count of notices keeps growing, so progress is measured from its present value: seeing 7
  // here, the test waits for 9.
  const uint64_t seen = live.pipelineNotices;
  EXPECT_TRUE(PumpUntil([&] { return live.pipelineNotices >= seen + 2; }, 15000ms));
  EXPECT_EQ(window->Graph()->Model().Count(), 50) << "each frame is read again";
  cxtest::SaveScreenshot(window, "live_line_profile");

  // A line reaching past the picture keeps only the points inside it.
  const int32_t w = TheLiveGeometry().Width();
  // Ten points wide, half of them outside: in a picture 640 wide the line runs from 635 to 645 and
  // keeps 635 to 639.
  static_cast<RectShape*>(shape)->rect.left = w - 5;
  static_cast<RectShape*>(shape)->rect.right = w + 5;
  // Emptied so that the five values counted next cannot be left over from the first sampling.
  samples.clear();
  ASSERT_EQ(SampleLinePixels(view, &samples), 1);
  EXPECT_EQ(samples.size(), 5u);
  // The profile window refers to the view, so it is taken down before the fixture closes the live
  // window that holds it.
  DestroyLineProfileWindow();
}
