/*
 * Draws the ruler along the top or left edge of a picture window and starts grid-line drags from
 * it. Window messages bring the image origin and the mouse position, SetZoom and SetCalibration
 * the scale, and ScaleInput gathers them into the input from which the marks are computed. The
 * handlers change fields and invalidate; the drawing is left to OnPaint. A grid drag runs from
 * OnLeftDown through OnMotion to OnLeftUp or OnCaptureLost, which share dragging, dragPos and
 * dragIndex.
 */
#include "app/view/ui/scope_ruler.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

#include "app/process/ui/screen_metrics.h"
#include "app/controls/menu_loader.h"
#include "app/controls/theme.h"
#include "app/layers/ui/unit_menu.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_tools_view.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

// Scaled to the screen's resolution once at start-up.
int RulerSize = 20;
int RulerLabelGap = 5;

namespace {

// Fonts shared by every ruler, made by the first one and kept.
wxFont& RulerFont() {
  static wxFont font;
  return font;
}
wxFont& ExponentFont() {
  static wxFont font;
  return font;
}

// Each ruler's constructor calls this, and once the font is valid the call returns at once. A
// pixel width of 0 lets the toolkit choose the character width that suits the height.
void MakeFonts() {
  if (RulerFont().IsOk()) return;
  RulerFont() = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  RulerFont().SetPixelSize(wxSize(0, ScaleY(12)));
  ExponentFont() = RulerFont();
  ExponentFont().SetPixelSize(wxSize(0, ScaleY(7)));
}

wxColour FromRef(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// How far the mouse may be right of (below) a marker and still take it.
int32_t GrabTolerance(bool horizontal) { return horizontal ? ScaleX(3) : ScaleY(3); }

}  // namespace

CScopeRuler::CScopeRuler(int32_t orientation_, int32_t kind_, CScopeFrame* frame_, CScopeView* view_)
    : orientation(orientation_), kind(kind_), frame(frame_), view(view_) {
  ScreenDpi();
  MakeFonts();
}

CScopeRuler::~CScopeRuler() {
  if (HasCapture()) ReleaseMouse();
}

bool CScopeRuler::Create(wxWindow* parent, wxWindowID id) {
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                        wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS))
    return false;
  // OnPaint fills the whole update region itself, so the toolkit must not erase first; with the
  // empty OnErase this prevents flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_ARROW));
  Bind(wxEVT_PAINT, &CScopeRuler::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &CScopeRuler::OnErase, this);
  Bind(wxEVT_LEFT_DOWN, &CScopeRuler::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CScopeRuler::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CScopeRuler::OnMotion, this);
  Bind(wxEVT_RIGHT_DOWN, &CScopeRuler::OnRightDown, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CScopeRuler::OnCaptureLost, this);
  // Both coordinates are kept, but only a change along this ruler repaints it: a vertical scroll
  // moves originY and leaves the top ruler as it was.
  BindWindowMessage(this, WM_RULER_IMAGE_ORIGIN, [this](uintptr_t wp, intptr_t lp) {
    const auto x = static_cast<int32_t>(static_cast<intptr_t>(wp));
    const auto y = static_cast<int32_t>(lp);
    const bool changed = orientation == 0 ? x != originX : y != originY;
    originX = x;
    originY = y;
    if (changed) Refresh();
    return intptr_t(0);
  });
  // Moves the cursor line by repainting two strips three pixels wide, at the old place and at the
  // new. The old strip must be invalidated before cursorX and cursorY are overwritten. A 0 in x,
  // or 0 or less in y, takes the line away.
  BindWindowMessage(this, WM_RULER_CURSOR_POSITION, [this](uintptr_t wp, intptr_t lp) {
    const wxSize size = GetClientSize();
    if (cursorShown) {
      if (orientation == 0)
        RefreshRect(wxRect(cursorX - 1, 0, 3, size.y));
      else
        RefreshRect(wxRect(0, cursorY - 1, size.x, 3));
    }
    const auto sx = static_cast<int32_t>(static_cast<intptr_t>(wp));
    const auto sy = static_cast<int32_t>(lp);
    if (wp != 0 && sy > 0) {
      const wxPoint client = ScreenToClient(wxPoint(sx, sy));
      cursorX = client.x;
      cursorY = client.y;
      cursorShown = 1;
      if (orientation == 0)
        RefreshRect(wxRect(cursorX - 1, 0, 3, size.y));
      else
        RefreshRect(wxRect(0, cursorY - 1, size.x, 3));
    } else if (cursorShown) {
      cursorShown = 0;
      Refresh();
    }
    return intptr_t(0);
  });
  return true;
}

