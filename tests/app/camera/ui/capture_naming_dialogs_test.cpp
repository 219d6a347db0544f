// The capture-naming pages and dialogs under Xvfb: the sample each shows,
// the refusals of bad folders and numbers with their messages, and the
// profile keys and run settings each writes (the astronomy edition's still
// folder under the keys start-up reads).
#include "app/camera/ui/capture_naming_dialogs.h"
#include "app/shell/ui/buddy_spin.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstring>

#include <filesystem>
#include <string>

#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/spin_click.h"
#include "tests/app/camera/ui/side_bar_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The expected text comes from the same string table by key, so a reworded message does not break
// these tests; only showing the wrong message does.
std::string Msg(const char* key) { return lirrak_string(key); }

// Every naming page or dialog here is built from a CaptureNamingEnv, whose settings pointer leads
// to the fixture's one CaptureSettings. A copied environment therefore still writes the run
// settings that the tests read back, while the stored keys are read through the environment's
// profile.
class CaptureNamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "naming");
    frame->Show();
    // The counter outlives the single test, so each test of a run gets its own profile name:
    // NamingApp1, then NamingApp2. Without it, folders and limits stored by one test would show up
    // as starting values in the next, and the checks for absent keys would fail.
    static int n = 0;
    app = "NamingApp" + std::to_string(++n);
    env.profile = AppProfile("TestCo\\" + app, app);
    env.appName = app;
    env.settings = &settings;
    scratch = cxtest::MakeScratchDir("naming").string();
  }
  void TearDown() override {
    // Destroying a top-level window only schedules its deletion, so events are pumped afterwards
    // to let it happen before the next test. Pages built on the stack are already gone by now,
    // because the test body has ended; pages built with new go with the frame unless the test
    // destroyed them.
    frame->Destroy();
    cxtest::PumpEvents();
  }
  // Marks both the returned copy and the shared settings as astronomy, so that page and run agree
  // on the edition. The fixture's own env keeps its flag.
  CaptureNamingEnv Astro() {
    CaptureNamingEnv e = env;
    e.astronomy = true;
    settings.astronomy = true;
    return e;
  }
  std::string Sample(CaptureNamingForm& f) { return f.Sample()->GetValue().utf8_string(); }

  wxFrame* frame = nullptr;
  std::string app;
  CaptureNamingEnv env;
  CaptureSettings settings;
  PreferencesContext ctx;
  std::string scratch;
};

TEST_F(CaptureNamingTest, QuickSavePageStartsInDocumentsWithACounterSample) {
  CQuickSavePage page(frame, ctx, env);
  const std::string docs = (paths::DocumentsDir() / app).string();
  EXPECT_EQ(page.Form().Base()->GetValue().utf8_string(), docs);
  EXPECT_TRUE(fs::is_directory(docs));
  // The sample below depends on this default: with format 4 and no prefix the name is the bare
  // four-digit counter and the type.
  EXPECT_EQ(page.Form().Format()->GetSelection(), 4);
  EXPECT_EQ(Sample(page.Form()), docs + "/0001.jpg");
  // The prefix is trimmed and joined to the counter by a dash, so " slide " gives slide-0001.jpg.
  // A slash inside it becomes an underscore: "../up" turns into .._up, one plain file name.
  struct Case {
    const char* prefix;
    const char* ending;
  } cases[] = {
      {"   ", "/0001.jpg"},            // blanks are no prefix: no leading "-"
      {" slide ", "/slide-0001.jpg"},
      {"../up", "/.._up-0001.jpg"},  // never a way into another folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // SetValue on a text field sends a text event, so the sample follows without an explicit
    // refresh.
    page.Form().Prefix()->SetValue(c.prefix);
    EXPECT_EQ(Sample(page.Form()), docs + c.ending);
  }
  // Selecting a choice from code sends no event, unlike setting the text above, so the sample has
  // to be refreshed by hand.
  page.Form().Sub()->SetSelection(1);
  page.Form().RefreshSample();
  // Only the beginning of the subfolder's name is checked; the rest is left open.
  EXPECT_NE(Sample(page.Form()).find(docs + "/20"), std::string::npos);
  cxtest::SaveScreenshot(&page, "capture-naming-quicksave");
}

