/*
 * Shows the brightness curves of a line drawn on a picture in one reusable window. The host's
 * sample callback supplies pixel samples for the source view; they go into the graph's model,
 * which also holds the zoom and drag state, and Draw renders that model for the screen as well as
 * for copy, capture and save. Toolbar commands and mouse events change the model first, then
 * repaint and refresh the buttons. The window is created on first request and hidden rather than
 * destroyed when closed, so its state lasts until DestroyLineProfileWindow.
 */
#include "app/process/ui/profile_window.h"

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/controls/picture_data.h"
#include "app/controls/save_file_dialog.h"
#include "app/process/ui/end_dialog.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/pixstore/pixstore.h"

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The single window, or null before the first PdLineProfile and after DestroyLineProfileWindow. It
// stays set while the window is hidden.
CProfileDlg* g_window = nullptr;

// Holds the function that asks for a file path, AskProfilePath unless SetProfilePathChooser has
// put another in its place. Returning a reference lets the setter assign through it.
ProfilePathChooser& Chooser() {
  static ProfilePathChooser chooser = &AskProfilePath;
  return chooser;
}

// Indexed by the channel number that Draw passes to Channel(). Black comes last and so lies on top
// where curves meet.
const wxColour kCurveColours[4] = {wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255), *wxBLACK};

// Measures the space round the plot in pixels, from the default GUI font and the window's scaling.
// Draw must use that same font, or the labels would not fit the room kept for them.
ProfileMetrics MetricsFor(wxWindow& w) {
  ProfileMetrics m;
  m.margin = w.FromDIP(2);
  m.arrow = w.FromDIP(5);
  m.labelGap = w.FromDIP(5);
  wxClientDC dc(&w);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  const wxSize digits = dc.GetTextExtent("255");
  // Room for the widest level label, "255", plus padding, but at least three average characters.
  // With "255" 21 pixels wide, an average character of 7 and no scaling, that is max(21 + 8, 3 * 7
  // + 2) = 29.
  m.yLabelWidth = std::max(digits.x + w.FromDIP(8), 3 * dc.GetCharWidth() + 2);
  m.xLabelHeight = dc.GetCharHeight() + 4;
  // 96 scaled by the window's factor is its resolution: 96 at 100 %, 144 at 150 %.
  m.dpiY = w.FromDIP(96);
  return m;
}

// A 24-bit packed picture of a bitmap.
PackedDib* DibOfBitmap(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk()) return nullptr;
  const int w = image.GetWidth(), h = image.GetHeight();
  PackedDib* d = CreateDib(w, h, 24);
  if (!d) return nullptr;
  const unsigned char* rgb = image.GetData();
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y) {
    // wxImage stores rows from the top, the DIB from the bottom: with h = 3, image row 0 goes to
    // DIB row 2. The stride comes from DibStride because DIB rows are padded to four bytes.
    uint8_t* row = DibBits(d) + uint64_t(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgb + (uint64_t(y) * w + x) * 3;
      // wxImage has red first, a 24-bit DIB blue first, so bytes 0 and 2 change places.
      row[x * 3] = p[2];
      row[x * 3 + 1] = p[1];
      row[x * 3 + 2] = p[0];
    }
  }
  return d;
}

// Asks which channels to export. The caller reads `columns` after OK; it is indexed by channel,
// not by position on screen.
class CChannelDlg : public wxDialog {
 public:
  explicit CChannelDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Select Color") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int ids[4] = {1059, 1066, 1172, 1064};
    const char* names[4] = {"Red", "Green", "Blue", "Brightness"};
    // Shown top to bottom as red, blue, green, brightness.
    const int order[4] = {0, 2, 1, 3};
    for (int k : order) {
      boxes[k] = new wxCheckBox(this, ids[k], names[k]);
      boxes[k]->SetValue(true);
      sizer->Add(boxes[k], 0, wxALL, FromDIP(6));
    }
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, FromDIP(8));
    SetSizerAndFit(sizer);
    lirrak_dialog(this, "IDD_CHANNEL");
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // The ticks are copied before the dialog ends, so the result does not depend on the
      // controls.
      for (int c = 0; c < 4; ++c) columns[c] = boxes[c]->GetValue();
      EndDialogWith(this, wxID_OK);
    }, wxID_OK);
  }
  wxCheckBox* boxes[4] = {};
  bool columns[4] = {true, true, true, true};
};

}  // namespace

// ------------------------------------------------------------------ graph

