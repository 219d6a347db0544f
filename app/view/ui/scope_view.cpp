/*
 * Shows a still, sequence or live picture in a scrolling window and handles its zoom, scrolling,
 * painting and undo. The view owns the image block; SetImage and the undo callbacks replace it and
 * then run OnImageChanged, which brings scroll range, rulers, layers and status panes up to date.
 * Points are in client or in view coordinates, which differ by the scroll position. Painting
 * either draws the picture straight to the window's buffer or first composes it with layers, grid,
 * selection and handles in a bitmap. The current view and the edition are shared by all views, on
 * the UI thread.
 */
#include "app/view/ui/scope_view.h"

#include <wx/aui/tabmdi.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/layers/engine/drawing_tools.h"
#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/ui/wx_layer_canvas.h"
#include "app/services/app_documents.h"
#include "app/services/menu_text.h"
#include "app/services/undo_history.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/frame_host.h"
#include "app/controls/theme.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/app_services.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/dib_draw.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_tools_view.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/view_analysis_commands.h"
#include "app/view/ui/view_commands_ui.h"
#include "app/view/ui/view_count_state.h"
#include "app/view/ui/view_edf_commands.h"
#include "app/view/ui/view_print.h"
#include "app/view/ui/view_process_commands.h"
#include "app/view/ui/view_mouse_host.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

// Process-wide view state; UI thread only.
CScopeView* g_currentView = nullptr;
int32_t g_lastMouseMode = 0;
uint32_t g_untitledCounter = 0;
bool g_astronomy = false;
ResolutionUnit g_resolutionUnit;
CScopeView::ResolutionDialogFn g_resolutionDialog;

struct DibFree {
  void operator()(PackedDib* d) const { std::free(d); }
};

// A negative biHeight marks a bitmap stored with its top row first, so the height is the absolute
// value: -480 and 480 both mean 480 rows.
int32_t DibHeight(const PackedDib* d) { return d->biHeight < 0 ? -d->biHeight : d->biHeight; }

std::string Text(const char* key) {
  const char* t = lirrak_string(key);
  return t ? t : "";
}

// The static trampolines the undo service calls; a null owner does nothing.
int UndoRestoreItem(void* owner, const std::string& label, const void* data, uint64_t size, int32_t kind,
                    int32_t x, int32_t y, int32_t index) {
  return owner ? static_cast<CScopeView*>(owner)->RestoreUndoItem(label, data, size, kind, x, y, index) : 0;
}
int UndoRestoreImageBlock(void* owner, const void* data, uint64_t size) {
  return owner ? static_cast<CScopeView*>(owner)->RestoreImageBlock(data, size) : 0;
}
void* UndoCopyImageBlock(void* owner, uint64_t* size) {
  return owner ? static_cast<CScopeView*>(owner)->CopyImageBlock(size) : nullptr;
}
void UndoRestoreSegmentation(void* owner, int32_t kind, const int32_t* positions, int32_t count) {
  if (owner) static_cast<CScopeView*>(owner)->RestoreSegmentationItem(kind, positions, count);
}

// Inverts the outline of a square in a bitmap (the handles must show on any
// picture, and this desktop has no XOR drawing).
void InvertSquareOutline(wxBitmap& bitmap, int left, int top, int side) {
  wxNativePixelData data(bitmap);
  if (!data) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  wxNativePixelData::Iterator p(data);
  auto invert = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    p.MoveTo(data, x, y);
    p.Red() = 255 - p.Red();
    p.Green() = 255 - p.Green();
    p.Blue() = 255 - p.Blue();
  };
  const int right = left + side - 1, bottom = top + side - 1;
  // Inverting a pixel twice would bring back the old colour, so each pixel of the outline may be
  // visited only once. The two rows take the corners, the columns run from top + 1 to bottom - 1,
  // and the comparisons of bottom with top and right with left cover a side of 1.
  for (int x = left; x <= right; ++x) {
    invert(x, top);
    if (bottom != top) invert(x, bottom);
  }
  for (int y = top + 1; y < bottom; ++y) {
    invert(left, y);
    if (right != left) invert(right, y);
  }
}

}  // namespace

// ------------------------------------------------------------------ life

CScopeView::CScopeView(CScopeFrame* owner, int32_t viewKind) {
  kind = viewKind;
  frame = owner;
  createdTime = static_cast<int64_t>(std::time(nullptr));
  mouseMode = g_lastMouseMode;
  if (AppServices* app = TheAppServices()) {
    zvqCompress = ClampZvqCompress(app->Profile().GetInt("Settings", "ZvqCompress", 1));
    g_astronomy = app->IsAstronomy();
  }
  if (kind == kViewImage || kind == kViewSer) OpenViews().Add(this);
}

// The order matters: the drag is abandoned while mouseHost_ still exists, the active layer
// document is cleared while layers still points to it, and the undo service forgets this pointer
// before the object is gone. g_currentView is a plain pointer and is reset here so that it does
// not dangle.
CScopeView::~CScopeView() {
  // A select drag in this view ends with it.
  if (mouseHost_) AbandonToolDrag(*mouseHost_);
  ForgetViewInProcessWindows(*this);
  ReleaseViewLiveTools(*this);
  SaveLiveGridLines(*this);
  mouse_.reset();
  mouseHost_.reset();
  if (layers && ActiveLayerDocument() == layers.get()) SetActiveLayerDocument(0);
  layers.reset();
  ReleaseImageState();
  if (registered_) {
    if (undo::UndoHistory* h = undo::TheUndoHistory()) h->UnregisterUndoClient(this);
  }
  if (kind == kViewImage || kind == kViewSer) OpenViews().Remove(this);
  if (g_currentView == this) g_currentView = nullptr;
}

