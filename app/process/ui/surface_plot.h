#pragma once
// The Surface Plot command: a modal "3-D Setup" dialog that shows a private
// copy of the picture as a coloured relief drawn with OpenGL, turned with
// the mouse, with its height scale and offset, the background colour, the
// two end colours of the ramp and a Capture button that opens the plot as a
// new image. The view's picture never changes.
#include <wx/dialog.h>
#include <wx/glcanvas.h>

#include <memory>

#include "app/process/dialogs/surface_logic.h"

class CNumEdit;
class CNumSpinCtrl;
class CPddllGradient;
class CColorButton;

inline constexpr int IDC_SURFACE_PLOT = 1534;
inline constexpr int IDC_SURFACE_OFFSET = 1535;
inline constexpr int IDC_SURFACE_OFFSET_SPIN = 1536;
inline constexpr int IDC_SURFACE_SCALE = 1537;
inline constexpr int IDC_SURFACE_SCALE_SPIN = 1538;
inline constexpr int IDC_SURFACE_BACKGROUND = 1541;
inline constexpr int IDC_SURFACE_LOW = 1300;
inline constexpr int IDC_SURFACE_HIGH = 1306;
inline constexpr int IDC_SURFACE_STRIP = 1117;
inline constexpr int IDC_SURFACE_RESET = 1019;
inline constexpr int IDC_SURFACE_CAPTURE = 1543;

// Most vertices along a side of the drawn mesh: the plot is a few hundred
// pixels wide, so more would only cost time.
inline constexpr int kSurfaceMeshSide = 512;

class CSurface : public wxGLCanvas {
 public:
  CSurface(wxWindow* parent, SurfaceModel* model);
  ~CSurface() override;
  // The mesh again from the model (after a scale, offset or colour change).
  void Rebuild();
  // Draws the relief now; false when there is no GL context.
  bool Render();
  // The plot as drawn, read back from GL as a new 24-bit picture (malloc'd;
  // null without a context).
  PackedDib* CreateDib();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  // The GL context, made on the first paint once the window is on the
  // screen; a display that cannot make one leaves the plot saying so.
  bool MakeCurrent();
  SurfaceModel* model_;
  void* context_ = nullptr;  // GLXContext
  bool triedContext_ = false;
  // The mesh in GL buffers (positions, colours, indices), sent again only
  // after Rebuild.
  unsigned buffers_[3] = {0, 0, 0};
  bool meshSent_ = false;
  SurfaceMesh mesh_;
  bool dragging_ = false;
  wxPoint last_;
};

class CSurfaceDlg : public wxDialog {
 public:
  // Takes the picture (a private copy, malloc'd) and frees it once the
  // heights are built.
  CSurfaceDlg(wxWindow* parent, PackedDib* copy, void* (*openDib)(const void* image));
  SurfaceModel& Model() { return model_; }
  CSurface* Plot() const { return plot_; }
  // The controls' actions (the tests call them as the events do).
  void OnScaleEdit();
  void OnOffsetEdit();
  void OnReset();
  void OnColour(int id);
  void OnCapture();

 private:
  SurfaceModel model_;
  void* (*openDib_)(const void*);
  CSurface* plot_ = nullptr;
  CPddllGradient* strip_ = nullptr;
  CNumEdit *scaleEdit_ = nullptr, *offsetEdit_ = nullptr;
  CNumSpinCtrl *scaleSpin_ = nullptr, *offsetSpin_ = nullptr;
  CColorButton *background_ = nullptr, *low_ = nullptr, *high_ = nullptr;
};

// Runs the dialog on a copy of the picture; 1 when closed with OK.
int PdSurfacePlot(PackedDib** slot, wxWindow* parent, void* (*openDib)(const void* image));
