// The target page over a target file in a scratch folder: the built-in list
// without a file, add (same name refused, other letter case accepted, blanks
// trimmed, blanks only not confirmable), remove, up and down with their
// button rule, import (a damaged file refused and reported, an empty one
// empties the list), export (a failure reported), and applying rewrites the
// file only after a change.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/camera/ui/target_page.h"
#include "app/services/app_lists.h"
#include "platform/ui/message_box.h"
#include "support/file_dialog_expect.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Rows(wxListView* list) {
  std::vector<std::string> rows;
  for (long i = 0; i < list->GetItemCount(); ++i)
    rows.push_back(std::string((list->GetItemText(i, 0) + " " + list->GetItemText(i, 1)).utf8_str()));
  return rows;
}

class TargetPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cx-targets-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TheAppLists().SetFiles(dir_, "corvalux");
    TheAppLists().LoadTargetsOrBuiltIn();
    frame_ = new wxFrame(nullptr, wxID_ANY, "targets", wxDefaultPosition, wxSize(600, 400));
    PreferencesContext ctx;
    ctx.astronomy = true;
    page_ = new CTargetPage(frame_, ctx);
    frame_->Show();
    cxtest::PumpEvents();
  }
  void TearDown() override {
    CTargetPage::SetFileChooser(nullptr);
    CTargetPage::SetNameAsker(nullptr);
    frame_->Destroy();
    cxtest::PumpEvents();
    fs::remove_all(dir_);
  }
  // A click on one row: it alone is selected.
  void Select(long row) {
    for (long i = 0; i < page_->List()->GetItemCount(); ++i) page_->List()->Select(i, i == row);
    cxtest::PumpEvents();
  }
  bool Enabled(int id) { return page_->FindWindow(id)->IsEnabled(); }
  void Press(int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(page_->FindWindow(id));
    page_->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
  }

  fs::path dir_;
  wxFrame* frame_ = nullptr;
  CTargetPage* page_ = nullptr;
};

}  // namespace

TEST_F(TargetPageTest, WithoutAFileTheBuiltInNamesShowNumbered) {
  const std::vector<std::string> rows = Rows(page_->List());
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "1 Sun");
  EXPECT_EQ(rows[5], "6 Jupiter");
  EXPECT_EQ(rows.back(), "10 Pluto");
  EXPECT_EQ(page_->List()->GetSelectedItemCount(), 0);
  for (int id : {IDC_TARGET_REMOVE, IDC_TARGET_UP, IDC_TARGET_DOWN}) EXPECT_FALSE(Enabled(id)) << id;
  for (int id : {IDC_TARGET_ADD, IDC_TARGET_IMPORT, IDC_TARGET_EXPORT}) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(TargetPageTest, AddRefusesTheSameNameAndTrimsBlanks) {
  struct Case {
    const char* typed;
    bool added;
    const char* last;
  } cases[] = {{"moon", true, "11 moon"},     {"Moon", false, "11 moon"}, {"  Vega  ", true, "12 Vega"},
               {"Vega", false, "12 Vega"},    {"   ", false, "12 Vega"},  {"M 31", true, "13 M 31"}};
  for (const Case& c : cases) {
    MessageBoxTestHook boxes;
    std::string text = c.typed;
    CTargetPage::SetNameAsker([&](wxWindow*, wxString* name) {
      *name = wxString::FromUTF8(text);
      return true;
    });
    Press(IDC_TARGET_ADD);
    EXPECT_EQ(Rows(page_->List()).back(), c.last) << c.typed;
    const bool duplicate = !c.added && std::string(c.typed).find_first_not_of(' ') != std::string::npos;
    EXPECT_EQ(boxes.Calls().size(), duplicate ? 1u : 0u) << c.typed;
    if (duplicate) {
      EXPECT_NE(boxes.Calls()[0].text.find(std::string(c.typed)), std::string::npos) << boxes.Calls()[0].text;
    }
  }
  EXPECT_TRUE(page_->Modified());

  // The name dialog: OK only with something besides blanks.
  CTargetNameDlg dialog(frame_);
  const struct {
    const char* text;
    bool ok;
  } edits[] = {{"", false}, {"   ", false}, {" x ", true}, {"Saturn", true}};
  for (const auto& e : edits) {
    dialog.Edit()->ChangeValue(e.text);
    EXPECT_EQ(dialog.CanConfirm(), e.ok) << '"' << e.text << '"';
  }
}

