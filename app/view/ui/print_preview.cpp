#include "app/view/ui/print_preview.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <wx/sizer.h>

#include "app/resources/menus/frame_menus.h"
#include "app/controls/frame_host.h"
#include "app/services/app_services.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"

namespace {

CPrintPreviewFrame* g_openPreview = nullptr;

wxString Utf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The zoom steps of the bar, as the choice shows them.
constexpr int kPreviewZooms[] = {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 110, 120, 150, 200};

}  // namespace

void SplitButtonText(const std::string& text, std::string* tip, std::string* label) {
  const size_t br = text.find('\n');
  *tip = br == std::string::npos ? text : text.substr(0, br);
  *label = br == std::string::npos ? text : text.substr(br + 1);
}

std::string PreviewPageText(int page, int pagesShown) {
  const std::string text = lirrak_string("ids_page_desc");
  const size_t br = text.find('\n');
  // The one-page form before the line break, the two-page form after it; a
  // text without the two-page form serves both with the first page alone.
  std::string form = text.substr(0, br);
  if (pagesShown > 1 && br != std::string::npos) form = text.substr(br + 1);
  const int numbers[2] = {page, page + std::max(pagesShown, 1) - 1};
  // The translated text is a template, never a format: its first two number
  // codes take the pages, any other code is shown as it stands.
  std::string out;
  int filled = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    if (filled < 2 && form[i] == '%' && i + 1 < form.size() && (form[i + 1] == 'u' || form[i + 1] == 'd')) {
      out += std::to_string(numbers[filled++]);
      ++i;
    } else if (form[i] == '%' && i + 1 < form.size() && form[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += form[i];
    }
  }
  // At most 80 characters reach the status line.
  if (out.size() > 80) {
    size_t n = 80;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  return out;
}

std::string PreviewNumPageText(bool twoPagesSet) {
  std::string text = lirrak_string(twoPagesSet ? "ids_pp_onep" : "ids_pp_twop");
  if (text.empty()) text = twoPagesSet ? "&One Page" : "&Two Page";
  return text;
}

// ---------------------------------------------------------------- preview

CScopePrintPreview::CScopePrintPreview(wxPrintout* preview, wxPrintout* printing, wxPrintData* data)
    : wxPostScriptPrintPreview(preview, printing, data) {}

bool CScopePrintPreview::SetCurrentPage(int page) {
  const bool ok = wxPostScriptPrintPreview::SetCurrentPage(page);
  if (frame_) frame_->ShowPage(GetCurrentPage(), PagesShown());
  return ok;
}

int CScopePrintPreview::PagesShown() const {
  return twoPages_ && !ZoomedIn() && GetCurrentPage() < GetMaxPage() ? 2 : 1;
}

void CScopePrintPreview::SetTwoPages(bool two) {
  if (two == twoPages_) return;
  twoPages_ = two;
  Relayout();
}

void CScopePrintPreview::SetZoom(int percent) {
  wxPostScriptPrintPreview::SetZoom(percent);
  // Zooming in or out may change how many pages are shown.
  if (frame_) frame_->ShowPage(GetCurrentPage(), PagesShown());
}

void CScopePrintPreview::Relayout() {
  // Both pages are drawn again at their new places on the next paint.
  InvalidatePreviewBitmap();
  second_ = wxBitmap();
  secondPage_ = 0;
  if (m_previewCanvas) {
    AdjustScrollbars(m_previewCanvas);
    m_previewCanvas->Scroll(0, 0);
    m_previewCanvas->ClearBackground();
    m_previewCanvas->Refresh();
  }
  if (frame_) frame_->ShowPage(GetCurrentPage(), PagesShown());
}

void CScopePrintPreview::CalcRects(wxPreviewCanvas* canvas, wxRect& pageRect, wxRect& paperRect) {
  wxPostScriptPrintPreview::CalcRects(canvas, pageRect, paperRect);
  if (PagesShown() < 2 || !canvas) return;
  // The pair is centred as the single page is, but never left of the
  // margin.
  const int width = canvas->GetSize().GetWidth();
  const int left = std::max(m_leftMargin, (width - (2 * paperRect.width + kPageGap)) / 2);
  const int shift = left - paperRect.x;
  paperRect.x += shift;
  pageRect.x += shift;
}

wxRect CScopePrintPreview::SecondPaperRect() {
  if (PagesShown() < 2 || !m_previewCanvas) return wxRect();
  wxRect page, paper;
  CalcRects(m_previewCanvas, page, paper);
  paper.x += paper.width + kPageGap;
  return paper;
}

bool CScopePrintPreview::DrawBlankPage(wxPreviewCanvas* canvas, wxDC& dc) {
  if (!wxPostScriptPrintPreview::DrawBlankPage(canvas, dc)) return false;
  const wxRect paper = SecondPaperRect();
  if (paper.IsEmpty()) return true;
  // The second sheet looks like the first: a shadow, then white paper with
  // a black edge.
  constexpr int kShadow = 4;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawRectangle(paper.x + kShadow, paper.y + paper.height, paper.width, kShadow);
  dc.DrawRectangle(paper.x + paper.width, paper.y + kShadow, kShadow, paper.height);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(paper);
  dc.SetBrush(wxNullBrush);
  return true;
}

bool CScopePrintPreview::RenderPage(int page) {
  if (!wxPostScriptPrintPreview::RenderPage(page)) return false;
  second_ = wxBitmap();
  secondPage_ = 0;
  if (PagesShown() > 1 && m_previewBitmap && m_previewBitmap->IsOk()) {
    wxBitmap next(m_previewBitmap->GetWidth(), m_previewBitmap->GetHeight());
    if (next.IsOk() && RenderPageIntoBitmap(next, page + 1)) {
      second_ = next;
      secondPage_ = page + 1;
    }
  }
  // The toolkit's page text was just replaced by the one-page text.
  if (frame_) frame_->ShowPage(page, PagesShown());
  return true;
}

bool CScopePrintPreview::PaintPage(wxPreviewCanvas* canvas, wxDC& dc) {
  const bool ok = wxPostScriptPrintPreview::PaintPage(canvas, dc);
  if (!ok || !second_.IsOk() || secondPage_ != GetCurrentPage() + 1 || PagesShown() < 2) return ok;
  wxRect page, paper;
  CalcRects(canvas, page, paper);
  wxMemoryDC source;
  source.SelectObject(second_);
  dc.Blit(page.x + paper.width + kPageGap, page.y, second_.GetWidth(), second_.GetHeight(), &source, 0, 0);
  source.SelectObject(wxNullBitmap);
  return true;
}

void CScopePrintPreview::AdjustScrollbars(wxPreviewCanvas* canvas) {
  if (!canvas) return;
  wxRect page, paper;
  CalcRects(canvas, page, paper);
  const int pages = PagesShown();
  const int totalWidth = pages * paper.width + (pages - 1) * kPageGap + 2 * m_leftMargin;
  const int totalHeight = paper.height + 2 * m_topMargin;
  const wxSize virtualSize = canvas->GetVirtualSize();
  if (virtualSize.GetWidth() != totalWidth || virtualSize.GetHeight() != totalHeight)
    canvas->SetScrollbars(10, 10, totalWidth / 10, totalHeight / 10, 0, 0, true);
}

// ---------------------------------------------------------------- bar

CPreviewView2::CPreviewView2(wxPrintPreviewBase* preview, wxWindow* parent)
    : wxPreviewControlBar(preview, 0, parent) {}

void CPreviewView2::CreateButtons() {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  struct ButtonText {
    int id;
    const char* key;
  };
  const ButtonText buttons[] = {{ID_PREVIEW_PRINT, "ids_pp_print"},   {ID_PREVIEW_NEXT, "ids_pp_next"},
                                {ID_PREVIEW_PREV, "ids_pp_prev"},     {ID_PREVIEW_NUMPAGE, nullptr},
                                {ID_PREVIEW_ZOOM_IN, "ids_zoomin"},   {ID_PREVIEW_ZOOM_OUT, "ids_zoomout"},
                                {ID_PREVIEW_CLOSE, "ids_close"}};
  for (const ButtonText& b : buttons) {
    std::string tip, label;
    SplitButtonText(b.key ? std::string(lirrak_string(b.key)) : PreviewNumPageText(false), &tip, &label);
    auto* button = new wxButton(this, CommandToWxId(b.id), Utf8(label));
    button->SetToolTip(Utf8(tip));
    sizer->Add(button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    if (b.id == ID_PREVIEW_CLOSE) m_closeButton = button;
  }
  // The zoom choice the canvas's keys and wheel step through as well.
  wxArrayString zooms;
  for (int z : kPreviewZooms) zooms.Add(wxString::Format("%d%%", z));
  m_zoomControl = new wxChoice(this, wxID_PREVIEW_ZOOM, wxDefaultPosition, wxDefaultSize, zooms);
  sizer->Insert(6, m_zoomControl, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  if (m_printPreview) SetZoomControl(m_printPreview->GetZoom());
  SetSizer(sizer);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPrint(); }, CommandToWxId(ID_PREVIEW_PRINT));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNext(); }, CommandToWxId(ID_PREVIEW_NEXT));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPrevious(); }, CommandToWxId(ID_PREVIEW_PREV));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomIn(); }, CommandToWxId(ID_PREVIEW_ZOOM_IN));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomOut(); }, CommandToWxId(ID_PREVIEW_ZOOM_OUT));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { GetParent()->Close(); }, CommandToWxId(ID_PREVIEW_CLOSE));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleTwoPages(); }, CommandToWxId(ID_PREVIEW_NUMPAGE));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    // With two pages shown the last page may already be the second one.
    const CScopePrintPreview* p = Scope();
    e.Enable(p && p->GetCurrentPage() + p->PagesShown() - 1 < p->GetMaxPage());
  }, CommandToWxId(ID_PREVIEW_NEXT));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    const CScopePrintPreview* p = Scope();
    if (!p) {
      e.Enable(false);
      return;
    }
    std::string tip, label;
    SplitButtonText(PreviewNumPageText(p->TwoPagesSet()), &tip, &label);
    if (wxWindow* button = FindWindow(e.GetId())) {
      if (button->GetLabel() != Utf8(label)) button->SetLabel(Utf8(label));
      button->SetToolTip(Utf8(tip));
    }
    // A zoomed-in preview shows one page; a one-page document has nothing
    // to show beside it.
    e.Enable(!p->ZoomedIn() && (p->GetMaxPage() >= 2 || p->PagesShown() >= 2));
  }, CommandToWxId(ID_PREVIEW_NUMPAGE));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    e.Enable(m_printPreview && m_printPreview->GetCurrentPage() > m_printPreview->GetMinPage());
  }, CommandToWxId(ID_PREVIEW_PREV));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    e.Enable(m_printPreview && m_printPreview->GetZoom() < kPreviewZooms[std::size(kPreviewZooms) - 1]);
  }, CommandToWxId(ID_PREVIEW_ZOOM_IN));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    e.Enable(m_printPreview && m_printPreview->GetZoom() > kPreviewZooms[0]);
  }, CommandToWxId(ID_PREVIEW_ZOOM_OUT));
}

