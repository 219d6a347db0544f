/*
 * Drives the shape dialogs for scale bar length, pixel length, text and name the way a user would,
 * and checks what comes back to the caller. A modal dialog holds its caller until it ends, so a
 * test first queues its actions with WhenShown and only then opens the dialog. The queued lambda
 * finds controls by window id, sets them and ends the dialog, and the checks on the result follow
 * once the call returns. The tests share the global UnitTable, which SetUp prepares again for each
 * one.
 */
#include "app/layers/ui/text_edit_dialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "app/layers/engine/layer_commands.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "app/layers/layer_test_support.h"
#include "measure_test_support.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;

// Gives null when no window has this id or when it is of another class. Callers use the result
// unchecked, so the id and T must match the dialog's control.
template <class T>
T* Child(wxDialog& d, int id) {
  return dynamic_cast<T*>(d.FindWindow(id));
}

// The button's handlers have run by the time this returns, so a caller can look at the dialog or
// the recorded message boxes right after it.
void Click(wxWindow* button) {
  wxCommandEvent e(wxEVT_BUTTON, button->GetId());
  e.SetEventObject(button);
  button->ProcessWindowEvent(e);
}

// Runs `drive` on the dialog once it is shown and has handled what it
// queued for itself.
void WhenShown(std::function<void(wxDialog&)> drive) {
  measuretest::WhenModal<wxDialog>([drive](wxDialog& d) {
    // `drive` is captured by copy because WhenShown has long returned when this runs. The
    // reference to the dialog holds as long as the dialog is still open when the queued call
    // comes.
    d.CallAfter([&d, drive] { drive(d); });
  });
}

class ShapeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    measuretest::UseMicroscopyUnits();
  }
  void TearDown() override {
    // These hooks are global, so an editor left in place would reach into the tests that follow.
    SetShapeEditor(nullptr);
    SetTextEditor(nullptr);
    SetShapeNameAsker(nullptr);
    ResetLayerLibrary();
    PumpEvents();
  }
};

TEST_F(ShapeDialogs, LengthIsShownInTheCurrentUnit) {
  struct Case {
    double metres;
    int32_t unit;  // 1 m, 2 cm, 3 mm
    // 0.005 m is 0.5 cm. A length of zero gives an empty field, and with it a disabled OK.
    const char* shown;
  } cases[] = {{0.005, 2, "0.5"}, {2.0, 1, "2"}, {1.5, 1, "1.5"}, {0.0, 2, ""}};
  for (const Case& c : cases) {
    UnitTable.current = c.unit;
    wxString shown;
    bool okEnabled = false;
    WhenShown([&](wxDialog& d) {
      shown = Child<wxTextCtrl>(d, 1039)->GetValue();
      okEnabled = d.FindWindow(wxID_OK)->IsEnabled();
      d.EndModal(wxID_CANCEL);
    });
    double metres = c.metres;
    EXPECT_FALSE(RunScaleBarLengthDialog(nullptr, metres));
    EXPECT_EQ(metres, c.metres) << "Cancel keeps the length";
    EXPECT_EQ(shown, c.shown) << c.metres;
    EXPECT_EQ(okEnabled, c.metres > 0) << "OK only with a text";
  }
}

TEST_F(ShapeDialogs, TypedLengthIsReadInTheChosenUnitAndBadOnesAreRefused) {
  UnitTable.current = 0;  // pixels: no unit chosen at first
  bool okAtFirst = true;
  int unitAtFirst = 0;
  std::vector<std::string> refusals;
  WhenShown([&](wxDialog& d) {
    auto* edit = Child<wxTextCtrl>(d, 1039);
    auto* units = Child<wxChoice>(d, 1143);
    okAtFirst = d.FindWindow(wxID_OK)->IsEnabled();
    unitAtFirst = units->GetSelection();
    cxtest::SaveScreenshot(&d, "shape_dialog_scale_bar_length");
    units->SetSelection(measuretest::UnitIndex({1, 2, 3, 4, 5}, "mm"));
    // No number, zero, a negative, a number with trailing text, and a positive one that is far too
    // small: each must bring one box, five in all.
    for (const char* bad : {"abc", "0", "-3", "12mm", "1e-20"}) {
      // A new hook for each value, so that Calls() holds only the boxes of that value.
      MessageBoxTestHook boxes;
      edit->SetValue(bad);
      Click(d.FindWindow(wxID_OK));
      EXPECT_TRUE(d.IsModal()) << bad << ": the dialog stays";
      for (const auto& call : boxes.Calls()) refusals.push_back(call.text);
    }
    // Blanks around the number are accepted: 20 in millimetres comes back as 0.02 m. This click
    // ends the dialog, so no EndModal is needed.
    edit->SetValue(" 20 ");
    Click(d.FindWindow(wxID_OK));
  });
  double metres = 0;
  EXPECT_TRUE(RunScaleBarLengthDialog(nullptr, metres));
  EXPECT_FALSE(okAtFirst);
  EXPECT_EQ(unitAtFirst, wxNOT_FOUND);
  EXPECT_DOUBLE_EQ(metres, 0.02);
  EXPECT_EQ(UnitTable.current, 0) << "the chosen unit is not made current";
  EXPECT_EQ(refusals.size(), 5u);
}

