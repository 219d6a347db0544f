// The image view's mouse: wx events into the mouse chain, the mode and tool
// commands with their update rules, the overlays the paint pass draws (no
// inverting drawing on this desktop) and the drag-out of the picture.
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

#include "app/analysis/ui/count_dialogs.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/ui/text_edit_dialog.h"
#include "app/resources/menus/frame_menus.h"
#include "app/controls/drag_token.h"
#include "app/services/app_services.h"
#include "app/view/ui/dib_draw.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_clipboard.h"
#include "app/view/ui/view_count_state.h"
#include "app/view/ui/view_cursors.h"
#include "app/view/ui/view_mouse_host.h"
#include "platform/ui/window_message.h"

namespace {

// Packs the two modifiers the mouse chain looks at into one word; with Shift and Control both down
// both bits are set. Alt and the mouse buttons are left out, the left button travels through the
// host's leftDown instead.
uint32_t KeyFlags(const wxMouseEvent& e) {
  uint32_t keys = 0;
  if (e.ShiftDown()) keys |= kMouseKeyShift;
  if (e.ControlDown()) keys |= kMouseKeyControl;
  return keys;
}

POINT ClientPoint(const wxMouseEvent& e) { return POINT{e.GetX(), e.GetY()}; }

// Null while no application services exist, so each caller needs a fallback; the cross line
// getters and the paint pass use -1, which draws no line.
const AppSettings* Settings() {
  AppServices* app = TheAppServices();
  return app ? &app->Settings() : nullptr;
}

// While a view handles a press or a key, a modal window it opens for it (the
// editor of a new text, Delete's question) is the user's own next step, not
// an interruption: it cancels nothing, and the tool stays chosen.
int viewInputDepth = 0;
// A counter and not a flag, because scopes nest: a press opens a modal window, whose event loop
// can bring another press, so the depth goes 1, 2, 1 and stays above zero until the outer handler
// returns. The count is shared by all views. Copying is deleted because a copied scope would lower
// the count without having raised it.
struct ViewInputScope {
  ViewInputScope() { ++viewInputDepth; }
  ~ViewInputScope() { --viewInputDepth; }
  ViewInputScope(const ViewInputScope&) = delete;
  ViewInputScope& operator=(const ViewInputScope&) = delete;
};

}  // namespace

// ------------------------------------------------------------------ host

bool ScopeMouseHost::OverlayPress(uint32_t, POINT client) { return CountSplitPress(view_, client); }
bool ScopeMouseHost::OverlayMove(uint32_t, POINT client) { return CountSplitMove(view_, client); }
bool ScopeMouseHost::OverlayRelease(POINT, bool commit) { return CountSplitRelease(view_, commit); }
void ScopeMouseHost::EndOverlayModes() { CountEndSplitMode(view_); }
bool ScopeMouseHost::LiveObjectPress(POINT client) { return view_.PressLiveObject(client); }
bool ScopeMouseHost::LiveObjectMove(POINT client) { return view_.MoveLiveObject(client); }
bool ScopeMouseHost::LiveObjectRelease(POINT client, bool commit) { return view_.ReleaseLiveObject(client, commit); }
void ScopeMouseHost::SetReticleCentre(POINT picturePixel) {
  if (view_.kind != kViewLive) return;
  view_.reticleCenter[0] = picturePixel.x;
  view_.reticleCenter[1] = picturePixel.y;
  view_.Refresh();
}

// The host registers itself for the drawing tools on construction and must take itself out again
// on destruction, or the registration would outlive the object.
ScopeMouseHost::ScopeMouseHost(CScopeView& view) : view_(view) { RegisterToolHost(this); }
ScopeMouseHost::~ScopeMouseHost() { UnregisterToolHost(this); }

WindowHandle ScopeMouseHost::Window() const { return GetWindowHandle(&view_); }

RECT ScopeMouseHost::ClientRect() const {
  int w = 0, h = 0;
  view_.GetClientSize(&w, &h);
  return RECT{0, 0, w, h};
}

void ScopeMouseHost::SetCursor(int32_t cursor) { view_.SetCursor(ViewCursor(cursor)); }
void ScopeMouseHost::Beep() { wxBell(); }