void CScopeRuler::SetZoom(int32_t num, int32_t den) {
  zoomNum = num;
  zoomDen = den;
  Refresh();
}

void CScopeRuler::SetCalibration(double pixelsPerMetre) {
  calibration = pixelsPerMetre;
  Refresh();
}

// Origin, length and lead are taken along this ruler's own axis. The top ruler has a lead of
// RulerSize, where the left ruler's corner lies; the left one has none.
RulerScaleInput CScopeRuler::ScaleInput() const {
  RulerScaleInput in;
  in.zoomNum = zoomNum;
  in.zoomDen = zoomDen;
  in.calibration = calibration;
  // A live picture measures its frame pixels in the calibration of the
  // current magnification, each axis with its own binning; none in the
  // astronomy edition.
  if (kind == kViewLive || kind == kViewPlayback) in.calibration = LiveAxisCalibration(CurrentLiveScaleInput(), orientation == 0);
  in.unit = CurrentRulerUnit();
  in.origin = orientation == 0 ? originX : originY;
  in.lead = orientation == 0 ? RulerSize : 0;
  const wxSize size = GetClientSize();
  in.length = orientation == 0 ? size.x : size.y;
  in.dpiY = ScreenDpiY;
  return in;
}

wxColour CScopeRuler::BackColour() const {
  // Panel styles paint their own face; the others follow the desktop's
  // button face, like the bars beside the rulers.
  if (IsPanelStyle()) return FromRef(ThemeBackColor());
  return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

void CScopeRuler::OnErase(wxEraseEvent&) {
  // The whole ruler is painted in OnPaint; nothing to erase.
}

void CScopeRuler::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  wxRect clip = GetUpdateClientRect();
  if (clip.IsEmpty()) return;
  CMemoryDC mem(&paint);
  wxDC& dc = mem.DC();
  dc.SetBrush(wxBrush(BackColour()));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(clip);
  // Live pictures draw their marks from the live geometry once it exists;
  // until then, and for images, the image ruler.
  DrawImageRuler(dc, clip);
}

// Marks come first, then the markers over them, then the edge line on top. The pen is set again
// before the edge because the marker functions leave their own behind.
void CScopeRuler::DrawImageRuler(wxDC& dc, const wxRect& clip) {
  const wxColour text = FromRef(ThemeTextColor());
  dc.SetPen(wxPen(text, 1));
  dc.SetTextForeground(text);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetFont(RulerFont());
  for (const RulerMark& m : ComputeRulerMarks(ScaleInput())) {
    if (orientation == 0)
      DrawHorizontalMark(dc, m.position, m.label, clip, m.major, m.exponent);
    else
      DrawVerticalMark(dc, m.position, m.label, clip, m.major, m.exponent);
  }
  const wxRect client(wxPoint(0, 0), GetClientSize());
  if (orientation == 0)
    DrawTopMarkers(dc, clip, client);
  else
    DrawLeftMarkers(dc, clip, client);
  dc.SetPen(wxPen(text, 1));
  if (orientation == 0)
    dc.DrawLine(RulerSize - 1, client.height - 1, client.width, client.height - 1);
  else
    dc.DrawLine(client.width - 1, 0, client.width - 1, client.height);
}