CProfileGraph::CProfileGraph(wxWindow* parent)
    : wxWindow(parent, IDC_PROFILE_GRAPH, wxDefaultPosition, parent->FromDIP(wxSize(480, 260))),
      model_(MetricsFor(*parent)) {
  // Leaves all painting to OnPaint, which wxAutoBufferedPaintDC requires; it also keeps the
  // background from being erased separately, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CProfileGraph::OnPaint, this);
  Bind(wxEVT_SIZE, &CProfileGraph::OnSize, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_MOUSEWHEEL}) Bind(t, &CProfileGraph::OnMouse, this);
  // When the system takes the capture away no button-up arrives, so the drag has to end here or
  // the graph would go on panning. wxWidgets also expects a window that captures the mouse to
  // handle this event.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    model_.EndDrag({0, 0});
    Refresh(false);
  });
  // Gives the model a size at once, so it can be used before the first size event.
  const wxSize size = GetClientSize();
  model_.SetClientSize(size.x, size.y);
}

void CProfileGraph::OnSize(wxSizeEvent& event) {
  const wxSize size = GetClientSize();
  model_.SetClientSize(size.x, size.y);
  Refresh(false);
  event.Skip();
}

// Paints everything from the model and changes nothing in it, so it can serve a paint DC and a
// memory DC alike. A plot area without width or height leaves just the background.
void CProfileGraph::Draw(wxDC& dc, const wxSize& size) {
  const ProfileGraphModel& m = model_;
  const ProfileMetrics& k = m.metrics();
  dc.SetBackground(wxBrush(background));
  dc.Clear();
  const RECT p = m.Plot();
  const int W = p.right - p.left, H = p.bottom - p.top;
  if (W <= 0 || H <= 0) return;
  // Axes with filled arrow heads.
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawLine(p.left, p.bottom, p.right + k.arrow, p.bottom);
  const wxPoint right[3] = {{p.right, p.bottom - k.arrow}, {p.right + k.arrow, p.bottom}, {p.right, p.bottom + k.arrow}};
  dc.DrawPolygon(3, right);
  dc.DrawLine(p.left, p.bottom, p.left, p.top - k.arrow);
  const wxPoint up[3] = {{p.left - k.arrow, p.top}, {p.left, p.top - k.arrow}, {p.left + k.arrow, p.top}};
  dc.DrawPolygon(3, up);
  if (m.xStep > 0 && m.yStep > 0) {
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(*wxBLACK);
    wxPen grid(wxColour(0x96, 0x96, 0x96), 1, wxPENSTYLE_DOT);
    const int64_t X = std::max(1, m.xEnd - m.xStart), Y = std::max(1, m.yEnd - m.yStart);
    // A line and label at every tenth step until one falls beyond the right edge; the loop ends
    // because xStep is above 0. The 64-bit product is formed before the division to keep
    // precision: with W = 500, X = 200 and xStep = 1, the first line is 10 * 500 / 200 = 25 pixels
    // in.
    for (int64_t k10 = 10;; k10 += 10) {
      const int64_t units = k10 * m.xStep;
      const int x = int(p.left + units * W / X);
      if (x > p.right) break;
      const wxString label = wxString::Format("%lld", static_cast<long long>(units));
      const wxSize t = dc.GetTextExtent(label);
      dc.DrawText(label, x - t.x / 2, p.bottom + k.labelGap);
      dc.SetPen(grid);
      dc.DrawLine(x, p.bottom, x, p.top);
    }
    for (int64_t k10 = 10;; k10 += 10) {
      const int64_t units = k10 * m.yStep;
      // Pixel rows grow downwards, so values are subtracted from the bottom edge and the loop
      // stops above the top.
      const int y = int(p.bottom - units * H / Y);
      if (y < p.top) break;
      const wxString label = wxString::Format("%lld", static_cast<long long>(units));
      const wxSize t = dc.GetTextExtent(label);
      dc.DrawText(label, p.left - k.labelGap - t.x, y - t.y / 2);
      dc.SetPen(grid);
      dc.DrawLine(p.left, y, p.right, y);
    }
  }
  if (m.Count() <= 0 || m.xStart < 0 || m.xStart >= m.xEnd || m.yStart >= m.yEnd) return;
  // Keeps zoomed curves off the labels. The extra pixel each way lets points lying exactly on the
  // right or bottom edge show.
  wxDCClipper clip(dc, wxRect(p.left, p.top, W + 1, H + 1));
  for (int c = 0; c < 4; ++c) {
    dc.SetPen(wxPen(kCurveColours[c]));
    const std::vector<uint8_t>& v = m.Channel(c);
    std::vector<wxPoint> points;
    for (int64_t i = m.xStart; i < m.xEnd && i < m.Count(); ++i) {
      points.emplace_back(m.XOf(i), m.YOf(v[size_t(i)]));
      // The first point past the edge is kept before stopping, so the last segment runs up to the
      // border and is cut by the clip instead of ending short.
      if (points.back().x > p.right) break;
    }
    // A line needs two points; a single visible sample draws nothing.
    if (points.size() >= 2) dc.DrawLines(int(points.size()), points.data());
  }
  (void)size;
}

