#include "app/view/ui/image_windows.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/testing.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/scope_frame.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

std::atomic<int> profileCounter{0};

PackedDib* GreyImage(int32_t w, int32_t h, uint8_t level) {
  PackedDib* dib = CreateDib(w, h, 24);
  if (dib) std::memset(DibBits(dib), level, DibStride(w, 24) * static_cast<uint64_t>(h));
  return dib;
}

// Writes a grey picture to `path` with the writer its name picks.
void WriteImage(const fs::path& path, bool astronomy) {
  PackedDib* image = GreyImage(64, 48, 0x80);
  SaveOptions options;
  SaveCoreContext ctx;
  ctx.astronomy = astronomy;
  ctx.showError = [](const char* key, const std::vector<std::string>&) { ADD_FAILURE() << key; };
  const int r = SaveImageCore(path.string(), image, &options, ctx);
  std::free(image);
  ASSERT_NE(0, r & 3) << path;
}

class ImageWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGridMode(kGridNone, nullptr);
    SetGridAppearance(kGridSolid, RGB(255, 0, 0));
    CScopeView::SetAstronomyEdition(false);
    // The answer of an earlier save prompt must not decide this test's.
    SaveAllChoice = kSaveChoiceNone;
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.appName = "Corvalux";
    s.companyName = "Testco";
    s.registryKey = "ViewDoc" + std::to_string(profileCounter++) + "\\Corvalux";
    s.profileName = "Corvalux";
    ASSERT_TRUE(main_->LoadFrame(128, s));
    main_->SetSize(1100, 760);
    main_->Show();
    PumpEvents();
    dir_ = cxtest::MakeScratchDir("viewdoc");
    // No message may wait for a hand that never comes.
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    if (boxes_)
      for (const auto& call : boxes_->Calls()) ADD_FAILURE() << "unexpected message: " << call.text;
    boxes_.reset();
    CScopeFrame::SetSaveQuestion(nullptr);
    SetImageWindowRoad({});
    SaveAllChoice = kSaveChoiceNone;
    SetGridMode(kGridNone, nullptr);
    CScopeView::SetAstronomyEdition(false);
    if (main_) {
      // Nothing asks any more: every window goes.
      main_->Destroy();
    }
    PumpEvents();
    delete app_;
    wxApp::SetInstance(test_);
  }

  CScopeFrame* Active() { return dynamic_cast<CScopeFrame*>(main_->ActiveDocument()); }

  CScopeFrame* OpenFile(const fs::path& path) {
    EXPECT_EQ(1, app_->OpenFileInFrame(path.string()));
    PumpEvents();
    CScopeFrame* f = Active();
    EXPECT_NE(nullptr, f);
    if (f) PumpUntil([&] { return f->view.image != nullptr; });
    return f;
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  fs::path dir_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

TEST_F(ImageWindowsTest, PngZvqAndFitsOpenIntoWindowsOfTheMainFrame) {
  WriteImage(dir_ / "grey.png", false);
  WriteImage(dir_ / "grey.zvq", false);
  CScopeFrame* png = OpenFile(dir_ / "grey.png");
  ASSERT_NE(nullptr, png);
  ASSERT_NE(nullptr, png->view.image);
  EXPECT_EQ(64, png->view.image->biWidth);
  EXPECT_EQ(1, png->view.hasFile);
  EXPECT_EQ((dir_ / "grey.png").string(), png->view.path);
  EXPECT_EQ("grey.png", png->GetTitle());
  EXPECT_FALSE(png->view.flags & kViewImageModified);
  EXPECT_TRUE(png->view.flags & kViewNoLayersInFile);
  EXPECT_TRUE(app_->OpenViews().Contains(&png->view));

  CScopeFrame* zvq = OpenFile(dir_ / "grey.zvq");
  ASSERT_NE(nullptr, zvq);
  EXPECT_NE(png, zvq);
  ASSERT_NE(nullptr, zvq->view.image);
  EXPECT_EQ(48, std::abs(zvq->view.image->biHeight));
  EXPECT_EQ("grey.zvq", zvq->GetTitle());

  EXPECT_EQ(2u, main_->GetNotebook()->GetPageCount());
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(main_, "viewdoc_opened").empty());
}

