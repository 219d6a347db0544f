/*
 * Exercises the mosaic sheet from the choice of images to the rectangles they are drawn in. Free
 * functions work out the grid, the page pixels, the texts and the cells, while the sheet model
 * keeps the selection and the dialog's fields and calls on the same rules. Edits and page choices
 * also go into settings shared by the whole process, and the layout input is built from those, so
 * a later sheet is affected by an earlier one. Tests that use the model must therefore start from
 * fresh settings.
 */
#include "app/multiimage/engine/mosaic_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Restores the process settings each test may change.
class MosaicModelTest : public ::testing::Test {
 protected:
  // TheMosaicSettings returns a reference to the one shared object, so assigning a new value
  // resets it for every sheet. Doing it again in TearDown keeps edits from reaching tests outside
  // this fixture.
  void SetUp() override { TheMosaicSettings() = MosaicSettings{}; }
  void TearDown() override { TheMosaicSettings() = MosaicSettings{}; }

  // Candidates named a, b, c, ... each with a pointer slot of its own.
  std::vector<ImageCandidate> Windows(size_t n) {
    // The candidates point into slots_, so the vector gets its full size before any address is
    // taken. A second call in the same test would overwrite or move the slots that earlier
    // candidates refer to.
    slots_.assign(n, nullptr);
    std::vector<ImageCandidate> out;
    for (size_t i = 0; i < n; ++i) out.push_back({std::string(1, char('a' + i)), &slots_[i]});
    return out;
  }
  // Joins the names in list order, so one string comparison checks the contents, order and
  // duplicates together.
  static std::string Names(const std::vector<ImageCandidate>& list) {
    std::string s;
    for (const ImageCandidate& c : list) s += c.name;
    return s;
  }

  std::vector<PackedDib*> slots_;
};

TEST(MosaicGridTest, AutomaticGridHasOneMoreColumnThanTheRootAndEnoughRows) {
  // Columns are the whole part of the root plus one, and rows are the count divided by columns,
  // rounded up: 8 gives 2 + 1 = 3 columns and 3 rows, 9 gives 4 and 3. No images still give one
  // row. The last case has a root just under 100000, where an imprecise root would give a column
  // too many.
  const struct {
    int64_t n;
    int32_t columns, rows;
  } cases[] = {{0, 1, 1}, {1, 2, 1}, {3, 2, 2}, {4, 3, 2}, {5, 3, 2}, {8, 3, 3},
               {9, 4, 3}, {10, 4, 3}, {99, 10, 10}, {100, 11, 10}, {9999999999LL, 100000, 100000}};
  for (const auto& c : cases) {
    const MosaicGrid g = AutoMosaicGrid(c.n);
    EXPECT_EQ(c.columns, g.columns) << c.n;
    EXPECT_EQ(c.rows, g.rows) << c.n;
  }
}

TEST(MosaicPageSizeTest, PrinterPaperAndResolutionGiveThePagePixels) {
  // Paper is measured in thousandths of an inch: 8267 * 600 / 1000 = 4960.2, cut to 4960. Quarter
  // size divides each side by four, so 8500 at 300 dpi goes from 2550 to 637. A negative or zero
  // factor gives 0, and products too large for the result stop at INT32_MAX.
  const struct {
    int64_t w, h;
    int dpiX, dpiY;
    bool quarter;
    int32_t width, height;
  } cases[] = {
      {8267, 11692, 600, 600, true, 1240, 1753},   // A4 at 600 dpi, quarter
      {8267, 11692, 600, 600, false, 4960, 7015},  // the same page computed at full size
      {8500, 11000, 300, 300, false, 2550, 3300},  // Letter
      {8500, 11000, 300, 300, true, 637, 825},
      {8500, 11000, 1200, 600, false, 10200, 6600},  // each axis its own resolution
      {8267, 11692, 0, 600, true, 0, 1753},          // no resolution: no width
      {-1, 11692, 600, 600, true, 0, 1753},
      {INT64_MAX, 11692, INT32_MAX, 600, false, INT32_MAX, 7015},  // held within range
  };
  for (const auto& c : cases) {
    const MosaicPageSize s = PrinterPagePixels(c.w, c.h, c.dpiX, c.dpiY, c.quarter);
    EXPECT_EQ(c.width, s.width) << c.w << "x" << c.h << "@" << c.dpiX;
    EXPECT_EQ(c.height, s.height) << c.w << "x" << c.h << "@" << c.dpiY;
  }
  EXPECT_EQ("8267 x 11692", MosaicPaperLabel(8267, 11692));
}

