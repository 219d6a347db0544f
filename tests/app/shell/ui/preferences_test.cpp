// The preferences sheet and the shell's pages under Xvfb, as a user meets
// them: every page in its edition's order, every setting changed and kept in
// the store (read back as the next start reads it), refused values with
// their messages, the grid-settings command, the format list's check boxes
// and copies, and the export options dialog.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/combo.h>
#include <wx/frame.h>
#include <wx/listbook.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/camera/ui/capture_naming_dialogs.h"
#include "app/layers/engine/layer_settings.h"
#include "app/process/ui/screen_metrics.h"
#include "app/services/app_documents.h"
#include "app/controls/colour_controls.h"
#include "app/view/ui/export_options_dialog.h"
#include "app/shell/ui/preference_pages.h"
#include "app/shell/ui/preferences_sheet.h"
#include "app/controls/theme.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "support/wait_scale.h"

namespace {

using P = PrefPage;

// The static counter gives each call a store path of its own, \TestCo\PrefsUi1, then PrefsUi2 and
// so on, so within one run no test reads values that another one wrote.
AppProfile FreshProfile() {
  static int counter = 0;
  const std::string app = "PrefsUi" + std::to_string(++counter);
  return AppProfile("TestCo\\" + app, app);
}

// SetUp and Restarted() both read with this context, so the defaults are the same on both sides
// and a difference between the two results comes from the store. The print defaults are what a
// page shows while the store has no entry for them.
AppSettingsContext SettingsCtx(bool astronomy) {
  AppSettingsContext c;
  c.astronomy = astronomy;
  c.printHeaderDefault = "Page: &p/&P";
  c.printFooterDefault = "&f Date: %Y-%m-%d";
  c.printFontFaceDefault = "Sans";
  c.printFontSizeDefault = -13;
  return c;
}

// A stand-in for a camera page, so the full order can be seen before the
// camera pages exist.
class StandInPage : public CPreferencePage {
 public:
  StandInPage(wxWindow* parent, P id) : CPreferencePage(parent, id, "standin") {}
};

// One edition's world: its store, live settings, format table and a main
// window whose descendants hear the ruler and cursor messages.
class PreferencesTest : public ::testing::TestWithParam<bool> {
 protected:
  // The profile comes first because both the settings and the format table are read from it. The
  // messages are bound on the child panel, not on the frame, so the counters move only when a
  // page's message reaches the main window's descendants.
  void SetUp() override {
    profile_ = FreshProfile();
    settings_ = ReadAppSettings(profile_, SettingsCtx(Astronomy()));
    formats_.Build(Astronomy(), profile_);
    main_ = new wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(800, 600));
    child_ = new wxPanel(main_);
    BindWindowMessage(child_, 1228, [this](uintptr_t, intptr_t) {
      ++rulerMessages_;
      return intptr_t(0);
    });
    BindWindowMessage(child_, 1229, [this](uintptr_t, intptr_t) {
      ++cursorMessages_;
      return intptr_t(0);
    });
    main_->Show();
    cxtest::PumpEvents();
  }
  // The page hook and the context source outlive a single test, and the source set by the
  // grid-settings test captures this fixture, so both are cleared here. wxWidgets deletes a
  // destroyed frame later, from the event loop, hence the pump after Destroy(). The panel goes
  // with its parent.
  void TearDown() override {
    SetPreferencePageHook(nullptr);
    SetPreferencesContextSource(nullptr);
    main_->Destroy();
    cxtest::PumpEvents();
  }
  bool Astronomy() const { return GetParam(); }
  std::string Edition() const { return Astronomy() ? "astronomy" : "microscopy"; }

  // Settings and formats are handed over as pointers to the fixture's own objects, so what a page
  // applies can be seen in settings_ and formats_. The callbacks capture the fixture too, so a
  // sheet must not outlive the test that made it.
  PreferencesContext Context() {
    PreferencesContext ctx;
    ctx.astronomy = Astronomy();
    ctx.profile = profile_;
    ctx.settings = &settings_;
    ctx.formats = &formats_;
    ctx.splashFileExists = true;
    ctx.languages = {{"en", "English", "", true}, {"de", "German", "Deutsch", true}};
    ctx.mainWindow = main_;
    // The style goes to the live settings and to the store in the same call. That is why a restart
    // sees it even when the sheet is dropped later without Apply, and the counter tells how often
    // it was applied.
    ctx.applyUiStyle = [this](int style) {
      ++styleApplied_;
      settings_.uiStyle = style;
      profile_.WriteInt("Settings", "UIStyle", style);
    };
    ctx.setMaxRecentFiles = [this](int count) {
      settings_.maxRecentFiles = count;
      profile_.WriteInt("Settings", "MaxRecentFiles", count);
    };
    // Only counts the request, so no second dialog opens that would have to be closed.
    ctx.ownFormatOptions = [this](wxWindow*) { ++ownFormatDialogs_; };
    return ctx;
  }

  // The sheet is shown without a modal loop, so the test keeps control and can drive the pages
  // directly. The caller owns it, and dropping the pointer destroys it without applying anything.
  // The argument is a page position, not a page id.
  std::unique_ptr<CPreferencesSheet> Sheet(int first) {
    auto sheet = std::make_unique<CPreferencesSheet>(main_, 0, first, Context());
    sheet->Show();
    cxtest::PumpEvents();
    return sheet;
  }
  // Moves to a page as the user does (leaving the current one first).
  static bool Select(CPreferencesSheet& sheet, P id) {
    // Gives false in two cases: the edition has no such page, or the book stayed where it was
    // because the current page refused to be left. Comparing the selection afterwards is what
    // reveals the second case.
    const int pos = sheet.PositionOf(id);
    if (pos < 0) return false;
    sheet.GetBookCtrl()->SetSelection(static_cast<size_t>(pos));
    cxtest::PumpEvents();
    return sheet.GetBookCtrl()->GetSelection() == pos;
  }
  // The settings as the next start reads them.
  AppSettings Restarted() const { return ReadAppSettings(profile_, SettingsCtx(Astronomy())); }

