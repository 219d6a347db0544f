// The Filter command's sheet on an image view under Xvfb: the sample shows
// the filter's result, Apply records one step each, the sheet's Undo takes
// its own steps back, OK records a step only for a change since the last
// Apply, and the Kernel page keeps the user's kernels in their files.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/kernel_files.h"
#include "app/process/ui/dib_screen.h"
#include "app/process/ui/filter_sheet.h"
#include "app/process/ui/num_edit.h"
#include "app/process/ui/surface_plot.h"
#include "app/services/app_documents.h"
#include "app/services/undo_history.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_process_commands.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/spin_click.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the whole packed block, header and pixels alike, so two pictures compare equal only when
// their headers match too. The copy stays valid after the picture itself is freed or replaced.
Bytes BytesOf(const PackedDib* d) {
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  return Bytes(p, p + DibBlockSize(d));
}

// The block comes from malloc, so whoever calls this must release it with std::free, as the Sobel
// test does with its working copy.
PackedDib* CopyOf(const Bytes& b) {
  auto* d = static_cast<PackedDib*>(std::malloc(b.size()));
  std::memcpy(d, b.data(), b.size());
  return d;
}

// Builds a 24-bit picture whose red channel jumps from 30 to 220 at half the width, which gives
// the edge filters a strong vertical edge. With width 60, x = 29 holds 30 and x = 30 holds 220.
// Blue and green vary with both coordinates, so neighbouring pixels differ as well.
PackedDib* Picture(int width, int height) {
  PackedDib* d = CreateDib(width, height, 24);
  // Rows are padded to a multiple of four bytes: a 30 pixel row has 90 bytes of colour but takes
  // 92. Stepping by width * 3 would shear the picture.
  const uint64_t stride = DibStride(width, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = DibBits(d) + uint64_t(y) * stride + uint64_t(x) * 3;
      // The bytes of a 24-bit pixel lie in the order blue, green, red.
      p[0] = uint8_t((x * 13 + y * 7) % 256);
      p[1] = uint8_t((x * x + y) % 256);
      p[2] = uint8_t(x < width / 2 ? 30 : 220);
    }
  return d;
}

// While an object of this class lives, wx hands it the modal dialogs that are about to open,
// nested ones included. The destructor unregisters it, so the driver's scope must enclose the
// command that opens the dialog.
class DialogDriver : public wxModalDialogHook {
 public:
  explicit DialogDriver(std::function<int(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~DialogDriver() override { Unregister(); }
  // The value returned here becomes the result of ShowModal, and the dialog's own modal loop does
  // not run. wxID_NONE is the exception: it tells wx to go on and show the dialog modally, so a
  // drive function has to return some other code.
  int Enter(wxDialog* dialog) override {
    ++opened;
    return drive_ ? drive_(dialog) : wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
  int opened = 0;

 private:
  std::function<int(wxDialog*)> drive_;
};

// Sends the click straight to the button's handlers, which have finished when ProcessEvent
// returns. The result is the dialog's return code at that moment, so a button that leaves the
// dialog open gives back whatever code was there before. A missing button gives wxID_NONE.
int Press(wxWindow* d, int id) {
  auto* b = dynamic_cast<wxButton*>(d->FindWindow(id));
  if (!b) return wxID_NONE;
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(b);
  b->GetEventHandler()->ProcessEvent(e);
  auto* dialog = dynamic_cast<wxDialog*>(wxGetTopLevelParent(b));
  return dialog ? dialog->GetReturnCode() : wxID_NONE;
}

// SetValue on a radio button sends no event, so the event a user's click would cause is built and
// processed by hand. The ASSERT leaves only this helper; the calling test goes on.
void ClickRadio(wxWindow* page, int id) {
  auto* r = dynamic_cast<wxRadioButton*>(page->FindWindow(id));
  ASSERT_NE(r, nullptr) << id;
  r->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, id);
  e.SetEventObject(r);
  e.SetInt(1);
  r->GetEventHandler()->ProcessEvent(e);
}

// A control that does not exist counts as disabled, so an expectation of true also proves that the
// control is there.
bool Enabled(wxWindow* d, int id) {
  wxWindow* w = d->FindWindow(id);
  return w && w->IsEnabled();
}

// Gives each test a fresh undo history, an open settings key and a visible frame that parents the
// view. Open puts a picture in a new view, and the view then has one history item, so n recorded
// steps show up as n + 1 items.
class ViewFilterSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    undo::CreateUndoHistory();
    InstallStartupHostCallbacks(nullptr);
    ClosePddllKey();
    // The kernel tests pass the same two names to KernelFolder, so the settings and the kernel
    // files belong to the same user data.
    OpenPddllKey("Nambrix", "Corvalux");
    frame_ = new wxFrame(nullptr, wxID_ANY, "filters", wxDefaultPosition, wxSize(500, 400));
    frame_->Show();
    cxtest::PumpEvents();
  }
  void TearDown() override {
    // The view is a child window of the frame, and wx deletes children with their parent. It must
    // go first, or the unique_ptr would delete it a second time.
    view_.reset();
    frame_->Destroy();
    // Destroy on a top-level window only queues the deletion; pumping events lets it take place
    // before the history goes.
    cxtest::PumpEvents();
    undo::DestroyUndoHistory();
    ClosePddllKey();
  }
  // Drops the previous view before it makes the next one, so a reference returned by an earlier
  // call is dead afterwards.
  CScopeView& Open(PackedDib* image) {
    view_.reset();
    view_ = std::make_unique<CScopeView>(nullptr, kViewImage);
    EXPECT_TRUE(view_->Create(frame_));
    view_->SetSize(0, 0, 400, 300);
    view_->SetImage(image, "", 0);
    // Starts the picture as unmodified, so that a flag found set later must come from the command
    // under test.
    view_->flags &= ~kViewImageModified;
    return *view_;
  }
  // Looks the client up anew at each call because it is keyed by the view's address, which changes
  // with Open.
  undo::UndoClient* Client() { return undo::TheUndoHistory()->FindClient(view_.get()); }
  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
};