bool CScopeView::Create(wxWindow* parent, wxWindowID id, IScopeViewHost* host) {
  host_ = host;
  // The whole client is painted by the view (background bands included),
  // through one buffer, so nothing flickers.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Resource ids of the 0xE000 range travel in wx's id space.
  if (!wxScrolledCanvas::Create(parent, CommandToWxId(id), wxDefaultPosition, wxDefaultSize,
                                wxHSCROLL | wxVSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE))
    return false;
  // One scroll unit is one pixel, so GetViewStart gives pixels and ScrollPosition can be added to
  // client coordinates without scaling.
  SetScrollRate(1, 1);
  SetVirtualSize(0, 0);
  BindEvents();
  if (!g_astronomy) {
    // The hook is not tied to one view and every new view sets it again, so the lambda captures
    // nothing and finds its view from the handle; the dynamic_cast drops handles of other windows.
    SetLayerViewEventHook([](WindowHandle view, int32_t code) {
      if (auto* v = dynamic_cast<CScopeView*>(WindowFromHandle(view))) v->OnLayerEvent(code);
    });
    // The callbacks hold a bare this. The view owns layers and resets them in its destructor, so
    // the callbacks do not outlive it.
    layers = std::make_unique<LayerDocument>(GetWindowHandle(this), [this](WindowHandle) { MarkLayersModified(this); });
    layers->invalidate = [this](WindowHandle) { Refresh(); };
    layers->invalidateBox = [this](WindowHandle, const RECT& r) {
      RefreshRect(wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    };
    layers->CreateSelection();
  }
  BindMouseEvents();
  // The profile-line sampling is installed by the views as they come up.
  return true;
}

void CScopeView::BindEvents() {
  Bind(wxEVT_PAINT, &CScopeView::OnPaintEvent, this);
  Bind(wxEVT_ERASE_BACKGROUND, &CScopeView::OnEraseBackground, this);
  Bind(wxEVT_SIZE, &CScopeView::OnSizeEvent, this);
  Bind(wxEVT_KEY_DOWN, &CScopeView::OnKeyDownEvent, this);
  Bind(wxEVT_KEY_UP, &CScopeView::OnKeyUpEvent, this);
  // A key released while another window has the focus sends no key-up here, so the tracked
  // modifiers are cleared when the focus goes.
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    heldModifiers_ = 0;
    e.Skip();
  });
  Bind(wxEVT_MOUSEWHEEL, &CScopeView::OnMouseWheelEvent, this);
  Bind(wxEVT_MIDDLE_DOWN, &CScopeView::OnMiddleDown, this);
  Bind(wxEVT_SET_FOCUS, &CScopeView::OnSetFocus, this);
  // The scroll bars are handled by the scroll helper after this; the image
  // origin is sent once the position has changed.
  for (const auto& t : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                        wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                        wxEVT_SCROLLWIN_THUMBRELEASE}) {
    // Skip hands the event to the scroll helper only after this handler returns, so the position
    // read here would still be the old one; CallAfter waits until the helper has run.
    Bind(t, [this](wxScrollWinEvent& e) {
      e.Skip();
      CallAfter([this] { AfterScroll(); });
    });
  }
  static constexpr int kCommands[] = {ID_VIEW_BEST_FIT, ID_VIEW_ACTUAL_SIZE, ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT,
                                      ID_ZOOM_FIT_KEY, ID_ZOOM_100_KEY, ID_ZOOM_50_KEY, ID_ZOOM_33_KEY,
                                      ID_ZOOM_25_KEY, ID_ZOOM_20_KEY, ID_ZOOM_10, ID_ZOOM_20, ID_ZOOM_25,
                                      ID_ZOOM_50, ID_ZOOM_75, ID_ZOOM_100, ID_ZOOM_150, ID_ZOOM_200, ID_ZOOM_300,
                                      ID_ZOOM_400, ID_ZOOM_FIT_WIDTH, ID_ZOOM_FIT_HEIGHT, ID_ZOOM_FIT_WINDOW};
  for (int id : kCommands) {
    Bind(wxEVT_MENU, &CScopeView::OnCommandEvent, this, id);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(IsZoomCommandEnabled(e.GetId())); }, id);
  }
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnResolution(); }, ID_IMAGE_RESOLUTION);
  Bind(
      wxEVT_UPDATE_UI,
      [this](wxUpdateUIEvent& e) { e.Enable(image != nullptr && !HasCountEngine() && bool(g_resolutionDialog)); },
      ID_IMAGE_RESOLUTION);
  BindViewEditCommands(*this);
  BindViewLayerCommands(*this);
  BindViewFilterCommands(*this);
  BindViewCountCommands(*this);
  BindViewCompositeCommand(*this);
  BindViewProcessCommands(*this);
  BindViewEdfCommand(*this);
  BindViewLiveTools(*this);
  BindViewPrintCommands(*this);
  BindWindowMessage(this, WM_CURSOR_SETTINGS_CHANGED, [this](uintptr_t, intptr_t) {
    crossDrawn = 0;
    Refresh();
    return intptr_t(0);
  });
}

// ------------------------------------------------------------------ process-wide state

CScopeView* CScopeView::CurrentView() { return g_currentView; }
void CScopeView::SetCurrentView(CScopeView* view) { g_currentView = view; }
int32_t CScopeView::LastMouseMode() { return g_lastMouseMode; }
void CScopeView::SetLastMouseMode(int32_t mode) { g_lastMouseMode = mode; }
uint32_t CScopeView::UntitledCounter() { return g_untitledCounter; }
uint32_t CScopeView::NextUntitledNumber() { return ++g_untitledCounter; }
void CScopeView::SetAstronomyEdition(bool astronomy) { g_astronomy = astronomy; }
bool CScopeView::IsAstronomyEdition() { return g_astronomy; }
void CScopeView::SetResolutionUnit(const ResolutionUnit& unit) { g_resolutionUnit = unit; }
void CScopeView::SetResolutionDialog(ResolutionDialogFn dialog) { g_resolutionDialog = std::move(dialog); }

bool CScopeView::HasCountEngine() const { return count && count->engine; }

void CScopeView::OnResolution() {
  // A count measured its objects in the calibration it had.
  if (!image || HasCountEngine() || !g_resolutionDialog) return;
  const double current = resolution > 0 ? resolution : double(image->biXPelsPerMeter);
  double result = 0.0;
  if (!g_resolutionDialog(*this, current, &result)) return;
  // Compared with resolution, not with current: when resolution was 0 and the shown value came
  // from the header, accepting that value still stores it.
  if (std::fabs(result - resolution) >= 2.220446049250313e-16) SetCalibration(result);
}

// resolution keeps the exact value and the header a whole number cut down from it: 3779.5 is
// stored as 3779, while 0.5 becomes 0. Readers take resolution while it is above 0 and fall back
// to the header otherwise. The update code 2 leaves the scroll range and the selection alone.
void CScopeView::SetCalibration(double pixelsPerMetre) {
  if (!image) return;
  resolution = pixelsPerMetre;
  // The header keeps whole pixels per metre; what it cannot hold is 0.
  const int32_t stored =
      pixelsPerMetre < 1.0 || pixelsPerMetre > 2147483647.0 ? 0 : static_cast<int32_t>(pixelsPerMetre);
  image->biXPelsPerMeter = image->biYPelsPerMeter = stored;
  // The capture's own bytes describe the old calibration.
  if (captureInfo) std::memset(captureInfo->image.captureBytes, 0, sizeof captureInfo->image.captureBytes);
  if (kind == kViewImage) MarkImageModified();
  OnImageChanged(2);
}

OpenViewList& CScopeView::OpenViews() {
  if (AppServices* app = TheAppServices()) return app->OpenViews();
  static OpenViewList standalone;
  return standalone;
}

wxWindow* CScopeView::FrameWindow() const {
  for (wxWindow* w = GetParent(); w; w = w->GetParent()) {
    if (dynamic_cast<MdiDocumentFrame*>(w) || w->IsTopLevel()) return w;
  }
  return GetParent();
}

// ------------------------------------------------------------------ image installation

void CScopeView::RegisterWithUndo() {
  undo::UndoHistory* h = undo::TheUndoHistory();
  if (!h) return;
  undo::UndoCallbacks cb;
  cb.restoreItem = UndoRestoreItem;
  cb.restoreImageBlock = UndoRestoreImageBlock;
  cb.copyImageBlock = UndoCopyImageBlock;
  cb.restoreSegmentation = UndoRestoreSegmentation;
  cb.openAsDocument = [](const void* data) {
    if (TheHostCallbacks().openDibAsDocument) TheHostCallbacks().openDibAsDocument(data);
  };
  h->RegisterUndoClient(path, this, std::move(cb));
  registered_ = true;
}

// Takes over newImage, which must come from malloc because it is released with std::free. Passing
// the current image again frees nothing, which allows for pixels changed in place. Mode -1 leaves
// the undo history alone, mode 0 pushes the picture itself as the opening step, and another mode
// is pushed as the step's kind, with label and no data.
void CScopeView::SetImage(PackedDib* newImage, const std::string& label, int32_t mode) {
  if (image != newImage) std::free(image);
  image = newImage;
  if (image && mode != -1) {
    RegisterWithUndo();
    if (undo::UndoHistory* h = undo::TheUndoHistory()) {
      if (h->PaneList()) h->PaneList()->DeleteAllRows();
      g_currentView = this;
      h->SetCurrentOwner(this);
      h->ShowUndoHistory(this);
      if (mode == 0)
        h->PushUndoStep(this, Text("ids_open"), image, undo::kImageState);
      else
        h->PushUndoStep(this, label, nullptr, mode);
    } else {
      g_currentView = this;
    }
  }
  // PaintSource judges the cache by its size alone, so a new picture of the same size would appear
  // with the old pixels if the cache stayed.
  FreeDisplayCache();
  if (kind == kViewImage) MarkImageModified();
  Refresh();
  OnImageChanged(3);
  RefreshLineProfile(*this);
}

