// The recent-file list of the File menu with names the menu has to cut
// inside a character: the files open, are listed with labels that show, and
// come back and reopen after a restart, with no toolkit assertion on the way
// (the gui test program fails a test on any).
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/layers/engine/unit_table.h"
#include "app/layers/ui/unit_menu.h"
#include "app/controls/frame_hooks.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/app_documents.h"
#include "app/services/menu_text.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "platform/pixstore/pixstore.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "support/app_under_test.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::AppUnderTest;
using cxtest::ProgramOptions;

// Every item of every menu of the bar, submenus included.
void CollectItems(wxMenu* menu, std::vector<const wxMenuItem*>& out) {
  for (const wxMenuItem* item : menu->GetMenuItems()) {
    out.push_back(item);
    if (item->GetSubMenu()) CollectItems(item->GetSubMenu(), out);
  }
}

// No item of the bar has a label that shows nothing, and the recent files
// stand in the File menu as entries 1 and 2 with their names readable.
void ExpectMenusShowTheFiles(CMainFrame* frame, const std::vector<std::string>& names) {
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  std::vector<const wxMenuItem*> items;
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
    EXPECT_TRUE(MenuLabelShowsText(bar->GetMenuLabel(m).utf8_string())) << "menu " << m;
    CollectItems(bar->GetMenu(m), items);
  }
  std::vector<std::string> entries;
  for (const wxMenuItem* item : items) {
    if (item->IsSeparator()) continue;
    const std::string label = item->GetItemLabel().utf8_string();
    EXPECT_TRUE(MenuLabelShowsText(label)) << "item " << item->GetId() << ": \"" << label << "\"";
    const int command = WxIdToCommand(item->GetId());
    if (command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST) entries.push_back(label);
  }
  ASSERT_EQ(entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(entries[i].compare(0, 3, "&" + std::to_string(i + 1) + " "), 0) << entries[i];
    EXPECT_NE(entries[i].find(names[i]), std::string::npos) << entries[i];
  }
}

CScopeFrame* ActiveImageFrame(CMainFrame* frame) { return dynamic_cast<CScopeFrame*>(frame->ActiveDocument()); }

TEST(RecentFilesMenu, NamesOfAnyScriptAreListedAndReopenAfterARestart) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  // Files open into image windows, as in the program; the tests after this
  // one find the hooks as they were.
  InstallImageWindows();
  struct HooksReset {
    ~HooksReset() {
      SetImageWindowRoad({});
      SetCloseAllHooks({});
      RegisterColourCompositeHandler(nullptr);
      CScopeFrame::SetSaveQuestion(nullptr);
    }
  } hooksReset;
  const fs::path dir = cxtest::MakeScratchDir("recentnames");
  const std::vector<std::string> names = {
      "x\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94\xD0\x95\xD0\x96\xD0\x97\xD0\x98\xD0\x99\xD0\x9A\xD0\x9B\xD0\x9C"
      "\xD0\x9D\xD0\x9E\xD0\x9F\xD0\xA0\xD0\xA1\xD0\xA2\xD0\xA3.png",  // xАБВГДЕЖЗИЙКЛМНОПРСТУ.png
      "ab\xE9\xA1\x95\xE5\xBE\xAE\xE9\x8F\xA1\xE7\x94\xBB\xE5\x83\x8F\xE8\xA9\xA6\xE6\x96\x99\xE8\xA6\xB3\xE5\xAF\x9F"
      "\xE8\xA8\x98\xE9\x8C\xB2.png",  // ab顕微鏡画像試料観察記録.png
  };
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    PackedDib* image = CreateDib(16, 12, 24);
    ASSERT_NE(image, nullptr);
    ImageOptions options{};
    paths.push_back((dir / name).string());
    ASSERT_NE(0, Pixstore_Save(paths.back().c_str(), image, &options));
    std::free(image);
  }
  // Newest first in the list and the menu.
  const std::vector<std::string> listed = {paths[1], paths[0]};
  const std::vector<std::string> shown = {names[1], names[0]};
  {
    AppUnderTest app;
    ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
    for (const std::string& path : paths) ASSERT_EQ(1, app->OpenFileInFrame(path));
    cxtest::PumpEvents();
    EXPECT_EQ(app->RecentFiles()->Paths(), listed);
    ExpectMenusShowTheFiles(app->MainFrame(), shown);
    app->ExitInstance();
  }
  {
    AppUnderTest again;
    ASSERT_TRUE(again->InitInstance(ProgramOptions("microscopy")));
    cxtest::PumpEvents();
    EXPECT_EQ(again->RecentFiles()->Paths(), listed);
    ExpectMenusShowTheFiles(again->MainFrame(), shown);
    // The second entry opens the first file again.
    CMainFrame* frame = again->MainFrame();
    wxCommandEvent pick(wxEVT_MENU, CommandToWxId(ID_FILE_MRU_FIRST + 1));
    pick.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(pick);
    ASSERT_TRUE(cxtest::PumpUntil([&] {
      CScopeFrame* f = ActiveImageFrame(frame);
      return f && f->view.image && f->view.path == paths[0];
    })) << "the file did not open from its entry";
    EXPECT_EQ(ActiveImageFrame(frame)->view.image->biWidth, 16);
    // Opened again it moves to the top.
    EXPECT_EQ(again->RecentFiles()->Paths(), paths);
    ExpectMenusShowTheFiles(frame, names);
    cxtest::SaveScreenshot(frame, "recent_files_named_in_any_script");
    again->ExitInstance();
  }
  EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls().front().text;
}