TEST_F(CaptureNamingTest, BadBaseFoldersAreRefusedWithTheirMessage) {
  CQuickSavePage page(frame, ctx, env);
  struct Case {
    const char* base;
    const char* key;
  } cases[] = {{"", "ids_corvalux_emptydir"}, {"   ", "ids_corvalux_emptydir"},
               {"relative/dir", "ids_corvalux_invaliddir"}, {"C:\\x", "ids_corvalux_invaliddir"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // A new hook for each case starts with an empty call list, so the count below belongs to this
    // one Apply.
    MessageBoxTestHook boxes;
    page.Form().Base()->SetValue(c.base);
    EXPECT_FALSE(page.Apply());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, Msg(c.key));
    // The mask 0xF0 keeps only the icon bits of the style, so the button bits do not matter here.
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONINFORMATION);
    // Getting the default back proves that the key is absent: a refused page must leave the stored
    // folder alone.
    EXPECT_EQ(env.profile.GetString("QuickSave", "Path", "<none>"), "<none>");
  }
  // "~" stands for the home folder; the folder is stored normalised.
  MessageBoxTestHook boxes;
  // Three things are normalised at once: the tilde becomes the home folder, the "." segment
  // disappears and the trailing slash is dropped, leaving caps/x under HOME.
  page.Form().Base()->SetValue("~/caps/./x/");
  page.Form().Prefix()->SetValue(" a/b ");
  page.Rename()->SetValue(true);
  ASSERT_TRUE(page.Apply());
  EXPECT_TRUE(boxes.Calls().empty());
  EXPECT_EQ(env.profile.GetString("QuickSave", "Path", ""), std::string(std::getenv("HOME")) + "/caps/x");
  EXPECT_EQ(env.profile.GetInt("QuickSave", "ShowRenameDlg", 0), 1);
  EXPECT_EQ(settings.prefix, "a_b");
  EXPECT_EQ(settings.type, "jpg");
  EXPECT_EQ(settings.quickSaveRename, 1);
}

