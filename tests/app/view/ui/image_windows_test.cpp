#include "app/view/ui/image_windows.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/aui/auibook.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>
#include <wx/testing.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>

#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/resources/menus/frame_menus.h"
#include "app/controls/drag_token.h"
#include "app/controls/frame_hooks.h"
#include "app/services/image_path_check.h"
#include "app/shell/ui/drop_target.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/windows_manager_dialog.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/engine/zvq_file.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"
#include "app/view/ui/test_main_frame.h"
#include "app/view/ser_fixture.h"
#include "support/gui_support.h"
#include "support/file_dialog_expect.h"
#include "support/own_format_file.h"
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
  // The microscopy edition's view always hands over its layer block.
  const std::vector<uint8_t> noLayers = cxtest::EmptyLayerBlob();
  if (!astronomy) ctx.layerBlob = noLayers;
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
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "ViewDoc" + std::to_string(profileCounter++)));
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

  // A picture written to `path` and opened, with a rectangle drawn on a
  // layer of its own; null when the window did not come.
  CScopeFrame* OpenWithARectangle(const fs::path& path) {
    WriteImage(path, false);
    CScopeFrame* f = OpenFile(path);
    if (!f || !f->view.layers) return nullptr;
    auto rect = std::make_unique<RectShape>(kRectRectangle, POINT{8, 8});
    rect->rect = RECT{8, 8, 40, 30};
    f->view.layers->AddLayer(u"L")->AddShape(std::move(rect));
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

TEST_F(ImageWindowsTest, StatusBarShowsThePicturesValuesInsteadOfThePaneCaptions) {
  WriteImage(dir_ / "grey.png", false);
  CScopeFrame* png = nullptr;
  CMFCStatusBarMoreClick* bar = main_->StatusBar();
  {
    // Opening a document window prints no toolkit complaint.
    cxtest::StderrCapture stderrText;
    png = OpenFile(dir_ / "grey.png");
    ASSERT_NE(nullptr, png);
    ASSERT_TRUE(PumpUntil([&] { return bar->CommandToIndex(kPaneSize) >= 0; }));
    PumpEvents();
    for (const std::string& line : cxtest::ToolkitComplaints(stderrText.Text())) ADD_FAILURE() << line;
  }
  const auto pane = [&](int id) { return bar->GetPaneText(id).utf8_string(); };
  const auto text = [](const char* key) { return std::string(lirrak_string(key)); };
  EXPECT_EQ(pane(kPaneName), (dir_ / "grey.png").string());
  EXPECT_EQ(pane(kPaneSize), "64 x 48");
  const std::string zoom = pane(kPaneZoom);
  EXPECT_EQ(zoom.rfind(text("ids_zoom") + ": ", 0), 0u) << zoom;
  EXPECT_EQ(zoom.back(), '%') << zoom;
  EXPECT_EQ(pane(kPaneSelection), "") << "no selection is shown";
  const std::string resolution = pane(kPaneResolution);
  EXPECT_EQ(resolution.rfind(text("ids_corvalux_bpp") + ": 24, " + text("ids_res") + ": ", 0), 0u) << resolution;
  EXPECT_EQ(pane(kPaneRulerUnit), RulerUnit{}.name);
  // A shown selection reaches its pane on the next update pass.
  png->view.selectionRect[0] = 2;
  png->view.selectionRect[1] = 3;
  png->view.selectionRect[2] = 12;
  png->view.selectionRect[3] = 23;
  png->view.flags |= kViewSelectionShown;
  PumpEvents();
  EXPECT_EQ(pane(kPaneSelection), text("ids_corvalux_selection") + ": 2 3 10 20");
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

TEST_F(ImageWindowsTest, DroppedFitsOpensInTheAstronomyEdition) {
  // The image-file library does not know FITS; the astronomy edition opens
  // it itself, as File Open does.
  delete app_;
  app_ = nullptr;
  wxApp::SetInstance(test_);
  CScopeView::SetAstronomyEdition(true);
  main_->Destroy();
  PumpEvents();
  main_ = new CMainFrame;
  MainFrameSettings s;
  s.astronomy = true;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = "ViewDocSky" + std::to_string(profileCounter++) + "\\Corvalux";
  s.profileName = "Corvalux";
  ASSERT_TRUE(main_->LoadFrame(129, s));
  main_->Show();
  PumpEvents();
  WriteImage(dir_ / "m31.fits", true);
  BindWindowMessage(main_, WM_OPEN_IMAGE_PATH, [&](uintptr_t wp, intptr_t) {
    char* path = reinterpret_cast<char*>(wp);
    const int opened = OpenPathInNewFrame(main_, path);
    std::free(path);
    return intptr_t(opened);
  });
  auto* target = dynamic_cast<COleDropTargetEx*>(main_->GetDropTarget());
  ASSERT_NE(nullptr, target);
  EXPECT_TRUE(target->DropFiles({(dir_ / "notes.txt").string(), (dir_ / "m31.fits").string()}));
  PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 1 && Active() && Active()->view.image; });
  CScopeFrame* fits = Active();
  ASSERT_NE(nullptr, fits);
  ASSERT_NE(nullptr, fits->view.image);
  EXPECT_EQ(64, fits->view.image->biWidth);
  EXPECT_EQ("m31.fits", fits->GetTitle());
}

