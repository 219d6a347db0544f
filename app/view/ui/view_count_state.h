#pragma once
// The counting state of an image view: the engine of a count result, its
// method and parameters, the unlabelled copy of the result image, the Split
// Objects mode with the line being drawn, and the open counting windows.
// UI thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/analysis/engine/count_engine.h"
#include "platform/win/dib.h"
#include "platform/win/win_types.h"

class CScopeView;
class CCountResultDlg;
class CCountColorCubeDlg;
class CCountHistogramDlg;
class wxDC;

struct ViewCountState {
  ViewCountState() = default;
  ~ViewCountState();
  ViewCountState(const ViewCountState&) = delete;
  ViewCountState& operator=(const ViewCountState&) = delete;

  CountEngine* engine = nullptr;  // owned
  int32_t method = 0;
  CountParams params{};
  CountLabelOptions labels;
  PackedDib* baseImage = nullptr;  // owned: the result before labels
  int32_t splitMode = 0;
  std::vector<POINT> splitPoints;  // image pixels, row counted from the bottom
  CCountResultDlg* resultDialog = nullptr;
  CCountColorCubeDlg* colourCube = nullptr;
  CCountHistogramDlg* histogram = nullptr;  // the channel-range window
  int32_t picking = 0;     // clicks on the image pick colours for the colour cube
  int32_t sampleSize = 1;  // window radius of a colour sample
};

// Undo of a count result view: show the state with the first `index` split
// lines in force; remove the split lines at the zero-based positions.
int RestoreCountUndoItem(CScopeView& view, int32_t index);
void RemoveCountUndoObjects(CScopeView& view, const int32_t* positions, int32_t count);

// Makes an empty view a count result: the view takes the result image and
// the engine.
void InitCountResultImage(CScopeView& view, PackedDib* result, CountEngine* engine, int32_t zoomDen, int32_t zoomNum,
                          int32_t method, const CountParams& params, const CountLabelOptions& labels);
// Stamps the count labels into `target` (keeping its unlabelled copy when
// asked); `list` limits them to those objects.
void DrawCountMarks(CScopeView& view, PackedDib* target, bool keepBase, const int32_t* list, int32_t n);
// Back to the unlabelled copy and the labels again (highlighting `list`).
void RefreshCountOverlay(CScopeView& view, const int32_t* list, int32_t n);

// Where a new count result goes; the default is a new untitled window of
// the main frame (none without one). Tests put their own in; empty restores
// the default.
void SetCountResultViewMaker(std::function<CScopeView*()> maker);

// While the colour-cube window picks: a move shows the colour under the
// pointer, a click picks it; true when it took the event. While the
// channel-range window is open a move shows the value under the pointer and
// a click does nothing.
bool CountColourPick(CScopeView& view, POINT client, bool click);
// The current length unit changed: a count result stamps its labels again
// in the new unit, and its result list rewrites its rows.
void CountUnitsChanged(CScopeView& view);
// Closes the counting windows of the view (not while their options run).
void CloseCountWindows(CScopeView& view);

// The Split Objects mouse: true when the split line took the event.
bool CountSplitPress(CScopeView& view, POINT client);
bool CountSplitMove(CScopeView& view, POINT client);
bool CountSplitRelease(CScopeView& view, bool commit);
// Split Objects ends (another mouse mode or tool was chosen); a line being
// drawn is dropped.
void CountEndSplitMode(CScopeView& view);
// The split line being drawn, over the picture (never into it).
void PaintCountSplitLine(CScopeView& view, wxDC& dc);
