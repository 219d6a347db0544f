// The modeless windows that read an image window's picture, used after the
// picture under them was rotated, processed or undone: each reads the
// picture the window has now, or a copy of its own, never a freed block
// (the suite runs under ASan as well).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis/engine/composite.h"
#include "app/analysis/ui/colour_composite_dialog.h"
#include "app/analysis/ui/count_colour_cube.h"
#include "app/analysis/ui/count_histogram_dialog.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/frame_host.h"
#include "app/process/dialogs/process_commands.h"
#include "app/services/app_documents.h"
#include "app/services/undo_history.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_count_state.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

std::atomic<int> profileCounter{0};

constexpr int kW = 40, kH = 24;  // not square: a rotation changes the size

// An 8-bit grey picture (the grey ramp) or a 24-bit one, every pixel `level`.
PackedDib* Flat(int bits, int level) {
  PackedDib* d = CreateDib(kW, kH, bits);
  for (int y = 0; y < kH; ++y) std::memset(DibBits(d) + y * DibStride(kW, bits), level, DibStride(kW, bits));
  return d;
}

class ModelessWindowsTest : public ::testing::Test {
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
    // Image commands record their steps, as at the program's start.
    InstallStartupHostCallbacks(TheHostCallbacks().openDibAsDocument);
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Modeless" + std::to_string(profileCounter++)));
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    CDialogColorComposite& dialog = ColorCompositeDialog();
    dialog.Close();
    dialog.chooseColour = nullptr;
    PumpEvents();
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