// The SER position pane belongs to SER windows: another picture's tab
// empties it, and coming back to the SER tab shows its position again.
TEST_F(ImageWindowsTest, SerPositionPaneFollowsTheActiveTab) {
  delete app_;
  app_ = nullptr;
  wxApp::SetInstance(test_);
  CScopeView::SetAstronomyEdition(true);
  main_->Destroy();
  PumpEvents();
  main_ = new CMainFrame;
  MainFrameSettings s;
  s.astronomy = true;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = "ViewDocSer" + std::to_string(profileCounter++) + "\\Corvalux";
  s.profileName = "Corvalux";
  ASSERT_TRUE(main_->LoadFrame(129, s));
  main_->SetSize(1100, 760);
  main_->Show();
  PumpEvents();
  CMFCStatusBarMoreClick* bar = main_->StatusBar();
  cxtest::WriteFile(dir_ / "planet.ser", cxtest::GreySerBytes(49));
  WriteImage(dir_ / "grey.fits", true);
  ASSERT_EQ(1, OpenPathInNewFrame(main_, (dir_ / "planet.ser").string()));
  PumpEvents();
  CScopeFrame* ser = Active();
  ASSERT_NE(nullptr, ser);
  ASSERT_EQ(ser->kind, kViewSer);
  ASSERT_TRUE(PumpUntil([&] { return bar->CommandToIndex(kPaneSerFrame) >= 0; }));
  const auto pane = [&] {
    PumpEvents();
    return bar->GetPaneText(kPaneSerFrame).utf8_string();
  };
  EXPECT_EQ(pane(), "1 / 49");
  ser->StepSerFrame(~int32_t{6}, true);
  EXPECT_EQ(pane(), "7 / 49");

  ASSERT_EQ(1, OpenPathInNewFrame(main_, (dir_ / "grey.fits").string()));
  PumpEvents();
  CScopeFrame* fits = Active();
  ASSERT_NE(nullptr, fits);
  ASSERT_NE(ser, fits);
  EXPECT_EQ(pane(), "") << "a picture that is no SER file has no position";
  wxAuiNotebook* book = main_->GetNotebook();
  book->SetSelection(size_t(book->GetPageIndex(ser)));
  ASSERT_TRUE(PumpUntil([&] { return Active() == ser; }));
  EXPECT_EQ(pane(), "7 / 49");
  book->SetSelection(size_t(book->GetPageIndex(fits)));
  ASSERT_TRUE(PumpUntil([&] { return Active() == fits; }));
  EXPECT_EQ(pane(), "");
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

// A pipe, a folder, an empty file and an own-format file of the JPEG kind
// without a picture: each open tells the user, naming the file, and leaves
// no window. Nothing waits for the pipe: a reader opening it would block
// the program until a writer came, so the guard below plays the writer once
// it sees a reader waiting, and the test fails.
TEST_F(ImageWindowsTest, NamedPipeFolderEmptyFileAndEmptyJpegZvqAreReportedByName) {
  const fs::path pipe = dir_ / "pipe.png", folder = dir_ / "folder.png", empty = dir_ / "empty.png",
                 zvq = dir_ / "empty.zvq";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  fs::create_directories(folder);
  std::ofstream(empty, std::ios::binary).flush();
  {
    std::ofstream out(zvq, std::ios::binary);
    out.write("pjpjpjpjpj\0\0\0\0", 14);  // the JPEG kind's signature, a payload of 0 bytes
  }
  std::atomic<bool> done{false}, blocked{false};
  std::thread guard([&] {
    while (!done) {
      const int w = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) {  // someone is reading the pipe
        blocked = true;
        ::close(w);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  boxes_.reset();
  for (const fs::path& path : {pipe, folder, empty, zvq}) {
    MessageBoxTestHook hook({}, IDOK);
    app_->OpenFileInFrame(path.string());
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0 && !hook.Calls().empty(); });
    PumpEvents();
    ASSERT_EQ(1u, hook.Calls().size()) << path;
    EXPECT_NE(hook.Calls()[0].text.find(path.string()), std::string::npos) << hook.Calls()[0].text;
    EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount()) << path;
  }
  done = true;
  guard.join();
  EXPECT_FALSE(blocked) << "a reader opened the pipe";
}

TEST(ImagePathCheck, OnlyRegularFilesWithinTheCapReachAReader) {
  const fs::path dir = cxtest::MakeScratchDir("imagepath");
  const fs::path file = dir / "a.png", pipe = dir / "p.png", huge = dir / "huge.png", ser = dir / "long.ser";
  std::ofstream(file) << "x";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  // Sparse: no disk is used for the size.
  for (const fs::path& p : {huge, ser}) {
    std::ofstream(p).flush();
    fs::resize_file(p, kMaxImageFileBytes + 1);
  }
  fs::create_symlink(file, dir / "link.png");
  fs::create_symlink(pipe, dir / "pipelink.png");
  struct Case {
    fs::path path;
    bool astronomy;
    ImagePathProblem problem;
  } cases[] = {
      {file, false, ImagePathProblem::kNone},
      {dir / "link.png", false, ImagePathProblem::kNone},
      {dir / "none.png", false, ImagePathProblem::kMissing},
      {"", false, ImagePathProblem::kMissing},
      {pipe, false, ImagePathProblem::kNotRegularFile},
      {dir / "pipelink.png", false, ImagePathProblem::kNotRegularFile},
      {dir, false, ImagePathProblem::kNotRegularFile},
      {"/dev/null", false, ImagePathProblem::kNotRegularFile},
      {huge, false, ImagePathProblem::kTooLarge},
      {ser, false, ImagePathProblem::kTooLarge},
      {ser, true, ImagePathProblem::kNone},  // a video is read a frame at a time
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.problem, CheckImagePath(c.path.string(), c.astronomy)) << c.path;
    const std::string key = ImagePathProblemKey(c.problem);
    if (c.problem == ImagePathProblem::kNotRegularFile || c.problem == ImagePathProblem::kTooLarge) {
      EXPECT_NE(key, lirrak_string(key.c_str())) << "a text for " << key;
    }
  }
  // The reader is never reached: the open fails with the reason's key.
  OpenedImage opened;
  OpenImageForView(pipe.string(), false, &opened);
  EXPECT_EQ(0, opened.result);
  EXPECT_EQ("ids_corvalux_notregularfile", opened.errorKey);
  std::error_code ec;
  fs::remove_all(dir, ec);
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
      cxtest::ExpectFileDialog(wxString::FromUTF8(copy.string())));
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

