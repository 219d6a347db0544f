/*
 * Exercises the translation layer with small language files written to a scratch folder: a test
 * selects a language with lirrak_init and then checks texts, formats, dialogs or menus. The
 * selected language is process-wide state, so a later lirrak_init replaces the earlier one, and
 * the fixture returns to English after each test. A lookup goes from the language file to the
 * English text and then to the key itself. Dialogs and menus are built in English with wx and
 * translated in place, so those checks read the labels back from the live controls.
 */
#include "platform/lirrak/lirrak.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

class LirrakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = cxtest::MakeScratchDir("lirrak");
    cxtest::WriteFile(folder_ / "de.lang",
                      "ids_open\t\\u00d6ffnen\n"
                      "ids_name\t\n"  // empty: the English text stays
                      "ids_only_in_german\tNur deutsch\n"
                      "ids_corvalux_misc_te\t%s muss neu gestartet werden\n"
                      "IDD_TEST\tTestdialog\n"
                      "IDD_TEST.label\tBeschriftung\n"
                      "IDD_TEST.ok\t&Gut\n"
                      "IDD_TEST.check\tAn&kreuzen\n"
                      "IDD_TEST.entry\tmust not land in an entry\n"
                      "IDD_TEST.radio\tAuswahl\n"
                      "IDD_TEST.radio.1\tZwei\n"
                      "IDD_TEST.inner\tVerschachtelt\n"
                      "MENU:&File\t&Datei\n"
                      "MENU:&Print...\t&Drucken...\n"
                      "MENU:E&xit\t&Beenden\n"
                      "MENU:&Zoom\t&Vergr\\u00f6\\u00dfern\n"
                      "MENU:&Fit\t&Einpassen\n");
    cxtest::WriteFile(folder_ / "fr.lang",
                      "ids_corvalux_misc_te\t%d doit red\\u00e9marrer\n"  // wrong argument type
                      "ids_int_extra\t%s %s %n\n");
    // The list test expects these two values back as the name and nativeName of xx-test.
    cxtest::WriteFile(folder_ / "xx-test.lang", "lirrak.name\tTestish\nlirrak.native\tTestisch\n");
  }
  // Runs with a null folder. Without it the next test would start in the language this one
  // selected.
  void TearDown() override { lirrak_init(nullptr, "en"); }

  fs::path folder_;
};

TEST_F(LirrakTest, EnglishByDefaultAndUnknownKeysGiveTheKey) {
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "en"));
  EXPECT_STREQ(lirrak_current(), "en");
  EXPECT_STREQ(lirrak_string("ids_open"), "Open");
  EXPECT_STREQ(lirrak_string("ids_no_such_key"), "ids_no_such_key");
  // The key's text outlives the caller's buffer.
  std::string key = "ids_temporary_key";
  const char* text = lirrak_string(key.c_str());
  // A result that merely pointed into key would now show other text or freed memory, because
  // assign overwrites or reallocates the buffer.
  key.assign("overwritten_buffer");
  EXPECT_STREQ(text, "ids_temporary_key");
  EXPECT_STREQ(lirrak_string(nullptr), "");
}

TEST_F(LirrakTest, TranslationWinsAndFallsBackToEnglish) {
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "de"));
  EXPECT_STREQ(lirrak_current(), "de");
  // The literal is split after \x96 because a hex escape swallows all hex digits that follow it,
  // and the f of ffnen is one.
  EXPECT_STREQ(lirrak_string("ids_open"), "\xC3\x96" "ffnen");
  EXPECT_STREQ(lirrak_string("ids_red"), "Red");             // not translated
  EXPECT_STREQ(lirrak_string("ids_only_in_german"), "Nur deutsch");
  // Accepted as a format because its conversions equal those of the English text, a single %s in
  // both.
  EXPECT_STREQ(lirrak_format("ids_corvalux_misc_te"), "%s muss neu gestartet werden");
}

TEST_F(LirrakTest, FormatWithOtherConversionsFallsBackToEnglish) {
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "fr"));
  // lirrak_string hands out the text as it is; as a format it is refused.
  EXPECT_STREQ(lirrak_string("ids_corvalux_misc_te"), "%d doit red\xC3\xA9marrer");
  EXPECT_STREQ(lirrak_format("ids_corvalux_misc_te"), "%s must be restarted for the change to take effect");
  // No English text: a translation that asks for arguments is never a format.
  EXPECT_STREQ(lirrak_format("ids_int_extra"), "ids_int_extra");
  EXPECT_STREQ(lirrak_format("ids_no_such_key"), "ids_no_such_key");
  // Here even the key is refused as a last resort: its %s would read an argument, so the result is
  // an empty string.
  EXPECT_STREQ(lirrak_format("ids_%s_key"), "");
  EXPECT_STREQ(lirrak_format("ids_open"), "Open");
}

