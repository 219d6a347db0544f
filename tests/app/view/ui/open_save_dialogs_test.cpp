#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/slider.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/view/engine/image_document.h"
#include "app/view/ui/open_save_dialogs.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "support/file_dialog_expect.h"
#include "support/test_env.h"
#include "support/wait_scale.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

AppProfile Profile() { return AppProfile("Quindar\\corvalux-test", "corvalux-test"); }

void Click(wxWindow* dialog, int id) {
  wxWindow* button = dialog->FindWindow(id);
  ASSERT_NE(nullptr, button) << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

// ------------------------------------------------------------------ progress

struct TestJob : ProgressJob {
  std::atomic<int> refs{1};
  std::thread worker;
  std::atomic<bool> done{false};
  std::atomic<bool> resumed{false};
  std::function<void(TestJob&)> body;
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  bool HasWorker() override { return true; }
  void ResumeWorker() override {
    resumed = true;
    worker = std::thread([this] {
      body(*this);
      done = true;
    });
  }
  bool WaitWorker(int ms) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    if (!done) return false;
    if (worker.joinable()) worker.join();
    return true;
  }
  ~TestJob() override {
    if (worker.joinable()) worker.join();
  }
};

TEST(CProgressDlg, CancelWaitsForTheWorkerAndRunsOnce) {
  TestJob job;
  std::atomic<int> progressSeen{0};
  job.body = [&](TestJob& j) {
    PostWindowMessage(j.progressWindow.load(), WM_STITCH_PROGRESS, 40, 0);
    const auto end = std::chrono::steady_clock::now() + 5s;  // bounded
    while (!j.cancel && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // notices late: the dialog must wait
  };
  {
    CProgressDlg dlg(nullptr, &job);
    EXPECT_EQ(2, job.refs);
    bool sawClosing = false;
    int gauge = -1;
    dlg.CallAfter([&] {
      cxtest::PumpUntil([&] { return dlg.Bar()->GetValue() == 40; });
      gauge = dlg.Bar()->GetValue();
      dlg.CallAfter([&] {
        sawClosing = dlg.Closing();
        dlg.CancelJob();  // a second Cancel during the wait does nothing
      });
      Click(&dlg, wxID_CANCEL);
    });
    EXPECT_EQ(wxID_CANCEL, dlg.ShowModal());
    EXPECT_TRUE(job.resumed);
    EXPECT_EQ(1, job.cancel);
    EXPECT_EQ(1, job.userCancel);  // the user's cancel is told apart
    EXPECT_TRUE(job.done);
    EXPECT_EQ(40, gauge);
    EXPECT_TRUE(sawClosing);
  }
  EXPECT_EQ(1, job.refs);
}

TEST(CProgressDlg, FinishedMessageClosesTheDialog) {
  TestJob job;
  job.body = [](TestJob& j) {
    for (int p : {10, 60, 100, 101}) PostWindowMessage(j.progressWindow.load(), WM_STITCH_PROGRESS, uintptr_t(p), 0);
  };
  CProgressDlg dlg(nullptr, &job);
  EXPECT_EQ(wxID_CANCEL, dlg.ShowModal());
  EXPECT_TRUE(job.done);
  EXPECT_EQ(100, dlg.Bar()->GetValue());
  // Closing on completion is no user's cancel: a job that failed must still
  // be able to say so.
  EXPECT_EQ(0, job.userCancel);
}

// ------------------------------------------------------------------ save prompt

TEST(CPromptSaveDlg, EachButtonStoresItsChoice) {
  const struct {
    int id;
    int32_t choice;
  } cases[] = {{ID_PROMPT_YES, 1}, {ID_PROMPT_NO, 2},     {ID_PROMPT_CANCEL, 3},
               {ID_PROMPT_YES_ALL, 4}, {ID_PROMPT_NO_ALL, 5}, {ID_PROMPT_BATCH, 6}};
  for (const auto& c : cases) {
    SaveAllChoice = 0;
    CPromptSaveDlg dlg(nullptr);
    dlg.CallAfter([&] { Click(&dlg, c.id); });
    EXPECT_EQ(wxID_OK, dlg.ShowModal());
    EXPECT_EQ(c.choice, SaveAllChoice) << c.id;
  }
}

class ClosePrompt : public wxExpectModalBase<CPromptSaveDlg> {
 protected:
  int OnInvoked(CPromptSaveDlg*) const override { return wxID_CANCEL; }
};

TEST(CPromptSaveDlg, ClosedOtherwiseMeansCancel) {
  SaveAllChoice = 0;
  wxTEST_DIALOG(EXPECT_EQ(3, RunPromptSaveDlg(nullptr)), ClosePrompt());
  EXPECT_EQ(3, SaveAllChoice);
}

// ------------------------------------------------------------------ rename

TEST(CQuicksaveRenameDlg, BlankNameCannotBeConfirmedAndSpacesAreTrimmed) {
  CQuicksaveRenameDlg dlg(nullptr);
  dlg.name = "0001";
  dlg.extension = "jpg";
  bool okWhenBlank = true, okWithName = false;
  dlg.CallAfter([&] {
    EXPECT_EQ("0001", dlg.Edit()->GetValue());
    dlg.Edit()->SetValue("   ");
    okWhenBlank = dlg.OkButton()->IsEnabled();
    dlg.Edit()->SetValue("  cells 2  ");
    okWithName = dlg.OkButton()->IsEnabled();
    Click(&dlg, wxID_OK);
  });
  EXPECT_EQ(wxID_OK, dlg.ShowModal());
  EXPECT_FALSE(okWhenBlank);
  EXPECT_TRUE(okWithName);
  EXPECT_EQ("cells 2", dlg.name);
  EXPECT_EQ("jpg", dlg.extension);
}

TEST(CRecordRenameDlg, CancelKeepsTheName) {
  CRecordRenameDlg dlg(nullptr);
  dlg.name = "rec";
  dlg.CallAfter([&] {
    dlg.Edit()->SetValue("other");
    Click(&dlg, wxID_CANCEL);
  });
  EXPECT_EQ(wxID_CANCEL, dlg.ShowModal());
  EXPECT_EQ("rec", dlg.name);
}

// ------------------------------------------------------------------ reminder

TEST(CSftDlg, DontRemindTogglesAndChoices) {
  std::vector<int> written;
  const std::vector<std::pair<int, int>> cases{{wxID_OK, 1}, {wxID_CANCEL, 2}, {ID_SFT_RESELECT, 3}};
  for (const auto& c : cases) {
    written.clear();
    CSftDlg dlg(nullptr, [&](int v) { written.push_back(v); });
    dlg.CallAfter([&] {
      for (int i = 0; i < 2; ++i) {
        dlg.DontRemind()->SetValue(!dlg.DontRemind()->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, 1059);
        e.SetEventObject(dlg.DontRemind());
        dlg.DontRemind()->ProcessWindowEvent(e);
      }
      Click(&dlg, c.first);
    });
    dlg.ShowModal();
    EXPECT_EQ(c.second, dlg.choice);
    EXPECT_EQ(1, dlg.remind);  // clicked twice: the reminder stays on
    EXPECT_EQ((std::vector<int>{0, 1}), written);
  }
}

// Return, as a user presses it when the reminder comes up with the focus
// on its check box, presses Continue: the box keeps its state and the
// reminder stays on.
TEST(CSftDlg, ReturnPressesContinueNotTheCheckBox) {
  std::vector<int> written;
  CSftDlg dlg(nullptr, [&](int v) { written.push_back(v); });
  const std::optional<int> answer =
      cxtest::ShowModalPressingReturn(dlg, dlg.DontRemind(), nullptr, [&] { Click(&dlg, wxID_CANCEL); });
  if (!answer) GTEST_SKIP() << "the display gives no keyboard focus";
  EXPECT_EQ(dlg.choice, 1) << "Return did not press Continue";
  EXPECT_FALSE(dlg.DontRemind()->GetValue());
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(dlg.remind, 1);
}

// ------------------------------------------------------------------ own format options

TEST(CZvqDlg, ModesDecideWhatIsWritten) {
  AppProfile p = Profile();
  p.WriteInt("Settings", "ZvqCompress", 0);
  p.WriteInt("Settings", "ZvqCompressRatio", 40);
  {
    CZvqDlg dlg(nullptr, 0, p);
    dlg.CallAfter([&] {
      EXPECT_EQ(0, dlg.Combo()->GetSelection());
      EXPECT_FALSE(dlg.Slider()->IsEnabled());
      dlg.Combo()->SetSelection(2);
      wxCommandEvent e(wxEVT_CHOICE, 1036);
      e.SetEventObject(dlg.Combo());
      dlg.Combo()->ProcessWindowEvent(e);
      EXPECT_TRUE(dlg.Slider()->IsEnabled());
      dlg.QualityEdit()->SetValue("250");
      Click(&dlg, wxID_OK);
    });
    EXPECT_EQ(wxID_OK, dlg.ShowModal());
    EXPECT_EQ(2, dlg.compression);
    EXPECT_EQ(100, dlg.quality);  // limited to 0..100
    EXPECT_EQ(0, p.GetInt("Settings", "ZvqCompress", -1));  // mode 0 without the box writes nothing
  }
  {
    CZvqDlg dlg(nullptr, 1, p);
    dlg.CallAfter([&] {
      EXPECT_FALSE(dlg.SaveDefaults()->IsShown());
      dlg.Combo()->SetSelection(2);
      dlg.QualityEdit()->SetValue("abc");  // not a number: previous quality, not written
      Click(&dlg, wxID_OK);
    });
    dlg.ShowModal();
    EXPECT_EQ(40, dlg.quality);
    EXPECT_EQ(2, p.GetInt("Settings", "ZvqCompress", -1));
    EXPECT_EQ(40, p.GetInt("Settings", "ZvqCompressRatio", -1));
  }
  {
    CZvqDlg dlg(nullptr, 0, p);
    dlg.CallAfter([&] {
      Click(&dlg, 1019);
      EXPECT_EQ(1, dlg.Combo()->GetSelection());
      EXPECT_EQ(75, dlg.Slider()->GetValue());
      EXPECT_EQ("75", dlg.QualityEdit()->GetValue());
      dlg.SaveDefaults()->SetValue(true);
      Click(&dlg, wxID_OK);
    });
    dlg.ShowModal();
    EXPECT_EQ(1, dlg.compression);
    EXPECT_EQ(1, p.GetInt("Settings", "ZvqCompress", -1));
  }
}

// ------------------------------------------------------------------ URL

TEST(COpenurlDlg, AddressIsTrimmed) {
  COpenurlDlg dlg(nullptr);
  dlg.CallAfter([&] {
    dlg.Edit()->SetValue("  rtsp://camera/stream \t");
    Click(&dlg, wxID_OK);
  });
  EXPECT_EQ(wxID_OK, dlg.ShowModal());
  EXPECT_EQ("rtsp://camera/stream", dlg.url);
}

// ------------------------------------------------------------------ open preview

TEST(CBitmapPreview, FitRectTable) {
  EXPECT_EQ(wxRect(1, 37, 98, 25), CBitmapPreview::FitRect(400, 100, 100, 100));   // wide: left 1, centred
  EXPECT_EQ(wxRect(37, 1, 25, 98), CBitmapPreview::FitRect(100, 400, 100, 100));   // tall: top 1, centred
  EXPECT_EQ(wxRect(), CBitmapPreview::FitRect(100, 100, 0, 50));
  EXPECT_EQ(wxRect(), CBitmapPreview::FitRect(0, 100, 50, 50));
}

class OpenPanel : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "open", wxDefaultPosition, wxSize(520, 260));
    Profile().WriteInt("Settings", "Preview", 0);
    panel = new COpenDlgPanel(frame, Profile(), false);
    frame->Show();
    dir = cxtest::MakeScratchDir("preview");
    PackedDib* d = CreateDib(64, 32, 24);
    std::memset(DibBits(d), 0x30, DibStride(64, 24) * 32);
    ImageOptions o{};
    ASSERT_NE(0, Pixstore_Save((dir / "p.png").string().c_str(), d, &o));
    std::free(d);
  }
  void TearDown() override { frame->Destroy(); cxtest::PumpEvents(); }
  wxFrame* frame = nullptr;
  COpenDlgPanel* panel = nullptr;
  fs::path dir;
};

