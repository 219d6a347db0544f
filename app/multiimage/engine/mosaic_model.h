#pragma once
// The mosaic sheet apart from its windows: the process-wide page settings,
// the two pages' lists and fields with the rules of their buttons, the page
// size taken from a printer, and the layout of the cells on the pages. The
// windows (app/multiimage/ui/mosaic_sheet.*) forward their events here and
// draw what it says. No wx here.
#include <cstdint>
#include <string>
#include <vector>

#include "app/multiimage/engine/image_candidate.h"
#include "platform/ui/window_handle.h"

inline constexpr int32_t kMosaicGridMax = 100000;      // rows and columns: 1..100000
inline constexpr int32_t kMosaicMaxSide = 32767;       // a page side in pixels: 1..32767
inline constexpr int64_t kMosaicMaxPixels = 256000000; // a page holds at most 256 megapixels
inline constexpr int32_t kMosaicSpacingMax = 32767;    // spacing in pixels: 0..32767
inline constexpr size_t kMosaicTextLimit = 259;        // title and footer, characters
inline constexpr int32_t kMosaicDefaultWidth = 1024;
inline constexpr int32_t kMosaicDefaultHeight = 1280;

// One set for the whole process; it outlives the sheet and applies to the
// next mosaic until the program ends (it is not stored).
struct MosaicSettings {
  int32_t pageWidth = kMosaicDefaultWidth;
  int32_t pageHeight = kMosaicDefaultHeight;
  int32_t columnSpacing = 10;
  int32_t rowSpacing = 10;
  std::string title = "Title";  // UTF-8, at most kMosaicTextLimit characters
  std::string footer;
  // Where each rendered page is sent (WM_OPEN_DIB_WINDOW); 0 sends nothing.
  WindowHandle target = 0;
  unsigned message = 0;
};
MosaicSettings& TheMosaicSettings();

struct MosaicGrid {
  int32_t columns = 1;
  int32_t rows = 1;
};
// floor(sqrt(n)) + 1 columns and ceil(n / columns) rows, at least one row.
MosaicGrid AutoMosaicGrid(int64_t count);

// A page size in pixels from the paper (thousandths of an inch) and the
// printer's dots per inch: paper / 1000 * dpi / q, q = 4 for a quarter
// page, truncated (and held within the int range).
struct MosaicPageSize {
  int32_t width = 0;
  int32_t height = 0;
};
MosaicPageSize PrinterPagePixels(int64_t paperWidthThou, int64_t paperHeightThou, int dpiX, int dpiY, bool quarter);
// The paper label: "8267 x 11692".
std::string MosaicPaperLabel(int64_t paperWidthThou, int64_t paperHeightThou);
// A font size in tenths of a point shown as whole points, rounded up.
int32_t MosaicFontPoints(int32_t tenths);
// "Pg.   1/2" at the foot of each page.
std::string MosaicPageNumberText(int64_t page, int64_t pages);

// ---------------------------------------------------------------- layout

enum class MosaicLayoutError {
  None,
  PageSize,  // a side outside 1..32767 or more than 256 megapixels
  CellSize,  // a cell's picture would be under one pixel (or spacing out of range)
};

struct MosaicCell {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  size_t image = 0;  // index into the selected images
};

struct MosaicLayoutInput {
  int64_t images = 0;
  bool automatic = true;
  MosaicGrid grid;  // used when not automatic
  int32_t pageWidth = kMosaicDefaultWidth;
  int32_t pageHeight = kMosaicDefaultHeight;
  int32_t columnSpacing = 10;
  int32_t rowSpacing = 10;
  int32_t titleHeight = 0;    // of the title text in the caption font
  int32_t captionHeight = 0;  // |lfHeight| of the caption font, kept under each picture
};

struct MosaicLayout {
  MosaicLayoutError error = MosaicLayoutError::None;
  MosaicGrid grid;  // the grid used (the automatic one when automatic)
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  std::vector<std::vector<MosaicCell>> pages;
};
// No pages for no images; one page when automatic, else ceil(n / (R x C)).
// Every size is checked before anything is made: an error leaves no pages.
MosaicLayout LayOutMosaic(const MosaicLayoutInput& in);