void ScopeMouseHost::CaptureMouse() {
  // wxWidgets keeps a stack of captures and asserts when a window captures twice or releases a
  // capture it does not hold, so both calls test first. That lets the mouse chain call them
  // without tracking the state.
  if (!view_.HasCapture()) view_.CaptureMouse();
}

void ScopeMouseHost::ReleaseMouse() {
  if (view_.HasCapture()) view_.ReleaseMouse();
}

bool ScopeMouseHost::HasCapture() const { return view_.HasCapture(); }

void ScopeMouseHost::InvalidateClient(const RECT& box) {
  // Empty and inverted boxes are dropped here. The rest changes from edges to a size: left 10, top
  // 20, right 40, bottom 60 becomes 30 by 40 at (10, 20). The false keeps the background from
  // being erased, which would flicker on small repaints.
  if (box.right <= box.left || box.bottom <= box.top) return;
  view_.RefreshRect(wxRect(box.left, box.top, box.right - box.left, box.bottom - box.top), false);
}

void ScopeMouseHost::InvalidateAll() { view_.Refresh(); }
bool ScopeMouseHost::HasContent() const { return view_.HasContent(); }
bool ScopeMouseHost::IsAstronomy() const { return CScopeView::IsAstronomyEdition(); }
bool ScopeMouseHost::IsImageView() const { return view_.kind == kViewImage || view_.kind == kViewSer; }

RECT ScopeMouseHost::ImageRect() const {
  RECT r;
  view_.GetImageRect(&r);
  return r;
}

POINT ScopeMouseHost::ScrollPosition() const { return view_.ScrollPosition(); }

int32_t ScopeMouseHost::ZoomNum() const {
  // Image views have one zoom; a live view uses its live fraction once that is positive and the
  // general one before. ZoomDen makes the same choice by its own field, so the live pair has to be
  // set and cleared together.
  return IsImageView() ? view_.zoomNum : (view_.liveZoomNum > 0 ? view_.liveZoomNum : view_.zoomNum);
}

int32_t ScopeMouseHost::ZoomDen() const {
  return IsImageView() ? view_.zoomDen : (view_.liveZoomDen > 0 ? view_.liveZoomDen : view_.zoomDen);
}

SIZE ScopeMouseHost::PictureSize() const {
  if (IsImageView()) return view_.ImageSize();
  // A live view without a capture session has no picture size and answers 0 by 0, which callers
  // must expect before they divide by it.
  return view_.host_ && view_.host_->HasCaptureSession() ? view_.host_->LiveFrameSize() : SIZE{0, 0};
}

bool ScopeMouseHost::HasScrollBar(bool horizontal) const {
  int cw = 0, ch = 0, vw = 0, vh = 0;
  view_.GetClientSize(&cw, &ch);
  view_.GetVirtualSize(&vw, &vh);
  // Derived from the sizes rather than asked of the scroll bar: a virtual width of 801 over a
  // client width of 800 means a bar, 800 over 800 means none.
  return horizontal ? vw > cw : vh > ch;
}

void ScopeMouseHost::ScrollTo(POINT viewPosition) { view_.ScrollToPosition(viewPosition); }

void ScopeMouseHost::SendCursorPosition(POINT client) {
  wxWindow* frame = view_.FrameWindow();
  if (!frame) return;
  intptr_t x = -1, y = -1;
  // Only a point with both coordinates negative counts as no position and is sent as (-1, -1). A
  // point such as (-5, 30), left of the view during a drag, is still converted to the screen.
  if (client.x >= 0 || client.y >= 0) {
    const wxPoint screen = view_.ClientToScreen(wxPoint(client.x, client.y));
    x = screen.x;
    y = screen.y;
  }
  // x travels in an unsigned word, so the receiver has to cast it back to a signed type to see -1
  // or a screen position left of the main monitor.
  SendWindowMessage(frame, WM_CURSOR_POSITION, static_cast<uintptr_t>(x), y);
}

void ScopeMouseHost::UpdateLabelLayout() { view_.UpdateLabelLayout(); }
LayerDocument* ScopeMouseHost::Layers() const {
  // The tools map client points through the selection's zoom and offset:
  // they follow the view before every use.
  view_.SyncLayerSelection();
  return view_.layers.get();
}
// Asks for a capture by whichever window of the program holds it, unlike HasCapture, which asks
// about this view alone.
bool ScopeMouseHost::AnyCapture() const { return wxWindow::GetCapture() != nullptr; }