// The title is rebuilt only when the flag goes from clear to set, so repeated edits do not touch
// the caption again.
void CScopeView::MarkImageModified() {
  const bool was = (flags & kViewImageModified) != 0;
  flags |= kViewImageModified;
  if (!was) UpdateTitle();
}

// den comes before num here, the other way round from SetZoom. The zoom is set first: while the
// view has no image SetZoom just stores and reports it, and SetImage then does the layout. With
// num or den 0 the picture is fitted instead. The view takes over newImage and layerBlock; the
// block is freed at the end whether it was read or not.
void CScopeView::InitNewImage(PackedDib* newImage, void* layerBlock, int32_t den, int32_t num,
                              const SaveOptions* captureRecord, int32_t resolutionFlag, double res) {
  untitledNumber = ++g_untitledCounter;
  path = UntitledName(untitledNumber);
  UpdateTitle();
  fromCapture = resolutionFlag;
  resolution = res;
  if (newImage) {
    newImage->biXPelsPerMeter = ResolutionToPelsPerMeter(res);
    newImage->biYPelsPerMeter = ResolutionToPelsPerMeter(res);
  }
  // A captured picture keeps its exposure, time, camera and pixel size: they
  // go out with every save. What captureInfo held before (a copy's record,
  // the next save's options) stays when no record comes.
  if (captureRecord && captureRecord->image.capturePresent) {
    if (!captureInfo) captureInfo = std::make_shared<SaveOptions>();
    CopyCaptureRecord(captureInfo.get(), captureRecord);
  }
  if (num != 0 && den != 0) {
    SetZoom(num, den);
  } else if (newImage && newImage->biWidth > 0) {
    const ZoomFraction z = ComputeFitZoom(this, newImage->biWidth, DibHeight(newImage), true);
    SetZoom(z.numerator, z.denominator);
  }
  SetImage(newImage, std::string(), 0);
  // A capture's layers: the block states its own size within its buffer.
  if (layerBlock && layers && !g_astronomy) {
    uint32_t size = 0;
    // The size sits at byte 32 of the block, and memcpy reads it without asking for alignment. The
    // layers are read after SetImage, when a picture has already given them its bounds and
    // calibration.
    std::memcpy(&size, static_cast<const uint8_t*>(layerBlock) + 32, 4);
    ReadLayerBlob(*layers, static_cast<const uint8_t*>(layerBlock), size);
  }
  std::free(layerBlock);
}

void CScopeView::FitNewImage(const PackedDib* dib) {
  if (!dib || dib->biWidth <= 0 || dib->biHeight == 0) return;
  const ZoomFraction z = ComputeFitZoom(this, dib->biWidth, DibHeight(dib), true);
  SetZoom(z.numerator, z.denominator);
}

void CScopeView::FreeDisplayCache() {
  std::free(displayCache);
  displayCache = nullptr;
}

void CScopeView::ReleaseImageState() {
  path.clear();
  flags = 0;
  captureInfo.reset();
  std::free(image);
  image = nullptr;
  FreeDisplayCache();
  count.reset();
}

void CScopeView::UpdateScrollGeometry() {
  const SIZE z = image && (kind == kViewImage || kind == kViewSer)
                     ? ZoomedSize(image->biWidth, DibHeight(image), Zoom())
                     : SIZE{0, 0};
  SetVirtualSize(z.cx, z.cy);
}

void CScopeView::ClampSelection(int32_t width, int32_t height) {
  if ((flags & kViewSelectionShown) && !ClampSelectionRect(selectionRect, width, height)) flags &= ~kViewSelectionShown;
}

// what is a set of bits: 1 for the picture and its size, 2 for the calibration, 3 for both. With 2
// alone the rulers and layers get the calibration and the function returns after a repaint. Bit 1
// also clamps the selection, gives the layers their bounds and renews the scroll range, the image
// origin and the zoom display.
void CScopeView::OnImageChanged(uint32_t what) {
  if ((what & 1) && image) ClampSelection(image->biWidth, DibHeight(image));
  if (calibDialog && (kind == kViewImage || kind == kViewSer)) {
    // A new picture under an open calibration: the line starts again on it.
    const SIZE size = ImageSize();
    if (image && (size.cx != calibImageSize[0] || size.cy != calibImageSize[1])) {
      PlaceCalibrationLine();
      if (auto* sink = dynamic_cast<ICalibrationLineSink*>(calibDialog)) sink->SetMeasuredLine(calibLine);
    } else if (!image && !calibDialogBusy) {
      // The pointer is cleared before Destroy, so code that runs while the dialog goes finds no
      // calibration open. A busy dialog is left in place.
      wxWindow* dialog = calibDialog;
      calibDialog = nullptr;
      calibHandle = -1;
      calibImageSize[0] = calibImageSize[1] = 0;
      dialog->Destroy();
    }
  }
  if (image && (what & 2) && host_)
    host_->SetRulerCalibration(resolution > 0 ? resolution : double(image->biXPelsPerMeter));
  if (image && layers) {
    if (what & 1) {
      RECT bounds{0, 0, image->biWidth, DibHeight(image)};
      if (!IsRectEmpty(bounds)) {
        layers->imageBounds = NormalizedRect(bounds);
        NotifyLayerChange(layers.get(), kLayerCodeImageBounds, &layers->imageBounds);
      }
    }
    if (what & 2) layers->SetCalibration(resolution > 0 ? resolution : double(image->biXPelsPerMeter));
  }
  if (!(what & 1)) {
    crossDrawn = 0;
    Refresh();
    UpdateStatusPanes();
    return;
  }
  // The scroll range comes first: it can move the scroll position and bring or remove the bars,
  // and ImageOrigin depends on both.
  UpdateScrollGeometry();
  SendImageOrigin(ImageOrigin());
  crossDrawn = 0;
  Refresh();
  if (HasContent()) {
    if (FrameHost* main = FrameHost::Instance(); main && g_currentView == this)
      main->ShowZoomPercent(static_cast<uint32_t>(zoomNum), static_cast<uint32_t>(zoomDen));
  }
  UpdateStatusPanes();
}

// ------------------------------------------------------------------ geometry

SIZE CScopeView::ImageSize() const {
  if (!image) return {0, 0};
  return {image->biWidth, DibHeight(image)};
}

// For the live kinds this is true only with a host_, which is why ZoomToFit can use host_ without
// a test of its own.
bool CScopeView::HasContent() const {
  if (kind == kViewImage || kind == kViewSer) return image != nullptr;
  return host_ && host_->HasCaptureSession();
}

bool CScopeView::LivePictureRuns() const { return host_ && host_->HasCaptureSession() && host_->PictureRuns(); }

// The rectangle is in view coordinates, with the scroll position not taken off, and follows from
// the zoomed size and the client size. Without a picture it stays empty, and painting tests right
// against left for that.
void CScopeView::GetImageRect(RECT* out) const {
  if (!out) return;
  *out = RECT{0, 0, 0, 0};
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  if (kind != kViewImage && kind != kViewSer) {
    // The live picture's size comes from the frame's session.
    const SIZE live = host_ && host_->HasCaptureSession() ? host_->LiveFrameSize() : SIZE{0, 0};
    if (live.cx > 0 && live.cy > 0) *out = ComputeImageRect(live.cx, live.cy, Zoom(), cw, ch);
    return;
  }
  if (!image) return;
  *out = ComputeImageRect(image->biWidth, DibHeight(image), Zoom(), cw, ch);
}

POINT CScopeView::ScrollPosition() const {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  return {x, y};
}

// From view to client coordinates: an image whose left is 0 in a window scrolled by 120 has its
// origin at -120; one centred at 50 without scrolling has it at 50.
POINT CScopeView::ImageOrigin() const {
  RECT r;
  GetImageRect(&r);
  const POINT s = ScrollPosition();
  return {r.left - s.x, r.top - s.y};
}