// Save As of a shown file proposes its name in the file's own folder:
// taking the proposal writes there, whatever folder the program was started
// from, and no second copy lands in that one.
TEST_F(ImageWindowsTest, SaveAsProposesTheNameInTheShownFilesFolder) {
  const fs::path started = dir_ / "started";
  fs::create_directories(started);
  // A rectangle drawn: the proposal is the own format, a file not there yet.
  CScopeFrame* f = OpenWithARectangle(dir_ / "shot.png");
  ASSERT_NE(nullptr, f);
  const cxtest::WorkingFolderScope workingFolder(started);
  wxString folder, name;
  wxTEST_DIALOG(
      {
        wxCommandEvent saveAs(wxEVT_MENU, CommandToWxId(ID_FILE_SAVE_AS));
        f->GetEventHandler()->ProcessEvent(saveAs);
      },
      cxtest::AcceptFileDialogProposal(&folder, &name));
  EXPECT_EQ("shot.zvq", name);
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(fs::path(folder.utf8_string()), dir_, ec)) << folder;
  EXPECT_TRUE(fs::exists(dir_ / "shot.zvq"));
  EXPECT_TRUE(fs::is_empty(started)) << "a second copy in the working folder";
}

// Save As of the own format into a folder that takes no file (a path below
// a regular file: no write bit stops root) tells why, as the library's
// formats do, and writes nothing.
TEST_F(ImageWindowsTest, OwnFormatSaveAsThatCannotWriteTellsWhy) {
  WriteImage(dir_ / "shot.png", false);
  CScopeFrame* f = OpenFile(dir_ / "shot.png");
  ASSERT_NE(nullptr, f);
  cxtest::WriteFile(dir_ / "notes.txt", "not a folder");
  const fs::path target = dir_ / "notes.txt" / "copy.zvq";
  boxes_.reset();
  MessageBoxTestHook boxes({}, IDOK);
  wxTEST_DIALOG(
      {
        wxCommandEvent saveAs(wxEVT_MENU, CommandToWxId(ID_FILE_SAVE_AS));
        f->GetEventHandler()->ProcessEvent(saveAs);
      },
      cxtest::ExpectFileDialog(wxString::FromUTF8(target.string())));
  ASSERT_EQ(1u, boxes.Calls().size());
  const std::string told = boxes.Calls()[0].text;
  EXPECT_NE(std::string::npos, told.find(target.string())) << told;
  EXPECT_NE(std::string::npos, told.find(std::strerror(ENOTDIR))) << told;
  EXPECT_EQ("not a folder", cxtest::ReadFile(dir_ / "notes.txt"));
  EXPECT_EQ("shot.png", f->GetTitle());
}

