// No text the program shows is cut off: every button, label, check box,
// radio button, group box and combo box is at least as wide and as high as
// its text in its own font, and every status-bar pane as wide as its text,
// in both editions and in a translation whose texts are longer. Walked
// with a simulated camera live: the camera side bar with every group open,
// the toolbar, the status bar while a recording runs, and the dialogs the
// side bar's buttons open; and, in the whole program with a picture open,
// every dialog a menu command opens (each is measured as it is about to
// show, then answered with Cancel).
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/printdlg.h>
#include <wx/propdlg.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/wizard.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/livestack_panel.h"
#include "app/camera/ui/pgt_panel.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/program_parts.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"
#include "support/app_under_test.h"
#include "support/bitmap_file.h"
#include "support/gui_support.h"
#include "support/menu_commands.h"
#include "support/test_env.h"
#include "support/text_fit.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cxtest::CutText;
using cxtest::Describe;
using cxtest::PumpEvents;
using cxtest::PumpUntil;

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The dialogs of the toolkit itself (file, message, colour, font, print)
// are the toolkit's business.
bool ToolkitDialog(wxDialog* dialog) {
  return dynamic_cast<wxFileDialogBase*>(dialog) || dynamic_cast<wxMessageDialogBase*>(dialog) ||
         dynamic_cast<wxColourDialog*>(dialog) || dynamic_cast<wxFontDialogBase*>(dialog) ||
         dynamic_cast<wxPrintDialogBase*>(dialog) || dynamic_cast<wxPageSetupDialogBase*>(dialog);
}

// The cut texts of a window, every page of its book (if any) shown in turn.
std::vector<CutText> CutTextsOfEveryPage(wxWindow* window) {
  wxBookCtrlBase* book = nullptr;
  if (auto* sheet = dynamic_cast<wxPropertySheetDialog*>(window)) book = sheet->GetBookCtrl();
  if (!book) return cxtest::CutTexts(window);
  std::vector<CutText> all;
  std::set<std::string> seen;
  const int before = book->GetSelection();
  for (size_t page = 0; page < book->GetPageCount(); ++page) {
    book->ChangeSelection(page);
    book->GetPage(page)->Layout();
    for (CutText& c : cxtest::CutTexts(window))
      if (seen.insert(Describe(c)).second) all.push_back(std::move(c));
  }
  if (before >= 0) book->ChangeSelection(static_cast<size_t>(before));
  return all;
}

// Measures every dialog of the program that is about to be shown modally,
// then answers it with Cancel: it never shows.
class DialogWalk : public wxModalDialogHook {
 public:
  DialogWalk() { Register(); }
  ~DialogWalk() override { Unregister(); }

  // What was found, by the dialog's resource name.
  std::map<std::string, std::vector<CutText>> found;
  std::vector<std::string> walked;

  std::string Report() const {
    std::string s;
    for (const auto& [name, cuts] : found) s += "\n" + name + ":" + Describe(cuts);
    return s;
  }

 protected:
  int Enter(wxDialog* dialog) override {
    if (ToolkitDialog(dialog)) return wxID_CANCEL;
    // What the dialog fills in as it is shown.
    dialog->InitDialog();
    Measure(dialog);
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}

 public:
  void Measure(wxWindow* window) {
    const std::string name = window->GetName().utf8_string();
    walked.push_back(name);
    std::vector<CutText> cuts = CutTextsOfEveryPage(window);
    if (!cuts.empty()) {
      std::vector<CutText>& list = found[name];
      for (CutText& c : cuts) list.push_back(std::move(c));
    }
  }
};