TEST_F(CaptureNamingTest, RecordPageChecksItsLimitsAndWritesItsKeys) {
  CaptureNamingEnv a = Astro();
  CRecordPage page(frame, ctx, a);
  page.Form().Base()->SetValue(scratch);
  EXPECT_FALSE(page.Time()->IsEnabled());
  // Only the last eight characters are compared, exactly the length of "0001.ser", because a
  // subfolder may stand between the base folder and the file name.
  EXPECT_EQ(Sample(page.Form()).substr(Sample(page.Form()).size() - 8), "0001.ser");
  page.Form().Type()->SetSelection(1);
  page.Form().RefreshSample();
  EXPECT_EQ(Sample(page.Form()).substr(Sample(page.Form()).size() - 8), "0001.avi");
  // The time limit may be at most 36000 and not 0, and the frame limit at most 1000000. Text that
  // is no whole number, such as "12a" or an empty field, gets a different message from a number
  // out of range. The last row has to be an accepted one with both limits ticked, since the
  // profile checks after the loop read what it stored.
  struct Case {
    bool timeOn, frameOn;
    const char* time;
    const char* frames;
    const char* key;  // null: accepted
  } cases[] = {
      {true, false, "0", "1", "ids_outofrange"},
      {true, false, "36001", "1", "ids_outofrange"},
      {true, false, "12a", "1", "ids_framix_util_integer"},
      {false, true, "x", "1000001", "ids_outofrange"},
      {false, true, "x", "", "ids_framix_util_integer"},
      {false, false, "x", "y", nullptr},  // unticked limits are not read
      {true, true, "36000", "1000000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " " + c.frames);
    page.TimeOn()->SetValue(c.timeOn);
    page.FrameOn()->SetValue(c.frameOn);
    page.Time()->SetValue(c.time);
    page.Frames()->SetValue(c.frames);
    MessageBoxTestHook boxes;
    EXPECT_EQ(page.Apply(), c.key == nullptr);
    // This has to be an ASSERT: with no recorded call, the test must stop before it indexes the
    // first one.
    ASSERT_EQ(boxes.Calls().size(), c.key ? 1u : 0u);
    if (c.key) {
      EXPECT_EQ(boxes.Calls()[0].text, Msg(c.key));
    }
  }
  const AppProfile& p = a.profile;
  EXPECT_EQ(p.GetString("Record", "Path", ""), scratch);
  EXPECT_EQ(p.GetInt("Record", "Ext", -1), 1);
  EXPECT_EQ(p.GetInt("Record", "LimitTime", -1), 36000);
  EXPECT_EQ(p.GetInt("Record", "LimitFrame", -1), 1000000);
  EXPECT_EQ(p.GetInt("Record", "bLimitTime", -1), 1);
  // The test never picks a subfolder kind, so 6 is the astronomy page's own default being written
  // out.
  EXPECT_EQ(p.GetInt("Record", "Subdir", -1), 6);
  EXPECT_EQ(settings.recordContainer, 1);
  EXPECT_EQ(settings.timeLimit, 36000);
  // The stand-in keys of earlier builds are not written.
  EXPECT_EQ(p.GetInt("Record", "TimeLimit", -7), -7);
  EXPECT_EQ(p.GetInt("Record", "FrameLimit", -7), -7);
}

TEST_F(CaptureNamingTest, CapturePageChecksIntervalAndTotal) {
  CaptureNamingEnv a = Astro();
  CAutoastroPage page(frame, ctx, false, a);
  page.Form().Base()->SetValue(scratch);
  TimeLapseControls& l = page.Lapse();
  // The interval runs from 1 to 3600 and the total from 1 to 99999. The order of rows matters: the
  // every-frame row must come before the first accepted interval, because the absent-key check in
  // the loop would otherwise find that stored 5.
  struct Case {
    bool every, totalOn;
    const char* interval;
    const char* total;
    const char* key;
  } cases[] = {
      {false, false, "0", "1", "ids_outofrange"},
      {false, false, "3601", "1", "ids_outofrange"},
      {false, false, "1a", "1", "ids_framix_util_integer"},
      {false, true, "5", "0", "ids_outofrange"},
      {true, false, "0", "0", nullptr},  // every frame: the interval is neither tested nor stored
      {false, true, "5", "100000", "ids_outofrange"},  // a pasted total longer than can be typed
      {false, true, "5", "99999", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " " + c.total);
    (c.every ? l.everyFrame : l.slot)->SetValue(true);
    l.totalOn->SetValue(c.totalOn);
    // Setting radios and check boxes from code sends no event, so the enabled state of the fields
    // is brought up to date by hand.
    l.Enabling();
    l.interval->SetValue(c.interval);
    l.total->SetValue(c.total);
    MessageBoxTestHook boxes;
    EXPECT_EQ(page.Apply(), c.key == nullptr);
    ASSERT_EQ(boxes.Calls().size(), c.key ? 1u : 0u);
    if (c.key) {
      EXPECT_EQ(boxes.Calls()[0].text, Msg(c.key));
    }
    if (c.every) {
      // The key is still absent after an accepted every-frame row, which also shows that the
      // refused rows before it stored no interval.
      EXPECT_EQ(a.profile.GetInt("Autoastro", "AutoastroInteval", -1), -1);
    }
  }
  EXPECT_EQ(a.profile.GetInt("Autoastro", "AutoastroInteval", -1), 5);
  EXPECT_EQ(a.profile.GetInt("Autoastro", "AutoastroTimes", -1), 99999);
  EXPECT_EQ(a.profile.GetString("Autoastro", "Path", ""), scratch);
  EXPECT_EQ(settings.interval, 5);
  EXPECT_EQ(settings.total, 99999);
}

TEST_F(CaptureNamingTest, TypingStopsAtTheFieldsLengthButAPastedTextStaysForTheRangeCheck) {
  CaptureNamingEnv a = Astro();
  // Built with new and never deleted here: the frame owns its child page and destroys it in
  // TearDown.
  auto* page = new CAutoastroPage(frame, ctx, false, a);
  frame->SetClientSize(page->GetBestSize());
  page->SetSize(frame->GetClientSize());
  cxtest::PumpEvents();
  TimeLapseControls& l = page->Lapse();
  l.slot->SetValue(true);
  l.totalOn->SetValue(true);
  l.Enabling();
  // Set from code, as a paste would: the whole text is there.
  l.total->SetValue("100000");
  EXPECT_EQ(l.total->GetValue(), "100000");
  // The kept lengths match the largest legal values: five digits for a total of 99999, four for an
  // interval of 3600.
  const struct {
    wxTextCtrl* edit;
    const char* typed;
    const char* kept;
  } cases[] = {{l.total, "1234567", "12345"}, {l.interval, "123456", "1234"}};
  frame->Raise();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    c.edit->ChangeValue(wxString());
    c.edit->SetFocus();
    // Simulated keys go to whichever window has the focus. If the display does not grant it, the
    // typing proves nothing, so the test is skipped rather than failed.
    if (!cxtest::PumpUntil([&] { return wxWindow::FindFocus() == c.edit; }, std::chrono::milliseconds(2000)))
      GTEST_SKIP() << "the display gives no keyboard focus";
    wxUIActionSimulator sim;
    sim.Text(c.typed);
    cxtest::PumpUntil([&] { return c.edit->GetValue().length() >= strlen(c.kept); }, std::chrono::milliseconds(3000));
    // The condition is never true, so this simply pumps events for 200 ms. Without it the field
    // could be read at "12345" while the 6 and 7 were still on their way, and a missing length
    // limit would go unnoticed.
    cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(c.edit->GetValue(), c.kept);
  }
}