CScopePrintPreview* CPreviewView2::Scope() const { return dynamic_cast<CScopePrintPreview*>(m_printPreview); }

void CPreviewView2::ToggleTwoPages() {
  if (CScopePrintPreview* p = Scope()) p->SetTwoPages(!p->TwoPagesSet());
}

void CPreviewView2::ZoomIn() {
  if (!m_printPreview) return;
  const int zoom = m_printPreview->GetZoom();
  for (int z : kPreviewZooms)
    if (z > zoom) {
      m_printPreview->SetZoom(z);
      SetZoomControl(z);
      return;
    }
}

void CPreviewView2::ZoomOut() {
  if (!m_printPreview) return;
  const int zoom = m_printPreview->GetZoom();
  for (size_t i = std::size(kPreviewZooms); i-- > 0;)
    if (kPreviewZooms[i] < zoom) {
      m_printPreview->SetZoom(kPreviewZooms[i]);
      SetZoomControl(kPreviewZooms[i]);
      return;
    }
}

// ---------------------------------------------------------------- frame

CPrintPreviewFrame::CPrintPreviewFrame(CScopePrintPreview* preview, wxWindow* parent, CScopeView& view)
    : wxPreviewFrame(preview, parent, Utf8(lirrak_string("ids_corvalux_print_preview"))), view_(&view) {
  preview->SetFrameToTell(this);
  g_openPreview = this;
  // The view's window going first closes the preview: its printouts must
  // not draw a window that is gone.
  view.Bind(wxEVT_DESTROY, &CPrintPreviewFrame::OnViewDestroyed, this);
  // The image window under the preview keeps writing its own texts into
  // the status bar it shares with the main window; the page text is put
  // back whenever the program comes to rest.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    ShowPageInMainLine();
  });
  // The main window's bar shows the page alone while the preview is up.
  FrameHost* main = FrameHost::Instance();
  if (main && main == parent && main->StatusBar()) {
    main->StatusBar()->SetPreviewMode(true);
    mainBarInPreview_ = true;
  }
}