TEST_F(ViewFilterSheetTest, ApplyUndoAndOkRecordOnlyTheSheetsSteps) {
  CScopeView& view = Open(Picture(60, 40));
  const Bytes original = BytesOf(view.image);
  // The expected bytes come from running the engine directly on a copy, once and then again on its
  // own result. The sheet must reach the same two states through Apply.
  PackedDib* once = CopyOf(original);
  ASSERT_EQ(DibSobel(once), 1);
  const Bytes sobelOnce = BytesOf(once);
  ASSERT_EQ(DibSobel(once), 1);
  const Bytes sobelTwice = BytesOf(once);
  std::free(once);

  DialogDriver drive([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFilterSheet*>(d);
    // ASSERT macros return void and do not compile in a lambda that returns int, so the check is
    // an EXPECT followed by an explicit return.
    EXPECT_NE(sheet, nullptr);
    // The cast keeps all returns of the lambda the same type, which return type deduction demands.
    if (!sheet) return int(wxID_CANCEL);
    sheet->GetBookCtrl()->SetSelection(kFilterPageEdge);
    wxWindow* page = sheet->Page(kFilterPageEdge);
    ClickRadio(page, kEdgeRadioIds[0]);
    EXPECT_FALSE(Enabled(page, kEdgeRadioIds[kEdgeVariance])) << "Variance computes nothing";
    EXPECT_FALSE(Enabled(d, IDC_FILTER_UNDO));
    // The sample shows the whole (small) picture as Sobel makes it; the
    // view's picture has not changed.
    d->Show();
    cxtest::PumpEvents();
    cxtest::SaveScreenshot(d, "process_dialog_filter_sheet");
    // (The crop's header leaves its image size 0; the pixels must agree.)
    const Bytes& drawn = sheet->Page(kFilterPageEdge)->Sample()->LastDrawn();
    EXPECT_EQ(drawn.size(), sobelOnce.size());
    // The size test comes first so that std::equal cannot read beyond the end of the shorter
    // block. Byte 40 is the first one after the header.
    EXPECT_TRUE(drawn.size() == sobelOnce.size() && std::equal(drawn.begin() + 40, drawn.end(), sobelOnce.begin() + 40));
    EXPECT_EQ(BytesOf(view.image), original);
    // Apply twice, Undo twice: the original, and Undo goes off.
    Press(d, wxID_APPLY);
    EXPECT_EQ(BytesOf(view.image), sobelOnce);
    EXPECT_TRUE(Enabled(d, IDC_FILTER_UNDO));
    Press(d, wxID_APPLY);
    EXPECT_EQ(BytesOf(view.image), sobelTwice);
    // The base item plus two applied steps.
    EXPECT_EQ(Client()->items.size(), 3u);
    Press(d, IDC_FILTER_UNDO);
    EXPECT_EQ(BytesOf(view.image), sobelOnce);
    Press(d, IDC_FILTER_UNDO);
    EXPECT_EQ(BytesOf(view.image), original);
    EXPECT_FALSE(Enabled(d, IDC_FILTER_UNDO));
    // The sheet's Undo removes its steps from the history instead of leaving them there to be
    // redone: three items shrink back to one.
    EXPECT_EQ(Client()->items.size(), 1u);
    // Apply then OK: one step, not two.
    Press(d, wxID_APPLY);
    // Nothing was changed since the Apply just before, so OK has to close the sheet without
    // filtering again. Otherwise the picture would end as sobelTwice and the history would hold
    // three items.
    const int code = Press(d, wxID_OK);
    d->Hide();
    return code;
  });
  // The result is 1 because one step of the sheet is left when it closes.
  EXPECT_EQ(RunViewProcessCommand(view, ID_PD_FILTER), 1);
  EXPECT_EQ(drive.opened, 1);
  EXPECT_EQ(BytesOf(view.image), sobelOnce);
  ASSERT_EQ(Client()->items.size(), 2u);
  EXPECT_EQ(Client()->items.back().label, "Edge Filter");
  EXPECT_NE(view.flags & kViewImageModified, 0u);
  // A single step back reaches the original, which confirms that Apply and OK together recorded
  // one step.
  ASSERT_EQ(undo::TheUndoHistory()->UndoBackward(), 1);
  EXPECT_EQ(BytesOf(view.image), original);
  // The Edge page was the last one shown: the next sheet opens on it.
  int page = -1;
  // The default of -1 is no page used here, so a setting that was not written fails the comparison
  // below.
  ReadPddllSetting("Share_Data", "CurrentPage", &page, -1);
  EXPECT_EQ(page, kFilterPageEdge);
}