TEST_F(OpenPanel, PreviewOffShowsNothingSwitchingOnShowsAtOnce) {
  const std::string p = (dir / "p.png").string();
  panel->FileNameChanged(p);
  EXPECT_EQ(nullptr, panel->Preview()->Image());
  EXPECT_EQ("", panel->WidthText());
  panel->PreviewToggled();
  EXPECT_EQ(1, Profile().GetInt("Settings", "Preview", -1));
  ASSERT_NE(nullptr, panel->Preview()->Image());
  EXPECT_EQ("64", panel->WidthText());
  EXPECT_EQ("32", panel->HeightText());
  EXPECT_EQ(wxString::FromUTF8(p), panel->CurrentFileText());
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(frame, "open_dialog_preview");
  panel->FolderChanged();
  EXPECT_EQ(nullptr, panel->Preview()->Image());
  EXPECT_EQ("", panel->CurrentFileText());
}

TEST_F(OpenPanel, UnreadableFileLeavesThePreviewEmpty) {
  panel->PreviewToggled();
  cxtest::WriteFile(dir / "bad.png", "junk");
  panel->FileNameChanged((dir / "bad.png").string());
  EXPECT_EQ(nullptr, panel->Preview()->Image());
  panel->FileNameChanged((dir / "missing.png").string());
  EXPECT_EQ("", panel->HeightText());
}

