// The Count menu of the image view: counting a 24-bit image by watershed or
// Otsu into a new count result window, editing a result's options, Split
// Objects with its undo steps, the count labels stamped into the result,
// and the result list.
#include <wx/dc.h>
#include <wx/event.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/analysis/ui/count_colour_cube.h"
#include "app/analysis/ui/count_dialogs.h"
#include "app/analysis/ui/count_histogram_dialog.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/unit_table.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/app_profile.h"
#include "app/services/undo_history.h"
#include "app/controls/frame_host.h"
#include "app/services/app_services.h"
#include "app/view/ui/dib_draw.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_commands_ui.h"
#include "app/view/engine/view_commands.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/ui/view_count_state.h"
#include "app/view/ui/view_process_commands.h"
#include "app/view/ui/view_cursors.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/open_folder.h"

namespace {

// Everything here turns on view.count, which holds the engine, its method number, the parameters
// and labels in force, the unlabelled copy of the picture and the open counting windows. A command
// changes the parameters or the split lines, the engine answers with a newly rendered picture, and
// ShowRendered swaps that into the view, stamps the labels and refills the list. A first count
// leaves the source view's picture in place and hands engine and render to another view through
// InitCountResultImage. On a view that already has an engine the same commands edit that result
// instead.
constexpr int kCmdWatershed = 30256, kCmdOtsuDark = 30257, kCmdOtsuBright = 30258;
constexpr int kCmdSplitObjects = 30260, kCmdCountResult = 30259, kCmdColourCube = 30262;
constexpr int kCmdRgbHistogram = 30255, kCmdHsvHistogram = 30254;

// The fallback is a function-local static, so the returned reference stays valid for the dialogs
// that are given it when no program profile has been set.
const AppProfile& Profile() {
  AppServices* app = TheAppServices();
  if (app && app->Profile().IsSet()) return app->Profile();
  static const AppProfile standalone("Nambrix\\Corvalux", "Corvalux");
  return standalone;
}

// Only the three methods that need no window of their own are mapped here. The channel histogram
// uses 3 (RGB) and 4 (HSV) and the colour cube 5, and those numbers are given where their windows
// close.
int MethodOf(int command) {
  switch (command) {
    case kCmdWatershed: return 0;
    case kCmdOtsuDark: return 1;
    case kCmdOtsuBright: return 2;
    default: return -1;
  }
}

// A view that never counted has no state, so the facts must hold up without it: the method is then
// -1, which no count method uses, and the window flags are false.
bool CountMethodEnabled(const CScopeView& view, int id) {
  const ViewCountState* s = view.count.get();
  CountCommandFacts f;
  f.result = s && s->engine;
  f.method = s ? s->method : -1;
  f.histogramOpen = s && s->histogram;
  f.colourCubeOpen = s && s->colourCube;
  f.counting = ViewIsCounting(view);
  f.countable = view.image && view.image->biBitCount == 24 && view.kind != kViewSer;
  return IsCountMethodCommandEnabled(id, f);
}

// A resolution set on the view wins over the one in the picture's header. Zero means uncalibrated,
// and DrawCountMarks then prints plain pixel values.
double Calibration(const CScopeView& view) {
  if (view.resolution > 0) return view.resolution;
  return view.image ? double(view.image->biXPelsPerMeter) : 0.0;
}

ViewCountState* State(const CScopeView& view) { return view.count.get(); }
CountEngine* Engine(const CScopeView& view) { return view.count ? view.count->engine : nullptr; }

// The early return keeps the title from being rebuilt on each render; only the first change of an
// image view sets the flag.
void MarkModified(CScopeView& view) {
  if (view.kind != kViewImage || (view.flags & kViewImageModified)) return;
  view.flags |= kViewImageModified;
  view.UpdateTitle();
}

// A new result image replaces the view's: labels stamped (keeping the
// unlabelled copy), the view repainted and the result list refilled.
void ShowRendered(CScopeView& view, PackedDib* result) {
  // Takes ownership of result. The resolution has to be copied while the old picture still exists,
  // because the result is about to become the only picture the view has.
  if (view.image) {
    result->biXPelsPerMeter = view.image->biXPelsPerMeter;
    result->biYPelsPerMeter = view.image->biYPelsPerMeter;
  }
  // Stamping comes before the swap because Calibration may read the old picture's header. Passing
  // true for keepBase saves the pixels without labels first, and RefreshCountOverlay needs them to
  // change labels later without another render.
  DrawCountMarks(view, result, true, nullptr, 0);
  std::free(view.image);
  view.image = result;
  view.FreeDisplayCache();
  MarkModified(view);
  view.Refresh();
  ViewCountState* s = State(view);
  if (s && s->resultDialog) {
    // The engine allocates the rows, so they are copied into a vector and freed here. The list is
    // given the new view.image, since the one it was showing has just been freed.
    CountObjectRecord* rows = nullptr;
    const int32_t n = CountGetResults(&rows, s->engine);
    s->resultDialog->List()->SetResults(view.image, std::vector<CountObjectRecord>(rows, rows + n),
                                        s->params.approximation);
    std::free(rows);
    RefreshCountOverlay(view, nullptr, 0);
  }
  RefreshLineProfile(view);
}

// Where a new count result goes: a new untitled image window. Tests and
// tools without a main frame get nothing (the result is dropped).
std::function<CScopeView*()>& ResultViewMaker() {
  static std::function<CScopeView*()> maker;
  return maker;
}

// A maker that has been set takes precedence over the main frame. On null the caller still owns
// the render and the engine and must release both.
CScopeView* NewResultView() {
  if (ResultViewMaker()) return ResultViewMaker()();
  FrameHost* main = FrameHost::Instance();
  CScopeFrame* frame = main ? NewImageFrame(main) : nullptr;
  return frame ? &frame->view : nullptr;
}

void EditCountOptions(CScopeView& view) {
  ViewCountState* s = State(view);
  view.FreeDisplayCache();
  const CountParams& p = s->params;
  // The colour bytes are stored blue first, so they are read backwards for RGB(). Bytes {10, 20,
  // 30} give red 30, green 20, blue 10.
  const COLORREF outline = RGB(p.outlineColor[2], p.outlineColor[1], p.outlineColor[0]);
  CCountOptionsDlg dialog(&view, Profile(), Calibration(view), outline, p.outlineStyle, p.withHoles,
                          p.approximation, s->labels);
  if (dialog.ShowModal() == wxID_OK) {
    // Labels and parameters are stored before the render is shown, because ShowRendered reads
    // s->labels through DrawCountMarks and s->params.approximation for the list.
    s->labels = dialog.labelOptions;
    s->params = CountParamsFromOptions(dialog.outlineColor, dialog.outlineStyle, dialog.withHoles,
                                       dialog.approximation, dialog.labelOptions);
    if (PackedDib* result = CountApplyOptions(s->engine, &s->params)) ShowRendered(view, result);
  }
  view.Refresh();
}

// On a view with an engine, choosing the method that made the result reopens its options and any
// other method does nothing. Otherwise the options are asked first, so a cancel costs no counting
// work.
void RunCountMethod(CScopeView& view, int method) {
  if (Engine(view)) {
    if (State(view)->method == method) EditCountOptions(view);
    return;
  }
  if (ViewIsCounting(view) || !view.image || view.image->biBitCount != 24) return;
  CCountOptionsDlg dialog(&view, Profile(), Calibration(view));
  if (dialog.ShowModal() != wxID_OK) return;
  const CountParams params = CountParamsFromOptions(dialog.outlineColor, dialog.outlineStyle, dialog.withHoles,
                                                    dialog.approximation, dialog.labelOptions);
  CountEngine* engine = CountCreate(view.image, method);
  if (!engine) return;
  PackedDib* result = CountApplyOptions(engine, &params);
  if (!result) {
    CountDestroy(engine);
    return;
  }
  // The result window takes the source's resolution, so that its areas and perimeters come out in
  // the same scale when the view has no resolution of its own.
  result->biXPelsPerMeter = view.image->biXPelsPerMeter;
  result->biYPelsPerMeter = view.image->biYPelsPerMeter;
  CScopeView* target = NewResultView();
  // Render and engine belong to this function until InitCountResultImage takes them, so each
  // failure on the way releases whatever has been made so far.
  if (!target) {
    std::free(result);
    CountDestroy(engine);
    return;
  }
  InitCountResultImage(*target, result, engine, view.zoomDen, view.zoomNum, method, params, dialog.labelOptions);
}

// The same command opens and closes the list. On closing, the pointer is not cleared here but in
// onClosed, which also covers the user closing the window directly.
void ToggleCountResult(CScopeView& view) {
  ViewCountState* s = State(view);
  if (!s) return;
  if (s->resultDialog) {
    s->resultDialog->Destroy();
    return;
  }
  if (!view.image || !s->engine) return;
  CountObjectRecord* rows = nullptr;
  const int32_t n = CountGetResults(&rows, s->engine);
  std::vector<CountObjectRecord> records(rows, rows + n);
  std::free(rows);
  auto* dialog = new CCountResultDlg(&view, view.image, records, s->params.approximation, Calibration(view));
  s->resultDialog = dialog;
  dialog->onClosed = [&view] {
    if (view.count) view.count->resultDialog = nullptr;
  };
  // The window never keeps a picture of its own: undo, a re-render or a
  // split replaces the view's and frees the old one.
  dialog->List()->imageSource = [&view]() -> const PackedDib* { return view.image; };
  // An empty selection is passed on as a null list. DrawCountMarks reads that as all objects, or
  // as none when labelMethod is 2, which labels selected objects only.
  dialog->List()->onSelection = [&view](const std::vector<int32_t>& objects) {
    RefreshCountOverlay(view, objects.empty() ? nullptr : objects.data(), int32_t(objects.size()));
  };
  dialog->choosePath = AskSpreadsheetPath;
  // The written sheet is opened on the desktop only when the program's profile is set; with the
  // standalone profile the callback does nothing.
  dialog->openFile = [dialog](const std::string& path) {
    AppServices* app = TheAppServices();
    if (app && app->Profile().IsSet()) OpenExportedFile(dialog, path);
  };
  dialog->CentreOnParent();
  dialog->Show();
  RefreshCountOverlay(view, nullptr, 0);
}

// Split Objects on and off: the engine draws the split lines in force into
// the picture while the mode is on, and leaves them out again after.
void ToggleSplitObjects(CScopeView& view) {
  ViewCountState* s = State(view);
  if (!s || !s->engine || !view.image) return;
  // Points left here mean a stroke is still being drawn. It is dropped, not committed, and the
  // capture must be released before the points are cleared because the test depends on them.
  if (!s->splitPoints.empty() && view.HasCapture()) view.ReleaseMouse();
  s->splitPoints.clear();
  s->splitMode = s->splitMode ? 0 : 1;
  if (PackedDib* result = CountShowSplitLines(s->engine, s->splitMode)) ShowRendered(view, result);
}

// A render of the engine after an undo-history change.
int ShowEngineState(CScopeView& view, PackedDib* result) {
  // The answer is 1 whether or not there was a picture to show. A null render leaves the view's
  // picture as it is.
  if (!result) return 1;
  ShowRendered(view, result);
  return 1;
}

// Returns a picture pixel with rows counted from the bottom, as the engine's split lines use. At
// zoom 2:1 with the image rectangle at 0,0, no scrolling and a height of 100, client point (40,
// 50) becomes (20, 25) from the top and so (20, 74). The zoom terms are raised to at least 1 to
// avoid a zero divisor. The point is not clamped; only *inside tells whether it lies on the
// picture.
POINT ImagePixelFromBottom(const CScopeView& view, POINT client, bool* inside) {
  RECT r;
  view.GetImageRect(&r);
  const POINT s = view.ScrollPosition();
  const int32_t num = std::max(1, view.zoomNum), den = std::max(1, view.zoomDen);
  const int32_t x = MulDiv(client.x + s.x - r.left, den, num);
  const int32_t y = MulDiv(client.y + s.y - r.top, den, num);
  const SIZE size = view.ImageSize();
  *inside = x >= 0 && y >= 0 && x < size.cx && y < size.cy;
  return POINT{x, size.cy - y - 1};
}

// Display position (x, y from the top) of a client point.
POINT DisplayedPixel(const CScopeView& view, POINT client, bool* inside) {
  // Undoes the flip: with a height of 100, row 74 from the bottom is row 25 from the top.
  POINT p = ImagePixelFromBottom(view, client, inside);
  p.y = view.ImageSize().cy - 1 - p.y;
  return p;
}

// A non-null engine means the selection was accepted. On a result view its stored engine is
// rendered again with the new options; on a plain picture the picked engine belongs to this
// function, which must pass it to a new window or destroy it.
void OnColourCubeClosed(CScopeView& view, CCountColorCubeDlg& dialog, CountEngine* picked) {
  ViewCountState* s = State(view);
  if (!s) return;
  // Cleared before anything is rendered, so that the view stops counting the closing window as
  // open and no longer sends it pointer samples.
  s->colourCube = nullptr;
  s->picking = 0;
  const COLORREF h = dialog.highlightColor;
  if (picked) {
    CountParams params = CountParamsFromOptions(dialog.outlineColor, dialog.outlineStyle, dialog.withHoles,
                                                dialog.approximation, dialog.labelOptions);
    SetCountHighlight(params, h);
    if (s->engine) {
      s->labels = dialog.labelOptions;
      s->params = params;
      if (PackedDib* result = CountApplyOptions(s->engine, &s->params)) ShowRendered(view, result);
    } else {
      PackedDib* result = CountApplyOptions(picked, &params);
      CScopeView* target = result ? NewResultView() : nullptr;
      if (!target) {
        std::free(result);
        CountDestroy(picked);
      } else {
        result->biXPelsPerMeter = view.image ? view.image->biXPelsPerMeter : 0;
        result->biYPelsPerMeter = view.image ? view.image->biYPelsPerMeter : 0;
        // Method 5 marks the result as made by the colour cube, and OpenColourCube reopens only
        // results with that number.
        InitCountResultImage(*target, result, picked, view.zoomDen, view.zoomNum, 5, params, dialog.labelOptions);
      }
    }
  } else if (s->engine) {
    // Cancelled on a result: back to the selection it had and its render.
    CountParams revert{};
    revert.cubeCommand = 4;
    CountPreviewColor(s->engine, &revert, nullptr);
    if (PackedDib* result = CountApplyOptions(s->engine, &s->params)) ShowRendered(view, result);
  }
  view.FreeDisplayCache();
  view.Refresh();
}

void OpenColourCube(CScopeView& view) {
  ViewCountState* s = State(view);
  ColourCubeHost host;
  // The callbacks look up view.image and view.count at each call and hold no copy of either, since
  // a render replaces the picture while the window is open.
  host.image = [&view] { return view.image; };
  host.refresh = [&view] { RefreshView(&view); };
  host.setPicking = [&view](bool on) {
    if (view.count) view.count->picking = on ? 1 : 0;
  };
  host.setSampleSize = [&view](int r) {
    // The sample size is kept within 0 to 2, so a request for 7 is stored as 2.
    if (view.count) view.count->sampleSize = std::clamp(r, 0, 2);
  };
  host.closed = [&view](CCountColorCubeDlg& dialog, CountEngine* engine) { OnColourCubeClosed(view, dialog, engine); };
  if (s && s->engine) {
    if (s->method != 5) {
      view.FreeDisplayCache();
      view.Refresh();
      return;
    }
    view.CloseToolWindows();
    // Sent before the window can preview anything. It is the counterpart of the revert that
    // OnColourCubeClosed sends when a reopened window is cancelled.
    CountParams commit{};
    commit.cubeCommand = 3;
    CountPreviewColor(s->engine, &commit, nullptr);
    const CountParams& p = s->params;
    const COLORREF outline = RGB(p.outlineColor[2], p.outlineColor[1], p.outlineColor[0]);
    const COLORREF highlight = RGB(p.highlightColor[2], p.highlightColor[1], p.highlightColor[0]);
    s->colourCube = new CCountColorCubeDlg(&view, host, Profile(), Calibration(view), s->engine, outline,
                                           p.outlineStyle, p.withHoles, p.approximation, highlight, s->labels);
  } else {
    if (ViewIsCounting(view) || !view.image || view.image->biBitCount != 24) return;
    view.CloseToolWindows();
    // A plain picture gets a state without an engine just to hold the window. The close handler
    // relies on that: no engine in the state means the count goes to a new window.
    if (!view.count) view.count = std::make_unique<ViewCountState>();
    view.count->colourCube = new CCountColorCubeDlg(&view, host, Profile(), Calibration(view));
  }
  // Goes through view.count and not s, because s is still null when the state was created just
  // above.
  view.count->colourCube->CentreOnParent();
  view.count->colourCube->Show();
  view.FreeDisplayCache();
  view.Refresh();
}

// The channel-range window has gone: on OK its ranges count (a new result
// window, or the result re-rendered); a cancelled reopening puts the stored
// render back.
void OnCountHistogramClosed(CScopeView& view, CCountHistogramDlg& dialog) {
  ViewCountState* s = State(view);
  if (!s) return;
  // Cleared first, so that CountWindowPreviews and the pointer handling no longer see the window
  // while its result is rendered.
  s->histogram = nullptr;
  if (dialog.accepted) {
    CountParams params = CountParamsFromOptions(dialog.outlineColor, dialog.outlineStyle, dialog.withHoles,
                                                dialog.approximation, dialog.labelOptions);
    const CountParams ranges = dialog.RangeParams();
    // The options carry no channel ranges, so the three value and extent pairs are taken from the
    // window and merged into the parameters before they reach the engine.
    std::copy_n(ranges.channelValue, 3, params.channelValue);
    std::copy_n(ranges.channelExtent, 3, params.channelExtent);
    const COLORREF h = dialog.highlightColor;
    SetCountHighlight(params, h);
    if (s->engine) {
      s->labels = dialog.labelOptions;
      s->params = params;
      if (PackedDib* result = CountApplyOptions(s->engine, &s->params)) ShowRendered(view, result);
    } else if (view.image) {
      const int32_t method = dialog.rgbMode ? 3 : 4;
      CountEngine* engine = CountCreate(view.image, method);
      PackedDib* result = engine ? CountApplyOptions(engine, &params) : nullptr;
      CScopeView* target = result ? NewResultView() : nullptr;
      // A null target stands for a failed engine, a failed render or no window alike, so one
      // branch cleans up after all three.
      if (!target) {
        std::free(result);
        CountDestroy(engine);
      } else {
        result->biXPelsPerMeter = view.image->biXPelsPerMeter;
        result->biYPelsPerMeter = view.image->biYPelsPerMeter;
        InitCountResultImage(*target, result, engine, view.zoomDen, view.zoomNum, method, params, dialog.labelOptions);
      }
    }
  } else if (s->engine) {
    if (PackedDib* result = CountApplyOptions(s->engine, &s->params)) ShowRendered(view, result);
  }
  view.FreeDisplayCache();
  view.Refresh();
}

// The rgb argument matters only for a first count. A reopened result keeps the channel model it
// was made with, read from s->method.
void OpenCountHistogram(CScopeView& view, bool rgb) {
  ViewCountState* s = State(view);
  CountHistogramHost host;
  host.image = [&view] { return view.image; };
  host.refresh = [&view] { RefreshView(&view); };
  host.closed = [&view](CCountHistogramDlg& dialog) { OnCountHistogramClosed(view, dialog); };
  if (s && s->engine) {
    if (s->method != 3 && s->method != 4) {
      view.FreeDisplayCache();
      view.Refresh();
      return;
    }
    view.CloseToolWindows();
    // Graph channel k is engine slot 3 - k; the fourth pair is grey.
    const CountParams& p = s->params;
    uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    // Turns the engine's start and extent into the low and high bounds the graph shows, reading
    // the channels in reverse, so k = 0 takes index 2. Start 40 with extent 30 gives 40 to 70;
    // start 200 with extent 100 is capped at 255. The fourth pair keeps its full range.
    for (int k = 0; k < 3; ++k) {
      const int lo = std::clamp(p.channelValue[2 - k], 0, 255);
      low[k] = uint16_t(lo);
      high[k] = uint16_t(std::clamp(lo + p.channelExtent[2 - k], 0, 255));
    }
    const COLORREF outline = RGB(p.outlineColor[2], p.outlineColor[1], p.outlineColor[0]);
    const COLORREF highlight = RGB(p.highlightColor[2], p.highlightColor[1], p.highlightColor[0]);
    s->histogram = new CCountHistogramDlg(&view, host, Profile(), s->method == 3, Calibration(view), s->engine, low,
                                          high, outline, p.outlineStyle, p.withHoles, p.approximation, highlight,
                                          s->labels);
  } else {
    // The histogram is already open on this plain picture, so the view is only repainted and no
    // second window is made.
    if (s && s->histogram) {
      view.FreeDisplayCache();
      view.Refresh();
      return;
    }
    if (ViewIsCounting(view) || !view.image || view.image->biBitCount != 24) return;
    view.CloseToolWindows();
    view.FreeDisplayCache();
    if (!view.count) view.count = std::make_unique<ViewCountState>();
    view.count->histogram = new CCountHistogramDlg(&view, host, Profile(), rgb, Calibration(view));
  }
  view.count->histogram->CentreOnParent();
  view.count->histogram->Show();
  view.FreeDisplayCache();
  view.Refresh();
}

}  // namespace

