// Parameter groups against a fake camera interface: what the panel offers
// with and without groups, Save, Load and Overwrite with their refusals, the
// name dialog, and the manager's edits, files and hand-back, including a
// camera that went away or was replaced while the manager was open.
#include "app/camera/ui/pgt_panel.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/camera/engine/pgt_file.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The camera's group list as IVexolarPgt shows it, with the SDK's results.
class FakePgt : public IVexolarPgt {
 public:
  // The product must have at most 31 UTF-16 units, because get_Product copies it without a length
  // check into 32 units and the last one has to stay zero.
  explicit FakePgt(std::u16string product) : product_(std::move(product)) {}
  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  // Only counts. Release never deletes, since the fixture's unique_ptr owns the object, so refs
  // shows exactly how many references are still out.
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  // The count travels in the HRESULT itself: three groups answer 3, and an empty list answers 0,
  // the same value as S_OK.
  HRESULT get_Count() override { return static_cast<HRESULT>(groups.size()); }
  HRESULT get_Product(char16_t product[32]) override {
    // Clears all 32 units, 64 bytes, first, so that the shorter copy below ends in zeros and
    // comparing whole arrays gives a stable result.
    std::memset(product, 0, 64);
    std::memcpy(product, product_.data(), product_.size() * 2);
    return S_OK;
  }
  HRESULT get_Group(unsigned index, ParameterGroupRecord* record) override {
    // An index past the end leaves the record unwritten.
    if (index >= groups.size()) return E_INVALIDARG;
    *record = groups[index];
    return S_OK;
  }
  HRESULT Save(const char16_t* name) override {
    // Logged before the checks, so a test can tell a name the camera refused from one that was
    // never sent.
    saved.push_back(name);
    if (!name[0]) return kPgtNullName;
    for (const auto& g : groups)
      if (GroupName(g) == name) return kPgtSameName;
    // The fill byte is the new position counted from 1: with three groups present, the fourth is
    // filled with 4.
    groups.push_back(Make(name, static_cast<uint8_t>(groups.size() + 1)));
    return S_OK;
  }
  HRESULT Load(unsigned index) override {
    // Logged even when the index is out of range. Nothing else changes, so the log is the only
    // trace of a load.
    loads.push_back(index);
    return index < groups.size() ? S_OK : loadFailure;
  }
  HRESULT Overwrite(unsigned index) override {
    overwrites.push_back(index);
    // The configurable result applies only to an index that exists; past the end the answer is
    // kPgtGeneric whatever the test has set. The stored group is not altered in either case.
    return index < groups.size() ? overwriteResult : kPgtGeneric;
  }
  HRESULT put_Groups(const ParameterGroupRecord* records, unsigned count) override {
    ++putCalls;
    // Replaces the list as a whole, so groups missing from the records are gone, and a count of 0
    // empties it.
    groups.assign(records, records + count);
    return S_OK;
  }

  // Fills every byte before setting the name, so fields such as speed carry the fill value and
  // show which group a record came from even after it has been renamed.
  static ParameterGroupRecord Make(const std::u16string& name, uint8_t fill) {
    ParameterGroupRecord r;
    std::memset(&r, fill, sizeof r);
    SetGroupName(r, name);
    return r;
  }
  void SetProduct(std::u16string p) { product_ = std::move(p); }

  int refs = 0;
  std::vector<ParameterGroupRecord> groups;
  std::vector<std::u16string> saved;
  std::vector<unsigned> loads, overwrites;
  int putCalls = 0;
  HRESULT loadFailure = kPgtGeneric;
  HRESULT overwriteResult = S_OK;

 private:
  std::u16string product_;
};