TEST_F(CaptureNamingTest, StillFoldersAreWrittenWhereTheEditionReadsThem) {
  // The astronomy edition starts from the Autoastro keys; the microscopy
  // edition from the Auto keys.
  for (bool astronomy : {false, true}) {
    SCOPED_TRACE(astronomy ? "astronomy" : "microscopy");
    CaptureNamingEnv e = env;
    e.astronomy = astronomy;
    // Each edition gets a profile of its own, ending in A or M. In a shared one, the keys written
    // by the first pass would break the second pass's check that the other section is empty.
    e.profile = AppProfile("TestCo\\" + app + (astronomy ? "A" : "M"), app);
    const char* own = astronomy ? "Autoastro" : "Auto";
    const char* other = astronomy ? "Auto" : "Autoastro";
    const std::string dirA = scratch + "/seq", dirB = scratch + "/batch";
    {
      // The dialog lives in its own block, so it is gone before the batch dialog is built and
      // reads the folder stored here.
      CSequenceOptionsDlg seq(frame, false, e);
      seq.SaveToDisk()->SetValue(true);
      seq.Form().Base()->SetValue(dirA);
      seq.Form().Sub()->SetSelection(2);
      ASSERT_TRUE(seq.Accept());
      EXPECT_EQ(seq.BasePath(), dirA);
      EXPECT_EQ(e.profile.GetInt("SequenceOptions", "seqmode", -1), 1);
      EXPECT_EQ(e.profile.GetString(own, "Path", ""), dirA);
      EXPECT_EQ(e.profile.GetInt(own, "Subdir", -1), 2);
      // The other edition's section must stay untouched, or a start of that edition would pick up
      // this folder.
      EXPECT_EQ(e.profile.GetString(other, "Path", "<none>"), "<none>");
      EXPECT_EQ(astronomy ? settings.astroSubdir : settings.subdirKind, 2u);
    }
    {
      CBatchSaveDlg batch(frame, e);
      // The astronomy edition offers eight subfolder kinds and the microscopy edition three, so a
      // stored index is only meaningful within its own section.
      EXPECT_EQ(batch.Form().Sub()->GetCount(), astronomy ? 8u : 3u);
      EXPECT_EQ(batch.Form().Base()->GetValue().utf8_string(), dirA);  // where the last one left it
      batch.Form().Base()->SetValue(dirB);
      batch.Form().Sub()->SetSelection(1);
      ASSERT_TRUE(batch.Accept());
      EXPECT_EQ(e.profile.GetString(own, "Path", ""), dirB);
      EXPECT_EQ(e.profile.GetInt(own, "Subdir", -1), 1);
      EXPECT_EQ(e.profile.GetString(other, "Path", "<none>"), "<none>");
      if (astronomy) {
        EXPECT_EQ(settings.astroPath, dirB);
      }
    }
  }
}

