/*
 * Prints a view's picture with its layers and measurement table, to a printer, a file or a
 * preview. CScopePrintout does the work for all three: Prepare measures the device once and fixes
 * font, picture size and page count, and OnPrintPage then draws from those numbers, with the
 * picture on page 1 and table rows wherever the plan puts them. A running live stream is paused
 * for the job, and the printout that paused it gives it back at the end or in its destructor. The
 * view may go away before a printout does, so most entry points test alive_ before they touch it.
 * The Run functions and the menu update rules share one test for whether there is something to
 * print.
 */
#include "app/view/ui/view_print.h"

#include <wx/dcmemory.h>
#include <wx/generic/printps.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/measure_export.h"
#include "app/layers/ui/wx_layer_canvas.h"
#include "app/controls/print_setup.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/print_text.h"
#include "app/controls/frame_host.h"
#include "app/services/app_services.h"
#include "app/view/ui/dib_draw.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/print_preview.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

// Gives 0 for still images and for a frame without a live session; callers take 0 as having no
// stream to pause or draw.
FramixHandle CaptureHandleOf(const CScopeView& view) {
  if (view.kind != kViewLive && view.kind != kViewPlayback) return 0;
  if (!view.frame || !view.frame->live) return 0;
  return view.frame->live->captureHandle;
}

// The measurement table over the view's layers.
class LayerTableSource : public PrintTableSource {
 public:
  // Holds a plain pointer, so the source must not outlive the document. Null is allowed and reads
  // as a table with no layers, which is how a view without a table reaches the row count.
  explicit LayerTableSource(const LayerDocument* document) : document_(document) {}
  int32_t LayerCount() const override { return document_ ? document_->LayerCount() : 0; }
  int32_t ShapeCount(int32_t layer) const override {
    const CLayer* l = document_ ? document_->LayerAt(layer) : nullptr;
    return l ? l->ShapeCount() : 0;
  }

 private:
  const LayerDocument* document_;
};

const LayerDocument* TableDocument(const CScopeView& view) {
  // The astronomy edition prints no measurements: a null document here makes the row count zero
  // and PrintRows return at once.
  if (CScopeView::IsAstronomyEdition()) return nullptr;
  return view.layers.get();
}

// How many logical units a font of wx pixel size 100 takes on this DC. A
// printer's DC and a preview's scaled memory DC treat font sizes
// differently; measuring makes both give the size asked for.
double FontUnitsPer100(wxDC& dc, const wxString& face) {
  // The dc's own font is put back afterwards, so measuring in the middle of a page does not
  // disturb the text that follows. If no height can be measured, 100 is returned, which means
  // sizes are taken one to one.
  const wxFont probe(wxFontInfo(wxSize(0, 100)).FaceName(face));
  const wxFont old = dc.GetFont();
  dc.SetFont(probe.IsOk() ? probe : *wxNORMAL_FONT);
  const double h = dc.GetCharHeight();
  dc.SetFont(old.IsOk() ? old : *wxNORMAL_FONT);
  return h > 0 ? h : 100.0;
}

// The layer library's canvas on a printer page: its label fonts come out at
// the printer's resolution whatever the DC does with font sizes.
class PrintLayerCanvas : public WxLayerCanvas {
 public:
  PrintLayerCanvas(wxDC& dc, int32_t logPixels) : WxLayerCanvas(dc, true), logPixels_(logPixels) {}
  int32_t LogPixelsY() const override { return logPixels_; }

 private:
  int32_t logPixels_;
};

wxString Utf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// One line of table text: line breaks become blanks.
wxString SingleLine(const std::string& s) {
  wxString t = Utf8(s);
  // Each character is replaced on its own, so a Windows line end leaves two blanks. Without this a
  // cell label would break into several lines inside one row.
  t.Replace("\r", " ");
  t.Replace("\n", " ");
  return t;
}

}  // namespace