// p is in client coordinates; adding the scroll position brings it into the view coordinates of
// the rectangle.
bool CScopeView::IsPointInImage(POINT p) const {
  RECT r;
  GetImageRect(&r);
  const POINT s = ScrollPosition();
  return PointInRect({p.x + s.x, p.y + s.y}, r);
}

bool CScopeView::IsPointNearImage(POINT p) const {
  RECT r;
  GetImageRect(&r);
  const POINT s = ScrollPosition();
  return PointInRect({p.x + s.x, p.y + s.y}, r, HandleHalfSize);
}

void CScopeView::GetSelectionViewRect(RECT* out) const {
  if (!out) return;
  RECT r;
  GetImageRect(&r);
  *out = SelectionViewRect(selectionRect, Zoom(), r);
}

void CScopeView::SendImageOrigin(POINT origin) {
  // Every move of the image in the window (scroll, zoom, size, pan) ends
  // here. The label boxes are kept in view coordinates, so a moved origin
  // or zoom lays them out again before they are drawn or hit.
  if (!g_astronomy && layers && layers->selection) {
    const LayerSelection& sel = *layers->selection;
    // The values are copied before SyncLayerSelection runs, because sel refers to the very object
    // it rewrites. Setting dirty only after a real change spares the labels a new layout on every
    // origin message.
    const int32_t x = sel.scrollX, y = sel.scrollY, num = sel.zoomNumerator, den = sel.zoomDenominator;
    SyncLayerSelection();
    if (x != sel.scrollX || y != sel.scrollY || num != sel.zoomNumerator || den != sel.zoomDenominator)
      layers->dirty = 1;
  }
  const wxPoint offset = GetClientAreaOrigin();
  const int32_t x = origin.x + offset.x, y = origin.y + offset.y;
  lastOrigin_ = {x, y};
  // x goes through intptr_t so that a negative origin, normal in a scrolled view, survives the
  // unsigned parameter; the ruler's handler undoes this with the same casts.
  if (wxWindow* f = FrameWindow())
    SendWindowMessage(f, WM_IMAGE_ORIGIN, static_cast<uintptr_t>(static_cast<intptr_t>(x)), intptr_t(y));
}

// Negative targets are raised to 0, since wx reads -1 as leaving that axis alone, and the scroll
// helper limits targets past the end. The key handlers can therefore pass s.x - lineX as it comes.
// AfterScroll runs here only if the position really moved.
void CScopeView::ScrollToPosition(POINT position) {
  const POINT before = ScrollPosition();
  Scroll(std::max(0, position.x), std::max(0, position.y));
  const POINT after = ScrollPosition();
  if (after.x != before.x || after.y != before.y) AfterScroll();
}

void CScopeView::ScrollWindow(int dx, int dy, const wxRect* rect) {
  wxScrolledCanvas::ScrollWindow(dx, dy, rect);
  AfterScroll();
}

void CScopeView::AfterScroll() {
  SendImageOrigin(ImageOrigin());
  if (crossDrawn) {
    crossDrawn = 0;
    Refresh();
  }
}

void CScopeView::OnSizeEvent(wxSizeEvent& event) {
  event.Skip();
  // The image is re-centred for the new client size.
  CallAfter([this] {
    SendImageOrigin(ImageOrigin());
    Refresh();
  });
}

// ------------------------------------------------------------------ title, status

bool CScopeView::IsLayersModified() const {
  if (g_astronomy) return false;
  const int32_t layerCount = layers ? layers->LayerCount() : 0;
  // With kViewNoLayersInFile set, a layer added and deleted again leaves the modified flag on but
  // a count of 0: there is nothing to save, so this is false. Without that flag, deleting the last
  // layer still counts as a change.
  return (flags & kViewLayersModified) && (!(flags & kViewNoLayersInFile) || layerCount > 0);
}

wxString CScopeView::TitleText() const {
  return wxString::FromUTF8(ValidUtf8(ViewTitleText(path, (flags & kViewImageModified) || IsLayersModified())));
}

// A live or playback caption is not touched. For the other kinds the document sets the title if
// there is one; a view without a document writes the caption of its MDI child or top-level window
// itself.
void CScopeView::UpdateTitle() {
  if (kind == kViewLive || kind == kViewPlayback) return;
  // In a document frame the file side gives the caption.
  if (frame && frame->document) {
    frame->document->UpdateTitle();
    return;
  }
  wxWindow* f = FrameWindow();
  if (auto* child = dynamic_cast<wxAuiMDIChildFrame*>(f))
    child->SetTitle(TitleText());
  else if (auto* top = dynamic_cast<wxTopLevelWindow*>(f))
    top->SetTitle(TitleText());
}

wxString CScopeView::StatusPaneText(int paneId) const {
  if (!image) return wxString();
  switch (paneId) {
    case kPaneName:
      return wxString::FromUTF8(path);
    case kPaneZoom:
      return wxString::FromUTF8(ZoomStatusText(Text("ids_zoom"), Zoom()));
    case kPaneSize:
      return wxString::FromUTF8(SizeStatusText(image->biWidth, DibHeight(image)));
    case kPaneSelection:
      if (!(flags & kViewSelectionShown)) return wxString();
      return wxString::FromUTF8(SelectionStatusText(Text("ids_corvalux_selection"), selectionRect));
    case kPaneSerFrame: {
      // Only a SER window has a position; any other empties the pane.
      const ScopeViewDocument* doc = kind == kViewSer && frame ? frame->document.get() : nullptr;
      return doc ? wxString::FromUTF8(SerPositionText(doc->SerIndex(), doc->SerFrameCount())) : wxString();
    }
    case kPaneResolution:
      return wxString::FromUTF8(ResolutionStatusText(
          Text("ids_corvalux_bpp"), image->biBitCount, Text("ids_res"),
          ResolutionText(resolution, image->biXPelsPerMeter, g_resolutionUnit)));
    default:
      return wxString();
  }
}

// All views share the main window's panes, so a view in the background must not write to them.
void CScopeView::UpdateStatusPanes() {
  if (g_currentView != this) return;
  FrameHost* main = FrameHost::Instance();
  if (!main || !main->StatusBar()) return;
  for (int pane : {kPaneName, kPaneZoom, kPaneSize, kPaneSelection, kPaneResolution, kPaneSerFrame})
    main->StatusBar()->SetPaneText(pane, StatusPaneText(pane));
}

// Makes this the view that the shared parts follow: active layers, line profile, undo pane, zoom
// display and status panes. The pane's old rows are deleted before ShowUndoHistory is called for
// the new owner. g_currentView must be set before UpdateStatusPanes, which ignores a view that is
// not current.
void CScopeView::ActivateView() {
  if (layers) SetActiveLayerDocument(GetWindowHandle(this));
  FollowWithLineProfile(*this);
  undo::UndoHistory* h = undo::TheUndoHistory();
  if (h && h->PaneList()) h->PaneList()->DeleteAllRows();
  g_currentView = this;
  if (h) {
    h->SetCurrentOwner(this);
    h->ShowUndoHistory(this);
  }
  if (HasContent()) {
    if (FrameHost* main = FrameHost::Instance()) {
      if (kind == kViewImage || kind == kViewSer)
        main->ShowZoomPercent(static_cast<uint32_t>(zoomNum), static_cast<uint32_t>(zoomDen));
      else
        main->ShowZoomPercent(static_cast<uint32_t>(liveZoomNum), static_cast<uint32_t>(liveZoomDen));
    }
  }
  UpdateStatusPanes();
}

void CScopeView::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  if (g_currentView != this) ActivateView();
}

// ------------------------------------------------------------------ undo callbacks

void* CScopeView::CopyImageBlock(uint64_t* size) {
  // The size stays 0 until the copy has succeeded, so a failure reads as null with size 0. The
  // copy comes from malloc and the view keeps no pointer to it.
  if (size) *size = 0;
  if (!image) return nullptr;
  const uint64_t bytes = DibBlockSize(image);
  if (bytes == 0) return nullptr;
  void* copy = std::malloc(bytes);
  if (!copy) return nullptr;
  std::memcpy(copy, image, bytes);
  if (size) *size = bytes;
  return copy;
}