SIZE ScopeMouseHost::DragDistance() const {
  const int x = wxSystemSettings::GetMetric(wxSYS_DRAG_X, &view_);
  const int y = wxSystemSettings::GetMetric(wxSYS_DRAG_Y, &view_);
  // GetMetric answers -1 where the platform has no such setting; 4 pixels then stand in, so that a
  // tiny tremble does not start a drag.
  return SIZE{x > 0 ? x : 4, y > 0 ? y : 4};
}

void ScopeMouseHost::StartDragOut() {
  if (IsImageView()) {
    view_.StartImageDragOut();
  } else {
    view_.StartLiveDragOut();
  }
}

bool ScopeMouseHost::ArmLiveDragOut(uint32_t keys) {
  if (IsImageView() || !view_.frame || !view_.frame->live) return false;
  const LiveSession& live = *view_.frame->live;
  // Shift is tried first, so with both keys down and both kinds allowed the drag is armed for a
  // still. If the session refuses the still, Control still gets its turn. dragStill keeps the
  // choice until StartLiveDragOut puts it into the drag data.
  if ((keys & kMouseKeyShift) && live.CanDragOut(true)) {
    view_.dragStill = 1;
    return true;
  }
  if ((keys & kMouseKeyControl) && live.CanDragOut(false)) {
    view_.dragStill = 0;
    return true;
  }
  return false;
}

int32_t ScopeMouseHost::CrossHorizontal() const {
  const AppSettings* s = Settings();
  return s ? s->mouseHorz : -1;
}

int32_t ScopeMouseHost::CrossVertical() const {
  const AppSettings* s = Settings();
  return s ? s->mouseVert : -1;
}

// Half the size of a selection handle, scaled with the display and never below one pixel, so a
// handle can still be hit.
int32_t ScopeMouseHost::RectHandleHalf() const { return std::max(1, view_.FromDIP(5)); }
void ScopeMouseHost::StoreLastMouseMode(int32_t mode) { CScopeView::SetLastMouseMode(mode); }

// ------------------------------------------------------------------ view