TEST_F(ImageWindowsTest, FitsOpensThroughTheRoadInTheAstronomyEdition) {
  // The edition comes from the application's configuration; without the
  // application object the view keeps the one set here.
  delete app_;
  app_ = nullptr;
  wxApp::SetInstance(test_);
  CScopeView::SetAstronomyEdition(true);
  WriteImage(dir_ / "grey.fits", true);
  ASSERT_EQ(1, OpenPathInNewFrame(main_, (dir_ / "grey.fits").string()));
  PumpEvents();
  CScopeFrame* fits = Active();
  ASSERT_NE(nullptr, fits);
  ASSERT_NE(nullptr, fits->view.image);
  EXPECT_EQ(64, fits->view.image->biWidth);
  EXPECT_EQ(48, std::abs(fits->view.image->biHeight));
  EXPECT_EQ("grey.fits", fits->GetTitle());
  EXPECT_EQ(1, fits->view.hasFile);
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(main_, "viewdoc_fits").empty());
}

TEST_F(ImageWindowsTest, SecondOpenOfTheSamePathReactivatesItsWindow) {
  WriteImage(dir_ / "a.png", false);
  WriteImage(dir_ / "b.png", false);
  CScopeFrame* a = OpenFile(dir_ / "a.png");
  CScopeFrame* b = OpenFile(dir_ / "b.png");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b, Active());
  EXPECT_EQ(1, app_->OpenFileInFrame((dir_ / "a.png").string()));
  PumpEvents();
  EXPECT_EQ(a, Active());
  EXPECT_EQ(2u, main_->GetNotebook()->GetPageCount());
}

TEST_F(ImageWindowsTest, MissingFileAndFailedReadLeaveNoWindow) {
  boxes_.reset();
  {
    MessageBoxTestHook hook({IDOK});
    EXPECT_EQ(0, app_->OpenFileInFrame((dir_ / "none.png").string()));
    EXPECT_EQ(1u, hook.Calls().size());
  }
  {
    const fs::path bad = dir_ / "bad.png";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("not a picture", f);
    std::fclose(f);
    MessageBoxTestHook hook({IDOK}, IDOK);
    EXPECT_EQ(1, app_->OpenFileInFrame(bad.string()));
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; });
    EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount());
  }
}

TEST_F(ImageWindowsTest, SaveAsToAnotherFormatWritesTheFileAndKeepsTheShownFilesMark) {
  WriteImage(dir_ / "shot.png", false);
  CScopeFrame* f = OpenFile(dir_ / "shot.png");
  ASSERT_NE(nullptr, f);
  // A change to the picture marks the window.
  f->view.SetImage(GreyImage(64, 48, 0x40), "Change", 5);
  EXPECT_TRUE(f->view.flags & kViewImageModified);
  EXPECT_EQ("shot.png*", f->GetTitle());
  // Save is offered for the modified file, Save As always.
  wxUpdateUIEvent canSave(CommandToWxId(ID_FILE_SAVE));
  f->view.GetEventHandler()->ProcessEvent(canSave);
  EXPECT_TRUE(canSave.GetEnabled());
  const fs::path copy = dir_ / "copy.zvq";
  wxTEST_DIALOG(
      {
        wxCommandEvent saveAs(wxEVT_MENU, CommandToWxId(ID_FILE_SAVE_AS));
        f->GetEventHandler()->ProcessEvent(saveAs);
      },
      wxExpectModal<wxFileDialog>(wxString::FromUTF8(copy.string())));
  EXPECT_TRUE(fs::exists(copy));
  // The shown file keeps its name and its mark: the copy holds the
  // changes, the shown file still does not.
  EXPECT_EQ((dir_ / "shot.png").string(), f->view.path);
  EXPECT_EQ(1, f->view.hasFile);
  EXPECT_TRUE(f->view.flags & kViewImageModified);
  EXPECT_EQ("shot.png*", f->GetTitle());
  // The copy opens as a picture of its own.
  CScopeFrame* c = OpenFile(copy);
  ASSERT_NE(nullptr, c);
  ASSERT_NE(nullptr, c->view.image);
  EXPECT_EQ(64, c->view.image->biWidth);
}

