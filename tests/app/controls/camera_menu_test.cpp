// The camera list menu on a real wx menu: entries replace the old ones in
// place, labels show names as they are, and the list is capped at 30.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/controls/camera_menu.h"
#include "platform/framix/wide_text.h"
#include "support/gui_support.h"

namespace {

char16_t* Dup(const std::string& s) {
  std::u16string w = framix::WideFromUtf8(s);
  auto* p = static_cast<char16_t*>(std::malloc((w.size() + 1) * sizeof(char16_t)));
  std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return p;
}

// A list filled from names through a fake engine.
struct NamedList {
  std::vector<std::string> names;
  CaptureDeviceList list{[this](const char16_t*, int) -> CaptureDeviceEntry* {
                           if (names.empty()) return nullptr;
                           auto* arr = static_cast<CaptureDeviceEntry*>(
                               std::calloc(names.size() + 1, sizeof(CaptureDeviceEntry)));
                           for (size_t i = 0; i < names.size(); ++i) {
                             arr[i].id = Dup("id" + std::to_string(i));
                             arr[i].name = names[i].empty() ? nullptr : Dup(names[i]);
                             arr[i].kind = kCameraKindSdk;
                           }
                           return arr;
                         },
                         [](CaptureDeviceEntry* a) { framix_free_dsvi(a); }};
  void Set(std::vector<std::string> n) {
    names = std::move(n);
    list.EnumerateCameras();
  }
};

std::vector<std::string> Labels(wxMenu* menu) {
  std::vector<std::string> out;
  for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
    wxMenuItem* item = menu->FindItemByPosition(i);
    out.push_back(item->IsSeparator() ? "-" : std::to_string(item->GetId()) + ":" + item->GetItemLabel().ToStdString(wxConvUTF8));
  }
  return out;
}

}  // namespace

TEST(CameraListMenuUi, EntriesReplaceTheOldOnesInPlace) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "camera menu");
  auto* bar = new wxMenuBar;
  auto* menu = new wxMenu;
  menu->Append(100, "Open");
  menu->AppendSeparator();
  menu->Append(101, "Close");
  bar->Append(menu, "Camera");
  frame->SetMenuBar(bar);
  frame->Show();

  NamedList devices;
  devices.Set({"VarnC #1", "VarnC #2", "R&D Cam"});
  // No old entries: the devices go to the end.
  EXPECT_EQ(FillCameraListMenu(menu, devices.list), 3);
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"100:Open", "-", "101:Close", "31201:VarnC #1", "31202:VarnC #2",
                                                    "31203:R&&D Cam"}));
  EXPECT_EQ(menu->FindItem(31203)->GetItemLabelText(), "R&D Cam");

  // Old entries in the middle are replaced where they stood.
  menu->Insert(0, 31207, "stale");  // an old entry before the others
  devices.Set({"TrelkA", ""});
  EXPECT_EQ(FillCameraListMenu(menu, devices.list), 2);
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"31201:TrelkA", "31202:id1", "100:Open", "-", "101:Close"}));

  devices.Set({});
  EXPECT_EQ(FillCameraListMenu(menu, devices.list), 0);
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"100:Open", "-", "101:Close"}));
  cxtest::PumpEvents();
  frame->Destroy();
  cxtest::PumpEvents();
}

// A device's entry always shows something: a name that shows nothing gives
// way to the id, and without either the entry still has a label (the
// toolkit refuses an empty one).
TEST(CameraListMenuUi, EveryEntryHasALabel) {
  struct Case {
    const char* name;  // null: none
    const char* id;
    const char* label;
  } cases[] = {
      {"VarnC & Co", "usb-1", "VarnC && Co"}, {"", "usb-2", "usb-2"}, {"  ", "usb-3", "usb-3"},
      {"\t", "", "?"},                        {nullptr, "", "?"},      {nullptr, nullptr, "?"},
  };
  wxMenu menu;
  int id = wxID_HIGHEST + 100;
  for (const auto& c : cases) {
    CaptureDeviceEntry e{c.id ? Dup(c.id) : nullptr, c.name ? Dup(c.name) : nullptr, 0};
    EXPECT_EQ(DeviceMenuLabel(e).utf8_string(), c.label) << (c.name ? c.name : "(none)");
    menu.Append(id++, DeviceMenuLabel(e));
    std::free(e.id);
    std::free(e.name);
  }
}

TEST(CameraListMenuUi, AtMostThirtyEntries) {
  wxMenu menu;
  NamedList devices;
  std::vector<std::string> many;
  for (int i = 0; i < 35; ++i) many.push_back("Cam " + std::to_string(i));
  devices.Set(many);
  EXPECT_EQ(FillCameraListMenu(&menu, devices.list), 30);
  EXPECT_EQ(menu.GetMenuItemCount(), 30u);
  EXPECT_NE(menu.FindItem(kCameraListLastCommand), nullptr);
  EXPECT_EQ(FillCameraListMenu(nullptr, devices.list), 0);
}

TEST(CameraListMenuUi, NamesKeepTheirCharactersAndTabsDoNotMakeAccelerators) {
  CaptureDeviceEntry e{Dup("id"), Dup("Mikroskop Ä\tF5"), 3};
  EXPECT_EQ(DeviceDisplayName(e), wxString::FromUTF8("Mikroskop Ä\tF5"));
  EXPECT_EQ(DeviceMenuLabel(e), wxString::FromUTF8("Mikroskop Ä F5"));
  std::free(e.name);
  e.name = nullptr;
  EXPECT_EQ(DeviceDisplayName(e), "id");
  std::free(e.id);
}