  AppProfile profile_;
  AppSettings settings_;
  FileFormatTable formats_;
  wxFrame* main_ = nullptr;
  wxPanel* child_ = nullptr;
  int rulerMessages_ = 0;
  int cursorMessages_ = 0;
  int styleApplied_ = 0;
  int ownFormatDialogs_ = 0;
};

// Ids in the order of the sheet's own page list, which the tests compare with the expected order
// and also use to turn an id into a position.
std::vector<P> PagesOf(const CPreferencesSheet& sheet) {
  std::vector<P> ids;
  for (CPreferencePage* p : sheet.Pages()) ids.push_back(p->Id());
  return ids;
}

TEST_P(PreferencesTest, PagesInTheEditionsOrderWithAndWithoutCameraPages) {
  // Without the camera pages the shell's pages keep their order.
  {
    // The inner block destroys this sheet before the hook is installed, so the two page orders are
    // looked at one after the other.
    auto sheet = Sheet(0);
    const std::vector<P> own = Astronomy() ? std::vector<P>{P::kBatchRecord, P::kFilefmt, P::kRuler, P::kMisc}
                                           : std::vector<P>{P::kFilefmt, P::kPrn, P::kRuler, P::kCursor, P::kMisc};
    EXPECT_EQ(PagesOf(*sheet), own);
    EXPECT_GE(sheet->ListWidth(), 92);
    for (size_t i = 0; i < sheet->Pages().size(); ++i) {
      sheet->GetBookCtrl()->SetSelection(i);
      cxtest::PumpEvents();
      cxtest::SaveScreenshot(sheet.get(), "preferences-" + Edition() + "-" +
                                              sheet->GetBookCtrl()->GetPageText(i).utf8_string());
    }
  }
  // With stand-ins for them, the full order; the Ruler page where the
  // grid-settings command expects it.
  SetPreferencePageHook([](wxWindow* book, P id, int, const PreferencesContext&) -> CPreferencePage* {
    return new StandInPage(book, id);
  });
  auto sheet = Sheet(0);
  EXPECT_EQ(PagesOf(*sheet), PreferencesPageOrder(Astronomy()));
  // Positions count from zero. In the astronomy titles below, Grids follows Record, Batch record,
  // Capture, File and Target, which makes 5; in the microscopy titles it follows Quick save, File
  // and Print, which makes 3.
  EXPECT_EQ(PreferencesRulerPagePosition(*sheet), Astronomy() ? 5 : 3);
  const std::vector<std::string> titles =
      Astronomy() ? std::vector<std::string>{"Record", "Batch record", "Capture", "File", "Target", "Grids",
                                             "Overlay text", "Misc"}
                  : std::vector<std::string>{"Quick save", "File", "Print", "Grids", "Cursor", "Capture", "Misc"};
  // An assertion rather than an expectation, because the loop after it would ask for the text of
  // pages that do not exist if the counts differed.
  ASSERT_EQ(sheet->GetBookCtrl()->GetPageCount(), titles.size());
  for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(i).utf8_string(), titles[i]);
}

TEST_P(PreferencesTest, GridSettingsCommandOpensTheRulerPage) {
  BindPreferencesCommands(*main_);
  SetPreferencesContextSource([this](wxWindow*) { return Context(); });
  for (int command : {30978, 31107}) {
    // A start value that neither command should lead to: without camera pages neither edition's
    // sheet has this page, so a value left unset cannot pass for the right one.
    P seen = P::kQuickSave;
    bool found = false;
    // The command shows the sheet modally, and ProcessEvent() returns only when the sheet is
    // closed. The closing code must therefore be queued before the event is sent; it then runs
    // inside the modal loop, notes the page and ends the loop.
    main_->CallAfter([&] {
      cxtest::PumpUntil([&] {
        for (wxWindow* w : wxTopLevelWindows)
          if (auto* sheet = dynamic_cast<CPreferencesSheet*>(w); sheet && sheet->IsModal()) {
            // The book's selection is used as an index into the sheet's page list, which relies on
            // both having the same order.
            seen = sheet->Pages()[static_cast<size_t>(sheet->GetBookCtrl()->GetSelection())]->Id();
            found = true;
            sheet->EndModal(wxID_CANCEL);
            return true;
          }
        return false;
      });
    });
    wxCommandEvent event(wxEVT_MENU, command);
    main_->GetEventHandler()->ProcessEvent(event);
    ASSERT_TRUE(found) << command;
    // Command 30978 goes to the Ruler page and 31107 to the first page. The first page is taken
    // from a fresh sheet, a temporary that lives until the whole expression has been evaluated.
    EXPECT_EQ(seen, command == 30978 ? P::kRuler : PagesOf(*Sheet(0)).front()) << command;
  }
}

