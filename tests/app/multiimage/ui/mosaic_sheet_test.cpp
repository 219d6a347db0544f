/*
 * Checks the mosaic sheet at two levels. The first fixture builds the sheet directly over small
 * one-colour images, works its controls with events made by hand, and receives each rendered page
 * through a window message. Because every image has its own colour, one pixel in the middle of a
 * cell tells which picture was drawn there. The second fixture runs the menu command in a main
 * frame and looks at the windows that open. Both share the global mosaic settings, which are reset
 * around each test; the target window and message must be set before a page is rendered.
 */
#include "app/multiimage/ui/mosaic_sheet.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/fontdlg.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/printdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include <wx/menu.h>
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using cxtest::PumpEvents;

// Kept in red, green, blue order, while a DIB stores blue first; the helpers below swap the bytes
// on the way in and out.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The caller owns the result and releases it with std::free.
PackedDib* Solid(int32_t w, int32_t h, Rgb c) {
  PackedDib* dib = CreateDib(w, h, 24);
  // DIB rows are padded to a multiple of 4 bytes: 50 pixels take 150 bytes but a stride of 152.
  const uint64_t stride = DibStride(w, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = DibBits(dib) + uint64_t(y) * stride + 3u * uint64_t(x);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return dib;
}

// An 8-bit image whose every pixel is palette entry 7, coloured `c`.
PackedDib* Indexed(int32_t w, int32_t h, Rgb c) {
  PackedDib* dib = CreateDib(w, h, 8);
  // The colour table follows the header, 4 bytes an entry with blue first, so entry 7 starts at
  // byte 28.
  auto* palette = reinterpret_cast<uint8_t*>(dib) + dib->biSize;
  palette[7 * 4 + 0] = c.b;
  palette[7 * 4 + 1] = c.g;
  palette[7 * 4 + 2] = c.r;
  std::memset(DibBits(dib), 7, DibStride(w, 8) * uint64_t(h));
  return dib;
}

// Pixel (x, y) of a 24-bit page, y counted from the top.
Rgb PixelAt(const PackedDib* page, int x, int y) {
  // The rows are stored bottom up: in a page 1280 high, y 0 is stored row 1279. Nothing checks the
  // coordinates, so they must lie inside the page.
  const uint8_t* p = DibBits(page) + uint64_t(page->biHeight - 1 - y) * DibStride(page->biWidth, 24) + 3u * x;
  return {p[2], p[1], p[0]};
}

constexpr Rgb kWhite{255, 255, 255};
// All different and none of them white, so a colour names its image and an empty cell cannot pass
// for a picture.
const Rgb kColours[] = {{200, 0, 0}, {0, 160, 0}, {0, 0, 220}, {120, 120, 120}, {200, 120, 0},
                        {0, 140, 160}, {150, 0, 150}};

// Saves a page image as a PNG artefact.
void SavePage(const PackedDib* page, const std::string& name) {
  // Image handlers are registered for the whole process, so PNG is added only if no earlier code
  // has done it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage shot(page->biWidth, page->biHeight);
  for (int y = 0; y < page->biHeight; ++y)
    for (int x = 0; x < page->biWidth; ++x) {
      const Rgb c = PixelAt(page, x, y);
      shot.SetRGB(x, y, c.r, c.g, c.b);
    }
  EXPECT_TRUE(shot.SaveFile(wxString::FromUTF8((cxtest::ArtifactDir() / name).string()), wxBITMAP_TYPE_PNG)) << name;
}

// Answers the sheet's ShowModal by acting on it as a user would, then
// closing it the way `act` says.
struct SheetActions : wxExpectModalBase<CMosaicSheet, SheetActions> {
  explicit SheetActions(std::function<int(CMosaicSheet*)> act) : act_(std::move(act)) {}
  // What `act` returns becomes the result of ShowModal, so the caller's code after the dialog runs
  // as if the user had closed it that way.
  int OnInvoked(CMosaicSheet* sheet) const override { return act_(sheet); }
  std::function<int(CMosaicSheet*)> act_;
};

struct FontChoice : wxExpectModalBase<wxFontDialog, FontChoice> {
  int OnInvoked(wxFontDialog* dialog) const override {
    // The half point is there to test rounding: the sheet's label is expected to read 14.
    dialog->GetFontData().SetChosenFont(wxFont(wxFontInfo(13.5).FaceName("DejaVu Sans")));
    return wxID_OK;
  }
};

// The handler has run by the time this returns. The event goes through even if the button is
// disabled, which is why the tests check IsEnabled separately.
void Click(wxWindow* button) {
  wxCommandEvent e(wxEVT_BUTTON, button->GetId());
  e.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(e);
}

void Toggle(wxCheckBox* box) {
  // SetValue sends no event, so the box is flipped first and the event sent after it; the handler
  // then reads the new state.
  box->SetValue(!box->GetValue());
  wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
  e.SetEventObject(box);
  e.SetInt(box->GetValue());
  box->GetEventHandler()->ProcessEvent(e);
}

void Choose(wxRadioButton* button) {
  button->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, button->GetId());
  e.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(e);
}

