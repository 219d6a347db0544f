#pragma once
// The grid over an image view: the process-wide grid settings (mode, line
// style, colour), the length unit the rulers and the grid measure in, the
// grid drawn over the image, and the manual grid lines a ruler drags into
// the view. UI thread only.
#include <wx/dc.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/view/engine/grid_lines.h"
#include "platform/win/win_types.h"

class CScopeView;

// Window messages of the rulers and the grid.
inline constexpr unsigned WM_RULER_SETTINGS_CHANGED = 1228;

// The grid settings of the Ruler section (read at start-up, mode written by
// the grid commands). With the application running they are its settings;
// without it (tools, tests) a copy of the defaults.
int32_t CurrentGridMode();
int32_t CurrentGridStyle();
COLORREF CurrentGridColour();
// Sets the mode, writes it to Ruler/"Grid" and tells every window below the
// main window (and the main window itself) to repaint.
void SetGridMode(int32_t mode, wxWindow* mainWindow);
// Style and colour for tests and the grid preferences page.
void SetGridAppearance(int32_t style, COLORREF colour);

// The current length unit; the pixel unit until the measurement layers
// provide theirs.
RulerUnit CurrentRulerUnit();
void SetRulerUnitSource(std::function<RulerUnit()> source);

// The pixels per metre the view's grid is calibrated with: the view's
// resolution, else the image's horizontal pixels per metre.
double GridCalibration(const CScopeView& view);

// The stretch of the image along the axis a line of that direction moves on.
GridAxisRange GridRange(const CScopeView& view, bool vertical);

// The manual lines of a live view are kept between its windows in the
// profile (Ruler/"GridLine"): read when its source starts, written when
// the view goes. Nothing for other views.
void ReloadLiveGridLines(CScopeView& view);
void SaveLiveGridLines(const CScopeView& view);

// Draws the grid of the current mode over the image rectangle `imageRect`
// (view coordinates; `dc` maps view coordinates, as the view's painting
// does): the automatic grid, or the manual lines with the one being dragged.
void DrawGrid(CScopeView& view, wxDC& dc, const RECT& imageRect);

// Screen x of every vertical line (GetGridLinesX) or screen y of every
// horizontal line (GetGridLinesY) inside the image, for the ruler markers;
// false when there is none.
bool GetGridLinesX(const CScopeView& view, std::vector<int32_t>* screenX);
bool GetGridLinesY(const CScopeView& view, std::vector<int32_t>* screenY);
// The index in the view's gridLines of the n-th marker of that direction.
int32_t GridLineIndex(const CScopeView& view, int32_t n, bool vertical);

// The drag of a grid line out of a ruler, positions in screen coordinates
// along the line's axis. The dragged line is shown by the view's next paint.
void BeginGridDrag(CScopeView& view, int32_t screenPos, bool vertical);
void MoveGridDrag(CScopeView& view, int32_t newScreenPos, int32_t oldScreenPos, bool vertical);
void EndGridDrag(CScopeView& view, int32_t screenPos, int32_t index, bool vertical);