TEST_F(LirrakTest, BadOrMissingLanguageCodesAreRefusedAndEnglishUsed) {
  // Real files sit where a code used as a path would lead, so an escape from the folder would show
  // up as the text ESCAPED and not pass as a missing file.
  fs::create_directories(folder_ / "sub");
  cxtest::WriteFile(folder_ / "sub" / "de.lang", "ids_open\tESCAPED\n");
  cxtest::WriteFile(folder_.parent_path() / "outside.lang", "ids_open\tESCAPED\n");
  // Covers separators, dots, a backslash, a space, the empty code and one of 17 characters. nl is
  // well formed but has no file.
  const char* codes[] = {"../outside", "sub/de", "..", ".", "/etc/passwd", "de.lang", "de\\x", "",
                         "abcdefghijklmnopq", "de de", "nl"};
  for (const char* code : codes) {
    // German is loaded anew in each round, so a refused code must also drop the previous language;
    // otherwise lirrak_current would still say de.
    ASSERT_TRUE(lirrak_init(folder_.c_str(), "de"));
    const bool ok = lirrak_init(folder_.c_str(), code);
    // For the empty code the return value is left open, and just the fall back to English is
    // checked.
    if (*code) {
      EXPECT_FALSE(ok) << code;
    }
    EXPECT_STREQ(lirrak_current(), "en") << code;
    EXPECT_STREQ(lirrak_string("ids_open"), "Open") << code;
  }
  EXPECT_FALSE(lirrak_valid_code("../x"));
  EXPECT_TRUE(lirrak_valid_code("zh-CN"));
  EXPECT_TRUE(lirrak_valid_code("pt_BR"));
}

TEST_F(LirrakTest, AutoPicksTheLanguageOfTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the string getenv returned. After that, saved only tells
  // a set variable from an unset one.
  std::string keep = saved ? saved : "";
  // The folder has no de_DE file, so the match with de.lang has to come from the part before the
  // underscore.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_TRUE(lirrak_init(folder_.c_str(), "auto"));
  EXPECT_STREQ(lirrak_current(), "de");
  setenv("LC_ALL", "sv_SE.UTF-8", 1);  // no file: English
  // Unlike an explicit code without a file, such as nl, auto still reports success when it ends up
  // with English.
  EXPECT_TRUE(lirrak_init(folder_.c_str(), "auto"));
  EXPECT_STREQ(lirrak_current(), "en");
  if (saved) setenv("LC_ALL", keep.c_str(), 1); else unsetenv("LC_ALL");
}

TEST_F(LirrakTest, TextsStayValidAfterSwitchingLanguage) {
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "de"));
  // Held across the switch: the second lirrak_init may change the table but must not free or
  // rewrite a text already handed out.
  const char* german = lirrak_string("ids_open");
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "en"));
  EXPECT_STREQ(german, "\xC3\x96" "ffnen");
}

TEST_F(LirrakTest, ListMarksLanguagesWithAFileAvailable) {
  lirrak_init(folder_.c_str(), "en");
  const auto list = lirrak_list();
  ASSERT_FALSE(list.empty());
  // English leads the list and counts as available although the folder has no en.lang.
  EXPECT_EQ(list.front().code, "en");
  EXPECT_TRUE(list.front().available);
  // Returns a pointer into list, or null for a code that is not there, which is why each group
  // below asserts non-null before it dereferences.
  auto find = [&](const std::string& code) -> const LirrakLanguage* {
    for (const auto& l : list)
      if (l.code == code) return &l;
    return nullptr;
  };
  ASSERT_NE(find("de"), nullptr);
  EXPECT_TRUE(find("de")->available);
  EXPECT_EQ(find("de")->nativeName, "Deutsch");
  // ja is listed without a file, so the list cannot come from the folder alone.
  ASSERT_NE(find("ja"), nullptr);
  EXPECT_FALSE(find("ja")->available);
  ASSERT_NE(find("xx-test"), nullptr);
  EXPECT_TRUE(find("xx-test")->available);
  EXPECT_EQ(find("xx-test")->name, "Testish");
  EXPECT_EQ(find("xx-test")->nativeName, "Testisch");
}