void CScopeView::BindMouseEvents() {
  // Text shapes and new scale bars ask through these dialogs.
  if (!IsAstronomyEdition()) InstallShapeEditDialogs();
  // The host has to exist before the ViewMouse built over it, and both before the handlers below,
  // which use them without a test.
  mouseHost_ = std::make_unique<ScopeMouseHost>(*this);
  mouse_ = std::make_unique<ViewMouse>(
      *mouseHost_,
      ViewMouseFields{mouseMode, flags, hitHandle, selectionRect, toolRect, crossDrawn, crossPoint, dragPressPoint,
                      dragPending});
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    e.Skip();  // focus goes to the view as usual
    // Set before the press is passed on, because the chain asks IsPrimaryButtonDown while it
    // handles the press. The release handler clears it first for the same reason.
    mouseHost_->leftDown = true;
    if (!HasFocus()) SetFocus();
    ViewInputScope input;
    mouse_->OnLButtonDown(KeyFlags(e), ClientPoint(e));
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    mouseHost_->leftDown = false;
    ViewInputScope input;
    mouse_->OnLButtonUp(ClientPoint(e));
  });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    // Each move takes the button state from the event itself, which corrects leftDown when the
    // release went to another window.
    mouseHost_->leftDown = e.LeftIsDown();
    mouse_->OnMouseMove(KeyFlags(e), ClientPoint(e));
  });
  Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
    ViewInputScope input;
    mouse_->OnRButtonDown(KeyFlags(e), ClientPoint(e));
  });
  // The second press of a double click already came as a press; the double
  // click itself only takes a live picture out of full screen.
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { LeaveFullScreenOnDoubleClick(); });
  // wxWidgets expects a handler for this in a window that captures the mouse. No button release
  // need follow, so leftDown is cleared by hand and the running action ends without a commit.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    mouseHost_->leftDown = false;
    mouse_->EndMouseAction(POINT{0, 0}, false);
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    e.Skip();
    // With the mouse captured a drag goes on outside the window and the cross stays; otherwise the
    // last cross would remain on the picture after the pointer has gone.
    if (crossDrawn && !HasCapture()) {
      crossDrawn = 0;
      Refresh();
    }
  });
  BindWindowMessage(this, WM_CANCEL_VIEW_MODES, [this](uintptr_t, intptr_t) {
    // Opening a modal window can send this message to the view that opened it. While a press or
    // key is being handled it is swallowed, so neither the tool windows nor the mode are touched.
    if (viewInputDepth > 0) return intptr_t(0);
    CloseToolWindows();
    mouse_->CancelViewModes();
    return intptr_t(0);
  });
  std::vector<int> commands(kToolCommands, kToolCommands + kToolCount);
  for (int c : {kCmdTrack, kCmdImageSelect, kCmdSelectAll, kCmdSelectNone, kCmdScaleBar}) commands.push_back(c);
  for (int c : commands) {
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { mouse_->RunCommand(WxIdToCommand(e.GetId())); },
         CommandToWxId(c));
    // Select all, select none and the scale bar act once and have no lasting state, so their
    // update rule enables them but never sets a check mark. The flag is captured by value, as the
    // lambda outlives the loop.
    const bool checkable = c != kCmdSelectAll && c != kCmdSelectNone && c != kCmdScaleBar;
    Bind(
        wxEVT_UPDATE_UI,
        [this, checkable](wxUpdateUIEvent& e) {
          const int command = WxIdToCommand(e.GetId());
          e.Enable(mouse_->IsCommandEnabled(command));
          if (checkable) e.Check(mouse_->IsCommandChecked(command));
        },
        CommandToWxId(c));
  }
  // The drop-down group buttons have no command, only their update rule.
  for (int c : {kGroupAngle, kGroupVertical, kGroupCircle, kGroupTwoCircles}) {
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
          const int command = WxIdToCommand(e.GetId());
          e.Enable(mouse_->IsCommandEnabled(command));
          e.Check(mouse_->IsCommandChecked(command));
        },
        CommandToWxId(c));
  }
}

void CScopeView::EndMouseAction(POINT clientPoint, int32_t commit) {
  // Callers may come before BindMouseEvents has made the ViewMouse, hence the test here, in
  // SelectTool and in PassKeyToTool.
  if (mouse_) mouse_->EndMouseAction(clientPoint, commit != 0);
}

void CScopeView::SelectTool(int32_t toolId) {
  if (mouse_) mouse_->SelectTool(toolId);
}

void CScopeView::CloseToolWindows() {
  // A window busy with a message box of its own stays; it goes when that
  // is answered.
  if (!calibDialogBusy && calibDialog) {
    wxWindow* dialog = calibDialog;
    // The member is cleared before Destroy, so code that runs during the closing finds no dialog
    // to use or to close a second time. The two dialogs below follow the same order.
    calibDialog = nullptr;
    calibHandle = -1;
    calibImageSize[0] = calibImageSize[1] = 0;
    dialog->Destroy();
  }
  if (wxWindow* dialog = greyDialog) {
    greyDialog = nullptr;
    greyHandle = -1;
    dialog->Destroy();
  }
  if (!st4DialogBusy) {
    wxWindow* dialog = st4Dialog;
    st4Dialog = nullptr;
    if (dialog) dialog->Destroy();
  }
  CloseCountWindows(*this);
}

bool CScopeView::PassKeyToTool(const wxKeyEvent& event) {
  // False means the key was not used and the caller may treat it as usual. Keys reach the tools
  // only in measure mode, and numeric pad keys count as their main block twins.
  if (!mouse_ || mouseMode != kMouseMeasure) return false;
  int32_t key = 0;
  switch (event.GetKeyCode()) {
    case WXK_DELETE: case WXK_NUMPAD_DELETE: key = kToolKeyDelete; break;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: key = kToolKeyLeft; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: key = kToolKeyRight; break;
    case WXK_UP: case WXK_NUMPAD_UP: key = kToolKeyUp; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: key = kToolKeyDown; break;
    // Both cases fold to 'A'. It goes to the tool with or without Control; the flag passed along
    // lets the tool tell them apart.
    case 'A': case 'a': key = 'A'; break;
    default: return false;
  }
  // Each repeat of a held key comes as its own event: a step of 1.
  ViewInputScope input;
  return mouse_->OnKeyDown(key, 1, event.ControlDown());
}

