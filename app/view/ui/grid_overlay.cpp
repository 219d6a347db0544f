/*
 * Draws the grid over an image view and moves manual line positions between screen, view (client
 * plus scroll) and image coordinates. Settings come through one accessor, so drawing, mode changes
 * and appearance changes work on the same values. A ruler drag runs Begin, Move, End: the first
 * two record the line in the view and ask for a paint, DrawGrid shows it, and the end hands the
 * drop to ApplyGridDrop together with the view's line list. Live views also carry their lines
 * through the profile, where saving is allowed only after a reload was tried.
 */
#include "app/view/ui/grid_overlay.h"

#include <wx/pen.h>

#include <algorithm>
#include <optional>

#include "app/process/ui/screen_metrics.h"
#include "app/services/app_services.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_tools_view.h"
#include "app/view/ui/scope_view.h"
#include "platform/registry/registry.h"
#include "platform/ui/window_message.h"

namespace {

// The application is looked up on each call, so the standalone copy serves only while there is
// none; values set on that copy are not carried over to the application's settings.
AppSettings& GridSettings() {
  if (AppServices* app = TheAppServices()) return app->MutableSettings();
  static AppSettings standalone;
  return standalone;
}

// Built on first use, so installing a source does not depend on the order in which static objects
// are constructed.
std::function<RulerUnit()>& UnitSource() {
  static std::function<RulerUnit()> source;
  return source;
}

// The style is clamped before the choice, and whatever is not one of the three patterns draws
// solid.
wxPenStyle PenStyleOf(int32_t style) {
  switch (ClampGridStyle(style)) {
    case kGridDash:
      return wxPENSTYLE_SHORT_DASH;
    case kGridDot:
      return wxPENSTYLE_DOT;
    case kGridDashDot:
      return wxPENSTYLE_DOT_DASH;
    default:
      return wxPENSTYLE_SOLID;
  }
}

wxPen GridPen() {
  const COLORREF c = CurrentGridColour();
  // Width 0 is the thinnest line the device can draw: one pixel.
  return wxPen(wxColour(GetRValue(c), GetGValue(c), GetBValue(c)), 1, PenStyleOf(CurrentGridStyle()));
}

// Playback shares the live geometry and calibration, but ReloadLiveGridLines and SaveLiveGridLines
// test for kViewLive alone, so playback lines are not kept in the profile.
bool IsLiveKind(const CScopeView& view) { return view.kind == kViewLive || view.kind == kViewPlayback; }

// Screen coordinate along the axis to view coordinate (client + scroll).
int32_t ScreenToView(const CScopeView& view, int32_t screenPos, bool vertical) {
  // Only the coordinate along the axis counts; the other goes in as 0 and is dropped. A client x
  // of 40 with a scroll of 100 gives view x 140.
  const wxPoint client = view.ScreenToClient(vertical ? wxPoint(screenPos, 0) : wxPoint(0, screenPos));
  const POINT scroll = view.ScrollPosition();
  return vertical ? client.x + scroll.x : client.y + scroll.y;
}

bool LinesOnScreen(const CScopeView& view, bool vertical, std::vector<int32_t>* out) {
  if (!out) return false;
  // Emptied before the other tests, so a false result does not leave old markers in the caller's
  // list.
  out->clear();
  if (view.gridLines.empty()) return false;
  RECT d;
  view.GetImageRect(&d);
  const POINT scroll = view.ScrollPosition();
  const std::vector<int32_t> viewPos =
      GridLineViewPositions(view.gridLines, vertical, GridRange(view, vertical), vertical ? d.left : d.top,
                            vertical ? scroll.x : scroll.y, view.zoomNum, view.zoomDen);
  for (int32_t p : viewPos) {
    const wxPoint screen = view.ClientToScreen(vertical ? wxPoint(p, 0) : wxPoint(0, p));
    out->push_back(vertical ? screen.x : screen.y);
  }
  return !out->empty();
}

}  // namespace

int32_t CurrentGridMode() { return ClampGridMode(GridSettings().grid); }
int32_t CurrentGridStyle() { return ClampGridStyle(GridSettings().gridStyle); }
COLORREF CurrentGridColour() { return GridSettings().clrGrid; }

