// The numeric edit and its arrows in a window: every set value and every
// arrow step reaches the parent as a text change, and in show-errors mode a
// refused character is explained in a message box.
#include "app/process/ui/num_edit.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/spin_click.h"

namespace {

class NumEditWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = new wxDialog(nullptr, wxID_ANY, "numbers");
    edit = new CNumEdit(dialog, 1537);
    spin = new CNumSpinCtrl(dialog, 1538);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(edit, 1, wxALL, 4);
    row->Add(spin, 0, wxALL, 4);
    dialog->SetSizerAndFit(row);
    // The dialog hears the edit's changes as any parent does.
    dialog->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
      if (e.GetId() == 1537) texts.push_back(e.GetString().utf8_string());
    });
    spin->SetBuddy(edit);
    spin->SetRange(0.0f, 10.0f);
    spin->SetPos(1.0f);
    spin->SetDelta(0.1f);
    texts.clear();
  }
  void TearDown() override {
    dialog->Destroy();
    cxtest::PumpEvents();
  }
  void Type(const char* text) {
    edit->SetSelection(-1, -1);
    for (const char* c = text; *c; ++c) edit->TypeChar(wxChar(*c));
  }

  wxDialog* dialog = nullptr;
  CNumEdit* edit = nullptr;
  CNumSpinCtrl* spin = nullptr;
  std::vector<std::string> texts;
};

TEST_F(NumEditWindow, SetValuesAndArrowStepsReachTheParent) {
  EXPECT_TRUE(edit->SetNumber(2.5f));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.back(), "2.5");
  // The same text again is still announced: the parent learns of every set.
  EXPECT_TRUE(edit->SetNumber(2.5f));
  EXPECT_EQ(texts.size(), 2u);
  // A value outside the range is refused and says nothing.
  EXPECT_FALSE(edit->SetNumber(11.0f));
  EXPECT_EQ(texts.size(), 2u);
  edit->ChangeAmount(1);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts.back(), "2.6");
  dialog->Show();
  cxtest::PumpEvents();
  ASSERT_TRUE(cxtest::ClickSpinArrow(spin, true, [&] { return edit->GetValue() == "2.7"; })) << edit->GetValue();
  EXPECT_EQ(texts.back(), "2.7");
  ASSERT_TRUE(cxtest::ClickSpinArrow(spin, false, [&] { return edit->GetValue() == "2.6"; })) << edit->GetValue();
  EXPECT_EQ(texts.back(), "2.6");
  // The arrows' own position never reaches an end: many clicks keep working.
  for (int i = 0; i < 3; ++i) edit->ChangeAmount(-1);
  EXPECT_EQ(edit->GetValue(), "2.3");
}

TEST_F(NumEditWindow, ShowErrorsModeExplainsRefusedCharacters) {
  edit->SetNumber(5.0f);
  {
    MessageBoxTestHook hook;
    Type("x");
    EXPECT_TRUE(hook.Calls().empty()) << "quiet unless asked";
  }
  EXPECT_FALSE(edit->GetVerbose());
  edit->SetVerbose(true);
  EXPECT_TRUE(edit->GetVerbose());
  struct Case {
    const char* typed;
    const char* message;  // empty: accepted without a word
  } cases[] = {
      {"x", "Characters must be a number."},
      {"12", "Given value is out of range."},  // "1" stays, "12" is above 10
      {"-", ""},                               // a lone sign may be finished
      {"7", ""},
  };
  for (const Case& c : cases) {
    MessageBoxTestHook hook;
    Type(c.typed);
    if (*c.message) {
      ASSERT_EQ(hook.Calls().size(), 1u) << c.typed;
      EXPECT_EQ(hook.Calls()[0].text, c.message) << c.typed;
      EXPECT_EQ(hook.Calls()[0].style & 0xF0, MB_ICONERROR) << c.typed;
    } else {
      EXPECT_TRUE(hook.Calls().empty()) << c.typed;
    }
  }
  // Verify and VerifyText report too, and return the codes.
  MessageBoxTestHook hook;
  EXPECT_EQ(edit->VerifyText("abc"), kNumInvalid);
  EXPECT_EQ(edit->VerifyText("3"), kNumOk);
  EXPECT_EQ(edit->VerifyText("30"), kNumOutOfRange);
  ASSERT_EQ(hook.Calls().size(), 2u);
  EXPECT_EQ(hook.Calls()[0].text, "Characters must be a number.");
  EXPECT_EQ(hook.Calls()[1].text, "Given value is out of range.");
}

}  // namespace