// The windows are cut off from the view before they are destroyed, as a window's deletion may come
// later than this call. The engine goes after them because the colour cube and the histogram may
// have been opened on it.
ViewCountState::~ViewCountState() {
  if (resultDialog) {
    // The view is going: the window must not call back into it.
    resultDialog->onClosed = nullptr;
    resultDialog->List()->imageSource = nullptr;
    resultDialog->List()->onSelection = nullptr;
    resultDialog->Destroy();
  }
  if (colourCube) {
    colourCube->DetachFromView();
    colourCube->Destroy();
  }
  if (histogram) {
    histogram->DetachFromView();
    histogram->Destroy();
  }
  CountDestroy(engine);
  std::free(baseImage);
}

// True means the pointer event is used up. A click with the histogram open is swallowed without
// effect, while the colour cube takes events only when it is picking. A colour with its top byte
// set, such as 0xFF000000, means no pixel: it may be shown as a sample, but a click on it picks
// nothing.
bool CountColourPick(CScopeView& view, POINT client, bool click) {
  // Over the picture a sampling window takes the pointer and shows the
  // eyedropper; beside it a move goes on to the view's own cursor, so the
  // dropper never hangs over the empty margin.
  ViewCountState* s = State(view);
  if (s && !s->colourCube && s->histogram) {
    if (click) return true;
    bool inside = false;
    const POINT p = DisplayedPixel(view, client, &inside);
    s->histogram->ShowPixelValue(inside ? s->histogram->SampleColor(p.x, p.y) : 0xFF000000u);
    if (!inside) return false;
    view.SetCursor(ViewCursor(kCursorEyedropper));
    return true;
  }
  if (!s || !s->colourCube || !s->picking) return false;
  bool inside = false;
  const POINT p = DisplayedPixel(view, client, &inside);
  const COLORREF colour = inside ? s->colourCube->SampleColor(p.x, p.y, s->sampleSize) : 0xFF000000u;
  if (click) {
    if (!(colour & 0xFF000000u)) s->colourCube->PickColor(colour);
    return true;
  }
  s->colourCube->ShowPixelColor(colour);
  if (!inside) return false;
  view.SetCursor(ViewCursor(kCursorEyedropper));
  return true;
}