// An own-format file whose layer block was damaged after it was saved: the
// picture opens, the user is told why the measurements are missing (a
// damaged block, or one of no known version), and Save after a change
// offers Save As instead of writing the picture without them over the file.
TEST_F(ImageWindowsTest, DamagedLayersAreToldAndTheirFileIsNotSavedOver) {
  std::vector<std::string> told;
  SetLayerMessageHook([&](const char* key, LayerMessageKind) {
    told.push_back(key);
    return true;
  });
  struct HookReset {
    ~HookReset() { SetLayerMessageHook(nullptr); }
  } hookReset;
  CScopeFrame* f = OpenWithARectangle(dir_ / "cells.png");
  ASSERT_NE(nullptr, f);
  // The picture with its rectangle in the own format, the layer block at
  // the end as the plain kind stores it.
  std::vector<uint8_t> blob;
  ASSERT_TRUE(WriteLayerBlob(*f->view.layers, blob, 0, 0));
  const fs::path zvq = dir_ / "cells.zvq";
  ASSERT_EQ(1, WriteZvqFile(blob, f->view.image, zvq, {kZvqPlain, 75}));
  const std::string saved = cxtest::ReadFile(zvq);
  ASSERT_GT(saved.size(), 100u);
  // The block starts where the bitmap ends (the header's file size).
  const size_t block = size_t(uint8_t(saved[2])) | size_t(uint8_t(saved[3])) << 8 |
                       size_t(uint8_t(saved[4])) << 16 | size_t(uint8_t(saved[5])) << 24;
  ASSERT_LT(block + 56, saved.size());
  constexpr size_t kWholeBlock = std::string::npos;
  struct Case {
    const char* what;
    size_t at;  // first of the four bytes changed, from the block's start; kWholeBlock: the block cut off
    const char* message;
  } cases[] = {
      {"four bytes inside the layers", saved.size() - block - 12, "ids_layerdll_errordata"},
      {"the version signature", 2, "ids_layerdll_errorfile"},
      {"the whole block cut off", kWholeBlock, "ids_layerdll_errordata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = saved;
    if (c.at == kWholeBlock) {
      damaged.resize(block);  // the file ends where the picture ends
    } else {
      for (size_t i = 0; i < 4; ++i) damaged[block + c.at + i] ^= 0x5A;
    }
    cxtest::WriteFile(zvq, damaged);
    told.clear();
    CScopeFrame* g = OpenFile(zvq);
    ASSERT_NE(nullptr, g);
    ASSERT_NE(nullptr, g->view.image) << "the picture opens";
    EXPECT_EQ(std::vector<std::string>{c.message}, told);
    EXPECT_EQ(0, g->view.layers ? g->view.layers->GetShapeCount() : 0);
    // A change, then Save: Save As comes up; cancelled, nothing is written.
    g->view.SetImage(GreyImage(64, 48, 0x30), "Flip", 5);
    wxTEST_DIALOG(
        {
          wxCommandEvent save(wxEVT_MENU, CommandToWxId(ID_FILE_SAVE));
          g->GetEventHandler()->ProcessEvent(save);
        },
        cxtest::ExpectFileDialog(wxString(), wxID_CANCEL));
    EXPECT_TRUE(damaged == cxtest::ReadFile(zvq)) << "the file with the layers was written over";
    EXPECT_TRUE(g->view.flags & kViewImageModified);
    CScopeFrame::SetSaveQuestion([](CScopeView&) { return true; });
    g->Close(true);
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
  }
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

// ------------------------------------------------------------ main window drops

// The bytes of a BMP file of a small grey picture.
std::vector<uint8_t> BmpFileBytes(int32_t w, int32_t h, uint8_t level) {
  PackedDib* dib = GreyImage(w, h, level);
  const uint64_t size = DibBlockSize(dib);
  std::vector<uint8_t> file(sizeof(BITMAPFILEHEADER) + size);
  BITMAPFILEHEADER fh{0x4D42, uint32_t(file.size()), 0, 0, uint32_t(sizeof(BITMAPFILEHEADER) + DibPixelOffset(dib))};
  std::memcpy(file.data(), &fh, sizeof fh);
  std::memcpy(file.data() + sizeof fh, dib, size);
  std::free(dib);
  return file;
}

TEST_F(ImageWindowsTest, DroppedFilesOpenImagesAndAskForThePlaybackOfVideos) {
  WriteImage(dir_ / "shot.jpg", false);
  // The application serves the open requests the drop posts (it binds them
  // when it makes its main frame; this frame is the test's own).
  BindWindowMessage(main_, WM_OPEN_IMAGE_PATH, [&](uintptr_t wp, intptr_t) {
    char* path = reinterpret_cast<char*>(wp);
    const int opened = app_->OpenFileInFrame(path);
    std::free(path);
    return intptr_t(opened);
  });
  std::vector<std::string> videos;
  BindWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, [&](uintptr_t wp, intptr_t lp) {
    auto* path = reinterpret_cast<char16_t*>(wp);
    videos.push_back(Utf8FromWide(path));
    EXPECT_EQ(0, lp);  // a file, not a URL
    FreeWideText(path);
    return intptr_t(0);
  });
  auto* target = dynamic_cast<COleDropTargetEx*>(main_->GetDropTarget());
  ASSERT_NE(nullptr, target);
  ASSERT_NE(nullptr, dynamic_cast<COleDropTargetEx*>(main_->GetStatusBar()->GetDropTarget()));
  EXPECT_EQ(wxDragCopy, target->OnDragOver(10, 10, wxDragMove));

  const std::vector<std::string> drop = {(dir_ / "notes.txt").string(), (dir_ / "shot.jpg").string(),
                                         (dir_ / "clip.avi").string()};
  EXPECT_TRUE(target->DropFiles(drop));
  PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 1 && !videos.empty(); });
  ASSERT_EQ(1u, main_->GetNotebook()->GetPageCount());
  CScopeFrame* shot = Active();
  ASSERT_NE(nullptr, shot);
  EXPECT_EQ("shot.jpg", shot->GetTitle());
  ASSERT_EQ(1u, videos.size());
  EXPECT_EQ((dir_ / "clip.avi").string(), videos[0]);

  // Nothing that qualifies: nothing is posted.
  EXPECT_FALSE(target->DropFiles({(dir_ / "notes.txt").string()}));
  // A modal dialog of the frame refuses the drag.
  main_->Enable(false);
  EXPECT_EQ(wxDragNone, target->OnDragOver(10, 10, wxDragCopy));
  main_->Enable(true);
}