bool PauseStreamForPrinting(CScopeView& view) {
  const FramixHandle h = CaptureHandleOf(view);
  // Only a stream in state 1 is paused, and printPaused is set only when the engine accepts the
  // request. A stream that was already standing still is therefore not started by the end of a
  // print job. A true result obliges the caller to call ResumeStreamAfterPrinting later.
  if (!h || framix_get_state(h) != 1) return false;
  if (FAILED(framix_set_state(h, 2))) return false;
  view.printPaused = 1;
  return true;
}

void ResumeStreamAfterPrinting(CScopeView& view) {
  // The flag is cleared before the engine is asked, so a second call does nothing, and a capture
  // closed in the meantime leaves no stale flag behind.
  if (!view.printPaused) return;
  view.printPaused = 0;
  // The engine takes a new state on its own thread: the pause asked for may
  // not show yet, and the resume must not wait for it.
  if (const FramixHandle h = CaptureHandleOf(view)) framix_set_state(h, 1);
}

PrintSettings CurrentPrintSettings() {
  // Returned by value, so a job or a preview keeps the settings it began with even if they are
  // changed while it is open.
  if (AppServices* app = TheAppServices()) return app->Settings().print;
  PrintSettings s;
  s.header = "Page: &p/&P";
  s.footer = "&f Date: %Y-%m-%d";
  return s;
}

// ---------------------------------------------------------------- printout

CScopePrintout::CScopePrintout(CScopeView& view, const PrintSettings& settings, bool holdPause)
    : wxPrintout(view.TitleText()), view_(view), settings_(settings), holdPause_(holdPause) {
  // view_ is a plain reference and cannot tell whether the view still exists; alive_ is what the
  // later calls ask before they use it.
  alive_ = &view;
}

CScopePrintout::~CScopePrintout() {
  // A job that failed or was cancelled before its end, or a preview that
  // closed, gives a stream it paused back.
  if (paused_ && alive_) ResumeStreamAfterPrinting(view_);
}

bool CScopePrintout::ContentSize(int32_t* w, int32_t* h) const {
  *w = *h = 0;
  // Image views answer from their own picture, the others from the shared live geometry, and only
  // while they have content. The result is true only with both sides above zero, so callers may
  // divide by either.
  if (view_.kind == kViewImage || view_.kind == kViewSer) {
    const SIZE s = view_.ImageSize();
    *w = s.cx;
    *h = s.cy;
  } else if (view_.HasContent()) {
    const LiveGeometry& g = TheLiveGeometry();
    *w = g.Width();
    *h = g.Height();
  }
  return *w > 0 && *h > 0;
}

wxFont CScopePrintout::MakePrintFont() const {
  const wxString face = Utf8(settings_.fontName);
  // fontPixels_ comes from Prepare, so that has to run first. The floor of 1 keeps a very small
  // font from rounding to a height of 0, and the zero width lets the toolkit pick the width that
  // suits the height.
  const double pixels = std::max(1.0, fontPixels_);
  wxFont font(wxFontInfo(wxSize(0, int(std::lround(pixels)))).FaceName(face));
  return font.IsOk() ? font : *wxNORMAL_FONT;
}