// Works through the whole path: values changed in the property grid, applied by the sheet, read
// back from the store with Restarted(), and shown by a second sheet.
TEST_P(PreferencesTest, MiscPageChangesEverySettingAndTheyAreBackAfterARestart) {
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kMisc));
  auto* misc = static_cast<CMiscPage*>(sheet->FindPage(P::kMisc));
  wxPropertyGrid* tree = misc->Tree();
  // Every check box flips; each choice moves.
  const std::vector<std::string> checks = {"ids_corvalux_misc_splash", "ids_corvalux_misc_screensaver",
                                           "ids_corvalux_misc_sidebar_folders", "ids_corvalux_misc_sidebar_browse",
                                           "ids_corvalux_misc_sidebar_camerastartup", "ids_corvalux_misc_clear",
                                           "ids_corvalux_misc_restore"};
  // ChangePropertyValue() acts like an edit by the user, with validation and the change event,
  // which SetPropertyValue() would leave out. The page needs the event to notice that it was
  // modified.
  for (const std::string& key : checks) {
    wxPGProperty* item = misc->Item(key.c_str());
    ASSERT_NE(item, nullptr) << key;
    tree->ChangePropertyValue(item, !tree->GetPropertyValueAsBool(item));
  }
  // Two settings belong to the microscopy edition alone; in the other one the lookup gives null,
  // so they must not be touched there.
  EXPECT_EQ(misc->Item("ids_corvalux_misc_zvqremind") != nullptr, !Astronomy());
  EXPECT_EQ(misc->Item("ids_corvalux_misc_sidebar_measurement") != nullptr, !Astronomy());
  if (!Astronomy()) {
    tree->ChangePropertyValue(misc->Item("ids_corvalux_misc_zvqremind"), false);
    tree->ChangePropertyValue(misc->Item("ids_corvalux_misc_sidebar_measurement"), false);
  }
  // The choices are set by number, and what is stored need not be that number: temperature unit 1
  // is kept as centigrade 0, and language 2 as the name "de", the second language of Context(),
  // since one entry stands before the languages.
  tree->ChangePropertyValue(misc->Item("ids_tempunit"), 1);
  tree->ChangePropertyValue(misc->Item("ids_corvalux_misc_uistyle"), 4);
  tree->ChangePropertyValue(misc->Item("ids_corvalux_misc_lang"), 2);
  tree->ChangePropertyValue(misc->Item("ids_corvalux_misc_recent"), 6);
  EXPECT_TRUE(misc->Modified());
  EXPECT_TRUE(sheet->FindWindow(wxID_APPLY)->IsEnabled());
  // Without any GPU the OpenCL choice is shown, disabled, at "No".
  EXPECT_FALSE(misc->Item("ids_corvalux_misc_opencl")->IsEnabled());
  EXPECT_EQ(tree->GetPropertyValueAsInt(misc->Item("ids_corvalux_misc_opencl")), 0);
  cxtest::PumpEvents();
  sheet->Refresh();
  sheet->Update();
  cxtest::SaveScreenshot(sheet.get(), "preferences-" + Edition() + "-misc-changed");
  ASSERT_TRUE(sheet->ApplyShownPages());
  EXPECT_EQ(styleApplied_, 1);

  // The flipped boxes were on at first and so come back as 0. The box for clearing the recent
  // files was off, so it is checked below for 1.
  const AppSettings back = Restarted();
  EXPECT_EQ(back.splashWnd, 0);
  EXPECT_EQ(back.screenSaver, 0);
  EXPECT_EQ(back.autoFoldersPane, 0);
  EXPECT_EQ(back.dblclickFolders, 0);
  EXPECT_EQ(back.startupCameraPane, 0);
  EXPECT_EQ(back.centigrade, 0);
  EXPECT_EQ(back.uiStyle, 4);
  EXPECT_EQ(back.languageName, "de");
  EXPECT_EQ(back.maxRecentFiles, 6);
  if (!Astronomy()) {
    EXPECT_EQ(back.autoMeasurePane, 0);
    EXPECT_EQ(profile_.GetInt("Settings", "RemindSaveNotSft", 1), 0);
  }
  // The fallbacks are the opposite of the expected values, 0 where 1 must be stored and 1 where 0
  // must be, so an entry that was never written fails the check.
  EXPECT_EQ(profile_.GetInt("Settings", "ClearRecentFiles", 0), 1);
  EXPECT_EQ(profile_.GetInt("Settings", "SaveCurrentDirectory", 1), 0);
  EXPECT_EQ(profile_.GetInt("Settings", "Opencl", -1), -1);  // nothing about OpenCL without a GPU
  // A directory no longer kept is forgotten at once.
  EXPECT_EQ(profile_.GetString("titleext", "dir", "unset"), "");

  // The next sheet shows what was kept.
  auto again = Sheet(PrefPagePosition(PagesOf(*sheet), P::kMisc));
  auto* misc2 = static_cast<CMiscPage*>(again->FindPage(P::kMisc));
  // The store read as at start-up feeds the next sheet.
  EXPECT_FALSE(misc2->Tree()->GetPropertyValueAsBool(misc2->Item("ids_corvalux_misc_screensaver")));
  EXPECT_EQ(misc2->Tree()->GetPropertyValueAsInt(misc2->Item("ids_corvalux_misc_lang")), 2);
  EXPECT_EQ(misc2->Tree()->GetPropertyValueAsInt(misc2->Item("ids_corvalux_misc_recent")), 6);
}

