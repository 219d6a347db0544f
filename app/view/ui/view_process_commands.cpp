/*
 * Carries out menu commands on a view's picture and supplies the line profile window with pixels
 * from the line selected in a view. A command is first checked against facts gathered from the
 * view, then the current picture is registered as the undo base, and only then does the command
 * work through the address of view.image. A nonzero result drops the display cache, redraws the
 * view and updates the line profile. Crop has a path of its own because shapes and the undo step
 * must follow the new origin. One profile window serves the views, so its source view is set
 * before it samples and forgotten when that view goes.
 */
#include "app/view/ui/view_process_commands.h"

#include <wx/event.h>

#include <algorithm>
#include <string>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/shape.h"
#include "app/process/dialogs/profile_graph_logic.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/ui/curve_dialog.h"
#include "app/process/ui/filter_sheet.h"
#include "app/process/ui/histogram_dialog.h"
#include "app/process/ui/pd_entries.h"
#include "app/process/ui/profile_window.h"
#include "app/process/ui/pseudo_color_dialog.h"
#include "app/process/ui/surface_plot.h"
#include "app/services/app_documents.h"
#include "app/services/undo_history.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/controls/frame_bars.h"
#include "platform/framix/framix.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_analysis_commands.h"
#include "platform/lirrak/lirrak.h"

namespace {

// The family the view runs now.
constexpr int kBuilt[] = {ID_PD_BRIGHTNESS_CONTRAST, ID_PD_ADJUST_COLOR, ID_PD_HMS,          ID_PD_GAMMA,
                          ID_PD_AUTO_LEVEL,          ID_PD_AUTO_CONTRAST, ID_PD_GRAY,        ID_PD_INVERT,
                          ID_PD_COLOR_QUANTIZE,      ID_PD_FILTER_COLOR, ID_PD_EXTRACT_COLOR, ID_PD_ROTATE_90,
                          ID_PD_ROTATE_180,          ID_PD_ROTATE_270,   ID_PD_ROTATE_ANY,   ID_PD_FLIP_HORIZONTAL,
                          ID_PD_FLIP_VERTICAL,       ID_PD_CROP,         ID_PD_SCALE,        ID_PD_PSEUDO_COLOR,
                          ID_PD_BINARY,              ID_PD_RANGE,
                          ID_PD_FILTER,              ID_PD_CURVE};

bool IsLiveKind(int32_t kind) { return kind == kViewLive || kind == kViewPlayback; }

// Only kViewImage views carry the mark. The title is rebuilt just on the change from unmodified to
// modified, so a second edit leaves it alone.
void MarkModified(CScopeView& view) {
  if (view.kind != kViewImage) return;
  const bool was = (view.flags & kViewImageModified) != 0;
  view.flags |= kViewImageModified;
  if (!was) view.UpdateTitle();
}

// Checks, undo, shape shift and redraw all happen here, since RunViewProcessCommand hands Crop
// over before its own steps. Returns 0 when the picture was not cropped.
int RunCrop(CScopeView& view) {
  if (!IsViewFreeForProcessing(GatherProcessFacts(view)) || !(view.flags & kViewSelectionShown)) return 0;
  RECT r{};
  if (!CropRectFromSelection(view.selectionRect, &r)) return 0;
  // The selection goes before the crop is tried, so a failed crop also ends without one; the
  // Refresh on that path removes it from the screen.
  view.flags &= ~kViewSelectionShown;
  undo::UndoHistory* h = undo::TheUndoHistory();
  // The base has to be set while view.image is still the uncropped picture, because DibCrop works
  // on that same pointer.
  if (h) h->SetUndoBaseImage(&view, view.image);
  if (!DibCrop(&view.image, r)) {
    view.Refresh();
    return 0;
  }
  // The step is committed before the offset is stored, as the code below writes into the newest
  // entry of the history's list.
  if (h) h->CommitStep(&view, lirrak_string("ids_pddll_crop"), view.image);
  // Offsets add up over successive crops: a crop at (100, 50) followed by one at (20, 10) inside
  // the result leaves (120, 60), the corner measured in the first picture.
  view.cropOffset[0] += r.left;
  view.cropOffset[1] += r.top;
  // The step remembers where its picture lies in the first one, so undo
  // and redo put the shapes back with it.
  if (h) {
    if (undo::UndoClient* c = h->FindClient(&view); c && !c->items.empty()) {
      c->items.back().cropOffsetX = view.cropOffset[0];
      c->items.back().cropOffsetY = view.cropOffset[1];
    }
  }
  view.FreeDisplayCache();
  view.OnImageChanged(3);
  // The shapes get this crop's own corner, not the running total: they already moved with the
  // earlier crops, and the total would shift them twice.
  if (!CScopeView::IsAstronomyEdition() && view.layers) view.layers->OffsetShapes(r.left, r.top);
  if (view.kind == kViewImage) {
    MarkModified(view);
    view.Refresh();
    MarkLayersModified(&view);
  } else {
    view.Refresh();
  }
  PdUpdateLineProfile(&view);
  return 1;
}

}  // namespace