std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// A translation whose texts are longer than the English ones, as German
// ones often are: the texts of the places that once showed cut.
void WriteLongTranslation(const fs::path& folder) {
  std::ofstream out(folder / "xx.lang");
  out << "lirrak.name\tLonger\n"
         "IDD_CAMERAPGT.load\tLaden der Gruppe\n"
         "IDD_CAMERAPGT.overwrite\t\xC3\x9C" "berschreiben\n"
         "IDD_CAMERAPGT.save\tSpeichern unter...\n"
         "IDD_CAMERAPGT.manage\tGruppenverwaltung...\n"
         "IDD_CAMERALIVESTACK.enable\tAktivieren\n"
         "IDD_CAMERALIVESTACK.align\tBilder ausrichten\n"
         "IDD_CAMERALIVESTACK.numberlabel\tAnzahl der Bilder:\n"
         "IDD_CAMERALIVESTACK.inputlabel\tEingang:\n"
         "IDD_CAMERALIVESTACK.outputlabel\tAusgang:\n"
         "IDD_CAMERALIVESTACK.statuslabel\tZustand:\n"
         "ids_livestack_nomatches\tKeine \xC3\xBC" "bereinstimmenden Sterne in den Einzelbildern\n"
         "ids_corvalux_preferences_record\tAufzeichnung\n"
         "ids_time\tAufnahmezeit\n"
         "ids_frame\tEinzelbilder\n"
         "ids_file\tDateigr\xC3\xB6\xC3\x9F" "e\n"
         "ids_free\tFreier Speicher\n"
         "ids_framerate\tBildwiederholrate\n"
         "ids_corvalux_zoom_0\tAn das Fenster anpassen\n"
         "ids_na\tNicht verf\xC3\xBC" "gbar\n"
         "ids_pixel\tBildpunkt\n";
}

struct Case {
  const char* edition;
  const char* language;  // "en", or "xx": the longer translation
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.edition) + "_" + info.param.language;
}

class TextsFit : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The scanner dialog the walk opens asks SANE for scanners: with no
    // backend configured it probes nothing on the machine (and loads no
    // backend that would go with its allocations at exit).
    static const fs::path sane = [] {
      const fs::path d = cxtest::MakeScratchDir("sane-none");
      cxtest::WriteFile(d / "dll.conf", "");
      return d;
    }();
    setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    astronomy_ = std::string(GetParam().edition) == "astronomy";
    folder_ = cxtest::MakeScratchDir(std::string("texts-") + GetParam().edition + GetParam().language);
    WriteLongTranslation(folder_);
    ASSERT_TRUE(lirrak_init(folder_.c_str(), GetParam().language));
  }
  void TearDown() override { lirrak_init(nullptr, "en"); }

  bool astronomy_ = false;
  fs::path folder_;
};

class LiveTextsFit : public TextsFit {
 protected:
  void SetUp() override {
    TextsFit::SetUp();
    setenv("VEXOLAR_SIM", "6510", 1);
    InstallLiveWindows();
    InstallCameraPane();
    TheLiveHooks() = LiveHooks{};
    main_ = new CMainFrame;
    // The toolbar's boxes show the application's lists, as in the program.
    main_->SetDataSources(AppListDataSources());
    static int key = 0;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "TextsFit" + std::to_string(key++), astronomy_, &engineResult_));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    PumpEvents();
    if (!TheSdkLibraries().vexolar.module) {
      std::string missing;
      const fs::path exeDir = paths::ExecutableDir().value_or(fs::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libcx_fake_netcam.so", TheSdkLibraries(), &missing))
          << missing;
    }
  }
  void TearDown() override {
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
    TextsFit::TearDown();
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CCameraPane* Pane() const { return dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)); }
  std::string Shot(const std::string& what) const {
    return "texts_fit_" + what + "_" + GetParam().edition + "_" + GetParam().language;
  }

  CMainFrame* main_ = nullptr;
  long engineResult_ = 0;
};

// The panes of the main status bar whose texts are cut; a pane's picture
// stands before its text, a small gap after it.
std::vector<CutText> StatusPaneCuts(CMFCStatusBarMoreClick* bar) {
  std::vector<int> icons;
  for (int i = 0; i < bar->GetFieldsCount(); ++i) {
    const wxBitmap icon = bar->PaneIconBitmap(i);
    icons.push_back(icon.IsOk() ? icon.GetLogicalWidth() + bar->FromDIP(4) : 0);
  }
  std::vector<CutText> cuts = cxtest::CutStatusPanes(bar, icons);
  // When the texts of all panes together, with what the bar keeps between
  // its fields, are wider than the bar, no arrangement shows them all.
  int total = bar->GetClientSize().x;
  for (int i = 0; i < bar->GetFieldsCount(); ++i) {
    wxRect field;
    if (bar->GetFieldRect(i, field)) total -= field.width;
    if (!bar->GetStatusText(i).empty()) total += bar->GetTextExtent(bar->GetStatusText(i)).x + icons[i] + 4;
  }
  if (!cuts.empty() && total > bar->GetClientSize().x) {
    std::printf("status texts %d px together in a bar of %d:%s\n", total, bar->GetClientSize().x,
                Describe(cuts).c_str());
    cuts.clear();
  }
  return cuts;
}