TEST_F(CaptureNamingTest, SequenceModeFollowsTheRadiosAtOnce) {
  // The run setting and the profile start out equal, so the difference found after the dialog
  // closes can only come from the radio click.
  settings.sequenceMode = 0;
  env.profile.WriteInt("SequenceOptions", "seqmode", 0);
  {
    CSequenceOptionsDlg seq(frame, false, env);
    EXPECT_TRUE(seq.ShowInWindow()->GetValue());
    EXPECT_FALSE(seq.Form().Base()->IsEnabled());
    seq.SaveToDisk()->SetValue(true);
    // Setting the radio from code sends no event, so the click is built and handed to the
    // control's event handler, the way a user's choice would arrive.
    wxCommandEvent click(wxEVT_RADIOBUTTON, seq.SaveToDisk()->GetId());
    click.SetEventObject(seq.SaveToDisk());
    seq.SaveToDisk()->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(seq.Form().Base()->IsEnabled());
    // Cancelled: the run keeps the new mode, the profile the old one.
  }
  // The dialog was destroyed without Accept. The radio handler had already changed the run's mode,
  // while the profile is left for Accept to write.
  EXPECT_EQ(settings.sequenceMode, 1);
  EXPECT_EQ(env.profile.GetInt("SequenceOptions", "seqmode", -1), 0);
  // Raw stills are always saved, with the one raw type.
  CSequenceOptionsDlg raw(frame, true, env);
  EXPECT_TRUE(raw.SaveToDisk()->GetValue());
  EXPECT_FALSE(raw.SaveToDisk()->IsEnabled());
  ASSERT_EQ(raw.Form().Type()->GetCount(), 1u);
  EXPECT_EQ(raw.Form().Type()->GetString(0), "dng (DNG)");
}

TEST_F(CaptureNamingTest, TimeLapseDialogClampsStoredValuesAndStoresItsOwn) {
  // Stored values are pulled into range when the dialog opens, at both ends: a slot of 0 shows 1
  // and 5000 shows 3600, times of 200000 show 99999 and 0 shows 1. The last row shows that legal
  // values pass unchanged.
  struct Case {
    int slot, times;
    int wantSlot, wantTimes;
  } cases[] = {{0, 200000, 1, 99999}, {5000, 0, 3600, 1}, {6, 100, 6, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    env.profile.WriteInt("Auto", "Slot", c.slot);
    env.profile.WriteInt("Auto", "Times", c.times);
    env.profile.WriteInt("Auto", "Limit", 0);
    CAutoDlg dlg(frame, false, env);
    EXPECT_EQ(dlg.Lapse().interval->GetValue(), wxString::Format("%d", c.wantSlot));
    EXPECT_EQ(dlg.Lapse().total->GetValue(), wxString::Format("%d", c.wantTimes));
    // The total follows the stored Limit of 0, so it is shown clamped but cannot be edited.
    EXPECT_FALSE(dlg.Lapse().total->IsEnabled());
  }
  CAutoDlg raw(frame, true, env);
  ASSERT_EQ(raw.Form().Type()->GetCount(), 1u);
  EXPECT_EQ(raw.Form().Sub()->GetCount(), 3u);
  CAutoDlg dlg(frame, false, env);
  dlg.Form().Base()->SetValue(scratch);
  dlg.Lapse().everyFrame->SetValue(true);
  dlg.Lapse().Enabling();
  EXPECT_FALSE(dlg.Lapse().interval->IsEnabled());
  // Disabled, but still checked.
  dlg.Lapse().interval->SetValue("0");
  {
    MessageBoxTestHook boxes;
    // Unlike the capture page, which ignores the interval when every frame is taken, this dialog
    // refuses a bad one even then.
    EXPECT_FALSE(dlg.Accept());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, Msg("ids_outofrange"));
  }
  dlg.Lapse().interval->SetValue("30");
  ASSERT_TRUE(dlg.Accept());
  EXPECT_TRUE(dlg.EveryFrame());
  EXPECT_EQ(dlg.Interval(), 30);
  // The interval is stored although every frame is captured, so it is there again when the user
  // goes back to a timed capture.
  EXPECT_EQ(env.profile.GetInt("Auto", "Slot", -1), 30);
  EXPECT_EQ(env.profile.GetInt("Auto", "CaptureAll", -1), 1);
  EXPECT_EQ(env.profile.GetString("Auto", "Path", ""), scratch);
}

}  // namespace

