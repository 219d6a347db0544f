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
// filled with `page`; nothing but digits goes into the translated text.
std::string PreviewPageText(int page);
// A button's label and tool tip from its text "tip\nlabel" (a text without
// a line break is both).
void SplitButtonText(const std::string& text, std::string* tip, std::string* label);

// The preview prints through the program's own print dialog (see
// RunViewPrint), never through the toolkit's.
class CScopePrintPreview : public wxPostScriptPrintPreview {
 public:
  CScopePrintPreview(wxPrintout* preview, wxPrintout* printing, wxPrintData* data);
  bool SetCurrentPage(int page) override;
  void SetFrameToTell(CPrintPreviewFrame* frame) { frame_ = frame; }

 private:
  CPrintPreviewFrame* frame_ = nullptr;
};

// The preview's control bar.
class CPreviewView2 : public wxPreviewControlBar {
 public:
  CPreviewView2(wxPrintPreviewBase* preview, wxWindow* parent);
  void CreateButtons() override;
  // Steps of the zoom buttons.
  void ZoomIn();
  void ZoomOut();
};

class CPrintPreviewFrame : public wxPreviewFrame {
 public:
  CPrintPreviewFrame(CScopePrintPreview* preview, wxWindow* parent, CScopeView& view);
  ~CPrintPreviewFrame() override;
  void CreateControlBar() override;
  // Shows the page in the status line.
  void ShowPage(int page);
  void SetStatusText(const wxString& text, int number = 0) override;
  wxPrintPreviewBase* Preview() const { return m_printPreview; }
  CPreviewView2* Bar() const { return static_cast<CPreviewView2*>(m_controlBar); }

 private:
  void OnViewDestroyed(wxWindowDestroyEvent& event);
  wxWeakRef<CScopeView> view_;
};

// Opens the preview (it takes both printouts, also when it fails); false
// when the preview cannot be made.
bool OpenPrintPreview(CScopeView& view, wxPrintout* preview, wxPrintout* printing, const wxPrintData& data);

// The preview frame open now, or null.
CPrintPreviewFrame* OpenPreviewFrame();