// Without a picture, bitCount and isColor keep the defaults of ProcessFacts, so rules must look at
// hasImage first.
ProcessFacts GatherProcessFacts(const CScopeView& view) {
  ProcessFacts f;
  f.hasImage = view.image != nullptr;
  f.kind = view.kind;
  if (view.image) {
    // A header size of 12 means BITMAPCOREHEADER, whose width and height are 16-bit. Its bit count
    // lies at byte 10, which is element 5 when read as 16-bit words; biBitCount would read at byte
    // 14, past that header.
    f.bitCount = view.image->biSize == 12 ? reinterpret_cast<const uint16_t*>(view.image)[5] : view.image->biBitCount;
    f.isColor = DibIsColor(view.image) != 0;
  }
  f.selectionShown = (view.flags & kViewSelectionShown) != 0;
  // A count engine and its windows hold the picture: nothing may replace it
  // under them.
  f.counting = ViewIsCounting(view);
  return f;
}

// Sets refreshView in the shared callback table and copies the other entries from it as they are
// at this moment, so a callback installed later reaches only hosts built after that.
PreviewHost ProcessHostFor(CScopeView& view) {
  HostCallbacks& hc = TheHostCallbacks();
  // The processing dialogs repaint through the view's routine.
  hc.refreshView = &RefreshView;
  PreviewHost host;
  host.owner = &view;
  host.restoreImage = hc.restoreImage;
  host.refresh = &RefreshView;
  host.commitStep = hc.commitStep;
  host.undoStep = hc.undoStep;
  return host;
}

// Engine commands change the picture directly and their undo step is committed here. The other
// entries receive the host with its commitStep, and nothing is committed here on their behalf.
int RunViewProcessCommand(CScopeView& view, int id) {
  if (id == ID_PD_CROP) return RunCrop(view);
  // The whole enable rule, also for a command that arrives by key.
  if (!IsProcessCommandEnabled(id, GatherProcessFacts(view))) return 0;
  if (undo::UndoHistory* h = undo::TheUndoHistory()) h->SetUndoBaseImage(&view, view.image);
  const PreviewHost host = ProcessHostFor(view);
  // The commands get the address of the view's pointer, not the picture, so that one needing a
  // block of another size can put it in place.
  PackedDib** slot = &view.image;
  int result = 0;
  if (IsViewEngineCommand(id)) {
    result = RunViewEngineCommand(id, slot);
    if (result && host.commitStep) host.commitStep(&view, lirrak_string(ViewCommandLabelKey(id)), view.image);
  } else {
    switch (id) {
      case ID_PD_BRIGHTNESS_CONTRAST: result = PdBrightnessContrast(slot, host, &view); break;
      case ID_PD_ADJUST_COLOR: result = PdAdjustColor(slot, host, &view); break;
      case ID_PD_HMS: result = PdAdjustHms(slot, host, &view); break;
      case ID_PD_GAMMA: result = PdGamma(slot, host, &view); break;
      case ID_PD_AUTO_LEVEL: result = PdAutoLevel(slot, host); break;
      case ID_PD_AUTO_CONTRAST: result = PdAutoContrast(slot, host); break;
      case ID_PD_COLOR_QUANTIZE: result = PdColorQuantize(slot, host, &view); break;
      case ID_PD_FILTER_COLOR: result = PdFilterColor(slot, host, &view); break;
      case ID_PD_EXTRACT_COLOR: result = PdExtractColor(slot, host, &view); break;
      case ID_PD_ROTATE_ANY: result = PdRotate(slot, host, 50, &view); break;
      case ID_PD_SCALE: result = PdScale(slot, host, &view); break;
      case ID_PD_PSEUDO_COLOR: result = PdPseudoColor(slot, host, &view); break;
      case ID_PD_BINARY: result = PdBinary(slot, host, &view); break;
      case ID_PD_RANGE: result = PdRange(slot, host, &view); break;
      case ID_PD_FILTER: result = PdFilter(slot, host, &view); break;
      case ID_PD_CURVE: result = PdCurve(slot, host, &view); break;
      default: return 0;
    }
  }
  // Zero means no change: the cache, the modified mark and the title stay as they were.
  if (!result) return 0;
  view.FreeDisplayCache();
  // Only geometry commands make this call, with the same code as Crop; the others just redraw.
  if (IsGeometryCommand(id)) view.OnImageChanged(3);
  MarkModified(view);
  view.Refresh();
  PdUpdateLineProfile(&view);
  return result;
}

