// The buffer functions are GL 1.5; Mesa's library has them all.
#define GL_GLEXT_PROTOTYPES 1
#include "app/process/ui/surface_plot.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/process/engine/dib_basic.h"
#include "app/process/ui/dib_screen.h"
#include "app/process/ui/end_dialog.h"
#include "app/process/ui/num_edit.h"
#include "app/process/ui/pseudo_color_dialog.h"
#include "app/controls/colour_controls.h"
#include "platform/lirrak/lirrak.h"

// Last: Xlib's macros must not meet the toolkit's headers.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

// A colour button of the dialog: Automatic gives black, the button text
// colour of the classic dialogs.
CColorButton* NewColourButton(wxWindow* parent, int id, COLORREF colour) {
  auto* b = new CColorButton(parent, id, RGB(0, 0, 0));
  b->SetColor(colour);
  return b;
}

// Copies the 24-bit relief into the 24-bit picture with its top-left corner
// at (x, y) counted from the picture's top; what falls outside is left out.
void PasteRelief(PackedDib* picture, const PackedDib* relief, int x, int y) {
  // Only two 24-bit, bottom-up pictures (positive heights) are handled; anything else leaves the
  // picture as it was.
  if (picture->biBitCount != 24 || relief->biBitCount != 24 || picture->biHeight < 0 || relief->biHeight < 0) return;
  const int pw = picture->biWidth, ph = picture->biHeight;
  const int rw = relief->biWidth, rh = relief->biHeight;
  // The relief columns that land inside the picture. With x = -10, a relief 100 wide and a picture
  // 50 wide, they run from 10 up to but not including 60 and fill picture columns 0 to 49.
  const int left = std::max(0, -x), right = std::min(rw, pw - x);
  if (right <= left) return;
  const uint64_t pStride = DibStride(pw, 24), rStride = DibStride(rw, 24);
  // Starts at the first relief row that is not above the picture and stops at whichever bottom
  // edge comes first.
  for (int row = std::max(0, -y); row < rh && y + row < ph; ++row) {
    // Both are stored bottom-up.
    const uint8_t* from = DibBits(relief) + uint64_t(rh - 1 - row) * rStride + uint64_t(left) * 3;
    // Rows counted from the top are turned round for storage: in a picture 100 high, top row 0 is
    // stored row 99.
    uint8_t* to = DibBits(picture) + uint64_t(ph - 1 - (y + row)) * pStride + uint64_t(x + left) * 3;
    std::memcpy(to, from, size_t(right - left) * 3);
  }
}

// X errors while the context is made; GDK's own handler would end the
// program on them.
int g_xError = 0;
// Only records the error code for MakeCurrent to look at; Xlib ignores the return value.
int NoteXError(Display*, XErrorEvent* e) {
  g_xError = e->error_code;
  return 0;
}

wxGLAttributes PlotAttributes() {
  wxGLAttributes a;
  a.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  return a;
}

}  // namespace

// The model is kept by pointer and must outlive the canvas. The mesh is built here without GL; the
// context waits for the first MakeCurrent with the window on screen.
CSurface::CSurface(wxWindow* parent, SurfaceModel* model)
    : wxGLCanvas(parent, PlotAttributes(), IDC_SURFACE_PLOT, wxDefaultPosition, parent->FromDIP(wxSize(480, 300))),
      model_(model) {
  // The fixed-function drawing needs a compatibility context; without one
  // the plot stays empty.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CSurface::OnPaint, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION}) Bind(t, &CSurface::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
  Rebuild();
}

// The buffers belong to the context and can be deleted only while it is current. If the window is
// no longer shown, MakeCurrent fails and they go with the context, which shares its objects with
// no other. The context is released before it is destroyed.
CSurface::~CSurface() {
  if (!context_) return;
  Display* dpy = wxGetX11Display();
  if (buffers_[0] && MakeCurrent()) glDeleteBuffers(3, buffers_);
  if (glXGetCurrentContext() == static_cast<GLXContext>(context_)) glXMakeCurrent(dpy, 0, nullptr);
  glXDestroyContext(dpy, static_cast<GLXContext>(context_));
}