void CScopePrintout::Prepare() {
  // Many methods call this, whichever the toolkit asks first, but the measuring happens once.
  // Without a dc the prepared_ flag stays clear, so a later call with one can still do the work.
  if (prepared_) return;
  wxDC* dc = GetDC();
  if (!dc) return;
  prepared_ = true;
  int ppiScreenX = 96, ppiScreenY = 96, ppiPrinterX = 96, ppiPrinterY = 96;
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  // Resolutions that are not usable fall back to 96 for the screen and to the screen's value for
  // the printer, so the divisions below never meet a zero.
  if (ppiScreenX <= 0 || ppiScreenY <= 0) ppiScreenX = ppiScreenY = 96;
  if (ppiPrinterX <= 0 || ppiPrinterY <= 0) ppiPrinterX = ppiPrinterY = ppiScreenY;
  // Makes one logical unit one pixel of the page, so the sizes measured here match
  // GetPageSizePixels. OnPrintPage sets the same mapping before it draws.
  MapScreenSizeToDevice();
  int pageW = 0, pageH = 0;
  GetPageSizePixels(&pageW, &pageH);

  // The print font's height is in screen pixels; on paper it keeps its size.
  int32_t fontHeight = std::abs(settings_.fontSize);
  if (fontHeight == 0) fontHeight = 12;
  const double wanted = double(fontHeight) * ppiPrinterY / ppiScreenY;
  // Example: 12 screen pixels at 96 per inch on a 600 per inch printer should be 75 units high. If
  // this dc makes a size 100 font 125 units high, the size to ask for is 75 * 100 / 125 = 60.
  fontPixels_ = wanted * 100.0 / FontUnitsPer100(*dc, Utf8(settings_.fontName));
  const wxFont old = dc->GetFont();
  dc->SetFont(MakePrintFont());
  // The height is read back from the real font on the real dc, since the rows, the header and the
  // footer are all laid out from it. At least 1 keeps later divisions by the line height valid.
  textHeight_ = std::max(1, dc->GetCharHeight());
  lineHeight_ = textHeight_;
  dc->SetFont(old.IsOk() ? old : *wxNORMAL_FONT);

  int32_t w = 0, h = 0;
  PrintJobMetrics m;
  m.lineHeight = lineHeight_;
  m.printTable = settings_.prnTable != 0;
  m.style = std::clamp(settings_.prnStyle, 0, 2);
  m.tableRows = PrintTableRowCount(LayerTableSource(TableDocument(view_)));
  int32_t height = pageH;
  // The bands taken off here must agree with what PrintHeaderFooter cuts from the page, or the
  // counted rows would not fit the space that is left.
  if (!settings_.header.empty()) height -= HeaderBandHeight(textHeight_);
  if (!settings_.footer.empty()) height -= HeaderBandHeight(textHeight_);
  m.pageHeight = height;
  if (ContentSize(&w, &h)) {
    // Width and height go by their own resolutions, so a printer with unequal ones keeps the
    // picture's shape.
    const int32_t pw = ScreenToPrinter(w, ppiPrinterX, ppiScreenX);
    const int32_t ph = ScreenToPrinter(h, ppiPrinterY, ppiScreenY);
    // The page count and page 1 use one size for the picture: the height
    // left above a line for the table's gap.
    const PrintedSize s = FitPrintedImage(pw, ph, pageW, height - lineHeight_);
    imageWidth_ = s.width;
    m.imageHeight = s.height;
  }
  metrics_ = m;
  pages_ = PrintPageCount(m);
}

void CScopePrintout::OnPreparePrinting() { Prepare(); }

void CScopePrintout::OnBeginPrinting() {
  if (!alive_) return;
  Prepare();
  // Taken once per job, so a date or time in the header reads the same on every page.
  printTime_ = std::time(nullptr);
  view_.printTime = int64_t(printTime_);
  // paused_ is set only if this printout did the pausing, and only such a printout resumes the
  // stream later.
  if (!paused_ && PauseStreamForPrinting(view_)) paused_ = true;
}

void CScopePrintout::HoldStream() {
  // For the preview, which must stop the stream before its first page. OnBeginPrinting then finds
  // paused_ set and does not ask again.
  if (alive_ && !paused_ && PauseStreamForPrinting(view_)) paused_ = true;
}

void CScopePrintout::OnEndPrinting() {
  // The toolkit may begin and end printing for each page a preview draws; with holdPause_ the
  // pause outlasts those ends and the destructor lifts it.
  if (holdPause_ || !paused_) return;
  paused_ = false;
  ResumeStreamAfterPrinting(view_);
}

int CScopePrintout::PageCount() {
  Prepare();
  return pages_;
}