// The old image is freed only once the copy is complete, so a block that fails its check or a
// failed malloc leaves the shown picture in place. The result is 1 for a restored picture and 0
// for a refusal.
int CScopeView::RestoreImageBlock(const void* block, uint64_t size) {
  if (!block || size < sizeof(BITMAPINFOHEADER)) return 0;
  // The block must hold what its header says before it becomes the image.
  if (!ValidateDib(block, size)) return 0;
  FreeDisplayCache();
  auto* copy = static_cast<PackedDib*>(std::malloc(size));
  if (!copy) return 0;
  std::memcpy(copy, block, size);
  std::free(image);
  image = copy;
  OnImageChanged(3);
  RefreshLineProfile(*this);
  return 1;
}

int CScopeView::RestoreUndoItem(const std::string&, const void* block, uint64_t size, int32_t itemKind,
                                int32_t xOffset, int32_t yOffset, int32_t itemIndex) {
  if (itemKind == undo::kCountState) return RestoreCountUndoItem(*this, itemIndex);
  if (CountWindowPreviews(*this)) return 0;
  if (!block || size < sizeof(BITMAPINFOHEADER) || !ValidateDib(block, size)) return 0;
  auto* copy = static_cast<PackedDib*>(std::malloc(size));
  if (!copy) return 0;
  std::memcpy(copy, block, size);
  FreeDisplayCache();
  std::free(image);
  image = copy;
  // cropOffset holds where the shown picture lies in the first one, so the difference is the move
  // between two steps. Going back from (100, 50) to (0, 0) gives dx -100 and dy -50; a step with
  // the same offsets leaves the shapes alone.
  const int32_t dx = xOffset - cropOffset[0], dy = yOffset - cropOffset[1];
  cropOffset[0] = xOffset;
  cropOffset[1] = yOffset;
  if (kind == kViewImage) MarkImageModified();
  // The shapes belong to the picture's content: a step whose picture lies
  // elsewhere in the first one (a crop undone or redone) takes them along.
  if ((dx != 0 || dy != 0) && !g_astronomy) {
    if (layers) layers->OffsetShapes(dx, dy);
    MarkLayersModified(this);
  }
  OnImageChanged(3);
  RefreshLineProfile(*this);
  return 1;
}

void CScopeView::RestoreSegmentationItem(int32_t itemKind, const int32_t* positions, int32_t n) {
  if (itemKind == undo::kCountState) RemoveCountUndoObjects(*this, positions, n);
}

void RefreshView(void* view) {
  if (!view) return;
  auto* v = static_cast<CScopeView*>(view);
  // The cached zoomed copy was made from the pixels before the change, and its size still fits, so
  // it has to be dropped by hand.
  v->FreeDisplayCache();
  v->Refresh();
  // A dialog's preview changed the picture under a shown profile.
  RefreshLineProfile(*v);
}

void MarkLayersModified(CScopeView* view) {
  if (!view) return;
  const bool was = (view->flags & kViewLayersModified) != 0;
  view->flags |= kViewLayersModified;
  if (!was) view->UpdateTitle();
}

// ------------------------------------------------------------------ zoom

void CScopeView::SendZoomToFrame() {
  if (wxWindow* f = FrameWindow()) SendWindowMessage(f, WM_VIEW_ZOOM, uintptr_t(zoomNum), intptr_t(zoomDen));
}

// Sets the zoom to num/den and scrolls so that the anchor taken at the window's centre is kept. A
// live view with content hands over to SetLiveZoom, which takes the denominator first. Without a
// picture the fraction is stored and reported to the frame, nothing more.
void CScopeView::SetZoom(int32_t num, int32_t den) {
  const ViewZoom z = ClampZoom(num, den);
  if (kind == kViewLive || kind == kViewPlayback) {
    if (HasContent()) {
      SetLiveZoom(z.den, z.num, false);
      return;
    }
    liveZoomNum = zoomNum = z.num;
    liveZoomDen = zoomDen = z.den;
    SendZoomToFrame();
    return;
  }
  if (!image) {
    zoomNum = z.num;
    zoomDen = z.den;
    SendZoomToFrame();
    return;
  }
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  const int32_t w = image->biWidth, h = DibHeight(image);
  const SIZE oldSize = ZoomedSize(w, h, Zoom());
  const POINT scroll = ScrollPosition();
  // The anchor has to be taken with the old zoom and scroll position, before zoomNum and zoomDen
  // change. The scroll to the target comes after OnImageChanged, since the old scroll range could
  // cut it off.
  const POINT anchor{CentreAnchor(cw, scroll.x, oldSize.cx, w, Zoom()),
                     CentreAnchor(ch, scroll.y, oldSize.cy, h, Zoom())};
  zoomNum = z.num;
  zoomDen = z.den;
  const SIZE newSize = ZoomedSize(w, h, Zoom());
  // Sizes are compared, not fractions: going from 1/2 to 2/4 moves no pixel, so only the frame and
  // the status panes are told.
  if (newSize.cx != oldSize.cx || newSize.cy != oldSize.cy) {
    OnImageChanged(3);
    GetClientSize(&cw, &ch);  // the bars may have come or gone
    const POINT target{ScrollForAnchor(anchor.x, Zoom(), cw, newSize.cx),
                       ScrollForAnchor(anchor.y, Zoom(), ch, newSize.cy)};
    const POINT now = ScrollPosition();
    if (target.x != now.x || target.y != now.y) ScrollToPosition(target);
  }
  SendZoomToFrame();
  UpdateStatusPanes();
}

// One entry for two kinds of request: 0 and above is a percentage, passed on as percent/100, and a
// negative value is a fit code for ZoomToFit.
void CScopeView::ZoomTo(int32_t percent) {
  if (!HasContent()) return;
  if (percent < 0) {
    ZoomToFit(percent);
    return;
  }
  SetZoom(percent, 100);
}

void CScopeView::ZoomToFit(int32_t code) {
  // The content: the image, or the live picture at its effective size.
  SIZE content{0, 0};
  if (kind == kViewLive || kind == kViewPlayback) {
    if (HasContent()) content = host_->LiveFrameSize();
  } else if (image) {
    content = ImageSize();
  }
  if (content.cx <= 0 || content.cy <= 0) return;
  // The usable client: the client plus the room of the bars now shown,
  // which for a borderless view is the window itself (overlay bars take no
  // room at all).
  int cw = 0, ch = 0;
  GetSize(&cw, &ch);
  const int vbar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  const int hbar = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
  // The whole window's share, not a step of the table: a small live
  // picture in a large window is enlarged past 100 % as a still is.
  const int percent = FitZoomPercent(code, cw, ch, content.cx, content.cy, vbar, hbar);
  if (percent <= 0) return;
  SetZoom(percent, 100);
}

bool CScopeView::GetCenterImagePoint(POINT* out) const {
  if (!image) return false;
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  RECT r;
  GetImageRect(&r);
  return CenterImagePoint(cw, ch, ScrollPosition(), r, image->biWidth, DibHeight(image), out);
}

// An axis on which the picture fits stays at 0. Otherwise the point is brought to zoomed pixels
// and half the client is taken off: image x 1000 at zoom 1/2 in a client 400 wide gives 500 - 200
// = 300. ScrollToPosition raises results below 0, which occur near the left and top edges.
void CScopeView::CenterOnImagePoint(POINT point) {
  if (!image) return;
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  const SIZE z = ZoomedSize(image->biWidth, DibHeight(image), Zoom());
  int32_t x = 0, y = 0;
  if (cw < z.cx) x = MulDiv(point.x, zoomNum, zoomDen) - cw / 2;
  if (ch < z.cy) y = MulDiv(point.y, zoomNum, zoomDen) - ch / 2;
  if (x == 0 && y == 0) return;
  ScrollToPosition({x, y});
}

