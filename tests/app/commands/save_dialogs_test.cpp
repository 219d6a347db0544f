// The save dialogs of the exports write a name the user did not type when
// they add their default extension: each asks before that file is replaced,
// with the question of Save As, and No leaves the file as it was.
#include <gtest/gtest.h>

#include <wx/testing.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/camera/ui/cooling_panel.h"
#include "app/camera/ui/pgt_panel.h"
#include "app/camera/ui/target_page.h"
#include "app/measure/ui/magnification_dialog.h"
#include "app/process/ui/profile_window.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/view_commands_ui.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "support/file_dialog_expect.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

struct SavePlace {
  const char* name;
  const char* extension;  // the one the dialog adds to "run2"
  std::function<std::string()> ask;  // the path to write, empty when cancelled
};

std::string Profile(const wxString& filter, const wxString& extension) {
  wxString path;
  return AskProfilePath(nullptr, filter, extension, &path) ? path.utf8_string() : std::string();
}

const SavePlace kPlaces[] = {
    {"raw DNG still", ".dng", [] { return AskRawStillFile(false); }},
    {"raw FITS still", ".fit", [] { return AskRawStillFile(true); }},
    {"spreadsheet export",
     ".xlsx",
     [] {
       std::string path;
       bool csv = true;
       return AskSpreadsheetPath(nullptr, path, csv) ? path : std::string();
     }},
    {"profile picture", ".png",
     [] { return Profile("PNG Files (*.png)|*.png|Bitmap Files(*.bmp)|*.bmp|All Files (*.*)|*.*", ".png"); }},
    {"profile values", ".txt", [] { return Profile("Text File (*.txt)|*.txt", ".txt"); }},
    {"dark-field picture", ".bmp", [] { return AskDarkFieldSaveFile(nullptr); }},
    {"target list", ".tgt", [] { return CTargetPage::AskSaveFile(nullptr); }},
    {"parameter groups", ".pgt", [] { return AskPgtSaveFile(nullptr); }},
    {"magnification table", ".magn", [] { return CMagDlg::AskSaveFile(nullptr).string(); }},
};

class SaveDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = cxtest::MakeScratchDir("save-dialogs"); }
  void TearDown() override { fs::remove_all(dir_); }
  wxString Typed(const char* name) const { return wxString::FromUTF8((dir_ / name).string()); }
  fs::path dir_;
};

TEST_F(SaveDialogsTest, TheNameWrittenIsConfirmedBeforeItIsReplaced) {
  for (const SavePlace& place : kPlaces) {
    SCOPED_TRACE(place.name);
    const fs::path existing = dir_ / (std::string("run2") + place.extension);
    cxtest::WriteFile(existing, "old");

    // No: the dialog again (cancelled here); nothing to write.
    {
      MessageBoxTestHook boxes({IDNO});
      std::string chosen = "unset";
      wxTEST_DIALOG(chosen = place.ask(), cxtest::ExpectFileDialog(Typed("run2")),
                    cxtest::ExpectFileDialog(wxString(), wxID_CANCEL));
      EXPECT_EQ("", chosen);
      EXPECT_EQ(1u, boxes.Calls().size());
      for (const MessageBoxCall& call : boxes.Calls()) {
        EXPECT_EQ(wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_savedlg_replace")),
                                   wxString::FromUTF8(existing.string()))
                      .utf8_string(),
                  call.text);
        EXPECT_EQ(MB_YESNO | MB_ICONWARNING, call.style);
      }
      EXPECT_EQ("old", cxtest::ReadFile(existing));
    }
    // Yes: the existing file is the one written.
    {
      MessageBoxTestHook boxes({IDYES});
      std::string chosen;
      wxTEST_DIALOG(chosen = place.ask(), cxtest::ExpectFileDialog(Typed("run2")));
      EXPECT_EQ(existing.string(), chosen);
      EXPECT_EQ(1u, boxes.Calls().size());
    }
    // A new name is not asked about.
    {
      MessageBoxTestHook boxes;
      std::string chosen;
      wxTEST_DIALOG(chosen = place.ask(), cxtest::ExpectFileDialog(Typed("run3")));
      EXPECT_EQ((dir_ / (std::string("run3") + place.extension)).string(), chosen);
      EXPECT_TRUE(boxes.Calls().empty());
    }
  }
}

}  // namespace