const PrintJobMetrics& CScopePrintout::Metrics() {
  Prepare();
  return metrics_;
}

// Pages count from 1. Asking for the count runs Prepare if needed, so this may be called before a
// page has been drawn.
bool CScopePrintout::HasPage(int page) { return page >= 1 && page <= PageCount(); }

void CScopePrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
  *minPage = *pageFrom = 1;
  *maxPage = *pageTo = PageCount();
}

std::string CScopePrintout::HeaderText(int page) {
  if (settings_.header.empty()) return std::string();
  return FormatPrintHeaderText(settings_.header, printTime_, view_.path, page, PageCount());
}

std::string CScopePrintout::FooterText(int page) {
  if (settings_.footer.empty()) return std::string();
  return FormatPrintHeaderText(settings_.footer, printTime_, view_.path, page, PageCount());
}

// Draws both bands and shrinks d to the space between them. With a text height of 40 and a page
// 1000 high, the header line falls at 50 and the body starts at 60; the footer text stands at 960,
// its line at 950, and the body ends at 940, 880 high.
void CScopePrintout::PrintHeaderFooter(wxDC& dc, wxRect& d, int page) {
  const int t = textHeight_;
  if (!settings_.header.empty()) {
    dc.DrawText(Utf8(HeaderText(page)), d.x, d.y);
    const int down = t + t / 4;
    d.y += down;
    d.height -= down;
    dc.DrawLine(d.x, d.y, d.GetRight() + 1, d.y);
    d.y += t / 4;
    d.height -= t / 4;
  }
  if (!settings_.footer.empty()) {
    d.height -= t;
    // GetBottom is the last row inside the rectangle, so one more gives the first row below it,
    // which is where the band just cut off begins.
    dc.DrawText(Utf8(FooterText(page)), d.x, d.GetBottom() + 1);
    d.height -= t / 4;
    dc.DrawLine(d.x, d.GetBottom() + 1, d.GetRight() + 1, d.GetBottom() + 1);
    d.height -= t / 4;
  }
}

void CScopePrintout::PrintImage(wxDC& dc, const wxRect& dest, bool withLayers) {
  int32_t w = 0, h = 0;
  if (!ContentSize(&w, &h) || dest.width <= 0 || dest.height <= 0) return;
  // A wxRect's right and bottom are the last pixels inside, a RECT's edges lie one past them,
  // hence the added ones.
  const RECT target{dest.x, dest.y, dest.GetRight() + 1, dest.GetBottom() + 1};
  dc.SetClippingRegion(dest);
  if (view_.image && (view_.kind == kViewImage || view_.kind == kViewSer)) {
    const RECT src{0, 0, w, h};
    DrawDib(view_.image, dc, &target, &src);
  } else if (const FramixHandle handle = CaptureHandleOf(view_)) {
    // A live view has no picture of its own here; the engine draws its frame straight onto the
    // page. That is why the stream is paused for the job: a moving one could change between two
    // drawings of the page.
    framix_draw_gdi(handle, &dc, &target, w, h);
  }
  dc.DestroyClippingRegion();
  LayerDocument* layers = CScopeView::IsAstronomyEdition() ? nullptr : view_.layers.get();
  if (!withLayers || !layers || !layers->selection) return;
  // The layers are drawn at the printed scale, from the picture's corner.
  LayerSelection& sel = *layers->selection;
  // This is the same selection the view uses on screen, so its zoom and scroll are only borrowed
  // and must be put back below on each path. Nothing between may return early.
  const int32_t num = sel.zoomNumerator, den = sel.zoomDenominator, sx = sel.scrollX, sy = sel.scrollY;
  // The printed zoom is the picture's height on paper over its height in pixels: 3000 over 1000
  // draws the layers three times as large. Marking the document dirty tells it that the zoom has
  // changed.
  sel.zoomNumerator = dest.height;
  sel.zoomDenominator = h;
  sel.scrollX = sel.scrollY = 0;
  layers->dirty = 1;
  const wxPoint origin = dc.GetLogicalOrigin();
  // Moves the origin so that logical (0, 0) falls on the picture's corner: with dest.x 200 the
  // origin goes from 0 to -200. The clipping region set next is in the shifted coordinates, so it
  // starts at 0.
  dc.SetLogicalOrigin(origin.x - dest.x, origin.y - dest.y);
  dc.SetClippingRegion(wxRect(0, 0, dest.width, dest.height));
  {
    int ppiX = 0, ppiY = 0;
    GetPPIPrinter(&ppiX, &ppiY);
    const double scale = FontUnitsPer100(dc, wxString()) / 100.0;
    // The library turns font sizes into units by this resolution, so the dc's own scaling is
    // divided out: 600 per inch on a dc that makes fonts 1.25 times too high becomes 480. The
    // lower bounds keep both numbers above zero.
    PrintLayerCanvas canvas(dc, int32_t(std::lround(std::max(1, ppiY) / std::max(0.01, scale))));
    PaintLayersGdi(layers, &canvas, false, 0, 0);
  }
  dc.DestroyClippingRegion();
  dc.SetLogicalOrigin(origin.x, origin.y);
  // Put back and marked dirty again, so that the next screen paint does not use the printed scale.
  // A hidden view needs no repaint.
  sel.zoomNumerator = num;
  sel.zoomDenominator = den;
  sel.scrollX = sx;
  sel.scrollY = sy;
  layers->dirty = 1;
  if (view_.IsShown()) view_.Refresh();
}