// Runs the second X client that drags `files` to the screen point; its exit
// status once it ended (-1 when it could not start or overstayed), while
// this process serves its windows.
int DragFromAnotherClient(const wxPoint& at, const std::vector<std::string>& files) {
  const char* binary = std::getenv("CX_BINARY_DIR");
  const std::string helper = (fs::path(binary ? binary : ".") / "bin" / "xdnd_drag").string();
  std::vector<std::string> args = {helper, std::to_string(at.x), std::to_string(at.y)};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  bool ended = false;
  PumpUntil([&] { return ended = waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ImageWindowsTest, FilesDraggedFromAnotherProgramOpenImagesAndAskForThePlaybackOfVideos) {
  WriteImage(dir_ / "shot.jpg", false);
  cxtest::WriteFile(dir_ / "notes.txt", "not a picture\n");
  cxtest::WriteFile(dir_ / "clip.avi", "RIFF");
  BindWindowMessage(main_, WM_OPEN_IMAGE_PATH, [&](uintptr_t wp, intptr_t) {
    char* path = reinterpret_cast<char*>(wp);
    const int opened = app_->OpenFileInFrame(path);
    std::free(path);
    return intptr_t(opened);
  });
  std::vector<std::string> videos;
  BindWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, [&](uintptr_t wp, intptr_t) {
    auto* path = reinterpret_cast<char16_t*>(wp);
    videos.push_back(Utf8FromWide(path));
    FreeWideText(path);
    return intptr_t(0);
  });
  main_->Show();
  main_->Raise();
  PumpEvents();
  wxWindow* area = main_->GetNotebook();
  ASSERT_NE(nullptr, area);
  const wxPoint at = area->ClientToScreen(wxPoint(area->GetClientSize().x / 2, area->GetClientSize().y / 2));
  // A name with a blank and a non-ASCII letter comes through the URI list.
  fs::copy_file(dir_ / "shot.jpg", dir_ / "slide é 2.jpg");
  const int result = DragFromAnotherClient(
      at, {(dir_ / "notes.txt").string(), (dir_ / "slide é 2.jpg").string(), (dir_ / "clip.avi").string()});
  ASSERT_EQ(0, result) << "the drag of the other program did not end in a drop";
  PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 1 && !videos.empty(); });
  ASSERT_EQ(1u, main_->GetNotebook()->GetPageCount()) << "the picture opens, the text file does not";
  CScopeFrame* shot = Active();
  ASSERT_NE(nullptr, shot);
  EXPECT_EQ(wxString::FromUTF8("slide é 2.jpg"), shot->GetTitle());
  ASSERT_EQ(1u, videos.size());
  EXPECT_EQ((dir_ / "clip.avi").string(), videos[0]);

  // Only a text file: the drop ends, the window tells the other program it
  // took nothing, and nothing opens.
  videos.clear();
  EXPECT_EQ(2, DragFromAnotherClient(at, {(dir_ / "notes.txt").string()}));
  PumpEvents();
  EXPECT_EQ(1u, main_->GetNotebook()->GetPageCount());
  EXPECT_TRUE(videos.empty());
}

TEST_F(ImageWindowsTest, DroppedPictureOpensAsANewUntitledWindow) {
  auto* target = dynamic_cast<COleDropTargetEx*>(main_->GetDropTarget());
  ASSERT_NE(nullptr, target);
  const std::vector<uint8_t> bmp = BmpFileBytes(33, 21, 0x55);
  EXPECT_TRUE(target->DropBmpFile(bmp.data(), bmp.size()));
  PumpEvents();
  CScopeFrame* f = Active();
  ASSERT_NE(nullptr, f);
  ASSERT_NE(nullptr, f->view.image);
  EXPECT_EQ(33, f->view.image->biWidth);
  EXPECT_EQ(0, f->view.hasFile);

  wxImage picture(7, 5);
  picture.SetRGB(wxRect(0, 0, 7, 5), 10, 20, 30);
  EXPECT_TRUE(target->DropImage(picture));
  PumpEvents();
  ASSERT_EQ(2u, main_->GetNotebook()->GetPageCount());
  f = Active();
  ASSERT_TRUE(f && f->view.image);
  EXPECT_EQ(7, f->view.image->biWidth);
  const uint8_t* px = DibBits(f->view.image);
  EXPECT_EQ(30, px[0]);  // blue first
  EXPECT_EQ(10, px[2]);

  // Damaged data opens nothing.
  std::vector<uint8_t> broken = bmp;
  broken.resize(60);
  EXPECT_FALSE(target->DropBmpFile(broken.data(), broken.size()));
  EXPECT_FALSE(target->DropBmpFile(nullptr, 0));
  PumpEvents();
  EXPECT_EQ(2u, main_->GetNotebook()->GetPageCount());
}

TEST_F(ImageWindowsTest, LiveWindowDraggedOntoTheMainWindowCapturesAStillOnce) {
  auto* target = dynamic_cast<COleDropTargetEx*>(main_->GetDropTarget());
  ASSERT_NE(nullptr, target);
  auto* live = new wxFrame(main_, wxID_ANY, "live");
  int captures = 0;
  live->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++captures; }, CommandToWxId(ID_CAPTURE_IMAGE));
  auto data = [](uint64_t token) {
    std::vector<uint8_t> d(12, 0);
    std::memcpy(d.data(), &token, sizeof token);
    return d;
  };
  const uint64_t token = IssueDragToken(GetWindowHandle(live));
  ASSERT_NE(0u, token);
  const auto good = data(token);
  EXPECT_FALSE(target->DropLiveWindow(good.data(), good.size()));  // nothing was moved or copied
  PumpEvents();
  EXPECT_EQ(1, captures);
  // A token is good for one drop.
  EXPECT_FALSE(target->DropLiveWindow(good.data(), good.size()));
  // The window's handle itself is not a token: another program could guess it.
  const auto forged = data(GetWindowHandle(live));
  EXPECT_FALSE(target->DropLiveWindow(forged.data(), forged.size()));
  // Short data is refused.
  const uint64_t second = IssueDragToken(GetWindowHandle(live));
  EXPECT_FALSE(target->DropLiveWindow(data(second).data(), 11));
  PumpEvents();
  EXPECT_EQ(1, captures);
  // A token of a window that has gone does nothing.
  live->Destroy();
  PumpEvents();
  const auto stale = data(second);
  EXPECT_FALSE(target->DropLiveWindow(stale.data(), stale.size()));
  PumpEvents();
  EXPECT_EQ(1, captures);
}