// Labels can show areas and perimeters in the current unit, so they are stamped again through a
// new render. Method 2 labels show object numbers only and need none, but the list's rows are
// refilled in either case.
void CountUnitsChanged(CScopeView& view) {
  ViewCountState* s = State(view);
  if (!s || !s->engine) return;
  if (s->labels.labelMethod != 2)
    if (PackedDib* result = CountApplyOptions(s->engine, &s->params)) ShowRendered(view, result);
  if (s->resultDialog) s->resultDialog->List()->FillRows();
}

void CloseCountWindows(CScopeView& view) {
  ViewCountState* s = State(view);
  if (!s) return;
  if (s->resultDialog) s->resultDialog->Destroy();
  // A sampling window whose own options dialog is up is left open.
  if (s->colourCube && !s->colourCube->optionsOpen) s->colourCube->Reject();
  if (s->histogram && !s->histogram->optionsOpen) s->histogram->Reject();
}

// Setting an empty function brings back the main frame's untitled windows.
void SetCountResultViewMaker(std::function<CScopeView*()> maker) { ResultViewMaker() = std::move(maker); }

bool ViewIsCounting(const CScopeView& view) {
  // The state object outlives a cancelled window, so its existence proves nothing; its members
  // have to be tested.
  const ViewCountState* s = view.count.get();
  return s && (s->engine || s->resultDialog || s->colourCube || s->histogram);
}