// Ticks rise from the inner edge: with RulerSize 20 at scale 1, a major one runs from 19 to 1 and
// a minor one from 19 to 15. Marks over the corner are dropped. The label is not tested against
// the clip, since it lies right of its tick and may need repainting when the tick does not.
void CScopeRuler::DrawHorizontalMark(wxDC& dc, int32_t x, int32_t label, const wxRect& clip, bool major,
                                     int32_t exponent) {
  if (x < RulerSize - 1) return;
  if (x >= clip.GetLeft() && x <= clip.GetRight())
    dc.DrawLine(x, RulerSize - 1, x, major ? 1 : ScaleY(15));
  if (!major) return;
  const wxString text = wxString::FromUTF8(RulerLabelText(label, exponent));
  int tx = x + RulerLabelGap;
  dc.DrawText(text, tx, 1);
  if (!RulerLabelHasMultiplier(label, exponent)) return;
  // "(x10" with the decade raised after it and ")".
  tx += dc.GetTextExtent(text).x;
  const wxString note = wxString::Format("(%s10", wxString::FromUTF8(lirrak_string("ids_mul")));
  dc.DrawText(note, tx, 1);
  tx += dc.GetTextExtent(note).x;
  // The exponent stands one pixel higher than the rest. Its width has to be measured while the
  // small font is still set, and RulerFont must return for the bracket and for the next mark.
  dc.SetFont(ExponentFont());
  const wxString power = wxString::Format("%d", exponent);
  dc.DrawText(power, tx, 0);
  tx += dc.GetTextExtent(power).x;
  dc.SetFont(RulerFont());
  dc.DrawText(")", tx, 1);
}

void CScopeRuler::DrawVerticalMark(wxDC& dc, int32_t y, int32_t label, const wxRect& clip, bool major,
                                   int32_t exponent) {
  if (y >= clip.GetTop() && y <= clip.GetBottom()) dc.DrawLine(RulerSize, y, major ? 1 : ScaleX(15), y);
  if (!major) return;
  const wxString text = wxString::FromUTF8(RulerLabelText(label, exponent));
  const wxSize extent = dc.GetTextExtent(text);
  // Turned a quarter clockwise, the text runs downwards with its top to the
  // right: its anchor is the box's right edge, kept inside the ruler.
  const int right = std::min(2 * extent.y + 1, RulerSize - 1);
  const wxRect box(right - extent.y, y + RulerLabelGap, extent.y, extent.x);
  if (!box.Intersects(clip)) return;
  dc.DrawRotatedText(text, right, y + RulerLabelGap, 270.0);
}

// The order of the grid's lines is kept, because HitsGridHandle returns an index into this list
// and OnLeftDown hands it to GridLineIndex. Without a view or without lines the list is empty.
std::vector<int32_t> CScopeRuler::MarkerPositions() const {
  std::vector<int32_t> screen, out;
  if (!view) return out;
  if (orientation == 0 ? !GetGridLinesX(*view, &screen) : !GetGridLinesY(*view, &screen)) return out;
  for (int32_t s : screen) out.push_back(ScreenToAxis(s));
  return out;
}

void CScopeRuler::DrawMarker(wxDC& dc, int32_t along) {
  // A pointer from the ruler's outer edge to the line's place on the inner
  // edge: a small block with a tip.
  const int r = RulerSize;
  // With RulerSize 20 the block spans 4 to 12 across the ruler and the tip touches 19; along the
  // ruler the shape reaches 4 pixels to either side.
  wxPoint shape[5];
  if (orientation == 0) {
    shape[0] = {along - 4, r - 16};
    shape[1] = {along + 4, r - 16};
    shape[2] = {along + 4, r - 8};
    shape[3] = {along, r - 1};
    shape[4] = {along - 4, r - 8};
  } else {
    shape[0] = {r - 16, along - 4};
    shape[1] = {r - 16, along + 4};
    shape[2] = {r - 8, along + 4};
    shape[3] = {r - 1, along};
    shape[4] = {r - 8, along - 4};
  }
  dc.DrawPolygon(5, shape);
}