void CProfileGraph::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Draw(dc, GetClientSize());
}

// Renders the graph at its present window size into a new 24-bit picture, or returns null. The
// caller frees it with std::free or passes ownership on.
PackedDib* CProfileGraph::CreateDib() {
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return nullptr;
  wxBitmap bitmap(size.x, size.y, 24);
  {
    // The inner scope destroys the memory DC first, which releases the bitmap before its pixels
    // are read.
    wxMemoryDC dc(bitmap);
    if (!dc.IsOk()) return nullptr;
    Draw(dc, size);
  }
  return DibOfBitmap(bitmap);
}

void CProfileGraph::OnMouse(wxMouseEvent& event) {
  const POINT at{event.GetX(), event.GetY()};
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    model_.Wheel(event.GetWheelRotation());
    Refresh(false);
  } else if (event.LeftDown()) {
    SetFocus();
    // The capture is taken only when the model accepts the drag; it keeps moves and the button-up
    // coming when the mouse leaves the graph.
    if (model_.BeginDrag(at) && !HasCapture()) CaptureMouse();
  } else if (event.LeftUp()) {
    if (HasCapture()) ReleaseMouse();
    model_.EndDrag(at);
    Refresh(false);
  } else if (event.Dragging() && model_.Dragging()) {
    model_.DragTo(at);
    Refresh(false);
  }
  if (event.GetEventType() != wxEVT_MOUSEWHEEL) ShowCursorAt(at);
  // Plain moves outside a drag skip the button update. The cast yields null under any other
  // parent, so the graph also works without the dialog.
  if (event.GetEventType() != wxEVT_MOTION || model_.Dragging())
    if (auto* dlg = dynamic_cast<CProfileDlg*>(GetParent())) dlg->UpdateButtons();
}

void CProfileGraph::ShowCursorAt(POINT at) {
  const ProfileGraphModel::Cursor kind = model_.CursorAt(at);
  // Moves arrive in quick succession, so the cursor is set only when its kind changes.
  if (kind == shownCursor_) return;
  shownCursor_ = kind;
  // A closed hand has no stock cursor here: the move cross stands for
  // "panning", the hand for "can pan".
  switch (kind) {
    case ProfileGraphModel::Cursor::kArrow: SetCursor(wxCursor(wxCURSOR_ARROW)); break;
    case ProfileGraphModel::Cursor::kDrag: SetCursor(wxCursor(wxCURSOR_SIZING)); break;
    case ProfileGraphModel::Cursor::kHover: SetCursor(wxCursor(wxCURSOR_HAND)); break;
  }
}

// ------------------------------------------------------------------ window