bool CountWindowPreviews(const CScopeView& view) {
  const ViewCountState* s = view.count.get();
  return s && (s->colourCube || s->histogram);
}

// Callers give up both result and engine here and must not free them afterwards. An engine the
// view already had is destroyed, and a zero in either zoom term leaves the view's zoom alone.
void InitCountResultImage(CScopeView& view, PackedDib* result, CountEngine* engine, int32_t zoomDen, int32_t zoomNum,
                          int32_t method, const CountParams& params, const CountLabelOptions& labels) {
  view.untitledNumber = CScopeView::NextUntitledNumber();
  view.path = UntitledName(view.untitledNumber);
  view.UpdateTitle();
  if (!view.count) view.count = std::make_unique<ViewCountState>();
  ViewCountState& s = *view.count;
  CountDestroy(s.engine);
  s.engine = engine;
  s.method = method;
  s.params = params;
  s.labels = labels;
  if (zoomNum != 0 && zoomDen != 0) view.SetZoom(zoomNum, zoomDen);
  // The first undo step is a counting state: undo and redo move the split
  // lines in force.
  view.SetImage(result, lirrak_string("ids_objcount"), undo::kCountState);
  // Needs the engine and labels stored above and the picture set on the view. The target is
  // view.image itself, so the labels go straight into it after the clean copy has been kept.
  DrawCountMarks(view, view.image, true, nullptr, 0);
  view.FreeDisplayCache();
  view.Refresh();
}

