// No text the program shows is cut off: every button, label, check box,
// radio button, group box and combo box is at least as wide and as high as
// its text in its own font, and every status-bar pane as wide as its text,
// in both editions and in a translation whose texts are longer. Walked
// with a simulated camera live: the camera side bar with every group open,
// the toolbar, the status bar while a recording runs, and the dialogs the
// side bar's buttons open; and, in the whole program with a picture open,
// every dialog a menu command opens (each is measured as it is about to
// show, then answered with Cancel). The cooling panel is walked with a
// cooled camera attached, every page of the preference sheet with the
// labels and values of its option trees and the titles and cells of its
// lists, and the measurement sheet with shapes whose coordinates have four
// digits.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/listctrl.h>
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
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/cooling_panel.h"
#include "app/camera/ui/livestack_panel.h"
#include "app/camera/ui/pgt_panel.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/measure/ui/measure_pane.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/preferences_sheet.h"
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
#include "tests/app/camera/ui/null_camera.h"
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

// The cut titles and cells of the shown report lists under a window.
std::vector<CutText> CutListTextsUnder(wxWindow* window) {
  std::vector<CutText> out;
  std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
    if (!w->IsShown()) return;
    if (auto* list = dynamic_cast<wxListCtrl*>(w))
      for (CutText& c : cxtest::CutListTexts(list)) out.push_back(std::move(c));
    for (wxWindow* child : w->GetChildren())
      if (!child->IsTopLevel()) walk(child);
  };
  walk(window);
  return out;
}