TEST_F(OpenPanel, SelectionIsPolledFromTheDialog) {
  panel->PreviewToggled();
  const std::string p = (dir / "p.png").string();
  panel->currentPath = [p] { return wxString::FromUTF8(p); };
  panel->UpdateWindowUI();
  EXPECT_EQ("64", panel->WidthText());
}

// ------------------------------------------------------------------ save panel

TEST(CSaveDlgPanel, FileTypeKeepsTheNameInStep) {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "save");
  std::vector<std::string> patterns{"*.JPG;*.JPEG", "*.PNG", "*.ZVQ"};
  auto* panel = new CSaveDlgPanel(frame, Profile(), 1, patterns);
  wxString field = "photo.JPG";
  panel->getFileName = [&] { return field; };
  panel->setFileName = [&](const wxString& n) { field = n; };
  panel->runLibraryOptions = [](int32_t, wxWindow*) {
    ImageOptionSet s{};
    s.jpegQuality = 33;
    return s;
  };
  panel->FileTypeChanged(1);
  EXPECT_EQ("photo.JPG", field);
  EXPECT_EQ(kPixstoreJpeg, panel->formatId);
  EXPECT_EQ("jpg", panel->defaultExtension);
  panel->FileTypeChanged(2);
  EXPECT_EQ("photo.png", field);
  panel->FileTypeChanged(1);
  EXPECT_EQ("photo.jpg", field);
  panel->OnOption();
  EXPECT_EQ(33, panel->optionSet.jpegQuality);
  panel->FileTypeChanged(3);
  EXPECT_EQ(kOwnFormatId, panel->formatId);
  EXPECT_TRUE(panel->OptionButton()->IsEnabled());
  EXPECT_EQ("photo.zvq", field);
  // Calibration boxes: the choice is read, and stored only with 1060.
  panel->CalibrationBox()->SetValue(false);
  panel->NameConfirmed();
  EXPECT_EQ(0, panel->includeCalibration);
  EXPECT_EQ(1, Profile().GetInt("Settings", "SaveCalibration", 1));
  panel->DefaultBox()->SetValue(true);
  panel->NameConfirmed();
  EXPECT_EQ(0, Profile().GetInt("Settings", "SaveCalibration", 1));
  Profile().WriteInt("Settings", "SaveCalibration", 1);
  frame->Destroy();
}