bool CSurface::MakeCurrent() {
  // Returning before the attempt is marked means that a call made too early does not use up the
  // single try at a context.
  if (!IsShownOnScreen()) return false;
  Display* dpy = wxGetX11Display();
  const Window window = Window(GetXWindow());
  if (!dpy || !window) return false;
  if (!context_ && !triedContext_) {
    // A context of the old kind is a compatibility context, which the
    // fixed-function drawing needs. Tried once, with X errors caught.
    triedContext_ = true;
    auto* vi = static_cast<XVisualInfo*>(GetXVisualInfo());
    if (!vi) return false;
    // X errors arrive late. This first sync delivers older ones to the previous handler, and the
    // one after the creation makes sure its own errors reach NoteXError before the handler is put
    // back.
    XSync(dpy, False);
    g_xError = 0;
    XErrorHandler old = XSetErrorHandler(&NoteXError);
    GLXContext context = glXCreateContext(dpy, vi, nullptr, True);
    XSync(dpy, False);
    XSetErrorHandler(old);
    // A context handle can come back although the server refused the request, so the recorded
    // error decides whether it is kept.
    if (context && g_xError != 0) {
      glXDestroyContext(dpy, context);
      context = nullptr;
    }
    context_ = context;
  }
  return context_ && glXMakeCurrent(dpy, window, static_cast<GLXContext>(context_));
}

// Works on the program's side only and needs no current context; the cleared flag makes the next
// Render upload the new mesh. Callers still have to ask for a repaint.
void CSurface::Rebuild() {
  mesh_ = BuildSurfaceMesh(*model_, kSurfaceMeshSide);
  meshSent_ = false;
}

// Draws the scene into the back buffer and leaves the swap to the caller, because CreateDib must
// read the pixels before they are swapped away. False means that no context could be made current
// and nothing was drawn.
bool CSurface::Render() {
  if (!MakeCurrent()) return false;
  // GL counts physical pixels: a 480 by 300 client area at a content scale of 2 needs a 960 by 600
  // viewport.
  const wxSize size = GetClientSize() * GetContentScaleFactor();
  glViewport(0, 0, size.x, size.y);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A parallel projection, so the later shift along z does not change the size on screen. The
  // depth range of 11 either way leaves room for that shift, which the dialog limits to 0 to 10.
  glOrtho(-1, 1, -1, 1, -11, 11);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const COLORREF bg = model_->background;
  // Red sits in the low byte: 0x4080FF becomes about 1.0, 0.5 and 0.25.
  glClearColor((bg & 0xFF) / 255.0f, ((bg >> 8) & 0xFF) / 255.0f, ((bg >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Without the depth test, later triangles cover earlier ones, so the order of the mesh indices
  // decides what is in front.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glPushMatrix();
  // GL applies these to a vertex in reverse order: the turn about y, then the one about x, then
  // the shift along z.
  glTranslated(0, 0, model_->scale);
  glRotated(model_->angleX, 1, 0, 0);
  glRotated(model_->angleY, 0, 1, 0);
  if (!mesh_.indices.empty()) {
    // The mesh lives in GL's buffers; a paint only draws them.
    if (!buffers_[0]) glGenBuffers(3, buffers_);
    // Uploads happen only after a Rebuild, so turning the surface sends no vertex data again.
    if (!meshSent_) {
      glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh_.positions.size() * sizeof(float)), mesh_.positions.data(),
                   GL_STATIC_DRAW);
      glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh_.colours.size() * sizeof(float)), mesh_.colours.data(),
                   GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[2]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh_.indices.size() * sizeof(uint32_t)), mesh_.indices.data(),
                   GL_STATIC_DRAW);
      meshSent_ = true;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // A pointer call takes whichever array buffer is bound at that moment, so each bind must come
    // right before its own pointer call. The null pointers mean offset 0 in that buffer, not an
    // address.
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
    glColorPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[2]);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh_.indices.size()), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  glPopMatrix();
  glFinish();
  return true;
}

void CSurface::OnPaint(wxPaintEvent&) {
  // A paint handler must create a paint DC even when GL does the drawing, or the window would not
  // count as repainted.
  wxPaintDC dc(this);
  if (Render()) {
    SwapBuffers();
    return;
  }
  // Without GL the plot says so instead of staying blank.
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.DrawText(wxString::FromUTF8(lirrak_string("ids_pddll_noopengl")), FromDIP(8), FromDIP(8));
}

// Renders a fresh frame and reads it from the back buffer, whose contents are undefined after a
// swap. The caller owns the result and releases it with std::free; null means there was no GL, no
// area or no memory.
PackedDib* CSurface::CreateDib() {
  if (!Render()) return nullptr;
  const wxSize size = GetClientSize() * GetContentScaleFactor();
  if (size.x <= 0 || size.y <= 0) return nullptr;
  PackedDib* d = ::CreateDib(size.x, size.y, 24);
  if (!d) return nullptr;
  // GL's rows run bottom-up and 4-byte aligned, as a picture's do.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL_BGR matches the byte order of a 24-bit DIB, so the rows need no conversion.
  glReadPixels(0, 0, size.x, size.y, GL_BGR, GL_UNSIGNED_BYTE, DibBits(d));
  SwapBuffers();
  return d;
}