// The cases run on one view and build on each other, so items counts the history so far and not
// the steps of one case. The first leaves a step (2 items), the second adds one and takes it back
// (still 2), the third does nothing (still 2). The result tells only whether the sheet just closed
// left a step of its own, hence 1, 0, 0.
TEST_F(ViewFilterSheetTest, CancelKeepsAppliedStepsAndReportsWhetherAnyRemain) {
  CScopeView& view = Open(Picture(30, 20));
  const Bytes original = BytesOf(view.image);
  WriteCurrentFilterPage(kFilterPageEdge);
  struct Case {
    const char* what;
    int applies, undos, result;
    size_t items;
  } cases[] = {{"apply, cancel", 1, 0, 1, 2}, {"apply, undo, cancel", 1, 1, 0, 2}, {"nothing", 0, 0, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogDriver drive([&](wxDialog* d) {
      auto* sheet = dynamic_cast<CFilterSheet*>(d);
      // The sheet opens on the page stored before the loop, and the Apply presses below act on
      // that page.
      EXPECT_EQ(sheet->ActivePage(), kFilterPageEdge);
      for (int i = 0; i < c.applies; ++i) Press(d, wxID_APPLY);
      for (int i = 0; i < c.undos; ++i) Press(d, IDC_FILTER_UNDO);
      return Press(d, wxID_CANCEL);
    });
    EXPECT_EQ(RunViewProcessCommand(view, ID_PD_FILTER), c.result);
    EXPECT_EQ(Client()->items.size(), c.items);
  }
  // One step back is enough, so the second case left no change in the picture.
  ASSERT_EQ(undo::TheUndoHistory()->UndoBackward(), 1);
  EXPECT_EQ(BytesOf(view.image), original);
}

TEST_F(ViewFilterSheetTest, MorphologyOffersTheGreyOperationsOnlyOnGreyPictures) {
  CScopeView& view = Open(Picture(30, 20));
  WriteCurrentFilterPage(kFilterPageMorph);
  // Index 7 lies in the range 6 to 9, which is disabled on a 24-bit picture. The page must not
  // come up with a choice the user could not make, so it falls back to index 0.
  WritePddllSetting("Morphological_Page", "FilterType", 7);
  DialogDriver drive([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFilterSheet*>(d);
    wxWindow* page = sheet->Page(kFilterPageMorph);
    for (int i = 6; i < 10; ++i) EXPECT_FALSE(Enabled(page, kMorphRadioIds[i])) << i;
    auto* erode = dynamic_cast<wxRadioButton*>(page->FindWindow(kMorphRadioIds[0]));
    EXPECT_TRUE(erode && erode->GetValue()) << "a stored Distance comes up as Erode on 24 bits";
    // Top hat shows the sizes, Passes and Strength.
    ClickRadio(page, kMorphRadioIds[4]);
    // IsShown reports the control's own flag and ignores its parents, so it can be checked
    // although the sheet is not on the screen.
    EXPECT_TRUE(page->FindWindow(kMorphSizeIds[0])->IsShown());
    EXPECT_TRUE(page->FindWindow(IDC_FILTER_STRENGTH)->IsShown());
    EXPECT_FALSE(page->FindWindow(kMorphElementIds[0])->IsShown());
    return Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(RunViewProcessCommand(view, ID_PD_FILTER), 0);
  EXPECT_EQ(drive.opened, 1);
}

// Runs one sheet through seeding, adding, applying, undoing and deleting kernels, and then checks
// that the picture and history are as before while the emptied list stays on disk.
TEST_F(ViewFilterSheetTest, KernelPageSeedsItsFilesAndStoresEditedKernels) {
  CScopeView& view = Open(Picture(30, 20));
  const Bytes original = BytesOf(view.image);
  WriteCurrentFilterPage(kFilterPageKernel);
  WritePddllSetting("Kernel_Page", "FilterType", 0);
  const std::filesystem::path folder = KernelFolder("Nambrix", "Corvalux");
  // With both files gone and FirstOpen set to 1, the page has to create its default lists. Kernels
  // left by an earlier run would otherwise hide a failure to do so.
  std::filesystem::remove(folder / kMorphologyKernelFile);
  std::filesystem::remove(folder / kConvolutionKernelFile);
  WritePddllSetting("Share_Data", "FirstOpen", 1);
  // The editor is answered by whatever the case puts here.
  std::function<int(CKerStructDlg*)> editor;
  DialogDriver drive([&](wxDialog* d) {
    // The kernel editor opens from inside the sheet's own drive function, so the same driver is
    // entered a second time and tells the two dialogs apart by type. An editor function must be
    // set before anything opens the editor, because calling an empty std::function throws.
    if (auto* e = dynamic_cast<CKerStructDlg*>(d)) return editor(e);
    auto* sheet = dynamic_cast<CFilterSheet*>(d);
    EXPECT_NE(sheet, nullptr);
    auto* page = dynamic_cast<CKerPage*>(sheet->Page(kFilterPageKernel));
    // First opening: both files hold the default lists.
    EXPECT_TRUE(std::filesystem::exists(folder / kMorphologyKernelFile));
    EXPECT_TRUE(std::filesystem::exists(folder / kConvolutionKernelFile));
    int first = -1;
    ReadPddllSetting("Share_Data", "FirstOpen", &first, -1);
    EXPECT_EQ(first, 0);
    // "abc" with all cells 0 is refused with a message; one cell 5 stores it.
    {
      MessageBoxTestHook boxes;
      // Captures the message box hook by reference, so this function may be called only within the
      // enclosing block. The morphological part assigns a new one for its own hook.
      editor = [&](CKerStructDlg* e) {
        static_cast<wxTextCtrl*>(e->FindWindow(IDC_KS_NAME))->SetValue("abc");
        // The refused OK leaves the editor open, so the return code is not yet wxID_OK and the
        // same dialog can be corrected and confirmed.
        EXPECT_NE(Press(e, wxID_OK), wxID_OK);
        EXPECT_EQ(boxes.Calls().size(), 1u);
        e->SetCell(2, 1, "5");
        e->Show();
        cxtest::PumpEvents();
        cxtest::SaveScreenshot(e, "process_dialog_kernel_editor");
        e->Hide();
        return Press(e, wxID_OK);
      };
      page->OnNewKernel();
    }
    const int abc = FindKernelByName(page->Lists().convolution, u"abc");
    EXPECT_GE(abc, 0);
    // EXPECT does not stop the test, so the index is checked again before use; -1 turned into
    // size_t would reach far outside the list.
    if (abc >= 0) {
      const FilterKernel& k = *page->Lists().convolution[size_t(abc)];
      // Just the one filled cell is stored as a kernel entry; the cells left at 0 add nothing to
      // the count.
      EXPECT_EQ(k.count, 1);
      EXPECT_EQ(k.values[0], 5);
      // The list box and the kernel list share their order, so one index serves both, and the new
      // kernel becomes the selected one.
      EXPECT_EQ(page->List()->GetSelection(), abc);
      EXPECT_EQ(page->List()->GetString(unsigned(abc)), "abc");
    }
    FilterKernelList onDisk;
    // Read back into a separate list, which shows that the new kernel is stored at once and does
    // not wait for the sheet to close.
    EXPECT_EQ(ReadKernelFile(folder / kConvolutionKernelFile, &onDisk), KernelFileResult::Read);
    EXPECT_GE(FindKernelByName(onDisk, u"abc"), 0) << "the file was written";
    // The kernel applies as a convolution.
    Press(d, wxID_APPLY);
    EXPECT_EQ(Client()->items.size(), 2u);
    // Takes the step back so that the sheet ends with nothing recorded, which the result of 0
    // after it closes depends on.
    Press(d, IDC_FILTER_UNDO);
    // Morphological kernels: "Cross" is another name than "Cross 3x3".
    ClickRadio(page, IDC_KER_MORPHOLOGICAL);
    EXPECT_GE(FindKernelByName(page->Lists().morphological, u"Cross 3x3"), 0);
    {
      MessageBoxTestHook boxes({IDYES});
      editor = [&](CKerStructDlg* e) {
        static_cast<wxTextCtrl*>(e->FindWindow(IDC_KS_NAME))->SetValue("Cross");
        e->SetCell(1, 1, "1");
        const int code = Press(e, wxID_OK);
        // Names are compared whole. Matching by prefix would take "Cross" for the existing "Cross
        // 3x3" and ask whether to replace it.
        EXPECT_TRUE(boxes.Calls().empty()) << "no question: nothing to replace";
        return code;
      };
      page->OnNewKernel();
    }
    EXPECT_GE(FindKernelByName(page->Lists().morphological, u"Cross 3x3"), 0);
    const int cross = FindKernelByName(page->Lists().morphological, u"Cross");
    EXPECT_GE(cross, 0);
    if (cross >= 0) {
      // The first stored value is 0 here although the cell was typed as 1, unlike the convolution
      // kernel above, which kept its 5 as typed.
      EXPECT_EQ(page->Lists().morphological[size_t(cross)]->values[0], 0);
    }
    // Empty the convolution list: Edit says so, and OK then filters nothing.
    ClickRadio(page, IDC_KER_CONVOLUTION);
    {
      MessageBoxTestHook boxes({}, IDYES);
      while (!page->Lists().convolution.empty()) page->OnDeleteKernel();
      // Both calls now meet an empty list: there is nothing to delete and nothing to edit.
      page->OnDeleteKernel();
      page->OnEditKernel();
      EXPECT_GE(boxes.Calls().size(), 2u);
    }
    Press(d, wxID_APPLY);
    // Undo stays off because Apply without a kernel recorded no step.
    EXPECT_FALSE(Enabled(d, IDC_FILTER_UNDO));
    return Press(d, wxID_OK);
  });
  EXPECT_EQ(RunViewProcessCommand(view, ID_PD_FILTER), 0) << "nothing of the sheet remains";
  EXPECT_EQ(BytesOf(view.image), original);
  EXPECT_EQ(Client()->items.size(), 1u);
  FilterKernelList onDisk;
  // An empty list is a valid file that reads successfully, so deleting every kernel is remembered.
  EXPECT_EQ(ReadKernelFile(folder / kConvolutionKernelFile, &onDisk), KernelFileResult::Read);
  EXPECT_TRUE(onDisk.empty());
}

TEST_F(ViewFilterSheetTest, OkOnAFilterThatRefusesLeavesThePictureUnmarked) {
  CScopeView& view = Open(Picture(30, 20));
  const Bytes original = BytesOf(view.image);
  // The user's convolution list is empty.
  const std::filesystem::path folder = KernelFolder("Nambrix", "Corvalux");
  ASSERT_TRUE(WriteKernelFile(folder / kConvolutionKernelFile, FilterKernelList()));
  // FirstOpen at 0 marks the files as already set up, so the empty list written above is kept and
  // not replaced by the defaults.
  WritePddllSetting("Share_Data", "FirstOpen", 0);
  WritePddllSetting("Kernel_Page", "FilterType", 0);
  WriteCurrentFilterPage(kFilterPageKernel);
  DialogDriver drive([&](wxDialog* d) { return Press(d, wxID_OK); });
  EXPECT_EQ(RunViewProcessCommand(view, ID_PD_FILTER), 0);
  EXPECT_EQ(drive.opened, 1);
  EXPECT_EQ(BytesOf(view.image), original);
  EXPECT_EQ(Client()->items.size(), 1u);
  // Open cleared this flag, so OK must not set it when the filter did no work.
  EXPECT_EQ(view.flags & kViewImageModified, 0u);
}

// The surface plot draws the relief with GL and reads it back.
class ViewSurfacePlotTest : public ViewFilterSheetTest {};

TEST_F(ViewSurfacePlotTest, RendersTheRampOnTheBackgroundAndCapturesIt) {
  CScopeView& view = Open(Picture(40, 30));
  const Bytes original = BytesOf(view.image);
  // The opener is a lambda without captures and cannot reach local variables, so its results go to
  // statics. They outlive the test, which is why the counter is reset below.
  static int opened = 0;
  static Bytes captured;
  opened = 0;
  auto opener = [](const void* image) -> void* {
    ++opened;
    // Copies the picture during the call, so the test does not depend on how long the caller keeps
    // it.
    captured = BytesOf(static_cast<const PackedDib*>(image));
    return nullptr;
  };
  DialogDriver drive([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CSurfaceDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(wxID_CANCEL);
    d->Show();
    cxtest::PumpEvents();
    cxtest::SaveScreenshot(d, "process_dialog_surface_plot");
    PackedDib* shot = dialog->Plot()->CreateDib();
    EXPECT_NE(shot, nullptr) << "no GL context";
    if (shot) {
      const SurfaceModel& m = dialog->Model();
      // The first pixel in memory is the bottom left one, as rows are stored from the bottom up.
      // The relief does not cover it, so it shows plain background.
      const uint8_t* corner = DibBits(shot);
      EXPECT_EQ(corner[0], 175);  // the background, RGB(16, 65, 175)
      EXPECT_EQ(corner[1], 65);
      EXPECT_EQ(corner[2], 16);
      // Some pixels show ramp colours (exactly: no lighting, no blending).
      int onRamp = 0;
      const uint64_t stride = DibStride(shot->biWidth, 24);
      for (int y = 0; y < shot->biHeight; ++y)
        for (int x = 0; x < shot->biWidth; ++x) {
          const uint8_t* p = DibBits(shot) + uint64_t(y) * stride + uint64_t(x) * 3;
          // A tolerance of 1 per channel allows for rounding in the draw and the read back. The
          // break makes a pixel count once even when several ramp entries match it.
          for (const RGBQUAD& q : m.ramp)
            if (std::abs(p[0] - q.rgbBlue) <= 1 && std::abs(p[1] - q.rgbGreen) <= 1 && std::abs(p[2] - q.rgbRed) <= 1) {
              ++onRamp;
              break;
            }
        }
      EXPECT_GT(onRamp, 100);
      std::free(shot);
    }
    // The scale moves the offset with it, and the offset edit says so.
    auto* scale = dynamic_cast<CNumEdit*>(d->FindWindow(IDC_SURFACE_SCALE));
    auto* offset = dynamic_cast<CNumEdit*>(d->FindWindow(IDC_SURFACE_OFFSET));
    EXPECT_TRUE(scale && offset);
    if (scale && offset) {
      // No event is sent by hand here: setting the text alone must update the model.
      scale->SetValue("2");
      EXPECT_FLOAT_EQ(dialog->Model().scale, 2.0f);
      // The offset follows as minus half the scale: 2 gives -1, and the reset to 1 gives -0.5.
      EXPECT_FLOAT_EQ(dialog->Model().offset, -1.0f);
      EXPECT_FLOAT_EQ(offset->GetNumber(), -1.0f);
      Press(d, IDC_SURFACE_RESET);
      EXPECT_FLOAT_EQ(dialog->Model().scale, 1.0f);
      EXPECT_FLOAT_EQ(dialog->Model().offset, -0.5f);
    }
    // Capture opens the plot as a new picture.
    Press(d, IDC_SURFACE_CAPTURE);
    EXPECT_EQ(opened, 1);
    d->Hide();
    return Press(d, wxID_OK);
  });
  EXPECT_EQ(PdSurfacePlot(&view.image, &view, opener), 1);
  EXPECT_EQ(drive.opened, 1);
  EXPECT_FALSE(captured.empty());
  EXPECT_EQ(BytesOf(view.image), original) << "the plot works on a copy";
  // The plot records no step, even when it is closed with OK.
  EXPECT_EQ(Client()->items.size(), 1u);
}

// Share of the pixels of `part` (a whole 24-bit picture) that the 24-bit
// `picture` holds alike at (x, y) from its top; 0 when it does not fit.
double ShareAlike(const PackedDib* picture, const PackedDib* part, int x, int y) {
  if (!picture || !part || picture->biBitCount != 24 || part->biBitCount != 24) return 0;
  const int pw = picture->biWidth, ph = picture->biHeight, w = part->biWidth, h = part->biHeight;
  // Rejects a part that reaches over an edge before any row address is computed, so the loop stays
  // within both blocks.
  if (x < 0 || y < 0 || x + w > pw || y + h > ph || w <= 0 || h <= 0) return 0;
  const uint64_t pStride = DibStride(pw, 24), stride = DibStride(w, 24);
  int64_t alike = 0;
  for (int row = 0; row < h; ++row) {
    // y counts from the top but the rows are stored bottom up, so the row is mirrored: in a
    // picture 200 high, y = 10 with row 0 is stored row 189.
    const uint8_t* a = DibBits(picture) + uint64_t(ph - 1 - (y + row)) * pStride + uint64_t(x) * 3;
    const uint8_t* b = DibBits(part) + uint64_t(h - 1 - row) * stride;
    for (int i = 0; i < w; ++i) alike += std::memcmp(a + i * 3, b + i * 3, 3) == 0;
  }
  return double(alike) / (double(w) * h);
}

// Capture opens a picture of the whole dialog as it shows: as large as its
// client area, its buttons where they stand, and the relief at the plot's
// place.
TEST_F(ViewSurfacePlotTest, CaptureOpensThePictureOfTheWholeDialog) {
  CScopeView& view = Open(Picture(40, 30));
  static Bytes captured;
  captured.clear();
  auto opener = [](const void* image) -> void* {
    captured = BytesOf(static_cast<const PackedDib*>(image));
    return nullptr;
  };
  DialogDriver drive([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CSurfaceDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(wxID_CANCEL);
    d->Show();
    d->Raise();
    cxtest::PumpEvents();
    Press(d, IDC_SURFACE_CAPTURE);
    EXPECT_FALSE(captured.empty()) << "nothing was opened";
    if (!captured.empty()) {
      // Points into the captured vector, so it must not be freed, and captured must not change
      // while shot is in use.
      const auto* shot = reinterpret_cast<const PackedDib*>(captured.data());
      const wxSize client = d->GetClientSize();
      EXPECT_EQ(shot->biWidth, client.x);
      EXPECT_EQ(shot->biHeight, client.y);
      const wxPoint corner = d->ClientToScreen(wxPoint(0, 0));
      // Subtracting the dialog's client origin from the control's, both in screen coordinates,
      // gives the place within the picture even if the control sits in a nested panel.
      auto placeOf = [&](wxWindow* w) { return w->ClientToScreen(wxPoint(0, 0)) - corner; };
      // The buttons and the colour row look in the picture as on the screen.
      for (int id : {int(wxID_OK), int(wxID_CANCEL), IDC_SURFACE_CAPTURE, IDC_SURFACE_RESET, IDC_SURFACE_LOW,
                     IDC_SURFACE_STRIP}) {
        wxWindow* w = d->FindWindow(id);
        EXPECT_NE(w, nullptr) << id;
        if (!w) continue;
        PackedDib* now = CaptureWindowToDib(w);
        const wxPoint at = placeOf(w);
        // Up to just under five percent of the pixels may differ for a control. If its capture
        // fails, ShareAlike returns 0 and the check fails without reading a null picture.
        EXPECT_GT(ShareAlike(shot, now, at.x, at.y), 0.95) << "control " << id << " at " << at.x << ", " << at.y;
        std::free(now);
      }
      // The relief as GL draws it, at the plot's place.
      PackedDib* relief = dialog->Plot()->CreateDib();
      EXPECT_NE(relief, nullptr) << "no GL context";
      const wxPoint at = placeOf(dialog->Plot());
      // Unlike the controls, the relief has to match in every pixel; equal counts divide to
      // exactly 1.0.
      EXPECT_EQ(ShareAlike(shot, relief, at.x, at.y), 1.0);
      std::free(relief);
      cxtest::SaveScreenshot(d, "process_dialog_surface_capture");
    }
    d->Hide();
    return Press(d, wxID_OK);
  });
  EXPECT_EQ(PdSurfacePlot(&view.image, &view, opener), 1);
  EXPECT_EQ(drive.opened, 1);
}

// The arrows beside scale and offset move the relief at once: one click
// on the scale's up arrow changes the drawn plot.
TEST_F(ViewSurfacePlotTest, ScaleAndOffsetArrowsRedrawThePlot) {
  CScopeView& view = Open(Picture(40, 30));
  // Returns -1 when a picture is missing or the sizes differ, so such a case fails the "greater
  // than 50" checks and does not pass as a change.
  auto differing = [](const PackedDib* a, const PackedDib* b) {
    if (!a || !b || a->biWidth != b->biWidth || a->biHeight != b->biHeight) return -1;
    const uint64_t size = DibStride(a->biWidth, 24) * uint64_t(a->biHeight);
    int n = 0;
    for (uint64_t i = 0; i < size; i += 3)
      if (std::memcmp(DibBits(a) + i, DibBits(b) + i, 3) != 0) ++n;
    return n;
  };
  DialogDriver drive([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CSurfaceDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(wxID_CANCEL);
    d->Show();
    cxtest::PumpEvents();
    auto* scaleSpin = dynamic_cast<CNumSpinCtrl*>(d->FindWindow(IDC_SURFACE_SCALE_SPIN));
    auto* offsetSpin = dynamic_cast<CNumSpinCtrl*>(d->FindWindow(IDC_SURFACE_OFFSET_SPIN));
    EXPECT_TRUE(scaleSpin && offsetSpin);
    if (!scaleSpin || !offsetSpin) return int(wxID_CANCEL);
    PackedDib* before = dialog->Plot()->CreateDib();
    EXPECT_NE(before, nullptr) << "no GL context";
    // The condition lies halfway between the start value 1.0 and the 1.1 that one click should
    // give.
    EXPECT_TRUE(cxtest::ClickSpinArrow(scaleSpin, true, [&] { return dialog->Model().scale > 1.05f; }));
    EXPECT_FLOAT_EQ(dialog->Model().scale, 1.1f);
    // The offset keeps to minus half the scale for the arrow too: 1.1 gives -0.55.
    EXPECT_FLOAT_EQ(dialog->Model().offset, -0.55f);
    cxtest::PumpEvents();
    PackedDib* after = dialog->Plot()->CreateDib();
    EXPECT_GT(differing(before, after), 50) << "the relief did not move";
    cxtest::SaveScreenshot(d, "process_dialog_surface_scale_arrow");
    // The offset arrow lowers the relief on its own.
    const float offset = dialog->Model().offset;
    // The limit is taken relative to the offset after the scale click, since that click has
    // already moved it from -0.5.
    EXPECT_TRUE(cxtest::ClickSpinArrow(offsetSpin, false, [&] { return dialog->Model().offset < offset - 0.05f; }));
    EXPECT_FLOAT_EQ(dialog->Model().scale, 1.1f);
    cxtest::PumpEvents();
    PackedDib* lowered = dialog->Plot()->CreateDib();
    // Compared with the plot after the scale click, not with the first one, so the difference
    // comes from the offset alone.
    EXPECT_GT(differing(after, lowered), 50);
    std::free(before);
    std::free(after);
    std::free(lowered);
    d->Hide();
    return Press(d, wxID_CANCEL);
  });
  // Cancel gives 0. No opener is needed, because this test does not press Capture.
  EXPECT_EQ(PdSurfacePlot(&view.image, &view, nullptr), 0);
  EXPECT_EQ(drive.opened, 1);
}

}  // namespace
