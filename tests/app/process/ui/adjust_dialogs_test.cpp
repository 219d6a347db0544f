// The Auto Correction dialog and its numeric edits under Xvfb: stored
// shares show with their decimals, typing keeps only numbers in range, the
// arrows stay inside the range, and OK stores each share x 10000 truncated.
#include "app/process/ui/adjust_dialogs.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include <functional>

#include "app/process/dialogs/pddll_settings.h"
#include "app/process/ui/num_edit.h"
#include "app/process/ui/pd_entries.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/spin_click.h"

namespace {

class DialogDriver : public wxModalDialogHook {
 public:
  explicit DialogDriver(std::function<int(wxDialog*)> drive) : drive_(std::move(drive)) { Register(); }
  ~DialogDriver() override { Unregister(); }
  int Enter(wxDialog* d) override { return drive_(d); }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> drive_;
};

void TypeAll(CNumEdit* e, const char* text) {
  e->SetSelection(-1, -1);
  for (const char* c = text; *c; ++c) e->TypeChar(wxChar(*c));
}

int PressOk(wxDialog* d) {
  wxWindow* ok = d->FindWindow(wxID_OK);
  wxCommandEvent e(wxEVT_BUTTON, wxID_OK);
  e.SetEventObject(ok);
  ok->GetEventHandler()->ProcessEvent(e);
  return d->GetReturnCode();
}

TEST(AutoCorrectionDialog, ShowsTypesStepsAndStores) {
  ClosePddllKey();
  OpenPddllKey("Nambrix", "Corvalux");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "auto");
  frame->Show();
  bool ran = false;
  {
    DialogDriver drive([&](wxDialog* d) {
      ran = true;
      auto* low = dynamic_cast<CNumEdit*>(d->FindWindow(IDC_CLIP_LEVEL_LOW));
      auto* high = dynamic_cast<CNumEdit*>(d->FindWindow(IDC_CLIP_LEVEL_HIGH));
      EXPECT_NE(low, nullptr);
      EXPECT_NE(high, nullptr);
      if (!low || !high) return int(wxID_CANCEL);
      // Nothing stored: 50 / 10000 in every edit, OK off until a change.
      EXPECT_EQ(low->GetValue(), "0.005");
      EXPECT_EQ(dynamic_cast<CNumEdit*>(d->FindWindow(IDC_CLIP_CONTRAST_HIGH))->GetValue(), "0.005");
      EXPECT_FALSE(d->FindWindow(wxID_OK)->IsEnabled());
      d->Show();
      cxtest::PumpEvents();
      cxtest::SaveScreenshot(d, "process_dialog_auto_correction");
      // A letter and a space are refused; the text stays a number.
      TypeAll(low, "x");
      EXPECT_EQ(low->GetValue(), "0.005");
      TypeAll(low, "0.0123");
      EXPECT_EQ(low->GetValue(), "0.0123");
      EXPECT_TRUE(d->FindWindow(wxID_OK)->IsEnabled());
      // 0.5 is out of range: the typed 5 does not stay.
      TypeAll(high, "0.5");
      EXPECT_EQ(high->GetVerifyCode(), kNumOk);
      EXPECT_LE(high->GetNumber(), 0.0999f);
      // The arrows stop at the ends of the range.
      high->SetNumber(0.0999f);
      high->ChangeAmount(1);
      EXPECT_FLOAT_EQ(high->GetNumber(), 0.0999f);
      d->Hide();
      return PressOk(d);
    });
    PdAutoCorrectionSetup(frame);
  }
  EXPECT_TRUE(ran);
  int stored = -1;
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_level", &stored, 50), 1);
  EXPECT_EQ(stored, 122);
  EXPECT_EQ(ReadPddllSetting("Adjust", "high_level", &stored, 50), 1);
  EXPECT_EQ(stored, 999);
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_contrast", &stored, 50), 1);
  EXPECT_EQ(stored, 50);
  // Cancel writes nothing.
  {
    DialogDriver drive([&](wxDialog* d) {
      TypeAll(dynamic_cast<CNumEdit*>(d->FindWindow(IDC_CLIP_LEVEL_LOW)), "0.02");
      return int(wxID_CANCEL);
    });
    PdAutoCorrectionSetup(frame);
  }
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_level", &stored, 50), 1);
  EXPECT_EQ(stored, 122);
  ClosePddllKey();
  frame->Destroy();
  cxtest::PumpEvents();
}

// The arrows are a change like any other: one click on an arrow steps the
// share and enables OK, and OK stores the stepped share.
TEST(AutoCorrectionDialog, OneArrowClickEnablesOk) {
  ClosePddllKey();
  OpenPddllKey("Nambrix", "Corvalux");
  WritePddllSetting("Adjust", "low_contrast", 50);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "auto arrows");
  frame->Show();
  bool ran = false;
  {
    DialogDriver drive([&](wxDialog* d) {
      ran = true;
      auto* edit = dynamic_cast<CNumEdit*>(d->FindWindow(IDC_CLIP_CONTRAST_LOW));
      auto* spin = dynamic_cast<CNumSpinCtrl*>(d->FindWindow(1481));
      EXPECT_TRUE(edit && spin);
      if (!edit || !spin) return int(wxID_CANCEL);
      d->Show();
      cxtest::PumpEvents();
      EXPECT_FALSE(d->FindWindow(wxID_OK)->IsEnabled());
      EXPECT_TRUE(cxtest::ClickSpinArrow(spin, true, [&] { return edit->GetValue() == "0.0051"; }))
          << edit->GetValue();
      EXPECT_TRUE(d->FindWindow(wxID_OK)->IsEnabled());
      d->Hide();
      return PressOk(d);
    });
    PdAutoCorrectionSetup(frame);
  }
  EXPECT_TRUE(ran);
  int stored = -1;
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_contrast", &stored, 50), 1);
  EXPECT_EQ(stored, 51);
  ClosePddllKey();
  frame->Destroy();
  cxtest::PumpEvents();
}

}  // namespace