// The rectangle an image of the given size is drawn into: the cell less
// the caption height at its bottom, filled along one side with the aspect
// ratio kept and centred along the other (single precision, truncated).
// Empty for an image without pixels.
struct MosaicRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
MosaicRect FitMosaicImage(int64_t imageWidth, int64_t imageHeight, const MosaicCell& cell, int32_t captionHeight);

// ---------------------------------------------------------------- the sheet

struct MosaicButtons {
  bool add = false;
  bool addAll = false;
  bool remove = false;
  bool clear = false;
};

// The parameter page's numeric and text fields as read back from its boxes;
// a box whose text is no valid number gives nothing, and the field keeps
// its value.
struct MosaicFieldTexts {
  std::string columns, rows, width, height, columnSpacing, rowSpacing, title, footer;
};
enum class MosaicField { Columns, Rows, Width, Height, ColumnSpacing, RowSpacing, Title, Footer };

// Parses a whole decimal number in [low, high]; false for anything else.
bool ParseMosaicNumber(const std::string& text, int32_t low, int32_t high, int32_t& out);

class MosaicSheetModel {
 public:
  // One candidate for every window handed in (those without a name are
  // left out). The page fields start from their constants, the page size
  // from the process settings.
  explicit MosaicSheetModel(std::vector<ImageCandidate> windows);

  const std::vector<ImageCandidate>& Available() const { return available_; }
  const std::vector<ImageCandidate>& Selected() const { return selected_; }
  MosaicButtons Buttons(bool availablePicked, bool selectedPicked) const;

  // Image list page. `picked` holds list indices.
  void Add(const std::vector<int>& picked);
  void AddAll();
  void Remove(const std::vector<int>& picked);
  void Clear();

  // Parameter page.
  void ToggleAuto();
  // Reads every field back (invalid numbers keep their value), then writes
  // the edited one into the process settings, and marks changed.
  void EditChanged(MosaicField which, const MosaicFieldTexts& texts);
  void UseDefaultSize();
  void UsePrinterSize();
  void PageSetupChosen(int64_t paperWidthThou, int64_t paperHeightThou, int dpiX, int dpiY);
  void ToggleQuarter();
  void MarkChanged();

  // What a rendering lays out now (settings, grid and selection).
  MosaicLayoutInput LayoutInput(int32_t titleHeight, int32_t captionHeight) const;
  // After a rendering: the automatic grid is written back, nothing is
  // pending any more.
  void Rendered(const MosaicGrid& used);

  bool Changed() const { return changed_; }
  bool Automatic() const { return automatic_; }
  bool Quarter() const { return quarter_; }
  bool DefaultSize() const { return defaultSize_; }
  const MosaicGrid& Grid() const { return grid_; }
  int32_t PageWidth() const { return pageWidth_; }
  int32_t PageHeight() const { return pageHeight_; }
  int32_t PrinterWidth() const { return printerWidth_; }
  int32_t PrinterHeight() const { return printerHeight_; }
  const std::string& Title() const { return title_; }
  const std::string& Footer() const { return footer_; }
  int32_t ColumnSpacing() const { return columnSpacing_; }
  int32_t RowSpacing() const { return rowSpacing_; }
  const std::string& PaperLabel() const { return paperLabel_; }

 private:
  void SetPageSize(int32_t width, int32_t height);

  std::vector<ImageCandidate> available_;
  std::vector<ImageCandidate> selected_;
  bool changed_ = false;
  MosaicGrid grid_;
  bool automatic_ = true;
  bool quarter_ = true;
  bool defaultSize_ = false;
  int32_t pageWidth_;
  int32_t pageHeight_;
  int32_t printerWidth_;
  int32_t printerHeight_;
  std::string title_ = "Title";
  std::string footer_;
  int32_t columnSpacing_ = 10;
  int32_t rowSpacing_ = 10;
  std::string paperLabel_;
};