// Stamps labels into target. A null list labels each object, except with labelMethod 2, where it
// labels none. With keepBase the pixels are saved before any text is drawn, even when no label
// follows, since a later selection starts from that copy. If the copy cannot be allocated,
// baseImage stays null and RefreshCountOverlay leaves the picture alone.
void DrawCountMarks(CScopeView& view, PackedDib* target, bool keepBase, const int32_t* list, int32_t n) {
  ViewCountState* s = State(view);
  if (!target || !s) return;
  if (view.image && target != view.image) {
    target->biXPelsPerMeter = view.image->biXPelsPerMeter;
    target->biYPelsPerMeter = view.image->biYPelsPerMeter;
  }
  const int32_t method = s->labels.labelMethod;
  if (method == 2 && (!list || n <= 0)) {
    if (keepBase) {
      std::free(s->baseImage);
      s->baseImage = nullptr;
      const uint64_t bytes = DibBlockSize(target);
      if (bytes && (s->baseImage = static_cast<PackedDib*>(std::malloc(bytes)))) std::memcpy(s->baseImage, target, bytes);
    }
    return;
  }
  CountObjectRecord* rows = nullptr;
  const int32_t count = CountGetResults(&rows, s->engine);
  if (keepBase) {
    std::free(s->baseImage);
    s->baseImage = nullptr;
    const uint64_t bytes = DibBlockSize(target);
    if (bytes && (s->baseImage = static_cast<PackedDib*>(std::malloc(bytes)))) std::memcpy(s->baseImage, target, bytes);
  }
  if (count <= 0) return;
  const UnitSlot& unit = UnitTable.slots[std::clamp(UnitTable.current, 0, kUnitSlotCount - 1)];
  const double calibration = Calibration(view);
  // Scale from pixels to the chosen unit, 1.0 for unit 0 or an uncalibrated picture. A factor of
  // 1000 with a calibration of 2000 gives 0.5, so a perimeter of 80 prints as 40 and an area of
  // 400, scaled twice, as 100.
  const double f = UnitTable.current != 0 && calibration > 0 && unit.factor > 0 ? unit.factor / calibration : 1.0;
  const int decimals = std::clamp(LayerDefaults.decimal, 0, 6);
  TextStampContext context;
  BeginTextStamp(&context, target);
  for (int32_t i = 0; i < count; ++i) {
    const CountObjectRecord& r = rows[i];
    if (r.number == 0) continue;
    // The list holds object numbers, not row positions, so it is searched by r.number.
    if (list && std::find(list, list + n, r.number) == list + n) continue;
    wxString text;
    if (method == 2 || s->labels.labelType == 0) text = wxString::Format("%d", r.number);
    else if (s->labels.labelType == 1) text = wxString::Format("%.*f", decimals, r.area * f * f);
    else text = wxString::Format("%.*f", decimals, r.perimeter * f);
    const bool invert = method != 1;
    StampText(&context, text, int(r.centerX), int(r.centerY), s->labels.labelColor, invert ? 1 : 0);
  }
  std::free(rows);
}