TEST_F(ImageWindowsTest, WindowManagerListsActivatesAndClosesDocumentWindows) {
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    WriteImage(dir_ / name, false);
    ASSERT_NE(nullptr, OpenFile(dir_ / name));
  }
  CMFCWindowsManagerDialogEx dialog(main_);
  ASSERT_EQ(3u, dialog.Windows().size());
  EXPECT_EQ("a.png", dialog.List()->GetString(0));
  // The active window starts selected.
  wxArrayInt rows;
  ASSERT_EQ(1, dialog.List()->GetSelections(rows));
  EXPECT_EQ(2, rows[0]);
  EXPECT_TRUE(dialog.FindWindow(CMFCWindowsManagerDialogEx::kActivate)->IsEnabled());
  EXPECT_FALSE(dialog.FindWindow(CMFCWindowsManagerDialogEx::kCascade)->IsEnabled());

  // Two selected: close them; the list keeps the third.
  dialog.List()->DeselectAll();
  dialog.List()->SetSelection(0);
  dialog.List()->SetSelection(1);
  wxCommandEvent select(wxEVT_LISTBOX, dialog.List()->GetId());
  dialog.List()->GetEventHandler()->ProcessEvent(select);
  EXPECT_FALSE(dialog.FindWindow(CMFCWindowsManagerDialogEx::kActivate)->IsEnabled());
  EXPECT_TRUE(dialog.FindWindow(CMFCWindowsManagerDialogEx::kTileVertically)->IsEnabled());
  wxCommandEvent close(wxEVT_BUTTON, CMFCWindowsManagerDialogEx::kClose);
  dialog.ProcessWindowEvent(close);
  PumpUntil([&] { return dialog.Windows().size() == 1; });
  ASSERT_EQ(1u, dialog.Windows().size());
  EXPECT_EQ("c.png", dialog.List()->GetString(0));
  EXPECT_EQ(1u, main_->GetNotebook()->GetPageCount());
}

// Answers the one save prompt of Close All as its button would.
class AnswerSavePrompt : public wxExpectModalBase<CPromptSaveDlg, AnswerSavePrompt> {
 public:
  explicit AnswerSavePrompt(int32_t choice) : choice_(choice) {}

 protected:
  int OnInvoked(CPromptSaveDlg*) const override {
    SaveAllChoice = choice_;
    return wxID_OK;
  }

 private:
  int32_t choice_;
};

// Three modified images closed at once: one prompt for the lot (asked
// again while two or more are left), the last one asks for itself.
TEST_F(ImageWindowsTest, CloseAllAsksOnceForSeveralModifiedImages) {
  const std::vector<std::string> names = {"one.png", "two.png", "three.png"};
  const auto openModified = [&] {
    for (const std::string& name : names) {
      WriteImage(dir_ / name, false);
      CScopeFrame* f = OpenFile(dir_ / name);
      ASSERT_NE(nullptr, f);
      f->view.SetImage(GreyImage(64, 48, 0x20), "Change", 5);
    }
    ASSERT_EQ(3u, main_->GetNotebook()->GetPageCount());
  };
  const auto fileBytes = [&] {
    std::vector<std::string> bytes;
    for (const std::string& name : names) bytes.push_back(cxtest::ReadFile(dir_ / name));
    return bytes;
  };
  const auto closeAll = [&] {
    wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_CLOSE_ALL));
    main_->GetEventHandler()->ProcessEvent(command);
    PumpEvents();
  };
  boxes_.reset();

  // Cancel: nothing closes, nothing is saved, no window asks for itself.
  openModified();
  std::vector<std::string> before = fileBytes();
  {
    MessageBoxTestHook own;
    wxTEST_DIALOG(closeAll(), AnswerSavePrompt(kSaveChoiceCancel));
    EXPECT_TRUE(own.Calls().empty());
  }
  EXPECT_EQ(3u, main_->GetNotebook()->GetPageCount());
  EXPECT_EQ(before, fileBytes());
  EXPECT_EQ(kSaveChoiceNone, SaveAllChoice);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(i))->view.flags & kViewImageModified);

  // Yes: each of the first two is saved with the prompt's answer; the last
  // one asks its own question (Yes) and is saved too.
  {
    MessageBoxTestHook own({IDYES});
    wxTEST_DIALOG(closeAll(), AnswerSavePrompt(kSaveChoiceYes), AnswerSavePrompt(kSaveChoiceYes));
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; });
    EXPECT_EQ(1u, own.Calls().size());
  }
  EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount());
  const std::vector<std::string> saved = fileBytes();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_NE(before[i], saved[i]) << names[i];
  EXPECT_EQ(kSaveChoiceNone, SaveAllChoice);

  // No: every one closes and no file changes; the last one's own question
  // is asked, not answered by the prompt's earlier No.
  openModified();
  before = fileBytes();
  {
    MessageBoxTestHook own({IDNO});
    wxTEST_DIALOG(closeAll(), AnswerSavePrompt(kSaveChoiceNo), AnswerSavePrompt(kSaveChoiceNo));
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; });
    EXPECT_EQ(1u, own.Calls().size());
  }
  EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount());
  EXPECT_EQ(before, fileBytes());
}

