/*
 * Drives the calibration, resolution, magnification and grey value dialogs with synthetic events
 * on real windows, then checks what they show and what reaches the view, the application's lists
 * and the files. The fixture gives a test an image view plus the shared lists, cleared and pointed
 * at a scratch folder. Those lists are reached through TheAppLists() and outlive a test, so a test
 * starts by emptying the table and ends by taking its callback out. Answers have to be in place
 * before the action that needs them: MessageBoxTestHook for message boxes, WhenModal for modal
 * dialogs. Windows close and posted messages arrive through the event loop, which is why
 * PumpEvents() stands between an action and its checks.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <cstring>
#include <memory>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/shape_factory.h"
#include "app/measure/ui/calibrate_dialog.h"
#include "app/measure/ui/grey_dialog.h"
#include "app/measure/ui/magnification_dialog.h"
#include "app/measure/ui/measure_ui.h"
#include "app/measure/ui/resolution_dialog.h"
#include "app/services/app_lists.h"
#include "app/services/app_profile.h"
#include "app/controls/frame_bar_tables.h"
#include "app/view/ui/scope_view.h"
#include "measure_test_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"
#include "support/file_dialog_expect.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using cxtest::PumpEvents;
using measuretest::UnitIndex;

// Hands the event straight to the button's handlers, so they have run when this returns. Nothing
// here looks at the enabled state, so a test that cares about it checks IsEnabled() itself.
void Click(wxWindow* button) {
  wxCommandEvent e(wxEVT_BUTTON, button->GetId());
  e.SetEventObject(button);
  button->ProcessWindowEvent(e);
}

// wxChoice::SetSelection() sends no event, so the dialog would not notice the new choice without
// the one built here. The index travels in the event too, for handlers that read it from there.
void Choose(wxChoice* choice, int index) {
  choice->SetSelection(index);
  wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
  e.SetEventObject(choice);
  e.SetInt(index);
  choice->ProcessWindowEvent(e);
}

// Gives wxNOT_FOUND (-1) when the text is not in the list.
int IndexOf(wxChoice* choice, const wxString& text) { return choice->FindString(text); }

// Stands in for the view's host and keeps the ruler calibrations it is told. The view holds a
// pointer to it, so it must outlive the view.
class NullHost : public IScopeViewHost {
 public:
  void SetRulerCalibration(double ppm) override { rulers.push_back(ppm); }
  // Oldest first, so back() is the calibration announced last.
  std::vector<double> rulers;
};

// An image view with a layer, the application's lists in a scratch folder.
class MeasureFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    measuretest::UseMicroscopyUnits();
    dir_ = cxtest::MakeScratchDir("lists");
    AppLists& lists = TheAppLists();
    lists.SetFiles(dir_, "corvalux");
    // Entries left by an earlier test would shift the slots and counts that the tests expect.
    ClearMagnificationTable(&lists.Magnification());
    // The callback captures this fixture, so TearDown() has to remove it before the fixture goes.
    lists.onMagnificationChanged = [this] { ++changes_; };
    frame_ = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(640, 480));
    view_ = std::make_unique<CScopeView>(nullptr, kViewImage);
    ASSERT_TRUE(view_->Create(frame_, kScopeViewChildId, &host_));
    view_->SetSize(0, 0, 600, 440);
    view_->SetImage(CreateDib(640, 480, 24), "", -1);
    frame_->Show();
    PumpEvents();
  }
  // The view is a child window of the frame but belongs to view_. It has to go first, or the frame
  // would delete it and view_ would delete it again. Destroy() on a frame is carried out later by
  // the event loop, hence the pump after it.
  void TearDown() override {
    view_.reset();
    frame_->Destroy();
    PumpEvents();
    // The lists live on after the test, and this callback would still point at the dead fixture.
    TheAppLists().onMagnificationChanged = nullptr;
    CScopeView::SetResolutionDialog(nullptr);
  }

  // A line shape of the view's layers from (0, 0) to (300, 400).
  Shape* AddLine() {
    LayerDocument& doc = *view_->layers;
    // Reuses the first layer when there is one, so repeated calls do not pile up layers.
    CLayer* layer = doc.LayerCount() ? doc.LayerAt(0) : doc.AddLayer(u"Layer 1");
    std::unique_ptr<Shape> shape = FindShapeMaker(kTypeRect)(kTypeRect);
    auto* line = dynamic_cast<RectShape*>(shape.get());
    EXPECT_NE(line, nullptr);
    line->subtype = kRectLine;
    // The diagonal is sqrt(300² + 400²) = 500 pixels, which keeps the expected results round.
    line->rect = RECT{0, 0, 300, 400};
    // The layer takes ownership; the returned pointer is borrowed and ends with the shape.
    return layer->AddShape(std::move(shape));
  }

  std::filesystem::path dir_;
  // Counts the calls of onMagnificationChanged since the start of the test or the last reset.
  int changes_ = 0;
  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
  // Declared after view_ and therefore destroyed before it. That is harmless because TearDown()
  // has already reset view_ by then.
  NullHost host_;
};

// Follows one calibration through the program: the line gives the pixels, the dialog stores a
// magnification, and the resolution command then applies that entry to the view, its layers, the
// bitmap header and the ruler.
TEST_F(MeasureFixture, CalibrateWithALineThenSetTheResolution) {
  Shape* line = AddLine();
  CCalibrateDlg* dlg = OpenViewCalibrationWithShape(*view_, *line);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(view_->calibDialog, dlg);
  // A second request brings back the same dialog.
  EXPECT_EQ(OpenViewCalibrationWithShape(*view_, *line), dlg);
  // The line from (0, 0) to (300, 400) is 500 pixels long.
  EXPECT_EQ(dlg->PixelEdit()->GetValue(), "500.000");
  EXPECT_FALSE(dlg->OkButton()->IsEnabled());
  dlg->LengthEdit()->SetValue("50");
  // The unit is the UTF-8 micro sign followed by m. UnitIndex() turns it into a position in the
  // dialog's list, which is not the same as the unit's slot number.
  const int um = UnitIndex(dlg->UnitSlots(), "\xC2\xB5m");
  ASSERT_GE(um, 0);
  Choose(dlg->UnitChoice(), um);
  // A valid length without a name: OK waits for the name.
  EXPECT_FALSE(dlg->OkButton()->IsEnabled());
  dlg->NameBox()->SetValue("40");
  EXPECT_TRUE(dlg->OkButton()->IsEnabled());
  // 500 pixels over 50 µm is 500 / 0.00005 m = 10,000,000 pixels per metre.
  EXPECT_EQ(dlg->ResultEdit()->GetValue(), "10000000.00");
  EXPECT_EQ(dlg->GetLineLabel(), "500.000 pixels, 50.000 \xC2\xB5m");
  // Pending update events run here; the button has to stay enabled after them.
  PumpEvents();
  EXPECT_TRUE(dlg->OkButton()->IsEnabled());
  measuretest::Settle();
  cxtest::SaveScreenshot(dlg, "measure_calibrate_dialog");
  Click(dlg->OkButton());
  PumpEvents();
  // The dialog has closed by now, and the view must not keep a pointer to it.
  EXPECT_EQ(view_->calibDialog, nullptr);
  EXPECT_EQ(view_->calibDialogBusy, 0);

  // "40X" is in the table, the toolbar's box and the file.
  const MagnificationTable& table = TheAppLists().Magnification();
  // Asserted rather than expected, because entry 0 is read next. The name typed was "40", and it
  // is stored as "40X".
  ASSERT_EQ(UsedMagnificationCount(table), 1);
  EXPECT_EQ(MagnificationName(table.entries[0]), "40X");
  EXPECT_EQ(table.entries[0].value, 1e7);
  EXPECT_EQ(changes_, 1);
  const std::vector<std::string> box = MagnificationComboNames(MagnificationNames(table));
  EXPECT_NE(std::find(box.begin(), box.end(), "40X"), box.end());
  // A fresh table is loaded, so the name below can only come from the file.
  auto onDisk = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(LoadMagnificationTable(onDisk.get(), TheAppLists().MagnificationPath()));
  EXPECT_EQ(MagnificationName(onDisk->entries[0]), "40X");

  // Image > Resolution, 40X, OK: exactly 10,000,000 px/m.
  CScopeView::SetResolutionDialog([](CScopeView& view, double current, double* result) {
    CResDlg res(&view, current);
    Choose(res.MagnificationChoice(), IndexOf(res.MagnificationChoice(), "40X"));
    PumpEvents();
    measuretest::Settle();
    cxtest::SaveScreenshot(&res, "measure_resolution_dialog");
    if (!res.Accept()) return false;
    *result = res.Calibration();
    return true;
  });
  // Asks whether the command is on offer, as a menu does before it opens, ahead of sending the
  // command itself.
  wxUpdateUIEvent offered(ID_IMAGE_RESOLUTION);
  offered.SetEventObject(view_.get());
  view_->ProcessWindowEvent(offered);
  EXPECT_TRUE(offered.GetEnabled());
  wxCommandEvent command(wxEVT_MENU, ID_IMAGE_RESOLUTION);
  command.SetEventObject(view_.get());
  view_->ProcessWindowEvent(command);
  EXPECT_EQ(view_->resolution, 1e7);
  EXPECT_EQ(view_->layers->calibration, 1e7);
  // The bitmap header keeps whole pixels per metre, and 1e7 fits without rounding.
  EXPECT_EQ(view_->image->biXPelsPerMeter, 10000000);
  EXPECT_EQ(view_->image->biYPelsPerMeter, 10000000);
  // back() on an empty vector is undefined, so this check has to stop the test.
  ASSERT_FALSE(host_.rulers.empty());
  EXPECT_EQ(host_.rulers.back(), 1e7);
  EXPECT_TRUE(view_->flags & kViewImageModified);
}

// Destroying a view with its calibration dialog still open must close the dialog as well, and a
// later view must start with a dialog of its own.
TEST_F(MeasureFixture, AViewThatGoesTakesItsCalibrationDialogAlong) {
  const double line[4] = {0, 0, 300, 400};
  CCalibrateDlg* dlg = OpenViewCalibration(*view_, line);
  ASSERT_NE(dlg, nullptr);
  bool dialogGone = false;
  // Destroy events of child controls travel up to the dialog too, so the handler compares the
  // event's object with the dialog. Skip() lets other handlers see the event.
  dlg->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == dlg) dialogGone = true;
    e.Skip();
  });
  view_.reset();
  PumpEvents();
  EXPECT_TRUE(dialogGone);
  // A new view gets a dialog of its own.
  view_ = std::make_unique<CScopeView>(nullptr, kViewImage);
  ASSERT_TRUE(view_->Create(frame_, kScopeViewChildId, &host_));
  view_->SetSize(0, 0, 600, 440);
  view_->SetImage(CreateDib(64, 64, 24), "", -1);
  CCalibrateDlg* again = OpenViewCalibration(*view_, line);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(view_->calibDialog, again);
  // Closing the dialog itself, with the view still alive, must also clear the view's pointer.
  again->Dismiss();
  PumpEvents();
  EXPECT_EQ(view_->calibDialog, nullptr);
}

// Records what the calibration dialog tells its owner.
class FakeOwner : public ICalibrationOwner {
 public:
  explicit FakeOwner(wxWindow* parent) : parent_(parent) {}
  wxWindow* CalibrationParent() override { return parent_; }
  void CalibrationLabelChanged() override { ++labels; }
  // Keeps the sequence, so a test can see that true came before the box and false after it.
  void CalibrationMessageOpen(bool open) override { opens.push_back(open); }
  void CalibrationDialogGone() override { gone = true; }
  int labels = 0;
  std::vector<bool> opens;
  bool gone = false;

 private:
  wxWindow* parent_;
};

// Goes through the inputs the dialog turns down: bad lengths, a line without length, names that
// clash or are too long, and a full table. After each refused name the dialog must still be open.
TEST_F(MeasureFixture, CalibrationRefusalsKeepTheDialogOpen) {
  FakeOwner owner(frame_);
  CCalibrateDlg* dlg = CCalibrateDlg::Open(&owner);
  const double line[4] = {0, 0, 300, 400};
  dlg->SetMeasuredLine(line);
  Choose(dlg->UnitChoice(), UnitIndex(dlg->UnitSlots(), "\xC2\xB5m"));
  dlg->NameBox()->SetValue("40");
  const struct {
    const char* text;
    const char* result;
    bool ok;
  } lengths[] = {{" 12.5 ", "40000000.00", true}, {"12,5", "", false}, {"12.5mm", "", false},
                 {"0", "Too big", false},        {"-3", "Too small", false}};
  // 500 pixels over 12.5 µm is 40,000,000 pixels per metre, and blanks around the number are
  // accepted. A comma or a trailing unit makes the text no number, so the result stays empty. Zero
  // and negative lengths are numbers but get a message in the result box instead of a value.
  for (const auto& c : lengths) {
    dlg->LengthEdit()->SetValue(c.text);
    EXPECT_EQ(dlg->ResultEdit()->GetValue(), c.result) << c.text;
    EXPECT_EQ(dlg->OkButton()->IsEnabled(), c.ok) << c.text;
  }
  const double point[4] = {5, 5, 5, 5};
  dlg->LengthEdit()->SetValue("5");
  // Both ends coincide, so there are 0 pixels to calibrate with although the length 5 is valid.
  dlg->SetMeasuredLine(point);
  EXPECT_EQ(dlg->ResultEdit()->GetValue(), "Too big");
  dlg->SetMeasuredLine(line);
  // Written out with three decimals, 1e300 has 301 digits before the point, so the label alone
  // must grow past 300 characters.
  dlg->LengthEdit()->SetValue("1e300");
  EXPECT_GT(dlg->GetLineLabel().size(), 300u);

  // A valid length again, so that from here on only the name can be refused.
  dlg->LengthEdit()->SetValue("50");
  // Stored with a small x: the clash has to be found regardless of case, and also for "40", which
  // becomes "40X". The third name below has 32 characters, one more than allowed.
  ASSERT_TRUE(TheAppLists().AddMagnification(5, u"40x"));
  const struct {
    const char* name;
    const char* message;
  } names[] = {{"40X", "The magnification \"40X\" exists already. Please choose another name."},
               {"40", "The magnification \"40X\" exists already. Please choose another name."},
               {"abcdefghijklmnopqrstuvwxyz012345",
                "Please enter the name of the magnification (at most 31 characters)."}};
  for (const auto& c : names) {
    MessageBoxTestHook boxes;
    // Cleared for each name, so the comparison below sees just this round's pair of calls.
    owner.opens.clear();
    dlg->NameBox()->SetValue(c.name);
    dlg->Accept();
    ASSERT_EQ(boxes.Calls().size(), 1u) << c.name;
    EXPECT_EQ(boxes.Calls()[0].text, c.message);
    // The mask 0xF0 keeps the icon bits of the style and drops the button bits.
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
    EXPECT_EQ(owner.opens, (std::vector<bool>{true, false}));
    EXPECT_FALSE(owner.gone);
  }

  // A full table: said so, the dialog stays, nothing is stored.
  MagnificationTable& table = TheAppLists().Magnification();
  // Slot 0 already holds "40x", so filling from slot 1 leaves no slot free.
  for (int i = 1; i < kMagnificationSlots; ++i) {
    SetMagnificationName(&table.entries[i], WideFromUtf8("m" + std::to_string(i)));
    table.entries[i].value = i;
  }
  {
    MessageBoxTestHook boxes;
    dlg->NameBox()->SetValue("100");
    dlg->Accept();
    // A close that was merely scheduled would happen here, before owner.gone is checked.
    PumpEvents();
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_NE(boxes.Calls()[0].text.find("list is full"), std::string::npos);
    EXPECT_FALSE(owner.gone);
    EXPECT_FALSE(TheAppLists().MagnificationExists(u"100X"));
  }
  dlg->Dismiss();
  PumpEvents();
  EXPECT_TRUE(owner.gone);
}

TEST_F(MeasureFixture, EndPointStyleIsRememberedAndRedrawn) {
  FakeOwner owner(frame_);
  CCalibrateDlg* dlg = CCalibrateDlg::Open(&owner);
  for (const auto& c : {std::pair<int, int>{31195, 1}, {31194, 0}, {31195, 1}}) {
    // The order 1, 0, 1 makes sure that the style really changes at least twice, whatever it was
    // at the start.
    const int before = owner.labels;
    dlg->ChooseEndPoint(c.first);
    EXPECT_EQ(CalibrationEndPointStyle(), c.second);
    // The fallback -1 matches neither style, so a setting that was never written fails the check.
    EXPECT_EQ(MeasureProfile().GetInt("Settings", "EndPoint", -1), c.second);
    EXPECT_GT(owner.labels, before);  // the view draws the ends anew
  }
  dlg->Dismiss();
  PumpEvents();
  EXPECT_TRUE(owner.gone);
}

// A unit whose factor is zero or negative cannot be used to divide. With slots 2 and 5 damaged,
// slots 1, 3 and 4 remain, in both the calibration and the resolution dialog.
TEST_F(MeasureFixture, UnitsThatCannotDivideAreNotOffered) {
  UnitTable.slots[2].factor = 0.0;   // cm, damaged
  UnitTable.slots[5].factor = -1.0;  // in, damaged
  FakeOwner owner(frame_);
  CCalibrateDlg* dlg = CCalibrateDlg::Open(&owner);
  EXPECT_EQ(dlg->UnitSlots(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(dlg->UnitChoice()->GetCount(), 3u);
  dlg->Dismiss();
  CResDlg res(frame_, 0);
  EXPECT_EQ(res.UnitChoice()->GetCount(), 3u);
  PumpEvents();
}

TEST_F(MeasureFixture, ResolutionTypedOrTakenExactly) {
  TheAppLists().AddMagnification(12345.0, u"Plan 4");
  const int mm = 2, um = 3;  // list indices of mm and µm (slots 3 and 4)
  // One input and its outcome. calibration is compared only when accepted is true, so the value in
  // the refused row is not looked at.
  struct Case {
    const char* what;
    std::function<void(CResDlg&)> act;
    bool accepted;
    double calibration;
  } cases[] = {
      {"12.5 per mm", [&](CResDlg& d) { Choose(d.UnitChoice(), mm); d.ValueEdit()->SetValue("12.5"); }, true, 12500},
      {"empty", [&](CResDlg& d) { d.ValueEdit()->SetValue(""); }, true, 0},
      {"-1", [&](CResDlg& d) { d.ValueEdit()->SetValue("-1"); }, true, 0},
      {"a comma", [&](CResDlg& d) { d.ValueEdit()->SetValue("12,5"); }, false, 777},
      {"a magnification, then another unit",
       [&](CResDlg& d) {
         // Position 1 is the entry added above, "Plan 4" with 12345 pixels per metre.
         Choose(d.MagnificationChoice(), 1);
         Choose(d.UnitChoice(), um);
         // 12345 pixels per metre is 0.012345 per µm and shows as "0.01". Read back from the text
         // it would be 10000, so the dialog must return the chosen value itself.
         EXPECT_EQ(d.ValueEdit()->GetValue(), "0.01");
       },
       true, 12345.0},
      {"no change at all", [&](CResDlg&) {}, true, 777},
  };
  for (Case& c : cases) {
    MessageBoxTestHook boxes;
    // A new dialog for each case, starting from 777, so an untouched dialog has to give 777 back.
    // An empty or negative value gives 0 instead, and 12.5 per mm gives 12500 per metre.
    CResDlg dlg(frame_, 777);
    c.act(dlg);
    EXPECT_EQ(dlg.Accept(), c.accepted) << c.what;
    EXPECT_EQ(boxes.Calls().size(), c.accepted ? 0u : 1u) << c.what;
    if (c.accepted) {
      EXPECT_EQ(dlg.Calibration(), c.calibration) << c.what;
    }
  }
}

// Reads the first column from top to bottom, so a comparison covers the order as well as the
// names.
std::vector<std::string> ListNames(const CMagDlg& d) {
  std::vector<std::string> out;
  for (int i = 0; i < d.List()->GetItemCount(); ++i) out.push_back(d.List()->GetItemText(i).utf8_string());
  return out;
}

using V = std::vector<std::string>;

// Moves, deletes and clears inside the dialog, then checks that the application's own table still
// has its three entries.
TEST_F(MeasureFixture, MagnificationDialogEditsACopy) {
  for (const char16_t* n : {u"A", u"B", u"C"}) TheAppLists().AddMagnification(100, n);
  CMagDlg d(frame_, TheAppLists().Magnification());
  EXPECT_FALSE(d.Button(CMagDlg::kDelete)->IsEnabled());
  EXPECT_FALSE(d.Button(CMagDlg::kUp)->IsEnabled());
  // B moves above A, and the selection moves with it to row 0.
  d.Select(1);
  d.OnUp();
  EXPECT_EQ(ListNames(d), (V{"B", "A", "C"}));
  EXPECT_EQ(d.Selected(), 0);
  d.Select(2);
  EXPECT_FALSE(d.Button(CMagDlg::kDown)->IsEnabled());
  // The handler is called directly although its button is disabled; on the last row it must leave
  // the order alone.
  d.OnDown();
  EXPECT_EQ(ListNames(d), (V{"B", "A", "C"}));
  {
    // The queued No answers the delete question, so the list stays as it is. The next block
    // repeats the step with Yes.
    MessageBoxTestHook boxes({IDNO});
    d.Select(1);
    d.OnDelete();
    EXPECT_EQ(ListNames(d), (V{"B", "A", "C"}));
  }
  {
    MessageBoxTestHook boxes({IDYES});
    d.Select(1);
    d.OnDelete();
    EXPECT_EQ(ListNames(d), (V{"B", "C"}));
  }
  d.Show();
  PumpEvents();
  measuretest::Settle();
  cxtest::SaveScreenshot(&d, "measure_magnification_dialog");
  {
    MessageBoxTestHook boxes({IDYES});
    d.OnClearAll();
    EXPECT_TRUE(ListNames(d).empty());
    EXPECT_FALSE(d.Button(CMagDlg::kExport)->IsEnabled());
    EXPECT_FALSE(d.Button(CMagDlg::kClearAll)->IsEnabled());
  }
  // Nothing reached the application.
  EXPECT_EQ(UsedMagnificationCount(TheAppLists().Magnification()), 3);
}

// Runs the whole command twice. Cancel must drop the edits, while OK must store the table, correct
// the current index, write the file and notify once.
TEST_F(MeasureFixture, MagnificationCommandAdoptsTheListOnOkOnly) {
  for (const char16_t* n : {u"A", u"B", u"C"}) TheAppLists().AddMagnification(100, n);
  TheAppLists().SetCurrentMagnification(2);
  // The additions above may have raised the counter already.
  changes_ = 0;
  // Answers are used in order: the first for clearing the list, the second for the deletion in the
  // next run.
  MessageBoxTestHook boxes({IDYES, IDYES});
  // Registered first because the command does not return until its modal dialog has ended.
  measuretest::WhenModal<CMagDlg>([](CMagDlg& d) {
    d.OnClearAll();
    d.EndModal(wxID_CANCEL);
  });
  RunMagnificationCommand(frame_);
  EXPECT_EQ(UsedMagnificationCount(TheAppLists().Magnification()), 3);
  EXPECT_EQ(changes_, 0);
  measuretest::WhenModal<CMagDlg>([](CMagDlg& d) {
    d.Select(2);
    d.OnDelete();
    d.EndModal(wxID_OK);
  });
  RunMagnificationCommand(frame_);
  EXPECT_EQ(UsedMagnificationCount(TheAppLists().Magnification()), 2);
  EXPECT_EQ(TheAppLists().CurrentMagnification(), 1);  // clamped into the list
  // One notification for the whole dialog, not one for each edit.
  EXPECT_EQ(changes_, 1);
  auto onDisk = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(LoadMagnificationTable(onDisk.get(), TheAppLists().MagnificationPath()));
  EXPECT_EQ(UsedMagnificationCount(*onDisk), 2);
}

TEST_F(MeasureFixture, ImportAndExportFailuresAreReported) {
  for (const char16_t* n : {u"A", u"B"}) TheAppLists().AddMagnification(100, n);
  TheAppLists().SetCurrentMagnification(1);
  CMagDlg d(frame_, TheAppLists().Magnification());
  std::filesystem::path next;
  // Replaces the file dialog. next is captured by reference, so each block below sets the path
  // that the coming import or export will get.
  d.SetPathAsker([&](bool) { return next; });
  cxtest::WriteFile(dir_ / "foreign.magn", "not a list");
  {
    MessageBoxTestHook boxes({IDYES});
    next = dir_ / "foreign.magn";
    d.OnImport();
    ASSERT_EQ(boxes.Calls().size(), 2u);  // the question, then the failure
    EXPECT_NE(boxes.Calls()[1].text.find("list is unchanged"), std::string::npos);
    EXPECT_EQ(ListNames(d), (V{"A", "B"}));
  }
  {
    MessageBoxTestHook boxes;
    // The folder does not exist, so the file cannot be created and the export has to report an
    // error.
    next = dir_ / "no such folder" / "x.magn";
    d.OnExport();
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
  }
  {
    MessageBoxTestHook boxes;
    next = dir_ / "out.magn";
    d.OnExport();
    EXPECT_TRUE(boxes.Calls().empty());
    auto back = std::make_unique<MagnificationTable>();
    ASSERT_TRUE(LoadMagnificationTable(back.get(), next));
    // The application's current index was set to 1; the exported list carries 0.
    EXPECT_EQ(back->current, 0);
    EXPECT_EQ(UsedMagnificationCount(*back), 2);
  }
  {
    // Clear, then import the export: the entries come back.
    MessageBoxTestHook boxes({IDYES});
    // next still names out.magn from the block above, so the import reads back what was just
    // exported.
    d.OnClearAll();
    d.OnImport();
    EXPECT_EQ(ListNames(d), (V{"A", "B"}));
  }
}

// Export through the save dialog: "run2" writes run2.magn, so an existing
// run2.magn is asked about first; No leaves it as it was, Yes replaces it.
TEST_F(MeasureFixture, ExportAsksBeforeReplacingTheFileItWrites) {
  for (const char16_t* n : {u"A", u"B"}) TheAppLists().AddMagnification(100, n);
  CMagDlg d(frame_, TheAppLists().Magnification());
  const std::filesystem::path existing = dir_ / "run2.magn";
  cxtest::WriteFile(existing, "old");
  // Typed without the extension; the question has to concern run2.magn, the name that is really
  // written.
  const wxString typed = wxString::FromUTF8((dir_ / "run2").string());
  {
    MessageBoxTestHook boxes({IDNO});
    // After No the save dialog comes up again, and the second expectation cancels it.
    wxTEST_DIALOG(d.OnExport(), cxtest::ExpectFileDialog(typed), cxtest::ExpectFileDialog(wxString(), wxID_CANCEL));
    EXPECT_EQ(boxes.Calls().size(), 1u);
    // Compared as a whole: a replaced file is a binary list.
    EXPECT_TRUE(cxtest::ReadFile(existing) == "old") << "run2.magn was replaced";
  }
  {
    MessageBoxTestHook boxes({IDYES});
    wxTEST_DIALOG(d.OnExport(), cxtest::ExpectFileDialog(typed));
    EXPECT_EQ(boxes.Calls().size(), 1u);
    auto back = std::make_unique<MagnificationTable>();
    ASSERT_TRUE(LoadMagnificationTable(back.get(), existing));
    EXPECT_EQ(UsedMagnificationCount(*back), 2);
  }
}

// The dialog registers its window for grey value messages when it opens and withdraws with a
// second call when it closes. In between, a posted message updates the text.
TEST_F(MeasureFixture, GreyDialogShowsTheAverageWhileRegistered) {
  // Holds the rectangle by value, because the callback receives just a pointer to it.
  struct Call {
    FramixHandle h;
    RECT rect;
    uintptr_t window;
    UINT message;
  };
  std::vector<Call> calls;
  bool gone = false;
  const RECT area{10, 20, 110, 220};
  CGreycalibrationDlg* dlg = CGreycalibrationDlg::Open(
      frame_, area, 77, [&] { gone = true; },
      [&](FramixHandle h, const RECT* r, uintptr_t w, UINT m) { calls.push_back({h, *r, w, m}); });
  // The registration has to be there as soon as Open() returns, before any event is pumped.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].h, 77u);
  EXPECT_EQ(calls[0].rect.right, 110);
  EXPECT_EQ(calls[0].window, GetWindowHandle(dlg));
  EXPECT_EQ(calls[0].message, WM_GREY_VALUE);
  // The message carries the average in tenths: 1234 shows as 123.4 and 2555 as 255.5.
  for (const auto& c : {std::pair<uintptr_t, const char*>{1234, "123.4"}, {0, "0.0"}, {2555, "255.5"}}) {
    ASSERT_TRUE(PostWindowMessage(calls[0].window, WM_GREY_VALUE, c.first, 0));
    PumpEvents();
    EXPECT_EQ(dlg->ValueEdit()->GetValue(), c.second);
  }
  // The loop ended on 255.5; the screenshot is taken with 123.4.
  PostWindowMessage(calls[0].window, WM_GREY_VALUE, 1234, 0);
  PumpEvents();
  measuretest::Settle();
  cxtest::SaveScreenshot(dlg, "measure_grey_dialog");
  Click(dlg->FindWindow(wxID_OK));
  PumpEvents();
  ASSERT_EQ(calls.size(), 2u);
  // Window 0 under the same handle withdraws the registration.
  EXPECT_EQ(calls[1].window, 0u);
  EXPECT_EQ(calls[1].h, 77u);
  EXPECT_TRUE(gone);
}

}  // namespace
