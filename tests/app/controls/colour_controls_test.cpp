// The colour button with its popup and translated dialog, and the edit box
// that reports Return.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/controls/colour_controls.h"
#include "app/controls/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"

namespace {

// Turns the whole bitmap into an image for one pixel, because wxBitmap has no portable way to read
// one. Coordinates run from the top left and must lie inside the bitmap.
wxColour PixelAt(const wxBitmap& bmp, int x, int y) {
  const wxImage img = bmp.ConvertToImage();
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

// Answers the colour dialog with a colour and records its title.
class AnswerColourDialog : public wxExpectModalBase<CMFCColorDialogEx, AnswerColourDialog> {
 public:
  // OnInvoked is const, so its results leave through the two pointers. Their targets must outlive
  // the run of the dialog.
  AnswerColourDialog(int answer, int* calls, COLORREF* initial) : answer_(answer), calls_(calls), initial_(initial) {}

 protected:
  // Runs in place of the modal loop. The value returned here is what the caller of ShowModal gets,
  // so wxID_OK or wxID_CANCEL plays the user's choice.
  int OnInvoked(CMFCColorDialogEx* dlg) const override {
    ++*calls_;
    *initial_ = dlg->GetColor();
    return answer_;
  }

 private:
  int answer_;
  int* calls_;
  COLORREF* initial_;
};

// Holds one colour button in a shown frame. The frame owns the button, so the raw pointers need no
// delete. Destroying a top-level window is deferred, hence the pump after Destroy, which lets the
// deletion happen before the next test.
class ColourButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "colours", wxDefaultPosition, wxSize(320, 240));
    // The starting colour also serves as the automatic colour: once the button holds
    // kDefaultColorRef, it shows RGB(10, 20, 30).
    button_ = new CColorButton(frame_, wxID_ANY, RGB(10, 20, 30), 8, wxPoint(10, 10));
    // Bound on the frame, not the button: the picker event is a command event and travels up to
    // the parent, as it would to a real owner.
    frame_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent& e) {
      ++changes_;
      lastEvent_ = e.GetColour();
    });
    frame_->Show();
    cxtest::PumpEvents();
  }
  void TearDown() override {
    frame_->Destroy();
    cxtest::PumpEvents();
  }
  // Picks a cell with a release alone, sent straight to the bar without moving the pointer. The
  // position is in the bar's own coordinates, 4 pixels inside the cell's corner. The popup must be
  // open, since Popup() is null otherwise.
  void ClickCell(int index) {
    CMFCColorBarEx* bar = button_->Popup()->Bar();
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(bar->CellRect(index).GetPosition() + wxPoint(4, 4));
    up.SetEventObject(bar);
    bar->ProcessWindowEvent(up);
  }
  // Samples the button's bitmap at its middle column, 5 pixels down, where the tests expect the
  // shown colour.
  wxColour Swatch() { return PixelAt(button_->GetBitmap(), button_->GetBitmap().GetWidth() / 2, 5); }

  wxFrame* frame_ = nullptr;
  CColorButton* button_ = nullptr;
  int changes_ = 0;
  wxColour lastEvent_;
};

TEST_F(ColourButtonTest, PickingACellSetsAndShowsTheColour) {
  EXPECT_EQ(button_->GetColor(), RGB(10, 20, 30));
  EXPECT_EQ(Swatch(), ToWxColour(RGB(10, 20, 30)));
  button_->ShowPopup();
  ASSERT_NE(button_->Popup(), nullptr);
  CMFCColorBarEx* bar = button_->Popup()->Bar();
  EXPECT_EQ(bar->CellCount(), 40);  // the default palette fills an empty table
  ASSERT_NE(bar->AutomaticButton(), nullptr);
  EXPECT_EQ(bar->AutomaticButton()->GetLabel(), wxString::FromUTF8(lirrak_string("ids_default")));
  EXPECT_EQ(bar->OtherButton()->GetLabel(), wxString::FromUTF8(lirrak_string("ids_colorbutton_other")));
  // HitTest undoes CellRect: a point 3 pixels inside cell 9 gives 9 again, and a point outside the
  // bar gives -1.
  EXPECT_EQ(bar->HitTest(bar->CellRect(9).GetPosition() + wxPoint(3, 3)), 9);
  EXPECT_EQ(bar->HitTest(wxPoint(-5, -5)), -1);
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(button_->Popup(), "colour_popup");

  // With the default palette the cell index is also the index into DefaultColours(), so cell 9
  // must deliver entry 9.
  const COLORREF expected = CColorButton::DefaultColours()[9];
  ClickCell(9);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return changes_ == 1; }));
  EXPECT_EQ(button_->GetColor(), expected);
  EXPECT_EQ(lastEvent_, ToWxColour(expected));
  EXPECT_EQ(Swatch(), ToWxColour(expected));
  EXPECT_EQ(button_->Popup(), nullptr);  // a pick closes the popup
}