// The up-downs of the naming pages step from what their fields show (typed
// or stored), and the stepped number is what the page then applies.
TEST_F(CaptureNamingTest, EveryUpDownStepsFromTheShownValueAndIsApplied) {
  // The arrows are clicked as a user would, so the frame is made large enough to lay out the whole
  // page.
  frame->SetClientSize(frame->FromDIP(wxSize(700, 560)));
  CaptureNamingEnv a = Astro();
  auto* record = new CRecordPage(frame, ctx, a);
  record->SetSize(frame->GetClientSize());
  record->Layout();
  record->Form().Base()->SetValue(scratch);
  cxtest::SetCheck(record->TimeOn(), true);
  cxtest::SetCheck(record->FrameOn(), true);
  cxtest::PumpUntil([&] { return record->IsShownOnScreen(); });
  struct Row {
    const char* name;
    wxTextCtrl* edit;
    int spin;
    const char* typed;
    bool up;
    const char* shown;
  };
  // An ASSERT in this lambda leaves only the lambda, so a missing or disabled up-down fails its
  // own row and the test goes on.
  const auto step = [&](wxWindow* page, const Row& row) {
    SCOPED_TRACE(row.name);
    // The cast gives null both when no window has this id and when the window is of another class;
    // the check below covers both.
    auto* spin = dynamic_cast<CBuddySpin*>(page->FindWindow(row.spin));
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->IsEnabled());
    // The field is changed from code just before the click, so an up-down that kept its own old
    // position would step to the wrong number: 120 must become 121.
    row.edit->SetValue(row.typed);
    cxtest::ClickSpinArrow(spin, row.up);
    EXPECT_EQ(row.edit->GetValue(), row.shown);
  };
  step(record, {"time limit", record->Time(), 1498, "120", true, "121"});
  step(record, {"frame limit", record->Frames(), 1114, "500", false, "499"});
  {
    MessageBoxTestHook boxes;
    // The stepped numbers must count as ordinary input: Apply reads 121 and 499 from the fields
    // and accepts them without a message.
    EXPECT_TRUE(record->Apply());
    EXPECT_TRUE(boxes.Calls().empty());
  }
  EXPECT_EQ(settings.timeLimit, 121);
  EXPECT_EQ(a.profile.GetInt("Record", "LimitFrame", -1), 499);
  // The page is removed before the next one is put in the same frame, where it would otherwise
  // overlap it and could catch the clicks. The pointer must not be used after this.
  record->Destroy();

  auto* capture = new CAutoastroPage(frame, ctx, false, a);
  capture->SetSize(frame->GetClientSize());
  capture->Layout();
  capture->Form().Base()->SetValue(scratch);
  TimeLapseControls& l = capture->Lapse();
  l.slot->SetValue(true);
  l.totalOn->SetValue(true);
  // The up-downs have to be enabled before step clicks them, and the radio and check box set above
  // do not cause that by themselves.
  l.Enabling();
  cxtest::PumpEvents();
  step(capture, {"interval", l.interval, 1149, "30", true, "31"});
  step(capture, {"total", l.total, 1167, "10", false, "9"});
  {
    MessageBoxTestHook boxes;
    EXPECT_TRUE(capture->Apply());
    EXPECT_TRUE(boxes.Calls().empty());
  }
  EXPECT_EQ(settings.interval, 31);
  EXPECT_EQ(settings.total, 9);
  capture->Destroy();
}