TEST_F(TargetPageTest, RemoveUpAndDownMoveTheSelectedName) {
  Select(0);
  EXPECT_TRUE(Enabled(IDC_TARGET_REMOVE));
  EXPECT_TRUE(Enabled(IDC_TARGET_UP));
  Press(IDC_TARGET_DOWN);
  EXPECT_EQ(Rows(page_->List())[0], "1 Moon");
  EXPECT_EQ(Rows(page_->List())[1], "2 Sun");
  EXPECT_EQ(page_->List()->GetFirstSelected(), 1) << "the selection follows the name";
  Press(IDC_TARGET_UP);
  Press(IDC_TARGET_UP);  // already first: nothing
  EXPECT_EQ(Rows(page_->List())[0], "1 Sun");
  Select(9);
  Press(IDC_TARGET_DOWN);  // already last: nothing
  EXPECT_EQ(Rows(page_->List())[9], "10 Pluto");
  Press(IDC_TARGET_REMOVE);
  ASSERT_EQ(Rows(page_->List()).size(), 9u);
  EXPECT_EQ(page_->List()->GetSelectedItemCount(), 0);
  EXPECT_FALSE(Enabled(IDC_TARGET_REMOVE));
  // Two rows selected: no single name to act on.
  page_->List()->Select(0);
  page_->List()->Select(1);
  cxtest::PumpEvents();
  EXPECT_FALSE(Enabled(IDC_TARGET_REMOVE));
  EXPECT_FALSE(Enabled(IDC_TARGET_UP));
  // One name left: up and down stay off.
  while (page_->Working().size() > 1) {
    Select(0);
    Press(IDC_TARGET_REMOVE);
  }
  Select(0);
  EXPECT_TRUE(Enabled(IDC_TARGET_REMOVE));
  EXPECT_FALSE(Enabled(IDC_TARGET_UP));
  EXPECT_FALSE(Enabled(IDC_TARGET_DOWN));
}

TEST_F(TargetPageTest, ImportTakesOnlyAFileThatPassesItsChecksAndSaysWhenNot) {
  const TargetList names = {u"Orion Nebula", u"M 42", u"Andromeda"};
  const fs::path good = dir_ / "good.tgt", flipped = dir_ / "flipped.tgt", empty = dir_ / "empty.tgt";
  ASSERT_TRUE(WriteTargetsFile(good, names));
  std::vector<uint8_t> bytes = BuildTargetsFile(names);
  bytes.back() ^= 0x01;
  std::ofstream(flipped, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(WriteTargetsFile(empty, {}));
  EXPECT_EQ(fs::file_size(empty), 36u);

  struct Case {
    fs::path path;
    bool ok;
    size_t count;
  } cases[] = {{flipped, false, 10}, {dir_ / "missing.tgt", false, 10}, {good, true, 3}, {empty, true, 0}};
  for (const Case& c : cases) {
    MessageBoxTestHook boxes;
    const std::string path = c.path.string();
    CTargetPage::SetFileChooser([&](wxWindow*, bool save) { return save ? std::string() : path; });
    Press(IDC_TARGET_IMPORT);
    EXPECT_EQ(page_->Working().size(), c.count) << path;
    EXPECT_EQ(boxes.Calls().size(), c.ok ? 0u : 1u) << path;
    if (c.count == 3) {
      EXPECT_EQ(Rows(page_->List())[1], "2 M 42");
    }
  }
}

TEST_F(TargetPageTest, ExportWritesTheWorkingListAndReportsAFailure) {
  const fs::path out = dir_ / "out.tgt";
  std::string path = out.string();
  CTargetPage::SetFileChooser([&](wxWindow*, bool save) { return save ? path : std::string(); });
  {
    MessageBoxTestHook boxes;
    Press(IDC_TARGET_EXPORT);
    EXPECT_TRUE(boxes.Calls().empty());
  }
  TargetList back;
  ASSERT_TRUE(ReadTargetsFile(out, &back));
  EXPECT_EQ(back, page_->Working());
  path = (dir_ / "no-such-folder" / "out.tgt").string();
  MessageBoxTestHook boxes;
  Press(IDC_TARGET_EXPORT);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls()[0].text.find("no-such-folder"), std::string::npos);
}

