#pragma once
// CScopeRuler: one of the two rulers of a document window, along its top
// (orientation 0) or left edge (orientation 1). It shows the image's pixels
// or calibrated lengths at the view's zoom, follows the mouse with a cursor
// line, and in manual grid mode carries the markers of the grid lines, which
// are dragged from here into the view. UI thread only.
#include <wx/window.h>

#include <cstdint>

#include "app/view/engine/ruler_scale.h"

class CScopeFrame;
class wxMenu;
class CScopeView;

inline constexpr unsigned WM_RULER_IMAGE_ORIGIN = 1224;     // same numbers as the view's messages
inline constexpr unsigned WM_RULER_CURSOR_POSITION = 1225;

// Child ids of the rulers in their frame.
inline constexpr int kTopRulerChildId = 59649;
inline constexpr int kLeftRulerChildId = 59650;

// The right-button menu of a ruler, also the status bar's ruler pane's:
// the grid items and Settings, and in the microscopy edition the length
// units as they are now. Translated; the caller owns it.
inline constexpr int kRulerMenu = 221;
inline constexpr int kAstronomyRulerMenu = 461;
wxMenu* LoadRulerMenu(bool astronomy);

// Ruler metrics at the screen's resolution (set at start-up).
extern int RulerSize;
extern int RulerLabelGap;

class CScopeRuler : public wxWindow {
 public:
  CScopeRuler(int32_t orientation, int32_t kind, CScopeFrame* frame, CScopeView* view);
  ~CScopeRuler() override;
  CScopeRuler(const CScopeRuler&) = delete;
  CScopeRuler& operator=(const CScopeRuler&) = delete;

  bool Create(wxWindow* parent, wxWindowID id);

  void SetZoom(int32_t num, int32_t den);
  void SetCalibration(double pixelsPerMetre);

  // What the ruler would draw now (tests and the live marks share it).
  RulerScaleInput ScaleInput() const;

  // One mark with its label (orientation 0 and 1).
  void DrawHorizontalMark(wxDC& dc, int32_t x, int32_t label, const wxRect& clip, bool major, int32_t exponent);
  void DrawVerticalMark(wxDC& dc, int32_t y, int32_t label, const wxRect& clip, bool major, int32_t exponent);
  // Manual-grid handle and markers, and the cursor line.
  void DrawTopMarkers(wxDC& dc, const wxRect& clip, const wxRect& client);
  void DrawLeftMarkers(wxDC& dc, const wxRect& clip, const wxRect& client);

  // Ruler client coordinates of the manual-grid markers along the ruler.
  std::vector<int32_t> MarkerPositions() const;
  // True while the point lies on the new-line handle or on a marker.
  bool HitsGridHandle(const wxPoint& client, int32_t* markerIndex) const;

  // The ruler's fields.
  int32_t orientation = 0;
  int32_t kind = 0;
  CScopeFrame* frame = nullptr;
  int32_t zoomNum = 1;
  int32_t zoomDen = 1;
  double calibration = 0.0;
  int32_t originX = kRulerNoOrigin;
  int32_t originY = kRulerNoOrigin;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int32_t cursorShown = 0;
  int32_t dragging = 0;
  int32_t dragPos = 0;
  int32_t dragIndex = -1;
  CScopeView* view = nullptr;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnErase(wxEraseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void EndDrag(int32_t screenPos);
  void ActivateFrameView();
  void DrawImageRuler(wxDC& dc, const wxRect& clip);
  void DrawMarker(wxDC& dc, int32_t along);
  void InvalidateStrip(int32_t along, int32_t before, int32_t after);
  int32_t AxisScreen(const wxPoint& client) const;
  int32_t ScreenToAxis(int32_t screenPos) const;
  wxColour BackColour() const;
};