// A file name on disk need not be UTF-8 (a Latin-1 name copied from an old
// disk): its window still has a title and its recent-file entry a label,
// each with a mark where the name's byte is no text.
TEST(RecentFilesMenu, AFileNamedInNoUtf8OpensWithATitleAndAnEntry) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  InstallImageWindows();
  struct HooksReset {
    ~HooksReset() {
      SetImageWindowRoad({});
      SetCloseAllHooks({});
      RegisterColourCompositeHandler(nullptr);
      CScopeFrame::SetSaveQuestion(nullptr);
    }
  } hooksReset;
  const fs::path dir = cxtest::MakeScratchDir("latin1");
  const std::string path = (dir / "Z\xFCrich.png").string();
  PackedDib* image = CreateDib(16, 12, 24);
  ASSERT_NE(image, nullptr);
  ImageOptions options{};
  ASSERT_NE(0, Pixstore_Save(path.c_str(), image, &options));
  std::free(image);
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  ASSERT_EQ(1, app->OpenFileInFrame(path));
  CMainFrame* frame = app->MainFrame();
  ASSERT_TRUE(cxtest::PumpUntil([&] {
    CScopeFrame* f = ActiveImageFrame(frame);
    return f && f->view.image;
  }));
  EXPECT_EQ(ActiveImageFrame(frame)->GetTitle().utf8_string(), "Z\xEF\xBF\xBDrich.png");
  ExpectMenusShowTheFiles(frame, {"Z\xEF\xBF\xBDrich.png"});
  app->ExitInstance();
  EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls().front().text;
}

// Unit names are typed by users: one that shows nothing (or holds a tab or
// an ampersand) still gives the unit menus an entry that shows, and the
// menu is built without a toolkit assertion.
TEST(UnitMenu, UnitNamesThatShowNothingStillLabelTheirEntries) {
  const UnitTableData saved = UnitTable;
  SetUnitText(UnitTable.slots[0].name, "");
  SetUnitText(UnitTable.slots[0].symbol, "px");
  UnitTable.slots[3].used = 1;
  SetUnitText(UnitTable.slots[3].name, "\t");
  SetUnitText(UnitTable.slots[3].symbol, "");
  SetUnitText(UnitTable.slots[3].abbreviation, "");
  UnitTable.slots[4].used = 1;
  SetUnitText(UnitTable.slots[4].name, "R&D\tunit");
  SetUnitText(UnitTable.slots[4].symbol, "rd");
  wxMenu menu;
  BuildUnitMenu(&menu);
  UnitTable = saved;
  std::vector<std::string> labels;
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSeparator()) continue;
    labels.push_back(item->GetItemLabel().utf8_string());
    EXPECT_TRUE(MenuLabelShowsText(labels.back())) << "\"" << labels.back() << "\"";
  }
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], "px");
  const auto has = [&](const std::string& text) { return std::find(labels.begin(), labels.end(), text) != labels.end(); };
  EXPECT_TRUE(has("  ()")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(has("R&&D unit (rd)")) << ::testing::PrintToString(labels);
}

}  // namespace
