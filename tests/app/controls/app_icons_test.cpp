#include "app/controls/app_icons.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <set>
#include <string>

#include "app/resources/icons/icons.h"
#include "app/controls/frame_bar_tables.h"
#include "support/test_env.h"

namespace {

// Pixels of a rendered icon that are at least half opaque.
int OpaquePixels(const wxBitmap& bmp) {
  wxImage img = bmp.ConvertToImage();
  if (!img.HasAlpha()) return img.GetWidth() * img.GetHeight();
  int n = 0;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (img.GetAlpha(x, y) >= 128) ++n;
  return n;
}

bool IsToolbarCombo(int command) {
  return command == kZoomComboId || command == kUnitComboId || command == kMagnificationComboId ||
         command == kTargetComboId;
}

}  // namespace

// Every icon is a drawing the SVG reader understands and that shows
// something at the sizes the screens use; a sheet of them on a light and on
// a dark background is left for a person to look at.
TEST(AppIconsTest, EveryIconDrawsAtEverySizeOnLightAndDark) {
  const std::vector<std::string_view> names = IconNames();
  ASSERT_FALSE(names.empty());
  const int sizes[] = {16, 24, 32};
  // Each icon in a block of its three sizes on light, then on dark; four
  // blocks to a row.
  const int cell = 36, perRow = 4, block = cell * 6;
  const int rows = (static_cast<int>(names.size()) + perRow - 1) / perRow;
  wxBitmap sheet(block * perRow, cell * rows);
  wxMemoryDC dc(sheet);
  dc.SetPen(*wxTRANSPARENT_PEN);
  const wxColour backgrounds[] = {wxColour(246, 246, 246), wxColour(40, 42, 46)};
  for (int c = 0; c < perRow * 2; ++c) {
    dc.SetBrush(wxBrush(backgrounds[c % 2]));
    dc.DrawRectangle(c * cell * 3, 0, cell * 3, sheet.GetHeight());
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    const wxBitmapBundle bundle = IconBundle(name);
    ASSERT_TRUE(bundle.IsOk()) << name;
    const int left = static_cast<int>(i % perRow) * block, top = static_cast<int>(i / perRow) * cell;
    for (size_t s = 0; s < std::size(sizes); ++s) {
      const wxBitmap bmp = bundle.GetBitmap(wxSize(sizes[s], sizes[s]));
      ASSERT_TRUE(bmp.IsOk()) << name << " at " << sizes[s];
      EXPECT_EQ(bmp.GetSize(), wxSize(sizes[s], sizes[s])) << name;
      // Nothing drawn, or a drawing that fills the whole square where an
      // outline was meant, both mean the reader did not follow the file.
      const int opaque = OpaquePixels(bmp);
      EXPECT_GT(opaque, sizes[s] * sizes[s] / 16) << name << " at " << sizes[s] << " px draws almost nothing";
      if (name != "corvalux") {
        EXPECT_LT(opaque, sizes[s] * sizes[s]) << name << " fills its whole square";
      }
      for (int b = 0; b < 2; ++b) dc.DrawBitmap(bmp, left + (b * 3 + static_cast<int>(s)) * cell + 2, top + 2, true);
    }
  }
  dc.SelectObject(wxNullBitmap);
  EXPECT_TRUE(sheet.SaveFile((cxtest::ArtifactDir() / "icon_sheet.png").string(), wxBITMAP_TYPE_PNG));
  EXPECT_TRUE(IconSvg("no such icon").empty());
  EXPECT_FALSE(IconBundle("no such icon").IsOk());
}

// The two-letter stand-in is only for a command without an icon: the test
// lists every toolbar command of either edition that lacks one.
TEST(AppIconsTest, NoToolbarCommandLacksAnIcon) {
  std::set<int> missing;
  for (int resource : {128, 129})
    for (int command : ToolbarButtons(resource)) {
      if (command == 0 || IsToolbarCombo(command)) continue;
      const char* name = ToolbarIconName(command);
      if (!name || IconSvg(name).empty()) missing.insert(command);
    }
  std::string list;
  for (int command : missing) list += " " + std::to_string(command);
  EXPECT_TRUE(missing.empty()) << "toolbar commands without an icon:" << list;
}

TEST(AppIconsTest, ApplicationIconComesInTheDesktopSizes) {
  const wxIconBundle icons = ApplicationIcons();
  ASSERT_EQ(icons.GetIconCount(), 4u);
  for (int px : {16, 32, 48, 256}) {
    const wxIcon icon = icons.GetIcon(wxSize(px, px), wxIconBundle::FALLBACK_NONE);
    ASSERT_TRUE(icon.IsOk()) << px;
    EXPECT_EQ(icon.GetWidth(), px);
  }
}