void CScopeView::PaintMouseOverlays(wxDC& dc) {
  // The split line of a count is drawn in every mouse mode, so it comes before the measure mode
  // test that guards the band and the cross.
  PaintCountSplitLine(*this, dc);
  if (mouseMode != kMouseMeasure) return;
  // The band and the cross are kept in client pixels while the dc counts from the scrolled origin,
  // so the scroll position is added: a band at client x 20 in a view scrolled by 300 is drawn at
  // 320.
  const POINT s = ScrollPosition();
  const wxPen oldPen = dc.GetPen();
  const wxBrush oldBrush = dc.GetBrush();
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  RECT band;
  if (GetCurrentTool()->BandToDraw(band)) {
    // A dotted frame on a white one shows on any picture.
    const wxRect r(band.left + s.x, band.top + s.y, band.right - band.left, band.bottom - band.top);
    dc.SetPen(wxPen(*wxWHITE, 1));
    dc.DrawRectangle(r);
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(r);
  }
  if (crossDrawn) {
    const AppSettings* settings = Settings();
    const int32_t horz = settings ? settings->mouseHorz : -1, vert = settings ? settings->mouseVert : -1;
    int cw = 0, ch = 0;
    GetClientSize(&cw, &ch);
    const int x = crossPoint.x + s.x, y = crossPoint.y + s.y;
    // The solid white line goes first and the dashed black one over it, so white shows in the gaps
    // and the line stands out on dark and bright pictures alike. In the other order the white
    // would hide the dashes.
    auto line = [&](int x1, int y1, int x2, int y2) {
      dc.SetPen(wxPen(*wxWHITE, 1));
      dc.DrawLine(x1, y1, x2, y2);
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_SHORT_DASH));
      dc.DrawLine(x1, y1, x2, y2);
    };
    // Below zero draws nothing, zero one line through the pointer, and a positive value a pair at
    // that distance: with vert 10 and the pointer at x 200 the lines stand at 190 and 210. The
    // horizontal setting works alike.
    if (vert == 0) line(x, s.y, x, s.y + ch);
    if (vert > 0) {
      line(x - vert, s.y, x - vert, s.y + ch);
      line(x + vert, s.y, x + vert, s.y + ch);
    }
    if (horz == 0) line(s.x, y, s.x + cw, y);
    if (horz > 0) {
      line(s.x, y - horz, s.x + cw, y - horz);
      line(s.x, y + horz, s.x + cw, y + horz);
    }
  }
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
}

void CScopeView::LeaveFullScreenOnDoubleClick() {
  if (!frame || !frame->live || !frame->live->InFullScreen()) return;
  // Queued rather than called, so the double click handler has returned before the window changes
  // its state. The event queue takes ownership of the new event.
  wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, CommandToWxId(ID_FULL_SCREEN)));
}

void CScopeView::StartLiveDragOut() {
  // The frame's token, never its handle: the main window's drop target
  // redeems it and asks the frame for a still.
  const std::vector<uint8_t> bytes = LiveWindowDragData(frame ? GetWindowHandle(frame) : 0, dragStill);
  wxCustomDataObject data{wxDataFormat(kLiveWindowDragFormat)};
  data.SetData(bytes.size(), bytes.data());
  wxDropSource source(data, this);
  // DoDragDrop returns only when the drag is over, so the data and the source can live on the
  // stack.
  source.DoDragDrop(wxDrag_AllowMove);
}

void CScopeView::StartImageDragOut() {
  if (!image || image->biWidth <= 0) return;
  // A copy of the picture; the drop asks for the format it takes.
  std::unique_ptr<wxDataObject> data = PictureDragData(image);
  if (!data) return;
  // An installed runner takes the place of the toolkit's drag. It gets the data by reference and
  // must be done with it on return, since the unique_ptr frees it here.
  if (PictureDragRunner()) {
    PictureDragRunner()(*data);
    return;
  }
  wxDropSource source(*data, this);
  source.DoDragDrop(wxDrag_CopyOnly);
}