// Changes the fraction alone. The caller still has to tell the frame and run OnImageChanged, as
// OnZoomIn does, or the scroll range and the rulers keep the old zoom. False means there is no
// further step.
bool CScopeView::StepZoomUp() {
  const std::optional<ViewZoom> next = NextZoomStepUp(Zoom());
  if (!next) return false;
  zoomNum = next->num;
  zoomDen = next->den;
  return true;
}

bool CScopeView::StepZoomDown() {
  const std::optional<ViewZoom> next = NextZoomStepDown(Zoom());
  if (!next) return false;
  zoomNum = next->num;
  zoomDen = next->den;
  return true;
}

// A live picture steps by percentage through ZoomTo, a still one through the zoom steps. The
// centre is read before the step, under the old zoom, and put back after OnImageChanged has
// renewed the scroll range. OnZoomOut keeps the same order.
void CScopeView::OnZoomIn() {
  if (kind == kViewLive || kind == kViewPlayback) {
    if (!LivePictureRuns()) return;
    if (auto p = NextLivePercentUp(LiveZoomPercent({liveZoomNum, liveZoomDen}))) ZoomTo(*p);
    return;
  }
  if (!image) return;
  POINT centre{};
  const bool inside = GetCenterImagePoint(&centre);
  if (!StepZoomUp()) return;
  SendZoomToFrame();
  OnImageChanged(3);
  if (inside && image) CenterOnImagePoint(centre);
}

void CScopeView::OnZoomOut() {
  if (kind == kViewLive || kind == kViewPlayback) {
    if (!LivePictureRuns()) return;
    if (auto p = NextLivePercentDown(LiveZoomPercent({liveZoomNum, liveZoomDen}))) ZoomTo(*p);
    return;
  }
  if (!image) return;
  POINT centre{};
  const bool inside = GetCenterImagePoint(&centre);
  if (!StepZoomDown()) return;
  SendZoomToFrame();
  OnImageChanged(3);
  if (inside && image) CenterOnImagePoint(centre);
}

namespace {
// Fixed percentages of the zoom commands; 0 for the others.
int CommandPercent(int id) {
  switch (id) {
    case ID_VIEW_ACTUAL_SIZE:
    case ID_ZOOM_100_KEY:
    case ID_ZOOM_100:
      return 100;
    case ID_ZOOM_50_KEY:
    case ID_ZOOM_50:
      return 50;
    case ID_ZOOM_33_KEY:
      return 33;
    case ID_ZOOM_25_KEY:
    case ID_ZOOM_25:
      return 25;
    case ID_ZOOM_20_KEY:
    case ID_ZOOM_20:
      return 20;
    case ID_ZOOM_10:
      return 10;
    case ID_ZOOM_75:
      return 75;
    case ID_ZOOM_150:
      return 150;
    case ID_ZOOM_200:
      return 200;
    case ID_ZOOM_300:
      return 300;
    case ID_ZOOM_400:
      return 400;
    default:
      return 0;
  }
}
}  // namespace

// True means the command is dealt with, even if nothing was done; false makes OnCommandEvent skip
// the event to other handlers. A 0 from CommandPercent marks an id that is no zoom command.
bool CScopeView::RunZoomCommand(int id) {
  // Actual Size of a live picture, like its zoom steps, waits for a
  // picture that runs.
  if (id == ID_VIEW_ACTUAL_SIZE && kind != kViewImage && kind != kViewSer && !LivePictureRuns()) return true;
  switch (id) {
    case ID_VIEW_ZOOM_IN:
      OnZoomIn();
      return true;
    case ID_VIEW_ZOOM_OUT:
      OnZoomOut();
      return true;
    case ID_VIEW_BEST_FIT:
    case ID_ZOOM_FIT_KEY:
    case ID_ZOOM_FIT_WINDOW:
      ZoomTo(kFitWindow);
      return true;
    case ID_ZOOM_FIT_WIDTH:
      ZoomTo(kFitWidth);
      return true;
    case ID_ZOOM_FIT_HEIGHT:
      ZoomTo(kFitHeight);
      return true;
    default:
      break;
  }
  const int percent = CommandPercent(id);
  if (percent == 0) return false;
  ZoomTo(percent);
  return true;
}

bool CScopeView::IsZoomCommandEnabled(int id) const {
  if (id == ID_VIEW_ACTUAL_SIZE) {
    // With num equal to den the picture is already at 100 %, so Actual Size has nothing to do and
    // is disabled.
    if (kind == kViewImage || kind == kViewSer) return image && zoomNum != zoomDen;
    return LivePictureRuns() && liveZoomNum != 0 && liveZoomNum != liveZoomDen;
  }
  if (id == ID_VIEW_BEST_FIT) return HasContent();
  return true;
}

void CScopeView::OnCommandEvent(wxCommandEvent& event) {
  if (!RunZoomCommand(event.GetId())) event.Skip();
}

// ------------------------------------------------------------------ keyboard and mouse

void CScopeView::OnKeyDownEvent(wxKeyEvent& event) {
  // The modifiers are tracked first, so they are right even when one of the next three calls takes
  // the key. Those are asked in a fixed order, calibration line, tool, live overlays, and only a
  // key that none of them wants scrolls or zooms.
  TrackModifierKey(event, true);
  if (NudgeCalibrationEnd(event)) return;
  if (PassKeyToTool(event)) return;
  if (StepLiveOverlays(event)) return;
  const int key = event.GetKeyCode();
  const bool ctrl = event.ControlDown();
  POINT s = ScrollPosition();
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  int vw = 0, vh = 0;
  GetVirtualSize(&vw, &vh);
  // A line is a tenth of the client but at least one pixel, so the arrows still move in a tiny
  // window; a client 800 wide gives 80.
  const int lineX = std::max(1, cw / 10), lineY = std::max(1, ch / 10);
  switch (key) {
    case WXK_LEFT:
      ScrollToPosition({s.x - lineX, s.y});
      return;
    case WXK_RIGHT:
      ScrollToPosition({s.x + lineX, s.y});
      return;
    case WXK_UP:
      ScrollToPosition({s.x, s.y - lineY});
      return;
    case WXK_DOWN:
      ScrollToPosition({s.x, s.y + lineY});
      return;
    case WXK_PAGEUP:
      ScrollToPosition({s.x, s.y - ch});
      return;
    case WXK_PAGEDOWN:
      ScrollToPosition({s.x, s.y + ch});
      return;
    case WXK_HOME:
      ScrollToPosition({s.x, 0});
      return;
    case WXK_END:
      ScrollToPosition({s.x, std::max(0, vh - ch)});
      return;
    case WXK_NUMPAD_MULTIPLY:
      ZoomTo(kFitWindow);
      return;
    case WXK_NUMPAD_DIVIDE:
      ZoomTo(100);
      return;
    default:
      break;
  }
  if (ctrl) {
    switch (key) {
      case '0':
      case WXK_NUMPAD0:
        ZoomTo(kFitWindow);
        return;
      case '1':
      case WXK_NUMPAD1:
        ZoomTo(100);
        return;
      case '2':
      case WXK_NUMPAD2:
        ZoomTo(50);
        return;
      case '3':
      case WXK_NUMPAD3:
        ZoomTo(33);
        return;
      case '4':
      case WXK_NUMPAD4:
        ZoomTo(25);
        return;
      case '5':
      case WXK_NUMPAD5:
        ZoomTo(20);
        return;
      case WXK_NUMPAD_ADD:
      case '+':
      case '=':
        OnZoomIn();
        return;
      case WXK_NUMPAD_SUBTRACT:
      case '-':
        OnZoomOut();
        return;
      default:
        break;
    }
  } else {
    // The zoom keys pressed without Ctrl are swallowed: returning without Skip keeps them from
    // further handling.
    switch (key) {
      case '0': case '1': case '2': case '3': case '4': case '5':
      case WXK_NUMPAD0: case WXK_NUMPAD1: case WXK_NUMPAD2: case WXK_NUMPAD3: case WXK_NUMPAD4: case WXK_NUMPAD5:
      case WXK_NUMPAD_ADD: case WXK_NUMPAD_SUBTRACT: case '+': case '-': case '=':
        return;
      default:
        break;
    }
  }
  event.Skip();
}