TEST_F(ImageWindowsTest, ClosingAModifiedViewAsksAndCancelKeepsItOpen) {
  WriteImage(dir_ / "edit.png", false);
  CScopeFrame* f = OpenFile(dir_ / "edit.png");
  ASSERT_NE(nullptr, f);
  f->view.SetImage(GreyImage(64, 48, 0x20), "Change", 5);
  boxes_.reset();
  {
    MessageBoxTestHook hook({IDCANCEL});
    EXPECT_FALSE(f->Close(false));
    ASSERT_EQ(1u, hook.Calls().size());
    PumpEvents();
    EXPECT_EQ(1u, main_->GetNotebook()->GetPageCount());
    EXPECT_TRUE(f->view.flags & kViewImageModified);
  }
  {
    MessageBoxTestHook hook({IDNO});
    EXPECT_TRUE(f->Close(false));
    EXPECT_EQ(1u, hook.Calls().size());
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; });
    EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount());
  }
}

TEST_F(ImageWindowsTest, ExitAsksEveryModifiedViewAndStopsAtTheFirstCancel) {
  WriteImage(dir_ / "one.png", false);
  WriteImage(dir_ / "two.png", false);
  CScopeFrame* one = OpenFile(dir_ / "one.png");
  CScopeFrame* two = OpenFile(dir_ / "two.png");
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(app_->SaveAllModified());  // nothing changed: nothing asked
  one->view.SetImage(GreyImage(64, 48, 0x10), "Change", 5);
  two->view.SetImage(GreyImage(64, 48, 0x10), "Change", 5);
  boxes_.reset();
  {
    MessageBoxTestHook hook({IDCANCEL});
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_EQ(1u, hook.Calls().size());
  }
  {
    MessageBoxTestHook hook({IDNO, IDNO});
    EXPECT_TRUE(app_->SaveAllModified());
    EXPECT_EQ(2u, hook.Calls().size());
  }
  CScopeFrame::SetSaveQuestion(nullptr);
}

TEST_F(ImageWindowsTest, DibOpensAsAnUntitledWindow) {
  PackedDib* image = GreyImage(32, 16, 0x60);
  void* view = OpenDibAsDocument(image);
  std::free(image);
  ASSERT_NE(nullptr, view);
  PumpEvents();
  CScopeFrame* f = Active();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(&f->view, view);
  EXPECT_EQ(32, f->view.image->biWidth);
  EXPECT_EQ(0, f->view.hasFile);
  EXPECT_TRUE(f->GetTitle().EndsWith("*"));
  CScopeFrame::SetSaveQuestion(nullptr);
}

TEST_F(ImageWindowsTest, GridShowsInTheViewAfterTheGridCommand) {
  WriteImage(dir_ / "grid.png", false);
  CScopeFrame* f = OpenFile(dir_ / "grid.png");
  ASSERT_NE(nullptr, f);
  f->view.SetZoom(4, 1);
  PumpEvents();
  auto redCount = [&] {
    f->view.Refresh();
    f->view.Update();
    PumpEvents();
    const wxSize size = f->view.GetClientSize();
    wxBitmap shot(size.x, size.y, 24);
    {
      wxMemoryDC mem(shot);
      wxClientDC client(&f->view);
      mem.Blit(0, 0, size.x, size.y, &client, 0, 0);
    }
    const wxImage img = shot.ConvertToImage();
    int red = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
      for (int x = 0; x < img.GetWidth(); ++x)
        if (img.GetRed(x, y) > 200 && img.GetGreen(x, y) < 60 && img.GetBlue(x, y) < 60) ++red;
    return red;
  };
  EXPECT_EQ(0, redCount());
  EXPECT_FALSE(f->view.NeedsBufferedPaint());
  wxCommandEvent autoGrid(wxEVT_MENU, ID_AUTO_GRIDS);
  f->GetEventHandler()->ProcessEvent(autoGrid);
  EXPECT_EQ(kGridAuto, CurrentGridMode());
  EXPECT_TRUE(f->view.NeedsBufferedPaint());
  EXPECT_GT(redCount(), 50);
  EXPECT_FALSE(cxtest::SaveScreenshot(f, "viewdoc_grid").empty());
}

}  // namespace