void SetGridMode(int32_t mode, wxWindow* mainWindow) {
  // Stored before the messages go out, so a window that repaints in answer already reads the new
  // mode. With a null main window the mode is still set and written, but nobody is told.
  GridSettings().grid = ClampGridMode(mode);
  if (AppServices* app = TheAppServices()) app->Profile().WriteInt("Ruler", "Grid", GridSettings().grid);
  if (mainWindow) {
    SendWindowMessage(mainWindow, WM_RULER_SETTINGS_CHANGED, 0, 0);
    BroadcastWindowMessage(mainWindow, WM_RULER_SETTINGS_CHANGED, 0, 0);
  }
}

// Neither writes the profile nor asks for a repaint; the new look appears with the next paint.
void SetGridAppearance(int32_t style, COLORREF colour) {
  GridSettings().gridStyle = ClampGridStyle(style);
  GridSettings().clrGrid = colour;
}

RulerUnit CurrentRulerUnit() {
  // Calling an empty std::function throws, hence the test before the call.
  if (UnitSource()) return UnitSource()();
  return RulerUnit{};
}

void SetRulerUnitSource(std::function<RulerUnit()> source) { UnitSource() = std::move(source); }

double GridCalibration(const CScopeView& view) {
  if (view.resolution > 0) return view.resolution;
  return view.image ? static_cast<double>(view.image->biXPelsPerMeter) : 0.0;
}

GridAxisRange GridRange(const CScopeView& view, bool vertical) {
  // Live pictures count lines in full-frame pixels: the picture covers the
  // region of interest, from its origin on, so the lines stay where they
  // are on the sensor when the region changes.
  if (IsLiveKind(view)) {
    // Vertical lines move along x (axis 0), horizontal ones along y. With an active region
    // starting at x 200 and 640 wide the range is {200, 640}, so a line at sensor column 250 lies
    // 50 pixels into the picture. A negative size becomes an empty range.
    const LiveGeometry& g = TheLiveGeometry();
    const int axis = vertical ? 0 : 1;
    return GridAxisRange{g.roiActive ? g.roiOrigin[axis] : 0, std::max(0, vertical ? g.Width() : g.Height())};
  }
  const SIZE size = view.ImageSize();
  return GridAxisRange{0, vertical ? size.cx : size.cy};
}

void ReloadLiveGridLines(CScopeView& view) {
  if (view.kind != kViewLive) return;
  // Set before the profile is read, so a view that finds nothing stored may still save its own
  // lines later.
  view.gridLinesReloaded = true;
  const AppProfile profile = LiveWindowProfile();
  if (!profile.IsSet()) return;
  auto key = reg::Key::Open(profile.SectionPath("Ruler"));
  if (!key) return;
  const std::optional<std::vector<uint8_t>> bytes = key->GetBinary("GridLine");
  if (!bytes) return;
  // A value that does not parse leaves the view's present lines as they are.
  if (auto lines = ParseGridLineBlob<GridLine>(bytes->data(), bytes->size())) view.gridLines = std::move(*lines);
}

void SaveLiveGridLines(const CScopeView& view) {
  // A view that never tried to reload must not write: its list would replace the stored lines
  // without having taken them in.
  if (view.kind != kViewLive || !view.gridLinesReloaded) return;
  const AppProfile profile = LiveWindowProfile();
  if (!profile.IsSet()) return;
  auto key = reg::Key::Create(profile.SectionPath("Ruler"));
  if (!key) return;
  // No lines are written as an empty value: the next live window starts
  // without any.
  const std::vector<uint8_t> bytes = SerializeGridLines(view.gridLines);
  key->SetBinary("GridLine", bytes.data(), bytes.size());
}