TEST(CSaveDlgPanel, WithoutCalibrationTheBoxesAreDisabled) {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "save");
  auto* panel = new CSaveDlgPanel(frame, Profile(), 0, {"*.PNG"});
  EXPECT_FALSE(panel->CalibrationBox()->IsEnabled());
  EXPECT_FALSE(panel->DefaultBox()->IsEnabled());
  frame->Destroy();
}

// ------------------------------------------------------------------ save dialog

SaveFilterList TwoFormats() {
  SaveFilterList list;
  list.filters = {{"PNG (*.png)", "*.png"}, {"ZVQ (*.zvq)", "*.zvq"}, {"All", "*.png;*.zvq"}, {"Any", "*.*"}};
  list.count = 3;
  return list;
}

TEST(CSaveDlg, DefaultFilterFromNameOrRememberedExtension) {
  Profile().WriteString("titleext", "save", "zvq");
  {
    CSaveDlg dlg(nullptr, Profile(), 0, "cells.png");
    cxtest::FileChooserSettleGuard settle;
    dlg.PrepareFilterList(TwoFormats());
    dlg.SelectDefaultFilter(nullptr);
    EXPECT_EQ(1, dlg.FilterIndex1());
    EXPECT_EQ(0, dlg.GetFilterIndex());
  }
  {
    CSaveDlg dlg(nullptr, Profile(), 0, "");
    cxtest::FileChooserSettleGuard settle;
    dlg.PrepareFilterList(TwoFormats());
    dlg.SelectDefaultFilter(nullptr);
    EXPECT_EQ(2, dlg.FilterIndex1());
  }
  {
    Profile().WriteString("titleext", "save", "png");
    CSaveDlg dlg(nullptr, Profile(), 0, "");
    cxtest::FileChooserSettleGuard settle;
    dlg.PrepareFilterList(TwoFormats());
    dlg.SelectDefaultFilter("zvq");
    EXPECT_EQ(2, dlg.FilterIndex1());
    EXPECT_EQ(kOwnFormatId, dlg.FormatId());
  }
}