void Pick(wxListBox* list, std::vector<int> items) {
  // Adds to whatever is selected already and then sends a single event for the whole selection.
  for (int i : items) list->SetSelection(i);
  wxCommandEvent e(wxEVT_LISTBOX, list->GetId());
  e.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(e);
}

class MosaicSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings and print data are global, so values from an earlier test would otherwise show up
    // in the next sheet.
    TheMosaicSettings() = MosaicSettings{};
    MosaicPrintData() = wxPrintData();
    target_ = new wxFrame(nullptr, wxID_ANY, "pages");
    // The message carries the page's pointer in its last parameter and ownership comes with it;
    // `pages_` frees it with std::free.
    BindWindowMessage(target_, 1141, [this](uintptr_t, intptr_t lp) {
      pages_.emplace_back(reinterpret_cast<PackedDib*>(lp), &std::free);
      return intptr_t(0);
    });
    TheMosaicSettings().target = GetWindowHandle(target_);
    TheMosaicSettings().message = 1141;
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    boxes_.reset();
    target_->Destroy();
    // Destroy only schedules a top-level window for deletion; pumping events lets it happen before
    // the next test.
    PumpEvents();
    // A slot may be null, for a window without a picture, and freeing null does nothing.
    for (PackedDib*& image : images_) std::free(image);
    // Drops the handle of the window just destroyed from the global settings.
    TheMosaicSettings() = MosaicSettings{};
  }

  // Candidates named one.png, two.png, ... over the images made so far.
  std::vector<ImageCandidate> Windows() {
    // There are eight names, so a test may have at most eight images.
    static const char* names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    std::vector<ImageCandidate> out;
    // Each candidate points at a slot of `images_`. All images must be added before this is
    // called, because a growing vector would move the slots.
    for (size_t i = 0; i < images_.size(); ++i)
      out.push_back({CandidateDisplayName(std::string("/pictures/") + names[i] + ".png"), &images_[i]});
    return out;
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& call : boxes_->Calls()) out.push_back(call.text);
    return out;
  }
  // The colour at the middle of the picture area of a cell.
  Rgb CellMiddle(const CMosaicSheet& sheet, const PackedDib* page, const MosaicCell& cell) {
    // The caption takes the bottom of the cell and is left out of the height. With top 10, bottom
    // 410 and a caption of 20, y is (420 - 20) / 2 = 200.
    return PixelAt(page, (cell.left + cell.right) / 2, (cell.top + cell.bottom - sheet.CaptionHeight()) / 2);
  }

  wxFrame* target_ = nullptr;
  std::vector<PackedDib*> images_;
  std::vector<std::unique_ptr<PackedDib, decltype(&std::free)>> pages_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