void CScopeRuler::DrawTopMarkers(wxDC& dc, const wxRect& clip, const wxRect& client) {
  if (CurrentGridMode() == kGridManual) {
    dc.SetPen(wxPen(FromRef(ThemeTextColor()), 1));
    dc.SetBrush(wxBrush(FromRef(CurrentGridColour())));
    // A marker is wider than its place, so one that lies just outside the clip can still reach
    // into it; 8 pixels of margin cover its 4.
    auto near = [&](int32_t x) { return x >= clip.GetLeft() - 8 && x <= clip.GetRight() + 8; };
    if (near(RulerSize)) DrawMarker(dc, RulerSize);
    if (dragging && near(ScreenToAxis(dragPos))) DrawMarker(dc, ScreenToAxis(dragPos));
    for (int32_t x : MarkerPositions())
      if (near(x)) DrawMarker(dc, x);
  }
  if (cursorShown && cursorX >= clip.GetLeft() - 1 && cursorX <= clip.GetRight() + 1) {
    dc.SetPen(wxPen(*wxRED, 1, wxPENSTYLE_DOT));
    dc.DrawLine(cursorX, 8, cursorX, client.height);
  }
}

void CScopeRuler::DrawLeftMarkers(wxDC& dc, const wxRect& clip, const wxRect& client) {
  if (CurrentGridMode() == kGridManual) {
    dc.SetPen(wxPen(FromRef(ThemeTextColor()), 1));
    dc.SetBrush(wxBrush(FromRef(CurrentGridColour())));
    auto near = [&](int32_t y) { return y >= clip.GetTop() - 8 && y <= clip.GetBottom() + 8; };
    // The handle is drawn at 4, not 0, so that its block is not cut by the ruler's top; it covers
    // 0 to 8, which is what the clip test asks for.
    if (clip.GetTop() < 8) DrawMarker(dc, 4);
    if (dragging && near(ScreenToAxis(dragPos))) DrawMarker(dc, ScreenToAxis(dragPos));
    for (int32_t y : MarkerPositions())
      if (near(y)) DrawMarker(dc, y);
  }
  if (cursorShown && cursorY >= clip.GetTop() - 1 && cursorY <= clip.GetBottom() + 1) {
    dc.SetPen(wxPen(*wxRED, 1, wxPENSTYLE_DOT));
    dc.DrawLine(8, cursorY, client.width, cursorY);
  }
}

int32_t CScopeRuler::AxisScreen(const wxPoint& client) const {
  const wxPoint s = ClientToScreen(client);
  return orientation == 0 ? s.x : s.y;
}

int32_t CScopeRuler::ScreenToAxis(int32_t screenPos) const {
  const wxPoint c = ScreenToClient(orientation == 0 ? wxPoint(screenPos, 0) : wxPoint(0, screenPos));
  return orientation == 0 ? c.x : c.y;
}

// True with markerIndex -1 means the new-line handle, true with 0 or more a marker. The handle is
// tried first and wins over a marker at the same place. The mouse must be on the marker or just
// past it: at 100 with a tolerance of 3, 100 to 103 hit and 99 does not.
bool CScopeRuler::HitsGridHandle(const wxPoint& p, int32_t* markerIndex) const {
  if (markerIndex) *markerIndex = -1;
  if (CurrentGridMode() != kGridManual || !view) return false;
  const int32_t t = GrabTolerance(orientation == 0);
  const int32_t along = orientation == 0 ? p.x : p.y;
  const int32_t across = orientation == 0 ? p.y : p.x;
  if (across < 7 || across > RulerSize) return false;
  // The new-line handle: just past the other ruler on the top ruler, at the
  // top of the left ruler.
  const int32_t handle = orientation == 0 ? RulerSize : 0;
  if (along - handle >= 0 && along - handle <= t) return true;
  const std::vector<int32_t> markers = MarkerPositions();
  for (size_t n = 0; n < markers.size(); ++n) {
    if (along - markers[n] >= 0 && along - markers[n] <= t) {
      if (markerIndex) *markerIndex = static_cast<int32_t>(n);
      return true;
    }
  }
  return false;
}

void CScopeRuler::ActivateFrameView() {
  // Clicking a ruler works on the frame's view: it becomes the current view
  // (the ruler itself never takes over).
  if (!view) return;
  wxWindow* focus = wxWindow::FindFocus();
  bool inView = false;
  for (wxWindow* w = focus; w; w = w->GetParent())
    if (w == view) inView = true;
  if (!inView) {
    view->SetFocus();
    view->ActivateView();
  }
}