void CPrintPreviewFrame::OnViewDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() == view_.get()) Destroy();
}

CPrintPreviewFrame::~CPrintPreviewFrame() {
  if (g_openPreview == this) g_openPreview = nullptr;
  // Only a Close gives the other windows back (the toolkit ends the
  // preview's modality in its close handler); a preview destroyed with its
  // picture would leave them disabled for the rest of the run.
  delete m_windowDisabler;
  m_windowDisabler = nullptr;
  // The main window's message line goes back to what it showed before.
  FrameHost* main = FrameHost::Instance();
  if (main && main == GetParent() && !main->IsBeingDeleted() && main->StatusBar()) {
    if (mainBarInPreview_) main->StatusBar()->SetPreviewMode(false);
    if (mainLineTaken_) main->StatusBar()->SetPaneText(mainLinePane_, mainLineText_);
  }
  if (auto* p = dynamic_cast<CScopePrintPreview*>(m_printPreview)) p->SetFrameToTell(nullptr);
}

void CPrintPreviewFrame::CreateControlBar() {
  m_controlBar = new CPreviewView2(m_printPreview, this);
  m_controlBar->CreateButtons();
}

void CPrintPreviewFrame::ShowPage(int page, int pagesShown) {
  const wxString text = Utf8(PreviewPageText(page, pagesShown));
  if (GetStatusBar()) wxPreviewFrame::SetStatusText(text);
  pageText_ = text;
  ShowPageInMainLine();
}