void BindViewProcessCommands(CScopeView& view) {
  for (int id : kBuilt) {
    // The handlers hold the view by reference, which works because they are bound on the view
    // itself and go with it. The id is copied, since the loop variable ends with each pass.
    view.Bind(
        wxEVT_MENU,
        [&view, id](wxCommandEvent& e) {
          // On a live picture Crop is the live frame's capture.
          if (id == ID_PD_CROP && IsLiveKind(view.kind)) {
            wxCommandEvent capture(wxEVT_MENU, ID_CAPTURE_IMAGE);
            if (wxWindow* frame = view.GetParent()) frame->GetEventHandler()->ProcessEvent(capture);
            return;
          }
          RunViewProcessCommand(view, id);
        },
        id);
    view.Bind(
        wxEVT_UPDATE_UI,
        [&view, id](wxUpdateUIEvent& e) {
          if (id == ID_PD_CROP && IsLiveKind(view.kind)) {
            // Asks the frame with an update event of its own whether capture is possible. Crop is
            // enabled only if a handler took that event and enabled it; no frame or no handler
            // leaves it disabled.
            wxUpdateUIEvent capture(ID_CAPTURE_IMAGE);
            wxWindow* frame = view.GetParent();
            e.Enable(frame && frame->GetEventHandler()->ProcessEvent(capture) && capture.GetEnabled());
            return;
          }
          e.Enable(IsProcessCommandEnabled(id, GatherProcessFacts(view)));
        },
        id);
  }
  // The analysis windows look and change nothing.
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { PdHistogram(&view.image, &view); }, ID_PD_HISTOGRAM);
  view.Bind(
      wxEVT_UPDATE_UI,
      [&view](wxUpdateUIEvent& e) { e.Enable(IsProcessCommandEnabled(ID_PD_HISTOGRAM, GatherProcessFacts(view))); },
      ID_PD_HISTOGRAM);
  view.Bind(wxEVT_MENU, [&view](wxCommandEvent&) { OnLineProfile(view); }, ID_PD_LINE_PROFILE);
  view.Bind(
      wxEVT_UPDATE_UI,
      [&view](wxUpdateUIEvent& e) {
        e.Enable(IsLineProfileEnabled(view));
        CProfileDlg* window = LineProfileWindow();
        CheckWhereCheckable(e, window && window->IsShown());
      },
      ID_PD_LINE_PROFILE);
  // The surface plot turns a copy of the picture; the picture stays as it is.
  view.Bind(
      wxEVT_MENU,
      [&view](wxCommandEvent&) {
        if (IsProcessCommandEnabled(ID_PD_SURFACE_PLOT, GatherProcessFacts(view)))
          PdSurfacePlot(&view.image, &view, TheHostCallbacks().openDibAsDocument);
      },
      ID_PD_SURFACE_PLOT);
  view.Bind(
      wxEVT_UPDATE_UI,
      [&view](wxUpdateUIEvent& e) { e.Enable(IsProcessCommandEnabled(ID_PD_SURFACE_PLOT, GatherProcessFacts(view))); },
      ID_PD_SURFACE_PLOT);
}

// ------------------------------------------------------------------ line profile

namespace {

// The callback signature is untyped: view must have been converted from a CScopeView pointer and
// samples from a pointer to a vector of uint32_t, or the casts back are invalid. Null for either
// gives 0.
int HostSampleProfileLine(void* view, void* samples) {
  if (!view || !samples) return 0;
  return SampleLinePixels(*static_cast<CScopeView*>(view), static_cast<std::vector<uint32_t>*>(samples));
}

int SampleForWindow(void* view, std::vector<uint32_t>* samples) { return HostSampleProfileLine(view, samples); }

// The callback is looked up at each call, so one installed after the window opened is still used;
// with none set the result is null.
void* OpenForWindow(const void* image) {
  return TheHostCallbacks().openDibAsDocument ? TheHostCallbacks().openDibAsDocument(image) : nullptr;
}

}  // namespace

// The session belongs to the parent frame. The dynamic_cast gives null for a missing parent as
// well as for one of another type, and both end as 0.
FramixHandle LiveCaptureHandle(const CScopeView& view) {
  if (!IsLiveKind(view.kind)) return 0;
  const auto* frame = dynamic_cast<const CScopeFrame*>(view.GetParent());
  return frame && frame->live ? frame->live->captureHandle : 0;
}