TEST(CSaveDlg, ExistingFileIsConfirmedAndNoAsksAgain) {
  const fs::path dir = cxtest::MakeScratchDir("replace");
  cxtest::WriteFile(dir / "old.png", "x");
  const wxString existing = wxString::FromUTF8((dir / "old.png").string());
  const wxString fresh = wxString::FromUTF8((dir / "new.png").string());
  CSaveDlg dlg(nullptr, Profile(), 0, "old.png");
  cxtest::FileChooserSettleGuard settle;
  dlg.PrepareFilterList(TwoFormats());
  dlg.SelectDefaultFilter(nullptr);
  std::vector<std::string> asked;
  dlg.confirmReplace = [&](const std::string& p) {
    asked.push_back(p);
    return false;
  };
  int r = 0;
  wxTEST_DIALOG(r = dlg.ShowModal(), cxtest::ExpectFileDialog(existing), cxtest::ExpectFileDialog(fresh));
  EXPECT_EQ(wxID_OK, r);
  EXPECT_EQ(std::vector<std::string>{existing.utf8_string()}, asked);
  EXPECT_EQ(fresh.utf8_string(), dlg.ChosenPath());
  EXPECT_EQ(kPixstorePng, dlg.FormatId());
}

TEST(CSaveDlg, ReplaceQuestionUsesTheMessageBox) {
  const fs::path dir = cxtest::MakeScratchDir("replace2");
  cxtest::WriteFile(dir / "old.png", "x");
  const wxString existing = wxString::FromUTF8((dir / "old.png").string());
  CSaveDlg dlg(nullptr, Profile(), 0, "old.png");
  cxtest::FileChooserSettleGuard settle;
  dlg.PrepareFilterList(TwoFormats());
  MessageBoxTestHook hook({IDYES});
  int r = 0;
  wxTEST_DIALOG(r = dlg.ShowModal(), cxtest::ExpectFileDialog(existing));
  EXPECT_EQ(wxID_OK, r);
  ASSERT_EQ(1u, hook.Calls().size());
  EXPECT_NE(std::string::npos, hook.Calls()[0].text.find(existing.utf8_string()));
  EXPECT_EQ(MB_YESNO | MB_ICONWARNING, hook.Calls()[0].style);
}

