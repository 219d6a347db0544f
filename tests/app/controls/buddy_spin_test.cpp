// The up-down bound to its number field: a click steps the number the field
// shows, whatever the button's own position was, and the field and every
// listener see the stepped value.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>

#include <vector>

#include "app/controls/buddy_spin.h"
#include "support/gui_support.h"
#include "support/spin_click.h"

namespace {

class BuddySpinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "buddy", wxDefaultPosition, wxSize(240, 120));
    edit_ = new wxTextCtrl(frame_, wxID_ANY, "", wxPoint(10, 10), wxSize(80, -1));
    spin_ = new CBuddySpin(frame_, 1149, edit_, wxPoint(92, 10));
    spin_->SetRange(0, 255);
    // What the owner's handler finds when the step reaches it.
    frame_->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
      seen_.push_back({e.GetPosition(), edit_->GetValue()});
    });
    frame_->Show();
    cxtest::PumpUntil([&] { return frame_->IsShownOnScreen(); });
    cxtest::PumpEvents();
  }
  void TearDown() override {
    frame_->Destroy();
    cxtest::PumpEvents();
  }
  struct Seen {
    int position;
    wxString text;
  };

  wxFrame* frame_ = nullptr;
  wxTextCtrl* edit_ = nullptr;
  CBuddySpin* spin_ = nullptr;
  std::vector<Seen> seen_;
};

TEST_F(BuddySpinTest, AClickStepsWhatTheFieldShows) {
  struct Case {
    const char* name;
    int position;      // where the button was left
    const char* shown; // what the field shows, set without an event
    bool up;
    const char* after;
  } cases[] = {
      {"typed over a button left at 0", 0, "100", true, "101"},
      {"down from a value the button never had", 7, "200", false, "199"},
      {"the button at the top of its range", 255, "100", true, "101"},
      {"the button at the bottom of its range", 0, "9", false, "8"},
      {"blanks around the number", 3, " 42 ", true, "43"},
      {"no number: the button's own position", 40, "abc", true, "41"},
      {"the field at the top stays", 10, "255", true, "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    spin_->SetValue(c.position);
    edit_->ChangeValue(c.shown);
    cxtest::ClickSpinArrow(spin_, c.up);
    EXPECT_EQ(edit_->GetValue(), c.after);
    if (wxString(c.after) != wxString(c.shown).Strip(wxString::both)) {
      long v = 0;
      ASSERT_TRUE(wxString(c.after).ToLong(&v));
      EXPECT_EQ(spin_->GetValue(), v);
      ASSERT_EQ(seen_.size(), 1u) << "one step a click";
      EXPECT_EQ(seen_[0].position, v);
      EXPECT_EQ(seen_[0].text, c.after) << "the field is written before the listeners run";
    }
  }
  cxtest::SaveScreenshot(frame_, "buddy_spin");
}

TEST_F(BuddySpinTest, TypingMovesTheButtonAndTheFieldChangeIsAnnounced) {
  int changes = 0;
  edit_->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
    ++changes;
    e.Skip();
  });
  edit_->SetValue("77");
  EXPECT_EQ(spin_->GetValue(), 77);
  edit_->SetValue("300");  // beyond the range: the button stops at its end
  EXPECT_EQ(spin_->GetValue(), 255);
  edit_->SetValue("x");  // no number: the button stays
  EXPECT_EQ(spin_->GetValue(), 255);
  edit_->ChangeValue("12");
  changes = 0;
  cxtest::ClickSpinArrow(spin_, true);
  EXPECT_EQ(edit_->GetValue(), "13");
  EXPECT_EQ(changes, 1) << "a step is a change of the field, as typing is";
  // Up and Down in the field step it too.
  edit_->SetFocus();
  cxtest::PumpUntil([&] { return edit_->HasFocus(); });
  wxUIActionSimulator sim;
  sim.Char(WXK_UP);
  cxtest::PumpUntil([&] { return edit_->GetValue() == "14"; });
  EXPECT_EQ(edit_->GetValue(), "14");
  sim.Char(WXK_DOWN);
  sim.Char(WXK_DOWN);
  cxtest::PumpUntil([&] { return edit_->GetValue() == "12"; });
  EXPECT_EQ(edit_->GetValue(), "12");
}

// Held down, an arrow keeps stepping; let go, it stops.
TEST_F(BuddySpinTest, AHeldArrowRepeatsUntilReleased) {
  edit_->ChangeValue("10");
  const wxSize size = spin_->GetSize();
  wxUIActionSimulator sim;
  sim.MouseMove(spin_->ClientToScreen(wxPoint(size.x / 2, size.y / 4)));
  cxtest::PumpEvents();
  sim.MouseDown();
  cxtest::PumpUntil([&] {
    long v = 0;
    return edit_->GetValue().ToLong(&v) && v >= 14;
  }, std::chrono::milliseconds(5000));
  sim.MouseUp();
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  long held = 0;
  ASSERT_TRUE(edit_->GetValue().ToLong(&held));
  EXPECT_GE(held, 14);
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(edit_->GetValue(), wxString::Format("%ld", held)) << "no step after the release";
}

// A busy machine can hand the control a click's press and keep its release
// back past the pause after which a held arrow repeats: the button is up on
// the display by then, and the click steps once.
TEST_F(BuddySpinTest, AClickWhoseReleaseComesLateStepsOnce) {
  edit_->ChangeValue("10");
  const wxSize size = spin_->GetSize();
  wxMouseEvent press(wxEVT_LEFT_DOWN);
  press.SetPosition(wxPoint(size.x / 2, size.y / 4));
  press.SetLeftDown(true);
  press.SetEventObject(spin_);
  {
    // The pointer rests on the pressed arrow, its button up.
    wxUIActionSimulator sim;
    sim.MouseMove(spin_->ClientToScreen(press.GetPosition()));
    cxtest::PumpEvents();
  }
  spin_->GetEventHandler()->ProcessEvent(press);
  EXPECT_EQ(edit_->GetValue(), "11");
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(900));
  EXPECT_EQ(edit_->GetValue(), "11") << "no repeat for a button no longer held";
  EXPECT_FALSE(spin_->HasCapture());
}

TEST_F(BuddySpinTest, ARangeSetLaterTakesTheFieldsNumber) {
  edit_->ChangeValue("5");
  spin_->SetRange(1, 99);
  EXPECT_EQ(spin_->GetValue(), 5);
  edit_->ChangeValue("0");
  spin_->SetRange(1, 99);
  EXPECT_EQ(spin_->GetValue(), 1);
}

}  // namespace