  void Activate(CScopeView* view) {
    if (auto* frame = dynamic_cast<MdiDocumentFrame*>(view->GetParent())) frame->Activate();
    PumpEvents();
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

  // Undo of the view's last step, as the undo pane's button does it.
  bool Undo(CScopeView* view) {
    undo::UndoHistory* h = undo::TheUndoHistory();
    h->SetCurrentOwner(view);
    const bool done = h->UndoBackward() == 1;
    PumpEvents();
    return done;
  }

  // The image windows now open.
  size_t ImageWindows() const {
    size_t n = 0;
    for (CScopeView* v : CScopeView::OpenViews().Views()) n += v->kind == kViewImage ? 1 : 0;
    return n;
  }

  // Opens the composite over the active window and answers the colour
  // picker with `colours`, one per Add.
  CDialogColorComposite& OpenComposite(std::vector<COLORREF>* colours) {
    CDialogColorComposite& dialog = ColorCompositeDialog();
    dialog.chooseColour = [colours](wxWindow*, const std::string&, COLORREF& colour) {
      if (colours->empty()) return false;
      colour = colours->front();
      colours->erase(colours->begin());
      return true;
    };
    Command(ID_COLOR_COMPOSITE);
    return dialog;
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  std::unique_ptr<MessageBoxTestHook> boxes_;
  bool ownHistory_ = false;
};

// A grey and a colour picture tinted red and green; each source window's
// picture is then rotated, inverted or undone while the dialog is open, and
// the swatches, Best Fit and the arrows recompose from what was offered.
TEST_F(ModelessWindowsTest, TheCompositeKeepsComposingAfterItsSourcesArePlacedOrUndone) {
  CScopeView* grey = Open(Flat(8, 60));
  CScopeView* colour = Open(Flat(24, 100));
  ASSERT_TRUE(grey && colour);
  ASSERT_TRUE(IsGray8Dib(grey->image));
  Activate(grey);
  std::vector<COLORREF> colours{0x0000FF, 0x00FF00};
  CDialogColorComposite& dialog = OpenComposite(&colours);
  ASSERT_TRUE(dialog.IsOpen());
  ASSERT_EQ(dialog.SourceList()->GetCount(), 2u);
  dialog.SelectSource(0);
  dialog.Add();
  dialog.SelectSource(0);
  dialog.Add();
  PumpEvents();
  ASSERT_EQ(dialog.ColourList()->GetCount(), 2u);
  ASSERT_TRUE(dialog.Record().window);
  auto* shown = static_cast<CScopeView*>(dialog.Record().window);
  const auto composed = [&](int x, int y) {
    const PackedDib* c = dialog.Engine()->Composite();
    const uint8_t* p = DibBits(c) + y * DibStride(c->biWidth, 24) + x * 3;
    return std::vector<int>{p[2], p[1], p[0]};  // red, green, blue
  };
  const std::vector<int> expected{60, 100, 0};
  ASSERT_EQ(composed(3, 4), expected);

  // Invert changes the picture in place; the others replace it.
  struct Step {
    const char* what;
    CScopeView* view;
    std::function<void(CScopeView*)> run;
    bool replaces;
  };
  const Step steps[] = {
      {"the grey source rotated", grey, [&](CScopeView*) { Command(ID_PD_ROTATE_90); }, true},
      {"the grey source inverted", grey, [&](CScopeView*) { Command(ID_PD_INVERT); }, false},
      {"the inversion undone", grey, [&](CScopeView* v) { EXPECT_TRUE(Undo(v)); }, true},
      {"the rotation undone", grey, [&](CScopeView* v) { EXPECT_TRUE(Undo(v)); }, true},
      {"the colour source inverted", colour, [&](CScopeView*) { Command(ID_PD_INVERT); }, false},
      {"the colour source rotated", colour, [&](CScopeView*) { Command(ID_PD_ROTATE_90); }, true},
      {"that rotation undone", colour, [&](CScopeView* v) { EXPECT_TRUE(Undo(v)); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Activate(step.view);
    const auto block = [](const PackedDib* d) {
      return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(d),
                                  reinterpret_cast<const uint8_t*>(d) + DibBlockSize(d));
    };
    const PackedDib* before = step.view->image;
    const std::vector<uint8_t> was = block(before);
    step.run(step.view);
    if (step.replaces) {
      ASSERT_NE(step.view->image, before) << "the window's picture was replaced";
    }
    ASSERT_NE(block(step.view->image), was) << "the window's picture changed";
    dialog.Window()->Raise();
    // A swatch click hides and shows the red source; each recomposes.
    for (int click = 0; click < 2; ++click) {
      wxCommandEvent press(wxEVT_BUTTON, dialog.Swatch(0)->GetId());
      press.SetEventObject(dialog.Swatch(0));
      dialog.Swatch(0)->GetEventHandler()->ProcessEvent(press);
    }
    EXPECT_EQ(composed(3, 4), expected);
    // The arrows and Best Fit read the sources too.
    dialog.SetMode(1);
    dialog.SelectColourRow(0);
    dialog.Shift(1, 0);
    dialog.BestFit();
    dialog.ResetAdjustments();
    dialog.ResetShift();
    EXPECT_EQ(composed(3, 4), expected);
    PumpEvents();
    // The composite's window shows the same.
    const uint8_t* p = DibBits(shown->image) + 4 * DibStride(kW, 24) + 3 * 3;
    EXPECT_EQ(p[2], 60);
    EXPECT_EQ(p[1], 100);
  }
  EXPECT_TRUE(boxes_->Calls().empty());
}

// New starts over: the composite's window closes without a question and is
// forgotten, and the next colour opens a window of its own.
TEST_F(ModelessWindowsTest, NewClosesTheCompositeWindowAndTheNextChangeOpensAnother) {
  CScopeView* first = Open(Flat(8, 60));
  CScopeView* second = Open(Flat(8, 90));
  ASSERT_TRUE(first && second);
  Activate(first);
  std::vector<COLORREF> colours{0x0000FF, 0x00FF00, 0xFF0000};
  CDialogColorComposite& dialog = OpenComposite(&colours);
  ASSERT_TRUE(dialog.IsOpen());
  const size_t sources = ImageWindows();
  dialog.SelectSource(0);
  dialog.Add();
  dialog.SelectSource(0);
  dialog.Add();
  PumpEvents();
  ASSERT_TRUE(dialog.Record().window);
  EXPECT_EQ(ImageWindows(), sources + 1);
  CScopeView* result = static_cast<CScopeView*>(dialog.Record().window);
  EXPECT_TRUE(result->fileLocked & 1);

  dialog.New();
  EXPECT_EQ(dialog.Record().window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ImageWindows() == sources; })) << "the composite's window closes";
  for (CScopeView* v : CScopeView::OpenViews().Views()) EXPECT_NE(v, result);
  EXPECT_EQ(dialog.ColourList()->GetCount(), 0u);
  EXPECT_TRUE(boxes_->Calls().empty()) << "closed without a question";

  // The next change opens a fresh window, locked, showing only the new
  // colour.
  dialog.SelectSource(1);
  dialog.Add();
  PumpEvents();
  ASSERT_TRUE(dialog.Record().window);
  EXPECT_EQ(ImageWindows(), sources + 1);
  auto* fresh = static_cast<CScopeView*>(dialog.Record().window);
  EXPECT_TRUE(fresh->fileLocked & 1);
  const uint8_t* p = DibBits(fresh->image) + 2 * DibStride(kW, 24) + 2 * 3;
  EXPECT_EQ(p[0], 90);  // blue: the second source
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  dialog.Close();
  PumpEvents();
  EXPECT_FALSE(fresh->fileLocked);
  EXPECT_FALSE(first->fileLocked);
}

// The swatch of each colour row stands beside that row: the highlight of
// the selected row and its swatch cover the same lines of the screen,
// whatever row height the toolkit's theme and font give.
TEST_F(ModelessWindowsTest, TheSwatchesStandBesideTheirRows) {
  std::vector<CScopeView*> views;
  for (int i = 0; i < 4; ++i) views.push_back(Open(Flat(8, 40 + 30 * i)));
  Activate(views[0]);
  std::vector<COLORREF> colours{0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
  CDialogColorComposite& dialog = OpenComposite(&colours);
  ASSERT_TRUE(dialog.IsOpen());
  for (int i = 0; i < 4; ++i) {
    dialog.SelectSource(0);
    dialog.Add();
  }
  ASSERT_EQ(dialog.ColourList()->GetCount(), 4u);
  dialog.Window()->Raise();
  PumpEvents();
  wxListBox* list = dialog.ColourList();
  const wxRect listRect = list->GetRect();
  // The lines of the list's right half (where no name is written) that the
  // selection of `row` changes on the screen: that row's highlight.
  const auto highlighted = [&](int row, int* top, int* bottom) {
    const auto shot = [&](int selected) {
      dialog.SelectColourRow(selected);
      PumpEvents();
      return cxtest::SettledScreenImage(dialog.Window(), std::chrono::milliseconds(1500));
    };
    const wxImage plain = shot(-1), marked = shot(row);
    *top = *bottom = -1;
    if (!plain.IsOk() || !marked.IsOk()) return;
    const int x = listRect.x + listRect.width * 3 / 4;
    for (int y = listRect.y; y <= listRect.GetBottom() && y < plain.GetHeight(); ++y) {
      const int d = std::abs(plain.GetRed(x, y) - marked.GetRed(x, y)) +
                    std::abs(plain.GetGreen(x, y) - marked.GetGreen(x, y)) +
                    std::abs(plain.GetBlue(x, y) - marked.GetBlue(x, y));
      if (d < 30) continue;
      if (*top < 0) *top = y;
      *bottom = y;
    }
  };
  for (int row : {0, 2, 3}) {
    SCOPED_TRACE(row);
    int top = -1, bottom = -1;
    highlighted(row, &top, &bottom);
    ASSERT_GE(top, 0) << "the selected row shows on the screen";
    const wxRect swatch = dialog.Swatch(row)->GetRect();
    EXPECT_TRUE(dialog.Swatch(row)->IsShown());
    EXPECT_EQ(swatch.y, top);
    EXPECT_EQ(swatch.GetBottom(), bottom);
    // From "Set Color..." to the list.
    EXPECT_EQ(swatch.GetRight() + 1, listRect.x);
  }
  // The rows follow one another; so do the swatches.
  for (int i = 0; i + 1 < 4; ++i)
    EXPECT_EQ(dialog.Swatch(i + 1)->GetRect().y, dialog.Swatch(i)->GetRect().GetBottom() + 1);
  cxtest::SaveScreenshot(dialog.Window(), "colour_composite_swatches");
}

// The colour cube and the channel histogram preview into the window's
// picture and put their working copy back when they close. An undo beneath
// them would be overwritten by that copy (or, with another size, leave them
// drawing beside it), so the window's history stays where it is while they
// are open, as image commands do; afterwards it moves again.
TEST_F(ModelessWindowsTest, CountWindowsKeepThePictureAndItsHistoryTogether) {
  struct Case {
    const char* what;
    int window;   // menu command
    int command;  // the step undone beneath it
  };
  const Case cases[] = {
      {"colour cube over a rotation", 30262, ID_PD_ROTATE_90},
      {"colour cube over an inversion", 30262, ID_PD_INVERT},
      {"channel histogram over a rotation", 30254, ID_PD_ROTATE_90},
      {"channel histogram over an inversion", 30254, ID_PD_INVERT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CScopeView* view = Open(Flat(24, 120));
    ASSERT_TRUE(view);
    Activate(view);
    Command(c.command);
    const std::vector<uint8_t> processed(reinterpret_cast<const uint8_t*>(view->image),
                                         reinterpret_cast<const uint8_t*>(view->image) + DibBlockSize(view->image));
    Command(c.window);
    ASSERT_TRUE(view->count);
    EXPECT_FALSE(Enabled(ID_PD_ROTATE_90)) << "a counted picture is not processed";
    const POINT o = view->ImageOrigin();
    const bool cube = c.window == 30262;
    ASSERT_TRUE(cube ? view->count->colourCube != nullptr : view->count->histogram != nullptr);
    // A pick (cube) or a range (histogram) previews into the picture.
    const auto use = [&](int step) {
      if (cube) {
        EXPECT_TRUE(CountColourPick(*view, POINT{o.x + 3 + step, o.y + 3}, true));
      } else {
        CountColourPick(*view, POINT{o.x + 3 + step, o.y + 3}, false);
        view->count->histogram->SelectChannel(0);
        view->count->histogram->TypeLow(step ? "40" : "100");
      }
      PumpEvents();
    };
    use(0);
    EXPECT_FALSE(Undo(view)) << "the history stays while the window previews";
    // The window is used again and closes.
    use(1);
    if (cube)
      view->count->colourCube->Reject();
    else
      view->count->histogram->Reject();
    PumpEvents();
    ASSERT_TRUE(view->image);
    const std::vector<uint8_t> now(reinterpret_cast<const uint8_t*>(view->image),
                                   reinterpret_cast<const uint8_t*>(view->image) + DibBlockSize(view->image));
    EXPECT_TRUE(now == processed) << "the picture is the history's current step";
    // Closed, the step undoes.
    EXPECT_TRUE(Undo(view));
    EXPECT_EQ(view->image->biWidth, kW);
    EXPECT_EQ(DibBits(view->image)[0], 120);
    // Closed without keeping the changes.
    CScopeFrame::SetSaveQuestion([](CScopeView&) { return 1; });
    view->GetParent()->Close(true);
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
  }
  for (const MessageBoxCall& call : boxes_->Calls()) ADD_FAILURE() << "asked: " << call.text;
}

}  // namespace