// Draws up to n rows beginning at dataRow, after a heading row if asked. A table page passes the
// number of rows that fit on it, page 1 the number its plan allows, and PrintRowsFrom decides
// which rows those are.
void CScopePrintout::PrintRows(wxDC& dc, const wxRect& d, int32_t top, int32_t n, bool atTop, bool heading,
                               int32_t dataRow) {
  const LayerDocument* document = TableDocument(view_);
  if (!document || n <= 0) return;
  int32_t rowHeight = lineHeight_;
  if (atTop) {
    // A table page spreads its rows over the page.
    const int32_t room = d.GetBottom() + 1 - top;
    // Example: 1000 units for 30 rows give 33 each, and the 10 left over are halved, so the table
    // starts 5 lower. n counts the page's full capacity, so a last page with few rows keeps the
    // same row height.
    rowHeight = std::max(1, room / n);
    top += (room - n * rowHeight) / 2;
  }
  const std::vector<int32_t> columns = HtmlColumns(LayerDefaults);
  std::vector<int32_t> widths;
  // A column number outside 0 to 11 gets no width instead of reading past the array. The cell loop
  // skips cells without width before it uses the column number as an index.
  for (int32_t c : columns) widths.push_back(c >= 0 && c < 12 ? LayerDefaults.columnWidth[c] : 0);
  const std::vector<int32_t> edges = PrintColumnEdges(widths, d.x, d.width);
  const bool calibrated = IsExportCalibrated(*document);
  const LayerTableSource source(document);
  int32_t y = top;
  for (const PrintRowRef& row : PrintRowsFrom(source, heading, dataRow, n)) {
    const wxRect line(d.x, y, d.width, rowHeight);
    if (row.kind == PrintRowRef::kLayer) {
      const CLayer* layer = document->LayerAt(row.layer);
      dc.SetClippingRegion(line);
      // A layer's name runs over the whole table width. The clipping here and around each cell
      // cuts long text at its edge instead of letting it run into the neighbour.
      dc.DrawLabel(SingleLine(layer ? layer->DisplayName() : std::string()), line,
                   wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
      dc.DestroyClippingRegion();
    } else {
      MeasurementRow values;
      // Values are built once per shape row and then read by column; a heading row takes its
      // titles instead, which depend on whether the document is calibrated.
      if (row.kind == PrintRowRef::kShape) BuildMeasurementRow(document->LayerAt(row.layer), row.shape, values);
      for (size_t i = 0; i < columns.size(); ++i) {
        const wxRect cell(edges[i], y, edges[i + 1] - edges[i], rowHeight);
        if (cell.width <= 0) continue;
        const int32_t c = columns[i];
        const std::string text = row.kind == PrintRowRef::kHeading ? SheetColumnTitle(c, calibrated)
                                                                   : values.columns[size_t(c)];
        dc.SetClippingRegion(cell);
        dc.DrawLabel(SingleLine(text), cell, wxALIGN_CENTER);
        dc.DestroyClippingRegion();
      }
    }
    y += rowHeight;
  }
}

bool CScopePrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  // False tells the toolkit to stop the job, which is right when the view has gone. A view that
  // merely has no content returns true below and leaves the page blank.
  if (!dc || !alive_) return false;
  Prepare();
  int32_t w = 0, h = 0;
  if (!ContentSize(&w, &h)) return true;
  MapScreenSizeToDevice();
  int pageW = 0, pageH = 0;
  GetPageSizePixels(&pageW, &pageH);
  const wxFont oldFont = dc->GetFont();
  // The font must be set before the header and footer are drawn, as their positions were worked
  // out from its height. The mapping above comes first because the font size is in its units.
  dc->SetFont(MakePrintFont());
  dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc->SetTextForeground(*wxBLACK);
  dc->SetPen(*wxBLACK_PEN);
  wxRect d(0, 0, pageW, pageH);
  PrintHeaderFooter(*dc, d, page);
  const int32_t iw = imageWidth_, ih = metrics_.imageHeight;
  const int32_t rows = metrics_.tableRows;
  if (page == 1) {
    const FirstPagePlan plan = PlanFirstPage(metrics_);
    const int32_t left = d.x + (d.width - iw) / 2;
    // Layers go onto the picture only if the setting asks for them and the table has at least one
    // row.
    const bool layers = settings_.prnItem != 0 && rows > 0;
    if (!plan.withRows) {
      PrintImage(*dc, wxRect(left, d.y + (d.height - ih) / 2, iw, ih), layers);
    } else {
      // Picture, one blank line and the rows are centred as one block: 2000 + 40 + 10 rows of 40
      // make 2440, which in a body 3000 high starts 280 below its top.
      const int32_t block = ih + lineHeight_ + plan.rows * lineHeight_;
      const int32_t top = d.y + (d.height - block) / 2;
      PrintImage(*dc, wxRect(left, top, iw, ih), layers);
      PrintRows(*dc, d, top + ih + lineHeight_, plan.rows, false, true, 1);
    }
  } else {
    // Later pages hold only the table. The start row is worked out from the metrics and the page
    // number alone, so a preview can draw pages in whatever order it likes.
    const TablePageStart start = TablePageStartRow(metrics_, page);
    PrintRows(*dc, d, d.y, RowsPerPage(metrics_.pageHeight, lineHeight_), true, start.heading, start.dataRow);
  }
  dc->SetFont(oldFont.IsOk() ? oldFont : *wxNORMAL_FONT);
  return true;
}