void CScopeView::OnMouseWheelEvent(wxMouseEvent& event) {
  const int delta = event.GetWheelRotation();
  if (!event.ControlDown() && !event.ShiftDown() && delta != 0) {
    if (delta > 0)
      OnZoomIn();
    else
      OnZoomOut();
    return;
  }
  // With Ctrl or Shift the wheel scrolls, as it does without modifiers
  // elsewhere.
  const POINT s = ScrollPosition();
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  // A rotation of 120 with a wheel delta of 120 is 1 line. In a client 600 high the step is 60 * 3
  // = 180, so that turn moves the view up by 180. The test avoids dividing by a wheel delta of 0.
  const int lines = event.GetWheelDelta() ? delta / event.GetWheelDelta() : 0;
  const int step = std::max(1, ch / 10) * 3;
  if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
    ScrollToPosition({s.x + lines * step, s.y});
  else
    ScrollToPosition({s.x, s.y - lines * step});
}

void CScopeView::OnMiddleDown(wxMouseEvent& event) {
  if (event.ControlDown() || event.ShiftDown())
    ZoomTo(100);
  else
    ZoomTo(kFitWindow);
}

// ------------------------------------------------------------------ painting

const PackedDib* CScopeView::PaintSource() {
  // The result is image or displayCache, both still owned by the view. It holds only until the
  // image, the zoom or the cache changes, so it must be neither freed nor kept.
  if (!image) return nullptr;
  const int32_t w = image->biWidth, h = DibHeight(image);
  const SIZE z = ZoomedSize(w, h, Zoom());
  if (!WantsDisplayCache(image, Zoom())) {
    FreeDisplayCache();
    return image;
  }
  // The cache is built when first needed and kept while its size matches the zoomed size. Size is
  // the only test, so code that changes pixels has to call FreeDisplayCache. If the resampling
  // fails, the image itself is drawn.
  if (!displayCache || displayCache->biWidth != z.cx || DibHeight(displayCache) != z.cy) {
    FreeDisplayCache();
    displayCache = ResampleDib24(image, z.cx, z.cy);
    ++cacheBuilds_;
    if (!displayCache) return image;
  }
  return displayCache;
}

// True as soon as something may have to be drawn over the picture; PaintBuffered then puts the
// parts together in a bitmap. An overlay added there but not tested for here would be missing
// whenever nothing else asks for the bitmap.
bool CScopeView::NeedsBufferedPaint() const {
  if (flags & (kViewSelectionShown | kViewSelectionDragging)) return true;
  if (calibDialog || greyDialog) return true;
  if (kind == kViewLive && reticleKind != 0) return true;
  if (kind == kViewLive && LiveOverlayShown()) return true;
  const int32_t gridMode = CurrentGridMode();
  if (gridMode == kGridAuto || (gridMode == kGridManual && (gridDrag || !gridLines.empty()))) return true;
  if (layers) {
    for (const auto& layer : layers->layers)
      if (layer->visible && layer->ShapeCount() > 0) return true;
  }
  return false;
}

void CScopeView::OnEraseBackground(wxEraseEvent&) {
  // The paint handler fills the background itself (through the buffer).
}

void CScopeView::OnPaintEvent(wxPaintEvent&) {
  // A view squeezed to no width or height shows nothing. Its buffer would
  // have no size, and copying it to the screen scales by 0/0: the toolkit
  // then fails to draw the whole window, not just the view.
  const wxSize client = GetClientSize();
  if (client.x <= 0 || client.y <= 0) {
    wxPaintDC empty(this);
    return;
  }
  wxBufferedPaintDC dc(this);
  // Shifts the DC by the scroll position, so everything below, the clip box included, is in view
  // coordinates like GetImageRect.
  DoPrepareDC(dc);
  // Background: the bands of the clip box around the image; the image area
  // itself is never erased.
  wxCoord cx = 0, cy = 0, cw = 0, ch = 0;
  dc.GetClippingBox(&cx, &cy, &cw, &ch);
  if (cw <= 0 || ch <= 0) {
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    const POINT s = ScrollPosition();
    cx = s.x;
    cy = s.y;
    cw = w;
    ch = h;
  }
  const RECT c{cx, cy, cx + cw, cy + ch};
  RECT d;
  GetImageRect(&d);
  dc.SetPen(*wxTRANSPARENT_PEN);
  // The panel styles bring their own client-area colour; the desktop styles
  // show the desktop's workspace colour around the picture.
  dc.SetBrush(wxBrush(IsPanelStyle() ? ThemeBackColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE)));
  // The bands overlap at the corners, which does no harm with a single colour. A band that the
  // image leaves no room for has no width or height and is dropped: with c.left and d.left both 0
  // nothing is drawn on the left.
  auto fill = [&](int l, int t, int r, int b) {
    if (r > l && b > t) dc.DrawRectangle(l, t, r - l, b - t);
  };
  if (d.right > d.left && d.bottom > d.top) {
    fill(c.left, c.top, d.left, c.bottom);
    fill(c.left, c.top, c.right, d.top);
    fill(d.right, c.top, c.right, c.bottom);
    fill(c.left, d.bottom, c.right, c.bottom);
  } else {
    fill(c.left, c.top, c.right, c.bottom);
  }
  OnDraw(dc);
  PaintMouseOverlays(dc);
}

void CScopeView::OnDraw(wxDC& dc) {
  if (!HasContent()) return;
  if (NeedsBufferedPaint())
    PaintBuffered(dc);
  else
    PaintDirect(dc);
}

void CScopeView::PaintDirect(wxDC& dc) {
  if (kind != kViewImage && kind != kViewSer) {
    RECT d;
    GetImageRect(&d);
    if (host_ && d.right > d.left && d.bottom > d.top) host_->DrawLiveFrame(dc, d);
    return;
  }
  const PackedDib* src = PaintSource();
  if (!src) return;
  RECT d;
  GetImageRect(&d);
  const RECT s{0, 0, src->biWidth, DibHeight(src)};
  DrawDib(src, dc, &d, &s);
}