void RefreshCountOverlay(CScopeView& view, const int32_t* list, int32_t n) {
  ViewCountState* s = State(view);
  if (s && s->baseImage && view.image) {
    // The copy and the image may differ in size after an undo: never more
    // than the smaller block.
    const uint64_t bytes = std::min(DibBlockSize(s->baseImage), DibBlockSize(view.image));
    const bool sameShape = s->baseImage->biWidth == view.image->biWidth &&
                           s->baseImage->biHeight == view.image->biHeight &&
                           s->baseImage->biBitCount == view.image->biBitCount;
    // Writing the clean copy back removes the old labels before the new ones are drawn, and
    // keepBase is false so that a labelled picture never becomes the copy. When the shapes differ
    // the picture is left as it is.
    if (sameShape && bytes) {
      std::memcpy(view.image, s->baseImage, bytes);
      DrawCountMarks(view, view.image, false, list, n);
    }
    view.FreeDisplayCache();
    RefreshLineProfile(view);
  }
  view.Refresh();
}

// The history index is used directly as the number of split lines in force: step 0 is the fresh
// count and each committed split adds one step, so step 2 shows two lines.
int RestoreCountUndoItem(CScopeView& view, int32_t index) {
  CountEngine* engine = Engine(view);
  if (!engine) return 1;
  return ShowEngineState(view, CountSetSplitLineCount(engine, index));
}