// ShowPopup works as a toggle: the calls here open, close, open and close. Closing without a pick
// reports no change.
TEST_F(ColourButtonTest, ClickWhileOpenClosesThePopup) {
  button_->ShowPopup();
  ASSERT_NE(button_->Popup(), nullptr);
  button_->ShowPopup();
  EXPECT_EQ(button_->Popup(), nullptr);
  button_->ShowPopup();  // and opens again
  EXPECT_NE(button_->Popup(), nullptr);
  button_->ShowPopup();
  EXPECT_EQ(changes_, 0);
}

// Starts from a red that differs from the automatic colour, so the swatch has to change.
// Afterwards GetColor returns the marker kDefaultColorRef, while GetShownColor resolves it to the
// real colour.
TEST_F(ColourButtonTest, AutomaticChoiceShowsTheAutomaticColour) {
  button_->SetColor(RGB(200, 0, 0));
  button_->ShowPopup();
  wxCommandEvent click(wxEVT_BUTTON, button_->Popup()->Bar()->AutomaticButton()->GetId());
  click.SetEventObject(button_->Popup()->Bar()->AutomaticButton());
  button_->Popup()->Bar()->AutomaticButton()->ProcessWindowEvent(click);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return changes_ == 1; }));
  EXPECT_EQ(button_->GetColor(), kDefaultColorRef);
  EXPECT_EQ(button_->GetShownColor(), RGB(10, 20, 30));
  EXPECT_EQ(Swatch(), ToWxColour(RGB(10, 20, 30)));
}

TEST_F(ColourButtonTest, OtherColourOpensTheColourDialogWithTheShownColour) {
  // The native dialog answers with its colour; the hook cannot change it, so
  // OK returns the colour it was opened with.
  const struct {
    // Three colours are followed: the one set before, the one the dialog opens with, and the one
    // GetColor gives afterwards. In the second case OK replaces the automatic marker with the
    // plain RGB(10, 20, 30), which counts as a change although the shown colour is the same. In
    // the third, Cancel keeps the marker.
    COLORREF start;
    int answer;
    COLORREF initial;
    COLORREF after;
    int changes;
  } cases[] = {
      {RGB(40, 50, 60), wxID_OK, RGB(40, 50, 60), RGB(40, 50, 60), 1},
      {kDefaultColorRef, wxID_OK, RGB(10, 20, 30), RGB(10, 20, 30), 1},  // automatic opens with its colour
      {kDefaultColorRef, wxID_CANCEL, RGB(10, 20, 30), kDefaultColorRef, 0},
  };
  for (const auto& c : cases) {
    // Reset before SetColor, so an event sent by SetColor itself would be counted and fail the
    // cancelled case, which expects 0.
    changes_ = 0;
    button_->SetColor(c.start);
    int calls = 0;
    COLORREF initial = 0;
    // The answer is in force just while the block runs, so the block pumps until the dialog has
    // been invoked. The second wait gives the change and the closing of the popup up to 500 ms;
    // its result is ignored because the checks below report what went wrong.
    wxTEST_DIALOG(
        {
          button_->ShowPopup();
          wxButton* other = button_->Popup()->Bar()->OtherButton();
          wxCommandEvent click(wxEVT_BUTTON, other->GetId());
          click.SetEventObject(other);
          other->ProcessWindowEvent(click);
          EXPECT_TRUE(cxtest::PumpUntil([&] { return calls == 1; }));
          cxtest::PumpUntil([&] { return changes_ == c.changes && !button_->Popup(); },
                            std::chrono::milliseconds(500));
        },
        AnswerColourDialog(c.answer, &calls, &initial));
    EXPECT_EQ(initial, c.initial) << c.answer;
    EXPECT_EQ(button_->GetColor(), c.after) << c.answer;
    EXPECT_EQ(changes_, c.changes) << c.answer;
    EXPECT_EQ(button_->Popup(), nullptr);
  }
}

