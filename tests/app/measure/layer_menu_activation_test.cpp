// The Layer menu acts on the picture whose window is active, whether or not
// that window ever had the keyboard focus: a picture opened from a file or
// brought forward from the Window menu becomes the active layer document as
// its window becomes the active one.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/measure/engine/pane_rules.h"
#include "app/measure/ui/layer_dialogs.h"
#include "app/measure/ui/measure_pane.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "measure_test_support.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

void WritePicture(const fs::path& path) {
  PackedDib* image = CreateDib(64, 48, 24);
  ASSERT_NE(image, nullptr);
  std::memset(DibBits(image), 0x80, DibStride(64, 24) * 48ull);
  SaveOptions options;
  SaveCoreContext ctx;
  ctx.showError = [](const char* key, const std::vector<std::string>&) { ADD_FAILURE() << key; };
  const int r = SaveImageCore(path.string(), image, &options, ctx);
  std::free(image);
  ASSERT_NE(0, r & 3) << path;
}

// A microscopy main frame with its panes, opening pictures by the program's
// own road while the keyboard focus sits in a window of its own elsewhere,
// the way a sweep from outside or a user typing in another program leaves it.
class LayerMenuActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    measuretest::UseMicroscopyUnits();
    LayerDefaults = BuiltInLayerDefaults(96);
    SetLayerMessageHook(nullptr);
    SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
    SetActiveLayerDocument(0);
    CScopeView::SetCurrentView(nullptr);
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    InstallMeasurementPanes();
    main_ = new CMainFrame;
    static int n = 0;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "LayerMenuActivation" + std::to_string(++n)));
    main_->ShowPane(kLayerPaneId);
    elsewhere_ = new wxFrame(nullptr, wxID_ANY, "elsewhere", wxPoint(900, 600), wxSize(200, 80));
    typing_ = new wxTextCtrl(elsewhere_, wxID_ANY);
    elsewhere_->Show();
    typing_->SetFocus();
    dir_ = cxtest::MakeScratchDir("layermenu");
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
    PumpEvents();
  }
  void TearDown() override {
    if (boxes_)
      for (const auto& call : boxes_->Calls()) ADD_FAILURE() << "unexpected message: " << call.text;
    boxes_.reset();
    SetActiveLayerDocument(0);
    CScopeView::SetCurrentView(nullptr);
    if (elsewhere_) elsewhere_->Destroy();
    if (main_) main_->Destroy();
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
    SetImageWindowRoad({});
    SetLayerPaneReceivers({});
    SetLayerTextLookup(nullptr);
    delete app_;
    wxApp::SetInstance(test_);
  }

  CScopeFrame* Open(const char* name) {
    WritePicture(dir_ / name);
    EXPECT_EQ(1, app_->OpenFileInFrame((dir_ / name).string()));
    PumpEvents();
    auto* f = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
    EXPECT_NE(f, nullptr) << name;
    if (f) PumpUntil([&] { return f->view.image != nullptr; });
    PumpEvents();
    return f;
  }

  // Which of the five Layer items the menu bar shows enabled now.
  std::vector<bool> Enabled() {
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    std::vector<bool> out;
    for (int c : kCommands) out.push_back(main_->GetMenuBar()->IsEnabled(CommandToWxId(c)));
    return out;
  }
  void Run(int command) {
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(command));
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
  }
  void NewLayer(const char* name) {
    measuretest::WhenModal<CNameDlg>([name](CNameDlg& d) {
      d.Edit()->SetValue(name);
      d.Accept();
    });
    Run(kCmdLayerNew);
  }
  bool ViewHasFocus(CScopeFrame* f) const { return wxWindow::FindFocus() == &f->view; }

  static constexpr int kCommands[] = {kCmdLayerNew, kCmdLayerRemove, kCmdLayerCurrent, kCmdLayerManage,
                                      kCmdLayerRename};
  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  wxFrame* elsewhere_ = nullptr;
  wxTextCtrl* typing_ = nullptr;
  fs::path dir_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

TEST_F(LayerMenuActivationTest, OpenedAndReactivatedPicturesTakeTheLayerMenuWithoutFocus) {
  CScopeFrame* a = Open("a.png");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(ViewHasFocus(a)) << "the case this test is about: the view never had the focus";
  ASSERT_EQ(ActiveLayerDocument(), a->view.layers.get()) << "a newly opened picture is the active document";
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false, false})) << "no layer yet";
  NewLayer("Cells");
  ASSERT_EQ(a->view.layers->LayerCount(), 1);
  EXPECT_EQ(a->view.layers->LayerAt(0)->Name(), u"Cells");
  EXPECT_EQ(Enabled(), (std::vector<bool>(5, true)));

  CScopeFrame* b = Open("b.png");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  EXPECT_FALSE(ViewHasFocus(b));
  ASSERT_EQ(ActiveLayerDocument(), b->view.layers.get()) << "the second picture takes over";
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false, false}));
  NewLayer("Nuclei");
  EXPECT_EQ(b->view.layers->LayerCount(), 1);
  EXPECT_EQ(a->view.layers->LayerCount(), 1) << "the first picture is left alone";

  // Brought forward as the Window menu and a second open of its path do it.
  a->Activate();
  PumpEvents();
  EXPECT_EQ(main_->ActiveDocument(), a);
  ASSERT_EQ(ActiveLayerDocument(), a->view.layers.get());
  measuretest::WhenModal<CNameDlg>([](CNameDlg& d) {
    d.Edit()->SetValue("Walls");
    d.Accept();
  });
  Run(kCmdLayerRename);
  EXPECT_EQ(a->view.layers->LayerAt(0)->Name(), u"Walls");
  EXPECT_EQ(b->view.layers->LayerAt(0)->Name(), u"Nuclei");

  EXPECT_EQ(1, app_->OpenFileInFrame((dir_ / "b.png").string()));
  PumpEvents();
  EXPECT_EQ(main_->ActiveDocument(), b);
  EXPECT_EQ(ActiveLayerDocument(), b->view.layers.get());

  // Closing the active picture leaves the other one active, not a document
  // that is gone. Its new layer is not kept.
  boxes_->QueueAnswer(IDNO);
  b->Close();
  PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 1; });
  ASSERT_EQ(boxes_->Calls().size(), 1u);
  EXPECT_NE(boxes_->Calls()[0].text.find("layers"), std::string::npos) << boxes_->Calls()[0].text;
  boxes_.reset();
  boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  PumpEvents();
  EXPECT_EQ(main_->ActiveDocument(), a);
  EXPECT_EQ(ActiveLayerDocument(), a->view.layers.get());
  EXPECT_EQ(Enabled(), (std::vector<bool>(5, true)));
  cxtest::SaveScreenshot(main_, "layer_menu_without_focus");
}

}  // namespace