TEST_F(MosaicSheetTest, FiveImagesWithAutoGiveThreeByTwoOnOnePage) {
  for (int i = 0; i < 4; ++i) images_.push_back(Solid(60, 40, kColours[i]));
  images_.push_back(Indexed(30, 50, kColours[4]));  // drawn through its colour table
  CMosaicSheet sheet(nullptr, Windows());
  ASSERT_EQ(5u, sheet.ImagePage()->AvailableList()->GetCount());
  EXPECT_EQ("five.png", sheet.ImagePage()->AvailableList()->GetString(4).utf8_string());
  EXPECT_FALSE(sheet.FindWindow(wxID_APPLY)->IsEnabled());
  Click(sheet.ImagePage()->AddAllButton());
  EXPECT_TRUE(sheet.FindWindow(wxID_APPLY)->IsEnabled());
  // Automatic layout is on from the start and works out the grid as soon as the list changes,
  // before anything is applied.
  EXPECT_EQ("3", sheet.ParameterPage()->Edit(MosaicField::Columns)->GetValue());
  EXPECT_EQ("2", sheet.ParameterPage()->Edit(MosaicField::Rows)->GetValue());
  ASSERT_TRUE(sheet.ApplyNow());
  ASSERT_EQ(1u, pages_.size());
  const PackedDib* page = pages_[0].get();
  EXPECT_EQ(1024, page->biWidth);
  EXPECT_EQ(1280, page->biHeight);
  EXPECT_EQ(24, page->biBitCount);
  EXPECT_EQ(DibStride(1024, 24) * 1280, page->biSizeImage);
  // One list of cells for each page, holding only the cells that received an image: five here, not
  // six.
  const auto& cells = sheet.ImagePage()->LastPages();
  ASSERT_EQ(1u, cells.size());
  ASSERT_EQ(5u, cells[0].size());
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(kColours[i], CellMiddle(sheet, page, cells[0][i])) << i;
  // The sixth cell of the 3 x 2 grid stays white.
  const MosaicCell& first = cells[0][0];
  // The empty cell has no entry, so its place is worked out from the fifth: one cell width plus
  // the spacing of 10 to the right, then half a cell to reach the middle.
  const int cellWidth = first.right - first.left;
  EXPECT_EQ(kWhite, PixelAt(page, cells[0][4].left + cellWidth + 10 + cellWidth / 2, (cells[0][4].top + cells[0][4].bottom) / 2));
  // A wide picture in a tall cell: white above and below it.
  EXPECT_EQ(kWhite, PixelAt(page, (first.left + first.right) / 2, first.top + 2));
  SavePage(page, "mosaic_five_auto.png");
}