void CScopeView::PaintBuffered(wxDC& target) {
  const bool live = kind != kViewImage && kind != kViewSer;
  RECT d;
  GetImageRect(&d);
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  const POINT s = ScrollPosition();
  // Only the visible part of the image is composed: client (in view
  // coordinates) intersected with the image rectangle.
  int l = std::max<int>(s.x, d.left), t = std::max<int>(s.y, d.top);
  int r = std::min<int>(s.x + cw, d.right), b = std::min<int>(s.y + ch, d.bottom);
  // In a paint pass only the part to repaint is composed.
  const wxRect update = GetUpdateClientRect();
  // The update rectangle is in client coordinates, so the scroll position is added. Scrolled by
  // 300 in a client 800 wide, an image from 0 to 1000 gives l 300 and r 1000; an update at x 100,
  // 50 wide, narrows this to 400 and 450.
  if (!update.IsEmpty()) {
    l = std::max(l, update.x + s.x);
    t = std::max(t, update.y + s.y);
    r = std::min(r, update.x + update.width + s.x);
    b = std::min(b, update.y + update.height + s.y);
  }
  if (r <= l || b <= t) return;
  wxBitmap bitmap(r - l, b - t, 24);
  if (!bitmap.IsOk()) return;
  {
    // The inner block ends the memory DC before the handles are inverted: a bitmap must not be
    // selected into a DC while its pixels are accessed directly. A return from inside draws
    // nothing on the target.
    wxMemoryDC mem(bitmap);
    if (!mem.IsOk()) return;
    // The bitmap's top-left is view point (l, t): the image lands where it
    // lies on screen.
    mem.SetDeviceOrigin(-l, -t);
    if (live) {
      if (host_) host_->DrawLiveFrame(mem, d);
    } else {
      const PackedDib* src = PaintSource();
      if (!src) return;
      const RECT srcRect{0, 0, src->biWidth, DibHeight(src)};
      DrawDib(src, mem, &d, &srcRect);
    }
    // The layers draw in zoomed image coordinates: the image's top-left is
    // their origin.
    if (layers) {
      // With the image's left at 0 and l at 300 the origin is -300, so a shape at zoomed x 350
      // lands in column 50 of the bitmap. The earlier origin is put back for the grid and the
      // selection, which use view coordinates.
      mem.SetDeviceOrigin(d.left - l, d.top - t);
      PaintViewLayers(mem);
      mem.SetDeviceOrigin(-l, -t);
    }
    DrawGrid(*this, mem, d);
    DrawSelectionRect(mem);
    if (live) DrawLiveOverlays(mem, POINT{d.left, d.top});
    if (calibDialog) DrawCalibrationLine(mem, d);
    if (kind == kViewLive && reticleCenter[0] >= 0) {
      if (reticleKind == 1) DrawReticleCrosshairs(mem, d);
      if (reticleKind == 2) DrawReticleCircle(mem, d);
      if (reticleKind == 3) DrawReticleCircleHole(mem, d);
    }
  }
  POINT ends[2];
  if (CalibrationEndSquares(ends)) {
    const int hh = HandleHalfSize;
    // Taking off l and t brings the square from view coordinates into the bitmap; the side of 2 *
    // hh + 1 puts its middle pixel on the end point.
    for (const POINT& c : ends) InvertSquareOutline(bitmap, c.x - hh - l, c.y - hh - t, 2 * hh + 1);
  }
  // Handles are inverted in the picture itself: they stay visible on any
  // colour.
  RECT sel{0, 0, 0, 0};
  if (flags & kViewSelectionShown) {
    GetSelectionViewRect(&sel);
  } else if (flags & kViewSelectionDragging) {
    sel = RECT{std::min(toolRect[0].x, toolRect[1].x), std::min(toolRect[0].y, toolRect[1].y),
               std::max(toolRect[0].x, toolRect[1].x), std::max(toolRect[0].y, toolRect[1].y)};
    sel.left = std::max(sel.left, d.left);
    sel.top = std::max(sel.top, d.top);
    sel.right = std::min(sel.right, d.right);
    sel.bottom = std::min(sel.bottom, d.bottom);
  }
  if (sel.right > sel.left && sel.bottom > sel.top) {
    const int hh = HandleHalfSize, side = 2 * HandleHalfSize + 1;
    const int mx = sel.left + (sel.right - sel.left) / 2, my = sel.top + (sel.bottom - sel.top) / 2;
    const POINT centres[8] = {{sel.left, sel.top},     {mx, sel.top},        {sel.right, sel.top},
                              {sel.right, my},         {sel.right, sel.bottom}, {mx, sel.bottom},
                              {sel.left, sel.bottom},  {sel.left, my}};
    for (const POINT& c : centres) InvertSquareOutline(bitmap, c.x - hh - l, c.y - hh - t, side);
  }
  target.DrawBitmap(bitmap, l, t, false);
}

void CScopeView::DrawSelectionRect(wxDC& dc) {
  RECT r{0, 0, 0, 0};
  // A finished selection is kept in image pixels and goes through GetSelectionViewRect. A running
  // drag is kept in view coordinates and only has its corners sorted and cut to the image. If both
  // flags are set the finished one is drawn.
  if (flags & kViewSelectionShown) {
    GetSelectionViewRect(&r);
  } else if (flags & kViewSelectionDragging) {
    RECT d;
    GetImageRect(&d);
    r = RECT{std::max(std::min(toolRect[0].x, toolRect[1].x), d.left),
             std::max(std::min(toolRect[0].y, toolRect[1].y), d.top),
             std::min(std::max(toolRect[0].x, toolRect[1].x), d.right),
             std::min(std::max(toolRect[0].y, toolRect[1].y), d.bottom)};
  }
  if (r.right <= r.left || r.bottom <= r.top) return;
  const wxPen old = dc.GetPen();
  const wxBrush oldBrush = dc.GetBrush();
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 1, wxPENSTYLE_DOT));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  const wxPoint pts[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  dc.DrawLines(5, pts);
  // The pen and brush go back because the overlays drawn next use the same DC.
  dc.SetPen(old);
  dc.SetBrush(oldBrush);
}

// ------------------------------------------------------------------ layers

void CScopeView::SyncLayerSelection() {
  if (!layers || !layers->selection) return;
  LayerSelection& sel = *layers->selection;
  const bool live = kind != kViewImage && kind != kViewSer;
  // max keeps both parts at 1 or more, so scaling by the fraction cannot divide by 0. Live views
  // have their own pair of zoom fields.
  sel.zoomNumerator = std::max(1, live ? liveZoomNum : zoomNum);
  sel.zoomDenominator = std::max(1, live ? liveZoomDen : zoomDen);
  RECT d;
  GetImageRect(&d);
  const POINT s = ScrollPosition();
  // Despite their names these hold the image's origin in the client area, the same values as
  // ImageOrigin: -120 for an image at 0 scrolled by 120.
  sel.scrollX = d.left - s.x;
  sel.scrollY = d.top - s.y;
}

void CScopeView::PaintViewLayers(wxDC& dc) {
  SyncLayerSelection();
  WxLayerCanvas canvas(dc, false);
  // The label layout needs a canvas with the label font set. Without the font the requests are
  // dropped, or every paint would try again.
  if (layers->dirty || !layers->labelsToLayout.empty()) {
    if (const CanvasFont* font = LayerLabelFont(); font && canvas.SetFont(*font)) {
      layers->LayoutLabels(canvas);
    } else {
      layers->dirty = 0;
      layers->labelsToLayout.clear();
    }
  }
  PaintLayersGdi(layers.get(), &canvas, false, 0, 0);
}

// Does the label layout of PaintViewLayers outside a paint pass, for when the boxes are needed
// before the next repaint. The client DC serves the layout only; the layers are not painted here.
void CScopeView::UpdateLabelLayout() {
  if (!layers || (!layers->dirty && layers->labelsToLayout.empty())) return;
  SyncLayerSelection();
  wxClientDC dc(this);
  WxLayerCanvas canvas(dc, false);
  const CanvasFont* font = LayerLabelFont();
  if (!font || !canvas.SetFont(*font)) {
    layers->dirty = 0;
    layers->labelsToLayout.clear();
    return;
  }
  layers->LayoutLabels(canvas);
}

void CScopeView::OnLayerEvent(int32_t code) {
  RefreshLineProfileOnLayerEvent(*this, code);
  if (code != kLayerCodeCurrentLayer || !layers) return;
  // A view without a current layer cannot measure; one with a current layer
  // leaves image selection.
  if (!layers->currentLayer) {
    if (mouseMode == 2) {
      // A shape half placed has no layer to be finished in.
      CancelToolShapes(layers.get());
      mouseMode = 0;
    }
    crossDrawn = 0;
    Refresh();
    return;
  }
  // A current layer ends image selection, and resetting g_lastMouseMode keeps a view opened later
  // from starting in it. If no selection was showing there is nothing to wipe off the screen, so
  // the repaint is left out.
  if (mouseMode == 1) {
    mouseMode = 0;
    g_lastMouseMode = 0;
    const bool shown = (flags & kViewSelectionShown) != 0;
    flags &= ~kViewSelectionShown;
    if (!shown) return;
  }
  Refresh();
}