// A translation file makes the language non-English for a test.
class TranslatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running side by side out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("cx_colour_lang_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // A line is a key, a tab and the text; the blue entry has an empty text on purpose. The
    // temporary stream closes at the end of the statement, so the file is complete before a test
    // calls lirrak_init.
    std::ofstream(dir_ / "xx.lang") << "ids_color\tFarben\nids_color_red\t&Rot:\nids_color_blue\t\n";
  }
  // The language is shared by the whole process, so it goes back to English for later tests, while
  // the directory still exists.
  void TearDown() override {
    lirrak_init(dir_.c_str(), "en");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(TranslatedTest, DialogTitleAndCustomLabels) {
  // English: the dialog keeps its own title; custom labels still go through
  // their (English) texts.
  ASSERT_TRUE(lirrak_init(dir_.c_str(), "en"));
  {
    CMFCColorDialogEx dlg(nullptr, RGB(5, 6, 7));
    EXPECT_NE(dlg.GetTitle(), "Colors");
    EXPECT_EQ(dlg.GetColor(), RGB(5, 6, 7));
  }
  ASSERT_TRUE(lirrak_init(dir_.c_str(), "xx"));
  {
    CMFCColorDialogEx dlg(nullptr, RGB(5, 6, 7));
    EXPECT_EQ(dlg.GetTitle(), "Farben");
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "labels");
  auto* red = new wxStaticText(frame, wxID_ANY, "&Red:");
  auto* blue = new wxStaticText(frame, wxID_ANY, "&Blue:");    // empty translation: English stays
  auto* other = new wxStaticText(frame, wxID_ANY, "Red:");     // not exactly a known label
  // The result counts the labels changed, not the ones looked at. Of three labels just "&Red:"
  // changes: the match includes the ampersand, so "Red:" stays.
  EXPECT_EQ(CMFCCustomColorsPropertyPageEx::TranslateLabels(frame), 1);
  EXPECT_EQ(red->GetLabel(), "&Rot:");
  EXPECT_EQ(blue->GetLabel(), "&Blue:");
  EXPECT_EQ(other->GetLabel(), "Red:");
  frame->Destroy();
  cxtest::PumpEvents();
}

// ---------------------------------------------------------------------------

constexpr UINT kReturnMessage = 1125;

// Puts the edit box beside a default OK button, the one a dialog presses on Return. Messages and
// presses are counted apart, so a test can tell which of the two a key caused. The dialog stays
// hidden here; hand-made key events need no focus.
class EditWithReturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg_ = new wxDialog(nullptr, wxID_ANY, "edit", wxDefaultPosition, wxSize(300, 150));
    edit_ = new CMFCEditWithReturn(dlg_, wxID_ANY, kReturnMessage, "12345", wxPoint(10, 10), wxSize(120, -1));
    auto* ok = new wxButton(dlg_, wxID_OK, "OK", wxPoint(10, 60));
    ok->SetDefault();
    dlg_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { if (e.GetId() == wxID_OK) ++defaultPressed_; });
    BindWindowMessage(dlg_, kReturnMessage, [this](uintptr_t wp, intptr_t lp) {
      ++messages_;
      EXPECT_EQ(wp, 0u);
      EXPECT_EQ(lp, 0);
      return intptr_t(0);
    });
  }
  void TearDown() override {
    dlg_->Destroy();
    cxtest::PumpEvents();
  }
  // Sends a key-down directly to the box. True means a handler skipped the event, leaving the key
  // to the normal editing; false means it was swallowed.
  bool SendKey(int code) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = code;
    key.SetEventObject(edit_);
    edit_->ProcessWindowEvent(key);
    return key.GetSkipped();
  }
  wxDialog* dlg_ = nullptr;
  CMFCEditWithReturn* edit_ = nullptr;
  int messages_ = 0;
  int defaultPressed_ = 0;
};

TEST_F(EditWithReturnTest, ReturnIsReportedOtherKeysKeepTheirEditing) {
  const struct {
    int key;
    bool reported;
  } cases[] = {
      {WXK_RETURN, true}, {WXK_NUMPAD_ENTER, true}, {WXK_LEFT, false}, {WXK_RIGHT, false},
      {WXK_HOME, false},  {WXK_END, false},         {WXK_DELETE, false}, {'7', false},
  };
  // Reporting and passing on exclude each other: Return on either part of the keyboard sends one
  // message and goes no further, the other keys send none and are skipped.
  for (const auto& c : cases) {
    messages_ = 0;
    const bool passedOn = SendKey(c.key);
    EXPECT_EQ(messages_, c.reported ? 1 : 0) << c.key;
    EXPECT_EQ(passedOn, !c.reported) << c.key;
  }
  // No message number: Return is still swallowed.
  edit_->SetMessage(0);
  messages_ = 0;
  EXPECT_FALSE(SendKey(WXK_RETURN));
  EXPECT_EQ(messages_, 0);
}

TEST_F(EditWithReturnTest, RealReturnNeverPressesTheDefaultButton) {
  dlg_->Show();
  edit_->SetFocus();
  if (!cxtest::PumpUntil([&] { return wxWindow::FindFocus() == edit_; }, std::chrono::milliseconds(2000)))
    GTEST_SKIP() << "the display gives no keyboard focus";
  wxUIActionSimulator sim;
  // End comes first so that Backspace removes the last digit, whatever caret or selection the
  // focus left: "12345" becomes "1234".
  sim.KeyDown(WXK_END);
  sim.KeyUp(WXK_END);
  sim.Char(WXK_BACK);
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return messages_ == 1; }));
  // The condition is never true, so this pumps for the full 200 ms. A second message or a late
  // press of OK would arrive in that time and fail the checks below.
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(messages_, 1);
  EXPECT_EQ(defaultPressed_, 0);
  EXPECT_EQ(edit_->GetValue(), "1234");  // End and Backspace edited the box
}

}  // namespace
