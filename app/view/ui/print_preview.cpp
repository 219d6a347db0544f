#include "app/view/ui/print_preview.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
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

std::string PreviewPageText(int page) {
  std::string form = lirrak_string("ids_page_desc");
  const size_t br = form.find('\n');
  if (br != std::string::npos) form.resize(br);
  // The translated text is a template, never a format: its first number
  // code takes the page, any other code is shown as it stands.
  std::string out;
  bool filled = false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (!filled && form[i] == '%' && i + 1 < form.size() && (form[i + 1] == 'u' || form[i + 1] == 'd')) {
      out += std::to_string(page);
      filled = true;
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

// ---------------------------------------------------------------- preview

CScopePrintPreview::CScopePrintPreview(wxPrintout* preview, wxPrintout* printing, wxPrintData* data)
    : wxPostScriptPrintPreview(preview, printing, data) {}

bool CScopePrintPreview::SetCurrentPage(int page) {
  const bool ok = wxPostScriptPrintPreview::SetCurrentPage(page);
  if (frame_) frame_->ShowPage(GetCurrentPage());
  return ok;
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
  const ButtonText buttons[] = {{ID_PREVIEW_PRINT, "ids_pp_print"},     {ID_PREVIEW_NEXT, "ids_pp_next"},
                                {ID_PREVIEW_PREV, "ids_pp_prev"},       {ID_PREVIEW_ZOOM_IN, "ids_zoomin"},
                                {ID_PREVIEW_ZOOM_OUT, "ids_zoomout"}, {ID_PREVIEW_CLOSE, "ids_close"}};
  for (const ButtonText& b : buttons) {
    std::string tip, label;
    SplitButtonText(lirrak_string(b.key), &tip, &label);
    auto* button = new wxButton(this, CommandToWxId(b.id), Utf8(label));
    button->SetToolTip(Utf8(tip));
    sizer->Add(button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    if (b.id == ID_PREVIEW_CLOSE) m_closeButton = button;
  }
  // The zoom choice the canvas's keys and wheel step through as well.
  wxArrayString zooms;
  for (int z : kPreviewZooms) zooms.Add(wxString::Format("%d%%", z));
  m_zoomControl = new wxChoice(this, wxID_PREVIEW_ZOOM, wxDefaultPosition, wxDefaultSize, zooms);
  sizer->Insert(5, m_zoomControl, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  if (m_printPreview) SetZoomControl(m_printPreview->GetZoom());
  SetSizer(sizer);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPrint(); }, CommandToWxId(ID_PREVIEW_PRINT));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNext(); }, CommandToWxId(ID_PREVIEW_NEXT));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPrevious(); }, CommandToWxId(ID_PREVIEW_PREV));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomIn(); }, CommandToWxId(ID_PREVIEW_ZOOM_IN));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomOut(); }, CommandToWxId(ID_PREVIEW_ZOOM_OUT));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { GetParent()->Close(); }, CommandToWxId(ID_PREVIEW_CLOSE));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    e.Enable(m_printPreview && m_printPreview->GetCurrentPage() < m_printPreview->GetMaxPage());
  }, CommandToWxId(ID_PREVIEW_NEXT));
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
}

void CPrintPreviewFrame::OnViewDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() == view_.get()) Destroy();
}

CPrintPreviewFrame::~CPrintPreviewFrame() {
  if (g_openPreview == this) g_openPreview = nullptr;
  if (auto* p = dynamic_cast<CScopePrintPreview*>(m_printPreview)) p->SetFrameToTell(nullptr);
}

void CPrintPreviewFrame::CreateControlBar() {
  m_controlBar = new CPreviewView2(m_printPreview, this);
  m_controlBar->CreateButtons();
}

void CPrintPreviewFrame::ShowPage(int page) {
  if (GetStatusBar()) wxPreviewFrame::SetStatusText(Utf8(PreviewPageText(page)));
}

void CPrintPreviewFrame::SetStatusText(const wxString& text, int number) {
  // The page shown, in the program's words, replaces the toolkit's own
  // page text.
  if (number == 0 && m_printPreview) {
    wxPreviewFrame::SetStatusText(Utf8(PreviewPageText(m_printPreview->GetCurrentPage())), 0);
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
  wxWindow* main = CMainFrame::Instance() ? static_cast<wxWindow*>(CMainFrame::Instance()) : wxGetTopLevelParent(&view);
  auto* frame = new CPrintPreviewFrame(pp, main, view);
  if (main) frame->SetSize(main->GetRect());
  frame->InitializeWithModality(wxPreviewFrame_AppModal);
  if (!frame->GetStatusBar()) frame->CreateStatusBar();
  frame->Show();
  frame->ShowPage(pp->GetCurrentPage());
  return true;
}

CPrintPreviewFrame* OpenPreviewFrame() { return g_openPreview; }