TEST(MosaicTextTest, FontPointsRoundUpAndPageNumbersKeepTheirBlanks) {
  // Sizes are tenths of a point, and any remainder counts as a whole point: 81 becomes 9.
  const struct {
    int32_t tenths, points;
  } fonts[] = {{0, 0}, {80, 8}, {81, 9}, {95, 10}, {120, 12}, {121, 13}};
  for (const auto& f : fonts) EXPECT_EQ(f.points, MosaicFontPoints(f.tenths)) << f.tenths;
  EXPECT_EQ("Pg.   1/2", MosaicPageNumberText(1, 2));
  EXPECT_EQ("Pg.   12/12", MosaicPageNumberText(12, 12));
}

TEST(MosaicTextTest, CandidateNamesAreTheLastPartCutAt259Characters) {
  const std::string longName(300, 'x');
  const std::string umlauts = [] {
    std::string s;
    // The limit counts characters, not bytes: 259 of these take 518 bytes, and a cut at byte 259
    // would split one in half.
    for (int i = 0; i < 300; ++i) s += "\xC3\xA4";  // a-umlaut, two bytes each
    return s;
  }();
  const struct {
    std::string in, out;
  } cases[] = {
      {"/home/user/pictures/cells.png", "cells.png"},
      {"C:\\data\\slide.bmp", "slide.bmp"},
      {"0001", "0001"},
      {"folder/", ""},
      {"/a/" + longName, longName.substr(0, 259)},
      {umlauts, umlauts.substr(0, 2 * 259)},  // never inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, CandidateDisplayName(c.in)) << c.in.substr(0, 40);
}

TEST(MosaicLayoutTest, FiveImagesWithAutoGiveThreeByTwoOnOnePageTheLastCellEmpty) {
  // Fields not set here keep their defaults, among them the automatic grid, the 1024 x 1280 page
  // and the spacing of 10.
  MosaicLayoutInput in;
  in.images = 5;
  in.titleHeight = 20;
  in.captionHeight = 16;
  const MosaicLayout l = LayOutMosaic(in);
  ASSERT_EQ(MosaicLayoutError::None, l.error);
  EXPECT_EQ(3, l.grid.columns);
  EXPECT_EQ(2, l.grid.rows);
  ASSERT_EQ(1u, l.pages.size());
  ASSERT_EQ(5u, l.pages[0].size());
  // (1024 - 4 x 10) / 3 and (1280 - 2 x 20 - 3 x 10 - 20) / 2.
  EXPECT_EQ(328, l.cellWidth);
  EXPECT_EQ(595, l.cellHeight);
  // Neighbouring cells are one cell plus one spacing apart: 10 + 328 + 10 = 348 across and 40 +
  // 595 + 10 = 645 down.
  const struct {
    int32_t left, top;
  } places[] = {{10, 40}, {348, 40}, {686, 40}, {10, 645}, {348, 645}};
  for (size_t i = 0; i < 5; ++i) {
    const MosaicCell& c = l.pages[0][i];
    EXPECT_EQ(places[i].left, c.left) << i;
    EXPECT_EQ(places[i].top, c.top) << i;
    EXPECT_EQ(c.left + 328, c.right);
    EXPECT_EQ(c.top + 595, c.bottom);
    // Each cell carries the index of its image in the input, by which the drawing finds the
    // picture.
    EXPECT_EQ(i, c.image);
  }
}

TEST(MosaicLayoutTest, SevenImagesAtTwoByTwoFillTwoPagesInOrder) {
  MosaicLayoutInput in;
  in.images = 7;
  // The typed grid counts only with the automatic one switched off; seven images would otherwise
  // get 3 x 3 and fit on one page.
  in.automatic = false;
  in.grid = {2, 2};
  const MosaicLayout l = LayOutMosaic(in);
  ASSERT_EQ(MosaicLayoutError::None, l.error);
  ASSERT_EQ(2u, l.pages.size());
  ASSERT_EQ(4u, l.pages[0].size());
  ASSERT_EQ(3u, l.pages[1].size());
  // The second page starts again at the top left, row by row.
  EXPECT_EQ(4u, l.pages[1][0].image);
  EXPECT_EQ(l.pages[0][0].left, l.pages[1][0].left);
  EXPECT_EQ(l.pages[0][0].top, l.pages[1][0].top);
  EXPECT_EQ(l.pages[0][1].left, l.pages[1][1].left);
  EXPECT_EQ(l.pages[0][2].top, l.pages[1][2].top);
  // Indices run on across pages, so the third cell of the second page is 4 + 2 = 6, the last
  // image.
  EXPECT_EQ(6u, l.pages[1][2].image);
}

TEST(MosaicLayoutTest, PagesAndCellsThatCannotBeDrawnAreRefusedBeforeAnythingIsMade) {
  using E = MosaicLayoutError;
  // Both page limits are tested at the edge: 32767 is the longest side, and 16000 x 16000 is the
  // largest area, while one more row is refused. At 100 pixels wide, nine columns have ten
  // spacings of 10 and no width left. At height 97, 97 - 40 - 20 - 20 leaves a cell of 17, one
  // more than the caption.
  const struct {
    const char* what;
    int32_t width, height, columns, rows, sc, sr, caption;
    E error;
  } cases[] = {
      {"zero width", 0, 1280, 1, 1, 10, 10, 16, E::PageSize},
      {"negative height", 1024, -5, 1, 1, 10, 10, 16, E::PageSize},
      {"side over 32767", 32768, 100, 1, 1, 10, 10, 16, E::PageSize},
      {"over 256 megapixels", 16000, 16001, 1, 1, 10, 10, 16, E::PageSize},
      {"largest side, few pixels", 32767, 100, 1, 1, 10, 10, 16, E::None},
      {"exactly 256 megapixels", 16000, 16000, 1, 1, 10, 10, 16, E::None},
      {"100000 columns", 1024, 1280, 100000, 1, 10, 10, 16, E::CellSize},
      {"100000 rows", 1024, 1280, 1, 100000, 10, 10, 16, E::CellSize},
      {"both at their maximum", 32767, 7000, 100000, 100000, 0, 0, 0, E::CellSize},
      {"no room between spacings", 100, 1280, 9, 1, 10, 10, 16, E::CellSize},
      {"negative spacing", 1024, 1280, 2, 2, -1, 10, 16, E::CellSize},
      {"spacing out of range", 1024, 1280, 2, 2, 10, 40000, 16, E::CellSize},
      {"caption eats the cell", 1024, 86, 1, 1, 10, 10, 16, E::CellSize},
      {"one pixel left for the picture", 1024, 97, 1, 1, 10, 10, 16, E::None},
      {"columns out of range", 1024, 1280, 0, 1, 10, 10, 16, E::CellSize},
  };
  for (const auto& c : cases) {
    MosaicLayoutInput in;
    in.images = 3;
    in.automatic = false;
    in.grid = {c.columns, c.rows};
    in.pageWidth = c.width;
    in.pageHeight = c.height;
    in.columnSpacing = c.sc;
    in.rowSpacing = c.sr;
    in.titleHeight = 20;
    in.captionHeight = c.caption;
    const MosaicLayout l = LayOutMosaic(in);
    EXPECT_EQ(c.error, l.error) << c.what;
    // A refusal must come without pages, so a caller that looks only at the pages draws nothing.
    if (c.error != E::None) {
      EXPECT_TRUE(l.pages.empty()) << c.what;
      continue;
    }
    // Every cell lies on the page with a picture area of at least a pixel.
    for (const auto& page : l.pages)
      for (const MosaicCell& cell : page) {
        EXPECT_GE(cell.left, 0) << c.what;
        EXPECT_LE(cell.right, c.width) << c.what;
        EXPECT_LE(cell.bottom, c.height) << c.what;
        EXPECT_GE(cell.bottom - cell.top - c.caption, 1) << c.what;
      }
  }
  MosaicLayoutInput none;
  none.images = 0;
  // An empty selection is settled before the page size is checked, so the zero width raises no
  // error.
  none.pageWidth = 0;  // nothing to lay out: no pages and no complaint
  EXPECT_EQ(MosaicLayoutError::None, LayOutMosaic(none).error);
  EXPECT_TRUE(LayOutMosaic(none).pages.empty());
}

TEST(MosaicLayoutTest, PicturesKeepTheirAspectCentredAlongTheFreeSide) {
  const MosaicCell tall{10, 40, 110, 256, 0};  // 100 x 216, caption 16: area 100 x 200
  const MosaicCell wide{0, 0, 400, 116, 0};    // area 400 x 100
  const struct {
    const char* what;
    MosaicCell cell;
    int64_t w, h;
    int32_t left, top, right, bottom;
  } cases[] = {
      {"wide picture in a tall cell: white above and below", tall, 200, 100, 10, 115, 110, 165},
      {"tall picture in a wide cell: white left and right", wide, 100, 200, 175, 0, 225, 100},
      {"same aspect fills the area", tall, 50, 100, 10, 40, 110, 240},
      {"picture without pixels draws nothing", tall, 0, 100, 10, 40, 10, 40},
  };
  for (const auto& c : cases) {
    // The caption is taken off the bottom of the cell first. A 200 x 100 picture in the 100 x 200
    // area shrinks to 100 x 50, and half of the free 150 goes above it: 40 + 75 = 115. Without
    // pixels the result is an empty rectangle at the top left of the area.
    const MosaicRect r = FitMosaicImage(c.w, c.h, c.cell, 16);
    EXPECT_EQ(c.left, r.left) << c.what;
    EXPECT_EQ(c.top, r.top) << c.what;
    EXPECT_EQ(c.right, r.right) << c.what;
    EXPECT_EQ(c.bottom, r.bottom) << c.what;
  }
}

TEST_F(MosaicModelTest, AddReplacesTypedGridButAddAllAndRemoveKeepItWithoutAuto) {
  MosaicSheetModel m(Windows(5));
  // A new sheet starts with Auto on, so the first toggle switches it off.
  m.ToggleAuto();
  ASSERT_FALSE(m.Automatic());
  // The texts stand in the order columns, rows, width, height, column spacing, row spacing, title,
  // footer.
  MosaicFieldTexts t{"4", "5", "1024", "1280", "10", "10", "Title", ""};
  m.EditChanged(MosaicField::Columns, t);
  m.EditChanged(MosaicField::Rows, t);
  EXPECT_EQ(4, m.Grid().columns);
  m.AddAll();  // five: automatic would give 3 x 2
  EXPECT_EQ(4, m.Grid().columns);
  EXPECT_EQ(5, m.Grid().rows);
  m.Remove({0});
  EXPECT_EQ(4, m.Grid().columns);
  // Add works out the grid anew even with Auto off; five images give 3 x 2 and the typed 4 x 5 is
  // lost.
  m.Add({1});  // back to five, grid replaced
  EXPECT_EQ(3, m.Grid().columns);
  EXPECT_EQ(2, m.Grid().rows);
  // With Auto on again the grid follows the count at once.
  m.Add({0, 2, 3});
  m.ToggleAuto();
  EXPECT_EQ(3, m.Grid().columns);
  EXPECT_EQ(3, m.Grid().rows);
}

TEST_F(MosaicModelTest, RemoveTakesExactlyThePickedEntriesAndDuplicatesAreKept) {
  MosaicSheetModel m(Windows(5));
  m.AddAll();
  // The numbers are positions in the selection before the call, so taking one entry out must not
  // shift the meaning of the other.
  m.Remove({3, 1});  // second and fourth, picked in any order
  EXPECT_EQ("ace", Names(m.Selected()));
  m.Add({0, 0});  // the same window twice is drawn twice
  EXPECT_EQ("aceaa", Names(m.Selected()));
  // Both entries point to the same window's slot; no copy of the picture is made.
  EXPECT_EQ(m.Selected()[0].image, m.Selected()[3].image);
  // Positions past the end or below zero are ignored rather than refused, and the rest of the list
  // stays as it was.
  m.Remove({9, -1});  // nothing outside the list
  EXPECT_EQ(5u, m.Selected().size());
}

TEST_F(MosaicModelTest, ChangedFollowsTheSelectionAndARenderingClearsIt) {
  MosaicSheetModel m(Windows(3));
  EXPECT_FALSE(m.Changed());
  m.UseDefaultSize();  // nothing chosen: nothing to render
  EXPECT_FALSE(m.Changed());
  m.Add({0, 1});
  EXPECT_TRUE(m.Changed());
  // Rendered tells the model that its current state has been drawn. Any later change that affects
  // the page, such as the quarter size below, marks it as changed again.
  m.Rendered(AutoMosaicGrid(2));
  EXPECT_FALSE(m.Changed());  // a second Apply renders nothing
  m.ToggleQuarter();
  EXPECT_TRUE(m.Changed());
  m.Remove({0, 1});
  // With the selection emptied there is nothing left to render, so the mark goes away although no
  // rendering took place.
  EXPECT_FALSE(m.Changed());
  EXPECT_EQ(1, m.Grid().rows);  // an empty automatic grid keeps one row
  m.Add({2});
  m.Clear();
  EXPECT_FALSE(m.Changed());
  EXPECT_EQ(1, m.Grid().columns);
  EXPECT_EQ(1, m.Grid().rows);
  EXPECT_TRUE(m.Selected().empty());
}

TEST_F(MosaicModelTest, ButtonsFollowListsAndPicks) {
  MosaicSheetModel empty({});
  const MosaicButtons none = empty.Buttons(false, false);
  EXPECT_FALSE(none.add || none.addAll || none.remove || none.clear);
  MosaicSheetModel m(Windows(2));
  // The first argument tells whether something is picked among the available windows, the second
  // whether something is picked in the selection.
  MosaicButtons b = m.Buttons(true, false);
  EXPECT_TRUE(b.add && b.addAll);
  EXPECT_FALSE(b.remove || b.clear);
  m.Add({0});
  b = m.Buttons(false, true);
  EXPECT_FALSE(b.add);
  // Add all stays on although one window is already chosen, since the same window may be added
  // again.
  EXPECT_TRUE(b.addAll && b.remove && b.clear);
  // A window handed in without a name is not offered.
  PackedDib* slot = nullptr;
  // Both candidates share a slot, so the name alone decides which of them is kept.
  MosaicSheetModel unnamed({{"", &slot}, {"x", &slot}});
  EXPECT_EQ(1u, unnamed.Available().size());
}

TEST_F(MosaicModelTest, PageSetupAndQuarterSizeMoveThePageAndTheProcessSettings) {
  MosaicSheetModel m(Windows(1));
  EXPECT_TRUE(m.Quarter());
  m.PageSetupChosen(8267, 11692, 600, 600);
  EXPECT_EQ(1240, m.PageWidth());
  EXPECT_EQ(1753, m.PageHeight());
  EXPECT_EQ("8267 x 11692", m.PaperLabel());
  EXPECT_EQ(1240, TheMosaicSettings().pageWidth);
  // Leaving quarter size multiplies the stored page by four instead of asking the printer again.
  // The height was cut to 1753, so it comes back as 4 * 1753 = 7012 and not as the 7015 of a
  // direct calculation.
  m.ToggleQuarter();
  EXPECT_FALSE(m.Quarter());
  EXPECT_EQ(4960, m.PageWidth());
  EXPECT_EQ(7012, m.PageHeight());
  EXPECT_EQ(4960, TheMosaicSettings().pageWidth);
  EXPECT_EQ(7012, TheMosaicSettings().pageHeight);
  // 7012 divides evenly, so going back to quarter size loses nothing more.
  m.ToggleQuarter();
  EXPECT_EQ(1240, m.PageWidth());
  EXPECT_EQ(1753, m.PageHeight());
  // Default size and back to the printer's.
  m.UseDefaultSize();
  EXPECT_EQ(1024, TheMosaicSettings().pageWidth);
  EXPECT_EQ(1280, m.PageHeight());
  m.UsePrinterSize();
  EXPECT_EQ(1240, TheMosaicSettings().pageWidth);
  EXPECT_EQ(1753, TheMosaicSettings().pageHeight);
  // A huge quarter size cannot overflow when it is multiplied back.
  m.EditChanged(MosaicField::Width, {"1", "1", "1024", "1280", "10", "10", "Title", ""});
  m.PageSetupChosen(INT64_MAX, INT64_MAX, INT32_MAX, INT32_MAX);
  // Quarter size is on at this point, so the toggle multiplies a page already at the upper limit;
  // the result has to stop at INT32_MAX instead of wrapping.
  m.ToggleQuarter();
  EXPECT_EQ(INT32_MAX, m.PageWidth());
}

TEST_F(MosaicModelTest, EditsWriteTheirOwnSettingAndKeepFieldsOnBadText) {
  MosaicSheetModel m(Windows(2));
  m.Add({0});
  MosaicFieldTexts t{"3", "2", "800", "600", "5", "7", "My title", "Foot"};
  // An edit reads all the boxes into the sheet but writes only the named field to the shared
  // settings. That is why the sheet shows height 600 and three columns while the settings still
  // hold 1280 and the old title.
  m.EditChanged(MosaicField::Width, t);
  EXPECT_EQ(800, TheMosaicSettings().pageWidth);
  EXPECT_EQ(1280, TheMosaicSettings().pageHeight);  // only the edited box's setting
  EXPECT_EQ("Title", TheMosaicSettings().title);
  EXPECT_EQ(600, m.PageHeight());
  EXPECT_EQ(3, m.Grid().columns);
  for (MosaicField f : {MosaicField::Height, MosaicField::ColumnSpacing, MosaicField::RowSpacing,
                        MosaicField::Title, MosaicField::Footer})
    m.EditChanged(f, t);
  EXPECT_EQ(600, TheMosaicSettings().pageHeight);
  EXPECT_EQ(5, TheMosaicSettings().columnSpacing);
  EXPECT_EQ(7, TheMosaicSettings().rowSpacing);
  EXPECT_EQ("My title", TheMosaicSettings().title);
  EXPECT_EQ("Foot", TheMosaicSettings().footer);
  // Text that is no number in range leaves each field as it was.
  MosaicFieldTexts bad{"0", "100001", "12x", "", "-", "99999999999", std::string(400, 't'), "f"};
  m.EditChanged(MosaicField::Title, bad);
  EXPECT_EQ(3, m.Grid().columns);
  EXPECT_EQ(2, m.Grid().rows);
  EXPECT_EQ(800, m.PageWidth());
  EXPECT_EQ(600, m.PageHeight());
  EXPECT_EQ(5, m.ColumnSpacing());
  EXPECT_EQ(7, m.RowSpacing());
  EXPECT_EQ(259u, m.Title().size());
  EXPECT_EQ(259u, TheMosaicSettings().title.size());
  // Sizes the layout refuses still go in: the refusal comes with a message
  // when the pages are made.
  m.EditChanged(MosaicField::Width, {"3", "2", "-40", "600", "5", "7", "t", ""});
  EXPECT_EQ(-40, TheMosaicSettings().pageWidth);
  EXPECT_EQ(MosaicLayoutError::PageSize, LayOutMosaic(m.LayoutInput(10, 16)).error);
}

TEST_F(MosaicModelTest, ANewSheetShowsStartValuesButThePageSizeAndEarlierEditsStayInEffect) {
  {
    MosaicSheetModel first(Windows(1));
    first.Add({0});
    // Each call hands over all the texts but stores one field, so only title, width and column
    // spacing reach the settings; the other texts go no further than this sheet.
    first.EditChanged(MosaicField::Title, {"1", "1", "640", "480", "3", "4", "Earlier", "F"});
    first.EditChanged(MosaicField::Width, {"1", "1", "640", "480", "3", "4", "Earlier", "F"});
    first.EditChanged(MosaicField::ColumnSpacing, {"1", "1", "640", "480", "3", "4", "Earlier", "F"});
  }
  MosaicSheetModel second(Windows(1));
  EXPECT_EQ("Title", second.Title());
  EXPECT_EQ(10, second.ColumnSpacing());
  EXPECT_EQ(640, second.PageWidth());
  // A new sheet takes its printer size from the stored page as well, since no page setup has been
  // chosen in it yet.
  EXPECT_EQ(640, second.PrinterWidth());
  EXPECT_TRUE(second.Automatic());
  EXPECT_TRUE(second.Quarter());
  // The layout input comes from the shared settings and not from the shown fields: the spacing is
  // the earlier 3, although this sheet displays 10.
  const MosaicLayoutInput in = second.LayoutInput(0, 0);
  EXPECT_EQ(3, in.columnSpacing);
  EXPECT_EQ(640, in.pageWidth);
  EXPECT_EQ("Earlier", TheMosaicSettings().title);
}

TEST(MosaicNumberTest, OnlyWholeNumbersInRangeParse) {
  // Both ends of the range are included, so 100000 passes and 100001 does not. Blanks around the
  // number and a plus sign are accepted; a fraction, an exponent or an empty text is not.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"12", true, 12},  {" 7 ", true, 7},  {"+3", true, 3},    {"-4", false, 0},
               {"", false, 0},    {"1e3", false, 0}, {"100000", true, 100000}, {"100001", false, 0},
               {"3.5", false, 0}, {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(c.ok, ParseMosaicNumber(c.text, 1, 100000, v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
  int32_t v = 0;
  // With the widest range the limits are those of the type itself: the smallest value still
  // parses, and one more than the largest is refused instead of wrapping to a negative number.
  EXPECT_TRUE(ParseMosaicNumber("-2147483648", INT32_MIN, INT32_MAX, v));
  EXPECT_EQ(INT32_MIN, v);
  EXPECT_FALSE(ParseMosaicNumber("2147483648", INT32_MIN, INT32_MAX, v));
}

}  // namespace