void CSurface::OnMouse(wxMouseEvent& event) {
  if (event.LeftDown()) {
    dragging_ = true;
    last_ = event.GetPosition();
    if (!HasCapture()) CaptureMouse();
  } else if (event.LeftUp()) {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
  } else if (event.Dragging() && dragging_) {
    const wxPoint p = event.GetPosition();
    TurnSurface(model_, last_.x, last_.y, p.x, p.y);
    // Moves the reference point along, so each event turns the surface only by the latest step.
    last_ = p;
    Refresh(false);
  }
}

// Takes ownership of the copy and frees it as soon as the model is built, so the caller must not
// touch it afterwards. The model is filled before the canvas is made, since the canvas builds its
// mesh from it at once.
CSurfaceDlg::CSurfaceDlg(wxWindow* parent, PackedDib* copy, void* (*openDib)(const void*))
    : wxDialog(parent, wxID_ANY, "3-D Setup"), openDib_(openDib) {
  {
    wxBusyCursor wait;
    BuildSurface(copy, &model_);
    std::free(copy);
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  plot_ = new CSurface(this, &model_);
  sizer->Add(plot_, 1, wxEXPAND | wxALL, FromDIP(6));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* position = new wxStaticBoxSizer(wxHORIZONTAL, this, "Position Solid");
  auto number = [&](int id, int spinId, float lo, float hi, float value, CNumEdit** edit, CNumSpinCtrl** spin) {
    *edit = new CNumEdit(position->GetStaticBox(), id);
    *spin = new CNumSpinCtrl(position->GetStaticBox(), spinId);
    (*spin)->SetBuddy(*edit);
    (*spin)->SetRange(lo, hi);
    (*spin)->SetDelta(0.1f);
    (*spin)->SetPos(value);
    position->Add(*edit, 0, wxALIGN_CENTER_VERTICAL);
    position->Add(*spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  };
  number(IDC_SURFACE_OFFSET, IDC_SURFACE_OFFSET_SPIN, -5.0f, 5.0f, model_.offset, &offsetEdit_, &offsetSpin_);
  number(IDC_SURFACE_SCALE, IDC_SURFACE_SCALE_SPIN, 0.0f, 10.0f, model_.scale, &scaleEdit_, &scaleSpin_);
  row->Add(position, 0, wxALL, FromDIP(4));
  auto* background = new wxStaticBoxSizer(wxHORIZONTAL, this, "Image Background Color");
  background_ = NewColourButton(background->GetStaticBox(), IDC_SURFACE_BACKGROUND, model_.background);
  background->Add(background_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  background->Add(new wxButton(background->GetStaticBox(), IDC_SURFACE_RESET, "Reset"), 0, wxALIGN_CENTER_VERTICAL);
  row->Add(background, 0, wxALL, FromDIP(4));
  sizer->Add(row, 0, wxEXPAND);
  auto* table = new wxStaticBoxSizer(wxHORIZONTAL, this, "Color Table");
  low_ = NewColourButton(table->GetStaticBox(), IDC_SURFACE_LOW, model_.low);
  strip_ = new CPddllGradient(table->GetStaticBox());
  strip_->SetId(IDC_SURFACE_STRIP);
  strip_->start = model_.low;
  strip_->end = model_.high;
  high_ = NewColourButton(table->GetStaticBox(), IDC_SURFACE_HIGH, model_.high);
  table->Add(low_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  table->Add(strip_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  table->Add(high_, 0, wxALIGN_CENTER_VERTICAL);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(table, 0, wxALL, FromDIP(4));
  bottom->AddStretchSpacer();
  bottom->Add(new wxButton(this, IDC_SURFACE_CAPTURE, "Capture"), 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(4));
  sizer->Add(bottom, 0, wxEXPAND);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(6));
  // A group's frame is at least as wide as its caption, however little it
  // holds.
  for (wxStaticBoxSizer* group : {position, background, table}) {
    wxStaticBox* box = group->GetStaticBox();
    group->SetMinSize(box->GetTextExtent(box->GetLabelText()).x + FromDIP(24), -1);
  }
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_SURFACEDLG");

  // Bound after the number fields were given their first values, so filling them did not run these
  // handlers.
  offsetEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnOffsetEdit(); });
  scaleEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnScaleEdit(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, IDC_SURFACE_RESET);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCapture(); }, IDC_SURFACE_CAPTURE);
  for (int id : {IDC_SURFACE_BACKGROUND, IDC_SURFACE_LOW, IDC_SURFACE_HIGH})
    Bind(wxEVT_COLOURPICKER_CHANGED, [this, id](wxColourPickerEvent&) { OnColour(id); }, id);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(this, wxID_OK); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(this, wxID_CANCEL); }, wxID_CANCEL);
  CentreOnParent();
}