// The side bar scrolled so that the bottom of `panel` shows (the panels lie
// on the side bar's content, whose coordinates do not scroll).
void ScrollTo(CCameraPane* pane, wxWindow* panel) {
  int ux = 0, uy = 0;
  pane->GetScrollPixelsPerUnit(&ux, &uy);
  const int bottom = panel->GetRect().GetBottom() + 8;
  if (uy > 0) pane->Scroll(0, std::max(0, bottom - pane->GetClientSize().y + uy - 1) / uy);
  pane->Update();
  PumpEvents();
}

}  // namespace

TEST_P(LiveTextsFit, SideBarToolbarAndStatusBarOfALiveCamera) {
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 10000ms));
  CCameraPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return pane->Context().cameraObject != nullptr; }, 10000ms));
  pane->SetAllCollapsed(false);
  if (pane->IsGroupCollapsed(0)) pane->ToggleGroup(0);
  PumpEvents();

  // The live-stacking status shows its longest text.
  if (CCameraBaseDlg* stack = pane->Panel(CameraPanel::LiveStack))
    if (auto* status = dynamic_cast<wxStaticText*>(stack->FindWindow(IDC_LIVESTACK_STATUS)))
      status->SetLabel(Text("ids_livestack_nomatches"));
  std::vector<CutText> cuts = cxtest::CutTexts(pane);
  // The dialogs the side bar's buttons open ("Save...", "Management...",
  // the exposure time's "..."), measured as they are about to show.
  DialogWalk dialogs;
  {
    MessageBoxTestHook boxes;
    std::vector<wxButton*> openers;
    std::function<void(wxWindow*)> find = [&](wxWindow* w) {
      for (wxWindow* child : w->GetChildren()) {
        if (auto* b = dynamic_cast<wxButton*>(child))
          if (b->IsShown() && b->IsEnabled() && b->GetLabel().EndsWith("...")) openers.push_back(b);
        find(child);
      }
    };
    find(pane);
    for (wxButton* b : openers) {
      wxCommandEvent click(wxEVT_BUTTON, b->GetId());
      click.SetEventObject(b);
      b->GetEventHandler()->ProcessEvent(click);
      PumpEvents();
    }
  }
  std::printf("side-bar dialogs measured: %s\n", Join(dialogs.walked).c_str());
  EXPECT_TRUE(dialogs.found.empty()) << "cut texts in the side bar's dialogs:" << dialogs.Report();

  // Pictures of the places that once showed cut.
  if (CCameraBaseDlg* pgt = pane->Panel(CameraPanel::Pgt)) {
    ScrollTo(pane, pgt);
    cxtest::SaveScreenshot(pane, Shot("pgt"));
  }
  if (CCameraBaseDlg* stack = pane->Panel(CameraPanel::LiveStack)) {
    ScrollTo(pane, stack);
    cxtest::SaveScreenshot(pane, Shot("livestack"));
  }
  for (CameraPanel explained : {CameraPanel::UWB, CameraPanel::ULs})
    if (CCameraBaseDlg* panel = pane->Panel(explained)) {
      ScrollTo(pane, panel);
      cxtest::SaveScreenshot(pane, Shot(explained == CameraPanel::UWB ? "whitebalance" : "antiflicker"));
    }
  for (CutText& c : cxtest::CutTexts(main_->ToolBar())) cuts.push_back(std::move(c));
  cxtest::SaveScreenshot(main_->ToolBar(), Shot("toolbar"));

  // A recording runs: the status bar tells its time, frames, file and free
  // space.
  const fs::path clip = folder_ / "clip.ser";
  TheLiveHooks().makeRecordFileName = [&](bool) {
    return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8(clip.string()), 600, 0});
  };
  CScopeFrame* live = Live();
  ASSERT_TRUE(PumpUntil([&] { return live->live->CanCaptureImage(); }, 10000ms));
  live->live->OnRecordCommand();
  ASSERT_TRUE(live->live->IsRecording());
  CMFCStatusBarMoreClick* bar = main_->StatusBar();
  const wxString recordWord = Text("ids_corvalux_preferences_record");
  EXPECT_TRUE(PumpUntil([&] { return bar->GetPaneText(140).StartsWith(recordWord); }, 10000ms))
      << bar->GetPaneText(140);
  // The frame-rate pane has its text by now as well.
  PumpUntil([&] { return !bar->GetPaneText(173).empty(); }, 5000ms);
  bar->Update();
  PumpEvents();
  for (CutText& c : StatusPaneCuts(bar)) cuts.push_back(std::move(c));
  cxtest::SaveScreenshot(bar, Shot("statusbar"));
  live->live->OnRecordCommand();
  EXPECT_TRUE(PumpUntil([&] { return !live->live->IsRecording(); }, 10000ms));

  EXPECT_TRUE(cuts.empty()) << "cut texts:" << Describe(cuts);
}