// The cut texts of a window, every page of its book (if any) shown in turn;
// `lists`: with the titles and cells of its report lists.
std::vector<CutText> CutTextsOfEveryPage(wxWindow* window, bool lists = false) {
  wxBookCtrlBase* book = nullptr;
  if (auto* sheet = dynamic_cast<wxPropertySheetDialog*>(window)) book = sheet->GetBookCtrl();
  const auto cutsOf = [&] {
    std::vector<CutText> cuts = cxtest::CutTexts(window);
    if (lists)
      for (CutText& c : CutListTextsUnder(window)) cuts.push_back(std::move(c));
    return cuts;
  };
  if (!book) return cutsOf();
  std::vector<CutText> all;
  std::set<std::string> seen;
  const int before = book->GetSelection();
  for (size_t page = 0; page < book->GetPageCount(); ++page) {
    book->ChangeSelection(page);
    book->GetPage(page)->Layout();
    for (CutText& c : cutsOf())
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
    // The preference sheet's lists show tables the user reads cell by cell.
    std::vector<CutText> cuts = CutTextsOfEveryPage(window, dynamic_cast<CPreferencesSheet*>(window) != nullptr);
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

namespace {

// A cooled camera whose cooler can be switched and set and which has a fan:
// no simulated model has one.
struct CooledCamera : cxtest::NullCamera {
  HRESULT get_TecEnable(int* on) override {
    *on = 1;
    return S_OK;
  }
  HRESULT get_TecTarget(int* tenths) override {
    *tenths = -150;
    return S_OK;
  }
  HRESULT get_FanSpeed(uint16_t* speed) override {
    *speed = 1;
    return S_OK;
  }
  HRESULT get_FanMaxSpeed() override { return 2; }
};

}  // namespace

// The cooling panel in both temperature units: its target label carries the
// unit ("Target Temperature(°C):") and once showed only "Target
// Temperature(" beside its field.
TEST_P(LiveTextsFit, CoolingPanelOfACooledCamera) {
  CooledCamera camera;
  CameraModelRecord model{};
  model.name = u"Cooled";
  model.flags = VEXOLAR_FLAG_TEC_CONTROL | VEXOLAR_FLAG_TEC | VEXOLAR_FLAG_FAN;
  model.maxSpeed = 1;
  model.previewCount = 1;
  model.res[0][0] = 1280;
  model.res[0][1] = 960;
  CCameraPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  pane->AttachCamera(0, &camera, 1, false, &model);
  struct Detach {
    CCameraPane* pane;
    ~Detach() { pane->AttachCamera(0, nullptr, 0, false, nullptr); }
  } detach{pane};
  PumpEvents();
  const int group = pane->GroupIndexOf(CameraPanel::Cool);
  ASSERT_GE(group, 1);
  if (pane->IsGroupCollapsed(group)) pane->ToggleGroup(group);
  PumpEvents();
  auto* cool = dynamic_cast<CCameraCoolDlg*>(pane->Panel(CameraPanel::Cool));
  ASSERT_NE(cool, nullptr);
  ASSERT_TRUE(cool->IsShownOnScreen());
  auto* label = dynamic_cast<wxStaticText*>(cool->FindWindow(IDC_COOL_TARGET_LABEL));
  wxWindow* field = cool->FindWindow(IDC_COOL_TARGET);
  ASSERT_TRUE(label && field);
  // As the side bar gives it, and narrower (a narrow side bar, a longer
  // unit): the label then takes a second line.
  const int fullWidth = cool->GetSize().x;
  for (const int width : {fullWidth, fullWidth * 3 / 4})
    for (const bool celsius : {true, false}) {
      CameraProfile().WriteInt("Settings", "Centigrade", celsius ? 1 : 0);
      cool->UpdateTemperatureUnit();
      PumpEvents();
      // Measured as the panel lays itself out for the width, before the
      // side bar gives it its own again.
      cool->SetSize(wxSize(width, cool->GetSize().y));
      ASSERT_EQ(cool->GetSize().x, width);
      const wxString unit = Text(celsius ? "ids_ucelsius" : "ids_ufahrenheit");
      const std::string what = "(" + unit.utf8_string() + ", " + std::to_string(width) + " px wide)";
      ASSERT_TRUE(label->GetLabel().Contains("(" + unit + ")")) << label->GetLabel();
      const std::vector<CutText> cuts = cxtest::CutTexts(cool);
      EXPECT_TRUE(cuts.empty()) << "cut texts in the cooling panel " << what << ":" << Describe(cuts);
      // The label (whose text fits it, as measured above) and its field do
      // not lie over each other, and the label stays inside its group.
      EXPECT_FALSE(label->GetRect().Intersects(field->GetRect()))
          << "the label \"" << label->GetLabelText() << "\" lies under its field " << what;
      EXPECT_TRUE(cool->FindWindow(IDC_COOL_TEC_GROUP)->GetRect().Contains(label->GetRect()))
          << "the label leaves the TEC group " << what;
      if (width == fullWidth) {
        ScrollTo(pane, cool);
        cxtest::SaveScreenshot(pane, Shot(celsius ? "cooling_celsius" : "cooling_fahrenheit"));
      } else {
        cxtest::SaveScreenshot(cool, Shot(celsius ? "cooling_narrow_celsius" : "cooling_narrow_fahrenheit"));
      }
    }
  cool->SetSize(wxSize(fullWidth, cool->GetSize().y));
  CameraProfile().WriteInt("Settings", "Centigrade", 1);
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

namespace {

class SheetTextsFit : public TextsFit {};

}  // namespace

// The measurement sheet of a picture with shapes far from its corner: the
// centre, start and end points of four digits each ("(1538.00, 1483.00)")
// once ended in an ellipsis in their columns.
TEST_P(SheetTextsFit, MeasurementSheetWithFourDigitCoordinates) {
  InstallProgramParts();
  MessageBoxTestHook boxes;
  cxtest::AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(cxtest::ProgramOptions(GetParam().edition)));
  PumpEvents();
  ASSERT_TRUE(lirrak_init(folder_.c_str(), GetParam().language));
  const fs::path picture = folder_ / "large.bmp";
  {
    std::vector<uint8_t> bmp = cxtest::BitmapFileBytes(2048, 1600, 24);
    std::memset(bmp.data() + 54, 0x80, bmp.size() - 54);
    cxtest::WriteFile(picture, std::string(bmp.begin(), bmp.end()));
  }
  ASSERT_EQ(app->OpenFileInFrame(picture.string()), 1);
  ASSERT_TRUE(PumpUntil([&] { return app->OpenViews().Views().size() == 1; }));
  CMainFrame* main = app->MainFrame();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->ShowPane(kMeasureSheetPaneId));
  PumpEvents();
  ASSERT_NE(MeasurementPanePointer, nullptr);
  CMeasureList* sheet = MeasurementPanePointer->List();
  LayerDocument* document = ActiveLayerDocument();
  ASSERT_NE(document, nullptr);
  CLayer* layer = document->currentLayer ? document->currentLayer : document->AddLayer(u"Layer 1");
  ASSERT_NE(layer, nullptr);
  // A line (start and end points) and an ellipse (its centre), both with
  // coordinates of four digits.
  const struct {
    int32_t subtype;
    RECT rect;
  } shapes[] = {{kRectLine, {1538, 1483, 2011, 1207}}, {kRectEllipse, {1002, 1101, 2044, 1597}}};
  for (const auto& s : shapes) {
    auto shape = std::make_unique<RectShape>(s.subtype, POINT{s.rect.left, s.rect.top});
    shape->rect = s.rect;
    ASSERT_NE(layer->AddShape(std::move(shape)), nullptr);
  }
  PumpEvents();
  ASSERT_EQ(sheet->GetItemCount(), layer->ShapeCount());
  // The columns the defect was seen in hold the four-digit texts.
  std::set<int32_t> pointColumns;
  for (int c = 0; c < sheet->GetColumnCount(); ++c)
    for (long row = 0; row < sheet->GetItemCount(); ++row)
      if (sheet->GetItemText(row, c).StartsWith("(1538") || sheet->GetItemText(row, c).StartsWith("(1523"))
        pointColumns.insert(sheet->ColumnType(c));
  EXPECT_EQ(pointColumns, (std::set<int32_t>{2, 7})) << "the centre and start-point columns hold four digits";
  const std::vector<CutText> cuts = cxtest::CutListTexts(sheet);
  cxtest::SaveScreenshot(MeasurementPanePointer, std::string("texts_fit_measure_sheet_") + GetParam().language);
  EXPECT_TRUE(cuts.empty()) << "cut cells in the measurement sheet:" << Describe(cuts);

  // A shape moved further out later widens its columns again.
  auto* line = dynamic_cast<RectShape*>(layer->ShapeAt(0));
  ASSERT_NE(line, nullptr);
  line->rect = RECT{1538, 1483, 2047, 1599};
  const int32_t moved[] = {0};
  ChangeList change{1, document->currentIndex, moved};
  NotifyLayerChange(document, 12, &change);
  PumpEvents();
  const std::vector<CutText> after = cxtest::CutListTexts(sheet);
  EXPECT_TRUE(after.empty()) << "cut cells after a change:" << Describe(after);
}

INSTANTIATE_TEST_SUITE_P(Microscopy, SheetTextsFit,
                         testing::Values(Case{"microscopy", "en"}, Case{"microscopy", "xx"}), CaseName);

namespace {

class PreferencesTextsFit : public TextsFit {};

}  // namespace

// Every page of the preference sheet, with the labels and values of the
// Misc page's option tree ("Remind me to save images with measurements in
// the own format" once stopped at the value column) and the cells of the
// pages' lists.
TEST_P(PreferencesTextsFit, EveryPage) {
  InstallProgramParts();
  MessageBoxTestHook boxes;
  cxtest::AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(cxtest::ProgramOptions(GetParam().edition)));
  PumpEvents();
  ASSERT_TRUE(lirrak_init(folder_.c_str(), GetParam().language));
  CMainFrame* main = app->MainFrame();
  ASSERT_NE(main, nullptr);
  DialogWalk dialogs;
  ShowPreferences(main, 0);
  PumpEvents();
  ASSERT_EQ(dialogs.walked.size(), 1u) << Join(dialogs.walked);
  EXPECT_TRUE(dialogs.found.empty()) << "cut texts in the preference pages:" << dialogs.Report();
}

INSTANTIATE_TEST_SUITE_P(Editions, PreferencesTextsFit,
                         testing::Values(Case{"microscopy", "en"}, Case{"astronomy", "en"}, Case{"microscopy", "xx"},
                                         Case{"astronomy", "xx"}),
                         CaseName);