// Answers each modal dialog with `drive` (the dialog is never shown).
class DialogDriver : public wxModalDialogHook {
 public:
  // Works from construction to destruction, so its scope must enclose the call that opens the
  // dialog. One driver also answers dialogs opened from within another dialog.
  explicit DialogDriver(std::function<int(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~DialogDriver() override { Unregister(); }
  int Enter(wxDialog* d) override {
    ++opened;
    // Any value other than wxID_NONE becomes the result of ShowModal without the dialog appearing.
    // Returning wxID_NONE would show it for real and leave the test waiting for a user.
    return drive_(d);
  }
  void Exit(wxDialog*) override {}
  int opened = 0;

 private:
  std::function<int(wxDialog*)> drive_;
};

// Types a name into the name dialog and presses OK the way the button does.
int AnswerName(wxDialog* d, const wxString& typed) {
  auto* name = dynamic_cast<CPgtnameDlg*>(d);
  // An unexpected dialog is cancelled, so the test fails on its expectations instead of hanging.
  if (!name) return wxID_CANCEL;
  name->Edit()->SetValue(typed);
  // A refused name ends as Cancel here, whereas a real dialog would stay open. That is how the
  // blank-name case gets out of OnSave.
  return name->Accept() ? wxID_OK : wxID_CANCEL;
}

std::string Msg(const char* key) { return lirrak_string(key); }

class PgtPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "pgt");
    frame->Show();
    fake = std::make_unique<FakePgt>(u"TrelkA");
    // The fill bytes 1, 2 and 3 match the row numbers, which later checks on speed rely on.
    fake->groups = {FakePgt::Make(u"Day", 1), FakePgt::Make(u"Night", 2), FakePgt::Make(u"Moon", 3)};
    context.cameraKind = kCameraSdk;
    // Only the address of the token matters. It stands for the identity of the attached camera and
    // is compared, not used as a camera.
    context.cameraObject = &cameraToken;
    SetPgtLookup([this](const CameraContext& c) -> IVexolarPgt* {
      if (c.cameraObject != &cameraToken || !offered) return nullptr;
      // The reference is taken for the caller, who has to release it. TearDown finds any that were
      // not given back.
      fake->AddRef();
      return fake.get();
    });
  }
  void TearDown() override {
    // The lookup captures the fixture and the file chooser may capture a test's locals, so both
    // are removed before those go away.
    SetPgtLookup(nullptr);
    SetPgtFileChooser(nullptr);
    frame->Destroy();
    // Destroying a top-level frame is deferred to the event loop. Pumping events here lets the
    // frame and its panels go before the references are counted.
    cxtest::PumpEvents();
    // Nothing here keeps the camera's interface past a command.
    EXPECT_EQ(fake->refs, 0);
  }
  CCameraPgtDlg* MakePanel() {
    // The frame is the parent and deletes the panel, so tests hold a plain pointer and need not
    // free it.
    auto* panel = new CCameraPgtDlg(frame, context, nullptr);
    panel->InitPanel("IDD_CAMERAPGT");
    return panel;
  }
  std::vector<std::string> ComboNames(CCameraPgtDlg* panel) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < panel->Groups()->GetCount(); ++i) names.push_back(panel->Groups()->GetString(i).utf8_string());
    return names;
  }

  wxFrame* frame = nullptr;
  std::unique_ptr<FakePgt> fake;
  // Some tests change this after the panel has been built and expect an open manager to notice, so
  // the panel must work from this object and not from a snapshot.
  CameraContext context;
  int cameraToken = 0;
  int otherCameraToken = 0;
  bool offered = true;
};