// No to All and Yes to All settle every window with the one answer.
TEST_F(ImageWindowsTest, CloseAllToAllAnswersNeedNoFurtherQuestion) {
  const struct {
    int32_t choice;
    bool saves;
  } cases[] = {{kSaveChoiceNoToAll, false}, {kSaveChoiceYesToAll, true}};
  boxes_.reset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    std::vector<std::string> before;
    const std::string a = std::to_string(c.choice) + "a.png", b = std::to_string(c.choice) + "b.png";
    for (const std::string& name : {a, b}) {
      WriteImage(dir_ / name, false);
      before.push_back(cxtest::ReadFile(dir_ / name));
      CScopeFrame* f = OpenFile(dir_ / name);
      ASSERT_NE(nullptr, f);
      f->view.SetImage(GreyImage(64, 48, 0x30), "Change", 5);
    }
    MessageBoxTestHook own;
    wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_CLOSE_ALL));
    wxTEST_DIALOG(main_->GetEventHandler()->ProcessEvent(command), AnswerSavePrompt(c.choice));
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; });
    EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount());
    EXPECT_TRUE(own.Calls().empty());
    EXPECT_EQ(c.saves, before[0] != cxtest::ReadFile(dir_ / a));
    EXPECT_EQ(c.saves, before[1] != cxtest::ReadFile(dir_ / b));
  }
}

// Close All But This, given on an image tab or on a live one, closes the
// other windows as Close All does: one question for all the modified
// pictures, whose Cancel keeps every one of them open; the tab it was given
// on stays, unasked, and the answer is forgotten afterwards.
TEST_F(ImageWindowsTest, CloseAllButThisAsksOnceForTheOtherModifiedPictures) {
  const struct {
    const char* what;
    bool live;
    int32_t choice;
    bool closes;
    bool saves;
  } cases[] = {
      {"image tab, Cancel", false, kSaveChoiceCancel, false, false},
      {"image tab, No to All", false, kSaveChoiceNoToAll, true, false},
      {"image tab, Yes to All", false, kSaveChoiceYesToAll, true, true},
      {"live tab, Cancel", true, kSaveChoiceCancel, false, false},
      {"live tab, Yes to All", true, kSaveChoiceYesToAll, true, true},
  };
  boxes_.reset();
  const auto pages = [&] { return main_->GetNotebook()->GetPageCount(); };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three modified pictures beside the tab the command is given on.
    std::vector<fs::path> files;
    std::vector<std::string> before;
    for (int i = 0; i < 4; ++i) {
      files.push_back(dir_ / ("r" + std::to_string(round) + "_" + std::to_string(i) + ".png"));
      WriteImage(files.back(), false);
      before.push_back(cxtest::ReadFile(files.back()));
    }
    ++round;
    for (size_t i = 0; i < 3; ++i) {
      CScopeFrame* f = OpenFile(files[i]);
      ASSERT_NE(nullptr, f);
      f->view.SetImage(GreyImage(64, 48, 0x20), "Change", 5);
    }
    CScopeFrame* keep = nullptr;
    if (c.live) {
      keep = static_cast<CScopeFrame*>(main_->CreateChildFrame(
          [](CMainFrame* parent) -> MdiDocumentFrame* {
            auto* f = new CVideoFrame;
            if (!f->Create(parent, "Video")) {
              delete f;
              return nullptr;
            }
            return f;
          },
          128));
      PumpEvents();
    } else {
      // A modified picture itself: it is not asked and not saved.
      keep = OpenFile(files[3]);
      if (keep) keep->view.SetImage(GreyImage(64, 48, 0x20), "Change", 5);
    }
    ASSERT_NE(nullptr, keep);
    ASSERT_EQ(4u, pages());
    {
      MessageBoxTestHook own;
      wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_CLOSE_ALL_BUT_THIS));
      wxTEST_DIALOG(keep->GetEventHandler()->ProcessEvent(command), AnswerSavePrompt(c.choice));
      if (c.closes) PumpUntil([&] { return pages() == 1; });
      PumpEvents();
      EXPECT_TRUE(own.Calls().empty()) << "a window asked for itself: " << own.Calls()[0].text;
    }
    EXPECT_EQ(c.closes ? 1u : 4u, pages());
    EXPECT_NE(wxNOT_FOUND, main_->GetNotebook()->GetPageIndex(keep));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c.saves, before[i] != cxtest::ReadFile(files[i])) << files[i];
    EXPECT_EQ(before[3], cxtest::ReadFile(files[3]));
    if (!c.live) {
      EXPECT_TRUE(keep->view.flags & kViewImageModified);
    }
    EXPECT_EQ(kSaveChoiceNone, SaveAllChoice);

    // Every window goes, unsaved and unasked, before the next case.
    SaveAllChoice = kSaveChoiceNoToAll;
    while (pages() > 0) {
      const size_t n = pages();
      main_->GetNotebook()->GetPage(n - 1)->Close(true);
      PumpUntil([&] { return pages() < n; });
      ASSERT_LT(pages(), n);
    }
    SaveAllChoice = kSaveChoiceNone;
  }
}