TEST_P(PreferencesTest, RecentFilesNineIsRefusedWithItsMessageAndNothingIsWritten) {
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kMisc));
  auto* misc = static_cast<CMiscPage*>(sheet->FindPage(P::kMisc));
  // Typed into the count's editor, as the user does.
  wxPropertyGrid* tree = misc->Tree();
  // The grid creates an editor control only for the selected property, so the selection must come
  // before GetEditorControl(), which otherwise gives null.
  tree->SelectProperty(misc->Item("ids_corvalux_misc_recent"), true);
  cxtest::PumpEvents();
  auto* edit = dynamic_cast<wxTextCtrl*>(tree->GetEditorControl());
  ASSERT_NE(edit, nullptr);
  // The text stands in the editor only and the property has not taken it yet. Apply must therefore
  // pick up the pending text; reading just the property's old value would let the 9 slip by
  // unnoticed.
  edit->SetValue("9");
  MessageBoxTestHook hook;
  EXPECT_FALSE(sheet->ApplyShownPages());
  ASSERT_EQ(hook.Calls().size(), 1u);
  EXPECT_EQ(hook.Calls()[0].text, "Please enter an integer between 0 and 8.");
  // The fallbacks -1 and "unset" come back only when there is no entry. The language is checked as
  // well, to show that one refused value holds back the page's other settings too.
  EXPECT_EQ(profile_.GetInt("Settings", "MaxRecentFiles", -1), -1);
  EXPECT_EQ(profile_.GetString("Settings", "LanguageName", "unset"), "unset");
  // Leaving the page is refused the same way.
  const int pos = sheet->PositionOf(P::kMisc);
  // Any other page will do as the target: position 0, or 1 if Misc itself were at 0. The refusal
  // leaves the selection where it was and adds a second message to the same hook.
  sheet->GetBookCtrl()->SetSelection(static_cast<size_t>(pos == 0 ? 1 : 0));
  cxtest::PumpEvents();
  EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), pos);
  EXPECT_EQ(hook.Calls().size(), 2u);
}

TEST_P(PreferencesTest, LeavingMiscAppliesTheStyleAndCancelDoesNotUndoIt) {
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kMisc));
  auto* misc = static_cast<CMiscPage*>(sheet->FindPage(P::kMisc));
  // Two settings with different timing are changed together. Leaving the page stores the style at
  // once through applyUiStyle, while the language waits for Apply and is lost with the sheet.
  misc->Tree()->ChangePropertyValue(misc->Item("ids_corvalux_misc_uistyle"), 3);
  misc->Tree()->ChangePropertyValue(misc->Item("ids_corvalux_misc_lang"), 1);
  ASSERT_TRUE(Select(*sheet, P::kRuler));
  EXPECT_EQ(styleApplied_, 1);
  EXPECT_EQ(settings_.uiStyle, 3);
  // Cancel: the sheet goes without applying.
  sheet.reset();
  EXPECT_EQ(Restarted().uiStyle, 3);
  // The language is written only by Apply or OK.
  EXPECT_EQ(Restarted().languageName, "auto");
}

TEST_P(PreferencesTest, RulerPageEnablesByModeStoresColoursAndTellsTheWindows) {
  // Must be set before the sheet is built, because the page takes its starting mode from the
  // settings. With mode 0 the style and the colour have nothing to act on and are disabled.
  settings_.grid = 0;
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kRuler));
  auto* ruler = static_cast<CRulerPage*>(sheet->FindPage(P::kRuler));
  EXPECT_FALSE(ruler->Style()->IsEnabled());
  EXPECT_FALSE(ruler->GridColour()->IsEnabled());
  // The red default shows as automatic.
  EXPECT_EQ(ruler->GridColour()->GetColor(), kDefaultColorRef);
  // The reticle colour exists in the astronomy edition only and is null in the other, so each
  // later use is guarded.
  EXPECT_EQ(ruler->ReticleColour() != nullptr, Astronomy());
  ruler->Mode()->SetSelection(2);
  // SetSelection() in wxWidgets sends no event, so the page would not learn of the new mode and
  // would leave the controls disabled. The event is built by hand, with the choice as its sender,
  // as if the user had picked the entry.
  wxCommandEvent select(wxEVT_CHOICE, ruler->Mode()->GetId());
  select.SetEventObject(ruler->Mode());
  ruler->Mode()->GetEventHandler()->ProcessEvent(select);
  EXPECT_TRUE(ruler->Style()->IsEnabled());
  EXPECT_TRUE(ruler->GridColour()->IsEnabled());
  EXPECT_TRUE(ruler->Modified());
  ruler->Style()->SetSelection(3);
  ruler->GridColour()->SetColor(RGB(0, 128, 255));
  if (ruler->ReticleColour()) ruler->ReticleColour()->SetColor(RGB(1, 2, 3));
  ASSERT_TRUE(sheet->ApplyShownPages());
  // Mode, style and colours all changed, yet the windows are told once per Apply, not once for
  // each value.
  EXPECT_EQ(rulerMessages_, 1);
  const AppSettings back = Restarted();
  EXPECT_EQ(back.grid, 2);
  EXPECT_EQ(back.gridStyle, 3);
  EXPECT_EQ(back.clrGrid, RGB(0, 128, 255));
  if (Astronomy()) {
    EXPECT_EQ(back.clrReticule, RGB(1, 2, 3));
  }
  // Automatic stores red.
  auto again = Sheet(sheet->PositionOf(P::kRuler));
  auto* ruler2 = static_cast<CRulerPage*>(again->FindPage(P::kRuler));
  EXPECT_EQ(ruler2->Mode()->GetSelection(), 2);
  ruler2->GridColour()->SetColor(kDefaultColorRef);
  ASSERT_TRUE(again->ApplyShownPages());
  // A COLORREF holds red in its lowest byte, so RGB(255, 0, 0) is 255. The marker for automatic is
  // not stored itself; the red it stands for is.
  EXPECT_EQ(Restarted().clrGrid, 255u);
}