// A name typed with the extension of another offered format saves in that
// format, whatever type the list shows; a name without a known extension
// gets the shown type's.
TEST(CSaveDlg, TypedExtensionDecidesTheFormatAndNamesGetTheTypesExtension) {
  const fs::path dir = cxtest::MakeScratchDir("typed-ext");
  SaveFilterList list;
  list.filters = {{"BMP (*.bmp)", "*.bmp"}, {"PNG (*.png)", "*.png"}, {"TIFF (*.tif;*.tiff)", "*.tif;*.tiff"},
                  {"FITS (*.fit;*.fits)", "*.fit;*.fits"}, {"All", "*.bmp;*.png;*.tif;*.tiff;*.fit;*.fits"},
                  {"Any", "*.*"}};
  list.count = 5;
  const struct {
    const char* typed;
    const char* proposed;  // picks the shown type
    const char* saved;
    int32_t format;
  } cases[] = {
      {"b_single.tif", "b.bmp", "b_single.tif", kPixstoreTiff},
      {"b_single2.png", "b.tif", "b_single2.png", kPixstorePng},
      {"b_single3.TIFF", "b.png", "b_single3.TIFF", kPixstoreTiff},
      {"plain", "b.png", "plain.png", kPixstorePng},
      {"odd.xyz", "b.tif", "odd.xyz.tif", kPixstoreTiff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CSaveDlg dlg(nullptr, Profile(), 0, c.proposed);
    dlg.PrepareFilterList(list);
    dlg.SelectDefaultFilter(nullptr);
    int r = 0;
    wxTEST_DIALOG(r = dlg.ShowModal(), cxtest::ExpectFileDialog(wxString::FromUTF8((dir / c.typed).string())));
    EXPECT_EQ(wxID_OK, r);
    EXPECT_EQ((dir / c.saved).string(), dlg.ChosenPath());
    EXPECT_EQ(c.format, dlg.FormatId());
  }
}

TEST(CSaveDlg, TheToolkitsOwnDialogFollowsTheChosenTypeWithNameAndOption) {
  // The real file dialog, driven as a user drives it: the file type is
  // chosen in the dialog while it runs, and the name field and the Option
  // button must follow.
  const fs::path dir = cxtest::MakeScratchDir("native-save");
  SaveFilterList list;
  list.filters = {{"JPEG (*.jpg;*.jpeg)", "*.jpg;*.jpeg"}, {"FITS (*.fits;*.fit)", "*.fits;*.fit"}, {"PNG (*.png)", "*.png"}};
  list.count = 3;
  CSaveDlg dlg(nullptr, Profile(), 0, "0001.jpg");
  dlg.SetDirectory(wxString::FromUTF8(dir.string()));
  dlg.PrepareFilterList(list);
  dlg.SelectDefaultFilter(nullptr);
  struct Seen {
    wxString name;
    bool option = false;
    int32_t format = -1;
  };
  std::vector<Seen> seen;
  wxTimer script;
  int step = 0;
  script.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* panel = dynamic_cast<CSaveDlgPanel*>(dlg.GetExtraControl());
    if (!panel) return;
    seen.push_back({SaveDialogTypedName(dlg), panel->OptionButton()->IsEnabled(), panel->formatId});
    switch (++step) {
      case 1: dlg.SetFilterIndex(1); break;  // FITS
      case 2: dlg.SetFilterIndex(2); break;  // PNG
      default: dlg.EndModal(wxID_CANCEL); script.Stop(); break;
    }
  });
  script.Start(600);
  EXPECT_EQ(wxID_CANCEL, dlg.ShowModal());
  script.Stop();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("0001.jpg", seen[0].name);
  EXPECT_TRUE(seen[0].option) << "JPEG has options";
  EXPECT_EQ(kPixstoreJpeg, seen[0].format);
  EXPECT_EQ("0001.fits", seen[1].name);
  EXPECT_FALSE(seen[1].option) << "FITS has none";
  EXPECT_EQ("0001.png", seen[2].name);
  EXPECT_TRUE(seen[2].option);
  EXPECT_EQ(kPixstorePng, seen[2].format);
}