CProfileDlg::CProfileDlg(wxWindow* parent, const ProfileHost& host)
    : wxDialog(parent, wxID_ANY, "Line Profile", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      host_(host) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  toolbar_ = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
  const wxSize icon = FromDIP(wxSize(16, 16));
  auto art = [&](const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_TOOLBAR, icon); };
  toolbar_->AddTool(ID_PROFILE_BESTFIT, "Best fit", art(wxART_FULL_SCREEN), Tr("ids_pddll_bestfit"));
  toolbar_->AddSeparator();
  toolbar_->AddTool(ID_PROFILE_ZOOMIN_X, "X+", art(wxART_PLUS), "X " + Tr("ids_zoomin"));
  toolbar_->AddTool(ID_PROFILE_ZOOMOUT_X, "X-", art(wxART_MINUS), "X " + Tr("ids_zoomout"));
  toolbar_->AddTool(ID_PROFILE_ZOOMIN_Y, "Y+", art(wxART_GO_UP), "Y " + Tr("ids_zoomin"));
  toolbar_->AddTool(ID_PROFILE_ZOOMOUT_Y, "Y-", art(wxART_GO_DOWN), "Y " + Tr("ids_zoomout"));
  toolbar_->AddSeparator();
  toolbar_->AddTool(ID_PROFILE_COPY, "Copy", art(wxART_COPY), Tr("ids_ur_toolbar_copy"));
  toolbar_->AddTool(ID_PROFILE_CAPTURE, "Capture", art(wxART_NEW), Tr("ids_capture"));
  toolbar_->AddTool(ID_PROFILE_SAVEAS, "Save", art(wxART_FILE_SAVE_AS), Tr("ids_toolbar_lp_saveas"));
  toolbar_->AddTool(ID_PROFILE_EXPORT, "Export", art(wxART_REPORT_VIEW), Tr("ids_export"));
  toolbar_->AddSeparator();
  toolbar_->AddTool(ID_PROFILE_BACKGROUND, "Background", art(wxART_TIP), Tr("ids_toolbar_lp_background"));
  toolbar_->Realize();
  sizer->Add(toolbar_, 0, wxEXPAND);
  graph_ = new CProfileGraph(this);
  sizer->Add(graph_, 1, wxEXPAND);
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_LINEPROFILE");
  // One handler serves all the tools; RunCommand sorts them by id.
  Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
  // Closing only hides: the curves and the zoom stay for the next showing.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that cannot be vetoed, as when the program is ending, must be let through, so only
    // the others are turned into hiding.
    if (e.CanVeto()) {
      e.Veto();
      Hide();
    } else {
      e.Skip();
    }
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); }, wxID_CANCEL);
  // The window has no Cancel button for the dialog's own Escape handling to
  // press: Escape hides it here, as the close box does.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && !e.HasModifiers()) {
      Hide();
      return;
    }
    e.Skip();
  });
  Resample();
  UpdateButtons();
  Centre();
}

// Fetches the samples again from the source view. Without a source or a sample callback the
// present curves stay; when the callback fails they are cleared, so that no outdated line remains
// on show.
void CProfileDlg::Resample() {
  if (!source_ || !host_.sample) return;
  std::vector<uint32_t> samples;
  if (!host_.sample(source_, &samples)) {
    graph_->Model().SetSamples({});
    graph_->Refresh(false);
    UpdateButtons();
    return;
  }
  graph_->Model().SetSamples(samples);
  graph_->Refresh(false);
  UpdateButtons();
}

void CProfileDlg::UpdateButtons() {
  const ProfileGraphModel& m = graph_->Model();
  toolbar_->EnableTool(ID_PROFILE_ZOOMIN_X, m.CanZoomIn(true));
  toolbar_->EnableTool(ID_PROFILE_ZOOMOUT_X, m.CanZoomOut(true));
  toolbar_->EnableTool(ID_PROFILE_ZOOMIN_Y, m.CanZoomIn(false));
  toolbar_->EnableTool(ID_PROFILE_ZOOMOUT_Y, m.CanZoomOut(false));
  toolbar_->EnableTool(ID_PROFILE_BESTFIT, m.HasData());
  toolbar_->EnableTool(ID_PROFILE_EXPORT, m.HasData());
  // An empty graph has nothing worth a file.
  toolbar_->EnableTool(ID_PROFILE_SAVEAS, m.HasData());
}

void CProfileDlg::ForgetSourceView() {
  // The view goes: its curves with it, so nothing shown or saved afterwards
  // claims to be a picture that no longer exists.
  source_ = nullptr;
  graph_->Model().SetSamples({});
  graph_->Refresh(false);
  UpdateButtons();
}