void CScopeRuler::OnLeftDown(wxMouseEvent& event) {
  ActivateFrameView();
  int32_t marker = -1;
  if (!HitsGridHandle(event.GetPosition(), &marker)) return;
  const bool vertical = orientation == 0;
  // A hit needs a view, so view can be dereferenced from here on. dragIndex stays -1 for a new
  // line; for a marker GridLineIndex turns its place in the marker list into the index that
  // EndGridDrag gets.
  dragIndex = marker < 0 ? -1 : GridLineIndex(*view, marker, vertical);
  dragPos = AxisScreen(event.GetPosition());
  dragging = 1;
  if (!HasCapture()) CaptureMouse();
  BeginGridDrag(*view, dragPos, vertical);
  Refresh();
}

// The strip starts 4 + before pixels ahead of along. With before 1 and after 12, as in OnMotion, a
// marker at 100 gives 95 to 108, which covers its 96 to 104.
void CScopeRuler::InvalidateStrip(int32_t along, int32_t before, int32_t after) {
  const wxSize size = GetClientSize();
  if (orientation == 0)
    RefreshRect(wxRect(along - 4 - before, 0, before + after + 1, size.y));
  else
    RefreshRect(wxRect(0, along - 4 - before, size.x, before + after + 1));
}

void CScopeRuler::OnMotion(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  if (!dragging) {
    const bool onHandle = HitsGridHandle(p, nullptr);
    SetCursor(wxCursor(onHandle ? (orientation == 0 ? wxCURSOR_SIZEWE : wxCURSOR_SIZENS) : wxCURSOR_ARROW));
    return;
  }
  // The old place is invalidated while dragPos still holds it, and MoveGridDrag gets both
  // positions before dragPos moves on. Off the image side the line stays where it was last.
  InvalidateStrip(ScreenToAxis(dragPos), 1, 8 + 4);
  const bool onImageSide = orientation == 0 ? p.x >= RulerSize : p.y >= 0;
  if (onImageSide && view) {
    const int32_t now = AxisScreen(p);
    MoveGridDrag(*view, now, dragPos, orientation == 0);
    dragPos = now;
    InvalidateStrip(ScreenToAxis(dragPos), 1, 8 + 4);
  }
}

void CScopeRuler::EndDrag(int32_t screenPos) {
  if (!dragging) return;
  if (HasCapture()) ReleaseMouse();
  dragging = 0;
  if (view) EndGridDrag(*view, screenPos, dragIndex, orientation == 0);
  dragIndex = -1;
  Refresh();
}

void CScopeRuler::OnLeftUp(wxMouseEvent& event) { EndDrag(AxisScreen(event.GetPosition())); }

void CScopeRuler::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Capture taken away (another window, a menu): finish where the line is.
  if (!dragging) return;
  // The capture is already gone, so unlike EndDrag this does not call ReleaseMouse, and dragPos
  // stands in for the mouse position.
  dragging = 0;
  if (view) EndGridDrag(*view, dragPos, dragIndex, orientation == 0);
  dragIndex = -1;
  Refresh();
}

wxMenu* LoadRulerMenu(bool astronomy) {
  // The astronomy edition has no length units: its menu holds the grid
  // items alone, so nothing it shows lacks a handler there.
  wxMenu* menu = LoadPopupMenuResource(astronomy ? kAstronomyRulerMenu : kRulerMenu);
  if (menu && !astronomy) RebuildUnitSubmenus(menu);
  return menu;
}

void CScopeRuler::OnRightDown(wxMouseEvent& event) {
  ActivateFrameView();
  // PopupMenu returns only when the menu has closed, so the menu can be freed at the end of this
  // function.
  std::unique_ptr<wxMenu> menu(LoadRulerMenu(CScopeView::IsAstronomyEdition()));
  if (menu) PopupMenu(menu.get(), event.GetPosition());
}