void CPrintPreviewFrame::ShowPageInMainLine() {
  if (pageText_.empty()) return;
  const wxString& text = pageText_;
  // The main window's message line (the first pane of whatever layout the
  // status bar has) tells the page as well.
  FrameHost* main = FrameHost::Instance();
  if (main && main == GetParent() && !main->IsBeingDeleted() && main->StatusBar()) {
    CMFCStatusBarMoreClick* bar = main->StatusBar();
    const int pane = bar->PaneIdAt(0);
    if (!pane) return;
    if (!mainLineTaken_) {
      mainLinePane_ = pane;
      mainLineText_ = bar->GetPaneText(pane);
      mainLineTaken_ = true;
    }
    bar->SetPaneText(pane, text);
  }
}

void CPrintPreviewFrame::SetStatusText(const wxString& text, int number) {
  // The page shown, in the program's words, replaces the toolkit's own
  // page text.
  if (number == 0 && m_printPreview) {
    const auto* scope = dynamic_cast<CScopePrintPreview*>(m_printPreview);
    ShowPage(m_printPreview->GetCurrentPage(), scope ? scope->PagesShown() : 1);
    return;
  }
  wxPreviewFrame::SetStatusText(text, number);
}

bool OpenPrintPreview(CScopeView& view, wxPrintout* preview, wxPrintout* printing, const wxPrintData& data) {
  wxPrintData copy(data);
  auto* pp = new CScopePrintPreview(preview, printing, &copy);
  if (!pp->IsOk()) {
    delete pp;
    return false;
  }
  // The page count the preview opens with (Settings/PreviewPages; 0 and 1
  // both mean one page).
  if (AppServices* app = TheAppServices()) pp->SetTwoPages(app->Settings().previewPages >= 2);
  wxWindow* main = FrameHost::Instance() ? static_cast<wxWindow*>(FrameHost::Instance()) : wxGetTopLevelParent(&view);
  auto* frame = new CPrintPreviewFrame(pp, main, view);
  if (main) frame->SetSize(main->GetRect());
  frame->InitializeWithModality(wxPreviewFrame_AppModal);
  if (!frame->GetStatusBar()) frame->CreateStatusBar();
  frame->Show();
  pp->SetWholePageZoom(pp->GetZoom());
  frame->ShowPage(pp->GetCurrentPage(), pp->PagesShown());
  return true;
}

CPrintPreviewFrame* OpenPreviewFrame() { return g_openPreview; }