void RemoveCountUndoObjects(CScopeView& view, const int32_t* positions, int32_t count) {
  CountEngine* engine = Engine(view);
  if (!engine || !positions || count <= 0) return;
  std::vector<uint32_t> indices;
  for (int32_t i = 0; i < count; ++i) {
    // One negative position cancels the whole removal before the engine has been touched.
    if (positions[i] < 0) return;
    indices.push_back(uint32_t(positions[i]));
  }
  ShowEngineState(view, CountRemoveSplitLines(engine, indices.data(), count));
}

// True keeps the press from the mouse modes. A press beside the picture still captures the mouse
// but records no point, so the stroke then begins with the first move.
bool CountSplitPress(CScopeView& view, POINT client) {
  if (CountColourPick(view, client, true)) return true;
  ViewCountState* s = State(view);
  if (!s || !s->splitMode || !s->engine) return false;
  // A counting window samples the picture: the press is its, and neither a
  // split line nor the mouse mode's shape starts.
  if (s->colourCube || s->histogram) return true;
  s->splitPoints.clear();
  bool inside = false;
  const POINT p = ImagePixelFromBottom(view, client, &inside);
  if (inside) s->splitPoints.push_back(p);
  if (!view.HasCapture()) view.CaptureMouse();
  return true;
}

bool CountSplitMove(CScopeView& view, POINT client) {
  if (CountColourPick(view, client, false)) return true;
  ViewCountState* s = State(view);
  if (!s || !s->splitMode || !s->engine) return false;
  // The pen stays while Split Objects is on, hovering or drawing; leaving
  // the mode gives the next move the mouse mode's cursor again.
  view.SetCursor(ViewCursor(kCursorSplitPen));
  if (!view.HasCapture() || s->colourCube || s->histogram) return true;
  bool inside = false;
  // Points outside the picture are kept unclamped, so a split line can be drawn right across the
  // edge.
  s->splitPoints.push_back(ImagePixelFromBottom(view, client, &inside));
  // The rubber band is painted over the picture, never into it: a split
  // that is cancelled or fails leaves the image untouched.
  view.Refresh();
  return true;
}