// Whatever format a picture was last saved in, the next File > Save As
// starts in that file's folder with its name, in either edition: a snapped
// picture saved as FITS in the astronomy edition, and as the image-file
// library's formats or the own one. The program runs in another folder.
TEST_F(ImageWindowsTest, NextSaveAsStartsAtTheFileLastSaved) {
  const fs::path started = dir_ / "started";
  const fs::path saved = dir_ / "saved";
  fs::create_directories(started);
  fs::create_directories(saved);
  const cxtest::WorkingFolderScope workingFolder(started);
  const struct {
    const char* name;
    bool astronomy;
  } cases[] = {{"cells.zvq", false}, {"cells.tif", false}, {"cells.jpg", false},
               {"m42.fits", true},   {"m42.tif", true},    {"m42.jpg", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.astronomy && app_) {
      // The edition comes from the application's configuration; without
      // the application object the view keeps the one set here.
      delete app_;
      app_ = nullptr;
      wxApp::SetInstance(test_);
    }
    CScopeView::SetAstronomyEdition(c.astronomy);
    // A snap: an untitled picture in a window of its own.
    PackedDib* image = GreyImage(64, 48, 0x50);
    void* view = OpenDibAsDocument(image);
    std::free(image);
    PumpEvents();
    CScopeFrame* f = Active();
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(&f->view, view);
    ASSERT_EQ(0, f->view.hasFile);
    ASSERT_EQ(c.astronomy, CScopeView::IsAstronomyEdition());
    const auto saveAs = [&] {
      wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_FILE_SAVE_AS));
      f->GetEventHandler()->ProcessEvent(command);
    };
    const fs::path target = saved / c.name;
    wxTEST_DIALOG(saveAs(), cxtest::ExpectFileDialog(wxString::FromUTF8(target.string())));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(c.name, f->GetTitle().utf8_string());
    wxString folder, name;
    wxTEST_DIALOG(saveAs(), cxtest::AcceptFileDialogProposal(&folder, &name, wxID_CANCEL));
    EXPECT_EQ(c.name, name.utf8_string());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(fs::path(folder.utf8_string()), saved, ec)) << folder;
    f->Close(true);
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; });
  }
  EXPECT_TRUE(fs::is_empty(started));
}

// The colour composite shows in one window that cannot close while the
// dialog uses it; a later composite replaces that window's picture; New
// closes it.
TEST_F(ImageWindowsTest, ColourCompositeKeepsItsOneWindowLockedUntilReleased) {
  PackedDib* first = GreyImage(40, 30, 0x40);
  PackedDib* second = GreyImage(50, 20, 0x90);
  ColourCompositeRecord record;
  const auto notify = [&](intptr_t action) {
    return SendWindowMessage(main_, WM_COLORCOMPOSITE_NOTIFY, reinterpret_cast<uintptr_t>(&record), action);
  };
  // Nothing to show yet.
  EXPECT_EQ(-1, notify(0));
  EXPECT_EQ(0u, main_->GetNotebook()->GetPageCount());

  record.composite = first;
  EXPECT_EQ(0, notify(0));
  PumpEvents();
  ASSERT_EQ(1u, main_->GetNotebook()->GetPageCount());
  CScopeFrame* shown = Active();
  ASSERT_NE(nullptr, shown);
  EXPECT_EQ(&shown->view, record.window);
  ASSERT_NE(nullptr, shown->view.image);
  EXPECT_NE(static_cast<const void*>(shown->view.image), static_cast<const void*>(first));  // a copy
  EXPECT_EQ(40, shown->view.image->biWidth);

  // The next composite goes into the same window.
  record.composite = second;
  EXPECT_EQ(0, notify(0));
  PumpEvents();
  EXPECT_EQ(1u, main_->GetNotebook()->GetPageCount());
  EXPECT_EQ(50, shown->view.image->biWidth);

  // Locked: closing it is refused with the lock message.
  boxes_.reset();
  {
    MessageBoxTestHook hook({}, IDOK);
    EXPECT_FALSE(shown->Close(false));
    EXPECT_EQ(1u, hook.Calls().size());
  }
  // Released (New in the dialog): the window closes without a question and
  // is forgotten, so the next change opens another.
  {
    MessageBoxTestHook hook;
    notify(1);
    EXPECT_TRUE(PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; }));
    EXPECT_TRUE(hook.Calls().empty());
  }
  EXPECT_EQ(nullptr, record.window);

  // Release all frees every window the composite locked.
  record = ColourCompositeRecord{nullptr, first};
  notify(0);
  PumpEvents();
  ASSERT_NE(nullptr, Active());
  EXPECT_NE(0, Active()->view.fileLocked);
  notify(2);
  EXPECT_EQ(0, Active()->view.fileLocked);
  std::free(first);
  std::free(second);
}

// File > Close reaches the main frame as the menu sends it (standard
// commands carry their wx ids) and closes the active picture's tab, a
// reopened own-format file's as well.
TEST_F(ImageWindowsTest, FileCloseClosesTheActiveTab) {
  WriteImage(dir_ / "still.png", false);
  WriteImage(dir_ / "layers.zvq", false);
  ASSERT_NE(nullptr, OpenFile(dir_ / "still.png"));
  CScopeFrame* zvq = OpenFile(dir_ / "layers.zvq");
  ASSERT_NE(nullptr, zvq);
  ASSERT_EQ(2u, main_->GetNotebook()->GetPageCount());
  for (size_t left : {1u, 0u}) {
    wxUpdateUIEvent state(CommandToWxId(ID_FRAME_CLOSE));
    main_->ProcessWindowEvent(state);
    wxCommandEvent close(wxEVT_MENU, CommandToWxId(ID_FRAME_CLOSE));
    main_->ProcessWindowEvent(close);
    PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == left; });
    EXPECT_EQ(left, main_->GetNotebook()->GetPageCount());
  }
  EXPECT_EQ(nullptr, main_->ActiveDocument());
}

}  // namespace