// ---------------------------------------------------------------- commands

namespace {

// Also the update rule of both menu commands, so a command is enabled under the same condition
// that lets it run.
bool PrintableNow(const CScopeView& view) {
  if (!view.HasContent()) return false;
  int32_t w = 0, h = 0;
  if (view.kind == kViewImage || view.kind == kViewSer) {
    const SIZE s = view.ImageSize();
    w = s.cx;
    h = s.cy;
  } else {
    w = TheLiveGeometry().Width();
    h = TheLiveGeometry().Height();
  }
  return w > 0 && h > 0;
}

constexpr int kMaxPrintPages = 0x7FFF;

bool InFullScreenMode() {
  // Full screen is known in two places, the live window's own flag and the application's, and
  // either one rules out a preview.
  if (liveFullScreen) return true;
  AppServices* app = TheAppServices();
  return app && app->InFullScreen();
}

wxPrintData CurrentPrintData() {
  // The run's setup once the application has started; a print before that
  // (a test without one) starts from the defaults.
  if (TheAppServices()) return ThePrintSetup();
  return wxPrintData();
}

}  // namespace

void RunViewPrint(CScopeView& view) {
  if (!PrintableNow(view)) return;
  wxPrintDialogData data(CurrentPrintData());
  // The toolkit's own print dialog complains on the terminal (it looks up
  // tabs it has removed) whenever accessibility is on; the portable dialog
  // prints PostScript to a printer command or to a file instead.
  wxPostScriptPrinter printer(&data);
  // The printout lives on the stack for just this job, so its destructor runs on return however
  // the job ended.
  CScopePrintout printout(view, CurrentPrintSettings());
  printer.Print(wxGetTopLevelParent(&view), &printout, true);
  // The printout's end gives the stream back, a cancelled or failed job
  // included (its destructor).
}