TEST_F(MosaicSheetTest, SevenImagesAtTwoByTwoGivePagesOneOfTwoAndTwoOfTwo) {
  for (int i = 0; i < 7; ++i) images_.push_back(Solid(50, 50, kColours[i]));
  CMosaicSheet sheet(nullptr, Windows());
  CPagePageset* params = sheet.ParameterPage();
  // Turns automatic layout off, which opens the row and column boxes; the number typed there must
  // then survive Add all.
  Toggle(params->AutoBox());
  EXPECT_TRUE(params->Edit(MosaicField::Rows)->IsEnabled());
  params->Edit(MosaicField::Columns)->SetValue("2");
  params->Edit(MosaicField::Rows)->SetValue("2");
  Click(sheet.ImagePage()->AddAllButton());  // Add all keeps the typed grid
  EXPECT_EQ("2", params->Edit(MosaicField::Columns)->GetValue());
  ASSERT_TRUE(sheet.ApplyNow());
  ASSERT_EQ(2u, pages_.size());
  const auto& cells = sheet.ImagePage()->LastPages();
  ASSERT_EQ(4u, cells[0].size());
  ASSERT_EQ(3u, cells[1].size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(kColours[i], CellMiddle(sheet, pages_[0].get(), cells[0][i])) << i;
  // Images fill the pages in list order, so the second page starts with image 4.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(kColours[4 + i], CellMiddle(sheet, pages_[1].get(), cells[1][i])) << i;
  // The page numbers at the bottom right read "Pg.   1/2" and "Pg.   2/2":
  // each page's corner equals the text drawn alone in the caption font.
  for (int p = 0; p < 2; ++p) {
    // As large as a page, so that the text lands on the same coordinates in both pictures.
    wxBitmap reference(1024, 1280, 24);
    {
      // The device context has to let go of the bitmap before it is converted, hence the inner
      // block.
      wxMemoryDC dc(reference);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      dc.SetFont(sheet.CaptionFont());
      dc.SetTextForeground(*wxBLACK);
      const wxString number = wxString::Format("Pg.   %d/2", p + 1);
      const wxSize e = dc.GetTextExtent(number);
      dc.DrawText(number, 1024 - e.x, 1280 - e.y);
    }
    const wxImage ref = reference.ConvertToImage();
    int inked = 0, differing = 0;
    for (int y = 1280 - 20; y < 1280; ++y)
      for (int x = 1024 - 120; x < 1024; ++x) {
        const Rgb want{ref.GetRed(x, y), ref.GetGreen(x, y), ref.GetBlue(x, y)};
        if (!(want == kWhite)) ++inked;
        if (!(want == PixelAt(pages_[size_t(p)].get(), x, y))) ++differing;
      }
    // Proves that the reference holds text at all; two blank corners would also have no differing
    // pixels.
    EXPECT_GT(inked, 20) << p;
    EXPECT_EQ(0, differing) << "page " << p + 1;
  }
  for (int p = 0; p < 2; ++p) SavePage(pages_[size_t(p)].get(), "mosaic_seven_page" + std::to_string(p + 1) + ".png");
}

TEST_F(MosaicSheetTest, ApplyTwiceRendersOnceUntilSomethingChanges) {
  images_.push_back(Solid(20, 20, kColours[0]));
  images_.push_back(Solid(20, 20, kColours[1]));
  CMosaicSheet sheet(nullptr, Windows());
  Click(sheet.ImagePage()->AddAllButton());
  ASSERT_TRUE(sheet.ApplyNow());
  EXPECT_FALSE(sheet.FindWindow(wxID_APPLY)->IsEnabled());
  // Succeeds without rendering, since nothing has changed: the page count stays at 1.
  ASSERT_TRUE(sheet.ApplyNow());
  EXPECT_EQ(1u, pages_.size());
  // Setting a text box from code does send its change event, unlike a check box or a list, so no
  // helper is needed.
  sheet.ParameterPage()->Edit(MosaicField::Title)->SetValue("Slides");
  EXPECT_TRUE(sheet.FindWindow(wxID_APPLY)->IsEnabled());
  ASSERT_TRUE(sheet.ApplyNow());
  EXPECT_EQ(2u, pages_.size());
  EXPECT_EQ("Slides", TheMosaicSettings().title);
}

TEST_F(MosaicSheetTest, ListButtonsAddRemoveAndClearAsAUserSeesThem) {
  for (int i = 0; i < 5; ++i) images_.push_back(Solid(10, 10, kColours[i]));
  CMosaicSheet sheet(nullptr, Windows());
  CPageImgList* list = sheet.ImagePage();
  // The second entry is picked at first.
  EXPECT_TRUE(list->AvailableList()->IsSelected(1));
  EXPECT_TRUE(list->AddButton()->IsEnabled());
  EXPECT_FALSE(list->RemoveButton()->IsEnabled());
  EXPECT_FALSE(list->ClearButton()->IsEnabled());
  Click(list->AddAllButton());
  EXPECT_FALSE(list->AvailableList()->IsSelected(1));
  // Takes out entries 1 and 3 of five in one go. Images 0, 2 and 4 remain, which is why the
  // colours below are read at 2 * i.
  Pick(list->SelectedList(), {1, 3});
  EXPECT_TRUE(list->RemoveButton()->IsEnabled());
  Click(list->RemoveButton());
  ASSERT_EQ(3u, list->SelectedList()->GetCount());
  EXPECT_EQ("one.png", list->SelectedList()->GetString(0).utf8_string());
  EXPECT_EQ("three.png", list->SelectedList()->GetString(1).utf8_string());
  EXPECT_EQ("five.png", list->SelectedList()->GetString(2).utf8_string());
  ASSERT_TRUE(sheet.ApplyNow());
  const auto& cells = sheet.ImagePage()->LastPages();
  ASSERT_EQ(3u, cells[0].size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(kColours[2 * i], CellMiddle(sheet, pages_[0].get(), cells[0][i])) << i;
  // The same window twice is drawn in two cells.
  Pick(list->AvailableList(), {0});
  Click(list->AddButton());
  Click(list->ClearButton());
  EXPECT_EQ(0u, list->SelectedList()->GetCount());
  EXPECT_FALSE(list->ClearButton()->IsEnabled());
  EXPECT_FALSE(sheet.FindWindow(wxID_APPLY)->IsEnabled());
  // Pick adds to the selection, so entry 0 picked earlier must be deselected by now; otherwise
  // more than two cells would come out below.
  Pick(list->AvailableList(), {2});
  Click(list->AddButton());
  Pick(list->AvailableList(), {2});
  Click(list->AddButton());
  ASSERT_TRUE(sheet.ApplyNow());
  ASSERT_EQ(2u, pages_.size());
  const auto& twice = sheet.ImagePage()->LastPages();
  ASSERT_EQ(2u, twice[0].size());
  EXPECT_EQ(kColours[2], CellMiddle(sheet, pages_[1].get(), twice[0][0]));
  EXPECT_EQ(kColours[2], CellMiddle(sheet, pages_[1].get(), twice[0][1]));
}

TEST_F(MosaicSheetTest, PageSetupOfAnA4PrinterAt600DpiGivesTheQuarterAndTheFullPage) {
  images_.push_back(Solid(10, 10, kColours[0]));
  // Set before the sheet is built and left alone by the page setup dialog, which is only answered
  // with OK.
  MosaicPrintData().SetPaperId(wxPAPER_A4);
  MosaicPrintData().SetQuality(600);
  CMosaicSheet sheet(nullptr, Windows());
  CPagePageset* params = sheet.ParameterPage();
  EXPECT_FALSE(params->Edit(MosaicField::Width)->IsEnabled());
  EXPECT_TRUE(params->ChangeButton()->IsEnabled());
  EXPECT_TRUE(params->QuarterBox()->GetValue());
  wxTEST_DIALOG(params->OnChange(), wxExpectDismissableModal<wxDialog>(wxID_OK));
  // Paper is measured in thousandths of an inch: 8267 at 600 dpi is 4960 pixels, and a quarter of
  // that is 1240. The height gives 7015, and its quarter is cut to 1753.
  EXPECT_EQ("1240", params->Edit(MosaicField::Width)->GetValue());
  EXPECT_EQ("1753", params->Edit(MosaicField::Height)->GetValue());
  EXPECT_EQ("8267 x 11692", params->PaperLabel()->GetLabel().utf8_string());
  EXPECT_EQ(1240, TheMosaicSettings().pageWidth);
  Toggle(params->QuarterBox());
  EXPECT_EQ("4960", params->Edit(MosaicField::Width)->GetValue());
  // Four times the quarter, 4 x 1753 = 7012, and not the 7015 that the paper alone would give.
  EXPECT_EQ("7012", params->Edit(MosaicField::Height)->GetValue());
  EXPECT_EQ(7012, TheMosaicSettings().pageHeight);
  // A cancelled page setup changes nothing.
  wxTEST_DIALOG(params->OnChange(), wxExpectDismissableModal<wxDialog>(wxID_CANCEL));
  EXPECT_EQ(4960, TheMosaicSettings().pageWidth);
  // Default size gives 1024 x 1280 and opens the boxes for typing.
  Choose(params->DefaultSizeButton());
  EXPECT_EQ("1024", params->Edit(MosaicField::Width)->GetValue());
  EXPECT_TRUE(params->Edit(MosaicField::Width)->IsEnabled());
  EXPECT_FALSE(params->ChangeButton()->IsEnabled());
  EXPECT_FALSE(params->QuarterBox()->IsEnabled());
  Choose(params->PrinterSizeButton());
  // The printer's size is kept while the default size is in use and comes back unchanged, still
  // without the quarter.
  EXPECT_EQ(4960, TheMosaicSettings().pageWidth);
  // Landscape paper turns the page.
  MosaicPrintData().SetOrientation(wxLANDSCAPE);
  const wxSize turned = MosaicPaperThousandths(MosaicPrintData());
  EXPECT_EQ(11692, turned.x);
  EXPECT_EQ(8267, turned.y);
  // wxWidgets gives its named qualities as negative numbers, while a positive one is the
  // resolution itself, as in the last entry.
  const struct {
    int quality, dpi;
  } qualities[] = {{wxPRINT_QUALITY_HIGH, 1200}, {wxPRINT_QUALITY_MEDIUM, 600}, {wxPRINT_QUALITY_LOW, 300},
                   {wxPRINT_QUALITY_DRAFT, 150}, {360, 360}};
  for (const auto& q : qualities) {
    wxPrintData data;
    data.SetQuality(q.quality);
    EXPECT_EQ(q.dpi, MosaicPrinterDpi(data).x) << q.quality;
  }
}

TEST_F(MosaicSheetTest, UndrawableSizesAreRefusedWithAMessageAndTheSheetStaysOpen) {
  images_.push_back(Solid(10, 10, kColours[0]));
  // Each case spoils a single field and names a piece of the message expected for it; the other
  // fields keep their starting values.
  const struct {
    const char* what;
    MosaicField field;
    const char* text;
    const char* message;
  } cases[] = {
      {"width 0", MosaicField::Width, "0", "pixels"},
      {"negative height", MosaicField::Height, "-10", "pixels"},
      {"side over 32767", MosaicField::Width, "40000", "pixels"},
      {"a column spacing that leaves no cell", MosaicField::ColumnSpacing, "600", "do not fit"},
      {"100000 rows", MosaicField::Rows, "100000", "do not fit"},
      {"rows that are no number", MosaicField::Rows, "many", "1 to 100000"},
      {"columns out of range", MosaicField::Columns, "100001", "1 to 100000"},
      {"spacing out of range", MosaicField::RowSpacing, "-3", "0 to 32767"},
  };
  for (const auto& c : cases) {
    TheMosaicSettings() = MosaicSettings{};
    // The reset above also wiped the target and message, and without them the test would not
    // receive the page.
    TheMosaicSettings().target = GetWindowHandle(target_);
    TheMosaicSettings().message = 1141;
    // The old hook goes first. Plain assignment would build the new one while the old is still in
    // place and destroy the old one last.
    boxes_.reset();
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
    CMosaicSheet sheet(nullptr, Windows());
    CPagePageset* params = sheet.ParameterPage();
    Click(sheet.ImagePage()->AddAllButton());
    // The width and height boxes take typing only with the default size, and rows and columns only
    // with automatic layout off, so both are switched before the bad value is typed.
    Choose(params->DefaultSizeButton());
    Toggle(params->AutoBox());
    params->Edit(c.field)->SetValue(c.text);
    EXPECT_FALSE(sheet.ApplyNow()) << c.what;
    EXPECT_TRUE(pages_.empty()) << c.what;
    // A refused apply leaves the sheet marked as changed, so the next attempt renders instead of
    // being skipped as already done.
    EXPECT_TRUE(sheet.Model().Changed()) << c.what;
    const std::vector<std::string> texts = MessageTexts();
    ASSERT_EQ(1u, texts.size()) << c.what;
    EXPECT_NE(std::string::npos, texts[0].find(c.message)) << c.what << ": " << texts[0];
    // Put right, the same sheet renders.
    boxes_.reset();
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
    // Choosing the default size again writes 1024 x 1280 back over a bad width or height. The four
    // lines after it repair whichever other field was spoilt.
    Choose(params->DefaultSizeButton());
    params->Edit(MosaicField::Columns)->SetValue("1");
    params->Edit(MosaicField::Rows)->SetValue("1");
    params->Edit(MosaicField::ColumnSpacing)->SetValue("10");
    params->Edit(MosaicField::RowSpacing)->SetValue("10");
    EXPECT_TRUE(sheet.ApplyNow()) << c.what;
    EXPECT_EQ(1u, pages_.size()) << c.what;
    EXPECT_TRUE(MessageTexts().empty()) << c.what;
    // The next case expects no pages before its own second attempt.
    pages_.clear();
  }
}

TEST_F(MosaicSheetTest, FontTitleAndEmptyWindowsAsTheUserLeavesThem) {
  images_.push_back(Solid(40, 40, kColours[0]));
  images_.push_back(nullptr);  // a window without a picture: an empty cell
  CMosaicSheet sheet(nullptr, Windows());
  CPagePageset* params = sheet.ParameterPage();
  EXPECT_EQ("System font", params->FontLabel()->GetLabel());
  wxTEST_DIALOG(params->OnFont(), FontChoice());
  EXPECT_EQ("DejaVu Sans  14", params->FontLabel()->GetLabel().utf8_string());
  EXPECT_EQ("DejaVu Sans", sheet.CaptionFont().GetFaceName());
  EXPECT_GT(sheet.CaptionHeight(), 16);
  const std::string longTitle(300, 'T');
  params->Edit(MosaicField::Title)->SetValue(wxString::FromUTF8(longTitle));
  // The box cuts the title at 259 characters, and the settings receive the shortened text.
  EXPECT_EQ(259u, params->Edit(MosaicField::Title)->GetValue().size());
  EXPECT_EQ(259u, TheMosaicSettings().title.size());
  Click(sheet.ImagePage()->AddAllButton());
  ASSERT_TRUE(sheet.ApplyNow());
  ASSERT_EQ(1u, pages_.size());
  const auto& cells = sheet.ImagePage()->LastPages();
  // The window without a picture still takes up a cell, so the images after it would not move up.
  ASSERT_EQ(2u, cells[0].size());
  EXPECT_EQ(kColours[0], CellMiddle(sheet, pages_[0].get(), cells[0][0]));
  // Nothing at all in the empty window's cell, not even its name.
  const MosaicCell& empty = cells[0][1];
  // Every third pixel both ways is enough to meet any caption or frame. ASSERT stops at the first
  // hit instead of reporting hundreds.
  for (int y = empty.top; y < empty.bottom; y += 3)
    for (int x = empty.left; x < empty.right; x += 3) ASSERT_EQ(kWhite, PixelAt(pages_[0].get(), x, y));
}

TEST_F(MosaicSheetTest, BothPagesShowWithoutToolkitComplaints) {
  images_.push_back(Solid(10, 10, kColours[0]));
  images_.push_back(Solid(10, 10, kColours[1]));
  // Starts before the sheet exists and is read after it is destroyed and the events have run, so
  // complaints made while closing count too.
  cxtest::StderrCapture capture;
  {
    CMosaicSheet sheet(nullptr, Windows());
    sheet.Show();
    PumpEvents();
    cxtest::SaveScreenshot(&sheet, "mosaic_sheet_image_list");
    sheet.GetBookCtrl()->SetSelection(1);
    PumpEvents();
    cxtest::SaveScreenshot(&sheet, "mosaic_sheet_parameters");
    EXPECT_EQ("Mosaic Images", sheet.GetTitle());
    EXPECT_EQ("Image List", sheet.GetBookCtrl()->GetPageText(0));
    EXPECT_EQ("Parameters", sheet.GetBookCtrl()->GetPageText(1));
    sheet.Hide();
  }
  PumpEvents();
  EXPECT_TRUE(cxtest::ToolkitComplaints(capture.Text()).empty()) << capture.Text();
}

// Process > Mosaic in the main frame: enabled with an image window open,
// and each page opens as a new untitled image window.
class MosaicCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheMosaicSettings() = MosaicSettings{};
    test_ = wxApp::GetInstance();
    // The constructor of a wxApp makes the new object the current application, so the test's own
    // is saved before and put back after.
    app_ = new CScopeApp;
    wxApp::SetInstance(test_);
    InstallImageWindows();
    InstallMosaicSheet();
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Mosaic"));
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    // No test of this fixture expects a message, so each one recorded is a failure. The pointer is
    // null if SetUp stopped early, since TearDown runs even then.
    if (boxes_)
      for (const auto& call : boxes_->Calls()) ADD_FAILURE() << "unexpected message: " << call.text;
    boxes_.reset();
    // Also removes the counting hook of the astronomy test, which refers to a local variable that
    // is gone by now.
    RegisterMosaicHooks({});
    SetImageWindowRoad({});
    if (main_) main_->Destroy();
    // Lets the main frame really be deleted before the application object goes.
    PumpEvents();
    delete app_;
    // Destroying a wxApp clears the current instance, so the test's application has to be set once
    // more.
    wxApp::SetInstance(test_);
    TheMosaicSettings() = MosaicSettings{};
  }
  bool Enabled() {
    // Asks the frame the way the menu does, with an update event, and reads the answer its handler
    // left there.
    wxUpdateUIEvent e(CommandToWxId(ID_PROCESS_MOSAIC));
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    return e.GetEnabled();
  }
  void RunCommand() {
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(ID_PROCESS_MOSAIC));
    e.SetEventObject(main_);
    // Does not return until the sheet has closed, so the sheet has to be answered by an
    // expectation around this call.
    main_->GetEventHandler()->ProcessEvent(e);
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

TEST_F(MosaicCommandTest, SevenOpenWindowsAtTwoByTwoOpenTwoPageWindows) {
  EXPECT_FALSE(Enabled());
  for (int i = 0; i < 7; ++i) {
    PackedDib* image = Solid(80, 60, kColours[i]);
    ASSERT_NE(nullptr, TheImageWindowRoad().openDib(image));
    // openDib leaves the image with its caller, so it is freed here while the window stays open.
    std::free(image);
  }
  PumpEvents();
  ASSERT_EQ(7u, CScopeView::OpenViews().Views().size());
  EXPECT_TRUE(Enabled());
  int offered = 0;
  wxTEST_DIALOG(RunCommand(), SheetActions([&](CMosaicSheet* sheet) {
    offered = int(sheet->ImagePage()->AvailableList()->GetCount());
    Toggle(sheet->ParameterPage()->AutoBox());
    sheet->ParameterPage()->Edit(MosaicField::Columns)->SetValue("2");
    sheet->ParameterPage()->Edit(MosaicField::Rows)->SetValue("2");
    Click(sheet->ImagePage()->AddAllButton());
    // A failed apply is turned into Cancel; the missing windows then show in the count below.
    return sheet->ApplyNow() ? wxID_OK : wxID_CANCEL;
  }));
  PumpEvents();
  EXPECT_EQ(7, offered);
  const auto& views = CScopeView::OpenViews().Views();
  ASSERT_EQ(9u, views.size());
  // Views are listed in the order they were opened: 0 to 6 are the pictures, 7 and 8 the two
  // pages.
  for (size_t i = 7; i < 9; ++i) {
    ASSERT_NE(nullptr, views[i]->image);
    EXPECT_EQ(1024, views[i]->image->biWidth);
    EXPECT_EQ(1280, views[i]->image->biHeight);
  }
  // The pages' windows as the user sees them.
  for (size_t i = 7; i < 9; ++i) {
    TheImageWindowRoad().activate(views[i]);
    PumpEvents();
    cxtest::SaveScreenshot(main_, "mosaic_window_page" + std::to_string(i - 6));
  }
}

TEST_F(MosaicCommandTest, CancelRendersNothing) {
  PackedDib* image = Solid(30, 30, kColours[0]);
  TheImageWindowRoad().openDib(image);
  std::free(image);
  PumpEvents();
  wxTEST_DIALOG(RunCommand(), SheetActions([](CMosaicSheet* sheet) {
    Click(sheet->ImagePage()->AddAllButton());
    return wxID_CANCEL;
  }));
  PumpEvents();
  // Only the picture opened above: choosing images and then cancelling must not open a page.
  EXPECT_EQ(1u, CScopeView::OpenViews().Views().size());
}

// The mosaic's pages open as new windows of the microscopy edition; the
// astronomy edition carries no Mosaic command, and the command by its
// number does nothing there.
TEST_F(MosaicCommandTest, TheAstronomyEditionHasNoMosaic) {
  PackedDib* image = Solid(30, 30, kColours[0]);
  TheImageWindowRoad().openDib(image);
  std::free(image);
  PumpEvents();
  EXPECT_TRUE(Enabled());
  int runs = 0;
  // Replaces the real command with a counter, so any run would show as a number and no sheet would
  // open.
  RegisterMosaicHooks({[&](CMainFrame*) { ++runs; }});
  CMainFrame* astro = new CMainFrame;
  MainFrameSettings s;
  s.astronomy = true;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = "MosaicAstro\\Corvalux";
  s.profileName = "Corvalux";
  ASSERT_TRUE(astro->LoadFrame(129, s));
  ASSERT_NE(astro->GetMenuBar(), nullptr);
  // Three separate checks follow: no menu item, the command reported as disabled, and the command
  // sent directly past the menu without effect.
  EXPECT_EQ(astro->GetMenuBar()->FindItem(CommandToWxId(ID_PROCESS_MOSAIC)), nullptr);
  wxUpdateUIEvent update(CommandToWxId(ID_PROCESS_MOSAIC));
  update.SetEventObject(astro);
  astro->GetEventHandler()->ProcessEvent(update);
  EXPECT_FALSE(update.GetEnabled());
  wxCommandEvent command(wxEVT_MENU, CommandToWxId(ID_PROCESS_MOSAIC));
  command.SetEventObject(astro);
  astro->GetEventHandler()->ProcessEvent(command);
  EXPECT_EQ(runs, 0);
  // TearDown knows only `main_`, so this second frame is removed here, before the application
  // object is deleted.
  astro->Destroy();
  PumpEvents();
}

}  // namespace
