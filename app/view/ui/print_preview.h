#pragma once
// The print preview of an image window: a preview frame over the main frame
// with a control bar of its own (Print, Next Page, Previous Page, Zoom In,
// Zoom Out, Close, with the program's translated texts) and the page shown
// in its status line. The main window stays disabled while it is open.
// UI thread only.
#include <wx/generic/printps.h>
#include <wx/print.h>
#include <wx/weakref.h>

#include "app/view/ui/scope_view.h"

#include <string>

class CPrintPreviewFrame;

// Control ids of the bar, carried in wx's id range.
inline constexpr int ID_PREVIEW_CLOSE = 58112;
inline constexpr int ID_PREVIEW_NUMPAGE = 58113;
inline constexpr int ID_PREVIEW_NEXT = 58114;
inline constexpr int ID_PREVIEW_PREV = 58115;
inline constexpr int ID_PREVIEW_PRINT = 58116;
inline constexpr int ID_PREVIEW_ZOOM_IN = 58117;
inline constexpr int ID_PREVIEW_ZOOM_OUT = 58118;

// The preview's page text: the one-page form of ids_page_desc ("Page %u")
// filled with `page`, or, when two pages are shown, its two-page form
// ("Pages %u-%u") filled with `page` and `page + 1`; nothing but digits goes
// into the translated text.
std::string PreviewPageText(int page, int pagesShown = 1);
// The one/two-page button's label and tip: it offers two pages while one
// is set, one page while two are.
std::string PreviewNumPageText(bool twoPagesSet);
// A button's label and tool tip from its text "tip\nlabel" (a text without
// a line break is both).
void SplitButtonText(const std::string& text, std::string* tip, std::string* label);

// The preview prints through the program's own print dialog (see
// RunViewPrint), never through the toolkit's.
// It shows one page or two side by side (the current one and the next);
// zoomed in beyond the whole-page zoom it shows one.
class CScopePrintPreview : public wxPostScriptPrintPreview {
 public:
  CScopePrintPreview(wxPrintout* preview, wxPrintout* printing, wxPrintData* data);
  bool SetCurrentPage(int page) override;
  void SetFrameToTell(CPrintPreviewFrame* frame) { frame_ = frame; }

  // The zoom that shows the whole page, taken when the preview opens; a
  // larger one is "zoomed in".
  void SetWholePageZoom(int zoom) { wholePageZoom_ = zoom; }
  bool ZoomedIn() const { return GetZoom() > wholePageZoom_; }
  // Two pages set (kept while zoomed in, shown again on zooming out).
  bool TwoPagesSet() const { return twoPages_; }
  void SetTwoPages(bool two);
  // Pages on the canvas now: 2 when two are set, the preview is not zoomed
  // in and a page follows the current one; else 1.
  int PagesShown() const;
  // Where the second page goes on the canvas (empty with one page shown).
  wxRect SecondPaperRect();

  void CalcRects(wxPreviewCanvas* canvas, wxRect& pageRect, wxRect& paperRect) override;
  bool DrawBlankPage(wxPreviewCanvas* canvas, wxDC& dc) override;
  bool PaintPage(wxPreviewCanvas* canvas, wxDC& dc) override;
  bool RenderPage(int page) override;
  void AdjustScrollbars(wxPreviewCanvas* canvas) override;
  void SetZoom(int percent) override;

 private:
  // Space between the two pages, in canvas pixels.
  static constexpr int kPageGap = 16;
  void Relayout();
  CPrintPreviewFrame* frame_ = nullptr;
  int wholePageZoom_ = 1000;
  bool twoPages_ = false;
  wxBitmap second_;
  int secondPage_ = 0;
};

// The preview's control bar.
class CPreviewView2 : public wxPreviewControlBar {
 public:
  CPreviewView2(wxPrintPreviewBase* preview, wxWindow* parent);
  void CreateButtons() override;
  // Steps of the zoom buttons.
  void ZoomIn();
  void ZoomOut();
  // The one/two-page button: switches between one page and two.
  void ToggleTwoPages();

 private:
  CScopePrintPreview* Scope() const;
};

class CPrintPreviewFrame : public wxPreviewFrame {
 public:
  CPrintPreviewFrame(CScopePrintPreview* preview, wxWindow* parent, CScopeView& view);
  ~CPrintPreviewFrame() override;
  void CreateControlBar() override;
  // Shows the page (and the next when two are shown) in the preview's
  // status line and in the main window's.
  void ShowPage(int page, int pagesShown = 1);
  void SetStatusText(const wxString& text, int number = 0) override;
  wxPrintPreviewBase* Preview() const { return m_printPreview; }
  CPreviewView2* Bar() const { return static_cast<CPreviewView2*>(m_controlBar); }

 private:
  void OnViewDestroyed(wxWindowDestroyEvent& event);
  void ShowPageInMainLine();
  wxWeakRef<CScopeView> view_;
  wxString pageText_;
  // The main window's message line as it was before the preview wrote
  // into it, given back when the preview goes.
  bool mainLineTaken_ = false;
  // The main window's bar was put in its preview layout by this frame.
  bool mainBarInPreview_ = false;
  int mainLinePane_ = 0;
  wxString mainLineText_;
};

// Opens the preview (it takes both printouts, also when it fails); false
// when the preview cannot be made.
bool OpenPrintPreview(CScopeView& view, wxPrintout* preview, wxPrintout* printing, const wxPrintData& data);

// The preview frame open now, or null.
CPrintPreviewFrame* OpenPreviewFrame();