// Starts the user's keyboard from outside the program: once a window named
// `title` shows, it gets the focus, `text` is typed key by key with `delayMs`
// between keys, then Return. The typing runs on its own, as a user's does,
// whether or not the program keeps up.
pid_t TypeIntoWindow(const std::string& title, const std::string& text, int delayMs) {
  // A search walks every window, and one that goes meanwhile (a tooltip,
  // the last dialog's popup) ends it with an X error: it is asked again.
  const std::string script = "w=; for t in $(seq 600); do w=$(xdotool search --onlyvisible --name \"^" + title +
                             "$\" 2>/dev/null | head -n1); [ -n \"$w\" ] && break; sleep 0.1; done; "
                             "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && sleep 0.3 && "
                             "xdotool key --clearmodifiers ctrl+a && xdotool type --clearmodifiers --delay " +
                             std::to_string(delayMs) + " -- \"$1\" && sleep 0.2 && xdotool key --clearmodifiers Return";
  const char* argv[] = {"sh", "-c", script.c_str(), "typist", text.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  return pid;
}

// A full path typed into the name field key by key, the field's completion
// popping up meanwhile, at several speeds, into dialogs with a proposed name
// and without one (an untitled picture), the path passing through a folder
// whose files come and go all the time: every time the dialog takes it and
// ends with that path, and the program keeps answering. Keys typed before
// the toolkit's field takes them can get lost on a loaded machine; a dialog
// still open while the program answers is tried again, and only a program
// that stops answering is a hang.
TEST(CSaveDlg, TypingAFullPathKeyByKeyEndsWithThatPathEveryTime) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  const fs::path dir = cxtest::MakeScratchDir("typed-path");
  fs::create_directories(dir / "sub folder");
  // The proposed file's own folder, where the dialog opens, is a quiet one:
  // the busy folder below is one the typed path passes through.
  fs::create_directories(dir / "pictures");
  for (int i = 0; i < 30; ++i) cxtest::WriteFile(dir / "sub folder" / ("typed-old-" + std::to_string(i) + ".png"), "x");
  PackedDib* image = CreateDib(32, 24, 24);
  // The program's heartbeat: a timer of the running dialog's event loop.
  std::atomic<int> beats{0};
  std::atomic<bool> giveUp{false};
  wxTimer heart;
  heart.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++beats;
    if (!giveUp.exchange(false)) return;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxFileDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
  });
  heart.Start(100);
  std::atomic<int> started{0};
  std::atomic<bool> stop{false};
  std::thread watchdog([&] {
    int lastBeats = beats, lastStarted = started;
    auto quiet = std::chrono::steady_clock::now(), since = quiet;
    while (!stop) {
      std::this_thread::sleep_for(100ms);
      const auto now = std::chrono::steady_clock::now();
      if (beats != lastBeats) {
        lastBeats = beats;
        quiet = now;
      } else if (now - quiet > 60s * cxtest::kWaitScale) {
        std::fprintf(stderr, "Save As %d: the program has not answered for a minute: the dialog hangs\n", int(started));
        std::abort();
      }
      if (started != lastStarted) {
        lastStarted = started;
        since = now;
      } else if (now - since > 40s * cxtest::kWaitScale) {
        giveUp = true;  // answering, but the keys went astray: try again
        since = now;
      }
    }
  });
  // A folder on the typed path whose entries come and go thousands of times
  // a second, as a shared temporary folder does while programs build and
  // test in it: the name field's completion lists that folder on the way.
  std::thread churn([&] {
    for (unsigned long n = 0; !stop; ++n) {
      const fs::path f = dir / ("busy-" + std::to_string(n % 64) + ".tmp");
      if (FILE* out = std::fopen(f.c_str(), "w")) {
        std::fputc('x', out);
        std::fclose(out);
      }
      std::remove(f.c_str());
    }
  });
  const int delays[] = {0, 1, 3, 12};
  int retries = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const std::string typed = (dir / "sub folder" / ("typed-" + std::to_string(i) + ".png")).string();
    std::string path = i % 3 == 2 ? std::string() : (dir / "pictures" / "proposed.png").string();
    SaveOptions options;
    ++started;
    const pid_t typist = TypeIntoWindow("Save As", typed, delays[i % 4]);
    ASSERT_GT(typist, 0);
    const int r = ShowSaveAsDialog(nullptr, Profile(), i % 2 == 1, image, &path, &options, 0, 0);
    int status = 0;
    waitpid(typist, &status, 0);
    cxtest::LetFileChooserSettle();
    if (r == 0 && retries < 3) {
      ++retries;
      --i;
      continue;
    }
    EXPECT_EQ(1, r);
    EXPECT_EQ(typed, path);
    EXPECT_EQ(kPixstorePng, options.image.formatId);
  }
  stop = true;
  watchdog.join();
  churn.join();
  heart.Stop();
  std::free(image);
}