bool CountSplitRelease(CScopeView& view, bool commit) {
  ViewCountState* s = State(view);
  if (!s || !s->splitMode || !s->engine) return false;
  if (view.HasCapture()) view.ReleaseMouse();
  std::vector<POINT> points;
  // Swapping empties the stored stroke first, so the repaints below no longer draw the rubber
  // band, whether the split is committed, cancelled or fails.
  points.swap(s->splitPoints);
  // A plain click leaves a single point and makes no split. The engine is given x and y in turn
  // but is told the number of points, so three points mean six values and a count of 3.
  if (commit && points.size() >= 2) {
    std::vector<int32_t> xy;
    for (const POINT& p : points) {
      xy.push_back(p.x);
      xy.push_back(p.y);
    }
    if (PackedDib* result = CountSplitObjects(s->engine, xy.data(), int32_t(points.size()))) {
      ShowRendered(view, result);
      // The step is recorded only once a split has succeeded, and without a picture: undo and redo
      // have the engine render the state again through RestoreCountUndoItem.
      if (undo::UndoHistory* h = undo::TheUndoHistory())
        h->PushUndoStep(&view, lirrak_string("ids_objsplit"), nullptr, undo::kCountState);
    }
  }
  view.Refresh();
  return true;
}

// Drops an unfinished stroke without committing it. Unlike ToggleSplitObjects it asks the engine
// for no new render.
void CountEndSplitMode(CScopeView& view) {
  ViewCountState* s = view.count.get();
  if (!s || !s->splitMode) return;
  if (!s->splitPoints.empty() && view.HasCapture()) view.ReleaseMouse();
  s->splitMode = 0;
  s->splitPoints.clear();
  view.Refresh();
}

// Reverses ImagePixelFromBottom: with a height of 100 at 2:1, point (20, 74) is drawn at (40, 50)
// from the image rectangle's corner. No scroll offset is subtracted, so the dc has to be set up
// for the scrolled view already.
void PaintCountSplitLine(CScopeView& view, wxDC& dc) {
  ViewCountState* s = State(view);
  if (!s || s->splitPoints.size() < 2) return;
  RECT r;
  view.GetImageRect(&r);
  const SIZE size = view.ImageSize();
  const int32_t num = std::max(1, view.zoomNum), den = std::max(1, view.zoomDen);
  std::vector<wxPoint> points;
  for (const POINT& p : s->splitPoints)
    points.emplace_back(r.left + MulDiv(p.x, num, den), r.top + MulDiv(size.cy - 1 - p.y, num, den));
  const wxPen old = dc.GetPen();
  dc.SetPen(wxPen(*wxBLACK, 1));
  dc.DrawLines(int(points.size()), points.data());
  dc.SetPen(old);
}

void BindViewCountCommands(CScopeView& view) {
  for (int id : {kCmdWatershed, kCmdOtsuDark, kCmdOtsuBright}) {
    const int method = MethodOf(id);
    view.Bind(wxEVT_MENU, [&view, method](wxCommandEvent&) { RunCountMethod(view, method); }, id);
    view.Bind(wxEVT_UPDATE_UI, [&view, id](wxUpdateUIEvent& e) { e.Enable(CountMethodEnabled(view, id)); }, id);
  }
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { ToggleSplitObjects(view); }, kCmdSplitObjects);
  view.Bind(
      wxEVT_UPDATE_UI,
      [&view](wxUpdateUIEvent& e) {
        // Without an engine there may be no state at all, so the check mark tests this flag before
        // it reads splitMode.
        const bool on = view.image && Engine(view);
        e.Enable(on);
        e.Check(on && State(view)->splitMode);
      },
      kCmdSplitObjects);
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { OpenColourCube(view); }, kCmdColourCube);
  view.Bind(wxEVT_UPDATE_UI, [&view](wxUpdateUIEvent& e) { e.Enable(CountMethodEnabled(view, kCmdColourCube)); },
            kCmdColourCube);
  for (int id : {kCmdRgbHistogram, kCmdHsvHistogram}) {
    const bool rgb = id == kCmdRgbHistogram;
    view.Bind(wxEVT_MENU, [&view, rgb](wxCommandEvent&) { OpenCountHistogram(view, rgb); }, id);
    view.Bind(wxEVT_UPDATE_UI, [&view, id](wxUpdateUIEvent& e) { e.Enable(CountMethodEnabled(view, id)); }, id);
  }
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { ToggleCountResult(view); }, kCmdCountResult);
  view.Bind(wxEVT_UPDATE_UI, [&view](wxUpdateUIEvent& e) { e.Enable(view.image && Engine(view)); }, kCmdCountResult);
}