// Export through the save dialog: "run2" writes run2.tgt, so an existing
// run2.tgt is asked about first; No leaves it as it was, Yes replaces it.
TEST_F(TargetPageTest, ExportAsksBeforeReplacingTheFileItWrites) {
  const fs::path existing = dir_ / "run2.tgt";
  cxtest::WriteFile(existing, "old");
  const wxString typed = wxString::FromUTF8((dir_ / "run2").string());
  {
    MessageBoxTestHook boxes({IDNO});
    wxTEST_DIALOG(Press(IDC_TARGET_EXPORT), cxtest::ExpectFileDialog(typed),
                  cxtest::ExpectFileDialog(wxString(), wxID_CANCEL));
    EXPECT_EQ(boxes.Calls().size(), 1u);
    EXPECT_TRUE(cxtest::ReadFile(existing) == "old") << "run2.tgt was replaced";
  }
  {
    MessageBoxTestHook boxes({IDYES});
    wxTEST_DIALOG(Press(IDC_TARGET_EXPORT), cxtest::ExpectFileDialog(typed));
    EXPECT_EQ(boxes.Calls().size(), 1u);
    TargetList back;
    ASSERT_TRUE(ReadTargetsFile(existing, &back));
    EXPECT_EQ(back, page_->Working());
  }
}

TEST_F(TargetPageTest, ApplyingRewritesTheFileOnlyAfterAChange) {
  const fs::path file = TheAppLists().TargetsPath();
  int told = 0;
  TheAppLists().onTargetsChanged = [&] { ++told; };
  page_->Apply();
  EXPECT_FALSE(fs::exists(file)) << "the built-in list unchanged writes nothing";
  EXPECT_EQ(told, 0);
  CTargetPage::SetNameAsker([](wxWindow*, wxString* name) {
    *name = "Vega";
    return true;
  });
  Press(IDC_TARGET_ADD);
  page_->Apply();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(told, 1);
  TargetList stored;
  ASSERT_TRUE(ReadTargetsFile(file, &stored));
  EXPECT_EQ(stored.back(), u"Vega");
  const auto written = fs::last_write_time(file);
  page_->Apply();
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(told, 1);
  TheAppLists().onTargetsChanged = nullptr;
}

// A name with characters beyond the Basic Multilingual Plane is stored as
// surrogate pairs in the target file and shown whole: after adding, after a
// refill of the list, after an import and on a fresh page (a restart).
TEST_F(TargetPageTest, NamesBeyondTheBasicPlaneStayWholeThroughTheFileAndTheList) {
  const std::string comet = "Comet \xE2\x98\x84 \xF0\x9F\x8C\xA0";          // U+2604, U+1F320
  const std::string mars = "\xF0\x9D\x94\x90\xF0\x9D\x94\x9E rs";          // U+1D510, U+1D51E
  const std::u16string cometWide = u"Comet \u2604 \U0001F320";
  const std::u16string marsWide = u"\U0001D510\U0001D51E rs";
  ASSERT_EQ(cometWide.size(), 10u) << "a surrogate pair for the shooting star";
  CTargetPage::SetNameAsker([&](wxWindow*, wxString* name) {
    *name = wxString::FromUTF8(comet);
    return true;
  });
  Press(IDC_TARGET_ADD);
  EXPECT_EQ(Rows(page_->List()).back(), "11 " + comet);
  EXPECT_EQ(page_->Working().back(), cometWide);
  {
    // The same name again is the same name.
    MessageBoxTestHook boxes;
    Press(IDC_TARGET_ADD);
    EXPECT_EQ(page_->Working().size(), 11u);
    EXPECT_EQ(boxes.Calls().size(), 1u);
  }
  // A refill (removing the first name) shows it from the stored text.
  Select(0);
  Press(IDC_TARGET_REMOVE);
  EXPECT_EQ(Rows(page_->List()).back(), "10 " + comet);
  page_->Apply();
  TargetList stored;
  ASSERT_TRUE(ReadTargetsFile(TheAppLists().TargetsPath(), &stored));
  EXPECT_EQ(stored.back(), cometWide);

  // An import of a file that holds such names.
  const fs::path file = dir_ / "astral.tgt";
  ASSERT_TRUE(WriteTargetsFile(file, {marsWide, cometWide}));
  CTargetPage::SetFileChooser([&](wxWindow*, bool save) { return save ? std::string() : file.string(); });
  Press(IDC_TARGET_IMPORT);
  EXPECT_EQ(Rows(page_->List()), (std::vector<std::string>{"1 " + mars, "2 " + comet}));

  // A fresh page over the applied list.
  auto* again = new CTargetPage(frame_, PreferencesContext{});
  EXPECT_EQ(Rows(again->List()).back(), "10 " + comet);
  again->Destroy();
}