// Runs one toolbar command. Known ids fall through to the common repaint and button update at the
// end, even when a dialog inside was cancelled; an unknown id returns before that.
void CProfileDlg::RunCommand(int id) {
  ProfileGraphModel& m = graph_->Model();
  switch (id) {
    case ID_PROFILE_ZOOMIN_X: m.ZoomIn(true); break;
    case ID_PROFILE_ZOOMOUT_X: m.ZoomOut(true); break;
    case ID_PROFILE_ZOOMIN_Y: m.ZoomIn(false); break;
    case ID_PROFILE_ZOOMOUT_Y: m.ZoomOut(false); break;
    case ID_PROFILE_BESTFIT: m.BestFit(); break;
    case ID_PROFILE_BACKGROUND: {
      wxColourData data;
      data.SetColour(graph_->background);
      wxColourDialog dialog(this, &data);
      if (dialog.ShowModal() == wxID_OK) graph_->background = dialog.GetColourData().GetColour();
      break;
    }
    case ID_PROFILE_COPY: {
      // The graph as it is now; its BMP and PNG are written when a program
      // asks for them.
      std::unique_ptr<PictureDataObject> picture = PictureDataObject::Adopt(graph_->CreateDib());
      if (picture && wxTheClipboard->Open()) {
        // The clipboard takes ownership of the data object, hence release(). If the clipboard does
        // not open, the unique_ptr still frees it.
        wxTheClipboard->SetData(picture.release());
        wxTheClipboard->Close();
      }
      break;
    }
    case ID_PROFILE_CAPTURE:
      if (host_.openDib) {
        PackedDib* picture = graph_->CreateDib();
        // The picture is freed right after this call, so openDib must copy what it wants to keep.
        if (picture) host_.openDib(picture);
        std::free(picture);
      }
      break;
    case ID_PROFILE_SAVEAS:
      if (m.HasData()) SaveAs();
      break;
    case ID_PROFILE_EXPORT: Export(); break;
    default: return;
  }
  graph_->Refresh(false);
  UpdateButtons();
}

// The path is asked for first, so a cancelled dialog costs no rendering and the picture shows the
// graph as it is after the choice. The name goes to Pixstore_Save along with zeroed options.
void CProfileDlg::SaveAs() {
  wxString path;
  if (!Chooser()(this, "PNG Files (*.png)|*.png|Bitmap Files(*.bmp)|*.bmp|All Files (*.*)|*.*", ".png", &path))
    return;
  PackedDib* picture = graph_->CreateDib();
  if (!picture) return;
  ImageOptions options;
  std::memset(&options, 0, sizeof options);
  Pixstore_Save(path.utf8_string().c_str(), picture, &options);
  std::free(picture);
}

void CProfileDlg::Export() {
  // A copy, so the exported text comes from the samples present when the command began, whatever
  // happens to the model while the two dialogs are open.
  const std::vector<uint32_t> samples = graph_->Model().Samples();
  if (samples.empty()) return;
  CChannelDlg channels(this);
  if (channels.ShowModal() != wxID_OK) return;
  wxString path;
  if (!Chooser()(this, "Text File (*.txt)|*.txt", ".txt", &path)) return;
  const std::string text = ProfileExportText(samples, channels.columns);
  // Written whole to a temporary file and renamed over the target.
  paths::AtomicWriteFile(std::filesystem::path(path.utf8_string()), text.data(), text.size());
}

// Shows the window, creating it on the first call. The host is used only by the call that creates
// it; later calls just bring the existing window forward.
CProfileDlg* PdLineProfile(const ProfileHost& host) {
  if (!g_window) g_window = new CProfileDlg(nullptr, host);
  g_window->Show();
  g_window->Raise();
  return g_window;
}

// Does nothing unless the view is the one the curves come from and the window is visible. The view
// pointer is only compared here, never followed.
void PdUpdateLineProfile(void* view) {
  if (g_window && view && g_window->SourceView() == view && g_window->IsShown()) g_window->Resample();
}

bool AskProfilePath(wxWindow* parent, const wxString& filter, const wxString& extension, wxString* path) {
  SaveFileRequest request;
  request.wildcard = filter;
  request.extension = extension.utf8_string();
  // Extensions the user may type and keep. For ".png" the list becomes ".png" and ".bmp"; for
  // ".txt" it stays ".txt" alone.
  request.keptExtensions = {request.extension};
  // The picture is written as a bitmap when the name says so.
  if (extension == ".png") request.keptExtensions.push_back(".bmp");
  const std::string chosen = AskSaveFile(parent, request);
  *path = wxString::FromUTF8(chosen);
  // An empty answer means no file was chosen; the path is then set to empty and the result is
  // false.
  return !chosen.empty();
}

// An empty chooser brings back AskProfilePath, so the stored function can always be called.
void SetProfilePathChooser(ProfilePathChooser chooser) { Chooser() = chooser ? std::move(chooser) : &AskProfilePath; }

CProfileDlg* LineProfileWindow() { return g_window; }

// Clearing the pointer lets a later PdLineProfile build a new window and makes a second call here
// harmless. Destroy() is used instead of delete because wxWidgets puts off deleting a top-level
// window until its pending events are handled.
void DestroyLineProfileWindow() {
  if (!g_window) return;
  g_window->Destroy();
  g_window = nullptr;
}