bool PrintViewToFile(CScopeView& view, const PrintSettings& settings, const std::string& path, int* pages) {
  // Written before the first return, so a caller that passed a pointer reads 0 when there was
  // nothing to print.
  if (pages) *pages = 0;
  if (!PrintableNow(view)) return false;
  wxPrintData printData = CurrentPrintData();
  printData.SetFilename(Utf8(path));
  printData.SetPrintMode(wxPRINT_MODE_FILE);
  wxPrintDialogData data(printData);
  // The page range is the job's own: every page.
  data.SetAllPages(true);
  data.SetMinPage(1);
  // An upper limit only: the toolkit asks HasPage as it goes, and that ends the job at the real
  // page count.
  data.SetMaxPage(kMaxPrintPages);
  data.SetFromPage(1);
  data.SetToPage(kMaxPrintPages);
  CScopePrintout printout(view, settings);
  wxPostScriptPrinter printer(&data);
  // No dialog and no parent window, so this can run unattended. The page count is filled in
  // afterwards even when the job failed.
  const bool ok = printer.Print(nullptr, &printout, false);
  if (pages) *pages = printout.PageCount();
  return ok;
}

bool RunViewPrintPreview(CScopeView& view) {
  if (InFullScreenMode() || !PrintableNow(view)) return false;
  const PrintSettings settings = CurrentPrintSettings();
  wxPrintData data = CurrentPrintData();
  // A preview takes two printouts: this one draws the pages on screen and holds the pause until
  // the preview goes, the other serves printing from the preview. Neither is deleted here, so
  // OpenPrintPreview has to take charge of both, also when it fails.
  auto* shown = new CScopePrintout(view, settings, true);
  // The stream stops while the preview is open, not only while a page
  // is drawn.
  shown->HoldStream();
  if (!OpenPrintPreview(view, shown, new CScopePrintout(view, settings), data)) {
    ShowMessageBox(wxGetTopLevelParent(&view), Utf8(lirrak_string("ids_corvalux_failed")), wxTheApp->GetAppDisplayName(),
                   MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

void BindViewPrintCommands(CScopeView& view) {
  // The handlers keep a reference to the view and are bound to that same view, so they disappear
  // together with it.
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { RunViewPrint(view); }, CommandToWxId(ID_FILE_PRINT));
  view.Bind(wxEVT_UPDATE_UI, [&view](wxUpdateUIEvent& e) { e.Enable(PrintableNow(view)); },
            CommandToWxId(ID_FILE_PRINT));
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { RunViewPrintPreview(view); }, CommandToWxId(ID_FILE_PRINT_PREVIEW));
  view.Bind(wxEVT_UPDATE_UI, [&view](wxUpdateUIEvent& e) { e.Enable(!InFullScreenMode() && PrintableNow(view)); },
            CommandToWxId(ID_FILE_PRINT_PREVIEW));
}