TEST(COpenDlg, CarriesTheWildcardAndMultipleSelection) {
  COpenDlg dlg(nullptr, Profile(), false, "PNG (*.png)|*.png");
  EXPECT_TRUE(dlg.HasFlag(wxFD_MULTIPLE));
  EXPECT_TRUE(dlg.HasFlag(wxFD_FILE_MUST_EXIST));  // existing files only
  EXPECT_EQ("PNG (*.png)|*.png", dlg.GetWildcard());
  wxTEST_DIALOG(EXPECT_EQ(wxID_CANCEL, dlg.ShowModal()), cxtest::ExpectFileDialog(wxString(), wxID_CANCEL));
}

}  // namespace

namespace {

TEST(ShowSaveAsDialog, FillsOptionsAndRemembersTheExtension) {
  const fs::path dir = cxtest::MakeScratchDir("saveas");
  PackedDib* image = CreateDib(8, 8, 24);
  std::string path = (dir / "shot.dng").string();
  SaveOptions options;
  options.image.formatId = 99;
  const wxString chosen = wxString::FromUTF8((dir / "out.png").string());
  int r = 0;
  wxTEST_DIALOG(r = ShowSaveAsDialog(nullptr, Profile(), false, image, &path, &options, 0, 1),
                cxtest::ExpectFileDialog(chosen));
  EXPECT_EQ(1, r);
  EXPECT_EQ(chosen.utf8_string(), path);
  EXPECT_EQ("png", Profile().GetString("titleext", "save", ""));
  EXPECT_EQ(1, options.keepResolution);
  std::string p2 = (dir / "a.png").string();
  wxTEST_DIALOG(r = ShowSaveAsDialog(nullptr, Profile(), false, image, &p2, &options, 1, 0),
                cxtest::ExpectFileDialog(wxString::FromUTF8((dir / "a.zvq").string())));
  EXPECT_EQ(1, r);
  EXPECT_EQ("png", Profile().GetString("titleext", "save", ""));  // the own format is not remembered
  std::string p3 = p2;
  wxTEST_DIALOG(r = ShowSaveAsDialog(nullptr, Profile(), false, image, &p3, &options, 0, 0),
                cxtest::ExpectFileDialog(wxString(), wxID_CANCEL));
  EXPECT_EQ(0, r);
  EXPECT_EQ(p2, p3);
  std::free(image);
}

// The chooser opens in the folder of the file whose name it proposes, so
// that taking the proposal writes beside that file and not into the folder
// the program was started from. A picture without a file, or whose folder
// has gone, starts in the working folder.
TEST(ShowSaveAsDialog, OpensInTheFolderOfTheFileItNames) {
  const fs::path dir = cxtest::MakeScratchDir("saveasfolder");
  const fs::path shown = dir / "shown", started = dir / "started";
  fs::create_directories(shown);
  fs::create_directories(started);
  const cxtest::WorkingFolderScope workingFolder(started);
  PackedDib* image = CreateDib(8, 8, 24);
  struct Case {
    const char* what;
    std::string path;
    fs::path folder;  // where the chooser opens
    std::string name;  // what it proposes
    int answer;
  } cases[] = {
      {"a file", (shown / "shot.png").string(), shown, "shot.png", wxID_OK},
      {"a file whose folder has gone", (dir / "gone" / "shot.png").string(), started, "shot.png", wxID_OK},
      {"a picture without a file", "Untitled3", started, "", wxID_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.path;
    SaveOptions options;
    wxString folder, name;
    int r = -1;
    wxTEST_DIALOG(r = ShowSaveAsDialog(nullptr, Profile(), false, image, &path, &options, 0, 0),
                  cxtest::AcceptFileDialogProposal(&folder, &name, c.answer));
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(fs::path(folder.utf8_string()), c.folder, ec)) << folder;
    EXPECT_EQ(c.name, name.utf8_string());
    if (c.answer != wxID_OK) {
      EXPECT_EQ(0, r);
      continue;
    }
    ASSERT_EQ(1, r);
    EXPECT_TRUE(fs::equivalent(fs::path(path).parent_path(), c.folder, ec)) << path;
    EXPECT_EQ(c.name, fs::path(path).filename().string());
  }
  std::free(image);
}

}  // namespace