void DrawGrid(CScopeView& view, wxDC& dc, const RECT& d) {
  const int32_t mode = CurrentGridMode();
  if (mode == kGridNone) return;
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  if (mode == kGridAuto) {
    // A live picture is drawn without view.image, so only other views need one here.
    if (!view.image && !IsLiveKind(view)) return;
    ScreenDpi();
    const RulerUnit unit = CurrentRulerUnit();
    // Live pictures: the frame's calibration along each axis, so the lines
    // fall on the live rulers' labelled marks.
    const bool live = IsLiveKind(view);
    const double cx = live ? LiveAxisCalibration(CurrentLiveScaleInput(), true) : GridCalibration(view);
    const double cy = live ? LiveAxisCalibration(CurrentLiveScaleInput(), false) : cx;
    dc.SetPen(GridPen());
    // Both axes use the same ScreenDpiY, so a still image, where cy equals cx, gets equal spacing
    // both ways. The offsets count from the image's corner, hence the added d.left and d.top.
    for (int32_t x : AutoGridOffsets(d.right - d.left, view.zoomNum, view.zoomDen, cx, unit, ScreenDpiY))
      dc.DrawLine(d.left + x, d.top, d.left + x, d.bottom);
    for (int32_t y : AutoGridOffsets(d.bottom - d.top, view.zoomNum, view.zoomDen, cy, unit, ScreenDpiY))
      dc.DrawLine(d.left, d.top + y, d.right, d.top + y);
    return;
  }
  // The pen is made and selected only when a first line is drawn, so a view without lines leaves
  // the dc's pen alone.
  bool penSet = false;
  auto pen = [&] {
    if (!penSet) dc.SetPen(GridPen());
    penSet = true;
  };
  if (view.gridDrag) {
    if (view.gridDragVertical) {
      // The bounds are strict: with an image from 10 to 110 the dragged line shows at 11 to 109,
      // and on the edge or outside it is not drawn.
      if (view.gridDragPos.x > d.left && view.gridDragPos.x < d.right) {
        pen();
        dc.DrawLine(view.gridDragPos.x, d.top, view.gridDragPos.x, d.bottom);
      }
    } else if (view.gridDragPos.y > d.top && view.gridDragPos.y < d.bottom) {
      pen();
      dc.DrawLine(d.left, view.gridDragPos.y, d.right, view.gridDragPos.y);
    }
  }
  for (int32_t x : ManualGridOffsets(view.gridLines, true, GridRange(view, true).offset, view.zoomNum, view.zoomDen)) {
    pen();
    dc.DrawLine(d.left + x, d.top, d.left + x, d.bottom);
  }
  for (int32_t y :
       ManualGridOffsets(view.gridLines, false, GridRange(view, false).offset, view.zoomNum, view.zoomDen)) {
    pen();
    dc.DrawLine(d.left, d.top + y, d.right, d.top + y);
  }
}

bool GetGridLinesX(const CScopeView& view, std::vector<int32_t>* screenX) { return LinesOnScreen(view, true, screenX); }
bool GetGridLinesY(const CScopeView& view, std::vector<int32_t>* screenY) {
  return LinesOnScreen(view, false, screenY);
}

int32_t GridLineIndex(const CScopeView& view, int32_t n, bool vertical) {
  return GridLineIndex(view.gridLines, n, vertical, GridRange(view, vertical));
}

// The line under the mouse is part of the view's picture: painting draws
// it from gridDrag / gridDragPos, so it is never left behind on screen.
void BeginGridDrag(CScopeView& view, int32_t screenPos, bool vertical) {
  const int32_t p = ScreenToView(view, screenPos, vertical);
  view.gridDrag = 1;
  view.gridDragVertical = vertical ? 1 : 0;
  view.gridDragPos = vertical ? POINT{p, 0} : POINT{0, p};
  view.Refresh();
}

void MoveGridDrag(CScopeView& view, int32_t newScreenPos, int32_t /*oldScreenPos*/, bool vertical) {
  // A move without a BeginGridDrag before it is ignored.
  if (!view.gridDrag) return;
  const int32_t p = ScreenToView(view, newScreenPos, vertical);
  view.gridDragVertical = vertical ? 1 : 0;
  view.gridDragPos = vertical ? POINT{p, 0} : POINT{0, p};
  view.Refresh();
}

void EndGridDrag(CScopeView& view, int32_t screenPos, int32_t index, bool vertical) {
  // Cleared first, so the next paint shows the line only if the drop put it into gridLines.
  view.gridDrag = 0;
  RECT d;
  view.GetImageRect(&d);
  const int32_t p = ScreenToView(view, screenPos, vertical);
  // Live lines are stored in full-frame pixels, so the region's origin goes along with the drop;
  // other views count from 0.
  const int32_t liveOffset = IsLiveKind(view) ? GridRange(view, vertical).offset : 0;
  ApplyGridDrop(view.gridLines, index, vertical, p, vertical ? d.left : d.top, vertical ? d.right : d.bottom,
                view.zoomNum, view.zoomDen, liveOffset);
  view.Refresh();
}