TEST_F(PgtPanelTest, WhatThePanelOffersFollowsTheCameraAndItsList) {
  struct Case {
    const char* what;
    uint32_t kind;
    bool camera;
    bool offered;
    size_t groups;
    // The load flag stands for the Overwrite button as well, as both need a group to act on.
    bool save, combo, manage, load;
  } cases[] = {
      {"no camera", kCameraSdk, false, true, 3, false, false, false, false},
      {"network camera", 2, true, true, 3, false, false, false, false},
      {"SDK camera without groups interface", kCameraSdk, true, false, 3, true, false, false, false},
      {"empty list", kCameraSdk, true, true, 0, true, true, true, false},
      {"three groups", kCameraSdk, true, true, 3, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context.cameraKind = c.kind;
    context.cameraObject = c.camera ? &cameraToken : nullptr;
    offered = c.offered;
    fake->groups.clear();
    if (c.groups) fake->groups = {FakePgt::Make(u"Day", 1), FakePgt::Make(u"Night", 2), FakePgt::Make(u"Moon", 3)};
    CCameraPgtDlg* panel = MakePanel();
    EXPECT_EQ(panel->SaveButton()->IsEnabled(), c.save);
    EXPECT_EQ(panel->Groups()->IsEnabled(), c.combo);
    EXPECT_EQ(panel->ManageButton()->IsEnabled(), c.manage);
    EXPECT_EQ(panel->LoadButton()->IsEnabled(), c.load);
    EXPECT_EQ(panel->OverwriteButton()->IsEnabled(), c.load);
    if (c.combo && c.groups == 3) {
      EXPECT_EQ(ComboNames(panel), (std::vector<std::string>{"Day", "Night", "Moon"}));
      EXPECT_EQ(panel->Groups()->GetSelection(), 0);
    }
    panel->Destroy();
  }
}

TEST_F(PgtPanelTest, SaveTakesTheCleanedNameAndKeepsTheSelection) {
  CCameraPgtDlg* panel = MakePanel();
  // Row 1 rather than 0, because 0 is what a freshly filled panel selects; a selection lost when
  // the list is refilled would otherwise go unnoticed.
  panel->Groups()->SetSelection(1);
  struct Case {
    const char* what;
    wxString typed;
    std::u16string sent;  // empty: nothing sent
    const char* message;  // null: none
    // The cases build on one another, as the fake is not reset between them: 3 groups become 4
    // with Stars, stay at 4 through the blank and the duplicate name, and reach 5 with the long
    // name, which is cut from 200 to 127 units.
    size_t groupsAfter;
  } cases[] = {
      {"blanks around", "  Stars \t", u"Stars", nullptr, 4},
      {"blanks only never reach the camera", "    ", u"", nullptr, 4},
      {"existing name", "Night", u"Night", "ids_pgt_msg_samename", 4},
      {"200 characters", wxString('w', 200), std::u16string(127, u'w'), nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->saved.clear();
    MessageBoxTestHook boxes;
    DialogDriver driver([&](wxDialog* d) -> int { return AnswerName(d, c.typed); });
    panel->OnSave();
    EXPECT_EQ(driver.opened, 1);
    if (c.sent.empty()) {
      EXPECT_TRUE(fake->saved.empty());
    } else {
      ASSERT_EQ(fake->saved.size(), 1u);
      EXPECT_EQ(fake->saved[0], c.sent);
    }
    ASSERT_EQ(boxes.Calls().size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(boxes.Calls()[0].text, Msg(c.message));
      // The mask 0xF0 keeps only the icon bits of the style, so the choice of buttons does not
      // affect the check.
      EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONWARNING);
    }
    EXPECT_EQ(fake->groups.size(), c.groupsAfter);
    EXPECT_EQ(panel->Groups()->GetCount(), c.groupsAfter);
    // The new group is appended, not selected.
    EXPECT_EQ(panel->Groups()->GetSelection(), 1);
  }
}

TEST_F(PgtPanelTest, NameDialogRefusesBlankNames) {
  CPgtnameDlg dialog(frame, u"  Day  ");
  EXPECT_EQ(dialog.Edit()->GetValue(), "  Day  ");
  EXPECT_TRUE(dialog.OkButton()->IsEnabled());
  dialog.Edit()->SetValue("   ");
  EXPECT_FALSE(dialog.OkButton()->IsEnabled());
  EXPECT_FALSE(dialog.Accept());
  // A refused Accept must leave the earlier name alone, still with its blanks; only a successful
  // one stores the trimmed text.
  EXPECT_EQ(dialog.Name(), u"  Day  ");
  dialog.Edit()->SetValue(" Dusk ");
  EXPECT_TRUE(dialog.OkButton()->IsEnabled());
  EXPECT_TRUE(dialog.Accept());
  EXPECT_EQ(dialog.Name(), u"Dusk");
}

// Return, pressed as a user types a name, accepts it.
TEST_F(PgtPanelTest, ReturnInTheNameDialogPressesOk) {
  CPgtnameDlg dialog(frame, u"");
  const std::optional<int> answer = cxtest::ShowModalPressingReturn(
      dialog, dialog.Edit(), [&] { dialog.Edit()->SetValue("Dusk"); }, [&] { dialog.EndModal(wxID_CANCEL); });
  if (!answer) GTEST_SKIP() << "the display gives no keyboard focus";
  EXPECT_EQ(*answer, wxID_OK) << "Return did not press OK";
  EXPECT_EQ(dialog.Name(), u"Dusk");
}

TEST_F(PgtPanelTest, LoadAndOverwriteActOnTheSelectedGroupAndReportFailures) {
  CCameraPgtDlg* panel = MakePanel();
  panel->Groups()->SetSelection(2);
  {
    MessageBoxTestHook boxes;
    panel->OnLoad();
    panel->OnOverwrite();
    EXPECT_TRUE(boxes.Calls().empty());
  }
  EXPECT_EQ(fake->loads, (std::vector<unsigned>{2}));
  EXPECT_EQ(fake->overwrites, (std::vector<unsigned>{2}));
  fake->overwriteResult = kPgtGeneric;
  // The camera lost a group behind the panel's back: its answer is shown.
  fake->groups.pop_back();
  {
    // Row 2 is still selected but only two groups remain, so index 2 is out of range and both
    // commands get kPgtGeneric.
    MessageBoxTestHook boxes;
    panel->OnLoad();
    panel->OnOverwrite();
    ASSERT_EQ(boxes.Calls().size(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, Msg("ids_pgt_msg_generic"));
    EXPECT_EQ(boxes.Calls()[1].text, Msg("ids_pgt_msg_generic"));
  }
}

TEST_F(PgtPanelTest, ManagerEditsStayInItsListUntilOk) {
  CCameraPgtDlg* panel = MakePanel();
  // Puts a comma after each name, so order, number and even an empty name show in one string.
  const auto names = [](const std::vector<ParameterGroupRecord>& l) {
    std::u16string s;
    for (const auto& r : l) s += GroupName(r) + u",";
    return s;
  };
  // Cancel after removing everything leaves the camera's list intact.
  {
    DialogDriver driver([&](wxDialog* d) -> int {
      auto* man = dynamic_cast<CPgtManagementDlg*>(d);
      if (!man) return wxID_CANCEL;
      while (!man->Groups().empty()) {
        // Remove clears the selection, so each pass has to select the new first row again.
        man->SelectRow(0);
        man->Remove();
      }
      EXPECT_FALSE(man->Button(IDC_PGTMAN_REMOVE)->IsEnabled());
      return wxID_CANCEL;
    });
    panel->OnManage();
  }
  EXPECT_EQ(names(fake->groups), u"Day,Night,Moon,");
  EXPECT_EQ(fake->putCalls, 0);

  // Rename, move and remove, then OK: the camera gets the new list whole.
  DialogDriver driver([&](wxDialog* d) -> int {
    // Rename opens the name dialog while this driver is still inside the manager's call, so the
    // function is entered a second time. That is why two dialogs are counted below.
    if (dynamic_cast<CPgtnameDlg*>(d)) return AnswerName(d, " Night ");  // a duplicate is accepted
    auto* man = dynamic_cast<CPgtManagementDlg*>(d);
    if (!man) return wxID_CANCEL;
    EXPECT_EQ(man->List()->GetItemCount(), 3);
    // Column 0 shows the position counted from 1, so row 2 reads "3".
    EXPECT_EQ(man->List()->GetItemText(2, 0), "3");
    EXPECT_EQ(man->SelectedRow(), -1);
    EXPECT_FALSE(man->Button(IDC_PGTMAN_UP)->IsEnabled());
    man->SelectRow(0);
    man->MoveUp();  // first row: nothing
    EXPECT_EQ(man->SelectedRow(), 0);
    man->MoveDown();
    // The selection follows the moved group: Day goes from row 0 to row 1 and Night takes its
    // place.
    EXPECT_EQ(man->SelectedRow(), 1);
    EXPECT_EQ(names(man->Groups()), u"Night,Day,Moon,");
    man->SelectRow(2);
    man->MoveDown();  // last row: nothing
    man->Rename();
    EXPECT_EQ(man->List()->GetItemText(2, 1), "Night");
    // The list is now Night, Day, Night, the last being the renamed Moon. Removing row 0 leaves
    // Day and the renamed group.
    man->SelectRow(0);
    man->Remove();
    EXPECT_EQ(man->SelectedRow(), -1);
    return man->Commit() ? wxID_OK : wxID_CANCEL;
  });
  panel->OnManage();
  EXPECT_EQ(driver.opened, 2);
  EXPECT_EQ(fake->putCalls, 1);
  EXPECT_EQ(names(fake->groups), u"Day,Night,");
  EXPECT_EQ(fake->groups[1].speed, 3);  // Moon's bytes under its new name
  EXPECT_EQ(ComboNames(panel), (std::vector<std::string>{"Day", "Night"}));
}

TEST_F(PgtPanelTest, ManagerRefusesToHandBackToAnotherOrAbsentCamera) {
  CCameraPgtDlg* panel = MakePanel();
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"camera detached", [&] { context.cameraObject = nullptr; }},
      {"another camera attached", [&] { context.cameraObject = &otherCameraToken; }},
      {"interface gone", [&] { offered = false; }},
      {"same object, other product", [&] { fake->SetProduct(u"TrelkA@WBRGB"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context.cameraObject = &cameraToken;
    offered = true;
    fake->SetProduct(u"TrelkA");
    MessageBoxTestHook boxes;
    // Starts as true, so the test also fails if the manager never opened and Commit was never
    // reached.
    bool committed = true;
    DialogDriver driver([&](wxDialog* d) -> int {
      auto* man = dynamic_cast<CPgtManagementDlg*>(d);
      if (!man) return wxID_CANCEL;
      man->SelectRow(0);
      // An edit is made first, so that a list wrongly handed back would show as two groups instead
      // of three.
      man->Remove();
      // The change happens while the manager is open, between its reading of the list and Commit,
      // which therefore has to look the camera up again.
      c.change();
      committed = man->Commit();
      return wxID_CANCEL;
    });
    panel->OnManage();
    EXPECT_FALSE(committed);
    EXPECT_EQ(fake->putCalls, 0);
    EXPECT_EQ(fake->groups.size(), 3u);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, Msg("ids_pgt_msg_cameragone"));
  }
}

TEST_F(PgtPanelTest, ManagerExportsAndImportsFiles) {
  const fs::path dir = cxtest::MakeScratchDir("pgtui");
  std::string chosen;
  // Reads the variable at each call, so a step picks its file by setting chosen just beforehand.
  // An empty string stands for a cancelled dialog.
  SetPgtFileChooser([&](wxWindow*, bool) { return chosen; });
  CCameraPgtDlg* panel = MakePanel();

  // Another model's file, written by a second fake.
  FakePgt other(u"Zelta");
  const char16_t otherProduct[kPgtProductUnits] = u"Zelta";
  ASSERT_EQ(WritePgtFile((dir / "other.pgt").string(), otherProduct, {FakePgt::Make(u"Foreign", 5)}), 0);
  cxtest::WriteFile(dir / "short.pgt", std::string(40, 'x'));

  MessageBoxTestHook boxes;
  DialogDriver driver([&](wxDialog* d) -> int {
    auto* man = dynamic_cast<CPgtManagementDlg*>(d);
    if (!man) return wxID_CANCEL;
    chosen = (dir / "all.pgt").string();
    man->Export();
    // An empty list exports as a bare header and trailer.
    while (!man->Groups().empty()) {
      man->SelectRow(0);
      man->Remove();
    }
    chosen = (dir / "empty.pgt").string();
    man->Export();
    EXPECT_EQ(fs::file_size(dir / "empty.pgt"), kPgtOverhead);
    chosen = (dir / "other.pgt").string();
    man->Import();
    chosen = (dir / "short.pgt").string();
    man->Import();
    // Both refused imports must leave the list as it was, here empty.
    EXPECT_TRUE(man->Groups().empty());
    // The folder does not exist, so the file cannot be created and the export has to report it.
    chosen = (dir / "nowhere" / "x.pgt").string();
    man->Export();
    chosen.clear();  // cancelled file dialog
    man->Import();
    chosen = (dir / "all.pgt").string();
    man->Import();
    EXPECT_EQ(man->List()->GetItemCount(), 3);
    return man->Commit() ? wxID_OK : wxID_CANCEL;
  });
  panel->OnManage();
  // Three messages in the order of the failing steps: wrong product, damaged file, path that
  // cannot be opened. The successful exports, the cancelled choice and the final import show none.
  ASSERT_EQ(boxes.Calls().size(), 3u);
  EXPECT_EQ(boxes.Calls()[0].text, Msg("ids_pgt_msg_product"));
  EXPECT_EQ(boxes.Calls()[1].text, Msg("ids_pgt_msg_fileformat"));
  EXPECT_EQ(boxes.Calls()[2].text, Msg("ids_pgt_msg_openfile"));
  ASSERT_EQ(fake->groups.size(), 3u);
  EXPECT_EQ(GroupName(fake->groups[2]), u"Moon");
  // The fill byte has survived export, import and hand-back, so the file carries the settings and
  // not just the names.
  EXPECT_EQ(fake->groups[2].speed, 3);
}

}  // namespace