// Text that does not parse, such as a half-typed number, leaves the plot alone. A value out of
// range is limited in the model only: 7 is plotted as 5 while the edit keeps its text.
void CSurfaceDlg::OnOffsetEdit() {
  float v = 0;
  if (!ParseNumber(offsetEdit_->GetValue().utf8_string(), &v)) return;
  model_.offset = std::clamp(v, -5.0f, 5.0f);
  plot_->Rebuild();
  plot_->Refresh(false);
}

void CSurfaceDlg::OnScaleEdit() {
  float v = 0;
  if (!ParseNumber(scaleEdit_->GetValue().utf8_string(), &v)) return;
  // Goes through SetSurfaceScale instead of a plain assignment because the offset can change with
  // the scale.
  SetSurfaceScale(&model_, std::clamp(v, 0.0f, 10.0f));
  // The offset edit shows the offset the plot uses.
  offsetEdit_->SetNumber(model_.offset);
  plot_->Rebuild();
  plot_->Refresh(false);
}

// Restores the scale and offset but keeps the angles and colours. Both are assigned directly, so
// the offset does not depend on the scale here.
void CSurfaceDlg::OnReset() {
  model_.scale = 1.0f;
  model_.offset = -0.5f;
  scaleSpin_->SetPos(1.0f);
  offsetSpin_->SetPos(-0.5f);
  plot_->Rebuild();
  plot_->Refresh(false);
}

void CSurfaceDlg::OnColour(int id) {
  // The background is just the clear colour, so a repaint is enough. The end colours are part of
  // the mesh, so the ramp in the model is rebuilt first and then the mesh from it.
  if (id == IDC_SURFACE_BACKGROUND) {
    model_.background = background_->GetShownColor();
  } else {
    model_.low = low_->GetShownColor();
    model_.high = high_->GetShownColor();
    strip_->start = model_.low;
    strip_->end = model_.high;
    strip_->Refresh(false);
    BuildSurfaceRamp(&model_);
    plot_->Rebuild();
  }
  plot_->Refresh(false);
}

void CSurfaceDlg::OnCapture() {
  if (!openDib_) return;
  // The whole dialog as it stands on the screen, with the relief read back
  // from GL at the plot's place: a copy of the screen need not hold what GL
  // drew there.
  Update();
  PackedDib* picture = CaptureWindowToDib(this);
  if (!picture) return;
  // If the plot cannot be read back, the plain screen capture is still opened.
  if (PackedDib* relief = plot_->CreateDib()) {
    // The capture starts at the client area's corner, cut to the screen.
    const wxPoint corner = ClientToScreen(wxPoint(0, 0));
    // With the client corner at (-20, 50) and the plot at (-10, 60) on the screen, the capture
    // starts at (0, 50) and the relief goes to (-10, 10); PasteRelief then drops its first 10
    // columns.
    const wxPoint at = plot_->ClientToScreen(wxPoint(0, 0)) - wxPoint(std::max(0, corner.x), std::max(0, corner.y));
    PasteRelief(picture, relief, at.x, at.y);
    std::free(relief);
  }
  openDib_(picture);
  // Freed right after the call, so openDib must make its own copy of the picture.
  std::free(picture);
}

// Works on a copy and leaves the picture in the slot as it is, whatever the answer. The result is
// 1 for OK and 0 for Cancel, an empty slot or a failed allocation.
int PdSurfacePlot(PackedDib** slot, wxWindow* parent, void* (*openDib)(const void*)) {
  if (!slot || !*slot) return 0;
  const uint64_t size = DibBlockSize(*slot);
  auto* copy = static_cast<PackedDib*>(std::malloc(size));
  if (!copy) return 0;
  std::memcpy(copy, *slot, size);
  CSurfaceDlg dialog(parent, copy, openDib);
  return dialog.ShowModal() == wxID_OK ? 1 : 0;
}