TEST_F(LirrakTest, DialogIsTranslatedInPlaceByResourceAndControlName) {
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "de"));
  auto* dlg = new wxDialog(nullptr, wxID_ANY, "Test dialog");
  auto* label = new wxStaticText(dlg, wxID_ANY, "Label", wxDefaultPosition, wxDefaultSize, 0, "label");
  auto* ok = new wxButton(dlg, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "ok");
  auto* check = new wxCheckBox(dlg, wxID_ANY, "Check", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
  auto* entry = new wxTextCtrl(dlg, wxID_ANY, "typed", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "entry");
  const wxString choices[] = {"One", "Two"};
  auto* radio = new wxRadioBox(dlg, wxID_ANY, "Choice", wxDefaultPosition, wxDefaultSize, 2, choices, 1,
                               wxRA_SPECIFY_COLS, wxDefaultValidator, "radio");
  auto* panel = new wxPanel(dlg);
  // The parent is the panel and not the dialog, so the translation has to descend into nested
  // windows; the key is still IDD_TEST.inner, without the panel.
  auto* inner = new wxStaticText(panel, wxID_ANY, "Nested", wxDefaultPosition, wxDefaultSize, 0, "inner");
  auto* untouched = new wxStaticText(dlg, wxID_ANY, "Keep", wxDefaultPosition, wxDefaultSize, 0, "keep");

  // Seven texts change: the title, label, ok, check, the radio caption, its second item and inner.
  // The entry has a translation that is not applied, and keep has none.
  EXPECT_EQ(lirrak_dialog(dlg, "IDD_TEST"), 7);
  EXPECT_EQ(dlg->GetTitle(), "Testdialog");
  EXPECT_EQ(label->GetLabel(), "Beschriftung");
  EXPECT_EQ(ok->GetLabel(), "&Gut");
  EXPECT_EQ(check->GetLabel(), "An&kreuzen");
  EXPECT_EQ(entry->GetValue(), "typed");
  EXPECT_EQ(radio->GetLabel(), "Auswahl");
  // Item suffixes count from zero: IDD_TEST.radio.1 is the second item, and the first stays One
  // because there is no radio.0 entry.
  EXPECT_EQ(radio->GetString(0), "One");
  EXPECT_EQ(radio->GetString(1), "Zwei");
  EXPECT_EQ(inner->GetLabel(), "Verschachtelt");
  EXPECT_EQ(untouched->GetLabel(), "Keep");
  dlg->Show();
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(dlg, "lirrak_dialog_de");
  // An unknown resource name changes nothing; English changes nothing.
  EXPECT_EQ(lirrak_dialog(dlg, "IDD_OTHER"), 0);
  lirrak_init(folder_.c_str(), "en");
  EXPECT_EQ(lirrak_dialog(dlg, "IDD_TEST"), 0);
  EXPECT_EQ(lirrak_dialog(nullptr, "IDD_TEST"), 0);
  // wx deletes a top-level window later, from its event processing, so events are pumped once more
  // to let the deletion happen inside this test.
  dlg->Destroy();
  cxtest::PumpEvents();
}

// A language file is text from outside: a menu translation that is no
// UTF-8 would turn into an empty label (which the toolkit refuses with an
// assertion); the English label stays instead.
TEST_F(LirrakTest, MenuTranslationThatIsNoTextLeavesTheEnglishLabel) {
  // FF FE and F6 DF are raw bytes that form no UTF-8, which makes two entries unusable, while the
  // &Open entry after them must still work.
  cxtest::WriteFile(folder_ / "xx-test.lang", "lirrak.name\tTestish\nMENU:&Fit\t\xFF\xFE\nMENU:&Zoom\t&Gr\xF6\xDF" "e\n"
                                              "MENU:&Open\t&Offen\n");
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "xx-test"));
  auto* view = new wxMenu;
  view->Append(1001, "&Fit\tCtrl+F");
  view->Append(1003, "&Open");
  wxMenuBar bar;
  // The bar takes ownership of the menu, so the test does not delete view.
  bar.Append(view, "&Zoom");
  EXPECT_EQ(lirrak_menu(&bar), 1);
  EXPECT_EQ(bar.GetMenuLabel(0), "&Zoom");
  EXPECT_EQ(view->GetLabel(1001), "&Fit\tCtrl+F");
  EXPECT_EQ(view->GetLabel(1003), "&Offen");
  lirrak_init(folder_.c_str(), "en");
}

TEST_F(LirrakTest, MenuIsTranslatedInPlaceKeepingAccelerators) {
  ASSERT_TRUE(lirrak_init(folder_.c_str(), "de"));
  auto* file = new wxMenu;
  file->Append(5607, "&Print...\tCtrl+P");
  file->AppendSeparator();
  auto* zoom = new wxMenu;
  zoom->Append(1001, "&Fit");
  zoom->Append(1002, "&Unknown");
  file->AppendSubMenu(zoom, "&Zoom");
  file->Append(5665, "E&xit");
  wxMenuBar bar;
  bar.Append(file, "&File");

  // The five are &File, &Print..., &Zoom, &Fit and E&xit. The separator has no text and &Unknown
  // has no entry, so neither counts.
  EXPECT_EQ(lirrak_menu(&bar), 5);
  EXPECT_EQ(bar.GetMenuLabel(0), "&Datei");
  // Only the part before the TAB is the key: "&Print...\tCtrl+P" is looked up as MENU:&Print...
  // and the accelerator is put back behind the translation.
  EXPECT_EQ(file->GetLabel(5607), "&Drucken...\tCtrl+P");
  EXPECT_EQ(file->GetLabel(5665), "&Beenden");
  EXPECT_EQ(zoom->GetLabel(1001), "&Einpassen");
  EXPECT_EQ(zoom->GetLabel(1002), "&Unknown");
  // The cast selects the wxMenu overload; a bare nullptr would fit the menu bar overload as well.
  EXPECT_EQ(lirrak_menu(static_cast<wxMenu*>(nullptr)), 0);
}

}  // namespace