TEST_F(ShapeDialogs, UnitsThatCannotConvertAreNotOffered) {
  // A factor must be above zero to convert. With slots 3 and 5 spoiled, three of the five length
  // units remain.
  UnitTable.slots[3].factor = 0;     // millimetre, damaged
  UnitTable.slots[5].factor = -2.0;  // inch, damaged
  UnitTable.current = 2;
  std::vector<wxString> offered;
  WhenShown([&](wxDialog& d) {
    for (const wxString& u : Child<wxChoice>(d, 1143)->GetStrings()) offered.push_back(u);
    d.EndModal(wxID_CANCEL);
  });
  double metres = 0.01;
  RunScaleBarLengthDialog(nullptr, metres);
  ASSERT_EQ(offered.size(), 3u);
  for (const wxString& u : offered) EXPECT_EQ(u.Find("Millimeter"), wxNOT_FOUND) << u;
}

TEST_F(ShapeDialogs, PixelLengthIsTenToTenThousand) {
  // Both limits belong to the range: 10 and 10000 pass, 9 and 10001 do not.
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {{"9", false}, {"10001", false}, {"x", false}, {"10", true}, {"10000", true}};
  for (const Case& c : cases) {
    size_t boxes = 0;
    WhenShown([&](wxDialog& d) {
      MessageBoxTestHook hook;
      Child<wxTextCtrl>(d, 1039)->SetValue(c.typed);
      Click(d.FindWindow(wxID_OK));
      // The count is copied out here because the hook ends with the lambda, before the checks run.
      boxes = hook.Calls().size();
      // A refused value leaves the dialog open, and without this the call below would never
      // return.
      if (d.IsModal()) d.EndModal(wxID_CANCEL);
    });
    int32_t pixels = 100;
    EXPECT_EQ(RunScaleBarPixelsDialog(nullptr, pixels), c.accepted) << c.typed;
    EXPECT_EQ(boxes, c.accepted ? 0u : 1u) << c.typed;
    if (c.accepted) EXPECT_EQ(pixels, std::atoi(c.typed));
    else EXPECT_EQ(pixels, 100);
  }
}

TEST_F(ShapeDialogs, TextOpensWithTheCaretAfterTheLastLine) {
  // The two start values differ, so the comparison below fails if the lambda never ran.
  long caret = -1, last = -2;
  WhenShown([&](wxDialog& d) {
    auto* edit = Child<wxTextCtrl>(d, 1048);
    caret = edit->GetInsertionPoint();
    last = edit->GetLastPosition();
    cxtest::SaveScreenshot(&d, "shape_dialog_text");
    edit->SetValue("first\nsecond\nthird");
    Click(d.FindWindow(wxID_OK));
    if (d.IsModal()) d.EndModal(wxID_OK);
  });
  std::u16string text = u"one\ntwo\nthree";
  EXPECT_TRUE(RunTextDialog(nullptr, text));
  EXPECT_EQ(caret, last);
  // "one" and "two" with their line ends take 8 positions, so a caret beyond 8 stands in the third
  // line.
  EXPECT_GT(last, 8);
  EXPECT_EQ(text, u"first\nsecond\nthird");
}

TEST_F(ShapeDialogs, ScaleBarsAndNamesAreEditedThroughTheirDialogs) {
  InstallShapeEditDialogs();
  auto doc = MakeTestDocument();
  Calibrate(*doc, 1000.0, 3);  // millimetres
  // The document's layer owns the shape from here on; `bar` only borrows it and must not be
  // deleted.
  auto* bar = static_cast<ScalebarShape*>(doc->currentLayer->AddShape(std::make_unique<ScalebarShape>(POINT{5, 5}, 0.01)));
  // OK without a change: no change reported, nothing sent.
  {
    NotificationRecorder rec;
    WhenShown([](wxDialog& d) { Click(d.FindWindow(wxID_OK)); });
    EXPECT_FALSE(bar->EditProperties());
    EXPECT_TRUE(rec.Codes().empty());
  }
  {
    NotificationRecorder rec;
    WhenShown([](wxDialog& d) {
      // The bar is edited in millimetres, so 25 becomes a length of 0.025 m.
      Child<wxTextCtrl>(d, 1039)->SetValue("25");
      Click(d.FindWindow(wxID_OK));
    });
    EXPECT_TRUE(bar->EditProperties());
    EXPECT_DOUBLE_EQ(bar->length, 0.025);
    EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{13}));
  }
  // The whole number 120 makes this a bar measured in pixels, where 0.01 above made one with a
  // length in metres. EditProperties then opens the pixel dialog, whose range allows 300.
  auto* px = static_cast<ScalebarShape*>(doc->currentLayer->AddShape(std::make_unique<ScalebarShape>(POINT{5, 5}, 120)));
  WhenShown([](wxDialog& d) {
    Child<wxTextCtrl>(d, 1039)->SetValue("300");
    Click(d.FindWindow(wxID_OK));
  });
  EXPECT_TRUE(px->EditProperties());
  EXPECT_EQ(px->pixelLength, 300);
  // The name dialog keeps 62 characters.
  wxString shown;
  WhenShown([&](wxDialog& d) {
    auto* edit = Child<wxTextCtrl>(d, 1412);
    shown = edit->GetValue();
    cxtest::SaveScreenshot(&d, "shape_dialog_name");
    // ChangeValue sends no text event, unlike SetValue. Of the 70 characters, 62 must arrive in
    // the name.
    edit->ChangeValue(wxString('n', 70));
    Click(d.FindWindow(wxID_OK));
    if (d.IsModal()) d.EndModal(wxID_OK);
  });
  // Named before the recorder starts, so that only the codes of RenameShape are counted.
  bar->SetName(u"bar");
  NotificationRecorder rec;
  EXPECT_TRUE(RenameShape(bar));
  EXPECT_EQ(shown, "bar");
  EXPECT_EQ(bar->Name(), std::u16string(62, u'n'));
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{16}));
}

}  // namespace