bool IsLineProfileEnabled(const CScopeView& view) {
  // A live picture is read from the engine while its source is open.
  if (IsLiveKind(view.kind)) {
    const FramixHandle h = LiveCaptureHandle(view);
    return h && framix_fSource(h) != 0;
  }
  // Like every image command, not on a picture a count holds.
  return view.image != nullptr && !ViewIsCounting(view);
}

// The test for two points is what lets SampleLinePixels read points[0] and points[1] without
// checking again.
bool IsSingleLineSelected(const CScopeView& view) {
  if (!view.layers || !view.layers->selection) return false;
  const std::vector<Shape*>& selected = view.layers->selection->selected;
  if (selected.size() != 1 || !selected[0]) return false;
  ShapeGeometry g;
  selected[0]->GetGeometry(g);
  return g.kind == kKindLine && g.pointCount >= 2;
}

// An engine session takes precedence over view.image, for the bounds as well as the colours, so
// both come from the same source. IsSingleLineSelected has already established that layers,
// selection and the one shape exist.
int SampleLinePixels(CScopeView& view, std::vector<uint32_t>* samples) {
  if (!samples || !IsSingleLineSelected(view)) return 0;
  const FramixHandle live = LiveCaptureHandle(view);
  if (!view.image && !live) return 0;
  ShapeGeometry g;
  view.layers->selection->selected[0]->GetGeometry(g);
  // Only the points on the picture are listed: a line's end points may lie
  // anywhere (a damaged layer file), the picture bounds the walk.
  SIZE bounds{0, 0};
  if (live) {
    int w = 0, h = 0;
    if (FAILED(framix_video_size(live, &w, &h))) return 0;
    bounds = SIZE{w, h};
  } else {
    bounds = DibPictureSize(view.image);
  }
  const std::vector<POINT> points = LineDdaPoints(g.points[0], g.points[1], bounds);
  if (points.empty()) return 0;
  if (live) {
    // The engine reads every point of its current frame at once; a failed
    // read leaves nothing.
    const size_t start = samples->size();
    samples->resize(start + points.size());
    const int n = framix_get_pixel(live, points.data(), int(points.size()), samples->data() + start);
    // Trims the vector to what was read: with 10 entries before, 200 points asked and 150
    // delivered, it goes from 210 to 160. A negative count is taken as 0 here, then the clear
    // below also drops the entries that were there before the call.
    samples->resize(start + size_t(std::max(n, 0)));
    if (n < 0) samples->clear();
    return n > 0 ? 1 : 0;
  }
  return SampleLineColours(view.image, points, samples) > 0 ? 1 : 0;
}

// The callbacks are handed over before the window is used, and the source view is set before
// Resample, which would otherwise read the view followed until now. If the window is not shown
// after the call, its source is left alone.
void OnLineProfile(CScopeView& view) {
  if (!IsLineProfileEnabled(view)) return;
  TheHostCallbacks().sampleProfileLine = &HostSampleProfileLine;
  ProfileHost host;
  host.sample = &SampleForWindow;
  host.openDib = &OpenForWindow;
  CProfileDlg* window = PdLineProfile(host);
  if (!window || !window->IsShown()) return;
  window->SetSourceView(&view);
  window->Resample();
}

void RefreshLineProfileOnLayerEvent(CScopeView& view, int32_t code) {
  switch (code) {
    case 10: case 11: case 12: case 14: case 15: case 23: PdUpdateLineProfile(&view); break;
    default: break;
  }
}

// Activating the view already followed returns early, so it costs no new sampling.
void FollowWithLineProfile(CScopeView& view) {
  CProfileDlg* window = LineProfileWindow();
  if (!window || !window->IsShown() || window->SourceView() == &view) return;
  window->SetSourceView(&view);
  window->Resample();
}

// The window keeps a pointer to its source view, so this must run before the view is destroyed.
// The comparison keeps a closing view from detaching the window from another one.
void ForgetViewInProcessWindows(CScopeView& view) {
  if (CProfileDlg* window = LineProfileWindow(); window && window->SourceView() == &view) window->ForgetSourceView();
}

// Unlike FollowWithLineProfile, this never changes which view is followed, and it samples only
// while exactly one line is selected.
void RefreshLineProfile(CScopeView& view) {
  CProfileDlg* window = LineProfileWindow();
  if (!window || window->SourceView() != &view || !window->IsShown() || !IsSingleLineSelected(view)) return;
  window->Resample();
}