TEST_P(PreferencesTest, CursorPageStoresCrossesAndTellsTheWindows) {
  if (Astronomy()) GTEST_SKIP() << "the cursor page is the microscopy edition's";
  // The page shows the layer library's shape, the one the drawing tools use.
  LayerDefaults.cursor = 2;
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kCursor));
  auto* cursor = static_cast<CCursorPage*>(sheet->FindPage(P::kCursor));
  // The shape comes from the global LayerDefaults, which had to be set before the sheet was built,
  // and not from the application settings.
  EXPECT_EQ(cursor->Shape()->GetSelection(), 2);
  EXPECT_EQ(cursor->Horizontal()->GetSelection(), 0);
  EXPECT_EQ(cursor->Horizontal()->GetString(0), "None");
  // The cross lists begin with "None", so a position is one more than the number stored: entry 6
  // is kept as 5 and entry 1 as 0.
  cursor->Horizontal()->SetSelection(6);
  cursor->Vertical()->SetSelection(1);
  cursor->Shape()->SetSelection(1);
  ASSERT_TRUE(sheet->ApplyShownPages());
  EXPECT_EQ(cursorMessages_, 1);
  EXPECT_EQ(Restarted().mouseHorz, 5);
  EXPECT_EQ(Restarted().mouseVert, 0);
  EXPECT_EQ(LayerCursorShape(), 1);
  EXPECT_EQ(LayerDefaults.cursor, 1);
  // Shows that the setter writes through to the global defaults, and leaves them at 0 instead of
  // at this test's choice, since they outlast the fixture.
  SetLayerCursorShape(0);
  EXPECT_EQ(LayerDefaults.cursor, 0);
}

TEST_P(PreferencesTest, PrintPageKeepsEveryValueAndPreviewsTheFont) {
  if (Astronomy()) GTEST_SKIP() << "the print page is the microscopy edition's";
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kPrn));
  auto* prn = static_cast<CPrnPage*>(sheet->FindPage(P::kPrn));
  // The store is fresh and has no header, so this is the default from SettingsCtx().
  EXPECT_EQ(prn->Header()->GetValue(), "Page: &p/&P");
  prn->Header()->SetValue("Lab &f");
  prn->Footer()->SetValue("%Y");
  prn->Items()->SetValue(false);
  // Without the table the page usage has nothing to do.
  prn->Table()->SetValue(false);
  // SetValue() on a check box sends no event either, so the click is sent by hand to let the page
  // disable the usage choice.
  wxCommandEvent click(wxEVT_CHECKBOX, prn->Table()->GetId());
  click.SetEventObject(prn->Table());
  prn->Table()->GetEventHandler()->ProcessEvent(click);
  EXPECT_FALSE(prn->Usage()->IsEnabled());
  // The choice is disabled by now, but its value still counts: the 2 is stored although the table
  // is off, and so is there again when the table is turned on.
  prn->Usage()->SetSelection(2);
  prn->SetPrintFont("Serif", -16);
  // The comma operator makes sure that ScreenDpi() has been called before ScreenDpiY is read. The
  // expected text then uses the same resolution as the screen.
  EXPECT_EQ(prn->PreviewText(), wxString::FromUTF8(PrintFontPreviewText("Serif", -16, (ScreenDpi(), ScreenDpiY))));
  EXPECT_TRUE(prn->Modified());
  ASSERT_TRUE(sheet->ApplyShownPages());
  const PrintSettings back = Restarted().print;
  EXPECT_EQ(back.header, "Lab &f");
  EXPECT_EQ(back.footer, "%Y");
  EXPECT_EQ(back.prnItem, 0);
  EXPECT_EQ(back.prnTable, 0);
  EXPECT_EQ(back.prnStyle, 2);
  EXPECT_EQ(back.fontName, "Serif");
  EXPECT_EQ(back.fontSize, -16);
}

TEST_P(PreferencesTest, BatchRecordRefusesBadValuesWithTheirMessages) {
  if (!Astronomy()) GTEST_SKIP() << "the batch record page is the astronomy edition's";
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kBatchRecord));
  auto* batch = static_cast<CBatchRecordDlg*>(sheet->FindPage(P::kBatchRecord));
  EXPECT_EQ(batch->Number()->GetValue(), "10");
  // Each case has one bad value and one good one. Number 1 is too small, "x" is no integer and
  // gets a different message, and in the last case number 5 is fine but interval 36001 is too
  // large.
  struct Case {
    const char* number;
    const char* interval;
    const char* message;
  } cases[] = {{"1", "10", "The value is out of range."},
               {"x", "10", "Please enter an integer."},
               {"5", "36001", "The value is out of range."}};
  for (const Case& c : cases) {
    batch->Number()->SetValue(c.number);
    batch->Interval()->SetValue(c.interval);
    // A new hook for each case, so that the count of one message covers this case alone.
    MessageBoxTestHook hook;
    EXPECT_FALSE(sheet->ApplyShownPages()) << c.number;
    ASSERT_EQ(hook.Calls().size(), 1u);
    EXPECT_EQ(hook.Calls()[0].text, c.message);
    // The mask 0xF0 picks the icon out of a message box style; the buttons and other flags in the
    // style do not matter here.
    EXPECT_EQ(hook.Calls()[0].style & 0xF0, MB_ICONINFORMATION);
    // In the last case the number 5 is acceptable and still not stored, so the values must all be
    // checked before the first one is written.
    EXPECT_EQ(profile_.GetInt("BatchRecord", "Number", -1), -1);
  }
  // Values at the edges that must pass: number 10000 and interval 0, against the refused number 1
  // and interval 36001.
  batch->Number()->SetValue("10000");
  batch->Interval()->SetValue("0");
  ASSERT_TRUE(sheet->ApplyShownPages());
  EXPECT_EQ(ReadBatchRecord(profile_).number, 10000);
  EXPECT_EQ(ReadBatchRecord(profile_).interval, 0u);
}