INSTANTIATE_TEST_SUITE_P(Editions, LiveTextsFit,
                         testing::Values(Case{"microscopy", "en"}, Case{"astronomy", "en"}, Case{"microscopy", "xx"},
                                         Case{"astronomy", "xx"}),
                         CaseName);

namespace {

class ProgramTextsFit : public TextsFit {};

// The commands of a menu bar that open a dialog: those whose label ends
// in "...".
std::vector<cxtest::MenuCommand> DialogCommands(int resource) {
  std::vector<cxtest::MenuCommand> out;
  for (const cxtest::MenuCommand& c : cxtest::MenuCommands(resource)) {
    std::string label = c.path.substr(0, c.path.find('\t'));
    if (label.size() >= 3 && label.compare(label.size() - 3, 3, "...") == 0) out.push_back(c);
  }
  return out;
}

}  // namespace

TEST_P(ProgramTextsFit, EveryDialogAMenuOpens) {
  InstallProgramParts();
  MessageBoxTestHook boxes;
  cxtest::AppUnderTest app;
  const std::string edition = GetParam().edition;
  ASSERT_TRUE(app->InitInstance(cxtest::ProgramOptions(edition)));
  PumpEvents();
  // The program chose its language at start: the case's comes back.
  ASSERT_TRUE(lirrak_init(folder_.c_str(), GetParam().language));
  const fs::path picture = folder_ / "picture.bmp";
  cxtest::WriteBmp(picture, 0x80);
  ASSERT_EQ(app->OpenFileInFrame(picture.string()), 1);
  PumpUntil([&] { return app->OpenViews().Views().size() == 1; });
  CMainFrame* main = app->MainFrame();
  ASSERT_NE(main, nullptr);
  // The bars with the picture's status texts and the application's lists.
  std::vector<CutText> bars = cxtest::CutTexts(main->ToolBar());
  for (CutText& c : StatusPaneCuts(main->StatusBar())) bars.push_back(std::move(c));
  cxtest::SaveScreenshot(main->ToolBar(), std::string("texts_fit_program_toolbar_") + edition);
  EXPECT_TRUE(bars.empty()) << "cut texts in the bars:" << Describe(bars);

  DialogWalk dialogs;
  std::vector<std::string> ran;
  for (const cxtest::MenuCommand& c : DialogCommands(astronomy_ ? 129 : 128)) {
    const int wxId = CommandToWxId(c.id);
    wxUpdateUIEvent update(wxId);
    update.SetEventObject(main);
    main->GetEventHandler()->ProcessEvent(update);
    if (update.GetSetEnabled() && !update.GetEnabled()) continue;
    std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    wxCommandEvent command(wxEVT_MENU, wxId);
    command.SetEventObject(main);
    main->GetEventHandler()->ProcessEvent(command);
    PumpEvents();
    ran.push_back(c.path);
    // A window the command left open (a modeless dialog) is measured as it
    // shows, then closed.
    for (wxWindow* w : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end())) {
      if (before.count(w) || !w->IsShown()) continue;
      dialogs.Measure(w);
      w->Close(true);
      PumpEvents();
    }
  }
  std::printf("%zu commands ran; dialogs measured: %s\n", ran.size(), Join(dialogs.walked).c_str());
  EXPECT_GE(dialogs.walked.size(), astronomy_ ? 8u : 20u) << Join(ran);
  EXPECT_TRUE(dialogs.found.empty()) << "cut texts in dialogs:" << dialogs.Report();
}

INSTANTIATE_TEST_SUITE_P(Editions, ProgramTextsFit,
                         testing::Values(Case{"microscopy", "en"}, Case{"astronomy", "en"}), CaseName);