TEST_P(PreferencesTest, FormatCheckBoxesToggleOnlyInsideTheBoxAndAreKept) {
  auto sheet = Sheet(0);
  ASSERT_TRUE(Select(*sheet, P::kFilefmt));
  auto* page = static_cast<CFilefmtPage*>(sheet->FindPage(P::kFilefmt));
  CFmtListCtrl* list = page->List();
  ASSERT_GT(list->GetItemCount(), 3);
  // The edition's own formats lead the list.
  EXPECT_EQ(list->GetItemText(0, 0), Astronomy() ? "ser" : "zvq");
  EXPECT_FALSE(page->ConfigButton()->IsEnabled());
  // The rectangle is in the coordinates of the window that draws the rows, which is why the real
  // click below converts it through Rows() and not through the list.
  const wxRect box = list->CheckBoxRect(1);
  ASSERT_FALSE(box.IsEmpty());
  // Beside the box, in the same cell: nothing changes.
  EXPECT_FALSE(list->ClickAt(wxPoint(box.GetRight() + 6, box.y + box.height / 2)));
  EXPECT_FALSE(list->ClickAt(wxPoint(box.x - 6, box.y + box.height / 2)));
  EXPECT_EQ(list->Enabled()[1], 1);
  EXPECT_FALSE(page->Modified());
  EXPECT_TRUE(list->ClickAt(wxPoint(box.x + box.width / 2, box.y + box.height / 2)));
  EXPECT_EQ(list->Enabled()[1], 0);
  EXPECT_TRUE(page->Modified());
  // A real click in the drawn box toggles it back.
  {
    // The simulator works in screen coordinates, and its click arrives through the display some
    // time later. The result is therefore waited for rather than read at once.
    wxUIActionSimulator sim;
    sim.MouseMove(list->Rows()->ClientToScreen(wxPoint(box.x + box.width / 2, box.y + box.height / 2)));
    cxtest::PumpEvents();
    sim.MouseClick();
    EXPECT_TRUE(cxtest::PumpUntil([&] { return list->Enabled()[1] == 1; }));
    cxtest::SaveScreenshot(sheet.get(), "preferences-" + Edition() + "-file-clicked");
  }
  // Once more through the code path, so Apply has a change to take.
  ASSERT_TRUE(list->ClickAt(wxPoint(box.x + box.width / 2, box.y + box.height / 2)));
  // The box has now been toggled three times, 1 to 0, back to 1 and to 0, so the list differs from
  // the table. The extension is kept because the rebuilt table is asked by name, not by row.
  const std::string ext = formats_.Entries()[1].extension;
  // Cancel keeps the table; Apply takes the flags, which exit writes.
  EXPECT_EQ(formats_.Entries()[1].enabled, 1);
  // The list works on its own copy of the flags, so the table still has 1 before this call and 0
  // after it.
  ASSERT_TRUE(sheet->ApplyShownPages());
  EXPECT_EQ(formats_.Entries()[1].enabled, 0);
  // Apply changes the table in memory only. Without this Write() the table built next would find
  // the format still enabled in the store.
  formats_.Write(profile_);
  FileFormatTable next;
  next.Build(Astronomy(), profile_);
  EXPECT_EQ(next.IsFormatEnabled(ext), 0);
  // The own format's options come from its own dialog.
  if (!Astronomy()) {
    // Row 0 is the edition's own format, "zvq". Selecting it enables the button, and OnConfig()
    // then goes through the ownFormatOptions callback, which counts the call.
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    cxtest::PumpEvents();
    EXPECT_TRUE(page->ConfigButton()->IsEnabled());
    page->OnConfig();
    EXPECT_EQ(ownFormatDialogs_, 1);
  }
}

// Every drop-down of every page (the camera pages' too) opened and closed
// with Escape, as a user looks at the choices and takes none; then the
// sheet closed with Cancel and, the next time, with OK, and destroyed as
// the Preferences command destroys it. A toolkit assertion on the way, in
// the drop-downs or in the sheet's destruction, fails the test.
TEST_P(PreferencesTest, EveryDropDownEscapedThenTheSheetClosedByCancelAndByOk) {
  InstallCaptureNamingPages();
  const auto wait = std::chrono::seconds(10) * cxtest::kWaitScale;
  // Opens the drop-down and closes it with Escape pressed as the user
  // presses it, into the open list; false when it would not open or close.
  const auto openAndEscape = [&](wxComboCtrl* combo) {
    combo->Popup();
    if (!cxtest::PumpUntil([&] { return combo->IsPopupShown(); }, wait)) return false;
    // The open list, not the combo control, is the window that takes the keyboard, so both the
    // focus test and the key are aimed at it.
    wxWindow* list = combo->GetPopupControl()->GetControl();
    if (cxtest::PumpUntil([&] { return wxWindow::FindFocus() == list; }, wait)) {
      wxUIActionSimulator().Char(WXK_ESCAPE);
    } else {
      // A display that gives no keyboard focus: the key as the toolkit
      // hands it over, first to the window that would have it.
      wxKeyEvent escape(wxEVT_CHAR_HOOK);
      escape.m_keyCode = WXK_ESCAPE;
      escape.SetEventObject(list);
      list->ProcessWindowEvent(escape);
    }
    return cxtest::PumpUntil([&] { return !combo->IsPopupShown(); }, wait);
  };
  // Collects the combo controls at any depth below a page, leaving out disabled and hidden ones,
  // which a user could not open.
  const auto combosOf = [](wxWindow* page) {
    std::vector<wxComboCtrl*> found;
    // A lambda cannot call itself by name, so the recursion goes through a std::function that the
    // lambda captures by reference.
    std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
      for (wxWindow* child : w->GetChildren()) {
        if (auto* combo = dynamic_cast<wxComboCtrl*>(child); combo && combo->IsEnabled() && combo->IsShownOnScreen())
          found.push_back(combo);
        walk(child);
      }
    };
    walk(page);
    return found;
  };
  // The grids are gathered before any property is selected, because selecting one creates and
  // removes child windows, which would disturb a walk still in progress.
  const auto gridsOf = [](wxWindow* page) {
    std::vector<wxPropertyGrid*> found;
    std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
      for (wxWindow* child : w->GetChildren()) {
        if (auto* grid = dynamic_cast<wxPropertyGrid*>(child)) found.push_back(grid);
        walk(child);
      }
    };
    walk(page);
    return found;
  };
  for (const int button : {wxID_CANCEL, wxID_OK}) {
    SCOPED_TRACE(button == wxID_OK ? "OK" : "Cancel");
    std::vector<std::string> escaped;
    {
      // Built on the stack, so the end of the block destroys the sheet right after ShowModal()
      // returns, and that destruction is part of what is tested.
      CPreferencesSheet sheet(main_, 0, 0, Context());
      // Queued before ShowModal() and run inside its loop. It captures locals by reference, which
      // holds because ShowModal() does not return until the click at its end closes the sheet.
      sheet.CallAfter([&] {
        for (CPreferencePage* page : sheet.Pages()) {
          if (!Select(sheet, page->Id())) {
            // Failures are recorded without leaving. An ASSERT would return from the lambda only,
            // the closing click would never be sent, and ShowModal() would wait forever.
            ADD_FAILURE() << "page " << static_cast<int>(page->Id()) << " not reached";
            continue;
          }
          for (wxPropertyGrid* grid : gridsOf(page)) {
            for (wxPropertyGridIterator it = grid->GetIterator(); !it.AtEnd(); ++it) {
              wxPGProperty* item = *it;
              const wxPGEditor* editor = item->GetEditorClass();
              // Only editors with a drop-down are of interest. Disabled properties are passed
              // over, such as the OpenCL choice on a machine without a GPU.
              if (!item->IsEnabled() || (editor != wxPGEditor_Choice && editor != wxPGEditor_ComboBox)) continue;
              grid->SelectProperty(item, true);
              cxtest::PumpEvents();
              auto* combo = dynamic_cast<wxComboCtrl*>(grid->GetEditorControl());
              if (!combo) {
                ADD_FAILURE() << item->GetName() << " shows no drop-down";
                continue;
              }
              // Taken before the list opens, so that a choice made by Escape or by merely opening
              // the list would show as a difference.
              const wxString before = item->GetValueAsString();
              EXPECT_TRUE(openAndEscape(combo)) << item->GetName();
              // Escape takes no choice.
              EXPECT_EQ(item->GetValueAsString(), before) << item->GetName();
              escaped.push_back(item->GetName().utf8_string());
            }
          }
          for (wxComboCtrl* combo : combosOf(page)) {
            // The editor of the property selected last is still a child of its grid and is found
            // again here; it is skipped so that it is not tested twice.
            if (dynamic_cast<wxPropertyGrid*>(combo->GetParent())) continue;  // the grid's own, done above
            EXPECT_TRUE(openAndEscape(combo)) << combo->GetName();
            escaped.push_back(combo->GetName().utf8_string());
          }
        }
        // The sheet closed under an open list, too.
        auto* misc = static_cast<CMiscPage*>(sheet.FindPage(P::kMisc));
        EXPECT_TRUE(Select(sheet, P::kMisc));
        misc->Tree()->SelectProperty(misc->Item("ids_corvalux_misc_lang"), true);
        cxtest::PumpEvents();
        if (auto* open = dynamic_cast<wxComboCtrl*>(misc->Tree()->GetEditorControl())) {
          open->Popup();
          EXPECT_TRUE(cxtest::PumpUntil([&] { return open->IsPopupShown(); }, wait));
        } else {
          ADD_FAILURE() << "the language shows no drop-down";
        }
        // The button is looked up by id and clicked by an event while the language list is still
        // open. ShowModal() must then return that same id, which for OK also means that the pages
        // accepted their values.
        wxWindow* close = sheet.FindWindow(button);
        wxCommandEvent click(wxEVT_BUTTON, button);
        click.SetEventObject(close);
        close->GetEventHandler()->ProcessEvent(click);
      });
      EXPECT_EQ(sheet.ShowModal(), button);
    }
    cxtest::PumpEvents();
    // The Misc page's language and visual style among them, in both editions.
    for (const char* key : {"ids_corvalux_misc_lang", "ids_corvalux_misc_uistyle", "ids_tempunit"})
      EXPECT_NE(std::find(escaped.begin(), escaped.end(), key), escaped.end()) << key;
  }
}

// Bool() yields false and then true, so every test of the fixture runs for microscopy and then for
// astronomy, and the name generator puts the edition in the test's name.
INSTANTIATE_TEST_SUITE_P(Editions, PreferencesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Astronomy" : "Microscopy"; });

// A list of four columns whose Ctrl+C copies the selected rows.
TEST(CopyableListTest, CtrlCCopiesTheSelectedRowsAsTabSeparatedLines) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "list", wxDefaultPosition, wxSize(500, 300));
  auto* list = new CListCtrlCy(frame, wxID_ANY, wxLC_REPORT);
  for (int c = 0; c < 4; ++c) list->InsertColumn(c, wxString::Format("c%d", c));
  // InsertItem() makes the row with its first column and SetItem() fills the rest. Each cell names
  // its place, so "2.3" is row 2, column 3, and a mixed-up copy is easy to spot.
  for (int r = 0; r < 5; ++r) {
    list->InsertItem(r, wxString::Format("r%d", r));
    for (int c = 1; c < 4; ++c) list->SetItem(r, c, wxString::Format("%d.%d", r, c));
  }
  frame->Show();
  cxtest::PumpEvents();
  EXPECT_EQ(list->CopyText(), "");
  // Rows with gaps between them, so that a copy of the whole range from 0 to 4 would fail. The
  // expected text has tabs between cells and line breaks between rows, with none after the last.
  for (int r : {0, 2, 4}) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  const wxString want = "r0\t0.1\t0.2\t0.3\nr2\t2.1\t2.2\t2.3\nr4\t4.1\t4.2\t4.3";
  EXPECT_EQ(list->CopyText(), want);

  // Opens and closes the clipboard on each call, because it cannot be used by others while it is
  // held open. If it cannot be opened the text is empty, and a caller that polls simply tries
  // again.
  auto clipboard = [] {
    wxString text;
    if (wxTheClipboard->Open()) {
      wxTextDataObject data;
      if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) text = data.GetText();
      wxTheClipboard->Close();
    }
    return text;
  };
  {
    // The locker closes the clipboard at the end of the block, before the lambda above opens it
    // again. The known text "before" makes an unwanted copy visible, and SetData() takes over the
    // data object.
    wxClipboardLocker lock;
    wxTheClipboard->SetData(new wxTextDataObject("before"));
  }
  list->SetFocus();
  // The focus may be on the list itself or on a child window inside it, depending on how the
  // toolkit builds the control, so both count. Without focus the simulated keys would go
  // elsewhere, and the test is skipped.
  if (!cxtest::PumpUntil([&] { return wxWindow::FindFocus() && wxWindow::FindFocus()->GetParent() == list; },
                         std::chrono::milliseconds(2000)) &&
      wxWindow::FindFocus() != list)
    GTEST_SKIP() << "the display gives no keyboard focus";
  wxUIActionSimulator sim;
  // C alone copies nothing.
  sim.Char('c');
  // The condition is never true, so this just handles events for 200 ms. That gives a wrong copy
  // time to happen before the clipboard is checked.
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(clipboard(), "before");
  sim.Char('c', wxMOD_CONTROL);
  EXPECT_TRUE(cxtest::PumpUntil([&] { return clipboard() == want; }));
  frame->Destroy();
  cxtest::PumpEvents();
}

// The export options before measurements go out with their pictures.
TEST(ExportOptionsTest, CalibrationBoxByModeAndAvailabilityAndRefusedSizes) {
  // The four blocks share this store and depend on their order: the early dialogs save a font size
  // of 20, the third replaces it with 36, and the last reads the 36 back.
  const AppProfile profile = FreshProfile();
  {
    // The flag works both ways: it goes in as whether a calibration is available and comes out as
    // whether to export it. In mode 1 the box is hidden, so a 1 going in comes out as 0.
    int flag = 1;
    CExportOptionsDlg dlg(nullptr, 1, &flag, profile);
    EXPECT_FALSE(dlg.Calibration()->IsShown());
    ASSERT_TRUE(dlg.TakeValues());
    EXPECT_EQ(flag, 0);
  }
  {
    // In mode 0 the box is shown, but without a calibration it is disabled, and no SaveCalibration
    // entry is written. A later picture that has one thus starts without a saved answer.
    int flag = 0;
    CExportOptionsDlg dlg(nullptr, 0, &flag, profile);
    EXPECT_TRUE(dlg.Calibration()->IsShown());
    EXPECT_FALSE(dlg.Calibration()->IsEnabled());
    ASSERT_TRUE(dlg.TakeValues());
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(profile.GetInt("ExportOptions", "SaveCalibration", -1), -1);
  }
  {
    int flag = 1;
    CExportOptionsDlg dlg(nullptr, 0, &flag, profile);
    EXPECT_TRUE(dlg.Calibration()->IsEnabled());
    EXPECT_FALSE(dlg.Calibration()->GetValue());
    dlg.Calibration()->SetValue(true);
    // One above the upper limit of 72. The refusal leaves the stored size alone and the dialog
    // usable, so the same object can go on with 36.
    dlg.SizeEdit()->SetValue("73");
    MessageBoxTestHook hook;
    EXPECT_FALSE(dlg.TakeValues());
    ASSERT_EQ(hook.Calls().size(), 1u);
    EXPECT_EQ(hook.Calls()[0].text, "Please enter an integer between 8 and 72.");
    EXPECT_EQ(profile.GetInt("ExportOptions", "fontsize", -1), 20);  // as the dialog before saved it
    dlg.SizeEdit()->SetValue("36");
    dlg.Weight()->SetSelection(2);
    ASSERT_TRUE(dlg.TakeValues());
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(dlg.FontSize(), 36);
    EXPECT_EQ(profile.GetInt("ExportOptions", "SaveCalibration", -1), 1);
    EXPECT_EQ(profile.GetInt("ExportOptions", "fontsize", -1), 36);
    EXPECT_EQ(profile.GetInt("ExportOptions", "fontweight", -1), 2);
  }
  {
    // The saved defaults come back; without "save as default" nothing is written.
    int flag = 1;
    CExportOptionsDlg dlg(nullptr, 0, &flag, profile);
    EXPECT_TRUE(dlg.Calibration()->GetValue());
    EXPECT_EQ(dlg.SizeEdit()->GetValue(), "36");
    dlg.SaveDefault()->SetValue(false);
    // The size 9 lies within 8 to 72 and is accepted for this export, but with the box for saving
    // cleared the store keeps 36.
    dlg.SizeEdit()->SetValue("9");
    ASSERT_TRUE(dlg.TakeValues());
    EXPECT_EQ(profile.GetInt("ExportOptions", "fontsize", -1), 36);
  }
}

}  // namespace
